// Check boxes, sliders and pictures.
#include "App/Source/Menu/checkslider.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <strings.h>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"

namespace tarn {

namespace {

// A null or empty name leaves the current font selected, so the text that follows is measured and
// drawn with whichever font was set last.
void ChecksliderSelectFont(Options_Screens* screens, const char* font)
{
    if (screens && font && font[0])
        screens->SelectFont(font);
}

// Measures in the current font, so the wanted font has to be selected first. The size stays 0 by 0
// without screens or when measuring fails; fractions are cut off.
void ChecksliderMeasure(Options_Screens* screens, const char* text, int* w, int* h)
{
    float width = 0.0f, height = 0.0f;
    *w = *h = 0;
    if (screens && Options_Screens::MeasureWith(screens->GetCurrentFont(), text, &width, &height)) {
        *w = static_cast<int>(width);
        *h = static_cast<int>(height);
    }
}

// Grows the caller's bounds to take in one more rectangle and never shrinks them, so each drawn
// part can be added in any order.
void ChecksliderUnite(int32_t& top, int32_t& bottom, int32_t& left, int32_t& right, int t, int b, int l, int r)
{
    top = std::min(top, t);
    bottom = std::max(bottom, b);
    left = std::min(left, l);
    right = std::max(right, r);
}

// Both coordinates are set to -1 first, which is what the caller gets without screens.
void ChecksliderCursor(const Options_Screens* screens, int* x, int* y)
{
    *x = *y = -1;
    if (screens)
        screens->GetCursorPosition(x, y);
}

} // namespace

// ---- Options_CheckBox ----

Options_CheckBox::Options_CheckBox() = default;

// The mouse handlers and Init decide by checkState, so it has to change together with the base's
// visual state; setting one alone would make the next hover or press start from a stale state.
void Options_CheckBox::SetState(int32_t state)
{
    Options_BaseGizmo::SetState(state);
    checkState = state;
}

void Options_CheckBox::Init()
{
    // Pushes the stored check state through to the base, so the box is drawn in the state it
    // already held.
    SetState(checkState);
    // Caption 2 holds the alignment letter, in either case; other text leaves the alignment as it
    // was.
    const char* align = caption2.GetText();
    if (strcasecmp(align, "l") == 0)
        captionAlignment = 0;
    else if (strcasecmp(align, "c") == 0)
        captionAlignment = 1;
    else if (strcasecmp(align, "r") == 0)
        captionAlignment = 2;
}

// Hovering moves state 0 to 2 and 1 to 3, and OnMouseLeave maps them back, so the pair a box
// belongs to survives the pointer passing over it.
int Options_CheckBox::OnMouseEnter()
{
    if (checkState == 0)
        SetState(2);
    else if (checkState == 1)
        SetState(3);
    return 0;
}

int Options_CheckBox::OnMouseLeave()
{
    if (checkState == 2)
        SetState(0);
    else if (checkState == 3)
        SetState(1);
    return 0;
}

int Options_CheckBox::OnPress()
{
    int x = -1, y = -1;
    ChecksliderCursor(screens, &x, &y);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Points 0 and 1 are opposite corners of the clickable area, and their edges do not count as
    // inside. If either point is missing the state stays, but the press hook still runs.
    if (GetOffsetPoint(0, x0, y0) && GetOffsetPoint(1, x1, y1) && x > x0 && x < x1 && y > y0 && y < y1) {
        int32_t state = checkState;
        if (state == 1)
            state = 0;
        else if (state == 0 || state == 2 || state == 3)
            state = 1;
        SetState(state);
    }
    OnPressHook();
    return 0;
}

void Options_CheckBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                   int32_t& boundRight)
{
    const char* caption = caption1.GetText();
    if (!caption[0] || !screens)
        return;
    ChecksliderSelectFont(screens, disabled ? GetFont3Name() : GetFont1Name());
    int w = 0, h = 0;
    ChecksliderMeasure(screens, caption, &w, &h);
    const int y = GetFrameY(2);
    const int x2 = GetFrameX(2), x3 = GetFrameX(3);
    // Points 2 and 3 bound the caption. With them at 100 and 200 and a caption 40 wide, it starts
    // at 100 for left, 130 for centred and 160 for right.
    int x = x2;
    if (captionAlignment == 1)
        x = x2 + (x3 - x2 - w) / 2;
    else if (captionAlignment == 2)
        x = x3 - w;
    screens->DrawTextInBox(caption, float(y), float(y + h), float(x));
    ChecksliderUnite(boundTop, boundBottom, boundLeft, boundRight, y, y + h, x, x + w);
}

// ---- Options_SliderBar ----

