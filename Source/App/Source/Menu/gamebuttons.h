#pragma once
// The buttons that carry the player between the menus and the sessions: choosing a game
// mode, the page that fits it, starting the chosen event, getting into the car, moving on
// to the next session of a weekend, ending or restarting a session or a weekend, and the
// page after a race. Each is a two-caption button; the factory gives each its type.
//
// A button's release hook decides whether its RELEASE actions from the menu file run
// after it: 0 lets them run, anything else (these return -1 or 1) suppresses them.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

// Chooses a game mode (its kind) and copies the settings that belong to it.
class Options_SelectGameModeButton : public Options_MultiLineButton {
public:
    explicit Options_SelectGameModeButton(int32_t kind);
    int OnReleaseHook() override;
    // The multiplayer button shows the join failure of a lost connection.
    int OnUpdateHook() override;
    int32_t GetKind() const { return kind; }

protected:
    int32_t kind;
};

// Leads to the driving school while the championship is still locked.
class Options_ButtonChampLocked : public Options_SelectGameModeButton {
public:
    Options_ButtonChampLocked();
    int OnUpdateHook() override;
};

// The championship button of a race that is still locked.
class Options_ButtonTrackLocked : public Options_SelectGameModeButton {
public:
    Options_ButtonTrackLocked();
    int OnUpdateHook() override;
};

// Goes to one of the pages of caption 3 (a comma-separated list, by game mode 0..10).
class Options_GotoByGameModeButton : public Options_MultiLineButton {
public:
    static constexpr int kModes = 11;
    Options_GotoByGameModeButton();
    void SetCaption2(const char* text) override;
    void OnPageEnter() override;
    int OnReleaseHook() override;
    const std::string& GetPageName(int mode) const { return pageNames[mode]; }

private:
    std::string pageNames[kModes];
};

class Options_MainPageNavButton : public Options_MultiLineButton {
public:
    Options_MainPageNavButton();
    int OnReleaseHook() override;
};

// Back one page in the history, with fade; no press test and no actions.
class O_BackButton : public Options_MultiLineButton {
public:
    O_BackButton();
    int OnRelease() override;
};

// Starts the chosen event: the loading page offline, the rules page in multiplayer.
class Options_CircuitSelectButton : public Options_MultiLineButton {
public:
    Options_CircuitSelectButton();
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_TeamDriverButton : public Options_MultiLineButton {
public:
    Options_TeamDriverButton();
    int OnReleaseHook() override;
    // A spectator passes the car choice at once.
    int OnUpdateHook() override;
};

// Into the car.
class Options_ToRealtimeButton : public Options_MultiLineButton {
public:
    Options_ToRealtimeButton();
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

// Shows the page of its first RELEASE action with the game mode's suffix.
class Options_ButtonRTNav : public Options_MultiLineButton {
public:
    Options_ButtonRTNav();
    int OnReleaseHook() override;
    // The step the restart buttons share; -1.
    static int ShowSuffixedPage(Options_ClickButton& button);
};

// The restart button (839) and its confirmation (840), which acts.
class Options_ButtonRestartRace : public Options_MultiLineButton {
public:
    explicit Options_ButtonRestartRace(int32_t kind);
    int OnReleaseHook() override;
    int OnUpdateHook() override;

private:
    int32_t kind;
};

// The weekend's restart (841) and its confirmation (842), which acts.
class Options_ButtonRestartWeekend : public Options_MultiLineButton {
public:
    explicit Options_ButtonRestartWeekend(int32_t kind);
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    // The first session of the weekend that the mode's switches run; -1 keeps the grid.
    static int32_t FirstSessionOfWeekend(int mode);

private:
    int32_t kind;
};

class Options_FinishSessionButton : public Options_MultiLineButton {
public:
    Options_FinishSessionButton();
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_NextSessionButton : public Options_MultiLineButton {
public:
    Options_NextSessionButton();
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    // The step to the next session (the finish button's end shares it): 0 done, 1
    // refused. With simulate, the rest of a qualifying is computed first.
    int StepSession(bool simulate);
    // Whether the mode's switches leave the session out.
    static bool IsSessionSwitchedOff(int32_t session, int mode);
};

// The page after a race: podium, results, next race or the main menu.
class Options_ButtonPostRaceNav : public Options_MultiLineButton {
public:
    Options_ButtonPostRaceNav();
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_BasicControlNavButton : public Options_MultiLineButton {
public:
    Options_BasicControlNavButton();
    int OnReleaseHook() override;
};

class Options_RaceMonitorNavButton : public Options_MultiLineButton {
public:
    Options_RaceMonitorNavButton();
    int OnReleaseHook() override;
};

class Options_ButtonLeaveTrack : public Options_MultiLineButton {
public:
    Options_ButtonLeaveTrack();
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

class Options_ButtonGarageNavigateBackToMonitor : public Options_MultiLineButton {
public:
    Options_ButtonGarageNavigateBackToMonitor();
    int OnReleaseHook() override;
};

} // namespace tarn
