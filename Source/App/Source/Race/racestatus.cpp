/*
 * Keeps one car's record through a session: its laps and splits, places, points, penalties,
 * driving phase and finish state. A session start clears the record and sizes the lap tables,
 * after which laps counts the completed ones and decides which table entries may be read. The
 * record can also be written to and read from a fixed saved-game block, and notices from other
 * nodes set places, grid, retirement and disqualification. Times of -1 mean "none", and
 * lapValidity 2 means a timed lap is under way. Finish state is shared by most of the rules here,
 * so the order in which it changes matters.
 */
#include "App/Source/Profile/racestatus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Offsets of the saved-game block.
constexpr size_t kBlockPosition = 0;
// The offsets are fixed by the saved format: moving one makes existing blocks unreadable. Each
// value takes four bytes, so an array's room is the distance to the next offset.
constexpr size_t kBlockClassPosition = 4;
constexpr size_t kBlockLaps = 8;
constexpr size_t kBlockLapSection = 12;
constexpr size_t kBlockQuarterReached = 16;
constexpr size_t kBlockQuarterPositions = 20;
// Sixteen bytes from 20 to 36 hold one position for each of four quarters, and the class positions
// take the next sixteen.
constexpr size_t kBlockQuarterClassPositions = 36;
constexpr size_t kBlockLapValidity = 52;
constexpr size_t kBlockFinishStatus = 56;
constexpr size_t kBlockRetirementReason = 60;
// Each penalty is a pair of four-byte values, laps then seconds. The 80 bytes up to the grid
// position hold ten pairs.
constexpr size_t kBlockPenalties = 64;
constexpr size_t kBlockGridPosition = 144;
constexpr size_t kBlockQualifyingTime = 148;
constexpr size_t kBlockBestLapTimes = 152;
constexpr size_t kBlockBests = 164;
constexpr size_t kBlockLasts = 176;
constexpr size_t kBlockLapElapsed = 188;
constexpr size_t kBlockTotalFines = 192;
constexpr size_t kBlockPitSpeeding = 196;
constexpr size_t kBlockWrongWay = 200;
constexpr size_t kBlockCarPhase = 204;
constexpr size_t kBlockRaceTime = 208;
constexpr size_t kBlockRace1Points = 212;
// The last value ends at byte 220, the smallest buffer that SaveBlock and RestoreBlock can be
// given.
constexpr size_t kBlockRace2Points = 216;

constexpr int32_t kHighestSlotByte = 103;
constexpr int32_t kHighestCarPhase = RaceStatus::kCarPhaseCaution;
constexpr int32_t kSupportedQuarter = RaceStatus::kQuarters;


// Points are stored whole in a saved game, cut towards zero.
int32_t TruncatePoints(float points)
{
    // Converting a float outside the int32 range is undefined in C++. The test is written as a
    // negation so that NaN, which fails both comparisons, also ends up as 0.
    if (!(points > -2147483648.0f && points < 2147483648.0f))
        return 0;
    // 7.9 becomes 7 and -7.9 becomes -7.
    return static_cast<int32_t>(std::trunc(points));
}

// A slot byte of a notice names one of the 104 race slots.
bool SlotBytesValid(const uint8_t* bytes, int count)
{
    // The bytes are unsigned, so only the upper bound needs a test. A count of zero passes.
    for (int i = 0; i < count; ++i)
        if (bytes[i] > kHighestSlotByte)
            return false;
    return true;
}

} // namespace

// The best times need their own call because Reset leaves them alone, which lets them outlive a
// session restart.
RaceStatus::RaceStatus()
{
    Reset();
    ResetBestTimes();
}

// The owner may be null, and the methods that use it test for that. The id is kept separately so
// that traces, replay queries and network reports work without the slot.
void RaceStatus::SetOwner(Slot* slot, int32_t id)
{
    owner = slot;
    slotId = id;
}

// Adds to the running total instead of setting it. With three laps done and positions 1, 2, 1 it
// adds two. The smaller of the lap count and the table size bounds the loop, as laps can exceed
// the table.
void RaceStatus::CountLapsLed()
{
    const int recorded = std::min(laps, static_cast<int32_t>(lapPositions.size()));
    for (int i = 0; i < recorded; ++i)
        if (lapPositions[static_cast<size_t>(i)] == 1)
            ++lapsLed;
}

