/*
 * Checks two ways of listing files: FileList, which gathers matches into a list with a cursor and
 * sort modes, and FindContentFiles, which returns the paths of matching files under the content
 * folder. The tests write small files below the fixture's local or content folder, scan, and
 * compare the results, mostly in exact order. Both suite names are aliases of one fixture class,
 * so their tests share the same setup.
 */
#include "Framework/FileList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Framework/ContentScan.h"
#include "Framework/Trace.h"
#include "VfsTestFolder.h"

namespace {

using FileListScan = VfsFolder;
using ContentScan = VfsFolder;

// Walks the list from its first entry and leaves the cursor past the last one. First must succeed
// before the loop, since the loop reads an entry before it calls Next.
std::vector<std::string> Paths(FileList& list)
{
    std::vector<std::string> paths;
    if (!list.First())
        return paths;
    do
        paths.emplace_back(list.GetPath());
    while (list.Next());
    return paths;
}

std::vector<std::string> Names(FileList& list)
{
    std::vector<std::string> names;
    if (!list.First())
        return names;
    do
        names.emplace_back(list.GetFileName());
    while (list.Next());
    return names;
}

TEST_F(FileListScan, PathsJoinFolderAndNameWithOneSeparator)
{
    for (const char* name : {"b.gdb", "A.gdb", "c.txt"})
        Write(local / "GameData" / name, name);
    FileList list;
    list.Scan("*.gdb", false, "GameData");
    const std::vector<std::string> expected = {"GameData\\A.gdb", "GameData\\b.gdb"};
    EXPECT_EQ(Paths(list), expected);
    // The folder matches without regard to case, but the paths keep the spelling passed in, and
    // its trailing backslash is not doubled. The last argument drops the earlier entries.
    list.Scan("*.GDB", false, "gamedata\\", true);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"gamedata\\A.gdb", "gamedata\\b.gdb"}));
    // Without clear a second scan appends: every file twice.
    list.Scan("*.gdb", false, "GameData");
    EXPECT_EQ(list.GetCount(), 4);
    // A scan leaves the cursor on the first entry.
    EXPECT_STREQ(list.GetPath(), "gamedata\\A.gdb");
    EXPECT_STREQ(list.GetFileName(), "A.gdb");
}

TEST_F(FileListScan, EmptyFolderAddsNothingButClearStillEmpties)
{
    Write(local / "x.txt", "x");
    FileList list;
    list.Scan("*.txt", false, ".");
    ASSERT_EQ(list.GetCount(), 1);
    // The scan of "." found the file, but an empty or null folder adds nothing instead of standing
    // for the current one.
    list.Scan("*.txt", false, "");
    EXPECT_EQ(list.GetCount(), 1);
    list.Scan("*.txt", false, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    list.Scan("*.txt", false, "", true);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.First());
    EXPECT_EQ(list.GetPath(), nullptr);
    EXPECT_EQ(list.GetFileName(), nullptr);
    EXPECT_FALSE(list.Next());
}

TEST_F(FileListScan, RecursiveScansListSubfoldersFirst)
{
    Write(local / "Tree" / "a.txt", "a");
    Write(local / "Tree" / "sub" / "b.txt", "b");
    Write(local / "Tree" / "sub" / "deeper" / "c.txt", "c");
    Write(local / "Tree" / "Other" / "d.txt", "d");
    FileList list;
    list.Scan("*.txt", true, "Tree");
    // Each folder's subfolders are listed in full before its own files, at every level: c.txt in
    // deeper precedes b.txt in sub, and a.txt from Tree itself comes last.
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"Tree\\Other\\d.txt", "Tree\\sub\\deeper\\c.txt",
                                                     "Tree\\sub\\b.txt", "Tree\\a.txt"}));
    list.Scan("*.txt", false, "Tree", true);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"Tree\\a.txt"}));
}

TEST_F(FileListScan, CursorWalkEndsAndStaysEnded)
{
    Write(local / "d" / "one.txt", "1");
    Write(local / "d" / "two.txt", "2");
    FileList list;
    list.Scan("*.txt", false, "d");
    ASSERT_TRUE(list.First());
    EXPECT_TRUE(list.Next());
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(list.GetPath(), nullptr);
    EXPECT_FALSE(list.Next());
    EXPECT_FALSE(list.Next());
    EXPECT_TRUE(list.First());
}

