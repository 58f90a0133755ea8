// The camera manager's life cycle and its frame: what a session load, restart and end
// leave behind; the walk to a car that can be viewed; leaving the driver views of another
// car; the random camera changes; the camera name in the message centre; the mip-map
// bias that follows the speed; the sound listener at the eye; and the garage detail of
// the cars after a change.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"
#include "support/EffectReactions.h"
#include "support/ShownMessages.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using Place = AttachedCameraManager::Place;

namespace {

constexpr float kFrame = 0.05f;
constexpr int kCars = 4;
constexpr int kPlayer = 0;
// 100 miles per hour in metres per second.
constexpr float kHundredMph = 44.704f;

// The fixture gives the camera manager a scene with one view and four driven, visible cars, of
// which slot 0 is the player's and the viewed one. It builds no camera managers itself: a test
// calls CamMan::Init for the loaded ones or LoadManagers for the hand-made ones, and then steps
// the frame with CamMan::Update.
class CamManFrameTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        scene_.CreateView(&mainView_, "MAINVIEW", 0);
        // CamMan::Init takes its main view from the track scene, so the view has to exist and the
        // scene has to be registered before a test calls Init.
        gVidMan.SetTrackScene(&scene_);
        gVidMan.SetFrameTimeStep(kFrame);
        gVidMan.SetInputTimeStep(kFrame);
        for (int i = 0; i < kCars; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            // Each car needs a controller, because Update walks away from a viewed car whose
            // controller is kControllerNone just as it does from a hidden one.
            slot.GetVehicle().SetController(i == kPlayer ? kControllerLocalPlayer : kControllerComputer, false);
            slot.SetShown(true);
            // Slot i starts in race position i + 1, so the running order equals the slot order and
            // a test can read the next car off the slot number: after slot 1 comes slot 2, and
            // after slot 3 comes slot 0.
            slot.GetRaceStatus().position = i + 1;
            PlaceCar(i, CarPosition(i));
        }
        gDynMan.SetPlayerVehicle(kPlayer);
        // The count comes from the list rebuilt here, so the controllers have to be set before
        // this line.
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(kPlayer);
    }

    void TearDown() override
    {
        // The video manager holds only a pointer to scene_, a member of this fixture, so it is
        // taken back before the fixture and its scene are destroyed.
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // The cars stand in a row off every axis, so that no coordinate of an eye near them
    // is zero.
    static Vec3 CarPosition(int i) { return Vec3(15.0f + 10.0f * static_cast<float>(i), 0.0f, 5.0f); }
    static Slot& SlotOf(int i) { return gDynMan.GetSlot(i); }
    // The car's body and its graphics, which the cameras follow.
    static void PlaceCar(int i, const Vec3& p)
    {
        SlotOf(i).GetVehicle().SetPose(p, Vec3());
        const float position[3] = {p.x, p.y, p.z};
        const float angles[3] = {};
        const float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        SlotOf(i).GetVehicle().GetGraphics().SetPose(position, angles, orientation);
    }
    static Vehicle& Car(int i) { return SlotOf(i).GetVehicle(); }

    // The trace at level 2, where the managers note their life cycle.
    void StartTrace()
    {
        // The folder is made before tracing is switched on, so that the trace file has a place to
        // be created in. Call this before the step whose trace lines a test looks for.
        std::filesystem::create_directories(UserDir() + "/log");
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/log");
    }
    std::string TraceText()
    {
        // The trace is closed before the file is read, so that its text is complete on disk. Take
        // the text once, after the last traced step that the test checks.
        Trace::Close();
        std::ifstream in(UserDir() + "/log/trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = ContentDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The four managers as a session load leaves them, built by hand so that the frame
    // is tested apart from the loaders; the chase view is shown.
    void LoadManagers()
    {
        CamMan::mainView = mainView_;
        CamMan::onboard = new AttachedCameraManager();
        // The five standard places and two extras.
        using testing_support::LocalCam;
        // Two extras are the fewest that let a step through them show: extrasIndex goes from 0 to
        // 1 and with the next step back to 0.
        const std::string onboardText = testing_support::StandardLocalCams() + LocalCam("EXTRA1") + LocalCam("EXTRA2");
        ASSERT_EQ(CamMan::onboard->Load(WriteFile("cars.cam", onboardText).c_str()), 0);
        // One static and one tracking camera whose spheres hold the whole test track, each
        // with its eye high above a point of its own.
        const std::string trackside =
            WriteFile("track.CAM", testing_support::StaticCam("S0", Vec3(), 5000.0f, Vec3(50.0f, 30.0f, 0.0f)) +
                                       testing_support::TrackingCam("T0", Vec3(), 5000.0f, Vec3(0.0f, 40.0f, 80.0f)));
        CamMan::staticCams = new StaticCameraManager();
        CamMan::trackingCams = new TrackingCameraManager();
        // The two trackside managers point at each other, the same links that CamMan::Init is
        // checked to make.
        CamMan::staticCams->other = CamMan::trackingCams;
        CamMan::trackingCams->other = CamMan::staticCams;
        ASSERT_EQ(CamMan::staticCams->Load(trackside.c_str()), 0);
        ASSERT_EQ(CamMan::trackingCams->Load(trackside.c_str()), 0);
        CamMan::activeManager = CamMan::onboard;
        // The applied camera, the active manager and viewKind have to agree, since the frame reads
        // them as one state. Kind 3 is the chase view, so a test that selects another kind starts
        // from a real change.
        CamMan::onboard->ApplyCamera(Place::kChase);
        CamMan::viewKind = 3;
    }

    // A random change at the next Update, drawing r from rand() mod 4.
    static void ArmRandomChange(int r)
    {
        // The bounds do not affect the change being armed; they serve the timer that Update arms
        // again afterwards, which then waits 1 to 14 s.
        CamMan::randomCamera = true;
        CamMan::randomMin = 1;
        CamMan::randomMax = 15;
        // Half a frame is left, 0.025 s against a step of 0.05 s, so a single Update uses up the
        // countdown and makes the change.
        CamMan::randomCountdown = kFrame / 2.0f;
        // Seeds are tried from 1 upward until the first number drawn leaves the remainder r. That
        // trial uses the number up, so the same seed is set again and Update draws it anew. This
        // holds only while nothing else calls Rand() between here and the draw in Update.
        for (uint32_t seed = 1;; ++seed) {
            SeedRand(seed);
            if (Rand() % 4 == r) {
                SeedRand(seed);
                return;
            }
        }
    }

    // Gives the position as the view stores it, which is the eye negated. Two of these values
    // subtracted old minus new therefore give the eye's move in the world, new minus old.
    Vec3 MainViewPosition() const
    {
        Vec3 p;
        mainView_->GetPosition(&p.x, &p.y, &p.z);
        return p;
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
};

void ExpectVec3Near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ================================ Life cycle ================================

TEST_F(CamManFrameTest, InitTakesTheMainViewLoadsTheManagersAndCreatesTheFlightView)
{
    StartTrace();
    // The option is switched off first, so that finding bit 32 set among the render groups
    // afterwards shows that Init turned it on.
    cubeEngine::SetRenderOption(32, false);
    // These fields get values that differ from their starting ones, so each check below proves a
    // reset by Init and not a value that was there all along. The manual kind, for example, goes
    // from 6 to 12 and not to 0.
    CamMan::edit.mode = 2;
    CamMan::edit.manualKind = 6;
    CamMan::edit.poseSaved = true;
    CamMan::editModesAllowed = true;
    CamMan::leftOfPitsAngles[1] = 0.5f;
    CamMan::rightOfPitsAngles[2] = -0.5f;

    CamMan::Init();

    EXPECT_EQ(CamMan::mainView, mainView_);
    EXPECT_NE(mainView_->flags & kViewChildrenAfter, 0u);
    ASSERT_NE(CamMan::staticCams, nullptr);
    ASSERT_NE(CamMan::trackingCams, nullptr);
    EXPECT_EQ(CamMan::staticCams->other, CamMan::trackingCams);
    EXPECT_EQ(CamMan::trackingCams->other, CamMan::staticCams);
    EXPECT_NE(CamMan::onboard, nullptr);
    EXPECT_NE(cubeEngine::GetRenderGroups() & 32u, 0u);
    EXPECT_EQ(CamMan::edit.mode, 0);
    EXPECT_EQ(CamMan::edit.manualKind, 12);
    EXPECT_FALSE(CamMan::edit.poseSaved);
    EXPECT_FALSE(CamMan::editModesAllowed);
    EXPECT_EQ(CamMan::leftOfPitsAngles[1], 0.0f);
    EXPECT_EQ(CamMan::rightOfPitsAngles[2], 0.0f);

    // The flight view waits in the scene, not drawn, until flight starts.
    ASSERT_NE(CamMan::freeCamera, nullptr);
    ASSERT_NE(CamMan::freeCamera->view, nullptr);
    // The view is found by name in the scene and is the same object that the flight camera holds,
    // so the scene and the camera share one view.
    EXPECT_EQ(scene_.FindView("Cam_Edit_Fly_View"), CamMan::freeCamera->view);
    EXPECT_FALSE(CamMan::freeCamera->view->IsActive());
    float nearClip = 0.0f;
    float farClip = 0.0f;
    CamMan::freeCamera->view->GetClipPlanes(&nearClip, &farClip);
    EXPECT_EQ(nearClip, 1.0f);
    EXPECT_EQ(farClip, 2500.0f);
    EXPECT_EQ(CamMan::freeCamera->view->distanceScale, 16.0f);

    EXPECT_NE(TraceText().find("Entered CamMan::Init()"), std::string::npos);
}

TEST_F(CamManFrameTest, RestartClearsTheLetterboxTheRandomCameraFreeLookAndARunningPitStopView)
{
    // Restart measures the letterbox from the screen size, so the size is set first; the 800 by
    // 600 expected below comes from here.
    gVidMan.SetScreenSize(800, 600);
    Letterbox::current = 0.5f;
    Letterbox::target = 1.0f;
    Letterbox::rate = 3.0f;
    Letterbox::barsDrawn = true;
    CamMan::lastViewedVehicle = 3;
    CamMan::randomCamera = true;
    CamMan::mouseLook = true;
    CamMan::lookPitch = CamMan::lookYaw = CamMan::lookPitchRate = CamMan::lookYawRate = 0.3f;
    CamMan::lastMouseX = CamMan::lastMouseY = 40;
    CamMan::cameraNameMessage = "Camera: Nose";
    // A running pit stop view is what makes Restart drop the held view and put the HUD back to
    // mode 0. The test after this one leaves it off and finds both kept.
    CamMan::pitStopView = true;
    CamMan::holdTemporaryView = true;
    OnScreen::SetHudMode(1);

    CamMan::Restart();

    EXPECT_EQ(Letterbox::current, 0.0f);
    EXPECT_EQ(Letterbox::target, 0.0f);
    EXPECT_EQ(Letterbox::rate, 1.0f);
    EXPECT_FALSE(Letterbox::barsDrawn);
    // The overlay layout is marked for a rebuild because bars had been drawn; without drawn bars
    // Restart leaves the mark alone.
    EXPECT_TRUE(TvOverlayMan::IsLayoutDirty());
    EXPECT_EQ(Letterbox::width, 800.0f);
    EXPECT_EQ(Letterbox::height, 600.0f);
    EXPECT_TRUE(Letterbox::sizeKnown);
    EXPECT_EQ(CamMan::lastViewedVehicle, -1);
    EXPECT_FALSE(CamMan::randomCamera);
    EXPECT_FALSE(CamMan::mouseLook);
    EXPECT_EQ(CamMan::lookPitch, 0.0f);
    EXPECT_EQ(CamMan::lookYaw, 0.0f);
    EXPECT_EQ(CamMan::lookPitchRate, 0.0f);
    EXPECT_EQ(CamMan::lookYawRate, 0.0f);
    EXPECT_EQ(CamMan::lastMouseX, 0);
    EXPECT_EQ(CamMan::lastMouseY, 0);
    EXPECT_TRUE(CamMan::cameraNameMessage.empty());
    EXPECT_FALSE(CamMan::pitStopView);
    EXPECT_FALSE(CamMan::holdTemporaryView);
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
}

TEST_F(CamManFrameTest, RestartWithoutAPitStopViewKeepsTheHeldViewAndTheHudMode)
{
    CamMan::holdTemporaryView = true;
    OnScreen::SetHudMode(1);
    CamMan::Restart();
    EXPECT_TRUE(CamMan::holdTemporaryView);
    EXPECT_EQ(OnScreen::GetHudMode(), 1);
    EXPECT_FALSE(TvOverlayMan::IsLayoutDirty()); // no bars had been drawn
}

TEST_F(CamManFrameTest, PostLeavesNoManagerNoFlightCameraAndAnUnmeasuredLetterbox)
{
    CamMan::Init();
    ASSERT_NE(CamMan::freeCamera, nullptr);
    // Tracing starts after Init, so the text holds the lines of Restart and Post without those of
    // the first Init.
    StartTrace();
    CamMan::Restart();
    CamMan::randomCamera = true;
    // Set by hand after Restart has cleared it, so that Post is the call that finds drawn bars and
    // has to mark the layout for a rebuild.
    Letterbox::barsDrawn = true;

    CamMan::Post();

    const std::string trace = TraceText();
    // For text that is absent, find returns npos, the largest size_t. A missing Restart line
    // therefore fails this comparison, but a missing Post line would pass it, which is why the
    // next check asks for the Post line itself.
    EXPECT_LT(trace.find("Entered CamMan::Restart()"), trace.find("Entered CamMan::Post()"));
    EXPECT_NE(trace.find("Entered CamMan::Post()"), std::string::npos);

    EXPECT_EQ(CamMan::freeCamera, nullptr);
    EXPECT_EQ(scene_.FindView("Cam_Edit_Fly_View"), nullptr);
    // Post takes only its own flight view out of the scene; the main view belongs to the scene's
    // owner and stays.
    EXPECT_EQ(scene_.FindView("MAINVIEW"), mainView_);
    EXPECT_EQ(CamMan::activeManager, nullptr);
    EXPECT_EQ(CamMan::onboard, nullptr);
    EXPECT_EQ(CamMan::staticCams, nullptr);
    EXPECT_EQ(CamMan::trackingCams, nullptr);
    EXPECT_EQ(CamMan::pitCams, nullptr);
    EXPECT_FALSE(CamMan::randomCamera);
    EXPECT_EQ(Letterbox::width, 0.0f);
    EXPECT_EQ(Letterbox::height, 0.0f);
    EXPECT_FALSE(Letterbox::sizeKnown);
    EXPECT_FALSE(Letterbox::barsDrawn);
    EXPECT_TRUE(TvOverlayMan::IsLayoutDirty());

    // The next session starts as clean as the first.
    CamMan::Init();
    EXPECT_NE(CamMan::freeCamera, nullptr);
    EXPECT_EQ(scene_.FindView("Cam_Edit_Fly_View"), CamMan::freeCamera->view);
    CamMan::Post();
}

TEST_F(CamManFrameTest, WithoutATrackSceneTheFlightCameraHasNoViewAndTheFrameRunsWithoutAnEye)
{
    gVidMan.SetTrackScene(nullptr);
    CamMan::Init();
    EXPECT_EQ(CamMan::mainView, nullptr);
    ASSERT_NE(CamMan::freeCamera, nullptr);
    EXPECT_EQ(CamMan::freeCamera->view, nullptr);
    beepSoundSystem::beepObjectMiles sound;
    // Update stops before the listener when no sound object is set. With one in place the frame
    // goes on to the step that needs an eye, and has to manage it with a null main view.
    Sound::SetSystem(&sound);
    CamMan::Update();
    CamMan::Post();
    EXPECT_EQ(CamMan::freeCamera, nullptr);
}

// ================================ The viewed car ================================

TEST_F(CamManFrameTest, UpdateMovesFromACarThatCannotBeSeenToTheNextVisibleOneInTheRunningOrder)
{
    // The lists name the slots to hide or to leave without a driver. With slots 1 and 2 hidden and
    // slot 1 viewed, the walk steps past 2 and ends at 3; with slot 3 hidden it wraps round to
    // slot 0.
    struct Case {
        const char* what;
        int viewed;
        std::vector<int> hidden;
        std::vector<int> driverless;
        int expected;
    };
    const Case cases[] = {
        {"a hidden car", 1, {1}, {}, 2},
        {"two hidden cars in a row", 1, {1, 2}, {}, 3},
        {"a car without a driver", 1, {}, {1}, 2},
        {"the last car, wrapping to the leader", 3, {3}, {}, 0},
        {"a visible car stays", 2, {1}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cars are made visible and driven again first, because the changes of one case would
        // otherwise carry over into the next.
        for (int i = 0; i < kCars; ++i) {
            SlotOf(i).SetShown(true);
            Car(i).SetController(i == kPlayer ? kControllerLocalPlayer : kControllerComputer, false);
        }
        for (int i : c.hidden)
            SlotOf(i).SetShown(false);
        for (int i : c.driverless)
            Car(i).SetController(kControllerNone, false);
        gDynMan.SetViewedVehicle(c.viewed);

        CamMan::Update();

        EXPECT_EQ(gDynMan.GetViewedSlot(), &SlotOf(c.expected));
    }
}

TEST_F(CamManFrameTest, TheWalkEndsWithinOneRoundWhenEveryCarSharesOneRacePosition)
{
    // At a session start every car may stand on the same position: the car after each
    // one is then the first of the order, and the walk never comes back to where it began.
    for (int i = 0; i < kCars; ++i) {
        SlotOf(i).GetRaceStatus().position = 1;
        SlotOf(i).SetShown(false);
    }
    gDynMan.SetViewedVehicle(2);
    CamMan::Update();
    const Slot* viewed = gDynMan.GetViewedSlot();
    ASSERT_NE(viewed, nullptr);
    // No car is visible here, so there is no right one to expect. What counts is that Update
    // returns at all and leaves a slot of this field viewed.
    EXPECT_LT(viewed->GetId(), kCars);
}

TEST_F(CamManFrameTest, AnotherCarIsNotSeenFromItsDriversSeatOrItsActionCamera)
{
    LoadManagers();
    // When a case leaves the view, Update shows kind 6, the trackside view, and keeps the kind it
    // left in returnViewKind. The cockpit of car 1 thus ends as viewKind 6 and returnViewKind 1,
    // while a view that stays leaves returnViewKind at -1.
    struct Case {
        const char* what;
        int32_t kind;
        bool shadowsInTvCockpit;
        int viewed;
        bool drivingSchool;
        bool lessonCar;
        bool leaves;
    };
    const Case cases[] = {
        {"cockpit", 1, false, 1, false, false, true},
        {"action camera", 4, false, 1, false, false, true},
        {"TV cockpit", 2, false, 1, false, false, true},
        {"TV cockpit drawn with shadows", 2, true, 1, false, false, false},
        {"nose", 0, false, 1, false, false, false},
        {"the player's own car", 1, false, kPlayer, false, false, false},
        {"driving school without its lesson car", 1, false, 1, true, false, false},
        {"driving school with its lesson car", 1, false, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPlayerFile[pf::ShadowsInTVCockpit].Set(c.shadowsInTvCockpit ? 1 : 0);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.drivingSchool ? kModeDrivingSchool : 0));
        // In driving school the rule applies only once a lesson car is set, so the same cockpit
        // view of car 1 stays without one and is left with one.
        DrivingSchool::SetLessonCar(c.lessonCar ? &SlotOf(1) : nullptr);
        gDynMan.SetViewedVehicle(c.viewed);
        // An earlier case may have switched to the trackside managers, so the manager, the kind
        // and the return kind are all set afresh.
        CamMan::activeManager = CamMan::onboard;
        CamMan::viewKind = c.kind;
        CamMan::returnViewKind = -1;

        CamMan::Update();

        EXPECT_EQ(CamMan::viewKind, c.leaves ? 6 : c.kind);
        EXPECT_EQ(CamMan::returnViewKind, c.leaves ? c.kind : -1);
    }
}

// ================================ The random camera ================================

TEST_F(CamManFrameTest, TheRandomCameraWaitsAWholeNumberOfSecondsWithinItsBounds)
{
    // The wait is a whole number from the minimum up to one below the maximum, so 1 and 15 give 1
    // to 14. A maximum that is not above the minimum is replaced by the minimum plus 5, so 10 and
    // 3 give 10 to 14.
    struct Case {
        int32_t minimum;
        int32_t maximum;
        int32_t lowest;
        int32_t highest;
    };
    const Case cases[] = {
        {1, 15, 1, 14},
        {0, 0, 0, 4},   // no maximum: five seconds of room
        {10, 3, 10, 14}, // a maximum below the minimum: the same
        {-3, 2, 0, 1},   // a negative minimum counts as 0
    };
    // A fixed seed makes the draws repeatable, and 400 of them per case are ample to meet each of
    // at most 14 values.
    SeedRand(12345);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ", " << c.maximum);
        std::set<int32_t> waits;
        for (int i = 0; i < 400; ++i) {
            CamMan::StartCameraTimer(c.minimum, c.maximum);
            ASSERT_TRUE(CamMan::IsCameraTimerArmed());
            const float wait = CamMan::randomCountdown;
            ASSERT_EQ(wait, std::floor(wait));
            waits.insert(static_cast<int32_t>(wait));
        }
        EXPECT_EQ(*waits.begin(), c.lowest);
        EXPECT_EQ(*waits.rbegin(), c.highest);
        // The lowest and highest wait alone would not reveal a gap between them. The number of
        // different waits does: for 1 to 14 it has to be 14.
        EXPECT_EQ(static_cast<int32_t>(waits.size()), c.highest - c.lowest + 1);
    }
}

TEST_F(CamManFrameTest, BoundsWithoutRoomWaitTheMinimum)
{
    // The 5 s are added to the minimum as given, before a negative minimum is raised to 0. From -5
    // and -5 the maximum becomes 0, and from -10 and -20 it becomes -5; neither leaves room above
    // 0, so the wait is 0.
    for (const auto& bounds : {std::pair{-5, -5}, std::pair{-10, -20}}) {
        SCOPED_TRACE(testing::Message() << bounds.first << ", " << bounds.second);
        CamMan::StartCameraTimer(bounds.first, bounds.second);
        // A wait of 0 still counts as armed, so the countdown alone does not tell whether the
        // timer runs; StopCameraTimer is what disarms it.
        EXPECT_TRUE(CamMan::IsCameraTimerArmed());
        EXPECT_EQ(CamMan::randomMin, 0);
        EXPECT_EQ(CamMan::randomCountdown, 0.0f);
    }
    CamMan::StopCameraTimer();
    EXPECT_FALSE(CamMan::IsCameraTimerArmed());
}

TEST_F(CamManFrameTest, WhenTheCountdownEndsTheDrawnKindIsShownAndTheTimerArmedAgain)
{
    LoadManagers();
    // The view kind for each remainder of the draw: 0 gives kind 0, 1 the chase view, 2 the extras
    // and 3 the trackside view.
    const int32_t kinds[4] = {0, 3, 5, 6};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        CamMan::activeManager = CamMan::onboard;
        CamMan::onboard->ApplyCamera(Place::kCockpit);
        // The cockpit, kind 1, is none of the four kinds that can be drawn, so each pass is a real
        // change. It is the player's own car, so Update does not leave the cockpit for another
        // reason first.
        CamMan::viewKind = 1;
        ArmRandomChange(r);

        CamMan::Update();

        EXPECT_EQ(CamMan::viewKind, kinds[r]);
        EXPECT_TRUE(CamMan::randomCamera);
        // The timer was armed again with the bounds 1 and 15 from ArmRandomChange, which allow
        // whole waits from 1 to 14 s.
        EXPECT_GE(CamMan::randomCountdown, 1.0f);
        EXPECT_LE(CamMan::randomCountdown, 14.0f);
    }
}

