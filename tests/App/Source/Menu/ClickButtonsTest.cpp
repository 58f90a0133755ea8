// The one-purpose click buttons and check boxes: the bound profile boxes, the online sort
// buttons, the quick race, the mode suffix of the navigation button, the locale and
// register checks, saved games, the qualifying order, the kick request and the boxes on
// the time scale, force feedback and weather.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/clickbuttons.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Each test builds the widgets it needs, calls their hooks directly instead of sending input, and
// then reads the result from global state: the player file, the screens, the slots or the time
// scale. The helpers place and initialise a gizmo, and one of them also enters it in the screens'
// table by type, which is how one widget reaches another. Since that state outlives a test, tests
// set the values they depend on first, and the teardown resets the control set pointer and the
// enacted flag.
class ClickButtonsTest : public widget_test::WidgetTest {
protected:
    // The control set belongs to a unique_ptr inside the test body, which is gone when this runs,
    // so the global pointer must be cleared before the base tears down the widgets. The enacted
    // flag is static and would otherwise make the next grid test's first release do nothing.
    void TearDown() override
    {
        gPlayerFile.controlSet = nullptr;
        Options_ButtonMPEnactQualPositions::ResetEnacted();
        WidgetTest::TearDown();
    }

    static int32_t Type(const char* name) { return FindGizmoType(name); }

    // The rectangle is given as top, bottom, left, right, and it is set before Init so that Init
    // already sees the final place. The pointer comes back with its own type, so a test can call
    // the hooks of the concrete class.
    template <typename G>
    G* Put(G* gizmo)
    {
        Place(gizmo, 100, 120, 100, 200);
        gizmo->Init();
        return gizmo;
    }

    // Entering the gizmo under its type id is what lets other widgets find it; Put alone does not
    // do this. A second gizmo of the same type replaces the first in the table.
    template <typename G>
    G* Unique(G* gizmo, const char* typeName)
    {
        Put(gizmo);
        screens_->gizmosById[Type(typeName)] = gizmo;
        return gizmo;
    }

    // The type name alone decides which setting the box is bound to; the class is the same for
    // each of them.
    Options_SBCheckBox* Box(const char* typeName) { return Put(new Options_SBCheckBox(Type(typeName))); }

    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }
};

TEST_F(ClickButtonsTest, TheMessageCentreBoxTogglesBetweenOffAndFullDetail)
{
    Options_SBCheckBox* box = Box("App_SpinBox_GameOpt_MessageCenterDetail");
    // Level 2 is neither of the two values the box writes, so this shows that a level other than 0
    // counts as on and goes to 0 first.
    gPlayerFile[pf::MessageCenterDetail].Set(2);
    box->OnPressHook();
    EXPECT_EQ(gPlayerFile[pf::MessageCenterDetail].Get(), 0);
    // The check state runs against intuition: 1 goes with the setting off and 0 with the setting
    // on.
    EXPECT_EQ(box->GetCheckState(), 1);
    box->OnPressHook();
    EXPECT_EQ(gPlayerFile[pf::MessageCenterDetail].Get(), 3);
    EXPECT_EQ(box->GetCheckState(), 0);

    // Other boxes toggle their setting between 0 and 1, or invert their byte.
    Options_SBCheckBox* replays = Box("APP_ToggleButton_Replay");
    gPlayerFile[pf::RecordReplays].Set(0);
    replays->OnPressHook();
    EXPECT_EQ(gPlayerFile[pf::RecordReplays].Get(), 1);
    Options_SBCheckBox* laps = Box("APP_CheckBox_DistanceInLaps");
    // The starting value is not fixed here, so the test only asks that the press inverts it.
    const bool before = gPlayerFile[pf::RaceDistanceInLaps].Get();
    laps->OnPressHook();
    EXPECT_NE(gPlayerFile[pf::RaceDistanceInLaps].Get(), before);
    // A type without a binding changes nothing.
    Options_SBCheckBox* none = Box("App_Checkbox_ScaleTOD");
    // With neither a byte nor an integer bound, the press has nothing to write and returns 0.
    EXPECT_EQ(none->BoundByte(), nullptr);
    EXPECT_EQ(none->BoundInteger(), nullptr);
    EXPECT_EQ(none->OnPressHook(), 0);
}

