// The onboard camera manager: reading the car's camera file, the built-in cameras,
// selecting a place, the per-frame update that follows the viewed car, and the look
// controls.
#include "App/Source/Presentation/attachedcameras.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <strings.h>

#include "App/Source/Dynamics/PModel/Vec3d.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/helmetvisor.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeView.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/Matrix33.h"

namespace tarn {

using kovCam::kovBaseCam;
using kovCam::kovLocalCam;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The grey an unused mirror shows.
constexpr uint32_t kMirrorGrey = 0xff333333;
// How far the car's acceleration shakes the helmet visor.
constexpr float kVisorShake = 0.000125f;

// The standard places and their block names, in the order a file's blocks are matched.
struct StandardName {
    int place;
    const char* name;
};
constexpr StandardName kStandardNames[] = {
    {AttachedCameraManager::kChase, "SWINGMAN"},  {AttachedCameraManager::kCockpit, "COCKPIT"},
    {AttachedCameraManager::kTvCockpit, "TVCOCKPIT"}, {AttachedCameraManager::kNose, "NOSECAM"},
    {AttachedCameraManager::kAction, "ACTIONCAM"},
};

// The built-in passenger-seat and pit-side cameras.
struct SeatCamera {
    int place;
    const char* name;
    float nearClip;
    float radiusLimits[2];
    float orientationRate[3];
    float positionOffset[3];
    float orientationOffset[3];
    float radius;
};
// The two seat cameras have radius 0 with limits 0 to 0, so they sit at the viewed point plus
// their offset. The pit-side pair orbits at radius 5 inside limits 0 to 10, with a far lower yaw
// rate that makes the swing started in GetTarget visible.
constexpr SeatCamera kSeatCameras[] = {
    {AttachedCameraManager::kTwoSeater, "2SEATER", 0.25f, {0.0f, 0.0f}, {360.0f, 360.0f, 360.0f},
     {-0.000011f, 0.081772f, 0.394869f}, {-0.2f, 0.0f, 0.000073f}, 0.0f},
    {AttachedCameraManager::kThreeSeater, "3SEATER", 0.2f, {0.0f, 0.0f}, {360.0f, 360.0f, 360.0f},
     {-0.264906f, -0.003081f, 0.422003f}, {-0.082472f, -0.056764f, 0.000072f}, 0.0f},
    {AttachedCameraManager::kLeftOfPits, "LEFT_OF_PITS", 0.2f, {0.0f, 10.0f}, {2.0f, 0.4f, 2.0f},
     {0.0f, 0.0f, 0.0f}, {-0.542549f, 0.558251f, 0.009575f}, 5.0f},
    {AttachedCameraManager::kRightOfPits, "RIGHT_OF_PITS", 0.2f, {0.0f, 10.0f}, {2.0f, 0.4f, 2.0f},
     {0.0f, 0.0f, 0.0f}, {-0.578722f, -0.569233f, -0.007931f}, 5.0f},
};

// The pit-side cameras swing in from this far off in yaw after they are selected.
constexpr float kPitSideSwing = 2.0f;

// The chase camera's keypad keys (DirectInput key codes) and the left Control key.
enum : int {
    kKeypad7 = 0x47,
    kKeypad8 = 0x48,
    kKeypad9 = 0x49,
    kKeypad4 = 0x4B,
    kKeypad5 = 0x4C,
    kKeypad6 = 0x4D,
    kKeypad2 = 0x50,
    kLeftControl = 0x1D,
};
// The key-ownership value of keys bound to controls: their events reach the camera.
constexpr uint8_t kKeyOwnedByControl = 2;

// The chase camera is kept between these limits of its pitch offset and radius.
constexpr float kChasePitchMin = -2.95f;
constexpr float kChasePitchMax = -0.05f;
constexpr float kChaseRadiusMin = 3.5f;
constexpr float kChaseRadiusMax = 10.0f;

// A look control moved further than this is a deliberate look, which ends free look.
constexpr float kLookInputThreshold = 0.1f;

// May be null when no car is viewed; the callers here test the slot, or the car taken from it,
// before using it.
Slot* AttachedcamerasViewedSlot() { return gDynMan.GetViewedSlot(); }

VehGraphics* AttachedcamerasViewedCar()
{
    Slot* slot = AttachedcamerasViewedSlot();
    return slot ? &slot->GetVehicle().GetGraphics() : nullptr;
}

// Compares slot pointers, so it is false when the viewed slot is the player's own and also when
// both are null.
bool ViewsOtherCar() { return AttachedcamerasViewedSlot() != gDynMan.GetPlayerSlot(); }


void AttachedcamerasFreeLookOff() { CamMan::SetMouseLook(false); }

// The real duration of the frame: looks and camera keys follow it even while paused.
float RealFrameTime() { return static_cast<float>(gVidMan.GetInputTimeStep()); }

bool ControlPressed(int control) { return HWInput::GetControl(control).digitalValue != 0; }
float AttachedcamerasControlValue(int control) { return HWInput::GetControl(control).analogValue; }
bool KeyHeld(int code) { return (HWInput::GetKeyboard().status[code] & kKeyHeld) != 0; }

// Moves value toward target by at most limit and lands exactly on the target once it is within
// reach. From 0.0 toward 0.5 with limit 0.1 the result is 0.1; from 0.45 it is 0.5. The limit must
// not be negative, because std::clamp needs its lower bound not above its upper one.
float MoveToward(float value, float target, float limit)
{
    return value + std::clamp(target - value, -limit, limit);
}

// The place of the onboard cycle position: 0 nose, 1 cockpit, 2 TV cockpit, 3 action.
int PlaceOfCyclePos(int cyclePos)
{
    static constexpr int kPlaces[] = {AttachedCameraManager::kNose, AttachedCameraManager::kCockpit,
                                      AttachedCameraManager::kTvCockpit, AttachedCameraManager::kAction};
    // The mask keeps the index inside the four entries for whatever position comes in: 4 wraps to
    // 0 and -1 to 3.
    return kPlaces[cyclePos & 3];
}

bool IsCyclingPlace(int place)
{
    return place == AttachedCameraManager::kNose || place == AttachedCameraManager::kCockpit ||
           place == AttachedCameraManager::kTvCockpit || place == AttachedCameraManager::kAction;
}

} // namespace

