#pragma once
// A scene: the instances, views and lights that are drawn together. Scenes are loaded
// from scene files; the engine's scene list owns them.
namespace tarn {

class cubeScene {
public:
    cubeScene() = default;
    virtual ~cubeScene() = default;
    // Releases everything the scene loaded; 0.
    int Unload() { return 0; }

    // Lighting settings read by the colour products (cubeMath); the scene loader and the
    // video manager's settings fill them.
    float ambientColor[3] = {0.525f, 0.525f, 0.525f};
    // The two shadow-colour factors s and k of cubeMath::ShadowColor.
    float shadowFactorS = 1.0f;
    float shadowFactorK = 1.0f;
};

} // namespace tarn
