// Video textures and movies: one open movie per cubeVideo, the engine's list that shares
// an open movie between every holder of its name, and the copies of decoded frames into
// textures and surfaces.
#include "Engine/cubeVideo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Framework/PtrList.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// The layer's open bits: with sound the open asks for the alpha plane; without it the
// sound track is left alone as well.
constexpr uint32_t kLayerOpenWithSound = 0x100000;
constexpr uint32_t kLayerOpenWithoutSound = 0x104000;
constexpr uint32_t kLayerCopyTopBit = 0x80000000u;
constexpr uint32_t kLayerCopyHighBits = 0x60000000u;

struct VideoList {
    PtrList<cubeVideo> videos; // owned
    // The one ping-pong direction: +1 forward, -1 backward.
    int direction = 1;
};

VideoList& Videos()
{
    static VideoList list;
    return list;
}

// The list key: the name upper-cased, with ".BIK" unless it already holds it.
std::string ListKey(const char* name)
{
    std::string key = StringToUpper(name ? name : "");
    if (key.find(".BIK") == std::string::npos)
        key += ".BIK";
    return key;
}

// The file read for a movie name: its ".bik" replaced by ".webm".
std::string MovieFileName(const char* name)
{
    std::string file = name ? name : "";
    const std::string upper = StringToUpper(file);
    const size_t at = upper.rfind(".BIK");
    if (at != std::string::npos && at + 4 == upper.size())
        file.resize(at);
    return file + ".webm";
}

// The engine's surface types for the target formats the layer writes.
uint32_t SurfaceTypeOf(int format)
{
    switch (format) {
    case 5: return plat::kVideoSurfaceR5G6B5;
    case 6: return plat::kVideoSurfaceX1R5G5B5;
    case 7: return plat::kVideoSurfaceR8G8B8;
    case 8: return plat::kVideoSurfaceA8R8G8B8;
    case 14: return plat::kVideoSurfaceX8R8G8B8;
    default: return 0;
    }
}

// ---- Reading a movie file through the file layer ----

int64_t ReadVfs(void* user, void* buffer, int64_t bytes)
{
    if (bytes <= 0)
        return 0;
    const size_t got = VfsRead(buffer, 1, static_cast<size_t>(bytes), static_cast<VfsFile*>(user));
    return static_cast<int64_t>(got);
}

int64_t SeekVfs(void* user, int64_t offset, int origin)
{
    auto* file = static_cast<VfsFile*>(user);
    if (VfsSeek(file, static_cast<long>(offset), origin) != 0)
        return -1;
    return VfsTell(file);
}

} // namespace

cubeVideo::~cubeVideo() { Close(); }

int cubeVideo::Open(const char* fileName, int32_t openFlags, void* soundOutput)
{
    Close();
    const std::string key = ListKey(fileName);
    plat::AudioOutput sound = nullptr;
    uint32_t layerFlags = kLayerOpenWithoutSound;
    if (openFlags & kVideoOpenSecondOutput) {
        // The second sound output of the original platform does not exist here.
        SetError(kFailure, "Error: %s while setting DirectSound", "no such sound output");
        return -1;
    }
    if ((openFlags & kVideoOpenSound) && soundOutput) {
        sound = static_cast<plat::AudioOutput>(soundOutput);
        layerFlags = kLayerOpenWithSound;
    }
    flags = (openFlags & kVideoOpenPingPong) ? kVideoPingPong : 0u;
    static constexpr uint32_t kScaleBits[8] = {0,          0x30000000, 0x10000000, 0x40000000,
                                               0x60000000, 0x70000000, 0x20000000, 0x50000000};
    layerFlags |= kScaleBits[(openFlags >> 2) & 7];

    const std::string file = MovieFileName(fileName);
    if (VfsFile* opened = VfsOpen(file.c_str(), "rb")) {
        long size = -1;
        if (VfsSeek(opened, 0, 2) == 0)
            size = VfsTell(opened);
        VfsSeek(opened, 0, 0);
        plat::VideoReader reader{opened, ReadVfs, SeekVfs, size};
        movie_ = size > 0 ? plat::OpenVideo(reader, layerFlags, sound) : nullptr;
        if (!movie_) {
            VfsClose(opened);
            SetError(kFailure, "Error opening BINK file %s", key.c_str());
            return -1;
        }
        diskFile_ = opened;
    } else {
        // Not on disk: the engine's own files, which include those inside archives, read
        // whole into memory.
        cubeFileData* data = cubeEngine::OpenFile(file.c_str());
        if (!data) {
            SetError(kNotFound, "Error locating BINK file %s", key.c_str());
            return -1;
        }
        if (data->size <= 0 || data->size > kMaxMemoryFile) {
            cubeEngine::CloseFile(data);
            SetError(kFailure, "Error opening BINK file %s", key.c_str());
            return -1;
        }
        movie_ = plat::OpenVideoFromMemory(data->data.get(), static_cast<size_t>(data->size),
                                           layerFlags | plat::kVideoOpenFromMemory, sound);
        if (!movie_) {
            cubeEngine::CloseFile(data);
            SetError(kFailure, "Error opening BINK file %s", key.c_str());
            return -1;
        }
        fileData = data;
    }
    if (plat::GetVideoOpenFlags(movie_) & plat::kVideoOpenAlpha)
        flags |= kVideoAlpha;
    cubeBase::CopyText(name, key.c_str(), kNameSize - 1);
    currentFrame = 0;
    return 0;
}