void RaceStatus::ClearConductFields()
{
    inPit = 0;
    pitSpeedingExcess = 0.0f;
    wrongWayDistance = 0.0f;
    cutFlag = 0;
    cutLaps = 0;
    cutPosition = -1;
    cutPath = -1;
    cutReferenceTime = 0.0f;
    offTrackTime = 0.0f;
    cutMinHeadingCos = 0.0f;
    cutCount = 0;
}

// Clears what belongs to a single run. Finish state, places, points and best times are kept, so
// callers that want those cleared do it themselves.
void RaceStatus::Reset()
{
    // Has to come first: the next lines empty the position table and set laps to 0, after which
    // there would be nothing left to count.
    CountLapsLed();
    lapStartTimes.clear();
    lapTimes.clear();
    lapPositions.clear();
    laps = 0;
    orderLapDistance = 0.0f;
    // Section 2 is the last of a lap, so the next crossing of the line leads into sector 0.
    lapSection = 2;
    ResetSplits();
    retirementReason = 0;
    penaltyCount = 0;
    lapValidity = 0;
    lapStartTime = 0.0f;
    raceTime = 0.0f;
    bestLapStartTime = -1.0f;
    carAhead = carBehind = nullptr;
    raceQuarterReached = 0;
    ClearConductFields();
    cautionCrossings = 0;
    pitStops = 0;
    rejoinMarker = 0;
    passingFlagged = 0;
    cautionEligible = 1;
    slowTimer = gapAtSlowStart = lastGap = 0.0f;
    // kNone is a very large value, so its negative puts the last target change and the last
    // penalty far in the past.
    targetChangeTime = -kNone;
    lastPenaltyTime = -kNone;
    followedSlot = 2147483647;
    lastFormationTarget = -2;
    safetyCarPassFlagged = 0;
    blueFlagShown = 0;
    blueTimer = 0.0f;
    blueCar = -1;
    blueWarnings[0] = blueWarnings[1] = 0;
    std::fill(std::begin(stintLaps), std::end(stintLaps), -1);
}

// Builds the record for a new session. Reset runs first, then the starting phase and lap state are
// chosen, and last the lap tables are made to fit the session's length.
void RaceStatus::RestartSession()
{
    Reset();
    raceQuarterReached = 0;
    std::fill(std::begin(quarterPositions), std::end(quarterPositions), -1);
    std::fill(std::begin(quarterClassPositions), std::end(quarterClassPositions), -1);
    finishStatus = kRunning;

    const int32_t session = gGame.GetSessionType();
    const int mode = gPlayerFile.GetGameMode();
    // A race begins in formation, on a lap that isn't timed yet.
    if (IsRaceSession(session)) {
        carPhase = kPhaseFormation;
        lapSection = 2;
        lapValidity = 0;
    } else {
        carPhase = kPhaseGreen;
        // Where the track has a pit branch, cars outside races begin on an out lap, in the last
        // section and not timed. A time trial, or a track without that branch, begins in sector 0
        // instead.
        if (AIDatabase::HasPath(AIDatabase::kPitBranchPath) && mode != kModeTimeTrial) {
            lapSection = 2;
            lapValidity = 0;
        } else {
            lapSection = 0;
            lapValidity = 1;
        }
    }
    // Overrides the choice above for modes where the run is started separately: validity goes to 0
    // while the section stays as chosen. On a hill climb, StartLap later raises it to 2 as the
    // car's own run begins.
    if ((NetComm::IsNetworked() && session == kSessionQualify && NetComm::IsOneLapQualifying()) ||
        mode == kModeTimeTrial || mode == kModeDriverDuel || HillClimbStart::IsEnabled())
        lapValidity = 0;

    // The clamp keeps a negative or very large lap count from sizing the tables.
    int32_t size = std::clamp(Steward::GetRaceLaps(), 0, kMaxLapEntries);
    // In playback the recording's own lap count decides the size. A negative count leaves the
    // session's size in place.
    if (ReplayManager::IsPlaybackState()) {
        const int32_t recorded = ReplayManager::GetLapCount();
        if (recorded >= 0)
            size = std::min(recorded, kMaxLapEntries);
    }
    // One spare entry holds the start of the lap after the last. Ten race laps give eleven
    // entries, so GetLapStartTime(11) can read index 10 once ten laps are done. At the size limit
    // there is no spare.
    if (size < kMaxLapEntries)
        ++size;
    // The three tables are given the same size together, which is why IsRecordedLap can test one
    // of them on behalf of the others.
    lapStartTimes.assign(static_cast<size_t>(size), -1.0f);
    lapTimes.assign(static_cast<size_t>(size), -1.0f);
    lapPositions.assign(static_cast<size_t>(size), 0);
    // Must follow Reset, which has just added the old session's led laps to this total.
    lapsLed = 0;

    // Only a championship race may begin with laps already counted. This comes after Reset, which
    // sets laps to 0.
    laps = gPlayerFile.GetGameMode() == kModeChampionship && IsRaceSession(session) ? startLaps : 0;
    oneByOneTime = kNone;
}

