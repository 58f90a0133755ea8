// The display device's state caches on the graphics layer's null back end, which records
// the layer calls: render flags into render states, culling, transforms, the texture
// stages and samplers a material binds, filtering, level-of-detail bias, fog and the
// colour-write mask.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using StateList = std::vector<std::pair<int64_t, int64_t>>;

// Gives each test a display device in an 800 x 600 windowed mode, on a layer that writes down what
// it is sent. The tests drive the device and compare two views of the outcome: what reached the
// layer, read through Layer(), and what the device believes is set, read from its caches. A test
// first brings the device to a known state, clears the record, makes the call it is about and then
// looks at what was added. SentStates, Apply, Texture and GiveStages shorten those steps.
class RenderStateTest : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, before the engine is created. A fatal assertion in SetUp
        // makes GoogleTest skip the test body, so tests may use device_ without checking it.
        NullGraphicsTest::SetUp();
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        // Recording starts after the video mode is set, and both records are emptied. The states
        // sent while the device was being created therefore don't appear in a test's lists or
        // counts.
        Layer()->RecordCalls(true);
        Layer()->ClearRecordedCalls();
        // The sampler, stage and texture call counters are a record apart from the layer's call
        // list and need their own reset.
        gfx::ResetStateRecord();
    }

    // Goes through device_, so neither this nor the helpers built on it can be used before SetUp
    // has fetched the device.
    gfx::Device* Layer() const { return device_->GetAPIDevice(); }

    // The render states sent since the record was last cleared, in order.
    StateList SentStates() const
    {
        // Filters the record by call name and keeps call.a, the state, and call.b, its value.
        // Order is preserved, so comparing with a StateList also checks the order in which the
        // device sends its states.
        StateList sent;
        for (const gfx::LayerCall& call : Layer()->GetRecordedCalls())
            if (std::strcmp(call.name, "SetRenderState") == 0)
                sent.emplace_back(call.a, call.b);
        return sent;
    }

    // Clears the record first, so the result holds just what this one word caused. Tests call
    // ApplyRenderFlags directly where the step is mere preparation.
    StateList Apply(uint32_t flags, uint32_t blendWord, uint32_t reference)
    {
        Layer()->ClearRecordedCalls();
        device_->ApplyRenderFlags(flags, blendWord, reference);
        return SentStates();
    }

    // A 4 x 4 texture the device can make resident.
    cubeTexture* Texture(const char* name)
    {
        cubeTexture* texture = nullptr;
        // A failed creation comes back as null, which callers assert on before using the texture.
        if (cubeEngine::CreateTexture(&texture, name, 4, 4, 8, 1, kSurfaceSystemTexture, 0) != 0)
            return nullptr;
        return texture;
    }

    // A material whose current level has one stage per texture.
    static void GiveStages(cubeMaterial& material, const std::vector<cubeTexture*>& textures)
    {
        // ASSERT_EQ returns from this helper only. The calling test carries on, with the failure
        // noted.
        ASSERT_EQ(material.AllocStages(static_cast<int>(textures.size())), 0);
        material.SetLevelFirstStage(0, 1);
        material.SetLevelStageCount(static_cast<int>(textures.size()), 1);
        for (size_t i = 0; i < textures.size(); ++i) {
            material.stages[i].texture = textures[i];
            textures[i]->AddReference(); // the stage holds one, as a loaded stage does
            material.stages[i].mipFilter = 1;
            // The tests expect address value 1 to arrive at the sampler as clamping in U, and the
            // bias of 0.25 to be added to the device's own.
            material.stages[i].address[0] = 1;
            material.stages[i].lodBias = 0.25f;
        }
    }

    // Taken from the engine in SetUp.
    cubeDirectX* device_ = nullptr;
};

// ---- Render flags ----

