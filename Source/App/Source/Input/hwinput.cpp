// The input manager's life cycle, its devices and the wheels' rev lights.
#include "App/Source/Input/hwinput.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/InputState.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "Framework/Timer.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace input_detail {

namespace {

// The one object behind G(): ports, keyboard, mouse and controls sit in it by value, so a pointer
// into its tables holds for as long as the object does.
InputGlobals gState;

double MonotonicSeconds()
{
    return static_cast<double>(ReadMonotonicCounter()) / static_cast<double>(kCounterFrequency);
}

// Called through a pointer so that another clock can drive input time; SetRealTimeSource with null
// and Reset both put the monotonic clock back.
double (*gRealTime)() = &MonotonicSeconds;

} // namespace

InputGlobals& G() { return gState; }

// Compares addresses, so only a pointer to one of the manager's own slots gives a port; null or a
// copy of a slot gives -1.
int PortOf(const InputDevice* device)
{
    for (int port = 0; port < HWInput::kControllerSlotCount; ++port) {
        if (&G().slots[port] == device)
            return port;
    }
    return -1;
}

} // namespace input_detail

using namespace input_detail;
using enum pf::ControlIndex;

namespace {

// Wheels whose product name holds this take the rev-light command; the name stays as
// the wheels report it.
constexpr const char* kRevLightProduct = "G27";
// Seconds between two rev-light commands to one wheel.
constexpr float kRevLightPeriod = 0.05f;
constexpr float kIdleRevLevel = 0.1f;
// Larger than the number of ports: further controllers are still listed here, and OnEnumDevice
// then drops those that find no free port.
constexpr int kMaxEnumerated = 16;

// Only the game's own trace: the phases write while the session is not running.
bool TracePhase() { return gGame.GetState() != kStateRunning; }

bool IsServer() { return NetComm::IsServerNode(); }

} // namespace

// ---- Life cycle ----

int HWInput::Enter()
{
    TRACE(2, "Entered HWInput::Enter()");
    NamedEventRegistry* events = NamedEventRegistry::Instance();
    events->Register(
        "RESTART_INPUT",
        [](NamedEvent*, int, void*) {
            HWInput::OnRestartInput();
            return 0;
        },
        nullptr, true);
    events->Register(
        "RELOAD_CONTROLSET",
        [](NamedEvent*, int, void*) {
            HWInput::OnReloadControlSet();
            return 0;
        },
        nullptr, true);
    InitMouse();
    if (!IsServer())
        HideCursor();
    InitControlNames();
    return 0;
}

int HWInput::Setup()
{
    if (TracePhase())
        TRACE(2, "Entered HWInput::Setup()");
    InputGlobals& g = G();
    // The flag is cleared here and set again by Exit, so a repeated Setup leaves the keyboard
    // state alone and the first one after Exit builds it anew.
    if (g.directInputPending) {
        InitKeyboard(g.window, g.backgroundKeyboard);
        g.directInputPending = false;
    }
    // Opens what the ports already hold. The releases that follow set each port's type to 0, which
    // is what makes the second round of Init enumerate again instead of reopening the stored
    // controllers.
    for (InputDevice& slot : g.slots)
        slot.Init();
    // Each port then starts from a fresh enumeration.
    for (int port = kControllerSlotCount - 1; port >= 0; --port)
        g.slots[port].Release();
    for (InputDevice& slot : g.slots)
        slot.Init();
    return ApplyControlSet();
}

int HWInput::Init()
{
    if (TracePhase())
        TRACE(2, "Entered HWInput::Init()");
    ApplyAxisSettings();
    ApplyControlSet();
    ResetKeyModes();
    return 0;
}

int HWInput::Restart()
{
    if (TracePhase())
        TRACE(2, "Entered HWInput::Restart()");
    // The right and bottom edges are inclusive: a screen 1920 wide gives 0 to 1919.
    SetMouseArea(0, 0, gVidMan.GetScreenWidth() - 1, gVidMan.GetScreenHeight() - 1);
    ResetKeyboard();
    const ControlSet* set = GetCurrentControlSet();
    if (set && set->ffb.effectsLevel.GetNumber() != 0)
        StartForceFeedback();
    InputGlobals& g = G();
    // Worked out only here, so a gear binding changed later counts after the next Restart. A
    // control of the key kind with kNoKey is unbound; one of another kind counts as bound without
    // a look at its key.
    g.gearControlsBound = false;
    for (int control = kCtlReverseGear; control <= kCtlSixthGear; ++control) {
        const ControlState& state = g.controls[control];
        if (state.kind != ControlState::kKey || state.key != kNoKey)
            g.gearControlsBound = true;
    }
    return 0;
}

int HWInput::Post()
{
    if (TracePhase())
        TRACE(2, "Entered HWInput::Post()");
    InputGlobals& g = G();
    g.mouse.captured = 0;
    FillKeyStates(1);
    // The effects run on the controllers' actuator axes, so they are released before the slots
    // close their handles.
    if (g.ffbEffectsExist)
        ReleaseEffects();
    for (InputDevice& slot : g.slots)
        slot.Release();
    return 0;
}

