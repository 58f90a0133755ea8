#include <memory>
#include <string>
#include <vector>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeInstance.h"
#include "Platform/MotionSeat/MotionSeat.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::ProgramTest;

class RaceFrameTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        // A player's car in slot 0, as a loaded session has.
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        // An engine, so that the frame has a screen to clear and capture; its device
        // tells what was saved.
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
    }

    static constexpr int kF12 = 0x58;
    // The player presses F12, the screenshot key.
    static void PressF12()
    {
        HWInput::InitKeyboard(nullptr, false);
        plat::PostKeyEvent(kF12, true);
    }
    int Screenshots() const { return device_->CountOf("SaveSurfaceToFile"); }

    testing_support::RecordingDevice* device_ = nullptr;
};

TEST_F(RaceFrameTest, PendingRestartRestartsAndRunsTheFullFrame)
{
    gGame.SetState(kStateRestartPending);
    PressF12();
    const int screenshotsBefore = Screenshots();
    const int presentsBefore = gVidMan.GetPresentCount();

    EXPECT_EQ(gGame.RunFrame(), 0);

    EXPECT_EQ(gGame.GetState(), kStateRunning);
    EXPECT_NE(ReadTrace().find("Entered Game::Restart()"), std::string::npos);
    // The simulation input ran (it saw F12) and the frame was presented.
    EXPECT_EQ(Screenshots(), screenshotsBefore + 1);
    EXPECT_EQ(gVidMan.GetPresentCount(), presentsBefore + 1);
    EXPECT_FALSE(gVidMan.IsInFrame());
}

// At a session's restart the boxes of the cars in it open their tents and shut their
// doors, the others stay shut, and no crew stands in view.
TEST_F(RaceFrameTest, ARestartDressesThePitBoxesOfTheCarsInTheSession)
{
    std::vector<std::unique_ptr<cubeInstance>> instances;
    for (int kind = 0; kind < Steward::kPitObjectKinds; ++kind)
        for (int box = 0; box < Steward::kPitCount; ++box) {
            instances.push_back(std::make_unique<cubeInstance>(nullptr));
            Steward::SetPitObject(kind, box, instances.back().get());
        }
    for (int box = 0; box < Steward::kPitCount; ++box)
        Steward::ShowPitCrew(box);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    // The player's car shares box 7.
    gDynMan.GetSlot(0).SetPitSpot(7, 0);
    gGame.SetState(kStateRestartPending);

    EXPECT_EQ(gGame.RunFrame(), 0);

    const auto shown = [](int kind, int box) {
        int visible = -1, rendered = -1;
        Steward::GetPitObject(kind, box)->GetVisibility(&visible, &rendered);
        return visible != 0 && rendered != 0;
    };
    bool used[Steward::kPitCount] = {};
    for (int i = 0; i < gDynMan.GetActiveCount(); ++i)
        if (const Slot* slot = gDynMan.GetListEntry(i))
            if (slot->GetPitBox() >= 0 && slot->GetPitBox() < Steward::kPitCount)
                used[slot->GetPitBox()] = true;
    const int32_t playerBox = gDynMan.GetSlot(0).GetPitBox();
    ASSERT_TRUE(playerBox >= 0 && playerBox < Steward::kPitCount) << "the player's car has no box";
    for (int box = 0; box < Steward::kPitCount; ++box) {
        SCOPED_TRACE(box);
        EXPECT_EQ(shown(Steward::kPitTent, box), used[box]);
        EXPECT_EQ(shown(Steward::kPitDoor, box), !used[box]);
        EXPECT_FALSE(shown(Steward::kPitCrew, box));
    }
    for (int kind = 0; kind < Steward::kPitObjectKinds; ++kind)
        for (int box = 0; box < Steward::kPitCount; ++box)
            Steward::SetPitObject(kind, box, nullptr);
}

