#pragma once
// The TV helicopter: a track may hold a scene instance "HELICOPTER" that flies its own
// animation over the track with a rotor sound. The steward makes one for the session
// when the track has the instance, restarts it at a random point of its flight at each
// session start and moves it on with the game time every frame.
#include <memory>

namespace beepSoundSystem {
class beepSound;
}

namespace tarn {

class cubeAnimation;
class cubeInstance;
class cubeMaterial;

class TvHelicopter {
public:
    // The name of the instance in the track's scene.
    static constexpr const char* kInstanceName = "HELICOPTER";

    TvHelicopter();
    ~TvHelicopter();
    TvHelicopter(const TvHelicopter&) = delete;
    TvHelicopter& operator=(const TvHelicopter&) = delete;

    // The track scene's helicopter, initialised; null when the scene has none.
    static std::unique_ptr<TvHelicopter> CreateFromScene();

    // Takes the instance: its rotor sound, its flight animation and its rotor material.
    void Init(cubeInstance* helicopter);
    // A random point of the flight to start from.
    void Restart();
    // t: the game time in seconds. Poses the flight, plays the rotor, and lets the rotor
    // stand still while the game time does.
    void Update(float t);
    // Lets the sound go and forgets the instance.
    void Reset();

    cubeInstance* instance = nullptr;
    std::unique_ptr<beepSoundSystem::beepSound> sound;
    float length = 0.0f; // seconds of the flight, 0 without one
    cubeAnimation* animation = nullptr;
    cubeMaterial* rotorMaterial = nullptr; // "HELI"
    float phase = 0.0f;
    float lastTime;
};

} // namespace tarn