// Constructor and destructor are defined here because the header only forward-declares
// HelmetVisor, and the unique_ptr member needs the complete type to destroy it.
AttachedCameraManager::AttachedCameraManager() = default;
AttachedCameraManager::~AttachedCameraManager() = default;

kovLocalCam* AttachedCameraManager::CameraAt(int place) const
{
    // Place 5 is looked up in the extras array, not in places. The index is tested against
    // extrasCount, so the spare extra of CreateDefaultCameras, which leaves the count at 0, gives
    // null here. A current of -1 also ends in null, which is why callers can pass current without
    // a test.
    if (place == kExtra)
        return extras && extrasIndex >= 0 && extrasIndex < extrasCount ? &extras[extrasIndex] : nullptr;
    return place >= 0 && place < kPlaceCount ? places[place].get() : nullptr;
}

// ---- Loading ----

int AttachedCameraManager::Load(const char* path)
{
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeView* mainView = scene ? scene->FindView("MAINVIEW") : nullptr;
    // Without the main view nothing has been changed yet: no key is reserved and no camera is
    // read.
    if (!mainView)
        return 1;
    mainView->SetActive(true);
    view = mainView;
    // The keys are reserved before the camera file is read, so they stay reserved when
    // ReadCameraFile fails and default cameras are used instead.
    uint8_t* owners = HWInput::GetKeyboard().mode;
    for (int key : {kKeypad7, kKeypad8, kKeypad9, kKeypad4, kKeypad6, kKeypad2})
        owners[key] = kKeyOwnedByControl;
    return ReadCameraFile(path);
}

// Blocks are read into locals first and moved into the manager after the file is closed. From then
// on every earlier camera object is replaced, so a camera pointer obtained before the call must
// not be used after it. The current place and cyclePos are left as they were.
int AttachedCameraManager::ReadCameraFile(const char* path)
{
    if (!path)
        return 1;
    KovUtility::BlowFishFile file;
    if (!file.OpenRead(path, true))
        return 1;

    kovLocalCam standard[kPlaceCount];
    std::vector<kovLocalCam> readExtras;
    LineParser parser;
    char line[LineParser::kLineSize];
    char name[LineParser::kLineSize];
    while (file.ReadLine(line, sizeof line)) {
        parser.SetLine(line);
        // Only a content line that names a LOCALCAM starts a block. Read then takes the block's
        // own lines from the same file, so the loop goes on after the block.
        if (parser.ClassifyLine() != LineParser::kLineContent || !parser.ReadStrings("LOCALCAM", name, sizeof name))
            continue;
        const StandardName* match = nullptr;
        for (const StandardName& entry : kStandardNames)
            if (strcasecmp(name, entry.name) == 0)
                match = &entry;
        // Names are matched without regard to case. A standard place whose block does not occur
        // keeps the default-constructed camera, so after a successful read places 0 to 4 are all
        // filled.
        if (match) {
            // A block that comes twice counts as written the second time only.
            standard[match->place] = kovLocalCam();
            standard[match->place].Read(file, name);
        } else if (static_cast<int>(readExtras.size()) < kMaxExtras) {
            // A name outside the standard table makes an extra camera. Extras are not merged by
            // name: two blocks with the same name give two extras, and FindByName returns the
            // first.
            readExtras.emplace_back();
            readExtras.back().Read(file, name);
        } else {
            // Read all the same, so that the block's lines are not taken for blocks.
            kovLocalCam skipped;
            skipped.Read(file, name);
        }
    }
    file.Close();

    // The helmet visor is made from the cockpit, so it comes after the cockpit camera.
    places[kChase] = std::make_unique<kovLocalCam>(standard[kChase]);
    places[kCockpit] = std::make_unique<kovLocalCam>(standard[kCockpit]);
    CreateHelmetVisor(true);
    places[kTvCockpit] = std::make_unique<kovLocalCam>(standard[kTvCockpit]);
    places[kNose] = std::make_unique<kovLocalCam>(standard[kNose]);
    places[kAction] = std::make_unique<kovLocalCam>(standard[kAction]);
    extrasCount = static_cast<int32_t>(readExtras.size());
    // The index goes back to 0 with the new array, as the old one could lie beyond the new count.
    // With no extras the array stays null and the count of 0 keeps every loop away from it.
    extrasIndex = 0;
    extras.reset();
    if (extrasCount > 0) {
        extras = std::make_unique<kovLocalCam[]>(extrasCount);
        for (int i = 0; i < extrasCount; ++i)
            extras[i] = readExtras[i];
    }
    // The seat cameras must exist before the clip planes are applied, because ApplyViewClipPlanes
    // walks all the places and overrides their built-in planes too.
    CreateSeatCameras();
    ApplyViewClipPlanes();
    return 0;
}

