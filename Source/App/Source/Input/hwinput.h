#pragma once
// The input manager: the keyboard, the mouse and three game-controller ports, turned
// into input sources, mapped by the player's control set onto the game's 79 controls,
// and filtered into the driving inputs of the player's car. Also head tracking and the
// motion-seat output.
//
// Polling allocates nothing: every table is a fixed array in the one global manager.
#include <cstdint>
#include <string>

#include "App/Source/Profile/bindings.h"
#include "Platform/Input/Input.h"
#include "Platform/Window/Window.h"

namespace tarn {

class ControlSet;

// Source kinds of a binding (kind, index).
constexpr int32_t kSourceKey = 0;
constexpr int32_t kSourceController = 1;
// Controller sources 0..202; 0 is none.
constexpr int kSourceCount = 203;
constexpr int kKeyTableSize = 256;
constexpr int kMaxKeyEvents = 24;

// Key status flags.
enum : uint8_t { kKeyHeld = 1, kKeyEvent = 2, kKeyPressedNow = 4 };
// Typed-key event modifier bits.
enum : uint16_t { kEventCtrl = 0x1000, kEventAlt = 0x2000, kEventNumLock = 0x4000, kEventShift = 0x8000 };
// Keyboard focus flags.
enum : uint16_t { kFocusGameKeys = 1, kFocusAutoLaunch = 2, kFocusChat = 4 };

// One half of an analogue axis as a source.
struct HalfAxisEntry {
    int16_t source = 0;
    float value = 0.0f;
    float lower = 0.0f;
    float upper = 0.0f;
};

// One button or hat direction (or mouse button) as a source.
struct DigitalEntry {
    int16_t source = 0;
    uint8_t level = 1; // 1: the value follows the button; 0: one frame per press
    uint8_t latch = 0;
    int32_t value = 0;
    uint32_t angle = 0; // hat directions: hundredths of a degree
};

class KeyboardDevice {
public:
    static constexpr int32_t kTypeUnfound = 17;
    static constexpr int32_t kTypeKeyboard = 0x13;

    bool present = false; // the window layer's keyboard is in use
    bool acquired = false;
    int32_t deviceType = kTypeUnfound;
    uint16_t focus = kFocusGameKeys;
    uint8_t mode[kKeyTableSize] = {};
    uint8_t status[kKeyTableSize] = {};
    double repeatTimer[kKeyTableSize] = {};
    double ignoreUntil[kKeyTableSize] = {};
    // Stored negated: a timer counts up from minus the delay to 0.
    double repeatDelay = -0.5;
    double repeatInterval = -0.1;
    int eventCount = 0;
    uint16_t events[kMaxKeyEvents] = {};
};

// One game-controller port.
class InputDevice {
public:
    static constexpr int32_t kTypeUnfound = 17;
    static constexpr int32_t kTypeGameController = 0x14;
    enum : uint32_t {
        kSourcePolled = 0x1,
        kSourcesAfterRead = 0x187F,
        kHat1 = 0x80,
        kHat2 = 0x100,
        kHat3 = 0x200,
        kHat4 = 0x400,
        kSourceFlagsMask = 0x1FFF,
        kRevLights = 0x2000,
    };
    static constexpr int kAxes = plat::input::kAxisCount;

    // Opens the controller of this port (enumerating first when none is stored): 0, or
    // -1 when it cannot be used.
    int Init();
    // The product name while a controller is stored in the port; null otherwise.
    const char* GetProductName() const;
    void SetInstance(int32_t type, const plat::input::ControllerInfo& info);
    // Reads the controller (re-acquiring a lost one at most every 3 s, shared by all
    // ports) and processes the axes.
    void Poll();
    // Read check, source-present flags and calibration: 0, or -1.
    int Refresh();
    void CalibrateAxis(int offset);
    void SetAxisSettings(int axis, float sensitivity, float deadZone, float centre);
    void TestWheelLights();
    void UpdateWheelLights(float level, float dt);
    // Unacquires and closes the controller; the port's type becomes 0.
    void Release();

