/*
 * Runs the display, the engine and the game clock from program start to exit. Enter creates the
 * engine, settles adapter and mode, makes the window and sets the video mode; Exit undoes this in
 * reverse dependency order. For a session, Init loads the track scene, Restart zeroes the clocks,
 * UpdateFrame advances them once per race frame and Post destroys the scene. Present notes a lost
 * device in deviceLost_, and the next UpdateFrame repairs what the reset took. Game time is
 * gameTime_ plus the running stopwatch_, so code that moves one has to restart the other.
 */
#include "App/Source/Render/vidman_local.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/render.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeAdapter.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVideo.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "Platform/System/System.h"

namespace tarn {

VidMan gVidMan;
// Separate from gVidMan but driven by it: the first UpdateFrame after Init sets it up, Present
// feeds it, and Post and Reset release it.
FrameRate gFrameRate;

namespace {

// The keys the video manager reads, as the keyboard numbers them.
constexpr int kKeyEscape = 0x01;
constexpr int kKeyT = 0x14;
constexpr int kKeyLeftControl = 0x1D;
constexpr int kKeyF = 0x21;
constexpr int kKeyG = 0x22;
constexpr int kVidmanKeyF12 = 0x58;

// The on-screen notes of capture and pause.
constexpr int kMessageKind = 3;
constexpr float kCaptureMessageSeconds = 5.0f;
constexpr float kPausedMessageSeconds = 1.0f;

constexpr int kGameModeMultiplayer = 5;
constexpr int kVidmanGameModeDrivingSchool = 9;

// Present modes.
constexpr int kPresentFullScreen = 1;
constexpr int kPresentWindowed = 2;
// A bit added to one of the two modes above, not a third mode: a menu frame presents with 5 on a
// full screen and 6 in a window.
constexpr int kPresentMenu = 4;

// The identifier text of an adapter: 36 characters and the terminator.
constexpr int kAdapterIdSize = 40;

// The visibility groups that select track detail, and the session-type render options.
constexpr uint32_t kVidmanDetailGroups[] = {1, 2, 4, 8};
constexpr uint32_t kLowDetailGroup = 16;
constexpr uint32_t kPracticeOption = 64;
constexpr uint32_t kQualifyOption = 128;
constexpr uint32_t kRaceOption = 256;

// Scene creation and load.
constexpr uint32_t kSceneLoadFlags = 0x200200;
constexpr const char* kRenderGroups[] = {"COCKPIT", "MOTEC", "WHEEL", "FPDRIVER", "RAINSCREEN", "DRIVER_HELMET_FPVISOR"};
constexpr const char* kLowTexSuffix = "_LowTex.ZRK";
// Indexed by the player's HeadlightEffects setting, 0 to 2; Init checks the range before it reads
// an entry.
constexpr int kHeadlightSettings[] = {12, 18, 24};

bool WatchingReplay() { return ReplayManager::IsPlaybackState(); }
// Hill climb is the exception to several pause rules: where this holds, UpdateFrame accepts the
// pause control under an open menu and still posts the paused note.
bool HillClimbPauseAllowed() { return HillClimbStart::IsEnabled() && HillClimbStart::IsPauseAllowed(); }

// A time-scale toggle: back to normal from any other scale.
double ToggleScale(double scale, double other) { return scale != VidMan::kNormalTime ? VidMan::kNormalTime : other; }

// The folder without one trailing separator.
void DropTrailingSeparator(std::string& folder)
{
    // Only one separator goes, so a text ending in two keeps one. The empty test has to come
    // first, because back() on an empty string is undefined.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
}

// The load-time visibility mask by "Track Detail": 1 to 3 open ever more of the detail
// groups; any other value loads the low-detail group alone.
void ApplyTrackDetail(int32_t detail)
{
    // firstOn is the index of the first detail group switched on. Detail 3 gives 0 and opens all
    // four groups, detail 1 gives 2 and opens groups 4 and 8, and detail 0 gives 4, which opens
    // none of them.
    const int firstOn = detail >= 1 && detail <= 3 ? 3 - detail : 4;
    for (int i = 0; i < 4; ++i)
        cubeEngine::SetLoadGroups(kVidmanDetailGroups[i], i >= firstOn);
    // Set either way, not only when wanted: the engine's load mask lasts between sessions, and a
    // low-detail group left on from an earlier one would load beside the detailed ones.
    cubeEngine::SetLoadGroups(kLowDetailGroup, firstOn == 4);
}

std::string EngineErrorText()
{
    int code = 0;
    // Zero-filled, so the result is an empty text rather than stray bytes if the engine writes
    // nothing. The error code is fetched because the call takes it, then dropped.
    char text[cubeErrorTrack::kTextSize] = {};
    cubeErrorTrack::GetError(&code, text);
    return text;
}

} // namespace

// ================================ FrameRate ================================

void FrameRate::Init()
{
    // Init can run again for each session: releasing first destroys the old stopwatch and frame
    // timer, which would otherwise leak when the pointers are overwritten.
    Release();
    state = kStateInitialised;
    display = kDisplayShown;
    stopwatch = cubeEngine::CreateTimer(1);
    frameTimer = new FRTimer;
    settings[0] = 900;
    settings[1] = 2;
    settings[2] = 640;
    settings[3] = 20;
    // A side effect beyond frame timing: the options folder leaves the engine's search path here,
    // so from the first race frame on, files are no longer looked up there.
    cubeEngine::RemoveSearchPath(gConfig.optionsDir.c_str(), 0);
}

// Can be called at any time and repeatedly: the stopwatch is tested, deleting a null frame timer
// does nothing, and both pointers end as null, which is what Present checks before using them.
void FrameRate::Release()
{
    if (stopwatch)
        cubeEngine::DestroyTimer(stopwatch);
    delete frameTimer;
    state = display = spare = 0;
    counters[0] = counters[1] = 0;
    shortestFrame = kNoFrameYet;
    stopwatch = nullptr;
    lastFrameTime = stopwatchReading = 0.0f;
    std::fill(std::begin(settings), std::end(settings), 0);
    flag = 0;
    frameTimer = nullptr;
}

// Starts a new measurement without discarding the object: the timers stay allocated, and
// counters[0] and shortestFrame keep their values.
void FrameRate::Restart()
{
    if (stopwatch)
        stopwatch->Reset();
    counters[1] = 0;
}

// Restarts the measurement on both showing and hiding, so a display switched on does not begin
// with counts gathered while it was hidden.
void FrameRate::ToggleDisplay()
{
    display = display ? 0 : kDisplayShown;
    Restart();
}

// ================================ Start and stop ================================

int VidMan::Enter()
{
    // Returns 0 when the display is ready and 1 when the program cannot go on. The order is fixed:
    // engine, then mode, then a window of that mode's size, then the engine told about the window,
    // then the video mode set on it.
    TRACE(2, "Entered VidMan::Enter()");
    stopwatch_.Init(1);

    cubeEngineInitRecord record;
    record.flags = kEngineInitNoCopy;
    record.SetSizes(0, 0, 16000, 12000);
    record.SetShaderArchive(kShaderArchive);
    record.SetShaderFolder(kShaderFolder);
    if (cubeEngine::Create(&engine_, record) != 0 || !engine_) {
        engine_ = nullptr;
        return 1;
    }

    // There is no external configuration tool here: where the configured adapter or
    // mode is not there (a fresh machine has none), the video keys are set up from what
    // the display reports, and the choice is tried once more.
    if (!TakeConfiguredMode() && (!SetUpVideo() || !TakeConfiguredMode()))
        return FailVideo();

    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    int32_t windowed = gConfig.windowedMode ? 1 : 0;
    if (windowed) {
        int desktopFormat = 0;
        // A window must show the desktop's colour format; another mode runs full screen.
        if (device->GetDesktopMode(nullptr, nullptr, &desktopFormat) == 0 && desktopFormat != format_) {
            // Written to the configuration as well as the local value, because SetVideoMode below
            // reads gConfig.windowedMode to choose its flags; changing only the local would leave
            // window and device disagreeing.
            gConfig.windowedMode = false;
            windowed = 0;
        }
    }

    if (gOSMan.CreateMainWindow(width_, height_, windowed) != 0)
        return 1;
    windowMade_ = true;
    void* window = gOSMan.GetRenderWindow();
    cubeEngine::SetWindow(window, window, nullptr);

    // Levels 1, 2 and 3 give the flags 4, 8 and 16. Any other level leaves the device's shader
    // flags as they are.
    if (gConfig.shaderLevel >= 1 && gConfig.shaderLevel <= 3)
        device->SetShaderFlags(4u << (gConfig.shaderLevel - 1));

    // TakeConfiguredMode filled in the size, format and refresh rate but not modeIndex_; this
    // search finds the index that SetVideoMode then records.
    SelectMode(width_, height_, format_, refresh_);
    SetVideoMode(modeIndex_);

    if (!cubeEngine::GetCurrentAdapter())
        return FailVideo();
    // The screen is cleared and presented once, so that the new window does not show leftover
    // contents while start-up continues.
    if (cubeSurface* screen = cubeEngine::GetScreenSurface(0))
        screen->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, 0);
    Present(false);
    // The cast makes this a real division: 5760 x 1080 gives 5.33, where whole numbers would give
    // 5. The height test keeps a zero height from being divided by.
    tripleScreen_ = height_ > 0 && static_cast<double>(width_) / height_ >= kTripleScreenAspect;
    MenuDraw::CreateBuffers();
    return 0;
}

