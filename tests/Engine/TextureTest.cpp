// Texture records and the engine's texture list: size checks, mip counts and pixel
// formats of loaded images, fitting to the device, sharing and release.
#include <iterator>
#include <utility>

#include <gtest/gtest.h>

#include "Engine/cubeTexture.h"
#include "EngineTestSupport.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
using testing_support::RecordingDevice;

// Checks the rules of texture records and of the engine's texture list against a recording device,
// so no real picture is decoded. Image files hold just a placeholder word, and a test scripts the
// size and format the device reports for them. Records made on the stack are loaded directly and
// give up their device data themselves, while textures made through the engine are listed, shared
// by name and counted by reference.
class TextureTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Fatal on failure: googletest then skips the test body, so the tests may use device_
        // unchecked.
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        cubeEngine::AddSearchPath(root_.c_str(), 0);
    }

    // Loads an image file written by the test; its information is scripted.
    int Load(cubeTexture& texture, int width, int height, int format, int mipLevels, uint32_t loadFlags = 0)
    {
        // The file only has to exist, as its size and format come from the script. The script must
        // be set before the load that reads it.
        WriteFile("IMAGE.DDS", "image");
        device_->ScriptImage(width, height, format, 1, false);
        return texture.LoadFromFile("IMAGE.DDS", 0, 0, 0, mipLevels, 0, kSurfaceSystemTexture, loadFlags);
    }

    RecordingDevice* device_ = nullptr;
};

