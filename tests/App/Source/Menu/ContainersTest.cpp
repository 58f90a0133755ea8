// The gizmo master's stacking and repeat drawing, and the paged list's pages, buttons,
// hovering and releases.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/listadvanced.h"
#include "Framework/LineParser.h"
#include "GizmoTestSupport.h"
#include "WidgetTestSupport.h"

using namespace tarn;

namespace {

// Notes the top it is drawn at.
class DrawnTops : public Options_PassiveGizmo {
public:
    // Records the member and not the arguments, so a shift that the master makes for one draw and
    // then takes back is still visible afterwards.
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override { tops.push_back(top); }
    void Init() override {}
    void Update() override {}
    std::vector<int32_t> tops;
};

class ContainersTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        // The offset of 3 across and 4 down is what moves the first child of a master at left 50
        // and top 100 to left 53 and top 104.
        WidgetTest::SetUp();
        masterSet_.SetSecondaryOffset(0, 3, 4);
    }

    // Builds a master at top 100, bottom 150, left 50 and right 250, with one child 40 wide for
    // each height. Attributes, data and children must all be in place before Init, because Init
    // works out the stack from them.
    O_Gizmomaster* Master(std::initializer_list<int> heights, const std::string& data)
    {
        auto* master = new O_Gizmomaster();
        master->SetRect(100, 150, 50, 250);
        master->SetAttributeSet(&masterSet_);
        Feed(master, data);
        screens_->AddGizmoToPage(master, page_);
        for (int h : heights) {
            auto* child = new DrawnTops();
            child->SetRect(0, h, 0, 40);
            master->AddChild(child, false);
        }
        master->Init();
        return master;
    }

    // A list of 5 rows a page with its buttons and page text, and n rows 30 high.
    O_ListAdvanced* List(int rows, int perPage = 5)
    {
        // The buttons and the page text come before the list, which looks them up by name: the two
        // buttons by the names in its data, the text by the list's own name followed by
        // "_PAGEINDEX_TEXT".
        next_ = Place(new DrawnTops(), 700, 720, 0, 50);
        next_->SetName("LIST_NEXT");
        previous_ = Place(new DrawnTops(), 700, 720, 60, 110);
        previous_->SetName("LIST_PREV");
        pageText_ = Place(new DrawnTops(), 730, 750, 0, 200);
        pageText_->SetName("CHAMPS_PAGEINDEX_TEXT");
        auto* list = Place(new O_ListAdvanced(), 100, 400, 100, 500);
        list->SetName("CHAMPS");
        Feed(list, "MaxItemsPerPage=" + std::to_string(perPage) + "\nNextButton=\"LIST_NEXT\"\nPrevButton=\"LIST_PREV\"");
        list->Init();
        list->OnPageEnter();
        for (int i = 0; i < rows; ++i)
            list->AddItem(Row(), false);
        return list;
    }

    O_ListAdvancedItem* Row()
    {
        auto* row = new O_ListAdvancedItem();
        row->SetRect(0, 30, 0, 300);
        return row;
    }

    std::string PageText() const { return pageText_->GetCaption1().GetText(); }

    Options_GizmoBaseAttributes masterSet_;
    DrawnTops* next_ = nullptr;
    DrawnTops* previous_ = nullptr;
    DrawnTops* pageText_ = nullptr;
};

