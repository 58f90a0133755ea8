// The OpenGL 3.3 core back ends of the graphics layer: one context, made through EGL
// without a display (Mesa's surfaceless platform, or a 1 x 1 pbuffer) or through SDL in
// the game's window. The device draws into a framebuffer object of the mode's size (the
// back buffer); on SDL, Present copies it to the window. GL functions are loaded through
// the context's get-proc-address by the small table below.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Graphics/GraphicsGlFunctions.h"
#include "Platform/Graphics/GraphicsGlStates.h"
#include "Platform/Graphics/GraphicsInternal.h"
#include "Platform/Graphics/GraphicsPrograms.h"
#include "Platform/Graphics/GraphicsStates.h"
#include "Platform/Graphics/ImageFiles.h"
#include "Platform/System/SdlStart.h"

namespace plat::gfx::detail {

namespace {

// Limits past which a driver's number is taken as nonsense.
constexpr GLint kMaxSaneTextureSize = 65536;
constexpr GLint kMaxSaneSamples = 64;
constexpr int kMaxTextureUnits = 8;
// Texture work (creation, uploads, read-backs) binds on this unit, so that the units the
// draws sample keep what the engine bound to them.
constexpr int kWorkTextureUnit = kMaxTextureUnits;
constexpr int kMaxAttributes = 16;

// ---- Context ----
// One GL context and the window system object behind it; shared by the API object and
// its devices so that neither outlives it.
class GlContext {
public:
    ~GlContext()
    {
        if (eglDisplay != EGL_NO_DISPLAY) {
            eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (eglContext != EGL_NO_CONTEXT)
                eglDestroyContext(eglDisplay, eglContext);
            if (eglSurface != EGL_NO_SURFACE)
                eglDestroySurface(eglDisplay, eglSurface);
            eglTerminate(eglDisplay);
        }
        if (sdlContext)
            SDL_GL_DeleteContext(sdlContext);
        if (probeWindow)
            SDL_DestroyWindow(probeWindow);
        if (sdlVideo)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool MakeCurrent(SDL_Window* window)
    {
        if (sdlContext)
            return SDL_GL_MakeCurrent(window ? window : probeWindow, sdlContext) == 0;
        return eglMakeCurrent(eglDisplay, eglSurface, eglSurface, eglContext) == EGL_TRUE;
    }

    Backend backend = Backend::Egl;
    GlFunctions gl;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    bool sdlVideo = false;
    SDL_Window* probeWindow = nullptr;
    SDL_GLContext sdlContext = nullptr;
    std::string renderer;
    bool s3tc = false;
    bool anisotropy = false;
    uint64_t driverMemory = 0; // bytes the driver says it has, 0 when it does not say
    Device::LiveObjects live;  // what the layer's devices made on this context and hold
    const void* drawingDevice = nullptr; // whose bindings the context holds
};

bool HasClientExtension(const char* name)
{
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return list && std::strstr(list, name) != nullptr;
}

EGLDisplay OpenEglDisplay(bool* surfaceless)
{
    *surfaceless = false;
    if (HasClientExtension("EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
                *surfaceless = true;
                return display;
            }
        }
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
        return display;
    return EGL_NO_DISPLAY;
}

// Keeps the GL driver's libraries loaded for the rest of the process once a context has
// brought them in. The driver keeps memory reachable from its own globals; unloaded with
// the last display, that memory would be orphaned (and the driver loaded again for the
// next device, as every mode change makes one).
void PinDriverLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
                         std::strstr(name, "libLLVM") || std::strstr(name, "libEGL_mesa") ||
                         std::strstr(name, "libGLX_mesa")))
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

bool MakeEglContext(GlContext& context)
{
    bool surfaceless = false;
    context.eglDisplay = OpenEglDisplay(&surfaceless);
    if (context.eglDisplay == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                       surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(context.eglDisplay, configAttributes, &config, 1, &count) || count < 1)
        return false;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context.eglContext = eglCreateContext(context.eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (context.eglContext == EGL_NO_CONTEXT)
        return false;
    if (!surfaceless) {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        context.eglSurface = eglCreatePbufferSurface(context.eglDisplay, config, pbufferAttributes);
        if (context.eglSurface == EGL_NO_SURFACE)
            return false;
    }
    if (!context.MakeCurrent(nullptr))
        return false;
    PinDriverLibraries();
    return context.gl.Load([](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); });
}

bool MakeSdlContext(GlContext& context)
{
    if (!StartSdlSubsystem(SDL_INIT_VIDEO))
        return false;
    context.sdlVideo = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A hidden window carries the context until the device's window exists.
    context.probeWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!context.probeWindow)
        return false;
    context.sdlContext = SDL_GL_CreateContext(context.probeWindow);
    if (!context.sdlContext)
        return false;
    PinDriverLibraries();
    return context.gl.Load([](const char* name) { return SDL_GL_GetProcAddress(name); });
}

// Mesa's software rasterisers (llvmpipe, softpipe, swrast) name themselves in the renderer.
bool IsSoftwareRenderer(const std::string& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

void ReadContextFacts(GlContext& context)
{
    const GlFunctions& gl = context.gl;
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    context.renderer = renderer ? renderer : "";
    // A software rasteriser samples block-compressed texels one at a time, decoding the
    // block on every fetch, several times slower than plain ones: there DXT textures are
    // decoded once, as they are uploaded, at four to eight times the memory.
    const DxtUpload upload = GetDxtUpload();
    const bool decodeBlocks =
        upload == DxtUpload::kDecoded || (upload == DxtUpload::kAuto && IsSoftwareRenderer(context.renderer));
    GLint extensions = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions && i < 4096; ++i) {
        const auto* name = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!name)
            continue;
        if (std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0)
            context.s3tc = !decodeBlocks;
        if (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
            std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0)
            context.anisotropy = true;
        if (std::strcmp(name, "GL_NVX_gpu_memory_info") == 0) {
            constexpr GLenum kTotalAvailableKilobytes = 0x9048;
            constexpr GLint kMaxSaneKilobytes = 1 << 30; // a terabyte
            GLint kilobytes = 0;
            gl.GetIntegerv(kTotalAvailableKilobytes, &kilobytes);
            if (kilobytes > 0 && kilobytes < kMaxSaneKilobytes)
                context.driverMemory = uint64_t(kilobytes) * 1024u;
        }
    }
    SetRendererName(context.renderer.c_str());
}

