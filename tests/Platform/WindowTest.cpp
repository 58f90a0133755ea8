// The window layer without a display: window records, the queue, timers and the state the
// game reads back. The SDL back end has its own file.
#include "Platform/Window/Window.h"

#include "Platform/PlatformTestSupport.h"
#include "Platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

using namespace platform_test;
using Clock = std::chrono::steady_clock;

// Exercises the window layer on its headless back end, after first checking how the environment
// picks a back end. Posted messages go into a queue, come out through GetMessage and reach a
// recording procedure through DispatchMessage, while SendMessage and DestroyWindow call the
// procedure directly; ProcLog shows what arrived and in which order. Timers, the pending quit, the
// cursor clip and the screen saver flag are state of the same process-wide layer, so the fixture
// resets it before and after each test. Classes must be registered before windows are made from
// them.
struct BackendCase {
    const char* forced;
    const char* display;
    const char* wayland;
    plat::WindowBackend expected;
};

TEST(WindowBackendChoiceTest, FollowsTheEnvironment)
{
    // A known forced name wins over the display variables: "headless" holds even with both set.
    // Without one, either display variable is enough for SDL, an empty value counts as no display,
    // and the unknown name "other" gives Headless when no display is set.
    const BackendCase cases[] = {
        {"headless", ":0", "wayland-0", plat::WindowBackend::Headless},
        {"sdl", nullptr, nullptr, plat::WindowBackend::Sdl},
        {nullptr, ":0", nullptr, plat::WindowBackend::Sdl},
        {nullptr, nullptr, "wayland-0", plat::WindowBackend::Sdl},
        {nullptr, "", "", plat::WindowBackend::Headless},
        {nullptr, nullptr, nullptr, plat::WindowBackend::Headless},
        {"other", nullptr, nullptr, plat::WindowBackend::Headless},
    };
    for (const BackendCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.forced ? c.forced : "-") << " " << (c.display ? c.display : "-")
                                          << " " << (c.wayland ? c.wayland : "-"));
        ScopedEnv forced("VORANTE_WINDOW", c.forced);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        // The variables must be in place before the reset and the query; otherwise the back end
        // chosen for the previous row could still be in force.
        plat::ResetWindowSystem();
        EXPECT_EQ(plat::GetWindowBackend(), c.expected);
    }
    // Runs after the last row's ScopedEnv objects have ended, so the choice made under them does
    // not carry over into later tests.
    plat::ResetWindowSystem();
}

// Selects the headless back end by call, so these tests do not depend on the machine's display
// variables. "Record" only logs and answers 1000 plus the message number; "Main" also runs the
// default handling and posts a quit with code 3 when its window is destroyed.
class HeadlessWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ResetWindowSystem();
        ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));
        ProcLog().clear();
        ASSERT_TRUE(plat::RegisterWindowClass("Record", RecordingProc));
        ASSERT_TRUE(plat::RegisterWindowClass("Main", MainWindowProc));
    }
    void TearDown() override
    {
        plat::ResetWindowSystem();
        ProcLog().clear();
    }

    // Takes the parent second and the style third, unlike CreateWindow, where the parent comes
    // last. A refused creation comes back as null, which several tests check for.
    static plat::WindowHandle Make(const char* className = "Record", plat::WindowHandle parent = nullptr,
                                   uint32_t style = plat::kStyleVisible, int x = 0, int y = 0, int w = 640, int h = 480)
    {
        return plat::CreateWindow(className, "Vorante", style, x, y, w, h, parent);
    }
};

TEST_F(HeadlessWindowTest, ClassNamesAreTakenOnceAndKeptWhileWindowsUseThem)
{
    // The name is already taken by the fixture, and a different procedure does not replace the
    // first one.
    EXPECT_FALSE(plat::RegisterWindowClass("Record", MainWindowProc));
    EXPECT_FALSE(plat::RegisterWindowClass("Empty", nullptr));
    EXPECT_FALSE(plat::UnregisterWindowClass("Unknown"));
    EXPECT_EQ(Make("Unknown"), nullptr);

    plat::WindowHandle window = Make("Record");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(plat::GetWindowTitle(window), "Vorante");
    // A class in use cannot be removed; the same call succeeds once its only window is destroyed.
    EXPECT_FALSE(plat::UnregisterWindowClass("Record"));
    ASSERT_TRUE(plat::DestroyWindow(window));
    EXPECT_TRUE(plat::UnregisterWindowClass("Record"));
    EXPECT_EQ(Make("Record"), nullptr);
}

