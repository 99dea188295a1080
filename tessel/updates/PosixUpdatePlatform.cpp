#include "UpdatePlatform.h"

#include <memory>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessel::updates::platform
{

const char* platformToken() noexcept
{
    return "linux";
}

bool setCurrentThreadToLowestPriority() noexcept
{
    // SCHED_IDLE is Linux's lowest class and, unlike a process's nice value, belongs to one
    // thread; where it is refused, the thread's own nice value (Linux keeps one per thread id)
    // is the next best thing.
    sched_param param {};
    param.sched_priority = 0;

    if (pthread_setschedparam (pthread_self(), SCHED_IDLE, &param) == 0)
        return true;

    const auto threadId = static_cast<id_t> (::syscall (SYS_gettid));
    return ::setpriority (PRIO_PROCESS, threadId, 19) == 0;
}

namespace
{
    // Launchers that are still running; finished ones are collected on the next launch, so no
    // exited launcher stays a zombie for longer than that.
    std::vector<std::unique_ptr<juce::ChildProcess>>& launchers()
    {
        static std::vector<std::unique_ptr<juce::ChildProcess>> running;
        return running;
    }
} // namespace

bool openInDefaultBrowser (const juce::String& address)
{
    auto& running = launchers();

    for (auto it = running.begin(); it != running.end();)
        it = (*it)->isRunning() ? std::next (it) : running.erase (it);

    // The framework's own launcher builds a shell command line from the address; this one hands
    // the address to xdg-open as a single argument, so no character of it is ever interpreted.
    auto launcher = std::make_unique<juce::ChildProcess>();

    if (! launcher->start (juce::StringArray { "xdg-open", address }, 0))
        return false;

    running.push_back (std::move (launcher));
    return true;
}

} // namespace tessel::updates::platform