int HWInput::Exit()
{
    TRACE(2, "Entered HWInput::Exit()");
    InputGlobals& g = G();
    // Harmless after Post: a slot without a handle only has its type set to 0 again.
    for (InputDevice& slot : g.slots)
        slot.Release();
    DestroyCursors();
    g.keyboard.present = false;
    g.keyboard.acquired = false;
    g.keyboard.deviceType = 0;
    g.directInputPending = true;
    NamedEventRegistry::Instance()->Unregister("RESTART_INPUT");
    NamedEventRegistry::Instance()->Unregister("RELOAD_CONTROLSET");
    return 0;
}

void HWInput::Update(float dt)
{
    // Polling goes first so that the controls are worked out from this frame's device state.
    PollDevices(dt);
    UpdateControls();
    UpdateWheelLights(dt);
}

void HWInput::OnRestartInput() { Restart(); }

void HWInput::OnReloadControlSet()
{
    // Read again only: the next Init or Setup applies it.
    if (ControlSet* set = GetCurrentControlSet()) {
        // A copy, so that the path does not depend on the object that Load is about to change.
        const std::string path = set->GetFilePath();
        set->Load(path.c_str());
    }
}

// ---- Devices ----

int HWInput::InitKeyboard(plat::WindowHandle, bool)
{
    // The window layer keeps the keyboard whatever the window's state, so the background
    // choice of the dedicated server needs nothing more here.
    KeyboardDevice& keyboard = G().keyboard;
    std::memset(keyboard.mode, 1, sizeof(keyboard.mode));
    std::memset(keyboard.status, 0, sizeof(keyboard.status));
    for (double& timer : keyboard.repeatTimer)
        timer = 0.0;
    // Half a second before the first repeat, then one every 0.1 s.
    keyboard.repeatDelay = -0.5;
    keyboard.repeatInterval = -0.1;
    keyboard.focus = kFocusGameKeys;
    keyboard.deviceType = KeyboardDevice::kTypeKeyboard;
    keyboard.present = true;
    keyboard.acquired = true;
    return 0;
}

void HWInput::OnEnumDevice(const plat::input::ControllerInfo& instance, int32_t kind)
{
    InputGlobals& g = G();
    if (kind == KeyboardDevice::kTypeKeyboard) {
        g.keyboard.deviceType = KeyboardDevice::kTypeKeyboard;
        return;
    }
    if (kind != InputDevice::kTypeGameController)
        return;
    // Ports fill in enumeration order from 0, and a fourth controller is ignored. The count is
    // also the next free index, so it must be set to 0 before each enumeration.
    if (g.controllerCount < kControllerSlotCount) {
        g.slots[g.controllerCount].SetInstance(InputDevice::kTypeGameController, instance);
        ++g.controllerCount;
    }
}

InputDevice* HWInput::GetInputDevice(int index)
{
    return index >= 0 && index < kControllerSlotCount ? &G().slots[index] : nullptr;
}

int HWInput::GetControllerCount() { return G().controllerCount; }

int HWInput::CountConnectedControllers()
{
    plat::input::ControllerInfo found[kMaxEnumerated];
    // A negative result becomes 0 and five controllers count as 3, so the value compares directly
    // with GetControllerCount.
    return std::clamp(plat::input::EnumerateControllers(found, kMaxEnumerated), 0, kControllerSlotCount);
}
KeyboardDevice& HWInput::GetKeyboard() { return G().keyboard; }
void HWInput::SetBackgroundKeyboard(bool background) { G().backgroundKeyboard = background; }

int32_t HWInput::SendDeviceEscape(InputDevice* device, float level, float low, float high)
{
    if (!device || !device->device)
        return plat::input::kErrPointer;
    // The command is 20 bytes: its own size at 0, the value 1 at 4, then level, low and high as
    // floats at 8, 12 and 16.
    uint8_t block[20];
    auto put32 = [&](int offset, uint32_t value) {
        // Writes the low byte first whatever the host's byte order: the size 20 becomes 14 00 00
        // 00 in hex.
        for (int i = 0; i < 4; ++i)
            block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto putFloat = [&](int offset, float value) {
        uint32_t bits = 0;
        // Copies the float's bit pattern without converting the number: 1.0f is sent as
        // 0x3F800000.
        std::memcpy(&bits, &value, sizeof(bits));
        put32(offset, bits);
    };
    put32(0, sizeof(block));
    put32(4, 1);
    putFloat(8, level);
    putFloat(12, low);
    putFloat(16, high);
    return plat::input::Escape(device->device, block, sizeof(block));
}

void HWInput::UpdateWheelLights(float dt)
{
    // The idle level stands unless the local player is driving in a running session, outside menus
    // and replays, with their own car in view. The null test of the player slot comes before its
    // vehicle is read.
    float level = kIdleRevLevel;
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!ReplayManager::IsPlaybackState() && !Options::IsMenuActive() && gGame.GetState() == kStateRunning &&
        gDynMan.IsLocalPlayerPresent() && player && gDynMan.GetViewedSlot() == player)
        level = player->GetVehicle().GetRevFraction();
    for (InputDevice& slot : G().slots)
        slot.UpdateWheelLights(level, dt);
}

