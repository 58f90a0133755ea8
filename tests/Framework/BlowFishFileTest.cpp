/*
 * Checks that BlowFishFile reads enciphered containers, plain files and in-memory files through
 * one set of calls, and that it writes containers. The keys are static state shared by all
 * BlowFishFile objects, so a test that needs them loads them before opening anything, and some
 * clear them on purpose. Files are made in the fixture's folder, either by BlowFishFile itself or
 * by helpers that can build damaged forms, and are then opened, read and positioned. The tests go
 * from the key file to containers, then to reading through the mounted content, and end with plain
 * and in-memory files.
 */
#include "Framework/BlowFishFile.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFileTestSupport.h"
#include "Framework/Blowfish.h"
#include "Framework/SmartFile.h"
#include "Framework/Vfs.h"
#include "Platform/Content/Content.h"
#include "support/UnreadableFiles.h"

#include <sys/stat.h>

using namespace datafile_test;
using KovUtility::BlowFishFile;

namespace {

// Adds container writing, whole-file reading and an optional content mount to the temporary
// folder. A test that mounts the content needs no clean-up of its own, because TearDown undoes the
// mount.
class BlowFishFileTest : public TempFolder {
protected:
    // Writes content through BlowFishFile and returns the file's bytes.
    Bytes WriteContainer(const std::string& name, const Bytes& content)
    {
        // The bytes are read back after Close, whose result is checked because the container is
        // written out no later than there. Empty content skips Write and must still give a valid
        // container.
        BlowFishFile file;
        EXPECT_TRUE(file.OpenWrite(Path(name).c_str()));
        if (!content.empty()) {
            EXPECT_EQ(file.Write(content.data(), static_cast<int>(content.size())), static_cast<int>(content.size()));
        }
        EXPECT_TRUE(file.Close());
        return ReadFile(name);
    }

    // As start-up leaves things: this folder mounted as the content and every read going
    // through it, until the test ends.
    void MountAsContent()
    {
        // Set before the first step that can fail, so that TearDown also cleans up after a start
        // that got only part of the way.
        mounted_ = true;
        // A failed ASSERT leaves this method but not the test that called it, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE. The variable is set before Startup and replaces any
        // value from the environment.
        ASSERT_EQ(setenv("VORANTE_CONTENT_DIR", root.c_str(), 1), 0);
        plat::content::Error error;
        ASSERT_TRUE(plat::content::Startup(15, error));
        ASSERT_TRUE(plat::content::MountAppFilesystem(error));
        SetPlatformFileSystemActive(1);
        SetPlatformFileSystemForReads(1);
    }

    void TearDown() override
    {
        // Undone before the base class tears down, so the content no longer refers to the folder
        // when its turn comes. Removing the variable keeps it from later tests in the same
        // process.
        if (mounted_) {
            plat::content::Reset();
            unsetenv("VORANTE_CONTENT_DIR");
        }
        TempFolder::TearDown();
    }

    // GoogleTest builds a new fixture for each test, so this starts as false every time.
    bool mounted_ = false;