TEST_F(RenderStateTest, TheSameFlagWordSendsNothingButANewReferenceOrBlendWord)
{
    // Each case gives a first word and a second call with the same flags. In a blend word the low
    // half is the source factor and the high half the destination: 0x60005 to 0x20005 leaves
    // source 5 alone and changes destination 6 to 2, so one state is sent. The new reference or
    // blend word counts only while alpha test (0x1) or blending (0x800) is on.
    const struct {
        const char* what;
        uint32_t flags;
        uint32_t blend;
        uint32_t reference;
        uint32_t secondBlend;
        uint32_t secondReference;
        StateList second;
    } cases[] = {
        {"unchanged", 0x1 | 0x800 | 0x400 | 0x10, 0x60005, 100, 0x60005, 100, {}},
        {"new reference with alpha test", 0x1, 0x10002, 100, 0x10002, 120, {{gfx::kRsAlphaRef, 120}}},
        {"new reference without alpha test", 0x100, 0x10002, 100, 0x10002, 120, {}},
        {"new blend word with blending", 0x800, 0x60005, 0, 0x20005, 0, {{gfx::kRsDestBlend, 2}}},
        {"new blend word without blending", 0x100, 0x60005, 0, 0x20005, 0, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The cases share one device, so the first call replaces whatever the previous case left
        // behind. Only the second call is compared.
        Apply(entry.flags, entry.blend, entry.reference);
        EXPECT_EQ(Apply(entry.flags, entry.secondBlend, entry.secondReference), entry.second);
    }
}

// Starts from a word that differs from the next one in each of the states listed, so none is held
// back as already set. 0x60005 splits into source 5, source alpha, and destination 6, inverse
// source alpha, and the reference moves from 63 to 40.
TEST_F(RenderStateTest, AFlagWordSendsEachChangedStateOnce)
{
    device_->ApplyRenderFlags(0x100, 0x10002, 63);
    const StateList sent = Apply(0x1 | 0x4 | 0x10 | 0x400 | 0x800, 0x60005, 40);
    EXPECT_EQ(sent, (StateList{{gfx::kRsCullMode, gfx::kCullNone},
                               {gfx::kRsSpecularEnable, 1},
                               {gfx::kRsAlphaTestEnable, 1},
                               {gfx::kRsAlphaBlendEnable, 1},
                               {gfx::kRsSrcBlend, gfx::kBlendSrcAlpha},
                               {gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha},
                               {gfx::kRsShadeMode, gfx::kShadeFlat},
                               {gfx::kRsAlphaRef, 40}}));
    // Back: culling returns to the device's cull mode, and Gouraud shading when its bit
    // turns on again.
    EXPECT_EQ(Apply(0x100, 0x60005, 40), (StateList{{gfx::kRsCullMode, device_->GetCullMode()},
                                                    {gfx::kRsSpecularEnable, 0},
                                                    {gfx::kRsAlphaTestEnable, 0},
                                                    {gfx::kRsAlphaBlendEnable, 0},
                                                    {gfx::kRsSrcBlend, gfx::kBlendOne},
                                                    {gfx::kRsDestBlend, gfx::kBlendZero},
                                                    {gfx::kRsShadeMode, gfx::kShadeGouraud}}));
    // The second flat bit shades flat too.
    EXPECT_EQ(Apply(0x20, 0, 0), (StateList{{gfx::kRsShadeMode, gfx::kShadeFlat}}));
}

// Bit 0x1000 turns blending on by itself, without 0x800, and overrides the factors passed in.
TEST_F(RenderStateTest, AdditiveBlendingIsOneOneWhateverTheBlendWord)
{
    for (uint32_t blend : {0x60005u, 0x10002u, 0x20002u, 0x30009u}) {
        SCOPED_TRACE(blend);
        // Runs the device through alpha blending and back to opaque, so each blend word starts
        // from the same factors, one and zero, and the additive factors have to be sent afresh.
        device_->ApplyRenderFlags(0x100, 0x10002, 0);
        Apply(0x900, 0x60005, 0);
        Apply(0x100, 0, 0);
        device_->ApplyRenderFlags(0x1100, blend, 0);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsAlphaBlendEnable), 1u);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsSrcBlend), gfx::kBlendOne);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsDestBlend), gfx::kBlendOne);
        // The cache holds the word in effect, not the one passed: 0x30009 goes in and 0x20002, one
        // in both halves, is remembered. A later comparison is then made against what the layer
        // really has.
        EXPECT_EQ(device_->GetBlendWordCache(), 0x20002u);
    }
}

