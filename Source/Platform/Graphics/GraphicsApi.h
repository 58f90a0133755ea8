#pragma once
// The graphics layer the engine's device draws through. It speaks the vocabulary the
// engine was written in (adapters, display and back-buffer formats, device checks,
// presentation records, pools and usages, depth-stencil surfaces, vertex and index
// buffers, render states, a device that can be lost and reset), with our own names and
// numbers, and three back ends behind it:
//   - "sdl":  OpenGL 3.3 core in the game's SDL window;
//   - "egl":  OpenGL 3.3 core through EGL without a display (surfaceless, or a 1 x 1
//             pbuffer), the back buffer a framebuffer object;
//   - "null": no API at all; surfaces and buffers are bytes in memory, and tests script
//             its adapters, answers and failures.
// VORANTE_GRAPHICS chooses one; without it the window layer's back end decides: SDL
// windows give "sdl", headless gives "egl" when an EGL display opens, else "null".
//
// Objects: CreateApi makes the API object (adapter queries, device creation); the Device
// it creates holds the back buffer and the device's resources. Surfaces and buffers are
// reference counted; Release returns the count left.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plat::gfx {

// ---- Formats ----
enum Format : int32_t {
    kFormatUnknown = 0,
    kFormatR8G8B8,
    kFormatA8R8G8B8,
    kFormatX8R8G8B8,
    kFormatR5G6B5,
    kFormatX1R5G5B5,
    kFormatA1R5G5B5,
    kFormatA4R4G4B4,
    kFormatP8,
    kFormatA8P8,
    kFormatDXT1,
    kFormatDXT2,
    kFormatDXT3,
    kFormatDXT4,
    kFormatDXT5,
    kFormatD16,
    kFormatD24X8,
    kFormatD32,
};
// Bytes per pixel of a plain format; 0 for block and unknown formats.
int FormatBytesPerPixel(Format format);
// Bytes per 4 x 4 block of a block format (8 for DXT1, 16 for DXT2 to DXT5); 0 otherwise.
int FormatBlockBytes(Format format);
// Bytes of one row (of blocks, for block formats) of that width; 0 for unknown formats.
uint32_t FormatRowPitch(Format format, int32_t width);
// Rows (of blocks) a level of that height has.
int32_t FormatRowCount(Format format, int32_t height);

// ---- Pools, usages, lock flags, resource types ----
enum Pool : int32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2 };
constexpr uint32_t kUsageRenderTarget = 0x1;
constexpr uint32_t kUsageDepthStencil = 0x2;
constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageDynamic = 0x200;
constexpr uint32_t kLockDiscard = 0x2000;
constexpr uint32_t kLockReadOnly = 0x10;
enum ResourceType : int32_t { kResourceSurface = 1, kResourceTexture = 3, kResourceVolumeTexture = 4, kResourceCubeTexture = 5 };

// ---- Multisampling ----
// Type 0 none, 1 non-maskable, 2 to 16 that many samples.
constexpr int kMultisampleNone = 0;
constexpr int kMultisampleNonMaskable = 1;
constexpr int kMultisampleMax = 16;

// ---- Results ----
enum Result : int32_t {
    kOk = 0,
    kErrDeviceLost = -1,
    kErrDeviceNotReset = -2,
    kErrOutOfVideoMemory = -3,
    kErrNotAvailable = -4,
    kErrInvalidCall = -5,
};
// The result's symbolic name, for the engine's "D3D::<call>::%s" messages.
const char* ResultName(int result);

// ---- Device behaviour, presentation ----
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;
constexpr uint32_t kCreatePureDevice = 0x10;
constexpr uint32_t kCreateMultithreaded = 0x4;
constexpr int kSwapDiscard = 1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;
constexpr uint32_t kPresentIntervalOne = 0x1;

// What Device::Clear clears.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// A display gamma ramp: 256 entries per channel.
struct GammaRamp {
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

struct PresentParams {
    int32_t backBufferWidth = 0;
    int32_t backBufferHeight = 0;
    Format backBufferFormat = kFormatUnknown;
    int32_t backBufferCount = 0;
    int32_t multisampleType = kMultisampleNone;
    int32_t multisampleQuality = 0;
    int32_t swapEffect = 0;
    void* window = nullptr;
    bool windowed = false;
    bool autoDepthStencil = false;
    Format autoDepthStencilFormat = kFormatUnknown;
    uint32_t flags = 0;
    int32_t refreshRate = 0;
    uint32_t presentationInterval = 0;
};

struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    Format format = kFormatUnknown;
};

