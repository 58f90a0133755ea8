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
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/System/FramePacer.h"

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
constexpr uint32_t kLockNoSysLock = 0x800;
constexpr uint32_t kLockNoOverwrite = 0x1000;
constexpr uint32_t kUsageSoftwareProcessing = 0x10;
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
    // Not an error: a query's data is not ready yet.
    kNotReady = 1,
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
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38, // fog start, end and density are floats sent as their bits
    kRsTextureFactor = 60,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsMultisampleAntialias = 161,
    kRsColorWriteEnable = 168,
    // Both floats sent as their bits, in the depth buffer's own steps: the slope factor
    // scales with how steeply the surface runs away from the eye, the constant is added.
    // Negative values draw a surface over a coplanar one (a mark painted on the road).
    kRsSlopeScaleDepthBias = 175,
    kRsDepthBias = 195,
};
constexpr int kRenderStateSlots = 256;
constexpr uint32_t kFillPoint = 1;
constexpr uint32_t kFillWireframe = 2;
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kShadeFlat = 1;
constexpr uint32_t kShadeGouraud = 2;
// Cull modes in the left-handed sense: kCullCW removes triangles wound clockwise on screen.
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullCW = 2;
constexpr uint32_t kCullCCW = 3;
constexpr uint32_t kCmpNever = 1;
constexpr uint32_t kCmpLess = 2;
constexpr uint32_t kCmpEqual = 3;
constexpr uint32_t kCmpLessEqual = 4;
constexpr uint32_t kCmpGreater = 5;
constexpr uint32_t kCmpNotEqual = 6;
constexpr uint32_t kCmpGreaterEqual = 7;
constexpr uint32_t kCmpAlways = 8;
constexpr uint32_t kBlendZero = 1;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendSrcColor = 3;
constexpr uint32_t kBlendInvSrcColor = 4;
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;
constexpr uint32_t kBlendDestAlpha = 7;
constexpr uint32_t kBlendInvDestAlpha = 8;
constexpr uint32_t kBlendDestColor = 9;
constexpr uint32_t kBlendInvDestColor = 10;
constexpr uint32_t kBlendSrcAlphaSat = 11;
constexpr uint32_t kFogNone = 0;
constexpr uint32_t kFogExp = 1;
constexpr uint32_t kFogExp2 = 2;
constexpr uint32_t kFogLinear = 3;
enum PrimitiveType : int32_t {
    kPrimitivePointList = 1,
    kPrimitiveLineList = 2,
    kPrimitiveLineStrip = 3,
    kPrimitiveTriangleList = 4,
    kPrimitiveTriangleStrip = 5,
    kPrimitiveTriangleFan = 6,
};
// The vertices a draw of that many primitives reads; 0 for an unknown type.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitiveCount);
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
    int AddRef() { return countKeeper_ ? countKeeper_->AddRef() : ++references_; }
    // The count left; the object is gone at 0.
    int Release();
    int References() const { return countKeeper_ ? countKeeper_->References() : references_; }

    // The object's bytes, zero-filled, made on the first call: a buffer or texture that
    // nothing locks, fills or reads (a race makes many, and on the null back end nobody
    // ever looks at most of them) then costs no memory. Null for an object of no bytes.
    uint8_t* Storage();
    // The size Storage gives, whether or not it is made yet.
    uint64_t StorageSize() const { return storageSize_; }
    bool HasStorage() const { return !bytes.empty(); }

    Pool pool = kPoolDefault;
    // Empty until the first Storage(); then storageSize_ bytes.
    std::vector<uint8_t> bytes;

protected:
    Resource() = default;
    Device* Owner() const { return owner_; }