// Turning blending off restores source one and destination zero, word 0x10002, sending only the
// halves that differ. With 0x60002 the source is already 2, so only the destination goes from 6 to
// 1. With 0x10002 both match and just the enable state is sent.
TEST_F(RenderStateTest, BlendingOffGoesBackToOneZeroWhereTheFactorsDiffer)
{
    const struct {
        uint32_t cached;
        StateList sent;
    } cases[] = {
        {0x60005, {{gfx::kRsAlphaBlendEnable, 0}, {gfx::kRsSrcBlend, gfx::kBlendOne}, {gfx::kRsDestBlend, gfx::kBlendZero}}},
        {0x60002, {{gfx::kRsAlphaBlendEnable, 0}, {gfx::kRsDestBlend, gfx::kBlendZero}}},
        {0x10002, {{gfx::kRsAlphaBlendEnable, 0}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.cached);
        // Blending on with the case's word puts its two factors into the cache before the measured
        // call turns blending off.
        device_->ApplyRenderFlags(0x900, entry.cached, 0);
        EXPECT_EQ(Apply(0x100, entry.cached, 0), entry.sent);
        // Whatever the word passed along with blending off, the cache ends on one and zero, so the
        // next blended word is compared with the true factors.
        EXPECT_EQ(device_->GetBlendWordCache(), 0x10002u);
    }
}

// ---- Culling ----

TEST_F(RenderStateTest, SetCullModeBypassesTheRenderStateCache)
{
    device_->ApplyRenderFlags(0x100, 0x10002, 63);
    // Read before SetCullMode, to show below that the cache keeps this value while the layer
    // already has the new one.
    const uint32_t cached = device_->GetRenderStateCache(gfx::kRsCullMode);
    // A mode other than the cached one, whichever the device started with.
    const uint32_t mode = cached == gfx::kCullCCW ? gfx::kCullCW : gfx::kCullCCW;
    // Writes straight to the layer and changes the device's cull mode, but not the cached state.
    // Code that reads the cache after this call sees the old mode until a flag word changes
    // culling.
    device_->SetCullMode(int(mode));
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), mode);
    EXPECT_EQ(device_->GetRenderStateCache(gfx::kRsCullMode), cached);
    // Culling off and back on again uses the new mode.
    device_->ApplyRenderFlags(0x104, 0x10002, 63);
    // None differs from the stale cached mode, so it is sent and the cache is right again. The
    // next word with culling then differs from None and sends the new mode.
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), gfx::kCullNone);
    device_->ApplyRenderFlags(0x100, 0x10002, 63);
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), mode);
}

// A view decides the winding order: a mirrored view culls counter-clockwise, an unmirrored one
// clockwise. Setting a view also overrides a culling-off word that was in force, which is why the
// stored flag word has to change with it.
TEST_F(RenderStateTest, SetViewportSetsTheCullOrderAndLetsTheNextWordDecideCulling)
{
    cubeView view;
    view.viewportLeft = 10;
    view.viewportTop = 20;
    view.viewportWidth = 300;
    view.viewportHeight = 200;
    const struct {
        uint32_t viewFlags;
        // Mirrored comes twice, so the mode is seen to change in both directions, whichever one
        // the device started with.
        uint32_t cull;
    } cases[] = {{kViewMirrored, gfx::kCullCCW}, {0, gfx::kCullCW}, {kViewMirrored, gfx::kCullCCW}};
    for (const auto& entry : cases) {
        view.flags = entry.viewFlags;
        device_->SetViewport(&view);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), entry.cull);
        EXPECT_EQ(device_->GetCullMode(), int(entry.cull));
    }
    const gfx::Viewport& viewport = Layer()->GetViewport();
    EXPECT_EQ(viewport.x, 10);
    EXPECT_EQ(viewport.y, 20);
    EXPECT_EQ(viewport.width, 300);
    EXPECT_EQ(viewport.height, 200);
    EXPECT_EQ(viewport.minZ, 0.0f);
    EXPECT_EQ(viewport.maxZ, 1.0f);
    // The record is the callers' own: the layer's viewport stays.
    device_->SetViewportRecord(1, 2, 3, 4, 5, 6);
    // The record is read back as six consecutive integers from the returned pointer.
    EXPECT_EQ(std::vector<int32_t>(device_->GetViewportRecord(), device_->GetViewportRecord() + 6),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Layer()->GetViewport().width, 300);

    // Culling off, then a view of the mode last chosen: the view culls again (device and
    // cache), the word loses its culling bit, and the same word again turns culling off.
    for (const uint32_t viewFlags : {0u, kViewMirrored}) {
        view.flags = viewFlags;
        device_->SetViewport(&view);
        const uint32_t cull = viewFlags ? gfx::kCullCCW : gfx::kCullCW;
        device_->ApplyRenderFlags(0x104, 0x10002, 63);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), gfx::kCullNone);
        // The device's cull mode already equals this view's, yet the layer is at None. Comparing
        // modes alone would skip the call and leave culling off.
        device_->SetViewport(&view);
        // The stored word goes from 0x104 to 0x100. If it stayed at 0x104, the same word below
        // would count as unchanged and send nothing, leaving culling on for geometry that asked
        // for none.
        EXPECT_EQ(device_->GetRenderFlags(), 0x100u);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), cull);
        // The cache must follow too. Were it still at None, the None sent for the next word would
        // be dropped as already set.
        EXPECT_EQ(device_->GetRenderStateCache(gfx::kRsCullMode), cull);
        Layer()->ClearRecordedCalls();
        device_->ApplyRenderFlags(0x104, 0x10002, 63);
        EXPECT_EQ(device_->GetRenderFlags(), 0x104u);
        EXPECT_EQ(SentStates(), (StateList{{gfx::kRsCullMode, gfx::kCullNone}}));
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), gfx::kCullNone);
        // A word with culling culls by the view's mode again.
        device_->ApplyRenderFlags(0x100, 0x10002, 63);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsCullMode), cull);
    }
}

