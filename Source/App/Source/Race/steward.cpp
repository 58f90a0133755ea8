#include "App/Source/Race/steward.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/slot.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeEngine.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr float kDefaultRaceTime = 7200.0f;
constexpr float kLapRaceTime = 108000.0f;
constexpr int32_t kUnlimitedLapCount = 100000;
constexpr int32_t kDefaultCautionLaps = 5;
constexpr float kDefaultSpeedKph = 80.0f;
constexpr float kDefaultTimeOfDay = 32400.0f;
constexpr float kSecondsPerDay = 86400.0f;
constexpr float kKphToMetresPerSecond = 1000.0f / 3600.0f;
constexpr size_t kDaySize = 12;
constexpr const char* kDefaultDay = "Wednesday";
// Phase times of the start procedure (seconds of the session clock).
constexpr float kSessionOpen = 30.0f;
constexpr float kNetworkFormationStart = 120.0f;
constexpr float kOfflineFormationStart = 5.0f;
constexpr float kWalkthroughLength = 300.0f;
constexpr int32_t kSuperPoleLaps = 4;
constexpr float kDedicatedQualifyingMinimum = 600.0f;

// Light states.
constexpr int32_t kLightOff = 0;
constexpr int32_t kLightOpen = 1;
constexpr int32_t kLightClosed = 2;

struct GarageSpot {
    Vec3 position;
    Vec3 angles;
};

struct StewardState {
    cubeInstance* timingSingles[Steward::kTimingSingles] = {};
    cubeInstance* timingGroups[Steward::kTimingGroups][Steward::kTimingGroupSize] = {};
    Helicopter* helicopter = nullptr;
    CinematicScript cinematic;
    int32_t lastLiveWrite = 0;
    int32_t raceQuarter = 0;
    int32_t raceLaps = Steward::kNoLapLimit;
    float phaseStart = 0.0f;
    float phaseEnd = 0.0f;
    float raceTime = kDefaultRaceTime;
    float weatherFactor = 1.0f;
    float skipTime = Steward::kNone;
    uint8_t allReady = 0;
    int32_t notReady = 0;
    uint8_t halfTime = 0;
    uint8_t sequenceBegun = 0;
    char day[kDaySize] = "Wednesday";
    float timeOfDay = kDefaultTimeOfDay;
    float pitSpeedLimit = kDefaultSpeedKph * kKphToMetresPerSecond;
    float formationSpeed = kDefaultSpeedKph * kKphToMetresPerSecond;
    float lightsOnTime = Steward::kNone;
    StewardLight startLights;
    StewardLight secondPitLight;
    StewardLight pitExitLight;
    float pitExitDistance = 0.0f;
    uint8_t pitExitWarning = 0;
    float lastMarshalBroadcast = -1e9f;
    int32_t flagState = 0;
    int32_t cautionLaps = kDefaultCautionLaps;
    float orderTimer = 0.0f;
    int32_t orderCounter = 0;
    uint8_t positionTable[Steward::kPositionTableSize];
    uint8_t bestSectorHolders[3];
    float queueTimer = 0.0f;
    FieldOrderQueue queue;
    uint8_t networkStartOption = 0;
    int32_t pitWindowFirst = -1;
    int32_t pitWindowLast = -1;
    float scheduledLightsOn = 0.0f;
    float scheduledGreen = 0.0f;
    float formationTime = 0.0f;
    uint8_t noticeFlag = 0;

    StewardState()
    {
        std::memset(positionTable, Steward::kNoSlot, sizeof positionTable);
        std::memset(bestSectorHolders, Steward::kNoSlot, sizeof bestSectorHolders);
        queue.Reset();
    }
};

StewardState gSteward;
// The pre-race object exists from the session's set-up until the race leaves its
// opening phases.
bool gPreRaceObject = false;
GarageSpot gGarageSpots[Slot::kSlotCount];

bool IsRaceSession(int32_t session) { return session == kSessionRace1 || session == kSessionRace2; }

float SessionClock() { return static_cast<float>(gVidMan.GetSessionClock()); }

