// The graphics layer's front: the device's bookkeeping shared by every back end (objects,
// budget, states, loss hook), the choice of back end, and the null back end that answers
// from its script.
#include "Platform/Graphics/GraphicsApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Graphics/GraphicsInternal.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace plat::gfx {

namespace {

// The process-wide settings behind the free functions below, read by each device and by the null
// back end when they need them. Zero, empty or false mostly means "not set": a zero budget, an
// empty mode list or a zero desktop width sends the reader to its fallback. Since devices read it
// at the time of each call, a change made in mid-run, such as a forced loss, reaches devices that
// already exist.
struct LayerState {
    bool forced = false;
    Backend forcedBackend = Backend::Null;
    NullScript script;
    uint64_t budget = 0;
    double frameRateLimit = 0.0;
    bool lossForced = false;
    int lostAnswers = 0;
    int resetResult = kOk;
    std::vector<DisplayMode> virtualModes;
    int desktopWidth = 0; // 0: the window layer's desktop
    int desktopHeight = 0;
    std::string rendererName;
    DxtUpload dxtUpload = DxtUpload::kAuto;
};

// The state is a function's static, built at the first call, so that code running during another
// file's static initialisation can already use it. No lock guards the fields themselves.
LayerState& L()
{
    static LayerState state;
    return state;
}

// The modes reported while no list was given through SetVirtualDisplay; VirtualModes copies them
// into the layer state.
constexpr DisplayMode kVirtualModes[] = {
    {640, 480, 60, kFormatX8R8G8B8},   {800, 600, 60, kFormatX8R8G8B8},   {1024, 768, 60, kFormatX8R8G8B8},
    {1280, 720, 60, kFormatX8R8G8B8},  {1280, 1024, 60, kFormatX8R8G8B8}, {1366, 768, 60, kFormatX8R8G8B8},
    {1600, 900, 60, kFormatX8R8G8B8},  {1920, 1080, 60, kFormatX8R8G8B8},
};

// A mode size no display has; larger numbers from a script or driver are refused.
constexpr int32_t kMaxModeSize = 16384;
// An upper bound only: a refresh rate of 0 passes SaneMode too, and CreateDevice in the null back
// end relies on that when it has just a size to check.
constexpr int32_t kMaxRefresh = 1000;

// Both sizes must lie in 1..16384. Besides refusing nonsense, the bound keeps later products
// small: 16384 x 16384 pixels of 4 bytes are 2^30 bytes.
bool SaneMode(const DisplayMode& mode)
{
    return mode.width > 0 && mode.height > 0 && mode.width <= kMaxModeSize && mode.height <= kMaxModeSize &&
           mode.refreshRate >= 0 && mode.refreshRate <= kMaxRefresh;
}

} // namespace

// ---- Small shared helpers ----

int FormatBytesPerPixel(Format format)
{
    // Formats without a whole number of bytes per pixel, the DXT ones among them, fall to the
    // default and give 0. Callers use that 0 as a refusal: the null device clears and reads back
    // only targets for which this gives 4.
    switch (format) {
    case kFormatA8R8G8B8:
    case kFormatX8R8G8B8:
    case kFormatD24X8:
    case kFormatD32: return 4;
    case kFormatR8G8B8: return 3;
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
    case kFormatA4R4G4B4:
    case kFormatA8P8:
    case kFormatD16: return 2;
    case kFormatP8: return 1;
    default: return 0;
    }
}

const char* ResultName(int result)
{
    // For messages only. The names are string literals, so the pointer stays valid and must not be
    // freed; a code outside the list gives "Unknown", never null.
    switch (result) {
    case kOk: return "D3D_OK";
    case kErrDeviceLost: return "D3DERR_DEVICELOST";
    case kErrDeviceNotReset: return "D3DERR_DEVICENOTRESET";
    case kErrOutOfVideoMemory: return "D3DERR_OUTOFVIDEOMEMORY";
    case kErrNotAvailable: return "D3DERR_NOTAVAILABLE";
    case kErrInvalidCall: return "D3DERR_INVALIDCALL";
    case kNotReady: return "S_FALSE";
    default: return "Unknown";
    }
}

