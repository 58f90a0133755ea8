// The click button and the static text.
#include "App/Source/Menu/O_Buttons.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

// Text through the screens, in their current font; sizes in menu units.
bool MeasureScreensText(Options_Screens* screens, const char* text, int* w, int* h)
{
    *w = *h = 0;
    // Both sizes start at zero, so a failed measurement still leaves 0 x 0 in the results for
    // callers that ignore the answer. Fractions are cut off, not rounded: a width of 120.9 becomes
    // 120.
    float width = 0.0f, height = 0.0f;
    if (!screens || !Options_Screens::MeasureWith(screens->GetCurrentFont(), text, &width, &height))
        return false;
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
    return true;
}

void SelectScreensFont(Options_Screens* screens, const char* font)
{
    // Without a font name the selection is skipped, and whatever font the screens had selected
    // stays current for the measuring and drawing that follow.
    if (screens && font)
        screens->SelectFont(font);
}

MenuFont* CurrentScreensFont(Options_Screens* screens)
{
    return screens ? screens->GetCurrentFont() : nullptr;
}

// An alignment letter of a caption: the whole text for buttons.
int AlignmentFromText(const char* text, int fallback)
{
    if (!text)
        return fallback;
    // The comparison takes the whole text and ignores case: "L" means left, but "left" matches
    // nothing and gives the fallback.
    if (strcasecmp(text, "l") == 0)
        return Options_ClickButton::kAlignLeft;
    if (strcasecmp(text, "r") == 0)
        return Options_ClickButton::kAlignRight;
    if (strcasecmp(text, "c") == 0)
        return Options_ClickButton::kAlignCentre;
    return fallback;
}

} // namespace

// ---- Options_ClickButton ----

Options_ClickButton::Options_ClickButton(bool fade) : pageFade(fade ? 1 : 0) {}
Options_ClickButton::~Options_ClickButton() = default;

bool Options_ClickButton::ReadCustomData(LineParser* reader) { return ReadPageFade(reader, pageFade); }

void Options_ClickButton::SetDisabled(bool flag)
{
    // The base call has to come first, because SetRollover leaves kDisabledState only when
    // disabled is already zero. A button that is enabled while in some other state keeps that
    // state.
    Options_BaseGizmo::SetDisabled(flag);
    if (flag)
        SetState(kDisabledState);
    else if (visualState == kDisabledState)
        SetRollover(false);
}

const char* Options_ClickButton::GetStateFontName() const
{
    // A disabled button falls back to FONT4 in every state except kSelected, where the pressed
    // font wins.
    switch (visualState) {
    case kSelected:
        return GetFont2Name();
    case kRollover:
        return disabled ? GetFont4Name() : GetFont2Name();
    case kRolloverSelected:
        return disabled ? GetFont4Name() : GetFont3Name();
    default: // normal and the disabled look
        return disabled ? GetFont4Name() : GetFont1Name();
    }
}

void Options_ClickButton::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                      int32_t& boundRight)
{
    const char* caption = caption1.GetText();
    // Each early return here leaves the four bounds as the caller set them; they are written only
    // once the text has been drawn.
    if (!caption[0] || !attributes)
        return;
    // The font must be selected before measuring, since the measurement reads the screens' current
    // font. Swapping the two would place the caption by the size of the previously selected font.
    SelectScreensFont(screens, GetStateFontName());
    int w = 0, h = 0;
    if (!MeasureScreensText(screens, caption, &w, &h) || w <= 0 || h <= 0)
        return;
    const Options_BaseLocation* reference = page;
    if (!reference)
        reference = layer;
    if (!reference)
        return;
    // An inner edge left of (or above) the page means the gizmo has no inner rectangle.
    const int innerLeft = GetInnerLeft();
    const int innerTop = GetInnerTop();
    // Inner positions are compared with the page, or with the layer when there is no page. With no
    // inner rectangle the caption is placed by its width: edges 100 and 300 and a width of 80 give
    // x = 300 - 80 = 220 aligned right, and 100 + (200 - 80) / 2 = 160 centred.
    const bool noInner = innerLeft < reference->GetLeft();
    int x = 0;
    switch (alignment) {
    case kAlignLeft:
        x = innerLeft == -1 ? left : innerLeft;
        break;
    case kAlignRight:
        x = noInner ? right - w : innerLeft;
        break;
    default:
        x = noInner ? left + (right - left - w) / 2 : innerLeft;
        break;
    }
    // The vertical test stands apart from the horizontal one, so a gizmo can take x from its inner
    // rectangle and still be centred in height.
    const int y = innerTop < reference->GetTop() ? top + (bottom - top - h) / 2 : innerTop;
    if (screens)
        screens->DrawTextInBox(caption, static_cast<float>(y), static_cast<float>(y + h), static_cast<float>(x));
    boundTop = y;
    boundBottom = y + h;
    boundLeft = x;
    boundRight = x + w;
}

