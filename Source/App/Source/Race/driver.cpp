/*
 * Resets and configures a computer driver, queues its events and moves its state to and from a
 * save record. A full Restart builds the driver from the game database, allocates the event queue,
 * posts the session start and only then looks for the pit partner and pit spot and plans the
 * stops; a partial one resets running state alone. PostEvent applies an event's immediate effects
 * before queueing it, then drains the queue. ResetForStart and ResetTracking both find the path
 * again before the line offsets, which are measured from its first waypoint. Saving and restoring
 * share the field lists, so both follow one order.
 */
#include "App/Source/World/driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Offsets of the save record.
constexpr size_t kSaveRaceEvents = 0;
// The offsets are fixed by the record's layout: the failure time at 40 leaves room for five race
// events of 8 bytes each. A field added to a block below moves what follows it and must not run
// into the next offset.
constexpr size_t kSaveFailureTime = 40;
constexpr size_t kSaveRestartDriveTime = 44;
constexpr size_t kSaveScript = 48;
constexpr size_t kSaveRunState = 180;
constexpr size_t kSavePitPlan = 332;
constexpr size_t kSaveGoFlag = 940;
constexpr size_t kSavePitSpotApproach = 944;

// Serves as "no limit" for speeds too: Restart puts it in the target speed cap and the speed
// limit, so a later minimum takes the real value.
constexpr float kNoDistance = 999999.0f;
constexpr float kTrackingHoldAfterRestart = -999.0f;
constexpr float kGridStartDistance = 9999.9f;
// Time of day outside which the cars run slower: before 04:00 and after 20:00.
constexpr float kNightEnds = 4.0f * 3600.0f;
constexpr float kNightBegins = 20.0f * 3600.0f;
constexpr float kNightRatioCut = 0.02f;
constexpr float kPitCheckDelay = 2.0f;
constexpr float kReviewDelay = 10.0f;

// Shared by all drivers and read in LoadScript, so a change reaches a driver at its next full
// restart.
bool gColdStartOff = false;

// Both ends are possible: a draw of 0 gives 0 and a draw of kRandMax gives 1.
float NextUnit() { return static_cast<float>(Rand()) / static_cast<float>(kRandMax); }


// The save record's blocks are runs of 32-bit words: a byte takes a word of its own,
// two bytes next to each other share one.
class WordWriter {
public:
    explicit WordWriter(uint8_t* at) : at_(at) {}
    void Int(int32_t v) { le::PutInt32(Next(), v); }
    void Float(float v) { le::PutFloat(Next(), v); }
    void Byte(uint8_t v) { Bytes(v, 0); }
    // Two flags share one word: the first in byte 0, the second in byte 1. The upper two bytes are
    // zeroed so that equal states give equal records.
    void Bytes(uint8_t a, uint8_t b)
    {
        uint8_t* w = Next();
        w[0] = a;
        w[1] = b;
        w[2] = w[3] = 0;
    }
    // The field is cleared first and at most size - 1 characters are copied, so the last byte
    // stays zero. The position moves on by the whole size however short the text is, which keeps
    // the following fields at fixed offsets.
    void Text(const char* text, size_t size)
    {
        std::memset(at_, 0, size);
        std::memcpy(at_, text, strnlen(text, size - 1));
        at_ += size;
    }

private:
    uint8_t* Next()
    {
        uint8_t* w = at_;
        at_ += 4;
        return w;
    }
    uint8_t* at_;
};

class WordReader {
public:
    explicit WordReader(const uint8_t* at) : at_(at) {}
    int32_t Int() { return le::GetInt32(Next()); }
    float Float() { return le::GetFloat(Next()); }
    uint8_t Byte() { return Next()[0]; }
    void Bytes(uint8_t& a, uint8_t& b)
    {
        const uint8_t* w = Next();
        a = w[0];
        b = w[1];
    }
    // The terminator is forced into the last byte, because a damaged record may hold none and the
    // text would then run past its field.
    void Text(char* text, size_t size)
    {
        std::memcpy(text, at_, size);
        text[size - 1] = '\0';
        at_ += size;
    }

private:
    const uint8_t* Next()
    {
        const uint8_t* w = at_;
        at_ += 4;
        return w;
    }
    const uint8_t* at_;
};

