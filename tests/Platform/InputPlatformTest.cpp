// The keyboard the window layer keeps and the controller layer's results: SDL key events
// become the game's key numbers, the frame's read sees every press in order however
// short, focus loss releases every key, and a controller layer without devices answers
// as the callers expect.
#include "Platform/Input/Input.h"
#include "Platform/Window/Window.h"

#include "Platform/PlatformTestSupport.h"
#include "Platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

namespace {

using namespace platform_test;

TEST(KeyboardTable, ScancodesMapToTheGameKeyNumbers)
{
    struct Case {
        SDL_Scancode scancode;
        int key;
    };
    // Pause (0xC5) and Num Lock (0x45) differ only in the 0x80 bit, so a mapping that lost the
    // high bit would merge them. A scancode without a game key gives 0, which is why 0 can stand
    // for "no key".
    const Case cases[] = {
        {SDL_SCANCODE_Q, 0x10},     {SDL_SCANCODE_UP, 0xC8},    {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_RALT, 0xB8},  {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::KeyCodeFromScancode(c.scancode), c.key) << c.scancode;
    // These take key numbers from the same numbering, not scancodes: 0x10 is the Q of the table
    // above. The up arrow, 0xC8, types nothing and gives 0.
    EXPECT_EQ(plat::UsLayoutChar(0x10, false), 'q');
    EXPECT_EQ(plat::UsLayoutChar(0x03, true), '@');
    EXPECT_EQ(plat::UsLayoutChar(0x4F, true), '1'); // the numpad ignores Shift
    EXPECT_EQ(plat::UsLayoutChar(0xC8, false), 0);
}

// Key events and frame reads written as "+a -a | |": "+" a press, "-" a release, "|" a
// read. Each read shows as "PRESSED/HELD": the keys it pressed in their order, then the
// keys it reads held, in key-number order.
class KeyboardFrameTest : public ::testing::Test {
protected:
    // The keyboard state outlives a single test, so it is reset on both sides: no key held or left
    // waiting by one test reaches the next.
    void SetUp() override { plat::ResetWindowSystem(); }
    void TearDown() override { plat::ResetWindowSystem(); }

    // In key-number order these are a (0x1E), s (0x2A), b (0x30), so the held half of a shown read
    // puts a before b whichever was pressed first.
    static constexpr std::pair<char, int> kKeys[] = {{'a', 0x1E}, {'b', 0x30}, {'s', 0x2A}};
    // A letter missing from the table fails the test without stopping it, since a function that
    // returns a value cannot use a fatal assertion; the script then plays on with key 0.
    static int Code(char name)
    {
        for (const auto& [letter, code] : kKeys)
            if (letter == name)
                return code;
        ADD_FAILURE() << "no key " << name;
        return 0;
    }
    // A key outside the table shows as '?', so an unexpected press or held key spoils the
    // comparison instead of vanishing from the text.
    static char Name(int code)
    {
        for (const auto& [letter, key] : kKeys)
            if (key == code)
                return letter;
        return '?';
    }
    // The two halves come from different parts of the frame: the press list keeps arrival order,
    // while the scan of the state array sorts by key number. Taps of b and then a in one read give
    // "ba/ab". The scan starts at 1 because 0 is no key.
    static std::string Show(const plat::KeyboardFrame& frame)
    {
        std::string shown;
        for (int i = 0; i < frame.pressedCount; ++i)
            shown += Name(frame.pressed[i]);
        shown += '/';
        for (int code = 1; code < plat::kKeyCount; ++code)
            if (frame.state[code] & plat::kFrameKeyHeld)
                shown += Name(code);
        return shown;
    }
    // Nothing is reset here, so a later call carries on from the keys and waiting transitions the
    // earlier one left. Characters other than "|", "+" and "-" are skipped, which lets the scripts
    // use spaces freely.
    static std::vector<std::string> Play(const std::string& events)
    {
        std::vector<std::string> reads;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i] == '|') {
                reads.push_back(Show(plat::ReadKeyboardFrame()));
            } else if ((events[i] == '+' || events[i] == '-') && i + 1 < events.size()) {
                plat::PostKeyEvent(Code(events[i + 1]), events[i] == '+');
                // Steps over the key's letter, which has been used together with its sign.
                ++i;
            }
        }
        return reads;
    }
};

