// The computer driver's session plan: its runs (practice, qualifying) or fuel stints
// (races), the pit stops it asks for when a stint ends or tyres, weather or damage call
// for one, the tyre compound for the weather, and the pit work set up when the car
// stands in its box. The pit stop itself belongs to the pit lane; the driver only asks
// for it and fills in the work.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

// Lays out a session as a list of stints in pitPlan and walks through it one box stop at a time.
// PlanPitStrategy must run first: it fills each stint's end lap and fuel, and also the wetness
// factor and default compound that the later tyre choices read. DecideLapPitStop then compares the
// lap count with the stint at currentStint and raises a request. At the box, DecidePitWork goes
// through PrepareBoxStop, which replans if the car came in early, parks it if its session is over,
// or sets up the work and moves currentStint on. OnPitStopDone clears the request, without which
// the lap check would stay silent.
DriverOptions gDriverOptions;

namespace {

// Placeholder only: the fuel loop at the end of PlanPitStrategy overwrites it in every stint.
constexpr float kUnplannedFuel = 9999.9f;
// Outside races this flag is what ends the running, through IsSessionOver and SkipsPitWork. In a
// race both look at laps, phase and finish status instead.
constexpr int32_t kLastStintFlag = 8;
// PlanPitStrategy writes the closing stint at index stops, which can be 35, so the stint array
// needs at least 36 entries.
constexpr int kMaxStops = 35;
// On this track the stops come one lap later: its pit entry lies after the line.
constexpr const char* kLateStopTrack = "Valberg";
constexpr float kPitReviewDelay = 4.0f;
// Compared with the average condition of the four tyres, not with the worst one.
constexpr float kWornTyres = 0.9f;

bool DriverPitsIsQualifying(int32_t session) { return session == kSessionQualify || session == kSessionQualify2; }

// Zero means that no fuel is burnt: the car starts with a token load and HasFuelToFinish always
// agrees.
int32_t FuelUsage() { return gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Get(); }
int32_t TyreWear() { return gPlayerFile.Mode(pf::TireWearMultiplier, kModeCurrent).Get(); }

// A track name that cannot be read counts as an ordinary track. The comparison ignores case.
bool OnLateStopTrack()
{
    char name[128];
    return RaceSetup::GetTrackName(name, sizeof name) == 0 && strcasecmp(name, kLateStopTrack) == 0;
}

// A negative first lap means that no window is set, while lap 0 is a valid start. A window that
// ends before it begins is ignored.
bool HasPitWindow()
{
    return gDriverOptions.mandatoryPitWindow && Steward::GetPitWindowFirstLap() >= 0 &&
           Steward::GetPitWindowLastLap() >= Steward::GetPitWindowFirstLap();
}

// Both ends are included: 20 to 25 gives Rand() % 6, so 20 to 25. The floor of 1 prevents a modulo
// by zero when last is just below first, and the result is then first.
int32_t RandomLapIn(int32_t first, int32_t last)
{
    return first + Rand() % std::max(last - first + 1, 1);
}

} // namespace

// A timed race is turned into laps by rounding up, so that the lap under way when time runs out
// counts: a race time of 3600 with a reference lap of 95 gives 37.9, hence 38. Callers that divide
// by the result or plan with it raise it to at least 1 themselves.
int32_t Driver::SessionLapCount()
{
    const int32_t laps = Steward::GetRaceLaps();
    if (InRace() && gDriverOptions.raceLengthAsTime) {
        // A lap-time estimate that is not positive cannot count laps: the set laps stand.
        const float estimate = AIDatabase::GetReferenceLapTime();
        if (estimate > 0.0f)
            return static_cast<int32_t>(std::ceil(Steward::GetRaceTime() / estimate));
    }
    return laps;
}

