// The keyboard the window layer keeps and the controller layer's results: SDL key events
// become the game's key numbers, focus loss releases every key, and a controller layer
// without devices answers as the callers expect.
#include "Platform/Input/Input.h"
#include "Platform/Window/Window.h"

#include "Platform/PlatformTestSupport.h"
#include "Platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace {

using namespace platform_test;

TEST(KeyboardTable, ScancodesMapToTheGameKeyNumbers)
{
    struct Case {
        SDL_Scancode scancode;
        int key;
    };
    const Case cases[] = {
        {SDL_SCANCODE_Q, 0x10},     {SDL_SCANCODE_UP, 0xC8},    {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_RALT, 0xB8},  {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::KeyCodeFromScancode(c.scancode), c.key) << c.scancode;
    EXPECT_EQ(plat::UsLayoutChar(0x10, false), 'q');
    EXPECT_EQ(plat::UsLayoutChar(0x03, true), '@');
    EXPECT_EQ(plat::UsLayoutChar(0x4F, true), '1'); // the numpad ignores Shift
    EXPECT_EQ(plat::UsLayoutChar(0xC8, false), 0);
}

class SdlKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ResetWindowSystem();
        ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Sdl));
        ASSERT_TRUE(plat::RegisterWindowClass("Keys", RecordingProc));
        window_ = plat::CreateWindow("Keys", "Vorante", plat::kStyleVisible, 0, 0, 320, 200, nullptr);
        if (!window_)
            GTEST_SKIP() << "SDL cannot make a window here: " << SDL_GetError();
        TakeWaitingMessages();
    }
    void TearDown() override { plat::ResetWindowSystem(); }

    void PushKey(SDL_Scancode scancode, bool down)
    {
        SDL_Event event;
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
    PushKey(SDL_SCANCODE_E, true);
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof(typed.text.text), "%s", "\xE2\x82\xAC"); // the euro sign
    SDL_PushEvent(&typed);
    TakeWaitingMessages();
    EXPECT_EQ(plat::GetKeyTypedChar(0x12), 0x80);

    SDL_Event focus;
    SDL_zero(focus);
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(plat::GetNativeWindow(window_)));
    SDL_PushEvent(&focus);
    TakeWaitingMessages();
    EXPECT_EQ(Held(0xB8), 0);
    EXPECT_EQ(Held(0x12), 0);
}

TEST(ControllerLayer, NullBackEndHasNoControllersAndEveryCallReportsIt)
{
    plat::input::ResetInputSystem();
    ASSERT_TRUE(plat::input::SelectInputBackend(plat::input::InputBackend::Null));
    plat::input::ControllerInfo found[4];
    EXPECT_EQ(plat::input::EnumerateControllers(found, 4), 0);
    plat::input::ControllerInfo info;
    info.deviceIndex = 0;
    EXPECT_EQ(plat::input::OpenController(info), nullptr);
    plat::input::ControllerState state;
    EXPECT_EQ(plat::input::GetState(nullptr, &state), plat::input::kErrPointer);
    const uint8_t block[20] = {};
    EXPECT_EQ(plat::input::Escape(nullptr, block, sizeof(block)), plat::input::kErrPointer);
    EXPECT_EQ(static_cast<uint32_t>(plat::input::kErrPointer), 0x80004003u);
    plat::input::ResetInputSystem();
}

TEST(ControllerLayer, SdlReportsAxesHatsAndAnUnpluggedDevice)
{
    plat::input::ResetInputSystem();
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
    plat::input::Poll(pad);
    ASSERT_EQ(plat::input::GetState(pad, &state), plat::input::kOk);
    EXPECT_EQ(state.axes[0], 65535);
    EXPECT_EQ(state.axes[1], 32768);
    EXPECT_EQ(state.axes[2], 0);
    EXPECT_EQ(state.buttons[3], 0x80);
    EXPECT_EQ(state.hats[0], 22500u);
    EXPECT_EQ(state.hats[1], plat::input::kHatCentred);
    int32_t low = -1, high = -1;
    EXPECT_EQ(plat::input::GetAxisRange(pad, 1, &low, &high), plat::input::kOk);
    EXPECT_EQ(high, 65535);
    EXPECT_EQ(plat::input::GetAxisRange(pad, 2, &low, &high), plat::input::kErrObjectNotFound);

    SDL_JoystickDetachVirtual(index);
    SDL_JoystickClose(own);
    plat::input::Poll(pad);
    EXPECT_EQ(plat::input::GetState(pad, &state), plat::input::kErrInputLost);
    EXPECT_EQ(plat::input::Acquire(pad), plat::input::kErrInputLost);
    plat::input::CloseController(pad);
    plat::input::ResetInputSystem();
}

} // namespace
