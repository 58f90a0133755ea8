// The OpenGL 3.3 core back ends of the graphics layer: one context, made through EGL
// without a display (Mesa's surfaceless platform, or a 1 x 1 pbuffer) or through SDL in
// the game's window. The device draws into a framebuffer object of the mode's size (the
// back buffer); on SDL, Present copies it to the window. GL functions are loaded through
// the context's get-proc-address by the small table below.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/Graphics/GraphicsInternal.h"

namespace plat::gfx::detail {

namespace {

// ---- Loader ----
struct GlFunctions {
    PFNGLGETSTRINGPROC GetString = nullptr;
    PFNGLGETSTRINGIPROC GetStringi = nullptr;
    PFNGLGETINTEGERVPROC GetIntegerv = nullptr;
    PFNGLGETFLOATVPROC GetFloatv = nullptr;
    PFNGLGETERRORPROC GetError = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    PFNGLVIEWPORTPROC Viewport = nullptr;
    PFNGLCLEARCOLORPROC ClearColor = nullptr;
    PFNGLCLEARPROC Clear = nullptr;
    PFNGLREADPIXELSPROC ReadPixels = nullptr;
    PFNGLPIXELSTOREIPROC PixelStorei = nullptr;
    PFNGLFINISHPROC Finish = nullptr;
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLENABLEPROC Enable = nullptr;
    PFNGLDISABLEPROC Disable = nullptr;
    PFNGLDEPTHMASKPROC DepthMask = nullptr;

    template <typename Loader> bool Load(Loader load)
    {
        bool ok = true;
        auto get = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(load(name));
            ok = ok && slot != nullptr;
        };
        get(GetString, "glGetString");
        get(GetStringi, "glGetStringi");
        get(GetIntegerv, "glGetIntegerv");
        get(GetFloatv, "glGetFloatv");
        get(GetError, "glGetError");
        get(GenFramebuffers, "glGenFramebuffers");
        get(DeleteFramebuffers, "glDeleteFramebuffers");
        get(BindFramebuffer, "glBindFramebuffer");
        get(GenRenderbuffers, "glGenRenderbuffers");
        get(DeleteRenderbuffers, "glDeleteRenderbuffers");
        get(BindRenderbuffer, "glBindRenderbuffer");
        get(RenderbufferStorage, "glRenderbufferStorage");
        get(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
        get(CheckFramebufferStatus, "glCheckFramebufferStatus");
        get(BlitFramebuffer, "glBlitFramebuffer");
        get(Viewport, "glViewport");
        get(ClearColor, "glClearColor");
        get(Clear, "glClear");
        get(ReadPixels, "glReadPixels");
        get(PixelStorei, "glPixelStorei");
        get(Finish, "glFinish");
        get(GenBuffers, "glGenBuffers");
        get(DeleteBuffers, "glDeleteBuffers");
        get(BindBuffer, "glBindBuffer");
        get(BufferData, "glBufferData");
        get(Enable, "glEnable");
        get(Disable, "glDisable");
        get(DepthMask, "glDepthMask");
        return ok;
    }
};

// Limits past which a driver's number is taken as nonsense.
constexpr GLint kMaxSaneTextureSize = 65536;
constexpr GLint kMaxSaneSamples = 64;
constexpr int kMaxTextureUnits = 8;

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
    return context.gl.Load([](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); });
}

bool MakeSdlContext(GlContext& context)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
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
    return context.gl.Load([](const char* name) { return SDL_GL_GetProcAddress(name); });
}

void ReadContextFacts(GlContext& context)
{
    const GlFunctions& gl = context.gl;
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    context.renderer = renderer ? renderer : "";
    GLint extensions = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions && i < 4096; ++i) {
        const auto* name = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!name)
            continue;
        if (std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0)
            context.s3tc = true;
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
class GlDevice final : public Device {
public:
    GlDevice(std::shared_ptr<GlContext> context, SDL_Window* window, const PresentParams& params, uint64_t budget)
        : Device(params, budget), context_(std::move(context)), window_(window)
    {
    }
    ~GlDevice() override
    {
        Stop();
        const GlFunctions& gl = context_->gl;
        if (framebuffer_)
            gl.DeleteFramebuffers(1, &framebuffer_);
    }
    int Begin()
    {
        if (!context_->MakeCurrent(window_))
            return kErrNotAvailable;
        return Start();
    }

protected:
    int BackendCreateBackBuffer(Surface* back) override
    {
        const GlFunctions& gl = context_->gl;
        gl.GetError();
        gl.GenFramebuffers(1, &framebuffer_);
        gl.GenRenderbuffers(1, &back->glName);
        gl.BindRenderbuffer(GL_RENDERBUFFER, back->glName);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, back->width, back->height);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, back->glName);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return gl.GetError() == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kErrNotAvailable;
        gl.Viewport(0, 0, back->width, back->height);
        return kOk;
    }
    void BackendReleaseBackBuffer(Surface* back) override
    {
        if (back->glName)
            context_->gl.DeleteRenderbuffers(1, &back->glName);
        back->glName = 0;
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
            // The back buffer's top row is the window's top row.
            gl.BlitFramebuffer(0, 0, params.backBufferWidth, params.backBufferHeight, 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
            SDL_GL_SwapWindow(window_);
            gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        } else {
            gl.Finish();
        }
        return kOk;
    }
    int BackendClear(uint32_t colour) override
    {
        const GlFunctions& gl = context_->gl;
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        return kOk;
    }
    int BackendReadBack(std::vector<uint32_t>* pixels) override
    {
        const GlFunctions& gl = context_->gl;
        const PresentParams& params = GetPresentParams();
        const int width = params.backBufferWidth;
        const int height = params.backBufferHeight;
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4u);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        pixels->assign(size_t(width) * size_t(height), 0);
        // GL's rows run bottom up; the engine's top down.
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = &rgba[size_t(height - 1 - y) * size_t(width) * 4u];
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t(x) * 4u;
                (*pixels)[size_t(y) * size_t(width) + size_t(x)] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            }
        }
        return gl.GetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }
    void BackendUpload(Buffer* buffer) override
    {
        const GlFunctions& gl = context_->gl;
        if (!buffer->glName)
            gl.GenBuffers(1, &buffer->glName);
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer->glName);
        gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(buffer->bytes.size()), buffer->bytes.data(),
                      (buffer->usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    void BackendRenderState(int state, uint32_t value) override
    {
        const GlFunctions& gl = context_->gl;
        switch (state) {
        case kRsZEnable: value ? gl.Enable(GL_DEPTH_TEST) : gl.Disable(GL_DEPTH_TEST); break;
        case kRsZWriteEnable: gl.DepthMask(value ? GL_TRUE : GL_FALSE); break;
        case kRsAlphaBlendEnable: value ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND); break;
        default: break; // the render-state work maps the rest when it draws
        }
    }

private:
    std::shared_ptr<GlContext> context_;
    SDL_Window* window_ = nullptr;
    GLuint framebuffer_ = 0;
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
