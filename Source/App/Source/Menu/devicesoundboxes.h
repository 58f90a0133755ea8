#pragma once
// The spin boxes of the sound, controls, force-feedback and multiplayer option pages.
//
// Force-feedback and controller settings live in the current control set, not in the
// player file. The sets are reloaded and deleted from the controls pages, so every box
// here finds its field in the set that is current at each use and never keeps a pointer
// into a set. A read-only set is not edited: its first edit switches to a custom copy.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>
#include <string>

#include "App/Source/Menu/optionboxes.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

class ControlSet;
class TrackFilterList;
template <typename T>
class PFData;

// ---- Control-set boxes ----

// A family member over one int field of the current control set.
class Options_ControlSetSpinBox : public Options_SBSpinBox {
public:
    Options_ControlSetSpinBox(int32_t typeIndex, int32_t minimum, int32_t maximum,
                              std::initializer_list<const char*> labels);
    void SyncFromData() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

protected:
    // The edited field in a set (null: none).
    virtual int32_t* FieldOf(ControlSet& set) const = 0;
    // Points the box at the field of the current set (or at nothing).
    void Rebind();
};

class Options_ForceFeedbackSpinBox : public Options_ControlSetSpinBox {
public:
    Options_ForceFeedbackSpinBox();

protected:
    int32_t* FieldOf(ControlSet& set) const override;
};

// The wave of a vibration effect: brake, steering, throttle or rumble strip.
class Options_FFBWaveTypeSpinBox : public Options_ControlSetSpinBox {
public:
    enum Effect : int32_t { kBrake = 0, kSteering = 1, kThrottle = 2, kRumbleStrip = 3 };
    Options_FFBWaveTypeSpinBox(int32_t typeIndex, Effect effect);

protected:
    int32_t* FieldOf(ControlSet& set) const override;

private:
    Effect effect;
};
class Options_FFBrakeVibeTypeSpinBox : public Options_FFBWaveTypeSpinBox {
public:
    Options_FFBrakeVibeTypeSpinBox() : Options_FFBWaveTypeSpinBox(475, kBrake) {}
};
class Options_FFBSteeringVibeTypeSpinBox : public Options_FFBWaveTypeSpinBox {
public:
    Options_FFBSteeringVibeTypeSpinBox() : Options_FFBWaveTypeSpinBox(481, kSteering) {}
};
class Options_FFBThrottleVibeTypeSpinBox : public Options_FFBWaveTypeSpinBox {
public:
    Options_FFBThrottleVibeTypeSpinBox() : Options_FFBWaveTypeSpinBox(483, kThrottle) {}
};
class Options_FFBRumbleStripVibeTypeSpinBox : public Options_FFBWaveTypeSpinBox {
public:
    Options_FFBRumbleStripVibeTypeSpinBox() : Options_FFBWaveTypeSpinBox(480, kRumbleStrip) {}
};

// Whether the brake or throttle effect is felt on the steering axis; the value 2 has
// no label and shows an empty text.
class Options_FFBrakingFXAxisSpinBox : public Options_ControlSetSpinBox {
public:
    Options_FFBrakingFXAxisSpinBox();

protected:
    int32_t* FieldOf(ControlSet& set) const override;
};
class Options_FFBThrottleFXAxisSpinBox : public Options_ControlSetSpinBox {
public:
    Options_FFBThrottleFXAxisSpinBox();

protected:
    int32_t* FieldOf(ControlSet& set) const override;
};

// Nothing binds the refresh rate of the effects: the box shows nothing and ignores steps.
class Options_FFBRefreshRateSpinBox : public Options_SBSpinBox {
public:
    Options_FFBRefreshRateSpinBox();
    void SyncFromData() override;
};

// Whether the force-feedback device is a rumble pad.
class Options_FFBControlTypeSpinBox : public Options_SpinBox {
public:
    Options_FFBControlTypeSpinBox();
    void Init() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;

private:
    int32_t seenSettingsType = -1;
};

// The detail of the force-feedback effects, 0 to 4 by the arrows ("Custom" is only shown).
class Options_FFBDetailLevelSpinBox : public Options_SBSpinBox {
public:
    Options_FFBDetailLevelSpinBox();
    void SyncFromData() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

private:
    void Rebind();
    void ShowLabel();
};

// How much an analogue input is smoothed in one speed sector (the second caption names
// the sector: "SECTOR1" to "SECTOR3"); a box without a sector stays unbound.
class O_AnalogInterpolateGizmo : public Options_SpinBox {
public:
    O_AnalogInterpolateGizmo();
    void Init() override;
    void OnPageEnter() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    // 0 to 2; 3 while no sector is chosen.
    int32_t GetSector() const { return sector; }

private:
    PFData<float>* Field() const;
    void ShowValue();
    int32_t sector = 3;
};

// ---- Sound boxes ----

class Options_CommentaryDetailSpinBox : public Options_SBSpinBox {
public:
    Options_CommentaryDetailSpinBox();
    void StepValue(int direction) override;
};

