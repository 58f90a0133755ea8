/*
 * Stacks a linked list of child gizmos vertically inside its own rectangle, can centre them on
 * either axis, and can draw them repeatedly down the screen. Keys from the menu data set the
 * spacing, the repeat count and the centring bits; Init then hands the page to the children and
 * places them. LayoutChildren works from the children's current sizes and visibility, so it has to
 * run again whenever one of these changes. Draw relies on the positions the layout left behind and
 * moves children only for the length of its repeat pass.
 */
#include "App/Source/Menu/gizmomaster.h"

#include <algorithm>

#include "App/Source/Menu/menudraw.h"
#include "Framework/LineParser.h"

namespace tarn {

O_Gizmomaster::O_Gizmomaster()
{
    // The frame image covers the whole stack, however tall it grows.
    SetStretch(true);
}

// Consumes at most one key per call. False means that no reader was given or that none of these
// keys matched.
bool O_Gizmomaster::ReadCustomData(LineParser* reader)
{
    if (!reader)
        return false;
    int value = 0;
    if (reader->ReadInts("vspacing", &value)) {
        verticalSpacing = value;
        return true;
    }
    if (reader->ReadInts("repeatgizmo", &value)) {
        repeatCount = value;
        return true;
    }
    // The value does not matter: naming the axis turns its centring on.
    if (reader->ReadInts("centery", &value)) {
        centring |= kCentreY;
        return true;
    }
    if (reader->ReadInts("centerx", &value)) {
        centring |= kCentreX;
        return true;
    }
    return false;
}

void O_Gizmomaster::FirstOffset(int& x, int& y) const
{
    x = 0;
    y = 0;
    if (attributes) {
        int16_t px = 0, py = 0;
        attributes->GetSecondaryOffset(0, &px, &py);
        x = px;
        y = py;
    }
}

void O_Gizmomaster::Init()
{
    int32_t total = 0;
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling()) {
        child->SetPage(page);
        // Hidden children count here and the last child adds a spacing too, so this is an upper
        // estimate: two children 20 high with spacing 5 give 50, while LayoutChildren makes the
        // stack 45.
        total += child->GetBottom() - child->GetTop() + verticalSpacing;
    }
    // The children's own parent link is set when they are added.
    if (total * (repeatCount + 1) > kScreenHeight) {
        // SetRect takes top, bottom, left, right, in that order.
        SetRect(0, kScreenHeight, left, right);
        LayoutChildren();
    }
    LayoutChildren();
}

void O_Gizmomaster::LayoutChildren()
{
    const int32_t width = right - left;
    const int32_t height = bottom - top;
    int px = 0, py = 0;
    FirstOffset(px, py);
    int32_t x = left + px;
    int32_t y = top;

    int visibleCount = 0;
    int32_t stack = 0;
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        if (child->IsVisible()) {
            ++visibleCount;
            stack += std::max(child->GetBottom() - child->GetTop(), 0);
        }
    if (visibleCount > 1)
        stack += (visibleCount - 1) * verticalSpacing;

    // Vertical centring keeps the height and moves the stack: a height of 100 and a stack of 45
    // start it 27 below the top. Without it the height follows the stack, with py left free above
    // and below.
    if (centring & kCentreY) {
        y = top + (std::max(height, 0) - stack) / 2;
    } else {
        y = top + py;
        SetSize(width, stack + 2 * py);
    }
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling()) {
        if (!child->IsVisible())
            continue;
        const int32_t childWidth = child->GetRight() - child->GetLeft();
        const int32_t childHeight = child->GetBottom() - child->GetTop();
        if (centring & kCentreX)
            x = left + (std::max(width, 0) - std::max(childWidth, 0)) / 2;
        // Hidden children are passed over above, so they keep their old rectangle and take no
        // room.
        child->SetRect(y, y + childHeight, x, x + childWidth);
        y += childHeight + verticalSpacing;
    }
}

void O_Gizmomaster::SyncChildren()
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        if (child->IsVisible())
            child->SyncFromData();
}

int O_Gizmomaster::Draw()
{
    const int32_t width = right - left;
    if (GizmoFrame* frame = GetAttributeFrame(visualState); frame && frame->surface)
        DrawImage(frame->surface, frame->left, frame->top, MenuDraw::GetTarget(), left, top, width, bottom - top);

    if (repeatCount <= 0) {
        for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
            child->Draw();
        return 0;
    }
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling()) {
        const int32_t homeLeft = child->GetLeft();
        const int32_t homeTop = child->GetTop();
        const int32_t childWidth = child->GetRight() - child->GetLeft();
        const int32_t childHeight = child->GetBottom() - child->GetTop();
        const int32_t x = (centring & kCentreX) ? left + (width - childWidth) / 2 : homeLeft;
        for (int copy = 0; copy < repeatCount; ++copy) {
            // Each copy goes below the first child as it stands now.
            const int32_t y = child->GetTop() + (firstChild->GetBottom() - child->GetTop()) + verticalSpacing;
            child->SetRect(y, y + childHeight, x, x + childWidth);
            child->Draw();
        }
        // The laid out rectangle is put back because later children measure from firstChild, and
        // the next Draw starts from these positions.
        child->SetRect(homeTop, homeTop + childHeight, homeLeft, homeLeft + childWidth);
    }
    return 0;
}

} // namespace tarn