// ---- Device ----
class GlDevice final : public Device, private StateBackend {
public:
    GlDevice(std::shared_ptr<GlContext> context, SDL_Window* window, const PresentParams& params, uint64_t budget)
        : Device(params, budget), context_(std::move(context)), window_(window)
    {
    }
    ~GlDevice() override
    {
        if (GetStateBackend() == this)
            SetStateBackend(nullptr);
        Stop();
        DetachShaderObjects();
        DetachObjects();
        WaitForFrameFence();
        const GlFunctions& gl = context_->gl;
        gl.UseProgram(0);
        programs_.reset();
        samplers_.Release();
        if (vertexArray_)
            gl.DeleteVertexArrays(1, &vertexArray_);
        DeleteBufferName(&userVertices_);
        if (context_->drawingDevice == this)
            context_->drawingDevice = nullptr;
        for (GLuint& block : constantBlocks_)
            DeleteBufferName(&block);
        if (framebuffer_)
            gl.DeleteFramebuffers(1, &framebuffer_);
        if (targetFramebuffer_)
            gl.DeleteFramebuffers(1, &targetFramebuffer_);
    }
    int Begin()
    {
        if (!context_->MakeCurrent(window_))
            return kErrNotAvailable;
        MakeConstantBlocks();
        MakeDrawObjects();
        const int started = Start();
        if (started != kOk)
            return started;
        // GL starts from the device's states, and the programs from its transforms.
        for (int state = 0; state < kRenderStateSlots; ++state)
            BackendRenderState(state, GetRenderState(state));
        for (const int kind : {kTransformWorld, kTransformView, kTransformProjection})
            programs_->SetTransform(kind, GetTransform(kind));
        SetStateBackend(this);
        CheckGl("CreateDevice");
        return kOk;
    }

protected:
    int BackendCreateBackBuffer(Surface* back) override
    {
        const GlFunctions& gl = context_->gl;
        // The back buffer is a texture, so that pixels can be written into it as into
        // any other render target.
        TakeError(__func__); // what earlier calls left is not this call's answer
        gl.GenFramebuffers(1, &framebuffer_);
        gl.GenFramebuffers(1, &targetFramebuffer_);
        if (MakeTargetTexture(back) != kOk)
            return kErrOutOfVideoMemory;
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back->glName, 0);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return TakeError(__func__) == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kErrNotAvailable;
        gl.Viewport(0, 0, back->width, back->height);
        backBuffer_ = back;
        return kOk;
    }
    void BackendReleaseBackBuffer(Surface* back) override
    {
        if (back->glName)
            context_->gl.DeleteTextures(1, &back->glName);
        back->glName = 0;
        backBuffer_ = nullptr;
    }
    int BackendPresent() override
    {
        const GlFunctions& gl = context_->gl;
        if (context_->backend == Backend::Sdl && window_) {
            const PresentParams& params = GetPresentParams();
            int width = 0;
            int height = 0;
            SDL_GL_GetDrawableSize(window_, &width, &height);
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The back buffer keeps GL's own row order, as the window does: its top row is
            // its last, so it goes across unturned.
            gl.BlitFramebuffer(0, 0, params.backBufferWidth, params.backBufferHeight, 0, 0, width, height,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
            ApplySwapInterval(params);
            SDL_GL_SwapWindow(window_);
            gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        } else {
            // Without a window the frame's end is a fence: the next frame is made while
            // this one is still being drawn (the software rasteriser's threads draw beside
            // the game), but never more than one frame ahead.
            WaitForFrameFence();
            frameFence_ = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            gl.Flush();
        }
        CheckGl("Present");
        return kOk;
    }
    double BackendVerticalBlankRate() const override { return verticalBlankRate_; }
    void BackendGammaRamp(const GammaRamp& ramp) override
    {
        // Where the system does not allow it the ramp is not applied: the game looks the
        // same, only without its gamma.
        if (context_->backend == Backend::Sdl && window_)
            SDL_SetWindowGammaRamp(window_, ramp.red, ramp.green, ramp.blue);
    }
    int BackendClear(const Rect& rect, uint32_t colour) override
    {
        const GlFunctions& gl = context_->gl;
        Surface* target = GetRenderTarget();
        BindTarget(target);
        const bool whole = rect.left == 0 && rect.top == 0 && rect.right == target->width && rect.bottom == target->height;
        if (!whole)
            ScissorTo(target, rect);
        // A clear writes every channel, whatever the colour-write state says. The back
        // buffer is cleared opaque; a texture target keeps the colour's alpha, which the
        // programs that sample it read (a shadow's coverage, the mirrored cars).
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const float alpha = target == backBuffer_ ? 1.0f : ((colour >> 24) & 0xFF) / 255.0f;
        gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, alpha);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        if (!whole)
            gl.Disable(GL_SCISSOR_TEST);
        BackendRenderState(kRsColorWriteEnable, GetRenderState(kRsColorWriteEnable));
        CheckGl("Clear");
        return kOk;
    }
    int BackendReadBack(std::vector<uint32_t>* pixels) override
    {
        const GlFunctions& gl = context_->gl;
        Surface* target = GetRenderTarget();
        const int width = target->width;
        const int height = target->height;
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4u);
        BindTarget(target);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        pixels->assign(size_t(width) * size_t(height), 0);
        const bool topDown = TopDown(target);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = &rgba[size_t(topDown ? y : height - 1 - y) * size_t(width) * 4u];
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t(x) * 4u;
                (*pixels)[size_t(y) * size_t(width) + size_t(x)] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            }
        }
        return TakeError(__func__) == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }
    // Only the locked range goes to GL. A discard gives the buffer a fresh store first, so
    // that draws issued before keep reading the old one, and a range written without
    // discard is written in place: the engine promises (no-overwrite) not to touch what an
    // issued draw reads.
    void BackendUpload(Buffer* buffer) override
    {
        const GlFunctions& gl = context_->gl;
        const GLenum usage = (buffer->usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, EnsureBufferObject(buffer));
        if (buffer->lockFlags & kLockDiscard)
            gl.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(buffer->length), nullptr, usage);
        gl.BufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(buffer->lockOffset), GLsizeiptr(buffer->lockSize),
                         buffer->Storage() + buffer->lockOffset);
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
        CheckGl("Unlock");
    }
    void BackendReleaseBuffer(Buffer* buffer) override { DeleteBufferName(&buffer->glName); }

    // ---- Shaders ----
    int BackendCompileShader(const ShaderCode& code, uint32_t* glName, std::string* log) override
    {
        const GlFunctions& gl = context_->gl;
        *glName = 0;
        const GLuint shader =
            gl.CreateShader(code.stage == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        if (!shader)
            return kErrInvalidCall;
        const GLchar* text = code.text.data();
        const GLint length = static_cast<GLint>(code.text.size());
        gl.ShaderSource(shader, 1, &text, &length);
        gl.CompileShader(shader);
        GLint compiled = GL_FALSE;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled != GL_TRUE) {
            if (log)
                *log = ShaderLog(shader, false);
            gl.DeleteShader(shader);
            return kErrInvalidCall;
        }
        *glName = shader;
        ++context_->live.shaders;
        return kOk;
    }
    void BackendDeleteShader(uint32_t shader) override
    {
        context_->gl.DeleteShader(shader);
        --context_->live.shaders;
    }

    int BackendLinkProgram(uint32_t vertex, uint32_t pixel, uint32_t* program, std::string* log) override
    {
        *program = 0;
        const GLuint name = LinkRegisterProgram(context_->gl, vertex, pixel, boundProgram_, log);
        if (!name)
            return kErrInvalidCall;
        *program = name;
        ++context_->live.programs;
        CheckGl("LinkProgram");
        return kOk;
    }
    void BackendDeleteProgram(uint32_t program) override
    {
        if (program == boundProgram_) {
            context_->gl.UseProgram(0);
            boundProgram_ = 0;
        }
        context_->gl.DeleteProgram(program);
        --context_->live.programs;
    }
    int BackendAttributeLocation(uint32_t program, const char* name) override
    {
        return context_->gl.GetAttribLocation(program, name);
    }
    // A program bound here (an effect's pass) is the one draws use until it is unbound;
    // otherwise each draw asks the program cache.
    void BackendUseProgram(uint32_t program) override
    {
        const GlFunctions& gl = context_->gl;
        // Another device on the same context may have pointed the binding points elsewhere.
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constantBlocks_[0]);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 1, constantBlocks_[1]);
        gl.UseProgram(program);
        boundProgram_ = program;
        explicitProgram_ = program;
        // The binding points are this device's now: whoever draws next binds its own again.
        if (context_->drawingDevice != this)
            context_->drawingDevice = nullptr;
        CheckGl("UseProgram");
    }
    void BackendProgramFloat(uint32_t program, const char* name, float value) override
    {
        SetProgramUniform(program, name, [&](GLint location) { context_->gl.Uniform1f(location, value); });
    }
    void BackendProgramSampler(uint32_t program, const char* name, int unit) override
    {
        SetProgramUniform(program, name, [&](GLint location) { context_->gl.Uniform1i(location, unit); });
    }
    // A uniform of a program other than the bound one is set with that program bound for
    // the moment, as GL 3.3 has no direct program uniforms.
    template <typename Set> void SetProgramUniform(uint32_t program, const char* name, Set set)
    {
        const GlFunctions& gl = context_->gl;
        if (!program)
            return;
        gl.UseProgram(program);
        const GLint location = gl.GetUniformLocation(program, name);
        if (location >= 0)
            set(location);
        gl.UseProgram(boundProgram_);
        CheckGl("SetProgramUniform");
    }
    void BackendBindTexture(int unit, Texture* texture) override { BindUnit(unit, texture); }

    // One texture per unit: a texture of another kind takes the unit's other binding away.
    void BindUnit(int unit, Texture* texture)
    {
        const GlFunctions& gl = context_->gl;
        if (unit < 0 || unit >= kMaxTextureUnits)
            return;
        gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        const GLenum target = texture && texture->glName ? TargetOf(texture) : GL_TEXTURE_2D;
        if (unitTargets_[unit] != target)
            gl.BindTexture(unitTargets_[unit], 0);
        gl.BindTexture(target, texture && texture->glName ? texture->glName : 0);
        unitTargets_[unit] = target;
        gl.ActiveTexture(GL_TEXTURE0 + kWorkTextureUnit);
        CheckGl("SetTexture");
    }

    // ---- Texture-stage and sampler states, and texture binds (the StateBackend) ----
    void SetTextureStageState(int stage, int state, uint32_t value) override
    {
        if (programs_)
            programs_->SetTextureStageState(stage, state, value);
    }
    void SetSamplerState(int sampler, int state, uint32_t value) override
    {
        samplers_.Set(sampler, state, value);
        CheckGl("SetSamplerState");
    }
    void SetTexture(int sampler, void* object) override
    {
        auto* texture = static_cast<Texture*>(object);
        BindUnit(sampler, texture);
        if (programs_)
            programs_->SetTexture(sampler, texture);
    }

    // ---- Constant registers: one uniform buffer per file, in the blocks' std140 layout ----
    void BackendUploadConstants(ShaderStage stage, int first, int count) override
    {
        const GlFunctions& gl = context_->gl;
        constexpr GLsizeiptr kRegister = 4 * sizeof(float);
        if (stage == ShaderStage::kPixel) {
            gl.BindBuffer(GL_UNIFORM_BUFFER, constantBlocks_[1]);
            gl.BufferSubData(GL_UNIFORM_BUFFER, first * kRegister, count * kRegister, GetPixelConstants() + first * 4);
        } else {
            gl.BindBuffer(GL_UNIFORM_BUFFER, constantBlocks_[0]);
            const int floats = std::min(first + count, kVertexConstantRegisters) - first;
            if (floats > 0)
                gl.BufferSubData(GL_UNIFORM_BUFFER, first * kRegister, floats * kRegister, GetVertexConstants() + first * 4);
            if (first + count > kVertexConstantRegisters)
                gl.BufferSubData(GL_UNIFORM_BUFFER, kVertexConstantRegisters * kRegister, kRegister,
                                 GetVertexIntConstants());
        }
        gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
        CheckGl("UploadConstants");
    }
    int BackendReadVertexConstants(float* out) override
    {
        const GlFunctions& gl = context_->gl;
        gl.BindBuffer(GL_UNIFORM_BUFFER, constantBlocks_[0]);
        gl.GetBufferSubData(GL_UNIFORM_BUFFER, 0, kVertexConstantRegisters * 4 * sizeof(float), out);
        gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
        return TakeError(__func__) == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }
    LiveObjects BackendLiveObjects() const override { return context_->live; }

    // States GL has are set on GL; the rest (alpha test, fog, shading, specular, texture
    // factor) shape the programs, and every state is handed to the program cache.
    void BackendRenderState(int state, uint32_t value) override
    {
        const GlFunctions& gl = context_->gl;
        switch (state) {
        case kRsZEnable: value ? gl.Enable(GL_DEPTH_TEST) : gl.Disable(GL_DEPTH_TEST); break;
        case kRsZWriteEnable: gl.DepthMask(value ? GL_TRUE : GL_FALSE); break;
        case kRsZFunc: gl.DepthFunc(GlCompare(value)); break;
        case kRsAlphaBlendEnable: value ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND); break;
        case kRsSrcBlend:
        case kRsDestBlend:
            gl.BlendFunc(GlBlendFactor(GetRenderState(kRsSrcBlend)), GlBlendFactor(GetRenderState(kRsDestBlend)));
            break;
        case kRsCullMode: ApplyCulling(); break;
        case kRsSlopeScaleDepthBias:
        case kRsDepthBias: ApplyDepthBias(); break;
        case kRsFillMode:
            gl.PolygonMode(GL_FRONT_AND_BACK,
                           value == kFillPoint ? GL_POINT : (value == kFillWireframe ? GL_LINE : GL_FILL));
            break;
        case kRsColorWriteEnable:
            gl.ColorMask((value & 1) ? GL_TRUE : GL_FALSE, (value & 2) ? GL_TRUE : GL_FALSE,
                         (value & 4) ? GL_TRUE : GL_FALSE, (value & 8) ? GL_TRUE : GL_FALSE);
            break;
        default: break;
        }
        if (programs_)
            programs_->SetRenderState(state, value);
        CheckGl("SetRenderState");
    }

    void ApplyDepthBias()
    {
        const GlFunctions& gl = context_->gl;
        float slope = 0.0f;
        float constant = 0.0f;
        const uint32_t slopeBits = GetRenderState(kRsSlopeScaleDepthBias);
        const uint32_t constantBits = GetRenderState(kRsDepthBias);
        std::memcpy(&slope, &slopeBits, sizeof slope);
        std::memcpy(&constant, &constantBits, sizeof constant);
        if (slope == 0.0f && constant == 0.0f) {
            gl.Disable(GL_POLYGON_OFFSET_FILL);
            return;
        }
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        gl.PolygonOffset(slope, constant);
    }

    // Culling in the engine's sense: kCullCW removes the triangles that run clockwise on
    // screen. GL judges the winding in its window, whose rows run the other way in a
    // target stored top row first, so that winding is turned round there.
    void ApplyCulling()
    {
        const GlFunctions& gl = context_->gl;
        const uint32_t mode = GetRenderState(kRsCullMode);
        if (mode != kCullCW && mode != kCullCCW) {
            gl.Disable(GL_CULL_FACE);
            return;
        }
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(GL_BACK);
        // GL_CCW front faces keep what runs counter-clockwise in GL's window, which is what
        // runs counter-clockwise on screen when the target's rows are GL's own.
        const bool keepCounterClockwise = (mode == kCullCW) != TopDown(GetRenderTarget());
        gl.FrontFace(keepCounterClockwise ? GL_CCW : GL_CW);
    }

    // ---- Viewport, transforms, depth ----
    void BackendViewport(const Viewport&) override
    {
        ApplyViewport();
        ApplyCulling();
        CheckGl("SetViewport");
    }
    void BackendTransform(int kind, const float* matrix) override
    {
        if (programs_)
            programs_->SetTransform(kind, matrix);
    }
    int BackendSetDepthStencil(Surface* surface) override
    {
        if (surface && !surface->glName && MakeDepthBuffer(surface) != kOk)
            return kErrOutOfVideoMemory;
        depthSurface_ = surface;
        BindTarget(GetRenderTarget());
        CheckGl("SetDepthStencilSurface");
        return kOk;
    }
    void BackendClearDepthStencil(const Rect& rect, uint32_t flags, float z, uint32_t stencil) override
    {
        const GlFunctions& gl = context_->gl;
        Surface* target = GetRenderTarget();
        if (!depthSurface_ || !target)
            return;
        BindTarget(target);
        // A clear is not a draw: it writes whatever the depth and stencil masks say.
        gl.DepthMask(GL_TRUE);
        gl.StencilMask(0xFF);
        ScissorTo(target, rect);
        GLbitfield mask = 0;
        if (flags & kClearZBuffer) {
            gl.ClearDepth(std::clamp(z, 0.0f, 1.0f));
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        // No draw tests the stencil bits (the layer has no stencil state), so a depth clear
        // takes them along: Mesa's software rasteriser clears whole depth-stencil words at
        // memory speed but keeps the stencil of a depth-only clear pixel by pixel, which
        // was half of its time on a menu page.
        const bool hasStencil = depthSurface_->format == kFormatD24X8;
        if (hasStencil && (flags & (kClearStencil | kClearZBuffer))) {
            gl.ClearStencil((flags & kClearStencil) ? GLint(stencil & 0xFF) : 0);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask)
            gl.Clear(mask);
        gl.Disable(GL_SCISSOR_TEST);
        gl.DepthMask(GetRenderState(kRsZWriteEnable) ? GL_TRUE : GL_FALSE);
        CheckGl("Clear");
    }

    // ---- Draws ----
    int BackendDrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        GLenum mode = 0;
        const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
        if (!GlPrimitive(type, &mode))
            return kErrInvalidCall;
        const int prepared = PrepareDraw(0, 0, uint64_t(startVertex) + count);
        if (prepared != kOk)
            return prepared;
        context_->gl.DrawArrays(mode, GLint(startVertex), GLsizei(count));
        CheckGl("DrawPrimitive");
        return kOk;
    }
    int BackendDrawIndexed(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                           uint32_t startIndex, uint32_t primitiveCount) override
    {
        const GlFunctions& gl = context_->gl;
        GLenum mode = 0;
        Buffer* indices = GetIndices();
        if (!GlPrimitive(type, &mode) || int64_t(baseVertex) + int64_t(minIndex) < 0)
            return kErrInvalidCall;
        const uint32_t indexSize = indices->sixteenBitIndices ? 2u : 4u;
        const uint64_t count = PrimitiveVertexCount(type, primitiveCount);
        if ((uint64_t(startIndex) + count) * indexSize > indices->length)
            return kErrInvalidCall;
        // The draw reads the vertices [baseVertex + minIndex, + vertexCount) it names.
        const int prepared = PrepareDraw(0, 0, uint64_t(int64_t(baseVertex) + minIndex) + vertexCount);
        if (prepared != kOk)
            return prepared;
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, EnsureBufferObject(indices));
        gl.DrawElementsBaseVertex(mode, GLsizei(count), indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                  reinterpret_cast<const void*>(uintptr_t(startIndex) * indexSize), baseVertex);
        CheckGl("DrawIndexedPrimitive");
        return kOk;
    }
    int BackendDrawUser(PrimitiveType type, int primitiveCount, const void* vertices, uint32_t stride) override
    {
        const GlFunctions& gl = context_->gl;
        GLenum mode = 0;
        if (!GlPrimitive(type, &mode))
            return kErrInvalidCall;
        const uint32_t count = PrimitiveVertexCount(type, uint32_t(primitiveCount));
        const uint64_t bytes = uint64_t(count) * stride;
        if (bytes > Buffer::kMaxLength)
            return kErrInvalidCall;
        // A fresh store each time: draws issued before keep their vertices.
        gl.BindBuffer(GL_ARRAY_BUFFER, userVertices_);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
        const int prepared = PrepareDraw(userVertices_, stride, count);
        if (prepared != kOk)
            return prepared;
        gl.DrawArrays(mode, 0, GLsizei(count));
        CheckGl("DrawPrimitiveUP");
        return kOk;
    }

    // ---- Queries: occlusion queries of GL that count samples ----
    int BackendCreateQuery(Query* query) override
    {
        context_->gl.GenQueries(1, &query->glName);
        CheckGl("CreateQuery");
        return query->glName ? kOk : kErrOutOfVideoMemory;
    }
    void BackendReleaseQuery(Query* query) override
    {
        if (!query->glName)
            return;
        if (countingQuery_ == query) {
            context_->gl.EndQuery(GL_SAMPLES_PASSED);
            countingQuery_ = nullptr;
        }
        context_->gl.DeleteQueries(1, &query->glName);
        query->glName = 0;
    }
    int BackendIssueQuery(Query* query, bool begin) override
    {
        if (!query->glName)
            return kErrInvalidCall;
        const GlFunctions& gl = context_->gl;
        // GL counts with one query of a kind at a time: another one counting stops.
        if (begin) {
            if (countingQuery_ && countingQuery_ != query) {
                gl.EndQuery(GL_SAMPLES_PASSED);
                countingQuery_->counting = false;
                countingQuery_->ended = true;
            }
            gl.BeginQuery(GL_SAMPLES_PASSED, query->glName);
            countingQuery_ = query;
        } else {
            gl.EndQuery(GL_SAMPLES_PASSED);
            if (countingQuery_ == query)
                countingQuery_ = nullptr;
        }
        CheckGl("IssueQuery");
        return kOk;
    }
    int BackendQueryResult(Query* query, bool flush, uint32_t* count) override
    {
        const GlFunctions& gl = context_->gl;
        if (!query->glName)
            return kErrInvalidCall;
        if (flush)
            gl.Flush();
        GLuint available = 0;
        gl.GetQueryObjectuiv(query->glName, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            return kNotReady;
        GLuint samples = 0;
        gl.GetQueryObjectuiv(query->glName, GL_QUERY_RESULT, &samples);
        CheckGl("GetQueryData");
        *count = samples;
        return kOk;
    }

    // Binds what a draw needs: the context's bindings for this device, the render target
    // and viewport, the program, and the vertex layout's attributes over the streams (or
    // the user buffer when userBuffer is not 0). vertexEnd is one past the last vertex
    // the draw reads; a stream too short for it refuses the draw.
    int PrepareDraw(GLuint userBuffer, uint32_t userStride, uint64_t vertexEnd)
    {
        const GlFunctions& gl = context_->gl;
        if (!programs_ || !programs_->Ready())
            return kErrNotAvailable;
        Surface* target = GetRenderTarget();
        if (context_->drawingDevice != this) {
            // Another device drew on this context since: take the context's bindings back.
            context_->drawingDevice = this;
            gl.BindVertexArray(vertexArray_);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constantBlocks_[0]);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 1, constantBlocks_[1]);
            samplers_.Bind();
            BindTarget(target);
            ApplyViewport();
        }

        const std::vector<VertexElement>* elements = nullptr;
        ProgramCache::Draw draw;
        if (LayoutFromDeclaration()) {
            draw.declaration = GetVertexDeclaration();
            elements = &draw.declaration->elements;
        } else {
            draw.vertexFormat = GetFVF();
            elements = FormatElements(draw.vertexFormat);
            if (!elements)
                return kErrInvalidCall;
        }
        if (explicitProgram_) {
            if (boundProgram_ != explicitProgram_)
                gl.UseProgram(explicitProgram_);
            boundProgram_ = explicitProgram_;
        } else {
            draw.vertexShader = GetVertexShader();
            draw.pixelShader = GetPixelShader();
            draw.viewport = GetViewport();
            draw.targetWidth = target->width;
            draw.targetHeight = target->height;
            draw.flipY = TopDown(target);
            std::string log;
            const uint32_t program = programs_->Use(draw, &log);
            if (!program) {
                ReportProgramFailure(log);
                return kErrInvalidCall;
            }
            boundProgram_ = program;
        }
        if (!PointAttributes(*elements, userBuffer, userStride, vertexEnd))
            return kErrInvalidCall;
        return kOk;
    }

    // The elements of a flexible vertex format, worked out once per code; null for a code
    // the layer cannot read.
    const std::vector<VertexElement>* FormatElements(uint32_t vertexFormat)
    {
        auto found = formatElements_.find(vertexFormat);
        if (found == formatElements_.end()) {
            std::vector<VertexElement> elements;
            if (!VertexFormatElements(vertexFormat, &elements))
                elements.clear();
            found = formatElements_.emplace(vertexFormat, std::move(elements)).first;
        }
        return found->second.empty() ? nullptr : &found->second;
    }

    // Points each element's attribute at its stream; inputs the layout lacks read (0, 0, 0, 1).
    bool PointAttributes(const std::vector<VertexElement>& elements, GLuint userBuffer, uint32_t userStride,
                         uint64_t vertexEnd)
    {
        const GlFunctions& gl = context_->gl;
        uint32_t used = 0;
        for (const VertexElement& element : elements) {
            const int location = element.usage == kDeclUsagePositionT
                                     ? (element.usageIndex == 0 ? 0 : -1)
                                     : AttributeLocation(element.usage, element.usageIndex);
            GlAttributeFormat format;
            if (location < 0 || location >= kMaxAttributes || !GlAttributeFormatOf(element.type, &format))
                continue;
            GLuint name = userBuffer;
            uint32_t offset = 0;
            uint32_t stride = userStride;
            uint64_t length = uint64_t(vertexEnd) * userStride;
            if (!userBuffer) {
                Buffer* buffer = GetStreamSource(element.stream, &offset, &stride);
                if (!buffer || stride == 0)
                    return false;
                name = EnsureBufferObject(buffer);
                length = buffer->length;
            }
            // Every vertex the draw reads lies inside the buffer.
            const uint64_t end = uint64_t(offset) + (vertexEnd ? (vertexEnd - 1) * stride : 0) + element.offset +
                                 uint64_t(DeclTypeSize(element.type));
            if (end > length)
                return false;
            gl.BindBuffer(GL_ARRAY_BUFFER, name);
            gl.VertexAttribPointer(GLuint(location), format.size, format.type, format.normalized, GLsizei(stride),
                                   reinterpret_cast<const void*>(uintptr_t(offset + element.offset)));
            used |= 1u << location;
        }
        for (int location = 0; location < kMaxAttributes; ++location) {
            const uint32_t bit = 1u << location;
            if ((used & bit) && !(enabledAttributes_ & bit)) {
                gl.EnableVertexAttribArray(GLuint(location));
            } else if (!(used & bit) && (enabledAttributes_ & bit)) {
                gl.DisableVertexAttribArray(GLuint(location));
                gl.VertexAttrib4f(GLuint(location), 0.0f, 0.0f, 0.0f, 1.0f);
            }
        }
        enabledAttributes_ = used;
        return true;
    }

    void ReportProgramFailure(const std::string& log)
    {
        // Once per text: a broken combination fails every draw that asks for it.
        if (programFailures_.insert(log).second)
            SDL_LogError(SDL_LOG_CATEGORY_RENDER, "graphics: no program for a draw: %s", log.c_str());
    }

    // The vertex array, the buffer of draws from memory, the samplers and the program cache.
    void MakeDrawObjects()
    {
        const GlFunctions& gl = context_->gl;
        gl.GenVertexArrays(1, &vertexArray_);
        gl.BindVertexArray(vertexArray_);
        for (int location = 0; location < kMaxAttributes; ++location)
            gl.VertexAttrib4f(GLuint(location), 0.0f, 0.0f, 0.0f, 1.0f);
        GenBufferName(&userVertices_);
        samplers_.Make(&gl, context_->anisotropy);
        // Flat shading takes the first vertex's colour, as the engine's original API did.
        gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl.ActiveTexture(GL_TEXTURE0 + kWorkTextureUnit);
        const ProgramCache::ProcLoader load =
            context_->backend == Backend::Sdl
                ? [](const char* name) -> void* { return SDL_GL_GetProcAddress(name); }
                : [](const char* name) -> void* { return reinterpret_cast<void*>(eglGetProcAddress(name)); };
        programs_ = std::make_unique<ProgramCache>(load);
        context_->drawingDevice = this;
    }

    // The buffer's GL object, made from its bytes the first time a draw or an upload needs it.
    GLuint EnsureBufferObject(Buffer* buffer)
    {
        if (buffer->glName)
            return buffer->glName;
        const GlFunctions& gl = context_->gl;
        GenBufferName(&buffer->glName);
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer->glName);
        gl.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(buffer->length), buffer->Storage(),
                      (buffer->usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return buffer->glName;
    }

    // Hands every GL error raised since the last look to the tests' handler, if one is set.
    void CheckGl(const char* call)
    {
        if (GetGlErrorHandler())
            TakeError(call);
    }
    // The first GL error raised since the last look (GL_NO_ERROR when none), all of them
    // taken; running out of memory is an answer the caller turns into a result, every other
    // error goes to the tests' handler as well.
    GLenum TakeError(const char* call)
    {
        const GlErrorHandler handler = GetGlErrorHandler();
        GLenum first = GL_NO_ERROR;
        constexpr int kMaxErrors = 8; // GL keeps one flag per kind of error
        for (int i = 0; i < kMaxErrors; ++i) {
            const GLenum error = context_->gl.GetError();
            if (error == GL_NO_ERROR)
                break;
            if (first == GL_NO_ERROR)
                first = error;
            if (handler && error != GL_OUT_OF_MEMORY)
                handler(call, error);
        }
        return first;
    }

    // ---- Textures and surfaces ----
    // Sampled textures keep the engine's row order (row 0 first in GL too); render
    // targets are drawn by GL with row 0 at the bottom, so their rows are flipped on the
    // way in and out, as the back buffer's read-back does.
    int BackendCreateTexture(Texture* texture) override
    {
        const GlFunctions& gl = context_->gl;
        TakeError(__func__); // what earlier calls left is not this call's answer
        gl.GenTextures(1, &texture->glName);
        const GLenum target = TargetOf(texture);
        gl.BindTexture(target, texture->glName);
        gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, texture->levels - 1);
        gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, texture->levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        if (texture->format == kFormatX8R8G8B8 || texture->format == kFormatX1R5G5B5 || texture->format == kFormatR5G6B5)
            gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        int result = kOk;
        for (int face = 0; face < texture->Faces() && result == kOk; ++face)
            result = Upload(texture, face);
        gl.BindTexture(target, 0);
        return result;
    }
    void BackendReleaseTexture(Texture* texture) override
    {
        if (texture->glName)
            context_->gl.DeleteTextures(1, &texture->glName);
        texture->glName = 0;
    }
    int BackendUploadTexture(Texture* texture, int face) override
    {
        if (!texture->glName)
            return kOk;
        const GlFunctions& gl = context_->gl;
        gl.BindTexture(TargetOf(texture), texture->glName);
        const int result = Upload(texture, face);
        gl.BindTexture(TargetOf(texture), 0);
        return result;
    }
    int BackendCreateSurface(Surface* surface) override
    {
        // Plain surfaces of the default pool stay in memory until drawing needs them;
        // render targets are GL textures the device can draw into.
        if (!(surface->usage & kUsageRenderTarget))
            return kOk;
        return MakeTargetTexture(surface);
    }
    void BackendReleaseSurface(Surface* surface) override
    {
        if (surface->glName && (surface->usage & kUsageDepthStencil)) {
            if (surface == depthSurface_)
                depthSurface_ = nullptr;
            for (GLuint& attached : attachedDepth_)
                if (attached == surface->glName)
                    attached = kStaleAttachment;
            context_->gl.DeleteRenderbuffers(1, &surface->glName);
        } else if (surface->glName) {
            context_->gl.DeleteTextures(1, &surface->glName);
        }
        surface->glName = 0;
    }
    int BackendPushSurface(Surface* surface, const Rect& rect) override
    {
        if (!TargetName(surface) || FormatBytesPerPixel(surface->format) != 4)
            return TargetName(surface) ? kErrInvalidCall : kOk;
        const int32_t width = rect.right - rect.left;
        std::vector<uint8_t> rows(size_t(width) * size_t(rect.bottom - rect.top) * 4u);
        // Rows in the target's stored order: in GL's own, the rectangle's last row goes first.
        const bool topDown = TopDown(surface);
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            uint8_t* to = &rows[size_t(topDown ? y - rect.top : rect.bottom - 1 - y) * size_t(width) * 4u];
            std::memcpy(to, surface->Data() + size_t(y) * surface->Pitch() + size_t(rect.left) * 4u, size_t(width) * 4u);
            if (surface->format == kFormatX8R8G8B8)
                for (int32_t x = 0; x < width; ++x)
                    to[size_t(x) * 4u + 3] = 0xFF;
        }
        return WriteTargetRows(surface, rect, rows.data());
    }
    int BackendPullSurface(Surface* surface, const Rect& rect) override
    {
        if (!(surface->usage & kUsageRenderTarget) || !TargetName(surface))
            return kOk;
        if (FormatBytesPerPixel(surface->format) != 4)
            return kErrInvalidCall;
        const int32_t left = std::max(rect.left, 0);
        const int32_t top = std::max(rect.top, 0);
        const int32_t width = std::min(rect.right, surface->width) - left;
        const int32_t height = std::min(rect.bottom, surface->height) - top;
        if (width <= 0 || height <= 0)
            return kOk;
        const GlFunctions& gl = context_->gl;
        const bool topDown = TopDown(surface);
        std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4u);
        BindTarget(surface);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // A target that is not top-down keeps its first row at the bottom.
        gl.ReadPixels(left, topDown ? top : surface->height - top - height, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                      bgra.data());
        BindTarget(GetRenderTarget());
        const size_t rowBytes = size_t(width) * 4u;
        for (int32_t row = 0; row < height; ++row)
            std::memcpy(surface->Data() + size_t(top + row) * surface->Pitch() + size_t(left) * 4u,
                        &bgra[size_t(topDown ? row : height - 1 - row) * rowBytes], rowBytes);
        return TakeError(__func__) == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }
    int BackendColorFill(Surface* surface, const Rect& rect, uint32_t colour) override
    {
        if (!TargetName(surface))
            return kOk;
        // A scissored clear of the target: GL fills the rectangle where the target lives,
        // so no pixels cross over and nothing waits for the draws still writing it (a
        // written texture would make the rasteriser finish every draw first). The clear's
        // own state is put back afterwards, and so is the target being drawn.
        const GlFunctions& gl = context_->gl;
        Surface* const drawing = GetRenderTarget();
        const bool bound = BindTarget(surface);
        if (bound) {
            const bool whole = rect.left == 0 && rect.top == 0 && rect.right == surface->width &&
                               rect.bottom == surface->height;
            if (!whole)
                ScissorTo(surface, rect);
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const float alpha = surface->format == kFormatX8R8G8B8 ? 1.0f : ((colour >> 24) & 0xFF) / 255.0f;
            gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                          alpha);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            if (!whole)
                gl.Disable(GL_SCISSOR_TEST);
            BackendRenderState(kRsColorWriteEnable, GetRenderState(kRsColorWriteEnable));
        }
        BindTarget(drawing);
        return bound && TakeError(__func__) == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }
    int BackendBindRenderTarget(Surface* surface) override { return BindTarget(surface) ? kOk : kErrInvalidCall; }
    int BackendReadTexture(Texture* texture, int face, int level, std::vector<uint32_t>* pixels) override
    {
        const Texture::Level* stored = texture->GetLevel(face, level);
        if (texture->kind == TextureKind::kVolume)
            return kErrInvalidCall;
        const GlFunctions& gl = context_->gl;
        pixels->assign(size_t(stored->width) * size_t(stored->height), 0);
        const GLenum target = TargetOf(texture);
        gl.BindTexture(target, texture->glName);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.GetTexImage(texture->kind == TextureKind::kCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target, level,
                       GL_BGRA, GL_UNSIGNED_BYTE, pixels->data());
        gl.BindTexture(target, 0);
        return TakeError(__func__) == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }

