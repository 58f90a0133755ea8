// The menus' live race view on a running session of the default content: the race's main
// view is drawn into the gizmo's rectangle, and the race's own frames have the whole back
// buffer again afterwards.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/gamepictures.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"
#include "support/MenuScreens.h"

using namespace tarn;

namespace {

class LiveRaceViewTest : public testing_support::DefaultContentProgramTest {
protected:
    void SetUp() override
    {
        DefaultContentProgramTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
        ASSERT_TRUE(testing_support::SetUpSession(kModeQuickRace, 1, true));
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        gDynMan.GetSlot(0).PlaceAtStart(true, true);
        gDynMan.GetSlot(0).GetVehicle().UpdateGraphicsPose();
        gDynMan.SetViewedVehicle(0);
        gGame.SetState(kStateRunning);
        view_ = gVidMan.GetTrackScene()->FindView("MAINVIEW");
        ASSERT_NE(view_, nullptr);
        device_ = cubeEngine::GetDevice();
        ASSERT_NE(device_, nullptr);
        ASSERT_NE(device_->GetAPIDevice(), nullptr);
        // The menus' 1024 x 768 units laid over the whole back buffer, as the game lays them.
        // Screens of the test's own hold the pages; the game's menus stay the current ones,
        // which the program's end frees.
        Options_Screens* gameMenus = Options_Screens::Get();
        screens_.reset(tarn::test::MakeMenuScreens({"MONITOR", "GRIDMONITOR_FULLSCREEN"}));
        Options_Screens::SetCurrent(gameMenus);
        screens_->SetScreenSize(device_->backBufferWidth, device_->backBufferHeight, false, false);
    }

    void TearDown() override
    {
        screens_.reset();
        DefaultContentProgramTest::TearDown();
    }

    // The view drawn on the named page at the rectangle, with the device's calls recorded.
    std::vector<plat::gfx::LayerCall> DrawOn(const char* pageName, int top, int bottom, int left, int right)
    {
        auto* live = new Options_ReplayDisplay();
        live->SetRect(top, bottom, left, right);
        screens_->AddGizmoToPage(live, screens_->FindPage(pageName));
        live->OnPageEnter();
        plat::gfx::Device& api = *device_->GetAPIDevice();
        api.ClearRecordedCalls();
        api.RecordCalls(true);
        live->Draw();
        api.RecordCalls(false);
        live->OnPageLeave();
        return api.GetRecordedCalls();
    }

    void ExpectWholeBackBuffer(const char* when)
    {
        EXPECT_EQ(view_->viewportLeft, 0) << when;
        EXPECT_EQ(view_->viewportTop, 0) << when;
        EXPECT_EQ(view_->viewportWidth, device_->backBufferWidth) << when;
        EXPECT_EQ(view_->viewportHeight, device_->backBufferHeight) << when;
    }

    cubeView* view_ = nullptr;
    cubeGraphicsDevice* device_ = nullptr;
    std::unique_ptr<Options_Screens> screens_;
};

// Whether the race was drawn at that size, to the pixel the menus' scaling rounds to: the
// viewport given to the device, then draws.
bool DrawnAt(const std::vector<plat::gfx::LayerCall>& calls, float width, float height)
{
    bool viewportSet = false;
    for (const plat::gfx::LayerCall& call : calls) {
        if (std::string(call.name) == "SetViewport")
            viewportSet = std::abs(call.a - width) <= 1.0f && std::abs(call.b - height) <= 1.0f;
        else if (viewportSet && std::string(call.name).rfind("Draw", 0) == 0)
            return true;
    }
    return false;
}

struct Rectangle {
    float x, y, w, h;
};

Rectangle LastViewport()
{
    Rectangle r{};
    Options_ReplayDisplay::GetLastViewport(&r.x, &r.y, &r.w, &r.h);
    return r;
}

TEST_F(LiveRaceViewTest, TheRaceIsDrawnInTheGizmosRectangleAndTheMainViewGetsTheWholeScreenBack)
{
    ExpectWholeBackBuffer("before");
    // The menus' 1024 x 768 units stand in the middle of the wider back buffer.
    const MenuSpace space = screens_->GetSpace();
    ASSERT_GT(space.scaleX, 0.0f);

    const auto calls = DrawOn("MONITOR", 100, 400, 200, 600);
    const Rectangle shown = LastViewport();
    EXPECT_FLOAT_EQ(shown.x, 200 * space.scaleX + space.offsetX);
    EXPECT_FLOAT_EQ(shown.y, 100 * space.scaleY + space.offsetY);
    EXPECT_FLOAT_EQ(shown.w, 400 * space.scaleX);
    EXPECT_FLOAT_EQ(shown.h, 300 * space.scaleY);
    EXPECT_TRUE(DrawnAt(calls, shown.w, shown.h)) << "the race drawn into the gizmo's pixels";
    ExpectWholeBackBuffer("after the live view");

    // A full-screen page stretches the view over the whole back buffer.
    const auto full = DrawOn("GRIDMONITOR_FULLSCREEN", 100, 400, 200, 600);
    const Rectangle whole = LastViewport();
    EXPECT_NEAR(whole.x, 0.0f, 1.0f);
    EXPECT_NEAR(whole.y, 0.0f, 1.0f);
    EXPECT_NEAR(whole.w, device_->backBufferWidth, 1.0f);
    EXPECT_NEAR(whole.h, device_->backBufferHeight, 1.0f);
    EXPECT_TRUE(DrawnAt(full, whole.w, whole.h));
    ExpectWholeBackBuffer("after the full-screen view");
}

// The page is drawn before the live view: the race's pass, its clear included, keeps to the
// view's rectangle, and every pixel around it is still the page's.
TEST_F(LiveRaceViewTest, ThePageAroundTheLiveViewKeepsItsPixels)
{
    plat::gfx::Device& api = *device_->GetAPIDevice();
    constexpr uint32_t kPage = 0x00A1B2C3;
    ASSERT_EQ(api.Clear(kPage), plat::gfx::kOk);
    DrawOn("MONITOR", 100, 400, 200, 600);
    const Rectangle shown = LastViewport();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_EQ(api.ReadBackBuffer(&pixels, &width, &height), plat::gfx::kOk);
    ASSERT_EQ(static_cast<size_t>(width) * static_cast<size_t>(height), pixels.size());
    // The view's whole pixels, as its viewport holds them.
    const int left = static_cast<int>(shown.x), top = static_cast<int>(shown.y);
    const int right = left + static_cast<int>(shown.w), bottom = top + static_cast<int>(shown.h);
    int outsideChanged = 0, insideChanged = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            const bool changed = (pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu) != kPage;
            (inside ? insideChanged : outsideChanged) += changed ? 1 : 0;
        }
    EXPECT_EQ(outsideChanged, 0) << "pixels of the page drawn over outside the live view";
    EXPECT_GT(insideChanged, 0) << "the race drawn into the live view";
    ExpectWholeBackBuffer("after the live view");
}

TEST_F(LiveRaceViewTest, NothingIsDrawnOutsideARunningRace)
{
    gGame.SetState(kStateRestartPending);
    const auto calls = DrawOn("MONITOR", 100, 400, 200, 600);
    for (const plat::gfx::LayerCall& call : calls)
        EXPECT_NE(std::string(call.name).rfind("Draw", 0), 0u) << call.name;
    ExpectWholeBackBuffer("after a page that drew nothing");
}

} // namespace
