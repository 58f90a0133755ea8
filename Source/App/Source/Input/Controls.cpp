// The game's 79 controls: binding each to a key or a controller source from the current
// control set, their values every frame, the key modes of the keys other code reads
// directly, and the detection of the input a player presses to assign a control.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/InputState.h"

namespace tarn {

using namespace input_detail;
using enum pf::ControlIndex;

namespace {

// The position is the control number that bindings and the ranges in IsHeldControl and
// IsRepeatControl use, so the order must match ControlIndex. "Handbrake" is 42, for instance, and
// the held range 42..46 runs from it to "Look Roll Right".
constexpr const char* kControlNames[kControlCount] = {
    "Accelerate", "Brake", "Steer Left", "Steer Right", "Shift Up", "Shift Down", "Neutral", "Clutch",
    "Pit Speed Limiter", "LCD Mode", "Pit In Request", "Toggle Pit Menu", "Menu Select", "Menu Up", "Menu Down",
    "Menu Val.Increase", "Menu Val.Decrease", "Headlights", "Wipers / Tear off", "Brake Bias (F)", "Brake Bias (R)",
    "Time Acceleration", "Driver Nametags", "Reset Car", "Instant Replay", "Pause", "Driving View", "Look Left",
    "Look Right", "Look Behind", "Toggle Mouse Look", "Zero Mouse Look", "Center TrackIR", "Reverse Gear",
    "First Gear", "Second Gear", "Third Gear", "Fourth Gear", "Fifth Gear", "Sixth Gear", "Ignition", "Starter",
    "Handbrake", "Look Up", "Look Down", "Look Roll Left", "Look Roll Right", "Adjust Seat Fore", "Adjust Seat Aft",
    "Adjust Seat Up", "Adjust Seat Down", "Toggle Mirror", "Toggle HUD", "Toggle Ghost Car", "Toggle Raceline",
    "Toggle Track Map", "Realtime Chat", "Quick Chat #1", "Quick Chat #2", "Quick Chat #3", "Quick Chat #4",
    "Quick Chat #5", "Quick Chat #6", "Quick Chat #7", "Quick Chat #8", "Quick Chat #9", "Quick Chat #10",
    "Vote Yes", "Vote No", "Vote Next Session", "Vote Next Event", "Manual Camera Mode", "FreeFlight Camera Mode",
    "Cam Move Forward", "Cam Move Backward", "Cam Move Left", "Cam Move Right", "Next Camera", "Previous Camera",
};

// Keys every frame while held, and the buttons that follow the button.
bool IsHeldControl(int n)
{
    // The gears are missing here because KeyModeOf decides on them before it asks this list.
    return (n >= 0 && n <= 7) || n == 11 || (n >= 27 && n <= 29) || n == 31 || n == 32 || (n >= 42 && n <= 46) ||
           (n >= 73 && n <= 76);
}

// Keys that repeat while held.
bool IsRepeatControl(int n)
{
    return n == 9 || n == 15 || n == 16 || n == 19 || n == 20 || (n >= 47 && n <= 50);
}

bool GearButtonHold()
{
    const ControlSet* set = HWInput::GetCurrentControlSet();
    return set && set->gearSelectButtonHold.Get();
}

// The key mode and level flag a control binds with.
int KeyModeOf(int control)
{
    // Gears follow the player's setting instead of the fixed lists. With hold on,
    // GetDriverControls reads no gear button down as request 0, so the buttons must report for as
    // long as they are held.
    if (control >= kCtlReverseGear && control <= kCtlSixthGear)
        return GearButtonHold() ? 2 : 0;
    if (IsHeldControl(control))
        return 2;
    return IsRepeatControl(control) ? 1 : 0;
}

int LevelOf(int control) { return KeyModeOf(control) == 2 ? 1 : 0; }

// ApplyControlSet skips a control whose feature is off, which leaves the binding it had before.
bool IsControlFeatureOn(int control)
{
    if (control == kCtlToggleRaceline)
        return gGame.IsFeatureEnabled("RACELINE");
    if (control == kCtlToggleTrackMap)
        return gGame.IsFeatureEnabled("TRACKMAP");
    return true;
}

struct FixedMode {
    uint8_t code;
    uint8_t mode;
};

// Modes as KeyModeOf gives them: 2 held, 1 repeating, 0 neither. ResetKeyModes writes these first,
// so a control bound to one of the keys overrides its entry.
constexpr FixedMode kFixedKeyModes[] = {
    {0x1D, 2}, {0x9D, 2}, {0x38, 2}, {0x2A, 2}, {0x36, 2}, {0xB5, 2}, {0x37, 2}, {0x1A, 2}, {0x1B, 2},
    {0x4F, 2}, {0x50, 2}, {0x51, 2}, {0x4B, 2}, {0x4C, 2}, {0x4D, 2}, {0x47, 2}, {0x48, 2}, {0x49, 2},
    {0x0E, 2}, {0xC8, 2}, {0xD0, 2}, {0xCB, 2}, {0xCD, 2}, {0x0D, 1}, {0x0C, 1}, {0xD2, 0}, {0xC7, 0},
    {0xC9, 0}, {0xD3, 0}, {0xCF, 0}, {0xD1, 0}, {0xC5, 0}, {0x39, 0}, {0x4A, 0}, {0x4E, 0}, {0x57, 0},
    {0x58, 0},
};

constexpr int kUnassignable[] = {54, 87, 88, 156, 183, 197, 199, 201, 207, 209, 210, 211};

// Fractions of an axis's full travel. From a rest at 0.5 an axis must pass 0.85 or 0.15 to be
// detected; a rest below 0.075 or above 0.925 counts as lying at an end.
constexpr float kAssignThreshold = 0.35f;
constexpr float kRestingLow = 0.075f;
constexpr float kRestingHigh = 0.925f;
constexpr int kDetectedNameLength = 9;

} // namespace

// ---- ControlState ----

void ControlState::BindKey(int32_t newKey, int mode)
{
    uint8_t* modes = G().keyboard.mode;
    // The mode table has one entry per key, not per control, so leaving a key clears its mode for
    // everyone. ResetKeyModes writes the modes of all bound keys back.
    if (kind == kKey && key >= 0 && key < kKeyTableSize && key != newKey)
        modes[key] = 0;
    kind = kKey;
    digital = nullptr;
    halfAxis = nullptr;
    key = newKey;
    keyMode = mode;
    if (key >= 0 && key < kKeyTableSize)
        modes[key] = static_cast<uint8_t>(mode);
}

void ControlState::Unbind()
{
    // An unbound control is a key binding without a key. The values are cleared too, so nothing
    // stale is read before the next Update.
    BindKey(kNoKey, 0);
    digitalValue = 0;
    analogValue = 0.0f;
}

void ControlState::SetKeyMode(int mode)
{
    if (kind != kKey)
        return;
    keyMode = mode;
    if (key >= 0 && key < kKeyTableSize)
        G().keyboard.mode[key] = static_cast<uint8_t>(mode);
}

int ControlState::BindDigital(int32_t index, int level)
{
    DigitalEntry* entry = HWInput::FindDigital(index);
    if (!entry) {
        Unbind();
        return -1;
    }
    // Must come before the new fields are set: it releases the old key's mode and drops the other
    // source, but also sets kind back to kKey and digital to null.
    BindKey(kNoKey, 0);
    // The level is stored in the entry, not in this control, so the last control bound to the
    // entry decides it.
    entry->level = static_cast<uint8_t>(level ? 1 : 0);
    kind = kDigital;
    digital = entry;
    return 0;
}

int ControlState::BindAnalog(int32_t index)
{
    HalfAxisEntry* entry = HWInput::FindHalfAxis(index);
    if (!entry) {
        Unbind();
        return -1;
    }
    BindKey(kNoKey, 0);
    kind = kAnalog;
    halfAxis = entry;
    return 0;
}

int ControlState::Bind(int32_t bindKind, int32_t index, int mode)
{
    if (bindKind == kSourceKey) {
        BindKey(index, mode);
        return key;
    }
    // Other kinds leave the binding untouched.
    if (bindKind != kSourceController)
        return bindKind - 1;
    // Buttons and half axes are looked up with the same index, buttons first. A failed BindDigital
    // has already unbound the control, so if BindAnalog fails as well it stays unbound and the
    // result is -1.
    if (BindDigital(index, mode == 2 ? 1 : 0) == 0)
        return 0;
    return BindAnalog(index);
}

void ControlState::Update()
{
    // While an automatically launched quick race or replay is running, every control reads as
    // released, whatever its source.
    if (AutoLaunch::IsRunningQuickRaceOrReplay() && gGame.GetState() == kStateRunning) {
        digitalValue = 0;
        analogValue = 0.0f;
        return;
    }
    switch (kind) {
    case kDigital:
        digitalValue = digital ? digital->value : 0;
        analogValue = digitalValue ? 1.0f : 0.0f;
        break;
    case kAnalog:
        analogValue = halfAxis ? std::fabs(halfAxis->value) : 0.0f;
        // A half axis counts as pressed past the middle of its travel: 0.5 gives 0, 0.51 gives 1.
        digitalValue = analogValue > 0.5f ? 1 : 0;
        break;
    default:
        digitalValue = HWInput::KeyEvent(key) ? 1 : 0;
        analogValue = digitalValue ? 1.0f : 0.0f;
        break;
    }
}

// ---- Binding from the control set ----

int HWInput::ApplyControlSet()
{
    if (!GetCurrentControlSet())
        return 0;
    for (int control = 0; control < kControlCount; ++control) {
        if (IsControlFeatureOn(control))
            BindControlFromSet(control, KeyModeOf(control));
    }
    return 0;
}

void HWInput::BindControlFromSet(int control, int mode)
{
    const ControlSet* set = GetCurrentControlSet();
    if (!set || control < 0 || control >= kControlCount)
        return;
    const PFController& binding = set->controls[control];
    ControlState& state = G().controls[control];
    if (binding.device == kSourceKey) {
        state.BindKey(binding.code, mode);
    } else if (binding.device == kSourceController) {
        // A held control gets level 1 even when the caller passes another mode: control 42 with
        // mode 0 still binds with 1.
        if (state.BindDigital(binding.code, mode == 2 ? 1 : LevelOf(control)) != 0)
            state.BindAnalog(binding.code);
    }
}

void HWInput::ResetKeyModes()
{
    uint8_t* modes = G().keyboard.mode;
    // The last write wins: fixed modes, then the two zeroed ranges, then the bindings. A held
    // control on key 0x3B is set to 0 by the range and back to 2 by the final loop.
    for (const FixedMode& fixed : kFixedKeyModes)
        modes[fixed.code] = fixed.mode;
    for (int code = 0x02; code <= 0x0B; ++code)
        modes[code] = 0;
    for (int code = 0x3B; code <= 0x44; ++code)
        modes[code] = 0;
    for (const ControlState& control : G().controls) {
        if (control.kind == ControlState::kKey && control.key != kNoKey && control.key >= 0 &&
            control.key < kKeyTableSize)
            modes[control.key] = static_cast<uint8_t>(control.keyMode);
    }
}

void HWInput::UpdateControls()
{
    for (ControlState& control : G().controls)
        control.Update();
}

void HWInput::InitControlNames()
{
    // GetControlName reads these copies, so this has to run before the first name is asked for.
    for (int i = 0; i < kControlCount; ++i)
        G().controlNames[i] = kControlNames[i];
}

const char* HWInput::GetControlName(int control)
{
    if (control < 0 || control >= kControlCount)
        return nullptr;
    return G().controlNames[control].c_str();
}

void HWInput::ResetControlStates()
{
    // Bindings stay, so a button still held shows up again at the next Update.
    for (ControlState& control : G().controls) {
        control.digitalValue = 0;
        control.analogValue = 0.0f;
    }
}

ControlState& HWInput::GetControl(int control)
{
    // A number out of range gives control 0, so the reference is valid, but writing through it
    // would change the accelerator.
    return G().controls[control >= 0 && control < kControlCount ? control : 0];
}

int32_t HWInput::GetThrottleSourceKind() { return G().controls[kCtlAccelerate].kind; }
int32_t HWInput::GetSteeringSourceKind() { return G().controls[kCtlSteerLeft].kind; }

// ---- Assignment ----

bool HWInput::DetectControllerInput(char* text, int32_t* index, bool reset)
{
    InputGlobals& g = G();
    ControlSet* set = GetCurrentControlSet();
    if (reset) {
        // Stores where each axis rests. The same call then compares against these values, so it
        // finds no axis, though a pressed button or hat can still be reported.
        for (int port = 0; port < kControllerSlotCount; ++port) {
            const InputDevice& slot = g.slots[port];
            for (int axis = 0; axis < InputDevice::kAxes; ++axis)
                g.baseline[port][axis] = (slot.raw[axis] - slot.axisMinimum[axis]) * slot.reciprocalRange[axis];
        }
    }
    // The search doesn't stop at a hit, so the last one wins: a later port over an earlier one,
    // and within a port hats over buttons over axes.
    int found = -1;
    for (int port = 0; port < kControllerSlotCount; ++port) {
        const InputDevice& slot = g.slots[port];
        for (int axis = 0; axis < InputDevice::kAxes; ++axis) {
            const float position = (slot.raw[axis] - slot.axisMinimum[axis]) * slot.reciprocalRange[axis];
            const float base = g.baseline[port][axis];
            float centre = -1.0f;
            // An axis resting at 0.02 and moved to 0.60 gives its plus source and centre 0, as for
            // a pedal. One going from 0.5 to 0.1 gives the minus source, one higher, and centre
            // 0.5.
            if (position - base > kAssignThreshold) {
                found = PlusSourceOfAxis(port, axis);
                centre = base < kRestingLow ? 0.0f : 0.5f;
            } else if (position - base < -kAssignThreshold) {
                found = PlusSourceOfAxis(port, axis) + 1;
                centre = base > kRestingHigh ? 1.0f : 0.5f;
            }
            // The centre is written to the current set for each axis that moved, even if another
            // source ends up as the result. Nothing is saved here.
            if (centre >= 0.0f && set)
                set->axis[port][axis][kAxisCenter].Set(centre);
        }
        for (int b = 0; b < plat::input::kButtonCount; ++b) {
            if (slot.buttons[b])
                found = kFirstButtonSource[port] + b;
        }
        static constexpr uint32_t kHatFlags[4] = {InputDevice::kHat1, InputDevice::kHat2, InputDevice::kHat3,
                                                  InputDevice::kHat4};
        static constexpr uint32_t kAngles[4] = {0, 9000, 18000, 27000};
        // Each hat has four consecutive sources: the second hat at 9000 is offset 4 * 1 + 1 = 5.
        // An angle in between, such as 4500, matches none. The flag is tested because 0 is itself
        // a valid angle.
        for (int h = 0; h < 4; ++h) {
            if (!(slot.sourceFlags & kHatFlags[h]))
                continue;
            for (int d = 0; d < 4; ++d) {
                if (slot.hats[h] == kAngles[d])
                    found = kFirstHatSource[port] + 4 * h + d;
            }
        }
    }
    if (index)
        *index = found;
    if (found < 0)
        return false;
    // Cuts the name to nine characters and a terminator, so this path needs 10 bytes in text.
    if (text)
        std::snprintf(text, kDetectedNameLength + 1, "%s", GetInputSourceName(kSourceController, found));
    return true;
}

bool HWInput::GetTypedKeyName(char* text, int32_t* code)
{
    const KeyboardDevice& k = G().keyboard;
    if (!(k.focus & kFocusGameKeys) || k.eventCount < 1)
        return false;
    // Looks at the first event alone and leaves it in the queue.
    const int key = k.events[0] & 0xFF;
    if ((key >= 90 && key <= 128) || key >= 216)
        return false;
    if (code)
        *code = key;
    const bool named = key <= 1 || key == 14 || key == 15 || key == 28 || key == 29 || key == 42 ||
                       (key >= 54 && key <= 85) || (key >= 87 && key <= 89) || (key >= 129 && key <= 215);
    if (!text)
        return true;
    if (named) {
        std::snprintf(text, 16, "%s", GetKeyName(key));
    } else {
        // Keys outside the named ranges show their character after four spaces, with letters in
        // upper case. This buffer limit is 16 bytes, so callers of DetectInput must provide that
        // much.
        const int character = ScanCodeToBaseChar(key);
        std::snprintf(text, 16, "    %c", character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character);
    }
    return true;
}

bool HWInput::DetectInput(char* text, int32_t* kind, int32_t* index, bool reset)
{
    // A local takes the result because DetectControllerInput stores -1 when it finds nothing; the
    // caller's kind and index thus change only on success. Controllers are asked first and win
    // over a key pressed at the same moment.
    int32_t found = -1;
    if (DetectControllerInput(text, &found, reset)) {
        if (kind)
            *kind = kSourceController;
        if (index)
            *index = found;
        return true;
    }
    int32_t code = 0;
    if (GetTypedKeyName(text, &code)) {
        if (kind)
            *kind = kSourceKey;
        if (index)
            *index = code;
        return true;
    }
    return false;
}

int HWInput::FilterAssignKey(int code)
{
    // Code 1 stands for assigning no key, while -1 below refuses the key: 60 falls in the range
    // and 87 is in the list, so both give -1, and 30 comes back as 30.
    if (code == 1)
        return kNoKey;
    if (code >= 58 && code <= 83)
        return -1;
    for (int key : kUnassignable) {
        if (key == code)
            return -1;
    }
    return code;
}

} // namespace tarn
