// The display device's shader constant caches on the graphics layer's null back end,
// counted by the layer's uploads: unchanged registers cost nothing, invalid and reset
// entries, and registers past the register files.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// Each row holds a single one in a different column, so the four registers filled from it all
// differ from each other and from zero. Elements 12 to 14, the translation, land in the fourth
// register of a block.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kZeros[16] = {};

// Drives the engine's own display device and judges it from outside, by what reaches the layer
// below. Calls go to device_, which compares them with its cache and forwards only the differences
// to layer_. Tests then read the layer's register files for the values and its running upload
// totals for the cost. A measurement therefore needs a known cache state, and a call to
// VertexUploads or PixelUploads beforehand to drop what earlier steps sent.
class ShaderConstantsTest : public engine_testing::EngineTest {
protected:
    // The order matters: the null back end is forced before the engine and its video mode exist,
    // and the device and its layer are fetched only after SetVideoMode has succeeded. Each step is
    // an ASSERT, so a failure stops the set-up before a null pointer is used.
    void SetUp() override
    {
        EngineTest::SetUp();
        gfx::ForceBackend(gfx::Backend::Null);
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        layer_ = device_->GetAPIDevice();
        ASSERT_NE(layer_, nullptr);
    }

    // Vertex and pixel uploads the layer has accepted since the last call.
    int VertexUploads()
    {
        // The layer's total only grows, so the difference from the last total seen is the cost of
        // the calls in between. Reading it moves the mark: a second call straight afterwards gives
        // 0.
        int total = layer_->GetVertexConstantUploads();
        int since = total - vertexSeen_;
        vertexSeen_ = total;
        return since;
    }
    int PixelUploads()
    {
        // The pixel count has its own mark, so draining the vertex count leaves it untouched. A
        // test that checks both must drain both.
        int total = layer_->GetPixelConstantUploads();
        int since = total - pixelSeen_;
        pixelSeen_ = total;
        return since;
    }

    // Both pointers are borrowed from the engine; the fixture does not free them.
    cubeDirectX* device_ = nullptr;
    gfx::Device* layer_ = nullptr;
    int vertexSeen_ = 0;
    int pixelSeen_ = 0;
};

TEST_F(ShaderConstantsTest, AnUnchangedRegisterIsNotSentAgain)
{
    // With the entries invalid, the first write must go out whatever the registers held after
    // set-up, which makes the count of 4 below exact.
    device_->InvalidateShaderConstantCaches();
    VertexUploads();
    PixelUploads();

    // The return value is the number of registers asked for, not the number sent: the repeat below
    // also returns 4 while uploading nothing.
    EXPECT_EQ(device_->SetVertexConstants(0, kIdentity, 4), 4);
    EXPECT_EQ(VertexUploads(), 4);
    EXPECT_EQ(device_->SetVertexConstants(0, kIdentity, 4), 4);
    EXPECT_EQ(VertexUploads(), 0);
    // Only the register that changed goes.
    float changed[16];
    std::copy(kIdentity, kIdentity + 16, changed);
    // Element 13 is register 13 / 4 = 3, component 13 % 4 = 1, so of c0-c3 only c3 differs from
    // the cache.
    changed[13] = 2.0f;
    device_->SetVertexConstants(0, changed, 4);
    EXPECT_EQ(VertexUploads(), 1);
    EXPECT_EQ(layer_->GetVertexConstants()[4 * 3 + 1], 2.0f);

    // Both calls come before the count is read, so 4 uploads means the second call added none. The
    // block covers c2-c5, and c5.w is element 15 of the identity.
    device_->SetPixelConstants(2, kIdentity, 4);
    device_->SetPixelConstants(2, kIdentity, 4);
    EXPECT_EQ(PixelUploads(), 4);
    EXPECT_EQ(layer_->GetPixelConstants()[4 * 5 + 3], 1.0f);
}

