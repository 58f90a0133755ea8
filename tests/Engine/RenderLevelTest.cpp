// The display device drawing the render levels of hand-filled draw rows, and the passes
// of a scene, on the graphics layer's null back end: what each draw is drawn with, what
// the level restores after it, and the order of clears, levels, particle systems, the
// colour boost and the pass callbacks.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeParticleSystem.h"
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

// What the device did, one line per step, in the order it did it.
std::vector<std::string> gEvents;

// The display device with its levels and clears written to gEvents.
class LoggingDevice : public cubeDirectX {
public:
    // The engine calls this to build its display device, so the device that GetDirectX hands back
    // is this logging one. The argument is not used, and the caller takes the new object.
    static cubeGraphicsDevice* Make(uint32_t) { return new LoggingDevice; }

    // The clip planes are read before the base class draws, the colour boost and fog afterwards,
    // and the line is written last. The suffixes come in a fixed order, so a line reads "level 0 z
    // clear far planes"; the expected lists compare whole strings and depend on that order.
    int DrawRenderLevel(cubeScene* scene, cubeView* view, int level, bool zWrite, bool clear) override
    {
        float nearPlane = 0.0f;
        float farPlane = 0.0f;
        // Without a view both planes stay 0, which does not match the far pair below.
        if (view)
            view->GetClipPlanes(&nearPlane, &farPlane);
        const int result = cubeDirectX::DrawRenderLevel(scene, view, level, zWrite, clear);
        std::string line = "level " + std::to_string(level) + (zWrite ? " z" : "") + (clear ? " clear" : "");
        // The fixture's view has planes 0.5 and 300, so 1 and 10000 can be seen here only if the
        // scene drawing swapped them in.
        if (nearPlane == 1.0f && farPlane == 10000.0f)
            line += " far planes";
        // An exact comparison of floats holds because the same constant is expected back
        // unchanged; a boost that had been through arithmetic could miss it.
        if (GetMaterialColourBoost()[0] == 0.235f)
            line += " boost";
        // The fog state is read from the layer after the level is drawn, so it is what the level
        // leaves behind rather than what a single draw used.
        if (GetAPIDevice()->GetRenderState(gfx::kRsFogEnable))
            line += " fog";
        gEvents.push_back(line);
        return result;
    }

    // The clear is logged before it is carried out. Flags of 0 stand for a full clear, and a
    // combination other than depth alone becomes "clear other", which matches no line of the
    // expected order.
    int Clear(cubeView* view, uint32_t flags) override
    {
        gEvents.push_back(flags == 0 ? "clear all" : flags == kClearDepth ? "clear depth" : "clear other");
        return cubeDirectX::Clear(view, flags);
    }
};

// A particle system that logs its name instead of drawing, so the tests see when it is called
// without giving it particles or buffers.
class LoggedParticles : public cubeParticleSystem {
public:
    explicit LoggedParticles(std::string name) : name_(std::move(name)) {}
    void Render(cubeScene*, cubeView*) override { gEvents.push_back("particles " + name_); }

private:
    std::string name_;
};

// Notes the pass number and whether the far planes are still on the view at that moment. Only the
// near plane is asked for, since 1.0 already tells the far planes from the fixture's 0.5.
void LogPass(int pass, cubeView* view)
{
    float nearPlane = 0.0f;
    view->GetClipPlanes(&nearPlane, nullptr);
    gEvents.push_back("pass " + std::to_string(pass) + (nearPlane == 1.0f ? " far planes" : ""));
}
// Registered first and then replaced by LogPass. Its line is missing from the expected events, so
// the test fails if the device keeps calling it.
void OtherPassCallback(int, cubeView*) { gEvents.push_back("replaced callback"); }

