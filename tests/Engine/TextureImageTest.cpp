// The display device's images: the DDS size rule, DDS files copied level by level (an
// R8G8B8 file stored as X8R8G8B8), saving surfaces as DDS and BMP files, and DXT
// textures drawn into the back buffer and uploaded decoded where the GL lacks S3TC. Each
// test needs the image readers and writers; where they are not built it says so and skips.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/ImageFiles.h"
#include "TextureTestSupport.h"
#include "support/GlErrorsFailTests.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using texture_testing::DdsFile;
using texture_testing::FileOf;
using texture_testing::Put32;

// Two fixtures share the work here. The first runs the engine at 800 x 600 on null graphics and
// checks how DDS sizes are judged, how a file becomes a locked surface and where saved files land.
// The second needs a real GL context, taken from the headless 320 x 240 engine or from a graphics
// device made by the test itself, and reads pixels back. Test images are built in memory by
// DdsFile; those loaded by name are first written under root_, which must be on the engine's
// search path before the load.
class TextureImageTest : public engine_testing::NullGraphicsTest {
protected:
    // Gives null when either step fails, so callers assert the result before they use the engine.
    // The engine has to exist before a video mode can be set on it, and the short circuit keeps
    // that order.
    cubeDirectX* Start()
    {
        cubeEngine* engine = nullptr;
        if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0 ||
            cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0)
            return nullptr;
        return cubeEngine::GetDirectX();
    }
};

TEST_F(TextureImageTest, DdsSizesFollowTheEnginesRule)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    // Each size is the sum of whole 4 x 4 blocks. The nine levels of 256 x 256 take 4096 + 1024 +
    // 256 + 64 + 16 + 4 + 1 + 1 + 1 = 5463 blocks, as levels under 4 pixels still fill one, and
    // 5463 * 8 bytes is 43704. An 8 x 8 level is 4 blocks of 16 bytes, repeated for each cube
    // face.
    const struct {
        const char* what;
        int width, height, levels;
        const char* fourCC;
        bool cube;
        // Bytes of pixel data only; the header comes on top.
        size_t exact;
    } cases[] = {
        {"256x256 DXT1, 9 levels", 256, 256, 9, "DXT1", false, 43704},
        {"DXT2 with 16-byte blocks", 8, 8, 1, "DXT2", false, 4 * 16},
        {"cube of six DXT5 faces", 8, 8, 1, "DXT5", true, 6 * 4 * 16},
    };
    for (const auto& entry : cases) {
        // One byte short and one byte over are both refused, so the rule is an exact match and not
        // a minimum.
        for (int offset : {-1, 0, 1}) {
            // For -1 the conversion to size_t wraps and the sum wraps back: 64 + size_t(-1) is 63.
            const cubeFileData file = FileOf(DdsFile(entry.width, entry.height, entry.levels, entry.fourCC, 0, entry.cube,
                                                     entry.exact + size_t(offset)));
            int width = 0, height = 0, format = 0, levels = 0;
            const int result = device->GetImageInfo("x.dds", const_cast<cubeFileData*>(&file), &width, &height, &format, &levels);
            if (offset == 0) {
                EXPECT_EQ(result, 0) << entry.what << ": " << cubeErrorTrack::GetText();
                EXPECT_EQ(width, entry.width) << entry.what;
                EXPECT_EQ(levels, entry.levels) << entry.what;
            } else {
                EXPECT_EQ(result, -1) << entry.what << " " << offset;
                EXPECT_STREQ(cubeErrorTrack::GetText(), "DDS file size error for file") << entry.what << " " << offset;
            }
        }
    }
    // 128 is the 4-byte DDS magic plus its 124-byte header, which gives the whole size of the
    // first case's file.
    EXPECT_EQ(128u + 43704u, 43832u);
}

