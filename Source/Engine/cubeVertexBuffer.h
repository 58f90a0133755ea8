#pragma once
// The engine's buffer objects. A vertex buffer object is a set of typed vertex streams,
// each one layer vertex buffer: either separate streams (geometry, bones, bump frame,
// two texture-coordinate streams) that combine in one object, or one interleaved stream
// of a fixed vertex kind (world, world bump, screen, projected, lit world) that stands
// alone. An index buffer object wraps one 16-bit layer index buffer.
//
// The pools (cubeDirectXBuffers.cpp) hand out ranges of these objects, so an object also
// carries the pool's bookkeeping: how much of it is used, how many chunks use it, and the
// key of the geometry it is shared by.
#include <cstdint>

#include "Framework/PtrList.h"

namespace plat::gfx {
class Buffer;
class Device;
} // namespace plat::gfx

namespace tarn {

class cubeGraphicsDevice;

// ---- Stream kinds (the bits of a vertex buffer object's kind mask) ----
constexpr uint32_t kStreamGeometry = 0x1;
constexpr uint32_t kStreamBone = 0x2;
constexpr uint32_t kStreamBump = 0x4;
constexpr uint32_t kStreamTexture0 = 0x10;
constexpr uint32_t kStreamTexture1 = 0x20;
constexpr uint32_t kStreamWorld = 0x1000;
constexpr uint32_t kStreamScreen = 0x2000;
constexpr uint32_t kStreamProjected = 0x4000;
constexpr uint32_t kStreamWorldBump = 0x8000;
constexpr uint32_t kStreamLitWorld = 0x20000;
// The kinds that combine in one object, and those that fill the interleaved slot alone.
constexpr uint32_t kStreamSeparateKinds = kStreamGeometry | kStreamBone | kStreamBump | kStreamTexture0 | kStreamTexture1;
constexpr uint32_t kStreamInterleavedKinds =
    kStreamWorld | kStreamWorldBump | kStreamScreen | kStreamProjected | kStreamLitWorld;

// What each kind's stream is made of.
struct cubeStreamKind {
    uint32_t kind;
    int32_t stride;       // bytes per vertex
    int32_t streamNumber; // the layer stream it is bound to
    uint32_t fvf;         // flexible vertex format, 0 when a declaration describes it
    const char* creationError;
};
// The ten kinds in the order streams are made: the separate ones, then the interleaved.
constexpr int kStreamKindCount = 10;
extern const cubeStreamKind kStreamKinds[kStreamKindCount];
// The entry of one kind bit, or null.
const cubeStreamKind* FindStreamKind(uint32_t kind);

// ---- Buffer flags (vertex and index objects alike) ----
constexpr uint32_t kBufferReadOnly = 0x1;  // locks read
constexpr uint32_t kBufferWriteOnly = 0x2;
constexpr uint32_t kBufferDynamic = 0x4;   // refilled per frame: locks discard or no-overwrite
constexpr uint32_t kBufferDiscard = 0x8;   // a dynamic object's next lock discards
constexpr uint32_t kBufferCreationFlags = 0xF;
constexpr uint32_t kBufferSoftware = 0x40; // vertex processing in software
constexpr uint32_t kBufferLocked = 0x80;
constexpr uint32_t kBufferReleased = 0x20000; // the layer buffers are gone
constexpr uint32_t kBufferPooled = 0x40000;   // owned by one of the device's pools
// A keyed chunk whose two objects both have this bit clear gets its vertices refilled
// on each preparation; nothing in the engine sets it yet.
constexpr uint32_t kBufferKeepContents = 0x80000000u;

// One layer vertex buffer of an object.
struct cubeVertexStream {
    uint32_t kind = 0;
    uint32_t flags = 0; // the owner's flags when the stream was made
    int32_t vertexCount = 0;
    int32_t lockCount = 0;
    int32_t stride = 0;
    int32_t streamNumber = 0;
    uint32_t fvf = 0;
    plat::gfx::Buffer* buffer = nullptr;
};

class cubeVertexBuffer {
public:
    // The lock-pointer slots: one per separate stream, then the interleaved one.
    static constexpr int kSlotGeometry = 0;
    static constexpr int kSlotBone = 1;
    static constexpr int kSlotBump = 2;
    static constexpr int kSlotTexture0 = 3;
    static constexpr int kSlotTexture1 = 4;
    static constexpr int kSlotInterleaved = 5;
    static constexpr int kSlotCount = 6;

    cubeVertexBuffer() = default;
    // Releases the layer buffers still held.
    ~cubeVertexBuffer();
    cubeVertexBuffer(const cubeVertexBuffer&) = delete;
    cubeVertexBuffer& operator=(const cubeVertexBuffer&) = delete;

