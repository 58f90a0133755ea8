// The display device's buffer pools on the graphics layer's null back end: where ranges
// land, how dynamic buffers cycle through no-overwrite and discard locks, what geometry
// preparation writes (read back from the layer's bytes), and how ranges are given back.
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeVertexBuffer.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// Preparation sets these two bits and the keep bit together. Geometry that has all of them is
// skipped by the next preparation.
constexpr uint32_t kPrepared = 0x800 | 0x10000;
// Clearing this bit while the prepared bits stay set makes the next preparation write the data
// again.
constexpr uint32_t kKeepPrepared = 0x1000;
// Geometry with this flag gets dynamic buffers of its own in place of ranges in the static blocks.
constexpr uint32_t kPerFrame = 0x20000000;

// A geometry of chunks with the given vertex and index counts, every byte of its arrays
// set from the seed so that each chunk's data can be told apart on read-back.
std::unique_ptr<cubeGeometry> MakeGeometry(const std::vector<std::pair<int, int>>& chunks, int seed, bool bump = false)
{
    auto geometry = std::make_unique<cubeGeometry>();
    geometry->groupCount = static_cast<int32_t>(chunks.size());
    geometry->groups = std::make_unique<cubeVertexGroup[]>(chunks.size());
    for (size_t g = 0; g < chunks.size(); ++g) {
        cubeVertexGroup& chunk = geometry->groups[g];
        chunk.flags = bump ? kGroupVertex88 : 0;
        chunk.vertexCount = chunks[g].first;
        chunk.indexCount = chunks[g].second;
        // The flags are set before the size is asked for, so a bump chunk gets an array sized for
        // its larger vertices.
        const size_t bytes = size_t(chunk.vertexCount) * size_t(chunk.VertexSize());
        chunk.vertices = std::make_unique<uint8_t[]>(bytes);
        // The pattern repeats after 251 bytes, which shares no factor with the vertex sizes 64 and
        // 88. Data that landed a few vertices off therefore does not compare equal. Seed and chunk
        // number shift the starting value: seed 1, chunk 1 begins at 31 + 7 = 38.
        for (size_t b = 0; b < bytes; ++b)
            chunk.vertices[b] = uint8_t(seed * 31 + int(g) * 7 + int(b % 251));
        chunk.indices = std::make_unique<uint16_t[]>(size_t(chunk.indexCount));
        for (int i = 0; i < chunk.indexCount; ++i)
            chunk.indices[i] = uint16_t(seed * 1000 + int(g) * 100 + i);
    }
    return geometry;
}

// The cast passes a null pointer through, so a chunk without a buffer gives null here and in
// IndicesOf.
cubeVertexBuffer* VerticesOf(const cubeVertexGroup& chunk) { return static_cast<cubeVertexBuffer*>(chunk.vertexBuffer); }
cubeIndexBuffer* IndicesOf(const cubeVertexGroup& chunk) { return static_cast<cubeIndexBuffer*>(chunk.indexBuffer); }

// Whether the layer holds the chunk's arrays at its ranges.
bool HoldsVertices(const cubeVertexGroup& chunk)
{
    const cubeVertexBuffer* object = VerticesOf(chunk);
    if (!object || !object->interleaved || !object->interleaved->buffer)
        return false;
    const size_t stride = size_t(object->interleaved->stride);
    const std::vector<uint8_t>& bytes = object->interleaved->buffer->bytes;
    // Offsets are counted in vertices and become bytes through the stride of the buffer: vertex
    // 1000 at 64 bytes is byte 64000.
    const size_t at = size_t(chunk.vertexOffset) * stride;
    const size_t length = size_t(chunk.vertexCount) * stride;
    // The length check comes first and stops the comparison from reading past the end of the
    // layer's bytes when a range is wrong.
    return at + length <= bytes.size() && std::memcmp(bytes.data() + at, chunk.vertices.get(), length) == 0;
}

bool HoldsIndices(const cubeVertexGroup& chunk)
{
    // The same comparison for indices, where an offset of 300 is byte 600.
    const cubeIndexBuffer* object = IndicesOf(chunk);
    if (!object || !object->buffer)
        return false;
    const std::vector<uint8_t>& bytes = object->buffer->bytes;
    const size_t at = size_t(chunk.indexOffset) * 2;
    const size_t length = size_t(chunk.indexCount) * 2;
    return at + length <= bytes.size() && std::memcmp(bytes.data() + at, chunk.indices.get(), length) == 0;
}

