// The files a menu skin names (its intro movie and its window icon) are game data: they
// are found through the file layer, whatever the case and slashes of their names.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace fs = std::filesystem;

namespace {

class MenuSkinFilesTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SetPlatformFileSystemActive(1); // as start-up leaves it
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    }

    void TearDown() override
    {
        gOSMan.DestroyMainWindow();
        ProgramTest::TearDown();
    }
};

// A 1 x 1 BMP picture of 24 bits.
std::string TinyBitmap()
{
    std::vector<uint8_t> bytes = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                // file header
                                  40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, // info header
                                  4,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0,  0, 255, 0};                                                // one pixel
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(MenuSkinFilesTest, TheSkinsIntroPlaysOnlyWhenItsExactPathExists)
{
    struct Case {
        const char* contentFile;
        const char* played;
    };
    const Case cases[] = {
        {"Mods/UIData/Movies/Mine.bik", "UiData\\Movies\\Zentra_Intro.bik"},
        {"uidata/movies/MINE.BIK", "UIData\\Movies\\Mine.bik"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentFile);
        testing_support::ResetProgramState();
        fs::remove_all(ContentDir());
        SetPlatformFileSystemActive(1);
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        WriteContentFile(c.contentFile, "movie");
        MenuSkinRecord skin;
        skin.name = "Mine";
        skin.intro = "UIData\\Movies\\Mine.bik";
        gGame.SetMenuSkin(skin);
        gGame.PlayIntroMovies();
        const std::string trace = ReadTrace();
        // The movie player names each movie it was asked for, found or missing.
        auto asked = [&trace](const std::string& path) {
            return trace.find("Movie not played: " + path) != std::string::npos ||
                   trace.find("Movie file missing: " + path) != std::string::npos;
        };
        EXPECT_TRUE(asked(c.played)) << trace;
        const std::string other = c.played == cases[0].played ? cases[1].played : cases[0].played;
        EXPECT_FALSE(asked(other)) << trace;
    }
}

TEST_F(MenuSkinFilesTest, TheSkinsIconIsFoundThroughTheFileLayerAndLeavesNoTemporaryFile)
{
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    WriteContentFile("uidata/ICONS/skin.BMP", TinyBitmap());
    MenuSkinRecord skin;
    skin.name = "Mine";
    skin.icon = "UIData\\Icons\\Skin.bmp";
    gGame.SetMenuSkin(skin);
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    unsetenv("TMPDIR");
    EXPECT_TRUE(plat::WindowHasIcon(gOSMan.GetFrameWindow()));
    EXPECT_TRUE(fs::is_empty(temporary));
}

} // namespace
