// The text entry and the spin boxes.
#include "App/Source/Menu/textinput.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

// Holds a line of editable text, and the boxes that show a value as such text and step it with
// arrows. Typed key codes go through OnKeys to TypeCodes, and text given by code goes through
// SetText; both filter characters with AcceptsChar. A spin box turns the cursor's place into a
// zone and the zone into StepValue, which the derived boxes override for a bound number, a ring of
// icons or a mirror setting. The drop-down list keeps its own items, states and cached points.
// Text is measured in the screen's current font, so the font is selected first.
void TextinputSelectFont(Options_Screens* screens, const char* font)
{
    if (screens && font && font[0])
        screens->SelectFont(font);
}

// Measures in the font selected at the moment, so a caller picks the font first. The width is cut
// to whole units. A failed measurement gives 0, which callers that compare widths take as text
// that fits.
int TextWidth(Options_Screens* screens, const char* text)
{
    float w = 0.0f, h = 0.0f;
    if (!screens || !Options_Screens::MeasureWith(screens->GetCurrentFont(), text, &w, &h))
        return 0;
    return static_cast<int>(w);
}

int TextHeight(Options_Screens* screens, const char* text)
{
    float w = 0.0f, h = 0.0f;
    if (!screens || !Options_Screens::MeasureWith(screens->GetCurrentFont(), text, &w, &h))
        return 0;
    return static_cast<int>(h);
}

// Compares plain ASCII ranges instead of asking the C library, so the answer does not change with
// the locale and accented letters are refused.
bool AsciiLetterOrDigit(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// An alignment letter given as the whole of caption 2.
int CaptionAlignment(const char* text, int fallback)
{
    if (!text)
        return fallback;
    if (strcasecmp(text, "l") == 0)
        return 0;
    if (strcasecmp(text, "r") == 0)
        return 1;
    if (strcasecmp(text, "c") == 0)
        return 2;
    return fallback;
}

void TextinputUnite(int32_t& top, int32_t& bottom, int32_t& left, int32_t& right, int t, int b, int l, int r)
{
    top = std::min(top, t);
    bottom = std::max(bottom, b);
    left = std::min(left, l);
    right = std::max(right, r);
}

} // namespace

// ---- Options_TextInputBox ----

Options_TextInputBox::Options_TextInputBox(char* buffer, const char* initial, int32_t limit, bool isPassword,
                                           int32_t textClass, bool passesEnter)
    : password(isPassword ? 1 : 0), enterPasses(passesEnter ? 1 : 0), charClass(textClass)
{
    // The limit counts the terminating zero. A limit outside the range makes the box ignore the
    // caller's buffer, even if one was given.
    const bool sized = limit >= 1 && limit <= kBufferSize - 1;
    if (buffer && sized) {
        text = buffer;
        capacity = limit;
    }
    // A caller's buffer of unknown size is not written to: the box edits its own.
    maxLength = sized ? limit : kBufferSize;
    text[0] = '\0';
    // An initial text that does not fit is dropped whole, not cut: a limit of 8 takes up to 7
    // characters. The copy in initialText is what ResetText brings back later.
    if (initial && static_cast<int32_t>(std::strlen(initial)) < maxLength) {
        std::snprintf(initialText, sizeof initialText, "%s", initial);
        std::snprintf(text, static_cast<size_t>(capacity), "%s", initial);
    }
    cursor = Length();
}

// The count stops at capacity, so a buffer that has lost its terminator is not read past its end.
int32_t Options_TextInputBox::Length() const { return static_cast<int32_t>(strnlen(text, size_t(capacity))); }

bool Options_TextInputBox::SetBuffer(char* buffer, int32_t limit)
{
    if (!buffer || limit < 1 || limit > kBufferSize)
        return false;
    // The box edits the caller's memory directly and keeps the pointer, so the buffer must live as
    // long as the box uses it.
    text = buffer;
    capacity = limit;
    maxLength = limit;
    // The buffer may come unterminated; the box only reads within it.
    text[capacity - 1] = '\0';
    // With restoreOnFocus set this replaces what the buffer held by the initial text; without it
    // the content stays and just the cursor is moved to its end.
    ResetText(true);
    return true;
}

void Options_TextInputBox::SetMaxLength(int32_t n)
{
    // Too large a length is ignored and the old one stays, while one below 1 is raised to 1 and
    // one above capacity is lowered to it. The terminator is counted: 10 leaves room for 9
    // characters, 1 for none.
    if (n > kBufferSize - 1)
        return;
    maxLength = std::clamp(n, 1, capacity);
}

bool Options_TextInputBox::ReadCustomData(LineParser* reader)
{
    if (!reader)
        return false;
    int value = 0;
    if (!reader->ReadInts("maxlength", &value))
        return false;
    SetMaxLength(value);
    return true;
}

bool Options_TextInputBox::AcceptsChar(int c) const
{
    // Reduced to one byte, so that a negative char counts as 128 to 255. Control characters and
    // "|" are refused in every class.
    c &= 0xFF;
    if (c < 32 || c == '|')
        return false;
    switch (charClass) {
    case kFileName:
        // A file name may hold spaces but not begin with one. The test looks at the text so far,
        // so text must be up to date and terminated whenever this is called.
        if (c == ' ')
            return text[0] != '\0';
        return c != '.' && c != '/' && c != ':' && c != '\\';
    case kAddress:
        return AsciiLetterOrDigit(c) || c == '.' || c == ':';
    case kUpperAlnum:
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    default:
        return true;
    }
}

