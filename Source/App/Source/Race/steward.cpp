/*
 * Carries a session from its opening phase to the checkered flag and answers where a car starts,
 * when the pit window opens and which limits apply. The steward's state is mostly in the one
 * record gSteward: Restart clears it and then loads the session's parameters into it, and Update
 * advances it frame by frame. Update runs UpdatePhases first, which follows the clock on each
 * node, and then, on the authority alone, UpdateAuthority, which makes decisions such as the
 * lights' schedule. Such decisions go out as race-control messages, and OnStartLightsMessage turns
 * the countdown message into the times that the phases then follow.
 */
#include "App/Source/Race/steward_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cfloat>
#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "App/Source/Presentation/tvhelicopter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Framework/Matrix33.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr float kDefaultRaceTime = 7200.0f;
// Race length of a race that is counted in laps: 108000 s is 30 hours, long enough that the lap
// count is what normally ends it.
constexpr float kLapRaceTime = 108000.0f;
// Lap limit of a race that runs against the clock, the counterpart of kLapRaceTime: the limit that
// does not apply is set out of reach, so the same code serves both kinds of race.
constexpr int32_t kUnlimitedLapCount = 100000;
constexpr float kDefaultSpeedKph = 80.0f;
constexpr float kDefaultTimeOfDay = 32400.0f;
constexpr float kSecondsPerDay = 86400.0f;
// Speeds are read in km/h and kept in m/s: the default of 80 km/h becomes 22.2 m/s.
constexpr float kKphToMetresPerSecond = 1000.0f / 3600.0f;
// Room for the longest English day name: "Wednesday" takes 9 characters and the terminator. A
// longer text from the configuration is cut to 11 characters by snprintf.
constexpr size_t kDaySize = 12;
constexpr const char* kDefaultDay = "Wednesday";
// Phase times of the start procedure (seconds of the session clock).
constexpr float kSessionOpen = 30.0f;
constexpr float kNetworkFormationStart = 120.0f;
constexpr float kOfflineFormationStart = 5.0f;
constexpr float kWalkthroughLength = 300.0f;
constexpr int32_t kSuperPoleLaps = 4;
// Applied only after a dedicated session's qualifying has been scaled by the race length: 3600 s
// at a factor of 0.1 would be 360 s and is raised to 600 s.
constexpr float kDedicatedQualifyingMinimum = 600.0f;

// The start procedure: how long before the lights come on, how long they stay on before
// the random part of the wait, the one-by-one start's shorter waits, and how long a
// network session waits for players who are not ready.
constexpr float kNetworkLightsDelay = 2.5f;
// With r as the random share from 0 to 1, an offline start asked for at time 10 gets its lights at
// 13 and its green between 18 and 20. The fifth light needs more than 4 s after the first, so the
// field sees all five for about 1 to 3 s.
constexpr float kOfflineLightsDelay = 3.0f;
constexpr float kLightsOnSpan = 5.0f;
constexpr float kLightsRandomSpan = 2.0f;
constexpr float kOneByOneLightsDelay = 1.0f;
// The one-by-one start waits 3 s plus at most 1 s for r up to 1. CountdownLights shows the fifth
// light only after more than 4 s, so this start goes green from three or four lights.
constexpr float kOneByOneLightsSpan = 3.0f;
constexpr float kOneByOneRandomSpan = 1.0f;
constexpr float kReadyWait = 120.0f;
// A formation lap ends at the latest this long after its planned end while cars are
// still finding their grid spots; its "Go to grid position" text shows from this share
// of the lap on.
constexpr float kGridSpotGrace = 30.0f;
constexpr float kGridTextShare = 0.1f;
// A rolling start that nobody started ends after this long.
constexpr float kRollingFormationLimit = 999.0f;
// The grid walk's script runs this far into its events before the start goes on.
constexpr float kGridWalkEventTime = 1.5f;
// The field-order queue: cars in the pit lane leave it once the formation lap is this
// far under way, and the authority broadcasts it at most this often.
constexpr float kQueuePitGrace = 4.0f;
constexpr float kQueueBroadcastInterval = 1.0f;
// The pit-radio message of the start.
constexpr int kStartRadioMessage = 63;
// The local control with which the player says he is ready.
constexpr int kReadyControl = 11;
constexpr float kRaceControlTextSeconds = 5.0f;
constexpr float kHandOverTextSeconds = 3.0f;
constexpr float kCountdownTextSeconds = 1.0f;
constexpr int kRaceControlTextType = 3;

// The rolling start: the cars roll off their spots at this share of the formation speed,
// a time attack without its own spot starts from rolling spot 100, and the computer gives
// the player's car back this long after it took it.
constexpr float kRollingStartSpeedShare = 0.75f;
constexpr int kTimeAttackRollingSpot = 100;
constexpr float kRollingHandBackDelay = 3.0f;

// A garage spot given to a slot directly.
struct GarageSpot {
    // An entry counts only once given is true; until then GetSlotGarageSpot takes the spot of the
    // slot's pit box from the database.
    Vec3 position;
    Vec3 angles;
    bool given = false;
};

// One instance, gSteward, holds this for the whole program. Restart resets the fields that belong
// to one session, while Reset replaces the record altogether. The helicopter may be null and is
// tested before use; the cinematic is created with the record and is used without a test, so it
// must stay set.
struct StewardState {
    // Plain pointers to scene instances that are set from outside and not released here; Reset
    // just forgets them.
    cubeInstance* timingSingles[Steward::kTimingSingles] = {};
    cubeInstance* timingGroups[Steward::kTimingGroups][Steward::kTimingGroupSize] = {};
    std::unique_ptr<TvHelicopter> helicopter;
    std::unique_ptr<CinematicScript> cinematic = std::make_unique<CinematicScript>();
    int32_t raceQuarter = 0;
    int32_t raceLaps = Steward::kNoLapLimit;
    // The meaning follows the phase: in an opening phase it is when that phase begins or began, in
    // the countdown it is the moment of the green light, and from then on it is the start of the
    // race. phaseEnd is kNone where no end is planned.
    float phaseStart = 0.0f;
    float phaseEnd = 0.0f;
    float raceTime = kDefaultRaceTime;
    float weatherFactor = 1.0f;
    // Three states in one number: kNone means no skip is asked for, a clock time means the
    // formation lap is skipped once that time has passed, and -kNone means the skip has been
    // carried out. IsNoneOrDone tests for the first and the last together.
    float skipTime = Steward::kNone;
    uint8_t allReady = 0;
    int32_t notReady = 0;
    uint8_t halfTime = 0;
    // One-shot mark for the entry work of a phase, such as starting the grid walk or playing the
    // radio message. Whoever enters the countdown or leaves the walkthrough must clear it, or the
    // next phase would miss its entry work.
    uint8_t sequenceBegun = 0;
    char day[kDaySize] = "Wednesday";
    float timeOfDay = kDefaultTimeOfDay;
    float pitSpeedLimit = kDefaultSpeedKph * kKphToMetresPerSecond;
    float formationSpeed = kDefaultSpeedKph * kKphToMetresPerSecond;
    // kNone in the countdown phase is the sign by which AuthorityRace knows that no schedule has
    // arrived yet.
    float lightsOnTime = Steward::kNone;
    StewardLight startLights;
    StewardLight secondPitLight;
    StewardLight pitExitLight;
    uint8_t pitExitWarning = 0;
    Steward::BoxMarker boxMarker = Steward::kBoxMarkerNormal;
    int32_t pitEntryReports = 0;
    int32_t pitExitReports = 0;
    int32_t lastPitExitSlot = -1;
    float lastPitExitTime = Steward::kNone;
    uint8_t pitVisited = 0;
    // Index 0 is the whole lap, 1 and 2 are the splits, as BestSectorTime reads them. Each entry
    // is a slot id or kNoSlot.
    uint8_t bestSectorHolders[3];
    float queueTimer = 0.0f;
    FieldOrderQueue queue;
    uint8_t networkStartOption = 0;
    // First and last lap of the mandatory stop; -1 means not worked out yet, which
    // GetMandatoryPitWindow uses to do the sum only once a session.
    int32_t pitWindowFirst = -1;
    int32_t pitWindowLast = -1;
    // The times the authority last announced. The times that the phases follow are lightsOnTime
    // and phaseStart, and those change when the message is handled.
    float scheduledLightsOn = 0.0f;
    float scheduledGreen = 0.0f;
    // The player's car was handed over at the rolling start.
    uint8_t handedOver = 0;
    // The computer drives the player's car until the grid is released.
    uint8_t playerCarWithAI = 0;

    StewardState()
    {
        // memset works on bytes, which fits here because the holders are single bytes; a wider
        // type would need another way to store kNoSlot.
        std::memset(bestSectorHolders, Steward::kNoSlot, sizeof bestSectorHolders);
        queue.Reset();
    }
};

StewardState gSteward;

// The pre-race object exists from the session's set-up until the race leaves its
// opening phases.
bool gPreRaceObject = false;
// Indexed by slot id and kept apart from gSteward, so Restart leaves the given spots in place and
// Reset clears them in a loop of its own.
GarageSpot gGarageSpots[Slot::kSlotCount];


// "%d:%d:%f" hours, minutes and seconds; at least hours and minutes must be there.
bool ReadTimeOfDay(const ConfigNode* node, const char* key, float& seconds)
{
    // The answer goes into seconds only when the key exists and at least two numbers were read, so
    // a caller can chain sources and keep the last good value. "14:30" gives 14 x 3600 + 30 x 60 =
    // 52200; a lone "14" reads one number and changes nothing.
    const ConfigNode* child = node ? node->FindChild(key) : nullptr;
    if (!child)
        return false;
    int hours = 0;
    int minutes = 0;
    float rest = 0.0f;
    if (std::sscanf(child->GetValue(), "%d:%d:%f", &hours, &minutes, &rest) < 2)
        return false;
    seconds = static_cast<float>(hours) * 3600.0f + static_cast<float>(minutes) * 60.0f + rest;
    return true;
}

bool ReadFloat(const ConfigNode* node, const char* key, float& value)
{
    // A missing node or key leaves value untouched, which is what lets one source override another
    // by simply being read later. Text that is not a number reads as 0 and still counts as found.
    const ConfigNode* child = node ? node->FindChild(key) : nullptr;
    if (!child)
        return false;
    value = static_cast<float>(std::atof(child->GetValue()));
    return true;
}

// A qualifying session of a network game whose settings keep it closed: the humans start
// from the grid, one at a time against the clock.
bool IsClosedNetworkQualifying(int32_t session)
{
    return NetComm::IsNetworked() && (session == kSessionQualify || session == kSessionQualify2) &&
           gPlayerFile[pf::ClosedMPQualifySessions].Get();
}

// The current track's entry.
const ConfigNode* SeasonRaceEntry() { return RaceSetup::GetSeasonRaceEntry(nullptr); }

// The season's section for the current race; null unless a season race is set.
const ConfigNode* SeasonSection()
{
    const char* season = Season::GetSectionName();
    const char* race = Season::GetRaceSectionName();
    const ConfigNode* node = season ? gGameDatabase.Find(season) : nullptr;
    return node && race ? node->FindChild(race) : nullptr;
}

