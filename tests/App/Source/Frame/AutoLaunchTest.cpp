// The auto-launch mode: idle time on the main menu, the unattended quick race it starts,
// Escape handing the program back, and its "[AUTOLAUNCH]" settings.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/options_local.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::ReadWholeFile;

namespace {

constexpr double kFrame = 0.5; // exact in binary, so idle times add up exactly

class AutoLaunchTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HWInput::SetMouseArea(0, 0, 1279, 719);
        tarn::test::MakeMenuScreens({"MAIN MENU", "OPTIONS"})->GoToPage("MAIN MENU", false);
        gGame.SetState(kStateMenus);
    }

    // Reads the section, then runs the first menu frame, which takes the mouse as it is
    // (it differs from the empty snapshot, so no idle time yet).
    void ReadConfig(const std::string& autoLaunchSection)
    {
        std::ofstream(std::filesystem::path(UserDir()) / "Config.ini") << autoLaunchSection;
        ASSERT_TRUE(gConfig.ReadConfigIni(nullptr, false));
        HWInput::OnMouseEvent(640, 360, -1, 0);
        Frames(1);
        ASSERT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    }

    std::string WrittenConfig()
    {
        EXPECT_TRUE(gConfig.WriteConfigIni(nullptr));
        return ReadWholeFile(std::filesystem::path(UserDir()) / "Config.ini");
    }

    static void Frames(int count, double step = kFrame)
    {
        for (int i = 0; i < count; ++i) {
            gVidMan.SetInputTimeStep(step);
            AutoLaunch::Update();
        }
    }

    // Puts keys into this frame's key buffer.
    static void PressKeys(std::initializer_list<uint16_t> keys)
    {
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        keyboard.eventCount = 0;
        for (uint16_t key : keys)
            keyboard.events[keyboard.eventCount++] = key;
    }

    // A quick race launched from the main menu after 30 idle seconds, in the player's
    // championship mode.
    void LaunchQuickRace()
    {
        ReadConfig("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=30\n");
        gPlayerFile[pf::SettingsType].Set(4);
        Frames(60);
        ASSERT_TRUE(AutoLaunch::IsLaunched());
        TvOverlayMan::CreateOverlays(); // the session's overlays, with the demo header
        gGame.SetState(kStateRunning);
    }
};

TEST_F(AutoLaunchTest, IdleTimeOnTheMainMenuStartsAQuickRace)
{
    ReadConfig("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=30\n");
    gPlayerFile[pf::SettingsType].Set(4);
    Frames(58);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 29.0f);
    // Moving the mouse at second 29 starts the count again; so does a button.
    HWInput::OnMouseEvent(200, 100, -1, 0);
    Frames(1);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    Frames(40);
    HWInput::OnMouseEvent(0, 0, 2, 1);
    Frames(1);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    Frames(59);
    EXPECT_FALSE(AutoLaunch::IsLaunched());
    EXPECT_EQ(Options::GetSessionStartCount(), 0);

    Frames(1);
    EXPECT_TRUE(AutoLaunch::IsLaunched());
    EXPECT_TRUE(AutoLaunch::IsRunningQuickRaceOrReplay());
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    EXPECT_FLOAT_EQ(gPlayerFile.Working(pf::RaceLength).Get(), 0.05f);
    EXPECT_EQ(gPlayerFile[pf::SettingsType].GetNumber(), 2);
    EXPECT_EQ(gDynMan.GetSessionFlag(), 1);
    EXPECT_TRUE(CamMan::IsCameraTimerArmed());
    EXPECT_EQ(CamMan::randomMin, 1);
    EXPECT_EQ(CamMan::randomMax, 15);
    EXPECT_EQ(HWInput::GetKeyboard().focus, kFocusAutoLaunch);
    EXPECT_TRUE(GetOptionsFields().leaveLoop);
    EXPECT_EQ(Options::GetSessionStartCount(), 1);
}

TEST_F(AutoLaunchTest, IdleTimeCountsOnlyOnTheMainMenu)
{
    ReadConfig("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=30\n");
    // One long frame adds at most half a second; a negative step adds nothing.
    Frames(1, 5.0);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.5f);
    Frames(1, -1.0);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.5f);

    Options_Screens::Get()->GoToPage("main menu", false); // compared without case
    Frames(1);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 1.0f);
    Options_Screens::Get()->GoToPage("OPTIONS", false);
    Frames(100);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    Options_Screens::Destroy();
    tarn::test::MakeMenuScreens({"MAIN MENU"}); // screens without a page
    Frames(100);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    EXPECT_FALSE(AutoLaunch::IsLaunched());

    // Loading and other states count nothing either.
    Options_Screens::Get()->GoToPage("MAIN MENU", false);
    gGame.SetState(kStateLoading);
    Frames(100);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
}