// A lighter reset that leaves laps, places and best times as they are.
void RaceStatus::ResetForInit()
{
    finishStatus = kRunning;
    totalFines = 0.0f;
    startDelay = 0.0f;
    oneByOneTime = kNone;
}

// Readies the car for the start without emptying the lap tables, so laps already recorded stay
// readable.
void RaceStatus::ResetForStart()
{
    const int32_t session = gGame.GetSessionType();
    if (owner && session >= kSessionOpenPractice && session <= kSessionWarmup) {
        const int32_t controller = owner->GetVehicle().GetController();
        if (controller == kControllerLocalPlayer || controller == kControllerComputer) {
            owner->GetVehicle().GetNearestWaypoint();
            // A lap under way is taken out of the timed state, so that IsRunFinished and the start
            // code no longer see a run in progress.
            if (lapValidity == 2)
                lapValidity = 1;
            ResetSplits();
        }
    }
    oneByOneTime = kNone;
    startDelay = 0.0f;
    // Spreads the other cars four seconds apart by slot: slot 0 gets 3 seconds, slot 5 gets 23.
    // The local player keeps 0, which outside races means that no start has been given yet, and
    // UpdatePlayerStart then sets one. In a race, AssignStartTimes replaces these delays when it
    // runs.
    if (HillClimbStart::IsEnabled() && !(owner && owner->IsLocalPlayer()))
        startDelay = static_cast<float>(slotId) * 4.0f + 3.0f;
    ClearConductFields();
    blueFlagShown = 0;
}

// Sets the same state that RestartSession gives a car leaving the pits outside a race.
void RaceStatus::SetOutLap()
{
    carPhase = kPhaseGreen;
    lapSection = 2;
    lapValidity = 0;
}

// Readers test for a time above zero, so -1 reads as no time and can't win a comparison as the
// fastest.
void RaceStatus::ResetBestTimes()
{
    bestLap = bestSplit1 = bestSplit2 = -1.0f;
    bestLapTimes[0] = bestLapTimes[1] = bestLapTimes[2] = -1.0f;
    personalBest = -1.0f;
}

// Only the current run's times go. The hill-climb ranking then falls back on the best run, as it
// uses a current split only when that is above zero.
void RaceStatus::ResetSplits()
{
    lastLapTime = lastSplit1 = lastSplit2 = -1.0f;
}

void RaceStatus::SetCaution(bool on)
{
    if (on) {
        // A repeated call must not restart the timers or forget the followed car in the middle of
        // a caution.
        if (carPhase == kCarPhaseCaution)
            return;
        slowTimer = gapAtSlowStart = lastGap = 0.0f;
        carPhase = kCarPhaseCaution;
        lastFormationTarget = -99;
        passingFlagged = 0;
        cautionEligible = 1;
        followedSlot = 2147483647;
        targetChangeTime = -kNone;
        lastPenaltyTime = -kNone;
    } else {
        if (carPhase == gGame.GetRacePhase())
            return;
        carPhase = kPhaseGreen;
    }
    // Reached only when the phase was set, so the driver gets no event for a call that changed
    // nothing.
    if (owner)
        owner->GetComputerDriver().PostEvent(Driver::kEventRaceStatus, 0);
}

// Copies the results by value, so they stay as they were when the slots are later reset.
SlotResults RaceStatus::TakeSeasonResults()
{
    SlotResults results;
    const int32_t laps = Steward::GetRaceLaps();
    // A session without a lap limit is reported as 0 laps, not as the limit's marker value.
    results.raceLaps = laps == Steward::kNoLapLimit ? 0 : laps;
    for (int id = 0; id < DynMan::kDriverSlots && id < SlotResults::kSlots; ++id) {
        const Slot& slot = gDynMan.GetSlot(id);
        // An inactive slot keeps the default entry, so the index of a result is still the slot id.
        if (!slot.IsActive())
            continue;
        const RaceStatus& status = slot.GetRaceStatus();
        SlotResult& result = results.slots[id];
        result.position = status.position;
        result.classPosition = status.classPosition;
        std::copy(std::begin(status.quarterPositions), std::end(status.quarterPositions), result.quarterPositions);
        std::copy(std::begin(status.quarterClassPositions), std::end(status.quarterClassPositions),
                  result.quarterClassPositions);
        result.laps = status.laps;
        result.out = status.finishStatus == kRetired || status.finishStatus == kDisqualified;
        result.categoryName = slot.GetCategoryName();
    }
    return results;
}

