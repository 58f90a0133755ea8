// The buttons and texts on the device: the multi-line button's one and two lines, its
// fonts by state, dimming and narrowing; the toggle bound to a flag; the movie button
// without a movie; the animated caption; the text box's wrapping, file and scrolling; and
// the three-colour frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/O_TextBox.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFont.h"
#include "GizmoTestSupport.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using tarn::test::AddLayer;
using tarn::test::AddPage;
using tarn::test::TestScreens;
using testing_support::FontSheetLayout;
using testing_support::FontSheetTga;
using testing_support::ProgramTest;
using testing_support::RecordingDisplayDevice;

namespace {

// Every glyph of the test sheets is 5 units wide; a line is 8 high.
const char* const kFonts[] = {"UIData\\Fonts\\F1.tga", "UIData\\Fonts\\F2.tga", "UIData\\Fonts\\F3.tga",
                              "UIData\\Fonts\\F4.tga"};

// A line as drawn: the font it came from (1 to 4), its left and top, and the left of its
// last glyph.
struct Line {
    // Stays 0 when the copied image belongs to none of the four fonts.
    int font;
    // For a line of one glyph, last equals left.
    float left, top, last;
};

// The fixture runs the real drawing code against a device that records its calls, so the tests can
// judge text by where its glyphs were copied. Fonts are generated sheets of fixed glyph size,
// which makes every expected position simple arithmetic.
class ButtonsAndTextsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        tarn::test::SetMenuScreen(0.1f);
        FontSheetLayout layout;
        layout.height = 100;
        // One width for every character: a text of n glyphs is 5n wide at scale 1, and its last
        // glyph starts at left + 5(n - 1).
        layout.glyphWidth = [](int) { return 5; };
        for (const char* name : {"F1", "F2", "F3", "F4"})
            WriteContentFile(std::string("UIData/Fonts/") + name + ".tga", FontSheetTga(layout));
        // The sheets are written before the file system is reset and switched on, and the fonts
        // are loaded after that. A test that adds a file of its own repeats both calls.
        VfsReset();
        SetPlatformFileSystemActive(1);
        // Held as a plain pointer and not deleted here; TearDown ends it through
        // Options_Screens::Destroy().
        screens_ = new TestScreens();
        // The lines are read from the glyphs' copies: no text is copied whole.
        for (int n = 0; n < 4; ++n) {
            MenuFont* font = screens_->AddFont(kFonts[n]);
            ASSERT_NE(font, nullptr);
            // Drawn() depends on this: a text copied as one image would leave no separate glyph
            // positions to read.
            font->font->keepTexts = false;
        }
        page_ = AddPage(*screens_, AddLayer(*screens_, "MAIN"), "A");
        // Font n of the set is kFonts[n - 1], so the font numbers in a Line are those of the
        // attribute set.
        set_.SetFont1(kFonts[0]);
        set_.SetFont2(kFonts[1]);
        set_.SetFont3(kFonts[2]);
        set_.SetFont4(kFonts[3]);
    }

    void TearDown() override
    {
        // The screens go first, while the program's state they were built on is still in place.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
        cubeFontVertices::Reset();
    }

    template <typename Gizmo>
    Gizmo* Add(Gizmo* gizmo, int top, int bottom, int left, int right)
    {
        // Note the order of the sides: top, bottom, left, right. All gizmos added this way share
        // the fixture's one attribute set, so a change to set_ reaches every one of them.
        gizmo->SetRect(top, bottom, left, right);
        gizmo->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(gizmo, page_);
        return gizmo;
    }

    // The lines drawn since the last clear: glyph copies of one row and one font.
    std::vector<Line> Drawn() const
    {
        // A new line begins when the row or the font changes, and otherwise the glyph just extends
        // the current one. "Abcd" copied at x 300, 305, 310 and 315 becomes one line with left 300
        // and last 315. Two texts drawn one after the other on the same row in the same font would
        // be merged.
        std::vector<Line> lines;
        for (const testing_support::DeviceCall& copy : device_->CallsOf("CopyRect")) {
            int font = 0;
            // The font is recognised by its image, compared with the second pointer recorded for
            // the copy.
            for (int n = 0; n < 4; ++n)
                if (copy.pointers.at(1) == screens_->FindFont(kFonts[n])->font->image)
                    font = n + 1;
            const float x = float(copy.ints[0]), y = float(copy.ints[1]);
            if (lines.empty() || lines.back().top != y || lines.back().font != font)
                lines.push_back({font, x, y, x});
            else
                lines.back().last = x;
        }
        return lines;
    }

    int Draw(Options_MultiLineButton* button)
    {
        // Clearing first limits a following Drawn() to this one drawing. The result is that of
        // DrawCaptions: 0 when drawn, -1 when there was nothing to draw.
        device_->ClearCalls();
        int32_t top = 0, bottom = 0, left = 0, right = 0;
        return button->DrawCaptions(top, bottom, left, right);
    }

    RecordingDisplayDevice* device_ = nullptr;
    TestScreens* screens_ = nullptr;
    Options_Page* page_ = nullptr;
    Options_GizmoBaseAttributes set_;
};

