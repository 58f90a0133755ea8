#pragma once
// One open movie: the engine's video textures and full-screen movies. A video is shared
// by reference count: the engine's video list hands the same open movie to every holder
// of its name, and a material's video stage shares its own video with the stage's copies.
// Frames are decoded on the movie's own timing and copied into textures and surfaces.
//
// Names keep the game's ".bik": the list key is the upper-cased name with ".BIK", and the
// file read is that name with ".webm" in place of ".BIK".
#include <cstdint>

#include "Engine/cubeErrorTrack.h"
#include "Platform/Video/Video.h"

struct VfsFile;

namespace tarn {

class cubeSurface;
class cubeFileData;

// Open flags.
constexpr int32_t kVideoOpenSound = 0x1;          // sound through the output given
constexpr int32_t kVideoOpenSecondOutput = 0x2;   // the other sound output (none here)
constexpr int32_t kVideoOpenPingPong = 0x100;
// Video flags.
constexpr uint32_t kVideoPingPong = 0x100;
constexpr uint32_t kVideoAlpha = 0x200;
// Copy flags.
constexpr int32_t kVideoCopyHighBits = 0x10;      // adds 0x60000000 (material and single-frame copies)
constexpr int32_t kVideoCopyTopBit = 0x20;        // adds 0x80000000
constexpr int32_t kVideoCopyOnlyNew = 0x40;       // copies nothing unless a frame was decoded
constexpr int32_t kVideoCopyWhole = 0x80;         // locks and copies the whole target at once

class cubeVideo : public cubeErrorTrack {
public:
    static constexpr int kNameSize = 256;
    // A movie read whole into memory (one found only inside an archive) may be no larger.
    static constexpr int64_t kMaxMemoryFile = 256LL * 1024 * 1024;

    cubeVideo() = default;
    ~cubeVideo();
    cubeVideo(const cubeVideo&) = delete;
    cubeVideo& operator=(const cubeVideo&) = delete;

    // Opens the movie of that name; 0, or -1 with the reason recorded. soundOutput is the
    // sound system's output (a plat::AudioOutput) for open flag 1.
    int Open(const char* name, int32_t openFlags, void* soundOutput);
    // Closes the movie and frees the memory copy.
    void Close();

    // From the open movie; 0 without one.
    int GetWidth() const;
    int GetHeight() const;
    int GetFrameCount() const;
    // The frame the video stands at: the next one decoded in normal play.
    int GetCurrentFrame() const { return currentFrame; }
    bool HasAlpha() const { return (flags & kVideoAlpha) != 0; }
    bool IsOpen() const { return movie_ != nullptr; }

    // Stands the video at frame n (0 to the frame count less 1); anything else does nothing.
    void GotoFrame(int32_t n);
    // A volume in 0..1 other than the last one is passed on as v x 32768 for track 0.
    void SetVolume(float v);
    // Advances when a frame is due (ping-pong videos step in the shared direction) and
    // copies into the target; 1 when the video stands at frame 0 afterwards, 0 otherwise,
    // -1 when a lock failed.
    int UpdateTarget(cubeSurface* target, int32_t x, int32_t y, int32_t copyFlags);
    // The same for a material's texture: no ping-pong, no result, a failed lock skips only
    // its rectangle.
    void UpdateMaterialTexture(cubeSurface* texture, int32_t x, int32_t y, int32_t copyFlags);
    // Goes to frame n as the movie counts (from 1, up to the frame count less 1) and, with
    // a target, decodes it there and copies it.
    void ShowFrame(cubeSurface* target, int32_t n, int32_t x, int32_t y, int32_t copyFlags);

    // The one ping-pong direction every video shares (tests put it back to forward).
    static void ResetPingPongDirection();

    uint32_t flags = 0;
    int32_t currentFrame = 0;
    int32_t references = 0;
    float volume = 1.0f;
    cubeFileData* fileData = nullptr;   // owned
    char name[kNameSize] = {};

private:
    // Decodes the frame due for normal or ping-pong play; false when none was due.
    bool Advance(bool pingPong);
    // The surface type of a copy into the target, with the copy bits.
    uint32_t CopyType(const cubeSurface* target, int32_t copyFlags, bool highBits) const;
    // Copies into the target as step 3 of an update; -1 when a lock failed and
    // stopOnFailedLock is set.
    int CopyInto(cubeSurface* target, int32_t x, int32_t y, int32_t copyFlags, uint32_t type, bool materialOnly);

    plat::Video movie_ = nullptr;
    // The file on disk the movie is read from while it is open.
    VfsFile* diskFile_ = nullptr;
};

// Closes every video of the engine's list and turns the shared direction forward again.
void ResetVideos();

} // namespace tarn
