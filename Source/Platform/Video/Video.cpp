// The movie layer's shared half: timing, position, changed rectangles and the copies into
// locked buffers, with the scripted back end that tests use. The FFmpeg back end decodes
// in VideoFfmpeg.cpp.
#include "Platform/Video/Video.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "Platform/Video/VideoInternal.h"

namespace plat {

namespace {

// State shared by all movies: the chosen back end, the clock and the last error, plus the scripts
// and log of the scripted back end. What belongs to one open movie, such as its position, picture
// and timing, is kept in its VideoRecord instead.
struct VideoState {
    VideoBackend backend = VideoBackend::Ffmpeg;
    VideoClock clock = nullptr;
    std::string error;
    std::map<std::string, ScriptedMovie> scripted;
    ScriptedVideoLog log;
};

// The function-local static is built on first use and lasts until the program ends, so there is no
// start-up order to respect between source files.
VideoState& VideoPlayback()
{
    static VideoState state;
    return state;
}

// Only differences between two readings mean anything, since the starting point of steady_clock is
// arbitrary. Changes to the wall clock do not disturb it.
double MonotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- Memory reader ----

struct MemoryFile {
    // Borrowed, not copied: the caller's block has to stay in place while the movie is open.
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t position = 0;
};

// Reads at most what is left: with size 10 and position 8, a request for 4 bytes copies 2, and the
// next request returns 0 for the end. A negative request counts as 0, which also keeps the upper
// bound of the clamp from falling below its lower one.
int64_t ReadMemory(void* user, void* buffer, int64_t bytes)
{
    auto* file = static_cast<MemoryFile*>(user);
    const int64_t count = std::clamp<int64_t>(file->size - file->position, 0, std::max<int64_t>(bytes, 0));
    if (count > 0)
        std::memcpy(buffer, file->data + file->position, static_cast<size_t>(count));
    file->position += count;
    return count;
}

// A target outside the block returns -1 and leaves the position as it was. A target equal to the
// size is accepted, and the next read then returns 0. An origin other than current or end counts
// from the beginning.
int64_t SeekMemory(void* user, int64_t offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(user);
    const int64_t base = origin == kAudioSeekCurrent ? file->position : origin == kAudioSeekEnd ? file->size : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > file->size)
        return -1;
    file->position = target;
    return target;
}

// ---- The scripted back end ----

struct ScriptedRecord final : VideoRecord {
    // A copy of the script, so an open movie keeps working after ClearScriptedMovies empties the
    // map.
    ScriptedMovie movie;

    bool DecodeInto(int index, uint32_t* target) override
    {
        // Frames that DecodeVideoFrame passes over never get here, so the log holds just the
        // frames that were really drawn, in order.
        VideoPlayback().log.decodedFrames.push_back(index);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                target[size_t(y) * width + x] = Pixel(index, x, y);
        return true;
    }

    uint32_t Pixel(int frame, int x, int y) const
    {
        if (movie.picture)
            return movie.picture(frame, x, y);
        // The ramp runs from 0 in the first column to 255 in the last: at width 64, x = 32 gives
        // 32 * 255 / 63 = 129. The max keeps a movie one pixel wide from dividing by zero. Just
        // the low byte of the frame index fits in the colour, so frame 300 shows as 44.
        const uint32_t a = alpha ? uint32_t(x * 255 / std::max(width - 1, 1)) : 255u;
        return (a << 24) | (uint32_t(frame) & 0xFFu);
    }

