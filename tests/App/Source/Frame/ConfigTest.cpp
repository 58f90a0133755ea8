#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/ControlSet.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;
namespace fs = std::filesystem;

namespace {

// What the program writes for the built-in values.
const char kDefaultFile[] = R"([COMPONENTS]
SEASONDIR=GameData\
SOUNDDIR=GameData\Sounds\
VEHICLESOUND=GameData\Sounds\
OPTIONSANIM=UIData\Movies\
OPTIONSFLAGS=UIData\Icons\
OPTIONSSOUNDS=GameData\Sounds\
OPTIONSDIR=UIData\
REPLAYDIR=ReplayData\
TIMEATTACKDIR=TimeAttack\
DRIVERDUELDIR=GameData\DriverDuel\
DRIVINGSCHOOLDIR=GameData\DrivingSchool\
MOVIEDIR=MovieFiles\
TRACKSDIR=Locations\
PITSDIR=Scripts\
VEHICLESDIR=Teams\
DRIVERSDIR=GameData\Talent\
LOGDIR=UserData\Log\
SAVEDIR=UserData\
MUSICDIR=Music\
MENUSKIN=
CAMERAEDITORRESOURCEDIR=DevFiles\CamEd\
GRIDSIZE=50
CPURATING=1
SYSTEMRAM=0
VIDEORAM=0
OBJDETAIL=1
TEXDETAIL=1
VIDEOGUID=
VIDEODRIVER=0
VIDEOMODE=0
VIDEOREFRESH=0
WINDOWEDMODE=0
RUNBENCHMARKS=1
FSAA=0
VSYNC=0
MAXFPS=0
MENUMAXFPS=60
SHADERLEVEL=0
LANGUAGEINDEX=0

[INSTALL]
INSTALLFROM=
INSTALLTO=

[AUTOLAUNCH]
MODE=Off
LAUNCHTIME=600

[VERSION]
VERSION=-1.000000)";

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// Sets or clears an environment variable for one scope.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentValue()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

class ConfigTest : public ProgramTest {
protected:
    fs::path UserFile(const std::string& name) const { return fs::path(UserDir()) / name; }

    // Reads the text as "Config.ini" into a fresh configuration.
    void ReadText(const std::string& text)
    {
        WriteWholeFile(UserFile("Config.ini"), text);
        gConfig.Reset();
        ASSERT_TRUE(gConfig.ReadConfigIni(nullptr, false));
    }
};

TEST_F(ConfigTest, NumbersAreClampedOrTakenAsRead)
{
    struct Case {
        const char* line;
        int Config::*field;
        int expected;
    };
    const Case cases[] = {
        {"GRIDSIZE=200", &Config::gridSize, 104},
        {"GRIDSIZE=-5", &Config::gridSize, 0},
        {"GRIDSIZE=(20)", &Config::gridSize, 20},
        {"LANGUAGEINDEX=12", &Config::languageIndex, 0},
        {"LANGUAGEINDEX=-1", &Config::languageIndex, 0},
        {"LANGUAGEINDEX=9", &Config::languageIndex, 9},
        {"languageindex=4", &Config::languageIndex, 4}, // keys in any case
        {"SYSTEMRAM=4096", &Config::systemRam, 4096},
        {"VIDEOMODE=-3", &Config::videoMode, -3},
        {"CPURATING=x", &Config::cpuRating, 1}, // not a number: the value stays
        {"FSAA = 4", &Config::fsaa, 0},         // a blank before '=' hides the key
        {"OBJDETAIL=3 TEXDETAIL=2", &Config::texDetail, 2},
        {"MAXFPS=144", &Config::maxFps, 144},
        {"MAXFPS=-1", &Config::maxFps, 0},
        {"MENUMAXFPS=0", &Config::menuMaxFps, 0},
        {"MENUMAXFPS=99999", &Config::menuMaxFps, Config::kMostFrameRateLimit},
    };
    for (const Case& c : cases) {
        ReadText(std::string("[COMPONENTS]\n") + c.line + "\n");
        EXPECT_EQ(gConfig.*c.field, c.expected) << c.line;
    }

    ReadText("[COMPONENTS]\nWINDOWEDMODE=2\nRUNBENCHMARKS=0\nVSYNC=-1\n\n[VERSION]\nVERSION=1.25\n");
    EXPECT_TRUE(gConfig.windowedMode);
    EXPECT_FALSE(gConfig.runBenchmarks);
    EXPECT_TRUE(gConfig.vsync);
    EXPECT_FLOAT_EQ(gConfig.version, 1.25f);
    EXPECT_EQ(gConfig.GetGridSize(), 50);
}

