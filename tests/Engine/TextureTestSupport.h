#pragma once
// What the texture tests and the texture bench share: DDS files made in memory, files
// handed to the device as the engine's file record, and the engine on the display device
// over EGL (Mesa's software rasteriser) with a 320 x 240 windowed mode and its back
// buffer read back.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace texture_testing {

inline void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

// A DDS file: header, then the pixels given, padded with zero bytes (or cut) to payload
// bytes. fourCC null means an uncompressed RGB file of bitCount bits.
inline std::string DdsFile(int width, int height, int levels, const char* fourCC, int bitCount, bool cube, size_t payload,
                           const std::string& pixels = {})
{
    std::string bytes(128, '\0');
    std::memcpy(&bytes[0], "DDS ", 4);
    Put32(bytes, 4, 124);
    Put32(bytes, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0));
    Put32(bytes, 12, uint32_t(height));
    Put32(bytes, 16, uint32_t(width));
    Put32(bytes, 28, uint32_t(levels));
    Put32(bytes, 76, 32);
    if (fourCC) {
        Put32(bytes, 80, 0x4);
        std::memcpy(&bytes[84], fourCC, 4);
    } else {
        Put32(bytes, 80, 0x40);
        Put32(bytes, 88, uint32_t(bitCount));
        Put32(bytes, 92, 0xFF0000);
        Put32(bytes, 96, 0xFF00);
        Put32(bytes, 100, 0xFF);
    }
    Put32(bytes, 108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
    Put32(bytes, 112, cube ? 0xFE00 : 0);
    std::string data = pixels;
    data.resize(payload, '\0');
    return bytes + data;
}

// The bytes as an open file of the engine's.
inline tarn::cubeFileData FileOf(const std::string& bytes)
{
    tarn::cubeFileData file;
    file.data.reset(new char[bytes.size() + 1]);
    std::memcpy(file.data.get(), bytes.data(), bytes.size());
    file.data[bytes.size()] = 0;
    file.size = int32_t(bytes.size());
    return file;
}

// Null when this machine has no EGL context to give. The record says where the shaders
// are read from, when not from the engine's built-in ones alone.
inline tarn::cubeDirectX* StartHeadless320(const tarn::cubeEngineInitRecord& record = tarn::cubeEngineInitRecord())
{
    namespace gfx = plat::gfx;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(gfx::Backend::Egl);
    gfx::SetVirtualDisplay({{320, 240, 60, gfx::kFormatX8R8G8B8}}, 1920, 1080);
    tarn::cubeEngine* engine = nullptr;
    if (tarn::cubeEngine::Create(&engine, record) != 0)
        return nullptr;
    tarn::cubeDirectX* device = tarn::cubeEngine::GetDirectX();
    if (!device || !device->GetAPI() || std::string(device->GetAPI()->BackendName()) != "egl")
        return nullptr;
    device->SetModeLimits(320, 240, -1, -1);
    if (tarn::cubeEngine::SetVideoMode(0, 320, 240, 8, tarn::kModeWindowed, 0, 0) != 0)
        return nullptr;
    return device;
}

// The back buffer as 0xRRGGBB words, top row first.
inline std::vector<uint32_t> ReadBack(tarn::cubeDirectX* device)
{
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    plat::gfx::Device* layer = device->GetAPIDevice();
    if (!layer || layer->ReadBackBuffer(&pixels, &width, &height) != plat::gfx::kOk)
        pixels.clear();
    return pixels;
}

} // namespace texture_testing
