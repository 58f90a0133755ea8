// The display device's buffer objects and pools. Geometry is drawn from a few large layer
// buffers: static chunks are packed into 32768-vertex buffers once, per-frame data
// reuses dynamic buffers with no-overwrite locks and discards a buffer only when it is
// full, and geometry shared through a key shares its ranges. Each chunk keeps the object
// and first element of its ranges; the objects count the chunks using them, and
// CompactPools destroys the ones nobody uses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeGeometry.h"
#include "Framework/Lock.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace gfx = plat::gfx;

namespace {

// The pooled bit leaves the object to its pool: ReleaseVertexBuffer and ReleaseIndexBuffer then
// let CompactPools destroy it instead of deleting it themselves. Without the dynamic bit
// LockFlagsOf adds neither discard nor no-overwrite.
constexpr uint32_t kPoolStaticFlags = kBufferPooled | kBufferWriteOnly;
constexpr uint32_t kPoolKeyedFlags = kBufferPooled | kBufferDynamic | kBufferWriteOnly;
constexpr uint32_t kPoolFreshFlags = kPoolKeyedFlags | kBufferDiscard;

// Geometry flags read and written here.
constexpr uint32_t kGeometryBuffersReady = 0x800;
// While this flag is missing, PrepareGeometry clears the other two and goes through the chunks
// again. A successful preparation sets all three, so later calls return at once until
// ReleaseGeometryBuffers clears them.
constexpr uint32_t kGeometryKeepPrepared = 0x1000;
constexpr uint32_t kGeometryBuffersFilled = 0x10000;
constexpr uint32_t kGeometryPreparedFlags = kGeometryBuffersReady | kGeometryKeepPrepared | kGeometryBuffersFilled;
constexpr uint32_t kGeometryPerFrame = 0x20000000;

// The layer lock flags an object's flags call for.
uint32_t LockFlagsOf(uint32_t flags)
{
    // The discard bit counts only together with the dynamic bit. Dynamic alone gives no-overwrite,
    // dynamic with discard gives discard, neither gives 0, and read-only is combined with
    // whichever applies.
    uint32_t lockFlags = (flags & kBufferReadOnly) ? gfx::kLockReadOnly : 0;
    if (flags & kBufferDynamic)
        lockFlags |= (flags & kBufferDiscard) ? gfx::kLockDiscard : gfx::kLockNoOverwrite;
    return lockFlags;
}

// The kind does double duty: a new buffer is created with it, and the pool searches compare it for
// equality, so chunks of different layouts never share a buffer.
uint32_t ChunkKind(const cubeVertexGroup& chunk)
{
    return (chunk.flags & kGroupVertex88) ? kStreamWorldBump : kStreamWorld;
}

// Hands out the next count slots of a pooled object: the object and its first free slot.
template <typename Object> int HandOutRange(Object* object, int count, Object** buffer, int* offset)
{
    // With used at 100 and a count of 50, the caller gets offset 100 and used becomes 150. Room is
    // not checked here, so the caller must have compared count with Free() or made the buffer
    // large enough. Either output pointer may be null.
    if (buffer)
        *buffer = object;
    if (offset)
        *offset = object->used;
    object->used += count;
    return 0;
}

// Destroys the objects of a list that pass the test, after letting go of their buffers.
template <typename T, typename Test, typename Release>
void RemoveFromList(PtrList<T>& list, Test test, Release release)
{
    // The matches are collected first, so that the list is not changed while ForEach is still
    // walking it.
    std::vector<T*> doomed;
    list.ForEach([&](T* object) {
        if (test(object))
            doomed.push_back(object);
    });
    for (T* object : doomed) {
        // The layer buffers must go first, because Remove destroys the object that holds them.
        release(object);
        list.Remove(object, true);
    }
}

} // namespace

// ---- Buffer objects ----

int cubeDirectX::CreateVertexBuffer(cubeVertexBuffer** buffer, int count, uint32_t kinds, uint32_t bufferFlags)
{
    // A null *buffer gets a new object, while an existing one gives up its streams and is filled
    // in again under the same address. When creation fails the object stays in *buffer, so the
    // caller still has to dispose of it, as the Alloc methods do with their delete.
    if (!buffer) {
        SetError(-1, "Invalid CUBE vertex buffer pointer");
        return -1;
    }
    if (*buffer)
        (*buffer)->ReleaseStreams(device_, 0);
    else
        *buffer = new cubeVertexBuffer;
    cubeVertexBuffer* object = *buffer;
    // Of the caller's bits only the creation flags and the pooled bit are kept. The software bit
    // is added according to the device's own flags.
    object->flags = (bufferFlags & (kBufferCreationFlags | kBufferPooled)) |
                    ((GetFlags() & kDeviceFlagSoftwareVertices) ? kBufferSoftware : 0);
    object->kinds = 0;
    object->vertexCount = 0;
    if (object->CreateStreams(this, device_, count, kinds) != 0) {
        SetError(-1, "Error creating DirectX vertex buffer");
        return -1;
    }
    return 0;
}

