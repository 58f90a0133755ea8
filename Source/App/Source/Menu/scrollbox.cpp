// The scroll box, its menu items and the drop-down.
#include "App/Source/Menu/scrollbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"

namespace tarn {

namespace {

// Without screens both stay at -1, a point outside any area that starts at zero or beyond. Neither
// pointer may be null.
void ScrollboxCursor(const Options_Screens* screens, int* x, int* y)
{
    *x = *y = -1;
    if (screens)
        screens->GetCursorPosition(x, y);
}

} // namespace

// ---- Menu items ----

int Options_BaseMenuItem::CompareText(Options_BaseMenuItem* other)
{
    // Any item sorts after a missing one. The texts themselves compare byte by byte, so upper and
    // lower case differ.
    if (!other)
        return 1;
    return std::strcmp(GetItemText(), other->GetItemText());
}

void Options_BaseMenuItem::SetClip(int top, int bottom, int left, int right)
{
    clipTop = top;
    clipBottom = bottom;
    clipLeft = left;
    clipRight = right;
}

Options_MenuItemSurface::Options_MenuItemSurface(MenuSurface* image) : surface(image)
{
    if (surface) {
        width = surface->width;
        height = surface->height;
    }
}

void Options_MenuItemSurface::DrawAt(int atX, int atY)
{
    // Drawing goes through the owner, so an item that has not been added to a box draws nothing.
    if (surface && owner)
        owner->DrawImage(surface, 0, 0, MenuDraw::GetTarget(), atX, atY, surface->width, surface->height);
}

// A width or height of zero or less asks SetItemText to measure the text and set the size.
Options_MenuItemText::Options_MenuItemText(MenuSurface* image, int32_t itemWidth, int32_t itemHeight, int32_t align)
    : surface(image), alignment(align)
{
    width = itemWidth;
    height = itemHeight;
}

void Options_MenuItemText::SetItemText(const char* newText, const char* newFont)
{
    text = newText ? newText : "";
    font = newFont ? newFont : "";
    itemText = text.CStr();
    Options_Screens* screens = owner ? owner->GetScreens() : nullptr;
    // Measuring needs the owner's screens, so an item without a fixed size must be added to its
    // box before it gets its text. If either side is missing, both are replaced, with fractions
    // cut off. Once both are positive, later texts no longer change the size.
    if ((width <= 0 || height <= 0) && screens) {
        float w = 0.0f, h = 0.0f;
        if (screens->MeasureText(font.CStr()[0] ? font.CStr() : nullptr, text.CStr(), &w, &h)) {
            width = static_cast<int32_t>(w);
            height = static_cast<int32_t>(h);
        }
    }
}

void Options_MenuItemText::DrawAt(int atX, int atY)
{
    Options_Screens* screens = owner ? owner->GetScreens() : nullptr;
    if (surface && owner)
        owner->DrawImage(surface, 0, 0, MenuDraw::GetTarget(), atX, atY, surface->width, surface->height);
    if (!screens || !text.CStr()[0])
        return;
    const char* fontName = font.CStr()[0] ? font.CStr() : nullptr;
    std::string shown(text.CStr());
    float w = 0.0f, h = 0.0f;
    // Left-aligned text keeps 10 units free at its left; centred (1) and right-aligned (2) text
    // may use the full width. In an item 120 wide, left-aligned text can be 110 wide and starts at
    // atX + 10.
    const int used = alignment == 1 || alignment == 2 ? 0 : 10;
    // A text too wide for the item loses characters from its end until it fits.
    while (!shown.empty() && screens->MeasureText(fontName, shown.c_str(), &w, &h) && w > float(width - used))
        shown.pop_back();
    if (shown.empty())
        return;
    float drawX = float(atX + used);
    // w still holds the width of the shortened text from the loop's last measurement. With atX 40,
    // width 120 and w 80, centred text starts at 60 and right-aligned text at 80.
    if (alignment == 1)
        drawX = float(atX) + (float(width) - w) / 2.0f;
    else if (alignment == 2)
        drawX = float(atX + width) - w;
    // A text higher than the item starts at the item's top instead of being centred.
    const float drawY = h < float(height) ? float(atY) + (float(height) - h) / 2.0f : float(atY);
    screens->DrawText(fontName, shown.c_str(), drawX, drawY);
}

Options_MenuItemGizmo::Options_MenuItemGizmo(Options_BaseGizmo* wrapped) : gizmo(wrapped)
{
    if (gizmo) {
        width = gizmo->GetRight() - gizmo->GetLeft();
        height = gizmo->GetBottom() - gizmo->GetTop();
    }
}

// Read from the gizmo's edges on each call, so SyncFromData sees its present size and not the one
// copied by the constructor.
int Options_MenuItemGizmo::GetWidth() { return gizmo ? gizmo->GetRight() - gizmo->GetLeft() : 0; }
int Options_MenuItemGizmo::GetHeight() { return gizmo ? gizmo->GetBottom() - gizmo->GetTop() : 0; }

void Options_MenuItemGizmo::DrawAt(int atX, int atY)
{
    // Nothing is drawn here; the gizmo is only moved to the item's place.
    if (gizmo)
        gizmo->MoveTo(atX, atY);
}

// A hidden gizmo is disabled as well, so one scrolled out of the box does not stay enabled.
// PlaceItems calls this on each pass, so a gizmo in a box takes its disabled state from here.
void Options_MenuItemGizmo::SetItemVisible(bool flag)
{
    Options_BaseMenuItem::SetItemVisible(flag);
    if (gizmo) {
        gizmo->SetVisible(flag);
        gizmo->SetDisabled(!flag);
    }
}

// ---- Options_ScrollBox ----

Options_ScrollBox::Options_ScrollBox() = default;
Options_ScrollBox::~Options_ScrollBox() { ClearItems(); }

// Adding does not lay anything out: the cell size, columns and scroll range change only when
// SyncFromData runs.
void Options_ScrollBox::AddItem(Options_BaseMenuItem* item)
{
    if (!item)
        return;
    item->SetOwner(this);
    items.PushBack(item, true);
}

// The indices and the scroll position refer to the old items, so they are reset with the list.
// GetSelectedItem checks the count, so selected may be 0 while the list is empty.
void Options_ScrollBox::ClearItems()
{
    items.Clear();
    selected = 0;
    hovered = -1;
    scroll = maxScroll = 0;
}

Options_BaseMenuItem* Options_ScrollBox::GetSelectedItem() const
{
    return selected >= 0 && selected < items.GetCount() ? items.GetAt(selected) : nullptr;
}

void Options_ScrollBox::Init()
{
    // The points work in pairs, upper left then lower right: 0 and 1 scroll back, 2 and 3 scroll
    // forward, 4 and 5 bound the items, 6 and 7 the thumb's track.
    for (int i = 0; i < 8; ++i) {
        pointX[i] = GetFrameX(i);
        pointY[i] = GetFrameY(i);
    }
    // The item area defaults to the whole gizmo.
    if (pointX[4] < 0 || pointY[4] < 0) {
        pointX[4] = left;
        pointY[4] = top;
    }
    if (pointX[5] < 0 || pointY[5] < 0) {
        pointX[5] = right;
        pointY[5] = bottom;
    }
    selected = 0;
    SetState(boxState);
    auto surfaceOf = [this](int n) -> MenuSurface* {
        const GizmoFrame* frame = GetAttributeFrame(n);
        return frame ? frame->surface : nullptr;
    };
    // Any of these may be null when its frame is missing; the drawing code checks each before use.
    selectionImage = surfaceOf(6);
    hoverImage = surfaceOf(7);
    thumbImage = surfaceOf(5);
    // Caption 2: spacing y, spacing x and the alignment letter.
    char letter[8] = {};
    int sy = 0, sx = 0;
    // sscanf stops at the first value it cannot read, and values not read keep their present
    // setting. "4 8 r" gives spacingY 4, spacingX 8 and alignment 2. Negative spacing becomes 0,
    // and a letter other than c or r means left. The limit of 7 leaves room for the terminator in
    // letter.
    const int read = std::sscanf(caption2.GetText(), "%d %d %7s", &sy, &sx, letter);
    if (read >= 1)
        spacingY = std::max(0, sy);
    if (read >= 2)
        spacingX = std::max(0, sx);
    if (read >= 3)
        alignment = strcasecmp(letter, "c") == 0 ? 1 : strcasecmp(letter, "r") == 0 ? 2 : 0;
    for (int n = 0; n < 3; ++n)
        SetTooltipText(n, "");
    tooltipLook = TooltipLook{};
}

// Makes all cells as large as the widest and the highest item, then works out the grid and the
// scroll range. It has to run after items are added or change size, because PlaceItems relies on
// these values.
void Options_ScrollBox::SyncFromData()
{
    itemWidth = itemHeight = 0;
    const int count = items.GetCount();
    items.ForEach([this](Options_BaseMenuItem* item) {
        itemWidth = std::max(itemWidth, static_cast<int32_t>(item->GetWidth()));
        itemHeight = std::max(itemHeight, static_cast<int32_t>(item->GetHeight()));
    });
    const int areaWidth = pointX[5] - pointX[4];
    const int areaHeight = pointY[5] - pointY[4];
    const int pitchX = itemWidth + spacingX;
    const int pitchY = itemHeight + spacingY;
    // Items without size or spacing: one column and nothing to scroll.
    columns = pitchX > 0 ? areaWidth / pitchX : 1;
    // An item wider than the area still gets a column of its own.
    if (count > 0)
        columns = std::max(columns, 1);
    // Rounds up, so a part-filled last row counts: 30 items in 4 columns make 33 / 4 = 8 rows.
    rows = columns > 0 ? (count + columns - 1) / columns : 0;
    if (pitchY > 0) {
        // Rounding to the nearest lets the last row do without its spacing: five rows of 18 with
        // gaps of 2 need 98, and 98 / 20 = 4.9 counts as 5. With 8 rows, maxScroll is then (8 - 5)
        // * 20 = 60.
        const int shownRows = static_cast<int>(std::lround(double(areaHeight) / pitchY));
        maxScroll = std::max(0, (rows - shownRows) * pitchY);
    } else {
        maxScroll = 0;
    }
    // The scroll position is kept where possible, but a shorter list must not leave it past the
    // new end.
    scroll = std::clamp(scroll, 0, maxScroll);
    if (maxScroll > 0)
        boxState = 0;
    else
        boxState = kNothingToScroll;
    SetState(boxState);
    PlaceItems();
}

void Options_ScrollBox::PlaceItems()
{
    // Guards the remainder and division by columns below.
    if (columns <= 0)
        return;
    const int pitchX = itemWidth + spacingX;
    const int pitchY = itemHeight + spacingY;
    const int count = items.GetCount();
    // The width left over beside a full row, or beside all the items if they do not fill one. An
    // area of 230 with four columns of 50 leaves 30, so centring shifts by 15. Every row gets the
    // same shift, which keeps a short last row in line with the columns.
    const int free = (pointX[5] - pointX[4]) - pitchX * std::min(columns, count);
    int i = 0;
    items.ForEach([&](Options_BaseMenuItem* item) {
        const int c = i % columns, r = i / columns;
        int x = pointX[4] + c * pitchX;
        if (alignment == 1)
            x += free / 2;
        else if (alignment == 2)
            x += free;
        const int y = pointY[4] + r * pitchY - scroll;
        item->SetPosition(x, y);
        // An item cut by the top or bottom edge is hidden whole and not drawn in part.
        item->SetItemVisible(y >= pointY[4] && y + item->GetHeight() <= pointY[5]);
        ++i;
    });
}

void Options_ScrollBox::ScrollBack(int32_t units)
{
    // The position stays within 0 and maxScroll, so a step past the end stops there. With nothing
    // to scroll maxScroll is 0, and the wheel has no effect.
    scroll = std::clamp(scroll - units, 0, maxScroll);
    PlaceItems();
}

void Options_ScrollBox::ScrollForward(int32_t units)
{
    scroll = std::clamp(scroll + units, 0, maxScroll);
    PlaceItems();
}

int Options_ScrollBox::OnWheelUp()
{
    ScrollBack(kWheelStep);
    return 0;
}

int Options_ScrollBox::OnWheelDown()
{
    ScrollForward(kWheelStep);
    return 0;
}

// a is the upper left point and b the lower right one; both edges belong to the area.
bool Options_ScrollBox::Inside(int a, int b, int px, int py) const
{
    return px >= pointX[a] && px <= pointX[b] && py >= pointY[a] && py <= pointY[b];
}

int Options_ScrollBox::OnPress()
{
    if (disabled)
        return 0;
    int x = -1, y = -1;
    ScrollboxCursor(screens, &x, &y);
    pressed = 1;
    int32_t state = visualState;
    // A press anywhere on the track starts a drag, and the next Update brings the thumb to the
    // pointer.
    if (Inside(6, 7, x, y))
        thumbDragged = 1;
    if (CanScroll()) {
        if (Inside(0, 1, x, y)) {
            state = 2;
            ScrollBack(stepSize);
            // The first step is made at once; clearing the timer makes Update wait for repeatDelay
            // before it repeats.
            heldTimer = 0.0f;
        } else if (Inside(2, 3, x, y)) {
            state = 3;
            ScrollForward(stepSize);
            heldTimer = 0.0f;
        }
    }
    // Selects the item that the last Update found under the pointer. A press on an empty part of
    // the area keeps the old selection.
    if (Inside(4, 5, x, y) && hovered >= 0)
        selected = hovered;
    SetState(state);
    return OnPressHook();
}

int Options_ScrollBox::OnRelease()
{
    pressed = thumbDragged = 0;
    // Leaving states 2 and 3 ends the repeated scrolling. A box that cannot scroll keeps its
    // state.
    if (CanScroll())
        SetState(0);
    return OnReleaseHook();
}

int Options_ScrollBox::OnMouseLeave()
{
    hovering = 0;
    return 0;
}

void Options_ScrollBox::Update()
{
    heldTimer += screens ? screens->GetFrameDelta() : 0.0f;
    int x = -1, y = -1;
    ScrollboxCursor(screens, &x, &y);
    int i = 0;
    hovered = -1;
    items.ForEach([&](Options_BaseMenuItem* item) {
        // The first match wins if items overlap. Caption 3 takes that item's text and keeps it
        // once the pointer has moved on.
        if (hovered < 0 && item->Contains(x, y)) {
            hovered = i;
            hovering = 1;
            SetCaption3(item->GetItemText());
        }
        ++i;
    });
    if (pressed) {
        // Once the delay has passed, each update scrolls one more step for as long as the button
        // is held.
        if (visualState == 2 && heldTimer > repeatDelay)
            ScrollBack(stepSize);
        else if (visualState == 3 && heldTimer > repeatDelay)
            ScrollForward(stepSize);
        const int thumbHeight = thumbImage ? thumbImage->height : 0;
        const int track = pointY[7] - pointY[6] - thumbHeight;
        // A thumb without a track to move on stays where it is.
        if (thumbDragged && track > 0)
            scroll = std::clamp(static_cast<int32_t>(std::lround(double(maxScroll) * (y - pointY[6]) / track)), 0,
                                maxScroll);
    }
    // Placed after the scrolling above, so the items are drawn at the new position in the same
    // frame.
    PlaceItems();
    OnUpdateHook();
}

void Options_ScrollBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                    int32_t& boundRight)
{
    cubeSurface* target = MenuDraw::GetTarget();
    if (drawHover && drawSelection && selectionImage) {
        if (Options_BaseMenuItem* chosen = GetSelectedItem(); chosen && chosen->IsVisible())
            DrawImage(selectionImage, 0, 0, target, chosen->GetX(), chosen->GetY(), selectionImage->width,
                      selectionImage->height);
        Options_BaseMenuItem* over = hovered >= 0 ? items.GetAt(hovered) : nullptr;
        if (over && hovering && hoverImage && over->IsVisible())
            DrawImage(hoverImage, 0, 0, target, over->GetX(), over->GetY(), hoverImage->width, hoverImage->height);
    }
    // Items are drawn after the selection and hover images and so lie on top of them.
    items.ForEach([&](Options_BaseMenuItem* item) {
        item->SetClip(pointY[4], pointY[5], pointX[4], pointX[5]);
        if (item->IsVisible())
            item->DrawItem();
    });
    if (CanScroll() && thumbImage && maxScroll > 0) {
        // The reverse of the drag in Update: scroll 30 of 60 on the same track puts the thumb at
        // 100 + 160 * 30 / 60 = 180. The test for maxScroll above also prevents a division by
        // zero.
        const int y = pointY[6] + static_cast<int>(std::lround(double(pointY[7] - pointY[6] - thumbImage->height) *
                                                               scroll / maxScroll));
        DrawImage(thumbImage, 0, 0, target, pointX[6], y, thumbImage->width, thumbImage->height);
    }
    // The bounds are only ever widened, so what the caller has already gathered in them is kept.
    boundTop = std::min(boundTop, top);
    boundBottom = std::max(boundBottom, bottom);
    boundLeft = std::min(boundLeft, left);
    boundRight = std::max(boundRight, right);
}

