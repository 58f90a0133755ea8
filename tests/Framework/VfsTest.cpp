/*
 * Checks a file layer that joins two places, a content folder reached through the platform back
 * end and a local folder that takes the writes. The tests put files on disk directly, open, search
 * or copy them through the layer under Windows-style names, and then look at the disk again. Two
 * switches choose the back end: one turns the platform on, and the other decides whether it serves
 * reads only or writes as well. The layer keeps state between calls, such as these switches,
 * cached folder listings and the last error, so tests that change the setup midway call VfsReset
 * first.
 */
#include "Framework/Vfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VfsTestFolder.h"

namespace fs = std::filesystem;

namespace {

using VfsRouting = VfsFolder;
using VfsNames = VfsFolder;
using VfsExists = VfsFolder;
using VfsFind = VfsFolder;
using VfsStreams = VfsFolder;
using VfsCopyMove = VfsFolder;

// ---- Routing ----

TEST_F(VfsRouting, WritesGoLocalAndReadsGoToThePlatformOnceActive)
{
    // The name is read back below in another case and with a backslash, so the read has to go by
    // the layer's name matching and not by the disk's own.
    Write(content / "GameData" / "Track.gdb", "from content");
    Mount();

    VfsFile* out = VfsOpen("written.txt", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(VfsIsPlatformFile(out));
    ASSERT_EQ(VfsWrite("local bytes", 1, 11, out), 11u);
    ASSERT_EQ(VfsClose(out), 0);
    EXPECT_EQ(Read(local / "written.txt"), "local bytes");
    EXPECT_FALSE(fs::exists(content / "written.txt"));

    // The same name read back goes through the platform, which finds the local file.
    for (const char* mode : {"rb", "r", "rt", "r+"}) {
        // "r+" allows writing, yet it is routed as a read, like the other modes that start with r.
        VfsFile* in = VfsOpen("written.txt", mode);
        ASSERT_NE(in, nullptr) << mode;
        EXPECT_TRUE(VfsIsPlatformFile(in)) << mode;
        VfsClose(in);
    }
    EXPECT_EQ(ReadThroughLayer("written.txt"), "local bytes");
    EXPECT_EQ(ReadThroughLayer("gamedata\\TRACK.GDB"), "from content");
}

TEST_F(VfsRouting, InactivePlatformReadsOnlyTheLocalDisk)
{
    Write(content / "GameData" / "a.gdb", "content");
    Write(local / "GameData" / "b.gdb", "local");
    // "<null>" is how ReadThroughLayer reports an open that failed. The file exists in the content
    // folder, but nothing looks there while the platform is off.
    EXPECT_EQ(ReadThroughLayer("GameData\\a.gdb"), "<null>");
    EXPECT_EQ(ReadThroughLayer("GameData\\b.gdb"), "local");
    VfsFile* file = VfsOpen("GameData\\b.gdb", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(VfsIsPlatformFile(file));
    VfsClose(file);
}

TEST_F(VfsRouting, ContentIsNeverChangedEvenWithWritesRoutedToThePlatform)
{
    Write(content / "GameData" / "keep.txt", "original");
    // The platform is on and not limited to reads, so the "wb" open further down goes through it
    // too.
    SetPlatformFileSystemActive(1);
    SetPlatformFileSystemForReads(0);

    // Opened for update, a content file still cannot be written.
    VfsFile* update = VfsOpen("GameData\\keep.txt", "r+b");
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(VfsIsPlatformFile(update));
    // The open succeeds, and the refusal shows only in the write: it returns 0 elements and sets
    // the stream's error state. A caller that ignores the result loses its data without notice.
    EXPECT_EQ(VfsWrite("XX", 1, 2, update), 0u);
    EXPECT_TRUE(VfsError(update));
    VfsClose(update);
    EXPECT_EQ(Read(content / "GameData" / "keep.txt"), "original");

    // A write through the platform lands on the local disk.
    VfsFile* out = VfsOpen("fresh.txt", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(VfsIsPlatformFile(out));
    VfsPuts("new", out);
    VfsClose(out);
    EXPECT_EQ(Read(local / "fresh.txt"), "new");
    EXPECT_FALSE(fs::exists(content / "fresh.txt"));
}

TEST_F(VfsRouting, BadArgumentsAndFailedOpensGiveNull)
{
    Mount();
    EXPECT_EQ(VfsOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(VfsOpen("x", nullptr), nullptr);
    EXPECT_EQ(VfsOpen("", "rb"), nullptr);
    EXPECT_EQ(VfsOpen("missing.txt", "rb"), nullptr);
    // This has to follow the failed open directly, because it reads the error of the last platform
    // call.
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorNotFound);
    const std::string tooLong(kVfsMaxName + 1, 'a');
    EXPECT_EQ(VfsOpen(tooLong.c_str(), "wb"), nullptr);
    // A name one character over the limit must be refused as a whole. Cutting it to a length the
    // disk accepts would create a file under a name nobody asked for.
    EXPECT_FALSE(fs::exists(local / tooLong.substr(0, 255)));
    // A null stream is answered with the failure value of the function: -1 from a close and 0
    // elements from a read.
    EXPECT_EQ(VfsClose(nullptr), -1);
    EXPECT_EQ(VfsRead(nullptr, 1, 1, nullptr), 0u);
}

// ---- Name resolution ----

TEST_F(VfsNames, WindowsNamesResolveWithoutRegardToCase)
{
    Write(content / "GameData" / "X.GDB", "x");
    Write(content / "GameData" / "Sub" / "y.txt", "y");
    Write(local / "UIData" / "Menu.MNU", "menu");
    fs::create_directories(content / "GameData" / "Folder.gdb");

    struct Case {
        const char* name;
        bool mounted;
        const char* expected;
    };
    const Case cases[] = {
        {"GAMEDATA\\x.gdb", true, "x"},
        {"gamedata/X.gdb", true, "x"},
        {"gamedata\\sub\\Y.TXT", true, "y"},
        {"GameData\\.\\SUB\\..\\x.gdb", true, "x"},
        {"GameData\\missing.gdb", true, "<null>"},
        {"GameData\\Folder.gdb", true, "<null>"}, // a folder is not a file
        {"..\\content\\GameData\\X.GDB", true, "x"}, // leaves the content: found on the local disk
        {"uidata\\menu.mnu", true, "menu"},
        {"uidata\\menu.mnu", false, "menu"},
        {"UIDATA\\MENU.MNU\\", false, "<null>"},
    };
    for (const Case& c : cases) {
        // The reset takes the platform away again, so a case that is not mounted does not inherit
        // the mount of the case before it.
        VfsReset();
        if (c.mounted)
            Mount();
        EXPECT_EQ(ReadThroughLayer(c.name), c.expected) << c.name << (c.mounted ? " mounted" : " local");
    }

    // Absolute names on the local disk resolve the same way.
    const std::string absolute = (content / "gamedata" / "SUB" / "Y.txt").string();
    // The last case left the platform off, so this read has only the local disk to go by, and the
    // folder and file names in it still differ in case from those on disk.
    EXPECT_EQ(ReadThroughLayer(absolute.c_str()), "y");
}

TEST_F(VfsNames, WrittenNamesKeepTheirCaseAndReuseAnExistingSpelling)
{
    // The folder exists in lower case only, so the write has to land in it and not in a new
    // UserData beside it. The file is new and keeps the case it was given.
    fs::create_directories(local / "userdata");
    Mount();
    VfsFile* file = VfsOpen("UserData\\NewFile.TXT", "wb");
    ASSERT_NE(file, nullptr);
    VfsPuts("one", file);
    VfsClose(file);
    EXPECT_EQ(Read(local / "userdata" / "NewFile.TXT"), "one");

    // A second spelling rewrites the same file instead of making a twin.
    file = VfsOpen("USERDATA\\newfile.txt", "wb");
    ASSERT_NE(file, nullptr);
    VfsPuts("two", file);
    VfsClose(file);
    EXPECT_EQ(Read(local / "userdata" / "NewFile.TXT"), "two");
    int count = 0;
    for (const auto& entry : fs::directory_iterator(local / "userdata")) {
        (void)entry;
        ++count;
    }
    // A twin in another spelling would make this 2, since Linux folders hold both names side by
    // side.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ReadThroughLayer("userdata\\NEWFILE.txt"), "two");
}

TEST_F(VfsNames, LocalPathIsTheFileTheNameResolvesTo)
{
    Write(local / "userdata" / "Cams" / "CarViews.cam", "cams");
    std::string path;
    ASSERT_TRUE(VfsGetLocalPath("USERDATA\\cams\\carviews.CAM", path));
    // The files are compared and not the path texts, since one file can be written as a path in
    // several ways.
    EXPECT_TRUE(fs::equivalent(path, local / "userdata" / "Cams" / "CarViews.cam")) << path;
    // Only a file that exists has a local path; the function does not make up the place where one
    // would go.
    EXPECT_FALSE(VfsGetLocalPath("userdata\\cams\\missing.cam", path));
    EXPECT_FALSE(VfsGetLocalPath("", path));
    EXPECT_FALSE(VfsGetLocalPath(nullptr, path));
}

TEST_F(VfsNames, FilesCreatedOutsideTheLayerAreFound)
{
    Write(local / "Saves" / "first.sve", "1");
    // This first read makes the layer look into the folder, so the next one meets a listing that
    // is already out of date.
    EXPECT_EQ(ReadThroughLayer("SAVES\\FIRST.SVE"), "1");
    // Made behind the layer's back after the folder was listed.
    Write(local / "Saves" / "Second.sve", "2");
    EXPECT_EQ(ReadThroughLayer("saves\\second.SVE"), "2");

    // The same holds for the content folder, by open and by search.
    Write(content / "Data" / "old.txt", "old");
    Mount();
    EXPECT_EQ(ReadThroughLayer("DATA\\OLD.TXT"), "old");
    Write(content / "Data" / "New.txt", "new");
    EXPECT_EQ(ReadThroughLayer("data\\new.TXT"), "new");
    VfsFindData record;
    VfsFindHandle* search = VfsFindFirstAll("data\\n*.txt", &record);
    ASSERT_NE(search, nullptr);
    // The record carries the spelling on disk, not the one in the pattern. old.txt is in the same
    // folder but does not match n*.txt.
    EXPECT_STREQ(record.name, "New.txt");
    VfsFindClose(search);
}

// ---- The exists cache ----

TEST_F(VfsExists, ReadOnlyFoldersAreListedOnceWritableFoldersAlwaysAskTheDisk)
{
    Write(content / "GameData" / "x.gdb", "x");
    Mount();
    // The first question about a folder lists it, and that listing answers the later ones,
    // including the one for y.gdb on the next line.
    EXPECT_TRUE(VfsFileExists("GameData\\x.gdb"));
    EXPECT_FALSE(VfsFileExists("GameData\\y.gdb"));

    // Answers now come from the cache: a new file stays unseen, a removed one stays seen,
    // and both spellings share the folder's entry.
    Write(content / "GameData" / "y.gdb", "y");
    fs::remove(content / "GameData" / "x.gdb");
    EXPECT_FALSE(VfsFileExists("gamedata\\Y.GDB"));
    EXPECT_TRUE(VfsFileExists("GAMEDATA\\X.gdb"));
    // The name is cleaned of "Sub\.." before the folder is looked up, so it reaches the same
    // cached listing although no Sub folder exists.
    EXPECT_TRUE(VfsFileExists("GameData\\Sub\\..\\x.gdb"));

    // A missing folder caches an empty set.
    EXPECT_FALSE(VfsFileExists("Nowhere\\a.txt"));
    Write(content / "Nowhere" / "a.txt", "a");
    EXPECT_FALSE(VfsFileExists("Nowhere\\a.txt"));

    // Writable folders and absolute names are asked every time.
    for (const char* name : {"UserData\\profile.plr", "customskins\\car\\skin.dds", "TimeAttack\\lap.vcr",
                             "REPLAYDATA\\race.Vcr"}) {
        // The layer takes backslashes and any case, but the test writes to the disk directly and
        // needs real separators.
        std::string onDisk = name;
        for (char& c : onDisk)
            if (c == '\\')
                c = '/';
        EXPECT_FALSE(VfsFileExists(name)) << name;
        Write(local / onDisk, "data");
        EXPECT_TRUE(VfsFileExists(name)) << name;
        fs::remove(local / onDisk);
        // The file goes from absent to present to absent, so an answer cached at either of the
        // first two questions would fail one of the later checks.
        EXPECT_FALSE(VfsFileExists(name)) << name;
    }
    const std::string absolute = (root / "abs.txt").string();
    EXPECT_FALSE(VfsFileExists(absolute.c_str()));
    Write(root / "abs.txt", "a");
    EXPECT_TRUE(VfsFileExists(absolute.c_str()));
}

TEST_F(VfsExists, LocalReadOnlyFoldersAreCachedToo)
{
    // Without the platform the game folders live on the local disk, which is read again
    // when it changes; the exists cache still answers from its first listing.
    Write(local / "GameData" / "x.gdb", "x");
    // This call fixes the answers for the folder until the reset below. The two changes that
    // follow are made on disk only.
    EXPECT_TRUE(VfsFileExists("GameData\\x.gdb"));
    Write(local / "GameData" / "late.gdb", "late");
    fs::remove(local / "GameData" / "x.gdb");
    EXPECT_FALSE(VfsFileExists("GameData\\late.gdb"));
    EXPECT_TRUE(VfsFileExists("gamedata\\X.GDB"));
    // Opening is not cached: the new file opens.
    EXPECT_TRUE(VfsCanOpen("GameData\\late.gdb"));
    // After a reset the folder is listed afresh.
    VfsReset();
    // Both answers turn around here, because the reset dropped the listing made at the start of
    // the test.
    EXPECT_TRUE(VfsFileExists("GameData\\late.gdb"));
    EXPECT_FALSE(VfsFileExists("GameData\\x.gdb"));
}

TEST_F(VfsExists, ListsContentAndLocalFilesButNotFolders)
{
    Write(content / "GameData" / "c.gdb", "c");
    Write(local / "GameData" / "l.gdb", "l");
    // The folder has a name that looks like a file, so only its type can keep it out of the
    // listing.
    fs::create_directories(content / "GameData" / "dir.gdb");
    Mount();
    EXPECT_TRUE(VfsFileExists("GameData\\c.gdb"));
    // With the platform on, one cached listing holds the files of both places.
    EXPECT_TRUE(VfsFileExists("GameData\\l.gdb"));
    EXPECT_FALSE(VfsFileExists("GameData\\dir.gdb"));
    EXPECT_FALSE(VfsFileExists("GameData\\"));
    EXPECT_FALSE(VfsFileExists(nullptr));
}

// ---- Directory searches ----

std::vector<std::string> FindAll(const char* pattern, bool all, std::vector<uint32_t>* attributes = nullptr)
{
    std::vector<std::string> names;
    VfsFindData record;
    // Both searches fill the record with the first match at once, which is why the loop below
    // tests at its end. A null handle means no match, and then there is nothing to close.
    VfsFindHandle* search = all ? VfsFindFirstAll(pattern, &record) : VfsFindFirst(pattern, &record);
    if (!search)
        return names;
    do {
        names.push_back(record.name);
        if (attributes)
            attributes->push_back(record.attributes);
    } while (VfsFindNext(search, &record));
    EXPECT_TRUE(VfsFindClose(search));
    return names;
}

TEST_F(VfsFind, ListsInAStableOrderWithoutRegardToCase)
{
    for (const char* name : {"b.gdb", "A.gdb", "c.GDB", "a.txt", "_z.gdb", "B2.gdb"})
        Write(local / "Data" / name, name);
    fs::create_directories(local / "Data" / "Sub.gdb");
    std::vector<uint32_t> attributes;
    // Names compare as if in upper case. That puts '_' after the letters, so _z.gdb comes last,
    // and '.' sorts before '2', so b.gdb comes before B2.gdb.
    EXPECT_EQ(FindAll("data\\*.gdb", false, &attributes),
              (std::vector<std::string>{"A.gdb", "b.gdb", "B2.gdb", "c.GDB", "Sub.gdb", "_z.gdb"}));
    EXPECT_EQ(attributes[4], kVfsAttributeDirectory);
    EXPECT_EQ(attributes[0], 0u);
    // Six files and the folder make 7, so the entries "." and ".." are not reported.
    EXPECT_EQ(FindAll("Data\\*.*", false).size(), 7u);
    EXPECT_EQ(FindAll("Data\\a.*", false), (std::vector<std::string>{"A.gdb", "a.txt"}));
    // The question mark stands for exactly one character, so B2.gdb and _z.gdb do not match.
    EXPECT_EQ(FindAll("Data\\?.gdb", false), (std::vector<std::string>{"A.gdb", "b.gdb", "c.GDB"}));
    EXPECT_TRUE(FindAll("Data\\*.none", false).empty());
    EXPECT_TRUE(FindAll("Missing\\*.*", false).empty());
    // A pattern that ends in a separator has no name part and finds nothing; it is not taken as
    // "everything in the folder".
    EXPECT_TRUE(FindAll("Data\\", false).empty());
    VfsFindData record;
    EXPECT_EQ(VfsFindFirst(nullptr, &record), nullptr);
    EXPECT_EQ(VfsFindFirst("Data\\*.*", nullptr), nullptr);
    EXPECT_FALSE(VfsFindClose(nullptr));
}

TEST_F(VfsFind, AllListsTheContentAndTheLocalDiskTogether)
{
    Write(content / "Cars" / "One.car", "content one");
    Write(content / "Cars" / "Two.car", "content two");
    Write(local / "cars" / "two.CAR", "local two");
    Write(local / "cars" / "Three.car", "local three");
    Mount();
    // The local "two.CAR" is the content's Two.car for the game: listed once.
    EXPECT_EQ(FindAll("CARS\\*.car", true), (std::vector<std::string>{"One.car", "Three.car", "Two.car"}));
    // The plain search stays on the local disk even while the platform is on, so here the local
    // spelling two.CAR shows up.
    EXPECT_EQ(FindAll("CARS\\*.car", false), (std::vector<std::string>{"Three.car", "two.CAR"}));
    // Without the platform, both searches see the local disk only.
    SetPlatformFileSystemActive(0);
    EXPECT_EQ(FindAll("CARS\\*.car", true), (std::vector<std::string>{"Three.car", "two.CAR"}));
}

TEST_F(VfsFind, RecordsCarrySizeAndTimesSince1601)
{
    Write(local / "t" / "file.bin", std::string(1234, 'x'));
    // The first entry is the access time and the second the modification time, as utimensat
    // expects them.
    const struct timespec times[2] = {{1000000000, 0}, {1500000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (local / "t" / "file.bin").c_str(), times, 0), 0);
    // Record times count units of 100 ns since 1601, and 11644473600 seconds lie between 1601 and
    // 1970. The quarter second added to the modification time is 2500000 such units.
    constexpr uint64_t kLastWriteSeconds = (1500000000ULL + 11644473600ULL) * 10000000ULL;

    VfsFindData record;
    VfsFindHandle* search = VfsFindFirst("T\\FILE.BIN", &record);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(record.name, "file.bin");
    EXPECT_EQ(record.sizeLow, 1234u);
    EXPECT_EQ(record.sizeHigh, 0u);
    EXPECT_EQ(record.lastWriteTime, kLastWriteSeconds + 2500000u);
    EXPECT_EQ(record.lastAccessTime, (1000000000ULL + 11644473600ULL) * 10000000ULL);
    VfsFindClose(search);

    // The platform reports whole seconds, and its find-next touches only the directory
    // and offline bits of the record it is given.
    Write(local / "t" / "zz.bin", "z");
    Mount();
    search = VfsFindFirstAll("t\\*.bin", &record);
    ASSERT_NE(search, nullptr);
    // The quarter second is gone: the same file, found through the platform, has the bare whole
    // second.
    EXPECT_EQ(record.lastWriteTime, kLastWriteSeconds);
    // Two bits are set by hand to see which one survives. zz.bin is a file, so the directory bit
    // is cleared, while 0x1 is left as the caller had it. A record used again can therefore carry
    // old bits from one match to the next.
    record.attributes = 0x1 | kVfsAttributeDirectory;
    ASSERT_TRUE(VfsFindNext(search, &record));
    EXPECT_STREQ(record.name, "zz.bin");
    EXPECT_EQ(record.attributes, 0x1u);
    EXPECT_FALSE(VfsFindNext(search, &record));
    VfsFindClose(search);
}

// ---- Stream operations ----

TEST_F(VfsStreams, PlatformLineReadsReturnTheLastLineWithoutANewline)
{
    Write(content / "lines.txt", "one\ntwo");
    // The mounted round runs first, while the file is in the content folder alone. The local copy
    // is written for the second round, which cannot see the content.
    for (bool mounted : {true, false}) {
        VfsReset();
        if (mounted)
            Mount();
        else
            Write(local / "lines.txt", "one\ntwo");
        VfsFile* file = VfsOpen("LINES.TXT", "rb");
        ASSERT_NE(file, nullptr);
        char line[16];
        ASSERT_NE(VfsGets(line, sizeof(line), file), nullptr);
        // The newline stays in the text, so a caller can tell a complete line from a last one that
        // ended with the file.
        EXPECT_STREQ(line, "one\n");
        ASSERT_NE(VfsGets(line, sizeof(line), file), nullptr);
        EXPECT_STREQ(line, "two");
        EXPECT_EQ(VfsGets(line, sizeof(line), file), nullptr);
        // A size of 1 gives an empty text at once; sizes below 1 touch nothing.
        line[0] = 'x';
        // The file is already at its end, so a call that tried to read would return null. With a
        // size of 1 there is room for the terminator only, and nothing is read.
        EXPECT_EQ(VfsGets(line, 1, file), line);
        EXPECT_STREQ(line, "");
        line[0] = 'x';
        EXPECT_EQ(VfsGets(line, 0, file), nullptr);
        EXPECT_EQ(line[0], 'x');
        VfsClose(file);
    }
}

TEST_F(VfsStreams, LineReadsStopAtTheCallersSize)
{
    Write(content / "long.txt", "abcdefghij\nk");
    Mount();
    VfsFile* file = VfsOpen("long.txt", "rb");
    ASSERT_NE(file, nullptr);
    char line[5] = {};
    // The size includes the terminator: 4 gives 3 characters, and the next call goes on with "def"
    // in the same line, so nothing is skipped.
    ASSERT_NE(VfsGets(line, 4, file), nullptr);
    EXPECT_STREQ(line, "abc");
    ASSERT_NE(VfsGets(line, 4, file), nullptr);
    EXPECT_STREQ(line, "def");
    VfsClose(file);
}

TEST_F(VfsStreams, WideLineReadsReturnTheLastLineOnBothBackEnds)
{
    // "hi\n" "yo" as UTF-16LE, then a stray odd byte.
    const std::string bytes("h\0i\0\n\0y\0o\0!", 11);
    // The bytes contain zeros, so their length of 11 is given explicitly: five characters of 2
    // bytes and the odd one. The same bytes go to both places, so the expected lines do not depend
    // on the round.
    Write(content / "wide.txt", bytes);
    Write(local / "wide.txt", bytes);
    for (bool mounted : {true, false}) {
        VfsReset();
        if (mounted)
            Mount();
        VfsFile* file = VfsOpen("wide.txt", "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(VfsIsPlatformFile(file), mounted);
        char16_t line[8];
        // The size of 8 counts 16-bit characters, not bytes.
        ASSERT_NE(VfsGetws(line, 8, file), nullptr);
        EXPECT_EQ(std::u16string(line), u"hi\n");
        ASSERT_NE(VfsGetws(line, 8, file), nullptr);
        EXPECT_EQ(std::u16string(line), u"yo");
        // The single '!' is half a character. It is not returned as text, and the call reports the
        // end.
        EXPECT_EQ(VfsGetws(line, 8, file), nullptr);
        VfsClose(file);
    }
}

TEST_F(VfsStreams, PlatformEndOfFileTestKeepsThePosition)
{
    Write(content / "eof.bin", "abc");
    Mount();
    VfsFile* file = VfsOpen("eof.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(VfsEof(file));
    EXPECT_EQ(VfsTell(file), 0);
    EXPECT_EQ(VfsGetc(file), 'a');
    EXPECT_FALSE(VfsEof(file));
    EXPECT_EQ(VfsTell(file), 1);
    char rest[2];
    EXPECT_EQ(VfsRead(rest, 1, 2, file), 2u);
    // The end is reported as soon as the last byte has been read. The C library's feof turns true
    // only after a read has failed, so loops written for one may not suit the other.
    EXPECT_TRUE(VfsEof(file));
    EXPECT_EQ(VfsTell(file), 3);
    EXPECT_EQ(VfsGetc(file), -1);
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorEndOfFile);
    // Running into the end counts as an error on a platform stream, and both the stream state and
    // the thread's error record show it until the rewind.
    EXPECT_TRUE(VfsError(file));
    VfsRewind(file);
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorNone);
    EXPECT_FALSE(VfsError(file));
    // 7 is not a valid origin, and the seek is refused. The next call counts from the end: -1 in a
    // file of 3 bytes lands on offset 2, the 'c'.
    EXPECT_EQ(VfsSeek(file, 0, 7), -1);
    EXPECT_EQ(VfsSeek(file, -1, 2), 0);
    EXPECT_EQ(VfsGetc(file), 'c');
    VfsClose(file);
}

TEST_F(VfsStreams, PlatformReadsLargeFilesInWholeElements)
{
    // i * 7 alone repeats every 256 bytes, and the i / 1000 part breaks that repetition. A block
    // read twice or put in the wrong place would therefore show in the comparison.
    std::string big(1300000, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 1000);
    Write(content / "big.bin", big);
    Mount();
    VfsFile* file = VfsOpen("big.bin", "rb");
    ASSERT_NE(file, nullptr);
    // One element more than the file holds is asked for below, and the extra 100 bytes give it
    // room.
    std::vector<char> buffer(big.size() + 100);
    // Whole 100-byte elements only: the last partial element is not counted.
    EXPECT_EQ(VfsRead(buffer.data(), 100, 13001, file), 13000u);
    EXPECT_EQ(std::memcmp(buffer.data(), big.data(), big.size()), 0);
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorEndOfFile);
    VfsClose(file);
}

TEST_F(VfsStreams, FormattedAndTextWritesOnBothBackEnds)
{
    for (int writesLocal : {1, 0}) {
        VfsReset();
        SetPlatformFileSystemActive(1);
        // With 1 the platform serves reads only and the stream is a local one; with 0 the write
        // goes through the platform. Both rounds have to leave the same bytes in the local folder.
        SetPlatformFileSystemForReads(writesLocal);
        VfsFile* file = VfsOpen("out.txt", "wt");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(VfsIsPlatformFile(file), writesLocal == 0);
        const std::string longText(3000, 'q');
        EXPECT_EQ(VfsPrintf(file, "%d-%s|", 42, "x"), 5);
        // The return value is the full length, so a long text must not be cut to some internal
        // buffer size on the way.
        EXPECT_EQ(VfsPrintf(file, "%s", longText.c_str()), 3000);
        EXPECT_GE(VfsPuts("|end", file), 0);
        EXPECT_EQ(VfsPutc('!', file), '!');
        EXPECT_EQ(VfsPuts(nullptr, file), -1);
        EXPECT_EQ(VfsPrintf(nullptr, "x"), -1);
        EXPECT_EQ(VfsFlush(file), 0);
        VfsClose(file);
        // The second round writes to the same name, so this also shows that "wt" empties the file
        // first.
        EXPECT_EQ(Read(local / "out.txt"), "42-x|" + longText + "|end!");
    }
}

TEST_F(VfsStreams, LoadFileReadsWholeFilesOfAnySize)
{
    Mount();
    // The sizes include an empty file, 1023 and 1024 on either side of a power of two, and one
    // larger file that is no multiple of either.
    for (size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(2048), size_t(70001)}) {
        std::string bytes(size, 0);
        // 251 is odd, so the pattern does not line up with blocks of 1024, and a repeated block
        // would be noticed.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        Write(content / "load.bin", bytes);
        size_t loaded = 99;
        char* buffer = VfsLoadFile("LOAD.BIN", &loaded);
        // An empty file still gives a buffer, so null means that the load failed and not that
        // there was nothing in the file.
        ASSERT_NE(buffer, nullptr) << size;
        EXPECT_EQ(loaded, size);
        EXPECT_EQ(std::string(buffer, loaded), bytes);
        // One zero byte follows the data and is not part of the reported size, so a text file can
        // be used as a C string. The caller owns the buffer and releases it with free.
        EXPECT_EQ(buffer[loaded], 0);
        std::free(buffer);
    }
    size_t loaded = 99;
    EXPECT_EQ(VfsLoadFile("absent.bin", &loaded), nullptr);
    // A failed load sets the size to 0, so the 99 from before cannot be taken for a result.
    EXPECT_EQ(loaded, 0u);
    EXPECT_FALSE(VfsCanOpen("absent.bin"));
    EXPECT_TRUE(VfsCanOpen("load.bin"));
}

TEST_F(VfsStreams, ErrorRecordIsPerThread)
{
    Mount();
    EXPECT_EQ(VfsOpen("missing", "rb"), nullptr);
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorNotFound);
    int seen = -1;
    std::thread other([&] { seen = VfsGetPlatformError(); });
    other.join();
    // The other thread starts with no error although this one has just failed, so an error has to
    // be asked for on the thread that made the call.
    EXPECT_EQ(seen, kVfsErrorNone);
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorNotFound);
    VfsClearPlatformError();
    EXPECT_EQ(VfsGetPlatformError(), kVfsErrorNone);
}

