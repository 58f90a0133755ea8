#pragma once
// The filters of the online time-trial leaderboard: six spin boxes for the settings a lap
// was driven with, one for the car class, and the preset buttons that set them all. The
// table request reads the chosen values; -1 means "any" and shows as "---".
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

class O_TimeTrialFilterSpinbox : public Options_SpinBox {
public:
    enum Filter : int {
        kDifficulty = 0,
        kAutomaticGearbox,
        kAntilockBrakes,
        kTractionControl,
        kWeather,
        kDamageSensitivity,
        kFilterCount
    };
    enum Preset : int32_t { kNovice = 0, kSemiPro, kPro, kRace, kCustom, kDisabled, kPresetCount };

    O_TimeTrialFilterSpinbox();
    ~O_TimeTrialFilterSpinbox() override;

    void Init() override;
    void StepValue(int direction) override;
    // The per-frame refresh: a changed active preset sets the value again.
    int OnUpdateHook() override;

    // The value of the first registered spin box with that filter index; -1 for none.
    static int32_t GetFilterValue(int filter);
    // Every registered spin box takes its value from the active preset.
    static void RefreshAll();
    // Sets this spin box's value from the active preset and shows it.
    void ApplyPreset();
    // "TA_FILTER_SETTING_LABEL" names the active preset.
    static void UpdateActiveFilterLabel();
    static std::string ActiveFilterLabel(int32_t preset);
    static int32_t GetActivePreset();
    static const std::vector<O_TimeTrialFilterSpinbox*>& Registered();

    int GetFilterIndex() const { return filterIndex; }
    int32_t GetValue() const { return value; }
    int32_t GetMinimum() const { return minimum; }
    int32_t GetMaximum() const { return maximum; }

private:
    void ShowValue();
    std::string ValueText() const;

    int filterIndex = -1; // none until caption 2 names a filter
    int32_t value = -1;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t rememberedPreset = -1;
};

class O_TimeTrialFilterClassSpinbox : public Options_SpinboxMPClass {
public:
    static constexpr const char* kAny = "---";

    O_TimeTrialFilterClassSpinbox();

    void Init() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;

    // The class of the current choice as the class tree names it; "---" when none.
    std::string GetClassFilterName();
    int32_t GetSavedCustomValue() const { return savedCustom; }

private:
    int32_t rememberedPreset = -1;
    int32_t savedCustom;
};

class O_TimeTrialPresetButton : public Options_MultiLineButton {
public:
    O_TimeTrialPresetButton() : Options_MultiLineButton(true) {}

    // -1 (and no preset) when caption 3 names none of the presets.
    int InitPreset();
    void Init() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnReleaseHook() override;
    int32_t GetPreset() const { return preset; }

private:
    int32_t preset = -1;
};

} // namespace tarn
