#pragma once
// The roots of every menu element. Options_BaseLocation is the named rectangle that
// layers, pages and gizmos share; Options_BaseGizmo is the element a player points at,
// clicks, drags and types into: a tree of them makes a page. The screens object drives
// gizmos through the virtual operations below, in this order; widget classes append
// their own after them and override these by name. Coordinates are menu units: a
// virtual 1024 x 768 screen, origin top-left, y downwards.
#include <cstdint>
#include <initializer_list>

#include "Framework/DictString.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

class LineParser;

namespace tarn {

class Options_Screens;
class Options_Layer;
class Options_Page;
class Options_GizmoAction;
class Options_GizmoBaseAttributes;
class MenuSurface;
class cubeSurface;
struct MenuSpace;
class SurfaceRef;
struct NamedEvent;
class GizmoFrame;

class Options_BaseLocation {
public:
    Options_BaseLocation();
    virtual ~Options_BaseLocation();
    Options_BaseLocation(const Options_BaseLocation&) = delete;
    Options_BaseLocation& operator=(const Options_BaseLocation&) = delete;

    // The inner rectangle's edges; -1 when there is none.
    virtual int GetInnerLeft() const;
    virtual int GetInnerTop() const;
    virtual int GetInnerRight() const;
    virtual int GetInnerBottom() const;
    // The edges are inclusive.
    virtual bool Contains(int x, int y) const;

    void SetRect(int32_t newTop, int32_t newBottom, int32_t newLeft, int32_t newRight);
    // Offsets from left and top, stored as given.
    void SetInnerRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Absolute coordinates, stored as offsets from left and top.
    void SetInnerRectAbsolute(int32_t a, int32_t b, int32_t c, int32_t d);
    void Offset(int32_t dy, int32_t dx);
    // Names are kept upper case so that lookups can ignore case; null is ignored.
    void SetName(const char* text);
    const char* GetName() const { return name.CStr(); }

    int32_t GetTop() const { return top; }
    int32_t GetBottom() const { return bottom; }
    int32_t GetLeft() const { return left; }
    int32_t GetRight() const { return right; }

protected:
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t innerX1 = -1;
    int32_t innerY1 = -1;
    int32_t innerX2 = -1;
    int32_t innerY2 = -1;
    KovUtility::SmartString name;
    uint8_t unused = 0;
};

class Options_BaseGizmo : public Options_BaseLocation {
public:
    // Visual states; the attribute set's FRAME n belongs to state n.
    enum VisualState : int32_t {
        kNormal = 0,
        kSelected = 1,
        kRollover = 2,
        kRolloverSelected = 3,
        kDisabledState = 4,
    };
    // A parent carrying this tag re-stacks its children when one changes visibility.
    static constexpr int32_t kStackingContainerTag = 1094;
    // What the gizmo's actions were last run for.
    enum TriggerKind : int32_t {
        kTriggerClick = 0,
        kTriggerRelease = 1,
        kTriggerCreate = 2,
        kTriggerNone = 3,
    };
    static constexpr int kTypeNameSize = 128;

    Options_BaseGizmo();
    ~Options_BaseGizmo() override;

    // Offset points 0 and 1 of the gizmo (or of its attribute set); -1 when absent.
    int GetInnerLeft() const override;
    int GetInnerTop() const override;
    int GetInnerRight() const override;
    int GetInnerBottom() const override;
    // Inside the rectangle and visible.
    bool Contains(int x, int y) const override;