    // Reads everything an open file delivers, in reads of the given size.
    static Bytes ReadAll(BlowFishFile& file, int piece = 100)
    {
        Bytes out;
        std::vector<uint8_t> chunk(static_cast<size_t>(piece));
        // Stops at the first read that delivers nothing and appends just the bytes received. 300
        // bytes in pieces of 7 arrive as 42 full reads and one of 6.
        for (int got; (got = file.Read(chunk.data(), piece)) > 0;)
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        return out;
    }
};

// ---- Key file ----

TEST_F(BlowFishFileTest, ShippedKeyFileLoadsEveryKeyIndex)
{
    const char* sourceDir = std::getenv("VORANTE_SOURCE_DIR");
    // Has to stop the test here, as a path cannot be built from a null pointer.
    ASSERT_NE(sourceDir, nullptr) << "run through CTest, which names the source folder";
    const auto shipped = std::filesystem::path(sourceDir) / "GameData" / "DataKeys.txt";
    // The file's own error text is printed on failure, since a bare false would not tell which
    // line was refused.
    ASSERT_TRUE(BlowFishFile::LoadKeyFile(shipped.string().c_str())) << BlowFishFile::GetKeyFileError();
    for (int index = 0; index < BlowFishFile::kKeyCount; ++index)
        EXPECT_NE(BlowFishFile::FindKey(index), nullptr) << index;
    EXPECT_EQ(BlowFishFile::FindKey(9), nullptr);
    EXPECT_TRUE(BlowFishFile::GetKeyFileError().empty());
}

TEST_F(BlowFishFileTest, KeysComeFromTheFileWithTheirSBoxSets)
{
    LoadTestKeys();
    // Index 3's key is 04 05 ... 13 (16 bytes) on S-box set 2, as KeyFileText builds it.
    uint8_t key[16];
    // The bytes run from 4 to 4 + 15 = 19, which is 0x13.
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<uint8_t>(4 + i);
    BlowfishCipher expected;
    expected.SetKey(2, key, sizeof(key));
    // Both ciphers encipher the same block in place. Equal halves afterwards show that the loaded
    // key has the same bytes and the same S-box set as the one built here.
    uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
    expected.EncryptBlock(l1, r1);
    BlowFishFile::FindKey(3)->EncryptBlock(l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST_F(BlowFishFileTest, MalformedOrMissingKeyFileLeavesNoKeys)
{
    const std::string good = KeyFileText();
    // Copies the key text except for the line of one index, so that a case can leave it out or put
    // a bad one in its place. The scan counts on a newline at the end of every line, including the
    // last.
    auto without = [&](int index) {
        std::string text;
        size_t at = 0;
        while (at < good.size()) {
            const size_t end = good.find('\n', at);
            const std::string line = good.substr(at, end - at + 1);
            // Finds the prefix at position 0 only. The blank after the number keeps digits inside
            // a key from matching.
            if (line.rfind(std::to_string(index) + " ", 0) != 0)
                text += line;
            at = end + 1;
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text apart from the empty one starts from the good file and has one defect, so the
    // refusal can be tied to it. The second line for index 4 is well formed by itself, 30 and 42
    // hex digits make keys of 15 and 21 bytes, and the long run of # is a comment that fails by
    // its size alone. The junk string is given its length because it starts with a zero byte.
    const Case cases[] = {
        {"empty", ""},
        {"an index missing", without(4)},
        {"an index twice", good + "4 " + std::string(32, '0') + "\n"},
        {"index 9", good + "9 " + std::string(32, '0') + "\n"},
        {"a short key", without(2) + "2 " + std::string(30, 'A') + "\n"},
        {"a long key", without(0) + "0 " + std::string(42, 'A') + "\n"},
        {"a non-hex digit", without(5) + "5 " + std::string(31, 'A') + "G\n"},
        {"no blank after the index", without(6) + "6" + std::string(32, 'A') + "\n"},
        {"binary junk", std::string("\x00\x01\xFF\x0F\xB1", 5) + good},
        {"too large", good + std::string(20000, '#')},
    };
    for (const Case& c : cases) {
        LoadTestKeys(); // keys from an earlier good load must not survive a bad one
        WriteFile("Bad.txt", c.text);
        EXPECT_FALSE(BlowFishFile::LoadKeyFile(Path("Bad.txt").c_str())) << c.what;
        // All indices are checked: a file that fails at a late line must not leave the keys of its
        // earlier lines behind.
        for (int index = 0; index < BlowFishFile::kKeyCount; ++index)
            EXPECT_EQ(BlowFishFile::FindKey(index), nullptr) << c.what;
        EXPECT_FALSE(BlowFishFile::GetKeyFileError().empty()) << c.what;
    }
    EXPECT_FALSE(BlowFishFile::LoadKeyFile(Path("Missing.txt").c_str()));
    EXPECT_NE(BlowFishFile::GetKeyFileError().find("cannot be opened"), std::string::npos);
    EXPECT_FALSE(BlowFishFile::LoadKeyFile(nullptr));
}

TEST_F(BlowFishFileTest, KeyFileThatIsNoSmallFileIsRefusedAtOnceWithTheReason)
{
    // Each entry brings a function that makes one kind of unreadable file and the text its refusal
    // must contain.
    for (const testing_support::UnreadableFile& file : testing_support::UnreadableFiles()) {
        SCOPED_TRACE(file.what);
        // The name is used again for each kind, so what the previous round left there has to go
        // first.
        std::filesystem::remove(Path("DataKeys.txt"));
        file.make(Path("DataKeys.txt"));
        EXPECT_FALSE(BlowFishFile::LoadKeyFile(Path("DataKeys.txt").c_str()));
        EXPECT_NE(BlowFishFile::GetKeyFileError().find(file.reason), std::string::npos)
            << BlowFishFile::GetKeyFileError();
        EXPECT_EQ(BlowFishFile::FindKey(0), nullptr);
    }
}

TEST_F(BlowFishFileTest, KeyFileAcceptsCommentsBlankLinesCrLfAndLowerCase)
{
    std::string text = "\r\n# comment\r\n\r\n";
    // Lines get trailing blanks and a CR before the newline, and letters become lower case, hex
    // digits included. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    for (char c : KeyFileText()) {
        if (c == '\n')
            text += "  \r\n";
        else
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    WriteFile("Keys.txt", text);
    EXPECT_TRUE(BlowFishFile::LoadKeyFile(Path("Keys.txt").c_str())) << BlowFishFile::GetKeyFileError();
}

// ---- Containers ----

TEST_F(BlowFishFileTest, WrittenContainerHasTheLayoutAndReadsBack)
{
    LoadTestKeys();
    // The sizes cover no content, part of a block, exactly one 8-byte block, a block and a part,
    // and longer texts.
    for (size_t n : {size_t{0}, size_t{1}, size_t{8}, size_t{13}, size_t{300}, size_t{5000}}) {
        const Bytes content = SampleContent(n);
        const Bytes file = WriteContainer("Out.bin", content);
        // A 16-byte header comes before a body padded to whole blocks: 13 bytes of content take
        // 16, which makes a file of 32.
        ASSERT_EQ(file.size(), 16 + BlowfishCipher::PaddedLength(n)) << n;
        const Bytes header(file.begin(), file.begin() + 16);
        // Eight fixed bytes, then the unpadded content length in little-endian order, then a zero
        // word. For 300 bytes the length is stored as 2C 01 00 00.
        Bytes expected = {0x0F, 0xB1, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
        PutLE32(expected, static_cast<uint32_t>(n));
        PutLE32(expected, 0);
        EXPECT_EQ(header, expected) << n;
        if (n >= 16) { // the body is enciphered, not the content
            EXPECT_NE(Bytes(file.begin() + 16, file.begin() + 32), Bytes(content.begin(), content.begin() + 16));
        }

        BlowFishFile in;
        ASSERT_TRUE(in.OpenRead(Path("Out.bin").c_str())) << n;
        EXPECT_EQ(in.GetMode(), BlowFishFile::kContainerRead);
        EXPECT_TRUE(in.IsOpen());
        // The size is that of the content, without header or padding, so a caller never sees the
        // padding bytes.
        EXPECT_EQ(in.GetSize(), static_cast<long>(n));
        // Pieces of 7 do not line up with the 8-byte cipher blocks, so reads start and end inside
        // blocks.
        EXPECT_EQ(ReadAll(in, 7), content) << n;
        EXPECT_TRUE(in.Close());
        EXPECT_FALSE(in.IsOpen());
    }
}

TEST_F(BlowFishFileTest, FormattedAndStringWritesCollectWholeTexts)
{
    LoadTestKeys();
    const std::string longText(5000, 'x');
    {
        // The inner scope destroys the writer before the file is opened for reading; without it
        // the container would not be there yet.
        BlowFishFile out;
        ASSERT_TRUE(out.OpenWrite(Path("Text.bin").c_str()));
        EXPECT_TRUE(out.Printf("Name=%s\n", "Car"));
        // An empty result counts as nothing written and returns false, but it does no harm: the
        // texts before and after it still join up.
        EXPECT_FALSE(out.Printf("%s", ""));
        EXPECT_TRUE(out.Printf("%s|", longText.c_str())); // longer than any fixed format buffer
        EXPECT_TRUE(out.WriteString("end\n"));
        // The destructor writes the container out.
    }
    BlowFishFile in;
    ASSERT_TRUE(in.OpenRead(Path("Text.bin").c_str()));
    const Bytes all = ReadAll(in);
    EXPECT_EQ(std::string(all.begin(), all.end()), "Name=Car\n" + longText + "|end\n");
}

TEST_F(BlowFishFileTest, HandMadeContainersOfEveryFormRead)
{
    LoadTestKeys();
    const Bytes content = SampleContent(3000);
    struct Case {
        int keyIndex;
        bool compressed;
    };
    // Other key indices and compressed bodies come from the helper, because files written by
    // BlowFishFile use key 1 and are not compressed.
    for (const Case& c : {Case{1, false}, Case{0, false}, Case{7, false}, Case{1, true}, Case{0, true}, Case{5, true}}) {
        WriteFile("In.bin", MakeContainer(content, {c.keyIndex, c.compressed}));
        BlowFishFile in;
        ASSERT_TRUE(in.OpenRead(Path("In.bin").c_str())) << c.keyIndex << c.compressed;
        // For compressed containers too this is the length of the content, not of the stored body.
        EXPECT_EQ(in.GetSize(), 3000);
        EXPECT_EQ(ReadAll(in, 1000), content) << c.keyIndex << c.compressed;
    }
    // An empty compressed content.
    WriteFile("Empty.bin", MakeContainer({}, {2, true}));
    BlowFishFile in;
    // An empty content is no error: the open succeeds and the first read is already at the end.
    ASSERT_TRUE(in.OpenRead(Path("Empty.bin").c_str()));
    char line[8];
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), nullptr);
}

TEST_F(BlowFishFileTest, ContainerLinesArePositionedAndBounded)
{
    LoadTestKeys();
    // 8 + 3 + 4 = 15 bytes of content, with no newline after the last line.
    WriteFile("Lines.bin", MakeContainer(ToBytes("abcdefg\nxy\nlast")));
    BlowFishFile in;
    ASSERT_TRUE(in.OpenRead(Path("Lines.bin").c_str()));
    char line[16];
    // Room for one character holds only the terminator, so nothing can be returned. The position
    // must not move, or the next read would not start at "abcd".
    EXPECT_EQ(in.ReadLine(line, 1), nullptr);
    EXPECT_EQ(in.ReadLine(line, 0), nullptr);
    // A buffer of 5 takes four characters and the terminator. The rest of the line comes with the
    // next call, so a missing newline tells the caller that the line was cut or that the content
    // ended.
    ASSERT_EQ(in.ReadLine(line, 5), line);
    EXPECT_STREQ(line, "abcd");
    ASSERT_NE(in.ReadLine(line, 5), nullptr);
    EXPECT_STREQ(line, "efg\n");
    EXPECT_EQ(in.Tell(), 8);
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "xy\n");
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), nullptr);

    // Positioning stays inside the content and a refused move leaves the position.
    EXPECT_EQ(in.Tell(), 15);
    // Skip returns the new position or -1. From 15, one forward passes the end and 16 back passes
    // the start.
    EXPECT_EQ(in.Skip(1), -1);
    EXPECT_EQ(in.Skip(-16), -1);
    EXPECT_EQ(in.Tell(), 15);
    EXPECT_EQ(in.Skip(-4), 11);
    // The end, 15, is a valid position, as SeekEnd shows below; 16 is the first one refused.
    EXPECT_EQ(in.Seek(16), -1);
    EXPECT_EQ(in.Seek(-1), -1);
    EXPECT_EQ(in.Tell(), 11);
    // On a container Seek reports success as 1 and not as the position, unlike Skip above and
    // unlike Seek on a plain file.
    EXPECT_EQ(in.Seek(8), 1);
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "xy\n");
    EXPECT_TRUE(in.SeekEnd());
    EXPECT_EQ(in.Tell(), 15);
    EXPECT_EQ(in.Read(line, 4), 0);
    EXPECT_TRUE(in.Rewind());
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "abcdefg\n");
}

