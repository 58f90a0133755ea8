/*
 * Keeps recorded events in reusable buffers, so that the recorder need not allocate one for each
 * event. Acquire takes a free buffer and copies a network record into it, CopyTo turns it back
 * into a record, and Release returns the buffer to the free list. The pool owns the buffers in
 * blocks, and the free list holds plain pointers into them.
 */
#include "App/Source/Replay/ReplayEventPool.h"

#include <cstring>

#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
std::unique_ptr<ReplayEventPool> gPool;
} // namespace

// ---- ReplayEvent ----

void ReplayEvent::Copy(const NetMessage& record)
{
    const int length = record.GetPayloadLength();
    if (length > NetMessage::kMaxPayload) {
        TRACE(1, "ReplayEvent::Copy refused a payload length of %d", length);
        return;
    }
    std::memcpy(head_, record.Bytes(), NetMessage::kHeaderSize);
    sender_ = record.GetSender();
    length_ = static_cast<size_t>(length);
    uint8_t* payload = inline_;
    if (length_ > kInlinePayload) {
        if (!large_)
            large_ = std::make_unique<uint8_t[]>(static_cast<size_t>(NetMessage::kMaxPayload));
        payload = large_.get();
    }
    std::memcpy(payload, record.Payload(), length_);
}

void ReplayEvent::CopyTo(NetMessage& record) const
{
    std::memcpy(record.Bytes(), head_, NetMessage::kHeaderSize);
    std::memcpy(record.Payload(), Payload(), length_);
    record.SetSender(sender_);
}


// ---- ReplayEventPool ----

ReplayEventPool& ReplayEventPool::Get()
{
    if (!gPool)
        gPool = std::make_unique<ReplayEventPool>();
    return *gPool;
}

ReplayEvent* ReplayEventPool::Acquire(const NetMessage& record)
{
    // The first call makes 32 buffers. If all are in use, the 33rd request adds 8, for 40 in all.
    if (free_.empty())
        Grow(allocated_ == 0 ? kFirstBlock : kGrowBlock);
    ReplayEvent* buffer = free_.back();
    free_.pop_back();
    buffer->Copy(record);
    return buffer;
}

void ReplayEventPool::Release(ReplayEvent* buffer)
{
    if (buffer)
        free_.push_back(buffer);
}

size_t ReplayEventPool::GetBytes() const
{
    size_t bytes = allocated_ * sizeof(ReplayEvent);
    for (size_t b = 0; b < blocks_.size(); ++b)
        for (size_t i = 0; i < blockSizes_[b]; ++i)
            bytes += blocks_[b][i].GetRoomBytes();
    return bytes;
}

void ReplayEventPool::Reset()
{
    // Pointers still held outside the pool dangle after this. Zeroing the count makes the next
    // Acquire start with a first-size block again.
    free_.clear();
    blocks_.clear();
    blockSizes_.clear();
    allocated_ = 0;
}

void ReplayEventPool::Grow(size_t count)
{
    blocks_.push_back(std::make_unique<ReplayEvent[]>(count));
    blockSizes_.push_back(count);
    ReplayEvent* block = blocks_.back().get();
    // Room for every buffer made, so Release never has to reallocate.
    free_.reserve(allocated_ + count);
    // Pushed in reverse, so that pop_back hands out the block's first buffer first.
    for (size_t i = 0; i < count; ++i)
        free_.push_back(&block[count - 1 - i]);
    allocated_ += count;
}

} // namespace tarn