private:
    friend class Device;
    friend class Texture;
    uint64_t storageSize_ = 0;
    int references_ = 1;
    // The object whose count this one uses instead of its own, or null. A texture's level
    // surfaces are made once and kept by the texture: a reference to one is a reference to
    // the texture, so the surface goes exactly when its texture goes.
    Resource* countKeeper_ = nullptr;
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
// face's level) of a texture. A level surface belongs to its texture and shares its
// count (see Texture::GetCubeMapSurface), and works on the texture's bytes.
class Surface : public Resource {
public:
    Surface() = default;
    ~Surface() override;
    // The pixels, top row first, pitch bytes apart. A colour fill the device put off is
    // written first: the pointer shows every fill made before the call, none made after.
    uint8_t* Data();
    const uint8_t* Data() const;
    uint32_t Pitch() const;
    // Sets every pixel of an area (already cut to the surface) to one value of the
    // surface's pixel size (2 or 4 bytes). A plain surface whose pixels only memory holds
    // keeps the fill as a record until they are read, so a per-frame clear costs nothing
    // when nobody looks; so does a level of a texture that has no bytes yet, until the
    // texture's bytes are asked for. The others are written at once.
    void Fill(const Rect& area, uint32_t pixel);
    // Sets only the bits of mask in every pixel of an area, keeping the others: a clear of
    // the depth alone keeps the stencil. Over a pending fill of the same area the result
    // is again one value, so it stays a record.
    void FillBits(const Rect& area, uint32_t pixel, uint32_t mask);
    // The pixels fills have written into memory so far: a fill that finds its own last
    // write still there, but for what was copied over it, writes those copies' pixels alone.
    uint64_t FilledPixels() const { return filledPixels_; }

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

private:
    friend class Device;
    friend class Texture;
    // The screen is filled every frame and, on a device that shows nothing, nobody reads
    // it: the last fill of a plain surface is kept as this record and written into memory
    // only when the pixels are asked for.
    struct DeferredFill {
        Rect area;
        uint32_t pixel = 0; // in the surface's format, 2 or 4 bytes
        bool pending = false;
    };
    void WriteDeferredFill();
    // The pixels for the device's copies, which write `rect` alone: unlike Data(), they
    // leave what is known of the last fill written, less that rectangle.
    uint8_t* DataToWrite(const Rect& rect);
    DeferredFill deferredFill_;
    // The screen is filled again with the same colour each frame, and only the text drawn
    // over it since has changed it: what memory holds is kept as the last fill written
    // (valid while memory holds its pixel over its area but for the rectangles listed,
    // which only the device's copies add to; any other hand on the pixels, through Data(),
    // ends it).
    struct WrittenFill {
        Rect area;
        uint32_t pixel = 0;
        bool valid = false;
    };
    WrittenFill writtenFill_;
    std::vector<Rect> writtenSince_; // its room is kept from frame to frame
    uint64_t filledPixels_ = 0;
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
    // A level (cube: a face's level) as a surface, with one reference added; the surface
    // shares the texture's count, so the reference keeps the texture. Each level's surface
    // is made once and handed out again: a texture drawn into every frame costs no heap
    // allocation for its target.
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

private:
    friend class Surface;
    // Writes the fills the level surfaces keep as records (see Surface::Fill).
    void WritePendingFills();
    // The level surfaces handed out so far, face-major like lockedLevels; made on first
    // request, deleted with the texture.
    std::vector<std::unique_ptr<Surface>> levelSurfaces_;
    // Some level surface holds a fill as a record; only while there are no bytes.
    bool fillsPending_ = false;
};

class Buffer : public Resource {
public:
    ~Buffer() override;
    // The largest buffer the layer makes, in bytes.
    static constexpr uint32_t kMaxLength = 128u << 20;
    uint32_t length = 0;
    uint32_t usage = 0;
    uint32_t vertexFormat = 0; // 0 for index buffers
    bool sixteenBitIndices = true;
    bool locked = false;
    // The range and flags of the lock in progress (bytes), for the upload at Unlock.
    uint32_t lockOffset = 0;
    uint32_t lockSize = 0;
    uint32_t lockFlags = 0;
    uint32_t glName = 0;
};

// ---- Queries ----
// A query of the device. Type kQueryOcclusion counts the samples that pass the depth test
// between its begin and its end (GL's occlusion query); the layer has no other type.
constexpr int kQueryOcclusion = 9;
// What IssueQuery issues, and GetQueryData's flag that flushes the commands issued so far.
constexpr uint32_t kIssueEnd = 0x1;
constexpr uint32_t kIssueBegin = 0x2;
constexpr uint32_t kGetDataFlush = 0x1;
class Query : public Resource {
public:
    ~Query() override;
    // The bytes of a result: a 32-bit sample count.
    static constexpr uint32_t kDataSize = 4;
    int type = 0;
    bool counting = false; // begun and not yet ended
    bool ended = false;    // an end was issued, so there is a result to read
    uint32_t glName = 0;
    int notReadyLeft = 0;  // the null back end: answers of "not ready" still to give
};

// The area of the render target a draw covers, in pixels from the top left, and the depth
// range it maps to.
struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// One recorded layer call (see Device::RecordCalls): the call's name and its first two
// arguments as the call gives them (a state and its value, a stream and its buffer's
// length, a primitive type and count, ...).
struct LayerCall {
    const char* name = "";
    int64_t a = 0;
    int64_t b = 0;
};

