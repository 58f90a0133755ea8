#include "Framework/BlowFishFile.h"

#include <array>

namespace KovUtility {

namespace {
std::array<std::vector<uint8_t>, BlowFishFile::kKeyCount> gKeys;
}

bool BlowFishFile::RegisterKey(int index, const std::vector<uint8_t>& key)
{
    if (index < 0 || index >= kKeyCount)
        return false;
    gKeys[index] = key;
    return true;
}

bool BlowFishFile::HasKey(int index)
{
    return index >= 0 && index < kKeyCount && !gKeys[index].empty();
}

void BlowFishFile::ClearKeys()
{
    for (auto& key : gKeys) {
        // Key material does not linger in freed memory.
        std::fill(key.begin(), key.end(), uint8_t{0});
        key.clear();
    }
}

} // namespace KovUtility
