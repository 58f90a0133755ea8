// The FFmpeg back end of the movie layer: WebM read by the named Matroska demuxer (never
// probed), VP8 pictures decoded by FFmpeg's own decoder, or by the libvpx one for a track
// that carries an alpha plane, converted to A8R8G8B8 by libswscale.
//
// At open every packet is read once to build the frame table (time stamp, key flag), so
// that going to a frame seeks to the last key frame at or before it and decodes forward.
// Without FFmpeg at build time there is no back end and every open fails as "File not
// found".
#include "Platform/Video/VideoInternal.h"

#ifdef VORANTE_HAS_FFMPEG

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace plat {

bool HasFfmpegVideo() { return true; }

namespace {

constexpr int kIoBufferSize = 32 * 1024;

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<VideoReader*>(opaque);
    const int64_t got = reader->read(reader->user, buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<VideoReader*>(opaque);
    if (whence & AVSEEK_SIZE)
        return reader->size;
    whence &= ~AVSEEK_FORCE;
    const int origin = whence == SEEK_CUR ? kAudioSeekCurrent : whence == SEEK_END ? kAudioSeekEnd : kAudioSeekBegin;
    const int64_t position = reader->seek(reader->user, offset, origin);
    return position < 0 ? AVERROR(EIO) : position;
}

// Whether a VP8 frame fits the track: a key frame names its picture's size, and one that
// differs from the track's is refused before a decoder sees it (the libvpx decoder would
// allocate and clear a picture of whatever size a damaged file claims).
bool Vp8FrameFits(const uint8_t* data, size_t size, int width, int height)
{
    if (!data || size < 10 || (data[0] & 1) != 0)
        return true; // not a key frame: it reuses the size the last key frame set
    if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a)
        return false;
    const int frameWidth = (data[6] | (data[7] << 8)) & 0x3fff;
    const int frameHeight = (data[8] | (data[9] << 8)) & 0x3fff;
    return frameWidth == width && frameHeight == height;
}

bool PacketFits(const AVPacket* packet, int width, int height)
{
    if (!Vp8FrameFits(packet->data, size_t(packet->size), width, height))
        return false;
    // The alpha picture rides in the block's additional data, after its 8-byte id.
    size_t extraSize = 0;
    const uint8_t* extra = av_packet_get_side_data(packet, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &extraSize);
    if (extra && extraSize > 8)
        return Vp8FrameFits(extra + 8, extraSize - 8, width, height);
    return true;
}

struct Frame {
    int64_t pts = 0;
    bool key = false;
};

struct FfmpegRecord final : VideoRecord {
    VideoReader reader;   // the caller's; kept while the movie is open
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    std::vector<Frame> table;
    bool indexing = false;

    // The sound track, when one is played: decoded as its packets come between the
    // pictures', converted to signed 16-bit and kept a quarter of a second ahead on a
    // queued voice of the mixer.
    int soundStream = -1;
    AVCodecContext* soundCodec = nullptr;
    AVFrame* soundFrame = nullptr;
    AudioStream voice = nullptr;
    int soundChannels = 0;
    std::vector<int16_t> backlog;     // converted frames waiting for room on the voice
    std::vector<int16_t> converted;   // one decoded frame's samples, reused
    // Index in the table of the next picture packet the demuxer will give; -1 when unknown.
    int demuxAt = -1;

    ~FfmpegRecord() override
    {
        CloseAudioStream(voice);
        av_frame_free(&soundFrame);
        avcodec_free_context(&soundCodec);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format)
            avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool Open(AudioOutput sound);
    void OpenSound(AudioOutput sound);
    void DecodeSound();
    void FeedVoice();
    bool DecodeInto(int index, uint32_t* target) override;
    void SetTrackVolume(int track, int volume) override
    {
        if (track == 0 && voice)
            SetStreamLevels(voice, float(volume) / 32768.0f, float(volume) / 32768.0f);
    }
    bool PlaysSound() const override { return voice != nullptr; }
    void OnJump(int) override
    {
        if (!voice)
            return;
        ClearQueuedVoice(voice);
        backlog.clear();
        avcodec_flush_buffers(soundCodec);
    }
    bool SeekTo(int key);
    // Reads up to the next picture packet; false at the end of the file.
    bool ReadPicturePacket();
    int IndexOf(int64_t pts) const;
    bool Convert(uint32_t* target);
};

int FfmpegRecord::IndexOf(int64_t pts) const
{
    auto found = std::lower_bound(table.begin(), table.end(), pts, [](const Frame& f, int64_t p) { return f.pts < p; });
    if (found == table.end() || found->pts != pts)
        return -1;
    return static_cast<int>(found - table.begin());
}

bool FfmpegRecord::ReadPicturePacket()
{
    for (;;) {
        av_packet_unref(packet);
        if (av_read_frame(format, packet) < 0)
            return false;
        if (packet->stream_index == stream)
            return true;
        if (packet->stream_index == soundStream && !indexing)
            DecodeSound();
    }
}

void FfmpegRecord::OpenSound(AudioOutput sound)
{
    if (!sound || soundStream < 0)
        return;
    const AVCodecParameters* parameters = format->streams[soundStream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_VORBIS);
    soundCodec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    soundFrame = av_frame_alloc();
    if (!soundCodec || !soundFrame || avcodec_parameters_to_context(soundCodec, parameters) < 0 ||
        avcodec_open2(soundCodec, decoder, nullptr) < 0)
        return;
    soundChannels = std::min(soundCodec->ch_layout.nb_channels, 2);
    if (soundChannels < 1)
        return;
    voice = OpenQueuedVoice(sound, soundCodec->sample_rate, soundChannels);
    // A movie whose sound cannot be played plays without it.
    if (!voice)
        soundStream = -1;
    backlog.reserve(size_t(soundCodec->sample_rate) * size_t(soundChannels));
}

void FfmpegRecord::DecodeSound()
{
    if (!voice || avcodec_send_packet(soundCodec, packet) < 0)
        return;
    while (avcodec_receive_frame(soundCodec, soundFrame) == 0) {
        const int count = soundFrame->nb_samples;
        const auto sampleFormat = static_cast<AVSampleFormat>(soundFrame->format);
        const bool planar = av_sample_fmt_is_planar(sampleFormat);
        const int available = soundFrame->ch_layout.nb_channels;
        converted.resize(size_t(count) * size_t(soundChannels));
        for (int c = 0; c < soundChannels; ++c) {
            const int from = std::min(c, available - 1);
            for (int i = 0; i < count; ++i) {
                float value = 0.0f;
                if (sampleFormat == AV_SAMPLE_FMT_FLTP || sampleFormat == AV_SAMPLE_FMT_FLT) {
                    const auto* data = reinterpret_cast<const float*>(soundFrame->extended_data[planar ? from : 0]);
                    value = data[planar ? i : i * available + from];
                } else if (sampleFormat == AV_SAMPLE_FMT_S16P || sampleFormat == AV_SAMPLE_FMT_S16) {
                    const auto* data = reinterpret_cast<const int16_t*>(soundFrame->extended_data[planar ? from : 0]);
                    value = float(data[planar ? i : i * available + from]) / 32768.0f;
                }
                converted[size_t(i) * size_t(soundChannels) + size_t(c)] =
                    int16_t(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
            }
        }
        // At most two seconds wait for the voice; older sound is dropped.
        const size_t limit = size_t(soundCodec->sample_rate) * 2 * size_t(soundChannels);
        backlog.insert(backlog.end(), converted.begin(), converted.end());
        if (backlog.size() > limit)
            backlog.erase(backlog.begin(), backlog.end() - ptrdiff_t(limit));
        av_frame_unref(soundFrame);
    }
    FeedVoice();
}

void FfmpegRecord::FeedVoice()
{
    if (!voice || backlog.empty())
        return;
    const int ahead = soundCodec->sample_rate / 4;
    const int room = ahead - GetQueuedVoicePending(voice);
    const int frames = std::min(room, int(backlog.size() / size_t(soundChannels)));
    if (frames <= 0)
        return;
    QueueVoiceFrames(voice, backlog.data(), frames);
    backlog.erase(backlog.begin(), backlog.begin() + ptrdiff_t(frames) * soundChannels);
}

bool FfmpegRecord::Open(AudioOutput sound)
{
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return false;
    io = avio_alloc_context(buffer, kIoBufferSize, 0, &reader, ReadPacket, nullptr, SeekPacket);
    if (!io) {
        av_free(buffer);
        return false;
    }
    format = avformat_alloc_context();
    if (!format)
        return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The demuxer is named, not probed, and the decoders are limited, so that an outside
    // file reaches no other parser of the library.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", "vp8,libvpx,vorbis", 0);
    av_dict_set(&options, "format_whitelist", "matroska,webm", 0);
    const AVInputFormat* webm = av_find_input_format("webm");
    const int opened = webm ? avformat_open_input(&format, nullptr, webm, &options) : -1;
    av_dict_free(&options);
    if (opened < 0) {
        format = nullptr; // freed by the failed open
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* candidate = format->streams[i];
        if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream < 0)
            stream = static_cast<int>(i);
        else if (sound && candidate->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                 candidate->codecpar->codec_id == AV_CODEC_ID_VORBIS && soundStream < 0)
            soundStream = static_cast<int>(i);
        else
            candidate->discard = AVDISCARD_ALL;
    }
    if (stream < 0)
        return false;
    AVStream* video = format->streams[stream];
    const AVCodecParameters* parameters = video->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_VP8 || parameters->width <= 0 || parameters->height <= 0 ||
        parameters->width > kVideoMaxSide || parameters->height > kVideoMaxSide)
        return false;
    const AVDictionaryEntry* alphaMode = av_dict_get(video->metadata, "alpha_mode", nullptr, 0);
    alpha = alphaMode && std::string(alphaMode->value) == "1";
    const AVCodec* decoder = alpha ? avcodec_find_decoder_by_name("libvpx") : avcodec_find_decoder(AV_CODEC_ID_VP8);
    if (!decoder)
        decoder = avcodec_find_decoder(AV_CODEC_ID_VP8);
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, parameters) < 0)
        return false;
    codec->thread_count = 1;
    // A damaged key frame may claim a picture far larger than the track's; the decoder
    // refuses any above the track's size rather than spending seconds on it.
    codec->max_pixels = int64_t(parameters->width) * parameters->height;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return false;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame)
        return false;

    // The frame table: every picture packet once, in order.
    indexing = true;
    while (ReadPicturePacket()) {
        if (packet->pts == AV_NOPTS_VALUE)
            continue;
        if (!table.empty() && packet->pts <= table.back().pts)
            continue; // a damaged file's out-of-order stamp; its frame is dropped
        table.push_back(Frame{packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    indexing = false;
    av_packet_unref(packet);
    if (table.empty() || !table.front().key)
        return false;
    OpenSound(sound);
    width = parameters->width;
    height = parameters->height;
    const double base = av_q2d(video->time_base);
    times.reserve(table.size());
    for (const Frame& f : table)
        times.push_back(double(f.pts - table.front().pts) * base);
    return SeekTo(0);
}

bool FfmpegRecord::SeekTo(int key)
{
    avcodec_flush_buffers(codec);
    demuxAt = -1;
    if (av_seek_frame(format, stream, table[size_t(key)].pts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    demuxAt = key;
    return true;
}

bool FfmpegRecord::Convert(uint32_t* target)
{
    // Only pictures of the track's own size are shown; another counts as a damaged frame.
    if (frame->width != width || frame->height != height)
        return false;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                  height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    const auto started = std::chrono::steady_clock::now();
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(target), nullptr, nullptr, nullptr};
    int pitches[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    if (!alpha || frame->format != AV_PIX_FMT_YUVA420P) {
        // Without an alpha plane every pixel is opaque, whatever the conversion left.
        const size_t count = size_t(width) * size_t(height);
        for (size_t i = 0; i < count; ++i)
            target[i] |= 0xFF000000u;
    }
    convertSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

bool FfmpegRecord::DecodeInto(int index, uint32_t* target)
{
    if (index < 0 || index >= FrameCount())
        return false;
    int key = index;
    while (key > 0 && !table[size_t(key)].key)
        --key;
    // Every packet read is decoded, so the decoder can go on from where the demuxer stands
    // unless the wanted frame lies behind it or a key frame lies between.
    if ((demuxAt < 0 || index < demuxAt || key > demuxAt) && !SeekTo(key))
        return false;
    bool shown = false;
    for (;;) {
        if (!ReadPicturePacket()) {
            demuxAt = -1;
            break;
        }
        FeedVoice();
        const int at = IndexOf(packet->pts);
        if (at < 0)
            continue;
        demuxAt = at + 1;
        if (PacketFits(packet, width, height) && avcodec_send_packet(codec, packet) == 0) {
            while (avcodec_receive_frame(codec, frame) == 0) {
                if (at == index)
                    shown = Convert(target);
                av_frame_unref(frame);
            }
        }
        if (at >= index)
            break;
    }
    av_packet_unref(packet);
    return shown;
}

} // namespace

VideoRecord* OpenFfmpegVideo(const VideoReader& reader, uint32_t, AudioOutput sound)
{
    av_log_set_level(AV_LOG_QUIET);
    auto record = std::make_unique<FfmpegRecord>();
    record->reader = reader;
    if (reader.size <= 0) {
        SetVideoError("Not a movie file");
        return nullptr;
    }
    if (reader.seek(reader.user, 0, kAudioSeekBegin) != 0 || !record->Open(sound)) {
        SetVideoError("Not a movie file this program can play");
        return nullptr;
    }
    return record.release();
}

} // namespace plat

#else

namespace plat {

bool HasFfmpegVideo() { return false; }

VideoRecord* OpenFfmpegVideo(const VideoReader&, uint32_t, AudioOutput)
{
    SetVideoError("File not found");
    return nullptr;
}

} // namespace plat

#endif
