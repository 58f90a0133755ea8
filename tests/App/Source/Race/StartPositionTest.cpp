// Where the steward puts each car at a restart: grid, pit or garage spot, on the
// synthetic track's spots.
#include <cmath>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"
#include "Framework/Matrix33.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class StartPositionTest : public ProgramTest {
protected:
    static constexpr int kCars = 4;

    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        gPlayerFile.OfCurrentMode(pf::Reconnaissance).Set(0);
        gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Set(0);
        AIDatabase::Reset();
        track = synthetic_track::Build(synthetic_track::Options{});
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
        for (int i = 0; i < kCars; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.GetVehicle().SetController(kControllerComputer, false);
            // Grid places in reverse slot order, so that a slot's id is not its place.
            slot.GetRaceStatus().gridPosition = kCars - i;
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        for (int i = 0; i < kCars; ++i)
            gDynMan.GetSlot(i).AssignPitBox();
    }

    void TearDown() override
    {
        HDVehicle::Reset();
        AIDatabase::Reset();
        ProgramTest::TearDown();
    }

    // The test car in every slot, the first one the local player's on the detailed model.
    void LoadCars()
    {
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        for (int i = 0; i < kCars; ++i)
            gDynMan.GetSlot(i).GetVehicle().SetupSimpleModel(params, setup);
        Slot& player = gDynMan.GetSlot(0);
        player.GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.SetPlayerVehicle(0);
        HDVehicle::Reset();
        HDVehicle::Record& v = HDVehicle::Get();
        v.slot = &player;
        v.stepLength = 0.0025;
        HDVehicle::BindParts(PMODEL_LAYOUT_DIR "/AutoMatrix0.pm");
        HDVehicle::LoadBody(setup, params);
        HDVehicle::LoadTiresAndAxles(setup, params);
        gDynMan.DetectLocalPlayer();
    }

    static void Restart(int32_t session, int32_t startMode)
    {
        gPlayerFile.OfCurrentMode(pf::StartMode).Set(startMode);
        gGame.SetSessionType(session);
        gVidMan.ResetClock(0.0);
        Steward::Restart();
    }

    static void ExpectAt(const Vec3& position, const synthetic_track::Spot& spot)
    {
        EXPECT_NEAR(position.x, spot.position.x, 1e-3);
        EXPECT_NEAR(position.z, spot.position.z, 1e-3);
    }

    // Where the car's reference point stands.
    static Vec3 PlacedAt(const Slot& slot)
    {
        Vec3 reference, angles;
        slot.GetVehicle().GetPlacement(reference, angles);
        return reference;
    }

    static void ExpectAt(const Vec3& position, const Vec3& spot)
    {
        EXPECT_NEAR(position.x, spot.x, 1e-3);
        EXPECT_NEAR(position.z, spot.z, 1e-3);
    }

    synthetic_track::Track track;
};

TEST_F(StartPositionTest, StandingRaceStartPutsEveryCarOnTheGridSpotOfItsPlace)
{
    Restart(kSessionRace1, kStandingStart);
    for (int i = 0; i < kCars; ++i) {
        SCOPED_TRACE(i);
        Slot& slot = gDynMan.GetSlot(i);
        Vec3 position, angles;
        EXPECT_TRUE(Steward::GetStartPosition(slot, position, angles));
        ExpectAt(position, track.grid[static_cast<size_t>(kCars - 1 - i)]);

        // The slot's placement asks the same spot, as orientation rows.
        float spot[3];
        float rows[3][3];
        bool inPit = true;
        ASSERT_TRUE(Steward::GetStartSpot(i, spot, rows, &inPit));
        EXPECT_FALSE(inPit);
        EXPECT_EQ(Vec3(spot[0], spot[1], spot[2]), position);
        Matrix33 m;
        std::memcpy(m.m, rows, sizeof m.m);
        const Vec3 back = m.GetEulerAngles();
        EXPECT_NEAR(back.y, angles.y, 1e-4);
    }
}