int Options_TextInputBox::SetText(const char* newText)
{
    // Returns -1 when nothing has to change, which makes it cheap to call with the same text on
    // every update, as SyncFromData does.
    if (!newText || std::strcmp(newText, text) == 0)
        return -1;
    const int32_t limit = std::min(maxLength, capacity) - 1;
    text[0] = '\0';
    int32_t length = 0;
    for (const char* p = newText; *p && length < limit; ++p) {
        // The copy stops at the first refused character and does not skip it: "AB|CD" leaves "AB".
        if (!AcceptsChar(static_cast<unsigned char>(*p)))
            break;
        text[length++] = *p;
        // Terminated after each character, because AcceptsChar looks at text to tell whether a
        // space would come first.
        text[length] = '\0';
    }
    cursor = length;
    return 0;
}

int Options_TextInputBox::ResetText(bool restore)
{
    // Restoring empties the box first, so without an initial text it ends up empty. The initial
    // text goes through SetText and so through the same filter and limit as other text.
    if (restore && restoreOnFocus) {
        text[0] = '\0';
        cursor = 0;
        if (initialText[0])
            SetText(initialText);
    }
    cursor = Length();
    return cursor;
}

void Options_TextInputBox::StepFocus()
{
    if (screens && screens->GetKeyboardFocus() == this) {
        editing = 1;
    } else if (editing && commitOnFocusLoss) {
        // Cleared before OnCommit, so that losing the focus commits once and not again on each
        // later update.
        editing = 0;
        OnCommit();
    }
}

void Options_TextInputBox::Update()
{
    StepFocus();
    OnUpdateHook();
}

int Options_TextInputBox::OnPress()
{
    // The focus is taken before StepFocus looks at it, so the box is already in editing when the
    // hook runs.
    if (screens)
        screens->SetKeyboardFocus(this);
    StepFocus();
    return OnPressHook();
}

int Options_TextInputBox::OnRelease() { return OnReleaseHook(); }

int Options_TextInputBox::OnPressHook()
{
    ResetText(true);
    return 0;
}

void Options_TextInputBox::Init() { ResetText(true); }

bool Options_TextInputBox::OnKeys(const uint16_t* codes, int32_t count)
{
    if (!codes || count <= 0)
        return false;
    bool tab = false;
    int32_t typed = 0;
    // Looks through the batch for the special codes before typing anything. Tab, copy and paste
    // each take the whole batch: characters that came with them are not typed.
    for (; typed < count; ++typed) {
        const uint16_t code = codes[typed];
        if (code == kTab) {
            tab = true;
            break;
        }
        if (code == kCopy)
            return true;
        if (code == kPaste) {
            const std::optional<std::string> pasted = GetClipboardText();
            // Pasting replaces the text instead of inserting at the cursor. If the clipboard gives
            // nothing, the box is left as ResetText made it.
            ResetText(true);
            if (pasted)
                SetText(pasted->c_str());
            return true;
        }
    }
    if (!tab)
        return TypeCodes(codes, count);
    // The second friend names the gizmo that Tab goes to, the first the one that Enter goes to in
    // TypeCodes. Pressing the next gizmo lets it take the focus itself, as OnPress does here.
    if (GetFriendCount() >= 2 && screens) {
        if (Options_BaseGizmo* next = screens->FindGizmo(GetStringItem(1)))
            next->OnPress();
    }
    return true;
}

bool Options_TextInputBox::TypeCodes(const uint16_t* codes, int32_t count)
{
    if (!keysEnabled)
        return false;
    bool handled = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t code = codes[i];
        if (code == kEscape || code == kEnter) {
            // Escape commits like Enter but empties the text first, so OnCommit sees an empty box
            // and not the value from before editing.
            if (code == kEscape) {
                text[0] = '\0';
                cursor = 0;
            }
            if (!enterPasses) {
                editing = 0;
                OnCommit();
                // OnCommit may have given the focus to another gizmo, so it is released only while
                // this box still holds it.
                if (screens && screens->GetKeyboardFocus() == this)
                    screens->SetKeyboardFocus(nullptr);
                if (GetFriendCount() >= 1 && screens) {
                    if (Options_BaseGizmo* next = screens->FindGizmo(GetStringItem(0))) {
                        // Press and release go together, so that a button named as friend acts as
                        // if it had been clicked.
                        next->OnPress();
                        next->OnRelease();
                    }
                }
            } else {
                OnCommit();
            }
            handled = true;
            continue;
        }
        if (code == kBackspace) {
            // Deletes at the end of the text, one byte at a time; typing also adds at the end, so
            // cursor follows the length.
            const int32_t length = Length();
            if (length > 0)
                text[length - 1] = '\0';
            cursor = Length();
            handled = true;
            continue;
        }
        // The keypad's "*", "-" and "+".
        if (code == 55 || code == 74 || code == 78)
            continue;
        int c = HWInput::TypedChar(code) & 0xFF;
        // Lower-case letters are raised before the filter, which would refuse them in this class.
        if (charClass == kUpperAlnum && c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        const int32_t length = Length();
        // Needs room for the character and the terminator: with a limit of 8, the eighth character
        // is refused because length is already 7.
        if (!c || !AcceptsChar(c) || length >= std::min(maxLength, capacity) - 1)
            continue;
        text[length] = static_cast<char>(c);
        text[length + 1] = '\0';
        // The width can be known only once the character is in place, so it is added, measured in
        // the font the box draws with, and taken back if the text has become wider than
        // widthLimitText.
        if (widthLimitText) {
            TextinputSelectFont(screens, GetFont1Name());
            if (TextWidth(screens, text) > TextWidth(screens, widthLimitText))
                text[length] = '\0';
        }
        cursor = Length();
        handled = true;
    }
    return handled;
}

