// The engine's buffer objects on the graphics layer's null back end, whose buffers are
// bytes the tests read back: the stream kinds, creation with its out-of-memory retry and
// messages, locks with their modes and ranges, release, and the base device's versions.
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
#include "../support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::RecordingDisplayDevice;

// Shared setup for the tests below. The engine runs on a recording display device over the null
// layer, so a test can count the device's own calls through device_ and lock or create layer
// buffers directly through layer_. A failed assertion in SetUp is fatal, and gtest then skips the
// test body, so the tests use both pointers without checking them again.
class BufferObjects : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0);
        layer_ = device_->GetAPIDevice();
        ASSERT_NE(layer_, nullptr);
    }

    void TearDown() override
    {
        // The ballast goes back before the base fixture's teardown, in the reverse of the order in
        // which things were set up.
        for (gfx::Buffer* buffer : ballast_)
            buffer->Release();
        NullGraphicsTest::TearDown();
    }

    // Takes the video-memory budget down below the given number of bytes.
    void FillVideoMemory(uint32_t below)
    {
        // Each pass takes the smaller of what is left and the largest buffer the layer allows, so
        // a budget above that limit needs several buffers. An assertion that fails here ends this
        // helper and not the test that called it.
        while (layer_->GetAvailableTextureMem() >= below) {
            const uint32_t length = std::min<uint32_t>(layer_->GetAvailableTextureMem(), gfx::Buffer::kMaxLength);
            gfx::Buffer* buffer = nullptr;
            ASSERT_EQ(layer_->CreateVertexBuffer(length, 0, 0, gfx::kPoolDefault, &buffer), gfx::kOk);
            ballast_.push_back(buffer);
        }
    }

    RecordingDisplayDevice* device_ = nullptr;
    gfx::Device* layer_ = nullptr;
    // Layer buffers that FillVideoMemory created. The fixture owns them until TearDown releases
    // them.
    std::vector<gfx::Buffer*> ballast_;
};