TEST_F(ContainersTest, MasterStacksItsVisibleChildren)
{
    O_Gizmomaster* master = Master({20, 30, 40}, "vspacing=5");
    std::vector<int> tops;
    for (int i = 0; i < 3; ++i)
        tops.push_back(master->GetChild(i)->GetTop());
    // Each top is the one above plus its height and the spacing of 5: 104, then 104 + 20 + 5 =
    // 129, then 129 + 30 + 5 = 164.
    EXPECT_EQ(tops, (std::vector<int>{104, 129, 164}));
    // The master grows to fit its stack: 20 + 30 + 40 and two gaps of 5 make 100, with the offset
    // of 4 added above and below.
    EXPECT_EQ(master->GetBottom() - master->GetTop(), 100 + 2 * 4);
    EXPECT_EQ(master->GetChild(0)->GetLeft(), 53);

    master->GetChild(1)->SetVisible(false);
    // Hiding the middle child restacks at once: its 30 and one gap of 5 drop out, so the last
    // child moves up to 129. The hidden child keeps its old top, so the two overlap.
    EXPECT_EQ(master->GetChild(2)->GetTop(), 164 - 35);
    EXPECT_EQ(master->GetChild(1)->GetTop(), 129);

    // Centring: a "centery" of 0 still centres the stack in the master's own height.
    O_Gizmomaster* centred = Master({20, 30}, "vspacing=(10)\ncentery=0\ncenterx=0");
    EXPECT_EQ(centred->GetCentring(), O_Gizmomaster::kCentreX | O_Gizmomaster::kCentreY);
    EXPECT_EQ(centred->GetBottom(), 150);
    // The stack is 20 + 10 + 30 = 60 high in a master of 50, so it sticks out by 5 on both sides
    // and starts at 95. The attribute offset is not added when centring.
    EXPECT_EQ(centred->GetChild(0)->GetTop(), 100 + (50 - 60) / 2);
    EXPECT_EQ(centred->GetChild(0)->GetLeft(), 50 + (200 - 40) / 2);

    // Taller than the screen with its repeats: it starts at the top with the whole height.
    O_Gizmomaster* tall = Master({300}, "repeatgizmo=3\ncentery=1");
    EXPECT_EQ(tall->GetTop(), 0);
    EXPECT_EQ(tall->GetBottom(), 1024);
}

TEST_F(ContainersTest, MasterRepeatsItsChildBelowItself)
{
    O_Gizmomaster* master = Master({20}, "vspacing=5\nrepeatgizmo=2");
    auto* child = static_cast<DrawnTops*>(master->GetChild(0));
    const int home = child->GetTop();
    master->Draw();
    // The list holds only the repeats, each 20 + 5 further down: drawing the child at its own
    // place is not part of the master's Draw.
    EXPECT_EQ(child->tops, (std::vector<int>{home + 25, home + 50}));
    // The child is moved for each repeat, so its rectangle has to be restored, or it would slide
    // down with every frame.
    EXPECT_EQ(child->GetTop(), home);
    EXPECT_EQ(child->GetBottom(), home + 20);
}

TEST_F(ContainersTest, PagedListCountsItsPagesAndShowsItsButtons)
{
    // The page count is rounded up: 11 rows at 5 a page need 3 pages, while 10 need exactly 2. An
    // empty list shows no page text at all.
    const struct {
        int rows;
        const char* text;
        bool next;
    } cases[] = {{11, "PAGE 1/3", true}, {10, "PAGE 1/2", true}, {5, "PAGE 1/1", false}, {0, "", false}};
    for (const auto& c : cases) {
        // Each case starts with new screens, because List creates widgets with the same names and
        // the lookup by name must not meet those of the case before.
        Options_Screens::Destroy();
        tarn::cubeFontVertices::Reset();
        screens_ = new widget_test::TestScreens();
        layer_ = test::AddLayer(*screens_, "MAIN");
        page_ = test::AddPage(*screens_, layer_, "PAGE");
        screens_->GoToPage("PAGE", false);
        O_ListAdvanced* list = List(c.rows);
        EXPECT_EQ(PageText(), c.text) << c.rows;
        EXPECT_FALSE(previous_->IsVisible()) << c.rows;
        EXPECT_EQ(next_->IsVisible(), c.next) << c.rows;
    }

    Options_Screens::Destroy();
    screens_ = new widget_test::TestScreens();
    layer_ = test::AddLayer(*screens_, "MAIN");
    page_ = test::AddPage(*screens_, layer_, "PAGE");
    screens_->GoToPage("PAGE", false);
    O_ListAdvanced* list = List(11);
    // The buttons name the list in caption 3.
    O_ListAdvanced::RegisterEvents();
    NamedEvent* nextEvent = NamedEventRegistry::Instance()->CreateInstance("ADVLIST_NEXT", "ADVLIST_NEXT", true);
    NamedEvent* previousEvent = NamedEventRegistry::Instance()->CreateInstance("ADVLIST_PREV", "ADVLIST_PREV", true);
    next_->SetCaption3("CHAMPS");
    previous_->SetCaption3("CHAMPS");
    // Two steps lead from page index 0 to 2, the last one, which the text shows as 3 because it
    // counts from 1.
    nextEvent->Fire(next_);
    nextEvent->Fire(next_);
    EXPECT_EQ(list->GetPageIndex(), 2);
    EXPECT_EQ(PageText(), "PAGE 3/3");
    EXPECT_FALSE(next_->IsVisible());
    EXPECT_TRUE(previous_->IsVisible());
    nextEvent->Fire(next_); // the last page stays
    EXPECT_EQ(list->GetPageIndex(), 2);
    EXPECT_EQ(PageText(), "PAGE 3/3");
    previousEvent->Fire(previous_);
    EXPECT_EQ(list->GetPageIndex(), 1);

    // A button naming a gizmo that is no paged list does nothing.
    next_->SetCaption3("LIST_PREV");
    nextEvent->Fire(next_);
    EXPECT_EQ(list->GetPageIndex(), 1);

    // Drawing hides the rows of the pages before and shows the page's own.
    int32_t t = 0, b = 0, l = 0, r = 0;
    list->DrawRows(t, b, l, r);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(list->GetChild(i)->IsVisible(), i >= 5) << i;
    EXPECT_EQ(list->GetChild(5)->GetTop(), 100);
    EXPECT_EQ(list->GetChild(6)->GetTop(), 130);
    // The position restarts on each page: row 5 is at 100, row 6 at 130, and row 10, the first of
    // the third page, at 100 again.
    EXPECT_EQ(list->GetChild(10)->GetTop(), 100);
}