TEST_F(BlowFishFileTest, DamagedContainersFailTheOpenCleanly)
{
    LoadTestKeys();
    const Bytes content = SampleContent(200);
    const Bytes good = MakeContainer(content);
    const Bytes packed = MakeContainer(content, {1, true});
    // Both helpers take their bytes by value, so the good containers stay whole for the next case.
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    auto flip = [](Bytes b, size_t at) {
        b[at] ^= 0x40;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // 200 bytes fill 25 blocks without padding, so a claimed length of 208 needs one block more
    // than the file has. For compressed bodies 199 and 201 miss the true length by one, which
    // shows only when the unpacked size is compared. Byte 20 lies behind the 16-byte header, so
    // flipping a bit there damages the stream itself.
    const Case cases[] = {
        {"signature only", cut(good, 4)},
        {"header cut short", cut(good, 10)},
        {"header without body", cut(good, 16)},
        {"body short by a block", cut(good, good.size() - 8)},
        {"body short by a byte", cut(good, good.size() - 1)},
        {"huge plain length", MakeContainer(content, {1, false, 0xFFFFFFF0})},
        {"plain length one block too long", MakeContainer(content, {1, false, 208})},
        {"compressed body cut", cut(packed, packed.size() - 8)},
        {"compressed stream damaged", flip(packed, 20)},
        {"compressed, plain length too small", MakeContainer(content, {1, true, 199})},
        {"compressed, plain length too large", MakeContainer(content, {1, true, 201})},
        {"compressed, plain length impossible", MakeContainer(content, {1, true, 0xFFFFFFFF})},
        {"compressed, stored length zero", MakeContainer(content, {1, true, -1, 0})},
        {"compressed, stored length huge", MakeContainer(content, {1, true, -1, 0x7FFFFFFF})},
    };
    for (const Case& c : cases) {
        WriteFile("Bad.bin", c.bytes);
        BlowFishFile in;
        EXPECT_FALSE(in.OpenRead(Path("Bad.bin").c_str())) << c.what;
        // A failed open must leave the object closed, with reads that deliver nothing, so that a
        // caller who ignores the result gets no partly decoded content.
        EXPECT_FALSE(in.IsOpen()) << c.what;
        EXPECT_EQ(in.GetMode(), BlowFishFile::kClosed) << c.what;
        char line[8];
        EXPECT_EQ(in.Read(line, sizeof(line)), 0) << c.what;
        EXPECT_EQ(in.ReadLine(line, sizeof(line)), nullptr) << c.what;
    }
}

TEST_F(BlowFishFileTest, WithoutKeysContainersFailClearlyAndPlainFilesStillLoad)
{
    LoadTestKeys();
    // Built while the keys are still loaded; from ClearKeys on the same file can no longer be
    // opened.
    WriteFile("Box.bin", MakeContainer(ToBytes("secret\n")));
    BlowFishFile::ClearKeys();
    // A key of one byte is refused, and the failed load leaves the reason that the trace has to
    // repeat when a container cannot be opened.
    WriteFile("Keys.txt", "0 00\n");
    EXPECT_FALSE(BlowFishFile::LoadKeyFile(Path("Keys.txt").c_str()));

    // Started before the first refused open, so that its message is recorded.
    StartTrace();
    BlowFishFile in;
    EXPECT_FALSE(in.OpenRead(Path("Box.bin").c_str()));
    EXPECT_FALSE(in.IsOpen());

    // Writing needs key 1 too; the refusal comes before the file is truncated.
    WriteFile("Keep.txt", "keep me\n");
    BlowFishFile out;
    EXPECT_FALSE(out.OpenWrite(Path("Keep.txt").c_str()));
    EXPECT_EQ(ReadFile("Keep.txt"), ToBytes("keep me\n"));

    // Plain files need no key. The same object is used again, which shows that a refused open does
    // not stop a later one.
    ASSERT_TRUE(in.OpenRead(Path("Keep.txt").c_str()));
    EXPECT_EQ(in.GetMode(), BlowFishFile::kPlainRead);
    char line[16];
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "keep me\n");
    in.Close();

    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("Invalid game data"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Box.bin"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Keys.txt"), std::string::npos) << trace; // why the key is missing
}

