// The sound, controls, force-feedback and multiplayer spin boxes.
#include "App/Source/Menu/devicesoundboxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/controlboxes.h"
#include "App/Source/Menu/settingaddress.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Steps and shows option values that live in three places: the current control set, the player
// file and NetComm. Control-set boxes look their field up again at each use, and a step on one
// ends early when SwitchedToCustomControlSet returns true. Several player-file boxes bind their
// field once, in the constructor. Stepping the commentary or channel box also sets BasicAudio to
// 0, while the audio and controls presets apply their whole group of settings when synced. The
// update hooks read the stored state again, so a change made elsewhere reaches the screen without
// a signal.
constexpr int32_t kDeviceSessionRunning = 5;
constexpr int32_t kMultiplayerDifficultyList = 13;
constexpr int32_t kDeviceAidShift = 3;
constexpr int32_t kDeviceAidClutch = 4;

// Value 0 is the "Custom" label of the audio preset box, whose own arrows clamp to 1 to 3.
void DevicesoundboxesResetAudioPreset() { gPlayerFile[pf::BasicAudio].SetClamped(0); }

} // namespace

// ---- Control-set boxes ----

Options_ControlSetSpinBox::Options_ControlSetSpinBox(int32_t index, int32_t minimum, int32_t maximum,
                                                     std::initializer_list<const char*> labels)
    : Options_SBSpinBox(index)
{
    AddTextItems(labels);
    SetRange(minimum, maximum);
}

void Options_ControlSetSpinBox::Rebind()
{
    ControlSet* set = CurrentControlSet();
    // A missing set binds null, which drops the pointer into the earlier set; that set may already
    // be deleted.
    BindSetting(set ? FieldOf(*set) : nullptr);
}

void Options_ControlSetSpinBox::SyncFromData()
{
    Rebind();
    Options_SBSpinBox::SyncFromData();
}

// Syncs at every update, so a control set swapped while the page is open is picked up here.
int Options_ControlSetSpinBox::OnUpdateHook()
{
    SyncFromData();
    return 0;
}

void Options_ControlSetSpinBox::StepValue(int direction)
{
    // A true result spends this step on the switch: the value itself stays as it is until the next
    // step.
    if (SwitchedToCustomControlSet(this))
        return;
    Rebind();
    Options_SBSpinBox::StepValue(direction);
}

Options_ForceFeedbackSpinBox::Options_ForceFeedbackSpinBox() : Options_ControlSetSpinBox(486, 0, 1, {"OFF", "On"}) {}

int32_t* Options_ForceFeedbackSpinBox::FieldOf(ControlSet& set) const { return set.forceFeedback.ValueAddress(); }

Options_FFBWaveTypeSpinBox::Options_FFBWaveTypeSpinBox(int32_t index, Effect which)
    : Options_ControlSetSpinBox(index, 0, 4, {"Sine", "Square", "Triangle", "Sawtooth up", "Sawtooth down"}),
      effect(which)
{
}

int32_t* Options_FFBWaveTypeSpinBox::FieldOf(ControlSet& set) const
{
    switch (effect) {
    case kBrake: return IntAddress(set.ffb.brakeVibeWaveType);
    case kSteering: return IntAddress(set.ffb.steerVibeWaveType);
    case kThrottle: return IntAddress(set.ffb.throttleVibeWaveType);
    case kRumbleStrip: return IntAddress(set.ffb.rumbleStripWaveType);
    }
    // An effect outside the four cases gives null, which Rebind passes on as no binding.
    return nullptr;
}

Options_FFBrakingFXAxisSpinBox::Options_FFBrakingFXAxisSpinBox()
    : Options_ControlSetSpinBox(476, 0, 2, {"Braking", "Steering"})
{
}

int32_t* Options_FFBrakingFXAxisSpinBox::FieldOf(ControlSet& set) const
{
    return set.ffb.brakeOnSteerAxis.ValueAddress();
}

Options_FFBThrottleFXAxisSpinBox::Options_FFBThrottleFXAxisSpinBox()
    : Options_ControlSetSpinBox(482, 0, 2, {"Throttle", "Steering"})
{
}

int32_t* Options_FFBThrottleFXAxisSpinBox::FieldOf(ControlSet& set) const
{
    return set.ffb.throttleOnSteerAxis.ValueAddress();
}

Options_FFBRefreshRateSpinBox::Options_FFBRefreshRateSpinBox() : Options_SBSpinBox(478) { SetRange(0, 32); }