// These tests use the engine's own display device without the recording layer of calls. The engine
// must exist and have a video mode before the device and its layer pointer are fetched, and a
// failure in that sequence keeps the test body from running.
class BufferPools : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0);
        device_ = cubeEngine::GetDirectX();
        ASSERT_NE(device_, nullptr);
        layer_ = device_->GetAPIDevice();
    }

    // The pools are reached by reference, so the counts and lookups in the tests see the device's
    // live lists.
    cubeBufferPools& Pools() { return device_->GetPools(); }

    cubeDirectX* device_ = nullptr;
    gfx::Device* layer_ = nullptr;
};

TEST_F(BufferPools, StaticRangesArePackedIntoBlocks)
{
    cubeVertexBuffer* first = nullptr;
    cubeVertexBuffer* second = nullptr;
    cubeVertexBuffer* third = nullptr;
    int offsets[3] = {-1, -1, -1};
    // A null pool stands for the device's static list. The first 20000 vertices leave 12768 free
    // in a block of 32768, so the second request needs a new block. The third, of 10000, fits in
    // both and goes to the earlier one at vertex 20000.
    ASSERT_EQ(device_->AllocStaticVertices(nullptr, 32768, 20000, kStreamWorld, &first, &offsets[0], nullptr, false), 0);
    ASSERT_EQ(device_->AllocStaticVertices(nullptr, 32768, 20000, kStreamWorld, &second, &offsets[1], nullptr, false), 0);
    ASSERT_EQ(device_->AllocStaticVertices(nullptr, 32768, 10000, kStreamWorld, &third, &offsets[2], nullptr, false), 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->vertexCount, 32768);
    EXPECT_EQ(second->vertexCount, 32768);
    EXPECT_EQ(third, first);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 0);
    EXPECT_EQ(offsets[2], 20000);
    EXPECT_EQ(first->useCount, 2);
    // The lock and software bits depend on the moment and the device, so they are masked out
    // before the creation flags are compared.
    EXPECT_EQ(first->flags & ~(kBufferLocked | kBufferSoftware), kBufferPooled | kBufferWriteOnly);
    EXPECT_TRUE(first->IsLocked()) << "a new static buffer is locked for filling";

    // Another kind never shares; a request beyond the block gets its own buffer.
    cubeVertexBuffer* bump = nullptr;
    int offset = -1;
    ASSERT_EQ(device_->AllocStaticVertices(nullptr, 32768, 100, kStreamWorldBump, &bump, &offset, nullptr, false), 0);
    EXPECT_NE(bump, first);
    EXPECT_NE(bump, second);
    cubeVertexBuffer* big = nullptr;
    ASSERT_EQ(device_->AllocStaticVertices(nullptr, 32768, 40000, kStreamWorld, &big, &offset, nullptr, false), 0);
    EXPECT_EQ(big->vertexCount, 40000);
    EXPECT_EQ(offset, 0);
    // Two world blocks, the bump block and the oversized buffer.
    EXPECT_EQ(Pools().staticVertices.GetCount(), 4);

    cubeIndexBuffer* indices = nullptr;
    // The block size asked for is larger than allowed, so the buffer is cut back to 32768 indices.
    // The next request fills it exactly: 30000 + 2768 = 32768.
    ASSERT_EQ(device_->AllocStaticIndices(nullptr, 100000, 30000, &indices, &offset, nullptr, false), 0);
    EXPECT_EQ(indices->indexCount, 32768) << "the block is held to 32768";
    cubeIndexBuffer* more = nullptr;
    ASSERT_EQ(device_->AllocStaticIndices(nullptr, 32768, 2768, &more, &offset, nullptr, false), 0);
    EXPECT_EQ(more, indices);
    EXPECT_EQ(offset, 30000);
}

