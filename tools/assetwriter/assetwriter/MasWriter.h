#pragma once
// Writes MAS archives: the 24-byte header ("TRIVEXMAS10", a 0 byte, header word 1, the
// entry count, header word 3), one 256-byte directory entry per file (four words, a
// 236-byte name, a word; little-endian) and then the files' bytes in directory order.
// The words the engine does not read are written as given.
#include <cstdint>
#include <string>
#include <vector>

namespace assetwriter {

struct MasEntry {
    // Written as given; longer than 236 characters it is cut, exactly 236 leaves no 0.
    std::string name;
    std::string data;
    uint32_t words[4] = {};
    uint32_t lastWord = 0;
};

struct MasArchive {
    uint32_t headerWord1 = 0;
    uint32_t headerWord3 = 0;
    std::vector<MasEntry> entries;
};

constexpr size_t kMasHeaderSize = 24;
constexpr size_t kMasEntrySize = 256;
constexpr size_t kMasNameSize = 236;
constexpr size_t kMasCountOffset = 16;

// The archive's bytes.
std::string MasBytes(const MasArchive& archive);

// Writes bytes to a file, replacing it; false when it cannot be written.
bool WriteBytes(const std::string& path, const std::string& bytes);

// Writes the archive to a file; false when it cannot be written.
bool WriteMas(const std::string& path, const MasArchive& archive);

// Stores a little-endian 32-bit word at offset (the bytes must reach offset + 4).
void PutWord(std::string& bytes, size_t offset, uint32_t value);

} // namespace assetwriter
