// The engine facade: engine-wide state, start-up and shut-down, settings, load progress
// and the engine timers.
#include "Engine/cubeEngine.h"
#include "Engine/cubeVideo.h"

#include <cstring>
#include <thread>

#include "Engine/cubeActor.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMasArchive.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSystemInfo.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"
#include "Framework/Timer.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace tarn {

namespace {

// Set 0 holds the scene render's clocks, which SceneTimerLap reads. Set 1 serves ResetTimer,
// TimerLap and TimerElapsed. GetTimer checks its two indexes against these bounds.
constexpr int kTimerSets = 2;
constexpr int kTimersPerSet = 3;
constexpr int kScreenSurfaces = 3;
// Handed to SetBufferSizes in place of the init record's sizes when either mode flag is given.
constexpr int32_t kModeSizes[4] = {-1, -1, 16000, 12000};

// Only init flag 0x1 is looked at here. Ownership passes through Init to gObjects.device, and
// Shutdown deletes it.
cubeGraphicsDevice* MakeDefaultDevice(uint32_t initFlags)
{
    if (initFlags & kEngineInitNullDevice)
        return new cubeGraphicsDevice;
    return new cubeDirectX;
}

// The settings a new engine starts with; Init puts these back.
struct EngineSwitches {
    // Both masks start with all 32 bits set, so no group is masked out until SetLoadGroups or
    // SetRenderOption clears bits.
    uint32_t loadGroups = 0xFFFFFFFFu;
    uint32_t renderGroups = 0xFFFFFFFFu;
    bool hideUngrouped = false;
    bool compressedTextures = false;
    // Has a getter but no setter: Init puts it back to true and then turns it off for
    // kEngineInitNoDeviceTextures.
    bool deviceTextures = true;
    bool textureLoadOption = true;
    bool videoTextures = true;
    int textureReduction = 0;
};

// Everything that lives while an engine lives.
struct EngineObjects {
    // The scenes released at exit give their materials back to the material library, so
    // the library must outlive these objects: made first, it is destroyed after them.
    EngineObjects() { cubeMaterialLib::Get(); }
    cubeEngine* engine = nullptr;
    cubeGraphicsDevice* device = nullptr;
    // An alias, so it is never deleted on its own. It stays null for the null device and for a
    // factory's device that is not a cubeDirectX.
    cubeDirectX* directX = nullptr; // the same device when it is the display device
    // Borrowed from the engine's adapter list. RemoveAdapter and Shutdown null it before or as the
    // record goes.
    cubeAdapter* currentAdapter = nullptr;
    cubeView* defaultView = nullptr;
    cubeMath* math = nullptr;
    cubeSystemInfo* systemInfo = nullptr;
    // The first one is both the device's screenTarget and the render target of screenView.
    cubeSurface* screens[kScreenSurfaces] = {};
    HiResTimer* timers[kTimerSets][kTimersPerSet] = {};
    // Kept so that InitTimers can honour the no-timers flag when it is called from outside Init.
    uint32_t initFlags = 0;
    PtrList<cubeScene> scenes;
    PtrList<cubeSurface> surfaces;
    PtrList<cubePolygon> polygons;
    // Listed without ownership: the rows are freed through cubeTexture::FreeRow, not by the list.
    PtrList<cubeTexture> textures;
    PtrList<cubeFont> fonts; // owned: a font goes with its last release
    cubeView* screenView = nullptr;
};

// Settings that outlive an engine: the game sets them before creating one.
struct EngineSettings {
    EngineSwitches switches;
    cubeEngine::LoadCallback loadCallback = nullptr;
    // The thread that called SetLoadCallback. LoadProgress returns at once on other threads.
    std::thread::id loadCallbackThread;
    float loadRate = 1.0f;
    HiResTimer loadTimer;
    int archiveLookupMode = 1;
    char captureFolder[cubeEngine::kCaptureFolderSize] = {};
    void* focusWindow = nullptr;
    void* deviceWindow = nullptr;
    void* instance = nullptr;
    // Kept here as well as on the device, so a bias set while no device exists reaches the next
    // one in Init.
    float lodBias = 0.0f;
    cubeEngine::DeviceFactory deviceFactory = &MakeDefaultDevice;
    cubeEngine::TextureNameHook textureNameHook = nullptr;
    // False means MakeMapperTimer ignores mapperCounter and makes a default timer.
    bool mapperCounterSet = false;
    HiResTimer::Counter mapperCounter = {nullptr, nullptr};
};

EngineObjects gObjects;
EngineSettings gSettings;

// Starts the load timer at its first use. A frequency of 0 is taken to mean not started, so a
// timer that already runs keeps its reading.
HiResTimer& LoadTimer()
{
    HiResTimer& timer = gSettings.loadTimer;
    if (timer.GetFrequency() == 0)
        timer.Init(1);
    return timer;
}

// Accepts a leading separator or a colon as second character: "/shots" and "C:\shots" are
// absolute, "shots" is not. The test for an empty string comes before folder[1], which would
// otherwise be read past the terminator.
bool IsAbsoluteFolder(const char* folder)
{
    return folder[0] == '/' || folder[0] == '\\' || (folder[0] != '\0' && folder[1] == ':');
}

// Empties an owning list from the front. The release step runs while the item is still alive and
// listed; after it, Remove with true takes the item off and deletes it.
template <typename T, typename Release>
void EmptyList(PtrList<T>& list, Release release)
{
    // Taking the head each time, instead of counting an index, keeps the walk right while the list
    // shrinks. GetAt(0) gives null once the list is empty, which ends the loop.
    while (T* item = list.GetAt(0)) {
        release(item);
        list.Remove(item, true);
    }
}

} // namespace

