#include "App/Source/Replay/ReplayEventPool.h"

namespace tarn {

namespace {
std::unique_ptr<ReplayEventPool> gPool;
}

ReplayEventPool& ReplayEventPool::Get()
{
    if (!gPool)
        gPool = std::make_unique<ReplayEventPool>();
    return *gPool;
}

NetMessage* ReplayEventPool::Acquire(const NetMessage& record)
{
    if (free_.empty())
        Grow(allocated_ == 0 ? kFirstBlock : kGrowBlock);
    NetMessage* buffer = free_.back();
    free_.pop_back();
    buffer->Copy(record);
    return buffer;
}

void ReplayEventPool::Release(NetMessage* buffer)
{
    if (buffer)
        free_.push_back(buffer);
}

void ReplayEventPool::Reset()
{
    free_.clear();
    blocks_.clear();
    allocated_ = 0;
}

void ReplayEventPool::Grow(size_t count)
{
    blocks_.push_back(std::make_unique<NetMessage[]>(count));
    NetMessage* block = blocks_.back().get();
    free_.reserve(allocated_ + count);
    for (size_t i = 0; i < count; ++i)
        free_.push_back(&block[count - 1 - i]);
    allocated_ += count;
}

} // namespace tarn
