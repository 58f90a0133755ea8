// The scrolling list and its rows.
#include "App/Source/Menu/scrollingselect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeEngine.h"

namespace tarn {

namespace {

// The text the row height is measured on: the tallest and deepest letters.
constexpr const char* kMeasureText = "Ttgjz";

// A missing frame leaves both sizes at 0, so layout sums still work without it; present tells that
// case from a frame that exists but is empty.
struct FrameSize {
    int w = 0;
    int h = 0;
    bool present = false;
};

// Frame numbers as the list uses them: 0 and 1 are the up and down arrows, 2 the thumb, 3 the
// selection bar, 4 the stripe behind every other row.
FrameSize FrameSizeOf(const Options_BaseGizmo* gizmo, int n)
{
    FrameSize size;
    if (const GizmoFrame* frame = gizmo->GetAttributeFrame(n)) {
        size.w = frame->right - frame->left;
        size.h = frame->bottom - frame->top;
        size.present = true;
    }
    return size;
}

// Measures in the font that is current, so select the font first. The sizes are zeroed before
// anything can fail, which lets callers ignore the result: LayoutRows simply sees a height of 0
// and stops. Fractions are dropped, so 14.8 becomes 14.
bool ScrollingselectMeasure(Options_Screens* screens, const char* text, int* w, int* h)
{
    *w = *h = 0;
    float width = 0.0f, height = 0.0f;
    if (!screens || !Options_Screens::MeasureWith(screens->GetCurrentFont(), text, &width, &height))
        return false;
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
    return true;
}

// A null or empty name keeps the current font.
void ScrollingselectSelectFont(Options_Screens* screens, const char* font)
{
    if (screens && font && font[0])
        screens->SelectFont(font);
}

bool IsLoadedFont(Options_Screens* screens, const char* font)
{
    return screens && font && font[0] && screens->FindFont(font);
}

// Cell n of a text split at the separators, or false when it has fewer cells.
bool CellOf(const char* text, int n, const char* separators, std::string* cell)
{
    if (!text || n < 0)
        return false;
    const char* start = text;
    // Each round steps past one separator. For "a\tb", n = 1 gives "b" and n = 2 fails, because no
    // second separator is found. A text ending in a separator still has a last, empty cell, and
    // that counts as found.
    for (int i = 0; i < n; ++i) {
        start = std::strpbrk(start, separators);
        if (!start)
            return false;
        ++start;
    }
    const size_t length = std::strcspn(start, separators);
    cell->assign(start, length);
    return true;
}

} // namespace

// ---- Options_SelectBoxItem ----

Options_SelectBoxItem::Options_SelectBoxItem() = default;
Options_SelectBoxItem::~Options_SelectBoxItem() = default;

// One text gizmo per row is made on first use and set up afresh for every cell, so the returned
// reference describes only the latest cell: draw it before asking for the next one.
Options_Text& Options_SelectBoxItem::CellText(const char* cell, size_t length, int32_t alignment, int32_t maxWidth,
                                              int32_t from, int32_t to)
{
    if (!cellText_)
        cellText_ = std::make_unique<Options_Text>(alignment, maxWidth);
    Options_Text& shown = *cellText_;
    shown.SetAlignment(alignment);
    shown.SetMaxWidth(maxWidth);
    shown.SetScreens(screens);
    shown.SetLayer(layer);
    shown.SetPage(page);
    shown.SetRect(top, bottom, from, to);
    // The cell is a slice of the row's caption with no terminator at its end, so it is copied to
    // get one.
    cellBuffer_.assign(cell, length);
    shown.SetCaption1Text(cellBuffer_.c_str());
    return shown;
}

const char* Options_SelectBoxItem::GetFontName(int slot) const
{
    // A slot out of range gives an empty string, never null, so callers may test font[0] directly.
    return slot >= 0 && slot < kFontSlots ? fontNames[slot].CStr() : "";
}

void Options_SelectBoxItem::SetFontName(int slot, const char* font)
{
    if (slot >= 0 && slot < kFontSlots)
        fontNames[slot] = font ? font : "";
}

int8_t Options_SelectBoxItem::GetCellFont(int cell) const
{
    // -1 means the cell has no font of its own and is drawn in the row's draw font.
    return cell >= 0 && cell < kFontSlots ? cellFonts[cell] : int8_t(-1);
}

void Options_SelectBoxItem::SetCellFont(int cell, int8_t index)
{
    if (cell >= 0 && cell < kFontSlots)
        cellFonts[cell] = index;
}

void Options_SelectBoxItem::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                        int32_t& boundRight)
{
    DrawCells(boundTop, boundBottom, boundLeft, boundRight);
}

