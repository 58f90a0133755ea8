// The scripted player: what a script's lines may say, how a script that cannot be read
// stops the program before it starts, and its steps played on a small menu through the
// window, as a player's mouse and keys would be.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/osman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/textinput.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
using Step = InputScript::Step;

// The time HWInput reads in place of the real clock. BuildMenu sets it to zero and Frame adds one
// sixtieth of a second each time, so the input code sees the same times on a slow machine as on a
// fast one.
double gNow = 0.0;
double FakeNow() { return gNow; }
constexpr float kFrame = 1.0f / 60.0f;

TEST(InputScriptParseTest, ReadsEachKindOfStepAndSkipsBlankAndCommentLines)
{
    std::vector<Step> steps;
    ASSERT_EQ(InputScript::Parse("# a comment\n\npage MAIN MENU\r\n  click  QUICK RACE \nkey 1\nphase 5\nframes 0\n"
                                 "page\tX\npit 3\n",
                                 &steps),
              0);
    // The text has nine lines; the comment and the blank one give no step, which leaves seven.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].kind, InputScript::kPage);
    EXPECT_EQ(steps[0].name, "MAIN MENU");
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].kind, InputScript::kClick);
    EXPECT_EQ(steps[1].name, "QUICK RACE");
    // The text keeps the line as written between its outer blanks, both inner spaces included,
    // while the name above starts after all of them.
    EXPECT_EQ(steps[1].text, "click  QUICK RACE");
    EXPECT_EQ(steps[2].kind, InputScript::kKey);
    EXPECT_EQ(steps[2].number, 1);
    EXPECT_EQ(steps[3].kind, InputScript::kPhase);
    EXPECT_EQ(steps[3].number, 5);
    EXPECT_EQ(steps[4].kind, InputScript::kFrames);
    // Zero is a valid count of frames, though the next test shows that key 0 is refused.
    EXPECT_EQ(steps[4].number, 0);
    // A tab separates the word from its name as well as a space does.
    EXPECT_EQ(steps[5].name, "X");
    EXPECT_EQ(steps[6].kind, InputScript::kPit);
    EXPECT_EQ(steps[6].number, 3);

    steps.clear();
    ASSERT_EQ(InputScript::Parse("type  Ann B. \n", &steps), 0);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, InputScript::kType);
    // Blanks before and after the typed text are dropped, but the one inside it stays, since it is
    // part of what is typed.
    EXPECT_EQ(steps[0].name, "Ann B.");
}

TEST(InputScriptParseTest, NamesTheFirstLineItCannotRead)
{
    // Parse returns the number of the first bad line, counted from 1, and 0 when every line can be
    // read. Keys must lie in 1 to 255, step words are matched in lower case, and nothing may
    // follow a number. The ten digits of 1234567890 are refused although the value fits an int,
    // and a name or typed text may hold no control byte such as 0x01 and no byte such as 0xE9.
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"page A\nclick\n", 2},           {"jump 3\n", 1},         {"# c\n\nkey x\n", 3},
        {"key 0\n", 1},                   {"key 256\n", 1},        {"frames -1\n", 1},
        {"frames 1234567890\n", 1},       {"phase 5 now\n", 1},    {"PAGE A\n", 1},
        {"pit\n", 1},                    {"pit two\n", 1},
        {"page A\nclick B\x01\n", 2},  {"type\n", 1},            {"type Ren\xE9\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Step> steps;
        EXPECT_EQ(InputScript::Parse(c.text, &steps), c.line);
    }
    // A NUL inside a line is no step.
    std::vector<Step> steps;
    // The length is given because a string built from the literal alone would end at the NUL and
    // leave "page A", which is a good step. The nine bytes are the six of "page A", the NUL, the B
    // and the line end.
    EXPECT_EQ(InputScript::Parse(std::string("page A\0B\n", 9), &steps), 1);
}