int Options_ClickButton::OnMouseEnter()
{
    int answer = 0;
    // Only a button that is not yet rolled over changes state, so a repeated call neither restarts
    // the state nor winds the sound countdown up again.
    const bool entered = visualState == kNormal || visualState == kSelected;
    if (entered) {
        const int32_t state = visualState == kNormal ? kRollover : kRolloverSelected;
        SetState(state);
        if (attributes && attributes->CountSubFrames(state) > 0) {
            // The focus sound comes with the roll-over animation's second step.
            focusSoundCountdown = 2;
            answer = -1;
        }
    }
    // A button that rolled over without sub-frames becomes the page's Enter target. One that
    // answers -1, or was already rolled over, gives the target up, but only if it holds it;
    // another button's claim is left alone.
    if (page) {
        if (answer == -1 || !entered) {
            if (name.CStr()[0] && strcasecmp(page->enterTarget.c_str(), name.CStr()) == 0)
                page->enterTarget.clear();
        } else {
            page->enterTarget = name.CStr();
        }
    }
    return answer;
}

int Options_ClickButton::OnMouseLeave()
{
    // Only the roll-over half of the state is dropped: a pressed button goes back to kSelected,
    // not to kNormal. Clearing the countdown afterwards cancels a focus sound that is still
    // waiting.
    if (visualState == kRollover)
        SetState(kNormal);
    else if (visualState == kRolloverSelected)
        SetState(kSelected);
    focusSoundCountdown = 0;
    return 0;
}

int Options_ClickButton::OnPress()
{
    // The hook is not asked at all when the button is disabled. Any answer from it other than 0
    // stops the click actions.
    if (disabled || OnPressHook() != 0)
        return -1;
    RunClickActions();
    return 0;
}

bool Options_ClickButton::IsEnterTarget() const
{
    // The empty-name test matters because a cleared enterTarget is also empty: without it, every
    // nameless button on the page would count as the target.
    return page && name.CStr()[0] && strcasecmp(page->enterTarget.c_str(), name.CStr()) == 0;
}

int Options_ClickButton::OnRelease()
{
    // This flag makes Update call OnRelease again until the wait is over. With four sub-frames,
    // indexes 0 to 3 return early and index 4 goes on; a state without sub-frames goes on at once.
    releasePending = 1;
    // The release waits until the press animation has shown its last sub-frame.
    if (attributes && attributes->GetFrame(visualState)) {
        const int subFrames = attributes->CountSubFrames(visualState);
        if (subFrames > 0 && subFrameIndex < subFrames)
            return 0;
    }
    // The flag is cleared before the hook and the actions run, so the release is carried out once,
    // whatever they answer.
    releasePending = 0;
    int cursorX = -1, cursorY = -1;
    if (screens)
        screens->GetCursorPosition(&cursorX, &cursorY);
    // The cursor is judged now, after the animation, not when the button was let go. Moving off in
    // the meantime cancels the release, unless the button is the Enter target. The hook comes
    // last, so it runs only for a release that would otherwise count.
    const bool counts = !disabled && (Contains(cursorX, cursorY) || IsEnterTarget()) &&
                        OnReleaseHook() == 0;
    if (!counts)
        return -1;
    // The actions may switch the page; remember what is needed afterwards.
    Options_Page* ownPage = page;
    // The actions must leave this button alive, since its screens and state are still used below.
    RunReleaseActions(pageFade);
    if (ownPage)
        ownPage->ResetEnterTarget();
    // With a page switch on its way the roll-over is taken off here, rather than left to a later
    // Update.
    if (screens && screens->IsSwitchPending())
        OnMouseLeave();
    return 0;
}

int Options_ClickButton::OnDrag()
{
    OnDragUpdate();
    return 0;
}

