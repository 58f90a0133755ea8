/*
 * Checks how the menu's video gizmos choose a file name and what they do when no movie can be
 * opened. Each test adds gizmos to one DUEL page and calls their page and update hooks by hand.
 * Entering the page builds the name, tries several places for it and records each attempt, and the
 * tests read that record back. The pre-duel intro also needs a track with a race id and loaded
 * records, while the track video follows the track file in the player's profile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/binkgizmos.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/VehicleData/racesetup.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using tarn::test::TestScreens;

// Without movie decoding every video is missing: the gizmos take their no-movie path.
class VideoGizmoTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        screens_ = tarn::test::MakeMenuScreens({"DUEL"});
        page_ = screens_->FindPage("DUEL");
        ASSERT_NE(page_, nullptr);
    }
    void TearDown() override
    {
        // The screens go first, while the program state set up by the base class is still there.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    template <class G>
    G* Add(const char* name)
    {
        auto* gizmo = new G();
        gizmo->SetName(name);
        // The order is top, bottom, left, right: 200 high and 300 wide.
        gizmo->SetRect(100, 300, 100, 400);
        screens_->AddGizmoToPage(gizmo, page_);
        return gizmo;
    }

    // Makes a single track current. Its race id is what the records file uses as a heading, so the
    // two must match for a record to be found. The count of 1 holds only while no other track file
    // exists in the content folder.
    void UseTrack(const char* raceId)
    {
        WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SetTrackRaceId(0, raceId);
        RaceSetup::SetCurrentTrackIndex(0);
    }

    TestScreens* screens_ = nullptr;
    Options_Page* page_ = nullptr;
};

// A button that counts its clicks.
class CountingButton : public Options_BinkAnimation {
public:
    // The intro clicks its button through OnPress, so the count shows whether and how often it
    // moved on.
    int OnPress() override { return ++presses; }
    int presses = 0;
};

TEST_F(VideoGizmoTest, AMissingVideoFailsAllThreeAttemptsAndDrawsNothing)
{
    auto* gizmo = Add<Options_BinkAnimation>("ANIM");
    gizmo->SetCaption1("intro.bik");
    // Only the leading number counts; the words after it are ignored, which gives 2.5.
    gizmo->SetCaption2("2.5 seconds");
    gizmo->Init();
    EXPECT_FLOAT_EQ(gizmo->GetDelay(), 2.5f);
    gizmo->OnPageEnter();
    // The prefixed name is tried first, then the plain one, then the plain one in the movies
    // folder. The video counts as failed only after the third.
    ASSERT_EQ(gizmo->GetAttemptCount(), 3);
    EXPECT_STREQ(gizmo->GetAttempt(0), "pylox_intro.bik");
    EXPECT_STREQ(gizmo->GetAttempt(1), "intro.bik");
    EXPECT_STREQ(gizmo->GetAttempt(2), "UIData\\Movies\\intro.bik");
    EXPECT_TRUE(gizmo->HasOpenFailed());
    // State 2 is the failed open, and leaving the page puts it back to 0 so that the next entry
    // can try again.
    EXPECT_EQ(gizmo->GetVideoState(), 2);
    EXPECT_EQ(gizmo->GetVideo(), nullptr);
    int32_t t = 0, b = 0, l = 0, r = 0;
    gizmo->DrawContent(t, b, l, r);
    EXPECT_EQ(gizmo->GetImageCount(), 0);
    gizmo->OnPageLeave();
    EXPECT_EQ(gizmo->GetVideoState(), 0);
}

TEST_F(VideoGizmoTest, ThePreDuelIntroNamesItsVideoAfterTheRecordDriverAndMovesOnWithoutIt)
{
    UseTrack("Ring");
    auto* next = Add<CountingButton>("CONTINUE");
    auto* intro = Add<Options_PreDriverDuel>("INTRO");
    intro->SetCaption1("fromfile.bik");
    intro->SetCaption2("duel_");
    intro->SetCaption3("CONTINUE");
    screens_->GoToPage("DUEL", false);

    // No record for the track: caption 1 stays as the menu file has it.
    intro->OnPageEnter();
    EXPECT_STREQ(intro->GetCaption1().GetText(), "fromfile.bik");
    // No video: the continue button is clicked at once.
    intro->Update();
    EXPECT_EQ(next->presses, 1);

    // The driver's name holds two Latin-1 accented letters. They become plain lower-case letters,
    // spaces become underscores, and caption 2 goes in front: "duel_" and the name make
    // duel_Rene_el_Van.bik.
    WriteContentFile("GameData/DriverDuel/Records.gdb", "Ring\n{\nDRIVER=\"Ren\xE9 \xC9l Van\"\nTIME=(90.0)\n}\n");
    GhostManager::LoadDriverDuelRecords();
    intro->OnPageEnter();
    EXPECT_STREQ(intro->GetCaption1().GetText(), "duel_Rene_el_Van.bik");
    // Caption 2 serves as the name's prefix here, so it gives no delay and the video is held
    // without end.
    EXPECT_EQ(intro->GetDelay(), Options_BinkAnimation::kHoldForever);
}

TEST_F(VideoGizmoTest, TheTrackVideoFollowsTheChosenTrack)
{
    auto* flyBy = Add<Options_BinkCurrentTrack>("TRACK");
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Ring\\Ring.trk");
    flyBy->OnPageEnter();
    // The folder is dropped and the extension replaced, so Ring.trk gives Ring.bik.
    EXPECT_STREQ(flyBy->GetCaption1().GetText(), "Ring.bik");
    EXPECT_STREQ(flyBy->GetTrackFileName(), "Ring.trk");
    EXPECT_STREQ(flyBy->GetAttempt(1), "Ring.bik");

    // Another track picked while the page shows: the gizmo opens its video.
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Hill\\Hill.trk");
    // The update notices the changed track file by itself; the page is not entered again.
    flyBy->Update();
    EXPECT_STREQ(flyBy->GetCaption1().GetText(), "Hill.bik");
    EXPECT_STREQ(flyBy->GetAttempt(0), "pylox_Hill.bik");
    EXPECT_EQ(flyBy->GetVideoState(), 2);

    // No track: no caption.
    gPlayerFile[pf::TrackFile].Set("");
    flyBy->Init();
    EXPECT_STREQ(flyBy->GetCaption1().GetText(), "");
}

} // namespace
