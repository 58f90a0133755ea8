// Every texture of the default content read by the program's image readers and by the
// display device, in the format it was drawn in: the ground in DXT1, the kerbs in DXT5
// (their stripes keep an alpha channel's room), the walls in a 32-bit TGA, and every DDS
// with its whole MIP chain, measured as the device measures DDS sizes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/TextureTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/ImageFiles.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = plat::gfx;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The format each texture was drawn in, by the end of its name; DXT1 otherwise.
gfx::Format DrawnFormat(const std::string& name)
{
    const auto endsWith = [&](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith("_verge.dds"))
        return gfx::kFormatDXT5;
    if (endsWith(".tga") || endsWith("SE_RAINDROP_00.dds"))
        return gfx::kFormatA8R8G8B8;
    return gfx::kFormatDXT1;
}

class GeneratedTextures : public engine_testing::NullGraphicsTest {};

TEST_F(GeneratedTextures, ReadInTheirFormatsWithWholeMipChains)
{
    const char* content = std::getenv("VORANTE_CONTENT_DIR");
    ASSERT_NE(content, nullptr);
    tarn::cubeEngine* engine = nullptr;
    ASSERT_EQ(tarn::cubeEngine::Create(&engine, tarn::cubeEngineInitRecord()), 0);
    ASSERT_EQ(tarn::cubeEngine::SetVideoMode(0, 800, 600, 8, tarn::kModeWindowed, 0, 0), 0);
    tarn::cubeDirectX* device = tarn::cubeEngine::GetDirectX();
    ASSERT_NE(device, nullptr);

    const std::map<gfx::Format, int> deviceCodes = {{gfx::kFormatDXT1, tarn::kPixelFormatDXT1},
                                                    {gfx::kFormatDXT5, tarn::kPixelFormatDXT5},
                                                    {gfx::kFormatA8R8G8B8, tarn::kPixelFormatA8R8G8B8}};
    std::map<gfx::Format, int> seen;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(content) / "GameData")) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        if (extension != ".dds" && extension != ".tga")
            continue;
        SCOPED_TRACE(name);
        const std::string bytes = ReadAll(entry.path());
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        gfx::DecodedImage image;
        std::string error;
        ASSERT_TRUE(gfx::DecodeImage(data, bytes.size(), 0, &image, &error)) << error;
        const gfx::Format format = DrawnFormat(name);
        EXPECT_EQ(image.info.format, format);
        ++seen[image.info.format];
        if (extension == ".dds") {
            int full = 1;
            for (int side = std::max(image.info.width, image.info.height); side > 1; side /= 2)
                ++full;
            EXPECT_EQ(image.info.mipLevels, full);
            ASSERT_EQ(image.levels.size(), static_cast<size_t>(full));
            EXPECT_EQ(image.levels.back().width, 1);
        }

        tarn::cubeFileData file = texture_testing::FileOf(bytes);
        int width = 0, height = 0, code = 0, levels = 0;
        ASSERT_EQ(device->GetImageInfo(name.c_str(), &file, &width, &height, &code, &levels), 0)
            << tarn::cubeErrorTrack::GetText();
        EXPECT_EQ(width, image.info.width);
        EXPECT_EQ(levels, image.info.mipLevels);
        EXPECT_EQ(code, deviceCodes.at(format));
    }
    // The track's ground, kerbs and walls, the cars, the placeholder texture, the twelve
    // particle textures of the track's effects, the track map's six pictures, the menus'
    // map of the track, the twenty driver pictures of the car choice, the sun's disc, the
    // lens flare's two pictures, the windscreen's glass and the rain beads, dirt, spray and
    // cracks on it.
    EXPECT_GT(seen[gfx::kFormatDXT1], 0);
    EXPECT_GT(seen[gfx::kFormatDXT5], 0);
    EXPECT_EQ(seen[gfx::kFormatA8R8G8B8], 48);
}

} // namespace