// The player's session as the career counts it.
PlayerSessionOutcome PlayerOutcome()
{
    // The outcome is filled in two steps: what the session itself tells, then the player's
    // standing. Without a player slot the second step is left out and those members keep their
    // defaults. Callers must ask before the slot's status is reset, as Post does.
    PlayerSessionOutcome outcome;
    outcome.session = gGame.GetSessionType();
    outcome.replayPlaying = ReplayManager::IsPlaybackState();
    outcome.arcadeRules = gGame.IsMode10OrNetFlagged();
    const int track = RaceSetup::GetCurrentTrackIndex();
    outcome.raceId = RaceSetup::GetTrackRaceId(track);
    outcome.sceneFile = RaceSetup::GetTrackPath(track);
    const Slot* player = gDynMan.GetPlayerSlot();
    outcome.takesPart = player && player->IsActive() && gPlayerFile.noPlayer == 0;
    if (!player)
        return outcome;
    const RaceStatus& status = player->GetRaceStatus();
    outcome.gridPosition = status.gridPosition;
    outcome.finishPosition = status.position;
    outcome.laps = status.laps;
    // The career has its own way to say "no limit": 0 laps instead of kNoLapLimit.
    outcome.raceLaps = gSteward.raceLaps == Steward::kNoLapLimit ? 0 : gSteward.raceLaps;
    outcome.retired = status.finishStatus == RaceStatus::kRetired;
    outcome.disqualified = status.finishStatus == RaceStatus::kDisqualified;
    outcome.bestLap = status.bestLap;
    outcome.recordBestLap = status.bestLapTimes[0];
    outcome.carDescription = player->GetDescription();
    return outcome;
}

// The three sources of session parameters, each overriding the one before.
struct Sources {
    const ConfigNode* nodes[3];
};

Sources SessionSources()
{
    // The order is the priority: general scoring defaults, then the track's entry, then the
    // season's section, each read over the one before. An entry may be null and the readers skip
    // it. Index 2, the season, is also used on its own for the start mode and the race time.
    return Sources{{gGameDatabase.Find("DefaultScoring"), SeasonRaceEntry(), SeasonSection()}};
}

// The first session of a weekend whose switch is on, from practice 1.
int32_t FirstWeekendSession(int mode, bool fromPractice1)
{
    // The switches are tried in the order of the weekend and the first one that is on wins. With
    // practice, qualifying and warm-up all off the answer is race 1, so there is always a session
    // to run. An endurance event opens with practice 1 even if its switch is off.
    if (fromPractice1 && (gPlayerFile.Mode(pf::RunPractice1, mode).Get() || gPlayerFile[pf::EnduranceEvent].Get()))
        return kSessionPractice1;
    if (gPlayerFile.Mode(pf::RunPractice2, mode).Get())
        return kSessionPractice2;
    if (gPlayerFile.Mode(pf::RunQualify, mode).Get())
        return kSessionQualify;
    if (gPlayerFile.Mode(pf::RunQualify2, mode).Get())
        return kSessionQualify2;
    if (gPlayerFile.Mode(pf::RunWarmup, mode).Get())
        return kSessionWarmup;
    return kSessionRace1;
}

// The session the game starts with in each mode; -1 leaves it as it is.
int32_t ChooseFirstSession()
{
    const int mode = gPlayerFile.GetGameMode();
    switch (mode) {
    case kModePractice:
    case kModeTimeTrial:
    case kModeDriverDuel:
        return kSessionOpenPractice;
    case kModeQuickRace:
        return kSessionRace1;
    case kModeRaceWeekend:
        // The race of a weekend is switched on here whatever the stored option says, because the
        // search below falls back to race 1.
        gPlayerFile.Mode(pf::RunRace, mode).Set(true);
        return FirstWeekendSession(mode, true);
    case kModeMultiplayer:
        // Multiplayer looks at the practice 1 switch itself and then searches from practice 2, so
        // that the endurance option does not bring in practice 1 here.
        if (gPlayerFile.Mode(pf::RunPractice1, mode).Get())
            return kSessionPractice1;
        return FirstWeekendSession(mode, false);
    case kModeArcade:
        if (static_cast<int32_t>(gPlayerFile[pf::KestroSetting].Get()) != 0)
            return kSessionOpenPractice;
        gPlayerFile.Mode(pf::RunRace, mode).Set(true);
        return gPlayerFile.Mode(pf::RunQualify, mode).Get() ? kSessionQualify : kSessionRace1;
    case kModeDrivingSchool:
        return kSessionOpenPractice;
    default:
        // Modes without a case, the championship among them, keep the session that is already set:
        // Init acts only on values of 0 and above.
        return -1;
    }
}

void ReadStartMode(const ConfigNode* season)
{
    const ConfigNode* child = season ? season->FindChild("StartMode") : nullptr;
    if (!child)
        return;
    static const char* const kModes[] = {"StandingStart", "FormationRollingStart", "FormationStandingStart"};
    // The comparison covers only as many characters as the configured word has and ignores case,
    // so a shortened word works: "formationst" selects entry 2. The first match wins, so
    // "Formation" selects entry 1. The order of the table is therefore also the numbering passed
    // to SetStartMode.
    const char* word = child->GetValue();
    const size_t length = std::strlen(word);
    for (int32_t i = 0; i < 3; ++i)
        if (strncasecmp(word, kModes[i], length) == 0) {
            gGame.SetStartMode(i);
            return;
        }
}

void LoadSessionParameters()
{
    // Works in layers: defaults, then the configuration sources, then network or player options,
    // and last the first phase with its times. Restart calls it after clearing the state, since it
    // sets the phase, the pit exit light and the queue that the clearing would otherwise wipe.
    const int32_t current = gGame.GetSessionType();
    // While a saved game is resumed the configuration keys are named after the saved session,
    // whereas the choice of the opening phase below still goes by the current one.
    const int32_t keySession =
        StateMan::IsResuming() && StateMan::GetResumeSessionType() != -2 ? StateMan::GetResumeSessionType() : current;
    const char* name = GetSessionName(keySession, false, true);
    const int mode = gPlayerFile.GetGameMode();
    char dayKey[64], startKey[64], durationKey[64], lapsKey[64];
    std::snprintf(dayKey, sizeof dayKey, "%sDay", name);
    std::snprintf(startKey, sizeof startKey, "%sStart", name);
    std::snprintf(durationKey, sizeof durationKey, "%sDuration", name);
    std::snprintf(lapsKey, sizeof lapsKey, "%sLaps", name);
    // Open practice and warm-up use the race's pit speed limit, as do the races; practice and
    // qualifying use the normal one.
    const char* pitKey = keySession == kSessionOpenPractice || keySession == kSessionWarmup || IsRaceSession(current)
                             ? "RacePitKPH"
                             : "NormalPitKPH";

    // The sources write only the keys they contain, so the defaults must be put back first.
    // Otherwise a limit, day or time from the last session would live on in one that does not name
    // it.
    gSteward.pitSpeedLimit = gSteward.formationSpeed = kDefaultSpeedKph * kKphToMetresPerSecond;
    std::snprintf(gSteward.day, kDaySize, "%s", kDefaultDay);
    gSteward.timeOfDay = kDefaultTimeOfDay;

    const Sources sources = SessionSources();
    for (int i = 0; i < 3; ++i) {
        const ConfigNode* node = sources.nodes[i];
        if (node) {
            float kph = 0.0f;
            if (ReadFloat(node, "FormationSpeedKPH", kph))
                gSteward.formationSpeed = kph * kKphToMetresPerSecond;
            if (ReadFloat(node, pitKey, kph))
                gSteward.pitSpeedLimit = kph * kKphToMetresPerSecond;
            if (const ConfigNode* day = node->FindChild(dayKey))
                std::snprintf(gSteward.day, kDaySize, "%s", day->GetValue());
            ReadTimeOfDay(node, startKey, gSteward.timeOfDay);
        }
        // The race length starts from the network session's minutes or the player's option. The
        // season's own race time replaces it further down, except in a dedicated network session.
        if (i == 1)
            gSteward.raceTime = NetComm::IsNetworked()
                                    ? static_cast<float>(NetComm::GetSessionRaceMinutes()) * 60.0f
                                    : static_cast<float>(gPlayerFile.OfCurrentMode(pf::RaceTime).Get()) * 60.0f;
    }

    if (NetComm::IsNetworked()) {
        // The session's choice is copied into the player's option, so that later readers of the
        // option, such as AuthorityFormation, follow the session rather than the local setting.
        gPlayerFile[pf::SkipFormationLap].Set(NetComm::GetSessionSkipFormation() != 0);
        gGame.SetStartMode(gPlayerFile[pf::SkipFormationLap].Get() ? kStandingStart : kFormationRollingStart);
        gSteward.networkStartOption = NetComm::GetSessionStartOption();
    } else {
        gGame.SetStartMode(gPlayerFile.OfCurrentMode(pf::StartMode).Get());
    }
    const ConfigNode* season = sources.nodes[2];
    // Read after the options so that a start mode named by the season wins over both the player's
    // and the network session's.
    ReadStartMode(season);
    if (!(NetComm::IsNetworked() && NetComm::IsDedicatedSession())) {
        float minutes = 0.0f;
        if (ReadFloat(season, "RaceTime", minutes))
            gSteward.raceTime = minutes * 60.0f;
        // Read after RaceTime, so the scaled length wins where a season gives both: 120 minutes at
        // a race length factor of 0.25 make 1800 s.
        if (ReadFloat(season, "RaceTimeScaled", minutes))
            gSteward.raceTime = minutes * gPlayerFile.OfCurrentMode(pf::RaceLength).Get() * 60.0f;
    }

    if (gPlayerFile[pf::EnduranceEvent].Get()) {
        gSteward.raceLaps = Steward::kNoLapLimit;
        // Endurance lengths are in days: 1 is 86400 s and 0.5 is 43200 s. In the general offline
        // race branch below this time stays, and the lap limit is put out of reach.
        gSteward.raceTime = gPlayerFile[pf::ENDURRaceLength].Get() * kSecondsPerDay;
    }

    // Offline a replay starts at its recorded time of day if it has one, and a live session may
    // take the computer's clock instead. Network sessions skip both, since each node's local clock
    // could differ.
    if (!NetComm::IsNetworked()) {
        if (ReplayManager::IsPlaybackState()) {
            if (ReplayManager::GetStartTimeOfDay() >= 0.0f)
                gSteward.timeOfDay = ReplayManager::GetStartTimeOfDay();
        } else if (gPlayerFile[pf::UseSystemTime].Get()) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            // Local time as seconds since midnight: 14:30:15 becomes 52215.
            gSteward.timeOfDay = static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        }
    }

    // Laps and durations from the three sources.
    auto readLaps = [&](int32_t& laps) {
        // No early exit: each source that has the key overwrites the count, so the season's entry
        // wins over the track's and the track's over the defaults. Without a key in any of them
        // laps keeps what the caller put in.
        for (const ConfigNode* node : sources.nodes) {
            const ConfigNode* child = node ? node->FindChild(lapsKey) : nullptr;
            if (child)
                laps = std::atoi(child->GetValue());
        }
    };
    const bool oneByOne = HillClimbStart::IsEnabled();

    // Open practice has no opening phase and no end: it is green from time 0, and the pit exit
    // that Restart closed is opened at once.
    if (current == kSessionOpenPractice) {
        gGame.SetRacePhase(kPhaseGreen);
        gSteward.phaseStart = 0.0f;
        gSteward.raceLaps = Steward::kNoLapLimit;
        gSteward.phaseEnd = Steward::kNone;
        gSteward.pitExitLight.SetState(kLightOpen);
    } else if (IsRaceSession(current)) {
        gSteward.cinematic->Reset();
        // The presentation is prepared only if the track has a script; it runs once
        // RaceWalkthrough starts it.
        if (gSteward.cinematic->LoadTrackScript())
            gSteward.cinematic->Begin("PreRacePresentation");
        int32_t listed = -1;
        readLaps(listed);
        if (NetComm::IsNetworked()) {
            const int32_t laps = NetComm::GetSessionRaceLaps();
            // A network race is either by laps, with the clock put out of reach, or by the time
            // read above when the session gives 0 laps.
            if (laps != 0) {
                gSteward.raceLaps = laps;
                gSteward.raceTime = kLapRaceTime;
            } else {
                gSteward.raceLaps = Steward::kNoLapLimit;
            }
        } else if (mode == kModeChampionship) {
            // The championship has three ways to set the length: a percentage of the track's
            // listed laps, the player's own lap count, or the time alone with the lap limit out of
            // reach.
            gSteward.raceLaps = gPlayerFile.Mode(pf::RaceLaps, mode).Get();
            gSteward.raceTime = static_cast<float>(gPlayerFile.Mode(pf::RaceTime, mode).Get()) * 60.0f;
            if (gPlayerFile[pf::CHAMPUseDistance].Get()) {
                gSteward.raceTime = kLapRaceTime;
                // The percentage is cut down to whole laps: 53 listed laps at 50 percent are 26.5
                // and give 26.
                gSteward.raceLaps = static_cast<int32_t>(static_cast<float>(listed) *
                                                         static_cast<float>(gPlayerFile[pf::CHAMPTrackDistance].Get()) *
                                                         0.01f);
            } else if (gPlayerFile[pf::RaceDistanceInLaps].Get()) {
                gSteward.raceTime = kLapRaceTime;
            } else {
                gSteward.raceLaps = kUnlimitedLapCount;
            }
        } else {
            gSteward.raceLaps = gPlayerFile.OfCurrentMode(pf::RaceLaps).Get();
            // Time decides unless the player chose laps, and an endurance event goes by time even
            // then, which keeps the length in days set above.
            if (!gPlayerFile[pf::RaceDistanceInLaps].Get() || gPlayerFile[pf::EnduranceEvent].Get())
                gSteward.raceLaps = kUnlimitedLapCount;
            else
                gSteward.raceTime = kLapRaceTime;
        }

        // Picks the opening phase: reconnaissance first if it is on, then the grid walkthrough,
        // else straight to the formation lap or the lights. The one-by-one start leaves out the
        // walkthrough.
        if (gPlayerFile.OfCurrentMode(pf::Reconnaissance).Get() != 0) {
            gGame.SetRacePhase(kPhaseBefore);
            gSteward.phaseStart = kSessionOpen;
            // Reconnaissance lasts as long as the pit exit is open plus as long as it is closed.
            // With the opening at 30 s, 600 s open and 300 s closed it ends at 930 s.
            gSteward.phaseEnd = kSessionOpen + static_cast<float>(gPlayerFile[pf::ReconPitOpen].Get()) +
                                static_cast<float>(gPlayerFile[pf::ReconPitClosed].Get());
        } else if (gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Get() == 0 || oneByOne) {
            if (gGame.IsFormationStart()) {
                gGame.SetRacePhase(kPhaseBefore);
                gSteward.phaseStart = NetComm::IsNetworked() ? kNetworkFormationStart : kOfflineFormationStart;
            } else {
                // A standing start goes directly to the countdown with its times unset, so that
                // the authority schedules the lights.
                gGame.SetRacePhase(kPhaseCountdown);
                gSteward.lightsOnTime = Steward::kNone;
                gSteward.phaseStart = Steward::kNone;
            }
            gSteward.phaseEnd = gSteward.phaseStart;
        } else {
            gGame.SetRacePhase(kPhaseWalkthrough);
            gSteward.phaseStart = 0.0f;
            gSteward.phaseEnd = kWalkthroughLength;
        }
        gSteward.pitExitLight.SetState(kLightClosed);
        // The queue was emptied by Restart before this call; clearing it later would lose the
        // order built here.
        gSteward.queue.BuildForStart();
    } else {
        gGame.SetRacePhase(kPhaseBefore);
        gSteward.phaseStart = oneByOne ? 0.0f : kSessionOpen;
        gSteward.pitExitLight.SetState(kLightClosed);
        gSteward.raceLaps = current == kSessionQualify || current == kSessionQualify2
                                ? gPlayerFile.OfCurrentMode(pf::QualifyLaps).Get()
                                : Steward::kNoLapLimit;
        // Fallback lengths where no source names one: 30 minutes for the warm-up, 10 s for the
        // event results and an hour for the others.
        float duration = current == kSessionWarmup ? 1800.0f : current == kSessionEventResults ? 10.0f : 3600.0f;
        for (const ConfigNode* node : sources.nodes) {
            float minutes = 0.0f;
            if (ReadFloat(node, durationKey, minutes))
                duration = minutes * 60.0f;
        }
        readLaps(gSteward.raceLaps);
        if (NetComm::IsNetworked() && NetComm::IsDedicatedSession()) {
            if (gPlayerFile[pf::TimescaleDedSessions].Get()) {
                // The minimum is applied after the scaling and only for qualifying; practice and
                // warm-up may become as short as the factor makes them.
                duration *= gPlayerFile.OfCurrentMode(pf::RaceLength).Get();
                if (current == kSessionQualify || current == kSessionQualify2)
                    duration = std::max(duration, kDedicatedQualifyingMinimum);
            }
            // Practice 1 stands for the whole set: a value of -1 there means the server gave no
            // minutes, otherwise the current session's own minutes replace the scaled length.
            if (NetComm::GetSessionMinutes(kSessionPractice1) != -1)
                duration = static_cast<float>(NetComm::GetSessionMinutes(current)) * 60.0f;
        }
        // Comes after the laps from the options and the configuration and so overrides both. It
        // applies to the first qualifying session only.
        if (current == kSessionQualify && gPlayerFile.OfCurrentMode(pf::SuperPole).Get())
            gSteward.raceLaps = kSuperPoleLaps;
        gSteward.phaseEnd = gSteward.phaseStart + duration;
    }
}

} // namespace