// One list serves both directions: with SaveStream the fields are written, with LoadStream they
// are assigned. The comma operator runs its operands from left to right, so the order here is the
// order in the record. The 28 numbers take 112 of the 132 bytes between the script and run-state
// offsets, which leaves 20 for the name.
template <class Stream, class Script>
void ScriptFields(Stream& s, Script& v)
{
    // The order of the block in the save record.
    s(v.minRacingSkill), s(v.steeringLock), s(v.startPerformance), s(v.startStalls), s(v.qualifyingAbility),
        s(v.raceAbility), s(v.rainAbility), s(v.passing), s(v.crash), s(v.composure), s(v.paceSpread),
        s(v.completedLaps);
    s.Text(v.name);
    s(v.basePace), s(v.trackAggression), s(v.randomChoice), s(v.corneringAdd), s(v.corneringMult),
        s(v.raceColdBrainMin), s(v.raceColdBrainTime), s(v.qualColdBrainMin), s(v.qualColdBrainTime),
        s(v.consistency), s(v.tcGripThreshold), s(v.tcThrottleFract), s(v.tcResponse), s(v.forwardLookMult),
        s(v.passLatMult), s(v.neckLatMult);
}

template <class Stream, class Run>
void RunFields(Stream& s, Run& v)
{
    s(v.mistakeAmount), s(v.trafficCounter), s(v.highestOpponentAbility), s(v.drivingState);
    for (auto& w : v.spare1)
        s(w);
    s(v.distanceToPitSpot), s(v.rightSteerLimit), s(v.leftSteerLimit), s(v.spare2), s(v.timeToLeaveGarage),
        s(v.coldStartTime), s(v.coldStartDuration), s(v.coldStartMinimum), s(v.coldStartActive),
        s(v.coldStartFactor), s(v.speedLimit), s(v.currentPace), s(v.constantSix), s(v.passingAllowed),
        s(v.keepLine), s(v.pitRequest), s(v.pathMode), s(v.constantFifty), s(v.trafficEngagements),
        s(v.launchRevTime1), s(v.launchRevTime2), s(v.launchRevPhase), s(v.limited), s(v.leftBlocked),
        s(v.rightBlocked);
    // These two bytes go into a single word; passing them separately would take two words and push
    // the four fields after them off their places.
    s.Pair(v.resetTrackingRecords, v.trafficSeen);
    s(v.throttleCap), s(v.rainFactor), s(v.weavePeriod), s(v.weaveAmplitude);
}

// Three words, then four per stint, then five more. The 608 bytes up to the go flag are 152 words,
// so the block has room for (152 - 8) / 4 = 36 stints.
template <class Stream, class Plan>
void PitPlanFields(Stream& s, Plan& v)
{
    s(v.pitWork), s(v.stintCount), s(v.defaultCompound);
    for (auto& stint : v.stints)
        s(stint.pitLap), s(stint.fuel), s(stint.count), s(stint.flags);
    s(v.currentStint), s(v.spare1), s(v.fuelPerLap), s(v.spare2), s(v.startFuel);
}

// The overload is chosen by the field's own type, so changing a member's type in the driver's
// structs can change how its word is encoded in the record.
struct SaveStream {
    WordWriter w;
    void operator()(int32_t v) { w.Int(v); }
    void operator()(float v) { w.Float(v); }
    void operator()(uint8_t v) { w.Byte(v); }
    void Pair(uint8_t a, uint8_t b) { w.Bytes(a, b); }
    void Text(const char (&t)[Driver::kScriptSize]) { w.Text(t, Driver::kScriptSize); }
};

// The parameters are references, which bind only to fields of exactly these types: a field of
// another arithmetic type fails to compile here instead of being read wrongly.
struct LoadStream {
    WordReader r;
    void operator()(int32_t& v) { v = r.Int(); }
    void operator()(float& v) { v = r.Float(); }
    void operator()(uint8_t& v) { v = r.Byte(); }
    void Pair(uint8_t& a, uint8_t& b) { r.Bytes(a, b); }
    void Text(char (&t)[Driver::kScriptSize]) { r.Text(t, Driver::kScriptSize); }
};

// A numeric key of the driver script; the text is read with the standard decimal
// conversion.
bool ReadNumber(const ConfigNode* node, const char* key, float& value)
{
    // Without the key the value is left alone, which lets LoadScript lay one node over another.
    // Text that does not begin with a number reads as 0.
    const ConfigNode* child = node->FindChild(key);
    if (!child)
        return false;
    value = static_cast<float>(std::atof(child->GetValue()));
    return true;
}