std::string Options_TextInputBox::GetShownText() const
{
    // The stars give away the length but not the content. The cursor mark below is added to this
    // copy, so it does not get into the edited text.
    std::string shown = password ? std::string(size_t(std::min(Length(), kBufferSize - 1)), '*') : std::string(text);
    if (editing && commitOnFocusLoss && screens) {
        // The cursor blinks once a second: shown in the odd half-seconds.
        const double clock = screens->GetSurfaces().GetClock();
        // At 3.2 seconds the doubled clock gives 6 and the mark is hidden; at 3.7 it gives 7 and
        // the mark is shown.
        if (static_cast<long long>(std::floor(clock * 2.0)) % 2 == 1)
            shown += '_';
    }
    return shown;
}

void Options_TextInputBox::GetTextArea(int& areaLeft, int& areaTop, int& areaRight, int& areaBottom) const
{
    // The first offset point is the text's top-left, the second its bottom-right. A set
    // made for buttons gives only the first: the text then keeps the same margin from the
    // right and bottom edges of the box as drawn (its frame, which may be smaller than the
    // gizmo). Taking the missing point's -1 as the right edge would leave no room at all,
    // and every letter typed would be cut off the front unseen.
    int boxRight = right, boxBottom = bottom;
    if (const GizmoFrame* frame = GetAttributeFrame(0)) {
        if (frame->right > frame->left)
            boxRight = std::min(boxRight, left + (frame->right - frame->left));
        if (frame->bottom > frame->top)
            boxBottom = std::min(boxBottom, top + (frame->bottom - frame->top));
    }
    int x = 0, y = 0;
    if (GetOffsetPoint(0, x, y)) {
        areaLeft = x;
        areaTop = y;
    } else {
        areaLeft = left;
        areaTop = top;
    }
    if (GetOffsetPoint(1, x, y)) {
        areaRight = x;
        areaBottom = y;
    } else {
        // With left 100, a drawn box ending at 300 and the first point at 110, the margin is 10
        // and the text ends at 290. The maximum keeps the area from turning inside out when the
        // margin is wider than the box.
        areaRight = std::max(areaLeft, boxRight - (areaLeft - left));
        areaBottom = std::max(areaTop, boxBottom - (areaTop - top));
    }
}

void Options_TextInputBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    TextinputSelectFont(screens, GetFont1Name());
    if (const GizmoFrame* frame = GetAttributeFrame(0))
        DrawImage(frame->surface, 0, 0, MenuDraw::GetTarget(), left, top, frame->right - frame->left,
                  frame->bottom - frame->top);
    std::string shown = GetShownText();
    int innerLeft = 0, innerTop = 0, innerRight = 0, innerBottom = 0;
    GetTextArea(innerLeft, innerTop, innerRight, innerBottom);
    // Cuts from the front, so that the end of a long text, where typing happens, stays in view.
    // The cursor mark is measured with it.
    while (!shown.empty() && TextWidth(screens, shown.c_str()) > innerRight - innerLeft)
        shown.erase(0, 1);
    if (screens && !shown.empty())
        screens->DrawTextInBox(shown.c_str(), float(innerTop), float(innerBottom), float(innerLeft));
    boundTop = innerTop;
    boundBottom = innerBottom;
    boundLeft = innerLeft;
    boundRight = innerRight;
}

// ---- Options_SpinBox ----

Options_SpinBox::Options_SpinBox(int32_t mode, bool inSession)
    : layoutMode(mode), disableInSession(inSession ? 1 : 0)
{
    // The value is the box's text: a press must not empty it.
    restoreOnFocus = 0;
}

// Caption 2 does not hold text to show here but the alignment letter; another text keeps the
// alignment set before. The base Init is not called, so the value's text is not reset.
void Options_SpinBox::Init() { captionAlignment = CaptionAlignment(caption2.GetText(), captionAlignment); }

// Tells the arrow from the cursor's x alone, so callers must know that the cursor is over the box.
int Options_SpinBox::HitTestArrows()
{
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const int innerLeft = GetInnerLeft(), innerRight = GetInnerRight();
    switch (layoutMode) {
    case 0:
        // The left arrow ends where the caption begins: with the caption's right edge at 120 and
        // the value between 150 and 250, x 130 decreases, 110 does nothing and 260 increases.
        if (x < innerLeft && x > GetFrameX(3))
            return kDecrease;
        if (x > innerRight)
            return kIncrease;
        return kNoZone;
    case 1:
        if (x < innerLeft)
            return kDecrease;
        if (x < innerRight)
            return kIncrease;
        return kNoZone;
    default:
        if (x > innerLeft)
            return kIncrease;
        if (x > innerRight)
            return kDecrease;
        return kNoZone;
    }
}

