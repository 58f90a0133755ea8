#pragma once
// The spin boxes of the driving, view and sound option pages: each binds one setting of
// the player profile, writes it at the moment of the press and re-reads it every frame,
// so two boxes over related settings show the same truth.
//
// A box "under the realism lock" is disabled in the race weekend, the championship and
// time trial unless their difficulty is the free one (3), which fixes those settings.
#include <cstdint>

#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFields.h"
#include "App/Source/Profile/PlayerFieldIds.h"

namespace tarn {

// Whether the realism lock holds now.
bool RealismLocked();
// The game state read under the game's mutex.
int32_t CurrentGameState();

// ---- On/off switches ----

class Options_SpinBoxToggle : public Options_SpinBox {
public:
    explicit Options_SpinBoxToggle(bool sessionLock = false) : Options_SpinBox(0, sessionLock) {}

    void StepValue(int direction) override;
    void OnPageEnter() override;
    int OnUpdateHook() override;
    virtual void RefreshText();
    // The bound one-byte setting (null: none).
    virtual bool* GetValuePointer() = 0;

protected:
    void ShowValue(bool on);
    int32_t shownValue = -1;
};

// A switch over one yes/no field of the profile.
class Options_ProfileToggle : public Options_SpinBoxToggle {
public:
    Options_ProfileToggle(FieldId<PFData<bool>> field, bool sessionLock)
        : Options_SpinBoxToggle(sessionLock), field(field)
    {
    }
    bool* GetValuePointer() override;

private:
    FieldId<PFData<bool>> field;
};

class Options_SpinBoxMultiAllowInCarChat : public Options_ProfileToggle {
public:
    Options_SpinBoxMultiAllowInCarChat() : Options_ProfileToggle(pf::AllowChatInCar, false) {}
};
class Options_SpinBoxPitExitMarkers : public Options_ProfileToggle {
public:
    Options_SpinBoxPitExitMarkers() : Options_ProfileToggle(pf::PitDirectionIndicator, true) {}
};
class Options_SpinBoxCornerMarkers : public Options_ProfileToggle {
public:
    Options_SpinBoxCornerMarkers() : Options_ProfileToggle(pf::CornerMarkers, false) {}
};
class Options_SpinBoxDriverAnimations : public Options_ProfileToggle {
public:
    Options_SpinBoxDriverAnimations() : Options_ProfileToggle(pf::DriverAnimations, false) {}
};
class Options_SpinBoxTrackCharAnimations : public Options_ProfileToggle {
public:
    Options_SpinBoxTrackCharAnimations() : Options_ProfileToggle(pf::TrackAnimations, false) {}
};
class Options_SpinBoxVisibleSteeringWheel : public Options_ProfileToggle {
public:
    Options_SpinBoxVisibleSteeringWheel() : Options_ProfileToggle(pf::SteeringWheelVisibleInCockpit, true) {}
};
class Options_SpinBoxWindscreen : public Options_ProfileToggle {
public:
    Options_SpinBoxWindscreen() : Options_ProfileToggle(pf::WindscreenDirtBuildup, true) {}
};
class Options_SpinBoxVertexDamage : public Options_ProfileToggle {
public:
    Options_SpinBoxVertexDamage() : Options_ProfileToggle(pf::VertexDamage, true) {}
};
class Options_SpinBoxUniqueReplay : public Options_ProfileToggle {
public:
    Options_SpinBoxUniqueReplay() : Options_ProfileToggle(pf::ReplaysDated, false) {}
};
class Options_SpinBoxHCShowOpponents : public Options_ProfileToggle {
public:
    Options_SpinBoxHCShowOpponents() : Options_ProfileToggle(pf::ShowOpponentsGhostsInHillclimb, false) {}
};
class Options_SpinBoxMotecADL : public Options_ProfileToggle {
public:
    Options_SpinBoxMotecADL() : Options_ProfileToggle(pf::ShowMoTeCInCockpit, false) {}
};
class Options_SpinBoxAudioMenuSounds : public Options_ProfileToggle {
public:
    Options_SpinBoxAudioMenuSounds() : Options_ProfileToggle(pf::MenuMouseSounds, false) {}
};
class Options_SpinBoxClosedQualification : public Options_ProfileToggle {
public:
    Options_SpinBoxClosedQualification() : Options_ProfileToggle(pf::ClosedMPQualifySessions, false) {}
};

// The current copy of "Full Course Yellows", under the realism lock every frame.
class Options_SpinBoxFullCourseYellow : public Options_SpinBoxToggle {
public:
    Options_SpinBoxFullCourseYellow() : Options_SpinBoxToggle(true) {}
    bool* GetValuePointer() override;
    void RefreshText() override;
};

// The in-car music of the arcade or of the simulation, as "Arcade Mode" chooses.
class Options_SpinBoxAudioMusicInCar : public Options_SpinBoxToggle {
public:
    bool* GetValuePointer() override;
};

// A host that forces the cockpit view fixes the real seat positions for the session.
class Options_SpinBoxGraphOptRealSeatPositions : public Options_ProfileToggle {
public:
    Options_SpinBoxGraphOptRealSeatPositions() : Options_ProfileToggle(pf::RealSeatPositions, false) {}
    void RefreshText() override;
};

// ---- Percentages of a float setting, 0.0 to 1.0 ----

class Options_SpinBoxFloat : public Options_SpinBox {
public:
    Options_SpinBoxFloat() : Options_SpinBox(0, false) {}