    // Draws texts and extras after the frames and widens the four bounds to what it drew.
    virtual void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                             int32_t& boundRight) = 0;
    virtual void SetCaption1(const char* text); // a dictionary key
    virtual void SetCaption2(const char* text); // plain text
    virtual void SetCaption3(const char* text); // plain text
    // One classified line of the gizmo's CUSTOMDATA block at a time, up to the line
    // holding "}"; true when the line held a key of the gizmo. The base reads nothing,
    // and writes nothing back.
    virtual bool ReadCustomData(LineParser* reader);
    virtual bool WriteCustomData(void* writer, int indent);
    virtual void SetDisabled(bool flag);
    virtual void SetVisible(bool flag);
    virtual void SetState(int32_t state);
    virtual int Draw();
    // Event slots: 0 lets the screens play the attribute set's sound for the event.
    virtual int OnMouseEnter();
    virtual int OnMouseLeave();
    virtual void OnDragStart();
    virtual int OnDragUpdate();
    // The frame's key codes while the gizmo has keyboard focus.
    virtual bool OnKeys(const uint16_t* codes, int32_t count);
    virtual int OnDoubleClick();
    virtual int OnRightPress();
    virtual int OnRightRelease();
    virtual int Reserved();
    virtual bool ReleaseScene();
    virtual void OnPageEnter();
    virtual void OnPageLeave();
    virtual int OnWheelUp();
    virtual int OnWheelDown();
    virtual bool CanAcceptDrop(const char* kind);
    virtual bool AcceptDrop(const char* kind, const void* data, int size);
    virtual void GetCornerColors(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3);
    virtual bool IsBusy();
    virtual void OnLoaded();
    virtual void OnScreensDestroy();
    virtual int OnPress() = 0;
    virtual int OnRelease() = 0;
    // Every frame while the button is held on the gizmo.
    virtual int OnDrag() = 0;
    // 0 lets the press (release) actions run, nonzero vetoes them.
    virtual int OnPressHook() = 0;
    virtual int OnReleaseHook() = 0;
    // (Re)computes layout from captions, attribute set and custom data.
    virtual void Init() = 0;
    virtual void Update() = 0;
    virtual bool IsFocusable();
    virtual void SyncFromData();

    // Geometry.
    void MoveTo(int32_t x, int32_t y);
    void SetSize(int32_t w, int32_t h);
    // Moves the gizmo and all its children, calling Init on each after moving it.
    void MoveBy(int32_t dx, int32_t dy);

    // Tree. AddChild hands the child this gizmo's screens, layer and page and returns the
    // new child count.
    int AddChild(Options_BaseGizmo* child, bool atFront);
    // The child, now unlinked, or null when it is not one of ours.
    Options_BaseGizmo* RemoveChild(Options_BaseGizmo* child);
    Options_BaseGizmo* GetChild(int index) const;
    int GetChildCount() const { return childCount; }
    Options_BaseGizmo* GetParent() const { return parent; }
    Options_BaseGizmo* GetNextSibling() const { return nextSibling; }
    void SetNextSibling(Options_BaseGizmo* gizmo) { nextSibling = gizmo; }
    Options_BaseGizmo* GetFirstChild() const { return firstChild; }

    Options_Screens* GetScreens() const { return screens; }
    void SetScreens(Options_Screens* owner) { screens = owner; }
    Options_Layer* GetLayer() const { return layer; }
    void SetLayer(Options_Layer* owner) { layer = owner; }
    Options_Page* GetPage() const { return page; }
    void SetPage(Options_Page* owner) { page = owner; }

    // Attribute set (shared; the screens own it).
    void SetAttributeSet(Options_GizmoBaseAttributes* set) { attributes = set; }
    Options_GizmoBaseAttributes* GetAttributeSet() const { return attributes; }
    void ApplyAttributeGeometry(bool applySize, bool applyInner);
    GizmoFrame* GetAttributeFrame(int n) const;
    // Null without an attribute set, "" for an entry the set leaves unset.
    const char* GetClickSound() const;
    const char* GetReleaseSound() const;
    const char* GetFocusSound() const;
    const char* GetDragSound() const;
    const char* GetFont1Name() const;
    const char* GetFont2Name() const;
    const char* GetFont3Name() const;
    const char* GetFont4Name() const;

    // Offset points (the frame pairs), from the gizmo's own list when it has point n, else
    // from the attribute set's; GetFrameX/GetFrameY give pair n placed on the gizmo (left +
    // x, top + y), -1 (or false) when neither has it.
    void AddOffsetPoint(int16_t x, int16_t y);
    int GetOffsetPointCount() const { return offsetPoints.GetCount(); }
    int GetFrameX(int n) const;
    int GetFrameY(int n) const;
    bool GetOffsetPoint(int n, int& x, int& y) const;
    // The point without left/top added; 0, 0 and false when absent.
    bool GetOffsetRaw(int n, int& x, int& y) const;

