#pragma once
// The screen the HUD tests look at: the recording display device over the graphics layer's
// null back end at 1024 x 768, with the content mounted; and the plain font sheet and white
// pictures the tests put into the content.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/RecordingDevice.h"

namespace hud_screen {

// Starts the engine on the recording device at 1024 x 768 and sets the device; a fatal
// failure when there is no device or no mode, so call it under ASSERT_NO_FATAL_FAILURE.
inline void StartScreen(testing_support::RecordingDisplayDevice*& device)
{
    plat::gfx::ForceBackend(plat::gfx::Backend::Null);
    device = testing_support::RecordingDisplayDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(tarn::cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0), 0);
    SetPlatformFileSystemActive(1);
    tarn::gVidMan.SetScreenSize(1024, 768);
}

// A font sheet of 16-pixel cells on 256 x 128 whose every glyph is glyphWidth wide, so that
// a text's width is its length times glyphWidth.
inline std::string FontSheet(int glyphWidth = 9)
{
    testing_support::FontSheetLayout layout;
    layout.width = 256;
    layout.height = 128;
    layout.cell = 16;
    layout.glyphWidth = [glyphWidth](int) { return glyphWidth; };
    return testing_support::FontSheetTga(layout);
}

// A white picture, for the HUD's pictures that the tests need only to load.
inline std::string WhitePicture(int width, int height)
{
    return testing_support::TgaFile32(width, height,
                                      std::vector<uint32_t>(static_cast<size_t>(width * height), 0xFFFFFFFF));
}

} // namespace hud_screen