private:
    GLsync frameFence_ = nullptr;

    // Waits until the frame the last present ended has been drawn.
    void WaitForFrameFence()
    {
        if (!frameFence_)
            return;
        const GlFunctions& gl = context_->gl;
        gl.ClientWaitSync(frameFence_, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        gl.DeleteSync(frameFence_);
        frameFence_ = nullptr;
    }

    static GLenum TargetOf(const Texture* texture)
    {
        switch (texture->kind) {
        case TextureKind::kCube: return GL_TEXTURE_CUBE_MAP;
        case TextureKind::kVolume: return GL_TEXTURE_3D;
        default: return GL_TEXTURE_2D;
        }
    }

    // The GL texture a render-target surface draws into: its own, or its texture's.
    static GLuint TargetName(const Surface* surface)
    {
        return surface->container ? surface->container->glName : surface->glName;
    }

    // Writes BGRA rows (in the target's stored order) into a rectangle of a render target's
    // texture.
    int WriteTargetRows(Surface* surface, const Rect& rect, const uint8_t* rows)
    {
        const GlFunctions& gl = context_->gl;
        const bool cube = surface->container && surface->container->kind == TextureKind::kCube;
        const GLenum binding = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const GLenum target = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face) : GL_TEXTURE_2D;
        gl.BindTexture(binding, TargetName(surface));
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexSubImage2D(target, surface->level, rect.left, StoredRow(surface, rect), rect.right - rect.left,
                         rect.bottom - rect.top, GL_BGRA, GL_UNSIGNED_BYTE, rows);
        gl.BindTexture(binding, 0);
        return TakeError(__func__) == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }

    // Buffer names go through these two, so that the device can count what it holds.
    void GenBufferName(GLuint* name)
    {
        context_->gl.GenBuffers(1, name);
        if (*name)
            ++context_->live.buffers;
    }
    void DeleteBufferName(GLuint* name)
    {
        if (!*name)
            return;
        context_->gl.DeleteBuffers(1, name);
        *name = 0;
        --context_->live.buffers;
    }
    void MakeConstantBlocks()
    {
        const GlFunctions& gl = context_->gl;
        const GLsizeiptr sizes[2] = {(kVertexConstantRegisters + 1) * 4 * GLsizeiptr(sizeof(float)),
                                     kPixelConstantRegisters * 4 * GLsizeiptr(sizeof(float))};
        for (int block = 0; block < 2; ++block) {
            GenBufferName(&constantBlocks_[block]);
            gl.BindBuffer(GL_UNIFORM_BUFFER, constantBlocks_[block]);
            gl.BufferData(GL_UNIFORM_BUFFER, sizes[block], nullptr, GL_DYNAMIC_DRAW);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, GLuint(block), constantBlocks_[block]);
        }
        gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    std::string ShaderLog(GLuint name, bool program) const
    {
        std::string log = ObjectLog(context_->gl, name, program);
        if (log.empty())
            return program ? "link failed without a log" : "compile failed without a log";
        return log;
    }

    int MakeTargetTexture(Surface* surface)
    {
        const GlFunctions& gl = context_->gl;
        gl.GenTextures(1, &surface->glName);
        gl.BindTexture(GL_TEXTURE_2D, surface->glName);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, surface->width, surface->height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        return TakeError(__func__) == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kOk;
    }

    // Binds the framebuffer that draws into the surface; false when it cannot be drawn into.
    // The depth-stencil surface draws use goes with whichever framebuffer is bound.
    bool BindTarget(Surface* surface)
    {
        const GlFunctions& gl = context_->gl;
        if (!surface || surface == backBuffer_) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
            AttachDepth(0);
            return true;
        }
        const GLuint name = TargetName(surface);
        if (!name)
            return false;
        gl.BindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
        GLenum target = GL_TEXTURE_2D;
        if (surface->container && surface->container->kind == TextureKind::kCube)
            target = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, surface->level);
        AttachDepth(1);
        return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void AttachDepth(int framebuffer)
    {
        const GlFunctions& gl = context_->gl;
        const GLuint name = depthSurface_ ? depthSurface_->glName : 0;
        if (attachedDepth_[framebuffer] == name)
            return;
        const bool stencil = depthSurface_ && depthSurface_->format == kFormatD24X8;
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (name)
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                       GL_RENDERBUFFER, name);
        attachedDepth_[framebuffer] = name;
    }
    int MakeDepthBuffer(Surface* surface)
    {
        const GlFunctions& gl = context_->gl;
        const GLenum format = surface->format == kFormatD24X8
                                  ? GL_DEPTH24_STENCIL8
                                  : (surface->format == kFormatD16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT32);
        TakeError(__func__); // what earlier calls left is not this call's answer
        gl.GenRenderbuffers(1, &surface->glName);
        gl.BindRenderbuffer(GL_RENDERBUFFER, surface->glName);
        gl.RenderbufferStorage(GL_RENDERBUFFER, format, surface->width, surface->height);
        gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
        if (TakeError(__func__) != GL_NO_ERROR) {
            gl.DeleteRenderbuffers(1, &surface->glName);
            surface->glName = 0;
            return kErrOutOfVideoMemory;
        }
        return kOk;
    }

    // Targets that are a texture's level are drawn upside down into GL, so that their rows
    // are stored top row first like every other texture's and sample the same way; the back
    // buffer and plain render targets keep GL's own order (top row last).
    static bool TopDown(const Surface* surface) { return surface && surface->container; }
    // GL's first row of a rectangle's rows in the surface's storage.
    static int32_t StoredRow(const Surface* surface, const Rect& rect)
    {
        return TopDown(surface) ? rect.top : surface->height - rect.bottom;
    }
    // The engine asks for the vertical blank (kPresentIntervalOne) in full screen with
    // VSYNC on and for none otherwise. Drivers differ in the interval a context starts
    // with, so it is set either way, and read back: whether swaps then wait for the
    // display is the driver's answer, not the request.
    void ApplySwapInterval(const PresentParams& params)
    {
        const int wanted = params.presentationInterval == kPresentIntervalOne ? 1 : 0;
        if (wanted == swapInterval_)
            return;
        swapInterval_ = wanted;
        SDL_GL_SetSwapInterval(wanted);
        verticalBlankRate_ = 0.0;
        if (SDL_GL_GetSwapInterval() == 0)
            return;
        SDL_DisplayMode mode{};
        if (params.refreshRate > 0)
            verticalBlankRate_ = params.refreshRate;
        else if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
            verticalBlankRate_ = mode.refresh_rate;
        else
            verticalBlankRate_ = kAssumedRefreshRate;
    }
    // A display that does not tell its refresh rate is taken to have this one.
    static constexpr double kAssumedRefreshRate = 60.0;
    void ScissorTo(const Surface* target, const Rect& rect)
    {
        const GlFunctions& gl = context_->gl;
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(rect.left, StoredRow(target, rect), rect.right - rect.left, rect.bottom - rect.top);
    }
    void ApplyViewport()
    {
        const GlFunctions& gl = context_->gl;
        const Surface* target = GetRenderTarget();
        if (!target)
            return;
        const Viewport& viewport = GetViewport();
        const Rect area{viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height};
        gl.Viewport(viewport.x, StoredRow(target, area), viewport.width, viewport.height);
        gl.DepthRange(viewport.minZ, viewport.maxZ);
    }

    struct PlainLayout {
        GLint internal;
        GLenum format;
        GLenum type;
    };
    static bool LayoutOf(Format format, PlainLayout* out)
    {
        switch (format) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        case kFormatR5G6B5: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case kFormatA1R5G5B5:
        case kFormatX1R5G5B5: *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case kFormatA4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        default: return false;
        }
    }
    static GLenum CompressedFormatOf(Format format)
    {
        constexpr GLenum kDxt1 = 0x83F1; // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
        constexpr GLenum kDxt3 = 0x83F2;
        constexpr GLenum kDxt5 = 0x83F3;
        switch (format) {
        case kFormatDXT1: return kDxt1;
        case kFormatDXT2:
        case kFormatDXT3: return kDxt3;
        default: return kDxt5;
        }
    }

    // Uploads every level of one face of the bound texture: plain formats as they are,
    // DXT blocks compressed where the context has S3TC (not for volumes), otherwise
    // decoded to A8R8G8B8 first. Formats GL has no layout for are decoded likewise.
    int Upload(Texture* texture, int face)
    {
        const GlFunctions& gl = context_->gl;
        const bool block = FormatBlockBytes(texture->format) != 0;
        const bool compressed = block && context_->s3tc && texture->kind != TextureKind::kVolume;
        PlainLayout layout{};
        const bool plain = !block && LayoutOf(texture->format, &layout);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        texture->compressedUpload = compressed;
        const GLenum target = texture->kind == TextureKind::kCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face)
                                                                  : TargetOf(texture);
        const bool flipped = (texture->usage & kUsageRenderTarget) != 0;
        for (int level = 0; level < texture->levels; ++level) {
            const Texture::Level* stored = texture->GetLevel(face, level);
            const uint8_t* bits = texture->LevelData(face, level);
            if (flipped) {
                // A render target's contents are what is drawn into it; only its storage
                // is made here.
                gl.TexImage2D(target, level, GL_RGBA8, stored->width, stored->height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                              nullptr);
                continue;
            }
            std::vector<uint8_t> decoded;
            if (!compressed && !plain) {
                decoded.assign(size_t(stored->width) * size_t(stored->height) * size_t(stored->depth) * 4u, 0);
                const uint32_t outPitch = uint32_t(stored->width) * 4u;
                for (int32_t slice = 0; slice < stored->depth; ++slice) {
                    const PixelView in{bits + size_t(slice) * stored->slicePitch, stored->pitch, stored->width, stored->height,
                                       texture->format, nullptr};
                    const MutablePixelView out{decoded.data() + size_t(slice) * size_t(outPitch) * size_t(stored->height),
                                               outPitch, stored->width, stored->height, kFormatA8R8G8B8};
                    if (!ConvertPixels(in, out, Filter::kNone, 0, nullptr))
                        return kErrInvalidCall;
                }
                bits = decoded.data();
            }
            const PlainLayout used = plain ? layout : PlainLayout{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
            if (compressed) {
                gl.CompressedTexImage2D(target, level, CompressedFormatOf(texture->format), stored->width, stored->height, 0,
                                        static_cast<GLsizei>(stored->size), bits);
            } else if (texture->kind == TextureKind::kVolume) {
                gl.TexImage3D(target, level, used.internal, stored->width, stored->height, stored->depth, 0, used.format,
                              used.type, bits);
            } else {
                gl.TexImage2D(target, level, used.internal, stored->width, stored->height, 0, used.format, used.type, bits);
            }
            ++texture->uploads;
        }
        const GLenum error = TakeError(__func__);
        if (error == GL_OUT_OF_MEMORY)
            return kErrOutOfVideoMemory;
        return error == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }

    std::shared_ptr<GlContext> context_;
    SDL_Window* window_ = nullptr;
    int swapInterval_ = -1; // -1 until the first present sets it
    double verticalBlankRate_ = 0.0;
    GLuint framebuffer_ = 0;
    GLuint targetFramebuffer_ = 0;
    Surface* backBuffer_ = nullptr;
    GLuint constantBlocks_[2] = {}; // vertex, pixel
    GLuint boundProgram_ = 0;
    GLuint explicitProgram_ = 0; // an effect pass's program, 0 when draws use the cache's

    // Drawing.
    std::unique_ptr<ProgramCache> programs_;
    GlSamplers samplers_;
    GLuint vertexArray_ = 0;
    GLuint userVertices_ = 0; // the buffer of draws from memory
    Query* countingQuery_ = nullptr; // the query GL counts samples for, if any
    uint32_t enabledAttributes_ = 0;
    std::map<uint32_t, std::vector<VertexElement>> formatElements_;
    std::set<std::string> programFailures_;
    GLenum unitTargets_[kMaxTextureUnits] = {GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D,
                                             GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D};
    Surface* depthSurface_ = nullptr;
    // The depth buffer attached to the back buffer's framebuffer and to the targets'; a
    // deleted one is marked so that the next bind attaches again.
    static constexpr GLuint kStaleAttachment = ~0u;
    GLuint attachedDepth_[2] = {};
};