// The number of sound effects playing at once, 8 to 32 by the arrows; fixed while a
// session runs.
class Options_SoundChannelsSpinBox : public Options_SpinBox {
public:
    Options_SoundChannelsSpinBox();
    void OnPageEnter() override;
    void StepValue(int direction) override;

private:
    void ShowValue();
};

// The audio preset: Low, Medium or High ("Custom" is only shown).
class Options_BasicAudioSpinBox : public Options_SBSpinBox {
public:
    Options_BasicAudioSpinBox();
    void Init() override;
    void SyncFromData() override;
    void StepValue(int direction) override;
};

// The controls preset: the keyboard or one of the attached controllers by name.
class Options_BasicControlsSpinBox : public Options_SBSpinBox {
public:
    Options_BasicControlsSpinBox();
    void Init() override;
    void SyncFromData() override;
    int OnUpdateHook() override;
    // The label of a controller's product name: a long name keeps what follows the
    // first blank among its last 129 characters; "Controller n" stands for an empty name
    // and for a long one without such a blank.
    static std::string DeviceLabel(const char* productName, int deviceNumber);

private:
    void ShowLabel();
    int32_t syncedValue = -1;
};

// ---- Multiplayer boxes ----

class Options_MultConnectSpinBox : public Options_SBSpinBox {
public:
    Options_MultConnectSpinBox();
};

// When a joining player's car is loaded; a host always loads at once.
class Options_JoinLoadSpinBox : public Options_SBSpinBox {
public:
    Options_JoinLoadSpinBox();
    void OnPageEnter() override;
    void SyncFromData() override;
};

class Options_SpinBoxMultiGameEnumType : public Options_SpinBox {
public:
    Options_SpinBoxMultiGameEnumType();
    void StepValue(int direction) override;
    int OnUpdateHook() override;
};

class Options_SpinBoxMultiGameSpectate : public Options_SpinBox {
public:
    Options_SpinBoxMultiGameSpectate();
    void StepValue(int direction) override;
    int OnUpdateHook() override;
};

// One bit of the aids a host allows ("Multi Allowed Aids"), by the menu type index.
class Options_SpinBoxMultiDrivingAidsAllowed : public Options_SpinBox {
public:
    explicit Options_SpinBoxMultiDrivingAidsAllowed(int32_t typeIndex);
    void Init() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    uint32_t GetBit() const { return bit; }

private:
    int32_t typeIndex;
    uint32_t bit = 0;
};

// The boxes of the multiplayer host page: difficulty (with the Velto style, which also
// rearranges the page), players, computer cars, track and the forced cockpit view.
class Options_SpinboxMPOpponents : public Options_SBSpinBox {
public:
    Options_SpinboxMPOpponents() : Options_SBSpinBox(510) {}
    void Init() override;
    int OnUpdateHook() override;
};
class Options_SpinboxMPDifficulty : public Options_SBSpinBox {
public:
    Options_SpinboxMPDifficulty() : Options_SBSpinBox(511) {}
    void Init() override;
    void StepValue(int direction) override;
    void OnPageEnter() override;
    // Shows or hides the rows of the settings master that the Velto style fixes.
    static void ApplyVeltoLayout(bool velto);

private:
    // The preset, the limits and the aids that follow a difficulty.
    static void ApplyDifficulty();
    int32_t shown = 0;
};
// Owns the list of tracks it offers.
class Options_SpinboxMPTrack : public Options_SBSpinBox {
public:
    Options_SpinboxMPTrack();
    ~Options_SpinboxMPTrack() override;
    void Init() override;
    void SyncFromData() override;
    TrackFilterList* GetTrackFilter() const { return tracks.get(); }
    // The track-list index of each choice.
    const std::vector<int>& GetChoiceTracks() const { return choiceTracks; }

private:
    std::unique_ptr<TrackFilterList> tracks;
    int32_t shown = 0;
    std::vector<int> choiceTracks;
};
class Options_SpinboxMPCockpit : public Options_SBSpinBox {
public:
    Options_SpinboxMPCockpit() : Options_SBSpinBox(514) {}
    void Init() override;
    void SyncFromData() override;
};
class Options_SpinboxMPAi : public Options_SBSpinBox {
public:
    Options_SpinboxMPAi() : Options_SBSpinBox(541) {}
    void Init() override;
    int OnUpdateHook() override;
};

// A vote of 1 to 10 for a shared car setup; the vote itself is the setup exchange's.
// The value goes to the server as one byte, so it never leaves that range.
class O_CarSetupVoteSpinbox : public Options_SpinBox {
public:
    O_CarSetupVoteSpinbox();
    // 1 raises the value by one, any other direction lowers it, within the range; the
    // text shows the value.
    void StepValue(int direction) override;
    uint8_t GetValue() const { return value; }
    uint8_t maximum = 10;
    uint8_t minimum = 1;
    uint8_t value = 1;
};

} // namespace tarn