Options_SliderBar::Options_SliderBar() = default;

void Options_SliderBar::Init()
{
    position = 0;
    active = 1;
    valueHighlight = 0;
    dragging = 0;
    wheelStep = 2;
    knobWidth = knobHeight = 0;
    // The knob's size comes from frame 3; without that frame it stays 0 by 0.
    if (const GizmoFrame* knob = GetAttributeFrame(3)) {
        knobWidth = knob->right - knob->left;
        knobHeight = knob->bottom - knob->top;
    }
}

// Never negative, which KeepPosition relies on: std::clamp needs an upper limit no lower than its
// 0.
int32_t Options_SliderBar::GetTrackWidth() const { return std::max(0, GetInnerRight() - GetInnerLeft()); }

float Options_SliderBar::GetFraction() const
{
    const int32_t track = GetTrackWidth();
    return track > 0 ? float(position) / float(track) : 0.0f;
}

void Options_SliderBar::SetPosition(int32_t n)
{
    position = n;
    KeepPosition();
}

// Every move of the knob ends here: the position is limited to the track, then OnPositionChanged
// runs, even if the clamp changed nothing. In Options_HSliderBar that call writes the bound value.
void Options_SliderBar::KeepPosition()
{
    position = std::clamp(position, 0, GetTrackWidth());
    OnPositionChanged();
}

// Only the horizontal cursor position matters, so a drag continues when the pointer strays above
// or below the bar; past either end the clamp holds the knob there.
void Options_SliderBar::FollowCursor()
{
    int x = -1, y = -1;
    ChecksliderCursor(screens, &x, &y);
    position = x - GetInnerLeft();
    KeepPosition();
}

int Options_SliderBar::OnMouseEnter()
{
    SetState(1);
    return 0;
}

int Options_SliderBar::OnMouseLeave()
{
    SetState(0);
    return 0;
}

int Options_SliderBar::OnPress()
{
    if (!active)
        return 0;
    int x = -1, y = -1;
    ChecksliderCursor(screens, &x, &y);
    // A drag starts only from a press within the track's height and right of its left edge. The
    // hook and click actions below run for presses elsewhere on the gizmo too.
    if (y >= GetInnerTop() && y <= GetInnerBottom() && x > GetInnerLeft()) {
        dragging = 1;
        FollowCursor();
    }
    // A hook that returns non-zero has dealt with the press itself and keeps the click actions
    // from running.
    if (OnPressHook() == 0)
        RunClickActions();
    return 0;
}

int Options_SliderBar::OnDrag()
{
    if (!active)
        return 0;
    if (dragging)
        FollowCursor();
    OnDragUpdate();
    return 0;
}

// Does not check active, so a bar switched off in mid-drag still lets go of the knob.
int Options_SliderBar::OnRelease()
{
    dragging = 0;
    if (OnReleaseHook() == 0)
        RunReleaseActions(0);
    return 0;
}

int Options_SliderBar::OnWheelUp()
{
    // Visual state 1 is set by OnMouseEnter, so the wheel works only while the pointer is over the
    // bar.
    if (!active || visualState != 1)
        return 0;
    // Here wheelStep is a percentage of the track: a step of 2 on a track of 200 moves 4 pixels,
    // with fractions dropped.
    position += wheelStep * GetTrackWidth() / 100;
    KeepPosition();
    return OnStepUp();
}

int Options_SliderBar::OnWheelDown()
{
    if (!active || visualState != 1)
        return 0;
    position -= wheelStep * GetTrackWidth() / 100;
    KeepPosition();
    return OnStepDown();
}

