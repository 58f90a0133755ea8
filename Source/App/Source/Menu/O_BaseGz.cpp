// The gizmo roots: rectangle and name, the tree, geometry from the attribute set,
// offset points, action lists, captions, texts and the image cache.
#include "App/Source/Menu/O_BaseGz.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/stackcontainer.h"
#include "Framework/LineParser.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeEngine.h"
#include "Framework/StringUtil.h"

namespace tarn {

// ---- Options_BaseLocation ----

Options_BaseLocation::Options_BaseLocation() = default;
Options_BaseLocation::~Options_BaseLocation() = default;

// Inner edges are stored relative to left and top, so Offset carries them along without touching
// them.
int Options_BaseLocation::GetInnerLeft() const { return left + innerX1; }
int Options_BaseLocation::GetInnerTop() const { return top + innerY1; }
int Options_BaseLocation::GetInnerRight() const { return left + innerX2; }
int Options_BaseLocation::GetInnerBottom() const { return top + innerY2; }

bool Options_BaseLocation::Contains(int x, int y) const
{
    // Both ends count: left 10 and right 20 accept the eleven columns 10 to 20, although right -
    // left gives a width of 10.
    return left <= x && x <= right && top <= y && y <= bottom;
}

// The vertical pair comes first here, top and bottom before left and right. The values are stored
// unsorted, so Contains needs top <= bottom and left <= right.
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
    // The arguments run x, y, x, y. The rectangle must already be in place: with left 100 and top
    // 50, (110, 60, 190, 90) is stored as 10, 10, 90, 40.
    SetInnerRect(a - left, b - top, c - left, d - top);
}

// The vertical distance comes first, the reverse of MoveBy and MoveTo.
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
    // The action lists are raw chains owned by the gizmo, so they have to be freed by hand.
    FreeActions(clickActions);
    FreeActions(releaseActions);
    FreeActions(focusActions);
    FreeActions(lostFocusActions);
    FreeActions(createActions);
    while (Options_BaseGizmo* child = firstChild) {
        // The head moves on before the delete, because the sibling link goes away with the child.
        // Each child's destructor does the same for its own children, so the whole subtree is
        // destroyed.
        firstChild = child->nextSibling;
        delete child;
    }
    childCount = 0;
    // An event fired for this gizmo keeps it as its bound gizmo; it must not outlive us.
    NamedEventRegistry::ForgetGizmo(this);
}

// For a gizmo the inner edges come from offset points 0 and 1, not from the rectangle stored by
// SetInnerRect.
int Options_BaseGizmo::GetInnerLeft() const { return GetFrameX(0); }
int Options_BaseGizmo::GetInnerTop() const { return GetFrameY(0); }
int Options_BaseGizmo::GetInnerRight() const { return GetFrameX(1); }
int Options_BaseGizmo::GetInnerBottom() const { return GetFrameY(1); }

bool Options_BaseGizmo::Contains(int x, int y) const
{
    return Options_BaseLocation::Contains(x, y) && visible;
}

void Options_BaseGizmo::SetCaption1(const char* text) { caption1.SetKey(text); }
void Options_BaseGizmo::SetCaption2(const char* text) { caption2.SetPlainText(text); }
void Options_BaseGizmo::SetCaption3(const char* text) { caption3.SetPlainText(text); }
bool Options_BaseGizmo::ReadCustomData(LineParser*) { return false; }

bool Options_BaseGizmo::ReadPageFade(LineParser* reader, uint8_t& flag)
{
    int value = 0;
    if (!reader || !reader->ReadInts("PAGEFADE", &value))
        return false;
    // Any nonzero value becomes 1. When the key is not on the line the flag keeps what it had, so
    // the caller's default survives.
    flag = value != 0 ? 1 : 0;
    return true;
}
bool Options_BaseGizmo::WriteCustomData(void*, int) { return false; }

void Options_BaseGizmo::SetDisabled(bool flag)
{
    // The flag is pushed down the whole subtree and no earlier value is remembered: enabling a
    // parent also enables a child that had been disabled on its own.
    disabled = flag ? 1 : 0;
    for (Options_BaseGizmo* child = firstChild; child; child = child->nextSibling)
        child->SetDisabled(flag);
}

