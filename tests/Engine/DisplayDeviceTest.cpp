// The display device on the graphics layer's null back end: adapters and their identifier
// text, display modes, device creation and its failures, the format choices, depth
// buffers, the device's own buffers and default states, and the engine's mode setting.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeAdapter.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// Bits found in an adapter's format and capability flags. While the A8 bit is set the back buffer
// gets an alpha channel; once it is cleared the device falls back to X8R8G8B8.
constexpr uint32_t kX8Pair = 0x80000000u;
constexpr uint32_t kA8Pair = 0x40000000u;

// An adapter offering only the given modes, all in X8R8G8B8, on a 1920 x 1080 desktop.
gfx::NullAdapterScript AdapterWithModes(std::vector<gfx::DisplayMode> modes)
{
    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    adapter.modes.clear();
    for (gfx::DisplayMode& mode : modes) {
        // Tests can write a mode as width, height and refresh only. The format is then still
        // unknown and is filled in here, while a format given outright is kept.
        if (mode.format == gfx::kFormatUnknown)
            mode.format = gfx::kFormatX8R8G8B8;
        // The null back end keeps one mode list per format, so each mode is filed under its own.
        adapter.modes[mode.format].push_back(mode);
    }
    return adapter;
}

// Tests script the null back end and then call Start. A test that starts several engines calls
// cubeEngine::Reset between them and forces the null back end again before the next Start.
class DisplayDeviceTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        gfx::ForceBackend(gfx::Backend::Null);
    }

    // The script's adapters (empty: the default adapter), then an engine on the display
    // device over the null back end.
    cubeDirectX* Start(std::vector<gfx::NullAdapterScript> adapters = {})
    {
        // The adapters must be in the script before the engine is created, because creation
        // already lists them and their modes.
        gfx::GetNullScript().adapters = std::move(adapters);
        cubeEngine* engine = nullptr;
        if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0)
            return nullptr;
        return cubeEngine::GetDirectX();
    }

    // Windowed is the easy case for most tests: any size is accepted, even one that the adapter
    // does not list. Format code 8 is A8R8G8B8.
    static int SetWindowedMode(int width, int height) { return cubeEngine::SetVideoMode(0, width, height, 8, kModeWindowed, 0, 0); }
};

// ---- Adapters ----

TEST_F(DisplayDeviceTest, AdapterListingSkipsSmallTexturesAndUnusableFormatsButKeepsUnreadableCaps)
{
    // Of the four adapters, the first is dropped for its 512-texel texture limit and the third for
    // having no full-screen format pair. The second has capabilities that cannot be read; it
    // stays, with a texture width of 0.
    gfx::NullAdapterScript small = gfx::DefaultNullAdapter();
    small.description = "small";
    small.caps.maxTextureWidth = 512;
    gfx::NullAdapterScript unreadable = gfx::DefaultNullAdapter();
    unreadable.description = "unreadable";
    unreadable.capsReadable = false;
    gfx::NullAdapterScript noPairs = gfx::DefaultNullAdapter();
    noPairs.description = "no pairs";
    noPairs.fullScreen.clear();
    gfx::NullAdapterScript good = gfx::DefaultNullAdapter();
    good.description = "good";
    cubeDirectX* device = Start({small, unreadable, noPairs, good});
    ASSERT_NE(device, nullptr);

    ASSERT_EQ(device->GetAdapterCount(), 2);
    EXPECT_STREQ(device->GetAdapter(0)->description, "unreadable");
    // The ordinal is the adapter's place in the back end's own list, not in the kept list: index 0
    // here is ordinal 1, since ordinal 0 was skipped.
    EXPECT_EQ(device->GetAdapter(0)->ordinal, 1);
    EXPECT_EQ(device->GetAdapter(0)->maxTextureWidth, 0);
    EXPECT_STREQ(device->GetAdapter(1)->description, "good");
    EXPECT_EQ(device->GetAdapter(1)->formatFlags, kX8Pair | kA8Pair | 0x4000000u);
    EXPECT_EQ(device->GetAdapter(2), nullptr);
    EXPECT_EQ(device->GetAdapter(-1), nullptr);

    // Enumerating again appends after the records already there.
    cubeAdapterInfo* first = device->GetAdapter(0);
    device->EnumerateAdapters(0);
    // Two records were kept the first time and the same two are added again. The old ones keep
    // their place, so pointers and indices taken earlier still hold.
    EXPECT_EQ(device->GetAdapterCount(), 4);
    EXPECT_EQ(device->GetAdapter(0), first);
    EXPECT_EQ(device->GetCurrentAdapterIndex(), 0);
}

