#pragma once
// What the engine learns of the machine when it starts: processor, clock, memory and
// display adapter. Nothing reads it back; it is kept for diagnostics.
#include <cstdint>

namespace tarn {

struct cubeSystemInfo {
    cubeSystemInfo();

    uint8_t header[36] = {};
    char vendor[40] = {};      // "Unknown" until the processor check fills it
    char brand[40] = {};
    char adapter[44] = {};
};

} // namespace tarn