// Two straight lines that meet at strength 100: 70 gives worst, 100 gives mid and 120 gives best.
// A strength of 85 lies halfway between worst and mid. Nothing is clamped, so values below 70 or
// above 120 run on past the end points.
float Driver::GetStrengthAdjustment() const
{
    const float strength = static_cast<float>(gPlayerFile[pf::AIDriverStrength].Get());
    const float worst = AIDatabase::GetWorstAdjust();
    const float mid = AIDatabase::GetMidAdjust();
    const float best = AIDatabase::GetBestAdjust();
    if (strength < 101.0f)
        return worst + (mid - worst) * (strength - 70.0f) / 30.0f;
    return mid + (best - mid) * (strength - 100.0f) / 20.0f;
}

// Maps wetness to a compound class through bands scaled by this driver's wetness factor. With a
// factor of 1, a wetness of 0.3 gives 5 and 0.5 gives 6. In the two narrow bands between classes a
// random draw decides, so two calls in the same weather can disagree; a caller that needs one
// consistent answer must keep the result.
int32_t Driver::ChooseCompoundKind() const
{
    const float w = Weather::GetOnPathWetness();
    const float f = wetnessFactor_;
    int32_t kind;
    if (w < 0.15f * f)
        kind = pitPlan.defaultCompound;
    else if (w < 0.2f * f)
        kind = gRandomSource.NextUniform() < 0.5f ? pitPlan.defaultCompound : 5;
    else if (w < 0.35f * f)
        kind = 5;
    else if (w < 0.7f * f)
        kind = 6;
    else if (w < 0.8f * f)
        kind = gRandomSource.NextUniform() < 0.5f ? 6 : 7;
    else
        kind = 7;
    // With exactly two compounds available, the finer classes fold into 2 and 6, so that the car
    // is not asked for a class outside that pair. This also applies to the default compound chosen
    // above.
    int brandCount = 0;
    for (int32_t c : compounds_)
        if (c >= 0)
            ++brandCount;
    if (brandCount == 2) {
        if (kind == 7)
            kind = 6;
        else if (kind >= 3 && kind <= 5)
            kind = 2;
    }
    return kind;
}

int32_t Driver::GetCompoundIndexForWeather() const
{
    // Drawn once before the loop, because a fresh draw for each compound could change the target
    // halfway through the search.
    const int32_t wanted = ChooseCompoundKind();
    // Index 0 is the fallback when no compound matches. With several matches the last one wins, as
    // the loop does not stop early.
    int32_t index = 0;
    for (int i = 0; i < kCompounds; ++i)
        if (compounds_[i] >= 0 && ClassifyCompound(vehicle_.GetBrandCompoundName(compounds_[i])) == wanted)
            index = compounds_[i];
    return index;
}

int32_t Driver::GetWantedCompoundClass() const { return ChooseCompoundKind(); }

// Returns 0 when the fitted tyres already suit the weather and 1 when a change was requested.
int32_t Driver::SelectWeatherTyres()
{
    if (ClassifyCompound(vehicle_.GetTyreCompoundName()) == ChooseCompoundKind())
        return 0;
    // The car's tyre items step to a compound of the class the driver wants.
    vehicle_.GetPitAction().SetServiceFlag(PitAction::kWantFrontTires, 1);
    return 1;
}

