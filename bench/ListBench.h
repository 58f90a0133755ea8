#pragma once
// What the menu list benchmarks share: the display device over the graphics layer's null
// back end at 1024 x 768, reading a content folder that holds a plain font sheet, and that
// font loaded into test screens with a page for the lists.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/TestFiles.h"

namespace bench {

// The sheet font StartListScreen writes into the content.
constexpr const char* kListFont = "UIData\\Fonts\\Bench.tga";

// Starts the engine on the null back end in a 1024 x 768 window, writes the font sheet of
// 16-pixel cells into the content folder, then what addContent writes there, and reads the
// content through the program's file system over a 1024 x 768 menu area. False, with a
// line on the error stream, when the engine does not start.
inline bool StartListScreen(const std::string& content, const std::function<void()>& addContent = nullptr)
{
    using namespace tarn;
    plat::gfx::ForceBackend(plat::gfx::Backend::Null);
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0 ||
        cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0) != 0) {
        std::fprintf(stderr, "the engine did not start\n");
        return false;
    }
    testing_support::FontSheetLayout layout;
    layout.width = 256;
    layout.height = 128;
    layout.cell = 16;
    std::filesystem::create_directories(content + "/UIData/Fonts");
    testing_support::WriteWholeFile(content + "/UIData/Fonts/Bench.tga", testing_support::FontSheetTga(layout));
    if (addContent)
        addContent();
    SetPlatformFileSystemActive(1);
    gVidMan.SetScreenSize(1024, 768);
    return true;
}

// Loads kListFont into the screens; false, with a line on the error stream, when it does
// not load.
inline bool LoadListFont(tarn::test::TestScreens& screens)
{
    if (!screens.AddFont(kListFont)) {
        std::fprintf(stderr, "the font did not load\n");
        return false;
    }
    return true;
}

// Test screens with the list font loaded, one page "PAGE" on a layer of its own, and the
// attribute set that draws in that font.
struct ListPage {
    tarn::test::TestScreens screens;
    tarn::Options_GizmoBaseAttributes set;
    tarn::Options_Page* page = nullptr;

    // False, with a line on the error stream, when the font does not load; show makes the
    // page the current one.
    bool Start(bool show)
    {
        if (!LoadListFont(screens))
            return false;
        set.SetFont1(kListFont);
        page = tarn::test::AddPage(screens, tarn::test::AddLayer(screens, "MAIN"), "PAGE");
        if (show)
            screens.GoToPage("PAGE", false);
        return true;
    }
};

} // namespace bench