TEST_F(BufferPools, KeyedRangesShareABufferOnlyWithTheirKey)
{
    // Both keys hold the same value on purpose. A key is told apart by its address, so equal
    // contents must not make two owners share a buffer.
    const int keyA = 0;
    const int keyB = 0;
    PtrList<cubeVertexBuffer>* pool = &Pools().dynamicVertices;
    cubeVertexBuffer* a1 = nullptr;
    cubeVertexBuffer* b1 = nullptr;
    cubeVertexBuffer* a2 = nullptr;
    int offset = -1;
    // The list is passed explicitly, and the last argument asks for dynamic buffers, which shows
    // in the flags compared below.
    ASSERT_EQ(device_->AllocStaticVertices(pool, 32768, 5000, kStreamWorld, &a1, &offset, &keyA, true), 0);
    EXPECT_EQ(a1->vertexCount, 8192) << "keyed blocks are held to 8192";
    EXPECT_EQ(a1->flags & ~(kBufferLocked | kBufferSoftware), kBufferPooled | kBufferDynamic | kBufferWriteOnly);
    // The first buffer has 3192 vertices free, so 1000 would fit. The different key alone forces a
    // new buffer.
    ASSERT_EQ(device_->AllocStaticVertices(pool, 32768, 1000, kStreamWorld, &b1, &offset, &keyB, true), 0);
    EXPECT_NE(b1, a1);
    // 5000 + 3000 = 8000 stays within the 8192 of the first buffer, so the range follows directly
    // after the earlier one with the same key.
    ASSERT_EQ(device_->AllocStaticVertices(pool, 32768, 3000, kStreamWorld, &a2, &offset, &keyA, true), 0);
    EXPECT_EQ(a2, a1);
    EXPECT_EQ(offset, 5000);

    cubeIndexBuffer* indicesA = nullptr;
    cubeIndexBuffer* indicesB = nullptr;
    ASSERT_EQ(device_->AllocStaticIndices(&Pools().dynamicIndices, 32768, 600, &indicesA, &offset, &keyA, true), 0);
    EXPECT_EQ(indicesA->indexCount, 32768) << "index blocks are 32768 keyed or not";
    // Two ranges of 600 would fit easily in one block of 32768, so again it is the key that
    // separates them.
    ASSERT_EQ(device_->AllocStaticIndices(&Pools().dynamicIndices, 32768, 600, &indicesB, &offset, &keyB, true), 0);
    EXPECT_NE(indicesB, indicesA);
}

TEST_F(BufferPools, DynamicBuffersCycleThroughNoOverwriteAndDiscard)
{
    cubeVertexBuffer* object = nullptr;
    int offset = -1;
    // This uses 8092 of 8192 vertices and leaves exactly 100, the boundary that the next two
    // requests test from either side.
    ASSERT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 8092, kStreamScreen, &object, &offset, false), 0);
    EXPECT_EQ(object->vertexCount, 8192);
    EXPECT_EQ(offset, 0);
    const gfx::Buffer* layerBuffer = object->interleaved->buffer;
    EXPECT_EQ(layerBuffer->lockFlags, gfx::kLockDiscard) << "a new dynamic buffer starts with a discard";
    device_->UnlockVertexBuffer(object, 0);

    // 100 free: a request of 100 continues without overwriting, one of 101 starts over.
    cubeVertexBuffer* again = nullptr;
    // 8092 + 100 = 8192 still fits. The lock covers just the new range, which is what makes
    // no-overwrite valid: data handed out earlier in the buffer is not touched.
    ASSERT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 100, kStreamScreen, &again, &offset, false), 0);
    EXPECT_EQ(again, object);
    EXPECT_EQ(offset, 8092);
    EXPECT_EQ(layerBuffer->lockFlags, gfx::kLockNoOverwrite);
    EXPECT_EQ(layerBuffer->lockOffset, 8092u * 28u);
    EXPECT_EQ(layerBuffer->lockSize, 100u * 28u);
    // The fill mark is moved back to where it was, so that 101 is refused by a single vertex: 8092
    // + 101 = 8193. The buffer is also left locked here, unlike before the earlier request.
    object->used = 8092;
    // A range still open is closed before the next one opens.
    ASSERT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 101, kStreamScreen, &again, &offset, false), 0);
    EXPECT_EQ(again, object);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(layerBuffer->lockFlags, gfx::kLockDiscard);
    // Starting over resets the fill mark to the size of the new range instead of adding to it.
    EXPECT_EQ(object->used, 101);
    device_->UnlockVertexBuffer(object, 0);

    // A request larger than the pool's block replaces the buffer by one of its size.
    ASSERT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 9000, kStreamScreen, &again, &offset, false), 0);
    EXPECT_EQ(again->vertexCount, 9000);
    EXPECT_EQ(Pools().dynamicVertices.GetCount(), 1) << "the old buffer is gone";
    EXPECT_EQ(Pools().dynamicVertices.GetAt(0), again);
    device_->UnlockVertexBuffer(again, 0);

    // A fresh request gets a buffer of its own, always discarded.
    cubeVertexBuffer* fresh = nullptr;
    // The buffer has exactly the size asked for, not the block size of 8192, and is kept apart
    // from the pool's shared one.
    ASSERT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 50, kStreamScreen, &fresh, &offset, true), 0);
    EXPECT_NE(fresh, again);
    EXPECT_EQ(fresh->vertexCount, 50);
    EXPECT_EQ(fresh->flags & ~(kBufferLocked | kBufferSoftware), kBufferPooled | 0xE);

    // Index ranges follow the same rule on the pool's first buffer.
    cubeIndexBuffer* indices = nullptr;
    // This leaves 68 of 32768 indices. The next request takes exactly those, and the one after it,
    // for a single index, has to start again at 0. There is no unlock between the three, so the
    // range still open must be closed by the allocation itself, because a locked index object
    // refuses a second lock.
    ASSERT_EQ(device_->AllocDynamicIndices(nullptr, 32768, 32700, &indices, &offset), 0);
    EXPECT_EQ(indices->buffer->lockFlags, gfx::kLockDiscard | gfx::kLockNoSysLock);
    cubeIndexBuffer* next = nullptr;
    ASSERT_EQ(device_->AllocDynamicIndices(nullptr, 32768, 68, &next, &offset), 0);
    EXPECT_EQ(next, indices);
    EXPECT_EQ(offset, 32700);
    EXPECT_EQ(indices->buffer->lockFlags, gfx::kLockNoOverwrite | gfx::kLockNoSysLock);
    ASSERT_EQ(device_->AllocDynamicIndices(nullptr, 32768, 1, &next, &offset), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(indices->buffer->lockFlags, gfx::kLockDiscard | gfx::kLockNoSysLock);
}