// "%d:%d:%f" hours, minutes and seconds; at least hours and minutes must be there.
bool ReadTimeOfDay(const ConfigNode* node, const char* key, float& seconds)
{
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
    const ConfigNode* child = node ? node->FindChild(key) : nullptr;
    if (!child)
        return false;
    value = static_cast<float>(std::atof(child->GetValue()));
    return true;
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
    PlayerSessionOutcome outcome;
    outcome.session = gGame.GetSessionType();
    outcome.replayPlaying = ReplayManager::IsPlaying();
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
    return Sources{{gGameDatabase.Find("DefaultScoring"), SeasonRaceEntry(), SeasonSection()}};
}

// The first session of a weekend whose switch is on, from practice 1.
int32_t FirstWeekendSession(int mode, bool fromPractice1)
{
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
        gPlayerFile.Mode(pf::RunRace, mode).Set(true);
        return FirstWeekendSession(mode, true);
    case kModeMultiplayer:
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
        return -1;
    }
}

void ReadStartMode(const ConfigNode* season)
{
    const ConfigNode* child = season ? season->FindChild("StartMode") : nullptr;
    if (!child)
        return;
    static const char* const kModes[] = {"StandingStart", "FormationRollingStart", "FormationStandingStart"};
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
    const int32_t current = gGame.GetSessionType();
    const int32_t keySession =
        StateMan::IsResuming() && StateMan::GetResumeSessionType() != -2 ? StateMan::GetResumeSessionType() : current;
    const char* name = GetSessionName(keySession, false, true);
    const int mode = gPlayerFile.GetGameMode();
    char dayKey[64], startKey[64], durationKey[64], lapsKey[64];
    std::snprintf(dayKey, sizeof dayKey, "%sDay", name);
    std::snprintf(startKey, sizeof startKey, "%sStart", name);
    std::snprintf(durationKey, sizeof durationKey, "%sDuration", name);
    std::snprintf(lapsKey, sizeof lapsKey, "%sLaps", name);
    const char* pitKey = keySession == kSessionOpenPractice || keySession == kSessionWarmup || IsRaceSession(current)
                             ? "RacePitKPH"
                             : "NormalPitKPH";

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
        if (i == 1)
            gSteward.raceTime = NetComm::IsNetworked()
                                    ? static_cast<float>(NetComm::GetSessionRaceMinutes()) * 60.0f
                                    : static_cast<float>(gPlayerFile.OfCurrentMode(pf::RaceTime).Get()) * 60.0f;
    }

    if (NetComm::IsNetworked()) {
        gPlayerFile[pf::SkipFormationLap].Set(NetComm::GetSessionSkipFormation() != 0);
        gGame.SetStartMode(gPlayerFile[pf::SkipFormationLap].Get() ? kStandingStart : kFormationRollingStart);
        gSteward.networkStartOption = NetComm::GetSessionStartOption();
    } else {
        gGame.SetStartMode(gPlayerFile.OfCurrentMode(pf::StartMode).Get());
    }
    const ConfigNode* season = sources.nodes[2];
    ReadStartMode(season);
    if (!(NetComm::IsNetworked() && NetComm::IsDedicatedSession())) {
        float minutes = 0.0f;
        if (ReadFloat(season, "RaceTime", minutes))
            gSteward.raceTime = minutes * 60.0f;
        if (ReadFloat(season, "RaceTimeScaled", minutes))
            gSteward.raceTime = minutes * gPlayerFile.OfCurrentMode(pf::RaceLength).Get() * 60.0f;
    }

    if (gPlayerFile[pf::EnduranceEvent].Get()) {
        gSteward.raceLaps = Steward::kNoLapLimit;
        gSteward.raceTime = gPlayerFile[pf::ENDURRaceLength].Get() * kSecondsPerDay;
    }

    if (!NetComm::IsNetworked()) {
        if (ReplayManager::IsPlaying()) {
            if (ReplayManager::GetRecordedTimeOfDay() >= 0.0f)
                gSteward.timeOfDay = ReplayManager::GetRecordedTimeOfDay();
        } else if (gPlayerFile[pf::UseSystemTime].Get()) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            gSteward.timeOfDay = static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        }
    }

    // Laps and durations from the three sources.
    auto readLaps = [&](int32_t& laps) {
        for (const ConfigNode* node : sources.nodes) {
            const ConfigNode* child = node ? node->FindChild(lapsKey) : nullptr;
            if (child)
                laps = std::atoi(child->GetValue());
        }
    };
    const bool oneByOne = HillClimbStart::IsEnabled();

    if (current == kSessionOpenPractice) {
        gGame.SetRacePhase(kPhaseGreen);
        gSteward.phaseStart = 0.0f;
        gSteward.raceLaps = Steward::kNoLapLimit;
        gSteward.phaseEnd = Steward::kNone;
        gSteward.pitExitLight.SetState(kLightOpen);
    } else if (IsRaceSession(current)) {
        gSteward.cinematic.Reset();
        gSteward.cinematic.Load("PreRacePresentation");
        int32_t listed = -1;
        readLaps(listed);
        if (NetComm::IsNetworked()) {
            const int32_t laps = NetComm::GetSessionRaceLaps();
            if (laps != 0) {
                gSteward.raceLaps = laps;
                gSteward.raceTime = kLapRaceTime;
            } else {
                gSteward.raceLaps = Steward::kNoLapLimit;
            }
        } else if (mode == kModeChampionship) {
            gSteward.raceLaps = gPlayerFile.Mode(pf::RaceLaps, mode).Get();
            gSteward.raceTime = static_cast<float>(gPlayerFile.Mode(pf::RaceTime, mode).Get()) * 60.0f;
            if (gPlayerFile[pf::CHAMPUseDistance].Get()) {
                gSteward.raceTime = kLapRaceTime;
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
            if (!gPlayerFile[pf::RaceDistanceInLaps].Get() || gPlayerFile[pf::EnduranceEvent].Get())
                gSteward.raceLaps = kUnlimitedLapCount;
            else
                gSteward.raceTime = kLapRaceTime;
        }

        if (gPlayerFile.OfCurrentMode(pf::Reconnaissance).Get() != 0) {
            gGame.SetRacePhase(kPhaseBefore);
            gSteward.phaseStart = kSessionOpen;
            gSteward.phaseEnd = kSessionOpen + static_cast<float>(gPlayerFile[pf::ReconPitOpen].Get()) +
                                static_cast<float>(gPlayerFile[pf::ReconPitClosed].Get());
        } else if (gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Get() == 0 || oneByOne) {
            if (gGame.IsFormationStart()) {
                gGame.SetRacePhase(kPhaseBefore);
                gSteward.phaseStart = NetComm::IsNetworked() ? kNetworkFormationStart : kOfflineFormationStart;
            } else {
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
        gSteward.queue.FillFromGrid();
    } else {
        gGame.SetRacePhase(kPhaseBefore);
        gSteward.phaseStart = oneByOne ? 0.0f : kSessionOpen;
        gSteward.pitExitLight.SetState(kLightClosed);
        gSteward.raceLaps = current == kSessionQualify || current == kSessionQualify2
                                ? gPlayerFile.OfCurrentMode(pf::QualifyLaps).Get()
                                : Steward::kNoLapLimit;
        float duration = current == kSessionWarmup ? 1800.0f : current == kSessionEventResults ? 10.0f : 3600.0f;
        for (const ConfigNode* node : sources.nodes) {
            float minutes = 0.0f;
            if (ReadFloat(node, durationKey, minutes))
                duration = minutes * 60.0f;
        }
        readLaps(gSteward.raceLaps);
        if (NetComm::IsNetworked() && NetComm::IsDedicatedSession()) {
            if (gPlayerFile[pf::TimescaleDedSessions].Get()) {
                duration *= gPlayerFile.OfCurrentMode(pf::RaceLength).Get();
                if (current == kSessionQualify || current == kSessionQualify2)
                    duration = std::max(duration, kDedicatedQualifyingMinimum);
            }
            if (NetComm::GetSessionMinutes(kSessionPractice1) != -1)
                duration = static_cast<float>(NetComm::GetSessionMinutes(current)) * 60.0f;
        }
        if (current == kSessionQualify && gPlayerFile.OfCurrentMode(pf::SuperPole).Get())
            gSteward.raceLaps = kSuperPoleLaps;
        gSteward.phaseEnd = gSteward.phaseStart + duration;
    }
}

} // namespace

void FieldOrderQueue::Reset()
{
    for (auto& line : lines)
        for (Entry& entry : line)
            entry = Entry{};
    counts[0] = counts[1] = 0;
    twoLines = 0;
    lastChange = 0.0f;
    std::memset(payload, 0, sizeof payload);
    payloadLength = 0;
}

void FieldOrderQueue::RemoveSlot(int32_t) {}
void FieldOrderQueue::FillFromGrid() {}
void FieldOrderQueue::ApplyList(const uint8_t*, int) {}
void FieldOrderQueue::Add(int32_t, float) {}
void FieldOrderQueue::Leave(int32_t) {}

bool FieldOrderQueue::IsValid() const
{
    if (twoLines > 1 || payloadLength < 0 || payloadLength > kPayloadSize)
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
    cubeEngine::RegisterResponse("TIMING", OnTimingContact, 0);
    cubeEngine::RegisterResponse("PITSTOP", OnPitStopContact, 0);
    cubeEngine::RegisterResponse("CORNER", OnCornerContact, 0);
}

void Steward::Init()
{
    TRACE(2, "Entered Steward::Init()");
    gPreRaceObject = true;
    FindLightsAndTimingLines();
    const int32_t first = ChooseFirstSession();
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool) {
        gDynMan.SetActiveCount(1);
        gDynMan.RebuildVehicleList();
    }
    if (first >= 0)
        gGame.SetStartingGrid(first);
    gSteward.helicopter = Helicopter::CreateFromScene();
}

