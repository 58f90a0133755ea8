// The engine's buffer objects and their streams, the base device's buffer operations
// (the device without output makes objects but no layer buffers, and keeps no pools), and
// the device's two data-size estimates.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "Framework/Lock.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace gfx = plat::gfx;

// Owns the engine's vertex and index buffer objects from creation through locking and unlocking to
// release. A vertex buffer object holds streams in slots, and each stream takes its stride, stream
// number, vertex format and error message from a row of this table. Creation fills the slots, a
// lock puts a write pointer beside each slot, and an unlock or release clears it again. The
// object's flags and each stream's lock count carry the lock state between these calls, so a
// buffer must be created before it is locked. The base device only makes and frees the objects;
// the size estimates at the end work from counts alone.
const cubeStreamKind kStreamKinds[kStreamKindCount] = {
    {kStreamGeometry, 32, 0, 0, "Error creating geometry stream"},
    {kStreamBone, 16, 1, 0, "Error creating bone stream"},
    {kStreamBump, 24, 2, 0, "Error creating bump stream"},
    {kStreamTexture0, 32, 3, 0, "Error creating texture 0 stream"},
    {kStreamTexture1, 32, 4, 0, "Error creating texture 1 stream"},
    {kStreamWorld, 64, 0, 1234, "Error creating world vertex stream"},
    {kStreamWorldBump, 88, 0, 0, "Error creating world bump vertex stream"},
    {kStreamScreen, 28, 0, 324, "Error creating screen vertex stream"},
    {kStreamProjected, 32, 0, 0, "Error creating projected vertex stream"},
    {kStreamLitWorld, 28, 0, 450, "Error creating lworld vertex stream"},
};

// Compares the whole value, so a mask with several kinds set finds nothing. CreateStream and
// StreamOf use the null result to turn away unknown kinds before they ask SlotOf for a slot.
const cubeStreamKind* FindStreamKind(uint32_t kind)
{
    for (const cubeStreamKind& entry : kStreamKinds)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

uint32_t StreamKindsFromGeometryFlags(uint32_t geometryFlags)
{
    // The separate kinds use the same bits in both flag sets and pass straight through the mask;
    // the two interleaved vertex layouts have group flags of their own and must be translated.
    uint32_t kinds = geometryFlags & kStreamSeparateKinds;
    if (geometryFlags & kGroupVertex88)
        kinds |= kStreamWorldBump;
    if (geometryFlags & kGroupVertex64)
        kinds |= kStreamWorld;
    return kinds;
}

namespace {

// The layer usage of an object's flags.
uint32_t UsageOf(uint32_t flags)
{
    uint32_t usage = (flags & kBufferSoftware) ? gfx::kUsageSoftwareProcessing : 0;
    if (flags & kBufferWriteOnly)
        usage |= gfx::kUsageWriteOnly;
    // A buffer that is not dynamic becomes write-only whatever the caller asked, so
    // kBufferWriteOnly makes a difference just for dynamic ones: kBufferDynamic alone gives
    // kUsageDynamic, both flags together give both usages.
    usage |= (flags & kBufferDynamic) ? gfx::kUsageDynamic : gfx::kUsageWriteOnly;
    return usage;
}

// The length of count elements of size bytes, or 0 when it is negative or longer than
// the layer's largest buffer: counts come from files, and a product that wrapped would
// make a buffer too short for the data copied into it.
uint32_t CheckedLength(int count, int size)
{
    // Widened before the multiplication: 134217728 elements of 32 bytes are 4294967296 bytes,
    // which would wrap to 0 in 32 bits. A count of 0 also yields 0, and both creators treat that
    // as a failure.
    const int64_t length = static_cast<int64_t>(count) * size;
    if (count < 0 || length > gfx::Buffer::kMaxLength)
        return 0;
    return static_cast<uint32_t>(length);
}

// The byte range [first, first + count) of elements of size bytes, when it lies inside
// capacity elements. A count of 0 is the rest of the buffer from first.
bool RangeInside(int first, int count, int capacity, int size, uint32_t* offset, uint32_t* length)
{
    // The sum is taken in 64 bits so that a large first and count cannot wrap below capacity. With
    // a capacity of 100, first 90 and count 10 pass, while count 11 fails; first 100 with count 0
    // passes as an empty rest.
    if (first < 0 || count < 0 || first > capacity || static_cast<int64_t>(first) + count > capacity)
        return false;
    *offset = static_cast<uint32_t>(static_cast<int64_t>(first) * size);
    *length = static_cast<uint32_t>(static_cast<int64_t>(count) * size);
    return true;
}

// Creates with one retry after evicting every texture when video memory ran out.
template <typename Create>
int CreateWithEviction(cubeGraphicsDevice* owner, Create create)
{
    // The callable may run twice, so it must be repeatable. Other errors, or a null owner, return
    // the first result unchanged, and a second failure goes back to the caller as it is.
    int result = create();
    if (result == gfx::kErrOutOfVideoMemory && owner) {
        owner->EvictAllTextures();
        result = create();
    }
    return result;
}

// Takes the pointer by reference so that the owner's copy becomes null too; calling it again for
// the same member then does nothing.
void ReleaseLayerBuffer(gfx::Buffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

} // namespace

// ---- Vertex buffer objects ----

cubeVertexBuffer::~cubeVertexBuffer()
{
    // Walks the slots rather than the kinds mask, so each stream still held is freed whatever the
    // mask says.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (cubeVertexStream*& stream = Slot(slot)) {
            ReleaseLayerBuffer(stream->buffer);
            delete stream;
            stream = nullptr;
        }
    }
}

