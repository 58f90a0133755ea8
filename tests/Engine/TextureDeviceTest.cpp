// The display device's texture records on the graphics layer's null back end, where
// textures and surfaces are bytes in memory: real locks, fills and keyed copies with their
// clipping, render-target format fallback, creation that runs out of video memory, the
// generated textures, and the video-memory texture cache with a small budget.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "EngineTestSupport.h"
#include "Framework/Timer.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr uint32_t kRed = 0xFFFF0000u;

std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}
void CollectReport(int code, const char* text) { Reports().push_back(std::to_string(code) + " " + text); }

class TextureDeviceTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        gfx::ForceBackend(gfx::Backend::Null);
        Reports().clear();
    }
    void TearDown() override
    {
        cubeErrorTrack::SetCallback(nullptr, 0);
        EngineTest::TearDown();
        gfx::ResetGraphicsLayer();
    }

    // An engine on the display device over the null back end with a 800 x 600 mode, its
    // video-memory budget the given number of bytes above what the device itself needs.
    cubeDirectX* Start(uint64_t spareBytes = 0)
    {
        if (spareBytes) {
            // The device's own buffers and depth surfaces come first; measure them once.
            cubeDirectX* probe = Start();
            if (!probe)
                return nullptr;
            const uint64_t used = gfx::Device::kDefaultVideoMemoryBudget - uint64_t(probe->GetAvailableTextureMemory());
            cubeEngine::Reset();
            gfx::ForceBackend(gfx::Backend::Null);
            gfx::GetNullScript().memoryBudget = used + spareBytes;
        }
        cubeEngine* engine = nullptr;
        if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0 ||
            cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0)
            return nullptr;
        device_ = cubeEngine::GetDirectX();
        return device_;
    }

    // A listed texture of the texture cache: a system texture of 256 x 256 A8R8G8B8
    // (256 KiB) filled with one value.
    cubeTexture* CachedTexture(const char* name, uint32_t value = 0)
    {
        cubeTexture* texture = nullptr;
        if (cubeEngine::CreateTexture(&texture, name, 256, 256, 8, 1, kSurfaceSystemTexture, 0) != 0)
            return nullptr;
        Fill(texture, value);
        return texture;
    }

    static void Fill(cubeTexture* texture, uint32_t value)
    {
        auto* texels = static_cast<uint32_t*>(texture->Lock(kSurfaceSystemTexture, 0, 0));
        ASSERT_NE(texels, nullptr);
        for (int i = 0; i < texture->width * texture->height; ++i)
            texels[i] = value;
        texture->Unlock(kSurfaceSystemTexture, 0, 0);
    }

    static gfx::Texture* Video(const cubeSurface* record)
    {
        return static_cast<gfx::Texture*>(record->GetTextureObject(kSurfaceVideoTexture));
    }

    // Row-major pixels of a plain 32-bit record, read through a real lock.
    std::vector<uint32_t> Pixels(cubeSurface* record)
    {
        std::vector<uint32_t> pixels;
        auto* bits = static_cast<uint8_t*>(record->Lock(0, 0, 0));
        if (!bits)
            return pixels;
        for (int y = 0; y < record->height; ++y)
            for (int x = 0; x < record->width; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, bits + size_t(y) * size_t(record->lockPitch) + size_t(x) * 4u, 4);
                pixels.push_back(pixel);
            }
        record->Unlock(0, 0, 0);
        return pixels;
    }

    cubeDirectX* device_ = nullptr;
};

TEST_F(TextureDeviceTest, NextPowerOfTwo)
{
    cubeGraphicsDevice device;
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1024, 1024}, {1025, 2048}, {-7, 1}};
    for (const auto& entry : cases) {
        int value = entry[0];
        device.NextPowerOfTwo(&value);
        EXPECT_EQ(value, entry[1]) << entry[0];
    }
}