// A pooled object belongs to its pool's list, so it is not deleted directly. CompactPools sweeps
// every pool, so this call can also destroy other objects that are released or have no users.
// Don't use the pointer afterwards.
void cubeDirectX::ReleaseVertexBuffer(cubeVertexBuffer* buffer, uint32_t kinds)
{
    if (!buffer)
        return;
    buffer->ReleaseStreams(device_, kinds);
    if (buffer->flags & kBufferPooled)
        CompactPools();
    else
        delete buffer;
}

namespace {

// Locks a range with explicit layer flags; count 0 is the whole buffer.
void* LockVertexRange(gfx::Device* device, cubeVertexBuffer* buffer, int first, int count, uint32_t lockFlags,
                             uint32_t kinds)
{
    // A count of 0 overrides first as well, so the lock starts at element 0 whatever was passed.
    if (count == 0) {
        first = 0;
        count = buffer->vertexCount;
    }
    return buffer->LockStreams(device, first, count, lockFlags, kinds);
}

} // namespace

// The lock mode comes from the flags the buffer was created with. Code that has to choose between
// discard and no-overwrite for each request calls LockVertexRange instead.
void* cubeDirectX::LockVertexBuffer(cubeVertexBuffer* buffer, int first, int count, uint32_t kinds)
{
    if (!buffer)
        return nullptr;
    return LockVertexRange(device_, buffer, first, count, LockFlagsOf(buffer->flags), kinds);
}

void cubeDirectX::UnlockVertexBuffer(cubeVertexBuffer* buffer, uint32_t kinds)
{
    if (buffer)
        buffer->UnlockStreams(device_, kinds);
}

// The same contract as CreateVertexBuffer: an existing object is reused, and after a failure
// *buffer still holds an object the caller must dispose of.
int cubeDirectX::CreateIndexBuffer(cubeIndexBuffer** buffer, int count, uint32_t bufferFlags)
{
    if (!buffer) {
        SetError(-1, "Invalid CUBE index buffer pointer");
        return -1;
    }
    if (*buffer)
        (*buffer)->Release(device_);
    else
        *buffer = new cubeIndexBuffer;
    cubeIndexBuffer* object = *buffer;
    object->flags = (bufferFlags & (kBufferCreationFlags | kBufferPooled)) |
                    ((GetFlags() & kDeviceFlagSoftwareVertices) ? kBufferSoftware : 0);
    object->indexCount = 0;
    if (object->Create(this, device_, count) != 0) {
        SetError(-1, "Error creating DirectX index buffer");
        return -1;
    }
    return 0;
}

// As with vertex buffers, a pooled object is left to CompactPools, which also removes other unused
// objects on the way.
void cubeDirectX::ReleaseIndexBuffer(cubeIndexBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->Release(device_);
    if (buffer->flags & kBufferPooled)
        CompactPools();
    else
        delete buffer;
}

namespace {

void* LockIndexRange(gfx::Device* device, cubeIndexBuffer* buffer, int first, int count, uint32_t lockFlags)
{
    if (!buffer || !buffer->buffer)
        return nullptr;
    // An open lock is returned as it is, whatever range is asked for now. A caller that needs
    // another range must unlock first, or it gets a pointer to the old one.
    if (buffer->IsLocked())
        return buffer->lockPointer;
    if (count == 0) {
        first = 0;
        count = buffer->indexCount;
    }
    buffer->Lock(device, first, count, lockFlags | gfx::kLockNoSysLock);
    return buffer->lockPointer;
}

} // namespace

void* cubeDirectX::LockIndexBuffer(cubeIndexBuffer* buffer, int first, int count)
{
    return buffer ? LockIndexRange(device_, buffer, first, count, LockFlagsOf(buffer->flags)) : nullptr;
}

void cubeDirectX::UnlockIndexBuffer(cubeIndexBuffer* buffer)
{
    if (buffer)
        buffer->Unlock(device_);
}

// Does nothing for a null or unlocked buffer, so it can be called before a draw without knowing
// whether a fill left the buffer open.
void cubeDirectX::UnlockForDraw(cubeVertexBuffer* buffer)
{
    if (buffer && buffer->IsLocked())
        buffer->UnlockStreams(device_, 0);
}

void cubeDirectX::UnlockForDraw(cubeIndexBuffer* buffer)
{
    if (buffer && buffer->IsLocked())
        buffer->Unlock(device_);
}

