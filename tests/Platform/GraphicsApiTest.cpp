// The graphics layer's null back end: devices, the video-memory budget, pixels read
// back, and the hook that makes a device lost.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"

namespace {

namespace gfx = plat::gfx;

// Every test here starts with an Api on the null back end and gets devices from MakeDevice, which
// leaves them in the fixture's hands. The script, the forced back end and a forced loss are set
// through free functions and not on an object of the test's own, so the layer is reset on both
// sides of a test to keep one test's settings from the next.
class GraphicsApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset goes before the forced back end, the same order in which a test that resets
        // midway forces it again.
        gfx::ResetGraphicsLayer();
        gfx::ForceBackend(gfx::Backend::Null);
        api_.reset(gfx::CreateApi());
        // A fatal failure in SetUp makes GoogleTest skip the test's body, which is why the tests
        // use api_ without a check.
        ASSERT_NE(api_, nullptr);
    }
    void TearDown() override
    {
        // The device goes before the Api that made it. A test that made no device has an empty
        // pointer here, and resetting that does nothing.
        device_.reset();
        api_.reset();
        gfx::ResetGraphicsLayer();
    }

    // The pointer returned is borrowed: device_ owns the device. A failed creation gives null and
    // leaves an earlier device in device_ as it was.
    gfx::Device* MakeDevice(int width = 64, int height = 32)
    {
        gfx::PresentParams params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = gfx::kFormatX8R8G8B8;
        params.windowed = true;
        gfx::Device* device = nullptr;
        if (api_->CreateDevice(0, nullptr, 0, &params, &device) != gfx::kOk)
            return nullptr;
        // A second call deletes the device of the first one here, after the new one exists, so a
        // pointer kept from the earlier call is dead from now on.
        device_.reset(device);
        return device;
    }

    std::unique_ptr<gfx::Api> api_;
    std::unique_ptr<gfx::Device> device_;
};

TEST_F(GraphicsApiTest, DefaultAdapterRunsTheProgram)
{
    EXPECT_STREQ(api_->BackendName(), "null");
    ASSERT_EQ(api_->GetAdapterCount(), 1);
    gfx::DisplayMode desktop;
    ASSERT_EQ(api_->GetAdapterDisplayMode(0, &desktop), gfx::kOk);
    EXPECT_EQ(desktop.width, 1920);
    EXPECT_EQ(desktop.format, gfx::kFormatX8R8G8B8);
    EXPECT_GT(api_->GetAdapterModeCount(0, gfx::kFormatX8R8G8B8), 0);
    EXPECT_EQ(api_->CheckDeviceType(0, gfx::kFormatX8R8G8B8, gfx::kFormatA8R8G8B8, false), gfx::kOk);
    // The same question as above with 24-bit formats for display and back buffer: an unsupported
    // pair is "not available", while the adapter index 1 below is a bad call, since the count of 1
    // leaves index 0 alone.
    EXPECT_EQ(api_->CheckDeviceType(0, gfx::kFormatR8G8B8, gfx::kFormatR8G8B8, false), gfx::kErrNotAvailable);
    EXPECT_EQ(api_->GetAdapterIdentifier(1, 0, nullptr), gfx::kErrInvalidCall);
}

TEST_F(GraphicsApiTest, ClearedBackBufferReadsBack)
{
    gfx::Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Clear(0x336699), gfx::kOk);
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_EQ(device->ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    ASSERT_EQ(pixels.size(), 64u * 32u);
    // Pixel (10, 10) is element 650 of rows 64 wide. The whole word is compared, so the unused top
    // byte has to read as zero.
    EXPECT_EQ(pixels[10 * 64 + 10], 0x336699u);
}

TEST_F(GraphicsApiTest, BudgetRefusesObjectsPastItAndRefundsReleases)
{
    // The back buffer is not charged: 64 x 32 pixels of 4 bytes are 8192, yet the full 1000 is
    // free once the device is made.
    gfx::GetNullScript().memoryBudget = 1000;
    gfx::Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAvailableTextureMem(), 1000u);
    gfx::Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(600, 0, 0, gfx::kPoolDefault, &buffer), gfx::kOk);
    EXPECT_EQ(device->GetAvailableTextureMem(), 400u);
    gfx::Buffer* refused = nullptr;
    // 600 bytes are asked for with 400 left. The refusal must leave the caller's pointer null and
    // the 400 untouched.
    EXPECT_EQ(device->CreateVertexBuffer(600, 0, 0, gfx::kPoolDefault, &refused), gfx::kErrOutOfVideoMemory);
    EXPECT_EQ(refused, nullptr);
    gfx::Buffer* system = nullptr;
    // The same 600 bytes succeed in system memory, which the budget does not count.
    ASSERT_EQ(device->CreateVertexBuffer(600, 0, 0, gfx::kPoolSystemMem, &system), gfx::kOk);
    EXPECT_EQ(device->GetAvailableTextureMem(), 400u);
    // Release returns the references left; at 0 the object is gone and its 600 bytes are back.
    EXPECT_EQ(buffer->Release(), 0);
    EXPECT_EQ(device->GetAvailableTextureMem(), 1000u);
    system->Release();

    gfx::Surface* depth = nullptr;
    // 16 x 16 pixels of 4 bytes are 1024, just over the budget of 1000.
    EXPECT_EQ(device->CreateDepthStencilSurface(16, 16, gfx::kFormatD32, 0, 0, true, &depth), gfx::kErrOutOfVideoMemory);
    // A width of 0 would need no memory at all, so this error comes from the size and not from the
    // budget.
    EXPECT_EQ(device->CreateDepthStencilSurface(0, 16, gfx::kFormatD16, 0, 0, true, &depth), gfx::kErrInvalidCall);
}