TEST_F(BlowFishFileTest, KeysAndContainersLoadThroughTheMountedContent)
{
    // As start-up leaves things: the content mounted and every read going through it.
    LoadTestKeys();
    // Made before the mount and while the keys are loaded. Clearing them afterwards means that the
    // container can open only with keys read through the content.
    WriteFile("Box.bin", MakeContainer(SampleContent(700), {4, true}));
    BlowFishFile::ClearKeys();
    ASSERT_NO_FATAL_FAILURE(MountAsContent());

    EXPECT_TRUE(BlowFishFile::LoadKeyFile((plat::content::GetContentDir() + "DataKeys.txt").c_str()))
        << BlowFishFile::GetKeyFileError();
    BlowFishFile in;
    // The name has no folder and its case differs from that on disk, so it can be found only by
    // the mounted content's lookup.
    ASSERT_TRUE(in.OpenRead("box.BIN"));
    EXPECT_EQ(ReadAll(in), SampleContent(700));
    in.Close();
}

TEST_F(BlowFishFileTest, SmallReadsThroughTheMountedContentTakeOnlySmallRegularFiles)
{
    WriteFile("Info.gdb", std::string(100, 'a'));
    // Opening a pipe that has no writer normally waits for one, so the kind of file has to be
    // checked without being caught in such a wait.
    ASSERT_EQ(mkfifo(Path("Pipe.gdb").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(MountAsContent());

    BlowFishFile in;
    // Found without regard to case, as every read of game data is; the limit is inclusive.
    ASSERT_TRUE(in.OpenReadSmall("INFO.GDB", true, 100));
    EXPECT_EQ(ReadAll(in), Bytes(100, 'a'));
    in.Close();
    // The file has 100 bytes: the limit of 100 above accepts it, and 99 refuses it.
    EXPECT_FALSE(in.OpenReadSmall("info.gdb", true, 99));
    EXPECT_FALSE(in.OpenReadSmall("pipe.gdb", true, 100));
    EXPECT_FALSE(in.OpenReadSmall("Missing.gdb", true, 100));
    std::string why;
    EXPECT_EQ(VfsOpenSmall("pipe.gdb", 100, &why), nullptr);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    EXPECT_EQ(VfsOpenSmall("Missing.gdb", 100, &why), nullptr);
    // The string still held the reason for the pipe, so the call must have emptied it. A missing
    // file gives no reason, which lets a caller tell it from one that exists but is refused.
    EXPECT_EQ(why, "");
}

// ---- Plain files ----

TEST_F(BlowFishFileTest, PlainFileWithDataFileHeaderReadsAsThroughSmartFile)
{
    // 13 characters, 17 dots, three little-endian words and four blanks make 13 + 17 + 12 + 4 = 46
    // bytes. The words contain zero bytes and are therefore appended with their length.
    std::string header = "//[[kZa1.000b";
    header += std::string(17, '.');
    const char words[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    header.append(words, sizeof(words));
    header += "    ";
    ASSERT_EQ(header.size(), 46u);
    WriteFile("Plain.gdb", header + "first\nsecond\n");

    BlowFishFile in;
    ASSERT_TRUE(in.OpenRead(Path("Plain.gdb").c_str()));
    EXPECT_EQ(in.GetMode(), BlowFishFile::kPlainRead);
    EXPECT_TRUE(in.HasHeader());
    EXPECT_EQ(in.GetHeaderWord2(), 2u);
    // Positions count from the first byte after the header, and Rewind goes back to there, not to
    // the start of the file.
    EXPECT_EQ(in.Tell(), 0);
    char line[32];
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "first\n");
    EXPECT_TRUE(in.Rewind());
    EXPECT_EQ(in.Tell(), 0);
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "first\n");
    EXPECT_TRUE(in.SeekEnd());
    // "first" and "second" with their newlines are 6 + 7 = 13 bytes. The size below is 46 + 13 =
    // 59, since for a plain file it includes the header that the position leaves out.
    EXPECT_EQ(in.Tell(), 13);
    EXPECT_EQ(in.Seek(6), 6);
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "second\n");
    EXPECT_EQ(in.GetSize(), 59);

    KovUtility::SmartFile reference;
    ASSERT_TRUE(reference.OpenRead(Path("Plain.gdb").c_str()));
    char refLine[32];
    // Both files now stand behind the header. The loop compares them line by line, and the check
    // after it makes sure that neither has lines left over.
    ASSERT_TRUE(in.Rewind());
    while (reference.ReadLine(refLine, sizeof(refLine))) {
        ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
        EXPECT_STREQ(line, refLine);
    }
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), nullptr);
}