// A car that is out earns nothing whatever its place. In a championship with a season the season's
// table pays places 1 to 8, otherwise the game database decides.
float RaceStatus::AwardedPoints() const
{
    if (finishStatus == kRetired || finishStatus == kDisqualified)
        return 0.0f;
    const Season* season = gPlayerFile.career.GetSeason();
    if (gPlayerFile.GetGameMode() == kModeChampionship && season)
        return static_cast<float>(position >= 1 && position <= 8 ? season->GetPointsForPosition(position) : 0);
    const ConfigNode* scoring = gGameDatabase.Find("SeasonScoringInfo");
    // Children are counted from zero, so place 3 reads child 2. A place beyond the list, or a
    // missing list, gives 0 points.
    const ConfigNode* entry = scoring && position >= 1 ? scoring->GetChild(position - 1) : nullptr;
    return entry ? static_cast<float>(std::atoi(entry->GetValue())) : 0.0f;
}

// Stores the overall place, derives the class place from it and, if asked to in a race, awards the
// points for it.
void RaceStatus::SetPosition(int32_t newPosition, bool award)
{
    position = newPosition;
    int32_t ahead = 0;
    const int count = gDynMan.GetActiveCount();
    const int32_t category = owner ? owner->GetCategoryIndex() : 0;
    // The class place is one more than the number of active cars of the same category with a lower
    // overall place. If those cars are placed 2, 5 and 7, the one in 7 is third in class. The
    // count uses the places the others hold at the time of the call.
    for (int i = 0; i < count; ++i) {
        const Slot* other = gDynMan.GetListEntry(i);
        if (other && other->GetCategoryIndex() == category && other->GetRaceStatus().position < position)
            ++ahead;
    }
    classPosition = ahead + 1;

    const int32_t session = gGame.GetSessionType();
    if (!award || !IsRaceSession(session))
        return;
    const float points = AwardedPoints();
    // Awarding the first race also clears the second race's points, so a total can't carry a value
    // from an earlier pair of races. The second race leaves the first one's points alone.
    if (session == kSessionRace1) {
        racePoints[0] = points;
        racePoints[1] = 0.0f;
    } else {
        racePoints[1] = points;
    }
}

// Turns the result of the session just run into the starting place for the next one, so it must be
// called before the position changes again.
void RaceStatus::KeepSessionResult()
{
    gridPosition = position;
    qualifyingTime = bestLap;
}

// Returns the class place when a new quarter of a race is recorded, otherwise -1. Quarters only
// move forward: after quarter 3, a call for 2 or 3 changes nothing. A skipped quarter keeps its
// earlier entry, which is -1 after RestartSession.
int32_t RaceStatus::RecordQuarter(int32_t quarter)
{
    if (quarter <= raceQuarterReached || quarter < 1 || quarter > kQuarters)
        return -1;
    // Set before the session test, so the quarter also advances outside races, where no places are
    // stored.
    raceQuarterReached = quarter;
    const int32_t session = gPlayerFile[pf::RaceSession].Get();
    if (!IsRaceSession(session))
        return -1;
    quarterPositions[quarter - 1] = position;
    quarterClassPositions[quarter - 1] = classPosition;
    return classPosition;
}

void RaceStatus::SetRacePoints(int race, float points)
{
    if (race == 0 || race == 1)
        racePoints[race] = points;
}

float RaceStatus::GetRacePoints(int race) const
{
    return race == 0 || race == 1 ? racePoints[race] : 0.0f;
}

// Orders by the sum of both races, highest first. Equal sums give false both ways, as a sort
// needs.
bool RaceStatus::ComparePoints(const PointsRecord& a, const PointsRecord& b)
{
    return a.race1 + a.race2 > b.race1 + b.race2;
}

void RaceStatus::Finish()
{
    // Crossing the line can't undo a disqualification.
    if (finishStatus == kDisqualified)
        return;
    const bool localPlayer = owner && owner->IsLocalPlayer();
    // The caution check runs while the car isn't marked finished yet, since RulesApply turns down
    // a finished car.
    if (localPlayer && carPhase == kCarPhaseCaution)
        CheckFollowing(0.0f, kFollowFinish);
    finishStatus = kFinished;
    if (localPlayer)
        PitAction::OnCarDone(*owner);
}

