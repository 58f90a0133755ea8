#pragma once
// Enciphered game-data containers and the table of their cipher keys.
#include <cstdint>
#include <vector>

namespace KovUtility {

class BlowFishFile {
public:
    static constexpr int kKeyCount = 9;
    // Registers the key bytes of one key index (0..8); false for another index.
    static bool RegisterKey(int index, const std::vector<uint8_t>& key);
    static bool HasKey(int index);
    static void ClearKeys();
};

} // namespace KovUtility