// ---- Adapters ----
struct AdapterIdentifier {
    static constexpr int kDescriptionSize = 512;
    char description[kDescriptionSize] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint8_t deviceIdentifier[16] = {};
    uint64_t driverVersion = 0;
};

// Capability bits of Caps::flags.
enum : uint32_t {
    kCapMipLinear = 0x1,
    kCapMinAnisotropic = 0x2,
    kCapMagAnisotropic = 0x4,
    kCapDepthBias = 0x8,
    kCapTableFog = 0x10,
    kCapVertexFog = 0x20,
    kCapDotProduct3 = 0x40,
    kCapSelectArg1 = 0x80,
    kCapSelectArg2 = 0x100,
    kCapModulate2x = 0x200,
    kCapMipMap = 0x400,
    kCapMipCubeMap = 0x800,
    kCapMipVolumeMap = 0x1000,
    kCapCubeMap = 0x2000,
    kCapProjected = 0x4000,
    kCapHardwareTransform = 0x8000,
    kCapPureDevice = 0x10000,
    kCapHardwareRasterization = 0x20000,
    kCapPresentIntervalOne = 0x40000,
};

struct Caps {
    uint32_t flags = 0;
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
    int32_t maxSimultaneousTextures = 0;
    int32_t maxAnisotropy = 0;
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
};

// Shader version words the layer reports: 2.0 for both kinds.
constexpr uint32_t kVertexShaderVersion20 = 0xFFFE0200u;
constexpr uint32_t kPixelShaderVersion20 = 0xFFFF0200u;

// ---- Render states (values of the fixed-function vocabulary) ----
enum RenderState : int32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsTextureFactor = 60,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsColorVertex = 141,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsMultisampleAntialias = 161,
};
constexpr int kRenderStateSlots = 256;
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kShadeGouraud = 2;
constexpr uint32_t kCmpLessEqual = 4;
constexpr uint32_t kCmpGreaterEqual = 7;
constexpr uint32_t kBlendZero = 1;
constexpr uint32_t kBlendOne = 2;
enum PrimitiveType : int32_t { kPrimitiveTriangleList = 4, kPrimitiveTriangleStrip = 5, kPrimitiveTriangleFan = 6 };
enum TransformKind : int32_t { kTransformView = 2, kTransformProjection = 3, kTransformWorld = 256 };

struct Material {
    float diffuse[4] = {};
    float ambient[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    float power = 0.0f;
};

class Device;
struct PixelView;

// ---- Resources ----
// What every layer object shares: a reference count and the bytes it holds in memory.
class Resource {
public:
    virtual ~Resource();
    int AddRef() { return ++references_; }
    // The count left; the object is gone at 0.
    int Release();
    int References() const { return references_; }

    Pool pool = kPoolDefault;
    std::vector<uint8_t> bytes;

protected:
    Resource() = default;
    Device* Owner() const { return owner_; }

private:
    friend class Device;
    int references_ = 1;
    Device* owner_ = nullptr; // refunds the budget when the object goes
    uint64_t charged_ = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
struct LockedRect {
    uint8_t* bits = nullptr;
    uint32_t pitch = 0; // bytes per row (per row of blocks for block formats)
};

class Texture;

// A plain surface, a render target, a depth buffer, the back buffer, or one level (one
// face's level) of a texture. A level surface keeps its texture alive and works on the
// texture's bytes.
class Surface : public Resource {
public:
    Surface() = default;
    ~Surface() override;
    // The pixels, top row first, pitch bytes apart.
    uint8_t* Data();
    const uint8_t* Data() const { return const_cast<Surface*>(this)->Data(); }
    uint32_t Pitch() const;

