#pragma once
// The TV overlay manager: the one owner of the television-style pages drawn over the race
// picture (the race HUD page, the numbered pages, the letterbox headers, the pit board, the
// escape menu and the driving-school page), their fonts and their background quads. It
// decides which numbered page may show (a priority rule and a short show delay) and runs
// the pages every frame.
#include <cstddef>
#include <cstdint>

namespace tarn {

class cubeFont;
class ScreenQuad;
class TvOverlayPageBase;

class TvOverlayMan {
public:
    // ---- Numbers of the pages ----
    // The numbered pages 0..25; the cinematic scripts' "Overlay" values are these numbers.
    static constexpr int kPageCount = 26;
    // The race HUD page is addressed as page -1.
    static constexpr int kRaceHudPage = -1;
    static constexpr int kHeaderCount = 3;
    // A layout memory that was never placed.
    static constexpr int kLayoutNever = 8;
    // The HUD layouts run 0..7.
    static constexpr int kHudLayoutCount = 8;
    // Seconds a page is held back after a request that is not immediate.
    static constexpr float kShowDelay = 0.5f;

    // ---- Session life ----
    // Session load: releases what the last session left, then loads the fonts, the
    // background quads and the pages of the current game mode. 0.
    static int Init();
    // Makes the pages the current game mode allows, the headers and the fixed pages. 0.
    static long CreateOverlays();
    // Gives back the fonts, the background quads and every page.
    static void Release();
    // Every numbered page and the pit board start again (elapsed time 0, their OnShow).
    static void ResetPages();
    // The per-frame step: current page, header, HUD layout, track map, race HUD page,
    // the two toggle controls, the replay HUD correction, cursor and escape menu, pit board.
    static void Update();
    // Back to the state the program starts with (tests and program restarts).
    static void Reset();

    // ---- Pages ----
    // Whether a game mode has page index (0..25). Modes outside 0..10 have none.
    static bool IsPageAllowed(int index, int gameMode);
    // Starts page index (-1 the race HUD page): 0 started, 1 refused. An index outside
    // -1..25 is refused without reading a page.
    static int ShowPage(int index, bool immediate);
    // 100, 53, 52, 51, 50 or 49 for the pages 0..25; 0 for every other index.
    static int GetPriority(int index);
    // When the current page lets itself be taken down at the next subject, it goes.
    static void HideIfInterruptible();
    // The numbered page being shown: 0..25, or -1 for none (or the race HUD page).
    static int GetCurrentPage();
    // The page object of index (-1 the race HUD page); null where none was made.
    static TvOverlayPageBase* GetPage(int index);
    static float GetShowDelay();

    // ---- Letterbox headers (0 instant replay, 1 demo mode, 2 pit timer) ----
    // Takes index when it is -1 or a header that exists; returns index.
    static int SelectHeader(int index);
    static int GetSelectedHeader();
    static TvOverlayPageBase* GetHeader(int index);

    // ---- Fixed pages ----
    static TvOverlayPageBase* GetRaceHudPage();
    static TvOverlayPageBase* GetPitBoardPage();
    static TvOverlayPageBase* GetEscMenuPage();
    static TvOverlayPageBase* GetDrivingSchoolPage();

    // ---- Flags ----
    // Raised by the camera manager; until then the race HUD is not drawn and the HUD
    // layout counts as 0.
    static void SetHudAllowed(bool allowed);
    static bool IsHudAllowed();
    // 1 while the driving school's lesson page holds the camera keys.
    static void SetDrivingSchoolFlag(int32_t flag);
    static int32_t GetDrivingSchoolFlag();
    // Switches mouse look off, then shows or hides the escape menu.
    static void SetEscMenuShown(bool shown);
    static bool IsEscMenuShown();
    // Raised by HUD mode 1 and read by the video manager; this manager never reads it.
    static void SetHudMarker(bool on);
    static bool GetHudMarker();
    // The HUD layout of this frame, 0..7.
    static int GetHudLayout();

    // ---- The pit board ----
    // Showing it first takes the gap to the car ahead and the viewed car's position.
    static void ShowPitBoard(bool show);
    static bool IsPitBoardShown();
    static bool IsPitWindowShown();
    static int GetPitBoardPosition();
    // Keeps the gap text the pit board shows (cut to fit); " -:--.-", no car ahead, is
    // kept as blanks.
    static void SetGapText(const char* text);
    // Prints the gap text captured for the pit board into buffer (size bytes, at least 1).
    static void GetGapText(char* buffer, size_t size);

    // ---- Background quads ----
    // Kinds 0..15 (a page's background kind); kinds without a picture have no quad.
    static constexpr int kBackgroundKindCount = 16;
    // Loads the quad of a kind (and its texture) for the screen of this session. 0.
    static int LoadBackground(int kind);
    // Draws the quad of a kind: 0 drawn, 1 not.
    static int DrawBackground(int kind);
    // The quad of a kind; null while none is loaded.
    static const ScreenQuad* GetBackground(int kind);
    // A car may bring its own overlay pictures in an archive beside its file: the car
    // file's path with the file name's extension replaced. False, with an empty name,
    // when the path is empty or the name does not fit size bytes.
    static constexpr const char* kCockpitArchiveSuffix = "_CPIT.ZRK";
    static bool GetCockpitArchiveName(const char* vehiclePath, char* out, size_t size);

    // ---- Screen ----
    // The left edge of the middle screen in triple-screen layout, else 0 (pixels).
    static float GetScreenLeft();
    // The replay menu page's vertical offset while a replay is viewed, else 0.
    static float GetReplayOffset();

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
    // The searches of the engine's font list GetFont made so far, to see that a font is
    // still there.
    static uint32_t FontListSearches();
    // The screen that the overlay's places and sizes, and those of the HUD drawn with it,
    // are given for.
    static constexpr float kReferenceWidth = 1024.0f;
    static constexpr float kReferenceHeight = 768.0f;
    // Pixels per reference unit of a 1024 x 768 screen; 1 until the screen is known.
    static float GetScaleX();
    static float GetScaleY();
    static void SetScale(float x, float y);

    // ---- Kept for later pages ----
    // The overlay's layout is worked out again before it is next drawn (the view or the
    // screen area it covers changed); the race HUD page places its pictures again. The
    // camera's request also allows the race HUD (SetHudAllowed (true)).
    static void SetLayoutDirty();
    static bool IsLayoutDirty();
    // The race HUD page has placed its pictures again.
    static void ClearLayoutDirty();
};

// The escape menu's choice ids of the current game mode: first, last and (when asked
// for) the preset. Driving-school mode 4 and above leave them as they are, but a set
// challenge result still lowers last. The escape menu's page has them.
void GetEscMenuChoiceRange(int32_t* first, int32_t* last, int32_t* preset);

} // namespace tarn