void FieldOrderQueue::Reset()
{
    // Both lines are cleared to their full length and not just up to their counts, so no entry of
    // an earlier order is left behind the new end.
    for (auto& line : lines)
        for (Entry& entry : line)
            entry = Entry{};
    counts[0] = counts[1] = 0;
    twoLines = 0;
    lastChange = 0.0f;
    std::memset(payload, 0xFF, sizeof payload);
    payloadLength = 0;
}

int32_t FieldOrderQueue::GetEntry(int index) const
{
    if (index < 0)
        return 0;
    for (int line = 1; line >= 0; --line)
        if (index < counts[line] && index < kLineLength && lines[line][index].slot >= 0)
            return lines[line][index].slot;
    return 0;
}

bool FieldOrderQueue::IsValid() const
{
    // The checks are ordered so that nothing is indexed before its bound is known: each count is
    // tested before the entries up to it are read. RestoreState relies on this before it copies a
    // queue from a saved record.
    if (twoLines > 1 || payloadLength < 0 || payloadLength > kLineLength)
        return false;
    for (int l = 0; l < 2; ++l) {
        if (counts[l] < 0 || counts[l] > kLineLength)
            return false;
        for (int i = 0; i < counts[l]; ++i)
            if (lines[l][i].slot < 0 || lines[l][i].slot >= Slot::kSlotCount)
                return false;
    }
    return true;
}

void Steward::Setup()
{
    TRACE(2, "Entered Steward::Setup()");
    cubeEngine::RegisterActor("VEHICLE", nullptr, 0);
    cubeEngine::RegisterResponse("TIMING", OnTimingCrossing, 0);
    cubeEngine::RegisterResponse("PITSTOP", OnPitLineCrossing, 0);
    cubeEngine::RegisterResponse("CORNER", OnCornerCrossing, 0);
}

void Steward::Init()
{
    TRACE(2, "Entered Steward::Init()");
    // The lights and timing lines are looked up before the first session is chosen. The helicopter
    // comes last and may be null when the scene yields none, which the other methods test for.
    gPreRaceObject = true;
    FindLightsAndTimingLines();
    const int32_t first = ChooseFirstSession();
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool) {
        // The driving school runs with one car; the vehicle list is rebuilt because it must match
        // the new count.
        gDynMan.SetActiveCount(1);
        gDynMan.RebuildVehicleList();
    }
    if (first >= 0)
        gGame.SetStartingGrid(first);
    gSteward.helicopter = TvHelicopter::CreateFromScene();
}

void Steward::Restart()
{
    TRACE(2, "Entered Steward::Restart()");
    // Clears the session's state in full before anything new is loaded. The order matters around
    // LoadSessionParameters: a reset moved below it would undo the phase, lights or queue it sets
    // up.
    gSteward.weatherFactor = 1.0f;
    ResetRunningOrder();
    gSteward.notReady = 0;
    gSteward.halfTime = 0;
    Steward::SetStartLights(kLightOff);
    gSteward.secondPitLight.SetState(kLightOpen);
    gSteward.pitExitLight.SetState(kLightClosed);
    gSteward.pitExitWarning = 0;
    gSteward.boxMarker = kBoxMarkerNormal;
    gSteward.pitEntryReports = 0;
    gSteward.pitExitReports = 0;
    gSteward.lastPitExitSlot = -1;
    gSteward.lastPitExitTime = kNone;
    gSteward.pitVisited = 0;
    gSteward.allReady = 0;
    gSteward.lightsOnTime = kNone;
    gSteward.sequenceBegun = 0;
    gSteward.skipTime = kNone;
    gSteward.raceQuarter = 0;
    gSteward.handedOver = 0;
    gSteward.playerCarWithAI = 0;
    SafetyCar::OnLightsNotice(false);
    ResetFlags();
    gSteward.queue.Reset();
    gSteward.pitWindowFirst = gSteward.pitWindowLast = -1;

    LoadSessionParameters();

    std::memset(gSteward.bestSectorHolders, kNoSlot, sizeof gSteward.bestSectorHolders);
    // The career entry needs the new lap limit and session, so it is written after the parameters
    // are loaded.
    if (IsRaceSession(gGame.GetSessionType()))
        gPlayerFile.career.AddRaceStart(PlayerOutcome());
    if (gSteward.helicopter)
        gSteward.helicopter->Restart();
    WriteResults(false);
}

void Steward::Post()
{
    TRACE(2, "Entered Steward::Post()");
    gPreRaceObject = false;
    // The pit instances go with the track scene that the video manager releases next.
    ForgetPitBoxInstances();
    // The helicopter is reset while it still exists and then released, which leaves the pointer
    // null for Update and Restart to test.
    if (gSteward.helicopter)
        gSteward.helicopter->Reset();
    gSteward.helicopter.reset();
    gSteward.cinematic->Reset();
    // The outcome and the results are read from the slots' race status, so they have to be written
    // before the loop at the end resets it. Championship sessions are not counted here.
    if (gPlayerFile.GetGameMode() != kModeChampionship)
        gPlayerFile.career.AddSessionResult(PlayerOutcome());
    const bool race = IsRaceSession(gGame.GetSessionType());
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        WriteSlotResults(id, false, race);
    CloseResults(false);
    CloseResults(true);
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i)) {
            // Best times need a call of their own beside Reset, so both are made to leave nothing
            // of the session in the slot.
            slot->GetRaceStatus().Reset();
            slot->GetRaceStatus().ResetBestTimes();
        }
    FreePitOrder();
}