int Options_SpinBox::OnMouseEnter()
{
    switch (HitTestArrows()) {
    case kDecrease: SetState(kOverDecrease); break;
    case kIncrease: SetState(kOverIncrease); break;
    default: SetState(kSpinNormal); break;
    }
    return 0;
}

int Options_SpinBox::OnMouseLeave()
{
    SetState(kSpinNormal);
    return 0;
}

void Options_SpinBox::OnPageEnter()
{
    const int32_t state = gGame.GetState();
    // The state is set anew on each page entry, so a box disabled for a session is enabled again
    // when its page is next entered outside one. Update does not look at the game's state.
    SetDisabled(state == 5 && disableInSession);
}

int Options_SpinBox::OnPress()
{
    if (disabled)
        return -1;
    const int zone = HitTestArrows();
    if (zone == kDecrease || zone == kIncrease) {
        // The held state is what lets OnDrag repeat the step, and heldTime starts from zero so
        // that the first repeat waits for the full delay.
        SetState(zone == kDecrease ? kDecreaseHeld : kIncreaseHeld);
        heldTime = 0.0f;
        StepValue(zone == kIncrease ? 1 : 0);
        // A press on an arrow is a finished change and not typing, so it commits at once and does
        // not take the keyboard focus. StepValue has run by then, so OnCommit sees the new value.
        editing = 0;
        OnCommit();
    }
    if (OnPressHook() == 0)
        RunClickActions();
    return 0;
}

int Options_SpinBox::OnDrag()
{
    if (visualState != kDecreaseHeld && visualState != kIncreaseHeld)
        return 0;
    if (disabled || !repeat)
        return -1;
    heldTime += screens ? screens->GetFrameDelta() : 0.0f;
    if (heldTime < kRepeatDelay)
        return 0;
    const float excess = heldTime - 0.75f;
    // Half of the excess is kept, so the rate follows the frame time instead of growing with the
    // time held: with steady frames the excess settles near two frame times. A long frame gives
    // more steps, up to 5. At a heldTime of 1.95 the excess is 1.2, which gives 2 steps and leaves
    // 1.35.
    heldTime -= excess / 2.0f;
    const int steps = std::clamp(static_cast<int>(excess * 2.0f), 1, 5);
    // The direction comes from the state set on the press, not from the cursor, so a hold does not
    // change direction. Repeated steps do not call OnCommit.
    const int direction = visualState == kIncreaseHeld ? 1 : 0;
    for (int i = 0; i < steps; ++i)
        StepValue(direction);
    return 0;
}

int Options_SpinBox::OnRelease()
{
    if (disabled)
        return -1;
    if (visualState == kDecreaseHeld || visualState == kIncreaseHeld)
        SetState(kJustReleased);
    else
        OnMouseEnter();
    if (OnReleaseHook() == 0)
        RunReleaseActions(0);
    return 0;
}

void Options_SpinBox::Update()
{
    if (disabled) {
        SetState(kSpinDisabled);
    } else {
        int x = -1, y = -1;
        if (screens)
            screens->GetCursorPosition(&x, &y);
        const bool inside = Contains(x, y);
        // Leaving the box resets the state, which also ends a hold, because OnDrag repeats in the
        // held states alone. The second test brings a box back to normal after it has been enabled
        // again.
        if (!inside || visualState == kSpinDisabled)
            SetState(kSpinNormal);
        // Relies on the order of the state values: those from kSpinNormal to kOverIncrease follow
        // the cursor, and a state added between them would be overwritten here.
        if (inside && visualState >= kSpinNormal && visualState <= kOverIncrease)
            OnMouseEnter();
    }
    OnUpdateHook();
}

void Options_SpinBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                  int32_t& boundRight)
{
    const char* fonts[3] = {GetFont1Name(), GetFont2Name(), GetFont3Name()};
    TextinputSelectFont(screens, disabled ? GetFont4Name() : fonts[std::clamp(valueFont, 0, 2)]);
    // Bounded copy, so the value is drawn correctly even if the text has no terminator.
    const std::string value(text, strnlen(text, kBufferSize - 1));
    const int innerLeft = GetInnerLeft(), innerRight = GetInnerRight();
    const int innerTop = GetInnerTop(), innerBottom = GetInnerBottom();
    boundTop = innerTop;
    boundBottom = innerBottom;
    boundLeft = innerLeft;
    boundRight = innerRight;
    if (!screens)
        return;
    const char* caption = caption1.GetText();
    if (layoutMode == 0) {
        screens->DrawTextCentered(value.c_str(), float(innerTop), float(innerBottom), float(innerLeft),
                                  float(innerRight));
        // The caption lies between points 2 and 3 and is left out unless both exist. It changes
        // the selected font, which is why the value is drawn first.
        if (caption[0] && GetFrameX(2) >= 0 && GetFrameX(3) >= 0) {
            TextinputSelectFont(screens, disabled ? GetFont4Name() : GetFont2Name());
            const float t = float(GetFrameY(2)), b = float(GetFrameY(3));
            const float l = float(GetFrameX(2)), r = float(GetFrameX(3));
            if (captionAlignment == 0)
                screens->DrawTextInBox(caption, t, b, l);
            else if (captionAlignment == 1)
                screens->DrawTextRightAligned(caption, t, l, r);
            else
                screens->DrawTextCentered(caption, t, b, l, r);
            TextinputUnite(boundTop, boundBottom, boundLeft, boundRight, int(t), int(b), int(l), int(r));
        }
        return;
    }
    // In the other layouts the value hangs from the corner where innerRight and innerBottom meet
    // and grows to the right, so its bounds come from its measured width.
    const int valueWidth = TextWidth(screens, value.c_str());
    screens->DrawTextFitted(value.c_str(), float(innerBottom), float(innerRight), float(innerRight + valueWidth));
    TextinputUnite(boundTop, boundBottom, boundLeft, boundRight, innerBottom, innerBottom + TextHeight(screens, "Tg"),
          innerRight, innerRight + valueWidth);
    if (!caption[0] || GetFrameX(2) < 0)
        return;
    TextinputSelectFont(screens, disabled ? GetFont4Name() : GetFont2Name());
    const int w = TextWidth(screens, caption), h = TextHeight(screens, caption);
    const int y = GetFrameY(2), x2 = GetFrameX(2), x3 = GetFrameX(3);
    // Without point 3 there is no right edge to align to, so the caption starts at point 2.
    // Centred between 100 and 200, a caption 40 wide starts at 130.
    int x = x2;
    if (captionAlignment == 1 && x3 >= 0)
        x = x3 - w;
    else if (captionAlignment == 2 && x3 >= 0)
        x = x2 + (x3 - x2 - w) / 2;
    screens->DrawTextInBox(caption, float(y), float(y + h), float(x));
    TextinputUnite(boundTop, boundBottom, boundLeft, boundRight, y, y + h, x, x + w);
}

