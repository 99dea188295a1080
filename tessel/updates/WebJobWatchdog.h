#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessel
{

/** Calls a function once when a time limit passes before it is stopped: the guard that cancels
    a web request which stalls. The limit runs on the steady clock from construction. The
    callback runs on the watchdog's own thread, without the watchdog's lock held. Construction,
    stop and destruction: one owning thread.
*/
class WebJobWatchdog
{
public:
    /** Starts watching at once. A timeout of 0 or less fires at once. */
    WebJobWatchdog (int timeoutMs, std::function<void()> onTimeout);

    /** Stops and joins. */
    ~WebJobWatchdog();

    /** Ends the watch: the callback will not be called after this returns (unless it already
        was). Waits for the watchdog's thread.
    */
    void stop();

private:
    void run (int timeoutMs);

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::function<void()> callback;
    std::thread thread;

    WebJobWatchdog (const WebJobWatchdog&) = delete;
    WebJobWatchdog& operator= (const WebJobWatchdog&) = delete;
};

} // namespace tessel
