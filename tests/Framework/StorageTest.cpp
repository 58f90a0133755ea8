/*
 * Checks the read and write file storages against a real folder on disk: files are prepared and
 * inspected directly, and the storages have to see or produce the same bytes. A test starts from a
 * reset resource manager and a fresh pair of storages, which resource pointers hold until
 * TearDown. The cases go from opening, positions and sharing through name checks and deletion to
 * listing. Listings are walked through their iterators, from Begin until Equals reports the end.
 */
#include "Framework/InSerializer.h"
#include "Framework/PcFile.h"
#include "Framework/PcFileList.h"
#include "Framework/PcInFileStorage.h"
#include "Framework/PcOutFileStorage.h"
#include "Framework/ResourceManager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "VfsTestFolder.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// The storages of a test work in the test's own folder, which is the current one.
class StorageTest : public VfsFolder {
protected:
    void SetUp() override
    {
        VfsFolder::SetUp();
        ResourceManager::Reset();
        in = new PcInFileStorage;
        inPointer = ResourcePointer<PcInFileStorage>(in);
        out = new PcOutFileStorage;
        outPointer = ResourcePointer<PcOutFileStorage>(out);
    }
    void TearDown() override
    {
        // The pointers let go before the manager is reset and the base class tears down, the
        // reverse of SetUp. The raw in and out are not cleared, so nothing may use them after
        // this.
        inPointer = ResourcePointer<PcInFileStorage>();
        outPointer = ResourcePointer<PcOutFileStorage>();
        ResourceManager::Reset();
        VfsFolder::TearDown();
    }

    std::string ReadAll(const SafePointer<InFile>& file)
    {
        // The string is sized for the whole file and then cut to the count that was read, so a
        // short read gives a shorter string and no trailing zeros. The file's position is moved
        // and not put back.
        std::string bytes(file->GetSize(), '\0');
        file->Seek(0);
        bytes.resize(file->Read(bytes.data(), bytes.size()));
        return bytes;
    }

    static std::vector<std::string> List(const SafePointer<FileList>& list)
    {
        std::vector<std::string> paths;
        auto it = list->Begin();
        const auto end = list->End();
        // The guard ends the walk after 1000 entries, so an iterator that never reaches the end
        // gives a wrong list instead of a hang.
        for (int guard = 0; !it->Equals(end.Get()) && guard < 1000; ++guard) {
            paths.push_back(it->GetPath());
            it->Next();
        }
        return paths;
    }

    PcInFileStorage* in = nullptr;
    ResourcePointer<PcInFileStorage> inPointer;
    PcOutFileStorage* out = nullptr;
    ResourcePointer<PcOutFileStorage> outPointer;
};

} // namespace

TEST_F(StorageTest, OutFileCreatesItsFoldersAndReplacesAFile)
{
    Write(local / "a" / "b" / "c.txt", "old contents");
    // With the whole tree gone again, the open below has to create both a and b itself.
    fs::remove_all(local / "a");
    {
        auto file = out->OpenOutFile("a/b/c.txt", false);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->WriteString("new"), 3u);
        EXPECT_EQ(file->GetSize(), 3u);
        // The inner file reads what was written.
        EXPECT_EQ(ReadAll(file->GetInFile()), "new");
    }
    EXPECT_EQ(Read(local / "a" / "b" / "c.txt"), "new");
    Write(local / "a" / "b" / "c.txt", "a much longer old text");
    // Capitals and backslashes have to lead to the existing a/b/c.txt, since that is the file read
    // back below.
    auto file = out->OpenOutBuffer("A\\B\\c.txt", false);
    ASSERT_TRUE(file);
    file->WriteString("x");
    // The file is still open here, so the write has to be visible on disk without a close. A
    // result of one character also shows that the longer old text was cut off.
    EXPECT_EQ(Read(local / "a" / "b" / "c.txt"), "x");
}

TEST_F(StorageTest, SetSizeBelowThePositionMovesItToTheNewEnd)
{
    auto file = out->OpenSeekableOutBuffer("f.bin", false);
    ASSERT_TRUE(file);
    file->WriteString("0123456789");
    // Ten bytes put the position at 10, and the cut to 4 pulls it back to 4. Growing to 8 leaves
    // it there: the size of an out buffer is its position, so it still says 4 while the inner
    // buffer sees all 8 bytes.
    EXPECT_TRUE(file->SetSize(4));
    EXPECT_EQ(file->GetSize(), 4u);
    EXPECT_TRUE(file->SetSize(8));
    EXPECT_EQ(file->GetSize(), 4u);
    EXPECT_EQ(file->GetSeekableInBuffer()->GetSize(), 8u);
}

