#pragma once
// Test screens on the recording device at 1024 x 768 (a menu unit is a pixel), with font
// sheets whose glyphs are all 5 units wide and whose lines are 8 high, and surface records
// that live until the screens are gone.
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

namespace menu_test {

class DeviceScreensTest : public testing_support::ProgramTest {
protected:
    // Starts the device and new test screens, with a font sheet written at each content
    // path. Call it under ASSERT_NO_FATAL_FAILURE.
    void StartScreens(const std::vector<std::string>& fontSheetPaths)
    {
        ProgramTest::SetUp();
        device_ = testing_support::RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(tarn::cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0), 0);
        tarn::test::SetMenuScreen(0.1f);
        testing_support::FontSheetLayout layout;
        layout.height = 100;
        layout.glyphWidth = [](int) { return 5; };
        for (const std::string& path : fontSheetPaths)
            WriteContentFile(path, testing_support::FontSheetTga(layout));
        ::VfsReset();
        ::SetPlatformFileSystemActive(1);
        screens_ = new tarn::test::TestScreens();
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

    testing_support::RecordingDisplayDevice* device_ = nullptr;
    tarn::test::TestScreens* screens_ = nullptr;

private:
    std::vector<tarn::MenuSurface*> surfaces_;
};

} // namespace menu_test
