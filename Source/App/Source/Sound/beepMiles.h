#pragma once
// The sound system over the platform audio service: one beepObjectMiles (Instance) owns
// the output driver and a pool of channels, each a mixer voice; beepSoundMiles binds a
// loaded sample image to a channel while it plays; beepStreamMiles plays a short
// play-list of streamed files.
//
// Channels: a sound that asks to play takes a free channel, or (when it starts now) one
// whose sound has finished, or else the channel whose sound matters least, judged by
// distance squared over 2^priority, provided it matters less than the newcomer.
//
// Threads: everything runs on the main thread except the end-of-stream notice, which the
// audio service delivers on its own thread. The notice finds its stream in the stream
// list under streamsLock and marks it ended under the stream's own mutex; streams join
// and leave the list under the same lock, so a stream destroyed while its end arrives is
// simply not found.
#include <cstdint>
#include <memory>
#include <mutex>

#include "App/Source/Sound/beep.h"
#include "Framework/PtrList.h"
#include "Platform/Audio/Audio.h"

namespace tarn {
class cubeFileLocator;
}

namespace beepSoundSystem {

class beepSoundMiles;
class beepStreamMiles;

// One pooled voice of the mixer.
struct beepChannel {
    beepSoundMiles* owner = nullptr; // null when free
    int32_t priority = 0;
    float distance = 0.0f; // at the last Play
    uint8_t dirty = 0;     // parameters set but not yet applied
    plat::AudioSample sample = nullptr;
};

// A loaded sample file, shared by the sounds of the same name (letter case aside).
struct beepWaveEntry {
    plat::AudioImage image = nullptr;
    int32_t references = 0;
};

class beepObjectMiles : public beepObject {
public:
    // The program's one object, made on first use.
    static beepObjectMiles* Instance();
    // Destroys the object, so that the next Instance is one never initialised (tests).
    static void ResetInstance();

    beepObjectMiles();
    ~beepObjectMiles() override;
    beepObjectMiles(const beepObjectMiles&) = delete;
    beepObjectMiles& operator=(const beepObjectMiles&) = delete;

    plat::AudioOutput GetDriver() const { return driver; }

    int Init(void* window) override;
    void Update() override;
    int Shutdown() override;
    void StopAll() override;
    void PauseAll() override;
    void ResumeAll() override;
    void SetListener(const Vec3* position, const Vec3* orientation) override;
    void SetListener(const Vec3* position, const Vec3* orientation, const Vec3* velocity) override;
    void GetListenerPosition(float* x, float* y, float* z) override;
    // The values are kept for whoever asks; the output has no reverb.
    void SetReverb(int on, float level, float time) override;
    void SetMasterVolume(float volume) override;
    float GetMasterVolume() override { return masterVolume; }
    // Releases every channel (stopping its sound) and makes count free ones.
    void SetChannelCount(int count) override;
    // The output rate of the next Init: 0 11025 Hz, 1 22050 Hz, else 44100 Hz.
    void SetQuality(int value) override { quality = value; }
    // 0: the audio service runs every 8 ms, 1: every 50 ms; then it runs once at once.
    void SetServiceMode(int mode) override;
    int GetQuality() override { return quality; }
    void AddSearchPath(const char* path) override;
    // Every playback rate is multiplied by it (slow motion); clamped to [0.001, 10].
    void SetPitchScale(float scale) override;
    beepSound* CreateSound(const beepStreamTrack* desc, int loop, int flags) override;
    beepStream* CreateStream() override;

    int GetChannelCount() const { return channelCount; }
    const beepChannel* GetChannel(int i) const { return i >= 0 && i < channelCount ? &channels[i] : nullptr; }
    bool IsInitialised() const { return initialised != 0; }
    float GetPitchScale() const { return pitchScale; }
    // The reverb values in order: time, 0.01 and level; all 0 when off.
    const float* GetReverb() const { return reverb; }

