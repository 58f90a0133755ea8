#pragma once
// A texture: a surface with the engine's texture bookkeeping, shared by name and freed
// with its last reference.
namespace tarn {

class cubeTexture {
public:
    cubeTexture() = default;
    virtual ~cubeTexture() = default;
    // Releases the texture's device objects; 0.
    int Unload() { return 0; }
};

} // namespace tarn
