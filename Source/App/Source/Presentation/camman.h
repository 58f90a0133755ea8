#pragma once
// Scene presentation: cameras, lens flare and the cars' graphics. The effects
// manager and the track's surfaces (trackeffects.h) come with it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/windscreen.h"

struct Vec3;

namespace kovCam {
class kovBaseCam;
}

namespace tarn {

class AttachedCameraManager;
class BaseCameraManager;
class StaticCameraManager;
class TrackingCameraManager;
class cubeInstance;
class cubeScene;
class cubeView;
class Slot;
class Vehicle;

// The manual and free-flight camera state of CamMan: mode 0 normal, 1 the manual camera
// (stepping through the trackside cameras), 2 free flight.
struct CameraEditRecord {
    int32_t mode = 0;
    bool poseSaved = false;    // savedPosition, savedAngles and savedFov hold a flight pose
    bool manualChosen = false; // manualKind and manualIndex hold the last manual camera
    float savedPosition[3] = {};
    float savedAngles[3] = {};
    float savedFov = 0.0f;
    int32_t manualKind = 12; // 6 tracking, 12 static
    int32_t manualIndex = 0;
};

// The free-flight camera of the edit mode 2: its own engine view flies through the scene.
// CamMan owns one from Init to Post; flying it comes with the edit modes.
class FreeFlightCamera {
public:
    // Creates the view in scene, inactive, drawn as mainView is; without a scene there is
    // no view.
    FreeFlightCamera(cubeScene* scene, const cubeView* mainView);
    cubeView* view = nullptr;         // its engine view "Cam_Edit_Fly_View"
    cubeView* replacedView = nullptr; // the view that was active before flight started
    bool active = false;
    float strafeSpeed = 0.0f;
    float forwardSpeed = 0.0f;
    float fov = 0.0f;
    // Once a frame, with the eye position of the view shown (flight comes with the edit
    // modes; until then it does nothing).
    void Update(const float eye[3]);
};

// The camera manager: from which camera the race is seen. It owns the four camera
// managers (onboard, static and tracking trackside, pit), of which exactly one is active
// and drives "MAINVIEW"; it knows which car is viewed, switches the view kind, remembers
// the view to return to when the player's own car is viewed again, runs the random camera
// changes, posts the camera's name and feeds the mip-map bias and the sound listener.
//
// View kinds: 0 nose, 1 cockpit, 2 TV cockpit, 3 chase, 4 action camera, 5 extra onboard
// cameras (or the pit cameras), 6 trackside, 8 two-seater, 9 three-seater, 10 left of pits,
// 11 right of pits, 12 static trackside only; 7 and above 12 are rejected.
class CamMan {
public:
    enum ViewKind : int32_t {
        kKindNose = 0,
        kKindCockpit = 1,
        kKindTvCockpit = 2,
        kKindChase = 3,
        kKindAction = 4,
        kKindExtras = 5,
        kKindTrackside = 6,
        kKindTwoSeater = 8,
        kKindThreeSeater = 9,
        kKindLeftOfPits = 10,
        kKindRightOfPits = 11,
        kKindStatic = 12,
    };

    // ---- Life cycle (the game calls these) ----
    // Session load, once the track scene exists: takes "MAINVIEW", loads the trackside, car
    // and pit cameras and creates the free-flight camera.
    static void Init();
    static void Restart();
    // Session end: no manager and no free-flight camera are left.
    static void Post();
    // Once per race frame, before the render manager draws.
    static void Update();
    // Back to the state at program start (tests).
    static void Reset();