namespace {

bool IsNoneOrDone(float time) { return time == Steward::kNone || time == -Steward::kNone; }

// The player's car, when this node has one in the session.
Slot* PlayerSlot()
{
    // Null also when the slot exists but nobody drives it, so callers need a single test before
    // they use the player's car.
    Slot* player = gDynMan.GetPlayerSlot();
    return player && player->IsActive() ? player : nullptr;
}

template <typename Visit>
void ForEachActiveSlot(Visit visit)
{
    // Visits the entries of the vehicle list, skipping empty places and slots without a
    // controller. The visitor is called on the spot, so lambdas may capture locals by reference.
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i); slot && slot->IsActive())
            visit(*slot);
}

bool IsHumanSlot(const Slot& slot)
{
    const int32_t controller = slot.GetVehicle().GetController();
    return controller == kControllerLocalPlayer || controller == kControllerRemote;
}

bool SomeHumanUnready()
{
    // Computer cars are passed over, so a field without humans counts as ready.
    bool unready = false;
    ForEachActiveSlot([&](const Slot& slot) { unready = unready || (IsHumanSlot(slot) && !slot.IsMarkedReady()); });
    return unready;
}

void PostRaceText(const char* text, float seconds)
{
    MessageCenter::Post(text, kRaceControlTextType, Game::kMessageColour, seconds);
}

void RemoveTranslated(const char* id) { MessageCenter::RemoveMessage(Dictionary::Translate(id)); }

// Only Race 1 runs a formation lap; Race 2 goes from its pit-lane period to the lights.
bool RunsFormationLap()
{
    return gGame.IsFormationStart() && gGame.GetSessionType() == kSessionRace1;
}

// The countdown phase without its lights: the authority schedules them next.
void EnterCountdown()
{
    gGame.SetRacePhase(kPhaseCountdown);
    // The cleared light time asks the authority for a schedule, and the cleared mark lets
    // RaceCountdown do its entry work again.
    gSteward.lightsOnTime = Steward::kNone;
    gSteward.sequenceBegun = 0;
    gSteward.phaseStart = Steward::kNone;
}

void EnterFormation(float now)
{
    gGame.SetRacePhase(kPhaseFormation);
    // phaseEnd is left unset on purpose: AuthorityFormation looks for kNone to see that no end has
    // been planned for the lap.
    gSteward.phaseStart = now;
    gSteward.phaseEnd = Steward::kNone;
}

void LeaveGridPeriod(float now)
{
    if (RunsFormationLap())
        EnterFormation(now);
    else
        EnterCountdown();
}

// The five start lights for a countdown whose lights come on at L.
int32_t CountdownLights(float now, float lightsOn)
{
    // Tested from the latest moment down, so the first match is the number lit. With lights on at
    // 100, time 100 shows one, 101 still one, 102.5 three and 104.1 five. Before 100 the answer is
    // 0.
    if (now > lightsOn + 4.0f)
        return 5;
    if (now > lightsOn + 3.0f)
        return 4;
    if (now > lightsOn + 2.0f)
        return 3;
    if (now > lightsOn + 1.0f)
        return 2;
    if (now >= lightsOn) {
        RemoveTranslated("Green Flag!");
        return 1;
    }
    return 0;
}

// The cars leave the grid at the green light. Where this node cannot release the field
// itself, only its own player reports the start.
void LeaveGrid(float now)
{
    // Only the result of the call matters, namely whether this node has a player record; the bytes
    // are not read.
    uint8_t info[500] = {};
    const bool ownRecord = NetComm::GetOwnPlayerInfo(info);
    if (!NetComm::IsNetworked() || NetComm::IsServerNode() || NetComm::GetStartFlag() || !ownRecord) {
        Steward::ReleaseCarsAtGreen();
    } else if (Slot* player = PlayerSlot()) {
        player->GetRaceStatus().ReportStart(now);
    }
}

float ViewedStartDelay()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    return viewed ? viewed->GetRaceStatus().startDelay : 0.0f;
}

float StewardFrameStep() { return static_cast<float>(SessionClock::FrameStep()); }

void EndFormationLap()
{
    // The grid cars are released while the formation phase is still set. Control is toggled only
    // if the computer still drives the player's car: ToggleControl switches whichever way is due,
    // so a player who already has the car would lose it.
    Steward::ReleaseGridCars();
    if (gSteward.playerCarWithAI) {
        if (Slot* player = PlayerSlot(); player && player->GetVehicle().GetController() == kControllerComputer)
            player->ToggleControl();
        gSteward.playerCarWithAI = 0;
    }
    gSteward.lightsOnTime = Steward::kNone;
    gSteward.phaseStart = Steward::kNone;
    gSteward.sequenceBegun = 0;
    gGame.SetRacePhase(kPhaseCountdown);
}

void OpenPitExitOnceUnderWay()
{
    // Acts only on a closed exit. One active car in lap section 1 is enough to open it, and the
    // early return then saves the search on later frames.
    if (gSteward.pitExitLight.GetState() != kLightClosed)
        return;
    bool underWay = false;
    ForEachActiveSlot([&](const Slot& slot) { underWay = underWay || slot.GetRaceStatus().lapSection == 1; });
    if (underWay)
        gSteward.pitExitLight.SetState(kLightOpen);
}

void RaceBefore(float now)
{
    const bool reconnaissance = gPlayerFile.OfCurrentMode(pf::Reconnaissance).Get() != 0;
    // The clock ends the waiting on every node: with reconnaissance the pit exit opens for those
    // laps, otherwise the formation lap begins at once.
    if (now >= gSteward.phaseStart) {
        if (reconnaissance) {
            gGame.SetRacePhase(kPhaseReconnaissance);
            gSteward.pitExitLight.SetState(kLightOpen);
        } else {
            EnterFormation(now);
            if (NetComm::IsNetworked())
                MessageCenter::RemoveMessage("00:01");
        }
        return;
    }
    // In the last two seconds before a formation start, a network node that is no server and has
    // no start flag reports its own player's start, unless the player has retired.
    if (!NetComm::IsNetworked() || !gGame.IsFormationStart() || reconnaissance || NetComm::GetStartFlag() ||
        NetComm::IsServerNode() || gSteward.phaseStart - now >= 2.0f)
        return;
    Slot* player = PlayerSlot();
    if (player && player->GetRaceStatus().finishStatus != RaceStatus::kRetired)
        player->GetRaceStatus().ReportStart(now);
}

void RaceReconnaissance(float now)
{
    const float remaining = gSteward.phaseEnd - now;
    // One light for each further minute left: 200 s show four and anything under 60 s shows one.
    // The lights thus count down here, while in the countdown phase they count up.
    Steward::SetStartLights(remaining >= 240.0f   ? 5
                            : remaining >= 180.0f ? 4
                            : remaining >= 120.0f ? 3
                            : remaining >= 60.0f  ? 2
                                                  : 1);
    const bool timer = gPlayerFile[pf::ReconTimer].Get();
    // Time left until the pit exit closes. It is negative in the second part of the phase, when
    // the exit stays closed and the time to the phase's end is shown instead.
    const float pitOpen =
        gSteward.phaseStart + static_cast<float>(gPlayerFile[pf::ReconPitOpen].Get()) - now;
    if (pitOpen >= 0.0f) {
        if (timer) {
            const std::string prefix = Dictionary::Translate("Time until pit closes: ");
            Steward::ShowRemainingTime(pitOpen, prefix.c_str());
        }
    } else {
        gSteward.pitExitLight.SetState(kLightClosed);
        // Only in the first half second after closing, so that the last pit countdown text goes
        // but later messages are left alone.
        if (pitOpen > -0.5f)
            MessageCenter::Clear();
        if (timer)
            Steward::ShowRemainingTime(remaining, "");
    }
    if (now < gSteward.phaseEnd)
        return;
    MessageCenter::Clear();
    if (gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Get() != 0) {
        gGame.SetRacePhase(kPhaseWalkthrough);
        // The walkthrough is added to the planned end and not to the current time, so a late frame
        // does not move the schedule.
        gSteward.phaseEnd += kWalkthroughLength;
    } else {
        LeaveGridPeriod(now);
    }
}

void RaceWalkthrough(float now)
{
    // The script is started once and the mark cleared again on leaving, because the countdown uses
    // the same mark for its own entry work.
    if (!gSteward.sequenceBegun) {
        gSteward.cinematic->Start();
        gSteward.sequenceBegun = 1;
    }
    if (now < gSteward.phaseEnd)
        return;
    gSteward.sequenceBegun = 0;
    LeaveGridPeriod(now);
}

void RaceFormation(float now)
{
    Steward::SetStartLights(1);
    Slot* player = PlayerSlot();
    if (gGame.IsRollingStart()) {
        // A rolling start ends at its planned end or as soon as the queue's leader is across the
        // line. The race clock then starts from this frame: phaseStart becomes now and phaseEnd
        // lies one race time later.
        if (now > gSteward.phaseEnd || Steward::IsFormationLeaderAcross()) {
            Steward::GiveControlAtRollingStart();
            Steward::SetStartLights(kStartLightsOut);
            gSteward.phaseStart = now;
            gSteward.phaseEnd = now + gSteward.raceTime;
            RemoveTranslated("Press SPACE To Skip Formation Lap");
            PitRadio::PlayMessage(kStartRadioMessage);
            // The released mark is what RaceGreen looks for when it goes on checking the order of
            // a car on its first lap.
            ForEachActiveSlot([](Slot& slot) { slot.GetRaceStatus().carPhase = RaceStatus::kCarPhaseReleased; });
            gGame.SetRacePhase(kPhaseGreen);
            return;
        }
        if (player)
            player->GetRaceStatus().CheckFormationFollowing(StewardFrameStep());
    } else {
        // CheckFalseStart serves here as the test whether the car stands on its grid spot; its
        // result sets the grid arrow and, over all cars, ends the lap.
        const bool onSpot = player && player->GetRaceStatus().CheckFalseStart(false, false);
        if (player)
            player->GetRaceStatus().CheckFormationFollowing(StewardFrameStep());
        // For a lap planned from 100 to 200 the grid text shows after 110. From then on the lap
        // may also end early, once all cars are on their spots.
        if (now > gSteward.phaseStart + kGridTextShare * (gSteward.phaseEnd - gSteward.phaseStart)) {
            if (player) {
                char text[160];
                std::snprintf(text, sizeof text, "%s %d", Dictionary::Translate("Go to grid position"),
                              player->GetRaceStatus().gridPosition);
                MessageCenter::PostUnique(text, kRaceControlTextType, Game::kMessageColour, kRaceControlTextSeconds);
            }
            OnScreen::SetGridArrowRequest(onSpot ? 1 : 0);
            bool allOnSpot = true;
            ForEachActiveSlot(
                [&](Slot& slot) { allOnSpot = allOnSpot && slot.GetRaceStatus().CheckFalseStart(false, false); });
            // The lap goes on only while some car is off its spot and the grace time is not used
            // up. With a planned end of 200 it is over by 230 at the latest, or as soon as the
            // last car stands right.
            if (!(now < gSteward.phaseEnd + kGridSpotGrace && !allOnSpot)) {
                EndFormationLap();
                return;
            }
        }
    }
    if (!IsNoneOrDone(gSteward.skipTime) && now > gSteward.skipTime) {
        RemoveTranslated("Skipping Formation Lap ...");
        // The skip is marked as done before it acts, so it cannot run again on the next frame.
        gSteward.skipTime = -Steward::kNone;
        // A rolling race 1 stays in the formation phase with the cars moved up to their rolling
        // spots and still has to cross the line; other starts go directly to the countdown.
        if (gGame.IsRollingStart() && gGame.GetSessionType() == kSessionRace1)
            Steward::ResetCarsToStart();
        else
            EndFormationLap();
        gSteward.cinematic->Stop();
    }
}