    float centreFraction[kAxes] = {};
    float deadZoneFraction[kAxes] = {};
    float reciprocalRange[kAxes] = {};
    float axisMinimum[kAxes] = {};
    plat::input::ControllerHandle device = nullptr;
    plat::input::ControllerInfo instance;
    plat::input::ControllerCaps caps;
    int32_t deviceType = kTypeUnfound;
    float sensitivity[kAxes] = {};
    float deadBand[kAxes] = {};
    float centre[kAxes] = {};
    float scaleBelow[kAxes] = {};
    float scaleAbove[kAxes] = {};
    float raw[kAxes] = {};
    float processed[kAxes] = {};
    uint8_t buttons[plat::input::kButtonCount] = {};
    uint32_t hats[plat::input::kHatCount] = {};
    uint32_t sourceFlags = 0;
    float revLightTimer = -1.0f;

private:
    int32_t ReadState(plat::input::ControllerState* state);
};

// One game control.
struct ControlState {
    enum Kind : int32_t { kKey = 0, kDigital = 1, kAnalog = 2 };

    // A keyboard binding (returns the key), or a controller source: digital first, then
    // analogue (0, or -1 when neither). Other kinds change nothing and give kind - 1.
    int Bind(int32_t kind, int32_t index, int mode);
    int BindDigital(int32_t index, int level);
    int BindAnalog(int32_t index);
    void BindKey(int32_t key, int mode);
    void SetKeyMode(int mode);
    void Unbind();
    void Update();

    int32_t kind = kKey;
    int32_t key = kNoKey;
    int32_t keyMode = 0;
    DigitalEntry* digital = nullptr;
    HalfAxisEntry* halfAxis = nullptr;
    int32_t digitalValue = 0;
    float analogValue = 0.0f;
};

struct MouseState {
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    float scaleX = 0.0f, scaleY = 0.0f;
    float normalX = 0.0f, normalY = 0.0f;
    static constexpr int kCursorSlots = 6;
    plat::CursorHandle cursors[kCursorSlots] = {};
    int cursorCount = 0;
    int currentCursor = 0;
    int32_t buttons[3] = {};
    int32_t wheel[2] = {};
    uint8_t captured = 0;
    uint8_t freeLook = 0; // the cameras' free look is on
};


class HWInput {
public:
    static constexpr int kControllerSlotCount = 3;

    // ---- Life cycle ----
    static int Enter();
    static int Setup();
    static int Init();
    static int Restart();
    // Set when a change of the input settings needs the devices started again; the
    // controls page restarts them when it is left.
    static void SetRestartRequested(bool requested);
    static bool IsRestartRequested();
    static int Post();
    static int Exit();
    // Once per race frame: polling, the 79 controls, the wheel lights.
    static void Update(float dt);
    // The named-event handlers.
    static void OnRestartInput();
    static void OnReloadControlSet();

    // ---- Devices ----
    static int InitKeyboard(plat::WindowHandle window, bool background);
    static void OnEnumDevice(const plat::input::ControllerInfo& instance, int32_t kind);
    // The port of an index (0..2); null for any other index.
    static InputDevice* GetInputDevice(int index);
    static int GetControllerCount();
    // The controllers connected now, as many as the ports take: the ports keep what was
    // found at the last set-up, so a caller compares the two to notice a change.
    static int CountConnectedControllers();
    static KeyboardDevice& GetKeyboard();
    // The rev-light command to a controller.
    static int32_t SendDeviceEscape(InputDevice* device, float level, float low, float high);
    static void UpdateWheelLights(float dt);
    // Set by the dedicated-server start: the keyboard is read in the background.
    static void SetBackgroundKeyboard(bool background);