// Builds the plan in a fixed order: default stints, fuel per lap, end laps for the session type,
// then fuel. The fuel of stint i is what is loaded at its end to reach the next stop. For example,
// 50 laps at 4 fuel per lap with a tank of 90 give 22 laps per tank, so 3 tanks and 2 stops, 17
// laps apart. The stints end on laps 17, 34 and 50, and the first stop loads (34 - 17 + 2) * 4 =
// 76.
void Driver::PlanPitStrategy()
{
    pitPlan.pitWork = 0;
    // Makes drivers switch compounds at slightly different wetness. It must be set, like
    // defaultCompound below, before GetCompoundIndexForWeather is called at the end.
    wetnessFactor_ = gRandomSource.NextSigned() * 0.05f + 1.0f;
    pitPlan.defaultCompound = ClassifyCompound(vehicle_.GetTyreCompoundName());
    const int32_t laps = std::max(SessionLapCount(), 1);
    // Unused stints keep the session's full lap count as their end, so the fuel loop can look one
    // stint past the last planned one and still find a sensible lap.
    for (Stint& stint : pitPlan.stints)
        stint = Stint{laps, kUnplannedFuel, 1, 0};

    const int32_t fuelUsage = FuelUsage();
    float perLap = std::max(1.0f, AIDatabase::GetFuelUse() * vehicle_.GetFuelRate() * vehicle_.GetFuelEstimate());
    // The usage multiplier sets a floor under the estimate: a multiplier of 2 means at least 2.4
    // per lap. The result is never below 1, which keeps the divisions by it valid.
    if (static_cast<float>(fuelUsage) * 1.2f > perLap)
        perLap = std::max(static_cast<float>(fuelUsage) * 1.2f, 1.0f);
    pitPlan.fuelPerLap = perLap;
    pitPlan.currentStint = 0;

    const int32_t session = gGame.GetSessionType();
    // Plans three or four runs of 2 to 5 laps each, with the end laps adding up: runs of 2, 5 and
    // 3 laps end on laps 2, 7 and 10. Each run carries the last-stint flag, so that the car goes
    // to the garage after it rather than straight back out.
    const auto practiceRuns = [&] {
        const int runs = Rand() % 2 == 0 ? 3 : 4;
        int32_t end = 0;
        for (int k = 0; k < runs; ++k) {
            end += 2 + Rand() % 4;
            pitPlan.stints[k].pitLap = end;
            pitPlan.stints[k].flags = kLastStintFlag;
        }
        pitPlan.stintCount = runs;
    };
    if (session == kSessionOpenPractice || session == kSessionPractice1 || session == kSessionPractice2 ||
        session == kSessionWarmup) {
        practiceRuns();
    } else if (DriverPitsIsQualifying(session)) {
        if (gDriverOptions.oneLapQualifying) {
            pitPlan.stints[0].pitLap = 2;
            pitPlan.stints[0].flags = kLastStintFlag;
            pitPlan.stintCount = 1;
        } else {
            practiceRuns();
        }
    } else {
        const float tank = vehicle_.GetFuelCapacity();
        // A tank that holds less than a lap still runs one lap per stop.
        const int32_t perTank = std::max(static_cast<int32_t>(tank / perLap), 1);
        int stops = 0;
        // Stops are needed only if fuel or tyre wear is on and one tank does not cover the
        // distance. Otherwise only a mandatory window brings the car in.
        if ((fuelUsage != 0 || TyreWear() != 0) && perTank < laps) {
            // In doubles: a session without a lap limit counts 2^31 laps.
            const double tanks = std::ceil(static_cast<double>(laps) / static_cast<double>(perTank));
            stops = static_cast<int>(std::min(tanks - 1.0, static_cast<double>(kMaxStops)));
            // Rounded up, so the multiples can pass the end of the session; the minimum below
            // holds them at the last lap.
            const double spacing = std::ceil(static_cast<double>(laps) / static_cast<double>(stops + 1));
            for (int i = 0; i < stops; ++i)
                pitPlan.stints[i].pitLap =
                    static_cast<int32_t>(std::min(spacing * (i + 1), static_cast<double>(laps)));
            if (HasPitWindow()) {
                const int32_t first = Steward::GetPitWindowFirstLap();
                const int32_t last = Steward::GetPitWindowLastLap();
                for (int i = 0; i < stops; ++i) {
                    int32_t& lap = pitPlan.stints[i].pitLap;
                    const bool inside = lap >= first && lap <= last;
                    // The first stop is the one that satisfies the window: if it falls outside, it
                    // is drawn again inside. Later stops are merely shifted at random.
                    if (i == 0 && !inside) {
                        lap = RandomLapIn(first, last);
                        continue;
                    }
                    // One time in three the stop stays put; otherwise it moves earlier or later
                    // without reaching its neighbour. A stop on lap 34 between laps 25 and 50 can
                    // land on 26 to 34 or on 34 to 49. The floors of 1 keep the modulo valid when
                    // the laps have already crossed.
                    const int chance = Rand() % 3;
                    const int32_t before = i > 0 ? pitPlan.stints[i - 1].pitLap : 0;
                    const int32_t after = i + 1 < stops ? pitPlan.stints[i + 1].pitLap : laps;
                    int32_t moved = lap;
                    if (chance == 1)
                        moved = lap - Rand() % std::max(lap - before, 1);
                    else if (chance == 2)
                        moved = lap + Rand() % std::max(after - lap, 1);
                    if (inside)
                        moved = std::clamp(moved, first, last);
                    // The previous stop is final by now and may have been moved past this one, so
                    // this keeps the stops in strictly rising order.
                    lap = std::max(moved, before + 1);
                }
            }
        } else if (HasPitWindow()) {
            stops = 1;
            pitPlan.stints[0].pitLap = RandomLapIn(Steward::GetPitWindowFirstLap(), Steward::GetPitWindowLastLap());
        }
        pitPlan.stintCount = stops + 1;
        pitPlan.stints[stops].pitLap = laps;
        // Done before the fuel loop, so that the starting load and each refill cover the shifted
        // laps. The closing stint is left alone, since it ends with the session.
        if (OnLateStopTrack())
            for (int i = 0; i < stops; ++i)
                ++pitPlan.stints[i].pitLap;
        pitPlan.stints[stops].flags = kLastStintFlag;
    }

    for (int i = 0; i < kStints; ++i) {
        // The stint after the last one ends with the session.
        const int32_t next = i + 1 < kStints ? pitPlan.stints[i + 1].pitLap : laps;
        pitPlan.stints[i].fuel =
            (static_cast<float>(next) - static_cast<float>(pitPlan.stints[i].pitLap) + 2.0f) * perLap;
    }
    // Two spare laps on top of the first stint, then limited to what the tank holds.
    float start = (2.0f + static_cast<float>(pitPlan.stints[0].pitLap)) * perLap;
    if (fuelUsage == 0)
        start = 1.0f;
    const float tank = vehicle_.GetFuelCapacity();
    if (tank > 0.0f)
        start = std::min(start, tank);
    pitPlan.startFuel = start;

    const bool local = vehicle_.GetController() == kControllerLocalPlayer;
    // The local player's own fuel and tyres are overwritten only if both start tyre options are
    // set. Other cars always take the plan's.
    if (!local || (gDriverOptions.startTyres[0] && gDriverOptions.startTyres[1])) {
        vehicle_.SetFuel(pitPlan.startFuel);
        const int32_t compound = GetCompoundIndexForWeather();
        vehicle_.SetTireCompounds(compound, compound, true);
    }
}