TEST_F(CamManFrameTest, ANewKindIsSelectedTwiceAndTheKindAlreadyShownOnce)
{
    // Each selection of kind 5 steps the extras once it shows them, so the steps tell
    // how often it was selected.
    LoadManagers();
    // The first selection only brings up the extras at index 0, and the second, now that they are
    // shown, steps to index 1.
    ArmRandomChange(2);
    CamMan::Update(); // from the chase view: to the extras, then one step
    ASSERT_EQ(CamMan::viewKind, 5);
    EXPECT_EQ(CamMan::onboard->extrasIndex, 1);

    ArmRandomChange(2);
    CamMan::Update(); // already on the extras: one step
    // One selection steps from index 1, and with two extras that wraps to 0; a second selection
    // would have ended at 1 again.
    EXPECT_EQ(CamMan::onboard->extrasIndex, 0);
}

TEST_F(CamManFrameTest, NothingChangesWhileATemporaryViewIsHeld)
{
    LoadManagers();
    // Without the hold this draw would switch to kind 6 in the next Update. The unchanged
    // countdown shows that the timer itself stands still, not just the change.
    ArmRandomChange(3);
    CamMan::holdTemporaryView = true;
    const float countdown = CamMan::randomCountdown;
    CamMan::Update();
    EXPECT_EQ(CamMan::viewKind, 3);
    EXPECT_EQ(CamMan::randomCountdown, countdown);
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);
}

