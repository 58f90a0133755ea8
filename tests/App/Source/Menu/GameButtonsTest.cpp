// The buttons that choose a game mode and carry the player between the menus and the
// sessions, on screens with the pages they lead to, the profile and the game set as the
// cases need them.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/gamebuttons.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "Framework/ConfigTree.h"
#include "Net/netcomm.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Runs menu buttons through their release and update hooks and checks what they change in the
// program's shared state: the profile, the game session, the menu result and the page shown. A
// test places a button on the home page, sets the mode and session it depends on, calls the hook
// and then reads the result. The order matters, because the hooks act on the state they find when
// called. Page switches may fade, so they are read through Shown, which first lets the fade
// finish. A hook's return value tells whether the button's RELEASE actions follow: 0 lets them
// run, -1 does not.
class GameButtonsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The screens are not deleted through this pointer; TearDown ends them with
        // Options_Screens::Destroy.
        screens_ = new tarn::test::TestScreens();
        Options_Layer* layer = tarn::test::AddLayer(*screens_, "MAIN");
        // The pages the buttons may lead to have to exist before a release, and the names must
        // match the strings the tests compare with.
        for (const char* name : {"HOME", "OTHER", "MAIN MENU", "LOADING PAGE", "MPRULESSETTINGS", "MONITOR_SINGLE",
                                 "MONITOR_TIMETRIAL", "MONITOR_MPHOST", "MONITOR_SCHOOL", "P1", "P2", "RACE_WIN",
                                 "RACE_PODIUM_2ND", "RACE_PODIUM_3RD", "RACE_WEEKEND_RESULTS_SINGLE"})
            tarn::test::AddPage(*screens_, layer, name);
        home_ = screens_->FindPage("HOME");
        // Starting on HOME gives the tests a neutral page: reading HOME after a release means that
        // no switch took place.
        screens_->GoToPage("HOME", false);
    }

    void TearDown() override
    {
        // The screens go before the program state under them, the reverse of the order in SetUp.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // The button on the home page.
    template <typename Button>
    Button* Place(Button* button)
    {
        button->SetRect(100, 140, 100, 356);
        screens_->AddGizmoToPage(button, home_);
        return button;
    }

    // The page shown once any fade has run its course.
    std::string Shown()
    {
        // The limit of ten rounds keeps a fade that never ends from hanging the test; the page
        // comparison then fails instead.
        for (int i = 0; i < 10 && (screens_->IsFading() || screens_->IsSwitchPending()); ++i)
            screens_->RunFade(1.0f);
        const char* name = screens_->GetCurrentPageName();
        // A std::string must not be built from a null pointer, so having no current page reads as
        // an empty name.
        return name ? name : "";
    }

    // Takes an int so that the case tables can hold their modes as plain numbers.
    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }

    tarn::test::TestScreens* screens_ = nullptr;
    Options_Page* home_ = nullptr;
};

TEST_F(GameButtonsTest, TheQuickRaceButtonChoosesItsModeAndTheQuickRaceDefaults)
{
    // The test starts in another mode and with both quick race switches on, so that the new mode
    // and the two zeros below can only come from the release.
    SetMode(kModePractice);
    gPlayerFile.Mode(pf::Reconnaissance, kModeQuickRace).Set(1);
    gPlayerFile.Mode(pf::GridWalkthrough, kModeQuickRace).Set(1);
    auto* button = Place(new Options_SelectGameModeButton(kModeQuickRace));
    EXPECT_TRUE(button->GetPageFade());
    // 0: the menu file's RELEASE actions (the mode's page) follow.
    EXPECT_EQ(button->OnReleaseHook(), 0);
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModeQuickRace);
    EXPECT_EQ(gPlayerFile.gameDatabaseReload, 1);
    EXPECT_EQ(gPlayerFile.Mode(pf::Reconnaissance, kModeQuickRace).Get(), 0);
    EXPECT_EQ(gPlayerFile.Mode(pf::GridWalkthrough, kModeQuickRace).Get(), 0);
}