void RaceCountdown(float now)
{
    if (!gSteward.sequenceBegun) {
        PitRadio::PlayMessage(kStartRadioMessage);
        gSteward.cinematic->Stop();
        // The player sees the start from the chosen starting view even if the grid walk or another
        // camera was on.
        if (CamMan::GetCurrentCamera() != CamMan::GetStartingViewCamera())
            CamMan::SelectStartingView(true);
        gSteward.sequenceBegun = 1;
    }
    const bool oneByOne = HillClimbStart::IsEnabled();
    // In a one-by-one start the lights belong to the car being watched, so both times are shifted
    // by its delay. In a normal start the delay is 0 for everyone.
    const float delay = oneByOne ? ViewedStartDelay() : 0.0f;
    const float green = gSteward.phaseStart + delay;
    const float lightsOn = gSteward.lightsOnTime + delay;
    if (now >= green) {
        LeaveGrid(now);
        RemoveTranslated("Green Flag!");
        Steward::SetStartLights(kStartLightsOut);
        gGame.SetRacePhase(kPhaseGreen);
        return;
    }
    if (NetComm::IsNetworked())
        MessageCenter::RemoveMessage("00:01");
    Steward::SetStartLights(CountdownLights(now, lightsOn));
    // The phase turns green at the common time even though the watched car may have to wait
    // longer. With a green time of 100 and a delay of 30, RaceGreen takes over just after 100 and
    // runs this car's lights until 130.
    if (oneByOne && now > gSteward.phaseStart)
        gGame.SetRacePhase(kPhaseGreen);
}

void ShowTimeRemaining(float now)
{
    const int32_t every = gPlayerFile[pf::RaceTimer].Get();
    // Rounded to the nearest second in double precision. The range test below also turns away a
    // value that is not a number and keeps the casts within their types.
    const double remaining = std::floor(static_cast<double>(gSteward.phaseEnd) - now + 0.5);
    if (every <= 0 || !(remaining >= 0.0 && remaining < 1e9))
        return;
    const int64_t s = static_cast<int64_t>(remaining);
    // Shows the time at whole multiples of the interval: with 600 set and 3600 s left the text is
    // "1:00:00", and the next one comes at 3000 s.
    if (s % every != 0)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "%s %d:%02d:%02d", Dictionary::Translate("Time Remaining:"),
                  static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    MessageCenter::PostUnique(text, kRaceControlTextType, Game::kMessageColour, kRaceControlTextSeconds);
}

void RaceGreen(float now)
{
    OpenPitExitOnceUnderWay();
    ShowTimeRemaining(now);
    if (Slot* player = PlayerSlot()) {
        const RaceStatus& status = player->GetRaceStatus();
        // Covers cars between the rolling start and their first completed lap; afterwards the
        // formation order no longer applies.
        if (status.laps == 0 && status.carPhase == RaceStatus::kCarPhaseReleased)
            player->GetRaceStatus().CheckFormationFollowing(StewardFrameStep());
    }
    // Tried again here because the hand-over in RaceFormation may have been turned down;
    // handedOver keeps it from happening twice.
    Steward::GiveControlAtRollingStart();
    if (!HillClimbStart::IsEnabled())
        return;
    const float delay = ViewedStartDelay();
    if (now < gSteward.phaseStart + delay) {
        Steward::SetStartLights(CountdownLights(now, gSteward.lightsOnTime + delay));
    } else if (gSteward.startLights.GetState() != kStartLightsOut) {
        // The lights' own state is the one-shot mark: once they are out, this branch is not
        // entered again, so the start is reported once.
        LeaveGrid(now);
        Steward::SetStartLights(kStartLightsOut);
    }
}

void UpdateRacePhases(float now)
{
    switch (gGame.GetRacePhase()) {
    case kPhaseBefore:
        RaceBefore(now);
        break;
    case kPhaseReconnaissance:
        RaceReconnaissance(now);
        break;
    case kPhaseWalkthrough:
        RaceWalkthrough(now);
        break;
    case kPhaseFormation:
        RaceFormation(now);
        break;
    case kPhaseCountdown:
        RaceCountdown(now);
        break;
    case kPhaseGreen:
        RaceGreen(now);
        break;
    case kPhaseYellow:
        OpenPitExitOnceUnderWay();
        break;
    default:
        break;
    }
}

void UpdateTimedSession(float now)
{
    // Practice, qualifying and warm-up have no start lights, except in the one-by-one start, where
    // they are left as they are.
    if (!HillClimbStart::IsEnabled())
        Steward::SetStartLights(kStartLightsOut);
    switch (gGame.GetRacePhase()) {
    case kPhaseBefore:
        if (now >= gSteward.phaseStart) {
            gGame.SetRacePhase(kPhaseGreen);
            gSteward.pitExitLight.SetState(kLightOpen);
        }
        break;
    case kPhaseGreen:
        if (now >= gSteward.phaseEnd) {
            gGame.SetRacePhase(kPhaseCheckered);
            gSteward.pitExitLight.SetState(kLightClosed);
        }
        break;
    case kPhaseRed:
        // A red flag stops the session's clock.
        gSteward.phaseEnd += StewardFrameStep();
        break;
    default:
        break;
    }
}

// The player asked the HUD to reset an offline race.
void RunMenuHook()
{
    const int32_t phase = gGame.GetRacePhase();
    if (!NetComm::IsAuthority() || !IsRaceSession(gGame.GetSessionType()) ||
        !(phase == kPhaseFormation || (phase >= kPhaseGreen && phase <= kPhaseCheckered)) ||
        NetComm::IsNetworked() || ReplayManager::IsPlaybackState() || Options::IsMenuActive() ||
        (OnScreen::GetStewardStep() != 0 && OnScreen::GetStewardStep() != OnScreen::kStewardResetAsked))
        return;
    Options::RequestSessionReset();
    OnScreen::SetStewardStep(OnScreen::kStewardStepHandled);
}

void MarkHalfTime(float now)
{
    // Set once and kept, even if the phase end moves later. For a race from 100 to 7300 the mark
    // falls at 3700. The sum is taken in double precision.
    if (!gSteward.halfTime &&
        static_cast<double>(now) >=
            (static_cast<double>(gSteward.phaseStart) + static_cast<double>(gSteward.phaseEnd)) / 2.0)
        gSteward.halfTime = 1;
}

bool ReadyControlActive()
{
    const ControlState& control = HWInput::GetControl(kReadyControl);
    return control.digitalValue != 0 || control.analogValue > 0.5f;
}

void QueueSkipTime(float time)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilyRaceControl, kNoticeFormationTime, 4, NetMessage::kNoSlot, time, kClassGuaranteed))
        le::PutFloat(message.Payload(), time);
}

void AuthorityGridPeriod(float now)
{
    // In a network game the phase goes on when no human is left unready. Offline allReady comes
    // from the ready control, read in AuthorityRace.
    if (NetComm::IsNetworked() && !SomeHumanUnready())
        gSteward.allReady = 1;
    if (!gSteward.allReady)
        return;
    MessageCenter::RemoveMessage("00:01");
    // Phases are not changed directly but sent as a command, so that the nodes change together.
    // The order of the choices is that of the start procedure: walkthrough, formation lap, lights.
    if (gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Get() != 0)
        Steward::SendPhaseCommand(kPhaseWalkthrough, now + kWalkthroughLength);
    else if (RunsFormationLap())
        Steward::SendPhaseCommand(kPhaseFormation, Steward::kNone);
    else
        Steward::ScheduleStartLights();
}

void AuthorityWalkthrough(float now)
{
    const CinematicScript& script = *gSteward.cinematic;
    // Two ways out of the grid walk: everybody is ready and the script has passed its first 1.5 s,
    // or no script is running and 1.5 s have gone since the phase began. The second start time is
    // found by counting back from phaseEnd, so a phase ending at 300 ends here after 1.5.
    if (!((gSteward.allReady && script.GetEventClock() > kGridWalkEventTime) ||
          (!script.IsRunning() && now > gSteward.phaseEnd - kWalkthroughLength + kGridWalkEventTime)))
        return;
    gSteward.cinematic->Stop();
    if (RunsFormationLap()) {
        Steward::SendPhaseCommand(kPhaseFormation, Steward::kNone);
        // Setting the skip time along with the command makes RaceFormation skip the lap on a
        // following frame, so whoever skips the walk also skips the lap.
        gSteward.skipTime = now;
    } else {
        Steward::ScheduleStartLights();
    }
}

void AuthorityFormation(float now)
{
    if (NetComm::IsNetworked() && gPlayerFile[pf::SkipFormationLap].Get())
        gSteward.allReady = 1;
    if (IsNoneOrDone(gSteward.skipTime) && gGame.IsRollingStart() && gSteward.phaseEnd == Steward::kNone &&
        Steward::CanWaveGreen()) {
        // The end is stored here at once, not only sent: the test above looks for kNone, so this
        // keeps the command from going out every frame.
        gSteward.phaseEnd = now + kRollingFormationLimit;
        Steward::SendPhaseCommand(kPhaseFormation, gSteward.phaseEnd);
    }
    Steward::UpdateQueue();
    if (gSteward.skipTime == Steward::kNone && gSteward.phaseEnd == Steward::kNone) {
        RemoveTranslated("Press SPACE To Skip Formation Lap");
        RemoveTranslated("Beginning Formation Lap");
        gSteward.skipTime = now;
        QueueSkipTime(now);
    }
}

void AuthorityRace(float now)
{
    // The control is ignored while a menu is open, since the key press may be meant for the menu.
    if (ReadyControlActive() && !Options::IsMenuActive())
        gSteward.allReady = 1;
    SafetyCar::Update();
    switch (gGame.GetRacePhase()) {
    case kPhaseBefore:
    case kPhaseReconnaissance:
        AuthorityGridPeriod(now);
        break;
    case kPhaseWalkthrough:
        AuthorityWalkthrough(now);
        break;
    case kPhaseFormation:
        AuthorityFormation(now);
        break;
    case kPhaseCountdown:
        // Asked again each frame while no time is set, because ScheduleStartLights may decline as
        // long as players are not ready. OnStartLightsMessage ends this by setting the time.
        if (gSteward.lightsOnTime == Steward::kNone)
            Steward::ScheduleStartLights();
        break;
    case kPhaseGreen:
    case kPhaseYellow:
    case kPhaseRed:
    case kPhaseCheckered:
        // The phases from green to checkered share this work: the half-way mark, the running order
        // and the marshals' flags.
        MarkHalfTime(now);
        RunMenuHook();
        Steward::UpdateRunningOrder();
        Steward::UpdateMarshalFlags();
        break;
    default:
        break;
    }
}

} // namespace

void Steward::Update()
{
    if (gSteward.helicopter)
        gSteward.helicopter->Update(static_cast<float>(SessionClock::Now()));
    // The script's clocks follow the game frame time, so a paused game holds it; its grid
    // walk still keeps the camera every frame.
    gSteward.cinematic->Update();
    RunMenuHook();
    // A paused game or a replay stops here, so neither the phases nor the authority's decisions
    // move on, while the helicopter and the script above are still updated.
    if (gGame.IsPaused() || ReplayManager::IsPlaybackState())
        return;
    UpdatePhases();
    if (NetComm::IsAuthority())
        UpdateAuthority();
}