namespace detail {

// Picks the budget in a fixed order: the figure set through SetVideoMemoryBudget, then the
// driver's if it gave one, then the built-in default. Zero counts as "no figure" in both of the
// first two places.
uint64_t VideoMemoryBudget(uint64_t driverFigure)
{
    if (L().budget)
        return L().budget;
    return driverFigure ? driverFigure : Device::kDefaultVideoMemoryBudget;
}

const std::vector<DisplayMode>& VirtualModes()
{
    // An empty list is filled on demand, so passing no modes to SetVirtualDisplay, or resetting
    // the layer, brings the built-in modes back at the next call. The reference returned is to the
    // live list, which a later SetVirtualDisplay overwrites.
    LayerState& s = L();
    if (s.virtualModes.empty())
        s.virtualModes.assign(std::begin(kVirtualModes), std::end(kVirtualModes));
    return s.virtualModes;
}

void VirtualDesktop(int* width, int* height)
{
    // The width alone decides whether a desktop size was set; the height is then taken as it was
    // given. Otherwise the window layer is asked on every call, so nothing here goes stale.
    if (L().desktopWidth > 0) {
        *width = L().desktopWidth;
        *height = L().desktopHeight;
        return;
    }
    plat::GetDesktopSize(width, height);
}

// A null name is stored as the empty string, because building a std::string from a null pointer is
// undefined.
void SetRendererName(const char* name) { L().rendererName = name ? name : ""; }

// Makes a stable 16-byte identifier from a name: the same text gives the same bytes on every run
// and machine. A null or empty name skips the loop and yields the two starting values themselves,
// so out[0] is 0x25 and out[8] is 0xe4.
void IdentifierFromName(const char* name, uint8_t out[16])
{
    // Two FNV-1a passes with different offsets fill the sixteen bytes.
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x84222325cbf29ce4ull;
    for (const char* p = name ? name : ""; *p; ++p) {
        // The cast to an unsigned byte matters where char is signed: a character such as 0xE9
        // would otherwise be sign-extended and flip the upper 56 bits, giving another identifier
        // than on a platform with unsigned char.
        a = (a ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
        b = (b ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
    }
    // Bytes are taken out by shifting, lowest first, so the result does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(a >> (8 * i));
        out[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
}

// Copies at most size - 1 characters and ends the text with a zero: "abcdef" into 4 bytes gives
// "abc". A null text gives an empty string, and a buffer of no size is left alone. Bytes after the
// terminator are not cleared, so a caller that wants them zero clears the buffer first, as
// GetAdapterIdentifier does.
void CopyBounded(char* out, size_t size, const char* text)
{
    if (!out || size == 0)
        return;
    size_t n = 0;
    if (text)
        while (n + 1 < size && text[n])
            ++n;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace detail

// Zero takes the override away. A device copies its budget when it is built, so this affects
// devices made afterwards and not one already running.
void SetVideoMemoryBudget(uint64_t bytes) { L().budget = bytes; }

// Zero means no limit. The test is written as "greater than zero" so that negative values, and a
// NaN as well, end up as 0.
void SetFrameRateLimit(double framesPerSecond) { L().frameRateLimit = framesPerSecond > 0.0 ? framesPerSecond : 0.0; }

double GetFrameRateLimit() { return L().frameRateLimit; }

// Starts a scripted loss that every device sees. With lostAnswers 2 and resetResult kOk,
// TestCooperativeLevel answers "lost" twice and then "not reset" until a Reset, which succeeds and
// ends the loss. Any other resetResult makes each Reset fail with that code, and the loss goes on.
void ForceDeviceLoss(int lostAnswers, int resetResult)
{
    L().lossForced = true;
    L().lostAnswers = lostAnswers;
    L().resetResult = resetResult;
}

bool IsDeviceLossForced() { return L().lossForced; }

// The modes are stored as given, without a check through SaneMode. An empty list and a zero width
// each restore their own fallback, independently of one another.
void SetVirtualDisplay(const std::vector<DisplayMode>& modes, int desktopWidth, int desktopHeight)
{
    L().virtualModes = modes;
    L().desktopWidth = desktopWidth;
    L().desktopHeight = desktopHeight;
}

const std::string& GetRendererName() { return L().rendererName; }

namespace {
// Held apart from LayerState, so ResetGraphicsLayer leaves an installed handler in place.
GlErrorHandler gGlErrorHandler = nullptr;
} // namespace

void SetGlErrorHandler(GlErrorHandler handler) { gGlErrorHandler = handler; }
GlErrorHandler GetGlErrorHandler() { return gGlErrorHandler; }

// Hands out the live script for changing. The null back end looks into it at each call, so an edit
// takes effect at the next call, even for an API or device that exists already.
NullScript& GetNullScript() { return L().script; }

// Outranks both the environment variable and the window layer in ChooseBackend. An API already
// created keeps its back end, since the choice is made in CreateApi.
void ForceBackend(Backend backend)
{
    L().forced = true;
    L().forcedBackend = backend;
}

// Undoes what tests set: the forced back end, the script, the budget, the frame limit, a forced
// loss, the virtual display and the DXT upload choice. Devices that exist stay alive, but a loss
// forced on them is over at once.
void ResetGraphicsLayer()
{
    LayerState& s = L();
    s.forced = false;
    s.script = NullScript{};
    s.budget = 0;
    s.frameRateLimit = 0.0;
    s.lossForced = false;
    s.lostAnswers = 0;
    s.resetResult = kOk;
    s.virtualModes.clear();
    s.desktopWidth = s.desktopHeight = 0;
    s.dxtUpload = DxtUpload::kAuto;
}

void SetDxtUpload(DxtUpload upload) { L().dxtUpload = upload; }
DxtUpload GetDxtUpload() { return L().dxtUpload; }

// ---- Resources ----

int Resource::Release()
{
    // The keeper may delete this object along with itself: nothing here is touched after.
    if (countKeeper_)
        return countKeeper_->Release();
    // Must be read into a local before the delete, as the member is gone afterwards. The object
    // deletes itself when the count reaches zero, and its destructor then gives the memory charge
    // back through Forget.
    const int left = --references_;
    if (left <= 0)
        delete this;
    return left < 0 ? 0 : left;
}

// The memory is made at first use, zero-filled, so an object whose bytes are never touched costs
// no system memory. Later calls find the vector filled and return the same block. MakeResource or
// Start must have set storageSize_ before; with a size of 0 nothing is allocated.
uint8_t* Resource::Storage()
{
    if (bytes.empty() && storageSize_ != 0)
        bytes.assign(storageSize_, 0);
    return bytes.data();
}

// ---- Device ----

Device::Device(const PresentParams& params, uint64_t memoryBudget) : params_(params), budget_(memoryBudget)
{
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so each transform starts as the
    // identity.
    for (float(&matrix)[16] : transforms_)
        for (int i = 0; i < 16; ++i)
            matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    // The states start as the engine's original API starts them, so that a back end that
    // turns them into its own state has a known start.
    const auto bits = [](float value) {
        // Float states travel as raw 32-bit words: 1.0f is stored as 0x3F800000, not as the
        // integer 1. Copying the bytes is the well-defined way to get that word.
        uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    const std::pair<int, uint32_t> defaults[] = {
        {kRsZEnable, params.autoDepthStencil ? 1u : 0u},
        {kRsFillMode, kFillSolid},
        {kRsShadeMode, kShadeGouraud},
        {kRsZWriteEnable, 1},
        {kRsSrcBlend, kBlendOne},
        {kRsDestBlend, kBlendZero},
        {kRsCullMode, kCullCCW},
        {kRsZFunc, kCmpLessEqual},
        {kRsAlphaFunc, kCmpAlways},
        {kRsFogEnd, bits(1.0f)},
        {kRsFogDensity, bits(1.0f)},
        {kRsTextureFactor, 0xFFFFFFFFu},
        {kRsClipping, 1},
        {kRsLighting, 1},
        {kRsColorVertex, 1},
        {kRsDiffuseMaterialSource, 1},
        {kRsSpecularMaterialSource, 2},
        {kRsMultisampleAntialias, 1},
        {kRsColorWriteEnable, 0xF},
    };
    // Written straight into the array and not through SetRenderState: during the base constructor
    // a virtual call does not reach the derived class, so no back end could hear of it, and the
    // setup would also be counted and recorded as calls.
    for (const auto& [state, value] : defaults)
        renderStates_[state] = value;
}

Resource::~Resource()
{
    // The owner is null for objects that were never registered and for those that outlived their
    // device. Only a living device is told, so that its budget and its set of live objects stay
    // right.
    if (owner_)
        owner_->Forget(this);
}

Device::~Device()
{
    // Objects the engine still holds outlive the device as plain memory.
    for (Resource* resource : live_)
        resource->owner_ = nullptr;
}

// Drops every reference the device holds. A derived class must call it from its own destructor, as
// NullDevice does: it uses virtual back end hooks, and by the time the base destructor runs the
// derived part no longer exists.
void Device::Stop()
{
    if (renderTarget_)
        renderTarget_->Release();
    if (depthStencil_)
        depthStencil_->Release();
    for (Buffer*& stream : streams_)
        if (stream)
            stream->Release();
    if (indices_)
        indices_->Release();
    renderTarget_ = depthStencil_ = nullptr;
    for (Buffer*& stream : streams_)
        stream = nullptr;
    indices_ = nullptr;
    ReleaseShaderBindings();
    // The back buffer goes last. The render target is often the same surface under a second
    // reference, released above, so the back end's hook still sees a valid object here. Clearing
    // the pointer keeps a second Stop from releasing it again.
    if (backBuffer_) {
        BackendReleaseBackBuffer(backBuffer_);
        backBuffer_->Release();
        backBuffer_ = nullptr;
    }
}

// Separate from the constructor because it needs the derived class's hooks and can fail. On
// failure the surface is released and the device keeps no back buffer, which Stop accepts.
int Device::Start()
{
    auto* back = new Surface;
    back->width = params_.backBufferWidth;
    back->height = params_.backBufferHeight;
    back->format = params_.backBufferFormat;
    back->usage = kUsageRenderTarget;
    // The back buffer belongs to the display, not to the budget the textures share.
    back->storageSize_ = uint64_t(back->width) * uint64_t(back->height) * 4u;
    const int made = BackendCreateBackBuffer(back);
    if (made != kOk) {
        back->Release();
        return made;
    }
    backBuffer_ = back;
    renderTarget_ = back;
    // The surface is now held in two places, as back buffer and as render target, and each lets go
    // of its own reference. Without this one, the first SetRenderTarget to a texture would release
    // the reference that backBuffer_ still relies on.
    back->AddRef();
    viewport_ = {0, 0, back->width, back->height, 0.0f, 1.0f};
    return kOk;
}

// Called from a resource's destructor. The refund depends on the object having been in the set, so
// an unregistered one cannot raise the free memory. An object registered without a charge refunds
// zero bytes.
void Device::Forget(Resource* resource)
{
    if (live_.erase(resource))
        Refund(resource->charged_);
}

bool Device::Charge(uint64_t bytes)
{
    // Compared by subtraction because used_ + bytes could wrap for a huge request. This relies on
    // used_ never exceeding budget_. With a budget of 100 and 70 used, 30 bytes are granted and 31
    // refused.
    if (bytes > budget_ - used_)
        return false;
    used_ += bytes;
    return true;
}

// Stops at zero, since an unsigned result below it would wrap to an enormous figure and make
// Charge misjudge what is left.
void Device::Refund(uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

int Device::TestCooperativeLevel()
{
    LayerState& s = L();
    if (!s.lossForced)
        return kOk;
    // Each call uses up one "lost" answer, so asking has a side effect. After the last one the
    // answer stays "not reset" until Reset clears the loss.
    if (s.lostAnswers > 0) {
        --s.lostAnswers;
        return kErrDeviceLost;
    }
    return kErrDeviceNotReset;
}

int Device::Reset(PresentParams* params)
{
    LayerState& s = L();
    if (s.lossForced) {
        // A scripted failure leaves lossForced set, so the engine sees the device still lost and
        // can try again. The parameters are not taken over either.
        if (s.resetResult != kOk)
            return s.resetResult;
        s.lossForced = false;
    }
    if (params)
        params_ = *params;
    return kOk;
}

int Device::Present()
{
    // During a forced loss the back end is not asked at all. Only a successful present raises the
    // counter and waits for the frame time, so failures return without delay.
    if (L().lossForced)
        return kErrDeviceLost;
    const int result = BackendPresent();
    if (result == kOk) {
        ++presents_;
        WaitForFrameTime();
    }
    return result;
}

void Device::WaitForFrameTime()
{
    if (!BackendPaced())
        return;
    // The limit is read anew for each frame, so a changed SetFrameRateLimit applies from the next
    // present. The pacer combines it with the display's rate and names the moment this frame is
    // due.
    const double rate = FramePacer::RateFor(L().frameRateLimit, BackendVerticalBlankRate());
    const FramePacer::Clock::time_point now = FramePacer::Clock::now();
    // Sleeping until a point in time, not for a length of time, keeps the delay of being scheduled
    // from being added to the wait. A frame that is already late returns at once.
    const FramePacer::Clock::time_point due = pacer_.FrameDue(now, rate);
    if (due > now)
        plat::SleepUntil(due);
}

int Device::SetGammaRamp(const GammaRamp& ramp)
{
    // In a window the ramp is accepted but dropped: success is reported, nothing is remembered and
    // the back end is not told.
    if (params_.windowed)
        return kOk;
    // Makes room before adding, so the list holds at most kKeptGammaRamps entries, with the oldest
    // dropped first.
    if (gammaRamps_.size() >= kKeptGammaRamps)
        gammaRamps_.pop_front();
    gammaRamps_.push_back(ramp);
    BackendGammaRamp(ramp);
    return kOk;
}

uint32_t Device::GetAvailableTextureMem() const
{
    // The figure is 32 bits wide, so larger amounts are capped. Without the cap, exactly 8 GiB
    // left would be cut down to 0 and look like a full card.
    const uint64_t left = budget_ - used_;
    return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

int Device::GetBackBuffer(Surface** out)
{
    if (!out || !backBuffer_)
        return kErrInvalidCall;
    // The caller receives a reference of its own and must release it, as BackendClear of the null
    // device does after a mere comparison.
    backBuffer_->AddRef();
    *out = backBuffer_;
    return kOk;
}

// Takes over a freshly made object: charges and registers it if it is in the default pool, sets
// the size for its later storage and hands it out. When the budget is too small the object is
// deleted and *out is not written. Its owner is still null at that point, so the destructor
// neither refunds a charge never made nor calls the back end.
template <typename T>
int Device::MakeResource(T* object, uint64_t bytes, T** out)
{
    if (object->pool == kPoolDefault) {
        if (!Charge(bytes)) {
            delete object;
            return kErrOutOfVideoMemory;
        }
        object->owner_ = this;
        object->charged_ = bytes;
        live_.insert(object);
    }
    object->storageSize_ = bytes;
    *out = object;
    return kOk;
}

// The texture work makes its objects through the same bookkeeping.
template int Device::MakeResource<Texture>(Texture*, uint64_t, Texture**);
// The template's body is only in this file, so the types needed elsewhere are instantiated by
// name. Another type used from a different source file needs a line here too, or linking fails.
template int Device::MakeResource<Surface>(Surface*, uint64_t, Surface**);

namespace detail {
int ScriptedFailure(const char* call)
{
    NullScript& script = L().script;
    // Looking a name up makes a string of it; a frame asks on every target change, so
    // without any failure scripted nothing is looked up.
    if (script.failures.empty())
        return kOk;
    const auto found = script.failures.find(call);
    if (found == script.failures.end())
        return kOk;
    // The result is copied first because erasing makes the iterator invalid. Running out of video
    // memory is reported once and then forgotten, so that a retry after freeing memory can
    // succeed; every other scripted code is repeated at each call.
    const int result = found->second;
    if (result == kErrOutOfVideoMemory)
        script.failures.erase(found);
    return result;
}
} // namespace detail
using detail::ScriptedFailure;

int Device::CreateDepthStencilSurface(int width, int height, Format format, int type, int quality, bool, Surface** out)
{
    if (!out || width <= 0 || height <= 0 || width > kMaxModeSize || height > kMaxModeSize ||
        (format != kFormatD16 && format != kFormatD24X8 && format != kFormatD32))
        return kErrInvalidCall;
    if (const int failure = ScriptedFailure("CreateDepthStencilSurface"))
        return failure;
    auto* surface = new Surface;
    surface->width = width;
    surface->height = height;
    surface->format = format;
    surface->usage = kUsageDepthStencil;
    surface->multisampleType = type;
    surface->multisampleQuality = quality;
    // The charge is width x height x bytes per pixel, worked out in 64 bits: 1024 x 768 in D24X8
    // takes 3,145,728 bytes, in D16 half of that. The multisample type and quality are recorded
    // but do not enter the figure.
    return MakeResource(surface, uint64_t(width) * uint64_t(height) * uint64_t(FormatBytesPerPixel(format)), out);
}

int Device::SetRenderTarget(int index, Surface* surface)
{
    if (index != 0 || !surface || !(surface->usage & kUsageRenderTarget))
        return kErrInvalidCall;
    // The back end is asked before anything changes, so a refusal leaves the old target, its
    // reference and the viewport as they were.
    const int bound = BackendBindRenderTarget(surface);
    if (bound != kOk)
        return bound;
    // Taken before the old target is released: if both are the same surface and this was its last
    // reference, releasing first would delete the object about to be bound.
    surface->AddRef();
    if (renderTarget_)
        renderTarget_->Release();
    renderTarget_ = surface;
    // As with the engine's original API, a new render target brings a viewport over all of it.
    viewport_ = {0, 0, surface->width, surface->height, 0.0f, 1.0f};
    BackendViewport(viewport_);
    return kOk;
}

int Device::SetDepthStencilSurface(Surface* surface)
{
    Record("SetDepthStencilSurface", surface ? 1 : 0, 0);
    if (const int failure = ScriptedFailure("SetDepthStencilSurface"))
        return failure;
    if (surface && !(surface->usage & kUsageDepthStencil))
        return kErrInvalidCall;
    // Null is valid and detaches the depth buffer. As with the render target, the back end has to
    // agree first, and the new reference is taken before the old one is dropped.
    const int attached = BackendSetDepthStencil(surface);
    if (attached != kOk)
        return attached;
    if (surface)
        surface->AddRef();
    if (depthStencil_)
        depthStencil_->Release();
    depthStencil_ = surface;
    return kOk;
}

int Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t vertexFormat, Pool pool, Buffer** out)
{
    Record("CreateVertexBuffer", length, usage);
    // Refusals come before the script is asked, so an invalid call cannot use up a scripted
    // one-time failure. CreateIndexBuffer keeps the same order.
    if (!out || length == 0 || length > Buffer::kMaxLength)
        return kErrInvalidCall;
    if (const int failure = ScriptedFailure("CreateVertexBuffer"))
        return failure;
    auto* buffer = new Buffer;
    buffer->length = length;
    buffer->usage = usage;
    buffer->vertexFormat = vertexFormat;
    buffer->pool = pool;
    return MakeBuffer(buffer, out);
}

int Device::CreateIndexBuffer(uint32_t length, uint32_t usage, bool sixteenBit, Pool pool, Buffer** out)
{
    Record("CreateIndexBuffer", length, usage);
    if (!out || length == 0 || length > Buffer::kMaxLength)
        return kErrInvalidCall;
    if (const int failure = ScriptedFailure("CreateIndexBuffer"))
        return failure;
    auto* buffer = new Buffer;
    buffer->length = length;
    buffer->usage = usage;
    buffer->sixteenBitIndices = sixteenBit;
    buffer->pool = pool;
    return MakeBuffer(buffer, out);
}

// Buffers of every pool are the device's, so that their GL objects go with them; only the
// default pool's count against the budget.
int Device::MakeBuffer(Buffer* buffer, Buffer** out)
{
    const int made = MakeResource(buffer, buffer->length, out);
    if (made == kOk && buffer->pool != kPoolDefault)
        Adopt(buffer);
    return made;
}

// ---- Queries ----

Query::~Query()
{
    // The back end's part of a query can only be freed while its device lives; once the device is
    // gone the owner is null and there is nothing left to tell.
    if (Owner())
        Owner()->BackendReleaseQuery(this);
}

int Device::CreateQuery(int type, Query** out)
{
    Record("CreateQuery", type, out ? 1 : 0);
    if (type != kQueryOcclusion)
        return kErrNotAvailable;
    if (const int failure = ScriptedFailure("CreateQuery"))
        return failure;
    // A call without an output pointer asks only whether the query type is supported: the answer
    // is kOk and no object is made.
    if (!out)
        return kOk;
    auto* query = new Query;
    query->type = type;
    const int made = MakeResource(query, 0, out);
    if (made != kOk)
        return made;
    const int created = BackendCreateQuery(query);
    // MakeResource has already written the pointer to *out, so after the back end's refusal it
    // must be cleared as well as released, or the caller would hold a deleted query.
    if (created != kOk) {
        query->Release();
        *out = nullptr;
    }
    return created;
}

int Device::IssueQuery(Query* query, uint32_t issue)
{
    Record("IssueQuery", issue, 0);
    if (!query || !(issue & (kIssueBegin | kIssueEnd)))
        return kErrInvalidCall;
    // Begin wins when both flags are given. A begin during a running count ends that count first,
    // so the back end never gets two begins in a row.
    if (issue & kIssueBegin) {
        if (query->counting)
            BackendIssueQuery(query, false);
        const int begun = BackendIssueQuery(query, true);
        if (begun != kOk)
            return begun;
        query->counting = true;
        return kOk;
    }
    // An end without a begin is accepted and does nothing, so the query's earlier state is kept.
    if (!query->counting)
        return kOk;
    const int ended = BackendIssueQuery(query, false);
    if (ended != kOk)
        return ended;
    query->counting = false;
    query->ended = true;
    // Loads the null back end's countdown: with 2 in the script, the next two requests for the
    // result are answered "not ready" and the third gives the count.
    query->notReadyLeft = L().script.queryNotReadyAnswers;
    return kOk;
}

int Device::GetQueryData(Query* query, void* data, uint32_t size, uint32_t flags)
{
    Record("GetQueryData", size, flags);
    // The size is checked only when there is somewhere to write. A null data pointer just polls
    // whether the result has arrived.
    if (!query || (data && size < Query::kDataSize))
        return kErrInvalidCall;
    if (!query->ended)
        return kNotReady;
    uint32_t count = 0;
    const int answer = BackendQueryResult(query, (flags & kGetDataFlush) != 0, &count);
    if (answer != kOk)
        return answer;
    if (data)
        std::memcpy(data, &count, sizeof count);
    return kOk;
}

// Returns a pointer into the buffer's system-memory copy, or null when the buffer is locked
// already or the range does not fit. A size of 0 means the rest: length 100 and offset 40 lock 60
// bytes. Unlock must follow before the buffer can be locked again.
void* Device::Lock(Buffer* buffer, uint32_t offset, uint32_t size, uint32_t flags)
{
    Record("Lock", offset, size);
    if (!buffer || buffer->locked || offset >= buffer->length)
        return nullptr;
    // Subtracting is sound because offset is known to be below length. The sum offset + size could
    // wrap: 40 + 0xFFFFFFF0 is 24 in 32 bits and would pass.
    if (size != 0 && size > buffer->length - offset)
        return nullptr;
    buffer->locked = true;
    buffer->lockOffset = offset;
    buffer->lockSize = size != 0 ? size : buffer->length - offset;
    buffer->lockFlags = flags;
    return buffer->Storage() + offset;
}

int Device::Unlock(Buffer* buffer)
{
    Record("Unlock", buffer ? buffer->length : 0, 0);
    if (!buffer || !buffer->locked)
        return kErrInvalidCall;
    buffer->locked = false;
    // A read-only lock changed nothing, so it is neither uploaded nor counted. After any other
    // lock the back end gets the buffer, with lockOffset and lockSize still naming the range.
    if (!(buffer->lockFlags & kLockReadOnly)) {
        ++bufferUploads_;
        BackendUpload(buffer);
    }
    return kOk;
}

int Device::SetStreamSource(int stream, Buffer* buffer, uint32_t offset, uint32_t stride)
{
    Record("SetStreamSource", stream, buffer ? buffer->length : 0);
    if (stream < 0 || stream >= 8)
        return kErrInvalidCall;
    // Referencing the new buffer before releasing the old one keeps it alive when the same buffer
    // is set again, perhaps only to change its offset or stride. SetIndices does the same.
    if (buffer)
        buffer->AddRef();
    if (streams_[stream])
        streams_[stream]->Release();
    streams_[stream] = buffer;
    streamOffsets_[stream] = offset;
    streamStrides_[stream] = stride;
    return kOk;
}

// The pointer is borrowed: unlike GetBackBuffer, no reference is added, so the caller must not
// release it. A null offset or stride pointer is skipped.
Buffer* Device::GetStreamSource(int stream, uint32_t* offset, uint32_t* stride) const
{
    if (stream < 0 || stream >= 8)
        return nullptr;
    if (offset)
        *offset = streamOffsets_[stream];
    if (stride)
        *stride = streamStrides_[stream];
    return streams_[stream];
}

int Device::SetIndices(Buffer* buffer)
{
    Record("SetIndices", buffer ? buffer->length : 0, 0);
    if (buffer)
        buffer->AddRef();
    if (indices_)
        indices_->Release();
    indices_ = buffer;
    return kOk;
}

int Device::SetFVF(uint32_t vertexFormat)
{
    Record("SetFVF", vertexFormat, 0);
    vertexFormat_ = vertexFormat;
    // The vertex layout comes from whichever was set last; this call turns the device back from a
    // declaration to the format code.
    layoutFromDeclaration_ = false;
    return kOk;
}

int Device::SetRenderState(int state, uint32_t value)
{
    Record("SetRenderState", state, value);
    if (state < 0 || state >= kRenderStateSlots)
        return kErrInvalidCall;
    // Counts every accepted call, even one that sets the value already held. The back end is told
    // of those as well, so leaving out repeats is up to it.
    ++renderStateCalls_;
    renderStates_[state] = value;
    BackendRenderState(state, value);
    return kOk;
}

uint32_t Device::GetRenderState(int state) const
{
    // An index out of range reads as 0, which cannot be told apart from a state whose value is 0.
    return state >= 0 && state < kRenderStateSlots ? renderStates_[state] : 0;
}

namespace {
// Maps a transform kind to its place in transforms_, with -1 for kinds the device does not keep.
// SetTransform refuses those, and GetTransform gives null for them.
int TransformSlot(int kind)
{
    switch (kind) {
    case kTransformView: return 0;
    case kTransformProjection: return 1;
    case kTransformWorld: return 2;
    default: return -1;
    }
}
} // namespace

int Device::SetTransform(int kind, const float* matrix)
{
    Record("SetTransform", kind, 0);
    const int slot = TransformSlot(kind);
    if (slot < 0 || !matrix)
        return kErrInvalidCall;
    std::memcpy(transforms_[slot], matrix, sizeof transforms_[slot]);
    // The back end gets the device's own copy, so the caller's matrix may go away after the call.
    BackendTransform(kind, transforms_[slot]);
    return kOk;
}

const float* Device::GetTransform(int kind) const
{
    const int slot = TransformSlot(kind);
    return slot < 0 ? nullptr : transforms_[slot];
}

int Device::SetMaterial(const Material& material)
{
    material_ = material;
    return kOk;
}

int Device::BeginScene()
{
    // Scenes cannot nest: a second begin without an end is refused, and so is an end without a
    // begin.
    if (inScene_)
        return kErrInvalidCall;
    inScene_ = true;
    return kOk;
}

int Device::EndScene()
{
    if (!inScene_)
        return kErrInvalidCall;
    inScene_ = false;
    return kOk;
}

// The vertices a draw consumes: 4 triangles need 12 as a list but 6 as a strip or fan, where each
// triangle after the first adds one. Zero, for no primitives or an unknown type, is what the draw
// calls test to refuse. The early return is needed because a strip of none would otherwise count
// 2.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitiveCount)
{
    if (primitiveCount == 0)
        return 0;
    switch (type) {
    case kPrimitivePointList: return primitiveCount;
    case kPrimitiveLineList: return primitiveCount * 2u;
    case kPrimitiveLineStrip: return primitiveCount + 1u;
    case kPrimitiveTriangleList: return primitiveCount * 3u;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan: return primitiveCount + 2u;
    default: return 0;
    }
}

int Device::DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, uint32_t stride)
{
    Record("DrawPrimitiveUP", type, primitiveCount);
    // The sign is tested before the count is converted to unsigned; a negative count would
    // otherwise become a huge one.
    if (primitiveCount <= 0 || !vertices || stride == 0 || PrimitiveVertexCount(type, uint32_t(primitiveCount)) == 0)
        return kErrInvalidCall;
    FlushConstants();
    ++draws_;
    // Vertices come straight from the caller's memory with no buffer object, so each such draw is
    // counted as an upload too.
    ++bufferUploads_;
    return BackendDrawUser(type, primitiveCount, vertices, stride);
}

int Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    Record("DrawPrimitive", type, primitiveCount);
    if (PrimitiveVertexCount(type, primitiveCount) == 0 || !streams_[0])
        return kErrInvalidCall;
    FlushConstants();
    ++draws_;
    return BackendDrawPrimitive(type, startVertex, primitiveCount);
}

int Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount)
{
    Record("DrawIndexedPrimitive", type, primitiveCount);
    const uint64_t indexCount = PrimitiveVertexCount(type, primitiveCount);
    if (indexCount == 0 || !streams_[0] || !indices_ || vertexCount == 0)
        return kErrInvalidCall;
    // The start index is widened first, so a large one cannot wrap past the check. Two triangles
    // of a list from index 6 need (6 + 6) x 2 = 24 bytes of index data.
    if ((uint64_t(startIndex) + indexCount) * 2u > indices_->length)
        return kErrInvalidCall;
    FlushConstants();
    ++draws_;
    return BackendDrawIndexed(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
}

int Device::SetViewport(const Viewport& viewport)
{
    Record("SetViewport", viewport.width, viewport.height);
    // The viewport must lie wholly inside the current render target. The sums are made in 64 bits
    // so that a large x and width cannot wrap; on a target 800 wide, x 300 with width 500 fits and
    // width 501 is refused.
    if (!renderTarget_ || viewport.width <= 0 || viewport.height <= 0 || viewport.x < 0 || viewport.y < 0 ||
        int64_t(viewport.x) + viewport.width > renderTarget_->width ||
        int64_t(viewport.y) + viewport.height > renderTarget_->height)
        return kErrInvalidCall;
    viewport_ = viewport;
    BackendViewport(viewport_);
    return kOk;
}

int Device::CountRecordedCalls(const char* name) const
{
    int count = 0;
    // Compares the text and not the pointers, as equal literals in different places need not share
    // an address.
    for (const LayerCall& call : calls_)
        count += std::strcmp(call.name, name) == 0 ? 1 : 0;
    return count;
}

int Device::Clear(uint32_t colour) { return Clear(kClearTarget, nullptr, colour, 1.0f, 0); }

namespace {
// The rectangle cut to a surface; false when nothing of it is left.
bool CutTo(const Surface& surface, const Rect* rect, Rect* out)
{
    *out = {0, 0, surface.width, surface.height};
    // Without a rectangle the whole surface remains. On a surface 800 wide, 700..900 becomes
    // 700..800, while 900..1000 becomes 900..800, which the final test reports as empty.
    if (rect) {
        out->left = std::max(out->left, rect->left);
        out->top = std::max(out->top, rect->top);
        out->right = std::min(out->right, rect->right);
        out->bottom = std::min(out->bottom, rect->bottom);
    }
    return out->left < out->right && out->top < out->bottom;
}

// Depth in the low bits of each pixel, stencil in the top byte of a D24X8 pixel.
void ClearDepthStencil(Surface& surface, const Rect& rect, uint32_t flags, float z, uint32_t stencil)
{
    const int bytes = FormatBytesPerPixel(surface.format);
    if (bytes != 2 && bytes != 4)
        return;
    const float clamped = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
    const uint32_t depthBits = surface.format == kFormatD16 ? 16u : (surface.format == kFormatD24X8 ? 24u : 32u);
    // The 32-bit case is apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t maximum = depthBits == 32 ? 0xFFFFFFFFu : ((1u << depthBits) - 1u);
    // Done in double because a float cannot hold every 24- or 32-bit depth exactly. Adding 0.5
    // rounds to the nearest step: 0.5 in D16 gives 32767.5 + 0.5 = 32768, and 1.0 in D32 still
    // fits at 0xFFFFFFFF.
    const uint32_t depth = static_cast<uint32_t>(double(clamped) * double(maximum) + 0.5);
    const bool hasStencil = surface.format == kFormatD24X8;
    // A clear that replaces the whole pixel is one fill; only a clear of depth or stencil
    // alone has to keep the other part of each pixel.
    const bool whole = (flags & kClearZBuffer) && (!hasStencil || (flags & kClearStencil)) &&
                       (hasStencil || maximum == (bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu));
    if (whole) {
        // For D24X8, depth 1.0 with stencil 1 gives the pixel 0x01FFFFFF.
        surface.Fill(rect, hasStencil ? (depth | ((stencil & 0xFFu) << 24)) : depth);
        return;
    }
    uint32_t value = 0;
    uint32_t mask = 0;
    // The mask marks the bits to replace: 0x00FFFFFF for depth alone in D24X8, 0xFF000000 for
    // stencil alone. Clearing only stencil on a format without it leaves the mask 0, and nothing
    // is written.
    if (flags & kClearZBuffer) {
        value |= depth;
        mask |= maximum;
    }
    if (hasStencil && (flags & kClearStencil)) {
        value |= (stencil & 0xFFu) << 24;
        mask |= 0xFF000000u;
    }
    if (mask)
        surface.FillBits(rect, value, mask);
}
} // namespace

int Device::Clear(uint32_t flags, const Rect* rect, uint32_t colour, float z, uint32_t stencil)
{
    Record("Clear", flags, colour);
    if (!(flags & (kClearTarget | kClearZBuffer | kClearStencil)))
        return kErrInvalidCall;
    // Target and depth buffer are cut separately, as their sizes may differ. A part that is not
    // bound or lies outside the rectangle is skipped and the call still succeeds, whereas a back
    // end failure on the target returns before depth is touched.
    Rect cut;
    if ((flags & kClearTarget) && renderTarget_ && CutTo(*renderTarget_, rect, &cut)) {
        const int cleared = BackendClear(cut, colour);
        if (cleared != kOk)
            return cleared;
    }
    if ((flags & (kClearZBuffer | kClearStencil)) && depthStencil_ && CutTo(*depthStencil_, rect, &cut)) {
        // Depth is cleared twice on purpose: in the surface's system-memory copy here, then in
        // whatever the back end keeps, which is passed only the depth and stencil flags.
        ClearDepthStencil(*depthStencil_, cut, flags, z, stencil);
        BackendClearDepthStencil(cut, flags & (kClearZBuffer | kClearStencil), z, stencil);
    }
    return kOk;
}

int Device::ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height)
{
    // What is read is the render target bound now, which is the back buffer only while no other
    // target is set. Width and height are optional and are filled in even if the back end then
    // fails.
    if (!pixels || !renderTarget_)
        return kErrInvalidCall;
    if (width)
        *width = renderTarget_->width;
    if (height)
        *height = renderTarget_->height;
    return BackendReadBack(pixels);
}

// ---- The null back end ----

namespace {

// A device that draws nothing but keeps all the shared bookkeeping. Clears and read-backs work on
// the surfaces' system memory, draws and uploads have no visible result, and failures, query
// results and shader errors come from the script.
class NullDevice final : public Device {
public:
    NullDevice(const PresentParams& params, uint64_t budget) : Device(params, budget) {}
    ~NullDevice() override { Stop(); }
    // Makes the protected Start reachable once the object is fully built, when its virtual hooks
    // work.
    int Begin() { return Start(); }

protected:
    int BackendCreateBackBuffer(Surface*) override { return kOk; }
    void BackendReleaseBackBuffer(Surface*) override {}
    int BackendPresent() override { return ScriptedFailure("Present"); }
    // Servers and tests run the null device as fast as it goes.
    bool BackendPaced() const override { return false; }
    int BackendQueryResult(Query* query, bool, uint32_t* count) override
    {
        if (query->notReadyLeft > 0) {
            --query->notReadyLeft;
            return kNotReady;
        }
        *count = L().script.querySamples;
        return kOk;
    }
    int BackendClear(const Rect& rect, uint32_t colour) override
    {
        Surface* target = GetRenderTarget();
        if (!target || FormatBytesPerPixel(target->format) != 4)
            return kErrInvalidCall;
        // As the GL back ends: the back buffer opaque, a texture target with the colour's
        // alpha.
        Surface* back = nullptr;
        // GetBackBuffer adds a reference, released just below, so that clearing does not make the
        // back buffer's count grow.
        const bool opaque = GetBackBuffer(&back) != kOk || back == target;
        if (back)
            back->Release();
        target->Fill(rect, opaque ? colour | 0xFF000000u : colour);
        return kOk;
    }
    int BackendReadBack(std::vector<uint32_t>* pixels) override
    {
        Surface* target = GetRenderTarget();
        // Sized and zeroed before the format check, so even a refused read leaves a full set of
        // black pixels.
        pixels->assign(size_t(target->width) * size_t(target->height), 0);
        if (FormatBytesPerPixel(target->format) != 4)
            return kErrInvalidCall;
        const uint8_t* bits = target->Data();
        // Copied row by row because the source's rows are Pitch() bytes apart while the output's
        // are packed.
        for (int32_t y = 0; y < target->height; ++y)
            std::memcpy(&(*pixels)[size_t(y) * size_t(target->width)], bits + size_t(y) * target->Pitch(),
                        size_t(target->width) * 4u);
        // The top byte is removed, so 0xFF102030 reads as 0x00102030 and comparisons do not depend
        // on alpha.
        for (uint32_t& pixel : *pixels)
            pixel &= 0xFFFFFFu;
        return kOk;
    }
    void BackendUpload(Buffer*) override {}
    void BackendRenderState(int, uint32_t) override {}

    // Shaders are kept as records; the script fails compiles, objects and declarations, and
    // sees every text handed over.
    int BackendCompileShader(const ShaderCode& code, uint32_t* glName, std::string* log) override
    {
        *glName = 0;
        NullScript& script = L().script;
        // Recorded before the failure test, so a test also sees the compiles it made fail.
        script.compiles.push_back({code.stage, code.entryPoint, code.profile, code.text, code.flags});
        if (script.compileFailures.count(code.entryPoint)) {
            if (log)
                *log = "scripted compile failure of " + code.entryPoint;
            return kErrInvalidCall;
        }
        return kOk;
    }
    int BackendCreateShaderObject(const ShaderCode& code) override
    {
        return L().script.createFailures.count(code.entryPoint) ? kErrInvalidCall : kOk;
    }
    int BackendCreateDeclaration(int callIndex) override
    {
        return L().script.declarationFailures.count(callIndex) ? kErrInvalidCall : kOk;
    }
};

// Answers every question from the scripted adapters, looked up anew at each call. An adapter
// number out of range is an invalid call, which is kept distinct from "not available", the answer
// for a valid adapter that lacks the feature.
class NullApi final : public Api {
public:
    const char* BackendName() const override { return "null"; }

    int GetAdapterCount() override { return static_cast<int>(Adapters().size()); }

    int GetAdapterIdentifier(int adapter, uint32_t, AdapterIdentifier* out) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a || !out)
            return kErrInvalidCall;
        *out = AdapterIdentifier{};
        detail::CopyBounded(out->description, sizeof out->description, a->description.c_str());
        out->vendorId = a->vendorId;
        std::memcpy(out->deviceIdentifier, a->deviceIdentifier, sizeof out->deviceIdentifier);
        return kOk;
    }

    int GetDeviceCaps(int adapter, Caps* out) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a || !out || !a->capsReadable)
            return kErrInvalidCall;
        *out = a->caps;
        return kOk;
    }

    int CheckDeviceType(int adapter, Format display, Format back, bool windowed) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a)
            return kErrInvalidCall;
        const auto& set = windowed ? a->windowed : a->fullScreen;
        return set.count({display, back}) ? kOk : kErrNotAvailable;
    }

    int CheckDeviceFormat(int adapter, Format display, uint32_t usage, ResourceType, Format format) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a)
            return kErrInvalidCall;
        // The depth usage is tested first and ignores the display format; the other two sets are
        // keyed by display and format together.
        if (usage & kUsageDepthStencil)
            return a->depthFormats.count(format) ? kOk : kErrNotAvailable;
        const auto& set = (usage & kUsageRenderTarget) ? a->renderTargets : a->textures;
        return set.count({display, format}) ? kOk : kErrNotAvailable;
    }

    int CheckDepthStencilMatch(int adapter, Format, Format, Format depth) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a)
            return kErrInvalidCall;
        return a->depthFormats.count(depth) ? kOk : kErrNotAvailable;
    }

    int CheckDeviceMultiSampleType(int adapter, Format, bool, int type, uint32_t* levels) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a)
            return kErrInvalidCall;
        // The count serves as both answer and verdict: a single level for no multisampling or a
        // listed sample count, the scripted number for the non-maskable type, 0 for anything
        // unsupported. It is written out even when the call fails.
        uint32_t count = 0;
        if (type == kMultisampleNone)
            count = 1;
        else if (type == kMultisampleNonMaskable)
            count = a->nonMaskableLevels;
        else if (a->sampleCounts.count(type))
            count = 1;
        if (levels)
            *levels = count;
        return count ? kOk : kErrNotAvailable;
    }

    int GetAdapterModeCount(int adapter, Format format) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a)
            return 0;
        const auto found = a->modes.find(format);
        return found == a->modes.end() ? 0 : static_cast<int>(found->second.size());
    }

    int EnumAdapterModes(int adapter, Format format, int n, DisplayMode* out) override
    {
        const NullAdapterScript* a = Find(adapter);
        if (!a || !out)
            return kErrInvalidCall;
        const auto found = a->modes.find(format);
        if (found == a->modes.end() || n < 0 || n >= static_cast<int>(found->second.size()))
            return kErrInvalidCall;
        *out = found->second[n];
        return kOk;
    }

    int GetAdapterDisplayMode(int adapter, DisplayMode* out) override
    {
        const NullAdapterScript* a = Find(adapter);
        // The script is asked last, so an earlier refusal does not use up a one-time failure.
        // Whatever code it holds, the caller sees an invalid call.
        if (!a || !out || !a->desktopReadable || ScriptedFailure("GetAdapterDisplayMode"))
            return kErrInvalidCall;
        *out = a->desktop;
        return kOk;
    }

    int CreateDevice(int adapter, void*, uint32_t, PresentParams* params, Device** out) override
    {
        if (!Find(adapter) || !params || !out)
            return kErrInvalidCall;
        // Only the size is being tested here; the refresh rate 0 and the fixed format just fill
        // the mode so that it passes the other checks.
        if (!SaneMode({params->backBufferWidth, params->backBufferHeight, 0, kFormatX8R8G8B8}))
            return kErrInvalidCall;
        if (const int failure = ScriptedFailure("CreateDevice"))
            return failure;
        // A budget in the script comes before the layer's own figure or its default.
        const uint64_t budget = L().script.memoryBudget ? L().script.memoryBudget : detail::VideoMemoryBudget();
        return detail::HandOverDevice(new NullDevice(*params, budget), out);
    }

