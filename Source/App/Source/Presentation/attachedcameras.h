#pragma once
// The onboard camera manager: the cameras that ride on the viewed car. Five standard
// places (nose, cockpit, TV cockpit, chase, action camera) and any number of extra
// cameras come from a camera file; four built-in places serve the passenger seats and the
// pit stop. The manager selects among them by view type or by stepping, moves the current
// one with the car every frame, lets the driver glance and look behind, and hands the
// result to the main view. CamMan owns two: the onboard manager and the pit manager.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/kovcam.h"

namespace tarn {

class HelmetVisor;
class VehGraphics;
class cubeScene;
class cubeSurface;

class AttachedCameraManager : public BaseCameraManager {
public:
    // The places. 5 shows the current extra camera.
    enum Place : int32_t {
        kNose = 0,
        kCockpit = 1,
        kTvCockpit = 2,
        kChase = 3,
        kAction = 4,
        kExtra = 5,
        kTwoSeater = 6,
        kThreeSeater = 7,
        kLeftOfPits = 8,
        kRightOfPits = 9,
        kPlaceCount = 10,
    };
    // At most this many extra cameras are taken from one file.
    static constexpr int kMaxExtras = 32;

    AttachedCameraManager();
    ~AttachedCameraManager() override;
    AttachedCameraManager(const AttachedCameraManager&) = delete;
    AttachedCameraManager& operator=(const AttachedCameraManager&) = delete;

    // Takes "MAINVIEW" (1 without it), reserves the keypad keys of the chase camera and
    // reads the camera file.
    int Load(const char* path) override;
    // Writes places 0..4 and the extras; 1 for a null path or a failure, which leaves the
    // old file as it was.
    int Save(const char* path, bool open) override;
    void Update() override;
    void Refresh() override;
    void UpdateInput() override { UpdateLook(); }
    kovCam::kovBaseCam* GetCamera() override { return CameraAt(current); }
    kovCam::kovBaseCam* FindByName(const char* name) override;
    bool HasCamera(const char* name) override;
    bool Contains(const kovCam::kovBaseCam* camera) override;
    void Next() override { NextCamera(); }
    void Previous() override {}
    int GetCount() override { return kPlaceCount; }
    int GetIndex() override { return current; }
    void SetIndex(int i) override;
    // The names of places 0..4, then 6..9, then the extras.
    void GetNames(std::vector<std::string>& list) override;

    // Reads the standard and extra "LOCALCAM" blocks of a camera file and builds the
    // built-in places; 1 when the path is null or the file does not open, and nothing
    // changes then.
    int ReadCameraFile(const char* path);
    // Replaces places 6..9 by the built-in passenger-seat and pit-side cameras.
    void CreateSeatCameras();
    // For a manager that found no camera file: every empty standard place gets a camera,
    // and a manager without extras gets one spare extra that place 5 never shows.
    void CreateDefaultCameras();
    // Selects by view type (a place 0..9). For the four cycling views (nose, cockpit, TV
    // cockpit, action camera) absolute jumps to the type, otherwise step moves along the
    // cycle.
    void SelectOnboardView(int type, int step, bool absolute);
    // Makes the camera current when this manager holds it; false otherwise.
    bool SelectCamera(kovCam::kovBaseCam* camera, bool refresh);
    // The chase camera is not shown while the viewed car is in the pit lane, unless the
    // player allows it or a replay plays.
    static bool ChaseRefusedInPitLane();
    // Makes the place current and gives the main view its camera's field of view.
    void ApplyCamera(int place);
    // The next place that holds a camera: 0..4, the current extra, 6..9, back to 0.
    void NextCamera();
    // The chase keys: each of radius, pitch and yaw is -1, 0 or +1.
    void AdjustCamera(int radius, int pitch, int yaw);
    void ResetChaseOrientation();
    // The look controls: looking behind, glancing, the mirror key and the chase keys.
    void UpdateLook();

    // The rear view "REARVIEW" and where its picture goes: a rectangle at the top of the
    // screen (the virtual mirror) or the cockpit's mirror texture "MIRROR.BMP". 0. A scene
    // without a rear view is looked at once for each kind of mirror: the frames that ask
    // again find the answer remembered instead of searching the views and textures.
    int SetUpMirror();
    // The next SetUpMirror looks at the scene again (the rear view was let go).
    void ForgetMirror() { mirrorMissing_ = {}; }
    // The mirror's field of view, clip planes, detail and particles from the settings.
    void ConfigureRearView();
    int SetRearViewActive(bool on);
    bool IsRearViewActive() const { return rearViewActive_; }
    // The helmet visor is drawn in the view this manager shows (the lens flare asks).
    bool IsVisorVisible() const;
    // Makes the manager's helmet visor, first destroying any it had when destroyFirst is
    // set.
    void CreateHelmetVisor(bool destroyFirst);

    // The camera of a place: the current extra for place 5; null for a place without one.
    kovCam::kovLocalCam* CameraAt(int place) const;

    cubeView* rearView = nullptr;         // "REARVIEW"; not owned
    cubeSurface* mirrorTexture = nullptr; // the cockpit's mirror when it is drawn into
    // Places 0..4 and 6..9; place 5 is the extras.
    std::unique_ptr<kovCam::kovLocalCam> places[kPlaceCount];
    std::unique_ptr<kovCam::kovLocalCam[]> extras;
    int32_t current = -1; // -1 until the first selection
    std::unique_ptr<HelmetVisor> visor;
    int32_t extrasCount = 0;
    int32_t extrasIndex = 0;
    bool lookBack = false;
    // The glance, lookahead and lean offsets (radians).
    float lookPitch = 0.0f;
    float lookYaw = 0.0f;
    float lookRoll = 0.0f;
    // The onboard cycle: 0 nose, 1 cockpit, 2 TV cockpit, 3 action camera.
    int32_t cyclePos = 3;

    bool rearViewActive_ = false;

private:
    // A scene and a kind of mirror (virtual or not).
    struct MirrorLookedAt {
        const void* scene = nullptr;
        bool virtualMirror = false;
    };
    // Where SetUpMirror last looked and found no rear view; empty after it found one.
    MirrorLookedAt mirrorMissing_;
    // Finds the scene's rear view and gives it its picture's place; rearView stays null
    // without one.
    void LookForMirror(cubeScene* scene, bool virtualMirror);

    // The car view mode of a place, and the rear view it switches.
    static int32_t ViewModeOfPlace(int place);
    void SwitchRearViewFor(int place);
    // Sets the viewed car's view mode and switches the rear view for the place.
    void ShowPlace(int place);
    // Where the current place looks from, after what the place does to its camera first
    // (the chase limits, the pit-side swing); headOffset (null without head tracking)
    // moves the cockpit eye. False without a camera.
    bool GetTarget(VehGraphics& car, Vec3& position, Vec3& angles, const float* headOffset);
    void UpdateLookTargets();
    void HandleChaseKeys();
    void HandleMirrorKey();
    void ApplyLookBack();
    // The far and near clip planes every camera of the file takes from the main view.
    void ApplyViewClipPlanes();
};

// The player's "Shadows In TV Cockpit": the TV cockpit view draws the car in full, so it
// stands in for the driver's seat when another car is viewed.
bool ShadowsInTvCockpit();

} // namespace tarn