// Constructing this clears the engine's error record, so an error set earlier in Init does not
// survive it. The vendor text stands until ReadProcessorInfo writes its own.
cubeSystemInfo::cubeSystemInfo()
{
    cubeErrorTrack::ClearError();
    cubeBase::CopyText(vendor, "Unknown", sizeof vendor - 1);
}

// ---- Init record ----

void cubeEngineInitRecord::SetSizes(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // These go unchanged to the device's SetBufferSizes, and only when neither mode 2 nor mode 3
    // is asked for.
    sizes[0] = a;
    sizes[1] = b;
    sizes[2] = c;
    sizes[3] = d;
}

// An empty text makes Init skip the matching device call, so the device keeps what it had.
void cubeEngineInitRecord::SetShaderFolder(const char* folder) { cubeBase::CopyText(shaderFolder, folder, kTextSize - 1); }
void cubeEngineInitRecord::SetShaderArchive(const char* archive) { cubeBase::CopyText(shaderArchive, archive, kTextSize - 1); }

// ---- Life cycle ----

cubeEngine::cubeEngine() { cubeErrorTrack::ClearError(); }
cubeEngine::~cubeEngine() { adapters_.Clear(); }

// The caller's pointer is nulled before any other check and set only after Init has succeeded, so
// after a failure it never points at an engine that is gone. A second Create while one engine
// lives fails and leaves the first alone.
int cubeEngine::Create(cubeEngine** engine, const cubeEngineInitRecord& record)
{
    if (!engine)
        return -1;
    *engine = nullptr;
    if (gObjects.engine) {
        cubeErrorTrack::SetError(-1, "The engine is already created");
        return -1;
    }
    cubeEngine* created = new cubeEngine;
    // Registered before Init runs, because EnumerateAdapters, called at the end of Init, finds the
    // engine through gObjects.engine and gives up without it.
    gObjects.engine = created;
    if (created->Init(record) != 0) {
        // The device could not start: nothing of the half-made engine stays behind.
        int code = 0;
        // The error is copied out first, since the clean-up in Destroy may set or clear the shared
        // record.
        char text[cubeErrorTrack::kTextSize];
        cubeErrorTrack::GetError(&code, text);
        Destroy(created);
        // The saved text goes in as an argument of "%s", so a percent sign in it is not read as a
        // format. A failure that recorded code 0 is reported as -1.
        cubeErrorTrack::SetError(code ? code : -1, "%s", text);
        return -1;
    }
    *engine = created;
    return 0;
}

