#pragma once
// The one input manager's state, shared by the files that make up HWInput. Not for
// callers outside Input/.
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "Platform/Input/ForceFeedback.h"

namespace tarn::input_detail {

constexpr int kHalfAxisEntries = 12 * 3 + 4 * 3 + 4;       // three ports' axes and sliders, the mouse
constexpr int kControllerButtons = 32 * 3;
constexpr int kHatDirections = 16 * 3;
constexpr int kMouseButtons = 4;

constexpr int kEffectRecords = 11;
constexpr int kMaxActuators = 8;

// One force-feedback effect of the player's controllers.
struct FFBEffect {
    bool active = false;
    plat::input::EffectDesc desc;
    plat::input::EffectHandle effect = nullptr;
    InputDevice* device = nullptr;
};

// The force-feedback state: the effects, the axes they drive and what the frame update
// remembers between frames.
struct FFBBlock {
    FFBEffect records[kEffectRecords];
    bool paused = false;
    // Periods divided by a wheel or engine speed give microseconds.
    float steerNumerator = 0.0f, throttleNumerator = 0.0f, brakeNumerator = 0.0f, rumbleNumerator = 0.0f;
    bool rumble = false, rumbleBefore = false, rough = false, roughBefore = false;
    int32_t surfaceSum = 0, surfaceSumBefore = 0;
    // Steering, throttle, brake; the fourth is kept empty.
    InputDevice* devices[4] = {};
    int32_t directions[3] = {};
    int32_t axisOffsets[3] = {};
    int actuatorCount[HWInput::kControllerSlotCount] = {};
    int32_t actuators[HWInput::kControllerSlotCount][kMaxActuators] = {};
    // Whether the device's gain and centring spring have been set for the effects.
    bool prepared[HWInput::kControllerSlotCount] = {};
    double joltForce[3] = {};
    double joltTorque[3] = {};
};

// The mouse buttons' changes against the frames' reads (HWInput::OnMouseEvent).
struct MouseButtonChanges {
    enum Stage : uint8_t {
        kSettled = 0,        // no change since the last read
        kChangedByEvent = 1, // changed by a message since the last read: the next read shows it
        kChangedAtRead = 2,  // changed by the last read: messages until the next one wait
    };
    Stage stage[3] = {};
    // Changes that arrived while the button had changed already, oldest first; buttons
    // only go up and down by turns, so a count of them is the whole of what waits.
    int32_t waiting[3] = {};
};

struct InputGlobals {
    bool directInputPending = true; // the keyboard is still to be set up
    KeyboardDevice keyboard;
    MouseState mouse;
    MouseButtonChanges mouseChanges;
    int controllerCount = 0;
    InputDevice slots[HWInput::kControllerSlotCount];
    ControlState controls[kControlCount];
    std::string controlNames[kControlCount];
    // The driving inputs and their filter state.
    float throttle = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float steering = 0.0f;
    float clutch = 0.0f;
    int32_t gear = -2;
    bool gearControlsBound = false;
    intptr_t layout = 0;
    bool appActive = true;
    bool backgroundKeyboard = false;
    // One re-acquire attempt time for all ports.
    double lastReacquire = -1e30;
    HalfAxisEntry halfAxes[kHalfAxisEntries];
    DigitalEntry buttons[kControllerButtons];
    DigitalEntry hats[kHatDirections];
    DigitalEntry mouseButtons[kMouseButtons];
    // The plus half of each port's axis; its minus half is the entry after it.
    HalfAxisEntry* axisPlus[HWInput::kControllerSlotCount][InputDevice::kAxes] = {};
    // Assignment: each axis's normalised position when the assignment began.
    float baseline[HWInput::kControllerSlotCount][InputDevice::kAxes] = {};
    plat::WindowHandle window = nullptr;
    bool cursorInside = false;
    bool ffbEffectsExist = false;
    FFBBlock ffb;

    InputGlobals();
    // Holds pointers into itself: never copied.
    InputGlobals(const InputGlobals&) = delete;
    InputGlobals& operator=(const InputGlobals&) = delete;
};

InputGlobals& G();
// The ports' source blocks: first half-axis, first button, first hat and first slider
// source of port 0..2.
constexpr int kFirstAxisSource[3] = {1, 65, 139};
constexpr int kFirstButtonSource[3] = {13, 77, 151};
constexpr int kFirstHatSource[3] = {45, 109, 183};
constexpr int kFirstSliderSource[3] = {61, 125, 199};
// The half-axis source of axis 0..7 of a port (plus half; minus is the next).
int PlusSourceOfAxis(int port, int axis);
int PortOf(const InputDevice* device);

} // namespace tarn::input_detail