// Overwrites the planes the cameras were read or built with. Without a main view, possible when
// ReadCameraFile is called without Load, the far planes stay as they are; the triple-screen near
// plane does not depend on the view.
void AttachedCameraManager::ApplyViewClipPlanes()
{
    float viewNear = 0.0f;
    float viewFar = 0.0f;
    if (view)
        view->GetClipPlanes(&viewNear, &viewFar);
    const bool tripleScreen = gVidMan.IsTripleScreen();
    auto apply = [&](kovLocalCam* camera) {
        if (!camera)
            return;
        if (view)
            camera->clipPlanes[1] = viewFar + kovCam::FarClipAdjustment();
        // On a triple screen each camera gets this near plane, so the 0.25 and 0.2 of the seat
        // table do not survive there.
        if (tripleScreen)
            camera->clipPlanes[0] = 0.1f;
    };
    for (int place = 0; place < kPlaceCount; ++place)
        apply(places[place].get());
    for (int i = 0; i < extrasCount; ++i)
        apply(&extras[i]);
}

void AttachedCameraManager::CreateSeatCameras()
{
    for (const SeatCamera& seat : kSeatCameras) {
        auto camera = std::make_unique<kovLocalCam>();
        camera->name = seat.name;
        // The angles are in degrees; ApplyCamera and Update multiply by kDegreeFactor before
        // handing them to the view.
        camera->baseFov[0] = camera->fov[0] = 60.0f;
        camera->baseFov[1] = camera->fov[1] = 45.0f;
        camera->clipPlanes[0] = seat.nearClip;
        // A starting value: ApplyViewClipPlanes replaces it with the main view's far plane when
        // there is a view.
        camera->clipPlanes[1] = 500.0f;
        camera->lodMultiplier = 1.0f;
        camera->size[0] = camera->size[1] = 1.0f;
        camera->center[0] = camera->center[1] = 0.5f;
        camera->clear = true;
        std::fill(camera->color, camera->color + 3, 0);
        camera->kind = kovCam::kLocal;
        camera->flags1 = camera->flags2 = 0;
        camera->radiusLimits[0] = seat.radiusLimits[0];
        camera->radiusLimits[1] = seat.radiusLimits[1];
        camera->orientationRate = Vec3(seat.orientationRate[0], seat.orientationRate[1], seat.orientationRate[2]);
        camera->positionOffset = Vec3(seat.positionOffset[0], seat.positionOffset[1], seat.positionOffset[2]);
        camera->orientationOffset =
            Vec3(seat.orientationOffset[0], seat.orientationOffset[1], seat.orientationOffset[2]);
        camera->SetRadius(seat.radius);
        // Moving in the new camera destroys the one the place held before, so pointers to it
        // become invalid.
        places[seat.place] = std::move(camera);
    }
}

void AttachedCameraManager::CreateDefaultCameras()
{
    const Vec3 quickRates(360.0f, 360.0f, 360.0f);
    // The loop relies on the standard places being numbered 0 to 4 without a gap. Places already
    // filled are left alone, so calling this again changes none of them.
    for (int place = kNose; place <= kAction; ++place) {
        if (!places[place]) {
            places[place] = std::make_unique<kovLocalCam>();
            places[place]->orientationRate = quickRates;
        }
    }
    // The spare extra is not counted: place 5 still has nothing to show.
    if (extrasCount == 0) {
        extras = std::make_unique<kovLocalCam[]>(1);
        extras[0].Reset();
        extras[0].orientationRate = quickRates;
    }
}

// Looks for the visor instance in the cockpit of the player's car, not of the viewed one. With
// destroyFirst false an existing visor survives each early return below and is replaced only once
// a new instance is found; with true it is gone whatever the search gives.
void AttachedCameraManager::CreateHelmetVisor(bool destroyFirst)
{
    if (destroyFirst && visor) {
        visor->Clear();
        visor.reset();
    }
    Slot* player = gDynMan.GetPlayerSlot();
    if (!player || player->GetVehicle().GetController() == kControllerNone)
        return;
    cubeInstance* cockpit = player->GetVehicle().GetGraphics().cockpit;
    cubeScene* scene = gVidMan.GetTrackScene();
    if (!cockpit || !scene)
        return;
    // The first visor takes its instance out of the cockpit: a later search finds none and
    // keeps what the manager has.
    cubeInstance* found = scene->FindInstance(HelmetVisor::kInstanceName, cockpit);
    if (!found)
        return;
    visor = std::make_unique<HelmetVisor>(found, kVisorShake);
}

// ---- Saving ----

int AttachedCameraManager::Save(const char* path, bool open)
{
    if (!path)
        return 1;
    // Holds borrowed pointers in file order: places 0 to 4, then the extras. The seat cameras are
    // left out because ReadCameraFile builds them from the table each time, and the uncounted
    // spare extra is not written either.
    std::vector<const kovBaseCam*> written;
    for (int place = kNose; place <= kAction; ++place)
        if (places[place])
            written.push_back(places[place].get());
    for (int i = 0; i < extrasCount; ++i)
        written.push_back(&extras[i]);
    return SaveCameraFile(path, open, written);
}

