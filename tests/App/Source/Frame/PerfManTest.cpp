// The performance manager: frame-rate samples over a session, the level it proposes
// when the session ends, and what confirming the proposal does.
#include <cmath>
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/screens.h"
#include "support/MenuScreens.h"
#include "support/NamedEvents.h"
#include "support/PopupPage.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class PerfManTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        perf_ = PerfMan::Instance();
        tarn::test::TestScreens* screens = tarn::test::MakeMenuScreens({"MAIN_MENU", "QRLS_OPTIONS_VISUAL_ENVIRONMENT_SIMMAIN"});
        screens->GoToPage("MAIN_MENU", false);
        Options_Layer* popups = tarn::test::AddLayer(*screens, "POPUPS", kLayerModal);
        popup_ = tarn::test::AddPopupPage(*screens, popups, "PERF_POPUP", "DYNAMIC_POPUP_PERFORMANCE");
    }

    // The popup shows a message only on its page; each check starts with it empty.
    void ClearPopup() { popup_->SetCaption1Text(""); }
    bool PopupShown() const { return *popup_->GetCaption1().GetText() != '\0'; }

    // Frames of a steady rate, as the video manager counts them since the session start.
    void Run(double seconds, double framesPerSecond)
    {
        const double dt = 1.0 / framesPerSecond;
        const int frames = static_cast<int>(std::lround(seconds * framesPerSecond));
        for (int i = 0; i < frames; ++i)
            Frame(dt);
    }

    void Frame(double dt)
    {
        clock_ += dt;
        ++frames_;
        gVidMan.SetFrameTimeStep(dt);
        gVidMan.SetRunningClock(clock_);
        gVidMan.SetFrameCount(frames_);
        perf_->Update();
    }

    void StartSession(int band, int level, bool autoChange)
    {
        gPlayerFile[pf::BasicDisplay].Set(level);
        gPlayerFile[pf::AutoChangeGraphic].Set(autoChange);
        perf_->Start(band, 0.0f);
    }

    PerfMan* perf_ = nullptr;
    O_DynamicPopup* popup_ = nullptr;
    double clock_ = 0.0;
    int frames_ = 0;
};

