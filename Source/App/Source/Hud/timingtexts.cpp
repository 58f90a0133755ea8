// The timing texts of the viewed car that the dashes and the overlay pages print: lap
// times, best laps, split deltas, gaps to the cars around, the lap counter and the
// temperatures, and the small getters beside them. Nothing here keeps state; every call
// reads the race as it stands.
//
// The times come from the race status of every car, which in a network session is
// filled from what the other players send: each text is written with its buffer's size,
// and a time that is not a finite number prints the format's placeholder.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The lap-timing state of a lap that is being timed.
constexpr int32_t kLapTimed = 2;
// Just after the line the last lap stands in for the running time this long, while a
// replay is viewed only for the first second.
constexpr float kLastLapShown = 10.0f;
constexpr float kLastLapShownInReplay = 1.0f;
// Engine and fuel warnings.
constexpr float kFuelReserve = 0.125f;
constexpr int32_t kTimesComparisonLeader = 1;
constexpr float kKphPerMetrePerSecond = 3.6f;
// The flag zone state of a yellow flag.
constexpr int32_t kYellowZone = 2;
constexpr int32_t kSlotsInRace = DynMan::kDriverSlots;

// Writes the text in the buffer's size; nothing for a null or empty buffer.
void Put(char* out, size_t size, const char* text)
{
    if (out && size)
        std::snprintf(out, size, "%s", text);
}

bool Usable(char* out, size_t size) { return out && size; }

bool Finite(float t) { return std::isfinite(t); }