// Reads tokens parted by spaces: a left offset, then optionally an alignment letter with a gap.
// "0L5 120R8" gives two columns, {x 0, alignment 0, gap 5} and {x 120, alignment 2, gap 8}.
// Without a letter the column keeps its default alignment and gap. Returns how many entries were
// filled, at most maxColumns; the rest of the array is left as it was.
int Options_SelectBoxItem::ParseColumns(const char* layout, Column* columns, int maxColumns)
{
    if (!layout)
        return 0;
    // A bounded copy on the stack: every row's layout is read again each frame.
    char text[kMaxLayoutText + 1];
    const size_t length = strnlen(layout, kMaxLayoutText);
    std::memcpy(text, layout, length);
    text[length] = '\0';
    int count = 0;
    const char* p = text;
    while (*p && count < maxColumns) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        char* end = nullptr;
        const long x = std::strtol(p, &end, 10);
        if (end == p) {
            // Not a number: the token counts for nothing.
            while (*p && *p != ' ')
                ++p;
            // The bad token takes no column number either, so in "abc 50" the 50 describes column
            // 0.
            continue;
        }
        Column column;
        // Clamped while still a long, so the narrowing cast cannot wrap and later sums with row
        // edges stay far from overflow.
        column.x = static_cast<int32_t>(std::clamp(x, -100000L, 100000L));
        p = end;
        const char letter = *p;
        if (letter == 'C' || letter == 'c' || letter == 'R' || letter == 'r' || letter == 'L' || letter == 'l') {
            column.alignment = (letter == 'C' || letter == 'c') ? 1 : (letter == 'R' || letter == 'r') ? 2 : 0;
            ++p;
            const long gap = std::strtol(p, &end, 10);
            if (end != p) {
                column.gap = static_cast<int32_t>(std::clamp(gap, -100000L, 100000L));
                p = end;
            }
        }
        while (*p && *p != ' ')
            ++p;
        columns[count++] = column;
    }
    return count;
}

// A cell runs from its own offset to the next column's offset less its own gap. With a row from
// 100 to 400 and the layout "0L5 120R8", cell 0 spans 100 to 215 and cell 1 spans 220 to 400. The
// last column, or one followed by an offset of 0 or less, runs to the row's right edge; the max
// keeps the span from turning negative when a column starts beyond that edge.
void Options_SelectBoxItem::CellSpan(const Column* columns, int count, int i, int rowLeft, int rowRight, int* from,
                                     int* to)
{
    const Column none;
    const Column& column = i < count ? columns[i] : none;
    *from = rowLeft + column.x;
    if (i + 1 < count && columns[i + 1].x > 0)
        *to = rowLeft + columns[i + 1].x - column.gap;
    else
        *to = std::max(rowRight, *from);
}

// Splits the first caption at tabs and newlines and draws each cell in the column of the same
// number from the second caption. The bounds are overwritten with the row's rectangle, not merged
// with what the caller passed, and then widened sideways by the drawn cells.
void Options_SelectBoxItem::DrawCells(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                      int32_t& boundRight)
{
    // A row drawn on its own, without a list to choose its font, uses its attribute set's.
    if (drawFont.empty() && GetFont1Name())
        drawFont = GetFont1Name();
    ScrollingselectSelectFont(screens, drawFont.c_str());
    if (const GizmoFrame* frame = GetAttributeFrame(0))
        DrawImage(frame->surface, 0, 0, MenuDraw::GetTarget(), left, top, frame->right - frame->left,
                  frame->bottom - frame->top);

    Column columns[kMaxColumns];
    const int count = ParseColumns(caption2.GetText(), columns, kMaxColumns);
    const char* text = caption1.GetText();
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    const char* start = text;
    for (int i = 0; start; ++i) {
        const size_t length = std::strcspn(start, "\t\n");
        const char* cell = start;
        // The end of the text sets start to null, which ends the loop after this cell.
        start = start[length] ? start + length + 1 : nullptr;
        // An empty cell draws nothing but still uses its column number: in "a\t\tb" the b lands in
        // column 2.
        if (length == 0)
            continue;
        int from = 0, to = 0;
        CellSpan(columns, count, i, left, right, &from, &to);
        const Column none;
        const Column& column = i < count ? columns[i] : none;
        // The text gets 5 units less than its span, so 100 to 215 leaves 110, and never less than
        // 1. Options_Text takes alignments one higher than the layout's 0, 1 and 2.
        Options_Text& shown = CellText(cell, std::min<size_t>(length, kMaxCellText), column.alignment + 1,
                                       std::max(1, to - from - 5), from, to);
        // A cell without a font index, or with one that names an empty slot, falls back to the
        // row's draw font. The font is selected again for each cell because the cell before may
        // have chosen another.
        const int8_t index = GetCellFont(i);
        const char* font = index >= 0 ? GetFontName(index) : drawFont.c_str();
        ScrollingselectSelectFont(screens, font[0] ? font : drawFont.c_str());
        // Copies, because DrawLines may change them. Only the sideways result is used; the
        // reported top and bottom stay those of the row.
        int32_t t = top, b = bottom, l = from, r = to;
        shown.DrawLines(t, b, l, r);
        boundLeft = std::min(boundLeft, l);
        boundRight = std::max(boundRight, r);
    }
}

// ---- Options_ScrollingSelect ----

Options_ScrollingSelect::Options_ScrollingSelect()
{
    drawMainFrame = 0;
    widthValue = 2;
}

Options_ScrollingSelect::~Options_ScrollingSelect() = default;

void Options_ScrollingSelect::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                          int32_t& boundRight)
{
    DrawList(boundTop, boundBottom, boundLeft, boundRight);
}