void cubeVideo::Close()
{
    plat::CloseVideo(movie_);
    movie_ = nullptr;
    if (diskFile_) {
        VfsClose(diskFile_);
        diskFile_ = nullptr;
    }
    if (fileData) {
        cubeEngine::CloseFile(fileData);
        fileData = nullptr;
    }
}

int cubeVideo::GetWidth() const { return plat::GetVideoWidth(movie_); }
int cubeVideo::GetHeight() const { return plat::GetVideoHeight(movie_); }
int cubeVideo::GetFrameCount() const { return plat::GetVideoFrameCount(movie_); }

void cubeVideo::GotoFrame(int32_t n)
{
    // A negative frame names no frame: it would stand the movie before its first.
    if (!movie_ || n < 0 || n >= GetFrameCount())
        return;
    plat::GotoVideoFrame(movie_, n + 1);
    currentFrame = n;
}

void cubeVideo::SetVolume(float v)
{
    if (!(v >= 0.0f && v <= 1.0f) || v == volume)
        return;
    volume = v;
    plat::SetVideoVolume(movie_, 0, static_cast<int>(v * 32768.0f));
}

bool cubeVideo::Advance(bool pingPong)
{
    if (!movie_ || !plat::VideoFrameDue(movie_))
        return false;
    const int count = GetFrameCount();
    if (pingPong) {
        int& direction = Videos().direction;
        // A video of one frame has nowhere to turn to and stays on it.
        if (count > 1) {
            if (currentFrame <= 0)
                direction = 1;
            else if (currentFrame >= count - 1)
                direction = -1;
            currentFrame += direction;
        } else {
            currentFrame = 0;
        }
        plat::GotoVideoFrame(movie_, currentFrame + 1);
        plat::DecodeVideoFrame(movie_);
    } else {
        plat::DecodeVideoFrame(movie_);
        plat::NextVideoFrame(movie_);
        // A movie with sound may pass over pictures to keep up with it: the frame is the
        // movie's own, not a count of the pictures shown.
        currentFrame = plat::GetVideoPosition(movie_);
    }
    return true;
}

uint32_t cubeVideo::CopyType(const cubeSurface* target, int32_t copyFlags, bool highBits) const
{
    uint32_t type = SurfaceTypeOf(target->format);
    if (type == 0)
        type = static_cast<uint32_t>(copyFlags);
    if (copyFlags & kVideoCopyTopBit)
        type |= kLayerCopyTopBit;
    if (highBits && (copyFlags & kVideoCopyHighBits))
        type |= kLayerCopyHighBits;
    return type;
}

