// The text entry (character classes, paste, the keys that hand over to friend gizmos,
// the password and cursor look, and the limit of the buffer it edits) and the spin
// boxes (setting ranges, the held-arrow repeat, the arrow zones, the icon strip, the
// mirror percentage and the in-session lock).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/LineParser.h"
#include "Platform/Window/Window.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
using tarn::test::LogGizmo;

// Drives text boxes and spin boxes without a real keyboard or mouse: keys are posted to the
// platform layer or handed to OnKeys, while the cursor position, frame time and clock are set on
// the screens. Text boxes are judged by their text, by the buffer they edit and by the calls their
// friend gizmos log. Spin boxes are judged by the steps they take and the setting they write. A
// box placed on the page generally needs an Update after a change of focus or of its setting
// before the new state shows.
class TextInputTest : public widget_test::WidgetTest {
protected:
    // Types the characters; whether every key was taken.
    static bool Type(Options_TextInputBox& box, const std::string& text)
    {
        // Becomes false at the first refused key, but the remaining keys are still sent.
        bool all = true;
        for (char c : text) {
            // Any key will do: the box takes the character the key reports it typed.
            constexpr int kKey = 0x1E;
            // The character travels with the press and the release carries none. Both are posted
            // before OnKeys, which receives only the key code and must look the character up.
            plat::PostKeyEvent(kKey, true, static_cast<unsigned char>(c));
            plat::PostKeyEvent(kKey, false);
            const uint16_t code = kKey;
            // OnKeys stands on the left of && so that it runs even after an earlier refusal; the
            // other way round, the rest of the text would be skipped.
            all = box.OnKeys(&code, 1) && all;
        }
        return all;
    }
};

TEST_F(TextInputTest, EachClassAcceptsItsCharacters)
{
    struct Case {
        int charClass;
        const char* accepted;
        const char* refused;
    } cases[] = {
        {Options_TextInputBox::kAnyText, "aZ9 ./:\\-\xE9", "|\x1F\t"},
        {Options_TextInputBox::kFileName, "aZ9-_ \xE9", "./:\\|\x1F"},
        {Options_TextInputBox::kAddress, "aZ9.:", " -/_|\x1F\xE9"},
        {Options_TextInputBox::kUpperAlnum, "AZ09", "az .|\x1F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charClass);
        // The text "x" keeps the box from being empty, because the file-name class refuses a space
        // as the first character.
        Options_TextInputBox box(nullptr, "x", 0, false, c.charClass, false);
        if (c.charClass == Options_TextInputBox::kAddress || c.charClass == Options_TextInputBox::kUpperAlnum)
            box.SetText("X");
        // The cast matters for \xE9: where char is signed it would otherwise arrive as a negative
        // number and not as 233.
        for (const char* p = c.accepted; *p; ++p)
            EXPECT_TRUE(box.AcceptsChar(static_cast<unsigned char>(*p))) << int(static_cast<unsigned char>(*p));
        for (const char* p = c.refused; *p; ++p)
            EXPECT_FALSE(box.AcceptsChar(static_cast<unsigned char>(*p))) << int(static_cast<unsigned char>(*p));
    }
    // A file name may not start with a space.
    Options_TextInputBox name(nullptr, nullptr, 0, false, Options_TextInputBox::kFileName, false);
    EXPECT_FALSE(name.AcceptsChar(' '));
    name.SetText("a");
    EXPECT_TRUE(name.AcceptsChar(' '));
}

TEST_F(TextInputTest, TypingTurnsKeysIntoCharactersOfTheClass)
{
    Options_TextInputBox box(nullptr, nullptr, 0, false, Options_TextInputBox::kUpperAlnum, false);
    box.SetScreens(screens_);
    // AcceptsChar refuses small letters for this class, so typing has to raise them to capitals
    // before the check.
    ASSERT_TRUE(Type(box, "ab1"));
    EXPECT_STREQ(box.GetText(), "AB1");
    // A refused character leaves the text at "AB1", so the backspace below removes the "1".
    EXPECT_FALSE(Type(box, "."));
    const uint16_t backspace = Options_TextInputBox::kBackspace;
    EXPECT_TRUE(box.OnKeys(&backspace, 1));
    EXPECT_STREQ(box.GetText(), "AB");
}

TEST_F(TextInputTest, PasteKeepsWhatFitsAndCopyIsConsumed)
{
    plat::ResetWindowSystem();
    // The headless backend has a clipboard that the test can fill itself, so the result does not
    // depend on the desktop.
    ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));
    char buffer[16] = {};
    Options_TextInputBox box(buffer, nullptr, sizeof buffer, false, Options_TextInputBox::kAnyText, false);
    plat::SetHeadlessClipboardText("abcdefghijklmnopqrstuvwxyz");
    const uint16_t paste = Options_TextInputBox::kPaste, copy = Options_TextInputBox::kCopy;
    EXPECT_TRUE(box.OnKeys(&paste, 1));
    // The 16 bytes include the closing zero: 15 of the 26 letters fit and the rest is dropped
    // without refusing the paste.
    EXPECT_STREQ(buffer, "abcdefghijklmno");
    // Copy counts as handled, so the key goes no further, and the text stays as it was.
    EXPECT_TRUE(box.OnKeys(&copy, 1));
    EXPECT_STREQ(buffer, "abcdefghijklmno");
    // A class cuts a pasted text at the first character it refuses.
    Options_TextInputBox address(nullptr, nullptr, 0, false, Options_TextInputBox::kAddress, false);
    plat::SetHeadlessClipboardText("10.0.0.1:80 x");
    address.OnKeys(&paste, 1);
    // The cut comes at the space. The "x" after it is lost as well, although this class accepts
    // letters: the paste ends there and does not filter.
    EXPECT_STREQ(address.GetText(), "10.0.0.1:80");
}