void Options_ScrollingSelect::Init() { LayoutRows(); }

// Works out everything that depends on the font, rectangle, frames and row count, so call it after
// any of these change. For a height of 200, text 15 high, 30 rows, arrows 16 high and a thumb of
// 20: rowHeight is 15 + 3 = 18, textOffset 1, visibleRows 11, lastFirstRow 19 and trackLength 200
// - 32 - 20 = 148. When the font can't be measured, it returns early and the row and track values
// keep their former state.
void Options_ScrollingSelect::LayoutRows()
{
    ScrollingselectSelectFont(screens, GetFont1Name());
    int w = 0, h = 0;
    ScrollingselectMeasure(screens, kMeasureText, &w, &h);
    textHeight = h;
    const FrameSize thumb = FrameSizeOf(this, 2);
    if (thumb.present)
        thumbHeight = thumb.h;
    if (textHeight <= 0)
        return;
    widthValue = (right - left) / 40 + 2;
    listHeight = bottom - top;
    textYOffset = 0;
    leftMargin = 0;
    rowHeight = rowHeightOverride != 0 ? rowHeightOverride : textHeight + textHeight / 5;
    // A row height below one unit (an odd override) would divide by nothing.
    rowHeight = std::max(rowHeight, 1);
    textOffset = (rowHeight - textHeight) / 2;
    visibleRows = std::max(listHeight / rowHeight, 0);
    lastFirstRow = std::max(0, GetRowCount() - visibleRows);
    const FrameSize arrow = FrameSizeOf(this, 0);
    textAreaWidth = (right - left) - arrow.w - 5;
    trackLength = std::max(0, listHeight - 2 * arrow.h - thumbHeight);

    // Two repairs in this order: a first row out of range is clamped and the thumb follows it;
    // then a thumb beyond the track is clamped and the first row follows the thumb.
    if (firstVisible < 0 || firstVisible > lastFirstRow) {
        firstVisible = std::clamp(firstVisible, 0, lastFirstRow);
        PlaceThumb();
    }
    if (thumbPosition < 0 || thumbPosition > trackLength) {
        thumbPosition = std::clamp(thumbPosition, 0, trackLength);
        // A list too short for its scroll bar has no track to measure the thumb on.
        if (trackLength == 0) {
            thumbPosition = 0;
            firstVisible = 0;
        } else {
            firstVisible = static_cast<int32_t>(std::lround(double(thumbPosition) / trackLength * lastFirstRow));
        }
    }
}

// Turns the first visible row into a thumb offset, the reverse of the sum in OnDrag. With
// lastFirstRow 19 and trackLength 148, row 5 gives 38.9, rounded to 39. When all rows fit,
// lastFirstRow is 0 and the test avoids dividing by it.
void Options_ScrollingSelect::PlaceThumb()
{
    thumbPosition =
        lastFirstRow > 0 ? static_cast<int32_t>(std::lround(double(firstVisible) / lastFirstRow * trackLength)) : 0;
}

// All stepwise scrolling goes through here, so callers may pass a row out of range.
void Options_ScrollingSelect::ScrollTo(int first)
{
    firstVisible = std::clamp(first, 0, std::max(lastFirstRow, 0));
    // The clamp above used the lastFirstRow of the previous layout. This refreshes it and clamps
    // again, and the thumb is placed last because it needs the new range and track length.
    LayoutRows();
    PlaceThumb();
}

void Options_ScrollingSelect::ScrollUp() { ScrollTo(firstVisible - 1); }
void Options_ScrollingSelect::ScrollDown() { ScrollTo(firstVisible + 1); }
void Options_ScrollingSelect::PageUp() { ScrollTo(firstVisible - visibleRows); }
void Options_ScrollingSelect::PageDown() { ScrollTo(firstVisible + visibleRows); }

int Options_ScrollingSelect::OnWheelUp()
{
    ScrollUp();
    return 0;
}

int Options_ScrollingSelect::OnWheelDown()
{
    ScrollDown();
    return 0;
}

// Right of the text area a press works the scroll bar: an arrow scrolls one row, the track above
// or below the thumb one page, and the thumb itself starts a drag. Elsewhere it selects the row
// under the cursor, or returns -1 without calling the hook when rows can't be selected.
int Options_ScrollingSelect::OnPress()
{
    if (disabled)
        return 0;
    // At most one of these is set by a press. OnDrag reads them to decide whether to repeat an
    // arrow or move the thumb, and OnRelease clears them again.
    upHeld = downHeld = thumbDragged = 0;
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    if (x > left + textAreaWidth) {
        const int arrowHeight = FrameSizeOf(this, 0).h;
        if (y < top + arrowHeight) {
            upHeld = 1;
            ScrollUp();
        } else if (y >= bottom - arrowHeight) {
            downHeld = 1;
            ScrollDown();
        } else if (FrameSizeOf(this, 2).present) {
            // The same place DrawList draws the thumb. With top 100, an arrow of 16, thumbPosition
            // 39 and a thumb of 20, a y of 155 to 174 grabs it, less pages up and more pages down.
            const int thumbTop = top + arrowHeight + thumbPosition;
            if (y < thumbTop)
                PageUp();
            else if (y >= thumbTop + thumbHeight)
                PageDown();
            else
                thumbDragged = 1;
        }
        return OnPressHook();
    }
    if (!rowSelection)
        return -1;
    // The row is already in view, so the selection is set directly, without SelectRow's scrolling.
    // With no row there, as in an empty list, the selection stays but the press hook still runs.
    const int row = RowAtY(y);
    if (row >= 0) {
        selected = row;
        Options_SelectBoxItem* item = GetRow(row);
        OnRowSelected(item->GetCaption1().GetText(), item->GetCaption2().GetText(), item->GetFontName(0),
                      item->GetRowName());
    }
    return OnPressHook();
}

