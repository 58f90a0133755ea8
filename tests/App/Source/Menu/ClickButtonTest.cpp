// The click button: its state table, the font of each state, presses of a disabled
// button, the release that waits for the press animation and the Enter target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Framework/LineParser.h"
#include "GizmoTestSupport.h"

namespace {
using namespace tarn;
using gizmo_test::TestScreens;

class ClickButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rectangles are top, bottom, left, right. A cursor at (150, 120) is therefore on the
        // button, while (900, 700) and (5, 5) are on the page but off the button.
        page_.SetRect(0, 768, 0, 1024);
        page_.defaultEnterTarget = "";
        button_.SetName("OK");
        button_.SetRect(100, 140, 100, 300);
        button_.SetScreens(&screens_);
        button_.SetPage(&page_);
        button_.AddReleaseAction(new gizmo_test::RecordingAction(&runs_, 1));
    }
    void TearDown() override
    {
        // The surfaces belong to the fixture and are freed before its members, so neither the
        // button nor the set may be drawn after this point.
        for (MenuSurface* surface : surfaces_)
            delete surface;
    }

    MenuSurface* Surface(const std::string& name)
    {
        auto* surface = new MenuSurface();
        surface->name = name.c_str();
        surface->width = 32;
        surface->height = 16;
        surfaces_.push_back(surface);
        return surface;
    }

    // Frames for states 0 and 1; state 1 gets a three-step press animation.
    void AddPressAnimation()
    {
        set_.AddFrame(0, 0, 0, 0, Surface("UP"), true, nullptr);
        GizmoFrame* pressed = set_.AddFrame(0, 0, 0, 0, Surface("DOWN"), true, nullptr);
        // An animation step needs 0.05 of frame time. The release test sets a frame delta of 0.06,
        // so each call of StepFrameAnimation moves on by exactly one step.
        pressed->animRule = 0;
        pressed->animDelta = 0.05f;
        // Passing the pressed frame as last argument hangs these three under it as steps. With
        // null they would become the frames of states 2, 3 and 4.
        for (int n = 0; n < 3; ++n)
            set_.AddFrame(0, 0, 0, 0, Surface("DOWN" + std::to_string(n)), true, pressed);
        button_.SetAttributeSet(&set_);
    }

    TestScreens screens_;
    // The page is given the address of screens_, so screens_ has to be declared before it.
    Options_Page page_{&screens_};
    Options_GizmoBaseAttributes set_;
    Options_ClickButton button_{true};
    std::vector<gizmo_test::RecordingAction::Run> runs_;
    std::vector<MenuSurface*> surfaces_;
};

TEST_F(ClickButtonTest, SelectedAndRolloverFollowTheStateTable)
{
    struct Case {
        int from;
        bool disabled;
        bool flag;
        int selected; // state after SetSelected (flag)
        int rollover; // state after SetRollover (flag), from the same start
    };
    // States 0 to 3 combine two signs: 1 stands for selected and 2 for rolled over, so selecting
    // from 2 gives 3 and rolling off from 3 gives 1. State 4 is the disabled look: an enabled
    // button leaves it as if from 0, a disabled one stays in it.
    const Case cases[] = {
        {0, false, true, 1, 2},  {0, false, false, 0, 0}, {1, false, false, 0, 1},
        {1, false, true, 1, 3},  {2, false, true, 3, 2},  {2, false, false, 2, 0},
        {3, false, false, 2, 1}, {3, false, true, 3, 3},  {4, false, true, 1, 2},
        {4, false, false, 0, 0}, {4, true, true, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " disabled " << c.disabled << " flag " << c.flag);
        Options_ClickButton a(false), b(false);
        // Two buttons start alike, because the first setter would change the state from which the
        // second has to start.
        for (Options_ClickButton* button : {&a, &b}) {
            // The base class version sets only the flag. The button's own SetDisabled would also
            // change the state, and combinations such as disabled in state 1 could not be set up.
            button->Options_BaseGizmo::SetDisabled(c.disabled);
            button->SetState(c.from);
        }
        a.SetSelected(c.flag);
        b.SetRollover(c.flag);
        EXPECT_EQ(a.GetVisualState(), c.selected);
        EXPECT_EQ(b.GetVisualState(), c.rollover);
    }
}

