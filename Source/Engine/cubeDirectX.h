#pragma once
// The display device: the engine's graphics device over the graphics layer (OpenGL in a
// window, OpenGL without a display, or the layer's null back end). It lists adapters and
// their modes, creates and re-creates the layer's device for a display mode, chooses the
// formats the engine renders into, reads the capabilities into the flag word and makes
// the device's own buffers and default states. Drawing, buffer pools, textures and the
// frame come with their own work and keep the base bodies until then.
#include <cstdint>
#include <map>
#include <string>

#include "Engine/cubeGraphicsDevice.h"

namespace tarn {

// A pre-transformed screen vertex (28 bytes): position, reciprocal w, colour, u, v.
struct cubeScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

class cubeDirectX : public cubeGraphicsDevice {
public:
    // Mode limits of a new device, and those a vendor 0x104A adapter is held to.
    static constexpr int kMinModeWidth = 800;
    static constexpr int kMinModeHeight = 600;
    static constexpr int kMaxModeWidth = 16000;
    static constexpr int kMaxModeHeight = 12000;
    static constexpr uint32_t kLimitedVendor = 0x104A;
    static constexpr int kLimitedWidth = 1024;
    static constexpr int kLimitedHeight = 768;
    // The device-owned buffers.
    static constexpr int kScreenVertexCount = 64;
    static constexpr int kWorldVertexCount = 1024;
    static constexpr int kWorldVertexSize = 64;
    static constexpr int kBoxIndexCount = 24;
    static constexpr int kSpareDepthSize = 512;

    cubeDirectX();
    ~cubeDirectX() override;

    // ---- Operations this device changes ----
    int InitAPI() override;
    int ShutdownAPI() override;
    int EnumerateAdapters(int unused) override;
    int EnumerateModes(cubeAdapter* adapter) override;
    int CreateOrResetDevice(cubeAdapter* adapter, void* window, int width, int height, int format, uint32_t modeFlags,
                            uint32_t sampleBits, int refresh) override;
    int GetDesktopMode(int* width, int* height, int* format) override;
    int ReleaseDevice(int unused = 0) override;
    void SetModeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override;
    int CheckShaderSupport(cubeAdapter* adapter, uint32_t vertexVersion, uint32_t pixelVersion) override;
    plat::gfx::Device* GetAPIDevice() override { return device_; }
    void FormatFromPixelFormat(int* format, int code, int bits) override;
    void PixelFormatFromFormat(int format, int* bits, int* code) override;
    int GetTextureFormat(int bits, bool alpha) override;
    int GetTextureFormatAlt(int bits, bool alpha) override;
    int GetAvailableTextureMemory() override;
    int GetAdapterIdText(const cubeAdapterInfo* adapter, char* text, size_t size) override;
    int CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    int CreateZBuffer(cubeAdapter* adapter, cubeSurface* record, int multisampleType, int quality) override;
    int ReleaseZBuffer(cubeSurface* record) override;
    int GetRenderTargetFormat(int choice) override;
    uint32_t GetColorWriteMask() override { return colorWriteMask_; }
    int Present() override;
    uint32_t GetDXTSupport() override;
    int HasProjectedCubeMaps() override;
    int HasAnisotropicFiltering() override;
    int GetMaxAnisotropy() override { return maxAnisotropy_; }
    void SetShaderFlags(uint32_t value) override;

    // ---- What the device keeps (read by tests and the later render work) ----
    plat::gfx::Api* GetAPI() const { return api_; }
    const plat::gfx::PresentParams& GetPresentParams() const;
    const cubeScreenVertex* GetScreenQuad() const { return screenQuad_; }
    plat::gfx::Buffer* GetScreenVertexBuffer() const { return screenVertices_; }
    plat::gfx::Buffer* GetWorldVertexBuffer() const { return worldVertices_; }
    plat::gfx::Buffer* GetBoxIndexBuffer() const { return boxIndices_; }
    uint32_t GetBlendWordCache() const { return blendWord_; }
    uint32_t GetAlphaReferenceCache() const { return alphaReference_; }
    int GetSamplerCount() const { return samplerCount_; }
    int GetDisplayFormat() const { return displayFormat_; }
    void GetModeLimits(int* minWidth, int* minHeight, int* maxWidth, int* maxHeight) const;
    HiResTimer* GetFrameTimer() const { return frameTimer_; }
    HiResTimer* GetGammaTimer() const { return gammaTimer_; }

private:
    int ReadCaps(int ordinal, plat::gfx::Caps* caps);
    void ChooseFormats(int ordinal);
    int FullScreenFormatFlags(int ordinal);
    // Reports a failed layer call as "D3D::<call>::<result name>"; -1.
    int LayerFailure(const char* call, int result);
    int CreateDepthSurface(int ordinal, int displayFormat, cubeSurface* record, int colourFormat, int type, int quality);

    plat::gfx::Api* api_ = nullptr;
    plat::gfx::Device* device_ = nullptr;
    plat::gfx::PresentParams* presentParams_;
    std::map<std::string, void*> effects_; // filled by the effects work
    HiResTimer* gammaTimer_ = nullptr;
    HiResTimer* frameTimer_ = nullptr;
    float fadeDuration_ = 0.0f;
    uint16_t gammaRamps_[2][3][256] = {};
    uint8_t inFrame_ = 0;
    uint8_t deviceLost_ = 0;
    uint8_t deviceReset_ = 0;
    cubeScreenVertex screenQuad_[4] = {};
    // Mode limits.
    int minWidth_ = kMinModeWidth;
    int minHeight_ = kMinModeHeight;
    int maxWidth_ = kMaxModeWidth;
    int maxHeight_ = kMaxModeHeight;
    // Format choices (graphics-layer formats; 0 none).
    int displayFormat_;
    int renderTargets16_[3] = {};
    int renderTargets32_[3] = {};
    int texture16_ = 0;
    int texture32Opaque_ = 0;
    int texture32Alpha_ = 0;
    uint32_t colorWriteMask_ = 15;
    uint32_t nonMaskableLevels_ = 0;
    int samplerCount_ = 0;
    int maxAnisotropy_ = 0;
    // Render-state caches.
    uint32_t renderFlags_ = 0;
    uint32_t blendWord_ = 0;
    uint32_t alphaReference_ = 0;
    uint32_t renderStates_[256] = {};
    bool renderStatesValid_ = false;
    int cullMode_ = 3;
    uint8_t zWrite_ = 1;
    uint8_t clipping_ = 1;
    uint32_t textureFactor_ = 0xFFFFFFFFu;
    uint8_t levelFog_[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t fogCache_ = 0;
    float fogValueCache_ = 0.0f;
    // Device-owned buffers.
    plat::gfx::Buffer* screenVertices_ = nullptr;
    plat::gfx::Buffer* worldVertices_ = nullptr;
    plat::gfx::Buffer* boxIndices_ = nullptr;
};

} // namespace tarn
