// The engine facade: engine-wide state, start-up and shut-down, settings, load progress
// and the engine timers.
#include "Engine/cubeEngine.h"

#include <cstring>

#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMasArchive.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSystemInfo.h"
#include "Engine/cubeTexture.h"
#include "Framework/StringUtil.h"
#include "Framework/Timer.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace tarn {

class cubeFont {
public:
    std::string name;
    int size = 0;
};

namespace {

constexpr int kTimerSets = 2;
constexpr int kTimersPerSet = 3;
constexpr int kScreenSurfaces = 3;
constexpr int32_t kModeSizes[4] = {-1, -1, 16000, 12000};

cubeGraphicsDevice* MakeDefaultDevice(uint32_t initFlags)
{
    if (initFlags & kEngineInitNullDevice)
        return new cubeGraphicsDevice;
    return new cubeDirectX;
}

// The settings a new engine starts with; Init puts these back.
struct EngineSwitches {
    uint32_t loadGroups = 0xFFFFFFFFu;
    uint32_t renderGroups = 0xFFFFFFFFu;
    bool hideUngrouped = false;
    bool compressedTextures = false;
    bool deviceTextures = true;
    bool textureLoadOption = true;
    bool videoTextures = true;
    int textureReduction = 0;
};

// Everything that lives while an engine lives.
struct EngineObjects {
    cubeEngine* engine = nullptr;
    cubeGraphicsDevice* device = nullptr;
    cubeMath* math = nullptr;
    cubeSystemInfo* systemInfo = nullptr;
    cubeSurface* screens[kScreenSurfaces] = {};
    HiResTimer* timers[kTimerSets][kTimersPerSet] = {};
    uint32_t initFlags = 0;
    PtrList<cubeScene> scenes;
    PtrList<cubeSurface> surfaces;
    PtrList<cubePolygon> polygons;
    PtrList<cubeTexture> textures;
};

// Settings that outlive an engine: the game sets them before creating one.
struct EngineSettings {
    EngineSwitches switches;
    cubeEngine::LoadCallback loadCallback = nullptr;
    float loadRate = 1.0f;
    HiResTimer loadTimer;
    int archiveLookupMode = 1;
    char captureFolder[cubeEngine::kCaptureFolderSize] = {};
    void* focusWindow = nullptr;
    void* deviceWindow = nullptr;
    void* instance = nullptr;
    float lodBias = 0.0f;
    cubeEngine::DeviceFactory deviceFactory = &MakeDefaultDevice;
    cubeEngine::TextureNameHook textureNameHook = nullptr;
};

EngineObjects gObjects;
EngineSettings gSettings;

HiResTimer& LoadTimer()
{
    HiResTimer& timer = gSettings.loadTimer;
    if (timer.GetFrequency() == 0)
        timer.Init(1);
    return timer;
}

bool IsAbsoluteFolder(const char* folder)
{
    return folder[0] == '/' || folder[0] == '\\' || (folder[0] != '\0' && folder[1] == ':');
}

template <typename T, typename Release>
void EmptyList(PtrList<T>& list, Release release)
{
    while (T* item = list.GetAt(0)) {
        release(item);
        list.Remove(item, true);
    }
}

} // namespace

cubeSystemInfo::cubeSystemInfo()
{
    cubeErrorTrack::ClearError();
    cubeBase::CopyText(vendor, "Unknown", sizeof vendor - 1);
}

// ---- Init record ----

void cubeEngineInitRecord::SetSizes(int32_t a, int32_t b, int32_t c, int32_t d)
{
    sizes[0] = a;
    sizes[1] = b;
    sizes[2] = c;
    sizes[3] = d;
}

void cubeEngineInitRecord::SetShaderFolder(const char* folder) { cubeBase::CopyText(shaderFolder, folder, kTextSize - 1); }
void cubeEngineInitRecord::SetShaderArchive(const char* archive) { cubeBase::CopyText(shaderArchive, archive, kTextSize - 1); }

// ---- Life cycle ----

cubeEngine::cubeEngine() { cubeErrorTrack::ClearError(); }
cubeEngine::~cubeEngine() { adapters_.Clear(); }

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
    gObjects.engine = created;
    if (created->Init(record) != 0) {
        // The device could not start: nothing of the half-made engine stays behind.
        int code = 0;
        char text[cubeErrorTrack::kTextSize];
        cubeErrorTrack::GetError(&code, text);
        Destroy(created);
        cubeErrorTrack::SetError(code ? code : -1, "%s", text);
        return -1;
    }
    *engine = created;
    return 0;
}