void Options_BaseGizmo::SetVisible(bool flag)
{
    // The flag is stored before the parent lays itself out below, so that layout runs with the new
    // visibility.
    visible = flag ? 1 : 0;
    // Each child's call ends by looking at its own parent, which is this gizmo. A container shown
    // or hidden as a whole is therefore laid out again after every child.
    for (Options_BaseGizmo* child = firstChild; child; child = child->nextSibling)
        child->SetVisible(flag);
    if (parent && parent->typeTag == kStackingContainerTag)
        if (auto* container = dynamic_cast<Options_StackingContainer*>(parent))
            container->Restack();
    // A master closes the gap a hidden child leaves.
    if (auto* master = dynamic_cast<O_Gizmomaster*>(parent))
        master->LayoutChildren();
}

void Options_BaseGizmo::SetState(int32_t state)
{
    // Setting the current state again must not restart the clock, or a caller doing so every frame
    // would hold the animation still.
    if (state == visualState)
        return;
    visualState = state;
    // Only the clock restarts. The sub-frame index carries over into the new state, and
    // CurrentFrame stops at the last sub-frame that state has.
    animationClock = 0.0f;
}

int Options_BaseGizmo::Draw()
{
    // A pending Init runs before the rectangle is read, so the frames are drawn with the new
    // layout.
    if (reinitialise) {
        Init();
        reinitialise = 0;
    }
    // This comes before the visibility test, so the animation of a hidden gizmo keeps running.
    StepFrameAnimation();
    if (!visible)
        return 0;
    cubeSurface* target = MenuDraw::GetTarget();
    const int32_t width = right - left;
    const int32_t height = bottom - top;
    // The background goes first to lie beneath the main frame. It sits at the gizmo's corner,
    // while the main frame is shifted by its own left and top.
    if (const GizmoFrame* background = CurrentFrame(true))
        DrawFrame(background, left, top, width, height, target);
    if (drawMainFrame)
        if (const GizmoFrame* frame = CurrentFrame(false))
            DrawFrame(frame, left + frame->left, top + frame->top, width, height, target);
    // The bounds start inside out so that the first thing drawn sets them: content from y 100 to
    // 140 gives min(768, 100) = 100 and max(0, 140) = 140. The base drops the result.
    int32_t boundTop = 768, boundBottom = 0, boundLeft = 1024, boundRight = 0;
    DrawContent(boundTop, boundBottom, boundLeft, boundRight);
    return 0;
}
int Options_BaseGizmo::OnMouseEnter() { return 0; }
int Options_BaseGizmo::OnMouseLeave() { return 0; }
void Options_BaseGizmo::OnDragStart() {}
int Options_BaseGizmo::OnDragUpdate() { return 0; }
bool Options_BaseGizmo::OnKeys(const uint16_t*, int32_t) { return false; }
// Nonzero here and in the two right-button slots below, so by default the screens are not told to
// play the attribute set's sound for them.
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
    // Only this gizmo moves: its children stay where they are and Init is not called. From left
    // 10, top 20, MoveTo(50, 25) becomes Offset(5, 40).
    Offset(y - top, x - left);
}

void Options_BaseGizmo::SetSize(int32_t w, int32_t h)
{
    // The top-left corner stays fixed, so position and size can be set in either order.
    right = left + w;
    bottom = top + h;
}

void Options_BaseGizmo::MoveBy(int32_t dx, int32_t dy)
{
    // The arguments swap places because Offset takes the vertical distance first.
    Offset(dy, dx);
    // Init runs after this gizmo has moved but before its children have. An Init that places the
    // children itself must allow for the shift they get next.
    Init();
    for (Options_BaseGizmo* child = firstChild; child; child = child->nextSibling)
        child->MoveBy(dx, dy);
}