// Used when the car stops before its planned lap. The current stint is cut to the present lap, and
// the later stops are kept if a single tank still reaches the next one. Only if it does not are
// the remaining laps divided again.
void Driver::ReplanStints()
{
    const int32_t laps = std::max(SessionLapCount(), 1);
    const bool late = OnLateStopTrack();
    const int cur = std::clamp(pitPlan.currentStint, 0, kStints - 1);
    const int32_t lap = raceStatus_.laps;
    const float perLap = std::max(pitPlan.fuelPerLap, 1.0f);
    pitPlan.stints[cur].pitLap = lap;
    const int32_t nextLap = cur + 1 < kStints ? pitPlan.stints[cur + 1].pitLap : laps;
    const float toNext = static_cast<float>(nextLap) - static_cast<float>(lap) - 1.0f + (late ? 1.0f : 0.0f);
    pitPlan.stints[cur].fuel = (toNext + 1.0f) * perLap;
    const float tank = vehicle_.GetFuelCapacity();
    if (tank <= 0.0f || pitPlan.stints[cur].fuel <= tank)
        return;
    // One lap is held back as reserve: a tank of 90 at 4 per lap gives 21 laps here, not 22. The
    // floor of 1 keeps the division below valid.
    const int32_t perTank = std::max(static_cast<int32_t>(tank / perLap - 1.0f), 1);
    const int lastIndex = std::clamp(pitPlan.stintCount - 1, 0, kStints - 1);
    const double left =
        static_cast<double>(pitPlan.stints[lastIndex].pitLap) - static_cast<double>(lap) + (late ? 1.0 : 0.0);
    // Number of further stops: 30 laps left at 12 per tank is 2.5 tanks, rounded up to 3, so 2
    // stops. With no laps left it becomes -1 and the plan stays as it is; PrepareBoxStop still
    // limits the fuel to the tank.
    const int n = static_cast<int>(
        std::clamp(std::ceil(left / static_cast<double>(perTank)) - 1.0, -1.0, static_cast<double>(kMaxStops)));
    if (n < 0)
        return;
    pitPlan.stintCount = std::min(cur + n + 1, kMaxStops);
    const double spacing = std::ceil(left / static_cast<double>(n + 1));
    for (int k = cur + 1; k < pitPlan.stintCount && k < kStints; ++k) {
        const double end = static_cast<double>(k - cur) * spacing + static_cast<double>(lap) - 1.0 + (late ? 1.0 : 0.0);
        pitPlan.stints[k].pitLap = static_cast<int32_t>(std::min(end, static_cast<double>(laps)));
        pitPlan.stints[k].flags = 0;
    }
    // Replaces the figure worked out above for the current stint too, because its next stop has
    // moved, and adds the same two-lap reserve as the first plan.
    for (int k = cur; k < kStints; ++k) {
        const int32_t next = k + 1 < kStints ? pitPlan.stints[k + 1].pitLap : laps;
        pitPlan.stints[k].fuel =
            (static_cast<float>(next) - static_cast<float>(pitPlan.stints[k].pitLap) + 2.0f) * perLap;
    }
    pitPlan.stints[std::clamp(pitPlan.stintCount - 1, 0, kStints - 1)].flags = kLastStintFlag;
}