void Steward::Restart()
{
    TRACE(2, "Entered Steward::Restart()");
    gSteward.weatherFactor = 1.0f;
    gSteward.orderTimer = 0.0f;
    gSteward.lastLiveWrite = 0;
    gSteward.notReady = 0;
    gSteward.halfTime = 0;
    gSteward.startLights.SetState(kLightOff);
    gSteward.secondPitLight.SetState(kLightOpen);
    gSteward.pitExitLight.SetState(kLightClosed);
    gSteward.pitExitWarning = 0;
    gSteward.lastMarshalBroadcast = -1e9f;
    ResetMarshalFlags();
    gSteward.allReady = 0;
    gSteward.lightsOnTime = kNone;
    gSteward.sequenceBegun = 0;
    gSteward.skipTime = kNone;
    SafetyCar::SetOut(false);
    gSteward.flagState = 0;
    gSteward.cautionLaps = kDefaultCautionLaps;
    gSteward.queue.Reset();
    gSteward.pitWindowFirst = gSteward.pitWindowLast = -1;

    LoadSessionParameters();

    std::memset(gSteward.positionTable, kNoSlot, sizeof gSteward.positionTable);
    std::memset(gSteward.bestSectorHolders, kNoSlot, sizeof gSteward.bestSectorHolders);
    if (IsRaceSession(gGame.GetSessionType()))
        gPlayerFile.career.AddRaceStart(PlayerOutcome());
    if (gSteward.helicopter)
        gSteward.helicopter->Restart();
    CreateResultsFile();
}