// ---- Queries ----

kovBaseCam* AttachedCameraManager::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    // Places are searched before extras, so an extra that a file calls 2SEATER is hidden behind
    // the built-in camera of that name.
    for (int place = 0; place < kPlaceCount; ++place)
        if (places[place] && strcasecmp(places[place]->name.CStr(), name) == 0)
            return places[place].get();
    for (int i = 0; i < extrasCount; ++i)
        if (strcasecmp(extras[i].name.CStr(), name) == 0)
            return &extras[i];
    return nullptr;
}

bool AttachedCameraManager::HasCamera(const char* name) { return name && FindByName(name); }

bool AttachedCameraManager::Contains(const kovBaseCam* camera)
{
    // The null test is needed for a right answer, not just for speed: place 5 has a null entry in
    // places, and a null camera would match it in the loop below.
    if (!camera)
        return false;
    for (const auto& place : places)
        if (place.get() == camera)
            return true;
    for (int i = 0; i < extrasCount; ++i)
        if (&extras[i] == camera)
            return true;
    return false;
}

void AttachedCameraManager::GetNames(std::vector<std::string>& list)
{
    for (int place : {kNose, kCockpit, kTvCockpit, kChase, kAction, kTwoSeater, kThreeSeater, kLeftOfPits,
                      kRightOfPits})
        if (places[place])
            list.emplace_back(places[place]->name.CStr());
    for (int i = 0; i < extrasCount; ++i)
        list.emplace_back(extras[i].name.CStr());
}

// ---- Selection ----

bool AttachedCameraManager::ChaseRefusedInPitLane()
{
    // With no viewed car the chase view is not refused. The player's setting or a playing replay
    // lifts the refusal even when the car is in the pit lane.
    const Slot* slot = AttachedcamerasViewedSlot();
    return !gPlayerFile[pf::AllowSwingmanInPitlane].Get() && slot && slot->GetVehicle().IsOnPitLane() &&
           !ReplayManager::IsPlaybackState();
}

// The chase, extra, seat and pit-side places all map to mode 0. The TV cockpit shares that mode
// when its shadows are on, so ApplyLookBack must look at the place as well as the mode to
// recognise it.
int32_t AttachedCameraManager::ViewModeOfPlace(int place)
{
    switch (place) {
    case kNose:
        return 3;
    case kCockpit:
        return 1;
    case kTvCockpit:
        return ShadowsInTvCockpit() ? 0 : 2;
    case kAction:
        return 4;
    default:
        return 0;
    }
}

void AttachedCameraManager::SwitchRearViewFor(int place)
{
    // The nose and hood views have no mirror of their own, so there the rear view shows
    // only as a virtual mirror; the chase, extra and built-in places never show it.
    const bool virtualMirror = gPlayerFile[pf::ArcadeMode].Get() || gPlayerFile[pf::VirtualMirrors].Get();
    // With arcade mode and virtual mirrors both off, the nose gives false while the cockpit still
    // follows the Rearview setting. With either one on, all four cycling places follow that
    // setting.
    const bool mirrorPlace = IsCyclingPlace(place) && (virtualMirror || (place != kNose && place != kTvCockpit));
    SetRearViewActive(mirrorPlace && gPlayerFile[pf::Rearview].Get() != 0);
}

void AttachedCameraManager::ShowPlace(int place)
{
    if (VehGraphics* car = AttachedcamerasViewedCar())
        car->SetViewMode(ViewModeOfPlace(place));
    SwitchRearViewFor(place);
}

