#include "App/Source/Menu/options.h"

#include "App/Source/Menu/options_local.h"

namespace tarn {

void Options::Restart() {}
void Options::Post() {}

int Options::PrepareGameMode()
{
    ++GetOptionsFields().sessionStarts;
    return 0;
}

int Options::EnterPreRace() { return 0; }
int Options::EnterPostRace(bool)
{
    SetMenuActive(true);
    return 0;
}
int Options::ShowMonitorPage() { return 0; }

int Options::ReturnToMainMenu()
{
    FinishSession();
    return 0;
}

int Options::GoToSession(int) { return 0; }
int Options::BeginRaceWeekend() { return 0; }
int Options::FinishRaceWeekend() { return 0; }
int Options::PlayConstructorsMovie() { return 0; }
int Options::PlayTrackMovie() { return 0; }
int Options::StartChampionship() { return 0; }
int Options::ResumeChampionship() { return 0; }
int Options::SelectSeasonRaceTrack() { return 0; }
int Options::EnterSessionMenus() { return 0; }
int Options::EnterMainMenus() { return 0; }
int Options::SyncTripleHeadSetting() { return 0; }
void Options::PostMultiplayerMessage(const char*) {}

void Options::OnLapCompleted(int slot)
{
    Options::RaceReports& r = GetOptionsFields().raceReports;
    ++r.lapsCompleted;
    r.lastSlot = slot;
}

void Options::OnSlotFinished(int slot)
{
    Options::RaceReports& r = GetOptionsFields().raceReports;
    ++r.carsFinished;
    r.lastSlot = slot;
}

} // namespace tarn