// A clamped key: a node without it puts the default back.
void ReadClamped(const ConfigNode* node, const char* key, float fallback, float low, float high, float& value)
{
    // Unlike ReadNumber, a missing key overwrites the value: a driver's own node without the key
    // undoes what the "Default Driver" node set. Only a value read from the node is clamped, so
    // the fallback has to lie in the range itself.
    float read = fallback;
    if (ReadNumber(node, key, read))
        read = std::clamp(read, low, high);
    value = read;
}

} // namespace

void Driver::SetColdStartOff(bool off) { gColdStartOff = off; }

Driver::Driver()
{
    ResetTraffic();
}

Driver::~Driver() = default;

// The vehicle and the race status are given slot and id together, here and in SetId, so the two
// setters may be called in either order and the later one completes the pair.
void Driver::SetOwner(Slot* slot)
{
    owner_ = slot;
    vehicle_.SetSlot(slot, id_);
    raceStatus_.SetOwner(slot, id_);
}

void Driver::SetId(int32_t id)
{
    id_ = id;
    vehicle_.SetSlot(owner_, id);
    raceStatus_.SetOwner(owner_, id);
}

float Driver::SessionTime() const { return static_cast<float>(SessionClock::Now()); }

void Driver::ResetTraffic()
{
    for (NearbyCar& car : nearby_)
        car = NearbyCar{};
    // An index of -1 marks a record that refers to no path point and no other car, since 0 is a
    // valid value for both.
    for (TrackingRecord& record : tracking_) {
        record.pathIndex = -1;
        record.otherSlot = -1;
        record.inUse = 0;
        record.holdTime = kTrackingHoldAfterRestart;
    }
}

void Driver::RetrackPath()
{
    pathRefound_ = 1;
    TrackPath();
}

// Takes the car's present place as its target, so that it does not steer towards an old one. With
// a lateral offset of 3 and a line at 1, the current offset becomes 2 while the targets become 3.
// It needs a fresh path[0]; without one the base is 0.
void Driver::ResetLineOffsets()
{
    const Waypoint* ahead = path[0];
    lineBaseOffset_ = ahead ? ahead->lateralInUse : 0.0f;
    currentOffset_ = lateralOffset_ - lineBaseOffset_;
    targetOffset_ = unclampedTargetOffset_ = smoothedTarget_ = lateralOffset_;
}

// Clears the running state for a new start. Only the full form reloads the script, race events and
// pit plan and recreates the queue; the partial form keeps them, which is why PostEvent does
// nothing but count until a full restart has happened.
void Driver::Restart(bool full)
{
    std::fill(std::begin(timers_), std::end(timers_), 0.0f);
    run.mistakeAmount = 0.0f;
    ResetTraffic();
    lateralOverride_ = previousLateralOverride_ = FLT_MAX;
    weaveOffset_ = weaveGap_ = nextWeaveChange_ = formationWeaveTimer_ = 0.0f;
    leftGridSpot_ = 0;
    lastGarageTry_ = -1e9f;
    garageExitDelay_ = -1.0f;
    steering_ = 0.0f;
    targetSpeedCap_ = kNoDistance;
    run.speedLimit = kNoDistance;
    carToLetBy_ = nullptr;
    run.passingAllowed = 1;
    run.keepLine = 0;
    run.pitRequest = 0;
    run.pathMode = 0;
    run.drivingState = 0;
    script.steeringLock = vehicle_.GetSteeringLock();
    goFlag_ = 0;
    stopFlag_ = 0;
    // Cars are ordered by id until they reach their first waypoint.
    continuousLapDistance_ = -7.0f * static_cast<float>(id_);
    // The path is found again from where the car starts, and the laps count from there.
    passedStartLine_ = 0;
    ClearPathList();
    limitingWaypoint_ = nullptr;
    run.drivingState = kDrive;
    stuckCounter_ = 0;

    if (full) {
        for (RaceEvent& event : raceEvents)
            event = RaceEvent{};
        // The script is loaded before the session-start event is posted, since posting handles the
        // event at once and the handling may look at the script.
        LoadScript();
        LoadRaceEvents();
        // The queue must exist and be empty before the post below: PostEvent drops events while
        // there is no queue.
        events_ = std::make_unique<QueuedEvent[]>(kEventCapacity);
        eventCapacity_ = kEventCapacity;
        lastEvent_ = -1;
        PostEvent(kEventSessionStart, 0);
        FindPitPartner();
        FindPitSpotWaypoint();
        PlanPitStrategy();
    }

    vehicle_.GetBrandCompounds(compounds_);
    nextPitCheckTime_ = FLT_MAX;

    // Qualifying and race sessions use the track's own ratios, others stay at 1. At 03:00 a ratio
    // of 1 becomes 0.98; with a strength adjustment of 0.9 the car is then scaled by 0.882.
    const int32_t session = gGame.GetSessionType();
    float ratio = 1.0f;
    if (session == kSessionQualify || session == kSessionQualify2)
        ratio = AIDatabase::GetQualRatio();
    else if (IsRaceSession(session))
        ratio = AIDatabase::GetRaceRatio();
    if (session == kSessionQualify || session == kSessionQualify2 || IsRaceSession(session)) {
        const float timeOfDay = Steward::GetTimeOfDaySeconds();
        if (timeOfDay < kNightEnds || timeOfDay > kNightBegins)
            ratio -= kNightRatioCut;
    }
    vehicle_.ScalePerformance(AIDatabase::GetStrengthAdjustment() * ratio);
}