// A whole number of a value that may lie outside the int range (race data sent by other
// players): clamped, never converted out of range.
int32_t ClampToInt(double value)
{
    if (!(value >= static_cast<double>(INT32_MIN)))
        return INT32_MIN;
    if (value > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// A time as minutes and seconds in one of the formats with "%.1d" minutes and "%0N.Nf"
// seconds; the placeholder stays when the time is not finite.
void PrintMinutes(char* out, size_t size, const char* format, float t)
{
    if (!Finite(t))
        return;
    int32_t minutes = 0;
    float seconds = 0.0f;
    OnScreen::SplitMinutes(t, &minutes, &seconds);
    std::snprintf(out, size, format, minutes, static_cast<double>(seconds));
}

bool TimingtextsReplayViewed() { return ReplayManager::IsPlaybackState(); }
float ReplayTime() { return ReplayManager::GetTime(); }

Slot* ViewedSlot() { return gDynMan.GetViewedSlot(); }

// The leader: the slot holding grid position 0, or null.
Slot* Leader()
{
    const int32_t id = Steward::GetSlotForGridPosition(0);
    return id >= 0 && id < kSlotsInRace ? gDynMan.FindSlot(id) : nullptr;
}

// Whether the leader's best times stand in for the car's own: "Times Comparison" holds
// the 1, or a time trial (and, for the long forms, a driver duel).
bool LeaderRule(bool withDuel)
{
    const int mode = gPlayerFile.GetGameMode();
    return (gPlayerFile[pf::TimesComparison].Get() & kTimesComparisonLeader) != 0 || mode == kModeTimeTrial ||
           (withDuel && mode == kModeDriverDuel);
}

// The best time at a line (0 the lap, 1 and 2 the splits) of a race status.
float BestAt(const RaceStatus& status, int32_t line)
{
    switch (line) {
    case 0: return status.bestLap;
    case 1: return status.bestSplit1;
    case 2: return status.bestSplit2;
    default: return -1.0f;
    }
}

// The time of the current lap at a line.
float CurrentAt(const RaceStatus& status, int32_t line)
{
    switch (line) {
    case 0: return status.lastLapTime;
    case 1: return status.lastSplit1;
    case 2: return status.lastSplit2;
    default: return -1.0f;
    }
}

// The reference the split delta is taken against: the leader's best at the line or the
// car's own; false without one.
bool SplitReference(const RaceStatus& status, bool withDuel, float* reference)
{
    const RaceStatus* source = &status;
    if (LeaderRule(withDuel)) {
        const Slot* leader = Leader();
        if (!leader)
            return false;
        source = &leader->GetRaceStatus();
    }
    *reference = BestAt(*source, status.lapSection);
    return true;
}

// The translation of a dictionary id, kept: the dictionary hands out one buffer.
std::string Translated(const char* id) { return Dictionary::Translate(id); }

// A gap in whole laps: " -%d %s" or " +%d %s" with "LAP" or "LAPS".
void PrintLapGap(char* out, size_t size, char sign, int32_t laps)
{
    const std::string word = Translated(laps == 1 ? "LAP" : "LAPS");
    std::snprintf(out, size, " %c%d %s", sign, laps, word.c_str());
}

// The gap of the viewed car to its neighbour ahead (ahead true) or behind: false when
// there is none to show. The replay test belongs to the long forms only.
bool NeighbourGap(bool ahead, bool replayTest, float* seconds, int32_t* laps)
{
    if (replayTest && TimingtextsReplayViewed())
        return false;
    Slot* car = ViewedSlot();
    if (!car)
        return false;
    const RaceStatus& status = car->GetRaceStatus();
    if (status.finishStatus != RaceStatus::kRunning)
        return false;
    Slot* other = ahead ? status.carAhead : status.carBehind;
    if (!other || other->GetRaceStatus().finishStatus != RaceStatus::kRunning)
        return false;
    return ahead ? OnScreen::GetGap(other, car, seconds, laps) == 0 : OnScreen::GetGap(car, other, seconds, laps) == 0;
}

void FormatGapLong(char* out, size_t size, bool ahead)
{
    Put(out, size, OnScreen::kLongPlaceholder);
    float seconds = 0.0f;
    int32_t laps = 0;
    if (!NeighbourGap(ahead, true, &seconds, &laps))
        return;
    const char sign = ahead ? '-' : '+';
    if (laps < 1)
        PrintMinutes(out, size, ahead ? "-%.1d:%06.3f" : "+%.1d:%06.3f", std::fabs(seconds));
    else
        PrintLapGap(out, size, sign, laps);
}

void FormatGapShort(char* out, size_t size, bool ahead)
{
    Put(out, size, OnScreen::kShortPlaceholder);
    float seconds = 0.0f;
    int32_t laps = 0;
    if (!NeighbourGap(ahead, false, &seconds, &laps))
        return;
    const char sign = ahead ? '-' : '+';
    if (laps >= 1) {
        PrintLapGap(out, size, sign, laps);
        return;
    }
    const float gap = std::fabs(seconds);
    if (!Finite(gap))
        return;
    int32_t minutes = 0;
    float rest = 0.0f;
    OnScreen::SplitMinutes(gap, &minutes, &rest);
    if (minutes < 1)
        std::snprintf(out, size, ahead ? "-%03.1f" : "+%03.1f", static_cast<double>(gap));
    else
        std::snprintf(out, size, ahead ? "-%.1d:%04.1f" : "+%.1d:%04.1f", minutes, static_cast<double>(rest));
}

// The split delta at the car's last line: false when there is none.
bool SplitDelta(bool withDuel, bool hillClimbTest, float* delta)
{
    Slot* car = ViewedSlot();
    if (!car)
        return false;
    const RaceStatus& status = car->GetRaceStatus();
    if (status.lapValidity != kLapTimed)
        return false;
    float reference = -1.0f;
    if (!SplitReference(status, withDuel, &reference))
        return false;
    const float current = CurrentAt(status, status.lapSection);
    if (!(reference > 0.0f) || !(current > 0.0f))
        return false;
    if (hillClimbTest && HillClimbStart::IsEnabled() && status.lapSection == 0 && !HillClimbStart::IsSlotHeld(*car))
        return false;
    *delta = current - reference;
    return Finite(*delta);
}

// The number of the seconds left, rounded half to even, as the lap counter shows them.
int64_t SecondsLeft(float end, float now)
{
    const double left = std::nearbyint(static_cast<double>(end) - static_cast<double>(now) + 0.5);
    if (!std::isfinite(left))
        return -1;
    return left > 1e15 ? static_cast<int64_t>(1e15) : static_cast<int64_t>(left);
}

// The race's lap total for the lap counter, or 0 when it shows none.
int32_t LapTotal()
{
    if (gGame.GetSessionType() != kSessionRace1 || gPlayerFile[pf::EnduranceEvent].Get())
        return 0;
    if (NetComm::IsNetworked())
        return NetComm::GetSessionRaceLaps();
    if (gPlayerFile[pf::RaceDistanceInLaps].Get())
        return gPlayerFile.OfCurrentMode(pf::RaceLaps).Get();
    return 0;
}

// Hands a warning to the pit radio when the viewed car is driven by a local human.
bool ViewedByLocalHuman()
{
    const Slot* car = ViewedSlot();
    return car && car->GetVehicle().GetController() == kControllerLocalPlayer;
}

} // namespace

void OnScreen::SplitMinutes(float t, int32_t* minutes, float* seconds)
{
    const int32_t m = ClampToInt(std::trunc(static_cast<double>(t) / 60.0));
    if (minutes)
        *minutes = m;
    if (seconds)
        *seconds = static_cast<float>(static_cast<double>(t) - 60.0 * m);
}

void OnScreen::SplitHours(float t, int32_t* hours, int32_t* minutes, float* seconds)
{
    const int32_t h = ClampToInt(std::trunc(static_cast<double>(t) / 3600.0));
    const double rest = static_cast<double>(t) - 3600.0 * h;
    const int32_t m = ClampToInt(std::trunc(rest / 60.0));
    if (hours)
        *hours = h;
    if (minutes)
        *minutes = m;
    if (seconds)
        *seconds = static_cast<float>(rest - 60.0 * m);
}

int OnScreen::GetGap(Slot* ahead, Slot* behind, float* seconds, int32_t* laps)
{
    if (!ahead || !behind || !seconds || !laps)
        return 1;
    const int32_t la = ahead->GetRaceStatus().GetLapsBegun();
    const int32_t lb = behind->GetRaceStatus().GetLapsBegun();
    const float ta = ahead->GetVehicle().GetLapTimeProgress();
    const float tb = behind->GetVehicle().GetLapTimeProgress();
    if (la == lb) {
        *seconds = ta - tb;
        *laps = 0;
        return 0;
    }
    if (lb >= la)
        return 1;
    if (la == lb + 1 && tb > ta) {
        // The car behind has not yet reached the line the car ahead last crossed: the gap
        // runs across the lap's end.
        *seconds = ta + (AIDatabase::GetReferenceLapTime() - tb);
        *laps = 0;
        return 0;
    }
    *laps = la - lb - (tb > ta ? 1 : 0);
    *seconds = 0.0f;
    return 0;
}

int OnScreen::FormatLapTimeShort(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, kShortPlaceholder);
    const Slot* car = ViewedSlot();
    if (!car)
        return 0;
    const RaceStatus& status = car->GetRaceStatus();
    const float elapsed = SessionClock::Seconds() - status.lapStartTime;
    if (elapsed < kLastLapShown && status.laps > 0) {
        const float last = status.GetLapTime(status.laps - 1);
        if (last > 0.0f) {
            PrintMinutes(out, size, " %.1d:%04.1f", last);
            return 0;
        }
    }
    if (status.lapValidity == kLapTimed && elapsed >= 0.0f && status.finishStatus == RaceStatus::kRunning)
        PrintMinutes(out, size, " %.1d:%04.1f", elapsed);
    return 0;
}

