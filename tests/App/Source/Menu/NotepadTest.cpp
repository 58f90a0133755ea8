// The notepad: where lines break, how the caret moves and scrolls, the text's length
// limit, the held scroll arrow's repeat, a text area too narrow for one character, and the
// text field that edits a text of its own.
// The test font's glyphs are 5 units wide and its lines 10 high; the notepad's text area
// is 50 units wide (ten characters) and shows six lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/notepad.h"
#include "App/Source/VehicleData/garage.h"
#include "Platform/Window/Window.h"
#include "WidgetTestSupport.h"
#include "support/SteeringLetters.h"

namespace {
using namespace tarn;

constexpr uint16_t kBackspace = 14, kHome = 199, kEnd = 207, kUp = 200, kDown = 208, kDelete = 211, kRight = 205;

class NotepadTest : public widget_test::WidgetTest {
protected:
    void TearDown() override
    {
        Garage::Instance().Reset();
        WidgetTest::TearDown();
    }

    // A notepad at 0..80 x 0..70 whose scroll bar runs from x 60, y 10 to 60.
    Options_GarageNotepad* Notepad(const char* notes, int scrollLeft = 60)
    {
        Garage::Instance().GetSetup().notes = notes;
        auto* notepad = new Options_GarageNotepad();
        notepad->AddOffsetPoint(static_cast<int16_t>(scrollLeft), 10);
        notepad->AddOffsetPoint(80, 60);
        Place(notepad, 0, 70, 0, 80);
        notepad->Init();
        notepad->OnPageEnter();
        return notepad;
    }

    static std::vector<int> LineStarts(const Options_GarageNotepad& notepad)
    {
        std::vector<int> starts{0};
        const int length = static_cast<int>(std::string(notepad.GetText()).size());
        for (int s = notepad.NextLineStart(0); s < length; s = notepad.NextLineStart(s))
            starts.push_back(s);
        return starts;
    }

    static void Key(Options_GarageNotepad& notepad, uint16_t code) { notepad.OnKeys(&code, 1); }