// Sets up a windowed device on the null back end, one shader and one pair of buffers that the
// chunks share. Tests queue chunks by hand, draw a level or a scene, then check gEvents and the
// layer's recorded calls.
class RenderLevelTest : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        gEvents.clear();
        // The factory has to be in place before the engine is created and the video mode set, or
        // the device would not be the logging one.
        cubeEngine::SetDeviceFactory(&LoggingDevice::Make);
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        shader_ = device_->FindShader("L0NOLIGHTING", 0);
        ASSERT_NE(shader_, nullptr);
        // Eight vertices and twelve indices hold two chunks of MakeChunk's size, so a second chunk
        // may start at vertex 4 and index 6: 4 + 4 = 8 and 6 + 6 = 12.
        ASSERT_EQ(device_->CreateVertexBuffer(&vertices_, 8, kStreamWorld, kBufferWriteOnly), 0);
        ASSERT_EQ(device_->CreateIndexBuffer(&indices_, 12, kBufferWriteOnly), 0);
        view_.viewportWidth = 800;
        view_.viewportHeight = 600;
        view_.SetClipPlanes(0.5f, 300.0f);
        // Drops whatever starting the device logged; recording of layer calls also starts only
        // now, so tests begin with set-up left out.
        gEvents.clear();
        Layer()->RecordCalls(true);
    }

    void TearDown() override
    {
        // Tear-down runs even when an assertion in SetUp stopped it early, so the device may still
        // be null. The buffers go back to the device before the base class takes the graphics
        // down.
        if (device_) {
            device_->ReleaseVertexBuffer(vertices_, 0);
            device_->ReleaseIndexBuffer(indices_);
        }
        NullGraphicsTest::TearDown();
    }

    gfx::Device* Layer() const { return device_->GetAPIDevice(); }

    // A chunk of two triangles over the test's buffers, drawn at the level.
    void MakeChunk(cubeVertexGroup& chunk, cubeMaterial& material, int level)
    {
        // The chunk keeps plain pointers to the buffers and the material, so the material has to
        // live as long as the chunk may be drawn.
        chunk.vertexBuffer = vertices_;
        chunk.indexBuffer = indices_;
        chunk.vertexCount = 4;
        chunk.indexCount = 6;
        chunk.primitiveType = kPrimitiveTriangleList;
        chunk.primitiveCount = 2;
        // A level draws a chunk only if this matches the level; a chunk queued elsewhere is passed
        // over.
        chunk.drawClass = level;
        chunk.material = &material;
    }

    // The chunk under the shader as a batched level queues it: the material in the
    // shader's list, the chunk in the material's draw list.
    void QueueBatched(int level, cubeVertexGroup& chunk)
    {
        // A negative index means the shader has no entry in this level's row yet. The new entry is
        // the last one, hence count - 1; a second chunk at the same level finds index 0 and adds
        // no entry.
        if (shader_->rowEntries[level] < 0) {
            device_->AppendRowEntry(level)->shader = shader_;
            shader_->rowEntries[level] = device_->GetDrawRow(level).count - 1;
        }
        cubeMaterial* material = chunk.material;
        // The flag keeps a material from entering the shader's list twice, which would draw all of
        // its chunks again for each extra entry.
        if (!material->drawListInUse) {
            material->drawListInUse = true;
            shader_->QueueMaterial(level, material);
        }
        material->AddDrawEntry(&chunk);
    }

    // An entry of a per-chunk level.
    void QueueChunk(int level, cubeVertexGroup& chunk)
    {
        // Each call adds an entry of its own and leaves rowEntries alone. The binding names the
        // one chunk to draw, where a batched entry goes through the shader's materials.
        cubeDrawRowEntry* entry = device_->AppendRowEntry(level);
        entry->shader = shader_;
        entry->binding = &chunk;
    }

    // The layer's values of the states at each indexed draw since the record was cleared,
    // replayed from the values they had then.
    using States = std::map<int64_t, int64_t>;
    // The device skips states that already have the wanted value, so the record alone does not
    // tell what a draw used. The starting values fill that gap: take them with Now before the
    // record is cleared. Only states present in start are followed, and the result has one copy of
    // them per draw.
    std::vector<States> StatesAtDraws(const States& start) const
    {
        std::vector<States> draws;
        States current = start;
        for (const gfx::LayerCall& call : Layer()->GetRecordedCalls()) {
            // For this call a is the state and b its new value.
            if (std::strcmp(call.name, "SetRenderState") == 0 && current.count(call.a))
                current[call.a] = call.b;
            else if (std::strcmp(call.name, "DrawIndexedPrimitive") == 0)
                draws.push_back(current);
        }
        return draws;
    }
    // The states listed here become the keys that StatesAtDraws follows.
    States Now(std::initializer_list<int> states) const
    {
        States values;
        for (int state : states)
            values[state] = Layer()->GetRenderState(state);
        return values;
    }

    cubeDirectX* device_ = nullptr;
    cubeShader* shader_ = nullptr;
    cubeVertexBuffer* vertices_ = nullptr;
    cubeIndexBuffer* indices_ = nullptr;
    cubeScene scene_;
    cubeView view_;
};

