// The settings navigation by game mode, the advance into the session, the online-only
// button and the results page's place picture.
#include <gtest/gtest.h>

#include <string>

#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Menu/navbuttons.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "WidgetTestSupport.h"
#include "support/FontSheet.h"

namespace {
using namespace tarn;

// Tests the menu buttons that choose a page or start a session from the mode and options in the
// player file, along with the picture shown for a finishing place. The fixture adds the pages the
// buttons may lead to, since a change can only be seen on a page that exists. A test sets the
// mode, and a track category where one matters, releases a fresh button, and then runs the fades
// before it reads the current page or the changed options.
class NavButtonsTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        for (const char* page : {"PAGE_SELECT_REALISM_SETTINGS_TA_PRO", "PAGE_SETTINGS_CHAMPIONSHIP",
                                 "PRACTICE_PAGE_SELECT_REALISM_SETTINGS", "PAGE_SETTINGS_RACEWEEKEND",
                                 "PAGE_SETTINGS_RACEWEEKEND_HC", "MPRULESSETTINGS", "LOADING PAGE",
                                 "PAGE_CH_SELECT_REALISM_SETTINGS_NOVICE"})
            test::AddPage(*screens_, layer_, page);
    }
    void TearDown() override
    {
        // The hill climb flag is kept outside the fixture, and releasing the settings button can
        // turn it on, so it is put back before the next test.
        HillClimbStart::SetEnabled(false);
        WidgetTest::TearDown();
    }

    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }
    // Makes Hill the current track and gives it a category in the game database. The race id links
    // the two: it has to equal the name of the node under SeasonRaces, or the category is not
    // found.
    void Track(const char* category)
    {
        WriteContentFile("GameData/Locations/Hill/Hill.TRK", "SceneFile=Hill.scn\n");
        // A failed assertion leaves only this helper, not the test that called it, so the test
        // would go on without a track.
        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SetTrackRaceId(0, "Hill");
        RaceSetup::SetCurrentTrackIndex(0);
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        ConfigNode* race = gGameDatabase.AddNode("Hill", "", "Test.gdb", races);
        gGameDatabase.AddNode("Category", category, "Test.gdb", race);
    }
    // The page shown once a faded change has run.
    const char* Page()
    {
        screens_->RunFade(1.0f);
        screens_->RunFade(1.0f);
        return screens_->GetCurrentPageName();
    }
    // Places and initialises a new button on each call, so nothing a button remembers can carry
    // over from one mode to the next. The result is whatever the release hook returned.
    template <class B>
    int Release()
    {
        auto* button = Place(new B(), 10, 30, 0, 100);
        button->Init();
        return button->OnReleaseHook();
    }
};

TEST_F(NavButtonsTest, SettingsPageByModeAndDifficulty)
{
    SetMode(kModeTimeTrial);
    gPlayerFile.SetDifficulty(2);
    EXPECT_EQ(Release<Options_MainMenuSettingsNavigation>(), -1);
    EXPECT_STREQ(Page(), "PAGE_SELECT_REALISM_SETTINGS_TA_PRO");

    SetMode(kModeChampionship);
    // Outside a custom championship the difficulty is not the player's choice: the 2 set below is
    // forced to 0 on release. Practice then forces it to 3, while time trial left its 2 alone and
    // used it to pick the page.
    gPlayerFile[pf::CustomChampionship].Set(false);
    gPlayerFile.SetDifficulty(2);
    Release<Options_MainMenuSettingsNavigation>();
    EXPECT_EQ(gPlayerFile.GetDifficulty(), 0);
    EXPECT_STREQ(Page(), "PAGE_SETTINGS_CHAMPIONSHIP");

    SetMode(kModePractice);
    Release<Options_MainMenuSettingsNavigation>();
    EXPECT_EQ(gPlayerFile.GetDifficulty(), 3);
    EXPECT_STREQ(Page(), "PRACTICE_PAGE_SELECT_REALISM_SETTINGS");

    // An empty name means there is no page for the combination, here a difficulty of 5 in time
    // trial.
    EXPECT_EQ(Options_MainMenuSettingsNavigation::PageOf(kModeTimeTrial, 5, false, false), "");
    // The last argument alone turns the arcade page into its drift variant.
    EXPECT_EQ(Options_MainMenuSettingsNavigation::PageOf(kModeArcade, 3, false, true),
              "ARCADE_PAGE_SELECT_REALISM_SETTINGS_DRIFT");
    EXPECT_EQ(Options_MainMenuSettingsNavigation::PageOf(kModeDriverDuel, 0, false, false), "");
}

