// MAS archives: the header and directory reader, the registry by found name, and the
// locator's references that every open and close keep in step.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMasArchive.h"
#include "assetwriter/MasWriter.h"

using namespace tarn;
using engine_testing::EngineTest;

namespace {

// The listener is a plain function without an object, so its messages gather here. Tests clear the
// list before a step to compare exactly what that step reported.
std::vector<std::string> gMessages;

void Listen(int, const char* text) { gMessages.push_back(text); }

class MasArchiveTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the lines below need root_ and PathOf.
        EngineTest::SetUp();
        gMessages.clear();
        cubeEngine::SetErrorCallback(&Listen, cubeErrorTrack::kLevelAll);
        std::filesystem::create_directories(root_ / "anims");
        // The second argument picks the locator's list: 0 for general entries, 1 for those of the
        // scene.
        cubeEngine::AddSearchPath(PathOf("anims").c_str(), 0);
    }

    // Writes an archive into the searched folder "anims".
    void Write(const std::string& name, const std::string& bytes) { WriteFile("anims/" + name, bytes); }

    // The locator's archive references of one list.
    int References(const cubeMasArchive* handle, int scene) const
    {
        return GetFileLocator().CountArchiveReferences(handle, scene);
    }
};

TEST_F(MasArchiveTest, AnEmptyDirectoryOpensWithItsDataRightAfterTheHeader)
{
    assetwriter::MasArchive archive;
    // Two distinct values, so that a mix-up of the header words or of their byte order would show.
    archive.headerWord1 = 0x01020304;
    archive.headerWord3 = 0xA0B0C0D0;
    Write("EMPTY.ZRK", assetwriter::MasBytes(archive));

    cubeMasArchive* handle = nullptr;
    ASSERT_EQ(cubeEngine::OpenMASFile(&handle, "empty.zrk", 0), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetEntryCount(), 0u);
    // The data starts after 24 header bytes and 256 bytes for each entry, here none.
    EXPECT_EQ(handle->GetDataOffset(), 24u);
    EXPECT_EQ(handle->GetHeaderWord1(), 0x01020304u);
    EXPECT_EQ(handle->GetHeaderWord3(), 0xA0B0C0D0u);
    EXPECT_TRUE(handle->IsOpen());

    // Registered under the name as found, with no entry names.
    const MasArchiveRecord* record = MasArchiveRegistry::Find("empty.zrk");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->archive.get(), handle);
    EXPECT_TRUE(record->entryNames.empty());
    // The registry compares names by case and keeps the spelling passed to OpenMASFile, not the
    // one the file was written under.
    EXPECT_EQ(MasArchiveRegistry::Find("EMPTY.ZRK"), nullptr);
}

TEST_F(MasArchiveTest, EntryNamesAreStoredUpperCasedAndAFullNameWhole)
{
    // 5 + 231 = 236 characters, the length that must come back without losing its end or running
    // into the word after it.
    const std::string fullName = "mixed" + std::string(231, 'n');
    assetwriter::MasArchive archive;
    assetwriter::MasEntry track;
    track.name = "track.dds";
    track.data = "pixels";
    track.words[0] = 7;
    assetwriter::MasEntry full;
    full.name = fullName;
    full.lastWord = 0x5A5A5A5A; // "ZZZZ": would show if the name ran on
    archive.entries = {track, full};
    Write("NAMES.ZRK", assetwriter::MasBytes(archive));

    cubeMasArchive* handle = nullptr;
    ASSERT_EQ(cubeEngine::OpenMASFile(&handle, "NAMES.ZRK", 0), 0);
    EXPECT_EQ(handle->GetEntryCount(), 2u);
    EXPECT_EQ(handle->GetDataOffset(), 24u + 2 * 256);
    // The entry keeps its spelling; only the set of names in the registry is upper-cased.
    EXPECT_STREQ(handle->GetEntry(0)->name, "track.dds");
    EXPECT_EQ(handle->GetEntry(0)->words[0], 7u);
    EXPECT_EQ(std::string(handle->GetEntry(1)->name), fullName);
    EXPECT_EQ(handle->GetEntry(1)->lastWord, 0x5A5A5A5Au);
    // An index equal to the count gives null.
    EXPECT_EQ(handle->GetEntry(2), nullptr);

    std::string upperFull = fullName;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upperFull)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const MasArchiveRecord* record = MasArchiveRegistry::Find("NAMES.ZRK");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->entryNames, (std::set<std::string>{"TRACK.DDS", upperFull}));
}