// ---- Options_SBSpinBox ----

Options_SBSpinBox::Options_SBSpinBox(int32_t index, int32_t mode, bool inSession)
    : Options_SpinBox(mode, inSession), typeIndex(index)
{
}

namespace {
// The settings lists that gather boxes of these types as rows: the driving aids and the
// display options.
constexpr int32_t kDrivingAidTypes[] = {406, 459, 461, 462, 464, 471, 465, 472, 473, 474};
constexpr int32_t kDisplayListTypes[] = {492, 495, 496, 497, 498, 499, 500, 501, 502, 503, 504, 505, 506, 516, 517};
// The display settings whose change makes the display preset "Custom".
constexpr int32_t kDisplayPresetTypes[] = {497, 491, 492, 493, 495, 496, 498, 499, 500, 501,
                                           502, 503, 505, 506, 516, 517, 526, 527, 530, 534};

template <size_t N>
bool IsOneOf(int32_t type, const int32_t (&types)[N])
{
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}
} // namespace

void Options_SBSpinBox::Init()
{
    Options_SpinBox::Init();
    if (IsOneOf(typeIndex, kDrivingAidTypes))
        AddToSettingsList(this, settingtype::kDifficultyList);
    else if (IsOneOf(typeIndex, kDisplayListTypes))
        AddToSettingsList(this, settingtype::kAdvDisplayList);
    // Opponent and texture detail cannot change while a session is loaded.
    if (typeIndex == settingtype::kOpponentDetail || typeIndex == settingtype::kTextureDetail)
        disableInSession = 1;
    // Comes last, so that the box shows its value and the value is within range before the first
    // update.
    SyncFromData();
}

int Options_SBSpinBox::OnUpdateHook()
{
    // Read again on each update, so a value changed elsewhere, for example by a preset, shows up
    // without a call to this box.
    SyncFromData();
    return 0;
}

void Options_SBSpinBox::StepValue(int direction)
{
    if (!bound)
        return;
    const int32_t before = *bound;
    // Calculated in 64 bits, so that a step near the ends of the int32 range cannot overflow
    // before the limits are checked.
    int64_t value = int64_t(before) + (direction == 1 ? stepUp : -int64_t(stepDown));
    // A range of exactly two values works as a switch and wraps: from 1 in 0 to 1, a step up gives
    // 0. A longer range stops at its ends: from 3 in 0 to 3, a step up stays at 3.
    const bool twoValued = int64_t(maxValue) - minValue == 1;
    if (value < minValue)
        value = twoValued ? maxValue : minValue;
    else if (value > maxValue)
        value = twoValued ? minValue : maxValue;
    *bound = static_cast<int32_t>(value);
    // A step that changed nothing must not reset a preset, as when the value already stands at its
    // limit.
    if (*bound == before)
        return;
    if (typeIndex == settingtype::kPrivateTestDay)
        ResetRulesPreset();
    else if (IsOneOf(typeIndex, kDisplayPresetTypes))
        ResetDisplayPreset();
    SyncFromData();
}

void Options_SBSpinBox::SyncFromData()
{
    if (!bound)
        return;
    // Corrects the bound value itself and not just the text, so a bad stored setting is repaired
    // once the box is shown. The inner maximum keeps the clamp's limits in order when maxValue is
    // below minValue.
    if (*bound < minValue || *bound > maxValue)
        *bound = std::clamp(*bound, minValue, std::max(minValue, maxValue));
    settingsType = static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get());
    SetText(LabelOf(*bound));
}

// The value itself is the index of its text item, not its distance from minValue: a range of 1 to
// 3 reads items 1 to 3. A negative value has no label.
const char* Options_SBSpinBox::LabelOf(int32_t value) const
{
    // A label longer than 63 characters is cut before it is looked up.
    char label[64];
    std::snprintf(label, sizeof label, "%s", value >= 0 ? GetTextItem(value) : "");
    return label[0] ? Dictionary::Translate(label) : "";
}