void Driver::FindPitPartner()
{
    pitPartner_ = nullptr;
    // A negative box means none. Without this test two cars that both lack a box would compare
    // equal and become partners.
    if (!owner_ || owner_->GetPitBox() < 0)
        return;
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i) {
        Slot* other = gDynMan.GetListEntry(i);
        if (other && other != owner_ && other->GetPitBox() == owner_->GetPitBox()) {
            pitPartner_ = other;
            return;
        }
    }
}

void Driver::FindPitSpotWaypoint()
{
    // Cleared first, so a driver without a box does not keep an earlier waypoint. The pit spot
    // number, in contrast, is left as it was in that case.
    pitSpotWaypoint_ = nullptr;
    const int32_t box = owner_ ? owner_->GetPitBox() : -1;
    if (box >= 0) {
        pitSpotNumber_ = box + AIDatabase::GetFirstPitSpotPath();
        Vec3 position, orientation;
        AIDatabase::GetPitSpot(box, position, orientation, &pitSpotWaypoint_);
    }
    if (!pitSpotWaypoint_)
        TRACE(1, "Warning: No pit-spot assigned");
}

// Builds the script from defaults, then reads the "Default Driver" node and after it the driver's
// own, so the personal values win. The raw abilities are then turned into working factors in
// place. These conversions are not repeatable, which is why the script starts from a fresh one on
// each call.
void Driver::LoadScript()
{
    script = Script{};
    script.randomChoice = Rand() % 3;
    float startsDry = 0.0f;
    float startsWet = 0.0f;

    const ConfigNode* nodes[2] = {gGameDatabase.Find("Default Driver"), nullptr};
    if (owner_) {
        const char* name = owner_->GetDriver(owner_->GetCurrentDriver()).name;
        if (name[0])
            nodes[1] = gGameDatabase.Find(name);
    }
    for (const ConfigNode* node : nodes) {
        if (!node)
            continue;
        ReadNumber(node, "StartsDry", startsDry);
        ReadNumber(node, "StartsWet", startsWet);
        ReadNumber(node, "StartStalls", script.startStalls);
        ReadNumber(node, "QualifyingAbility", script.qualifyingAbility);
        ReadNumber(node, "TrackAggression", script.trackAggression);
        ReadNumber(node, "MinRacingSkill", script.minRacingSkill);
        ReadNumber(node, "Composure", script.composure);
        ReadNumber(node, "RainAbility", script.rainAbility);
        ReadNumber(node, "RaceAbility", script.raceAbility);
        ReadNumber(node, "Passing", script.passing);
        ReadNumber(node, "CorneringAdd", script.corneringAdd);
        // The cold-brain keys count by their presence; their text is not read.
        if (node->FindChild("RaceColdBrainMin"))
            script.raceColdBrainMin = 1.0f;
        if (node->FindChild("RaceColdBrainTime"))
            script.raceColdBrainTime = 0.0f;
        if (node->FindChild("QualColdBrainMin"))
            script.qualColdBrainMin = 1.0f;
        if (node->FindChild("QualColdBrainTime"))
            script.qualColdBrainTime = 0.0f;
        ReadNumber(node, "CorneringMult", script.corneringMult);
        ReadClamped(node, "TCGripThreshold", 0.7f, 0.0f, 1.0f, script.tcGripThreshold);
        ReadClamped(node, "TCThrottleFract", 1.2f, 0.0f, 128.0f, script.tcThrottleFract);
        ReadClamped(node, "TCResponse", 0.0f, 0.0f, 128.0f, script.tcResponse);
        ReadNumber(node, "Crash", script.crash);
        ReadNumber(node, "CompletedLaps%", script.completedLaps);
        if (const ConfigNode* text = node->FindChild("Script")) {
            // A longer name is cut to the field.
            std::memset(script.name, 0, kScriptSize);
            std::memcpy(script.name, text->GetValue(), strnlen(text->GetValue(), kScriptSize - 1));
        }
        ReadNumber(node, "Consistency", script.consistency);
        ReadNumber(node, "ForwardLookMult", script.forwardLookMult);
        ReadNumber(node, "PassLatMult", script.passLatMult);
        ReadNumber(node, "NeckLatMult", script.neckLatMult);
    }

    // A single draw moves all three values together. With a consistency of 4 and a draw of 0.5, n
    // is 2: race ability rises by 2, qualifying ability by about 0.09 and CorneringAdd falls by 1.
    const float n = NextUnit() * script.consistency;
    script.raceAbility += n;
    script.qualifyingAbility += n / 22.0f;
    script.corneringAdd -= 0.5f * n;

    if (gColdStartOff)
        script.raceColdBrainMin = script.qualColdBrainMin = 1.0f;

    run.mistakeAmount = 0.0f;
    if (IsRaceSession(gGame.GetSessionType())) {
        run.coldStartActive = 1;
        run.coldStartDuration = script.raceColdBrainTime;
        run.coldStartMinimum = script.raceColdBrainMin;
    } else {
        run.coldStartActive = 0;
        run.coldStartDuration = script.qualColdBrainTime;
        run.coldStartMinimum = script.qualColdBrainMin;
    }
    TRACE(1, "Race Ability: %f   CorneringAdd: %f", static_cast<double>(script.raceAbility),
          static_cast<double>(script.corneringAdd));

    const float aggression = gPlayerFile[pf::AIRealism].Get();
    script.trackAggression = std::clamp(aggression * 0.45f * script.trackAggression, 0.01f, 2.0f);

    const float adjustment = AIDatabase::GetStrengthAdjustment();
    const float wetness = Weather::GetOnPathWetness();
    // The stored ability becomes the share of pace lost on a fully wet line. An ability of 10 with
    // an adjustment of 1 gives 0.1, and at wetness 0.5 the rain factor is 0.95.
    script.rainAbility = script.rainAbility * 0.01f * adjustment;
    run.rainFactor = 1.0f - wetness * script.rainAbility;

    // The AI strength already reaches the car itself: its tyres' grip is scaled by the
    // track's strength adjustment (see Restart), and every corner speed the driver plans
    // is the scaled car's. Scaling the pace by the adjustment as well would take the
    // strength off twice: at strength 80 the car would corner at two thirds of what its
    // weaker tyres hold, using under half of their grip. The pace is the driver's own
    // ability alone.
    script.basePace = 1.0f - script.raceAbility * 0.01f;
    // Lowers the base where needed so that base plus spread stays at or below 1. An ability of 10
    // gives a base of 0.9 and a spread of 0.0335, which fits; an ability of 0 gives a base of 1
    // and the smallest spread, 0.025, so the base drops to 0.975.
    script.paceSpread = std::max((1.0f - script.basePace) * 0.67f, 0.05f) * 0.5f;
    if (script.paceSpread + script.basePace > 1.0f)
        script.basePace = 1.0f - script.paceSpread;

    const int32_t strength = gPlayerFile[pf::AIDriverStrength].Get();
    // A raw ability of 0 is the best and becomes 1, while 22 becomes 0. The base pace above needs
    // the raw value, so this has to come after it. Below strength 100 the square is applied: a raw
    // 11 at strength 80 gives 0.5 * 0.64 = 0.32.
    script.raceAbility = (22.0f - script.raceAbility) / 22.0f;
    script.qualifyingAbility = (22.0f - script.qualifyingAbility) / 22.0f;
    if (strength < 100) {
        const float m = static_cast<float>(strength) * 0.01f;
        script.raceAbility *= m * m;
        script.qualifyingAbility *= m * m;
    }
    run.currentPace = script.basePace;
    // A "Passing" value of 50 gives 0.95; from 100 upwards the result stays at 1.
    script.passing = std::min(script.passing * 0.001f + 0.9f, 1.0f);

    // Blends the dry and wet start values by wetness and adds 0 to 1.99 at random. On a dry track
    // a StartsDry of 1 with a draw of 1 gives 2, which maps to 6 * 0.1 + 0.6 = 1.2. The upper end
    // is 1.4, and any sum of 0 or less gives 1.
    float start = wetness * startsWet + (1.0f - wetness) * startsDry + static_cast<float>(Rand() % 200) / 100.0f;
    start = std::clamp(start, -4.0f, 4.0f);
    script.startPerformance = std::max((start + 4.0f) * 0.8f * 0.125f + 0.6f, 1.0f);

    // Strength 70 allows 0.75 of the throttle and 80 allows 0.85; the cap reaches 1 at 95. Below
    // 70 the same slope goes on downwards.
    run.throttleCap =
        strength >= 95 ? 1.0f : (static_cast<float>(strength - 70) / 25.0f) * 0.25f + 0.75f;
}

