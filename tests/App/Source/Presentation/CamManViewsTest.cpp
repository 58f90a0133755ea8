// CamMan's views: the view kinds and the manager and camera each shows, the starting
// view, the chase view refused in the pit lane, the temporary views, the viewed car with
// the view it keeps or gives up, the running order the viewed car steps through, the
// qualifying camera, the cars' view modes, and cameras found and selected by name.
#include <fstream>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Net/netcomm.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::LocalCam;
using testing_support::StandardLocalCams;
using testing_support::StaticCam;
using testing_support::TrackingCam;
using Place = AttachedCameraManager::Place;

namespace {

// The tests name the player's slot by this constant and the other cars by plain slot numbers. With
// the positions given in SetUp the running order by slot is 1, 0, 2, 3, so a step back from the
// player reaches slot 1 and a step forward reaches slot 2.
constexpr int kPlayer = 0;
constexpr int kCarCount = 4;

// CamMan and the game's managers are global state, so SetUp builds a known start and TearDown
// takes it down again. A test begins with just the onboard cameras loaded and shown; LoadTrackside
// and LoadPit add the other managers when a test needs them. Managers are made with new and stored
// straight in CamMan's pointers, the fixture keeping none itself.
class CamManViewsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_EQ(scene_.CreateView(&mainView_, "MAINVIEW", 0), 0);
        gVidMan.SetTrackScene(&scene_);
        // The player on slot 0 in second place; the others in the order 1, 3, 4.
        const int32_t positions[kCarCount] = {2, 1, 3, 4};
        for (int i = 0; i < kCarCount; ++i) {
            // The controllers have to be set before the vehicle list is rebuilt further down,
            // because a car without a controller is left out of the running order.
            Car(i).SetController(i == kPlayer ? kControllerLocalPlayer : kControllerComputer, false);
            gDynMan.GetSlot(i).GetRaceStatus().position = positions[i];
        }
        gDynMan.SetPlayerVehicle(kPlayer);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(kPlayer);
        // The hood view draws the car as seen from it (mode 2) unless a test says otherwise.
        gPlayerFile[pf::ShadowsInTVCockpit].Set(0);