    // The left button steps by 1 percent, the right one by 10.
    int OnPress() override;
    int OnRightPress() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    virtual void RefreshText();
    // The bound float setting (null: none; the box then shows and steps nothing).
    virtual float* GetValuePointer() = 0;

    void SetCoarseStep(bool coarse) { coarseStep = coarse ? 1 : 0; }
    float GetMinimum() const { return minimum; }

protected:
    // The text of a whole percentage, recorded as shown.
    void ShowPercent(int percent);

    int32_t shownPercent = -1;
    float minimum = 0.0f;
    float maximum = 1.0f;
    uint8_t coarseStep = 0;
};

class Options_ProfilePercent : public Options_SpinBoxFloat {
public:
    explicit Options_ProfilePercent(FieldId<PFData<float>> field) : field(field) {}
    float* GetValuePointer() override;

private:
    FieldId<PFData<float>> field;
};

// The master volume reaches the sound system every frame, so a step is heard at once.
class Options_SpinBoxAudioMasterVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioMasterVolume() : Options_ProfilePercent(pf::MasterVolume) {}
    void RefreshText() override;
};
class Options_SpinBoxAudioMusicVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioMusicVolume() : Options_ProfilePercent(pf::MusicVolume) {}
    void RefreshText() override;
};
class Options_SpinBoxAudioFxVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioFxVolume() : Options_ProfilePercent(pf::SoundFXVolume) {}
};
class Options_SpinBoxAudioEngineVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioEngineVolume() : Options_ProfilePercent(pf::EngineVolume) {}
};
class Options_SpinBoxAudioSpeechVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioSpeechVolume() : Options_ProfilePercent(pf::RadioCommsVolume) {}
};
class Options_SpinBoxAudioOtherCarVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioOtherCarVolume() : Options_ProfilePercent(pf::OtherVolumeRatio) {}
};
class Options_SpinBoxAudioPlayerCarVolume : public Options_ProfilePercent {
public:
    Options_SpinBoxAudioPlayerCarVolume() : Options_ProfilePercent(pf::PlayerVolumeRatio) {}
};
class Options_SpinBoxGForce : public Options_ProfilePercent {
public:
    Options_SpinBoxGForce() : Options_ProfilePercent(pf::HeadPhysics) {}
};
class Options_SpinBoxLookToApex : public Options_ProfilePercent {
public:
    Options_SpinBoxLookToApex() : Options_ProfilePercent(pf::LookaheadAngle) {}
};