// ---- Levels ----

TEST_F(RenderLevelTest, ADepthPrePassDrawsDepthFirstThenTheColourOfEqualDepth)
{
    cubeMaterial material;
    // This flag asks for the depth pre-pass, which takes place only when the level itself does not
    // write depth.
    material.flags |= 0x40000;
    cubeVertexGroup chunk;
    MakeChunk(chunk, material, 2);
    QueueBatched(2, chunk);
    const States start = Now({gfx::kRsZWriteEnable, gfx::kRsColorWriteEnable, gfx::kRsZFunc});
    Layer()->ClearRecordedCalls();
    // The rows are not cleared, so the same chunk is still queued for the second call below.
    device_->DrawRenderLevel(&scene_, &view_, 2, false, false);

    const std::vector<States> draws = StatesAtDraws(start);
    ASSERT_EQ(draws.size(), 2u);
    // The first draw writes depth with every colour channel masked off. The second writes all four
    // channels, mask 0xF, but no depth, and passes only where its depth equals the stored one, so
    // just the nearest surface is coloured.
    EXPECT_EQ(draws[0].at(gfx::kRsColorWriteEnable), 0);
    EXPECT_EQ(draws[0].at(gfx::kRsZWriteEnable), 1);
    EXPECT_EQ(draws[0].at(gfx::kRsZFunc), int64_t(gfx::kCmpLessEqual));
    EXPECT_EQ(draws[1].at(gfx::kRsColorWriteEnable), 0xF);
    EXPECT_EQ(draws[1].at(gfx::kRsZWriteEnable), 0);
    EXPECT_EQ(draws[1].at(gfx::kRsZFunc), int64_t(gfx::kCmpEqual));
    // The level puts the comparison back, or later draws would pass only at equal depth.
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsZFunc), gfx::kCmpLessEqual);

    // With depth writing on for the level the material draws once.
    Layer()->ClearRecordedCalls();
    device_->DrawRenderLevel(&scene_, &view_, 2, true, false);
    EXPECT_EQ(Layer()->CountRecordedCalls("DrawIndexedPrimitive"), 1);
}

// A mark painted on the road lies in the road's plane: a group with a depth bias is drawn
// pulled towards the eye by its steps, and the group drawn after it is not pulled at all.
TEST_F(RenderLevelTest, AGroupWithADepthBiasIsPulledTowardsTheEyeAndOnlyIt)
{
    // Both chunks share one material and so one draw list; the bias has to change between two
    // draws of the same batch.
    cubeMaterial material;
    cubeVertexGroup chunks[2];
    for (cubeVertexGroup& chunk : chunks) {
        MakeChunk(chunk, material, 2);
        QueueBatched(2, chunk);
    }
    chunks[0].flags |= kGroupDepthBias;
    chunks[0].depthBias = 3.0f;
    // The layer takes float states as their 32-bit patterns, so the expected values are converted
    // the same way: -3.0f becomes 0xC0400000.
    const auto bits = [](float value) {
        uint32_t out = 0;
        std::memcpy(&out, &value, sizeof out);
        return int64_t(out);
    };
    const States start = Now({gfx::kRsSlopeScaleDepthBias, gfx::kRsDepthBias});
    Layer()->ClearRecordedCalls();
    device_->DrawRenderLevel(&scene_, &view_, 2, false, false);

    const std::vector<States> draws = StatesAtDraws(start);
    ASSERT_EQ(draws.size(), 2u);
    // A bias of 3 gives a slope scale of -3 and a constant bias of -6, twice the steps; negative
    // values move the depth towards the eye.
    EXPECT_EQ(draws[0].at(gfx::kRsSlopeScaleDepthBias), bits(-3.0f));
    EXPECT_EQ(draws[0].at(gfx::kRsDepthBias), bits(-6.0f));
    EXPECT_EQ(draws[1].at(gfx::kRsSlopeScaleDepthBias), bits(0.0f));
    EXPECT_EQ(draws[1].at(gfx::kRsDepthBias), bits(0.0f));
}

