// The device's estimate of a texture's pixel bytes over its mip chain, which the texture
// cache weighs textures by: the same on the plain device and on the display device.
#include <climits>
#include <memory>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

struct SizeCase {
    int format;
    int width;
    int height;
    int levels;
    int bytes;
};

// Uncompressed levels count width x height x bytes per pixel with the sizes halved (and
// rounded down) at each level; compressed levels count 4 x 4 blocks, at least one each way.
constexpr SizeCase kCases[] = {
    {3, 64, 32, 1, 64 * 32 * 2},
    {5, 64, 32, 2, (64 * 32 + 32 * 16) * 2},
    {6, 16, 16, 5, (256 + 64 + 16 + 4 + 1) * 2},
    {4, 64, 64, 3, 4096 + 1024 + 256},
    {7, 10, 6, 3, (60 + 15 + 2) * 3},
    {8, 256, 256, 1, 262144},
    {8, 4, 1, 3, 4 * 4}, // a thin texture's later levels have a height of 0: no pixels
    {14, 32, 8, 4, (256 + 64 + 16 + 4) * 4},
    {9, 256, 256, 9, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8},
    {9, 128, 128, 8, 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8},
    {8, 64, 64, 7, 21844},
    {9, 4, 4, 12, 12 * 8}, // levels below one block still take a whole block
    {10, 64, 64, 1, 16 * 16 * 16},
    {11, 8, 8, 2, (4 + 1) * 16},
    {12, 16, 4, 3, (4 + 2 + 1) * 16},
    {13, 6, 18, 2, (4 + 2) * 16},
    {0, 64, 64, 1, 0},
    {1, 64, 64, 1, 0},
    {2, 64, 64, 1, 0},
    {15, 64, 64, 1, 0},
    {kPixelFormatNone, 64, 64, 1, 0},
    {8, 64, 64, 0, 0},
};

class TextureDataSizeTest : public engine_testing::NullGraphicsTest {
protected:
    static void ExpectSizes(cubeGraphicsDevice& device)
    {
        for (const SizeCase& c : kCases) {
            cubeSurface record;
            record.format = c.format;
            record.width = c.width;
            record.height = c.height;
            record.mipLevels = c.levels;
            EXPECT_EQ(device.GetTextureDataSize(&record), c.bytes)
                << "format " << c.format << ", " << c.width << " x " << c.height << ", " << c.levels << " levels";
        }
        EXPECT_EQ(device.GetTextureDataSize(nullptr), 0);
    }
};

TEST_F(TextureDataSizeTest, PlainDeviceCountsEveryLevelOfEveryFormat)
{
    cubeGraphicsDevice device;
    ExpectSizes(device);
}

TEST_F(TextureDataSizeTest, DisplayDeviceCountsEveryLevelOfEveryFormat)
{
    auto device = std::make_unique<cubeDirectX>();
    ExpectSizes(*device);
}

TEST_F(TextureDataSizeTest, CorruptRecordsNeitherOverflowNorHang)
{
    cubeGraphicsDevice device;
    cubeSurface huge;
    huge.format = 8;
    huge.width = huge.height = 1 << 20;
    huge.mipLevels = 21;
    EXPECT_EQ(device.GetTextureDataSize(&huge), INT_MAX);

    cubeSurface endless;
    endless.format = 12;
    endless.width = endless.height = 4;
    endless.mipLevels = INT_MAX;
    EXPECT_EQ(device.GetTextureDataSize(&endless), INT_MAX);

    cubeSurface negative;
    negative.format = 9;
    negative.width = -64;
    negative.height = 64;
    negative.mipLevels = 1;
    EXPECT_EQ(device.GetTextureDataSize(&negative), 0);
}

} // namespace