TEST_F(CamManFrameTest, TheCountdownRunsOnTheReplaysElapsedTimeWhileOnePlays)
{
    LoadManagers();
    // The bounds 5 and 6 leave a single whole number to draw, so the countdown starts at exactly 5
    // whatever the random state.
    CamMan::StartCameraTimer(5, 6);
    ASSERT_EQ(CamMan::randomCountdown, 5.0f);
    CamMan::Update();
    EXPECT_NEAR(CamMan::randomCountdown, 5.0f - kFrame, 1e-6f);

    ReplayManager::SetState(ReplayManager::kStatePlayback);
    ReplayManager::SetElapsedTime(-0.25f); // played backwards: the magnitude counts
    // The replay's 0.25 s replaces the frame step of 0.05 s instead of adding to it: 4.95 goes
    // down to 4.70.
    CamMan::Update();
    EXPECT_NEAR(CamMan::randomCountdown, 5.0f - kFrame - 0.25f, 1e-6f);
}

// ================================ The camera name ================================

TEST_F(CamManFrameTest, TheDriverCamerasPostTheirTranslatedNames)
{
    Dictionary::Add("Camera", "Kamera");
    Dictionary::Add("Hood", "Haube");
    Dictionary::Add("Nose", "Nase");
    Dictionary::Add("Cockpit", "Cockpit");
    Dictionary::Add("Swingman", "Verfolger");
    Dictionary::Add("Action", "Aktion");
    struct Case {
        const char* camera;
        const char* message;
    };
    const Case cases[] = {
        {"COCKPIT", "Kamera: Cockpit"}, {"TVCOCKPIT", "Kamera: Haube"},    {"NOSECAM", "Kamera: Nase"},
        {"SWINGMAN", "Kamera: Verfolger"}, {"ACTIONCAM", "Kamera: Aktion"}, {"tvCockpit", "Kamera: Haube"},
    };
    kovCam::kovLocalCam camera;
    // The override stands in for the camera of the active manager, so the name can be tested
    // without loading any manager. It points at the local camera, whose name is changed from case
    // to case.
    CamMan::cameraOverride = &camera;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        camera.name.Assign(c.camera);
        CamMan::ShowCameraName();
        const MessageRecord* posted = testing_support::NewestMessage();
        ASSERT_NE(posted, nullptr);
        EXPECT_EQ(posted->text, c.message);
        EXPECT_EQ(posted->type, 3);
        // Posted in the colour of its type.
        EXPECT_EQ(posted->colour, MessageCenterTextBox::kDefaultTypeColour);
        EXPECT_EQ(posted->duration, 2.0f);
        EXPECT_EQ(CamMan::cameraNameMessage, c.message);
        // Only the newest name is on screen.
        EXPECT_EQ(testing_support::ShownMessageCount(), 1);
    }
}