int Options_BaseGizmo::AddChild(Options_BaseGizmo* child, bool atFront)
{
    if (!child)
        return childCount;
    // Only the child itself receives these pointers. Gizmos already hanging below it keep their
    // old ones, so a tree is best attached from the top down.
    child->screens = screens;
    child->layer = layer;
    child->page = page;
    // The child must not still be linked elsewhere: its sibling link is overwritten below, which
    // would cut the rest of the old list off.
    child->parent = this;
    // An empty list also takes this branch, so the walk to the end below can count on a first
    // child.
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
    // The pointer refers to the link that leads to the child, either firstChild or a sibling's
    // nextSibling, so removing the head needs no special case.
    Options_BaseGizmo** link = &firstChild;
    while (*link && *link != child)
        link = &(*link)->nextSibling;
    if (!child || !*link)
        return nullptr;
    *link = child->nextSibling;
    // The child leaves without being deleted, and the caller now owns it. Its screens, layer and
    // page pointers stay as they were.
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
    // For index 2 the loop takes two steps and stops on the third child; an index past the end
    // runs out of siblings and gives null.
    while (child && index-- > 0)
        child = child->nextSibling;
    return child;
}

void Options_BaseGizmo::ApplyAttributeGeometry(bool applySize, bool applyInner)
{
    if (!attributes)
        return;
    if (applySize) {
        int w = 0, h = 0;
        attributes->GetSize(&w, &h);
        // Both sides must be positive, otherwise the gizmo keeps the size it has.
        if (w > 0 && h > 0)
            SetSize(w, h);
    }
    if (applyInner) {
        int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        attributes->GetSecondaryOffset(0, &x1, &y1);
        attributes->GetSecondaryOffset(1, &x2, &y2);
        // Four zeros count as not set and leave the inner rectangle alone; one nonzero value is
        // enough to apply all four.
        if (x1 || y1 || x2 || y2)
            SetInnerRect(x1, y1, x2, y2);
    }
}

GizmoFrame* Options_BaseGizmo::GetAttributeFrame(int n) const
{
    return attributes ? attributes->GetFrame(n) : nullptr;
}