// The credit is the share of the first race left after the current lap, times the length of the
// phase. With 4 of 10 laps done and a phase length of 1000 it is (1 - 5/10) * 1000 = 500. In other
// sessions it is 0.
void RaceStatus::UpdateRepairCredit()
{
    if (!owner)
        return;
    const int32_t raceLaps = Steward::GetRaceLaps();
    float credit = 0.0f;
    // The lap test also prevents a division by zero.
    if (gGame.GetSessionType() == kSessionRace1 && raceLaps > 0)
        credit = (1.0f - static_cast<float>(laps + 1) / static_cast<float>(raceLaps)) *
                 (Steward::GetPhaseEnd() - Steward::GetPhaseStart());
    owner->SetRepairCredit(credit);
}

bool RaceStatus::IsRecordedLap(int index) const
{
    return index >= 0 && index < static_cast<int>(lapStartTimes.size());
}

// Laps count from 1 here, and the lap in progress is included: with three laps done, lap 4 gives
// the start of the current one. Anything beyond that gives -1.
float RaceStatus::GetLapStartTime(int lap) const
{
    const int index = lap - 1;
    return IsRecordedLap(index) && index <= laps ? lapStartTimes[static_cast<size_t>(index)] : -1.0f;
}

// Takes an index from 0, unlike GetLapStartTime, and covers completed laps only. With three laps
// done, index 2 is the last valid one.
float RaceStatus::GetLapTime(int index) const
{
    return IsRecordedLap(index) && index < laps ? lapTimes[static_cast<size_t>(index)] : -1.0f;
}

void RaceStatus::SetLapStartTime(int lap, float time)
{
    const int index = lap - 1;
    // A start can be written for the lap in progress at most, so entries can't be filled ahead of
    // the lap count. Other calls are ignored.
    if (IsRecordedLap(index) && index <= laps)
        lapStartTimes[static_cast<size_t>(index)] = time;
}

// Bounded by the table alone and not by laps, so a lap's time can be stored before the lap is
// counted.
void RaceStatus::SetLapTime(int index, float time)
{
    if (IsRecordedLap(index))
        lapTimes[static_cast<size_t>(index)] = time;
}

// Begins the first timed lap: it writes entry 0 whatever the lap count is. For later laps the
// hill-climb code sets the same fields itself through SetLapStartTime.
void RaceStatus::StartLap(float time)
{
    lapStartTime = time;
    lapSection = 0;
    lapValidity = 2;
    if (!lapStartTimes.empty())
        lapStartTimes[0] = time;
}

// Finds the start of the lap that contains a moment, or -1 if none does. With starts 0 and 60 and
// lengths 60 and 65, time 70 gives 60.
float RaceStatus::GetLapStartAt(float time) const
{
    if (lapStartTimes.empty())
        return -1.0f;
    // The search normally begins at the last completed lap. Playback may also include the current
    // one, if the replay counts it for this slot.
    int from = ReplayManager::IsPlaybackState() && ReplayManager::CountsCurrentLap(slotId) ? laps : laps - 1;
    from = std::min(from, static_cast<int>(lapStartTimes.size()) - 1);
    // Going from the newest lap back settles a moment on the border: time 60 belongs to the lap
    // that starts at 60, not to the one that ends there.
    for (int i = from; i >= 0; --i) {
        const float start = lapStartTimes[static_cast<size_t>(i)];
        const float length = lapTimes[static_cast<size_t>(i)];
        // A lap without a length is still open, so any moment after its start falls in it.
        if (start != -1.0f && time >= start && (length == -1.0f || time <= start + length))
            return start;
    }
    return -1.0f;
}

// Returns the newest lap that had begun by the given time. Unlike GetLapStartAt it ignores lap
// lengths, and index 0 is also the answer when no lap matches.
int RaceStatus::GetLapIndexAt(float time) const
{
    int last = ReplayManager::IsPlaybackState() && ReplayManager::CountsCurrentLap(slotId) ? laps : laps - 1;
    last = std::min(last, static_cast<int>(lapStartTimes.size()) - 1);
    for (int i = last; i >= 0; --i)
        if (lapStartTimes[static_cast<size_t>(i)] <= time)
            return i;
    return 0;
}

// Puts the current lap in the first free entry, marked by -1. Once all entries are taken, further
// stints are dropped.
void RaceStatus::NoteStintLap()
{
    for (int32_t& entry : stintLaps)
        if (entry == -1) {
            entry = laps;
            return;
        }
}

