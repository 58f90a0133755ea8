#pragma once
// The buffers that recorded events wait in until the recorder writes them: one pool for
// every recording of the program. A recording files tens of events a second for hours,
// so buffers are never taken from the heap per event: the pool starts with a block of
// them, grows by a smaller block whenever it runs dry, and buffers come back to it when
// their event is written or discarded.
#include <cstddef>
#include <memory>
#include <vector>

#include "App/Source/Replay/NetMessage.h"

namespace tarn {

class ReplayEventPool {
public:
    static constexpr size_t kFirstBlock = 32;
    static constexpr size_t kGrowBlock = 8;

    // The pool, built on first use.
    static ReplayEventPool& Get();

    // A buffer holding a copy of the record.
    NetMessage* Acquire(const NetMessage& record);
    void Release(NetMessage* buffer);

    // Buffers made so far, and those free now.
    size_t GetAllocatedCount() const { return allocated_; }
    size_t GetFreeCount() const { return free_.size(); }

    // Frees every buffer: only at shut-down, or between tests, when no recording holds
    // one.
    void Reset();

private:
    void Grow(size_t count);

    std::vector<std::unique_ptr<NetMessage[]>> blocks_;
    std::vector<NetMessage*> free_;
    size_t allocated_ = 0;
};

} // namespace tarn