int cubeEngine::Init(const cubeEngineInitRecord& record)
{
    const uint32_t flags = record.flags;
    gObjects.initFlags = flags;
    gSettings.switches = EngineSwitches{};

    gObjects.math = new cubeMath;
    if (!(flags & kEngineInitNoTimers))
        InitTimers();
    if (!(flags & kEngineInitNoCpuDetection))
        gObjects.systemInfo = new cubeSystemInfo;

    cubeGraphicsDevice* device = gSettings.deviceFactory(flags);
    gObjects.device = device;
    if (flags & kEngineInitNullDevice)
        device->AddFlags(kDeviceFlagNull);
    else
        device->ClearFlags(kDeviceFlagNull);

    for (cubeSurface*& screen : gObjects.screens)
        screen = new cubeSurface;

    device->copy = (flags & kEngineInitNoCopy) ? 0 : 1;
    if (record.shaderFolder[0])
        device->SetShaderFolder(record.shaderFolder);
    if (record.shaderArchive[0])
        device->SetShaderArchive(record.shaderArchive);

    if (flags & kEngineInitNoDeviceTextures)
        gSettings.switches.deviceTextures = false;

    if (flags & (kEngineInitMode2 | kEngineInitMode3)) {
        const bool mode2 = (flags & kEngineInitMode2) != 0;
        device->mode = mode2 ? 2 : 3;
        device->modeFactors[0] = device->modeFactors[1] = mode2 ? 0.5f : 0.3334f;
        device->SetBufferSizes(kModeSizes[0], kModeSizes[1], kModeSizes[2], kModeSizes[3]);
    } else {
        device->SetBufferSizes(record.sizes[0], record.sizes[1], record.sizes[2], record.sizes[3]);
    }

    if (device->InitAPI() != 0)
        return -1;
    device->SetLodBias(gSettings.lodBias);

    device->Setup(flags);
    device->EnumerateAdapters(0);
    for (int i = 0; i < device->GetAdapterCount(); ++i) {
        cubeAdapter* adapter = new cubeAdapter;
        if (const cubeAdapterInfo* info = device->GetAdapter(i))
            cubeBase::CopyText(adapter->description, info->description, cubeAdapter::kDescriptionSize - 1);
        adapter->ordinal = i;
        device->EnumerateModes(adapter);
        adapters_.PushBack(adapter, true);
    }
    return 0;
}

int cubeEngine::Shutdown()
{
    EmptyList(gObjects.surfaces, [](cubeSurface* surface) { surface->ReleaseDeviceObjects(); });
    // The materials hold references to the textures about to go; they let go of them
    // first, so that nothing is left pointing at a freed texture.
    cubeMaterialLib::Get().Clear(true);
    while (cubeTexture* texture = gObjects.textures.GetAt(0))
        cubeTexture::FreeRow(texture);
    gObjects.polygons.Clear();
    EmptyList(gObjects.scenes, [](cubeScene* scene) { scene->Unload(); });
    adapters_.Clear();

    cubeGraphicsDevice* device = gObjects.device;
    if (device) {
        device->ReleaseDevice();
        device->DestroyRenderWindow(gSettings.instance, gSettings.focusWindow, gSettings.deviceWindow);
    }
    for (cubeSurface*& screen : gObjects.screens) {
        if (screen && device)
            screen->ReleaseDeviceObjects();
        delete screen;
        screen = nullptr;
    }
    if (device) {
        device->ShutdownAPI();
        delete device;
        gObjects.device = nullptr;
    }
    delete gObjects.systemInfo;
    gObjects.systemInfo = nullptr;
    delete gObjects.math;
    gObjects.math = nullptr;
    ReleaseTimers();
    return 0;
}

int cubeEngine::Destroy(cubeEngine* engine)
{
    if (!engine)
        return -1;
    const int result = engine->Shutdown() == 0 ? 0 : -1;
    if (gObjects.engine == engine)
        gObjects.engine = nullptr;
    delete engine;
    return result;
}

cubeEngine* cubeEngine::GetInstance() { return gObjects.engine; }
cubeGraphicsDevice* cubeEngine::GetDevice() { return gObjects.device; }
cubeMath* cubeEngine::GetMath() { return gObjects.math; }

cubeSurface* cubeEngine::GetScreenSurface(int n)
{
    return n >= 0 && n < kScreenSurfaces ? gObjects.screens[n] : nullptr;
}

void cubeEngine::SetDeviceFactory(DeviceFactory factory) { gSettings.deviceFactory = factory ? factory : &MakeDefaultDevice; }

// ---- Errors and callbacks ----