void Steward::Post()
{
    TRACE(2, "Entered Steward::Post()");
    gPreRaceObject = false;
    gSteward.helicopter = nullptr;
    gSteward.cinematic.Reset();
    if (gPlayerFile.GetGameMode() != kModeChampionship)
        gPlayerFile.career.AddSessionResult(PlayerOutcome());
    const bool race = IsRaceSession(gGame.GetSessionType());
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        WriteSlotResults(id, race);
    EndResultsFiles();
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i)) {
            slot->GetRaceStatus().Reset();
            slot->GetRaceStatus().ResetBestTimes();
        }
    FreePitOrder();
}

void Steward::Update()
{
    // The helicopter's flight and the menus' session-reset hook come with the phase
    // machine; what runs now is the half-time mark that the season reads.
    if (gGame.IsPaused() || ReplayManager::IsPlaying())
        return;
    UpdatePhases();
    if (NetComm::IsAuthority())
        UpdateAuthority();
}

// The race phases and the start procedure.
void Steward::UpdatePhases() {}

void Steward::UpdateAuthority()
{
    // A session has counted (for the season) once its clock passed the middle between
    // phase start and phase end. Before the green flag a race's phase times belong to
    // the start procedure, so a race counts only from then on.
    const int32_t session = gGame.GetSessionType();
    const int32_t phase = gGame.GetRacePhase();
    const bool timed = session >= kSessionOpenPractice && session <= kSessionWarmup;
    const bool raceUnderWay = IsRaceSession(session) && phase >= kPhaseGreen && phase <= kPhaseCheckered;
    if ((timed || raceUnderWay) && !gSteward.halfTime &&
        static_cast<double>(SessionClock()) >=
            (static_cast<double>(gSteward.phaseStart) + static_cast<double>(gSteward.phaseEnd)) / 2.0)
        gSteward.halfTime = 1;
}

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
        gGame.SetStartingGrid(session);
    }
    char key[64];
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
        const double count = static_cast<double>(gSteward.raceTime) / static_cast<double>(reference);
        if (!(count < 2147483647.0))
            return;
        laps = static_cast<int64_t>(count);
    }
    if (laps <= 1)
        return;
    // Whole-number ceilings: 0.3 x 10 is exactly 3.
    const int64_t first = std::max<int64_t>((3 * laps + 9) / 10, 1);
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
int32_t Steward::GetFlagState() { return gSteward.flagState; }
int32_t Steward::GetCautionLaps() { return gSteward.cautionLaps; }
StewardLight& Steward::GetStartLights() { return gSteward.startLights; }
StewardLight& Steward::GetSecondPitLight() { return gSteward.secondPitLight; }
StewardLight& Steward::GetPitExitLight() { return gSteward.pitExitLight; }
FieldOrderQueue& Steward::GetFieldOrderQueue() { return gSteward.queue; }

