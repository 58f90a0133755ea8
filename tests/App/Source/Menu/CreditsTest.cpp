// The credits scroller: its selector of the game and the add-ons, the scrolling by hand
// and on its own, the headers and logos, and the team video pictures' team data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Frame/addons.h"
#include "App/Source/Menu/categoryselect.h"
#include "App/Source/Menu/credits.h"
#include "App/Source/Profile/plrfile.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

class CreditsTest : public widget_test::WidgetTest {
protected:
    static constexpr const char* kBig = "UIData\\Fonts\\Big.tga";

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(widget_test::WidgetTest::SetUp());
        testing_support::FontSheetLayout layout;
        layout.height = 100;
        layout.glyphWidth = [](int) { return 5; };
        WriteContentFile("UIData/Fonts/Big.tga", testing_support::FontSheetTga(layout));
        ::VfsReset();
        ::SetPlatformFileSystemActive(1);
        MenuFont* big = screens_->AddFont(kBig);
        ASSERT_NE(big, nullptr);
        big->scaleY = 2.5f; // lines 20 high
        set_.SetFont2(kBig);
        // The add-ons: one alone, two under a group.
        WriteContentFile("GameData/AddonInfo/Tarrow.gdb", "Name = Tarrow\nGroupName = Circuits\n");
        WriteContentFile("GameData/AddonInfo/Tova.gdb", "Name = TOVA\nGroupName = Circuits\n");
        AddonTable::Instance().Build();
        AddonTable::Instance().Activate(false);
        selector_ = Place(new Options_CategorySelect(), 0, 30, 0, 600);
        credits_ = Place(new Options_Credits(), 100, 400, 0, 400);
        screens_->SetFrameDelta(0.001f);
    }
    void TearDown() override
    {
        AddonTable::Destroy();
        widget_test::WidgetTest::TearDown();
    }
    std::vector<std::string> Categories() const
    {
        std::vector<std::string> names;
        for (const auto& category : selector_->GetCategories())
            names.push_back(category.text);
        return names;
    }
    void Frame(float dt = 0.001f)
    {
        screens_->SetFrameDelta(dt);
        int32_t t, b, l, r;
        credits_->DrawContent(t, b, l, r);
    }

    Options_CategorySelect* selector_ = nullptr;
    Options_Credits* credits_ = nullptr;
};

TEST_F(CreditsTest, TheSelectorListsTheGameThenEachGroupOnceOrTheAddonName)
{
    WriteContentFile("UIData/credits.dok", "One\r\nTwo\n");
    WriteContentFile("UIData/credits_tarrow.dok", "Circuit people\n");
    credits_->OnPageEnter();
    EXPECT_EQ(Categories(), (std::vector<std::string>{"VORANTE", "Quenmor", "Circuits"}));
    EXPECT_EQ(credits_->GetSelector(), selector_);
    ASSERT_EQ(credits_->GetLineCount(), 2);
    EXPECT_STREQ(credits_->GetLine(0)->GetText(), "One");
    EXPECT_EQ(credits_->GetScrollOffset(), 300);

    // Another entry reloads at offset 300; a group takes its first add-on's file.
    credits_->SetScrollOffset(12);
    ASSERT_TRUE(selector_->SelectCategory("Circuits"));
    Frame();
    EXPECT_STREQ(credits_->GetSource(), "Circuits");
    ASSERT_EQ(credits_->GetLineCount(), 1);
    EXPECT_STREQ(credits_->GetLine(0)->GetText(), "Circuit people");
    EXPECT_EQ(credits_->GetScrollOffset(), 300);

    // An add-on whose credits file is missing leaves the box empty.
    ASSERT_TRUE(selector_->SelectCategory("Quenmor"));
    Frame();
    EXPECT_EQ(credits_->GetLineCount(), 0);

    credits_->OnPageLeave();
    EXPECT_TRUE(selector_->GetCategories().empty());
    EXPECT_STREQ(credits_->GetSource(), "");
}