TEST_F(ShaderConstantsTest, InvalidAndResetEntriesDecideWhatZerosSend)
{
    // After a reset of the caches the layer's registers are taken to hold zeros up to c95
    // and pixel c7, so zeros there are not sent; past them the entries stay as they were.
    device_->InvalidateShaderConstantCaches();
    // Invalidating first matters: the reset marks only part of each file as zero, and the
    // registers beyond it must be known to be invalid for the second case to send.
    device_->ResetConstantCaches(8, 1024);
    VertexUploads();
    PixelUploads();
    struct Case {
        const char* what;
        int vertexRegister;
        int pixelRegister;
        int sent;
    };
    // Each case writes one vertex and one pixel register, so a single expected count serves both.
    // Pixel c7 and c8 sit on either side of the edge of the reset range.
    const Case cases[] = {
        {"c10 and pixel c7, reset to zero", 10, 7, 0},
        {"c100 and pixel c8, still invalid", 100, 8, 1},
    };
    for (const Case& c : cases) {
        device_->SetVertexConstants(c.vertexRegister, kZeros, 1);
        device_->SetPixelConstants(c.pixelRegister, kZeros, 1);
        EXPECT_EQ(VertexUploads(), c.sent) << c.what;
        EXPECT_EQ(PixelUploads(), c.sent) << c.what;
    }

    // Invalidating makes the same zeros go again; clearing goes through the cache too.
    device_->InvalidateVertexConstantCache();
    // c72 lies inside the range that was reset to zero, so before the invalidation this write
    // would have been dropped. Now it goes, and the cache knows c72 as zero again.
    device_->SetVertexConstants(72, kZeros, 1);
    EXPECT_EQ(VertexUploads(), 1);
    // Clearing c72-c75 sends 3, not 4, because c72 was written with zeros just above. The second
    // clear finds all four known and sends nothing.
    device_->ClearVertexConstants(72, 4);
    EXPECT_EQ(VertexUploads(), 3);
    device_->ClearVertexConstants(72, 4);
    EXPECT_EQ(VertexUploads(), 0);

    device_->InvalidatePixelConstantCache();
    // Pixel c7 was dropped as a known zero in the first case above; the same write goes out once
    // its entry is invalid.
    device_->SetPixelConstants(7, kZeros, 1);
    EXPECT_EQ(PixelUploads(), 1);
}

TEST_F(ShaderConstantsTest, RegistersPastTheFilesAreDropped)
{
    device_->InvalidateShaderConstantCaches();
    VertexUploads();
    PixelUploads();
    // The block asks for c254-c257, but the vertex file ends at c255, so two registers are sent
    // and two dropped. The return value is still the full 4, so a caller cannot tell from it that
    // anything was cut off.
    EXPECT_EQ(device_->SetVertexConstants(254, kIdentity, 4), 4);
    EXPECT_EQ(VertexUploads(), 2);
    // These three calls lie wholly outside the file, two past its end and one before its start.
    // They report their full count as well, and the single check after them covers all three.
    EXPECT_EQ(device_->SetVertexConstants(256, kIdentity, 1), 1);
    EXPECT_EQ(device_->ClearVertexConstants(300, 2), 2);
    EXPECT_EQ(device_->SetVertexConstants(-1, kIdentity, 1), 1);
    EXPECT_EQ(VertexUploads(), 0);
    // The pixel file ends at c31: of c30-c33 only the first two are sent.
    EXPECT_EQ(device_->SetPixelConstants(30, kIdentity, 4), 4);
    EXPECT_EQ(PixelUploads(), 2);
    EXPECT_EQ(device_->SetPixelConstants(32, kIdentity, 1), 1);
    EXPECT_EQ(PixelUploads(), 0);
}

TEST_F(ShaderConstantsTest, TheScalarGoesToC40)
{
    // The scalar fills x alone; the y and w components are checked to be zero, not copies of it.
    device_->SetScalarConstant(0.25f);
    const float* c40 = layer_->GetVertexConstants() + 4 * 40;
    EXPECT_EQ(c40[0], 0.25f);
    EXPECT_EQ(c40[1], 0.0f);
    EXPECT_EQ(c40[3], 0.0f);
}