void InputDevice::SetInstance(int32_t type, const plat::input::ControllerInfo& info)
{
    // Stores the description only; the controller is opened by the port's next Init.
    instance = info;
    deviceType = type;
}

const char* InputDevice::GetProductName() const
{
    // Release leaves the old description in place, so the type decides whether the name is still
    // valid.
    return deviceType == kTypeGameController ? instance.productName : nullptr;
}

int InputDevice::Init()
{
    // Clears the rev-light flag too; it returns only if the product name matches further down.
    sourceFlags = 0;
    for (int axis = 0; axis < kAxes; ++axis) {
        deadZoneFraction[axis] = 0.05f;
        sensitivity[axis] = 1.0f;
    }
    // A port with nothing stored enumerates for all ports: the count restarts at 0 and
    // OnEnumDevice refills them from port 0. With one controller connected, port 1 stays empty and
    // gives -1, while port 0 is just given its description again.
    if (deviceType != kTypeGameController) {
        G().controllerCount = 0;
        plat::input::ControllerInfo found[kMaxEnumerated];
        // Keeps the loop inside the array should the reported count exceed its size.
        const int count = std::min(plat::input::EnumerateControllers(found, kMaxEnumerated), kMaxEnumerated);
        for (int i = 0; i < count; ++i)
            HWInput::OnEnumDevice(found[i], kTypeGameController);
        if (deviceType != kTypeGameController)
            return -1;
    }
    // A repeated Init closes the earlier handle first, since the open below overwrites it.
    if (device) {
        plat::input::CloseController(device);
        device = nullptr;
    }
    device = plat::input::OpenController(instance);
    if (!device)
        return -1;
    plat::input::Unacquire(device);
    if (plat::input::GetCapabilities(device, &caps) != plat::input::kOk)
        return -1;
    plat::input::Acquire(device);
    if (FindTextNoCase(instance.productName, kRevLightProduct)) {
        // Must be set before the test, which returns at once without it.
        sourceFlags |= kRevLights;
        TestWheelLights();
    }
    return Refresh();
}

void InputDevice::Release()
{
    // Done even when no handle is open, so that the next Init enumerates instead of trusting the
    // stored description.
    deviceType = 0;
    if (!device)
        return;
    plat::input::Unacquire(device);
    plat::input::CloseController(device);
    device = nullptr;
}

void InputDevice::TestWheelLights()
{
    if (!(sourceFlags & kRevLights) || !device)
        return;
    // Full level, then zero: the lights are switched on and off again once.
    HWInput::SendDeviceEscape(this, 1.0f, 0.5f, 1.0f);
    HWInput::SendDeviceEscape(this, 0.0f, 0.5f, 1.0f);
    // Below zero, so the next UpdateWheelLights sends the real level without waiting.
    revLightTimer = -1.0f;
}

void InputDevice::UpdateWheelLights(float level, float dt)
{
    if (!(sourceFlags & kRevLights))
        return;
    revLightTimer -= dt;
    if (revLightTimer >= 0.0f)
        return;
    // Set afresh, not added to, so one long frame brings one command and no burst. With a dt of
    // 0.02 the timer runs 0.03, 0.01, -0.01 and a command goes out every third frame.
    revLightTimer = kRevLightPeriod;
    const ControlSet* set = HWInput::GetCurrentControlSet();
    // The range is read from the control set at each send, so a change shows with the next
    // command.
    if (device && set)
        HWInput::SendDeviceEscape(this, level, set->revLightRangeLow.Get(), set->revLightRangeHigh.Get());
}

// ---- State ----

ControlSet* HWInput::GetCurrentControlSet() { return gPlayerFile.controlSet; }

namespace {
bool gRestartRequested = false;
}
void HWInput::SetRestartRequested(bool requested) { gRestartRequested = requested; }
bool HWInput::IsRestartRequested() { return gRestartRequested; }

void HWInput::SetRealTimeSource(double (*now)()) { gRealTime = now ? now : &MonotonicSeconds; }
double HWInput::RealTime() { return gRealTime(); }

void HWInput::SetWindowHasFocus(bool focus) { G().appActive = focus; }
bool HWInput::GetWindowHasFocus() { return G().appActive; }
void HWInput::SetKeyboardLayout(intptr_t layout) { G().layout = layout; }
intptr_t HWInput::GetKeyboardLayout() { return G().layout; }
void HWInput::SetMainWindow(plat::WindowHandle window) { G().window = window; }

void HWInput::Reset()
{
    // InputDevice has no destructor that closes its handle, so the controllers must be closed
    // before the global is destroyed.
    for (InputDevice& slot : G().slots)
        slot.Release();
    // The controls point into the global's own tables, so it is rebuilt in place.
    G().~InputGlobals();
    new (&G()) InputGlobals();
    gRealTime = &MonotonicSeconds;
    HeadTracker::Reset();
}

} // namespace tarn