uint8_t Steward::GetPositionTableEntry(int place)
{
    return place >= 0 && place < kPositionTableSize ? gSteward.positionTable[place] : kNoSlot;
}

void Steward::SetPositionTableEntry(int place, int32_t slot)
{
    if (place >= 0 && place < kPositionTableSize && slot >= 0 && slot <= kNoSlot)
        gSteward.positionTable[place] = static_cast<uint8_t>(slot);
}

uint8_t Steward::GetBestSectorHolder(int sector)
{
    return sector >= 0 && sector < 3 ? gSteward.bestSectorHolders[sector] : kNoSlot;
}

void Steward::SaveState(StewardSaveRecord& record)
{
    record.raceLaps = gSteward.raceLaps;
    record.phaseStart = gSteward.phaseStart;
    record.phaseEnd = gSteward.phaseEnd;
    record.savedAt = SessionClock();
    record.raceTime = gSteward.raceTime;
    record.weatherFactor = gSteward.weatherFactor;
    record.timeOfDay = gSteward.timeOfDay;
    record.flagState = gSteward.flagState;
    record.cautionLaps = gSteward.cautionLaps;
    record.pitExitLightState = gSteward.pitExitLight.GetState();
    record.secondPitLightState = gSteward.secondPitLight.GetState();
    record.queueTimer = gSteward.queueTimer;
    record.queue.Copy(gSteward.queue);
    std::memcpy(record.bestSectorHolders, gSteward.bestSectorHolders, sizeof record.bestSectorHolders);
}