TEST_F(RenderLevelTest, MaterialFlagsChooseDepthWritingAndFogPerDraw)
{
    cubeScene foggy;
    foggy.SetFogMode(kFogLinear);
    // Levels are drawn directly here, not through RenderScene, so the test has to switch the fog
    // on itself.
    device_->SetFog(&foggy);
    // 0x8000 turns depth writing on for the material's draws and 0x10000 turns fog off; 0x18000 is
    // both. The level is drawn with depth writing off, so a 1 in the second column can come only
    // from the flag.
    const struct {
        uint32_t flags;
        int64_t zWrite;
        int64_t fog;
    } cases[] = {{0, 0, 1}, {0x8000, 1, 1}, {0x10000, 0, 0}, {0x18000, 1, 0}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.flags);
        cubeMaterial material;
        material.flags |= entry.flags;
        cubeVertexGroup chunks[2];
        for (cubeVertexGroup& chunk : chunks) {
            MakeChunk(chunk, material, 2);
            QueueBatched(2, chunk);
        }
        const States start = Now({gfx::kRsZWriteEnable, gfx::kRsFogEnable});
        Layer()->ClearRecordedCalls();
        // The clear switch matters here: material and chunks end with each round of the loop, and
        // rows left filled would point at dead objects in the next one.
        device_->DrawRenderLevel(&scene_, &view_, 2, false, true);
        const std::vector<States> draws = StatesAtDraws(start);
        ASSERT_EQ(draws.size(), 2u);
        for (const States& draw : draws) {
            EXPECT_EQ(draw.at(gfx::kRsZWriteEnable), entry.zWrite);
            EXPECT_EQ(draw.at(gfx::kRsFogEnable), entry.fog);
        }
        // Fog comes back after the material's chunks.
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsFogEnable), 1u);
    }
}

