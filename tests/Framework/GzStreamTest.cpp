#include "Framework/GzStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "VfsTestFolder.h"

using KovUtility::GzStream;

namespace {

using GzStreamWriting = VfsFolder;

// Bytes that compress somewhat, as a replay's frames do: a slowly changing record with
// noise in its low bytes.
std::string Frames(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t noise = 12345;
    for (size_t i = 0; i < size; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(i % 16 < 10 ? (i / 4096) & 0xFF : (noise >> 24) & 0xFF);
    }
    return bytes;
}

// Written in uneven pieces, the way the replay writer copies frames.
void WriteFile(const char* name, const std::string& bytes, int level, bool append = false)
{
    std::unique_ptr<GzStream> out(GzStream::OpenWrite(name, level, append));
    ASSERT_TRUE(out);
    size_t at = 0;
    for (size_t piece = 1; at < bytes.size(); piece = piece * 7 % 65521 + 1) {
        const int n = static_cast<int>(std::min(piece, bytes.size() - at));
        ASSERT_EQ(out->Write(bytes.data() + at, n), n);
        at += static_cast<size_t>(n);
    }
    EXPECT_EQ(out->Tell(), static_cast<long>(bytes.size()));
    EXPECT_EQ(out->Close(), 0);
}

std::string ReadWithStream(const char* name)
{
    std::unique_ptr<GzStream> in(GzStream::OpenRead(name));
    if (!in)
        return "<null>";
    std::string bytes;
    char buffer[40000];
    int got;
    while ((got = in->Read(buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    EXPECT_FALSE(in->HasError());
    return bytes;
}

// zlib's own gzip file reader.
std::string ReadWithZlib(const std::string& path)
{
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return "<null>";
    std::string bytes;
    char buffer[40000];
    int got;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(gzclose(in), Z_OK);
    return bytes;
}

// The gzip members of a file, each inflated on its own (into bytes, when given); -1 when
// one is damaged or anything but another member follows one.
int CountMembers(const std::string& packed, std::string* bytes = nullptr)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return -1;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int members = 0;
    std::string out(1 << 16, '\0');
    while (stream.avail_in > 0) {
        int result;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            if (bytes)
                bytes->append(out.data(), out.size() - stream.avail_out);
        } while (result == Z_OK);
        if (result != Z_STREAM_END) {
            inflateEnd(&stream);
            return -1;
        }
        ++members;
        inflateReset(&stream);
    }
    inflateEnd(&stream);
    return members;
}

TEST_F(GzStreamWriting, EveryReaderGetsTheBytesBackFromOneMember)
{
    struct Case {
        size_t size;
        int level;
    };
    const Case cases[] = {
        {0, 9},       {1, 9},         {100, 1},        {70000, 4},
        {70000, 7},   {1500000, 9},   {1500000, -1},   {3 << 20, 9},
    };
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(c.size) + "-" + std::to_string(c.level) + ".gz";
        const std::string bytes = Frames(c.size);
        WriteFile(name.c_str(), bytes, c.level);
        const std::string packed = Read(local / name);
        ASSERT_GE(packed.size(), 18u) << name; // header and trailer, even when empty
        EXPECT_EQ(packed.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << name;
        if (c.size > 1000) {
            EXPECT_LT(packed.size(), bytes.size() * 3 / 4) << name;
        }
        std::string inflated;
        EXPECT_EQ(CountMembers(packed, &inflated), 1) << name;
        EXPECT_TRUE(inflated == bytes) << name;
        EXPECT_TRUE(ReadWithStream(name.c_str()) == bytes) << name;
        EXPECT_TRUE(ReadWithZlib((local / name).string()) == bytes) << name;
    }
}

TEST_F(GzStreamWriting, AStreamLargerThanAMemberIsWrittenAsSeveral)
{
    // Zeros between marks at both ends and on each side of the cut: quick to compress,
    // and a member cut in the wrong place would lose or move a mark.
    std::string bytes(GzStream::kMemberInput + 5, '\0');
    bytes.replace(0, 5, "first");
    bytes.replace(bytes.size() - 4, 4, "last");
    bytes[GzStream::kMemberInput - 1] = 'A';
    bytes[GzStream::kMemberInput] = 'B';
    WriteFile("large.gz", bytes, 1);
    EXPECT_EQ(CountMembers(Read(local / "large.gz")), 2);
    EXPECT_TRUE(ReadWithStream("large.gz") == bytes);
    EXPECT_TRUE(ReadWithZlib((local / "large.gz").string()) == bytes);
}

TEST_F(GzStreamWriting, AppendingAddsAMemberAndSeekingForwardWritesZeros)
{
    WriteFile("log.gz", "first,", 6);
    {
        std::unique_ptr<GzStream> out(GzStream::OpenWrite("log.gz", 6, true));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Puts("second"), 6);
        EXPECT_EQ(out->Seek(10, 1), 16);
        EXPECT_EQ(out->Seek(3, 0), -1); // backwards
        EXPECT_EQ(out->Puts("end"), 3);
        EXPECT_EQ(out->Close(), 0);
    }
    const std::string expected = "first,second" + std::string(10, '\0') + "end";
    std::string inflated;
    EXPECT_EQ(CountMembers(Read(local / "log.gz"), &inflated), 2);
    EXPECT_EQ(inflated, expected);
    EXPECT_EQ(ReadWithStream("log.gz"), expected);
    EXPECT_EQ(ReadWithZlib((local / "log.gz").string()), expected);
}

TEST_F(GzStreamWriting, AFileThatCannotBeWrittenFailsTheClose)
{
    // The bytes are compressed when the stream closes, so the write to the file happens,
    // and fails, there.
    std::unique_ptr<GzStream> out(GzStream::OpenWrite("/dev/full", 9, false));
    if (!out)
        GTEST_SKIP() << "no /dev/full here";
    const std::string bytes = Frames(5000);
    EXPECT_EQ(out->Write(bytes.data(), static_cast<int>(bytes.size())), 5000);
    EXPECT_EQ(out->Close(), -1);
    EXPECT_EQ(out->Write(bytes.data(), 10), 0); // closed
}

} // namespace
