// Where the steward puts each car at a restart: grid, pit or garage spot, on the
// synthetic track's spots.
#include <cmath>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Race/steward.h"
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

} // namespace