TEST_F(BufferObjects, EachKindMakesItsStreamWithStrideStreamNumberAndFormat)
{
    // What one stream must look like after creation. The fvf is expected both on the stream and on
    // the layer buffer beneath it.
    struct Stream {
        uint32_t kind;
        int stride;
        int streamNumber;
        uint32_t fvf;
    };
    // The kinds asked for, the mask the object must report afterwards, and the streams that must
    // exist. The two masks differ where an interleaved kind pushes out a separate one.
    struct Case {
        uint32_t kinds;
        uint32_t mask;
        std::vector<Stream> streams;
    };
    const Case cases[] = {
        {0x1 | 0x10, 0x11, {{0x1, 32, 0, 0}, {0x10, 32, 3, 0}}},
        {0x2 | 0x4 | 0x20, 0x26, {{0x2, 16, 1, 0}, {0x4, 24, 2, 0}, {0x20, 32, 4, 0}}},
        {0x1000, 0x1000, {{0x1000, 64, 0, 1234}}},
        {0x2000, 0x2000, {{0x2000, 28, 0, 324}}},
        {0x20000, 0x20000, {{0x20000, 28, 0, 450}}},
        {0x8000, 0x8000, {{0x8000, 88, 0, 0}}},
        {0x4000, 0x4000, {{0x4000, 32, 0, 0}}},
        // An interleaved kind replaces the mask of the separate ones made before it.
        {0x1 | 0x1000, 0x1000, {{0x1000, 64, 0, 1234}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        cubeVertexBuffer* object = nullptr;
        ASSERT_EQ(device_->CreateVertexBuffer(&object, 100, c.kinds, 0), 0);
        // Ownership is taken before the first fatal check on the object's contents, so an
        // assertion that leaves the test early still frees it.
        std::unique_ptr<cubeVertexBuffer> owned(object);
        EXPECT_EQ(object->kinds, c.mask);
        EXPECT_EQ(object->vertexCount, 100);
        EXPECT_EQ(object->firstVertex, 0);
        for (const Stream& expected : c.streams) {
            const cubeVertexStream* stream = object->StreamOf(expected.kind);
            ASSERT_NE(stream, nullptr) << expected.kind;
            EXPECT_EQ(stream->stride, expected.stride);
            EXPECT_EQ(stream->streamNumber, expected.streamNumber);
            EXPECT_EQ(stream->fvf, expected.fvf);
            ASSERT_NE(stream->buffer, nullptr);
            // The storage is the count times the stride with no padding: 100 vertices of 88 bytes
            // take 8800 bytes.
            EXPECT_EQ(stream->buffer->StorageSize(), uint64_t(100 * expected.stride));
            EXPECT_EQ(stream->buffer->vertexFormat, expected.fvf);
        }
    }
}

TEST_F(BufferObjects, FlagsKeepTheCreationBitsAndSoftwareProcessing)
{
    // The base device makes the object without layer buffers; the display device keeps
    // the pool bit as well and makes the streams.
    cubeGraphicsDevice base;
    // One request on one device. The software field is the state the device is put in before the
    // call, and expected is the flag word that both the vertex and the index object must end up
    // with.
    struct Case {
        cubeGraphicsDevice* device;
        uint32_t flags;
        bool software;
        uint32_t expected;
    };
    // The base device keeps the low four bits, so 0x40006 loses 0x40000 and becomes 0x6, and the
    // software state then adds 0x40 to give 0x46. The display device keeps 0x40000, which turns
    // 0x4000E into 0x4004E. The 0x40 comes from the device and not from the caller: 0xFF contains
    // it, yet the result without software processing is 0xF.
    const Case cases[] = {
        {&base, 0xFF, false, 0xF},     {&base, 0x40006, true, 0x46},        {device_, 0xFF, false, 0xF},
        {device_, 0x40002, false, 0x40002}, {device_, 0x4000E, true, 0x4004E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.device == &base ? "base " : "display ") << c.flags);
        // The display device is reused from case to case, so the flag is set or cleared explicitly
        // instead of being inherited from the case before.
        if (c.software)
            c.device->AddFlags(kDeviceFlagSoftwareVertices);
        else
            c.device->ClearFlags(kDeviceFlagSoftwareVertices);
        cubeVertexBuffer* vertices = nullptr;
        ASSERT_EQ(c.device->CreateVertexBuffer(&vertices, 16, kStreamWorld, c.flags), 0);
        std::unique_ptr<cubeVertexBuffer> ownedVertices(vertices);
        EXPECT_EQ(vertices->flags, c.expected);
        cubeIndexBuffer* indices = nullptr;
        ASSERT_EQ(c.device->CreateIndexBuffer(&indices, 16, c.flags), 0);
        std::unique_ptr<cubeIndexBuffer> ownedIndices(indices);
        EXPECT_EQ(indices->flags, c.expected);
        const bool layerBuffers = c.device != &base;
        EXPECT_EQ(vertices->interleaved != nullptr, layerBuffers);
        EXPECT_EQ(indices->buffer != nullptr, layerBuffers);
        // The base device's object has a null interleaved stream, so the usage can be read only
        // when layer buffers were made.
        if (layerBuffers) {
            EXPECT_EQ((vertices->interleaved->buffer->usage & gfx::kUsageSoftwareProcessing) != 0, c.software);
        }
    }
    // The last case leaves the flag set on the display device.
    device_->ClearFlags(kDeviceFlagSoftwareVertices);
}

TEST_F(BufferObjects, ANullOutLocationIsRefused)
{
    cubeGraphicsDevice base;
    // The casts give both list elements the same pointer type. Without them the braced list would
    // mix two types and the loop would not compile.
    for (cubeGraphicsDevice* device : {static_cast<cubeGraphicsDevice*>(&base), static_cast<cubeGraphicsDevice*>(device_)}) {
        // The vertex and index messages differ, so a call that failed without setting its own text
        // would leave the other one behind and be caught.
        cubeErrorTrack::ClearError();
        EXPECT_EQ(device->CreateVertexBuffer(nullptr, 10, kStreamWorld, 0), -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid CUBE vertex buffer pointer");
        EXPECT_EQ(device->CreateIndexBuffer(nullptr, 10, 0), -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid CUBE index buffer pointer");
    }
}

TEST_F(BufferObjects, CountsThatMakeNoBufferFailAsAFailedCreation)
{
    // Counts come from files: a negative one, one whose length passes the layer's largest
    // buffer, and one whose length would wrap in 32 bits all fail before any layer call.
    const int vertexCounts[] = {-1, int(gfx::Buffer::kMaxLength / 64) + 1, INT_MAX / 32};
    for (int count : vertexCounts) {
        SCOPED_TRACE(count);
        cubeVertexBuffer* object = nullptr;
        EXPECT_EQ(device_->CreateVertexBuffer(&object, count, kStreamWorld, 0), -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating DirectX vertex buffer");
        // A failed creation still hands back an object, without streams and with an empty mask.
        // The caller owns it and has to delete it.
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->interleaved, nullptr);
        EXPECT_EQ(object->kinds, 0u);
        delete object;
    }
    // An index takes two bytes, so the limit is reached at half the layer's largest length.
    // INT_MAX indices would need 4294967294 bytes, which is -2 in a signed 32-bit length.
    const int indexCounts[] = {-5, int(gfx::Buffer::kMaxLength / 2) + 1, INT_MAX};
    for (int count : indexCounts) {
        SCOPED_TRACE(count);
        cubeIndexBuffer* object = nullptr;
        EXPECT_EQ(device_->CreateIndexBuffer(&object, count, 0), -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating DirectX index buffer");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->buffer, nullptr);
        delete object;
    }
}

TEST_F(BufferObjects, RunningOutOfVideoMemoryEvictsTexturesAndTriesOnceMore)
{
    // Out of memory once: the retry after the eviction succeeds.
    gfx::GetNullScript().failures["CreateVertexBuffer"] = gfx::kErrOutOfVideoMemory;
    device_->ClearCalls();
    cubeVertexBuffer* object = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(&object, 100, kStreamGeometry, 0), 0);
    EXPECT_EQ(device_->CountOf("EvictAllTextures"), 1);
    ASSERT_NE(object->StreamOf(kStreamGeometry), nullptr);
    delete object;
    // Cleared so that the delete after the failing creation further down cannot act on the object
    // just freed.
    object = nullptr;

    // Out of memory for good: each level of the creation leaves its message.
    FillVideoMemory(3200);
    const std::string layerMessage = std::string("D3D::CreateVertexBuffer::") + gfx::ResultName(gfx::kErrOutOfVideoMemory);
    device_->ClearCalls();
    cubeVertexBuffer stream;
    // The three calls that follow enter the creation one level further out each time. The outer
    // level replaces the text of the inner one, so each message can be seen only by starting at
    // its own level.
    EXPECT_EQ(stream.CreateStream(device_, layer_, 100, kStreamGeometry), -1);
    EXPECT_EQ(cubeErrorTrack::GetText(), layerMessage);
    EXPECT_EQ(device_->CountOf("EvictAllTextures"), 1);
    EXPECT_EQ(stream.StreamOf(kStreamGeometry), nullptr) << "the slot is cleared";
    EXPECT_EQ(stream.CreateStreams(device_, layer_, 100, kStreamGeometry | kStreamTexture0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating geometry stream");
    EXPECT_EQ(device_->CreateVertexBuffer(&object, 100, kStreamGeometry, 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating DirectX vertex buffer");
    delete object;

    cubeIndexBuffer indices;
    // 2000 indices need 4000 bytes, more than the budget that is left.
    EXPECT_EQ(indices.Create(device_, layer_, 2000), -1);
    EXPECT_EQ(cubeErrorTrack::GetText(), std::string("D3D::CreateIndexBuffer::") + gfx::ResultName(gfx::kErrOutOfVideoMemory));
}

TEST_F(BufferObjects, ALockedObjectStaysAsItIsAndReleaseHappensOnce)
{
    cubeVertexBuffer* object = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(&object, 100, kStreamGeometry | kStreamTexture0, 0), 0);
    // Both streams have a stride of 32, so starting at vertex 10 puts the layer lock at byte 320.
    void* first = device_->LockVertexBuffer(object, 10, 20, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(object->IsLocked());
    uint8_t* geometry = object->LockPointerOf(kStreamGeometry);
    uint8_t* texture = object->LockPointerOf(kStreamTexture0);
    EXPECT_EQ(first, texture) << "the last stream's pointer";
    EXPECT_EQ(object->StreamOf(kStreamGeometry)->buffer->lockOffset, 10u * 32u);

    // Asking again with another range is not an error. The existing pointer comes back and the new
    // range is ignored: the layer offset stays at 320 instead of moving to 1600. The lock count
    // stays at 1, which is why a single unlock is enough afterwards.
    EXPECT_EQ(device_->LockVertexBuffer(object, 50, 5, 0), texture);
    EXPECT_EQ(object->LockPointerOf(kStreamGeometry), geometry);
    EXPECT_EQ(object->StreamOf(kStreamGeometry)->lockCount, 1);
    EXPECT_EQ(object->StreamOf(kStreamGeometry)->buffer->lockOffset, 10u * 32u);

    device_->UnlockVertexBuffer(object, 0);
    EXPECT_FALSE(object->IsLocked());
    EXPECT_EQ(object->LockPointerOf(kStreamGeometry), nullptr);
    EXPECT_FALSE(object->StreamOf(kStreamTexture0)->buffer->locked);

    // Released while locked: the streams are unlocked first, and a second release finds
    // nothing to do.
    device_->LockVertexBuffer(object, 0, 0, 0);
    // This drops the streams but not the object, which can still be queried and must be released
    // separately.
    object->ReleaseStreams(layer_, 0);
    EXPECT_TRUE(object->IsReleased());
    EXPECT_EQ(object->StreamOf(kStreamGeometry), nullptr);
    EXPECT_EQ(object->kinds, 0u);
    object->ReleaseStreams(layer_, 0);
    EXPECT_TRUE(object->IsReleased());
    device_->ReleaseVertexBuffer(object, 0);
}

TEST_F(BufferObjects, ARangeOutsideTheBufferLocksNothing)
{
    cubeVertexBuffer* vertices = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(&vertices, 100, kStreamWorld, 0), 0);
    cubeIndexBuffer* indices = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(&indices, 300, 0), 0);
    struct Range {
        int first;
        int count;
    };
    // With 100 vertices, 90 + 11 ends at 101, one too far. INT_MAX + 2 does not fit in an int, so
    // a plain sum of first and count could wrap to a negative number and appear to be inside.
    for (const Range& range : {Range{90, 11}, Range{-1, 5}, Range{0, -3}, Range{INT_MAX, 2}}) {
        SCOPED_TRACE(testing::Message() << range.first << " + " << range.count);
        EXPECT_EQ(device_->LockVertexBuffer(vertices, range.first, range.count, 0), nullptr);
        EXPECT_FALSE(vertices->IsLocked());
        EXPECT_FALSE(vertices->interleaved->buffer->locked);
        // The range 90 + 11 would fit among 300 indices, so it moves to 290 + 11, which ends at
        // 301 and is again one too far.
        const int indexFirst = range.first == 90 ? 290 : range.first;
        EXPECT_EQ(device_->LockIndexBuffer(indices, indexFirst, range.count), nullptr);
        EXPECT_FALSE(indices->IsLocked());
        EXPECT_FALSE(indices->buffer->locked);
    }
    // The last vertex and the last index are inside.
    EXPECT_NE(device_->LockVertexBuffer(vertices, 99, 1, 0), nullptr);
    EXPECT_NE(device_->LockIndexBuffer(indices, 299, 1), nullptr);
    device_->ReleaseVertexBuffer(vertices, 0);
    device_->ReleaseIndexBuffer(indices);
}

TEST_F(BufferObjects, AStreamThatCannotLockLeavesTheOthersUnlocked)
{
    cubeVertexBuffer* object = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(&object, 100, kStreamGeometry | kStreamBump | kStreamTexture0, 0), 0);
    gfx::Buffer* bump = object->StreamOf(kStreamBump)->buffer;
    // The lock is taken on the layer directly, so the vertex object knows nothing of it and finds
    // out only when its own lock of that stream is refused.
    ASSERT_NE(layer_->Lock(bump, 0, 0, 0), nullptr) << "held by someone else";
    EXPECT_EQ(device_->LockVertexBuffer(object, 0, 10, 0), nullptr);
    EXPECT_FALSE(object->IsLocked());
    // Whatever order the streams are tried in, the other two must end up unlocked on the layer,
    // with no count and no pointer. A stream left locked here would be refused at the next
    // attempt.
    for (uint32_t kind : {kStreamGeometry, kStreamTexture0}) {
        EXPECT_FALSE(object->StreamOf(kind)->buffer->locked) << kind;
        EXPECT_EQ(object->StreamOf(kind)->lockCount, 0) << kind;
        EXPECT_EQ(object->LockPointerOf(kind), nullptr) << kind;
    }
    layer_->Unlock(bump);
    // The same call now succeeds, which shows that the failed one left no state behind.
    EXPECT_NE(device_->LockVertexBuffer(object, 0, 10, 0), nullptr);
    EXPECT_TRUE(object->IsLocked());
    device_->ReleaseVertexBuffer(object, 0);
}

TEST_F(BufferObjects, IndexLocksAnswerForTheirState)
{
    cubeIndexBuffer empty;
    // Locking an object without a layer buffer returns 0 although nothing is locked. A caller has
    // to look at IsLocked or the pointer and cannot rely on the result alone.
    EXPECT_EQ(empty.Lock(layer_, 0, 0, 0), 0);
    EXPECT_FALSE(empty.IsLocked());
    EXPECT_EQ(device_->LockIndexBuffer(&empty, 0, 0), nullptr);
    EXPECT_EQ(device_->LockIndexBuffer(nullptr, 0, 0), nullptr);

    cubeIndexBuffer* indices = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(&indices, 24, 0), 0);
    EXPECT_EQ(indices->Lock(layer_, 0, 0, 0), 0);
    ASSERT_TRUE(indices->IsLocked());
    uint16_t* pointer = indices->lockPointer;
    // A second lock reports failure here, unlike a locked vertex object, which hands out its
    // pointer again. The first lock stays valid, with its pointer and count unchanged.
    EXPECT_NE(indices->Lock(layer_, 4, 4, 0), 0) << "locked already";
    EXPECT_EQ(indices->lockPointer, pointer);
    EXPECT_EQ(indices->lockCount, 1);
    indices->Unlock(layer_);
    EXPECT_FALSE(indices->IsLocked());
    EXPECT_EQ(indices->lockCount, 0);
    device_->ReleaseIndexBuffer(indices);
}

TEST_F(BufferObjects, LockModesFollowTheObjectFlags)
{
    struct Case {
        uint32_t flags;
        uint32_t vertexLock;
    };
    // Bit 0x1 adds the read-only mode independently of the others. Bit 0x4 gives no-overwrite, and
    // adding 0x8 turns that into discard.
    const Case cases[] = {
        {0x0, 0},
        {0x1, gfx::kLockReadOnly},
        {0x4 | 0x8, gfx::kLockDiscard},
        {0x4, gfx::kLockNoOverwrite},
        {0x1 | 0x4, gfx::kLockReadOnly | gfx::kLockNoOverwrite},
        {0x8, 0}, // discard means something only for a dynamic object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        cubeVertexBuffer* vertices = nullptr;
        ASSERT_EQ(device_->CreateVertexBuffer(&vertices, 64, kStreamWorld, c.flags), 0);
        ASSERT_NE(device_->LockVertexBuffer(vertices, 0, 0, 0), nullptr);
        EXPECT_EQ(vertices->interleaved->buffer->lockFlags, c.vertexLock);
        // 64 vertices of 64 bytes make 4096 bytes.
        EXPECT_EQ(vertices->interleaved->buffer->lockSize, 64u * 64u) << "a count of 0 is the whole buffer";
        device_->ReleaseVertexBuffer(vertices, 0);

        cubeIndexBuffer* indices = nullptr;
        ASSERT_EQ(device_->CreateIndexBuffer(&indices, 64, c.flags), 0);
        ASSERT_NE(device_->LockIndexBuffer(indices, 0, 0), nullptr);
        // Index locks carry the same modes as vertex locks, with the no-system-lock flag added in
        // every case.
        EXPECT_EQ(indices->buffer->lockFlags, c.vertexLock | gfx::kLockNoSysLock);
        device_->ReleaseIndexBuffer(indices);
    }
}

TEST_F(BufferObjects, TheBaseDeviceReleasesPooledObjectsFromTheirLists)
{
    cubeGraphicsDevice base;
    cubeBufferPools& pools = base.GetPools();
    auto* pooled = new cubeVertexBuffer;
    pooled->flags = kBufferPooled;
    auto* other = new cubeVertexBuffer;
    // The two objects sit in different lists, so the release has to find the one that holds its
    // object and leave the neighbouring list alone.
    pools.staticVertices.PushBack(other, true);
    pools.spareVertices.PushBack(pooled, true);
    base.ReleaseVertexBuffer(pooled, 0);
    EXPECT_EQ(pools.spareVertices.GetCount(), 0);
    EXPECT_EQ(pools.staticVertices.GetCount(), 1) << "an unpooled object is no list's";

    auto* pooledIndices = new cubeIndexBuffer;
    pooledIndices->flags = kBufferPooled;
    pools.dynamicIndices.PushBack(pooledIndices, true);
    base.ReleaseIndexBuffer(pooledIndices);
    EXPECT_EQ(pools.dynamicIndices.GetCount(), 0);
    // An object without the pooled flag that is in no list can be released as well.
    base.ReleaseVertexBuffer(new cubeVertexBuffer, 0);
    EXPECT_EQ(base.ReleaseBufferPools(), 0);
    EXPECT_EQ(pools.staticVertices.GetCount(), 0);
    EXPECT_EQ(base.PrepareGeometry(nullptr), 1) << "the device without output has nothing to prepare";
}

TEST(StreamKinds, GeometryFlagsBecomeKindMasks)
{
    struct Case {
        uint32_t flags;
        uint32_t kinds;
    };
    // The low bits 0x1, 0x2, 0x4, 0x10 and 0x20 keep their values, while 0x8 becomes 0x8000 and
    // 0x40 becomes 0x1000. Flags 0x48 therefore give 0x9000, with both interleaved kinds in the
    // mask. Bits 0x80 and 0x100 select no stream.
    const Case cases[] = {
        {0x8, 0x8000},       {0x40 | 0x10, 0x1010}, {0x1 | 0x2 | 0x4 | 0x20, 0x27},
        {0x80 | 0x100, 0x0}, {0x48, 0x9000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StreamKindsFromGeometryFlags(c.flags), c.kinds) << c.flags;
}

TEST(GeometryDataSize, CountsVerticesByLayoutAndIndicesInTwoBytes)
{
    cubeGraphicsDevice device;
    cubeGeometry geometry;
    EXPECT_EQ(device.GetGeometryDataSize(&geometry), 0);
    EXPECT_EQ(device.GetGeometryDataSize(nullptr), 0);
    geometry.groupCount = 2;
    geometry.groups = std::make_unique<cubeVertexGroup[]>(2);
    geometry.groups[0].vertexCount = 100;
    geometry.groups[0].indexCount = 300;
    // 100 vertices of 64 bytes and 300 indices of 2 bytes make 6400 + 600. The second group is
    // still empty and adds nothing.
    EXPECT_EQ(device.GetGeometryDataSize(&geometry), 7000);
    geometry.groups[0].flags = kGroupVertex88;
    // The flag changes the vertex size to 88 bytes, giving 8800 + 600.
    EXPECT_EQ(device.GetGeometryDataSize(&geometry), 9400);
    geometry.groups[1].vertexCount = 10;
    EXPECT_EQ(device.GetGeometryDataSize(&geometry), 9400 + 640);
    // This many vertices at 64 bytes would pass the range of an int, so the sum must be limited
    // and not wrap.
    geometry.groups[1].vertexCount = INT_MAX;
    EXPECT_EQ(device.GetGeometryDataSize(&geometry), INT_MAX) << "held at the largest figure";
}

} // namespace
