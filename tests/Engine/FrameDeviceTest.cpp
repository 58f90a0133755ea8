// The display device's frame on the graphics layer's null back end: beginning and ending
// a frame with the screen fade quad, the viewport clear, gamma ramps, the lost switch of
// the program's focus, and the present that brings a lost device back.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "../support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::RecordingDisplayDevice;

// The mode's size also gives the far corner that the clear test reads, pixel (799, 599).
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Start and StartRecording both go through SetMode and return null when a step fails, so a test
// asserts on the pointer before using the device or Layer().
class FrameDeviceTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The back end has to be chosen before a test calls Start or StartRecording, because
        // setting the video mode comes after it and works on whichever back end is in force.
        gfx::ForceBackend(gfx::Backend::Null);
    }

    // An engine on the display device in an 800 x 600 mode, windowed or full screen.
    cubeDirectX* Start(bool windowed = true)
    {
        cubeEngine* engine = nullptr;
        if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0)
            return nullptr;
        // The device is asked for only after the mode has been set. A non-zero result from
        // SetVideoMode becomes null here, and the reason is left in cubeErrorTrack.
        return SetMode(windowed) ? cubeEngine::GetDirectX() : nullptr;
    }

    // The same on the recording display device.
    RecordingDisplayDevice* StartRecording(bool windowed = true)
    {
        RecordingDisplayDevice* device = RecordingDisplayDevice::StartEngine();
        // The && binds before the ?:, so a null device skips SetMode and gives null.
        return device && SetMode(windowed) ? device : nullptr;
    }

    static bool SetMode(bool windowed)
    {
        return cubeEngine::SetVideoMode(0, kWidth, kHeight, 8, windowed ? kModeWindowed : kModeFullScreen, 0, 0) == 0;
    }

    // Looked up afresh on every call, so it follows the engine's present device. An engine must
    // have been started first.
    static gfx::Device* Layer() { return cubeEngine::GetDirectX()->GetAPIDevice(); }

    // Copies the whole back buffer and indexes it row by row with the width the layer reports: (5,
    // 5) at width 800 is element 4005. A position past the end throws from at().
    static uint32_t PixelAt(int x, int y)
    {
        std::vector<uint32_t> pixels;
        int width = 0;
        Layer()->ReadBackBuffer(&pixels, &width, nullptr);
        return pixels.at(size_t(y) * size_t(width) + size_t(x));
    }

    // The pitch is in bytes and a depth value takes four, so (5, 5) lies at 5 * pitch + 20. The
    // mask drops the top byte, leaving 24 bits: 0xFFFFFF after a clear to the far end, 0 after a
    // clear to 0.0.
    static uint32_t DepthAt(int x, int y)
    {
        gfx::Surface* depth = Layer()->GetDepthStencilSurface();
        uint32_t value = 0;
        std::memcpy(&value, depth->Data() + size_t(y) * depth->Pitch() + size_t(x) * 4u, 4);
        return value & 0xFFFFFFu;
    }

    // Builds 256 red, then 256 green, then 256 blue entries that count up from base without a
    // break. Every entry therefore tells its channel and index: Ramp(1000) has red[3] = 1003 and
    // blue[3] = 1000 + 512 + 3 = 1515.
    static std::vector<uint16_t> Ramp(uint16_t base)
    {
        std::vector<uint16_t> ramp(3 * 256);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<uint16_t>(base + i);
        return ramp;
    }
};

// ---- Frames ----

TEST_F(FrameDeviceTest, EndFrameDrawsTheFadeQuadOnlyWhenAskedAndNotTransparent)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr) << cubeErrorTrack::GetText();

    // Red is given one bit too many. Shifted in unmasked it would spill into alpha and give
    // 0x81FF0000; the quad's four corners must hold 0x80FF0000.
    device->SetScreenFadeColour(0x1FF, 0, 0, 0x80);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(device->GetScreenQuad()[i].colour, 0x80FF0000u);

    // Alpha 0x100 is the edge case: its low eight bits are 0, so it must count as transparent.
    // Limiting it to 0xFF instead would draw an opaque quad.
    const struct {
        int alpha;
        bool drawFade;
        int draws;
    } cases[] = {{0, true, 0}, {0x80, false, 0}, {0x80, true, 1}, {0x100, true, 0}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(::testing::Message() << "alpha " << entry.alpha << " fade " << entry.drawFade);
        device->SetScreenFadeColour(255, 255, 255, entry.alpha);
        // The layer's draw count runs on through all the cases, so each one is judged by the
        // difference.
        const int before = Layer()->GetDrawCount();
        device->BeginFrame();
        EXPECT_TRUE(device->IsInFrame());
        // The display device and the layer beneath keep separate scene states, and both have to
        // open and close together.
        EXPECT_TRUE(Layer()->InScene());
        device->EndFrame(entry.drawFade);
        EXPECT_EQ(Layer()->GetDrawCount() - before, entry.draws);
        // The scene ends whether or not the quad was drawn.
        EXPECT_FALSE(device->IsInFrame());
        EXPECT_FALSE(device->InScene());
        EXPECT_FALSE(Layer()->InScene());
    }
    // Depth testing is back where it was after the quad.
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsZEnable), 1u);
}