TEST_F(ConfigTest, MenuFramesAreLimitedByDefaultAndRaceFramesOnlyByMaxFps)
{
    const struct {
        int maxFps;
        int menuMaxFps;
        int menuLimit;
        int raceLimit;
    } cases[] = {
        {0, 60, 60, 0},      // the built-in values: the race runs free
        {144, 60, 60, 144},  // the lower of the two in the menus
        {30, 60, 30, 30},
        {0, 0, 0, 0},        // no limit anywhere
        {144, 0, 144, 144},
    };
    for (const auto& c : cases) {
        gConfig.maxFps = c.maxFps;
        gConfig.menuMaxFps = c.menuMaxFps;
        EXPECT_EQ(gConfig.FrameRateLimit(true), c.menuLimit) << c.maxFps << " " << c.menuMaxFps;
        EXPECT_EQ(gConfig.FrameRateLimit(false), c.raceLimit) << c.maxFps << " " << c.menuMaxFps;
    }
}

TEST_F(ConfigTest, FolderValuesGetABackslashAndKeepTheirLetterCase)
{
    ReadText("[COMPONENTS]\r\n"
             "SOUNDDIR=Sounds\r\n"
             "  SeasonDir=My\\Data\\   // the season folder\r\n"
             "SAVEDIR=Saves\r\n"
             "LOGDIR=Saves/Log/\r\n"
             "MENUSKIN=BlueSky\r\n"
             "VIDEOGUID={0A1b-22}\r\n"
             "\r\n"
             "[INSTALL]\r\n"
             "INSTALLFROM=D:\\Games\r\n"
             "\r\n"
             "[AUTOLAUNCH]\r\n"
             "MODE=quickrace\r\n"
             "LAUNCHTIME=30\r\n"
             "VCRCYCLE=1\r\n"
             "VCRFILE=a.Vcr\r\n"
             "VCRFILE=b.Vcr\r\n"
             "IPADDRESS=10.0.0.1\r\n");
    EXPECT_EQ(gConfig.soundDir, "Sounds\\");
    EXPECT_EQ(gConfig.seasonDir, "My\\Data\\");
    EXPECT_EQ(gConfig.userPaths[0], "Saves\\");
    EXPECT_EQ(gConfig.userPaths[4], "Saves/Log/\\");
    EXPECT_EQ(gConfig.menuSkinFromFile, "BlueSky"); // a name, not a folder
    EXPECT_EQ(gConfig.videoGuid, "{0A1b-22}"); // a line ending in '}' is no block end here
    EXPECT_EQ(gConfig.installFrom, "D:\\Games\\");
    EXPECT_EQ(AutoLaunch::GetMode(), AutoLaunch::kQuickRace);
    EXPECT_FLOAT_EQ(AutoLaunch::GetLaunchTime(), 30.0f);
    EXPECT_TRUE(AutoLaunch::GetReplayCycle());
    EXPECT_EQ(AutoLaunch::GetReplays(), (std::vector<std::string>{"a.Vcr", "b.Vcr"})); // the replay folder is empty
    EXPECT_EQ(AutoLaunch::GetAddress(), "10.0.0.1");

    std::string movie = "UIData\\Movies\\intro.bik";
    EXPECT_TRUE(gConfig.PrefixInstallFromFolder(movie));
    EXPECT_EQ(movie, "D:\\Games\\UIData\\Movies\\intro.bik");
    gConfig.installFrom.clear();
    EXPECT_FALSE(gConfig.PrefixInstallFromFolder(movie));
    EXPECT_EQ(movie, "D:\\Games\\UIData\\Movies\\intro.bik");
}