int cubeVertexBuffer::SlotOf(uint32_t kind)
{
    // Every kind without a slot of its own lands in the interleaved slot, unknown ones included.
    // The interleaved layouts therefore displace one another, and callers check the kind with
    // FindStreamKind first.
    switch (kind) {
    case kStreamGeometry: return kSlotGeometry;
    case kStreamBone: return kSlotBone;
    case kStreamBump: return kSlotBump;
    case kStreamTexture0: return kSlotTexture0;
    case kStreamTexture1: return kSlotTexture1;
    default: return kSlotInterleaved;
    }
}

cubeVertexStream* cubeVertexBuffer::StreamOf(uint32_t kind) const
{
    if (!FindStreamKind(kind))
        return nullptr;
    cubeVertexStream* stream = SlotOf(kind) == kSlotInterleaved ? interleaved : separate[SlotOf(kind)];
    // The interleaved slot is shared, so finding a stream there is not enough: asking for
    // kStreamScreen while the slot holds kStreamWorld must give null.
    return stream && stream->kind == kind ? stream : nullptr;
}

uint8_t* cubeVertexBuffer::LockPointerOf(uint32_t kind) const
{
    return StreamOf(kind) ? lockPointers[SlotOf(kind)] : nullptr;
}

int cubeVertexBuffer::CreateStream(cubeGraphicsDevice* owner, gfx::Device* device, int count, uint32_t kind)
{
    const cubeStreamKind* entry = FindStreamKind(kind);
    if (!entry)
        return -1;
    cubeVertexStream*& slot = Slot(SlotOf(kind));
    // The old stream goes before the new one is made, so a failed creation does not bring it back.
    if (slot) {
        ReleaseLayerBuffer(slot->buffer);
        delete slot;
    }
    slot = new cubeVertexStream;
    slot->kind = kind;
    slot->flags = flags;
    slot->vertexCount = count;
    slot->stride = entry->stride;
    slot->streamNumber = entry->streamNumber;
    slot->fvf = entry->fvf;
    // An interleaved kind replaces the whole mask, so the kind it displaced from the shared slot
    // leaves no bit behind; separate kinds add up.
    kinds = (kind & kStreamInterleavedKinds) ? kind : (kinds | kind);

    const uint32_t length = CheckedLength(count, entry->stride);
    // Stands as the result when the device is null or the length was refused, so those cases take
    // the same failure path as an error from the layer.
    int result = gfx::kErrInvalidCall;
    if (device && length > 0) {
        result = CreateWithEviction(owner, [&] {
            return device->CreateVertexBuffer(length, UsageOf(flags), entry->fvf, gfx::kPoolDefault, &slot->buffer);
        });
    }
    // Undoes the slot and the kind bit together, so StreamOf finds nothing for this kind
    // afterwards. The object's vertexCount keeps its former value.
    if (result != gfx::kOk) {
        cubeErrorTrack::SetError(-1, "D3D::CreateVertexBuffer::%s", gfx::ResultName(result));
        delete slot;
        slot = nullptr;
        kinds &= ~kind;
        return -1;
    }
    // One count serves all streams of the object, and LockStreams checks its range against it, so
    // the streams must be created with the same count.
    vertexCount = count;
    firstVertex = 0;
    return 0;
}