    // ---- Sources and polling ----
    static void PollDevices(float dt);
    static void PollKeyboard(float dt);
    static void ApplyAxisSettings();
    static void ResetKeyboard();
    static void SuppressKey(int code, float seconds);
    // The movie player's name for SuppressKey: clears the key and ignores it until the
    // real time plus the seconds.
    static void BlockKey(int code, float seconds) { SuppressKey(code, seconds); }
    static void SetKeyRepeat(float delay, float interval);
    static void FillKeyStates(int mode);
    // kind 0: the key's name; kind 1: the source's name ("" above 202); else null.
    static const char* GetInputSourceName(int32_t kind, int32_t index);
    static const char* GetKeyName(int code);
    static int ScanCodeToBaseChar(int code);
    // The entries behind controller sources; null when the source has none.
    static HalfAxisEntry* FindHalfAxis(int32_t source);
    static DigitalEntry* FindDigital(int32_t source);
    // True when the key has an event in this frame (and the game reads keys).
    static bool KeyEvent(int code);
    // Sets both states of a key, its status and its mode byte (the escape page clears
    // the escape key's or sets them to 2).
    static void SetKeyStates(int code, uint8_t value);

    // ---- Controls ----
    static int ApplyControlSet();
    static void BindControlFromSet(int control, int mode);
    static void ResetKeyModes();
    // Every control back to released, so that nothing held in the menus acts in the car.
    static void ResetControlStates();
    static void UpdateControls();
    static void InitControlNames();
    static const char* GetControlName(int control);
    static ControlState& GetControl(int control);
    static bool DetectInput(char* text, int32_t* kind, int32_t* index, bool reset);
    static bool DetectControllerInput(char* text, int32_t* index, bool reset);
    static bool GetTypedKeyName(char* text, int32_t* code);
    static int FilterAssignKey(int code);
    // The player's current control set; null when none.
    static ControlSet* GetCurrentControlSet();
    // Where the throttle and the steering come from: the kinds of Accelerate and Steer
    // Left (0 key and 1 button are digital).
    static int32_t GetThrottleSourceKind();
    static int32_t GetSteeringSourceKind();

    // ---- Driving inputs ----
    static void GetDriverControls(float dt, float* steering, float* throttle, float* brake, float* handbrake,
                                  float* clutch, int32_t* gear);
    static bool AreGearControlsBound();
    // The steering input's filtered value: a car handed to the player starts from the
    // steering it has, so that the wheel does not jump.
    static void SetFilteredSteering(float steering);
    static float GetFilteredSteering();

    // ---- Mouse, cursor and text ----
    // The window's mouse messages: kind 0..2 a button (left, middle, right) going down
    // (value 1) or up (0), 3 a wheel step (value +1 or -1), else a move to x, y. A button
    // changes at most once a frame, so that every frame sees each state it passes
    // through: a click whose press and release arrive together is down for the frame that
    // sees the press, and the release waits for the next frame's PollDevices.
    static void OnMouseEvent(int x, int y, int kind, int value);
    // The frame's read of the buttons (PollDevices does it): each button takes the
    // change that waits for it, if any.
    static void ApplyWaitingMouseButtons();
    static void SetMouseArea(int left, int top, int right, int bottom);
    static void InitMouse();
    static bool LoadCursor(int resource);
    static void DestroyCursors();
    static bool SetCursorShape(int index);
    // The window asks for the current shape again.
    static void SetCursor();
    static void ShowCursor();
    static void HideCursor();
    static bool IsCursorInWindow();
    // Lets go of the button at once, with the changes that wait for it: for a reader that
    // took the click, so that no other sees it.
    static void ReleaseMouseButton(int kind);
    static void ClearMouseButtons();
    static void SetMouseCapture(bool captured);
    // The cameras tell the cursor logic that free look is on.
    static void SetFreeLook(bool on);
    static int TakeWheelDelta();
    static int TakeViewWheelDelta();
    static int ScanCodeToChar(int code);
    // The character a key event of this frame types into a line of text: the key's
    // character in the current layout, or 0. A key bound to a control read as held reports
    // an event in every frame it stays down; as text it types once, at its press.
    static int TypedChar(int eventWord);
    static int ScanCodeToUsChar(int eventWord);
    static const MouseState& GetMouseState();
    // The main window the input follows (its size, its cursor); null when none.
    static void SetMainWindow(plat::WindowHandle window);