// Moves on to the next stint only while pitWork is zero, which is why PrepareBoxStop clears it
// first. The index stops at the last entry, so it remains valid for the stint array.
void Driver::AdvanceStint()
{
    raceStatus_.NoteStintLap();
    if (!pitPlan.pitWork && pitPlan.currentStint < kStints - 1)
        ++pitPlan.currentStint;
    if (InRace())
        run.timeToLeaveGarage = 0.0f;
    nextReviewTime_ = SessionTime() + kPitReviewDelay;
}

// Compares laps to go with the laps the fuel allows, less a margin in laps. With 9.5 laps to go,
// 20 units at half a lap each and a margin of 1, it is 9.5 against 9, so the answer is no.
bool Driver::HasFuelToFinish(float margin) const
{
    if (FuelUsage() == 0)
        return true;
    float toGo;
    if (gDriverOptions.raceLengthAsTime) {
        const float estimate = AIDatabase::GetReferenceLapTime();
        // Without a usable lap estimate the distance is unknown, so the driver assumes that the
        // fuel will not last. The negated test also catches a NaN.
        if (!(estimate > 0.0f))
            return false;
        toGo = Steward::GetRaceTime() / estimate;
    } else {
        const float length = AIDatabase::GetLapLength();
        toGo = static_cast<float>(SessionLapCount() - raceStatus_.laps) -
               (length > 0.0f ? raceStatus_.lapDistance / length : 0.0f);
    }
    // A car that burns nothing on this track is never short of fuel.
    const float range = vehicle_.GetRangePerFuelUnit(AIDatabase::GetFuelUse());
    if (!(range > 0.0f))
        return true;
    return toGo < vehicle_.GetFuel() * range - margin;
}

// Marks the car as parked and withdraws its go signal. A driver without an owning slot has no
// entry to take out of the field order.
void Driver::EnterPitBox()
{
    vehicle_.SetPitState(0);
    vehicle_.StopStarter();
    parkedInPitBox_ = 1;
    goFlag_ = 0;
    if (owner_)
        Steward::GetFieldOrderQueue().RemoveSlot(owner_->GetId());
}

void Driver::OnStoppedAtBox() { vehicle_.StopStarter(); }

bool Driver::IsSessionOver() const
{
    if (!InRace()) {
        const int cur = std::clamp(pitPlan.currentStint, 0, kStints - 1);
        return (pitPlan.stints[cur].flags & kLastStintFlag) != 0;
    }
    return raceStatus_.laps >= SessionLapCount() || gGame.GetRacePhase() == kPhaseCheckered ||
           raceStatus_.finishStatus == RaceStatus::kRetired;
}

