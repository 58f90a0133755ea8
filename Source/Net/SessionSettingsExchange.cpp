// The host's session settings built from its player file, and applied on the machines
// that join: the two ends of the settings record.
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Net/NetCommImpl.h"
#include "Net/NetSessionSettings.h"

namespace tarn {

namespace {

using S = NetSessionSettings;

// The game-database features the settings depend on (the arcade mode's is the game's own,
// Game::kArcadeFeature).
constexpr const char* kForcedPitStopFeature = "FORCEDPITSTOP";
constexpr const char* kSuperPoleFeature = "SUPERPOLE";
// Picks the multiplayer values of those settings that the player file keeps per game mode.
constexpr int kMode = kModeMultiplayer;

// Driving aids by number.
enum Aid {
    // These numbers index the server's aidAllowed table and are passed to
    // SetMultiplayerAidAllowed, so they must not be renumbered. Number 6 is left out on purpose of
    // the list; BuildDrivingAids skips it.
    kAidTraction = 0,
    kAidAntilock = 1,
    kAidStability = 2,
    kAidAutoShift = 3,
    kAidAutoClutch = 4,
    kAidInvulnerable = 5,
    kAidSteering = 7,
    kAidBraking = 8,
    kAidSpinRecovery = 9,
    kAidAutoPit = 10,
    kAidDrift = 11,
};

// The file part of a path (either separator), cut at its last '.' when cutExtension.
std::string SessionSettingsExchangeFilePart(const char* path, bool cutExtension)
{
    // A null path gives an empty text. "Tracks\Loop.v2\Loop.scn" becomes "Loop.scn", or "Loop"
    // with the extension cut. The folder goes first, so a dot in a folder name cannot cut the
    // result short.
    std::string text = path ? path : "";
    const size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos)
        text.erase(0, slash + 1);
    if (cutExtension) {
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos)
            text.erase(dot);
    }
    return text;
}



// Clamps instead of wrapping: 300 becomes 255, where a bare cast would give 44, and -4 becomes 0.
uint8_t SessionSettingsExchangeToByte(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

// Clamps in the same way, so 40000 becomes 32767 and not a negative number.
int16_t SessionSettingsExchangeToInt16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// Takes the aids and special rules from the dedicated server's settings or, on a player's host,
// from the player file. It also writes to the player file, which BuildSessionSettings reads back
// afterwards.
void BuildDrivingAids(PlayerFile& file, S& settings, bool hillClimb)
{
    const bool pitFeatures = gGame.IsFeatureEnabled(kForcedPitStopFeature);
    const bool poleFeature = gGame.IsFeatureEnabled(kSuperPoleFeature);
    if (NetComm::IsServerNode()) {
        const DedicatedServer::SessionSettings& server = DedicatedServer::Instance().GetSessionSettings();
        for (int aid = 0; aid < DedicatedServer::kAidCount; ++aid) {
            if (aid == 6) // opposite lock is no aid a server controls
                continue;
            // Automatic pitting is allowed whatever the server's table says.
            file.SetMultiplayerAidAllowed(aid, aid == kAidAutoPit || server.aidAllowed[aid]);
        }
        file[pf::KestroSetting].Set(server.arcadeVariant);
        // A hill climb is always measured in laps; otherwise a lap count above zero decides.
        file[pf::RaceDistanceInLaps].Set(hillClimb || server.sessionRaceLaps > 0);
        // Sent as 1 only if the game database has the feature, the track is no hill climb and the
        // server asks for it.
        settings.SetU8(S::kForcedPitStop, pitFeatures && !hillClimb && server.forcedPitStop ? 1 : 0);
        settings.SetU8(S::kSuperPole, poleFeature && !hillClimb && server.superPole ? 1 : 0);
        return;
    }
    // On a player's host these four are refused outright, while the aids further down follow the
    // host's own multiplayer settings. Automatic shifting and clutch are not touched here and keep
    // their stored state.
    for (const int aid : {kAidSteering, kAidBraking, kAidInvulnerable, kAidSpinRecovery})
        file.SetMultiplayerAidAllowed(aid, false);
    file.SetMultiplayerAidAllowed(kAidAutoPit, true);
    file.SetMultiplayerAidAllowed(kAidAntilock, file.Mode(pf::AntilockBrakes, kMode).GetNumber() != 0);
    file.SetMultiplayerAidAllowed(kAidTraction, file.Mode(pf::ThrottleControl, kMode).GetNumber() != 0);
    file.SetMultiplayerAidAllowed(kAidStability, file.Mode(pf::StabilityControl, kMode).GetNumber() != 0);
    file.SetMultiplayerAidAllowed(kAidDrift, file.Mode(pf::DriftControl, kMode).GetNumber() != 0);
    // The number itself is sent, not just 0 or 1, and is 0 when the game database lacks the
    // feature.
    settings.SetU8(S::kForcedPitStop, pitFeatures ? SessionSettingsExchangeToByte(file.Mode(pf::ForcePitStop, kMode).Get()) : 0);
    settings.SetU8(S::kSuperPole, poleFeature ? SessionSettingsExchangeToByte(file.Mode(pf::SuperPole, kMode).Get()) : 0);
}

// The cars the session allows: the selection in use (the player's chosen filter, else the
// current one), completed against the class tree so that a joining machine sees every
// class and model it implies. A working copy is completed, so the player's own filter
// keeps what was chosen in it. A selection too large for its field leaves it empty.
void WriteAllowedCars(S& settings)
{
    uint8_t* field = settings.Bytes() + S::kAllowedCars;
    // Cleared first so that the field is all zero when there is nothing to encode, and so that a
    // short selection leaves no old bytes behind it.
    std::memset(field, 0, S::kAllowedCarsSize);
    const CarSelection* active = CarClassManager::GetActiveFilter();
    CarSelection copy;
    copy.Assign(active ? *active : CarClassManager::GetCurrentFilter());
    CarClassManager::NormalizeSelection(copy);
    const uint8_t* bytes = copy.EncodeBytes();
    if (bytes)
        std::memcpy(field, bytes, static_cast<size_t>(std::min(copy.GetByteLength(), S::kAllowedCarsSize)));
}

} // namespace

