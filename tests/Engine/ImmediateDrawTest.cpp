// The display device's immediate drawing over the graphics layer's null back end, as the
// layer sees it: the texture and blend set-up of polygons and text, depth testing and the
// depth surface around a polygon, the ranges a draw may read, screen and world lines in
// batches, boxes and axes, flat geometry, and device queries with their failures.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDebugDraw.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeQuery.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::RecordingDisplayDevice;

// Draws through a display device whose own calls are recorded, then compares that log, the log of
// the null layer beneath it and the bytes left in the vertex buffers with what is expected. The
// fixture starts the engine, sets a video mode and makes a small vertex buffer and a texture
// before recording is turned on. A test typically clears the layer's log, makes one drawing call
// and looks at what it sent. The debug view tests add an instance with geometries built by hand,
// and the query tests steer the layer's answers through a global script.
constexpr int kZEnable = 7;
// Both constants are render state numbers as the layer's log carries them in a call's first
// argument, with the new value in the second.
constexpr int kZFunc = 23;

// The shared ground of the drawing, debug view and query tests. device_ is the engine's display
// device with its own call log, and layer_ is the graphics device beneath it with a second one;
// the two are cleared separately.
class ImmediateDrawTest : public engine_testing::NullGraphicsTest {
protected:
    // The order matters: the layer device is fetched after the video mode is set, and the shader,
    // buffer and texture are made through the running engine. An ASSERT that fails on the way
    // leaves the later members null.
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 640, 480, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        layer_ = device_->GetAPIDevice();
        ASSERT_NE(layer_, nullptr);
        screenShader_ = device_->FindShader("L0SCREENT0", 0);
        ASSERT_NE(screenShader_, nullptr);
        // The 16 vertices are the limit that the refused ranges further down are measured against.
        ASSERT_EQ(device_->CreateVertexBuffer(&quad_, 16, kStreamScreen, kBufferWriteOnly), 0);
        ASSERT_EQ(cubeEngine::CreateTexture(&texture_, "IMMEDIATE", 4, 4, 8, 1, kSurfaceSystemTexture, 0), 0) << cubeErrorTrack::GetText();
        // Recording starts last, so the calls that made the shader, buffer and texture do not show
        // up in a test's log.
        layer_->RecordCalls(true);
        device_->ClearCalls();
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped half way, so each member is tested before
        // it is released. The releases come before the base class tears down its part.
        if (device_ && quad_)
            device_->ReleaseVertexBuffer(quad_, 0);
        if (texture_)
            cubeEngine::ReleaseTexture(texture_);
        NullGraphicsTest::TearDown();
    }

    // The names of the layer calls recorded since the last clear, with their arguments.
    std::vector<gfx::LayerCall> Layer(const char* name) const
    {
        // The matches are copied in the order they were recorded, so element 0 of a batched draw
        // is its first batch.
        std::vector<gfx::LayerCall> found;
        for (const gfx::LayerCall& call : layer_->GetRecordedCalls())
            if (std::string(call.name) == name)
                found.push_back(call);
        return found;
    }
    // The index of the first layer call of that name (and first argument, when given).
    int IndexOf(const char* name, int64_t a = -1) const
    {
        // A negative a matches whatever first argument the call had. The result -1 means that no
        // call matched.
        const auto& calls = layer_->GetRecordedCalls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (std::string(calls[i].name) == name && (a < 0 || calls[i].a == a))
                return int(i);
        return -1;
    }
    int LastIndexOf(const char* name, int64_t a) const
    {
        const auto& calls = layer_->GetRecordedCalls();
        // The index is unsigned, so it is tested before it is decremented: the loop handles
        // element 0 and then stops instead of wrapping round.
        for (size_t i = calls.size(); i-- > 0;)
            if (std::string(calls[i].name) == name && calls[i].a == a)
                return int(i);
        return -1;
    }
    // By default this asks for the first four vertices as a fan of two triangles. The fixed 3 is
    // passed through and turns up again as the third number of the recorded ApplyRenderFlags call.
    void Quad(cubeTexture* texture, uint32_t drawFlags, uint32_t stageFlags, int count = 4, int fan = 2)
    {
        device_->DrawPrimitives(quad_, 0, count, screenShader_, texture, drawFlags, stageFlags, 3, fan);
    }

    RecordingDisplayDevice* device_ = nullptr;
    gfx::Device* layer_ = nullptr;
    cubeShader* screenShader_ = nullptr;
    cubeVertexBuffer* quad_ = nullptr;
    cubeTexture* texture_ = nullptr;
};

// ---- The common set-up ----