// Refreshes pace and rain factor first, even with a stop already requested, then runs independent
// checks, any of which can call the car in. Drivers that are not computer controlled are left
// untouched.
void Driver::DecideLapPitStop()
{
    if (!owner_ || !IsComputerDriven())
        return;
    if (!InRace()) {
        // Outside races the pace closes in on this value from either side without overshooting.
        // The step grows with laps driven: 0.012 after 4 laps and at most 0.03 from lap 10 on.
        const float ceiling = script.basePace + script.paceSpread;
        const float step = static_cast<float>(std::min(raceStatus_.laps, 10)) * 0.003f;
        run.currentPace = run.currentPace < ceiling ? std::min(run.currentPace + step, ceiling)
                                                    : std::max(run.currentPace - step, ceiling);
    }
    // Rain costs at most half: a wetness of 0.8 with a rain ability of 0.5 gives 0.6, and the
    // floor is 0.5.
    run.rainFactor = std::max(1.0f - Weather::GetOnPathWetness() * script.rainAbility, 0.5f);
    if (run.pitRequest == 1)
        return;
    const int cur = std::clamp(pitPlan.currentStint, 0, kStints - 1);
    if (raceStatus_.laps >= pitPlan.stints[cur].pitLap)
        owner_->RequestPitStop();
    // Kept in a variable because a second call could draw another class. Class 0 never triggers a
    // stop.
    const int32_t kind = ChooseCompoundKind();
    if (kind != 0 && kind != ClassifyCompound(vehicle_.GetTyreCompoundName())) {
        owner_->RequestPitStop();
        vehicle_.GetPitAction().SetServiceFlag(PitAction::kWantFrontTires, 1);
        vehicle_.GetPitAction().SetServiceFlag(PitAction::kWantRearTires, 1);
    }
    float condition = 0.0f;
    for (int w = 0; w < 4; ++w)
        condition += vehicle_.GetTyreCondition(w);
    // One bad tyre can be hidden by the others: three at 1.0 and one at 0.7 average 0.925 and the
    // car stays out, while one at 0.5 gives 0.875 and brings it in.
    if (condition / 4.0f < kWornTyres)
        owner_->RequestPitStop();
    // A flat or lost tyre calls the car in, unless its tyres may not be changed.
    if (vehicle_.GetTyreState() == Vehicle::kTyreStateChangeNeeded && !vehicle_.IsTyreChangeLocked())
        owner_->RequestPitStop();
}

bool Driver::DecidePitWork()
{
    // The fuel comes through the stop's refuelling, which takes its time.
    PrepareBoxStop(false);
    return true;
}

// Differs from IsSessionOver in a race: a finished car skips the work, but a retired one does not,
// and PrepareBoxStop is where a retired car gets parked.
bool Driver::SkipsPitWork() const
{
    if (InRace())
        return raceStatus_.laps >= SessionLapCount() || gGame.GetRacePhase() == kPhaseCheckered ||
               raceStatus_.finishStatus == RaceStatus::kFinished;
    const int cur = std::clamp(pitPlan.currentStint, 0, kStints - 1);
    return (pitPlan.stints[cur].flags & kLastStintFlag) != 0;
}

void Driver::OnPitStopDone()
{
    // DecideLapPitStop returns early while this is 1, so no later stop could be requested without
    // the reset.
    run.pitRequest = 0;
    pitPlan.pitWork = 0;
}

