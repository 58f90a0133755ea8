// The dynamic popup: its wrap, its size around the place the menu file gave it, the page
// buttons it carries along, and the ways a message reaches it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/dynamicpopup.h"
#include "App/Source/Menu/popup.h"
#include "WidgetTestSupport.h"

using namespace tarn;

namespace {

// A gizmo that can be placed but does nothing. The empty overrides make the class one that can be
// created, and the tests use it where just a rectangle, a name or a type name matters.
class PlainGizmo : public Options_PassiveGizmo {
public:
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}
};

// A popup page beside the shown page, with a font 10 wide and 20 high.
class DynamicPopupTest : public widget_test::WidgetTest {
protected:
    // The base SetUp comes first because the font lookup already uses its screens_. The page is
    // made before AddPopup, which puts the popup on popupPage_.
    void SetUp() override
    {
        WidgetTest::SetUp();
        MenuFont* font = screens_->FindFont(kFont);
        ASSERT_NE(font, nullptr);
        // At these scales "AB" measures 20 by 20, so the widths below can be counted as 10 a
        // character: a popup 220 wide spans 22 characters before its margins.
        font->scaleX = 2.0f;
        font->scaleY = 2.5f;
        popupPage_ = test::AddPage(*screens_, layer_, "POPUP_PAGE");
        popup_ = AddPopup("POPUP", 300, 400, 0, 220);
    }

    // The popup gets its attribute set before Init, and its name is what ShowDynamicPopup finds it
    // by. One added with neither the set nor Init, like BARE_POPUP below, cannot be shown.
    O_DynamicPopup* AddPopup(const char* name, int top, int bottom, int left, int right)
    {
        auto* popup = new O_DynamicPopup(2);
        popup->SetName(name);
        popup->SetRect(top, bottom, left, right);
        popup->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(popup, popupPage_);
        popup->Init();
        return popup;
    }

    // The type name decides whether a popup on the same page carries the gizmo along: the default
    // one follows the popup's bottom edge, while "GENERIC_STATIC_PICTURE" stays where it is.
    PlainGizmo* AddButton(int top, int bottom, const char* typeName = "GENERIC_BUTTON")
    {
        auto* button = new PlainGizmo();
        button->SetRect(top, bottom, 10, 60);
        button->SetTypeName(typeName);
        screens_->AddGizmoToPage(button, popupPage_);
        return button;
    }

    // Gives the caption as the layout left it, separators and hyphens included, not the text that
    // was passed in.
    std::string Caption() const { return popup_->GetCaption1().GetText(); }

    Options_Page* popupPage_ = nullptr;
    O_DynamicPopup* popup_ = nullptr;
};

TEST_F(DynamicPopupTest, WhatCannotBeShownLeavesThePageAlone)
{
    float w = 0, h = 0;
    ASSERT_TRUE(screens_->MeasureText(kFont, "AB", &w, &h));
    ASSERT_EQ(w, 20.0f);
    ASSERT_EQ(h, 20.0f);

    auto* other = new PlainGizmo();
    other->SetName("NOT_A_POPUP");
    screens_->AddGizmoToPage(other, popupPage_);
    // The name is found and the type is right, but without an attribute set and Init the result is
    // still 0.
    auto* bare = new O_DynamicPopup(2);
    bare->SetName("BARE_POPUP");
    screens_->AddGizmoToPage(bare, popupPage_);

    const struct {
        const char* name;
        const char* text;
        int margin;
        // A result of 1 does not prove that the popup is on screen: a margin of 0 gives 1 for a
        // good name and text, yet page and caption stay as they were.
        int result;
    } cases[] = {
        {"POPUP", "", 25, 0},        {"POPUP", nullptr, 25, 0},    {"", "TEXT", 25, 0},
        {"POPUP", "TEXT", 0, 1},     {"NOBODY", "TEXT", 25, 0},    {"NOT_A_POPUP", "TEXT", 25, 0},
        {"BARE_POPUP", "TEXT", 25, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowDynamicPopup(c.name, c.text, c.margin, false), c.result) << c.name;
        EXPECT_STREQ(screens_->GetCurrentPageName(), "PAGE") << c.name;
        EXPECT_EQ(Caption(), "") << c.name;
    }
}