TEST_F(FrameDeviceTest, BeginFrameStampsTheFrameFromTheFrameTimer)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    const uint64_t first = device->BeginFrame();
    device->EndFrame();
    const uint64_t second = device->BeginFrame();
    device->EndFrame();
    // The stamp must not be zero, but two frames may begin within one tick of the timer, so the
    // second is allowed to equal the first.
    EXPECT_GT(first, 0u);
    EXPECT_GE(second, first);
    // The stamp outlives EndFrame and stays that of the latest BeginFrame.
    EXPECT_EQ(device->GetFrameStamp(), second);
}

TEST_F(FrameDeviceTest, ClearTakesColourAndDepthFromFlagsAndView)
{
    // An expected pixel of 0x123456 means the colour was left alone, 0x336699 that the view's
    // colour was used. In the last row kViewDontClearTarget wins over kViewClear for the colour,
    // while depth is still cleared.
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t viewFlags;
        uint32_t expectedPixel;
        bool depthCleared;
    } cases[] = {
        {"flags 0: colour and depth", 0, kViewClear, 0x336699, true},
        {"depth only", cubeGraphicsDevice::kClearDepth, kViewClear, 0x123456, true},
        {"colour without the view's clear flag is black", cubeGraphicsDevice::kClearColour, 0, 0, false},
        {"a view that never clears its colour", 0, kViewClear | kViewDontClearTarget, 0x123456, true},
    };
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    cubeView* view = cubeEngine::GetScreenView();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Primes the buffers through the layer, past the code under test. Depth starts at 0.0, the
        // opposite of what the device clears to, so an untouched depth buffer can be told from a
        // cleared one.
        ASSERT_EQ(Layer()->Clear(gfx::kClearTarget | gfx::kClearZBuffer, nullptr, 0x123456, 0.0f, 0), gfx::kOk);
        ASSERT_EQ(DepthAt(5, 5), 0u);
        // All rows share the one screen view, so both bits are taken out before the row's own go
        // in. Otherwise kViewClear from an earlier row would still be set in the third.
        view->flags = (view->flags & ~(kViewClear | kViewDontClearTarget)) | entry.viewFlags;
        view->SetClearColor(0x336699);
        EXPECT_EQ(device->Clear(view, entry.flags), 0);
        EXPECT_EQ(PixelAt(5, 5), entry.expectedPixel);
        // The opposite corner shows that the clear reaches across the whole viewport.
        EXPECT_EQ(PixelAt(kWidth - 1, kHeight - 1), entry.expectedPixel);
        EXPECT_EQ(DepthAt(5, 5), entry.depthCleared ? 0xFFFFFFu : 0u);
    }
}

// ---- Gamma ----

TEST_F(FrameDeviceTest, GammaOperationsInAWindowDoNothing)
{
    cubeDirectX* device = Start(true);
    ASSERT_NE(device, nullptr);
    const std::vector<uint16_t> start = Ramp(0);
    const std::vector<uint16_t> end = Ramp(1000);
    device->SetGammaRamp(start.data());
    device->FadeGamma(start.data(), end.data(), 0.0f, true);
    EXPECT_TRUE(Layer()->GetGammaRamps().empty());
    // Entry 10 of the start ramp is 10, so reading 0 shows that the device did not even keep a
    // copy of the ramp.
    EXPECT_EQ(device->GetGammaRamp(0)[10], 0u);
}