TEST_F(ContainersTest, PagedListRowsRestartAtTheTopAndLeavingReturnsToTheFirstPage)
{
    O_ListAdvanced* list = List(7, 5);
    ASSERT_TRUE(list->NextPage());
    list->ClearItems();
    EXPECT_EQ(list->GetRowCount(), 0);
    // Clearing removes the rows but keeps the page index, so a list that is filled again stays on
    // the page the user was on. Only leaving the page sets it back to 0.
    EXPECT_EQ(list->GetPageIndex(), 1);
    list->AddItem(Row(), false);
    list->AddItem(Row(), false);
    EXPECT_EQ(list->GetChild(0)->GetTop(), 100);
    EXPECT_EQ(list->GetChild(0)->GetLeft(), 100);
    EXPECT_EQ(list->GetChild(1)->GetTop(), 130);
    list->OnPageLeave();
    EXPECT_EQ(list->GetPageIndex(), 0);

    // A page size below 1 counts as 1.
    O_ListAdvanced* single = List(3, 0);
    EXPECT_EQ(single->GetItemsPerPage(), 1);
    EXPECT_EQ(single->GetPageCount(), 3);
    // With one row a page each row is the first of its own page, so the third also sits at the
    // top.
    EXPECT_EQ(single->GetChild(2)->GetTop(), 100);
}

TEST_F(ContainersTest, OnlyTheRowUnderTheCursorIsHoveredAndReleased)
{
    O_ListAdvanced* list = List(3);
    std::vector<gizmo_test::RecordingAction::Run> runs;
    for (int i = 0; i < 3; ++i)
        list->GetChild(i)->AddReleaseAction(new gizmo_test::RecordingAction(&runs, i));
    Frame(150, 145, 0); // over the second row (130 to 160)
    // The hovered row is determined in Update and used by OnRelease, so the cursor has to be moved
    // and the list updated before the release.
    list->Update();
    EXPECT_EQ(list->GetHoveredRow(), list->GetChild(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->GetChild(i)->GetVisualState(), i == 1 ? 1 : 0) << i;
    list->OnRelease();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].mark, 1);

    // The height is the same as before; only x = 50 lies left of the list's edge at 100, so the
    // horizontal bounds count too.
    Frame(50, 145, 0); // outside the list
    list->Update();
    EXPECT_EQ(list->GetHoveredRow(), nullptr);
    EXPECT_EQ(list->GetChild(1)->GetVisualState(), 0);
    list->OnRelease();
    // With no hovered row the release reaches nobody, and the single run from before stays the
    // only one.
    EXPECT_EQ(runs.size(), 1u);
}

} // namespace
