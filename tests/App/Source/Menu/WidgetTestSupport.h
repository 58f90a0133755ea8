#pragma once
// Screens on the recording device at 1024 x 768 (a menu unit is a pixel), with a test
// font whose glyphs are 5 units wide and whose lines are 10 high, on a shown page that
// widgets are put on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Framework/Vfs.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

namespace widget_test {

using tarn::test::TestScreens;

class WidgetTest : public testing_support::ProgramTest {
protected:
    static constexpr const char* kFont = "UIData\\Fonts\\Test.tga";
    static constexpr float kGlyph = 5.0f;

    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = testing_support::RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(tarn::cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0), 0);
        tarn::test::SetMenuScreen(0.1f);
        testing_support::FontSheetLayout layout;
        layout.height = 100;
        layout.glyphWidth = [](int) { return 5; };
        WriteContentFile("UIData/Fonts/Test.tga", testing_support::FontSheetTga(layout));
        ::VfsReset();
        ::SetPlatformFileSystemActive(1);
        screens_ = new TestScreens();
        tarn::MenuFont* font = screens_->AddFont(kFont);
        ASSERT_NE(font, nullptr);
        // The sheet's lines are 8 high: a quarter more makes them 10.
        font->scaleY = 1.25f;
        screens_->SelectFont(kFont);
        set_.SetFont1(kFont);
        layer_ = tarn::test::AddLayer(*screens_, "MAIN");
        page_ = tarn::test::AddPage(*screens_, layer_, "PAGE");
        screens_->GoToPage("PAGE", false);
    }

    void TearDown() override
    {
        tarn::Options_Screens::Destroy();
        for (tarn::MenuSurface* surface : surfaces_)
            delete surface;
        ProgramTest::TearDown();
        tarn::cubeFontVertices::Reset();
    }

    // A surface record of that size (no texture).
    tarn::MenuSurface* Surface(const std::string& name, int w, int h)
    {
        auto* surface = new tarn::MenuSurface();
        surface->name = name.c_str();
        surface->width = w;
        surface->height = h;
        surfaces_.push_back(surface);
        return surface;
    }

    // Puts the gizmo on the page with the test attribute set.
    template <typename G>
    G* Place(G* gizmo, int top, int bottom, int left, int right)
    {
        gizmo->SetRect(top, bottom, left, right);
        gizmo->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(gizmo, page_);
        return gizmo;
    }

    // One input frame with the mouse at the pixel and the left button as given.
    void Frame(int x, int y, int left)
    {
        tarn::test::Mouse(x, y, left);
        screens_->ProcessFrameInput();
    }

    testing_support::RecordingDisplayDevice* device_ = nullptr;
    TestScreens* screens_ = nullptr;
    tarn::Options_Layer* layer_ = nullptr;
    tarn::Options_Page* page_ = nullptr;
    tarn::Options_GizmoBaseAttributes set_;
    std::vector<tarn::MenuSurface*> surfaces_;
};

} // namespace widget_test