TEST_F(StartPositionTest, PitStartsTakeThePitSpotAndWaitingCarsTheirGarage)
{
    Restart(kSessionRace1, kStandingStart);
    Slot& pitStarter = gDynMan.GetSlot(2);
    pitStarter.SetPitStart(1);
    Vec3 position, angles;
    EXPECT_FALSE(Steward::GetStartPosition(pitStarter, position, angles));
    ExpectAt(position, track.pits[static_cast<size_t>(pitStarter.GetPitBox())]);

    Restart(kSessionPractice1, kStandingStart);
    for (int i = 0; i < kCars; ++i) {
        SCOPED_TRACE(i);
        Slot& slot = gDynMan.GetSlot(i);
        if (i == 2)
            continue;
        ASSERT_GE(slot.GetPitBox(), 0);
        ASSERT_EQ(slot.GetGarageSpot(), 0);
        EXPECT_FALSE(Steward::GetStartPosition(slot, position, angles));
        ExpectAt(position, track.garages[static_cast<size_t>(slot.GetPitBox())]);
    }
}

TEST_F(StartPositionTest, ClosedNetworkQualifyingStartsTheHumansOnTheGrid)
{
    NetComm::SetMode(kNetPlayerHost);
    Slot& human = gDynMan.GetSlot(1);
    human.GetVehicle().SetController(kControllerRemote, false);
    Slot& computer = gDynMan.GetSlot(3);
    Vec3 position, angles;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        gPlayerFile[pf::ClosedMPQualifySessions].Set(closed);
        Restart(kSessionQualify, kStandingStart);
        EXPECT_EQ(Steward::GetStartPosition(human, position, angles), closed);
        ExpectAt(position, closed ? track.grid[static_cast<size_t>(human.GetRaceStatus().gridPosition - 1)]
                                  : track.garages[static_cast<size_t>(human.GetPitBox())]);
        EXPECT_FALSE(Steward::GetStartPosition(computer, position, angles)); // the computer's cars wait
    }
    NetComm::SetMode(kNetOff);
}

// Getting into the car from the monitor restarts the player's slot: in qualifying that a
// network session keeps closed, that restart is what puts the player back on the grid to
// start a run against the clock; an open session sends the car back to its garage.
TEST_F(StartPositionTest, IntoTheCarOfAClosedNetworkQualifyingThePlayerIsPutBackOnTheGrid)
{
    LoadCars();
    Slot& player = gDynMan.GetSlot(0);
    NetComm::SetMode(kNetClient);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        gPlayerFile[pf::ClosedMPQualifySessions].Set(closed);
        Restart(kSessionQualify, kStandingStart);
        const synthetic_track::Spot& grid = track.grid[static_cast<size_t>(player.GetRaceStatus().gridPosition - 1)];
        player.GetVehicle().PlaceAt(grid.position + Vec3(40.0f, 0.0f, 25.0f), Vec3(0.0f, 0.0f, 0.0f));
        Options::SetMenuActive(false);
        player.Restart(false);
        if (closed)
            ExpectAt(PlacedAt(player), grid);
        else
            ExpectAt(PlacedAt(player), track.garages[static_cast<size_t>(player.GetPitBox())]);
    }
    NetComm::SetMode(kNetOff);
}