TEST_F(ImmediateDrawTest, SetUpFollowsTextureDrawAndStageFlags)
{
    // The first three fields go into the draw, the others are what it must leave behind. The two
    // address fields are compared for textured rows only, so the -2 of the untextured rows is
    // never looked at.
    struct Case {
        bool textured;
        uint32_t drawFlags;
        uint32_t stageFlags;
        int colourConfig;
        int alphaConfig; // -1: not checked
        uint32_t renderFlags;
        uint32_t blendWord;
        int addressU;
        int addressV;
    };
    // Each flag shows as a difference from the first row. Draw flag 0x40 adds 0x400 to the render
    // flags, 0x20 adds 0x800 and changes the blend word, and stage flag 0x80 adds 1. Stage flag
    // 0x400 alone sets addressU, and 0xC00 sets both addresses. With 0x80000 beside 0x20 the high
    // half of the blend word is 2 instead of 6.
    const Case cases[] = {
        {true, 0, 0, 4, -1, 0x100, 0x10002, 0, 0},
        {true, 0x40, 0, 4, -1, 0x500, 0x10002, 0, 0},
        {true, 0, 0x80, 4, 3, 0x101, 0x10002, 0, 0},
        {true, 0, 0xC00, 4, -1, 0x100, 0x10002, 1, 1},
        {true, 0, 0x400, 4, -1, 0x100, 0x10002, 1, 0},
        {true, 0x20, 0, 4, 2, 0x900, 0x60005, 0, 0},
        {true, 0x80020, 0, 4, 2, 0x900, 0x20005, 0, 0},
        {true, 0x20, 0x80, 4, 2, 0x901, 0x60005, 0, 0},
        {false, 0, 0, 0, -1, 0x100, 0x10002, -2, -2},
        {false, 0x20, 0, 0, 2, 0x900, 0x50006, -2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "textured " << c.textured << " draw 0x" << std::hex << c.drawFlags
                                        << " stage 0x" << c.stageFlags);
        // Stage settings outlast a draw. Rows six to eight all expect alpha 2, so without this
        // reset a later one could pass on the value its predecessor left.
        device_->GetTextureStage(0).SetAlphaConfig(7); // a value no case sets
        device_->ClearCalls();
        Quad(c.textured ? texture_ : nullptr, c.drawFlags, c.stageFlags);
        // One draw must apply its flags exactly once, as a single call with the render flags, the
        // blend word and the number Quad passes.
        const auto applied = device_->CallsOf("ApplyRenderFlags");
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].ints[0], c.renderFlags);
        EXPECT_EQ(applied[0].ints[1], c.blendWord);
        EXPECT_EQ(applied[0].ints[2], 3);
        EXPECT_EQ(device_->GetTextureStage(0).colorPreset, c.colourConfig);
        if (c.alphaConfig >= 0) {
            EXPECT_EQ(device_->GetTextureStage(0).alphaPreset, c.alphaConfig);
        }
        EXPECT_EQ(device_->GetTextureStage(1).colorPreset, 0) << "stage 1 is disabled";
        const auto shaders = device_->CallsOf("SetShader");
        ASSERT_EQ(shaders.size(), 1u);
        EXPECT_EQ(shaders[0].pointers[0], screenShader_);
        EXPECT_EQ(shaders[0].pointers[1], nullptr);
        if (c.textured) {
            EXPECT_EQ(device_->GetSamplerState(0).texture, texture_);
            EXPECT_EQ(device_->GetSamplerState(0).addressU, c.addressU);
            EXPECT_EQ(device_->GetSamplerState(0).addressV, c.addressV);
        }
        EXPECT_EQ(device_->GetRenderFlags(), c.renderFlags);
        // ApplyRenderFlags is handed a blend word in every row, but the cached word is compared
        // only where the flags turn blending on.
        if (c.renderFlags & kRenderBlending) {
            EXPECT_EQ(device_->GetBlendWordCache(), c.blendWord);
        }
    }
}

TEST_F(ImmediateDrawTest, TextureThatCannotBeResidentDrawsNothingAndGivesTheDepthSurfaceBack)
{
    // The recording device is told to fail this step, which comes after the depth surface has been
    // detached. The draw is given up, yet the surface still has to be put back, or later drawing
    // would go on without it.
    device_->Fail("EnsureTextureResident");
    layer_->ClearRecordedCalls();
    Quad(texture_, 0, 0);
    EXPECT_EQ(Layer("DrawPrimitive").size(), 0u);
    const auto depth = Layer("SetDepthStencilSurface");
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_EQ(depth[0].a, 0) << "detached";
    EXPECT_EQ(depth[1].a, 1) << "attached again";
    EXPECT_NE(layer_->GetDepthStencilSurface(), nullptr);
}

// ---- Polygons ----

