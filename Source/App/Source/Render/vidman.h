#pragma once
// The video manager (device, window, frames and the session clocks) and the render
// module.
#include <chrono>
#include <cstdint>

namespace tarn {

class cubeScene;

class VidMan {
public:
    int Enter();
    void Setup();
    int Init();
    void Restart();
    void Post();
    void Exit();
    void BeginFrame();
    void EndFrame();
    void Present(int argument);
    void RunFrame();
    bool SelectAdapter(int index);
    void PlayMovie(const char* fileName, bool skippable);
    void ResetClock(double time);

    double GetFrameTimeStep() const { return frameTimeStep_; }
    // The frame's step as input, the network and the admin console take it.
    double GetInputTimeStep() const { return inputTimeStep_; }
    // Tests and tools that run frames without the wall clock set the frame's step.
    void SetFrameTimeStep(double step) { frameTimeStep_ = step; }
    void SetInputTimeStep(double step) { inputTimeStep_ = step; }
    void SetRunningClock(double seconds) { runningClock_ = seconds; }
    void SetFrameCount(int32_t frames) { frameCount_ = frames; }
    void SetScreenSize(int32_t width, int32_t height)
    {
        width_ = width;
        height_ = height;
    }
    double GetSessionClock() const { return sessionClock_; }
    double GetRunningClock() const { return runningClock_; }
    int32_t GetFrameCount() const { return frameCount_; }
    // How fast game time runs against the wall clock: 1 normally.
    float GetTimeScale() const { return timeScale_; }
    void SetTimeScale(float scale) { timeScale_ = scale; }
    int32_t GetScreenWidth() const { return width_; }
    int32_t GetScreenHeight() const { return height_; }
    bool IsWindowed() const { return windowed_; }
    int GetPresentCount() const { return presents_; }
    bool IsInFrame() const { return inFrame_; }
    // The engine scene of the loaded track; null between sessions.
    cubeScene* GetTrackScene() const { return trackScene_; }
    void SetTrackScene(cubeScene* scene) { trackScene_ = scene; }
    void Reset();

private:
    using Clock = std::chrono::steady_clock;
    double frameTimeStep_ = 0.0;
    double inputTimeStep_ = 0.0;
    double sessionClock_ = 0.0;
    double runningClock_ = 0.0;
    float timeScale_ = 1.0f;
    int32_t frameCount_ = 0;
    int32_t width_ = 1280;
    int32_t height_ = 720;
    bool windowed_ = true;
    bool entered_ = false;
    bool inFrame_ = false;
    int presents_ = 0;
    Clock::time_point lastFrame_{};
    bool haveLastFrame_ = false;
    cubeScene* trackScene_ = nullptr;
};

extern VidMan gVidMan;

class Render {
public:
    static void Init();
    static void Restart();
    static void Post();
    static void Frame();
};

class ReflectedViewsMgr {
public:
    static void Setup();
    static void Restart();
    static void Update();
};

} // namespace tarn