TEST_F(CamManFrameTest, AnotherCameraTakesTheLastNameAwayAndPostsNothing)
{
    kovCam::kovLocalCam camera;
    camera.name.Assign("COCKPIT");
    CamMan::cameraOverride = &camera;
    CamMan::ShowCameraName();
    ASSERT_TRUE(testing_support::IsMessageShown("Camera: Cockpit"));

    // This name is not among those with a message, so the call only removes the earlier one and
    // clears the remembered text.
    camera.name.Assign("2SEATER");
    CamMan::ShowCameraName();
    EXPECT_FALSE(testing_support::IsMessageShown("Camera: Cockpit"));
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);
    EXPECT_TRUE(CamMan::cameraNameMessage.empty());

    CamMan::cameraOverride = nullptr;
    CamMan::ShowCameraName(); // no camera at all
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);
}

TEST_F(CamManFrameTest, ARandomChangeShowsTheNewCamerasName)
{
    LoadManagers();
    ArmRandomChange(0);
    CamMan::Update();
    const std::string name = CamMan::GetCurrentCameraName();
    ASSERT_EQ(CamMan::GetCurrentCamera(), CamMan::onboard->GetCamera());
    // The swingman is not accepted although it also has a message: it is the chase camera that the
    // change has to leave.
    EXPECT_TRUE(name == "NOSECAM" || name == "COCKPIT" || name == "TVCOCKPIT" || name == "ACTIONCAM") << name;
    // A backward search starting at position 0 can match only at the very start, so this checks
    // the prefix.
    EXPECT_EQ(testing_support::NewestMessageText().rfind("Camera: ", 0), 0u);
    EXPECT_EQ(CamMan::cameraNameMessage, testing_support::NewestMessageText());
}