// Tells the player and returns 1, so that Enter can return its result directly as its own failure.
int VidMan::FailVideo()
{
    plat::ShowMessageBox("Vorante Error", "Video Device Error, Vorante will close.", plat::MessageBoxIcon::Error);
    return 1;
}

// Loads the configured mode into width_, height_, format_ and refresh_. The stored identifier must
// match the adapter now at that index, since a changed graphics card could give the same mode
// number another meaning. A mismatch is a failure even on a server.
bool VidMan::TakeConfiguredMode()
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const cubeAdapterInfo* info = device ? device->GetAdapter(gConfig.videoDriver) : nullptr;
    if (!info)
        return false;
    char id[kAdapterIdSize] = {};
    device->GetAdapterIdText(info, id, sizeof id);
    if (gConfig.videoGuid != id)
        return false;
    // The adapter has to be selected first: GetModeInfo reads its modes from adapter_, and &&
    // keeps it from running when the selection fails.
    const bool found = SelectAdapter(gConfig.videoDriver) &&
                       GetModeInfo(gConfig.videoMode, &width_, &height_, &format_, &refresh_);
    // A dedicated server without a display runs on whatever it has.
    return found || NetComm::IsServerNode();
}

// Chooses a mode on adapter 0 and stores it in gConfig, without touching the mode members; Enter
// calls TakeConfiguredMode again to take it over. False means that no choice was stored.
bool VidMan::SetUpVideo()
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const cubeAdapterInfo* info = device ? device->GetAdapter(0) : nullptr;
    cubeAdapter* adapter = cubeEngine::GetAdapter(0);
    char id[kAdapterIdSize] = {};
    // The identifier text is required here because the repeated TakeConfiguredMode compares it
    // with the stored one; a choice stored without it could not be taken.
    if (!info || !adapter || device->GetAdapterIdText(info, id, sizeof id) != 0) {
        TRACE(1, "Video set-up: no display adapter");
        return false;
    }
    int desktopWidth = 0, desktopHeight = 0, desktopFormat = 0;
    if (device->GetDesktopMode(&desktopWidth, &desktopHeight, &desktopFormat) != 0) {
        TRACE(1, "Video set-up: the desktop's display mode cannot be read");
        return false;
    }

    // The desktop's own size, full screen; else the largest mode inside the desktop, in
    // a window. Among equals the desktop's colour format wins, then more bits, then the
    // higher refresh rate.
    auto better = [&](const cubeVideoMode* a, const cubeVideoMode* b) {
        // With no candidate yet, any mode wins. A complete tie returns false further down, so the
        // mode listed first is kept.
        if (!b)
            return true;
        // Areas are compared in 64 bits so that the product cannot overflow. By area 1600 x 900
        // (1,440,000) beats 1280 x 1024 (1,310,720), although it is less high.
        const int64_t areaA = int64_t(a->width) * a->height, areaB = int64_t(b->width) * b->height;
        if (areaA != areaB)
            return areaA > areaB;
        const bool desktopA = a->format == desktopFormat, desktopB = b->format == desktopFormat;
        if (desktopA != desktopB)
            return desktopA;
        if (a->bits != b->bits)
            return a->bits > b->bits;
        return a->refresh > b->refresh;
    };
    int exact = -1, inside = -1;
    // One pass keeps two winners. On a 1920 x 1080 desktop, a listed 1920 x 1080 mode becomes
    // exact and is used full screen; if the list holds only smaller ones, exact stays -1 and the
    // largest that fits both ways is used in a window.
    for (int n = 0; n < adapter->GetModeCount(0); ++n) {
        const cubeVideoMode* mode = adapter->GetMode(n);
        if (mode->width == desktopWidth && mode->height == desktopHeight &&
            better(mode, exact >= 0 ? adapter->GetMode(exact) : nullptr))
            exact = n;
        if (mode->width <= desktopWidth && mode->height <= desktopHeight &&
            better(mode, inside >= 0 ? adapter->GetMode(inside) : nullptr))
            inside = n;
    }
    const int chosen = exact >= 0 ? exact : inside;
    if (chosen < 0) {
        TRACE(1, "Video set-up: no display mode fits the %d x %d desktop", desktopWidth, desktopHeight);
        return false;
    }
    const cubeVideoMode* mode = adapter->GetMode(chosen);
    gConfig.videoDriver = 0;
    gConfig.videoGuid = id;
    gConfig.videoMode = chosen;
    gConfig.windowedMode = exact < 0;
    TRACE(1, "Video set-up: adapter 0 \"%s\" (%s), mode %d: %d x %d, %d bits, %d Hz, %s", adapter->description, id,
          chosen, mode->width, mode->height, mode->bits, mode->refresh, exact >= 0 ? "full screen" : "in a window");
    // Writing is best effort: the second TakeConfiguredMode reads gConfig in memory, so a
    // read-only folder does not stop the start.
    if (!gConfig.WriteConfigIni(nullptr))
        TRACE(1, "Video set-up: \"%s\" could not be written; the choice holds for this run", gConfig.fileName.c_str());
    return true;
}