    // ---- Selection ----
    // 0 on success, 1 for an unknown kind (nothing changes then). With cycle set an
    // onboard kind steps its cycle instead of jumping to the kind.
    static int SelectView(int kind, bool cycle);
    // The player's "Starting View"; nothing on a server node or without an onboard manager.
    static int SelectStartingView(bool absolute);
    // Makes one camera current in whichever manager owns it; false when none does.
    static bool SelectCamera(kovCam::kovBaseCam* camera, bool refresh);
    static bool SelectCameraByName(const char* name, bool refresh);
    // Searched in the onboard, static, tracking and pit managers in that order; null for a
    // null or unknown name.
    static kovCam::kovBaseCam* FindCameraByName(const char* name);
    // The temporary views 8..11 (passenger seats, pit side) and the way back from them.
    static void SetTemporaryView(int kind);
    static void RestoreNormalView();
    // When a recording or a replay ends: the onboard camera takes back the view the
    // player had set. Instant replays and playback change it; until they do, nothing is
    // to restore.
    static void RestoreOnboardView();
    // When the chase view was refused in the pit lane, brings it back (the viewed car
    // left the pit lane).
    static void RestoreChaseView();
    // Kind 6 or 12 with refresh, free look off and the camera name shown.
    static void SelectTrackside();
    static void SelectStatic();
    static bool CanSelectView(int kind);
    // The pit-stop camera sequence.
    static void BeginPitStopView();
    static void EndPitStopView();
    // The onboard manager forgets its rear view and mirror texture.
    static void ReleaseRearView();
    // The trackside camera ahead of the viewed car, for kinds 6 and 12; returns the
    // selection's result (the kind, unchanged, for other kinds).
    static int ChooseTracksideCamera();

    // ---- The viewed vehicle ----
    static void SetViewedVehicle(int32_t vehicleId);
    static void ViewPlayerVehicle();
    static void ViewAdjacentVehicle(bool next);
    // The neighbour of a vehicle in the running order (race positions), wrapping at both
    // ends; direction below 0 gives the car ahead. 0 without slots.
    static int32_t GetAdjacentVehicle(int32_t vehicleId, int direction);
    // The timing code names a car that improved: the qualifying camera may follow it.
    static void FollowEventVehicle(int32_t vehicleId, bool force);
    // Re-applies the cars' view modes when the viewed car changed.
    static void UpdateVehicleViewModes();
    // Every car of the session re-applies its garage level of detail (after a change of
    // view: the viewed car is always drawn in full).
    static void RefreshGarageDetail();

    // ---- Queries ----
    // Works the kind out again from the active manager, stores it in viewKind.
    static int GetViewKind();
    // cameraOverride when set, else the active manager's camera; null without either.
    static kovCam::kovBaseCam* GetCurrentCamera();
    // The onboard camera of the player's "Starting View"; null without an onboard manager.
    static kovCam::kovBaseCam* GetStartingViewCamera();
    // The current camera's name; empty without one.
    static std::string GetCurrentCameraName();
    // The view the eye is read from: the free-flight view in edit mode 2, else mainView
    // while a manager is active, else null.
    static cubeView* GetActiveEngineCamera();
    // The view mode the viewed car's graphics take under the current view.
    static int32_t GetVehicleViewMode();
    // The active manager's refresh, then the scene's view state is reset.
    static void RefreshCamera();
    // The names of the onboard, static and tracking cameras (not the pit cameras').
    static void GetCameraNames(std::vector<std::string>& names);

    // ---- Random camera ----
    // Starts the random camera changes: the next one comes after minimum plus a random
    // whole number of seconds below (maximum - minimum).
    static void StartCameraTimer(int32_t minimum, int32_t maximum);
    // Switches the random camera changes off (the random-camera check box).
    static void StopCameraTimer();
    static bool IsCameraTimerArmed() { return randomCamera; }

    // ---- Options and the camera name ----
    static void SetAllowSwitching(bool allow);
    static bool GetAllowSwitching() { return editModesAllowed; }
    static void SetEditMode(int mode);
    // Posts the current camera's name in the message centre, replacing the last one.
    static void ShowCameraName();

    // ---- The camera managers and the view they drive ----
    // The trackside managers: each loads the track's camera file (the scene file's name
    // with ".CAM"), creating its manager when missing; both answer 0 whatever the load gave.
    static int LoadStaticCameras();
    static int LoadTrackingCameras();
    // The onboard cameras: the car's own camera file, else "carviews.cam" in the user
    // folder, else "GameData\Teams\defviews.cam", else default cameras; then the starting
    // view. 0.
    static int LoadCarCameras();
    // The track's "pitviews.cam"; whether the load failed.
    static int LoadPitCameras();
    // The trackside camera whose activation sphere holds point (strictly inside): the
    // tracking cameras in file order first, then the static ones.
    struct Activation {
        bool found = false;
        bool tracking = false;
        int32_t index = -1;
    };
    static Activation ChooseByActivation(const float point[3]);
    // Free look on or off; the four look values become 0. Until the free-look permission
    // rule exists free look is never allowed, so (true) leaves it off too. Returns
    // mouseLook.
    static int SetMouseLook(bool on);
    // The camera keys and controls; whether they changed the view.
    static bool HandleInput();
    // Destroys the four managers and returns every field to its initial value.
    static void ReleaseCameraManagers();