TEST_F(GameButtonsTest, TheArcadeButtonChoosesItsModeOnlyWithTheArcadeFeatureAndDoesTheRestEitherWay)
{
    // The game has the feature on; the menus ask for it by the feature table's name.
    ASSERT_TRUE(gGame.IsFeatureEnabled(Game::kArcadeFeature));
    // The feature is on in the first round and off in the second. Mode, filter and pit stop switch
    // are set again in each round, so the second does not pass on what the first left behind.
    for (const bool feature : {true, false}) {
        SCOPED_TRACE(feature);
        ASSERT_TRUE(gGame.SetFeatureEnabled(Game::kArcadeFeature, feature));
        SetMode(kModeRaceWeekend);
        gPlayerFile[pf::USEFILTER].Set(true);
        gPlayerFile.Mode(pf::ForcePitStop, kModeArcade).Set(true);
        auto* button = Place(new Options_SelectGameModeButton(kModeArcade));
        EXPECT_EQ(button->OnReleaseHook(), 0);
        // Without the feature the mode stays at the race weekend set above, yet the release still
        // returns 0 and clears both switches.
        EXPECT_EQ(gPlayerFile.GetGameMode(), feature ? kModeArcade : kModeRaceWeekend);
        EXPECT_FALSE(gPlayerFile[pf::USEFILTER].Get());
        EXPECT_FALSE(gPlayerFile.Mode(pf::ForcePitStop, kModeArcade).Get());
    }
    // The last round leaves the feature off in the global game, so it is switched back on here.
    gGame.SetFeatureEnabled(Game::kArcadeFeature, true);
}

TEST_F(GameButtonsTest, TheChampionshipLockButtonIsUsableOnlyWhileTheChampionshipIsLocked)
{
    // gold and pass are the thresholds as the database holds them, with null for a missing key;
    // disabled is true once both are met. With "3" and "5", three golds and one pass make only 4
    // towards the pass threshold, so the button stays usable. A second pass makes 5 and disables
    // it.
    struct Case {
        const char* gold;
        const char* pass;
        int golds;
        int passes;
        bool disabled;
    };
    // A missing key counts as met; the pass count adds the golds.
    const Case cases[] = {
        {nullptr, nullptr, 0, 0, true}, {"3", nullptr, 2, 0, false}, {"3", nullptr, 3, 0, true},
        {"3", "5", 3, 1, false},        {"3", "5", 3, 2, true},      {nullptr, "5", 0, 4, false},
    };
    auto* button = Place(new Options_ButtonChampLocked());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.golds) + " golds, " + std::to_string(c.passes) + " passes");
        // Both keys are removed first, or a case with a missing key would still see the threshold
        // of the case before it.
        gGameDatabase.Remove("UnlockGold");
        gGameDatabase.Remove("UnlockPass");
        if (c.gold)
            gGameDatabase.AddNode("UnlockGold", c.gold, nullptr, nullptr);
        if (c.pass)
            gGameDatabase.AddNode("UnlockPass", c.pass, nullptr, nullptr);
        PlayerProgress& progress = gPlayerFile.progress;
        progress.Reset();
        // The golds are recorded first, then the passes. Each result gets its own name, "0", "1"
        // and so on, so that no two are recorded for the same challenge.
        for (int i = 0; i < c.golds + c.passes; ++i)
            progress.RecordChallengeResult(i < c.golds ? PlayerProgress::kGoldMedal : PlayerProgress::kPassMedal, 60.0f,
                                           std::to_string(i).c_str());
        // The totals are brought up to date after the last result and before the button looks at
        // the progress.
        progress.UpdateTotals();
        button->OnUpdateHook();
        EXPECT_EQ(button->IsDisabled(), c.disabled);
    }
}