// ---- Ranges ----

int cubeDirectX::AllocStaticVertices(PtrList<cubeVertexBuffer>* pool, int block, int count, uint32_t kind,
                                     cubeVertexBuffer** buffer, int* offset, const void* key, bool keyed)
{
    // Without a pool the request goes to the device's static pool. The search takes the first
    // buffer with room, and only when there is none is a new one made.
    if (!pool)
        pool = &GetPools().staticVertices;
    const int limit = keyed ? cubeBufferPools::kDynamicVertexBlock : cubeBufferPools::kStaticBlock;
    // The block size is only a lower bound for a new buffer. With a block of 32768, a request for
    // 40000 vertices creates a buffer of 40000, and a request for 500 creates one of 32768 with
    // room for later chunks.
    const int blockSize = std::min(block, limit);
    cubeVertexBuffer* found = nullptr;
    // A block of 0 or less skips the search, so the request gets a new buffer of exactly count
    // elements. A negative count skips it too and is refused below.
    if (block > 0 && count >= 0) {
        pool->ForEach([&](cubeVertexBuffer* object) {
            // Testing found first keeps the earliest match, since ForEach goes on to the end of
            // the list. The key is compared only for keyed requests. A released object may still
            // be in the list, and must not be handed out.
            if (!found && object->kinds == kind && (!keyed || object->key == key) && object->Free() >= count &&
                !object->IsReleased())
                found = object;
        });
    }
    if (!found) {
        cubeVertexBuffer* made = nullptr;
        // A negative count is refused before anything is created, and deleting the null pointer is
        // then harmless. After a failed creation made holds the object left behind, which is not
        // yet in the pool and is therefore deleted here.
        if (count < 0 ||
            CreateVertexBuffer(&made, std::max(blockSize, count), kind, keyed ? kPoolKeyedFlags : kPoolStaticFlags) != 0) {
            delete made;
            SetError(-1, "Error creating new static vertex buffer");
            return -1;
        }
        made->key = key;
        pool->PushBack(made, true);
        // The new buffer is locked whole and left open, so that FillRanges finds the following
        // ranges already covered and needs no lock of its own for each chunk. UnlockPools or
        // UnlockForDraw closes it later.
        LockVertexBuffer(made, 0, 0, 0);
        found = made;
    }
    // Counts one use for each range handed out, including ranges in a buffer that already existed.
    // ReleaseChunkRanges takes it back.
    ++found->useCount;
    return HandOutRange(found, count, buffer, offset);
}

// The index counterpart of AllocStaticVertices, without a kind to match. PrepareGeometry also uses
// it on the dynamic index pool, for per-frame and for keyed geometry.
int cubeDirectX::AllocStaticIndices(PtrList<cubeIndexBuffer>* pool, int block, int count, cubeIndexBuffer** buffer,
                                    int* offset, const void* key, bool keyed)
{
    if (!pool)
        pool = &GetPools().staticIndices;
    const int blockSize = std::min(block, cubeBufferPools::kIndexBlock);
    cubeIndexBuffer* found = nullptr;
    if (block > 0 && count >= 0) {
        pool->ForEach([&](cubeIndexBuffer* object) {
            if (!found && (!keyed || object->key == key) && object->Free() >= count && !object->IsReleased())
                found = object;
        });
    }
    if (!found) {
        cubeIndexBuffer* made = nullptr;
        if (count < 0 || CreateIndexBuffer(&made, std::max(blockSize, count), kPoolStaticFlags) != 0) {
            delete made;
            SetError(-1, "Error creating new index buffer for pool");
            return -1;
        }
        made->key = key;
        pool->PushBack(made, true);
        LockIndexBuffer(made, 0, 0);
        found = made;
    }
    // The caller owns this use from here on and must give it back through ReleaseChunkRanges.
    ++found->useCount;
    return HandOutRange(found, count, buffer, offset);
}