TEST_F(ShaderConstantsTest, TheSceneWithoutAViewGivesFogIdentitiesAndNoLights)
{
    cubeScene scene;
    // The fog is stored as a slope and an offset: c9.x = 1 / (110 - 10) = 0.01 and c9.y = 110 /
    // 100 = 1.1. At distance 10 that gives 1.1 - 0.1 = 1, fully clear, and at 110 it gives 0.
    scene.SetFogStart(10.0f);
    scene.SetFogEnd(110.0f);
    device_->SetSceneConstants(&scene, nullptr);
    const float* c = layer_->GetVertexConstants();
    EXPECT_NEAR(c[4 * 9 + 0], 0.01f, 1e-6f);
    EXPECT_NEAR(c[4 * 9 + 1], 1.1f, 1e-6f);
    EXPECT_EQ(c[4 * 9 + 2], 0.0f);
    EXPECT_EQ(c[4 * 9 + 3], 0.0f);
    // Without a view both matrix blocks, c0-c3 and c4-c7, become identities, so neither keeps a
    // matrix from an earlier draw.
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(c[n], kIdentity[n]) << "c0-c3 value " << n;
        EXPECT_EQ(c[16 + n], kIdentity[n]) << "c4-c7 value " << n;
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(c[4 * 8 + n], 0.0f) << "c8 value " << n;
    // The first value of i0 is the light count, 0 here. The pointer is kept and read again at the
    // end of the test, which relies on it showing the layer's current registers.
    const int32_t* i0 = layer_->GetVertexIntConstants();
    EXPECT_EQ(std::vector<int32_t>(i0, i0 + 4), (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(device_->GetConstantScene(), &scene);

    // A fog that starts where it ends, or ends before it starts, is a finite step at its
    // end: clear short of it, full beyond, as the shaders read c9.y - distance x c9.x.
    struct FogCase {
        // The cases are start equal to end, both at zero, and start beyond end. In the first two,
        // dividing by end - start would divide by zero.
        float start, end;
    } steps[] = {{50.0f, 50.0f}, {0.0f, 0.0f}, {80.0f, 50.0f}};
    for (const FogCase& f : steps) {
        SCOPED_TRACE(testing::Message() << f.start << " to " << f.end);
        cubeScene stepScene;
        stepScene.SetFogEnd(f.end);
        stepScene.SetFogStart(f.start);
        device_->SetSceneConstants(&stepScene, nullptr);
        const float* fog = layer_->GetVertexConstants() + 4 * 9;
        // This is checked before the values are used, because clamping an infinity or a NaN would
        // make the comparisons below meaningless.
        ASSERT_TRUE(std::isfinite(fog[0]) && std::isfinite(fog[1]));
        const auto clearAt = [fog](float distance) { return std::clamp(fog[1] - distance * fog[0], 0.0f, 1.0f); };
        // The fog must fall from 1 to 0 within 0.02 units around the end, so the slope in c9.x has
        // to be at least about 50. For 80 to 50 the step is at 50, the end, not at 80.
        EXPECT_EQ(clearAt(f.end - 0.01f), 1.0f);
        EXPECT_EQ(clearAt(f.end + 0.01f), 0.0f);
    }
    // The device remembers the last scene it was given, and the loop's scenes have been destroyed
    // by now, so the outer scene is put back.
    device_->SetSceneConstants(&scene, nullptr);
    EXPECT_EQ(device_->GetConstantView(), nullptr);

    // With an omni light the light routines own i0: the scene leaves it alone.
    const int32_t marker[4] = {9, 9, 9, 9};
    // The marker goes straight to the layer, not through the device, so any write by the scene
    // routine would replace the nines.
    ASSERT_EQ(layer_->SetVertexShaderConstantI(0, marker, 1), gfx::kOk);
    cubeLight* lamp = nullptr;
    ASSERT_EQ(scene.CreateLight(&lamp, "Lamp", kLightOmni, kCreateLightActive), 0);
    device_->SetSceneConstants(&scene, nullptr);
    EXPECT_EQ(i0[0], 9);
}


// Vertex register n of the layer, as four floats.
std::vector<float> Register(const float* file, int n) { return std::vector<float>(file + 4 * n, file + 4 * n + 4); }

TEST_F(ShaderConstantsTest, TheEyeRegisterHoldsTheEyeNotTheStoredPosition)
{
    // Views store the world-to-view position: a camera at (3, 4, 5) stores (-3, -4, -5).
    cubeView view;
    view.SetPositionOffset(-3.0f, -4.0f, -5.0f);
    device_->SetSceneConstants(nullptr, &view);
    EXPECT_EQ(Register(layer_->GetVertexConstants(), 8), (std::vector<float>{3.0f, 4.0f, 5.0f, 0.0f}));
}

// One draw's worth of engine objects: a scene with omni lights, an instance whose selected
// lights they are, its geometry and one vertex group (the binding) with a material.
class DrawConstantsTest : public ShaderConstantsTest {
protected:
    // The first three values go into a shader's constantFlags and pick the routines that run; the
    // last two go into a geometry's flags and say which kind of light it has. Light registers are
    // filled only when kOmniLight meets one of the geometry's light flags.
    static constexpr uint32_t kViewProjection = 0x1;
    static constexpr uint32_t kMaterialLight = 0x4;
    static constexpr uint32_t kOmniLight = 0x20;
    static constexpr uint32_t kPointLights = 0x4000000;
    static constexpr uint32_t kSpotLights = 0x2000000;

    // ApplyConstants is handed only a view and a binding, so everything else must be reachable
    // from the binding: its material, its geometry, the geometry's owning instance and that
    // instance's selected lights. A broken link here would fail every test below.
    void SetUp() override
    {
        ShaderConstantsTest::SetUp();
        instance_ = std::make_unique<cubeInstance>(&scene_);
        geometry_.owner = instance_.get();
        binding_.owner = &geometry_;
        binding_.material = &material_;
        for (int i = 0; i < 3; ++i) {
            cubeLight* light = nullptr;
            ASSERT_EQ(scene_.CreateLight(&light, "Lamp", kLightOmni, kCreateLightActive), 0);
            // The lights stand at x = 10, 20 and 30 and are otherwise alike, so the x of a
            // position register tells which light was written there.
            light->worldPosition[0] = 10.0f * (i + 1);
            light->worldPosition[1] = 1.0f;
            light->worldPosition[2] = 0.0f;
            light->worldDirection[0] = 0.0f;
            light->worldDirection[1] = -1.0f;
            light->worldDirection[2] = 0.0f;
            light->SetRange(2.0f);
            light->SetHotspot(1.0f);
            // Full red at intensity 0.5 is what the tests expect back as the colour register (0.5,
            // 0, 0, 0.5).
            light->SetColor(2, 255, 0, 0);
            light->SetIntensity(2, 0.5f);
            instance_->selectedLights[i] = light;
        }
        // The count must match the entries filled by the loop, since both are set by hand here.
        instance_->selectedLightCount = 3;
        device_->SetSceneConstants(&scene_, nullptr);
        shader_.programmable = true;
    }

    // Fills the light registers with a marker, so that zeroing shows.
    void MarkLightRegisters()
    {
        const float marker[4] = {7, 7, 7, 7};
        // The sevens go through the device, so its cache knows them and a later zero counts as a
        // change. The range c72-c139 covers the positions as well as the colours at c84 and at
        // c136.
        for (int n = 72; n < 140; ++n)
            device_->SetVertexConstants(n, marker, 1);
    }

    const float* Vertex() const { return layer_->GetVertexConstants(); }

    // Declared before instance_ and so destroyed after it, because the instance is built on a
    // pointer to this scene.
    cubeScene scene_;
    std::unique_ptr<cubeInstance> instance_;
    cubeGeometry geometry_;
    cubeVertexGroup binding_;
    cubeMaterial material_;
    cubeVertexShader shader_;
};

TEST_F(DrawConstantsTest, PointLightsFillTheLevelsRegisters)
{
    geometry_.flags = kPointLights;
    shader_.constantFlags = kOmniLight;
    const std::vector<float> zero = {0, 0, 0, 0};
    const std::vector<float> marked = {7, 7, 7, 7};
    struct Case {
        const char* what;
        int32_t kind;
        // Level 1 reads its colours from c84 on, level 2 from c136 on; the positions start at c72
        // for both.
        int colourBase;
        std::vector<int32_t> i0;
        std::vector<float> unused; // c75-c79 and c87-c91 afterwards
    };
    // The two levels limit their lights differently. Level 1 has no count, so its unused registers
    // are zeroed and i0 keeps the nines. Level 2 gets the count 3 in i0 and its unused registers
    // keep the sevens.
    const Case cases[] = {
        {"level 1", 2, 84, {9, 9, 9, 9}, zero},
        {"level 2", 3, 136, {3, 0, 1, 0}, marked},
    };
    const int32_t marker[4] = {9, 9, 9, 9};
    for (const Case& c : cases) {
        // Both markers are renewed for each case; otherwise zeros left by level 1 would be found
        // by the level 2 check, which expects sevens.
        MarkLightRegisters();
        layer_->SetVertexShaderConstantI(0, marker, 1);
        shader_.kind = c.kind;
        EXPECT_EQ(shader_.ApplyConstants(nullptr, &binding_), 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Register(Vertex(), 72 + i), (std::vector<float>{10.0f * (i + 1), 1.0f, 0.0f, 4.0f}))
                << c.what << " light " << i;
            EXPECT_EQ(Register(Vertex(), c.colourBase + i), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.5f}))
                << c.what << " light " << i;
        }
        // With three lights in blocks of eight, entries 3 to 7 are the unused ones.
        for (int n = 3; n < 8; ++n) {
            EXPECT_EQ(Register(Vertex(), 72 + n), c.unused) << c.what << " c" << 72 + n;
            EXPECT_EQ(Register(Vertex(), 84 + n), c.unused) << c.what << " c" << 84 + n;
        }
        const int32_t* i0 = layer_->GetVertexIntConstants();
        EXPECT_EQ(std::vector<int32_t>(i0, i0 + 4), c.i0) << c.what;
        // A lit draw must leave this flag off, because a set flag would make the next unlit draw
        // skip its clearing.
        EXPECT_EQ(device_->GetFlags() & cubeDirectX::kLightsCleared, 0u) << c.what;
    }
}