// ================================ Per frame ================================

class CamManSoundTest : public CamManFrameTest {
protected:
    void SetUp() override
    {
        CamManFrameTest::SetUp();
        // With a sound object set, Update goes on to the listener and the mip-map bias. The engine
        // is started on a recording device, from which the bias can be read back.
        Sound::SetSystem(&sound_);
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
    }

    beepSoundSystem::beepObjectMiles sound_;
    testing_support::RecordingDevice* device_ = nullptr;
};

TEST_F(CamManSoundTest, TheMipMapBiasFollowsTheSpeedUpToTheSetting)
{
    LoadManagers();
    // The expected values fit the setting times the car's speed over the set speed, held between
    // -2 and the setting. With a setting of -1 a standing car gives 0, which is brought down to
    // -1, and three times the set speed gives -3, which is held at -2. In the paused case nothing
    // is added.
    struct Case {
        float speedMph;
        float biasSetting;
        float carSpeed;
        bool paused;
        float expected;
    };
    const Case cases[] = {
        {100, 1, 0, false, 0.0f},
        {100, 1, kHundredMph / 2, false, 0.5f},
        {100, 1, kHundredMph, false, 1.0f},
        {100, 1, 3 * kHundredMph, false, 1.0f},
        {50, 1, kHundredMph / 4, false, 0.5f},
        {100, -1, 0, false, -1.0f},          // the range runs from -2 up to the setting
        {100, -1, kHundredMph, false, -1.0f},
        {100, -1, 3 * kHundredMph, false, -2.0f},
        {100, 1, kHundredMph, true, 0.0f},
    };
    kovCam::kovLocalCam* camera = CamMan::onboard->CameraAt(Place::kChase);
    ASSERT_NE(camera, nullptr);
    // The shown camera has a bias of its own, to which the speed's part is added: at half the set
    // speed with a setting of 1 the device gets 0.25 + 0.5 = 0.75.
    camera->mipmapLodBias = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speedMph << " mph, bias " << c.biasSetting << ", at " << c.carSpeed
                                        << (c.paused ? " paused" : ""));
        gPlayerFile[pf::MipmapLODSpeed].Set(c.speedMph);
        gPlayerFile[pf::MipmapLODBias].Set(c.biasSetting);
        gGame.SetPaused(c.paused);
        // Along a diagonal, so that the length of the velocity counts, not one axis.
        const float velocity[3] = {c.carSpeed * 0.6f, 0.0f, c.carSpeed * 0.8f};
        Car(kPlayer).SetVelocity(velocity);

        CamMan::Update();

        EXPECT_NEAR(device_->GetLodBias(), 0.25f + c.expected, 1e-5f);
    }
}