TEST_F(ButtonsAndTextsTest, CaptionTwoGivesASecondLineUnlessItIsAnAlignmentLetter)
{
    // The single line's top is 200 + (40 - 8) / 2 = 216. With two lines the tops are 200 + 8 = 208
    // and 208 + 8 + 8 = 224. Their lefts are measured from the middle, 400: 400 - 10 = 390 and 400
    // - 15 = 385. The last glyphs follow at 390 + 15 = 405 and 385 + 25 = 410. The second line
    // uses the second font.
    struct Case {
        const char* caption2;
        std::vector<Line> lines;
    } cases[] = {
        // One line, in the box from the button's left, centred on the button's height.
        {"c", {{1, 300, 216, 315}}},
        // Two lines of 8 in a button 40 high: three gaps of (40 - 16) / 3 = 8; each line
        // centred on the button's width: "Abcd" is 20 wide, "Second" 30.
        {"Second", {{1, 390, 208, 405}, {2, 385, 224, 410}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption2);
        auto* button = Add(new Options_MultiLineButton(), 200, 240, 300, 500);
        button->SetCaption1Text("Abcd");
        button->SetCaption2(c.caption2);
        button->Init();
        EXPECT_EQ(button->HasSecondLine(), c.lines.size() == 2);
        ASSERT_EQ(Draw(button), 0);
        const std::vector<Line> drawn = Drawn();
        ASSERT_EQ(drawn.size(), c.lines.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].font, c.lines[i].font) << "line " << i;
            EXPECT_FLOAT_EQ(drawn[i].left, c.lines[i].left) << "line " << i;
            EXPECT_FLOAT_EQ(drawn[i].top, c.lines[i].top) << "line " << i;
            EXPECT_FLOAT_EQ(drawn[i].last, c.lines[i].last) << "line " << i;
        }
    }
}

TEST_F(ButtonsAndTextsTest, TheSingleLineTakesTheFontOfTheVisualState)
{
    auto* button = Add(new Options_MultiLineButton(), 200, 240, 300, 500);
    button->SetCaption1Text("Go");
    // Indexed by state: 0 to 3 take fonts 1 to 4, and state 4 goes back to the first font.
    const int fonts[] = {1, 2, 3, 4, 1};
    for (int state = 0; state < 5; ++state) {
        SCOPED_TRACE(state);
        button->SetState(state);
        Draw(button);
        const std::vector<Line> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].font, fonts[state]);
    }
}