TEST_F(ConfigTest, ASectionRunsToTheFirstBlankLine)
{
    // Without blank lines the first section takes every later line as one of its own.
    ReadText("[COMPONENTS]\nGRIDSIZE=10\n[INSTALL]\nINSTALLFROM=X\n[VERSION]\nVERSION=2.0\n");
    EXPECT_EQ(gConfig.gridSize, 10);
    EXPECT_EQ(gConfig.installFrom, "");
    EXPECT_FLOAT_EQ(gConfig.version, -1.0f);

    // Parted by blank lines, each is read; a key outside its section, or after its
    // section ended, is not; comments inside a section do not end it.
    ReadText("; settings\n[COMPONENTS]\n// comment\nGRIDSIZE=10\n\nVIDEOMODE=4\n[install]\nGRIDSIZE=11\n"
             "INSTALLFROM=X\n   \n[VERSION]\nVERSION=2.0");
    EXPECT_EQ(gConfig.gridSize, 10);
    EXPECT_EQ(gConfig.videoMode, 0);
    EXPECT_EQ(gConfig.installFrom, "X\\");
    EXPECT_FLOAT_EQ(gConfig.version, 2.0f);
}

TEST_F(ConfigTest, OverlongLinesAreSkippedWhole)
{
    // Had the line been cut, its rest would read as a line with GRIDSIZE=7 (or as a blank
    // line that ends the section).
    const std::string longLine = "MENUSKIN=" + std::string(600, 'a') + " GRIDSIZE=7";
    ReadText("[COMPONENTS]\n" + longLine + "\nVIDEOMODE=3\nSEASONDIR=" + std::string(Config::kMaxLineLength - 10, 'b') +
             "\n" + std::string(Config::kMaxLineLength + 1, 'c') + "\n" + std::string(Config::kMaxLineLength + 2, ' ') +
             "\nVIDEODRIVER=2\n");
    EXPECT_EQ(gConfig.menuSkinFromFile, "");
    EXPECT_EQ(gConfig.gridSize, 50);
    EXPECT_EQ(gConfig.videoMode, 3);
    EXPECT_EQ(gConfig.seasonDir, std::string(Config::kMaxLineLength - 10, 'b') + "\\");
    EXPECT_EQ(gConfig.videoDriver, 2);
}

TEST_F(ConfigTest, WrittenFileHasEveryValueAndEndsWithTheVersion)
{
    ASSERT_TRUE(gConfig.WriteConfigIni(nullptr));
    EXPECT_EQ(ReadWholeFile(UserFile("Config.ini")), kDefaultFile);

    gConfig.version = 1.5f;
    gConfig.championshipCustomDir = "Elsewhere\\"; // read, but never written
    AutoLaunch::AddReplay("a.Vcr");                // likewise
    gConfig.menuSkinFromCommandLine = "Red";       // the command line's skin is not saved
    ASSERT_TRUE(gConfig.WriteConfigIni("Other.ini"));
    const std::string text = ReadWholeFile(UserFile("Other.ini"));
    EXPECT_TRUE(text.ends_with("\n[VERSION]\nVERSION=1.500000")) << text;
    EXPECT_EQ(text.find("Elsewhere"), std::string::npos);
    EXPECT_EQ(text.find("a.Vcr"), std::string::npos);
    EXPECT_EQ(text.find("Red"), std::string::npos);
}