// The comma-separated names are matched to modes by position: the first serves kModeCurrent, the
// second practice and the third the quick race. The race weekend lies past the end of the list.
TEST_F(GameButtonsTest, ThePageByGameModeComesFromCaptionThreeTakenOnTheFirstEntry)
{
    auto* button = Place(new Options_GotoByGameModeButton());
    button->SetCaption2("hidden");
    button->SetCaption3("OTHER,P1,P2");
    button->OnPageEnter();
    EXPECT_STREQ(button->GetCaption2().GetText(), "");
    EXPECT_STREQ(button->GetCaption3().GetText(), "");
    // A later entry keeps the names.
    button->SetCaption3("P2,P2,P2");
    // Had this entry read the caption again, practice would lead to P2 in the cases below instead
    // of P1.
    button->OnPageEnter();
    const struct {
        int mode;
        const char* page;
    } cases[] = {{kModePractice, "P1"}, {kModeQuickRace, "P2"}, {kModeRaceWeekend, "HOME"}, {kModeCurrent, "OTHER"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts from HOME again, so the mode without a name is seen to stay there
        // rather than on the page of the case before.
        screens_->GoToPage("HOME", false);
        SetMode(c.mode);
        EXPECT_EQ(button->OnReleaseHook(), 0);
        // The race weekend has no name: no page switch.
        EXPECT_EQ(Shown(), c.page);
    }
}

TEST_F(GameButtonsTest, TheWeekendRestartStartsAtTheFirstSessionTheSwitchesRun)
{
    // The switches stand in the order in which the sessions are run, and session is the first one
    // switched on. With practice 1, qualifying and warmup all on, the weekend starts at practice
    // 1; with none on, it starts at the race.
    struct Case {
        bool practice1, practice2, qualify, qualify2, warmup;
        int32_t session;
    };
    const Case cases[] = {
        {false, false, false, false, false, kSessionRace1}, {false, false, true, false, false, kSessionQualify},
        {true, false, true, false, true, kSessionPractice1}, {false, true, true, false, false, kSessionPractice2},
        {false, false, false, false, true, kSessionWarmup},
    };
    const int mode = kModeRaceWeekend;
    for (const Case& c : cases) {
        // All the switches are written in every round, so no row inherits one from the row before.
        gPlayerFile.Mode(pf::RunPractice1, mode).Set(c.practice1);
        gPlayerFile.Mode(pf::RunPractice2, mode).Set(c.practice2);
        gPlayerFile.Mode(pf::RunQualify, mode).Set(c.qualify);
        gPlayerFile.Mode(pf::RunQualify2, mode).Set(c.qualify2);
        gPlayerFile.Mode(pf::RunWarmup, mode).Set(c.warmup);
        EXPECT_EQ(Options_ButtonRestartWeekend::FirstSessionOfWeekend(mode), c.session);
    }
    // A quick race starts at the race itself, and a replay has no first session, which is reported
    // as -1.
    EXPECT_EQ(Options_ButtonRestartWeekend::FirstSessionOfWeekend(kModeQuickRace), kSessionRace1);
    EXPECT_EQ(Options_ButtonRestartWeekend::FirstSessionOfWeekend(kModeReplay), -1);

    // Only the confirming twin acts.
    gGame.SetSessionType(kSessionRace1);
    SetMode(mode);
    auto* first = Place(new Options_ButtonRestartWeekend(841));
    // The last row left only the warmup switched on, so a button that acted would have moved the
    // session from the race to the warmup.
    EXPECT_EQ(first->OnReleaseHook(), 0);
    EXPECT_EQ(gGame.GetSessionType(), kSessionRace1);
}

TEST_F(GameButtonsTest, TheNextSessionButtonSkipsWhatTheRulesSwitchOffAndNamesWhatFollows)
{
    auto* button = Place(new Options_NextSessionButton());
    // A championship runs qualify 2 unless the game database says to skip it.
    EXPECT_FALSE(Options_NextSessionButton::IsSessionSwitchedOff(kSessionQualify2, kModeChampionship));
    // The same question is asked before and after the key is added, so only the key can account
    // for the different answer.
    gGameDatabase.AddNode("SkipQualifying2", "1", nullptr, nullptr);
    EXPECT_TRUE(Options_NextSessionButton::IsSessionSwitchedOff(kSessionQualify2, kModeChampionship));
    // Races and the results never are.
    EXPECT_FALSE(Options_NextSessionButton::IsSessionSwitchedOff(kSessionRace1, kModeRaceWeekend));
    EXPECT_FALSE(Options_NextSessionButton::IsSessionSwitchedOff(kSessionEventResults, kModeRaceWeekend));

    // During a race the caption reads "CONTINUE", even when the weekend ends after it.
    SetMode(kModeRaceWeekend);
    // With the second race off, nothing follows the first one, which is the case where another
    // caption might be expected.
    gPlayerFile.Mode(pf::RunSecondRace, kModeRaceWeekend).Set(false);
    gGame.SetSessionType(kSessionRace1);
    button->OnUpdateHook();
    EXPECT_STREQ(button->GetCaption1().GetText(), "CONTINUE");
    // In practice with nothing left before the race it still leads to the race.
    gGame.SetSessionType(kSessionPractice2);
    gPlayerFile.Mode(pf::RunPractice2, kModeRaceWeekend).Set(true);
    // Practice 2 is switched on, so the update has no reason to skip the current session and only
    // the caption is at stake.
    button->OnUpdateHook();
    EXPECT_STREQ(button->GetCaption1().GetText(), "CONTINUE");
}

// The update skips sessions that are switched off by moving on until one is switched on. If the
// network refuses to advance, the session never changes, so the loop must notice that and leave.
TEST_F(GameButtonsTest, AHostWhoseSessionWillNotMoveOnLeavesTheSkippingLoop)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetAdvanceRefused(true);
    SetMode(kModeRaceWeekend);
    // Practice 1 is both switched off and the current session, which is what makes the update try
    // to skip it.
    gPlayerFile.Mode(pf::RunPractice1, kModeRaceWeekend).Set(false);
    gGame.SetSessionType(kSessionPractice1);
    auto* button = Place(new Options_NextSessionButton());
    // Returns at all: the session stays, and the next frame tries again.
    button->OnUpdateHook();
    EXPECT_EQ(gGame.GetSessionType(), kSessionPractice1);
    // Hosting hides the button.
    EXPECT_FALSE(button->IsVisible());
    EXPECT_EQ(button->StepSession(true), 1);
}

