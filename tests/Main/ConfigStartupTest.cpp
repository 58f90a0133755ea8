#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Main/startup.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::ReadWholeFile;
namespace fs = std::filesystem;

class ConfigStartupTest : public ProgramTest {
protected:
    // One start: the player starts a session, leaves it at its first frame and quits.
    void RunOnce()
    {
        testing_support::ResetProgramState();
        WriteMinimalContent();
        Options::SetExitFlag(true);
        Options::RequestEndSession();
        ASSERT_EQ(WinMain(""), 0);
    }
};

TEST_F(ConfigStartupTest, FirstStartMakesTheUserFolderAndTheNextReadsItsFileBack)
{
    const fs::path user = root_ / "fresh/user";
    setenv("VORANTE_USER_DIR", user.c_str(), 1);

    RunOnce();
    ASSERT_TRUE(fs::is_directory(user));
    EXPECT_TRUE(fs::is_directory(user / "UserData"));
    EXPECT_TRUE(fs::is_directory(user / "UserData/Log"));
    EXPECT_EQ(ReadWholeFile(user / "GameInstallDir.ini"),
              "GameInstallDir=" + fs::weakly_canonical(ContentDir()).string());
    const std::string first = ReadWholeFile(user / "Config.ini");
    EXPECT_TRUE(first.starts_with("[COMPONENTS]\nSEASONDIR=GameData\\\n")) << first;
    EXPECT_TRUE(first.ends_with("\n[VERSION]\nVERSION=-1.000000")) << first;

    // The player changes a value; the next start takes it and keeps the file as it is.
    std::string changed = first;
    changed.replace(changed.find("GRIDSIZE=50"), 11, "GRIDSIZE=20");
    changed.replace(changed.find("VIDEOGUID="), 10, "VIDEOGUID=Card-2");
    std::ofstream(user / "Config.ini", std::ios::binary) << changed;

    RunOnce();
    EXPECT_EQ(gConfig.GetGridSize(), 20);
    EXPECT_EQ(gConfig.videoGuid, "Card-2");
    EXPECT_EQ(ReadWholeFile(user / "Config.ini"), changed);
}