TEST_F(ButtonsAndTextsTest, ADisabledButtonDimsItsFontsForOneDrawingOnly)
{
    auto* button = Add(new Options_MultiLineButton(), 200, 240, 300, 500);
    button->SetCaption1Text("Abcd");
    button->SetCaption2("Second");
    // Alpha 2 divided by 3 is nothing: the dimmed first line is not drawn at all.
    MenuFont* font1 = screens_->FindFont(kFonts[0]);
    MenuFont* font2 = screens_->FindFont(kFonts[1]);
    // The colour is kept both in the menu font and in the engine font beneath it, so both are set
    // alike and both are checked after the drawing.
    font1->colour = 0x02FFFFFFu;
    font1->font->SetColor(0x02FFFFFFu);
    font2->colour = 0x90FFFFFFu;
    font2->font->SetColor(0x90FFFFFFu);
    ASSERT_EQ(Draw(button), 0);
    // Undimmed, an alpha of 2 is still enough for the first line to be drawn.
    ASSERT_EQ(Drawn().size(), 2u);

    button->SetDisabled(true);
    ASSERT_EQ(Draw(button), 0);
    const std::vector<Line> dimmed = Drawn();
    ASSERT_EQ(dimmed.size(), 1u);
    // The second line survives: its alpha of 0x90 is 144, and 144 / 3 = 48 is still visible.
    EXPECT_EQ(dimmed[0].font, 2);
    // The fonts are shared by other gizmos, so dimming must be undone before the call returns or
    // it would spread to them and deepen with every drawing.
    for (MenuFont* font : {font1, font2}) {
        EXPECT_EQ(font->colour, font == font1 ? 0x02FFFFFFu : 0x90FFFFFFu);
        EXPECT_EQ(font->font->colour, font->colour);
    }

    // Without an attribute set there is nothing to draw in, disabled or not.
    auto* bare = new Options_MultiLineButton();
    bare->SetRect(0, 40, 0, 200);
    bare->SetCaption1Text("Abcd");
    screens_->AddGizmoToPage(bare, page_);
    bare->SetDisabled(true);
    EXPECT_EQ(Draw(bare), -1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ButtonsAndTextsTest, AWideCaptionIsNarrowedToTheButtonOrToTheWidthLimit)
{
    // 60 glyphs are 300 wide: narrowed to the 200 of the box, every glyph starts 10/3 on.
    auto* button = Add(new Options_MultiLineButton(), 200, 240, 300, 500);
    button->SetCaption1Text(std::string(60, 'W').c_str());
    // An alignment letter, so the caption stays a single line.
    button->SetCaption2("l");
    button->Init();
    ASSERT_EQ(Draw(button), 0);
    std::vector<Line> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].left, 300.0f);
    // The last of the 60 glyphs should start at 300 + 59 * 10 / 3, about 496.7. The bounds, 490
    // and about 497.7, leave room for rounding to whole pixels.
    EXPECT_LE(drawn[0].last, 500.0f - 5.0f * 200.0f / 300.0f + 1.0f);
    EXPECT_GE(drawn[0].last, 490.0f);

    // With a limit of 150 the font's horizontal scale is halved for this call.
    button->SetWidthLimit(150);
    MenuFont* font = screens_->FindFont(kFonts[0]);
    ASSERT_EQ(Draw(button), 0);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].left, 300.0f);
    EXPECT_NEAR(drawn[0].last, 300.0f + 59 * 2.5f, 1.0f);
    // The narrowing must not stay in the shared font, or later texts would be drawn narrow as
    // well.
    EXPECT_EQ(font->scaleX, 1.0f);
    EXPECT_EQ(font->scaleY, 1.0f);
}

TEST_F(ButtonsAndTextsTest, AnEmptyCaptionDrawsNothing)
{
    auto* button = Add(new Options_MultiLineButton(), 200, 240, 300, 500);
    // A second caption alone is not enough: without the first, nothing is drawn and the call
    // returns -1.
    button->SetCaption2("Second");
    EXPECT_EQ(Draw(button), -1);
    EXPECT_TRUE(Drawn().empty());
}