TEST_F(ConfigTest, WriteThenReadKeepsEveryValue)
{
    const std::string long255 = std::string(200, 'x') + std::string(54, 'Y') + "\\";
    ASSERT_EQ(long255.size(), 255u);
    Config& c = gConfig;
    c.seasonDir = long255;
    c.cameraEditorResourceDir = long255;
    c.menuSkinFromFile = std::string(255, 's');
    c.soundDir = "Sounds\\Mixed\\";
    c.userPaths[0] = "Saves\\";
    c.userPaths[1] = "Replays\\";
    c.userPaths[2] = "Times\\";
    c.userPaths[4] = "Logs\\";
    c.installFrom = "D:\\From\\";
    c.installTo = "E:\\To\\";
    c.videoGuid = "{1234-abcd}";
    c.whatsNewUrl = "https://news.example/vorante?page=1";
    c.gridSize = 104;
    c.cpuRating = 3;
    c.systemRam = 8192;
    c.videoRam = 2048;
    c.objDetail = 2;
    c.texDetail = 0;
    c.videoDriver = 1;
    c.videoMode = 7;
    c.videoRefresh = 75;
    c.windowedMode = true;
    c.runBenchmarks = false;
    c.vsync = true;
    c.fsaa = 4;
    c.shaderLevel = 3;
    c.languageIndex = 5;
    AutoLaunch::SetMode(AutoLaunch::kQuickRace);
    AutoLaunch::SetLaunchTime(30.0f);
    c.version = 1.125f;
    ASSERT_TRUE(c.WriteConfigIni(nullptr));
    const std::string written = ReadWholeFile(UserFile("Config.ini"));

    Config back;
    ASSERT_TRUE(back.ReadConfigIni(nullptr, false));
    EXPECT_EQ(back.seasonDir, long255);
    EXPECT_EQ(back.cameraEditorResourceDir, long255);
    EXPECT_EQ(back.menuSkinFromFile, std::string(255, 's'));
    EXPECT_EQ(back.soundDir, c.soundDir);
    for (int i = 0; i < Config::kUserPathCount; ++i)
        EXPECT_EQ(back.userPaths[i], c.userPaths[i]) << i;
    EXPECT_EQ(back.installFrom, c.installFrom);
    EXPECT_EQ(back.installTo, c.installTo);
    EXPECT_EQ(back.videoGuid, c.videoGuid);
    EXPECT_EQ(back.whatsNewUrl, c.whatsNewUrl);
    EXPECT_EQ(back.gridSize, 104);
    EXPECT_EQ(back.cpuRating, 3);
    EXPECT_EQ(back.systemRam, 8192);
    EXPECT_EQ(back.videoRam, 2048);
    EXPECT_EQ(back.objDetail, 2);
    EXPECT_EQ(back.texDetail, 0);
    EXPECT_EQ(back.videoDriver, 1);
    EXPECT_EQ(back.videoMode, 7);
    EXPECT_EQ(back.videoRefresh, 75);
    EXPECT_TRUE(back.windowedMode);
    EXPECT_FALSE(back.runBenchmarks);
    EXPECT_TRUE(back.vsync);
    EXPECT_EQ(back.fsaa, 4);
    EXPECT_EQ(back.shaderLevel, 3);
    EXPECT_EQ(back.languageIndex, 5);
    EXPECT_NE(written.find("\nMODE=QuickRace\nLAUNCHTIME=30\n"), std::string::npos) << written;
    EXPECT_FLOAT_EQ(back.version, 1.125f);

    // Written again, the file is the same to the byte.
    ASSERT_TRUE(back.WriteConfigIni(nullptr));
    EXPECT_EQ(ReadWholeFile(UserFile("Config.ini")), written);
}