void Options_FFBRefreshRateSpinBox::SyncFromData()
{
    if (!bound)
        return;
    // This box has no label list, so the value is printed as digits instead of being looked up.
    char text[16];
    std::snprintf(text, sizeof text, "%d", *bound);
    SetText(text);
}

Options_FFBControlTypeSpinBox::Options_FFBControlTypeSpinBox() : Options_SpinBox(0, false) {}

void Options_FFBControlTypeSpinBox::Init()
{
    Options_SpinBox::Init();
    // Init also runs from StepValue and OnUpdateHook; without the test for an empty list each run
    // would append the pair again.
    if (GetTextItemCount() == 0)
        AddTextItems({"NO", "YES"});
    // Remembered so that OnUpdateHook can tell that the game mode has changed since the text was
    // built.
    seenSettingsType = gPlayerFile.GetGameMode();
    const ControlSet* set = CurrentControlSet();
    SetText(Dictionary::Translate(GetTextItem(set && set->ffb.rumblePad.Get() ? 1 : 0)));
}

// With two states both arrows do the same, so the direction is ignored and the flag is flipped.
void Options_FFBControlTypeSpinBox::StepValue(int)
{
    if (SwitchedToCustomControlSet(this))
        return;
    if (ControlSet* set = CurrentControlSet())
        set->ffb.rumblePad.Set(!set->ffb.rumblePad.Get());
    Init();
}

int Options_FFBControlTypeSpinBox::OnUpdateHook()
{
    const ControlSet* set = CurrentControlSet();
    if (gPlayerFile.GetGameMode() != seenSettingsType || !set || !set->ffb.rumblePad.Get())
        Init();
    return 0;
}

Options_FFBDetailLevelSpinBox::Options_FFBDetailLevelSpinBox() : Options_SBSpinBox(477)
{
    AddTextItems({"OFF", "Low", "Medium", "High", "Max", "Custom"});
    // Index 5, "Custom", lies above the range. A stored 5 is shown as such by OnUpdateHook, but
    // SyncFromData writes it back as 4.
    SetRange(0, 4);
}

void Options_FFBDetailLevelSpinBox::Rebind()
{
    ControlSet* set = CurrentControlSet();
    BindSetting(set ? IntAddress(set->ffb.effectsLevel) : nullptr);
}

void Options_FFBDetailLevelSpinBox::ShowLabel()
{
    if (bound)
        SetText(LabelOf(*bound));
}

// Leaves SyncFromData out on purpose of cost: that would write the level back and, with force
// feedback on, call StartForceFeedback at every update.
int Options_FFBDetailLevelSpinBox::OnUpdateHook()
{
    Rebind();
    ShowLabel();
    return 0;
}

void Options_FFBDetailLevelSpinBox::SyncFromData()
{
    Rebind();
    ControlSet* set = CurrentControlSet();
    if (!set)
        return;
    set->ffb.effectsLevel.Set(std::clamp(*bound, 0, 4));
    ShowLabel();
    // The device's effects are made for one detail level.
    if (set->forceFeedback.Get() != 0) {
        HWInput::StartForceFeedback();
    }
}

void Options_FFBDetailLevelSpinBox::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    Rebind();
    if (!bound)
        return;
    // The old value is kept to see whether the clamp let the step through. At 4 a step up stays 4
    // and nothing is restarted; a stored 5 becomes 4 with either arrow, since both 6 and 4 clamp
    // to 4.
    const int32_t before = *bound;
    *bound = std::clamp(before + (direction == 1 ? 1 : -1), minValue, maxValue);
    if (*bound != before)
        SyncFromData();
}

O_AnalogInterpolateGizmo::O_AnalogInterpolateGizmo() : Options_SpinBox(0, false) {}

void O_AnalogInterpolateGizmo::Init()
{
    Options_SpinBox::Init();
    static const char* const kSectors[] = {"SECTOR1", "SECTOR2", "SECTOR3"};
    // The names are compared without regard to case. When none matches, sector keeps its value, at
    // first 3, and Field then returns null.
    const char* caption = caption2.GetText();
    for (int32_t n = 0; n < 3; ++n)
        if (caption && strcasecmp(caption, kSectors[n]) == 0)
            sector = n;
    textItems.Clear();
}

// The pointer leads into the current set, so callers fetch it anew for each operation and do not
// store it.
PFData<float>* O_AnalogInterpolateGizmo::Field() const
{
    ControlSet* set = CurrentControlSet();
    return set && sector >= 0 && sector < 3 ? &set->analogSector[sector] : nullptr;
}

