#pragma once
// The display device: the engine's graphics device over the graphics layer (OpenGL in a
// window, OpenGL without a display, or the layer's null back end). It lists adapters and
// their modes, creates and re-creates the layer's device for a display mode, chooses the
// formats the engine renders into, reads the capabilities into the flag word and makes
// the device's own buffers and default states. Its other work lives in files of its own:
// the frame and device loss (cubeDirectXFrame.cpp), textures (cubeDirectXTextures.cpp),
// shaders and their constants, buffer pools (cubeDirectXBuffers.cpp), and the drawing
// state with the scene passes (cubeDirectXRender.cpp).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/DXEffect.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeVertexDeclaration.h"

namespace tarn {

class cubeLight;
class cubePixelShader;
class cubeProjector;
class cubeShadowObject;
class cubeView;
class cubeVertexShader;
struct cubeMatrixRecord;
struct cubeVertexGroup;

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
    uint32_t GetDXTSupport() override;

    // ---- Render state, bindings and the scene passes (cubeDirectXRender.cpp) ----
    // Every state goes through a cache, so that a repeated value costs no layer call.
    void SetRenderState(int state, uint32_t value) override;
    // Collects the states the flag word changes, then sets them; 0.
    int ApplyRenderFlags(uint32_t renderFlags, uint32_t blendWord, uint32_t alphaReference) override;
    void SetZWrite(bool on) override;
    // Sets the layer's cull mode directly: the render-state cache keeps what the flag
    // words last asked for.
    void SetCullMode(int mode) override;
    // Keeps the mask; the colour-write state takes its low four bits.
    void SetColorWriteMask(uint32_t mask) override;
    uint32_t GetColorWriteMask() override { return colorWriteMask_; }
    void SetupGeometry(cubeVertexGroup* chunk, cubeView* view, cubeVertexBuffer* streams, cubeShader* shader) override;
    void SetStreams(cubeVertexGroup* chunk, cubeVertexBuffer* streams = nullptr) override;
    int SetVertexStream(cubeVertexStream* stream) override;
    int SetIndexStream(cubeIndexBuffer* buffer) override;
    void SetShader(cubeVertexGroup* chunk, cubeShader* shader, int pass, int passType) override;
    bool SetMaterialStages(cubeMaterial* material, cubeVertexGroup* chunk) override;
    void SetLodBias(float bias) override;
    int SetFilterQuality(int quality, int sampler) override;
    void SetTransform(int kind, const float* matrix) override;
    void SetViewport(cubeView* view) override;
    // Kept for callers; the layer's viewport stays as it is.
    void SetViewportRecord(int32_t left, int32_t top, int32_t width, int32_t height, int32_t nearValue,
                           int32_t farValue) override;
    // Fog states of the scene (fog itself is switched on by the passes); 0.
    void SetFog(cubeScene* scene) override;
    int DrawRenderLevel(cubeScene* scene, cubeView* view, int level, bool zWrite, bool clear) override;
    int RenderScene(cubeScene* scene, cubeView* view, bool clear = true) override;
    // Called after each pass of RenderScene with the pass number 0..6 and the view.
    using PassCallback = void (*)(int pass, cubeView* view);
    // Replaces every earlier callback by this one (null: none).
    void SetPassCallback(PassCallback callback);
    // Adds a callback beside the others, once however often it is added (null: nothing).
    void AddPassCallback(PassCallback callback);
    void NotifyPass(int pass, cubeView* view);
    // Draws the projected textures that fall on a chunk of the translucent level: one draw
    // per round and batch of up to four projectors (cubeDirectXShadows.cpp).
    void ProjectTextures(cubeScene* scene, cubeView* view, cubeVertexGroup* chunk);
    static constexpr int kProjectedSlots = 4;
    // The view fitted around a dynamic projector's caster for a slot of the last batch,
    // or null.
    const cubeView* GetFittedView(int slot) const;
    void DrawShadowCaster(cubeProjector* projector, cubeGeometry* caster, cubeShader* shader, bool textured) override;
    // Whether a level (0..6) draws with fog when the scene has fog.
    void SetLevelFog(int level, bool on);