// Placed at its start, on the grid or in its garage, every car stands in neutral with its
// engine running; the player's, fresh from its load with its ignition off and a gear in,
// has its ignition on so that fuel reaches the engine.
TEST_F(StartPositionTest, CarsPlacedAtTheirStartIdleInNeutralThePlayersWithItsIgnitionOn)
{
    for (int32_t session : {kSessionRace1, kSessionPractice1}) {
        SCOPED_TRACE(session);
        LoadCars();
        HDVehicle::Record& v = HDVehicle::Get();
        ASSERT_TRUE(v.runnable);
        ASSERT_EQ(v.ignition, 0);
        v.fuel = 30.0;
        v.gear = v.selectedGear = 2;
        for (int i = 1; i < kCars; ++i)
            gDynMan.GetSlot(i).GetVehicle().ShiftGear(2);
        Restart(session, kStandingStart);
        for (int i = 0; i < kCars; ++i)
            gDynMan.GetSlot(i).PlaceAtStart(true, true);

        EXPECT_EQ(v.ignition, 1);
        EXPECT_EQ(v.selectedGear, 0);
        EXPECT_EQ(v.engineSpeed, v.stallSpeed);
        EXPECT_GT(v.stallSpeed, 0.0);
        EXPECT_EQ(HDVehicle::GetFuelFlowFactor(), 1.0);
        // Nothing for the starter to do, and nothing for it to undo.
        HDVehicle::StartEngine(false);
        EXPECT_EQ(v.starterTimer, 0.0f);
        EXPECT_EQ(v.ignition, 1);

        for (int i = 1; i < kCars; ++i) {
            SCOPED_TRACE(i);
            const Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            EXPECT_EQ(car.GetGear(), 0);
            EXPECT_GT(car.GetIdleEngineSpeed(), 0.0f);
            EXPECT_EQ(car.GetEngineSpeed(), car.GetIdleEngineSpeed());
        }
    }
}

TEST_F(StartPositionTest, SpotQueriesGiveASlotWithoutABoxOneFirst)
{
    Slot& slot = gDynMan.GetSlot(1);
    slot.Release();
    slot.GetVehicle().SetController(kControllerComputer, false);
    ASSERT_EQ(slot.GetPitBox(), -1);
    Vec3 position, angles;
    Steward::GetSlotPitSpot(slot, position, angles);
    ASSERT_GE(slot.GetPitBox(), 0);
    ExpectAt(position, track.pits[static_cast<size_t>(slot.GetPitBox())]);
}

// The formation lap skipped: every car rolls from the rolling spot of its grid place at
// three quarters of the formation speed (80 km/h by default), out of the pit lane, on the
// last part of its lap and with no caution crossings; a one-by-one start rolls no car.
TEST_F(StartPositionTest, ResetToStartRollsEachCarFromTheRollingSpotOfItsPlace)
{
    LoadCars();
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerComputer, false);
    for (const bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne);
        Restart(kSessionRace1, kFormationRollingStart);
        HillClimbStart::SetEnabled(oneByOne);
        for (int i = 0; i < kCars; ++i) {
            RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
            status.lapSection = 0;
            status.cautionCrossings = 3;
            PitAction::EnterPitLane(gDynMan.GetSlot(i));
        }
        Steward::ResetCarsToStart();
        for (int i = 0; i < kCars; ++i) {
            SCOPED_TRACE(i);
            Slot& slot = gDynMan.GetSlot(i);
            Vec3 spot, angles;
            AIDatabase::GetRollingStartSpot(slot.GetRaceStatus().gridPosition - 1, spot, angles);
            ASSERT_FALSE(spot == Vec3());
            ExpectAt(PlacedAt(slot), spot);
            EXPECT_NEAR(slot.GetVehicle().GetSpeed(), oneByOne ? 0.0f : 16.667f, 0.01f);
            EXPECT_EQ(slot.GetRaceStatus().lapSection, 2);
            EXPECT_EQ(slot.GetRaceStatus().cautionCrossings, 0);
            EXPECT_FALSE(slot.GetVehicle().IsInPitLane());
        }
    }
    HillClimbStart::SetEnabled(false);
}

