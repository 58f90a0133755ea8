#pragma once
// The video manager: the one place that starts and stops the 3D engine, chooses the
// display adapter and mode (and sets them up by itself where none is configured),
// opens, closes and presents every frame, keeps the game's clocks (real frame time,
// scaled game frame time, pause, slow motion and fast forward) and owns the track scene
// of the running session. Beside it the render module (render.h); the frame-rate monitor
// that only the video manager reads is in vidman_local.h.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Timer.h"

namespace tarn {

class cubeAdapter;
class cubeEngine;
class cubeScene;

class VidMan {
public:
    // The engine's init record and the shader files.
    static constexpr const char* kShaderArchive = ".\\Shaders\\gfx.mas";
    static constexpr const char* kShaderFolder = ".\\Shaders\\";
    // One frame at 59.96 Hz: the frame time while video is captured.
    static constexpr double kCaptureFrameTime = 0.01667778519012675;
    // The longest step the simulation is handed.
    static constexpr double kMaxGameFrameTime = 0.5;
    // The time scales: normal, fast forward and slow motion (a float's 0.12).
    static constexpr double kNormalTime = 1.0;
    static constexpr double kFastForward = 30.0;
    static constexpr double kSlowMotion = static_cast<double>(0.12f);
    // Modes at least this much wider than high span three monitors.
    static constexpr double kTripleScreenAspect = 3.6;
    static constexpr int kNameSize = 256;

    // ---- Life cycle ----
    // Starts the engine and opens the display; 0, or 1 when the game cannot run.
    int Enter();
    void Setup();
    // Loads the session's track scene; 0, or 1 when it cannot be loaded.
    int Init();
    void Restart();
    // Releases the track scene.
    int Post();
    void Exit();

    // ---- Adapters and modes ----
    // False when the index is not one of the engine's adapters; else that adapter
    // becomes the current one.
    bool SelectAdapter(int index);
    // False without a current adapter or when it has no such mode; outputs may be null.
    bool GetModeInfo(int mode, int32_t* width, int32_t* height, int32_t* format, int32_t* refresh) const;
    // Bits per pixel of Config.ini's VIDEOMODE on the current adapter; 16 without one.
    int GetModeBitDepth() const;
    // The index of the mode with all four values, searching the current adapter first
    // and leaving the adapter it was found on current; -1 when no adapter has it.
    int FindMode(int width, int height, int format, int refresh);
    // 0 and the mode is the chosen one; 1 (nothing changed) when no adapter has it.
    int SelectMode(int width, int height, int format, int refresh);
    // Applies the chosen mode on the current adapter; always 0: a failure is traced and
    // callers test cubeEngine::GetCurrentAdapter.
    int SetVideoMode(int modeIndex);
    // The engine's multisample bits for a Config.ini FSAA value; 0 for no multisampling.
    static uint32_t MultisampleBits(int fsaa);
    // The scene load flags of a "Shadows" option value (0..4; others give none), and
    // whether a scene loaded now keeps its own-texture shadows off: with option 1, and
    // in heavy weather (weather mode 3, or 2 with more than half the rain amount).
    static uint32_t ShadowLoadFlags(int32_t shadows);
    static bool MarkedShadowsOff(int32_t shadows);
    int GetAdapterIndex() const { return adapterIndex_; }
    cubeAdapter* GetAdapter() const { return adapter_; }
    int GetModeIndex() const { return modeIndex_; }
    int32_t GetScreenFormat() const { return format_; }
    int32_t GetRefreshRate() const { return refresh_; }
    bool IsTripleScreen() const { return tripleScreen_; }
    // Set from the mode's aspect when the video starts; tests without video set it.
    void SetTripleScreen(bool on) { tripleScreen_ = on; }
    // The menus and movies fill the screen on both axes instead of keeping their aspect.
    bool IsStretch() const { return stretch_; }
    void SetStretch(bool on) { stretch_ = on; }

    // ---- Frames ----
    void BeginFrame();
    // Ends the frame on the device, drawing a pending screen fade.
    void EndFrame();
    // Presents the frame; the device's result (-2: it had been lost and is back).
    int Present(bool menuFrame);
    bool IsInFrame() const { return inFrame_; }
    int GetPresentCount() const { return presents_; }
    // Set by a present that brought a lost device back; the next UpdateFrame clears it.
    bool IsDeviceLost() const { return deviceLost_; }
    // Owners of render-target contents, which a lost device takes with it, are told when it
    // is back so that they draw them again. A handler is registered once.
    using DeviceResetHandler = void (*)();
    void AddDeviceResetHandler(DeviceResetHandler handler);
    void RemoveDeviceResetHandler(DeviceResetHandler handler);
    void NotifyDeviceReset();