    // Action lists, each kept in the order added; the gizmo owns every action.
    void AddClickAction(Options_GizmoAction* action);
    void AddReleaseAction(Options_GizmoAction* action);
    void AddFocusAction(Options_GizmoAction* action);
    void AddLostFocusAction(Options_GizmoAction* action);
    void AddCreateAction(Options_GizmoAction* action);
    Options_GizmoAction* GetClickActions() const { return clickActions; }
    Options_GizmoAction* GetReleaseActions() const { return releaseActions; }
    Options_GizmoAction* GetFocusActions() const { return focusActions; }
    Options_GizmoAction* GetLostFocusActions() const { return lostFocusActions; }
    Options_GizmoAction* GetCreateActions() const { return createActions; }
    void RunClickActions();
    // Each action runs with the argument (the fade flag); the page's Enter target goes
    // back to its default after each.
    void RunReleaseActions(int argument);
    void RunCreateActions();
    int32_t GetTriggerKind() const { return triggerKind; }
    NamedEvent* GetEventBinding() const { return eventBinding; }
    void SetEventBinding(NamedEvent* event) { eventBinding = event; }

    // Captions and tooltips.
    const DictString& GetCaption1() const { return caption1; }
    const DictString& GetCaption2() const { return caption2; }
    const DictString& GetCaption3() const { return caption3; }
    // Plain text, set only when it differs from the current caption; -1 for null.
    int SetCaption1Text(const char* text);
    // Caption 2 as plain text, whatever the class makes of SetCaption2.
    int SetCaption2Text(const char* text) { return text ? caption2.SetPlainText(text) : -1; }
    int SetCaption1Number(int n);
    void SetTooltip(int n, const char* key);
    // A tooltip shown as it is, not looked up.
    void SetTooltipText(int n, const char* text);
    const DictString* GetTooltip(int n) const;

    struct TooltipLook {
        uint32_t backgroundColour = 0xFFFF0000u;
        KovUtility::SmartString backgroundImage{"tooltip_default_background.tga"};
        int32_t justification = 0;
        KovUtility::SmartString fontName{"KeelGrotsk_Md_KX_17px"};
        float fontScaleX = 1.0f;
        float fontScaleY = 1.0f;
        uint32_t fontColour = 0xFFFFFFFFu;
    };
    TooltipLook& GetTooltipLook() { return tooltipLook; }
    const TooltipLook& GetTooltipLook() const { return tooltipLook; }
    // A gizmo whose tooltip follows the cursor over its parts (a list naming the row under
    // it) marks itself live: its text changes while one hover lasts, which holds because
    // the screens read the hovered gizmo's tooltip anew every frame. The value is kept
    // with the flag; nothing in the menus reads it yet.
    void SetLiveTooltip(bool live, int32_t value);
    bool HasLiveTooltip() const { return liveTooltip != 0; }
    int32_t GetLiveTooltipValue() const { return liveTooltipValue; }

    // Asks the screens for the named page; -1 without screens.
    int GoToPage(const char* pageName);

    bool IsDisabled() const { return disabled != 0; }
    bool IsVisible() const { return visible != 0; }
    int32_t GetVisualState() const { return visualState; }
    int32_t GetSubFrameIndex() const { return subFrameIndex; }
    float GetAnimationClock() const { return animationClock; }
    void SetReinitialise(bool flag) { reinitialise = flag ? 1 : 0; }
    bool GetReinitialise() const { return reinitialise != 0; }
    void SetDrawMainFrame(bool flag) { drawMainFrame = flag ? 1 : 0; }
    void SetStretch(bool flag) { stretch = flag ? 1 : 0; }
    bool IsLinkable() const { return linkable != 0; }
    void SetLinkable(bool flag) { linkable = flag ? 1 : 0; }
    int32_t GetFocusSoundCountdown() const { return focusSoundCountdown; }
    void SetFocusSoundCountdown(int32_t n) { focusSoundCountdown = n; }
    int32_t GetTypeTag() const { return typeTag; }
    void SetTypeTag(int32_t tag) { typeTag = tag; }
    // Upper-cased and cut to the buffer.
    void SetTypeName(const char* text);
    const char* GetTypeName() const { return typeName; }

