#pragma once
// A particle system of a scene (smoke, sparks, spray). Scenes own them in three lists;
// emitting and drawing particles come with the engine's effects, and with them the
// vertex and index buffers; what stands here is what a lost device and the scene passes
// need of a system.
#include <cstdint>

namespace tarn {

class cubeScene;

class cubeView;

class cubeParticleSystem {
public:
    cubeParticleSystem() = default;
    virtual ~cubeParticleSystem() = default;
    cubeParticleSystem(const cubeParticleSystem&) = delete;
    cubeParticleSystem& operator=(const cubeParticleSystem&) = delete;

    static constexpr uint32_t kBuffersMade = 0x200000;
    static constexpr uint32_t kBuffersFilled = 0x100000;

    // Makes the system's device buffers unless it has them; 0 or -1.
    virtual int CreateDeviceData(int /*unused*/, cubeScene* /*scene*/)
    {
        flags |= kBuffersMade;
        return 0;
    }
    // Gives up the system's device buffers.
    virtual void ReleaseDeviceData() { flags &= ~(kBuffersMade | kBuffersFilled); }
    // Draws the system's particles for the view; there are none to draw yet.
    virtual void Draw(cubeScene* /*scene*/, cubeView* /*view*/) {}

    uint32_t flags = 0;
    // In the scene's third list: non-zero systems are drawn before the translucent level,
    // the others after it.
    uint32_t switchWord = 0;
};

} // namespace tarn
