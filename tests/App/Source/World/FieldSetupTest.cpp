// The dynamics manager's part of a session's field: grid places, the safety car's slot,
// which cars are shown, and the lap distances the race status keeps.
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Shown() needs both bits set and Hidden() needs both clear, so a slot with just one of them set
// satisfies neither helper.
constexpr uint32_t kShownBits = Slot::kShown | Slot::kShownToOthers;

// The tests drive the program's global managers directly, so whatever one case sets stays until
// something resets it. A test that wants a safety car installs the vehicle files first, then fills
// the slots, then calls Init, which picks the car from the loaded list. Restart and FrameTo come
// after that.
class FieldSetupTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        // The test without a safety car searches the trace for its message, so tracing has to be
        // on before a test body runs.
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
    }

    void TearDown() override
    {
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    void InstallVehicles(const std::vector<std::string>& files)
    {
        // Only the file names matter to these tests, so each file gets the same one-line body. The
        // list is loaded once all the files exist.
        for (const std::string& file : files)
            WriteContentFile("GameData/Teams/Field/" + file, "Description=Car\n");
        RaceSetup::LoadVehicleList();
    }

    // Computer cars in the first n slots, slot 0 the player's and viewed one.
    static void FillField(int n)
    {
        for (int i = 0; i < n; ++i) {
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
            LooseObjectManager::ActivateVehicle(i);
        }
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetViewedVehicle(0);
        // The rebuild comes after the controllers are set, because a car without a controller has
        // no place in the list. Its return value is the new count.
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        // Filled here as the menus fill it: the session load keeps it as it is.
        gDynMan.SetFieldPrepared(true);
    }

    // RunFrame takes no time argument: it reads the clock set here. The value is an absolute time,
    // not a step, so successive calls in a test pass growing values.
    static void FrameTo(double clock)
    {
        gVidMan.ResetClock(clock);
        gDynMan.RunFrame();
    }

    static Slot& SafetyCarSlot() { return gDynMan.GetSlot(DynMan::kSafetyCarSlot); }
    static bool Shown(int slot) { return (gDynMan.GetSlot(slot).GetControlFlags() & kShownBits) == kShownBits; }
    static bool Hidden(int slot) { return (gDynMan.GetSlot(slot).GetControlFlags() & kShownBits) == 0; }
};

TEST_F(FieldSetupTest, InitGivesDriverSlotsTheirGridPlacesOutsideChampionships)
{
    for (const int mode : {kModeQuickRace, kModeChampionship}) {
        SCOPED_TRACE(mode);
        gDynMan.Reset();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(mode));
        InstallVehicles({"SafetyCar.car"});
        FillField(3);
        // 50 - i never equals i + 1 for a whole i, so a place that Init wrote cannot be mistaken
        // for one it kept. Slot 0, for example, holds 50 before Init and 1 after it in a quick
        // race.
        for (int i = 0; i < DynMan::kDriverSlots; ++i)
            gDynMan.GetSlot(i).GetRaceStatus().gridPosition = 50 - i;
        gDynMan.Init();
        for (int i = 0; i < DynMan::kDriverSlots; ++i)
            ASSERT_EQ(gDynMan.GetSlot(i).GetRaceStatus().gridPosition, mode == kModeChampionship ? 50 - i : i + 1)
                << i;
        // The expected place is 104 in both modes: the championship exception concerns the driver
        // slots alone.
        EXPECT_EQ(SafetyCarSlot().GetRaceStatus().gridPosition, 104);
    }
}

