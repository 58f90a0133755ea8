#pragma once
// The showroom: the player's car as a model on a turntable. The spinner is a scene view
// whose model turns slowly by itself; the left button spins it and tilts the camera, the
// right button zooms, and a second after the buttons are let go the camera drifts back
// to rest. The vehicle display is a spinner that builds a scene of the race setup's
// current car and loads it on the scene view's worker, so the menus run on meanwhile;
// the mask is a picture over it that hides the model while it loads, then fades away.
//
// The turntable's state (model, spin, camera angle) is one set for the whole menu
// system: one spinner page is shown at a time.
#include <cstdint>

#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/scenedisplay.h"

namespace tarn {

class cubeInstance;

class Options_3DSpinner : public Options_SceneDisplay {
public:
    // The camera's rest pitch and distance, and the limits of the tilt.
    static constexpr float kRestPitch = -0.25f;
    static constexpr float kRestDistance = 5.0f;
    static constexpr float kLowestPitch = -0.81681406f;
    static constexpr float kHighestPitch = -0.03141593f;
    // A drag faster than this (half cursor units per second) leaves a momentum behind.
    static constexpr float kFlickSpeed = 20.0f;
    static constexpr float kMomentumTime = 3.0f;

    Options_3DSpinner() = default;
    ~Options_3DSpinner() override;

    bool ReadCustomData(LineParser* reader) override;
    void Init() override;
    int OnPress() override;
    int OnRightPress() override;
    int OnRelease() override;
    int OnRightRelease() override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    bool ReleaseScene() override;
    // A dropped load is asked for again: the car loads once loads may start again.
    bool DropRunningLoad() override;
    void DropScene() override;
    void OnPageLeave() override;
    void Update() override;
    // Starts loading the scene; false when no load was started.
    virtual bool StartSceneLoad();
    // Called at the end of every Update.
    virtual void OnUpdateHook() {}

    float GetDistance() const { return distance; }
    float GetRotateMultiplier() const { return rotateMultiplier; }
    bool IsReloadRequested() const { return reloadRequested != 0; }
    void RequestReload() { reloadRequested = 1; }

    // The shared turntable state.
    static cubeInstance* GetModelRoot();
    static float GetPitch();
    static float GetModelYaw();
    // The model's angle, taken by the next frame's turn.
    static void SetModelYaw(float yaw);
    static float GetSpinVelocity();
    static float GetTimeSinceDrag();

protected:
    // Sets the camera from the current pitch and distance after moving them by the
    // cursor's vertical movement while a button is held.
    void DragCamera();
    // Turns the model by the drag or by itself.
    void SpinModel();
    // Puts the camera at the pitch and distance about its base pose.
    void PlaceCamera();
    // A finished load: the model its worker found becomes the turntable's, and camera and
    // model are set once before the first frame shows them.
    void TakeLoadedModel();

    // Worker side: the root instance of the load, taken over when the load is.
    cubeInstance* loadedRoot = nullptr;

    uint8_t leftHeld = 0;
    uint8_t rightHeld = 0;
    float distance = kRestDistance;
    float maxDistance = 10.0f;
    float minDistance = 4.0f;
    int32_t lastCursorX = 0;
    int32_t lastCursorY = 0;
    float rotateMultiplier = 1.0f;
    uint8_t reloadRequested = 0;
    float idleCountdown = 1.0f;
};

class Options_VehicleDisplay : public Options_3DSpinner {
public:
    Options_VehicleDisplay();
    // The worker loads into this display as what it is: it ends before any part goes.
    ~Options_VehicleDisplay() override;

    void Init() override;
    void OnUpdateHook() override;
    bool StartSceneLoad() override;
    void OnPageLeave() override;

    static int32_t GetShownVehicle();

private:
    // The worker's load: the car's scene file is written and loaded, then the car is
    // made ready to turn.
    static void LoadVehicleScene(Options_SceneDisplay& display);
};

class Options_ShowroomMask : public Options_Picture {
public:
    static constexpr int32_t kAlphaStep = 20;
    static constexpr float kStartDelay = 0.6f;

    Options_ShowroomMask() = default;

    void OnPageEnter() override;
    void OnPageLeave() override;
    int UpdateImage() override;

    int32_t GetAlpha() const { return alpha; }
    bool IsFadingIn() const { return fadeIn != 0; }

private:
    // Every image of the mask takes white with the current alpha.
    void PaintImages();

    int32_t alpha = 255;
    uint8_t fadeIn = 0;
    int32_t alphaStep = kAlphaStep;
    float startDelay = kStartDelay;
    float stepCountdown = 0.0f;
};

} // namespace tarn
