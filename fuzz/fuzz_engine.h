#pragma once
// An engine on the null device for the fuzz targets of the engine's asset readers, with
// a content folder of the run's own on its search path that holds the placeholder
// texture, so that material stages whose textures are missing still load.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "support/FontSheet.h"

namespace fuzz_engine {

// Starts the engine once; aborts when it cannot start. Returns the content folder.
inline const std::string& StartEngine(const char* tag, bool display)
{
    static const std::string folder = [tag, display] {
        const std::string& content = fuzz_files::ContentFolder(tag);
        fuzz_files::Write(content + "GameData/debug_g.dds", reinterpret_cast<const uint8_t*>("image"), 5);
        tarn::cubeEngineInitRecord record;
        record.flags = display ? 0 : tarn::kEngineInitNullDevice;
        if (display)
            plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        tarn::cubeEngine* engine = nullptr;
        if (tarn::cubeEngine::Create(&engine, record) != 0)
            std::abort();
        if (display && tarn::cubeEngine::SetVideoMode(0, 800, 600, 8, tarn::kModeWindowed, 0, 0) != 0)
            std::abort();
        tarn::cubeEngine::AddSearchPath(content.c_str(), 0);
        tarn::cubeEngine::AddSearchPath((content + "GameData").c_str(), 0);
        return content;
    }();
    return folder;
}

inline const std::string& StartNullEngine(const char* tag) { return StartEngine(tag, false); }

// The same on the display device over the graphics layer's null back end, in a windowed
// 800 x 600 mode, for targets whose data reaches the device's buffers.
inline const std::string& StartDisplayEngine(const char* tag) { return StartEngine(tag, true); }

// Writes a font sheet of 16-pixel cells into the content folder's UIData/Fonts as the
// named file, for targets that draw text on the display device; aborts the run when it
// cannot. Returns the sheet's bytes.
inline std::string WriteFontSheet(const std::string& content, const char* fileName)
{
    testing_support::FontSheetLayout layout;
    layout.width = 256;
    layout.height = 128;
    layout.cell = 16;
    const std::string sheet = testing_support::FontSheetTga(layout);
    std::filesystem::create_directories(content + "UIData/Fonts");
    fuzz_check::Check(fuzz_files::Write(content + "UIData/Fonts/" + fileName,
                                        reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size()));
    return sheet;
}

} // namespace fuzz_engine
