#pragma once
// One asset file read whole into memory. The engine's format readers (scene files, meshes,
// material libraries, textures, shader descriptions) work on such a block: the text
// readers parse it in place, the binary readers step through it with the engine's
// ReadFile, SeekFile and TellFile. Records are made by cubeEngine::OpenFile and freed by
// cubeEngine::CloseFile.
#include <cstdint>
#include <memory>

#include "Framework/SmartString.h"

namespace tarn {

class cubeFileData {
public:
    static constexpr int kNameSize = 64;

    // The file name as the locator resolved it (relative to the search path that matched;
    // empty for in-memory files), cut to fit.
    char name[kNameSize] = {};
    // size + 1 bytes: the byte after the last file byte is always 0, so a text format can
    // treat the block as one terminated string.
    std::unique_ptr<char[]> data;
    int32_t size = 0;
    int32_t position = 0;
    // The folder the file was read from, ending with its separator (empty for in-memory
    // files).
    KovUtility::SmartString directory;
};

} // namespace tarn