TEST_F(BufferPools, ALostDeviceHandsOutNothingAndSaysNothing)
{
    // Loss is an expected state and not an error. The allocations return -1 but leave the error
    // code and text empty, so the caller can simply try again later.
    gfx::ForceDeviceLoss(5, gfx::kOk);
    cubeErrorTrack::ClearError();
    cubeVertexBuffer* object = nullptr;
    int offset = -1;
    EXPECT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 10, kStreamScreen, &object, &offset, false), -1);
    EXPECT_EQ(object, nullptr);
    cubeIndexBuffer* indices = nullptr;
    EXPECT_EQ(device_->AllocDynamicIndices(nullptr, 32768, 10, &indices, &offset), -1);
    EXPECT_EQ(cubeErrorTrack::GetCode(), 0);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "");
    auto geometry = MakeGeometry({{10, 12}}, 1);
    // Preparation reports the loss as 0, and the chunk stays without a buffer instead of pointing
    // at something that was never filled.
    EXPECT_EQ(device_->PrepareGeometry(geometry.get()), 0);
    EXPECT_EQ(geometry->groups[0].vertexBuffer, nullptr);
}

TEST_F(BufferPools, FailedGrowthIsReportedForEachPool)
{
    struct Case {
        const char* layerCall;
        const char* message;
    };
    const Case cases[] = {
        {"CreateVertexBuffer", "Error creating new static vertex buffer"},
        {"CreateIndexBuffer", "Error creating new index buffer for pool"},
        {"CreateVertexBuffer", "Error creating new dynamic vertex buffer"},
        {"CreateIndexBuffer", "Error creating new dynamic index buffer"},
    };
    // The row number also selects the call in the switch, so the table and the switch have to stay
    // in the same order. Rows 0 and 1 are the static pools, rows 2 and 3 the dynamic ones.
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].message);
        gfx::GetNullScript().failures[cases[n].layerCall] = gfx::kErrInvalidCall;
        cubeVertexBuffer* vertices = nullptr;
        cubeIndexBuffer* indices = nullptr;
        int offset = -1;
        int result = 0;
        switch (n) {
        case 0: result = device_->AllocStaticVertices(nullptr, 32768, 10, kStreamWorld, &vertices, &offset, nullptr, false); break;
        case 1: result = device_->AllocStaticIndices(nullptr, 32768, 10, &indices, &offset, nullptr, false); break;
        case 2: result = device_->AllocDynamicVertices(nullptr, 8192, 10, kStreamWorld, &vertices, &offset, false); break;
        default: result = device_->AllocDynamicIndices(nullptr, 32768, 10, &indices, &offset); break;
        }
        EXPECT_EQ(result, -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), cases[n].message);
        // The out pointers must not be left on the object whose creation failed.
        EXPECT_EQ(vertices, nullptr);
        EXPECT_EQ(indices, nullptr);
        // A failure that was not used up would otherwise hit the next case or the checks after the
        // loop.
        gfx::GetNullScript().failures.clear();
    }
    // A failed growth must not leave a half-made entry in a list, where a later search could hand
    // it out.
    EXPECT_EQ(Pools().staticVertices.GetCount() + Pools().dynamicVertices.GetCount(), 0);
    EXPECT_EQ(Pools().staticIndices.GetCount() + Pools().dynamicIndices.GetCount(), 0);

    // A negative count from a file fails the same way, and so does one too long.
    cubeVertexBuffer* vertices = nullptr;
    int offset = -1;
    EXPECT_EQ(device_->AllocStaticVertices(nullptr, 32768, -4, kStreamWorld, &vertices, &offset, nullptr, false), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating new static vertex buffer");
    // 268435455 vertices of 64 bytes are 17179869120 bytes, far beyond what 32 bits can count.
    EXPECT_EQ(device_->AllocDynamicVertices(nullptr, 8192, INT_MAX / 8, kStreamWorld, &vertices, &offset, false), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating new dynamic vertex buffer");
}

TEST_F(BufferPools, GeometryIsCopiedIntoItsRanges)
{
    // The second chunk has no indices, and the bump geometry uses another vertex layout, so one
    // pass covers the shared buffer, the missing index range and the separate kind.
    auto first = MakeGeometry({{100, 300}, {20, 0}}, 1);
    auto bump = MakeGeometry({{30, 60}}, 2, true);
    ASSERT_EQ(device_->PrepareGeometry(first.get()), 1);
    ASSERT_EQ(device_->PrepareGeometry(bump.get()), 1);
    EXPECT_EQ(first->flags & (kPrepared | kKeepPrepared), kPrepared | kKeepPrepared);
    // A draw of a chunk whose buffer is still locked unlocks it first.
    cubeVertexBuffer* staticVertices = VerticesOf(first->groups[0]);
    // Preparation leaves new static buffers locked so that more geometry can be added in the same
    // pass. The lock ends either at the first draw that needs the buffer or when the pools are
    // unlocked.
    ASSERT_TRUE(staticVertices->IsLocked());
    device_->UnlockForDraw(staticVertices);
    EXPECT_FALSE(staticVertices->IsLocked());
    EXPECT_TRUE(HoldsVertices(first->groups[0]));
    // Closes the buffers that no draw has unlocked, such as the bump vertices and the shared
    // indices.
    device_->UnlockPools(false);

    const cubeVertexGroup& a = first->groups[0];
    const cubeVertexGroup& b = first->groups[1];
    EXPECT_EQ(VerticesOf(a), VerticesOf(b));
    EXPECT_EQ(b.vertexOffset, 100);
    EXPECT_EQ(IndicesOf(b), nullptr) << "a chunk without indices takes no index range";
    EXPECT_EQ(VerticesOf(a)->kinds, kStreamWorld);
    EXPECT_EQ(VerticesOf(bump->groups[0])->kinds, kStreamWorldBump);
    EXPECT_TRUE(HoldsVertices(a));
    EXPECT_TRUE(HoldsVertices(b));
    EXPECT_TRUE(HoldsIndices(a));
    EXPECT_TRUE(HoldsVertices(bump->groups[0]));
    EXPECT_TRUE(HoldsIndices(bump->groups[0]));
    // Index buffers are not divided by vertex kind, so these indices follow the 300 of the first
    // geometry although the vertices live in another buffer.
    EXPECT_EQ(bump->groups[0].indexOffset, 300);
}

TEST_F(BufferPools, PreparedGeometryIsPreparedAgainOnlyWithoutTheKeepFlag)
{
    auto geometry = MakeGeometry({{10, 12}}, 3);
    // The flags claim a preparation that never happened. The missing vertex buffer then shows that
    // the flags alone made the call return early.
    geometry->flags = kPrepared | kKeepPrepared;
    EXPECT_EQ(device_->PrepareGeometry(geometry.get()), 1);
    EXPECT_EQ(geometry->groups[0].vertexBuffer, nullptr) << "taken as prepared";
    geometry->flags = kPrepared;
    EXPECT_EQ(device_->PrepareGeometry(geometry.get()), 1);
    EXPECT_NE(geometry->groups[0].vertexBuffer, nullptr);
}

TEST_F(BufferPools, ASecondPassFillsTheRoomLeftInAnUnlockedStaticBuffer)
{
    // The track is prepared and its pass ends; a car merged in later lands in the room
    // left in the same buffers, which are no longer locked.
    auto track = MakeGeometry({{1000, 900}}, 4);
    ASSERT_EQ(device_->PrepareGeometry(track.get()), 1);
    device_->UnlockPools(false);
    cubeVertexBuffer* shared = VerticesOf(track->groups[0]);
    ASSERT_FALSE(shared->IsLocked());

    auto car = MakeGeometry({{200, 300}}, 5);
    // The vertices follow the track's 1000 in the same block. The block is no longer locked, so
    // the copy has to open its own range and close it again without disturbing the track's data.
    ASSERT_EQ(device_->PrepareGeometry(car.get()), 1);
    EXPECT_EQ(VerticesOf(car->groups[0]), shared);
    EXPECT_EQ(car->groups[0].vertexOffset, 1000);
    EXPECT_FALSE(shared->IsLocked()) << "the range locked for the copy is given back";
    EXPECT_TRUE(HoldsVertices(car->groups[0]));
    EXPECT_TRUE(HoldsIndices(car->groups[0]));
    EXPECT_TRUE(HoldsVertices(track->groups[0]));
    EXPECT_TRUE(HoldsIndices(track->groups[0]));

    // A lock that fails (the layer buffer is held elsewhere) writes nothing at all.
    gfx::Buffer* layerIndices = IndicesOf(car->groups[0])->buffer;
    // Holding the index buffer is the harder case: the vertex range could be locked and written
    // before the index lock is refused. Both locks must therefore succeed before the first byte is
    // copied.
    ASSERT_NE(layer_->Lock(layerIndices, 0, 0, 0), nullptr);
    auto third = MakeGeometry({{50, 60}}, 6);
    // A full copy of the vertex bytes, so that a stray write anywhere in the buffer is noticed and
    // not just one in the new range.
    const std::vector<uint8_t> before = shared->interleaved->buffer->bytes;
    EXPECT_EQ(device_->PrepareGeometry(third.get()), 0);
    layer_->Unlock(layerIndices);
    EXPECT_EQ(shared->interleaved->buffer->bytes, before);
    EXPECT_FALSE(shared->IsLocked());
    EXPECT_EQ(third->flags & kPrepared, 0u);
    EXPECT_EQ(third->groups[0].vertexBuffer, nullptr) << "the ranges it got are given back";
    EXPECT_EQ(third->groups[0].indexBuffer, nullptr);
    // The geometry needs no repair by the caller. The failed pass left it unprepared and without
    // ranges, so the same call can start afresh.
    ASSERT_EQ(device_->PrepareGeometry(third.get()), 1) << "and the next pass fills it";
    EXPECT_TRUE(HoldsVertices(third->groups[0]));
    EXPECT_TRUE(HoldsIndices(third->groups[0]));
}

TEST_F(BufferPools, PerFrameAndKeyedGeometryIsRefilled)
{
    auto perFrame = MakeGeometry({{40, 30}}, 7);
    // Only the per-frame bit is set, so this first preparation has no earlier ranges to reuse.
    perFrame->flags = kPerFrame;
    ASSERT_EQ(device_->PrepareGeometry(perFrame.get()), 1);
    cubeVertexGroup& chunk = perFrame->groups[0];
    cubeVertexBuffer* vertices = VerticesOf(chunk);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->vertexCount, 40) << "a fresh dynamic buffer of its own";
    EXPECT_NE(vertices->flags & kBufferDiscard, 0u);
    // One chunk uses the buffer. The count is checked because it decides whether compaction may
    // free the buffer.
    EXPECT_EQ(vertices->useCount, 1);
    EXPECT_FALSE(vertices->IsLocked());
    EXPECT_TRUE(HoldsVertices(chunk));
    EXPECT_TRUE(HoldsIndices(chunk));
    EXPECT_NE(Pools().dynamicVertices.Find(vertices), nullptr);
    EXPECT_NE(Pools().dynamicIndices.Find(IndicesOf(chunk)), nullptr);

    // The next frame's data goes into the same ranges.
    chunk.vertices[0] ^= 0xFF;
    chunk.indices[0] ^= 0xFF;
    // The prepared bits stay set. That leads to a refill of the existing ranges and not to a new
    // allocation.
    perFrame->flags &= ~kKeepPrepared;
    ASSERT_EQ(device_->PrepareGeometry(perFrame.get()), 1);
    EXPECT_EQ(VerticesOf(chunk), vertices);
    EXPECT_TRUE(HoldsVertices(chunk));
    EXPECT_TRUE(HoldsIndices(chunk));

    // Keyed geometry with both buffers' top bit clear gets its vertices written again,
    // not its indices.
    const int key = 0;
    auto keyed = MakeGeometry({{64, 96}}, 8);
    // The geometry stores the address of the key. The key is declared first and so outlives the
    // geometry.
    keyed->bufferKey = &key;
    ASSERT_EQ(device_->PrepareGeometry(keyed.get()), 1);
    cubeVertexGroup& shared = keyed->groups[0];
    EXPECT_EQ(VerticesOf(shared)->key, &key);
    EXPECT_NE(Pools().dynamicVertices.Find(VerticesOf(shared)), nullptr);
    device_->UnlockPools(false);
    EXPECT_TRUE(HoldsVertices(shared));
    EXPECT_TRUE(HoldsIndices(shared));
    // Both arrays are changed, but just the vertices are expected to reach the layer. The index
    // comparison must then fail, which proves that the copy left the indices alone.
    shared.vertices[5] ^= 0xFF;
    shared.indices[5] ^= 0xFF;
    keyed->flags &= ~kKeepPrepared;
    ASSERT_EQ(device_->PrepareGeometry(keyed.get()), 1);
    EXPECT_TRUE(HoldsVertices(shared));
    EXPECT_FALSE(HoldsIndices(shared));
    // With the bit set on either buffer the whole chunk is written again.
    VerticesOf(shared)->flags |= kBufferKeepContents;
    // Each preparation sets the keep bit again, so it has to be cleared before every pass that is
    // meant to write.
    keyed->flags &= ~kKeepPrepared;
    ASSERT_EQ(device_->PrepareGeometry(keyed.get()), 1);
    EXPECT_TRUE(HoldsIndices(shared));
}