// Hands out a range that is already locked for writing. Unlike the static version it does not
// raise useCount: the caller does that, and has to do so before anything can run CompactPools,
// which destroys buffers with a count of 0. With fresh set, the pool is not searched and the
// request gets a new buffer of exactly count vertices.
int cubeDirectX::AllocDynamicVertices(PtrList<cubeVertexBuffer>* pool, int block, int count, uint32_t kind,
                                      cubeVertexBuffer** buffer, int* offset, bool fresh)
{
    AutoLocker locked(GetLock());
    // A lost device hands out nothing, and says nothing: the frame is skipped anyway.
    if (!device_ || device_->TestCooperativeLevel() != gfx::kOk)
        return -1;
    if (!pool)
        pool = &GetPools().dynamicVertices;

    cubeVertexBuffer* object = nullptr;
    if (!fresh) {
        // Free space plays no part in this search, because a full buffer is not passed over but
        // discarded and started again below.
        pool->ForEach([&](cubeVertexBuffer* candidate) {
            if (!object && candidate->kinds == kind && !candidate->IsReleased())
                object = candidate;
        });
    }
    int capacity = fresh ? count : std::max(block, count);
    if (object && block < count) {
        // The pool's buffer is too small for one request: it gives way to one that fits.
        object->ReleaseStreams(device_, 0);
        pool->Remove(object, true);
        object = nullptr;
        capacity = count;
    }
    if (object) {
        // An earlier range still open is closed first, so its data reaches the layer and
        // the lock pointer addresses the new range.
        object->UnlockStreams(device_, 0);
        // Take 1000 slots with 900 used. A request for 50 fits, locks from 900 without overwriting
        // and gets offset 900. A request for 200 does not fit, so the whole buffer is discarded
        // and the range starts at 0.
        if (object->Free() < count) {
            // Discarding gives up the old contents, so ranges handed out earlier from this buffer
            // no longer hold their data. Setting used to 0 goes with it, since HandOutRange reads
            // the new offset from there.
            LockVertexRange(device_, object, 0, 0, gfx::kLockDiscard, 0);
            object->used = 0;
        } else {
            // No-overwrite promises the layer that data it may still be drawing from is left
            // alone, so the lock has to begin at the first unused slot.
            LockVertexRange(device_, object, object->used, count, gfx::kLockNoOverwrite, 0);
        }
    } else {
        if (count < 0 || CreateVertexBuffer(&object, capacity, kind, fresh ? kPoolFreshFlags : kPoolKeyedFlags) != 0) {
            delete object;
            SetError(-1, "Error creating new dynamic vertex buffer");
            return -1;
        }
        pool->PushBack(object, true);
        LockVertexRange(device_, object, 0, 0, gfx::kLockDiscard, 0);
        object->used = 0;
    }
    // Without a lock there is nothing to write through. Returning before HandOutRange leaves used
    // unchanged, so no slots are spent on the failed request.
    if (!object->IsLocked())
        return -1;
    return HandOutRange(object, count, buffer, offset);
}

// Works like AllocDynamicVertices and likewise leaves the range locked and the use uncounted.
int cubeDirectX::AllocDynamicIndices(PtrList<cubeIndexBuffer>* pool, int block, int count, cubeIndexBuffer** buffer,
                                     int* offset)
{
    AutoLocker locked(GetLock());
    if (!device_ || device_->TestCooperativeLevel() != gfx::kOk)
        return -1;
    if (!pool)
        pool = &GetPools().dynamicIndices;

    // Only the first object is considered, as indices have no kind to search by.
    cubeIndexBuffer* object = pool->GetAt(0);
    int capacity = std::max(block, count);
    // A released first object gives way just like one whose block is too small. Leaving it at the
    // front would block the pool, because no other entry is tried.
    if (object && (block < count || object->IsReleased())) {
        object->Release(device_);
        pool->Remove(object, true);
        object = nullptr;
        capacity = std::max(count, 0);
    }
    if (object) {
        // The old lock has to be closed here: LockIndexRange returns the existing pointer while
        // the buffer is locked and would ignore the new range.
        object->Unlock(device_);
        if (object->Free() < count) {
            LockIndexRange(device_, object, 0, 0, gfx::kLockDiscard);
            object->used = 0;
        } else {
            LockIndexRange(device_, object, object->used, count, gfx::kLockNoOverwrite);
        }
    } else {
        if (count < 0 || CreateIndexBuffer(&object, capacity, kPoolStaticFlags) != 0) {
            delete object;
            SetError(-1, "Error creating new dynamic index buffer");
            return -1;
        }
        pool->PushBack(object, true);
        LockIndexRange(device_, object, 0, 0, gfx::kLockDiscard);
        object->used = 0;
    }
    if (!object->IsLocked())
        return -1;
    return HandOutRange(object, count, buffer, offset);
}

// ---- The pools as a whole ----

int cubeDirectX::LockStaticPools()
{
    // Locks the two dynamic pools as well as the static ones, and leaves the spare pool alone. The
    // result is 0 whatever the single locks return.
    cubeBufferPools& pools = GetPools();
    pools.staticVertices.ForEach([this](cubeVertexBuffer* object) { LockVertexBuffer(object, 0, 0, 0); });
    pools.staticIndices.ForEach([this](cubeIndexBuffer* object) { LockIndexBuffer(object, 0, 0); });
    pools.dynamicVertices.ForEach([this](cubeVertexBuffer* object) { LockVertexBuffer(object, 0, 0, 0); });
    pools.dynamicIndices.ForEach([this](cubeIndexBuffer* object) { LockIndexBuffer(object, 0, 0); });
    return 0;
}