TEST_F(DisplayDeviceTest, DriverDescriptionIsCutAndTerminated)
{
    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    // 600 characters do not fit the 256-byte field: 255 are kept and the last byte is the
    // terminator. The engine's own adapter record is cut the same way.
    adapter.description = std::string(600, 'D');
    cubeDirectX* device = Start({adapter});
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::strlen(device->GetAdapter(0)->description), 255u);
    EXPECT_EQ(std::strlen(cubeEngine::GetAdapter(0)->description), 255u);
}

TEST_F(DisplayDeviceTest, IdentifierTextNeedsThirtySevenBytes)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    cubeAdapterInfo info;
    // The first three groups are stored low byte first, so 78 56 34 12 prints as 12345678 and BC
    // 9A as 9ABC. The last eight bytes print in storage order.
    const uint8_t id[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(info.deviceIdentifier, id, sizeof id);
    // 32 hex digits, four hyphens and the terminator make 37.
    char text[37];
    ASSERT_EQ(device->GetAdapterIdText(&info, text, sizeof text), 0);
    EXPECT_STREQ(text, "12345678-9ABC-DEF0-0102-030405060708");

    // With one byte too few the call fails and leaves an empty string: only the first byte is
    // written, and the second is still 'x'.
    char small[36];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(device->GetAdapterIdText(&info, small, sizeof small), -1);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'x');
}

TEST_F(DisplayDeviceTest, ApiThatCannotBeMadeFailsTheEngineStart)
{
    // Failures are scripted by the name of the layer call and the error it should return. This one
    // hits the very first step, so no engine can start.
    gfx::GetNullScript().failures["CreateApi"] = gfx::kErrNotAvailable;
    cubeEngine* engine = nullptr;
    EXPECT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating the Direct3D9 object");
}

TEST_F(DisplayDeviceTest, EngineStartMakesTheDisplayDeviceWithItsTimers)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFlags() & kDeviceFlagNull, 0u);
    EXPECT_NE(device->GetFrameTimer(), nullptr);
    EXPECT_NE(device->GetGammaTimer(), nullptr);
    EXPECT_EQ(device->GetShadowColour(), 0x80000000u);
    EXPECT_EQ(cubeEngine::GetAdapterCount(), 1);
    // The modes are already listed at this point, before any mode has been set.
    EXPECT_GT(cubeEngine::GetAdapter(0)->GetModeCount(0), 0);
}

// ---- Modes ----

TEST_F(DisplayDeviceTest, AdapterModeListCountsRunsAndRefusesDuplicates)
{
    cubeAdapter adapter;
    EXPECT_EQ(adapter.AddMode(1024, 768, 8, 60), 0);
    // The same size, format and refresh rate again is refused with -2, and the count stays at 1.
    EXPECT_EQ(adapter.AddMode(1024, 768, 8, 60), -2);
    EXPECT_EQ(adapter.GetModeCount(0), 1);
    adapter.AddMode(1024, 768, 8, 75);
    adapter.AddMode(1024, 768, 8, 85);
    adapter.AddMode(1280, 1024, 8, 60);
    // The current index follows the mode added last, the fourth one here.
    EXPECT_EQ(adapter.GetCurrentModeIndex(), 3);
    EXPECT_EQ(adapter.GetModeCount(0), 4);
    // Neighbouring modes that differ only in refresh rate count as one run: 1024 x 768 at 60, 75
    // and 85 is the first, 1280 x 1024 the second. The count walks the list with the current index
    // and leaves it at -1, so no mode is current afterwards.
    EXPECT_EQ(adapter.GetModeCount(cubeAdapter::kCountDistinct), 2);
    EXPECT_EQ(adapter.GetCurrentModeIndex(), -1);
    // A size that is not listed answers 0, the same as the first mode. A refresh rate of 0 matches
    // whatever rate is listed, as for 1280 x 1024 below.
    EXPECT_EQ(adapter.FindModeIndex(640, 480, 8, 0), 0);
    EXPECT_EQ(adapter.FindModeIndex(1024, 768, 8, 85), 2);
    EXPECT_EQ(adapter.FindModeIndex(1280, 1024, 8, 0), 3);
    EXPECT_EQ(adapter.GetMode(3)->bits, 32);

    const int bits[][2] = {{5, 16}, {6, 16}, {7, 24}, {8, 32}, {14, 32}, {3, 3}};
    for (const auto& entry : bits)
        EXPECT_EQ(BitsOfPixelFormat(entry[0]), entry[1]) << entry[0];
}

