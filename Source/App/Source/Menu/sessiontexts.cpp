// The race pages' read-only texts of weather, session, time, distance, track, garage and
// the controls' query.
#include "App/Source/Menu/sessiontexts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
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
    // -40 is the same temperature on both scales, so shifting by 40, scaling by 1.8 and shifting
    // back converts without a separate offset of 32: 20 becomes 60 * 1.8 - 40 = 68. The result is
    // then rounded to the nearest whole degree, halves away from zero.
    const float degrees = imperial ? (celsius + 40.0f) * 1.8f - 40.0f : celsius;
    char text[64];
    std::snprintf(text, sizeof text, "%d %s", static_cast<int>(std::lround(degrees)),
                  Dictionary::Translate(imperial ? "F." : "C."));
    return text;
}

int WetnessLevel(float onPath, float offPath)
{
    const float mean = (onPath + offPath) * 0.5f;
    // Every limit is exclusive, so a mean of exactly 0.75 is still level 2. A path at 1.0 with 0.4
    // beside it averages 0.7 and also gives 2. The level is used as an index into the four wetness
    // words, so it must stay within 0 to 3.
    return mean > 0.75f ? 3 : mean > 0.35f ? 2 : mean > 0.05f ? 1 : 0;
}

std::string Clock(float seconds)
{
    // Written as a negated comparison so that a NaN also ends here, along with zero and negative
    // times.
    if (!(seconds > 0.0f))
        return "00:00";
    // Far beyond any session, the clock stops counting rather than overflow.
    const long whole = static_cast<long>(std::min(seconds, 3.6e7f));
    char text[32];
    // Minutes are not carried into hours: 3725.9 seconds are cut to 3725 and read "62:05".
    std::snprintf(text, sizeof text, "%.2ld:%.2ld", whole / 60, whole % 60);
    return text;
}

std::string LapCount(int32_t laps)
{
    char text[64];
    // Zero and negative counts take the singular word too, as the test is only for less than two.
    std::snprintf(text, sizeof text, "%d %s", laps, Dictionary::Translate(laps < 2 ? "lap" : "laps"));
    return text;
}

} // namespace session_text