TEST_F(TextInputTest, EnterAndEscapeClickTheFirstFriendAndTabPressesTheSecond)
{
    std::vector<std::string> log;
    screens_->AddGizmoToPage(new LogGizmo(&log, "OK", 300, 300), page_);
    screens_->AddGizmoToPage(new LogGizmo(&log, "NEXT", 400, 300), page_);
    auto* box = Place(new Options_TextInputBox(nullptr, "start", 0, false, 0, false), 100, 120, 100, 300);
    // The order of these calls decides the roles: the first friend gets Enter and Escape, the
    // second gets Tab.
    box->AddFriendGizmo("OK");
    box->AddFriendGizmo("NEXT");
    struct Case {
        uint16_t key;
        const char* text;
        std::vector<std::string> log;
    } cases[] = {
        {Options_TextInputBox::kEnter, "start", {"OK:OnPress", "OK:OnRelease"}},
        {Options_TextInputBox::kEscape, "", {"OK:OnPress", "OK:OnRelease"}},
        {Options_TextInputBox::kTab, "start", {"NEXT:OnPress"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        box->SetText("start");
        screens_->SetKeyboardFocus(box);
        // Focus by itself does not start editing; the Update that follows does. This is repeated
        // for each case because a key may have ended the editing.
        box->Update();
        EXPECT_TRUE(box->IsEditing());
        // Clears whatever the change of focus may have logged, so that only the calls made by the
        // key are compared.
        log.clear();
        EXPECT_TRUE(box->OnKeys(&c.key, 1));
        EXPECT_STREQ(box->GetText(), c.text);
        EXPECT_EQ(log, c.log);
    }
    EXPECT_EQ(screens_->GetKeyboardFocus(), box); // Tab keeps the focus
}

// A commit sends a chat line or stores a text: Enter must commit once, whether it ends
// editing or passes on, and the next frame without focus must not commit again.
TEST_F(TextInputTest, EnterCommitsOnce)
{
    // Counts the commits in place of the box's own OnCommit. The inherited constructors let it be
    // built with the same arguments.
    struct CountingBox : Options_TextInputBox {
        using Options_TextInputBox::Options_TextInputBox;
        void OnCommit() override { ++commits; }
        int commits = 0;
    };
    for (const bool enterPasses : {false, true}) {
        SCOPED_TRACE(enterPasses);
        auto* box = Place(new CountingBox(nullptr, "line", 0, false, 0, enterPasses), 100, 120, 100, 300);
        screens_->SetKeyboardFocus(box);
        box->Update();
        const uint16_t enter = Options_TextInputBox::kEnter;
        EXPECT_TRUE(box->OnKeys(&enter, 1));
        // This is the next frame. A box whose editing Enter has just ended must not take the loss
        // of focus for a second commit.
        box->Update();
        EXPECT_EQ(box->commits, 1);
        // Gives up the focus, so the box of the next round does not start while this one still
        // holds it.
        screens_->SetKeyboardFocus(nullptr);
    }
}

TEST_F(TextInputTest, APasswordShowsStarsAndTheCursorBlinksOnceASecond)
{
    auto* box = Place(new Options_TextInputBox(nullptr, nullptr, 0, true, 0, false), 100, 120, 100, 300);
    box->SetText("secret");
    // Without focus there is one star for each character and no cursor.
    EXPECT_EQ(box->GetShownText(), "******");
    screens_->SetKeyboardFocus(box);
    box->Update();
    const struct {
        double clock;
        const char* shown;
    } cases[] = {{0.2, "******"}, {0.7, "******_"}, {1.1, "******"}, {1.6, "******_"}};
    // The underscore shows in the second half of each second: 0.7 and 1.6 have fractions above one
    // half, 0.2 and 1.1 do not.
    for (const auto& c : cases) {
        screens_->GetSurfaces().SetClock(c.clock);
        EXPECT_EQ(box->GetShownText(), c.shown) << c.clock;
    }
}

TEST_F(TextInputTest, TheLimitNeverPassesTheEditedBuffer)
{
    char buffer[16];
    // Leaves no zero byte in the buffer, so the end found by the later comparisons must have been
    // written by the box.
    std::memset(buffer, 'Z', sizeof buffer);
    Options_TextInputBox box(buffer, nullptr, sizeof buffer, false, 0, false);
    LineParser parser;
    parser.SetLine("maxlength=200");
    parser.ClassifyLine();
    EXPECT_TRUE(box.ReadCustomData(&parser));
    // The 200 from the custom data is cut to the size of the buffer. SetMaxLength obeys the same
    // bound, so neither way lets the box write past the 16 bytes.
    EXPECT_EQ(box.GetMaxLength(), 16);
    box.SetMaxLength(255);
    EXPECT_EQ(box.GetMaxLength(), 16);
    box.SetText(std::string(40, 'a').c_str());
    EXPECT_EQ(std::string(buffer), std::string(15, 'a'));
    // With 15 characters and the closing zero the buffer is full, so the next key is refused.
    EXPECT_FALSE(Type(box, "b"));
    EXPECT_EQ(std::strlen(buffer), 15u);
    // A limit may still be lowered.
    box.SetMaxLength(4);
    // The limit counts the closing zero, so a limit of 4 leaves three characters.
    box.SetText("abcdefgh");
    EXPECT_STREQ(buffer, "abc");
}

// ---- Spin boxes ----

class CountingSpin : public Options_SpinBox {
public:
    explicit CountingSpin(int mode) : Options_SpinBox(mode, false) {}
    // Records the direction, 1 for up and 0 for down, and changes no value, so a test can count
    // the steps that one press or drag causes.
    void StepValue(int direction) override { steps.push_back(direction); }
    std::vector<int> steps;
};

TEST_F(TextInputTest, ASettingBoxWrapsATwoValuedSettingAndStopsAtTheEndsOfLongerOnes)
{
    // With the range 0..1 either arrow flips the value: up from 1 gives 0 and down from 0 gives 1.
    // With 0..4, a step up from 4 or down from 0 changes nothing.
    struct Case {
        int minimum, maximum, start, direction, result;
    } cases[] = {
        {0, 1, 1, 1, 0}, {0, 1, 0, 0, 1}, {0, 4, 4, 1, 4}, {0, 4, 0, 0, 0}, {0, 4, 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " from " << c.start);
        int32_t setting = c.start;
        Options_SBSpinBox box(0);
        // The box works on the caller's variable through this pointer, so the result is read from
        // the variable itself.
        box.BindSetting(&setting);
        box.SetRange(c.minimum, c.maximum);
        box.StepValue(c.direction);
        EXPECT_EQ(setting, c.result);
    }
    int32_t setting = 2;
    auto* box = Place(new Options_SBSpinBox(0), 100, 120, 100, 300);
    for (const char* text : {"ZERO", "ONE", "TWO", "THREE", "FOUR"})
        box->AddTextItem(text, 0, false);
    box->BindSetting(&setting);
    box->SetRange(0, 4);
    // Update brings the bound value into the box: value 2 selects the third item.
    box->Update();
    EXPECT_STREQ(box->GetText(), "TWO");
    setting = 9; // written from outside
    // Update also brings a value outside the range back into it and stores the result: 9 becomes 4
    // in the setting, not just on the screen.
    box->Update();
    EXPECT_EQ(setting, 4);
    EXPECT_STREQ(box->GetText(), "FOUR");
}

TEST_F(TextInputTest, AHeldArrowStepsAtThePressAgainAfterThreshold)
{
    auto* spin = Place(new CountingSpin(1), 100, 120, 100, 300);
    spin->AddOffsetPoint(50, 0);
    spin->AddOffsetPoint(150, 20); // inner 150 .. 250
    screens_->SetCursorPosition(200, 110); // mode 1: right of the inner left is "increase"
    // The first step comes with the press itself, before any time has been held.
    spin->OnPress();
    EXPECT_EQ(spin->steps.size(), 1u);
    EXPECT_EQ(spin->GetVisualState(), Options_SpinBox::kIncreaseHeld);
    screens_->SetFrameDelta(0.1f);
    for (int frame = 0; frame < 8; ++frame)
        spin->OnDrag();
    EXPECT_EQ(spin->steps.size(), 1u); // 0.8 s held
    spin->OnDrag();
    EXPECT_EQ(spin->steps.size(), 2u); // 0.9 s: one more
    // A long frame: e = held - 0.75 gives trunc (2e) steps, at most five.
    screens_->SetFrameDelta(1.0f);
    // Read before the drag, because OnDrag adds the frame time to it. A sum of 1.9 s, for example,
    // gives (1.9 - 0.75) x 2 = 2.3, so 2 steps.
    const float held = spin->GetHeldTime() + 1.0f;
    spin->OnDrag();
    const size_t expected = size_t(std::clamp(int((held - 0.75f) * 2.0f), 1, 5));
    EXPECT_EQ(spin->steps.size(), 2u + expected);
    screens_->SetFrameDelta(10.0f);
    // Ten more seconds would give at least 18 steps by the formula; the cap of five keeps one slow
    // frame from running through a whole list.
    spin->OnDrag();
    EXPECT_EQ(spin->steps.size(), 2u + expected + 5u);
    EXPECT_EQ(spin->steps.back(), 1);
    spin->OnRelease();
    EXPECT_EQ(spin->GetVisualState(), Options_SpinBox::kJustReleased);
}

TEST_F(TextInputTest, ArrowZonesFollowTheLayoutMode)
{
    // Zone 1 is the increase arrow and 2 means no arrow. Mode 0 has arrows on both sides of the
    // inner part, so x = 200 hits nothing; mode 1 uses the inner part for the increase and the
    // space left of it for zone 0; mode 2 has the inner part alone.
    struct Case {
        int mode, x, zone;
    } cases[] = {
        // Inner 150 .. 250, offset point 3 at x = 120.
        {0, 130, 0}, {0, 110, 2}, {0, 260, 1}, {0, 200, 2},
        {1, 140, 0}, {1, 200, 1}, {1, 260, 2},
        {2, 200, 1}, {2, 140, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x);
        auto* spin = Place(new CountingSpin(c.mode), 100, 120, 100, 300);
        // Points are numbered in the order they are added and count from the left edge at 100: 50
        // gives 150, 150 gives 250, and the fourth, number 3, gives 120.
        spin->AddOffsetPoint(50, 0);
        spin->AddOffsetPoint(150, 20);
        spin->AddOffsetPoint(0, 0);
        spin->AddOffsetPoint(20, 0);
        screens_->SetCursorPosition(c.x, 110);
        EXPECT_EQ(spin->HitTestArrows(), c.zone);
    }
}

TEST_F(TextInputTest, TheIconStripClosesOnTheSelectedIconAFractionAtATime)
{
    Options_IconSpinBox empty;
    // Without icons the selection is -1. A step and an Update must get by without a cell to aim
    // for, and the strip stays at 0.
    EXPECT_EQ(empty.GetCurrent(), -1);
    empty.StepValue(1);
    empty.Update();
    EXPECT_EQ(empty.GetStripOffset(), 0);

    auto* icons = Place(new Options_IconSpinBox(), 100, 140, 100, 300);
    for (int i = 0; i < 3; ++i)
        icons->AddIcon(Surface("ICON" + std::to_string(i), 20, 16));
    // A cell is two wider than the 20 of the icon, while its height is that of the icon.
    EXPECT_EQ(icons->GetCellWidth(), 22);
    EXPECT_EQ(icons->GetCellHeight(), 16);
    icons->StepValue(1);
    EXPECT_EQ(icons->GetCurrent(), 1);
    screens_->SetFrameDelta(1.0f / 15.0f + 0.001f);
    std::vector<int> offsets;
    // The strip aims at the middle of cell 1. From 0 the distance is 33 and the step 14; then 19
    // gives 8, 11 gives 4 and 7 gives 3. The "at least 1" lets it arrive once the fraction falls
    // below one.
    for (int i = 0; i < 4; ++i) {
        icons->Update();
        offsets.push_back(icons->GetStripOffset());
    }
    // Target 22 + 11 = 33: steps of trunc (0.444 x distance), at least 1.
    EXPECT_EQ(offsets, (std::vector<int>{14, 22, 26, 29}));
    // Backwards around the ring: from icon 1 to icon 0 the strip moves down.
    icons->StepValue(0);
    // The target is now the middle of cell 0, which is 11, so the strip has to come down from 29.
    icons->Update();
    EXPECT_LT(icons->GetStripOffset(), 29);
}

TEST_F(TextInputTest, TheMirrorBoxShowsAPercentageAndStepsWithinTheSetting)
{
    auto& scale = gPlayerFile[pf::VirtualMirrorsScale];
    scale.Set(0.5f);
    O_VMSpinBox box(0);
    box.Init();
    EXPECT_STREQ(box.GetText(), "50%");
    // One step is one percentage point, 0.01 in the stored setting, and the text follows at once
    // without another Init.
    box.StepValue(1);
    EXPECT_NEAR(scale.Get(), 0.51f, 1e-5f);
    EXPECT_STREQ(box.GetText(), "51%");
    scale.Set(scale.GetMax());
    // At the maximum a step leaves the setting unchanged.
    box.StepValue(1);
    EXPECT_FLOAT_EQ(scale.Get(), scale.GetMax());
    EXPECT_FALSE(box.IsDisabled());
    Options::SetMenuActive(true);
    // The lock is worked out in Init, so the box has to be initialised again after the menu state
    // changes.
    box.Init();
    EXPECT_TRUE(box.IsDisabled());
    // The menu state is shared by the whole program, so it is put back for the tests that follow.
    Options::SetMenuActive(false);
}

TEST_F(TextInputTest, ABoxLockedInSessionIsDisabledOnPageEntryWhileASessionRuns)
{
    // The second argument asks for the lock; the other box differs only in that and must stay
    // enabled.
    Options_SpinBox locked(0, true), free(0, false);
    gGame.SetState(5);
    locked.OnPageEnter();
    free.OnPageEnter();
    EXPECT_TRUE(locked.IsDisabled());
    EXPECT_FALSE(free.IsDisabled());
    gGame.SetState(0);
    // Entering the page again must also lift the lock, not only set it, since the same box
    // outlives the session.
    locked.OnPageEnter();
    EXPECT_FALSE(locked.IsDisabled());
}

TEST_F(TextInputTest, ADropDownSpinBoxStepsAroundItsItemsAndNotWithoutThem)
{
    Options_DropDownSpinBox box;
    box.Init();
    EXPECT_EQ(box.GetItemCount(), 5);
    EXPECT_STREQ(box.GetItem(0), "Hej1");
    box.StepSelection(0);
    // Unlike a setting box with a long range, this one wraps: down from item 0 goes to item 4, and
    // up from 4 returns to 0.
    EXPECT_EQ(box.GetSelected(), 4);
    box.StepSelection(1);
    EXPECT_EQ(box.GetSelected(), 0);
    box.ClearItems();
    // With no items there is no count to wrap around, so the step must leave the selection at 0.
    box.StepSelection(1);
    EXPECT_EQ(box.GetSelected(), 0);
}

} // namespace