TEST_F(DisplayDeviceTest, EnumerateModesFiltersMergesAndMarksWindowModes)
{
    gfx::NullAdapterScript limited = AdapterWithModes({{1280, 1024, 60}, {1024, 768, 60}, {800, 600, 60}});
    // For this vendor number modes as large as 1280 x 1024 are left out, so only the 1024 and 800
    // wide ones remain.
    limited.vendorId = 0x104A;
    gfx::NullAdapterScript other = AdapterWithModes({{1280, 1024, 60}, {1024, 768, 60}, {640, 480, 60}});
    // The same size and rate in a second format must not give a second entry; the two merge into
    // one mode with code 8.
    other.modes[gfx::kFormatA8R8G8B8].push_back({1024, 768, 60, gfx::kFormatA8R8G8B8});
    // A palette mode slipped into a candidate list is still refused.
    other.modes[gfx::kFormatX8R8G8B8].push_back({800, 600, 60, gfx::kFormatP8});
    // A windowed pair of X8R8G8B8 display and A8R8G8B8 back buffer is what sets bit 0x1 in the
    // mode's flags below.
    other.windowed = {{gfx::kFormatX8R8G8B8, gfx::kFormatA8R8G8B8}};
    ASSERT_NE(Start({limited, other}), nullptr);

    cubeAdapter* first = cubeEngine::GetAdapter(0);
    ASSERT_EQ(first->GetModeCount(0), 2);
    EXPECT_EQ(first->GetMode(0)->width, 1024);
    EXPECT_EQ(first->GetMode(1)->width, 800);

    // The vendor's limits stay: the second adapter's 1280 x 1024 is gone too, and
    // 640 x 480 is below the minimum.
    cubeAdapter* second = cubeEngine::GetAdapter(1);
    ASSERT_EQ(second->GetModeCount(0), 1);
    const cubeVideoMode* mode = second->GetMode(0);
    EXPECT_EQ(mode->width, 1024);
    EXPECT_EQ(mode->format, 8);
    EXPECT_EQ(mode->flags & 0x1, 0x1);
}