    int32_t width = 0;
    int32_t height = 0;
    Format format = kFormatUnknown;
    uint32_t usage = 0;
    int32_t multisampleType = 0;
    int32_t multisampleQuality = 0;
    bool lockable = true;
    bool locked = false;
    uint32_t glName = 0; // the back end's object, 0 when none
    Texture* container = nullptr;
    int32_t face = 0;
    int32_t level = 0;
};

enum class TextureKind : int32_t { k2D, kCube, kVolume };

// A texture: MIP levels of one image, of six faces (cube) or of slices (volume), kept
// face-major in bytes. System-memory textures are filled through locks and copied into
// default-pool textures by Device::UpdateTexture, which copies the faces marked dirty.
class Texture : public Resource {
public:
    struct Level {
        int32_t width = 0;
        int32_t height = 0;
        int32_t depth = 1;
        uint32_t pitch = 0;      // bytes per row (of blocks)
        uint32_t slicePitch = 0; // bytes per slice
        size_t offset = 0;       // into bytes, for face 0; each face adds faceBytes
        size_t size = 0;
    };

    int Faces() const { return kind == TextureKind::kCube ? 6 : 1; }
    // The level of a face, or null outside the texture.
    const Level* GetLevel(int face, int level) const;
    uint8_t* LevelData(int face, int level);
    // A level (cube: a face's level) as a surface with one reference; the surface holds
    // one on the texture.
    int GetSurfaceLevel(int level, Surface** out) { return GetCubeMapSurface(0, level, out); }
    int GetCubeMapSurface(int face, int level, Surface** out);
    // Default-pool textures are not lockable, as the device's copy is the GL's.
    int LockRect(int face, int level, LockedRect* out);
    int UnlockRect(int face, int level);
    // Marks a whole face for the next UpdateTexture (face -1: every face).
    void AddDirtyRect(int face);
    bool IsDirty(int face) const { return face >= 0 && face < 6 && dirty[face]; }

    TextureKind kind = TextureKind::k2D;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    int32_t levels = 1;
    Format format = kFormatUnknown;
    uint32_t usage = 0;
    uint32_t glName = 0;
    // Set by the GL back ends: the last upload kept DXT blocks compressed.
    bool compressedUpload = false;
    int32_t uploads = 0; // whole-level uploads the back end made
    std::vector<Level> table;
    size_t faceBytes = 0;
    bool dirty[6] = {};
    std::vector<bool> lockedLevels; // face-major, one per level of each face

    Texture() = default;
    ~Texture() override;
};

class Buffer : public Resource {
public:
    uint32_t length = 0;
    uint32_t usage = 0;
    uint32_t vertexFormat = 0; // 0 for index buffers
    bool sixteenBitIndices = true;
    bool locked = false;
    uint32_t glName = 0;
};

// The API object: adapters, checks and device creation.
class Api {
public:
    virtual ~Api() = default;
    // "sdl", "egl" or "null".
    virtual const char* BackendName() const = 0;

    virtual int GetAdapterCount() = 0;
    virtual int GetAdapterIdentifier(int adapter, uint32_t flags, AdapterIdentifier* out) = 0;
    virtual int GetDeviceCaps(int adapter, Caps* out) = 0;
    // Whether a device can run with that display and back-buffer format.
    virtual int CheckDeviceType(int adapter, Format display, Format backBuffer, bool windowed) = 0;
    // Whether a resource of that kind and usage can have the format on that display.
    virtual int CheckDeviceFormat(int adapter, Format display, uint32_t usage, ResourceType type, Format format) = 0;
    virtual int CheckDepthStencilMatch(int adapter, Format display, Format renderTarget, Format depth) = 0;
    // Whether the multisample type works on the format; the quality levels go to levels.
    virtual int CheckDeviceMultiSampleType(int adapter, Format format, bool windowed, int type, uint32_t* levels) = 0;
    virtual int GetAdapterModeCount(int adapter, Format format) = 0;
    virtual int EnumAdapterModes(int adapter, Format format, int n, DisplayMode* out) = 0;
    virtual int GetAdapterDisplayMode(int adapter, DisplayMode* out) = 0;
    // A new device for the window (an SDL_Window* for "sdl", ignored elsewhere).
    virtual int CreateDevice(int adapter, void* window, uint32_t behaviour, PresentParams* params, Device** out) = 0;
};

// A device: back buffer, depth surfaces, buffers, states, present.
class Device {
public:
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- Life ----
    // kOk, or what a lost device answers (see ForceDeviceLoss).
    int TestCooperativeLevel();
    int Reset(PresentParams* params);
    // SDL shows the back buffer in the window, EGL keeps it for reading back; both, and
    // the null back end, count the frames presented.
    int Present();
    int GetPresentCount() const { return presents_; }
    // The display's gamma ramp, in full screen only: a windowed device ignores it. The SDL
    // back end sets the window's ramp where the system allows it; every ramp applied is
    // also kept (the latest kKeptGammaRamps), so that tests can read them.
    int SetGammaRamp(const GammaRamp& ramp);
    const std::deque<GammaRamp>& GetGammaRamps() const { return gammaRamps_; }
    static constexpr size_t kKeptGammaRamps = 4096;
    // Bytes left of the video-memory budget.
    uint32_t GetAvailableTextureMem() const;
    void SetSoftwareVertexProcessing(bool on) { softwareVertexProcessing_ = on; }
    bool GetSoftwareVertexProcessing() const { return softwareVertexProcessing_; }
    const PresentParams& GetPresentParams() const { return params_; }