        // The car's cameras with two extras, as the session load gives them.
        CamMan::mainView = mainView_;
        // The two cameras after the standard ones become the extras, ROOF at index 0 and BUMPER at
        // index 1. The tests that step through kind 5 rely on there being exactly two, in this
        // order.
        CamMan::onboard = new AttachedCameraManager();
        ASSERT_EQ(CamMan::onboard->Load(Write("car.cam", StandardLocalCams() + LocalCam("ROOF") + LocalCam("BUMPER"))
                                            .c_str()),
                  0);
        // The manager is assigned directly, not through SelectView, so no view has been chosen yet
        // and no view mode has been handed to a car. Tests that depend on a particular view select
        // it first.
        CamMan::activeManager = CamMan::onboard;
    }

    void TearDown() override
    {
        // CamMan is reset while the scene and its view still exist. The scene is a member of the
        // fixture and is destroyed after TearDown, so the global video manager must let go of it
        // here or it would keep a dangling pointer into the next test.
        CamMan::Reset();
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = ContentDir() + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before a manager opens the file. Binary mode keeps the line endings as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The track's trackside cameras, far from the cars so that none takes over by itself,
    // with "ROOF" also the name of a static camera and "S1" of a tracking one.
    void LoadTrackside(const std::string& text = StaticCam("S0", Vec3(500, 0, 0), 5.0f) +
                                                 StaticCam("S1", Vec3(600, 0, 0), 5.0f) +
                                                 StaticCam("ROOF", Vec3(700, 0, 0), 5.0f) +
                                                 TrackingCam("T0", Vec3(800, 0, 0), 5.0f) +
                                                 TrackingCam("S1", Vec3(900, 0, 0), 5.0f))
    {
        // Both managers read this one file and each takes the cameras of its own kind: the default
        // text gives three static cameras, starting with S0, and two tracking cameras, starting
        // with T0. An empty text leaves both managers existing but without cameras.
        const std::string path = Write("track.CAM", text);
        CamMan::staticCams = new StaticCameraManager();
        CamMan::trackingCams = new TrackingCameraManager();
        CamMan::staticCams->other = CamMan::trackingCams;
        CamMan::trackingCams->other = CamMan::staticCams;
        CamMan::staticCams->Load(path.c_str());
        CamMan::trackingCams->Load(path.c_str());
    }

    // The pit cameras, one of them named like a tracking camera.
    void LoadPit()
    {
        // Loading does not show the pit cameras; a test has to make this manager active or select
        // one of its cameras by name. A failed assertion in here leaves just this helper, not the
        // calling test.
        CamMan::pitCams = new AttachedCameraManager();
        ASSERT_EQ(CamMan::pitCams->Load(Write("pitviews.cam", LocalCam("PITLANE") + LocalCam("T0")).c_str()), 0);
    }

    static Vehicle& Car(int slot) { return gDynMan.GetSlot(slot).GetVehicle(); }
    // This is the mode stored in the car's graphics, which can differ from what
    // CamMan::GetVehicleViewMode reports: after the TV cockpit is selected the car holds 2 while
    // the report is 1.
    static int32_t CarMode(int slot) { return Car(slot).GetGraphics().viewMode; }
    // Returning a std::string makes the comparisons with literals compare text instead of
    // addresses.
    static std::string CameraName() { return CamMan::GetCurrentCameraName(); }

    // Free look on with every look value set, so that a view change shows it switched off.
    static void LookAround()
    {
        CamMan::mouseLook = true;
        CamMan::lookPitchRate = CamMan::lookPitch = CamMan::lookYawRate = CamMan::lookYaw = 0.25f;
    }

    // The check proves something only after LookAround has set the values, since they would
    // otherwise be zero already.
    static void ExpectFreeLookOff()
    {
        EXPECT_FALSE(CamMan::mouseLook);
        EXPECT_EQ(CamMan::lookPitchRate, 0.0f);
        EXPECT_EQ(CamMan::lookPitch, 0.0f);
        EXPECT_EQ(CamMan::lookYawRate, 0.0f);
        EXPECT_EQ(CamMan::lookYaw, 0.0f);
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
};

TEST_F(CamManViewsTest, UnknownKindsAreRefusedAndChangeNothing)
{
    ASSERT_EQ(CamMan::SelectView(1, false), 0);
    // One kind below the range, the gap between 6 and 8, and one above the highest kind, 12. A
    // refusal returns 1, and the view selected beforehand must survive in the active manager, the
    // stored kind and the onboard index alike.
    for (int kind : {-1, 7, 13}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(CamMan::SelectView(kind, false), 1);
        EXPECT_EQ(CamMan::activeManager, CamMan::onboard);
        EXPECT_EQ(CamMan::viewKind, 1);
        EXPECT_EQ(CamMan::onboard->current, Place::kCockpit);
    }
}

TEST_F(CamManViewsTest, EachKindShowsItsOwnCameraAndIsReportedBack)
{
    LoadTrackside();
    // The values index the array of expected managers in the loop, so both must keep the same
    // order.
    enum Shown { kOnboard, kTracking, kStatic };
    const struct {
        int kind;
        Shown manager;
        const char* camera;
        int32_t carMode;     // handed to the viewed car by the selection
        int32_t reportedMode; // GetVehicleViewMode
    } cases[] = {
        {0, kOnboard, "NOSECAM", 3, 3},
        {1, kOnboard, "COCKPIT", 1, 1},
        // The TV cockpit is place 2 and the action camera place 4, as GetViewKind reads
        // them back; the TV cockpit reads as mode 1 once selected.
        {2, kOnboard, "TVCOCKPIT", 2, 1},
        {3, kOnboard, "SWINGMAN", 0, 0},
        {4, kOnboard, "ACTIONCAM", 4, 4},
        {5, kOnboard, "ROOF", 0, 0},
        {6, kTracking, "T0", 0, 0},
        {8, kOnboard, "2SEATER", 0, 0},
        {9, kOnboard, "3SEATER", 0, 0},
        {10, kOnboard, "LEFT_OF_PITS", 0, 0},
        {11, kOnboard, "RIGHT_OF_PITS", 0, 0},
        {12, kStatic, "S0", 0, 0},
        {1, kOnboard, "COCKPIT", 1, 1},
    };
    // The cases run one after another on the same state, so each also tests the change from the
    // view before it. The cockpit comes again at the end to cover the way back from a static
    // camera to the onboard manager.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        LookAround();
        EXPECT_EQ(CamMan::SelectView(c.kind, false), 0);
        BaseCameraManager* const expected[] = {CamMan::onboard, CamMan::trackingCams, CamMan::staticCams};
        EXPECT_EQ(CamMan::activeManager, expected[c.manager]);
        EXPECT_EQ(CameraName(), c.camera);
        EXPECT_EQ(CamMan::GetViewKind(), c.kind);
        EXPECT_EQ(CarMode(kPlayer), c.carMode);
        EXPECT_EQ(CamMan::GetVehicleViewMode(), c.reportedMode);
        EXPECT_EQ(CamMan::GetActiveEngineCamera(), mainView_);
        ExpectFreeLookOff();
    }

    // While the pit cameras are shown they are the extras, and stay so.
    LoadPit();
    // Kind 5 stands for the onboard extras as well as for the pit cameras, and from an onboard
    // view it selects the onboard ones. The pit manager is therefore made active by hand before
    // kind 5 is asked for.
    CamMan::activeManager = CamMan::pitCams;
    EXPECT_EQ(CamMan::SelectView(5, false), 0);
    EXPECT_EQ(CamMan::activeManager, CamMan::pitCams);
    EXPECT_EQ(CamMan::GetViewKind(), 5);
}

TEST_F(CamManViewsTest, ShadowsInTheTvCockpitLeaveTheCarDrawnInFull)
{
    // With the setting at 0, as SetUp leaves it, the same selection stores mode 2 and reports 1.
    // With it at 1 both become 0.
    gPlayerFile[pf::ShadowsInTVCockpit].Set(1);
    CamMan::SelectView(2, false);
    EXPECT_EQ(CarMode(kPlayer), 0);
    EXPECT_EQ(CamMan::GetVehicleViewMode(), 0);
}