TEST_F(DynamicPopupTest, TextIsWrappedToThePopupWidth)
{
    const struct {
        // A break inside the text is written as the two characters backslash and n, not as a
        // newline; the second case turns it into a separator after AB.
        const char* text;
        int right; // the popup's left is 0
        // "~|~" separates the lines, and a wrapped text starts with a blank. When the first word
        // has to be cut, that blank is a line of its own: the 40 letters become the blank, 15
        // letters with a hyphen, 15 more with a hyphen, and the last 10.
        const char* caption;
        // One more than the separators in the caption, with a leading blank line counted too: nine
        // separators in the last case make 10.
        int lines;
    } cases[] = {
        {"AAAAAAAAAA BBBBBBBBBB CCCCCCCC", 220, " AAAAAAAAAA ~|~BBBBBBBBBB ~|~CCCCCCCC", 3},
        {"AB\\nCD EFGHIJKLMNOPQRSTUV", 220, " AB~|~CD ~|~EFGHIJKLMNOPQRSTUV", 3},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", 220,
         " ~|~ABCDEFGHIJKLMNO-~|~PQRSTUVWXYZabcd-~|~efghijklmn", 4},
        // No blank at all: one line of warning rather than nothing.
        {"      ", 40, "WARNING! NO TEXT IN POPUP!!!", 1},
        // Too narrow for two characters a line: cut two at a time, and it ends.
        {"ABCDEFGHIJ KLM", 30, " ~|~A-~|~B-~|~C-~|~D-~|~E-~|~F-~|~G-~|~HIJ ~|~KLM", 10},
    };
    for (const auto& c : cases) {
        // Showing the popup stretches its rectangle, so each case sets it anew and does not
        // inherit the height of the one before.
        popup_->SetRect(300, 400, 0, c.right);
        ASSERT_EQ(ShowDynamicPopup("POPUP", c.text, 10, false), 1) << c.text;
        EXPECT_EQ(Caption(), c.caption) << c.text;
        EXPECT_EQ(popup_->GetLineCount(), c.lines) << c.text;
        EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_PAGE");
    }

    // A text that fits stays as it is, centred: 110 - 40 / 2.
    popup_->SetRect(300, 400, 0, 220);
    ASSERT_EQ(ShowDynamicPopup("POPUP", "FITS", 10, false), 1);
    EXPECT_EQ(Caption(), "FITS");
    EXPECT_EQ(popup_->GetLineCount(), 1);
    EXPECT_EQ(popup_->GetTextLeft(), 90);

    // An empty translation has no length to divide the width by.
    popup_->SetCaption1Text("");
    popup_->SetRect(300, 400, 0, 10);
    // The layout is called directly because ShowDynamicPopup turns an empty text away with 0 and
    // would not bring it this far.
    popup_->LayoutText(10);
    EXPECT_EQ(Caption(), "WARNING! NO TEXT IN POPUP!!!");
    EXPECT_EQ(popup_->GetLineCount(), 1);
}

TEST_F(DynamicPopupTest, PopupGrowsAroundItsPlaceAndCarriesTheButtons)
{
    PlainGizmo* button = AddButton(420, 450);
    PlainGizmo* picture = AddButton(380, 460, "GENERIC_STATIC_PICTURE");
    const char* threeLines = "AAAAAAAAAA BBBBBBBBBB CCCCCCCC";

    // Three lines of 20 with two gaps of 2 make 64; the margins add 50 and the popup's own height
    // 100, so 214 in all. Half of that on either side of the given top, 300, gives 193 and 407.
    ASSERT_EQ(ShowDynamicPopup("POPUP", threeLines, 25, false), 1);
    ASSERT_EQ(popup_->GetLineCount(), 3);
    EXPECT_EQ(popup_->GetTop(), 193);
    EXPECT_EQ(popup_->GetBottom(), 407);
    EXPECT_EQ(popup_->GetTextTop(), 218);
    EXPECT_EQ(popup_->GetLineHeight() + popup_->GetLineSpacing(), 22);
    // The popup's bottom went from 400 to 407, so the button moves down by the same 7.
    EXPECT_EQ(button->GetTop(), 427);
    EXPECT_EQ(button->GetBottom(), 457);
    EXPECT_EQ(picture->GetTop(), 380);

    // The next message moves the buttons from where the menu file put them.
    ASSERT_EQ(ShowDynamicPopup("POPUP", "ONE", 25, false), 1);
    // One line makes the popup 170 high with its bottom at 385, which is 15 above the given 400,
    // so 420 becomes 405. Taking 15 from the already moved 427 would give 412.
    EXPECT_EQ(button->GetTop(), 405);
    EXPECT_EQ(button->GetBottom(), 435);
    EXPECT_EQ(popup_->GetLeft(), 0);
    EXPECT_EQ(popup_->GetRight(), 220);

    // Above the screen it is placed from 25 down instead.
    O_DynamicPopup* high = AddPopup("HIGH", 50, 150, 0, 220);
    // Centred on 50, a popup 214 high would start at -57. It starts at 25 instead and keeps its
    // full height, 25 + 214 = 239.
    ASSERT_EQ(ShowDynamicPopup("HIGH", threeLines, 25, false), 1);
    EXPECT_EQ(high->GetTop(), 25);
    EXPECT_EQ(high->GetBottom(), 239);

    // Each line is drawn one line and spacing below the last.
    ASSERT_EQ(ShowDynamicPopup("POPUP", threeLines, 25, false), 1);
    int32_t t = 0, b = 0, l = 0, r = 0;
    // Drops the calls recorded so far, so that the rows come from this one draw.
    device_->ClearCalls();
    popup_->DrawContent(t, b, l, r);
    std::vector<int> rows;
    // A line of text can take several copies at the same height, so equal neighbours are merged
    // into one row.
    for (const testing_support::DeviceCall& copy : device_->CallsOf("CopyRect"))
        if (rows.empty() || rows.back() != copy.ints[1])
            rows.push_back(copy.ints[1]);
    EXPECT_EQ(rows, (std::vector<int>{218, 240, 262}));
}