TEST_F(KeyboardFrameTest, EveryPressReachesAFrameInTheOrderTheyArrived)
{
    struct Case {
        const char* name;
        const char* events;
        std::vector<std::string> reads;
    };
    // The expected reads follow one rule: a key changes at most once per read, and a press held
    // back also holds back the presses after it. For "+a -a +a -a +b -b", read 1 takes the first
    // press of a, read 2 its release, read 3 the second press together with b's, and read 4 both
    // releases. Releases are not held up by other keys, so in "+a | +b -a |" the second read
    // presses b and lets a go.
    const Case cases[] = {
        {"a tap between two reads is one press, held for one frame", "+a -a | | |", {"a/a", "/", "/"}},
        {"two taps between two reads keep their order", "+b -b +a -a | |", {"ba/ab", "/"}},
        {"a key tapped twice waits for its own release, and later presses wait behind it",
         "+a -a +a -a +b -b | | | |",
         {"a/a", "/", "ab/ab", "/"}},
        {"a held key let go and pressed again between two reads", "+a | -a +a | | -a |",
         {"a/a", "/", "a/a", "/"}},
        {"a release does not wait for another key's press", "+a | +b -a | -b |", {"a/a", "b/b", "/"}},
        {"a second press of a held key is no new press", "+a | +a | -a |", {"a/a", "/a", "/"}},
        {"no events, nothing changes", "| |", {"/", "/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each row needs its own reset to start with all
        // keys up.
        plat::ResetWindowSystem();
        EXPECT_EQ(Play(c.events), c.reads);
    }
}

TEST_F(KeyboardFrameTest, TheLiveStateAndTheFrameAreReadApart)
{
    // The keyboard as it is now knows nothing of the tap; the frame keeps it.
    Play("+a -a +b");
    uint8_t live[plat::kKeyCount];
    plat::GetKeyboardState(live);
    EXPECT_EQ(live[Code('a')], 0);
    EXPECT_EQ(live[Code('b')], 0x80);
    // Key a is already up in the live state but still reads as held here, because its release
    // waits for the read after its press.
    EXPECT_EQ(Play("|"), (std::vector<std::string>{"ab/ab"}));
    // Reading the live state takes nothing from the frame's transitions.
    plat::GetKeyboardState(live);
    // The first of these reads delivers the release of a that was held back; b stays held because
    // no release was posted for it.
    EXPECT_EQ(Play("| |"), (std::vector<std::string>{"/b", "/b"}));
}

TEST_F(KeyboardFrameTest, AKeyPressedTwiceBeforeAReadTypesEachCharacterInItsFrame)
{
    const int a = Code('a');
    plat::PostKeyEvent(a, true, 'a');
    plat::PostKeyEvent(a, false);
    plat::PostKeyEvent(a, true, 'A');
    plat::PostKeyEvent(a, false);
    // Before any read the key's latest press types, as the display reported it.
    EXPECT_EQ(plat::GetKeyTypedChar(a), 'A');
    std::string typed;
    // Two taps of one key need four reads: press, release, press, release. The character is asked
    // for only in a frame that has the press, so each tap adds one letter, and after a read the
    // answer belongs to that frame's press rather than the latest one.
    for (int read = 0; read < 4; ++read) {
        const plat::KeyboardFrame& frame = plat::ReadKeyboardFrame();
        if (frame.state[a] & plat::kFrameKeyPressedNow)
            typed += static_cast<char>(plat::GetKeyTypedChar(a));
    }
    EXPECT_EQ(typed, "aA");
}

TEST_F(KeyboardFrameTest, AReaderThatStallsStillEndsWithTheKeysAsTheyAre)
{
    // Far more taps than the layer keeps for a read, then a held key.
    for (int i = 0; i < 300; ++i) {
        plat::PostKeyEvent(Code('a'), true);
        plat::PostKeyEvent(Code('a'), false);
    }
    plat::PostKeyEvent(Code('b'), true);
    int presses = 0;
    std::string last;
    for (int read = 0; read < 400 && last != "/b"; ++read) {
        const plat::KeyboardFrame& frame = plat::ReadKeyboardFrame();
        // This sums the flag's bit value, not a count of presses, so the check after the loop asks
        // only whether it is above zero: some of the taps must still get through.
        presses += frame.state[Code('a')] & plat::kFrameKeyPressedNow;
        last = Show(frame);
    }
    EXPECT_EQ(last, "/b");
    EXPECT_GT(presses, 0);
}

// Feeds the keyboard through SDL's event queue instead of PostKeyEvent. A pushed event does not
// change SDL's own keyboard state, so what the tests see must come from the layer handling the
// event when TakeWaitingMessages runs.
class SdlKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ResetWindowSystem();
        // The back end is chosen before the class and window are made, so that the window has an
        // SDL window behind it; PushKey needs that window's ID.
        ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Sdl));
        ASSERT_TRUE(plat::RegisterWindowClass("Keys", RecordingProc));
        window_ = plat::CreateWindow("Keys", "Vorante", plat::kStyleVisible, 0, 0, 320, 200, nullptr);
        if (!window_)
            GTEST_SKIP() << "SDL cannot make a window here: " << SDL_GetError();
        // Takes what the window's creation left waiting, so the tests start with their own events.
        TakeWaitingMessages();
    }
    void TearDown() override { plat::ResetWindowSystem(); }

    void PushKey(SDL_Scancode scancode, bool down)
    {
        SDL_Event event;
        // Zeroing also clears the repeat field, so the event counts as a fresh press and not an
        // auto-repeat.
        SDL_zero(event);
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(plat::GetNativeWindow(window_)));
        event.key.keysym.scancode = scancode;
        SDL_PushEvent(&event);
        TakeWaitingMessages();
    }

    static uint8_t Held(int key)
    {
        uint8_t state[plat::kKeyCount];
        plat::GetKeyboardState(state);
        return state[key];
    }

    // As a member it is built before SetUp runs, so SDL finds the variable when it picks its video
    // driver. The dummy driver needs no display.
    ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
    plat::WindowHandle window_ = nullptr;
};

