// Immediate polygons: creation and destruction, screen vertices, colours and the draw
// through a dynamic vertex buffer and the engine's screen view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "support/RecordingDevice.h"

namespace {

using tarn::cubeEngine;
using tarn::cubePolygon;

// Each test gets a running engine on a recording device and one screen polygon. The values 0x80020
// and 0xC40 given at creation come back in the recorded draw, so the tests can tell that the
// polygon passed them on.
class Polygons : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The base set-up runs before the engine starts. An ASSERT here ends SetUp at once, so no
        // test body runs with a null device or polygon.
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        device_->backBufferWidth = 800;
        device_->backBufferHeight = 600;
        ASSERT_EQ(cubeEngine::CreatePolygon(&polygon_, tarn::kPolygonScreen, nullptr, 0x80020, 0xC40), 0);
    }
    void Quad()
    {
        // x is ten times the index, which lets a test recognise a vertex by its x: vertex 2 has x
        // = 20. The other values are the same for all four.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(polygon_->SetScreenVertex(i, 10.0f * i, 20.0f, 0.5f, 0.25f, 0.75f, 0xFF00FF00u), 0);
    }

    testing_support::RecordingDevice* device_ = nullptr;
    cubePolygon* polygon_ = nullptr;
};

TEST_F(Polygons, CreationAndDestruction)
{
    EXPECT_EQ(polygon_->GetCapacity(), 4);
    // Room for four vertices exists from creation, but the count stays 0 until a vertex is set.
    EXPECT_EQ(polygon_->GetCount(), 0);
    EXPECT_EQ(polygon_->cullMode, 2);
    ASSERT_NE(polygon_->shader, nullptr);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), 1);
    EXPECT_EQ(cubeEngine::CreatePolygon(nullptr, 1, nullptr, 0, 0), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Invalid pointer address for CreatePolygon");
    EXPECT_EQ(cubeEngine::DestroyPolygon(nullptr), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Invalid pointer for DestroyPolygon");
    // Starting as null shows that creation fills the pointer. Destroying this second polygon
    // brings the list back to one entry, the fixture's own.
    cubePolygon* world = nullptr;
    ASSERT_EQ(cubeEngine::CreatePolygon(&world, tarn::kPolygonWorld, nullptr, 0, 0), 0);
    EXPECT_EQ(cubeEngine::DestroyPolygon(world), 0);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), 1);
}