// ---- Transforms ----

TEST_F(RenderStateTest, ATransformReachesTheLayerOnlyWhenItChanges)
{
    float matrix[16] = {};
    // The elements are 1 to 16, all different, so a transposed or shifted copy fails the byte
    // comparison.
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i + 1);
    // The device's transform kinds and the layer's are separate numberings; each row pairs the
    // two.
    const struct {
        int kind;
        int layerKind;
    } kinds[] = {{kTransformKindWorld, gfx::kTransformWorld},
                 {kTransformKindView, gfx::kTransformView},
                 {kTransformKindProjection, gfx::kTransformProjection}};
    for (const auto& entry : kinds) {
        SCOPED_TRACE(entry.kind);
        Layer()->ClearRecordedCalls();
        device_->SetTransform(entry.kind, matrix);
        // The second call passes the same contents and must not reach the layer, hence one
        // recorded call.
        device_->SetTransform(entry.kind, matrix);
        EXPECT_EQ(Layer()->CountRecordedCalls("SetTransform"), 1);
        EXPECT_EQ(std::memcmp(Layer()->GetTransform(entry.layerKind), matrix, sizeof matrix), 0);
        // Changes only the last element, so a comparison that stopped early would miss it. The
        // array stays changed for the next kind, which is compared with its own earlier matrix.
        matrix[15] += 1.0f;
        device_->SetTransform(entry.kind, matrix);
        EXPECT_EQ(Layer()->CountRecordedCalls("SetTransform"), 2);
    }
    Layer()->ClearRecordedCalls();
    // Values that are none of the three kinds are ignored rather than passed through to the layer.
    for (int kind : {0, 3, 5, 256})
        device_->SetTransform(kind, matrix);
    EXPECT_EQ(Layer()->CountRecordedCalls("SetTransform"), 0);
}

// ---- Streams and programs ----

// A one-pass shader with a programmable vertex stage of the layout and a pixel stage,
// made as a description file makes it.
cubeShader* ProgrammableShader(const char* name)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    // Assembles a stub program for the given entry name and profile. The length leaves out the
    // terminating zero. A failed assembly is not reported here; code simply stays null if nothing
    // was written to it.
    auto compile = [device](const std::string& entry, const char* profile) {
        void* code = nullptr;
        const char text[] = "void f() {}";
        device->AssembleShader(text, sizeof text - 1, nullptr, entry.c_str(), profile, 0, &code, 0, 0);
        return code;
    };
    const std::string vertexName = std::string("vs") + name;
    const std::string pixelName = std::string("ps") + name;
    auto* vertex = new cubeVertexShader;
    if (vertex->Create("", vertexName.c_str(), device->FindDeclarationOrNull("PSHADEDECL"), compile(vertexName, "vs_2_0"),
                       0) != 0) {
        // The vertex stage isn't in the library yet, so this function still owns it and has to
        // delete it.
        delete vertex;
        return nullptr;
    }
    device->GetShaderLibrary().AddVertexShader(vertex);
    auto* pixel = new cubePixelShader;
    if (pixel->Create("", pixelName.c_str(), compile(pixelName, "ps_2_0")) != 0) {
        // Only the pixel stage is deleted here: the vertex stage has already been handed to the
        // library.
        delete pixel;
        return nullptr;
    }
    device->GetShaderLibrary().AddPixelShader(pixel, 1);
    // The shader refers to its stages by name, so both are added to the library before it is
    // created.
    return device->CreateShader(name, 2, "", vertexName.c_str(), pixelName.c_str(), nullptr, 1);
}