TEST_F(SdlKeyboardTest, KeyEventsSetTheStateAndFocusLossReleasesEveryKey)
{
    PushKey(SDL_SCANCODE_KP_ENTER, true);
    PushKey(SDL_SCANCODE_RALT, true);
    EXPECT_EQ(Held(0x9C), 0x80);
    EXPECT_EQ(Held(0xB8), 0x80);
    PushKey(SDL_SCANCODE_KP_ENTER, false);
    EXPECT_EQ(Held(0x9C), 0);

    SDL_Event typed;
    SDL_zero(typed);
    // A text event carries no scancode, so its character goes to the key pressed just before it,
    // here E (0x12). The order of the two events therefore matters. The three UTF-8 bytes become
    // the single byte 0x80, the euro sign in Windows code page 1252.
    PushKey(SDL_SCANCODE_E, true);
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof(typed.text.text), "%s", "\xE2\x82\xAC"); // the euro sign
    SDL_PushEvent(&typed);
    TakeWaitingMessages();
    EXPECT_EQ(plat::GetKeyTypedChar(0x12), 0x80);

    // A tap that no frame has read yet is forgotten with the focus, like the held keys.
    PushKey(SDL_SCANCODE_Q, true);
    PushKey(SDL_SCANCODE_Q, false);
    SDL_Event focus;
    SDL_zero(focus);
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(plat::GetNativeWindow(window_)));
    SDL_PushEvent(&focus);
    TakeWaitingMessages();
    EXPECT_EQ(Held(0xB8), 0);
    EXPECT_EQ(Held(0x12), 0);
    const plat::KeyboardFrame& frame = plat::ReadKeyboardFrame();
    EXPECT_EQ(frame.pressedCount, 0);
    // The whole state byte must be zero, not just the held bit: no pressed-now mark may survive
    // from the presses that were made before the focus went.
    EXPECT_EQ(std::count_if(std::begin(frame.state), std::end(frame.state),
                            [](uint8_t state) { return state != 0; }),
              0);
}