void Options_SBSpinBox::SetBoundValue(const int32_t* value)
{
    // A value out of range is ignored here, where SyncFromData would clamp it. The text follows at
    // the next update, and presets are not reset.
    if (bound && value && *value >= minValue && *value <= maxValue)
        *bound = *value;
}

// ---- Options_IconSpinBox ----

Options_IconSpinBox::Options_IconSpinBox(int32_t mode, bool inSession) : Options_SpinBox(mode, inSession) {}

Options_IconSpinBox::~Options_IconSpinBox() { ClearIcons(); }

void Options_IconSpinBox::AddIcon(MenuSurface* surface)
{
    icons.PushBack(new Options_IconSpinBoxItem(surface), true);
    ++iconCount;
    if (surface) {
        // Cells share one width, that of the widest icon plus 2, so the ring's length is simply
        // the count times this width. An icon without a surface still takes a cell.
        cellWidth = std::max(cellWidth, static_cast<int32_t>(surface->width) + 2);
        cellHeight = std::max(cellHeight, static_cast<int32_t>(surface->height));
    }
}

void Options_IconSpinBox::ClearIcons()
{
    icons.Clear();
    iconCount = 0;
    current = 0;
    stripOffset = 0;
    // The width must not be zero even without icons, since the ring's length is used as a divisor.
    cellWidth = cellHeight = 5;
}

void Options_IconSpinBox::SetCurrent(int index)
{
    // Sets the index without calling OnIconSelected. The strip then slides there in Update, in the
    // direction of the last step.
    if (index >= 0 && index < iconCount)
        current = index;
}

void Options_IconSpinBox::StepValue(int direction)
{
    // Without icons there is nothing to step to.
    if (iconCount <= 0)
        return;
    // Adding iconCount - 1 steps back by one without a negative remainder: from 0 of 4 it gives 3.
    current = direction == 1 ? (current + 1) % iconCount : (current + iconCount - 1) % iconCount;
    forward = direction == 1 ? 1 : 0;
    OnIconSelected(direction, current);
}

void Options_IconSpinBox::Update()
{
    if (iconCount > 0) {
        // Moves in fixed time steps and keeps the rest in clock, so the slide takes the same time
        // at different frame rates.
        const float step = 1.0f / kStepsPerSecond;
        clock += screens ? screens->GetFrameDelta() : 0.0f;
        const int32_t ring = iconCount * cellWidth;
        while (clock >= step) {
            const int32_t target = cellWidth * current + cellWidth / 2;
            int32_t distance = forward ? target - stripOffset : stripOffset - target;
            // Measures the way round the ring in the direction of travel. With 4 cells of 34,
            // going forward from the last centre 119 to the first 17 gives -102, which becomes 34:
            // one cell on instead of three back.
            distance = ((distance % ring) + ring) % ring;
            if (distance != 0) {
                // Moves a share of what is left, so the strip slows down as it arrives. The share
                // of a short distance rounds to 0, so at least 1 is moved or the strip would stop
                // short.
                const int32_t move = std::max(1, static_cast<int32_t>(float(distance) * kStepShare));
                stripOffset += forward ? move : -move;
                stripOffset = ((stripOffset % ring) + ring) % ring;
            }
            clock -= step;
        }
    } else {
        // Without icons the strip does not move.
        clock = 0.0f;
    }
    OnUpdateHook();
}

int Options_IconSpinBox::SelectUnderCursor()
{
    if (iconCount <= 0 || cellWidth <= 0)
        return 0;
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const int32_t ring = iconCount * cellWidth;
    const int centre = (left + right) / 2;
    // Turns the cursor's distance from the centre into a place on the ring. With cells of 34 and
    // an offset of 17, a cursor 40 right of the centre gives 57, which is cell 1.
    const int32_t at = (((x - centre + stripOffset) % ring) + ring) % ring;
    const int target = std::clamp(at / cellWidth, 0, iconCount - 1);
    const int direction = x >= centre ? 1 : 0;
    // Steps one icon at a time, so OnIconSelected is called for those passed on the way too. The
    // guard ends the loop after one round if the target is not reached.
    for (int guard = 0; current != target && guard < iconCount; ++guard)
        StepValue(direction);
    return 0;
}

