#pragma once
// The garage pages' controls of the car setup: one spin box per adjustable item, the
// symmetric switch, and the four basic controls (downforce, balance, ride, gearing) that
// the setup turns into detailed settings. The setup keeps the rules that tie items
// together; the boxes only step an item and show the setup's text of it.
//
// While the setup is custom ("advanced mode") the detailed settings no longer follow the
// basic controls, which then read "Custom".
#include <cstdint>

#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

class VehicleSetup;
struct ModificationRange;

// A slider whose second caption shows its value as a percentage of 1.
class Options_SBSlider : public Options_HSliderBar {
public:
    Options_SBSlider(float minimum, float maximum) : Options_HSliderBar(minimum, maximum) {}
    int OnValueShown() override;
};

class Options_GarageSpinBox : public Options_SpinBox {
public:
    static constexpr int32_t kNoItem = 61;
    static constexpr int32_t kNoWheel = 4;
    static constexpr int32_t kNoKind = 11;

    // A general item (0 to 60), with the item shown instead when it cannot be adjusted.
    Options_GarageSpinBox(int32_t item, int32_t typeIndex, int32_t alternateItem = kNoItem);
    // A wheel item: wheel 0 to 3 (front left, front right, rear left, rear right), kind 0
    // to 10 (camber to brake pad).
    struct WheelItem {
        int32_t wheel;
        int32_t kind;
    };
    Options_GarageSpinBox(WheelItem wheelItem, int32_t typeIndex);

    void Init() override;
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

    // The general item edited now (kNoItem for a wheel item or before page entry).
    int32_t GetItem() const { return item; }
    int32_t GetTypeIndex() const { return typeIndex; }

private:
    void Bind();
    void Refresh();

    int32_t typeIndex;
    ModificationRange* bound = nullptr;
    int32_t item = kNoItem;
    int32_t askedItem;
    int32_t alternateItem;
    int32_t wheelKind;
    int32_t wheel;
};

class Options_SymmetricGarageSpinBox : public Options_SpinBox {
public:
    Options_SymmetricGarageSpinBox();
    void Init() override;
    void SyncFromData() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;
};

// A basic control as five positions (2 is balanced).
class Options_SBBasicGarageSpinBox : public Options_SpinBox {
public:
    explicit Options_SBBasicGarageSpinBox(int32_t kind);
    void Init() override;
    void OnPageEnter() override;
    void StepValue(int direction) override;
    int32_t GetPosition() const { return position; }

private:
    void ShowPosition();
    int32_t kind;
    uint16_t position = 2;
};

// A basic control as a slider from 0 to 1.
class Options_SBBasicGarageSlider : public Options_SBSlider {
public:
    Options_SBBasicGarageSlider(int32_t kind, float minimum, float maximum);
    void Init() override;
    int OnValueShown() override;
    int OnPress() override;
    int OnRelease() override;
    bool OnKeys(const uint16_t* codes, int32_t count) override;
    void* GetBoundValue() override { return &value; }
    float GetValue() const { return value; }

private:
    uint8_t draggingKnob = 0;
    float value = 0.5f;
    int32_t kind;
};

} // namespace tarn