TEST_F(RaceFrameTest, OutsideARunningSessionOnlyTheTailRuns)
{
    for (int32_t state : {kStateMenus, kStateLoading, kStateSessionOver}) {
        SCOPED_TRACE(state);
        gGame.SetState(state);
        PressF12();
        const int screenshotsBefore = Screenshots();
        const int presentsBefore = gVidMan.GetPresentCount();
        EXPECT_EQ(gGame.RunFrame(), 0);
        EXPECT_EQ(Screenshots(), screenshotsBefore);
        EXPECT_EQ(gVidMan.GetPresentCount(), presentsBefore + 1);
        EXPECT_EQ(gGame.GetState(), state);
    }
}

TEST_F(RaceFrameTest, InRaceMenuChoicesEndOrRestartTheSession)
{
    gGame.SetState(kStateRunning);
    Options::RequestSessionReset();
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(gGame.GetState(), kStateRestartPending);
    EXPECT_FALSE(gVidMan.IsInFrame());

    EXPECT_EQ(gGame.RunFrame(), 0); // restarts, then runs
    EXPECT_EQ(gGame.GetState(), kStateRunning);

    Options::RequestSessionEnd();
    EXPECT_EQ(gGame.RunFrame(), 1);
    EXPECT_FALSE(gVidMan.IsInFrame());
}

TEST_F(RaceFrameTest, LostConnectionEndsTheSession)
{
    NetComm::SetMode(kNetClient);
    gGame.SetState(kStateRunning);
    EXPECT_EQ(gGame.RunFrame(), 0);
    NetComm::NotifyConnectionLost();
    EXPECT_EQ(gGame.RunFrame(), 1);
}

TEST_F(RaceFrameTest, ServerNodeNeverPresentsARunningSession)
{
    NetComm::SetMode(kNetDedicatedHost);
    gGame.SetState(kStateRunning);
    const int presentsBefore = gVidMan.GetPresentCount();
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(gVidMan.GetPresentCount(), presentsBefore);
}

TEST_F(RaceFrameTest, SimulationRunsFixedTicksUpToTheSessionClock)
{
    gGame.SetState(kStateRunning);

    // The clock is a second ahead of tick 390: ten ticks.
    gDynMan.SetTickFromTime(0.975);
    gVidMan.ResetClock(1.0);
    gGame.RunFrame();
    EXPECT_EQ(gDynMan.GetTicksLastFrame(), 10);
    EXPECT_EQ(gDynMan.GetTickIndex(), 400);

    // A frame 0.75 s late catches up at most 201 ticks and drops the rest.
    gVidMan.ResetClock(1.75);
    gGame.RunFrame();
    EXPECT_EQ(gDynMan.GetTicksLastFrame(), 201);
    EXPECT_EQ(gDynMan.GetTickIndex(), 700);
}

TEST_F(RaceFrameTest, MotionSeatIsDescribedThenRunsAndPausesWithTheGame)
{
    namespace ps = plat::seat;
    ps::SelectBackend(ps::Backend::Test);
    ASSERT_TRUE(MotionSeat::Open());
    MotionSeat::Start();
    gGame.SetState(kStateRunning);
    auto posts = [] {
        std::string seen;
        for (const ps::Call& call : ps::GetTestSeat().calls)
            seen += call.name == "post" ? "post " + std::to_string(call.values[0]) + "; " : call.name + "; ";
        ps::GetTestSeat().calls.clear();
        return seen;
    };
    posts();
    // The first frame describes the car, runs the seat and sends its motion.
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(posts(), "post 1000; run; post 1001; ");
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(posts(), "post 1001; ");
    // Paused, the seat pauses every frame; the next frame runs it again without a second
    // description.
    gGame.SetPaused(true);
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(posts(), "pause; pause; ");
    gGame.SetPaused(false);
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(posts(), "run; post 1001; ");
    // In a menu it pauses once, while it runs.
    Options::SetMenuActive(true);
    EXPECT_EQ(gGame.RunFrame(), 0);
    EXPECT_EQ(gGame.RunFrame(), 0);
    Options::SetMenuActive(false);
    EXPECT_EQ(posts().substr(0, 7), "pause; ");
    MotionSeat::Close();
    ps::Reset();
}

