#pragma once
// The engine's graphics device. This base class is the device without output (the null
// device): the engine makes it when its init record asks for no display, and servers
// and tests run on it. Its operations are virtual; the base bodies do nothing or fall
// back to safe answers, and the display device overrides them.
//
// The device holds the state the engine sets and reads directly (flag word, copy byte,
// mode, shader texts, back-buffer size), the buffer size words, the adapter list and the
// device lock taken while geometry is handed over.
#include <cstddef>
#include <cstdint>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeStageStateCache.h"
#include "Framework/Lock.h"
#include "Framework/PtrList.h"

namespace tarn {

class cubeAdapter;
class cubeFileData;
class cubeGeometry;
class cubeSurface;
struct cubeVertexGroup;
class cubeView;

// Device flag word bits the engine reads or sets.
constexpr uint32_t kDeviceFlagNull = 0x40000000; // the device has no display API behind it
constexpr uint32_t kDeviceFlagDXTBits = 0xF8000;  // one bit per supported DXT1..DXT5 format

// One display adapter as the device lists it.
struct cubeAdapterInfo {
    static constexpr int kDescriptionSize = 256;

    uint32_t formatFlags = 0;
    int32_t ordinal = 0;
    uint8_t deviceIdentifier[16] = {};
    uint64_t driverVersion = 0;
    char description[kDescriptionSize] = {}; // at most 255 characters
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
    int32_t reserved = 0;
};

class cubeGraphicsDevice : public cubeBase, public cubeErrorTrack {
public:
    static constexpr int kTextSize = 256; // shader folder and archive, with terminator

    cubeGraphicsDevice();
    virtual ~cubeGraphicsDevice();
    cubeGraphicsDevice(const cubeGraphicsDevice&) = delete;
    cubeGraphicsDevice& operator=(const cubeGraphicsDevice&) = delete;

    // The window is inactive (minimised or without focus): the game skips presenting.
    static void SetInactive(bool inactive);
    static bool IsInactive();

    // ---- State the engine sets and reads ----
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    void AddFlags(uint32_t bits) { flags_ |= bits; }
    void ClearFlags(uint32_t bits) { flags_ &= ~bits; }

    // Copy at most 255 characters; a null text stores an empty one.
    void SetShaderFolder(const char* folder);
    void SetShaderArchive(const char* archive);
    const char* GetShaderFolder() const { return shaderFolder_; }
    const char* GetShaderArchive() const { return shaderArchive_; }

    // Each non-negative word replaces the stored one; a negative word keeps it.
    void SetBufferSizes(int32_t a, int32_t b, int32_t c, int32_t d);
    int32_t GetBufferSize(int n) const { return n >= 0 && n < 4 ? bufferSizes_[n] : 0; }

    // Takes the engine's init flags once the display API object exists.
    void Setup(uint32_t initFlags) { initFlags_ = initFlags; }
    uint32_t GetInitFlags() const { return initFlags_; }

    uint8_t copy = 1;           // the engine's "copy" byte
    int32_t mode = 0;           // device mode (2 or 3 when the init flags ask for one)
    float modeFactors[2] = {};  // the mode's two floats
    cubeView* currentView = nullptr;
    int32_t backBufferWidth = 0;
    int32_t backBufferHeight = 0;
    int32_t currentFormat = 255;  // the current mode's pixel format; 255 none
    uint8_t managesMoveableGeometry = 0;

    Lock& GetLock() { return lock_; }

    // ---- Adapter list ----
    // Appends a record the list then owns; the first record added becomes the cursor.
    int AddAdapter(cubeAdapterInfo* adapter);
    void RemoveAdapter(cubeAdapterInfo* adapter);
    int GetAdapterCount() const { return adapters_.GetCount(); }
    // -1 when no cursor is set, else the number of records before it.
    int GetCurrentAdapterIndex() const { return currentAdapter_; }
    // The record at position n, null outside 0 to count - 1.
    cubeAdapterInfo* GetAdapter(int n) const { return adapters_.GetAt(n); }

    // ---- Operations (the display device overrides them) ----
    // Creates the display API object; 0 or -1.
    virtual int InitAPI();
    virtual int ShutdownAPI();
    virtual void ClearFog();
    // Appends one record per usable adapter; the base lists none.
    virtual int EnumerateAdapters(int unused);
    // Fills an engine adapter record with its format support and modes.
    virtual int EnumerateModes(cubeAdapter* adapter);
    // Writes the identifier text of an adapter (empty on the base device).
    virtual void GetAdapterIdText(const cubeAdapterInfo* adapter, char* text, size_t size);
    // Releases everything tied to the display API device, then the device.
    virtual int ReleaseDevice();
    virtual int DestroyRenderWindow(void* instance, void* applicationWindow, void* renderWindow);
    virtual void SetLodBias(float bias);
    // The engine format the device prefers for a kind at the current depth; 255 none.
    virtual int GetTextureFormat(int kind);

