#pragma once
// The value-editing gizmos: the one-line text entry, and the spin boxes built on it that
// step a value with two arrow zones (repeating while held) and show it as their text: the
// spin box bound to an integer setting whose value picks a choice text, the icon strip,
// the spin box that opens a list, and the percentage box of the virtual mirror.
//
// A text box edits a buffer of fixed size, often one of the player file's short fields,
// and takes what players type and paste: its length limit is never more than that
// buffer's size, whatever a menu file or a caller asks for.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_BaseGz.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class MenuSurface;

class Options_TextInputBox : public Options_BaseGizmo {
public:
    static constexpr int kBufferSize = 256;
    // Character classes.
    enum CharClass : int32_t { kAnyText = 0, kFileName = 1, kAddress = 2, kUpperAlnum = 3 };
    // Key codes the box reacts to.
    static constexpr uint16_t kEscape = 1, kBackspace = 14, kTab = 15, kEnter = 28;
    static constexpr uint16_t kCopy = 4142, kPaste = 4143;

    // Edits buffer (the box's own when null), whose size is maxLength (a size of 1 to 255
    // for a buffer of the caller's; the box's own holds kBufferSize). An initial text
    // shorter than the limit is shown and kept for ResetText.
    Options_TextInputBox(char* buffer = nullptr, const char* initialText = nullptr, int32_t maxLength = 0,
                         bool password = false, int32_t charClass = kAnyText, bool enterPasses = false);

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Reads "maxlength".
    bool ReadCustomData(LineParser* reader) override;
    bool OnKeys(const uint16_t* codes, int32_t count) override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override { return 0; }
    int OnPressHook() override;
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override;

    // Empties the text and shows the initial one again (with restore and the
    // restore-on-focus flag), else only puts the cursor at the end; the length.
    virtual int ResetText(bool restore);
    virtual int OnUpdateHook() { return 0; }
    virtual void OnCommit() {}

    // -1 for null or the current text; else takes at most limit - 1 characters, up to
    // the first one the class refuses.
    int SetText(const char* text);
    const char* GetText() const { return text; }
    bool AcceptsChar(int c) const;
    // Edits another buffer of that size; false for a null buffer or a size outside 1..256.
    bool SetBuffer(char* buffer, int32_t maxLength);
    // At most 255, and never more than the edited buffer holds.
    void SetMaxLength(int32_t n);
    int32_t GetMaxLength() const { return maxLength; }
    int32_t GetCapacity() const { return capacity; }
    void SetCharClass(int32_t n) { charClass = n; }
    void SetPassword(bool flag) { password = flag ? 1 : 0; }
    void SetKeysEnabled(bool flag) { keysEnabled = flag ? 1 : 0; }
    void SetCommitOnFocusLoss(bool flag) { commitOnFocusLoss = flag ? 1 : 0; }
    void SetRestoreOnFocus(bool flag) { restoreOnFocus = flag ? 1 : 0; }
    // A text whose width (in FONT1) the typed text may not pass; null for none. The
    // caller keeps it alive.
    void SetWidthLimitText(const char* limit) { widthLimitText = limit; }
    bool IsEditing() const { return editing != 0; }
    // The text as drawn: stars for a password, the blinking cursor while editing.
    std::string GetShownText() const;
    // Where the text is drawn: between the set's two offset points, or within the box's
    // margins when its set gives only the first point (or none).
    void GetTextArea(int& areaLeft, int& areaTop, int& areaRight, int& areaBottom) const;

protected:
    // The focus step of each frame: editing while the box has the keyboard focus.
    void StepFocus();
    // The typed codes turned into text; whether any was handled.
    bool TypeCodes(const uint16_t* codes, int32_t count);
    int32_t Length() const;

    uint8_t editing = 0;
    uint8_t commitOnFocusLoss = 1;
    uint8_t password = 0;
    uint8_t restoreOnFocus = 1;
    uint8_t spareFlag = 1;
    uint8_t enterPasses = 0;
    char internalText[kBufferSize] = {};
    char initialText[kBufferSize] = {};
    int32_t charClass = kAnyText;
    int32_t keysEnabled = 1;
    char* text = internalText;
    int32_t cursor = 0;
    int32_t maxLength = kBufferSize;
    // The size of the buffer text points at.
    int32_t capacity = kBufferSize;
    const char* widthLimitText = nullptr;
    int32_t spareValue = 16;
};

class Options_SpinBox : public Options_TextInputBox {
public:
    enum Zone : int32_t { kDecrease = 0, kIncrease = 1, kNoZone = 2 };
    enum State : int32_t {
        kSpinNormal = 0,
        kJustReleased = 1,
        kOverDecrease = 2,
        kOverIncrease = 3,
        kDecreaseHeld = 4,
        kIncreaseHeld = 5,
        kSpinDisabled = 6,
    };
    // The second step comes after this long held; then faster the longer it is held.
    static constexpr float kRepeatDelay = 0.85f;

    Options_SpinBox(int32_t layoutMode, bool disableInSession);

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    void OnPageEnter() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    void Init() override;
    void Update() override;

    virtual int HitTestArrows();
    virtual int SelectUnderCursor() { return 0; }
    virtual void StepValue(int /*direction*/) {}

    int32_t GetLayoutMode() const { return layoutMode; }
    int32_t GetCaptionAlignment() const { return captionAlignment; }
    float GetHeldTime() const { return heldTime; }
    void SetRepeat(bool flag) { repeat = flag ? 1 : 0; }

protected:
    int32_t layoutMode;
    int32_t captionAlignment = 1;
    int32_t valueFont = 0;
    int32_t spareSpin = 1;
    float heldTime = 0.0f;
    uint8_t disableInSession;
    uint8_t repeat = 1;
};