void cubeDirectX::UnlockPools(bool staticOnly)
{
    cubeBufferPools& pools = GetPools();
    pools.staticVertices.ForEach([this](cubeVertexBuffer* object) { UnlockVertexBuffer(object, 0); });
    pools.staticIndices.ForEach([this](cubeIndexBuffer* object) { UnlockIndexBuffer(object); });
    // With staticOnly set, the dynamic buffers keep their open locks, so per-frame writing can go
    // on.
    if (staticOnly)
        return;
    pools.dynamicVertices.ForEach([this](cubeVertexBuffer* object) { UnlockVertexBuffer(object, 0); });
    pools.dynamicIndices.ForEach([this](cubeIndexBuffer* object) { UnlockIndexBuffer(object); });
}

// Runs over all five pools, and a buffer goes when its layer buffers are released or its useCount
// is 0. A range just taken from the dynamic allocators is not counted yet, so this must not run
// before its caller has counted it.
void cubeDirectX::CompactPools()
{
    cubeBufferPools& pools = GetPools();
    const auto unusedVertices = [](cubeVertexBuffer* object) { return object->IsReleased() || object->useCount == 0; };
    const auto releaseVertices = [this](cubeVertexBuffer* object) { object->ReleaseStreams(device_, 0); };
    RemoveFromList(pools.staticVertices, unusedVertices, releaseVertices);
    RemoveFromList(pools.dynamicVertices, unusedVertices, releaseVertices);
    RemoveFromList(pools.spareVertices, unusedVertices, releaseVertices);
    const auto unusedIndices = [](cubeIndexBuffer* object) { return object->IsReleased() || object->useCount == 0; };
    const auto releaseIndices = [this](cubeIndexBuffer* object) { object->Release(device_); };
    RemoveFromList(pools.staticIndices, unusedIndices, releaseIndices);
    RemoveFromList(pools.dynamicIndices, unusedIndices, releaseIndices);
}

// Empties the pools without looking at useCount. Chunks must have given up their ranges before
// this, because ReleaseChunkRanges reads the useCount of the object a chunk points at.
int cubeDirectX::ReleaseBufferPools()
{
    cubeBufferPools& pools = GetPools();
    const auto everything = [](auto*) { return true; };
    RemoveFromList(pools.dynamicVertices, everything, [this](cubeVertexBuffer* object) { object->ReleaseStreams(device_, 0); });
    RemoveFromList(pools.staticVertices, everything, [this](cubeVertexBuffer* object) { object->ReleaseStreams(device_, 0); });
    RemoveFromList(pools.spareVertices, everything, [this](cubeVertexBuffer* object) { object->ReleaseStreams(device_, 0); });
    RemoveFromList(pools.staticIndices, everything, [this](cubeIndexBuffer* object) { object->Release(device_); });
    RemoveFromList(pools.dynamicIndices, everything, [this](cubeIndexBuffer* object) { object->Release(device_); });
    return 0;
}

// ---- Geometry ----

int cubeDirectX::FillGeometryBuffers(cubeVertexGroup* chunk, bool atRangeOffsets)
{
    // Returns 0 when the ranges were written or there was nothing to write, and -1 when a lock
    // could not be had.
    return FillRanges(chunk, atRangeOffsets, true);
}

