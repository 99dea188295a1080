// The audio-thread tests are only as good as the counter they rely on: it must see every way a
// processBlock could reach the heap, and nothing from other threads.

#include "helpers/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
using onyx::test::ScopedAllocationCounter;

// Stores every allocation somewhere the optimiser must assume is read, so none is elided.
void* volatile sink = nullptr;

constexpr auto kSanitizerSkip = "sanitizer build: its runtime owns malloc, so only operator new is counted";

TEST (AllocationCounter, CountsOperatorNew)
{
    ScopedAllocationCounter counter;
    auto* value = new int (7);
    sink = value;
    auto* values = new float[16];
    sink = values;
    const auto counted = counter.count();
    delete value;
    delete[] values;

    EXPECT_EQ (counted, 2);
}

TEST (AllocationCounter, CatchesAnAudioBufferResizedInsideTheScope)
{
    if (! ScopedAllocationCounter::countsMallocFamily())
        GTEST_SKIP() << kSanitizerSkip;

    // JUCE's HeapBlock allocates with malloc, never with operator new.
    juce::AudioBuffer<float> buffer (2, 64);
    long counted = 0;

    {
        ScopedAllocationCounter counter;
        buffer.setSize (2, 4096); // what a careless processBlock might do
        counted = counter.count();
    }

    EXPECT_GE (counted, 1);

    // Shrinking within the allocation it has is not an allocation, and is not counted as one.
    ScopedAllocationCounter counter;
    buffer.setSize (2, 512, false, false, true);
    EXPECT_EQ (counter.count(), 0);
}

TEST (AllocationCounter, CountsEveryCAllocationFunction)
{
    if (! ScopedAllocationCounter::countsMallocFamily())
        GTEST_SKIP() << kSanitizerSkip;

    struct Case
    {
        const char* name;
        void* (*allocate)();
    };

    const Case cases[] = {
        { "malloc", [] { return std::malloc (32); } },
        { "calloc", [] { return std::calloc (4, 8); } },
        { "realloc", [] { return std::realloc (nullptr, 32); } },
        { "aligned_alloc", [] { return std::aligned_alloc (64, 64); } },
        { "posix_memalign", [] {
             void* p = nullptr;
             return posix_memalign (&p, 64, 32) == 0 ? p : nullptr;
         } },
    };

    for (const auto& c : cases)
    {
        long counted = 0;
        void* block = nullptr;

        {
            ScopedAllocationCounter counter;
            block = c.allocate();
            sink = block;
            counted = counter.count();
        }

        std::free (block);
        EXPECT_NE (block, nullptr) << c.name;
        EXPECT_EQ (counted, 1) << c.name;
    }
}

TEST (AllocationCounter, StartsAtZeroAndIgnoresOtherThreads)
{
    {
        ScopedAllocationCounter earlier;
        sink = std::malloc (16);
        std::free (sink);
        auto* p = new int (1);
        sink = p;
        delete p;
    }

    // The thread exists before counting starts: creating it allocates on this thread.
    std::atomic<int> stage { 0 };
    std::thread other ([&stage] {
        while (stage.load() != 1)
            std::this_thread::yield();

        auto* p = new int (2);
        sink = p;
        delete p;
        sink = std::malloc (64);
        std::free (sink);
        stage.store (2);
    });

    long counted = -1;

    {
        ScopedAllocationCounter counter;
        stage.store (1);

        while (stage.load() != 2)
            std::this_thread::yield();

        counted = counter.count();
    }

    other.join();
    EXPECT_EQ (counted, 0);
}
} // namespace
