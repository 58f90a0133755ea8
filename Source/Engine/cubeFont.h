#pragma once
// A font of the engine's font list (the first is the engine's default font). Sheet fonts
// and drawing text come with the engine's effects; what stands here is what a lost device
// needs of a font: giving up its device objects.
#include <cstdint>
#include <string>

namespace tarn {

class cubeFont {
public:
    // The font holds a use of a device vertex buffer.
    static constexpr uint32_t kHasDeviceBuffer = 0x1;
    static constexpr uint32_t kBufferReady = 0x100000;

    cubeFont(const char* fileName, int pointSize) : name(fileName ? fileName : ""), size(pointSize) {}
    virtual ~cubeFont() = default;
    cubeFont(const cubeFont&) = delete;
    cubeFont& operator=(const cubeFont&) = delete;

    // Gives up the font's device buffer; 0.
    virtual int ReleaseDeviceData()
    {
        if (flags & kHasDeviceBuffer)
            flags &= ~kBufferReady;
        return 0;
    }

    std::string name;
    int size = 0;
    uint32_t flags = 0;
};

} // namespace tarn