TEST_F(DrawConstantsTest, GeometryWithoutLightsAfterALitOneClearsTheRegistersOnce)
{
    shader_.constantFlags = kOmniLight;
    shader_.kind = 2;
    geometry_.flags = kPointLights;
    shader_.ApplyConstants(nullptr, &binding_);
    // Drops the cost of the lit draw, so the next count is that of the clearing alone.
    VertexUploads();

    geometry_.flags = 0;
    shader_.ApplyConstants(nullptr, &binding_);
    // Three positions and three colours were set; the rest were zero already.
    EXPECT_EQ(VertexUploads(), 6);
    for (int n : {72, 73, 74, 75, 79, 84, 85, 86, 87, 91})
        EXPECT_EQ(Register(Vertex(), n), (std::vector<float>{0, 0, 0, 0})) << "c" << n;
    EXPECT_NE(device_->GetFlags() & cubeDirectX::kLightsCleared, 0u);

    // The flag stops even a changed register file from being cleared again.
    MarkLightRegisters();
    // Drops the uploads made by the marking itself, so that only the draw is counted.
    VertexUploads();
    shader_.ApplyConstants(nullptr, &binding_);
    EXPECT_EQ(VertexUploads(), 0);

    // A level-2 program clears with i0 instead.
    device_->SetFlags(device_->GetFlags() & ~cubeDirectX::kLightsCleared);
    // The nines show that i0 is really written. The level 2 program then gets a count of 0 and the
    // position registers keep their sevens, since a zero count is enough to switch the lights off.
    const int32_t marker[4] = {9, 9, 9, 9};
    layer_->SetVertexShaderConstantI(0, marker, 1);
    shader_.kind = 3;
    shader_.ApplyConstants(nullptr, &binding_);
    const int32_t* i0 = layer_->GetVertexIntConstants();
    EXPECT_EQ(std::vector<int32_t>(i0, i0 + 4), (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(Register(Vertex(), 72), (std::vector<float>{7, 7, 7, 7}));
}

TEST_F(DrawConstantsTest, SpotLightsWriteColourAndConeButNeitherI0NorTheClearedFlag)
{
    geometry_.flags = kSpotLights;
    shader_.constantFlags = kOmniLight;
    const int32_t marker[4] = {9, 9, 9, 9};
    // The draw runs once with the flag off and once with it on, and must hand it back as found
    // each time.
    for (uint32_t cleared : {0u, cubeDirectX::kLightsCleared}) {
        device_->SetFlags((device_->GetFlags() & ~cubeDirectX::kLightsCleared) | cleared);
        layer_->SetVertexShaderConstantI(0, marker, 1);
        shader_.kind = 3;
        shader_.ApplyConstants(nullptr, &binding_);
        for (int i = 0; i < 3; ++i) {
            // Spot lights use blocks at c72 for position, c80 for colour and c88 for the cone. The
            // cone holds the direction and, in w, the cosine of half the hotspot: a hotspot of 1
            // gives cos(0.5).
            EXPECT_EQ(Register(Vertex(), 72 + i), (std::vector<float>{10.0f * (i + 1), 1.0f, 0.0f, 4.0f}));
            EXPECT_EQ(Register(Vertex(), 80 + i), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.5f}));
            EXPECT_EQ(Register(Vertex(), 88 + i), (std::vector<float>{0.0f, -1.0f, 0.0f, std::cos(0.5f)}));
        }
        EXPECT_EQ(layer_->GetVertexIntConstants()[0], 9);
        EXPECT_EQ(device_->GetFlags() & cubeDirectX::kLightsCleared, cleared);
    }
}