TEST_F(FieldSetupTest, SafetyCarTakesTheSafetyCarVehicleWithTheNodesController)
{
    // The odd capitals show that the match ignores case, and the place between two other files
    // shows that the choice does not depend on list order.
    InstallVehicles({"Blue.car", "sAfEtYcAr_Coupe.car", "Red.car"});
    const struct {
        const char* name;
        int32_t netMode;
        int32_t replayMode;
        int32_t controller;
    } cases[] = {
        {"offline", kNetOff, ReplayManager::kStateOff, kControllerComputer},
        {"network client", kNetClient, ReplayManager::kStateOff, kControllerRemote},
        {"network host", kNetPlayerHost, ReplayManager::kStateOff, kControllerComputer},
        {"replay playback", kNetOff, ReplayManager::kStatePlayback, kControllerReplay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gDynMan.Reset();
        NetComm::Reset();
        NetComm::SetMode(c.netMode);
        NetComm::SetNodeIds(c.netMode == kNetClient ? 3 : 0, 0);
        // The network mode and the replay state must be set before Init, since Init chooses the
        // controller from them.
        ReplayManager::SetState(c.replayMode);
        FillField(2);
        gDynMan.Init();
        const Slot& safetyCar = SafetyCarSlot();
        EXPECT_EQ(safetyCar.GetVehicle().GetController(), c.controller);
        EXPECT_STRCASEEQ(safetyCar.GetVehicleFileName(), "SafetyCar_Coupe.car");
        EXPECT_TRUE(safetyCar.IsSafetyCar());
        EXPECT_EQ(safetyCar.GetPitBox(), 51);
        EXPECT_EQ(safetyCar.GetGarageSpot(), 0);
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(gDynMan.GetSlot(i).IsSafetyCar()) << i;
        // The last case leaves playback on, which would otherwise carry over into later tests.
        ReplayManager::ClearState();
    }
    NetComm::Reset();
}

TEST_F(FieldSetupTest, WithoutASafetyCarVehicleItsSlotStaysFreeAndFramesRunClean)
{
    // "CarSafetyCar.car" holds the name but does not begin with it, so it must not be taken.
    InstallVehicles({"Blue.car", "Red.car", "CarSafetyCar.car"});
    FillField(2);
    gDynMan.Init();
    EXPECT_FALSE(SafetyCarSlot().IsActive());
    EXPECT_FALSE(SafetyCarSlot().IsSafetyCar());
    EXPECT_NE(ReadTrace().find("No vehicle file begins with \"SafetyCar\""), std::string::npos);
    gGame.SetSessionType(kSessionRace1);
    gDynMan.Restart(1);
    FrameTo(0.5);
    // Half a second gives 200 ticks, that is 2.5 ms a tick.
    EXPECT_EQ(gDynMan.GetTicksLastFrame(), 200);
    EXPECT_FALSE(SafetyCarSlot().IsActive());
}

TEST_F(FieldSetupTest, RestartParksTheSafetyCarReadyToDriveExceptOnATestDay)
{
    InstallVehicles({"SafetyCar.car"});
    for (const int32_t session : {kSessionOpenPractice, kSessionRace1}) {
        SCOPED_TRACE(session);
        gDynMan.Reset();
        gGame.SetSessionType(session);
        FillField(2);
        gDynMan.Init();
        gDynMan.Restart(1);
        const Slot& safetyCar = SafetyCarSlot();
        const uint32_t flags = safetyCar.GetControlFlags();
        const bool driving = session != kSessionOpenPractice;
        EXPECT_EQ((flags & kShownBits) == kShownBits, driving);
        EXPECT_EQ((flags & Slot::kPhysicsEnabled) != 0, driving);
        EXPECT_EQ((flags & Slot::kPlaybackDriven) != 0, driving);
        // The controller is the same in both sessions; only the flags tell a parked car that may
        // drive from one that stays out.
        EXPECT_EQ(safetyCar.GetVehicle().GetController(), kControllerComputer);
        EXPECT_EQ(SafetyCar::GetInPit(), 1);
    }
}

TEST_F(FieldSetupTest, SoloQualifyingShowsOnlyTheViewedCarEveryFrame)
{
    gGame.SetSessionType(kSessionQualify);
    gPlayerFile.OfCurrentMode(pf::SuperPole).Set(true);
    FillField(4);
    FrameTo(0.1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Shown(i), i == 0) << i;
    // Something shows a hidden car again: the next frame hides it.
    gDynMan.GetSlot(2).SetShown(true);
    // The view moves from car 0 to car 3, so one frame must hide cars 0 and 2 and show car 3
    // again.
    gDynMan.SetViewedVehicle(3);
    FrameTo(0.2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Shown(i), i == 3) << i;
        EXPECT_EQ(Hidden(i), i != 3) << i;
    }

    // Outside solo qualifying nothing is hidden by the frame.
    gPlayerFile.OfCurrentMode(pf::SuperPole).Set(false);
    // The last frame left cars 0 to 2 hidden. They are shown by hand because the check is that the
    // frame leaves them alone.
    for (int i = 0; i < 4; ++i)
        gDynMan.GetSlot(i).SetShown(true);
    FrameTo(0.3);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Shown(i)) << i;
}

