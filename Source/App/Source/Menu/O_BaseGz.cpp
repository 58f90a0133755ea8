// The gizmo roots: rectangle and name, the tree, geometry from the attribute set,
// offset points, action lists, captions, texts and the image cache.
#include "App/Source/Menu/O_BaseGz.h"

#include <cstdio>
#include <string>

#include "App/Source/Menu/stackcontainer.h"
#include "Framework/StringUtil.h"

namespace tarn {

// ---- Options_BaseLocation ----

Options_BaseLocation::Options_BaseLocation() = default;
Options_BaseLocation::~Options_BaseLocation() = default;

int Options_BaseLocation::GetInnerLeft() const { return left + innerX1; }
int Options_BaseLocation::GetInnerTop() const { return top + innerY1; }
int Options_BaseLocation::GetInnerRight() const { return left + innerX2; }
int Options_BaseLocation::GetInnerBottom() const { return top + innerY2; }

bool Options_BaseLocation::Contains(int x, int y) const
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

void Options_BaseLocation::SetRect(int32_t newTop, int32_t newBottom, int32_t newLeft,
                                   int32_t newRight)
{
    top = newTop;
    bottom = newBottom;
    left = newLeft;
    right = newRight;
}

void Options_BaseLocation::SetInnerRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    innerX1 = x1;
    innerY1 = y1;
    innerX2 = x2;
    innerY2 = y2;
}

void Options_BaseLocation::SetInnerRectAbsolute(int32_t a, int32_t b, int32_t c, int32_t d)
{
    SetInnerRect(a - left, b - top, c - left, d - top);
}

void Options_BaseLocation::Offset(int32_t dy, int32_t dx)
{
    top += dy;
    bottom += dy;
    left += dx;
    right += dx;
}

void Options_BaseLocation::SetName(const char* text)
{
    if (!text)
        return;
    std::string upper(text);
    AsciiUpperInPlace(upper);
    name.Assign(upper.c_str());
}

// ---- Options_BaseGizmo ----

Options_BaseGizmo::Options_BaseGizmo() = default;

Options_BaseGizmo::~Options_BaseGizmo()
{
    FreeActions(clickActions);
    FreeActions(releaseActions);
    FreeActions(focusActions);
    FreeActions(lostFocusActions);
    FreeActions(createActions);
    while (Options_BaseGizmo* child = firstChild) {
        firstChild = child->nextSibling;
        delete child;
    }
    childCount = 0;
}

int Options_BaseGizmo::GetInnerLeft() const { return GetOffsetX(0); }
int Options_BaseGizmo::GetInnerTop() const { return GetOffsetY(0); }
int Options_BaseGizmo::GetInnerRight() const { return GetOffsetX(1); }
int Options_BaseGizmo::GetInnerBottom() const { return GetOffsetY(1); }

bool Options_BaseGizmo::Contains(int x, int y) const
{
    return Options_BaseLocation::Contains(x, y) && visible;
}

void Options_BaseGizmo::SetCaption1(const char* text) { caption1.SetKey(text); }
void Options_BaseGizmo::SetCaption2(const char* text) { caption2.SetPlainText(text); }
void Options_BaseGizmo::SetCaption3(const char* text) { caption3.SetPlainText(text); }
bool Options_BaseGizmo::ReadCustomData(void*) { return false; }
bool Options_BaseGizmo::WriteCustomData(void*, int) { return false; }

void Options_BaseGizmo::SetDisabled(bool flag)
{
    disabled = flag ? 1 : 0;
    for (Options_BaseGizmo* child = firstChild; child; child = child->nextSibling)
        child->SetDisabled(flag);
}

void Options_BaseGizmo::SetVisible(bool flag)
{
    visible = flag ? 1 : 0;
    for (Options_BaseGizmo* child = firstChild; child; child = child->nextSibling)
        child->SetVisible(flag);
    if (parent && parent->typeTag == kStackingContainerTag)
        if (auto* container = dynamic_cast<Options_StackingContainer*>(parent))
            container->Restack();
}

void Options_BaseGizmo::SetState(int32_t state)
{
    if (state == visualState)
        return;
    visualState = state;
    animationClock = 0.0f;
}