TEST_F(DrawConstantsTest, ARepeatedDrawSendsNothing)
{
    cubeView view;
    view.SetPositionOffset(-1.0f, -2.0f, -3.0f);
    // The two matrices get different marks, 5 in x and 6 in y, so a register shows which of them
    // reached it.
    view.viewProjection.matrix[12] = 5.0f;
    instance_->world.matrix[13] = 6.0f;
    geometry_.flags = kPointLights;
    shader_.constantFlags = kViewProjection | kMaterialLight | kOmniLight;
    shader_.kind = 2;
    shader_.ApplyConstants(&view, &binding_);
    // Reading the counts here also drains them, so the zeros after the second draw belong to that
    // draw alone.
    EXPECT_GT(VertexUploads(), 0);
    EXPECT_GT(PixelUploads(), 0);
    EXPECT_EQ(Register(Vertex(), 3), (std::vector<float>{5, 0, 0, 1}));
    EXPECT_EQ(Register(Vertex(), 7), (std::vector<float>{0, 6, 0, 1}));
    EXPECT_EQ(Register(Vertex(), 8), (std::vector<float>{1, 2, 3, 0}));

    shader_.ApplyConstants(&view, &binding_);
    EXPECT_EQ(VertexUploads(), 0);
    EXPECT_EQ(PixelUploads(), 0);

    // A level-2 program's i0 goes once too.
    shader_.kind = 3;
    shader_.ApplyConstants(&view, &binding_);
    // The positions at c72-c74 are unchanged from level 1, so the cost is three colours at
    // c136-c138 plus i0, which counts as a vertex upload.
    EXPECT_EQ(VertexUploads(), 4);
    shader_.ApplyConstants(&view, &binding_);
    EXPECT_EQ(VertexUploads(), 0);

    // A moveable binding gets the same registers: the programs carry a point by c4-c7 and
    // then by c0-c3, so the world matrix moves it once. Its origin lands where the world
    // and the view-projection take it, (5, 6, 0), not twice as far along the world's move.
    cubeVertexGroup moveable;
    moveable.owner = &geometry_;
    moveable.material = &material_;
    moveable.flags = 0x8000;
    device_->SetSceneConstants(&scene_, &view);
    shader_.ApplyConstants(&view, &moveable);
    EXPECT_EQ(Register(Vertex(), 3), (std::vector<float>{5, 0, 0, 1}));
    EXPECT_EQ(Register(Vertex(), 7), (std::vector<float>{0, 6, 0, 1}));
    const float* c = Vertex();
    // This follows the origin through both matrices. Through c4-c7 it becomes row c7, (0, 6, 0,
    // 1); through c0-c3 it becomes 6 x c1 + c3 = (5, 6, 0, 1). If c0-c3 already contained the
    // world, y would come out as 12.
    float world[4] = {}, position[4] = {};
    for (int k = 0; k < 4; ++k)
        world[k] = c[4 * 7 + k];
    for (int k = 0; k < 4; ++k)
        for (int row = 0; row < 4; ++row)
            position[k] += world[row] * c[4 * row + k];
    EXPECT_EQ(std::vector<float>(position, position + 4), (std::vector<float>{5, 6, 0, 1}));
}

