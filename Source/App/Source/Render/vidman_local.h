#pragma once
// What only the video manager's own files use: the frame-rate monitor that VidMan::Present
// reads and Ctrl+F toggles.
#include <cstdint>

#include "App/Source/Render/vidman.h"
#include "Framework/Timer.h"

namespace tarn {

// The frame-rate monitor: a stopwatch and a frame timer that VidMan::Present reads
// every frame, and a display mode that Ctrl+F toggles. Nothing draws its readings yet.
class FrameRate {
public:
    // The frame timer: a Timer whose only addition is its virtual destructor.
    class FRTimer : public Timer {
    public:
        ~FRTimer() override = default;
    };

    static constexpr int32_t kStateInitialised = 2;
    static constexpr int32_t kDisplayShown = 2;
    static constexpr float kNoFrameYet = 3.4028235e38f;

    FrameRate() = default;
    ~FrameRate() { Release(); }
    FrameRate(const FrameRate&) = delete;
    FrameRate& operator=(const FrameRate&) = delete;

    // Initialised, shown, counters cleared, the stopwatch and the frame timer made, the
    // settings 900, 2, 640, 20; and the menus' folder leaves the engine's search paths.
    void Init();
    // Destroys the stopwatch and the frame timer and clears every field.
    void Release();
    bool IsInitialised() const { return state == kStateInitialised; }
    // Ctrl+F: shown and hidden in turn, measuring afresh.
    void ToggleDisplay();
    // The stopwatch starts again and the second counter is cleared.
    void Restart();

    int32_t state = 0;
    int32_t display = 0;
    int32_t counters[2] = {};
    float shortestFrame = kNoFrameYet;
    int32_t spare = 0;
    HiResTimer* stopwatch = nullptr;
    float lastFrameTime = 0.0f;
    float stopwatchReading = 0.0f;
    int32_t settings[4] = {};
    uint8_t flag = 0;
    FRTimer* frameTimer = nullptr;
};

extern FrameRate gFrameRate;

} // namespace tarn