const char* RaceStatus::GetRetirementReasonName(int32_t reason)
{
    // Reason 7 shares its name with reason 3.
    static const char* const kNames[] = {"Engine", "Gearbox", "Clutch", "Suspension", "Brakes",
                                         "Accident", "Clutch", "Electronics", "Fuel"};
    // Reasons count from 1, so reason 1 is the first name. Zero and unknown numbers give the
    // general text.
    return reason >= 1 && reason <= 9 ? kNames[reason - 1] : "DNF";
}

// Writes each field at its fixed offset in little-endian order, so the block reads the same on any
// machine.
void RaceStatus::SaveBlock(uint8_t* block) const
{
    le::PutInt32(block + kBlockPosition, position);
    le::PutInt32(block + kBlockClassPosition, classPosition);
    le::PutInt32(block + kBlockLaps, laps);
    le::PutInt32(block + kBlockLapSection, lapSection);
    le::PutInt32(block + kBlockQuarterReached, raceQuarterReached);
    for (int q = 0; q < kQuarters; ++q) {
        le::PutInt32(block + kBlockQuarterPositions + 4 * q, quarterPositions[q]);
        le::PutInt32(block + kBlockQuarterClassPositions + 4 * q, quarterClassPositions[q]);
    }
    le::PutInt32(block + kBlockLapValidity, lapValidity);
    le::PutInt32(block + kBlockFinishStatus, finishStatus);
    le::PutInt32(block + kBlockRetirementReason, retirementReason);
    for (int i = 0; i < kMaxPenalties; ++i) {
        le::PutInt32(block + kBlockPenalties + 8 * i, penalties[i].lapsToServe);
        le::PutInt32(block + kBlockPenalties + 8 * i + 4, penalties[i].seconds);
    }
    le::PutInt32(block + kBlockGridPosition, gridPosition);
    le::PutFloat(block + kBlockQualifyingTime, qualifyingTime);
    for (int i = 0; i < 3; ++i)
        le::PutFloat(block + kBlockBestLapTimes + 4 * i, bestLapTimes[i]);
    le::PutFloat(block + kBlockBests, bestLap);
    le::PutFloat(block + kBlockBests + 4, bestSplit1);
    le::PutFloat(block + kBlockBests + 8, bestSplit2);
    le::PutFloat(block + kBlockLasts, lastLapTime);
    le::PutFloat(block + kBlockLasts + 4, lastSplit1);
    le::PutFloat(block + kBlockLasts + 8, lastSplit2);
    // The session clock differs after a load, so the time since the lap's start is saved instead
    // of the start itself. A lap begun at 300 and saved at 342 stores 42.
    le::PutFloat(block + kBlockLapElapsed, SessionClock::Seconds() - lapStartTime);
    le::PutFloat(block + kBlockTotalFines, totalFines);
    le::PutFloat(block + kBlockPitSpeeding, pitSpeedingExcess);
    le::PutFloat(block + kBlockWrongWay, wrongWayDistance);
    le::PutInt32(block + kBlockCarPhase, carPhase);
    le::PutFloat(block + kBlockRaceTime, raceTime);
    le::PutInt32(block + kBlockRace1Points, TruncatePoints(racePoints[0]));
    le::PutInt32(block + kBlockRace2Points, TruncatePoints(racePoints[1]));
}