int cubeVertexBuffer::CreateStreams(cubeGraphicsDevice* owner, gfx::Device* device, int count, uint32_t wanted)
{
    // Creates in table order and stops at the first failure. Streams made before it stay in their
    // slots until the object is released or destroyed. An empty mask succeeds without creating
    // anything.
    for (const cubeStreamKind& entry : kStreamKinds) {
        if (!(wanted & entry.kind))
            continue;
        if (CreateStream(owner, device, count, entry.kind) != 0) {
            cubeErrorTrack::SetError(-1, "%s", entry.creationError);
            return -1;
        }
    }
    return 0;
}

void cubeVertexBuffer::ReleaseStreams(gfx::Device* device, uint32_t which)
{
    if (IsReleased())
        return;
    ForEachStream(which, [&](cubeVertexStream* stream, int slot) {
        // Layer locks must be given back before the buffer is released. A refused unlock ends the
        // loop, which would otherwise never finish.
        while (stream->lockCount > 0 && device && stream->buffer && device->Unlock(stream->buffer) == gfx::kOk)
            --stream->lockCount;
        ReleaseLayerBuffer(stream->buffer);
        // Reads the kind from the stream, so it has to come before the delete.
        kinds &= ~stream->kind;
        delete stream;
        Slot(slot) = nullptr;
        lockPointers[slot] = nullptr;
    });
    flags = (flags | kBufferReleased) & ~kBufferLocked;
}

void* cubeVertexBuffer::LockStreams(gfx::Device* device, int first, int count, uint32_t lockFlags, uint32_t which)
{
    void* last = nullptr;
    // Locks do not nest: a second call ignores its range and flags and hands back the pointer from
    // the first lock, so a single UnlockStreams ends both.
    if (IsLocked()) {
        ForEachStream(which, [&](cubeVertexStream*, int slot) { last = lockPointers[slot]; });
        return last;
    }
    uint32_t offset = 0;
    uint32_t length = 0;
    // An element size of 1 leaves offset and length in vertices, because the byte range differs
    // from stream to stream and is scaled by each stride below.
    if (!device || !RangeInside(first, count, vertexCount, 1, &offset, &length))
        return nullptr;

    // Without any, a selection that matches no stream would leave all true and count as a
    // successful lock.
    bool any = false;
    bool all = true;
    ForEachStream(which, [&](cubeVertexStream* stream, int slot) {
        any = true;
        // For first 10, count 5 and a stride of 32 this locks 160 bytes from byte 320.
        void* bits = stream->buffer ? device->Lock(stream->buffer, offset * stream->stride, length * stream->stride, lockFlags)
                                    : nullptr;
        if (bits)
            ++stream->lockCount;
        else
            all = false;
        lockPointers[slot] = static_cast<uint8_t*>(bits);
        last = bits;
    });
    if (any && all) {
        flags |= kBufferLocked;
        lockFirst = first;
        // Stores the real number of vertices: with 100 in the buffer, first 40 and count 0 record
        // 60.
        lockLength = count ? count : vertexCount - first;
        return last;
    }
    // A set of streams locked in part is no lock at all: the ones that did lock are let
    // go, so that no caller writes through some pointers while others are null, and no
    // stream stays locked with nobody to unlock it.
    ForEachStream(which, [&](cubeVertexStream* stream, int slot) {
        // A null pointer marks a stream whose lock failed, so only streams locked in this call are
        // unlocked.
        if (lockPointers[slot] && device->Unlock(stream->buffer) == gfx::kOk)
            --stream->lockCount;
        lockPointers[slot] = nullptr;
    });
    return nullptr;
}