TEST_F(MasArchiveTest, AMagicThatDiffersInAnyByteIsRefused)
{
    // An archive without entries opens, as the first test shows, so only the changed byte can be
    // the cause of a refusal here.
    const std::string good = assetwriter::MasBytes({});
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(testing::Message() << "byte " << i);
        std::string bytes = good;
        // Flipping one bit makes the byte differ whatever its value. On a letter it changes only
        // the case, so a comparison that ignores case would be caught too.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x20);
        const std::string path = WriteFile("anims/BAD.ZRK", bytes);
        gMessages.clear();
        cubeMasArchive* handle = nullptr;
        EXPECT_EQ(cubeEngine::OpenMASFile(&handle, "BAD.ZRK", 0), -1);
        // A failed open leaves the caller's handle as null.
        EXPECT_EQ(handle, nullptr);
        // The reader reports first, with the full path, and the opener second, with the name it
        // was asked for. The error text keeps the later one.
        EXPECT_EQ(gMessages, (std::vector<std::string>{"Wrong MAS file version for " +
                                                           cubeFileLocator::NormalizePath(PathOf("anims").c_str()) +
                                                           "BAD.ZRK",
                                                       "Error opening MAS file BAD.ZRK"}));
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Error opening MAS file BAD.ZRK");
    }
    EXPECT_EQ(MasArchiveRegistry::GetCount(), 0);
}