// Expected to be called repeatedly while the button is held: it moves a grabbed thumb, and once
// the hold passes kArrowRepeatDelay each call scrolls one more row for a held arrow.
int Options_ScrollingSelect::OnDrag()
{
    heldTime = screens ? screens->GetHeldTime() : 0.0f;
    if (thumbDragged && lastFirstRow > 0 && trackLength > 0) {
        int x = -1, y = -1;
        if (screens)
            screens->GetCursorPosition(&x, &y);
        const int arrowHeight = FrameSizeOf(this, 0).h;
        const int limit = std::max(0, listHeight - 2 * arrowHeight - thumbHeight);
        // Centres the thumb on the cursor. With top 100, an arrow of 16, a thumb of 20 and y 165,
        // the offset is 165 - 10 - 16 - 100 = 39.
        thumbPosition = std::clamp(y - thumbHeight / 2 - arrowHeight - top, 0, limit);
        // Offset 39 on a track of 148 with lastFirstRow 19 gives row 5. PlaceThumb is not called
        // here, so the thumb follows the cursor smoothly instead of jumping from row to row.
        firstVisible = static_cast<int32_t>(std::lround(double(thumbPosition) / trackLength * lastFirstRow));
        firstVisible = std::clamp(firstVisible, 0, lastFirstRow);
    }
    if (heldTime > kArrowRepeatDelay) {
        if (upHeld)
            ScrollUp();
        else if (downHeld)
            ScrollDown();
    }
    return 0;
}

int Options_ScrollingSelect::OnRelease()
{
    upHeld = downHeld = thumbDragged = 0;
    heldTime = 0.0f;
    return OnReleaseHook();
}

// A shorthand for InsertRow that fills font slots 0 and 1 and the font indexes of cells 0 to 3. A
// cell index picks one of the row's font slots, and a negative one means the row's draw font.
int Options_ScrollingSelect::AddRow(const char* text, const char* layout, const char* font0, const char* rowName,
                                    bool atFront, const char* font1, int8_t cell0, int8_t cell1, int8_t cell2,
                                    int8_t cell3, Options_SelectBoxItem* row)
{
    const char* names[2] = {font0, font1};
    const int8_t indexes[4] = {cell0, cell1, cell2, cell3};
    return InsertRow(text, layout, rowName, names, 2, indexes, 4, row, atFront);
}

// Takes ownership of row: on null text it is deleted and -1 returned, and when row is null a plain
// one is made. A null layout copies the list's own second caption. It does not lay the list out
// itself; AddWrappedText does that once after adding all its rows.
int Options_ScrollingSelect::InsertRow(const char* text, const char* layout, const char* rowName,
                                       const char* const* fontNames, int nameCount, const int8_t* cellFonts,
                                       int indexCount, Options_SelectBoxItem* row, bool atFront)
{
    if (!text) {
        delete row;
        return -1;
    }
    if (!row)
        row = new Options_SelectBoxItem();
    row->SetCaption1Text(text);
    row->SetCaption2(layout ? layout : caption2.GetText());
    // Null arrays are allowed, and entries beyond kFontSlots are ignored.
    for (int i = 0; fontNames && i < std::min(nameCount, Options_SelectBoxItem::kFontSlots); ++i)
        row->SetFontName(i, fontNames[i]);
    for (int i = 0; cellFonts && i < std::min(indexCount, Options_SelectBoxItem::kFontSlots); ++i)
        row->SetCellFont(i, cellFonts[i]);
    if (rowName)
        row->SetRowName(rowName);
    AddChild(row, atFront);
    if (maxRows >= 0) {
        while (GetRowCount() > maxRows) {
            // Deleting the first row moves the others down one index, so the selection is lowered
            // too; if row 0 was selected it becomes -1, no selection. A negative maxRows means no
            // limit.
            if (selected >= 0)
                --selected;
            DeleteRow(firstChild);
        }
    }
    // Passes the caller's text, not the row's, since with a maxRows of 0 the new row has just been
    // deleted.
    OnRowAdded(text);
    return 0;
}

// Unlinks the row before freeing it and does nothing for a gizmo that is not a child of this list.
// The selection index is left alone, so each caller has to adjust it.
void Options_ScrollingSelect::DeleteRow(Options_BaseGizmo* row)
{
    if (!row || !RemoveChild(row))
        return;
    // Has to come before the delete, while the pointer is still valid.
    if (screens)
        screens->ForgetGizmo(row);
    delete row;
}