TEST_F(FrameDeviceTest, FadeGammaInFullScreenGoesFromStartToEndRamp)
{
    cubeDirectX* device = Start(false);
    ASSERT_NE(device, nullptr) << cubeErrorTrack::GetText();
    const std::vector<uint16_t> start = Ramp(0);
    const std::vector<uint16_t> end = Ramp(1000);

    // Duration 0: the start ramp, then the end ramp, nothing between.
    device->FadeGamma(start.data(), end.data(), 0.0f, true);
    // A reference to the layer's own list, so ramps set further down appear in it without asking
    // again.
    const std::deque<gfx::GammaRamp>& ramps = Layer()->GetGammaRamps();
    ASSERT_EQ(ramps.size(), 2u);
    EXPECT_EQ(ramps[0].red[3], 3);
    EXPECT_EQ(ramps[0].green[3], 256 + 3);
    EXPECT_EQ(ramps[0].blue[3], 512 + 3);
    EXPECT_EQ(ramps[1].red[3], 1003);
    EXPECT_EQ(device->GetFadeDuration(), 0.0f);

    // Without the fade switch only the start ramp is set and the fade stays pending.
    device->FadeGamma(end.data(), start.data(), 5.0f, false);
    // The ramps are passed in swapped order here, so the one new entry is Ramp(1000), with 1003 at
    // red[3].
    ASSERT_EQ(ramps.size(), 3u);
    EXPECT_EQ(ramps[2].red[3], 1003);
    EXPECT_EQ(device->GetFadeDuration(), 5.0f);

    // A short fade passes only through values between the two ramps and ends on the end.
    const size_t before = ramps.size();
    device->FadeGamma(start.data(), end.data(), 0.005f, true);
    // Three ramps are there already, so more than five means the start, the end and at least one
    // between. If kKeptGammaRamps is too small for that, a full list is enough.
    EXPECT_GT(ramps.size(), std::min(before + 2, gfx::Device::kKeptGammaRamps - 1));
    // The list may still hold ramps from the earlier calls. Their red[3] is 3 or 1003, so they fit
    // the same bounds.
    for (const gfx::GammaRamp& ramp : ramps) {
        EXPECT_GE(ramp.red[3], 3);
        EXPECT_LE(ramp.red[3], 1003);
    }
    EXPECT_EQ(ramps.back().blue[3], 1000 + 512 + 3);
    EXPECT_EQ(device->GetFadeDuration(), 0.0f);

    device->SetGammaRamp(start.data());
    EXPECT_EQ(ramps.back().red[3], 3);
}

// ---- Focus and the lost switch ----

TEST_F(FrameDeviceTest, LosingTheFocusInFullScreenStopsPresentingUntilItReturns)
{
    cubeDirectX* device = Start(false);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Present(), 0);
    const int shown = Layer()->GetPresentCount();
    ASSERT_EQ(shown, 1);

    cubeGraphicsDevice::SetInactive(true);
    EXPECT_TRUE(device->IsLost());
    // Present reports 0 here just as it does when it shows a frame, so the layer's count is what
    // proves that nothing was shown.
    EXPECT_EQ(device->Present(), 0);
    EXPECT_EQ(Layer()->GetPresentCount(), shown);

    cubeGraphicsDevice::SetInactive(false);
    EXPECT_FALSE(device->IsLost());
    // Getting the focus back does not go through a device reset: the first Present gives 0, not
    // -2, and is shown at once.
    EXPECT_EQ(device->Present(), 0);
    EXPECT_EQ(Layer()->GetPresentCount(), shown + 1);
}

TEST_F(FrameDeviceTest, LosingTheFocusInAWindowOrWithoutADeviceChangesNoDevice)
{
    // No engine has been started yet, so this exercises the switch with no device behind it. It is
    // turned off again so that the device below starts active.
    cubeGraphicsDevice::SetInactive(true);
    EXPECT_TRUE(cubeGraphicsDevice::IsInactive());
    cubeGraphicsDevice::SetInactive(false);

    cubeDirectX* device = Start(true);
    ASSERT_NE(device, nullptr);
    cubeGraphicsDevice::SetInactive(true);
    EXPECT_FALSE(device->IsLost());
    EXPECT_EQ(device->Present(), 0);
    // In a window the frame is shown even while the program is inactive.
    EXPECT_EQ(Layer()->GetPresentCount(), 1);
}

// ---- Present and device loss ----

TEST_F(FrameDeviceTest, PresentReturnsZeroWhileLostAndMinusTwoOnceWhenBack)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    // The first argument is how many presents find the device still lost, the second the result
    // its reset will give. With 3, three calls return 0 and the fourth resets the device.
    gfx::ForceDeviceLoss(3, gfx::kOk);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(device->Present(), 0);
        EXPECT_TRUE(device->IsLost());
        EXPECT_FALSE(device->WasReset());
    }
    EXPECT_EQ(device->Present(), -2);
    EXPECT_FALSE(device->IsLost());
    EXPECT_TRUE(device->WasReset());
    EXPECT_EQ(device->Present(), 0);
    // WasReset holds just until the next Present, so a caller has to look at it, or at the -2, in
    // that same frame.
    EXPECT_FALSE(device->WasReset());
    // Of the five calls just the last is shown: three waited and the fourth spent its turn on the
    // reset.
    EXPECT_EQ(Layer()->GetPresentCount(), 1);
}