    PtrList<beepSoundMiles> sounds;   // every sound made here (not owned)
    PtrList<beepStreamMiles> streams; // every stream made here (not owned); see streamsLock
    Vec3 listenerPosition;
    Vec3 listenerOrientation; // three angles, radians
    Vec3 listenerRight;
    Vec3 listenerVelocity;

private:
    friend class beepSoundMiles;
    friend class beepStreamMiles;

    // The channel-allocation rule; null when none can be had.
    beepChannel* AllocateChannel(int priority, float distance, bool reuseFinished);
    // Applies a sound's volume, pan, rate and (when due) its start to its channel.
    void ApplyParameters(beepSoundMiles* sound);
    beepWaveEntry* FindWave(const char* name);
    void AddStream(beepStreamMiles* stream);
    void RemoveStream(beepStreamMiles* stream);
    static void StreamEnded(plat::AudioStream stream);

    std::unique_ptr<tarn::cubeFileLocator> locator;
    std::unique_ptr<beepChannel[]> channels;
    int32_t channelCount = 0;
    float masterVolume = 1.0f;
    int32_t quality = 2;
    int32_t initialised = 0;
    float pitchScale = 1.0f;
    plat::AudioOutput driver = nullptr;
    float reverb[3] = {};
    // Guards the stream list against the end notice on the audio service's thread.
    std::mutex streamsLock;
};

class beepSoundMiles : public beepSound {
public:
    beepSoundMiles(const beepStreamTrack* desc, int loop, int flags, beepObjectMiles* owner);
    // Stops, lets go of the sample image and leaves the owner's list.
    ~beepSoundMiles() override;

    int Play(int priority, const Vec3* position, const Vec3* velocity, float volume, float pitch,
             int startNow) override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    int Load() override;
    void Unload() override;
    int GetStatus() override;
    // The output offers no filters, so no type is ever found and nothing changes.
    void SetFilter(int type, float value) override;

    const beepChannel* GetChannel() const { return channel; }
    bool IsLoaded() const { return wave != nullptr; }

    Vec3 position;
    Vec3 velocity;
    float effectiveVolume = 0.0f; // at most 1
    float baseVolume = 1.0f;
    float nativeRate = 44100.0f; // Hz, from the file once loaded
    float pitch = 1.0f;
    float dataLength = 0.0f; // bytes of sample data

private:
    friend class beepObjectMiles;
    void ReleaseWave();
    void ApplyFilter();

    beepObjectMiles* owner = nullptr;
    beepChannel* channel = nullptr;
    beepWaveEntry* wave = nullptr;
    int32_t filterType = -1;
    plat::AudioFilter filter = nullptr;
    float filterValue = 0.0f;
    // Paused by Pause: the per-frame update leaves it alone until Resume.
    bool paused = false;
};

class beepStreamMiles : public beepStream {
public:
    static constexpr int kTrackCount = 3;
    enum : int32_t { kIdle = 0, kEnded = 1, kPlaying = 2 };

    explicit beepStreamMiles(beepObjectMiles* owner);
    // Stops and leaves the owner's list.
    ~beepStreamMiles() override;

    void Play(const beepStreamTrack* tracks, int count, bool append) override;
    bool IsPlaying() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void Update() override;
    // 0 while playing stops the stream and clears the play-list.
    void SetVolume(float v) override;

    const beepStreamTrack& GetTrack(int i) const { return tracks[i]; }
    int32_t GetState();

    beepStreamTrack tracks[kTrackCount]; // entry 0 is the one playing

private:
    friend class beepObjectMiles;
    void StartCurrent();
    void ResetTracks();
    void CloseStream();
    void SetState(int32_t value);

    beepObjectMiles* owner = nullptr;
    plat::AudioStream stream = nullptr; // written on the main thread only
    int32_t state = kIdle;
    std::mutex stateLock;
};

} // namespace beepSoundSystem