// A pass is bound in one of two ways: with a declaration and programs, or with a vertex format and
// no vertex program. Changing from one to the other has to remove what the first one left on the
// layer.
TEST_F(RenderStateTest, SetShaderBindsADeclarationOrAVertexFormatAndItsProgramsOnce)
{
    cubeShader* programmable = ProgrammableShader("PROGRAMMABLE");
    cubeShader* fixed = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_TRUE(programmable && fixed);
    cubeVertexShader* vertex = programmable->GetPassVertexShader(0, 0);
    cubePixelShader* pixel = programmable->GetPassPixelShader(0);
    ASSERT_TRUE(vertex->shader && vertex->declaration && pixel->shader);
    const uint32_t fixedFormat = fixed->GetPassVertexShader(0, 0)->fvf;
    // A null program marks the fixed-function pass, whose layout comes from fvf instead of a
    // declaration.
    ASSERT_EQ(fixed->GetPassVertexShader(0, 0)->shader, nullptr);

    // The second round binds the programmable shader after the fixed one. It must send its three
    // calls again, which fails if the cache still remembers the programs that were taken off in
    // between.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Layer()->ClearRecordedCalls();
        device_->SetShader(nullptr, programmable, 0, 0);
        EXPECT_EQ(Layer()->GetVertexDeclaration(), vertex->declaration);
        EXPECT_EQ(Layer()->GetVertexShader(), vertex->shader);
        EXPECT_EQ(Layer()->GetPixelShader(), pixel->shader);
        EXPECT_EQ(device_->currentShader, programmable);
        device_->SetShader(nullptr, programmable, 0, 0);
        // Declaration, vertex program and pixel program make three calls, and the repeated
        // SetShader adds none.
        EXPECT_EQ(Layer()->GetRecordedCalls().size(), 3u);

        Layer()->ClearRecordedCalls();
        device_->SetShader(nullptr, fixed, 0, 0);
        EXPECT_EQ(Layer()->GetVertexDeclaration(), nullptr);
        EXPECT_EQ(Layer()->GetVertexShader(), nullptr);
        EXPECT_EQ(Layer()->GetFVF(), fixedFormat);
        // The number of calls for the fixed shader is not itself under test, so it is read here
        // and only required not to grow.
        const size_t calls = Layer()->GetRecordedCalls().size();
        device_->SetShader(nullptr, fixed, 0, 0);
        EXPECT_EQ(Layer()->GetRecordedCalls().size(), calls);
    }

    // A chunk's own shader wins over the one asked for.
    cubeVertexGroup chunk;
    chunk.shader = programmable;
    device_->SetShader(&chunk, fixed, 0, 0);
    EXPECT_EQ(Layer()->GetVertexShader(), vertex->shader);
}