// Breaks the text into rows at spaces. Each round starts with all the text that is left and drops
// words from its end until it fits: if "one two" fits but "one two three" does not, the rows are
// "one two" and "three". Frame points 2 and 3 give the left and right limits when set; negative
// ones fall back to the list's edges and margin.
int Options_ScrollingSelect::AddWrappedText(const char* text, const char* font)
{
    if (!text)
        return -1;
    if (!font || !font[0])
        font = GetFont1Name();
    const int pointLeft = GetFrameX(2) >= 0 ? GetFrameX(2) : left + leftMargin;
    const int pointRight = GetFrameX(3) >= 0 ? GetFrameX(3) : right - leftMargin;
    const int available = pointRight - pointLeft;
    ScrollingselectSelectFont(screens, font);
    auto width = [&](const std::string& part) {
        int w = 0, h = 0;
        ScrollingselectMeasure(screens, part.c_str(), &w, &h);
        return w;
    };
    std::string rest(text);
    while (!rest.empty() && width(rest) > available) {
        std::string part = rest;
        while (width(part) > available) {
            const size_t space = part.rfind(' ');
            if (space == std::string::npos || space == 0) {
                // One word wider than the row: it gets a row of its own, drawn narrower.
                const size_t end = rest.find(' ');
                part = rest.substr(0, end);
                break;
            }
            part.resize(space);
            while (!part.empty() && part.back() == ' ')
                part.pop_back();
            // Only leading spaces were left before the cut. They are taken together with the first
            // whole word, even though it is too wide, so that the loop moves on.
            if (part.empty()) {
                part = rest.substr(0, rest.find(' ', rest.find_first_not_of(' ')));
                break;
            }
        }
        AddRow(part.c_str(), nullptr, font);
        // The part is always a prefix of rest, so its length is where the remaining text begins.
        // The spaces at the break are dropped, and so the next row does not start with them.
        size_t next = std::min(part.size(), rest.size());
        while (next < rest.size() && rest[next] == ' ')
            ++next;
        rest.erase(0, next);
        // Adding a row runs the OnRowAdded hook; selecting the font again keeps the next
        // measurement independent of what that left current.
        ScrollingselectSelectFont(screens, font);
    }
    // An empty text still adds one empty row, but a text used up by the loop adds no extra one.
    if (!rest.empty() || !text[0])
        AddRow(rest.c_str(), nullptr, font);
    LayoutRows();
    return 0;
}

// Removes only the first row that matches, then selects the new first row, which also calls
// OnRowSelected. If the list is now empty, SelectRow leaves the selection at -1.
int Options_ScrollingSelect::RemoveRowByText(const char* text)
{
    int index = -1;
    if (!FindRow(text, &index))
        return -1;
    DeleteRow(GetRow(index));
    selected = -1;
    SelectRow(1, false);
    LayoutRows();
    return 0;
}

int Options_ScrollingSelect::RemoveSelectedRow()
{
    if (selected < 0 || selected >= GetRowCount())
        return -1;
    const int removed = selected;
    DeleteRow(GetRow(removed));
    selected = -1;
    // SelectRow counts from 1, so passing the removed index picks the row before it: removing
    // index 4 selects index 3. Removing index 0 selects the row that took its place.
    SelectRow(removed > 0 ? removed : 1, false);
    LayoutRows();
    return 0;
}

// The cast relies on the children being rows, which is what InsertRow adds; a child of another
// type would break every caller.
Options_SelectBoxItem* Options_ScrollingSelect::GetRow(int index) const
{
    return static_cast<Options_SelectBoxItem*>(GetChild(index));
}

Options_SelectBoxItem* Options_ScrollingSelect::GetSelectedRow() const
{
    return selected >= 0 ? GetRow(selected) : nullptr;
}

const char* Options_ScrollingSelect::GetSelectedText() const
{
    const Options_SelectBoxItem* row = GetSelectedRow();
    return row ? row->GetCaption1().GetText() : nullptr;
}

const char* Options_ScrollingSelect::GetSelectedName() const
{
    const Options_SelectBoxItem* row = GetSelectedRow();
    return row ? row->GetRowName() : nullptr;
}

const char* Options_ScrollingSelect::GetRowText(int index) const
{
    const Options_SelectBoxItem* row = GetRow(index);
    return row ? row->GetCaption1().GetText() : nullptr;
}