TEST_F(DisplayDeviceTest, AdapterWithoutModesOrDesktopFails)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    // The script is read at the time of each call, so changing it after the start affects the next
    // enumeration.
    gfx::GetNullScript().adapters[0].modes.clear();
    cubeAdapter empty;
    EXPECT_EQ(device->EnumerateModes(&empty), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "No video modes found for this driver");

    // The mode lists are still empty here, yet the message is now about the desktop: the desktop
    // mode is asked for before the modes are searched.
    gfx::GetNullScript().adapters[0].desktopReadable = false;
    EXPECT_EQ(device->EnumerateModes(&empty), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Could not get desktop display mode");
    int width = 1;
    EXPECT_EQ(device->GetDesktopMode(&width, nullptr, nullptr), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Could not acquire desktop didplay mode");
}

TEST_F(DisplayDeviceTest, SampleCountsMapToTheirBits)
{
    // The bits are not in order of sample count: 2 and 4 take the lowest two bits and 3 comes
    // after them. The larger counts shown follow the rule of bit number samples minus 2, so 16
    // gives bit 14, which is 0x4000.
    const struct {
        int samples;
        uint32_t bit;
    } cases[] = {{2, 0x1}, {3, 0x4}, {4, 0x2}, {5, 0x8}, {16, 0x4000}};
    for (const auto& entry : cases) {
        gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
        adapter.sampleCounts = {entry.samples};
        ASSERT_NE(Start({adapter}), nullptr);
        EXPECT_EQ(cubeEngine::GetAdapter(0)->multisampleFlags, entry.bit) << entry.samples;
        // The engine has to be gone before the next script is started, and the back end is forced
        // afresh for it.
        cubeEngine::Reset();
        gfx::ForceBackend(gfx::Backend::Null);
    }
}

TEST_F(DisplayDeviceTest, QualityLevelsAgainstSampleCountsDecideWhichBitsStay)
{
    // Quality levels fill bits from 0x10000 up, one per level, and sample counts fill the low
    // bits. Only the group with more entries is kept: three levels against none give 0x70000,
    // while one level loses to two sample counts and leaves 0x3.
    const struct {
        uint32_t levels;
        std::set<int> samples;
        uint32_t expected;
    } cases[] = {
        {3, {}, 0x70000},
        {2, {2, 4}, 0x30000}, // a tie keeps the non-maskable bits
        {1, {2, 4}, 0x3},
        {9, {2}, 0x1}, // a level count no device has counts as none
    };
    for (const auto& entry : cases) {
        gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
        adapter.sampleCounts = entry.samples;
        adapter.nonMaskableLevels = entry.levels;
        ASSERT_NE(Start({adapter}), nullptr);
        EXPECT_EQ(cubeEngine::GetAdapter(0)->multisampleFlags, entry.expected) << entry.levels;
        cubeEngine::Reset();
        gfx::ForceBackend(gfx::Backend::Null);
    }
}

// ---- Setting a mode ----

TEST_F(DisplayDeviceTest, WindowedRequestAddsAModeAndFullScreenRefusesIt)
{
    ASSERT_NE(Start(), nullptr);
    cubeAdapter* adapter = cubeEngine::GetAdapter(0);
    const int before = adapter->GetModeCount(0);

    // Full screen needs a listed mode, and 1000 x 700 is not one. The last number in the message
    // is the format code, not the bit depth.
    EXPECT_EQ(cubeEngine::SetVideoMode(0, 1000, 700, 8, kModeFullScreen, 0, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error setting video mode 1000 x 700 x 8");
    EXPECT_EQ(cubeEngine::GetCurrentAdapter(), nullptr);
    // There is no adapter 5. A refused request leaves the current adapter as it was, still null
    // here.
    EXPECT_EQ(cubeEngine::SetVideoMode(5, 1024, 768, 8, kModeWindowed, 0, 0), -1);
    EXPECT_EQ(cubeEngine::GetCurrentAdapter(), nullptr);

    ASSERT_EQ(SetWindowedMode(1000, 700), 0);
    EXPECT_EQ(cubeEngine::GetCurrentAdapter(), adapter);
    ASSERT_EQ(adapter->GetModeCount(0), before + 1);
    // The windowed size was appended to the list, so it sits at the old count, with no refresh
    // rate of its own.
    EXPECT_EQ(adapter->GetMode(before)->refresh, 0);
    EXPECT_NE(cubeEngine::GetDevice()->GetAPIDevice(), nullptr);

    // A creation that fails keeps the previous adapter and says which mode failed.
    gfx::GetNullScript().failures["CreateDevice"] = gfx::kErrNotAvailable;
    EXPECT_EQ(SetWindowedMode(1024, 768), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error setting 1024 x 768 x 8 video mode");
    EXPECT_EQ(cubeEngine::GetCurrentAdapter(), adapter);
}

TEST_F(DisplayDeviceTest, CreationFailuresSayWhatFailed)
{
    // Each row fails one layer call and gives the message expected from the device itself.
    const struct {
        const char* call;
        const char* text;
    } cases[] = {
        {"CreateDevice", "Error creating Direct3D device"},
        {"SetDepthStencilSurface", "Error attaching Z buffer to back buffer"},
        {"CreateDepthStencilSurface", "D3D::CreateDepthStencilSurface::D3DERR_NOTAVAILABLE"},
    };
    for (const auto& entry : cases) {
        cubeDirectX* device = Start();
        ASSERT_NE(device, nullptr);
        // Set after Start, so the engine comes up normally and only the device creation below
        // meets the failure.
        gfx::GetNullScript().failures[entry.call] = gfx::kErrNotAvailable;
        // The device is called directly. Going through SetVideoMode would end with the engine's
        // own message about the mode in place of the one under test.
        EXPECT_EQ(device->CreateOrResetDevice(cubeEngine::GetAdapter(0), nullptr, 800, 600, 8, kModeWindowed, 0, 0), -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), entry.text) << entry.call;
        cubeEngine::Reset();
        gfx::ForceBackend(gfx::Backend::Null);
    }

    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    cubeDirectX* device = Start({adapter});
    ASSERT_NE(device, nullptr);
    // Unreadable capabilities do not keep an adapter off the list, but creating a device reads
    // them again and stops if it cannot.
    gfx::GetNullScript().adapters[0].capsReadable = false;
    EXPECT_EQ(device->CreateOrResetDevice(cubeEngine::GetAdapter(0), nullptr, 800, 600, 8, kModeWindowed, 0, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error getting object-level device caps");
}

TEST_F(DisplayDeviceTest, PresentationFollowsModeFlagsAndAdapter)
{
    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    // Only 4 samples are supported, so in the masks below bit 0x2 can be met and bit 0x1 cannot.
    adapter.sampleCounts = {4};
    cubeDirectX* device = Start({adapter});
    ASSERT_NE(device, nullptr);
    cubeAdapter* record = cubeEngine::GetAdapter(0);
    // Vertical sync depends on this capability bit, so the checks further down mean nothing unless
    // it is set to begin with.
    ASSERT_TRUE(record->capabilityFlags & 0x8);

    // 2 and 4 samples asked for: only 2 is tried, and refused.
    ASSERT_EQ(device->CreateOrResetDevice(record, nullptr, 1024, 768, 8, kModeFullScreen, 0x3, 60), 0);
    // The lowest bit asked for decides. Once 2 samples are refused the device goes without
    // multisampling and does not move on to 4.
    EXPECT_EQ(device->GetPresentParams().multisampleType, gfx::kMultisampleNone);
    ASSERT_EQ(device->CreateOrResetDevice(record, nullptr, 1024, 768, 8, kModeFullScreen, 0x2, 60), 0);
    EXPECT_EQ(device->GetPresentParams().multisampleType, 4);

    ASSERT_EQ(device->CreateOrResetDevice(record, nullptr, 1024, 768, 8, kModeFullScreen | kModeVerticalSync, 0, 60), 0);
    EXPECT_EQ(device->GetPresentParams().presentationInterval, gfx::kPresentIntervalOne);
    EXPECT_EQ(device->GetPresentParams().refreshRate, 60);
    // In a window the same request loses both settings: the frame is presented at once and the
    // refresh rate is passed as 0.
    ASSERT_EQ(device->CreateOrResetDevice(record, nullptr, 1024, 768, 8, kModeWindowed | kModeVerticalSync, 0, 60), 0);
    EXPECT_EQ(device->GetPresentParams().presentationInterval, gfx::kPresentIntervalImmediate);
    EXPECT_EQ(device->GetPresentParams().refreshRate, 0);
    // Without the capability even a full-screen request for vertical sync falls back to immediate
    // presentation.
    record->capabilityFlags &= ~0x8u;
    ASSERT_EQ(device->CreateOrResetDevice(record, nullptr, 1024, 768, 8, kModeFullScreen | kModeVerticalSync, 0, 60), 0);
    EXPECT_EQ(device->GetPresentParams().presentationInterval, gfx::kPresentIntervalImmediate);

    EXPECT_EQ(device->GetPresentParams().backBufferFormat, gfx::kFormatA8R8G8B8);
    // With the A8 pair gone the same format code 8 gives a back buffer without alpha.
    record->capabilityFlags &= ~kA8Pair;
    ASSERT_EQ(device->CreateOrResetDevice(record, nullptr, 1024, 768, 8, kModeWindowed, 0, 0), 0);
    EXPECT_EQ(device->GetPresentParams().backBufferFormat, gfx::kFormatX8R8G8B8);
}

TEST_F(DisplayDeviceTest, CreatedDeviceHoldsItsSurfacesBuffersAndDefaults)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(SetWindowedMode(800, 600), 0);

    const cubeSurface* back = cubeEngine::GetScreenSurface(0);
    EXPECT_EQ(back->flags & 0x2042u, 0x2042u);
    EXPECT_EQ(back->width, 800);
    // The spare surface is itself a 512 x 512 depth buffer. The depth surface is its own device
    // object, which is why it has no separate one attached.
    const cubeSurface* spare = cubeEngine::GetScreenSurface(2);
    EXPECT_EQ(spare->width, 512);
    EXPECT_EQ(spare->height, 512);
    EXPECT_EQ(spare->format, 8);
    ASSERT_TRUE(spare->flags & kSurfaceVideoSurface);
    EXPECT_EQ(static_cast<gfx::Surface*>(spare->GetDeviceObject(kSurfaceVideoSurface))->usage, gfx::kUsageDepthStencil);
    EXPECT_EQ(spare->GetDepthSurface(), nullptr);
    EXPECT_NE(cubeEngine::GetScreenSurface(1)->GetDeviceObject(kSurfaceVideoSurface), nullptr);

    // The adapter took the figure before the device's own three buffers were made.
    const int ownBuffers = 64 * 28 + 1024 * 64 + 24 * 2;
    // The three buffers take 1792 + 65536 + 48 = 67376 bytes, so the adapter's figure is higher
    // than the device's present one by exactly that much.
    EXPECT_EQ(cubeEngine::GetAdapter(0)->info[1], device->GetAvailableTextureMemory() + ownBuffers);
    EXPECT_GT(device->GetAvailableTextureMemory(), 0);

    const cubeScreenVertex* quad = device->GetScreenQuad();
    // The corners run top left, bottom left, top right, bottom right, as a triangle strip needs.
    // All are moved by half a pixel so that texels fall on pixel centres: 0 becomes -0.5 and 800
    // becomes 799.5.
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 599.5f}, {799.5f, -0.5f}, {799.5f, 599.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad[i].x, corners[i][0]);
        EXPECT_FLOAT_EQ(quad[i].y, corners[i][1]);
        EXPECT_FLOAT_EQ(quad[i].rhw, 1.0f);
    }
    EXPECT_EQ(device->GetBlendWordCache(), 0x10002u);
    EXPECT_EQ(device->GetAlphaReferenceCache(), 63u);
    // The cached value and the one the layer holds must agree, since a cache that ran ahead would
    // suppress a state change that is still needed.
    EXPECT_EQ(device->GetAPIDevice()->GetRenderState(gfx::kRsAlphaRef), 63u);
    EXPECT_EQ(device->GetAPIDevice()->GetFVF(), 0x144u);

    // The three are engine buffer objects over layer buffers of the screen, world and
    // index kinds.
    const cubeVertexBuffer* screenObject = device->GetScreenVertexBuffer();
    ASSERT_NE(screenObject, nullptr);
    EXPECT_EQ(screenObject->kinds, kStreamScreen);
    ASSERT_NE(screenObject->interleaved, nullptr);
    EXPECT_EQ(screenObject->interleaved->fvf, 324u);
    const gfx::Buffer* screen = screenObject->interleaved->buffer;
    ASSERT_EQ(screen->bytes.size(), 64u * sizeof(cubeScreenVertex));
    // Depth and rhw are filled in beforehand for the whole buffer, not just the four vertices of a
    // quad. The storage is raw bytes, so each vertex is copied out before it is read.
    for (int i = 0; i < 64; ++i) {
        cubeScreenVertex vertex;
        std::memcpy(&vertex, screen->bytes.data() + i * sizeof vertex, sizeof vertex);
        EXPECT_EQ(vertex.z, 1.0f);
        EXPECT_EQ(vertex.rhw, 1.0f);
    }
    EXPECT_EQ(device->GetWorldVertexBuffer()->interleaved->buffer->StorageSize(), 1024u * 64u);
    // Twelve lines of a box, two indices each: the ring 0 to 3, the ring 4 to 7, then the four
    // edges that join them.
    const uint16_t edges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    ASSERT_EQ(device->GetBoxIndexBuffer()->buffer->bytes.size(), sizeof edges);
    EXPECT_EQ(std::memcmp(device->GetBoxIndexBuffer()->buffer->bytes.data(), edges, sizeof edges), 0);

    const cubeView* view = cubeEngine::GetDefaultView();
    EXPECT_FLOAT_EQ(view->nearClip, 0.1f);
    EXPECT_FLOAT_EQ(view->farClip, 1.0f);
    EXPECT_EQ(view->fov[0], 90.0f);
    EXPECT_EQ(view->fov[1], 90.0f);

    // This flag records that the device's own buffers exist. It makes a second
    // CreateDeviceResources succeed at once, with the same vertex buffer and no render state
    // calls.
    ASSERT_TRUE(device->GetFlags() & kDeviceFlagResources);
    const cubeVertexBuffer* buffer = device->GetScreenVertexBuffer();
    const int calls = device->GetAPIDevice()->RenderStateCallCount();
    EXPECT_EQ(device->CreateDeviceResources(), 0);
    EXPECT_EQ(device->GetScreenVertexBuffer(), buffer);
    EXPECT_EQ(device->GetAPIDevice()->RenderStateCallCount(), calls);
    EXPECT_EQ(device->GetTextureStage(5).texCoordIndex, 5);
    EXPECT_EQ(device->GetSamplerState(5).linearFilter, 1);

    // A second mode set makes a new device and lists the adapters again. The old device
    // is marked with a render state no set-up writes, since the new one may well be made
    // at the old one's address.
    constexpr int kMarkState = gfx::kRenderStateSlots - 1;
    device->GetAPIDevice()->SetRenderState(kMarkState, 12345u);
    ASSERT_EQ(device->GetAPIDevice()->GetRenderState(kMarkState), 12345u);
    const int adapters = device->GetAdapterCount();
    ASSERT_EQ(SetWindowedMode(1024, 768), 0);
    ASSERT_NE(device->GetAPIDevice(), nullptr);
    EXPECT_NE(device->GetAPIDevice()->GetRenderState(kMarkState), 12345u);
    // Setting a mode enumerates again without emptying the device's list, so it grows by one full
    // set of adapters while the engine's list keeps its size.
    EXPECT_EQ(device->GetAdapterCount(), adapters + cubeEngine::GetAdapterCount());
    // The quad follows the new width: 1024 - 0.5.
    EXPECT_EQ(device->GetScreenQuad()[3].x, 1023.5f);
}

TEST_F(DisplayDeviceTest, RemovedAdaptersLeaveTheListAndTheCurrentAdapter)
{
    ASSERT_NE(Start({gfx::DefaultNullAdapter(), gfx::DefaultNullAdapter()}), nullptr);
    ASSERT_EQ(SetWindowedMode(800, 600), 0);
    cubeAdapter* first = cubeEngine::GetAdapter(0);
    cubeAdapter stranger;
    // A record that is not in the list is refused and left alone, which is why an object on the
    // stack can be passed here.
    EXPECT_FALSE(cubeEngine::RemoveAdapter(&stranger, true));
    // The first adapter is also the current one, so the engine has to forget it or keep a pointer
    // to a record it no longer holds. With false the record goes back to the caller, who must
    // delete it.
    EXPECT_TRUE(cubeEngine::RemoveAdapter(first, false));
    EXPECT_EQ(cubeEngine::GetCurrentAdapter(), nullptr);
    EXPECT_EQ(cubeEngine::GetAdapterCount(), 1);
    EXPECT_GT(first->GetModeCount(0), 0); // not owned: handed back whole
    delete first;
    cubeEngine::RemoveAllAdapters();
    EXPECT_EQ(cubeEngine::GetAdapterCount(), 0);
}

// ---- Formats and capabilities ----

TEST_F(DisplayDeviceTest, FormatChoicesFollowTheDisplayDepth)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(SetWindowedMode(800, 600), 0);
    // Choices 1 to 4 have formats on a 32-bit display; 0 and 5 lie outside the range and give 255.
    const int expected32[6] = {255, 8, 6, 5, 8, 255};
    for (int choice = 0; choice < 6; ++choice)
        EXPECT_EQ(device->GetRenderTargetFormat(choice), expected32[choice]) << choice;
    // The flag asks for alpha: at 32 bits it selects code 8, A8R8G8B8, over 14, X8R8G8B8. No
    // 24-bit format has alpha, so that request gives 255.
    EXPECT_EQ(device->GetTextureFormat(32, true), 8);
    EXPECT_EQ(device->GetTextureFormat(32, false), 14);
    EXPECT_EQ(device->GetTextureFormat(24, true), 255);
    EXPECT_EQ(device->GetTextureFormatAlt(16, false), 5);

    // Code 6 is R5G6B5. On this 16-bit display the choices 1 to 3, which differed before, all
    // become code 3, A4R4G4B4.
    ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 6, kModeWindowed, 0, 0), 0);
    for (int choice = 1; choice <= 3; ++choice)
        EXPECT_EQ(device->GetRenderTargetFormat(choice), 3) << choice;
}