TEST_F(BlowFishFileTest, PlainFilesShortOrWithoutHeaderReadFromTheirFirstByte)
{
    // One text is a single byte, one is the first three bytes of a container header, too few to
    // make a container, and one has lines but no header. Looking for a header must not use up
    // bytes of any of them.
    for (const std::string& text : {std::string("x"), std::string("\x0F\xB1\xFF"), std::string("line one\nline two")}) {
        WriteFile("P.txt", text);
        BlowFishFile in;
        ASSERT_TRUE(in.OpenRead(Path("P.txt").c_str())) << text;
        EXPECT_FALSE(in.HasHeader());
        char line[64];
        ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
        // The expected line runs up to and including the first newline, or is the whole text if
        // there is none.
        EXPECT_EQ(std::string(line), text.substr(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1));
    }
    BlowFishFile in;
    EXPECT_FALSE(in.OpenRead(Path("Missing.txt").c_str()));
    EXPECT_FALSE(in.IsOpen());
}

TEST_F(BlowFishFileTest, InMemoryFilesReadAsTheyStand)
{
    {
        // Names that start with "?|" refer to files kept in memory. The writer closes this one
        // before it is opened again under the same name in another case.
        KovUtility::SmartFile out;
        ASSERT_TRUE(out.OpenWrite("?|cameras.cam"));
        ASSERT_TRUE(out.WriteString("first\nsecond"));
        out.Close();
    }
    BlowFishFile in;
    ASSERT_TRUE(in.OpenRead("?|CAMERAS.CAM", true));
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(in.GetMode(), BlowFishFile::kPlainRead);
    char line[32];
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "first\n");
    ASSERT_NE(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_TRUE(in.Close());
    EXPECT_FALSE(in.IsOpen());

    EXPECT_FALSE(in.OpenRead("?|missing"));
    EXPECT_FALSE(in.IsOpen());
    // The list of in-memory files outlives this test, so it is emptied here to keep the file from
    // later ones.
    KovUtility::MemoryFileList::Clear();
}

} // namespace
