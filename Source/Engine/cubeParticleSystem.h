#pragma once
// A particle system of a scene (smoke, sparks, spray). Scenes own them in three lists;
// emitting and drawing particles come with the engine's effects.
namespace tarn {

class cubeParticleSystem {
public:
    cubeParticleSystem() = default;
    virtual ~cubeParticleSystem() = default;
    cubeParticleSystem(const cubeParticleSystem&) = delete;
    cubeParticleSystem& operator=(const cubeParticleSystem&) = delete;
};

} // namespace tarn
