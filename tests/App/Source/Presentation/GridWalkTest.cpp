// The grid walk down a test grid whose spots stand 10 units apart along z, and the TV
// helicopter's flight and rotor.
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/gridwalk.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/tvhelicopter.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeAnimation.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// A quarter second is exact in binary, so frame times add up without rounding: two seconds are
// exactly 8 frames.
constexpr float kFrame = 0.25f;

// Gives each walk test a scene with a main view, a loaded onboard camera manager and a fixed time
// step. A test first calls Field to lay out grid and cars, then drives walk_ by Start or straight
// by Update.
class GridWalkTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_EQ(scene_.CreateView(&mainView_, "MAINVIEW", 0), 0);
        gVidMan.SetTrackScene(&scene_);
        CamMan::mainView = mainView_;
        CamMan::onboard = new AttachedCameraManager();
        const std::string cams = ContentDir() + "/car.cam";
        std::ofstream(cams) << testing_support::StandardLocalCams();
        ASSERT_EQ(CamMan::onboard->Load(cams.c_str()), 0);
        CamMan::activeManager = CamMan::onboard;
        gVidMan.SetFrameTimeStep(kFrame);
        gVidMan.SetInputTimeStep(kFrame);
    }

    void TearDown() override
    {
        // The walk ends while the camera manager and the track scene are still set. As a member,
        // walk_ itself is destroyed only after TearDown.
        walk_.Reset();
        CamMan::Reset();
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // cars cars on a grid of as many spots at (0, 0, 10 i); race position p on slot
    // cars - p, so that the walk visits the slots backwards.
    void Field(int cars)
    {
        std::string text = "[GRID]\n";
        for (int i = 0; i < cars; ++i)
            text += "GridIndex=" + std::to_string(i) + "\nPos=(0,0," + std::to_string(10 * i) + ")\n";
        KovUtility::SmartFile out;
        ASSERT_TRUE(out.OpenWrite("?|grid.aiw", KovUtility::SmartFile::kPlain, true));
        out.WriteString((text + "\n").c_str());
        // The writer is closed before the same name is opened for reading, since the database
        // loads from an open file.
        out.Close();
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead("?|grid.aiw", true));
        AIDatabase::Load(in);
        in.Close();
        for (int i = 0; i < cars; ++i) {
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
            gDynMan.GetSlot(i).GetRaceStatus().position = cars - i;
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    static void ExpectNear(const Vec3& a, const Vec3& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
    GridWalk walk_;
};

TEST_F(GridWalkTest, ThePathRunsDownTheMiddleOfTheGridAndComesDownFromAbove)
{
    Field(20);
    ASSERT_EQ(walk_.Start(), 0);
    const MovementPath& path = walk_.camera->path;
    ASSERT_EQ(path.count, 25);
    // Path points are stored negated: z = -5 is an eye at z = 5, halfway between the first two
    // spots, 0.65 up. Towards point 0 the eye goes backwards by 10 units a point and climbs by
    // 0.25, 0.5 and 1.5, to 2.9.
    ExpectNear(path.GetControlPoint(3)->position, Vec3(0, -0.65f, -5));
    ExpectNear(path.GetControlPoint(2)->position, Vec3(0, -0.9f, 5));
    ExpectNear(path.GetControlPoint(1)->position, Vec3(0, -1.4f, 15));
    ExpectNear(path.GetControlPoint(0)->position, Vec3(0, -2.9f, 25));
    ExpectNear(path.GetControlPoint(4)->position, Vec3(0, -0.65f, -15));

    for (int cars : {1, 0}) {
        Field(cars);
        // A new walk for each count, so that its path can't be one left from the 20-car grid. Five
        // points are the least that gives the path a point 4, which the next test reads.
        GridWalk walk;
        ASSERT_EQ(walk.Start(), 0);
        EXPECT_GE(walk.camera->path.count, 5) << cars;
    }
}

TEST_F(GridWalkTest, WithoutCarsTheCameraLooksAtTheFifthPoint)
{
    Field(0);
    // No Start before it: the first Update has to set up the camera and its path by itself.
    ASSERT_EQ(walk_.Update(), 0);
    walk_.camera->trackingRate = 0.0f; // turns at once, so the angle shows the target
    walk_.UpdateCamera(false);
    // Camera and path positions are both negated, so both signs are turned before the direction is
    // taken.
    const Vec3 eye = walk_.camera->position * -1.0f;
    const Vec3 target = walk_.camera->path.GetControlPoint(4)->position * -1.0f;
    Vec3 toTarget = target - eye;
    toTarget.NormalizeSafe();
    // The y of a unit vector is the sine of its pitch: a y of -0.7071 gives -0.785, 45 degrees
    // down. Only the pitch is compared, not the heading.
    EXPECT_NEAR(walk_.camera->orientation.x, std::asin(toTarget.y), 1e-4f);
}

TEST_F(GridWalkTest, TheWalkVisitsEachCarInOrderThenHoldsAndReports)
{
    Field(20);
    std::vector<int32_t> visited;
    std::vector<int> framesAt;
    int frame = 0;
    int result = 0;
    // The bound ends the loop should the walk never report. The increment still runs after the
    // last update, so frame ends one past the frame that returned 1.
    for (; frame < 1000 && result == 0; ++frame) {
        result = walk_.Update();
        // Each car is noted once, on the first frame its grid position shows. At position 3, three
        // entries mean it is new and four that it is already noted; a negative position is left
        // out.
        if (walk_.state == GridWalk::kWalking &&
            (visited.empty() || framesAt.size() != static_cast<size_t>(walk_.gridPosition) + 1)) {
            if (walk_.gridPosition >= 0 && framesAt.size() == static_cast<size_t>(walk_.gridPosition)) {
                visited.push_back(walk_.carIndex);
                framesAt.push_back(frame);
            }
        }
        if (result == 0)
            EXPECT_EQ(CamMan::cameraOverride, walk_.camera.get());
    }
    ASSERT_EQ(result, 1);
    ASSERT_EQ(visited.size(), 20u);
    for (int g = 0; g < 20; ++g)
        EXPECT_EQ(visited[g], 19 - g) << g; // race positions 1, 2, ...
    // Two seconds (and the frame that moves on) at each car.
    for (int g = 1; g < 20; ++g) {
        // 8 or 9 frames pass both bounds, the ninth being the one that moves on.
        const float shown = (framesAt[g] - framesAt[g - 1]) * kFrame;
        EXPECT_GE(shown, 2.0f);
        EXPECT_LE(shown, 2.0f + kFrame);
    }
    // The last car, then the three-second hold; 1 only once it is over.
    const float afterLast = (frame - 1 - framesAt.back()) * kFrame;
    EXPECT_GE(afterLast, 2.0f + 3.0f);
    EXPECT_LE(afterLast, 2.0f + 3.0f + 2 * kFrame);
    EXPECT_EQ(walk_.state, GridWalk::kClosing);

    // The view takes the camera's pose, field of view and clip planes.
    float nearClip = 0, farClip = 0, h = 0, v = 0;
    mainView_->GetClipPlanes(&nearClip, &farClip);
    mainView_->GetFieldOfView(&h, &v);
    EXPECT_EQ(nearClip, 0.5f);
    EXPECT_EQ(farClip, 1500.0f);
    // The camera keeps degrees and the view radians; 0.01745433 is pi / 180, so 45 becomes 0.7854.
    EXPECT_NEAR(v, walk_.camera->fov[1] * 0.01745433f, 1e-6f);
}

TEST_F(GridWalkTest, TheCameraSnapsOnThenGlidesWithinItsLimitsAndStandsStillWhenPaused)
{
    Field(20);
    ASSERT_EQ(walk_.Update(), 0);
    // Parameter 0 lies at point 1, not at point 0.
    ExpectNear(walk_.camera->position, walk_.camera->path.GetControlPoint(1)->position);
    EXPECT_EQ(walk_.camera->path.parameter, 0.0f);

    float lastRate = walk_.camera->movementRate;
    float lastParameter = 0.0f;
    float fastest = 0.0f;
    for (int f = 0; f < 60; ++f) {
        walk_.Update();
        const float rate = walk_.camera->movementRate;
        // At 0.25 a frame the top rate of 3.25 takes at least 13 frames. Slowing down has no such
        // bound here.
        EXPECT_LE(rate - lastRate, kFrame + 1e-5f); // speeds up by at most 1 unit/s²
        EXPECT_LE(rate, 3.25f);
        EXPECT_GE(walk_.camera->path.parameter, lastParameter);
        fastest = std::max(fastest, rate);
        lastRate = rate;
        lastParameter = walk_.camera->path.parameter;
    }
    // A camera that never moved would meet all the limits above, so it must also have got going.
    EXPECT_GT(fastest, 1.0f);
    EXPECT_GT(lastParameter, 0.0f);

    // Only the frame step stops; the input step stays at a quarter second. The 20 updates below
    // are 5 seconds of input time, enough to move on to another car if the walk ran on that.
    gVidMan.SetFrameTimeStep(0.0f);
    const Vec3 still = walk_.camera->position;
    const float parameter = walk_.camera->path.parameter;
    const int32_t position = walk_.gridPosition;
    for (int f = 0; f < 20; ++f)
        walk_.Update();
    ExpectNear(walk_.camera->position, still);
    EXPECT_EQ(walk_.camera->path.parameter, parameter);
    EXPECT_EQ(walk_.gridPosition, position);
}

TEST_F(GridWalkTest, SpotsOnTopOfEachOtherGiveNoSpeedAndNoNumbers)
{
    // No grid at all: every spot lies at the origin.
    Field(3);
    // Drops the grid but leaves the cars in their slots. The distances between spots are then
    // zero, and dividing by one would give an infinity or NaN, which the checks below catch.
    AIDatabase::Reset();
    for (int f = 0; f < 40; ++f) {
        walk_.Update();
        ASSERT_TRUE(std::isfinite(walk_.camera->movementRate)) << f;
        ASSERT_TRUE(std::isfinite(walk_.camera->position.x) && std::isfinite(walk_.camera->position.y) &&
                    std::isfinite(walk_.camera->position.z))
            << f;
    }
}

// ---- The TV helicopter ----

class TvHelicopterTest : public testing_support::ProgramTest {
protected:
    // Builds a helicopter of two vertex groups, so a test can tell a change to the rotor's flags
    // from one to the hull's.
    void SetUp() override
    {
        ProgramTest::SetUp();
        helicopter_ = new cubeInstance(&scene_);
        helicopter_->SetName("HELICOPTER", 0);
        cubeGeometry* body = &body_;
        body->groupCount = 2;
        body->groups = std::make_unique<cubeVertexGroup[]>(2);
        body->groups[0].material = &rotor_;
        body->groups[1].material = &hull_;
        helicopter_->geometries.PushBack(body, false);
        rotor_.name.Assign("HELI");
    }
    void TearDown() override
    {
        heli_.Reset();
        // body_ is a member of the fixture, so it comes off the instance's list before the
        // instance is deleted.
        helicopter_->geometries.Remove(&body_, false);
        delete helicopter_;
        ProgramTest::TearDown();
    }
    uint32_t RotorFlags() const { return helicopter_->geometries.GetAt(0)->groups[0].flags; }
    uint32_t HullFlags() const { return helicopter_->geometries.GetAt(0)->groups[1].flags; }

    cubeScene scene_;
    cubeInstance* helicopter_ = nullptr;
    cubeGeometry body_;
    cubeMaterial rotor_;
    cubeMaterial hull_;
    TvHelicopter heli_;
};

TEST_F(TvHelicopterTest, FliesFromItsPhaseAndWithoutSoundStillFlies)
{
    heli_.Init(helicopter_);
    EXPECT_EQ(heli_.sound, nullptr);
    // A 60 s flight, started 15 s in.
    cubeAnimationData data;
    data.duration = 60.0f;
    data.keyCount = 60; // a key a second
    cubeAnimation flight;
    flight.data = &data;
    // Animation, length and phase are set by hand, so the flight doesn't depend on what Init
    // finds.
    heli_.animation = &flight;
    heli_.length = 60.0f;
    heli_.phase = 15.0f;
    heli_.Update(50.0f);
    EXPECT_EQ(flight.currentKey, 5); // (15 + 50) mod 60
    // flight lives on this test's stack, so the pointer is cleared before TearDown resets heli_.
    heli_.animation = nullptr;
    heli_.Restart();
    // Restart is held to a range, the length of the flight, and not to one value.
    EXPECT_GE(heli_.phase, 0.0f);
    EXPECT_LE(heli_.phase, 60.0f);
}

TEST_F(TvHelicopterTest, TheRotorStandsStillWhileTheGameTimeDoes)
{
    // The rotor material is in the library only during this Init. heli_ keeps its pointer, while
    // the helicopter set up further down finds none.
    cubeMaterialLib::Get().AddMaterial(&rotor_, false);
    heli_.Init(helicopter_);
    cubeMaterialLib::Get().RemoveMaterial(&rotor_, false);
    ASSERT_EQ(heli_.rotorMaterial, &rotor_);
    EXPECT_EQ(RotorFlags() & 0x300000u, 0x200000u);
    EXPECT_EQ(HullFlags(), 0u);
    // Sets the second bit of the mask too, so the next update has to clear both: 0x300000 becomes
    // 0.
    helicopter_->geometries.GetAt(0)->groups[0].flags |= 0x100000u;
    heli_.Update(10.0f);
    EXPECT_EQ(RotorFlags() & 0x300000u, 0u);
    // The same time again means no time has passed, and 0x200000 comes back; at 10.5 it goes once
    // more.
    heli_.Update(10.0f);
    EXPECT_EQ(RotorFlags() & 0x300000u, 0x200000u);
    heli_.Update(10.5f);
    EXPECT_EQ(RotorFlags() & 0x300000u, 0u);

    // With no rotor material to find, neither a moving nor a standing clock may touch the flags.
    TvHelicopter without;
    helicopter_->geometries.GetAt(0)->groups[0].flags = 0;
    without.Init(helicopter_);
    without.Update(1.0f);
    without.Update(1.0f);
    EXPECT_EQ(RotorFlags(), 0u);
}

} // namespace
