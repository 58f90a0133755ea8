// The lap-time and gap texts of the standings grid: one text per row and column of the
// vehicle list, and the style the grid draws it in.
//
// Every time printed here comes from a car's race status, which in a network session
// other players fill: each text is written with the size of the buffer it goes to, and a
// time that is not a finite number prints the empty time.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

constexpr const char* kNoTime = "--:--.---";
constexpr int32_t kTimedLap = 2;
constexpr int32_t kLastSection = 2;
constexpr int kColumns = 3;

// The styles the grid draws a text in.
constexpr int kStyleNone = 0;
constexpr int kStyleNormal = 1;
constexpr int kStylePitLane = 2;
constexpr int kStyleOut = 3;

// The whole part of a value that may lie far outside the int range: clamped.
int32_t ClampToInt(double value)
{
    if (!(value >= static_cast<double>(INT32_MIN)))
        return INT32_MIN;
    if (value > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// A text writer into the caller's buffer: it never writes past size, and a buffer of no
// size is left as it is.
class TimingText {
public:
    TimingText(char* out, size_t size) : out_(out), size_(out ? size : 0) {}

    template <typename... Args>
    void Print(const char* format, Args... args)
    {
        written_ = true;
        if (size_)
            std::snprintf(out_, size_, format, args...);
    }

    void Put(const char* text) { Print("%s", text); }

    // m:ss.sss of a time; the empty time when it is not finite.
    void MinutesAndSeconds(const char* format, double t)
    {
        if (!std::isfinite(t)) {
            Put(kNoTime);
            return;
        }
        const int32_t minutes = ClampToInt(std::trunc(t / 60.0));
        Print(format, minutes, t - 60.0 * minutes);
    }

    bool Written() const { return written_; }

private:
    char* out_;
    size_t size_;
    bool written_ = false;
};

float PersonalBest(const RaceStatus& status, int column)
{
    switch (column) {
    case 0: return status.bestLap;
    case 1: return status.bestSplit1;
    case 2: return status.bestSplit2;
    default: return -1.0f;
    }
}

float BestLapColumn(const RaceStatus& status, int column)
{
    return column >= 0 && column < kColumns ? status.bestLapTimes[column] : -1.0f;
}

bool IsTime(double t) { return std::isfinite(t) && t >= 0.0; }

const char* DynmanTimingTranslate(const char* word) { return Dictionary::Translate(word); }

// A finished car's text: the leader's race time, the others' laps or time behind it.
void WriteResult(TimingText& text, const RaceStatus& status, const RaceStatus* leader)
{
    if (status.position == 1) {
        const double t = status.raceTime;
        if (!std::isfinite(t)) {
            text.Put(kNoTime);
            return;
        }
        const int32_t hours = ClampToInt(std::trunc(t / 3600.0));
        const double rest = t - 3600.0 * hours;
        const int32_t minutes = ClampToInt(std::trunc(rest / 60.0));
        text.Print("%d:%02.2d:%06.3f", hours, minutes, rest - 60.0 * minutes);
        return;
    }
    if (!leader)
        return;
    const int64_t down = static_cast<int64_t>(leader->laps) - status.laps;
    if (down == 1)
        text.Print("+%lld %s", static_cast<long long>(down), DynmanTimingTranslate("Lap"));
    else if (down > 1)
        text.Print("+%lld %s", static_cast<long long>(down), DynmanTimingTranslate("Laps"));
    else
        text.MinutesAndSeconds("+%d:%06.3f", static_cast<double>(status.raceTime) - leader->raceTime);
}

// A running car's gap to the leader, in tenths of a second, or the laps it is down.
void WriteLiveGap(TimingText& text, Slot& car, Slot& leaderSlot)
{
    const int64_t e = leaderSlot.GetRaceStatus().GetLapsBegun();
    const int64_t g = car.GetRaceStatus().GetLapsBegun();
    const double f = leaderSlot.GetVehicle().GetLapTimeProgress();
    const double h = car.GetVehicle().GetLapTimeProgress();
    double gap = 0.0;
    if (g == e) {
        gap = std::max(0.0, f - h);
    } else if (g < e) {
        const int64_t down = e - g - (h > f ? 1 : 0);
        if (e == g + 1 && h > f) {
            // Still on the leader's lap by time: the leader's progress plus what the car
            // has left of its lap.
            gap = f + (RaceServices::AIDatabase::GetReferenceLapTime() - h);
        } else if (down >= 1) {
            text.Print("+%lld %s", static_cast<long long>(down), DynmanTimingTranslate(down == 1 ? "Lap" : "Laps"));
            return;
        }
    }
    text.MinutesAndSeconds("+%d:%04.1f00", gap);
}

const char* RetireReasonName(int32_t reason)
{
    switch (reason) {
    case 1: return "Engine";
    case 2: return "Gearbox";
    case 3:
    case 7: return "Clutch";
    case 4: return "Suspension";
    case 5: return "Brakes";
    case 6: return "Accident";
    case 8: return "Electronics";
    case 9: return "Fuel";
    default: return "DNF";
    }
}

} // namespace

int DynMan::FormatTimingText(int row, char* out, size_t outSize, int column, bool bestLapColumns)
{
    if (row < 0 || row >= activeCount_)
        return kStyleNone;
    Slot& car = *vehicleList_[row];
    const RaceStatus& status = car.GetRaceStatus();
    const bool hillClimb = RaceServices::HillClimbStart::IsEnabled();
    const int32_t session = gGame.GetSessionType();
    TimingText text(out, outSize);

    if (bestLapColumns) {
        const double v = hillClimb ? BestLapColumn(status, column) : PersonalBest(status, column);
        if (IsTime(v))
            text.MinutesAndSeconds("%d:%06.3f", v);
        else
            text.Put(kNoTime);
    } else if (!hillClimb && (IsRaceSession(session) || session == kSessionEventResults)) {
        Slot* leader = nullptr;
        for (int i = 0; i < activeCount_ && !leader; ++i)
            if (vehicleList_[i]->GetRaceStatus().position == 1)
                leader = vehicleList_[i];
        const int32_t phase = gGame.GetRacePhase();
        if (status.laps >= 1 && status.finishStatus == RaceStatus::kFinished)
            WriteResult(text, status, leader ? &leader->GetRaceStatus() : nullptr);
        else if (phase > kPhaseCountdown && phase != kPhaseCheckered && leader)
            WriteLiveGap(text, car, *leader);
        if (!text.Written())
            text.Put(kNoTime);
    } else {
        double v = PersonalBest(status, column);
        if (hillClimb) {
            const float run = BestLapColumn(status, column);
            if (run >= 0.0f)
                v = run;
            // The column the car is timing now shows its running clock until its first
            // run is complete.
            const int timing = status.lapSection == kLastSection ? 0 : status.lapSection + 1;
            if (!(v >= 0.0) && column == timing && status.laps == 0 && status.lapValidity == kTimedLap) {
                const double now = SessionClock::Seconds();
                const double start = status.GetLapStartTime(status.laps + 1);
                if (start > 0.0 && start <= now)
                    v = now - start;
            }
        }
        if (IsTime(v))
            text.MinutesAndSeconds("%d:%06.3f", v);
        else
            text.Put(kNoTime);
    }

    int style = kStyleNormal;
    if (hillClimb) {
        if (status.lapValidity == kTimedLap && !RaceServices::HillClimbStart::IsSlotHeld(car))
            style = kStylePitLane;
    } else if (car.GetVehicle().IsInPitLane()) {
        style = kStylePitLane;
    }
    if (status.finishStatus == RaceStatus::kDisqualified) {
        text.Put(DynmanTimingTranslate("DQ"));
        return kStyleOut;
    }
    if (status.finishStatus == RaceStatus::kRetired && IsRaceSession(session)) {
        text.Put(DynmanTimingTranslate(RetireReasonName(status.retirementReason)));
        return kStyleOut;
    }
    return style;
}

} // namespace tarn