// A range is written inside the object's lock when that lock covers it, else through a
// lock of exactly the range taken here and given back at the end: a static buffer filled
// in an earlier pass is no longer locked, and a pointer taken for another range must not
// be written past. Nothing is written when a lock cannot be had.
int cubeDirectX::FillRanges(cubeVertexGroup* chunk, bool atRangeOffsets, bool withIndices)
{
    if (!chunk)
        return 0;
    auto* vertices = static_cast<cubeVertexBuffer*>(chunk->vertexBuffer);
    auto* indices = static_cast<cubeIndexBuffer*>(chunk->indexBuffer);
    // A missing or released buffer, or an empty chunk, means this part is skipped. That does not
    // count as a failure.
    const bool fillVertices = vertices && !vertices->IsReleased() && chunk->vertexCount > 0;
    const bool fillIndices = withIndices && indices && !indices->IsReleased() && chunk->indexCount > 0 && chunk->indices;

    // Every destination is found before anything is copied, so that a failed lock leaves
    // both ranges untouched.
    struct Target {
        // Kind 0 marks the index target, and the copy loop below uses it to choose between
        // indexCount and vertexCount.
        uint32_t kind;
        const uint8_t* source;
        int stride;
        uint8_t* bits;
    };
    std::vector<Target> targets;
    bool vertexLockedHere = false;
    bool indexLockedHere = false;
    bool failed = false;

    if (fillVertices) {
        // With atRangeOffsets false and a lock open, writing begins where the lock begins. That
        // suits UploadDynamicGeometry, whose lock starts at the range just handed out. Otherwise
        // the chunk's own offset decides.
        const int first = atRangeOffsets || !vertices->IsLocked() ? chunk->vertexOffset : vertices->lockFirst;
        // A lock from 900 with length 200 ends at 1100. A range of 100 from 950 ends at 1050 and
        // is covered, while one from 1050 ends at 1150 and is not. The sums are made in 64 bits so
        // that they cannot overflow.
        const bool covered = vertices->IsLocked() && first >= vertices->lockFirst &&
                             static_cast<int64_t>(first) + chunk->vertexCount <=
                                 static_cast<int64_t>(vertices->lockFirst) + vertices->lockLength;
        if (!covered) {
            vertices->UnlockStreams(device_, 0);
            // vertexCount is above 0 here, so the request cannot turn into the count 0 form that
            // locks the whole buffer.
            vertexLockedHere = LockVertexBuffer(vertices, first, chunk->vertexCount, 0) != nullptr;
            failed = !vertexLockedHere;
        }
        if (!failed) {
            const auto add = [&](uint32_t kind, const uint8_t* source, int stride) {
                // The lock pointer addresses the first locked element, so the position inside the
                // lock is first minus lockFirst, times the stride. A range at 950 in a lock from
                // 900 starts 50 strides in.
                if (uint8_t* base = vertices->LockPointerOf(kind))
                    targets.push_back({kind, source, stride,
                                       base + static_cast<size_t>(first - vertices->lockFirst) * stride});
            };
            // An interleaved buffer is filled from the chunk's vertices array, and one with a
            // separate geometry stream from baseStream.
            if (vertices->kinds & kStreamInterleavedKinds) {
                const cubeStreamKind* entry = FindStreamKind(vertices->kinds & kStreamInterleavedKinds);
                // The chunk's array has its own layout: only a stream of that stride takes it.
                if (entry && entry->stride == chunk->VertexSize())
                    add(entry->kind, chunk->vertices.get(), entry->stride);
            } else if (vertices->kinds & kStreamGeometry) {
                add(kStreamGeometry, chunk->baseStream.get(), kBaseStreamSize);
            }
        }
    }
    // After a failed vertex lock the index lock is not even tried, so the function goes straight
    // to clean-up.
    if (!failed && fillIndices) {
        const int first = atRangeOffsets || !indices->IsLocked() ? chunk->indexOffset : indices->lockFirst;
        const bool covered = indices->IsLocked() && first >= indices->lockFirst &&
                             static_cast<int64_t>(first) + chunk->indexCount <=
                                 static_cast<int64_t>(indices->lockFirst) + indices->lockLength;
        if (!covered) {
            // As long as the old lock is open, LockIndexBuffer would return its pointer instead of
            // locking the range needed here.
            indices->Unlock(device_);
            indexLockedHere = LockIndexBuffer(indices, first, chunk->indexCount) != nullptr;
            failed = !indexLockedHere;
        }
        // The offset is added before the cast, so it counts indices and not bytes. The stride of 2
        // is the size of one index in the copy.
        if (!failed)
            targets.push_back({0, reinterpret_cast<const uint8_t*>(chunk->indices.get()), 2,
                               reinterpret_cast<uint8_t*>(indices->lockPointer + (first - indices->lockFirst))});
    }

    if (!failed) {
        for (const Target& target : targets) {
            const int count = target.kind ? chunk->vertexCount : chunk->indexCount;
            if (target.source && target.bits)
                std::memcpy(target.bits, target.source, static_cast<size_t>(count) * target.stride);
        }
    }
    // Only locks taken in this call are closed. A lock that already covered the range stays open,
    // so that other chunks can be written through it.
    if (vertexLockedHere)
        vertices->UnlockStreams(device_, 0);
    if (indexLockedHere)
        indices->Unlock(device_);
    return failed ? -1 : 0;
}