    // ---- State ----
    // The scene's view "MAINVIEW" and the manager whose camera is shown in it.
    static inline cubeView* mainView = nullptr;
    static inline BaseCameraManager* activeManager = nullptr;
    static inline int32_t viewKind = 2;
    static inline int32_t savedViewKind = 0;  // kind to return to after a temporary view
    static inline bool pitStopView = false;   // a pit-stop camera sequence runs
    // The menus are shown over the session: the cameras frame the car for the menu pages.
    static inline bool menuView = false;
    static inline int32_t returnViewKind = -1; // restored when the own car is viewed again
    // Owned: the onboard cameras of the viewed car, the trackside cameras of the track's
    // camera file and the cameras of the track's "pitviews.cam".
    static inline AttachedCameraManager* onboard = nullptr;
    static inline StaticCameraManager* staticCams = nullptr;
    static inline TrackingCameraManager* trackingCams = nullptr;
    static inline AttachedCameraManager* pitCams = nullptr;
    // A temporary view (two-seater, three-seater or a pit-side camera) is held: no
    // automatic trackside switching, no look-back, no random camera.
    static inline bool holdTemporaryView = false;
    // The next Update skips selection and the manager update (the grid walk sets it).
    static inline bool skipNextUpdate = false;
    // A camera forced from outside for one frame; every Update clears it.
    static inline kovCam::kovBaseCam* cameraOverride = nullptr;
    // A camera was selected by object or name; reported once as a change.
    static inline bool selectedByName = false;
    // The random camera changes.
    static inline bool randomCamera = false;
    static inline int32_t randomMin = 0;
    static inline int32_t randomMax = 0;
    static inline int32_t lastViewedVehicle = -1; // whose view modes were last applied
    static inline float randomCountdown = 0.0f;   // seconds to the next random change
    // The qualifying camera: follow the car the timing names while the menu is open.
    static inline bool followQualifying = false;
    // Free look by mouse, and the free-look angles (radians) and their rates (rad/s).
    static inline bool mouseLook = false;
    static inline float lookPitchRate = 0.0f;
    static inline float lookPitch = 0.0f;
    static inline float lookYawRate = 0.0f;
    static inline float lookYaw = 0.0f;
    static inline int32_t lastMouseX = 0;
    static inline int32_t lastMouseY = 0;
    // The text of the last camera-name message posted.
    static inline std::string cameraNameMessage;
    static inline CameraEditRecord edit;
    static inline bool editModesAllowed = false;
    static inline int32_t kindBeforeEdit = 0;
    static inline FreeFlightCamera* freeCamera = nullptr; // owned, Init to Post
    // The pit-side cameras ("LEFT_OF_PITS", "RIGHT_OF_PITS") share one pan state: -1 never
    // selected, 0 just selected, 1 swung away, 2 swinging back. Each keeps the angles it
    // starts from; Init zeroes them.
    static inline int32_t pitSideState = -1;
    static inline float leftOfPitsAngles[3] = {};
    static inline float rightOfPitsAngles[3] = {};
};

class LensFlare {
public:
    static void Init();
    static void Release();
    // Once per drawn frame, after the track scene.
    static void Render();
};

// One dashboard display as a car's graphics draw it: the rev bars and the rev lights,
// each as (count, lowest engine speed, highest engine speed).
struct VehDisplayDefinition {
    float rpmBars[3] = {};
    float rpmLights[3] = {};
};

// The car as drawn, one in each slot's vehicle: the instances that the car's graphics
// template puts into the track scene, the pose they are drawn at, and the state the
// per-frame update, the view modes and the detachable parts work on.
class VehGraphics {
public:
    static constexpr int kMaxDisplays = 4;

