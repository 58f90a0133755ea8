/*
 * Shows a list of gizmo rows one page at a time. AddItem places each row and chains it as a child,
 * and DrawRows finds the current page's rows by their index in that chain. The page buttons fire
 * named events whose handlers look up the list and call NextPage or PreviousPage, which refresh
 * the page text and the buttons' visibility. Update highlights the row under the cursor, and
 * OnRelease hands that row the release. RegisterEvents has to run before the event names lead to
 * the handlers.
 */
#include "App/Source/Menu/listadvanced.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Framework/Dictionary.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

// The list a page button's caption 3 names; null when that is no paged list.
O_ListAdvanced* ListOfButton(NamedEvent* event)
{
    Options_Screens* screens = Options_Screens::Get();
    if (!screens || !event->gizmo)
        return nullptr;
    const char* name = event->gizmo->GetCaption3().GetText();
    if (!name || !*name)
        return nullptr;
    // A menu file may name a gizmo of another kind.
    return dynamic_cast<O_ListAdvanced*>(screens->FindGizmo(name));
}

int OnNextEvent(NamedEvent* event, int, void*)
{
    if (O_ListAdvanced* list = ListOfButton(event))
        list->NextPage();
    return 0;
}

int OnPreviousEvent(NamedEvent* event, int, void*)
{
    if (O_ListAdvanced* list = ListOfButton(event))
        list->PreviousPage();
    return 0;
}

} // namespace

// ---- The row ----

void O_ListAdvancedItem::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&)
{
    if (!attributes || !screens)
        return;
    // Only the first letter counts, in lower case: "r" is right, "c" is centred, and anything
    // else, a missing alignment included, draws from the left.
    const char* alignment = attributes->alignment.CStr();
    const char a = alignment ? alignment[0] : '\0';
    auto drawCaption = [&](const DictString& caption, const char* font, int pair) {
        const char* text = caption.GetText();
        int16_t px = 0, py = 0;
        // A caption without its own offset pair is not drawn: with a count of 1, caption 1 (pair
        // 0) appears and caption 2 (pair 1) does not.
        if (!text || !*text || !font || !*font || attributes->points.Count() <= pair)
            return;
        attributes->GetSecondaryOffset(pair, &px, &py);
        screens->SelectFont(font);
        const float y = static_cast<float>(top + py);
        const float x = static_cast<float>(left + px);
        if (a == 'r')
            screens->DrawTextRightAligned(text, y, x, static_cast<float>(right));
        else if (a == 'c')
            screens->DrawTextCentered(text, y, static_cast<float>(bottom), x, static_cast<float>(right));
        else
            screens->DrawTextFitted(text, y, x, static_cast<float>(right));
    };
    drawCaption(caption1, attributes->font1.CStr(), 0);
    drawCaption(caption2, attributes->font2.CStr(), 1);
}

int O_ListAdvancedItem::OnRelease()
{
    OnReleaseHook();
    RunReleaseActions(0);
    return 0;
}

// ---- The list ----

bool O_ListAdvanced::ReadCustomData(LineParser* reader)
{
    // True means the line was one of this list's three settings and has been taken. The button
    // names are only stored here; OnPageEnter turns them into gizmos.
    if (!reader)
        return false;
    int value = 0;
    if (reader->ReadInts("MaxItemsPerPage", &value)) {
        // The page count and the row placement divide by it.
        itemsPerPage = std::max(value, 1);
        return true;
    }
    char text[128] = {};
    if (reader->ReadQuoted("NextButton", text, sizeof text)) {
        nextButtonName = text;
        return true;
    }
    if (reader->ReadQuoted("PrevButton", text, sizeof text)) {
        previousButtonName = text;
        return true;
    }
    return false;
}

void O_ListAdvanced::Init()
{
    Options_ScrollingSelect::Init();
    nextRowY = top;
}

int O_ListAdvanced::AddItem(O_ListAdvancedItem* row, bool atFront)
{
    if (!row)
        return childCount;
    // childCount is still the count before this row, so a new page starts at every multiple of
    // itemsPerPage. With 3 to a page, a top of 100 and rows 20 high, the rows go to 100, 120, 140
    // and then 100 again: all pages share the same place on the screen.
    if (childCount % itemsPerPage == 0)
        nextRowY = top;
    const int32_t width = row->GetRight() - row->GetLeft();
    const int32_t height = row->GetBottom() - row->GetTop();
    // The arguments run top, bottom, left, right. The row keeps its own size and is only moved to
    // the list's left edge.
    row->SetRect(nextRowY, nextRowY + height, left, left + width);
    nextRowY += height;
    const int count = AddChild(row, atFront);
    UpdatePageText();
    UpdatePageButtons();
    return count;
}

void O_ListAdvanced::ClearItems()
{
    // This comes before ClearRows, because it still calls SetState on the hovered row and
    // hoveredRow must not be left pointing at a dropped one.
    ForgetHoveredRow();
    nextRowY = top;
    ClearRows();
}

void O_ListAdvanced::ForgetHoveredRow()
{
    if (hoveredRow)
        hoveredRow->SetState(kNormal);
    hoveredRow = nullptr;
}