TEST_F(StorageTest, ReadingThroughTheInnerFileAndWritingShareOnePosition)
{
    auto file = out->OpenOutFile("f.bin", false);
    ASSERT_TRUE(file);
    file->WriteString("0123456789");
    SafePointer<InFile> inner = file->GetInFile();
    ASSERT_TRUE(inner->Seek(2));
    char two[2] = {};
    EXPECT_EQ(inner->Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "23");
    EXPECT_EQ(inner->Tell(), 4u);
    EXPECT_FALSE(inner->IsAtEnd());
    // The write lands where the reader stopped, not where the file was read ahead to.
    file->WriteString("ab");
    // The two bytes replaced "45" at offset 4. The reported size is the shared position, 4 + 2 =
    // 6, although the file still holds ten bytes.
    EXPECT_EQ(file->GetSize(), 6u);
    EXPECT_EQ(Read(local / "f.bin"), "0123ab6789");
    // From 6 the skip goes to 8, so a request for eight bytes yields just the last two.
    ASSERT_TRUE(inner->Skip(2));
    char rest[8] = {};
    EXPECT_EQ(inner->Read(rest, 8), 2u);
    EXPECT_EQ(std::string(rest, 2), "89");
    EXPECT_TRUE(inner->IsAtEnd());
}

TEST_F(StorageTest, ReadFilesSeekSkipAndTellTheirEnd)
{
    Write(local / "Data" / "File.TXT", "hello world");
    // The file was stored as Data/File.TXT: lookup ignores letter case and takes either separator.
    auto file = in->OpenInFile("data\\file.txt", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetDescription(), "NotImplemented!");
    EXPECT_EQ(file->GetSize(), 11u);
    char bytes[5] = {};
    EXPECT_EQ(file->Read(bytes, 5), 5u);
    EXPECT_EQ(std::string(bytes, 5), "hello");
    EXPECT_TRUE(file->Skip(1));
    EXPECT_EQ(file->Tell(), 6u);
    // A skip to before the start fails and leaves the position at 6, which is why the five bytes
    // read next end exactly at 11.
    EXPECT_FALSE(file->Skip(-100));
    EXPECT_FALSE(file->IsAtEnd());
    EXPECT_EQ(file->Read(bytes, 5), 5u);
    EXPECT_TRUE(file->IsAtEnd());
    EXPECT_EQ(file->Read(bytes, 5), 0u);
    EXPECT_TRUE(in->OpenInBuffer("data/file.txt", false));
    EXPECT_TRUE(in->OpenSeekableInBuffer("DATA/FILE.TXT", false));
}

TEST_F(StorageTest, AFailedOpenComposesItsErrorTextWithTheNameAsGiven)
{
    EXPECT_FALSE(in->OpenInFile("x.txt", false));
    EXPECT_EQ(in->GetLastError(), "File: 'x.txt':No such file or directory. Do you want to continue?");
    EXPECT_FALSE(out->SetLastWriteTime("x.txt", 0));
    // Two different operations on two storages fail on the same missing name, and both have to
    // give the same text.
    EXPECT_EQ(out->GetLastError(), in->GetLastError());
}

TEST_F(StorageTest, ExistenceAndInformation)
{
    fs::create_directories(local / "dir");
    Write(local / "file.bin", std::string(5000, 'x'));
    EXPECT_FALSE(in->FileExists("dir"));
    EXPECT_FALSE(in->FileExists("missing"));
    EXPECT_TRUE(in->FileExists("FILE.bin"));
    FileInformation info;
    // A marker value: a failed query must not touch the size the caller passed in.
    info.size = 77;
    EXPECT_FALSE(in->GetFileInfo("missing", info));
    EXPECT_EQ(info.size, 77u);
    // For an information query a missing file is an answer and not an error, so no text is left
    // behind, unlike after a failed open.
    EXPECT_EQ(in->GetLastError(), "");

    // 2031-03-09 14:05:07.5 UTC in file time.
    const uint64_t stamp = (11644473600ULL + 1930831507ULL) * 10000000ULL + 5000000ULL;
    // File time counts units of 100 nanoseconds from 1601, which is 11644473600 seconds before the
    // Unix epoch. The last 5000000 units are the half second, and it has to survive the way to the
    // disk and back.
    EXPECT_TRUE(out->SetLastWriteTime("file.bin", stamp));
    ASSERT_TRUE(in->GetFileInfo("file.bin", info));
    EXPECT_EQ(info.attributes, 0u);
    EXPECT_EQ(info.size, 5000u);
    EXPECT_GE(info.sizeOnDisk, 0u);
    EXPECT_EQ(info.lastWriteTime, stamp);
    EXPECT_EQ(in->GetDescription(), "");
}