TEST_F(CamManSoundTest, TheListenerMovesWithTheViewedCarOnboardAndWithTheCameraOutside)
{
    LoadManagers();
    const float carVelocity[3] = {3.0f, 0.0f, 4.0f};
    Car(kPlayer).SetVelocity(carVelocity);

    CamMan::Update();
    float pose[6];
    mainView_->GetPose(pose, pose + 3);
    // The view stores the eye negated, so these signs give the listener the eye's world x but its
    // y and z turned round; the angles are passed on unchanged.
    ExpectVec3Near(sound_.listenerPosition, Vec3(-pose[0], pose[1], pose[2]));
    ExpectVec3Near(sound_.listenerOrientation, Vec3(pose[3], pose[4], pose[5]));
    ExpectVec3Near(sound_.listenerVelocity, Vec3(3.0f, 0.0f, 4.0f));

    // Outside, the camera's own motion counts (a static camera stands still).
    CamMan::SelectView(12, false);
    ASSERT_EQ(CamMan::activeManager, CamMan::staticCams);
    CamMan::Update();
    ASSERT_NE(CamMan::GetCurrentCamera(), nullptr);
    ExpectVec3Near(sound_.listenerVelocity, CamMan::GetCurrentCamera()->velocity);
    // The car still moves at 3 m/s along x, so this tells the camera's velocity apart from the
    // car's.
    EXPECT_NE(sound_.listenerVelocity.x, 3.0f);
}

