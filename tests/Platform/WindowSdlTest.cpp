// The SDL back end on SDL's dummy video driver, which makes windows without a display.
// Display events are pushed into SDL's queue by hand and must come out as the messages
// the game's window procedure reads.
#include "Platform/Window/Window.h"

#include "Platform/PlatformTestSupport.h"
#include "Platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <optional>

namespace {

using namespace platform_test;
using Clock = std::chrono::steady_clock;

// Feeds hand-built SDL events to the window layer and checks the messages that come out. The
// fixture opens one native window, whose SDL id ties a pushed event to window_. Tests of display
// events push through SDL_PushEvent, then drain the layer's queue with TakeWaitingMessages and
// compare; nothing is dispatched there, so the window procedure stays out of it. The layer and
// ProcLog are process-wide, so both are cleared around each test.
class SdlWindowTest : public ::testing::Test {
protected:
    // driver_ is a member, so the driver is already named when this runs and stays so until after
    // TearDown. The back end has to be selected before the first window exists, and the class
    // registered before CreateWindow names it.
    void SetUp() override
    {
        // Windows and classes left by an earlier test would make the back end selection or the
        // registration of "Record" fail.
        plat::ResetWindowSystem();
        ProcLog().clear();
        ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Sdl));
        ASSERT_TRUE(plat::RegisterWindowClass("Record", RecordingProc));
        window_ = plat::CreateWindow("Record", "Vorante", plat::kStyleVisible, 30, 40, 320, 200, nullptr);
        // A skip here keeps the test body from running, but TearDown still runs, so it must cope
        // with a null window_.
        if (!window_)
            GTEST_SKIP() << "SDL cannot make a window here: " << SDL_GetError();
        native_ = static_cast<SDL_Window*>(plat::GetNativeWindow(window_));
        ASSERT_NE(native_, nullptr);
        // Whatever the driver reported about the new window is not under test.
        TakeWaitingMessages();
        ProcLog().clear();
    }
    void TearDown() override
    {
        plat::ResetWindowSystem();
        ProcLog().clear();
    }

    // SDL events name their window by this id and not by pointer, so a pushed event reaches
    // window_ only if it carries it.
    Uint32 NativeId() const { return SDL_GetWindowID(native_); }

    // The dummy driver only works when asked for by name, before SDL's video starts.
    ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
    plat::WindowHandle window_ = nullptr;
    // Borrowed from the window layer: the fixture never destroys it, and it must not be used after
    // window_ is gone.
    SDL_Window* native_ = nullptr;
};

