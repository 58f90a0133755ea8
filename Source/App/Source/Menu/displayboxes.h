#pragma once
// The graphics pages: the overall detail preset ("Basic Display": Custom, Low, Medium,
// High, Max), the single detail boxes it controls, and the switches of the automatic
// performance tuning. A preset writes every detail value; touching one detail turns the
// preset into Custom, and the tuning runs only under a preset.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFields.h"
#include "App/Source/Profile/PlayerFieldIds.h"

namespace tarn {

class Options_BasicDisplaySpinBox : public Options_SpinBox {
public:
    Options_BasicDisplaySpinBox();
    // Shows the preset, writes it, and shows the warning of the heavy presets; it runs
    // every frame, so a preset holds the detail values while the page is shown.
    void Init() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;

private:
    int32_t cachedMode = -1;
};

// One detail level over an int field; a change makes the display preset Custom.
class Options_DetailSpinBox : public Options_SBSpinBox {
public:
    Options_DetailSpinBox(int32_t typeIndex, FieldId<PFData<int32_t>> field, bool sessionLock,
                          std::initializer_list<const char*> choices);
    void Init() override;

private:
    FieldId<PFData<int32_t>> field;
};

class Options_PlayerDetailSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_PlayerDetailSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::PlayerDetail, true, {"Low", "Medium", "High", "Max"})
    {
    }
};
class Options_OpponentDetailSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_OpponentDetailSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::OpponentDetail, true, {"Low", "Medium", "High", "Max"})
    {
    }
};
class Options_TrackDetailLevelSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_TrackDetailLevelSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::TrackDetail, true, {"Low", "Medium", "High", "Max"})
    {
    }
};
class Options_HeadlightEffectSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_HeadlightEffectSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::HeadlightEffects, true, {"Low", "Medium", "High"})
    {
    }
};
class Options_ReflectionEffectSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_ReflectionEffectSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::ReflectionEffects, false, {"OFF", "ON"})
    {
    }
};
class Options_ShadowsSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_ShadowsSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::Shadows, true, {"Off", "Low", "Medium", "High", "Max"})
    {
    }
};
class Options_TrackDrawDistance : public Options_DetailSpinBox {
public:
    explicit Options_TrackDrawDistance(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::TrackDrawDistance, true, {"Near", "Normal", "Far", "Very Far"})
    {
    }
};
class Options_MirrorDrawDistance : public Options_DetailSpinBox {
public:
    explicit Options_MirrorDrawDistance(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::MirrorDrawDistance, true, {"Near", "Normal", "Far", "Very Far"})
    {
    }
};

// Special effects also set the four particle details: off, or at least low.
class Options_SpecialFXSpinBox : public Options_DetailSpinBox {
public:
    explicit Options_SpecialFXSpinBox(int32_t typeIndex)
        : Options_DetailSpinBox(typeIndex, pf::SpecialFX, true, {"Off", "Low", "Medium", "High", "Max"})
    {
    }
    void StepValue(int direction) override;
};

// The shadow map size by level: Low -1.0 (any value that is no level shows Low),
// Medium 1.0, High 2.0, Max 3.0.
class Options_ShadowMapSize : public Options_SBSpinBox {
public:
    static constexpr float kLevelValues[4] = {-1.0f, 1.0f, 2.0f, 3.0f};

    explicit Options_ShadowMapSize(int32_t typeIndex);
    void OnPageEnter() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    void SyncFromData() override {}

private:
    void RefreshText();
    int32_t currentIndex = 3;
    int32_t highestIndex = 3;
};

class Options_VisibleVehiclesSpinBox : public Options_SpinBox {
public:
    Options_VisibleVehiclesSpinBox();
    void Init() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;

private:
    int32_t cachedMode = -1;
};

// ---- Automatic performance tuning ----

class Options_PerformanceButton : public Options_MultiLineButton {
public:
    Options_PerformanceButton() : Options_MultiLineButton(true) {}
    void Init() override;
    void OnPageEnter() override;
    int OnRelease() override;

private:
    void ShowCaption();
};

class Options_PerformanceSpinbox : public Options_SpinBox {
public:
    Options_PerformanceSpinbox() : Options_SpinBox(0, false) {}
    void Init() override;
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;
};

// A setting of the tuning: it shows its value and takes changes only while the tuning
// runs, and stays empty and disabled otherwise.
class Options_PerfSettingSpinBox : public Options_SpinBox {
public:
    Options_PerfSettingSpinBox() : Options_SpinBox(0, false) {}
    void OnPageEnter() override;
    int OnUpdateHook() override;

protected:
    // The text shown while the tuning runs.
    virtual std::string ShownValue() const = 0;
    void ShowState();
};

class Options_PerfAutoChangeSpinBox : public Options_PerfSettingSpinBox {
public:
    Options_PerfAutoChangeSpinBox();
    void StepValue(int direction) override;

protected:
    std::string ShownValue() const override;
};

class Options_PerfTargetFPSSpinBox : public Options_PerfSettingSpinBox {
public:
    Options_PerfTargetFPSSpinBox();
    void StepValue(int direction) override;

protected:
    std::string ShownValue() const override;
};

} // namespace tarn
