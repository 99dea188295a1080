#pragma once

namespace onyx::test
{

/** Counts the heap allocations made on this thread while it lives: every global operator new and,
    outside sanitizer builds, every malloc, calloc, realloc, posix_memalign, aligned_alloc and
    memalign as well (JUCE's HeapBlock, behind AudioBuffer, Array and MemoryBlock, allocates with
    those). Other threads' allocations are never counted. Construct and read on one thread.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** The allocations counted since construction. */
    long count() const noexcept;

    /** False in sanitizer builds, whose runtimes own malloc: there only operator new is counted. */
    static bool countsMallocFamily() noexcept;
};

} // namespace onyx::test