void O_ListAdvanced::OnPageEnter()
{
    // The search runs once, on the first entry with screens. A gizmo that is not found stays null
    // and is not searched for again; the update methods skip it. Found pointers are kept, so those
    // gizmos must outlive their use here.
    if (!lookedUp && screens) {
        lookedUp = true;
        if (!nextButtonName.empty())
            nextButton = screens->FindGizmo(nextButtonName.c_str());
        if (!previousButtonName.empty())
            previousButton = screens->FindGizmo(previousButtonName.c_str());
        // A list named "CUPS" looks for "CUPS_PAGEINDEX_TEXT".
        const std::string textName = std::string(GetName()) + kPageIndexSuffix;
        if (page)
            pageIndexText = screens->FindGizmo(textName.c_str(), page);
    }
    UpdatePageText();
    UpdatePageButtons();
}

void O_ListAdvanced::OnPageLeave()
{
    ForgetHoveredRow();
    // The next visit starts at the first page; OnPageEnter then brings the text and buttons into
    // line.
    pageIndex = 0;
    nextRowY = top;
}

Options_BaseGizmo* O_ListAdvanced::RowUnderCursor() const
{
    if (!screens)
        return nullptr;
    int32_t x = 0, y = 0;
    screens->GetCursorPosition(&x, &y);
    // Outside the list's own rectangle no row is found, even where a row reaches past the list's
    // edge.
    if (!Contains(x, y))
        return nullptr;
    for (Options_BaseGizmo* row = firstChild; row; row = row->GetNextSibling())
        if (row->Contains(x, y))
            return row;
    return nullptr;
}

void O_ListAdvanced::Update()
{
    Options_BaseGizmo* row = RowUnderCursor();
    // States are set only when the row changes, not on every frame. Null equals null here, so a
    // cursor resting off the rows costs nothing more.
    if (row == hoveredRow)
        return;
    ForgetHoveredRow();
    hoveredRow = row;
    if (hoveredRow)
        hoveredRow->SetState(kSelected);
}

int O_ListAdvanced::OnRelease()
{
    // The row is looked up again rather than taken from hoveredRow, so the release goes by where
    // the cursor is now, not where it was at the last Update.
    if (Options_BaseGizmo* row = RowUnderCursor())
        row->OnRelease();
    return 0;
}

int O_ListAdvanced::DrawRows(int32_t&, int32_t&, int32_t&, int32_t&)
{
    const int first = pageIndex * itemsPerPage;
    int index = 0;
    // On page index 1 with 3 to a page, rows 0 to 2 are hidden, rows 3 to 5 are shown and drawn,
    // and the loop stops at 6 without touching later rows.
    for (Options_BaseGizmo* row = firstChild; row && index < first + itemsPerPage; row = row->GetNextSibling(), ++index) {
        if (index < first) {
            row->SetVisible(false);
            continue;
        }
        row->SetVisible(true);
        row->Draw();
    }
    return 0;
}

int O_ListAdvanced::GetPageCount() const
{
    // Adding 0.99 before the cut rounds a part-filled page up: 7 rows at 3 to a page give 3.32, so
    // 3 pages, while 6 rows give 2.99, so 2.
    return static_cast<int>(static_cast<double>(childCount) / itemsPerPage + 0.99);
}

void O_ListAdvanced::UpdatePageText()
{
    if (!pageIndexText)
        return;
    // Without rows the page count is 0, so the text is emptied rather than reading "1/0".
    if (childCount < 1) {
        pageIndexText->SetCaption1Text("");
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s %d/%d", Dictionary::Translate("PAGE"), pageIndex + 1, GetPageCount());
    pageIndexText->SetCaption1Text(text);
}

void O_ListAdvanced::UpdatePageButtons()
{
    if (previousButton)
        previousButton->SetVisible(pageIndex > 0);
    // Visible while a row lies beyond this page: with 7 rows at 3 to a page, index 1 gives 6 < 7
    // and shows the button, index 2 gives 9 and hides it.
    if (nextButton)
        nextButton->SetVisible((pageIndex + 1) * itemsPerPage < childCount);
}

bool O_ListAdvanced::NextPage()
{
    // The same limit as the button's, so an event that still arrives on the last page changes
    // nothing.
    if ((pageIndex + 1) * itemsPerPage >= childCount)
        return false;
    ++pageIndex;
    UpdatePageText();
    UpdatePageButtons();
    return true;
}

bool O_ListAdvanced::PreviousPage()
{
    if (pageIndex <= 0)
        return false;
    --pageIndex;
    UpdatePageText();
    UpdatePageButtons();
    return true;
}

void O_ListAdvanced::RegisterEvents()
{
    NamedEventRegistry* events = NamedEventRegistry::Instance();
    // No list is bound here, as the handlers find it from the firing button; one registration
    // serves every paged list.
    events->Register("ADVLIST_NEXT", &OnNextEvent, nullptr, false);
    events->Register("ADVLIST_PREV", &OnPreviousEvent, nullptr, false);
}

} // namespace tarn