const char* Options_BaseGizmo::GetClickSound() const
{
    return attributes ? attributes->soundClick.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetReleaseSound() const
{
    return attributes ? attributes->soundRelease.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetFocusSound() const
{
    return attributes ? attributes->soundFocus.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetDragSound() const
{
    return attributes ? attributes->soundDrag.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetFont1Name() const
{
    return attributes ? attributes->font1.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetFont2Name() const
{
    return attributes ? attributes->font2.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetFont3Name() const
{
    return attributes ? attributes->font3.CStr() : nullptr;
}

const char* Options_BaseGizmo::GetFont4Name() const
{
    return attributes ? attributes->font4.CStr() : nullptr;
}

void Options_BaseGizmo::AddOffsetPoint(int16_t x, int16_t y)
{
    offsetPoints.PushBack(new OffsetPoint{x, y}, true);
}

int Options_BaseGizmo::GetFrameX(int n) const
{
    int x = 0, y = 0;
    // A point placed at -1 looks the same as a missing one, for example x -1 with left 0. Callers
    // that must tell them apart use GetOffsetPoint.
    return GetOffsetPoint(n, x, y) ? x : -1;
}

int Options_BaseGizmo::GetFrameY(int n) const
{
    int x = 0, y = 0;
    return GetOffsetPoint(n, x, y) ? y : -1;
}

bool Options_BaseGizmo::GetOffsetPoint(int n, int& x, int& y) const
{
    // On a miss x and y come back as 0, without left and top added.
    if (!GetOffsetRaw(n, x, y))
        return false;
    x += left;
    y += top;
    return true;
}

bool Options_BaseGizmo::GetOffsetRaw(int n, int& x, int& y) const
{
    x = y = 0;
    // The choice is made for each point separately: a gizmo with only point 0 of its own still
    // takes point 1 from the attribute set.
    if (const OffsetPoint* point = offsetPoints.GetAt(n)) {
        x = point->x;
        y = point->y;
        return true;
    }
    int16_t px = 0, py = 0;
    if (attributes && attributes->points.Get(n, &px, &py)) {
        x = px;
        y = py;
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

void Options_BaseGizmo::AppendAction(Options_GizmoAction*& list, Options_GizmoAction* action)
{
    if (!action)
        return;
    // The action becomes the new tail, so whatever it was chained to is dropped: add actions one
    // at a time. The gizmo deletes it later.
    action->next = nullptr;
    // Walking over the links instead of the actions lets an empty list and a filled one end in the
    // same assignment.
    Options_GizmoAction** link = &list;
    while (*link)
        link = &(*link)->next;
    *link = action;
}

void Options_BaseGizmo::FreeActions(Options_GizmoAction*& list)
{
    while (Options_GizmoAction* action = list) {
        // The link is read before the action is deleted. The list is a reference to the gizmo's
        // own head, so it ends up null and can be freed again or refilled.
        list = action->next;
        delete action;
    }
}

// An action may change the page and so delete gizmos of the old one; the gizmo running
// its actions belongs to the page that stays until the switch completes, so the chain
// is read before each action runs.
void Options_BaseGizmo::RunClickActions()
{
    // Set before the first action, since Execute receives this gizmo and can ask what it was
    // triggered for. The value stays after the run.
    triggerKind = kTriggerClick;
    for (Options_GizmoAction* action = clickActions; action;) {
        Options_GizmoAction* next = action->next;
        action->Execute(this, false);
        action = next;
    }
}

void Options_BaseGizmo::RunReleaseActions(int argument)
{
    triggerKind = kTriggerRelease;
    for (Options_GizmoAction* action = releaseActions; action;) {
        Options_GizmoAction* next = action->next;
        // The integer argument is reduced to a flag, so any nonzero value means true.
        action->Execute(this, argument != 0);
        // The Enter target goes back to the one the menu file gave the page, so that
        // the key keeps working after a release.
        if (page)
            page->ResetEnterTarget();
        action = next;
    }
}

void Options_BaseGizmo::RunCreateActions()
{
    triggerKind = kTriggerCreate;
    for (Options_GizmoAction* action = createActions; action;) {
        Options_GizmoAction* next = action->next;
        action->Execute(this, false);
        action = next;
    }
}

int Options_BaseGizmo::SetCaption1Text(const char* text)
{
    if (!text)
        return -1;
    // Equal text alone is not enough to skip: a caption still in key mode has to be switched to
    // plain text.
    if (caption1.GetMode() == DictString::kPlain && caption1.Equals(text))
        return 0;
    return caption1.SetPlainText(text);
}

int Options_BaseGizmo::SetCaption1Number(int n)
{
    // The longest int, "-2147483648", takes 11 characters and a terminator, so 16 bytes are
    // enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return SetCaption1Text(text);
}

void Options_BaseGizmo::SetTooltip(int n, const char* key)
{
    // There are three tooltip slots; any other number is ignored without a report.
    if (n >= 0 && n < 3)
        tooltips[n].SetKey(key);
}

void Options_BaseGizmo::SetTooltipText(int n, const char* text)
{
    if (n >= 0 && n < 3)
        tooltips[n].SetPlainText(text);
}

void Options_BaseGizmo::SetLiveTooltip(bool live, int32_t value)
{
    liveTooltip = live ? 1 : 0;
    liveTooltipValue = value;
}

const DictString* Options_BaseGizmo::GetTooltip(int n) const
{
    return (n >= 0 && n < 3) ? &tooltips[n] : nullptr;
}

int Options_BaseGizmo::GoToPage(const char* pageName)
{
    return screens ? screens->GoToPage(pageName, false) : -1;
}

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
    // The text is kept as written: dictionary ids are looked up case-sensitively, and the
    // menu files already upper-case the texts they give outside quotes.
    if (index >= 1) {
        // Replacing always sets a key, whatever asKey says. Index 1 is the second item; the first
        // cannot be replaced this way because 0 means append, and an index the list does not hold
        // changes nothing.
        if (DictString* item = textItems.GetAt(index))
            item->SetKey(text);
        return;
    }
    auto* item = new DictString();
    if (asKey)
        item->SetKey(text);
    else
        item->SetPlainText(text);
    textItems.PushBack(item, true);
}

void Options_BaseGizmo::AddTextItems(std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        AddTextItem(key, 0, true);
}

const char* Options_BaseGizmo::GetTextItem(int index) const
{
    const DictString* item = textItems.GetAt(index);
    // A missing item gives an empty string that can be used directly, whereas GetStringItem gives
    // null, which its callers must test for.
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

MenuSpace Options_BaseGizmo::GetMenuSpace() const
{
    if (screens)
        return screens->GetSpace();
    // A gizmo not yet attached to screens falls back on the size of the draw target, and on a
    // default mapping when that has no size either.
    int width = 0, height = 0;
    MenuDraw::GetTargetSize(&width, &height);
    return width > 0 && height > 0 ? MenuSpace::FromScreen(width, height, false, false) : MenuSpace();
}

// The whole surface is shown, scaled to (w, h): the source position is not used.
void Options_BaseGizmo::DrawImage(MenuSurface* surface, int, int, cubeSurface* target, int x,
                                  int y, int w, int h)
{
    // The target is only tested for null; the picture itself goes out through the cached quad and
    // the screen view.
    if (!surface || !target)
        return;
    // The cache is keyed by surface name. On the first draw the entry is made here and then moved
    // and resized from its starting place like any other.
    SurfaceRef* image = FindImage(surface->name.CStr());
    if (!image) {
        AddImage(surface, true);
        image = FindImage(surface->name.CStr());
    }
    if (!image || !image->quad)
        return;
    const MenuSpace space = GetMenuSpace();
    int atX = 0, atY = 0, width = 0, height = 0;
    image->GetPosition(space, &atX, &atY);
    image->GetSize(space, &width, &height);
    // Position and size are written only when they differ, so a gizmo that stays put leaves its
    // quad untouched.
    if (atX != x || atY != y)
        image->SetPosition(space, static_cast<float>(x), static_cast<float>(y));
    if (width != w || height != h)
        image->SetSize(space, static_cast<float>(w), static_cast<float>(h));
    // The surface is at hand, so its texture goes onto the quad directly when the quad
    // shows another one (or none); a surface that cannot make one draws nothing.
    if (!surface->texture || image->quad->texture != surface->texture) {
        cubeTexture* texture = surface->GetTexture(surface->lastUse);
        if (!texture)
            return;
        image->quad->SetTexture(texture);
        // The scales belong to the surface whose texture was just put on the quad, so texture and
        // coordinates have to change together.
        image->SetTexCoords(surface->uScale, surface->vScale);
    }
    image->quad->Draw(nullptr, cubeEngine::GetScreenView());
}

bool Options_BaseGizmo::DrawImageRect(int index, int imageLeft, int imageTop, int imageRight,
                                      int imageBottom)
{
    // The index is a place in the image cache, not a frame number. Unlike DrawImage, this draws
    // the quad as it is and never fetches a texture for it.
    SurfaceRef* image = images.GetAt(index);
    if (!image || !image->quad)
        return false;
    const MenuSpace space = GetMenuSpace();
    int atX = 0, atY = 0, width = 0, height = 0;
    image->GetPosition(space, &atX, &atY);
    image->GetSize(space, &width, &height);
    if (atX != imageLeft || atY != imageTop)
        image->SetPosition(space, static_cast<float>(imageLeft), static_cast<float>(imageTop));
    // The arguments are edges, so left 10 and right 110 make a width of 100.
    if (width != imageRight - imageLeft || height != imageBottom - imageTop)
        image->SetSize(space, static_cast<float>(imageRight - imageLeft),
                       static_cast<float>(imageBottom - imageTop));
    image->quad->Draw(nullptr, cubeEngine::GetScreenView());
    return true;
}

SurfaceRef* Options_BaseGizmo::AddImage(MenuSurface* surface, bool blend)
{
    if (!surface)
        return nullptr;
    auto* image = new SurfaceRef();
    // An image that cannot be created is never listed, so the cache holds only entries whose
    // Create succeeded.
    if (!image->Create(blend)) {
        delete image;
        return nullptr;
    }
    // The name is the only tie back to the surface: FindImage and ReleaseImages both go by it.
    image->name = surface->name.CStr();
    const MenuSpace space = GetMenuSpace();
    image->SetPosition(space, static_cast<float>(left), static_cast<float>(top));
    image->SetSize(space, static_cast<float>(surface->width), static_cast<float>(surface->height));
    // No check for duplicates is made here: a surface added twice has two entries, and FindImage
    // returns one of them. DrawImage looks first and so adds none twice.
    images.PushBack(image, true);
    return image;
}

SurfaceRef* Options_BaseGizmo::FindImage(const char* surfaceName) const
{
    if (!surfaceName)
        return nullptr;
    SurfaceRef* found = nullptr;
    images.ForEach([&](SurfaceRef* image) {
        // The callback cannot end the walk, so the test on found keeps a later match from
        // replacing the first.
        if (!found && strcasecmp(image->name.CStr(), surfaceName) == 0)
            found = image;
    });
    return found;
}

void Options_BaseGizmo::PreloadFrameImages()
{
    // Starting from an empty cache keeps a second call from doubling the entries. Image indices
    // handed out earlier no longer hold.
    images.Clear();
    if (!attributes)
        return;
    for (int n = 0; n < attributes->GetFrameCount(); ++n) {
        const GizmoFrame* frame = attributes->GetFrame(n);
        // Frames without a surface take no place: if only frames 0 and 2 have one, they become
        // images 0 and 1. Backgrounds and sub-frames are not preloaded; DrawImage adds them when
        // first drawn.
        if (frame && frame->surface)
            AddImage(frame->surface, true);
    }
}

void Options_BaseGizmo::FinishLoading()
{
    // The cache is filled first so that an OnLoaded override finds the frame images in place.
    PreloadFrameImages();
    OnLoaded();
}

void Options_BaseGizmo::DetachImages()
{
    images.ForEach([](SurfaceRef* image) { image->DetachTexture(); });
}

void Options_BaseGizmo::ReleaseImages()
{
    // Only the textures go: the surface records stay, since the attribute sets' frames
    // and the gizmos of the layers still shown point at them, and a surface is drawn
    // again from its file on its next use.
    if (screens)
        images.ForEach([this](SurfaceRef* image) {
            // The surface is looked up again by name, and one the screens no longer know is passed
            // over.
            if (MenuSurface* surface = screens->FindSurface(image->name.CStr()))
                surface->ReleaseTexture(true);
        });
    // The quads must let go too, or they would go on showing the released textures. This happens
    // even without screens.
    DetachImages();
}

void Options_BaseGizmo::StepFrameAnimation()
{
    const GizmoFrame* frame = attributes ? attributes->GetFrame(visualState) : nullptr;
    if (!frame)
        return;
    const int subFrames = attributes->CountSubFrames(visualState);
    if (subFrames <= 0) {
        // A state without sub-frames always shows the frame itself, even when an index was left
        // over from another state.
        subFrameIndex = 0;
        return;
    }
    // Without screens no time passes and the animation stands still.
    animationClock += screens ? screens->GetFrameDelta() : 0.0f;
    // The delay must be exceeded, not just reached: with animDelta 0.1 and frames of 0.04 the step
    // comes on the third call, at 0.12.
    if (!(animationClock > frame->animDelta))
        return;
    // The countdown runs in animation steps, not draws: set to 3, it plays the focus sound on the
    // third step. A state without sub-frames returns earlier and never counts down.
    if (focusSoundCountdown != 0 && --focusSoundCountdown == 0 && screens) {
        const char* sound = GetFocusSound();
        if (sound && sound[0])
            screens->PlayGizmoSound(sound, false);
    }
    // The excess is dropped rather than carried over, so one call advances at most one sub-frame
    // however long the frame took.
    animationClock = 0.0f;
    // Rule 0 plays once and holds the end: with 3 sub-frames the index goes 1, 2, 3, 3. Rule 1
    // wraps round, and with other values the index does not move.
    if (frame->animRule == 0)
        subFrameIndex = std::min(subFrameIndex + 1, subFrames);
    else if (frame->animRule == 1)
        subFrameIndex = (subFrameIndex + 1) % subFrames;
}

void Options_BaseGizmo::CopyFrom(const Options_BaseGizmo& source)
{
    SetRect(source.top, source.bottom, source.left, source.right);
    SetInnerRect(source.innerX1, source.innerY1, source.innerX2, source.innerY2);
    // The owners are copied but the tree links are not: the copy still has to be added to a
    // parent.
    screens = source.screens;
    layer = source.layer;
    page = source.page;
    // The captions are taken as the text they show now, so the copy holds plain text even where
    // the source had a dictionary key.
    caption1.SetPlainText(source.caption1.GetText());
    caption2.SetPlainText(source.caption2.GetText());
    caption3.SetPlainText(source.caption3.GetText());
    for (int n = 0; n < 3; ++n)
        tooltips[n] = source.tooltips[n];
    tooltipLook.backgroundColour = source.tooltipLook.backgroundColour;
    tooltipLook.backgroundImage.AssignString(source.tooltipLook.backgroundImage);
    tooltipLook.justification = source.tooltipLook.justification;
    tooltipLook.fontName.AssignString(source.tooltipLook.fontName);
    tooltipLook.fontScaleX = source.tooltipLook.fontScaleX;
    tooltipLook.fontScaleY = source.tooltipLook.fontScaleY;
    tooltipLook.fontColour = source.tooltipLook.fontColour;
    // The set is shared, not copied, so a change to it shows in both gizmos.
    attributes = source.attributes;
    std::memcpy(typeName, source.typeName, sizeof typeName);
    // Copies go behind any actions already present, so copying twice doubles them. The source must
    // be another gizmo: on its own list the walk would keep meeting the actions it has just
    // appended and never end.
    const auto copyList = [](const Options_GizmoAction* from, Options_GizmoAction*& to) {
        for (; from; from = from->next)
            AppendAction(to, new Options_GizmoAction(from->kind, from->target.c_str(),
                                                     from->second.c_str()));
    };
    copyList(source.clickActions, clickActions);
    copyList(source.releaseActions, releaseActions);
    copyList(source.focusActions, focusActions);
    copyList(source.lostFocusActions, lostFocusActions);
}

GizmoFrame* Options_BaseGizmo::CurrentFrame(bool background) const
{
    if (!attributes)
        return nullptr;
    // Background and main frame are both chosen by the visual state and share one sub-frame index,
    // so they advance together.
    GizmoFrame* frame = background ? attributes->GetBackgroundFrame(visualState)
                                   : attributes->GetFrame(visualState);
    if (!frame)
        return nullptr;
    // Index 0 is the frame itself, index k its k-th sub-frame.
    GizmoFrame* shown = frame;
    GizmoFrame* sub = frame->firstSubFrame;
    // With index 2 and sub-frames A, B, C the loop ends on B; if there is only A it stays on A, so
    // an index beyond the list still gives a frame.
    for (int k = 1; k <= subFrameIndex && sub; ++k, sub = sub->next)
        shown = sub;
    return shown;
}

void Options_BaseGizmo::DrawFrame(const GizmoFrame* frame, int x, int y, int w, int h,
                                  cubeSurface* target)
{
    MenuSurface* surface = frame->surface;
    if (!surface)
        return;
    // Each side is limited on its own: a 200 x 50 gizmo with a 128 x 64 surface draws at 128 x 50,
    // and since DrawImage shows the whole surface it is squeezed in height. With stretch set it
    // fills 200 x 50.
    if (!stretch) {
        w = std::min(w, static_cast<int>(surface->width));
        h = std::min(h, static_cast<int>(surface->height));
    }
    DrawImage(surface, 0, 0, target, x, y, w, h);
}

} // namespace tarn