TEST_F(ClickButtonsTest, ALockedBoxIsDisabledOnlyWhileASessionRuns)
{
    Options_SBCheckBox* box = Box("App_Checkbox_CornerMarkers");
    ASSERT_TRUE(box->IsLocked());
    gPlayerFile[pf::CornerMarkers].Set(true);
    // State 5 plays the running session and state 2 further down the idle game. The lock is worked
    // out on page entry, so each change of state is followed by OnPageEnter before the box is
    // looked at.
    gGame.SetState(5);
    box->OnPageEnter();
    EXPECT_TRUE(box->IsDisabled());
    // A disabled box shows its usual state plus 4: the setting is on, so 0 becomes 4, and after it
    // is switched off below, 1 becomes 5.
    EXPECT_EQ(box->GetCheckState(), 4);
    // The hook is called directly on the disabled box, so the hook itself has to refuse the
    // change.
    box->OnPressHook();
    EXPECT_TRUE(gPlayerFile[pf::CornerMarkers].Get());
    // The setting changes behind the box's back; entering the page again makes the box read it
    // anew.
    gPlayerFile[pf::CornerMarkers].Set(false);
    box->OnPageEnter();
    EXPECT_EQ(box->GetCheckState(), 5);

    gGame.SetState(2);
    box->OnPageEnter();
    EXPECT_FALSE(box->IsDisabled());
    box->OnPressHook();
    EXPECT_TRUE(gPlayerFile[pf::CornerMarkers].Get());
    EXPECT_EQ(box->GetCheckState(), 0);

    // An unlocked box stays usable in a running session.
    gGame.SetState(5);
    Options_SBCheckBox* letterbox = Box("App_Checkbox_Letterbox");
    letterbox->OnPageEnter();
    EXPECT_FALSE(letterbox->IsDisabled());
}

TEST_F(ClickButtonsTest, ShowingAllLobbyPlayersEmptiesTheLoggedPlayersList)
{
    // The box finds this list by its type, so it has to be registered through Unique and not
    // merely placed.
    auto* players = Unique(new Options_ScrollingSelect(), "App_Unique_Selbox_Online_LoggedPlayers");
    players->AddRow("Ann");
    players->AddRow("Bob");
    Options_SBCheckBox* box = Box("App_SpinBox_Players_Online_ShowAll");
    const bool before = gPlayerFile[pf::ShowAllLobbyPlayers].Get();
    box->OnPressHook();
    EXPECT_NE(gPlayerFile[pf::ShowAllLobbyPlayers].Get(), before);
    // Both rows go at once, whichever way the setting was flipped.
    EXPECT_EQ(players->GetRowCount(), 0);
}

TEST_F(ClickButtonsTest, AControlSetBoxWritesTheSetThatIsCurrentNow)
{
    auto first = std::make_unique<ControlSet>();
    // The player file only borrows the set; the unique_ptr stays the owner and must outlive each
    // press that uses it.
    gPlayerFile.controlSet = first.get();
    Options_SBCheckBox* box = Box("App_Checkbox_MouseThrottle");
    first->mouseThrottle.Set(false);
    box->OnPressHook();
    EXPECT_TRUE(first->mouseThrottle.Get());

    // The sets are read again: the box reaches the new set, never the freed one.
    auto second = std::make_unique<ControlSet>();
    // The new set starts at false, so the true found later can only come from the press after the
    // switch.
    second->mouseThrottle.Set(false);
    gPlayerFile.controlSet = second.get();
    // The first set is freed before the press, so a box that had kept a pointer from its first
    // press would write to freed memory here.
    first.reset();
    box->OnPressHook();
    EXPECT_TRUE(second->mouseThrottle.Get());
    gPlayerFile.controlSet = nullptr;
    // Without a current control set there is nothing to bind to, and the press returns 0 instead
    // of following the null pointer.
    EXPECT_EQ(box->OnPressHook(), 0);
}

