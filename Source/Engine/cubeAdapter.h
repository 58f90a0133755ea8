#pragma once
// The engine's catalogue entry of one display adapter and its display modes. The engine
// keeps one per adapter the device lists; the device fills the flags and the modes.
#include <cstdint>

#include "Framework/PtrList.h"

namespace tarn {

// One display mode of an adapter.
struct cubeVideoMode {
    int32_t reserved = 0;
    int32_t index = -1;   // position in the mode list when it was added
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;     // bits per pixel, from the format code
    int32_t format = 255; // engine pixel-format code, 255 before it is set
    int32_t refresh = 0;  // Hz; 0 means "any" in look-ups
};

class cubeAdapter {
public:
    static constexpr int kDescriptionSize = 256;

    int32_t reserved0 = 0;
    char description[kDescriptionSize] = {};
    uint32_t capabilityFlags = 0;
    uint32_t multisampleFlags = 0;
    int32_t ordinal = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t info[2] = {};
    PtrList<cubeVideoMode> modes; // owned; the cursor marks the current mode
};

} // namespace tarn