// A toggle bound to a flag of the test's, or to none.
class FlagToggle : public Options_ToggleButton {
public:
    FlagToggle(int32_t invert, int32_t* flag) : Options_ToggleButton(invert), flag_(flag) {}
    int32_t* GetBoundFlag() override { return flag_; }

private:
    // Not owned: it points at a variable of the test, so the toggle may be synced or pressed only
    // while that variable is in scope.
    int32_t* flag_;
};

TEST_F(ButtonsAndTextsTest, AToggleShowsAndFlipsItsFlagAndIsDisabledWithoutOne)
{
    std::vector<gizmo_test::RecordingAction::Run> runs;
    // Without inversion the visual state equals the flag, 1 then 0. With it the state is the
    // reverse, 0 then 1, while the press changes the flag in the same way.
    for (int32_t invert : {0, 1}) {
        SCOPED_TRACE(invert);
        int32_t flag = 1;
        auto* toggle = Add(new FlagToggle(invert, &flag), 100, 140, 100, 300);
        toggle->AddClickAction(new gizmo_test::RecordingAction(&runs, invert));
        toggle->SyncWithFlag();
        EXPECT_EQ(toggle->GetVisualState(), invert ? 0 : 1);
        // Emptied so that the count below covers this press alone.
        runs.clear();
        EXPECT_EQ(toggle->OnPress(), 0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(runs.size(), 1u);
        // The press changes the flag; the state is compared after another sync has read it back.
        toggle->SyncWithFlag();
        EXPECT_EQ(toggle->GetVisualState(), invert ? 1 : 0);
    }
    auto* unbound = Add(new FlagToggle(0, nullptr), 200, 240, 100, 300);
    // The sync is what disables a toggle with no flag, and a press then returns -1.
    unbound->SyncWithFlag();
    EXPECT_TRUE(unbound->IsDisabled());
    EXPECT_EQ(unbound->OnPress(), -1);

    // The class's own flag is what a plain toggle shows.
    Options_ToggleButton own(0);
    ASSERT_NE(own.GetBoundFlag(), nullptr);
    EXPECT_EQ(own.OnPress(), 0);
    EXPECT_EQ(*own.GetBoundFlag(), 1);
}

TEST_F(ButtonsAndTextsTest, AMovieButtonWithoutItsMovieDrawsNothingAndStillClicks)
{
    std::vector<gizmo_test::RecordingAction::Run> runs;
    auto* button = Add(new Options_BinkAnimButton(), 100, 140, 100, 300);
    button->SetCaption1Text("Intro");
    button->SetCaption2("Intro");
    button->AddClickAction(new gizmo_test::RecordingAction(&runs, 1));
    button->Init();
    EXPECT_FALSE(button->HasMovie());
    device_->ClearCalls();
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    button->DrawContent(top, bottom, left, right);
    EXPECT_TRUE(device_->Calls().empty());
    EXPECT_EQ(button->OnPress(), 0);
    EXPECT_EQ(runs.size(), 1u);

    // A new caption 1 opens the movie again: its file is asked for once more.
    cubeErrorTrack::SetError(0, "none");
    button->DrawContent(top, bottom, left, right);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "none");
    button->SetCaption1Text("Other");
    button->DrawContent(top, bottom, left, right);
    // The path names INTRO although caption 1 is now "Other": the file name comes from caption 2,
    // and caption 1 merely triggers the new attempt.
    EXPECT_NE(std::string(cubeErrorTrack::GetText()).find("UIDATA\\MOVIES\\INTRO.BIK"), std::string::npos)
        << cubeErrorTrack::GetText();
}

