#pragma once
// Scene presentation: cameras, lens flare and the cars' graphics. The effects
// manager and the track's surfaces (trackeffects.h) come with it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Presentation/letterbox.h"
#include "App/Source/Presentation/trackeffects.h"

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

// The free-flight camera of the edit mode 2: its own engine view flies through the scene
// under mouse and keyboard. CamMan owns one from Init to Post.
class FreeFlightCamera {
public:
    // Creates the view "Cam_Edit_Fly_View" in scene, drawn as the main view is; without a
    // scene there is no view and flight changes no view.
    explicit FreeFlightCamera(cubeScene* scene);
    // Takes over from the current camera: its pose and field of view, the screen.
    void Start();
    // Gives the view back; 0 when flight was not on.
    int Stop();
    // Once a frame while active: turning by mouse, zoom by wheel, travel by the controls.
    void Update();
    // The travel of one frame along the view's axes.
    void Move();

    cubeView* view = nullptr;         // its engine view "Cam_Edit_Fly_View"
    cubeView* replacedView = nullptr; // the view that was active before flight started
    bool active = false;
    float strafeSpeed = 0.0f;  // units per second along the view's first axis
    float forwardSpeed = 0.0f; // units per second along the view's third axis
    float fov = 0.0f;          // vertical, radians
    float fovTarget = 0.0f;
    int32_t savedViewKind = 0;
    int32_t lastMouseX = -1;
    int32_t lastMouseY = -1;
    bool firstFrame = true;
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
    // One step of the replay studio's free camera. The free camera comes with the replay
    // studio's views; until then the steps are counted by kind.
    enum FreeCameraStep : int32_t {
        kFreeZoomIn, kFreeZoomOut, kFreePanLeft, kFreePanRight, kFreePanUp, kFreePanDown, kFreeReset, kFreeStepKinds
    };
    static void StepFreeCamera(FreeCameraStep step);
    static int GetFreeCameraSteps(FreeCameraStep step);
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
    // 0 normal, 1 the manual camera, 2 free flight; nothing while the edit modes are not
    // allowed or for the mode already on.
    static void SetEditMode(int mode);
    // In free flight: keeps the flight view's pose and field of view for the next flight.
    static void SaveFreeFlightPose();
    static void ApplyEditMode();
    // The manual camera mode's steps through the trackside cameras: past the last of one
    // group comes the first of the other.
    static void NextManualCamera();
    static void PreviousManualCamera();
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
    // Free look on or off; the four look values become 0. It is allowed in the cockpit
    // views, and from outside the car while the edit modes are allowed. Returns mouseLook.
    static int SetMouseLook(bool on);
    // Once per frame: the camera keys and controls and free look; 1 when the view or the
    // viewed car changed.
    static int HandleInput();
    // Destroys the four managers and returns every field to its initial value.
    static void ReleaseCameraManagers();

    // ---- State ----
    // The scene's view "MAINVIEW" and the manager whose camera is shown in it.
    static inline cubeView* mainView = nullptr;
    static inline BaseCameraManager* activeManager = nullptr;
    static inline int32_t viewKind = 2;
    // The attached (onboard) camera in use, 0..4.
    static inline int32_t attachedCameraIndex = 0;
    static inline int32_t savedViewKind = 0;  // kind to return to after a temporary view
    static inline bool pitStopView = false;   // a pit-stop camera sequence runs
    // The menus are shown over the session: the cameras frame the car for the menu pages.
    static inline bool menuView = false;
    // The garage's view shows on a second monitor.
    static inline bool secondMonitor = false;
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
    static inline int freeCameraSteps[kFreeStepKinds] = {};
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

} // namespace tarn
