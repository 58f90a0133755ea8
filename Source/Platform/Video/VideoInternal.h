#pragma once
// What the movie back ends share: the frame table's timing, the position, the decoded
// picture (A8R8G8B8 words) and the changed flag. A back end only decodes a frame by index.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Video/Video.h"

namespace plat {

struct VideoRecord {
    virtual ~VideoRecord() = default;

    // Decodes frame index (0-based) into picture; false leaves the picture as it was.
    virtual bool DecodeInto(int index, uint32_t* target) = 0;
    virtual void SetTrackVolume(int, int) {}
    // Called whenever the decode position jumps, so that a sound track can follow.
    virtual void OnJump(int) {}
    // True while a sound track plays on the mixer: it keeps its own pace, and the pictures
    // keep up with it.
    virtual bool PlaysSound() const { return false; }

    int width = 0;
    int height = 0;
    bool alpha = false;
    uint32_t openFlags = 0;
    // Time stamp of each frame in seconds from the first.
    std::vector<double> times;
    std::vector<uint32_t> picture;

    int position = 0;
    double origin = 0.0;   // clock reading at the last (re)start
    double dueAt = 0.0;    // clock time, from origin, at which the position is due
    bool changed = false;
    double convertSeconds = 0.0;
    // What a reader made by the layer reads from (a memory block's cursor), kept with the movie.
    std::shared_ptr<void> ownedReader;

    int FrameCount() const { return static_cast<int>(times.size()); }
    double Duration(int index) const;
};

double VideoNow();
void SetVideoError(const std::string& text);

// The FFmpeg back end; null with the reason in GetVideoError. Not built without FFmpeg.
VideoRecord* OpenFfmpegVideo(const VideoReader& reader, uint32_t openFlags, AudioOutput sound);

} // namespace plat
