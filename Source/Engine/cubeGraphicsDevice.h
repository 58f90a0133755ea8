#pragma once
// The engine's graphics device. This base class is the device without output (the null
// device): the engine makes it when its init record asks for no display, and servers
// and tests run on it. Its 168 operations are virtual and keep one fixed order; the base
// bodies do nothing or fall back to safe answers, and the display device (cubeDirectX,
// below) overrides them.
//
// The device holds the state the engine sets and reads directly (flag word, copy byte,
// mode, shader texts, back-buffer size), the buffer size words, the adapter list, the
// eight texture-stage and sampler caches, the reset callbacks and the device lock taken
// while geometry is handed over.
#include <cstddef>
#include <cstdint>
#include <set>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeQuery.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeStageStateCache.h"
#include "Engine/cubeVertexBuffer.h"
#include "Framework/Lock.h"
#include "Framework/PtrList.h"

class HiResTimer;

namespace plat::gfx {
class Api;
class Buffer;
class Device;
struct Caps;
struct PresentParams;
} // namespace plat::gfx

namespace tarn {

class cubeAdapter;
struct cubeDebugSettings;
class cubeFileData;
class cubeGeometry;
class cubeInstance;
class cubeMaterial;
class cubeProjector;
class cubeScene;
class cubeShader;
class cubeSurface;
class cubeTexture;
struct cubeVertexGroup;
class cubeView;
// Made by the query, particle and declaration work.
class cubeParticleSystem;
class cubeVertexDeclaration;
class cubeTextReader;

// The device's names for the stage and sampler caches.
using cubeTextureStage = cubeStageStateCache;
using cubeSamplerState = cubeSamplerStateCache;

// Device flag word bits (cubeGDevFlags).
constexpr uint32_t kDeviceFlagMipLinear = 0x1;
constexpr uint32_t kDeviceFlagMinAnisotropic = 0x2;
constexpr uint32_t kDeviceFlagShaderLevels = 0x1C;   // written by SetShaderFlags
constexpr uint32_t kDeviceFlagDotProduct3 = 0x20;
constexpr uint32_t kDeviceFlagSelectModulate = 0x40;
constexpr uint32_t kDeviceFlagSoftwareVertices = 0x80;
constexpr uint32_t kDeviceFlagDepthBias = 0x100;
constexpr uint32_t kDeviceFlagTableFog = 0x1000;
constexpr uint32_t kDeviceFlagVertexFog = 0x2000;
constexpr uint32_t kDeviceFlagMagAnisotropic = 0x4000;
constexpr uint32_t kDeviceFlagDXT1 = 0x8000;         // DXT2..DXT5 follow bit by bit
constexpr uint32_t kDeviceFlagDXTBits = 0xF8000;     // one bit per supported DXT1..DXT5 format
constexpr uint32_t kDeviceFlagProjectedCube = 0x100000;
constexpr uint32_t kDeviceFlagMipMaps = 0x200000;
constexpr uint32_t kDeviceFlagMipCubeMaps = 0x400000;
constexpr uint32_t kDeviceFlagMipVolumes = 0x800000;
constexpr uint32_t kDeviceFlagResources = 0x10000000; // the device's own buffers and states exist
constexpr uint32_t kDeviceFlagNull = 0x40000000;      // the device has no display API behind it

// Transform kinds of SetTransform.
constexpr int kTransformKindWorld = 1;
constexpr int kTransformKindView = 2;
constexpr int kTransformKindProjection = 4;

// The engine's render-flag word, as ApplyRenderFlags reads it.
constexpr uint32_t kRenderAlphaTest = 0x1;
constexpr uint32_t kRenderNoCulling = 0x4;
constexpr uint32_t kRenderFlatShading = 0x10;
constexpr uint32_t kRenderFlatShadingToo = 0x20;
constexpr uint32_t kRenderGouraudShading = 0x100;
constexpr uint32_t kRenderSpecular = 0x400;
constexpr uint32_t kRenderBlending = 0x800;
constexpr uint32_t kRenderAdditive = 0x1000;

// Mode flags of CreateOrResetDevice and SetVideoMode.
constexpr uint32_t kModeWindowed = 0x1;
constexpr uint32_t kModeFullScreen = 0x2;
constexpr uint32_t kModeVerticalSync = 0x40;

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

// A line record of the line draws: two end points x, y, z and an ARGB colour for each
// (32 bytes). The colours are read only when the draw's colour is the marker below;
// any other value, 0 included, colours every line.
struct cubeScreenLine {
    float x0, y0, z0;
    float x1, y1, z1;
    uint32_t colours[2];
};
using cubeLineRecord = cubeScreenLine;
constexpr uint32_t kLineColourMarker = 0x18273645u;

// ---- Draw rows ----
// One shader queued in a draw row, with the binding that queued it first.
struct cubeDrawRowEntry {
    cubeShader* shader;
    void* binding;
};
// The entries of one row in queueing order; capacity follows the growth rule of
// AppendRowEntry rather than the vector's own.
struct cubeDrawRow {
    int32_t count = 0;
    std::vector<cubeDrawRowEntry> entries; // size() is the capacity
};

class cubeGraphicsDevice : public cubeBase, public cubeErrorTrack {
public:
    static constexpr int kTextSize = 256; // shader folder and archive, with terminator
    static constexpr uint32_t kDefaultShadowColour = 0x80000000u;
    using ResetCallback = void (*)();