    static void Type(Options_GarageNotepad& notepad, char c)
    {
        constexpr int kKey = 0x1E;
        plat::PostKeyEvent(kKey, true, static_cast<unsigned char>(c));
        plat::PostKeyEvent(kKey, false);
        Key(notepad, kKey);
    }
};

TEST_F(NotepadTest, LinesBreakAfterBlanksInsideLongWordsAndAfterNewlines)
{
    struct Case {
        const char* text;
        std::vector<int> starts;
        int lines;
    } cases[] = {
        {"aaaa bbbb cccc", {0, 10}, 2},
        {"aaa bbbbbbbb", {0, 4}, 2},
        {"abcdefghijklmno", {0, 10}, 2},
        {"ab\ncd\n", {0, 3}, 3},
        {"", {0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Options_GarageNotepad* notepad = Notepad(c.text);
        EXPECT_EQ(notepad->GetWrapWidth(), 50);
        EXPECT_EQ(notepad->GetVisibleLines(), 6);
        EXPECT_EQ(LineStarts(*notepad), c.starts);
        EXPECT_EQ(notepad->GetLineCount(), c.lines);
    }
}

TEST_F(NotepadTest, ATextAreaNarrowerThanACharacterStillShowsOneALine)
{
    Options_GarageNotepad* notepad = Notepad("abc", 10);
    EXPECT_LT(notepad->GetWrapWidth(), 5);
    EXPECT_EQ(notepad->NextLineStart(0), 1);
    EXPECT_EQ(notepad->GetLineCount(), 3);
    EXPECT_EQ(notepad->CharAtPoint(7, 17), 1);
    EXPECT_EQ(notepad->CharAtPoint(7, 27), 3); // right of the last line: the end
    int32_t t = 0, b = 0, l = 0, r = 0;
    notepad->DrawContent(t, b, l, r);
}

TEST_F(NotepadTest, ANotepadWithoutAFontShowsNoLines)
{
    auto notepad = std::make_unique<Options_GarageNotepad>();
    notepad->SetRect(0, 70, 0, 80);
    notepad->Init();
    EXPECT_EQ(notepad->GetLineHeight(), 0);
    EXPECT_EQ(notepad->GetVisibleLines(), 0);
    EXPECT_EQ(notepad->CharAtPoint(30, 30), 0);
}

TEST_F(NotepadTest, KeysMoveAndEditAtTheEndsWithoutHarm)
{
    Options_GarageNotepad* notepad = Notepad("abcdefgh ij");
    Key(*notepad, kBackspace);
    EXPECT_STREQ(notepad->GetText(), "abcdefgh ij");
    EXPECT_EQ(notepad->GetCursor(), 0);
    Key(*notepad, kEnd);
    Key(*notepad, kDelete);
    EXPECT_STREQ(notepad->GetText(), "abcdefgh ij");
    Key(*notepad, kBackspace);
    EXPECT_STREQ(notepad->GetText(), "abcdefgh i");
    EXPECT_TRUE(Garage::Instance().GetSetup().modified);

    // Up from the first line keeps the caret there, at the character nearest its place.
    Key(*notepad, kHome);
    Key(*notepad, kRight);
    Key(*notepad, kRight);
    Key(*notepad, kUp);
    EXPECT_EQ(notepad->GetCursor(), 2);
    // "abcdefgh " and "i": down goes to the end of the short last line.
    Key(*notepad, kDown);
    EXPECT_EQ(notepad->GetCursor(), 10);
}

TEST_F(NotepadTest, AFullTextTakesNoMoreCharactersButASelectionIsStillRemoved)
{
    const std::string full(Options_GarageNotepad::kMaxText, 'x');
    Options_GarageNotepad* notepad = Notepad(full.c_str());
    Key(*notepad, kEnd);
    Type(*notepad, 'y');
    EXPECT_EQ(std::string(notepad->GetText()), full);

    notepad->SetCursor(0, 3);
    Type(*notepad, 'y');
    EXPECT_EQ(std::string(notepad->GetText()), "y" + full.substr(3));
}

TEST_F(NotepadTest, ACaretJustBelowTheWindowScrollsALineAndOneFurtherAWindow)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += std::to_string(i % 10) + "\n";
    Options_GarageNotepad* notepad = Notepad(text.c_str());
    notepad->SetCursor(12, 12); // line 6, just below lines 0..5
    notepad->EnsureCursorVisible();
    EXPECT_EQ(notepad->GetFirstLine(), 1);
    notepad->SetCursor(18, 18); // line 9: three below the window of lines 1..6
    notepad->EnsureCursorVisible();
    EXPECT_EQ(notepad->GetFirstLine(), 7);
    notepad->SetCursor(12, 12); // line 6, just above
    notepad->EnsureCursorVisible();
    EXPECT_EQ(notepad->GetFirstLine(), 6);
    notepad->SetCursor(0, 0);
    notepad->EnsureCursorVisible();
    EXPECT_EQ(notepad->GetFirstLine(), 0);
}

TEST_F(NotepadTest, AHeldScrollArrowRepeatsAfterItsDelayThenEveryEighthOfASecond)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "line\n";
    Options_GarageNotepad* notepad = Notepad(text.c_str());
    screens_->SetCursorPosition(70, 65);
    notepad->OnPress();
    EXPECT_EQ(notepad->GetPressMode(), Options_GarageNotepad::kArrowDownHeld);
    EXPECT_EQ(notepad->GetFirstLine(), 1);
    std::vector<int> scrolledAt;
    screens_->SetFrameDelta(0.04f);
    for (int frame = 1; frame <= 22; ++frame) {
        const int before = notepad->GetFirstLine();
        notepad->OnDrag();
        if (notepad->GetFirstLine() != before)
            scrolledAt.push_back(frame);
    }
    // 0.64 s is the first frame past 0.625 s; then every 0.125 s.
    EXPECT_EQ(scrolledAt, (std::vector<int>{16, 19, 22}));
    notepad->OnRelease();
    EXPECT_EQ(notepad->GetPressMode(), Options_GarageNotepad::kNoPress);
}

// "a" and "n" drive the car by default, and the keyboard reads a key bound to a driving
// control as held: it reports an event in every frame the key is down. A short press,
// which lasts a few frames, still types its letter once, like that of a key not bound.
TEST_F(NotepadTest, AShortPressOfALetterThatSteersTypesItOnce)
{
    constexpr float kFrame = 1.0f / 60.0f;
    testing_support::BindSteeringLetters();
    Options_GarageNotepad* notepad = Notepad("");
    // Each frame the focused notepad gets the keyboard's events, as the menus hand them on.
    testing_support::TypeNonaInShortPresses([&] {
        HWInput::PollKeyboard(kFrame);
        const KeyboardDevice& keyboard = HWInput::GetKeyboard();
        if (keyboard.eventCount > 0)
            notepad->OnKeys(keyboard.events, keyboard.eventCount);
    });
    HWInput::Reset();
    EXPECT_STREQ(notepad->GetText(), "nona");
}

TEST_F(NotepadTest, TheTextFieldEditsATextOfItsOwnThatEachPageEntryEmpties)
{
    Garage::Instance().GetSetup().notes = "garage notes";
    auto* field = new O_TextEdit();
    field->AddOffsetPoint(60, 10);
    field->AddOffsetPoint(80, 60);
    Place(field, 0, 75, 0, 80);
    field->Init();
    field->OnPageEnter();
    EXPECT_EQ(field->GetVisibleLines(), (75 - 10) / 10);
    EXPECT_EQ(field->GetLineHeight(), 10);
    EXPECT_EQ(field->GetWrapWidth(), 60 - 10);
    EXPECT_STREQ(field->GetText(), "");

    Type(*field, 'h');
    Type(*field, 'i');
    EXPECT_STREQ(field->GetText(), "hi");
    EXPECT_STREQ(Garage::Instance().GetSetup().notes.CStr(), "garage notes");
    field->OnPageEnter();
    EXPECT_STREQ(field->GetText(), "");
}

} // namespace