void cubeVertexBuffer::UnlockStreams(gfx::Device* device, uint32_t which)
{
    if (!IsLocked())
        return;
    ForEachStream(which, [&](cubeVertexStream* stream, int slot) {
        // One unlock is enough, since LockStreams takes at most one layer lock per stream while
        // the object is unlocked. If the layer refuses, the count stays up and ReleaseStreams
        // tries again.
        if (stream->lockCount > 0 && device && stream->buffer && device->Unlock(stream->buffer) == gfx::kOk)
            --stream->lockCount;
        lockPointers[slot] = nullptr;
    });
    flags &= ~kBufferLocked;
}

// ---- Index buffer objects ----

cubeIndexBuffer::~cubeIndexBuffer() { ReleaseLayerBuffer(buffer); }

int cubeIndexBuffer::Create(cubeGraphicsDevice* owner, gfx::Device* device, int count)
{
    // The old buffer is dropped first, and its lock state with it, so a failure leaves the object
    // without a buffer.
    ReleaseLayerBuffer(buffer);
    lockPointer = nullptr;
    lockCount = 0;
    // Indices are 16 bits wide, so 300 of them need 600 bytes.
    const uint32_t length = CheckedLength(count, static_cast<int>(sizeof(uint16_t)));
    int result = gfx::kErrInvalidCall;
    if (device && length > 0) {
        result = CreateWithEviction(owner, [&] {
            return device->CreateIndexBuffer(length, UsageOf(flags), true, gfx::kPoolDefault, &buffer);
        });
    }
    if (result != gfx::kOk) {
        cubeErrorTrack::SetError(-1, "D3D::CreateIndexBuffer::%s", gfx::ResultName(result));
        buffer = nullptr;
        return -1;
    }
    indexCount = count;
    return 0;
}

int cubeIndexBuffer::Lock(gfx::Device* device, int first, int count, uint32_t lockFlags)
{
    // A return of 1 means the buffer was already locked, and the new range is ignored. A fresh
    // lock and a failed one both return 0; lockPointer, null unless locked, tells them apart.
    if (!buffer || !device)
        return 0;
    if (IsLocked())
        return 1;
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!RangeInside(first, count, indexCount, static_cast<int>(sizeof(uint16_t)), &offset, &length))
        return 0;
    void* bits = device->Lock(buffer, offset, length, lockFlags);
    if (bits) {
        lockPointer = static_cast<uint16_t*>(bits);
        lockFirst = first;
        lockLength = count ? count : indexCount - first;
        ++lockCount;
        flags |= kBufferLocked;
    }
    return 0;
}

void cubeIndexBuffer::Unlock(gfx::Device* device)
{
    // A refused unlock changes nothing, so the object still counts as locked and a later call can
    // try again.
    if (!IsLocked() || !device || !buffer || device->Unlock(buffer) != gfx::kOk)
        return;
    --lockCount;
    flags &= ~kBufferLocked;
    lockPointer = nullptr;
}

void cubeIndexBuffer::Release(gfx::Device* device)
{
    // Gives back outstanding locks before the buffer goes, stopping if the layer refuses one.
    while (lockCount > 0 && device && buffer && device->Unlock(buffer) == gfx::kOk)
        --lockCount;
    ReleaseLayerBuffer(buffer);
    lockPointer = nullptr;
    flags = (flags | kBufferReleased) & ~kBufferLocked;
}

