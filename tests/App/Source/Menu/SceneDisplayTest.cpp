// The scene view's worker: a load restarted while loading ends with "No Scene", a failed
// load is traced, leaving the page or destroying the view waits for the worker, and the
// menu thread's own loads take turns with the worker's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "App/Source/Menu/scenedisplay.h"
#include "Framework/Trace.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

class SceneDisplayTest : public widget_test::WidgetTest {
protected:
    // Runs the view's frames until its load has been taken in (at most a few seconds).
    static void UpdateUntilSettled(Options_SceneDisplay& view)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (view.IsWorkerRunning() && std::chrono::steady_clock::now() < end) {
            view.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(SceneDisplayTest, ALoadRestartedWhileLoadingEndsWithNoScene)
{
    auto* view = Place(new Options_SceneDisplay(), 100, 300, 100, 400);
    view->SetSceneFile("Missing\\scene.scn");
    ASSERT_TRUE(view->StartLoading());
    EXPECT_STREQ(view->GetCaption1().GetText(), "LOADING...");
    EXPECT_TRUE(view->StartLoading());
    EXPECT_EQ(view->GetLoadState(), Options_SceneDisplay::kRestartPending);
    EXPECT_FALSE(view->StartLoading());
    UpdateUntilSettled(*view);
    EXPECT_EQ(view->GetLoadState(), Options_SceneDisplay::kNone);
    EXPECT_STREQ(view->GetCaption1().GetText(), "No Scene");
}

TEST_F(SceneDisplayTest, AFailedLoadIsTracedAndLeavesNoScene)
{
    const std::string folder = UserDir() + "/UserData/Log";
    std::filesystem::create_directories(folder);
    Trace::SetLevelFromCommandLine("trace=1", folder);
    auto* view = Place(new Options_SceneDisplay(), 100, 300, 100, 400);
    view->SetSceneFile("Missing\\scene.scn");
    ASSERT_TRUE(view->StartLoading());
    UpdateUntilSettled(*view);
    EXPECT_EQ(view->GetScene(), nullptr);
    EXPECT_NE(ReadTrace().find("CUBE error loading scene file Missing\\scene.scn: "), std::string::npos)
        << ReadTrace();
    Trace::Reset();
}

TEST_F(SceneDisplayTest, LeavingThePageOrDestroyingTheViewWaitsForTheWorker)
{
    auto* view = Place(new Options_SceneDisplay(), 100, 300, 100, 400);
    view->SetSceneFile("Missing\\scene.scn");
    ASSERT_TRUE(view->StartLoading());
    view->OnPageLeave();
    EXPECT_FALSE(view->IsWorkerRunning());
    EXPECT_EQ(view->GetLoadState(), Options_SceneDisplay::kNone);

    // A view torn down with its worker running: the worker ends before the view goes.
    for (int i = 0; i < 20; ++i) {
        auto doomed = std::make_unique<Options_SceneDisplay>();
        doomed->SetSceneFile("Missing\\scene.scn");
        ASSERT_TRUE(doomed->StartLoading());
    }
}

TEST_F(SceneDisplayTest, TheMenuLoadsSurfacesWhileAWorkerLoadsAScene)
{
    testing_support::FontSheetLayout picture;
    WriteContentFile("UIData/Menu/Textures/pic.tga", testing_support::FontSheetTga(picture));
    VfsReset();
    SetPlatformFileSystemActive(1);
    auto* view = Place(new Options_SceneDisplay(), 100, 300, 100, 400);
    view->SetSceneFile("Missing\\scene.scn");
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(view->StartLoading());
        MenuSurface* surface = screens_->LoadSurface("pic.tga", false, true, true);
        ASSERT_NE(surface, nullptr);
        surface->CreateTexture(0, 0, 0, 0);
        UpdateUntilSettled(*view);
        view->Unload(true);
    }
}

} // namespace
