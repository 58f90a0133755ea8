#pragma once
// The simple value and image gizmos: the check box, the slider and the slider bound to a
// float or int value with limits, and the picture (one frame of its attribute set), with
// the stretched picture that shows its frame at the gizmo's size.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_CheckBox : public Options_BaseGizmo {
public:
    // States: 0 off, 1 on, 2 off rolled over, 3 on rolled over; 4 and 5 are kept.
    Options_CheckBox();

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    int OnPress() override;
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override {}
    void SetState(int32_t state) override;

    bool IsChecked() const { return checkState == 1 || checkState == 3; }
    int32_t GetCheckState() const { return checkState; }
    int32_t GetCaptionAlignment() const { return captionAlignment; }

protected:
    int32_t checkState = 1;
    int32_t captionAlignment = 2;
};

class Options_SliderBar : public Options_BaseGizmo {
public:
    Options_SliderBar();

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    int OnWheelUp() override;
    int OnWheelDown() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override {}

    virtual void OnPositionChanged() {}
    virtual void DrawExtras() {}
    virtual int OnStepUp() { return 0; }
    virtual int OnStepDown() { return 0; }

    // The knob's distance from the track's left end.
    int32_t GetPosition() const { return position; }
    // Sets the position and keeps it on the track.
    void SetPosition(int32_t n);
    int32_t GetTrackWidth() const;
    // Position / track width; 0 for a track of no width.
    float GetFraction() const;
    void SetActive(bool flag) { active = flag ? 1 : 0; }
    bool IsActive() const { return active != 0; }
    void SetValueHighlight(bool flag) { valueHighlight = flag ? 1 : 0; }
    bool IsDragging() const { return dragging != 0; }

protected:
    // Keeps the position on the track, then tells OnPositionChanged.
    void KeepPosition();
    void FollowCursor();

    int32_t position = 0;
    int32_t knobWidth = 0;
    int32_t knobHeight = 0;
    uint8_t active = 1;
    uint8_t valueHighlight = 0;
    uint8_t dragging = 0;
    // Percent of the track per wheel notch.
    int32_t wheelStep = 2;
};

// A slider that edits a float or int value between a minimum and a maximum.
class Options_HSliderBar : public Options_SliderBar {
public:
    static constexpr uint16_t kLeftKey = 203;
    static constexpr uint16_t kRightKey = 205;

    Options_HSliderBar(float minimum, float maximum);

    bool OnKeys(const uint16_t* codes, int32_t count) override;
    int OnWheelUp() override;
    int OnWheelDown() override;
    void Update() override;
    void OnPositionChanged() override;

    virtual int OnValueShown() { return 0; }
    virtual void SetMaximum(float value) { maxValue = value; }
    virtual void SetMinimum(float value) { minValue = value; }
    // The bound value: a float, or an int32 when the integer flag is set; null when none.
    virtual void* GetBoundValue() = 0;

    void SetIntegerValue(bool flag) { integerValue = flag ? 1 : 0; }
    bool IsIntegerValue() const { return integerValue != 0; }
    float GetMinimum() const { return minValue; }
    float GetMaximum() const { return maxValue; }

protected:
    float ReadValue();
    void WriteValue(float value);

    uint8_t integerValue = 0;
    uint8_t spare = 0;
    float minValue;
    float maxValue;
};

class Options_Picture : public Options_PassiveGizmo {
public:
    Options_Picture();

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    void Init() override {}
    void Update() override;

    // The attribute frame shown; null without a set or such a frame.
    virtual GizmoFrame* GetImageFrame();
    virtual int UpdateImage() { return 0; }

    // Loads the surface and appends a frame of that rectangle, named and marked as added
    // at run time, to the attribute set; null when the surface does not load.
    GizmoFrame* AddRuntimeFrame(const char* frameName, const char* surfaceName, int frameLeft, int frameRight,
                                int frameTop, int frameBottom);
    int32_t GetShownFrame() const { return shownFrame; }
    void SetShownFrame(int32_t n) { shownFrame = n; }
    bool HasNoImage() const { return noImage != 0; }

protected:
    int32_t noImage = 1;
    int32_t shownFrame = 0;
};

// A picture whose first frame is shown at the gizmo's own size.
class Options_Picture_Stretch : public Options_Picture {
public:
    Options_Picture_Stretch() = default;
    void Init() override;
    bool IsStretched() const { return stretched != 0; }

protected:
    uint8_t stretched = 0;
};

} // namespace tarn