TEST_F(DrawConstantsTest, AProgramAfterAShadowCasterOrAFixedFunctionDrawWritesItsTransformsAgain)
{
    cubeView view;
    view.viewProjection.matrix[12] = 5.0f;
    instance_->world.matrix[13] = 6.0f;
    binding_.flags = 0x8000;
    // A second instance, drawn by the fixed-function path in between.
    cubeInstance other(&scene_);
    // A move of 9 in z sets this instance apart from the first one, which moves by 6 in y, so c7
    // tells whose world it holds.
    other.world.matrix[14] = 9.0f;
    cubeGeometry otherGeometry;
    otherGeometry.owner = &other;
    cubeVertexGroup otherBinding;
    otherBinding.owner = &otherGeometry;
    otherBinding.material = &material_;
    otherBinding.flags = 0x8000;
    cubeVertexShader fixed;
    fixed.programmable = false;
    fixed.constantFlags = kViewProjection;

    // The plain state keeps the matrices apart: c3 carries only the view-projection's 5 and c7
    // only the world's 6.
    const auto expectPlainTransforms = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(Register(Vertex(), 3), (std::vector<float>{5, 0, 0, 1}));
        EXPECT_EQ(Register(Vertex(), 7), (std::vector<float>{0, 6, 0, 1}));
    };
    shader_.constantFlags = kViewProjection;
    shader_.ApplyConstants(&view, &binding_);
    expectPlainTransforms("the first draw");

    // The shadow caster's draw folds the world into c0-c3; the car's own draw after it
    // must not be moved by its world twice.
    cubeVertexShader caster;
    caster.programmable = true;
    caster.constantFlags = 0x200;
    caster.ApplyConstants(&view, &binding_);
    // Here c3 carries both moves, 5 and 6. The next program must rewrite c0-c3 although view and
    // binding are the same as before.
    EXPECT_EQ(Register(Vertex(), 3), (std::vector<float>{5, 6, 0, 1}));
    shader_.ApplyConstants(&view, &binding_);
    expectPlainTransforms("a shadow caster's draw");

    // A fixed-function draw of another instance leaves c4-c7 as they were; a program's
    // draw of that instance then needs its own world there.
    fixed.ApplyConstants(&view, &otherBinding);
    // If the fixed-function draw counted as having set this instance's world, this draw would skip
    // c4-c7 and leave the first instance's (0, 6, 0, 1) in c7.
    shader_.ApplyConstants(&view, &otherBinding);
    EXPECT_EQ(Register(Vertex(), 7), (std::vector<float>{0, 0, 9, 1}));
}