TEST_F(HeadlessWindowTest, DestroyTellsTheWindowThenItsChildrenAndDropsTheirMessages)
{
    plat::WindowHandle parent = Make();
    plat::WindowHandle child = Make("Record", parent, plat::kStyleChild);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    // One message waits for each window, so the empty queue after the destroy shows that the
    // child's messages go as well as the parent's.
    plat::PostMessage(parent, plat::kMsgMouseMove, 0, 0);
    plat::PostMessage(child, plat::kMsgMouseMove, 0, 0);

    ASSERT_TRUE(plat::DestroyWindow(parent));
    // The log is complete as soon as DestroyWindow returns, since the destroy messages are not
    // queued.
    const std::vector<Received> expected = {{parent, plat::kMsgDestroy, 0, 0}, {child, plat::kMsgDestroy, 0, 0}};
    EXPECT_EQ(ProcLog(), expected);
    EXPECT_FALSE(plat::IsWindow(parent));
    EXPECT_FALSE(plat::IsWindow(child));
    EXPECT_FALSE(plat::PeekMessage(nullptr));

    // A stale handle is refused everywhere instead of being used.
    EXPECT_FALSE(plat::DestroyWindow(parent));
    plat::PostMessage(parent, plat::kMsgMouseMove, 0, 0);
    EXPECT_FALSE(plat::PeekMessage(nullptr));
    // Zero means that no procedure ran: RecordingProc would have answered 1000 plus the message
    // number.
    EXPECT_EQ(plat::SendMessage(parent, plat::kMsgMouseMove, 0, 0), 0);
    EXPECT_EQ(Make("Record", parent, plat::kStyleChild), nullptr);
    // Still the two destroy records, so none of the calls on the stale handle reached the
    // procedure.
    EXPECT_EQ(ProcLog().size(), 2u);
}

TEST_F(HeadlessWindowTest, ChildLiesInsideItsParentAndShowsOnlyWithIt)
{
    EXPECT_EQ(Make("Record", nullptr, plat::kStyleChild), nullptr) << "a child needs a parent";

    // Style 0 makes the parent hidden, while the child below asks to be visible.
    plat::WindowHandle parent = Make("Record", nullptr, 0, 100, 50, 640, 480);
    plat::WindowHandle child = Make("Record", parent, plat::kStyleChild | plat::kStyleVisible, 10, 20, 100, 30);
    ASSERT_NE(child, nullptr);
    // The child's position counts from its parent: left is 100 + 10 = 110 and top 50 + 20 = 70.
    // Right and bottom add the size, 110 + 100 = 210 and 70 + 30 = 100, and so lie just outside
    // the window.
    const plat::Rect rect = plat::GetWindowScreenRect(child);
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 70);
    EXPECT_EQ(rect.right, 210);
    EXPECT_EQ(rect.bottom, 100);

    // The child's own flag is set but its parent is hidden. Showing the parent is enough to reveal
    // it, without touching the child.
    EXPECT_FALSE(plat::IsWindowVisible(child));
    plat::ShowWindow(parent, true);
    EXPECT_TRUE(plat::IsWindowVisible(child));
    plat::ShowWindow(child, false);
    EXPECT_FALSE(plat::IsWindowVisible(child));

    plat::MinimizeWindow(parent);
    EXPECT_TRUE(plat::IsWindowMinimized(parent));
    plat::RestoreWindow(parent);
    EXPECT_FALSE(plat::IsWindowMinimized(parent));
    // The headless back end has no native window to hand out, so callers must expect null.
    EXPECT_EQ(plat::GetNativeWindow(parent), nullptr);
}