// Draws from back to front: filled bar, extras, knob, then the texts. An inactive bar shows
// neither fill nor knob, and its texts use font 4.
void Options_SliderBar::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                    int32_t& boundRight)
{
    const int innerLeft = GetInnerLeft(), innerTop = GetInnerTop(), innerBottom = GetInnerBottom();
    const int middle = (innerTop + innerBottom) / 2;
    if (active) {
        if (const GizmoFrame* bar = GetAttributeFrame(2); bar && position > 0) {
            const int h = bar->bottom - bar->top;
            const int x = std::max(left, innerLeft);
            DrawImage(bar->surface, 0, 0, MenuDraw::GetTarget(), x, middle - h / 2, position, h);
            ChecksliderUnite(boundTop, boundBottom, boundLeft, boundRight, middle - h / 2, middle - h / 2 + h, x, x + position);
        }
    }
    DrawExtras();
    if (active) {
        if (const GizmoFrame* knob = GetAttributeFrame(3)) {
            const int w = knob->right - knob->left, h = knob->bottom - knob->top;
            // Centres the knob on the position, so at either end half of it hangs over the track:
            // a knob 20 wide at position 0 starts 10 pixels left of it.
            const int x = innerLeft + position - w / 2, y = middle - h / 2;
            DrawImage(knob->surface, 0, 0, MenuDraw::GetTarget(), x, y, w, h);
            ChecksliderUnite(boundTop, boundBottom, boundLeft, boundRight, y, y + h, x, x + w);
        }
    }
    if (!screens)
        return;
    // The label: at point 2, or right-aligned ending at point 5 when there is one.
    if (const char* label = caption1.GetText(); label[0]) {
        ChecksliderSelectFont(screens, active ? GetFont1Name() : GetFont4Name());
        int w = 0, h = 0;
        ChecksliderMeasure(screens, label, &w, &h);
        int x = GetFrameX(2), y = GetFrameY(2);
        // A negative coordinate means the frame has no such point. Point 5 wins over point 2, and
        // without both the label falls back to the gizmo's top left corner.
        if (GetFrameX(5) >= 0) {
            x = GetFrameX(5) - w;
            y = GetFrameY(5);
        } else if (x < 0) {
            x = left;
            y = top;
        }
        screens->DrawTextInBox(label, float(y), float(y + h), float(x));
        ChecksliderUnite(boundTop, boundBottom, boundLeft, boundRight, y, y + h, x, x + w);
    }
    // The value: centred between points 3 and 4, else from the right edge at the top.
    if (const char* value = caption2.GetText(); value[0]) {
        ChecksliderSelectFont(screens, !active ? GetFont4Name() : valueHighlight ? GetFont3Name() : GetFont2Name());
        int w = 0, h = 0;
        ChecksliderMeasure(screens, value, &w, &h);
        if (GetFrameX(3) >= 0) {
            const int l = GetFrameX(3), t = GetFrameY(3);
            const int r = GetFrameX(4) >= 0 ? GetFrameX(4) : l + w;
            const int b = GetFrameY(4) >= 0 ? GetFrameY(4) : t + h;
            screens->DrawTextCentered(value, float(t), float(b), float(l), float(r));
            ChecksliderUnite(boundTop, boundBottom, boundLeft, boundRight, t, b, l, r);
        } else {
            screens->DrawTextInBox(value, float(top), float(top + h), float(right));
            ChecksliderUnite(boundTop, boundBottom, boundLeft, boundRight, top, top + h, right, right + w);
        }
    }
}

// ---- Options_HSliderBar ----

Options_HSliderBar::Options_HSliderBar(float minimum, float maximum) : minValue(minimum), maxValue(maximum) {}

// The bound pointer is untyped; integerValue alone decides how it is read, so the flag has to
// match the variable that was bound. Reads as 0 when nothing is bound.
float Options_HSliderBar::ReadValue()
{
    void* value = GetBoundValue();
    if (!value)
        return 0.0f;
    return integerValue ? float(*static_cast<int32_t*>(value)) : *static_cast<float*>(value);
}

void Options_HSliderBar::WriteValue(float v)
{
    void* value = GetBoundValue();
    if (!value)
        return;
    // Adding a half before the cut rounds non-negative values to the nearest integer: 12.5 is
    // stored as 13.
    if (integerValue)
        *static_cast<int32_t*>(value) = static_cast<int32_t>(v + 0.5f);
    else
        *static_cast<float*>(value) = v;
}

void Options_HSliderBar::OnPositionChanged()
{
    const int32_t track = GetTrackWidth();
    // A track this short cannot tell values apart: the value stays as it is.
    if (!GetBoundValue() || track <= 5)
        return;
    // Maps the position linearly onto the range: with 10 to 20 and a track of 200, position 50
    // gives 12.5.
    WriteValue(minValue + float(position) / float(track) * (maxValue - minValue));
}

// Works the opposite way to OnPositionChanged: takes the bound value and moves the knob to it, so
// changes made elsewhere show up. An empty range is refused first, as the fraction below divides
// by its width.
void Options_HSliderBar::Update()
{
    if (!GetBoundValue() || maxValue <= minValue) {
        position = 0;
        SetDisabled(true);
        OnValueShown();
        return;
    }
    float value = ReadValue();
    // Floats from 0 to 1 are kept to whole hundredths, in the variable as well: 0.333 becomes
    // 0.33.
    if (!integerValue && value >= 0.0f && value <= 1.0f) {
        value = std::round(value * 100.0f) / 100.0f;
        WriteValue(value);
    }
    const float fraction = (value - minValue) / (maxValue - minValue);
    const int32_t shown = static_cast<int32_t>(std::lround(float(GetTrackWidth()) * fraction));
    // KeepPosition writes the value back from the pixel, so it runs only when the knob really
    // moves; otherwise each update would overwrite the value with its pixel's. It also pulls in
    // values out of range: with 10 to 20 on a track of 200, 25 gives position 300, which is
    // clamped to 200 and stored as 20.
    if (shown != position) {
        position = shown;
        KeepPosition();
    }
    OnValueShown();
}