    cubeGraphicsDevice();
    virtual ~cubeGraphicsDevice();
    cubeGraphicsDevice(const cubeGraphicsDevice&) = delete;
    cubeGraphicsDevice& operator=(const cubeGraphicsDevice&) = delete;

    // The program lost (true) or regained (false) the focus. In full-screen play losing
    // it sets the engine's display device's lost switch, so that the device skips drawing
    // and presenting until it recovers; regaining it clears the switch. Without a device
    // only the program's state is kept.
    static void SetInactive(bool inactive);
    static bool IsInactive();

    // ---- State the engine sets and reads ----
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    void AddFlags(uint32_t bits) { flags_ |= bits; }
    void ClearFlags(uint32_t bits) { flags_ &= ~bits; }
    // The last result of any graphics-layer call.
    int32_t GetLastResult() const { return lastResult_; }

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
    cubeSurface* screenTarget = nullptr; // the back buffer, set by the engine
    int32_t backBufferWidth = 0;
    int32_t backBufferHeight = 0;
    int32_t currentFormat = 255;  // the current mode's pixel format; 255 none
    uint8_t windowed = 0;         // the current mode is windowed
    uint8_t managesMoveableGeometry = 0;
    uint8_t skipDescriptionFiles = 1;

    Lock& GetLock() { return lock_; }
    bool HasCompressedFormats() { return GetDXTSupport() != 0; }

    // ---- Members beside the table ----
    // Unbinds the texture from every sampler holding it; true when one did.
    bool UnbindTexture(cubeTexture* texture);
    void AddResetCallback(ResetCallback callback);
    void RemoveResetCallback(ResetCallback callback);
    const std::set<ResetCallback>& GetResetCallbacks() const { return resetCallbacks_; }
    static constexpr int kStageCount = 8;
    cubeTextureStage& GetTextureStage(int n) { return stageCaches_[n & (kStageCount - 1)]; }
    cubeSamplerState& GetSamplerState(int n) { return samplerCaches_[n & (kStageCount - 1)]; }
    cubeStageStateCache& GetStageCache(int n) { return GetTextureStage(n); }
    cubeSamplerStateCache& GetSamplerCache(int n) { return GetSamplerState(n); }
    // Invalidates every cache; done at start and after each device reset.
    void ResetStateCaches();
    cubeShaderLibrary& GetShaderLibrary() { return shaderLibrary_; }
    // The device's queries (owned).
    PtrList<cubeQuery>& GetQueryList() { return queries_; }
    bool InScene() const { return inScene_ != 0; }
    // The buffer pools (filled by the display device).
    cubeBufferPools& GetPools() { return pools_; }
    int32_t FogActive() const { return fogActive_; }