// ---- Shader stages, vertex elements and declarations ----
enum class ShaderStage : int32_t { kVertex = 0, kPixel = 1 };

// Element types and usages in the engine's numbering (its vertex-declaration vocabulary).
enum DeclType : uint8_t {
    kDeclFloat1 = 0,
    kDeclFloat2 = 1,
    kDeclFloat3 = 2,
    kDeclFloat4 = 3,
    kDeclColor = 4, // four bytes stored B, G, R, A; the shader reads (r, g, b, a) in 0..1
    kDeclUByte4 = 5,
    kDeclShort2 = 6,
    kDeclShort4 = 7,
    kDeclUByte4N = 8,
    kDeclShort2N = 9,
    kDeclShort4N = 10,
    kDeclUShort2N = 11,
    kDeclUShort4N = 12,
    kDeclUDec3 = 13,
    kDeclDec3N = 14,
    kDeclFloat16x2 = 15,
    kDeclFloat16x4 = 16,
    kDeclUnused = 17,
};
enum DeclUsage : uint8_t {
    kDeclUsagePosition = 0,
    kDeclUsageBlendWeight = 1,
    kDeclUsageBlendIndices = 2,
    kDeclUsageNormal = 3,
    kDeclUsagePSize = 4,
    kDeclUsageTexCoord = 5,
    kDeclUsageTangent = 6,
    kDeclUsageBinormal = 7,
    kDeclUsageTessFactor = 8,
    kDeclUsagePositionT = 9,
    kDeclUsageColor = 10,
    kDeclUsageFog = 11,
    kDeclUsageDepth = 12,
    kDeclUsageSample = 13,
};
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;   // DeclType
    uint8_t method; // 0 default
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
};
// The end marker of an element table: stream 0xFF, type kDeclUnused.
constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};
constexpr int kMaxVertexElements = 64; // with the end marker
// Bytes of one element of the type: 4, 8, 12 or 16; 0 for kDeclUnused and unknown types.
int DeclTypeSize(int type);
// The fixed attribute location of an input: POSITION0 0, NORMAL0 1, COLOR0 2, COLOR1 3,
// TEXCOORD0..7 4..11, TANGENT0 12, BINORMAL0 13, BLENDWEIGHT0 14, BLENDINDICES0 15; -1 else.
int AttributeLocation(int usage, int usageIndex);
// The GLSL name the layer's prelude gives the input at that location ("inPosition",
// "inTexCoord3", ...); null outside 0..15.
const char* AttributeName(int location);

// The layer's record of a vertex layout.
class VertexDeclaration : public Resource {
public:
    // The elements and the end marker into out (room for kMaxVertexElements), the count
    // with the end marker into *count; kOk.
    int GetDeclaration(VertexElement* out, uint32_t* count) const;
    std::vector<VertexElement> elements; // without the end marker
    uint32_t stride = 0;                 // sum of the element sizes
};

// ---- Shader code and objects ----
struct ShaderDefine {
    std::string name;
    std::string value;
};

// A compiled stage, as CompileShader hands it back (one reference; the caller releases it
// once the vertex or pixel object is made). text is the whole text handed to the compiler.
class ShaderCode : public Resource {
public:
    ~ShaderCode() override;
    ShaderStage stage = ShaderStage::kVertex;
    std::string entryPoint;
    std::string profile; // as given, e.g. "vs_1_1"
    uint32_t flags = 0;  // recorded, change nothing in GL
    std::string text;
    uint32_t glName = 0; // the GL shader object, 0 on the null back end
    // The device's record of the compiled stage, shared with the objects made from it, so
    // that a stage is compiled once however many objects use it.
    uint32_t stageRecord = 0;
};
class VertexShader : public Resource {
public:
    ~VertexShader() override;
    std::string entryPoint;
    std::string text;
    uint32_t glName = 0;
    uint32_t stageRecord = 0;
};
class PixelShader : public Resource {
public:
    ~PixelShader() override;
    std::string entryPoint;
    std::string text;
    uint32_t glName = 0;
    uint32_t stageRecord = 0;
};