// Returns 1 when the chunk is ready to draw or force is false, and 0 for a null chunk or when
// ranges or locks cannot be had.
int cubeDirectX::UploadDynamicGeometry(cubeVertexGroup* chunk, bool force)
{
    if (!force)
        return 1;
    if (!chunk)
        return 0;
    cubeBufferPools& pools = GetPools();
    cubeVertexBuffer* vertices = nullptr;
    cubeIndexBuffer* indices = nullptr;
    int vertexOffset = 0;
    int indexOffset = 0;
    if (AllocDynamicVertices(&pools.dynamicVertices, cubeBufferPools::kDynamicVertexBlock, chunk->vertexCount,
                             ChunkKind(*chunk), &vertices, &vertexOffset, false) != 0)
        return 0;
    if (AllocDynamicIndices(&pools.dynamicIndices, cubeBufferPools::kIndexBlock, chunk->indexCount, &indices,
                            &indexOffset) != 0) {
        // The chunk has not been touched yet and keeps its old ranges. Only the lock on the new
        // vertex range has to be closed.
        UnlockVertexBuffer(vertices, 0);
        return 0;
    }
    // The chunk now uses the new ranges and no longer its old ones; the new ones are
    // counted first, so that a buffer holding both is not let go in between, and so that
    // CompactPools never frees a buffer the chunk still points at.
    ++vertices->useCount;
    ++indices->useCount;
    // This call clears the chunk's pointers and offsets, so the new ones can only be stored after
    // it.
    ReleaseChunkRanges(*chunk);
    chunk->vertexBuffer = vertices;
    chunk->vertexOffset = vertexOffset;
    chunk->indexBuffer = indices;
    chunk->indexOffset = indexOffset;
    // False writes at the start of the open lock, which is where the allocators placed the new
    // range: at used for a no-overwrite lock, at 0 after a discard.
    const int filled = FillGeometryBuffers(chunk, false);
    UnlockVertexBuffer(vertices, 0);
    UnlockIndexBuffer(indices);
    return filled == 0 ? 1 : 0;
}

// Gives back one use of each buffer. A count going from 2 to 1 leaves the buffer to its other
// user, and from 1 to 0 releases the layer buffers while the object itself stays in its pool. A
// count already at 0 is not taken below it. Calling this for a chunk without ranges only resets
// its fields.
void cubeDirectX::ReleaseChunkRanges(cubeVertexGroup& chunk)
{
    if (auto* vertices = static_cast<cubeVertexBuffer*>(chunk.vertexBuffer)) {
        if (vertices->useCount <= 0 || --vertices->useCount == 0)
            vertices->ReleaseStreams(device_, 0);
    }
    if (auto* indices = static_cast<cubeIndexBuffer*>(chunk.indexBuffer)) {
        if (indices->useCount <= 0 || --indices->useCount == 0)
            indices->Release(device_);
    }
    chunk.vertexBuffer = nullptr;
    chunk.indexBuffer = nullptr;
    chunk.vertexOffset = 0;
    chunk.indexOffset = 0;
}

// Ranges for a chunk that has none, filled: from the pools given, keyed or not. A chunk
// whose ranges could not all be had or filled gives back what it got, so that the next
// preparation starts it again instead of taking an unfilled range for a filled one.
int cubeDirectX::TakeChunkRanges(cubeVertexGroup& chunk, PtrList<cubeVertexBuffer>* vertexPool, int vertexBlock,
                                 PtrList<cubeIndexBuffer>* indexPool, const void* key)
{
    // A null key means the ranges may come from any fitting buffer of the pool.
    const bool keyed = key != nullptr;
    cubeVertexBuffer* vertices = nullptr;
    int offset = 0;
    if (AllocStaticVertices(vertexPool, vertexBlock, chunk.vertexCount, ChunkKind(chunk), &vertices, &offset, key, keyed) != 0)
        return -1;
    // Stored at once, so that ReleaseChunkRanges can find the range and give it back if a later
    // step fails.
    chunk.vertexBuffer = vertices;
    chunk.vertexOffset = offset;
    if (chunk.indexCount > 0) {
        cubeIndexBuffer* indices = nullptr;
        if (AllocStaticIndices(indexPool, cubeBufferPools::kIndexBlock, chunk.indexCount, &indices, &offset, key, keyed) !=
            0) {
            ReleaseChunkRanges(chunk);
            return -1;
        }
        chunk.indexBuffer = indices;
        chunk.indexOffset = offset;
    }
    // The offsets must be used here, because pool buffers are locked whole from element 0. Writing
    // at the start of the lock would overwrite the range of another chunk.
    if (FillGeometryBuffers(&chunk, true) != 0) {
        ReleaseChunkRanges(chunk);
        return -1;
    }
    return 0;
}

