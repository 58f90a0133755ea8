// A small menu built from layers, pages, click buttons and texts, run frame by frame as
// the menu loop runs it (input step, update, draw), with the mouse and the keys posted to
// the headless window: the clicks and keys take it from page to page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/osman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Render/vidman.h"
#include "Platform/Window/Window.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;

double gNow = 0.0;
double FakeNow() { return gNow; }
constexpr float kFrame = 1.0f / 60.0f;

class PageFlowTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(gOSMan.CreateMainWindow(1024, 768, 1), 0);
        gNow = 0.0;
        HWInput::SetRealTimeSource(&FakeNow);
        HWInput::InitKeyboard(nullptr, false);
        tarn::test::SetMenuScreen(kFrame);

        screens_ = new AppOptions();
        Options_Layer* main = tarn::test::AddLayer(*screens_, "MAIN");
        Options_Page* home = tarn::test::AddPage(*screens_, main, "HOME");
        Options_Page* setup = tarn::test::AddPage(*screens_, main, "SETUP");
        Options_Page* race = tarn::test::AddPage(*screens_, main, "RACE");
        AddText(home, "TITLE", "Home|Menu", 20);
        // PLAY fades to the setup page; OPTIONS is reached by the keys.
        Button(home, "PLAY", 100, true)->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "SETUP"));
        Button(home, "OPTIONS", 200, false)->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "RACE"));
        AddText(setup, "HINT", "Choose", 20);
        Button(setup, "BACK", 100, false)->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_LAST_PAGE, nullptr));
        Button(setup, "START", 200, false)->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "RACE"));
        setup->escapeTarget = "BACK";
        Button(race, "QUIT", 100, false)->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::EXIT_GAME, nullptr));
        screens_->InitAllGizmos();
        screens_->GoToPage("HOME", false);
    }
    void TearDown() override
    {
        Options_Screens::Destroy();
        gOSMan.DestroyMainWindow();
        ProgramTest::TearDown();
    }

    Options_ClickButton* Button(Options_Page* page, const char* name, int top, bool fade)
    {
        auto* button = new Options_ClickButton(fade);
        button->SetName(name);
        button->SetRect(top, top + 40, 400, 600);
        button->SetCaption1Text(name);
        screens_->AddGizmoToPage(button, page);
        return button;
    }
    void AddText(Options_Page* page, const char* name, const char* text, int top)
    {
        auto* gizmo = new Options_Text(2, -1);
        gizmo->SetName(name);
        gizmo->SetRect(top, top + 60, 300, 700);
        gizmo->SetCaption1Text(text);
        screens_->AddGizmoToPage(gizmo, page);
    }

    // What the window gets from the display.
    void PostMouse(int x, int y, int left)
    {
        const intptr_t position = x | (static_cast<intptr_t>(y) << 16);
        plat::PostMessage(gOSMan.GetFrameWindow(), plat::kMsgMouseMove, 0, position);
        if (left >= 0) {
            plat::PostMessage(gOSMan.GetFrameWindow(), left ? plat::kMsgLButtonDown : plat::kMsgLButtonUp, 0,
                              position);
        }
    }
    // A key pressed for one frame and released in the next.
    void TapKey(int key)
    {
        plat::PostKeyEvent(key, true);
        Frame();
        plat::PostKeyEvent(key, false);
        Frame();
    }

    // One menu frame: the window's messages and the devices' read, then the menus' input
    // step, their update and their draw.
    int32_t Frame()
    {
        gNow += kFrame;
        gOSMan.PumpMessages();
        HWInput::PollDevices(kFrame);
        screens_->SetMenuResult(5);
        screens_->ProcessFrameInput();
        if (screens_->GetMenuResult() == 5)
            screens_->SetMenuResult(0);
        const int32_t result = screens_->GetMenuResult();
        // A quitting menu draws nothing.
        EXPECT_EQ(screens_->Draw(), result < 0 ? -1 : 0);
        return result;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // A click in the middle of a button of the standard rectangle at this top.
    void Click(int top)
    {
        PostMouse(500, top + 20, 1);
        Frame();
        PostMouse(500, top + 20, 0);
        Frame();
    }
    std::string Page() const
    {
        const char* name = screens_->GetCurrentPageName();
        return name ? name : "";
    }

    testing_support::RecordingDevice* device_ = nullptr;
    AppOptions* screens_ = nullptr;
};

TEST_F(PageFlowTest, ClicksAndKeysGoFromPageToPage)
{
    Frames(2);
    EXPECT_EQ(Page(), "HOME");
    EXPECT_EQ(device_->CountOf("FillRect"), 0); // a draw stack exists

    // PLAY fades out, switches, and fades in again; the buttons read as up meanwhile.
    Click(100);
    EXPECT_TRUE(screens_->IsFading());
    Frames(40);
    EXPECT_FALSE(screens_->IsFading());
    EXPECT_EQ(Page(), "SETUP");

    // Escape clicks the page's Escape target, which goes back.
    PostMouse(10, 700, -1);
    Frame();
    TapKey(1);
    EXPECT_EQ(Page(), "HOME");

    // The keyboard alone: Down twice reaches OPTIONS, Enter clicks it.
    TapKey(208);
    TapKey(208);
    TapKey(28);
    EXPECT_EQ(Page(), "RACE");

    // A press that leaves the button before the release clicks nothing.
    PostMouse(500, 120, 1);
    Frame();
    PostMouse(10, 700, 0);
    Frames(2);
    EXPECT_EQ(Page(), "RACE");
    PostMouse(500, 120, 1);
    Frame();
    PostMouse(500, 120, 0);
    EXPECT_EQ(Frame(), -1); // QUIT
}

// A click or a key tap whose press and release both arrive between two frames acts once,
// as a slower one does.
TEST_F(PageFlowTest, ClicksAndKeyTapsQuickerThanAFrameActOnce)
{
    struct Tap {
        int key;     // a key's tap, or 0 for a click at the point
        int x, y;
    };
    struct Case {
        const char* name;
        std::vector<Tap> taps;
        const char* page;
    };
    const Case cases[] = {
        {"a click on OPTIONS", {{0, 500, 220}}, "RACE"},
        // Down once focuses PLAY (twice would be OPTIONS, which leads to RACE), and Enter
        // clicks it; PLAY fades to the setup page, where Escape goes back.
        {"Down, Enter", {{208, 0, 0}, {28, 0, 0}}, "SETUP"},
        {"Down, Enter, Escape", {{208, 0, 0}, {28, 0, 0}, {1, 0, 0}}, "HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens_->GoToPage("HOME", false);
        PostMouse(10, 700, -1);
        Frames(2);
        ASSERT_EQ(Page(), "HOME");
        for (const Tap& tap : c.taps) {
            if (tap.key != 0) {
                plat::PostKeyEvent(tap.key, true);
                plat::PostKeyEvent(tap.key, false);
            } else {
                PostMouse(tap.x, tap.y, 1);
                PostMouse(tap.x, tap.y, 0);
            }
            Frames(40); // past a fade
        }
        EXPECT_EQ(Page(), c.page);
    }
}

} // namespace
