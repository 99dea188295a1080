#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace onyx::test
{

/** Runs work on a thread of its own and waits at most `limit` for it: its result, or nothing
    when it did not finish in time. A thread that never finishes is left running, so a reader
    that hangs fails its test instead of hanging the whole suite; the work must then own
    everything it uses (capture by value). Call from the test thread.
*/
template <typename Work>
auto runWithin (std::chrono::milliseconds limit, Work work) -> std::optional<decltype (work())>
{
    using Result = decltype (work());
    auto done = std::make_shared<std::promise<Result>>();
    auto result = done->get_future();
    std::thread worker ([done, work = std::move (work)]() mutable { done->set_value (work()); });

    if (result.wait_for (limit) != std::future_status::ready)
    {
        worker.detach();
        return std::nullopt;
    }

    worker.join();
    return result.get();
}

/** A limit far above what any read under test takes, even in a sanitised debug build. */
inline constexpr std::chrono::milliseconds generousLimit { 20000 };

} // namespace onyx::test