int Options_ClickButton::OnPressHook() { return 0; }
int Options_ClickButton::OnReleaseHook() { return 0; }

void Options_ClickButton::Init()
{
    // The attribute set is read second and so wins over caption 2: "l" in the caption and "r" in
    // the set give right. A text that is no alignment letter keeps the value reached so far.
    alignment = AlignmentFromText(caption2.GetText(), alignment);
    if (attributes && attributes->alignment.CStr()[0])
        alignment = AlignmentFromText(attributes->alignment.CStr(), alignment);
}

void Options_ClickButton::Update()
{
    OnUpdateHook();
    // This is the retry of a release that OnRelease put off; it works only as long as Update keeps
    // being called.
    if (releasePending)
        OnRelease();
    if (IsRollover()) {
        int cursorX = -1, cursorY = -1;
        if (screens)
            screens->GetCursorPosition(&cursorX, &cursorY);
        // The roll-over the Up and Down keys gave stays until the mouse takes over.
        const bool keyHighlight = page && page->highlight == this;
        // The roll-over is also ended from here, by testing the cursor on each update, so it does
        // not hang on a separate leave call.
        if (!Contains(cursorX, cursorY) && !keyHighlight)
            OnMouseLeave();
    }
}

bool Options_ClickButton::IsFocusable() { return true; }
int Options_ClickButton::OnUpdateHook() { return 0; }

int Options_ClickButton::GoToPage(const char* pageName)
{
    return screens ? screens->GoToPage(pageName, pageFade != 0) : -1;
}

bool Options_ClickButton::IsSelected() const
{
    return visualState == kSelected || visualState == kRolloverSelected;
}

bool Options_ClickButton::IsRollover() const
{
    return visualState == kRollover || visualState == kRolloverSelected;
}

void Options_ClickButton::SetSelected(bool flag)
{
    // The pressed and rolled-over halves are kept apart: this changes the first and preserves the
    // second, and SetRollover does the reverse. A call that asks for what is already shown sets no
    // state, so it restarts nothing.
    switch (visualState) {
    case kNormal:
        if (flag)
            SetState(kSelected);
        break;
    case kSelected:
        if (!flag)
            SetState(kNormal);
        break;
    case kRollover:
        if (flag)
            SetState(kRolloverSelected);
        break;
    case kRolloverSelected:
        if (!flag)
            SetState(kRollover);
        break;
    // The disabled look can be left only when disabled is zero; until then the request is dropped,
    // not remembered.
    case kDisabledState:
        if (!disabled)
            SetState(flag ? kSelected : kNormal);
        break;
    default:
        break;
    }
}

void Options_ClickButton::SetRollover(bool flag)
{
    switch (visualState) {
    case kNormal:
        if (flag)
            SetState(kRollover);
        break;
    case kSelected:
        if (flag)
            SetState(kRolloverSelected);
        break;
    case kRollover:
        if (!flag)
            SetState(kNormal);
        break;
    case kRolloverSelected:
        if (!flag)
            SetState(kSelected);
        break;
    case kDisabledState:
        if (!disabled)
            SetState(flag ? kRollover : kNormal);
        break;
    default:
        break;
    }
}

// ---- Options_Text ----

Options_Text::Options_Text(int32_t align, int32_t width) : alignment(align), maxWidth(width) {}
Options_Text::~Options_Text() = default;

void Options_Text::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                               int32_t& boundRight)
{
    // DrawLines measures and draws in the screens' current font, so FONT1 has to be selected
    // before it is called.
    SelectScreensFont(screens, GetFont1Name());
    DrawLines(boundTop, boundBottom, boundLeft, boundRight);
}

int Options_Text::OnPress() { return 0; }
int Options_Text::OnRelease() { return 0; }
int Options_Text::OnDrag() { return 0; }
int Options_Text::OnPressHook() { return 0; }
int Options_Text::OnReleaseHook() { return 0; }
void Options_Text::Init() {}
void Options_Text::Update() {}

void Options_Text::GetFramePosition(int n, int32_t* x, int32_t* y) const
{
    const GizmoFrame* frame = GetAttributeFrame(n);
    *x = frame ? frame->left : 0;
    *y = frame ? frame->top : 0;
}