// ---- The base device's buffer operations ----

int cubeGraphicsDevice::CreateVertexBuffer(cubeVertexBuffer** buffer, int, uint32_t, uint32_t bufferFlags)
{
    if (!buffer) {
        SetError(-1, "Invalid CUBE vertex buffer pointer");
        return -1;
    }
    // The pointer passed in must be null or a live object, since a non-null one is reused. The
    // flags are assigned after the release, which replaces the released mark it leaves. No stream
    // is created here.
    if (*buffer)
        (*buffer)->ReleaseStreams(GetAPIDevice(), 0);
    else
        *buffer = new cubeVertexBuffer;
    (*buffer)->flags = ((GetFlags() & kDeviceFlagSoftwareVertices) ? kBufferSoftware : 0) | (bufferFlags & kBufferCreationFlags);
    return 0;
}

int cubeGraphicsDevice::CreateIndexBuffer(cubeIndexBuffer** buffer, int, uint32_t bufferFlags)
{
    if (!buffer) {
        SetError(-1, "Invalid CUBE index buffer pointer");
        return -1;
    }
    // Reuses an existing object as for vertices: release first, then assign fresh flags. The index
    // count is ignored because no layer buffer is made.
    if (*buffer)
        (*buffer)->Release(GetAPIDevice());
    else
        *buffer = new cubeIndexBuffer;
    (*buffer)->flags = ((GetFlags() & kDeviceFlagSoftwareVertices) ? kBufferSoftware : 0) | (bufferFlags & kBufferCreationFlags);
    return 0;
}

void cubeGraphicsDevice::ReleaseVertexBuffer(cubeVertexBuffer* buffer, uint32_t)
{
    if (!buffer)
        return;
    AutoLocker locked(lock_);
    // A pooled buffer belongs to a list, and the function returns as soon as one of them removes
    // it, so the delete below is not reached. A buffer found in none of them is deleted directly.
    if (buffer->flags & kBufferPooled) {
        if (pools_.staticVertices.Remove(buffer, true) || pools_.dynamicVertices.Remove(buffer, true) ||
            pools_.spareVertices.Remove(buffer, true))
            return;
    }
    delete buffer;
}

void cubeGraphicsDevice::ReleaseIndexBuffer(cubeIndexBuffer* buffer)
{
    if (!buffer)
        return;
    // Same rule as for vertex buffers: the delete below is for buffers that no list removed.
    if (buffer->flags & kBufferPooled) {
        if (pools_.staticIndices.Remove(buffer, true) || pools_.dynamicIndices.Remove(buffer, true))
            return;
    }
    delete buffer;
}

// Locks on the base device give null, so callers must test the pointer before writing.
void* cubeGraphicsDevice::LockVertexBuffer(cubeVertexBuffer*, int, int, uint32_t) { return nullptr; }
void cubeGraphicsDevice::UnlockVertexBuffer(cubeVertexBuffer*, uint32_t) {}
void* cubeGraphicsDevice::LockIndexBuffer(cubeIndexBuffer*, int, int) { return nullptr; }
void cubeGraphicsDevice::UnlockIndexBuffer(cubeIndexBuffer*) {}

int cubeGraphicsDevice::ReleaseBufferPools()
{
    pools_.staticVertices.Clear();
    pools_.dynamicVertices.Clear();
    pools_.spareVertices.Clear();
    pools_.staticIndices.Clear();
    pools_.dynamicIndices.Clear();
    return 0;
}