TEST(ControllerLayer, NullBackEndHasNoControllersAndEveryCallReportsIt)
{
    plat::input::ResetInputSystem();
    ASSERT_TRUE(plat::input::SelectInputBackend(plat::input::InputBackend::Null));
    plat::input::ControllerInfo found[4];
    EXPECT_EQ(plat::input::EnumerateControllers(found, 4), 0);
    plat::input::ControllerInfo info;
    // Enumeration filled in nothing, so the index is set by hand; even the first device must fail
    // to open.
    info.deviceIndex = 0;
    EXPECT_EQ(plat::input::OpenController(info), nullptr);
    plat::input::ControllerState state;
    EXPECT_EQ(plat::input::GetState(nullptr, &state), plat::input::kErrPointer);
    const uint8_t block[20] = {};
    EXPECT_EQ(plat::input::Escape(nullptr, block, sizeof(block)), plat::input::kErrPointer);
    // The callers know this error by its COM value, E_POINTER; the cast compares the bits whatever
    // the constant's sign.
    EXPECT_EQ(static_cast<uint32_t>(plat::input::kErrPointer), 0x80004003u);
    plat::input::ResetInputSystem();
}

TEST(ControllerLayer, SdlReportsAxesHatsAndAnUnpluggedDevice)
{
    plat::input::ResetInputSystem();
    // Selecting the back end starts SDL's joystick subsystem, which must be running before a
    // virtual device can be attached.
    if (!plat::input::SelectInputBackend(plat::input::InputBackend::Sdl))
        GTEST_SKIP() << "SDL's joystick subsystem cannot start here";
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.naxes = 2;
    desc.nbuttons = 4;
    desc.nhats = 1;
    desc.name = "Two Axis Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0);
    // The test keeps its own handle to set the inputs. SDL counts opens of a device, so this one
    // and the layer's share the same joystick.
    SDL_Joystick* own = SDL_JoystickOpen(index);

    plat::input::ControllerInfo found[4];
    ASSERT_GE(plat::input::EnumerateControllers(found, 4), 1);
    EXPECT_STREQ(found[0].productName, "Two Axis Pad");
    plat::input::ControllerHandle pad = plat::input::OpenController(found[0]);
    ASSERT_NE(pad, nullptr);
    plat::input::ControllerState state;
    EXPECT_EQ(plat::input::GetState(pad, &state), plat::input::kErrNotAcquired);
    ASSERT_EQ(plat::input::Acquire(pad), plat::input::kOk);

    SDL_JoystickSetVirtualAxis(own, 0, 32767);
    SDL_JoystickSetVirtualButton(own, 3, 1);
    SDL_JoystickSetVirtualHat(own, 0, SDL_HAT_LEFTDOWN);
    // SDL applies virtual inputs only at its next joystick update, so without this poll the state
    // would not show the values just set.
    plat::input::Poll(pad);
    ASSERT_EQ(plat::input::GetState(pad, &state), plat::input::kOk);
    // SDL's signed axis range is moved up by 32768: 32767 becomes 65535 and a resting 0 becomes
    // 32768. Axis 2 does not exist on this pad and reads 0, not the middle.
    EXPECT_EQ(state.axes[0], 65535);
    EXPECT_EQ(state.axes[1], 32768);
    EXPECT_EQ(state.axes[2], 0);
    EXPECT_EQ(state.buttons[3], 0x80);
    // Hats read in hundredths of a degree clockwise from up, so down-left is 225 degrees, or
    // 22500. The second hat does not exist and reads as centred.
    EXPECT_EQ(state.hats[0], 22500u);
    EXPECT_EQ(state.hats[1], plat::input::kHatCentred);
    int32_t low = -1, high = -1;
    EXPECT_EQ(plat::input::GetAxisRange(pad, 1, &low, &high), plat::input::kOk);
    EXPECT_EQ(high, 65535);
    EXPECT_EQ(plat::input::GetAxisRange(pad, 2, &low, &high), plat::input::kErrObjectNotFound);

    SDL_JoystickDetachVirtual(index);
    SDL_JoystickClose(own);
    // The poll lets the layer notice the loss. From then on acquiring again fails too, while the
    // handle still has to be closed.
    plat::input::Poll(pad);
    EXPECT_EQ(plat::input::GetState(pad, &state), plat::input::kErrInputLost);
    EXPECT_EQ(plat::input::Acquire(pad), plat::input::kErrInputLost);
    plat::input::CloseController(pad);
    plat::input::ResetInputSystem();
}

} // namespace
