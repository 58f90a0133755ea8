#pragma once
// The input manager, control sets, head tracking and the motion-seat output.
#include <cstdint>
#include <vector>

#include "Platform/Window/Window.h"

namespace tarn {

class HWInput {
public:
    static int Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void ApplyControlSet();
    static void RunFrame();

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
    static void Reset();
};

class ControlSetManager {
public:
    static ControlSetManager& Instance();
    void LoadAllFiles(bool reload);
    void ReconcileDevices();
    void FinalPass();
    static void Destroy();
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
    static void Reset();
};

} // namespace tarn