TEST_F(ClickButtonTest, EachStateDrawsInItsFontAndDisabledButtonsInFontFour)
{
    set_.SetFont1("F1");
    set_.SetFont2("F2");
    set_.SetFont3("F3");
    set_.SetFont4("F4");
    button_.SetAttributeSet(&set_);
    const char* enabled[] = {"F1", "F2", "F2", "F3", "F1"};
    // State 1 is the exception: even a disabled button keeps the second font there. An enabled
    // button in state 4 falls back to the first.
    const char* disabled[] = {"F4", "F2", "F4", "F4", "F4"};
    for (int state = 0; state < 5; ++state) {
        SCOPED_TRACE(state);
        button_.Options_BaseGizmo::SetDisabled(false);
        button_.SetState(state);
        EXPECT_STREQ(button_.GetStateFontName(), enabled[state]);
        button_.Options_BaseGizmo::SetDisabled(true);
        EXPECT_STREQ(button_.GetStateFontName(), disabled[state]);
    }
}

TEST_F(ClickButtonTest, DisablingShowsStateFourAndEnablingReturnsToNormal)
{
    button_.SetState(3);
    button_.SetDisabled(true);
    EXPECT_EQ(button_.GetVisualState(), 4);
    EXPECT_EQ(button_.OnPress(), -1);
    // The state before disabling is not remembered: the button was in 3 and comes back in 0.
    button_.SetDisabled(false);
    EXPECT_EQ(button_.GetVisualState(), 0);
    button_.SetState(1);
    // Enabling a button that is already enabled must leave its state alone, or a selected button
    // would lose its selection.
    button_.SetDisabled(false);
    EXPECT_EQ(button_.GetVisualState(), 1);
}

TEST_F(ClickButtonTest, ADisabledButtonRunsNoClickActions)
{
    // The mark 2 tells this action from the release action with mark 1, so the check below also
    // shows that a press runs no release actions.
    button_.AddClickAction(new gizmo_test::RecordingAction(&runs_, 2));
    button_.SetDisabled(true);
    EXPECT_EQ(button_.OnPress(), -1);
    EXPECT_TRUE(runs_.empty());
    button_.SetDisabled(false);
    EXPECT_EQ(button_.OnPress(), 0);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].mark, 2);
}

TEST_F(ClickButtonTest, ReleaseWaitsForThePressAnimationAndCountsOnlyInsideOrAsEnterTarget)
{
    AddPressAnimation();
    screens_.SetFrameDelta(0.06f);
    button_.SetState(1);
    screens_.SetCursorPosition(150, 120);

    // The release is accepted with 0, but its actions wait until the steps of state 1 have played.
    EXPECT_EQ(button_.OnRelease(), 0);
    EXPECT_TRUE(button_.IsReleasePending());
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(runs_.empty());
        button_.StepFrameAnimation();
        EXPECT_EQ(button_.GetSubFrameIndex(), step);
        // Where the cursor is counts when the animation ends, not when the button was released.
        // Moving it away before the last update drops the waiting release without running its
        // actions.
        if (step == 3)
            screens_.SetCursorPosition(900, 700); // the cursor has left meanwhile
        button_.Update();
    }
    EXPECT_FALSE(button_.IsReleasePending());
    EXPECT_TRUE(runs_.empty());

    // Enter-targeted, the same release counts with the cursor outside, and runs the
    // actions with the button's fade flag.
    page_.enterTarget = "ok";
    EXPECT_EQ(button_.OnRelease(), 0);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_TRUE(runs_[0].fade);
    EXPECT_EQ(page_.enterTarget, "");

    screens_.SetCursorPosition(150, 120);
    EXPECT_EQ(button_.OnRelease(), 0);
    EXPECT_EQ(runs_.size(), 2u);
    button_.SetDisabled(true);
    EXPECT_EQ(button_.OnRelease(), -1);
    EXPECT_EQ(runs_.size(), 2u);
}