TEST_F(BufferPools, UploadedChunksTakeNewDynamicRangesEachTime)
{
    auto geometry = MakeGeometry({{30, 45}}, 12);
    cubeVertexGroup& chunk = geometry->groups[0];
    // Without force the call still returns 1, so the result does not tell whether anything was
    // uploaded.
    EXPECT_EQ(device_->UploadDynamicGeometry(&chunk, false), 1);
    EXPECT_EQ(chunk.vertexBuffer, nullptr) << "nothing without force";

    ASSERT_EQ(device_->UploadDynamicGeometry(&chunk, true), 1);
    cubeVertexBuffer* vertices = VerticesOf(chunk);
    ASSERT_NE(vertices, nullptr);
    EXPECT_NE(Pools().dynamicVertices.Find(vertices), nullptr);
    EXPECT_NE(Pools().dynamicIndices.Find(IndicesOf(chunk)), nullptr);
    EXPECT_FALSE(vertices->IsLocked());
    EXPECT_TRUE(HoldsVertices(chunk));
    EXPECT_TRUE(HoldsIndices(chunk));

    chunk.vertices[0] ^= 0xFF;
    // Each forced upload takes a new range behind the last one, so data from the previous upload
    // is not overwritten. With 30 vertices and 45 indices the second range starts at vertex 30 and
    // index 45.
    ASSERT_EQ(device_->UploadDynamicGeometry(&chunk, true), 1);
    EXPECT_EQ(VerticesOf(chunk), vertices);
    EXPECT_EQ(chunk.vertexOffset, 30) << "the next range of the same buffer";
    EXPECT_EQ(chunk.indexOffset, 45);
    // The new range adds a use and the old one drops its own, so the count does not grow with
    // repeated uploads. If it did, the buffer could never be freed.
    EXPECT_EQ(vertices->useCount, 1) << "the old range was given back";
    EXPECT_TRUE(HoldsVertices(chunk));
    EXPECT_TRUE(HoldsIndices(chunk));

    // While it is in use, compacting the pools keeps its buffers.
    device_->CompactPools();
    EXPECT_NE(Pools().dynamicVertices.Find(vertices), nullptr);
    // Freeing takes two steps: giving back the ranges lowers the use counts, and the next
    // compaction removes the buffers whose count has reached zero.
    device_->ReleaseGeometryBuffers(geometry.get());
    device_->CompactPools();
    EXPECT_EQ(Pools().dynamicVertices.GetCount(), 0);
    EXPECT_EQ(Pools().dynamicIndices.GetCount(), 0);
}

