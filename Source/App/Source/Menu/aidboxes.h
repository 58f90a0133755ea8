#pragma once
// The spin boxes of the driving-aid page, the in-race aid menu, the graphics and display
// pages and the replay options.
//
// Driving aids live in three places: the per-mode copies of the player file (anti-lock,
// stability, throttle and drift control; the page edits the copy of the current mode),
// single player-file fields (auto-pit, clutch, gearbox, reverse), and the running
// session's active values that the player's car reads (the in-race boxes edit those).
// Leaving the aid page copies the current mode's aids into the active set so that the
// next session starts with what the page shows.
#include <cstdint>
#include <initializer_list>

#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/PlayerFields.h"

namespace tarn {

// ---- Aid page boxes ----

// An aid kept per game mode: binds to the current mode's copy on page entry, is locked
// while the difficulty preset fixes the aids, and hands the aids to the session on leave.
class Options_PerModeAidSpinBox : public Options_SBSpinBox {
public:
    Options_PerModeAidSpinBox(int32_t typeIndex, BlockId<PFData<DrivingAidValue>> field,
                              std::initializer_list<const char*> labels);
    void OnPageEnter() override;
    void OnPageLeave() override;
    void SyncFromData() override;

protected:
    // Whether the box is disabled at this refresh.
    virtual bool Locked() const;

private:
    BlockId<PFData<DrivingAidValue>> field;
};

class Options_AntilockBrakes : public Options_PerModeAidSpinBox {
public:
    Options_AntilockBrakes();
};

class Options_StabilityControlSpinBox : public Options_PerModeAidSpinBox {
public:
    Options_StabilityControlSpinBox();
};

class Options_ThrottleControl : public Options_PerModeAidSpinBox {
public:
    Options_ThrottleControl();
};

// Drift control only exists in the arcade mode and in arcade-rules network sessions.
class Options_DriftControl : public Options_PerModeAidSpinBox {
public:
    Options_DriftControl();

protected:
    bool Locked() const override;
};

class Options_AutoPit : public Options_SBSpinBox {
public:
    Options_AutoPit();
    void OnPageEnter() override;
    void OnPageLeave() override;
    void SyncFromData() override {}
    void StepValue(int direction) override;

private:
    void ShowValue();
};

// The gearbox aid: manual (0) or automatic (3); the steps never store 1 or 2.
class Options_AutoGearbox : public Options_SBSpinBox {
public:
    Options_AutoGearbox();
    void SyncFromData() override;
    void StepValue(int direction) override;
};

// The clutch aid is always on while the gearbox aid is.
class Options_AutoClutchSpinBox : public Options_SBSpinBox {
public:
    Options_AutoClutchSpinBox();
    void SyncFromData() override;
};

// Reversing by braking only exists with the automatic gearbox of the running session.
class Options_AutoReverseSpinBox : public Options_SBSpinBox {
public:
    Options_AutoReverseSpinBox();
    void SyncFromData() override;
};

// ---- In-race aid box ----

// The session's active value of one aid (aid number: 0 throttle control, 1 anti-lock,
// 2 stability, 3 gearbox, 4 clutch, 11 drift), up to what the session allows.
class Options_IngameDrivingAid : public Options_SBSpinBox {
public:
    Options_IngameDrivingAid(int32_t typeIndex, int32_t aid);
    void OnPageEnter() override;
    void SyncFromData() override;
    void StepValue(int direction) override;
    int32_t GetAid() const { return aid; }
    // Where the session keeps the active value of an aid (null for an aid without one).
    static int32_t* ActiveValue(int32_t aid);

private:
    int32_t aid;
};

// ---- Graphics, display and replay boxes ----

// A family member over one int setting of the player file, with its range and labels.
class Options_PlainOptionSpinBox : public Options_SBSpinBox {
public:
    Options_PlainOptionSpinBox(int32_t typeIndex, int32_t* setting, int32_t minimum, int32_t maximum,
                               std::initializer_list<const char*> labels);
};

// Shows "Max" for a value set elsewhere; the arrows stop at "High".
class Options_TextureDetailLevelSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_TextureDetailLevelSpinBox();
};
class Options_AutoMapSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_AutoMapSpinBox();
};
class Options_DustDetailSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_DustDetailSpinBox();
};
class Options_EnvMapSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_EnvMapSpinBox();
};
class Options_GrooveSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_GrooveSpinBox();
};
class Options_InCarDashDetailSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_InCarDashDetailSpinBox();
};
class Options_ParticleDetailSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_ParticleDetailSpinBox();
};
class Options_PitCrewAnimSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_PitCrewAnimSpinBox();
};
class Options_SkidMarksSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_SkidMarksSpinBox();
};
class Options_SmokeDetailSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_SmokeDetailSpinBox();
};
class Options_SpecularSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_SpecularSpinBox();
};
class Options_StartingViewSpinBox : public Options_PlainOptionSpinBox {
public:
    Options_StartingViewSpinBox();
};

// No setting lies behind the lighting choice: the box shows nothing and ignores steps.
class Options_LightingSpinBox : public Options_SBSpinBox {
public:
    Options_LightingSpinBox();
};

// Shows "ON" while tooltips are enabled.
class Options_TooltipSwitch : public Options_SBSpinBox {
public:
    Options_TooltipSwitch();
    void Init() override;
    void SyncFromData() override {}
    int OnUpdateHook() override { return 0; }
    void StepValue(int direction) override;

private:
    void ShowValue();
};

class Options_ReplayToggle : public Options_PlainOptionSpinBox {
public:
    Options_ReplayToggle();
};

class Options_SpinboxRecordHotLaps : public Options_SBSpinBox {
public:
    Options_SpinboxRecordHotLaps();
    void Init() override;
};

// The instant replay's length in seconds, 10 to 180.
class Options_SpinboxReplayIRLength : public Options_SBSpinBox {
public:
    Options_SpinboxReplayIRLength();
    void Init() override;
    void SyncFromData() override;
};

// The replay quality; the two highest qualities record the player's car in full.
class Options_SpinboxReplayFidelity : public Options_PlainOptionSpinBox {
public:
    Options_SpinboxReplayFidelity();
    int OnUpdateHook() override;
};

} // namespace tarn