TEST_F(ClickButtonTest, RollingOverMakesTheButtonTheEnterTargetUnlessItsAnimationPlaysTheSound)
{
    page_.defaultEnterTarget = "DEFAULT";
    page_.enterTarget = "DEFAULT";
    EXPECT_EQ(button_.OnMouseEnter(), 0);
    EXPECT_EQ(button_.GetVisualState(), 2);
    EXPECT_EQ(page_.enterTarget, "OK");
    EXPECT_EQ(button_.OnMouseLeave(), 0);
    EXPECT_EQ(button_.GetVisualState(), 0);

    // With a roll-over animation the focus sound waits for its second step.
    set_.AddFrame(0, 0, 0, 0, Surface("N"), true, nullptr);
    set_.AddFrame(0, 0, 0, 0, Surface("S"), true, nullptr);
    // This is the third frame and so belongs to state 2. R1 hangs under it as a step, which is
    // what makes the roll-over animated.
    GizmoFrame* roll = set_.AddFrame(0, 0, 0, 0, Surface("R"), true, nullptr);
    set_.AddFrame(0, 0, 0, 0, Surface("R1"), true, roll);
    button_.SetAttributeSet(&set_);
    // With the sound still to come the button returns -1 and does not become the Enter target yet.
    // Leaving before the countdown ends cancels it.
    EXPECT_EQ(button_.OnMouseEnter(), -1);
    EXPECT_EQ(button_.GetFocusSoundCountdown(), 2);
    EXPECT_EQ(page_.enterTarget, "");
    button_.OnMouseLeave();
    EXPECT_EQ(button_.GetFocusSoundCountdown(), 0);

    // The update step leaves roll-over once the cursor is elsewhere.
    screens_.SetCursorPosition(150, 120);
    button_.SetState(3);
    button_.Update();
    EXPECT_EQ(button_.GetVisualState(), 3);
    screens_.SetCursorPosition(5, 5);
    // Only the roll-over part is dropped: state 3 becomes 1, so the button stays selected.
    button_.Update();
    EXPECT_EQ(button_.GetVisualState(), 1);
}

TEST_F(ClickButtonTest, AlignmentComesFromCaptionTwoAndTheAttributeSetWins)
{
    Options_ClickButton button(false);
    EXPECT_EQ(button.GetAlignment(), Options_ClickButton::kAlignCentre);
    button.SetCaption2("L");
    button.Init();
    EXPECT_EQ(button.GetAlignment(), Options_ClickButton::kAlignLeft);
    Options_GizmoBaseAttributes set;
    // The letter is accepted in lower case. The button still has "L" as its second caption, so the
    // right alignment shows that the set comes first.
    set.SetAlignment("r");
    button.SetAttributeSet(&set);
    button.Init();
    EXPECT_EQ(button.GetAlignment(), Options_ClickButton::kAlignRight);
    EXPECT_TRUE(button.IsFocusable());
}

TEST_F(ClickButtonTest, PageFadeIsReadFromTheCustomData)
{
    Options_ClickButton button(false);
    LineParser parser;
    const char* lines[] = {"PAGEFADE=1", "OTHER=3", "PAGEFADE=(0)"};
    // The same button reads all three lines. The second is not its own and is refused, so the true
    // there is left over from the first, and the third shows that a value in brackets is read as
    // well.
    const bool fades[] = {true, true, false};
    for (int n = 0; n < 3; ++n) {
        parser.SetLine(lines[n]);
        parser.ClassifyLine();
        EXPECT_EQ(button.ReadCustomData(&parser), n != 1);
        EXPECT_EQ(button.GetPageFade(), fades[n]);
    }
}

} // namespace