void VidMan::Setup() { TRACE(2, "Entered VidMan::Setup()"); }

// Safe to reach after an Enter that stopped halfway: engine_ and windowMade_ tell which parts
// exist. The menus let go of their buffers and scenes first, while the engine that made them is
// still running.
void VidMan::Exit()
{
    TRACE(2, "Entered VidMan::Exit()");
    MenuDraw::DestroyBuffers();
    // The menus' scene views let their scenes go while the engine still lists them.
    if (Options_Screens* screens = Options_Screens::Get())
        screens->DropSceneDisplays();
    if (engine_) {
        // The window is the application's: the engine must not destroy it with its
        // lists and device.
        cubeEngine::SetWindow(nullptr, nullptr, nullptr);
        // Shut-down and destruction are split around the window: the device goes while its window
        // still exists, and the engine object itself goes last.
        engine_->Shutdown();
    }
    if (windowMade_) {
        gOSMan.PumpMessages();
        gOSMan.DestroyMainWindow();
        gOSMan.PumpMessages();
        // Cleared so that a second Exit does not destroy the window again.
        windowMade_ = false;
    }
    if (engine_)
        cubeEngine::Destroy(engine_);
    engine_ = nullptr;
    adapter_ = nullptr;
    // The engine's shut-down took its scenes with it, the track scene among them when the
    // session was not ended first.
    scene_ = nullptr;
}

// ================================ Adapters and modes ================================

bool VidMan::SelectAdapter(int index)
{
    // An index out of range changes nothing, so the adapter selected before stays in use.
    if (index < 0 || index >= cubeEngine::GetAdapterCount())
        return false;
    adapterIndex_ = index;
    adapter_ = cubeEngine::GetAdapter(index);
    return true;
}

// Any of the output pointers may be null when the caller does not want that value. On failure none
// of them is written.
bool VidMan::GetModeInfo(int mode, int32_t* width, int32_t* height, int32_t* format, int32_t* refresh) const
{
    const cubeVideoMode* record = adapter_ && mode >= 0 ? adapter_->GetMode(mode) : nullptr;
    if (!record)
        return false;
    if (width)
        *width = record->width;
    if (height)
        *height = record->height;
    if (format)
        *format = record->format;
    if (refresh)
        *refresh = record->refresh;
    return true;
}

int VidMan::GetModeBitDepth() const
{
    // Looks up the configured mode on the selected adapter, and answers 16 bits when there is no
    // adapter or no such mode.
    const cubeVideoMode* record = adapter_ && gConfig.videoMode >= 0 ? adapter_->GetMode(gConfig.videoMode) : nullptr;
    return record ? record->bits : 16;
}

// Needs an exact match of all four values and returns the mode's index, or -1. The search selects
// each adapter it tries, so on success adapter_ is the one the index belongs to.
int VidMan::FindMode(int width, int height, int format, int refresh)
{
    const int count = cubeEngine::GetAdapterCount();
    const int start = adapter_ ? adapterIndex_ : 0;
    for (int i = 0; i < count; ++i) {
        // The current adapter first, then the others in order, adapter 0 standing in for
        // the one already searched.
        const int index = i == 0 ? start : (i == start ? 0 : i);
        if (!SelectAdapter(index))
            continue;
        for (int n = 0; n < adapter_->GetModeCount(0); ++n) {
            const cubeVideoMode* mode = adapter_->GetMode(n);
            if (mode->width == width && mode->height == height && mode->format == format && mode->refresh == refresh)
                return n;
        }
    }
    return -1;
}