TEST_F(SdlWindowTest, ChildSharesTheNativeWindowAndDestroyReachesBoth)
{
    // A child gets no SDL window of its own, so asking for its native window yields the parent's
    // pointer.
    plat::WindowHandle child = plat::CreateWindow("Record", "", plat::kStyleChild, 5, 6, 50, 60, window_);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(plat::GetNativeWindow(child), native_);

    // Destroying the parent takes the child along, and the procedure hears of the parent first.
    ASSERT_TRUE(plat::DestroyWindow(window_));
    const std::vector<Received> expected = {{window_, plat::kMsgDestroy, 0, 0}, {child, plat::kMsgDestroy, 0, 0}};
    EXPECT_EQ(ProcLog(), expected);
    EXPECT_FALSE(plat::IsWindow(child));

    // No window is left to send events, so the loop ends instead of waiting.
    const auto start = Clock::now();
    plat::Message m;
    EXPECT_FALSE(plat::GetMessage(&m));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(SdlWindowTest, WaitingForMessagesWakesForTheTimer)
{
    // Timed from before the timer is set; the timer's clock counts whole milliseconds, so
    // it may fire a little before 30 ms of this clock have passed. What matters is that
    // the wait blocked until the timer rather than returning at once.
    const auto start = Clock::now();
    ASSERT_TRUE(plat::SetTimer(window_, 4, 30));
    plat::Message m;
    // Messages other than the tick may arrive first, so they are passed over until the timer's own
    // comes.
    do {
        ASSERT_TRUE(plat::GetMessage(&m));
    } while (m.message != plat::kMsgTimer);
    EXPECT_EQ(m.wparam, 4u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(SdlWindowTest, ScreenSaverFollowsTheGame)
{
    plat::SetScreenSaverEnabled(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    plat::SetScreenSaverEnabled(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// data1 and data2 mean what the event makes of them: x and y for a move, width and height for a
// size change.
SDL_Event WindowEvent(Uint32 id, Uint8 what, Sint32 data1 = 0, Sint32 data2 = 0)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

SDL_Event Motion(Uint32 id, Sint32 x, Sint32 y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// SDL states press or release twice, in the type and in the state field; both are set so that the
// event agrees with itself.
SDL_Event Button(Uint32 id, bool down, Uint8 button, Sint32 x, Sint32 y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// A flipped direction tells the receiver that the sign of y is reversed, so y itself is left as
// given.
SDL_Event Wheel(Uint32 id, Sint32 notches, bool flipped)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = notches;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// Packs x into the low 16 bits and y into the next 16. Point(40, 50) is 0x00320028. The masks
// matter for negative values: Point(-5, 7) is 0x0007FFFB, while an unmasked -5 would overwrite y
// with ones.
intptr_t Point(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// An empty optional means that the value is not compared; the message number always is.
struct Expected {
    uint32_t message;
    std::optional<uintptr_t> wparam;
    std::optional<intptr_t> lparam;
};

// An empty messages list is a claim too: the event must produce nothing.
struct EventCase {
    const char* name;
    SDL_Event event;
    std::vector<Expected> messages;
};

TEST_F(SdlWindowTest, DisplayEventsBecomeTheGamesMessages)
{
    const Uint32 id = NativeId();
    // Order within a row counts: focus gained activates before setting focus, and focus lost runs
    // the other way round. The last two rows must be swallowed.
    const EventCase cases[] = {
        {"close button", WindowEvent(id, SDL_WINDOWEVENT_CLOSE), {{plat::kMsgClose, 0, 0}}},
        {"focus gained", WindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED),
         {{plat::kMsgActivate, 1, {}}, {plat::kMsgSetFocus, {}, {}}}},
        {"focus lost", WindowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST),
         {{plat::kMsgKillFocus, {}, {}}, {plat::kMsgActivate, 0, {}}}},
        {"moved", WindowEvent(id, SDL_WINDOWEVENT_MOVED, 40, 50), {{plat::kMsgMove, {}, Point(40, 50)}}},
        {"resized", WindowEvent(id, SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), {{plat::kMsgSize, 0, Point(800, 600)}}},
        {"mouse moved", Motion(id, 300, 200), {{plat::kMsgMouseMove, {}, Point(300, 200)}}},
        {"mouse left of the window", Motion(id, -5, 7), {{plat::kMsgMouseMove, {}, Point(-5, 7)}}},
        {"left down", Button(id, true, SDL_BUTTON_LEFT, 10, 20), {{plat::kMsgLButtonDown, {}, Point(10, 20)}}},
        {"left up", Button(id, false, SDL_BUTTON_LEFT, 11, 21), {{plat::kMsgLButtonUp, {}, Point(11, 21)}}},
        {"right down", Button(id, true, SDL_BUTTON_RIGHT, 1, 2), {{plat::kMsgRButtonDown, {}, Point(1, 2)}}},
        {"right up", Button(id, false, SDL_BUTTON_RIGHT, 1, 2), {{plat::kMsgRButtonUp, {}, Point(1, 2)}}},
        {"middle down", Button(id, true, SDL_BUTTON_MIDDLE, 3, 4), {{plat::kMsgMButtonDown, {}, Point(3, 4)}}},
        {"middle up", Button(id, false, SDL_BUTTON_MIDDLE, 3, 4), {{plat::kMsgMButtonUp, {}, Point(3, 4)}}},
        {"side button", Button(id, true, SDL_BUTTON_X1, 3, 4), {}},
        {"event of an unknown window", Motion(id + 100, 1, 1), {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SDL_PushEvent takes a pointer to a non-const event, and the table is const, so a copy is
        // pushed.
        SDL_Event event = c.event;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        std::vector<plat::Message> got = TakeWaitingMessages();
        // Fatal on purpose, because the loop below indexes c.messages by the position in got.
        ASSERT_EQ(got.size(), c.messages.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].window, window_);
            EXPECT_EQ(got[i].message, c.messages[i].message);
            if (c.messages[i].wparam) {
                EXPECT_EQ(got[i].wparam, *c.messages[i].wparam);
            }
            if (c.messages[i].lparam) {
                EXPECT_EQ(got[i].lparam, *c.messages[i].lparam);
            }
        }
    }
}

TEST_F(SdlWindowTest, WheelDeltaIsSignedInTheHighWordOfWparam)
{
    // One notch is 120, and a flipped wheel changes the sign: -2 notches give -240, while 1
    // flipped gives -120.
    const struct {
        Sint32 notches;
        bool flipped;
        int16_t delta;
    } cases[] = {{1, false, 120}, {-2, false, -240}, {1, true, -120}, {-1, true, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.notches << (c.flipped ? " flipped" : ""));
        SDL_Event event = Wheel(NativeId(), c.notches, c.flipped);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        std::vector<plat::Message> got = TakeWaitingMessages();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, plat::kMsgMouseWheel);
        // -240 sits in the high word as 0xFF10. The cast to int16_t brings the sign back and drops
        // whatever lies above bit 31.
        EXPECT_EQ(static_cast<int16_t>(got[0].wparam >> 16), c.delta);
        // The game reads wparam as a signed 32-bit number: forward turns are positive.
        EXPECT_EQ(static_cast<int32_t>(got[0].wparam) > 0, c.delta > 0);
    }
}

TEST_F(SdlWindowTest, SessionQuitAsksEveryTopLevelWindowToClose)
{
    // Style 0 leaves this window without the visible style; it must be asked to close all the
    // same.
    plat::WindowHandle second = plat::CreateWindow("Record", "Second", 0, 0, 0, 100, 100, nullptr);
    ASSERT_NE(second, nullptr);
    plat::WindowHandle child = plat::CreateWindow("Record", "", plat::kStyleChild, 0, 0, 10, 10, window_);
    ASSERT_NE(child, nullptr);
    // Drops whatever creating the windows caused, so that the count below belongs to the quit
    // alone.
    TakeWaitingMessages();

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    std::vector<plat::Message> got = TakeWaitingMessages();
    // Three windows exist but two messages are expected: the child is not asked.
    ASSERT_EQ(got.size(), 2u);
    for (const plat::Message& m : got)
        EXPECT_EQ(m.message, plat::kMsgClose);
    // Either order of the two windows is accepted.
    EXPECT_TRUE((got[0].window == window_ && got[1].window == second) ||
                (got[0].window == second && got[1].window == window_));
}

} // namespace