TEST_F(CamManSoundTest, AfterAChangeTheListenerRestsAtTheNewEyeAndTheRainFollowsTheCut)
{
    LoadManagers();
    const float carVelocity[3] = {3.0f, 0.0f, 4.0f};
    Car(kPlayer).SetVelocity(carVelocity);
    CamMan::Update(); // the chase camera settles behind the car
    const Vec3 chaseEye = MainViewPosition();
    // A marker value outside the range the frame would set. It is written after the first Update,
    // since a frame without a change would overwrite it.
    device_->SetLodBias(7.0f);
    testing_support::EffectReactions effects;
    Reaction& rain = effects.Add(kReactionRain, 4);
    // One drop hanging still at the origin.
    EffectClock::now = 0.0f;
    EffectClock::step = 0.0f;
    FxParticle& drop = *rain.AllocParticle();
    drop.birth = 0.0f;
    // The drop must not expire while the two changes run, because its position is read after each
    // of them.
    drop.death = Reaction::kNever;
    drop.position = Vec3();
    drop.velocity = Vec3();

    ArmRandomChange(3); // to the trackside camera
    CamMan::Update();

    ASSERT_EQ(CamMan::viewKind, 6);
    float pose[6];
    mainView_->GetPose(pose, pose + 3);
    ExpectVec3Near(sound_.listenerPosition, Vec3(-pose[0], pose[1], pose[2]));
    ExpectVec3Near(sound_.listenerVelocity, Vec3());
    // The view keeps the eye negated; the drops move by the eye's jump in the world.
    // (with up to 2 m of scatter across the ground)
    const Vec3 jump(chaseEye.x - pose[0], chaseEye.y - pose[1], chaseEye.z - pose[2]);
    // The jump is the old stored position minus the new one, which with negated eyes is the new
    // eye minus the old. The scatter lies across the ground only, so the height below is held to a
    // tight tolerance while x and z are allowed 2 m.
    EXPECT_GT(jump.Length(), 1.0f);
    EXPECT_NEAR(drop.position.x, jump.x, 2.0f);
    EXPECT_NEAR(drop.position.y, jump.y, 1e-4f);
    EXPECT_NEAR(drop.position.z, jump.z, 2.0f);
    const Vec3 afterFirst = drop.position;
    // A frame with a change leaves the bias for the next one.
    EXPECT_EQ(device_->GetLodBias(), 7.0f);

    // Back on the moving car the listener still starts at rest.
    ArmRandomChange(1);
    CamMan::Update();
    ASSERT_EQ(CamMan::activeManager, CamMan::onboard);
    mainView_->GetPose(pose, pose + 3);
    ExpectVec3Near(sound_.listenerPosition, Vec3(-pose[0], pose[1], pose[2]));
    ExpectVec3Near(sound_.listenerVelocity, Vec3());
    EXPECT_NE(drop.position, afterFirst); // the second cut moved it again
}