int Options_BaseGizmo::Draw() { return 0; }
int Options_BaseGizmo::OnMouseEnter() { return 0; }
int Options_BaseGizmo::OnMouseLeave() { return 0; }
void Options_BaseGizmo::OnDragStart() {}
int Options_BaseGizmo::OnDragUpdate() { return 0; }
bool Options_BaseGizmo::OnKeys(const int32_t*, int) { return false; }
int Options_BaseGizmo::OnDoubleClick() { return 1; }
int Options_BaseGizmo::OnRightPress() { return 1; }
int Options_BaseGizmo::OnRightRelease() { return 1; }
int Options_BaseGizmo::Reserved() { return 0; }
bool Options_BaseGizmo::ReleaseScene() { return true; }
void Options_BaseGizmo::OnPageEnter() {}
void Options_BaseGizmo::OnPageLeave() {}
int Options_BaseGizmo::OnWheelUp() { return 0; }
int Options_BaseGizmo::OnWheelDown() { return 0; }
bool Options_BaseGizmo::CanAcceptDrop(const char*) { return false; }
bool Options_BaseGizmo::AcceptDrop(const char*, const void*, int) { return false; }

void Options_BaseGizmo::GetCornerColors(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3)
{
    c0 = c1 = c2 = c3 = 0x00FFFFFFu;
}

bool Options_BaseGizmo::IsBusy() { return false; }
void Options_BaseGizmo::OnLoaded() {}
void Options_BaseGizmo::OnScreensDestroy() {}
bool Options_BaseGizmo::IsFocusable() { return false; }
void Options_BaseGizmo::SyncFromData() {}

void Options_BaseGizmo::MoveTo(int32_t x, int32_t y)
{
    Offset(y - top, x - left);
}

void Options_BaseGizmo::SetSize(int32_t w, int32_t h)
{
    right = left + w;
    bottom = top + h;
}

void Options_BaseGizmo::MoveBy(int32_t dx, int32_t dy)
{
    Offset(dy, dx);
    Init();
    for (Options_BaseGizmo* child = firstChild; child; child = child->nextSibling)
        child->MoveBy(dx, dy);
}

int Options_BaseGizmo::AddChild(Options_BaseGizmo* child, bool atFront)
{
    if (!child)
        return childCount;
    child->screens = screens;
    child->layer = layer;
    child->page = page;
    child->parent = this;
    if (atFront || !firstChild) {
        child->nextSibling = firstChild;
        firstChild = child;
    } else {
        Options_BaseGizmo* last = firstChild;
        while (last->nextSibling)
            last = last->nextSibling;
        child->nextSibling = nullptr;
        last->nextSibling = child;
    }
    return ++childCount;
}

Options_BaseGizmo* Options_BaseGizmo::RemoveChild(Options_BaseGizmo* child)
{
    Options_BaseGizmo** link = &firstChild;
    while (*link && *link != child)
        link = &(*link)->nextSibling;
    if (!child || !*link)
        return nullptr;
    *link = child->nextSibling;
    child->nextSibling = nullptr;
    child->parent = nullptr;
    --childCount;
    return child;
}

Options_BaseGizmo* Options_BaseGizmo::GetChild(int index) const
{
    if (index < 0)
        return nullptr;
    Options_BaseGizmo* child = firstChild;
    while (child && index-- > 0)
        child = child->nextSibling;
    return child;
}

void Options_BaseGizmo::ApplyAttributeGeometry(bool, bool) {}
GizmoFrame* Options_BaseGizmo::GetAttributeFrame(int) const { return nullptr; }
const char* Options_BaseGizmo::GetClickSound() const { return nullptr; }
const char* Options_BaseGizmo::GetReleaseSound() const { return nullptr; }
const char* Options_BaseGizmo::GetFocusSound() const { return nullptr; }
const char* Options_BaseGizmo::GetDragSound() const { return nullptr; }
const char* Options_BaseGizmo::GetFont1Name() const { return nullptr; }
const char* Options_BaseGizmo::GetFont2Name() const { return nullptr; }
const char* Options_BaseGizmo::GetFont3Name() const { return nullptr; }
const char* Options_BaseGizmo::GetFont4Name() const { return nullptr; }

void Options_BaseGizmo::AddOffsetPoint(int16_t x, int16_t y)
{
    offsetPoints.PushBack(new OffsetPoint{x, y}, true);
}

int Options_BaseGizmo::GetOffsetX(int n) const
{
    int x = 0, y = 0;
    return GetOffsetPoint(n, x, y) ? x : -1;
}

int Options_BaseGizmo::GetOffsetY(int n) const
{
    int x = 0, y = 0;
    return GetOffsetPoint(n, x, y) ? y : -1;
}

bool Options_BaseGizmo::GetOffsetPoint(int n, int& x, int& y) const
{
    if (!GetOffsetRaw(n, x, y))
        return false;
    x += left;
    y += top;
    return true;
}

