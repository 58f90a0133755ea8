#pragma once
// The track's ambient sounds. The scene marks some instances as sound sources (their
// SPECIAL2 value): crowds in the grandstands, air horns, public-address loudspeakers,
// reverberant places and, through the steward, the pit-exit light. Each gets an emitter
// that loads its samples once and fires on its own timer while its instance is visible
// to the active camera. A crowd level between 0.25 and 1, following the session, drives
// how loud the crowds are and how often the air horns blow.
#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Vec3.h"

namespace beepSoundSystem {
class beepSound;
}

namespace tarn {

class cubeInstance;

class AmbientSoundEmitterBase {
public:
    // An interval of 0 or less becomes 1 s; the first tick comes up to 1.5 s later than
    // the interval, so that emitters of one scene do not fire together.
    explicit AmbientSoundEmitterBase(float interval);
    virtual ~AmbientSoundEmitterBase() = default;
    AmbientSoundEmitterBase(const AmbientSoundEmitterBase&) = delete;
    AmbientSoundEmitterBase& operator=(const AmbientSoundEmitterBase&) = delete;

    // 0 when the emitter is ready, non-zero when it cannot play.
    virtual int Load() { return 0; }
    virtual void Release() {}
    // The emitter's action when its timer runs out.
    virtual void Trigger() = 0;

    // Binds the emitter to its instance, placed at the centre of the instance's first
    // geometry, and loads it; 1 for no instance, else Load's result.
    int Attach(cubeInstance* instance);
    // Counts the timer down by the simulation step; at 0 it starts again and the emitter
    // fires when its instance is visible to the active camera.
    void Update();

    cubeInstance* instance = nullptr;
    Vec3 position;
    float interval = 1.0f;
    float timer = 0.0f;
};

using AmbientSoundPtr = std::unique_ptr<beepSoundSystem::beepSound>;

// A grandstand crowd: one looped noise, or one of three when the game has four crowd
// noises, at the crowd level.
class AmbientSoundCrowd : public AmbientSoundEmitterBase {
public:
    AmbientSoundCrowd();
    ~AmbientSoundCrowd() override;
    int Load() override;
    void Release() override;
    void Trigger() override;

    int32_t variant = 0;
    int32_t requestedKind = 0;
    AmbientSoundPtr sounds[3];
};

// Air horns in the crowd: blown now and then, more often the livelier the crowd.
class AmbientSoundAirHorns : public AmbientSoundEmitterBase {
public:
    AmbientSoundAirHorns();
    ~AmbientSoundAirHorns() override;
    int Load() override;
    void Release() override;
    void Trigger() override;

    AmbientSoundPtr horns[3];
};

// A place that echoes: the reverb is on while the listener is within 10 m of it.
class AmbientSoundReverb : public AmbientSoundEmitterBase {
public:
    AmbientSoundReverb();
    void Trigger() override;
};

// A public-address loudspeaker with three clips in turn.
class AmbientSoundAnnouncer : public AmbientSoundEmitterBase {
public:
    AmbientSoundAnnouncer();
    ~AmbientSoundAnnouncer() override;
    int Load() override;
    void Release() override;
    void Trigger() override;

    int32_t current = 0;
    AmbientSoundPtr clips[3];
};

// The pit-exit light's horn: it never fires by itself, only when triggered.
class AmbientSoundPitHorn : public AmbientSoundEmitterBase {
public:
    AmbientSoundPitHorn();
    ~AmbientSoundPitHorn() override;
    int Load() override;
    void Release() override;
    void Trigger() override;

    AmbientSoundPtr horn;
};

// A new emitter of a scene's type number (1 crowd, 2 air horns, 5 reverb, 6 announcer,
// 7 pit horn), or null for any other.
AmbientSoundEmitterBase* CreateAmbientEmitter(unsigned type);

// The sound manager's ambient set: the session's emitters, the crowd level and its timer.
class AmbientSounds {
public:
    using EmitterList = std::vector<std::unique_ptr<AmbientSoundEmitterBase>>;

    // Session load: an emitter for every marked top-level instance of the track scene.
    static void Setup();
    // Each frame while sound runs: the crowd level every 0.4 s, then every emitter.
    static void Update();
    // Session end: every emitter deleted.
    static void Release();
    // Sounds the pit-exit light's horn at its next update when the light is in view.
    static void TriggerPitHorn();
    // Moves the crowd level toward the session's target, by at most min(x / 8, 0.05).
    static void UpdateCrowdLevel(float x);
    // The crowd level the session calls for now.
    static float GetCrowdTarget();

    // Null while the session has no emitter.
    static const EmitterList* GetEmitters();
    static float GetCrowdLevel();
    static void SetCrowdLevel(float level);
    static float GetLevelTimer();
    static void SetLevelTimer(float seconds);
    // The session time of the last pit horn; the steward sounds it at most every 3 s.
    static float GetLastPitHornTime();
    static void SetLastPitHornTime(float time);
    // How often the pit horn was asked for since the last reset.
    static int GetPitHornCount();
    // Back to program start, the emitters deleted (tests).
    static void Reset();
};

} // namespace tarn