int cubeGraphicsDevice::LockStaticPools() { return 0; }
void cubeGraphicsDevice::UnlockPools(bool) {}
void cubeGraphicsDevice::CompactPools() {}
// The allocators here leave their output parameters untouched, so callers cannot rely on them
// being set.
int cubeGraphicsDevice::AllocDynamicVertices(PtrList<cubeVertexBuffer>*, int, int, uint32_t, cubeVertexBuffer**, int*, bool)
{
    return 0;
}
int cubeGraphicsDevice::AllocDynamicIndices(PtrList<cubeIndexBuffer>*, int, int, cubeIndexBuffer**, int*) { return 0; }
int cubeGraphicsDevice::AllocStaticVertices(PtrList<cubeVertexBuffer>*, int, int, uint32_t, cubeVertexBuffer**, int*,
                                            const void*, bool)
{
    return 0;
}
int cubeGraphicsDevice::AllocStaticIndices(PtrList<cubeIndexBuffer>*, int, int, cubeIndexBuffer**, int*, const void*, bool)
{
    return 0;
}
int cubeGraphicsDevice::FillGeometryBuffers(cubeVertexGroup*, bool) { return 0; }
int cubeGraphicsDevice::UploadDynamicGeometry(cubeVertexGroup*, bool) { return 1; }
int cubeGraphicsDevice::PrepareGeometry(cubeGeometry*) { return 1; }
void cubeGraphicsDevice::ReleaseGeometryBuffers(cubeGeometry*) {}

// ---- Data-size estimates ----

int cubeGraphicsDevice::GetGeometryDataSize(cubeGeometry* geometry)
{
    if (!geometry || !geometry->groups)
        return 0;
    // Summed in 64 bits and clamped to INT32_MAX on return. A group of 100 vertices with a
    // VertexSize() of 32 and 300 indices adds 3200 + 600 = 3800 bytes; negative counts add
    // nothing.
    int64_t total = 0;
    for (int g = 0; g < geometry->groupCount; ++g) {
        const cubeVertexGroup& chunk = geometry->groups[g];
        total += static_cast<int64_t>(std::max(0, chunk.vertexCount)) * chunk.VertexSize();
        total += static_cast<int64_t>(std::max(0, chunk.indexCount)) * static_cast<int64_t>(sizeof(uint16_t));
    }
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

// An estimate for the texture cache's accounting, from the record alone: whatever the
// device really allocated (pitch, padding), the cache compares textures by these numbers.
int cubeGraphicsDevice::GetTextureDataSize(cubeSurface* record)
{
    if (!record || record->width < 0 || record->height < 0)
        return 0;
    int bytesPerPixel = 0;
    int bytesPerBlock = 0;
    // Each known format sets exactly one of the two sizes, and the loop below tells compressed
    // from plain formats by a non-zero bytesPerBlock. An unknown format is estimated as 0.
    switch (record->format) {
    case 3: case 5: case 6: bytesPerPixel = 2; break;
    case 4: bytesPerPixel = 1; break;
    case 7: bytesPerPixel = 3; break;
    case 8: case 14: bytesPerPixel = 4; break;
    case 9: bytesPerBlock = 8; break;
    case 10: case 11: case 12: case 13: bytesPerBlock = 16; break;
    default: return 0;
    }
    int64_t total = 0;
    int width = record->width;
    int height = record->height;
    for (int level = 0; level < record->mipLevels; ++level) {
        if (width == 0 && height == 0) {
            // Past the last pixel every level is the same: none for plain pixels, one
            // block for compressed ones. Counted at once so that a corrupt level count
            // costs no time.
            total += static_cast<int64_t>(record->mipLevels - level) * bytesPerBlock;
            break;
        }
        // Blocks cover 4 by 4 pixels, with at least one per direction. At 8 bytes per block, a 16
        // by 16 texture with 5 levels takes 128 + 32 + 8 + 8 + 8 = 184 bytes.
        if (bytesPerBlock)
            total += static_cast<int64_t>(std::max(1, width / 4)) * std::max(1, height / 4) * bytesPerBlock;
        else
            total += static_cast<int64_t>(static_cast<double>(width) * height * bytesPerPixel);
        // Halving runs down to 0 rather than stopping at 1, which is what lets the test at the top
        // of the loop end it early.
        width /= 2;
        height /= 2;
    }
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}
} // namespace tarn