TEST_F(PerfManTest, TwoMinutesOutsideTheBandProposeTheNextLevel)
{
    struct Case {
        int band;
        double framesPerSecond;
        int level;
        bool autoChange;
        const char* text; // null: no popup
        int proposed;
    };
    const Case cases[] = {
        {1, 30, 3, true, "PERF_MANAGER\nPERF_LOWER_SETTINGS PERF_MANAGER_CHANGES 'HIGH' TO 'MEDIUM'?", 2},
        // No lower level is offered below level 2, nor a higher one above 4.
        {1, 30, 1, true, nullptr, 0},
        {4, 90, 4, true, nullptr, 0},
        {4, 90, 0, true, "PERF_MANAGER\nPERF_INCREASE_SETTINGS PERF_MANAGER_CHANGES 'CUSTOM' TO 'LOW'?", 1},
        {1, 30, 3, false, "PERF_MANAGER\nPERF_LOWER_SETTINGS PERF_USER_CHANGES", 0},
        {1, 40, 3, true, nullptr, 0},
        // A band from an edited profile is taken as the nearest one: 7 as 65-75, -3 as 25-35.
        {7, 90, 0, true, "PERF_MANAGER\nPERF_INCREASE_SETTINGS PERF_MANAGER_CHANGES 'CUSTOM' TO 'LOW'?", 1},
        {-3, 30, 3, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        ClearPopup();
        clock_ = 0.0;
        frames_ = 0;
        StartSession(c.band, c.level, c.autoChange);
        Run(120.0, c.framesPerSecond);
        perf_->Stop();
        if (c.text) {
            EXPECT_STREQ(Options_Screens::Get()->GetCurrentPageName(), "PERF_POPUP") << c.band << " " << c.level;
            EXPECT_STREQ(popup_->GetCaption1().GetText(), c.text);
            // A margin of 25 around a line of the 100 high popup centred on 300.
            EXPECT_EQ(popup_->GetTop(), 300 - 75);
        } else {
            EXPECT_FALSE(PopupShown()) << c.band << " " << c.level << ": " << popup_->GetCaption1().GetText();
        }
        EXPECT_EQ(perf_->GetProposedLevel(), c.proposed) << c.band << " " << c.level;
        EXPECT_FALSE(perf_->IsActive());
        EXPECT_EQ(perf_->GetBucketCount(), 0);
    }
}

TEST_F(PerfManTest, ShortSessionsAreNotJudged)
{
    // 59 s: discarded without a popup.
    StartSession(1, 3, true);
    Run(59.0, 20.0);
    EXPECT_EQ(perf_->GetBucketCount(), 5);
    perf_->Stop();
    EXPECT_FALSE(PopupShown());
    EXPECT_EQ(perf_->GetBucketCount(), 0);

    // Exactly 60 s makes one full minute, but the message needs more than 60 s.
    StartSession(1, 3, true);
    Run(60.0, 2.0);
    EXPECT_DOUBLE_EQ(perf_->GetTotalTime(), 60.0);
    perf_->Stop();
    EXPECT_FALSE(PopupShown());
    EXPECT_EQ(perf_->GetProposedLevel(), 0);
}

TEST_F(PerfManTest, WithoutAFullMinuteOfBucketsNothingIsJudged)
{
    // Frames of 3 s: each bucket drops the time beyond its 10 s, so 63 s make only five
    // buckets and no minute to average.
    StartSession(1, 3, true);
    for (int i = 0; i < 21; ++i)
        Frame(3.0);
    EXPECT_EQ(perf_->GetBucketCount(), 5);
    perf_->Stop();
    EXPECT_FALSE(PopupShown());
    EXPECT_EQ(perf_->GetProposedLevel(), 0);
}

TEST_F(PerfManTest, SuspendedTimeDoesNotCount)
{
    StartSession(1, 3, true);
    perf_->SetSuspended(true); // as the game starts it
    Run(30.0, 30.0);
    perf_->SetSuspended(false);
    Run(50.0, 30.0);
    perf_->SetSuspended(true);
    Run(30.0, 30.0);
    EXPECT_NEAR(perf_->GetTotalTime(), 50.0, 0.01);
    perf_->Stop();
    EXPECT_FALSE(PopupShown());
}

TEST_F(PerfManTest, NoSampleBeforeTheRunningClockMoves)
{
    // The clock still at 0 after the first second: frames / 0 would poison every sum
    // and hide the proposal.
    StartSession(1, 3, true);
    for (int i = 0; i < 40; ++i) {
        gVidMan.SetFrameTimeStep(1.0 / 30.0);
        gVidMan.SetRunningClock(0.0);
        gVidMan.SetFrameCount(0);
        perf_->Update();
    }
    Run(120.0, 30.0);
    perf_->Stop();
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(perf_->GetProposedLevel(), 2);
}

TEST_F(PerfManTest, ConfirmingAppliesTheLevelOrOpensTheVisualOptions)
{
    perf_->RegisterEvents();
    perf_->RegisterEvents(); // each menu run registers again; the first stays

    StartSession(1, 3, true);
    Run(120.0, 30.0);
    perf_->Stop();
    ASSERT_TRUE(PopupShown());
    ASSERT_TRUE(testing_support::FireRegisteredEvent("PERF_CHANGE_SETTINGS"));
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 2);
    EXPECT_FALSE(CloseDynamicPopup()); // the popup layers are dropped
    EXPECT_STREQ(Options_Screens::Get()->GetCurrentPageName(), "MAIN_MENU");

    // Auto change off: the player changes the settings by hand.
    StartSession(1, 3, false);
    clock_ = 0.0;
    frames_ = 0;
    Run(120.0, 30.0);
    perf_->Stop();
    ASSERT_TRUE(testing_support::FireRegisteredEvent("PERF_CHANGE_SETTINGS"));
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 3);
    ASSERT_NE(Options_Screens::Get()->GetCurrentPageName(), nullptr);
    EXPECT_STREQ(Options_Screens::Get()->GetCurrentPageName(), "QRLS_OPTIONS_VISUAL_ENVIRONMENT_SIMMAIN");
}

TEST_F(PerfManTest, FirstRegistrationOfTheEventStays)
{
    static int otherCalls = 0;
    otherCalls = 0;
    NamedEventRegistry::Instance()->Register(
        "PERF_CHANGE_SETTINGS",
        [](NamedEvent*, int, void*) {
            ++otherCalls;
            return 0;
        },
        nullptr, false);
    perf_->RegisterEvents();
    ASSERT_TRUE(testing_support::FireRegisteredEvent("PERF_CHANGE_SETTINGS"));
    EXPECT_EQ(otherCalls, 1);
}

TEST_F(PerfManTest, BandTexts)
{
    EXPECT_EQ(PerfMan::GetBandText(0), "25-35");
    EXPECT_EQ(PerfMan::GetBandText(4), "65-75");
    EXPECT_EQ(PerfMan::GetBandText(9), "65-75");
}

} // namespace