TEST_F(HeadlessWindowTest, PostedMessagesComeBackInOrderAndReachTheProcedure)
{
    plat::WindowHandle first = Make();
    plat::WindowHandle second = Make();
    plat::PostMessage(first, plat::kMsgMouseMove, 1, 0x00140010);
    // A null window is allowed when posting: the message belongs to no window, yet keeps its place
    // in the queue.
    plat::PostMessage(nullptr, 0x8001, 2, -3);
    plat::PostMessage(first, plat::kMsgLButtonDown, 3, 4);

    EXPECT_TRUE(plat::PeekMessage(first));
    // With a window given, only messages for that window count, even though others are waiting.
    EXPECT_FALSE(plat::PeekMessage(second));
    EXPECT_TRUE(plat::PeekMessage(first)) << "peeking leaves the message queued";

    plat::Message m;
    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_EQ(m.window, first);
    EXPECT_EQ(m.message, plat::kMsgMouseMove);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(m.lparam, 0x00140010);
    plat::TranslateMessage(&m);
    // The procedure's return value comes back through DispatchMessage, which shows that it ran.
    EXPECT_EQ(plat::DispatchMessage(&m), 1000 + plat::kMsgMouseMove);

    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.message, 0x8001u);
    EXPECT_EQ(m.lparam, -3);
    EXPECT_EQ(plat::DispatchMessage(&m), 0) << "a message without a window has no procedure";

    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_EQ(plat::DispatchMessage(&m), 1000 + plat::kMsgLButtonDown);

    // Only two records for three dispatched messages, as the one without a window was not passed
    // to a procedure.
    const std::vector<Received> expected = {{first, plat::kMsgMouseMove, 1, 0x00140010},
                                            {first, plat::kMsgLButtonDown, 3, 4}};
    EXPECT_EQ(ProcLog(), expected);
}

// Posts and reads interleaved as a game loop makes them, with a window's messages dropped
// on the way: the queue reuses the room of the messages read, and every message still
// comes back once, in the order it was posted.
TEST_F(HeadlessWindowTest, InterleavedPostsAndReadsKeepTheOrderWhileTheQueueReusesItsRoom)
{
    plat::WindowHandle kept = Make();
    plat::WindowHandle dropped = Make();
    // reads counts only messages of the kept window. After each round 1, 5, 2, 5, 7, 2 and finally
    // 0 of them are left waiting, so the queue shrinks and grows again before it runs empty; posts
    // and reads both add up to 26.
    const struct {
        int posts, reads;
        bool dropWindow; // after the round's posts
    } rounds[] = {{3, 2, false}, {5, 1, false}, {1, 4, false}, {6, 3, true}, {2, 0, false}, {0, 5, false},
                  {9, 11, false}};
    // next numbers the posts and expected the reads. Both travel in wparam terms, so a lost,
    // repeated or misplaced message shows up as a mismatch.
    uintptr_t next = 1;
    uintptr_t expected = 1;
    bool droppedGone = false;
    for (const auto& round : rounds) {
        for (int i = 0; i < round.posts; ++i) {
            plat::PostMessage(kept, 0x8002, next++, 0);
            // Rounds after the destroy still post to the stale handle; those posts must be
            // ignored.
            plat::PostMessage(dropped, 0x8002, 0, 0);
        }
        if (round.dropWindow) {
            ASSERT_TRUE(plat::DestroyWindow(dropped));
            droppedGone = true;
        }
        // The counter moves only for a kept message, so messages of the other window are read on
        // the way without using up the round's reads.
        for (int i = 0; i < round.reads;) {
            plat::Message m;
            ASSERT_TRUE(plat::GetMessage(&m));
            if (m.window == dropped) {
                EXPECT_FALSE(droppedGone) << "a destroyed window's message came back";
                continue;
            }
            EXPECT_EQ(m.wparam, expected++);
            ++i;
        }
    }
    // Both stand at 27 when all 26 numbered messages have come back.
    EXPECT_EQ(expected, next);
    EXPECT_FALSE(plat::PeekMessage(nullptr));
}

TEST_F(HeadlessWindowTest, SendMessageCallsTheProcedureAtOnce)
{
    plat::WindowHandle window = Make();
    EXPECT_EQ(plat::SendMessage(window, plat::kMsgActivate, 1, 0), 1000 + plat::kMsgActivate);
    EXPECT_EQ(ProcLog().size(), 1u);
    // Sending goes around the queue, so nothing is left to read.
    EXPECT_FALSE(plat::PeekMessage(nullptr));
}