// ---- Effects: a text of our own ----
// GLSL sections introduced by the lines "[pass N vertex]" and "[pass N pixel]", passes
// numbered from 0 without gaps, each with one section of either kind. A vertex section is
// compiled as a stage whose entry point is VertexMain (profile "vs_2_0"), a pixel section
// as one whose entry point is PixelMain ("ps_2_0"), both with the prelude. Text before
// the first section is put in front of every section. The parameters are the uniforms the
// sections declare on lines of the form "uniform <type> <name>;": float ones for SetFloat,
// sampler ones for SetTexture.
class Effect : public Resource {
public:
    ~Effect() override;
    int GetPassCount() const { return static_cast<int>(passes.size()); }
    // Binds / unbinds the pass's program (kErrInvalidCall outside the passes).
    int BeginPass(int pass);
    int EndPass();
    // False when no pass declares a uniform of that name (and kind).
    bool SetFloat(const char* name, float value);
    bool SetTexture(const char* name, Texture* texture);

    struct Parameter {
        bool sampler = false;
        float value = 0.0f;
        Texture* texture = nullptr; // one reference while set
        int unit = 0;               // the texture unit of a sampler
    };
    struct Pass {
        VertexShader* vertex = nullptr;
        PixelShader* pixel = nullptr;
    };
    std::vector<Pass> passes;
    std::map<std::string, Parameter> parameters;
    int activePass = -1;
};

// Splits an effect text into its passes' vertex and pixel sections and finds the uniforms
// they declare. False with the reason in *log (may be null) for a text without pass 0,
// with gaps, with a pass missing a stage or with a stage given twice.
struct EffectSource {
    struct Pass {
        std::string vertex;
        std::string pixel;
    };
    std::vector<Pass> passes;
    std::map<std::string, bool> uniforms; // name -> is a sampler (else a float)
};
bool ParseEffectSource(const char* text, size_t size, EffectSource* out, std::string* log);