int cubeVideo::CopyInto(cubeSurface* target, int32_t x, int32_t y, int32_t copyFlags, uint32_t type, bool materialOnly)
{
    const uint32_t kinds = target->flags & kSurfaceKindBits;
    const bool surface = !materialOnly && (kinds & (kSurfaceSystemSurface | kSurfaceVideoSurface)) != 0;
    const bool texture = !surface && (kinds & kSurfaceSystemTexture) != 0;
    if (!surface && !texture)
        return 0;
    // A surface is locked as the plain surface it has; a texture at its top level.
    const uint32_t lockKind = surface ? ((kinds & kSurfaceSystemSurface) ? kSurfaceSystemSurface : kSurfaceVideoSurface)
                                      : kSurfaceSystemTexture;
    auto copy = [&](const plat::VideoRect* rect) {
        void* bits = target->Lock(lockKind, 0, 0);
        if (!bits)
            return false;
        plat::CopyVideoFrame(movie_, bits, target->lockPitch, target->width, target->height, x, y, rect, type);
        target->Unlock(lockKind, 0, 0);
        return true;
    };
    int result = 0;
    if (copyFlags & kVideoCopyWhole) {
        if (!copy(nullptr))
            return -1;
    } else {
        plat::VideoRect rects[8];
        const int count = std::min(plat::GetVideoRects(movie_, rects, 8), 8);
        if (count == 0)
            return 0;
        const bool byRects = surface || materialOnly || (target->flags & kSurfaceVideoTexture);
        if (!byRects) {
            if (!copy(nullptr))
                return -1;
        } else {
            for (int i = 0; i < count; ++i) {
                if (copy(&rects[i]))
                    continue;
                if (!materialOnly)
                    return -1;
                result = -1;   // a material texture skips only that rectangle
            }
        }
    }
    target->flags &= ~kSurfaceChanged;
    return result;
}

int cubeVideo::UpdateTarget(cubeSurface* target, int32_t x, int32_t y, int32_t copyFlags)
{
    if (!movie_)
        return 1;
    const bool decoded = Advance((flags & kVideoPingPong) != 0);
    if (!decoded && (copyFlags & kVideoCopyOnlyNew))
        return 0;
    if (target && CopyInto(target, x, y, copyFlags, CopyType(target, copyFlags, false), false) < 0)
        return -1;
    return currentFrame == 0 ? 1 : 0;
}

void cubeVideo::UpdateMaterialTexture(cubeSurface* texture, int32_t x, int32_t y, int32_t copyFlags)
{
    if (!movie_)
        return;
    const bool decoded = Advance(false);
    if ((!decoded && (copyFlags & kVideoCopyOnlyNew)) || !texture)
        return;
    CopyInto(texture, x, y, copyFlags, CopyType(texture, copyFlags, true), true);
}

void cubeVideo::ShowFrame(cubeSurface* target, int32_t n, int32_t x, int32_t y, int32_t copyFlags)
{
    // The movie counts its frames from 1: 0 and below name none.
    if (!movie_ || n < 1 || n >= GetFrameCount())
        return;
    plat::GotoVideoFrame(movie_, n);
    if (!target)
        return;
    plat::DecodeVideoFrame(movie_);
    // The movie then stands at the frame after the one shown, as currentFrame says.
    plat::NextVideoFrame(movie_);
    currentFrame = n;
    CopyInto(target, x, y, copyFlags, CopyType(target, copyFlags, true), false);
}

void cubeVideo::ResetPingPongDirection() { Videos().direction = 1; }

// ---- The engine's video list ----

int cubeEngine::OpenVideo(cubeVideo** video, const char* fileName, int32_t openFlags, void* soundOutput)
{
    if (!video)
        return -1;
    *video = nullptr;
    if (cubeVideo* found = FindVideo(fileName)) {
        ++found->references;
        *video = found;
        return 0;
    }
    if (!fileName)
        return -1;
    auto* opened = new cubeVideo;
    if (opened->Open(fileName, openFlags, soundOutput) != 0) {
        delete opened;
        return -1;
    }
    opened->references = 1;
    Videos().videos.PushBack(opened, true);
    *video = opened;
    return 0;
}

cubeVideo* cubeEngine::FindVideo(const char* fileName)
{
    if (!fileName) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid video file name");
        return nullptr;
    }
    const std::string key = ListKey(fileName);
    cubeVideo* found = nullptr;
    Videos().videos.ForEach([&](cubeVideo* video) {
        if (!found && key == video->name)
            found = video;
    });
    return found;
}

int cubeEngine::ReleaseVideo(cubeVideo* video)
{
    if (!video)
        return -1;
    if (--video->references > 0)
        return -2;
    video->Close();
    // Only the list's own videos are deleted here; a stage's video belongs to its stage.
    if (!Videos().videos.Remove(video, true))
        return -1;
    return 0;
}

void ResetVideos()
{
    Videos().videos.Clear();
    Videos().direction = 1;
}


} // namespace tarn