TEST_F(AutoLaunchTest, TheRaceStartsItsActionsOnceAndEscapeEndsIt)
{
    // One piece of the player's music, heard at half the master volume so that the fade
    // has a way to go.
    testing_support::WriteToneWav(std::filesystem::path(gConfig.GetUserPath(5)) / "track.wav");
    gPlayerFile[pf::MasterVolume].Set(0.5f);
    Sound::Enter();
    ASSERT_EQ(Sound::GetMusicList().size(), 1u);
    LaunchQuickRace();
    EXPECT_FALSE(Sound::IsMusicOn());

    ASSERT_EQ(Options::RunRaceFrame(), kStateRunning);
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), 1);
    EXPECT_TRUE(Sound::IsMusicOn());
    EXPECT_EQ(Sound::GetMusicFadeState(), 1);
    EXPECT_FLOAT_EQ(Sound::GetMusicFadeRate(), 1.0f / 3.0f); // the music volume over 3 s
    EXPECT_TRUE(AutoLaunch::IsRaceHandled());
    TvOverlayMan::SelectHeader(-1);
    ASSERT_EQ(Options::RunRaceFrame(), kStateRunning);
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), -1); // once per launch
    // The next frame's music update started the list; the one after it fades up by the
    // rate over a frame of at most 0.1 s.
    EXPECT_TRUE(Sound::IsMusicPlaying());
    EXPECT_FLOAT_EQ(Sound::GetMusicStream()->volume, 0.5f);
    ASSERT_EQ(Options::RunRaceFrame(), kStateRunning);
    EXPECT_FLOAT_EQ(Sound::GetMusicStream()->volume, 0.5f + 0.1f / 3.0f);

    // Other keys, with or without modifiers, do nothing.
    PressKeys({0x39, 0x1C | kEventShift, 0x01 << 8});
    EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);
    EXPECT_EQ(gGame.GetState(), kStateRunning);

    PressKeys({0x39, 0x01 | kEventCtrl});
    EXPECT_EQ(Options::RunRaceFrame(), kStateSessionOver);
    EXPECT_EQ(gGame.GetState(), kStateSessionOver);
    EXPECT_STREQ(Options_Screens::Get()->GetCurrentPageName(), "MAIN MENU");
    EXPECT_EQ(gPlayerFile[pf::SettingsType].GetNumber(), 4);
    EXPECT_EQ(HWInput::GetKeyboard().focus, kFocusGameKeys);
    EXPECT_EQ(gDynMan.GetSessionFlag(), 0);
    EXPECT_FALSE(CamMan::IsCameraTimerArmed());
    EXPECT_FALSE(Sound::IsMusicPlaying());
    EXPECT_EQ(Options::GetSessionFinishCount(), 1);
}

TEST_F(AutoLaunchTest, EscapeIsWatchedOnlyInTheUnattendedRace)
{
    // Without the auto-launch focus bit the key buffer is the game's.
    LaunchQuickRace();
    HWInput::GetKeyboard().focus = kFocusGameKeys;
    PressKeys({0x01});
    EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);

    // Not launched: Escape belongs to the in-race menu.
    AutoLaunch::ResetIdle();
    HWInput::GetKeyboard().focus = kFocusAutoLaunch;
    EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);
    EXPECT_EQ(Options::GetSessionFinishCount(), 0);
}

TEST_F(AutoLaunchTest, NoMusicIsStartedWhenItsVolumeIsZero)
{
    gPlayerFile[pf::MusicVolume].Set(0.0f);
    LaunchQuickRace();
    Frames(1);
    EXPECT_TRUE(AutoLaunch::IsRaceHandled());
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), 1);
    EXPECT_FALSE(Sound::IsMusicPlaying());
}

TEST_F(AutoLaunchTest, ReplayModeOnlyMarksItselfLaunched)
{
    ReadConfig("[AUTOLAUNCH]\nMODE=Replay\nLAUNCHTIME=30\n");
    gPlayerFile[pf::SettingsType].Set(4);
    Frames(60);
    EXPECT_TRUE(AutoLaunch::IsLaunched());
    EXPECT_TRUE(AutoLaunch::IsRunningQuickRaceOrReplay());
    EXPECT_EQ(Options::GetSessionStartCount(), 0);
    EXPECT_FALSE(GetOptionsFields().leaveLoop);
    EXPECT_EQ(gPlayerFile[pf::SettingsType].GetNumber(), 4);
    EXPECT_FALSE(CamMan::IsCameraTimerArmed());

    // Stop puts back only the input focus (as it was at program start).
    HWInput::GetKeyboard().focus = kFocusChat;
    gDynMan.SetSessionFlag(7);
    AutoLaunch::Stop();
    EXPECT_EQ(HWInput::GetKeyboard().focus, 1);
    EXPECT_EQ(gDynMan.GetSessionFlag(), 7);
    EXPECT_STREQ(Options_Screens::Get()->GetCurrentPageName(), "MAIN MENU");
    // Launched stays set until the menus start again.
    EXPECT_TRUE(AutoLaunch::IsLaunched());
    AutoLaunch::ResetIdle();
    EXPECT_FALSE(AutoLaunch::IsLaunched());
    EXPECT_FALSE(AutoLaunch::IsRunningQuickRaceOrReplay());
}