// Gives each chunk its ranges by one of three routes: per-frame geometry has its own vertex
// buffers, geometry with a bufferKey shares those of the key, and the rest is packed into the
// static pools. It returns 1 when everything is ready and 0 otherwise. After a failure the earlier
// chunks keep their ranges and the flags stay unset, so the next call goes through the chunks
// again.
int cubeDirectX::PrepareGeometry(cubeGeometry* geometry)
{
    if (!geometry)
        return 0;
    if (!(geometry->flags & kGeometryKeepPrepared))
        geometry->flags &= ~(kGeometryBuffersReady | kGeometryBuffersFilled);
    if ((geometry->flags & kGeometryBuffersReady) && (geometry->flags & kGeometryBuffersFilled))
        return 1;
    if (!device_ || device_->TestCooperativeLevel() != gfx::kOk)
        return 0;

    cubeBufferPools& pools = GetPools();
    for (int g = 0; g < geometry->groupCount; ++g) {
        cubeVertexGroup& chunk = geometry->groups[g];
        const uint32_t kind = ChunkKind(chunk);
        auto* vertices = static_cast<cubeVertexBuffer*>(chunk.vertexBuffer);
        auto* indices = static_cast<cubeIndexBuffer*>(chunk.indexBuffer);
        const bool hasIndices = chunk.indexCount > 0;

        // This flag is tested before bufferKey, so per-frame geometry that also has a key does not
        // use the shared buffers.
        if (geometry->flags & kGeometryPerFrame) {
            if (!vertices) {
                int offset = 0;
                // Passing true for fresh gives the chunk a buffer of exactly its size, at offset
                // 0. The chunk keeps it, so later preparations skip the allocation and only fill
                // it again.
                if (AllocDynamicVertices(&pools.dynamicVertices, cubeBufferPools::kDynamicVertexBlock, chunk.vertexCount,
                                         kind, &vertices, &offset, true) != 0) {
                    UnlockVertexBuffer(vertices, 0);
                    return 0;
                }
                ++vertices->useCount;
                chunk.vertexBuffer = vertices;
                chunk.vertexOffset = offset;
            }
            if (!indices && hasIndices) {
                int offset = 0;
                // With the geometry itself as the key, its chunks can share index buffers with
                // each other but not with other geometry.
                if (AllocStaticIndices(&pools.dynamicIndices, cubeBufferPools::kIndexBlock, chunk.indexCount, &indices,
                                       &offset, geometry, true) != 0) {
                    UnlockIndexBuffer(indices);
                    // The chunk's use is taken back before the release, which runs CompactPools
                    // and destroys the vertex object. The chunk's pointer must therefore be
                    // cleared, and the next preparation starts this chunk from the beginning.
                    --vertices->useCount;
                    ReleaseVertexBuffer(vertices, 0);
                    chunk.vertexBuffer = nullptr;
                    chunk.vertexOffset = 0;
                    return 0;
                }
                chunk.indexBuffer = indices;
                chunk.indexOffset = offset;
            }
            // Runs whether the ranges are new or were kept from an earlier call. Both locks are
            // closed before the result is looked at, so a failure leaves neither open.
            const int filled = FillGeometryBuffers(&chunk, true);
            UnlockVertexBuffer(vertices, 0);
            UnlockIndexBuffer(indices);
            if (filled != 0)
                return 0;
        } else if (geometry->bufferKey) {
            // The first time, the chunk takes ranges from the buffers of its key and both are
            // filled. After that the vertices are written again on each pass, and the indices only
            // if one of the two buffers has kBufferKeepContents.
            if (!vertices) {
                if (TakeChunkRanges(chunk, &pools.dynamicVertices, cubeBufferPools::kDynamicVertexBlock,
                                    &pools.dynamicIndices, geometry->bufferKey) != 0)
                    return 0;
            } else if (!(vertices->flags & kBufferKeepContents) && (!indices || !(indices->flags & kBufferKeepContents))) {
                // The shared vertices may have been changed by another user of the key:
                // they are written again, the indices are not.
                if (FillRanges(&chunk, true, false) != 0)
                    return 0;
            } else if (FillGeometryBuffers(&chunk, true) != 0) {
                return 0;
            }
        } else if (!vertices) {
            // Only a chunk without ranges gets here. One that has them is neither moved nor
            // written again, so static data is copied once. The null key lets chunks of different
            // geometry share a buffer.
            if (TakeChunkRanges(chunk, &pools.staticVertices, cubeBufferPools::kStaticBlock, &pools.staticIndices,
                                nullptr) != 0)
                return 0;
        }
    }
    // Reached only when every chunk has succeeded, so the flags never describe geometry that is
    // partly prepared.
    geometry->flags |= kGeometryPreparedFlags;
    return 1;
}

void cubeDirectX::ReleaseGeometryBuffers(cubeGeometry* geometry)
{
    if (!geometry)
        return;
    // A buffer nobody uses loses its layer buffers now; it leaves its pool with the next
    // CompactPools.
    for (int g = 0; g < geometry->groupCount; ++g)
        ReleaseChunkRanges(geometry->groups[g]);
    // With the flags cleared and the chunks empty, the next PrepareGeometry takes new ranges and
    // fills them.
    geometry->flags &= ~kGeometryPreparedFlags;
}

} // namespace tarn