    // ---- Immediate drawing (cubeDirectXImmediate.cpp) ----
    // Polygons from a buffer range: a fan of fanCount triangles from firstVertex, or a list
    // of count / 3 triangles when fanCount is 0. Depth testing is off and the depth
    // surface detached for the draw, under the device lock. A draw that would read
    // vertices it was not given, or past the buffer, draws nothing (traced).
    void DrawPrimitives(cubeVertexBuffer* buffer, int firstVertex, int count, cubeShader* shader, cubeTexture* texture,
                        uint32_t drawFlags, uint32_t stageFlags, uint32_t alphaReference, int fanCount) override;
    void DrawUserPrimitives(const void* vertices, cubeShader* shader, cubeTexture* texture, uint32_t drawFlags,
                            uint32_t stageFlags, uint32_t alphaReference, int triangles, int stride) override;
    // Screen lines in batches of 32 through the screen vertex buffer, with "L0SCREENT0".
    void DrawScreenLines(const cubeScreenLine* lines, int count, uint32_t colour) override;
    void DrawScreenLine(float x0, float y0, float x1, float y1, uint32_t colour) override;
    // World lines (line records) seen through the current view.
    void DrawLines(const float* points, int count, uint32_t colour) override;
    void DrawLine(const float* from, const float* to, uint32_t colour) override;
    // World lines through a view (null: the transforms as they are), in batches of 512
    // through the world vertex buffer, with "L0NOLIGHTING" and depth test less-or-equal.
    void DrawWorldLines(cubeView* view, const cubeLineRecord* lines, int count, uint32_t colour);
    // Eight corners joined by the box index buffer's 12 edges; six points as 3 lines.
    void DrawBox(const float* corners, uint32_t colour) override;
    void DrawAxes(const float* points, uint32_t colour) override;
    // Queries: made on the layer and kept in the device's query list.
    int CreateQuery(const char* name, int kind, cubeQuery** out = nullptr) override;
    int ReleaseQueryByName(const char* name) override;
    int ReleaseQuery(cubeQuery* query) override;
    cubeQuery* FindQuery(const char* name) override;
    // The particles the system's last Render wrote, as one indexed triangle list with the
    // system's shader, its material's stage-0 texture and blending; nothing without
    // written particles or when the texture cannot be made resident.
    void DrawParticleSystem(cubeParticleSystem* particles, cubeView* view) override;
    // Every chunk of the geometry with one shader: black, or additive with each chunk's
    // stage-0 texture; nothing when the geometry cannot be prepared.
    void DrawGeometryFlat(cubeGeometry* geometry, cubeShader* shader, bool additive) override;
    // Normals and tangent frames, marker lines, boxes with the instance's name and axes,
    // as the instance's debug word asks, through the view the device last updated; then
    // the geometry's first material as the scene passes apply it.
    void DrawDebugGeometry(const cubeDebugSettings* settings, cubeView* view, cubeInstance* instance,
                           cubeGeometry* geometry) override;

    // What the caches hold (tests and benches).
    static constexpr uint32_t kUnknownState = 0xFFFFFFFFu;
    uint32_t GetRenderStateCache(int state) const;
    uint32_t GetRenderFlags() const { return renderFlags_; }
    int GetCullMode() const { return cullMode_; }
    bool GetZWrite() const { return zWrite_ != 0; }
    int GetCurrentAnisotropy() const { return currentAnisotropy_; }
    uint32_t GetVertexFormat() const { return boundFormat_; }

    // ---- Frames, present and device loss ----
    uint64_t BeginFrame() override;
    void EndFrame(bool drawFade = true) override;
    int Present() override;
    int Clear(cubeView* view, uint32_t flags) override;
    void FadeGamma(const uint16_t* start, const uint16_t* end, float seconds, bool fade = true) override;
    void SetScreenFadeColour(int red, int green, int blue, int alpha) override;
    void SetGammaRamp(const uint16_t* ramp) override;
    void ReleasePolygonBuffers() override;
    // The lost switch; the program's focus sets and clears it too (SetInactive). Nothing
    // changes while there is no layer device.
    void SetLost(bool lost);
    bool IsLost() const { return deviceLost_ != 0; }
    // The last present brought the device back.
    bool WasReset() const { return deviceReset_ != 0; }
    bool IsInFrame() const { return inFrame_ != 0; }
    // The start (0) and end (1) ramps of the last fade, 3 x 256 entries each.
    const uint16_t* GetGammaRamp(int n) const { return &gammaRamps_[n & 1][0][0]; }
    float GetFadeDuration() const { return fadeDuration_; }
    // The effect table by base name; the device owns the effects.
    std::map<std::string, DXEffect*>& GetEffectTable() { return effects_; }
    DXEffect* FindEffect(const char* name);

