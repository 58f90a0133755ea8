// The scrolling list and its rows: the row metrics, selection, the row limit, held
// arrows, logo rows and their names, clicks that run no actions, cells and columns,
// sorting and wrapped text; then the scroll box and the drop-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/scrollbox.h"
#include "App/Source/Menu/scrollingselect.h"
#include "GizmoTestSupport.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// A list that notes what its hooks hear.
class NotingList : public Options_ScrollingSelect {
public:
    // The two unnamed arguments are not recorded. The row name may be null, as it is for rows
    // added with a text alone, and is then noted as empty, so an entry looks like "second|TWO" or
    // "second|".
    void OnRowSelected(const char* text, const char*, const char*, const char* rowName) override
    {
        selections.push_back(std::string(text) + "|" + (rowName ? rowName : ""));
    }
    std::vector<std::string> selections;
};

// A row that notes the top it was drawn at.
class NotingRow : public Options_SelectBoxItem {
public:
    // The rows of a list share one vector that none of them owns, so it must live as long as the
    // rows can be drawn.
    explicit NotingRow(std::vector<std::pair<std::string, int>>* drawn) : drawn_(drawn) {}
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override
    {
        // Noting the row takes the place of drawing it. As the rows share the vector, its order is
        // the order in which the list drew them.
        drawn_->emplace_back(GetCaption1().GetText(), GetTop());
    }

private:
    std::vector<std::pair<std::string, int>>* drawn_;
};

class ListWidgetsTest : public widget_test::WidgetTest {
protected:
    // The edges come in the order top, bottom, left, right, so List(0, 100, 0, 200) is 100 units
    // high and 200 wide.
    NotingList* List(int top, int bottom, int left, int right)
    {
        return Place(new NotingList(), top, bottom, left, right);
    }
};

TEST_F(ListWidgetsTest, RowsAreAFifthTallerThanTheTextAndAsManyShowAsFit)
{
    NotingList* list = List(0, 100, 0, 200);
    for (int i = 0; i < 20; ++i)
        list->AddRow(("row " + std::to_string(i)).c_str());
    list->Init();
    // The text is 10 units high, which makes a row 12. In 100 units 8 whole rows fit, with 4 units
    // left over, and with 20 rows the list can scroll until row 20 - 8 = 12 is the first one
    // shown.
    EXPECT_EQ(list->GetTextHeight(), 10);
    EXPECT_EQ(list->GetRowHeight(), 12);
    EXPECT_EQ(list->GetVisibleRows(), 8);
    EXPECT_EQ(list->GetLastFirstRow(), 12);
}

TEST_F(ListWidgetsTest, SelectRowCountsFromOneAndClearsTheSelectionOutsideTheRows)
{
    NotingList* list = List(0, 100, 0, 200);
    list->AddRow("first", nullptr, nullptr, "ONE");
    list->AddRow("second", nullptr, nullptr, "TWO");
    list->Init();
    // Positions count from 1 but the selected index counts from 0. The cases run on one list and
    // in this order on purpose: each bad position follows a good one, so there is a selection for
    // it to clear.
    struct Case {
        int position;
        int result;
        int selected;
    } cases[] = {{2, 0, 1}, {0, -1, -1}, {1, 0, 0}, {3, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(list->SelectRow(c.position, true), c.result);
        EXPECT_EQ(list->GetSelectedIndex(), c.selected);
    }
    // The two positions outside the rows told the hook nothing, so only the two real selections
    // are noted.
    EXPECT_EQ(list->selections, (std::vector<std::string>{"second|TWO", "first|ONE"}));
    // The search goes by the row's text and ignores case: "SECOND" finds "second", whose row name
    // is TWO. The 0 returned means success, as with SelectRow, and is not an index, for this row's
    // index is 1.
    EXPECT_EQ(list->SelectRowByName("SECOND", false), 0);
    EXPECT_STREQ(list->GetSelectedName(), "TWO");
}

TEST_F(ListWidgetsTest, ARowLimitDropsTheOldestRows)
{
    NotingList* list = List(0, 100, 0, 200);
    list->SetMaxRows(3);
    for (const char* row : {"a", "b", "c", "d"})
        list->AddRow(row);
    // Three rows fit the limit, and adding "d" pushed out "a", the first one added.
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"b", "c", "d"}));
}