TEST_F(ConfigTest, AMissingFileIsMadeFromTheBuiltInValues)
{
    gConfig.fileName = "Mine.ini"; // as "config=" sets it
    ASSERT_TRUE(gConfig.ReadConfigIni(nullptr, false));
    EXPECT_EQ(ReadWholeFile(UserFile("Mine.ini")), kDefaultFile);
    EXPECT_FALSE(fs::exists(UserFile("Config.ini")));

    // Forced, the file goes back to the built-in values, and so do the values read.
    WriteWholeFile(UserFile("Mine.ini"), "[COMPONENTS]\nGRIDSIZE=10\nVIDEODRIVER=3\n");
    gConfig.Reset();
    gConfig.fileName = "Mine.ini";
    ASSERT_TRUE(gConfig.ReadConfigIni(nullptr, false));
    EXPECT_EQ(gConfig.videoDriver, 3);
    ASSERT_TRUE(gConfig.ReadConfigIni(nullptr, true));
    EXPECT_EQ(gConfig.videoDriver, 0);
    EXPECT_EQ(gConfig.gridSize, 50);
    EXPECT_EQ(ReadWholeFile(UserFile("Mine.ini")), kDefaultFile);
}

TEST_F(ConfigTest, AFileThatCannotBeOpenedIsNeverReplaced)
{
    fs::create_directories(UserFile("Config.ini") / "keep");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gConfig.ReadConfigIni(nullptr, false));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(UserFile("Config.ini").string()), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(UserFile("Config.ini") / "keep"));
    EXPECT_FALSE(gConfig.WriteConfigIni(nullptr));
}

TEST_F(ConfigTest, UserPathsAreMadeOnDemand)
{
    const std::string user = UserDir() + "/";
    EXPECT_EQ(gConfig.GetUserDir(), user);
    EXPECT_FALSE(fs::exists(user + "UserData/Log"));
    EXPECT_EQ(gConfig.GetUserPath(4), user + "UserData/Log/");
    EXPECT_TRUE(fs::is_directory(user + "UserData/Log"));
    EXPECT_EQ(gConfig.GetUserPath(3), user);
    EXPECT_EQ(gConfig.GetUserPath(6), user);
    EXPECT_EQ(gConfig.GetUserPath(-1), user);

    ReadText("[COMPONENTS]\nREPLAYDIR=Films\\Old\n");
    EXPECT_EQ(gConfig.GetUserPath(1), user + "Films/Old/");
    EXPECT_TRUE(fs::is_directory(user + "Films/Old"));
    EXPECT_EQ(gConfig.GetUserPath(5), user + "UserData/Music/");
}

TEST_F(ConfigTest, TheUserFolderFollowsTheEnvironment)
{
    const fs::path home = root_ / "home";
    const fs::path xdg = root_ / "xdg";
    struct Case {
        const char* userDir;
        const char* dataHome;
        const char* home;
        fs::path expected;
    };
    const std::string named = (root_ / "named").string();
    const Case cases[] = {
        {named.c_str(), xdg.c_str(), home.c_str(), root_ / "named/"},
        {nullptr, xdg.c_str(), home.c_str(), xdg / "Vorante/"},
        {nullptr, nullptr, home.c_str(), home / ".local/share/Vorante/"},
        {nullptr, "relative/data", home.c_str(), home / ".local/share/Vorante/"}, // not a valid data home
    };
    const std::string install = fs::weakly_canonical(ContentDir()).string();
    for (const Case& c : cases) {
        EnvironmentValue user("VORANTE_USER_DIR", c.userDir);
        EnvironmentValue data("XDG_DATA_HOME", c.dataHome);
        EnvironmentValue homeValue("HOME", c.home);
        Config config;
        EXPECT_EQ(config.GetUserDir(), c.expected.string());
        EXPECT_TRUE(fs::is_directory(c.expected));
        EXPECT_EQ(ReadWholeFile(c.expected / "GameInstallDir.ini"), "GameInstallDir=" + install);
        EXPECT_TRUE(config.IsUserFolderCreated());
        fs::remove_all(c.expected);
    }
}