TEST_F(HeadlessWindowTest, QuitComesAfterTheQueuedMessagesWithItsExitCode)
{
    plat::WindowHandle window = Make();
    plat::PostMessage(window, plat::kMsgMouseMove, 0, 0);
    // Posted between two messages on purpose: the quit does not take a place in the queue but
    // waits until the queue is empty, so the later button message still comes first.
    plat::PostQuitMessage(5);
    plat::PostMessage(window, plat::kMsgLButtonDown, 0, 0);

    plat::Message m;
    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_EQ(m.message, plat::kMsgMouseMove);
    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_EQ(m.message, plat::kMsgLButtonDown);
    EXPECT_TRUE(plat::PeekMessage(nullptr)) << "the quit is waiting";
    // The quit belongs to no window, so a peek for one window does not report it.
    EXPECT_FALSE(plat::PeekMessage(window));
    // False ends a message loop, but m is still filled in, with the exit code in wparam.
    EXPECT_FALSE(plat::GetMessage(&m));
    EXPECT_EQ(m.message, plat::kMsgQuit);
    EXPECT_EQ(m.wparam, 5u);
    EXPECT_FALSE(plat::PeekMessage(nullptr)) << "the quit is delivered once";
}

TEST_F(HeadlessWindowTest, NothingToWaitForEndsTheLoopInsteadOfHanging)
{
    Make();
    const auto start = Clock::now();
    plat::Message m;
    // Set to something other than the quit message, so that the check below proves GetMessage
    // wrote to m even though no quit was posted.
    m.message = plat::kMsgMouseMove;
    // A window exists, but without a display or a timer nothing could ever arrive, so waiting
    // would never end.
    EXPECT_FALSE(plat::GetMessage(&m));
    EXPECT_EQ(m.message, plat::kMsgQuit);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(HeadlessWindowTest, TimerTicksWithItsIdAfterItsInterval)
{
    plat::WindowHandle window = Make();
    // Taken before the timer is set, so the measured time covers the whole interval and cannot
    // fall short of it by the cost of the call.
    const auto start = Clock::now();
    ASSERT_TRUE(plat::SetTimer(window, 7, 40));
    plat::Message m;
    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(m.window, window);
    EXPECT_EQ(m.message, plat::kMsgTimer);
    EXPECT_EQ(m.wparam, 7u);

    // It goes on ticking.
    ASSERT_TRUE(plat::GetMessage(&m));
    EXPECT_EQ(m.message, plat::kMsgTimer);
    EXPECT_EQ(m.wparam, 7u);
}

TEST_F(HeadlessWindowTest, StalledLoopGetsOneTickNotABurst)
{
    plat::WindowHandle window = Make();
    ASSERT_TRUE(plat::SetTimer(window, 1, 40));
    // Several intervals pass, and the queue is looked at in between without taking.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_TRUE(plat::PeekMessage(window));
    }
    std::vector<plat::Message> waiting = TakeWaitingMessages();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].message, plat::kMsgTimer);
}

TEST_F(HeadlessWindowTest, KilledTimerStopsAndItsWaitingTickIsDropped)
{
    plat::WindowHandle window = Make();
    ASSERT_TRUE(plat::SetTimer(window, 9, 10));
    // The id has to match: 8 was never set, and the timer with id 9 goes on running.
    EXPECT_FALSE(plat::KillTimer(window, 8));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // After 30 ms the 10 ms timer is due, so there is a tick for KillTimer to remove; without it
    // the next check would prove nothing.
    ASSERT_TRUE(plat::PeekMessage(window)) << "a tick is waiting";
    ASSERT_TRUE(plat::KillTimer(window, 9));
    EXPECT_FALSE(plat::PeekMessage(window));
    EXPECT_FALSE(plat::KillTimer(window, 9));
    plat::Message m;
    EXPECT_FALSE(plat::GetMessage(&m)) << "no timer is left to wait for";
}