// Prepares the car for a start. The weave gets a period of 2 to 9 and an amplitude of 0.1 to
// 0.345, so that cars differ from one another.
void Driver::ResetForStart(bool wait)
{
    waitForField_ = wait ? 1 : 0;
    distanceFromStart_ = owner_ && owner_->GetPitStart() == 0 ? kGridStartDistance : 0.0f;
    run.weavePeriod = static_cast<float>(Rand() % 8 + 2);
    run.weaveAmplitude = static_cast<float>(Rand() % 50) / 200.0f + 0.1f;
    ResetTraffic();
    const int32_t strength = gPlayerFile[pf::AIDriverStrength].Get();
    // The draw gives 0.15 to 0.30 and strength takes up to a tenth off: at strength 100 the
    // reaction lies between 0.05 and 0.20.
    startReaction_ = (NextUnit() * 0.15f + 0.15f) - static_cast<float>(strength) / 100.0f * 0.1f;
    run.coldStartFactor = 1.0f;
    SetStuckCheck(SessionTime() + kStuckCheckInterval);
    // The path comes first, because the offsets are taken from path[0].
    RetrackPath();
    ResetLineOffsets();
}

void Driver::ResetTracking()
{
    ResetTraffic();
    steering_ = 0.0f;
    smoothingTime_ = 0.0f;
    smoothedTarget_ = 0.0f;
    lastJump_ = 0.0f;
    RetrackPath();
    ResetLineOffsets();
    lateralOverride_ = previousLateralOverride_ = FLT_MAX;
    nextReviewTime_ = SessionTime() + kReviewDelay;
    // Outside a race nothing else has to release the car, so it is let go here unless it stands on
    // its garage spot. In a race the go flag is left as it is.
    if (!IsRaceSession(gGame.GetSessionType()) && !vehicle_.IsAtGarageSpot()) {
        Go();
        run.drivingState = 0;
    }
}

