// The main menu of the default content as a player sees it: started as the program starts
// its video, on EGL with Mesa's software rasteriser in a 1024 x 768 window (and in a
// 1280 x 1024 one, where the menu's units are scaled and centred), its frames run
// as the menu loop runs them, and the first frame after the page's fade and its car's load
// compared with the stored reference picture. Each button shows: hiding it changes its rectangle.
//
// The reference lives compressed in tests/data/render/ with the track's pictures; the
// build target render_reference_update writes it anew with VORANTE_WRITE_RENDER_REFERENCES=1.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/vehicledisplay.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeSurface.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/DefaultContentSession.h"
#include "support/Pictures.h"
#include "support/ReferencePictures.h"
#include "support/TrackPoses.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
using testing_support::Picture;

// The window sizes the main menu is drawn at, each with its reference.
struct MenuSize {
    int width;
    int height;
    const char* reference;
};
// The default main menu is mostly black by design (its background is a band across the
// top, with the title and two buttons below it: about 10 % of the frame at either size),
// so a frame that drew is told from an empty one at 5 %.
constexpr double kLeastDrawnShare = 0.05;
// A button's rectangle changes in at least this share when the button is hidden.
constexpr double kLeastButtonShare = 0.20;
constexpr int kMostFrames = 600;

class MenuPicturesTest : public testing_support::DefaultContentSession,
                         public ::testing::WithParamInterface<MenuSize> {
protected:
    // The program started on EGL at the size and the menus' first step run, the cursor
    // outside every gizmo.
    Options_Screens* StartMenus()
    {
        testing_support::UseSmallDisplay(GetParam().width, GetParam().height);
        if (!Start("", kSoftwareEgl) || Enter() != 0)
            return nullptr;
        cubeDirectX* device = cubeEngine::GetDirectX();
        if (!device || !device->GetAPI() || std::string(device->GetAPI()->BackendName()) != "egl")
            return nullptr;
        HWInput::Setup();
        if (AppOptions::RunMenu(0, false) != 0)
            return nullptr;
        return Options_Screens::Get();
    }

    // One menu frame as the menu loop draws it; its picture, saved before the frame ends,
    // when asked for.
    void Frame(Options_Screens* screens, int frame, Picture* picture)
    {
        ASSERT_EQ(AppOptions::RunMenu(frame, false), 0) << frame;
        gVidMan.BeginFrame();
        if (cubeSurface* screen = cubeSurface::GetScreen())
            screen->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, 0);
        screens->Draw();
        if (picture) {
            const fs::path file = root_ / ("frame" + std::to_string(frame) + ".bmp");
            ASSERT_EQ(cubeEngine::GetDevice()->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), file.c_str(), 0, 0,
                                                                 GetParam().width, GetParam().height),
                      0)
                << cubeErrorTrack::GetText();
            std::string error;
            ASSERT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(file), picture, &error)) << error;
        }
        gVidMan.EndFrame();
        gVidMan.Present(true);
        gVidMan.UpdateFrameTime();
    }

    // The picture against its reference (or, with references being written, as it).
    static void MatchReference(const std::string& name, const Picture& picture)
    {
        const double drawn = testing_support::ShareUnlike(picture, {0x000000u});
        ASSERT_GE(drawn, kLeastDrawnShare) << "only " << drawn * 100 << " % of the picture is not black; the picture is "
                                           << testing_support::KeepPicture(name + ".bmp", picture);
        testing_support::MatchReference(name, picture, name);
    }

    // Whether the page's car has loaded and the veil over it is gone.
    static bool CarShown(Options_Screens* screens)
    {
        bool loaded = false, veiled = false;
        for (Options_BaseGizmo* gizmo = screens->GetCurrentPage()->firstGizmo; gizmo; gizmo = gizmo->GetNextSibling()) {
            if (auto* car = dynamic_cast<Options_VehicleDisplay*>(gizmo))
                loaded = car->GetLoadState() == Options_SceneDisplay::kLoaded && Options_3DSpinner::GetModelRoot();
            if (auto* mask = dynamic_cast<Options_ShowroomMask*>(gizmo))
                veiled = mask->IsVisible();
        }
        return loaded && !veiled;
    }

    // The share of the rectangle's pixels that differ between the pictures.
    static double ShareChanged(const Picture& a, const Picture& b, int left, int top, int right, int bottom)
    {
        int changed = 0;
        int total = 0;
        for (int y = std::max(0, top); y < std::min(a.height, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(a.width, right); ++x) {
                ++total;
                changed += testing_support::PixelsDiffer(a.At(x, y), b.At(x, y), 0);
            }
        return total ? double(changed) / total : 0.0;
    }
};

TEST_P(MenuPicturesTest, MainMenuShowsItsButtonsAndMatchesItsReference)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr) << "the menus did not start on EGL: " << cubeErrorTrack::GetText();
    int frame = 1;
    for (; frame < kMostFrames; ++frame) {
        Frame(screens, frame, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        if (!screens->IsFading() && screens->GetFadeAlpha() == 0 && frame > 1)
            break;
    }
    ASSERT_LT(frame, kMostFrames) << "the main page's fade never ended";
    ASSERT_STREQ(screens->GetCurrentPageName(), "MAIN MENU");
    // The car loads on a worker and its veil lifts after it; the picture shows it at a set
    // angle (the frame's own turn is a small fraction of it).
    for (; frame < kMostFrames && !CarShown(screens); ++frame) {
        Frame(screens, frame, nullptr);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_LT(frame, kMostFrames) << "the main menu's car never showed";
    Options_3DSpinner::SetModelYaw(0.6f);
    Picture menu;
    Frame(screens, ++frame, &menu);
    ASSERT_FALSE(HasFatalFailure());
    MatchReference(GetParam().reference, menu);

    // Each button, hidden, leaves its rectangle changed: it was drawn there.
    int buttons = 0;
    for (Options_BaseGizmo* gizmo = screens->GetCurrentPage()->firstGizmo; gizmo; gizmo = gizmo->GetNextSibling()) {
        if (!gizmo->IsFocusable() || !gizmo->IsVisible())
            continue;
        ++buttons;
        SCOPED_TRACE(gizmo->GetName());
        gizmo->SetVisible(false);
        Picture hidden;
        Frame(screens, ++frame, &hidden);
        gizmo->SetVisible(true);
        ASSERT_FALSE(HasFatalFailure());
        // The button's rectangle in the window's pixels.
        const MenuSpace& space = screens->GetSpace();
        const auto x = [&space](int units) { return int(space.offsetX + units * space.scaleX); };
        const auto y = [&space](int units) { return int(space.offsetY + units * space.scaleY); };
        const double changed = ShareChanged(menu, hidden, x(gizmo->GetLeft()), y(gizmo->GetTop()),
                                            x(gizmo->GetRight()), y(gizmo->GetBottom()));
        EXPECT_GE(changed, kLeastButtonShare) << "the button's rectangle hardly changes without it";
    }
    // The quick race, the championship, multiplayer, the replays, the profiles, the options
    // and the way out.
    EXPECT_EQ(buttons, 7);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, MenuPicturesTest,
                         ::testing::Values(MenuSize{1024, 768, "main_menu"}, MenuSize{1280, 1024, "main_menu_1280"}),
                         [](const ::testing::TestParamInfo<MenuSize>& info) { return std::string(info.param.reference); });

} // namespace
