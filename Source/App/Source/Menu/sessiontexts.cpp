// The race pages' read-only texts of weather, session and distance.
#include "App/Source/Menu/sessiontexts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"

namespace tarn {

namespace session_text {

std::string Temperature(float celsius, bool imperial)
{
    const float degrees = imperial ? (celsius + 40.0f) * 1.8f - 40.0f : celsius;
    char text[64];
    std::snprintf(text, sizeof text, "%d %s", static_cast<int>(std::lround(degrees)),
                  Dictionary::Translate(imperial ? "F." : "C."));
    return text;
}

int WetnessLevel(float onPath, float offPath)
{
    const float mean = (onPath + offPath) * 0.5f;
    return mean > 0.75f ? 3 : mean > 0.35f ? 2 : mean > 0.05f ? 1 : 0;
}

} // namespace session_text

namespace {
bool Imperial() { return gPlayerFile[pf::MeasurementUnits].Get() == 1; }

int TrackWetnessLevel() { return session_text::WetnessLevel(Weather::GetOnPathWetness(), Weather::GetOffPathWetness()); }

// A dictionary key as caption 1, set only when it changes.
void ShowKey(Options_BaseGizmo& gizmo, const char* key)
{
    const char* current = gizmo.GetCaption1().GetKey();
    if (!current || std::strcmp(current, key) != 0)
        gizmo.SetCaption1(key);
}

// "<label> <laps>" or "<label> <a>:<bb>" of a time in the unit above its remainder.
void ShowDistance(Options_BaseGizmo& gizmo, bool byLaps, int laps, int time)
{
    char text[128];
    if (byLaps)
        std::snprintf(text, sizeof text, "%s %d", Dictionary::Translate("Race Laps:"), laps);
    else
        std::snprintf(text, sizeof text, "%s %d:%02d", Dictionary::Translate("Race Time:"), time / 60, time % 60);
    gizmo.SetCaption1Text(text);
}
} // namespace

void Options_TextValueWeatherAmbientHeader::Update() { SetCaption1Text(Dictionary::Translate("Ambient Temperature:")); }

void Options_TextValueWeatherTrackHeader::Update() { SetCaption1Text(Dictionary::Translate("Track Temperature:")); }

void Options_TextValueWeatherAmbientTemp::Update()
{
    SetCaption1Text(session_text::Temperature(Weather::ambientTemperature, Imperial()).c_str());
}

void Options_TextValueWeatherTrackTemp::Update()
{
    SetCaption1Text(session_text::Temperature(static_cast<float>(Weather::GetSurfaceSoundKind()), Imperial()).c_str());
}

void Options_TextValueWeatherTrackCondition::Init()
{
    Options_Text::Init();
    textItems.Clear();
    AddTextItems({"Dry", "Damp", "Wet", "Flooded"});
}

void Options_TextValueWeatherTrackCondition::Update() { SetCaption1Text(GetTextItem(TrackWetnessLevel())); }

Options_TextValueWeatherTrackCond::Options_TextValueWeatherTrackCond() : Options_Text(1, -1)
{
    AddTextItems({"Dry", "Damp", "Wet", "Flooded"});
}

void Options_TextValueWeatherTrackCond::Update()
{
    char text[32];
    std::snprintf(text, sizeof text, "%s", GetTextItem(TrackWetnessLevel()));
    SetCaption1Text(text);
}

void Options_TextValueCurrentSession::Update()
{
    switch (gPlayerFile.GetGameMode()) {
    case kModeTimeTrial: ShowKey(*this, "TIME ATTACK"); return;
    case kModeDriverDuel: ShowKey(*this, "DRIVER DUEL"); return;
    case kModeArcade: ShowKey(*this, "Q-DASH\x99 EXTREME"); return;
    default: break;
    }
    static const char* const kNames[] = {"OPEN PRACTICE", "PRACTICE 1", "PRACTICE 2", "QUALIFYING", "QUALIFYING 2",
                                         "WARMUP",        "RACE",       "SECOND RACE", "EVENT RESULTS"};
    const int32_t kind = gGame.GetSessionType();
    if (kind >= 0 && kind <= 8)
        ShowKey(*this, kNames[kind]);
}

void Options_TextValueNextSession::Update()
{
    const int32_t kind = gGame.GetSessionType();
    const char* next = "RACE";
    if (kind < kSessionPractice1 || kind > kSessionRace1)
        next = "NONE";
    else if (kind == kSessionRace1)
        next = "SECOND RACE";
    else if (kind <= kSessionPractice1 && gPlayerFile.OfCurrentMode(pf::RunPractice2).Get())
        next = "PRACTICE 2";
    else if (kind <= kSessionPractice2 && gPlayerFile.OfCurrentMode(pf::RunQualify).Get())
        next = "QUALIFYING";
    else if (kind <= kSessionQualify && gPlayerFile.OfCurrentMode(pf::RunQualify2).Get())
        next = "QUALIFYING 2 "; // the dictionary's id carries the blank
    else if (kind <= kSessionQualify2 && gPlayerFile.OfCurrentMode(pf::RunWarmup).Get())
        next = "WARMUP";
    SetCaption1Text(Dictionary::Translate(next));
}

void Options_TextValueProfileNationality::Update() { ShowKey(*this, gPlayerFile[pf::Nationality].Get()); }

void Options_TextValueChampName::Update()
{
    if (const char* name = gGameDatabase.GetValue("Game Name"))
        SetCaption1Text(Dictionary::Translate(name));
}

void Options_TextValueLaps::Update()
{
    if (NetComm::IsNetworked()) {
        NetSessionSettings settings;
        if (!NetComm::ReadSessionSettings(settings))
            return;
        // The session carries the race's minutes, shown as the player's own race time is.
        const int laps = settings.I16(NetSessionSettings::kRaceLaps);
        ShowDistance(*this, laps != 0, laps, settings.I16(NetSessionSettings::kRaceMinutes));
        return;
    }
    if (gPlayerFile.GetGameMode() == kModePractice) {
        SetCaption1Text("");
        return;
    }
    ShowDistance(*this, gPlayerFile[pf::RaceDistanceInLaps].Get(), gPlayerFile.OfCurrentMode(pf::RaceLaps).Get(),
                 gPlayerFile.OfCurrentMode(pf::RaceTime).Get());
}

void Options_TextValueOpponents::Update() { SetCaption1Number(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get()); }

void Options_TextValueDefaultGarageSetup::Update()
{
    const char* path = Garage::Instance().GetCurrentSetupPath();
    if (!path || !*path) {
        SetCaption1Text(Dictionary::Translate("DEFAULT"));
        return;
    }
    std::string name(path);
    const size_t folder = name.find_last_of("/\\");
    if (folder != std::string::npos)
        name.erase(0, folder + 1);
    const size_t extension = name.rfind('.');
    if (extension != std::string::npos && extension > 0)
        name.erase(extension);
    SetCaption1Text(name.c_str());
}

void Options_TextValueGarageStatsData::Update()
{
    if (figure >= 0 && figure < 3)
        SetCaption1Text(Garage::Instance().GetSetup().figureValues[figure]);
}

void Options_TextValueGarageStatsHeader::Update()
{
    if (figure >= 0 && figure < 3)
        SetCaption1Text(Garage::Instance().GetSetup().figureLabels[figure]);
}

void Options_TextValueGarageKphOrMph::Update()
{
    SetCaption1Text(Dictionary::Translate(gPlayerFile[pf::SpeedUnits].Get() ? "kph" : "mph"));
}

} // namespace tarn