void Driver::ClearEvents() { lastEvent_ = -1; }

// PostEvent calls this only for events it is about to queue: a duplicate, or an event that finds
// the queue full, has none of these effects.
void Driver::ApplyEventBeforeQueueing(int32_t code)
{
    switch (code) {
    case kEventEnteredPitLane:
        vehicle_.GetPitAction().EnterPitLane();
        break;
    case kEventLeftPitLane:
        run.keepLine = 0;
        vehicle_.GetPitAction().ExitPitLane();
        break;
    case kEventPitCheck:
        nextPitCheckTime_ = SessionTime() + kPitCheckDelay;
        break;
    case kEventPitWorkDone: {
        // A race car may leave only while it is still running; in other sessions the checkered
        // phase is what holds it back. A car that may not go has its pit state cleared and its
        // slot restarted.
        const bool race = IsRaceSession(gGame.GetSessionType());
        const bool mayGo = race ? raceStatus_.finishStatus == RaceStatus::kRunning
                                : gGame.GetRacePhase() != kPhaseCheckered;
        if (mayGo) {
            Go();
        } else {
            vehicle_.SetPitState(0);
            if (owner_)
                owner_->Restart(false);
        }
        // Done after both branches, because Driver::Restart puts these same settings back to their
        // defaults. The car is thus left with the pit-lane limit, the pit path and no passing.
        run.passingAllowed = 0;
        SetSpeedLimit(kPitLaneSpeedLimit);
        SetPathMode(1);
        run.keepLine = 1;
        break;
    }
    default:
        break;
    }
}