    // ================= The 168 operations, in their fixed order =================
    // Adapter list: the list owns what AddAdapter appends; the first record added
    // becomes the cursor, and nothing else moves it.
    virtual int AddAdapter(cubeAdapterInfo* adapter);
    virtual void RemoveAdapter(cubeAdapterInfo* adapter);
    // Surfaces of texture records (the textures work fills these).
    virtual int GetBestVolume(cubeSurface* record, void** out, int level, uint32_t kind);
    virtual int GetBestSurface(cubeSurface* record, void** out, int level, uint32_t kind, int face);
    virtual void ReleaseBestSurface(cubeSurface* record, void* surface, uint32_t kind);
    // Render state and geometry binding. A chunk is one vertex group of a geometry; a
    // stream set is the vertex buffer object whose streams it is drawn from.
    virtual int ApplyRenderFlags(uint32_t renderFlags, uint32_t blendWord, uint32_t alphaReference);
    virtual void SetupGeometry(cubeVertexGroup* chunk, cubeView* view, cubeVertexBuffer* streams, cubeShader* shader);
    virtual void SetStreams(cubeVertexGroup* chunk, cubeVertexBuffer* streams = nullptr);
    virtual int SetVertexStream(cubeVertexStream* stream);
    virtual int SetIndexStream(cubeIndexBuffer* buffer);
    // passType 0, 1 or 2 chooses the pass's vertex shader (cubeShader::GetPassVertexShader).
    virtual void SetShader(cubeVertexGroup* chunk, cubeShader* shader, int pass, int passType);
    virtual void SetRenderState(int state, uint32_t value);
    // True when every stage texture of the material's current level is resident.
    virtual bool SetMaterialStages(cubeMaterial* material, cubeVertexGroup* chunk);
    virtual void SpareA();
    virtual void SpareB();
    virtual void SpareC();
    virtual void SpareD();
    virtual void SpareE();
    // zWrite is the level's depth-writing switch; clear empties the level's row once drawn.
    virtual int DrawRenderLevel(cubeScene* scene, cubeView* view, int level, bool zWrite, bool clear);
    virtual void SetZWrite(bool on);
    virtual void CopyRectKeyed(const void* source, int sourcePitch, void* destination, int destinationPitch, int width,
                               int height, uint32_t colourKey, int format);
    virtual void FillRect32(void* bits, int pitch, int width, int height, uint32_t colour, int format);
    // The debug view of the instance's geometry (its debug word says what), sized by the
    // settings; the view places the instance's name on the screen.
    virtual void DrawDebugGeometry(const cubeDebugSettings* settings, cubeView* view, cubeInstance* instance,
                                   cubeGeometry* geometry);
    // Creates the display API object; 0 or -1.
    virtual int InitAPI();
    virtual int ShutdownAPI();
    virtual void ClearFog();
    virtual void SpareF();
    virtual int SpareG();
    // Appends one record per usable adapter; the base lists none.
    virtual int EnumerateAdapters(int unused);
    // Fills an engine adapter record with its format support and modes.
    virtual int EnumerateModes(cubeAdapter* adapter);
    virtual int CreateOrResetDevice(cubeAdapter* adapter, void* window, int width, int height, int format,
                                    uint32_t modeFlags, uint32_t sampleBits, int refresh);
    // Outputs may be null.
    virtual int GetDesktopMode(int* width, int* height, int* format);
    // Releases everything tied to the display API device, then the device.
    virtual int ReleaseDevice(int unused = 0);
    // A negative value keeps the current limit.
    virtual void SetModeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
    virtual int CheckShaderSupport(cubeAdapter* adapter, uint32_t vertexVersion, uint32_t pixelVersion);
    // Registers the window class and creates the render window; both outputs receive it.
    virtual int CreateRenderWindow(void* instance, void* windowProc, int width, int height, int windowedMode,
                                   void** window, void** windowAgain, int show);
    virtual int DestroyRenderWindow(void* instance, void* applicationWindow, void* renderWindow);
    virtual const int32_t* GetViewportRecord();
    virtual void SetViewportRecord(int32_t left, int32_t top, int32_t width, int32_t height, int32_t nearValue,
                                   int32_t farValue);
    virtual cubeSurface* GetRenderTarget();
    virtual void SetRenderTargetRecord(cubeSurface* record);
    virtual plat::gfx::Device* GetAPIDevice();
    // Outputs may be null; the format output is a graphics-layer format.
    virtual void FormatFromPixelFormat(int* format, int code, int bits);
    virtual void PixelFormatFromFormat(int format, int* bits, int* code);
    virtual int GetTextureFormat(int bits, bool alpha);
    virtual int GetTextureFormatAlt(int bits, bool alpha);
    virtual int GetAvailableTextureMemory();
    virtual int GetInitialTextureMemory();
    virtual int GetAdapterCount();
    // -1 when no cursor is set, else the number of records before it.
    virtual int GetCurrentAdapterIndex();
    // The record at position n, null outside 0 to count - 1.
    virtual cubeAdapterInfo* GetAdapter(int n);
    // Writes the identifier text (36 characters and a terminator) into text of size
    // bytes; 0, or -1 with nothing written when it does not fit. The base writes "".
    virtual int GetAdapterIdText(const cubeAdapterInfo* adapter, char* text, size_t size);
    virtual void SpareH();
    virtual void SetColorWriteMask(uint32_t mask);
    virtual uint32_t GetColorWriteMask();
    // Surfaces: create or release the device objects of the surface's kind bits.
    virtual int CreateSurfaceObjects(cubeSurface* surface, int mipLevels);
    virtual int ReleaseSurfaceObjects(cubeSurface* surface);
    virtual int ValidateSurfaceObjects(cubeSurface* surface, uint32_t kinds);
    virtual int CreateTexture(cubeSurface* record, int levels, uint32_t usage, int format, int pool);
    // Writes the surface as an image file; without a name, a time-stamped capture in the
    // engine's capture folder.
    virtual int SaveSurfaceToFile(cubeSurface* surface, const char* name, int left, int top, int right, int bottom);
    virtual int CreateDeviceResources();
    virtual void ReleaseDeviceResources();
    virtual int CreateZBuffer(cubeAdapter* adapter, cubeSurface* record, int multisampleType, int quality);
    virtual int ReleaseZBuffer(cubeSurface* record);
    // Fills every mip level (and face) of one object kind of destination from source,
    // turning the colour key into transparent black; 0 or -1.
    virtual int CopyTextureLevels(cubeSurface* source, uint32_t sourceKind, cubeSurface* destination, uint32_t destinationKind,
                                  uint32_t flags);
    virtual int CopySurface(cubeSurface* source, cubeSurface* destination, int level);
    // Loads the image's data into the surface's objects of the given kinds, skipping the
    // file's first skipLevels mip levels; 0 or -1.
    virtual int LoadImageFromMemory(cubeSurface* surface, const char* path, cubeFileData* file, int skipLevels, uint32_t kinds);
    virtual int SpareI();
    // An image file's width, height, engine format and mip count, from its path or an
    // open file; 0 or -1.
    virtual int GetImageInfo(const char* path, cubeFileData* file, int* width, int* height, int* format, int* levels);
    // True for a DDS image, given its path or its data.
    virtual bool IsDDSImage(const char* path, const void* data, int size);
    virtual void* GetCubeFaceSurface(cubeSurface* record, int face);
    virtual void NextPowerOfTwo(int* value);
    virtual int GetRenderTargetFormat(int choice);
    virtual int GetGeometryDataSize(cubeGeometry* geometry);
    virtual int GetTextureDataSize(cubeSurface* record);
    virtual int CopyRect(cubeSurface* destination, int x, int y, cubeSurface* source, int sourceX, int sourceY, int width,
                         int height, int copyMode, int sourceWidth, int sourceHeight);
    virtual int FillRect(cubeSurface* surface, int x, int y, int width, int height, uint32_t colour);
    // The pixels of one level of one object kind, or null.
    virtual void* LockSurface(cubeSurface* surface, uint32_t kind, int level, uint32_t lockFlags);
    virtual void UnlockSurface(cubeSurface* surface, uint32_t kind, int level, uint32_t lockFlags);
    virtual int RefreshSurface(cubeSurface* record, uint32_t fromKind, uint32_t toKind);
    virtual int RefreshTexture(cubeSurface* record, uint32_t fromKind, uint32_t toKind);
    virtual int EnsureTextureResident(cubeTexture* texture);
    virtual int CreateCacheTexture(cubeTexture* texture);
    // With releaseRenderTargets off a render target keeps its video texture.
    virtual int EvictTexture(cubeTexture* texture, bool releaseRenderTargets);
    virtual int EvictAllTextures();
    virtual void ReleasePolygonBuffers();
    virtual int SpareJ();
    // ---- Buffer pools (cubeDirectXBuffers.cpp; the base keeps no buffers) ----
    // Empties the five lists; 0.
    virtual int ReleaseBufferPools();
    virtual int LockStaticPools();
    // Unlocks the static pools, and the dynamic ones too unless staticOnly is set: the end
    // of a geometry preparation pass.
    virtual void UnlockPools(bool staticOnly);
    // Destroys the pooled objects that are released or no longer used.
    virtual void CompactPools();
    // A range of count vertices of the kind in a dynamic pool (null: the device's), locked
    // for writing; a block below count makes a buffer of exactly count. fresh makes a new
    // buffer for the range alone. 0 with the object and the range's first vertex, or -1
    // (also, without a message, while the device is lost).
    virtual int AllocDynamicVertices(PtrList<cubeVertexBuffer>* pool, int block, int count, uint32_t kind,
                                     cubeVertexBuffer** buffer, int* offset, bool fresh);
    virtual int AllocDynamicIndices(PtrList<cubeIndexBuffer>* pool, int block, int count, cubeIndexBuffer** buffer,
                                    int* offset);
    // A range in a static pool (null: the device's); keyed ranges share a buffer only
    // with the same key. 0 or -1.
    virtual int AllocStaticVertices(PtrList<cubeVertexBuffer>* pool, int block, int count, uint32_t kind,
                                    cubeVertexBuffer** buffer, int* offset, const void* key, bool keyed);
    virtual int AllocStaticIndices(PtrList<cubeIndexBuffer>* pool, int block, int count, cubeIndexBuffer** buffer,
                                   int* offset, const void* key, bool keyed);
    virtual int SpareK();
    // Copies a chunk's vertices and indices into its ranges, at the ranges' offsets or at
    // the start of the locked areas; 0, or -1 when a range could not be locked.
    virtual int FillGeometryBuffers(cubeVertexGroup* chunk, bool atRangeOffsets);
    // With force, gives the chunk fresh dynamic ranges and fills them; 1, or 0 when a
    // range could not be had. Without force nothing happens (1).
    virtual int UploadDynamicGeometry(cubeVertexGroup* chunk, bool force);
    // Gives every chunk of the geometry its ranges and fills them; 1, or 0 when that
    // failed. The base device keeps none and answers 1.
    virtual int PrepareGeometry(cubeGeometry* geometry);
    // Gives the chunks' ranges back; a buffer nobody uses any more loses its layer buffers.
    virtual void ReleaseGeometryBuffers(cubeGeometry* geometry);
    // ---- Buffer objects ----
    // Makes *buffer (or remakes an existing one) for count vertices of the kinds; 0, or -1
    // with "Invalid CUBE vertex buffer pointer" for a null out-location.
    virtual int CreateVertexBuffer(cubeVertexBuffer** buffer, int count, uint32_t kinds, uint32_t flags);
    // The streams of the kinds (0: all) go; a pooled object stays in its pool until
    // CompactPools, another object is destroyed.
    virtual void ReleaseVertexBuffer(cubeVertexBuffer* buffer, uint32_t kinds);
    // Locks count vertices from first (0: the whole buffer) on the streams of the kinds,
    // with the lock mode the object's flags call for; the pointer, or null.
    virtual void* LockVertexBuffer(cubeVertexBuffer* buffer, int first, int count, uint32_t kinds);
    virtual void UnlockVertexBuffer(cubeVertexBuffer* buffer, uint32_t kinds);
    // Immediate drawing.
    // Draws count vertices of the buffer from firstVertex: a fan of fanCount triangles, or
    // a triangle list when fanCount is 0.
    virtual void DrawPrimitives(cubeVertexBuffer* buffer, int firstVertex, int count, cubeShader* shader,
                                cubeTexture* texture, uint32_t drawFlags, uint32_t stageFlags, uint32_t alphaReference,
                                int fanCount);
    virtual void DrawParticleSystem(cubeParticleSystem* particles, cubeView* view);
    // Draws triangles from caller memory (stride bytes a vertex) with the shader, the
    // texture (or none), the draw and stage flags and the alpha reference.
    virtual void DrawUserPrimitives(const void* vertices, cubeShader* shader, cubeTexture* texture, uint32_t drawFlags,
                                    uint32_t stageFlags, uint32_t alphaReference, int triangles, int stride);
    // Queries of the device's query list. CreateQuery makes a query of the layer type
    // (null name: "UnnamedQuery") and hands it to *out when out is given; 0 or -1.
    virtual int CreateQuery(const char* name, int kind, cubeQuery** out = nullptr);
    virtual int ReleaseQueryByName(const char* name);
    // A query of the list is released and freed; 0, or -1 for one not in the list.
    virtual int ReleaseQuery(cubeQuery* query);
    // The first query whose name matches without regard to case, or null.
    virtual cubeQuery* FindQuery(const char* name);
    // As CreateVertexBuffer, with "Invalid CUBE index buffer pointer".
    virtual int CreateIndexBuffer(cubeIndexBuffer** buffer, int count, uint32_t flags);
    virtual void ReleaseIndexBuffer(cubeIndexBuffer* buffer);
    // count indices from first (0: the whole buffer); the pointer, or null for a null
    // object, one without a layer buffer, or a range outside the buffer.
    virtual void* LockIndexBuffer(cubeIndexBuffer* buffer, int first, int count);
    virtual void UnlockIndexBuffer(cubeIndexBuffer* buffer);
    // Frames. BeginFrame returns the frame's time stamp (frame-timer ticks; 0 on the
    // device without output); EndFrame draws the screen fade quad when asked and its
    // colour is not transparent.
    virtual uint64_t BeginFrame();
    virtual void EndFrame(bool drawFade = true);
    // 0 presented (or the device is still lost), -1 the recovery of a lost device failed,
    // -2 a lost device was brought back and every device object made again.
    virtual int Present();
    // Clear flags: 0 colour and depth, else the bits below. The result is the layer's.
    static constexpr uint32_t kClearColour = 0x1000000;
    static constexpr uint32_t kClearStencilBuffer = 0x2000000;
    static constexpr uint32_t kClearDepth = 0x20000000;
    virtual int Clear(cubeView* view, uint32_t flags);
    // clear is handed to every DrawRenderLevel.
    virtual int RenderScene(cubeScene* scene, cubeView* view, bool clear = true);
    // A reflection map's refresh: the instances drawn into view (single 1), or into view
    // and the five views that follow it in its array (0, a cube's faces), each from the
    // first view's eye into its own face of the target. Nothing else of a frame runs
    // inside: no shadows, nested views, callbacks or reflection-map updates. 0, or -1
    // without a scene or view.
    virtual int RenderSceneView(cubeScene* scene, cubeView* view, int single, PtrList<cubeInstance>& instances);
    // Empties the per-pass draw lists around a reflection map's refresh (ClearDrawRows).
    virtual void ResetDrawLists(bool reset) { ClearDrawRows(reset); }
    // Gamma ramps are 3 x 256 entries: red, then green, then blue. In full screen only:
    // sets the start ramp and, with fade, blocks while it moves to the end ramp over the
    // seconds, then sets the end ramp.
    virtual void FadeGamma(const uint16_t* start, const uint16_t* end, float seconds, bool fade = true);
    // Each of 0..255 (only the low 8 bits are taken); alpha 0 draws no quad.
    virtual void SetScreenFadeColour(int red, int green, int blue, int alpha);
    virtual void SetGammaRamp(const uint16_t* ramp);
    virtual void DrawScreenLines(const cubeScreenLine* lines, int count, uint32_t colour);
    virtual void DrawScreenLine(float x0, float y0, float x1, float y1, uint32_t colour);
    virtual void DrawLines(const float* points, int count, uint32_t colour);
    virtual void DrawLine(const float* from, const float* to, uint32_t colour);
    virtual void DrawBox(const float* corners, uint32_t colour);
    virtual void DrawAxes(const float* points, uint32_t colour);
    virtual void FillSpecularPowerTexture(cubeSurface* record, float power);
    // Fills a cube texture with the normalisation cube (NormalizationCubeTexel per texel);
    // the base device has no pixels to fill. 0 or -1.
    virtual int FillNormalizationCubeMap(cubeSurface* texture);
    virtual void DrawGeometryFlat(cubeGeometry* geometry, cubeShader* shader, bool additive);
    virtual void SetShadowColour(uint32_t colour);
    virtual uint32_t GetShadowColour();
    virtual int SpareL();
    // The DXT1..DXT5 bits of the flag word.
    virtual uint32_t GetDXTSupport();
    virtual int SpareM();
    virtual int HasProjectedCubeMaps();
    virtual int HasAnisotropicFiltering();
    virtual int GetMaxAnisotropy();
    virtual void SpareN();
    virtual void SetLodBias(float bias);
    // sampler -1 sets every sampler below the sampler count; 0.
    virtual int SetFilterQuality(int quality, int sampler);
    virtual void SetCullMode(int mode);
    // kind kTransformKindWorld, kTransformKindView or kTransformKindProjection; matrix is
    // the 16 floats of a matrix record (cubeMatrixRecord::matrix).
    virtual void SetTransform(int kind, const float* matrix);
    // The view's pixel rectangle with depth 0 to 1, and its cull order.
    virtual void SetViewport(cubeView* view);
    virtual void SetRenderTarget(cubeSurface* record, cubeView* view);
    virtual void SetFog(cubeScene* scene);
    // ---- Shaders ----
    // The library objects and the four default shaders; 0, or -1 (reported) when a
    // default shader cannot be made.
    virtual int CreateShaders();
    // Destroys every shader and library object; 0.
    virtual int ReleaseShaders();
    // Compiles a stage (high-level text, or assembly when assembly is set; text names a file
    // when fromFile is set) with the define table, entry point, profile and flags. The code
    // goes to *code when code is not null (owned by the caller). 0, or -1 with "Fatal error
    // assembling shader.". The base device compiles nothing and answers 0.
    virtual int AssembleShader(const char* text, size_t size, const cubeShaderDefines* defines,
                               const char* entryPoint, const char* profile, uint32_t flags, void** code,
                               int fromFile, int assembly);
    // Reads one shader description file from the reader; 0 at the end of the data, -1 on
    // the first error (the message is in the error record).
    virtual int ReadShaderDescription(cubeTextReader* reader);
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
    // Replaces the shader-level bits 0x4, 0x8 and 0x10 (the display device only).
    virtual void SetShaderFlags(uint32_t value);
    virtual cubeVertexDeclaration* FindDeclarationOrNull(const char* name);
    virtual cubeVertexDeclaration* FindDeclaration(const char* name);
    virtual void* GetDeclarationObjectOrNull(cubeVertexDeclaration* declaration);
    virtual void* GetDeclarationObject(cubeVertexDeclaration* declaration);
    virtual int GetDeclarationStride(cubeVertexDeclaration* declaration);
    virtual void SpareO();
    virtual void SpareP();
    virtual void SpareQ();
    // ============================================================================