TEST_F(FieldSetupTest, HillClimbShowsOnlyTheViewedCarUnlessGhostsAreWanted)
{
    HillClimbStart::SetEnabled(true);
    FillField(3);
    // The viewed car differs from the player's car 0, so the test fails if the frame goes by the
    // player's car instead.
    gDynMan.SetViewedVehicle(1);
    const struct {
        int mode;
        bool ghosts;
        bool allShown;
    } cases[] = {
        {kModeQuickRace, false, false},
        {kModeQuickRace, true, true},
        {kModeTimeTrial, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(gPlayerFile.SelectGameMode(c.mode));
        gPlayerFile[pf::ShowOpponentsGhostsInHillclimb].Set(c.ghosts);
        // An earlier case may have hidden cars, so each one starts with all of them shown.
        for (int i = 0; i < 3; ++i)
            gDynMan.GetSlot(i).SetShown(true);
        // Counting from the current session clock moves time forward in each case; a fixed value
        // would repeat the same instant.
        FrameTo(gVidMan.GetSessionClock() + 0.1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Shown(i), c.allShown || i == 1) << i;
    }
}

TEST_F(FieldSetupTest, HidingACarChangesItsViewModeButNeverItsDriver)
{
    FillField(2);
    Slot& slot = gDynMan.GetSlot(1);
    slot.SetShown(false);
    EXPECT_TRUE(Hidden(1));
    EXPECT_EQ(slot.GetVehicle().GetGraphics().viewMode, 3);
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerComputer);
    // Giving the car to the computer also shows it again, with no call to SetShown.
    slot.SetAIControl(true);
    EXPECT_TRUE(Shown(1));
    EXPECT_EQ(slot.GetVehicle().GetGraphics().viewMode, 0);
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerComputer);
    // The car is hidden first so that the reset has changed flags to restore.
    slot.SetShown(false);
    slot.ResetIdentity();
    EXPECT_EQ(slot.GetControlFlags(), Slot::kControlFlagsAfterReset);
}

TEST_F(FieldSetupTest, FortyHertzTickKeepsTheLapDistanceOfEveryCarStillRunning)
{
    FillField(3);
    // -77 marks a value the tick has not written.
    for (int i = 0; i < 3; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().lapDistance = -77.0f;
    gDynMan.GetSlot(1).GetRaceStatus().finishStatus = RaceStatus::kRetired;
    // 0.01 s is shorter than the 25 ms period of a 40 Hz tick, so the distances must already be
    // copied on the first pass.
    FrameTo(0.01);
    for (int i = 0; i < 3; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        const float expected = i == 1 ? -77.0f : slot.GetVehicle().GetLapDistance();
        EXPECT_EQ(slot.GetRaceStatus().lapDistance, expected) << i;
        // Without this check the comparison above would also pass if the vehicle's own distance
        // happened to be -77 and nothing had been copied.
        if (i != 1) {
            EXPECT_NE(expected, -77.0f) << i;
        }
    }
}

} // namespace