TEST_F(ButtonsAndTextsTest, AnAnimatedCaptionStaysInStateZeroAndTakesNoPresses)
{
    auto* gizmo = Add(new Options_Animation_Gizmo(), 100, 140, 100, 300);
    // Every other state is refused, so the state stays at 0 throughout.
    for (int state : {1, 2, 3, 4}) {
        gizmo->SetState(state);
        EXPECT_EQ(gizmo->GetVisualState(), 0) << state;
    }
    EXPECT_EQ(gizmo->OnMouseEnter(), 0);
    EXPECT_EQ(gizmo->GetVisualState(), 0);
    EXPECT_EQ(gizmo->OnPress(), -1);
    EXPECT_EQ(gizmo->OnRelease(), -1);
    EXPECT_FALSE(gizmo->IsFocusable());

    // Its caption is centred in it, in FONT1.
    gizmo->SetCaption1Text("Abcd");
    device_->ClearCalls();
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    gizmo->DrawContent(top, bottom, left, right);
    const std::vector<Line> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].font, 1);
    // Centred both ways: 100 + (200 - 20) / 2 = 190 across and 100 + (40 - 8) / 2 = 116 down.
    EXPECT_FLOAT_EQ(drawn[0].left, 190.0f);
    EXPECT_FLOAT_EQ(drawn[0].top, 116.0f);
}

TEST_F(ButtonsAndTextsTest, TheTextBoxWrapsWordsAndCutsAWordWiderThanALine)
{
    // Inner width 50: ten glyphs.
    auto* box = Add(new Options_TextBox(), 100, 200, 100, 200);
    // The two points are the corners of the inner rectangle, relative to the box. The text wraps
    // to its width of 50, and its height of 80 gives 80 / 8 = 10 visible lines.
    box->AddOffsetPoint(0, 0);
    box->AddOffsetPoint(50, 80);
    box->WrapText("aa bb cc dd\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n\nx");
    // "aa bb cc" takes 40 units and adding " dd" would make 55, so "dd" moves down. The 26 letters
    // have no space to break at and come out as 11, 11 and 4. The carriage return is dropped and
    // the empty line yields no entry.
    const std::vector<std::string> expected = {"aa bb cc", "dd", "ABCDEFGHIJK", "LMNOPQRSTUV", "WXYZ", "x"};
    ASSERT_EQ(box->GetLineCount(), static_cast<int>(expected.size()));
    for (int n = 0; n < box->GetLineCount(); ++n)
        EXPECT_EQ(box->GetLine(n), expected[static_cast<size_t>(n)]) << n;
    EXPECT_EQ(box->GetVisibleLines(), 10);
}

TEST_F(ButtonsAndTextsTest, TheTextBoxReadsItsFileFromTheMenusFolderAndAMissingFileLeavesItEmpty)
{
    WriteContentFile("UIData/Help.txt", "one two\nthree");
    // The file was written after SetUp had prepared the file system, so that preparation is
    // repeated before the box looks for it.
    VfsReset();
    SetPlatformFileSystemActive(1);
    auto* box = Add(new Options_TextBox(), 100, 200, 100, 300);
    box->AddOffsetPoint(0, 0);
    box->AddOffsetPoint(200, 100);
    // For a text box caption 1 is a file name, looked up in the menus' folder; Init() does the
    // reading.
    box->SetCaption1Text("Help.txt");
    box->Init();
    ASSERT_EQ(box->GetLineCount(), 2);
    EXPECT_EQ(box->GetLine(0), "one two");
    EXPECT_EQ(box->GetLine(1), "three");
    box->SetCaption1Text("Missing.txt");
    // The failed read must also discard the two lines of the earlier file.
    box->Init();
    EXPECT_EQ(box->GetLineCount(), 0);
}