// ---- Options_DropDown ----

Options_DropDown::Options_DropDown() = default;
Options_DropDown::~Options_DropDown() { items.Clear(); }

void Options_DropDown::AddItem(Options_BaseMenuItem* item)
{
    if (!item)
        return;
    item->SetOwner(this);
    items.PushBack(item, true);
    ++itemCount;
    // A new item follows the list's present state, so adding to a closed list does not show it.
    item->SetItemVisible(IsOpen());
}

// Has to follow each SetState, since the items do not learn of a state change by themselves.
void Options_DropDown::ShowItems()
{
    const bool open = IsOpen();
    items.ForEach([open](Options_BaseMenuItem* item) { item->SetItemVisible(open); });
}

// States 0, 1 and 2 are the closed list at rest, under the pointer and pressed; 3, 4 and 5 are the
// same for the open one. Entering, pressing and releasing goes 0, 1, 2, 4; a second press and
// release goes 5, 1.
int Options_DropDown::OnPress()
{
    SetState(IsOpen() ? 5 : 2);
    ShowItems();
    return OnPressHook();
}

int Options_DropDown::OnRelease()
{
    // A release toggles the list: open states close, closed ones open.
    SetState(IsOpen() ? 1 : 4);
    ShowItems();
    return OnReleaseHook();
}

int Options_DropDown::OnMouseEnter()
{
    SetState(IsOpen() ? 4 : 1);
    ShowItems();
    return 0;
}

int Options_DropDown::OnMouseLeave()
{
    int x = -1, y = -1;
    ScrollboxCursor(screens, &x, &y);
    switch (visualState) {
    case 1:
    case 2: SetState(0); break;
    case 4: SetState(3); break;
    case 5: {
        bool overItem = false;
        items.ForEach([&](Options_BaseMenuItem* item) { overItem = overItem || item->Contains(x, y); });
        // A press that moves off the button onto an item keeps the state for a pointer over the
        // open list; elsewhere the list stays open at rest.
        SetState(overItem ? 4 : 3);
        break;
    }
    default: break;
    }
    ShowItems();
    return 0;
}

// The list starts closed each time the page is entered, whatever state it was left in.
void Options_DropDown::OnPageEnter()
{
    SetState(0);
    ShowItems();
}

} // namespace tarn