    // An empty object: nothing loaded, every pointer null.
    VehGraphics();
    // Loads the car's scene file (written by BuildSceneFile) into the track scene and
    // finds its root "SLOT%03d"; ghost marks a car that takes no damage.
    void Init(const char* sceneFile, bool mergeMaterials, int32_t animationArg, bool ghost);
    // Undoes Init: the root instance with its children goes, the fields are zeroed.
    void Release();
    // Expands the car's graphics template into a scene file: the tags for the slot, the
    // folders, the rim and tyre types and the detail level are replaced. setFile is null
    // in a race.
    static void BuildSceneFile(const char* outName, int32_t vehicleIndex, int32_t slotId, const char* setFile);
    // Poses the root instance at once at the reference point and the car's angles.
    void ApplyRootPose();

    // The slot whose car this is, and the car's top instance "SLOT%03d" (null until the
    // car's scene loads).
    Slot* slot = nullptr;
    cubeInstance* root = nullptr;
    // World position of the graphics reference point: the physics position plus the
    // orientation times refOffset.
    float worldRefPoint[3] = {};
    // Box of the root's own meshes.
    float rootBoundsMin[3] = {};
    float rootBoundsMax[3] = {};
    std::string name;
    bool graphicsReady = false;
    bool isGhost = false;

    static void SetPaused(bool paused);

    // Whether the driver figure is shown, and the view mode the graphics draw in. A mode
    // equal to the current one changes nothing unless force asks for it to be applied again.
    bool showsDriver = true;
    enum : int32_t {
        kViewModeExternal = 0,
        kViewModeCockpit = 1,
        kViewModeTvCockpit = 2,
        kViewModeHidden = 3,
        kViewModeCockpitBare = 4, // the cockpit without the driver's arms and the wheel
    };
    int32_t viewMode = kViewModeExternal;
    void SetViewMode(int32_t mode, bool force = false);
    // The level-of-detail multiplier of the car's meshes (a car standing in its garage is
    // drawn coarser).
    float lodScale = 1.0f;
    void SetLodScale(float scale);

    float graphicalOffset[3] = {}; // the definition's offset of the meshes from the body
    int32_t displayCount = 0;
    VehDisplayDefinition displays[kMaxDisplays];
    float exhaustAmount = 0.0f;     // the vehicle entry's exhaust smoke amount
    float engineStartTime = -1.0f;  // session time the engine last started; -1 never
    // The wheel centres (FL, FR, RL, RR) and the reference height in the meshes' frame;
    // zero until the meshes give them.
    float wheelPositions[4][3] = {};
    float referenceHeight = 0.0f;
    // Where the graphics reference point sits relative to the physics position (the body's
    // centre of gravity), in the body frame.
    float refOffset[3] = {};
    float maxSteerAngle = 0.0f;
    // Per wheel: the wet-weather look of its compound, toe and camber (radians).
    bool wheelWetLook[4] = {};
    float wheelToe[4] = {};
    float wheelCamber[4] = {};
    // Damage looks that arcade and network-forced sessions switch off.
    float damageLooks[4] = {};

    // The car's physics pose as last handed over; the hand-over also works out
    // worldRefPoint.
    void SetPose(const float position[3], const float angles[3], const float orientation[3][3]);
    float position[3] = {};
    float angles[3] = {};
    float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // ---- Where the cameras aim from and at ----
    // The point the trackside and onboard cameras aim at: worldRefPoint plus the
    // orientation times viewPointOffset. Gives the car's three angles.
    const float* GetViewPoint(float outPoint[3]) const;
    // The driver's eye: worldRefPoint plus the orientation times (eyeOffset + eyeBase +
    // the player's seat adjustment (0, up, aft) + extraOffset, which may be null), and the
    // car's orientation turned by eyeRotation.
    void GetCockpitViewPoint(float outPosition[3], float outAngles[3], const float* extraOffset) const;
    // The in-car mirror's eye, angles and fields of view (radians). Without a mirror
    // plane, or for any car but the local player's in the cockpit view, the mirror looks
    // from the head point with the car's angles and the player's mirror angles.
    void GetRearViewPoint(float outPosition[3], float outAngles[3], float* outFovH, float* outFovV) const;
    // Places the mirror half-way between the eye (moved by the driver's head offset) and
    // the head point, with corners that span the player's mirror angles as seen from the
    // eye. An eye level with the head point in z gives no plane: the old one stays.
    void SetupMirrorPlane(const float headOffset[3]);
    // Copied from the vehicle entry with the rest of the car's set-up; zero until then.
    float viewPointOffset[3] = {};
    float eyeBase[3] = {};
    float eyeOffset[3] = {};
    float eyeRotation[3] = {}; // axis times angle
    float headPoint[3] = {};
    // The mirror plane in the car's frame; a zero normal means there is none.
    float mirrorPoint[3] = {};
    float mirrorCornerH1[3] = {};
    float mirrorCornerH2[3] = {};
    float mirrorCornerV1[3] = {};
    float mirrorCornerV2[3] = {};
    float mirrorNormal[3] = {};
    // Made with the car whether or not its scene loads; gone with Release.
    std::unique_ptr<Windscreen> windscreen;