// Each stream kind has its own place on the layer: geometry on stream 0, the first texture
// coordinates on stream 3. The device remembers what is bound to each and sends a stream only when
// it differs.
TEST_F(RenderStateTest, SetupGeometryBindsTheStreamsOfItsKindsOnce)
{
    cubeShader* programmable = ProgrammableShader("PROGRAMMABLE");
    ASSERT_NE(programmable, nullptr);
    cubeView view;
    cubeVertexBuffer* separate = nullptr;
    cubeVertexBuffer* screen = nullptr;
    // Two kinds give this buffer two separate streams, while the screen buffer keeps its vertices
    // in one interleaved stream.
    ASSERT_EQ(device_->CreateVertexBuffer(&separate, 10, kStreamGeometry | kStreamTexture0, kBufferWriteOnly), 0);
    ASSERT_EQ(device_->CreateVertexBuffer(&screen, 4, kStreamScreen, kBufferWriteOnly), 0);

    Layer()->ClearRecordedCalls();
    device_->SetupGeometry(nullptr, &view, separate, programmable);
    device_->SetupGeometry(nullptr, &view, separate, programmable);
    EXPECT_EQ(Layer()->CountRecordedCalls("SetStreamSource"), 2);
    // Both start at values the test doesn't expect, so a getter that left them untouched would be
    // noticed.
    uint32_t offset = 1;
    uint32_t stride = 0;
    EXPECT_EQ(Layer()->GetStreamSource(0, &offset, &stride), separate->StreamOf(kStreamGeometry)->buffer);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(stride, 32u);
    EXPECT_EQ(Layer()->GetStreamSource(3, nullptr, &stride), separate->StreamOf(kStreamTexture0)->buffer);
    // The use count rises with each setup, even the second one, where no stream had to be sent.
    EXPECT_EQ(separate->useCount, 2);
    EXPECT_NE(Layer()->GetVertexShader(), nullptr);

    // Screen vertices are drawn pre-transformed, without programs or declaration.
    device_->SetupGeometry(nullptr, &view, screen, programmable);
    EXPECT_EQ(Layer()->GetStreamSource(0, nullptr, &stride), screen->interleaved->buffer);
    EXPECT_EQ(stride, 28u);
    EXPECT_EQ(Layer()->GetVertexShader(), nullptr);
    EXPECT_EQ(Layer()->GetPixelShader(), nullptr);
    EXPECT_EQ(Layer()->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(Layer()->GetFVF(), 0x144u);

    // Nothing to draw from: the programs go, the streams stay.
    device_->SetupGeometry(nullptr, &view, separate, programmable);
    device_->SetupGeometry(nullptr, &view, nullptr, programmable);
    EXPECT_EQ(Layer()->GetVertexShader(), nullptr);
    EXPECT_EQ(Layer()->GetPixelShader(), nullptr);

    // SetStreams without a stream set forgets stream 0, so the same stream is sent again.
    Layer()->ClearRecordedCalls();
    device_->SetStreams(nullptr, separate);
    // Stream 0 and stream 3 still hold this buffer, so nothing is sent.
    EXPECT_EQ(Layer()->CountRecordedCalls("SetStreamSource"), 0);
    device_->SetStreams(nullptr);
    device_->SetStreams(nullptr, separate);
    // One call, not two: only stream 0 was forgotten, and stream 3 is still known to be bound.
    EXPECT_EQ(Layer()->CountRecordedCalls("SetStreamSource"), 1);

    device_->ReleaseVertexBuffer(separate, 0);
    device_->ReleaseVertexBuffer(screen, 0);
}

// ---- Material stages ----

TEST_F(RenderStateTest, AStageTextureThatCannotBeResidentStopsTheBinding)
{
    cubeTexture* first = Texture("FIRST");
    cubeTexture* second = Texture("SECOND");
    ASSERT_TRUE(first && second);
    cubeMaterial material;
    GiveStages(material, {first, second});
    // Makes the layer's texture creation fail until the entry is cleared. It takes effect because
    // the textures get their layer object only when the material is bound, not when Texture()
    // creates them.
    gfx::GetNullScript().failures["CreateTexture"] = gfx::kErrInvalidCall;
    const int binds = gfx::TextureCallCount();
    const int samplerStates = gfx::SamplerStateCallCount();
    EXPECT_FALSE(device_->SetMaterialStages(&material, nullptr));
    EXPECT_EQ(gfx::TextureCallCount(), binds);
    EXPECT_EQ(gfx::SamplerStateCallCount(), samplerStates);
    EXPECT_EQ(device_->GetSamplerState(0).texture, nullptr);
    EXPECT_EQ(device_->GetSamplerState(1).texture, nullptr);

    gfx::GetNullScript().failures.clear();
    // The same material binds once creation works, so a failed attempt leaves no lasting mark on
    // the textures.
    EXPECT_TRUE(device_->SetMaterialStages(&material, nullptr));
    EXPECT_EQ(device_->GetSamplerState(0).texture, first);
    EXPECT_EQ(device_->GetSamplerState(1).texture, second);
}

// Twelve stages meet eight samplers: the first eight are bound and the last four are passed over
// without an error, as the call still returns true.
TEST_F(RenderStateTest, StagesAreBoundUpToTheSamplerCountAndTheNextOneIsDisabled)
{
    ASSERT_EQ(device_->GetSamplerCount(), 8);
    std::vector<cubeTexture*> textures;
    for (int i = 0; i < 12; ++i) {
        textures.push_back(Texture(("STAGE" + std::to_string(i)).c_str()));
        ASSERT_NE(textures.back(), nullptr);
    }
    cubeMaterial twelve;
    GiveStages(twelve, textures);
    // Set before binding, because the device's bias is added to each stage's own: 0.5 + 0.25 =
    // 0.75.
    device_->SetLodBias(0.5f);
    EXPECT_TRUE(device_->SetMaterialStages(&twelve, nullptr));
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(device_->GetSamplerState(c).texture, textures[size_t(c)]);
        EXPECT_NE(device_->GetTextureStage(c).colorPreset, 0);
        EXPECT_EQ(device_->GetTextureStage(c).texCoordIndex, c);
        EXPECT_FLOAT_EQ(device_->GetSamplerState(c).lodBias, 0.75f);
        EXPECT_EQ(gfx::LastSamplerState(c, gfx::kSamplerAddressU), int64_t(gfx::kAddressClamp));
        // A texture knows the sampler it sits on, and -1 means it is on none, as for textures 8 to
        // 11 below.
        EXPECT_EQ(textures[size_t(c)]->boundSampler, c);
    }
    for (size_t c = 8; c < textures.size(); ++c)
        EXPECT_EQ(textures[c]->boundSampler, -1);

    // Three stages: stage 3 is switched off.
    cubeMaterial three;
    // These textures are already on samplers 0 to 2. The new material takes a further reference on
    // each.
    GiveStages(three, {textures[0], textures[1], textures[2]});
    EXPECT_TRUE(device_->SetMaterialStages(&three, nullptr));
    // Stage 3 was in use by the twelve-stage material. Without switching it off, its old texture
    // would go on colouring a three-stage material. A disabled colour operation ends the
    // fixed-function chain.
    EXPECT_EQ(device_->GetTextureStage(3).colorPreset, 0);
    EXPECT_EQ(gfx::LastStageState(3, gfx::kStageColorOp), int64_t(gfx::kOpDisable));
}