TEST_F(BufferPools, ABufferIsFreedOnlyWhenNoChunkUsesIt)
{
    auto first = MakeGeometry({{100, 30}}, 9);
    auto second = MakeGeometry({{100, 30}}, 10);
    ASSERT_EQ(device_->PrepareGeometry(first.get()), 1);
    ASSERT_EQ(device_->PrepareGeometry(second.get()), 1);
    cubeVertexBuffer* shared = VerticesOf(first->groups[0]);
    // 100 + 100 vertices fit easily in one static block, so both geometries are counted as users
    // of the same buffer.
    ASSERT_EQ(VerticesOf(second->groups[0]), shared);
    EXPECT_EQ(shared->useCount, 2);
    device_->UnlockPools(false);

    device_->ReleaseGeometryBuffers(first.get());
    EXPECT_EQ(first->groups[0].vertexBuffer, nullptr);
    EXPECT_EQ(first->groups[0].vertexOffset, 0);
    EXPECT_EQ(first->flags & (kPrepared | kKeepPrepared), 0u);
    // One user is left, so compaction has to keep the buffer with its contents intact. The range
    // given back does not move the remaining one.
    device_->CompactPools();
    ASSERT_NE(Pools().staticVertices.Find(shared), nullptr);
    EXPECT_FALSE(shared->IsReleased());
    EXPECT_TRUE(HoldsVertices(second->groups[0]));

    // With the last user gone the next compaction frees the buffer, and the pointer held in shared
    // is not used after it.
    device_->ReleaseGeometryBuffers(second.get());
    device_->CompactPools();
    EXPECT_EQ(Pools().staticVertices.GetCount(), 0);
    EXPECT_EQ(Pools().staticIndices.GetCount(), 0);

    // Prepared again, the geometry takes new ranges.
    ASSERT_EQ(device_->PrepareGeometry(second.get()), 1);
    device_->UnlockPools(false);
    EXPECT_TRUE(HoldsVertices(second->groups[0]));
}