    // ---- The race frame and the clocks ----
    // Once per race frame after the scene is drawn: the developer keys, video capture,
    // Escape and pause, and the clocks.
    void UpdateFrame();
    // For the menus: the real frame time becomes the game frame time too.
    void UpdateFrameTime();
    // Game time = seconds; the stopwatch and engine frame timers 0 and 1 start again.
    // The running clock goes on.
    void ResetClock(double seconds);
    // Takes the time the stopwatch has interpolated into the game time and starts the
    // stopwatch again. Called as a pause begins or ends: a paused game reads no
    // stopwatch, so one left running would hand the whole pause to the first frame after
    // it, and the world would run that far ahead and then wait for the clock.
    void SettleClock();
    // Kind 0 normal, 1 fast forward, 2 slow motion; other kinds change nothing.
    void SetTimeScale(int32_t kind);
    // Pauses or resumes the game and its sounds, where the session allows it.
    void TogglePause();
    // Plays a full-screen movie and waits for its end: 0 played, or skipped by a key or a
    // mouse button; -1 skipped by Escape; 1 when the movie cannot be opened (named in the
    // trace). The last name asked for is kept.
    int PlayMovie(const char* fileName, bool skippable);
    const std::string& GetLastMovie() const { return lastMovie_; }
    // The escape menu's choice ids taken when it last opened (first, last, preset), for
    // its buttons; -1 before it has opened.
    int32_t GetEscMenuChoice(int index) const { return index >= 0 && index < 3 ? escMenuChoices_[index] : -1; }
    // Takes down a screen fade left from the menus, so that the race starts unveiled.
    void ResetFade();

    // The scaled step handed to the simulation (0 while paused).
    double GetFrameTimeStep() const { return gameFrameTime_; }
    // The real duration of the frame, as input, the network and the admin console take it.
    double GetInputTimeStep() const { return inputTimeStep_; }
    // The game time, interpolated since its last step by the stopwatch.
    double GetSessionClock();
    // The sum of the real frame times since the session started.
    double GetRunningClock() const { return realTime_; }
    int32_t GetFrameCount() const { return frameCounter_; }
    double GetTimeScale() const { return timeScale_; }
    // Tests and tools that run frames without the wall clock set the clocks directly.
    void SetFrameTimeStep(double step) { gameFrameTime_ = step; }
    void SetInputTimeStep(double step) { inputTimeStep_ = step; }
    void SetRunningClock(double seconds) { realTime_ = seconds; }
    void SetFrameCount(int32_t frames) { frameCounter_ = frames; }
    void SetTimeScaleValue(double scale) { timeScale_ = scale; }
    // The stopwatch that carries the session clock between frames. A run that drives the
    // engine's frame timer from a counter of its own gives the stopwatch the same counter,
    // so that no wall time enters the session.
    HiResTimer& GetStopwatch() { return stopwatch_; }

    // ---- Video capture ----
    bool IsCapturing() const { return capturing_; }
    int32_t GetCaptureFrame() const { return captureFrame_; }
    // The running capture's folder below the user folder, as the game names it
    // ("VidCaps\\..."); empty before the first capture.
    const char* GetCaptureFolder() const { return captureFolder_; }
    // The same as a path of this system.
    std::string GetCaptureFolderPath() const;

    // ---- Screen ----
    void SetScreenSize(int32_t width, int32_t height)
    {
        width_ = width;
        height_ = height;
    }
    int32_t GetScreenWidth() const { return width_; }
    int32_t GetScreenHeight() const { return height_; }
    bool IsWindowed() const { return windowed_ != 0; }

    // ---- The track scene ----
    // The engine scene of the loaded track; null between sessions.
    cubeScene* GetTrackScene() const { return scene_; }
    void SetTrackScene(cubeScene* scene) { scene_ = scene; }
    // The folder of the session's track as the search paths take it; empty when the
    // track index is out of range or the name does not fit.
    static std::string GetTrackFolder();
    // The reduced texture archive of a scene file: the name without its extension, with
    // "_LowTex.ZRK"; empty when the name does not fit.
    static std::string GetLowTexArchiveName(const char* trackFile);

    void Reset();

private:
    // Steps 3 to 5 of Enter: the configured adapter, its identifier and the mode.
    bool TakeConfiguredMode();
    // In place of the external configuration tool: chooses adapter 0 and a mode from
    // what the display reports and writes them into Config.ini; false when there is no
    // adapter or no mode.
    bool SetUpVideo();
    int FailVideo();
    void ToggleCapture();
    void HandleEscape();

    cubeEngine* engine_ = nullptr;
    cubeAdapter* adapter_ = nullptr;
    int32_t adapterIndex_ = 0;
    int32_t modeIndex_ = 0;
    int32_t width_ = 1280;
    int32_t height_ = 720;
    int32_t format_ = 8;
    int32_t refresh_ = 0;
    int32_t windowed_ = 1;
    bool tripleScreen_ = false;
    bool stretch_ = false;
    bool windowMade_ = false;
    uint8_t sessionFramesStarted_ = 0;
    bool deviceLost_ = false;
    std::vector<DeviceResetHandler> deviceResetHandlers_;
    bool capturing_ = false;
    int32_t captureFrame_ = 0;
    char captureFolder_[kNameSize] = {};
    int32_t frameCounter_ = 0;
    cubeScene* scene_ = nullptr;
    double frameTime_ = 0.0;
    double gameFrameTime_ = 0.0;
    double gameTime_ = 0.0;
    double realTime_ = 0.0;
    double timeScale_ = kNormalTime;
    double inputTimeStep_ = 0.0;
    // Restarted at every game-time step: the time since the last one.
    HiResTimer stopwatch_;
    bool inFrame_ = false;
    int presents_ = 0;
    std::string lastMovie_;
    // The escape menu's first, last and preset choice ids, taken when it opens.
    int32_t escMenuChoices_[3] = {-1, -1, -1};
};

extern VidMan gVidMan;

} // namespace tarn