TEST_F(ListWidgetsTest, AHeldDownArrowScrollsAtThePressThenEveryFrameAfterAQuarterSecond)
{
    // The scroll arrows take their size from this picture. With 16 by 16 units the down arrow
    // fills the corner from 284 to 300 across and 184 to 200 down, where the presses at 295, 195
    // land.
    set_.AddFrame(0, 16, 0, 16, Surface("ARROW", 16, 16), true, nullptr);
    NotingList* list = List(100, 200, 100, 300);
    for (int i = 0; i < 30; ++i)
        list->AddRow(std::to_string(i).c_str());
    list->Init();
    // The press scrolls one row; while held, one row more every frame once the held time
    // the list takes from the screens is past a quarter second.
    Frame(295, 195, 1);
    EXPECT_EQ(list->GetFirstVisibleRow(), 1);
    int expected = 1, repeats = 0;
    for (int frame = 0; frame < 6; ++frame) {
        Frame(295, 195, 1);
        // What to expect is taken from the list's own held time and not from a count of frames, so
        // the test does not depend on how long one frame of the fixture lasts.
        if (list->GetHeldTime() > Options_ScrollingSelect::kArrowRepeatDelay) {
            ++expected;
            ++repeats;
        } else {
            // Once the repeats have begun, no later frame may fall back below the delay while the
            // button stays down.
            EXPECT_EQ(repeats, 0);
        }
        EXPECT_EQ(list->GetFirstVisibleRow(), expected) << "held " << list->GetHeldTime();
    }
    // Without this check the loop would also pass if the held time never reached the delay and
    // nothing ever repeated.
    EXPECT_GE(repeats, 2);
    Frame(295, 195, 0);
    // The release clears the held time, so the next press has to wait out the whole delay again.
    EXPECT_EQ(list->GetHeldTime(), 0.0f);
}

TEST_F(ListWidgetsTest, ClickingARowSelectsItAndRunsNoReleaseActions)
{
    std::vector<gizmo_test::RecordingAction::Run> runs;
    NotingList* list = List(100, 200, 100, 300);
    // This action would add an entry to runs if the list ran it, so an empty runs at the end
    // proves that it did not.
    list->AddReleaseAction(new gizmo_test::RecordingAction(&runs, 1));
    for (const char* row : {"a", "b", "c"})
        list->AddRow(row);
    list->Init();
    Frame(150, 115, 1); // the second row: 12 units each from the top
    Frame(150, 115, 0);
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    EXPECT_TRUE(runs.empty());
}

