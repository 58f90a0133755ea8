#pragma once
// The buffers that recorded events wait in until the recorder writes them: one pool for
// every recording of the program. A recording files tens of events a second for hours,
// so buffers are never taken from the heap per event: the pool starts with a block of
// them, grows by a smaller block whenever it runs dry, and buffers come back to it when
// their event is written or discarded.
//
// A buffer holds what the recorder keeps of a record, not a whole network record: the
// ring of a full field holds thousands of car states of a few dozen bytes each, and a
// record's full size is its largest payload.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "Framework/LittleEndian.h"

namespace tarn {

// A record's header, session and time words, its payload and its sender word. Payloads up
// to kInlinePayload bytes (a car state and the notices) live in the buffer itself; a
// longer one takes a room of the largest payload, made the first time the buffer needs
// it and kept with the buffer for its later uses.
class ReplayEvent {
public:
    static constexpr size_t kInlinePayload = 64;

    // The record's words and payload-length bytes of its payload, as NetMessage::Copy
    // takes them: a record claiming more payload than a record holds is refused and the
    // buffer keeps what it held.
    void Copy(const NetMessage& record);
    // Writes the record into a full one: header, session, time, payload and sender. The
    // payload bytes past its length are left as they were.
    void CopyTo(NetMessage& record) const;

    // Read in the recorder's inner loops (thinning, sorting, writing), so kept inline.
    uint32_t GetHeader() const { return le::GetUInt32(head_); }
    int GetSlot() const { return static_cast<int>(GetHeader() & 0xFFu); }
    int GetPayloadLength() const { return static_cast<int>((GetHeader() >> 8) & 0x3FFu); }
    int GetType() const { return static_cast<int>((GetHeader() >> 18) & 0x7Fu); }
    int GetFamily() const { return static_cast<int>(GetHeader() >> 29); }
    int32_t GetSessionType() const { return le::GetInt32(head_ + kSessionOffset); }
    float GetTime() const { return le::GetFloat(head_ + kTimeOffset); }
    int32_t GetSender() const { return sender_; }
    const uint8_t* Payload() const { return large_ && length_ > kInlinePayload ? large_.get() : inline_; }
    // The heap bytes the buffer holds beside itself.
    size_t GetRoomBytes() const { return large_ ? static_cast<size_t>(NetMessage::kMaxPayload) : 0; }

private:
    static constexpr size_t kSessionOffset = 4;
    static constexpr size_t kTimeOffset = 8;

    uint8_t head_[NetMessage::kHeaderSize] = {};
    int32_t sender_ = 0;
    size_t length_ = 0;
    uint8_t inline_[kInlinePayload] = {};
    std::unique_ptr<uint8_t[]> large_;
};

class ReplayEventPool {
public:
    static constexpr size_t kFirstBlock = 32;
    static constexpr size_t kGrowBlock = 8;

    // The pool, built on first use.
    static ReplayEventPool& Get();

    // A buffer holding a copy of the record.
    ReplayEvent* Acquire(const NetMessage& record);
    void Release(ReplayEvent* buffer);

    // Buffers made so far, and those free now.
    size_t GetAllocatedCount() const { return allocated_; }
    size_t GetFreeCount() const { return free_.size(); }
    // The bytes of every buffer made so far, with the rooms of long payloads.
    size_t GetBytes() const;

    // Frees every buffer: only at shut-down, or between tests, when no recording holds
    // one.
    void Reset();

private:
    void Grow(size_t count);

    std::vector<std::unique_ptr<ReplayEvent[]>> blocks_;
    std::vector<size_t> blockSizes_;
    std::vector<ReplayEvent*> free_;
    size_t allocated_ = 0;
};

} // namespace tarn