TEST_F(DrawConstantsTest, TheColourBoostLiftsTheFirstColourUpToOne)
{
    // The first lit colour is the scene's ambient colour times the material's (white).
    scene_.ambientColor[0] = 0.9f;
    scene_.ambientColor[1] = 0.5f;
    scene_.ambientColor[2] = 0.0f;
    shader_.constantFlags = kMaterialLight;
    shader_.ApplyConstants(nullptr, &binding_);
    EXPECT_NEAR(Vertex()[4 * 12 + 0], 0.9f, 1e-6f);

    device_->SetMaterialColourBoost(0.235f, 0.235f, 0.235f, 1.0f);
    // Setting the boost makes the device forget its current material. Without that, the next draw
    // with the same material would be taken as already set and the boost would not show.
    EXPECT_EQ(device_->GetConstantMaterial(), nullptr);
    VertexUploads();
    PixelUploads();
    shader_.ApplyConstants(nullptr, &binding_);
    // The lighting is worked out again, but the cache lets only the first colour through, since
    // the others did not change.
    EXPECT_EQ(VertexUploads(), 1);
    EXPECT_EQ(PixelUploads(), 1);
    // The same colour goes to vertex c12 and pixel c0. The boost is added and capped at one: 0.9 +
    // 0.235 gives 1, 0.5 + 0.235 gives 0.735 and 0 + 0.235 gives 0.235.
    for (const float* colour : {Vertex() + 4 * 12, layer_->GetPixelConstants()}) {
        EXPECT_EQ(colour[0], 1.0f);
        EXPECT_NEAR(colour[1], 0.735f, 1e-6f);
        EXPECT_NEAR(colour[2], 0.235f, 1e-6f);
    }
}