TEST_F(NavButtonsTest, AHillClimbCategoryInAnyCaseOpensTheHillClimbPage)
{
    Track("HillClimb");
    SetMode(kModeRaceWeekend);
    Release<Options_MainMenuSettingsNavigation>();
    // Opening the page also turns on the hill climb start, a side effect that outlasts the button.
    EXPECT_TRUE(HillClimbStart::IsEnabled());
    EXPECT_STREQ(Page(), "PAGE_SETTINGS_RACEWEEKEND_HC");
}

TEST_F(NavButtonsTest, AdvancingOnAHillclimbWeekendSetsASingleRun)
{
    Track("Hillclimb");
    SetMode(kModeRaceWeekend);
    // With 11 opponents the field is twelve cars, and the starting position is expected at 6, in
    // the middle.
    gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Set(11);
    // Turned on first, so that finding it off afterwards shows the button cleared it.
    gPlayerFile.Mode(pf::RunQualify, kModeRaceWeekend).Set(true);
    EXPECT_EQ(Release<Options_AdvanceToRealtimeButton>(), -1);
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLaps, kModeRaceWeekend).Get(), 1);
    EXPECT_FALSE(gPlayerFile.Mode(pf::RunQualify, kModeRaceWeekend).Get());
    EXPECT_FALSE(gPlayerFile.Mode(pf::RunPractice2, kModeRaceWeekend).Get());
    EXPECT_FALSE(gPlayerFile.Mode(pf::RunWarmup, kModeRaceWeekend).Get());
    EXPECT_EQ(gPlayerFile[pf::QuickRaceStartingPos].Get(), 6);
    EXPECT_STREQ(Page(), "LOADING PAGE");
    // Result 1 goes together with the loading page and marks that a session is to start.
    // Multiplayer, which only moves on to its rules page, must not set it.
    EXPECT_EQ(screens_->GetMenuResult(), 1);
}

TEST_F(NavButtonsTest, AnUpperCaseHillClimbCategorySetsNoSingleRun)
{
    // This button takes the spelling "Hillclimb" but not all capitals, so the weekend keeps its
    // sessions. The settings button is less strict about case.
    Track("HILLCLIMB");
    SetMode(kModeRaceWeekend);
    gPlayerFile.Mode(pf::RunQualify, kModeRaceWeekend).Set(true);
    Release<Options_AdvanceToRealtimeButton>();
    EXPECT_TRUE(gPlayerFile.Mode(pf::RunQualify, kModeRaceWeekend).Get());
}

TEST_F(NavButtonsTest, AdvancingByMode)
{
    SetMode(kModeMultiplayer);
    Release<Options_AdvanceToRealtimeButton>();
    EXPECT_STREQ(Page(), "MPRULESSETTINGS");
    EXPECT_NE(screens_->GetMenuResult(), 1);

    SetMode(kModeChampionship);
    // Set beforehand to tell the modes apart: championship leaves the flag alone and opens another
    // settings page, while quick race clears it and starts the session.
    gPlayerFile[pf::DisplayTrackStats].Set(true);
    EXPECT_EQ(Release<Options_AdvanceToRealtimeButton>(), 0);
    EXPECT_STREQ(Page(), "PAGE_CH_SELECT_REALISM_SETTINGS_NOVICE");
    EXPECT_TRUE(gPlayerFile[pf::DisplayTrackStats].Get());

    SetMode(kModeQuickRace);
    Release<Options_AdvanceToRealtimeButton>();
    EXPECT_FALSE(gPlayerFile[pf::DisplayTrackStats].Get());
    EXPECT_EQ(screens_->GetMenuResult(), 1);
    EXPECT_STREQ(Page(), "LOADING PAGE");
}

