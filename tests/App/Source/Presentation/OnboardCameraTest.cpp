// The onboard camera manager: reading a car's camera file into its places, the built-in
// seat and pit-side cameras, selecting places with the car view modes and the rear view
// they bring, stepping through the cycle for another car, and every frame: following the
// car, the chase camera's limits and keys, the pit-side swing, looking around and behind,
// the mirror key and the view's field of view.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/helmetvisor.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Matrix33.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;
using kovCam::kovLocalCam;
using testing_support::LocalCam;
using testing_support::StandardLocalCams;
using Place = AttachedCameraManager::Place;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The main view's clip planes in the test scene.
constexpr float kViewNear = 0.5f;
constexpr float kViewFar = 2000.0f;
// "Track Draw Distance" 2 (far), the default, adds this much to the main view's far clip.
constexpr float kDefaultFarShift = 250.0f;
constexpr int kPlayerSlot = 0;
constexpr int kOtherSlot = 1;
// Twenty frames a second. SetUp hands this step to both the input and the frame clock, so a rate
// of 2 per second moves a value by 2 * 0.05 = 0.1 in one update.
constexpr float kFrame = 0.05f;

// The fixture gives a test a track scene with a main view, a player's car in slot 0 that is also
// the viewed one, and a computer's car in slot 1. The manager starts without cameras, so a test
// must load a file or create defaults before it selects a place.
class OnboardCameraTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        scene_.CreateView(&mainView_, "MAINVIEW", 0);
        mainView_->SetClipPlanes(kViewNear, kViewFar);
        mainView_->SetActive(false);
        gVidMan.SetTrackScene(&scene_);
        gVidMan.SetInputTimeStep(kFrame);
        gVidMan.SetFrameTimeStep(kFrame);
        Car(kPlayerSlot).SetController(kControllerLocalPlayer, false);
        Car(kOtherSlot).SetController(kControllerComputer, false);
        // Both controllers are set by now, so the rebuilt vehicle list sees them. The value the
        // rebuild returns becomes the active count.
        gDynMan.SetPlayerVehicle(kPlayerSlot);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(kPlayerSlot);
    }

    void TearDown() override
    {
        // The video manager is global and holds a bare pointer to this fixture's scene. It has to
        // let go before the scene is destroyed along with the fixture.
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    static Vehicle& Car(int slot) { return gDynMan.GetSlot(slot).GetVehicle(); }
    static VehGraphics& Graphics(int slot) { return Car(slot).GetGraphics(); }
    // Goes through the viewed slot rather than the player's, so it follows SetViewedVehicle.
    static int ViewedMode() { return gDynMan.GetViewedSlot()->GetVehicle().GetGraphics().viewMode; }

    // Binary mode keeps the line ends exactly as given. The stream is a temporary, so the file is
    // flushed and closed at the end of that statement and can be opened as soon as the path is
    // returned. A second call with the same name overwrites the first file.
    std::string WriteCameraFile(const std::string& text, const std::string& name = "cars.cam")
    {
        const std::string path = ContentDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Loads the standard blocks plus extra text into the manager.
    void LoadStandard(const std::string& extra = "")
    {
        // An ASSERT leaves only the function it stands in. If the load fails, the test is marked
        // as failed but still runs on after this helper.
        ASSERT_EQ(manager_.Load(WriteCameraFile(StandardLocalCams() + extra).c_str()), 0);
    }

    // Puts the viewed car on a short stretch of waypoints, in the pit lane or not.
    static void PlaceViewedCar(bool inPitLane)
    {
        testing_support::PlaceOnShortLoop(gDynMan.GetViewedSlot()->GetVehicle(), inPitLane);
    }

    // The digital state switches on only above 0.5, while the analog one takes the value as it is:
    // 0.5 gives digital 0 and analog 0.5. The control stays pressed over later updates until it is
    // pressed again with 0.
    static void Press(int control, float value = 1.0f)
    {
        ControlState& state = HWInput::GetControl(control);
        state.digitalValue = value > 0.5f ? 1 : 0;
        state.analogValue = value;
    }

    // Queues the key as an event of this frame and marks its status. With held false only the
    // event bit is set, as for a key that was tapped and is already up again.
    static void KeyEvent(int code, bool held)
    {
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        keyboard.events[keyboard.eventCount++] = static_cast<uint16_t>(code);
        keyboard.status[code] = held ? (kKeyHeld | kKeyEvent) : kKeyEvent;
    }

    // Setting the count to zero is enough to drop the queued events. The status bytes have to be
    // cleared as well, or a held key would carry on into the next case.
    static void ClearKeys()
    {
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        keyboard.eventCount = 0;
        std::fill(std::begin(keyboard.status), std::end(keyboard.status), 0);
    }

    // In radians, as the view stores it. The cameras keep degrees, so callers convert before they
    // compare.
    float ViewVerticalFov() const
    {
        float horizontal = 0.0f;
        float vertical = 0.0f;
        mainView_->GetFieldOfView(&horizontal, &vertical);
        return vertical;
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
    AttachedCameraManager manager_;
};

// Load needs a view named MAINVIEW in the track scene. Without one it returns 1 and leaves the
// places empty. With one it returns 0, keeps the view, activates it and sets the mode of the keys
// that move the chase camera.
TEST_F(OnboardCameraTest, LoadingTakesTheMainViewAndTheChaseKeys)
{
    const std::string path = WriteCameraFile(StandardLocalCams());
    // The pointer dangles from here until CreateView fills it again, so nothing may use mainView_
    // in between.
    scene_.DestroyView(mainView_);
    EXPECT_EQ(manager_.Load(path.c_str()), 1);
    EXPECT_EQ(manager_.CameraAt(Place::kNose), nullptr);

    scene_.CreateView(&mainView_, "MAINVIEW", 0);
    // Switched off first, so that the active view seen after the load can only be the load's
    // doing.
    mainView_->SetActive(false);
    EXPECT_EQ(manager_.Load(path.c_str()), 0);
    EXPECT_EQ(manager_.view, mainView_);
    EXPECT_TRUE(mainView_->IsActive());
    for (int key : {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x50}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(HWInput::GetKeyboard().mode[key], 2);
    }
}

// Both a null path and a missing file return 1, and the cameras loaded before stay. The same
// pointer and the same field of view show that the old camera was neither rebuilt nor overwritten.
TEST_F(OnboardCameraTest, AFileThatDoesNotOpenChangesNothing)
{
    LoadStandard();
    const kovLocalCam* nose = manager_.CameraAt(Place::kNose);
    EXPECT_EQ(manager_.ReadCameraFile(nullptr), 1);
    EXPECT_EQ(manager_.ReadCameraFile((ContentDir() + "/missing.cam").c_str()), 1);
    EXPECT_EQ(manager_.CameraAt(Place::kNose), nose);
    EXPECT_EQ(manager_.CameraAt(Place::kNose)->fov[1], 50.0f);
}

// Forty extras are written and the first thirty-two are kept in file order, EXTRA0 to EXTRA31. The
// other eight are dropped without making the load fail or ending the reading.
TEST_F(OnboardCameraTest, AFileGivesItsStandardBlocksAndAtMostThirtyTwoExtras)
{
    std::string text = LocalCam("cockpit", "  Fov=(10, 11)\n  Radius=(3)\n");
    for (int i = 0; i < 40; ++i)
        text += LocalCam("EXTRA" + std::to_string(i), "  Fov=(30, " + std::to_string(i) + ")\n");
    // A standard block after the skipped extras is still found, and a second block of a
    // name replaces the first one whole.
    text += LocalCam("Cockpit", "  Fov=(20, 21)\n") + LocalCam("NoseCam", "  Fov=(40, 41)\n");
    // The file holds "cockpit" and "Cockpit", so this also needs block names to match whatever
    // their case.
    ASSERT_EQ(manager_.Load(WriteCameraFile(text).c_str()), 0);

    ASSERT_EQ(manager_.extrasCount, AttachedCameraManager::kMaxExtras);
    EXPECT_EQ(manager_.extrasIndex, 0);
    for (int i = 0; i < manager_.extrasCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(manager_.extras[i].name.CStr(), ("EXTRA" + std::to_string(i)).c_str());
        // The second number of Fov was written as the extra's own index, which ties the values to
        // the name and would show blocks that were shifted or mixed up.
        EXPECT_EQ(manager_.extras[i].fov[1], static_cast<float>(i));
    }
    const kovLocalCam* cockpit = manager_.CameraAt(Place::kCockpit);
    EXPECT_EQ(cockpit->fov[0], 20.0f);
    // The first cockpit block set a radius of 3 and the second one sets none. Zero shows that the
    // later block starts from a new camera instead of being merged into the earlier one.
    EXPECT_EQ(cockpit->radius, 0.0f);
    EXPECT_EQ(manager_.CameraAt(Place::kNose)->fov[0], 40.0f);
    // No block for these: the constructor's values.
    for (int place : {Place::kTvCockpit, Place::kChase, Place::kAction}) {
        SCOPED_TRACE(place);
        const kovLocalCam* camera = manager_.CameraAt(place);
        ASSERT_NE(camera, nullptr);
        // Comparing with a freshly constructed camera keeps the default values out of the test, so
        // a change of the defaults does not break it.
        const kovLocalCam constructed;
        EXPECT_STREQ(camera->name.CStr(), "");
        EXPECT_EQ(camera->fov[0], constructed.fov[0]);
        EXPECT_EQ(camera->fov[1], constructed.fov[1]);
        EXPECT_EQ(camera->radius, constructed.radius);
        EXPECT_TRUE(camera->orientationRate == constructed.orientationRate);
    }
    // The names of places 0..4, then 6..9, then the extras.
    std::vector<std::string> names;
    manager_.GetNames(names);
    // Place 5 has no entry of its own, so the list is one shorter than the places suggest: index 5
    // is place 6, and the extras begin at index 9. In all 5 + 4 + 32 = 41 names.
    ASSERT_EQ(names.size(), 5u + 4u + 32u);
    EXPECT_EQ(names[5], "2SEATER");
    EXPECT_EQ(names[9], "EXTRA0");
}

// The standard file has no blocks for these four. The load creates them itself, with fixed pivots
// and angles for the seats and a radius of 5 for the two pit-side views.
TEST_F(OnboardCameraTest, TheBuiltInPlacesHoldTheSeatAndPitSideCameras)
{
    LoadStandard();
    // The seats have no radius and turn at 360, while the pit-side cameras stand 5 away within
    // limits of 0 to 10 and yaw at 0.4. That slow yaw rate is what makes the pit-side swing
    // visible over several frames.
    const struct {
        int place;
        const char* name;
        float nearClip;
        float radiusLimits[2];
        float rates[3];
        float pivot[3];
        float angleOffset[3];
        float radius;
    } expected[] = {
        {Place::kTwoSeater, "2SEATER", 0.25f, {0, 0}, {360, 360, 360}, {-0.000011f, 0.081772f, 0.394869f},
         {-0.2f, 0, 0.000073f}, 0},
        {Place::kThreeSeater, "3SEATER", 0.2f, {0, 0}, {360, 360, 360}, {-0.264906f, -0.003081f, 0.422003f},
         {-0.082472f, -0.056764f, 0.000072f}, 0},
        {Place::kLeftOfPits, "LEFT_OF_PITS", 0.2f, {0, 10}, {2, 0.4f, 2}, {0, 0, 0},
         {-0.542549f, 0.558251f, 0.009575f}, 5},
        {Place::kRightOfPits, "RIGHT_OF_PITS", 0.2f, {0, 10}, {2, 0.4f, 2}, {0, 0, 0},
         {-0.578722f, -0.569233f, -0.007931f}, 5},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const kovLocalCam* camera = manager_.CameraAt(e.place);
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->name.CStr(), e.name);
        EXPECT_FLOAT_EQ(camera->clipPlanes[0], e.nearClip);
        // The far clip comes from the main view and not from the camera: 2000 + 250 = 2250 with
        // the default draw distance.
        EXPECT_FLOAT_EQ(camera->clipPlanes[1], kViewFar + kDefaultFarShift);
        EXPECT_EQ(camera->fov[0], 60.0f);
        EXPECT_EQ(camera->fov[1], 45.0f);
        EXPECT_EQ(camera->baseFov[1], 45.0f);
        EXPECT_EQ(camera->lodMultiplier, 1.0f);
        EXPECT_TRUE(camera->clear);
        EXPECT_EQ(camera->radiusLimits[0], e.radiusLimits[0]);
        EXPECT_EQ(camera->radiusLimits[1], e.radiusLimits[1]);
        EXPECT_TRUE(camera->orientationRate == Vec3(e.rates[0], e.rates[1], e.rates[2]));
        EXPECT_TRUE(camera->positionOffset == Vec3(e.pivot[0], e.pivot[1], e.pivot[2]));
        EXPECT_TRUE(camera->orientationOffset == Vec3(e.angleOffset[0], e.angleOffset[1], e.angleOffset[2]));
        EXPECT_EQ(camera->radius, e.radius);
    }
}

// The draw distance settings 0, 1, 2 and 3 shift the view's 2000 to 1750, 2000, 2250 and 2500. The
// shift replaces any far clip from the file, while the near clip of the file survives unless the
// triple screen is on.
TEST_F(OnboardCameraTest, EveryCameraTakesTheMainViewsFarClipAsTheDrawDistanceShiftsIt)
{
    const struct {
        int drawDistance;
        bool tripleScreen;
        float farClip;
    } cases[] = {{0, false, kViewFar - 250.0f}, {1, false, kViewFar}, {2, false, kViewFar + 250.0f},
                 {3, true, kViewFar + 500.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawDistance);
        gPlayerFile[pf::TrackDrawDistance].Set(c.drawDistance);
        gVidMan.SetTripleScreen(c.tripleScreen);
        // The file asks for a far clip of 100, which must lose against the main view's. Nothing
        // calls Update between the loads, so the view still has its own 2000 and the shifts of the
        // cases do not add up.
        LoadStandard(LocalCam("ROOF", "  ClipPlanes=(0.3, 100)\n"));
        std::vector<const kovLocalCam*> cameras;
        // Place 5 only points at the extra chosen at the moment, so it is left out here and the
        // extra is added directly from its array.
        for (int place = 0; place < AttachedCameraManager::kPlaceCount; ++place)
            if (place != Place::kExtra)
                cameras.push_back(manager_.CameraAt(place));
        cameras.push_back(&manager_.extras[0]);
        for (const kovLocalCam* camera : cameras) {
            SCOPED_TRACE(camera->name.CStr());
            EXPECT_FLOAT_EQ(camera->clipPlanes[1], c.farClip);
            // The triple screen brings the near clip down to 0.1 for these cameras, even for the
            // extra whose file says 0.3.
            if (c.tripleScreen) {
                EXPECT_FLOAT_EQ(camera->clipPlanes[0], 0.1f);
            }
        }
        if (!c.tripleScreen) {
            EXPECT_FLOAT_EQ(manager_.extras[0].clipPlanes[0], 0.3f);
        }
    }
}

// Called on an empty manager, this fills places 0 to 4. Called again after a load, it leaves the
// loaded cameras and the extras count alone.
TEST_F(OnboardCameraTest, DefaultCamerasFillOnlyTheEmptyPlaces)
{
    manager_.CreateDefaultCameras();
    for (int place = Place::kNose; place <= Place::kAction; ++place) {
        SCOPED_TRACE(place);
        ASSERT_NE(manager_.CameraAt(place), nullptr);
        EXPECT_TRUE(manager_.CameraAt(place)->orientationRate == Vec3(360.0f, 360.0f, 360.0f));
    }
    // One spare extra, not counted, so place 5 still shows nothing.
    ASSERT_NE(manager_.extras, nullptr);
    EXPECT_TRUE(manager_.extras[0].orientationRate == Vec3(360.0f, 360.0f, 360.0f));
    EXPECT_EQ(manager_.extrasCount, 0);
    EXPECT_EQ(manager_.CameraAt(Place::kExtra), nullptr);

    // Loading replaces the default cameras and brings one real extra, so the second call finds
    // nothing to fill. Unchanged pointers prove that it built no new cameras.
    LoadStandard(LocalCam("ROOF"));
    const kovLocalCam* nose = manager_.CameraAt(Place::kNose);
    const kovLocalCam* extra = manager_.CameraAt(Place::kExtra);
    manager_.CreateDefaultCameras();
    EXPECT_EQ(manager_.CameraAt(Place::kNose), nose);
    EXPECT_EQ(manager_.CameraAt(Place::kExtra), extra);
    EXPECT_EQ(manager_.extrasCount, 1);
}

// Selecting a place writes a view mode into the viewed car's graphics and decides about the rear
// view. The cockpit shows it as soon as the Rearview setting is on. The nose, the hood and the
// action view need VirtualMirrors too, and the remaining places go without it.
TEST_F(OnboardCameraTest, APlaceGivesTheCarItsViewModeAndSwitchesTheRearView)
{
    LoadStandard(LocalCam("ROOF"));
    gPlayerFile[pf::Rearview].Set(1);
    // ShadowsInTVCockpit changes only the mode of the hood view, from 2 to 0. The place selected
    // stays the same.
    const struct {
        int type;
        bool shadowsInTv;
        bool virtualMirrors;
        int place;
        int viewMode;
        bool rearView;
    } cases[] = {
        {Place::kNose, false, false, Place::kNose, 3, false},
        {Place::kNose, false, true, Place::kNose, 3, true},
        {Place::kCockpit, false, false, Place::kCockpit, 1, true},
        {Place::kTvCockpit, false, false, Place::kTvCockpit, 2, false},
        {Place::kTvCockpit, true, true, Place::kTvCockpit, 0, true},
        // The cockpit's mirror glass shows only from the driver's seat.
        {Place::kAction, false, false, Place::kAction, 4, false},
        {Place::kAction, false, true, Place::kAction, 4, true},
        {Place::kChase, false, true, Place::kChase, 0, false},
        {Place::kExtra, false, true, Place::kExtra, 0, false},
        {Place::kTwoSeater, false, true, Place::kTwoSeater, 0, false},
        {Place::kRightOfPits, false, true, Place::kRightOfPits, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " shadows " << c.shadowsInTv << " mirrors "
                                        << c.virtualMirrors);
        gPlayerFile[pf::ShadowsInTVCockpit].Set(c.shadowsInTv ? 1 : 0);
        gPlayerFile[pf::VirtualMirrors].Set(c.virtualMirrors);
        // No place uses -1, so a selection that forgot to write the mode cannot pass on the value
        // left by the row before.
        Graphics(kPlayerSlot).viewMode = -1;
        // Starting from the opposite state means that the selection has to switch the rear view
        // itself, both on and off.
        manager_.SetRearViewActive(!c.rearView);
        manager_.SelectOnboardView(c.type, 0, true);
        EXPECT_EQ(manager_.current, c.place);
        EXPECT_EQ(ViewedMode(), c.viewMode);
        EXPECT_EQ(manager_.IsRearViewActive(), c.rearView);
        // The main view takes the place's field of view.
        float fovY = 0.0f;
        manager_.CameraAt(c.place)->GetFov(nullptr, &fovY);
        // The factor turns degrees into radians: 45 degrees would be about 0.785 in the view.
        EXPECT_FLOAT_EQ(ViewVerticalFov(), fovY * 0.01745433f);
    }
    // With the mirror switched off no place shows it.
    gPlayerFile[pf::Rearview].Set(0);
    // The cockpit is the place that shows the mirror without further conditions, so it is the
    // strictest check of the setting.
    manager_.SelectOnboardView(Place::kCockpit, 0, true);
    EXPECT_FALSE(manager_.IsRearViewActive());
}

// In the pit lane a request for the chase camera ends on the hood view. Either a running replay or
// the AllowSwingmanInPitlane setting lifts this, and outside the pit lane neither is needed.
TEST_F(OnboardCameraTest, TheChaseCameraIsRefusedInThePitLaneUnlessAllowedOrReplaying)
{
    LoadStandard();
    PlaceViewedCar(true);
    gPlayerFile[pf::AllowSwingmanInPitlane].Set(false);
    kovCam::kovBaseCam* chase = manager_.CameraAt(Place::kChase);

    manager_.SelectOnboardView(Place::kChase, 1, true);
    EXPECT_EQ(manager_.current, Place::kTvCockpit);
    // Stepping asks for no step: the cycle stays on the hood view.
    manager_.SelectOnboardView(Place::kChase, 1, false);
    EXPECT_EQ(manager_.current, Place::kTvCockpit);
    // True only says that the camera was found among the places. It does not promise that it is
    // shown: the current place is still the hood view.
    EXPECT_TRUE(manager_.SelectCamera(chase, false));
    EXPECT_EQ(manager_.current, Place::kTvCockpit);
    // Stepping along every place never lands on it either.
    for (int i = 0; i < 12; ++i) {
        manager_.NextCamera();
        EXPECT_NE(manager_.current, Place::kChase);
    }

    // The setting is still off and the car still in the pit lane, so only the playback state can
    // let the chase camera through. It is switched off again so that the next checks depend on the
    // setting alone.
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    manager_.SelectOnboardView(Place::kChase, 0, true);
    EXPECT_EQ(manager_.current, Place::kChase);
    ReplayManager::SetState(ReplayManager::kStateOff);

    gPlayerFile[pf::AllowSwingmanInPitlane].Set(true);
    // Moves away from the chase camera first. Otherwise the place left over from the replay check
    // would satisfy the expectation below.
    manager_.SelectOnboardView(Place::kNose, 0, true);
    EXPECT_TRUE(manager_.SelectCamera(chase, false));
    EXPECT_EQ(manager_.current, Place::kChase);

    gPlayerFile[pf::AllowSwingmanInPitlane].Set(false);
    PlaceViewedCar(false);
    manager_.SelectOnboardView(Place::kChase, 0, true);
    EXPECT_EQ(manager_.current, Place::kChase);
}

// The driver's cycle has four stops: nose, cockpit, hood and action. For the player's own car a
// step takes the next stop and wraps, so one back from the nose is the action view. For another
// car some stops are passed over, unless the driving school is running.
TEST_F(OnboardCameraTest, AnotherCarsCycleSkipsItsCockpitAndActionViews)
{
    LoadStandard();
    // With another car, a step on from the nose reaches the action view when ShadowsInTVCockpit is
    // on and comes back to the nose when it is off. From the hood view a step in either direction
    // ends on the nose, past the cockpit or the action view.
    const struct {
        bool otherCar;
        bool drivingSchool;
        bool shadowsInTv;
        int from;
        int step;
        int to;
    } cases[] = {
        {true, false, true, Place::kNose, 1, Place::kAction},
        {true, false, false, Place::kNose, 1, Place::kNose},
        {true, false, false, Place::kTvCockpit, 1, Place::kNose},
        {true, false, false, Place::kTvCockpit, -1, Place::kNose},
        {true, false, true, Place::kTvCockpit, -1, Place::kNose},
        {true, true, false, Place::kNose, 1, Place::kCockpit},
        {false, false, false, Place::kNose, 1, Place::kCockpit},
        {false, false, false, Place::kTvCockpit, 1, Place::kAction},
        {false, false, false, Place::kNose, -1, Place::kAction},
        {false, false, false, Place::kNose, 0, Place::kNose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "other " << c.otherCar << " school " << c.drivingSchool << " shadows "
                                        << c.shadowsInTv << " from " << c.from << " step " << c.step);
        gDynMan.SetViewedVehicle(c.otherCar ? kOtherSlot : kPlayerSlot);
        gPlayerFile[pf::SettingsType].Set(c.drivingSchool ? kModeDrivingSchool : 1);
        gPlayerFile[pf::ShadowsInTVCockpit].Set(c.shadowsInTv ? 1 : 0);
        // The first call puts the cycle on the starting place directly. The second one, with false
        // as its last argument, steps from there, so each row is independent of where the row
        // before ended.
        manager_.SelectOnboardView(c.from, 0, true);
        manager_.SelectOnboardView(c.from, c.step, false);
        EXPECT_EQ(manager_.current, c.to);
    }
}

// NextCamera goes through the places in order, wraps from the last to the first, and moves on when
// a place has no camera.
TEST_F(OnboardCameraTest, NextCameraWalksThePlacesSkippingEmptyOnes)
{
    LoadStandard(LocalCam("ROOF") + LocalCam("BUMPER"));
    manager_.SelectOnboardView(Place::kAction, 0, true);
    // Two extras are loaded, yet place 5 comes up once. The walk counts places, not the extras
    // behind them.
    const int expected[] = {Place::kExtra, Place::kTwoSeater, Place::kThreeSeater, Place::kLeftOfPits,
                            Place::kRightOfPits, Place::kNose, Place::kCockpit};
    for (int place : expected) {
        manager_.NextCamera();
        EXPECT_EQ(manager_.current, place);
    }
    EXPECT_STREQ(manager_.GetCamera()->name.CStr(), "COCKPIT");

    // Without extras and without a cockpit camera those places are passed by.
    manager_.extrasCount = 0;
    // A place owns its camera, so resetting it empties the place. For the extras a count of zero
    // has the same effect, although their array still exists.
    manager_.places[Place::kCockpit].reset();
    manager_.places[Place::kThreeSeater].reset();
    manager_.SelectOnboardView(Place::kAction, 0, true);
    const int skipping[] = {Place::kTwoSeater, Place::kLeftOfPits, Place::kRightOfPits, Place::kNose,
                            Place::kTvCockpit};
    for (int place : skipping) {
        manager_.NextCamera();
        EXPECT_EQ(manager_.current, place);
    }
}

// SelectCamera looks a camera up by its address and goes to the place that holds it. Null and a
// camera that the manager does not own return false.
TEST_F(OnboardCameraTest, SelectingByCameraFindsItsPlace)
{
    LoadStandard(LocalCam("ROOF") + LocalCam("BUMPER"));
    kovLocalCam stranger;
    EXPECT_FALSE(manager_.SelectCamera(nullptr, false));
    EXPECT_FALSE(manager_.SelectCamera(&stranger, false));
    EXPECT_FALSE(manager_.Contains(&stranger));

    // The lookup by name ignores case. BUMPER is the second extra, so selecting it sets both the
    // current place and the index within the extras.
    EXPECT_TRUE(manager_.SelectCamera(manager_.FindByName("bumper"), true));
    EXPECT_EQ(manager_.current, Place::kExtra);
    EXPECT_EQ(manager_.extrasIndex, 1);
    EXPECT_TRUE(manager_.SelectCamera(manager_.FindByName("ActionCam"), false));
    EXPECT_EQ(manager_.current, Place::kAction);
    // A direct selection also moves the driver's cycle. The action view is its fourth stop,
    // position 3, so the next step starts from there.
    EXPECT_EQ(manager_.cyclePos, 3);
    EXPECT_EQ(ViewedMode(), 4);
    EXPECT_TRUE(manager_.SelectCamera(manager_.FindByName("LEFT_OF_PITS"), false));
    EXPECT_EQ(manager_.current, Place::kLeftOfPits);
    // Selecting a pit-side camera puts the swing back to its first stage, whichever way the camera
    // was selected.
    EXPECT_EQ(CamMan::pitSideState, 0);

    // Place 5 comes back to the extra shown last, then steps through them, wrapping
    // both ways.
    manager_.SelectOnboardView(Place::kExtra, 1, true);
    EXPECT_EQ(manager_.current, Place::kExtra);
    EXPECT_EQ(manager_.extrasIndex, 1);
    // The place is already showing, so the step counts now: with two extras, index 1 goes on to 0.
    // The step back below wraps from 0 to 1.
    manager_.SelectOnboardView(Place::kExtra, 1, true);
    EXPECT_EQ(manager_.extrasIndex, 0);
    manager_.SelectOnboardView(Place::kExtra, -1, true);
    EXPECT_EQ(manager_.extrasIndex, 1);
    EXPECT_STREQ(manager_.GetCamera()->name.CStr(), "BUMPER");
}

// The first update pulls the chase camera into a pitch of -2.95 to -0.05 and a radius of 3.5 to
// 10. These bounds hold although the file allows a radius of 0 to 30. Having to correct a value
// also resets the camera, which then jumps to its aim.
TEST_F(OnboardCameraTest, TheChaseCameraIsPulledBackIntoItsLimitsAndStartsAfresh)
{
    // The first row breaks only the radius, where 20 becomes 10. The second breaks only the pitch,
    // where 0 becomes -0.05. The third breaks both, with -3 going to -2.95 and 1 to 3.5.
    const struct {
        const char* body;
        float pitch;
        float radius;
    } cases[] = {
        {"  Radius=(20)\n  RadiusLimits=(0, 30)\n  OrientationOffset=(-0.3, 0, 0)\n", -0.3f, 10.0f},
        {"  Radius=(6)\n  RadiusLimits=(0, 30)\n  OrientationOffset=(0, 0, 0)\n", -0.05f, 6.0f},
        {"  Radius=(1)\n  RadiusLimits=(0, 30)\n  OrientationOffset=(-3, 0, 0)\n", -2.95f, 3.5f},
    };
    Graphics(kPlayerSlot).angles[1] = 1.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(manager_.Load(WriteCameraFile(LocalCam("SWINGMAN", std::string(c.body) +
                                                                      "  OrientationRate=(0.1, 0.1, 0.1)\n"))
                                    .c_str()),
                  0);
        manager_.SelectOnboardView(Place::kChase, 0, true);
        kovLocalCam* chase = manager_.CameraAt(Place::kChase);
        // Starts well away from the aim. At rates of 0.1 a single frame of ordinary following
        // would leave most of the gap, so arriving at once can only come from the reset.
        chase->angles = Vec3(0.4f, -0.5f, 0.0f);
        manager_.Update();
        EXPECT_FLOAT_EQ(chase->orientationOffset.x, c.pitch);
        EXPECT_FLOAT_EQ(chase->radius, c.radius);
        // The reset makes the camera jump to its aim at once despite its slow rates.
        Matrix33 aim;
        // The aim is the car's turn combined with the camera's corrected offset. The yaw is read
        // from the combined matrix and not taken as the car's 1.0, because a pitch as steep as
        // -2.95 can come out as a different set of Euler angles.
        aim.Multiply(Matrix33FromEuler(Vec3(0.0f, 1.0f, 0.0f)), Matrix33FromEuler(chase->orientationOffset));
        // The remainder folds the difference into half a turn either way, so two yaws that are a
        // full turn apart count as equal.
        EXPECT_NEAR(std::remainder(chase->angles.y - aim.GetEulerAngles().y, 2.0f * kPi), 0.0f, 1e-4f);
    }
    // Within its limits it keeps following at its own rates.
    kovLocalCam* chase = manager_.CameraAt(Place::kChase);
    chase->angles.y = 0.0f;
    // The last row has left pitch and radius within the limits, so this update needs no correction
    // and no reset. From yaw 0 the camera covers only a small part of the way in one frame.
    manager_.Update();
    EXPECT_LT(chase->angles.y, 0.1f);
}

