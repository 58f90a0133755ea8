#pragma once
// The in-race HUD, the message centre, the track map and the TV overlay pages.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

class Slot;

class OnScreen {
public:
    static void Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void Update();

    // ---- HUD mode (0..5) ----
    // Mode 5 is the escape page: entering it keeps the mode it was entered from, and
    // mode 1 raises the overlay manager's control-reset flag.
    static constexpr int32_t kHudModeEscapePage = 5;
    static void SetHudMode(int32_t mode);
    static int32_t GetHudMode();
    // The mode that was current when mode 5 was entered.
    static int32_t GetSavedHudMode();
    static void ResetHudMode();

    // The short gap from a car to the car ahead ("-8.4"); " -:--.-" while there is none.
    static void FormatGapAheadShort(const Slot* car, char* buffer, size_t size);
};

// What the steward tells the HUD: the player's grid-spot test during the formation lap
// and the state of the player's request to reset the session (1 asked, 4 handled).
class HudState {
public:
    static constexpr int32_t kResetRequested = 1;
    static constexpr int32_t kResetHandled = 4;
    static void SetGridSpotResult(bool onSpot);
    static bool GetGridSpotResult();
    static void SetResetRequest(int32_t state);
    static int32_t GetResetRequest();
    static void Reset();
};

class TrackMap {
public:
    static bool Create();
    static void SetSize(float a, float b);
    static void SetOpacity(float opacity);
    static void SetShown(bool shown);
    static bool IsShown();
    static void Release();
    // Whether the map turns with the viewed car, its step with the frame time, and the
    // view put back to its start. The map itself comes later; these keep what they got.
    static void SetRotating(bool rotating);
    static bool IsRotating();
    static void Step(float dt);
    static float GetSteppedTime();
    static void ResetView();
    static int GetViewResets();
    static void Reset();
};

class CornerIndicators {
public:
    static void Load();
    static void Reset();
    static void Release();
};

// The corner display of the local player's car: told each corner line (100..117) the car
// crosses.
class CornerHud {
public:
    static void ShowCorner(int32_t line);
    // The last corner line shown (-1 none) and how many were shown since the reset.
    static int32_t GetLastCorner();
    static int GetShownCount();
    static void Reset();
};

class PitExitIndicators {
public:
    static void Load();
    static void Reset();
    static void Release();
};

} // namespace tarn