TEST_F(ButtonsAndTextsTest, APressedTextBoxScrollsALinePerDragWithinItsLines)
{
    // Thirty lines, four visible (32 high): the first line stays within 0 .. 30 - 2.
    auto* box = Add(new Options_TextBox(), 100, 140, 100, 300);
    box->AddOffsetPoint(0, 0);
    box->AddOffsetPoint(200, 32);
    std::string text;
    for (int n = 0; n < 30; ++n)
        text += "line" + std::to_string(n) + "\n";
    box->WrapText(text.c_str());
    ASSERT_EQ(box->GetVisibleLines(), 4);
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    // The overflow is asked for after a drawing, and that drawing must stop at the four lines that
    // fit.
    box->DrawContent(top, bottom, left, right);
    ASSERT_TRUE(box->HasOverflow());
    EXPECT_EQ(Drawn().size(), 4u);

    int y = 500;
    // Moves the cursor by dy from where it last was and lets the box notice through Update(). A
    // negative dy drags upwards, which moves towards later lines.
    auto drag = [&](int dy) {
        y += dy;
        screens_->SetCursorPosition(150, y);
        box->Update();
    };
    // Gives the box a first cursor position to measure the following moves from.
    drag(0);
    drag(-15); // not pressed: nothing moves
    EXPECT_EQ(box->GetFirstLine(), 0);
    box->OnPress();
    drag(-10); // 10 is not more than 10
    EXPECT_EQ(box->GetFirstLine(), 0);
    // 11 is past the threshold and moves the text by a single line, not in proportion to the
    // distance.
    drag(-11);
    EXPECT_EQ(box->GetFirstLine(), 1);
    // The first drag goes back from 1 to 0 and the second must stop there.
    drag(30);
    drag(30);
    EXPECT_EQ(box->GetFirstLine(), 0);
    // 40 drags are more than the 28 needed, so the first line comes to rest at the limit of 30 - 2
    // = 28.
    for (int n = 0; n < 40; ++n)
        drag(-20);
    EXPECT_EQ(box->GetFirstLine(), 28);
    box->OnRelease();
    // Long enough to scroll if the box were still held, so it shows that the release ended the
    // dragging.
    drag(30);
    EXPECT_EQ(box->GetFirstLine(), 28);
}

TEST_F(ButtonsAndTextsTest, TheFrameDrawsItsThreeLinesOpaqueAndRefusesWhatItCannotFrame)
{
    // The three colours carry no alpha; the drawn ones below have it set to FF.
    auto* frame = Add(new Options_ThreeLineOpenTopBox(0x007C7C7Cu, 0x00323232u, 0x000C0C0Cu), 100, 200, 100, 300);
    // The attribute set stays off for the whole test, including the drawing that succeeds. What
    // turns the first refusal, -1, into a drawing is the pair of offset points added next.
    frame->SetAttributeSet(nullptr);
    EXPECT_EQ(frame->DrawFrameLines(), -1);
    frame->AddOffsetPoint(20, 0);
    frame->AddOffsetPoint(180, 60);
    // Only 9 high, too low for the frame, which is reported as -2 and so can be told from the
    // missing points.
    frame->SetRect(100, 109, 100, 300);
    EXPECT_EQ(frame->DrawFrameLines(), -2);
    frame->SetRect(100, 200, 100, 300);
    device_->ClearCalls();
    ASSERT_EQ(frame->DrawFrameLines(), 0);
    const auto lines = device_->CallsOf("DrawScreenLines");
    // Five segments a line, the slant from the inner rectangle's top-left included.
    ASSERT_EQ(lines.size(), 15u);
    // Colours in drawing order. The third colour opens and closes the sequence with 2 and 3
    // segments, the first has 3 and 2 inside that, and the second has its 5 together in the
    // middle, so each line comes to 5.
    const uint32_t expected[15] = {0xFF0C0C0C, 0xFF0C0C0C, 0xFF7C7C7C, 0xFF7C7C7C, 0xFF7C7C7C,
                                   0xFF323232, 0xFF323232, 0xFF323232, 0xFF323232, 0xFF323232,
                                   0xFF7C7C7C, 0xFF7C7C7C, 0xFF0C0C0C, 0xFF0C0C0C, 0xFF0C0C0C};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(lines[i].ints[1]), expected[i]) << i;
}

} // namespace