    // Surfaces: create or release the device objects of the surface's kind bits.
    virtual int CreateSurfaceObjects(cubeSurface* surface, int mipLevels);
    virtual int ReleaseSurfaceObjects(cubeSurface* surface);
    // An image file's width, height, engine format and mip count, from its path or an
    // open file; 0 or -1.
    virtual int GetImageInfo(const char* path, cubeFileData* file, int* width, int* height, int* format, int* levels);
    // True for a DDS image, given its path or its data.
    virtual bool IsDDSImage(const char* path, const void* data, int size);
    // Loads the image's data into the surface's objects of the given kinds, skipping the
    // file's first skipLevels mip levels; 0 or -1.
    virtual int LoadImageFromMemory(cubeSurface* surface, const char* path, cubeFileData* file, int skipLevels, uint32_t kinds);
    // Fills every mip level (and face) of one object kind of destination from source,
    // turning the colour key into transparent black; 0 or -1.
    virtual int CopyTextureLevels(cubeSurface* source, uint32_t sourceKind, cubeSurface* destination, uint32_t destinationKind, uint32_t flags);
    virtual int CopyRect(cubeSurface* destination, int x, int y, cubeSurface* source, int sourceX, int sourceY, int width, int height,
                         int copyMode, int sourceWidth, int sourceHeight);
    virtual int FillRect(cubeSurface* surface, int x, int y, int width, int height, uint32_t colour);
    // The pixels of one level of one object kind, or null.
    virtual void* LockSurface(cubeSurface* surface, uint32_t kind, int level, uint32_t lockFlags);
    virtual void UnlockSurface(cubeSurface* surface, uint32_t kind, int level, uint32_t lockFlags);
    // Writes the surface as an image file; without a name, a time-stamped capture in the
    // engine's capture folder.
    virtual int SaveSurfaceToFile(cubeSurface* surface, const char* name, int left, int top, int right, int bottom);
    // Geometry buffers: built or refreshed for a geometry, and released again. The base
    // device keeps none.
    virtual void PrepareGeometry(cubeGeometry* geometry);
    virtual void ReleaseGeometryBuffers(cubeGeometry* geometry);
    // Fills a cube texture with the normalisation cube (NormalizationCubeTexel per texel);
    // the base device has no pixels to fill. 0 or -1.
    virtual int FillNormalizationCube(cubeSurface* texture);
    // The DXT bits of the flag word: nonzero when any compressed format is supported.
    uint32_t GetDXTSupport() const { return flags_ & kDeviceFlagDXTBits; }
    bool HasCompressedFormats() const { return GetDXTSupport() != 0; }

    // ---- Shaders ----
    // The library objects and the four default shaders; 0, or -1 (reported) when a
    // default shader cannot be made.
    virtual int CreateShaders();
    // Destroys every shader and library object; 0.
    virtual int ReleaseShaders();
    // Chooses a vertex group's shader (stored in the group, null when none) and sets its
    // material's current level: the base device always takes "L0NOLIGHTING" at level 1.
    // 0, or -1 when there is no such shader.
    virtual int AssignDefaultShader(cubeVertexGroup* group);
    // A new shader with pass 0, appended to the shader list; null (reason recorded) when
    // the pass cannot be made.
    virtual cubeShader* CreateShader(const char* name, int kind, const char* description, const char* vertexName,
                                     const char* pixelName, const char* longDescription, int isPublic);
    // Appends a pass of the two named library objects; 0 or -1.
    virtual int SetShaderPass(cubeShader* shader, int pass, const char* vertexName, const char* pixelName);
    virtual int GetShaderCount();
    // Null for n < 0 or n >= count.
    virtual cubeShader* GetShaderAt(int n);
    // Upper-cased, old four-character ids translated, compared without regard to case;
    // kind 0 accepts any kind.
    virtual cubeShader* FindShader(const char* name, int kind);
    // The base device writes nothing.
    virtual void GetShaderCaps(int* vertexCode, int* pixelCode, int* combinedCode);
    cubeShaderLibrary& GetShaderLibrary() { return shaderLibrary_; }

    // ---- Stage and sampler caches ----
    static constexpr int kStageCount = 8;
    cubeStageStateCache& GetStageCache(int n) { return stageCaches_[n & (kStageCount - 1)]; }
    cubeSamplerStateCache& GetSamplerCache(int n) { return samplerCaches_[n & (kStageCount - 1)]; }
    // Invalidates every cache; done at start and after each device reset.
    void ResetStateCaches();

private:
    static constexpr int32_t kDefaultBufferSizes[4] = {0, 0, 16000, 12000};

    uint32_t flags_ = 0;
    uint32_t initFlags_ = 0;
    char shaderFolder_[kTextSize] = {};
    char shaderArchive_[kTextSize] = {};
    int32_t bufferSizes_[4] = {kDefaultBufferSizes[0], kDefaultBufferSizes[1], kDefaultBufferSizes[2], kDefaultBufferSizes[3]};
    int32_t fogActive_ = 0;
    float lodBias_ = 0.0f;
    PtrList<cubeAdapterInfo> adapters_;
    int currentAdapter_ = -1;
    Lock lock_;
    PtrList<cubeShader> shaders_;
    cubeShaderLibrary shaderLibrary_;
    cubeStageStateCache stageCaches_[kStageCount];
    cubeSamplerStateCache samplerCaches_[kStageCount];
};

// The display device. Drawing comes with the OpenGL back end; until then it behaves as
// the base device, without the null marker.
class cubeDirectX : public cubeGraphicsDevice {
public:
    cubeDirectX() = default;
};

} // namespace tarn