TEST_F(CreditsTest, HoldingScrollsTenAFrameDraggingMovesTheTextAndTheScrollResumesTwoSecondsLater)
{
    WriteContentFile("UIData/credits.dok", "Line\n");
    credits_->OnPageEnter();
    screens_->SetCursorPosition(200, 200);
    Frame();
    const int32_t start = credits_->GetScrollOffset();
    credits_->OnPress();
    Frame();
    Frame();
    EXPECT_EQ(credits_->GetScrollOffset(), start - 20);
    screens_->SetCursorPosition(200, 170);
    Frame();
    EXPECT_EQ(credits_->GetScrollOffset(), start - 20 + 30);
    EXPECT_TRUE(credits_->IsDragged());
    Frame(); // the mouse stands still after a drag: no more holding scroll
    EXPECT_EQ(credits_->GetScrollOffset(), start + 10);
    credits_->OnRelease();
    EXPECT_FALSE(credits_->IsDragged());
    // On its own: one unit once more than 0.01 s has passed, never more in a frame.
    Frame(0.5f);
    EXPECT_EQ(credits_->GetScrollOffset(), start + 9);
    Frame(0.005f);
    EXPECT_EQ(credits_->GetScrollOffset(), start + 9);
    Frame(0.006f);
    EXPECT_EQ(credits_->GetScrollOffset(), start + 8);

    // After a drag the text stands until 2 s have passed.
    credits_->OnPress();
    screens_->SetCursorPosition(200, 180);
    Frame(0.001f);
    credits_->OnPress(); // still held: the button stays down without moving
    const int32_t dragged = credits_->GetScrollOffset();
    Frame(1.0f);
    EXPECT_EQ(credits_->GetScrollOffset(), dragged);
    Frame(1.5f);
    EXPECT_EQ(credits_->GetScrollOffset(), dragged - 1);
}

TEST_F(CreditsTest, HeadersLogosAndLinesOutsideTheBox)
{
    WriteContentFile("UIData/credits.dok",
                     "<HEADER>\nTitle\nName\n<LOGO>\nmissing.tga\nAfter\n<logo>\nlogo.tga\nLast\n");
    WriteContentFile("UIData/Menu/Textures/logo.tga", testing_support::TgaFile32(4, 30, std::vector<uint32_t>(120, ~0u)));
    credits_->OnPageEnter();
    credits_->SetScrollOffset(110);
    Frame(0.0f);
    const auto& drawn = credits_->GetDrawnLines();
    // The header tag takes a line's room in FONT1, the title is in FONT2 (20 high), the
    // next line in FONT1 again; the missing logo takes no room.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0].text, "Title");
    EXPECT_EQ(drawn[0].y, 120);
    EXPECT_EQ(drawn[0].font, kBig);
    EXPECT_EQ(drawn[1].text, "Name");
    EXPECT_EQ(drawn[1].y, 140);
    EXPECT_EQ(drawn[1].font, kFont);
    EXPECT_EQ(drawn[2].text, "After");
    EXPECT_EQ(drawn[2].y, 150); // a logo's room stands for its tag's: none for a missing one
    EXPECT_EQ(drawn[3].text, "logo.tga");
    EXPECT_EQ(drawn[3].y, 160);
    EXPECT_EQ(drawn[4].text, "Last");
    EXPECT_EQ(drawn[4].y, 190);

    // A line cut by the box's top is not drawn but keeps its room.
    credits_->SetScrollOffset(85);
    Frame(0.0f);
    ASSERT_FALSE(credits_->GetDrawnLines().empty());
    EXPECT_EQ(credits_->GetDrawnLines()[0].text, "Name");
    EXPECT_EQ(credits_->GetDrawnLines()[0].y, 115);

    // Once the last line has gone past the top, the credits start again from below.
    credits_->SetScrollOffset(-1000);
    Frame(0.0f);
    EXPECT_EQ(credits_->GetScrollOffset(), 400);
}

TEST_F(CreditsTest, TheVideoPicturesKeepTheirTeamDataAndDrawNothingWithoutAVideo)
{
    auto* colored = Place(new Options_PictureTeamColoredBink(), 0, 100, 0, 100);
    EXPECT_FALSE(colored->IsBusy());
    EXPECT_EQ(colored->GetTeamColor(), Options_PictureTeamColoredBink::kRecolour) << "no vehicle entry";
    colored->OnLoaded();
    EXPECT_EQ(colored->GetStoredColor(), Options_PictureTeamColoredBink::kRecolour);
    const size_t before = device_->Calls().size();
    int32_t t, b, l, r;
    colored->DrawContent(t, b, l, r);
    EXPECT_EQ(device_->Calls().size(), before);

    auto* theme = Place(new Options_TeamThemeMainPageBinkDisplay(), 0, 100, 0, 100);
    gPlayerFile[pf::VehicleFile].Set("Teams\\Q\\q01.car");
    theme->Update();
    EXPECT_STREQ(theme->GetVehicleFile(), "Teams\\Q\\q01.car");
    gPlayerFile[pf::VehicleFile].Set("");
}

} // namespace