    // ---- Buffer objects and pools (cubeDirectXBuffers.cpp) ----
    int CreateVertexBuffer(cubeVertexBuffer** buffer, int count, uint32_t kinds, uint32_t flags) override;
    void ReleaseVertexBuffer(cubeVertexBuffer* buffer, uint32_t kinds) override;
    void* LockVertexBuffer(cubeVertexBuffer* buffer, int first, int count, uint32_t kinds) override;
    void UnlockVertexBuffer(cubeVertexBuffer* buffer, uint32_t kinds) override;
    int CreateIndexBuffer(cubeIndexBuffer** buffer, int count, uint32_t flags) override;
    void ReleaseIndexBuffer(cubeIndexBuffer* buffer) override;
    void* LockIndexBuffer(cubeIndexBuffer* buffer, int first, int count) override;
    void UnlockIndexBuffer(cubeIndexBuffer* buffer) override;
    int AllocStaticVertices(PtrList<cubeVertexBuffer>* pool, int block, int count, uint32_t kind, cubeVertexBuffer** buffer,
                            int* offset, const void* key, bool keyed) override;
    int AllocStaticIndices(PtrList<cubeIndexBuffer>* pool, int block, int count, cubeIndexBuffer** buffer, int* offset,
                           const void* key, bool keyed) override;
    int AllocDynamicVertices(PtrList<cubeVertexBuffer>* pool, int block, int count, uint32_t kind, cubeVertexBuffer** buffer,
                             int* offset, bool fresh) override;
    int AllocDynamicIndices(PtrList<cubeIndexBuffer>* pool, int block, int count, cubeIndexBuffer** buffer,
                            int* offset) override;
    int LockStaticPools() override;
    void UnlockPools(bool staticOnly) override;
    void CompactPools() override;
    int ReleaseBufferPools() override;
    int PrepareGeometry(cubeGeometry* geometry) override;
    int FillGeometryBuffers(cubeVertexGroup* chunk, bool atRangeOffsets) override;
    int UploadDynamicGeometry(cubeVertexGroup* chunk, bool force) override;
    void ReleaseGeometryBuffers(cubeGeometry* geometry) override;
    // A pooled buffer a draw is about to read that is still locked (one filled during the
    // frame, say) is unlocked first, so that its data reaches the layer.
    void UnlockForDraw(cubeVertexBuffer* buffer);
    void UnlockForDraw(cubeIndexBuffer* buffer);

    // ---- Texture records, surfaces and images ----
    int GetBestVolume(cubeSurface* record, void** out, int level, uint32_t kind) override;
    int GetBestSurface(cubeSurface* record, void** out, int level, uint32_t kind, int face) override;
    void ReleaseBestSurface(cubeSurface* record, void* surface, uint32_t kind) override;
    int CreateSurfaceObjects(cubeSurface* record, int mipLevels) override;
    int ReleaseSurfaceObjects(cubeSurface* record) override;
    int ValidateSurfaceObjects(cubeSurface* record, uint32_t kinds) override;
    int CreateTexture(cubeSurface* record, int levels, uint32_t usage, int format, int pool) override;
    void SetRenderTarget(cubeSurface* record, cubeView* view) override;
    void* LockSurface(cubeSurface* record, uint32_t kind, int level, uint32_t lockFlags) override;
    void UnlockSurface(cubeSurface* record, uint32_t kind, int level, uint32_t lockFlags) override;
    int FillRect(cubeSurface* record, int x, int y, int width, int height, uint32_t colour) override;
    int CopyRect(cubeSurface* destination, int x, int y, cubeSurface* source, int sourceX, int sourceY, int width, int height,
                 int colourKey, int sourceWidth, int sourceHeight) override;
    int RefreshSurface(cubeSurface* record, uint32_t fromKind, uint32_t toKind) override;
    int RefreshTexture(cubeSurface* record, uint32_t fromKind, uint32_t toKind) override;
    int CopyTextureLevels(cubeSurface* source, uint32_t sourceKind, cubeSurface* destination, uint32_t destinationKind,
                          uint32_t flags) override;
    int CopySurface(cubeSurface* source, cubeSurface* destination, int level) override;
    int GetImageInfo(const char* path, cubeFileData* file, int* width, int* height, int* format, int* levels) override;
    bool IsDDSImage(const char* path, const void* data, int size) override;
    int LoadImageFromMemory(cubeSurface* record, const char* path, cubeFileData* file, int firstLevel, uint32_t kinds) override;
    // Copies one level of a DDS image's faces straight into the record's level; 0 or -1.
    int LoadDDSImage(const void* data, int size, cubeSurface* record, uint32_t kind, int imageLevel, int recordLevel);
    void* GetCubeFaceSurface(cubeSurface* record, int face) override;
    int SaveSurfaceToFile(cubeSurface* record, const char* name, int left, int top, int right, int bottom) override;
    void FillSpecularPowerTexture(cubeSurface* record, float power) override;
    int FillNormalizationCubeMap(cubeSurface* record) override;
    // ---- Texture cache ----
    int EnsureTextureResident(cubeTexture* texture) override;
    int CreateCacheTexture(cubeTexture* texture) override;
    int EvictTexture(cubeTexture* texture, bool releaseRenderTargets) override;
    int EvictAllTextures() override;
    // The frame's time stamp in frame-timer ticks (the frame work sets it each frame).
    uint64_t GetFrameStamp() const { return frameStamp_; }
    void SetFrameStamp(uint64_t stamp) { frameStamp_ = stamp; }
    int HasProjectedCubeMaps() override;
    int HasAnisotropicFiltering() override;
    int GetMaxAnisotropy() override { return maxAnisotropy_; }
    void SetShaderFlags(uint32_t value) override;