    // The application's activity: keys are not read while it is inactive.
    static void SetWindowHasFocus(bool focus);
    static bool GetWindowHasFocus();
    static void SetKeyboardLayout(intptr_t layout);
    static intptr_t GetKeyboardLayout();

    // ---- Force feedback ----
    // Creates and starts the effects of the current control set on the controllers'
    // actuator axes, releasing those of an earlier start first.
    static void StartForceFeedback();
    static void ReleaseEffects();
    // Records an actuator axis (state offset) of a port's controller; false when the
    // port's list is full.
    static bool CollectForceAxis(int port, int32_t axisOffset);
    // An external force and torque on the player's car (world frame); the next frame
    // update turns the force into a jolt.
    static void AddJolt(const double force[3], const double torque[3]);
    // The force and torque added since the last frame update took them.
    static void GetPendingJolt(double force[3], double torque[3]);
    static bool HasForceFeedbackDevice();
    // Once per simulation frame: the effects follow the viewed car.
    static void UpdateForceFeedback();

    // The clock real time is read from, in seconds (the monotonic clock unless a test
    // drives its own).
    static void SetRealTimeSource(double (*now)());
    static double RealTime();

    // Back to the state at program start.
    static void Reset();
};

// The head tracker the cockpit camera follows, over the platform's head-tracking client.
// Init (when the main window comes) registers the window and this program's profile and
// starts the data; Shutdown (when it goes) stops them. Where no client is installed Init
// fails, GetPose answers false and the camera keeps its own view.
class HeadTracker {
public:
    static constexpr int kProgramProfile = 3903;
    static constexpr int kRequestedData = 119; // pitch, yaw, roll, x, y, z
    // Reads with the same frame signature after which the pose returns to the centre.
    static constexpr int kStalledReads = 30;

    // True when tracking runs.
    static bool Init(plat::WindowHandle window);
    static void Shutdown();
    static void Recenter();
    // The head's angles (pitch, yaw, roll; radians) and offsets (x, y, z; fractions),
    // each clamped into the player's limits; false when the tracker gave no data, and the
    // outputs are then untouched.
    static bool GetPose(float angles[3], float offsets[3]);
    static bool IsActive();
    static int GetRecenterCount();
    static void Reset();
};

// The motion seat, over the platform's seat client: one structure describes the car when
// a session starts, one carries the car's motion every race frame, one each impact, and
// two events mark the engine's starter. While the client is not open every call does
// nothing and answers false.
class MotionSeat {
public:
    static constexpr int kVehicleInfoId = 1000;
    static constexpr int kTelemetryId = 1001;
    static constexpr int kEngineStartEvent = 2000;
    static constexpr int kEngineStopEvent = 2001;
    static constexpr int kImpactId = 2002;
    static constexpr int kImpactSize = 16;
    // The force an impact frame reports as 1.
    static constexpr float kImpactScale = 2244670.0f;

    // Opens the client and registers the structures and events; false leaves it closed.
    static bool Open();
    static void Close();
    // The session starts the client; the next race frame describes the car first.
    static void Start();
    static void Stop();
    static void Resume();
    static void Pause();
    static bool IsOpen();
    static bool IsRunning();
    static bool IsStartRequested();
    static bool PostVehicleInfo(const uint8_t* record, int size);
    static bool PostTelemetry(const uint8_t* record, int size);
    static bool PostImpact(const uint8_t* record, int size);
    // The engine's starter engaged, and a pending starter ended.
    static bool PostEngineStart();
    static bool PostEngineStop();
    // The impact frame of a force in the car's frame: its length over kImpactScale and its
    // direction with x and z negated; a force of length 0 has the direction (0, 0, 0).
    // False, with nothing written, for a force whose length is not finite.
    static bool BuildImpact(const float force[3], uint8_t out[kImpactSize]);
    // The car changed: the seat starts from its rest position when it next starts.
    static void MarkForReset();
    static bool IsResetMarked();
    static void Reset();
};

} // namespace tarn
