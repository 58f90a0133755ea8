// The notepad. Lines are found by measuring: a line takes as many characters as fit the
// wrap width, broken after the last blank, and always ends after a newline.
#include "App/Source/Menu/notepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/drawbounds.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/VehicleData/garage.h"

namespace tarn {

namespace {
// The sample mixes tall letters with ones that reach below the baseline, so its measured height
// suits a whole line of text.
constexpr const char* kHeightSample = "Ttgjz";
constexpr int kMargin = 5;
constexpr int kThumbHeight = 20;
constexpr int kSelectionGap = 4;
// A power of two, so that halving it in NextLineStart passes through 1 and the search ends exact
// to one character.
constexpr int kFirstLineStep = 32;

// Key codes with an edit of their own.
enum : uint16_t {
    kEscape = 1,
    kBackspace = 14,
    kTab = 15,
    kEnter = 28,
    kHome = 199,
    kUp = 200,
    kPageUp = 201,
    kLeft = 203,
    kRight = 205,
    kEnd = 207,
    kDown = 208,
    kPageDown = 209,
    kInsert = 210,
    kDelete = 211,
    // This is the Tab code 15 with the bit 0x8000 set.
    kShiftTab = 0x800F,
};
} // namespace

// ---- Set-up ----

void Options_GarageNotepad::Init() { Layout(&Garage::Instance().GetSetup().notes); }

// The text is kept by pointer, not copied, so it must outlive its use here. The cursor, selection
// and scroll position start over, because offsets into a former text mean nothing in the new one.
void Options_GarageNotepad::Layout(KovUtility::SmartString* edited)
{
    text = edited;
    cursor = anchor = firstLine = thumbPosition = 0;
    float w = 0.0f, h = 0.0f;
    if (screens) {
        const char* font = GetFont1Name();
        if (font && *font)
            screens->SelectFont(font);
        screens->MeasureText(font && *font ? font : screens->GetCurrentFontName(), kHeightSample, &w, &h);
    }
    lineHeight = static_cast<int32_t>(h);
    marginX = marginY = kMargin;
    // A font smaller than a unit shows no line rather than dividing by nothing.
    visibleLines = lineHeight >= 1 ? std::max(0, (bottom - top - 2 * kMargin) / lineHeight) : 0;
    // The wrap width is the space from the left edge to the scroll bar less a margin on both
    // sides: with left at 100 and the inner left at 400 it is 400 - 10 - 100 = 290.
    wrapWidth = GetInnerLeft() - 2 * marginX - left;
    thumbHeight = GetAttributeFrame(3) ? kThumbHeight : 0;
    // The thumb position is its top edge, so the thumb's own height is taken off the track: a
    // track of 200 with a thumb of 20 leaves positions 0 to 180.
    thumbRange = std::max(0, GetInnerBottom() - thumbHeight - GetInnerTop());
}

void O_TextEdit::Init() { Layout(&ownText); }

void O_TextEdit::OnPageEnter()
{
    // The text is emptied first so that the base class then clamps the cursor and the first line
    // to an empty text.
    ownText.Clear();
    Options_GarageNotepad::OnPageEnter();
}

void Options_GarageNotepad::OnPageEnter()
{
    if (cursor < 0) {
        cursor = anchor = 0;
    } else {
        // The text may have become shorter since the last visit, so the cursor is pulled back into
        // it. Setting the anchor to the same place drops an old selection.
        cursor = std::min(cursor, Length());
        anchor = cursor;
    }
    EnsureCursorVisible();
}

void Options_GarageNotepad::MarkChanged() { Garage::Instance().GetSetup().modified = 1; }

// ---- Lines ----

int Options_GarageNotepad::Length() const { return static_cast<int>(std::strlen(GetText())); }

// The part is measured as a whole and not summed up by character. An empty or reversed range, or
// no screens, has width 0; without screens lines therefore break at newlines only.
int Options_GarageNotepad::Width(int from, int to) const
{
    if (!screens || to <= from)
        return 0;
    const std::string part(GetText() + from, static_cast<size_t>(to - from));
    const char* font = GetFont1Name();
    float w = 0.0f, h = 0.0f;
    screens->MeasureText(font && *font ? font : screens->GetCurrentFontName(), part.c_str(), &w, &h);
    return static_cast<int>(w);
}

int Options_GarageNotepad::NextLineStart(int pos) const
{
    const char* chars = GetText();
    const int length = Length();
    if (pos >= length)
        return length;
    int end = pos;
    // The line grows by the step while it fits, and the step is halved when it does not. If 45 of
    // 100 characters fit, the end goes 32, 40, 44, 45 with few measurements. This relies on longer
    // text never being narrower.
    for (int step = kFirstLineStep; step > 0;) {
        if (end + step > length || Width(pos, end + step) > wrapWidth)
            step /= 2;
        else
            end += step;
    }
    // Even a text area narrower than one character shows one per line, so that every
    // walk over the lines comes to the end of the text.
    if (end == pos)
        end = pos + 1;
    // When text remains, the line is cut back to just after its last blank or newline, so the
    // blank stays at the end of this line. A word with no blank before it is split where the width
    // ends.
    if (end < length) {
        for (int k = end - 1; k >= pos; --k) {
            if (chars[k] == ' ' || chars[k] == '\n') {
                end = k + 1;
                break;
            }
        }
    }
    // The search from the back may have stopped at a blank behind an earlier newline. The first
    // newline must win, so the line is scanned once more from its start.
    for (int k = pos; k < end; ++k) {
        if (chars[k] == '\n')
            return k + 1;
    }
    return end;
}

int Options_GarageNotepad::LineStart(int n) const
{
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const int next = NextLineStart(start);
        if (next == start)
            break;
        start = next;
    }
    return start;
}