void Steward::UpdatePhases()
{
    const float now = SessionClock::Seconds();
    const int32_t session = gGame.GetSessionType();
    // The range leaves out open practice, which is green for its whole length and needs no phase
    // steps.
    if (session >= kSessionPractice1 && session <= kSessionWarmup) {
        UpdateTimedSession(now);
    } else if (session == kSessionEventResults) {
        gGame.SetRacePhase(kPhaseCheckered);
        gSteward.pitExitLight.SetState(kLightClosed);
    } else if (IsRaceSession(session)) {
        UpdateRacePhases(now);
    }

    // A network node that is not the authority takes each car's lap distance from the vehicle
    // itself. The safety car is treated this way on all nodes.
    if (NetComm::IsNetworked() && !NetComm::IsAuthority())
        ForEachActiveSlot([](Slot& slot) { slot.GetRaceStatus().lapDistance = slot.GetVehicle().GetLapDistance(); });
    Slot& safetyCar = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
    if (safetyCar.IsActive())
        safetyCar.GetRaceStatus().lapDistance = safetyCar.GetVehicle().GetLapDistance();
    if (gSteward.pitExitLight.GetState() != kLightClosed) {
        // A blinking warning: at 12.3 the light is plainly open, at 12.7 it warns if a car is
        // coming. A closed exit is left closed, since the test above skips it.
        const bool secondHalf = now - std::floor(now) > 0.5f;
        gSteward.pitExitLight.SetState(secondHalf && IsCarApproachingPitExit() ? kLightWarning : kLightOpen);
    }
}

void Steward::UpdateAuthority()
{
    UpdateLiveResults();
    const float now = SessionClock::Seconds();
    int32_t notReady = 0;
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        const Slot& slot = gDynMan.GetSlot(i);
        if (!slot.IsActive() || (slot.GetVehicle().GetController() != kControllerComputer && !slot.IsMarkedReady()))
            ++notReady;
    }
    gSteward.notReady = notReady;

    const int32_t session = gGame.GetSessionType();
    if (session >= kSessionOpenPractice && session <= kSessionWarmup) {
        MarkHalfTime(now);
        UpdateRunningOrder();
        // A private test day in practice runs without marshals' flags.
        if (!(gPlayerFile.GetGameMode() == kModePractice && gPlayerFile[pf::PrivateTestDay].Get()))
            UpdateMarshalFlags();
    } else if (IsRaceSession(session)) {
        AuthorityRace(now);
    }
}

void Steward::SendPhaseCommand(int32_t phase, float end)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(kFamilyRaceControl, kNoticeRacePhase, 8, NetMessage::kNoSlot, SessionClock::Seconds(), kClassGuaranteed))
        return;
    // Layout of the 8 bytes: the phase at 0 and its end time at 4. The local state is not changed
    // here, so the sender follows its own command only when that is handled.
    le::PutInt32(message.Payload(), phase);
    le::PutFloat(message.Payload() + 4, end);
}

void Steward::SetSessionPhaseTimes(int32_t phase, float end)
{
    // The ready mark belongs to the phase that just ended; if it stayed, the next phase would be
    // left at once.
    gSteward.allReady = 0;
    gSteward.phaseStart = SessionClock::Seconds();
    gSteward.phaseEnd = end;
    gGame.SetRacePhase(phase);
}

void Steward::ScheduleStartLights()
{
    const float now = SessionClock::Seconds();
    const bool networked = NetComm::IsNetworked();
    // Unready players can hold up a network start only until the session clock reaches 120 s;
    // after that the lights are scheduled without them.
    if (networked && now < kReadyWait && SomeHumanUnready())
        return;
    const float r = gRandomSource.NextUniform();
    float lightsOn = 0.0f;
    float green = 0.0f;
    if (HillClimbStart::IsEnabled()) {
        lightsOn = now + kOneByOneLightsDelay;
        green = lightsOn + kOneByOneLightsSpan + kOneByOneRandomSpan * r;
    } else {
        lightsOn = now + (networked ? kNetworkLightsDelay : kOfflineLightsDelay);
        // Networked at time 50 with r = 0.5 the lights come on at 52.5 and the green falls at 52.5
        // + 5 + 1 = 58.5. Both times are fixed now and sent together, so every node shows the same
        // start.
        green = lightsOn + kLightsOnSpan + kLightsRandomSpan * r;
    }
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilyRaceControl, kNoticeStartCountdown, 8, NetMessage::kNoSlot, now, kClassGuaranteed)) {
        le::PutFloat(message.Payload(), lightsOn);
        le::PutFloat(message.Payload() + 4, green);
    }
    gSteward.scheduledLightsOn = lightsOn;
    gSteward.scheduledGreen = green;
}

void Steward::OnStartLightsMessage(const NetMessage& message)
{
    // The length is checked before the two floats are read, so a message of another size changes
    // nothing.
    if (message.GetPayloadLength() != 8)
        return;
    const float lightsOn = le::GetFloat(message.Payload());
    const float green = le::GetFloat(message.Payload() + 4);
    gSteward.allReady = 0;
    gSteward.lightsOnTime = lightsOn;
    gSteward.phaseStart = green;
    // The race clock runs from the green light and not from the message. With green at 58.5 and a
    // race time of 7200 s the end is 7258.5.
    gSteward.phaseEnd = green + gSteward.raceTime;
    gSteward.sequenceBegun = 0;
    gGame.SetRacePhase(kPhaseCountdown);
    const bool oneByOne = HillClimbStart::IsEnabled();
    ForEachActiveSlot([&](Slot& slot) {
        RaceStatus& status = slot.GetRaceStatus();
        // Lap times count from each car's own green, which in a one-by-one start lies its delay
        // after the common one.
        status.lapStartTime = green + (oneByOne ? status.startDelay : 0.0f);
    });
}

bool Steward::IsRaceStarted()
{
    const int32_t phase = gGame.GetRacePhase();
    // Relies on the numbering of the phases: green, yellow, red and checkered must stay within
    // this range.
    return phase >= kPhaseGreen && phase <= kPhaseCheckered;
}

bool Steward::AllSlotsFinished()
{
    // Looks at the driver slots only. Retired and disqualified cars count as finished, and with no
    // active car the answer is true.
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        const Slot& slot = gDynMan.GetSlot(i);
        if (slot.IsActive() && slot.GetRaceStatus().finishStatus == RaceStatus::kRunning)
            return false;
    }
    return true;
}

void Steward::FinishFirstRunningSlot()
{
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        // Finishes one car per call, the lowest slot number still running, so repeated calls work
        // through the field.
        if (slot.IsActive() && slot.GetRaceStatus().finishStatus == RaceStatus::kRunning) {
            slot.GetRaceStatus().Finish();
            return;
        }
    }
}

int32_t Steward::NoteRaceQuarter(Slot& slot, float time)
{
    RaceStatus& status = slot.GetRaceStatus();
    if (!IsRaceStarted() || status.finishStatus == RaceStatus::kRetired ||
        status.finishStatus == RaceStatus::kDisqualified)
        return -1;
    int32_t quarter = 0;
    const double span = static_cast<double>(gSteward.phaseEnd) - gSteward.phaseStart;
    if (time >= gSteward.phaseEnd || gGame.GetRacePhase() == kPhaseCheckered) {
        quarter = RaceStatus::kQuarters;
    } else if (span > 0.0) {
        // Before the phase end the share is below 4; a crossing before the start counts
        // as no quarter.
        const double share = (time - static_cast<double>(gSteward.phaseStart)) / (0.25 * span);
        // For a race from 100 to 7300 a quarter is 1800 s: a crossing at 3800 has a share of 2.06
        // and counts as quarter 2. The limit of 4 is applied before the cast.
        quarter = share > 0.0 ? static_cast<int32_t>(std::min(share, 4.0)) : 0;
    }
    // The leader's crossing moves the race's quarter on, and it is updated before the test below
    // so that the leader can record it too. Other cars can record a quarter only once the leader
    // has reached it.
    if (status.position == 1)
        gSteward.raceQuarter = quarter;
    if (quarter >= 1 && quarter <= RaceStatus::kQuarters && gSteward.raceQuarter >= quarter)
        return status.RecordQuarter(quarter);
    return -1;
}

void Steward::GiveControlAtRollingStart()
{
    Slot* player = PlayerSlot();
    // All reasons not to hand over come first, because ToggleControl would take the car away from
    // a player who already drives it. handedOver limits it to one hand-over per start.
    if (NetComm::IsServerNode() || !gGame.IsRollingStart() || !player || gSteward.handedOver ||
        player->GetVehicle().GetController() == kControllerLocalPlayer)
        return;
    uint8_t info[500] = {};
    if (gPlayerFile.GetGameMode() == kModeMultiplayer && !NetComm::GetOwnPlayerInfo(info))
        return;
    if (!IsFormationLeaderAcross())
        return;
    player->ToggleControl();
    RemoveTranslated("WILL_GET_CONTROL_LEADER_CROSSES");
    PostRaceText(Dictionary::Translate("GOT_CONTROL"), kHandOverTextSeconds);
    gSteward.handedOver = 1;
}

bool Steward::IsFormationLeaderAcross()
{
    // The queue may have no leader, so the number is checked before it is used as a slot. Lap
    // section 0 together with a negative lap time marks a car that has crossed the line but has no
    // lap completed.
    const int32_t leader = gSteward.queue.GetLeader();
    if (leader < 0 || leader >= DynMan::kDriverSlots)
        return false;
    const RaceStatus& status = gDynMan.GetSlot(leader).GetRaceStatus();
    return status.lapSection == 0 && status.GetLapTime(0) < 0.0f;
}

void Steward::UpdateQueue()
{
    FieldOrderQueue& queue = gSteward.queue;
    const float now = SessionClock::Seconds();
    // Cars that went into the pit lane once the formation lap is under way leave the
    // queue, and the others hear of it at once.
    if (gGame.GetRacePhase() == kPhaseFormation && now > gSteward.phaseStart + kQueuePitGrace) {
        // Walked from the back, so that a removal which closes the gap moves only entries that
        // have been looked at already.
        for (int line = 0; line < 2; ++line)
            for (int i = queue.counts[line] - 1; i >= 0; --i) {
                const int32_t id = queue.lines[line][i].slot;
                if (id >= 0 && id < DynMan::kDriverSlots && gDynMan.GetSlot(id).GetVehicle().IsInPitLane()) {
                    queue.RemoveSlot(id);
                    // A timer of 0 makes the code below broadcast in this same call instead of
                    // waiting out the second.
                    gSteward.queueTimer = 0.0f;
                }
            }
    }
    gSteward.queueTimer -= StewardFrameStep();
    if (gSteward.queueTimer <= 0.0f) {
        gSteward.queueTimer = kQueueBroadcastInterval;
        queue.Broadcast();
    }
}

void Steward::ReleaseGridCars()
{
    ForEachActiveSlot([](Slot& slot) {
        const int32_t controller = slot.GetVehicle().GetController();
        const bool inMonitor = slot.IsLocalPlayer() && Options::IsMenuActive();
        // Cars in the garage, ghosts and a player who sits in the menu are not on the grid, so
        // their computer driver keeps its tracking.
        if (!slot.GetVehicle().IsAtGarageSpot() && !inMonitor && controller != kControllerGhost)
            slot.GetComputerDriver().ResetTracking();
    });
    SafetyCar::OnLightsNotice(false);
    if (gDynMan.GetSlot(DynMan::kSafetyCarSlot).IsActive())
        SafetyCar::Park(true);
}

void Steward::ReleaseCarsAtGreen()
{
    // Each car's start is judged as the light goes green; the car runs released until
    // its first crossing of the line.
    ForEachActiveSlot([](Slot& slot) {
        const int32_t controller = slot.GetVehicle().GetController();
        // Remote cars are left out: their starts are reported by the nodes that drive them.
        if (controller != kControllerLocalPlayer && controller != kControllerComputer)
            return;
        slot.GetRaceStatus().ReportStart(SessionClock::Seconds());
    });
}