// Works in two passes: first the checks, then the assignments. On failure it returns false with
// the record untouched.
bool RaceStatus::RestoreBlock(const uint8_t* block)
{
    auto inRange = [block](size_t offset, int32_t low, int32_t high) {
        const int32_t v = le::GetInt32(block + offset);
        return v >= low && v <= high;
    };
    // Values that later index tables or drive the phase logic are checked first, so that
    // a damaged block changes nothing.
    bool valid = inRange(kBlockPosition, -1, kMaxPlaces) && inRange(kBlockClassPosition, -1, kMaxPlaces) &&
                 inRange(kBlockGridPosition, -1, kMaxPlaces) && inRange(kBlockLaps, 0, 2147483647) &&
                 inRange(kBlockLapSection, 0, 2) && inRange(kBlockQuarterReached, 0, kSupportedQuarter) &&
                 inRange(kBlockLapValidity, 0, 2) && inRange(kBlockFinishStatus, kRunning, kDisqualified) &&
                 inRange(kBlockCarPhase, 0, kHighestCarPhase);
    for (int q = 0; q < kQuarters && valid; ++q)
        valid = inRange(kBlockQuarterPositions + 4 * q, -1, kMaxPlaces) &&
                inRange(kBlockQuarterClassPositions + 4 * q, -1, kMaxPlaces);
    for (int i = 0; i < kMaxPenalties && valid; ++i)
        valid = inRange(kBlockPenalties + 8 * i, 0, 2147483647) && inRange(kBlockPenalties + 8 * i + 4, 0, 2147483647);
    if (!valid) {
        TRACE(1, "Saved race status of slot %d refused: a value is out of range", slotId);
        return false;
    }

    position = le::GetInt32(block + kBlockPosition);
    classPosition = le::GetInt32(block + kBlockClassPosition);
    laps = le::GetInt32(block + kBlockLaps);
    lapSection = le::GetInt32(block + kBlockLapSection);
    raceQuarterReached = le::GetInt32(block + kBlockQuarterReached);
    for (int q = 0; q < kQuarters; ++q) {
        quarterPositions[q] = le::GetInt32(block + kBlockQuarterPositions + 4 * q);
        quarterClassPositions[q] = le::GetInt32(block + kBlockQuarterClassPositions + 4 * q);
    }
    lapValidity = le::GetInt32(block + kBlockLapValidity);
    finishStatus = le::GetInt32(block + kBlockFinishStatus);
    // Not range-checked above: GetRetirementReasonName answers an unknown number with its general
    // text.
    retirementReason = le::GetInt32(block + kBlockRetirementReason);
    // The block keeps no count: the pending penalties are the entries in use, and they
    // stay in force after the resume.
    penaltyCount = 0;
    for (int i = 0; i < kMaxPenalties; ++i) {
        penalties[i].lapsToServe = le::GetInt32(block + kBlockPenalties + 8 * i);
        penalties[i].seconds = le::GetInt32(block + kBlockPenalties + 8 * i + 4);
        // The count reaches to the last entry in use, so an empty one before it is included:
        // entries 0 and 2 in use give 3.
        if (penalties[i].lapsToServe != 0 || penalties[i].seconds != 0)
            penaltyCount = i + 1;
    }
    gridPosition = le::GetInt32(block + kBlockGridPosition);
    qualifyingTime = le::GetFloat(block + kBlockQualifyingTime);
    for (int i = 0; i < 3; ++i)
        bestLapTimes[i] = le::GetFloat(block + kBlockBestLapTimes + 4 * i);
    bestLap = le::GetFloat(block + kBlockBests);
    bestSplit1 = le::GetFloat(block + kBlockBests + 4);
    bestSplit2 = le::GetFloat(block + kBlockBests + 8);
    lastLapTime = le::GetFloat(block + kBlockLasts);
    lastSplit1 = le::GetFloat(block + kBlockLasts + 4);
    lastSplit2 = le::GetFloat(block + kBlockLasts + 8);
    // Places the start as far back as the saved lap had run. With 42 stored and the clock at 10,
    // the start becomes -32 and the lap continues at 42 seconds.
    lapStartTime = SessionClock::Seconds() - le::GetFloat(block + kBlockLapElapsed);
    totalFines = le::GetFloat(block + kBlockTotalFines);
    pitSpeedingExcess = le::GetFloat(block + kBlockPitSpeeding);
    wrongWayDistance = le::GetFloat(block + kBlockWrongWay);
    carPhase = le::GetInt32(block + kBlockCarPhase);
    raceTime = le::GetFloat(block + kBlockRaceTime);
    racePoints[0] = static_cast<float>(le::GetInt32(block + kBlockRace1Points));
    racePoints[1] = static_cast<float>(le::GetInt32(block + kBlockRace2Points));
    return true;
}

// Level is the lowest rules setting at which the caller's rule counts: a rule of level 2 is off
// when the setting is 1. The game must also be running, in one of the four phases below. A retired
// car isn't excluded here.
bool RaceStatus::RulesApply(int32_t level) const
{
    if (finishStatus == kFinished || finishStatus == kDisqualified)
        return false;
    if (static_cast<int32_t>(gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Get()) < level)
        return false;
    if (gGame.GetState() != kStateRunning)
        return false;
    const int32_t phase = gGame.GetRacePhase();
    return phase == kPhaseFormation || phase == kPhaseGreen || phase == kPhaseYellow || phase == kPhaseCheckered;
}

// Clearing in the first race empties both entries, while in the second race the points already
// earned in the first are kept.
void RaceStatus::ClearPoints()
{
    const int32_t session = gGame.GetSessionType();
    if (session == kSessionRace1)
        racePoints[0] = racePoints[1] = 0.0f;
    else if (session == kSessionRace2)
        racePoints[1] = 0.0f;
}