TEST_F(NavButtonsTest, AdvancingInTimeTrialAppliesTheActivePreset)
{
    SetMode(kModeTimeTrial);
    // A value other than 0, so that the 0 expected later must have been written by the preset.
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeTimeTrial).Set(3);
    auto* filter = Place(new O_TimeTrialFilterSpinbox(), 40, 60, 0, 300);
    filter->SetCaption2Text("DAMAGESENS");
    filter->Init();
    // Chosen after the spinbox was initialised, so the 75 can only come from the release, which
    // has to reach the spinbox on the page as well as the player file.
    gPlayerFile[pf::TIMETRIAL_active_preset].Set(O_TimeTrialFilterSpinbox::kSemiPro);
    Release<Options_AdvanceToRealtimeButton>();
    EXPECT_EQ(filter->GetValue(), 75);
    EXPECT_EQ(gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeTimeTrial).Get(), 0);
    EXPECT_EQ(gPlayerFile.Mode(pf::TireWearMultiplier, kModeTimeTrial).Get(), 0);
}

TEST_F(NavButtonsTest, TheOnlineOnlyButtonShowsOnlyInANetworkSession)
{
    auto* button = Place(new Options_OnlineOnlyButton(), 10, 30, 0, 100);
    // No network session is running here, so entering the page has to hide the button.
    button->OnPageEnter();
    EXPECT_FALSE(button->IsVisible());
}

TEST_F(NavButtonsTest, PlacePictureByPosition)
{
    struct Case {
        int32_t position;
        int32_t value;
        int32_t slots;
        int32_t index;
    };
    // Position 1 gives picture 0 and position 3 gives 2. The last of 20 gives 3, and so does a
    // value of 0 even in second place. Position 5 gives 4, while 11 and 12 get no picture, shown
    // as -1.
    const Case cases[] = {{5, 1, 20, 4}, {1, 1, 20, 0}, {3, 1, 20, 2}, {20, 1, 20, 3},
                          {2, 0, 20, 3}, {12, 1, 20, -1}, {11, 1, 20, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Options_RaceResultsBackground::PlaceIndexOf(c.position, c.value, c.slots), c.index) << c.position;
    // The last four characters are cut and the folder stays. A name of four characters or fewer
    // leaves nothing.
    EXPECT_EQ(Options_RaceResultsBackground::BaseName("GAMEDATA\\Ring.trk"), "GAMEDATA\\Ring");
    EXPECT_EQ(Options_RaceResultsBackground::BaseName("ab"), "");
    EXPECT_EQ(Options_RaceResultsBackground::BaseName(".trk"), "");
}

TEST_F(NavButtonsTest, MissingPlacePicturesEndTheFrames)
{
    // Only the first place picture exists, so the frames stop after one instead of leaving gaps
    // for the others.
    WriteContentFile("UIData/Menu/Textures/Ring_1stplace.tga", testing_support::FontSheetTga());
    ::VfsReset();
    ::SetPlatformFileSystemActive(1);
    Options_GizmoBaseAttributes& own = set_;
    auto* picture = Place(new Options_RaceResultsBackground(), 10, 200, 0, 300);
    gPlayerFile[pf::TrackFile].Set("Ring.trk");
    picture->Refresh();
    EXPECT_EQ(own.GetFrameCount(), 1);
    EXPECT_EQ(picture->GetTrackFile(), "Ring.trk");
    // This name is too short to have a base name, so no picture can be found. The count of 0 also
    // shows that the frame from the earlier refresh is dropped.
    gPlayerFile[pf::TrackFile].Set("ab");
    picture->Refresh();
    EXPECT_EQ(own.GetFrameCount(), 0);
    // The visual state follows the place index even when there are no frames to show.
    EXPECT_EQ(picture->GetVisualState(), picture->GetPlaceIndex());
}

} // namespace