// The caret goes to the nearer side of the character hit. With widths 10 and 20 after one and two
// characters, x = 14 lies before the middle at 15 and gives offset 1, while x = 17 gives offset 2.
int Options_GarageNotepad::CharAtX(int x, int start, int end) const
{
    int previous = 0;
    for (int r = start + 1; r < end; ++r) {
        const int w = Width(start, r);
        if (w >= x)
            return (w + previous) / 2 >= x ? r - 1 : r;
        previous = w;
    }
    if (end <= start)
        return start;
    // The offset end already belongs to the next line, so a point right of a wrapped line gives
    // the place before its last character. Only at the end of the text can the caret stand behind
    // it.
    return end == Length() ? end : end - 1;
}

int Options_GarageNotepad::CharAtPoint(int x, int y) const
{
    if (lineHeight < 1)
        return 0;
    int line = (y - marginY - top) / lineHeight;
    line = std::max(0, std::min(line, visibleLines - 1)) + std::max(0, firstLine);
    const int length = Length();
    int start = 0;
    for (int i = 0; i < line; ++i) {
        if (start >= length)
            return length;
        start = NextLineStart(start);
    }
    return CharAtX(x - marginX - left, start, NextLineStart(start));
}

int Options_GarageNotepad::GetCursorLine() const
{
    const int length = Length();
    const bool endsWithNewline = length > 0 && GetText()[length - 1] == '\n';
    int line = 0;
    for (int start = 0; start < length;) {
        const int next = NextLineStart(start);
        if (next > cursor || (next == length && !endsWithNewline))
            break;
        ++line;
        start = next;
    }
    return line;
}

int Options_GarageNotepad::GetLineCount() const
{
    const int length = Length();
    if (length == 0)
        return 1;
    int count = 0;
    for (int start = 0; start < length; start = NextLineStart(start))
        ++count;
    // A closing newline opens an empty line that the walk does not count. GetCursorLine can return
    // that line, so the two must agree on it.
    return GetText()[length - 1] == '\n' ? count + 1 : count;
}

void Options_GarageNotepad::MoveCursorLines(int n)
{
    const int line = GetCursorLine();
    const int lineStart = LineStart(line);
    // The column is kept as a width, so the caret moves straight up or down in a proportional font
    // too. It is measured anew on each move: after passing a short line, the former column is
    // forgotten.
    const int x = Width(lineStart, cursor);
    const int target = std::max(0, line + n);
    const int length = Length();
    int start = 0;
    for (int i = 0; i < target; ++i) {
        if (start >= length) {
            cursor = length;
            return;
        }
        start = NextLineStart(start);
    }
    cursor = CharAtX(x, start, NextLineStart(start));
}