TEST_F(TextureTest, InitChecksSizes)
{
    struct Case {
        int width, height;
        uint32_t flags;
        int result;
    };
    // 300 is refused unless the any-size flag is given. 8192 is a power of two and still refused,
    // with the same error text, so that text also stands for sizes out of range.
    const Case cases[] = {
        {256, 256, 0, 0}, {300, 256, 0, -1}, {300, 256, kTextureAnySize, 0}, {8192, 8192, 0, -1}, {-2, 256, 0, -1},
    };
    for (const Case& c : cases) {
        cubeTexture texture;
        // The record keeps the file name without its folder and in capitals, while the error text
        // quotes the name as it was passed.
        EXPECT_EQ(texture.Init("maps\\Sky.dds", c.width, c.height, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, c.flags),
                  c.result)
            << c.width;
        if (c.result == 0)
            EXPECT_STREQ(texture.GetName(), "SKY.DDS");
        else
            EXPECT_STREQ(cubeErrorTrack::GetText(), "Texture maps\\Sky.dds is not power of 2 size");
    }

    // Clears the calls of the cases above, so that the count below belongs to the empty texture
    // alone. A size of 0 x 0 is accepted and makes no device objects.
    device_->ClearCalls();
    cubeTexture empty;
    EXPECT_EQ(empty.Init("EMPTY", 0, 0, 0, 1, kSurfaceSystemTexture, 0), 0);
    EXPECT_EQ(device_->CountOf("CreateSurfaceObjects"), 0);

    // The size is valid here, so the refusal comes from the surface type alone.
    cubeTexture plain;
    EXPECT_EQ(plain.Init("PLAIN", 16, 16, kPixelFormatA8R8G8B8, 1, kSurfaceSystemSurface, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Surface type must be SYSTEMTEXTURE or VIDEOTEXTURE");
}

TEST_F(TextureTest, MipCountFromSizeAndRequest)
{
    struct Case {
        int requested;
        int levels;
    };
    // The full chain follows the longer side: 512 halves nine times down to 1, which makes 10
    // levels. A request of -1 gets all of them and so does 8, while 5 is kept as asked.
    for (const Case& c : {Case{-1, 10}, Case{8, 10}, Case{5, 5}}) {
        cubeTexture texture;
        ASSERT_EQ(Load(texture, 512, 128, kPixelFormatA8R8G8B8, c.requested), 0);
        EXPECT_EQ(texture.mipLevels, c.levels) << c.requested;
        EXPECT_STREQ(texture.GetName(), "IMAGE.DDS");
        texture.ReleaseDeviceData();
    }
}

TEST_F(TextureTest, ImageWithoutSizeGetsOneLevel)
{
    // The device without output reports no size; the logarithm of 0 counts as 0.
    cubeTexture texture;
    WriteFile("IMAGE.DDS", "image");
    // No image is scripted here, so the size stays 0. The request for a full chain then gives 0 +
    // 1 levels.
    ASSERT_EQ(texture.LoadFromFile("IMAGE.DDS", 0, 0, 0, -1, 0, kSurfaceSystemTexture, 0), 0);
    EXPECT_EQ(texture.mipLevels, 1);
}

TEST_F(TextureTest, CompressionChoosesDxtFormats)
{
    // Compression needs both the engine's setting and the device's DXT flag; the end of the test
    // takes away only the flag.
    cubeEngine::SetCompressedTextures(true);
    device_->AddFlags(kDeviceFlagDXTBits);
    struct Case {
        int width, height, fileFormat;
        uint32_t loadFlags;
        int format;
    };
    // A format with alpha becomes DXT5 and one without becomes DXT1. An image only 8 wide keeps
    // its format, and so does one loaded with the full-size flag.
    const Case cases[] = {
        {64, 64, kPixelFormatA8R8G8B8, 0, kPixelFormatDXT5},
        {64, 64, kPixelFormatR5G6B5, 0, kPixelFormatDXT1},
        {8, 64, kPixelFormatA8R8G8B8, 0, kPixelFormatA8R8G8B8},
        {64, 64, kPixelFormatA8R8G8B8, kTextureLoadFullSize, kPixelFormatA8R8G8B8},
    };
    for (const Case& c : cases) {
        cubeTexture texture;
        ASSERT_EQ(Load(texture, c.width, c.height, c.fileFormat, 1, c.loadFlags), 0);
        EXPECT_EQ(texture.format, c.format) << c.width << " " << c.fileFormat;
        texture.ReleaseDeviceData();
    }

    // Without device support the file's format stays.
    device_->ClearFlags(kDeviceFlagDXTBits);
    cubeTexture texture;
    ASSERT_EQ(Load(texture, 64, 64, kPixelFormatA8R8G8B8, 1), 0);
    EXPECT_EQ(texture.format, kPixelFormatA8R8G8B8);
}

TEST_F(TextureTest, LoadFailures)
{
    cubeTexture texture;
    EXPECT_EQ(texture.LoadFromFile(nullptr, 0, 0, 0, 1, 0, 4, 0), -1);
    EXPECT_EQ(texture.LoadFromFile("MISSING.DDS", 0, 0, 0, 1, 0, 4, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Could not get info for texture file MISSING.DDS");
    // A failed load leaves the record without a name.
    EXPECT_STREQ(texture.GetName(), "");

    WriteFile("TARGET.DDS", "image");
    // The file exists and its information can be read, so the load fails only because a DXTn
    // source is combined with a render target.
    device_->ScriptImage(64, 64, kPixelFormatDXT1, 1, true);
    EXPECT_EQ(texture.LoadFromFile("TARGET.DDS", 0, 0, 0, 1, 0, kSurfaceSystemTexture | kTextureRenderTarget, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Source map for render target TARGET.DDS CANNOT be a DXTn format.");
}

TEST_F(TextureTest, FitSizeHalvesToTheDeviceLimitOrByDetail)
{
    // Handed over to the device; the test does not delete it.
    auto* adapter = new cubeAdapterInfo;
    adapter->maxTextureWidth = adapter->maxTextureHeight = 1024;
    device_->AddAdapter(adapter);

    // Size and level count are passed by reference and changed in place, so they are set again
    // before a case that depends on them.
    int width = 2048, height = 2048, levels = 12;
    // 2048 is halved once to reach the limit of 1024, and one level goes with it, from 12 to 11.
    // The result is still 0: halving for the device limit is not counted in it.
    EXPECT_EQ(cubeTexture::FitSize(width, height, levels, 3), 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(levels, 11);

    width = 64, height = 32, levels = 1;
    // Already within the limit, so this halving is for detail and is counted in the result. The
    // level count does not drop below 1.
    EXPECT_EQ(cubeTexture::FitSize(width, height, levels, 3), 1);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(levels, 1);

    cubeEngine::SetTextureReduction(2);
    width = height = 256;
    // With -1 the engine-wide reduction set above applies and 2 is returned; an explicit 0
    // overrides it.
    EXPECT_EQ(cubeTexture::FitSize(width, height, levels, -1), 2);
    EXPECT_EQ(cubeTexture::FitSize(width, height, levels, 0), 0);
}

TEST_F(TextureTest, EngineTexturesAreSharedByNameAndFreedWithTheLastReference)
{
    cubeTexture* first = nullptr;
    cubeTexture* second = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&first, "PANEL", 64, 64, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0), 0);
    // The name differs only in case, so the listed texture is handed out again with one more
    // reference.
    ASSERT_EQ(cubeEngine::CreateTexture(&second, "panel", 64, 64, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 1);

    // The first release takes the count from 2 to 1, and the second frees the texture and takes it
    // off the list. A third call with the same pointer is then refused.
    EXPECT_EQ(cubeEngine::ReleaseTexture(first), 0);
    EXPECT_EQ(cubeEngine::ReleaseTexture(first), 0);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 0);
    EXPECT_EQ(cubeEngine::ReleaseTexture(first), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid texture pointer");
    EXPECT_EQ(cubeEngine::ReleaseTexture(nullptr), -1);
}

// The textures found by name come from an index of the list, which must answer as a walk
// of the list would: the first listed match, names without an extension matching any, and
// a texture renamed, released or taken off the list behind the index's back no longer found.
TEST_F(TextureTest, NameLookupsAnswerAsTheListInItsOrder)
{
    cubeTexture* panelDds = nullptr;
    cubeTexture* panelTga = nullptr;
    cubeTexture* gauge = nullptr;
    // The order of creation is the order of the list, which decides between the two PANEL
    // textures.
    const std::pair<cubeTexture**, const char*> made[] = {{&panelDds, "PANEL.DDS"}, {&panelTga, "panel.tga"}, {&gauge, "GAUGE"}};
    for (const auto& [out, name] : made)
        ASSERT_EQ(cubeEngine::CreateTexture(out, name, 16, 16, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0), 0);
    // A look-up without an extension takes the first match, so "panel" finds PANEL.DDS before
    // panel.tga. The reverse does not hold: GAUGE was listed without an extension, and "gauge.dds"
    // does not find it.
    const struct {
        const char* name;
        cubeTexture* found;
    } cases[] = {
        {"panel", panelDds},     {"Panel.Tga", panelTga}, {"PANEL.BMP", nullptr},
        {"GAUGE", gauge},        {"gauge.dds", nullptr},  {"PANEL.DDS.X", nullptr},
    };
    const uint64_t before = cubeTexture::GetNameLookupCount();
    for (const auto& c : cases)
        EXPECT_EQ(cubeTexture::FindByName(c.name, 1), c.found) << c.name;
    // Each call counts once, whether it finds a texture or not.
    EXPECT_EQ(cubeTexture::GetNameLookupCount(), before + std::size(cases));
    // A row of one frame is not found by a look-up that wants an animation.
    EXPECT_EQ(cubeTexture::FindByName("GAUGE", 2), nullptr);

    panelDds->ReleaseDeviceData(); // the name goes with the device objects
    // The first PANEL is still listed but has no name now, so the look-up moves on to the next
    // match.
    EXPECT_EQ(cubeTexture::FindByName("PANEL", 1), panelTga);
    EXPECT_EQ(cubeEngine::ReleaseTexture(panelTga), 0);
    EXPECT_EQ(cubeTexture::FindByName("PANEL", 1), nullptr);
    // Taken off the list but not freed, which is why the test frees it itself below.
    ASSERT_TRUE(cubeEngine::GetTextureList().Remove(gauge, false));
    EXPECT_EQ(cubeTexture::FindByName("GAUGE", 1), nullptr);
    cubeTexture::FreeRow(gauge);

    // Listed again under the same name, the newest is found once the older has gone.
    cubeTexture* newer = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&newer, "GAUGE", 16, 16, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0), 0);
    EXPECT_EQ(cubeTexture::FindByName("gauge", 1), newer);
    EXPECT_EQ(cubeEngine::ReleaseTexture(newer), 0);
    // Losing its name did not unlist this texture, so it can still be released by pointer.
    EXPECT_EQ(cubeEngine::ReleaseTexture(panelDds), 0);
}

TEST_F(TextureTest, EngineTextureFailures)
{
    // A non-null start value that is never followed; it shows that a failed creation sets the
    // caller's pointer to null.
    cubeTexture* texture = reinterpret_cast<cubeTexture*>(this);
    EXPECT_EQ(cubeEngine::CreateTexture(&texture, "ODD", 300, 20, 8, 1, kSurfaceSystemTexture, 0), -1);
    EXPECT_EQ(texture, nullptr);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error initializing texture ODD");
    EXPECT_EQ(cubeEngine::CreateTexture(nullptr, "ODD", 16, 16, 8, 1, kSurfaceSystemTexture, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid texture pointer for ODD");

    // A missing file has its own result, -32, and gives it even when there is no pointer to fill.
    EXPECT_EQ(cubeEngine::LoadTexture(nullptr, "HUD.DDS", 0, 0, 0, 1, 0, 0x80004, 1), -32);
    EXPECT_EQ(cubeEngine::LoadTexture(&texture, "HUD.DDS", 0, 0, 0, 1, 0, 0x80004, 1), -32);
    EXPECT_EQ(texture, nullptr);

    WriteFile("HUD.DDS", "image");
    cubeTexture* hud = nullptr;
    cubeTexture* again = nullptr;
    // The same call succeeds once the file exists, and the second load shares the first one's
    // texture instead of making another.
    ASSERT_EQ(cubeEngine::LoadTexture(&hud, "HUD.DDS", 0, 0, 0, 1, 0, 0x80004, 1), 0);
    ASSERT_EQ(cubeEngine::LoadTexture(&again, "HUD.DDS", 0, 0, 0, 1, 0, 0x80004, 1), 0);
    EXPECT_EQ(hud, again);
    EXPECT_EQ(hud->referenceCount, 2);
}

} // namespace