// Updates current, cyclePos or extrasIndex according to the kind of place, sets the car's view
// mode and rear view through ShowPlace, and ends in ApplyCamera. Free look is switched off for
// every type; a caller that wants to keep it must save and restore it, as NextCamera does.
void AttachedCameraManager::SelectOnboardView(int type, int step, bool absolute)
{
    if (type == kChase && ChaseRefusedInPitLane()) {
        type = kTvCockpit;
        step = 0;
    }
    AttachedcamerasFreeLookOff();
    if (type == kChase) {
        current = kChase;
        ShowPlace(kChase);
    } else if (type == kExtra) {
        // Stepping happens only when an extra is already shown; coming from another place brings
        // back the extra last used. Step 1 goes forward and any other non-zero step goes back:
        // with three extras, 2 goes to 0 forward and 0 goes to (0 + 3 - 1) % 3 = 2 backward.
        if (current == kExtra && step != 0) {
            if (extrasCount > 0)
                extrasIndex = step == 1 ? (extrasIndex + 1) % extrasCount
                                        : (extrasIndex + extrasCount - 1) % extrasCount;
            SetRearViewActive(false);
        } else if (extrasCount > 0) {
            current = kExtra;
            ShowPlace(kExtra);
        } else {
            // With no extras, current keeps its old place, and the ApplyCamera call at the end
            // gives that place's field of view to the main view again.
            SetRearViewActive(false);
        }
    } else if (type >= kTwoSeater && type <= kRightOfPits) {
        current = type;
        if (type == kLeftOfPits || type == kRightOfPits) {
            if (kovLocalCam* camera = CameraAt(type)) {
                // The pit-side camera starts from the angles CamMan holds for its side. Setting
                // pitSideState to 0 below restarts the two-frame sequence in GetTarget.
                const float* kept = type == kLeftOfPits ? CamMan::leftOfPitsAngles : CamMan::rightOfPitsAngles;
                camera->angles = Vec3(kept[0], kept[1], kept[2]);
                camera->Reset();
            }
            CamMan::pitSideState = 0;
        }
        ShowPlace(type);
    } else if (IsCyclingPlace(type) && absolute) {
        // Indexed by place. The entry for the chase place is a filler that is not read, since
        // IsCyclingPlace rules it out; the action camera, place 4, has cycle position 3.
        static constexpr int kCyclePosOfPlace[] = {0, 1, 2, 0, 3};
        current = type;
        cyclePos = kCyclePosOfPlace[type];
        ShowPlace(current);
    } else if (IsCyclingPlace(type)) {
        // Only the sign of step counts, so a step of 5 moves one position like a step of 1.
        const int d = step > 0 ? 1 : (step < 0 ? -1 : 0);
        // Coming from the chase, an extra or a seat camera, the first step does not move the cycle
        // but returns to the onboard view last used. The added 4 keeps the remainder from going
        // negative: 0 - 1 + 4 gives 3.
        if (IsCyclingPlace(current))
            cyclePos = (cyclePos + d + 4) % 4;
        // Another car's cockpit and action views look wrong without its driver's inputs:
        // stepping there skips them, landing on the nose or, where the hood casts
        // shadows, on the action camera.
        if (gPlayerFile.GetGameMode() != kModeDrivingSchool && ViewsOtherCar()) {
            // With shadows in the TV cockpit, stepping forward from the nose gives position 1,
            // which becomes 3, the action camera. Stepping back from position 2 gives 1, which
            // becomes 0, the nose.
            if (cyclePos == 1)
                cyclePos = d > 0 && ShadowsInTvCockpit() ? 3 : 0;
            else if (cyclePos == 3 && !ShadowsInTvCockpit())
                cyclePos = 0;
        }
        current = PlaceOfCyclePos(cyclePos);
        ShowPlace(current);
    }
    ApplyCamera(current);
}

// Finds the camera by its address, places first and then extras, and returns false without
// changing anything when this manager does not hold it. Each kind of place also keeps cyclePos in
// line, so that later stepping goes on from the selected view.
bool AttachedCameraManager::SelectCamera(kovBaseCam* camera, bool refresh)
{
    // Needed before the search: the null entry of place 5 would otherwise match a null camera.
    if (!camera)
        return false;
    int place = -1;
    for (int i = 0; i < kPlaceCount && place < 0; ++i)
        if (places[i].get() == camera)
            place = i;
    int extra = -1;
    for (int i = 0; i < extrasCount && place < 0 && extra < 0; ++i)
        if (&extras[i] == camera)
            extra = i;
    if (place < 0 && extra < 0)
        return false;

    if (extra >= 0) {
        // Changing from one extra to another leaves the car's view mode alone, since it was set
        // when the extras were entered.
        if (current != kExtra) {
            if (VehGraphics* car = AttachedcamerasViewedCar())
                car->SetViewMode(0);
        }
        current = kExtra;
        extrasIndex = extra;
        SetRearViewActive(false);
    } else if (place == kNose) {
        AttachedcamerasFreeLookOff();
        current = kNose;
        cyclePos = 0;
        ShowPlace(kNose);
    } else if (place == kCockpit || place == kTvCockpit) {
        SelectOnboardView(place, 1, true);
    } else if (place == kChase) {
        // When the pit lane refuses the chase view, the TV cockpit becomes current with its cycle
        // position 2, and the method still returns true. Callers cannot take true to mean that the
        // camera they passed is the one shown.
        if (ChaseRefusedInPitLane()) {
            current = kTvCockpit;
            cyclePos = 2;
        } else {
            current = kChase;
        }
        ShowPlace(current);
    } else if (place == kAction) {
        current = kAction;
        cyclePos = 3;
        ShowPlace(kAction);
    } else {
        // What remains are the seat and pit-side places 6 to 9, whose preparation, including the
        // restart of the pit-side swing, is in SelectOnboardView.
        SelectOnboardView(place, 0, true);
    }
    // The branches that set current themselves depend on this call for the view's field of view;
    // for those that went through SelectOnboardView it repeats the same values.
    ApplyCamera(current);
    if (refresh)
        Refresh();
    return true;
}

void AttachedCameraManager::ApplyCamera(int place)
{
    kovLocalCam* camera = CameraAt(place);
    // A place without a camera changes neither current nor the view.
    if (!camera)
        return;
    current = place;
    if (view) {
        float fovY = 0.0f;
        camera->GetFov(nullptr, &fovY);
        // Sets the plain field of view at selection; the next Update that reaches the view's lens
        // settings replaces it with the value scaled by the player's FOV multiplier.
        view->SetVerticalFOV(fovY * kDegreeFactor);
    }
}

// Takes the light path: it sets current and the field of view but leaves the car's view mode, the
// rear view, cyclePos and free look untouched. Use SelectOnboardView when those must follow.
void AttachedCameraManager::SetIndex(int i)
{
    if (i >= 0 && i < kPlaceCount)
        ApplyCamera(i);
}