TEST_F(StorageTest, AnExclusiveOpenShutsOutEveryOtherOpen)
{
    Write(local / "f.txt", "x");
    {
        // Shared opens can coexist, but while they are held an exclusive one is refused. The end
        // of this scope releases both, without which the exclusive open after it would fail.
        auto first = in->OpenInFile("f.txt", false);
        auto second = in->OpenInFile("f.txt", false);
        EXPECT_TRUE(first && second);
        EXPECT_FALSE(in->OpenInFile("f.txt", true));
    }
    auto exclusive = in->OpenInFile("f.txt", true);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(in->OpenInFile("f.txt", false));
    EXPECT_FALSE(out->OpenOutFile("f.txt", false));
    FileInformation info;
    // Even asking for information is refused while the exclusive handle is held.
    EXPECT_FALSE(in->GetFileInfo("f.txt", info));
    // The write storage did not empty the file it could not lock.
    EXPECT_EQ(Read(local / "f.txt"), "x");
}

TEST_F(StorageTest, NamesThatLeaveTheRootAreRefusedEverywhere)
{
    // The file really exists above the root, so a refusal of the relative names cannot be mistaken
    // for a missing file.
    Write(root / "outside.txt", "secret");
    // The names cover a step up, absolute paths with either slash, a drive letter, and a path that
    // goes one folder down and then two up.
    for (const char* name : {"../outside.txt", "/etc/passwd", "c:\\x", "a/../../outside.txt", "\\etc\\passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(in->OpenInFile(name, false));
        EXPECT_FALSE(in->OpenInBuffer(name, false));
        EXPECT_FALSE(in->FileExists(name));
        FileInformation info;
        EXPECT_FALSE(in->GetFileInfo(name, info));
        EXPECT_FALSE(out->OpenOutFile(name, false));
        EXPECT_FALSE(out->SetLastWriteTime(name, 0));
        EXPECT_FALSE(out->DeleteFiles(name));
        EXPECT_NE(in->GetLastError(), "");
    }
    // A mask takes in whole folders, so if this one were let through, outside.txt would go with
    // the rest.
    EXPECT_FALSE(out->DeleteFiles("../*.*"));
    EXPECT_EQ(Read(root / "outside.txt"), "secret");
}

TEST_F(StorageTest, DeleteFilesEmptiesAFolderButKeepsIt)
{
    Write(local / "dir" / "a.txt", "a");
    Write(local / "dir" / "sub" / "deep" / "b.txt", "b");
    Write(local / "elsewhere" / "keep.txt", "k");
    // The link lies inside dir but leads out of it. Deleting has to remove the link itself and not
    // follow it, which keep.txt shows below.
    fs::create_directory_symlink(local / "elsewhere", local / "dir" / "link");
    EXPECT_TRUE(out->DeleteFiles("dir/*.*"));
    EXPECT_TRUE(fs::is_directory(local / "dir"));
    EXPECT_TRUE(fs::is_empty(local / "dir"));
    EXPECT_EQ(Read(local / "elsewhere" / "keep.txt"), "k");
    // Having nothing to delete counts as success, whether no name matches or the folder is
    // missing.
    EXPECT_TRUE(out->DeleteFiles("dir/*.nothing"));
    EXPECT_TRUE(out->DeleteFiles("missing/*.*"));
}

namespace {

// Sets or clears the immutable flag, which stops even the superuser from deleting a file.
bool SetImmutable(const fs::path& path, bool immutable)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return false;
    int flags = 0;
    // The flags are read first and one bit is changed, so the other attributes of the file stay as
    // they are. If the read fails, done is false and the short circuit keeps the made-up flags
    // from being written.
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    close(descriptor);
    return done;
}

} // namespace