TEST_F(ClickButtonsTest, SortButtonsFlipTheirColumnAndStartANewColumnAscending)
{
    auto* games = Put(new Options_OnlineGameList());
    // Cells are separated by tabs: two tabs put the name in cell 2, and five more put the ping in
    // cell 7.
    games->AddRow("\t\tb\t\t\t\t\t40");
    games->AddRow("\t\tc\t\t\t\t\t100");
    games->AddRow("\t\ta\t\t\t\t\t9");
    auto* byGame = Put(new Options_Online_Button_SortGames(Type("App_Button_OnlineSortByGame")));
    auto* byPing = Put(new Options_Online_Button_SortGames(Type("App_Button_OnlineSortByPing")));
    // Joins the names in row order, so that one string shows the whole sorting. Index 2 is a
    // character position: the two leading tabs take 0 and 1, and the one-letter name follows.
    auto order = [&] {
        std::string names;
        for (int i = 0; i < games->GetRowCount(); ++i)
            names += games->GetRowText(i)[2];
        return names;
    };
    byGame->OnPressHook();
    EXPECT_EQ(order(), "abc");
    byGame->OnPressHook();
    EXPECT_EQ(order(), "cba");
    // Ping sorts cell 7 as numbers, starting ascending.
    byPing->OnPressHook();
    // The list stood at "cba" before this press. Sorted as text the pings would run 100, 40, 9 and
    // leave it at "cba", so "abc" proves the comparison by number.
    EXPECT_EQ(order(), "abc"); // 9, 40, 100
    // The sort column is not the cell index: column 5 is the one that reads cell 7.
    EXPECT_EQ(games->GetSortColumn(), 5);
    byPing->OnPressHook();
    EXPECT_EQ(order(), "cba");

    // The buttons take their selected look from the list's current sort column during the update,
    // so both must be updated before they are compared.
    byGame->OnUpdateHook();
    byPing->OnUpdateHook();
    EXPECT_FALSE(byGame->IsSelected());
    EXPECT_TRUE(byPing->IsSelected());
}

TEST_F(ClickButtonsTest, TheQuickRaceDrawsAFieldAndAStartingPlaceInTheBackHalf)
{
    auto* button = Put(new Options_JustRaceButton(Type("App_JustRace_Button")));
    for (unsigned seed = 1; seed <= 200; ++seed) {
        // A fixed seed for each round makes a failing draw repeatable, and the seed is printed
        // with the failed assertion.
        Options_JustRaceButton::Random().seed(seed);
        // The release below switches the settings type to 3, so it is put back to 1 each round;
        // otherwise later rounds could not show that the button changes it.
        SetMode(1);
        EXPECT_EQ(button->OnReleaseHook(), -1);
        const int n = gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get();
        const int place = gPlayerFile[pf::QuickRaceStartingPos].Get();
        ASSERT_EQ(static_cast<int>(gPlayerFile[pf::SettingsType].Get()), 3);
        // With 10 opponents the place lies between 5 and 9. The max only matters for an empty
        // field, where n - 1 would be -1 and the upper bound has to stay at 0.
        ASSERT_GE(place, n / 2) << seed;
        ASSERT_LE(place, std::max(n / 2, n - 1)) << seed;
        EXPECT_FALSE(gPlayerFile.Mode(pf::RunQualify, kModeRaceWeekend).Get());
    }
    EXPECT_EQ(screens_->GetMenuResult(), 1);

    // A field clamped to one opponent leaves no range to draw from: the place is 0.
    gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).SetRange(0, 1);
    button->OnReleaseHook();
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get(), 1);
    EXPECT_EQ(gPlayerFile[pf::QuickRaceStartingPos].Get(), 0);
}

