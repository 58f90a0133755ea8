#pragma once
// Counts the program's heap allocations, for the benchmarks that must show a per-frame
// path allocates nothing. It replaces the global allocation functions, so a benchmark
// program includes it once, in its one source file.
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<long> gHeapAllocations{0};

inline long HeapAllocations()
{
    return gHeapAllocations.load(std::memory_order_relaxed);
}

} // namespace bench

void* operator new(size_t size)
{
    bench::gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    bench::gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
