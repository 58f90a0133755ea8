#pragma once
// A projector: throws a texture from a light onto the scene, following an instance.
// Instances only mark and release projectors; projecting comes with the engine's effects.
#include <cstdint>

namespace tarn {

class cubeInstance;
class cubeLight;
class cubeTexture;

class cubeProjector {
public:
    cubeProjector() = default;
    ~cubeProjector() { Release(); }
    cubeProjector(const cubeProjector&) = delete;
    cubeProjector& operator=(const cubeProjector&) = delete;

    // The projected texture must be drawn again before it is next used.
    void MarkTextureRefresh() { textureRefresh = true; }
    // Lets go of the instance and the texture; 0.
    int Release()
    {
        attachedTo = nullptr;
        return 0;
    }

    // The device was lost: the video copy of the projected texture goes (render targets
    // too), and the projector is marked as having lost it. 0.
    int ReleaseDeviceData();
    // The main light changed: the projection matrices follow it. Projecting comes with
    // the engine's effects, so there is nothing to recompute yet.
    void UpdateForLight(cubeLight* /*light*/) {}

    static constexpr uint32_t kDeviceDataLost = 0x4;

    cubeInstance* attachedTo = nullptr;
    bool textureRefresh = false;
    uint32_t flags = 0;
    cubeTexture* texture = nullptr; // the projected texture, frame 0; not owned
    // Where the projector throws its texture, in world space (the projector registers
    // hand it to the programs negated, towards the projector).
    float direction[3] = {0.0f, 0.0f, 1.0f};
};

} // namespace tarn