int OnScreen::FormatLapTime(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, kLongPlaceholder);
    Slot* car = ViewedSlot();
    if (!car)
        return 0;
    const RaceStatus& status = car->GetRaceStatus();
    const bool replay = TimingtextsReplayViewed();
    const bool hillClimb = HillClimbStart::IsEnabled();
    const bool held = hillClimb && HillClimbStart::IsSlotHeld(*car);
    const float now = SessionClock::Seconds();

    bool known = true;
    float elapsed = 0.0f;
    if (replay) {
        const float start = status.GetLapStartAt(ReplayTime());
        known = start != -1.0f;
        elapsed = ReplayTime() - start;
    } else if (hillClimb) {
        elapsed = now - status.GetLapStartTime(status.laps + 1);
    } else {
        elapsed = now - status.lapStartTime;
    }

    if (known && ((elapsed < kLastLapShown && !replay) || elapsed < kLastLapShownInReplay)) {
        int32_t lap = status.laps;
        if (replay) {
            lap = status.GetLapIndexAt(ReplayTime());
            const float lastEnd = status.GetLapStartTime(status.laps) + status.GetLapTime(status.laps - 1);
            if (ReplayManager::IsPlaybackHeld() && lastEnd <= ReplayTime())
                ++lap;
        }
        if (lap > 0 && (!hillClimb || held)) {
            const float last = status.GetLapTime(lap - 1);
            if (last > 0.0f && (gPlayerFile.GetGameMode() != kModeTimeTrial || last > status.personalBest)) {
                PrintMinutes(out, size, " %.1d:%06.3f", last);
                return 0;
            }
        }
    }

    if ((status.lapValidity != kLapTimed && !replay) || !known || !(elapsed >= 0.0f) ||
        (status.finishStatus != RaceStatus::kRunning && !replay) || held)
        return 0;
    PrintMinutes(out, size, " %.1d:%06.3f", elapsed);
    return 0;
}

