// A minute of cars driving through a field of loose objects between two walls: cones,
// posts, wheels and parts dropped at random poses and speeds, the computer cars' simple
// model, their contact step and the loose objects' tick at 40 Hz. Whatever they hit,
// every car and every object keeps a finite state, and every object has come to rest or
// been retired by the end; and the walls hold the cars.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/contact.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

using namespace tarn;

namespace {

constexpr int kCars = 6;
// One step at 40 Hz is 1 / 40 = 0.025 s, so the minute takes about 2400 ticks; the exact number
// depends on how the float sum rounds.
constexpr float kTick = 0.025f;
constexpr float kMinute = 60.0f;
constexpr float kWallX = 12.0f;
constexpr int kObjectsPerKind = 10;
const int kKinds[] = {kKindCone, kKindPost, kKindWheel, kKindPart};
// The scene's instances are named from these, CONE0 to PART9. The loop that writes them counts to
// 4, so a kind added here needs that bound raised and an entry in kKinds.
const char* const kKindNames[] = {"CONE", "POST", "WHEEL", "PART"};

// std::isfinite is false for NaN and for both infinities, so one bad component fails the whole
// vector.
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Builds the engine, the track scene, the search grid and the loose objects; the cars and the
// throw are left to the test, which sets the random seed first.
class ContactsFieldTest : public testing_support::ProgramTest {
protected:
    // The meshes and field.scn must be on disk before LoadScene reads them, and gVidMan gets the
    // scene before the grid and the loose objects are built. A failed ASSERT leaves SetUp at once;
    // gtest then skips the test body but still runs TearDown.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ContactList::Reset();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        cubeEngine::AddSearchPath(root_.string().c_str(), 0);
        ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 4000.0));
        Write("rock.dds", "image");
        // Two walls along the course, facing it, and one small mesh for cars and objects.
        WriteMesh("left.ymk", scene_testing::CollisionTriangle("LEFT", {{{-kWallX, -1, 3000}, {-kWallX, -1, -3000},
                                                                            {-kWallX, 6000, 0}}}));
        // The vertices run the other way round from the left wall's: by the right-hand rule that
        // triangle's normal points along +x and this one's along -x, so both face the course. The
        // triangles narrow with height, but at z = -900, a minute away at 15 m/s, the wall still
        // reaches -1 + 6001 * 0.7, about 4200.
        WriteMesh("right.ymk", scene_testing::CollisionTriangle("RIGHT", {{{kWallX, -1, 3000}, {kWallX, 6000, 0},
                                                                             {kWallX, -1, -3000}}}));
        WriteMesh("box.ymk", scene_testing::PointsMesh("BOX", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}}));
        WriteMesh("small.ymk", scene_testing::PointsMesh("SMALL", {{{-0.2f, 0, -0.2f}, {0.2f, 0.5f, -0.2f},
                                                                     {0, 0.5f, 0.2f}, {0, 0, 0.2f}}}));
        // The walls are collision targets that are not moveable, the objects are targets and
        // moveable, and the cars' boxes are moveable only.
        std::string scene = "INSTANCE=(LEFTWALL)\n{\nMESHFILE=(left.ymk) COLLTARGET=(TRUE)\n}\n"
                            "INSTANCE=(RIGHTWALL)\n{\nMESHFILE=(right.ymk) COLLTARGET=(TRUE)\n}\n";
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < kObjectsPerKind; ++i) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "INSTANCE=(%s%d)\n{\nMESHFILE=(small.ymk)\nMOVEABLE=(TRUE) COLLTARGET=(TRUE)\n}\n",
                              kKindNames[k], i);
                scene += text;
            }
        for (int i = 0; i < kCars; ++i) {
            char text[96];
            std::snprintf(text, sizeof text, "INSTANCE=(SLOT%03d)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\n}\n", i);
            scene += text;
        }
        Write("field.scn", scene);
        Steward::Setup();
        ASSERT_EQ(cubeEngine::LoadScene(&track_, (root_ / "field.scn").string().c_str(), 0x200), 0);
        gVidMan.SetTrackScene(track_);
        SearchGrid::Build();
        LooseObjectManager::Build();
    }

    void TearDown() override
    {
        // The slots are global and outlive the fixture, so the cars let go of their instances
        // before the scene is dropped. The lines after the loop undo SetUp backwards: loose
        // objects, grid, scene.
        for (int i = 0; i < kCars; ++i) {
            gDynMan.GetSlot(i).GetVehicle().GetGraphics().root = nullptr;
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
        }
        LooseObjectManager::Release();
        SearchGrid::Destroy();
        gVidMan.SetTrackScene(nullptr);
        HatTree::Reset();
        ContactList::Reset();
        ProgramTest::TearDown();
    }

    void Write(const std::string& relative, const std::string& bytes)
    {
        testing_support::WriteWholeFile(root_ / relative, bytes);
    }
    void WriteMesh(const std::string& relative, const assetwriter::YmkMesh& mesh)
    {
        Write(relative, assetwriter::YmkBytes(mesh));
    }

    // The cars in two columns at the course's start, driving along -z.
    void AddCars()
    {
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        testing_support::SetThirteenFeelers(params);
        for (int i = 0; i < kCars; ++i) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            car.SetController(kControllerComputer, false);
            char name[16];
            std::snprintf(name, sizeof name, "SLOT%03d", i);
            car.GetGraphics().root = track_->FindInstance(name);
            ASSERT_NE(car.GetGraphics().root, nullptr);
            car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
            car.SetupSimpleModel(params, setup);
            car.SetBoundingBox(Vec3(-1.0f, -0.5f, -2.5f), Vec3(1.0f, 1.2f, 2.5f));
            // i / 2 is a whole-number division giving the row, and i % 2 gives the side: car 3
            // starts at x = 3, z = 20 + 8 = 28. With boxes 5 m long the rows stand 3 m apart, and
            // the first noses, at z = 17.5, are clear of the objects, which start at z = 0 or
            // less.
            car.SetPose(Vec3(i % 2 ? 3.0f : -3.0f, car.GetCentreOfGravityHeight(), 20.0f + 8.0f * (i / 2)), Vec3());
            car.StartEngine(true);
            car.LaunchAtVelocity(Vec3(0.0f, 0.0f, -15.0f));
            car.UpdateGraphicsPose();
            car.UpdateMarker();
            LooseObjectManager::ActivateVehicle(i);
        }
    }

    // Every object of the field thrown somewhere over the course.
    void DropObjects()
    {
        for (int kind : kKinds)
            for (int i = 0; i < LooseObjectManager::GetKindCount(kind); ++i) {
                CollisionEntry* entry = LooseObjectManager::GetKindEntry(kind, i);
                if (!entry->Loose() || !entry->Loose()->instance)
                    continue;
                LoosePartState state;
                state.time = 0.0f;
                // Keeps x within -11 to 11. The small mesh reaches about 0.57 from its origin at
                // most, so an object starts clear of both walls at any angle.
                state.position[0] = RandomRange(-kWallX + 1.0f, kWallX - 1.0f);
                state.position[1] = RandomRange(0.2f, 4.0f);
                state.position[2] = RandomRange(-150.0f, 0.0f);
                for (int a = 0; a < 3; ++a) {
                    state.angles[a] = RandomRange(-3.1f, 3.1f);
                    state.velocity[a] = RandomRange(-6.0f, 6.0f);
                    state.angularVelocity[a] = RandomRange(-10.0f, 10.0f);
                }
                entry->SetState(state);
                entry->Activate();
            }
    }

    cubeScene* track_ = nullptr;
};

