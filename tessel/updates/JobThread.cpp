/*
 * Starts a job's thread at most once, naming the thread before running the body, and returns false
 * when the system refuses to create the thread.
 */
#include "JobThread.h"

#include <juce_core/juce_core.h>

#include <system_error>

namespace tessel
{

bool JobThread::start (std::function<void()> body)
{
    if (started)
        return false;

    try
    {
        thread = std::thread ([this, body = std::move (body)] {
            juce::Thread::setCurrentThreadName (name);
            body();
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }

    started = true;
    return true;
}

void JobThread::join()
{
    if (thread.joinable())
        thread.join();
}

} // namespace tessel