TEST_F(StorageTest, DeleteFilesPassesOverAFileItCannotDeleteAndStopsAtAFolder)
{
    for (const char* name : {"a.txt", "b.txt", "sub/x.txt", "y.txt", "z.txt"})
        Write(local / "dir" / name, name);
    const fs::path stuck[] = {local / "dir" / "b.txt", local / "dir" / "sub" / "x.txt"};
    // Clears the flags on any way out of the test, a skip included, because immutable files would
    // also stop the test folder from being removed. It is set up before the flags are, so a
    // half-finished setup is undone too.
    struct Release {
        const fs::path* paths;
        ~Release()
        {
            for (int i = 0; i < 2; ++i)
                SetImmutable(paths[i], false);
        }
    } release{stuck};
    if (!SetImmutable(stuck[0], true) || !SetImmutable(stuck[1], true))
        GTEST_SKIP() << "the file system or the user cannot make files undeletable";
    // The result is false because of b.txt, yet a.txt and z.txt, on either side of it by name, are
    // both gone: the failure did not end the walk.
    EXPECT_FALSE(out->DeleteFiles("dir\\*.txt"));
    EXPECT_FALSE(fs::exists(local / "dir" / "a.txt"));
    EXPECT_TRUE(fs::exists(local / "dir" / "b.txt"));
    EXPECT_FALSE(fs::exists(local / "dir" / "z.txt"));
    // The first deletion took these two, and they are needed again: by name they come after sub,
    // so their survival shows where the second walk ended.
    Write(local / "dir" / "y.txt", "y");
    Write(local / "dir" / "z.txt", "z");
    // b.txt fails and the walk goes on; the folder sub cannot be removed and it stops.
    EXPECT_FALSE(out->DeleteFiles("dir/*.*"));
    EXPECT_TRUE(fs::exists(local / "dir" / "sub" / "x.txt"));
    EXPECT_TRUE(fs::exists(local / "dir" / "y.txt"));
    EXPECT_TRUE(fs::exists(local / "dir" / "z.txt"));
}

TEST_F(StorageTest, FieldNamesDropTheMemberPrefixAndTheMirrorReadsTheCurrentFolder)
{
    // The storages read their root as the field "root" (a document that sets it is in
    // the XML serializer's tests); the write storage's mirror keeps an empty root.
    EXPECT_EQ(FieldNameFromMember("m_root", true), "root");
    // With false the prefix stays, and both the space and the digit turn into underscores.
    EXPECT_EQ(FieldNameFromMember("m_two words9", false), "m_two_words_");
    auto mirror = out->GetInStorage();
    ASSERT_TRUE(mirror);
    Write(local / "m.txt", "m");
    EXPECT_TRUE(mirror->FileExists("m.txt"));
}

TEST_F(StorageTest, SubStoragesAreNotAvailable)
{
    EXPECT_FALSE(in->OpenSubStorage("x"));
    EXPECT_FALSE(in->OpenSubFileStorage("x"));
    EXPECT_FALSE(out->OpenSubStorage("x"));
    EXPECT_FALSE(out->OpenSubFileStorage("x"));
}

TEST_F(StorageTest, ListingReturnsFilesOnlyWithRelativePaths)
{
    fs::create_directories(local / "base" / "only" / "folders");
    // Nested folders alone give an empty listing even though the mask matches their names.
    EXPECT_TRUE(List(in->ListFiles("base/", "*.*", false)).empty());
    auto list = in->ListFiles("base/", "*.*", false);
    EXPECT_TRUE(list->Begin()->Equals(list->End().Get()));
    EXPECT_TRUE(list->End()->Equals(list->End().Get()));

    Write(local / "base" / "top.xml", "");
    Write(local / "base" / "top.txt", "");
    Write(local / "base" / "a" / "b" / "file.xml", "");
    Write(local / "base" / "a" / "other.bin", "");
    Write(local / "base" / "data.xml" / "inner.xml", ""); // a folder whose name matches
    std::vector<std::string> flat = List(in->ListFiles("base/", "*.xml", false));
    EXPECT_EQ(flat, (std::vector<std::string>{"top.xml"}));
    // The recursive walk goes into the folder data.xml but lists just the file in it. Sorting
    // takes the order of the walk out of the comparison.
    std::vector<std::string> deep = List(in->ListFiles("base/", "*.xml", true));
    std::sort(deep.begin(), deep.end());
    EXPECT_EQ(deep, (std::vector<std::string>{"a/b/file.xml", "data.xml/inner.xml", "top.xml"}));
}

TEST_F(StorageTest, ListingRunsOutIntoTheEndAndSurvivesALinkCycle)
{
    Write(local / "base" / "one.txt", "");
    // The link points at its own parent, so a walk that followed it would meet one.txt again as
    // loop/one.txt, and so on.
    fs::create_directory_symlink(local / "base", local / "base" / "loop");
    auto list = in->ListFiles("base/", "*.*", true);
    auto it = list->Begin();
    const auto end = list->End();
    ASSERT_FALSE(it->Equals(end.Get()));
    EXPECT_EQ(it->GetPath(), "one.txt");
    it->Next();
    // One step past the only file has to give the end, and the comparison has to hold from both
    // sides.
    EXPECT_TRUE(it->Equals(end.Get()));
    EXPECT_TRUE(end->Equals(it.Get()));
    // The current folder, named "/".
    Write(local / "here.cfg", "");
    EXPECT_EQ(List(in->ListFiles("/", "*.cfg", false)), (std::vector<std::string>{"here.cfg"}));
}