// Fills the record from the player file and, on a dedicated server, partly from the server's
// settings. The order counts: the track comes first because the hill climb test depends on it, and
// the aids come before the race distance and allowed aids are read. The player file is changed on
// the way, in its data rate, aids and race distance.
void NetComm::BuildSessionSettings(NetSessionSettings& settings)
{
    PlayerFile& file = gPlayerFile;
    settings.Reset();

    // Must come before IsHillClimbTrack, which asks about the current track.
    RaceSetup::SelectTrackByFileName(file[pf::TrackFile].Get());
    if (const TrackInfo* track = RaceSetup::GetCurrentTrack())
        settings.SetTrack(SessionSettingsExchangeFilePart(track->scenePath, true));
    const bool hillClimb = IsHillClimbTrack();

    const DedicatedServer::SessionSettings& server = DedicatedServer::Instance().GetSessionSettings();
    // The database name keeps its extension, unlike the track name above.
    settings.SetGameDatabase(SessionSettingsExchangeFilePart(IsServerNode() ? server.gameDatabase.c_str() : file[pf::GDB].Get(), false));

    settings.SetU8(S::kAiNodes, 0);
    settings.SetU8(S::kHumanNodes, 0);
    settings.SetU8(S::kOpponents, SessionSettingsExchangeToByte(file.Mode(pf::Opponents, kMode).Get()));
    settings.SetU8(S::kMaxPlayers, SessionSettingsExchangeToByte(file[pf::MaxMPPlayers].Get()));
    settings.SetU8(S::kFuelMultiplier, SessionSettingsExchangeToByte(file.Mode(pf::FuelConsumptionMultiplier, kMode).Get()));
    settings.SetU8(S::kTireWearMultiplier, SessionSettingsExchangeToByte(file.Mode(pf::TireWearMultiplier, kMode).Get()));
    settings.SetU8(S::kDamageMultiplier, SessionSettingsExchangeToByte(file.Mode(pf::DamageMultiplier, kMode).Get()));
    settings.SetU8(S::kFailureRate, SessionSettingsExchangeToByte(file.Mode(pf::FailureRate, kMode).GetNumber()));
    WriteAllowedCars(settings);

    // Only the bits within the mask come from the setting; the flags are added to them, so a stray
    // high bit in the player file cannot switch one on.
    uint16_t physics = static_cast<uint16_t>(file[pf::ForcePhysics].Get() & S::kForcePhysicsMask);
    if (file[pf::HalfRate].Get() != 0)
        physics |= S::kPhysicsHalfRate;
    // A hill climb has no reconnaissance, grid walkthrough or start mode, so their flags stay off
    // whatever the file says.
    if (!hillClimb) {
        if (file.Mode(pf::Reconnaissance, kMode).Get() != 0)
            physics |= S::kPhysicsReconnaissance;
        if (file.Mode(pf::GridWalkthrough, kMode).Get() != 0)
            physics |= S::kPhysicsGridWalkthrough;
        if (file.Mode(pf::StartMode, kMode).Get() != 0)
            physics |= S::kPhysicsStartMode;
    }
    settings.SetU16(S::kPhysicsFlags, physics);
    settings.SetI16(S::kReconPitOpen, SessionSettingsExchangeToInt16(file[pf::ReconPitOpen].Get()));
    settings.SetI16(S::kReconPitClosed, SessionSettingsExchangeToInt16(file[pf::ReconPitClosed].Get()));
    // Seconds become whole milliseconds: 0.25 is sent as 250. Rounding matters because 0.29 as a
    // float gives slightly less than 290 and would be cut to 289. Negative values and NaN become
    // 0, and anything above 65.535 seconds is sent as 65535.
    const double thresholdMs = std::round(static_cast<double>(file[pf::CollisionThreshold].Get()) * 1000.0);
    settings.SetU16(S::kCollisionThresholdMs,
                    static_cast<uint16_t>(thresholdMs >= 0.0 ? std::min(thresholdMs, 65535.0) : 0.0));

    PFData<int32_t>& dataRate = file[pf::NetDataRateMax];
    // The rate is derived from the connection type each time, replacing whatever rate the player
    // file held; type 3 gives 14.
    dataRate.Set(DataRateOfConnectionType(file[pf::NetConnectionType].GetNumber()));
    settings.SetU8(S::kDataRate, SessionSettingsExchangeToByte(dataRate.Get()));
    settings.SetU8(S::kWeather, SessionSettingsExchangeToByte(file.Mode(pf::Weather, kMode).GetNumber()));
    settings.SetU8(S::kForceCockpitView, SessionSettingsExchangeToByte(file[pf::ForceCockpitView].Get()));
    settings.SetU8(S::kAllowAiControl, file[pf::AllowAIControl].Get() ? 1 : 0);
    settings.SetU8(S::kTimescaleDedicated, file[pf::TimescaleDedSessions].Get() ? 1 : 0);
    // Flag rules are switched off for a hill climb.
    settings.SetU8(S::kFlagRules, hillClimb ? 0 : SessionSettingsExchangeToByte(file.Mode(pf::FlagRules, kMode).GetNumber()));
    settings.SetF32(S::kRaceLength, file.Mode(pf::RaceLength, kMode).Get());

    BuildDrivingAids(file, settings, hillClimb);
    // Read after BuildDrivingAids, which on a dedicated server has just set this value.
    settings.SetI32(S::kRaceDistanceInLaps, file[pf::RaceDistanceInLaps].Get() ? 1 : 0);
    // The race rules of the host's own multiplayer settings; a dedicated server writes its
    // own over them.
    settings.SetU8(S::kSkipFormation, file[pf::SkipFormationLap].Get() ? 1 : 0);
    settings.SetI16(S::kRaceMinutes, SessionSettingsExchangeToInt16(file.Mode(pf::RaceTime, kMode).Get()));
    // A lap count is sent only for a race measured in laps; otherwise it is 0.
    settings.SetI16(S::kRaceLaps,
                    file[pf::RaceDistanceInLaps].Get() ? SessionSettingsExchangeToInt16(file.Mode(pf::RaceLaps, kMode).Get()) : 0);

    // Read only now, after the aids have been allowed or refused above.
    settings.SetI16(S::kAllowedAids, SessionSettingsExchangeToInt16(file[pf::MultiAllowedAids].Get()));
    // The order must match the list in ApplySessionSettings, since a session is known only by its
    // position. A hill climb drops the second practice, second qualifying and warmup.
    const bool runs[S::kRunSessionCount] = {
        file.Mode(pf::RunPractice1, kMode).Get(), file.Mode(pf::RunPractice2, kMode).Get() && !hillClimb,
        file.Mode(pf::RunQualify, kMode).Get(),   file.Mode(pf::RunQualify2, kMode).Get() && !hillClimb,
        file.Mode(pf::RunWarmup, kMode).Get() && !hillClimb, file.Mode(pf::RunRace, kMode).Get(),
        file.Mode(pf::RunSecondRace, kMode).Get()};
    for (int i = 0; i < S::kRunSessionCount; ++i)
        settings.SetU8(S::kRunSessions + i, runs[i] ? 1 : 0);
    settings.SetI32(S::kClassFilterIndex, static_cast<int32_t>(file[pf::ClassFilterIndex].Get()));
    settings.SetI32(S::kReserved160, 0);
    // Taken for the game mode in use, not always the multiplayer one; the receiving side compares
    // it in the same way.
    settings.SetU8(S::kDifficulty, SessionSettingsExchangeToByte(file.Mode(pf::DifficultyType, file.GetGameMode()).GetNumber()));

    settings.SetFlag(S::kFlagDedicated, IsServerNode());
    settings.SetFlag(S::kFlagDamageDynamics, file[pf::DamageDynamics].Get() != 0);

    if (gGame.IsFeatureEnabled(Game::kArcadeFeature)) {
        settings.SetU8(S::kArcadeFlag, GetArcadeFlag() ? 1 : 0);
        // On a dedicated server this is the variant that BuildDrivingAids stored in the player
        // file, so it must not be read earlier.
        settings.SetU8(S::kArcadeVariant, SessionSettingsExchangeToByte(file[pf::KestroSetting].GetNumber()));
    } else {
        // The variant keeps the value it got from Reset.
        settings.SetU8(S::kArcadeFlag, 0);
    }
}