bool Steward::RestoreState(const StewardSaveRecord& record)
{
    auto holderValid = [](uint8_t holder) { return holder < DynMan::kDriverSlots || holder == kNoSlot; };
    const bool valid = record.flagState >= 0 && record.flagState <= kHighestFlagState && record.cautionLaps >= 0 &&
                       record.pitExitLightState >= 0 && record.pitExitLightState <= StewardLight::kHighestState &&
                       record.secondPitLightState >= 0 &&
                       record.secondPitLightState <= StewardLight::kHighestState && record.queue.IsValid() &&
                       std::all_of(std::begin(record.bestSectorHolders), std::end(record.bestSectorHolders),
                                   holderValid);
    if (!valid) {
        TRACE(1, "Saved steward state refused: flag state %d, lights %d and %d", record.flagState,
              record.pitExitLightState, record.secondPitLightState);
        return false;
    }
    const float now = SessionClock();
    gSteward.raceLaps = record.raceLaps;
    gSteward.phaseStart = now - (record.savedAt - record.phaseStart);
    gSteward.phaseEnd = record.phaseEnd - record.savedAt + now;
    gSteward.raceTime = record.raceTime;
    gSteward.weatherFactor = record.weatherFactor;
    gSteward.timeOfDay = record.timeOfDay;
    gSteward.flagState = record.flagState;
    gSteward.cautionLaps = record.cautionLaps;
    gSteward.pitExitLight.SetState(record.pitExitLightState);
    gSteward.secondPitLight.SetState(record.secondPitLightState);
    gSteward.queueTimer = record.queueTimer;
    gSteward.queue.Copy(record.queue);
    std::memcpy(gSteward.bestSectorHolders, record.bestSectorHolders, sizeof gSteward.bestSectorHolders);
    CreateResultsFile();
    return true;
}

void Steward::OnStartLightsMessage(const NetMessage&) {}
void Steward::SetSessionPhaseTimes(int32_t, float) {}
void Steward::SetFormationTime(float time) { gSteward.formationTime = time; }

void Steward::ApplyPostStates(const uint8_t*, int, bool) {}
void Steward::ShowFlag(int8_t, int8_t) {}
void Steward::ResetMarshalFlags() {}
void Steward::SetNoticeFlag(bool on) { gSteward.noticeFlag = on ? 1 : 0; }
bool Steward::GetNoticeFlag() { return gSteward.noticeFlag != 0; }
void Steward::SendToBackOfGrid(int32_t) {}

void Steward::OnTimingContact(cubeCollisionHit*) {}
void Steward::OnPitStopContact(cubeCollisionHit*) {}
void Steward::OnCornerContact(cubeCollisionHit*) {}
void Steward::FindLightsAndTimingLines() {}
void Steward::CreateResultsFile() {}
void Steward::WriteSlotResults(int, bool) {}
void Steward::EndResultsFiles() {}
void Steward::FreePitOrder() {}

void Steward::ReleasePreRaceObject() { gPreRaceObject = false; }
bool Steward::HasPreRaceObject() { return gPreRaceObject; }
bool Steward::HasPassedHalfTime() { return gSteward.halfTime != 0; }

cubeInstance* Steward::GetTimingInstance(int n)
{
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
    gSteward = StewardState{};
    for (GarageSpot& spot : gGarageSpots)
        spot = GarageSpot{};
}
const char* Steward::GetPitBoxTeam(int) { return nullptr; }
int Steward::GetPitBoxCarCount(int) { return 0; }
bool Steward::GetStartSpot(int, float*, float (*)[3], bool*) { return false; }

void Steward::GetSlotGarageSpot(const Slot& slot, Vec3& position, Vec3& angles)
{
    const int id = slot.GetId();
    const GarageSpot spot = id >= 0 && id < Slot::kSlotCount ? gGarageSpots[id] : GarageSpot{};
    position = spot.position;
    angles = spot.angles;
}

void Steward::SetSlotGarageSpot(int slotId, const Vec3& position, const Vec3& angles)
{
    if (slotId >= 0 && slotId < Slot::kSlotCount)
        gGarageSpots[slotId] = GarageSpot{position, angles};
}

void RaceRules::PreStartReset(int) {}
void RaceRules::OnGreenFlag(int) {}
void RaceRules::RunFollowingRule(Slot&, int) {}
void TrackSectors::Reset() {}
bool HillClimbStart::IsEnabled() { return false; }
// The runs' course tracking comes with the one-by-one start itself.
bool HillClimbStart::IsOnCourse(const Slot&) { return !IsEnabled(); }
void HillClimbStart::AssignStartTimes() {}
void HillClimbStart::SortOrders() {}
void HillClimbStart::ApplyRunTiming(Slot&, float, int32_t) {}

void SafetyCar::OnLineCrossing(float, int32_t, int32_t) {}
void SafetyCar::SetOut(bool) {}
void SafetyCar::SetInFlag() {}
void SafetyCar::CountLap() {}

} // namespace tarn