TEST_F(ConfigTest, EachInstallGetsItsOwnUserFolderAndBringsItsData)
{
    EnvironmentValue user("VORANTE_USER_DIR", nullptr);
    EnvironmentValue data("XDG_DATA_HOME", (root_ / "xdg").c_str());
    const fs::path first = root_ / "xdg/Vorante";
    const fs::path second = root_ / "xdg/Vorante Install 2";

    // The first install takes the plain folder.
    ASSERT_EQ(gConfig.GetUserDir(), first.string() + "/");
    ASSERT_TRUE(gConfig.CreateUserFolders());

    // A second install folder, holding the user data of a Windows-style install in any
    // letter case.
    const fs::path other = root_ / "other install";
    WriteWholeFile(other / "replaydata/Race.Vcr", "replay");
    WriteWholeFile(other / "UserData/Bob/Bob.PLR", "bob");
    WriteWholeFile(other / "UserData/Bob/Bob.svm", "setup");
    WriteWholeFile(other / "UserData/NoPlayer/notes.txt", "notes");
    WriteWholeFile(other / "UserData/ControlSet/wheel.rcs", "wheel");
    WriteWholeFile(other / "UserData/pitmenupresets/p.txt", "preset");
    WriteWholeFile(other / "UserData/CarSetups/Fast.svm", "fast");
    WriteWholeFile(other / "Config.ini", "[COMPONENTS]\nGRIDSIZE=7\n");
    EnvironmentValue content("VORANTE_CONTENT_DIR", other.c_str());

    Config config;
    ASSERT_EQ(config.GetUserDir(), second.string() + "/");
    EXPECT_EQ(ReadWholeFile(second / "GameInstallDir.ini"), "GameInstallDir=" + other.string());
    ASSERT_TRUE(config.IsUserFolderCreated());
    ASSERT_TRUE(config.CreateUserFolders());
    EXPECT_FALSE(config.CreateUserFolders()); // once

    EXPECT_EQ(ReadWholeFile(second / "ReplayData/Race.Vcr"), "replay");
    EXPECT_EQ(ReadWholeFile(second / "UserData/Bob/Bob.PLR"), "bob");
    EXPECT_EQ(ReadWholeFile(second / "UserData/Bob/Bob.svm"), "setup");
    EXPECT_EQ(ReadWholeFile(second / "UserData/ControlSet/wheel.rcs"), "wheel");
    EXPECT_EQ(ReadWholeFile(second / "UserData/PitMenuPresets/p.txt"), "preset");
    EXPECT_EQ(ReadWholeFile(second / "UserData/CarSetups/Fast.svm"), "fast");
    EXPECT_EQ(ReadWholeFile(second / "Config.ini"), "[COMPONENTS]\nGRIDSIZE=7\n");
    EXPECT_FALSE(fs::exists(second / "UserData/NoPlayer")); // no profile in it
    // Moved away, apart from the car setups, which are copied, and the folder without a
    // profile.
    EXPECT_FALSE(fs::exists(other / "replaydata"));
    EXPECT_FALSE(fs::exists(other / "UserData/Bob"));
    EXPECT_FALSE(fs::exists(other / "UserData/ControlSet"));
    EXPECT_FALSE(fs::exists(other / "UserData/pitmenupresets"));
    EXPECT_FALSE(fs::exists(other / "Config.ini"));
    EXPECT_EQ(ReadWholeFile(other / "UserData/CarSetups/Fast.svm"), "fast");
    EXPECT_EQ(ReadWholeFile(other / "UserData/NoPlayer/notes.txt"), "notes");

    // The migrated file is the one read.
    ASSERT_TRUE(config.ReadConfigIni(nullptr, false));
    EXPECT_EQ(config.gridSize, 7);

    // Each install finds its own folder again, and moves nothing a second time.
    Config again;
    EXPECT_EQ(again.GetUserDir(), second.string() + "/");
    EXPECT_FALSE(again.IsUserFolderCreated());
    {
        EnvironmentValue firstContent("VORANTE_CONTENT_DIR", ContentDir().c_str());
        Config firstAgain;
        EXPECT_EQ(firstAgain.GetUserDir(), first.string() + "/");
        EXPECT_FALSE(firstAgain.IsUserFolderCreated());
    }
}