void cubeEngine::SetErrorCallback(ErrorCallback callback, int level) { cubeErrorTrack::SetCallback(callback, level); }
cubeEngine::ErrorCallback cubeEngine::GetErrorCallback() { return cubeErrorTrack::GetCallback(); }

void cubeEngine::SetLoadCallback(LoadCallback callback, float callsPerSecond)
{
    gSettings.loadCallback = callback;
    gSettings.loadRate = callsPerSecond;
    LoadTimer();
}

cubeEngine::LoadCallback cubeEngine::GetLoadCallback() { return gSettings.loadCallback; }

HiResTimer& cubeEngine::GetLoadTimer() { return LoadTimer(); }

void cubeEngine::LoadProgress(int first)
{
    if (!gSettings.loadCallback)
        return;
    HiResTimer& timer = LoadTimer();
    if (!first) {
        // A rate of 0 or below asks for no calls between the first ones.
        if (gSettings.loadRate <= 0.0f || timer.Elapsed() <= 1.0f / gSettings.loadRate)
            return;
    }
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

int cubeEngine::SetCaptureFolder(const char* folder)
{
    if (!folder || !*folder) {
        gSettings.captureFolder[0] = '\0';
        return 0;
    }
    char stored[kCaptureFolderSize];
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
    while (probe.size() > 1 && (probe.back() == '\\' || probe.back() == '/'))
        probe.pop_back();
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

void cubeEngine::SetCompressedTextures(bool on) { gSettings.switches.compressedTextures = on; }
void cubeEngine::SetTextureLoadOption(bool on) { gSettings.switches.textureLoadOption = on; }
void cubeEngine::SetTextureReduction(int level) { gSettings.switches.textureReduction = level; }
bool cubeEngine::GetCompressedTextures() { return gSettings.switches.compressedTextures; }
bool cubeEngine::GetDeviceTextures() { return gSettings.switches.deviceTextures; }
bool cubeEngine::GetTextureLoadOption() { return gSettings.switches.textureLoadOption; }
bool cubeEngine::GetVideoTextures() { return gSettings.switches.videoTextures; }
int cubeEngine::GetTextureReduction() { return gSettings.switches.textureReduction; }

namespace {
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
    gSettings.lodBias = bias;
    if (gObjects.device)
        gObjects.device->SetLodBias(bias);
}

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
    HiResTimer* timer = new HiResTimer;
    timer->Init(mode);
    return timer;
}

void cubeEngine::DestroyTimer(HiResTimer* timer) { delete timer; }

void cubeEngine::InitTimers()
{
    if (gObjects.initFlags & kEngineInitNoTimers)
        return;
    for (auto& set : gObjects.timers)
        for (HiResTimer*& timer : set)
            if (!timer)
                timer = CreateTimer(1);
}

void cubeEngine::ReleaseTimers()
{
    for (auto& set : gObjects.timers)
        for (HiResTimer*& timer : set) {
            DestroyTimer(timer);
            timer = nullptr;
        }
}

HiResTimer* cubeEngine::GetTimer(int set, int n)
{
    if (set < 0 || set >= kTimerSets || n < 0 || n >= kTimersPerSet)
        return nullptr;
    return gObjects.timers[set][n];
}

// ---- Textures ----

PtrList<cubeTexture>& cubeEngine::GetTextureList() { return gObjects.textures; }
void cubeEngine::SetTextureNameHook(TextureNameHook hook) { gSettings.textureNameHook = hook; }
cubeEngine::TextureNameHook cubeEngine::GetTextureNameHook() { return gSettings.textureNameHook; }

// ---- Fonts ----

int cubeEngine::CreateFont(const char* fileName, int size, cubeFont** font)
{
    if (!fileName || !font)
        return -1;
    *font = new cubeFont{fileName, size};
    return 0;
}

void cubeEngine::ReleaseFont(cubeFont* font) { delete font; }

// ---- Tests ----

int cubeEngine::RegisterActorClass(const char*) { return 0; }
int cubeEngine::RegisterResponse(const char*, ResponseHandler) { return 0; }

void cubeEngine::Reset()
{
    if (gObjects.engine)
        Destroy(gObjects.engine);
    gObjects.surfaces.Clear();
    MeshFileCache::Clear();
    cubeMaterialLib::Get().Clear(true);
    cubeMaterialLib::Get().SetNameSuffix(nullptr);
    while (cubeTexture* texture = gObjects.textures.GetAt(0))
        cubeTexture::FreeRow(texture);
    plat::gfx::ResetStateRecord();
    gSettings = EngineSettings{};
    GetFileLocator().Reset();
    MasArchiveRegistry::Reset();
    cubeErrorTrack::Reset();
    cubeGraphicsDevice::SetInactive(false);
}

} // namespace tarn