    // Makes the stream of one kind for count vertices, replacing the kind mask when the
    // kind is an interleaved one. A layer answer of "out of video memory" evicts every
    // texture of the engine device and tries once more. 0, or -1 with
    // "D3D::CreateVertexBuffer::<result>" and the slot left empty.
    int CreateStream(cubeGraphicsDevice* owner, plat::gfx::Device* device, int count, uint32_t kind);
    // Every kind of the mask, in the order of kStreamKinds. The first failure records that
    // kind's own message and gives -1; the streams made before it stay.
    int CreateStreams(cubeGraphicsDevice* owner, plat::gfx::Device* device, int count, uint32_t kinds);
    // Unlocks and releases the layer buffers of the kinds (0: all present) and marks the
    // object released; nothing for an object released already.
    void ReleaseStreams(plat::gfx::Device* device, uint32_t kinds);
    // Locks count vertices from first on each stream of the kinds (0: all present), with
    // the layer's lock flags, and keeps each stream's pointer. An object locked already
    // stays as it is and gives its last pointer. Otherwise the result is the last stream's
    // pointer (null when that lock failed); the object counts as locked only when every
    // stream locked.
    void* LockStreams(plat::gfx::Device* device, int first, int count, uint32_t lockFlags, uint32_t kinds);
    // Unlocks the streams of a locked object and forgets their pointers.
    void UnlockStreams(plat::gfx::Device* device, uint32_t kinds);

    // The stream of one kind bit, or null.
    cubeVertexStream* StreamOf(uint32_t kind) const;
    // The lock pointer of one kind bit, or null.
    uint8_t* LockPointerOf(uint32_t kind) const;
    bool IsLocked() const { return (flags & kBufferLocked) != 0; }
    bool IsReleased() const { return (flags & kBufferReleased) != 0; }
    // Vertices still free in a pooled object.
    int32_t Free() const { return vertexCount - used; }

    uint32_t flags = 0;
    int32_t vertexCount = 0; // capacity
    int32_t firstVertex = 0;
    int32_t used = 0;     // vertices handed out by the pool
    int32_t useCount = 0; // chunks drawing from the object
    uint32_t kinds = 0;
    const void* key = nullptr; // the key object of shared geometry, for keyed pools
    // The vertices the current lock covers, which the lock pointers address from.
    int32_t lockFirst = 0;
    int32_t lockLength = 0;
    cubeVertexStream* interleaved = nullptr;
    cubeVertexStream* separate[5] = {};
    uint8_t* lockPointers[kSlotCount] = {};

private:
    // The streams by lock-pointer slot.
    cubeVertexStream*& Slot(int slot) { return slot == kSlotInterleaved ? interleaved : separate[slot]; }
    static int SlotOf(uint32_t kind);
    // Calls visit(stream, slot) for each present stream of the kinds (0: all), in slot order.
    template <typename Visit>
    void ForEachStream(uint32_t which, Visit visit)
    {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            cubeVertexStream* stream = Slot(slot);
            if (stream && (!which || (which & stream->kind)))
                visit(stream, slot);
        }
    }
};

class cubeIndexBuffer {
public:
    cubeIndexBuffer() = default;
    ~cubeIndexBuffer();
    cubeIndexBuffer(const cubeIndexBuffer&) = delete;
    cubeIndexBuffer& operator=(const cubeIndexBuffer&) = delete;

    // A 16-bit index buffer for count indices, with the same eviction retry as vertex
    // streams; 0, or -1 with "D3D::CreateIndexBuffer::<result>".
    int Create(cubeGraphicsDevice* owner, plat::gfx::Device* device, int count);
    // 0 when locked now (the pointer is kept); non-zero without locking for an object
    // locked already; 0 without locking when there is no layer buffer or the lock failed
    // (the pointer stays null).
    int Lock(plat::gfx::Device* device, int first, int count, uint32_t lockFlags);
    void Unlock(plat::gfx::Device* device);
    void Release(plat::gfx::Device* device);

    bool IsLocked() const { return (flags & kBufferLocked) != 0; }
    bool IsReleased() const { return (flags & kBufferReleased) != 0; }
    int32_t Free() const { return indexCount - used; }

    uint32_t flags = 0;
    int32_t indexCount = 0; // capacity
    int32_t used = 0;
    int32_t useCount = 0;
    int32_t lockCount = 0;
    const void* key = nullptr;
    // The indices the current lock covers, which the lock pointer addresses from.
    int32_t lockFirst = 0;
    int32_t lockLength = 0;
    plat::gfx::Buffer* buffer = nullptr;
    uint16_t* lockPointer = nullptr;
};

// The device's pools: lists of pooled objects (the lists do not own them; CompactPools
// and ReleaseBufferPools destroy them) and the block each list grows by.
struct cubeBufferPools {
    static constexpr int32_t kStaticBlock = 32768;
    static constexpr int32_t kDynamicVertexBlock = 8192; // also the limit of keyed vertex blocks
    static constexpr int32_t kIndexBlock = 32768;

    PtrList<cubeVertexBuffer> staticVertices;
    PtrList<cubeVertexBuffer> dynamicVertices; // per-frame and keyed vertex buffers
    PtrList<cubeVertexBuffer> spareVertices;   // placed here by other code; compacted with the rest
    PtrList<cubeIndexBuffer> staticIndices;
    PtrList<cubeIndexBuffer> dynamicIndices;   // per-frame and keyed index buffers
    int32_t staticVertexBlock = kStaticBlock;
    int32_t dynamicVertexBlock = kDynamicVertexBlock;
    int32_t staticIndexBlock = kIndexBlock;
    int32_t dynamicIndexBlock = kIndexBlock;
    int32_t spareVertexBlock = kStaticBlock;
};

// The kind mask of a geometry's separate streams: the stream bits 0x1, 0x2, 0x4, 0x10
// and 0x20 stay, 0x8 (88-byte vertices) becomes world bump and 0x40 (64-byte) world.
uint32_t StreamKindsFromGeometryFlags(uint32_t geometryFlags);

} // namespace tarn