void Options_IconSpinBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                      int32_t& boundRight)
{
    const int innerLeft = GetInnerLeft(), innerRight = GetInnerRight();
    const int innerTop = GetInnerTop(), innerBottom = GetInnerBottom();
    if (innerLeft < 0 || innerRight <= innerLeft || iconCount <= 0)
        return;
    const int32_t ring = iconCount * cellWidth;
    const int centre = (innerLeft + innerRight) / 2;
    // The cell at the strip offset sits at the centre; cells repeat around the ring.
    const int firstX = centre - stripOffset - ring * ((centre - innerLeft) / ring + 1);
    // firstX lies whole rings back, beyond the left edge, so index 0 belongs to it and i stays in
    // step with x from there. Icons repeat when the box is wider than the ring.
    for (int x = firstX, i = 0; x < innerRight; x += cellWidth, i = (i + 1) % iconCount) {
        if (x + cellWidth <= innerLeft)
            continue;
        MenuSurface* icon = icons.GetAt(i)->surface;
        if (!icon)
            continue;
        const int iconX = x + (cellWidth - icon->width) / 2;
        const int iconY = innerTop + (innerBottom - innerTop - icon->height) / 2;
        // Clips the icon to the inner area: with innerLeft 100, an icon 32 wide at 90 is drawn
        // from 100, starting 10 into its surface and 22 wide.
        const int from = std::max(iconX, innerLeft), to = std::min(iconX + int(icon->width), innerRight);
        if (to > from)
            DrawImage(icon, from - iconX, 0, MenuDraw::GetTarget(), from, iconY, to - from, icon->height);
    }
    // Drawn after the icons so that the frame lies over them.
    if (attributes) {
        GizmoFrame* frame = attributes->GetFrame(visualState);
        GizmoFrame* sub = frame ? frame->firstSubFrame : nullptr;
        // Walks to the sub-frame of that number and stays on the last one if there are fewer;
        // index 0 keeps the state's own frame.
        for (int k = 1; k <= subFrameIndex && sub; ++k, sub = sub->next)
            frame = sub;
        if (frame && frame->surface)
            DrawImage(frame->surface, 0, 0, MenuDraw::GetTarget(), left, top,
                      std::min(right - left, int(frame->surface->width)),
                      std::min(bottom - top, int(frame->surface->height)));
    }
    TextinputUnite(boundTop, boundBottom, boundLeft, boundRight, top, bottom, left, right);
}

// ---- Options_DropDownSpinBox ----

Options_DropDownSpinBox::Options_DropDownSpinBox() = default;

Options_DropDownSpinBox::~Options_DropDownSpinBox() { ClearItems(); }

bool Options_DropDownSpinBox::ReadCustomData(LineParser* reader) { return ReadPageFade(reader, pageFade); }

void Options_DropDownSpinBox::AddItem(const char* text)
{
    items.PushBack(new KovUtility::SmartString(text ? text : ""), true);
    ++itemCount;
}

void Options_DropDownSpinBox::ClearItems()
{
    items.Clear();
    itemCount = 0;
    selectedItem = 0;
    firstVisibleItem = 0;
}

const char* Options_DropDownSpinBox::GetItem(int index) const
{
    return index >= 0 && index < itemCount ? items.GetAt(index)->CStr() : nullptr;
}

void Options_DropDownSpinBox::FillItems()
{
    for (const char* text : {"Hej1", "Hej1", "Hej2", "Hej3", "Hej4"})
        AddItem(text);
}

void Options_DropDownSpinBox::Init()
{
    FillItems();
    // Caches the points that have fixed meanings: 0 is the value's place, and the pairs 4 and 5, 6
    // and 7, 8 and 9, 10 and 11 are the corners of decrease, increase, scroll up and scroll down.
    for (int i = 0; i < kCachedPoints; ++i) {
        pointX[i] = GetFrameX(i);
        pointY[i] = GetFrameY(i);
    }
}

bool Options_DropDownSpinBox::InsidePoints(int a, int b, int x, int y) const
{
    // Takes point a as top-left and b as bottom-right. The edges themselves are outside.
    return x > pointX[a] && x < pointX[b] && y > pointY[a] && y < pointY[b];
}

int Options_DropDownSpinBox::CountPoints() const
{
    // Points come from the gizmo or its attribute set; the list rows are the points
    // from 12 on, as many as there are.
    static constexpr int kMaxPoints = 256;
    int n = 0;
    int x = 0, y = 0;
    // Counts up to the first missing point, so a gap in the numbering ends the list. The bound
    // keeps the loop finite.
    while (n < kMaxPoints && GetOffsetPoint(n, x, y))
        ++n;
    return n;
}

bool Options_DropDownSpinBox::IsOpenState() const
{
    return visualState == kOpen || visualState == kScrollUpPressed || visualState == kScrollDownPressed ||
           visualState == kOverScrollUp || visualState == kOverScrollDown;
}

int Options_DropDownSpinBox::LastFirstVisible() const
{
    return itemCount - CountPoints() + 4;
}

int Options_DropDownSpinBox::OnMouseLeave()
{
    SetState(kClosed);
    return 0;
}

int Options_DropDownSpinBox::OnRightPress()
{
    if (IsOpenState())
        SetState(kClosed);
    else
        SetState(kOpen);
    return 0;
}

void Options_DropDownSpinBox::StepSelection(int direction)
{
    // Without items there is nothing to step to.
    if (itemCount <= 0)
        return;
    // Wraps at both ends: with 5 items a step back from 0 gives 4.
    selectedItem = direction ? (selectedItem + 1) % itemCount : (selectedItem + itemCount - 1) % itemCount;
    OnSelectionChanged(direction);
}

