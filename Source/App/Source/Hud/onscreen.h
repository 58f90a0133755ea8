#pragma once
// The in-race HUD, the message centre, the track map and the TV overlay pages.
#include <cstdint>
#include <string>

namespace tarn {

class cubeFont;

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
};

class TvOverlayMan {
public:
    // ---- The overlay fonts ----
    // Font kinds: 0, 5 and any unknown kind are the theme font, drawn at the manager's
    // scale; 1, 2, 3 and 6 are fonts of their own at scale 1. Kind 4, the HUD's icon
    // font, comes with the race HUD page.
    static constexpr int kFontKindCount = 7;
    // Loads the fonts from "UIData\Fonts"; a font that does not load stays null. 0.
    static int LoadFonts();
    // The font of a kind with its scale set, loading the fonts on first use; null when
    // its file did not load.
    static cubeFont* GetFont(int kind);
    // Gives the fonts back to the engine.
    static void ReleaseFonts();
    // Pixels per reference unit of a 1024 x 768 screen; 1 until the screen is known.
    static float GetScaleX();
    static float GetScaleY();
    static void SetScale(float x, float y);

    static void ShowPitBoard(int flag);
    // Selects the letterbox-dependent header page; -1 none.
    static void SelectHeader(int index);
    static int GetSelectedHeader();
    static void Reset();

    // ---- The escape page and the monitor pages ----
    static void SetEscapePageFlag(bool on);
    static bool GetEscapePageFlag();
    // Raised when the HUD goes to mode 1.
    static void SetControlResetFlag(bool on);
    static bool GetControlResetFlag();
    // The overlay's layout is worked out again before it is next drawn (the view or the
    // screen area it covers changed). The overlay pages lay themselves out when they come;
    // until then the request is kept.
    static void SetLayoutDirty();
    static bool IsLayoutDirty();
    static constexpr int kModePageCount = 2;
    // The monitor page ids of the current game mode (kModePageCount of them, -1 for none).
    static void GetModePages(int32_t* ids);
    // Shows overlay page 0..25, or with index -1 the race HUD page. The pages come with
    // the overlay pages; until then the last request is kept.
    static void ShowPage(int32_t index, int32_t flag);
    static int32_t GetShownPage();
    static int32_t GetShownPageFlag();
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