// The mode members change only when the mode was found, so a result of 1 leaves the previous size,
// format and index together.
int VidMan::SelectMode(int width, int height, int format, int refresh)
{
    const int index = FindMode(width, height, format, refresh);
    if (index < 0)
        return 1;
    modeIndex_ = index;
    width_ = width;
    height_ = height;
    format_ = format;
    refresh_ = refresh;
    return 0;
}

// Settings 1 and 2 load with the same flags; what separates them is MarkedShadowsOff, which holds
// for 1 whatever the weather. From 2 to 4 each setting keeps the bits of the one before and adds
// more. Init combines the result with the general load flags.
uint32_t VidMan::ShadowLoadFlags(int32_t shadows)
{
    switch (shadows) {
    case 1:
    case 2:
        return 0x20000;
    case 3:
        return 0x30000;
    case 4:
        return 0xF0000;
    default:
        return 0;
    }
}

bool VidMan::MarkedShadowsOff(int32_t shadows)
{
    // Weather 3 always switches these shadows off, weather 2 only with a rain amount above 0.5; at
    // exactly 0.5 they stay.
    const int32_t weather = static_cast<int32_t>(gPlayerFile.OfCurrentMode(pf::Weather).Get());
    return shadows == 1 || weather == 3 || (weather == 2 && gPlayerFile[pf::RainAmount].Get() > 0.5f);
}

uint32_t VidMan::MultisampleBits(int fsaa)
{
    switch (fsaa) {
    case 2:
        return 0x1;
    case 3:
        return 0x4;
    case 4:
        return 0x2;
    case 5:
        return 0x8;
    case 6:
        return 0x10;
    case 16:
        return 0x4000;
    default:
        // 32 + q: non-maskable multisampling of quality level q.
        return fsaa >= 32 && fsaa <= 39 ? 0x10000u << (fsaa - 32) : 0;
    }
}

// The index is only recorded: the engine gets the size, format and refresh rate from the members,
// so SelectMode or TakeConfiguredMode must have set them. The result is 1 only without an adapter.
// A refusal by the engine is traced and still gives 0, and Enter tests GetCurrentAdapter
// afterwards.
int VidMan::SetVideoMode(int modeIndex)
{
    if (!adapter_)
        return 1;
    uint32_t flags = gConfig.windowedMode ? kModeWindowed : kModeFullScreen;
    if (gConfig.vsync)
        flags |= kModeVerticalSync;
    // Kept as the mode bit itself, so nonzero means windowed; Present reads this rather than the
    // configuration, which may change before the mode does.
    windowed_ = static_cast<int32_t>(flags & kModeWindowed);
    modeIndex_ = modeIndex;
    if (cubeEngine::SetVideoMode(adapterIndex_, width_, height_, format_, flags, MultisampleBits(gConfig.fsaa),
                                 refresh_) != 0)
        TRACE(1, "CUBE error : %s", EngineErrorText().c_str());
    return 0;
}

// ================================ Frames ================================

void VidMan::BeginFrame()
{
    // The flag is set even without a device, so that a server's frames are bracketed the same way.
    // EndFrame clears it.
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->BeginFrame();
    inFrame_ = true;
}

void VidMan::EndFrame()
{
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->EndFrame();
    inFrame_ = false;
}

int VidMan::Present(bool menuFrame)
{
    int mode = windowed_ ? kPresentWindowed : kPresentFullScreen;
    if (menuFrame || Options::IsMenuActive())
        mode |= kPresentMenu;
    ++presents_;
    // The device holds the frame until its time under the limit has come; the frame timer
    // below, which the game clock and the fades read, takes that wait in.
    cubeEngine::SetFrameRateLimit(gConfig.FrameRateLimit((mode & kPresentMenu) != 0));
    const int result = cubeEngine::Present(mode);
    // Only noted here. The repair waits for UpdateFrame, which clears the flag and then rebuilds
    // what the reset lost.
    if (result == -2)
        deviceLost_ = true;
    // The timer can be missing, as between Post and the next session's first race frame;
    // presenting works without it and just measures nothing.
    if (gFrameRate.frameTimer) {
        gFrameRate.frameTimer->Update();
        gFrameRate.lastFrameTime = gFrameRate.frameTimer->GetElapsed();
        gFrameRate.stopwatchReading = gFrameRate.stopwatch ? gFrameRate.stopwatch->Elapsed() : 0.0f;
        // The stopwatch restarts after its reading is stored, so the frame that passes one second
        // still shows the full value, and the next begins near zero.
        if (gFrameRate.stopwatchReading > 1.0f && gFrameRate.stopwatch)
            gFrameRate.stopwatch->Reset();
    }
    return result;
}

// ================================ The race frame ================================