TEST_F(DrawConstantsTest, ShadowRoutinesAndUserProgramsWriteTheirOwnRegisters)
{
    cubeView view;
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    view.viewProjection.matrix[12] = 5.0f;
    instance_->world.matrix[13] = 6.0f;
    binding_.flags = 0x8000;
    const float marker[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

    // SHADOWDRAW: c0-c3 only, world-premultiplied for a moveable binding.
    device_->SetVertexConstants(4, marker, 4);
    shader_.constantFlags = 0x200;
    shader_.ApplyConstants(&view, &binding_);
    EXPECT_EQ(Register(Vertex(), 3), (std::vector<float>{5, 6, 0, 1}));
    EXPECT_EQ(Register(Vertex(), 7), (std::vector<float>{7, 7, 7, 7}));
    EXPECT_EQ(device_->GetConstantView(), &view);

    // SHADOWPROJECT (which wins over SHADOWDRAW): the projective matrix in c24-c27.
    shader_.constantFlags = 0x8 | 0x200;
    shader_.ApplyConstants(&view, &binding_);
    // Only the bias appears in c27: neither the 5 in viewProjection nor the world's 6 reaches it.
    // The extra 0.5 / 640 and 0.5 / 480 are half a pixel of the viewport in texture units.
    EXPECT_EQ(Register(Vertex(), 27), (std::vector<float>{0.5f + 0.5f / 640, 0.5f + 0.5f / 480, 0, 1}));

    // USERDEFINED alone hands the draw to the program's callback.
    static cubeVertexGroup* seen = nullptr;
    // The lambda captures nothing and reaches seen because that is static. Its 5 is no register
    // count, so getting it back shows that ApplyConstants passes on the callback's result.
    shader_.callback = [](cubeVertexShader*, cubeView*, cubeVertexGroup* binding) {
        seen = binding;
        return 5;
    };
    shader_.constantFlags = 0x1000;
    VertexUploads();
    EXPECT_EQ(shader_.ApplyConstants(&view, &binding_), 5);
    EXPECT_EQ(seen, &binding_);
    EXPECT_EQ(VertexUploads(), 0);
}

TEST_F(DrawConstantsTest, TheProjectorDirectionIsTurnedByTheReflectionFrameAndNegated)
{
    cubeProjector projector;
    projector.direction[0] = 1.0f;
    projector.direction[1] = 0.0f;
    projector.direction[2] = 0.0f;
    // The last argument picks the register: 2 writes c43, 0 writes c41 and 4 writes c0. Without a
    // reflection frame the direction is only negated, and w is 1.
    device_->SetProjectorDirection(&projector, &binding_, 2);
    EXPECT_EQ(Register(Vertex(), 43), (std::vector<float>{-1, 0, 0, 1}));

    // A frame that turns x into y.
    cubeGeometryReflection reflection;
    // The first row becomes (0, 1, 0) and the second (-1, 0, 0). The direction (1, 0, 0) therefore
    // turns into (0, 1, 0), and negated it is stored as (0, -1, 0).
    reflection.rotation[0] = 0.0f;
    reflection.rotation[1] = 1.0f;
    reflection.rotation[4] = -1.0f;
    reflection.rotation[5] = 0.0f;
    geometry_.reflection = &reflection;
    device_->SetProjectorDirection(&projector, &binding_, 0);
    EXPECT_EQ(Register(Vertex(), 41), (std::vector<float>{0, -1, 0, 1}));
    device_->SetProjectorDirection(&projector, &binding_, 4);
    EXPECT_EQ(Register(Vertex(), 0), (std::vector<float>{0, -1, 0, 1}));
}

TEST_F(ShaderConstantsTest, TheProjectedTextureMatrixCarriesTheViewportsBias)
{
    // With identity view and projection the register block is the bias itself.
    cubeView view;
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    // The bias takes clip space from -1..1 to 0..1 and turns y over, since texture rows run
    // downwards. For x = -1 it gives -0.5 + 0.5 + 0.5 / 640, half a pixel in from the edge.
    const std::vector<std::vector<float>> bias = {
        {0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f + 0.5f / 640, 0.5f + 0.5f / 480, 0, 1}};
    struct Case {
        int type;
        int first;
    };
    // The type decides only where the four rows go: 0 to c24, 3 to c36 and 7 to c0.
    for (const Case& c : {Case{0, 24}, Case{3, 36}, Case{7, 0}}) {
        device_->SetProjectedTextureMatrix(&view, c.type);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(Register(layer_->GetVertexConstants(), c.first + r), bias[r]) << "type " << c.type;
    }
}

TEST_F(ShaderConstantsTest, PixelSceneConstantsAreTheLitColoursAndTheShadowColour)
{
    cubeScene scene;
    device_->SetSceneConstants(&scene, nullptr);
    // The colour is packed as alpha, red, green, blue: 0x80 is 128, 0xFF is 255 and 0x33 is 51.
    // The register takes red first and alpha last, each divided by 255.
    device_->SetShadowColour(0x80FF0033u);
    device_->InvalidatePixelConstantCache();
    PixelUploads();

    device_->ResetConstantCaches(8, 256);
    // Invalidating after the reset means the cache cannot hide a write, so zero uploads shows that
    // the routine itself sends nothing after a reset with 256.
    device_->InvalidatePixelConstantCache();
    device_->SetPixelSceneConstants();
    EXPECT_EQ(PixelUploads(), 0);

    device_->ResetConstantCaches(8, 1024);
    device_->InvalidatePixelConstantCache();
    device_->SetPixelSceneConstants();
    // The five are the lit colours in c0-c3 and the shadow colour in c5; c4 is not among them.
    EXPECT_EQ(PixelUploads(), 5);
    cubeMaterial plain;
    cubeLight* first = scene.LightList(kLightDirectional).GetAt(0);
    // The expected values come from a default material taken through the same lighting steps.
    // ComputeLighting goes first, and FillLightConstants then writes 16 floats, four registers'
    // worth.
    plain.ComputeLighting(first, &scene);
    float expected[16];
    plain.FillLightConstants(first, expected);
    EXPECT_EQ(std::vector<float>(layer_->GetPixelConstants(), layer_->GetPixelConstants() + 16),
              std::vector<float>(expected, expected + 16));
    EXPECT_EQ(Register(layer_->GetPixelConstants(), 5), (std::vector<float>{1.0f, 0.0f, 51.0f / 255.0f, 128.0f / 255.0f}));
}

// A display device whose render states are seen, for the fixed-function path of the
// pixel constants.
class StateRecordingDirectX : public cubeDirectX {
public:
    // Only records the call and does not pass it on, so the list holds exactly the states set, in
    // order.
    void SetRenderState(int state, uint32_t value) override { states.push_back({state, value}); }
    std::vector<std::pair<int, uint32_t>> states;
};

TEST_F(ShaderConstantsTest, CubeMapBlendGoesToC4OrToTheTextureFactor)
{
    cubeMaterial material;
    ASSERT_EQ(material.AllocStages(3), 0);
    material.SetLevelFirstStage(1, 1);
    material.SetLevelStageCount(2, 1);
    // The blend is read from the level's first stage, 1, plus lerpStage, 1, which is stage 2. The
    // other stages are left alone, so a wrong index would not find these values.
    material.stages[2].factor = 0.25f;
    material.stages[2].grey = 0x40404040;
    cubeVertexGroup binding;
    binding.material = &material;
    cubePixelShader pixel;
    pixel.constantFlags = 0x20000;
    pixel.lerpStage = 1;

    StateRecordingDirectX fixedFunction;
    // The pixel shader is not yet marked programmable, so the blend goes out as one render state
    // holding the stage's grey value, not as a constant.
    EXPECT_EQ(fixedFunction.ApplyPixelShaderConstants(&pixel, nullptr, &binding), 1);
    EXPECT_EQ(fixedFunction.states, (std::vector<std::pair<int, uint32_t>>{{60, 0x40404040u}}));

    pixel.programmable = true;
    PixelUploads();
    // This time the call goes through the shader to the engine's device. The same stage now
    // supplies its factor, 0.25, in the w of c4, with the other components zero.
    EXPECT_EQ(pixel.ApplyConstants(nullptr, &binding), 1);
    EXPECT_EQ(PixelUploads(), 1);
    EXPECT_EQ(Register(layer_->GetPixelConstants(), 4), (std::vector<float>{0, 0, 0, 0.25f}));
}

} // namespace
