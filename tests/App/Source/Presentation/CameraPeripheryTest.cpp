// The camera's periphery: the manual and free-flight modes, the rear view's settings and
// the views' draw calls, and the helmet visor.
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/helmetvisor.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/viewcallbacks.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::StaticCam;
using testing_support::TrackingCam;

namespace {

// Builds the smallest world the camera code needs: one scene with a main view, one car that is
// both the player's and the viewed one, and an onboard camera manager loaded from a file written
// on the spot. The tests drive CamMan, the flight camera, the mirror and the visor through their
// public calls and then read the views, instances and messages those calls changed. CamMan,
// gVidMan, gDynMan and gPlayerFile are shared by the whole program, so each test sets the values
// it depends on, and TearDown lets go of the cameras and the scene. SetUp has to run first, since
// the helpers reach into the car and the content directory.
class CameraPeripheryTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the car, the content directory and the settings used below
        // come from the program state it prepares.
        ProgramTest::SetUp();
        ASSERT_EQ(scene_.CreateView(&mainView_, "MAINVIEW", 0), 0);
        gVidMan.SetTrackScene(&scene_);
        Car().SetController(kControllerLocalPlayer, false);
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(0);
        // The view belongs to the scene in this fixture; CamMan gets a plain pointer to it, so
        // CamMan has to be reset while the scene still exists.
        CamMan::mainView = mainView_;
        CamMan::onboard = new AttachedCameraManager();
        // The file stays in the content directory under this name, and the manual mode test loads
        // it again after releasing the managers.
        ASSERT_EQ(CamMan::onboard->Load(Write("car.cam", testing_support::StandardLocalCams()).c_str()), 0);
        CamMan::activeManager = CamMan::onboard;
        // At 0.05 seconds a step, every Update stands for a twentieth of a second. The flight test
        // depends on this: its 25 updates make 1.25 seconds.
        gVidMan.SetFrameTimeStep(0.05);
        gVidMan.SetInputTimeStep(0.05);
    }

    void TearDown() override
    {
        // Cameras are taken down before the visor, the cockpit and the scene, because the managers
        // hold pointers to all of these.
        CamMan::Post();
        CamMan::Reset();
        if (visor_) {
            // A visor taken out of the cockpit went to the scene's list; the cockpit takes
            // it back from there so that the test frees it once.
            cockpit_->AttachChild(visor_);
            cockpit_->children.Remove(visor_, false);
            // The parent is cleared by hand after the unlinking, so that neither the visor nor the
            // cockpit refers to the other when both are deleted.
            visor_->parent = nullptr;
            // The mesh is a member of the fixture and not a heap object, so it is taken off the
            // visor's list before the visor is deleted.
            visor_->geometries.Remove(&mesh_, false);
            delete visor_;
            delete cockpit_;
        }
        // gVidMan outlives the fixture, while the scene is destroyed with it; the pointer must not
        // survive this test.
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = ContentDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Fills both trackside groups from one file. Without static cameras the static manager still
    // exists but finds no static entry to load, which is the case where manual mode has to fall
    // back to the tracking group.
    void LoadTrackside(bool withStatic)
    {
        const std::string text = (withStatic ? StaticCam("S0", Vec3(500, 0, 0), 5.0f) +
                                                   StaticCam("S1", Vec3(600, 0, 0), 5.0f)
                                             : std::string()) +
                                 TrackingCam("T0", Vec3(800, 0, 0), 5.0f) + TrackingCam("T1", Vec3(900, 0, 0), 5.0f);
        const std::string path = Write("track.CAM", text);
        CamMan::staticCams = new StaticCameraManager();
        CamMan::trackingCams = new TrackingCameraManager();
        // Each manager is told of the other, which is what lets a manual step run off the end of
        // one group and into the next.
        CamMan::staticCams->other = CamMan::trackingCams;
        CamMan::trackingCams->other = CamMan::staticCams;
        CamMan::staticCams->Load(path.c_str());
        CamMan::trackingCams->Load(path.c_str());
    }

    static Vehicle& Car() { return gDynMan.GetSlot(0).GetVehicle(); }
    // Gives an empty string when no message was posted, so a missing message shows up as a failed
    // comparison and not as a read from an empty list.
    static std::string LastMessage()
    {
        const auto& messages = MessageCenter::GetMessages();
        return messages.empty() ? std::string() : messages.front().text; // newest first
    }

    // A cockpit holding a visor whose mesh spans x -0.5..0.5, y 0..0.5, z 0.2..0.4.
    void GiveTheCarAVisor()
    {
        cockpit_ = new cubeInstance(&scene_);
        cockpit_->SetName("COCKPIT", 0);
        visor_ = new cubeInstance(&scene_);
        visor_->SetName(HelmetVisor::kInstanceName, 0);
        mesh_.groupCount = 1;
        mesh_.groups = std::make_unique<cubeVertexGroup[]>(1);
        cubeVertexGroup& group = mesh_.groups[0];
        // Two opposite corners are enough, since the visor's measures come from the extent of the
        // vertices. The visor test expects a height of 0.5 - 0 = 0.5 and a depth of 0.6, which is
        // 0.2 + 0.4 and not the 0.2 between the two z values.
        group.vertexCount = 2;
        // VertexSize is the stride in bytes. Only the three position floats at the start of each
        // vertex are copied in below; the rest stays zero, as make_unique clears the array.
        group.vertices = std::make_unique<uint8_t[]>(2 * static_cast<size_t>(group.VertexSize()));
        const float corners[2][3] = {{-0.5f, 0.0f, 0.2f}, {0.5f, 0.5f, 0.4f}};
        for (int v = 0; v < 2; ++v)
            std::memcpy(group.vertices.get() + v * group.VertexSize(), corners[v], sizeof corners[v]);
        visor_->geometries.PushBack(&mesh_, false);
        cockpit_->AttachChild(visor_);
        Car().GetGraphics().cockpit = cockpit_;
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
    cubeInstance* cockpit_ = nullptr;
    cubeInstance* visor_ = nullptr;
    cubeGeometry mesh_;
};

// ---- Manual camera ----

TEST_F(CameraPeripheryTest, TheManualModeStartsOnTheFirstStaticCameraElseTheFirstTrackingOne)
{
    for (bool withStatic : {false, true}) {
        CamMan::SetAllowSwitching(false);
        LoadTrackside(withStatic);
        // The chase view is picked before the edit so that there is a known kind to come back to;
        // it differs from both kinds that manual mode can start on.
        CamMan::SelectView(CamMan::kKindChase, false);
        CamMan::SetEditMode(1); // not allowed yet
        EXPECT_EQ(CamMan::edit.mode, 0);
        CamMan::SetAllowSwitching(true);
        CamMan::SetEditMode(1);
        EXPECT_EQ(CamMan::edit.mode, 1);
        EXPECT_EQ(CamMan::GetViewKind(), withStatic ? CamMan::kKindStatic : CamMan::kKindTrackside);
        EXPECT_EQ(CamMan::GetCurrentCameraName(), withStatic ? "S0" : "T0");
        EXPECT_EQ(LastMessage(), "Manual Camera Mode");
        // Back to normal: the kind before the edit.
        CamMan::SetEditMode(0);
        EXPECT_EQ(CamMan::edit.mode, 0);
        EXPECT_EQ(CamMan::GetViewKind(), CamMan::kKindChase);
        EXPECT_EQ(LastMessage(), "Normal Camera Mode");
        // Each pass loads its own trackside set, so the managers of this one are released. That
        // takes the onboard manager with it, and the lines below rebuild what SetUp had made.
        CamMan::ReleaseCameraManagers();
        CamMan::onboard = new AttachedCameraManager();
        ASSERT_EQ(CamMan::onboard->Load((ContentDir() + "/car.cam").c_str()), 0);
        CamMan::activeManager = CamMan::onboard;
    }
}

TEST_F(CameraPeripheryTest, ManualStepsCrossFromOneGroupToTheOther)
{
    LoadTrackside(true);
    CamMan::SetAllowSwitching(true);
    CamMan::SetEditMode(1);
    // Manual mode starts on S0, so the first step lands on S1. After the last static camera comes
    // T0, and after the last tracking camera the walk wraps round to S0.
    const char* forward[] = {"S1", "T0", "T1", "S0"};
    for (const char* name : forward) {
        CamMan::NextManualCamera();
        EXPECT_EQ(CamMan::GetCurrentCameraName(), name);
        EXPECT_EQ(LastMessage(), std::string("Camera: ") + name);
    }
    // A step back from S0 wraps the other way, to the last tracking camera: T1, which is index 1
    // within its own group.
    CamMan::PreviousManualCamera();
    EXPECT_EQ(CamMan::GetCurrentCameraName(), "T1");
    EXPECT_EQ(CamMan::edit.manualKind, CamMan::kKindTrackside);
    EXPECT_EQ(CamMan::edit.manualIndex, 1);
}

// ---- Free flight ----

TEST_F(CameraPeripheryTest, FlightKeepsItsPoseAcrossModesAndZoomsWithinItsLimits)
{
    CamMan::Init(); // the flight view in the scene
    ASSERT_NE(CamMan::freeCamera, nullptr);
    cubeView* flight = CamMan::freeCamera->view;
    ASSERT_NE(flight, nullptr);
    float nearClip = 0, farClip = 0;
    flight->GetClipPlanes(&nearClip, &farClip);
    EXPECT_EQ(nearClip, 1.0f);
    EXPECT_EQ(farClip, 2500.0f);
    EXPECT_EQ(flight->preRender, &MainViewRenderCallback);

    // Set after Init, so that the flight is entered from the onboard manager whatever Init leaves
    // active.
    CamMan::activeManager = CamMan::onboard;
    CamMan::SetAllowSwitching(true);
    CamMan::SetEditMode(2);
    ASSERT_TRUE(CamMan::freeCamera->active);
    EXPECT_EQ(CamMan::GetActiveEngineCamera(), flight);
    EXPECT_EQ(LastMessage(), "Free Flight Camera Mode");
    flight->SetPositionOffset(10.0f, 20.0f, 30.0f);
    flight->SetOrientationOffset(0.1f, 0.2f, 0.0f);
    // Current value and target are set together; with a gap between them the camera would still
    // have a zoom to finish.
    CamMan::freeCamera->fov = CamMan::freeCamera->fovTarget = 1.4f;
    flight->SetVerticalFOV(1.4f);
    CamMan::SetEditMode(0);
    EXPECT_FALSE(CamMan::freeCamera->active);
    // The view's own offset is wiped while the flight is off. The 30 read back below can then only
    // come from a pose that was stored when the mode was left.
    flight->SetPositionOffset(0.0f, 0.0f, 0.0f);
    CamMan::SetEditMode(2);
    float position[3], angles[3];
    flight->GetPose(position, angles);
    EXPECT_FLOAT_EQ(position[2], 30.0f);
    EXPECT_FLOAT_EQ(angles[1], 0.2f);
    EXPECT_FLOAT_EQ(CamMan::freeCamera->fovTarget, 1.4f);

    // The target starts at 1.4, so ten steps have to cover 0.6 to reach the upper limit of 2.0.
    // Each event is followed by an Update, which is where the camera takes it in.
    for (int step = 0; step < 10; ++step) {
        HWInput::OnMouseEvent(0, 0, 3, -1); // downward
        CamMan::freeCamera->Update();
    }
    EXPECT_FLOAT_EQ(CamMan::freeCamera->fovTarget, 2.0f);
    // Forty steps are enough to cross the whole range from 2.0 down to 0.01; the target then stops
    // there and does not reach zero or go negative.
    for (int step = 0; step < 40; ++step) {
        HWInput::OnMouseEvent(0, 0, 3, 1);
        CamMan::freeCamera->Update();
    }
    EXPECT_FLOAT_EQ(CamMan::freeCamera->fovTarget, 0.01f);
}

TEST_F(CameraPeripheryTest, FlightSpeedsUpToItsLimitAlongTheViewsAxis)
{
    CamMan::Init();
    CamMan::activeManager = CamMan::onboard;
    CamMan::SetAllowSwitching(true);
    CamMan::SetEditMode(2);
    cubeView* flight = CamMan::freeCamera->view;
    // Starting from a zero pose makes the position read at the end equal to the distance flown.
    flight->SetPoseOffset(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    HWInput::GetControl(73).analogValue = 1.0f;
    for (int f = 0; f < 25; ++f) // 1.25 s
        CamMan::freeCamera->Update();
    // 150 after 1.25 seconds is 120 a second on average, or 6 for each update. The tolerance
    // allows for rounding over the 25 steps.
    EXPECT_NEAR(CamMan::freeCamera->forwardSpeed, 150.0f, 1e-3f);
    // Another half second at full input must not raise the speed any further.
    for (int f = 0; f < 10; ++f)
        CamMan::freeCamera->Update();
    EXPECT_FLOAT_EQ(CamMan::freeCamera->forwardSpeed, 150.0f);
    HWInput::GetControl(73).analogValue = 0.0f;
    float position[3];
    flight->GetPosition(&position[0], &position[1], &position[2]);
    const float* m = flight->transform.matrix;
    // Only the signs are compared: a negative product means the camera moved opposite to the axis,
    // whichever way that axis points.
    EXPECT_LT(position[2] * m[10], 0.0f); // against the third column
    EXPECT_NEAR(position[0], 0.0f, 1e-3f);
}

TEST_F(CameraPeripheryTest, InJoystickModeASteadyMouseOffsetKeepsTurning)
{
    CamMan::Init();
    CamMan::activeManager = CamMan::onboard;
    CamMan::SetAllowSwitching(true);
    CamMan::SetEditMode(2);
    cubeView* flight = CamMan::freeCamera->view;
    HWInput::SetMouseArea(0, 0, 1279, 1023);
    for (bool joystick : {false, true}) {
        gPlayerFile[pf::CAMED_MOUSE_ROTATION_RELATIVE].Set(joystick);
        // Each pass starts over from 100, 100 with firstFrame raised, because the pass before it
        // left the pointer at 140.
        HWInput::OnMouseEvent(100, 100, 4, 0);
        CamMan::freeCamera->firstFrame = true;
        CamMan::freeCamera->Update();
        HWInput::OnMouseEvent(140, 100, 4, 0); // one move, then the mouse rests
        float yaw[4];
        for (float& y : yaw) {
            CamMan::freeCamera->Update();
            float a, c;
            flight->GetOrientation(&a, &y, &c);
        }
        // The pointer moved 40 to the right once. In joystick mode that offset acts as a held
        // stick and the yaw still changes between the last two updates; otherwise the move is used
        // up and the yaw has settled.
        if (joystick)
            EXPECT_NE(yaw[3], yaw[2]);
        else
            EXPECT_FLOAT_EQ(yaw[3], yaw[2]);
        EXPECT_NE(yaw[0], 0.0f);
    }
}

// ---- The rear view and the views' draw calls ----

TEST_F(CameraPeripheryTest, TheMirrorsFarDistanceFollowsItsSettings)
{
    cubeView* rear = nullptr;
    ASSERT_EQ(scene_.CreateView(&rear, "REARVIEW", 0), 0);
    gPlayerFile[pf::VirtualMirrors].Set(true);
    // A back clip above zero is used as it is, so 800 wins over distance 3. At zero the distance
    // setting decides, in steps of 250: setting 0 gives 250, 1 gives 500 and 3 gives 1000.
    const struct {
        int distance;
        float back;
        float far;
    } cases[] = {{3, 800.0f, 800.0f}, {3, 0.0f, 1000.0f}, {0, 0.0f, 250.0f}, {1, 0.0f, 500.0f}};
    for (const auto& c : cases) {
        gPlayerFile[pf::MirrorDrawDistance].Set(c.distance);
        gPlayerFile[pf::RearviewBackClip].Set(c.back);
        // Cleared so that every case has to find the view in the scene again and set it up with
        // the new values.
        CamMan::onboard->rearView = nullptr;
        CamMan::onboard->SetUpMirror();
        ASSERT_EQ(CamMan::onboard->rearView, rear);
        float nearClip = 0, farClip = 0;
        rear->GetClipPlanes(&nearClip, &farClip);
        EXPECT_EQ(farClip, c.far) << c.distance << " " << c.back;
    }
    // Setting up the mirror hooks both views, the main one included. Without a rear view the main
    // view keeps no callback, as the next test shows.
    EXPECT_EQ(rear->preRender, &RearViewRenderCallback);
    EXPECT_EQ(mainView_->preRender, &MainViewRenderCallback);

    // The action camera brings the near plane in, the cockpit puts it back; the far
    // distance stays.
    CamMan::onboard->SelectOnboardView(AttachedCameraManager::kAction, 0, true);
    CamMan::onboard->SetRearViewActive(true);
    float nearClip = 0, farClip = 0;
    rear->GetClipPlanes(&nearClip, &farClip);
    EXPECT_EQ(nearClip, 1.5f);
    // 500 is left over from the last case above, distance 1 with no back clip.
    EXPECT_EQ(farClip, 500.0f);
    CamMan::onboard->SelectOnboardView(AttachedCameraManager::kCockpit, 0, true);
    CamMan::onboard->SetRearViewActive(true);
    rear->GetClipPlanes(&nearClip, &farClip);
    EXPECT_EQ(nearClip, 1.0f);

    // Releasing drops the manager's pointer and switches the view off, but the view itself stays
    // in the scene and can still be asked.
    CamMan::ReleaseRearView();
    EXPECT_EQ(CamMan::onboard->rearView, nullptr);
    EXPECT_FALSE(rear->IsActive());
}

TEST_F(CameraPeripheryTest, WithoutARearViewThereIsNoMirror)
{
    gPlayerFile[pf::VirtualMirrors].Set(true);
    EXPECT_EQ(CamMan::onboard->SetUpMirror(), 0);
    EXPECT_EQ(CamMan::onboard->rearView, nullptr);
    EXPECT_EQ(CamMan::onboard->SetRearViewActive(true), 0);
    // Called with no rear view at hand: it has to return without touching one and without creating
    // one.
    CamMan::onboard->ConfigureRearView();
    EXPECT_EQ(CamMan::onboard->rearView, nullptr);
    EXPECT_EQ(mainView_->preRender, nullptr);
}

// The camera asks for the mirror every frame while there is none: the scene is searched
// once for each kind of mirror, and again only after the rear view was let go.
TEST_F(CameraPeripheryTest, AMissingMirrorIsLookedForOncePerKind)
{
    for (bool virtualMirrors : {false, true}) {
        SCOPED_TRACE(virtualMirrors);
        gPlayerFile[pf::VirtualMirrors].Set(virtualMirrors);
        CamMan::onboard->SetUpMirror();
        // Read after the first call, so the search that call may make is not counted; the three
        // frames that follow must add nothing.
        const uint64_t lookups = cubeTexture::GetNameLookupCount();
        for (int frame = 0; frame < 3; ++frame)
            CamMan::onboard->SetUpMirror();
        EXPECT_EQ(cubeTexture::GetNameLookupCount(), lookups);
        EXPECT_EQ(CamMan::onboard->rearView, nullptr);
    }
    gPlayerFile[pf::VirtualMirrors].Set(false);
    CamMan::ReleaseRearView();
    const uint64_t lookups = cubeTexture::GetNameLookupCount();
    CamMan::onboard->SetUpMirror();
    // Letting go of the rear view also forgets the failed search, and with virtual mirrors off a
    // new search costs exactly one name lookup.
    EXPECT_EQ(cubeTexture::GetNameLookupCount(), lookups + 1);
}

TEST_F(CameraPeripheryTest, TheMainViewsCallSetsShadowsAndThePiecesOfTheViewedCar)
{
    // The setting controls four flag bits, masked by 0xf0000. Setting 0 clears them all. Settings
    // 1 and 2 clear 0x10000, set 0x20000 and leave the upper two alone, so 0xc0000 becomes
    // 0xe0000. Setting 3 turns on the lower two and 4 turns on all four.
    const struct {
        int shadows;
        uint32_t before;
        uint32_t after;
    } cases[] = {{0, 0xf0000u, 0u},       {1, 0x10000u, 0x20000u}, {2, 0x10000u, 0x20000u},
                 {3, 0u, 0x30000u},       {4, 0u, 0xf0000u},       {2, 0xc0000u, 0xe0000u}};
    for (const auto& c : cases) {
        gPlayerFile[pf::Shadows].Set(c.shadows);
        // Only the four shadow bits are replaced, so that each case starts from a known pattern
        // while the scene's other flags keep their values.
        scene_.flags = (scene_.flags & ~0xf0000u) | c.before;
        MainViewRenderCallback(mainView_, nullptr);
        EXPECT_EQ(scene_.flags & 0xf0000u, c.after) << c.shadows;
    }

    VehGraphics& car = Car().GetGraphics();
    // These instances live on the stack, and the car is only lent pointers to them. The pointers
    // are cleared at the end of the test, because the car outlives it.
    cubeInstance root(&scene_), cockpit(&scene_), arms[4] = {cubeInstance(&scene_), cubeInstance(&scene_),
                                                               cubeInstance(&scene_), cubeInstance(&scene_)};
    car.root = &root;
    car.cockpit = &cockpit;
    for (int w = 0; w < 4; ++w)
        car.wheels[w].suspensionArm = &arms[w];
    const auto state = [](const cubeInstance& instance) {
        // Both values start at -1, which no expectation uses, so a call that fills in nothing
        // cannot pass.
        int visible = -1, rendered = -1;
        instance.GetVisibility(&visible, &rendered);
        return std::make_pair(visible, rendered);
    };
    car.viewMode = VehGraphics::kViewModeCockpit;
    MainViewRenderCallback(mainView_, nullptr);
    // From the cockpit the body is not rendered in the main view, while the cockpit and the first
    // arm are and the last arm is not. The first value of each pair stays 1 here; in the mirror
    // below it becomes 0.
    EXPECT_EQ(state(root), std::make_pair(1, 0));
    EXPECT_EQ(state(cockpit), std::make_pair(1, 1));
    EXPECT_EQ(state(arms[0]), std::make_pair(1, 1));
    EXPECT_EQ(state(arms[3]), std::make_pair(1, 0));

    // In the mirror, seen from the cockpit.
    for (int self : {6, 0}) {
        // 6 stands for any setting other than zero: it counts as on, just as 1 would. The same
        // setting decides for the body, the arms and the cockpit alike.
        gPlayerFile[pf::SelfInCockpitRearview].Set(self);
        RearViewRenderCallback(nullptr, nullptr);
        const int shown = self ? 1 : 0;
        EXPECT_EQ(state(root), std::make_pair(0, shown)) << self;
        EXPECT_EQ(state(arms[0]), std::make_pair(0, shown)) << self;
        EXPECT_EQ(state(cockpit), std::make_pair(0, shown)) << self;
    }
    car.root = car.cockpit = nullptr;
    for (int w = 0; w < 4; ++w)
        car.wheels[w].suspensionArm = nullptr;
}

// ---- The helmet visor ----

TEST_F(CameraPeripheryTest, TheVisorCoversTheViewAndRescalesOnlyWhenTheFieldOfViewChanges)
{
    GiveTheCarAVisor();
    CamMan::onboard->CreateHelmetVisor(true);
    HelmetVisor* visor = CamMan::onboard->visor.get();
    ASSERT_NE(visor, nullptr);
    EXPECT_EQ(visor->instance, visor_);
    EXPECT_EQ(visor_->parent, nullptr); // taken out of the cockpit
    EXPECT_FLOAT_EQ(visor->height, 0.5f);
    EXPECT_FLOAT_EQ(visor->depth, 0.6f);

    mainView_->SetVerticalFOV(1.0f);
    visor->Place(Vec3(0.1f, 0.2f, 0.3f));
    // The visor is stretched to fill the view's height at its depth: tan(0.5) * 0.6 * 2 / 0.5 is
    // about 1.311. The same factor goes to x and y, and z is left at 1.
    EXPECT_NEAR(visor->scale.x, 1.311f, 1e-3f);
    EXPECT_NEAR(visor->scale.y, 1.311f, 1e-3f);
    EXPECT_EQ(visor->scale.z, 1.0f);
    // Computed once: a scale set by hand stays while the view keeps its field.
    visor->scale.x = 5.0f;
    visor->Place(Vec3());
    EXPECT_EQ(visor->scale.x, 5.0f);
    // The changed field forces a new computation, which overwrites the 5 set by hand: tan(0.4) *
    // 0.6 * 2 / 0.5 is about 1.015.
    mainView_->SetVerticalFOV(0.8f);
    visor->Place(Vec3());
    EXPECT_NEAR(visor->scale.x, std::tan(0.4f) * 0.6f * 2.0f / 0.5f, 1e-4f);

    // At the eye with the view's angles; an acceleration shakes it along x only by its
    // own matrix element.
    kovCam::kovLocalCam* eye = visor->cockpitCamera;
    ASSERT_NE(eye, nullptr);
    // The camera's position is stored with opposite signs, so an eye at -1, -2, -3 puts the visor
    // at 1, 2, 3. The yaw is turned round as well, to pi minus the view's angle.
    eye->position = Vec3(-1.0f, -2.0f, -3.0f);
    visor->Place(Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(visor->position.x, 1.0f);
    EXPECT_EQ(visor->position.z, 3.0f);
    EXPECT_FLOAT_EQ(visor->angles.y, 3.1415927f - 0.2f);
    // The car only offers a read-only reference, so the test writes through a cast to apply an
    // acceleration without running the physics.
    const_cast<Vec3&>(Car().GetAcceleration()) = Vec3(1.0f, 0.0f, 0.0f);
    visor->Place(Vec3(0.1f, 0.2f, 0.3f));
    // The shift is 2 * 0.000125 = 0.00025 times the first matrix element for one unit of
    // acceleration. It is tiny, but well above what the float comparison tolerates.
    EXPECT_FLOAT_EQ(visor->position.x, 1.0f + 2.0f * 0.000125f * mainView_->transform.matrix[0]);
    EXPECT_EQ(visor->position.y, 2.0f);

    // A second making finds nothing under the cockpit and keeps the first.
    CamMan::onboard->CreateHelmetVisor(false);
    EXPECT_EQ(CamMan::onboard->visor.get(), visor);
    // Given up here, while the instance it points to still exists; TearDown deletes that instance
    // later.
    CamMan::onboard->visor.reset();
}

TEST_F(CameraPeripheryTest, NoVisorWithoutAPlayerControllerOrMesh)
{
    CamMan::onboard->CreateHelmetVisor(true);
    EXPECT_EQ(CamMan::onboard->visor, nullptr); // no cockpit
    EXPECT_FALSE(CamMan::onboard->IsVisorVisible());
    GiveTheCarAVisor();
    Car().SetController(kControllerNone, false);
    CamMan::onboard->CreateHelmetVisor(true);
    EXPECT_EQ(CamMan::onboard->visor, nullptr);
    // The visor is still under the cockpit, so the missing controller was noticed before anything
    // was detached.
    EXPECT_EQ(visor_->parent, cockpit_);

    // A flat mesh keeps the scale it has.
    mesh_.groups[0].vertexCount = 1;
    HelmetVisor flat(visor_, 0.000125f);
    mainView_->SetVerticalFOV(1.0f);
    flat.Place(Vec3());
    EXPECT_EQ(flat.scale.x, 1.0f);
    EXPECT_EQ(flat.scale.y, 1.0f);
}

} // namespace