TEST_F(Polygons, ScreenVerticesAndTheirChecks)
{
    // The outputs start at -1 and 1, so the zeros read back must have been written by the getter.
    // Vertex 3 can be read although the count is 0, because reading is checked against the
    // capacity of 4.
    float x = -1, y = -1, z = -1, u = -1, v = -1;
    uint32_t colour = 1;
    EXPECT_EQ(polygon_->GetScreenVertex(3, &x, &y, &z, &u, &v, &colour), 0);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(colour, 0u);
    // 4 is the first index past the capacity and -1 lies below it. The null outputs are accepted
    // for values the caller does not want.
    for (int index : {4, -1}) {
        EXPECT_EQ(polygon_->GetScreenVertex(index, &x, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
        EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Polygon vertex index out of range");
    }
    EXPECT_EQ(polygon_->SetScreenVertex(-1, 1, 2, 3, 4, 5, 6), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Polygon vertex index out of range");
    EXPECT_EQ(polygon_->GetCount(), 0);

    cubePolygon* world = nullptr;
    cubeEngine::CreatePolygon(&world, tarn::kPolygonWorld, nullptr, 0, 0);
    // A world polygon refuses screen vertices before anything is changed: its count and capacity
    // stay at 0 and 4.
    EXPECT_EQ(world->SetScreenVertex(0, 1, 2, 3, 4, 5, 6), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Wrong vertex type -  should be screen vertex");
    EXPECT_EQ(world->GetCount(), 0);
    EXPECT_EQ(world->GetCapacity(), 4);

    Quad();
    // Setting index 5 on a full quad grows the polygon to six, the highest index plus one. Vertex
    // 4 was skipped, so it counts as a vertex but reads back as zeros.
    polygon_->SetScreenVertex(5, 1, 2, 3, 4, 5, 0x12345678u);
    EXPECT_EQ(polygon_->GetCount(), 6);
    EXPECT_EQ(polygon_->GetCapacity(), 6);
    ASSERT_EQ(polygon_->GetScreenVertex(2, &x, &y, &z, &u, &v, &colour), 0);
    EXPECT_FLOAT_EQ(x, 20.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_EQ(colour, 0xFF00FF00u);
    ASSERT_EQ(polygon_->GetScreenVertex(4, &x, nullptr, nullptr, nullptr, nullptr, &colour), 0);
    EXPECT_EQ(x, 0.0f);

    // SetColor reaches the first count vertices only.
    polygon_->ClearVertices();
    // One vertex set after the clear makes the count 1. Vertex 1 still holds the green from Quad,
    // so ClearVertices resets the count without wiping the stored vertices.
    polygon_->SetScreenVertex(0, 0, 0, 0, 0, 0, 0);
    polygon_->SetColor(0xFFFFFFFFu);
    polygon_->GetScreenVertex(0, nullptr, nullptr, nullptr, nullptr, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    polygon_->GetScreenVertex(1, nullptr, nullptr, nullptr, nullptr, nullptr, &colour);
    EXPECT_EQ(colour, 0xFF00FF00u);
}

TEST_F(Polygons, DrawingCopiesIntoTheDeviceBufferAndDrawsAFan)
{
    polygon_->Draw(nullptr, nullptr);
    EXPECT_EQ(device_->CountOf("DrawPrimitives"), 0);
    polygon_->SetScreenVertex(0, 0, 0, 0, 0, 0, 0);
    polygon_->Draw(nullptr, nullptr);
    EXPECT_EQ(device_->CountOf("DrawPrimitives"), 0) << "fewer than four vertices make no quad";

    Quad();
    // Dropping the earlier record means the exact counts below belong to this one draw.
    device_->ClearCalls();
    polygon_->Draw(nullptr, nullptr);
    auto alloc = device_->CallsOf("AllocDynamicVertices");
    ASSERT_EQ(alloc.size(), 1u);
    EXPECT_EQ(alloc[0].ints[0], 2048);
    EXPECT_EQ(alloc[0].ints[1], 4);
    EXPECT_EQ(alloc[0].ints[2], 0x2000);
    auto draws = device_->CallsOf("DrawPrimitives");
    ASSERT_EQ(draws.size(), 1u);
    // This value follows the number of vertices: 4 here and 6 in the second draw. The value at
    // position 5 is 2 in both draws.
    EXPECT_EQ(draws[0].ints[1], 4);
    EXPECT_EQ(draws[0].ints[2], 0x80020);
    EXPECT_EQ(draws[0].ints[3], 0xC40);
    EXPECT_EQ(draws[0].ints[4], 3);
    EXPECT_EQ(draws[0].ints[5], 2);
    EXPECT_EQ(draws[0].pointers[0], nullptr) << "the null device gives no buffer";
    EXPECT_EQ(draws[0].pointers[1], device_->FindShader("L0SCREENT0", 0));
    auto culls = device_->CallsOf("SetCullMode");
    // The cull mode is set twice during a draw. The second setting is the one in force for the
    // polygon and matches its cullMode of 2.
    ASSERT_EQ(culls.size(), 2u);
    EXPECT_EQ(culls[1].ints[0], 2);

    uint8_t range[512];
    // The filler byte shows how far the copy reaches. Six vertices of 28 bytes fill bytes 0 to
    // 167, so byte 168 must still be 0xAB. The float 5.0 is 0x40A00000, whose last byte in
    // little-endian order is 0x40.
    std::memset(range, 0xAB, sizeof range);
    tarn::cubeVertexBuffer buffer;
    buffer.kinds = tarn::kStreamScreen;
    buffer.interleaved = new tarn::cubeVertexStream;
    buffer.interleaved->kind = tarn::kStreamScreen;
    buffer.lockPointers[tarn::cubeVertexBuffer::kSlotInterleaved] = range;
    device_->ScriptDynamicBuffer(&buffer);
    polygon_->SetScreenVertex(5, 1, 2, 3, 4, 5, 6);
    device_->ClearCalls();
    polygon_->Draw(nullptr, nullptr);
    // The polygon keeps hold of the buffer after drawing, and ReleaseBuffer below brings the use
    // count back to 0.
    EXPECT_EQ(buffer.useCount, 1);
    EXPECT_EQ(range[167], 0x40) << "the last byte of vertex 5's v, 5.0";
    EXPECT_EQ(range[168], 0xAB) << "nothing past six vertices";
    float x;
    // Vertex 2 starts at byte 56, and its first float is the x of 20 that Quad gave it.
    std::memcpy(&x, range + 2 * 28, sizeof x);
    EXPECT_FLOAT_EQ(x, 20.0f);
    // The range is closed before the draw reads it.
    std::vector<std::string> order;
    for (const auto& call : device_->Calls())
        if (call.name == "UnlockVertexBuffer" || call.name == "DrawPrimitives")
            order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"UnlockVertexBuffer", "DrawPrimitives"}));
    EXPECT_EQ(device_->CallsOf("UnlockVertexBuffer").at(0).pointers[0], &buffer);
    draws = device_->CallsOf("DrawPrimitives");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pointers[0], &buffer);
    EXPECT_EQ(draws[0].ints[1], 6);
    EXPECT_EQ(draws[0].ints[5], 2);
    polygon_->ReleaseBuffer();
    EXPECT_EQ(buffer.useCount, 0);
    // The scripted buffer is a local variable, so the device must stop handing it out before the
    // test returns.
    device_->ScriptDynamicBuffer(nullptr);
}

TEST_F(Polygons, DrawingIntoATextureLeavesTheScreenViewOnTheBackBuffer)
{
    Quad();
    tarn::cubeTexture target;
    // A size unlike the 800 x 600 back buffer makes a viewport left over from the texture show up
    // in the checks below.
    target.width = 128;
    target.height = 64;
    tarn::cubeView* screen = cubeEngine::GetScreenView();
    ASSERT_NE(screen, nullptr);
    device_->ClearCalls();
    polygon_->Draw(&target, nullptr);
    EXPECT_EQ(device_->CountOf("SetRenderTarget"), 2);
    // Of the two target changes, the last must leave the view on the screen surface, or whatever
    // is drawn next through it would land in the texture.
    EXPECT_EQ(screen->renderTarget, cubeEngine::GetScreenSurface(0));
    EXPECT_EQ(screen->viewportWidth, 800);
    EXPECT_EQ(screen->viewportHeight, 600);

    // Drawing into a view of the caller's runs its full update instead.
    tarn::cubeView own;
    device_->ClearCalls();
    polygon_->Draw(nullptr, &own);
    bool ownMatrices = false;
    // Comparing the matrix address with the one inside the caller's view proves that this view's
    // own transform was sent, not the screen view's.
    for (const testing_support::DeviceCall& call : device_->CallsOf("SetTransform"))
        ownMatrices = ownMatrices || (call.ints[0] == tarn::kTransformKindView && call.pointers[0] == own.transform.matrix);
    EXPECT_TRUE(ownMatrices);
}

} // namespace
