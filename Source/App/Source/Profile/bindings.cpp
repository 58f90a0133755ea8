// Control bindings of the player profile (see bindings.h).
#include "App/Source/Profile/bindings.h"

#include <strings.h>

#include "App/Source/Frame/util.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"

namespace tarn {

namespace {

// The first code of each game controller: controller n of presets 2, 3 and 4.
constexpr int32_t kControllerBase[] = {1, 65, 139};

struct KeyBinding {
    int control;
    int32_t code;
};

// The driving controls of the keyboard preset: arrows, Q and A.
constexpr KeyBinding kKeyboardDriving[] = {
    {pf::kCtlAccelerate, 200}, {pf::kCtlBrake, 208},   {pf::kCtlSteerLeft, 203},
    {pf::kCtlSteerRight, 205}, {pf::kCtlShiftUp, 16}, {pf::kCtlShiftDown, 30},
};

// The control that shows and hides the in-race pit menu.
constexpr int kCtlPitMenuToggle = 11;

// The keys of the other functions that every preset puts back. The pit menu's keys are
// those of a new control set: M shows it, U and J move, Y and I change the value.
constexpr KeyBinding kKeyboardFunctions[] = {
    {pf::kCtlClutchIn, kNoKey},      {pf::kCtlRearLook, 48},         {pf::kCtlLookLeft, 47},
    {pf::kCtlLookRight, 49},         {pf::kCtlBiasForward, 26},      {pf::kCtlBiasRearward, 27},
    {pf::kCtlSpeedLimiter, 38},      {pf::kCtlInstantReplay, 19},    {pf::kCtlDisplayMode, 57},
    {pf::kCtlChangeView, 15},        {pf::kCtlPitInRequest, 10},     {kCtlPitMenuToggle, 50},
    {pf::kCtlMenuSelect, 28},        {pf::kCtlMenuUp, 22},           {pf::kCtlMenuDown, 36},
    {pf::kCtlMenuInc, 23},           {pf::kCtlMenuDec, 21},          {pf::kCtlToggleFreeLook, kNoKey},
    {pf::kCtlZeroFreeLook, kNoKey},  {pf::kCtlCenterTrackIR, kNoKey}, {pf::kCtlPause, 25},
    {pf::kCtlToggleMirror, 2},       {pf::kCtlToggleHUD, 3},
};

// A controller preset works the pit menu from the pad: the first hat moves up and down
// its lines and changes the value to the right and left, and the fourth button (the two
// first shift) shows it. Offsets from the controller's first code.
constexpr KeyBinding kPadPitMenu[] = {
    {kCtlPitMenuToggle, 15}, {pf::kCtlMenuUp, 44}, {pf::kCtlMenuInc, 45},
    {pf::kCtlMenuDown, 46},  {pf::kCtlMenuDec, 47},
};

// The six driving controls of a known wheel, as offsets from its controller's first code.
struct WheelPreset {
    const char* productText; // found anywhere in the product name, in any case
    int32_t accelerate, brake, steerLeft, steerRight, shiftUp, shiftDown;
    bool centreFirstAxis;    // axis 1 of the controller is centred at 0.5
};

constexpr WheelPreset kWheelPresets[] = {
    {"LOGITECH MOMO RACING USB", 61, 60, 1, 0, 13, 12, false},
    {"RGT FORCE FEEDBACK PRO", 11, 3, 1, 0, 13, 12, false},
    {"XBOX 360 FOR WINDOWS (CONTROLLER)", 3, 2, 7, 6, 5, 4, true},
    {"Logitech\256 G25 Racing Wheel", 3, 11, 1, 0, 21, 20, false},
};

} // namespace

void PlayerFile::ResetControlBindings(int preset, int variant)
{
    PFData<int32_t>& basicControls = (*this)[pf::BasicControls];
    basicControls.Set(preset);
    preset = basicControls.Get();

    if (preset == kPresetKeyboard) {
        for (const KeyBinding& key : kKeyboardDriving)
            Binding(key.control).Set(kDeviceKeyboard, key.code);
    } else if (preset >= kPresetFirstController && preset <= kPresetThirdController) {
        const int controller = preset - kPresetFirstController;
        const int32_t base = kControllerBase[controller];
        Binding(pf::kCtlAccelerate).Set(kDeviceController, base + 3);
        Binding(pf::kCtlBrake).Set(kDeviceController, base + 2);
        Binding(pf::kCtlSteerLeft).Set(kDeviceController, base + 1);
        Binding(pf::kCtlSteerRight).Set(kDeviceController, base + 0);
        Binding(pf::kCtlShiftUp).Set(kDeviceController, base + 12);
        Binding(pf::kCtlShiftDown).Set(kDeviceController, base + 13);
        if (variant == 1) {
            Binding(pf::kCtlBrake).Set(kDeviceController, base + 11);
            Axis(controller, 1, kAxisCenter).Set(1.0f);
            Axis(controller, 5, kAxisCenter).Set(1.0f);
        } else if (variant == 2) {
            Binding(pf::kCtlBrake).Set(kDeviceController, base + 4);
        }
    }
    if (preset != kPresetNone) {
        for (const KeyBinding& key : kKeyboardFunctions)
            Binding(key.control).Set(kDeviceKeyboard, key.code);
    }
    if (preset >= kPresetFirstController && preset <= kPresetThirdController) {
        const int32_t base = kControllerBase[preset - kPresetFirstController];
        for (const KeyBinding& pad : kPadPitMenu)
            Binding(pad.control).Set(kDeviceController, base + pad.code);
    }

    // One key, one function: the control earlier in index order keeps a shared key.
    for (int i = 0; i < kControlCount; ++i) {
        const PFController& kept = Binding(i);
        if (kept.code == kNoKey)
            continue;
        for (int j = i + 1; j < kControlCount; ++j) {
            PFController& other = Binding(j);
            if (other == kept)
                other.Set(kDeviceKeyboard, kNoKey);
        }
    }
}

void PlayerFile::ApplyWheelPreset(int preset, const char* productName)
{
    if (!productName)
        return;
    const int controller = preset - kPresetFirstController;
    const bool knownController = controller >= 0 && controller < HWInput::kControllerSlotCount;
    const int32_t base = knownController ? kControllerBase[controller] : preset;
    for (const WheelPreset& wheel : kWheelPresets) {
        if (!FindTextNoCase(productName, wheel.productText))
            continue;
        Binding(pf::kCtlAccelerate).Set(kDeviceController, base + wheel.accelerate);
        Binding(pf::kCtlBrake).Set(kDeviceController, base + wheel.brake);
        Binding(pf::kCtlSteerLeft).Set(kDeviceController, base + wheel.steerLeft);
        Binding(pf::kCtlSteerRight).Set(kDeviceController, base + wheel.steerRight);
        Binding(pf::kCtlShiftUp).Set(kDeviceController, base + wheel.shiftUp);
        Binding(pf::kCtlShiftDown).Set(kDeviceController, base + wheel.shiftDown);
        if (wheel.centreFirstAxis && knownController)
            Axis(controller, 1, kAxisCenter).Set(0.5f);
        return;
    }
}

void PlayerFile::SetControlSet(ControlSet* set)
{
    controlSet = set;
    if (set)
        (*this)[pf::ControlSet].Set(set->GetName());
}

void PlayerFile::SelectControlSet()
{
    ControlSetManager& manager = ControlSetManager::Instance();
    static constexpr FieldId<PFString> kDeviceFields[HWInput::kControllerSlotCount] = {pf::Device1, pf::Device2,
                                                                                     pf::Device3};

    if (ControlSet* named = manager.FindByName((*this)[pf::ControlSet].Get())) {
        SetControlSet(named);
        bool sameDevices = true;
        for (int i = 0; i < HWInput::kControllerSlotCount; ++i) {
            const char* product = HWInput::GetInputDevice(i)->GetProductName();
            if (product && strcasecmp(product, (*this)[kDeviceFields[i]].Get()) != 0)
                sameDevices = false;
        }
        if (sameDevices)
            return;
        // Other devices than last time: remember them, and change sets only when the
        // named one was made for none of them.
        for (int i = 0; i < HWInput::kControllerSlotCount; ++i) {
            const char* product = HWInput::GetInputDevice(i)->GetProductName();
            if (product)
                (*this)[kDeviceFields[i]].Set(product);
        }
        if (ControlSetManager::PortOfFFBDevice(named) < 1) {
            if (ControlSet* fallback = manager.FindForAttachedControllers())
                SetControlSet(fallback);
        }
        return;
    }

    // The named set is gone: the set for the attached devices, else any set, else a new
    // keyboard set.
    ControlSet* set = manager.FindForAttachedControllers();
    if (!set)
        set = manager.GetFirst();
    if (!set)
        set = manager.CreateNew("Keyboard");
    if (set)
        SetControlSet(set);
}

} // namespace tarn