TEST_F(GraphicsApiTest, BufferLocksStayInside)
{
    gfx::Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    gfx::Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(48, 0, true, gfx::kPoolDefault, &buffer), gfx::kOk);
    // A size of 0 means the rest of the buffer, and at offset 48 of 48 nothing is left.
    EXPECT_EQ(device->Lock(buffer, 48, 0, 0), nullptr);
    // 40 + 16 is 56, past the end at 48; the lock below ends at exactly 48 and is accepted.
    EXPECT_EQ(device->Lock(buffer, 40, 16, 0), nullptr);
    void* bits = device->Lock(buffer, 8, 40, 0);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(device->Lock(buffer, 0, 0, 0), nullptr); // already locked
    EXPECT_EQ(device->Unlock(buffer), gfx::kOk);
    // The first Unlock ended the lock, so a second one has nothing to end and is an error.
    EXPECT_EQ(device->Unlock(buffer), gfx::kErrInvalidCall);
    buffer->Release();
}

// A race makes thousands of buffers and textures that, on the null back end, nobody ever
// writes or reads: they hold no bytes until the first lock or read, and then hold zeros
// that keep what is written.
TEST_F(GraphicsApiTest, ObjectsHoldNoBytesUntilFirstUsed)
{
    gfx::GetNullScript().memoryBudget = 100000;
    gfx::Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);

    gfx::Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, gfx::kPoolDefault, &buffer), gfx::kOk);
    EXPECT_FALSE(buffer->HasStorage());
    EXPECT_EQ(buffer->StorageSize(), 64u);
    // The budget is charged for the whole object at once, made or not.
    EXPECT_EQ(device->GetAvailableTextureMem(), 100000u - 64u);
    auto* bits = static_cast<uint8_t*>(device->Lock(buffer, 16, 8, 0));
    ASSERT_NE(bits, nullptr);
    EXPECT_TRUE(buffer->HasStorage());
    EXPECT_EQ(bits[0], 0);
    bits[0] = 0x5A;
    ASSERT_EQ(device->Unlock(buffer), gfx::kOk);
    // This lock starts at byte 0, the one before it at byte 16: what was written as bits[0] is now
    // again[16], and again[15] is its untouched neighbour.
    const auto* again = static_cast<const uint8_t*>(device->Lock(buffer, 0, 0, gfx::kLockReadOnly));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[16], 0x5A);
    EXPECT_EQ(again[15], 0);
    ASSERT_EQ(device->Unlock(buffer), gfx::kOk);
    buffer->Release();

    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolSystemMem, &texture), gfx::kOk);
    EXPECT_FALSE(texture->HasStorage());
    gfx::LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, 0, &locked), gfx::kOk);
    EXPECT_TRUE(texture->HasStorage());
    locked.bits[4] = 0x7F;
    ASSERT_EQ(texture->UnlockRect(0, 0), gfx::kOk);
    EXPECT_EQ(texture->LevelData(0, 0)[4], 0x7F);
    texture->Release();

    // A depth clear that keeps the stencil is a record while the surface has no bytes; a
    // clear of part of it makes them, zeros outside the part.
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(4, 4, gfx::kFormatD24X8, 0, 0, true, &depth), gfx::kOk);
    EXPECT_FALSE(depth->HasStorage());
    ASSERT_EQ(device->SetDepthStencilSurface(depth), gfx::kOk);
    ASSERT_EQ(device->Clear(gfx::kClearZBuffer, nullptr, 0, 1.0f, 0), gfx::kOk);
    EXPECT_FALSE(depth->HasStorage());
    // Data() is what makes the bytes: the surface has none before the first call and has them
    // after it. The recorded clear must be in them, depth 1.0 being 24 one bits under an empty top
    // byte.
    const auto pixelAt = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, depth->Data() + size_t(y) * depth->Pitch() + size_t(x) * 4u, 4);
        return value;
    };
    EXPECT_EQ(pixelAt(3, 3), 0x00FFFFFFu);
    EXPECT_TRUE(depth->HasStorage());

    gfx::Surface* part = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(4, 4, gfx::kFormatD24X8, 0, 0, true, &part), gfx::kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(part), gfx::kOk);
    const gfx::Rect corner{0, 0, 2, 2};
    ASSERT_EQ(device->Clear(gfx::kClearZBuffer, &corner, 0, 1.0f, 0), gfx::kOk);
    EXPECT_TRUE(part->HasStorage());
    uint32_t inside = 0;
    // Starts at 1, so that the 0 expected below can only come from the surface.
    uint32_t outside = 1;
    // Pixel (1, 1), the last one inside the 2 x 2 corner; the next line reads (3, 3), well outside
    // it.
    std::memcpy(&inside, part->Data() + part->Pitch() + 4u, 4);
    std::memcpy(&outside, part->Data() + 3 * part->Pitch() + 12u, 4);
    EXPECT_EQ(inside, 0x00FFFFFFu);
    EXPECT_EQ(outside, 0u);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), gfx::kOk);
    part->Release();
    depth->Release();
}

