#pragma once
// An engine on the null device for the fuzz targets of the engine's asset readers, with
// a content folder of the run's own on its search path that holds the placeholder
// texture, so that material stages whose textures are missing still load.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Engine/cubeEngine.h"
#include "fuzz_files.h"

namespace fuzz_engine {

// Starts the engine once; aborts when it cannot start. Returns the content folder.
inline const std::string& StartNullEngine(const char* tag)
{
    static const std::string folder = [tag] {
        const std::string& content = fuzz_files::ContentFolder(tag);
        fuzz_files::Write(content + "GameData/debug_g.dds", reinterpret_cast<const uint8_t*>("image"), 5);
        tarn::cubeEngineInitRecord record;
        record.flags = tarn::kEngineInitNullDevice;
        tarn::cubeEngine* engine = nullptr;
        if (tarn::cubeEngine::Create(&engine, record) != 0)
            std::abort();
        tarn::cubeEngine::AddSearchPath(content.c_str(), 0);
        tarn::cubeEngine::AddSearchPath((content + "GameData").c_str(), 0);
        return content;
    }();
    return folder;
}

} // namespace fuzz_engine