TEST_F(TextureDeviceTest, KeyedCopiesCopyTheRectangleAndLeaveKeyedPixels)
{
    cubeGraphicsDevice device;
    // 4 x 3 source with a pitch of 5 pixels; the destination's pitch is 6 and its row
    // after the rectangle must stay untouched.
    std::vector<uint32_t> source(5 * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0xFF000000u + uint32_t(i);
    std::vector<uint32_t> destination(6 * 4, 0xDEADBEEFu);
    device.CopyRectKeyed(source.data(), 5 * 4, destination.data(), 6 * 4, 4, 3, 0xFFFFFFFFu, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(destination[size_t(y * 6 + x)], (y < 3 && x < 4) ? source[size_t(y * 5 + x)] : 0xDEADBEEFu)
                << x << "," << y;

    const struct {
        uint32_t sourcePixel;
        uint32_t expected;
    } keyed[] = {{0x00FF00FFu, 0x12345678u}, {0xFFFF00FFu, 0xFFFF00FFu}, {0xFF00FF00u, 0xFF00FF00u}};
    for (const auto& entry : keyed) {
        uint32_t target = 0x12345678u;
        device.CopyRectKeyed(&entry.sourcePixel, 4, &target, 4, 1, 1, 0xFFFF00FFu, 8);
        EXPECT_EQ(target, entry.expected) << std::hex << entry.sourcePixel;
    }
    // Only A8R8G8B8 records are copied.
    uint32_t untouched = 7;
    device.CopyRectKeyed(&keyed[1].sourcePixel, 4, &untouched, 4, 1, 1, 0xFFFFFFFFu, 14);
    EXPECT_EQ(untouched, 7u);
}

TEST_F(TextureDeviceTest, FillsAreClippedToTheRecordAndMarkItsCopy)
{
    ASSERT_NE(Start(), nullptr);
    cubeSurface record;
    ASSERT_EQ(record.CreateDeviceObjects(16, 4, 8, kSurfaceSystemSurface), 0) << cubeErrorTrack::GetText();
    record.flags |= kSurfaceChanged;
    // From x = -5 the fill starts at column 0; the device sees the rectangle unclipped.
    ASSERT_EQ(device_->FillRect(&record, -5, 1, 10, 2, kRed), 0);
    EXPECT_EQ(record.flags & kSurfaceChanged, 0u);
    std::vector<uint32_t> pixels = Pixels(&record);
    ASSERT_EQ(pixels.size(), 64u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(pixels[size_t(y * 16 + x)], (x < 5 && (y == 1 || y == 2)) ? kRed : 0u) << x << "," << y;
    // Wholly outside, or empty: nothing.
    const int outside[][4] = {{16, 0, 4, 4}, {-8, 0, 8, 4}, {0, 4, 16, 2}, {0, 0, 0, 4}, {3, 3, 5, -1}};
    for (const auto& rect : outside)
        EXPECT_EQ(device_->FillRect(&record, rect[0], rect[1], rect[2], rect[3], 0xFF00FF00u), 0);
    EXPECT_EQ(Pixels(&record), pixels);

    // Records of other formats are filled too, not skipped by the 32-bit loop.
    cubeSurface opaque;
    ASSERT_EQ(opaque.CreateDeviceObjects(4, 4, 14, kSurfaceSystemSurface), 0);
    ASSERT_EQ(device_->FillRect(&opaque, 2, 2, 9, 9, kRed), 0);
    const std::vector<uint32_t> opaquePixels = Pixels(&opaque);
    ASSERT_EQ(opaquePixels.size(), 16u);
    EXPECT_EQ(opaquePixels[15], kRed);
    EXPECT_EQ(opaquePixels[5], 0u);
    opaque.ReleaseDeviceObjects();

    // A render target's fill sets the flag instead.
    cubeSurface target;
    ASSERT_EQ(target.CreateDeviceObjects(8, 8, 8, kSurfaceVideoSurface | kSurfaceRenderTarget), 0) << cubeErrorTrack::GetText();
    ASSERT_EQ(device_->FillRect(&target, 6, 6, 10, 10, kRed), 0);
    EXPECT_NE(target.flags & kSurfaceChanged, 0u);
    auto* surface = static_cast<gfx::Surface*>(target.GetDeviceObject(kSurfaceVideoSurface));
    const auto* bits = reinterpret_cast<const uint32_t*>(surface->Data());
    EXPECT_EQ(bits[7 * 8 + 7], kRed);
    EXPECT_EQ(bits[5 * 8 + 7], 0u);
    record.ReleaseDeviceObjects();
    target.ReleaseDeviceObjects();
}

TEST_F(TextureDeviceTest, LocksAreRealAndVideoTexturesRefuseThem)
{
    ASSERT_NE(Start(), nullptr);
    cubeTexture* texture = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&texture, "LOCKS", 8, 4, 8, 1, kSurfaceSystemTexture | kSurfaceVideoTexture, 0), 0)
        << cubeErrorTrack::GetText();
    auto* bits = static_cast<uint8_t*>(texture->Lock(kSurfaceSystemTexture, 0, 0));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(texture->lockPitch, 32);
    texture->Unlock(kSurfaceSystemTexture, 0, 0);
    EXPECT_EQ(texture->lockPitch, 0);

    EXPECT_EQ(texture->Lock(kSurfaceVideoTexture, 0, 0), nullptr);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Cannot lock video memory texture.");
    EXPECT_EQ(texture->Lock(kSurfaceSystemTexture, 5, 0), nullptr);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid source surface specified for LockSurface");
    cubeEngine::ReleaseTexture(texture);
}

TEST_F(TextureDeviceTest, RenderTargetTextureFallsBackToTheOtherDepthsFirstChoice)
{
    ASSERT_NE(Start(), nullptr);
    // The adapter loses A8R8G8B8 render targets on the display's format.
    auto& targets = gfx::GetNullScript().adapters.at(0).renderTargets;
    ASSERT_EQ(targets.erase({gfx::kFormatX8R8G8B8, gfx::kFormatA8R8G8B8}), 1u);
    cubeTexture* target = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&target, "TARGET", 64, 64, 8, 1, kSurfaceVideoTexture | kSurfaceRenderTarget | kSurfaceNoDepthBuffer, 0),
              0)
        << cubeErrorTrack::GetText();
    ASSERT_NE(Video(target), nullptr);
    // The 16-bit display's first render-target choice on this adapter is A4R4G4B4.
    EXPECT_EQ(Video(target)->format, gfx::kFormatA4R4G4B4);
    EXPECT_EQ(Video(target)->usage & gfx::kUsageRenderTarget, gfx::kUsageRenderTarget);

    // It can be drawn into as render target 0, and the back buffer bound again.
    device_->SetRenderTarget(target, nullptr);
    EXPECT_EQ(device_->GetRenderTarget(), target);
    EXPECT_EQ(device_->GetAPIDevice()->GetRenderTarget()->container, Video(target));
    device_->SetRenderTarget(nullptr, nullptr);
    EXPECT_EQ(device_->GetRenderTarget(), cubeEngine::GetScreenSurface(0));
    cubeEngine::ReleaseTexture(target);
}