TEST_F(DynamicPopupTest, MenuFilesShowTranslatedTextThroughTheEvent)
{
    Dictionary::Add("POPUP_TEXT_ID", "Shown text");
    RegisterDynamicPopupEvents();
    NamedEvent* event = NamedEventRegistry::Instance()->CreateInstance("DP_DisplayText", "DP_DisplayText", true);
    ASSERT_NE(event, nullptr);
    auto* button = AddButton(500, 520);
    // The arguments come in the order ShowDynamicPopup takes them: popup, text, margin. The two
    // strings keep their own quotes inside the literal, and the number has none.
    for (const char* argument : {"\"POPUP\"", "\"POPUP_TEXT_ID\"", "25"})
        ASSERT_TRUE(event->AddArgument(argument, Options_BaseGizmo::kTriggerClick, "BUTTON"));
    button->RunClickActions();
    EXPECT_EQ(event->Fire(button), 1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_PAGE");
    EXPECT_EQ(Caption(), "Shown text");
    // With the popup's own 100 the height is 170, and half of it lies above 300.
    EXPECT_EQ(popup_->GetTop(), 300 - 85); // one line of 20 and 25 above and below
    EXPECT_TRUE(CloseDynamicPopup());
    // The first call has already closed the popup, so there is nothing left to close.
    EXPECT_FALSE(CloseDynamicPopup());
}

TEST(DynamicPopupHelpers, AccentsFoldAndAttributeSetsCopyTheirLook)
{
    // A writable array, because the folding works in place, one byte for one. Ten bytes become
    // plain letters and the last one passes through unchanged.
    char text[] = "\xC4\xC5\xC9\xD4\xD6\xE4\xE5\xE9\xF4\xF6\xDC";
    FoldAccents(text);
    EXPECT_STREQ(text, "AAEOOaaeoo\xDC");

    // The source also gets a release sound and a frame, so that their absence from the copy below
    // shows they are left out and were not just empty to begin with.
    Options_GizmoBaseAttributes source;
    source.SetFont1("F1");
    source.SetFont2("F2");
    source.SetFont3("F3");
    source.SetFont4("F4");
    source.SetAlignment("c");
    source.SetSecondaryOffset(0, 3, 4);
    source.SetSecondaryOffset(1, 5, 6);
    source.SetSoundClick("click.wav");
    source.SetSoundFocus("focus.wav");
    source.SetSoundRelease("release.wav");
    source.SetSize(30, 40);
    source.AddFrame(0, 10, 0, 10, nullptr, false, nullptr);
    Options_GizmoBaseAttributes copy;
    EXPECT_EQ(CopyAttributeSet(&copy, &source), &copy);
    // The first entry spells out std::pair because the list takes its element type from it; the
    // bare braces after it have no type of their own.
    for (auto [a, b] : {std::pair{&copy.font1, "F1"}, {&copy.font2, "F2"}, {&copy.font3, "F3"}, {&copy.font4, "F4"},
                        {&copy.alignment, "c"}, {&copy.soundClick, "click.wav"}, {&copy.soundFocus, "focus.wav"},
                        {&copy.soundRelease, ""}})
        EXPECT_STREQ(a->CStr(), b);
    int16_t x = 0, y = 0;
    copy.GetSecondaryOffset(1, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(copy.width, 30);
    EXPECT_EQ(copy.height, 40);
    EXPECT_EQ(copy.frames, nullptr);
}

} // namespace