    // ---- Immediate drawing, as scenes and screen polygons use it ----
    // The surface that is the current screen target (the back buffer).
    virtual cubeSurface* GetScreenTarget();
    // Draws a shadow caster's groups into the projector's view with the shadow shader:
    // solid, or textured with each group's stage-0 texture and an alpha test at 127.
    // The device without output draws nothing.
    virtual void DrawShadowCaster(cubeProjector* projector, cubeGeometry* caster, cubeShader* shader, bool textured);

    // ---- Draw rows: the frame's visible geometry bucketed by shader ----
    static constexpr int kDrawRowCount = cubeShader::kDrawRows;
    static constexpr int kFirstRowCapacity = 32;
    // A new zeroed entry at the end of the row (0..6); a full row doubles its capacity
    // (first 32). Null for another row number.
    cubeDrawRowEntry* AppendRowEntry(int row);
    // Empties the seven rows. With reset every queued material of every shader in a row
    // loses its queue fields, and the shader its row entry and queued materials.
    void ClearDrawRows(bool reset);
    const cubeDrawRow& GetDrawRow(int row) const { return drawRows_[row]; }

protected:
    // Empties one row; see ClearDrawRows.
    void ClearDrawRow(int row, bool reset);
    cubeDrawRow& DrawRow(int row) { return drawRows_[row]; }