void O_AnalogInterpolateGizmo::ShowValue()
{
    const PFData<float>* field = Field();
    if (!field)
        return;
    char text[32];
    // Only an exact 0 reads as "OFF"; 0.5, for example, prints as "0.5x".
    if (field->Get() == 0.0f)
        std::snprintf(text, sizeof text, "%s", Dictionary::Translate("OFF"));
    else
        std::snprintf(text, sizeof text, "%.1fx", field->Get());
    SetText(text);
    const ControlSet* set = CurrentControlSet();
    // Runs at every update through OnUpdateHook, so moving the left steering control to or from
    // device 1 enables or disables the box while the page is open.
    SetDisabled(!set || set->controls[pf::kCtlSteerLeft].device != 1);
}

void O_AnalogInterpolateGizmo::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    ShowValue();
}

int O_AnalogInterpolateGizmo::OnUpdateHook()
{
    ShowValue();
    return 0;
}

void O_AnalogInterpolateGizmo::StepValue(int direction)
{
    // Field is tested first, so a box without a sector or a set returns before it could cause a
    // switch to a custom set.
    if (!Field() || SwitchedToCustomControlSet(this))
        return;
    PFData<float>* field = Field();
    // One step is 0.1, and just the limit in the direction of travel is tested. With a maximum of
    // 1.0, a value of 0.95 goes to about 1.05 and is cut back to 1.0.
    float value = field->Get() + (direction == 1 ? 0.1f : -0.1f);
    if (direction == 1 && value > field->GetMax())
        value = field->GetMax();
    if (direction != 1 && value < field->GetMin())
        value = field->GetMin();
    field->Set(value);
    ShowValue();
}

// ---- Sound boxes ----

Options_CommentaryDetailSpinBox::Options_CommentaryDetailSpinBox() : Options_SBSpinBox(485)
{
    AddTextItems({"OFF", "Low", "Medium", "High"});
    BindSetting(gPlayerFile[pf::CommentaryDetail].ValueAddress());
    SetRange(0, 3);
}

void Options_CommentaryDetailSpinBox::StepValue(int direction)
{
    PFData<int32_t>& field = gPlayerFile[pf::CommentaryDetail];
    // The constructor bound this same field, so SyncFromData below works on the new value.
    field.Set(std::clamp(field.Get() + (direction == 1 ? 1 : -1), 0, 3));
    DevicesoundboxesResetAudioPreset();
    SyncFromData();
}

Options_SoundChannelsSpinBox::Options_SoundChannelsSpinBox() : Options_SpinBox(0, true) {}

void Options_SoundChannelsSpinBox::ShowValue()
{
    const int32_t value = gPlayerFile[pf::MaximumEffects].Get();
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetText(text);
    // The font changes together with the number: 16 to 17 selects font 2, and 17 to 16 goes back
    // to 0.
    valueFont = value >= 17 ? 2 : 0;
}

void Options_SoundChannelsSpinBox::OnPageEnter()
{
    ShowValue();
    Options_SpinBox::OnPageEnter();
}

void Options_SoundChannelsSpinBox::StepValue(int direction)
{
    // The sound system sizes its channels when the session loads.
    if (gGame.GetState() == kDeviceSessionRunning)
        return;
    PFData<int32_t>& field = gPlayerFile[pf::MaximumEffects];
    int32_t value = field.Get();
    // The tests look at the value before the step, so 31 still goes to 32 and 9 still goes to 8,
    // and there the arrows stop.
    if (direction == 1 && value <= 31)
        ++value;
    else if (direction != 1 && value >= 9)
        --value;
    field.Set(value);
    DevicesoundboxesResetAudioPreset();
    ShowValue();
}

Options_BasicAudioSpinBox::Options_BasicAudioSpinBox() : Options_SBSpinBox(575)
{
    AddTextItems({"Custom", "Low", "Medium", "High"});
    BindSetting(gPlayerFile[pf::BasicAudio].ValueAddress());
    SetRange(0, 3);
}

void Options_BasicAudioSpinBox::Init()
{
    Options_SpinBox::Init();
    SetText(LabelOf(*bound));
    // Init does more than show the label: opening, syncing and stepping the box all apply the
    // preset through this call.
    gPlayerFile.ApplyBasicAudio();
}

void Options_BasicAudioSpinBox::SyncFromData() { Init(); }