// A spin box bound to an integer setting: the value picks the choice text shown.
class Options_SBSpinBox : public Options_SpinBox {
public:
    explicit Options_SBSpinBox(int32_t typeIndex, int32_t layoutMode = 0, bool disableInSession = false);

    void Init() override;
    void SyncFromData() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;
    // Stores *value into the setting when it lies within the range.
    virtual void SetBoundValue(const int32_t* value);

    // The setting the box edits (null: none) and its range and steps.
    void BindSetting(int32_t* setting) { bound = setting; }
    int32_t* GetBoundSetting() const { return bound; }
    void SetRange(int32_t minimum, int32_t maximum)
    {
        minValue = minimum;
        maxValue = maximum;
    }
    void SetSteps(int32_t up, int32_t down)
    {
        stepUp = up;
        stepDown = down;
    }
    int32_t GetMinimum() const { return minValue; }
    int32_t GetMaximum() const { return maxValue; }
    int32_t GetTypeIndex() const { return typeIndex; }
    int32_t GetSettingsType() const { return settingsType; }

protected:
    // The translated label of a value (cut to 63 characters); "" for a value without one.
    const char* LabelOf(int32_t value) const;

    int32_t* bound = nullptr;
    int32_t settingsType = 0;
    int32_t maxValue = 0;
    int32_t minValue = 0;
    int32_t stepUp = 1;
    int32_t stepDown = 1;
    int32_t typeIndex;
};

class Options_IconSpinBoxItem {
public:
    explicit Options_IconSpinBoxItem(MenuSurface* icon) : surface(icon) {}
    MenuSurface* surface;
};

// A spin box that scrolls a ring of icons towards the current one.
class Options_IconSpinBox : public Options_SpinBox {
public:
    // The strip moves this many times a second, each time this share of the way left.
    static constexpr float kStepsPerSecond = 15.0f;
    static constexpr float kStepShare = 0.444f;

    Options_IconSpinBox(int32_t layoutMode = 0, bool disableInSession = false);
    ~Options_IconSpinBox() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    void Init() override {}
    void Update() override;
    int SelectUnderCursor() override;
    void StepValue(int direction) override;
    virtual void OnIconSelected(int /*direction*/, int /*index*/) {}

    void AddIcon(MenuSurface* surface);
    void ClearIcons();
    // -1 without icons.
    int GetCurrent() const { return iconCount > 0 ? current : -1; }
    void SetCurrent(int index);
    int32_t GetStripOffset() const { return stripOffset; }
    int32_t GetCellWidth() const { return cellWidth; }
    int32_t GetCellHeight() const { return cellHeight; }

protected:
    PtrList<Options_IconSpinBoxItem> icons;
    int32_t iconCount = 0;
    int32_t cellWidth = 5;
    int32_t cellHeight = 5;
    int32_t stripOffset = 0;
    int32_t current = 0;
    uint8_t forward = 1;
    float clock = 0.0f;
};

// A box that steps through a list of texts and opens it as a column of rows.
class Options_DropDownSpinBox : public Options_BaseGizmo {
public:
    enum State : int32_t {
        kClosed = 0,
        kDecreasePressed = 1,
        kIncreasePressed = 2,
        kOpen = 3,
        kScrollUpPressed = 4,
        kScrollDownPressed = 5,
        kOverDecrease = 6,
        kOverIncrease = 7,
        kOverScrollUp = 8,
        kOverScrollDown = 9,
    };
    static constexpr int kCachedPoints = 12;

    Options_DropDownSpinBox();
    ~Options_DropDownSpinBox() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    bool ReadCustomData(LineParser* reader) override;
    int OnMouseEnter() override { return 0; }
    int OnMouseLeave() override;
    int OnRightPress() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override;
    bool IsFocusable() override { return true; }

    virtual int OnUpdateHook() { return 0; }
    virtual void FillItems();
    virtual void StepSelection(int direction);
    virtual void OnSelectionChanged(int /*direction*/) {}

    void AddItem(const char* text);
    void ClearItems();
    int GetItemCount() const { return itemCount; }
    const char* GetItem(int index) const;
    int GetSelected() const { return selectedItem; }
    int GetFirstVisible() const { return firstVisibleItem; }
    bool GetPageFade() const { return pageFade != 0; }

protected:
    // Strictly inside the rectangle of cached points a and b.
    bool InsidePoints(int a, int b, int x, int y) const;
    bool IsOpenState() const;
    // The number of offset points, the gizmo's or its attribute set's.
    int CountPoints() const;
    // How far down the open list may start.
    int LastFirstVisible() const;

    PtrList<KovUtility::SmartString> items;
    int32_t itemCount = 0;
    int32_t selectedItem = 0;
    int32_t firstVisibleItem = 0;
    int32_t hoveredItem = -1;
    int32_t pointX[kCachedPoints] = {};
    int32_t pointY[kCachedPoints] = {};
    int32_t alignment = 2;
    uint8_t releasePending = 0;
    uint8_t pageFade = 1;
};

// The virtual mirror's size (variant 0) or height (variant 1) as a percentage.
class O_VMSpinBox : public Options_SpinBox {
public:
    static constexpr float kStep = 0.01f;

    explicit O_VMSpinBox(int32_t variant);

    void Init() override;
    void StepValue(int direction) override;

    float* GetBoundValue() const { return bound; }
    float GetMinimum() const { return minValue; }
    float GetMaximum() const { return maxValue; }

protected:
    float* bound = nullptr;
    float maxValue = 0.0f;
    float minValue = 0.0f;
};

} // namespace tarn