// Cars that must not be moved stay where they are: one parked in its box, a recorded lap
// and the player watching from the monitor; on a track without rolling spots none moves.
TEST_F(StartPositionTest, ResetToStartLeavesParkedGhostAndMonitorCarsAndTracksWithoutSpots)
{
    LoadCars();
    Restart(kSessionRace1, kFormationRollingStart);
    gDynMan.GetSlot(1).GetComputerDriver().SetParkedInPitBox(true);
    gDynMan.GetSlot(2).GetVehicle().SetController(kControllerGhost, false);
    Options::SetMonitorOpen(true);
    Vec3 before[kCars];
    for (int i = 0; i < kCars; ++i)
        before[i] = PlacedAt(gDynMan.GetSlot(i));
    Steward::ResetCarsToStart();
    for (int i : {0, 1, 2})
        EXPECT_EQ(PlacedAt(gDynMan.GetSlot(i)), before[i]) << i;
    EXPECT_NE(PlacedAt(gDynMan.GetSlot(3)), before[3]);
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerLocalPlayer);
    Options::SetMonitorOpen(false);

    AIDatabase::Reset();
    before[3] = PlacedAt(gDynMan.GetSlot(3));
    Steward::ResetCarsToStart();
    EXPECT_EQ(PlacedAt(gDynMan.GetSlot(3)), before[3]);
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerLocalPlayer);
}

// The computer brings the player's car round; in a time trial it hands it back 3 s later
// and every car starts from the time-attack spot (rolling spot 100 on a track without
// one), in a race it keeps the car until the green.
TEST_F(StartPositionTest, ResetToStartGivesThePlayersCarToTheComputerAndATimeTrialItBack)
{
    const struct {
        int mode;
        int32_t session;
        bool handedBack;
    } cases[] = {{kModeQuickRace, kSessionRace1, false}, {kModeTimeTrial, kSessionPractice1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(gPlayerFile.SelectGameMode(c.mode));
        LoadCars();
        gDynMan.SetHandOverTime(FLT_MAX);
        Restart(c.session, kFormationRollingStart);
        gVidMan.ResetClock(20.0);
        Steward::ResetCarsToStart();
        EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerComputer);
        EXPECT_EQ(gDynMan.GetHandOverTime(), c.handedBack ? 23.0f : FLT_MAX);
        EXPECT_EQ(gDynMan.GetTickIndex(), 20 * 400);
        if (c.mode != kModeTimeTrial)
            continue;
        Vec3 attack, angles;
        AIDatabase::GetTimeAttackSpot(attack, angles);
        if (attack == Vec3())
            AIDatabase::GetRollingStartSpot(100, attack, angles);
        ASSERT_FALSE(attack == Vec3());
        for (int i = 0; i < kCars; ++i)
            ExpectAt(PlacedAt(gDynMan.GetSlot(i)), attack);
    }
}

// The safety car's place is the pit spot of the last box, 51, whatever the grid: at a
// restart and after the cars were put back on their rolling spots, where it ends parked
// with its lights off.
TEST_F(StartPositionTest, TheSafetyCarStartsAndEndsAtThePitSpotOfBox51)
{
    synthetic_track::Options options;
    options.pitSpots = Steward::kPitCount;
    track = synthetic_track::Build(options);
    AIDatabase::Reset();
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
    LoadCars();
    Slot& safetyCar = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
    safetyCar.SetId(DynMan::kSafetyCarSlot);
    safetyCar.GetVehicle().SetController(kControllerComputer, false);
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(root_.string(), params, setup);
    safetyCar.GetVehicle().SetupSimpleModel(params, setup);
    safetyCar.SetPitSpot(51, 0);
    safetyCar.GetRaceStatus().gridPosition = 104;

    Restart(kSessionRace1, kFormationRollingStart);
    Vec3 position, angles;
    EXPECT_FALSE(Steward::GetStartPosition(safetyCar, position, angles));
    ExpectAt(position, track.pits[51]);

    SafetyCar::Deploy(true);
    ASSERT_TRUE(SafetyCar::IsOut());
    EXPECT_TRUE(safetyCar.GetComputerDriver().IsWaitingForField());
    safetyCar.GetVehicle().PlaceAt(track.grid[0].position, track.grid[0].angles);
    Steward::ResetCarsToStart();
    EXPECT_FALSE(SafetyCar::IsOut());
    EXPECT_EQ(SafetyCar::GetInPit(), 1);
    EXPECT_TRUE(safetyCar.GetComputerDriver().IsParkedInPitBox());
    ExpectAt(PlacedAt(safetyCar), track.pits[51]);
    safetyCar.GetVehicle().SetController(kControllerNone, false);
}

} // namespace