// The whole text the layer hands to the compiler for a stage (see Device::CompileShader);
// false with the reason in *log for an entry point, profile or define that cannot be
// written into a GLSL text as it is.
bool BuildShaderText(ShaderStage stage, const char* source, size_t size, const std::vector<ShaderDefine>& defines,
                     const char* entryPoint, const char* profile, std::string* text, std::string* log);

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
    // the null back end, count the frames presented. SDL and EGL then hold the frame
    // until its time under the frame-rate limit has come (see SetFrameRateLimit); the
    // null back end, which draws nothing, never waits.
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
    // A depth-stencil surface (kUsageDepthStencil) or null; later draws test and write it.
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
    // The same copy between 32-bit surfaces (A8R8G8B8 or X8R8G8B8, in either pairing)
    // that leaves the destination's pixel wherever the source pixel equals the key with
    // its alpha cleared: a colour-keyed copy onto a render target shows only the source's
    // other pixels, as a keyed copy between system-memory surfaces does. A width and
    // height above 0 stretch the rectangle to that size at (x, y), each destination pixel
    // taking the source pixel it falls on; 0 copies it 1:1.
    int UpdateSurfaceKeyed(Surface* source, const Rect* sourceRect, Surface* destination, int x, int y,
                           uint32_t colourKey, int width = 0, int height = 0);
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
    // Vertex buffers and 16-bit index buffers; lengths above Buffer::kMaxLength fail with
    // kErrInvalidCall, default-pool ones beyond the budget with kErrOutOfVideoMemory.
    int CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t vertexFormat, Pool pool, Buffer** out);
    int CreateIndexBuffer(uint32_t length, uint32_t usage, bool sixteenBit, Pool pool, Buffer** out);
    // The bytes from offset (size 0: to the end); null for a range outside the buffer or a
    // buffer already locked. kLockDiscard gives the buffer a fresh store (draws issued
    // before still see the old data), kLockNoOverwrite promises not to touch data a draw
    // issued before uses, kLockReadOnly reads; Unlock uploads the locked range.
    void* Lock(Buffer* buffer, uint32_t offset, uint32_t size, uint32_t flags);
    int Unlock(Buffer* buffer);
    int SetStreamSource(int stream, Buffer* buffer, uint32_t offset, uint32_t stride);
    int SetIndices(Buffer* buffer);
    // The flexible vertex format of the vertices drawn without a declaration.
    int SetFVF(uint32_t vertexFormat);
    // Whether draws read the bound declaration (set after the last SetFVF) rather than the
    // flexible vertex format.
    bool LayoutFromDeclaration() const { return layoutFromDeclaration_ && declaration_; }
    Buffer* GetStreamSource(int stream, uint32_t* offset, uint32_t* stride) const;
    Buffer* GetIndices() const { return indices_; }

    // ---- Shaders ----
    // Builds the text handed to the compiler, in this order: "#version 330 core"; a define
    // "PROFILE_" + upper-case profile (PROFILE_VS_1_1, PROFILE_PS_2_0, ...); one
    // "#define NAME VALUE" per define in order; the layer's prelude; the source (size bytes);
    // the appended main that calls entryPoint and maps the outputs. Compiles it (GL) or keeps
    // it unchecked (null). kOk with *out (one reference); kErrInvalidCall with the compiler's
    // log in *log (may be null) on failure. The null back end fails when its script names the
    // entry point in compileFailures, and records every compile in NullScript::compiles.
    int CompileShader(ShaderStage stage, const char* source, size_t size, const std::vector<ShaderDefine>& defines,
                      const char* entryPoint, const char* profile, uint32_t flags, ShaderCode** out,
                      std::string* log);
    // The vertex or pixel object of a compiled stage of its kind (one reference); the object
    // lives until its last Release. kErrInvalidCall for a null code or the wrong stage; the
    // null back end fails when NullScript::createFailures names the entry point.
    int CreateVertexShader(const ShaderCode* code, VertexShader** out);
    int CreatePixelShader(const ShaderCode* code, PixelShader** out);
    // A declaration from an element table ended by kDeclEnd (one reference). The null back end
    // fails the n-th call (0-based, counted per device) named in NullScript::declarationFailures.
    int CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
    // Bindings (the device holds a reference on what is bound; null unbinds).
    int SetVertexDeclaration(VertexDeclaration* declaration);
    int SetVertexShader(VertexShader* shader);
    int SetPixelShader(PixelShader* shader);
    VertexDeclaration* GetVertexDeclaration() const { return declaration_; }
    VertexShader* GetVertexShader() const { return vertexShader_; }
    PixelShader* GetPixelShader() const { return pixelShader_; }
    // The GL program of a (vertex, pixel) pair: linked the first time it is asked for and kept
    // while both objects live. kOk, or kErrInvalidCall with the link log in *log. The null back
    // end links nothing and answers kOk.
    int LinkProgram(VertexShader* vertex, PixelShader* pixel, std::string* log);
    // The location of a linked pair's vertex input by GLSL name (e.g. "inPosition"); -1 when
    // the program has none or is not linked (always -1 on the null back end).
    int GetAttributeLocation(VertexShader* vertex, PixelShader* pixel, const char* name);
    // Makes the pair's program the one drawn with (linked if need be), after uploading the
    // registers changed since the last upload; both null: no program.
    int UseProgram(VertexShader* vertex, PixelShader* pixel, std::string* log);

    // ---- Shader constant registers: device state shared by every program ----
    static constexpr int kVertexConstantRegisters = 256;
    static constexpr int kPixelConstantRegisters = 32;
    // count registers of four values from start; kErrInvalidCall (nothing written) when the
    // range leaves the register file. Each accepted call counts one upload.
    int SetVertexShaderConstantF(int start, const float* values, int count);
    // The integer register: only i0 exists (start 0, count 1).
    int SetVertexShaderConstantI(int start, const int32_t* values, int count);
    int SetPixelShaderConstantF(int start, const float* values, int count);
    // The register files as the layer keeps them in memory (vertex 256 x 4, pixel 32 x 4, i0).
    const float* GetVertexConstants() const { return vertexConstants_; }
    const float* GetPixelConstants() const { return pixelConstants_; }
    const int32_t* GetVertexIntConstants() const { return intConstants_; }
    // Accepted constant uploads since the device was made (vertex float + int, pixel).
    int GetVertexConstantUploads() const { return vertexUploads_; }
    int GetPixelConstantUploads() const { return pixelUploads_; }
    // Registers those uploads wrote, in both files (i0 counts one).
    int GetConstantRegistersWritten() const { return constantRegisters_; }
    // The vertex register block read back from where the back end holds it (GL: the uniform
    // buffer object), 256 x 4 floats.
    int ReadVertexConstants(std::vector<float>* out);

    // ---- Effects ----
    // An effect from its text (one reference); kErrInvalidCall with the log when a section
    // fails to compile or link, or the text has no pass 0 or leaves gaps.
    int CreateEffect(const char* text, size_t size, Effect** out, std::string* log);

    // ---- Live objects of the back end: the GL shader, program and buffer objects the layer
    // made and has not deleted, over every device of the API object's context, so that a
    // device made again and again shows what the ones before it left; the null back end
    // counts this device's shader and program records and buffers ----
    struct LiveObjects {
        int shaders = 0;
        int programs = 0;
        int buffers = 0;
    };
    LiveObjects GetLiveObjects() const;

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
    // Draws from the bound streams: primitiveCount primitives from startVertex.
    int DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    // Draws from the bound streams and index buffer: indices from startIndex, each added to
    // baseVertex; the indices lie in [minIndex, minIndex + vertexCount).
    int DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                             uint32_t startIndex, uint32_t primitiveCount);
    int GetDrawCount() const { return draws_; }
    // Vertex and index data sent to the back end: unlocked buffers and the vertices of
    // each draw from memory.
    int GetBufferUploadCount() const { return bufferUploads_; }

    // ---- Queries ----
    // A query of the type (one reference); with out null, only whether the type can be
    // made. kErrNotAvailable for a type other than kQueryOcclusion.
    int CreateQuery(int type, Query** out);
    // kIssueBegin starts counting (a count in progress starts again), kIssueEnd ends it;
    // an end without a count in progress keeps the result there is.
    int IssueQuery(Query* query, uint32_t issue);
    // kOk with the count written when the result of the last end is there; kNotReady
    // before it, and for a query never ended. size must hold Query::kDataSize bytes.
    int GetQueryData(Query* query, void* data, uint32_t size, uint32_t flags);

    // ---- Viewport ----
    // kErrInvalidCall for a viewport that is empty or leaves the render target.
    int SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const { return viewport_; }

    // ---- The call record (tests and benches) ----
    // While on, every state, binding, transform, viewport, lock, draw and clear call is
    // appended to the record, accepted or not.
    void RecordCalls(bool on) { recordCalls_ = on; }
    const std::vector<LayerCall>& GetRecordedCalls() const { return calls_; }
    void ClearRecordedCalls() { calls_.clear(); }
    // The recorded calls of that name.
    int CountRecordedCalls(const char* name) const;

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
    // Whether Present holds frames to the frame-rate limit.
    virtual bool BackendPaced() const { return true; }
    // The display's refresh rate when the back end's swap waits for its vertical blank;
    // 0 when it does not.
    virtual double BackendVerticalBlankRate() const { return 0.0; }
    virtual void BackendGammaRamp(const GammaRamp&) {}
    // Fills the rectangle (already inside the render target) with the colour.
    virtual int BackendClear(const Rect& rect, uint32_t colour) = 0;
    virtual int BackendReadBack(std::vector<uint32_t>* pixels) = 0;
    virtual void BackendUpload(Buffer* buffer) = 0;
    virtual void BackendReleaseBuffer(Buffer*) {}
    virtual void BackendRenderState(int state, uint32_t value) = 0;
    // Draws of the bound state; the base has checked the arguments and bound buffers.
    virtual int BackendDrawPrimitive(PrimitiveType, uint32_t /*startVertex*/, uint32_t /*primitiveCount*/)
    {
        return kOk;
    }
    virtual int BackendDrawIndexed(PrimitiveType, int32_t /*baseVertex*/, uint32_t /*minIndex*/,
                                   uint32_t /*vertexCount*/, uint32_t /*startIndex*/, uint32_t /*primitiveCount*/)
    {
        return kOk;
    }
    virtual int BackendDrawUser(PrimitiveType, int /*primitiveCount*/, const void*, uint32_t /*stride*/)
    {
        return kOk;
    }
    // Queries: the back end's object, its release, begin and end, and the count of the
    // last end (kNotReady while the GL has not finished it).
    virtual int BackendCreateQuery(Query*) { return kOk; }
    virtual void BackendReleaseQuery(Query*) {}
    virtual int BackendIssueQuery(Query*, bool /*begin*/) { return kOk; }
    virtual int BackendQueryResult(Query*, bool /*flush*/, uint32_t* count)
    {
        *count = 0;
        return kOk;
    }
    virtual void BackendViewport(const Viewport&) {}
    // The depth-stencil surface draws use (null: none), and its clear; the memory copy is
    // the base's, the back end clears its own (the rectangle already inside the surface).
    virtual int BackendSetDepthStencil(Surface*) { return kOk; }
    virtual void BackendClearDepthStencil(const Rect&, uint32_t /*flags*/, float /*z*/, uint32_t /*stencil*/) {}
    virtual void BackendTransform(int /*kind*/, const float*) {}
    // Textures and surfaces: the back end's object for a new one, its upload after a
    // change in memory, and the render-target copies the GL holds. The null back end keeps
    // everything in memory and does nothing here.
    virtual int BackendCreateTexture(Texture*) { return kOk; }
    virtual void BackendReleaseTexture(Texture*) {}
    virtual int BackendUploadTexture(Texture*, int /*face*/) { return kOk; }
    virtual int BackendCreateSurface(Surface*) { return kOk; }
    virtual void BackendReleaseSurface(Surface*) {}
    // Memory to the GL for a rectangle of a GL-held surface, and back. Only the rectangle
    // moves: a glyph copied onto the screen must not read the whole screen back.
    virtual int BackendPushSurface(Surface*, const Rect&) { return kOk; }
    virtual int BackendPullSurface(Surface*, const Rect&) { return kOk; }
    virtual int BackendColorFill(Surface*, const Rect&, uint32_t) { return kOk; }
    virtual int BackendBindRenderTarget(Surface*) { return kOk; }
    virtual int BackendReadTexture(Texture*, int /*face*/, int /*level*/, std::vector<uint32_t>*) { return kErrNotAvailable; }
    // Shaders: the back end's compiled stage (its name into *glName, 0 when it has none)
    // and its deletion; a vertex or pixel object's creation; the n-th declaration; the
    // program of a pair and its inputs; the register files' copy (the back end uploads
    // registers [first, first + count) of the stage's file, vertex ones with i0); sampler
    // and float uniforms of a program; textures on units.
    virtual int BackendCompileShader(const ShaderCode&, uint32_t* glName, std::string*)
    {
        *glName = 0;
        return kOk;
    }
    virtual void BackendDeleteShader(uint32_t) {}
    virtual int BackendCreateShaderObject(const ShaderCode&) { return kOk; }
    virtual int BackendCreateDeclaration(int /*callIndex*/) { return kOk; }
    virtual int BackendLinkProgram(uint32_t, uint32_t, uint32_t* program, std::string*)
    {
        *program = 0;
        return kOk;
    }
    virtual void BackendDeleteProgram(uint32_t) {}
    virtual int BackendAttributeLocation(uint32_t, const char*) { return -1; }
    virtual void BackendUploadConstants(ShaderStage, int /*first*/, int /*count*/) {}
    virtual int BackendReadVertexConstants(float* out);
    virtual void BackendUseProgram(uint32_t) {}
    virtual void BackendProgramFloat(uint32_t, const char*, float) {}
    virtual void BackendProgramSampler(uint32_t, const char*, int /*unit*/) {}
    virtual void BackendBindTexture(int /*unit*/, Texture*) {}
    virtual LiveObjects BackendLiveObjects() const;
    // Makes the back buffer; a back end calls it once its own part stands.
    int Start();
    // Lets go of the back buffer and every bound object; a back end's destructor calls it
    // while its own part still stands.
    void Stop();
    // Deletes the back end's programs and shader objects of everything still held, so that
    // the objects outlive the back end as records; a back end's destructor calls it.
    void DetachShaderObjects();
    // Uploads the registers changed since the last upload; before a draw, a read-back and a
    // program bind.
    void FlushConstants();

    // Lets go of the back end's objects of every texture and surface still held, so that
    // they outlive the back end as plain memory; a back end's destructor calls it.
    void DetachObjects();