TEST_F(TextureImageTest, Rgb24DdsIsStoredAsX8R8G8B8WithTheFilesPixels)
{
    ASSERT_NE(Start(), nullptr);
    // 3 x 2 pixels of 3 bytes each, B, G, R.
    std::string pixels;
    // Every byte differs from the rest, so a swapped channel or a misplaced pixel shows up. Pixel
    // 4 is 14 24 34 in hex. The rows are packed at 9 bytes, with no padding.
    for (int i = 0; i < 6; ++i) {
        pixels += char(0x10 + i);
        pixels += char(0x20 + i);
        pixels += char(0x30 + i);
    }
    WriteFile("rgb.dds", DdsFile(3, 2, 1, nullptr, 24, false, pixels.size(), pixels));
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    cubeSurface surface;
    ASSERT_EQ(surface.LoadImage("rgb.dds", 0, 0, 0, kSurfaceSystemSurface, 0), 0) << cubeErrorTrack::GetText();
    EXPECT_EQ(surface.format, 14);
    auto* bits = static_cast<const uint8_t*>(surface.Lock(0, 0, 0));
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint32_t pixel = 0;
            // Rows are stepped by the pitch the lock reported, which may be wider than the 12
            // bytes of three pixels.
            std::memcpy(&pixel, bits + size_t(y) * size_t(surface.lockPitch) + size_t(x) * 4u, 4);
            const int i = y * 3 + x;
            // The top byte is masked off because X8 carries no colour. Pixel 4 must read 0x342414:
            // blue was first in the file and stays in the lowest byte.
            EXPECT_EQ(pixel & 0xFFFFFFu, uint32_t(0x30 + i) << 16 | uint32_t(0x20 + i) << 8 | uint32_t(0x10 + i)) << i;
        }
    surface.Unlock(0, 0, 0);
    surface.ReleaseDeviceObjects();
}

TEST_F(TextureImageTest, SurfacesAreSavedAsDdsAndCaptures)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    std::filesystem::create_directories(PathOf("shots"));
    ASSERT_EQ(cubeEngine::SetCaptureFolder(PathOf("shots").c_str()), 0);
    cubeSurface target;
    ASSERT_EQ(target.CreateDeviceObjects(4, 4, 8, kSurfaceVideoSurface | kSurfaceRenderTarget), 0);
    ASSERT_EQ(device->FillRect(&target, 0, 0, 4, 4, 0xFF00FF00u), 0);

    // The working folder belongs to the whole process, so it is kept here and put back below.
    // Between the two changes only EXPECT checks are used: a failing ASSERT would return at once
    // and leave later tests in root_.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    EXPECT_EQ(device->SaveSurfaceToFile(&target, "SHADOWMAP.DDS", 0, 0, 0, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(root_ / "SHADOWMAP.DDS"));
    // Without a file name the device makes up a name itself and writes to the capture folder,
    // whereas the relative name above lands in the working folder.
    EXPECT_EQ(device->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), nullptr, 0, 0, 0, 0), 0) << cubeErrorTrack::GetText();
    std::filesystem::current_path(cwd);
    int captures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("shots"))) {
        const std::string name = entry.path().filename().string();
        int numbers[6] = {};
        EXPECT_EQ(std::sscanf(name.c_str(), "capture_%2d-%2d-%2d_%2d-%2d-%2d.bmp", &numbers[0], &numbers[1], &numbers[2],
                              &numbers[3], &numbers[4], &numbers[5]),
                  6)
            << name;
        // The %2d conversions also accept a single digit, so the length check is what proves that
        // the numbers are padded to two.
        EXPECT_EQ(name.size(), std::string("capture_00-00-00_00-00-00.bmp").size()) << name;
        ++captures;
    }
    EXPECT_EQ(captures, 1);
    // Nothing lands in the working folder.
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_EQ(entry.path().filename().string().rfind("capture_", 0), std::string::npos);
    target.ReleaseDeviceObjects();
}

class TextureImageGlTest : public engine_testing::EngineTest {
protected:
    // The tests of this fixture change graphics settings, such as the back end and the DXT upload
    // mode, and do not put them back themselves. The reset comes after the engine's own teardown.
    void TearDown() override
    {
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }
};

