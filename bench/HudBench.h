#pragma once
// What the HUD benchmarks share: a program of their own on scratch user and content
// folders, the recording display device over the null graphics back end at 1024 x 768 the
// HUD draws on, and the plain font sheet and picture they put into the content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

namespace bench {

// A fresh program state on a scratch folder named after the benchmark: the program's user
// folder is its "user", its content folder its "content" (not made: what a benchmark writes
// there makes it). Returns the scratch folder, for EndHudProgram.
inline std::filesystem::path StartHudProgram(const char* benchName)
{
    const std::filesystem::path root = ScratchFolder(benchName);
    std::filesystem::create_directories(root / "user");
    setenv("VORANTE_USER_DIR", (root / "user").c_str(), 1);
    setenv("VORANTE_CONTENT_DIR", (root / "content").c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    testing_support::ResetProgramState();
    return root;
}

// The engine on the recording device at 1024 x 768, reading the content through the
// program's file system; null, with the reason on the error stream, when there is none.
inline testing_support::RecordingDisplayDevice* StartHudScreen()
{
    plat::gfx::ForceBackend(plat::gfx::Backend::Null);
    testing_support::RecordingDisplayDevice* device = testing_support::RecordingDisplayDevice::StartEngine();
    if (!device || tarn::cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0) != 0) {
        std::fprintf(stderr, "no display device\n");
        return nullptr;
    }
    SetPlatformFileSystemActive(1);
    tarn::gVidMan.SetScreenSize(1024, 768);
    return device;
}

// A font sheet of 16-pixel cells whose every glyph is 9 wide: texts cost what they would
// with a real font, and their widths are easy to count.
inline std::string HudFontSheet()
{
    testing_support::FontSheetLayout layout;
    layout.width = 256;
    layout.height = 128;
    layout.cell = 16;
    layout.glyphWidth = [](int) { return 9; };
    return testing_support::FontSheetTga(layout);
}

// A plain white 16 x 16 picture, for the HUD pictures a benchmark needs only to be there.
inline std::string WhitePicture()
{
    return testing_support::TgaFile32(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFF));
}

// The program state reset and the scratch folder of StartHudProgram removed.
inline void EndHudProgram(const std::filesystem::path& root)
{
    testing_support::ResetProgramState();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace bench
