#pragma once
// The three faces of the sound system that the rest of the game talks to: the system
// itself (output driver, listener, a pool of mixing channels, the factories), one sample
// that plays in 2D or 3D on a pooled channel, and one streamed file with a short
// play-list. Everything is called from the main thread. The one implementation lives in
// beepMiles.h; the sound manager keeps the program's object (Sound::GetSystem).
//
// Volumes are 0 to 1; play requests return 0 when accepted and 1 when not, silently.
#include <cstdint>

#include "Framework/SmartString.h"
#include "Framework/Vec3.h"

namespace beepSoundSystem {

class beepSound;
class beepStream;

// Names a sample or stream file: one for CreateSound, up to three for beepStream::Play.
struct beepStreamTrack {
    beepStreamTrack() = default;
    // Copies the name, the reserved words, the flag and the loop count; the volume stays
    // as it was, since it belongs to the sample the track was made for.
    beepStreamTrack(const beepStreamTrack& other) { *this = other; }
    beepStreamTrack& operator=(const beepStreamTrack& other);

    // Empty: no name, both reserved words -1, flag 0, loop count 1 (the volume is not
    // looked at).
    bool IsEmpty() const;
    // Makes the track empty, with the volume back to 1.
    void Reset();

    KovUtility::SmartString name; // as handed to the file layer
    int32_t reserved1 = -1;
    int32_t reserved2 = -1;
    uint8_t flag = 0;
    int32_t loopCount = 1; // streams: 1 plays once, 0 loops for ever
    float volume = 1.0f;   // samples: the sample's own level; streams ignore it
};

// Bits of the flags given to CreateSound.
enum : int32_t {
    kSoundNoDoppler = 1,
    kSoundCentred = 4,     // with kSoundNoDistance: the pan stays at the centre
    kSoundNoDistance = 8,  // distance 0, no attenuation
    kSoundRandomStart = 16, // a looped or restarted sample starts at a random place
};

class beepObject {
public:
    virtual ~beepObject() = default;
    // 0 on success, 1 when no output could be opened.
    virtual int Init(void* window) = 0;
    // Once a frame: collects finished sounds, moves 3D sounds, advances play-lists.
    virtual void Update() = 0;
    virtual int Shutdown() = 0;
    virtual void StopAll() = 0;
    virtual void PauseAll() = 0;
    virtual void ResumeAll() = 0;
    // The listener at rest: its velocity becomes zero.
    virtual void SetListener(const Vec3* position, const Vec3* orientation) = 0;
    // orientation holds the listener's three angles (radians); velocity is in m/s.
    virtual void SetListener(const Vec3* position, const Vec3* orientation, const Vec3* velocity) = 0;
    virtual void GetListenerPosition(float* x, float* y, float* z) = 0;
    virtual void SetReverb(int on, float level, float time) = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual float GetMasterVolume() = 0;
    virtual void SetChannelCount(int count) = 0;
    virtual void SetQuality(int quality) = 0;
    virtual void SetServiceMode(int mode) = 0;
    virtual int GetQuality() = 0;
    virtual void AddSearchPath(const char* path) = 0;
    virtual void SetPitchScale(float) {}
    virtual void SetEnabled(int on) { enabled = on; }
    virtual int GetEnabled() { return enabled; }
    // Null when the system is not running or desc is null. The caller owns the result.
    virtual beepSound* CreateSound(const beepStreamTrack* desc, int loop, int flags) = 0;
    // Null when the system is not running. The caller owns the result.
    virtual beepStream* CreateStream() = 0;

    int32_t enabled = 1;
};

class beepSound {
public:
    virtual ~beepSound() = default;
    // 0 when the sound got a channel, 1 when not (silent, or no channel to be had).
    virtual int Play(int priority, const Vec3* position, const Vec3* velocity, float volume, float pitch,
                     int startNow) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // 0 on success, 1 when the file cannot be read.
    virtual int Load() = 0;
    virtual void Unload() = 0;
    // kStatusOnce, kStatusLooped or kStatusStopped.
    virtual int GetStatus() = 0;
    virtual void SetFilter(int type, float value) = 0;

    // Full volume up to ambient metres, then falling off over range with the given shape
    // (0 = 1/distance, 1 = its cube). A range of 0 or less counts as 1.
    void SetRolloff(float range, float shape, float ambient);

    enum : int { kStatusOnce = 0, kStatusLooped = 1, kStatusStopped = 2 };

    KovUtility::SmartString name;
    int32_t reserved1 = -1;
    int32_t reserved2 = -1;
    int32_t loop = 0; // 1 loops, anything else plays once
    int32_t flags = 0;
    // Attenuation a = rolloffScale x distance + rolloffOffset (see SetRolloff); the
    // defaults are range 100, ambient 2.5, shape 0.5.
    float rolloffScale = 0.01f;
    float rolloffOffset = 0.975f;
    float rolloffShape = 0.5f;
};

class beepStream {
public:
    virtual ~beepStream() = default;
    // Plays count (1 to 3) tracks, or with append adds them to the play-list.
    virtual void Play(const beepStreamTrack* tracks, int count, bool append) = 0;
    virtual bool IsPlaying() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Once a frame: moves to the next track when the current one has ended.
    virtual void Update() = 0;
    virtual void SetVolume(float v) { volume = v; }

    float volume = 1.0f;
};

} // namespace beepSoundSystem