TEST_F(ClickButtonsTest, TheNavigationButtonGoesToThePageOfTheGameMode)
{
    auto* button = Put(new Options_ButtonNav(Type("APP_Button_Nav")));
    EXPECT_EQ(button->OnReleaseHook(), 0); // no RELEASE action: the base goes on
    // The action's page name is only the stem; the button appends the suffix of the current game
    // mode to it.
    button->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "SETUP"));
    struct Case {
        int mode;
        bool endurance;
        const char* page;
    } cases[] = {
        {1, false, "SETUP_PRACTICE"}, {3, false, "SETUP_GRANDPRIX"},
        {4, false, "SETUP_CHAMP"},    {5, false, "SETUP_MPCLIENT"}, {9, false, "SETUP_SCHOOL"},
        {6, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        gPlayerFile[pf::EnduranceEvent].Set(c.endurance);
        // PageForMode only builds the name, so none of these pages has to exist. Mode 6 has no
        // page of its own and gives an empty name.
        EXPECT_EQ(Options_ButtonNav::PageForMode("SETUP"), c.page);
    }
    // The loop ended with mode 6, which leads nowhere, so practice is chosen again and its page is
    // created for the release to land on.
    SetMode(1);
    tarn::test::AddPage(*screens_, layer_, "SETUP_PRACTICE");
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "SETUP_PRACTICE");
}

TEST_F(ClickButtonsTest, AmericanOnlyButtonsDisappearInAnyOtherLocale)
{
    Dictionary::Add("__OSC_LOCALE_STRING", "american");
    auto* button = Put(new Options_AmericanOnlyButton(Type("APP_Button_AmericanOnly")));
    button->OnUpdateHook();
    EXPECT_TRUE(button->IsVisible());
    // The dictionary is emptied so that the second locale is the only entry under its key. The
    // button looks the locale up again on each update, so no new button is needed.
    Dictionary::Reset();
    Dictionary::Add("__OSC_LOCALE_STRING", "British");
    button->OnUpdateHook();
    EXPECT_FALSE(button->IsVisible());
    EXPECT_TRUE(button->IsDisabled());
}

TEST_F(ClickButtonsTest, DifferentPasswordsOpenTheFailurePage)
{
    tarn::test::AddPage(*screens_, layer_, "JOIN FAILURE PAGE");
    auto* button = Put(new Options_Online_Button_Register(Type("App_Online_Button_Register")));
    std::strcpy(MenuTextBuffers::onlineUserName, "ann");
    // Entering the page clears a user name left from an earlier visit. The passwords are therefore
    // written afterwards, as a user would type them.
    button->OnPageEnter();
    EXPECT_STREQ(MenuTextBuffers::onlineUserName, "");
    std::strcpy(MenuTextBuffers::onlinePassword, "one");
    std::strcpy(MenuTextBuffers::confirmPassword, "two");
    // The mismatch is found before anything else happens with the registration: the press returns
    // 0, having set the text and changed the page.
    EXPECT_EQ(button->OnPressHook(), 0);
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Password Confirmation Failed!|Please re-enter passwords");
    EXPECT_STREQ(screens_->GetCurrentPageName(), "JOIN FAILURE PAGE");
}

TEST_F(ClickButtonsTest, LoadingAMissingSavedGameShowsWhyOnTheFailurePage)
{
    tarn::test::AddPage(*screens_, layer_, "JOIN FAILURE PAGE");
    // The message is a dictionary key, so the failure page has to show the translated text and not
    // the key.
    Dictionary::Add("No Games Available", "Nothing saved");
    auto* button = Put(new Options_ButtonLoadGame(Type("APP_Button_LoadGame")));
    button->OnPageEnter();
    EXPECT_TRUE(button->IsDisabled());
    // The button is already disabled, yet its hook is called directly: the hook checks for a saved
    // game itself and reports the reason.
    EXPECT_EQ(button->OnReleaseHook(), -1);
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Nothing saved");
    EXPECT_STREQ(screens_->GetCurrentPageName(), "JOIN FAILURE PAGE");
    // The quick race sets the menu result to 1 when it starts, so any other value shows that no
    // race was begun.
    EXPECT_NE(screens_->GetMenuResult(), 1);
}