TEST_F(ImmediateDrawTest, PolygonDrawsWithoutDepthTestOrDepthSurfaceAndPutsThemBack)
{
    // Starts from a depth test that is on, so that both switching it off and restoring it are
    // visible in the log.
    device_->SetRenderState(kZEnable, 1);
    layer_->ClearRecordedCalls();
    Quad(nullptr, 0, 0);
    // The first match is taken for the calls before the draw and the last match for those after
    // it. If the state were sent only once, off and on would be the same index and could not lie
    // on both sides of the draw.
    const int off = IndexOf("SetRenderState", kZEnable);
    const int detached = IndexOf("SetDepthStencilSurface");
    const int draw = IndexOf("DrawPrimitive");
    const int attached = LastIndexOf("SetDepthStencilSurface", 1);
    const int on = LastIndexOf("SetRenderState", kZEnable);
    ASSERT_GE(draw, 0);
    EXPECT_LT(off, draw);
    EXPECT_LT(detached, draw);
    EXPECT_GT(attached, draw);
    EXPECT_GT(on, draw);
    EXPECT_EQ(layer_->GetRecordedCalls()[size_t(off)].b, 0);
    // The layer holds 1 again and the device's cache still says 1. The two must agree at the end,
    // since a stale cache would make a later SetRenderState skip a change that is needed.
    EXPECT_EQ(layer_->GetRenderState(kZEnable), 1u);
    EXPECT_EQ(device_->GetRenderStateCache(kZEnable), 1u) << "the cache never learns of the change";
    EXPECT_NE(layer_->GetDepthStencilSurface(), nullptr);
}

TEST_F(ImmediateDrawTest, FanListAndRefusedRanges)
{
    // A fan above zero asks for that many triangles, and each fan needs two vertices more than it
    // has triangles. A fan of zero asks for a list of count / 3 triangles, with the remainder
    // dropped. The range may end at 16 but not beyond: 12 + 4 is drawn, 14 + 4 = 18 is refused.
    struct Case {
        int first;
        int count;
        int fan;
        int64_t type; // 0: nothing drawn
        int64_t primitives;
    };
    const Case cases[] = {
        {0, 4, 2, gfx::kPrimitiveTriangleFan, 2},
        {0, 7, 0, gfx::kPrimitiveTriangleList, 2},   // 7 vertices make two whole triangles
        {0, 3, 2, 0, 0},                             // a fan of two needs four vertices
        {14, 4, 2, 0, 0},                            // runs past the 16-vertex buffer
        {12, 4, 2, gfx::kPrimitiveTriangleFan, 2},   // ends at the buffer's last vertex
        {0, 2, 0, 0, 0},                             // not one triangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count << " fan " << c.fan);
        layer_->ClearRecordedCalls();
        device_->DrawPrimitives(quad_, c.first, c.count, screenShader_, nullptr, 0, 0, 3, c.fan);
        const auto draws = Layer("DrawPrimitive");
        // A refused range must leave no draw call at all, not one with zero primitives.
        if (c.type == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].a, c.type);
        EXPECT_EQ(draws[0].b, c.primitives);
    }
}

TEST_F(ImmediateDrawTest, PolygonOfThreeVerticesDrawsNothing)
{
    // The same polygon is drawn twice with the same arguments, and only the fourth vertex is added
    // in between. That shows the first draw stays silent because of the vertex count, not because
    // of the shader or the null arguments.
    cubePolygon* polygon = nullptr;
    ASSERT_EQ(cubeEngine::CreatePolygon(&polygon, kPolygonScreen, nullptr, 0, 0), 0);
    polygon->shader = screenShader_;
    for (int i = 0; i < 3; ++i)
        polygon->SetScreenVertex(i, float(i), float(i), 0.0f, 0.0f, 0.0f, 0xFFFFFFFF);
    layer_->ClearRecordedCalls();
    polygon->Draw(nullptr, nullptr);
    EXPECT_TRUE(Layer("DrawPrimitive").empty());
    polygon->SetScreenVertex(3, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF);
    polygon->Draw(nullptr, nullptr);
    ASSERT_EQ(Layer("DrawPrimitive").size(), 1u);
    EXPECT_EQ(Layer("DrawPrimitive")[0].a, gfx::kPrimitiveTriangleFan);
    cubeEngine::DestroyPolygon(polygon);
}

TEST_F(ImmediateDrawTest, SecondQuadWithTheSameStateSendsOnlyItsDraw)
{
    // The first quad brings the cached states, texture and shader to the values the second one
    // needs, so the second finds nothing to change.
    Quad(texture_, 0x20, 0x80);
    layer_->ClearRecordedCalls();
    Quad(texture_, 0x20, 0x80);
    for (const gfx::LayerCall& call : layer_->GetRecordedCalls()) {
        const std::string name = call.name;
        // The depth test and the depth surface are allowed because they are switched off and on
        // around every polygon, outside the cache. A render state other than kZEnable would mean
        // that the cache had missed.
        const bool expected = name == "DrawPrimitive" || (name == "SetRenderState" && call.a == kZEnable) ||
                              name == "SetDepthStencilSurface";
        EXPECT_TRUE(expected) << "unexpected layer call " << name << " (" << call.a << ", " << call.b << ")";
    }
}