TEST_F(GraphicsApiTest, ForcedLossAnswersAsALostDevice)
{
    const struct {
        int resetResult;
        bool recovers;
    } cases[] = {{gfx::kOk, true}, {gfx::kErrOutOfVideoMemory, false}};
    for (const auto& entry : cases) {
        gfx::Device* device = MakeDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->Present(), gfx::kOk);
        // The 2 is how many times TestCooperativeLevel answers "lost" before it says that a reset
        // may be tried.
        gfx::ForceDeviceLoss(2, entry.resetResult);
        EXPECT_EQ(device->Present(), gfx::kErrDeviceLost);
        EXPECT_EQ(device->TestCooperativeLevel(), gfx::kErrDeviceLost);
        EXPECT_EQ(device->TestCooperativeLevel(), gfx::kErrDeviceLost);
        EXPECT_EQ(device->TestCooperativeLevel(), gfx::kErrDeviceNotReset);
        // A failed reset leaves the device waiting for another one: the level stays at "not reset"
        // and Present goes on reporting the loss.
        EXPECT_EQ(device->Reset(nullptr), entry.resetResult);
        EXPECT_EQ(device->TestCooperativeLevel(), entry.recovers ? gfx::kOk : gfx::kErrDeviceNotReset);
        EXPECT_EQ(device->Present(), entry.recovers ? gfx::kOk : gfx::kErrDeviceLost);
        // Clears what is left of this loss before the next round makes its device.
        gfx::ResetGraphicsLayer();
        gfx::ForceBackend(gfx::Backend::Null);
    }
}

TEST_F(GraphicsApiTest, ResultsHaveNames)
{
    EXPECT_STREQ(gfx::ResultName(gfx::kErrDeviceLost), "D3DERR_DEVICELOST");
    EXPECT_STREQ(gfx::ResultName(gfx::kErrOutOfVideoMemory), "D3DERR_OUTOFVIDEOMEMORY");
    EXPECT_STREQ(gfx::ResultName(gfx::kErrInvalidCall), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(gfx::ResultName(12345), "Unknown");
}

TEST_F(GraphicsApiTest, ScriptedCreationFailuresAndOutOfRangeSizes)
{
    gfx::GetNullScript().failures["CreateDevice"] = gfx::kErrNotAvailable;
    EXPECT_EQ(MakeDevice(), nullptr);
    // The script is emptied first, so that the two sizes below are refused for themselves.
    gfx::GetNullScript().failures.clear();
    EXPECT_EQ(MakeDevice(0, 32), nullptr);
    EXPECT_EQ(MakeDevice(100000, 32), nullptr);
    gfx::GetNullScript().failures["CreateApi"] = gfx::kErrNotAvailable;
    EXPECT_EQ(gfx::CreateApi(), nullptr);
}

TEST_F(GraphicsApiTest, EnvironmentChoosesTheBackEnd)
{
    // SetUp has forced the null back end. That choice is dropped, so that the variable decides.
    gfx::ResetGraphicsLayer();
    const struct {
        const char* name;
        gfx::Backend backend;
    } cases[] = {{"null", gfx::Backend::Null}, {"egl", gfx::Backend::Egl}, {"sdl", gfx::Backend::Sdl}};
    for (const auto& entry : cases) {
        setenv("VORANTE_GRAPHICS", entry.name, 1);
        EXPECT_EQ(gfx::ChooseBackend(), entry.backend) << entry.name;
    }
    // The environment belongs to the whole process, so the variable would otherwise reach the
    // tests that run after this one.
    unsetenv("VORANTE_GRAPHICS");
    gfx::ForceBackend(gfx::Backend::Null);
    EXPECT_EQ(gfx::ChooseBackend(), gfx::Backend::Null);
}

} // namespace