// Builds the engine's objects in the order they depend on each other: settings and timers, the
// device, its screen surfaces and options, then the start of the API, and last what needs a
// running device. On -1 the objects made so far stay in gObjects for Shutdown to free, which
// Create reaches through Destroy.
int cubeEngine::Init(const cubeEngineInitRecord& record)
{
    const uint32_t flags = record.flags;
    // Must be stored before InitTimers, which reads the flags from here.
    gObjects.initFlags = flags;
    // Only the switches go back to their defaults. The callbacks, windows, LOD bias, capture
    // folder and device factory set before Create are kept.
    gSettings.switches = EngineSwitches{};

    gObjects.math = new cubeMath;
    if (!(flags & kEngineInitNoTimers))
        InitTimers();
    if (!(flags & kEngineInitNoCpuDetection)) {
        gObjects.systemInfo = new cubeSystemInfo;
        uint32_t high = 0;
        uint32_t low = 0;
        ReadTimeStampCounter(&high, &low);
        // The description's text blocks are 40 bytes: the vendor fits, the brand does not.
        ReadProcessorInfo(&high, &low, gObjects.systemInfo->vendor, sizeof gObjects.systemInfo->vendor, nullptr, 0);
    }

    gObjects.defaultView = new cubeView;
    // The factory may be one installed by SetDeviceFactory, so the null flag is set or cleared
    // below to match the init flags whichever device comes back.
    cubeGraphicsDevice* device = gSettings.deviceFactory(flags);
    gObjects.device = device;
    if (flags & kEngineInitNullDevice) {
        device->AddFlags(kDeviceFlagNull);
    } else {
        device->ClearFlags(kDeviceFlagNull);
        // The cast yields null when the factory made some other kind of device, and GetDirectX
        // then returns null.
        gObjects.directX = dynamic_cast<cubeDirectX*>(device);
    }

    for (cubeSurface*& screen : gObjects.screens)
        screen = new cubeSurface;
    device->screenTarget = gObjects.screens[0];

    device->copy = (flags & kEngineInitNoCopy) ? 0 : 1;
    // The same flag asks for the shader folder's description files.
    device->skipDescriptionFiles = (flags & kEngineInitNoCopy) ? 0 : 1;
    if (record.shaderFolder[0])
        device->SetShaderFolder(record.shaderFolder);
    if (record.shaderArchive[0])
        device->SetShaderArchive(record.shaderArchive);

    // Has to come after the switches were reset above, or the reset would turn device textures on
    // again.
    if (flags & kEngineInitNoDeviceTextures)
        gSettings.switches.deviceTextures = false;

    // Either mode flag overrides the record's own sizes. Mode 2 wins when both are given: flags
    // 0x60 give mode 2 with factors of 0.5, while 0x40 alone gives mode 3 with 0.3334.
    if (flags & (kEngineInitMode2 | kEngineInitMode3)) {
        const bool mode2 = (flags & kEngineInitMode2) != 0;
        device->mode = mode2 ? 2 : 3;
        device->modeFactors[0] = device->modeFactors[1] = mode2 ? 0.5f : 0.3334f;
        device->SetBufferSizes(kModeSizes[0], kModeSizes[1], kModeSizes[2], kModeSizes[3]);
    } else {
        device->SetBufferSizes(record.sizes[0], record.sizes[1], record.sizes[2], record.sizes[3]);
    }

    // The shader sources, mode and buffer sizes are all on the device by now. When this fails
    // screenView is still null, which Shutdown copes with.
    if (device->InitAPI() != 0)
        return -1;
    gObjects.screenView = new cubeView;
    // No scene is given: this view exists for drawing polygons straight to the first screen
    // surface.
    gObjects.screenView->Init("SCREEN", nullptr);
    gObjects.screenView->renderTarget = gObjects.screens[0];
    gObjects.screenView->SetViewport(-1.0f, -1.0f, -1.0f, -1.0f, 0);
    // Hands over a bias that SetMipmapLodBias may have stored before there was a device.
    device->SetLodBias(gSettings.lodBias);

    device->Setup(flags);
    EnumerateAdapters();
    return 0;
}

// Takes everything down, users before what they use: materials and fonts before textures, and
// device objects before the device. Each step tolerates null pointers and empty lists, so an
// engine whose Init stopped halfway can be passed too.
int cubeEngine::Shutdown()
{
    // A surface whose objects cannot be released still leaves the list; the failure is
    // the engine's error ("Error during surface HW cleanup").
    EmptyList(gObjects.surfaces, [](cubeSurface* surface) { surface->ReleaseDeviceObjects(); });
    // The materials hold references to the textures about to go; they let go of them
    // first, so that nothing is left pointing at a freed texture.
    cubeMaterialLib::Get().Clear(true);
    // Fonts hold their textures too.
    EmptyList(gObjects.fonts, [](cubeFont* font) { font->ReleaseImage(); });
    // Nothing in this loop unlinks the texture, so its end depends on FreeRow taking the row off
    // the list.
    while (cubeTexture* texture = gObjects.textures.GetAt(0))
        cubeTexture::FreeRow(texture);
    gObjects.polygons.Clear();
    EmptyList(gObjects.scenes, [](cubeScene* scene) { scene->Unload(); });
    delete gObjects.screenView;
    gObjects.screenView = nullptr;
    // RemoveAllAdapters works on the registered engine, so it is called only when that is this
    // one. It also clears each adapter's modes; the Clear below covers an engine that is not
    // registered.
    if (gObjects.engine == this)
        RemoveAllAdapters();
    adapters_.Clear();
    gObjects.currentAdapter = nullptr;

    cubeGraphicsDevice* device = gObjects.device;
    // The device lets go of its resources and window first but stays allocated, because the screen
    // surfaces below release their objects while it still exists.
    if (device) {
        device->ReleaseDevice();
        device->DestroyRenderWindow(gSettings.instance, gSettings.focusWindow, gSettings.deviceWindow);
    }
    for (cubeSurface*& screen : gObjects.screens) {
        // A slot is null when Init failed before making the surfaces, and there may be no device
        // at all.
        if (screen && device)
            screen->ReleaseDeviceObjects();
        delete screen;
        screen = nullptr;
    }
    if (device) {
        // Last use of the device. Both pointers to it are nulled, so GetDevice and GetDirectX
        // return null from here on.
        device->ShutdownAPI();
        delete device;
        gObjects.device = nullptr;
        gObjects.directX = nullptr;
    }
    delete gObjects.defaultView;
    gObjects.defaultView = nullptr;
    delete gObjects.systemInfo;
    gObjects.systemInfo = nullptr;
    delete gObjects.math;
    gObjects.math = nullptr;
    ReleaseTimers();
    return 0;
}