// Compares the whole first caption, tabs included, without regard to case. The first of several
// equal rows wins, and index is written only on a match.
bool Options_ScrollingSelect::FindRow(const char* text, int* index) const
{
    if (!text)
        return false;
    int i = 0;
    for (Options_BaseGizmo* row = firstChild; row; row = row->GetNextSibling(), ++i) {
        if (strcasecmp(row->GetCaption1().GetText(), text) == 0) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

// A null or empty name clears the row's font, and DrawRows then uses the list's.
bool Options_ScrollingSelect::SetRowFont(int index, const char* font)
{
    Options_SelectBoxItem* row = GetRow(index);
    if (!row)
        return false;
    row->SetFontName(0, font);
    return true;
}

const char* Options_ScrollingSelect::GetRowFont(int index) const
{
    const Options_SelectBoxItem* row = GetRow(index);
    return row ? row->GetFontName(0) : "";
}

// The result lives in a buffer of this list, so the next successful call overwrites it, and a text
// longer than kColumnTextSize - 1 bytes is cut. Only tabs part the columns here, whereas drawing
// also splits at newlines. Null means no selection or no such column.
const char* Options_ScrollingSelect::GetSelectedColumn(int n)
{
    std::string cell;
    if (!CellOf(GetSelectedText(), n, "\t", &cell))
        return nullptr;
    const size_t length = std::min(cell.size(), size_t(kColumnTextSize - 1));
    std::memcpy(columnText, cell.data(), length);
    columnText[length] = '\0';
    return columnText;
}

// position counts from 1, while selected counts from 0. A position out of range clears the
// selection, returns -1 and does not call OnRowSelected.
int Options_ScrollingSelect::SelectRow(int position, bool scroll)
{
    if (position < 1 || position > GetRowCount()) {
        selected = -1;
        return -1;
    }
    selected = position - 1;
    if (scroll && (selected < firstVisible || selected >= firstVisible + visibleRows)) {
        // Asks for the row at the top and lets LayoutRows pull it back near the end: with 30 rows
        // and 11 visible, position 28 sets 27, which becomes 19, and the row is still in view.
        firstVisible = selected;
        LayoutRows();
        PlaceThumb();
    }
    Options_SelectBoxItem* row = GetRow(selected);
    OnRowSelected(row->GetCaption1().GetText(), row->GetCaption2().GetText(), row->GetFontName(0),
                  row->GetRowName());
    return 0;
}

int Options_ScrollingSelect::SelectRowByName(const char* text, bool scroll)
{
    int index = -1;
    if (!FindRow(text, &index))
        return -1;
    return SelectRow(index + 1, scroll);
}

// Deletes from the front until no child is left, then resets the selection, first row and thumb
// together so that they agree.
void Options_ScrollingSelect::ClearRows()
{
    while (firstChild)
        DeleteRow(firstChild);
    if (lastLogo)
        lastLogo->ReleaseTexture(false);
    lastLogo = nullptr;
    selected = -1;
    firstVisible = 0;
    thumbPosition = 0;
}

// Kinds 0 and 1 sort by number, rising and falling; 2 and 3 by text without regard to case, rising
// and falling. A negative column takes the whole row text as the key. A row lacking the column has
// an empty key, which counts as the number 0, as does text that does not start with digits.
void Options_ScrollingSelect::SortRows(int kind, int column)
{
    if (kind < 0 || kind > 3 || GetRowCount() < 2)
        return;
    struct Keyed {
        Options_BaseGizmo* row;
        std::string text;
        long number;
    };
    std::vector<Keyed> rows;
    rows.reserve(size_t(GetRowCount()));
    for (Options_BaseGizmo* row = firstChild; row; row = row->GetNextSibling()) {
        Keyed keyed{row, {}, 0};
        const char* text = row->GetCaption1().GetText();
        if (column < 0)
            keyed.text = text;
        else
            CellOf(text, column, "\t", &keyed.text);
        keyed.number = std::strtol(keyed.text.c_str(), nullptr, 10);
        rows.push_back(std::move(keyed));
    }
    // A stable order: rows of equal keys keep the order they had, as taking the first
    // extreme row of the rest each round does.
    std::stable_sort(rows.begin(), rows.end(), [kind](const Keyed& a, const Keyed& b) {
        switch (kind) {
        case 0: return a.number < b.number;
        case 1: return a.number > b.number;
        case 2: return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
        default: return strcasecmp(a.text.c_str(), b.text.c_str()) > 0;
        }
    });
    // Taken as a pointer before the rows are linked anew, because the selected index will mean
    // another row afterwards.
    const Options_BaseGizmo* chosen = GetSelectedRow();
    firstChild = rows.front().row;
    int newSelected = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The last row must get null: its old link could lead back into the list and make every
        // walk over it endless.
        rows[i].row->SetNextSibling(i + 1 < rows.size() ? rows[i + 1].row : nullptr);
        if (rows[i].row == chosen)
            newSelected = static_cast<int>(i);
    }
    // The same row stays selected under its new index, but OnRowSelected is called for it again.
    if (newSelected >= 0)
        SelectRow(newSelected + 1, false);
    LayoutRows();
}

// Maps a height on the screen to a row index, or -1 outside the list; the top and bottom edges
// themselves count as outside. With top 100, rowHeight 18 and firstVisible 5, a y of 140 gives 5 +
// 40 / 18 = 7.
int Options_ScrollingSelect::RowAtY(int y) const
{
    if (textHeight <= 0 || y <= top || y >= bottom || rowHeight <= 0)
        return -1;
    int row = firstVisible + (y - textYOffset - top) / rowHeight;
    // A leftover strip below the last full row counts as that row. With height 200 and 11 visible
    // rows, a y of 299 gives 16 and is clamped to 15.
    row = std::clamp(row, firstVisible, std::max(firstVisible, firstVisible + visibleRows - 1));
    // Free space under a short list counts as its last row; an empty list gives -1.
    row = std::min(row, GetRowCount() - 1);
    return row >= 0 ? row : -1;
}

// xFrom and xTo are offsets from the list's left edge, and an xTo below 1 means the whole text
// area.
Options_SelectBoxItem* Options_ScrollingSelect::RowAtCursor(int xFrom, int xTo) const
{
    if (disabled || textHeight <= 0 || !screens)
        return nullptr;
    int x = -1, y = -1;
    screens->GetCursorPosition(&x, &y);
    const int to = xTo < 1 ? textAreaWidth : xTo;
    if (x < left + xFrom || x > left + to)
        return nullptr;
    const int row = RowAtY(y);
    return row >= 0 ? GetRow(row) : nullptr;
}

int Options_ScrollingSelect::AppendTab(std::string* text)
{
    if (!text)
        return -1;
    text->push_back('\t');
    return 0;
}

// size counts the terminator too. Sizes below 1 are refused first, because size - 1 is then turned
// into an unsigned length. A longer path is cut.
void Options_ScrollingSelect::GetLogoArchive(char* buffer, int size)
{
    if (!buffer || size < 1)
        return;
    const std::string path = gConfig.optionsDir + kLogoArchiveName;
    const size_t length = std::min(path.size(), size_t(size - 1));
    std::memcpy(buffer, path.data(), length);
    buffer[length] = '\0';
}

// The name runs from the tag to the next tab or line end, less trailing spaces:
// "<LOGO_RIGHT>crest.tga\tx" gives "crest.tga" with placement 1. The tag may stand anywhere in the
// text. The first kind of tag found decides: if its name is refused, no other tag is tried. The
// outputs are written only on success.
bool Options_ScrollingSelect::ParseLogo(const char* text, std::string* image, int* placement)
{
    if (!text)
        return false;
    struct Tag {
        const char* text;
        int placement;
    };
    // The right tag is looked for first, then the centre tag, then the plain one.
    static const Tag kTags[] = {{"<LOGO_RIGHT>", 1}, {"<LOGO_CENTER>", 2}, {"<LOGO>", 0}};
    for (const Tag& tag : kTags) {
        const char* found = std::strstr(text, tag.text);
        if (!found)
            continue;
        std::string name(found + std::strlen(tag.text));
        name.resize(std::strcspn(name.c_str(), "\t\n\r"));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        // A logo is a bare file name of the logo archive or the menu folders; a name
        // with a folder in it would pick any file, and rows come from other machines.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
            name.find("..") != std::string::npos)
            return false;
        if (image)
            *image = name;
        if (placement)
            *placement = tag.placement;
        return true;
    }
    return false;
}