TEST_F(DisplayDeviceTest, CapsBecomeFlagBits)
{
    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    // The default capabilities are replaced, so whatever is not named here has to show up as a
    // clear bit.
    adapter.caps.flags = gfx::kCapMipLinear | gfx::kCapHardwareTransform | gfx::kCapHardwareRasterization;
    adapter.textures = {{gfx::kFormatX8R8G8B8, gfx::kFormatDXT1}, {gfx::kFormatX8R8G8B8, gfx::kFormatDXT5}};
    cubeDirectX* device = Start({adapter});
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(SetWindowedMode(800, 600), 0);
    // The mask covers bits that must be clear as well as those that must be set, so a flag set by
    // mistake fails the comparison too.
    const uint32_t capsBits = 0x1 | 0x2 | 0x20 | 0x40 | 0x100 | 0x1000 | 0x2000 | 0x4000 | 0xF8000 | 0xF00000;
    EXPECT_EQ(device->GetFlags() & capsBits, 0x1u | 0x8000u | 0x80000u);
    // Compressed formats take one bit each from 0x8000 up: DXT1 gives 0x8000 and DXT5 gives
    // 0x80000, together 0x88000.
    EXPECT_EQ(device->GetDXTSupport(), 0x88000u);
    EXPECT_EQ(device->HasProjectedCubeMaps(), 0);
    EXPECT_EQ(device->HasAnisotropicFiltering(), 0);
    EXPECT_EQ(device->GetSamplerCount(), 8);
}