// A tyre-sound multiplier: steps a working copy, shown rounded and written back every
// frame.
class Options_SpinBoxAudioTireVolume : public Options_SpinBoxFloat {
public:
    void OnPageEnter() override;
    void RefreshText() override;
    float* GetValuePointer() override { return &workingCopy; }
    virtual PFData<float>* GetSettingPointer() = 0;

protected:
    float workingCopy = 1.0f;
};
class Options_SpinBoxAudioScrubVolume : public Options_SpinBoxAudioTireVolume {
public:
    PFData<float>* GetSettingPointer() override;
};
class Options_SpinBoxAudioSkidVolume : public Options_SpinBoxAudioTireVolume {
public:
    PFData<float>* GetSettingPointer() override;
};
class Options_SpinBoxAudioRoadVolume : public Options_SpinBoxAudioTireVolume {
public:
    PFData<float>* GetSettingPointer() override;
};

// ---- View multipliers, shown as a percentage of their default ----

class Options_ViewMultiplierSpinBox : public Options_SpinBox {
public:
    explicit Options_ViewMultiplierSpinBox(FieldId<PFData<float>> field) : Options_SpinBox(0, false), field(field) {}
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    virtual void RefreshText();
    // "%.0i%%" of the truncated percentage: a zero shows as the percent sign alone.
    static std::string PercentText(int percent);

protected:
    FieldId<PFData<float>> field;
};

class Options_SpinBoxLODMultiplier : public Options_ViewMultiplierSpinBox {
public:
    Options_SpinBoxLODMultiplier() : Options_ViewMultiplierSpinBox(pf::LODMultiplierMultiplier) {}
    void OnPageEnter() override;
};

class Options_SpinBoxFOVMultiplier : public Options_ViewMultiplierSpinBox {
public:
    Options_SpinBoxFOVMultiplier() : Options_ViewMultiplierSpinBox(pf::FOVMultiplier) {}
    void OnPageEnter() override;
};

// How far the world moves with the driver's head, 0 to 100 percent.
class Options_SpinBoxCockpitCameraMovement : public Options_SpinBox {
public:
    Options_SpinBoxCockpitCameraMovement() : Options_SpinBox(0, false) {}
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    virtual void RefreshText();

private:
    int32_t shownPercent = -1;
};

// The HUD style: 0 none, 1 to 4 the full styles, 5 to 7 the minimal ones.
class Options_SpinBoxHud : public Options_SpinBox {
public:
    Options_SpinBoxHud() : Options_SpinBox(0, false) {}
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    virtual void RefreshText();

private:
    int32_t shownValue = -1;
};

// Mirrors off, real ("Rearview") or virtual ("Virtual Mirrors", which keeps the real
// rear view on for the cars that have one).
class Options_SpinBoxVirtualMirrors : public Options_SpinBox {
public:
    Options_SpinBoxVirtualMirrors() : Options_SpinBox(0, true) {}
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    virtual void RefreshText();
    static int32_t StateOfProfile();

private:
    int32_t shownState = -1;
    int32_t currentState = 0;
};

// ---- Choices over an int setting ----

class Options_SpinBoxTrackMap : public Options_SBSpinBox {
public:
    explicit Options_SpinBoxTrackMap(int32_t typeIndex) : Options_SBSpinBox(typeIndex) {}
    void Init() override;
    void SyncFromData() override;
};

class Options_SpinboxGhost : public Options_SBSpinBox {
public:
    explicit Options_SpinboxGhost(int32_t typeIndex) : Options_SBSpinBox(typeIndex) {}
    void Init() override;
    void SyncFromData() override;
};

class Options_SpinboxRaceline : public Options_SBSpinBox {
public:
    explicit Options_SpinboxRaceline(int32_t typeIndex) : Options_SBSpinBox(typeIndex) {}
    void Init() override;
};

// A driving aid shown as on or off; under the realism lock it is off and fixed.
class Options_SpinBoxDriveAids : public Options_SBSpinBox {
public:
    // The aid by the menu type: braking point, invulnerability, spin recovery, steering.
    enum AidType : int32_t { kBrakingPoint = 0, kInvulnerability = 1, kSpinRecovery = 2, kSteeringHelp = 3 };

    Options_SpinBoxDriveAids(int32_t typeIndex, AidType aid);
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    int32_t* GetAidSetting() const { return aidSetting; }

private:
    void ShowAid();
    int32_t aidType;
    int32_t* aidSetting = nullptr;
};

} // namespace tarn
