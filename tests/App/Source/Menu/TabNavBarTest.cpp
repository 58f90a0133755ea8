// The tab bar: its default tab, rows kept on the screen, the custom data written and read
// back, nesting kept within bounds, and a press that selects a tab and its page.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Menu/tabnavbar.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Feeds a tab bar its custom data line by line, as a layout file would, and checks the tab tree
// and the open rows that come out of it. Reading fills the tree and the look values, OnLoaded then
// lays out the first row, and a press selects a tab and opens the row of its children. The helpers
// turn rows and trees into plain values, so one comparison covers a whole structure.
class TabNavBarTest : public widget_test::WidgetTest {
protected:
    // Hands the bar the lines of a custom-data block, from its "{" on.
    static void Read(Options_TabNavBar& bar, const std::string& block)
    {
        // The bar sees one line per call, so it has to remember between calls which tab block is
        // open.
        std::istringstream lines(block);
        std::string line;
        LineParser parser;
        while (std::getline(lines, line)) {
            parser.SetLine(line.c_str());
            parser.ClassifyLine();
            bar.ReadCustomData(&parser);
        }
    }
    static std::vector<int> RowXs(const Options_TabNavBar& bar, size_t row)
    {
        // at() throws for a row that is not open, which fails the test instead of reading past the
        // end.
        std::vector<int> xs;
        for (const Options_TabNavBar::Tab* tab : bar.GetOpenRows().at(row))
            xs.push_back(tab->x);
        return xs;
    }
    static std::string Tree(const Options_TabNavBar::Tab* tab)
    {
        // Gives name[page,autoSelectChild] and then the children in brackets, each followed by a
        // space. A tab "A" with a child "B" and no other values reads "A[,](B[,] )".
        std::string text = tab->name + "[" + tab->page + "," + tab->autoSelectChild + "]";
        if (!tab->children.empty()) {
            text += "(";
            for (const auto& child : tab->children)
                text += Tree(child.get()) + " ";
            text += ")";
        }
        return text;
    }
    static std::string Tabs(int count)
    {
        // The outer braces are the custom-data block itself. The numbered tabs are children of
        // "Root", which is not shown: its children form the first row.
        std::string block = "{\nTab=\"Root\"\n{\n";
        for (int i = 0; i < count; ++i)
            block += "Tab=\"T" + std::to_string(i) + "\"\n{\nPage=\"P" + std::to_string(i) + "\"\n}\n";
        return block + "}\n}\n";
    }
};

TEST_F(TabNavBarTest, ABarWithoutCustomDataShowsOneEmptyTab)
{
    auto* bar = Place(new Options_TabNavBar(), 10, 50, 10, 400);
    bar->OnLoaded();
    ASSERT_EQ(bar->GetOpenRows().size(), 1u);
    ASSERT_EQ(bar->GetOpenRows()[0].size(), 1u);
    EXPECT_EQ(bar->GetOpenRows()[0][0]->name, "Empty");
    // The row starts at the top edge of the gizmo, which is 10 here.
    EXPECT_EQ(bar->GetOpenRows()[0][0]->y, 10);
}

TEST_F(TabNavBarTest, ARowCrossingTheRightEdgeMovesLeftByWholePitchesButNotPastZero)
{
    auto* bar = Place(new Options_TabNavBar(), 10, 50, 900, 1000);
    Read(*bar, Tabs(3));
    bar->OnLoaded();
    // Pitch 105: 900 would end at 1210, two pitches back it ends at 1000.
    EXPECT_EQ(RowXs(*bar, 0), (std::vector<int>{690, 795, 900}));

    auto* wide = Place(new Options_TabNavBar(), 10, 50, 300, 400);
    Read(*wide, Tabs(12));
    wide->OnLoaded();
    // Twelve tabs are 12 x 105 - 5 = 1255 wide, so moving left never makes them fit. From 300 the
    // steps give 195 and 90, and the next would be -15, so the row stops at 0.
    EXPECT_EQ(RowXs(*wide, 0).front(), 0);

    // A pitch of nothing or less still moves on.
    auto* odd = Place(new Options_TabNavBar(), 10, 50, 900, 1000);
    // substr(2) drops the opening "{" and its line break, so that the two settings come first
    // within the same block. The pitch would be -20 + 5 = -15; it is raised to 1, which keeps the
    // tabs from sharing one position or running backwards.
    Read(*odd, "{\nTabWidth=-20\nTabSpaceHorizontal=5\n" + Tabs(3).substr(2));
    odd->OnLoaded();
    EXPECT_EQ(RowXs(*odd, 0), (std::vector<int>{900, 901, 902}));
}