// Writes a received record into this machine's player file and game state, undoing the conversions
// of BuildSessionSettings. Fields packed together there, such as the physics flags, are taken
// apart here with the same masks.
void NetComm::ApplySessionSettings(const NetSessionSettings& received)
{
    PlayerFile& file = gPlayerFile;
    // A copy, because the texts must be terminated before they are read as strings and the
    // received record is const.
    NetSessionSettings settings = received;
    settings.TerminateTexts();

    RaceSetup::SelectTrackByFileName(settings.GetTrack().c_str());
    // A negative index becomes 0; cast directly, -1 would turn into 4294967295.
    file[pf::ClassFilterIndex].Set(static_cast<uint32_t>(std::max(0, settings.I32(S::kClassFilterIndex))));
    const int difficulty = settings.U8(S::kDifficulty);
    // Called only when the difficulty really differs.
    if (file.Mode(pf::DifficultyType, file.GetGameMode()).GetNumber() != difficulty)
        file.SetDifficulty(difficulty);

    file.Mode(pf::Opponents, kMode).Set(settings.U8(S::kOpponents));
    file[pf::MaxMPPlayers].Set(settings.U8(S::kMaxPlayers));
    file.Mode(pf::FuelConsumptionMultiplier, kMode).Set(settings.U8(S::kFuelMultiplier));
    file.Mode(pf::TireWearMultiplier, kMode).Set(settings.U8(S::kTireWearMultiplier));
    file.Mode(pf::DamageMultiplier, kMode).Set(settings.U8(S::kDamageMultiplier));
    file.Mode(pf::FailureRate, kMode).Set(settings.U8(S::kFailureRate));
    file[pf::NetDataRateMax].Set(settings.U8(S::kDataRate));
    file.Mode(pf::Weather, kMode).Set(settings.U8(S::kWeather));
    file.Mode(pf::FlagRules, kMode).Set(settings.U8(S::kFlagRules));
    file.Mode(pf::RaceLength, kMode).Set(settings.F32(S::kRaceLength));
    file[pf::RaceDistanceInLaps].Set(settings.I32(S::kRaceDistanceInLaps) > 0);
    file[pf::MultiAllowedAids].Set(settings.I16(S::kAllowedAids));
    const uint8_t cockpit = settings.U8(S::kForceCockpitView);
    file[pf::ForceCockpitView].Set(cockpit);
    // Only the value 1 switches this on; any other leaves the player's own choice alone.
    if (cockpit == 1)
        file[pf::RealSeatPositions].Set(true);
    file[pf::AllowAIControl].Set(settings.U8(S::kAllowAiControl) != 0);
    file[pf::TimescaleDedSessions].Set(settings.U8(S::kTimescaleDedicated) != 0);

    const uint16_t physics = settings.U16(S::kPhysicsFlags);
    file[pf::HalfRate].Set((physics & S::kPhysicsHalfRate) ? 1 : 0);
    // Without this flag the machine keeps its own threshold. With it, 250 milliseconds become 0.25
    // seconds.
    if (physics & S::kForceCollisionThreshold)
        file[pf::CollisionThreshold].Set(static_cast<float>(settings.U16(S::kCollisionThresholdMs)) / 1000.0f);
    file.Mode(pf::Reconnaissance, kMode).Set((physics & S::kPhysicsReconnaissance) ? 1 : 0);
    file.Mode(pf::GridWalkthrough, kMode).Set((physics & S::kPhysicsGridWalkthrough) ? 1 : 0);
    file.Mode(pf::StartMode, kMode).Set((physics & S::kPhysicsStartMode) ? 1 : 0);
    file[pf::ReconPitOpen].Set(settings.I16(S::kReconPitOpen));
    file[pf::ReconPitClosed].Set(settings.I16(S::kReconPitClosed));
    file[pf::DamageDynamics].Set(settings.HasFlag(S::kFlagDamageDynamics) ? 1 : 0);

    // Same order as in BuildSessionSettings; a change in one list must be made in both.
    const BlockId<PFData<bool>> runs[S::kRunSessionCount] = {pf::RunPractice1, pf::RunPractice2, pf::RunQualify,
                                                             pf::RunQualify2,  pf::RunWarmup,    pf::RunRace,
                                                             pf::RunSecondRace};
    for (int i = 0; i < S::kRunSessionCount; ++i)
        file.Mode(runs[i], kMode).Set(settings.U8(S::kRunSessions + i) != 0);

    file.SelectGameMode(kMode);

    if (gGame.IsFeatureEnabled(Game::kArcadeFeature)) {
        // The received flag counts only if this machine's game database has the arcade feature;
        // without it the mode is switched off.
        SetArcadeFlag(settings.U8(S::kArcadeFlag) != 0);
        // The variant is used only while arcade mode is on, so a value sent along with a cleared
        // flag has no effect.
        if (GetArcadeFlag())
            file.ApplyRCadeSetting(settings.U8(S::kArcadeVariant), kMode);
    } else {
        SetArcadeFlag(false);
    }
    // The player file keeps only whether each rule is on, while the session functions below get
    // the number as sent.
    const uint8_t forcedPitStop = settings.U8(S::kForcedPitStop);
    const uint8_t superPole = settings.U8(S::kSuperPole);
    file.Mode(pf::ForcePitStop, kMode).Set(forcedPitStop != 0);
    file.Mode(pf::SuperPole, kMode).Set(superPole != 0);
    SetSessionForcedPitStop(forcedPitStop);
    SetSessionSuperPole(superPole);
}

// The current track's "Category" in the game database names a hill climb.
bool IsHillClimbTrack()
{
    char category[64] = {};
    // Any result other than 0 means the category could not be read, and the track then counts as
    // an ordinary one.
    if (RaceSetup::GetSeasonRaceString(category, sizeof(category), "Category", nullptr) != 0)
        return false;
    std::string upper(category);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The whole text must match: "HillClimb" does, "Hill Climb" does not.
    return upper == "HILLCLIMB";
}

// Any type other than 1 to 4, zero and negative numbers included, gets the lowest rate, 6. All the
// rates fit the single byte they are sent in.
int32_t DataRateOfConnectionType(int32_t type)
{
    switch (type) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 14;
    case 4: return 32;
    default: return 6;
    }
}

} // namespace tarn
