// Input sources: the keyboard's keys and the 203 numbered controller sources (half-axes,
// buttons and hat directions of the three ports, and the mouse), their names, and the
// polling that gives them their values every frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/InputState.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"

namespace tarn {

using namespace input_detail;
using enum pf::ControlIndex;

namespace {

// A key's repeat fires when its timer reaches 0; the tolerance absorbs the rounding of
// summed frame times.
constexpr double kRepeatTolerance = 1e-6;
// Controllers that failed to read are tried again after this many seconds.
constexpr double kReacquireInterval = 3.0;
// Room for 15 characters and the terminating zero; snprintf cuts anything longer, which matters
// for the translated names GetKeyName builds.
constexpr int kNameSize = 16;

constexpr const char* kAxisSuffixes[6] = {"X", "Y", "Z", "RX", "RY", "RZ"};
constexpr const char* kHatDirections = "URDL";
// Clockwise from up in hundredths of a degree, in the same order as the letters of kHatDirections:
// index 1 is both 'R' and 9000.
constexpr uint32_t kHatAngles[4] = {0, 9000, 18000, 27000};

// The names indexed by source number. Source 0 belongs to no port or mouse block, so its name
// stays the empty string set here.
struct SourceNames {
    char names[kSourceCount][kNameSize] = {};