TEST_F(GameButtonsTest, TheDriveButtonNamesTheSessionAndLeavesForTheTrackWithoutActions)
{
    auto* button = Place(new Options_ToRealtimeButton());
    // The results row has no text of its own: it shows the practice captions, and the button is
    // disabled but still visible.
    const struct {
        int32_t session;
        const char* caption1;
        const char* caption2;
        bool disabled;
    } cases[] = {
        {kSessionRace1, "RACE", "START THE RACE", false},
        {kSessionQualify, "DRIVE", "SET YOUR QUALIFYING TIME", false},
        {kSessionQualify2, "DRIVE", "SET YOUR QUALIFYING TIME", false},
        {kSessionWarmup, "DRIVE", "WARMUP BEFORE THE RACE", false},
        {kSessionEventResults, "DRIVE", "DO A PRACTICE RUN ON THE TRACK", true},
    };
    SetMode(kModeQuickRace);
    // Slots still running: the session is not over for the computer cars.
    gPlayerFile[pf::NoAIControl].Set(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        gGame.SetSessionType(c.session);
        button->OnUpdateHook();
        // The captions are compared by key, so the check does not depend on the text shown for it.
        EXPECT_STREQ(button->GetCaption1().GetKey(), c.caption1);
        EXPECT_STREQ(button->GetCaption2().GetKey(), c.caption2);
        EXPECT_EQ(button->IsDisabled(), c.disabled);
        EXPECT_TRUE(button->IsVisible());
    }
    // Only the mode changes here. The session is still the results from the last row, which left
    // the button visible, so the driving school alone hides it.
    SetMode(kModeDrivingSchool);
    button->OnUpdateHook();
    EXPECT_FALSE(button->IsVisible());

    // The result is cleared first, so the 2 below can only come from this release.
    screens_->SetMenuResult(0);
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_EQ(screens_->GetMenuResult(), 2);
}

