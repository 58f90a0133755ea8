// The file locator: the stored form of folders, the two search lists, the name prefix and
// the order in which a name is tried.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeFileLocator.h"

using namespace tarn;
using engine_testing::EngineTest;

namespace {

using Paths = std::vector<std::string>;

TEST(FileLocatorNormalizeTest, FoldersTakeTheirStoredForm)
{
    struct Case {
        const char* path;
        const char* stored;
    };
    const Case cases[] = {
        {"gamedata/teams", ".\\GAMEDATA\\TEAMS\\"},
        {"C:\\Games\\\\Data", "C:\\GAMES\\DATA\\"},
        {".\\a\\..\\b", ".\\B\\"},
        {"a/b/../../c", ".\\C\\"},
        {"", ""},
        {".\\UIData\\", ".\\UIDATA\\"},
        // A folder of this system keeps its case and gets no ".\" in front.
        {"/tmp/Work/Data", "\\tmp\\Work\\Data\\"},
        {"\\\\Share\\x", "\\Share\\x\\"},
        {"/tmp/Work/../Data/", "\\tmp\\Data\\"},
        // A ".." with no folder before it stays, and so does everything after it.
        {".\\..\\DATA\\", ".\\..\\DATA\\"},
        {"..", ".\\..\\"},
        {".\\A\\..\\..\\B\\..\\C", ".\\..\\B\\..\\C\\"},
        {"C:\\..\\X", "C:\\..\\X\\"},
        {"/../x", "\\..\\x\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cubeFileLocator::NormalizePath(c.path), c.stored) << "path: " << c.path;
    EXPECT_EQ(cubeFileLocator::NormalizePath(nullptr), "");

    // Only the first 767 characters of a folder are used.
    EXPECT_EQ(cubeFileLocator::NormalizePath(std::string(800, 'a').c_str()), ".\\" + std::string(767, 'A') + "\\");
}

class FileLocatorTest : public EngineTest {
protected:
    // The stored form of a folder inside the test's folder.
    std::string Stored(const std::string& relative) const
    {
        return cubeFileLocator::NormalizePath(PathOf(relative).c_str());
    }

    void Add(const std::string& relative, int toScene)
    {
        std::filesystem::create_directories(root_ / relative);
        locator_.AddSearchPath(PathOf(relative).c_str(), toScene);
    }

    // Locates name; on success fullPath and foundName hold the answer.
    bool Find(int searchGeneral, const std::string& name)
    {
        std::memset(fullPath, '#', sizeof fullPath);
        std::memset(foundName, '#', sizeof foundName);
        fullPath[sizeof fullPath - 1] = foundName[sizeof foundName - 1] = '\0';
        return locator_.Locate(searchGeneral, name.c_str(), fullPath, foundName);
    }

    // Scene folder "scene", general folder "general" and the caller's folder "caller".
    void MakeThreeFolders()
    {
        Add("scene", 1);
        Add("general", 0);
        std::filesystem::create_directories(root_ / "caller");
    }

    cubeFileLocator locator_;
    char fullPath[cubeFileLocator::kPathSize];
    char foundName[cubeFileLocator::kPathSize];
};

TEST_F(FileLocatorTest, DuplicatesAreKeptAndOneRemovalTakesTheFirst)
{
    locator_.AddSearchPath("UIData", 0);
    locator_.AddSearchPath("Fonts", 0);
    locator_.AddSearchPath("UIData", 0);
    locator_.AddSearchPath("UIData", 1);
    EXPECT_EQ(locator_.GetSearchPaths(0), (Paths{".\\UIDATA\\", ".\\FONTS\\", ".\\UIDATA\\"}));

    locator_.RemoveSearchPath("uidata", 0);
    EXPECT_EQ(locator_.GetSearchPaths(0), (Paths{".\\FONTS\\", ".\\UIDATA\\"}));
    EXPECT_EQ(locator_.GetSearchPaths(1), (Paths{".\\UIDATA\\"}));

    // An empty path removes nothing; an unknown one neither.
    locator_.AddSearchPath("", 0);
    locator_.RemoveSearchPath("", 0);
    locator_.RemoveSearchPath("Missing", 0);
    locator_.RemoveSearchPath(nullptr, 0);
    EXPECT_EQ(locator_.GetSearchPaths(0), (Paths{".\\FONTS\\", ".\\UIDATA\\", ""}));
}

TEST_F(FileLocatorTest, ThePrefixedNameIsTriedEverywhereBeforeThePlainName)
{
    MakeThreeFolders();
    locator_.SetNamePrefix("ALPHA_");
    WriteFile("caller/BODY.DDS", "plain");
    WriteFile("general/ALPHA_BODY.DDS", "prefixed");
    ASSERT_TRUE(Find(1, PathOf("caller/body.dds")));
    EXPECT_EQ(std::string(fullPath), Stored("general") + "ALPHA_body.dds");
    EXPECT_STREQ(foundName, "ALPHA_body.dds");

    // A mesh is never prefixed: 'car.ymk' is tried as it is, even where a prefixed
    // one would be found first.
    WriteFile("caller/ALPHA_CAR.YMK", "prefixed");
    WriteFile("general/CAR.YMK", "plain");
    ASSERT_TRUE(Find(1, PathOf("caller/car.ymk")));
    EXPECT_EQ(std::string(fullPath), Stored("general") + "car.ymk");
    EXPECT_STREQ(foundName, "car.ymk");

    // A name without "." is tried once, without the prefix.
    WriteFile("scene/ALPHA_README", "prefixed");
    EXPECT_FALSE(Find(1, "README"));
    WriteFile("general/README", "plain");
    ASSERT_TRUE(Find(1, "README"));
    EXPECT_EQ(std::string(fullPath), Stored("general") + "README");

    // Without a prefix the plain name is found where it first appears.
    locator_.SetNamePrefix(nullptr);
    EXPECT_EQ(locator_.GetNamePrefix(), "");
    ASSERT_TRUE(Find(1, PathOf("caller/body.dds")));
    EXPECT_EQ(std::string(fullPath), PathOf("caller/body.dds"));
    EXPECT_STREQ(foundName, "body.dds");
}

TEST_F(FileLocatorTest, FoldersAreTriedCallerSceneThenGeneral)
{
    MakeThreeFolders();
    WriteFile("caller/ALL.DDS", "");
    WriteFile("scene/ALL.DDS", "");
    WriteFile("general/ALL.DDS", "");
    WriteFile("scene/TWO.DDS", "");
    WriteFile("general/TWO.DDS", "");
    WriteFile("general/GENERAL.DDS", "");

    ASSERT_TRUE(Find(0, PathOf("caller/ALL.DDS")));
    EXPECT_EQ(std::string(fullPath), PathOf("caller/ALL.DDS"));
    ASSERT_TRUE(Find(1, PathOf("caller/TWO.DDS")));
    EXPECT_EQ(std::string(fullPath), Stored("scene") + "TWO.DDS");

    // Only a look-up that asks for them sees the general folders.
    EXPECT_FALSE(Find(0, "GENERAL.DDS"));
    ASSERT_TRUE(Find(1, "GENERAL.DDS"));
    EXPECT_EQ(std::string(fullPath), Stored("general") + "GENERAL.DDS");

    locator_.ClearSceneEntries();
    EXPECT_TRUE(locator_.GetSearchPaths(1).empty());
    ASSERT_TRUE(Find(1, "TWO.DDS"));
    EXPECT_EQ(std::string(fullPath), Stored("general") + "TWO.DDS");
}

TEST_F(FileLocatorTest, WhatIsNotFoundLeavesBothOutputsAlone)
{
    MakeThreeFolders();
    locator_.SetNamePrefix("ALPHA_");
    // On disk, but folder plus name would not fit the look-up's buffers.
    const std::string longFolder = "deep/" + std::string(200, 'f');
    Add(longFolder, 1);
    const std::string longName = std::string(60, 'n') + ".dds";
    WriteFile(longFolder + "/" + longName, "");
    WriteFile("caller/" + std::string(260, 'y'), "");

    const std::string names[] = {
        "MISSING.DDS",
        longName,
        std::string(300, 'x') + ".dds",
        PathOf("caller/") + std::string(260, 'y'),
        // A name without a file part names no file, even where its folder exists.
        PathOf("caller/"),
        "",
    };
    for (const std::string& name : names) {
        EXPECT_FALSE(Find(1, name)) << name;
        EXPECT_EQ(std::string(fullPath), std::string(sizeof fullPath - 1, '#'));
        EXPECT_EQ(std::string(foundName), std::string(sizeof foundName - 1, '#'));
    }
    EXPECT_FALSE(locator_.Locate(1, nullptr, fullPath, foundName));
}

TEST_F(FileLocatorTest, RelativeFoldersFindGameDataWithoutRegardToCase)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    WriteFile("GameData/Teams/Alpha.dds", "");
    locator_.AddSearchPath("gamedata/teams", 1);
    const bool found = Find(0, "alpha.DDS");
    // A prefixed name too long for the look-up is skipped; the plain one still counts.
    const std::string longName = std::string(245, 'L') + ".DDS";
    WriteFile(longName, "");
    VfsReset(); // the working folder was listed by the first look-up
    locator_.SetNamePrefix(std::string(20, 'P').c_str());
    const bool foundLong = locator_.Locate(0, longName.c_str(), nullptr, nullptr);
    std::filesystem::current_path(before);
    ASSERT_TRUE(found);
    EXPECT_STREQ(fullPath, ".\\GAMEDATA\\TEAMS\\alpha.DDS");
    EXPECT_STREQ(foundName, "alpha.DDS");
    EXPECT_TRUE(foundLong);
}

} // namespace
