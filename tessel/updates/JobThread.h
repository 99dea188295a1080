#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tessel
{

/** One background job on a thread of its own, started at most once. The thread takes the job's
    name first (Linux keeps at most 15 bytes of a thread name, so names should fit), then runs the
    body. The body polls stopRequested to end early. Destroying the job waits for its thread.
    Start, join and destruction: one owning thread; stopRequested: any thread.
*/
class JobThread
{
public:
    /** Longest thread name Linux keeps, in bytes. */
    static constexpr int maxNameBytes = 15;

    explicit JobThread (const char* threadName) noexcept : name (threadName) {}
    ~JobThread() { join(); }

    /** Starts the thread running body; false when the job was started before or the thread
        could not be created.
    */
    bool start (std::function<void()> body);

    /** Waits until the thread has ended; returns at once when it never started. */
    void join();

    /** The name the thread gives itself. */
    const char* const name;

    /** Set by whoever wants the job to end early; the body polls it. */
    std::atomic<bool> stopRequested { false };

private:
    bool started = false;
    std::thread thread;

    JobThread (const JobThread&) = delete;
    JobThread& operator= (const JobThread&) = delete;
};

} // namespace tessel