private:
    const std::vector<NullAdapterScript>& Adapters()
    {
        // An empty list gets the default adapter, so the null back end reports at least one. A
        // test that wants to change the default can add DefaultNullAdapter() to the script itself
        // and edit it.
        if (L().script.adapters.empty())
            L().script.adapters.push_back(DefaultNullAdapter());
        return L().script.adapters;
    }
    // The pointer is into the script's list and holds only until that list changes, so callers use
    // it within a single call.
    const NullAdapterScript* Find(int adapter)
    {
        const auto& all = Adapters();
        return adapter >= 0 && adapter < static_cast<int>(all.size()) ? &all[adapter] : nullptr;
    }
};

} // namespace

// A plain, capable adapter as a starting point for scripts. It offers no D32 depth and no
// non-maskable multisampling, so the paths for a missing feature can be reached without changing
// it.
NullAdapterScript DefaultNullAdapter()
{
    NullAdapterScript a;
    a.caps.flags = kCapMipLinear | kCapMinAnisotropic | kCapMagAnisotropic | kCapDepthBias | kCapVertexFog |
                   kCapDotProduct3 | kCapSelectArg1 | kCapSelectArg2 | kCapModulate2x | kCapMipMap | kCapMipCubeMap |
                   kCapCubeMap | kCapProjected | kCapHardwareTransform | kCapHardwareRasterization |
                   kCapPresentIntervalOne;
    a.caps.maxTextureWidth = 4096;
    a.caps.maxTextureHeight = 4096;
    a.caps.maxSimultaneousTextures = 8;
    a.caps.maxAnisotropy = 16;
    a.caps.vertexShaderVersion = kVertexShaderVersion20;
    a.caps.pixelShaderVersion = kPixelShaderVersion20;
    for (Format display : {kFormatX8R8G8B8, kFormatR5G6B5}) {
        for (Format back : {kFormatX8R8G8B8, kFormatA8R8G8B8, kFormatR5G6B5}) {
            a.windowed.insert({display, back});
            for (Format format : {kFormatA8R8G8B8, kFormatX8R8G8B8, kFormatR5G6B5, kFormatA1R5G5B5, kFormatX1R5G5B5,
                                  kFormatA4R4G4B4}) {
                a.renderTargets.insert({display, format});
                a.textures.insert({display, format});
            }
            // Compressed formats are added as textures only, so asking for one as a render target
            // is answered "not available".
            for (Format dxt : {kFormatDXT1, kFormatDXT2, kFormatDXT3, kFormatDXT4, kFormatDXT5})
                a.textures.insert({display, dxt});
        }
    }
    a.fullScreen = {{kFormatX8R8G8B8, kFormatX8R8G8B8}, {kFormatX8R8G8B8, kFormatA8R8G8B8}, {kFormatR5G6B5, kFormatR5G6B5}};
    a.depthFormats = {kFormatD24X8, kFormatD16};
    a.sampleCounts = {4, 8};
    a.nonMaskableLevels = 0;
    const int sizes[][2] = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1600, 900}, {1920, 1080}};
    for (Format format : {kFormatX8R8G8B8, kFormatR5G6B5})
        for (const auto& size : sizes)
            a.modes[format].push_back({size[0], size[1], 60, format});
    a.desktop = {1920, 1080, 60, kFormatX8R8G8B8};
    return a;
}