TEST_F(GameButtonsTest, TheCircuitButtonLoadsOfflineAndShowsTheRulesInMultiplayer)
{
    auto* button = Place(new Options_CircuitSelectButton());
    // The track statistics are switched on beforehand so that the release can be seen to switch
    // them off.
    gPlayerFile[pf::DisplayTrackStats].Set(true);
    SetMode(kModeQuickRace);
    screens_->SetMenuResult(0);
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_FALSE(gPlayerFile[pf::DisplayTrackStats].Get());
    EXPECT_EQ(screens_->GetMenuResult(), 1);
    EXPECT_EQ(Shown(), "LOADING PAGE");

    // In multiplayer the menu result must stay 0: the release only switches the page and does not
    // ask to load.
    SetMode(kModeMultiplayer);
    screens_->SetMenuResult(0);
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_EQ(screens_->GetMenuResult(), 0);
    EXPECT_EQ(Shown(), "MPRULESSETTINGS");
}

TEST_F(GameButtonsTest, TheMonitorButtonAddsTheGameModesSuffixToItsActionsPage)
{
    auto* button = Place(new Options_ButtonRTNav());
    // Without a RELEASE action nothing happens.
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_EQ(Shown(), "HOME");
    // MONITOR itself is not among the pages made in SetUp; only the names with a suffix exist. The
    // action serves as the source of the base name.
    button->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "MONITOR"));
    const struct {
        int mode;
        const char* page;
    } cases[] = {{kModePractice, "MONITOR_SINGLE"},     {kModeChampionship, "MONITOR_SINGLE"},
                 {kModeArcade, "MONITOR_SINGLE"},       {kModeTimeTrial, "MONITOR_TIMETRIAL"},
                 {kModeDrivingSchool, "MONITOR_SCHOOL"}, {kModeMultiplayer, "MONITOR_MPHOST"}};
    // Hosting gives the multiplayer row its MPHOST suffix. It stays set for the other rows, whose
    // pages follow from the game mode alone.
    NetComm::SetMode(kNetPlayerHost);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        screens_->GoToPage("HOME", false);
        SetMode(c.mode);
        // -1: the action itself never runs.
        EXPECT_EQ(button->OnReleaseHook(), -1);
        EXPECT_EQ(Shown(), c.page);
    }
}

// The session is already at the results, so the release ends the event: it sets menu result 3 and
// shows the main menu.
TEST_F(GameButtonsTest, AfterAQuickRacesResultsThePostRaceButtonEndsTheEvent)
{
    auto* button = Place(new Options_ButtonPostRaceNav());
    SetMode(kModeQuickRace);
    gGame.SetSessionType(kSessionEventResults);
    screens_->SetMenuResult(0);
    EXPECT_EQ(button->OnReleaseHook(), 0);
    EXPECT_EQ(screens_->GetMenuResult(), 3);
    EXPECT_EQ(Shown(), "MAIN MENU");
    // It leaves without the fade from then on.
    EXPECT_FALSE(button->GetPageFade());
    // No profile is loaded: the career it saves goes nowhere, not into the working folder.
    EXPECT_FALSE(std::filesystem::exists(Career::kCareerFileName));
}

TEST_F(GameButtonsTest, TheControlsButtonActsOnlyWhileASessionRuns)
{
    auto* button = Place(new Options_BasicControlNavButton());
    SetMode(kModeQuickRace);
    // A session type alone is not enough. The first release finds the game not running and stays
    // on HOME; only the state changes before the second. Both return -1, so the page is what tells
    // them apart.
    gGame.SetSessionType(kSessionQualify);
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_EQ(Shown(), "HOME");
    gGame.SetState(kStateRunning);
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_EQ(Shown(), "MONITOR_SINGLE");
}

TEST_F(GameButtonsTest, TheBackButtonGoesBackInTheHistoryAndRunsNoActions)
{
    auto* button = Place(new O_BackButton());
    // The action is a decoy: if the button ran it, the page would be P2.
    button->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "P2"));
    // The history now reads HOME, OTHER, HOME, so one step back leads to OTHER.
    screens_->GoToPage("OTHER", false);
    screens_->GoToPage("HOME", false);
    // This calls OnRelease itself rather than the hook, so the check covers the whole release,
    // including whether the action runs.
    EXPECT_EQ(button->OnRelease(), 1);
    EXPECT_EQ(Shown(), "OTHER");
}

} // namespace