    void SetTrackVolume(int track, int volume) override { VideoPlayback().log.volumes.emplace_back(track, volume); }
};

// The whole content of the file is the key into the scripted map. The size is checked before the
// string is allocated, so a large file is turned away without being read.
VideoRecord* OpenScripted(const VideoReader& reader, uint32_t openFlags)
{
    // A script's key is short; anything longer is no scripted movie.
    constexpr int64_t kLongestKey = 256;
    if (reader.size <= 0 || reader.size > kLongestKey) {
        SetVideoError("Not a movie file");
        return nullptr;
    }
    std::string key(static_cast<size_t>(reader.size), '\0');
    // The reader may stand anywhere, so it is rewound first. The key has to arrive in a single
    // read; a short read counts as a failure.
    if (reader.seek(reader.user, 0, kAudioSeekBegin) != 0 || reader.read(reader.user, key.data(), reader.size) != reader.size) {
        SetVideoError("Could not read the movie file");
        return nullptr;
    }
    auto found = VideoPlayback().scripted.find(key);
    if (found == VideoPlayback().scripted.end()) {
        SetVideoError("Not a movie file");
        return nullptr;
    }
    const ScriptedMovie& movie = found->second;
    if (movie.frameCount <= 0 || movie.width <= 0 || movie.height <= 0 || movie.width > kVideoMaxSide ||
        movie.height > kVideoMaxSide) {
        SetVideoError("The movie has no picture this program can show");
        return nullptr;
    }
    auto record = std::make_unique<ScriptedRecord>();
    record->movie = movie;
    record->width = movie.width;
    record->height = movie.height;
    record->alpha = movie.alpha;
    // Frame times are multiples of the period: 25 frames a second gives 0, 0.04, 0.08 and so on. A
    // rate of zero or below falls back to 0.04 seconds.
    const double period = movie.framesPerSecond > 0 ? 1.0 / movie.framesPerSecond : 0.04;
    record->times.resize(static_cast<size_t>(movie.frameCount));
    for (int i = 0; i < movie.frameCount; ++i)
        record->times[size_t(i)] = i * period;
    // Logged for successful opens only, and as passed in, before OpenVideo corrects the alpha bit.
    VideoPlayback().log.openFlags.push_back(openFlags);
    return record.release();
}

// ---- Copies ----

// Bytes per pixel of a surface type; 0 for one the layer does not write.
int PixelBytes(uint32_t type)
{
    switch (type) {
    case kVideoSurfaceR8G8B8: return 3;
    case kVideoSurfaceX8R8G8B8:
    case kVideoSurfaceA8R8G8B8: return 4;
    case kVideoSurfaceR5G6B5:
    case kVideoSurfaceX1R5G5B5: return 2;
    default: return 0;
    }
}

// Converts one row of ARGB words to the surface type. The caller has already clipped count to both
// the frame and the buffer. The words are written with memcpy because a row of the target need not
// be aligned for them.
void WriteRow(const uint32_t* source, uint8_t* out, int count, uint32_t type)
{
    switch (type) {
    case kVideoSurfaceA8R8G8B8:
        std::memcpy(out, source, size_t(count) * 4);
        break;
    case kVideoSurfaceX8R8G8B8:
        for (int i = 0; i < count; ++i) {
            // The unused top byte is filled with 255, so a reader that takes it for alpha sees an
            // opaque pixel.
            const uint32_t word = source[i] | 0xFF000000u;
            std::memcpy(out + i * 4, &word, 4);
        }
        break;
    case kVideoSurfaceR8G8B8:
        for (int i = 0; i < count; ++i) {
            // The bytes lie in memory as blue, green, red.
            out[i * 3 + 0] = uint8_t(source[i]);
            out[i * 3 + 1] = uint8_t(source[i] >> 8);
            out[i * 3 + 2] = uint8_t(source[i] >> 16);
        }
        break;
    case kVideoSurfaceR5G6B5:
        for (int i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFFFF8040 becomes 0xF800 |
            // 0x0400 | 0x0008 = 0xFC08. Alpha is dropped.
            const uint16_t word = uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
            std::memcpy(out + i * 2, &word, 2);
        }
        break;
    case kVideoSurfaceX1R5G5B5:
        for (int i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            // Keeps the top 5 bits of each colour and sets the spare top bit: 0xFFFF8040 becomes
            // 0x8000 | 0x7C00 | 0x0200 | 0x0008 = 0xFE08.
            const uint16_t word = uint16_t(0x8000 | ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F));
            std::memcpy(out + i * 2, &word, 2);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Seconds a frame stays up: the gap to the next time stamp. The last frame has no next one, and
// stamps may fail to rise, so those cases use the average gap: stamps 0, 0.04 and 0.08 give 0.08 /
// 2 = 0.04. The result is always above zero, which lets the skipping loop in DecodeVideoFrame move
// forward.
double VideoRecord::Duration(int index) const
{
    const int count = FrameCount();
    if (index + 1 < count && times[size_t(index + 1)] > times[size_t(index)])
        return times[size_t(index + 1)] - times[size_t(index)];
    if (count > 1 && times.back() > times.front())
        return (times.back() - times.front()) / (count - 1);
    return 0.04;
}

// Each movie's origin is a reading of this clock, so the clock should be set before a movie is
// opened; a change in between would mix two time scales.
double VideoNow() { return VideoPlayback().clock ? VideoPlayback().clock() : MonotonicSeconds(); }

void SetVideoError(const std::string& text) { VideoPlayback().error = text; }

VideoBackend GetVideoBackend() { return VideoPlayback().backend; }
void SelectVideoBackend(VideoBackend backend) { VideoPlayback().backend = backend; }
void SetVideoClock(VideoClock clock) { VideoPlayback().clock = clock; }
// The pointer refers to the stored string and may stop being valid at the next SetVideoError. A
// successful open does not clear the text.
const char* GetVideoError() { return VideoPlayback().error.c_str(); }

Video OpenVideo(const VideoReader& reader, uint32_t openFlags, AudioOutput sound)
{
    if (!reader.read || !reader.seek) {
        SetVideoError("File not found");
        return nullptr;
    }
    VideoRecord* record = nullptr;
    if (VideoPlayback().backend == VideoBackend::Scripted) {
        record = OpenScripted(reader, openFlags);
    } else if (HasFfmpegVideo()) {
        record = OpenFfmpegVideo(reader, openFlags, (openFlags & kVideoOpenNoSoundTrack) ? nullptr : sound);
    } else {
        SetVideoError("File not found");
    }
    if (!record)
        return nullptr;
    // The alpha bit reports what the file has, not what the caller asked for; the other bits pass
    // through unchanged.
    record->openFlags = (openFlags & ~kVideoOpenAlpha) | (record->alpha ? kVideoOpenAlpha : 0u);
    // Starts as transparent black with alpha and opaque black without, so the picture has defined
    // pixels even if the first decode fails.
    record->picture.assign(size_t(record->width) * size_t(record->height), record->alpha ? 0u : 0xFF000000u);
    // Taken after the back end has finished, so the time spent opening does not count as playing
    // time.
    record->origin = VideoNow();
    return record;
}

Video OpenVideoFromMemory(const void* data, size_t size, uint32_t openFlags, AudioOutput sound)
{
    if (!data && size) {
        SetVideoError("File not found");
        return nullptr;
    }
    // The back end reads through the memory file for as long as the movie is open.
    auto file = std::make_shared<MemoryFile>(MemoryFile{static_cast<const uint8_t*>(data), static_cast<int64_t>(size), 0});
    VideoReader reader{file.get(), ReadMemory, SeekMemory, file->size};
    Video video = OpenVideo(reader, openFlags | kVideoOpenFromMemory, sound);
    // The reader holds only a raw pointer to the memory file, so the movie must share its
    // ownership. After a failed open the last reference goes when this function returns.
    if (video)
        video->ownedReader = file;
    return video;
}

void CloseVideo(Video video)
{
    if (!video)
        return;
    if (VideoPlayback().backend == VideoBackend::Scripted)
        ++VideoPlayback().log.closes;
    delete video;
}

int GetVideoWidth(Video video) { return video ? video->width : 0; }
int GetVideoHeight(Video video) { return video ? video->height : 0; }
int GetVideoFrameCount(Video video) { return video ? video->FrameCount() : 0; }
bool VideoHasAlpha(Video video) { return video && video->alpha; }
uint32_t GetVideoOpenFlags(Video video) { return video ? video->openFlags : 0; }
int GetVideoPosition(Video video) { return video ? video->position : 0; }

// dueAt counts seconds from origin, not clock time, which is why the two are reset together on a
// jump.
bool VideoFrameDue(Video video)
{
    // Time stamps are whole milliseconds summed as doubles: a microsecond's slack keeps a
    // frame due exactly on its stamp from slipping to the next call.
    return video && VideoNow() - video->origin + 1e-6 >= video->dueAt;
}

void DecodeVideoFrame(Video video)
{
    if (!video || video->FrameCount() == 0)
        return;
    const double elapsed = VideoNow() - video->origin;
    // A movie's sound track plays on at its own pace however slowly the pictures are
    // shown, and is fed from the file as the pictures are read: on a screen slower than
    // the movie, the pictures already past are passed over, so that the movie, and the
    // sound with it, end when they should rather than being drawn out to the screen's pace.
    if (video->PlaysSound()) {
        // Passes over each frame whose whole showing time is gone. At 25 frames a second, standing
        // at frame 0 with dueAt 0 and 0.10 seconds elapsed, it moves to frame 2 with dueAt 0.08
        // and stops, since that frame lasts until 0.12. The last frame is never passed over.
        while (video->position + 1 < video->FrameCount() &&
               elapsed + 1e-6 >= video->dueAt + video->Duration(video->position)) {
            video->dueAt += video->Duration(video->position);
            ++video->position;
        }
    }
    video->DecodeInto(video->position, video->picture.data());
    // A frame that failed to decode keeps the previous picture but still counts as shown.
    video->changed = true;
    // From here dueAt belongs to the following frame, although position still names this one; the
    // caller steps on with NextVideoFrame.
    video->dueAt += video->Duration(video->position);
    // A movie that fell far behind (a long load, a stalled window) picks up from now
    // rather than racing through the frames it missed.
    if (video->dueAt < elapsed - 0.25)
        video->dueAt = elapsed;
}

void NextVideoFrame(Video video)
{
    if (!video || video->FrameCount() == 0)
        return;
    // Wrapping to the first frame starts the timing afresh; an ordinary step leaves it alone
    // because DecodeVideoFrame has already moved dueAt on. OnJump runs after position and timing
    // are set.
    if (++video->position >= video->FrameCount()) {
        video->position = 0;
        video->origin = VideoNow();
        video->dueAt = 0.0;
        video->OnJump(0);
    }
}

void GotoVideoFrame(Video video, int n)
{
    if (!video || n < 1 || n > video->FrameCount())
        return;
    video->position = n - 1;
    // Restarting the clock makes the chosen frame due now. With the old origin, a movie with sound
    // would count the earlier playing time and skip past the frame asked for.
    video->origin = VideoNow();
    video->dueAt = 0.0;
    video->OnJump(video->position);
}

// Asking does not clear the changed mark; CopyVideoFrame does. The count is 1 even when rects is
// null or max is 0, so a caller can ask for the number alone.
int GetVideoRects(Video video, VideoRect* rects, int max)
{
    if (!video || !video->changed)
        return 0;
    if (rects && max > 0)
        rects[0] = VideoRect{0, 0, video->width, video->height};
    return 1;
}

bool CopyVideoFrame(Video video, void* buffer, int pitch, int bufferWidth, int bufferHeight, int x, int y,
                    const VideoRect* rect, uint32_t copyType)
{
    if (!video)
        return false;
    if (VideoPlayback().backend == VideoBackend::Scripted)
        VideoPlayback().log.copyTypes.push_back(copyType);
    // Cleared before the buffer and type are checked, so a call that returns false for either of
    // them also uses up the change.
    video->changed = false;
    const uint32_t type = copyType & 0xFFu;
    const int bytes = PixelBytes(type);
    if (!buffer || bytes == 0)
        return false;
    // The part of the frame to copy, then clipped so that it lands inside the buffer.
    int left = 0, top = 0, width = video->width, height = video->height;
    if (rect) {
        // The rectangle is first cut to the frame. The size limits use the clamped left and top,
        // so left + width never exceeds the frame width.
        left = std::clamp(rect->x, 0, video->width);
        top = std::clamp(rect->y, 0, video->height);
        width = std::clamp(rect->width, 0, video->width - left);
        height = std::clamp(rect->height, 0, video->height - top);
    }
    // A rectangle keeps its place within the frame, so it lands at (x, y) plus its own offset. The
    // sums are made in 64 bits so that a large x or y cannot overflow.
    int64_t destX = int64_t(x) + left, destY = int64_t(y) + top;
    // What lies left of the buffer is cut from the source as well. For a frame 64 wide at x = -10
    // and a buffer 40 wide, left becomes 10 and width 54, then 40 below: columns 10 to 49 land in
    // 0 to 39.
    if (destX < 0) {
        left += int(-destX);
        width -= int(-destX);
        destX = 0;
    }
    if (destY < 0) {
        top += int(-destY);
        height -= int(-destY);
        destY = 0;
    }
    width = int(std::min<int64_t>(width, int64_t(bufferWidth) - destX));
    height = int(std::min<int64_t>(height, int64_t(bufferHeight) - destY));
    // Nothing to draw still counts as success. A pitch too small for a full buffer row also writes
    // nothing, as rows would overlap.
    if (width <= 0 || height <= 0 || int64_t(pitch) < int64_t(bufferWidth) * bytes)
        return true;
    auto* base = static_cast<uint8_t*>(buffer);
    for (int row = 0; row < height; ++row) {
        const uint32_t* source = video->picture.data() + size_t(top + row) * size_t(video->width) + size_t(left);
        uint8_t* out = base + size_t(destY + row) * size_t(pitch) + size_t(destX) * size_t(bytes);
        WriteRow(source, out, width, type);
    }
    return true;
}

double GetVideoConvertSeconds(Video video) { return video ? video->convertSeconds : 0.0; }

void SetVideoVolume(Video video, int track, int volume)
{
    // Clamped before it reaches the back end: -5 becomes 0 and 40000 becomes 32768, and the
    // scripted log records the clamped value.
    if (video)
        video->SetTrackVolume(track, std::clamp(volume, 0, 32768));
}

void AddScriptedMovie(const std::string& key, const ScriptedMovie& movie) { VideoPlayback().scripted[key] = movie; }

// Empties the scripts and the log together; the chosen back end, the clock and the last error stay
// as they are.
void ClearScriptedMovies()
{
    VideoPlayback().scripted.clear();
    VideoPlayback().log = ScriptedVideoLog{};
}

ScriptedVideoLog& GetScriptedVideoLog() { return VideoPlayback().log; }

} // namespace plat
