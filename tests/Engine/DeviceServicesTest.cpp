// The plain device's answers, the device's stage and sampler caches, and the engine's
// services beside the device: timers, render textures, screen-line clipping, the render
// window and the processor record.
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsStates.h"
#include "Platform/Window/Window.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::RecordingDevice;

// Stands in for a real window procedure: every message gets 0, so the windows in these tests add
// no behaviour of their own.
intptr_t QuietProc(plat::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }
// CreateRenderWindow takes the procedure as an untyped pointer, while RegisterWindowClass takes
// the typed function, hence this one cast.
void* const kProc = reinterpret_cast<void*>(&QuietProc);

// Window classes, windows and the cursor clip are shared by the whole process, and a class name
// cannot be registered twice. The fixture therefore resets the window system on both sides of a
// test, so that a class left registered by one test cannot make the next one fail.
class DeviceServicesTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::ResetWindowSystem();
        plat::SelectWindowBackend(plat::WindowBackend::Headless);
    }
    void TearDown() override
    {
        plat::ResetWindowSystem();
        EngineTest::TearDown();
    }
};

// The base device is used without an engine. Its format queries answer 255, the code the display
// device also gives for a format it does not know.
TEST_F(DeviceServicesTest, PlainDeviceAnswersWithItsBaseValues)
{
    cubeGraphicsDevice device;
    EXPECT_EQ(device.GetTextureFormat(32, true), 255);
    EXPECT_EQ(device.GetTextureFormatAlt(16, false), 255);
    EXPECT_EQ(device.GetRenderTargetFormat(1), 255);
    EXPECT_EQ(device.GetColorWriteMask(), 15u);
    EXPECT_EQ(device.EnsureTextureResident(nullptr), 1);
    // The outputs start at 7, so the zeros and the 255 below prove that the call wrote them even
    // though it returned 0.
    int width = 7, height = 7, format = 7;
    EXPECT_EQ(device.GetDesktopMode(&width, &height, &format), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(format, 255);
    EXPECT_EQ(device.GetShadowColour(), 0x80000000u);
    device.SetShadowColour(0x40112233u);
    EXPECT_EQ(device.GetShadowColour(), 0x40112233u);
    EXPECT_EQ(device.GetAPIDevice(), nullptr);
    // The size is rounded in place: 300 lies between 256 and 512 and goes up to 512.
    int size = 300;
    device.NextPowerOfTwo(&size);
    EXPECT_EQ(size, 512);
}

TEST_F(DeviceServicesTest, UnbindTextureClearsEverySamplerHoldingIt)
{
    cubeGraphicsDevice device;
    cubeTexture texture;
    cubeTexture other;
    device.GetSamplerState(0).Reset(0, false, 0.0f, true);
    device.GetSamplerState(3).Reset(3, false, 0.0f, true);
    device.GetSamplerState(0).SetTexture(&texture);
    device.GetSamplerState(3).SetTexture(&texture);
    device.GetSamplerState(4).SetTexture(&other);
    // Counted after the textures are set, so the difference of 2 below belongs to the unbinding
    // alone: one layer call each for samplers 0 and 3, none for sampler 4.
    const int calls = gfx::TextureCallCount();

    EXPECT_TRUE(device.UnbindTexture(&texture));
    EXPECT_EQ(device.GetSamplerState(0).texture, nullptr);
    EXPECT_EQ(device.GetSamplerState(3).texture, nullptr);
    EXPECT_EQ(device.GetSamplerState(4).texture, &other);
    EXPECT_EQ(gfx::TextureCallCount(), calls + 2);
    EXPECT_FALSE(device.UnbindTexture(&texture));
    // Samplers 0 and 3 hold null by now, yet a null argument is not taken as a match for them.
    EXPECT_FALSE(device.UnbindTexture(nullptr));
    // Locals are destroyed in reverse order, so this texture goes before the device. Unbinding it
    // keeps sampler 4 from pointing at a dead object.
    device.UnbindTexture(&other);
}

TEST_F(DeviceServicesTest, StageInitAndDisable)
{
    cubeGraphicsDevice device;
    cubeTextureStage& stage = device.GetTextureStage(2);
    // Init fills the cache with the default operations and makes the stage read the coordinate set
    // of its own number, here 2, which also reaches the graphics layer.
    stage.Init(2);
    EXPECT_EQ(stage.GetState(cubeStageStateCache::kColorOp), 4);
    EXPECT_EQ(stage.GetState(cubeStageStateCache::kColorArg1), 2);
    EXPECT_EQ(stage.GetState(cubeStageStateCache::kColorArg2), 1);
    EXPECT_EQ(stage.colorPreset, 4);
    EXPECT_EQ(stage.alphaPreset, 2);
    EXPECT_EQ(stage.texCoordIndex, 2);
    EXPECT_EQ(gfx::LastStageState(2, gfx::kStageTexCoordIndex), 2);

    stage.Disable();
    EXPECT_EQ(stage.colorPreset, 0);
    EXPECT_EQ(gfx::LastStageState(2, gfx::kStageColorOp), gfx::kOpDisable);
    // Disabling a stage that is already disabled must cost no layer call, because the cache knows
    // the state.
    const int calls = gfx::StageStateCallCount();
    stage.Disable();
    EXPECT_EQ(gfx::StageStateCallCount(), calls);

    cubeSamplerState& sampler = device.GetSamplerState(1);
    // Init on a sampler only fills in the cached values, so the call count stays put.
    // SetLinearFilter is the step that reaches the layer.
    const int samplerCalls = gfx::SamplerStateCallCount();
    sampler.Init(1, true);
    EXPECT_EQ(gfx::SamplerStateCallCount(), samplerCalls);
    EXPECT_EQ(sampler.lodBias, 100.0f);
    EXPECT_EQ(sampler.mapType, 1);
    EXPECT_EQ(sampler.operation, 4);
    sampler.SetLinearFilter(1);
    EXPECT_EQ(gfx::LastSamplerState(1, gfx::kSamplerMinFilter), gfx::kFilterLinear);
}

TEST_F(DeviceServicesTest, ResetCallbacksAreASet)
{
    cubeGraphicsDevice device;
    // The plus sign turns the captureless lambda into a plain function pointer, so both calls add
    // the same address and the second is dropped as a duplicate.
    auto callback = +[]() {};
    device.AddResetCallback(callback);
    device.AddResetCallback(callback);
    EXPECT_EQ(device.GetResetCallbacks().size(), 1u);
    device.RemoveResetCallback(callback);
    EXPECT_TRUE(device.GetResetCallbacks().empty());
}

TEST_F(DeviceServicesTest, TimerReadersKnowOnlyThreeTimers)
{
    ASSERT_NE(RecordingDevice::StartEngine(), nullptr);
    // Valid timer numbers are 0 to 2. Numbers just outside, 3 and -1, answer zero, and resetting
    // timer 3 has to return without harm.
    EXPECT_EQ(cubeEngine::TimerLap(3), 0.0f);
    EXPECT_EQ(cubeEngine::TimerElapsed(-1), 0.0);
    cubeEngine::ResetTimer(3);
    EXPECT_GE(cubeEngine::TimerLap(0), 0.0f);
    EXPECT_GT(cubeEngine::TimerElapsed(1), 0.0);
    EXPECT_GE(cubeEngine::SceneTimerLap(2), 0.0f);
}

TEST_F(DeviceServicesTest, RenderTextureIsListed)
{
    ASSERT_NE(RecordingDevice::StartEngine(), nullptr);
    cubeTexture* texture = cubeEngine::CreateRenderTexture(256, 128, "RTEX");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, 8);
    EXPECT_EQ(texture->mipLevels, 1);
    // The mask picks out four flag bits that must all be set; other bits may be set as well.
    EXPECT_EQ(texture->flags & 0x8004Cu, 0x8004Cu);
    EXPECT_TRUE(texture->creationFlags & 2u);
    PtrList<cubeTexture>& list = cubeEngine::GetTextureList();
    // A new render texture goes to the end of the engine's list.
    EXPECT_EQ(list.GetAt(list.GetCount() - 1), texture);

    cubeTexture* slot = nullptr;
    cubeEngine::SetReflectionTexture(&slot, texture);
    EXPECT_EQ(slot, texture);
    // Setting the texture a slot already holds must leave the count alone, or repeated calls would
    // pile up references.
    const int references = texture->referenceCount;
    cubeEngine::SetReflectionTexture(&slot, texture);
    EXPECT_EQ(texture->referenceCount, references);
    int rows = 0;
    EXPECT_STREQ(cubeEngine::GetReflectionShaderTable(&rows)[1].shader, "L2DiffuseT0T1Reflect");
    EXPECT_EQ(rows, 4);
}