// ---- API ----
class GlApi final : public Api {
public:
    explicit GlApi(std::shared_ptr<GlContext> context) : context_(std::move(context)) {}

    const char* BackendName() const override { return context_->backend == Backend::Sdl ? "sdl" : "egl"; }
    int GetAdapterCount() override { return 1; }

    int GetAdapterIdentifier(int adapter, uint32_t, AdapterIdentifier* out) override
    {
        if (adapter != 0 || !out)
            return kErrInvalidCall;
        *out = AdapterIdentifier{};
        CopyBounded(out->description, sizeof out->description, context_->renderer.c_str());
        IdentifierFromName(context_->renderer.c_str(), out->deviceIdentifier);
        return kOk;
    }

    int GetDeviceCaps(int adapter, Caps* out) override
    {
        if (adapter != 0 || !out)
            return kErrInvalidCall;
        const GlFunctions& gl = context_->gl;
        *out = Caps{};
        // Every GL 3.3 core context does what these bits name.
        out->flags = kCapMipLinear | kCapDepthBias | kCapVertexFog | kCapTableFog | kCapDotProduct3 | kCapSelectArg1 |
                     kCapSelectArg2 | kCapModulate2x | kCapMipMap | kCapMipCubeMap | kCapMipVolumeMap | kCapCubeMap |
                     kCapProjected | kCapHardwareTransform | kCapHardwareRasterization | kCapPresentIntervalOne;
        GLint size = 0;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        if (size > 0 && size <= kMaxSaneTextureSize)
            out->maxTextureWidth = out->maxTextureHeight = size;
        GLint units = 0;
        gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        out->maxSimultaneousTextures = units > 0 ? (units < kMaxTextureUnits ? units : kMaxTextureUnits) : 0;
        if (context_->anisotropy) {
            GLfloat anisotropy = 0.0f;
            gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
            if (anisotropy >= 1.0f && anisotropy <= 64.0f) {
                out->flags |= kCapMinAnisotropic | kCapMagAnisotropic;
                out->maxAnisotropy = static_cast<int32_t>(anisotropy);
            }
        }
        out->vertexShaderVersion = kVertexShaderVersion20;
        out->pixelShaderVersion = kPixelShaderVersion20;
        return kOk;
    }