    // ---- What the device keeps (read by tests and the later render work) ----
    plat::gfx::Api* GetAPI() const { return api_; }
    const plat::gfx::PresentParams& GetPresentParams() const;
    const cubeScreenVertex* GetScreenQuad() const { return screenQuad_; }
    cubeVertexBuffer* GetScreenVertexBuffer() const { return screenVertices_; }
    cubeVertexBuffer* GetWorldVertexBuffer() const { return worldVertices_; }
    cubeIndexBuffer* GetBoxIndexBuffer() const { return boxIndices_; }
    uint32_t GetBlendWordCache() const { return blendWord_; }
    uint32_t GetAlphaReferenceCache() const { return alphaReference_; }
    int GetSamplerCount() const { return samplerCount_; }
    int GetDisplayFormat() const { return displayFormat_; }
    void GetModeLimits(int* minWidth, int* minHeight, int* maxWidth, int* maxHeight) const;
    HiResTimer* GetFrameTimer() const { return frameTimer_; }
    HiResTimer* GetGammaTimer() const { return gammaTimer_; }

    // ---- Shaders: layouts, compilation, effects and each material's shader ----
    // Makes the layouts' objects (when the layer device exists), loads the effects of the
    // shader folder, then builds the shader list as the base device does; 0 or -1.
    int CreateShaders() override;
    // Unbinds and releases the layouts' objects, the effects and the library's programs,
    // then empties the shader list; 0.
    int ReleaseShaders() override;
    // Compiles through the layer (see cubeGraphicsDevice::AssembleShader): *code receives a
    // plat::gfx::ShaderCode with one reference. Assembly has no compiler here and fails.
    int AssembleShader(const char* text, size_t size, const cubeShaderDefines* defines, const char* entryPoint,
                       const char* profile, uint32_t flags, void** code, int fromFile, int assembly) override;
    // Chooses by level and capability, with the bump and diffuse fallbacks and the
    // reflection shaders; 0, or -1 when no shader fits.
    int AssignDefaultShader(cubeVertexGroup* group) override;
    // The layout record of the name (without regard to case), or null.
    cubeVertexDeclaration* FindDeclarationOrNull(const char* name) override;
    cubeVertexDeclaration* FindDeclaration(const char* name) override;
    // The layout's layer object (a plat::gfx::VertexDeclaration), null for a record that
    // is not one of this device's or whose object could not be made.
    void* GetDeclarationObjectOrNull(cubeVertexDeclaration* declaration) override;
    void* GetDeclarationObject(cubeVertexDeclaration* declaration) override;
    // Bytes per vertex, summed from the layer object's elements; 0 without an object.
    int GetDeclarationStride(cubeVertexDeclaration* declaration) override;
    // The binding caches of the drawing code: what it last bound.
    cubeShader* currentShader = nullptr;
    cubeVertexShader* currentVertexShader = nullptr;
    cubePixelShader* currentPixelShader = nullptr;
    void* currentDeclaration = nullptr;

