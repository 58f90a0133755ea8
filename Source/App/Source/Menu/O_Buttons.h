#pragma once
// The plain gizmos the menus are made of: the click button, which runs its actions when
// pressed and released, and the static text of one or more lines.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_ClickButton : public Options_BaseGizmo {
public:
    // Caption alignment: 0 left, 1 right, 2 centre.
    enum Alignment : int32_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

    explicit Options_ClickButton(bool pageFade);
    ~Options_ClickButton() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Reads PAGEFADE.
    bool ReadCustomData(LineParser* reader) override;
    // Disabled shows state 4; enabled again, a button in state 4 goes back to normal.
    void SetDisabled(bool flag) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    // -1 (no click sound) when disabled or vetoed; else runs the CLICK actions.
    int OnPress() override;
    // Waits for the press animation to finish, then runs the RELEASE actions when the
    // cursor is inside or the button is the page's Enter target.
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override;
    int OnReleaseHook() override;
    void Init() override;
    void Update() override;
    bool IsFocusable() override;
    // Called every frame before the deferred release.
    virtual int OnUpdateHook();

    // The page with the button's fade flag; -1 without screens.
    int GoToPage(const char* pageName);
    bool IsSelected() const;
    bool IsRollover() const;
    void SetSelected(bool flag);
    void SetRollover(bool flag);

    int32_t GetAlignment() const { return alignment; }
    bool GetPageFade() const { return pageFade != 0; }
    void SetPageFade(bool flag) { pageFade = flag ? 1 : 0; }
    bool IsReleasePending() const { return releasePending != 0; }
    // The attribute set's font for the visual state: FONT1 normal, FONT2 pressed or
    // rolled over, FONT3 rolled over while pressed, FONT4 while disabled (but pressed).
    const char* GetStateFontName() const;

protected:
    int32_t alignment = kAlignCentre;
    uint8_t releasePending = 0;
    uint8_t pageFade = 0;

private:
    bool IsEnterTarget() const;
};

class Options_Text : public Options_BaseGizmo {
public:
    // Alignment: 1 left, 2 centre, 3 right; a maximum width of -1 means no limit.
    Options_Text(int32_t alignment, int32_t maxWidth);
    ~Options_Text() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override;
    int OnReleaseHook() override;
    void Init() override;
    void Update() override;

    void SetAlignment(int32_t n) { alignment = n; }
    void SetMaxWidth(int32_t n) { maxWidth = n; }
    int32_t GetAlignment() const { return alignment; }
    int32_t GetMaxWidth() const { return maxWidth; }

    // Where frame n of the attribute set lies, relative to the gizmo's left and top;
    // (0, 0) without that frame.
    void GetFramePosition(int n, int32_t* x, int32_t* y) const;

    // Caption 1 split at "|": each line a share of the gizmo's height.
    void DrawLines(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                   int32_t& boundRight);

protected:
    int32_t alignment;
    int32_t maxWidth;

private:
    // Caption 1 with each "|" made a terminator: the lines are read in place, and a text
    // drawn every frame keeps its room.
    std::string lines_;
};

} // namespace tarn