    int CheckDeviceType(int adapter, Format display, Format back, bool) override
    {
        if (adapter != 0)
            return kErrInvalidCall;
        return display == kFormatX8R8G8B8 && (back == kFormatX8R8G8B8 || back == kFormatA8R8G8B8) ? kOk
                                                                                                  : kErrNotAvailable;
    }

    int CheckDeviceFormat(int adapter, Format, uint32_t usage, ResourceType, Format format) override
    {
        if (adapter != 0)
            return kErrInvalidCall;
        if (usage & kUsageDepthStencil)
            return format == kFormatD24X8 || format == kFormatD16 ? kOk : kErrNotAvailable;
        switch (format) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
        case kFormatR5G6B5:
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
        case kFormatA4R4G4B4: return kOk;
        case kFormatDXT1:
        case kFormatDXT2:
        case kFormatDXT3:
        case kFormatDXT4:
        case kFormatDXT5: return (usage & kUsageRenderTarget) ? kErrNotAvailable : kOk;
        default: return kErrNotAvailable;
        }
    }

    int CheckDepthStencilMatch(int adapter, Format, Format, Format depth) override
    {
        if (adapter != 0)
            return kErrInvalidCall;
        return depth == kFormatD24X8 || depth == kFormatD16 ? kOk : kErrNotAvailable;
    }

    int CheckDeviceMultiSampleType(int adapter, Format, bool, int type, uint32_t* levels) override
    {
        if (adapter != 0)
            return kErrInvalidCall;
        GLint samples = 0;
        context_->gl.GetIntegerv(GL_MAX_SAMPLES, &samples);
        if (samples < 0 || samples > kMaxSaneSamples)
            samples = 0;
        uint32_t count = 0;
        if (type == kMultisampleNone)
            count = 1;
        else if (type >= 2 && type <= kMultisampleMax && type <= samples && (type & (type - 1)) == 0)
            count = 1;
        if (levels)
            *levels = count;
        return count ? kOk : kErrNotAvailable;
    }

    int GetAdapterModeCount(int adapter, Format format) override
    {
        return adapter == 0 && format == kFormatX8R8G8B8 ? static_cast<int>(Modes().size()) : 0;
    }

    int EnumAdapterModes(int adapter, Format format, int n, DisplayMode* out) override
    {
        const std::vector<DisplayMode> modes = Modes();
        if (adapter != 0 || format != kFormatX8R8G8B8 || !out || n < 0 || n >= static_cast<int>(modes.size()))
            return kErrInvalidCall;
        *out = modes[n];
        return kOk;
    }

    int GetAdapterDisplayMode(int adapter, DisplayMode* out) override
    {
        if (adapter != 0 || !out)
            return kErrInvalidCall;
        if (context_->backend == Backend::Sdl) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
                return kErrNotAvailable;
            *out = {mode.w, mode.h, mode.refresh_rate, kFormatX8R8G8B8};
        } else {
            int width = 0;
            int height = 0;
            VirtualDesktop(&width, &height);
            *out = {width, height, 60, kFormatX8R8G8B8};
        }
        return ModeIsSane(*out) ? kOk : kErrNotAvailable;
    }

    int CreateDevice(int adapter, void* window, uint32_t, PresentParams* params, Device** out) override
    {
        if (adapter != 0 || !params || !out)
            return kErrInvalidCall;
        DisplayMode size{params->backBufferWidth, params->backBufferHeight, 0, kFormatX8R8G8B8};
        if (!ModeIsSane(size))
            return kErrInvalidCall;
        SDL_Window* native = context_->backend == Backend::Sdl ? static_cast<SDL_Window*>(window) : nullptr;
        return HandOverDevice(new GlDevice(context_, native, *params, VideoMemoryBudget(context_->driverMemory)), out);
    }