// The swing takes three stages. The first update after the selection settles the camera on its
// aim, the second throws it 2 radians off and starts it back, and the later ones close the rest at
// the yaw rate. The two sides swing from opposite directions.
TEST_F(OnboardCameraTest, APitSideCameraSwingsInFromTwoRadiansAway)
{
    LoadStandard();
    const struct {
        int place;
        float swing;
    } cases[] = {{Place::kLeftOfPits, 2.0f}, {Place::kRightOfPits, -2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        manager_.SelectOnboardView(c.place, 0, true);
        kovLocalCam* camera = manager_.CameraAt(c.place);
        EXPECT_EQ(CamMan::pitSideState, 0);
        manager_.Update();
        EXPECT_EQ(CamMan::pitSideState, 1);
        // The car does not move in this test, so the settled yaw stays a valid zero point for the
        // frames that follow.
        const float settled = camera->angles.y;
        manager_.Update();
        EXPECT_EQ(CamMan::pitSideState, 2);
        // One frame of swinging back at the yaw rate 0.4 out of the 2 radians.
        EXPECT_NEAR(camera->angles.y - settled, c.swing * (1.0f - 0.4f * kFrame), 1e-4f);
        manager_.Update();
        EXPECT_EQ(CamMan::pitSideState, 2);
        // Each frame removes 0.4 * 0.05 = 2 percent of what is left: 2 becomes 1.96 after the
        // first frame of the swing and 1.9208 after the second.
        EXPECT_NEAR(camera->angles.y - settled, c.swing * (1.0f - 0.4f * kFrame) * (1.0f - 0.4f * kFrame), 1e-4f);
    }
    // Each selection starts from the kept angles of its side.
    CamMan::leftOfPitsAngles[0] = 0.1f;
    CamMan::leftOfPitsAngles[1] = 0.7f;
    // The kept pair holds pitch and yaw, and the roll starts at zero. The selection copies them
    // into the camera before any update has run.
    manager_.SelectOnboardView(Place::kLeftOfPits, 0, true);
    EXPECT_TRUE(manager_.CameraAt(Place::kLeftOfPits)->angles == Vec3(0.1f, 0.7f, 0.0f));
}

// The rear look control works from the chase, cockpit and pit-side places checked here but not
// from the two passenger seats, and it is ignored while a temporary view is held.
TEST_F(OnboardCameraTest, LookingBackIsForDriversViewsOnly)
{
    LoadStandard();
    const struct {
        int place;
        bool holdTemporaryView;
        bool lookBack;
    } cases[] = {
        {Place::kChase, false, true},        {Place::kCockpit, false, true},
        {Place::kTwoSeater, false, false},   {Place::kThreeSeater, false, false},
        {Place::kLeftOfPits, false, true},   {Place::kChase, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "place " << c.place << " held " << c.holdTemporaryView);
        // Controls keep their state between rows. Without the release, the look back of the
        // previous row would still be on while the new place is selected and updated.
        Press(pf::kCtlRearLook, 0.0f);
        manager_.SelectOnboardView(c.place, 0, true);
        manager_.Update();
        CamMan::holdTemporaryView = c.holdTemporaryView;
        Press(pf::kCtlRearLook);
        manager_.UpdateLook();
        EXPECT_EQ(manager_.lookBack, c.lookBack);
        // The flag is static and would otherwise hold back the look back in the checks that follow
        // the loop.
        CamMan::holdTemporaryView = false;
    }

    // Looking back turns the camera's target round: it faces the other way at once.
    Press(pf::kCtlRearLook, 0.0f);
    Graphics(kPlayerSlot).angles[1] = 0.3f;
    manager_.SelectOnboardView(Place::kChase, 0, true);
    manager_.Refresh();
    manager_.Update();
    const float forward = manager_.CameraAt(Place::kChase)->angles.y;
    Press(pf::kCtlRearLook);
    manager_.Update();
    // The difference is folded into half a turn and its sign is dropped, so facing behind gives pi
    // whether the camera turned left or right.
    EXPECT_NEAR(std::fabs(std::remainder(manager_.CameraAt(Place::kChase)->angles.y - forward, 2.0f * kPi)), kPi,
                1e-4f)
        << "looking back starts afresh, facing behind";

    // Both glance controls at once look back when the control set asks for it.
    Press(pf::kCtlRearLook, 0.0f);
    Press(pf::kCtlLookLeft);
    Press(pf::kCtlLookRight);
    manager_.UpdateLook();
    EXPECT_FALSE(manager_.lookBack) << "no control set";
    ControlSet controls;
    gPlayerFile.controlSet = &controls;
    for (bool alternate : {true, false}) {
        SCOPED_TRACE(alternate);
        controls.alternateRearlook.Set(alternate);
        manager_.UpdateLook();
        EXPECT_EQ(manager_.lookBack, alternate);
    }
    // The control set is a local variable and the player file is global, so the pointer must be
    // cleared before the test returns.
    gPlayerFile.controlSet = nullptr;
}

// While looking back from the cockpit, hood or action view, the car's root instance stays visible
// but is no longer rendered. From the chase and nose views it is rendered as before.
TEST_F(OnboardCameraTest, LookingBackFromInsideTheCarDrawsItsBodyUnrendered)
{
    LoadStandard();
    cubeInstance* root = nullptr;
    scene_.CreateEmptyInstance(&root, "SLOT000", 0);
    Graphics(kPlayerSlot).root = root;
    gPlayerFile[pf::ShadowsInTVCockpit].Set(1);
    const struct {
        int place;
        bool unrendered;
    } cases[] = {{Place::kCockpit, true},
                 {Place::kAction, true},
                 {Place::kTvCockpit, true},
                 {Place::kChase, false},
                 {Place::kNose, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        Press(pf::kCtlRearLook, 0.0f);
        manager_.SelectOnboardView(c.place, 0, true);
        manager_.UpdateLook();
        // Comes after an update without the control, so the instance starts out fully shown. A
        // rendered flag of 0 further down can then only stem from the look back itself.
        root->SetVisibility(1, 1, 0);
        Press(pf::kCtlRearLook);
        manager_.UpdateLook();
        int visible = 0;
        int rendered = 0;
        root->GetVisibility(&visible, &rendered);
        EXPECT_EQ(visible, 1);
        EXPECT_EQ(rendered, c.unrendered ? 0 : 1);
    }
    // The instance belongs to the fixture's scene while the car is global, so the car must not
    // keep the pointer after the test.
    Graphics(kPlayerSlot).root = nullptr;
}

// Each look offset has a target, the control's value times the angle from the settings, and
// approaches it by at most the glance rate times the frame time. The hood view takes no pitch here
// but does roll, and the chase view takes none of the three.
TEST_F(OnboardCameraTest, LookOffsetsFollowTheirTargetsAtTheGlanceRate)
{
    LoadStandard();
    gPlayerFile[pf::GlanceRate].Set(2.0f);
    gPlayerFile[pf::LookUpDownAngle].Set(0.6f);
    gPlayerFile[pf::GlanceAngle].Set(0.8f);
    gPlayerFile[pf::LookaheadAngle].Set(0.5f);
    gPlayerFile[pf::LookRollAngle].Set(0.4f);
    const float step = kFrame * 2.0f;
    // Half a glance to the right gives 0.5 * 0.8 = 0.4 of yaw, and an up value of 0.05 gives 0.05
    // * 0.6 = 0.03 of pitch. Looking down is the negative of looking up.
    const struct {
        int place;
        float up;
        float down;
        float right;
        float rollRight;
        float pitch;
        float yaw;
        float roll;
    } cases[] = {
        {Place::kCockpit, 1, 0, 0, 0, 0.6f, 0, 0},
        {Place::kNose, 0, 1, 0.5f, 0, -0.6f, 0.4f, 0},
        {Place::kTvCockpit, 0, 1, 0, 1, 0, 0, 0.4f},
        {Place::kAction, 0.05f, 0, 0, 0, 0.03f, 0, 0},
        {Place::kChase, 1, 0, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        manager_.SelectOnboardView(c.place, 0, true);
        // Cleared so that the first update starts at zero. Offsets left over from the previous row
        // would break the one-step check.
        manager_.lookPitch = manager_.lookYaw = manager_.lookRoll = 0.0f;
        Press(pf::kCtlLookUp, c.up);
        Press(pf::kCtlLookDown, c.down);
        Press(pf::kCtlLookRight, c.right);
        Press(pf::kCtlLookLeft, 0.0f);
        Press(pf::kCtlLookRollRight, c.rollRight);
        Press(pf::kCtlLookRollLeft, 0.0f);
        manager_.UpdateLook();
        // At most one step of the rate per frame, and no overshoot afterwards.
        EXPECT_FLOAT_EQ(manager_.lookPitch, std::clamp(c.pitch, -step, step));
        EXPECT_FLOAT_EQ(manager_.lookYaw, std::clamp(c.yaw, -step, step));
        EXPECT_FLOAT_EQ(manager_.lookRoll, std::clamp(c.roll, -step, step));
        // Twenty steps of 0.1 cover 2 radians, far more than the largest target of 0.6, so all
        // three offsets must have arrived and stopped.
        for (int frame = 0; frame < 20; ++frame)
            manager_.UpdateLook();
        EXPECT_FLOAT_EQ(manager_.lookPitch, c.pitch);
        EXPECT_FLOAT_EQ(manager_.lookYaw, c.yaw);
        EXPECT_FLOAT_EQ(manager_.lookRoll, c.roll);
    }

    // The steering looks ahead into the corner.
    manager_.SelectOnboardView(Place::kCockpit, 0, true);
    for (int control : {pf::kCtlLookUp, pf::kCtlLookDown, pf::kCtlLookRight, pf::kCtlLookRollRight})
        Press(control, 0.0f);
    // A steering value of -0.5 times the look-ahead angle of 0.5 gives the yaw of -0.25 expected
    // below. The glance controls have to be released first, since they act on the same yaw.
    Car(kPlayerSlot).SetControls(0.0f, -0.5f, 0.0f);
    for (int frame = 0; frame < 20; ++frame)
        manager_.UpdateLook();
    EXPECT_FLOAT_EQ(manager_.lookYaw, -0.25f);
}

// Free look survives small input up to and including 0.1 and ends at 0.15, so slight noise on an
// analog axis does not switch it off. The roll control stands in for the look controls here.
TEST_F(OnboardCameraTest, AClearLookInputEndsFreeLook)
{
    LoadStandard();
    manager_.SelectOnboardView(Place::kCockpit, 0, true);
    const struct {
        float value;
        bool freeLookKept;
    } cases[] = {{0.05f, true}, {0.1f, true}, {0.15f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Set again for every row, because an input above the threshold clears it.
        CamMan::mouseLook = true;
        Press(pf::kCtlLookRollLeft, c.value);
        manager_.UpdateLook();
        EXPECT_EQ(CamMan::mouseLook, c.freeLookKept);
    }
}

// The keys change the radius by 6, the pitch by 0.5 and the yaw by 2 a second. In one frame that
// is 0.3, 0.025 and 0.1. A key that was only tapped counts for the whole frame, just like a held
// one.
TEST_F(OnboardCameraTest, TheKeypadAdjustsTheChaseCamera)
{
    LoadStandard();
    const struct {
        int key;
        bool held;
        float radius;
        float pitch;
        float yaw;
    } cases[] = {
        {0x47, true, 6.0f, 0, 0},   {0x49, false, -6.0f, 0, 0}, {0x50, true, 0, 0.5f, 0},
        {0x48, false, 0, -0.5f, 0}, {0x4D, true, 0, 0, -2.0f},  {0x4B, false, 0, 0, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        manager_.SelectOnboardView(Place::kChase, 0, true);
        kovLocalCam* chase = manager_.CameraAt(Place::kChase);
        // Radius 6 and pitch -0.5 lie well inside the chase camera's limits, so the small change
        // made by a key is not cut off.
        chase->SetRadius(6.0f);
        chase->orientationOffset = Vec3(-0.5f, 0.0f, 0.0f);
        ClearKeys();
        KeyEvent(c.key, c.held);
        manager_.UpdateLook();
        EXPECT_NEAR(chase->radius, 6.0f + c.radius * kFrame, 1e-5f);
        EXPECT_NEAR(chase->orientationOffset.x, -0.5f + c.pitch * kFrame, 1e-5f);
        EXPECT_NEAR(std::remainder(chase->orientationOffset.y - c.yaw * kFrame, 2.0f * kPi), 0.0f, 1e-5f);

        // The same key on another place leaves the chase camera alone.
        manager_.SelectOnboardView(Place::kCockpit, 0, true);
        // The key is still queued and its status still set, so an unchanged radius is due to the
        // cockpit being the current place and not to missing input.
        const float radius = chase->radius;
        manager_.UpdateLook();
        EXPECT_EQ(chase->radius, radius);
    }
    manager_.SelectOnboardView(Place::kChase, 0, true);
    ClearKeys();
    // This key puts the offset back to a pitch of -0.2 with no yaw. The event alone is enough, the
    // key need not be held.
    KeyEvent(0x4C, false);
    manager_.UpdateLook();
    EXPECT_TRUE(manager_.CameraAt(Place::kChase)->orientationOffset == Vec3(-0.2f, 0.0f, 0.0f));
}

// The key works only where the place could show the mirror: in the cockpit, and from the nose or
// action view with virtual mirrors on. A held control key, an open menu or a missing rear view
// makes it do nothing.
TEST_F(OnboardCameraTest, TheMirrorKeyTogglesTheRearviewSetting)
{
    LoadStandard();
    cubeView* rearView = nullptr;
    scene_.CreateView(&rearView, "REARVIEW", 0);
    const struct {
        int place;
        bool virtualMirrors;
        bool controlHeld;
        bool menu;
        bool hasRearView;
        bool toggles;
    } cases[] = {
        {Place::kCockpit, false, false, false, true, true},  {Place::kNose, false, false, false, true, false},
        {Place::kNose, true, false, false, true, true},      {Place::kAction, true, false, false, true, true},
        {Place::kChase, true, false, false, true, false},    {Place::kCockpit, false, true, false, true, false},
        {Place::kCockpit, false, false, true, true, false},  {Place::kCockpit, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "place " << c.place << " mirrors " << c.virtualMirrors << " ctrl "
                                        << c.controlHeld << " menu " << c.menu << " rear " << c.hasRearView);
        gPlayerFile[pf::VirtualMirrors].Set(c.virtualMirrors);
        // Every row starts with the mirror on, so a toggle reads as 0 and an ignored key as 1.
        gPlayerFile[pf::Rearview].Set(1);
        manager_.SelectOnboardView(c.place, 0, true);
        manager_.rearView = c.hasRearView ? rearView : nullptr;
        Options::SetMenuActive(c.menu);
        ClearKeys();
        if (c.controlHeld)
            HWInput::GetKeyboard().status[0x1D] = kKeyHeld;
        Press(pf::kCtlToggleMirror);
        manager_.UpdateLook();
        EXPECT_EQ(gPlayerFile[pf::Rearview].Get(), c.toggles ? 0 : 1);
        if (c.toggles) {
            EXPECT_FALSE(manager_.IsRearViewActive());
            // The control is still down and toggles again, so the setting flips on every update
            // that sees the digital state set. What reaches the manager has to be a single press
            // and not a held state.
            manager_.UpdateLook();
            EXPECT_EQ(gPlayerFile[pf::Rearview].Get(), 1);
            EXPECT_TRUE(manager_.IsRearViewActive());
        }
        // Controls and the menu flag are global. Put back here, they do not act during the
        // selection of the next row.
        Press(pf::kCtlToggleMirror, 0.0f);
        Options::SetMenuActive(false);
    }
}

// The cockpit camera aims from the driver's eye point, which includes the seat adjustment, and the
// nose camera from the car's view point plus its own pivot. The two offsets are set differently so
// that a mix-up would show.
TEST_F(OnboardCameraTest, EachPlaceAimsFromItsOwnPointOfTheCar)
{
    LoadStandard();
    VehGraphics& car = Graphics(kPlayerSlot);
    // A quarter turn about the vertical axis. Multiplied with the pivot (0, 0.5, -1.5) it gives
    // (-1.5, 0.5, 0), which is why the nose case below adjusts x and y but not z.
    const float orientation[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    const float position[3] = {100.0f, 2.0f, -40.0f};
    const float angles[3] = {0.0f, kPi / 2.0f, 0.0f};
    car.refOffset[1] = 0.3f;
    car.SetPose(position, angles, orientation);
    car.viewPointOffset[1] = 1.0f;
    car.eyeBase[0] = 0.4f;
    car.eyeBase[1] = 0.9f;
    gPlayerFile[pf::SeatAdjustmentAft].Set(0.1f);

    for (int place : {Place::kNose, Place::kCockpit}) {
        SCOPED_TRACE(place);
        manager_.SelectOnboardView(place, 0, true);
        manager_.Update();
        float expected[3];
        float ignored[3];
        if (place == Place::kCockpit) {
            car.GetCockpitViewPoint(expected, ignored, nullptr);
        } else {
            car.GetViewPoint(expected);
            // The nose camera's pivot (0, 0.5, -1.5) in the car's frame.
            expected[0] += -1.5f;
            expected[1] += 0.5f;
        }
        float viewPosition[3];
        float viewAngles[3];
        // The view stores the negated camera position, so the comparison below flips the sign of
        // the expected point.
        mainView_->GetPose(viewPosition, viewAngles);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(viewPosition[axis], -expected[axis], 1e-4f) << axis;
    }
}

// Update carries the camera's values into the main view: field of view times the player's
// multiplier, both clip planes, and the detail multiplier as the distance scale. It also poses a
// nested mirror view, sets the windscreen's mode and flags the scene as seen from an onboard
// camera.
TEST_F(OnboardCameraTest, TheViewTakesTheCamerasFieldOfViewClipAndDetail)
{
    LoadStandard();
    gPlayerFile[pf::FOVMultiplier].Set(1.2f);
    manager_.SelectOnboardView(Place::kAction, 0, true);
    kovLocalCam* action = manager_.CameraAt(Place::kAction);
    action->lodMultiplier = 1.7f;
    manager_.Update();
    // The file's 54 degrees times 1.2 are 64.8 degrees, about 1.131 radians.
    EXPECT_FLOAT_EQ(ViewVerticalFov(), 54.0f * 1.2f * 0.01745433f);
    float nearClip = 0.0f;
    float farClip = 0.0f;
    mainView_->GetClipPlanes(&nearClip, &farClip);
    EXPECT_FLOAT_EQ(nearClip, action->clipPlanes[0]);
    EXPECT_FLOAT_EQ(farClip, kViewFar + kDefaultFarShift);
    EXPECT_FLOAT_EQ(mainView_->distanceScale, 1.7f);
    // A view nested in the main view shows the mirror.
    cubeView* mirror = nullptr;
    scene_.CreateView(&mirror, "MIRRORVIEW", 0);
    mainView_->AddChildView(mirror);
    // The mirror's vertical field of view is this setting in degrees: 20 degrees become about
    // 0.349 radians, whatever the main camera uses.
    gPlayerFile[pf::RearviewHeight].Set(20.0f);
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float origin[3] = {};
    // With the car at the origin and unturned, the head point in the car's frame is also its point
    // in the world. The mirror's pose can then be compared directly with the negated height of
    // 1.2.
    Graphics(kPlayerSlot).SetPose(origin, origin, identity);
    Graphics(kPlayerSlot).headPoint[1] = 1.2f;
    manager_.Update();
    float mirrorPosition[3];
    float mirrorAngles[3];
    mirror->GetPose(mirrorPosition, mirrorAngles);
    EXPECT_FLOAT_EQ(mirrorPosition[1], -1.2f);
    float horizontal = 0.0f;
    float vertical = 0.0f;
    mirror->GetFieldOfView(&horizontal, &vertical);
    EXPECT_FLOAT_EQ(vertical, static_cast<float>(20.0 * 0.017454329878091812));
    // The action camera sees the windscreen as the helmet's visor.
    EXPECT_EQ(Graphics(kPlayerSlot).windscreen, nullptr);
    // The updates above ran without a windscreen, so Update has to cope with a car that has none.
    // From here on there is one to receive the view mode.
    Graphics(kPlayerSlot).windscreen = std::make_unique<Windscreen>();
    // A car with a helmet visor (this one has no mesh for it).
    manager_.visor = std::make_unique<HelmetVisor>(nullptr, 0.000125f);
    manager_.Update();
    EXPECT_EQ(Graphics(kPlayerSlot).windscreen->viewMode, 3);
    EXPECT_NE(scene_.flags & kSceneOnboardCamera, 0u);
}

// An update marks the overlay layout for rebuilding on the nose and chase views, and in the
// cockpit only when the HUD is allowed there. The passenger seat leaves it alone even with that
// setting on.
TEST_F(OnboardCameraTest, TheOverlayLayoutFollowsTheDrivingViewsAndTheHudSetting)
{
    LoadStandard();
    const struct {
        int place;
        bool hudInCockpit;
        bool dirty;
    } cases[] = {{Place::kNose, false, true},      {Place::kCockpit, true, true}, {Place::kCockpit, false, false},
                 {Place::kTwoSeater, true, false}, {Place::kChase, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        gPlayerFile[pf::AllowHUDInCockpit].Set(c.hudInCockpit);
        manager_.SelectOnboardView(c.place, 0, true);
        // Resetting after the selection drops any mark the selection made, so what is read below
        // comes from Update alone.
        TvOverlayMan::Reset();
        manager_.Update();
        EXPECT_EQ(TvOverlayMan::IsLayoutDirty(), c.dirty);
    }
}

// The control stays pressed throughout. The first update is blocked by the open menu, and the
// second recentres the tracker once the menu is closed.
TEST_F(OnboardCameraTest, TheTrackerIsRecentredOnItsControlOutsideTheMenu)
{
    LoadStandard();
    manager_.SelectOnboardView(Place::kCockpit, 0, true);
    Press(pf::kCtlCenterTrackIR);
    Options::SetMenuActive(true);
    manager_.Update();
    EXPECT_EQ(HeadTracker::GetRecenterCount(), 0);
    Options::SetMenuActive(false);
    manager_.Update();
    EXPECT_EQ(HeadTracker::GetRecenterCount(), 1);
}

// Saving and loading again has to bring back the five standard places and the extras. A save that
// fails returns 1, leaves the target alone and removes its temporary file.
TEST_F(OnboardCameraTest, SavedCamerasReadBackAndAFailedSaveKeepsTheOldFile)
{
    // Camera files are written as the game's data files, with its write key.
    const uint8_t key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    // The key must be registered before the first save, since the file is written with it. Reading
    // the file back below depends on the same registration.
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    // Setting 1 shifts the far clip by nothing, so the cameras are saved with the main view's own
    // distance.
    gPlayerFile[pf::TrackDrawDistance].Set(1);
    LoadStandard(LocalCam("ROOF", "  Fov=(33, 34)\n"));
    const std::string saved = ContentDir() + "/carviews.cam";
    EXPECT_EQ(manager_.Save(nullptr, true), 1);
    ASSERT_EQ(manager_.Save(saved.c_str(), true), 0);

    // A second manager starts empty, so whatever it holds after the load comes from the saved
    // file. It finds the same main view in the track scene.
    AttachedCameraManager reread;
    ASSERT_EQ(reread.Load(saved.c_str()), 0);
    for (int place = Place::kNose; place <= Place::kAction; ++place) {
        SCOPED_TRACE(place);
        EXPECT_STREQ(reread.CameraAt(place)->name.CStr(), manager_.CameraAt(place)->name.CStr());
        EXPECT_EQ(reread.CameraAt(place)->fov[1], manager_.CameraAt(place)->fov[1]);
        EXPECT_EQ(reread.CameraAt(place)->radius, manager_.CameraAt(place)->radius);
    }
    ASSERT_EQ(reread.extrasCount, 1);
    EXPECT_STREQ(reread.extras[0].name.CStr(), "ROOF");

    // A save that cannot replace the file leaves it as it was.
    const std::string folder = ContentDir() + "/taken.cam";
    // A folder with something in it stands where the file should go and cannot be replaced by one,
    // which makes the save fail at its last step.
    std::filesystem::create_directories(folder + "/inside");
    EXPECT_EQ(manager_.Save(folder.c_str(), true), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));
    // The registered keys are shared by the whole program, so they are removed for the tests that
    // follow.
    KovUtility::BlowFishFile::ClearKeys();
}

} // namespace