TEST_F(TextureDeviceTest, AnEvictedRenderTargetTextureIsMadeAgainWhenDrawnInto)
{
    ASSERT_NE(Start(), nullptr);
    // Two target textures, as a frame with two texture views has them; a session's start
    // evicts both.
    cubeTexture* first = cubeEngine::CreateRenderTexture(128, 128, "FIRST");
    cubeTexture* second = cubeEngine::CreateRenderTexture(512, 512, "SECOND");
    ASSERT_TRUE(first && second) << cubeErrorTrack::GetText();
    device_->EvictAllTextures();
    ASSERT_EQ(Video(first), nullptr);
    ASSERT_EQ(Video(second), nullptr);

    // The first view draws into the first texture, then the second view into the second:
    // each is bound itself, never the other's texture nor the back buffer left bound.
    for (cubeTexture* target : {first, second}) {
        device_->SetRenderTarget(target, nullptr);
        ASSERT_NE(Video(target), nullptr) << target->GetName();
        EXPECT_EQ(device_->GetRenderTarget(), target);
        EXPECT_EQ(device_->GetAPIDevice()->GetRenderTarget()->container, Video(target));
        EXPECT_EQ(Video(target)->width, target->width);
        EXPECT_NE(target->flags & kSurfaceVideoTexture, 0u);
    }
    device_->SetRenderTarget(nullptr, nullptr);
}

TEST_F(TextureDeviceTest, CreationOutOfVideoMemoryEvictsTheCacheAndTriesOnce)
{
    ASSERT_NE(Start(), nullptr);
    cubeTexture* cached = CachedTexture("CACHED", 0x01020304u);
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(device_->EnsureTextureResident(cached), 1);
    ASSERT_NE(Video(cached), nullptr);

    gfx::GetNullScript().failures["CreateTexture"] = gfx::kErrOutOfVideoMemory;
    cubeTexture* fresh = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&fresh, "FRESH", 32, 32, 8, 1, kSurfaceVideoTexture, 0), 0)
        << cubeErrorTrack::GetText();
    EXPECT_NE(Video(fresh), nullptr);
    EXPECT_EQ(Video(cached), nullptr);
    EXPECT_EQ(cached->flags & (kSurfaceVideoTexture | kSurfaceChanged), 0u);

    // A failure other than running out is not retried.
    gfx::GetNullScript().failures["CreateTexture"] = gfx::kErrInvalidCall;
    cubeTexture* refused = nullptr;
    EXPECT_EQ(cubeEngine::CreateTexture(&refused, "REFUSED", 32, 32, 8, 1, kSurfaceVideoTexture, 0), -1);
}