// ---- Copy or move ----

TEST_F(VfsCopyMove, MovesATreeAndRemovesTheEmptiedSource)
{
    Write(local / "From" / "a.txt", "a");
    Write(local / "From" / "Sub" / "b.txt", "b");
    // An empty folder has no file that would cause its creation at the destination, so it has to
    // be carried over for its own sake.
    fs::create_directories(local / "From" / "Empty");
    // The source is given in another case, and both names end in a separator; neither may matter.
    ASSERT_TRUE(VfsCopyOrMove("from\\", "To\\", true));
    EXPECT_EQ(Read(local / "To" / "a.txt"), "a");
    EXPECT_EQ(Read(local / "To" / "Sub" / "b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(local / "To" / "Empty"));
    EXPECT_FALSE(fs::exists(local / "From"));
    // The source has just been moved away, and a source that does not exist is a failure, not an
    // empty success.
    EXPECT_FALSE(VfsCopyOrMove("From", "Else", true));
    EXPECT_FALSE(VfsCopyOrMove(nullptr, "Else", false));
}

TEST_F(VfsCopyMove, CopiesFilesReplacingTheDestinationAndKeepingTheTime)
{
    Write(local / "src.bin", "new bytes");
    Write(local / "dst.bin", "old");
    const struct timespec times[2] = {{1400000000, 0}, {1400000000, 0}};
    // A fixed time in the past is needed here, because a copy stamped with the current time could
    // not be told from one that kept a fresh time.
    ASSERT_EQ(utimensat(AT_FDCWD, (local / "src.bin").c_str(), times, 0), 0);
    // dst.bin already holds 3 bytes, so the copy has to replace an existing file, and the source
    // stays because this is not a move.
    ASSERT_TRUE(VfsCopyOrMove("SRC.bin", "dst.bin", false));
    EXPECT_EQ(Read(local / "dst.bin"), "new bytes");
    EXPECT_EQ(Read(local / "src.bin"), "new bytes");
    struct stat info;
    ASSERT_EQ(stat((local / "dst.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1400000000);
    ASSERT_TRUE(VfsCopyOrMove("dst.bin", "moved.bin", true));
    EXPECT_FALSE(fs::exists(local / "dst.bin"));
    EXPECT_EQ(Read(local / "moved.bin"), "new bytes");
}

TEST_F(VfsCopyMove, ReportsFailureWhenAnyEntryFails)
{
    Write(local / "Tree" / "a.txt", "a");
    Write(local / "Tree" / "b.txt", "b");
    // A folder stands where b.txt should go: that entry cannot be copied.
    fs::create_directories(local / "Out" / "b.txt");
    // The result is false, yet a.txt has arrived: one failed entry does not stop the others, and
    // what was copied is not undone. A caller that gets false may have half a tree.
    EXPECT_FALSE(VfsCopyOrMove("Tree", "Out", false));
    EXPECT_EQ(Read(local / "Out" / "a.txt"), "a");
    // In move mode the entry that failed stays at its source, and so does the folder.
    EXPECT_FALSE(VfsCopyOrMove("Tree", "Out", true));
    EXPECT_EQ(Read(local / "Tree" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(local / "Tree" / "a.txt"));
}

TEST_F(VfsCopyMove, NeverCopiesOntoItselfOrIntoItself)
{
    Write(local / "same.txt", "keep me");
    // The two names resolve to one file. Opening the destination for writing would empty the
    // source before it had been read, so the call has to notice this first.
    EXPECT_FALSE(VfsCopyOrMove("same.txt", "SAME.TXT", false));
    EXPECT_EQ(Read(local / "same.txt"), "keep me");
    Write(local / "Tree" / "x.txt", "x");
    // A destination inside the source would make the copy walk into its own output. It is refused
    // before the Inner folder is created.
    EXPECT_FALSE(VfsCopyOrMove("Tree", "Tree\\Inner", false));
    EXPECT_FALSE(fs::exists(local / "Tree" / "Inner"));
    EXPECT_EQ(Read(local / "Tree" / "x.txt"), "x");
}

} // namespace

// Both links lead back to From, one from the folder itself and one from Sub, so a copy that
// followed them would go round without end. The real files are still copied, and the links make
// the result false.
TEST_F(VfsCopyMove, LinksBackUpTheTreeAreCopiedOnce)
{
    Write(local / "From" / "a.txt", "a");
    Write(local / "From" / "Sub" / "b.txt", "b");
    fs::create_directory_symlink(".", local / "From" / "self");
    fs::create_directory_symlink("..", local / "From" / "Sub" / "up");
    EXPECT_FALSE(VfsCopyOrMove("From", "To", false)); // the loops are reported as not copied
    EXPECT_EQ(Read(local / "To" / "a.txt"), "a");
    EXPECT_EQ(Read(local / "To" / "Sub" / "b.txt"), "b");
    // The copy did not enter either link: no second a.txt appears below the place where a link
    // would be.
    EXPECT_FALSE(fs::exists(local / "To" / "self" / "a.txt"));
    EXPECT_FALSE(fs::exists(local / "To" / "Sub" / "up" / "a.txt"));
}
