#pragma once
// Game controllers: wheels, pedals, joysticks and pads. The input manager was written
// against a device interface that enumerates attached controllers, hands out a fixed
// state record per read (eight axes, four hats, 32 buttons), answers an axis range per
// axis and must be acquired before it can be read; these calls give it that shape.
//
// Two back ends: SDL2's joystick subsystem, and a null one without any controller
// (servers, machines without joysticks). The back end is chosen once, on first use: null
// when VORANTE_INPUT is "null", SDL when it is "sdl" or unset; when SDL's joystick
// subsystem cannot start, null.
//
// Keyboard and mouse are not here: they arrive through the window (Platform/Window).
#include <cstdint>
#include <string>
#include <vector>

namespace plat::input {

enum class InputBackend { Sdl, Null };

// Results. 0 is success; the failures carry the codes the input manager tests.
enum : int32_t {
    kOk = 0,
    kErrNotAcquired = static_cast<int32_t>(0x8007000C),
    kErrInputLost = static_cast<int32_t>(0x8007001E),
    kErrObjectNotFound = static_cast<int32_t>(0x80070002),
    kErrPointer = static_cast<int32_t>(0x80004003),
    kErrFail = static_cast<int32_t>(0x80004005),
};

constexpr int kAxisCount = 8; // X, Y, Z, RX, RY, RZ, slider 0, slider 1
constexpr int kHatCount = 4;
constexpr int kButtonCount = 32;
constexpr int kProductNameSize = 260;
// A hat at rest.
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;

// Capability flags.
enum : uint32_t {
    kCapsAttached = 0x1,
    kCapsForceFeedback = 0x100,
};

// One attached controller as the enumeration found it.
struct ControllerInfo {
    uint8_t guid[16] = {};
    char productName[kProductNameSize] = {};
    int32_t deviceIndex = -1; // position in the enumeration
};

struct ControllerCaps {
    uint32_t flags = 0;
    int32_t axes = 0;
    int32_t buttons = 0;
    int32_t hats = 0;
};

// One read. Axes report 0 .. 65535 (0 for an axis the device lacks); hats report
// hundredths of a degree clockwise from up (0, 4500 .. 31500) or kHatCentred; a pressed
// button has bit 7 set.
struct ControllerState {
    int32_t axes[kAxisCount] = {};
    uint32_t hats[kHatCount] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
    uint8_t buttons[kButtonCount] = {};
};

struct ControllerRecord;
using ControllerHandle = ControllerRecord*;

InputBackend GetInputBackend();
// Chooses the back end before first use; false once the input system has started.
bool SelectInputBackend(InputBackend backend);

// The attached controllers in a stable order (the order they were attached in); stores
// at most capacity and returns how many are attached.
int EnumerateControllers(ControllerInfo* out, int capacity);

// Opens the controller the enumeration reported; null when it is gone. A new handle is
// not acquired.
ControllerHandle OpenController(const ControllerInfo& info);
void CloseController(ControllerHandle controller);

// Acquiring makes reads possible. A controller that was unplugged is found again when a
// device of the same GUID and name is attached; until then acquiring fails with
// kErrInputLost.
int32_t Acquire(ControllerHandle controller);
int32_t Unacquire(ControllerHandle controller);
// Brings the state of every open controller up to date (once per frame is enough).
int32_t Poll(ControllerHandle controller);
// kErrNotAcquired before Acquire, kErrInputLost once the device is unplugged (which
// also unacquires it).
int32_t GetState(ControllerHandle controller, ControllerState* state);
int32_t GetCapabilities(ControllerHandle controller, ControllerCaps* caps);
// The range of axis 0..7; kErrObjectNotFound for an axis the device lacks.
int32_t GetAxisRange(ControllerHandle controller, int axis, int32_t* minimum, int32_t* maximum);
// The vendor command channel. This platform has no such channel: the block is kept as
// the last one sent and the call succeeds. kErrPointer without a controller.
int32_t Escape(ControllerHandle controller, const uint8_t* block, int size);
// The blocks sent through Escape to this controller since it was opened (the latest 16).
std::vector<std::vector<uint8_t>> SentEscapes(ControllerHandle controller);

// Closes every controller and forgets the chosen back end (program start state).
void ResetInputSystem();

} // namespace plat::input
