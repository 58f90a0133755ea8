#pragma once
// The in-race HUD, the message centre, the track map and the TV overlay pages.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

class ScreenQuad;
class Slot;
class Vehicle;
class cubeInstance;

// One point the HUD labels on screen: a car's driver label or a grid or pit spot.
struct HudTarget {
    Slot* slot = nullptr;
    float distance = 0.0f;      // from the camera, for the scale
    float shownDistance = 0.0f; // printed beside an arrow
    float x = 0.0f;
    float y = 0.0f;
    uint32_t textColour = 0xFFFFFFFF;
};

// The manager of everything drawn over the 3D view while a session runs: the HUD mode,
// the per-frame HUD step (overlays, indicators, instruments, driver labels, the grid and
// pit spot arrows, the network icons) and the timing texts that the dashes and the
// overlay pages print. One global state, reset by Reset.
class OnScreen {
public:
    // ---- Life cycle ----
    static void Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void Update();
    // Redraws the cockpit's dash displays and dial needles for the viewed car: a step of
    // Update, and of the menus' live race view, which shows the race without running it.
    static void UpdateCockpitDisplays();
    // Back to the state at program start: mode 0, no sprites (tests).
    static void Reset();

    // ---- HUD mode (0..5) ----
    // 0 driving, 1 key hold, 2..4 the dash's text pages, 5 the escape menu.
    static constexpr int32_t kHudModeKeyHold = 1;
    static constexpr int32_t kHudModeEscapePage = 5;
    static void SetHudMode(int32_t mode);
    static int32_t GetHudMode();
    // The mode current before the last change when it was a dash page (2..4), else 0.
    static int32_t GetPreviousDashMode();
    // The message the escape page shows in mode 5 (the driving school's 100, 101, 200
    // and 300: the lesson's state in observe, training and attempt mode).
    static void SetHudMessage(int32_t message);
    static int32_t GetHudMessage();
    // The kind of the escape-menu button released last (0 before any).
    static void SetLastEscMenuChoice(int32_t kind);
    static int32_t GetLastEscMenuChoice();

    // ---- What the steward and the menus tell the HUD ----
    // Set while an on-screen page takes the mouse for itself: the car's mouse
    // adjustments let go of it.
    static void SetInputBlocked(bool blocked);
    static bool IsInputBlocked();
    // The reason code the escape menu page reads; callers store it before mode 5.
    static void SetMenuReason(int32_t reason);
    static int32_t GetMenuReason();
    // The steward's reset request: 1 asked, 4 handled (every restart sets 4).
    static constexpr int32_t kStewardResetAsked = 1;
    static constexpr int32_t kStewardStepHandled = 4;
    static void SetStewardStep(int32_t step);
    static int32_t GetStewardStep();
    // The grid-spot arrow to draw this frame: 0 while the player's car is away from its
    // grid spot, 1 when it stands in it; -1 none. Every drawing puts it back to -1.
    static void SetGridArrowRequest(int32_t kind);
    static int32_t GetGridArrowRequest();

    // ---- Sprites and arrows ----
    static constexpr int kSpriteLabelBackground = 0;
    static constexpr int kSpriteLagIcon = 1;
    static constexpr int kSpriteNextTrack = 2;
    static constexpr int kSpriteNextSession = 3;
    static constexpr int kSpriteCount = 4;
    static constexpr int kArrowKinds = 3;
    // Index 0..3 creates that sprite when absent; -1 creates all four and arrow 0.
    static void CreateHudSprites(int index);
    static void ReleaseHudSprites();
    // Null when absent (not loaded, or its picture did not load).
    static ScreenQuad* GetSprite(int index);
    static ScreenQuad* GetArrow(int kind);
    // The viewed car's pit display, each frame while the player's car is in the pit lane:
    // kind 0 white, 1 green, 2 red.
    static void DrawPitSpotArrow(int kind);
    // The arrow of a kind over a target with its distance; kinds without a picture draw
    // nothing.
    static void DrawMarkerArrow(const HudTarget& target, int kind);

    // ---- Colours (ARGB) ----
    // Each channel (1 - t) a + t b, truncated; t clamped to 0..1.
    static uint32_t BlendColour(uint32_t a, uint32_t b, float t);
    // A triangle wave of period 1 s from a to b and back, shifted by phase seconds.
    static uint32_t BlinkColour(uint32_t a, uint32_t b, float phase);

    // ---- Timing texts of the viewed car ----
    // Each writes into out (size bytes, at least kTextSize) and returns 0. A formatter
    // writes its placeholder first, so a text it cannot make leaves the placeholder.
    static constexpr size_t kTextSize = 24;
    static constexpr const char* kLongPlaceholder = " -:--.---";
    static constexpr const char* kShortPlaceholder = " -:--.-";
    static void SplitMinutes(float t, int32_t* minutes, float* seconds);
    static void SplitHours(float t, int32_t* hours, int32_t* minutes, float* seconds);
    // The gap from the car ahead to the car behind: 0 with the seconds or whole laps, 1
    // when there is no answer.
    static int GetGap(Slot* ahead, Slot* behind, float* seconds, int32_t* laps);
    static int FormatLapTimeShort(char* out, size_t size);
    static int FormatLapTime(char* out, size_t size);
    static int FormatBestLapTime(char* out, size_t size);
    static int FormatBestLapTimeShort(char* out, size_t size);
    static int FormatSplitDelta(char* out, size_t size);
    static int FormatSplitDeltaShort(char* out, size_t size);
    static int FormatGapAhead(char* out, size_t size);
    static int FormatGapAheadShort(char* out, size_t size);
    static int FormatGapBehind(char* out, size_t size);
    static int FormatGapBehindShort(char* out, size_t size);
    static int FormatLapCounter(char* out, size_t size);
    static int FormatTemperature(float celsius, char* out, size_t size);
    static int32_t GetGear();
    static float GetSpeedKph();
    static float GetSpeedMph();
    static int IsInPitLane();
    static bool HasPenalty();
    static bool IsDisqualified();
    static bool IsInYellowZone();
    static bool HasBlueFlag();
    // These two also tell the pit radio when the viewed car is driven by a local human.
    static bool IsEngineOverheating();
    static bool IsFuelLow();
    static bool IsCarInTrouble();
};

} // namespace tarn