    // ---- Surfaces ----
    // The back buffer with one reference more.
    int GetBackBuffer(Surface** out);
    int CreateDepthStencilSurface(int width, int height, Format format, int type, int quality, bool discard, Surface** out);
    int SetRenderTarget(int index, Surface* surface);
    int SetDepthStencilSurface(Surface* surface);
    Surface* GetDepthStencilSurface() const { return depthStencil_; }
    Surface* GetRenderTarget() const { return renderTarget_; }

    // ---- Textures and surfaces ----
    // Levels 0 means the whole chain down to 1 x 1. Default-pool objects count against
    // the video-memory budget (kErrOutOfVideoMemory when they do not fit).
    int CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool, Texture** out);
    int CreateCubeTexture(int edge, int levels, uint32_t usage, Format format, Pool pool, Texture** out);
    int CreateVolumeTexture(int width, int height, int depth, int levels, uint32_t usage, Format format, Pool pool,
                            Texture** out);
    int CreateOffscreenPlainSurface(int width, int height, Format format, Pool pool, Surface** out);
    int CreateRenderTarget(int width, int height, Format format, int type, int quality, bool lockable, Surface** out);
    int LockSurface(Surface* surface, LockedRect* out);
    int UnlockSurface(Surface* surface);
    // Copies the source's dirty faces (system memory) into the destination (default pool)
    // level by level, from the source level of the destination's top size down.
    int UpdateTexture(Texture* source, Texture* destination);
    // Copies a rectangle (null: all) of a system-memory surface to (x, y) of a
    // default-pool surface of the same format.
    int UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination, int x, int y);
    // Reads a render target (or a level of a render-target texture) into a
    // system-memory surface of its size and format.
    int GetRenderTargetData(Surface* renderTarget, Surface* destination);
    // Fills a rectangle (null: all) of a render target or a default-pool plain surface.
    int ColorFill(Surface* surface, const Rect* rect, uint32_t colour);
    // Converts a rectangle of one surface into a rectangle of another, scaling when the
    // sizes differ; pixels equal to a colour key other than 0 become transparent black.
    int LoadSurfaceFromSurface(Surface* destination, const Rect* destinationRect, Surface* source,
                               const Rect* sourceRect, bool triangleFilter, uint32_t colourKey);
    // The same from pixels in memory (an image file's decoded level, say).
    int LoadSurfaceFromMemory(Surface* destination, const Rect* destinationRect, const PixelView& source,
                              bool triangleFilter, uint32_t colourKey);
    // A level of a texture as 32-bit ARGB rows, top row first, as the back end holds it
    // (the GL's copy on the GL back ends).
    int ReadTextureLevel(Texture* texture, int face, int level, std::vector<uint32_t>* pixels);

