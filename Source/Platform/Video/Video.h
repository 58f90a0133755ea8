#pragma once
// Movies: one open movie file, decoded a frame at a time into a picture that the caller
// copies into a locked texture or surface. The engine's video code relies on exactly
// what is here: the size, frame count and alpha of a movie; whether its next frame is
// due; decoding that frame and stepping on; going to a frame; the changed rectangles of
// the last decode; copies in the engine's surface types; the sound track's volume.
//
// Movies are WebM files: VP8 pictures (with an alpha plane when the track says so) and
// an optional Vorbis sound track. The layer never opens a file by name: the caller
// hands it a reader or a block of memory. Only the WebM demuxer, the VP8 decoders and
// the Vorbis decoder are used, so outside files reach no other parser of the library;
// anything else fails to open.
//
// Two back ends, chosen before the first open: FFmpeg (the default, when the program
// was built with it) and a scripted one whose movies the tests describe frame by frame.
// Without FFmpeg every open fails as "file not found" and callers take their no-movie
// path.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Audio/Audio.h"

namespace plat {

enum class VideoBackend { Ffmpeg, Scripted };

struct VideoRecord;
using Video = VideoRecord*;

// The file behind a movie. read returns the bytes read (0 at the end, below 0 on an
// error); seek takes an origin of kAudioSeekBegin, kAudioSeekCurrent or kAudioSeekEnd and
// returns the new position, or below 0.
struct VideoReader {
    void* user = nullptr;
    int64_t (*read)(void* user, void* buffer, int64_t bytes) = nullptr;
    int64_t (*seek)(void* user, int64_t offset, int origin) = nullptr;
    int64_t size = 0;
};

// Open bits the caller passes and the layer reports back.
constexpr uint32_t kVideoOpenNoSoundTrack = 0x4000;   // the sound track is not decoded
constexpr uint32_t kVideoOpenAlpha = 0x100000;        // reported only when the file has alpha
constexpr uint32_t kVideoOpenFromMemory = 0x4000000;
// The copy-scaling bits; the copy is always at the movie's own size.
constexpr uint32_t kVideoOpenScaleBits = 0x70000000;

// Surface types of a copy (the low byte of the copy type).
enum : uint32_t {
    kVideoSurfaceR8G8B8 = 1,
    kVideoSurfaceX8R8G8B8 = 3,
    kVideoSurfaceA8R8G8B8 = 5,   // with the alpha plane, 255 without one
    kVideoSurfaceR5G6B5 = 9,
    kVideoSurfaceX1R5G5B5 = 10,
};
// The upper copy bits are accepted and ignored.
constexpr uint32_t kVideoCopyBits = 0xE0000000;

// The largest movie side the layer accepts.
constexpr int kVideoMaxSide = 4096;

struct VideoRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

VideoBackend GetVideoBackend();
void SelectVideoBackend(VideoBackend backend);
// True when the program was built with the FFmpeg back end.
bool HasFfmpegVideo();

// The clock the due times are read from, in seconds; null restores the monotonic clock.
using VideoClock = double (*)();
void SetVideoClock(VideoClock clock);

// Opens a movie; null on failure, with GetVideoError telling why. With sound is not
// chosen (kVideoOpenNoSoundTrack) or no output given, the sound track is left alone.
Video OpenVideo(const VideoReader& reader, uint32_t openFlags, AudioOutput sound);
// The same over a block of memory, which must outlive the movie.
Video OpenVideoFromMemory(const void* data, size_t size, uint32_t openFlags, AudioOutput sound);
void CloseVideo(Video video);
// The text of the last failure to open.
const char* GetVideoError();

int GetVideoWidth(Video video);
int GetVideoHeight(Video video);
int GetVideoFrameCount(Video video);
bool VideoHasAlpha(Video video);
// The open flags given, with kVideoOpenAlpha only when the file has an alpha plane.
uint32_t GetVideoOpenFlags(Video video);

// True when the frame the movie stands at is due on its clock.
bool VideoFrameDue(Video video);
// Decodes the frame the movie stands at into its picture. A frame that fails to decode
// leaves the previous picture; timing goes on.
void DecodeVideoFrame(Video video);
// Steps to the next frame, back to the first after the last.
void NextVideoFrame(Video video);
// Stands the movie at frame n, counted from 1, due at once; nothing outside 1..count.
void GotoVideoFrame(Video video, int n);
// The frame the movie stands at, counted from 0.
int GetVideoPosition(Video video);

// The rectangles changed since the last copy: the whole frame after a decode, none
// otherwise. Returns their number, writing at most max of them.
int GetVideoRects(Video video, VideoRect* rects, int max);
// Copies the frame (rect null) or one rectangle of it into a locked buffer of the given
// size and pitch, with the frame's top-left at (x, y); only what lies inside the buffer
// is written. False for an unknown surface type.
bool CopyVideoFrame(Video video, void* buffer, int pitch, int bufferWidth, int bufferHeight, int x, int y,
                    const VideoRect* rect, uint32_t copyType);

// Seconds spent converting decoded pictures to A8R8G8B8 since the open (for the
// benchmark's share of the frame cost).
double GetVideoConvertSeconds(Video video);

// The volume of a sound track, 0 to 32768.
void SetVideoVolume(Video video, int track, int volume);

// ---- The scripted back end ----
// A movie described by a test: its frames are made on demand by picture (ARGB), which by
// default writes the frame index into the low byte and, with alpha, a left-to-right ramp
// into the alpha byte. A file whose bytes are exactly the key opens as that movie.
struct ScriptedMovie {
    int width = 64;
    int height = 48;
    int frameCount = 100;
    double framesPerSecond = 25.0;
    bool alpha = false;
    std::function<uint32_t(int frame, int x, int y)> picture;
};
void AddScriptedMovie(const std::string& key, const ScriptedMovie& movie);
void ClearScriptedMovies();
// What the scripted movies were asked, for tests to read.
struct ScriptedVideoLog {
    std::vector<uint32_t> openFlags;
    std::vector<int> decodedFrames;
    std::vector<std::pair<int, int>> volumes;   // (track, volume)
    std::vector<uint32_t> copyTypes;
    int closes = 0;
};
ScriptedVideoLog& GetScriptedVideoLog();

} // namespace plat