// Settles the plan before reading from it: an early arrival is replanned first, then a finished
// session sends the car to the garage and ends the method, and only after that are fuel and
// service flags set. With setFuel the car is filled at once; otherwise the fuel is only a target
// for the stop.
void Driver::PrepareBoxStop(bool setFuel)
{
    run.keepLine = 1;
    pitPlan.pitWork = 0;
    const int cur = std::clamp(pitPlan.currentStint, 0, kStints - 1);
    if (raceStatus_.laps >= 0 && raceStatus_.laps < pitPlan.stints[cur].pitLap)
        ReplanStints();
    // A retired car's stint is closed on the current lap, and the check below then takes it to the
    // garage.
    if (InRace() && raceStatus_.finishStatus == RaceStatus::kRetired) {
        vehicle_.StopStarter();
        pitPlan.stints[cur].pitLap = raceStatus_.laps;
        pitPlan.stints[cur].flags = kLastStintFlag;
    }
    if (IsSessionOver()) {
        if (owner_) {
            owner_->Restart(false);
            Vec3 spot, angles;
            Steward::GetSlotGarageSpot(*owner_, spot, angles);
            vehicle_.PlaceAt(spot, angles);
        }
        run.drivingState = kGarageOther;
        run.timeToLeaveGarage = SessionTime() + 180.0f;
        if (InRace()) {
            parkedInPitBox_ = 1;
            goFlag_ = 0;
            raceStatus_.OnParkedInGarage();
        }
        return;
    }
    const float tank = vehicle_.GetFuelCapacity();
    // Read after any replanning, and from the stint that is ending, since that entry holds the
    // load for the next one.
    float fuel = pitPlan.stints[cur].fuel;
    if (tank > 0.0f)
        fuel = std::min(fuel, tank);
    PitAction& pit = vehicle_.GetPitAction();
    pit.SetFuelTarget(fuel);
    // Fuel is requested only where refuelling is allowed and the car holds less than the target,
    // so a car with enough on board does not spend time on it.
    if (gDriverOptions.refuelling && vehicle_.GetFuel() < fuel)
        pit.SetServiceFlag(PitAction::kWantFuel, 1);
    if (setFuel)
        vehicle_.SetFuel(fuel);
    AdvanceStint();
    // The wings that are off the car are put back when the pit options allow the repair.
    if (vehicle_.IsFrontWingDamaged() && pit.IsItemEnabled(PitAction::kItemSplitter))
        pit.SetServiceFlag(PitAction::kWantFrontWing, 1);
    if (vehicle_.IsRearWingDamaged() && pit.IsItemEnabled(PitAction::kItemRearWing))
        pit.SetServiceFlag(PitAction::kWantRearWing, 1);
    // In a one-by-one start the pit plan judges the tyres: front and rear for the other
    // cars, any tyres for the local player's.
    if (HillClimbStart::IsEnabled() && owner_) {
        PitMenuManager& plan = PitMenuManager::Instance();
        if (owner_->IsLocalPlayer()) {
            if (plan.Query(*owner_, 3, true))
                pit.SetServiceFlag(PitAction::kWantAnyTires, 1);
        } else {
            if (plan.Query(*owner_, 1, true))
                pit.SetServiceFlag(PitAction::kWantFrontTires, 1);
            if (plan.Query(*owner_, 2, true))
                pit.SetServiceFlag(PitAction::kWantRearTires, 1);
        }
    } else if (owner_ && IsComputerDriven() && !vehicle_.IsTyreChangeLocked()) {
        // Worn or punctured tyres call the car in every lap: the stop must change them, or
        // the car comes back for them on the next lap and the next.
        PitMenuManager& plan = PitMenuManager::Instance();
        if (plan.Query(*owner_, 1, true))
            pit.SetServiceFlag(PitAction::kWantFrontTires, 1);
        if (plan.Query(*owner_, 2, true))
            pit.SetServiceFlag(PitAction::kWantRearTires, 1);
    }
    // With forced stops on, at least one axle is always requested, whatever the checks above
    // decided. The more worn pair is picked: front 1.7 against rear 1.5 means the rear, and a tie
    // goes to the front.
    if (gPlayerFile.Mode(pf::ForcePitStop, kModeCurrent).Get() && !vehicle_.IsTyreChangeLocked()) {
        const float front = vehicle_.GetTyreCondition(0) + vehicle_.GetTyreCondition(1);
        const float rear = vehicle_.GetTyreCondition(2) + vehicle_.GetTyreCondition(3);
        pit.SetServiceFlag(rear < front ? PitAction::kWantRearTires : PitAction::kWantFrontTires, 1);
    }
}

} // namespace tarn