TEST_F(AutoLaunchTest, ModeNamesAndTheWrittenSection)
{
    struct Case {
        const char* name;
        int mode;
        const char* written;
    };
    const Case cases[] = {
        {"quickrace", 1, "MODE=QuickRace\n"}, {"QUICKRACE", 1, "MODE=QuickRace\n"}, {"replay", 2, "MODE=Replay\n"},
        {"MultiServer", 3, "MODE=MultiServer\n"}, {"multiclient", 4, "MODE=MultiClient\n"}, {"Bogus", 0, "MODE=Off\n"},
    };
    for (const Case& c : cases) {
        AutoLaunch::Reset();
        ReadConfig(std::string("[AUTOLAUNCH]\nMODE=") + c.name + "\nLAUNCHTIME=45\n");
        EXPECT_EQ(AutoLaunch::GetMode(), c.mode) << c.name;
        const std::string text = WrittenConfig();
        EXPECT_NE(text.find(std::string("\n[AUTOLAUNCH]\n") + c.written + "LAUNCHTIME=45\n"), std::string::npos)
            << c.name << "\n"
            << text;
    }
    EXPECT_EQ(AutoLaunch::ModeFromName(nullptr), 0);
    EXPECT_STREQ(AutoLaunch::ModeName(9), "Off");

    AutoLaunch::SetLaunchTime(30.7f);
    EXPECT_NE(WrittenConfig().find("\nLAUNCHTIME=30\n"), std::string::npos);
}

TEST_F(AutoLaunchTest, ReplayCycleListsTheUsersReplays)
{
    const std::filesystem::path replays = gConfig.GetUserPath(1);
    std::filesystem::create_directories(replays / "Old");
    std::ofstream(replays / "Monza.Vcr") << "r";
    std::ofstream(replays / "Old" / "Spa.Vcr") << "r";
    std::ofstream(replays / "notes.txt") << "n";

    AutoLaunch::AddReplay("given.Vcr");
    ReadConfig("[AUTOLAUNCH]\nVCRCYCLE=1\nIPADDRESS=192.168.0.9\n");
    const std::string folder = gConfig.GetUserPath(1);
    EXPECT_EQ(AutoLaunch::GetReplays(), (std::vector<std::string>{folder + "Old\\Spa.Vcr", folder + "Monza.Vcr"}));
    EXPECT_TRUE(AutoLaunch::GetReplayCycle());
    EXPECT_EQ(AutoLaunch::GetAddress(), "192.168.0.9");
    // Neither is written back.
    const std::string text = WrittenConfig();
    EXPECT_EQ(text.find("VCR"), std::string::npos);
    EXPECT_EQ(text.find("192.168"), std::string::npos);
}

TEST_F(AutoLaunchTest, StartStateWithoutASection)
{
    ReadConfig("[COMPONENTS]\nGRIDSIZE=20\n");
    EXPECT_EQ(AutoLaunch::GetMode(), 0);
    EXPECT_FLOAT_EQ(AutoLaunch::GetLaunchTime(), 600.0f);
    EXPECT_FLOAT_EQ(AutoLaunch::GetIdle(), 0.0f);
    EXPECT_FALSE(AutoLaunch::IsLaunched());
    EXPECT_FALSE(AutoLaunch::IsRaceHandled());
    EXPECT_EQ(AutoLaunch::GetSavedInputFocus(), 1);
    // Off: the menu never launches.
    Frames(2000);
    EXPECT_FALSE(AutoLaunch::IsLaunched());
}

} // namespace

namespace {

TEST_F(AutoLaunchTest, TheMenuLoopResetsTheModeAndRunsItsFrame)
{
    ReadConfig("[AUTOLAUNCH]\nMODE=Replay\nLAUNCHTIME=1\n");
    Frames(2);
    ASSERT_TRUE(AutoLaunch::IsLaunched());
    EXPECT_FALSE(AutoLaunch::IsRaceHandled());

    // In quick-race mode a launch time that has passed launches within the loop's first
    // frame, which ends the loop with a session to start. (Without an engine the loop's
    // frames take no time.)
    AutoLaunch::SetLaunchTime(0.0f);
    AutoLaunch::SetMode(AutoLaunch::kQuickRace);
    EXPECT_EQ(Options::Setup(), 0);
    EXPECT_EQ(Options::GetSessionStartCount(), 1);
}

} // namespace