TEST_F(ListWidgetsTest, OnlyBareFileNamesAreLogos)
{
    // The tag may follow other text, and the picture's name ends at a tab. A name with a slash, a
    // backslash or a colon is refused, and so is an empty one. Placement is 0 for LOGO, 1 for
    // LOGO_RIGHT and 2 for LOGO_CENTER.
    struct Case {
        const char* text;
        bool logo;
        const char* image;
        int placement;
    } cases[] = {
        {"<LOGO>flag.tga", true, "flag.tga", 0},
        {"Team <LOGO_RIGHT>right.tga", true, "right.tga", 1},
        {"<LOGO_CENTER>mid.tga\tcell", true, "mid.tga", 2},
        {"<LOGO>../x.tga", false, "", 0},
        {"<LOGO>/etc/x", false, "", 0},
        {"<LOGO>sub\\x.tga", false, "", 0},
        {"<LOGO>c:x.tga", false, "", 0},
        {"<LOGO>", false, "", 0},
        {"a plain row", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string image;
        // No placement has the value -1, so a logo whose placement was never filled in fails the
        // check below.
        int placement = -1;
        EXPECT_EQ(Options_ScrollingSelect::ParseLogo(c.text, &image, &placement), c.logo);
        if (c.logo) {
            EXPECT_EQ(image, c.image);
            EXPECT_EQ(placement, c.placement);
        }
    }
}

TEST_F(ListWidgetsTest, ALogoSharesItsSlotWithTheNextRowAndABadNameIsDrawnAsText)
{
    testing_support::FontSheetLayout picture;
    WriteContentFile("UIData/Menu/Textures/flag.tga", testing_support::FontSheetTga(picture));
    // The refused name "../Textures/x.tga" would lead to this file. As the picture exists, the row
    // can be drawn as text only because of the form of its name, not because a file is missing.
    WriteContentFile("UIData/Menu/Textures/x.tga", testing_support::FontSheetTga(picture));
    VfsReset();
    SetPlatformFileSystemActive(1);
    std::vector<std::pair<std::string, int>> drawn;
    NotingList* list = List(100, 200, 100, 300);
    for (const char* text : {"<LOGO>flag.tga", "over the logo", "<LOGO>../Textures/x.tga", "after"})
        list->AddRow(text, nullptr, nullptr, nullptr, false, nullptr, -1, -1, -1, -1, new NotingRow(&drawn));
    list->Init();
    int32_t t = 100, b = 200, l = 100, r = 300;
    list->DrawRows(t, b, l, r);
    // Text offset (12 - 10) / 2 = 1.
    const std::vector<std::pair<std::string, int>> expected = {
        {"over the logo", 101}, {"<LOGO>../Textures/x.tga", 113}, {"after", 125}};
    // The logo's own row is not among those drawn, and the row after it starts at the top slot.
    // The rows that follow are 12 units apart, which gives 101, 113 and 125.
    EXPECT_EQ(drawn, expected);
}

TEST_F(ListWidgetsTest, SelectedColumnGivesTabSeparatedCellsCutToTheBuffer)
{
    NotingList* list = List(0, 100, 0, 200);
    // With no row selected there is no cell to give, and the result is null and not an empty text.
    EXPECT_EQ(list->GetSelectedColumn(0), nullptr);
    const std::string longCell(300, 'x');
    list->AddRow(("a\tbb\t" + longCell).c_str());
    list->SelectRow(1, false);
    EXPECT_STREQ(list->GetSelectedColumn(0), "a");
    EXPECT_STREQ(list->GetSelectedColumn(1), "bb");
    // Of the 300 characters 249 come back; a longer cell is cut, not refused.
    EXPECT_EQ(std::string(list->GetSelectedColumn(2)), std::string(249, 'x'));
    // The row has three cells, so asking for a fourth gives null, which a caller has to check for.
    EXPECT_EQ(list->GetSelectedColumn(3), nullptr);
}

TEST_F(ListWidgetsTest, SortingOrdersByNumberOrTextKeepingEqualRowsAndTheSelection)
{
    // Kinds 0 and 1 sort by number, up and down, and kinds 2 and 3 by text in the same way. By
    // number 2 comes before 10, where text would put "10" first. Rows that compare equal keep the
    // order they were added in, even downwards: in kind 3 "33" stays ahead of "2" because both
    // have the cell "a".
    struct Case {
        int kind;
        int column;
        std::vector<std::string> order;
    } cases[] = {
        {0, 0, {"2\ta", "10\tb", "10\tc", "33\ta"}},
        {1, 0, {"33\ta", "10\tb", "10\tc", "2\ta"}},
        {2, 1, {"33\ta", "2\ta", "10\tb", "10\tc"}},
        {3, 1, {"10\tc", "10\tb", "33\ta", "2\ta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case needs a new list, since sorting changes the order that the next case would
        // start from.
        NotingList list;
        for (const char* row : {"33\ta", "10\tb", "2\ta", "10\tc"})
            list.AddRow(row);
        list.SelectRow(2, false); // "10\tb"
        list.SortRows(c.kind, c.column);
        EXPECT_EQ(Rows(list), c.order);
        // The selection follows the row and not its place: the selected row starts at index 1 and
        // is at index 2 after the case of kind 2.
        EXPECT_STREQ(list.GetSelectedText(), "10\tb");
    }
}

TEST_F(ListWidgetsTest, ColumnLayoutsGiveEachCellItsSpanAndAlignment)
{
    Options_SelectBoxItem::Column columns[Options_SelectBoxItem::kMaxColumns];
    // Each token is a start position, then perhaps a letter for the alignment and a margin.
    // "120C5" starts at 120, is centred and has a margin of 5.
    ASSERT_EQ(Options_SelectBoxItem::ParseColumns("10 120C5 300R0", columns, Options_SelectBoxItem::kMaxColumns), 3);
    // A cell runs to the start of the next column less its own margin, so the second ends at 300 -
    // 5 = 295. The last one runs to the right edge, 400. Alignment is 0 without a letter, 1 for C
    // and 2 for R.
    struct Span {
        int from, to, alignment;
    } expected[] = {{10, 120, 0}, {120, 295, 1}, {300, 400, 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        int from = 0, to = 0;
        Options_SelectBoxItem::CellSpan(columns, 3, i, 0, 400, &from, &to);
        EXPECT_EQ(from, expected[i].from);
        EXPECT_EQ(to, expected[i].to);
        EXPECT_EQ(columns[i].alignment, expected[i].alignment);
    }
    // Junk tokens count for nothing, and no more than the column limit are read.
    std::string many;
    // Forty tokens are far more than the 15 allowed. Only the upper bound is checked, whatever
    // becomes of the stray "x" after each number.
    for (int i = 0; i < 40; ++i)
        many += std::to_string(i * 10) + "x ";
    EXPECT_EQ(Options_SelectBoxItem::ParseColumns("abc 5", columns, 15), 1);
    EXPECT_LE(Options_SelectBoxItem::ParseColumns(many.c_str(), columns, 15), 15);
}

TEST_F(ListWidgetsTest, WrappedTextCutsAtSpacesAndGivesAnOverlongWordItsOwnRow)
{
    // 50 wide with margins of 5: 40 units, eight glyphs.
    NotingList* list = List(0, 100, 0, 50);
    list->AddWrappedText("ab averyveryverylongword cd  efgh ij", nullptr);
    // The long word has 21 glyphs, goes over the width and is still not split. "cd  efgh" fills
    // the eight glyphs exactly with both of its spaces kept, so "ij" has to start a new row.
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"ab", "averyveryverylongword", "cd  efgh", "ij"}));
}

TEST_F(ListWidgetsTest, AListTooShortForItsScrollBarKeepsItsThumbAndFirstRowAtTheTop)
{
    set_.AddFrame(0, 16, 0, 16, Surface("ARROW", 16, 16), true, nullptr);
    NotingList* list = List(0, 30, 0, 200);
    for (int i = 0; i < 10; ++i)
        list->AddRow(std::to_string(i).c_str());
    list->Init();
    // Two arrows of 16 units need 32 and the list has only 30. The track that is left would be -2
    // long and is held at 0.
    EXPECT_EQ(list->GetTrackLength(), 0);
    list->ScrollDown();
    EXPECT_EQ(list->GetThumbPosition(), 0);
    list->LayoutRows();
    EXPECT_GE(list->GetFirstVisibleRow(), 0);
}

TEST_F(ListWidgetsTest, ClearingAndRemovingRowsMovesTheSelection)
{
    NotingList* list = List(0, 100, 0, 200);
    for (const char* row : {"a", "b", "c"})
        list->AddRow(row);
    list->SelectRow(3, false);
    EXPECT_EQ(list->RemoveSelectedRow(), 0);
    // The last row was selected and removed, so the selection moves to the row that is now last,
    // "b" at index 1.
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    // The text is matched without regard to case, so "A" removes the row "a".
    EXPECT_EQ(list->RemoveRowByText("A"), 0);
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"b"}));
    EXPECT_EQ(list->RemoveRowByText("zz"), -1);
    list->ClearRows();
    EXPECT_EQ(list->GetRowCount(), 0);
    // An emptied list has no selection, and removing it reports -1 and does no harm.
    EXPECT_EQ(list->RemoveSelectedRow(), -1);
}