void Steward::ShowRemainingTime(float seconds, const char* prefix)
{
    if (!(seconds >= 0.0f && seconds < 1e7f))
        return;
    const std::string label = prefix ? prefix : "";
    auto format = [&](float x, char* out, size_t size) {
        const int whole = static_cast<int>(x);
        std::snprintf(out, size, "%s%02d:%02d", label.c_str(), whole / 60, whole % 60);
    };
    char previous[160];
    char current[160];
    // A message is removed by its text, so the text of the second before is built again. At 59.3 s
    // left, "01:01" is removed and "01:00" posted: one second is added so that the display reaches
    // zero only when the time is up.
    format(seconds + 2.0f, previous, sizeof previous);
    format(seconds + 1.0f, current, sizeof current);
    MessageCenter::RemoveMessage(previous);
    MessageCenter::PostUnique(current, kRaceControlTextType, Game::kMessageColour, kCountdownTextSeconds);
}

void Steward::SetSkipTime(float time) { gSteward.skipTime = time; }
float Steward::GetSkipTime() { return gSteward.skipTime; }
int32_t Steward::GetRaceQuarter() { return gSteward.raceQuarter; }
float Steward::GetScheduledLightsOn() { return gSteward.scheduledLightsOn; }
float Steward::GetScheduledGreen() { return gSteward.scheduledGreen; }
bool Steward::IsAllReady() { return gSteward.allReady != 0; }
int32_t Steward::GetNotReadyCount() { return gSteward.notReady; }

bool Steward::IsCarApproachingPitExit() { return gSteward.pitExitWarning != 0; }

// A start time plus a correction may pass midnight: 90000 s comes back as 3600 s, one in the
// morning.
float Steward::GetTimeOfDaySeconds() { return std::fmod(gSteward.timeOfDay, kSecondsPerDay); }

float Steward::GetSessionStartTime(bool chooseFirstSession)
{
    int32_t session = gGame.GetSessionType();
    const int mode = gPlayerFile.GetGameMode();
    if (chooseFirstSession) {
        if (NetComm::IsServerNode())
            session = kSessionPractice1;
        else if (mode == kModeQuickRace)
            session = kSessionRace1;
        else if (mode == kModeRaceWeekend || mode == kModeArcade)
            session = FirstWeekendSession(mode, true);
        else if (mode != kModeChampionship)
            session = kSessionOpenPractice;
        // Asking with chooseFirstSession also sets the session, so the call is more than a query
        // in that case.
        gGame.SetStartingGrid(session);
    }
    char key[64];
    // Multiplayer always asks for the start time of race 1, whichever session is on. The season's
    // entry is read second and wins; -1 means neither names a time.
    std::snprintf(key, sizeof key, "%sStart",
                  mode == kModeMultiplayer ? GetSessionName(kSessionRace1, false, true)
                                           : GetSessionName(session, false, true));
    float seconds = -1.0f;
    ReadTimeOfDay(SeasonRaceEntry(), key, seconds);
    ReadTimeOfDay(SeasonSection(), key, seconds);
    return seconds;
}

void Steward::GetMandatoryPitWindow()
{
    const int32_t session = gGame.GetSessionType();
    // Worked out once per session: a window already set is kept until Restart puts it back to -1.
    if (!IsRaceSession(session) || !gPlayerFile.OfCurrentMode(pf::ForcePitStop).Get() || gSteward.pitWindowFirst != -1)
        return;
    int64_t laps = 0;
    if (gPlayerFile[pf::RaceDistanceInLaps].Get()) {
        laps = gSteward.raceLaps;
    } else {
        // Without a reference lap there is no lap count to take a window from.
        const float reference = AIDatabase::GetReferenceLapTime();
        if (!(reference > 0.0f))
            return;
        // A race by time is turned into laps with the reference lap: 7200 s at 90 s a lap are 80
        // laps. The reference must be positive to divide by, and the count must fit a 32-bit lap
        // number.
        const double count = static_cast<double>(gSteward.raceTime) / static_cast<double>(reference);
        if (!(count < 2147483647.0))
            return;
        laps = static_cast<int64_t>(count);
    }
    if (laps <= 1)
        return;
    // Whole-number ceilings: 0.3 x 10 is exactly 3.
    const int64_t first = std::max<int64_t>((3 * laps + 9) / 10, 1);
    // The window runs from 30 to 70 percent of the race, rounded up and kept off the last lap. 53
    // laps give 16 to 38; 2 laps give 1 to 1, as the limit of laps - 1 takes effect.
    const int64_t last = std::min<int64_t>((7 * laps + 9) / 10, laps - 1);
    gSteward.pitWindowFirst = static_cast<int32_t>(first);
    gSteward.pitWindowLast = static_cast<int32_t>(last);
}

int32_t Steward::GetPitWindowFirstLap() { return gSteward.pitWindowFirst; }
int32_t Steward::GetPitWindowLastLap() { return gSteward.pitWindowLast; }
int32_t Steward::GetRaceLaps() { return gSteward.raceLaps; }
float Steward::GetRaceTime() { return gSteward.raceTime; }
float Steward::GetPhaseStart() { return gSteward.phaseStart; }
float Steward::GetPhaseEnd() { return gSteward.phaseEnd; }
float Steward::GetLightsOnTime() { return gSteward.lightsOnTime; }
float Steward::GetPitSpeedLimit() { return gSteward.pitSpeedLimit; }
float Steward::GetFormationSpeed() { return gSteward.formationSpeed; }
float Steward::GetWeatherFactor() { return gSteward.weatherFactor; }
const char* Steward::GetDay() { return gSteward.day; }
StewardLight& Steward::GetStartLights() { return gSteward.startLights; }
StewardLight& Steward::GetSecondPitLight() { return gSteward.secondPitLight; }
StewardLight& Steward::GetPitExitLight() { return gSteward.pitExitLight; }
FieldOrderQueue& Steward::GetFieldOrderQueue() { return gSteward.queue; }

uint8_t Steward::GetBestSectorHolder(int sector)
{
    return sector >= 0 && sector < 3 ? gSteward.bestSectorHolders[sector] : kNoSlot;
}

namespace {
// A car's best time of a sector: 0 the lap, 1 and 2 the splits.
float BestSectorTime(const RaceStatus& status, int sector)
{
    return sector == 0 ? status.bestLap : sector == 1 ? status.bestSplit1 : status.bestSplit2;
}
} // namespace

bool Steward::SetBestSectorHolder(int32_t slot, int sector, bool force)
{
    if (sector < 0 || sector > 2 || slot < 0 || slot >= DynMan::kDriverSlots)
        return false;
    uint8_t& holder = gSteward.bestSectorHolders[sector];
    // With a holder in place the new time must exist and must not be slower; an equal time takes
    // the place over. Without a holder, or with force, no times are compared.
    if (!force && holder != kNoSlot && holder < DynMan::kDriverSlots) {
        const float time = BestSectorTime(gDynMan.GetSlot(slot).GetRaceStatus(), sector);
        const float held = BestSectorTime(gDynMan.GetSlot(holder).GetRaceStatus(), sector);
        if (time == -1.0f || time > held)
            return false;
    }
    // A forced change, unlike a driven one, does not draw the camera to the car.
    if (!force)
        CamMan::FollowEventVehicle(slot, false);
    holder = static_cast<uint8_t>(slot);
    return true;
}

void Steward::SetHalfTime() { gSteward.halfTime = 1; }

void Steward::SaveState(StewardSaveRecord& record)
{
    record.raceLaps = gSteward.raceLaps;
    record.phaseStart = gSteward.phaseStart;
    record.phaseEnd = gSteward.phaseEnd;
    // The clock at saving is stored with the phase times, because they mean something only
    // relative to it.
    record.savedAt = SessionClock::Seconds();
    record.raceTime = gSteward.raceTime;
    record.weatherFactor = gSteward.weatherFactor;
    record.timeOfDay = gSteward.timeOfDay;
    record.flagState = GetFlagState();
    record.cautionLaps = GetCautionLaps();
    record.pitExitLightState = gSteward.pitExitLight.GetState();
    record.secondPitLightState = gSteward.secondPitLight.GetState();
    record.queueTimer = gSteward.queueTimer;
    record.queue.Copy(gSteward.queue);
    std::memcpy(record.bestSectorHolders, gSteward.bestSectorHolders, sizeof record.bestSectorHolders);
}

bool Steward::RestoreState(const StewardSaveRecord& record)
{
    auto holderValid = [](uint8_t holder) { return holder < DynMan::kDriverSlots || holder == kNoSlot; };
    // Everything that will be used as an index or a state is checked before the first field is
    // written, so a refused record leaves the running session as it was.
    const bool valid = record.flagState >= 0 && record.flagState <= kHighestFlagState && record.cautionLaps >= 0 &&
                       StewardLight::IsKnownState(record.pitExitLightState) &&
                       StewardLight::IsKnownState(record.secondPitLightState) && record.queue.IsValid() &&
                       std::all_of(std::begin(record.bestSectorHolders), std::end(record.bestSectorHolders),
                                   holderValid);
    if (!valid) {
        TRACE(1, "Saved steward state refused: flag state %d, lights %d and %d", record.flagState,
              record.pitExitLightState, record.secondPitLightState);
        return false;
    }
    const float now = SessionClock::Seconds();
    gSteward.raceLaps = record.raceLaps;
    // Elapsed and remaining time are kept across the change of clock. Saved at 500 with a phase
    // from 100 to 7300 and restored at 20, the phase runs from -380 to 6820: still 400 s gone and
    // 6800 s to go.
    gSteward.phaseStart = now - (record.savedAt - record.phaseStart);
    gSteward.phaseEnd = record.phaseEnd - record.savedAt + now;
    gSteward.raceTime = record.raceTime;
    gSteward.weatherFactor = record.weatherFactor;
    gSteward.timeOfDay = record.timeOfDay;
    RestoreFlags(record.flagState, record.cautionLaps);
    gSteward.pitExitLight.SetState(record.pitExitLightState);
    gSteward.secondPitLight.SetState(record.secondPitLightState);
    gSteward.queueTimer = record.queueTimer;
    gSteward.queue.Copy(record.queue);
    std::memcpy(gSteward.bestSectorHolders, record.bestSectorHolders, sizeof gSteward.bestSectorHolders);
    WriteResults(false);
    return true;
}


void Steward::SetPitExitWarning(bool on) { gSteward.pitExitWarning = on ? 1 : 0; }

void Steward::ShowBoxMarker(BoxMarker marker) { gSteward.boxMarker = marker; }
Steward::BoxMarker Steward::GetBoxMarker() { return gSteward.boxMarker; }
void Steward::ReportPitEntry(const Slot&) { ++gSteward.pitEntryReports; }
void Steward::ReportPitExit(const Slot& slot, float time)
{
    ++gSteward.pitExitReports;
    gSteward.lastPitExitSlot = slot.GetId();
    gSteward.lastPitExitTime = time;
}
int32_t Steward::GetPitEntryReports() { return gSteward.pitEntryReports; }
int32_t Steward::GetPitExitReports() { return gSteward.pitExitReports; }
int32_t Steward::GetLastPitExitSlot() { return gSteward.lastPitExitSlot; }
float Steward::GetLastPitExitTime() { return gSteward.lastPitExitTime; }
void Steward::SetPitVisited() { gSteward.pitVisited = 1; }
bool Steward::WasPitVisited() { return gSteward.pitVisited != 0; }
void Steward::SendToBackOfGrid(int32_t) {}