    // The detachable wings (front, rear): whether the car has each and whether it is on.
    static constexpr int kFrontWing = 0;
    static constexpr int kRearWing = 1;
    bool wingPresent[2] = {};
    bool wingAttached[2] = {true, true};
    void AttachPart(int wing);
    // Body parts 0..6.
    static constexpr int kBodyParts = 7;
    bool bodyPartAttached[kBodyParts] = {true, true, true, true, true, true, true};
    void AttachBodyPart(int part);
    // Queues a deformation value for a deformable item that exists.
    static constexpr int kDeformableItems = 4;
    float deformation[kDeformableItems] = {};
    void SetDeformation(int item, float value);

    // ---- What the car's state message reads and sets; the per-frame update shows it ----
    // The part states in their order: wheels 0..3, the front and rear wing, body parts
    // 0..11. Detaching and re-attaching the instances comes with the car's meshes; here
    // the flags follow.
    static constexpr int kPartStates = 18;
    bool IsPartStateOn(int index) const;
    // Body part 0..11 exists on this car and is on it.
    bool IsPartAttached(int part) const;
    void SetPartState(int index, bool detached);
    // Suspension travel of each wheel and the body's common part of it (m).
    float wheelTravel[4] = {};
    float bodyTravel = 0.0f;
    // Each wheel as last posed: travel (m), rotation angle and steer angle (radians), and
    // its rotation speed (rad/s).
    struct WheelState {
        float travel = 0.0f;
        float spinAngle = 0.0f;
        float steer = 0.0f;
        float spinSpeed = 0.0f;
    };
    WheelState wheelStates[4];
    void SetWheelState(int wheel, float travel, float spinAngle, float steer);
    void SetWheelSpin(int wheel, float angularSpeed);
    // The driver's steering input (-1..1) and the gear the animation shows.
    float steerInput = 0.0f;
    int32_t gear = 0;
    void SetSteerInput(float x);
    void SetGear(int32_t value) { gear = value; }
    // Wanted lamp states, the dashboard display mode and the flag whose change redraws
    // the car in its view mode.
    uint8_t brakeLampOn = 0;
    uint8_t reverseLampOn = 0;
    uint8_t warningLampOn = 0;
    uint8_t displayMode = 0;
    uint8_t viewFlag = 0;