TEST_F(ClickButtonsTest, TheChosenQualifyingOrderBecomesTheGridOnce)
{
    Options_SelBoxMPQualOrder::ClearPanes();
    // The arguments are pane, position and slot: slot 7 comes first and slot 2 second, so they
    // receive grid places 1 and 2.
    Options_SelBoxMPQualOrder::InsertAt(0, 0, 7);
    Options_SelBoxMPQualOrder::InsertAt(0, 1, 2);
    auto* button = Put(new Options_ButtonMPEnactQualPositions(0));
    button->OnReleaseHook();
    EXPECT_EQ(gDynMan.GetSlot(7).GetRaceStatus().gridPosition, 1);
    EXPECT_EQ(gDynMan.GetSlot(2).GetRaceStatus().gridPosition, 2);
    button->OnUpdateHook();
    EXPECT_TRUE(button->IsDisabled());
    // The value 9 is a marker: if the second release applied the order again, slot 7 would go back
    // to place 1.
    gDynMan.GetSlot(7).GetRaceStatus().gridPosition = 9;
    button->OnReleaseHook();
    EXPECT_EQ(gDynMan.GetSlot(7).GetRaceStatus().gridPosition, 9);

    // A full pane has no terminator: the walk stops at its end.
    Options_ButtonMPEnactQualPositions::ResetEnacted();
    for (int i = 0; i < Options_SelBoxMPQualOrder::kPaneSize; ++i)
        Options_SelBoxMPQualOrder::panes[0][i] = i;
    button->OnReleaseHook();
    // Each entry i holds slot i, which gets place i + 1, so slot 103 ends at 104.
    EXPECT_EQ(gDynMan.GetSlot(103).GetRaceStatus().gridPosition, 104);
}

TEST_F(ClickButtonsTest, ADedicatedServersGridHandsThePressedDriverToTheKickButton)
{
    Slot& car = gDynMan.GetSlot(4);
    car.GetVehicle().SetController(kControllerComputer, false);
    std::strcpy(car.GetDriver(0).name, "Bob");
    car.GetRaceStatus().position = 1;
    // The grid hands over the driver by looking for the kick button under its type, so the button
    // must be registered before the press.
    auto* kick = Unique(new Options_MultiKickPlayer(), "APP_Button_Multiplayer_KickPlayer");
    auto* grid = Place(new Options_SelboxRaceGrid(0, false), 100, 300, 0, 400);
    grid->Init();
    grid->Refresh(nullptr);
    ASSERT_EQ(grid->GetRowCount(), 1);
    NetComm::SetMode(1); // the dedicated host
    // The grid's top is at 100, so half a row height further down is the middle of the first row,
    // the only one.
    screens_->SetCursorPosition(10, 100 + grid->GetRowHeight() / 2);
    grid->OnPress();
    EXPECT_EQ(kick->GetSelectedSlot(), 4);
    EXPECT_STREQ(kick->GetCaption1().GetText(), "Bob");

    kick->OnReleaseHook();
    int32_t request = 0, slot = 0;
    // Taking a request also removes it, which is why the last check of this test can expect none
    // to be left.
    ASSERT_TRUE(NetComm::TakeAdminRequest(&request, &slot));
    EXPECT_EQ(request, NetComm::kAdminKick);
    EXPECT_EQ(slot, 4);
    // The choice is dropped once the request is made, so a second release cannot kick the same
    // slot again.
    EXPECT_EQ(kick->GetSelectedSlot(), -1);
    // Without a chosen driver nothing is asked for.
    kick->OnReleaseHook();
    EXPECT_FALSE(NetComm::TakeAdminRequest(&request, &slot));
}