namespace {
bool Imperial() { return gPlayerFile[pf::MeasurementUnits].Get() == 1; }

int TrackWetnessLevel() { return session_text::WetnessLevel(Weather::GetOnPathWetness(), Weather::GetOffPathWetness()); }

// A dictionary key as caption 1, set only when it changes.
void ShowKey(Options_BaseGizmo& gizmo, const char* key)
{
    // A gizmo without a key yet returns null here, which counts as a change and must be caught
    // before strcmp.
    const char* current = gizmo.GetCaption1().GetKey();
    if (!current || std::strcmp(current, key) != 0)
        gizmo.SetCaption1(key);
}

// "<label> <laps>" or "<label> <a>:<bb>" of a time in the unit above its remainder.
void ShowDistance(Options_BaseGizmo& gizmo, bool byLaps, int laps, int time)
{
    // The time is split by 60 whatever its unit: a race time of 90 minutes reads "1:30", that is,
    // hours and minutes.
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
    // Init may run more than once; without the clearing, each run would append the four words
    // again. Their order must follow the levels of WetnessLevel, since Update uses the level as
    // the index.
    textItems.Clear();
    AddTextItems({"Dry", "Damp", "Wet", "Flooded"});
}

void Options_TextValueWeatherTrackCondition::Update() { SetCaption1Text(GetTextItem(TrackWetnessLevel())); }

void Options_TextValueWeatherConditions::Init()
{
    Options_Text::Init();
    textItems.Clear();
    // Update picks from these by position: 0 dry, 1 rain, 2 heavy rain.
    AddTextItems({"Dry", "Raining", "Monsoon"});
}

void Options_TextValueWeatherConditions::Update()
{
    // The weather's conditions 2 and 3 are rain and heavy rain; every other one is dry, as
    // the weather icons beside these texts show it.
    const int condition = projected_ ? Weather::GetProjectedIcon() : Weather::GetForecastIcon();
    SetCaption1Text(GetTextItem(condition == 2 ? 1 : condition == 3 ? 2 : 0));
}

Options_TextValueWeatherTrackCond::Options_TextValueWeatherTrackCond() : Options_Text(1, -1)
{
    // Added once at construction, so no clearing is needed here. The order is again that of
    // WetnessLevel.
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
    // These three modes show their own name whatever the session type is, so they are settled
    // before the session is looked at.
    switch (gPlayerFile.GetGameMode()) {
    case kModeTimeTrial: ShowKey(*this, "TIME ATTACK"); return;
    case kModeDriverDuel: ShowKey(*this, "DRIVER DUEL"); return;
    // The space after the escape is needed: a hex escape takes in every hex digit that follows, so
    // an "E" directly behind it would become part of the character.
    case kModeArcade: ShowKey(*this, "Q-DASH\x99 EXTREME"); return;
    default: break;
    }
    // Indexed directly by the session type, so the order of the names must match the session
    // constants. A type outside 0 to 8 leaves the caption as it was.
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
    // The chain relies on the session constants rising in weekend order. Each later test also
    // admits the earlier sessions, so a session that is switched off is passed over: in practice
    // 1, with practice 2 off and qualifying on, the answer is "QUALIFYING". If nothing switched on
    // is left before the race, the initial "RACE" stands.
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
    // Without a "Game Name" value the previous caption stays.
    if (const char* name = gGameDatabase.GetValue("Game Name"))
        SetCaption1Text(Dictionary::Translate(name));
}

void Options_TextValueLaps::Update()
{
    if (NetComm::IsNetworked()) {
        NetSessionSettings settings;
        // When the settings cannot be read, the last distance shown is kept rather than replaced
        // by the player's own.
        if (!NetComm::ReadSessionSettings(settings))
            return;
        // The session carries the race's minutes, shown as the player's own race time is.
        const int laps = settings.I16(NetSessionSettings::kRaceLaps);
        ShowDistance(*this, laps != 0, laps, settings.I16(NetSessionSettings::kRaceMinutes));
        return;
    }
    if (gPlayerFile.GetGameMode() == kModePractice) {
        // Practice has no race distance, so an earlier caption is wiped.
        SetCaption1Text("");
        return;
    }
    // The choice between laps and time is one setting for the whole profile, while the two lengths
    // are read for the current mode.
    ShowDistance(*this, gPlayerFile[pf::RaceDistanceInLaps].Get(), gPlayerFile.OfCurrentMode(pf::RaceLaps).Get(),
                 gPlayerFile.OfCurrentMode(pf::RaceTime).Get());
}

// Reads the quick race's value even when another mode is current.
void Options_TextValueOpponents::Update() { SetCaption1Number(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get()); }

void Options_TextValueDefaultGarageSetup::Update()
{
    const char* path = Garage::Instance().GetCurrentSetupPath();
    if (!path || !*path) {
        SetCaption1Text(Dictionary::Translate("DEFAULT"));
        return;
    }
    SetCaption1Text(Garage::Instance().GetSetupFileName().c_str());
}

void Options_TextValueGarageStatsData::Update()
{
    // A figure outside 0 to 2 would index past the garage's three entries; it leaves the caption
    // untouched.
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

// ---- The session's time ----

namespace {
// A hill-climb race run over the network may hold its first start for two minutes.
constexpr float kNetworkCountdown = 120.0f;
// Before its start a networked race counts down to this moment of the countdown phase.
constexpr float kCountdownEnd = 122.5f;
// The countdown step runs this long before the player's own start.
constexpr float kCountdownLead = 8.0f;
// Beyond three hours a countdown is not shown.
constexpr float kLongestCountdown = 10800.0f;
} // namespace

Options_TextValueCurrentSessionTime::Options_TextValueCurrentSessionTime() : Options_Text(1, -1)
{
    SetCaption1Text("--:--");
}

void Options_TextValueCurrentSessionTime::Update()
{
    const int mode = gPlayerFile.GetGameMode();
    if (HillClimbStart::IsEnabled() && mode != kModePractice && mode != kModeTimeTrial) {
        UpdateHillClimb();
        return;
    }
    // Cleared on each pass before the branches below, so that only UpdateRace can raise it again
    // and the font returns to normal once the last seconds are over.
    lastSeconds = false;
    if (mode == kModeTimeTrial || mode == kModeDriverDuel) {
        SetCaption1Text("");
        return;
    }
    const int32_t kind = gGame.GetSessionType();
    if (IsRaceSession(kind)) {
        UpdateRace();
        return;
    }
    if ((kind >= kSessionPractice1 && kind <= kSessionWarmup) || kind == kSessionEventResults) {
        if (gGame.IsPaused())
            SetCaption1Text(Dictionary::Translate("Paused"));
        else
            SetCaption1Text(session_text::Clock(Steward::GetPhaseEnd() - SessionClock::Seconds()).c_str());
        return;
    }
    SetCaption1Text("--:--");
}

void Options_TextValueCurrentSessionTime::UpdateHillClimb()
{
    const bool race = IsRaceSession(gGame.GetSessionType());
    const bool networked = NetComm::IsNetworked();
    const Slot* player = gDynMan.GetPlayerSlot();
    // Without a player slot the player counts as not held, and the start delay further down is
    // taken as zero.
    const bool held = player && HillClimbStart::IsSlotHeld(*player);
    const bool gridShown = HillClimbStart::IsGridPageShown();
    // Offline, the countdown belongs to the grid page; in the car the lights count.
    if (race && !networked && (!gridShown || held)) {
        SetCaption1Text("");
        return;
    }
    const float now = SessionClock::Seconds();
    const bool countdown = race && networked && NetComm::HasHillClimbCountdown();
    float remaining = countdown ? kNetworkCountdown - now : Steward::GetPhaseEnd() - now;
    if (race && gridShown && !held) {
        const float ownStart = Steward::GetPhaseStart() + (player ? player->GetRaceStatus().startDelay : 0.0f);
        // Two limits follow one another in a networked race. With a phase start of 60 and a start
        // delay of 90, the player's own start is 150: at 100 the text shows the 20 seconds to the
        // network countdown's end, at 130 the 20 seconds to the own start.
        const float limit = countdown && now <= kNetworkCountdown ? kNetworkCountdown : ownStart;
        remaining = limit - now;
        // With an own start of 150 this holds from just after 142, and OnCountdown is then called
        // on every update while the grid page is shown and the player is not held.
        if (now > ownStart - kCountdownLead)
            HillClimbStart::OnCountdown();
    }
    // The dashes cover a time left of three hours or more, which would otherwise read as a very
    // long clock.
    if (remaining > 0.0f && remaining < kLongestCountdown)
        SetCaption1Text(session_text::Clock(remaining).c_str());
    else if (remaining <= 0.0f)
        SetCaption1Text("00:00");
    else
        SetCaption1Text("--:--");
}

void Options_TextValueCurrentSessionTime::UpdateRace()
{
    const float now = SessionClock::Seconds();
    if (NetComm::IsNetworked()) {
        NetSessionSettings settings;
        const bool read = NetComm::ReadSessionSettings(settings);
        const int32_t phase = gGame.GetRacePhase();
        // A race by laps shows its lap count only once it is under way; before the start and
        // during the countdown it shows the clock like a timed race. If the settings could not be
        // read, the clock is used throughout.
        if (read && settings.I16(NetSessionSettings::kRaceLaps) > 0 && phase != kPhaseBefore &&
            phase != kPhaseCountdown) {
            SetCaption1Text(session_text::LapCount(Steward::GetRaceLaps()).c_str());
            return;
        }
        // Phases without a case keep -1, which the added second below turns into exactly 0, shown
        // as "00:00".
        float remaining = -1.0f;
        switch (phase) {
        case kPhaseBefore: remaining = Steward::GetPhaseStart() - now; break;
        case kPhaseCountdown: remaining = kCountdownEnd - now; break;
        case kPhaseGreen:
        case kPhaseCheckered: remaining = Steward::GetPhaseEnd() - now; break;
        default: break;
        }
        // The extra second makes the truncated clock count the second in progress: 9.4 seconds
        // left become 10.4 and read "00:10".
        remaining = std::max(remaining + 1.0f, 0.0f);
        const long whole = static_cast<long>(std::min(remaining, 3.6e7f));
        char text[32];
        std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
        SetCaption1Text(text);
        // The added second is still included, so this means less than ten real seconds left: 9.9
        // gives 10.9 and sets the flag, 10.4 gives 11.4 and does not.
        if (remaining < 11.0f)
            lastSeconds = true;
        return;
    }
    if (gPlayerFile[pf::RaceDistanceInLaps].Get()) {
        SetCaption1Text(session_text::LapCount(Steward::GetRaceLaps()).c_str());
        return;
    }
    // The race's own length, in minutes: 120 reads "120:00".
    const int32_t seconds = gPlayerFile.OfCurrentMode(pf::RaceTime).Get() * 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    SetCaption1Text(text);
}

void Options_TextValueCurrentSessionTime::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                      int32_t& boundRight)
{
    // The second font marks the last seconds. If there is no such font name, whichever font is
    // already selected stays in use.
    const char* font = lastSeconds ? GetFont2Name() : GetFont1Name();
    if (screens && font)
        screens->SelectFont(font);
    DrawLines(boundTop, boundBottom, boundLeft, boundRight);
}

// ---- Track, event and car ----

void Options_TrackNumLapsText::Update()
{
    char laps[64] = {};
    // A result of 0 means the string was found; any other result keeps the old caption.
    if (RaceSetup::GetSeasonRaceString(laps, sizeof laps, "RaceLaps", nullptr) == 0)
        SetCaption1Text(laps);
}

void Options_TextValueCurrentTrackName::Update()
{
    char name[64] = {};
    // The licensed championship names its events by track; everything else by venue.
    const bool custom = std::strstr(gPlayerFile[pf::ChampGDB].Get(), "Custom") != nullptr;
    if (custom || gPlayerFile.GetGameMode() != kModeChampionship)
        RaceSetup::GetVenueName(name, sizeof name);
    else
        RaceSetup::GetTrackName(name, sizeof name);
    // The cast to unsigned char is required, since toupper is undefined for negative values and
    // accented letters may be negative in a plain char. Capitals are made before the translation,
    // so the dictionary is asked for the name in capitals.
    for (char* c = name; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s", Dictionary::Translate(name));
    SetCaption1Text(shown);
}

void Options_TextValueEventStats::OnPageEnter()
{
    if (Season::GetStatus() != 2)
        return;
    // With a second race, two races make one event. The race counter starts at zero, so race 5
    // belongs to event 5 / 2 + 1 = 3.
    const int racesPerEvent = gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get() ? 2 : 1;
    const ConfigNode* order = gGameDatabase.Find("QRLS_2031_SceneOrder");
    const int events = order ? order->CountChildren() : 0;
    const std::string label = Dictionary::Translate("CHAMPIONSHIP EVENT");
    char text[160];
    std::snprintf(text, sizeof text, "%s %d/%d", label.c_str(), Season::GetCurrentRace() / racesPerEvent + 1, events);
    SetCaption1Text(text);
}

void Options_TextValueCurrentVehicleSetup::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                       int32_t& boundRight)
{
    // Must come before DrawLines, so that the name drawn is the one of this frame.
    SetCaption1Text(Garage::Instance().GetSetupName().c_str());
    const char* font = GetFont1Name();
    if (screens && font)
        screens->SelectFont(font);
    DrawLines(boundTop, boundBottom, boundLeft, boundRight);
}

void Options_TextValueManufacturer::Update()
{
    // A negative index means the profile's vehicle is not in the list; the caption then stays as
    // it is.
    const int index = RaceSetup::FindVehicleIndex(gPlayerFile[pf::VehicleFile].Get());
    if (const VehicleInfo* vehicle = index >= 0 ? RaceSetup::GetVehicleAt(index) : nullptr)
        SetCaption1Text(vehicle->manufacturer);
}

// ---- The controls' query and the tooltip ----

void Options_TextValueControlConfigQuery::Update()
{
    visualState = 2;
    Options_Screens* current = Options_Screens::Get();
    Options_Page* page = current ? current->GetCurrentPage() : nullptr;
    if (!page)
        return;
    for (Options_BaseGizmo* gizmo = page->firstGizmo; gizmo; gizmo = gizmo->GetNextSibling()) {
        const char* type = gizmo->GetTypeName();
        if (!type || (strcasecmp(type, "APP_SelBox_ControlConfigList") != 0 &&
                      strcasecmp(type, "APP_Unique_SelBox_ControlConfigList") != 0))
            continue;
        auto* list = dynamic_cast<Options_ControlConfigurationList*>(gizmo);
        // The first gizmo with a matching type name decides: if it is not such a list, the search
        // ends without trying the others.
        if (!list)
            return;
        // The binding moves on by one step for each update of this text. The step comes before the
        // prompt is read, so the text already shows what the list asks for after it.
        list->RunBindingStep();
        SetCaption1Text(list->GetPrompt());
        return;
    }
}

void Options_TextToolTip::Update()
{
    Options_Screens* current = Options_Screens::Get();
    const Options_BaseGizmo* source = current ? current->GetTooltipGizmo() : nullptr;
    const char* text = source ? source->GetCaption3().GetText() : nullptr;
    // No screens, no gizmo under the pointer or no caption 3 all empty the line, so an old tooltip
    // does not linger.
    SetCaption1Text(text ? text : "");
}

} // namespace tarn
