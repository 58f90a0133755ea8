// The movie writer: the frame pattern, and WebM encoding through libavformat and
// libavcodec ("libvpx" for VP8, "libvorbis" for the tone) into memory.
#include "MovieWriter.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#ifdef CONTENTGEN_HAS_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

namespace contentgen {

namespace {

// The band takes the top quarter of the frame; the blocks the rest.
int BandHeight(int height) { return std::max(1, height / 4); }

} // namespace

// Draws a bar that moves along the top band, and below it eight blocks that spell the low eight
// bits of the frame number, highest bit on the left. ReadMovieFrameIndex decodes these blocks, so
// the two layouts must change together. The rows are packed without padding, and pixels must hold
// width * height words.
void DrawMovieFrame(int frame, int frameCount, int width, int height, uint32_t* pixels)
{
    const int band = BandHeight(height);
    const int bandWidth = std::max(1, width / 8);
    // The last frame puts the bar flush with the right edge: at width 320 with 50 frames, frame 49
    // gives 49 * 280 / 49 = 280, and the bar is 40 wide. The inner max keeps a movie of one frame
    // from dividing by zero.
    const int bandLeft = frameCount > 0 ? frame * (width - bandWidth) / std::max(frameCount - 1, 1) : 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t colour;
            if (y < band) {
                colour = (x >= bandLeft && x < bandLeft + bandWidth) ? 0xFFE08020u : 0xFF203060u;
            } else {
                const int bit = 7 - std::min(7, x * 8 / width);
                // Frame 5 is 00000101 in binary, so the sixth and eighth blocks are white. Frame
                // 256 looks like frame 0.
                colour = ((frame >> bit) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
            }
            pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
        }
    }
}

// Samples one pixel in the middle of each block, as far as possible from the edges that lossy
// coding blurs. The result is the frame number modulo 256. pitchWords is the distance between rows
// in pixels and may be larger than width.
int ReadMovieFrameIndex(const uint32_t* pixels, int width, int height, int pitchWords)
{
    const int band = BandHeight(height);
    const int y = band + (height - band) / 2;
    int index = 0;
    for (int block = 0; block < 8; ++block) {
        // The centres are odd sixteenths of the width: 20, 60 and so on up to 300 for a width of
        // 320.
        const int x = (2 * block + 1) * width / 16;
        const uint32_t p = pixels[size_t(y) * size_t(pitchWords) + size_t(x)];
        const int brightness = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
        // The threshold is about half of full white (384 of 765), which leaves room for coding
        // errors both ways. The leftmost block is shifted in first and ends as bit 7.
        index = (index << 1) | (brightness > 3 * 128 ? 1 : 0);
    }
    return index;
}

#ifdef CONTENTGEN_HAS_FFMPEG

namespace {

// The file in memory with a write cursor. The cursor can stand before the end, because the muxer
// goes back to fill in values it learns late.
struct Output {
    std::string bytes;
    int64_t position = 0;
};

// Overwrites what lies under the cursor and grows the string only past its end. If a seek went
// beyond the end, the resize fills the gap with zero bytes.
int WriteBytes(void* opaque, uint8_t* data, int size)
{
    auto* out = static_cast<Output*>(opaque);
    const size_t end = size_t(out->position) + size_t(size);
    if (out->bytes.size() < end)
        out->bytes.resize(end);
    std::copy(data, data + size, out->bytes.begin() + out->position);
    out->position = int64_t(end);
    return size;
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence)
{
    auto* out = static_cast<Output*>(opaque);
    // With this flag libavformat asks for the size only, so the cursor must not move.
    if (whence & AVSEEK_SIZE)
        return int64_t(out->bytes.size());
    // The force flag has to go before whence is compared with the SEEK constants.
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_CUR ? out->position : whence == SEEK_END ? int64_t(out->bytes.size()) : 0;
    if (base + offset < 0)
        return -1;
    out->position = base + offset;
    return out->position;
}

// The exception unwinds EncodeMovie, and the Encoding destructor then frees whatever had been set
// up by that point.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("movie: ") + what);
}

// Everything one encoding holds, freed in any case.
struct Encoding {
    Output output;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;

    // The free functions accept null, so a half-finished setup is released as well. The streams
    // belong to the format context and go with it.
    ~Encoding()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_free_context(format);
        if (io) {
            // The buffer is freed through the context because libavio may have replaced the one it
            // was given, and avio_context_free leaves it alone.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Must follow each frame sent, and the flush at the end, so that the codec has room for more
    // input. The single packet serves both codecs, since av_interleaved_write_frame takes over its
    // contents and leaves it blank.
    void Drain(AVCodecContext* codec, AVStream* stream)
    {
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Codec times count frames or samples, while the muxer chooses its own unit when the
            // header is written. In WebM's milliseconds, frame 10 at 25 frames per second becomes
            // 400.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            Check(av_interleaved_write_frame(format, packet) == 0, "write failed");
        }
    }
};

} // namespace