TEST_F(DeviceServicesTest, ScreenLinesAreClippedAndDrawnOnlyOnRenderTargets)
{
    RecordingDevice* device = RecordingDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    cubeSurface target;
    target.width = target.height = 100;
    target.flags = kSurfaceRenderTarget | kSurfaceChanged;
    const cubeScreenLine lines[] = {
        {-10, 5, 0, 10, 5, 0, {}},  // crosses the left edge
        {-20, 5, 0, -5, 50, 0, {}}, // wholly left
        {50, 50, 0, 50, 150, 0, {}}, // crosses the bottom
    };
    // The target spans 0 to 100 both ways. The first line has its start moved from x -10 to 0 with
    // y still 5, the second has both ends left of 0 and is dropped, and the third ends at y 100
    // instead of 150. The two survivors go out in a single draw call.
    ClipScreenLines(&target, lines, 0xFF00FF00u, 3);
    ASSERT_EQ(device->CountOf("DrawScreenLines"), 1);
    ASSERT_EQ(device->screenLines.size(), 2u);
    EXPECT_FLOAT_EQ(device->screenLines[0].x0, 0.0f);
    EXPECT_FLOAT_EQ(device->screenLines[0].y0, 5.0f);
    EXPECT_FLOAT_EQ(device->screenLines[0].x1, 10.0f);
    EXPECT_FLOAT_EQ(device->screenLines[1].y1, 100.0f);
    EXPECT_EQ(target.flags & kSurfaceChanged, 0u);

    // Without the render target flag nothing is drawn and the count stays at 1, but the changed
    // flag is still cleared.
    target.flags = kSurfaceChanged;
    ClipScreenLines(&target, lines, 0, 3);
    EXPECT_EQ(device->CountOf("DrawScreenLines"), 1);
    EXPECT_EQ(target.flags & kSurfaceChanged, 0u);
}

