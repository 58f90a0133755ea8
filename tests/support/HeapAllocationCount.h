#pragma once
// The heap allocations a test program has made so far. The counting itself is
// AllocationCounter.h, which one source file of the program includes; without it the
// counts stay 0.
#include <atomic>

namespace testing_support {

inline std::atomic<long> gHeapAllocations{0};

inline long HeapAllocations() { return gHeapAllocations.load(); }

// The allocations of the calling thread alone, for work that runs beside threads of its
// own (a connection's network thread).
inline thread_local long tThreadHeapAllocations = 0;
inline long ThreadHeapAllocations() { return tThreadHeapAllocations; }

} // namespace testing_support