TEST_F(TextureDeviceTest, GeneratedTexturesAreFilledThroughRealLocks)
{
    ASSERT_NE(Start(), nullptr);
    cubeMaterial* a = nullptr;
    cubeMaterial* b = nullptr;
    cubeMaterialLib::Get().CreateMaterial("A", &a, 0, 0, nullptr);
    cubeMaterialLib::Get().CreateMaterial("B", &b, 0, 0, nullptr);
    for (cubeMaterial* m : {a, b}) {
        m->stages[0].kind = kStageKindSpecularRamp;
        m->specularPower = 8.0f;
        ASSERT_EQ(m->LoadTextures(), 0);
    }
    cubeTexture* ramp = a->stages[0].texture;
    ASSERT_NE(ramp, nullptr);
    EXPECT_STREQ(ramp->GetName(), "SPECPOWER8.0");
    EXPECT_EQ(b->stages[0].texture, ramp);
    EXPECT_NE(cubeEngine::GetTextureList().Find(ramp), nullptr);
    const auto* texels = static_cast<const uint32_t*>(ramp->Lock(kSurfaceSystemTexture, 0, 0));
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[512], 0x01010101u);
    EXPECT_EQ(texels[1023], 0xFEFEFEFEu);
    ramp->Unlock(kSurfaceSystemTexture, 0, 0);

    // The normalisation cube: the centre of each face points along its axis.
    cubeMaterial* c = nullptr;
    cubeMaterialLib::Get().CreateMaterial("C", &c, 0, 0, nullptr);
    c->stages[0].kind = kStageKindCubeNormalizer;
    ASSERT_EQ(c->LoadTextures(), 0);
    const cubeTexture* cube = c->stages[0].texture;
    ASSERT_NE(cube, nullptr);
    EXPECT_NE(cubeEngine::GetTextureList().Find(cube), nullptr);
    auto* system = static_cast<gfx::Texture*>(cube->GetTextureObject(kSurfaceSystemTexture));
    ASSERT_NE(system, nullptr);
    const int edge = system->width;
    const uint32_t centres[6] = {0xFFFF8080u, 0xFF008080u, 0xFF80FF80u, 0xFF800080u, 0xFF8080FFu, 0xFF808000u};
    for (int face = 0; face < 6; ++face) {
        const auto* bits = reinterpret_cast<const uint32_t*>(system->LevelData(face, 0));
        const uint32_t texel = bits[size_t(edge / 2) * size_t(edge) + size_t(edge / 2)];
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(int((texel >> shift) & 0xFF), int((centres[face] >> shift) & 0xFF), 3) << face << " " << shift;
    }

    // The device's own ramp fill: one value in all four channels, rising along the row.
    cubeTexture* own = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&own, "OWNRAMP", 256, 1, 8, 1, kSurfaceSystemTexture, 0), 0);
    device_->FillSpecularPowerTexture(own, 1.0f);
    const auto* filled = reinterpret_cast<const uint32_t*>(
        static_cast<gfx::Texture*>(own->GetTextureObject(kSurfaceSystemTexture))->LevelData(0, 0));
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(filled[x], (filled[x] & 0xFF) * 0x01010101u) << x;
        if (x > 0) {
            EXPECT_GE(filled[x] & 0xFF, filled[x - 1] & 0xFF) << x;
        }
    }
    EXPECT_GT(filled[255] & 0xFF, filled[0] & 0xFF);
}

// ---- The texture cache with a budget of two cached textures ----

class TextureCacheTest : public TextureDeviceTest {
protected:
    static constexpr uint64_t kTextureBytes = 256 * 256 * 4;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        ASSERT_NE(Start(kTextureBytes * 2 + kTextureBytes / 2), nullptr);
        cubeErrorTrack::SetCallback(&CollectReport, -128);
    }
    // Makes the textures resident in order, then gives each the stamp given.
    void ResidentWithStamps(const std::vector<cubeTexture*>& textures, const std::vector<uint64_t>& stamps)
    {
        for (cubeTexture* texture : textures)
            ASSERT_EQ(device_->EnsureTextureResident(texture), 1) << cubeErrorTrack::GetText();
        for (size_t i = 0; i < textures.size(); ++i)
            textures[i]->lastUse = stamps[i];
        Reports().clear();
    }
};

