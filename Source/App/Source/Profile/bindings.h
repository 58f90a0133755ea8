#pragma once
// Control bindings of the player profile. The operations are members of PlayerFile
// (plrfile.h): ResetControlBindings puts a device preset back, ApplyWheelPreset binds the
// driving controls of a known wheel, SelectControlSet picks the control set the profile
// names (or one that suits the attached devices).
//
// A binding is a (device, code) pair. Device 0 is the keyboard with a scan code as code;
// device 1 is a game controller, whose codes start at 1 for the first controller, 65 for
// the second and 139 for the third.
#include <cstdint>

namespace tarn {

constexpr int32_t kDeviceKeyboard = 0;
constexpr int32_t kDeviceController = 1;
// The keyboard code that binds no key: (kDeviceKeyboard, kNoKey) is an unbound control.
constexpr int32_t kNoKey = 89;

// Device presets of "Basic Controls". A controller preset has three variants that
// differ in the brake's binding: 0 the standard one, 1 and 2 two other pedal layouts.
enum ControlPreset : int32_t {
    kPresetNone = 0,            // leaves the driving controls as they are
    kPresetKeyboard = 1,
    kPresetFirstController = 2,
    kPresetSecondController = 3,
    kPresetThirdController = 4,
};

} // namespace tarn