int Options_DropDownSpinBox::OnPress()
{
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    // The arrows work while the list is closed and the scroll buttons while it is open, so their
    // areas may overlap without conflict.
    if (!IsOpenState()) {
        if (InsidePoints(4, 5, x, y)) {
            SetState(kDecreasePressed);
            StepSelection(0);
        } else if (InsidePoints(6, 7, x, y)) {
            SetState(kIncreasePressed);
            StepSelection(1);
        }
    } else if (InsidePoints(8, 9, x, y)) {
        SetState(kScrollUpPressed);
        firstVisibleItem = std::max(0, firstVisibleItem - 1);
    } else if (InsidePoints(10, 11, x, y)) {
        SetState(kScrollDownPressed);
        if (firstVisibleItem < LastFirstVisible())
            ++firstVisibleItem;
    } else {
        // hoveredItem comes from the last drawing of the open list, and the items may have changed
        // since, so it is checked again. A press beside the rows closes the list and keeps the
        // selection.
        if (hoveredItem >= 0 && hoveredItem < itemCount)
            selectedItem = hoveredItem;
        SetState(kClosed);
    }
    if (!disabled)
        OnPressHook();
    return 0;
}

int Options_DropDownSpinBox::OnRelease()
{
    switch (visualState) {
    case kDecreasePressed: SetState(kOverDecrease); break;
    case kIncreasePressed: SetState(kOverIncrease); break;
    case kScrollUpPressed: SetState(kOverScrollUp); break;
    case kScrollDownPressed: SetState(kOverScrollDown); break;
    default: break;
    }
    return OnReleaseHook();
}

void Options_DropDownSpinBox::Update()
{
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    switch (visualState) {
    // While the button is held the list scrolls one row per update, in addition to the row
    // scrolled by the press itself.
    case kScrollUpPressed:
        firstVisibleItem = std::max(0, firstVisibleItem - 1);
        break;
    case kScrollDownPressed:
        if (firstVisibleItem < LastFirstVisible())
            ++firstVisibleItem;
        break;
    // A pressed arrow keeps its look until OnRelease; the default branch would turn it back into a
    // hover state at once.
    case kDecreasePressed:
    case kIncreasePressed:
        break;
    default:
        if (IsOpenState())
            SetState(InsidePoints(8, 9, x, y) ? kOverScrollUp : InsidePoints(10, 11, x, y) ? kOverScrollDown : kOpen);
        else
            SetState(InsidePoints(4, 5, x, y) ? kOverDecrease : InsidePoints(6, 7, x, y) ? kOverIncrease : kClosed);
        break;
    }
    OnUpdateHook();
}

void Options_DropDownSpinBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                          int32_t& boundRight)
{
    if (itemCount <= 0 || !screens)
        return;
    // The list may have been refilled with fewer items since the last selection, so the index is
    // brought back into range before it is used.
    selectedItem = std::clamp(selectedItem, 0, itemCount - 1);
    TextinputSelectFont(screens, GetFont1Name());
    const char* shown = GetItem(selectedItem);
    const int h = TextHeight(screens, "Tg");
    screens->DrawTextInBox(shown, float(pointY[0]), float(pointY[0] + h), float(pointX[0]));
    TextinputUnite(boundTop, boundBottom, boundLeft, boundRight, pointY[0], pointY[0] + h, pointX[0],
          pointX[0] + TextWidth(screens, shown));
    if (!IsOpenState())
        return;
    int x = -1, y = -1;
    screens->GetCursorPosition(&x, &y);
    hoveredItem = -1;
    const int points = CountPoints();
    for (int p = 12, i = firstVisibleItem; p < points && i < itemCount; ++p, ++i) {
        const int px = GetFrameX(p), py = GetFrameY(p);
        TextinputSelectFont(screens, GetFont1Name());
        const char* item = GetItem(i);
        // Measured in the first font before the highlight changes it, so a row's hit area does not
        // change size under the cursor and flicker.
        const int w = TextWidth(screens, item), ih = TextHeight(screens, item);
        const bool over = x >= px && x <= px + w && y >= py && y <= py + ih;
        if (over) {
            // OnPress takes its choice from here, so what a press selects is the row that was
            // highlighted on screen.
            hoveredItem = i;
            TextinputSelectFont(screens, GetFont2Name());
        }
        screens->DrawTextInBox(item, float(py), float(py + ih), float(px));
        TextinputUnite(boundTop, boundBottom, boundLeft, boundRight, py, py + ih, px, px + w);
    }
}

// ---- O_VMSpinBox ----

O_VMSpinBox::O_VMSpinBox(int32_t variant) : Options_SpinBox(0, false)
{
    auto& field = variant == 0 ? gPlayerFile[pf::VirtualMirrorsScale] : gPlayerFile[pf::VirtualMirrorsVpos];
    // Points straight at the player file's value, so a step changes the setting itself without a
    // separate store. The limits come from the same field.
    bound = field.ValueAddress();
    maxValue = field.GetMax();
    minValue = field.GetMin();
}

void O_VMSpinBox::Init()
{
    char shown[32] = {};
    // The stored value is a fraction shown as a whole percentage: 0.25 appears as "25%".
    std::snprintf(shown, sizeof shown, "%.0f%%", bound ? double(*bound) * 100.0 : 0.0);
    SetText(shown);
    // The mirror is set up from the menus between sessions only.
    SetDisabled(Options::IsMenuActive());
}

void O_VMSpinBox::StepValue(int direction)
{
    if (!bound)
        return;
    // Stops at the limits; unlike a two-valued setting box, it does not wrap.
    if (direction == 1)
        *bound = std::min(*bound + kStep, maxValue);
    else
        *bound = std::max(*bound - kStep, minValue);
    // Run again to write the new percentage into the text, since this box does not refresh its
    // text in Update.
    Init();
}

} // namespace tarn