void Steward::ReleasePreRaceObject() { gPreRaceObject = false; }
bool Steward::HasPreRaceObject() { return gPreRaceObject; }
bool Steward::HasPassedHalfTime() { return gSteward.halfTime != 0; }
void Steward::MarkRaceCounted() { gSteward.halfTime = 1; }

cubeInstance* Steward::GetTimingInstance(int n)
{
    // Out-of-range numbers give null, so a caller has to test the result in any case.
    return n >= 0 && n < kTimingSingles ? gSteward.timingSingles[n] : nullptr;
}

cubeInstance* Steward::GetTimingGroupInstance(int group, int n)
{
    if (group < 0 || group >= kTimingGroups || n < 0 || n >= kTimingGroupSize)
        return nullptr;
    return gSteward.timingGroups[group][n];
}

void Steward::SetTimingInstance(int n, cubeInstance* instance)
{
    if (n >= 0 && n < kTimingSingles)
        gSteward.timingSingles[n] = instance;
}

void Steward::SetTimingGroupInstance(int group, int n, cubeInstance* instance)
{
    if (group >= 0 && group < kTimingGroups && n >= 0 && n < kTimingGroupSize)
        gSteward.timingGroups[group][n] = instance;
}

void Steward::Reset()
{
    gPreRaceObject = false;
    // Assigning a fresh record also releases the helicopter and replaces the script. The state
    // held outside this record needs the calls that follow.
    gSteward = StewardState{};
    ResetRunningOrder();
    ResetResults();
    SafetyCar::Reset();
    ClearFlagsState();
    HillClimbStart::Reset();
    ForgetPitBoxInstances();
    FreePitOrder();
    for (GarageSpot& spot : gGarageSpots)
        spot = GarageSpot{};
}
void Steward::GetSlotGridSpot(const Slot& slot, Vec3& position, Vec3& angles)
{
    // Grid positions count from 1 and the database from 0; a car without a position yet, at 0,
    // gets the first place.
    AIDatabase::GetGridSpot(std::max(slot.GetRaceStatus().gridPosition - 1, 0), position, angles);
}

void Steward::GetSlotPitSpot(Slot& slot, Vec3& position, Vec3& angles)
{
    // Boxes are handed out on demand, so merely asking for a spot can assign one. That is why the
    // slot is not const here.
    if (slot.GetPitBox() < 0)
        slot.AssignPitBox();
    AIDatabase::GetPitSpot(slot.GetPitBox(), position, angles);
}

void Steward::GetSlotGarageSpot(Slot& slot, Vec3& position, Vec3& angles)
{
    const int id = slot.GetId();
    // A spot given directly wins over the pit box and does not cause a box to be assigned.
    if (id >= 0 && id < Slot::kSlotCount && gGarageSpots[id].given) {
        position = gGarageSpots[id].position;
        angles = gGarageSpots[id].angles;
        return;
    }
    if (slot.GetPitBox() < 0)
        slot.AssignPitBox();
    AIDatabase::GetGarageSpot(slot.GetPitBox(), slot.GetGarageSpot(), position, angles);
}

void Steward::SetSlotGarageSpot(int slotId, const Vec3& position, const Vec3& angles)
{
    if (slotId >= 0 && slotId < Slot::kSlotCount)
        gGarageSpots[slotId] = GarageSpot{position, angles, true};
}

bool Steward::GetStartPosition(Slot& slot, Vec3& position, Vec3& angles)
{
    // The safety car waits at its own box at the end of the pit lane: no track's grid
    // has a place for it.
    if (slot.GetPitStart() != 0 || slot.GetId() == DynMan::kSafetyCarSlot) {
        GetSlotPitSpot(slot, position, angles);
        return false;
    }
    const bool networked = NetComm::IsNetworked();
    const bool monitorOpen = Options::IsMenuActive();
    const bool inMonitor = slot.IsLocalPlayer() && monitorOpen;
    // Tells grid from pit: true means the spot is on the grid, false that it is a pit box or
    // garage. A player sitting in the menu of a network game skips all of this and gets the garage
    // spot.
    if (!inMonitor || !networked) {
        const int32_t session = gGame.GetSessionType();
        const int32_t phase = gGame.GetRacePhase();
        const int32_t controller = slot.GetVehicle().GetController();
        const int mode = gPlayerFile.GetGameMode();
        const bool race = IsRaceSession(session);
        const bool reconnaissance = gPlayerFile.OfCurrentMode(pf::Reconnaissance).Get() != 0;
        // A car counts as starting with the formation grid until two seconds into the lap; one
        // that joins later no longer qualifies by this test.
        const bool formationGrid =
            race && gGame.IsFormationStart() &&
            ((phase == kPhaseBefore && !reconnaissance) || phase == kPhaseWalkthrough ||
             (phase == kPhaseFormation && SessionClock::Seconds() <= gSteward.phaseStart + 2.0f));
        const bool standingCountdown = race && phase == kPhaseCountdown && gGame.GetStartMode() == kStandingStart;
        // Time trials, and network qualifying that is kept closed for the humans, start
        // each car from the grid.
        const bool closedQualifying = IsClosedNetworkQualifying(session) && controller != kControllerComputer;
        const bool attackStart =
            controller != kControllerGhost && (mode == kModeTimeTrial || mode == kModeDriverDuel || closedQualifying);
        const bool raceStart = race && gGame.GetStartMode() != kFormationStandingStart;
        const bool parked = slot.GetComputerDriver().IsParkedInPitBox();
        const bool gridPeriod = (race && (phase == kPhaseBefore || phase == kPhaseWalkthrough)) ||
                                (session == kSessionRace2 && phase == kPhaseCountdown);
        if (!HillClimbStart::IsEnabled()) {
            // An open menu holds back only the first group of reasons; a car parked by the
            // computer and the waiting phases of a race put the car on the grid even then.
            if ((!inMonitor && (formationGrid || standingCountdown || attackStart || raceStart)) || parked ||
                gridPeriod) {
                GetSlotGridSpot(slot, position, angles);
                return true;
            }
            // Who joins a network race that is already running starts from the pit box, not from
            // the grid.
            if (networked && race && !monitorOpen) {
                GetSlotPitSpot(slot, position, angles);
                return false;
            }
        } else if (controller == kControllerLocalPlayer && !race && !monitorOpen) {
            GetSlotGridSpot(slot, position, angles);
            return true;
        }
    }
    GetSlotGarageSpot(slot, position, angles);
    return false;
}

bool Steward::GetStartSpot(int slotId, float position[3], float orientation[3][3], bool* inPit)
{
    Slot* slot = gDynMan.FindSlot(slotId);
    if (!slot)
        return false;
    Vec3 spot;
    Vec3 angles;
    // The caller's arrays are written only after the slot and the spot have been found; on false
    // they still hold what they held, so the car can stay where it is.
    const bool grid = GetStartPosition(*slot, spot, angles);
    // A track without this spot leaves the car where it stands.
    if (!AIDatabase::HasSpot(spot, angles))
        return false;
    position[0] = spot.x;
    position[1] = spot.y;
    position[2] = spot.z;
    const Matrix33 rows = Matrix33FromEuler(angles);
    std::memcpy(orientation, rows.m, sizeof rows.m);
    if (inPit)
        *inPit = !grid;
    return true;
}

namespace {

// A spot that the waypoint file leaves all zero is no spot.
bool IsZeroSpot(const Vec3& position, const Vec3& angles)
{
    return position == Vec3() && angles == Vec3();
}

// The spot of a car that starts on its own against the clock: the track's time-attack
// spot (rolling spot 100 where it has none), set down on the ground below it.
void GetAttackStartSpot(Vec3& position, Vec3& angles)
{
    AIDatabase::GetTimeAttackSpot(position, angles);
    if (IsZeroSpot(position, angles))
        AIDatabase::GetRollingStartSpot(kTimeAttackRollingSpot, position, angles);
    // The search starts from far above and so finds the surface under the spot whatever height the
    // file gives. If there is none, the file's height is kept.
    HatQuery query;
    query.x = position.x;
    query.y = HatQuery::kFarDistance;
    query.z = position.z;
    if (HatTree::FindSurface(query))
        position.y = static_cast<float>(query.height);
}

} // namespace

void Steward::ResetCarsToStart()
{
    Vec3 first;
    Vec3 firstAngles;
    AIDatabase::GetRollingStartSpot(0, first, firstAngles);
    // A track without rolling spots leaves all cars where they are; spot 0 stands for the whole
    // set.
    if (IsZeroSpot(first, firstAngles))
        return;
    const bool oneByOne = HillClimbStart::IsEnabled();
    // With a formation speed of 80 km/h the cars roll off at 60 km/h, which is 16.7 m/s. In a
    // one-by-one start they stand.
    const float speed = oneByOne ? 0.0f : kRollingStartSpeedShare * gSteward.formationSpeed;
    const float now = SessionClock::Seconds();
    const int32_t session = gGame.GetSessionType();
    const int mode = gPlayerFile.GetGameMode();
    const bool monitorOpen = Options::IsMonitorOpen();

    // The computer brings the player's car round to the line; in a time trial or
    // qualifying it hands the car back soon after.
    Slot* player = gDynMan.GetPlayerSlot();
    if (player && player->IsLocalPlayer() && !monitorOpen) {
        // FLT_MAX means that no hand-over is pending. The player's car is toggled only then, so a
        // second reset while one is pending does not switch the control back.
        if (gDynMan.GetHandOverTime() == FLT_MAX && !oneByOne) {
            player->ToggleControl();
            gSteward.handedOver = 0;
            if (mode == kModeTimeTrial || session == kSessionQualify || session == kSessionQualify2)
                gDynMan.SetHandOverTime(now + kRollingHandBackDelay);
        }
        gDynMan.SetTickFromTime(now);
    }

    const bool attackStart = mode == kModeTimeTrial || mode == kModeDriverDuel || IsClosedNetworkQualifying(session);
    ForEachActiveSlot([&](Slot& slot) {
        const int32_t controller = slot.GetVehicle().GetController();
        if (slot.GetComputerDriver().IsParkedInPitBox() || controller == kControllerGhost ||
            (slot.IsLocalPlayer() && monitorOpen))
            return;
        Vec3 position;
        Vec3 angles;
        if (attackStart)
            GetAttackStartSpot(position, angles);
        else
            AIDatabase::GetRollingStartSpot(std::max(slot.GetRaceStatus().gridPosition - 1, 0), position, angles);
        Vehicle& vehicle = slot.GetVehicle();
        // The car is placed first, because the launch direction is taken from its orientation at
        // the new spot.
        vehicle.PlaceAt(position, angles);
        const Matrix33& rows = vehicle.GetOrientation();
        // The car's forward axis is its body's negative z.
        vehicle.LaunchAtVelocity(Vec3(rows.m[0][2], rows.m[1][2], rows.m[2][2]) * -speed);
        PitAction::LeavePitLane(slot);
        RaceStatus& status = slot.GetRaceStatus();
        status.lapSection = 2;
        status.cautionCrossings = 0;
        status.ResetForStart();
        slot.GetComputerDriver().ResetTracking();
    });

    SafetyCar::SetLights(false);
    SafetyCar::Park(true);
}


} // namespace tarn

namespace tarn {

namespace {
// Kept apart from gSteward, so neither Restart nor Reset touches it; -1 stands until the first
// slot is reported.
int32_t gLastLoadedSlot = -1;
} // namespace

void Steward::OnSlotLoaded(int32_t slotId) { gLastLoadedSlot = slotId; }
int32_t Steward::GetLastLoadedSlot() { return gLastLoadedSlot; }

} // namespace tarn