void Options_BasicAudioSpinBox::StepValue(int direction)
{
    // From "Custom" both arrows lead to "Low": 0 + 1 is 1, and 0 - 1 is clamped up to 1.
    gPlayerFile[pf::BasicAudio].Set(std::clamp(*bound + (direction == 1 ? 1 : -1), 1, 3));
    Init();
}

Options_BasicControlsSpinBox::Options_BasicControlsSpinBox() : Options_SBSpinBox(484)
{
    BindSetting(gPlayerFile[pf::BasicControls].ValueAddress());
    // The labels come later, in Init: 0 is "Custom", 1 the keyboard and 2 to 4 the three
    // controllers. Starting at 1 leaves "Custom" out of the range.
    SetRange(1, 4);
}

std::string Options_BasicControlsSpinBox::DeviceLabel(const char* productName, int deviceNumber)
{
    const std::string fallback = "Controller " + std::to_string(deviceNumber);
    if (!productName || !productName[0])
        return fallback;
    const size_t length = std::strlen(productName);
    if (length <= 128)
        return productName;
    // The length is at least 129 here, so the offset cannot drop below zero. A name of 200
    // characters is searched from offset 71, and what follows the blank is at most 128 characters
    // long.
    const char* tail = productName + length - 129;
    const char* blank = std::strchr(tail, ' ');
    return blank ? std::string(blank + 1) : fallback;
}

void Options_BasicControlsSpinBox::Init()
{
    Options_SpinBox::Init();
    // Rebuilt at each Init, so the names match the devices found now and the entries do not pile
    // up.
    textItems.Clear();
    AddTextItems({"Custom", "Keyboard"});
    for (int device = 1; device <= 3; ++device) {
        // Devices are numbered from 0 here but from 1 in the label. A missing one still gets its
        // "Controller n" entry, which keeps the list at five and the later indexes in place.
        const InputDevice* input = HWInput::GetInputDevice(device - 1);
        AddTextItem(DeviceLabel(input ? input->GetProductName() : nullptr, device).c_str(), 0, false);
    }
    // Opening the page shows the preset; only a change of it rewrites the bindings.
    syncedValue = *bound;
    ShowLabel();
}

void Options_BasicControlsSpinBox::ShowLabel() { SetText(LabelOf(*bound)); }

void Options_BasicControlsSpinBox::SyncFromData()
{
    *bound = std::clamp(*bound, minValue, maxValue);
    gPlayerFile.ApplyBasicControls();
    // Taken after the preset is applied, so OnUpdateHook compares with the value that call left
    // behind and does not apply it a second time.
    syncedValue = *bound;
    ShowLabel();
}

int Options_BasicControlsSpinBox::OnUpdateHook()
{
    if (*bound != syncedValue)
        SyncFromData();
    return 0;
}

// ---- Multiplayer boxes ----

Options_MultConnectSpinBox::Options_MultConnectSpinBox() : Options_SBSpinBox(508)
{
    AddTextItems({"Modem < 56K", "Modem 56K", "ISDN", "Cable/DSL", "LAN"});
    BindSetting(IntAddress(gPlayerFile[pf::NetConnectionType]));
    SetRange(0, 4);
}

Options_JoinLoadSpinBox::Options_JoinLoadSpinBox() : Options_SBSpinBox(528)
{
    AddTextItems({"Always", "Garage Only", "Safe Speed"});
    BindSetting(gPlayerFile[pf::DelayJoinLoading].ValueAddress());
    SetRange(0, 2);
}

void Options_JoinLoadSpinBox::OnPageEnter()
{
    Options_SBSpinBox::OnPageEnter();
    // Comes after the base call, so nothing done there on page entry can undo it.
    if (NetComm::IsHost())
        SetDisabled(true);
}

void Options_JoinLoadSpinBox::SyncFromData()
{
    if (NetComm::IsHost()) {
        // A host sees "Always" while the stored choice stays untouched, ready for when this player
        // joins a game again.
        SetText(LabelOf(0));
        return;
    }
    Options_SBSpinBox::SyncFromData();
}

Options_SpinBoxMultiGameEnumType::Options_SpinBoxMultiGameEnumType() : Options_SpinBox(0, false)
{
    AddTextItems({"LAN", "Internet"});
}

void Options_SpinBoxMultiGameEnumType::StepValue(int direction)
{
    auto& field = gPlayerFile[pf::MultiplayerEnumType];
    // The plain sum goes to Set, and the text is then built from the number the field reports, not
    // from the sum.
    field.Set(field.GetNumber() + (direction == 1 ? 1 : -1));
    OnUpdateHook();
}