bool Options_HSliderBar::OnKeys(const uint16_t* codes, int32_t count)
{
    bool handled = false;
    for (int32_t i = 0; codes && i < count; ++i) {
        if (codes[i] != kLeftKey && codes[i] != kRightKey)
            continue;
        const int direction = codes[i] == kRightKey ? 1 : -1;
        // Integers step by value, since one pixel may be too little to change them: for 0 to 10 on
        // a track of 200 it is worth 0.05 and would round back. Update then moves the knob and
        // applies the limits. Floats step by one pixel.
        if (integerValue) {
            if (void* value = GetBoundValue()) {
                *static_cast<int32_t*>(value) += direction;
                Update();
            }
        } else {
            position += direction;
            KeepPosition();
        }
        handled = true;
    }
    return handled;
}

// Unlike the base version, this needs no hover state and takes wheelStep as pixels. An integer
// changes by one and the knob follows at the next Update, which also limits it.
int Options_HSliderBar::OnWheelUp()
{
    if (!active)
        return 0;
    if (integerValue) {
        if (void* value = GetBoundValue())
            *static_cast<int32_t*>(value) += 1;
    } else {
        position += wheelStep;
        KeepPosition();
    }
    return OnStepUp();
}

int Options_HSliderBar::OnWheelDown()
{
    if (!active)
        return 0;
    if (integerValue) {
        if (void* value = GetBoundValue())
            *static_cast<int32_t*>(value) -= 1;
    } else {
        position -= wheelStep;
        KeepPosition();
    }
    return OnStepDown();
}

// ---- Options_Picture ----

Options_Picture::Options_Picture()
{
    // No frame belongs to this state, so the base draws none: the picture draws its own.
    visualState = -1;
}

GizmoFrame* Options_Picture::GetImageFrame() { return attributes ? attributes->GetFrame(shownFrame) : nullptr; }

void Options_Picture::Update()
{
    // Refreshed before UpdateImage, so that call finds the flag matching the frame shown at that
    // moment.
    noImage = GetImageFrame() ? 0 : 1;
    UpdateImage();
}

// The gizmo takes on the size of its image; with nothing to draw it keeps its last size. The
// passed bounds are replaced by the gizmo's rectangle, not merged with it.
void Options_Picture::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                  int32_t& boundRight)
{
    const GizmoFrame* frame = GetImageFrame();
    const int w = frame ? frame->right - frame->left : 0;
    const int h = frame ? frame->bottom - frame->top : 0;
    if (frame && w > 0 && h > 0 && frame->surface) {
        DrawImage(frame->surface, 0, 0, MenuDraw::GetTarget(), left, top, w, h);
        SetSize(w, h);
    }
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
}

GizmoFrame* Options_Picture::AddRuntimeFrame(const char* frameName, const char* surfaceName, int frameLeft,
                                             int frameRight, int frameTop, int frameBottom)
{
    if (!attributes || !screens)
        return nullptr;
    MenuSurface* surface = screens->LoadSurface(surfaceName, false, true, true);
    if (!surface)
        return nullptr;
    // AddFrame takes top and bottom before left and right, the reverse of this method's own
    // parameters.
    GizmoFrame* frame = attributes->AddFrame(frameTop, frameBottom, frameLeft, frameRight, surface, false, nullptr);
    if (!frame)
        return nullptr;
    frame->addedAtRunTime = 1;
    frame->name = frameName ? frameName : "";
    return frame;
}

// ---- Options_Picture_Stretch ----

void Options_Picture_Stretch::Init()
{
    // Runs once per picture: a second Init would append another frame.
    if (stretched || !attributes)
        return;
    const GizmoFrame* first = attributes->GetFrame(0);
    if (!first || !first->surface)
        return;
    stretched = 1;
    const int w = std::max(0, right - left), h = std::max(0, bottom - top);
    // The new frame shares the first one's surface and corner but has the gizmo's size: a corner
    // at 10, 10 and a gizmo of 300 by 40 give right 310 and bottom 50. It is appended last, hence
    // the index; if adding fails, the frame shown before stays.
    if (attributes->AddFrame(first->top, first->top + h, first->left, first->left + w, first->surface, false,
                             nullptr))
        shownFrame = attributes->GetFrameCount() - 1;
}

} // namespace tarn