TEST_F(CamManViewsTest, StepsThroughTheExtrasWhileTheyAreShown)
{
    CamMan::SelectView(5, false);
    EXPECT_EQ(CameraName(), "ROOF");
    // The second argument asks for a step to the next extra. With two extras the index goes from 0
    // to 1 and then wraps back to 0.
    CamMan::SelectView(5, true);
    EXPECT_EQ(CameraName(), "BUMPER");
    CamMan::SelectView(5, true);
    EXPECT_EQ(CameraName(), "ROOF");
    // From another view the first press shows the extra that was left, the next steps.
    CamMan::SelectView(1, false);
    // The step is asked for here too, but another view was showing, so the index stays at 0 and
    // ROOF appears. The next press moves to BUMPER.
    CamMan::SelectView(5, true);
    EXPECT_EQ(CameraName(), "ROOF");
    CamMan::SelectView(5, true);
    EXPECT_EQ(CameraName(), "BUMPER");
}

TEST_F(CamManViewsTest, WithoutTracksideCamerasTheOnboardViewStays)
{
    // The session load makes both trackside managers even when the track has no file.
    LoadTrackside("");
    ASSERT_EQ(CamMan::trackingCams->count, 0);
    CamMan::SelectView(1, false);
    for (int kind : {6, 12}) {
        SCOPED_TRACE(kind);
        // The result is 0 although the view did not change, so a caller cannot learn from it that
        // the trackside cameras are lacking; GetViewKind tells what is really shown.
        EXPECT_EQ(CamMan::SelectView(kind, false), 0);
        EXPECT_EQ(CamMan::activeManager, CamMan::onboard);
        EXPECT_EQ(CameraName(), "COCKPIT");
        EXPECT_EQ(CarMode(kPlayer), 1);
        EXPECT_EQ(CamMan::GetViewKind(), 1);
    }
    CamMan::SelectTrackside();
    EXPECT_EQ(CamMan::GetViewKind(), 1);
}