TEST_F(TabNavBarTest, CustomDataIsWrittenInItsFormAndReadsBackTheSame)
{
    // Covers a nested tab, a tab without a page, a colour with only three numbers and a second
    // root. The second root and its child must leave no trace in the tree.
    const std::string block = "{\n"
                              "TabWidth=80\n"
                              "ColorSelected_ARGB=(128, 255, 255)\n"
                              "RolloverPulseTime=0.5\n"
                              "Texture=\"tab.tga\"\n"
                              "Tab=\"Root\"\n"
                              "{\n"
                              "  AutoSelectChild=\"Race\"\n"
                              "  Tab=\"Race\"\n"
                              "  {\n"
                              "    Page=\"RACE_PAGE\"\n"
                              "    Tab=\"Grid\"\n"
                              "    {\n"
                              "      Page=\"GRID_PAGE\"\n"
                              "    }\n"
                              "  }\n"
                              "  Tab=\"Garage\"\n"
                              "  {\n"
                              "    Page=\"GARAGE\"\n"
                              "  }\n"
                              "}\n"
                              "Tab=\"Second root, ignored\"\n"
                              "{\n"
                              "  Tab=\"Nor this\"\n"
                              "  {\n"
                              "  }\n"
                              "}\n"
                              "}\n";
    Options_TabNavBar bar;
    Read(bar, block);
    // Stops the test here if no tab was read, since Tree dereferences the pointer.
    ASSERT_NE(bar.GetRoot(), nullptr);
    EXPECT_EQ(Tree(bar.GetRoot()), "Root[,Race](Race[RACE_PAGE,](Grid[GRID_PAGE,] ) Garage[GARAGE,] )");
    EXPECT_EQ(bar.GetColorSelected(), 0x80FFFFFFu); // the missing blue counts as 255

    KovUtility::SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|tabs"));
    // The 2 is the starting indent: CUSTOMDATA and its braces sit at two spaces and each nested
    // block two further in. Values the block never set are written too, such as TabFontScale.
    ASSERT_TRUE(bar.WriteCustomData(&out, 2));
    // The data is read back under the same name, so the writer is closed first.
    out.Close();
    KovUtility::SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|tabs"));
    std::string written;
    char line[512];
    while (in.ReadLine(line, sizeof line))
        written += line;
    for (const char* expected :
         {"  CUSTOMDATA\n  {\n", "    TabWidth=80\n", "    ColorSelected_ARGB=(128, 255, 255, 255)\n",
          "    RolloverPulseTime=0.500\n", "    Texture=\"tab.tga\"\n", "    TabFontScale=1.000\n",
          "    Tab=\"Root\"\n    {\n      Page=\"\"\n      AutoSelectChild=\"Race\"\n      Tab=\"Race\"\n",
          "        Tab=\"Grid\"\n        {\n          Page=\"GRID_PAGE\"\n        }\n"})
        EXPECT_NE(written.find(expected), std::string::npos) << expected << "\nin\n" << written;

    Options_TabNavBar again;
    // Read wants the block from its "{" on, so the CUSTOMDATA heading in front of it is cut off.
    Read(again, written.substr(written.find('{')));
    ASSERT_NE(again.GetRoot(), nullptr);
    EXPECT_EQ(Tree(again.GetRoot()), Tree(bar.GetRoot()));
    EXPECT_EQ(again.GetColorSelected(), bar.GetColorSelected());
    EXPECT_EQ(again.GetTabWidth(), 80);
    EXPECT_FLOAT_EQ(again.GetRolloverPulseTime(), 0.5f);
    EXPECT_STREQ(again.GetTexture(), "tab.tga");
}

TEST_F(TabNavBarTest, TabsNestedTooDeepAreSkipped)
{
    // Opens 50 tabs inside one another and closes them all, so the skipped levels still have
    // balanced braces.
    std::string block = "{\n";
    for (int i = 0; i < 50; ++i)
        block += "Tab=\"D" + std::to_string(i) + "\"\n{\n";
    for (int i = 0; i < 50; ++i)
        block += "}\n";
    block += "}\n";
    Options_TabNavBar bar;
    Read(bar, block);
    int depth = 0;
    // Follows the first child down from the root. The root counts as level one, so the limit
    // includes it.
    for (const Options_TabNavBar::Tab* tab = bar.GetRoot(); tab; tab = tab->children.empty() ? nullptr : tab->children[0].get())
        ++depth;
    EXPECT_EQ(depth, Options_TabNavBar::kMaxTabDepth);
}

TEST_F(TabNavBarTest, APressSelectsTheTabOpensItsChildrenAndGoesToItsPage)
{
    // The page is added before the press, so that the bar has a page of this name to go to.
    tarn::test::AddPage(*screens_, layer_, "RACE_PAGE");
    auto* bar = Place(new Options_TabNavBar(), 10, 50, 10, 600);
    Read(*bar, "{\nTab=\"Root\"\n{\nTab=\"Race\"\n{\nPage=\"RACE_PAGE\"\nTab=\"Grid\"\n{\n}\n}\nTab=\"Garage\"\n{\n}\n}\n}\n");
    bar->OnLoaded();
    ASSERT_EQ(bar->GetOpenRows().size(), 1u);
    // The bar starts at 10, 10, so this point lies in the first tab of its only row.
    screens_->SetCursorPosition(20, 20); // on "Race"
    bar->OnPress();
    // Row 0 is the deepest open row: the children of "Race" take that place and the row with
    // "Race" itself moves to index 1.
    ASSERT_EQ(bar->GetOpenRows().size(), 2u);
    const Options_TabNavBar::Tab* race = bar->GetOpenRows()[1][0];
    EXPECT_EQ(race->name, "Race");
    // offPath is 0 for a tab on the selected path and 1 for its sibling "Garage".
    EXPECT_EQ(race->offPath, 0);
    EXPECT_EQ(bar->GetOpenRows()[1][1]->offPath, 1);
    EXPECT_EQ(bar->GetOpenRows()[0][0]->name, "Grid");
    EXPECT_STREQ(screens_->GetCurrentPageName(), "RACE_PAGE");
    uint32_t quad = 0, font = 0;
    // Both colours come back through the pointers. Only the quad colour is compared, and a tab on
    // the path gets the selected one.
    bar->GetTabColours(race, &quad, &font);
    EXPECT_EQ(quad, bar->GetColorSelected());
}

} // namespace