// Called for every logo on each draw, so a surface already held is returned before any archive is
// opened. lastLogo changes only on a fresh load, and it is the one whose texture ClearRows
// releases.
MenuSurface* Options_ScrollingSelect::LoadLogo(const std::string& image)
{
    if (!screens)
        return nullptr;
    if (MenuSurface* kept = screens->FindSurface(image.c_str()))
        return kept;
    char archivePath[260] = {};
    GetLogoArchive(archivePath, sizeof archivePath);
    cubeMasArchive* archive = nullptr;
    // A failed open does not stop the load, which is tried without the archive; only an archive
    // that did open is closed.
    const bool opened = cubeEngine::OpenMASFile(&archive, archivePath, 0) == 0 && archive;
    MenuSurface* logo = screens->LoadSurface(image.c_str(), false, true, true);
    if (opened)
        cubeEngine::CloseMASFile(archive, 0);
    if (logo)
        lastLogo = logo;
    return logo;
}

// For a list from 100 to 400 with no margin and a logo 80 wide, placement 1 gives 320, placement 2
// gives 210 and placement 0 gives 100. Frame point 3 replaces the right edge when set.
int Options_ScrollingSelect::LogoX(const MenuSurface* logo, int placement) const
{
    const int pointRight = GetFrameX(3) >= 0 ? GetFrameX(3) : right;
    int x = left + leftMargin;
    if (placement == 1)
        x += pointRight - left - logo->width;
    else if (placement == 2)
        x += (pointRight - left) / 2 - logo->width / 2;
    return x;
}

