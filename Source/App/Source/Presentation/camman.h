#pragma once
// Scene presentation: cameras, lens flare and the cars' graphics. The effects
// manager and the track's surfaces (specialfx.h) come with it.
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

// The manual and free-flight camera state of CamMan; mode 1 is the manual camera, 2 free
// flight.
struct CameraEditRecord {
    int32_t mode = 0;
};

class CamMan {
public:
    static void Init();
    static void Restart();
    static void Post();
    static void RunFrame();
    static void SetAllowSwitching(bool allow);
    static bool GetAllowSwitching();
    // The engine camera the view is taken from; null while no manager has one.
    static kovCam::kovBaseCam* GetCurrentCamera();
    // The view mode the viewed car's graphics take under the current view.
    static int32_t GetVehicleViewMode();
    static void SelectStaticGroup();
    static void SelectTrackingGroup();
    static void SetEditMode(int mode);
    static bool SelectCameraByName(const char* name, bool flag);
    static void GetCameraNames(std::vector<std::string>& names);
    // Arms the random camera changes: the next change comes after minimum plus a random
    // share of (maximum - minimum) seconds.
    static void StartCameraTimer(float minimum, float maximum);
    // Switches the random camera changes off.
    static void StopCameraTimer();
    static bool IsCameraTimerArmed();
    static float GetCameraTimerMinimum();
    static float GetCameraTimerMaximum();
    // Back to the state at program start (tests).
    // Back to the view the session started with, when another one is active.
    static void ReturnToStartView();
    static void Reset();
    // The local player's car crossed the pit-out line.
    static void OnPitExit();
    // A new best time of a sector (0 the lap): the in-race monitor may follow its holder.
    static void OnBestSector(int sector, int slot);
    static int GetBestSectorNoticeCount();

    // ---- The camera managers and the view they drive ----
    // The trackside managers: each loads the track's camera file (the scene file's name
    // with ".CAM"), creating its manager when missing; both answer 0 whatever the load gave.
    static int LoadStaticCameras();
    static int LoadTrackingCameras();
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

    // The scene's view "MAINVIEW" and the manager whose camera is shown in it.
    static inline cubeView* mainView = nullptr;
    static inline BaseCameraManager* activeManager = nullptr;
    // Owned: the onboard cameras of the viewed car, the trackside cameras of the track's
    // camera file and the cameras of the track's "pitviews.cam".
    static inline AttachedCameraManager* onboard = nullptr;
    static inline StaticCameraManager* staticCams = nullptr;
    static inline TrackingCameraManager* trackingCams = nullptr;
    static inline AttachedCameraManager* pitCams = nullptr;
    // A temporary view (two-seater, three-seater or a pit-side camera) is held: no
    // automatic trackside switching, no look-back, no random camera.
    static inline bool holdTemporaryView = false;
    static inline CameraEditRecord edit;
    // Free look by mouse, and the free-look angles (radians) and their rates (rad/s).
    static inline bool mouseLook = false;
    static inline float lookPitchRate = 0.0f;
    static inline float lookPitch = 0.0f;
    static inline float lookYawRate = 0.0f;
    static inline float lookYaw = 0.0f;
    // The pit-side cameras ("LEFT_OF_PITS", "RIGHT_OF_PITS") share one pan state: -1 never
    // selected, 0 just selected, 1 swung away, 2 swinging back. Each keeps the angles it
    // starts from; Init zeroes them.
    static inline int32_t pitSideState = -1;
    static inline float leftOfPitsAngles[3] = {};
    static inline float rightOfPitsAngles[3] = {};
    // Destroys the four managers and returns every field above to its initial value.
    static void ReleaseCameraManagers();
};

class LensFlare {
public:
    static void Init();
    static void Release();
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

    // Whether the driver figure is shown, and the view mode the graphics draw in.
    bool showsDriver = true;
    int32_t viewMode = 0;
    void SetViewMode(int32_t mode);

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

class Letterbox {
public:
    static void Show();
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