TEST_F(DeviceServicesTest, RenderWindowIsPlacedOnTheDesktop)
{
    cubeGraphicsDevice device;
    const struct {
        int desktopWidth, desktopHeight, width, height, x, y;
    } cases[] = {{1024, 768, 1280, 1024, 0, 0}, {1920, 1080, 800, 600, 560, 240}};
    // With 1 as the fifth argument the window is centred: (1920 - 800) / 2 = 560 and (1080 - 600)
    // / 2 = 240. A window larger than the desktop would get negative offsets and is held at 0, 0
    // instead.
    for (const auto& entry : cases) {
        plat::SetHeadlessDesktopSize(entry.desktopWidth, entry.desktopHeight);
        void* window = nullptr;
        void* again = nullptr;
        ASSERT_EQ(device.CreateRenderWindow(nullptr, kProc, entry.width, entry.height, 1, &window, &again, 1), 0);
        EXPECT_EQ(window, again);
        const plat::Rect rect = plat::GetWindowScreenRect(static_cast<plat::WindowHandle>(window));
        EXPECT_EQ(rect.left, entry.x);
        EXPECT_EQ(rect.top, entry.y);
        EXPECT_FALSE(plat::IsCursorClipped());
        // Each pass must destroy its window, since a class still registered would make the next
        // creation fail.
        device.DestroyRenderWindow(nullptr, nullptr, window);
    }

    void* window = nullptr;
    // With 0 as the fifth argument the window sits at the left edge, where centring on the 1920
    // desktop would give 640, and the cursor is confined to the window's area.
    ASSERT_EQ(device.CreateRenderWindow(nullptr, kProc, 640, 480, 0, &window, nullptr, 1), 0);
    EXPECT_EQ(plat::GetWindowScreenRect(static_cast<plat::WindowHandle>(window)).left, 0);
    plat::Rect clip;
    ASSERT_TRUE(plat::GetCursorClip(&clip));
    EXPECT_EQ(clip.right, 640);
    EXPECT_EQ(clip.bottom, 480);
    // The class is registered: a second window cannot register it again.
    void* second = nullptr;
    EXPECT_EQ(device.CreateRenderWindow(nullptr, kProc, 640, 480, 0, &second, nullptr, 1), -1);
    device.DestroyRenderWindow(nullptr, window, window);
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::WindowHandle>(window)));
}