TEST_F(ImmediateDrawTest, UserPrimitivesDrawOneListOrNothing)
{
    // Two list triangles read six vertices. The triangle count is the next to last argument: 0
    // sends nothing, 2 sends a single draw.
    const cubeScreenVertex vertices[6] = {};
    layer_->ClearRecordedCalls();
    device_->DrawUserPrimitives(vertices, screenShader_, nullptr, 0, 0, 0, 0, 28);
    EXPECT_TRUE(Layer("DrawPrimitiveUP").empty());
    device_->DrawUserPrimitives(vertices, screenShader_, nullptr, 0, 0, 0, 2, 28);
    const auto draws = Layer("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].a, gfx::kPrimitiveTriangleList);
    EXPECT_EQ(draws[0].b, 2);
}

// ---- Lines ----

// The vertices of the screen buffer's last batch, as the null layer keeps them.
std::vector<cubeScreenVertex> ScreenBatch(cubeDirectX* device, int count)
{
    // Reads from the start of the buffer, where each batch begins. The count is in vertices, two
    // for a line, and must not exceed what the buffer holds, because the copy does not check it.
    const cubeVertexStream* stream = device->GetScreenVertexBuffer()->interleaved;
    std::vector<cubeScreenVertex> vertices(static_cast<size_t>(count));
    std::memcpy(vertices.data(), stream->buffer->bytes.data(), vertices.size() * sizeof(cubeScreenVertex));
    return vertices;
}

TEST_F(ImmediateDrawTest, ScreenLinesGoInBatchesOf32)
{
    // One line more than a batch holds, so the split must be 32 and 1. The sizes in the log are
    // lines, not vertices.
    std::vector<cubeScreenLine> lines(33, cubeScreenLine{0, 0, 0, 10, 10, 0, {1, 2}});
    device_->SetRenderState(kZEnable, 1);
    layer_->ClearRecordedCalls();
    device_->DrawScreenLines(lines.data(), 33, 0xFF00FF00);
    const auto draws = Layer("DrawPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].a, gfx::kPrimitiveLineList);
    EXPECT_EQ(draws[0].b, 32);
    EXPECT_EQ(draws[1].b, 1);
    // The depth test is switched before the first batch, and the layer must be back at 1 once the
    // last one is out.
    EXPECT_LT(IndexOf("SetRenderState", kZEnable), IndexOf("DrawPrimitive"));
    EXPECT_EQ(layer_->GetRenderState(kZEnable), 1u);
    const auto applied = device_->CallsOf("ApplyRenderFlags");
    ASSERT_FALSE(applied.empty());
    // The whole vector is compared, so the number of recorded arguments has to match as well as
    // their values.
    EXPECT_EQ(applied.back().ints, (std::vector<int64_t>{0x100, 0, 0}));
    EXPECT_EQ(device_->currentShader, screenShader_);
    EXPECT_EQ(device_->GetTextureStage(0).colorPreset, 0);
}

TEST_F(ImmediateDrawTest, MarkerColourTakesEachLinesOwnColours)
{
    const cubeScreenLine line{1, 2, 0, 3, 4, 0, {0xFF112233, 0xFF445566}};
    struct Case {
        uint32_t colour;
        uint32_t first;
        uint32_t second;
    };
    // Only the marker value selects the colours stored in the line. Zero is an ordinary colour and
    // is written to both ends as it is, just like 0x80FF0000.
    for (const Case& c : {Case{kLineColourMarker, 0xFF112233, 0xFF445566}, Case{0, 0, 0},
                          Case{0x80FF0000, 0x80FF0000, 0x80FF0000}}) {
        device_->DrawScreenLines(&line, 1, c.colour);
        const auto vertices = ScreenBatch(device_, 2);
        EXPECT_EQ(vertices[0].colour, c.first);
        EXPECT_EQ(vertices[1].colour, c.second);
        // Vertex 1 is the line's second end, so its x is the 3 of the line record.
        EXPECT_FLOAT_EQ(vertices[1].x, 3.0f);
        EXPECT_FLOAT_EQ(vertices[1].rhw, 1.0f);
    }
}

TEST_F(ImmediateDrawTest, WorldLinesGoInBatchesOf512WithTheirColourInTheSeventhWord)
{
    cubeView view;
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    // The device keeps a bare pointer to this local view, which is why the test clears it again
    // before the view goes out of scope.
    device_->currentView = &view;
    std::vector<cubeLineRecord> lines(513, cubeLineRecord{1, 2, 3, 4, 5, 6, {0, 0}});
    // DrawLines takes plain floats, eight to a line: six coordinates and two colour words. The
    // bytes are copied rather than converted, so the colour words keep their bits. The 513 lines
    // are one more than a batch holds.
    std::vector<float> floats(lines.size() * 8);
    std::memcpy(floats.data(), lines.data(), floats.size() * sizeof(float));
    layer_->ClearRecordedCalls();
    device_->DrawLines(floats.data(), 513, 0xFF0000FF);
    const auto draws = Layer("DrawPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].b, 512);
    EXPECT_EQ(draws[1].b, 1);
    EXPECT_EQ(device_->currentShader, device_->FindShader("L0NOLIGHTING", 0));
    // World lines are compared with the depth already there, where screen lines have the depth
    // test switched off.
    EXPECT_EQ(layer_->GetRenderState(kZFunc), gfx::kCmpLessEqual);
    const cubeVertexStream* stream = device_->GetWorldVertexBuffer()->interleaved;
    uint32_t colour = 0;
    float x = 0;
    // The buffer now starts with the second batch, a single line. The colour lies 24 bytes into a
    // vertex, after six words, and the next vertex begins at byte 64.
    std::memcpy(&colour, stream->buffer->bytes.data() + 24, 4);
    std::memcpy(&x, stream->buffer->bytes.data() + 64, 4);
    EXPECT_EQ(colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(x, 4.0f) << "the second vertex is the line's other end";
    device_->currentView = nullptr;
}

TEST_F(ImmediateDrawTest, BoxDrawsTwelveIndexedLinesAndAxesThree)
{
    // Eight corners of three coordinates each, all with different values.
    float corners[24] = {};
    for (int i = 0; i < 24; ++i)
        corners[i] = float(i);
    layer_->ClearRecordedCalls();
    device_->DrawBox(corners, 0xFFFFFFFF);
    const auto indexed = Layer("DrawIndexedPrimitive");
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0].a, gfx::kPrimitiveLineList);
    EXPECT_EQ(indexed[0].b, 12);
    // A box takes its edges from an index buffer the device keeps, so one indexed draw covers all
    // twelve. The axes need no indices and go out as a plain draw of three lines.
    EXPECT_EQ(layer_->GetIndices(), device_->GetBoxIndexBuffer()->buffer);
    layer_->ClearRecordedCalls();
    device_->DrawAxes(corners, 0xFFFFFFFF);
    const auto draws = Layer("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].b, 3);
}

// ---- The debug view of an instance ----

class DebugViewTest : public ImmediateDrawTest {
protected:
    // One group of vertices at (i, 0, 0) with the normal (0, 1, 0) and, with tangent
    // frames, the tangent (1, 0, 0) and the binormal (0, 0, 1).
    cubeGeometry* Geometry(int vertices, bool frames)
    {
        // Every call adds another geometry to the same instance, so a test may build several and
        // draw just the one it passes to Draw.
        auto* geometry = new cubeGeometry;
        instance_.geometries.PushBack(geometry, true);
        geometry->flags = frames ? kGeometryTangentFrames : 0;
        geometry->groupCount = 1;
        geometry->groups.reset(new cubeVertexGroup[1]);
        cubeVertexGroup& group = geometry->groups[0];
        // The group's flags must be set before VertexSize is asked, since the size of the
        // allocation and the step between vertices both come from it.
        group.flags = frames ? kGroupVertex88 : kGroupVertex64;
        group.vertexCount = vertices;
        const size_t size = size_t(group.VertexSize());
        // The trailing brackets zero the memory, so the bytes that are not written below, such as
        // 24 to 31, have a known value.
        group.vertices.reset(new uint8_t[size * size_t(vertices)]());
        for (int i = 0; i < vertices; ++i) {
            uint8_t* vertex = group.vertices.get() + size * size_t(i);
            // The rows are position, normal, tangent and binormal, stored at bytes 0, 12, 32 and
            // 44. The last two are written only for the larger vertex that has room set aside for
            // a frame.
            const float frame[4][3] = {{float(i), 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
            std::memcpy(vertex, frame[0], 12);
            std::memcpy(vertex + 12, frame[1], 12);
            if (frames) {
                std::memcpy(vertex + 32, frame[2], 12);
                std::memcpy(vertex + 44, frame[3], 12);
            }
        }
        return geometry;
    }

    // World line i of the last batch: its two ends and its colour.
    struct DrawnLine {
        float from[3];
        float to[3];
        uint32_t colour;
    };
    DrawnLine BatchLine(int i) const
    {
        // Line i uses vertices 2i and 2i + 1, counted from the start of the last batch and not of
        // the whole drawing. The colour is taken from the first of the two.
        const uint8_t* bytes = device_->GetWorldVertexBuffer()->interleaved->buffer->bytes.data();
        DrawnLine line{};
        std::memcpy(line.from, bytes + (2 * i) * cubeDirectX::kWorldVertexSize, 12);
        std::memcpy(line.to, bytes + (2 * i + 1) * cubeDirectX::kWorldVertexSize, 12);
        std::memcpy(&line.colour, bytes + (2 * i) * cubeDirectX::kWorldVertexSize + 24, 4);
        return line;
    }
    std::vector<int64_t> LineBatches() const
    {
        // Each number is the line count of one batch, in drawing order. Boxes are indexed draws
        // under another call name, so they are not counted here.
        std::vector<int64_t> sizes;
        for (const gfx::LayerCall& call : Layer("DrawPrimitive"))
            sizes.push_back(call.b);
        return sizes;
    }
    // Clears both logs first, so what a test reads afterwards belongs to this one drawing. The
    // view is left out unless something has to be projected.
    void Draw(cubeGeometry* geometry, cubeView* view = nullptr)
    {
        layer_->ClearRecordedCalls();
        device_->ClearCalls();
        device_->DrawDebugGeometry(&settings_, view, &instance_, geometry);
    }

    cubeInstance instance_{nullptr};
    // The 2.0 is the debug scale that the expected line lengths are worked out from.
    cubeDebugSettings settings_{2.0f};
};

TEST_F(DebugViewTest, NormalsAndTangentFramesAtTheDebugScaleInWholeVertexBatches)
{
    cubeGeometry* plain = Geometry(3, false);
    // The other debug tests set real bits; here a word with some other bit set must make the
    // device return before it touches the layer at all.
    instance_.debug.word = 0x40; // no bit of the debug view
    Draw(plain);
    EXPECT_EQ(layer_->GetDrawCount(), 0) << "nothing for a word without debug bits";
    EXPECT_TRUE(layer_->GetRecordedCalls().empty());

    instance_.debug.word = kDebugNormals;
    Draw(plain);
    EXPECT_EQ(LineBatches(), (std::vector<int64_t>{3}));
    const DrawnLine normal = BatchLine(2);
    EXPECT_FLOAT_EQ(normal.from[0], 2.0f);
    EXPECT_FLOAT_EQ(normal.to[1], 2.0f) << "a normal is as long as the debug scale";
    EXPECT_EQ(normal.colour, 0xA0A0A0u);
    EXPECT_EQ(device_->currentShader, device_->FindShader("L0NOLIGHTING", 0));

    // With frames each vertex gives three lines, the tangent and binormal half as long.
    cubeGeometry* framed = Geometry(1, true);
    // The lines of a vertex come in the order normal, tangent, binormal. At half the scale the
    // tangent runs from the origin to (1, 0, 0) and the binormal to (0, 0, 1).
    Draw(framed);
    EXPECT_EQ(LineBatches(), (std::vector<int64_t>{3}));
    const DrawnLine tangent = BatchLine(1);
    const DrawnLine binormal = BatchLine(2);
    EXPECT_EQ(BatchLine(0).colour, 0xA0A0A0u);
    EXPECT_FLOAT_EQ(tangent.to[0], 1.0f);
    EXPECT_EQ(tangent.colour, 0xFF0000u);
    EXPECT_FLOAT_EQ(binormal.to[2], 1.0f);
    EXPECT_EQ(binormal.colour, 0xFF00u);

    // Batches of at most 1018 buffer vertices that never split a vertex's lines.
    struct Case {
        int vertices;
        bool frames;
        std::vector<int64_t> batches;
    };
    // Without frames 1018 / 2 gives 509 lines, which leaves 91 of 600. With frames a vertex takes
    // six buffer vertices, so 1018 / 6 gives 169 whole vertices or 507 lines, which leaves 93 of
    // the 200 * 3.
    for (const Case& c : {Case{600, false, {509, 91}}, Case{200, true, {507, 93}}}) {
        SCOPED_TRACE(c.vertices);
        Draw(Geometry(c.vertices, c.frames));
        EXPECT_EQ(LineBatches(), c.batches);
    }
}

TEST_F(DebugViewTest, MarkerLinesFollowTheirDirectionsAndSkipIndicesOutsideTheList)
{
    cubeGeometry* geometry = Geometry(1, false);
    cubeGeometry* other = Geometry(1, false);
    instance_.debug.word = kDebugRecordLines;
    // A record's last number is an index into this list, so with two directions only 0 and 1 are
    // usable. The first record picks (1, 0, 0), and at scale 2 its line runs from (1, 2, 3) to (3,
    // 2, 3).
    instance_.debug.directions = {{0, 0, 1}, {1, 0, 0}};
    instance_.debug.records = {
        {geometry, {1, 2, 3}, 1},
        {geometry, {0, 0, 0}, 2},  // past the list
        {geometry, {0, 0, 0}, -1}, // before it
        {other, {0, 0, 0}, 0},     // another geometry's
    };
    Draw(geometry);
    // One line remains from the four records: two are dropped for their index and one because it
    // names a geometry other than the one drawn.
    EXPECT_EQ(LineBatches(), (std::vector<int64_t>{1}));
    const DrawnLine line = BatchLine(0);
    EXPECT_FLOAT_EQ(line.from[2], 3.0f);
    EXPECT_FLOAT_EQ(line.to[0], 3.0f);
    EXPECT_EQ(line.colour, 0x303030u);
}

TEST_F(DebugViewTest, NameIsWrittenOnlyWhereItsCornerProjectsInsideTheView)
{
    cubeGeometry* geometry = Geometry(1, false);
    instance_.name = "Marker";
    instance_.debug.word = kDebugBoxesAndName;
    cubeView view;
    view.SetViewport(0.0f, 0.0f, 640.0f, 480.0f, 0);
    // Builds a box of side 1 from the bits of the corner number: bit 0 moves x, bit 1 moves y and
    // bit 2 moves z from 10 to 11. Corner 5, for example, is at (x + 1, 0, 11).
    auto place = [&](float x) {
        for (int i = 0; i < 8; ++i) {
            geometry->worldBox[i][0] = x + float(i & 1);
            geometry->worldBox[i][1] = float((i >> 1) & 1);
            geometry->worldBox[i][2] = 10.0f + float(i >> 2);
        }
    };

    // No font: the boxes alone.
    place(0.0f);
    Draw(geometry, &view);
    EXPECT_EQ(Layer("DrawIndexedPrimitive").size(), 2u) << "the instance's and the geometry's box";
    EXPECT_TRUE(device_->userVertices.empty());

    const std::string sheet = WriteFile("Fonts/Debug_10px.tga", testing_support::FontSheetTga());
    // The font is never passed to Draw; the name appears once the engine has one. Text goes out as
    // user vertices, which is why the recorded userVertices tell whether it was written.
    cubeFont* font = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(sheet.c_str(), kFontTextureMode, &font), 0) << cubeErrorTrack::GetText();
    font->SetColor(0xFFFFFFFF);
    Draw(geometry, &view);
    EXPECT_EQ(device_->userVertices.size(), 1u) << "the name at the projected corner";
    place(1000.0f); // far to the right of the view
    // Emptied by hand, so that the check after the next drawing cannot see the text of the one
    // before.
    device_->userVertices.clear();
    Draw(geometry, &view);
    EXPECT_TRUE(device_->userVertices.empty());
    cubeEngine::ReleaseFont(font);
}

TEST_F(DebugViewTest, FirstMaterialsStatesAndShaderAreAppliedAfterwards)
{
    cubeGeometry* geometry = Geometry(2, false);
    cubeMaterial material;
    // The first value goes into the low half of the blend word and the second into the high half,
    // which gives 0x60005.
    material.SetBlend(5, 6);
    geometry->groups[0].material = &material;
    geometry->groups[0].shader = screenShader_;
    instance_.debug.word = kDebugNormals | kDebugAxes;
    instance_.radius = 1.0f;
    Draw(geometry);
    EXPECT_EQ(Layer("DrawPrimitive").size(), 2u) << "the normals and the axes";
    // The debug lines apply states of their own, so the last call is the one that counts: drawing
    // must end with the first group's material and shader in force.
    const auto applied = device_->CallsOf("ApplyRenderFlags");
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.back().ints[1], 0x60005) << "the material's blend word";
    EXPECT_EQ(device_->currentShader, screenShader_);
    // The geometry belongs to the fixture's instance and outlives this local material, so the
    // pointer is taken out before the material is destroyed.
    geometry->groups[0].material = nullptr;
}

// ---- Queries ----

class QueryTest : public ImmediateDrawTest {
protected:
    void TearDown() override
    {
        // The script is global and would carry its answers into the next test.
        gfx::GetNullScript().queryNotReadyAnswers = 0;
        gfx::GetNullScript().querySamples = 0;
        ImmediateDrawTest::TearDown();
    }
    std::string Error() const { return cubeErrorTrack::GetText(); }
};

TEST_F(QueryTest, BeginEndAndDataFollowTheIssuedSwitch)
{
    // The count that the null layer will report for an occlusion query.
    gfx::GetNullScript().querySamples = 100;
    cubeQuery* query = nullptr;
    ASSERT_EQ(device_->CreateQuery("Flare", gfx::kQueryOcclusion, &query), 0) << Error();
    ASSERT_NE(query, nullptr);
    uint32_t count = 0;
    // The switch is still off, so there is nothing to read. Begin turns it on, End leaves it on,
    // and a successful GetData turns it off again.
    EXPECT_EQ(query->GetData(&count, 4, true), -1);
    EXPECT_EQ(Error(), "No pending query for Flare");
    EXPECT_EQ(query->Begin(), 0);
    EXPECT_EQ(query->Begin(), -1);
    EXPECT_EQ(Error(), "Query already issued for Flare");
    EXPECT_EQ(query->End(), 0);
    EXPECT_EQ(query->End(), 0) << "a second end succeeds too";
    EXPECT_EQ(query->issued, 1);

    uint16_t small = 0xABCD;
    // Two bytes cannot hold the count. The refusal must also leave the query issued, or the read
    // with four bytes below would find nothing pending.
    EXPECT_EQ(query->GetData(&small, 2, true), -1);
    EXPECT_EQ(small, 0xABCD) << "a buffer too small gets nothing";
    EXPECT_EQ(query->GetData(&count, 4, true), 0);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(query->issued, 0);
}

TEST_F(QueryTest, NotReadyKeepsTheQueryIssuedUntilTheCountComes)
{
    gfx::GetNullScript().querySamples = 7;
    // Each GetData uses up one of the two not-ready answers, so the third call is the first to get
    // the count.
    gfx::GetNullScript().queryNotReadyAnswers = 2;
    cubeQuery* query = nullptr;
    ASSERT_EQ(device_->CreateQuery(nullptr, gfx::kQueryOcclusion, &query), 0) << Error();
    EXPECT_STREQ(query->name, "UnnamedQuery");
    ASSERT_EQ(query->Begin(), 0);
    ASSERT_EQ(query->End(), 0);
    // A start value that is not the expected count shows that the two early calls write nothing.
    uint32_t count = 0xFFFFFFFF;
    // Clears what earlier calls may have left, so that an empty text afterwards proves that not
    // ready reports no error.
    cubeErrorTrack::ClearError();
    EXPECT_EQ(query->GetData(&count, 4, false), -1);
    EXPECT_EQ(query->GetData(&count, 4, false), -1);
    EXPECT_EQ(Error(), "") << "not ready is no error";
    EXPECT_EQ(query->issued, 1);
    EXPECT_EQ(count, 0xFFFFFFFFu);
    EXPECT_EQ(query->GetData(&count, 4, false), 0);
    EXPECT_EQ(count, 7u);
}

TEST_F(QueryTest, CreationFailuresListNothing)
{
    gfx::GetNullScript().failures["CreateQuery"] = gfx::kErrOutOfVideoMemory;
    EXPECT_EQ(device_->CreateQuery("A", gfx::kQueryOcclusion), -1);
    EXPECT_EQ(Error(), "D3D::CreateQuery::D3DERR_OUTOFVIDEOMEMORY");
    EXPECT_EQ(device_->CreateQuery("B", 4), -1) << "only occlusion queries exist";
    EXPECT_EQ(Error(), "D3D::CreateQuery::D3DERR_NOTAVAILABLE");
    // A query that could not be made must not stay in the list, where a later lookup by name would
    // find it.
    EXPECT_EQ(device_->GetQueryList().GetCount(), 0);

    // This device was never started, so the call fails with the engine's own message and not with
    // one built from a layer error.
    cubeDirectX bare;
    EXPECT_EQ(bare.CreateQuery("C", gfx::kQueryOcclusion), -1);
    EXPECT_EQ(Error(), "No HW device available for creating device query");
}

TEST_F(QueryTest, FindIgnoresCaseAndReleaseRemoves)
{
    cubeQuery* query = nullptr;
    ASSERT_EQ(device_->CreateQuery("Sun", gfx::kQueryOcclusion, &query), 0);
    ASSERT_EQ(device_->CreateQuery("Moon", gfx::kQueryOcclusion), 0);
    EXPECT_EQ(device_->FindQuery("SUN"), query);
    EXPECT_EQ(device_->FindQuery("Star"), nullptr);
    EXPECT_EQ(device_->ReleaseQuery(query), 0);
    // The lookup uses another spelling than the one given at creation, and the released query must
    // be gone under that one too.
    EXPECT_EQ(device_->FindQuery("sun"), nullptr);
    EXPECT_EQ(device_->ReleaseQueryByName("moon"), 0);
    EXPECT_EQ(device_->GetQueryList().GetCount(), 0);
    // The first release removed the entry, so a second one finds no such name and fails.
    EXPECT_EQ(device_->ReleaseQueryByName("moon"), -1);
}

TEST_F(QueryTest, DeviceLossReleasesQueriesAndTheResetMakesThemAgain)
{
    gfx::GetNullScript().querySamples = 5;
    cubeQuery* query = nullptr;
    ASSERT_EQ(device_->CreateQuery("Lost", gfx::kQueryOcclusion, &query), 0);
    // Left without an End on purpose, so the loss strikes while the query is issued.
    ASSERT_EQ(query->Begin(), 0);
    layer_->ClearRecordedCalls();
    gfx::ForceDeviceLoss(0, gfx::kOk);
    // A single Present both meets the loss and resets the device: it answers -2, yet the query has
    // a new layer object as soon as it returns.
    EXPECT_EQ(device_->Present(), -2);
    EXPECT_EQ(query->issued, 0) << "the begin before the loss is forgotten";
    EXPECT_NE(query->layerQuery, nullptr);
    EXPECT_EQ(Layer("CreateQuery").size(), 2u) << "asked whether it can be made, then made";
    uint32_t count = 0;
    // The caller's cubeQuery pointer stays good across the loss. Begin succeeds only because the
    // switch was cleared, otherwise it would report the query as already issued.
    ASSERT_EQ(query->Begin(), 0);
    ASSERT_EQ(query->End(), 0);
    EXPECT_EQ(query->GetData(&count, 4, true), 0);
    EXPECT_EQ(count, 5u);
}

} // namespace