// ---- Scroll box and drop-down ----

class SizedItem : public Options_BaseMenuItem {
public:
    // The scroll box lays its items out by their width and height, so an item with nothing but a
    // size is enough to test it.
    SizedItem(int w, int h)
    {
        width = w;
        height = h;
    }
};

TEST_F(ListWidgetsTest, AScrollBoxWhoseItemsFitCannotScrollAndOneThatOverflowsCan)
{
    auto* box = Place(new Options_ScrollBox(), 100, 200, 100, 300);
    box->SetCaption2("0 0 l");
    box->Init();
    for (int i = 0; i < 4; ++i)
        box->AddItem(new SizedItem(50, 50));
    box->SyncFromData();
    // The box is 200 units wide, so four items of 50 fit side by side exactly. Their single row is
    // 50 high in a box of 100, which leaves nothing to scroll.
    EXPECT_EQ(box->GetColumns(), 4);
    EXPECT_EQ(box->GetBoxState(), Options_ScrollBox::kNothingToScroll);
    box->ScrollForward(Options_ScrollBox::kButtonStep);
    EXPECT_EQ(box->GetScroll(), 0);

    for (int i = 0; i < 8; ++i)
        box->AddItem(new SizedItem(50, 50));
    // Rows and scroll range are read only after this call has taken in the items just added.
    box->SyncFromData();
    EXPECT_EQ(box->GetRows(), 3);
    // Twelve items in four columns make three rows, 150 units in a box of 100, so 50 units can be
    // scrolled.
    EXPECT_EQ(box->GetMaxScroll(), 50);
    EXPECT_EQ(box->GetBoxState(), 0);
    box->OnWheelDown();
    // One turn of the wheel scrolls 32 units. The next would reach 64 and is held at the limit of
    // 50, and the button step of 30 then leads back to 20.
    EXPECT_EQ(box->GetScroll(), 32);
    box->OnWheelDown();
    EXPECT_EQ(box->GetScroll(), 50);
    box->ScrollBack(Options_ScrollBox::kButtonStep);
    EXPECT_EQ(box->GetScroll(), 20);
    EXPECT_FALSE(box->GetItem(0)->IsVisible()); // pushed 20 units above the item area
}