TEST_F(ConfigTest, MigrationNeverReplacesOrLosesAFile)
{
    const fs::path install = ContentDir();
    const fs::path user = UserDir();
    WriteWholeFile(install / "Config.ini", "install's");
    WriteWholeFile(install / "UserData/ControlSet/wheel.rcs", "install's wheel");
    WriteWholeFile(install / "UserData/ControlSet/pad.rcs", "pad");
    WriteWholeFile(install / "UserData/ControlSet/odd\\name.rcs", "odd"); // '\\' would read as a folder
    WriteWholeFile(install / "UserData/CarSetups/Fast.svm", "install's setup");
    WriteWholeFile(install / "ReplayData/Race.Vcr", "replay");
    // The user folder already holds some of the same names, and a plain file where the
    // replay folder would go.
    WriteWholeFile(user / "Config.ini", "user's");
    WriteWholeFile(user / "UserData/ControlSet/WHEEL.rcs", "user's wheel");
    WriteWholeFile(user / "UserData/CarSetups/Fast.svm", "user's setup");
    WriteWholeFile(user / "ReplayData", "not a folder");

    ASSERT_EQ(gConfig.GetUserDir(), user.string() + "/");
    ASSERT_TRUE(gConfig.IsUserFolderCreated()); // no "GameInstallDir.ini" there yet
    testing::internal::CaptureStderr();
    ASSERT_TRUE(gConfig.CreateUserFolders());
    const std::string report = testing::internal::GetCapturedStderr();

    // What could not move is where it was, and said so; nothing in the user folder changed.
    EXPECT_EQ(ReadWholeFile(install / "Config.ini"), "install's");
    EXPECT_EQ(ReadWholeFile(install / "UserData/ControlSet/wheel.rcs"), "install's wheel");
    EXPECT_EQ(ReadWholeFile(install / "ReplayData/Race.Vcr"), "replay");
    EXPECT_EQ(ReadWholeFile(user / "Config.ini"), "user's");
    EXPECT_EQ(ReadWholeFile(user / "UserData/ControlSet/WHEEL.rcs"), "user's wheel");
    EXPECT_EQ(ReadWholeFile(user / "UserData/CarSetups/Fast.svm"), "user's setup");
    EXPECT_EQ(ReadWholeFile(user / "ReplayData"), "not a folder");
    EXPECT_EQ(ReadWholeFile(install / "UserData/ControlSet/odd\\name.rcs"), "odd");
    for (const char* kept : {"Config.ini", "wheel.rcs", "ReplayData", "Fast.svm", "odd\\name.rcs"})
        EXPECT_NE(report.find(kept), std::string::npos) << kept << " in " << report;
    // The rest moved.
    EXPECT_EQ(ReadWholeFile(user / "UserData/ControlSet/pad.rcs"), "pad");
    EXPECT_FALSE(fs::exists(install / "UserData/ControlSet/pad.rcs"));
    EXPECT_EQ(report.find("pad.rcs"), std::string::npos);
}

TEST_F(ConfigTest, NoMigrationForAFolderThatWasThereBefore)
{
    WriteWholeFile(fs::path(ContentDir()) / "Config.ini", "install's");
    WriteWholeFile(fs::path(UserDir()) / "GameInstallDir.ini", "GameInstallDir=/some/other/install");
    EXPECT_EQ(gConfig.GetUserDir(), UserDir() + "/"); // named outright: used all the same
    EXPECT_FALSE(gConfig.IsUserFolderCreated());
    EXPECT_FALSE(gConfig.CreateUserFolders());
    EXPECT_EQ(ReadWholeFile(fs::path(ContentDir()) / "Config.ini"), "install's");
    EXPECT_EQ(ReadWholeFile(fs::path(UserDir()) / "GameInstallDir.ini"), "GameInstallDir=/some/other/install");
}