    // Choice texts, kept as written (index < 1 appends, else replaces that item's key), and
    // friend gizmo names.
    void AddTextItem(const char* text, int index, bool asKey);
    // Appends the dictionary keys as choices, in their order.
    void AddTextItems(std::initializer_list<const char*> keys);
    const char* GetTextItem(int index) const;
    int GetTextItemCount() const { return textItems.GetCount(); }
    void ClearTextItems() { textItems.Clear(); }
    void AddFriendGizmo(const char* friendName);
    const char* GetStringItem(int index) const;
    int GetFriendCount() const { return friendNames.GetCount(); }

    // The image cache: one quad per surface the gizmo has drawn.
    void DrawImage(MenuSurface* surface, int srcX, int srcY, cubeSurface* target, int x, int y, int w,
                   int h);
    bool DrawImageRect(int index, int imageLeft, int imageTop, int imageRight, int imageBottom);
    SurfaceRef* AddImage(MenuSurface* surface, bool blend);
    SurfaceRef* FindImage(const char* surfaceName) const;
    int GetImageCount() const { return images.GetCount(); }
    SurfaceRef* GetImage(int index) const { return images.GetAt(index); }
    void PreloadFrameImages();
    void FinishLoading();
    void DetachImages();
    void ReleaseImages();

    // Advances the sub-frame animation of the current state's frame by the screens'
    // frame time; the first step of Draw.
    void StepFrameAnimation();

    // Takes over the source's place, captions, tooltips, look, attribute set, type name
    // and its CLICK, RELEASE, FOCUS and LOSTFOCUS actions (deep copies). CREATE actions,
    // children, images and texts stay the gizmo's own.
    void CopyFrom(const Options_BaseGizmo& source);

protected:
    // The "PAGEFADE" key of a custom-data line into the flag: true when the line held it.
    static bool ReadPageFade(LineParser* reader, uint8_t& flag);

    Options_Screens* screens = nullptr;
    PtrList<DictString> textItems;
    PtrList<KovUtility::SmartString> friendNames;
    PtrList<SurfaceRef> images;
    uint8_t disabled = 0;
    uint8_t visible = 1;
    uint8_t reinitialise = 0;
    uint8_t drawMainFrame = 1;
    uint8_t stretch = 0;
    struct OffsetPoint {
        int16_t x;
        int16_t y;
    };
    PtrList<OffsetPoint> offsetPoints;
    float animationClock = 0.0f;
    int32_t visualState = kNormal;
    int32_t subFrameIndex = 0;
    Options_BaseGizmo* parent = nullptr;
    Options_BaseGizmo* nextSibling = nullptr;
    Options_BaseGizmo* firstChild = nullptr;
    int32_t childCount = 0;
    Options_Layer* layer = nullptr;
    Options_Page* page = nullptr;
    DictString caption1;
    DictString caption2;
    DictString caption3;
    DictString tooltips[3];
    TooltipLook tooltipLook;
    uint8_t liveTooltip = 0;
    int32_t liveTooltipValue = 0;
    Options_GizmoBaseAttributes* attributes = nullptr;
    Options_GizmoAction* clickActions = nullptr;
    Options_GizmoAction* releaseActions = nullptr;
    Options_GizmoAction* focusActions = nullptr;
    Options_GizmoAction* lostFocusActions = nullptr;
    Options_GizmoAction* createActions = nullptr;
    NamedEvent* eventBinding = nullptr;
    int32_t triggerKind = kTriggerNone;
    uint8_t linkable = 1;
    int32_t focusSoundCountdown = 0;
    int32_t typeTag = 0;
    char typeName[kTypeNameSize] = {};

private:
    // The frame of the list for the current state, advanced by the sub-frame index.
    GizmoFrame* CurrentFrame(bool background) const;
    // Draws the frame's surface at (x, y), no larger than the surface unless stretched.
    void DrawFrame(const GizmoFrame* frame, int x, int y, int w, int h, cubeSurface* target);
    // The screens' mapping from menu units to pixels.
    MenuSpace GetMenuSpace() const;
    static void FreeActions(Options_GizmoAction*& list);
    static void AppendAction(Options_GizmoAction*& list, Options_GizmoAction* action);
};

// A gizmo that takes no clicks: the shown things (pictures, videos, list rows, scenes)
// and the containers. Press, release and drag do nothing and return 0, so the screens
// still play the attribute set's sounds, and the hooks veto nothing.
class Options_PassiveGizmo : public Options_BaseGizmo {
public:
    int OnPress() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
};

} // namespace tarn