private:
    friend class Resource;
    friend class Surface;
    friend class Texture;
    friend class Buffer;
    friend class Query;
    friend class ShaderCode;
    friend class VertexShader;
    friend class PixelShader;
    friend class Effect;
    void Forget(Resource* resource);
    // Sleeps until the presented frame's time under the frame-rate limit.
    void WaitForFrameTime();
    // Charges an object of the default pool to the budget; false when it does not fit.
    bool Charge(uint64_t bytes);
    void Refund(uint64_t bytes);
    template <typename T> int MakeResource(T* object, uint64_t bytes, T** out);
    int MakeTexture(Texture* texture, Pool pool, Texture** out);
    int MakeSurface(Surface* surface, Pool pool, Surface** out);
    int MakeBuffer(Buffer* buffer, Buffer** out);

    PresentParams params_;
    uint64_t budget_;
    uint64_t used_ = 0;
    Surface* backBuffer_ = nullptr;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    void Record(const char* name, int64_t a, int64_t b)
    {
        if (recordCalls_)
            calls_.push_back({name, a, b});
    }
    Buffer* streams_[8] = {};
    uint32_t streamOffsets_[8] = {};
    uint32_t streamStrides_[8] = {};
    Buffer* indices_ = nullptr;
    Viewport viewport_;
    bool recordCalls_ = false;
    std::vector<LayerCall> calls_;
    uint32_t vertexFormat_ = 0;
    bool layoutFromDeclaration_ = false;
    uint32_t renderStates_[kRenderStateSlots] = {};
    int renderStateCalls_ = 0;
    int presents_ = 0;
    int draws_ = 0;
    int bufferUploads_ = 0;
    bool inScene_ = false;
    std::deque<GammaRamp> gammaRamps_;
    float transforms_[3][16] = {};
    Material material_;
    bool softwareVertexProcessing_ = false;
    FramePacer pacer_;
    std::set<Resource*> live_;

    // Shaders. A compiled stage is one record (one back-end object) shared by its code and
    // the objects made from it; a program is kept per pair until either object goes.
    struct StageRecord {
        uint32_t glName = 0;
        int users = 0;
    };
    struct ProgramRecord {
        uint32_t glName = 0;
    };
    uint32_t AddStageUser(uint32_t record);
    void DropStageUser(uint32_t record);
    void ForgetShaderObject(const Resource* object);
    void Adopt(Resource* object);
    template <typename Object> int MakeStageObject(const ShaderCode* code, ShaderStage stage, Object** out);
    uint32_t ProgramName(const VertexShader* vertex, const PixelShader* pixel) const;
    void ReleaseShaderBindings();
    std::map<uint32_t, StageRecord> stages_;
    uint32_t nextStageRecord_ = 1;
    std::map<std::pair<const VertexShader*, const PixelShader*>, ProgramRecord> programs_;
    VertexDeclaration* declaration_ = nullptr;
    VertexShader* vertexShader_ = nullptr;
    PixelShader* pixelShader_ = nullptr;
    int declarationCalls_ = 0;
    float vertexConstants_[kVertexConstantRegisters * 4] = {};
    float pixelConstants_[kPixelConstantRegisters * 4] = {};
    int32_t intConstants_[4] = {};
    int vertexUploads_ = 0;
    int pixelUploads_ = 0;
    int constantRegisters_ = 0;
    // Registers [low, high) changed since the last upload, per file.
    int vertexDirtyLow_ = 0;
    int vertexDirtyHigh_ = kVertexConstantRegisters + 1; // the block with i0, all new
    int pixelDirtyLow_ = 0;
    int pixelDirtyHigh_ = kPixelConstantRegisters;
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
    // Shaders: entry points whose compile fails, entry points whose vertex or pixel object
    // fails, and the n-th CreateVertexDeclaration calls of a device (from 0) that fail.
    std::set<std::string> compileFailures;
    std::set<std::string> createFailures;
    std::set<int> declarationFailures;
    // Every compile handed over, in order, failed ones included.
    struct CompileRecord {
        ShaderStage stage = ShaderStage::kVertex;
        std::string entryPoint;
        std::string profile;
        std::string text;
        uint32_t flags = 0;
    };
    std::vector<CompileRecord> compiles;
    // Queries ("CreateQuery" in failures fails their creation): how many GetQueryData
    // calls after each end answer "not ready", and the count that follows.
    int queryNotReadyAnswers = 0;
    uint32_t querySamples = 0;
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