    SourceNames()
    {
        for (int port = 0; port < HWInput::kControllerSlotCount; ++port) {
            const int joy = port + 1;
            for (int a = 0; a < 6; ++a) {
                // Two sources per axis, the plus half first. For port 1 and a = 3 this gives
                // source 65 + 6 = 71, "JOY2 RX+", and 72 is "JOY2 RX-".
                std::snprintf(names[kFirstAxisSource[port] + 2 * a], kNameSize, "JOY%d %s+", joy, kAxisSuffixes[a]);
                std::snprintf(names[kFirstAxisSource[port] + 2 * a + 1], kNameSize, "JOY%d %s-", joy, kAxisSuffixes[a]);
            }
            for (int b = 0; b < 32; ++b)
                std::snprintf(names[kFirstButtonSource[port] + b], kNameSize, "JOY%d B%d", joy, b + 1);
            // Hats and sliders are numbered from 0 in their names, buttons from 1. Source 51 is 45
            // + 4 * 1 + 2, so it reads "JOY1 P1D".
            for (int h = 0; h < 4; ++h)
                for (int d = 0; d < 4; ++d)
                    std::snprintf(names[kFirstHatSource[port] + 4 * h + d], kNameSize, "JOY%d P%d%c", joy, h,
                                  kHatDirections[d]);
            for (int s = 0; s < 2; ++s) {
                std::snprintf(names[kFirstSliderSource[port] + 2 * s], kNameSize, "JOY%d S%d+", joy, s);
                std::snprintf(names[kFirstSliderSource[port] + 2 * s + 1], kNameSize, "JOY%d S%d-", joy, s);
            }
        }
        // Sources 129 to 138, between the blocks of the second and third port.
        static constexpr const char* kMouse[10] = {"MOUSE X+", "MOUSE X-", "MOUSE Y+", "MOUSE Y-", "MOUSE Z+",
                                                   "MOUSE Z-", "MOUSE A",  "MOUSE B",  "MOUSE C",  "MOUSE D"};
        for (int i = 0; i < 10; ++i)
            std::snprintf(names[129 + i], kNameSize, "%s", kMouse[i]);
    }
};

const SourceNames& Names()
{
    // Built on the first call and kept until the program ends, so the pointers GetInputSourceName
    // hands out stay good.
    static const SourceNames names;
    return names;
}

// An empty name in the table still ends GetKeyName's search: the key is known but shown without
// text.
struct FixedKeyName {
    int code;
    const char* name;
};

// Keys whose name is fixed text; every other key of the main block is named by its
// character in the player's layout.
constexpr FixedKeyName kFixedKeyNames[] = {
    {0, "PAUSE"},  {1, "ESC"},    {14, "BACKSP"}, {15, "TAB"},     {28, "ENTER"},   {29, "CTRL"},    {42, "LF SHFT"},
    {54, "RT_SHFT"}, {55, "KP *"}, {56, "ALT"},   {57, "SPACE"},   {58, "CAPS"},    {59, "F1"},      {60, "F2"},
    {61, "F3"},    {62, "F4"},    {63, "F5"},     {64, "F6"},      {65, "F7"},      {66, "F8"},      {67, "F9"},
    {68, "F10"},   {69, "NUM LK"}, {70, "SCR LK"}, {71, "KP 7"},   {72, "KP 8"},    {73, "KP 9"},    {74, "KP -"},
    {75, "KP 4"},  {76, "KP 5"},  {77, "KP 6"},   {78, "KP +"},    {79, "KP 1"},    {80, "KP 2"},    {81, "KP 3"},
    {82, "KP 0"},  {83, "KP ."},  {84, ""},       {85, ""},        {87, "F11"},     {88, "F12"},     {89, ""},
    {156, "KP ENT"}, {157, "CTRL"}, {181, "KP /"}, {183, "PRT SCR"}, {184, "RT ALT"}, {185, "SPACE"}, {186, "CAPS"},
    {187, "F1"},   {188, "F2"},   {189, "F3"},    {190, "F4"},     {191, "F5"},     {192, "F6"},     {193, "F7"},
    {194, "F8"},   {195, "F9"},   {196, "F10"},   {197, "NUM LK"}, {198, "SCR LK"}, {199, "HOME"},   {200, "UP"},
    {201, "PG UP"}, {203, "LEFT"}, {205, "RIGHT"}, {207, "END"},   {208, "DOWN"},   {209, "PG DN"},  {210, "INSERT"},
    {211, "DELETE"}, {212, "LF WIN"}, {213, "RT WIN"}, {214, "APPS"},
};

// GetKeyName asks this before it indexes gLayoutKeyNames, so the ranges here also keep that index
// within bounds.
bool IsLayoutNamedKey(int code)
{
    return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
           (code >= 43 && code <= 53) || code == 86;
}

// One buffer per key code, so the names of two different keys can be held at the same time. Asking
// for the same key again rewrites its buffer.
char gLayoutKeyNames[kKeyTableSize][kNameSize];

// Goes by the position of the keys, not by the player's layout: ten keys of the upper row, nine of
// the middle one and seven of the lower one.
bool IsLetterKey(int code)
{
    return (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) || (code >= 0x2C && code <= 0x32);
}

// Keys looked at together when passing over the quiet ones.
constexpr int kQuietBlock = 8;
// The first condition lets the last block end exactly at the end of the status table; the second
// keeps the block reads inside the frame's key array.
static_assert(kKeyTableSize % kQuietBlock == 0 && kKeyTableSize <= plat::kKeyCount);

// Whether none of the keys from `first` on in a block is read as down or has anything
// left in its status: such keys stay as they are and give no event.
bool QuietBlock(const uint8_t* state, const uint8_t* status, int first)
{
    // memcpy reads eight bytes at once without asking for alignment. The block size must stay
    // equal to the size of these integers.
    uint64_t read = 0;
    uint64_t left = 0;
    std::memcpy(&read, state + first, kQuietBlock);
    std::memcpy(&left, status + first, kQuietBlock);
    return (read | left) == 0;
}

// Bends a deflection of 0 to 1 while keeping both ends in place. The sensitivity is the slope at
// 0: with 0.5, a deflection of 0.5 becomes 0.5 * (0.5 + 0.5 * 0.5) = 0.375; with 2 it becomes
// 0.75.
float Shape(float out, float sensitivity)
{
    if (sensitivity == 1.0f)
        return out;
    return out * (sensitivity + (1.0f - sensitivity) * out);
}

} // namespace

namespace input_detail {

// Axes 6 and 7 are the sliders, whose sources lie apart from the other six axes: axis 6 of port 1
// is source 125, while its axis 5 is 75.
int PlusSourceOfAxis(int port, int axis)
{
    return axis < 6 ? kFirstAxisSource[port] + 2 * axis : kFirstSliderSource[port] + 2 * (axis - 6);
}

InputGlobals::InputGlobals()
{
    int n = 0;
    // Appends the entries in source order, so a minus half directly follows its plus half.
    // PollDevices relies on that when it takes the entry after axisPlus.
    auto addHalves = [&](int first, int last) {
        for (int source = first; source <= last; ++source) {
            HalfAxisEntry& entry = halfAxes[n++];
            entry.source = static_cast<int16_t>(source);
            // Every range passed below starts at an odd number, which makes the odd sources the
            // plus halves.
            const bool plus = (source % 2) == 1;
            entry.lower = plus ? 0.0f : -1.0f;
            entry.upper = plus ? 1.0f : 0.0f;
        }
    };
    // The six ranges add up to 12 + 16 + 4 + 12 + 4 + 4 = 52 entries, exactly kHalfAxisEntries.
    // Nothing checks n, so a new range needs a larger array.
    addHalves(1, 12);
    // Two neighbouring blocks in one range: the sliders of port 0 (61 to 64) and the axes of port
    // 1 (65 to 76).
    addHalves(61, 76);
    addHalves(125, 128);
    addHalves(139, 150);
    addHalves(199, 202);
    // The X and Y halves of the mouse. Its Z halves, 133 and 134, have names but no entry here.
    addHalves(129, 132);
    for (int port = 0; port < HWInput::kControllerSlotCount; ++port) {
        for (int b = 0; b < 32; ++b)
            buttons[port * 32 + b].source = static_cast<int16_t>(kFirstButtonSource[port] + b);
        // Four directions to a hat: i = 6 is source 51 on port 0, the second hat's down, with the
        // angle 18000.
        for (int i = 0; i < 16; ++i) {
            DigitalEntry& hat = hats[port * 16 + i];
            hat.source = static_cast<int16_t>(kFirstHatSource[port] + i);
            hat.angle = kHatAngles[i % 4];
        }
    }
    for (int i = 0; i < kMouseButtons; ++i)
        mouseButtons[i].source = static_cast<int16_t>(135 + i);
    // Has to come after the ranges above, as it looks up the finished entries and keeps pointers
    // to them.
    for (int port = 0; port < HWInput::kControllerSlotCount; ++port) {
        for (int axis = 0; axis < InputDevice::kAxes; ++axis) {
            const int source = PlusSourceOfAxis(port, axis);
            for (HalfAxisEntry& entry : halfAxes) {
                if (entry.source == source)
                    axisPlus[port][axis] = &entry;
            }
        }
    }
    for (InputDevice& slot : slots) {
        slot.deviceType = InputDevice::kTypeUnfound;
        slot.revLightTimer = -1.0f;
    }
    // Mode 1 takes the default branch in PollKeyboard, so held keys repeat by their timers until a
    // caller chooses otherwise.
    std::memset(keyboard.mode, 1, sizeof(keyboard.mode));
}

} // namespace input_detail

// Null for a source that is no half-axis, such as a button, a hat direction or source 0.
HalfAxisEntry* HWInput::FindHalfAxis(int32_t source)
{
    for (HalfAxisEntry& entry : G().halfAxes) {
        if (entry.source == source)
            return &entry;
    }
    return nullptr;
}

// Turns a source number into an array index by its distance from the start of its block: source 80
// is 3 past 77 on port 1, so it is buttons[35], named "JOY2 B4". Null when the source is in none
// of the blocks.
DigitalEntry* HWInput::FindDigital(int32_t source)
{
    InputGlobals& g = G();
    for (int port = 0; port < kControllerSlotCount; ++port) {
        if (source >= kFirstButtonSource[port] && source < kFirstButtonSource[port] + 32)
            return &g.buttons[port * 32 + source - kFirstButtonSource[port]];
        if (source >= kFirstHatSource[port] && source < kFirstHatSource[port] + 16)
            return &g.hats[port * 16 + source - kFirstHatSource[port]];
    }
    if (source >= 135 && source < 135 + kMouseButtons)
        return &g.mouseButtons[source - 135];
    return nullptr;
}

// ---- Polling ----

void HWInput::PollDevices(float dt)
{
    PollKeyboard(dt);
    // Runs once per poll whether or not a controller is present, because queued mouse button
    // changes are let through one per poll.
    ApplyWaitingMouseButtons();
    InputGlobals& g = G();
    for (int port = 0; port < kControllerSlotCount; ++port) {
        InputDevice& slot = g.slots[port];
        // A port that is not polled is passed over whole; its entries keep the values they had.
        if (!(slot.sourceFlags & InputDevice::kSourcePolled))
            continue;
        slot.Poll();
        for (int axis = 0; axis < InputDevice::kAxes; ++axis) {
            HalfAxisEntry* plus = g.axisPlus[port][axis];
            // Splits one signed position into its two halves. A position of 0.4 gives plus 0.4 and
            // minus 0; -0.7 gives plus 0 and minus -0.7, so a minus half is zero or negative.
            HalfAxisEntry* minus = plus + 1;
            const float value = slot.processed[axis];
            plus->value = value > plus->lower ? value : 0.0f;
            minus->value = value < minus->upper ? value : 0.0f;
        }
        for (int b = 0; b < 32; ++b) {
            DigitalEntry& entry = g.buttons[port * 32 + b];
            const int32_t pressed = slot.buttons[b];
            // A level entry follows the button. Any other gives 1 only in the poll where the press
            // begins, and the latch holds it at 0 until release: down, down, up, down reads as 1,
            // 0, 0, 1.
            if (entry.level) {
                entry.value = pressed;
            } else if (pressed) {
                entry.value = entry.latch ? 0 : 1;
                entry.latch = 1;
            } else {
                entry.value = 0;
                entry.latch = 0;
            }
        }
        static constexpr uint32_t kHatFlags[4] = {InputDevice::kHat1, InputDevice::kHat2, InputDevice::kHat3,
                                                  InputDevice::kHat4};
        // Stops at the first missing hat. Refresh sets these flags from the first hat upward, so
        // there is no gap to step over.
        for (int h = 0; h < 4 && (slot.sourceFlags & kHatFlags[h]); ++h) {
            for (int d = 0; d < 4; ++d) {
                DigitalEntry& entry = g.hats[port * 16 + h * 4 + d];
                // The angle has to match exactly: 9000 sets the right direction alone.
                entry.value = slot.hats[h] == entry.angle ? 1 : 0;
            }
        }
    }
}

// Works in two passes: the first brings every key's status up to date, the second turns the
// statuses into the event list. The list can therefore leave out presses that the first pass held
// back.
void HWInput::PollKeyboard(float dt)
{
    InputGlobals& g = G();
    KeyboardDevice& k = g.keyboard;
    if (!k.present)
        return;
    // Emptied before the activity check, so an inactive program does not see the last frame's
    // events again.
    k.eventCount = 0;
    if (!g.appActive)
        return;
    if (!k.acquired)
        k.acquired = true; // the window's keyboard is always there to be read again
    // The frame's own read: a press and its release between two frames still make one
    // press here, held for this frame.
    const plat::KeyboardFrame& frame = plat::ReadKeyboardFrame();
    const uint8_t* state = frame.state;
    // These bits are joined to the key code in an event word; the code itself stays in the low
    // byte, where readers mask it with 0xFF.
    uint16_t modifiers = 0;
    if ((state[0x1D] | state[0x9D]) & 0x80)
        modifiers |= kEventCtrl;
    if (state[0x38] & 0x80)
        modifiers |= kEventAlt;
    if ((state[0x2A] | state[0x36]) & 0x80)
        modifiers |= kEventShift;
    if (state[0x45] & 0x80)
        modifiers |= kEventNumLock;
    // Most keys are up with nothing left of them, frame after frame (and on every turn of
    // a movie's loop): eight at a time are passed over while both their read and their
    // status are empty, and the clock is asked once a key is down.
    double now = -1.0;
    bool timeRead = false;
    for (int code = 1; code < kKeyTableSize; ++code) {
        // Keys 1 to 7 are looked at singly; blocks begin at 8. Adding 7 and then the loop's own
        // step moves from 8 to 16.
        if (code % kQuietBlock == 0 && QuietBlock(state, k.status, code)) {
            code += kQuietBlock - 1;
            continue;
        }
        if ((state[code] & 0x80) && !timeRead) {
            now = RealTime();
            timeRead = true;
        }
        // A key under SuppressKey counts as up until its time has passed. If it is still down
        // then, it comes through as a new press. The clock value is compared only for keys that
        // are down, for which it has been read.
        const bool down = (state[code] & 0x80) && now >= k.ignoreUntil[code];
        uint8_t& status = k.status[code];
        if (!down) {
            status = 0;
            continue;
        }
        // A key held since an earlier poll: mode 0 gives no further event, mode 2 gives one on
        // every poll, and other modes repeat by the timer. Each branch overwrites the whole
        // status, which also drops kKeyPressedNow after one poll.
        if (status & kKeyHeld) {
            switch (k.mode[code]) {
            case 0:
                status = kKeyHeld;
                break;
            case 2:
                status = kKeyHeld | kKeyEvent;
                break;
            default:
                // Timers are negative and count up to 0. With a delay of 0.5, an interval of 0.1
                // and frames of 0.05, the first repeat comes ten polls after the press and the
                // next ones two polls apart.
                k.repeatTimer[code] += dt;
                if (k.repeatTimer[code] >= -kRepeatTolerance) {
                    status = kKeyHeld | kKeyEvent;
                    // Set anew rather than added to, so a long frame gives one repeat and not a
                    // burst.
                    k.repeatTimer[code] = k.repeatInterval;
                } else {
                    status = kKeyHeld;
                }
                break;
            }
        } else {
            status = kKeyHeld | kKeyEvent | kKeyPressedNow;
            k.repeatTimer[code] = k.repeatDelay;
        }
    }
    // The presses of this read first, in the order they arrived, so that quick typing
    // keeps its order; then the repeats, and the presses the window layer did not bring
    // now (a key let through after SuppressKey, a status cleared under a held key), by
    // key number.
    const auto addEvent = [&k, modifiers](int code) {
        // Events beyond the list's capacity are dropped; the key's status still shows them to
        // KeyEvent.
        if (k.eventCount < kMaxKeyEvents)
            k.events[k.eventCount++] = static_cast<uint16_t>(code | modifiers);
    };
    for (int i = 0; i < frame.pressedCount; ++i) {
        const int code = frame.pressed[i];
        // The frame lists the press even when the key is being ignored; the status check keeps
        // such a press out.
        if (k.status[code] & kKeyPressedNow)
            addEvent(code);
    }
    for (int code = 1; code < kKeyTableSize; ++code) {
        if (code % kQuietBlock == 0 && QuietBlock(state, k.status, code)) {
            code += kQuietBlock - 1;
            continue;
        }
        const uint8_t status = k.status[code];
        // The loop above has already added the presses the frame marks as new; without this test
        // they would be listed twice.
        const bool listed = (status & kKeyPressedNow) && (state[code] & plat::kFrameKeyPressedNow);
        if ((status & kKeyEvent) && !listed)
            addEvent(code);
    }
    // Exclusive-or lets Shift and Caps Lock cancel each other. Letters alone are touched, so
    // digits and signs keep their plain Shift state.
    if (state[0x3A] & 0x80) {
        for (int i = 0; i < k.eventCount; ++i) {
            if (IsLetterKey(k.events[i] & 0xFF))
                k.events[i] ^= kEventShift;
        }
    }
}

// Writes one value to both the status and the mode. With 0, a key still held counts as a new press
// at the next poll and then gives no repeats.
void HWInput::SetKeyStates(int code, uint8_t value)
{
    if (code <= 0 || code >= kKeyTableSize)
        return;
    KeyboardDevice& k = G().keyboard;
    k.status[code] = value;
    k.mode[code] = value;
}

// True only while the game keys have the focus. The range check comes first because it guards the
// index into the status table.
bool HWInput::KeyEvent(int code)
{
    const KeyboardDevice& k = G().keyboard;
    return code > 0 && code < kKeyTableSize && (k.focus & kFocusGameKeys) && (k.status[code] & kKeyEvent);
}

int32_t InputDevice::ReadState(plat::input::ControllerState* state)
{
    // The poll's own result is not looked at; a lost device shows in what GetState returns.
    plat::input::Poll(device);
    return plat::input::GetState(device, state);
}

// Reads the device and turns its raw axes into positions from -1 to 1. On each early return the
// values of the last good read stay in place.
void InputDevice::Poll()
{
    if (!device)
        return;
    plat::input::ControllerState state;
    int32_t result = ReadState(&state);
    if (result == plat::input::kErrNotAcquired || result == plat::input::kErrInputLost) {
        InputGlobals& g = G();
        const double now = HWInput::RealTime();
        // The time is shared by all ports, so an attempt for one port also holds back the others
        // for the interval.
        if (now - g.lastReacquire < kReacquireInterval)
            return;
        // Noted before the attempt, so that a failed one waits its turn too.
        g.lastReacquire = now;
        if (plat::input::Acquire(device) != plat::input::kOk)
            return;
        result = ReadState(&state);
    }
    if (result != plat::input::kOk)
        return;
    for (int axis = 0; axis < kAxes; ++axis) {
        const float r = static_cast<float>(state.axes[axis]);
        raw[axis] = r;
        float out = 0.0f;
        if (r == 0.0f) {
            // The end of travel, whatever the calibration.
            out = -1.0f;
        } else if (r < centre[axis]) {
            // The reading is moved toward the centre by the dead band, and one that crosses the
            // centre gives 0. With a range of 0 to 1000, centre 500 and band 100, a raw 450
            // becomes 550 and gives 0; a raw 300 becomes 400 and gives -(100 / 400) = -0.25 at
            // sensitivity 1.
            const float v = r + deadBand[axis];
            if (!(deadBand[axis] != 0.0f && v > centre[axis]))
                out = -Shape(std::min(1.0f, (centre[axis] - v) * scaleBelow[axis]), sensitivity[axis]);
        } else {
            const float v = r - deadBand[axis];
            if (!(deadBand[axis] != 0.0f && v < centre[axis]))
                out = Shape(std::min(1.0f, (v - centre[axis]) * scaleAbove[axis]), sensitivity[axis]);
        }
        processed[axis] = out;
    }
    std::memcpy(hats, state.hats, sizeof(hats));
    // The top bit of the device's byte means pressed; it is reduced to 0 or 1.
    for (int b = 0; b < plat::input::kButtonCount; ++b)
        buttons[b] = (state.buttons[b] & 0x80) ? 1 : 0;
}

// Finds out again what the device offers. The flags are cleared first, so a failed read leaves
// them off; if the read works but the capabilities fail, the hats stay off and the axes keep their
// old calibration.
int InputDevice::Refresh()
{
    sourceFlags &= ~static_cast<uint32_t>(kSourceFlagsMask);
    if (!device)
        return -1;
    plat::input::ControllerState state;
    if (ReadState(&state) != plat::input::kOk)
        return -1;
    sourceFlags |= kSourcesAfterRead;
    if (plat::input::GetCapabilities(device, &caps) != plat::input::kOk)
        return -1;
    static constexpr uint32_t kHatFlags[4] = {kHat1, kHat2, kHat3, kHat4};
    for (int h = 0; h < 4; ++h) {
        if (caps.hats > h)
            sourceFlags |= kHatFlags[h];
    }
    if (caps.flags & plat::input::kCapsAttached) {
        for (int axis = 0; axis < kAxes; ++axis)
            CalibrateAxis(axis * 4);
    }
    return 0;
}

// Takes a byte offset into 32-bit axis values, hence the division by 4: offset 8 is axis 2.
void InputDevice::CalibrateAxis(int offset)
{
    const int axis = offset / 4;
    if (axis < 0 || axis >= kAxes)
        return;
    int32_t low = 0, high = 0;
    if (!device || plat::input::GetAxisRange(device, axis, &low, &high) != plat::input::kOk)
        return;
    const float minimum = static_cast<float>(low);
    const float maximum = static_cast<float>(high);
    const float range = maximum - minimum;
    axisMinimum[axis] = minimum;
    reciprocalRange[axis] = range != 0.0f ? 1.0f / range : 0.0f;
    centre[axis] = minimum + range * centreFraction[axis];
    // The dead zone is a fraction of the whole range, and half of it lies on each side: 0.2 of a
    // range of 1000 gives 100 each way.
    deadBand[axis] = range * deadZoneFraction[axis] * 0.5f;
    // Travel left on each side outside the dead band. Its reciprocal makes the end of travel come
    // out as 1; a side with no travel gets 0 instead of a division by zero.
    const float below = centre[axis] - (minimum + deadBand[axis]);
    const float above = (maximum - deadBand[axis]) - centre[axis];
    scaleBelow[axis] = below != 0.0f ? 1.0f / below : 0.0f;
    scaleAbove[axis] = above != 0.0f ? 1.0f / above : 0.0f;
}

void InputDevice::SetAxisSettings(int axis, float newSensitivity, float deadZone, float newCentre)
{
    if (axis < 0 || axis >= kAxes)
        return;
    deadZoneFraction[axis] = std::clamp(deadZone, 0.0f, 1.0f);
    sensitivity[axis] = std::max(newSensitivity, 0.0f);
    centreFraction[axis] = std::clamp(newCentre, 0.0f, 1.0f);
    // The limits and scales derive from the fractions just stored, so they are worked out again at
    // once, for all axes of an attached device.
    Refresh();
}

void HWInput::ApplyAxisSettings()
{
    const ControlSet* set = GetCurrentControlSet();
    if (!set)
        return;
    InputGlobals& g = G();
    for (int port = 0; port < std::min(g.controllerCount, kControllerSlotCount); ++port) {
        for (int axis = 0; axis < InputDevice::kAxes; ++axis) {
            // The stored sensitivity is doubled, so a setting of 0.5 becomes 1, where Shape
            // returns its input unchanged.
            g.slots[port].SetAxisSettings(axis, 2.0f * set->axis[port][axis][kAxisSensitivity].Get(),
                                          set->axis[port][axis][kAxisDeadZone].Get(),
                                          set->axis[port][axis][kAxisCenter].Get());
        }
    }
}

// ---- Keyboard ----

void HWInput::ResetKeyboard()
{
    // Repeat modes and repeat times are kept. With its status cleared, a key still held counts as
    // a new press at the next poll.
    KeyboardDevice& k = G().keyboard;
    k.eventCount = 0;
    std::memset(k.status, 0, sizeof(k.status));
    for (double& until : k.ignoreUntil)
        until = 0.0;
    std::memset(k.events, 0, sizeof(k.events));
}

void HWInput::SuppressKey(int code, float seconds)
{
    if (code <= 0 || code >= kKeyTableSize)
        return;
    KeyboardDevice& k = G().keyboard;
    k.status[code] = 0;
    for (int i = 0; i < k.eventCount; ++i) {
        if (k.events[i] == code) {
            // The entry becomes 0 and the count stays, so the other events keep their places.
            k.events[i] = 0;
            break;
        }
    }
    // At time 10 with 0.5 seconds the key reads as up until 10.5. Without a positive time it may
    // count as pressed again from the next poll.
    k.ignoreUntil[code] = seconds > 0.0f ? RealTime() + seconds : 0.0;
}

void HWInput::SetKeyRepeat(float delay, float interval)
{
    KeyboardDevice& k = G().keyboard;
    // Stored as negative numbers whatever the caller's sign, because the repeat timers count up to
    // 0.
    k.repeatDelay = -std::fabs(static_cast<double>(delay));
    k.repeatInterval = -std::fabs(static_cast<double>(interval));
}

void HWInput::FillKeyStates(int mode)
{
    std::memset(G().keyboard.mode, mode, sizeof(G().keyboard.mode));
}

// ---- Names ----

const char* HWInput::GetInputSourceName(int32_t kind, int32_t index)
{
    if (kind == kSourceKey)
        return GetKeyName(index);
    // An unknown kind gives null, while an index outside the table gives an empty string; callers
    // have to expect both.
    if (kind != kSourceController)
        return nullptr;
    if (index < 0 || index >= kSourceCount)
        return "";
    return Names().names[index];
}

const char* HWInput::GetKeyName(int code)
{
    for (const FixedKeyName& fixed : kFixedKeyNames) {
        if (fixed.code == code)
            return fixed.name;
    }
    // Codes that have neither a fixed name nor a layout character end here with an empty string.
    if (!IsLayoutNamedKey(code))
        return "";
    char* slot = gLayoutKeyNames[code];
    const int character = ScanCodeToBaseChar(code);
    // Built afresh on each call, so it follows a change of layout or language. A key without a
    // character gets a space in its place.
    std::snprintf(slot, kNameSize, "%c %s", character ? character : ' ', Dictionary::Translate("KEY"));
    AsciiUpperInPlace(slot);
    return slot;
}

int HWInput::ScanCodeToBaseChar(int code)
{
    // Only the low byte counts, so a whole event word with its modifier bits can be passed as
    // well.
    return plat::GetKeyLayoutChar((code % 0x8000) & 0xFF);
}

} // namespace tarn
