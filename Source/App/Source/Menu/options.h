#pragma once
// The menus: the loop between sessions, the in-race menu step and the menu screens.
#include <string>
#include <vector>

#include "App/Source/Menu/menuskin.h"

namespace tarn {

class Options {
public:
    static void ParseCommandLine(const char* commandLine);
    // The menu loop between sessions: 0 when the player starts a session, nonzero to
    // quit the program. Started with "skipoptions", the first call starts a session
    // without menus and every later one quits.
    static int Setup();
    // One in-race menu step: 4 restarts the session, 6 ends it, else the game state.
    static int RunInRaceMenu();
    static void RestartSession();
    static void EndSession();
    static int ShowMonitorPage();
    // Whether the local player sits in the in-race monitor; the monitor page is not
    // built yet, so nobody does.
    static bool IsMonitorOpen() { return false; }

    static bool IsInRaceMenuOpen();
    static void SetInRaceMenuOpen(bool open);
    // Set when the player starts a session; Setup then leaves its loop.
    static void SetExitFlag(bool set);
    static bool GetExitFlag();
    // The in-race menu's restart and end-of-session choices, taken at its next step.
    static void RequestRestart();
    // The session reset a race asks for from the HUD: the same pending restart.
    static void RequestSessionReset() { RequestRestart(); }
    static void RequestEndSession();
    // Started with "skipoptions": there are no menus to end the session by, so a close
    // request of the window ends it.
    static bool SkipOptions();
    // The menus are open (or closed): the wheel lights idle and the car reads no
    // controls meanwhile.
    static void SetMenuActive(bool active);
    static bool IsMenuActive();
    // Sets up and starts the session of the player file's current game mode, after the
    // menu loop's exit flag is set.
    static void StartSession();
    // The return from a session to the menus: a championship season takes the result of
    // a qualifying or race session that has counted.
    static void FinishSession();
    // How often each was asked for since the last reset.
    static int GetSessionStartCount();
    static int GetSessionFinishCount();
    static void Reset();

    // What the race tells the menus: a car finished, a race lap was completed, the
    // player's timed session is over. The pages that react come with the in-race menus;
    // until then each is counted, with the last slot named.
    static void OnCarFinished(int slot);
    static void OnLapCompleted(int slot);
    static void OnSessionTimeUp();
    struct RaceReports {
        int carsFinished = 0;
        int lapsCompleted = 0;
        int sessionTimeUps = 0;
        int lastSlot = -1;
    };
    static const RaceReports& GetRaceReports();

    // ---- The way between the menus and the race (options_flow.cpp) ----
    // A session was chosen: the session-menu flag, the control set and the difficulty of
    // the game mode, and the session's starting values. 0.
    static int PrepareGameMode();
    // From the session menus into the car; the pre-race movie's result (a failed movie
    // counts as 0).
    static int EnterPreRace();
    // From the car to the session menus, with the post-race pages when showPages is set.
    static int EnterPostRace(bool showPages);
    // Back to the main menus, leaving a running session. 0.
    static int ReturnToMainMenu();
    // Moves a race weekend to a session type, or with -1 to the session that follows;
    // 0 done, 1 refused.
    static int GoToSession(int32_t type);
    static int BeginRaceWeekend();
    static int FinishRaceWeekend();
    static int PlayConstructorsMovie();
    // The movie of the current track; 1 without a current track.
    static int PlayTrackMovie();
    // -1 without a season.
    static int StartChampionship();
    static int ResumeChampionship();
    // 1 without a season.
    static int SelectSeasonRaceTrack();
    static int EnterSessionMenus();
    static int EnterMainMenus();
    static int SyncTripleHeadSetting();
    static void PostMultiplayerMessage(const char* text);
    static void OnSlotFinished(int slot);
    static int StartEndCountdown();
};

void SetLoadingText(const char* text);
// The loading screen's text as last set.
const char* GetLoadingText();

class CarFilterWidgets {
public:
    static void ReleaseShared();
};

} // namespace tarn