TEST_F(TextureImageGlTest, BackBufferSavedAsBmpAndDxtCopiedIntoIt)
{
    cubeDirectX* device = texture_testing::StartHeadless320();
    if (!device)
        GTEST_SKIP() << "no EGL context on this machine";
    cubeSurface* back = cubeEngine::GetScreenSurface(0);
    ASSERT_EQ(device->FillRect(back, 0, 0, 320, 240, 0xFF336699u), 0);
    // Covers columns 10 to 49 and rows 20 to 49, the edges probed in the saved picture below.
    ASSERT_EQ(device->FillRect(back, 10, 20, 40, 30, 0xFFFF0000u), 0);

    // Saved, it reads back as a 320 x 240 BMP of the same pixels.
    const std::string saved = PathOf("back.bmp");
    ASSERT_EQ(device->SaveSurfaceToFile(back, saved.c_str(), 0, 0, 0, 0), 0) << cubeErrorTrack::GetText();
    const std::string bytes = testing_support::ReadWholeFile(saved);
    gfx::DecodedImage image;
    ASSERT_TRUE(gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &image, nullptr));
    ASSERT_EQ(image.info.width, 320);
    ASSERT_EQ(image.info.height, 240);
    const gfx::PixelView view = image.View(0, 0);
    // Pixels are 3 bytes in the order B, G, R, so red is stored as 00 00 FF and comes out as
    // 0xFF0000.
    auto pixelAt = [&](int x, int y) {
        const uint8_t* p = view.bits + size_t(y) * view.pitch + size_t(x) * 3u;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // First and last pixel inside the red rectangle, then the first one to its right. An
    // upside-down picture would fail here, since row 20 would then hold the blue of row 219.
    EXPECT_EQ(pixelAt(10, 20), 0xFF0000u);
    EXPECT_EQ(pixelAt(49, 49), 0xFF0000u);
    EXPECT_EQ(pixelAt(50, 49), 0x336699u);
    EXPECT_EQ(pixelAt(319, 239), 0x336699u);

    // A DXT1 texture from a DDS, made resident and copied to the back buffer, shows its
    // decoded texels: one block of pure blue end points.
    std::string block = {char(0x1F), 0, char(0x1F), 0, 0, 0, 0, 0};
    // Both end points are 0x001F, low byte first, which is full blue in R5G6B5. The four zero
    // index bytes pick the first end point for all 16 texels.
    WriteFile("blue.dds", DdsFile(4, 4, 1, "DXT1", 0, false, 8, block));
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    cubeTexture* texture = nullptr;
    ASSERT_EQ(cubeEngine::LoadTexture(&texture, "blue.dds", 0, 0, 0, 1, 0, kSurfaceSystemTexture, 1), 0) << cubeErrorTrack::GetText();
    // The texture was loaded with a system copy only, so its video copy is made before the copy to
    // the back buffer.
    ASSERT_EQ(device->EnsureTextureResident(texture), 1);
    ASSERT_EQ(device->CopyRect(back, 100, 100, texture, 0, 0, 4, 4, 0, 0, 0), 0);
    const std::vector<uint32_t> pixels = texture_testing::ReadBack(device);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_EQ(pixels[100 * 320 + 100], 0x0000FFu);
    EXPECT_EQ(pixels[103 * 320 + 103], 0x0000FFu);
    // The 4 x 4 copy ends at column and row 103, so the next pixel on the diagonal still has the
    // background fill.
    EXPECT_EQ(pixels[104 * 320 + 104], 0x336699u);
}

TEST_F(TextureImageGlTest, DxtIsDecodedForTheUploadWithoutS3tc)
{
    gfx::SetDxtUpload(gfx::DxtUpload::kDecoded);
    // Mesa reads this variable when it sets up GL, so it is set before the context is made. It
    // stays set for the rest of the process.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(gfx::Backend::Egl);
    std::unique_ptr<gfx::Api> api(gfx::CreateApi());
    if (!api)
        GTEST_SKIP() << "no EGL context on this machine";
    gfx::PresentParams params;
    params.backBufferWidth = params.backBufferHeight = 16;
    params.backBufferFormat = gfx::kFormatX8R8G8B8;
    gfx::Device* device = nullptr;
    ASSERT_EQ(api->CreateDevice(0, nullptr, 0, &params, &device), gfx::kOk);
    gfx::Texture* system = nullptr;
    gfx::Texture* video = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::kFormatDXT1, gfx::kPoolSystemMem, &system), gfx::kOk);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::kFormatDXT1, gfx::kPoolDefault, &video), gfx::kOk);
    // The end points are 0xF800 and 0x001F, low byte first. Each index byte is one row of four
    // 2-bit indices: 0x00 picks red four times, and 0x55 is 01 01 01 01, blue four times.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x55}; // red, blue; last row all blue
    gfx::LockedRect locked;
    ASSERT_EQ(system->LockRect(0, 0, &locked), gfx::kOk);
    std::memcpy(locked.bits, block, sizeof block);
    ASSERT_EQ(system->UnlockRect(0, 0), gfx::kOk);
    ASSERT_EQ(device->UpdateTexture(system, video), gfx::kOk);
    EXPECT_FALSE(video->compressedUpload);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(device->ReadTextureLevel(video, 0, 0, &pixels), gfx::kOk);
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // Texel 12 is the first of row 3, the only row with index 1.
    EXPECT_EQ(pixels[12], 0xFF0000FFu);
    system->Release();
    video->Release();
    // No engine owns this device, so the test deletes it, after its textures and while api is
    // still alive.
    delete device;
}

} // namespace