TEST_F(FrameDeviceTest, AFailedPresentOfAnotherKindIsRecordedButReturnsZero)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    gfx::GetNullScript().failures["Present"] = gfx::kErrInvalidCall;
    // The return value hides this failure, so it can be noticed only through cubeErrorTrack.
    EXPECT_EQ(device->Present(), 0);
    EXPECT_EQ(cubeErrorTrack::GetCode(), -1);
    // The layer's result is printed as an unsigned 32-bit number, so 0xFFFFFFFB stands for -5.
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Present failed - error 0xFFFFFFFB");
    EXPECT_FALSE(device->IsLost());
    EXPECT_FALSE(device->WasReset());
}

// Objects of the scene and the device that note what a lost device tells them.
RecordingDisplayDevice* gRecorder = nullptr;

// The Noted classes write into the recorder's list of calls, which puts object callbacks and
// device calls in one sequence. gRecorder must be set before any of their methods runs.
class NotedEffect : public DXEffect {
public:
    void OnLostDevice() override { gRecorder->Note("Effect lost", this); }
    void OnResetDevice() override { gRecorder->Note("Effect reset", this); }
};

class NotedQuery : public cubeQuery {
public:
    void ReleaseDeviceQuery() override
    {
        cubeQuery::ReleaseDeviceQuery();
        gRecorder->Note("Query released", this);
    }
    // Replaces the base method instead of calling it and reports success, so recovery carries on
    // without a real query being made.
    int CreateDeviceQuery() override
    {
        gRecorder->Note("Query made", this);
        return 0;
    }
};

// Both methods note themselves before calling the base, so the note stands ahead of any device
// call the base makes.
class NotedParticles : public cubeParticleSystem {
public:
    int CreateDeviceBuffers(bool recreate, const cubeParticleDesc* desc) override
    {
        gRecorder->Note("Particles made", this);
        return cubeParticleSystem::CreateDeviceBuffers(recreate, desc);
    }
    void ReleaseDeviceBuffers() override
    {
        gRecorder->Note("Particles released", this);
        cubeParticleSystem::ReleaseDeviceBuffers();
    }
};

void NoteResetCallback() { gRecorder->Note("Reset callback"); }

std::vector<std::string> NamesOf(const std::vector<testing_support::DeviceCall>& calls)
{
    std::vector<std::string> names;
    for (const auto& call : calls)
        names.push_back(call.name);
    return names;
}