void AttachedCameraManager::NextCamera()
{
    int place = current;
    // The bound on tries ends the search when no place holds a camera. From place 4 without
    // extras, place 5 is empty and the search settles on 6; from 9 it wraps to 0, and from -1 it
    // begins at 0.
    for (int tries = 0; tries < extrasCount + kPlaceCount; ++tries) {
        place = place < 0 ? 0 : (place + 1) % kPlaceCount;
        if (!CameraAt(place))
            continue;
        // SelectOnboardView ends free look, so its state is saved before the call and restored
        // after it. The look angles and rates are then cleared, so the new camera starts straight
        // ahead.
        const bool freeLook = CamMan::mouseLook;
        SelectOnboardView(place, 1, true);
        if (freeLook)
            CamMan::SetMouseLook(true);
        CamMan::lookPitchRate = CamMan::lookPitch = CamMan::lookYawRate = CamMan::lookYaw = 0.0f;
        return;
    }
}

void AttachedCameraManager::Refresh()
{
    if (kovLocalCam* camera = CameraAt(current))
        camera->Reset();
}

// The three amounts are independent, and only their signs matter. The yaw sense is reversed on the
// way to AdjustYaw: a positive yaw passes false. Nothing is limited here; GetTarget brings the
// chase camera's pitch and radius back inside their limits at the next update.
void AttachedCameraManager::AdjustCamera(int radius, int pitch, int yaw)
{
    kovLocalCam* camera = CameraAt(current);
    if (!camera)
        return;
    const float dt = RealFrameTime();
    if (radius != 0)
        camera->AdjustRadius(radius > 0, 1.0f, dt);
    if (pitch != 0)
        camera->AdjustPitch(pitch > 0, 0.0f, dt);
    if (yaw != 0)
        camera->AdjustYaw(yaw < 0, 1.0f, dt);
}

void AttachedCameraManager::ResetChaseOrientation()
{
    // The pitch of -0.2 lies inside the chase limits, so GetTarget does not alter it. The radius
    // stays as the player set it.
    if (places[kChase])
        places[kChase]->orientationOffset = Vec3(-0.2f, 0.0f, 0.0f);
}

// ---- The rear view ----

// SetUpMirror, ConfigureRearView, SetRearViewActive and IsVisorVisible: rearview.cpp.

// ---- Every frame ----

bool AttachedCameraManager::GetTarget(VehGraphics& car, Vec3& position, Vec3& angles, const float* headOffset)
{
    kovLocalCam* camera = CameraAt(current);
    if (!camera)
        return false;
    float point[3];
    float carAngles[3];
    // GetViewPoint fills point and returns the three angles, which are copied so that the cockpit
    // case can overwrite both with the driver's own eye point.
    std::copy_n(car.GetViewPoint(point), 3, carAngles);
    if (current <= kAction && (current != kCockpit || gPlayerFile[pf::AllowHUDInCockpit].Get()))
        TvOverlayMan::SetLayoutDirty();
    switch (current) {
    case kCockpit:
        car.GetCockpitViewPoint(point, carAngles, headOffset);
        break;
    case kChase: {
        const float pitch = std::clamp(camera->orientationOffset.x, kChasePitchMin, kChasePitchMax);
        const float radius = std::clamp(camera->radius, kChaseRadiusMin, kChaseRadiusMax);
        // The camera is reset only in a frame where a limit was exceeded, for example a pitch
        // offset of 0.1 pulled back to -0.05; otherwise it goes on from its previous state.
        if (pitch != camera->orientationOffset.x || radius != camera->radius) {
            camera->orientationOffset.x = pitch;
            camera->SetRadius(radius);
            camera->Reset();
        }
        break;
    }
    case kAction:
        if (visor && car.windscreen)
            car.windscreen->SetViewMode(3);
        break;
    case kLeftOfPits:
    case kRightOfPits:
        // Just selected: the camera first snaps to its place; the frame after, it is
        // turned away and swings back toward the pit box at its yaw rate.
        if (CamMan::pitSideState == 0) {
            CamMan::pitSideState = 1;
        } else if (CamMan::pitSideState == 1) {
            camera->angles.y += current == kLeftOfPits ? kPitSideSwing : -kPitSideSwing;
            CamMan::pitSideState = 2;
        }
        break;
    default:
        break;
    }
    position = Vec3(point[0], point[1], point[2]);
    angles = Vec3(carAngles[0], carAngles[1], carAngles[2]);
    return true;
}

