// The display device on real OpenGL without a display: Mesa's software rasteriser through
// EGL. Every machine that builds the program has it (the build installs it), so this test
// fails rather than skips when no context can be made.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Engine/cubeAdapter.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsInternal.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// Runs the engine on the EGL back end and checks what comes back from a real renderer: a cleared
// pixel, and an adapter identifier. The fixture picks the back end before any engine exists,
// because each test then creates its own engine and device on top of that choice. The identifier
// test goes through two engine lifetimes and picks EGL again between them.
class GlDeviceTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Mesa reads this variable when it loads its driver, so it has to be set before the first
        // context is made. The last argument overwrites a value the environment already has.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        gfx::ForceBackend(gfx::Backend::Egl);
    }

    // Taking the array by reference keeps its size, so sizeof text is 37 and not the size of a
    // pointer. A failed ASSERT leaves only this helper; the caller carries on with the zeroed text
    // it passed in.
    static void IdentifierText(char (&text)[37])
    {
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0) << cubeErrorTrack::GetText();
        cubeGraphicsDevice* device = cubeEngine::GetDevice();
        ASSERT_GT(device->GetAdapterCount(), 0);
        ASSERT_EQ(device->GetAdapterIdText(device->GetAdapter(0), text, sizeof text), 0);
    }
};

TEST_F(GlDeviceTest, HeadlessDeviceClearsAndReadsBackPixels)
{
    cubeEngine* engine = nullptr;
    ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0) << cubeErrorTrack::GetText();
    cubeDirectX* device = cubeEngine::GetDirectX();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->GetAPI()->BackendName(), "egl");
    ASSERT_EQ(cubeEngine::GetAdapterCount(), 1);
    EXPECT_GT(cubeEngine::GetAdapter(0)->GetModeCount(0), 0);
    EXPECT_NE(std::string(gfx::GetRendererName()).find("llvmpipe"), std::string::npos) << gfx::GetRendererName();

    ASSERT_EQ(cubeEngine::SetVideoMode(0, 640, 480, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
    EXPECT_EQ(device->CheckShaderSupport(cubeEngine::GetAdapter(0), gfx::kVertexShaderVersion20,
                                         gfx::kPixelShaderVersion20),
              0);
    gfx::Device* layer = device->GetAPIDevice();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->Clear(0x336699), gfx::kOk);
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_EQ(layer->ReadBackBuffer(&pixels, &width, &height), gfx::kOk);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // Row 10, column 10 of a 640 pixel wide image is element 6410. The whole word is compared, so
    // the top byte must read back as zero too.
    EXPECT_EQ(pixels[10 * 640 + 10], 0x336699u);
    EXPECT_EQ(cubeEngine::Present(0), 0);
}

TEST_F(GlDeviceTest, IdentifierDependsOnlyOnTheRenderer)
{
    char first[37] = {};
    IdentifierText(first);
    // Ends the first engine, so that the second text comes from a newly created one.
    cubeEngine::Reset();
    gfx::ForceBackend(gfx::Backend::Egl);
    char second[37] = {};
    IdentifierText(second);
    EXPECT_STREQ(first, second);

    // The identifier is the renderer name's, and nothing else's.
    std::unique_ptr<gfx::Api> api(gfx::CreateApi());
    ASSERT_NE(api, nullptr);
    gfx::AdapterIdentifier identifier;
    ASSERT_EQ(api->GetAdapterIdentifier(0, 0, &identifier), gfx::kOk);
    EXPECT_STREQ(identifier.description, gfx::GetRendererName().c_str());
    uint8_t fromName[16];
    gfx::detail::IdentifierFromName(gfx::GetRendererName().c_str(), fromName);
    // Compares all 16 raw bytes, since the identifier is binary and may hold zeros.
    EXPECT_EQ(std::memcmp(fromName, identifier.deviceIdentifier, sizeof fromName), 0);
}

} // namespace