private:
    std::vector<DisplayMode> Modes()
    {
        std::vector<DisplayMode> modes;
        if (context_->backend == Backend::Sdl) {
            const int count = SDL_GetNumDisplayModes(0);
            for (int i = 0; i < count && i < 1024; ++i) {
                SDL_DisplayMode mode;
                if (SDL_GetDisplayMode(0, i, &mode) != 0)
                    continue;
                const DisplayMode entry{mode.w, mode.h, mode.refresh_rate, kFormatX8R8G8B8};
                if (ModeIsSane(entry))
                    modes.push_back(entry);
            }
            return modes;
        }
        int width = 0;
        int height = 0;
        VirtualDesktop(&width, &height);
        for (const DisplayMode& mode : VirtualModes())
            if (ModeIsSane(mode) && mode.width <= width && mode.height <= height)
                modes.push_back({mode.width, mode.height, mode.refreshRate, kFormatX8R8G8B8});
        return modes;
    }

    std::shared_ptr<GlContext> context_;
};

} // namespace

std::string ObjectLog(const GlFunctions& gl, GLuint name, bool program)
{
    constexpr GLint kMaxLog = 1 << 16;
    GLint length = 0;
    program ? gl.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length) : gl.GetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    length = std::min(length, kMaxLog);
    std::string log(size_t(length), '\0');
    GLsizei written = 0;
    program ? gl.GetProgramInfoLog(name, length, &written, log.data())
            : gl.GetShaderInfoLog(name, length, &written, log.data());
    log.resize(size_t(std::max<GLsizei>(0, std::min<GLsizei>(written, length))));
    return log;
}