void Driver::PostEvent(int32_t code, int32_t argument)
{
    // Counted before any early return, so the counters include events that are then dropped as
    // duplicates or for want of room.
    if (code >= 0 && code < kCountedEventCodes)
        ++receivedEvents_[code];
    if (!events_)
        return;
    // Only the code is compared: a second post of a queued code is dropped even when its argument
    // differs. This holds during handling too, as the queue is cleared only afterwards.
    for (int32_t i = 0; i <= lastEvent_; ++i)
        if (events_[static_cast<size_t>(i)].code == code)
            return;
    if (lastEvent_ + 1 >= eventCapacity_)
        return;
    ApplyEventBeforeQueueing(code);
    ++lastEvent_;
    events_[static_cast<size_t>(lastEvent_)] = QueuedEvent{code, argument};
    // A post made while the queue is being handled joins the queue being handled.
    if (handlingEvents_)
        return;
    handlingEvents_ = true;
    HandleEvents();
    // A driver who has already finished must not be set going by a session start, so the go flag
    // is taken back after handling. The scan reads the queue and therefore precedes ClearEvents.
    for (int32_t i = 0; i <= lastEvent_; ++i)
        if (events_[static_cast<size_t>(i)].code == kEventSessionStart &&
            raceStatus_.finishStatus == RaceStatus::kFinished)
            goFlag_ = 0;
    ClearEvents();
    handlingEvents_ = false;
}

// Writes up to byte 948, so the caller's buffer must be at least that long.
void Driver::SaveState(uint8_t* record) const
{
    for (int i = 0; i < kRaceEvents; ++i) {
        le::PutInt32(record + kSaveRaceEvents + 8 * i, raceEvents[i].lap);
        le::PutInt32(record + kSaveRaceEvents + 8 * i + 4, raceEvents[i].event);
    }
    le::PutFloat(record + kSaveFailureTime, failureTime);
    le::PutFloat(record + kSaveRestartDriveTime, restartDriveTime);
    SaveStream scriptOut{WordWriter(record + kSaveScript)};
    ScriptFields(scriptOut, script);
    SaveStream runOut{WordWriter(record + kSaveRunState)};
    RunFields(runOut, run);
    SaveStream planOut{WordWriter(record + kSavePitPlan)};
    PitPlanFields(planOut, pitPlan);
    record[kSaveGoFlag] = goFlag_;
    record[kSaveGoFlag + 1] = record[kSaveGoFlag + 2] = record[kSaveGoFlag + 3] = 0;
    le::PutInt32(record + kSavePitSpotApproach, pitSpotApproach_);
}

// Decodes the three blocks into locals and takes them over only after the check, so a refused
// record leaves the driver unchanged. The caller must supply the full 948 bytes, as no length is
// passed in.
bool Driver::RestoreState(const uint8_t* record)
{
    Script newScript;
    RunState newRun;
    PitPlan newPlan;
    LoadStream scriptIn{WordReader(record + kSaveScript)};
    ScriptFields(scriptIn, newScript);
    LoadStream runIn{WordReader(record + kSaveRunState)};
    RunFields(runIn, newRun);
    LoadStream planIn{WordReader(record + kSavePitPlan)};
    PitPlanFields(planIn, newPlan);

    // Values that index the plan or select a path are checked before anything is taken.
    const bool valid = newPlan.stintCount >= 0 && newPlan.stintCount <= kStints && newPlan.currentStint >= 0 &&
                       newPlan.currentStint < kStints && (newRun.pathMode == 0 || newRun.pathMode == 1);
    if (!valid) {
        TRACE(1, "Saved computer driver of slot %d refused: stints %d, current stint %d, path mode %d", id_,
              newPlan.stintCount, newPlan.currentStint, newRun.pathMode);
        return false;
    }

    for (int i = 0; i < kRaceEvents; ++i) {
        raceEvents[i].lap = le::GetInt32(record + kSaveRaceEvents + 8 * i);
        raceEvents[i].event = le::GetInt32(record + kSaveRaceEvents + 8 * i + 4);
    }
    failureTime = le::GetFloat(record + kSaveFailureTime);
    restartDriveTime = le::GetFloat(record + kSaveRestartDriveTime);
    script = newScript;
    run = newRun;
    pitPlan = newPlan;
    goFlag_ = record[kSaveGoFlag];
    pitSpotApproach_ = le::GetInt32(record + kSavePitSpotApproach);
    // The record holds no pointers, so the pit waypoint is looked up again from the owner's box.
    replan_ = 1;
    FindPitSpotWaypoint();
    return true;
}