// ---- Scrolling ----

void Options_GarageNotepad::ScrollLines(int n)
{
    // Scrolling may go on until the last line is at the top. The cursor stays where it is and can
    // leave the view; the next key brings it back through EnsureCursorVisible.
    firstLine = std::clamp(firstLine + n, 0, std::max(0, GetLineCount() - 1));
    UpdateThumb();
}

void Options_GarageNotepad::UpdateThumb()
{
    const int lines = GetLineCount();
    if (lines < 2) {
        thumbPosition = 0;
        return;
    }
    const int range = std::max(0, thumbRange);
    thumbPosition = std::clamp((range * firstLine + (lines - 1) / 2) / (lines - 1), 0, range);
}

void Options_GarageNotepad::ScrollFromThumb()
{
    const int last = GetLineCount() - 1;
    // The inverse of UpdateThumb, also rounded: position 80 of 180 with 10 lines gives (720 + 90)
    // / 180 = 4, the line it came from.
    firstLine = thumbRange > 0 ? (last * thumbPosition + thumbRange / 2) / thumbRange : 0;
    firstLine = std::clamp(firstLine, 0, std::max(0, last));
    // With fewer lines than thumb positions the thumb snaps to the exact place of its line. With
    // more lines, several share a position and the thumb stays where it was put.
    if (last < thumbRange)
        UpdateThumb();
}

void Options_GarageNotepad::PageTowards(int y)
{
    // The centre is computed afresh at each call because ScrollLines moves the thumb in between.
    auto centre = [this] { return GetInnerTop() + thumbHeight / 2 + thumbPosition; };
    const int c = centre();
    if (y < c) {
        ScrollLines(-visibleLines);
        if (y < centre())
            return;
    } else if (y > c) {
        ScrollLines(visibleLines);
        if (y > centre())
            return;
    } else {
        return;
    }
    // The page step reached or passed the pointer, so the thumb is centred on it instead.
    // Otherwise, holding the button would make the view jump back and forth around the pointer.
    thumbPosition = std::clamp(y - thumbHeight / 2 - GetInnerTop(), 0, std::max(0, thumbRange));
    ScrollFromThumb();
}

void Options_GarageNotepad::EnsureCursorVisible()
{
    const int a = GetCursorLine(), f = std::max(0, firstLine), v = std::max(0, visibleLines);
    int first = f;
    if (a == f - 1)
        first = f - 1;
    else if (a < f - 1)
        first = f - std::max(f - a, v);
    else if (a == f + v)
        first = f + 1;
    else if (a > f + v)
        first = f + std::max(a - f - v + 1, v);
    firstLine = std::clamp(first, 0, std::max(0, GetLineCount() - 1));
    UpdateThumb();
}

// ---- Editing ----

void Options_GarageNotepad::RemoveSelection()
{
    if (!text || cursor == anchor)
        return;
    const int from = std::min(cursor, anchor), to = std::max(cursor, anchor);
    // Erase takes the end as exclusive. The end is limited to the length because SetCursor accepts
    // offsets unchecked.
    text->Erase(from, std::min(to, Length()));
    cursor = anchor = from;
}

void Options_GarageNotepad::InsertChar(char c)
{
    // The selection goes before the length is tested, so a full text of 150 characters can still
    // be typed over.
    RemoveSelection();
    if (!text || Length() >= kMaxText)
        return;
    const char typed[2] = {c, '\0'};
    text->Insert(cursor, typed, 16);
    ++cursor;
}