TEST_F(FrameDeviceTest, RecoveryReleasesAndRemakesEveryDeviceObjectInOrder)
{
    RecordingDisplayDevice* device = StartRecording();
    ASSERT_NE(device, nullptr) << cubeErrorTrack::GetText();
    gRecorder = device;
    cubeTexture* target = cubeEngine::CreateRenderTexture(64, 32, "MIRROR");
    ASSERT_NE(target, nullptr) << cubeErrorTrack::GetText();
    // Green, so that the black fill expected after recovery cannot be mistaken for this one.
    target->FillRect(0, 0, 64, 32, 0xFF00FF00u);
    cubeScene* scene = nullptr;
    ASSERT_EQ(cubeEngine::CreateScene(&scene, 0), 0);
    auto* particles = new NotedParticles;
    scene->particleSystems[0].PushBack(particles, true);
    auto* query = new NotedQuery;
    // Marks the query as under way; recovery must drop that mark, since the test expects 0 at the
    // end.
    query->issued = 1;
    device->GetQueryList().PushBack(query, true);
    auto* effect = new NotedEffect;
    device->GetEffectTable()["glow"] = effect;
    device->AddResetCallback(&NoteResetCallback);
    cubePolygon* polygon = nullptr;
    ASSERT_EQ(cubeEngine::CreatePolygon(&polygon, kPolygonScreen, nullptr, 0, 0), 0);

    // With a count of 0 the very next Present goes straight to the reset.
    gfx::ForceDeviceLoss(0, gfx::kOk);
    // Forgets the calls made while setting up. The FillRect above, for one, would otherwise count
    // as that step's first call and upset the order.
    device->ClearCalls();
    EXPECT_EQ(device->Present(), -2);

    // Each step's first call, in the order the steps come.
    const std::vector<std::string> order = {
        "ReleaseZBuffer",  "ReleaseDeviceResources", "EvictTexture",          "ReleasePolygonBuffers",
        "Query released",  "Effect lost",            "Particles released",    "CompactPools",
        "CreateZBuffer",   "CreateDeviceResources",  "CreateSurfaceObjects",  "FillRect",
        "UnlockPools",     "Particles made",         "Query made",            "Effect reset",
        "Reset callback",
    };
    // Keeps the first call of each listed step and ignores the rest: EvictTexture, EvictTexture,
    // FillRect becomes EvictTexture, FillRect. A step that never ran leaves the list short, so the
    // comparison fails for that too.
    std::vector<std::string> seen;
    for (const std::string& name : NamesOf(device->Calls()))
        if (std::find(order.begin(), order.end(), name) != order.end() &&
            std::find(seen.begin(), seen.end(), name) == seen.end())
            seen.push_back(name);
    EXPECT_EQ(seen, order);

    // Textures are evicted with their render targets; the render target comes back
    // filled with black, and the callback ran once.
    for (const auto& call : device->CallsOf("EvictTexture"))
        EXPECT_EQ(call.ints.at(0), 1);
    const auto filled = device->CallsOf("FillRect");
    ASSERT_FALSE(filled.empty());
    EXPECT_EQ(filled.back().pointers.at(0), target);
    // The rectangle covers the whole 64 x 32 texture, and the closing 0 is the colour.
    EXPECT_EQ(filled.back().ints, (std::vector<int64_t>{0, 0, 64, 32, 0}));
    EXPECT_EQ(device->CountOf("Reset callback"), 1);
    EXPECT_EQ(device->CallsOf("CreateZBuffer").front().pointers.at(0), nullptr);
    EXPECT_EQ(query->issued, 0);
    // The polygon is only marked as needing a buffer by the time Present returns.
    EXPECT_NE(polygon->flags & cubePolygon::kNeedsBuffer, 0u);
    EXPECT_NE(cubeEngine::GetScreenSurface(0)->flags & kSurfaceVideoSurface, 0u);

    device->ClearCalls();
    EXPECT_EQ(device->Present(), 0);
    EXPECT_FALSE(device->WasReset());
    EXPECT_EQ(device->CountOf("Reset callback"), 0);
    gRecorder = nullptr;
}

TEST_F(FrameDeviceTest, AFailedResetReportsWhyLeavesObjectsReleasedAndIsTriedAgain)
{
    // The reset's result picks the message, but the return value -1 and error code -2 are the same
    // for both rows.
    const struct {
        int resetResult;
        const char* message;
    } cases[] = {
        {gfx::kErrDeviceLost, "Cannot reset device ;( - error 0xFFFFFFFE"},
        {gfx::kErrInvalidCall, "Device lost ;o - error 0xFFFFFFFB"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.message);
        // The fixture's set-up runs once per test, not per row, so the engine is torn down and the
        // back end forced again here.
        cubeEngine::Reset();
        gfx::ForceBackend(gfx::Backend::Null);
        cubeDirectX* device = Start();
        ASSERT_NE(device, nullptr);
        cubeTexture* target = cubeEngine::CreateRenderTexture(64, 64, "TARGET");
        ASSERT_NE(target, nullptr);
        int callbacks = 0;
        // A lambda that captures nothing can be passed as a plain function pointer. It may still
        // use a static local, which is aimed at this pass's own counter below.
        static int* counter = nullptr;
        counter = &callbacks;
        device->AddResetCallback([] { ++*counter; });

        gfx::ForceDeviceLoss(0, entry.resetResult);
        EXPECT_EQ(device->Present(), -1);
        EXPECT_EQ(cubeErrorTrack::GetCode(), -2);
        EXPECT_STREQ(cubeErrorTrack::GetText(), entry.message);
        EXPECT_TRUE(device->IsLost());
        // The failed reset stops after the release half: the screen surface and the render texture
        // have lost their video flags, and no callback has run.
        EXPECT_EQ(cubeEngine::GetScreenSurface(0)->flags & kSurfaceVideoSurface, 0u);
        EXPECT_EQ(target->flags & kSurfaceVideoTexture, 0u);
        EXPECT_EQ(callbacks, 0);

        // Lets the reset succeed this time. The device is still lost, and an ordinary Present is
        // all it takes to try again.
        gfx::ForceDeviceLoss(0, gfx::kOk);
        EXPECT_EQ(device->Present(), -2);
        EXPECT_NE(cubeEngine::GetScreenSurface(0)->flags & kSurfaceVideoSurface, 0u);
        EXPECT_NE(target->flags & kSurfaceVideoTexture, 0u);
        // The count covers both attempts, so the failed one added nothing.
        EXPECT_EQ(callbacks, 1);
        EXPECT_EQ(device->Present(), 0);
    }
}

} // namespace