// Frees the engine even when Shutdown reports a failure; the result only tells the caller about
// it. The pointer must not be used afterwards in either case.
int cubeEngine::Destroy(cubeEngine* engine)
{
    if (!engine)
        return -1;
    const int result = engine->Shutdown() == 0 ? 0 : -1;
    // Cleared only after Shutdown, which needs the registered engine to remove the adapters.
    if (gObjects.engine == engine)
        gObjects.engine = nullptr;
    delete engine;
    return result;
}

cubeEngine* cubeEngine::GetInstance() { return gObjects.engine; }
cubeGraphicsDevice* cubeEngine::GetDevice() { return gObjects.device; }
cubeDirectX* cubeEngine::GetDirectX() { return gObjects.directX; }
cubeView* cubeEngine::GetDefaultView() { return gObjects.defaultView; }
void* cubeEngine::GetDeviceWindow() { return gSettings.deviceWindow; }
cubeMath* cubeEngine::GetMath() { return gObjects.math; }

cubeSurface* cubeEngine::GetScreenSurface(int n)
{
    return n >= 0 && n < kScreenSurfaces ? gObjects.screens[n] : nullptr;
}

// Null puts the default factory back. The choice takes effect at the next Init; a device already
// made stays.
void cubeEngine::SetDeviceFactory(DeviceFactory factory) { gSettings.deviceFactory = factory ? factory : &MakeDefaultDevice; }

// ---- Errors and callbacks ----

void cubeEngine::SetErrorCallback(ErrorCallback callback, int level) { cubeErrorTrack::SetCallback(callback, level); }
cubeEngine::ErrorCallback cubeEngine::GetErrorCallback() { return cubeErrorTrack::GetCallback(); }

// Call it from the thread that will do the loading, since that thread's id is recorded as the only
// one to be told. The last line starts the load clock if it is not running yet.
void cubeEngine::SetLoadCallback(LoadCallback callback, float callsPerSecond)
{
    gSettings.loadCallback = callback;
    gSettings.loadCallbackThread = std::this_thread::get_id();
    gSettings.loadRate = callsPerSecond;
    LoadTimer();
}

cubeEngine::LoadCallback cubeEngine::GetLoadCallback() { return gSettings.loadCallback; }

HiResTimer& cubeEngine::GetLoadTimer() { return LoadTimer(); }

// With a rate of 10 the interval is 0.1 s: a call 0.05 s after the last report is dropped, one at
// 0.12 s is passed on. A non-zero first skips the interval test but not the thread test.
void cubeEngine::LoadProgress(int first)
{
    if (!gSettings.loadCallback || std::this_thread::get_id() != gSettings.loadCallbackThread)
        return;
    HiResTimer& timer = LoadTimer();
    if (!first) {
        // A rate of 0 or below asks for no calls between the first ones.
        if (gSettings.loadRate <= 0.0f || timer.Elapsed() <= 1.0f / gSettings.loadRate)
            return;
    }
    // Reset before the callback runs, so the time the callback itself takes counts towards the
    // next interval.
    timer.Reset();
    gSettings.loadCallback(0.0f, first);
}

// ---- Settings ----

int cubeEngine::AddSearchPath(const char* folder, int toScene)
{
    GetFileLocator().AddSearchPath(folder, toScene);
    return 0;
}

int cubeEngine::RemoveSearchPath(const char* folder, int fromScene)
{
    GetFileLocator().RemoveSearchPath(folder, fromScene);
    return 0;
}

void cubeEngine::SetArchiveLookupMode(int mode) { gSettings.archiveLookupMode = mode; }
int cubeEngine::GetArchiveLookupMode() { return gSettings.archiveLookupMode; }

// Checks the folder in a local copy and stores it only at the end, so a failure leaves the earlier
// folder in place. Null or an empty text clears the setting and succeeds.
int cubeEngine::SetCaptureFolder(const char* folder)
{
    if (!folder || !*folder) {
        gSettings.captureFolder[0] = '\0';
        return 0;
    }
    char stored[kCaptureFolderSize];
    // CopyText's result is taken as the length of the whole source: 255 characters fit beside the
    // terminator, 256 are refused instead of being cut.
    if (cubeBase::CopyText(stored, folder, kCaptureFolderSize - 1) > kCaptureFolderSize - 1) {
        cubeErrorTrack::SetError(-1, "Path %s is too long", folder);
        return -1;
    }
    // Game data is named without regard to case, so relative folders are kept in upper
    // case; an absolute folder is a real path of this system and keeps its case.
    if (!IsAbsoluteFolder(stored))
        AsciiUpperInPlace(stored);

    // The kind of the folder itself: trailing separators would hide a file's name.
    std::string probe(stored);
    // Only the probe is trimmed: "SHOTS\\" is looked up as "SHOTS" but stored with its separators.
    // The size test keeps a lone "/" from becoming empty.
    while (probe.size() > 1 && (probe.back() == '\\' || probe.back() == '/'))
        probe.pop_back();
    // The folder has to exist when it is set; it is not created here. The messages show the
    // caller's spelling, not the upper-cased one.
    switch (VfsGetPathKind(probe.c_str())) {
    case kVfsPathMissing:
        cubeErrorTrack::SetError(-1, "Path %s does not exist", folder);
        return -1;
    case kVfsPathFile:
        cubeErrorTrack::SetError(-1, "Path %s is not a directory", folder);
        return -1;
    case kVfsPathDirectory:
        break;
    }
    std::memcpy(gSettings.captureFolder, stored, sizeof stored);
    return 0;
}