TEST_F(ClickButtonsTest, TimeForceFeedbackAndWeatherBoxes)
{
    auto* accel = Put(new Options_TimeAccelCheckBox());
    // 0 is neither of the two speeds; the first press goes to 30 and the next one to 1.
    gVidMan.SetTimeScale(0);
    accel->OnPressHook();
    EXPECT_EQ(gVidMan.GetTimeScale(), 30.0);
    EXPECT_EQ(accel->GetCheckState(), 0);
    accel->OnPressHook();
    EXPECT_EQ(gVidMan.GetTimeScale(), 1.0);
    EXPECT_EQ(accel->GetCheckState(), 1);

    auto set = std::make_unique<ControlSet>();
    gPlayerFile.controlSet = set.get();
    // The two values start with opposite signs. The first press makes the steering force negative
    // and leaves the pull factor at -1.5; the second makes both positive. So the factor takes the
    // sign of the steering force and is not simply negated.
    set->ffb.steerForceInputMax.Set(11500.0f);
    set->ffb.rumbleStripPullFactor.Set(-1.5f);
    auto* reverse = Put(new Options_FFBReverseCheckBox());
    reverse->OnPressHook();
    EXPECT_EQ(set->ffb.steerForceInputMax.Get(), -11500.0f);
    EXPECT_EQ(set->ffb.rumbleStripPullFactor.Get(), -1.5f);
    EXPECT_EQ(reverse->GetCheckState(), 0);
    reverse->OnPressHook();
    EXPECT_EQ(set->ffb.steerForceInputMax.Get(), 11500.0f);
    EXPECT_EQ(set->ffb.rumbleStripPullFactor.Get(), 1.5f);

    auto* weather = Put(new Options_CheckBoxTimeScaleWeather(Type("App_Checkbox_TimeScaledWeather")));
    // The affected modes start at false, so each true below comes from the press. The championship
    // value is only read, since the box must leave it alone.
    for (int mode : {1, 3, 7, 8})
        gPlayerFile.Mode(pf::TimeScaledWeather, mode).Set(false);
    gPlayerFile.Mode(pf::TimeScaledWeather, kModeQuickRace).Set(false);
    const bool championship = gPlayerFile.Mode(pf::TimeScaledWeather, kModeChampionship).Get();
    weather->OnPressHook();
    EXPECT_TRUE(gPlayerFile.Mode(pf::TimeScaledWeather, kModeQuickRace).Get());
    for (int mode : {1, 3, 7, 8})
        EXPECT_TRUE(gPlayerFile.Mode(pf::TimeScaledWeather, mode).Get()) << mode;
    EXPECT_EQ(gPlayerFile.Mode(pf::TimeScaledWeather, kModeChampionship).Get(), championship);
}

TEST_F(ClickButtonsTest, LessonButtonsNeedAChosenLessonWhoseFileOpens)
{
    auto* start = Put(new Options_ButtonDrivingSchoolStart(Type("APP_Button_DrivingSchool_Attempt")));
    auto* load = Put(new Options_ButtonDrivingSchoolLoad(Type("APP_Button_DrivingSchoolLoad_Confirm")));
    // No lesson list is registered yet, so neither button can find a chosen lesson and both are
    // disabled.
    start->OnUpdateHook();
    load->OnUpdateHook();
    EXPECT_TRUE(start->IsDisabled());
    EXPECT_TRUE(load->IsDisabled());

    auto* lessons = Unique(new Options_ScrollingSelect(), "APP_Unique_Selbox_DrivingSchoolFileList");
    lessons->AddRow("Braking", nullptr, nullptr, "01_Braking.ds");
    lessons->AddRow("Escape", nullptr, nullptr, "..\\..\\Escape.ds");
    // Selection counts rows from 1, so this is the first lesson and row 2 is the one with the
    // path.
    lessons->SelectRow(1, false);
    load->OnUpdateHook();
    EXPECT_FALSE(load->IsDisabled());
    // A recognisable old value shows whether the load touched the setting. The session count is
    // compared with its earlier value because it is a running total.
    gPlayerFile[pf::DrivingSchoolLesson].Set("before");
    const int sessions = Options::GetSessionStartCount();
    // A chosen row is enough to enable the button, but the file is opened only here. When that
    // fails, neither the lesson setting nor the session count may change.
    load->OnReleaseHook();
    EXPECT_STREQ(gPlayerFile[pf::DrivingSchoolLesson].Get(), "before");
    EXPECT_EQ(Options::GetSessionStartCount(), sessions);
    // A name that leads out of the lesson folder is no lesson.
    lessons->SelectRow(2, false);
    EXPECT_FALSE(Options_ButtonDrivingSchoolLoad::LoadSelectedLesson());
    EXPECT_STREQ(gPlayerFile[pf::DrivingSchoolLesson].Get(), "before");
}

} // namespace