TEST_F(ListWidgetsTest, AScrollBoxOfItemsWithoutSizeTakesOneColumn)
{
    auto* box = Place(new Options_ScrollBox(), 100, 200, 100, 300);
    box->Init();
    for (int i = 0; i < 3; ++i)
        box->AddItem(new SizedItem(0, 0));
    box->SyncFromData();
    // A width of zero cannot tell how many items fit beside each other, so the box falls back to
    // one column.
    EXPECT_EQ(box->GetColumns(), 1);
    EXPECT_FALSE(box->CanScroll());
}

TEST_F(ListWidgetsTest, ADropDownShowsItsItemsExactlyWhileOpen)
{
    auto* drop = Place(new Options_DropDown(), 100, 120, 100, 300);
    drop->AddItem(new SizedItem(50, 10));
    drop->AddItem(new SizedItem(50, 10));
    auto shown = [drop] { return drop->GetItem(0)->IsVisible() && drop->GetItem(1)->IsVisible(); };
    // The steps are one walk through the states, each starting from where the last one ended, so
    // their order cannot be changed. A release opens the list, leaving it with the mouse does not
    // close it, and only the next press and release does.
    struct Step {
        const char* what;
        int (Options_DropDown::*event)();
        int state;
        bool open;
    } steps[] = {
        {"enter", &Options_DropDown::OnMouseEnter, 1, false}, {"press", &Options_DropDown::OnPress, 2, false},
        {"release", &Options_DropDown::OnRelease, 4, true},   {"leave", &Options_DropDown::OnMouseLeave, 3, true},
        {"press", &Options_DropDown::OnPress, 5, true},       {"release", &Options_DropDown::OnRelease, 1, false},
        {"leave", &Options_DropDown::OnMouseLeave, 0, false},
    };
    // Entering the page hides the items, which were added while the list was closed.
    drop->OnPageEnter();
    EXPECT_FALSE(shown());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        (drop->*step.event)();
        EXPECT_EQ(drop->GetVisualState(), step.state);
        EXPECT_EQ(shown(), step.open);
    }
}

} // namespace
