#pragma once
// Counts every heap allocation of a test program, so that a test can show that a piece of
// work allocates nothing. It replaces the global allocation functions, so a test program
// includes it in exactly one of its source files; its other files read the counts through
// HeapAllocationCount.h.
#include <cstdlib>
#include <new>

#include "HeapAllocationCount.h"

namespace testing_support {

// Out of line, so that the compiler pairs every allocation with its release through these
// two and not through the C library calls inside them.
__attribute__((noinline)) inline void* ObtainCounted(std::size_t size)
{
    gHeapAllocations.fetch_add(1);
    ++tThreadHeapAllocations;
    return std::malloc(size ? size : 1);
}
__attribute__((noinline)) inline void ReleaseCounted(void* p) { std::free(p); }

} // namespace testing_support

// Every plain form is replaced, so that no memory is taken by one allocator and given back
// to the other.
void* operator new(std::size_t size)
{
    if (void* p = testing_support::ObtainCounted(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return testing_support::ObtainCounted(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { testing_support::ReleaseCounted(p); }
void operator delete[](void* p) noexcept { testing_support::ReleaseCounted(p); }
void operator delete(void* p, std::size_t) noexcept { testing_support::ReleaseCounted(p); }
void operator delete[](void* p, std::size_t) noexcept { testing_support::ReleaseCounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { testing_support::ReleaseCounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { testing_support::ReleaseCounted(p); }