TEST_F(MasArchiveTest, ADirectoryThatDoesNotFitInTheFileIsRefused)
{
    // One entry written; the count says otherwise.
    assetwriter::MasArchive one;
    one.entries.resize(1);
    one.entries[0].name = "A.DDS";
    const std::string oneEntry = assetwriter::MasBytes(one);
    struct Case {
        const char* what;
        uint32_t count;
        size_t size;
        bool opens;
    };
    // With 24 header bytes and 256 per entry, a count of 2 needs 536 bytes, more than the file
    // written for one entry holds. The sign bit matters twice: as a signed number the count is
    // negative, and times 256 it leaves 0 in the low 32 bits, so a 32-bit product would seem to
    // fit.
    const Case cases[] = {
        // Were the directory allocated before the check, the largest counts would ask for
        // hundreds of megabytes or a terabyte.
        {"a million entries in 1 KB", 1000000, 1024, false},
        {"the largest count", 0xFFFFFFFFu, 1024, false},
        {"the sign bit", 0x80000000u, 1024, false},
        {"one entry more than written", 2, oneEntry.size(), false},
        {"a short header", 0, 20, false},
        {"no bytes at all", 0, 0, false},
        {"the entry written", 1, oneEntry.size(), true},
        {"fewer entries than written", 0, oneEntry.size(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = oneEntry;
        // The size both cuts and pads: 1024 adds zeros, while 20 and 0 cut into the header.
        bytes.resize(c.size, '\0');
        // The count is patched only where the bytes reach far enough to hold it.
        if (c.size >= 20)
            assetwriter::PutWord(bytes, assetwriter::kMasCountOffset, c.count);
        // Each case needs its own name, since opening a name that is already registered returns
        // the old handle without reading the file. The index comes from the address, so c has to
        // stay a reference.
        const std::string name = std::string("COUNT") + std::to_string(&c - cases) + ".ZRK";
        const std::string path = WriteFile("anims/" + name, bytes);
        gMessages.clear();

        cubeMasArchive* handle = nullptr;
        EXPECT_EQ(cubeEngine::OpenMASFile(&handle, name.c_str(), 0), c.opens ? 0 : -1);
        if (c.opens) {
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(handle->GetEntryCount(), c.count);
            // The count in the header decides, not the bytes present: with count 0 the data starts
            // at 24 although an entry was written.
            EXPECT_EQ(handle->GetDataOffset(), 24u + 256u * c.count);
        } else {
            EXPECT_EQ(gMessages, (std::vector<std::string>{"Wrong MAS file version for " +
                                                               cubeFileLocator::NormalizePath(PathOf("anims").c_str()) + name,
                                                           "Error opening MAS file " + name}));
        }
    }
    // The two cases that open are registered; the refused ones leave no record.
    EXPECT_EQ(MasArchiveRegistry::GetCount(), 2);
}

TEST_F(MasArchiveTest, TheReaderReportsNamesItCannotOpen)
{
    cubeMasArchive archive;
    // A null name and an empty one are treated alike, and the message ends where the name would
    // stand.
    EXPECT_EQ(archive.Open(nullptr), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid MAS file name for ");
    EXPECT_EQ(archive.Open(""), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid MAS file name for ");
    const std::string missing = PathOf("NONE.ZRK");
    // -1 means there was no usable name, -2 that the file could not be opened.
    EXPECT_EQ(archive.Open(missing.c_str()), -2);
    EXPECT_EQ(cubeErrorTrack::GetCode(), -2);
    EXPECT_EQ(std::string(cubeErrorTrack::GetText()), "fopen('" + missing + "') failed\n");
    EXPECT_FALSE(archive.IsOpen());

    // Not found by the locator: nothing is registered.
    cubeMasArchive* handle = nullptr;
    // Through the engine a missing file gives -1 and a message with the name alone, unlike the
    // reader's own -2 with the path.
    EXPECT_EQ(cubeEngine::OpenMASFile(&handle, "NONE.ZRK", 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error opening MAS file NONE.ZRK");
    EXPECT_EQ(cubeEngine::OpenMASFile(&handle, nullptr, 0), -1);
    EXPECT_EQ(MasArchiveRegistry::GetCount(), 0);
}

TEST_F(MasArchiveTest, EveryOpenIsMatchedByOneClose)
{
    Write("CREW.ZRK", assetwriter::MasBytes({}));
    cubeMasArchive* first = nullptr;
    cubeMasArchive* second = nullptr;
    ASSERT_EQ(cubeEngine::OpenMASFile(&first, "CREW.ZRK", 0), 0);
    // The second open reads nothing: even a spoilt file gives the same handle.
    Write("CREW.ZRK", "spoilt");
    ASSERT_EQ(cubeEngine::OpenMASFile(&second, "CREW.ZRK", 0), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(MasArchiveRegistry::GetCount(), 1);
    // Two opens give one record but two references, so two closes are needed.
    EXPECT_EQ(References(first, 0), 2);

    // A close from the other list finds no reference there.
    EXPECT_EQ(cubeEngine::CloseMASFile(first, 1), 0);
    EXPECT_EQ(References(first, 0), 2);
    EXPECT_EQ(cubeEngine::CloseMASFile(first, 0), 0);
    EXPECT_EQ(cubeEngine::CloseMASFile(first, 0), 0);
    EXPECT_EQ(References(first, 0), 0);
    // One close too many also returns 0, and the references stay at 0 instead of going negative.
    EXPECT_EQ(cubeEngine::CloseMASFile(first, 0), 0);
    EXPECT_EQ(References(first, 0), 0);
    // The record and its open file stay for the rest of the run.
    EXPECT_EQ(MasArchiveRegistry::Find("CREW.ZRK")->archive.get(), first);
    EXPECT_TRUE(first->IsOpen());

    EXPECT_EQ(cubeEngine::CloseMASFile(nullptr, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid MAS file pointer");
}

TEST_F(MasArchiveTest, ClearingTheSceneEntriesDropsSceneArchivesButNotTheirRecords)
{
    std::filesystem::create_directories(root_ / "scene");
    // The scene archive is found through list 1 and its reference is counted there, while the
    // other stays in list 0.
    cubeEngine::AddSearchPath(PathOf("scene").c_str(), 1);
    WriteFile("scene/TRACKTEX.ZRK", assetwriter::MasBytes({}));
    Write("PITANIMS.ZRK", assetwriter::MasBytes({}));
    cubeMasArchive* track = nullptr;
    cubeMasArchive* pit = nullptr;
    ASSERT_EQ(cubeEngine::OpenMASFile(&track, "TRACKTEX.ZRK", 1), 0);
    ASSERT_EQ(cubeEngine::OpenMASFile(&pit, "PITANIMS.ZRK", 0), 0);

    // References and search paths of list 1 go together. List 0 keeps both, and the handles remain
    // valid because the records own the archives.
    GetFileLocator().ClearSceneEntries();
    EXPECT_EQ(References(track, 1), 0);
    EXPECT_EQ(References(pit, 0), 1);
    EXPECT_TRUE(GetFileLocator().GetSearchPaths(1).empty());
    EXPECT_EQ(GetFileLocator().GetSearchPaths(0).size(), 1u);
    EXPECT_EQ(MasArchiveRegistry::GetCount(), 2);
    EXPECT_TRUE(track->IsOpen());
}

TEST_F(MasArchiveTest, TheLookupModeDecidesWhetherGeneralFoldersAreSearched)
{
    Write("CREW.ZRK", assetwriter::MasBytes({}));
    cubeMasArchive* handle = nullptr;
    // The file and its folder stay the same throughout; only the mode changes. Mode 0 passes over
    // the general folders, so the first open fails, and mode 1 finds the file there.
    cubeEngine::SetArchiveLookupMode(0);
    EXPECT_EQ(cubeEngine::OpenMASFile(&handle, "CREW.ZRK", 0), -1);
    cubeEngine::SetArchiveLookupMode(1);
    EXPECT_EQ(cubeEngine::OpenMASFile(&handle, "CREW.ZRK", 0), 0);
}

} // namespace