// The payload holds the leader's three times, then one slot byte per place from the front. After
// the times, bytes 7, 2, 9 put slot 2 second, with 7 ahead and 9 behind. Length and slots are
// checked before any car changes, so a bad notice is refused whole.
bool RaceStatus::ApplyRaceOrder(const uint8_t* payload, int length)
{
    const int places = length - kRaceOrderTimesSize;
    if (places < 0 || places > kMaxPlaces || !SlotBytesValid(payload + kRaceOrderTimesSize, places))
        return false;
    const uint8_t* order = payload + kRaceOrderTimesSize;
    for (int p = 0; p < places; ++p) {
        Slot& slot = gDynMan.GetSlot(order[p]);
        RaceStatus& status = slot.GetRaceStatus();
        status.SetPosition(p + 1, true);
        status.carAhead = p > 0 ? &gDynMan.GetSlot(order[p - 1]) : nullptr;
        status.carBehind = p + 1 < places ? &gDynMan.GetSlot(order[p + 1]) : nullptr;
        // The times belong to the car in front alone, and a first time of zero or less means none
        // was sent, so its own are kept.
        if (p == 0 && le::GetFloat(payload) > 0.0f)
            for (int i = 0; i < 3; ++i)
                status.bestLapTimes[i] = le::GetFloat(payload + 4 * i);
        Steward::SetPositionTableEntry(p, order[p]);
    }
    return true;
}

bool RaceStatus::ApplyGridOrder(const uint8_t* payload, int length)
{
    if (length < 0 || length > kMaxPlaces || !SlotBytesValid(payload, length))
        return false;
    // The authority set the grid itself; the notice tells the other nodes.
    if (NetComm::IsAuthority())
        return true;
    for (int i = 0; i < length; ++i)
        gDynMan.GetSlot(payload[i]).GetRaceStatus().gridPosition = i + 1;
    return true;
}

// Retires the car or takes it back into the race. A repeated notice is harmless, since only a
// running car is retired and only a retired one returns.
void RaceStatus::ApplyRetirement(bool retire, int8_t reason)
{
    if (retire) {
        if (finishStatus == kRunning) {
            finishStatus = kRetired;
            // The first reason recorded stays, so one set locally isn't replaced by the notice.
            if (retirementReason == 0)
                retirementReason = reason;
            if (owner) {
                VehGraphics& graphics = owner->GetVehicle().GetGraphics();
                if (graphics.driverShown) {
                    // The flag changes before the view mode is applied again with its old value.
                    graphics.driverShown = false;
                    graphics.SetViewMode(graphics.viewMode);
                }
                owner->GetComputerDriver().EnterPitBox();
            }
            ClearPoints();
            UpdateRepairCredit();
            // The sort reads the finish status, so it has to follow the change above for this car
            // to move to the end of the orders.
            if (HillClimbStart::IsEnabled())
                HillClimbStart::SortOrders();
        }
        // Outside the running test, so the slot leaves the queue even if the car was already
        // retired.
        if (NetComm::IsAuthority())
            Steward::GetFieldOrderQueue().RemoveSlot(slotId);
    } else {
        // A disqualified or finished car keeps its state when the retirement is withdrawn.
        if (finishStatus == kRetired)
            finishStatus = kRunning;
        if (owner) {
            owner->SetRepairCredit(0.0f);
            VehGraphics& graphics = owner->GetVehicle().GetGraphics();
            graphics.driverShown = true;
            graphics.SetViewMode(graphics.viewMode);
        }
    }
    if (NetComm::IsServerNode() && finishStatus != kFinished)
        NetComm::ReportRaceProgress(slotId);
}

// This state holds for the rest of the session: neither Finish nor a retirement notice replaces
// it. RestartSession and ResetForInit set the car running again.
void RaceStatus::ApplyDisqualification()
{
    finishStatus = kDisqualified;
    if (NetComm::IsAuthority())
        Steward::GetFieldOrderQueue().RemoveSlot(slotId);
    UpdateRepairCredit();
}

// The start is judged as the light goes green (a false start is penalised, and the
// penalty notice tells the other nodes); the car runs released until its first crossing
// of the line.
void RaceStatus::ReportStart(float)
{
    // Judged before the phase changes, while the car still has the phase it waited in.
    CheckFalseStart(true, false);
    carPhase = kCarPhaseReleased;
}

} // namespace tarn