    // ---- Buffers ----
    int CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t vertexFormat, Pool pool, Buffer** out);
    int CreateIndexBuffer(uint32_t length, uint32_t usage, bool sixteenBit, Pool pool, Buffer** out);
    // The bytes from offset (size 0: to the end); null past the buffer.
    void* Lock(Buffer* buffer, uint32_t offset, uint32_t size, uint32_t flags);
    int Unlock(Buffer* buffer);
    int SetStreamSource(int stream, Buffer* buffer, uint32_t offset, uint32_t stride);
    int SetIndices(Buffer* buffer);
    int SetFVF(uint32_t vertexFormat);
    int SetVertexShader(void* shader);
    int SetPixelShader(void* shader);

    // ---- States ----
    int SetRenderState(int state, uint32_t value);
    uint32_t GetRenderState(int state) const;
    int SetTransform(int kind, const float* matrix);
    const float* GetTransform(int kind) const;
    int SetMaterial(const Material& material);
    const Material& GetMaterial() const { return material_; }
    uint32_t GetFVF() const { return vertexFormat_; }
    int RenderStateCallCount() const { return renderStateCalls_; }

    // ---- Drawing ----
    // A frame's drawing lies between BeginScene and EndScene.
    int BeginScene();
    int EndScene();
    bool InScene() const { return inScene_; }
    // Draws primitives from caller memory. Drawing comes with the render work: until then
    // the layer checks and counts the call and shows nothing.
    int DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, uint32_t stride);
    int GetDrawCount() const { return draws_; }

    // ---- Pixels ----
    // Fills the render target (the back buffer by default) with an XRGB colour.
    int Clear(uint32_t colour);
    // Clears a rectangle (null: all) of the render target (kClearTarget) and of the
    // depth-stencil surface (kClearZBuffer with the depth 0..1, kClearStencil with the
    // stencil value); the rectangle is cut to each surface.
    int Clear(uint32_t flags, const Rect* rect, uint32_t colour, float z, uint32_t stencil);
    // Reads the render target back as 32-bit XRGB rows, top row first.
    int ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height);

    // The video-memory budget the layer counts default-pool objects against.
    static constexpr uint64_t kDefaultVideoMemoryBudget = 256ull << 20;

protected:
    explicit Device(const PresentParams& params, uint64_t memoryBudget);

    // The back end's part of each call.
    virtual int BackendCreateBackBuffer(Surface* backBuffer) = 0;
    virtual void BackendReleaseBackBuffer(Surface* backBuffer) = 0;
    virtual int BackendPresent() = 0;
    virtual void BackendGammaRamp(const GammaRamp&) {}
    // Fills the rectangle (already inside the render target) with the colour.
    virtual int BackendClear(const Rect& rect, uint32_t colour) = 0;
    virtual int BackendReadBack(std::vector<uint32_t>* pixels) = 0;
    virtual void BackendUpload(Buffer* buffer) = 0;
    virtual void BackendRenderState(int state, uint32_t value) = 0;
    // Textures and surfaces: the back end's object for a new one, its upload after a
    // change in memory, and the render-target copies the GL holds. The null back end keeps
    // everything in memory and does nothing here.
    virtual int BackendCreateTexture(Texture*) { return kOk; }
    virtual void BackendReleaseTexture(Texture*) {}
    virtual int BackendUploadTexture(Texture*, int /*face*/) { return kOk; }
    virtual int BackendCreateSurface(Surface*) { return kOk; }
    virtual void BackendReleaseSurface(Surface*) {}
    // Memory to the GL for a rectangle of a GL-held surface, and back.
    virtual int BackendPushSurface(Surface*, const Rect&) { return kOk; }
    virtual int BackendPullSurface(Surface*) { return kOk; }
    virtual int BackendColorFill(Surface*, const Rect&, uint32_t) { return kOk; }
    virtual int BackendBindRenderTarget(Surface*) { return kOk; }
    virtual int BackendReadTexture(Texture*, int /*face*/, int /*level*/, std::vector<uint32_t>*) { return kErrNotAvailable; }
    // Makes the back buffer; a back end calls it once its own part stands.
    int Start();
    // Lets go of the back buffer and every bound object; a back end's destructor calls it
    // while its own part still stands.
    void Stop();

    // Lets go of the back end's objects of every texture and surface still held, so that
    // they outlive the back end as plain memory; a back end's destructor calls it.
    void DetachObjects();

private:
    friend class Resource;
    friend class Surface;
    friend class Texture;
    void Forget(Resource* resource);
    // Charges an object of the default pool to the budget; false when it does not fit.
    bool Charge(uint64_t bytes);
    void Refund(uint64_t bytes);
    template <typename T> int MakeResource(T* object, uint64_t bytes, T** out);
    int MakeTexture(Texture* texture, Pool pool, Texture** out);
    int MakeSurface(Surface* surface, Pool pool, Surface** out);

    PresentParams params_;
    uint64_t budget_;
    uint64_t used_ = 0;
    Surface* backBuffer_ = nullptr;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    Buffer* streams_[8] = {};
    Buffer* indices_ = nullptr;
    uint32_t vertexFormat_ = 0;
    uint32_t renderStates_[kRenderStateSlots] = {};
    int renderStateCalls_ = 0;
    int presents_ = 0;
    int draws_ = 0;
    bool inScene_ = false;
    std::deque<GammaRamp> gammaRamps_;
    float transforms_[3][16] = {};
    Material material_;
    bool softwareVertexProcessing_ = false;
    std::set<Resource*> live_;
};

