#pragma once
// The menu manager: the menu loop between sessions, the menu step that runs over a loaded
// session (monitor, post-race and escape pages), and the flow between menus and race.
#include <string>
#include <vector>

#include "App/Source/Menu/menuskin.h"

namespace tarn {

class Options {
public:
    // "skipoptions" anywhere in the text starts one session without menus.
    static void HandleCommandLine(const char* commandLine);
    // The menu loop between sessions: 0 when the player starts a session, 1 to quit the
    // program. Started with "skipoptions", the first call starts a session without menus
    // and every later one quits.
    static int Setup();
    // The session's restart and end: the next menu visit starts at its first frame.
    static void Restart();
    static void Post();

    // The session-menu flag: menu pages are shown over a loaded session, so the input, the
    // car, the cameras and the race frame leave the screen and the controls to the menus.
    // A change restarts the menu frame counter.
    static void SetMenuActive(bool active);
    static bool IsMenuActive();
    // Whether the player is at the race monitor. The monitor pages will raise it; until
    // they come it holds what was set.
    static bool IsMonitorOpen();
    static void SetMonitorOpen(bool open);
    // Set once a lesson's result has been shown long enough: the menus may take over.
    static void SetLessonResultShown(bool shown);
    static bool IsLessonResultShown();
    // Ends the loop of Setup at the end of the current frame, which then returns 0.
    static void LeaveMenuLoop();
    // Asks the race frame to reset every slot and restart the session.
    static void RequestSessionReset();
    // The same, showing the post-race pages after the reset.
    static bool RequestResetAndPostRace();
    // Asks the race frame to end the session (a lost connection does).
    static void RequestSessionEnd();
    // A network start bypasses the menus: Setup returns at once and the race frame ends
    // the session instead of showing menus.
    static void SkipMenus();
    // The program quits after the session.
    static void RequestQuit();
    // A text the menus hand on to a later page: why a connection was lost, what leaving
    // an event means.
    static void SetMenuText(const char* text);
    static const char* GetMenuText();
    // The skip-options mode: 0, or 2 when started with "skipoptions".
    static int SkipOptions();
    // While above 0 the escape control is ignored in a multiplayer session.
    static void SetEscapeHoldOff(float seconds);
    // Leaving the race for the post-race pages: 1 at the next race frame, 2 a frame later
    // (the one-by-one start's grid page closing asks for that).
    static void SetPendingPageChange(int change);

    // The in-session step of every race frame: 4 restarts the session, 6 ends it, else
    // the game state.
    static int RunRaceFrame();
    // Starts the end-of-session countdown, after which the post-race pages come.
    static int StartEndCountdown();
    // Whether the player's finish ends the session.
    static int CheckSessionEnd();
    // True when the input's device mask has those bits and the control is held.
    static bool IsControlHeld(int control, int deviceMask);

    // The page flow between menus and race.
    static int PrepareGameMode();
    static int EnterPreRace();
    static int EnterPostRace(bool showPages);
    static int ShowMonitorPage();
    static int ReturnToMainMenu();
    // -1 for the session after the current one; 0 done, 1 refused.
    static int GoToSession(int sessionType);
    static int BeginRaceWeekend();
    static int FinishRaceWeekend();
    static int PlayConstructorsMovie();
    static int PlayTrackMovie();
    static int StartChampionship();
    static int ResumeChampionship();
    static int SelectSeasonRaceTrack();
    // Before continuing a saved championship: its next race's track becomes the current
    // one and the track's movie plays; 1 without a season.
    static int PrepareChampionshipEvent();
    static int EnterSessionMenus();
    static int EnterMainMenus();
    static int SyncTripleHeadSetting();
    static void PostMultiplayerMessage(const char* text);
    static void OnLapCompleted(int slot);
    static void OnSlotFinished(int slot);
    // The one place where a session's results reach the season, once per session.
    static void FinishSession();

    // How many sessions were prepared and finished since the last reset.
    static int GetSessionStartCount();
    static int GetSessionFinishCount();
    static void Reset();
};

void SetLoadingText(const char* text);
// The loading screen's text as last set.
const char* GetLoadingText();

// The class page's named car filters: the object that holds their five named events
// (carfilters.cpp). Made on first use; ReleaseShared deletes it at exit.
class CarFilterWidgets {
public:
    static CarFilterWidgets* Instance();
    static void ReleaseShared();
    // Registers "CARFILTER_CREATE", "CARFILTER_RENAME", "CARFILTER_DELETE",
    // "CARFILTER_USEFILTER" and "CARFILTER_SAVEFILTER".
    void RegisterEvents();
};

} // namespace tarn