TEST_F(TextureCacheTest, EvictsTheLeastRecentlyUsedOldFirstEarlierOnTies)
{
    cubeTexture* a = CachedTexture("A");
    cubeTexture* b = CachedTexture("B");
    cubeTexture* c = CachedTexture("C");
    ASSERT_TRUE(a && b && c);
    // Stamps are compared as unsigned 64-bit numbers: the high bit is the newest.
    ResidentWithStamps({a, b}, {0x8000000000000000ull, 1});
    ASSERT_EQ(device_->EnsureTextureResident(c), 1);
    EXPECT_NE(Video(a), nullptr);
    EXPECT_EQ(Video(b), nullptr);

    // Equal stamps: the earlier entry of the texture list goes first.
    ResidentWithStamps({a, c}, {5, 5});
    ASSERT_EQ(device_->EnsureTextureResident(b), 1);
    EXPECT_EQ(Video(a), nullptr);
    EXPECT_NE(Video(c), nullptr);
}

TEST_F(TextureCacheTest, NeverEvictedRecordsAndRenderTargetsAreNotChosen)
{
    cubeTexture* pinned = CachedTexture("PINNED");
    cubeTexture* target = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&target, "TARGET", 256, 256, 8, 1, kSurfaceSystemTexture | kSurfaceRenderTarget | kSurfaceNoDepthBuffer, 0),
              0);
    cubeTexture* loose = CachedTexture("LOOSE");
    cubeTexture* wanted = CachedTexture("WANTED");
    ASSERT_TRUE(pinned && loose && wanted);
    ResidentWithStamps({pinned, target}, {1, 2});
    pinned->flags |= kSurfaceNeverEvicted;
    // Nothing else can go: the request fails, reported as out of video memory.
    EXPECT_EQ(device_->EnsureTextureResident(loose), 0);
    EXPECT_EQ(cubeErrorTrack::GetCode(), -3);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Out of video memory!");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "-3 Out of video memory!");
    EXPECT_NE(Video(pinned), nullptr);
    EXPECT_NE(Video(target), nullptr);

    // Evicting everything spares the pinned row and releases render targets too.
    device_->EvictAllTextures();
    EXPECT_NE(Video(pinned), nullptr);
    EXPECT_EQ(Video(target), nullptr);
    EXPECT_EQ(device_->EnsureTextureResident(wanted), 1);
}

TEST_F(TextureCacheTest, OnlyTheRequestingTextureResidentGivesOutOfMemory)
{
    cubeTexture* huge = nullptr;
    ASSERT_EQ(cubeEngine::CreateTexture(&huge, "HUGE", 1024, 1024, 8, 1, kSurfaceSystemTexture, 0), 0);
    EXPECT_EQ(device_->EnsureTextureResident(huge), 0);
    EXPECT_EQ(cubeErrorTrack::GetCode(), -3);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Out of video memory!");
    EXPECT_EQ(Reports(), std::vector<std::string>{"-3 Out of video memory!"});
}

TEST_F(TextureCacheTest, EvictingARecentTextureWarnsAndGoesOn)
{
    cubeTexture* a = CachedTexture("A");
    cubeTexture* b = CachedTexture("B");
    cubeTexture* c = CachedTexture("C");
    ASSERT_TRUE(a && b && c);
    const uint64_t now = uint64_t(device_->GetFrameTimer()->ReadCounter());
    ResidentWithStamps({a, b}, {now, now});
    ASSERT_EQ(device_->EnsureTextureResident(c), 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{"-3 Low video memory..."});
    EXPECT_EQ(Video(a), nullptr);
}

TEST_F(TextureCacheTest, AnEvictedTextureIsUploadedWholeOnItsNextUse)
{
    cubeTexture* a = CachedTexture("A", 0x11223344u);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(device_->EnsureTextureResident(a), 1);
    auto* system = static_cast<gfx::Texture*>(a->GetTextureObject(kSurfaceSystemTexture));
    EXPECT_EQ(Video(a)->bytes, system->bytes);
    EXPECT_NE(a->flags & kSurfaceChanged, 0u);
    // Up to date: a second use copies nothing.
    EXPECT_FALSE(system->IsDirty(0));
    ASSERT_EQ(device_->EnsureTextureResident(a), 1);

    ASSERT_EQ(device_->EvictTexture(a, false), 0);
    EXPECT_EQ(Video(a), nullptr);
    EXPECT_EQ(a->lastUse, 0u);
    EXPECT_EQ(a->flags & (kSurfaceVideoTexture | kSurfaceChanged), 0u);
    EXPECT_TRUE(system->IsDirty(0));
    ASSERT_EQ(device_->EnsureTextureResident(a), 1);
    ASSERT_NE(Video(a), nullptr);
    EXPECT_EQ(Video(a)->bytes, system->bytes);
    EXPECT_EQ(device_->EnsureTextureResident(nullptr), 1);
}

} // namespace