const char* cubeEngine::GetCaptureFolder() { return gSettings.captureFolder; }

// These setters write to the switches, which Init resets. A value set before Create is therefore
// lost, and has to be set again once the engine exists.
void cubeEngine::SetCompressedTextures(bool on) { gSettings.switches.compressedTextures = on; }
void cubeEngine::SetTextureLoadOption(bool on) { gSettings.switches.textureLoadOption = on; }
void cubeEngine::SetTextureReduction(int level) { gSettings.switches.textureReduction = level; }
void cubeEngine::SetVideoTexturesEnabled(bool on) { gSettings.switches.videoTextures = on; }
bool cubeEngine::GetCompressedTextures() { return gSettings.switches.compressedTextures; }
bool cubeEngine::GetDeviceTextures() { return gSettings.switches.deviceTextures; }
bool cubeEngine::GetTextureLoadOption() { return gSettings.switches.textureLoadOption; }
bool cubeEngine::GetVideoTextures() { return gSettings.switches.videoTextures; }
int cubeEngine::GetTextureReduction() { return gSettings.switches.textureReduction; }

namespace {
// Changes the caller's mask in place. The result depends on the bits alone, not on the mask:
// clearing 0x4 from 0x6 leaves 0x2 in the mask and returns 0xFFFFFFFB, while setting returns 0.
uint32_t ChangeMask(uint32_t& mask, uint32_t bits, bool on)
{
    if (on) {
        mask |= bits;
        return 0;
    }
    mask &= ~bits;
    return ~bits;
}
} // namespace

uint32_t cubeEngine::SetLoadGroups(uint32_t bits, bool on) { return ChangeMask(gSettings.switches.loadGroups, bits, on); }
uint32_t cubeEngine::SetRenderOption(uint32_t bits, bool on) { return ChangeMask(gSettings.switches.renderGroups, bits, on); }
uint32_t cubeEngine::GetLoadGroups() { return gSettings.switches.loadGroups; }
uint32_t cubeEngine::GetRenderGroups() { return gSettings.switches.renderGroups; }
void cubeEngine::SetHideUngrouped(bool hide) { gSettings.switches.hideUngrouped = hide; }
bool cubeEngine::GetHideUngrouped() { return gSettings.switches.hideUngrouped; }

void cubeEngine::SetMipmapLodBias(float bias)
{
    // Stored even without a device; Init passes it on when one is made.
    gSettings.lodBias = bias;
    if (gObjects.device)
        gObjects.device->SetLodBias(bias);
}

// The handles are only kept here, not owned. Shutdown passes them to DestroyRenderWindow, so they
// have to be current at that time.
void cubeEngine::SetWindow(void* focusWindow, void* deviceWindow, void* instance)
{
    gSettings.focusWindow = focusWindow;
    gSettings.deviceWindow = deviceWindow;
    gSettings.instance = instance;
}

PtrList<cubeSurface>& cubeEngine::GetSurfaceList() { return gObjects.surfaces; }

// ---- Timers ----

HiResTimer* cubeEngine::CreateTimer(int mode)
{
    // The caller owns the timer and gives it back through DestroyTimer.
    HiResTimer* timer = new HiResTimer;
    timer->Init(mode);
    return timer;
}

// Null is allowed, and ReleaseTimers relies on that for slots that were never filled.
void cubeEngine::DestroyTimer(HiResTimer* timer) { delete timer; }

// Fills only the empty slots, so a second call neither leaks nor restarts running timers.
void cubeEngine::InitTimers()
{
    if (gObjects.initFlags & kEngineInitNoTimers)
        return;
    for (auto& set : gObjects.timers)
        for (HiResTimer*& timer : set)
            if (!timer)
                timer = CreateTimer(1);
}

// Nulling each slot makes a repeated call harmless and lets InitTimers fill it again.
void cubeEngine::ReleaseTimers()
{
    for (auto& set : gObjects.timers)
        for (HiResTimer*& timer : set) {
            DestroyTimer(timer);
            timer = nullptr;
        }
}

// Null comes back for an index out of range and also for a slot in range that is empty, as when
// the engine runs without timers. The functions below turn both cases into nothing done or 0.
HiResTimer* cubeEngine::GetTimer(int set, int n)
{
    if (set < 0 || set >= kTimerSets || n < 0 || n >= kTimersPerSet)
        return nullptr;
    return gObjects.timers[set][n];
}

void cubeEngine::ResetTimer(int n)
{
    if (HiResTimer* timer = GetTimer(1, n))
        timer->Reset();
}