int OnScreen::FormatBestLapTime(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, kLongPlaceholder);
    const Slot* car = ViewedSlot();
    if (!car)
        return 0;
    const RaceStatus& status = car->GetRaceStatus();
    float best = -1.0f;
    if (TimingtextsReplayViewed()) {
        for (int i = 0; i < status.laps; ++i) {
            const float t = status.GetLapTime(i);
            if (t > 0.0f && (best < 0.0f || t < best))
                best = t;
        }
    } else if (LeaderRule(true)) {
        const Slot* leader = Leader();
        if (!leader)
            return 0;
        best = leader->GetRaceStatus().bestLap;
    } else {
        best = status.bestLap;
    }
    if (best > 0.0f)
        PrintMinutes(out, size, " %.1d:%06.3f", best);
    return 0;
}

int OnScreen::FormatBestLapTimeShort(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, kShortPlaceholder);
    const Slot* car = ViewedSlot();
    if (!car)
        return 0;
    const Slot* source = car;
    if (LeaderRule(false)) {
        source = Leader();
        if (!source)
            return 0;
    }
    const float best = source->GetRaceStatus().bestLap;
    if (best > 0.0f)
        PrintMinutes(out, size, " %.1d:%04.1f", best);
    return 0;
}

int OnScreen::FormatSplitDelta(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, kLongPlaceholder);
    float delta = 0.0f;
    if (TimingtextsReplayViewed() || !SplitDelta(true, true, &delta))
        return 0;
    PrintMinutes(out, size, delta >= 0.0f ? "+%.1d:%06.3f" : "-%.1d:%06.3f", std::fabs(delta));
    return 0;
}

int OnScreen::FormatSplitDeltaShort(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, kShortPlaceholder);
    float delta = 0.0f;
    if (!SplitDelta(true, false, &delta))
        return 0;
    PrintMinutes(out, size, delta >= 0.0f ? "+%.1d:%04.1f" : "-%.1d:%04.1f", std::fabs(delta));
    return 0;
}

int OnScreen::FormatGapAhead(char* out, size_t size)
{
    if (Usable(out, size))
        FormatGapLong(out, size, true);
    return 0;
}

int OnScreen::FormatGapAheadShort(char* out, size_t size)
{
    if (Usable(out, size))
        FormatGapShort(out, size, true);
    return 0;
}

int OnScreen::FormatGapBehind(char* out, size_t size)
{
    if (Usable(out, size))
        FormatGapLong(out, size, false);
    return 0;
}

int OnScreen::FormatGapBehindShort(char* out, size_t size)
{
    if (Usable(out, size))
        FormatGapShort(out, size, false);
    return 0;
}

int OnScreen::FormatLapCounter(char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    Put(out, size, "");
    const int32_t session = gGame.GetSessionType();
    if (session != kSessionRace1 && session != kSessionRace2) {
        char best[kTextSize];
        char delta[kTextSize];
        FormatBestLapTimeShort(best, sizeof best);
        FormatSplitDeltaShort(delta, sizeof delta);
        std::snprintf(out, size, "%s   %s", best, delta);
        return 0;
    }
    const Slot* car = ViewedSlot();
    const int32_t lap = car ? car->GetRaceStatus().laps + 1 : 1;
    const int32_t total = LapTotal();
    const std::string prefix = Translated("L");
    const char* l = prefix.c_str();
    if (gGame.GetRacePhase() == kPhaseGreen) {
        const int64_t left = SecondsLeft(Steward::GetPhaseEnd(), SessionClock::Seconds());
        if (left < 0)
            std::snprintf(out, size, "%s %02d/   -:--:--", l, lap);
        else if (total > 0)
            std::snprintf(out, size, "%s %02d/%02d", l, lap, total);
        else
            std::snprintf(out, size, "%s %02d/   %lld:%02d:%02d", l, lap, static_cast<long long>(left / 3600),
                          static_cast<int>(left / 60 % 60), static_cast<int>(left % 60));
        return 0;
    }
    if (total > 0)
        std::snprintf(out, size, "%s %02d/%02d", l, lap, total);
    else
        std::snprintf(out, size, "%s %02d/   -:--:--", l, lap);
    return 0;
}