GLuint LinkRegisterProgram(const GlFunctions& gl, GLuint vertex, GLuint pixel, GLuint restore, std::string* log)
{
    const GLuint name = gl.CreateProgram();
    if (!name) {
        if (log)
            *log = "no GL program object could be made";
        return 0;
    }
    gl.AttachShader(name, vertex);
    gl.AttachShader(name, pixel);
    gl.LinkProgram(name);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(name, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        if (log)
            *log = ObjectLog(gl, name, true);
        gl.DeleteProgram(name);
        return 0;
    }
    const char* blocks[] = {"VertexConstants", "PixelConstants"};
    for (GLuint binding = 0; binding < 2; ++binding) {
        const GLuint index = gl.GetUniformBlockIndex(name, blocks[binding]);
        if (index != GL_INVALID_INDEX)
            gl.UniformBlockBinding(name, index, binding);
    }
    gl.UseProgram(name);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
        const char sampler[3] = {'s', char('0' + unit), '\0'}; // s0 to s7
        const GLint location = gl.GetUniformLocation(name, sampler);
        if (location >= 0)
            gl.Uniform1i(location, unit);
    }
    gl.UseProgram(restore);
    return name;
}

bool EglAvailable()
{
    static const bool available = [] {
        bool surfaceless = false;
        EGLDisplay display = OpenEglDisplay(&surfaceless);
        if (display == EGL_NO_DISPLAY)
            return false;
        eglTerminate(display);
        return true;
    }();
    return available;
}

Api* CreateGlApi(Backend backend)
{
    auto context = std::make_shared<GlContext>();
    context->backend = backend;
    const bool made = backend == Backend::Sdl ? MakeSdlContext(*context) : MakeEglContext(*context);
    if (!made)
        return nullptr;
    ReadContextFacts(*context);
    return new GlApi(context);
}

} // namespace plat::gfx::detail
