// The display device's texture records: creating, locking, filling, copying, loading and
// saving the layer's textures and surfaces behind them, binding render targets, and the
// video-memory texture cache that uploads system-memory textures when they are drawn and
// evicts the least recently used when video memory runs out.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Engine/cubeAdapter.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeStageStateCache.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Lock.h"
#include "Framework/Timer.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/ImageFiles.h"

namespace tarn {

namespace {

using namespace plat::gfx;

// Masks over the kind bits. GetBestSurface tests them to tell a texture, whose levels come with a
// reference, from a plain surface that the record itself keeps; ReleaseBestSurface repeats the
// texture test to decide whether a reference must be given back.
constexpr uint32_t kTextureKinds = kSurfaceSystemTexture | kSurfaceVideoTexture;
constexpr uint32_t kPlainKinds = kSurfaceSystemSurface | kSurfaceVideoSurface;
// Written as A8R8G8B8: full alpha, red and blue, no green. It stands in wherever a load needs a
// key and the record supplies none.
constexpr uint32_t kDefaultColourKey = 0xFFFF00FFu;
constexpr uint32_t kKeyOpaqueBlack = 0xFF000000u;
// A bit in the flags of CopyTextureLevels that turns the whole call into a successful no-op.
constexpr uint32_t kNoCopyLevels = 0x8000;
constexpr int kCubeFaces = 6;
// The face a cube render target draws into when no view names one.
constexpr int kDefaultCubeFace = 2;
constexpr const char kShadowMapName[] = "shadowmap.dds";
// Six two-digit fields: year modulo 100, month, day, hour, minute, second. A capture on 9 March
// 2031 at 14:05:07 becomes capture_31-03-09_14-05-07.bmp.
constexpr const char kCaptureNameFormat[] = "capture_%02d-%02d-%02d_%02d-%02d-%02d.bmp";
constexpr size_t kCaptureNameSize = 64;
// Room for the longest capture folder plus the longest capture name. SaveSurfaceToFile still
// checks the length snprintf returns, since a caller's own name can be longer.
constexpr size_t kSavePathSize = cubeEngine::kCaptureFolderSize + kCaptureNameSize;

// The record stores device objects untyped, so this cast is right only while nothing but a Surface
// is stored under a plain kind. The result is borrowed: no reference is added.
Surface* PlainObject(const cubeSurface* record, uint32_t kind)
{
    return static_cast<Surface*>(record->GetDeviceObject(kind));
}

// The texture counterpart of PlainObject, with the same borrowed result. A null result is normal:
// a cached texture has no video object until it is first needed.
Texture* TextureObject(const cubeSurface* record, uint32_t kind)
{
    return static_cast<Texture*>(record->GetTextureObject(kind));
}

bool IsRenderTarget(const cubeSurface* record) { return (record->flags & kSurfaceRenderTarget) != 0; }
bool IsCube(const cubeSurface* record) { return (record->flags & kSurfaceCube) != 0; }

// The kind a kind argument names, textures first and the lower kind winning; 0 means the
// record's own flags.
uint32_t ChosenKind(const cubeSurface* record, uint32_t kind)
{
    // A record flagged with both a system and a video texture gives the system texture for kind 0,
    // which is what lets LockSurface work on a cached texture without being told a kind.
    const uint32_t kinds = kind ? kind : record->flags;
    if (kinds & kSurfaceSystemTexture)
        return kSurfaceSystemTexture;
    if (kinds & kSurfaceVideoTexture)
        return kSurfaceVideoTexture;
    if (kinds & kSurfaceSystemSurface)
        return kSurfaceSystemSurface;
    if (kinds & kSurfaceVideoSurface)
        return kSurfaceVideoSurface;
    return 0;
}

// Clips one axis of a 1:1 copy to both surfaces at once; the cut start moves both.
void ClipCopyAxis(int& position, int& sourcePosition, int& length, int size, int sourceSize)
{
    // The cut is the largest overhang before zero on either side. With position -3, source
    // position 2, length 10, size 100 and source size 8, the cut is 3, giving position 0, source
    // position 5 and length min(7, 100, 3) = 3. The sums are 64-bit so that negating or adding
    // extreme int values cannot overflow.
    const int64_t cut = std::max<int64_t>({0, -int64_t(position), -int64_t(sourcePosition)});
    const int64_t start = position + cut;
    const int64_t sourceStart = sourcePosition + cut;
    // This goes to zero or below when the rectangle lies wholly outside either surface. The
    // negative value is kept, so callers must test for a length under 1 before using it.
    const int64_t left = std::min<int64_t>({int64_t(length) - cut, size - start, sourceSize - sourceStart});
    position = int(std::clamp<int64_t>(start, 0, INT32_MAX));
    sourcePosition = int(std::clamp<int64_t>(sourceStart, 0, INT32_MAX));
    length = int(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
}

// Clips a rectangle to 0..width, 0..height; false when nothing is left.
bool ClipRectangle(int& x, int& y, int& w, int& h, int width, int height)
{
    // A copy of the start serves as the source position, so both sides of ClipCopyAxis clip alike.
    // With x -5, w 20 and width 10, the cut is 5 and the result is x 0, w 10.
    int sx = x;
    int sy = y;
    ClipCopyAxis(x, sx, w, width, width);
    ClipCopyAxis(y, sy, h, height, height);
    return w > 0 && h > 0;
}

// A DDS file's bytes per face up to (not including) a level, and that level's bytes, by
// the engine's size rule: 8 bytes per DXT1 block, 16 for DXT2 to DXT5, else width x
// height x bytes per pixel, halving to 1. Sums are 64-bit, so no header wraps them round.
struct DdsLevelSpan {
    // Offset of the wanted level from the start of its face.
    uint64_t before = 0;
    uint64_t bytes = 0;
    // Size of a whole face with all its levels, which is also the distance from one cube face to
    // the next in the file.
    uint64_t faceBytes = 0;
};
DdsLevelSpan DdsSpan(int width, int height, int levels, int blockBytes, int bitCount, int wanted)
{
    DdsLevelSpan span;
    uint64_t w = uint64_t(std::max(width, 1));
    uint64_t h = uint64_t(std::max(height, 1));
    for (int level = 0; level < std::max(levels, 1); ++level) {
        // An 8 x 8 DXT1 image with four levels takes 2 x 2 x 8 = 32 bytes, then 8 each for the 4 x
        // 4, 2 x 2 and 1 x 1 levels, because a level never counts less than one block. That makes
        // 56 bytes per face, with level 2 starting at 40. At 32 bits per pixel, a 4 x 4 image with
        // three levels takes 64 + 16 + 4 = 84.
        const uint64_t bytes = blockBytes ? std::max<uint64_t>(1, w / 4) * std::max<uint64_t>(1, h / 4) * uint64_t(blockBytes)
                                          : w * h * uint64_t(std::max(bitCount, 0) / 8);
        if (level < wanted)
            span.before += bytes;
        if (level == wanted)
            span.bytes = bytes;
        // Added for each level, wanted or not, so the face size does not depend on which level is
        // asked for.
        span.faceBytes += bytes;
        w = std::max<uint64_t>(1, w / 2);
        h = std::max<uint64_t>(1, h / 2);
    }
    return span;
}

// The block size from the layer's format, used when the file's own header describes the data. The
// result 0 means the format is not block compressed and sends DdsSpan to its bits-per-pixel rule.
int BlockBytesOfFormat(Format format)
{
    if (format == kFormatDXT1)
        return 8;
    return FormatBlockBytes(format) ? 16 : 0;
}

// The same answer from the engine's pixel format code. The range test relies on the DXT codes
// being numbered in one run from DXT1 to DXT5; a code inserted between them would be taken for a
// 16-byte block format.
int BlockBytesOfCode(int code)
{
    if (code == kPixelFormatDXT1)
        return 8;
    return code > kPixelFormatDXT1 && code <= kPixelFormatDXT5 ? 16 : 0;
}

// The bytes of an image handed over as a file, or read from the path when there is none.
struct ImageBytes {
    // Borrowed from the file or from the caller's memory. It must not outlive this object when the
    // file was opened here.
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Set only when Take opened the file itself, so the destructor closes that file and leaves one
    // handed in by the caller to the caller.
    cubeFileData* opened = nullptr;
    ~ImageBytes() { cubeEngine::CloseFile(opened); }
    bool Take(const char* path, cubeFileData* file)
    {
        // A file handed over wins over the path, which is then not opened at all.
        if (!file && path)
            file = opened = cubeEngine::OpenFile(path);
        // An empty file counts as a failure. A file opened just above is still closed by the
        // destructor in that case.
        if (!file || !file->data || file->size <= 0)
            return false;
        data = reinterpret_cast<const uint8_t*>(file->data.get());
        size = size_t(file->size);
        return true;
    }
};

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes)
{
    VfsFile* file = VfsOpen(path, "wb");
    if (!file)
        return false;
    // A short write is remembered, not returned at once, so that the file is closed on this path
    // too.
    const bool written = VfsWrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close stands first in the condition so that it runs whatever the write gave. Its result
    // counts as well: a failed close makes the whole write a failure.
    return VfsClose(file) == 0 && written;
}

// Turns a texel's 0..1 channels (r, g, b, a) into an A8R8G8B8 word.
uint32_t PackTexel(const float texel[4])
{
    // Adding 0.5 rounds to the nearest step, as the cast alone would cut downwards. The channels
    // (1, 0.5, 0, 1) give 255, 128, 0 and 255, packed as 0xFFFF8000.
    auto byte = [](float value) { return uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(texel[3]) << 24 | byte(texel[0]) << 16 | byte(texel[1]) << 8 | byte(texel[2]);
}

// The direction a cube face's texel stands for, faces in the order +X, -X, +Y, -Y, +Z,
// -Z, with s and t running -1..1 across the face from its top-left texel.
void CubeDirection(int face, float s, float t, float out[3])
{
    // The vectors are not of unit length: the centre of face 0 gives (1, 0, 0), while its top-left
    // corner, s and t both -1, gives (1, 1, 1). The face indexes the table unchecked, so callers
    // must keep it within 0 to 5.
    const float directions[kCubeFaces][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    std::memcpy(out, directions[face], sizeof directions[face]);
}

} // namespace

// ---- Helpers ----

int cubeDirectX::LayerFormatOf(const cubeSurface* record)
{
    // R8G8B8 has no layer format of its own here and is held as X8R8G8B8. Code that fills such a
    // record from three-byte pixels has to widen them, as LoadDDSImage does.
    int format = 0;
    FormatFromPixelFormat(&format, record->format == kPixelFormatR8G8B8 ? kPixelFormatX8R8G8B8 : record->format, 0);
    return format;
}

// Falls back to ordinal 0 when the current adapter index names no adapter.
int cubeDirectX::CurrentOrdinal()
{
    const cubeAdapterInfo* adapter = GetAdapter(GetCurrentAdapterIndex());
    return adapter ? adapter->ordinal : 0;
}

// Clears the record from each sampler stage that holds it, since one texture can be bound to
// several at once. It is called before a video object is released and before a texture becomes the
// render target, so that no stage goes on sampling it.
void cubeDirectX::UnbindRecord(cubeSurface* record)
{
    // The loop does not stop at the first match, for the same record may sit in later stages too.
    for (int i = 0; i < kStageCount; ++i) {
        cubeSamplerState& sampler = GetSamplerState(i);
        if (sampler.texture && static_cast<cubeSurface*>(sampler.texture) == record)
            sampler.ClearTexture();
    }
}

// ---- Surfaces of records ----

int cubeDirectX::GetBestSurface(cubeSurface* record, void** out, int level, uint32_t kind, int face)
{
    // The out pointer is written only when a surface is found, so callers set it to null first. A
    // back buffer or texture level comes with a reference and a plain surface without one; pairing
    // this call with ReleaseBestSurface, given the same kind, hides that difference.
    if (!record || !out || !device_) {
        SetError(-1, "Invalid source surface specified for GetBestSurface");
        return -1;
    }
    // The back buffer flag overrides the kind, level and face arguments.
    if (record->flags & kSurfaceBackBufferRecord) {
        Surface* back = nullptr;
        const int result = device_->GetBackBuffer(&back);
        SetLastResult(result);
        if (result != kOk) {
            SetError(-1, "Error getting back buffer");
            return -1;
        }
        *out = back;
        return 0;
    }
    const uint32_t kinds = kind ? kind : record->flags;
    if (kinds & kTextureKinds) {
        // With both texture bits set the system texture is taken, so a CPU write to a cached
        // texture reaches the copy that later uploads start from.
        const uint32_t chosen = (kinds & kSurfaceSystemTexture) ? kSurfaceSystemTexture : kSurfaceVideoTexture;
        Texture* texture = TextureObject(record, chosen);
        // A record flagged for a texture that does not exist yet is no error: the call succeeds
        // and leaves the out pointer alone. Callers therefore test both the result and the
        // pointer.
        if (!texture)
            return 0;
        Surface* surface = nullptr;
        const int result = IsCube(record) ? texture->GetCubeMapSurface(face, level, &surface)
                                          : texture->GetSurfaceLevel(level, &surface);
        if (result != kOk) {
            SetError(-1, "Invalid source MIP level specified for GetBestSurface");
            return -1;
        }
        *out = surface;
        return 0;
    }
    if (kinds & kPlainKinds) {
        const uint32_t chosen = (kinds & kSurfaceSystemSurface) ? kSurfaceSystemSurface : kSurfaceVideoSurface;
        // A cube record has no single plain surface to hand out, so it ends in the error just
        // below.
        Surface* surface = IsCube(record) ? nullptr : PlainObject(record, chosen);
        if (!surface) {
            SetError(-1, "Invalid source source specified for GetBestSurface");
            return -1;
        }
        *out = surface;
        return 0;
    }
    SetError(-1, "Invalid source surface specified for GetBestSurface");
    return -1;
}

// Gives back what GetBestSurface handed out, if that carried a reference. The kind must be the one
// used there: a plain surface released under a texture kind would lose a reference that belongs to
// its record. A null surface is accepted, so failure paths can call this without a test.
void cubeDirectX::ReleaseBestSurface(cubeSurface* record, void* surface, uint32_t kind)
{
    if (!record || !surface)
        return;
    const uint32_t kinds = kind ? kind : record->flags;
    if ((record->flags & kSurfaceBackBufferRecord) || (kinds & kTextureKinds))
        static_cast<Surface*>(surface)->Release();
}

// Hands out no volume for any input: the result is -1 in each case. Only the recorded message
// differs, depending on whether the record is a volume with at least one storage kind.
int cubeDirectX::GetBestVolume(cubeSurface* record, void**, int, uint32_t kind)
{
    const uint32_t kinds = record ? (kind ? kind : record->flags) : 0;
    if (record && (record->flags & kSurfaceVolume) && (kinds & (kTextureKinds | kPlainKinds)))
        SetError(-1, "Invalid source MIP level specified for GetBestSurface");
    else
        SetError(-1, "Invalid source surface specified for GetBestSurface");
    return -1;
}

// ---- Creation and release ----

int cubeDirectX::CreateTexture(cubeSurface* record, int levels, uint32_t usage, int format, int pool)
{
    if (!record || !device_)
        return -1;
    // Held to the end of the method, so the retry and the eviction it triggers run under the same
    // lock as the first attempt.
    AutoLocker locker(GetLock());
    const Format layerFormat = static_cast<Format>(format);
    const Pool layerPool = static_cast<Pool>(pool);
    const char* call = "D3DXCreateTexture";
    // Kept as a function so that the very same request can be repeated after an eviction. It also
    // notes which call was made, for the error message, and cuts the levels to 1 where the device
    // lacks mipmaps for that texture type.
    auto create = [&](Texture** out) {
        if (record->flags & kSurfaceVolume) {
            call = "D3DXCreateVolumeTexture";
            if (!(GetFlags() & kDeviceFlagMipVolumes))
                levels = 1;
            // The depth is taken from the larger side: a 64 x 32 record gets a volume 64 deep.
            return device_->CreateVolumeTexture(record->width, record->height, std::max(record->width, record->height),
                                                levels, usage, layerFormat, layerPool, out);
        }
        if (IsCube(record)) {
            call = "D3DXCreateCubeTexture";
            if (!(GetFlags() & kDeviceFlagMipCubeMaps))
                levels = 1;
            // Cube faces are square, so the larger side becomes the edge length.
            return device_->CreateCubeTexture(std::max(record->width, record->height), levels, usage, layerFormat,
                                              layerPool, out);
        }
        if (!(GetFlags() & kDeviceFlagMipMaps))
            levels = 1;
        return device_->CreateTexture(record->width, record->height, levels, usage, layerFormat, layerPool, out);
    };
    Texture* texture = nullptr;
    int result = create(&texture);
    // Only running out of video memory earns a second attempt, since eviction could not cure
    // another error. The second result is final.
    if (result == kErrOutOfVideoMemory) {
        EvictAllTextures();
        result = create(&texture);
    }
    SetLastResult(result);
    if (result != kOk) {
        SetError(-1, "%s::%s", call, ResultName(result));
        return -1;
    }
    // The pool decides which of the record's two texture slots is filled. The matching kind flag
    // is not set here; CreateSurfaceObjects comes with it already set.
    record->SetTextureObject(texture, layerPool == kPoolSystemMem ? kSurfaceSystemTexture : kSurfaceVideoTexture);
    // Read back from the texture, since the count created can differ from the count asked for, for
    // instance when the device flags forced it to 1.
    record->mipLevels = texture->levels;
    return 0;
}

int cubeDirectX::CreateSurfaceObjects(cubeSurface* record, int)
{
    // The flags state which objects the record should have, and only those not yet there are made.
    // A repeated call therefore does nothing new, and after a failure the objects already made
    // stay with the record.
    if (!record || !device_ || !api_)
        return -1;
    Format format = static_cast<Format>(LayerFormatOf(record));
    const Format display = static_cast<Format>(displayFormat_);
    const int ordinal = CurrentOrdinal();
    // One retry after emptying the texture cache, for objects in video memory. The system-memory
    // surface below does without it, as evicting video textures frees nothing it could use.
    auto retried = [&](auto create) {
        int result = create();
        if (result == kErrOutOfVideoMemory) {
            EvictAllTextures();
            result = create();
        }
        SetLastResult(result);
        return result;
    };

    if ((record->flags & kSurfaceSystemSurface) && !PlainObject(record, kSurfaceSystemSurface)) {
        Surface* surface = nullptr;
        const int result = device_->CreateOffscreenPlainSurface(record->width, record->height, format, kPoolSystemMem, &surface);
        if (result != kOk)
            return LayerFailure("CreateOffscreenPlainSurface", result);
        record->SetDeviceObject(surface, kSurfaceSystemSurface);
    }
    if ((record->flags & kSurfaceVideoSurface) && !PlainObject(record, kSurfaceVideoSurface)) {
        Surface* surface = nullptr;
        if (IsRenderTarget(record)) {
            // The format is checked before creation, so an unsupported one is reported as such.
            // Unlike the texture path further down, a plain render target has no substitute
            // format.
            const int checked = api_->CheckDeviceFormat(ordinal, display, kUsageRenderTarget, kResourceSurface, format);
            if (checked != kOk)
                return LayerFailure("CheckDeviceFormat", checked);
            const int result = retried(
                [&] { return device_->CreateRenderTarget(record->width, record->height, format, kMultisampleNone, 0, false, &surface); });
            if (result != kOk)
                return LayerFailure("CreateRenderTarget", result);
        } else {
            const int result = retried(
                [&] { return device_->CreateOffscreenPlainSurface(record->width, record->height, format, kPoolDefault, &surface); });
            if (result != kOk)
                return LayerFailure("CreateOffscreenPlainSurface", result);
        }
        record->SetDeviceObject(surface, kSurfaceVideoSurface);
    }
    if ((record->flags & kSurfaceSystemTexture) && !TextureObject(record, kSurfaceSystemTexture)) {
        // This comes before the video texture, and CreateTexture writes the real level count back
        // to the record. The video texture then asks for that same count, which keeps the pair
        // matched for UpdateTexture.
        if (CreateTexture(record, record->mipLevels, 0, format, kPoolSystemMem) != 0)
            return -1;
    }
    if ((record->flags & kSurfaceVideoTexture) && !TextureObject(record, kSurfaceVideoTexture)) {
        if (IsRenderTarget(record)) {
            const ResourceType type = (record->flags & kSurfaceVolume) ? kResourceVolumeTexture
                                      : IsCube(record)                 ? kResourceCubeTexture
                                                                       : kResourceTexture;
            int checked = api_->CheckDeviceFormat(ordinal, display, kUsageRenderTarget, type, format);
            // A refused 32-bit format, 4 bytes x 8, falls to the first 16-bit choice, and a
            // refused 16-bit one to the first 32-bit choice. The substitute is checked in turn,
            // and a second refusal ends the attempt.
            if (checked != kOk) {
                // The other display depth's first render-target choice, else the back buffer's.
                const int bits = FormatBytesPerPixel(format) * 8;
                format = bits == 32   ? static_cast<Format>(renderTargets16_[0])
                         : bits == 16 ? static_cast<Format>(renderTargets32_[0])
                                      : presentParams_->backBufferFormat;
                checked = api_->CheckDeviceFormat(ordinal, display, kUsageRenderTarget, type, format);
            }
            if (checked != kOk) {
                SetLastResult(checked);
                SetError(-1, "Error 0x%x creating D3D render target texture", static_cast<unsigned>(checked));
                return -1;
            }
            // Render target textures get a single level whatever the record asked for, and the
            // record's level count follows.
            if (CreateTexture(record, 1, kUsageRenderTarget, format, kPoolDefault) != 0) {
                SetError(-1, "Error 0x%x creating D3D render target texture", static_cast<unsigned>(GetLastResult()));
                return -1;
            }
            int code = kPixelFormatNone;
            // After a substitution the record must describe the format it really has, because
            // locks, fills and copies choose their path by record->format.
            PixelFormatFromFormat(format, nullptr, &code);
            if (code != kPixelFormatNone && code != record->format)
                record->SetPixelFormat(code, kSurfaceFormatNone);
            // The depth buffer is made only once the colour texture exists. A failure here returns
            // -1 but leaves that texture in place.
            if ((record->flags & kSurfaceNeedsDepthBuffer) && !(record->flags & kSurfaceNoDepthBuffer) &&
                CreateZBuffer(nullptr, record, kMultisampleNone, 0) != 0)
                return -1;
        } else if (CreateTexture(record, record->mipLevels, 0, format, kPoolDefault) != 0) {
            SetError(-1, "Error 0x%x creating D3D texture", static_cast<unsigned>(GetLastResult()));
            return -1;
        }
    }
    return 0;
}

int cubeDirectX::ReleaseSurfaceObjects(cubeSurface* record)
{
    if (!record)
        return 0;
    // The depth buffer goes first; if that fails, none of the record's own objects has been
    // touched.
    if (ReleaseZBuffer(record) != 0)
        return -1;
    struct Slot {
        uint32_t kind;
        bool texture;
        const char* message;
    };
    // The order of release: textures before plain surfaces, system before video. The texture
    // column tells which of the record's two accessors and setters applies.
    const Slot slots[] = {{kSurfaceSystemTexture, true, "Error releasing D3D system texture"},
                          {kSurfaceVideoTexture, true, "Error releasing D3D video texture"},
                          {kSurfaceSystemSurface, false, "Error releasing D3D system surface"},
                          {kSurfaceVideoSurface, false, "Error releasing D3D video surface"}};
    for (const Slot& slot : slots) {
        if (!(record->flags & slot.kind))
            continue;
        Resource* object = slot.texture ? static_cast<Resource*>(TextureObject(record, slot.kind))
                                        : static_cast<Resource*>(PlainObject(record, slot.kind));
        if (object) {
            // Sampler stages can hold the record only for its video objects, so they are cleared
            // before the object goes.
            if (slot.kind & (kSurfaceVideoTexture | kSurfaceVideoSurface))
                UnbindRecord(record);
            // Release returns the number of references left. Anything but 0 means someone else
            // still holds the object, which counts as a failure: the method stops with this slot's
            // pointer and flag unchanged and the later slots untouched.
            if (object->Release() != 0) {
                SetError(-1, "%s", slot.message);
                return -1;
            }
        }
        if (slot.texture)
            record->SetTextureObject(nullptr, slot.kind);
        else
            record->SetDeviceObject(nullptr, slot.kind);
        // Cleared even when the slot was empty, so that a later CreateSurfaceObjects does not make
        // this kind unless the flag is set again.
        record->flags &= ~slot.kind;
    }
    return 0;
}

// Performs no check and reports success for any record and kind.
int cubeDirectX::ValidateSurfaceObjects(cubeSurface*, uint32_t) { return 0; }

// ---- Render targets ----

void cubeDirectX::SetRenderTarget(cubeSurface* record, cubeView* view)
{
    if (!device_)
        return;
    Surface* surface = nullptr;
    Surface* depth = nullptr;
    bool fetched = false;
    int face = 0;
    // A null record, one that is not a render target, and a back buffer record all take the other
    // branch, which binds the screen. SetRenderTarget(nullptr, nullptr) is thus the way back to
    // the back buffer.
    if (record && IsRenderTarget(record) && !(record->flags & kSurfaceBackBufferRecord)) {
        surface = PlainObject(record, kSurfaceVideoSurface);
        if (!surface) {
            Texture* texture = TextureObject(record, kSurfaceVideoTexture);
            // An evicted target texture (a session's start evicts them all) is made again
            // here: only sampling would remake it otherwise, and a view that draws into a
            // texture nothing has sampled yet would draw into whatever target was bound
            // before, clearing another view's picture.
            if (!texture) {
                // Eviction cleared this flag along with the texture, and CreateSurfaceObjects
                // makes only kinds that are flagged.
                record->flags |= kSurfaceVideoTexture;
                if (CreateSurfaceObjects(record, 1) != 0)
                    return;
                texture = TextureObject(record, kSurfaceVideoTexture);
            }
            if (!texture)
                return;
            // The face is part of what counts as the current target: two views drawing into
            // different faces of one cube each cause a new binding.
            face = IsCube(record) ? (view ? view->cubeFace : kDefaultCubeFace) : 0;
            if (texture->GetCubeMapSurface(face, 0, &surface) != kOk)
                return;
            fetched = true;
            // A texture must not be sampled while it is being drawn into, so it leaves the sampler
            // stages before it is bound as target.
            UnbindRecord(record);
        }
        if (!(record->flags & kSurfaceNoDepthBuffer)) {
            // The record's own depth surface comes first, then the shared one in screen slot 2. A
            // record flagged as having no depth buffer keeps null, which is bound as it is.
            depth = record->GetDepthSurface() ? PlainObject(record->GetDepthSurface(), kSurfaceVideoSurface) : nullptr;
            if (!depth)
                if (cubeSurface* spare = cubeEngine::GetScreenSurface(2))
                    depth = PlainObject(spare, kSurfaceVideoSurface);
        }
    } else {
        // The record is replaced by the screen's own, so that the comparison below recognises the
        // back buffer however it was asked for.
        record = cubeEngine::GetScreenSurface(0);
        if (device_->GetBackBuffer(&surface) != kOk)
            return;
        fetched = true;
        if (cubeSurface* depthRecord = cubeEngine::GetScreenSurface(1))
            depth = PlainObject(depthRecord, kSurfaceVideoSurface);
    }
    // Only the record and face are compared, not the surface. Code that releases the surface of
    // the bound target must therefore bind something else first, as EvictTexture does; a remade
    // surface would otherwise be mistaken for the one already bound.
    if (record != renderTarget_ || face != renderTargetFace_) {
        SetLastResult(device_->SetRenderTarget(0, surface));
        SetLastResult(device_->SetDepthStencilSurface(depth));
        renderTarget_ = record;
        renderTargetFace_ = face;
    }
    // A level or back buffer fetched above carries a reference of its own; a plain surface belongs
    // to the record and must not be released here.
    if (fetched)
        surface->Release();
}

// ---- Locks ----

void* cubeDirectX::LockSurface(cubeSurface* record, uint32_t kind, int level, uint32_t)
{
    // The pitch is returned through record->lockPitch, one field per record, so it must be read
    // before the record is locked again or unlocked. A failed lock returns null and leaves the old
    // pitch in place.
    if (record && device_) {
        const uint32_t chosen = ChosenKind(record, kind);
        LockedRect locked;
        if (chosen == kSurfaceVideoTexture) {
            SetError(-1, "Cannot lock video memory texture.");
            return nullptr;
        }
        if (chosen == kSurfaceSystemTexture) {
            Texture* texture = TextureObject(record, chosen);
            // System textures are locked on face 0 only; LoadDDSImage reaches the other faces of a
            // cube through GetBestSurface.
            if (texture && texture->LockRect(0, level, &locked) == kOk) {
                record->lockPitch = int32_t(locked.pitch);
                return locked.bits;
            }
        } else if (chosen && !IsCube(record)) {
            // The level argument plays no part here, since a plain surface has just one.
            Surface* surface = PlainObject(record, chosen);
            if (surface && device_->LockSurface(surface, &locked) == kOk) {
                record->lockPitch = int32_t(locked.pitch);
                return locked.bits;
            }
        }
    }
    SetError(-1, "Invalid source surface specified for LockSurface");
    return nullptr;
}

void cubeDirectX::UnlockSurface(cubeSurface* record, uint32_t kind, int level, uint32_t)
{
    if (!record)
        return;
    // The kind and level must match those given to LockSurface, as nothing about the lock is
    // remembered apart from the pitch.
    const uint32_t chosen = ChosenKind(record, kind);
    if (chosen == kSurfaceSystemTexture) {
        if (Texture* texture = TextureObject(record, chosen))
            texture->UnlockRect(0, level);
    } else if (chosen == kSurfaceSystemSurface || chosen == kSurfaceVideoSurface) {
        if (Surface* surface = PlainObject(record, chosen); surface && device_)
            device_->UnlockSurface(surface);
    } else if (chosen == 0) {
        SetError(-1, "Invalid source surface specified for UnlockSurface");
    }
    // Zeroed for each kind, so a pitch is meaningful only between lock and unlock.
    record->lockPitch = 0;
}

// ---- Fills and copies ----

int cubeDirectX::FillRect(cubeSurface* record, int x, int y, int width, int height, uint32_t colour)
{
    if (!record || !device_)
        return -1;
    // Callers reach the device with rectangles that may stick out of the record; what
    // is outside is not the record's to write.
    if (!ClipRectangle(x, y, width, height, record->width, record->height))
        return 0;
    if (!IsRenderTarget(record)) {
        void* object = nullptr;
        // Kind 0 lets the record's flags choose, which gives the system texture of a cached
        // record. The fill then writes level 0 only.
        if (GetBestSurface(record, &object, 0, 0, 0) != 0 || !object)
            return -1;
        auto* surface = static_cast<Surface*>(object);
        LockedRect locked;
        int result = kOk;
        if (record->format == kPixelFormatA8R8G8B8) {
            result = device_->LockSurface(surface, &locked);
            if (result == kOk) {
                // The rectangle was clipped to the record's size; this limits it again to the real
                // surface, which is the memory being written.
                const int columns = std::min(width, surface->width - x);
                const int rows = std::min(height, surface->height - y);
                if (columns > 0 && rows > 0)
                    FillRect32(locked.bits + size_t(y) * locked.pitch + size_t(x) * 4u, int(locked.pitch), columns, rows,
                               colour, record->format);
                device_->UnlockSurface(surface);
            }
        } else {
            // The 32-bit loop fills A8R8G8B8 only; other formats take the colour converted,
            // rather than a fill that reports success and writes nothing.
            const Rect rect{x, y, x + width, y + height};
            // The colour becomes an image of one A8R8G8B8 pixel, which the load stretches over the
            // rectangle and converts to the surface's format.
            const PixelView pixel{reinterpret_cast<const uint8_t*>(&colour), 4, 1, 1, kFormatA8R8G8B8, nullptr};
            result = device_->LoadSurfaceFromMemory(surface, &rect, pixel, false, 0);
        }
        ReleaseBestSurface(record, object, 0);
        // In the texture cache this flag set means the video copy is up to date. Clearing it makes
        // EnsureTextureResident upload the system copy at the next use.
        record->flags &= ~kSurfaceChanged;
        return result == kOk ? 0 : -1;
    }
    Surface* surface = PlainObject(record, kSurfaceVideoSurface);
    bool fetched = false;
    if (!surface) {
        Texture* texture = TextureObject(record, kSurfaceVideoTexture);
        // A cube target is filled on its default face, the one SetRenderTarget picks without a
        // view; a flat texture has only face 0.
        if (!texture || texture->GetCubeMapSurface(IsCube(record) ? kDefaultCubeFace : 0, 0, &surface) != kOk)
            return -1;
        fetched = true;
    }
    // The layer fills a render target's rectangle in place: the current target, depth
    // surface and record stay as they are.
    const Rect rect{x, y, x + width, y + height};
    const int result = device_->ColorFill(surface, &rect, colour);
    SetLastResult(result);
    if (fetched)
        surface->Release();
    // The picture now lives in video memory, so the cache must not treat it as out of date.
    record->flags |= kSurfaceChanged;
    return result == kOk ? 0 : -1;
}

int cubeDirectX::CopyRect(cubeSurface* destination, int x, int y, cubeSurface* source, int sourceX, int sourceY, int width,
                          int height, int colourKey, int sourceWidth, int sourceHeight)
{
    if (!destination || !source || !device_)
        return -1;
    // Either source size switches to scaling. Both are then needed: a source width of 32 with a
    // height of 0 clips to nothing, and the call returns 0 without copying.
    const bool scaled = sourceWidth != 0 || sourceHeight != 0;
    if (scaled) {
        // Stretched pixels do not match one to one, so each rectangle is clipped against its own
        // record and not through a shared cut.
        if (!ClipRectangle(x, y, width, height, destination->width, destination->height) ||
            !ClipRectangle(sourceX, sourceY, sourceWidth, sourceHeight, source->width, source->height))
            return 0;
    } else {
        ClipCopyAxis(x, sourceX, width, destination->width, source->width);
        ClipCopyAxis(y, sourceY, height, destination->height, source->height);
        if (width < 1 || height < 1)
            return 0;
        // The device's copy below takes a source rectangle, which for a copy at 1:1 has the
        // clipped size of the destination.
        sourceWidth = width;
        sourceHeight = height;
    }
    const bool sameFormat = source->format == destination->format;
    const uint32_t systemKinds = kSurfaceSystemSurface | kSurfaceSystemTexture;
    int result = -1;
    // The keyed 32-bit loop copies A8R8G8B8 only; other formats go through the device's
    // copy, so that a copy of them is not a silent no-op.
    if (sameFormat && !scaled && source->format == kPixelFormatA8R8G8B8 && (source->flags & systemKinds) &&
        (destination->flags & systemKinds)) {
        // Plain surfaces are preferred here, while kind 0 would prefer textures. The kind is
        // therefore passed explicitly to both the lock and the unlock.
        const uint32_t sourceKind = (source->flags & kSurfaceSystemSurface) ? kSurfaceSystemSurface : kSurfaceSystemTexture;
        const uint32_t destinationKind =
            (destination->flags & kSurfaceSystemSurface) ? kSurfaceSystemSurface : kSurfaceSystemTexture;
        auto* from = static_cast<uint8_t*>(LockSurface(source, sourceKind, 0, 0));
        // The pitch must be fetched now, because the unlock resets it to 0.
        const int fromPitch = source->lockPitch;
        auto* to = from ? static_cast<uint8_t*>(LockSurface(destination, destinationKind, 0, 0)) : nullptr;
        const int toPitch = destination->lockPitch;
        if (to) {
            CopyRectKeyed(from + size_t(sourceY) * size_t(fromPitch) + size_t(sourceX) * 4u, fromPitch,
                          to + size_t(y) * size_t(toPitch) + size_t(x) * 4u, toPitch, width, height, uint32_t(colourKey),
                          source->format);
            UnlockSurface(destination, destinationKind, 0, 0);
            result = 0;
        }
        if (from)
            UnlockSurface(source, sourceKind, 0, 0);
    } else {
        void* from = nullptr;
        void* to = nullptr;
        if (GetBestSurface(source, &from, 0, 0, 0) == 0 && from && GetBestSurface(destination, &to, 0, 0, 0) == 0 && to) {
            const Rect sourceRect{sourceX, sourceY, sourceX + sourceWidth, sourceY + sourceHeight};
            const Rect destinationRect{x, y, x + width, y + height};
            // Starts out as a failure so that the three ways of copying form a chain: the keyed
            // copy, then the direct update, then the converting load. Each later one runs only if
            // those before it were skipped or failed.
            int copied = kErrInvalidCall;
            // A key of -1 means "no key" to the engine's copies, and 0 to the surface load.
            const bool keyed = uint32_t(colourKey) != 0xFFFFFFFFu && colourKey != 0;
            // A keyed copy onto a render target (text of a surface-mode font on the
            // screen) leaves the keyed pixels as they were, as the system-memory copy
            // does; a plain update or a load that writes the keyed pixels as transparent
            // black would show every glyph on a black box. Scaled, it stretches to the
            // destination rectangle.
            if (keyed)
                copied = device_->UpdateSurfaceKeyed(static_cast<Surface*>(from), &sourceRect,
                                                     static_cast<Surface*>(to), x, y, uint32_t(colourKey),
                                                     scaled ? width : 0, scaled ? height : 0);
            // A direct update neither scales nor converts, so it is tried for equal formats at
            // 1:1, and for the back buffer in any case. If the device refuses, the load below
            // takes over.
            if (copied != kOk && ((sameFormat && !scaled) || (destination->flags & kSurfaceBackBufferRecord)))
                copied = device_->UpdateSurface(static_cast<Surface*>(from), &sourceRect, static_cast<Surface*>(to), x, y);
            const uint32_t key = keyed ? uint32_t(colourKey) : 0;
            if (copied != kOk)
                copied = device_->LoadSurfaceFromSurface(static_cast<Surface*>(to), &destinationRect,
                                                         static_cast<Surface*>(from), &sourceRect, false, key);
            SetLastResult(copied);
            result = copied == kOk ? 0 : -1;
        }
        // Reached on failure as well; a surface that was not obtained is still null and is
        // ignored.
        ReleaseBestSurface(source, from, 0);
        ReleaseBestSurface(destination, to, 0);
    }
    // The destination's contents changed, so a cached destination must be uploaded again before
    // its next use.
    destination->flags &= ~kSurfaceChanged;
    return result;
}

int cubeDirectX::RefreshSurface(cubeSurface* record, uint32_t fromKind, uint32_t toKind)
{
    if (!record || !device_)
        return -1;
    Surface* from = PlainObject(record, fromKind);
    Surface* to = PlainObject(record, toKind);
    // With either object absent, or both kinds naming the same object, there is nothing to copy
    // and the call still succeeds.
    if (from && to && from != to) {
        const int result = device_->UpdateSurface(from, nullptr, to, 0, 0);
        SetLastResult(result);
        if (result != kOk) {
            SetError(-1, "HW error during surface refresh.");
            return -1;
        }
    }
    record->flags |= kSurfaceChanged;
    return 0;
}

int cubeDirectX::RefreshTexture(cubeSurface* record, uint32_t fromKind, uint32_t toKind)
{
    if (!record || !device_)
        return -1;
    Texture* system = TextureObject(record, kSurfaceSystemTexture);
    Texture* video = TextureObject(record, kSurfaceVideoTexture);
    if (system && video) {
        // Only two directions copy anything: system to video and video to system. Any other pair
        // of kinds, or a record with just one of the textures, falls through to success.
        if (fromKind == kSurfaceSystemTexture && toKind == kSurfaceVideoTexture) {
            // UpdateTexture transfers only the parts marked dirty, so the texture is marked first
            // to make the refresh complete.
            system->AddDirtyRect(-1);
            const int result = device_->UpdateTexture(system, video);
            SetLastResult(result);
            if (result != kOk) {
                SetError(-1, "HW error during texture refresh - system to video.");
                return -1;
            }
        } else if (fromKind == kSurfaceVideoTexture && toKind == kSurfaceSystemTexture) {
            // GetRenderTargetData reads back render targets only, so other video textures are
            // refused before any surface is fetched.
            if (!IsRenderTarget(record)) {
                SetError(-1, "Update texture: Source texture is not a render target - video to system.");
                return -1;
            }
            Surface* source = nullptr;
            Surface* target = nullptr;
            // The second level is fetched only if the first succeeded. On failure, then, the
            // source is the only one that may hold a reference.
            if (video->GetSurfaceLevel(0, &source) != kOk || system->GetSurfaceLevel(0, &target) != kOk) {
                if (source)
                    source->Release();
                SetError(-1, "Update texture: Error getting surface ptrs - video to system.");
                return -1;
            }
            // Level 0 alone is read back; the smaller levels of the system texture keep their old
            // contents.
            const int result = device_->GetRenderTargetData(source, target);
            source->Release();
            target->Release();
            SetLastResult(result);
            if (result != kOk) {
                SetError(-1, "HW error during texture refresh - video to system.");
                return -1;
            }
        }
    }
    record->flags |= kSurfaceChanged;
    return 0;
}

int cubeDirectX::CopyTextureLevels(cubeSurface* source, uint32_t sourceKind, cubeSurface* destination,
                                   uint32_t destinationKind, uint32_t flags)
{
    // Tested before the null checks, so with this bit set even null records give success.
    if (flags & kNoCopyLevels)
        return 0;
    if (!source || !destination || !device_)
        return -1;
    // Counts the levels of whichever kind ChosenKind picks: the texture's own count, 0 if that
    // texture is not there, 1 for a plain surface and 0 for a record without storage.
    auto levelsOf = [](const cubeSurface* record, uint32_t kind) {
        const uint32_t chosen = ChosenKind(record, kind);
        if (chosen & kTextureKinds) {
            const Texture* texture = TextureObject(record, chosen);
            return texture ? texture->levels : 0;
        }
        return chosen ? 1 : 0;
    };
    const int sourceLevels = levelsOf(source, sourceKind);
    const int destinationLevels = levelsOf(destination, destinationKind);
    const int faces = IsCube(source) && IsCube(destination) ? kCubeFaces : 1;
    // The key follows the destination's flag, not the source's, and the record's colourKey value
    // is not consulted.
    const uint32_t key = (destination->flags & kSurfaceKeepColourKey) ? kKeyOpaqueBlack : kDefaultColourKey;
    for (int face = 0; face < faces; ++face) {
        // A destination level beyond the source's last is made from that last one. With 3 source
        // and 5 destination levels, the sources are 0, 1, 2, 2, 2. A source with no levels skips
        // the loop, and the call returns success.
        for (int level = 0; level < destinationLevels && sourceLevels > 0; ++level) {
            void* to = nullptr;
            void* from = nullptr;
            int result = kErrInvalidCall;
            if (GetBestSurface(destination, &to, level, destinationKind, face) == 0 && to &&
                GetBestSurface(source, &from, std::min(level, sourceLevels - 1), sourceKind, face) == 0 && from)
                result = device_->LoadSurfaceFromSurface(static_cast<Surface*>(to), nullptr, static_cast<Surface*>(from),
                                                         nullptr, true, key);
            ReleaseBestSurface(destination, to, destinationKind);
            ReleaseBestSurface(source, from, sourceKind);
            SetLastResult(result);
            if (result != kOk) {
                SetError(-1, "Error 0x%x from D3DXLoadSurfaceFromSurface", static_cast<unsigned>(result));
                return -1;
            }
        }
    }
    return 0;
}

int cubeDirectX::CopySurface(cubeSurface* source, cubeSurface* destination, int level)
{
    if (!source || !destination || !device_)
        return -1;
    // The six faces are copied only when both records are cubes; otherwise face 0 alone.
    const int faces = IsCube(source) && IsCube(destination) ? kCubeFaces : 1;
    for (int face = 0; face < faces; ++face) {
        void* to = nullptr;
        void* from = nullptr;
        int result = kErrInvalidCall;
        // Unlike CopyTextureLevels, this uses the same level on both sides, so a level either
        // record lacks is an error. No colour key is applied.
        if (GetBestSurface(destination, &to, level, 0, face) == 0 && to && GetBestSurface(source, &from, level, 0, face) == 0 &&
            from)
            result = device_->LoadSurfaceFromSurface(static_cast<Surface*>(to), nullptr, static_cast<Surface*>(from), nullptr,
                                                     false, 0);
        ReleaseBestSurface(destination, to, 0);
        ReleaseBestSurface(source, from, 0);
        SetLastResult(result);
        if (result != kOk) {
            SetError(-1, "Error 0x%x from D3DXLoadSurfaceFromSurface", static_cast<unsigned>(result));
            return -1;
        }
    }
    return 0;
}

// ---- Images ----

int cubeDirectX::GetImageInfo(const char* path, cubeFileData* file, int* width, int* height, int* format, int* levels)
{
    ImageBytes bytes;
    ImageInfo info;
    const cubeAdapterInfo* adapter = GetAdapter(GetCurrentAdapterIndex());
    // The largest texture side the adapter allows is handed to the reader as its limit, or 0 when
    // there is no adapter.
    const int32_t largest = adapter ? std::max(adapter->maxTextureWidth, adapter->maxTextureHeight) : 0;
    // The namespace is spelled out because this method bears the same name and would hide the
    // function. None of the outputs is written on failure.
    if (!bytes.Take(path, file) || !plat::gfx::GetImageInfo(bytes.data, bytes.size, largest, &info, nullptr)) {
        SetError(-1, "Error reading image file info");
        return -1;
    }
    if (info.fileFormat == kImageFileDds) {
        // A DDS file must have exactly the size its header implies, neither shorter nor longer. An
        // 8 x 8 DXT1 file with four levels needs the header plus 56 bytes, and as a cube map the
        // header plus 6 x 56 = 336.
        const DdsLevelSpan span = DdsSpan(info.width, info.height, info.mipLevels, BlockBytesOfFormat(info.format),
                                          info.ddsBitCount, 0);
        const uint64_t expected = kDdsHeaderBytes + span.faceBytes * uint64_t(info.cubeMap ? kCubeFaces : 1);
        if (expected != uint64_t(bytes.size)) {
            SetError(-1, "DDS file size error for file");
            return -1;
        }
    }
    int code = kPixelFormatNone;
    PixelFormatFromFormat(info.format, nullptr, &code);
    // Each output is optional; a caller passes null for what it does not need.
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    if (format)
        *format = code;
    if (levels)
        *levels = info.mipLevels;
    return 0;
}

bool cubeDirectX::IsDDSImage(const char* path, const void* data, int size)
{
    ImageBytes bytes;
    // Memory comes first; the path is opened only when there is no data or the size is below 1. An
    // unreadable file and one that is no image both give false.
    if (size >= 1 && data) {
        bytes.data = static_cast<const uint8_t*>(data);
        bytes.size = size_t(size);
    } else if (!bytes.Take(path, nullptr)) {
        return false;
    }
    ImageInfo info;
    return plat::gfx::GetImageInfo(bytes.data, bytes.size, 0, &info, nullptr) && info.fileFormat == kImageFileDds;
}

int cubeDirectX::LoadImageFromMemory(cubeSurface* record, const char* path, cubeFileData* file, int firstLevel, uint32_t kinds)
{
    if (!record || !device_)
        return -1;
    // Without the keep flag the key is 0, which the surface load takes as no key. With it, a
    // record whose colourKey is 0 gets the default key.
    const uint32_t key =
        (record->flags & kSurfaceKeepColourKey) ? (record->colourKey ? record->colourKey : kDefaultColourKey) : 0;
    ImageBytes bytes;
    DecodedImage image;
    const cubeAdapterInfo* adapter = GetAdapter(GetCurrentAdapterIndex());
    const int32_t largest = adapter ? std::max(adapter->maxTextureWidth, adapter->maxTextureHeight) : 0;
    if (!bytes.Take(path, file) || !plat::gfx::GetImageInfo(bytes.data, bytes.size, largest, &image.info, nullptr)) {
        SetError(-1, "Error reading image file info");
        return -1;
    }
    const bool dds = image.info.fileFormat == kImageFileDds;
    // A DDS is copied level by level from the file; every other image is decoded first.
    if (!dds && !DecodeImage(bytes.data, bytes.size, largest, &image, nullptr)) {
        SetError(-1, "Error reading image file info");
        return -1;
    }
    // Loads one decoded level into one level of the record, on face 0 of both. The whole surface
    // is the destination, so an image of another size is scaled to fit.
    auto loadWhole = [&](int imageLevel, int recordLevel) {
        void* object = nullptr;
        if (GetBestSurface(record, &object, recordLevel, kinds, 0) != 0 || !object)
            return -1;
        const int result = device_->LoadSurfaceFromMemory(static_cast<Surface*>(object), nullptr, image.View(0, imageLevel),
                                                          true, key);
        ReleaseBestSurface(record, object, kinds);
        SetLastResult(result);
        if (result != kOk) {
            SetError(-1, "Error 0x%x from D3DXLoadSurfaceFromSurface", static_cast<unsigned>(result));
            return -1;
        }
        return 0;
    };
    // The caller wants to skip the largest levels, but the image has only one. It is loaded whole
    // into the record's level 0 and scaled down there instead. A DDS has not been decoded so far
    // and must be now, because loadWhole reads decoded pixels.
    if (firstLevel > 0 && image.info.mipLevels <= 1) {
        if (dds && !DecodeImage(bytes.data, bytes.size, largest, &image, nullptr)) {
            SetError(-1, "Error reading image file info");
            return -1;
        }
        return loadWhole(0, 0);
    }
    const int recordLevels = std::max(record->mipLevels, 1);
    for (int level = std::max(firstLevel, 0); level < image.info.mipLevels; ++level) {
        // Skipping shifts the levels. With firstLevel 1, four image levels and two record levels,
        // image level 1 goes to record level 0 and level 2 to level 1, and then the loop stops. A
        // negative firstLevel counts as 0.
        const int recordLevel = level - std::max(firstLevel, 0);
        if (recordLevel >= recordLevels)
            break;
        if (dds) {
            if (LoadDDSImage(bytes.data, int(bytes.size), record, kinds, level, recordLevel) != 0) {
                SetError(-1, "Error from LoadDDSImage");
                return -1;
            }
        } else if (loadWhole(level, recordLevel) != 0) {
            return -1;
        }
    }
    return 0;
}

int cubeDirectX::LoadDDSImage(const void* data, int size, cubeSurface* record, uint32_t kind, int imageLevel, int recordLevel)
{
    if (!data || size <= 0 || !record || !device_)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    ImageInfo info;
    if (!plat::gfx::GetImageInfo(bytes, size_t(size), 0, &info, nullptr) || info.fileFormat != kImageFileDds)
        return -1;
    // The header is read again on each call, so the level is checked against this data and not
    // against what a caller read earlier.
    if (imageLevel < 0 || imageLevel >= info.mipLevels) {
        SetError(-1, "Invalid MIP level request");
        return -1;
    }
    // The record's format decides whether the data is copied as blocks or as pixels. A compressed
    // file therefore needs a record created in the same DXT format, because blocks are copied
    // without conversion.
    const int blockBytes = BlockBytesOfCode(record->format);
    const DdsLevelSpan span = DdsSpan(info.width, info.height, info.mipLevels, blockBytes, info.ddsBitCount, imageLevel);
    // Halves once per level and stops at 1: a 256 x 4 image has level 3 at 32 x 1.
    const int32_t levelWidth = std::max(info.width >> imageLevel, 1);
    const int32_t levelHeight = std::max(info.height >> imageLevel, 1);
    const uint32_t fileBytesPerPixel = uint32_t(std::max(info.ddsBitCount, 0) / 8);
    int recordLayerFormat = LayerFormatOf(record);
    const uint32_t recordBytesPerPixel = uint32_t(FormatBytesPerPixel(static_cast<Format>(recordLayerFormat)));
    // The file, not the record, decides how many faces are read.
    const int faces = info.cubeMap ? kCubeFaces : 1;
    for (int face = 0; face < faces; ++face) {
        // DDS keeps all levels of one face together before the next face begins. In the 8 x 8 DXT1
        // example with 56 bytes per face, level 1 of face 2 starts at 2 x 56 + 32 = 144 after the
        // header.
        const uint64_t start = kDdsHeaderBytes + span.faceBytes * uint64_t(face) + span.before;
        void* object = nullptr;
        if (GetBestSurface(record, &object, recordLevel, kind, face) != 0 || !object)
            return -1;
        auto* surface = static_cast<Surface*>(object);
        LockedRect locked;
        if (device_->LockSurface(surface, &locked) != kOk) {
            ReleaseBestSurface(record, object, kind);
            return -1;
        }
        // Failures are noted here rather than returned at once, so that the unlock and the release
        // at the end of the loop run for each face.
        bool ok = true;
        if (blockBytes) {
            const uint64_t rowBytes = std::max<uint64_t>(1, uint64_t(surface->width) / 4) * uint64_t(blockBytes);
            const uint64_t rows = std::max<uint64_t>(1, uint64_t(surface->height) / 4);
            // The whole level is checked against the data size and the row against the pitch
            // before the first byte is copied.
            ok = start + rowBytes * rows <= uint64_t(size) && rowBytes <= locked.pitch;
            for (uint64_t row = 0; ok && row < rows && row < uint64_t(FormatRowCount(surface->format, surface->height)); ++row)
                std::memcpy(locked.bits + row * locked.pitch, bytes + start + row * rowBytes, size_t(rowBytes));
        } else {
            // The smaller of the two sizes is copied, so a surface smaller than the file's level
            // gets its top-left part and no scaling.
            const int32_t columns = std::min(surface->width, levelWidth);
            const int32_t rows = std::min(surface->height, levelHeight);
            const uint64_t sourcePitch = uint64_t(levelWidth) * fileBytesPerPixel;
            ok = fileBytesPerPixel > 0 && recordBytesPerPixel > 0;
            for (int32_t row = 0; ok && row < rows; ++row) {
                const uint64_t from = start + uint64_t(row) * sourcePitch;
                // Every row's bytes are checked against the data before they are read.
                if (from + uint64_t(columns) * fileBytesPerPixel > uint64_t(size)) {
                    ok = false;
                    break;
                }
                uint8_t* to = locked.bits + size_t(row) * locked.pitch;
                // Equal pixel widths are copied byte for byte, with no regard to channel order. A
                // 24-bit file into an R8G8B8 record is the unequal case, 3 bytes against 4, and
                // goes through the conversion one row at a time.
                if (fileBytesPerPixel == recordBytesPerPixel) {
                    std::memcpy(to, bytes + from, size_t(columns) * recordBytesPerPixel);
                } else {
                    // The record's pixels are wider or narrower than the file's (R8G8B8 is
                    // stored as X8R8G8B8): each pixel is converted.
                    const PixelView in{bytes + from, uint32_t(sourcePitch), columns, 1, info.format, nullptr};
                    const MutablePixelView out{to, locked.pitch, columns, 1, static_cast<Format>(recordLayerFormat)};
                    ok = ConvertPixels(in, out, Filter::kNone, 0, nullptr);
                }
            }
        }
        device_->UnlockSurface(surface);
        ReleaseBestSurface(record, object, kind);
        if (!ok)
            return -1;
    }
    return 0;
}

void* cubeDirectX::GetCubeFaceSurface(cubeSurface* record, int face)
{
    // The surface returned is level 0 of the face and carries a reference, which the caller has to
    // release.
    if (!record || !IsCube(record) || face < 0 || face >= kCubeFaces)
        return nullptr;
    Texture* texture = TextureObject(record, 0);
    Surface* surface = nullptr;
    if (!texture || texture->GetCubeMapSurface(face, 0, &surface) != kOk)
        return nullptr;
    return surface;
}

// ---- Saving ----

int cubeDirectX::SaveSurfaceToFile(cubeSurface* record, const char* name, int, int, int, int)
{
    if (!record || !device_)
        return -1;
    char path[kSavePathSize] = {};
    if (name) {
        // A name that does not fit is an error, so a cut-off path is never written to.
        if (std::snprintf(path, sizeof path, "%s", name) >= int(sizeof path)) {
            SetError(-1, "Error saving surface to file %s", name);
            return -1;
        }
    } else {
        // Captures go into the engine's capture folder, never the working folder.
        const char* folder = cubeEngine::GetCaptureFolder();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // The reentrant form fills a local structure and not the shared one that other threads
        // could overwrite.
        localtime_r(&now, &local);
        char file[kCaptureNameSize];
        std::snprintf(file, sizeof file, kCaptureNameFormat, (local.tm_year + 1900) % 100, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
        // The first character is tested before the last one is looked at, since in an empty folder
        // name the index would wrap round. Both kinds of slash count as a separator.
        const bool separated = folder[0] && (std::strchr("\\/", folder[std::strlen(folder) - 1]) != nullptr);
        // Without a capture folder the save fails instead of writing somewhere else.
        if (!folder[0] ||
            std::snprintf(path, sizeof path, "%s%s%s", folder, separated ? "" : "/", file) >= int(sizeof path)) {
            SetError(-1, "Error saving surface to file %s", "(null)");
            return -1;
        }
    }

    // The pixels as they are now: a surface the GL draws into is read back first.
    auto snapshot = [&](Surface* surface, Surface** copy) {
        *copy = nullptr;
        // The copy has the size and format of the original but lies in system memory, where its
        // pixels can be read. On success the caller owns the copy; on failure the pointer is null
        // again.
        if (device_->CreateOffscreenPlainSurface(surface->width, surface->height, surface->format, kPoolSystemMem, copy) !=
            kOk)
            return false;
        if (device_->LoadSurfaceFromSurface(*copy, nullptr, surface, nullptr, false, 0) != kOk) {
            (*copy)->Release();
            *copy = nullptr;
            return false;
        }
        return true;
    };
    // The view only points at the surface's pixels, so the copy must stay alive until the encoder
    // has finished.
    auto viewOf = [](const Surface* surface) {
        return PixelView{surface->Data(), surface->Pitch(), surface->width, surface->height, surface->format, nullptr};
    };

    // The whole name is compared, ignoring case; with a folder in front it does not match and is
    // saved as an ordinary bitmap.
    if (name && strcasecmp(name, kShadowMapName) == 0) {
        // The shadow map's file is a debugging aid: its outcome changes nothing.
        Surface* video = PlainObject(record, kSurfaceVideoSurface);
        Surface* copy = nullptr;
        std::vector<uint8_t> encoded;
        if (video && snapshot(video, &copy)) {
            if (EncodeDds({viewOf(copy)}, 1, false, &encoded, nullptr))
                WriteWholeFile(path, encoded);
            copy->Release();
        }
        return 0;
    }

    // A plain surface is the record's own; only a texture's level is fetched with a
    // reference that must be given back.
    void* object = PlainObject(record, 0);
    // Stays 0 for a plain surface, which marks it as borrowed; any other value is the kind to hand
    // back to ReleaseBestSurface.
    uint32_t releaseKind = 0;
    if (!object) {
        // System texture before video texture, as elsewhere. A record with nothing to save returns
        // 0 and leaves no file.
        const uint32_t textureKind = ChosenKind(record, record->flags & kTextureKinds);
        if (!textureKind || !TextureObject(record, textureKind) ||
            GetBestSurface(record, &object, 0, textureKind, 0) != 0 || !object)
            return 0;
        releaseKind = textureKind;
    }
    Surface* copy = nullptr;
    std::vector<uint8_t> encoded;
    // The chain stops at the first step that fails, so no file is opened unless the encoding
    // succeeded.
    const bool saved = snapshot(static_cast<Surface*>(object), &copy) && EncodeBmp24(viewOf(copy), &encoded, nullptr) &&
                       WriteWholeFile(path, encoded);
    // The copy exists even if the encoding or the writing failed, so it is released outside the
    // success path.
    if (copy)
        copy->Release();
    if (releaseKind)
        ReleaseBestSurface(record, object, releaseKind);
    if (!saved) {
        SetError(-1, "Error saving surface to file %s", name ? name : "(null)");
        return -1;
    }
    return 0;
}

// ---- Generated textures ----

int cubeDirectX::FillTexture(cubeSurface* record, TexelFunction function, void* context)
{
    // Only the system copy is filled, at level 0 of each face; EnsureTextureResident later carries
    // it to video memory. Just the two 32-bit formats pass, because the texels are written as
    // A8R8G8B8 words.
    Texture* texture = record ? TextureObject(record, kSurfaceSystemTexture) : nullptr;
    if (!texture || (texture->format != kFormatA8R8G8B8 && texture->format != kFormatX8R8G8B8))
        return -1;
    for (int face = 0; face < texture->Faces(); ++face) {
        LockedRect locked;
        if (texture->LockRect(face, 0, &locked) != kOk)
            return -1;
        const Texture::Level* level = texture->GetLevel(face, 0);
        for (int32_t y = 0; y < level->height; ++y) {
            for (int32_t x = 0; x < level->width; ++x) {
                // Texel centres, as the engine's texture coordinates address them.
                const float coordinates[3] = {(float(x) + 0.5f) / float(level->width),
                                              (float(y) + 0.5f) / float(level->height), float(face)};
                // Starts at zero, so a channel the callback leaves alone comes out as 0. The
                // callback gets the face number as its third coordinate.
                float texel[4] = {};
                function(coordinates, context, texel);
                const uint32_t packed = PackTexel(texel);
                // Copied as bytes, so the locked memory need not be aligned or typed as 32-bit
                // words.
                std::memcpy(locked.bits + size_t(y) * locked.pitch + size_t(x) * 4u, &packed, 4);
            }
        }
        texture->UnlockRect(face, 0);
    }
    return 0;
}

void cubeDirectX::FillSpecularPowerTexture(cubeSurface* record, float power)
{
    FillTexture(
        record,
        [](const float* coordinates, void* context, float out[4]) {
            // The context is the address of the caller's power argument, which is valid because
            // FillTexture finishes all its callbacks before it returns.
            RampTexel(coordinates[0], coordinates[1], *static_cast<float*>(context), out);
        },
        &power);
}

int cubeDirectX::FillNormalizationCubeMap(cubeSurface* record)
{
    // A cube is required since the face number indexes the six directions.
    if (!record || !IsCube(record))
        return -1;
    return FillTexture(
        record,
        [](const float* coordinates, void*, float out[4]) {
            float direction[3];
            // Maps texture coordinates from 0..1 to -1..1. On a face four texels wide the centres
            // 0.125, 0.375, 0.625 and 0.875 become -0.75, -0.25, 0.25 and 0.75.
            CubeDirection(int(coordinates[2]), coordinates[0] * 2.0f - 1.0f, coordinates[1] * 2.0f - 1.0f, direction);
            NormalizationCubeTexel(direction[0], direction[1], direction[2], out);
        },
        nullptr);
}

// ---- The texture cache ----

int cubeDirectX::EnsureTextureResident(cubeTexture* texture)
{
    // Returns 1 when drawing can go ahead and 0 when the texture could not be made or uploaded. No
    // texture at all counts as ready.
    if (!texture)
        return 1;
    // Stamped on each use, hit or miss; this is the value by which the eviction below ranks
    // textures.
    texture->lastUse = frameStamp_;
    if (!TextureObject(texture, kSurfaceVideoTexture)) {
        // The clock is read only on a miss. Textures used between two misses share a stamp and
        // count as equally recent.
        if (frameTimer_)
            frameStamp_ = uint64_t(frameTimer_->ReadCounter());
        if (CreateCacheTexture(texture) != 0) {
            // Ticks per second, forced to at least 1 because it is used as a divisor.
            const uint64_t frequency = frameTimer_ && frameTimer_->GetFrequency() > 0 ? uint64_t(frameTimer_->GetFrequency()) : 1;
            // Each round evicts one texture and tries again. The loop must end, because an evicted
            // entry has no video texture and cannot be chosen twice, so either the creation
            // succeeds or the candidates run out.
            for (;;) {
                // The least recently used evictable texture; on equal stamps the earlier.
                cubeTexture* candidate = nullptr;
                PtrList<cubeTexture>& list = cubeEngine::GetTextureList();
                for (cubeTexture* entry = list.First(); entry; entry = list.Next()) {
                    // Left out are the texture being made room for, those marked as never evicted,
                    // render targets, whose picture may exist nowhere else, and entries with no
                    // video memory to give back.
                    if (entry == texture || (entry->flags & (kSurfaceNeverEvicted | kSurfaceRenderTarget)) ||
                        !TextureObject(entry, kSurfaceVideoTexture))
                        continue;
                    if (!candidate || entry->lastUse < candidate->lastUse)
                        candidate = entry;
                }
                // Recording a warning reports it to the engine's callback.
                if (!candidate) {
                    SetError(-3, "Out of video memory!");
                    return 0;
                }
                // Warns when even the oldest candidate was used within the last second. At 1000
                // ticks per second and stamp 5400, a last use of 4500 gives 900 / 1000 = 0 and
                // warns, while 4300 gives 1 and does not. The first test keeps the unsigned
                // subtraction from wrapping.
                if (candidate->lastUse >= frameStamp_ || (frameStamp_ - candidate->lastUse) / frequency < 1) {
                    SetError(-3, "Low video memory...");
                }
                EvictTexture(candidate, false);
                if (CreateCacheTexture(texture) == 0)
                    break;
            }
        }
    }
    // With this flag set the video copy is current and nothing is uploaded. FillRect, CopyRect and
    // EvictTexture clear it to ask for a new upload.
    if (texture->flags & kSurfaceChanged)
        return 1;
    Texture* video = TextureObject(texture, kSurfaceVideoTexture);
    if (Texture* system = TextureObject(texture, kSurfaceSystemTexture)) {
        const int result = device_ ? device_->UpdateTexture(system, video) : kErrInvalidCall;
        SetLastResult(result);
        // The flag stays clear, so the upload is tried again at the next use.
        if (result != kOk)
            return 0;
    }
    // A render target's picture is current only once something has drawn into it, not
    // because its memory is there.
    if (!IsRenderTarget(texture))
        texture->flags |= kSurfaceChanged;
    return 1;
}

int cubeDirectX::CreateCacheTexture(cubeTexture* texture)
{
    // Makes the video texture but evicts nothing itself, unlike CreateTexture:
    // EnsureTextureResident frees entries one by one, where CreateTexture would empty the whole
    // cache.
    if (!texture || !device_)
        return -1;
    const Format format = static_cast<Format>(LayerFormatOf(texture));
    uint32_t usage = 0;
    if (IsRenderTarget(texture)) {
        usage = kUsageRenderTarget;
        // The depth buffer is made before the colour texture, and one the record already has is
        // kept. On a second attempt after an eviction it is therefore not created twice.
        if ((texture->flags & kSurfaceNeedsDepthBuffer) && !(texture->flags & kSurfaceNoDepthBuffer) &&
            !texture->GetDepthSurface() && CreateZBuffer(nullptr, texture, kMultisampleNone, 0) != 0) {
            SetError(-1, "Error creating z buffer for texture cache surface");
            return -1;
        }
    }
    const int levels = std::max(texture->mipLevels, 1);
    Texture* video = nullptr;
    const bool cube = IsCube(texture);
    const int result = cube ? device_->CreateCubeTexture(std::max(texture->width, texture->height), levels, usage, format,
                                                         kPoolDefault, &video)
                            : device_->CreateTexture(texture->width, texture->height, levels, usage, format, kPoolDefault,
                                                     &video);
    SetLastResult(result);
    if (result != kOk) {
        // Running out is answered by eviction; only other failures are worth a message.
        if (result != kErrOutOfVideoMemory)
            SetError(-1, "%s::%s", cube ? "D3DXCreateCubeTexture" : "D3DXCreateTexture", ResultName(result));
        return -1;
    }
    // The new video texture has no picture yet, so the system copy is marked dirty; without that,
    // UpdateTexture could find nothing to transfer.
    if (Texture* system = TextureObject(texture, kSurfaceSystemTexture))
        system->AddDirtyRect(-1);
    texture->SetTextureObject(video, kSurfaceVideoTexture);
    // The flag and the pointer are set together, since GetBestSurface and ReleaseSurfaceObjects
    // look at the flag before the object.
    texture->flags |= kSurfaceVideoTexture;
    return 0;
}

int cubeDirectX::EvictTexture(cubeTexture* texture, bool releaseRenderTargets)
{
    if (!texture)
        return 0;
    // Done before anything is released, and also for a render target that then keeps its texture.
    UnbindRecord(texture);
    bool keptVideo = false;
    if (Texture* video = TextureObject(texture, kSurfaceVideoTexture)) {
        if (IsRenderTarget(texture) && releaseRenderTargets) {
            ReleaseZBuffer(texture);
            // Binds the back buffer while the old target still exists. It also resets
            // renderTarget_, so the texture, once remade, is bound afresh and not taken for the
            // current target.
            if (renderTarget_ == texture)
                SetRenderTarget(nullptr, nullptr);
        }
        // Without permission to release targets, the texture stays: its picture was drawn, not
        // loaded, and a system copy cannot be counted on to restore it.
        if (IsRenderTarget(texture) && !releaseRenderTargets) {
            keptVideo = true;
        } else {
            video->Release();
            texture->SetTextureObject(nullptr, kSurfaceVideoTexture);
            // Makes the next upload a complete one, as the new video texture will start without
            // contents. Volumes are left out.
            if (Texture* system = TextureObject(texture, kSurfaceSystemTexture); system && !(texture->flags & kSurfaceVolume))
                system->AddDirtyRect(-1);
        }
    }
    // Zero ranks as the oldest possible use until the texture is stamped again.
    texture->lastUse = 0;
    // A render target that keeps its video texture keeps the flag naming it, so that its
    // release still finds it.
    texture->flags &= ~(keptVideo ? kSurfaceChanged : (kSurfaceVideoTexture | kSurfaceChanged));
    return 0;
}

int cubeDirectX::EvictAllTextures()
{
    PtrList<cubeTexture>& list = cubeEngine::GetTextureList();
    // The list keeps its place inside itself, through First and Next, so the entries are gathered
    // before any work that might walk the same list.
    std::vector<cubeTexture*> entries;
    for (cubeTexture* entry = list.First(); entry; entry = list.Next())
        entries.push_back(entry);
    for (cubeTexture* entry : entries) {
        // The flag on the list entry protects its whole row; the flags of the other records in the
        // row are not consulted.
        if (entry->flags & kSurfaceNeverEvicted)
            continue;
        // An entry can stand for a row of records, each with its own video texture. Render targets
        // are released too, and SetRenderTarget or EnsureTextureResident makes them again when
        // they are next needed.
        for (int n = 0; n < entry->GetRowLength(); ++n)
            EvictTexture(entry->GetRowRecord(n), true);
    }
    return 0;
}

} // namespace tarn