// Asks for both encoders, although EncodeMovie needs Vorbis only for a plan with a tone.
bool CanEncodeMovies()
{
    return avcodec_find_encoder_by_name("libvpx") && avcodec_find_encoder_by_name("libvorbis");
}

// Sets up the memory output, the codecs and their streams, then writes the header, the frames with
// their sound, the flushed remains and the trailer. libavformat requires this order.
std::string EncodeMovie(const MoviePlan& plan)
{
    // The 4:2:0 formats store colour at half width and half height, hence the even sizes.
    Check(plan.width > 0 && plan.height > 0 && plan.width % 2 == 0 && plan.height % 2 == 0, "bad size");
    Check(plan.framesPerSecond > 0 && plan.frameCount > 0, "bad frame count");
    av_log_set_level(AV_LOG_ERROR);
    Encoding e;
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    Check(buffer, "out of memory");
    // The context keeps the address of e.output, so e must stay in place until the encoding is
    // finished.
    e.io = avio_alloc_context(buffer, kBufferSize, 1, &e.output, nullptr, WriteBytes, SeekBytes);
    Check(e.io, "out of memory");
    Check(avformat_alloc_output_context2(&e.format, nullptr, "webm", nullptr) >= 0, "no WebM muxer");
    e.format->pb = e.io;
    // The same movie every run: no random segment id, date or library version in the file.
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

    const AVCodec* vp8 = avcodec_find_encoder_by_name("libvpx");
    Check(vp8, "no VP8 encoder");
    e.video = avcodec_alloc_context3(vp8);
    e.video->width = plan.width;
    e.video->height = plan.height;
    // One tick is one frame, so the frame number serves directly as the timestamp.
    e.video->time_base = AVRational{1, plan.framesPerSecond};
    e.video->framerate = AVRational{plan.framesPerSecond, 1};
    e.video->pix_fmt = plan.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    e.video->gop_size = plan.framesPerSecond; // a key frame every second, for seeks
    // Half a bit per pixel: 320 x 240 at 25 frames per second gives 960000 bits per second. The
    // cast comes first so that the product is computed in 64 bits.
    e.video->bit_rate = int64_t(plan.width) * plan.height * plan.framesPerSecond / 2;
    e.video->qmin = 4;
    e.video->qmax = 24;
    e.video->thread_count = 1;
    av_opt_set(e.video->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(e.video->priv_data, "cpu-used", 8, 0);
    // The encoder codes an alpha plane only without alternate reference frames.
    av_opt_set_int(e.video->priv_data, "auto-alt-ref", 0, 0);
    // The flags must be set before avcodec_open2. The global header flag puts the codec's setup
    // data in the context, from where the stream parameters carry it into the file header.
    e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    Check(avcodec_open2(e.video, vp8, nullptr) == 0, "VP8 encoder refused the settings");
    e.videoStream = avformat_new_stream(e.format, nullptr);
    Check(e.videoStream && avcodec_parameters_from_context(e.videoStream->codecpar, e.video) >= 0, "no video stream");
    e.videoStream->time_base = e.video->time_base;

    const int sampleRate = 22050;
    // Without a tone e.audio stays null, and the later sound steps are skipped.
    if (plan.toneHertz > 0) {
        const AVCodec* vorbis = avcodec_find_encoder_by_name("libvorbis");
        Check(vorbis, "no Vorbis encoder");
        e.audio = avcodec_alloc_context3(vorbis);
        e.audio->sample_rate = sampleRate;
        e.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&e.audio->ch_layout, 1);
        e.audio->time_base = AVRational{1, sampleRate};
        e.audio->bit_rate = 48000;
        e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
        Check(avcodec_open2(e.audio, vorbis, nullptr) == 0, "Vorbis encoder refused the settings");
        e.audioStream = avformat_new_stream(e.format, nullptr);
        Check(e.audioStream && avcodec_parameters_from_context(e.audioStream->codecpar, e.audio) >= 0, "no audio stream");
        e.audioStream->time_base = e.audio->time_base;
    }
    // Every stream must exist by now. This call may also change the streams' time bases, which is
    // why Drain rescales.
    Check(avformat_write_header(e.format, nullptr) >= 0, "cannot write the header");

    e.packet = av_packet_alloc();
    e.picture = av_frame_alloc();
    Check(e.packet && e.picture, "out of memory");
    e.picture->format = e.video->pix_fmt;
    e.picture->width = plan.width;
    e.picture->height = plan.height;
    Check(av_frame_get_buffer(e.picture, 0) == 0, "out of memory");
    // The size stays the same; only the colour format changes. On a little-endian machine the
    // 0xAARRGGBB words lie in memory as B, G, R, A.
    e.scaler = sws_getContext(plan.width, plan.height, AV_PIX_FMT_BGRA, plan.width, plan.height, e.video->pix_fmt,
                              SWS_POINT, nullptr, nullptr, nullptr);
    Check(e.scaler, "no colour conversion");
    std::vector<uint32_t> pixels(size_t(plan.width) * size_t(plan.height));

    const int64_t totalSamples = int64_t(plan.frameCount) * sampleRate / plan.framesPerSecond;
    int64_t samplesWritten = 0;
    int chunk = 1024;
    if (e.audio) {
        // An encoder that reports no fixed frame size gets 1024 samples at a time.
        chunk = e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
        e.sound = av_frame_alloc();
        Check(e.sound, "out of memory");
        e.sound->format = e.audio->sample_fmt;
        e.sound->nb_samples = chunk;
        e.sound->sample_rate = sampleRate;
        Check(av_channel_layout_copy(&e.sound->ch_layout, &e.audio->ch_layout) == 0, "out of memory");
        Check(av_frame_get_buffer(e.sound, 0) == 0, "out of memory");
    }

    for (int frame = 0; frame < plan.frameCount; ++frame) {
        DrawMovieFrame(frame, plan.frameCount, plan.width, plan.height, pixels.data());
        if (plan.alpha) {
            for (int y = 0; y < plan.height; ++y)
                for (int x = 0; x < plan.width; ++x) {
                    uint32_t& p = pixels[size_t(y) * size_t(plan.width) + size_t(x)];
                    // Replaces the opaque alpha with a ramp from 0 at the left edge to 255 at the
                    // right.
                    p = (p & 0x00FFFFFFu) | (uint32_t(x * 255 / std::max(plan.width - 1, 1)) << 24);
                }
        }
        // The encoder may still hold the previous picture's buffer; this gives the frame a fresh
        // one if so.
        Check(av_frame_make_writable(e.picture) == 0, "out of memory");
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
        const int pitch[1] = {plan.width * 4};
        sws_scale(e.scaler, source, pitch, 0, plan.height, e.picture->data, e.picture->linesize);
        e.picture->pts = frame;
        Check(avcodec_send_frame(e.video, e.picture) == 0, "VP8 encoding failed");
        e.Drain(e.video, e.videoStream);

        // The tone keeps pace with the pictures.
        const int64_t wanted = int64_t(frame + 1) * sampleRate / plan.framesPerSecond;
        // Sends only whole chunks that fit into the time shown so far, except that the first goes
        // out at once. With a chunk of 1024 at 25 frames per second, frame 0 calls for 882 samples
        // but sends 1024, frame 1 (1764) sends nothing and frame 2 (2646) sends the second chunk.
        // The tone can end less than a chunk before the picture.
        while (e.audio && samplesWritten + chunk <= std::max(wanted, int64_t(chunk))) {
            Check(av_frame_make_writable(e.sound) == 0, "out of memory");
            auto* samples = reinterpret_cast<float*>(e.sound->data[0]);
            // The phase comes from the sample's place in the whole movie, so the wave runs on
            // across chunks without a click.
            for (int i = 0; i < chunk; ++i)
                samples[i] = 0.5f * float(std::sin(2.0 * M_PI * plan.toneHertz * double(samplesWritten + i) / sampleRate));
            e.sound->pts = samplesWritten;
            samplesWritten += chunk;
            Check(avcodec_send_frame(e.audio, e.sound) == 0, "Vorbis encoding failed");
            e.Drain(e.audio, e.audioStream);
            if (samplesWritten >= totalSamples)
                break;
        }
    }
    // A null frame tells the codec that the input is over, and Drain then collects the packets it
    // was still holding back.
    Check(avcodec_send_frame(e.video, nullptr) == 0, "VP8 encoding failed");
    e.Drain(e.video, e.videoStream);
    if (e.audio) {
        Check(avcodec_send_frame(e.audio, nullptr) == 0, "Vorbis encoding failed");
        e.Drain(e.audio, e.audioStream);
    }
    // Must come after both codecs are drained, as it writes out the packets still queued for
    // interleaving and completes the file.
    Check(av_write_trailer(e.format) == 0, "cannot finish the file");
    avio_flush(e.io);
    return e.output.bytes;
}

#else

bool CanEncodeMovies() { return false; }

// Callers ask CanEncodeMovies first, as AddMovieFiles does, and so do not get here in a build
// without FFmpeg.
std::string EncodeMovie(const MoviePlan&) { throw std::runtime_error("movie: built without FFmpeg"); }

#endif

} // namespace contentgen
