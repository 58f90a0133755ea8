#pragma once
// The scroll box, a scrolling grid of menu items (pictures, texts or whole gizmos) with
// hover and selection highlights, and the drop-down, a button that opens a column of
// items. The menu items are the small drawable records both hold.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class MenuSurface;

class Options_BaseMenuItem {
public:
    Options_BaseMenuItem() = default;
    virtual ~Options_BaseMenuItem() = default;
    Options_BaseMenuItem(const Options_BaseMenuItem&) = delete;
    Options_BaseMenuItem& operator=(const Options_BaseMenuItem&) = delete;

    virtual int GetWidth() { return width; }
    virtual int GetHeight() { return height; }
    // Draws at the stored position.
    virtual void DrawItem() { DrawAt(x, y); }
    virtual void DrawAt(int /*atX*/, int /*atY*/) {}
    virtual const char* GetItemText() { return itemText.CStr(); }
    virtual void SetItemVisible(bool flag) { visible = flag ? 1 : 0; }

    // Inclusive edges.
    bool Contains(int px, int py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
    int CompareText(Options_BaseMenuItem* other);
    void SetPosition(int newX, int newY)
    {
        x = newX;
        y = newY;
    }
    void SetClip(int top, int bottom, int left, int right);
    void SetOwner(Options_BaseGizmo* gizmo) { owner = gizmo; }
    void SetText(const char* text) { itemText = text ? text : ""; }
    bool IsVisible() const { return visible != 0; }
    int GetX() const { return x; }
    int GetY() const { return y; }

protected:
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    KovUtility::SmartString itemText;
    int32_t clipTop = 0;
    int32_t clipBottom = 0;
    int32_t clipLeft = 0;
    int32_t clipRight = 0;
    uint8_t visible = 1;
    Options_BaseGizmo* owner = nullptr;
};

class Options_MenuItemSurface : public Options_BaseMenuItem {
public:
    explicit Options_MenuItemSurface(MenuSurface* image);
    void DrawAt(int atX, int atY) override;

protected:
    MenuSurface* surface;
};

class Options_MenuItemText : public Options_BaseMenuItem {
public:
    // Alignment: 1 centre, 2 right, else left with a 10-unit indent.
    Options_MenuItemText(MenuSurface* image, int32_t itemWidth, int32_t itemHeight, int32_t align);
    void DrawAt(int atX, int atY) override;
    // Measures the text when the item has no size yet.
    void SetItemText(const char* text, const char* font);

protected:
    MenuSurface* surface;
    KovUtility::SmartString text;
    KovUtility::SmartString font;
    int32_t alignment;
};

class Options_MenuItemGizmo : public Options_BaseMenuItem {
public:
    // The item does not own the gizmo.
    explicit Options_MenuItemGizmo(Options_BaseGizmo* wrapped);
    int GetWidth() override;
    int GetHeight() override;
    void DrawAt(int atX, int atY) override;
    void SetItemVisible(bool flag) override;
    Options_BaseGizmo* GetGizmo() const { return gizmo; }
    void SetGizmo(Options_BaseGizmo* wrapped) { gizmo = wrapped; }

protected:
    Options_BaseGizmo* gizmo;
};

class Options_ScrollBox : public Options_BaseGizmo {
public:
    // Scroll units per button press and per wheel notch.
    static constexpr int32_t kButtonStep = 30;
    static constexpr int32_t kWheelStep = 32;
    // States: 0 scrollable, 2 back held, 3 forward held, 4 nothing to scroll.
    static constexpr int32_t kNothingToScroll = 4;

    Options_ScrollBox();
    ~Options_ScrollBox() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnMouseLeave() override;
    int OnWheelUp() override;
    int OnWheelDown() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override;
    // Lays the items out again.
    void SyncFromData() override;
    virtual int OnUpdateHook() { return 0; }

    // The box owns its items.
    void AddItem(Options_BaseMenuItem* item);
    void ClearItems();
    int GetItemCount() const { return items.GetCount(); }
    Options_BaseMenuItem* GetItem(int index) const { return items.GetAt(index); }
    Options_BaseMenuItem* GetSelectedItem() const;
    bool CanScroll() const { return boxState != kNothingToScroll; }
    int32_t GetBoxState() const { return boxState; }
    int32_t GetScroll() const { return scroll; }
    int32_t GetMaxScroll() const { return maxScroll; }
    int32_t GetColumns() const { return columns; }
    int32_t GetRows() const { return rows; }
    int32_t GetSelected() const { return selected; }
    int32_t GetHovered() const { return hovered; }
    void ScrollBack(int32_t units);
    void ScrollForward(int32_t units);

protected:
    void PlaceItems();
    bool Inside(int a, int b, int px, int py) const;

    int32_t alignment = 0;
    MenuSurface* selectionImage = nullptr;
    MenuSurface* hoverImage = nullptr;
    MenuSurface* thumbImage = nullptr;
    PtrList<Options_BaseMenuItem> items;
    int32_t orientation = 1;
    int32_t scrollUnit = 0;
    int32_t boxState = kNothingToScroll;
    float repeatDelay = 0.5f;
    float heldTimer = 0.0f;
    int32_t pointX[8] = {};
    int32_t pointY[8] = {};
    int32_t spacingX = 0;
    int32_t spacingY = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t itemWidth = 0;
    int32_t itemHeight = 0;
    int32_t scroll = 0;
    int32_t maxScroll = 0;
    int32_t hovered = -1;
    int32_t selected = 0;
    int32_t stepSize = kButtonStep;
    uint8_t drawHover = 1;
    uint8_t pressed = 0;
    uint8_t thumbDragged = 0;
    uint8_t hovering = 0;
    uint8_t drawSelection = 1;
};

class Options_DropDown : public Options_BaseGizmo {
public:
    // States: 0 closed, 1 closed rolled over, 2 closed pressed; 3 open, 4 open rolled
    // over, 5 open pressed.
    Options_DropDown();
    ~Options_DropDown() override;

    // The drop-down's look comes with the selection widgets; it draws nothing yet.
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    void OnPageEnter() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override {}
    void Update() override { OnUpdateHook(); }
    virtual int OnUpdateHook() { return 0; }

    // The drop-down owns its items.
    void AddItem(Options_BaseMenuItem* item);
    int GetItemCount() const { return itemCount; }
    Options_BaseMenuItem* GetItem(int index) const { return items.GetAt(index); }
    bool IsOpen() const { return visualState >= 3 && visualState <= 5; }

protected:
    // Every item is shown exactly while the list is open.
    void ShowItems();

    PtrList<Options_BaseMenuItem> items;
    int32_t itemCount = 0;
};

} // namespace tarn