    // ---- Shader description files ----
    // Reads every "*.gfx" file of the shader folder with ReadShaderDescription; 0 (also
    // when there is none), or -1 at the first file that cannot be opened or read.
    int ReadDescriptionFiles();

    void SetLastResult(int32_t result) { lastResult_ = result; }
    float LodBias() const { return lodBias_; }

    int32_t capabilityCodes_[3] = {8, 1024, 1032};
    uint32_t shadowColour_ = kDefaultShadowColour;
    int32_t initialTextureMemory_ = 0;
    int32_t viewportRecord_[6] = {};
    cubeSurface* renderTarget_ = nullptr;
    uint8_t inScene_ = 0;
    int32_t fogActive_ = 0;

private:
    static constexpr int32_t kDefaultBufferSizes[4] = {0, 0, 16000, 12000};

    uint32_t flags_ = 0;
    int32_t lastResult_ = 0;
    uint32_t initFlags_ = 0;
    char shaderFolder_[kTextSize] = {};
    char shaderArchive_[kTextSize] = {};
    int32_t bufferSizes_[4] = {kDefaultBufferSizes[0], kDefaultBufferSizes[1], kDefaultBufferSizes[2], kDefaultBufferSizes[3]};
    int32_t cullMode_ = -1;
    float lodBias_ = 0.0f;
    PtrList<cubeAdapterInfo> adapters_;
    int currentAdapter_ = -1;
    Lock lock_;
    PtrList<cubeShader> shaders_;
    cubeShaderLibrary shaderLibrary_;
    cubeStageStateCache stageCaches_[kStageCount];
    cubeSamplerStateCache samplerCaches_[kStageCount];
    std::set<ResetCallback> resetCallbacks_;
    PtrList<cubeQuery> queries_;
    cubeDrawRow drawRows_[kDrawRowCount];
    cubeBufferPools pools_;
};

// Clips screen lines to the target's size and draws what is left when the target is a
// render target (flag 0x40); clears the target's flag 0x100.
void ClipScreenLines(cubeSurface* target, const cubeScreenLine* lines, uint32_t colour, int count);

// The processor's time-stamp counter, when both outputs are given.
void ReadTimeStampCounter(uint32_t* high, uint32_t* low);

// Replaces the given counter by the ticks since it, and writes the vendor text (12
// characters and a terminator: 13 bytes) and the brand text (48 and a terminator: 49
// bytes) into buffers of the given sizes. A buffer too small gets nothing. False when
// the processor has no identification or a buffer was too small.
bool ReadProcessorInfo(uint32_t* counterHigh, uint32_t* counterLow, char* vendor, size_t vendorSize, char* brand,
                       size_t brandSize);

} // namespace tarn

#include "Engine/cubeDirectX.h"