bool Options_GarageNotepad::OnKeys(const uint16_t* codes, int32_t count)
{
    if (count < 1 || !text)
        return false;
    // Both offsets may be stale or still -1, while the edits below use them as positions in the
    // text.
    cursor = std::clamp(cursor, 0, Length());
    anchor = std::clamp(anchor, 0, Length());
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t code = codes[i];
        switch (code) {
        // These keys are consumed without inserting anything, so Enter adds no newline.
        case kEscape:
        case kEnter:
        case kInsert:
            break;
        case kBackspace:
            if (cursor > 0) {
                --cursor;
                text->Erase(cursor, cursor + 1);
            }
            break;
        case kHome:
            cursor = 0;
            break;
        case kEnd:
            cursor = Length();
            break;
        case kLeft:
        case kShiftTab:
            cursor = std::max(0, cursor - 1);
            break;
        case kRight:
            cursor = std::min(Length(), cursor + 1);
            break;
        case kUp:
            MoveCursorLines(-1);
            break;
        case kDown:
            MoveCursorLines(1);
            break;
        case kPageUp:
            MoveCursorLines(-visibleLines);
            break;
        case kPageDown:
            MoveCursorLines(visibleLines);
            break;
        case kDelete:
            if (cursor != anchor)
                RemoveSelection();
            else if (cursor < Length())
                text->Erase(cursor, cursor + 1);
            break;
        case kTab:
            InsertChar(' ');
            break;
        default:
            // A code without a character is dropped. Zero would end the string early, and values
            // from 256 do not fit a char.
            if (const int c = HWInput::TypedChar(code); c > 0 && c < 256)
                InsertChar(static_cast<char>(c));
            break;
        }
    }
    // Keys do not extend a selection: it collapses to the cursor after the whole batch. The caret
    // clock restarts so that the caret is visible right after typing.
    anchor = cursor;
    caretClock = 0.0f;
    EnsureCursorVisible();
    MarkChanged();
    return true;
}

// ---- Mouse ----

int Options_GarageNotepad::OnPress()
{
    // The clock starts at -0.5, so the first repeat waits longer than the later ones: 0.5 + 0.125
    // for the arrows and 0.5 + 0.25 for the track.
    repeatClock = kFirstRepeatDelay;
    caretClock = 0.0f;
    pressMode = kNoPress;
    int x = 0, y = 0;
    if (screens) {
        screens->SetKeyboardFocus(this);
        screens->GetCursorPosition(&x, &y);
    }
    // If the inner right edge is not positive, the limit is not either, so a pointer at a positive
    // x counts as being in the text and the scroll bar takes no presses.
    const int scrollRight = GetInnerRight() > 0 ? right : GetInnerRight();
    if (x <= GetInnerLeft() || x > scrollRight) {
        pressMode = kSelecting;
        cursor = anchor = CharAtPoint(x, y);
    } else if (y < GetInnerTop()) {
        firstLine = std::max(0, firstLine - 1);
        UpdateThumb();
        pressMode = kArrowUpHeld;
    } else if (y > GetInnerBottom()) {
        firstLine = std::min(std::max(0, GetLineCount() - 1), firstLine + 1);
        UpdateThumb();
        pressMode = kArrowDownHeld;
    } else if (y < GetInnerTop() + thumbPosition || y > GetInnerTop() + thumbPosition + thumbHeight) {
        pressMode = kTrackHeld;
        PageTowards(y);
    } else {
        pressMode = kThumbDragged;
        // The grab offset keeps the thumb from jumping to the pointer. Pressed at y = 205 with
        // position 80 it is 125, and dragging to 215 gives position 90.
        thumbGrab = y - thumbPosition;
    }
    if (pressMode == kArrowUpHeld)
        visualState = 1;
    else if (pressMode == kArrowDownHeld)
        visualState = 2;
    return OnPressHook();
}

int Options_GarageNotepad::OnDrag()
{
    int x = 0, y = 0;
    if (screens) {
        repeatClock += screens->GetFrameDelta();
        screens->GetCursorPosition(&x, &y);
    }
    switch (pressMode) {
    case kSelecting:
        // Only the cursor follows the pointer. The anchor stays where the press set it, and the
        // text between them is the selection.
        cursor = CharAtPoint(x, y);
        if (repeatClock > kScrollRepeat) {
            // One interval is subtracted instead of clearing the clock, so the surplus counts
            // towards the next step: 0.15 leaves 0.025. It is spent inside the text area too, not
            // saved up for reaching the edge.
            repeatClock -= kScrollRepeat;
            if (y <= top + marginY)
                ScrollLines(-1);
            else if (y >= bottom - marginY)
                ScrollLines(1);
        }
        break;
    case kArrowUpHeld:
    case kArrowDownHeld:
        if (repeatClock > kScrollRepeat) {
            repeatClock -= kScrollRepeat;
            ScrollLines(pressMode == kArrowUpHeld ? -1 : 1);
        }
        break;
    case kThumbDragged:
        thumbPosition = std::clamp(y - thumbGrab, 0, std::max(0, thumbRange));
        ScrollFromThumb();
        break;
    case kTrackHeld:
        if (repeatClock > kPageRepeat) {
            repeatClock -= kPageRepeat;
            PageTowards(y);
        }
        break;
    default:
        break;
    }
    return OnDragUpdate();
}

