// The category tabs on the device: the layout of the row, selection by name and by click,
// the hover frame and the radio images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/categoryselect.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

#include "FontSheetScreensTest.h"

using namespace tarn;

namespace {

using menu_test::GlyphRun;
using menu_test::kFonts;

class CategorySelectTest : public menu_test::FontSheetScreensTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScreens(2));
        page_ = tarn::test::AddPage(*screens_, layer_, "A");
    }
    GizmoFrame* AddFrame(const char* name, int w, int h)
    {
        GizmoFrame* frame = set_.AddFrame(0, 0, 0, 0, Surface(name, w, h), true, nullptr);
        frame->name = name;
        return frame;
    }
    // A row 200 wide at x 100 to 300, y 50 to 80.
    Options_CategorySelect* Place()
    {
        auto* row = new Options_CategorySelect();
        row->SetRect(50, 80, 100, 300);
        row->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(row, page_);
        row->Init();
        return row;
    }
    // The runs of glyphs drawn by one DrawContent; whatever is not the second font counts
    // as the first.
    std::vector<GlyphRun> Draw(Options_CategorySelect* row) { return FontSheetScreensTest::Draw(row, 1); }

    Options_Page* page_ = nullptr;
};

TEST_F(CategorySelectTest, WideTextsShrinkTogetherToFitWithTheSpacingAndNarrowOnesStay)
{
    Options_CategorySelect* row = Place();
    for (int glyphs : {29, 40, 52}) // 145, 200 and 260 units: 605 in all
        row->AddCategory(std::string(glyphs, 'W').c_str());
    // (200 - 4 x 32) / 605
    EXPECT_FLOAT_EQ(row->GetScale(), 72.0f / 605.0f);
    const auto& categories = row->GetCategories();
    ASSERT_EQ(categories.size(), 3u);
    const int expected[][2] = {{32, 32 + 17}, {81, 81 + 23}, {136, 136 + 30}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(categories[i].leftX, expected[i][0]);
        EXPECT_EQ(categories[i].rightX, expected[i][1]);
    }

    Options_CategorySelect* narrow = Place();
    narrow->AddCategory("AB");
    narrow->AddCategory("CD");
    EXPECT_FLOAT_EQ(narrow->GetScale(), 1.0f);
    // 10 + 10 + 32 between them, centred in 200
    EXPECT_EQ(narrow->GetCategories()[0].leftX, 74);
    EXPECT_EQ(narrow->GetCategories()[1].leftX, 116);
}

TEST_F(CategorySelectTest, SelectionByNameAndByClickAndTheRowEmptiesOnLeave)
{
    Options_CategorySelect* row = Place();
    EXPECT_STREQ(row->GetSelectedText(), ""); // index 0 of an empty row
    for (const char* name : {"ROAD", "RALLY", "HILL"})
        row->AddCategory(name);
    EXPECT_TRUE(row->HasCategory("RALLY"));
    EXPECT_FALSE(row->HasCategory("rally"));
    EXPECT_TRUE(row->SelectCategory("HILL"));
    EXPECT_FALSE(row->SelectCategory("OVAL"));
    EXPECT_FALSE(row->SelectCategory(nullptr));
    EXPECT_STREQ(row->GetSelectedText(), "HILL");

    // A click inside the second span selects it; the right edge belongs to the next gap.
    const auto& second = row->GetCategories()[1];
    screens_->SetCursorPosition(100 + second.leftX, 60);
    row->OnPress();
    EXPECT_STREQ(row->GetSelectedText(), "RALLY");
    screens_->SetCursorPosition(100 + second.rightX, 60);
    row->OnPress();
    EXPECT_STREQ(row->GetSelectedText(), "RALLY");

    row->OnPageLeave();
    EXPECT_TRUE(row->GetCategories().empty());
    EXPECT_STREQ(row->GetSelectedText(), ""); // the index stays, outside the list
    row->AddCategory("ROAD");
    EXPECT_EQ(row->GetCategories()[0].leftX, (200 - 20) / 2); // one category is centred
}

TEST_F(CategorySelectTest, SelectedTextIsInTheSecondFontAndHoverNeedsTwoCategories)
{
    AddFrame("BACK", 16, 16);
    AddFrame("HOVER", 16, 16);
    Options_CategorySelect* row = Place();
    row->AddCategory("ROAD");
    screens_->SetCursorPosition(100 + row->GetCategories()[0].leftX + 2, 60);
    std::vector<GlyphRun> runs = Draw(row);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].font, 2); // selected
    EXPECT_EQ(runs[0].left, 100 + 90);
    EXPECT_EQ(row->FindImage("HOVER"), nullptr);

    row->AddCategory("RALLY");
    ASSERT_TRUE(row->SelectCategory("RALLY"));
    screens_->SetCursorPosition(100 + row->GetCategories()[0].leftX + 2, 60);
    runs = Draw(row);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, 1);
    EXPECT_EQ(runs[0].left, 100 + row->GetCategories()[0].leftX);
    EXPECT_EQ(runs[1].font, 2);
    EXPECT_EQ(runs[1].left, 100 + row->GetCategories()[1].leftX);
    EXPECT_NE(row->FindImage("HOVER"), nullptr);
}

TEST_F(CategorySelectTest, RadioFramesShowSelectionAndHoverInFrontOfEachText)
{
    AddFrame("BACK", 16, 16);
    for (const char* name : {"RADIO_OFF", "RADIO_ON", "RADIO_OFF_HOVER", "RADIO_ON_HOVER"})
        AddFrame(name, 12, 12);
    Options_CategorySelect* row = Place();
    ASSERT_TRUE(row->IsRadioMode());
    row->AddCategory("ROAD");
    row->AddCategory("RALLY");
    // 200 - 3 x 32 - 2 x 12 = 80 for 45 units of text: full size; each span has 16 more.
    const auto& categories = row->GetCategories();
    EXPECT_EQ(categories[0].rightX - categories[0].leftX, 20 + 16);

    screens_->SetCursorPosition(100 + categories[0].leftX + 1, 60);
    ASSERT_TRUE(row->SelectCategory("RALLY"));
    const std::vector<GlyphRun> runs = Draw(row);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, 1); // radio rows draw every text in the first font
    EXPECT_EQ(runs[1].font, 1);
    EXPECT_EQ(runs[0].left, 100 + categories[0].leftX + 16);
    EXPECT_NE(row->FindImage("RADIO_OFF_HOVER"), nullptr); // ROAD: hovered, not selected
    EXPECT_NE(row->FindImage("RADIO_ON"), nullptr);        // RALLY: selected
    EXPECT_EQ(row->FindImage("RADIO_OFF"), nullptr);
    EXPECT_EQ(row->FindImage("RADIO_ON_HOVER"), nullptr);
}

} // namespace