TEST_F(CamManViewsTest, StartingViewSelectsTheViewOfTheSetting)
{
    LoadTrackside();
    // The setting is a numbering of its own, not a view kind: setting 1 is kind 1, but setting 2
    // is kind 0 and setting 0 is kind 2. Setting 5 is the one where the starting camera and the
    // shown camera differ: the first is TVCOCKPIT, while the view is the tracking camera T0.
    const struct {
        int setting;
        const char* startingCamera;
        int kind;
        const char* shown;
    } cases[] = {
        {1, "COCKPIT", 1, "COCKPIT"},   {2, "NOSECAM", 0, "NOSECAM"},     {3, "SWINGMAN", 3, "SWINGMAN"},
        {4, "ACTIONCAM", 4, "ACTIONCAM"}, {0, "TVCOCKPIT", 2, "TVCOCKPIT"}, {5, "TVCOCKPIT", 6, "T0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Starting from a static camera makes every case a real change of manager. Setting 5 has
        // to stay last, because the check after the loop reads the onboard index it leaves; the
        // case before it left the TV cockpit there.
        CamMan::SelectView(12, false);
        gPlayerFile[pf::StartingView].Set(c.setting);
        EXPECT_EQ(CamMan::GetStartingViewCamera()->name.CStr(), std::string(c.startingCamera));
        EXPECT_EQ(CamMan::SelectStartingView(true), 0);
        EXPECT_EQ(CamMan::GetViewKind(), c.kind);
        EXPECT_EQ(CameraName(), c.shown);
    }
    // The trackside start leaves the chase camera ready behind it.
    EXPECT_EQ(CamMan::onboard->current, Place::kChase);

    // A server node shows nothing of its own.
    NetComm::SetMode(kNetDedicatedHost);
    // An explicit selection still works in this mode and puts the nose camera on. The starting
    // view would be the cockpit, so the nose camera still being there shows that
    // SelectStartingView left the view alone.
    CamMan::SelectView(0, false);
    gPlayerFile[pf::StartingView].Set(1);
    CamMan::SelectStartingView(true);
    EXPECT_EQ(CameraName(), "NOSECAM");
    EXPECT_EQ(CamMan::viewKind, 0);
}

TEST_F(CamManViewsTest, WithoutTheCarsCamerasThereIsNoStartingView)
{
    // The active manager is the same object as the onboard one, so both pointers are cleared after
    // the delete; otherwise the calls below and the reset in TearDown would work on freed memory.
    // Without a manager the selections still return 0, the camera getters give null and the name
    // is empty, not null.
    delete CamMan::onboard;
    CamMan::onboard = nullptr;
    CamMan::activeManager = nullptr;
    EXPECT_EQ(CamMan::GetStartingViewCamera(), nullptr);
    EXPECT_EQ(CamMan::SelectStartingView(true), 0);
    EXPECT_EQ(CamMan::SelectView(1, false), 0);
    EXPECT_EQ(CamMan::activeManager, nullptr);
    EXPECT_EQ(CamMan::GetCurrentCamera(), nullptr);
    EXPECT_EQ(CamMan::GetActiveEngineCamera(), nullptr);
    EXPECT_EQ(CameraName(), "");
}

TEST_F(CamManViewsTest, TheChaseViewWaitsForTheCarToLeaveThePitLane)
{
    gPlayerFile[pf::AllowSwingmanInPitlane].Set(false);
    testing_support::PlaceOnShortLoop(Car(kPlayer), true);
    CamMan::SelectView(1, false);
    // The request succeeds with a substitute: the TV cockpit is shown as kind 2, and the wanted
    // kind 3 is kept in returnViewKind until RestoreChaseView finds the car out of the pit lane. A
    // value of -1 there means that no view is waiting.
    EXPECT_EQ(CamMan::SelectView(3, true), 0);
    EXPECT_EQ(CameraName(), "TVCOCKPIT");
    EXPECT_EQ(CamMan::viewKind, 2);
    EXPECT_EQ(CamMan::GetViewKind(), 2);
    EXPECT_EQ(CamMan::returnViewKind, 3);

    // Still in the pit lane: nothing to bring back yet.
    CamMan::RestoreChaseView();
    EXPECT_EQ(CameraName(), "TVCOCKPIT");
    testing_support::PlaceOnShortLoop(Car(kPlayer), false);
    CamMan::RestoreChaseView();
    EXPECT_EQ(CameraName(), "SWINGMAN");
    EXPECT_EQ(CamMan::GetViewKind(), 3);
    EXPECT_EQ(CamMan::returnViewKind, -1);
    // Only once: another view chosen afterwards stays.
    CamMan::SelectView(1, false);
    CamMan::RestoreChaseView();
    EXPECT_EQ(CameraName(), "COCKPIT");
}

TEST_F(CamManViewsTest, TheChaseViewShowsInThePitLaneWhenAllowedOrInAReplay)
{
    testing_support::PlaceOnShortLoop(Car(kPlayer), true);
    const struct {
        const char* what;
        bool allowed;
        bool replay;
    } cases[] = {{"allowed", true, false}, {"replay", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gPlayerFile[pf::AllowSwingmanInPitlane].Set(c.allowed);
        ReplayManager::SetState(c.replay ? ReplayManager::kStatePlayback : ReplayManager::kStateOff);
        // Going back to the cockpit first keeps the second case from passing merely because the
        // chase camera was still on from the first.
        CamMan::SelectView(1, false);
        CamMan::SelectView(3, false);
        EXPECT_EQ(CameraName(), "SWINGMAN");
        EXPECT_EQ(CamMan::returnViewKind, -1);
    }
}

TEST_F(CamManViewsTest, AnotherCarInThePitLaneCannotBeChasedButTheOwnCarAlwaysCan)
{
    // CanSelectView is more than a question: when it accepts a kind for another car it also clears
    // returnViewKind, while a refusal leaves it. The own car is accepted for the chase view even
    // in the pit lane, because SelectView handles that case by showing the TV cockpit instead.
    gPlayerFile[pf::AllowSwingmanInPitlane].Set(false);
    testing_support::PlaceOnShortLoop(Car(1), true);
    gDynMan.SetViewedVehicle(1);
    CamMan::returnViewKind = 1;
    EXPECT_FALSE(CamMan::CanSelectView(3));
    EXPECT_EQ(CamMan::returnViewKind, 1);
    // Any other choice for another car gives up the view kept for the own car.
    EXPECT_TRUE(CamMan::CanSelectView(0));
    EXPECT_EQ(CamMan::returnViewKind, -1);

    testing_support::PlaceOnShortLoop(Car(kPlayer), true);
    gDynMan.SetViewedVehicle(kPlayer);
    CamMan::returnViewKind = 1;
    EXPECT_TRUE(CamMan::CanSelectView(3));
    EXPECT_EQ(CamMan::returnViewKind, 1);
}

TEST_F(CamManViewsTest, TemporaryViewsReturnToTheViewTheyInterrupted)
{
    // The setting must be off here, since a locked pit camera makes SetTemporaryView leave the
    // view as it is.
    gPlayerFile[pf::LockedPitCam].Set(0);
    LoadTrackside();
    const struct {
        int from;
        int temporary;
        const char* shown;
    } cases[] = {{0, 8, "2SEATER"}, {3, 9, "3SEATER"}, {6, 10, "LEFT_OF_PITS"}, {4, 11, "RIGHT_OF_PITS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temporary);
        CamMan::SelectView(c.from, false);
        CamMan::SetTemporaryView(c.temporary);
        EXPECT_EQ(CameraName(), c.shown);
        EXPECT_TRUE(CamMan::holdTemporaryView);
        // The interrupted kind is kept in savedViewKind, separate from returnViewKind, which
        // serves the chase view and changes of car. Going from kind 6 to 10, for example, saves 6,
        // and RestoreNormalView selects 6 again and ends the hold.
        EXPECT_EQ(CamMan::savedViewKind, c.from);
        CamMan::RestoreNormalView();
        EXPECT_EQ(CamMan::GetViewKind(), c.from);
        EXPECT_FALSE(CamMan::holdTemporaryView);
    }
    // Kinds that are no temporary views are ignored.
    CamMan::SelectView(1, false);
    // Kind 7 is no view at all, but 12 is a valid one for SelectView; both are ignored here
    // because the temporary views are kinds 8 to 11.
    for (int kind : {7, 12}) {
        CamMan::SetTemporaryView(kind);
        EXPECT_EQ(CameraName(), "COCKPIT");
        EXPECT_FALSE(CamMan::holdTemporaryView);
    }
}

TEST_F(CamManViewsTest, ALockedPitCameraKeepsTheViewThroughAPitStop)
{
    gPlayerFile[pf::LockedPitCam].Set(1);
    CamMan::SelectView(3, false);
    CamMan::SetTemporaryView(10);
    EXPECT_EQ(CameraName(), "SWINGMAN");
    // No hold is taken when the view is refused, so there is nothing to restore after the stop.
    EXPECT_FALSE(CamMan::holdTemporaryView);
}

TEST_F(CamManViewsTest, TheEndOfAPitStopViewReleasesTheHoldAndThePitHud)
{
    // EndPitStopView acts only while the flag set by BeginPitStopView is up. The first call below
    // clears it, which is why the second, made without a new begin, must leave both the hold and
    // the HUD mode untouched.
    CamMan::BeginPitStopView();
    CamMan::holdTemporaryView = true;
    LookAround();
    OnScreen::SetHudMode(1);
    CamMan::EndPitStopView();
    EXPECT_FALSE(CamMan::pitStopView);
    EXPECT_FALSE(CamMan::holdTemporaryView);
    EXPECT_EQ(CamMan::lookYaw, 0.0f);
    EXPECT_EQ(OnScreen::GetHudMode(), 0);

    // Without a pit-stop view running, a hold and the HUD are someone else's.
    CamMan::holdTemporaryView = true;
    OnScreen::SetHudMode(1);
    CamMan::EndPitStopView();
    EXPECT_TRUE(CamMan::holdTemporaryView);
    EXPECT_EQ(OnScreen::GetHudMode(), 1);
}

TEST_F(CamManViewsTest, AnotherCarIsSeenFromOutsideItsCockpitAndTheOwnCarGetsItsViewBack)
{
    const struct {
        const char* what;
        bool shadows;
        int kind;
        const char* otherCar; // the camera shown while car 1 is viewed
    } cases[] = {
        {"cockpit", false, 1, "NOSECAM"},
        {"cockpit, hood with shadows", true, 1, "TVCOCKPIT"},
        {"hood", false, 2, "NOSECAM"},
        {"hood with shadows", true, 2, "TVCOCKPIT"},
        {"nose", false, 0, "NOSECAM"},
    };
    // Indexed by view kind, so the cases above may use kinds 0 to 2 only.
    const char* const ownCamera[] = {"NOSECAM", "COCKPIT", "TVCOCKPIT"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gPlayerFile[pf::ShadowsInTVCockpit].Set(c.shadows ? 1 : 0);
        CamMan::SelectView(c.kind, false);
        // The words are set to a value other than zero so that clearing them by the change of car
        // can be seen. The overlays are reset for the same reason, or the page from the previous
        // case would satisfy the check.
        scene_.renderWords[0] = scene_.renderWords[1] = 7;
        TvOverlayMan::Reset();
        TvOverlayMan::CreateOverlays(); // the game mode's pages, the car caption among them

        CamMan::SetViewedVehicle(1);
        EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(1));
        EXPECT_EQ(CameraName(), c.otherCar);
        // The view is new to the renderer and the overlay shows the car's page.
        EXPECT_EQ(scene_.renderWords[0], 0);
        EXPECT_EQ(scene_.renderWords[1], 0);
        EXPECT_EQ(TvOverlayMan::GetCurrentPage(), 1);
        EXPECT_FLOAT_EQ(TvOverlayMan::GetShowDelay(), TvOverlayMan::kShowDelay); // not immediate

        CamMan::ViewPlayerVehicle();
        EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(kPlayer));
        EXPECT_EQ(CameraName(), ownCamera[c.kind]);
        EXPECT_EQ(CamMan::returnViewKind, -1);
    }
}

TEST_F(CamManViewsTest, FromTheActionCameraAnotherCarIsSeenFromTheTracksideFromTheNextFrame)
{
    LoadTrackside();
    for (int i = 0; i < kCarCount; ++i)
        gDynMan.GetSlot(i).SetShown(true);
    CamMan::SelectView(4, false);
    CamMan::SetViewedVehicle(1);
    EXPECT_EQ(CameraName(), "ACTIONCAM");
    // SetViewedVehicle leaves the action camera on; the change to the trackside happens in this
    // Update, which also keeps kind 4 for the way back. The second Update, after the return to the
    // player, checks that no such change is still pending.
    CamMan::Update();
    EXPECT_EQ(CamMan::GetViewKind(), 6);
    EXPECT_EQ(CamMan::returnViewKind, 4);

    CamMan::ViewPlayerVehicle();
    EXPECT_EQ(CameraName(), "ACTIONCAM");
    CamMan::Update();
    EXPECT_EQ(CameraName(), "ACTIONCAM");
    EXPECT_EQ(CamMan::returnViewKind, -1);
}

TEST_F(CamManViewsTest, ATracksideViewOfAnotherCarForgetsTheOwnCarsView)
{
    LoadTrackside();
    CamMan::SelectView(1, false);
    CamMan::SetViewedVehicle(1);
    ASSERT_EQ(CamMan::returnViewKind, 1);
    // Choosing a trackside view while car 1 is viewed drops the cockpit that was kept for the
    // player, so ViewPlayerVehicle has nothing to bring back and the tracking camera stays.
    CamMan::SelectTrackside();
    EXPECT_EQ(CamMan::GetViewKind(), 6);
    EXPECT_EQ(CamMan::returnViewKind, -1);
    CamMan::ViewPlayerVehicle();
    EXPECT_EQ(CamMan::GetViewKind(), 6);

    // For the own car the kept view stays.
    CamMan::returnViewKind = 1;
    CamMan::SelectStatic();
    EXPECT_EQ(CamMan::GetViewKind(), 12);
    EXPECT_EQ(CamMan::returnViewKind, 1);
}

TEST_F(CamManViewsTest, ATracksideViewDrawsCarsStandingInTheirGaragesCoarser)
{
    LoadTrackside();
    gPlayerFile[pf::GarageDetail].Set(0.3f);
    const Vec3 garage(40.0f, 0.0f, 10.0f);
    // The garage spots lie 10 apart along x, at x = 40, 50, 60 and 70. The scale starts at 0.7,
    // which is neither expected result, so both 1.0 and 0.3 have to be written by the code under
    // test.
    for (int slot : {kPlayer, 1, 2, 3}) {
        Steward::SetSlotGarageSpot(slot, garage + Vec3(10.0f * slot, 0.0f, 0.0f), Vec3());
        Car(slot).GetGraphics().SetLodScale(0.7f);
    }
    // Car 1 is in its garage, car 2 just outside it, car 3 far from it; the viewed
    // player's car stands in its own.
    Car(kPlayer).PlaceAt(garage, Vec3());
    // Car 1's spot is (50, 0, 10) and the car stands at (50.5, 0, 11), about 1.1 away, which
    // counts as inside. Car 2 stands 2.5 from its spot along z, which does not.
    Car(1).PlaceAt(garage + Vec3(10.5f, 0.0f, 1.0f), Vec3());
    Car(2).PlaceAt(garage + Vec3(20.0f, 0.0f, 2.5f), Vec3());

    CamMan::SelectTrackside();
    EXPECT_FLOAT_EQ(Car(kPlayer).GetGraphics().lodScale, 1.0f);
    EXPECT_FLOAT_EQ(Car(1).GetGraphics().lodScale, 0.3f);
    EXPECT_FLOAT_EQ(Car(2).GetGraphics().lodScale, 1.0f);
    EXPECT_FLOAT_EQ(Car(3).GetGraphics().lodScale, 1.0f);

    // Once viewed, the car in its garage is drawn in full and the player's coarser: the
    // change of car is enough, without a change of camera.
    CamMan::SetViewedVehicle(1);
    EXPECT_FLOAT_EQ(Car(kPlayer).GetGraphics().lodScale, 0.3f);
    EXPECT_FLOAT_EQ(Car(1).GetGraphics().lodScale, 1.0f);
}

TEST_F(CamManViewsTest, TheRunningOrderWrapsAtBothEnds)
{
    // Positions: slot 1 first, the player second, then slots 2 and 3.
    const struct {
        int from;
        int direction;
        int32_t expected;
    } cases[] = {{1, -1, 3}, {1, 1, kPlayer}, {kPlayer, 1, 2}, {kPlayer, -1, 1}, {3, 1, 1}, {3, -1, 2}};
    // Direction 1 goes towards the back of the field and -1 towards the front. From slot 1, the
    // leader, -1 wraps to slot 3 in last place; from slot 3, 1 wraps to slot 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.direction);
        EXPECT_EQ(CamMan::GetAdjacentVehicle(c.from, c.direction), c.expected);
    }
    gDynMan.SetViewedVehicle(kPlayer);
    CamMan::ViewAdjacentVehicle(true);
    EXPECT_EQ(gDynMan.GetViewedSlot()->GetId(), 2);
    // The first step back returns from slot 2 to the player and the second reaches slot 1.
    CamMan::ViewAdjacentVehicle(false);
    CamMan::ViewAdjacentVehicle(false);
    EXPECT_EQ(gDynMan.GetViewedSlot()->GetId(), 1);
}

