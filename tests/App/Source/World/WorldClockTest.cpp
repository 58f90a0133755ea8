// The world through the real clock: cars move on the loose-object tick of the dynamics
// clock, their entries follow them in the search grid, and the graphics get each pose.
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "SceneFixture.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::AddBoxInstance;
using testing_support::ProgramTest;

namespace {

class WorldClockTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        AddBoxInstance(scene_, "GROUND", false, true, 0.0f, 0.0f, 0.0f, 200.0f);
        gVidMan.SetTrackScene(&scene_);
        SearchGrid::Build();
        ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 1000.0));
    }

    void TearDown() override
    {
        HDVehicle::Reset();
        SearchGrid::Destroy();
        ProgramTest::TearDown();
    }

    // A computer car of the synthetic kind standing at x, in first gear with the
    // throttle held.
    Vehicle& ComputerCar(int slot, float x)
    {
        Vehicle& car = gDynMan.GetSlot(slot).GetVehicle();
        car.SetController(kControllerComputer, false);
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.SetPose(Vec3(x, car.GetCentreOfGravityHeight(), 0.0f), Vec3());
        car.StartEngine(true);
        car.ShiftGear(1);
        car.SetControls(1.0f, 0.0f, 0.0f);
        // Released, so that its driver does not hold it on the brake; without waypoints
        // the driver leaves these controls alone.
        gDynMan.GetSlot(slot).GetComputerDriver().Go();
        return car;
    }

    static void Activate(std::initializer_list<int> slots)
    {
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        for (int s : slots)
            LooseObjectManager::ActivateVehicle(s);
    }

    static bool InMovingCellAt(const CollisionEntry* entry, float x, float z)
    {
        const int ix = static_cast<int>((x - SearchGrid::GetOriginX()) / SearchGrid::GetCellSize());
        const int iz = static_cast<int>((z - SearchGrid::GetOriginZ()) / SearchGrid::GetCellSize());
        const SearchGridCell* cell = SearchGrid::GetCell(ix, iz);
        return cell && cell->lists[SearchGridCell::kMoving].Contains(entry);
    }

    cubeScene scene_;
};

TEST_F(WorldClockTest, AComputerCarMovesOnEachFortyHertzTickAndItsEntryAndPoseFollow)
{
    Vehicle& car = ComputerCar(1, 0.0f);
    Activate({1});
    // Let it settle on its wheels and get going.
    for (int frame = 1; frame <= 40; ++frame) {
        gVidMan.ResetClock(frame * 0.025);
        gDynMan.RunFrame();
    }
    CollisionEntry* entry = LooseObjectManager::GetVehicleEntry(1);
    int tick = static_cast<int>(gDynMan.GetTickIndex());
    for (int k = 0; k < 40; ++k, ++tick) {
        SCOPED_TRACE(tick);
        const Vec3 before = car.GetPosition();
        gVidMan.ResetClock((tick + 1.5) / 400.0);
        gDynMan.RunFrame();
        ASSERT_EQ(gDynMan.GetTicksLastFrame(), 1);
        const bool fortyHz = tick % 10 == 0;
        EXPECT_EQ(car.GetPosition() == before, !fortyHz);
        const Vec3& p = car.GetPosition();
        EXPECT_EQ(entry->position[0], p.x);
        EXPECT_EQ(entry->position[2], p.z);
        EXPECT_TRUE(InMovingCellAt(entry, p.x, p.z));
        // The car is drawn moved on from its last state to the frame's time.
        const float ahead = static_cast<float>((tick + 1.5) / 400.0) - car.GetStateTime();
        EXPECT_NEAR(car.GetGraphics().position[2], p.z + car.GetVelocity().z * ahead, 1e-4f);
    }
    EXPECT_LT(car.GetPosition().z, -1.0f); // forward is -z
}

TEST_F(WorldClockTest, ASlotThatMayNotBeSteppedStaysActiveButStandsStill)
{
    Vehicle& car = ComputerCar(2, 5.0f);
    Activate({2});
    gDynMan.GetSlot(2).SetPhysicsEnabled(false);
    const Vec3 start = car.GetPosition();
    for (int frame = 1; frame <= 20; ++frame) {
        gVidMan.ResetClock(frame * 0.025);
        gDynMan.RunFrame();
    }
    EXPECT_EQ(car.GetPosition(), start);
    EXPECT_NE(LooseObjectManager::GetVehicleEntry(2)->activeIndex, CollisionEntry::kNotActive);
}

} // namespace