// ---- Choosing a back end ----
enum class Backend { Null, Egl, Sdl };
// The back end the next CreateApi uses.
Backend ChooseBackend();
// Makes the API object of the chosen back end; null when it cannot be made.
Api* CreateApi();
// Forces a back end for the following CreateApi calls (tests); ResetGraphicsLayer undoes it.
void ForceBackend(Backend backend);

// ---- The null back end's script ----
struct NullAdapterScript {
    uint32_t vendorId = 0x1AF4;
    uint8_t deviceIdentifier[16] = {0x4E, 0x55, 0x4C, 0x4C};
    std::string description = "Null graphics adapter";
    bool capsReadable = true;
    Caps caps;
    // Full-screen device-type checks that pass, as (display, back buffer) pairs.
    std::set<std::pair<Format, Format>> fullScreen;
    // Windowed device-type checks that pass, as (display, back buffer) pairs.
    std::set<std::pair<Format, Format>> windowed;
    // Render-target texture and surface formats, per display format.
    std::set<std::pair<Format, Format>> renderTargets;
    // Plain texture formats, per display format.
    std::set<std::pair<Format, Format>> textures;
    std::set<Format> depthFormats;
    // Supported sample counts (2 to 16) and the non-maskable quality-level count.
    std::set<int> sampleCounts;
    uint32_t nonMaskableLevels = 0;
    std::map<Format, std::vector<DisplayMode>> modes;
    DisplayMode desktop;
    bool desktopReadable = true;
};

struct NullScript {
    std::vector<NullAdapterScript> adapters;
    // Creation calls that fail with their result: "CreateApi", "CreateDevice",
    // "CreateDepthStencilSurface", "CreateVertexBuffer", "CreateIndexBuffer",
    // "SetDepthStencilSurface", "Reset", "GetAdapterDisplayMode" and so on. A result
    // of kErrOutOfVideoMemory fails once only, so that a retry can succeed.
    std::map<std::string, int> failures;
    uint64_t memoryBudget = Device::kDefaultVideoMemoryBudget;
};

// The adapter the null back end offers without a script: every check passes for the
// 32-bit and 16-bit pairs, D24X8 and D16 depth, 4 and 8 samples, and the modes 800 x 600,
// 1024 x 768, 1280 x 720, 1280 x 1024, 1600 x 900 and 1920 x 1080 at 60 Hz in
// X8R8G8B8 and R5G6B5, on a 1920 x 1080 X8R8G8B8 desktop.
NullAdapterScript DefaultNullAdapter();
// The script the null back end answers from; empty adapters mean the default adapter.
NullScript& GetNullScript();

// ---- Video memory ----
// The budget of devices created from now on (0: the back end's default).
void SetVideoMemoryBudget(uint64_t bytes);

// ---- Device loss (GL devices are never lost; tests force it) ----
// From now on Present answers "device lost"; TestCooperativeLevel answers "device lost"
// lostAnswers times and then "device not reset"; Reset answers resetResult and, on
// success, ends the loss.
void ForceDeviceLoss(int lostAnswers, int resetResult);
bool IsDeviceLossForced();

// ---- The EGL back end's virtual display ----
// The modes the EGL back end lists: 640 x 480, 800 x 600, 1024 x 768, 1280 x 720,
// 1280 x 1024, 1366 x 768, 1600 x 900 and 1920 x 1080 at 60 Hz, those inside the desktop.
void SetVirtualDisplay(const std::vector<DisplayMode>& modes, int desktopWidth, int desktopHeight);

// Hides GL_EXT_texture_compression_s3tc from the GL contexts made from now on, so that
// DXT textures take the decoded upload (tests); ResetGraphicsLayer undoes it.
void MaskS3tc(bool masked);
bool IsS3tcMasked();

// The renderer name of the last GL context made ("" before any).
const std::string& GetRendererName();

// Back to the start state: script, forced back end, loss hook, budget (tests).
void ResetGraphicsLayer();

} // namespace plat::gfx