void VidMan::UpdateFrame()
{
    // The order below matters: keys are read first, as they can change scale, capture and pause;
    // then the clocks advance under those new settings; repairs after a device reset come last.
    const bool ctrl = HWInput::KeyEvent(kKeyLeftControl);
    const bool networked = NetComm::IsNetworked();
    const bool watching = WatchingReplay();

    if (ctrl && HWInput::KeyEvent(kKeyF) && gFrameRate.IsInitialised())
        gFrameRate.ToggleDisplay();

    // Forced on every frame, not only on entry, so that a scale chosen earlier or set through
    // SetTimeScale cannot last into a networked session or a replay.
    if (networked || watching) {
        timeScale_ = kNormalTime;
    } else {
        // Either key first leads back to normal: pressing T during slow motion gives normal time,
        // and only a second press gives fast forward.
        if (ctrl && HWInput::KeyEvent(kKeyG))
            timeScale_ = ToggleScale(timeScale_, kSlowMotion);
        if ((ctrl && HWInput::KeyEvent(kKeyT)) || HWInput::GetControl(pf::kCtlTimeAcceleration).digitalValue)
            timeScale_ = ToggleScale(timeScale_, kFastForward);
    }

    if (ctrl && HWInput::KeyEvent(kVidmanKeyF12) && !networked)
        ToggleCapture();
    // Counts straight after the toggle, which sets it to 0, so the first picture of a capture is
    // number 1.
    if (capturing_)
        ++captureFrame_;

    // Happens once per session, since VidMan::Init clears the flag. Init turns the frame-rate
    // display on, so it is hidden again here until the player asks for it.
    if (!sessionFramesStarted_) {
        sessionFramesStarted_ = 1;
        gFrameRate.Init();
        gFrameRate.display = 0;
    }

    if (HWInput::KeyEvent(kKeyEscape) && !Options::IsMenuActive() &&
        gPlayerFile.GetGameMode() != kGameModeMultiplayer && !watching)
        HandleEscape();

    if (HWInput::GetControl(pf::kCtlPause).digitalValue && !TvOverlayMan::IsEscMenuShown() &&
        (!Options::IsMenuActive() || HillClimbPauseAllowed()))
        TogglePause();

    ++frameCounter_;
    // While capturing, each frame counts as a fixed step however long the picture took to write,
    // so that the pictures are evenly spaced in game time.
    frameTime_ = capturing_ ? kCaptureFrameTime : static_cast<double>(cubeEngine::TimerLap(0));
    realTime_ += frameTime_;
    inputTimeStep_ = frameTime_;

    if (!gGame.IsPaused()) {
        if (timeScale_ == kNormalTime) {
            // At normal speed the clock takes the whole corrected step and only the step handed to
            // the game is capped, so a long stall does not make game time fall behind. At other
            // scales the cap comes first and limits both.
            gameFrameTime_ = NetComm::ApplyClockCorrection(frameTime_);
            gameTime_ += gameFrameTime_;
            gameFrameTime_ = std::min(gameFrameTime_, kMaxGameFrameTime);
        } else {
            gameFrameTime_ = std::min(timeScale_ * frameTime_, kMaxGameFrameTime);
            gameTime_ += gameFrameTime_;
        }
        // Every step of game time restarts the stopwatch that interpolates it, whatever
        // the scale: a stopwatch left running would carry real time into slow motion.
        stopwatch_.Reset();
    } else {
        // A pause stops game time only: realTime_ and inputTimeStep_ were already advanced above,
        // so menus and input keep moving.
        gameFrameTime_ = 0.0;
        // The note is left out where the screen already shows why the game stands, or where the
        // pause is not this player's own. Otherwise it is posted on each paused frame with a short
        // life, so it goes soon after the pause ends.
        const bool quietPause = networked || watching || TvOverlayMan::IsEscMenuShown() || Options::IsMenuActive();
        if (!quietPause || HillClimbPauseAllowed())
            MessageCenter::PostUnique(Dictionary::Translate("Paused"), kMessageKind, Game::kMessageColour,
                                      kPausedMessageSeconds);
    }

    if (deviceLost_) {
        // The reset took the particles' and the racing line's vertex data with it, and
        // may have left the menu's quad on a movie texture.
        deviceLost_ = false;
        MenuDraw::RestoreQuad();
        SpecialFX::KillAllParticles();
        SpecialFX::LayRacingLine();
        NotifyDeviceReset();
    }
}

// Null and duplicate handlers are ignored, so a handler registered twice still runs once per
// reset. Handlers run in the order they were added.
void VidMan::AddDeviceResetHandler(DeviceResetHandler handler)
{
    if (handler && std::find(deviceResetHandlers_.begin(), deviceResetHandlers_.end(), handler) ==
                       deviceResetHandlers_.end())
        deviceResetHandlers_.push_back(handler);
}

void VidMan::RemoveDeviceResetHandler(DeviceResetHandler handler)
{
    // remove only moves the kept handlers forward; erase then cuts the tail. An unregistered
    // handler changes nothing.
    deviceResetHandlers_.erase(std::remove(deviceResetHandlers_.begin(), deviceResetHandlers_.end(), handler),
                               deviceResetHandlers_.end());
}

void VidMan::NotifyDeviceReset()
{
    // A copy: a handler may unregister itself.
    const std::vector<DeviceResetHandler> handlers = deviceResetHandlers_;
    // Because the copy is walked, a handler removed by an earlier one is still called in this
    // round, and one added during it waits for the next reset.
    for (DeviceResetHandler handler : handlers)
        handler();
}

void VidMan::HandleEscape()
{
    // Clears the key's state so that this press is not acted on again by code that reads the
    // keyboard later in the frame.
    HWInput::SetKeyStates(kKeyEscape, 0);
    const int32_t hud = OnScreen::GetHudMode();
    // On the escape page the key works in two steps: with the menu hidden it shows it and pauses,
    // with the menu shown it returns to the previous dash mode and resumes. In driving school the
    // second step waits while IsEscapeHeld reports true.
    if (hud == OnScreen::kHudModeEscapePage) {
        if (!TvOverlayMan::IsEscMenuShown()) {
            TvOverlayMan::SetEscMenuShown(true);
            if (!gGame.IsPaused())
                TogglePause();
        } else if (!(gPlayerFile.GetGameMode() == kVidmanGameModeDrivingSchool && DrivingSchool::IsEscapeHeld())) {
            HWInput::SetKeyStates(kKeyEscape, 2);
            OnScreen::SetHudMode(OnScreen::GetPreviousDashMode());
            if (gGame.IsPaused())
                TogglePause();
        }
        return;
    }
    if (hud == 1) {
        // The mode has to change before the TogglePause at the end, which does nothing while the
        // HUD mode is 1.
        OnScreen::SetHudMode(0);
        if (!NetComm::IsNetworked())
            gGame.SetPaused(false);
    } else {
        // The range of choices is worked out just before the page opens, so that it fits the
        // session as it is now.
        GetEscMenuChoiceRange(&escMenuChoices_[0], &escMenuChoices_[1], &escMenuChoices_[2]);
        OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    }
    if (!TvOverlayMan::GetHudMarker() && !gGame.IsPaused())
        TogglePause();
}