int OnScreen::FormatTemperature(float celsius, char* out, size_t size)
{
    if (!Usable(out, size))
        return 0;
    double value = celsius;
    if (gPlayerFile[pf::MeasurementUnits].Get() == 1)
        value = (value + 40.0) * 1.8 - 40.0;
    if (!std::isfinite(value)) {
        Put(out, size, "   -");
        return 0;
    }
    std::snprintf(out, size, "%4d", ClampToInt(std::round(value)));
    return 0;
}

int32_t OnScreen::GetGear()
{
    const Slot* car = ViewedSlot();
    return car ? car->GetVehicle().GetGear() : 0;
}

float OnScreen::GetSpeedKph()
{
    const Slot* car = ViewedSlot();
    return car ? car->GetVehicle().GetSpeed() * kKphPerMetrePerSecond : 0.0f;
}

float OnScreen::GetSpeedMph()
{
    const Slot* car = ViewedSlot();
    return car ? car->GetVehicle().GetSpeedMph() : 0.0f;
}

int OnScreen::IsInPitLane()
{
    const Slot* car = ViewedSlot();
    const int32_t state = car ? car->GetVehicle().GetPitState() : 0;
    return state >= 1 && state <= 3 ? 1 : 0;
}

bool OnScreen::HasPenalty()
{
    const Slot* car = ViewedSlot();
    return car && car->GetRaceStatus().penaltyCount > 0;
}

bool OnScreen::IsDisqualified()
{
    const Slot* car = ViewedSlot();
    return car && car->GetRaceStatus().finishStatus == RaceStatus::kDisqualified;
}

bool OnScreen::IsInYellowZone()
{
    const Slot* car = ViewedSlot();
    if (!car)
        return false;
    const float distance = car->GetRaceStatus().lapDistance;
    return Steward::GetFlagBehind(distance) == kYellowZone || Steward::GetFlagAhead(distance) == kYellowZone;
}

bool OnScreen::HasBlueFlag()
{
    const Slot* car = ViewedSlot();
    return car && car->GetRaceStatus().blueFlagShown != 0;
}

bool OnScreen::IsEngineOverheating()
{
    const Slot* car = ViewedSlot();
    const HDVehicle::Record& engine = HDVehicle::Get();
    const bool hot = car && car == gDynMan.GetPlayerSlot() && engine.oilTemperature > engine.optimumOil &&
                     gPlayerFile.Working(pf::FailureRate).Get() != 0;
    if (ViewedByLocalHuman())
        PitRadio::SetEngineOverheating(hot);
    return hot;
}

bool OnScreen::IsFuelLow()
{
    const Slot* car = ViewedSlot();
    const int32_t multiplier = gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier).Get();
    const bool low = car && multiplier >= 1 &&
                     static_cast<float>(multiplier) * kFuelReserve >
                         car->GetVehicle().GetFuel() * car->GetVehicle().GetFuelScale();
    if (ViewedByLocalHuman())
        PitRadio::SetLowFuel(low);
    return low;
}

bool OnScreen::IsCarInTrouble()
{
    if (gPlayerFile.Working(pf::FailureRate).Get() <= 0)
        return false;
    if (Slot* car = ViewedSlot()) {
        const DetailedModelShare& share = car->GetVehicle().GetDetailedModelShare();
        for (float value : share.wheelValues)
            if (value < 0.0f)
                return true;
    }
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!player)
        return false;
    const int32_t damage = player->GetVehicle().GetDamageState();
    return damage == 1 || damage == 2 || player->GetRaceStatus().finishStatus == RaceStatus::kRetired;
}

} // namespace tarn
