#include "Framework/Resource.h"

#include <atomic>
#include <string>

namespace tarn {

namespace {
// Objects are created by one thread at a time, but a counter that cannot tear costs
// nothing here.
std::atomic<uint64_t> gLastDefaultNumber{0};
} // namespace

ResourceObject::ResourceObject()
{
    const uint64_t number = gLastDefaultNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    id_.Assign("/id_" + std::to_string(number));
}

void ResourceObject::ResetIdCounter()
{
    gLastDefaultNumber.store(0, std::memory_order_relaxed);
}

} // namespace tarn