void VidMan::ToggleCapture()
{
    // The state flips first, and switching off ends here: the folder name stays, so
    // GetCaptureFolderPath still gives the last capture's folder.
    capturing_ = !capturing_;
    if (!capturing_) {
        MessageCenter::Post(Dictionary::Translate("VideoCapturing disabled"), kMessageKind, Game::kMessageColour,
                            kCaptureMessageSeconds);
        return;
    }
    MessageCenter::Post(Dictionary::Translate("VideoCapturing enabled"), kMessageKind, Game::kMessageColour,
                        kCaptureMessageSeconds);
    captureFrame_ = 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char folder[kNameSize];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Fixed widths from year to
    // second make the folders sort by time, and a capture begun in another second gets its own
    // folder.
    const int length = std::snprintf(folder, sizeof folder, "VidCaps\\%02d-%02d-%02d_%02d-%02d-%02d",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                     local.tm_min, local.tm_sec);
    if (length < 0 || length >= kNameSize) {
        TRACE(1, "Video capture folder name does not fit");
        return;
    }
    // The extra byte is the terminator. The name keeps the game's backslash; it is turned into a
    // system path only where a file or folder is opened.
    std::memcpy(captureFolder_, folder, static_cast<size_t>(length) + 1);
    // The pictures go below the user folder, never into the working folder.
    std::error_code ec;
    const std::filesystem::path path = GetCaptureFolderPath();
    // create_directory makes one level only, so the first capture fails for want of the parent;
    // the parent is made and the folder tried again. A folder that already exists also returns
    // false, without an error, and the retry is then harmless.
    if (!std::filesystem::create_directory(path, ec) || ec) {
        ec.clear();
        if (std::filesystem::create_directory(path.parent_path(), ec) && !ec)
            std::filesystem::create_directory(path, ec);
    }
}

std::string VidMan::GetCaptureFolderPath() const
{
    // Empty until a first capture has named its folder, so that callers do not take the bare user
    // folder for it.
    return captureFolder_[0] ? gConfig.GetUserDir() + ToSystemPath(captureFolder_) : std::string();
}

// A plain step without UpdateFrame's rules: pause, time scale, capture step, network correction
// and cap are all left out, and the frame is not counted.
void VidMan::UpdateFrameTime()
{
    frameTime_ = static_cast<double>(cubeEngine::TimerLap(0));
    gameFrameTime_ = frameTime_;
    inputTimeStep_ = frameTime_;
    gameTime_ += frameTime_;
    realTime_ += frameTime_;
}

// These forwards let other modules read the time through the small session clock interface without
// depending on the video manager.
double SessionClock::Now() { return gVidMan.GetSessionClock(); }
double SessionClock::FrameStep() { return gVidMan.GetFrameTimeStep(); }
double SessionClock::TimeScale() { return gVidMan.GetTimeScale(); }

double VidMan::GetSessionClock()
{
    // A paused game stands still; otherwise the time since the last step counts at the
    // game's own speed.
    if (gGame.IsPaused())
        return gameTime_;
    // With gameTime_ at 100 s, a scale of 0.5 and 0.02 s on the stopwatch, the clock reads 100.01
    // s. This gives times between frames, not only at them.
    return gameTime_ + static_cast<double>(stopwatch_.Elapsed()) * timeScale_;
}

// The stopwatch restarts together with the time, so GetSessionClock gives the new value at once.
// The engine timers restart too, so that the next frame's lap does not include time from before
// the change. realTime_ is left alone.
void VidMan::ResetClock(double seconds)
{
    gameTime_ = seconds;
    stopwatch_.Reset();
    cubeEngine::ResetTimer(0);
    cubeEngine::ResetTimer(1);
}

void VidMan::SettleClock()
{
    // The clock has to be read before the stopwatch restarts, or the running part would be lost.
    // At a scale of 4, 0.1 s on the stopwatch becomes 0.4 s in gameTime_, and a later change of
    // scale cannot revalue it. In a pause the stopwatch's time is dropped.
    gameTime_ = GetSessionClock();
    stopwatch_.Reset();
}

// 0 is normal, 1 fast forward and 2 slow motion; other values keep the current scale. In a
// networked session or a replay the next UpdateFrame sets it back to normal.
void VidMan::SetTimeScale(int32_t kind)
{
    switch (kind) {
    case 0:
        timeScale_ = kNormalTime;
        break;
    case 1:
        timeScale_ = kFastForward;
        break;
    case 2:
        timeScale_ = kSlowMotion;
        break;
    default:
        break;
    }
}

// Does nothing where one player may not stop time (network, replay), in HUD mode 1, or in a race
// session under an open menu unless hill climb allows it. Callers must therefore not assume that
// the state has changed.
void VidMan::TogglePause()
{
    if (NetComm::IsNetworked() || WatchingReplay() || OnScreen::GetHudMode() == 1)
        return;
    if (IsRaceSession(gGame.GetSessionType()) && Options::IsMenuActive() && !HillClimbStart::IsPauseAllowed())
        return;
    // Sound follows the pause only here; the direct SetPaused calls in HandleEscape and Restart
    // pass over both the checks above and these sound calls.
    const bool paused = !gGame.IsPaused();
    gGame.SetPaused(paused);
    if (paused)
        Sound::PauseAll();
    else
        Sound::ResumeAll();
}