// Can only lower the cap, apart from the floor: with a cap of 20, a request for 3 gives 5, or 3
// when the stop flag is set.
void Driver::LimitTargetSpeed(float speed)
{
    targetSpeedCap_ = std::min(targetSpeedCap_, speed);
    if (targetSpeedCap_ < 5.0f && !stopFlag_)
        targetSpeedCap_ = 5.0f;
}

void Driver::SetStopFlag(bool stop)
{
    // With the flag set, the floor of 5 in LimitTargetSpeed no longer applies, so a cap of 0 can
    // hold the car at rest.
    stopFlag_ = stop ? 1 : 0;
    targetSpeedCap_ = 0.0f;
}

void Driver::Go()
{
    // A parked car stays put whoever calls; neither the go flag nor the stuck check is touched.
    if (parkedInPitBox_)
        return;
    // Time spent held on the grid is not being stuck: the stuck check counts from the
    // moment the car is let go, or a car that waited through the lights would reverse
    // into the car behind at the green light.
    if (!goFlag_)
        SetStuckCheck(SessionTime() + kStuckCheckInterval);
    goFlag_ = 1;
    forcedLineOffset_ = 0.0f;
}

void Driver::SetSpeedLimit(int32_t limit)
{
    // kPitLaneSpeedLimit is a marker, not a speed: it is replaced by the steward's current pit
    // limit. Other values are taken as the limit itself.
    run.speedLimit = limit == kPitLaneSpeedLimit ? Steward::GetPitSpeedLimit() : static_cast<float>(limit);
}

void Driver::SetPathMode(int32_t mode)
{
    // Other modes are ignored and the old one kept; RestoreState accepts the same two values.
    if (mode != 0 && mode != 1)
        return;
    run.pathMode = mode;
    if (mode == 1)
        vehicle_.GetPitAction().EnterPitLane();
}

void Driver::SetWaypointBranch(int32_t mode)
{
    SetPathMode(mode);
    // Waypoints gathered for the former branch no longer apply. Until the path is tracked again
    // path[0] is null, a case ResetLineOffsets allows for.
    std::fill(std::begin(path), std::end(path), nullptr);
}

// Drops the pointers held to a slot, which is only compared and not read. If it was the car being
// let by, the pace and line offset adopted for that are undone as well.
void Driver::ForgetCar(const Slot* slot)
{
    if (!slot)
        return;
    if (carToLetBy_ == slot) {
        carToLetBy_ = nullptr;
        run.currentPace = script.basePace;
        preferredLineOffset_ = 0.0f;
    }
    if (pitPartner_ == slot)
        pitPartner_ = nullptr;
}

// Returns the first entry for the lap, so an earlier entry hides a later one for the same lap; -1
// means that none is set.
int32_t Driver::GetRaceEvent(int32_t lap) const
{
    for (const RaceEvent& event : raceEvents)
        if (event.lap == lap)
            return event.event;
    return -1;
}

int32_t Driver::GetLastStintLap() const
{
    // With no stints the index would be -1; the clamp makes it 0, so the first entry's lap is
    // returned.
    const int32_t last = std::clamp(pitPlan.stintCount - 1, 0, kStints - 1);
    return pitPlan.stints[last].pitLap;
}

void Driver::ClearPitLaneBytes() { pitLaneBytes_[0] = pitLaneBytes_[1] = 0; }

// Tracking starts afresh from where the car is now, and outside a race ResetTracking also sets it
// going unless it is on its garage spot.
void Driver::OnHandedToComputer()
{
    ClearPitLaneBytes();
    ResetTracking();
}

} // namespace tarn