TEST_F(CamManSoundTest, WithoutASoundObjectTheFrameEndsBeforeTheListenerAndTheBias)
{
    LoadManagers();
    // The fixture has already set a sound object, so it is taken away again here. The bias setting
    // and the moving car below would change both the marker of 7.0 and the listener's velocity if
    // the frame got that far.
    Sound::SetSystem(nullptr);
    device_->SetLodBias(7.0f);
    gPlayerFile[pf::MipmapLODBias].Set(1.0f);
    const float carVelocity[3] = {40.0f, 0.0f, 0.0f};
    Car(kPlayer).SetVelocity(carVelocity);
    CamMan::Update();
    EXPECT_EQ(device_->GetLodBias(), 7.0f);
    ExpectVec3Near(sound_.listenerVelocity, Vec3());
}

TEST_F(CamManFrameTest, AChangeDrawsTheUnviewedCarsAtTheirGarageSpotsCoarser)
{
    LoadManagers();
    // The garage detail becomes the lodScale of a car that stands at its garage spot and is not
    // viewed, here car 2.
    gPlayerFile[pf::GarageDetail].Set(0.5f);
    // Cars 0 (viewed) and 2 stand at their garage spots, 1 and 3 out on the track.
    for (int i : {kPlayer, 2})
        Steward::SetSlotGarageSpot(i, CarPosition(i), Vec3());
    for (int i : {1, 3})
        Steward::SetSlotGarageSpot(i, Vec3(0.0f, 0.0f, 500.0f), Vec3());
    // The starting scale of 0.75 is neither the full 1.0 nor the garage's 0.5, so any write to a
    // car's detail shows, including one that sets it to full.
    for (int i = 0; i < kCars; ++i)
        Car(i).GetGraphics().SetLodScale(0.75f);

    CamMan::Update(); // nothing changed: the cars keep their detail
    for (int i = 0; i < kCars; ++i)
        EXPECT_EQ(Car(i).GetGraphics().lodScale, 0.75f) << i;

    // This draws the chase view, which is already shown. Selecting it again still counts as a
    // change and sets the detail of the cars.
    ArmRandomChange(1);
    CamMan::Update();
    // The viewed car also stands at its garage spot but keeps full detail, because it is the one
    // being looked at.
    EXPECT_EQ(Car(kPlayer).GetGraphics().lodScale, 1.0f);
    EXPECT_EQ(Car(1).GetGraphics().lodScale, 1.0f);
    EXPECT_EQ(Car(2).GetGraphics().lodScale, 0.5f);
    EXPECT_EQ(Car(3).GetGraphics().lodScale, 1.0f);
}

} // namespace