// ---- Samplers ----

TEST_F(RenderStateTest, LodBiasReachesEverySamplerOnce)
{
    device_->SetLodBias(0.5f);
    const int count = device_->GetSamplerCount();
    // One call per sampler, counted from the reset in SetUp. Setting the same bias again leaves
    // the count where it is.
    EXPECT_EQ(gfx::SamplerStateCallCount(), count);
    for (int n = 0; n < count; ++n) {
        float bias = 0.0f;
        // The layer takes the bias as the bit pattern of a float in an integer state, so the bits
        // are copied back into a float. No arithmetic touches 0.5, so exact equality holds.
        const uint32_t bits = static_cast<uint32_t>(gfx::LastSamplerState(n, gfx::kSamplerMipLodBias));
        std::memcpy(&bias, &bits, sizeof bias);
        EXPECT_EQ(bias, 0.5f) << n;
    }
    device_->SetLodBias(0.5f);
    EXPECT_EQ(gfx::SamplerStateCallCount(), count);
}

// Quality is the anisotropy asked for. Values 0 and 1 give linear filtering, 4 gives anisotropy 4,
// and 32 is cut to the device's maximum of 16. Without the mip-linear flag, even quality 4 falls
// back to linear, with anisotropy 0.
TEST_F(RenderStateTest, FilterQualityChoosesTheFilterAndAnisotropy)
{
    ASSERT_EQ(device_->GetMaxAnisotropy(), 16);
    const uint32_t filterBits = kDeviceFlagMipLinear | kDeviceFlagMinAnisotropic | kDeviceFlagMagAnisotropic;
    const struct {
        uint32_t flags;
        int quality;
        uint32_t filter;
        int anisotropy;
        int linearMip;
    } cases[] = {
        {filterBits, 0, gfx::kFilterLinear, 1, 0},
        {filterBits, 1, gfx::kFilterLinear, 1, 1},
        {filterBits, 4, gfx::kFilterAnisotropic, 4, 1},
        {filterBits, 32, gfx::kFilterAnisotropic, 16, 1},
        {filterBits & ~kDeviceFlagMipLinear, 4, gfx::kFilterLinear, 0, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(::testing::Message() << "quality " << entry.quality << " flags " << entry.flags);
        // The three bits are cleared before the case's own are added; otherwise the last case
        // would inherit mip-linear from the one before it.
        device_->ClearFlags(filterBits);
        device_->AddFlags(entry.flags);
        // Sets each sampler to the opposite of the expected value, so the check below passes only
        // if SetFilterQuality wrote it.
        for (int n = 0; n < 8; ++n)
            device_->GetSamplerState(n).linearMip = entry.linearMip ? 0 : 1;
        // Sampler argument -1 applies the quality to all samplers; the next test passes a single
        // index.
        EXPECT_EQ(device_->SetFilterQuality(entry.quality, -1), 0);
        EXPECT_EQ(device_->GetCurrentAnisotropy(), entry.anisotropy);
        for (int n = 0; n < device_->GetSamplerCount(); ++n) {
            EXPECT_EQ(gfx::LastSamplerState(n, gfx::kSamplerMinFilter), int64_t(entry.filter));
            EXPECT_EQ(gfx::LastSamplerState(n, gfx::kSamplerMagFilter), int64_t(entry.filter));
            EXPECT_EQ(gfx::LastSamplerState(n, gfx::kSamplerMaxAnisotropy), entry.anisotropy);
        }
        // Leaves out the last case, where the quality is not 0 and mip-linear is off. The
        // linearMip given in that row is not checked.
        if (entry.quality == 0 || (entry.flags & kDeviceFlagMipLinear)) {
            for (int n = 0; n < 8; ++n)
                EXPECT_EQ(device_->GetSamplerState(n).linearMip, entry.linearMip) << n;
        }
    }
}

// The minification and magnification flags each decide whether their filter is sent at all, and
// the sampler argument limits the change to one sampler.
TEST_F(RenderStateTest, FilterStatesFollowTheDeviceFlagsAndTheSamplerArgument)
{
    const struct {
        uint32_t flags;
        bool minification;
        bool magnification;
    } cases[] = {{0, false, false},
                 {kDeviceFlagMinAnisotropic, true, false},
                 {kDeviceFlagMagAnisotropic, false, true},
                 {kDeviceFlagMinAnisotropic | kDeviceFlagMagAnisotropic, true, true}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.flags);
        device_->ClearFlags(kDeviceFlagMinAnisotropic | kDeviceFlagMagAnisotropic);
        // Mip-linear is kept on in each case, since without it quality 4 would give anisotropy 0
        // rather than the 4 expected below.
        device_->AddFlags(entry.flags | kDeviceFlagMipLinear);
        // Reset after the flags are set, so that -1 from LastSamplerState means SetFilterQuality
        // sent nothing for that state.
        gfx::ResetStateRecord();
        device_->SetFilterQuality(4, 2);
        for (int n = 0; n < 8; ++n) {
            const bool chosen = n == 2;
            EXPECT_EQ(gfx::LastSamplerState(n, gfx::kSamplerMinFilter) != -1, chosen && entry.minification) << n;
            EXPECT_EQ(gfx::LastSamplerState(n, gfx::kSamplerMagFilter) != -1, chosen && entry.magnification) << n;
            // The anisotropy goes to sampler 2 in each case, even with neither filter flag set.
            EXPECT_EQ(gfx::LastSamplerState(n, gfx::kSamplerMaxAnisotropy), chosen ? 4 : -1) << n;
        }
    }
}

