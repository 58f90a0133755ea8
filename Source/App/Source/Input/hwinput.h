#pragma once
// The input manager, control sets, head tracking and the motion-seat output.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Window/Window.h"

namespace tarn {

// One of the three game-controller slots of the input system.
struct ControllerSlot {
    static constexpr int32_t kGameController = 20; // device kind of a game controller

    std::string productName; // the attached device's product name; empty when none
    uint32_t flags = 0;      // bit 0: the slot's controller is in use
    int32_t deviceKind = 0;
};

class HWInput {
public:
    static constexpr int kControllerSlotCount = 3;
    static int Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void ApplyControlSet();
    static void RunFrame();
    // The per-frame force-feedback update; it pauses the effects when the session is
    // no longer running.
    static bool HasForceFeedbackDevice();
    static void UpdateForceFeedback();

    // From the window procedure: kind -1 move, 0 left, 1 middle, 2 right, 3 wheel;
    // value 1 pressed / 0 released, or the wheel step +1 / -1.
    static void OnMouseEvent(int x, int y, int kind, int value);
    static void ResetMouseState();
    static void SetCursor();
    static void SetWindowHasFocus(bool focus);
    static bool GetWindowHasFocus();
    static void SetKeyboardLayout(intptr_t layout);
    static intptr_t GetKeyboardLayout();

    struct MouseState {
        int x = 0;
        int y = 0;
        bool buttons[3] = {false, false, false};
        int wheel = 0;
        int events = 0;
    };
    static const MouseState& GetMouseState();

    // Keys (DirectInput key codes) pressed in this frame, and whether the keyboard is
    // active.
    static const std::vector<int>& GetKeysPressedThisFrame();
    static bool IsKeyboardActive();
    // The devices' report of a key press, collected for the next frame.
    static void QueueKeyPress(int keyCode);

    // The controller slot of an index (0..2); null for any other index.
    static ControllerSlot* GetControllerSlot(int index);
    // Where the throttle and the steering come from; kinds 0 and 1 are digital sources
    // (keys and buttons).
    static int32_t GetThrottleSourceKind();
    static void SetThrottleSourceKind(int32_t kind);
    static int32_t GetSteeringSourceKind();
    static void SetSteeringSourceKind(int32_t kind);
    static void Reset();
};

// A loaded control set: bindings and force feedback for one device.
class ControlSet {
public:
    std::string name;
    std::string deviceName; // product name of the device the set was made for
    bool mouseSteering = false; // "Mouse Steering"
};

class ControlSetManager {
public:
    static ControlSetManager& Instance();
    void LoadAllFiles(bool reload);
    void ReconcileDevices();
    void FinalPass();
    // Frees every loaded control set.
    static void Destroy();

    // The loaded set of that name, compared without regard to case; null when none.
    ControlSet* FindByName(const char* name);
    // A new, empty set of that name (its file is name + ".rcs" in the control-set folder,
    // written when the set is saved); null for a null or empty name.
    ControlSet* CreateSet(const char* name);
    // The set made for the first game controller (in slot order) that has one; null when
    // no attached controller has a set.
    ControlSet* GetDefaultForAttachedDevices();
    // The number (1..3) of the first controller slot whose product name is the set's
    // device name; 0 when none, so below 1 means the set does not suit the devices.
    int CheckDevices(const ControlSet* set) const;
    // The first set of the list; null when none is loaded.
    ControlSet* GetFirst();

private:
    std::vector<std::unique_ptr<ControlSet>> sets_;
};

class HeadTracking {
public:
    static void AttachWindow(plat::WindowHandle window);
    static void DetachWindow();
};

// The motion-seat connection. No motion-seat library is installed on this platform,
// so the connection never opens and every send reports false.
class MotionSeat {
public:
    static bool Open();
    static void Close();
    static void Stop();
    static void DescriptionDue();
    static bool IsDescriptionDue();
    static bool IsOpen();
    static bool IsRunning();
    static void Resume();
    static void Pause();
    static bool SendDescription(const uint8_t* record, int size);
    static bool SendFrame(const uint8_t* record, int size);
    // The car changed: the seat starts from its rest position when it next starts.
    static void MarkForReset();
    static bool IsResetMarked();
    static void Reset();
};

} // namespace tarn
