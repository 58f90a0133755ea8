/*
 * Checks a file class that reads and writes plain files, gzip files at several levels and
 * in-memory files through one interface. Helpers build the raw bytes of a header or a gzip stream,
 * the fixture puts them in a folder, and the class under test opens them by name and is drained in
 * a loop. Names that begin with "?|" refer to memory files, which are kept in a list shared by the
 * whole process and outlive the object that wrote them. The groups cover header parsing, round
 * trips through each kind, the limits of memory files, and damaged input that must end a read
 * early and make the close fail.
 */
#include "Framework/SmartFile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "VfsTestFolder.h"

namespace fs = std::filesystem;
using KovUtility::MemoryFile;
using KovUtility::MemoryFileList;
using KovUtility::SmartFile;

namespace {

using SmartFileHeader = VfsFolder;
using SmartFileKinds = VfsFolder;
using SmartFileMemory = VfsFolder;
using SmartFileDamage = VfsFolder;

// A 46-byte data-file header followed by the data.
std::string HeaderFile(const std::string& data, char text = 'a', char binary = 'b')
{
    // The parts add up to 46 bytes: 6 of signature, 1 text flag, 5 of version, 1 binary flag, 17
    // filler, 12 for three words and 4 spaces.
    std::string bytes = "//[[kZ";
    bytes += text;
    bytes += "2.500";
    bytes += binary;
    bytes += std::string(17, '-');
    const uint32_t words[] = {0x04030201u, 0xA0B0C0D0u, 7u};
    // The words are laid out low byte first whatever the host's byte order, so 0x04030201 is
    // stored as 01 02 03 04.
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((word >> shift) & 0xFF);
    bytes += "    ";
    EXPECT_EQ(bytes.size(), 46u);
    return bytes + data;
}

std::string Gzip(const std::string& bytes)
{
    z_stream stream{};
    // In zlib, 31 window bits mean the largest window, 15, plus 16 to ask for a gzip wrapper
    // instead of a zlib one.
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The output must hold the whole stream, because a single deflate call with Z_FINISH returns
    // Z_STREAM_END only when everything fits.
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case, so it is cut to the bytes really produced; the
    // total is read before the stream is torn down.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string ReadAll(SmartFile& file)
{
    std::string bytes;
    // An odd buffer size makes successive reads end at uneven offsets, so they straddle internal
    // block boundaries.
    char buffer[777];
    int got;
    while ((got = file.Read(buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
}

// Every byte value, lines of all lengths, more than one in-memory page and gzip block.
std::string Sample()
{
    std::string bytes;
    // Since 31 is odd, each run of 256 steps yields every byte value once, and adding i / 256
    // shifts the pattern from run to run. With the 722 extra newlines the result is 70722 bytes.
    for (int i = 0; i < 70000; ++i) {
        bytes += static_cast<char>((i * 31 + i / 256) & 0xFF);
        if (i % 97 == 0)
            bytes += '\n';
    }
    return bytes;
}

// ---- The data-file header ----

TEST_F(SmartFileHeader, PositionsCountFromTheEndOfTheHeader)
{
    const std::string data = "first line\nsecond\n";
    Write(local / "plain.dat", HeaderFile(data));
    Write(local / "packed.dat", Gzip(HeaderFile(data)));
    // The upper-case name must find the lower-case file, and the plain file must report the same
    // kind as the packed one.
    for (const char* name : {"plain.dat", "PACKED.DAT"}) {
        SmartFile file;
        ASSERT_TRUE(file.OpenRead(name)) << name;
        EXPECT_TRUE(file.IsReading());
        EXPECT_EQ(file.GetKind(), SmartFile::kGzip1);
        EXPECT_TRUE(file.HasHeader());
        EXPECT_EQ(file.GetDataStart(), 46);
        EXPECT_EQ(file.Tell(), 0);
        EXPECT_TRUE(file.IsTextMode());
        EXPECT_TRUE(file.IsBinary());
        EXPECT_STREQ(file.GetVersion(), "2.500");
        EXPECT_EQ(file.GetHeaderWord1(), 0x04030201u);
        EXPECT_EQ(file.GetHeaderWord2(), 0xA0B0C0D0u);
        EXPECT_EQ(file.GetHeaderWord3(), 7u);
        EXPECT_EQ(ReadAll(file), data);
        // Rewind goes back to byte 46 of the raw data, not to its start.
        ASSERT_TRUE(file.Rewind());
        EXPECT_EQ(file.Tell(), 0);
        char line[32];
        ASSERT_NE(file.ReadLine(line, sizeof(line)), nullptr);
        EXPECT_STREQ(line, "first line\n");
        // Seek takes absolute positions.
        EXPECT_EQ(file.Seek(46 + 11), 57);
        ASSERT_NE(file.ReadLine(line, sizeof(line)), nullptr);
        EXPECT_STREQ(line, "second\n");
        EXPECT_TRUE(file.Close());
    }
}

TEST_F(SmartFileHeader, WithoutTheSignatureTheFirstLineIsData)
{
    // This differs from the signature only in its sixth character, so a check of fewer characters
    // would take it for a header.
    Write(local / "bare.txt", "//[[kY not a header\nnext\n");
    SmartFile file;
    ASSERT_TRUE(file.OpenRead("bare.txt", true));
    EXPECT_FALSE(file.HasHeader());
    EXPECT_EQ(file.GetDataStart(), 0);
    EXPECT_TRUE(file.IsTextMode());
    EXPECT_STREQ(file.GetVersion(), "1.000");
    char line[64];
    ASSERT_NE(file.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "//[[kY not a header\n");
}

TEST_F(SmartFileHeader, ResetForgetsTheHeaderButKeepsWordThree)
{
    // With 'z' in both flag bytes instead of 'a' and 'b', the file counts as neither text nor
    // binary.
    Write(local / "h.dat", HeaderFile("x", 'z', 'z'));
    SmartFile file;
    ASSERT_TRUE(file.OpenRead("h.dat"));
    EXPECT_FALSE(file.IsTextMode());
    EXPECT_FALSE(file.IsBinary());
    file.Reset();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ(file.GetName(), "");
    EXPECT_STREQ(file.GetVersion(), "1.000");
    EXPECT_EQ(file.GetHeaderWord1(), 0u);
    EXPECT_EQ(file.GetHeaderWord2(), 0u);
    // As the third word survives a reset, a nonzero value there does not show that a header was
    // read.
    EXPECT_EQ(file.GetHeaderWord3(), 7u);
    EXPECT_FALSE(file.HasHeader());
}

// ---- Every kind round-trips ----

TEST_F(SmartFileKinds, EveryKindReadsBackWhatWasWritten)
{
    const std::string bytes = Sample();
    struct Case {
        const char* name;
        int kind;
        bool compressed;
    };
    const Case cases[] = {
        {"plain.bin", SmartFile::kPlain, false}, {"g1.bin", SmartFile::kGzip1, true},
        {"g4.bin", SmartFile::kGzip4, true},     {"g7.bin", SmartFile::kGzip7, true},
        {"g9.bin", SmartFile::kGzip9, true},     {"?|memory", SmartFile::kMemory, false},
        {"?|forced", SmartFile::kGzip9, false}, // a "?|" name is always in memory
    };
    for (const Case& c : cases) {
        SmartFile out;
        ASSERT_TRUE(out.OpenWrite(c.name, c.kind, false, false, true)) << c.name;
        EXPECT_FALSE(out.IsReading());
        // Written in uneven pieces to cross page and buffer boundaries.
        size_t at = 0;
        // The piece sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 4838 and so on, never above
        // 5003; the minimum below trims the last piece to what is left.
        for (int piece = 1; at < bytes.size(); piece = piece * 3 % 5003 + 1) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), bytes.size() - at));
            ASSERT_EQ(out.Write(bytes.data() + at, n), n) << c.name;
            at += static_cast<size_t>(n);
        }
        // The third word tells the kind in use: the one asked for, or 5 for a "?|" name even when
        // kGzip9 was requested.
        EXPECT_EQ(out.GetHeaderWord3(), static_cast<uint32_t>(std::string(c.name).rfind("?|", 0) == 0 ? 5 : c.kind));
        ASSERT_TRUE(out.Close()) << c.name;

        // Memory files leave nothing on disk, so only the others can be checked for the gzip
        // signature 1f 8b and a smaller size.
        if (c.name[0] != '?') {
            const std::string stored = Read(local / c.name);
            EXPECT_EQ(stored.size() > 2 && stored[0] == '\x1f' && stored[1] == '\x8b', c.compressed) << c.name;
            if (c.compressed) {
                EXPECT_LT(stored.size(), bytes.size()) << c.name;
            }
        }
        SmartFile in;
        // The kind is not passed when reading; it has to be found from the name and the stored
        // bytes.
        ASSERT_TRUE(in.OpenRead(c.name)) << c.name;
        EXPECT_EQ(ReadAll(in), bytes) << c.name;
        EXPECT_TRUE(in.Close());
    }
}

TEST_F(SmartFileKinds, TextOperationsOnEveryKind)
{
    const std::string longText(5000, 'L');
    // The loop counts from the plain kind to the memory kind, so each number between the two has
    // to be a valid kind.
    for (int kind = SmartFile::kPlain; kind <= SmartFile::kMemory; ++kind) {
        const std::string name = kind == SmartFile::kMemory ? "?|text" : "text" + std::to_string(kind) + ".txt";
        SmartFile out;
        ASSERT_TRUE(out.OpenWrite(name.c_str(), kind, true));
        EXPECT_TRUE(out.Printf("%s=%d\n", "gear", 4)) << kind;
        EXPECT_FALSE(out.Printf("%s", "")) << kind; // an empty text counts as a failure
        EXPECT_TRUE(out.Printf("%s\n", longText.c_str())) << kind; // longer than the format buffer
        EXPECT_TRUE(out.WriteString("tail")) << kind;
        EXPECT_FALSE(out.WriteString(nullptr));
        ASSERT_TRUE(out.Close());

        SmartFile in;
        ASSERT_TRUE(in.OpenRead(name.c_str()));
        // The expected text also proves that the failed calls, the empty format and the null
        // string, wrote nothing.
        EXPECT_EQ(ReadAll(in), "gear=4\n" + longText + "\ntail") << kind;
    }
}

TEST_F(SmartFileKinds, CompressedAndPlainCopiesReadTheSameThroughTheContent)
{
    const std::string bytes = HeaderFile(Sample());
    Write(content / "GameData" / "Packed.gdb", Gzip(bytes));
    Write(content / "GameData" / "Plain.gdb", bytes);
    Mount();
    SmartFile packed;
    SmartFile plain;
    ASSERT_TRUE(packed.OpenRead("GAMEDATA\\packed.GDB"));
    ASSERT_TRUE(plain.OpenRead("gamedata\\PLAIN.gdb"));
    EXPECT_EQ(packed.GetHeaderWord2(), plain.GetHeaderWord2());
    EXPECT_EQ(ReadAll(packed), ReadAll(plain));
    // Skip and Seek behave alike as well.
    EXPECT_EQ(packed.Seek(1000), 1000);
    EXPECT_EQ(plain.Seek(1000), 1000);
    char a[16];
    char b[16];
    ASSERT_EQ(packed.Read(a, 16), 16);
    ASSERT_EQ(plain.Read(b, 16), 16);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    EXPECT_EQ(packed.Tell(), plain.Tell());
    // Every file read is a gzip stream (plain files pass through it unchanged), and a
    // gzip stream cannot seek to its end.
    EXPECT_FALSE(plain.SeekEnd());
    EXPECT_FALSE(packed.SeekEnd());
}

TEST_F(SmartFileKinds, AppendingAddsToEachKind)
{
    for (int kind : {static_cast<int>(SmartFile::kPlain), static_cast<int>(SmartFile::kGzip7),
                     static_cast<int>(SmartFile::kMemory)}) {
        const std::string name = kind == SmartFile::kMemory ? "?|log" : "log" + std::to_string(kind);
        SmartFile file;
        ASSERT_TRUE(file.OpenWrite(name.c_str(), kind));
        file.WriteString("first,");
        file.Close();
        // One object serves for writing, appending and reading in turn, so each close has to
        // finish the file before the next open sees it.
        ASSERT_TRUE(file.OpenAppend(name.c_str(), kind));
        file.WriteString("second");
        file.Close();
        ASSERT_TRUE(file.OpenRead(name.c_str()));
        EXPECT_EQ(ReadAll(file), "first,second") << kind;
        file.Close();
    }
}

TEST_F(SmartFileKinds, RefusedOpensLeaveNothingOpen)
{
    SmartFile file;
    // The fourth argument is set and the file does not exist: the open fails and must not create
    // it as a side effect.
    EXPECT_FALSE(file.OpenWrite("never.txt", SmartFile::kPlain, false, true));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(fs::exists(local / "never.txt"));
    EXPECT_FALSE(file.OpenWrite("bad-kind.txt", 6));
    EXPECT_FALSE(file.OpenWrite(nullptr));
    EXPECT_FALSE(file.OpenRead("missing.txt"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.OpenRead("?|missing"));
    // A name as long as the whole buffer leaves no room for its terminating null, so it is refused
    // instead of cut short.
    const std::string longName(SmartFile::kNameBufferSize, 'n');
    EXPECT_FALSE(file.OpenWrite(longName.c_str()));
    // With nothing open, each call has a harmless answer: false, -1 for the position, null for a
    // line and 0 for bytes moved.
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.Tell(), -1);
    char line[4];
    EXPECT_EQ(file.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_EQ(file.Read(line, 4), 0);
    EXPECT_EQ(file.Write("x", 1), 0);
}

TEST_F(SmartFileKinds, ReopeningForWriteFlushesTheFileStillOpen)
{
    SmartFile file;
    ASSERT_TRUE(file.OpenWrite("a.gz", SmartFile::kGzip1));
    file.WriteString("kept");
    // Opening the second file has to finish the first one properly, or the compressed text still
    // held in memory would be lost.
    ASSERT_TRUE(file.OpenWrite("b.txt"));
    file.Close();
    SmartFile in;
    ASSERT_TRUE(in.OpenRead("a.gz"));
    EXPECT_EQ(ReadAll(in), "kept");
}

// ---- In-memory files ----

TEST_F(SmartFileMemory, NamesMatchWithoutCaseAndBytesAreStoredScrambled)
{
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|tmp"));
    const std::string bytes = "\x01\x02 scrambled \xff";
    ASSERT_EQ(out.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_TRUE(out.Close());

    auto stored = MemoryFileList::Find("?|TMP");
    ASSERT_NE(stored, nullptr);
    // Each byte is combined by XOR with the low eight bits of its position: 01 at position 0 stays
    // 01, 02 at position 1 becomes 03, and the space at position 2 becomes 22.
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(stored->GetStoredByte(static_cast<int64_t>(i)), static_cast<uint8_t>(bytes[i] ^ (i & 0xFF)));

    SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|TMP"));
    EXPECT_EQ(in.GetKind(), SmartFile::kMemory);
    // An open file cannot be opened a second time, for reading or for writing.
    SmartFile second;
    // The refusal depends on the first reader being open; once it closes below, the same object
    // can open the file.
    EXPECT_FALSE(second.OpenRead("?|tmp"));
    EXPECT_FALSE(second.OpenWrite("?|tmp"));
    EXPECT_EQ(ReadAll(in), bytes);
    in.Close();
    EXPECT_TRUE(second.OpenRead("?|tmp"));
}

TEST_F(SmartFileMemory, PagesGrowOneAtATimeAndReadsStopAtTheSize)
{
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|pages"));
    const std::string block(MemoryFile::kPageSize, 'p');
    // Exactly one full page is written, and the count must stay at 1: the second page appears only
    // with the next byte.
    out.Write(block.data(), static_cast<int>(block.size()));
    auto file = MemoryFileList::Find("?|pages");
    EXPECT_EQ(file->GetPageCount(), 1);
    out.Write("q", 1);
    EXPECT_EQ(file->GetPageCount(), 2);
    out.Close();

    SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|pages"));
    // For a memory file a successful seek returns 0, not the new position as the gzip streams
    // above do. From here 9 bytes remain, because the size is one page plus 1 and the position is
    // one page minus 8.
    EXPECT_EQ(in.Seek(MemoryFile::kPageSize - 8), 0);
    char buffer[10];
    EXPECT_EQ(in.Read(buffer, 10), 9);
    EXPECT_EQ(in.Read(buffer, 10), 0);
    // Skip and Seek stay inside [data start, size].
    EXPECT_EQ(in.Skip(-100000), 0);
    EXPECT_EQ(in.Tell(), 0);
    // The return value does not show that the move was shortened; only the position does.
    EXPECT_EQ(in.Skip(100000), 0);
    EXPECT_EQ(in.Tell(), MemoryFile::kPageSize + 1);
    EXPECT_EQ(in.Seek(-5), 0);
    EXPECT_EQ(in.Tell(), 0);
    EXPECT_TRUE(in.SeekEnd());
    EXPECT_EQ(in.Tell(), MemoryFile::kPageSize + 1);
}

TEST_F(SmartFileMemory, LineReadsStepBackToTheLineEnd)
{
    const std::string text = std::string(70, 'a') + "\nshort\n" + std::string(10, 'z');
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|lines"));
    out.WriteString(text.c_str());
    out.Close();
    SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|lines"));
    char line[128];
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_EQ(std::string(line), std::string(70, 'a') + "\n");
    // A buffer of 4 takes three characters and the null, and the next read must go on with the
    // rest of the same line, "rt" and its newline.
    ASSERT_NE(in.ReadLine(line, 4), nullptr); // room for three characters
    EXPECT_STREQ(line, "sho");
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "rt\n");
    // The last line has no newline but is still delivered; null comes only from the following
    // call, when nothing is left.
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_EQ(std::string(line), std::string(10, 'z'));
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_EQ(in.ReadLine(line, 0), nullptr);
}

TEST_F(SmartFileMemory, RemovedWhileOpenTheFileStaysUsableUntilClosed)
{
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|gone"));
    // Deleting takes the name off the list at once, in any letter case, while the open object
    // keeps the pages it writes to. A second delete therefore finds nothing.
    EXPECT_TRUE(KovUtility::DeleteMemoryFile("?|GONE"));
    EXPECT_EQ(MemoryFileList::Find("?|gone"), nullptr);
    EXPECT_EQ(out.Write("abc", 3), 3);
    EXPECT_TRUE(out.Close());
    EXPECT_FALSE(KovUtility::DeleteMemoryFile("?|gone"));
    // The count covers the whole list, so this also needs earlier tests to have left no memory
    // files behind.
    EXPECT_EQ(MemoryFileList::GetCount(), 0);
}

// ---- Damaged files ----

TEST_F(SmartFileDamage, CutAndCorruptStreamsEndReadsCleanly)
{
    const std::string bytes = Sample();
    const std::string packed = Gzip(bytes);
    std::string corrupt = packed;
    // The gzip header written by the helper takes 10 bytes, so starting at 20 leaves it intact and
    // the stream is still recognised; the damage falls on the data behind it.
    for (size_t i = 20; i < corrupt.size(); i += 7)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    std::string badCheck = packed;
    // A gzip stream ends with 4 bytes of CRC and 4 of length, so the sixth byte from the end is
    // part of the CRC. All data still decodes and only the final check fails.
    badCheck[badCheck.size() - 6] ^= 0x01; // the stored CRC
    // What a damaged stream delivers before the damage shows is a true prefix, except
    // for corrupt compressed data, which can only be caught where it stops decoding.
    struct Case {
        const char* name;
        std::string stored;
        bool prefix;
    };
    // Half of the stream yields some data, while 5 or 2 bytes do not even complete the gzip
    // header, so the prefix they deliver is empty. The open must succeed in each case.
    const Case cases[] = {
        {"cut.gz", packed.substr(0, packed.size() / 2), true},
        {"cut-header.gz", packed.substr(0, 5), true},
        {"magic-only.gz", std::string("\x1f\x8b", 2), true},
        {"corrupt.gz", corrupt, false},
        {"bad-check.gz", badCheck, true},
    };
    for (const Case& c : cases) {
        Write(local / c.name, c.stored);
        SmartFile file;
        ASSERT_TRUE(file.OpenRead(c.name)) << c.name;
        const std::string got = ReadAll(file);
        EXPECT_LE(got.size(), bytes.size()) << c.name;
        if (c.prefix) {
            EXPECT_EQ(got, bytes.substr(0, got.size())) << c.name;
        }
        char line[8];
        EXPECT_EQ(file.ReadLine(line, sizeof(line)), nullptr) << c.name;
        // The damage is reported when the stream is closed.
        EXPECT_FALSE(file.Close()) << c.name;
    }
}

TEST_F(SmartFileDamage, TruncatedHeadersGiveZeroFields)
{
    struct Case {
        const char* stored;
        size_t length;
        int dataStart;
    };
    // Each file ends inside its header, so the data start equals the stored length and nothing is
    // left to read. A newline counts as an ordinary header byte, even in the middle of the version
    // as in the last case.
    const Case cases[] = {
        {"//[[kZ", 6, 6},
        {"//[[kZa1.0", 10, 10},
        {"//[[kZ\n", 7, 7},
        {"//[[kZa1.\n00b", 13, 13},
    };
    for (const Case& c : cases) {
        Write(local / "short.dat", std::string(c.stored, c.length));
        SmartFile file;
        ASSERT_TRUE(file.OpenRead("short.dat")) << c.stored;
        EXPECT_TRUE(file.HasHeader()) << c.stored;
        EXPECT_EQ(file.GetDataStart(), c.dataStart) << c.stored;
        EXPECT_EQ(file.GetHeaderWord1(), 0u) << c.stored;
        EXPECT_EQ(file.Tell(), 0) << c.stored;
        char buffer[8];
        EXPECT_EQ(file.Read(buffer, 8), 0) << c.stored;
    }
    // Data after a gzip member that is not another member is ignored, as zlib does.
    Write(local / "trailing.gz", Gzip("payload") + "junk after the stream");
    // The appended text does not begin with the gzip signature, so it is neither decoded as a
    // second member nor passed through as plain data.
    SmartFile file;
    ASSERT_TRUE(file.OpenRead("trailing.gz"));
    EXPECT_EQ(ReadAll(file), "payload");
}

} // namespace