// The order is a forced back end, the environment variable, an SDL window layer, then EGL if it is
// there, and the null back end last. A variable with an unknown value is ignored and the choice
// goes on as if it were unset.
Backend ChooseBackend()
{
    if (L().forced)
        return L().forcedBackend;
    if (const char* name = std::getenv("VORANTE_GRAPHICS")) {
        if (std::strcmp(name, "null") == 0)
            return Backend::Null;
        if (std::strcmp(name, "egl") == 0)
            return Backend::Egl;
        if (std::strcmp(name, "sdl") == 0)
            return Backend::Sdl;
    }
    if (plat::GetWindowBackend() == plat::WindowBackend::Sdl)
        return Backend::Sdl;
    return detail::EglAvailable() ? Backend::Egl : Backend::Null;
}

// The caller owns the result. A scripted "CreateApi" failure of any code gives null, but only when
// the null back end was chosen; the script is not consulted here for the others.
Api* CreateApi()
{
    const Backend backend = ChooseBackend();
    if (backend == Backend::Null) {
        if (ScriptedFailure("CreateApi"))
            return nullptr;
        return new NullApi;
    }
    return detail::CreateGlApi(backend);
}

// Gives other source files the check, as SaneMode itself is in an unnamed namespace and cannot be
// seen outside this one.
bool detail::ModeIsSane(const DisplayMode& mode) { return SaneMode(mode); }

} // namespace plat::gfx