TEST_F(DisplayDeviceTest, ShaderSupportDesktopAndConversions)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    // The upper half tells vertex shaders, FFFE, from pixel shaders, FFFF, and the lower half is
    // the version, 0200 for 2.0.
    EXPECT_EQ(device->CheckShaderSupport(nullptr, 0xFFFE0200u, 0xFFFF0200u), 0);
    int caps[3] = {};
    device->GetShaderCaps(&caps[0], &caps[1], &caps[2]);
    EXPECT_EQ(caps[0], 8);
    EXPECT_EQ(caps[1], 1024);
    EXPECT_EQ(caps[2], 1032);
    // The text is cleared first, to show that the two refusals below report no error. Each has one
    // version just under 2.0 and the other still good, so both must pass.
    cubeErrorTrack::ClearError();
    EXPECT_EQ(device->CheckShaderSupport(nullptr, 0xFFFE01FFu, 0xFFFF0200u), -1);
    EXPECT_EQ(device->CheckShaderSupport(nullptr, 0xFFFE0200u, 0xFFFF01FFu), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "");

    int width = 0, height = 0, code = 0;
    ASSERT_EQ(device->GetDesktopMode(&width, &height, &code), 0);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(code, 8);

    int format = 12345;
    // Code 8 belongs to 32 bits, not 16. A pair that does not match leaves the output as it was.
    device->FormatFromPixelFormat(&format, 8, 16);
    EXPECT_EQ(format, 12345);
    const struct {
        gfx::Format format;
        int bits;
        int code;
    } table[] = {{gfx::kFormatR8G8B8, 24, 7},    {gfx::kFormatA8R8G8B8, 32, 8}, {gfx::kFormatX8R8G8B8, 32, 14},
                 {gfx::kFormatR5G6B5, 16, 6},    {gfx::kFormatA1R5G5B5, 16, 5}, {gfx::kFormatA4R4G4B4, 16, 3},
                 {gfx::kFormatP8, 8, 4},         {gfx::kFormatDXT1, 1, 9},      {gfx::kFormatDXT5, 1, 13}};
    for (const auto& entry : table) {
        int bits = 0;
        int gotCode = 0;
        device->PixelFormatFromFormat(entry.format, &bits, &gotCode);
        EXPECT_EQ(bits, entry.bits) << entry.format;
        EXPECT_EQ(gotCode, entry.code) << entry.format;
        int back = 0;
        // Compressed formats report 1 bit on the way out but are looked up with 0 on the way back,
        // so the round trip has to swap the value.
        device->FormatFromPixelFormat(&back, entry.code, entry.bits == 1 ? 0 : entry.bits);
        EXPECT_EQ(back, entry.format) << entry.code;
    }
    // A depth format has no code here. Both outputs are still written, 0 bits and 255, so the old
    // 7 does not survive.
    int bits = 7, unknown = 0;
    device->PixelFormatFromFormat(gfx::kFormatD16, &bits, &unknown);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(unknown, 255);
}