    // ---- Shader constants ----
    // Registers go to the layer one at a time and only when they differ from the cache,
    // so unchanged constants cost no layer call. Registers at or past the cache size
    // (256 vertex, 32 pixel) are dropped with a trace line. Each returns count.
    static constexpr int kVertexConstantCount = 256;
    static constexpr int kPixelConstantCount = 32;
    int SetVertexConstants(int first, const float* values, int count);
    // As SetVertexConstants with zeros; the cache takes them whatever the layer answers.
    int ClearVertexConstants(int first, int count);
    // The cache takes the values whatever the layer answers.
    int SetPixelConstants(int first, const float* values, int count);
    // Every entry invalid, so the next upload of each register reaches the layer (after a
    // reset, whose device has lost the registers).
    void InvalidateVertexConstantCache();
    void InvalidatePixelConstantCache();
    void InvalidateShaderConstantCaches();
    // Keeps the capability codes for the scene colours and zeroes the first 96 vertex and
    // 8 pixel entries, which is what the layer's registers hold after the shaders are made.
    void ResetConstantCaches(int vertexCode, int pixelCode);
    // c40 = (value, 0, 0, 0).
    void SetScalarConstant(float value);
    // The registers every program reads from the scene and the view: with a scene its fog
    // in c9, the shadow colour word from its ambient luminance and, without omni or spot
    // lights, i0 = (0, 0, 1, 0); with a view c0-c3 its view-projection, c4-c7 identity,
    // c8 its eye and the fixed-function transforms; without one identities and a zero c8.
    // Forgets the current material, light list and view first.
    void SetSceneConstants(cubeScene* scene, cubeView* view);
    cubeScene* GetConstantScene() const { return constantScene_; }
    cubeView* GetConstantView() const { return constantView_; }
    const float* GetVertexConstantCache() const { return &vertexConstants_[0][0]; }
    const float* GetPixelConstantCache() const { return &pixelConstants_[0][0]; }

    // ---- Per-draw constants (what cubeVertexShader / cubePixelShader::ApplyConstants do
    // on this device) ----
    // Device flag: the light registers hold no lights, so a geometry without lights
    // after another one without lights sends nothing.
    static constexpr uint32_t kLightsCleared = 0x80000000u;
    int ApplyVertexShaderConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding);
    int ApplyPixelShaderConstants(cubePixelShader* shader, cubeView* view, cubeVertexGroup* binding);
    // Pixel c0-c3: the lit colours of a new material under the scene's first light; c5:
    // the projected-shadow colour word as (r, g, b, a) / 255. Nothing with pixel code 256,
    // whose fixed-function stages read no registers.
    void SetPixelSceneConstants();
    // Added to the first lit colour's red, green and blue (a component above 0 only),
    // limited to 1. The current material is forgotten so the next draw uploads it with the
    // new boost; the fourth value has no effect.
    void SetMaterialColourBoost(float red, float green, float blue, float fourth);
    const float* GetMaterialColourBoost() const { return colourBoost_; }
    // c24 + 4 x type (type 0..3; c0 for any other): view x projection x the texture bias of
    // the view's viewport.
    void SetProjectedTextureMatrix(cubeView* view, int type);
    // c41 + type (type 0..3; c0 for any other): the projector's direction turned by the
    // binding's reflection frame, negated, w = 1.
    void SetProjectorDirection(cubeProjector* projector, cubeVertexGroup* binding, int type);
    cubeMaterial* GetConstantMaterial() const { return constantMaterial_; }