// Plays scripts on a real window and menu. A test calls BuildMenu, writes its script with
// UseScript, calls InputScript::Start and then Frame until the script is no longer active.
// UseScript has to come before Start, which finds the file through the environment variable, and
// Frame needs the screens that BuildMenu makes.
class InputScriptTest : public testing_support::ProgramTest {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left set would give the next
        // test this test's script.
        unsetenv("VORANTE_INPUT_SCRIPT");
        Options_Screens::Destroy();
        // Tests that only start a script never call BuildMenu and have no window to destroy.
        if (window_)
            gOSMan.DestroyMainWindow();
        ProgramTest::TearDown();
    }

    void UseScript(const std::string& text)
    {
        WriteContentFile("steps.script", text);
        setenv("VORANTE_INPUT_SCRIPT", (ContentDir() + "/steps.script").c_str(), 1);
    }

    // A home page whose button GO leads to the page NEXT, where the Escape key leads back.
    void BuildMenu()
    {
        device_ = testing_support::RecordingDevice::StartEngine();
        // A failed assertion returns from BuildMenu alone, not from the test that called it. That
        // is why each caller checks HasFatalFailure before it goes on.
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(gOSMan.CreateMainWindow(1024, 768, 1), 0);
        window_ = true;
        gNow = 0.0;
        HWInput::SetRealTimeSource(&FakeNow);
        HWInput::InitKeyboard(nullptr, false);
        tarn::test::SetMenuScreen(kFrame);
        screens_ = new AppOptions();
        Options_Layer* main = tarn::test::AddLayer(*screens_, "MAIN");
        Options_Page* home = tarn::test::AddPage(*screens_, main, "HOME");
        Options_Page* next = tarn::test::AddPage(*screens_, main, "NEXT");
        auto* go = new Options_ClickButton(false);
        go->SetName("GO");
        // The first pair is top and bottom, the second left and right: GO is 40 units high and 200
        // wide.
        go->SetRect(300, 340, 600, 800);
        // The page changes on the release, so a script's click must play both a press and a
        // release to get anywhere.
        go->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "NEXT"));
        screens_->AddGizmoToPage(go, home);
        auto* back = new Options_ClickButton(false);
        back->SetName("BACK");
        back->SetRect(100, 140, 100, 300);
        back->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "HOME"));
        screens_->AddGizmoToPage(back, next);
        // The page names a gizmo here, not a page: Escape works the button BACK, and it is that
        // button's release action which leads to HOME.
        next->escapeTarget = "BACK";
        screens_->InitAllGizmos();
        screens_->GoToPage("HOME", false);
    }

    // One menu frame as the menu loop runs it, the script first.
    void Frame()
    {
        InputScript::RunFrame();
        // The clock moves before the devices are polled. The order that follows matters too: the
        // window's messages are taken in first, then the devices are read, then the screens act on
        // them, so input the script gave reaches the menu in order.
        gNow += kFrame;
        gOSMan.PumpMessages();
        HWInput::PollDevices(kFrame);
        screens_->SetMenuResult(5);
        screens_->ProcessFrameInput();
    }

    std::string Page() const
    {
        const char* name = screens_->GetCurrentPageName();
        // A std::string may not be built from a null pointer, so a missing page name becomes an
        // empty one.
        return name ? name : "";
    }

    testing_support::RecordingDevice* device_ = nullptr;
    AppOptions* screens_ = nullptr;
    bool window_ = false;
};

TEST_F(InputScriptTest, WithoutTheVariableNothingRuns)
{
    // The variable may be set where the tests are run, so it is removed here and not assumed to be
    // absent.
    unsetenv("VORANTE_INPUT_SCRIPT");
    // A true result means that the program may go on, not that a script is running; IsActive tells
    // that.
    EXPECT_TRUE(InputScript::Start());
    EXPECT_FALSE(InputScript::IsActive());
    EXPECT_EQ(InputScript::GetExitStatus(), 0);
}

TEST_F(InputScriptTest, ABadLineOrAMissingFileStopsTheProgramBeforeItStarts)
{
    UseScript("page HOME\n\nclick\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(InputScript::Start());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Input script: bad line 3"), std::string::npos);
    EXPECT_EQ(InputScript::GetExitStatus(), InputScript::kFailureStatus);
    // The first line was good, yet no step of the script is left to play: one bad line refuses the
    // whole script.
    EXPECT_FALSE(InputScript::IsActive());

    // The variable is set by hand because UseScript would create the file that has to be missing
    // here.
    setenv("VORANTE_INPUT_SCRIPT", (ContentDir() + "/none.script").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(InputScript::Start());
    // The text is not checked, but a capture must be ended before another can begin.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(InputScript::GetExitStatus(), InputScript::kFailureStatus);
}

TEST_F(InputScriptTest, ClicksAndKeysTakeThePlayersPathFromPageToPage)
{
    BuildMenu();
    ASSERT_FALSE(HasFatalFailure());
    // The small letters of "page home" still match the page HOME. The click leads to NEXT, and key
    // 1 is Escape, which leads back through BACK.
    UseScript("page home\nclick GO\npage NEXT\nframes 3\nkey 1\npage HOME\n");
    ASSERT_TRUE(InputScript::Start());
    // The limit of 40 frames makes a script that hangs fail the checks below and not hang the
    // test.
    for (int i = 0; i < 40 && InputScript::IsActive(); ++i)
        Frame();
    EXPECT_FALSE(InputScript::IsActive());
    EXPECT_EQ(InputScript::GetStepsDone(), 6);
    EXPECT_EQ(InputScript::GetExitStatus(), 0);
    EXPECT_EQ(Page(), "HOME");
}

