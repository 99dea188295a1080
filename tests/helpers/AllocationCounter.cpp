// Replaces the global allocation functions of the test binaries so that tests can prove that the
// audio thread never allocates.
//
// Besides operator new, the binary defines malloc, calloc, realloc and the aligned allocators
// itself. The dynamic linker binds every caller in the process (JUCE, the C++ library, libc's own
// strdup) to a definition in the executable before the one in libc, so JUCE's HeapBlock is counted
// too. The definitions forward to the entry points glibc exports for exactly this purpose.

#include "AllocationCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

// AddressSanitizer and ThreadSanitizer intercept malloc and its relatives themselves, and a second
// set of definitions would bypass their bookkeeping. Sanitizer builds therefore count operator new
// only; ScopedAllocationCounter::countsMallocFamily() tells tests so.
#if defined(ONYX_TEST_SANITIZED) && ONYX_TEST_SANITIZED
#define ONYX_COUNT_MALLOC_FAMILY 0
#else
#define ONYX_COUNT_MALLOC_FAMILY 1
#endif

#if ONYX_COUNT_MALLOC_FAMILY
extern "C"
{
    void* __libc_malloc (std::size_t size) noexcept;
    void* __libc_calloc (std::size_t count, std::size_t size) noexcept;
    void* __libc_realloc (void* block, std::size_t size) noexcept;
    void* __libc_memalign (std::size_t alignment, std::size_t size) noexcept;
}
#endif

namespace
{
// Read inside malloc: the initial-exec model keeps the access itself free of allocation.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool counting = false;
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocations = 0;

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}

// The allocations behind operator new, which counts for itself: they must not count twice.
void* uncountedMalloc (std::size_t size) noexcept
{
#if ONYX_COUNT_MALLOC_FAMILY
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* uncountedAligned (std::size_t alignment, std::size_t size) noexcept
{
#if ONYX_COUNT_MALLOC_FAMILY
    return __libc_memalign (alignment, size);
#else
    void* p = nullptr;
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
#endif
}

// Null when the heap is exhausted; the throwing forms of operator new turn that into bad_alloc.
void* countedNew (std::size_t size) noexcept
{
    noteAllocation();
    return uncountedMalloc (size == 0 ? 1 : size);
}

void* countedAlignedNew (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    return uncountedAligned (std::max (static_cast<std::size_t> (alignment), sizeof (void*)), size == 0 ? 1 : size);
}

void* orThrow (void* block)
{
    if (block == nullptr)
        throw std::bad_alloc();

    return block;
}
} // namespace

namespace onyx::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
{
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

long ScopedAllocationCounter::count() const noexcept { return allocations; }

bool ScopedAllocationCounter::countsMallocFamily() noexcept { return ONYX_COUNT_MALLOC_FAMILY != 0; }
} // namespace onyx::test

#if ONYX_COUNT_MALLOC_FAMILY
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (block, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** block, std::size_t alignment, std::size_t size) noexcept
    {
        // The checks glibc makes before it allocates, and its results.
        if (alignment == 0 || alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        noteAllocation();
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *block = p;
        return 0;
    }
}
#endif

// The replaceable global allocation functions of the C++ library.
void* operator new (std::size_t size) { return orThrow (countedNew (size)); }
void* operator new[] (std::size_t size) { return orThrow (countedNew (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedNew (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedNew (size); }
void* operator new (std::size_t size, std::align_val_t a) { return orThrow (countedAlignedNew (size, a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (countedAlignedNew (size, a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAlignedNew (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAlignedNew (size, a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