private:
    // The face of a cube render target that is bound with renderTarget_: the six faces
    // of one target are six different colour attachments.
    int32_t renderTargetFace_ = 0;
    // A dynamic projector's view placed at its caster and fitted around its box, into
    // the slot's view; false when the caster gives no usable projection.
    bool FitProjectorView(cubeShadowObject* shadow, int slot);
    // The projector count, the slots' texture matrices, fades and scales, then one draw
    // of the receiver; at a round's end the slots past count are cleared first.
    void DrawProjectedBatch(cubeVertexGroup* chunk, int count, bool roundEnd);
    std::unique_ptr<cubeView> fittedViews_[kProjectedSlots];
    cubeView* slotViews_[kProjectedSlots] = {};
    float slotFades_[kProjectedSlots] = {};
    float slotScales_[kProjectedSlots] = {};
    // FillGeometryBuffers, with or without the chunk's indices.
    int FillRanges(cubeVertexGroup* chunk, bool atRangeOffsets, bool withIndices);
    int TakeChunkRanges(cubeVertexGroup& chunk, PtrList<cubeVertexBuffer>* vertexPool, int vertexBlock,
                        PtrList<cubeIndexBuffer>* indexPool, const void* key);
    // Gives back a chunk's ranges: the use counts go down, and a buffer nobody uses any
    // more loses its layer buffers.
    void ReleaseChunkRanges(cubeVertexGroup& chunk);
    void CreateDeclarations();
    void ReleaseDeclarations();
    void LoadEffects();
    void ReleaseEffects();
    cubeVertexDeclaration declarations_[cubeVertexDeclaration::kLayoutCount];

    int ReadCaps(int ordinal, plat::gfx::Caps* caps);
    void ChooseFormats(int ordinal);
    int FullScreenFormatFlags(int ordinal);
    // Reports a failed layer call as "D3D::<call>::<result name>"; -1.
    int LayerFailure(const char* call, int result);
    int CreateDepthSurface(int ordinal, int displayFormat, cubeSurface* record, int colourFormat, int type, int quality);
    // The layer format of a record's code (R8G8B8 taken as X8R8G8B8).
    int LayerFormatOf(const cubeSurface* record);
    int CurrentOrdinal();
    // Unbinds a record from every sampler holding it.
    void UnbindRecord(cubeSurface* record);
    // Fills every texel of a system texture's top level (each face of a cube) from a
    // texel function of the texel's coordinates; 0 or -1.
    using TexelFunction = void (*)(const float* coordinates, void* context, float out[4]);
    int FillTexture(cubeSurface* record, TexelFunction function, void* context);
    // The back buffer becomes the back-buffer record's video surface, the render target
    // and the layer's render target 0, with a new depth buffer attached; the spare depth
    // record gets its depth surface. Device creation and recovery share them; 0 or -1.
    int AttachBackBuffer(cubeAdapter* adapter, int multisampleType, int quality);
    int AttachSpareDepth(cubeAdapter* adapter);
    // Lets go of the back buffer's and the spare record's surfaces (the first recovery step).
    void ReleaseScreenSurfaces();
    // The whole recovery of a lost device that can be reset: -2, or -1 when it failed.
    int RecoverDevice();

    plat::gfx::Api* api_ = nullptr;
    plat::gfx::Device* device_ = nullptr;
    plat::gfx::PresentParams* presentParams_;
    std::map<std::string, DXEffect*> effects_; // filled by the effects work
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
    static constexpr int kRenderStateCount = 256;
    static constexpr int kStreamCount = 8;
    uint32_t renderFlags_ = 0;
    uint32_t blendWord_ = 0;
    uint32_t alphaReference_ = 0;
    uint32_t renderStates_[kRenderStateCount];
    int cullMode_ = 3;
    uint8_t zWrite_ = 1;
    uint8_t clipping_ = 1;
    uint32_t textureFactor_ = 0xFFFFFFFFu;
    uint8_t levelFog_[cubeShader::kDrawRows] = {1, 1, 1, 1, 1, 1, 1};
    int currentAnisotropy_ = 0;
    // What is bound on the layer: streams with the objects they came from, indices,
    // programs and the vertex format used without a declaration.
    plat::gfx::Buffer* streamBuffers_[kStreamCount] = {};
    cubeVertexStream* streamObjects_[kStreamCount] = {};
    plat::gfx::Buffer* boundIndices_ = nullptr;
    plat::gfx::VertexShader* boundVertexProgram_ = nullptr;
    plat::gfx::PixelShader* boundPixelProgram_ = nullptr;
    uint32_t boundFormat_ = 0x144;
    // World, view and projection as last sent.
    float transforms_[3][16] = {};
    bool transformsValid_[3] = {};
    std::vector<PassCallback> passCallbacks_;
    // Every render-state and binding cache forgotten: the next value of each reaches the
    // layer (a new or reset device).
    void InvalidateRenderCaches();
    // The routines of SetShader and SetupGeometry.
    void BindVertexObject(cubeVertexShader* vertex);
    // Unbinds the declaration and the vertex program, for drawing by a vertex format.
    void UnbindVertexProgram();
    void BindPrograms(cubeVertexShader* vertex, cubePixelShader* pixel);
    // The immediate draws' routines: depth testing switched on the layer outside the
    // cache and back to the cached value; the texture and blend set-up of polygons and
    // text (false, with nothing set, when the texture cannot be made resident); the box
    // and the axes.
    void DepthTestOff();
    void DepthTestBack();
    bool SetUpImmediateDraw(cubeShader* shader, cubeTexture* texture, uint32_t drawFlags, uint32_t stageFlags,
                            uint32_t alphaReference);
    void DrawPointSet(const float* points, int pointCount, uint32_t colour, bool box);
    // Line records through the world buffer as the transforms and states stand, in batches
    // of at most batchLines lines.
    void DrawLineBatches(const cubeLineRecord* lines, int count, int batchLines);
    // The instance's name at the view's projection of its box corner nearest the eye, when
    // that lies inside the view, with the engine's first font.
    void DrawInstanceName(cubeView* view, cubeInstance* instance, cubeGeometry* geometry);
    // One chunk of a material as DrawRenderLevel draws it.
    void DrawChunk(cubeView* view, cubeMaterial* material, cubeVertexGroup* chunk, bool zWrite);
    void DrawIndexed(cubeVertexGroup* chunk);
    // A group marked with a depth bias (a scene's ZBIAS, the marks painted on the road)
    // is drawn pulled towards the eye by that many steps while the scope lives; the bias
    // goes back to none after it, so that the draws that follow are not pulled too.
    class DepthBiasScope {
    public:
        DepthBiasScope(cubeDirectX& device, const cubeVertexGroup& chunk);
        ~DepthBiasScope();
        DepthBiasScope(const DepthBiasScope&) = delete;
        DepthBiasScope& operator=(const DepthBiasScope&) = delete;

    private:
        void Set(float steps);
        cubeDirectX& device_;
        bool biased_;
    };
    // Device-owned buffers.
    cubeVertexBuffer* screenVertices_ = nullptr;
    cubeVertexBuffer* worldVertices_ = nullptr;
    cubeIndexBuffer* boxIndices_ = nullptr;
    // Texture cache.
    uint64_t frameStamp_ = 0;
    // Shader constant caches (see SetVertexConstants); start invalid.
    float vertexConstants_[kVertexConstantCount][4];
    float pixelConstants_[kPixelConstantCount][4];
    int vertexCapabilityCode_ = 0;
    int pixelCapabilityCode_ = 0;
    // What the registers were last written from, so unchanged draws send nothing.
    cubeScene* constantScene_ = nullptr;
    cubeView* constantView_ = nullptr;
    cubeLight* constantFirstLight_ = nullptr;
    const void* constantLights_ = nullptr;
    cubeMaterial* constantMaterial_ = nullptr;
    // The world record the transform registers were last written with (null: identity).
    const cubeMatrixRecord* constantWorld_ = nullptr;
    // Whether c0-c7 hold the plain view-projection of constantView_ and the world of
    // constantWorld_. A fixed-function draw writes neither and a shadow caster's draw puts
    // its world into c0-c3, so after them the next program's draw writes both again.
    bool transformRegistersCurrent_ = false;
    float colourBoost_[3] = {};
    // The integer register i0 as last sent, cached like the float registers so that a
    // repeated draw of a level-2 program sends nothing.
    int32_t loopConstant_[4] = {};
    bool loopConstantValid_ = false;
    void SetLoopConstant(const int32_t* values);

    // The routines of ApplyVertexShaderConstants.
    void ApplyTransformConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding);
    void ApplyMaterialConstants(cubeVertexGroup* binding);
    void ApplyShadowDrawConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding);
    void ApplyPointLights(cubeVertexShader* shader, cubeLight* const* lights, int count);
    void ApplySpotLights(cubeLight* const* lights, int count);
    void ClearLightConstants(cubeVertexShader* shader);
    // The projected-shadow colour word as (r, g, b, a) / 255.
    void ShadowColourRegister(float* out);
    // Writes the fixed-function world, view and projection transforms for a draw.
    void SetDrawTransforms(cubeView* view, const cubeMatrixRecord* world);
};

} // namespace tarn