TEST_F(DeviceServicesTest, DestroyRenderWindowUnregistersTheClassesItsWindowsUsed)
{
    cubeGraphicsDevice device;
    ASSERT_TRUE(plat::RegisterWindowClass("ZAVODir", &QuietProc));
    plat::WindowHandle application = plat::CreateWindow("ZAVODir", "", plat::kStylePopup, 0, 0, 100, 100, nullptr);
    void* render = nullptr;
    ASSERT_EQ(device.CreateRenderWindow(nullptr, kProc, 100, 100, 1, &render, nullptr, 0), 0);

    // Same window twice: destroyed once, and only the render class goes.
    device.DestroyRenderWindow(nullptr, render, render);
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::WindowHandle>(render)));
    EXPECT_TRUE(plat::IsWindow(application));
    // Registering fails because the name is still taken, which proves that the application's class
    // survived.
    EXPECT_FALSE(plat::RegisterWindowClass("ZAVODir", &QuietProc));

    ASSERT_EQ(device.CreateRenderWindow(nullptr, kProc, 100, 100, 1, &render, nullptr, 0), 0);
    // Two different windows are both destroyed, and the class of each is released, so both names
    // can be registered again below.
    device.DestroyRenderWindow(nullptr, application, render);
    EXPECT_FALSE(plat::IsWindow(application));
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::WindowHandle>(render)));
    EXPECT_TRUE(plat::RegisterWindowClass("ZAVODir", &QuietProc));
    EXPECT_TRUE(plat::RegisterWindowClass("RIZAZuvivori", &QuietProc));
}

TEST_F(DeviceServicesTest, ProcessorInfoNeverWritesPastTheBuffers)
{
    // Room for 12 vendor characters and 48 brand characters, each with a terminator.
    char vendor[13];
    char brand[49];
    uint32_t high = 0;
    uint32_t low = 0;
    ReadTimeStampCounter(&high, &low);
    const bool read = ReadProcessorInfo(&high, &low, vendor, sizeof vendor, brand, sizeof brand);
    // The processor may not supply this record, so the lengths are checked only when the read
    // succeeds.
    if (read) {
        EXPECT_EQ(std::strlen(vendor), 12u);
        EXPECT_LE(std::strlen(brand), 48u);
    }
    // One byte short of the 13 needed. The call must refuse before writing anything, which the
    // untouched 'x' shows; the 48-byte brand buffer is tested in the same way. Null with size 0
    // stands for a part the caller does not want.
    char small[12];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(ReadProcessorInfo(nullptr, nullptr, small, sizeof small, nullptr, 0));
    EXPECT_EQ(small[0], 'x');
    char shortBrand[48];
    std::memset(shortBrand, 'x', sizeof shortBrand);
    EXPECT_FALSE(ReadProcessorInfo(nullptr, nullptr, nullptr, 0, shortBrand, sizeof shortBrand));
    EXPECT_EQ(shortBrand[0], 'x');
}

} // namespace