float cubeEngine::TimerLap(int n)
{
    HiResTimer* timer = GetTimer(1, n);
    return timer ? timer->Lap() : 0.0f;
}

double cubeEngine::TimerElapsed(int n)
{
    HiResTimer* timer = GetTimer(1, n);
    return timer ? static_cast<double>(timer->ReadCounter()) : 0.0;
}

float cubeEngine::SceneTimerLap(int n)
{
    HiResTimer* timer = GetTimer(0, n);
    return timer ? timer->Lap() : 0.0f;
}

// ---- Adapters and display modes ----

int cubeEngine::EnumerateAdapters()
{
    // Both are needed: the device lists the adapters, and the engine object holds the records.
    cubeEngine* engine = gObjects.engine;
    cubeGraphicsDevice* device = gObjects.device;
    if (!engine || !device)
        return -1;
    device->EnumerateAdapters(0);
    for (int i = 0; i < device->GetAdapterCount(); ++i) {
        cubeAdapter* adapter = new cubeAdapter;
        // A record is added even when the device gives no information for it, so the records
        // follow the device's numbering without gaps.
        if (const cubeAdapterInfo* info = device->GetAdapter(i))
            cubeBase::CopyText(adapter->description, info->description, cubeAdapter::kDescriptionSize - 1);
        // Set before EnumerateModes receives the record, so the device can see which adapter it
        // is.
        adapter->ordinal = i;
        device->EnumerateModes(adapter);
        engine->adapters_.PushBack(adapter, true);
    }
    return 0;
}

int cubeEngine::GetAdapterCount() { return gObjects.engine ? gObjects.engine->adapters_.GetCount() : 0; }

cubeAdapter* cubeEngine::GetAdapter(int n)
{
    // Only a negative n is caught here; one past the end is left to GetAt, which returns null for
    // it.
    return gObjects.engine && n >= 0 ? gObjects.engine->adapters_.GetAt(n) : nullptr;
}

cubeAdapter* cubeEngine::GetCurrentAdapter() { return gObjects.currentAdapter; }

// An unknown adapter index records an error here, whereas a refused mode is only passed on as -1.
// The current adapter changes after SetMode has succeeded and not before.
int cubeEngine::SetVideoMode(int index, int width, int height, int format, uint32_t flags, uint32_t sampleBits, int refresh)
{
    cubeAdapter* adapter = GetAdapter(index);
    if (!adapter) {
        cubeErrorTrack::SetError(-1, "Error setting video mode %d x %d x %d", width, height, format);
        return -1;
    }
    if (adapter->SetMode(width, height, format, flags, sampleBits, refresh) != 0)
        return -1;
    gObjects.currentAdapter = adapter;
    return 0;
}

int cubeEngine::Present(int) { return gObjects.device ? gObjects.device->Present() : -1; }

void cubeEngine::SetFrameRateLimit(double framesPerSecond) { plat::gfx::SetFrameRateLimit(framesPerSecond); }

// With owned false the record is only unlinked, keeps its modes and is left to the caller.
bool cubeEngine::RemoveAdapter(cubeAdapter* adapter, bool owned)
{
    cubeEngine* engine = gObjects.engine;
    if (!engine || !adapter || !engine->adapters_.Find(adapter))
        return false;
    // Dropped before the record can be deleted, so GetCurrentAdapter never returns a freed one.
    if (gObjects.currentAdapter == adapter)
        gObjects.currentAdapter = nullptr;
    if (owned)
        adapter->ClearModes();
    engine->adapters_.Remove(adapter, owned);
    return true;
}

void cubeEngine::RemoveAllAdapters()
{
    if (!gObjects.engine)
        return;
    // Each pass removes the head, since it was just read from the same list and RemoveAdapter will
    // find it there.
    while (cubeAdapter* adapter = gObjects.engine->adapters_.GetAt(0))
        RemoveAdapter(adapter, true);
}

// ---- Services of the reflections ----

void cubeEngine::SetMapperCounter(const HiResTimer::Counter* counter)
{
    // A counter lacking either function counts as none, the same as null. A full one is copied, so
    // the caller's struct need not outlive the call.
    gSettings.mapperCounterSet = counter && counter->read && counter->frequency;
    if (gSettings.mapperCounterSet)
        gSettings.mapperCounter = *counter;
}

HiResTimer cubeEngine::MakeMapperTimer()
{
    return gSettings.mapperCounterSet ? HiResTimer(gSettings.mapperCounter) : HiResTimer();
}

const cubeReflectionShaderRow* cubeEngine::GetReflectionShaderTable(int* count)
{
    if (count)
        *count = kReflectionShaderRows;
    return kReflectionShaderTable;
}

const cubeReflectionShaderRow* cubeEngine::FindReflectionShader(int stageCount)
{
    int rows = 0;
    const cubeReflectionShaderRow* table = GetReflectionShaderTable(&rows);
    // Rows are tried in table order, so where two serve the same stage count the earlier one is
    // used.
    for (int r = 0; r < rows; ++r)
        if (table[r].stageCount == stageCount)
            return &table[r];
    return nullptr;
}