void VidMan::Restart()
{
    TRACE(2, "Entered VidMan::Restart()");
    gGame.SetPaused(false);

    const int32_t session = gGame.GetSessionType();
    const bool practice = session >= kSessionOpenPractice && session <= kSessionPractice2;
    const bool qualify = session == kSessionQualify || session == kSessionQualify2;
    const bool race = session >= kSessionWarmup && session <= kSessionEventResults;
    // Each option is on when the session is one of the two other kinds: in qualifying the practice
    // and race options are on and the qualifying one is off. A session of none of these kinds
    // clears all three.
    cubeEngine::SetRenderOption(kPracticeOption, qualify || race);
    cubeEngine::SetRenderOption(kQualifyOption, practice || race);
    cubeEngine::SetRenderOption(kRaceOption, practice || qualify);

    // The pause was lifted above so that an old one does not carry over; a race session started
    // under an open menu is then held until the player leaves it. Replays, automatic launches and
    // network sessions run at once.
    if (IsRaceSession(session) && !WatchingReplay() && !AutoLaunch::IsRunningQuickRaceOrReplay() &&
        Options::IsMenuActive() && !NetComm::IsNetworked())
        gGame.SetPaused(true);

    // Every part of the clock is cleared together: time left on the stopwatch or in an engine
    // timer would make the new session start later than zero.
    gameTime_ = 0.0;
    stopwatch_.Reset();
    cubeEngine::ResetTimer(0);
    cubeEngine::ResetTimer(1);
    realTime_ = 0.0;
    frameCounter_ = 0;
    // In a session's first start the frame rate is not set up yet, as that waits for the first
    // race frame.
    if (gFrameRate.IsInitialised())
        gFrameRate.Restart();
    timeScale_ = kNormalTime;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->EvictAllTextures();
}

// ================================ The track scene ================================

std::string VidMan::GetTrackFolder()
{
    // Works from the track selected now, so Init must select the track first, and Post gets the
    // same folder to remove only while that selection stands. An empty result means no valid track
    // or a path that is too long.
    const int index = RaceSetup::GetCurrentTrackIndex();
    if (index < 0 || index >= RaceSetup::GetTrackCount())
        return {};
    const std::string& path = RaceSetup::GetTrackPath(index);
    if (path.size() >= static_cast<size_t>(kNameSize)) {
        TRACE(1, "Track folder not searched: the path \"%s\" is too long", path.c_str());
        return {};
    }
    char folder[kNameSize];
    // The length was checked above, so the path and its terminator fit. A copy is needed because
    // StripFileName edits the text in place.
    std::memcpy(folder, path.c_str(), path.size() + 1);
    StripFileName(folder);
    std::string result = folder;
    DropTrailingSeparator(result);
    return result;
}

// Replaces the extension: "Oval.trk" becomes "Oval_LowTex.ZRK". An empty result means that the
// name would not fit, and Init then loads without the archive.
std::string VidMan::GetLowTexArchiveName(const char* trackFile)
{
    std::string name = trackFile ? trackFile : "";
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    name += kLowTexSuffix;
    if (name.size() >= static_cast<size_t>(kNameSize)) {
        TRACE(1, "Reduced track textures not used: the name \"%s\" is too long", name.c_str());
        return {};
    }
    return name;
}

int VidMan::Init()
{
    TRACE(2, "Entered VidMan::Init()");
    // Makes the next UpdateFrame count as the session's first, which sets up the frame rate.
    sessionFramesStarted_ = 0;

    // A higher detail means less reduction: detail 2 gives 0, detail 0 gives 2. These engine
    // settings come before the load because they govern how the scene's textures and groups are
    // loaded.
    cubeEngine::SetTextureReduction(2 - gPlayerFile[pf::TextureDetail].Get());
    cubeEngine::SetTextureLoadOption(gPlayerFile[pf::MIPMapping].Get() != 0);
    cubeEngine::SetCompressedTextures(gPlayerFile[pf::CompressedTextures].Get() != 0);
    cubeEngine::SetVideoTexturesEnabled(gPlayerFile[pf::PlayMovies].Get() != 0);
    ApplyTrackDetail(gPlayerFile[pf::TrackDetail].Get());

    const char* raceId = gPlayerFile[pf::TrackDescription].Get();
    // Selected before GetTrackNameShort and GetTrackFolder, which both depend on the current
    // track.
    RaceSetup::SelectTrackByRaceId(raceId ? raceId : "");
    char shortName[kNameSize] = {};
    RaceSetup::GetTrackNameShort(shortName, sizeof shortName);
    SetLoadingText(shortName);

    const std::string trackFolder = GetTrackFolder();
    if (!trackFolder.empty())
        cubeEngine::AddSearchPath(trackFolder.c_str(), 0);

    const char* named = gPlayerFile[pf::TrackFile].Get();
    const std::string trackFile = named ? named : "";
    cubeMasArchive* lowTex = nullptr;
    if (gPlayerFile[pf::ReducedTrackTextures].Get()) {
        const std::string archive = GetLowTexArchiveName(trackFile.c_str());
        // A missing archive only means the full textures are loaded.
        if (!archive.empty() && cubeEngine::OpenMASFile(&lowTex, archive.c_str(), 0) != 0)
            lowTex = nullptr;
    }

    std::string vehicleFolder = gConfig.seasonDir + gConfig.vehiclesDir;
    DropTrailingSeparator(vehicleFolder);
    cubeEngine::AddSearchPath(vehicleFolder.c_str(), 0);

    const int32_t shadows = gPlayerFile[pf::Shadows].Get();
    const uint32_t shadowFlags = VidMan::ShadowLoadFlags(shadows);
    // Sets the pointer to null after closing, so that it can be called on every way out, whether
    // or not an archive was opened.
    auto closeLowTex = [&lowTex] {
        if (lowTex)
            cubeEngine::CloseMASFile(lowTex, 0);
        lowTex = nullptr;
    };

    if (cubeEngine::CreateScene(&scene_, 0, 0) != 0 || !scene_) {
        TRACE(1, "CUBE error : %s", EngineErrorText().c_str());
        scene_ = nullptr;
        closeLowTex();
        return 1;
    }
    // The groups have to be known to the scene before Load reads the track below.
    for (const char* group : kRenderGroups)
        scene_->AddRenderGroup(group);
    // The track and every car loaded into it after it stay out of the device's pools in
    // a race that draws nothing.
    if (gGame.ShowsNothing())
        scene_->flags |= kSceneNeverDrawn;

    if (MarkedShadowsOff(shadows))
        scene_->SetMarkedShadowsOff(true);
    // The setting is turned around into a shift: 2 gives 0 and 0 gives 2. The cast drops any
    // fraction.
    scene_->shadowSizeShift = static_cast<int32_t>(2.0f - gPlayerFile[pf::ShadowMapSize].Get());
    scene_->shadowAmbientScale = gPlayerFile[pf::ShadowAmbientScale].Get();
    const int32_t headlights = gPlayerFile[pf::HeadlightEffects].Get();
    // The check guards the table; a value outside it leaves the scene's own headlight setting.
    if (headlights >= 0 && headlights <= 2)
        scene_->SetHeadlightSetting(kHeadlightSettings[headlights]);

    // After a failed load scene_ still points to the created scene; Post is what destroys it.
    if (scene_->Load(trackFile.c_str(), shadowFlags | kSceneLoadFlags, 1) != 0) {
        TRACE(1, "CUBE error loading TRK file %s: %s", trackFile.c_str(), EngineErrorText().c_str());
        // The archive served this load only, failed or not.
        closeLowTex();
        return 1;
    }
    // Needs the loaded track, since it looks for instances in the scene.
    Steward::FindPitBoxInstances(scene_);
    closeLowTex();
    return 0;
}

