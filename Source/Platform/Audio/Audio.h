#pragma once
// Sound output: one output device, a pool of sample voices that play whole WAV images
// from memory, and streams that decode WAV or MP3 files a little ahead of playback. A
// small mixer of our own adds every voice into signed 16-bit stereo at the output rate.
//
// The service never opens a file itself. Every sound and stream is read through the four
// file callbacks the caller installs, so that sounds kept inside the game's enciphered
// data files play like loose ones.
//
// Threads: every call is made from the main thread. The mixer runs on the output's
// thread; streams are decoded and their end callbacks called on the service thread.
// Settings reach the mixer under a lock held only to copy them, never while a file is
// read or a stream decoded; only closing a stream waits, for that stream's own decoding
// or end callback to finish.
//
// Two back ends, chosen once on first use from VORANTE_AUDIO: "null" gives no device
// (tests render by hand with RenderNullAudio, which also does the service work on the
// caller's thread); "sdl", or anything else, opens an SDL2 audio device. When SDL cannot
// open an output, OpenAudioOutput gives none and the game runs silently.
#include <cstdint>

namespace plat {

enum class AudioBackend { Sdl, Null };

struct AudioOutputRecord;
struct AudioSampleRecord;
struct AudioStreamRecord;
struct AudioImageRecord;
struct AudioFilterRecord;
using AudioOutput = AudioOutputRecord*;
using AudioSample = AudioSampleRecord*;
using AudioStream = AudioStreamRecord*;
// A whole file read into memory (ReadAudioFile); samples play WAV images.
using AudioImage = AudioImageRecord*;
using AudioFilter = AudioFilterRecord*;

// Status of a sample voice.
enum : int {
    kSampleDone = 2,    // never started, finished, ended or stopped
    kSamplePlaying = 4,
    kSamplePlayingReleased = 16, // also playing; this back end never reports it
};

// Preferences (SetAudioPreference).
enum : int {
    kAudioPrefMixerLatency = 31, // accepted and ignored: the device chooses its own
    kAudioPrefServicePeriod = 42, // the service thread's period in milliseconds
};

// Seek origins of the file callback.
enum : int {
    kAudioSeekBegin = 0,
    kAudioSeekCurrent = 1,
    kAudioSeekEnd = 2,
};

// File callbacks. open returns 1 and sets *handle when the file can be read, else 0;
// seek returns the new position from the start of the file; read returns the bytes read.
// Streams call them on the service thread, one file at a time per stream.
using AudioFileOpen = int (*)(const char* name, void** handle);
using AudioFileClose = void (*)(void* handle);
using AudioFileSeek = int32_t (*)(void* handle, int32_t offset, int origin);
using AudioFileRead = uint32_t (*)(void* handle, void* buffer, uint32_t bytes);

// Called on the service thread once a stream has played its last loop (or its data went
// bad). Opening, closing or starting streams from inside it is not allowed.
using AudioStreamEndCallback = void (*)(AudioStream stream);

// What GetAudioImageInfo reads from a WAV image.
struct AudioImageInfo {
    int32_t dataBytes = 0;  // length of the sample data in bytes
    int32_t rate = 0;       // frames per second
    int32_t channels = 0;   // 1 or 2
    int32_t bits = 0;       // 8 or 16
};

// Where the SDL back end's notes go: the sound library's own complaints while SDL looks
// for a device (on a machine without a sound card, several at every start), one line per
// call, from whichever thread SDL probes on. Null, the default, drops them: they never
// reach standard error.
using AudioTraceSink = void (*)(const char* line);
void SetAudioTraceSink(AudioTraceSink sink);

AudioBackend GetAudioBackend();
// Chooses the back end before the first StartAudio; false once the service has started.
bool SelectAudioBackend(AudioBackend backend);

// ---- The service ----
// Starts the service (idempotent); true when it runs.
bool StartAudio();
// Closes the output and everything on it, stops the service thread; 0.
int ShutdownAudio();
// Sets a preference (kAudioPref...); returns its previous value.
int SetAudioPreference(int preference, int value);
// Asks for one service pass at once (stream decoding and end callbacks) on the service
// thread; on the null back end the pass runs here.
void ServeAudio();

// ---- The output ----
// Opens the output at 11025, 22050 or 44100 Hz, 16 bits, 2 channels. Null for any other
// format, when the service has not started, when an output is already open, or when the
// device cannot be opened.
AudioOutput OpenAudioOutput(int rate, int bits, int channels);
// Closes the output with every sample and stream on it (their handles become invalid).
void CloseAudioOutput(AudioOutput output);
// The output's rate in Hz; 0 for none.
int GetAudioOutputRate(AudioOutput output);
// The window the output belongs to: kept for callers written for a desktop that binds
// sound to a window; the output here plays whatever window has the focus.
void SetAudioOutputWindow(AudioOutput output, void* window);

// ---- Files ----
// Installs the four callbacks; nulls remove them (every file then fails to open).
void SetAudioFileCallbacks(AudioFileOpen open, AudioFileClose close, AudioFileSeek seek,
                           AudioFileRead read);
// Reads a whole file through the callbacks into a memory image; null when it cannot be
// opened or read.
AudioImage ReadAudioFile(const char* name);
// Data length and rate of a WAV image; false (info zeroed) when the image is no WAV this
// service plays.
bool GetAudioImageInfo(AudioImage image, AudioImageInfo* info);
void FreeAudioImage(AudioImage image);

// ---- Samples (the pooled voices, up to 64 per output) ----
// A new voice on the output, holding no image; null when none is left.
AudioSample AllocateSample(AudioOutput output);
void ReleaseSample(AudioSample sample);
// Stops the voice and puts it back to its first state: no image, loop count 1, levels
// 1 and 1, rate of the image (none yet), position 0.
void ResetSample(AudioSample sample);
// Gives the voice a WAV image (kept by the caller while the voice holds it) and sets the
// playback rate to the image's own; false, leaving the voice without an image, when the
// image is no WAV this service plays.
bool SetSampleImage(AudioSample sample, AudioImage image);
// 0 loops until stopped; n plays n times (below 0 counts as 1).
void SetSampleLoopCount(AudioSample sample, int count);
// Plays from the start of the data, counting the loops afresh.
void StartSample(AudioSample sample);
// Ends the voice: it reports kSampleDone and its position goes back to 0.
void EndSample(AudioSample sample);
// Holds the voice where it is (kSampleDone until resumed).
void StopSample(AudioSample sample);
// Plays on from where the voice stands (from the position when never started).
void ResumeSample(AudioSample sample);
// Byte offset into the sample data; moves down to a whole frame, and one at or past the
// end points at the last whole frame.
void SetSamplePosition(AudioSample sample, int32_t bytes);
int GetSampleStatus(AudioSample sample);
// Left and right levels, each clamped to 0..1 (not a number counts as 0).
void SetSampleLevels(AudioSample sample, float left, float right);
// Playback rate in frames per second; 0 or less, or not finite, plays nothing.
void SetSamplePlaybackRate(AudioSample sample, float rate);

// ---- Filters (none is installed here) ----
// Walks the installed filters: *cursor starts at 0; true with the filter and its name
// while there is one. Finds none.
bool EnumerateAudioFilters(intptr_t* cursor, AudioFilter* filter, const char** name);
// 0 when the filter could be opened on the output; nonzero otherwise.
int OpenAudioFilter(AudioFilter filter, AudioOutput output);
// Puts a filter on the voice (null removes it).
void SetSampleFilter(AudioSample sample, AudioFilter filter);
void SetSampleFilterPreference(AudioSample sample, const char* name, const void* value);

// ---- Streams ----
// Opens a WAV or MP3 file through the callbacks for streaming; null when it cannot be
// opened or is neither.
AudioStream OpenAudioStream(AudioOutput output, const char* name);
void SetStreamEndCallback(AudioStream stream, AudioStreamEndCallback callback);
// 0 loops until closed; n plays n times (below 0 counts as 1).
void SetStreamLoopCount(AudioStream stream, int count);
void StartStream(AudioStream stream);
void SetStreamLevels(AudioStream stream, float left, float right);
// true holds the stream where it is; false plays on.
void PauseStream(AudioStream stream, bool paused);
// Stops and frees the stream; once it returns the end callback is never called for it.
// It waits for an end callback of this stream that is under way, so it must not be
// called while holding a lock that the end callback takes.
void CloseAudioStream(AudioStream stream);

// ---- Queued voices ----
// A voice that plays the frames its caller queues (a movie's sound track): interleaved
// signed 16-bit at its own rate, 1 or 2 channels. Levels, pause and close are the
// stream calls (SetStreamLevels, PauseStream, CloseAudioStream); it plays at once and
// falls silent, without ending, while its queue is empty.
AudioStream OpenQueuedVoice(AudioOutput output, int rate, int channels);
// Adds frames to the queue; false for a voice that is not a queued one.
bool QueueVoiceFrames(AudioStream voice, const int16_t* frames, int count);
// Drops the frames not yet played.
void ClearQueuedVoice(AudioStream voice);
// Frames queued and not yet played.
int GetQueuedVoicePending(AudioStream voice);
// Frames played since the voice was opened.
int64_t GetQueuedVoicePlayed(AudioStream voice);

// ---- Tests ----
// Null back end: mixes frames of interleaved stereo into out at the output's rate, after
// doing the service work on this thread. 0 when no output is open.
int RenderNullAudio(int16_t* out, int frames);
// Closes everything, removes the callbacks and forgets the back end, so that every test
// starts from the program's initial state.
void ResetAudioSystem();

} // namespace plat