bool Options_BaseGizmo::GetOffsetRaw(int n, int& x, int& y) const
{
    x = y = 0;
    if (const OffsetPoint* point = offsetPoints.GetAt(n)) {
        x = point->x;
        y = point->y;
        return true;
    }
    return false;
}

void Options_BaseGizmo::AddClickAction(Options_GizmoAction* action)
{
    AppendAction(clickActions, action);
}

void Options_BaseGizmo::AddReleaseAction(Options_GizmoAction* action)
{
    AppendAction(releaseActions, action);
}

void Options_BaseGizmo::AddFocusAction(Options_GizmoAction* action)
{
    AppendAction(focusActions, action);
}

void Options_BaseGizmo::AddLostFocusAction(Options_GizmoAction* action)
{
    AppendAction(lostFocusActions, action);
}

void Options_BaseGizmo::AddCreateAction(Options_GizmoAction* action)
{
    AppendAction(createActions, action);
}

void Options_BaseGizmo::AppendAction(Options_GizmoAction*&, Options_GizmoAction*) {}
void Options_BaseGizmo::FreeActions(Options_GizmoAction*&) {}
void Options_BaseGizmo::RunClickActions() { triggerKind = kTriggerClick; }
void Options_BaseGizmo::RunReleaseActions(int) { triggerKind = kTriggerRelease; }
void Options_BaseGizmo::RunCreateActions() { triggerKind = kTriggerCreate; }

int Options_BaseGizmo::SetCaption1Text(const char* text)
{
    if (!text)
        return -1;
    if (caption1.GetMode() == DictString::kPlain && caption1.Equals(text))
        return 0;
    return caption1.SetPlainText(text);
}

int Options_BaseGizmo::SetCaption1Number(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return SetCaption1Text(text);
}

void Options_BaseGizmo::SetTooltip(int n, const char* key)
{
    if (n >= 0 && n < 3)
        tooltips[n].SetKey(key);
}

const DictString* Options_BaseGizmo::GetTooltip(int n) const
{
    return (n >= 0 && n < 3) ? &tooltips[n] : nullptr;
}

int Options_BaseGizmo::GoToPage(const char*) { return -1; }

void Options_BaseGizmo::SetTypeName(const char* text)
{
    if (!text)
        return;
    StrCopyN(typeName, text, kTypeNameSize - 1);
    AsciiUpperInPlace(typeName);
}

void Options_BaseGizmo::AddTextItem(const char* text, int index, bool asKey)
{
    if (!text)
        return;
    std::string upper(text);
    AsciiUpperInPlace(upper);
    if (index >= 1) {
        if (DictString* item = textItems.GetAt(index))
            item->SetKey(upper.c_str());
        return;
    }
    auto* item = new DictString();
    if (asKey)
        item->SetKey(upper.c_str());
    else
        item->SetPlainText(upper.c_str());
    textItems.PushBack(item, true);
}

const char* Options_BaseGizmo::GetTextItem(int index) const
{
    const DictString* item = textItems.GetAt(index);
    return item ? item->GetText() : "";
}

void Options_BaseGizmo::AddFriendGizmo(const char* friendName)
{
    if (friendName)
        friendNames.PushBack(new KovUtility::SmartString(friendName), true);
}

const char* Options_BaseGizmo::GetStringItem(int index) const
{
    const KovUtility::SmartString* item = friendNames.GetAt(index);
    return item ? item->CStr() : nullptr;
}

void Options_BaseGizmo::DrawImage(MenuSurface*, int, int, void*, int, int, int, int) {}
bool Options_BaseGizmo::DrawImageRect(int, int, int, int, int) { return false; }
SurfaceRef* Options_BaseGizmo::AddImage(MenuSurface*, bool) { return nullptr; }
SurfaceRef* Options_BaseGizmo::FindImage(const char*) const { return nullptr; }
void Options_BaseGizmo::PreloadFrameImages() {}

void Options_BaseGizmo::FinishLoading()
{
    PreloadFrameImages();
    OnLoaded();
}

void Options_BaseGizmo::DetachImages() {}
void Options_BaseGizmo::ReleaseImages() {}
void Options_BaseGizmo::StepFrameAnimation() {}
void Options_BaseGizmo::CopyFrom(const Options_BaseGizmo&) {}
GizmoFrame* Options_BaseGizmo::CurrentFrame(bool) const { return nullptr; }
void Options_BaseGizmo::DrawFrame(GizmoFrame*, int, int) {}

} // namespace tarn