TEST_F(RenderLevelTest, EntriesDrawTheirChunkOrTheShadersMaterialsAndClearAfterwards)
{
    cubeMaterial first;
    cubeMaterial second;
    // The second material's settings show in the state left after level 0: blending is on and the
    // blend word is 0x60005, with 6 in the upper half and 5 in the lower.
    second.SetLevelRenderFlags(0x800, 1);
    second.SetBlend(5, 6);
    cubeVertexGroup batched[3];
    MakeChunk(batched[0], first, 0);
    MakeChunk(batched[1], first, 0);
    MakeChunk(batched[2], second, 0);
    // This chunk uses the second half of both buffers.
    batched[1].vertexOffset = 4;
    batched[1].indexOffset = 6;
    for (cubeVertexGroup& chunk : batched)
        QueueBatched(0, chunk);
    cubeVertexGroup own;
    cubeVertexGroup elsewhere;
    MakeChunk(own, second, 1);
    MakeChunk(elsewhere, second, 3); // queued at the wrong level: no pass draws it
    QueueChunk(1, own);
    QueueChunk(1, elsewhere);

    Layer()->ClearRecordedCalls();
    device_->DrawRenderLevel(&scene_, &view_, 0, true, false);
    std::vector<gfx::LayerCall> draws;
    for (const gfx::LayerCall& call : Layer()->GetRecordedCalls())
        if (std::strcmp(call.name, "DrawIndexedPrimitive") == 0)
            draws.push_back(call);
    // Two draws for the first material's chunks and one for the second's, all under a single row
    // entry.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].a, kPrimitiveTriangleList);
    EXPECT_EQ(draws[0].b, 2);
    EXPECT_EQ(Layer()->GetRenderState(gfx::kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(device_->GetBlendWordCache(), 0x60005u);
    // Without the clear switch the rows stay for another pass.
    EXPECT_EQ(device_->GetDrawRow(0).count, 1);
    EXPECT_EQ(first.drawList.size(), 2u);

    Layer()->ClearRecordedCalls();
    device_->DrawRenderLevel(&scene_, &view_, 1, false, true);
    // Two entries were queued, but the one whose draw class is 3 is skipped.
    EXPECT_EQ(Layer()->CountRecordedCalls("DrawIndexedPrimitive"), 1);
    EXPECT_EQ(device_->GetDrawRow(1).count, 0);

    // Draws the kept rows once more, this time clearing them. Afterwards the index is -1 and the
    // in-use flag is off, the values QueueBatched tests for before it queues a shader or material
    // again.
    device_->DrawRenderLevel(&scene_, &view_, 0, true, true);
    EXPECT_EQ(device_->GetDrawRow(0).count, 0);
    EXPECT_TRUE(first.drawList.empty());
    EXPECT_FALSE(first.drawListInUse);
    EXPECT_EQ(shader_->rowEntries[0], -1);
    EXPECT_TRUE(shader_->rowMaterials[0].empty());
}

TEST_F(RenderLevelTest, ARepeatedDrawSendsNoStateAtAll)
{
    cubeMaterial material;
    material.SetLevelRenderFlags(0x801, 1);
    cubeVertexGroup chunks[3];
    for (cubeVertexGroup& chunk : chunks) {
        MakeChunk(chunk, material, 0);
        QueueBatched(0, chunk);
    }
    // The first drawing sends the states; only the second, with nothing changed in between, is
    // measured.
    device_->DrawRenderLevel(&scene_, &view_, 0, true, false);
    Layer()->ClearRecordedCalls();
    // Stage, sampler and texture calls are counted apart from the layer's record, so they need
    // their own reset here and their own check at the end.
    gfx::ResetStateRecord();
    device_->DrawRenderLevel(&scene_, &view_, 0, true, false);
    const std::vector<gfx::LayerCall>& calls = Layer()->GetRecordedCalls();
    // One call for each chunk and nothing else, which also rules out setting the buffers again.
    ASSERT_EQ(calls.size(), 3u);
    for (const gfx::LayerCall& call : calls)
        EXPECT_STREQ(call.name, "DrawIndexedPrimitive");
    EXPECT_EQ(gfx::StageStateCallCount() + gfx::SamplerStateCallCount() + gfx::TextureCallCount(), 0);
}

TEST_F(RenderLevelTest, ABufferStillLockedIsUnlockedBeforeItIsDrawn)
{
    cubeMaterial material;
    cubeVertexGroup chunk;
    MakeChunk(chunk, material, 2);
    QueueBatched(2, chunk);
    // Both buffers are left locked on purpose, so the level has to unlock them itself.
    ASSERT_NE(device_->LockVertexBuffer(vertices_, 0, 4, 0), nullptr);
    ASSERT_NE(device_->LockIndexBuffer(indices_, 0, 6), nullptr);
    Layer()->ClearRecordedCalls();
    device_->DrawRenderLevel(&scene_, &view_, 2, true, true);
    EXPECT_FALSE(vertices_->IsLocked());
    EXPECT_FALSE(indices_->IsLocked());
    // Both uploads happen before the draw.
    int unlocks = 0;
    // Walks the record in order, so the count at the draw covers only the unlocks that came before
    // it, one for each buffer.
    for (const gfx::LayerCall& call : Layer()->GetRecordedCalls()) {
        if (std::strcmp(call.name, "Unlock") == 0)
            ++unlocks;
        if (std::strcmp(call.name, "DrawIndexedPrimitive") == 0) {
            EXPECT_EQ(unlocks, 2);
        }
    }
}

// ---- Passes ----

TEST_F(RenderLevelTest, RenderSceneKeepsItsOrderOfClearsLevelsParticlesAndPasses)
{
    // List 0 is drawn after level 2, list 1 after level 3 and list 2 after level 4.
    for (int list = 0; list < 3; ++list)
        scene_.particleSystems[list].PushBack(new LoggedParticles(std::to_string(list)), true);
    auto* switched = new LoggedParticles("2 switched");
    // A non-zero switch word moves a system of list 2 ahead of level 4, though it was added last.
    switched->switchWord = 1;
    scene_.particleSystems[2].PushBack(switched, true);
    // This view flag lets particle systems be drawn; it is taken away again further down.
    view_.flags |= 0x20;
    cubeTexture target;
    view_.renderTarget = &target;
    device_->SetPassCallback(&OtherPassCallback);
    device_->SetPassCallback(&LogPass);

    ASSERT_EQ(device_->RenderScene(&scene_, &view_, true), 0);
    // Levels 0 and 1 use the far planes, which are gone by pass 1. Depth is then cleared, since
    // depths made with the far planes cannot be compared with those of the view's own. A second
    // depth clear lets levels 5 and 6 draw over the rest, with the colour boost on.
    const std::vector<std::string> expected = {
        "clear all",
        "level 0 z clear far planes",
        "pass 0 far planes",
        "level 1 clear far planes",
        "pass 1",
        "clear depth",
        "level 2 z clear",
        "particles 0",
        "pass 2",
        "level 3 clear",
        "particles 1",
        "pass 3",
        "particles 2 switched",
        "level 4 clear",
        "particles 2",
        "pass 4",
        "clear depth",
        "level 5 z clear boost",
        "pass 5",
        "level 6 clear boost",
        "pass 6",
    };
    EXPECT_EQ(gEvents, expected);
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    // The view's own planes, the zero boost and depth writing must all be back, or the next scene
    // would start with the last level's settings.
    view_.GetClipPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(nearPlane, 0.5f);
    EXPECT_EQ(farPlane, 300.0f);
    EXPECT_EQ(device_->GetMaterialColourBoost()[0], 0.0f);
    EXPECT_TRUE(device_->GetZWrite());
    // Drawing into a render target sets this flag on the texture.
    EXPECT_NE(target.flags & 0x100, 0u);

    // Without the particle flag no system is drawn.
    gEvents.clear();
    view_.flags &= ~0x20u;
    // A null callback switches the pass calls off.
    device_->SetPassCallback(nullptr);
    device_->RenderScene(&scene_, &view_, false);
    for (const std::string& event : gEvents)
        EXPECT_EQ(event.find("particles"), std::string::npos) << event;
    // The target is local to this test while the view belongs to the fixture, so the pointer is
    // dropped before the texture goes.
    view_.renderTarget = nullptr;
}

// Draws the same empty scene without and with fog, and reads the fog state that each level logged.
TEST_F(RenderLevelTest, FogIsOnlyEverOnInLevelsThatAllowItInAFoggyScene)
{
    const struct {
        const char* what;
        int32_t mode;
        bool fog;
    } scenes[] = {{"no fog", kFogNone, false}, {"linear fog", kFogLinear, true}};
    // Level 3 is barred from fog, so in the foggy scene it is the one level expected without it.
    device_->SetLevelFog(3, false);
    for (const auto& entry : scenes) {
        SCOPED_TRACE(entry.what);
        scene_.SetFogMode(entry.mode);
        gEvents.clear();
        Layer()->ClearRecordedCalls();
        device_->RenderScene(&scene_, &view_, true);
        int levels = 0;
        for (const std::string& event : gEvents) {
            // rfind from position 0 matches only at the start of the text, so clears and passes
            // are skipped.
            if (event.rfind("level", 0) != 0)
                continue;
            ++levels;
            const bool fogged = event.find(" fog") != std::string::npos;
            EXPECT_EQ(fogged, entry.fog && event.rfind("level 3", 0) != 0) << event;
        }
        // Makes sure that levels 0 to 6 were all seen, as the checks in the loop would also pass
        // with no level logged.
        EXPECT_EQ(levels, 7);
        // Fog is off again once the scene is drawn.
        EXPECT_EQ(Layer()->GetRenderState(gfx::kRsFogEnable), 0u);
        // Without scene fog the whole record is searched, so fog switched on for a moment and off
        // again fails too.
        if (!entry.fog) {
            for (const gfx::LayerCall& call : Layer()->GetRecordedCalls())
                EXPECT_FALSE(std::strcmp(call.name, "SetRenderState") == 0 && call.a == gfx::kRsFogEnable && call.b != 0);
        }
    }
}

} // namespace
