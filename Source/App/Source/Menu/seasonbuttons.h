#pragma once
// The championship's flow buttons: a new official or custom season, resuming the saved
// one, and the steps of a race weekend from the track introduction to the standings after
// the race. The standings lists they refresh are filled in seasonbuttons.cpp too.
#include <cstdint>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

// Makes the official championship the player's: the profile is switched back from a
// custom season, the game database stays as it is until the next mode change, and the
// database file "ChampGDB" names is read again.
void StartOfficialChampionship();

// Fills the standings lists of gizmos 45 (drivers) and 48 (teams) where they exist.
void FillPreRaceStandings();
// Fills the final standings lists of gizmos 47 (drivers) and 50 (teams) where they exist.
void FillResultStandings();

// What the new-season and the custom-season buttons share: both show caption 1 as it is,
// switched to the second text while a season runs, and both are locked until the player
// has the golds and passes the game database asks for.
class Options_CH_SeasonStartButton : public Options_MultiLineButton {
public:
    Options_CH_SeasonStartButton() : Options_MultiLineButton(true) {}
    void Init() override;
    int OnUpdateHook() override;

    // Whether "UnlockGold" or "UnlockPass" still hold the championship back (a missing key
    // is met); byPass says which of the two did, for the resume button.
    static bool IsLocked(bool* byPass = nullptr);
    // The championship's car filter applied and its race length and opponent count set.
    static void PrepareChampionshipSettings();
    // The championship's car filter text: the game filter, the practice filter, no second
    // cars.
    static void BuildVehicleFilter(char* text, int size);

protected:
    // A running season, or a finished custom one, is not replaced without the player's
    // word: the page that asks for it is shown (runningWarning for a running season) and
    // true returned.
    static bool AskBeforeReplacingSeason(const char* runningWarning);
};

class Options_CH_NewSeason : public Options_CH_SeasonStartButton {
public:
    int OnReleaseHook() override;
};

class Options_CH_CustomSeason : public Options_CH_SeasonStartButton {
public:
    int OnReleaseHook() override;
};

// Resumes the saved season; its second line and tooltip name the next event.
class Options_CH_ResumeSeason : public Options_MultiLineButton {
public:
    Options_CH_ResumeSeason();
    void OnPageEnter() override;
    int OnUpdateHook() override;
    int OnReleaseHook() override;

private:
    // Caption 2 and the first tooltip for a running season; false when a lookup fails.
    bool DescribeNextEvent();
};

class Options_CH_AdvanceTrackIntro : public Options_MultiLineButton {
public:
    Options_CH_AdvanceTrackIntro() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

// Its page's actions do everything.
class Options_CH_AdvancePreRaceDriverStandings : public Options_MultiLineButton {
public:
    Options_CH_AdvancePreRaceDriverStandings() : Options_MultiLineButton(true) {}
};

// Into the race weekend, or to the award page once the season is over.
class Options_CH_AdvancePreRaceContructorStandings : public Options_MultiLineButton {
public:
    Options_CH_AdvancePreRaceContructorStandings() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

// Usable once every car has finished.
class Options_CH_AdvancePostRaceMonitor : public Options_MultiLineButton {
public:
    Options_CH_AdvancePostRaceMonitor() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

class Options_CH_AdvancePostRaceDriverStandings : public Options_MultiLineButton {
public:
    Options_CH_AdvancePostRaceDriverStandings() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_CH_AdvancePostRaceContructorStandings : public Options_MultiLineButton {
public:
    Options_CH_AdvancePostRaceContructorStandings() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

} // namespace tarn
