// The MAS archive writer.
#include "assetwriter/MasWriter.h"

#include <fstream>

namespace assetwriter {

namespace {

// Grows the string first, because PutWord only overwrites bytes that exist.
void AppendWord(std::string& bytes, uint32_t value)
{
    bytes.append(4, '\0');
    PutWord(bytes, bytes.size() - 4, value);
}

} // namespace

// The string must already reach offset + 4.
void PutWord(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Writes the signature, three header words, the whole entry table and then the data, joined in
// table order without padding. The words of an entry are stored as given; none is worked out from
// its data.
std::string MasBytes(const MasArchive& archive)
{
    std::string bytes("TRIVEXMAS10", 11);
    bytes += '\0';
    AppendWord(bytes, archive.headerWord1);
    AppendWord(bytes, static_cast<uint32_t>(archive.entries.size()));
    AppendWord(bytes, archive.headerWord3);
    for (const MasEntry& entry : archive.entries) {
        for (uint32_t word : entry.words)
            AppendWord(bytes, word);
        // A name of full length fills the field and has no closing zero.
        std::string name = entry.name.substr(0, kMasNameSize);
        name.resize(kMasNameSize, '\0');
        bytes += name;
        AppendWord(bytes, entry.lastWord);
    }
    for (const MasEntry& entry : archive.entries)
        bytes += entry.data;
    return bytes;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    // If the file cannot be opened the stream is already failed, the write does nothing and false
    // comes back.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteMas(const std::string& path, const MasArchive& archive) { return WriteBytes(path, MasBytes(archive)); }

} // namespace assetwriter