TEST_F(CamManViewsTest, ATimeAttackLeavesTheHumanDrivenCarsOutOfTheOrder)
{
    ReplayManager::SetTimeAttackContext(true);
    ReplayManager::SetSlotHumanDriven(kPlayer, true);
    ReplayManager::SetSlotHumanDriven(3, true);
    // With slots 0 and 3 left out the order is just 1, 2, so a step either way from one reaches
    // the other.
    EXPECT_EQ(CamMan::GetAdjacentVehicle(1, 1), 2);
    EXPECT_EQ(CamMan::GetAdjacentVehicle(2, 1), 1);
    EXPECT_EQ(CamMan::GetAdjacentVehicle(1, -1), 2);
    // From a car left out the order still goes by its position.
    EXPECT_EQ(CamMan::GetAdjacentVehicle(kPlayer, 1), 2);

    // The marks on the two slots stay set but count only in a time attack, so the player follows
    // slot 1 again.
    ReplayManager::SetTimeAttackContext(false);
    EXPECT_EQ(CamMan::GetAdjacentVehicle(1, 1), kPlayer);
}

TEST_F(CamManViewsTest, CarsOnOnePositionKeepTheirListOrderAndNoCarsGiveZero)
{
    for (int i = 0; i < kCarCount; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().position = 1;
    // Every car is both first and last: each step goes to the first of the list.
    for (int from = 0; from < kCarCount; ++from) {
        // The result does not depend on the starting car: with all four on position 1, a step
        // forward gives slot 0 and a step back gives slot 3.
        EXPECT_EQ(CamMan::GetAdjacentVehicle(from, 1), 0);
        EXPECT_EQ(CamMan::GetAdjacentVehicle(from, -1), kCarCount - 1);
    }

    for (int i = 0; i < kCarCount; ++i)
        Car(i).SetController(kControllerNone, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    // Zero is also a valid slot, so callers cannot tell an empty list from the car on slot 0 by
    // this result.
    EXPECT_EQ(CamMan::GetAdjacentVehicle(2, 1), 0);
    EXPECT_EQ(CamMan::GetAdjacentVehicle(2, -1), 0);
}

TEST_F(CamManViewsTest, TheQualifyingCameraFollowsCarsOnAFlyingLap)
{
    constexpr int kViewed = 1;
    constexpr int kImproved = 2;
    // The defaults describe a case in which the camera follows, and each row names just what
    // differs. Designated initializers must keep the order in which the members are declared.
    struct Case {
        const char* what;
        int32_t session = kSessionQualify;
        bool menuOpen = true;
        bool following = true;
        bool viewedInPitLane = false;
        int32_t improvedLap = 2;
        int32_t improvedPit = 0;
        int32_t viewedLap = 0;
        int32_t viewedPit = 0;
        bool force = false;
        bool follows = true;
    };
    // The improved car needs lap value 2 and the viewed car must not be on such a lap itself,
    // unless it is coming in or the call is forced. A viewed car in the pit lane lifts both
    // conditions: that row follows although the improved car has 0 and the viewed car 2.
    const Case cases[] = {
        {.what = "a viewed car on its out lap"},
        {.what = "race 1", .session = kSessionRace1, .follows = false},
        {.what = "race 2", .session = kSessionRace2, .follows = false},
        {.what = "menu closed", .menuOpen = false, .follows = false},
        {.what = "qualifying camera off", .following = false, .follows = false},
        {.what = "improved car not on a timed lap", .improvedLap = 1, .follows = false},
        {.what = "improved car coming in", .improvedPit = 1, .follows = false},
        {.what = "improved car with pit state 3", .improvedPit = 3},
        {.what = "viewed car on a flying lap", .viewedLap = 2, .follows = false},
        {.what = "viewed car on a flying lap, forced", .viewedLap = 2, .force = true},
        {.what = "viewed car on a timed lap but coming in", .viewedLap = 2, .viewedPit = 1},
        {.what = "viewed car in the pit lane", .viewedInPitLane = true, .improvedLap = 0, .viewedLap = 2},
        {.what = "practice", .session = kSessionPractice1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gGame.SetSessionType(c.session);
        Options::SetMenuActive(c.menuOpen);
        CamMan::followQualifying = c.following;
        testing_support::PlaceOnShortLoop(Car(kViewed), c.viewedInPitLane);
        // Set for every case, because a case that followed leaves the improved car viewed and
        // these values outlive the loop pass.
        gDynMan.SetViewedVehicle(kViewed);
        gDynMan.GetSlot(kImproved).GetRaceStatus().lapValidity = c.improvedLap;
        Car(kImproved).SetPitState(c.improvedPit);
        gDynMan.GetSlot(kViewed).GetRaceStatus().lapValidity = c.viewedLap;
        Car(kViewed).SetPitState(c.viewedPit);

        CamMan::FollowEventVehicle(kImproved, c.force);
        EXPECT_EQ(gDynMan.GetViewedSlot()->GetId(), c.follows ? kImproved : kViewed);
    }
}

TEST_F(CamManViewsTest, TheFirstViewModesAfterARestartComeFromTheStartingView)
{
    // The modes agree with those of the views the settings start with: setting 2, for example, is
    // the nose view, whose mode is 3, and setting 5 is a tracking view, whose mode is 0.
    const struct {
        int setting;
        bool shadows;
        int32_t mode;
    } cases[] = {{0, false, 2}, {0, true, 0}, {1, false, 1}, {2, false, 3},
                 {3, false, 0}, {4, false, 4}, {5, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << (c.shadows ? " with shadows" : ""));
        gPlayerFile[pf::StartingView].Set(c.setting);
        gPlayerFile[pf::ShadowsInTVCockpit].Set(c.shadows ? 1 : 0);
        for (int i = 0; i < kCarCount; ++i)
            Car(i).GetGraphics().SetViewMode(5);
        // The value -1 says that no car has been viewed since the restart, which makes the update
        // take the mode from the setting. It is set again in each case because the update stores
        // the viewed slot here.
        CamMan::lastViewedVehicle = -1;
        gDynMan.SetViewedVehicle(2);
        CamMan::UpdateVehicleViewModes();
        EXPECT_EQ(CarMode(2), c.mode);
        for (int i : {0, 1, 3})
            EXPECT_EQ(CarMode(i), 0);
        EXPECT_EQ(CamMan::lastViewedVehicle, 2);
        EXPECT_EQ(NetComm::GetWatchedVehicle(), 2);
    }
}

TEST_F(CamManViewsTest, ALaterChangeOfCarMovesTheViewModeOver)
{
    CamMan::SelectView(4, false);
    CamMan::UpdateVehicleViewModes();
    ASSERT_EQ(CamMan::lastViewedVehicle, kPlayer);
    // Nothing to do while the same car is viewed.
    Car(kPlayer).GetGraphics().SetViewMode(5);
    // Mode 5 is a marker that the view would not give, so finding it afterwards shows that the
    // update wrote nothing.
    CamMan::UpdateVehicleViewModes();
    EXPECT_EQ(CarMode(kPlayer), 5);

    gDynMan.SetViewedVehicle(3);
    CamMan::UpdateVehicleViewModes();
    EXPECT_EQ(CarMode(3), 4);
    EXPECT_EQ(CarMode(kPlayer), 0);
    EXPECT_EQ(NetComm::GetWatchedVehicle(), 3);

    // A car that left the session keeps the mode it had.
    Car(3).SetController(kControllerNone, false);
    gDynMan.SetViewedVehicle(1);
    // Car 3 has no controller now, so it is not reset to 0 as the player's car was before; the new
    // viewed car gets mode 4 all the same. The vehicle list is not rebuilt, so the controller
    // alone decides this.
    CamMan::UpdateVehicleViewModes();
    EXPECT_EQ(CarMode(3), 4);
    EXPECT_EQ(CarMode(1), 4);
}

TEST_F(CamManViewsTest, CamerasAreFoundByNameInTheManagersOrder)
{
    LoadTrackside();
    LoadPit();
    // The search goes onboard, static, tracking, pit, and the first match wins. The lower-case
    // "roof" shows that letter case is ignored. The table copies the manager pointers, so both
    // loads have to come before it.
    const struct {
        const char* name;
        BaseCameraManager* owner;
    } cases[] = {
        {"roof", CamMan::onboard},      // also a static camera
        {"S1", CamMan::staticCams},     // also a tracking camera
        {"T0", CamMan::trackingCams},   // also a pit camera
        {"PITLANE", CamMan::pitCams},
        {"2SEATER", CamMan::onboard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kovCam::kovBaseCam* camera = CamMan::FindCameraByName(c.name);
        ASSERT_NE(camera, nullptr);
        // Ownership is checked by pointer, since the name alone could not tell the two cameras
        // called S1 apart.
        EXPECT_TRUE(c.owner->Contains(camera));
    }
    EXPECT_EQ(CamMan::FindCameraByName(nullptr), nullptr);
    EXPECT_EQ(CamMan::FindCameraByName("NOWHERE"), nullptr);
    CamMan::SelectView(1, false);
    EXPECT_FALSE(CamMan::SelectCameraByName(nullptr, true));
    EXPECT_FALSE(CamMan::SelectCameraByName("NOWHERE", true));
    EXPECT_FALSE(CamMan::SelectCamera(nullptr, true));
    EXPECT_EQ(CameraName(), "COCKPIT");
}

TEST_F(CamManViewsTest, ASelectedCameraMakesItsManagerShowItUnderItsKind)
{
    LoadTrackside();
    LoadPit();
    // PITLANE and BUMPER belong to different managers but both read back as kind 5, so the manager
    // has to be checked along with the kind.
    const struct {
        const char* name;
        BaseCameraManager* manager;
        int kind;
    } cases[] = {
        {"S1", CamMan::staticCams, 12},    {"T0", CamMan::trackingCams, 6}, {"PITLANE", CamMan::pitCams, 5},
        {"NOSECAM", CamMan::onboard, 0},   {"BUMPER", CamMan::onboard, 5}, {"3SEATER", CamMan::onboard, 9},
        {"ACTIONCAM", CamMan::onboard, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the cockpit with the flag down and free look on, so that the
        // manager, the flag and the look values must all be changed by the selection itself.
        CamMan::SelectView(1, false);
        CamMan::selectedByName = false;
        LookAround();
        EXPECT_TRUE(CamMan::SelectCameraByName(c.name, true));
        EXPECT_EQ(CamMan::activeManager, c.manager);
        EXPECT_EQ(CameraName(), c.name);
        EXPECT_EQ(CamMan::GetViewKind(), c.kind);
        EXPECT_TRUE(CamMan::selectedByName);
        ExpectFreeLookOff();
    }
}

} // namespace
