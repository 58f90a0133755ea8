/*
 * Starts the whole program inside the test process by calling WinMain, then checks its result,
 * trace file, standard error and global managers. What the player does is queued beforehand,
 * because WinMain returns only when the program ends: LeaveMenuLoop takes the menus into one
 * session and RequestSessionEnd leaves it at its first frame. With neither queued, the menus quit
 * without a session. The managers are global state, so a test with several starts calls
 * ResetProgramState between them.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "Main/startup.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::ReadWholeFile;
namespace fs = std::filesystem;

class StartupTest : public ProgramTest {
protected:
    // Positions of the lines in the trace, in order; -1 for a line that is missing.
    std::vector<size_t> Positions(const std::string& trace, const std::vector<std::string>& lines)
    {
        std::vector<size_t> found;
        size_t from = 0;
        for (const std::string& line : lines) {
            const size_t at = trace.find(line, from);
            found.push_back(at);
            // The search goes on behind the line just found, so a line listed twice must occur
            // twice. A missing line leaves the place as it was and is reported alone: with the
            // trace "A B C" and the lines A, X, C, only X is missing.
            if (at != std::string::npos)
                from = at + line.size();
        }
        return found;
    }

    void ExpectInOrder(const std::string& trace, const std::vector<std::string>& lines)
    {
        const std::vector<size_t> found = Positions(trace, lines);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(found[i], std::string::npos) << "missing or out of order: " << lines[i];
    }
};

TEST_F(StartupTest, PhasesCallTheManagersInTheirFixedOrder)
{
    WriteMinimalContent();
    // A session is raced only on a track path that closes: a lap of three waypoints.
    std::string waypoints = "number_waypoints=3\n";
    // Row i holds the two waypoints that waypoint i points to. Following the first number goes 0,
    // 2, 1, 0 and following the second 0, 1, 2, 0, so both ways pass all three points and come
    // back.
    const int links[3][2] = {{2, 1}, {0, 2}, {1, 0}};
    for (int i = 0; i < 3; ++i)
        waypoints += "wp_pos=(0,0," + std::to_string(5 * i) + ")\nwp_perp=(0,0,-1)\nwp_width=(6,6,6,6)\n" +
                     "wp_branchID=(0)\nwp_ptrs=(" + std::to_string(links[i][0]) + "," + std::to_string(links[i][1]) +
                     ",-1)\n";
    WriteContentFile("GameData/Locations/Testring/Testring.AIW", waypoints);
    Options::LeaveMenuLoop();     // the player starts one session
    Options::RequestSessionEnd();   // and leaves it at its first frame

    EXPECT_EQ(WinMain("trace=2"), 0);

    const std::string trace = ReadTrace();
    // Each phase begins with its Game line and then has its own order of managers, so the order in
    // one phase tells nothing about the next. The second Setup pair is the return to the menus
    // after the session. Other lines may stand between the listed ones.
    ExpectInOrder(trace, {
        "TRACE LEVEL = 2",
        "Entered Game::Enter()", "Entered OSMan::Enter()", "Entered VidMan::Enter()",
        "Entered SpecialFX::Enter()", "Entered DynMan::Enter()", "Entered PlayerFile::Enter()",
        "Entered Sound::Enter()", "Entered HWInput::Enter()", "Entered OnScreen::Enter()",
        "Entered Game::Setup()", "Entered HWInput::Setup()", "Entered Options::Setup()",
        "Entered SpecialFX::Setup()", "Entered Steward::Setup()", "Entered DynMan::Setup()",
        "Entered Sound::Setup()", "Entered OnScreen::Setup()", "Entered VidMan::Setup()",
        "Entered PlayerFile::Setup()",
        "Entered Game::Init()", "Entered VidMan::Init()", "Entered AIDatabase::Init()", "Entered Steward::Init()",
        "Entered HWInput::Init()", "Entered SpecialFX::Init()", "Entered DynMan::Init()",
        "Entered LensFlare::Init()", "Entered CamMan::Init()", "Entered Sound::Init()", "Entered Render::Init()",
        "Entered OnScreen::Init()",
        "Entered Game::Restart()", "Entered Sound::Restart()", "Entered Steward::Restart()",
        "Entered SpecialFX::Restart()", "Entered HWInput::Restart()", "Entered DynMan::Restart()",
        "Entered CamMan::Restart()", "Entered Render::Restart()", "Entered OnScreen::Restart()",
        "Entered VidMan::Restart()", "Entered PlayerFile::Restart()",
        "Entered Game::Post()", "Entered Sound::Post()", "Entered SpecialFX::Post()", "Entered Steward::Post()",
        "Entered HWInput::Post()", "Entered DynMan::Post()", "Entered CamMan::Post()", "Entered Render::Post()",
        "Entered OnScreen::Post()", "Entered VidMan::Post()", "Entered PlayerFile::Post()",
        "Entered Game::Setup()", "Entered Options::Setup()",
        "Entered Game::Exit()", "Entered Sound::Exit()", "Entered SpecialFX::Exit()", "Entered HWInput::Exit()",
        "Entered DynMan::Exit()", "Entered OnScreen::Exit()", "Entered VidMan::Exit()", "Entered OSMan::Exit()",
    });
    // The menus quit at the second set-up: no second session.
    EXPECT_EQ(trace.find("Entered Game::Init()", trace.find("Entered Game::Post()")), std::string::npos);
    EXPECT_EQ(gGame.GetState(), kStateProgramExit);
    EXPECT_FALSE(plat::content::IsMounted());
    EXPECT_FALSE(plat::content::IsStarted());
}

TEST_F(StartupTest, FailedEnterSkipsEverySessionButStillExits)
{
    // No content at all.
    testing::internal::CaptureStderr();
    // Enter fails for want of a scene, so no session is tried. The reason goes to the trace, while
    // standard error says that the program could not start.
    EXPECT_EQ(WinMain("trace=1"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not start"), std::string::npos);

    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("No scene files found"), std::string::npos);
    EXPECT_EQ(trace.find("Entered"), std::string::npos); // level 1 writes no phase lines
    EXPECT_EQ(gGame.GetState(), kStateProgramExit);
    EXPECT_FALSE(plat::content::IsMounted());
}

TEST_F(StartupTest, FailedEnterTraceShowsEnterThenExit)
{
    // The track file gets the start past the scene check, so that it fails at the one for
    // vehicles. Game::Exit still runs after the failed Enter, and Setup does not.
    WriteContentFile("GameData/Locations/Only/Only.TRK", "SceneFile=Only.scn\n"); // but no car
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain("trace=2"), -1);
    testing::internal::GetCapturedStderr();
    const std::string trace = ReadTrace();
    ExpectInOrder(trace, {"Entered Game::Enter()", "No vehicle files found", "Entered Game::Exit()"});
    EXPECT_EQ(trace.find("Entered Game::Setup()"), std::string::npos);
}

TEST_F(StartupTest, ASecondStartTouchesNoFileOfTheFirst)
{
    WriteMinimalContent();
    const fs::path trace = fs::path(UserDir()) / "UserData/Log/trace.txt";
    const fs::path config = fs::path(UserDir()) / "Config.ini";
    fs::create_directories(trace.parent_path());
    std::ofstream(trace) << "the running game's trace";
    std::ofstream(config) << "[GENERAL]\n";
    // The files are dated an hour back so that a rewrite with the same bytes would still show in
    // their times.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(trace, stamp);
    fs::last_write_time(config, stamp);

    plat::SingleInstanceGuard running;
    // The lock is taken under the path the program itself uses, in the user folder, so the start
    // below finds an instance already running.
    ASSERT_TRUE(running.Acquire(gConfig.GetUserDir() + "VORANTE_APP_MUTEX_.lock"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain("trace=2"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VORANTE is already running with the user folder " + gConfig.GetUserDir()), std::string::npos)
        << err;
    EXPECT_EQ(ReadWholeFile(trace), "the running game's trace");
    EXPECT_EQ(ReadWholeFile(config), "[GENERAL]\n");
    EXPECT_EQ(fs::last_write_time(trace), stamp);
    EXPECT_EQ(fs::last_write_time(config), stamp);
    EXPECT_FALSE(plat::content::IsStarted());

    // Another user folder is another instance's own.
    testing_support::ResetProgramState();
    setenv("VORANTE_USER_DIR", (root_ / "other-user").c_str(), 1);
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();
    // The first lock is still held at this point, so the success shows that it covers its own user
    // folder only. The check after it shows that the program gives up its own lock when it exits.
    EXPECT_EQ(WinMain("trace=2"), 0);
    EXPECT_FALSE(gOSMan.HoldsInstanceLock());
}

TEST_F(StartupTest, LinesWrittenBeforeTheTraceOpensAreKept)
{
    // No data-file key file in this content, so start-up says so before the trace opens.
    WriteMinimalContent();
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();
    EXPECT_EQ(WinMain("config=../x.ini lang=12 trace=2"), 0);
    // Entries made while the configuration and the arguments are dealt with are held, then written
    // below the level line and ahead of the first phase. The newline in front of a name ties it to
    // the start of a trace line.
    ExpectInOrder(ReadTrace(), {"TRACE LEVEL = 2",
                                "\nBlowFishFile", "Enciphered game data cannot be read",
                                "\nframe_servic", "Ignoring config=../x.ini",
                                "\nconfig.cpp", "Wrote the built-in configuration",
                                "\nframe_servic", "Ignoring lang=12",
                                "Entered Game::Enter()"});

    testing_support::ResetProgramState();
    WriteMinimalContent();
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();
    EXPECT_EQ(WinMain("lang=12 trace=1"), 0);
    const std::string levelOne = ReadTrace();
    ExpectInOrder(levelOne, {"TRACE LEVEL = 1", "Enciphered game data cannot be read", "Ignoring lang=12"});
    EXPECT_EQ(levelOne.find("the configuration"), std::string::npos) << levelOne;

    testing_support::ResetProgramState();
    // The earlier starts left a trace file here; it has to go first, or the check that this start
    // makes none could not hold. Without a trace argument the held entries are dropped as well, so
    // their count is 0.
    fs::remove(fs::path(UserDir()) / "UserData/Log/trace.txt");
    WriteMinimalContent();
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();
    EXPECT_EQ(WinMain("lang=12"), 0);
    EXPECT_FALSE(fs::exists(fs::path(UserDir()) / "UserData/Log/trace.txt"));
    EXPECT_EQ(Trace::GetKeptEntryCount(), 0u);
}

TEST_F(StartupTest, TheTraceEndsWithTheGameExitAndCloses)
{
    WriteMinimalContent();
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();
    EXPECT_EQ(WinMain("trace=2"), 0);
    Trace::Close(); // as the program's main does
    // Nothing may be added once the trace is closed, so the file must still end with the line from
    // OSMan::Exit.
    TRACE(1, "written from a destructor");
    const std::string trace = ReadTrace();
    const std::string last = "Entered OSMan::Exit()";
    // With a trace shorter than the line, the subtraction below would wrap and substr would throw.
    ASSERT_GE(trace.size(), last.size());
    EXPECT_EQ(trace.substr(trace.size() - last.size()), last) << trace.substr(trace.size() - 300);
}

TEST_F(StartupTest, UnloadableTrackEndsTheSessionAndReturnsToTheMenus)
{
    // Its archive is missing, so the scene cannot load.
    WriteContentFile("GameData/Locations/Empty/Empty.TRK", "MASFILE=Missing.mas\n");
    // A car has to exist, or Enter would fail before a session could begin.
    WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
    // No session end is queued, because the failed load ends the session before its first frame.
    // Init is followed by Post without a Restart, the menus come back, and the program still ends
    // with 0.
    Options::LeaveMenuLoop();

    EXPECT_EQ(WinMain("trace=2"), 0);

    const std::string trace = ReadTrace();
    ExpectInOrder(trace, {"Entered Game::Init()", "CUBE error loading TRK file", "Entered Game::Post()",
                          "Entered Game::Setup()", "Entered Game::Exit()"});
    // The race frame never ran on the missing scene.
    EXPECT_EQ(trace.find("Entered Game::Restart()"), std::string::npos);
}

TEST_F(StartupTest, ContentFailuresShowTheErrorAndStop)
{
    // entersGame tells whether the failing call comes before the game is entered or in the
    // shut-down after it. Start-up and mount come before, so the trace has no Enter line; unmount
    // and clean-up come after, so the game has run and the result is still -1.
    struct Case {
        plat::content::Call call;
        bool entersGame;
    };
    const Case cases[] = {
        {plat::content::Call::Startup, false},
        {plat::content::Call::Mount, false},
        {plat::content::Call::Unmount, true},
        {plat::content::Call::Cleanup, true},
    };
    for (const Case& c : cases) {
        testing_support::ResetProgramState();
        // A round that fails early could otherwise find the trace of the round before and read its
        // phase lines.
        std::filesystem::remove_all(UserDir() + "/UserData");
        WriteMinimalContent();
        plat::content::InjectFailure(c.call, "content service unavailable");
        testing::internal::CaptureStderr();
        EXPECT_EQ(WinMain("trace=2"), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("VORANTE: content service unavailable"), std::string::npos) << static_cast<int>(c.call);
        EXPECT_EQ(ReadTrace().find("Entered Game::Enter()") != std::string::npos, c.entersGame);
        // After a failed unmount the shut-down stops there: the service is never cleaned up.
        if (c.call == plat::content::Call::Unmount) {
            EXPECT_TRUE(plat::content::IsStarted());
        }
    }
}

TEST_F(StartupTest, MissingContentFolderFailsTheMount)
{
    setenv("VORANTE_CONTENT_DIR", (root_ / "nowhere").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(""), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VORANTE: The content folder"), std::string::npos) << err;
    EXPECT_NE(err.find("nowhere"), std::string::npos);
    EXPECT_EQ(err.find("Steam"), std::string::npos);
}

TEST(CommandLine, ArgumentsJoinWithSingleBlanks)
{
    // These are arrays because argv holds pointers to writable characters, to which string
    // literals do not convert. The program's own name is left out of the joined line, so a count
    // of 1 gives an empty one.
    char program[] = "vorante";
    char a[] = "trace=2";
    char b[] = "-dev";
    char* argv[] = {program, a, b};
    EXPECT_EQ(JoinCommandLine(3, argv), "trace=2 -dev");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

TEST_F(StartupTest, GameHandsTheEngineItsCaptureFolderAndCallbacks)
{
    WriteMinimalContent();
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();

    EXPECT_EQ(WinMain(""), 0);

    EXPECT_EQ(std::string(cubeEngine::GetCaptureFolder()), gConfig.GetUserPath(0) + "ScreenShots/");
    EXPECT_EQ(cubeEngine::GetErrorCallback(), &Game::OnEngineNotice);
    EXPECT_EQ(cubeErrorTrack::GetCallbackLevel(), cubeErrorTrack::kLevelAll);
    // The loading page is drawn only while a session loads.
    EXPECT_EQ(cubeEngine::GetLoadCallback(), nullptr);
}

TEST_F(StartupTest, ANewUserWithoutControllerOrDisplayGetsAKeyboardSetThatDrives)
{
    setenv("VORANTE_INPUT", "null", 1);
    WriteMinimalContent();
    Options::LeaveMenuLoop();
    Options::RequestSessionEnd();

    EXPECT_EQ(WinMain(""), 0);
    unsetenv("VORANTE_INPUT");

    const std::string path = UserDir() + "/UserData/ControlSet/Keyboard.rcs";
    ASSERT_TRUE(std::filesystem::exists(path));
    // The set is loaded again from the file that the start wrote, so the checks below cover what
    // was saved and not what the program had in memory.
    ControlSet keyboard(path.c_str());
    EXPECT_STREQ(keyboard.GetName(), "Keyboard");

    // The set's arrow keys drive.
    gPlayerFile.SetControlSet(&keyboard);
    // The program has already shut its input down, so the phases are run again by hand, in the
    // order a start uses.
    EXPECT_EQ(HWInput::Setup(), 0);
    HWInput::Init();
    HWInput::Restart();
    plat::PostKeyEvent(0xC8, true); // Up: Accelerate
    plat::PostKeyEvent(0xCB, true); // Left: Steer Left
    float steering = 0, throttle = 0, brake = 0, handbrake = 0, clutch = 0;
    int32_t gear = 0;
    // Ten steps of 0.0025 s make 25 ms. The results are checked by sign and not by amount:
    // steering to the left is negative, the throttle is above zero, and the brake, whose key is
    // not pressed, stays at zero.
    for (int i = 0; i < 10; ++i) {
        HWInput::Update(0.0025f);
        HWInput::GetDriverControls(0.0025f, &steering, &throttle, &brake, &handbrake, &clutch, &gear);
    }
    EXPECT_GT(throttle, 0.0f);
    EXPECT_LT(steering, 0.0f);
    EXPECT_EQ(brake, 0.0f);
    // gPlayerFile outlives this test but keyboard is a local, so the pointer is taken back before
    // the set is destroyed.
    gPlayerFile.SetControlSet(nullptr);
}