namespace {

// The names in the folder that a failed replacement could have left behind.
std::vector<std::string> Leftovers(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tmp")
            names.push_back(entry.path().filename().string());
    return names;
}

// Runs body in a child process with standard error on a pipe; its exit code and what it
// wrote there.
std::pair<int, std::string> RunInChild(const std::function<int()>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, ""};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        _exit(body());
    }
    close(pipeEnds[1]);
    std::string err;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

} // namespace

TEST_F(ConfigTest, AReaderBesideAWriterNeverFindsTheFileEmpty)
{
    ReadText("[COMPONENTS]\nGRIDSIZE=10\n");
    ASSERT_TRUE(gConfig.WriteConfigIni(nullptr));
    // Another program on the same folder rewrites the file at exit over and over while
    // this one starts.
    const pid_t writer = fork();
    if (writer == 0) {
        for (int round = 0; round < 300; ++round)
            if (!gConfig.WriteConfigIni(nullptr))
                _exit(1);
        _exit(0);
    }
    int reset = 0;
    for (int round = 0; round < 100; ++round) {
        Config reader;
        ASSERT_TRUE(reader.ReadConfigIni(nullptr, false));
        reset += reader.gridSize != 10;
    }
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(reset, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Leftovers(UserDir()).empty());
}

TEST_F(ConfigTest, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    ReadText("[COMPONENTS]\nGRIDSIZE=10\n");
    const std::string before = ReadWholeFile(UserFile("Config.ini"));
    gConfig.gridSize = 20;
    const auto [code, err] = RunInChild([] {
        signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of ending the process
        rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        return gConfig.WriteConfigIni(nullptr) ? 0 : 3;
    });
    EXPECT_EQ(code, 3);
    EXPECT_NE(err.find("could not write " + UserFile("Config.ini").string()), std::string::npos) << err;
    EXPECT_EQ(ReadWholeFile(UserFile("Config.ini")), before);
    EXPECT_TRUE(Leftovers(UserDir()).empty());
}

TEST_F(ConfigTest, ALinkStaysALinkAndItsFileIsReplacedWhole)
{
    const fs::path real = fs::path(root_) / "elsewhere" / "MyConfig.ini";
    WriteWholeFile(real, "[COMPONENTS]\nGRIDSIZE=10\n");
    fs::create_symlink(real, UserFile("Config.ini"));
    gConfig.Reset();
    ASSERT_TRUE(gConfig.ReadConfigIni(nullptr, false));
    EXPECT_EQ(gConfig.gridSize, 10);
    gConfig.gridSize = 30;
    ASSERT_TRUE(gConfig.WriteConfigIni(nullptr));
    EXPECT_TRUE(fs::is_symlink(UserFile("Config.ini")));
    Config reread;
    ASSERT_TRUE(reread.ReadConfigIni(nullptr, false));
    EXPECT_EQ(reread.gridSize, 30);
    const std::string written = ReadWholeFile(real);
    EXPECT_NE(written.find("GRIDSIZE=30\n"), std::string::npos);
    EXPECT_EQ(written.substr(written.size() - 17), "VERSION=-1.000000");
    EXPECT_TRUE(Leftovers(real.parent_path()).empty());
}

TEST_F(ConfigTest, FifosDevicesAndHugeFilesAreRefusedAndKept)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"a 50 MB file",
         [](const fs::path& p) {
             WriteWholeFile(p, "");
             fs::resize_file(p, 50u * 1024 * 1024);
         },
         "larger than"},
    };
    for (const Case& c : cases) {
        const fs::path path = UserFile("Config.ini");
        fs::remove(path);
        c.make(path);
        const auto type = fs::symlink_status(path).type();
        gConfig.Reset();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gConfig.ReadConfigIni(nullptr, false)) << c.what;
        EXPECT_FALSE(gConfig.WriteConfigIni(nullptr)) << c.what;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::symlink_status(path).type(), type) << c.what;
        if (type == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(path), 50u * 1024 * 1024);
        }
        EXPECT_NE(ReadTrace().find(c.reason), std::string::npos) << c.what;
    }
}