// Runs the look controls first, so lookBack and the glance offsets are this frame's when the
// camera moves. Then it finds the target, moves the camera, adds the look rotations and hands
// pose, mirror, field of view and clip planes to the view. An early return leaves the view's
// remaining values from the frame before.
void AttachedCameraManager::Update()
{
    if (!view)
        return;
    if (view->scene)
        view->scene->SetCameraClass(kSceneOnboardCamera);
    UpdateLook();

    bool headTracked = false;
    float headAngles[3] = {};
    float headOffset[3] = {};
    if (!Options::IsMenuActive()) {
        // In a frame that recenters the tracker no head pose is read, so the view is drawn without
        // head movement. The pose is used only in the cockpit and not while looking back.
        if (ControlPressed(pf::kCtlCenterTrackIR))
            HeadTracker::Recenter();
        else if (current == kCockpit && !lookBack)
            headTracked = HeadTracker::GetPose(headAngles, headOffset);
    }

    VehGraphics* car = AttachedcamerasViewedCar();
    kovLocalCam* camera = CameraAt(current);
    Vec3 target;
    Vec3 targetAngles;
    if (!car || !camera || !GetTarget(*car, target, targetAngles, headTracked ? headOffset : nullptr))
        return;
    const Vec3 velocity = AttachedcamerasViewedSlot()->GetVehicle().GetVelocity();
    if (lookBack)
        targetAngles = Vec3(-targetAngles.x, targetAngles.y + kPi, -targetAngles.z);
    camera->Update(target, targetAngles, velocity, RealFrameTime(), CameraSceneStep());

    // The look offsets turn the eye in the camera's own frame; free look and the head
    // tracker turn it further in the cockpit and chase views.
    const Vec3 eye = camera->position;
    // The yaw is turned into the matrix's sense as pi minus the camera's yaw, and SetPoseOffset
    // below gets it turned back. With no offsets, pi - (pi - y) gives the original y, so both
    // conversions must change together.
    Vec3 angles(camera->orientation.x, kPi - camera->orientation.y, camera->orientation.z);
    Matrix33 m = Matrix33FromEuler(angles);
    if (lookYaw != 0.0f)
        m.RotateLocalY(lookYaw, angles);
    if (lookPitch != 0.0f)
        m.RotateLocalX(lookPitch, angles);
    if (lookRoll != 0.0f)
        m.RotateLocalZ(lookRoll, angles);
    if (current == kCockpit || current == kChase) {
        if (CamMan::lookYaw != 0.0f)
            m.RotateLocalY(CamMan::lookYaw, angles);
        if (CamMan::lookPitch != 0.0f)
            m.RotateLocalX(CamMan::lookPitch, angles);
    }
    if (headTracked) {
        m.RotateByVector(Vec3(headAngles[0], headAngles[1], headAngles[2]));
        // RotateByVector works on the matrix alone, so the angles used for the view and the visor
        // are read back from it.
        angles = m.GetEulerAngles();
    }
    // A camera file's values far out toward the float range can still overflow on the
    // way; the view then keeps its last pose rather than take them.
    if (!IsFinite(eye) || !IsFinite(angles))
        return;
    view->SetPoseOffset(eye.x, eye.y, eye.z, angles.x, kPi - angles.y, angles.z);
    if (visor)
        visor->Place(angles);

    // The first child of the main view shows the mirror. It follows the viewed car's rear view
    // point, not the current camera, and is skipped when there is no such child.
    if (cubeView* nested = view->children.GetAt(0)) {
        float mirrorEye[3];
        float mirrorAngles[3];
        float fovH = 0.0f;
        float fovV = 0.0f;
        car->GetRearViewPoint(mirrorEye, mirrorAngles, &fovH, &fovV);
        nested->SetPoseOffset(-mirrorEye[0], -mirrorEye[1], -mirrorEye[2], mirrorAngles[0], mirrorAngles[1],
                              mirrorAngles[2]);
        nested->SetVerticalFOV(fovV);
    }

    float fovY = 0.0f;
    camera->GetFov(nullptr, &fovY);
    view->SetVerticalFOV(fovY * gPlayerFile[pf::FOVMultiplier].Get() * kDegreeFactor);
    float nearClip = 0.0f;
    float farClip = 0.0f;
    camera->GetClipPlanes(&nearClip, &farClip);
    view->SetClipPlanes(nearClip, farClip);
    view->SetDistanceScale(camera->lodMultiplier);
}

// ---- The look controls ----

void AttachedCameraManager::UpdateLook()
{
    // Kept so that ApplyLookBack runs only when the state changes; it resets the camera and ends
    // free look, which must not happen each frame.
    const bool wasLookingBack = lookBack;
    const ControlSet* controls = HWInput::GetCurrentControlSet();
    lookBack = ControlPressed(pf::kCtlRearLook) || (controls && controls->alternateRearlook.Get() &&
                                                 ControlPressed(pf::kCtlLookRight) && ControlPressed(pf::kCtlLookLeft));
    // The seat cameras are a passenger's, and a held view is the pit crew's to show.
    if (current == kTwoSeater || current == kThreeSeater || CamMan::holdTemporaryView)
        lookBack = false;

    if (rearView && gPlayerFile[pf::VirtualMirrors].Get())
        SetRearViewActive(!lookBack && gPlayerFile[pf::Rearview].Get() != 0 && !Options::IsMenuActive() &&
                          current != kChase);
    if (lookBack != wasLookingBack)
        ApplyLookBack();

    // Runs for every place, also those without look controls: there the targets are zero, and
    // offsets left from a glance ease back instead of staying on.
    UpdateLookTargets();
    if (current == kChase) {
        HandleChaseKeys();
        return;
    }
    if (IsCyclingPlace(current))
        HandleMirrorKey();
}

void AttachedCameraManager::ApplyLookBack()
{
    // When lookBack flips, the target yaw jumps by half a turn, so the camera is reset before it
    // follows the new direction.
    Refresh();
    AttachedcamerasFreeLookOff();
    VehGraphics* car = AttachedcamerasViewedCar();
    if (!car)
        return;
    // The hiding below leaves viewMode itself for later use: when the driver looks forward again,
    // setting the same mode once more brings back the car parts that belong to the view.
    const int32_t mode = car->viewMode;
    // Views from inside the car: looking back sees through the car's body, which is
    // drawn without its shadows while the driver looks behind.
    if (!(mode == 1 || mode == 2 || mode == 4 || (mode == 0 && current == kTvCockpit)))
        return;
    if (lookBack) {
        if (car->root) {
            car->root->SetVisibility(1, 0, 1);
            car->root->SetShadowActive(false, true);
        }
        if (visor && visor->instance)
            visor->instance->SetVisibility(0, 0, 0);
    } else {
        car->SetViewMode(mode);
    }
}