TEST_F(InputScriptTest, TypedTextReachesTheFocusedBoxWithShiftedLettersAndRepeats)
{
    BuildMenu();
    ASSERT_FALSE(HasFatalFailure());
    char typed[32] = {};
    auto* box = new Options_TextInputBox(typed, "", 32);
    box->SetName("NAME");
    box->SetRect(300, 340, 100, 250);
    screens_->AddGizmoToPage(box, screens_->FindPage("HOME"));
    // BuildMenu has already run InitAllGizmos, so a gizmo added afterwards has to be set up by
    // itself.
    box->Init();
    // A type step names no gizmo; its characters go to whatever has the keyboard focus.
    screens_->SetKeyboardFocus(box);
    // Capitals, "+" and "?" need Shift (the keypad's "+" is no text), and a letter typed
    // twice is two presses.
    UseScript("page HOME\ntype Ann-Lee 2+2?\n");
    ASSERT_TRUE(InputScript::Start());
    for (int i = 0; i < 60 && InputScript::IsActive(); ++i)
        Frame();
    EXPECT_FALSE(InputScript::IsActive());
    EXPECT_EQ(InputScript::GetExitStatus(), 0);
    EXPECT_STREQ(typed, "Ann-Lee 2+2?");
}

TEST_F(InputScriptTest, AClickOnAGizmoThePageLacksEndsTheProgramThroughItsShutDown)
{
    BuildMenu();
    ASSERT_FALSE(HasFatalFailure());
    // BACK is on the other page.
    UseScript("page HOME\nclick BACK\npage NEXT\n");
    ASSERT_TRUE(InputScript::Start());
    testing::internal::CaptureStderr();
    // The loop does not stop when the script does, so the frames after the failure also show that
    // a stopped script plays nothing more.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Input script: no gizmo BACK at line 2"), std::string::npos);
    EXPECT_EQ(InputScript::GetExitStatus(), InputScript::kFailureStatus);
    EXPECT_FALSE(InputScript::IsActive());
    // Only the page step counts as done; the click that failed does not.
    EXPECT_EQ(InputScript::GetStepsDone(), 1);
    EXPECT_EQ(Page(), "HOME");
}

// Frames drawn far slower than the wait limit: the frames and type steps still end, and
// the page reached after them is the one the script asked for.
TEST_F(InputScriptTest, FramesAndTypingLastTheirFramesHoweverSlowTheyAre)
{
    BuildMenu();
    ASSERT_FALSE(HasFatalFailure());
    char typed[32] = {};
    auto* box = new Options_TextInputBox(typed, "", 32);
    box->SetName("NAME");
    box->SetRect(300, 340, 100, 250);
    screens_->AddGizmoToPage(box, screens_->FindPage("HOME"));
    box->Init();
    screens_->SetKeyboardFocus(box);
    // Every step after the first page is done in the frame it starts, or counts frames.
    UseScript("page HOME\nframes 4\ntype Ab\nclick GO\n");
    ASSERT_TRUE(InputScript::Start());
    // The limit is in seconds. One microsecond is far below the millisecond slept in each frame,
    // so a step that was held to the limit while it counted frames would fail here.
    InputScript::SetWaitLimit(1e-6);
    for (int i = 0; i < 30 && InputScript::IsActive(); ++i) {
        Frame();
        // Each frame takes far longer than the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(InputScript::GetExitStatus(), 0);
    EXPECT_EQ(InputScript::GetStepsDone(), 4);
    EXPECT_STREQ(typed, "Ab");
    // The script is over as soon as its click has been played, and the menu may need a few more
    // frames to act on the release and change the page.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Page(), "NEXT");
}

TEST_F(InputScriptTest, AStepThatWaitsTooLongEndsTheProgram)
{
    BuildMenu();
    ASSERT_FALSE(HasFatalFailure());
    UseScript("page HOME\nframes 2\npage NOWHERE\n");
    ASSERT_TRUE(InputScript::Start());
    // With 10 milliseconds slept in each frame, the limit of 0.05 seconds is passed after about
    // five frames of waiting, well inside the 40 the loop allows.
    InputScript::SetWaitLimit(0.05);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40 && InputScript::IsActive(); ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Input script: timed out at line 3: page NOWHERE"),
              std::string::npos);
    EXPECT_EQ(InputScript::GetExitStatus(), InputScript::kFailureStatus);
    // The page and frames steps were done; the step that timed out is not counted.
    EXPECT_EQ(InputScript::GetStepsDone(), 2);
}

} // namespace