TEST_F(ContactsFieldTest, AMinuteOfCarsAmongLooseObjectsStaysFiniteWithinTheWallsAndEndsWithEveryObjectAtRest)
{
    // Seeded before DropObjects draws its poses, so that each run throws the objects the same way
    // and a failure can be repeated.
    SeedRand(62);
    AddCars();
    DropObjects();
    float time = 0.0f;
    float widest = 0.0f;
    while (time < kMinute) {
        time += kTick;
        // The steering sine below has a period of 2 * pi / 0.5, about 12.6 s, so a car weaves
        // nearly five times in the minute. The phases lie one radian apart, which keeps the cars
        // from turning in step.
        for (int i = 0; i < kCars; ++i) {
            Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            // Weaving from wall to wall on a slow sine, each car on its own phase.
            car.SetControls(0.5f, 0.3f * std::sin(0.5f * time + static_cast<float>(i)), 0.0f);
            car.Step(time);
            car.UpdateGraphicsPose();
            // Follows the step and the new graphics pose, so contacts are sought where this tick
            // has taken the car. The checks after it see the state that the contacts leave behind.
            car.UpdateContacts();
            ASSERT_TRUE(Finite(car.GetPosition()) && Finite(car.GetVelocity()) && Finite(car.GetAngularVelocity()))
                << "car " << i << " at " << time << " s";
            // The walls hold the cars.
            ASSERT_LT(std::fabs(car.GetPosition().x), kWallX) << "car " << i << " at " << time << " s";
            widest = std::max(widest, std::fabs(car.GetPosition().x));
        }
        LooseObjectManager::Tick(time);
        for (int kind : kKinds)
            for (int i = 0; i < LooseObjectManager::GetKindCount(kind); ++i) {
                const LooseObject* object = LooseObjectManager::GetKindEntry(kind, i)->Loose();
                ASSERT_TRUE(Finite(object->body.position) && Finite(object->body.velocity))
                    << "object " << i << " of kind " << kind << " at " << time << " s";
            }
    }
    // The cars weaved as far as the walls (their sides reach 0.9 m out).
    EXPECT_GT(widest, kWallX - 1.5f);
    // Whatever the cars left moving has settled well within the minute.
    for (int n = 0; n < LooseObjectManager::GetActiveCount(); ++n) {
        const CollisionEntry* entry = LooseObjectManager::GetActiveEntry(n);
        // An entry may stay on the active list after it has stopped, so the check is on IsLoose
        // and not on an empty list.
        EXPECT_FALSE(entry->IsLoose()) << "object " << entry->index << " of kind " << entry->kind << " still moves";
    }
}

} // namespace