// A null texture changes nothing, so this cannot empty a slot. Putting in the texture already
// there lowers and raises its count by one, leaving it as it was. No texture is freed here, even
// when the old one's count reaches 0.
void cubeEngine::SetReflectionTexture(cubeTexture** slot, cubeTexture* texture)
{
    if (!slot || !texture)
        return;
    if (*slot)
        --(*slot)->referenceCount;
    *slot = texture;
    ++texture->referenceCount;
}

cubeView* cubeEngine::CreateReflectionView(cubeScene* scene, const char* name, uint32_t flags)
{
    if (!scene || !name)
        return nullptr;
    // The scene's creation flags are asked with the reflection bit; the same bits then
    // become the view's own, so the renderer can tell a mirror view from the others.
    constexpr uint32_t kReflectionViewCreation = 0x10000;
    cubeView* view = nullptr;
    // A result of 0 with no view counts as a failure too, so the caller has a single null to test.
    if (scene->CreateView(&view, name, flags | kReflectionViewCreation) != 0 || !view)
        return nullptr;
    view->flags |= flags;
    return view;
}

namespace {
// Walks depth first: an instance's own chunks, then its children. found is shared by every level
// of the recursion and by both calls in FindMaterialsByName, so max limits the total: with max 4
// and three moveable matches, one static match is still taken.
void CollectMaterials(PtrList<cubeInstance>& instances, const char* text, cubeVertexGroup** out, int max, int& found)
{
    // The found < max test in all three loops stops the walk early and keeps out[found] inside the
    // caller's array.
    for (int i = 0; i < instances.GetCount() && found < max; ++i) {
        cubeInstance* instance = instances.GetAt(i);
        for (int g = 0; g < instance->geometries.GetCount() && found < max; ++g) {
            cubeGeometry* geometry = instance->geometries.GetAt(g);
            for (int c = 0; c < geometry->groupCount && found < max; ++c) {
                cubeVertexGroup& group = geometry->groups[c];
                if (!group.material)
                    continue;
                // A case-sensitive search anywhere in the name: "glass" matches "car_glass" but
                // not "GLASS".
                if (text && !std::strstr(group.material->GetName(), text))
                    continue;
                // Without an output array the matches are only counted, still up to max.
                if (out)
                    out[found] = &group;
                ++found;
            }
        }
        CollectMaterials(instance->children, text, out, max, found);
    }
}
} // namespace

// Moveable instances come before static ones in the output. Counting alone with a null out still
// needs a positive max, as 0 or less returns 0 at once.
int cubeEngine::FindMaterialsByName(const char* text, cubeScene* scene, cubeVertexGroup** out, int max)
{
    if (!scene || max <= 0)
        return 0;
    int found = 0;
    CollectMaterials(scene->moveableInstances, text, out, max, found);
    CollectMaterials(scene->staticInstances, text, out, max, found);
    return found;
}

cubeTexture* cubeEngine::CreateRenderTexture(int width, int height, const char* name)
{
    constexpr uint32_t kRenderTextureFlags = 0x8004C;
    constexpr int kRenderTextureKind = 2;
    // Listed textures are rows, freed as rows.
    cubeTexture* texture = cubeTexture::CreateRow(1);
    // A row that fails here was never listed, so it is destroyed directly. Only a finished texture
    // reaches ListTexture.
    if (texture->Init(name, width, height, kPixelFormatA8R8G8B8, 1, kRenderTextureFlags, kRenderTextureKind) != 0) {
        cubeTexture::DestroyRow(texture);
        return nullptr;
    }
    texture->mipLevels = 1;
    ListTexture(texture);
    return texture;
}

// ---- Textures ----

PtrList<cubeTexture>& cubeEngine::GetTextureList()
{
    cubeTexture::ForgetNameIndex();
    return gObjects.textures;
}

const PtrList<cubeTexture>& cubeEngine::ReadTextureList() { return gObjects.textures; }

void cubeEngine::ListTexture(cubeTexture* first)
{
    // Added without ownership. The name index hears of the row only when the list took it.
    if (gObjects.textures.PushBack(first, false))
        cubeTexture::OnListed(first);
}

void cubeEngine::UnlistTexture(cubeTexture* first)
{
    // The list is searched again after the removal because the row may have been on it more than
    // once; the index is told whether it is still listed.
    if (gObjects.textures.Remove(first, false))
        cubeTexture::OnUnlisted(first, gObjects.textures.Find(first) != nullptr);
}
void cubeEngine::SetTextureNameHook(TextureNameHook hook) { gSettings.textureNameHook = hook; }
cubeEngine::TextureNameHook cubeEngine::GetTextureNameHook() { return gSettings.textureNameHook; }

// ---- Fonts (the rest of the font list is in cubeFont.cpp) ----

PtrList<cubeFont>& cubeEngine::GetFontList() { return gObjects.fonts; }