// ---- Frame pacing ----
// The most frames a second the devices that draw (SDL, EGL) present, each Present held
// until its frame's time has come; 0, the start value, for no limit. It may change from
// frame to frame. Where the SDL window's swap waits for the display's vertical blank the
// display paces, unless the limit is below its rate (FramePacer::RateFor).
void SetFrameRateLimit(double framesPerSecond);
double GetFrameRateLimit();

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

// How the GL contexts made from now on take DXT textures: by default compressed where the
// context has GL_EXT_texture_compression_s3tc and samples it at full speed, decoded on a
// software rasteriser (which decodes a block on every fetch) or without S3TC. Tests force
// either upload; ResetGraphicsLayer goes back to the default.
enum class DxtUpload { kAuto, kDecoded, kCompressed };
void SetDxtUpload(DxtUpload upload);
DxtUpload GetDxtUpload();

// ---- GL errors (tests) ----
// With a handler installed, the GL back ends read GL's error after each layer call and
// hand any error to it with the call's name, so that a test fails at the call that raised
// it; without one they do not ask (the product). The handler outlives ResetGraphicsLayer.
using GlErrorHandler = void (*)(const char* call, uint32_t error);
void SetGlErrorHandler(GlErrorHandler handler);
GlErrorHandler GetGlErrorHandler();

// The renderer name of the last GL context made ("" before any).
const std::string& GetRendererName();

// Back to the start state: script, forced back end, loss hook, budget, frame-rate limit
// (tests).
void ResetGraphicsLayer();

} // namespace plat::gfx