TEST_F(FileListScan, SortsByNameBytesOrByTime)
{
    const char* names[] = {"a.txt", "B.txt", "c.txt", "_u.txt"};
    const time_t times[] = {1300000000, 1100000000, 1200000000, 1400000000};
    for (int i = 0; i < 4; ++i) {
        Write(local / "s" / names[i], names[i]);
        const struct timespec stamp[2] = {{times[i], 0}, {times[i], 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (local / "s" / names[i]).c_str(), stamp, 0), 0);
    }
    FileList list;
    list.Scan("*.txt", false, "s");
    // The scan's own order ignores case; mode 0 compares bytes, so upper case comes first.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "B.txt", "c.txt", "_u.txt"}));
    struct Case {
        int mode;
        std::vector<std::string> expected;
    };
    // In bytes, B is 0x42, _ is 0x5F, a is 0x61 and c is 0x63, which gives the first case its
    // order. Mode 42 is none of the named modes: it sorts like the first but is still reported as
    // 42. It runs after the oldest-first case, whose order differs, so a Sort that left the list
    // alone would fail here.
    const Case cases[] = {
        {FileList::kNameAscending, {"B.txt", "_u.txt", "a.txt", "c.txt"}},
        {FileList::kNameDescending, {"c.txt", "a.txt", "_u.txt", "B.txt"}},
        {FileList::kNewestFirst, {"_u.txt", "a.txt", "c.txt", "B.txt"}},
        {FileList::kOldestFirst, {"B.txt", "c.txt", "a.txt", "_u.txt"}},
        {42, {"B.txt", "_u.txt", "a.txt", "c.txt"}},
    };
    for (const Case& c : cases) {
        list.Sort(c.mode);
        EXPECT_EQ(list.GetSortMode(), c.mode);
        EXPECT_EQ(Names(list), c.expected) << c.mode;
    }
}

TEST_F(FileListScan, MountedListsHoldContentAndLocalFilesTogether)
{
    Write(content / "UserData" / "Setups" / "base.svm", "c");
    Write(local / "UserData" / "Setups" / "mine.svm", "l");
    Mount();
    FileList list;
    // The two files lie in separate trees on disk, yet one scan of the mounted tree finds both,
    // even with the folder name in another case.
    list.Scan("*.svm", true, "USERDATA");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"base.svm", "mine.svm"}));
}

TEST_F(ContentScan, FindsContentFilesByFolderAndExtensionWithoutRegardToCase)
{
    Write(content / "GameData" / "Talent" / "b.RCD", "b");
    Write(content / "GameData" / "Talent" / "Team" / "a.rcd", "a");
    Write(content / "GameData" / "Talent" / "notes.txt", "n");
    Write(content / "GameData" / "Global.gdb", "g");
    Write(local / "GameData" / "Talent" / "local.rcd", "not content");
    // Results are relative to the content folder and use forward slashes and the spelling on disk,
    // whatever the query used. The .rcd file in the local folder is not listed.
    EXPECT_EQ(FindContentFiles("gamedata\\TALENT\\", ".rcd", true),
              (std::vector<std::string>{"GameData/Talent/Team/a.rcd", "GameData/Talent/b.RCD"}));
    EXPECT_EQ(FindContentFiles("GameData\\Talent", ".rcd", false),
              (std::vector<std::string>{"GameData/Talent/b.RCD"}));
    // The second argument is matched against the end of the path and need not be an extension, so
    // a full file name works, and in the next check even one with folders in front.
    EXPECT_EQ(FindContentFiles("", "global.GDB", true), (std::vector<std::string>{"GameData/Global.gdb"}));
    EXPECT_EQ(FindContentFiles("", "Talent\\Team\\a.rcd", true),
              (std::vector<std::string>{"GameData/Talent/Team/a.rcd"}));
    EXPECT_TRUE(FindContentFiles("Missing\\", ".rcd", true).empty());
    EXPECT_TRUE(FindContentFiles("GameData\\Global.gdb", "", true).empty());
}

} // namespace

namespace {

TEST_F(ContentScan, LinksBackToAFolderAreWalkedOnceAndTraced)
{
    Write(content / "Cars" / "a.car", "a");
    Write(content / "Cars" / "Sub" / "b.car", "b");
    // Each of these links leads to Cars itself, so following them blindly would triple the paths
    // at every level. The link in Sub resolves from Sub and so leads to Cars as well.
    for (const char* name : {"self1", "self2", "self3"})
        std::filesystem::create_directory_symlink(".", content / "Cars" / name);
    std::filesystem::create_directory_symlink("..", content / "Cars" / "Sub" / "up");
    // The trailing slash is needed because the file name is appended directly when the log is
    // opened below.
    const std::string log = (root / "log").string() + "/";
    Trace::SetLevelFromCommandLine("trace=1", log);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> found = FindContentFiles("Cars\\", ".car", true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(found, (std::vector<std::string>{"Cars/Sub/b.car", "Cars/a.car"}));
    Trace::Reset();
    std::ifstream in(log + "trace.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Cars/self1/\" leads back"), std::string::npos) << text;
    EXPECT_NE(text.find("Cars/Sub/up/\" leads back"), std::string::npos) << text;
}

} // namespace