// ---- Depth buffers ----

class EvictCountingDevice : public cubeDirectX {
public:
    // Only counts the calls. Returning 0 reports success, and the caller then goes on to its
    // second try.
    int EvictAllTextures() override
    {
        ++evictions;
        return 0;
    }
    int evictions = 0;
};

TEST_F(DisplayDeviceTest, DepthBufferFallsBackAndRetriesAfterEviction)
{
    gfx::NullAdapterScript only16 = gfx::DefaultNullAdapter();
    only16.depthFormats = {gfx::kFormatD16};
    // The factory has to be in place before Start, and it is what makes the cast on the next line
    // valid.
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new EvictCountingDevice; });
    auto* device = static_cast<EvictCountingDevice*>(Start({only16}));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(SetWindowedMode(800, 600), 0);
    const cubeSurface* back = cubeEngine::GetScreenSurface(0);
    ASSERT_NE(back->GetDepthSurface(), nullptr);
    // With D16 as the only depth format on offer, the back buffer has to end up with it.
    EXPECT_EQ(static_cast<gfx::Surface*>(back->GetDepthSurface()->GetDeviceObject(kSurfaceVideoSurface))->format,
              gfx::kFormatD16);

    // Out of memory once: the textures are evicted and the second try works.
    cubeSurface target;
    target.width = target.height = 64;
    target.format = 8;
    // A scripted failure is used up by the first call it hits, so the retry after the eviction
    // succeeds.
    gfx::GetNullScript().failures["CreateDepthStencilSurface"] = gfx::kErrOutOfVideoMemory;
    EXPECT_EQ(device->CreateZBuffer(nullptr, &target, 0, 0), 0);
    EXPECT_EQ(device->evictions, 1);

    // A reference still held keeps the surface alive and says so.
    auto* depth = static_cast<gfx::Surface*>(target.GetDepthSurface()->GetDeviceObject(kSurfaceVideoSurface));
    // The extra reference keeps the count above zero when the device drops its own, which gives
    // the error below. It also keeps the pointer valid until the Release that ends the surface.
    depth->AddRef();
    EXPECT_EQ(device->ReleaseZBuffer(&target), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Reference count not zero while releasing zbuffer");
    depth->Release();

    // With no depth format left to fall back on, creation fails.
    gfx::GetNullScript().adapters[0].depthFormats.clear();
    cubeSurface none;
    none.width = none.height = 64;
    none.format = 8;
    EXPECT_EQ(device->CreateZBuffer(nullptr, &none, 0, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating zbuffer");
}

TEST_F(DisplayDeviceTest, DepthBufferIsMadeAfterTheMenusCountedTheModes)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(SetWindowedMode(800, 600), 0);
    cubeAdapter* adapter = cubeEngine::GetCurrentAdapter();
    // Counting distinct modes leaves no mode current, so CreateZBuffer must work without reading
    // the current mode.
    adapter->GetModeCount(cubeAdapter::kCountDistinct);
    ASSERT_EQ(adapter->GetCurrentMode(), nullptr);
    cubeSurface target;
    target.width = target.height = 128;
    target.format = 8;
    EXPECT_EQ(device->CreateZBuffer(nullptr, &target, 0, 0), 0);
    ASSERT_NE(target.GetDepthSurface(), nullptr);
    // A clean release returns 0 and also detaches the depth surface from its target.
    EXPECT_EQ(device->ReleaseZBuffer(&target), 0);
    EXPECT_EQ(target.GetDepthSurface(), nullptr);
}

// ---- Members of the device ----

TEST_F(DisplayDeviceTest, ShaderFlagsChangeOnlyOnTheDisplayDevice)
{
    cubeDirectX* device = Start();
    ASSERT_NE(device, nullptr);
    device->SetFlags(0x4 | 0x40);
    // The new shader bits replace the old ones instead of joining them: 0x4 gives way to 0x8,
    // while 0x40 lies outside that group and stays.
    device->SetShaderFlags(8);
    EXPECT_EQ(device->GetFlags(), 0x8u | 0x40u);

    cubeGraphicsDevice plain;
    plain.SetFlags(0x4 | 0x40);
    // On the base device the call has no effect, so 0x4 is still there.
    plain.SetShaderFlags(8);
    EXPECT_EQ(plain.GetFlags(), 0x4u | 0x40u);
}

} // namespace
