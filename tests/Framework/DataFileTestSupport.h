#pragma once
// Helpers for the enciphered data-file tests: a private folder per test, whole-file
// reads and writes, a key file in the content format, and containers built by hand from
// the documented layout (so that forms the program never writes can be read back).
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Framework/BlowFishFile.h"
#include "Framework/Blowfish.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace datafile_test {

using Bytes = std::vector<uint8_t>;

// The shipped key file's format with keys of the right lengths; index i's key is
// i + 1 repeated, so each index has its own key.
inline std::string KeyFileText()
{
    std::string text = "# test keys\n";
    for (int index = 0; index < KovUtility::BlowFishFile::kKeyCount; ++index) {
        text += std::to_string(index) + " ";
        const int bytes = index == 0 ? 20 : 16;
        char hex[3];
        for (int i = 0; i < bytes; ++i) {
            std::snprintf(hex, sizeof(hex), "%02X", (index + 1 + i) & 0xFF);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        KovUtility::BlowFishFile::ClearKeys();
        Trace::Reset();
        VfsReset();
        std::string pattern = (std::filesystem::temp_directory_path() / "vorante-datafile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern + "/";
    }

    void TearDown() override
    {
        KovUtility::BlowFishFile::ClearKeys();
        Trace::Reset();
        VfsReset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string Path(const std::string& name) const { return root + name; }

    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteFile(const std::string& name, const Bytes& bytes) const
    {
        WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }

    Bytes ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Writes the test key file and loads it.
    void LoadTestKeys()
    {
        WriteFile("DataKeys.txt", KeyFileText());
        ASSERT_TRUE(KovUtility::BlowFishFile::LoadKeyFile(Path("DataKeys.txt").c_str()));
    }

    // Turns tracing on at level 1 into this test's folder.
    void StartTrace() { Trace::SetLevelFromCommandLine("trace=1", root); }
    std::string ReadTrace()
    {
        Trace::Reset();
        std::ifstream in(Path("trace.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string root;
};

inline void PutLE32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A container of content under a key index, compressed or not, built as the layout
// describes: mask, optional zlib compress, zero fill, encipher. The lengths written into
// the header can be overridden to make damaged containers.
struct ContainerLayout {
    int keyIndex = 1;
    bool compressed = false;
    int64_t plainLengthOverride = -1;
    int64_t storedLengthOverride = -1;
};

inline Bytes MakeContainer(const Bytes& content, const ContainerLayout& layout = {})
{
    Bytes body(content);
    for (uint8_t& b : body)
        b ^= KovUtility::BlowFishFile::kMask;
    uint32_t stored = 0;
    if (layout.compressed) {
        uLongf length = compressBound(body.size());
        Bytes packed(length);
        EXPECT_EQ(compress(packed.data(), &length, body.data(), body.size()), Z_OK);
        packed.resize(length);
        body = packed;
        stored = static_cast<uint32_t>(length);
    }
    const size_t padded = BlowfishCipher::PaddedLength(body.size());
    body.resize(padded, 0);
    const BlowfishCipher* cipher = KovUtility::BlowFishFile::FindKey(layout.keyIndex);
    EXPECT_NE(cipher, nullptr);
    if (cipher && padded > 0)
        cipher->Encrypt(body.data(), body.data(), padded);

    Bytes out;
    PutLE32(out, KovUtility::BlowFishFile::kSignature);
    PutLE32(out, (layout.compressed ? 1u : 0u) | static_cast<uint32_t>(layout.keyIndex) << 1);
    PutLE32(out, layout.plainLengthOverride >= 0 ? static_cast<uint32_t>(layout.plainLengthOverride)
                                               : static_cast<uint32_t>(content.size()));
    PutLE32(out, layout.storedLengthOverride >= 0 ? static_cast<uint32_t>(layout.storedLengthOverride) : stored);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Some content with every byte value and a few lines.
inline Bytes SampleContent(size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (i % 37 == 36) ? '\n' : static_cast<uint8_t>(i * 7 + 3);
    return out;
}

} // namespace datafile_test