void Options_Text::DrawLines(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                             int32_t& boundRight)
{
    static constexpr int kMaxText = 511;
    static constexpr int kMaxLines = 24;
    MenuFont* font = CurrentScreensFont(screens);
    const float scaleX = font ? font->scaleX : 1.0f;
    const float scaleY = font ? font->scaleY : 1.0f;

    const char* caption = caption1.GetText();
    // The text is cut to 511 characters. The pointers collected below lead into this string, so it
    // must not be assigned or resized before the last line is drawn.
    lines_.assign(caption, strnlen(caption, kMaxText));
    const char* lines[kMaxLines];
    int lineCount = 0;
    for (size_t start = 0; start <= lines_.size() && lineCount < kMaxLines;) {
        size_t bar = lines_.find('|', start);
        if (bar == std::string::npos)
            bar = lines_.size();
        else
            lines_[bar] = '\0';
        // Empty pieces are skipped: "A||B" gives two lines, not three, and a closing bar adds
        // none. Pieces after the 24th line are dropped.
        if (bar > start)
            lines[lineCount++] = lines_.c_str() + start;
        start = bar + 1;
    }

    // Only the first letter counts here, unlike the click button's whole-text test, so "Centre"
    // works too. The result stays in the member for later drawings.
    switch (caption2.GetText()[0]) {
    case 'C': case 'c': alignment = 2; break;
    case 'L': case 'l': alignment = 1; break;
    case 'R': case 'r': alignment = 3; break;
    default: break;
    }
    if (caption3.GetText()[0] == '1')
        maxWidth = std::max(right - left, 0);

    const int width = right - left;
    const int height = bottom - top;
    bool scaled = false;
    // Zero and negative limits both mean no limit. The box then grows to fit the text and the
    // gizmo's own edges change with it: with edges 100 and 200 and a widest line of 140, centred
    // text gets 80 and 220, and left-aligned text 100 and 240.
    if (maxWidth < 1) {
        int widest = 0, total = 0;
        for (int i = 0; i < lineCount; ++i) {
            int w = 0, h = 0;
            MeasureScreensText(screens, lines[i], &w, &h);
            widest = std::max(widest, w);
            total += h;
        }
        if (widest > width || total > height) {
            if (alignment == 2) {
                const int centre = right - (width + 1) / 2;
                left = centre - widest / 2;
                right = left + widest;
            } else if (alignment == 3) {
                left = right - widest;
            } else {
                right = left + widest;
            }
            const int oldTop = top;
            if (total / 2 < height / 2)
                top = top + height / 2 - total / 2;
            bottom = oldTop + total;
        }
    } else if (font) {
        // The last line too wide for the limit sets the narrowing for all of them; every
        // line is measured at the font's own scale.
        float narrowed = scaleX;
        for (int i = 0; i < lineCount; ++i) {
            int w = 0, h = 0;
            MeasureScreensText(screens, lines[i], &w, &h);
            if (w > maxWidth) {
                narrowed = static_cast<float>(maxWidth) * scaleX / static_cast<float>(w);
                scaled = true;
            }
        }
        font->scaleX = narrowed;
    }

    if (lineCount > 0 && screens) {
        int pointX = 0, pointY = 0;
        GetOffsetRaw(0, pointX, pointY);
        // The height is shared out in whole units: 100 over three lines gives steps of 33, and the
        // last unit stays unused.
        const int lineHeight = (bottom - top) / lineCount;
        for (int i = 0; i < lineCount; ++i) {
            const float y = static_cast<float>(top + static_cast<int>(i) * lineHeight + pointY);
            const float x = static_cast<float>(left + pointX);
            const float lineBottom = y + static_cast<float>(lineHeight);
            const float lineRight = static_cast<float>(right + pointX);
            const char* line = lines[i];
            if (alignment == 2)
                screens->DrawTextCentered(line, y, lineBottom, x, lineRight);
            else if (alignment == 3)
                screens->DrawTextRightAligned(line, y, x, lineRight);
            else
                screens->DrawTextInBox(line, y, lineBottom, x);
        }
    }
    // The bounds are the gizmo's box, grown or not, without the frame offset added to the text
    // positions.
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    // The narrowing was written into the screens' font record, so it is undone here or later texts
    // in this font would be narrowed as well.
    if (scaled && font) {
        font->scaleX = scaleX;
        font->scaleY = scaleY;
    }
}

} // namespace tarn