// ---- Tests ----

// ---- Scenes ----

int cubeEngine::CreateScene(cubeScene** scene, uint32_t creationFlags, int)
{
    auto* made = new cubeScene;
    // The flags are merged before Init, so Init already sees them on the scene.
    made->flags |= creationFlags;
    if (made->Init(creationFlags) != 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error initializing scene file");
        delete made;
        if (scene)
            *scene = nullptr;
        return -1;
    }
    // The list owns the scene from here, so a caller passing a null out pointer does not leak it.
    gObjects.scenes.PushBack(made, true);
    if (scene)
        *scene = made;
    return 0;
}

// Nothing is listed until the file has loaded, so RenderScenes never meets a half-loaded scene and
// a failed one can be deleted directly. A failed Init sets an error here; a failed Load is only
// passed on as -1.
int cubeEngine::LoadScene(cubeScene** scene, const char* fileName, uint32_t creationFlags, int)
{
    if (scene)
        *scene = nullptr;
    auto* made = new cubeScene;
    made->flags |= creationFlags;
    if (made->Init(creationFlags) != 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error initializing scene file");
        delete made;
        return -1;
    }
    if (made->Load(fileName, creationFlags, 1) != 0) {
        delete made;
        return -1;
    }
    gObjects.scenes.PushBack(made, true);
    if (scene)
        *scene = made;
    return 0;
}

int cubeEngine::DestroyScene(cubeScene* scene)
{
    if (!scene)
        return -1;
    // A scene that cannot be unloaded is neither unlinked nor deleted; the caller still holds a
    // valid pointer.
    if (scene->Unload() != 0)
        return -1;
    // Remove deletes a listed scene. One that was not on the list is deleted here, so either way
    // it is freed once.
    if (!gObjects.scenes.Remove(scene, true))
        delete scene;
    return 0;
}

int cubeEngine::RenderScenes(int argument)
{
    for (int i = 0; i < gObjects.scenes.GetCount(); ++i)
        gObjects.scenes.GetAt(i)->Render(argument);
    return 0;
}

PtrList<cubeScene>& cubeEngine::GetSceneList() { return gObjects.scenes; }

// ---- Immediate polygons ----

int cubeEngine::CreatePolygon(cubePolygon** polygon, int32_t vertexKind, cubeTexture* texture, uint32_t renderFlags,
                              uint32_t blendWord)
{
    if (!polygon) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid pointer address for CreatePolygon");
        return -1;
    }
    auto* made = new cubePolygon;
    // Owned by the list as soon as it exists; DestroyPolygon or Shutdown frees it.
    gObjects.polygons.PushBack(made, true);
    if (vertexKind != 0)
        made->SetVertexKind(vertexKind, cubePolygon::kDefaultCapacity);
    if (texture)
        made->SetTexture(texture);
    // Only the screen and world kinds get a shader, and only with a device. For the others the
    // shader member is not touched here.
    if (gObjects.device && (vertexKind == kPolygonScreen || vertexKind == kPolygonWorld))
        made->shader = gObjects.device->FindShader(cubePolygon::ShaderName(vertexKind), 0);
    made->SetRenderState(renderFlags, blendWord);
    *polygon = made;
    return 0;
}

int cubeEngine::DestroyPolygon(cubePolygon* polygon)
{
    if (!polygon) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid pointer for DestroyPolygon");
        return -1;
    }
    // The list does the deleting, so a pointer it does not hold is not freed, and the result is
    // still 0.
    gObjects.polygons.Remove(polygon, true);
    return 0;
}

PtrList<cubePolygon>& cubeEngine::GetPolygonList() { return gObjects.polygons; }
cubeView* cubeEngine::GetScreenView() { return gObjects.screenView; }

void cubeEngine::Reset()
{
    // The engine goes first, while gSettings still holds the windows that Shutdown passes to the
    // device.
    if (gObjects.engine)
        Destroy(gObjects.engine);
    // From here on, what exists without an engine is cleared: lists may have been filled while
    // none was alive.
    gObjects.surfaces.Clear();
    ResetVideos();
    MeshFileCache::Clear();
    // As in Shutdown, the materials give up their texture references before the textures are
    // freed.
    cubeMaterialLib::Get().Clear(true);
    cubeMaterialLib::Get().SetNameSuffix(nullptr);
    while (cubeTexture* texture = gObjects.textures.GetAt(0))
        cubeTexture::FreeRow(texture);
    plat::gfx::ResetStateRecord();
    plat::gfx::ResetGraphicsLayer();
    // Unlike Init, which resets the switches alone, this also drops the callbacks, windows, device
    // factory, mapper counter and capture folder.
    gSettings = EngineSettings{};
    GetFileLocator().Reset();
    MasArchiveRegistry::Reset();
    cubeErrorTrack::Reset();
    cubeGraphicsDevice::SetInactive(false);
    GetActorList().Clear();
    GetResponseList().Clear();
    cubeFontVertices::Reset();
}

} // namespace tarn