int VidMan::Post()
{
    TRACE(2, "Entered VidMan::Post()");
    gFrameRate.Release();
    // Only a scene the engine lists is the engine's to destroy.
    if (scene_ && cubeEngine::GetSceneList().Find(scene_))
        cubeEngine::DestroyScene(scene_);
    scene_ = nullptr;
    // Read again from the player file, so that a detail changed during the session counts for the
    // textures loaded after it.
    cubeEngine::SetTextureReduction(2 - gPlayerFile[pf::TextureDetail].Get());
    const std::string trackFolder = GetTrackFolder();
    if (!trackFolder.empty())
        cubeEngine::RemoveSearchPath(trackFolder.c_str(), 0);
    return 0;
}

// Returns 0 when the movie ended or was skipped, -1 when Escape ended it and 1 when it could not
// be played. It blocks until then, running its own loop of drawing, input and window messages.
int VidMan::PlayMovie(const char* fileName, bool skippable)
{
    if (!fileName)
        return 1;
    lastMovie_ = fileName;
    void* sound = beepSoundSystem::beepObjectMiles::Instance()->GetDriver();
    cubeVideo* movie = nullptr;
    // The name is tried as given first, then below the install folder; only when both fail is the
    // movie passed over.
    if (cubeEngine::OpenVideo(&movie, fileName, kVideoOpenSound, sound) != 0) {
        std::string installed = fileName;
        if (!gConfig.PrefixInstallFromFolder(installed) ||
            cubeEngine::OpenVideo(&movie, installed.c_str(), kVideoOpenSound, sound) != 0) {
            TRACE(2, "Movie not played: %s", fileName);
            return 1;
        }
    }

    HWInput::HideCursor();
    // Remembered so that music is resumed only if it was playing before; music already silent
    // stays so.
    const bool musicPaused = Sound::IsMusicPlaying();
    if (musicPaused)
        Sound::PauseMusic();
    cubeTexture* target = MenuDraw::FitMovie(movie->GetWidth(), movie->GetHeight(), true);
    movie->SetVolume(gPlayerFile[pf::MasterVolume].Get() * gPlayerFile[pf::SoundFXVolume].Get());

    constexpr int32_t kMovieCopy = kVideoCopyOnlyNew | kVideoCopyWhole;
    constexpr int kEscape = 0x01;
    constexpr float kPollSeconds = 0.05f;
    int result = 0;
    // A movie without its texture ends at once. One whose copies fail still ends when it
    // wraps to its first frame, rather than playing for ever.
    while (target) {
        const int updated = movie->UpdateTarget(target, 0, 0, kMovieCopy);
        if (updated == 1 || (updated < 0 && movie->GetCurrentFrame() == 0))
            break;
        MenuDraw::PresentMovieFrame();
        if (skippable) {
            HWInput::PollDevices(kPollSeconds);
            const KeyboardDevice& keyboard = HWInput::GetKeyboard();
            // Escape is tested before the any-key check, which it would also satisfy: the caller
            // would then get 0 and could not tell leaving from skipping.
            if (keyboard.status[kEscape] & kKeyPressedNow) {
                HWInput::BlockKey(kEscape, 0.25f);
                result = -1;
                break;
            }
            const bool anyKey = std::any_of(std::begin(keyboard.status), std::end(keyboard.status),
                                            [](uint8_t status) { return (status & kKeyPressedNow) != 0; });
            if (anyKey) {
                HWInput::PollDevices(kPollSeconds);
                break;
            }
            const MouseState& mouse = HWInput::GetMouseState();
            if (mouse.buttons[0] || mouse.buttons[1] || mouse.buttons[2]) {
                HWInput::ClearMouseButtons();
                break;
            }
        }
        // A window closed during the movie ends it; the program then quits as from any frame.
        if (gOSMan.PumpMessages() != 0)
            break;
    }

    cubeEngine::ReleaseVideo(movie);
    // The movie buffer's bytes (a whole screen's worth) would otherwise stay through the
    // menus and the race that follow: the menu buffers are made again, bare, and the
    // next movie's first frame fills its buffer anew. The quad shows the scratch buffer
    // again, as before the movie.
    MenuDraw::RestoreQuad();
    MenuDraw::DestroyBuffers();
    if (MenuDraw::CreateBuffers() != 0)
        TRACE(1, "The menu buffers could not be made again after the movie %s", fileName);
    if (musicPaused)
        Sound::ResumeMusic();
    HWInput::ShowCursor();
    return result;
}

// With alpha at 0 the fade quad is not drawn, so the colour no longer matters.
void VidMan::ResetFade() { Render::SetScreenFade(0, 0, 0, 0); }

void VidMan::Reset()
{
    // The frame rate is a separate global that owns its timers, so the assignment below would not
    // reach it. That assignment also overwrites engine_ and scene_ without going through Exit or
    // Post, which must have run first if either is still held.
    gFrameRate.Release();
    *this = VidMan{};
}

} // namespace tarn