int Options_ScrollingSelect::DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                      int32_t& boundRight)
{
    const FrameSize arrow = FrameSizeOf(this, 0);
    if (FrameSizeOf(this, 4).present && rowHeight > 0) {
        // Starts the stripes at the parity of the first row, so they stay with the even rows as
        // the list scrolls: with firstVisible 5 they begin at slot 1, which is row 6. With an odd
        // start the last stripe can fall one slot past the full rows, so its lower edge is held to
        // the list's bottom.
        const int p = firstVisible & 1;
        for (int k = p; k < p + visibleRows; k += 2) {
            const int slotTop = top + k * rowHeight;
            DrawImageRect(4, left, slotTop, right - arrow.w - 5, std::min(slotTop + rowHeight, bottom));
        }
    }
    if (textHeight < 1 || listHeight < 1)
        return -1;
    const bool selectionBar = FrameSizeOf(this, 3).present;
    const char* font2 = GetFont2Name();
    int index = firstVisible;
    Options_BaseGizmo* child = GetChild(firstVisible);
    // index is the row's number and is compared with the selection; slot is its place on the
    // screen. They drift apart after a logo, which advances index but not slot.
    for (int slot = 0; child && slot < visibleRows; child = child->GetNextSibling(), ++index) {
        auto* row = static_cast<Options_SelectBoxItem*>(child);
        const int y = top + textYOffset + slot * rowHeight + textOffset;
        std::string image;
        int placement = 0;
        if (ParseLogo(row->GetCaption1().GetText(), &image, &placement)) {
            if (MenuSurface* logo = LoadLogo(image)) {
                int h = logo->height;
                // Frame point 3 also sets a lower limit for logos: at y 250 with height 120 and
                // limit 300, only 50 units are drawn.
                const int limit = GetFrameY(3);
                if (limit >= 0 && y + h > limit)
                    h = std::max(0, limit - y);
                const int x = LogoX(logo, placement);
                DrawImage(logo, 0, 0, MenuDraw::GetTarget(), x, y, logo->width, h);
                boundLeft = std::min(boundLeft, x);
                boundRight = std::max(boundRight, x + int(logo->width));
                // The logo does not use up its slot: the next row is drawn over it.
                continue;
            }
        }
        // A logo row whose image can't be loaded also gets here and is drawn as ordinary text, tag
        // included, using up a slot.
        if (index == selected && selectionBar)
            DrawImageRect(3, left, y, left + textAreaWidth, y + rowHeight);
        // The selected row takes the list's second font if there is one; otherwise a row's own
        // font is used only when it is loaded, with the list's first font as the last choice.
        const char* font = nullptr;
        if (index == selected && font2 && font2[0])
            font = font2;
        else if (IsLoadedFont(screens, row->GetFontName(0)))
            font = row->GetFontName(0);
        else
            font = GetFont1Name();
        row->SetDrawFont(font);
        // Rows added before the list joined its page learn where they are drawn now.
        row->SetScreens(screens);
        row->SetLayer(layer);
        row->SetPage(page);
        row->SetRect(y, y + textHeight, left + leftMargin, left + textAreaWidth - 5);
        // The row overwrites the bounds it is given, so it gets copies, and these are then merged
        // into the list's bounds.
        int32_t t = y, b = y + textHeight, l = row->GetLeft(), r = row->GetRight();
        row->DrawContent(t, b, l, r);
        boundTop = std::min(boundTop, t);
        boundBottom = std::max(boundBottom, b);
        ++slot;
    }
    return 0;
}

// Draws what still shows of logos whose rows have scrolled off the top. It stops at firstVisible,
// where DrawRows takes over.
int Options_ScrollingSelect::DrawOverhangLogos(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                               int32_t& boundRight)
{
    int index = 0;
    for (Options_BaseGizmo* row = firstChild; row && index < firstVisible; row = row->GetNextSibling(), ++index) {
        const char* text = row->GetCaption1().GetText();
        // A quick test for the start shared by all three tags, which spares plain rows the full
        // parse on each draw.
        if (!std::strstr(text, "<LOGO"))
            continue;
        std::string image;
        int placement = 0;
        if (!ParseLogo(text, &image, &placement))
            continue;
        // How much of the logo lies above the list. With firstVisible 5, a logo in row 3 and text
        // 15 high, the top 15 units are cut and the rest is drawn from the list's top edge. A logo
        // no taller than that distance is skipped.
        const int distance = (firstVisible - index - 1) * (textYOffset + textHeight);
        MenuSurface* logo = LoadLogo(image);
        if (!logo || distance >= logo->height || distance < 0)
            continue;
        const int x = LogoX(logo, placement);
        DrawImage(logo, 0, distance, MenuDraw::GetTarget(), x, top, logo->width, logo->height - distance);
        boundTop = std::min(boundTop, top);
        boundBottom = std::max(boundBottom, top + int(logo->height) - distance);
        boundLeft = std::min(boundLeft, x);
        boundRight = std::max(boundRight, x + int(logo->width));
    }
    return 0;
}

// Draws the scroll bar first, then logos reaching in from above, then the rows, so that row text
// lands on top of those logos. It uses the values of the last LayoutRows and computes none itself.
int Options_ScrollingSelect::DrawList(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                      int32_t& boundRight)
{
    const FrameSize arrow = FrameSizeOf(this, 0);
    DrawImageRect(0, right - arrow.w, top, right, top + arrow.h);
    DrawImageRect(1, right - arrow.w, bottom - arrow.h, right, bottom);
    const FrameSize thumb = FrameSizeOf(this, 2);
    if (lastFirstRow > 0 && thumb.present) {
        const int y = top + arrow.h + thumbPosition;
        // Centres a thumb 7 units wide under the arrow: with right 400 and an arrow 17 wide, it
        // spans 388 to 395, leaving 5 on each side.
        const int r = right - (arrow.w - 7) / 2;
        DrawImageRect(2, r - 7, y, r, y + thumb.h);
    }
    boundTop = std::min(boundTop, top);
    boundBottom = std::max(boundBottom, bottom);
    boundLeft = std::min(boundLeft, left);
    boundRight = std::max(boundRight, right);
    DrawOverhangLogos(boundTop, boundBottom, boundLeft, boundRight);
    DrawRows(boundTop, boundBottom, boundLeft, boundRight);
    return 0;
}

} // namespace tarn