int Options_SpinBoxMultiGameEnumType::OnUpdateHook()
{
    // The number 1 reads as "Internet", any other as "LAN".
    SetText(Dictionary::Translate(GetTextItem(gPlayerFile[pf::MultiplayerEnumType].GetNumber() == 1 ? 1 : 0)));
    return 0;
}

Options_SpinBoxMultiGameSpectate::Options_SpinBoxMultiGameSpectate() : Options_SpinBox(0, false)
{
    AddTextItems({"No", "Yes"});
}

void Options_SpinBoxMultiGameSpectate::StepValue(int)
{
    // The flag is kept by NetComm, not by this box, so the text is read back from there after the
    // flip.
    NetComm::SetSpectating(!NetComm::IsSpectating());
    OnUpdateHook();
}

int Options_SpinBoxMultiGameSpectate::OnUpdateHook()
{
    SetText(Dictionary::Translate(GetTextItem(NetComm::IsSpectating() ? 1 : 0)));
    return 0;
}

// Type 604, for example, gets 1 << 3, which is 8. An index outside the range leaves bit at 0: a
// step then changes nothing and the box reads "Off".
Options_SpinBoxMultiDrivingAidsAllowed::Options_SpinBoxMultiDrivingAidsAllowed(int32_t index)
    : Options_SpinBox(0, false), typeIndex(index)
{
    // The menu types 601 to 611 own the mask's bits 0 to 10 in order.
    if (index >= 601 && index <= 611)
        bit = 1u << (index - 601);
    AddTextItems({"On", "Off"});
}

void Options_SpinBoxMultiDrivingAidsAllowed::Init()
{
    Options_SpinBox::Init();
    AddToSettingsList(this, kMultiplayerDifficultyList);
}

void Options_SpinBoxMultiDrivingAidsAllowed::StepValue(int)
{
    PFData<int32_t>& mask = gPlayerFile[pf::MultiAllowedAids];
    // The exclusive or flips this box's own bit and keeps the others: a mask of 24 with bit 8
    // becomes 16, and the next step makes it 24 again.
    mask.Set(static_cast<int32_t>(static_cast<uint32_t>(mask.Get()) ^ bit));
    OnUpdateHook();
}

int Options_SpinBoxMultiDrivingAidsAllowed::OnUpdateHook()
{
    // Just the clutch box, with bit 16, repairs the pair. Turning it off at a mask of 24 leaves 8,
    // gear shift without clutch, so the clutch is allowed again within the same step, as StepValue
    // ends here.
    const uint32_t mask = static_cast<uint32_t>(gPlayerFile[pf::MultiAllowedAids].Get());
    // An automatic gearbox needs the automatic clutch.
    if (bit == (1u << kDeviceAidClutch) && (mask & (1u << kDeviceAidShift)) && !(mask & bit))
        gPlayerFile.SetMultiplayerAidAllowed(kDeviceAidClutch, true);
    // The mask is read afresh because the call above may have changed it.
    const bool allowed = (static_cast<uint32_t>(gPlayerFile[pf::MultiAllowedAids].Get()) & bit) != 0;
    // "On" is item 0 in this list, so an allowed aid picks 0.
    SetText(Dictionary::Translate(GetTextItem(allowed ? 0 : 1)));
    return 0;
}

Options_SpinboxMPTrack::Options_SpinboxMPTrack() : Options_SBSpinBox(513), tracks(std::make_unique<TrackFilterList>()) {}

// Defined here because the header only forward-declares TrackFilterList, and unique_ptr needs the
// complete type to delete it.
Options_SpinboxMPTrack::~Options_SpinboxMPTrack() = default;

// The text matches the starting value of 1, so the box reads correctly before the first step.
O_CarSetupVoteSpinbox::O_CarSetupVoteSpinbox() : Options_SpinBox(0, false) { SetText("1"); }

void O_CarSetupVoteSpinbox::StepValue(int direction)
{
    int next = value;
    if (direction == 1 && next < maximum)
        ++next;
    else if (direction != 1 && next > minimum)
        --next;
    // std::clamp needs a lower bound that does not exceed the upper one, and both limits are
    // public fields. With a maximum of 0 and a minimum of 1 the upper bound becomes 1, and so does
    // the value.
    value = static_cast<uint8_t>(std::clamp<int>(next, minimum, std::max(minimum, maximum)));
    SetText(std::to_string(value).c_str());
}

} // namespace tarn
