// Where the screens find their surface files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/menuskin.h"
#include "App/Source/Menu/screens.h"
#include "support/TestFolder.h"

namespace {

using tarn::MenuSkin;
using tarn::Options_Screens;

// Relative surface names resolve against the working folder, so each test works in a
// fresh one of its own.
class SurfaceSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MenuSkin::Reset();
        saved_ = std::filesystem::current_path();
        folder_ = testing_support::FreshTestFolder();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(folder_);
        MenuSkin::Reset();
    }
    void Touch(const std::string& relative)
    {
        const std::filesystem::path path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    static void UseSkinFolder(const char* folder)
    {
        tarn::MenuSkinRecord skin;
        skin.textureFolder = folder;
        MenuSkin::MakeCurrent(skin);
    }
    std::filesystem::path saved_;
    std::filesystem::path folder_;
};

TEST_F(SurfaceSearchTest, TheFoldersAreTheWorkingFolderTheSkinsAndTheMenusOwn)
{
    EXPECT_EQ(Options_Screens::GetTextureFolders(), (std::vector<std::string>{"", "UIData\\Menu\\Textures\\"}));
    UseSkinFolder("skins\\a\\");
    EXPECT_EQ(Options_Screens::GetTextureFolders(),
              (std::vector<std::string>{"", "skins\\a\\", "UIData\\Menu\\Textures\\"}));
}

TEST_F(SurfaceSearchTest, EachFolderIsTriedWithThePrefixFirstAndTheFirstFileWins)
{
    // One name per case, all files in place before the first lookup.
    for (const char* name : {"a", "b", "c", "d", "e"})
        Touch(std::string("UIData/Menu/Textures/") + name + ".tga");
    for (const char* name : {"a", "b", "c", "d"})
        Touch(std::string("skins/a/") + name + ".tga");
    for (const char* name : {"a", "b", "c"})
        Touch(std::string("skins/a/pylox_") + name + ".tga");
    for (const char* name : {"a", "b"})
        Touch(std::string(name) + ".tga");
    Touch("pylox_a.tga");
    UseSkinFolder("skins\\a\\");

    EXPECT_EQ(Options_Screens::FindSurfacePath("a.tga"), "pylox_a.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("b.tga"), "b.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("c.tga"), "skins\\a\\pylox_c.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("d.tga"), "skins\\a\\d.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("e.tga"), "UIData\\Menu\\Textures\\e.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("f.tga"), "");
    EXPECT_EQ(Options_Screens::FindSurfacePath(""), "");
    EXPECT_EQ(Options_Screens::FindSurfacePath(nullptr), "");

    // A name with a folder is taken as given, never searched and never prefixed.
    EXPECT_EQ(Options_Screens::FindSurfacePath("skins/a/d.tga"), "skins/a/d.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("skins\\a\\e.tga"), "");

    // Without the skin its folder drops out of the search.
    MenuSkin::Reset();
    EXPECT_EQ(Options_Screens::FindSurfacePath("d.tga"), "UIData\\Menu\\Textures\\d.tga");
}

} // namespace