TEST_F(HeadlessWindowTest, TimersEndWithTheirWindow)
{
    // A timer needs a window to belong to.
    EXPECT_FALSE(plat::SetTimer(nullptr, 1, 10));
    plat::WindowHandle window = Make();
    ASSERT_TRUE(plat::SetTimer(window, 1, 10));
    ASSERT_TRUE(plat::DestroyWindow(window));
    const auto start = Clock::now();
    plat::Message m;
    // Had the timer outlived its window, GetMessage would have something to wait for and could
    // return a tick for a stale handle.
    EXPECT_FALSE(plat::GetMessage(&m));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

// closes tells whether the default handling is expected to destroy the window.
struct SysCommandCase {
    uintptr_t command;
    bool closes;
};

TEST_F(HeadlessWindowTest, OnlyTheCloseCommandClosesTheMainWindowAndEndsTheLoop)
{
    const SysCommandCase cases[] = {
        {plat::kScClose, true},
        {plat::kScClose | 0x2, true}, // low bits belong to the system
        {plat::kScKeyMenu, false},
        {plat::kScScreenSave, false},
        {plat::kScMonitorPower, false},
    };
    for (const SysCommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        ProcLog().clear();
        // Made anew for each row, since a closing row destroys its window.
        plat::WindowHandle window = Make("Main");
        ASSERT_NE(window, nullptr);
        plat::PostMessage(window, plat::kMsgSysCommand, c.command, 0);

        plat::Message m;
        // Ends in two ways. A closing row destroys the window, whose procedure posts the quit; in
        // the others the queue runs empty with no timer left, and GetMessage returns false by
        // itself.
        while (plat::GetMessage(&m))
            plat::DispatchMessage(&m);

        EXPECT_EQ(plat::IsWindow(window), !c.closes);
        if (c.closes) {
            // The default handling turns the command into a close and the close into a destroy,
            // each passing through the window's procedure and so into the log.
            const std::vector<Received> expected = {{window, plat::kMsgSysCommand, c.command, 0},
                                                    {window, plat::kMsgClose, 0, 0},
                                                    {window, plat::kMsgDestroy, 0, 0}};
            EXPECT_EQ(ProcLog(), expected);
            EXPECT_EQ(m.wparam, 3u) << "the exit code of the procedure's quit";
        } else {
            // Just the command itself was seen: no close or destroy followed.
            EXPECT_EQ(ProcLog().size(), 1u);
            plat::DestroyWindow(window);
            plat::GetMessage(&m); // the quit posted on destroy
        }
    }
}

TEST_F(HeadlessWindowTest, CtrlCEndsTheProgramWhileAWindowExists)
{
    // The statement runs in a process of its own, which has to die from SIGINT, either at the
    // raise or while messages are taken. Reaching _Exit fails the test; code 3 then says that the
    // window still stood and 4 that it was gone.
    EXPECT_EXIT(
        {
            plat::WindowHandle window = Make();
            std::raise(SIGINT);
            TakeWaitingMessages();
            std::_Exit(plat::IsWindow(window) ? 3 : 4);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(HeadlessWindowTest, DefaultHandlingOfOtherMessagesDoesNothing)
{
    plat::WindowHandle window = Make("Main");
    // The arguments are nonzero so that a result of 0 is not just one of them handed back.
    for (uint32_t message : {plat::kMsgActivate, plat::kMsgSetCursor, plat::kMsgEraseBackground, plat::kMsgTimer}) {
        EXPECT_EQ(plat::DefWindowProc(window, message, 1, 1), 0);
    }
    EXPECT_TRUE(plat::IsWindow(window));
    EXPECT_FALSE(plat::PeekMessage(nullptr));
}

TEST_F(HeadlessWindowTest, ClippedCursorStaysInsideTheRectangle)
{
    EXPECT_FALSE(plat::IsCursorClipped());
    int x = -1, y = -1;
    plat::GetCursorScreenPos(&x, &y);
    const plat::Rect clip{10, 20, 110, 220};
    // Checked first, because a cursor already inside would let the test pass even if clipping
    // moved nothing.
    ASSERT_FALSE(x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
        << "the test needs a cursor outside the rectangle";

    // Clipping also brings the cursor inside. Right and bottom are exclusive, so x may be 10 to
    // 109 and y 20 to 219.
    plat::ClipCursor(&clip);
    EXPECT_TRUE(plat::IsCursorClipped());
    plat::GetCursorScreenPos(&x, &y);
    EXPECT_GE(x, clip.left);
    EXPECT_LT(x, clip.right);
    EXPECT_GE(y, clip.top);
    EXPECT_LT(y, clip.bottom);

    plat::ClipCursor(nullptr);
    EXPECT_FALSE(plat::IsCursorClipped());
    // Clipped again so that the reset below has something to undo.
    plat::ClipCursor(&clip);
    plat::ResetWindowSystem();
    EXPECT_FALSE(plat::IsCursorClipped());
}

TEST_F(HeadlessWindowTest, ScreenSaverFlagFollowsTheGameAndResets)
{
    EXPECT_TRUE(plat::IsScreenSaverEnabled());
    plat::SetScreenSaverEnabled(false);
    EXPECT_FALSE(plat::IsScreenSaverEnabled());
    plat::SetScreenSaverEnabled(true);
    EXPECT_TRUE(plat::IsScreenSaverEnabled());
    // Turned off once more, so that the reset has to bring back the default, which is on.
    plat::SetScreenSaverEnabled(false);
    plat::ResetWindowSystem();
    EXPECT_TRUE(plat::IsScreenSaverEnabled());
}

TEST_F(HeadlessWindowTest, DesktopHasTheFixedHeadlessSize)
{
    int w = 0, h = 0;
    plat::GetDesktopSize(&w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Null is accepted for both results; the call must simply return.
    plat::GetDesktopSize(nullptr, nullptr);
}

// A 1 x 1 BMP, 24 bits per pixel.
const unsigned char kTinyBmp[] = {
    'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,          // file header
    40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,        // info header: size, w, h, planes, bits
    0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x00, 0xFF, 0x00,                                  // one red pixel and padding
};

TEST_F(HeadlessWindowTest, IconMustBeAReadableBmp)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    {
        // The stream is a temporary that closes at the end of the statement, so the whole file is
        // on disk before it is loaded.
        std::ofstream(dir.File("icon.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(kTinyBmp), sizeof(kTinyBmp));
        std::ofstream(dir.File("text.bmp")) << "not a picture";
        // Keeps the first 20 of 58 bytes: the 14-byte file header and 6 bytes of the info header.
        // The file starts like a real BMP and fails only because it is cut short.
        std::ofstream(dir.File("cut.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(kTinyBmp), 20);
    }
    plat::WindowHandle window = Make();
    const std::pair<const char*, bool> cases[] = {
        {"icon.bmp", true}, {"text.bmp", false}, {"cut.bmp", false}, {"missing.bmp", false}};
    for (const auto& [name, loads] : cases) {
        SCOPED_TRACE(name);
        // The picture is read and checked even though no display will show it.
        EXPECT_EQ(plat::SetWindowIconFromFile(window, dir.File(name).c_str()), loads);
    }
    EXPECT_FALSE(plat::SetWindowIconFromFile(window, nullptr));
    EXPECT_FALSE(plat::SetWindowIconFromFile(nullptr, dir.File("icon.bmp").c_str()));
}

TEST_F(HeadlessWindowTest, ResetForgetsEverythingWithoutCallingProcedures)
{
    plat::WindowHandle window = Make();
    // Together with the lines around it this leaves one of each behind: a window, a timer, a
    // queued message and a pending quit.
    ASSERT_TRUE(plat::SetTimer(window, 1, 10));
    plat::PostMessage(window, plat::kMsgMouseMove, 0, 0);
    plat::PostQuitMessage(1);

    plat::ResetWindowSystem();
    // Unlike DestroyWindow, the reset drops windows without sending them a destroy message.
    EXPECT_TRUE(ProcLog().empty());
    EXPECT_FALSE(plat::IsWindow(window));
    // Covers the pending quit as well as the message and the timer, since a peek without a window
    // would report each of them.
    EXPECT_FALSE(plat::PeekMessage(nullptr));
    EXPECT_TRUE(plat::RegisterWindowClass("Record", RecordingProc)) << "classes are forgotten";
}

TEST_F(HeadlessWindowTest, BackEndIsFixedOnceAWindowExists)
{
    plat::WindowHandle window = Make();
    // Refused while the window lives, and the current back end stays in force.
    EXPECT_FALSE(plat::SelectWindowBackend(plat::WindowBackend::Sdl));
    EXPECT_EQ(plat::GetWindowBackend(), plat::WindowBackend::Headless);
    plat::DestroyWindow(window);
    // With the last window gone a selection is accepted again.
    EXPECT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));
}

} // namespace