// Works out target angles from the look controls and the steering, then moves the three offsets
// toward them at a limited rate. Opposite controls are subtracted, so 0.8 right against 0.3 left
// leaves 0.5.
void AttachedCameraManager::UpdateLookTargets()
{
    float pitchTarget = 0.0f;
    float yawTarget = 0.0f;
    float rollTarget = 0.0f;
    if (IsCyclingPlace(current)) {
        float p = AttachedcamerasControlValue(pf::kCtlLookUp) - AttachedcamerasControlValue(pf::kCtlLookDown);
        float y = AttachedcamerasControlValue(pf::kCtlLookRight) - AttachedcamerasControlValue(pf::kCtlLookLeft);
        float r = AttachedcamerasControlValue(pf::kCtlLookRollRight) - AttachedcamerasControlValue(pf::kCtlLookRollLeft);
        // The hood camera sits low on the car: looking down would show its inside.
        if (current == kTvCockpit && p < 0.0f)
            p = 0.0f;
        if (CamMan::holdTemporaryView) {
            p = y = r = 0.0f;
            AttachedcamerasFreeLookOff();
        }
        // A deflection of 0.05 still adds its small glance below but leaves free look on; the
        // threshold decides only whether free look ends.
        if (std::fabs(p) > kLookInputThreshold || std::fabs(y) > kLookInputThreshold ||
            std::fabs(r) > kLookInputThreshold)
            AttachedcamerasFreeLookOff();
        // Stays zero without a viewed car or during a held temporary view, so in a held view the
        // steering adds no lookahead or lean either.
        float steering = 0.0f;
        if (const Slot* slot = AttachedcamerasViewedSlot(); slot && !CamMan::holdTemporaryView)
            steering = slot->GetVehicle().GetSteering();
        pitchTarget = p * gPlayerFile[pf::LookUpDownAngle].Get();
        // Lookahead and glance add up: steering of -0.5 with a lookahead angle of 0.2 gives -0.1,
        // and a full glance with an angle of 1.0 brings the target to 0.9.
        yawTarget = steering * gPlayerFile[pf::LookaheadAngle].Get() + y * gPlayerFile[pf::GlanceAngle].Get();
        rollTarget = steering * gPlayerFile[pf::LeanaheadAngle].Get() + r * gPlayerFile[pf::LookRollAngle].Get();
    }
    // The largest change in one frame, from real time, so glances keep their speed at differing
    // frame rates and while paused: 0.02 seconds at a rate of 5 allows 0.1.
    const float rate = RealFrameTime() * gPlayerFile[pf::GlanceRate].Get();
    lookPitch = MoveToward(lookPitch, pitchTarget, rate);
    lookYaw = MoveToward(lookYaw, yawTarget, rate);
    lookRoll = MoveToward(lookRoll, rollTarget, rate);
}

void AttachedCameraManager::HandleChaseKeys()
{
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    // Works through the frame's key events rather than the held state alone, so each matching
    // event makes one adjustment with the whole frame's duration.
    for (int i = 0; i < keyboard.eventCount; ++i) {
        // The key code is in the low byte; the higher bits are masked off before the comparison.
        switch (keyboard.events[i] & 0xFF) {
        case kKeypad7:
        case kKeypad9:
            // The direction comes from the held state of one key of the pair, so with both down
            // keypad 7 wins. The other two pairs work the same way, with keypad 2 and keypad 6
            // deciding.
            AdjustCamera(KeyHeld(kKeypad7) ? 1 : -1, 0, 0);
            break;
        case kKeypad8:
        case kKeypad2:
            AdjustCamera(0, KeyHeld(kKeypad2) ? 1 : -1, 0);
            break;
        case kKeypad4:
        case kKeypad6:
            AdjustCamera(0, 0, KeyHeld(kKeypad6) ? 1 : -1);
            break;
        case kKeypad5:
            ResetChaseOrientation();
            break;
        default:
            break;
        }
    }
}

void AttachedCameraManager::HandleMirrorKey()
{
    if (!ControlPressed(pf::kCtlToggleMirror) || KeyHeld(kLeftControl) || Options::IsMenuActive() || !rearView)
        return;
    // In the cockpit the key works with either kind of mirror; from the other cycling views it
    // needs virtual mirrors.
    if (current != kCockpit && !gPlayerFile[pf::VirtualMirrors].Get())
        return;
    auto& rearviewSetting = gPlayerFile[pf::Rearview];
    rearviewSetting.SetClamped(rearviewSetting.Get() != 0 ? 0 : 1);
    // The setting is read back after the clamped write. While looking back it may be turned on,
    // but the rear view itself stays off.
    if (rearviewSetting.Get() != 0 && !lookBack) {
        SetRearViewActive(true);
    } else {
        SetRearViewActive(false);
        // Filling the texture replaces the last rear picture, which would otherwise stay frozen in
        // the cockpit's mirror.
        if (mirrorTexture)
            mirrorTexture->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, kMirrorGrey);
    }
}

// Read from the profile at each call, so a changed setting affects the next cycle step at once,
// but the car's view mode only when ShowPlace next runs.
bool ShadowsInTvCockpit() { return gPlayerFile[pf::ShadowsInTVCockpit].Get() != 0; }

} // namespace tarn