// ---- Fog and colour writing ----

TEST_F(RenderStateTest, FogStatesComeFromTheSceneMode)
{
    cubeScene scene;
    scene.SetFogColor(0x12, 0x34, 0x56);
    scene.SetFogStart(10.0f);
    scene.SetFogEnd(110.0f);
    scene.SetFogDensity(0.5f);
    // Pairs the scene's fog modes with the layer's vertex fog modes, which are separate sets of
    // constants.
    const struct {
        int32_t mode;
        uint32_t vertexMode;
    } cases[] = {{kFogExp, gfx::kFogExp}, {kFogExp2, gfx::kFogExp2}, {kFogLinear, gfx::kFogLinear}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.mode);
        scene.SetFogMode(entry.mode);
        device_->SetFog(&scene);
        EXPECT_EQ(device_->FogActive(), 1);
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsFogVertexMode), entry.vertexMode);
        // The three components pack with the first one highest: 0x12, 0x34 and 0x56 become
        // 0x123456.
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsFogColor), 0x123456u);
        float end = 0.0f;
        // The fog end travels as the bits of a float, like the level-of-detail bias.
        const uint32_t bits = Layer()->GetRenderState(gfx::kRsFogEnd);
        std::memcpy(&end, &bits, sizeof end);
        EXPECT_EQ(end, 110.0f);
    }
    // Unchanged values are not sent again.
    Layer()->ClearRecordedCalls();
    device_->SetFog(&scene);
    EXPECT_TRUE(SentStates().empty());

    // With no fog the device reports it inactive and clears the layer's enable state.
    scene.SetFogMode(kFogNone);
    device_->SetFog(&scene);
    EXPECT_EQ(device_->FogActive(), 0);
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsFogEnable), 0u);
}

TEST_F(RenderStateTest, TheColourWriteMaskKeepsAllItsBitsAndSendsFour)
{
    // 0x1F has five bits. The layer gets the low four, 0xF, while the device keeps the full word
    // for GetColorWriteMask.
    device_->SetColorWriteMask(0x1F);
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsColorWriteEnable), 0xFu);
    EXPECT_EQ(device_->GetColorWriteMask(), 0x1Fu);
    device_->SetColorWriteMask(0x3);
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsColorWriteEnable), 0x3u);
}

TEST_F(RenderStateTest, DeviceCreationSendsItsStatesThroughTheCache)
{
    // The defaults are in the cache: sending one again costs nothing.
    EXPECT_EQ(device_->GetRenderStateCache(gfx::kRsZFunc), gfx::kCmpLessEqual);
    EXPECT_EQ(device_->GetRenderStateCache(gfx::kRsAlphaRef), 63u);
    EXPECT_EQ(device_->GetRenderFlags(), 0x100u);
    // Both calls repeat the creation values, and SetUp has already cleared the record, so an empty
    // list shows that the cache held them back.
    device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
    device_->ApplyRenderFlags(0x100, 0x10002, 63);
    EXPECT_TRUE(SentStates().empty());
    // A different value does get through, so the empty list above was not the result of
    // SetRenderState sending nothing at all.
    device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpEqual);
    EXPECT_EQ(SentStates(), (StateList{{gfx::kRsZFunc, gfx::kCmpEqual}}));
}

} // namespace