TEST_F(BufferPools, ReleasingThePoolsEmptiesAllFiveLists)
{
    auto geometry = MakeGeometry({{100, 30}}, 11);
    // Together with the calls below, this puts at least one object in each list: preparation fills
    // the two static lists, the allocations the two dynamic ones, and the spare list is filled by
    // hand.
    ASSERT_EQ(device_->PrepareGeometry(geometry.get()), 1);
    cubeVertexBuffer* object = nullptr;
    int offset = 0;
    ASSERT_EQ(device_->AllocDynamicVertices(nullptr, 8192, 10, kStreamScreen, &object, &offset, false), 0);
    cubeIndexBuffer* indices = nullptr;
    ASSERT_EQ(device_->AllocDynamicIndices(nullptr, 32768, 10, &indices, &offset), 0);
    cubeVertexBuffer* spare = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(&spare, 10, kStreamWorld, kBufferPooled), 0);
    // The list takes over the object here, and releasing the pools disposes of it without a
    // separate call.
    Pools().spareVertices.PushBack(spare, true);
    // Read while the pools still hold their buffers, so that the release must show up as a larger
    // figure. Empty lists alone would not prove that the layer's memory came back.
    const uint32_t available = layer_->GetAvailableTextureMem();

    EXPECT_EQ(device_->ReleaseBufferPools(), 0);
    EXPECT_EQ(Pools().staticVertices.GetCount(), 0);
    EXPECT_EQ(Pools().dynamicVertices.GetCount(), 0);
    EXPECT_EQ(Pools().spareVertices.GetCount(), 0);
    EXPECT_EQ(Pools().staticIndices.GetCount(), 0);
    EXPECT_EQ(Pools().dynamicIndices.GetCount(), 0);
    EXPECT_GT(layer_->GetAvailableTextureMem(), available) << "the layer buffers went with them";
}

} // namespace