int Options_GarageNotepad::OnRelease()
{
    pressMode = kNoPress;
    visualState = 0;
    return OnReleaseHook();
}

int Options_GarageNotepad::OnWheelUp()
{
    ScrollLines(-1);
    return 0;
}

int Options_GarageNotepad::OnWheelDown()
{
    ScrollLines(1);
    return 0;
}

// ---- Drawing ----

void Options_GarageNotepad::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    // The rectangle is reported before the test for screens, so the bounds are updated even when
    // nothing is drawn.
    ReportOwnRect(*this, boundTop, boundBottom, boundLeft, boundRight);
    if (!screens)
        return;
    caretClock += screens->GetFrameDelta();
    const int caretLine = GetCursorLine();
    const int selectionFrom = std::min(cursor, anchor), selectionTo = std::max(cursor, anchor);
    const char* font1 = GetFont1Name();
    const char* font2 = GetFont2Name();
    const char* chars = GetText();
    // The caret blinks, shown in the first half of each unit of the clock and only with the
    // keyboard focus.
    const bool caretShown = screens->GetKeyboardFocus() == this && std::fmod(caretClock, 1.0f) < 0.5f;
    int start = 0;
    // Line starts are known only by measuring from the beginning, so the lines above the view are
    // walked through without being drawn.
    for (int i = 0; i < firstLine + visibleLines; ++i) {
        const int end = NextLineStart(start);
        if (end == start)
            break;
        if (i >= firstLine) {
            const float y0 = static_cast<float>(top + marginY + (i - firstLine) * lineHeight);
            const float y1 = y0 + static_cast<float>(lineHeight);
            const float x0 = static_cast<float>(left + marginX);
            const int a = std::clamp(selectionFrom, start, end), b = std::clamp(selectionTo, start, end);
            auto draw = [&](const char* font, int from, int to, float x) {
                if (to <= from)
                    return;
                if (font && *font)
                    screens->SelectFont(font);
                const std::string part(chars + from, static_cast<size_t>(to - from));
                screens->DrawTextInBox(part.c_str(), y0, y1, x);
            };
            const int w1 = Width(start, a), w2 = Width(a, b);
            draw(font1, start, a, x0);
            draw(font2, a, b, x0 + static_cast<float>(w1 + kSelectionGap));
            draw(font1, b, end, x0 + static_cast<float>(w1 + w2));
            if (caretShown && i == caretLine && (cursor == a || cursor == b)) {
                const float x = x0 + static_cast<float>(cursor == a ? w1 : w1 + w2);
                // DrawLine gets its points with the menu's offset and scale applied here, while
                // DrawTextInBox above takes unscaled menu coordinates.
                const MenuSpace& space = screens->GetSpace();
                MenuDraw::DrawLine(space.offsetX + space.scaleX * x, space.offsetY + space.scaleY * (y0 + 2.0f),
                                   space.offsetX + space.scaleX * x, space.offsetY + space.scaleY * (y1 + 2.0f),
                                   kCaretColour, MenuDraw::GetTarget());
            }
        }
        start = end;
    }
    if (const GizmoFrame* thumb = GetAttributeFrame(3)) {
        const int x = GetInnerLeft(), y = GetInnerTop() + thumbPosition;
        // The thumb is drawn at its picture's own size, while presses and the range go by the
        // fixed kThumbHeight.
        DrawImageRect(3, x, y, x + thumb->right - thumb->left, y + thumb->bottom - thumb->top);
    }
}

} // namespace tarn
