/*
 * Runs one thread per watchdog that waits on the condition variable until the deadline or until
 * stop sets the flag under the mutex. On timeout the thread drops the lock, then calls the
 * callback. stop joins the thread, so once it returns the thread has ended.
 */
#include "WebJobWatchdog.h"

#include <chrono>

namespace tessel
{

WebJobWatchdog::WebJobWatchdog (int timeoutMs, std::function<void()> onTimeout)
    : callback (std::move (onTimeout))
{
    thread = std::thread ([this, timeoutMs] { run (timeoutMs); });
}

WebJobWatchdog::~WebJobWatchdog()
{
    stop();
}

void WebJobWatchdog::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

void WebJobWatchdog::run (int timeoutMs)
{
    using Clock = std::chrono::steady_clock;

    std::unique_lock<std::mutex> lock (mutex);

    // The deadline saturates: an enormous timeout means "never", not a wrapped past time.
    const auto now = Clock::now();
    // room is how far the clock can still advance. Comparing wait against it keeps now + wait from
    // overflowing.
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::time_point::max() - now);
    const auto wait = std::chrono::milliseconds (timeoutMs > 0 ? timeoutMs : 0);
    const auto deadline = wait >= room ? Clock::time_point::max() : now + wait;

    // The predicate catches a stop made before the wait began and ignores spurious wakeups.
    const auto stopped = wake.wait_until (lock, deadline, [this] { return stopping; });
    lock.unlock();

    if (! stopped && callback)
        callback();
}

} // namespace tessel