    // ---- The car's events as other nodes and replays report them ----
    // The drawing of backfires, damage and deformation comes with the car's damage sets;
    // until then each event leaves what it was given here.
    // The time word of the car's last backfire (the lowest float: none yet).
    float backfireTime = -3.4028235e38f;
    void StampBackfire(float time) { backfireTime = time; }
    // The car's packed graphic state: four 32-bit words and one 16-bit word.
    static constexpr int kVisualStateSize = 18;
    uint8_t visualState[kVisualStateSize] = {};
    void SetVisualState(const uint8_t state[kVisualStateSize]);
    // The session time of the last damage reset, and how many there were.
    float damageResetTime = 0.0f;
    int32_t damageResetCount = 0;
    void ResetDamage(float time);
    // A deformation of the body: its force, the contact point and the push direction in
    // the car's frame.
    struct Deformation {
        float force = 0.0f;
        float point[3] = {};
        float direction[3] = {};
    };
    Deformation lastDeformation;
    int32_t deformationCount = 0;
    void DeformAt(float force, const float point[3], const float direction[3]);
    // An impact on the car: contact point, push direction, the contact normal, its force
    // and the count the sender gave.
    struct Impact {
        float point[3] = {};
        float direction[3] = {};
        float normal[3] = {};
        float force = 0.0f;
        int32_t count = 0;
    };
    Impact lastImpact;
    int32_t impactCount = 0;
    void ApplyImpact(Vehicle& car, const float point[3], const float direction[3], const float normal[3],
                     float force, int32_t count);
    // The pit crew repaired the car at a time.
    float pitRepairTime = 0.0f;
    int32_t pitRepairCount = 0;
    void OnPitRepair(float time);
    // The pieces that come off as loose objects: their instances (null where the car has
    // none) and whether each is on the car. The wings' flags are wingAttached.
    static constexpr int kLooseWheels = 4;
    static constexpr int kLooseWings = 2;
    static constexpr int kLooseParts = 12;
    cubeInstance* wheelInstances[kLooseWheels] = {};
    cubeInstance* wingInstances[kLooseWings] = {};
    cubeInstance* partInstances[kLooseParts] = {};
    bool wheelAttached[kLooseWheels] = {true, true, true, true};
    bool partAttached[kLooseParts] = {true, true, true, true, true, true, true, true, true, true, true, true};

    // The three engine effect levels (exhaust and the two engine smokes).
    float engineEffects[3] = {};
    // One smoothed effect record per wheel.
    struct WheelEffect {
        float first = 0.0f;
        float second = 0.0f;
        float mixed = 0.0f;
        float fourth = 0.0f;
    };
    WheelEffect wheelEffects[4];
    // The driver's head: its offset and angles, and the shake on top.
    float headOffset[3] = {};
    float headAngles[3] = {};
    float headShake = 0.0f;
    void SetHeadOffset(const Vec3& offset, const Vec3& angles);
    void SetHeadShake(float value) { headShake = value; }
    // The car's visual status (lights and similar flags) in its 18-byte packed form;
    // bytes 6 and 8..11 are the optional part.
    static constexpr int kStatusSize = 18;
    uint8_t status[kStatusSize] = {};
    void PackStatus(uint8_t out[kStatusSize]) const;
    // The colour of the car's contact sparks, 24-bit RGB.
    uint32_t effectColour = 0xffffff;

private:
    // The scene the root was loaded into: a root is destroyed only while that scene is
    // still the track scene, since a scene that went first took its instances with it.
    cubeScene* rootScene_ = nullptr;
};

// The black bars of a cinema picture: an amount between 0 (none) and 1 (full bars) that
// slides toward a target at a rate. The HUD and the overlay pages read its size.
class Letterbox {
public:
    // The bars slide in (Show) or out (Hide) from where they are.
    static void Show();
    static void Hide();
    // Once per HUD frame. The bars slide with the letterbox's own update; until it comes
    // the step changes nothing.
    static void Update();
    // The bars' height as a fraction of the screen height.
    static float GetHeight();
    static inline float barHeight = 0.0f;
    static inline float current = 0.0f;
    static inline float target = 0.0f;
    static inline float rate = 1.0f; // change of current per second
    // The display's size in pixels, set by CamMan::Restart.
    static inline float width = 0.0f;
    static inline float height = 0.0f;
    static inline bool sizeKnown = false;
    // The bars were drawn (the overlay layout then has to be made again when they go).
    static inline bool barsDrawn = false;
};

// The player of cinematic scripts (the pre-race presentation).
class CinematicScript {
public:
    void Reset();
    bool Load(const char* name);
    // The loaded script runs (the grid walk) or stops; while it runs its clock is the
    // time of its current event.
    void Play();
    void Stop();
    bool IsRunning() const { return running_; }
    float GetEventTime() const { return eventTime_; }

private:
    bool running_ = false;
    float eventTime_ = 0.0f;
};

// The track's helicopter animation, made from the scene's "HELICOPTER" instance.
class Helicopter {
public:
    // Null when the scene has no helicopter.
    static Helicopter* CreateFromScene();
    void Restart();
    // Moves the animation on to a session time.
    void Advance(double time);
};

} // namespace tarn
