// The menu skin files and the colours, hue and texture folder the menus take from them.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/menuskin.h"
#include "support/TestFolder.h"

namespace {

using tarn::MenuSkin;
using tarn::MenuSkinRecord;

// Each test writes small skin files into a fresh folder and reads them back through MenuSkin, one
// at a time, as single colour texts or as a whole folder tree. Reading fills only a caller's
// record; the static getters answer from the skin last passed to MakeCurrent. That current skin
// outlives a test, so the fixture resets it both before and after each one and then deletes the
// folder.
class MenuSkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MenuSkin::Reset();
        folder_ = testing_support::FreshTestFolder();
    }
    void TearDown() override
    {
        MenuSkin::Reset();
        std::filesystem::remove_all(folder_);
    }
    // Takes a path relative to the test folder, creates the folders in between, so that nested
    // names work, and returns the full path for MenuSkin::Read.
    std::string Write(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed back. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path folder_;
};

TEST_F(MenuSkinTest, ASkinFileGivesItsKeysColoursAndHue)
{
    const std::string file = Write("blue.skin",
                                   "Name = \"Blue\"\n"
                                   "ApplicationName = Blue Racing\n"
                                   "TextureFolder = skins\\a\n"
                                   "Intro = \"UIData\\Movies\\blue.bik\"\n"
                                   "TrackImageHue = 180.5\n"
                                   "MenuColors\n"
                                   "{\n"
                                   "  red = COLORARGB=(255, 10, 20, 30)\n"
                                   "  Dim = \"colorargb = ( 0,1,2,3 )\"\n"
                                   "  Broken = COLORARGB=(1, 2)\n"
                                   "}\n");
    MenuSkinRecord skin;
    ASSERT_TRUE(MenuSkin::Read(file.c_str(), skin));
    EXPECT_EQ(skin.name, "Blue");
    EXPECT_EQ(skin.applicationName, "Blue Racing");
    EXPECT_EQ(skin.textureFolder, "skins\\a\\");
    EXPECT_EQ(skin.intro, "UIData\\Movies\\blue.bik");
    EXPECT_FLOAT_EQ(skin.trackImageHue, 180.5f);

    // Nothing changes for the menus until the skin is made current.
    EXPECT_EQ(MenuSkin::GetMenuColor("red"), -1);
    MenuSkin::MakeCurrent(skin);
    // The parts are packed alpha first: 255, 10, 20, 30 give FF, 0A, 14, 1E. The cast is needed
    // because an alpha of 128 or more makes the signed result negative.
    EXPECT_EQ(static_cast<uint32_t>(MenuSkin::GetMenuColor("red")), 0xFF0A141Eu);
    EXPECT_EQ(static_cast<uint32_t>(MenuSkin::GetMenuColor("RED")), 0xFF0A141Eu);
    EXPECT_EQ(MenuSkin::GetMenuColor("DIM"), 0x00010203);
    // -1 stands for no colour: a text with too few parts, an unknown name and a null name all give
    // it.
    EXPECT_EQ(MenuSkin::GetMenuColor("BROKEN"), -1);
    EXPECT_EQ(MenuSkin::GetMenuColor("GREEN"), -1);
    EXPECT_EQ(MenuSkin::GetMenuColor(nullptr), -1);
    EXPECT_STREQ(MenuSkin::GetTextureFolder(), "skins\\a\\");
    EXPECT_FLOAT_EQ(MenuSkin::GetTrackImageHue(), 180.5f);
}

TEST_F(MenuSkinTest, MissingOrUnreadableValuesKeepTheDefaults)
{
    // A folder that already ends in a separator is kept as it is; a hue that is not a
    // number leaves the default.
    const std::string file = Write("plain.skin",
                                   "Name = Plain\n"
                                   "TextureFolder = skins/b/\n"
                                   "TrackImageHue = warm\n");
    MenuSkinRecord skin;
    ASSERT_TRUE(MenuSkin::Read(file.c_str(), skin));
    EXPECT_EQ(skin.textureFolder, "skins/b/");
    EXPECT_FLOAT_EQ(skin.trackImageHue, 213.0f);
    EXPECT_TRUE(skin.menuColors.empty());

    MenuSkinRecord none;
    EXPECT_FALSE(MenuSkin::Read((folder_ / "missing.skin").string().c_str(), none));
    // A file that exists but is empty counts as not read, which ReadAll below depends on to leave
    // c.skin out.
    EXPECT_FALSE(MenuSkin::Read(Write("empty.skin", "").c_str(), none));
    EXPECT_FALSE(MenuSkin::Read(nullptr, none));

    // Without a skin the menus keep their own look.
    EXPECT_EQ(MenuSkin::GetCurrent(), nullptr);
    EXPECT_FLOAT_EQ(MenuSkin::GetTrackImageHue(), 213.0f);
    EXPECT_STREQ(MenuSkin::GetTextureFolder(), "");
}

TEST_F(MenuSkinTest, ColourTextsAreReadOrRefused)
{
    struct Case {
        const char* text;
        bool read;
        uint32_t argb;
    };
    // In the row with parts out of range, 300 is held to FF, -5 to 00, and 256 and the
    // twenty-digit number to FF, which makes FF00FFFF.
    const Case cases[] = {
        {"COLORARGB=(255, 10, 20, 30)", true, 0xFF0A141E},
        {"  colorargb = (1,2,3,4)", true, 0x01020304},
        {"COLORARGB=9,8,7,6", true, 0x09080706},
        // Parts out of a byte are held to it instead of spilling into the next part.
        {"COLORARGB=(300, -5, 256, 99999999999999999999)", true, 0xFF00FFFF},
        {"COLORARGB=(1, 2, 3)", false, 0},
        {"COLORARGB=(a, 2, 3, 4)", false, 0},
        {"COLOR=(1, 2, 3, 4)", false, 0},
        {"COLORARGB(1, 2, 3, 4)", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // A recognisable start value shows that a refused text leaves the caller's colour
        // untouched.
        uint32_t argb = 0x12345678;
        EXPECT_EQ(MenuSkin::ParseColor(c.text, argb), c.read) << c.text;
        if (c.read)
            EXPECT_EQ(argb, c.argb) << c.text;
        else
            EXPECT_EQ(argb, 0x12345678u) << c.text;
    }
}

TEST_F(MenuSkinTest, ReadAllFindsSkinsInSubfoldersInNameOrder)
{
    Write("MenuSkins/b.skin", "Name = B\n");
    // The extension is matched without case, so this file is found as well.
    Write("MenuSkins/a/inner.SKIN", "Name = Inner\n");
    Write("MenuSkins/c.skin", ""); // unreadable: left out
    Write("MenuSkins/notes.txt", "Name = Notes\n");
    Write("MenuSkins/z/deeper/last.skin", "Name = Last\n");

    const auto skins = MenuSkin::ReadAll((folder_ / "MenuSkins").string());
    ASSERT_EQ(skins.size(), 3u);
    // The order follows the paths, not the Name keys: a/inner comes before b, and b before
    // z/deeper/last, although the names read Inner, B, Last.
    EXPECT_EQ(skins[0].name, "Inner");
    EXPECT_EQ(skins[1].name, "B");
    EXPECT_EQ(skins[2].name, "Last");
    EXPECT_TRUE(MenuSkin::ReadAll((folder_ / "nowhere").string()).empty());
}

} // namespace
