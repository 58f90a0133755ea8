// The dedicated server's loop: the start, the events of the track list, the sessions of
// each event, the move on when a session is over, and the stop.
#include "Net/DedicatedServer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/difficulty.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "NetCommon/lobby.h"
#include "Platform/System/Process.h"
#include "Platform/System/StopSignal.h"
#include "Net/NetAdminServer.h"
#include "Net/NetPlayerInfo.h"
#include "Net/NetSessionSettings.h"
#include "Net/PipeServer.h"
#include "Net/ServerVote.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Length of one server frame; Pass starts a frame once this much time has gathered.
constexpr float kFrameSeconds = 1.0f / 60.0f;
// Cap on the time left over after a frame. A load that stalls the loop for three seconds leaves
// 0.5 seconds, about 30 frames to catch up, instead of nearly 180.
constexpr float kMaxCarry = 0.5f;
constexpr int kLoopSlotCount = 104;
constexpr int kKickReasonSessionOver = 25;
// These are nice values, where a larger number means a lower priority.
constexpr int kPriorityBelowNormal = 10;
constexpr int kPriorityNormal = 0;
constexpr float kReporterStopSeconds = 2.0f;
constexpr const char* kCompetitionPasswordMessage = "Please provide a password for the competition. Press OK to exit.";

void SetPriority(int nice) { setpriority(PRIO_PROCESS, 0, nice); } // best effort

// Every slot is written before the results are closed, so the order matters. Callers run this
// before they move the network session on, while the slots still hold the session that has just
// ended.
void WriteAllResults()
{
    for (int slot = 0; slot < kLoopSlotCount; ++slot)
        Steward::WriteSlotResults(slot, false, false);
    Steward::CloseResults(false);
}

using LoopSettings = NetSessionSettings;
constexpr int kLoopMode = kModeMultiplayer;
// The class a server without a car filter allows, when the class tree has it.
constexpr const char* kDefaultServerClass = "QRLS_2031";
// Longest name put into the session record, in bytes. The lobby is given serverName_ uncut.
constexpr size_t kMaxServerName = 25;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t DedicatedServerLoopToInt16(int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }
// Saturates as well: 300 becomes 255 rather than 44, and -1 becomes 0 rather than 255.
uint8_t DedicatedServerLoopToByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The player file's run flags and race rules of the multiplayer mode from the server's
// settings; a hill climb runs neither practice 2, qualifying 2 nor warm-up, always skips
// the formation lap and knows no forced pit stop or super pole.
void SetSessionFlags(const DedicatedServer::Settings& s, const DedicatedServer::SessionSettings& session,
                     bool hillClimb)
{
    // These flags have to be in the player file before NetComm::BuildSessionSettings runs, because
    // the record is built from that file. Entries reached through Mode() are kept per game mode;
    // the formation lap flag is a single entry.
    PlayerFile& file = gPlayerFile;
    file.Mode(pf::RunPractice1, kLoopMode).Set(s.sessionPractice1);
    file.Mode(pf::RunPractice2, kLoopMode).Set(!hillClimb && s.sessionPractice2);
    file.Mode(pf::RunQualify, kLoopMode).Set(s.sessionQualify1);
    file.Mode(pf::RunQualify2, kLoopMode).Set(!hillClimb && s.sessionQualify2);
    file.Mode(pf::RunWarmup, kLoopMode).Set(!hillClimb && s.sessionWarmup);
    file.Mode(pf::RunRace, kLoopMode).Set(s.sessionRace);
    file.Mode(pf::RunSecondRace, kLoopMode).Set(s.sessionSecondRace);
    // The player file holds just yes or no here, so any nonzero setting counts as skip.
    // WriteSessionRules puts the number itself into the record.
    file[pf::SkipFormationLap].Set(hillClimb || s.skipFormation != 0);
    file.Mode(pf::ForcePitStop, kLoopMode).Set(!hillClimb && session.forcedPitStop);
    file.Mode(pf::SuperPole, kLoopMode).Set(!hillClimb && session.superPole);
}

// The race rules that the session's record carries to every machine. Building the record
// from the player file clears them, so every rebuild writes them again.
void WriteSessionRules(NetSessionSettings& record, const DedicatedServer::Settings& s,
                       const DedicatedServer::SessionSettings& session, bool hillClimb)
{
    record.SetU8(LoopSettings::kCollisionByte, s.enableCollisions ? 1 : 0);
    record.SetU8(LoopSettings::kSkipFormation, hillClimb ? 1 : DedicatedServerLoopToByte(s.skipFormation));
    record.SetU8(LoopSettings::kStartOption, s.preventFalseStart ? 1 : 0);
    // The order of this table is the order of the minutes in the record: practice 1 and 2,
    // qualifying 1 and 2, warm-up, results. Moving an entry would give its length to another
    // session.
    const int minutes[LoopSettings::kSessionMinutesCount] = {s.sessionPractice1Mins, s.sessionPractice2Mins,
                                                  s.sessionQualify1Mins,  s.sessionQualify2Mins,
                                                  s.sessionWarmupMins,    s.sessionResultsMins};
    // Entries are two bytes wide, so qualifying 2, at index 3, lands at kSessionMinutes + 6.
    for (int i = 0; i < LoopSettings::kSessionMinutesCount; ++i)
        record.SetI16(LoopSettings::kSessionMinutes + 2 * i, DedicatedServerLoopToInt16(minutes[i]));
    record.SetI16(LoopSettings::kRaceMinutes, DedicatedServerLoopToInt16(s.sessionRaceMins));
    // A hill climb is a single run, whatever lap count the settings hold.
    record.SetI16(LoopSettings::kRaceLaps, hillClimb ? 1 : DedicatedServerLoopToInt16(session.sessionRaceLaps));
    record.SetU8(LoopSettings::kStartHour, DedicatedServerLoopToByte(s.startHour));
    // Qualifying on one lap only when qualifying runs.
    record.SetU8(LoopSettings::kOneLapQualifying, !hillClimb && s.sessionQualify1 && s.oneLapQualify ? 1 : 0);
}

// Turns pairs of hex digits into bytes: "7F" gives 7 * 16 + 15 = 127. An odd length or a character
// that is no hex digit sets sound to false and ends the loop, and the bytes read before it are
// still returned, so the caller must check sound first. Empty text is sound and gives no bytes.
std::vector<uint8_t> DecodeHex(const std::string& text, bool* sound)
{
    std::vector<uint8_t> bytes;
    *sound = text.size() % 2 == 0;
    for (size_t i = 0; *sound && i + 1 < text.size(); i += 2) {
        // The digit test comes before std::stoi, which throws on text that is no number. The cast
        // is needed because std::isxdigit is undefined for negative char values.
        const int high = std::isxdigit(static_cast<unsigned char>(text[i])) ? std::stoi(text.substr(i, 1), nullptr, 16) : -1;
        const int low =
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) ? std::stoi(text.substr(i + 1, 1), nullptr, 16) : -1;
        if (high < 0 || low < 0)
            *sound = false;
        else
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Plain function that the pipe can call; context is the DedicatedServer that Init registered along
// with it.
void PipeHandler(const char* request, char* answer, int* answerLength, void* context)
{
    // The length is bounded by the message size, so a request without a terminator is not read
    // past its buffer. A null request counts as an empty one.
    const int length = request ? static_cast<int>(strnlen(request, PipeServer::kMessageBytes)) : 0;
    DedicatedServer::ExecuteStatusCommand(request, length, answer, PipeServer::kMessageBytes, answerLength, context);
}

} // namespace

// The stop request is kept by the platform layer, not by a server object. Pass polls it and turns
// it into window state 3, which RunFrame then acts on.
void DedicatedServer::RequestStop() { plat::RequestStop(); }
bool DedicatedServer::IsStopRequested() { return plat::IsStopRequested(); }
void DedicatedServer::ClearStopRequest() { plat::ClearStopRequest(); }

// Holds serverMode_ true for as long as the loop runs. The result tells whether the loop was
// entered; a failure to host or to load an event shows in exitStatus_ instead, since RunLoop
// returns true after any end of the loop.
bool DedicatedServer::Run()
{
    serverMode_ = true;
    const bool ran = RunLoop();
    serverMode_ = false;
    return ran;
}

bool DedicatedServer::RunLoop()
{
    if (!Init())
        return false;
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps changes of the system time from producing negative or huge laps.
    Clock::time_point last = Clock::now();
    float carry = 0.0f;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const float lap = std::chrono::duration<float>(now - last).count();
        last = now;
        if (!Pass(lap, carry))
            break;
        // Gives the processor away between passes. Passes are therefore much more frequent than
        // frames, and most of them just gather time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    StopWindowThread();
    // An automatically started server leaves the ini file and the ban list on disk untouched;
    // ApplySettings keeps to the same rule for the ini file.
    if (!autoStart_) {
        WriteIni();
        SaveBanList();
    }
    // The pipe's handler holds a bare pointer to this server, so the pipe is closed before the
    // server can go away.
    pipe_.reset();
    return true;
}

// One pass of the loop with the time since the previous one; a frame runs once a 60th of
// a second has gathered. False when the loop ends.
bool DedicatedServer::Pass(float seconds, float& carry)
{
    // Remote administration and the shutdown countdown advance on every pass with the raw lap
    // time, not at the frame rate.
    NetAdminServer::Instance().Update(seconds);
    StepShutdown(seconds);
    // A signal closes the server as closing its pages would.
    if (IsStopRequested())
        SetWindowState(3);
    carry += seconds;
    bool running = true;
    // At most one frame runs per pass, however much time has gathered. With 0.020 seconds
    // gathered, a frame runs and about 0.0033 stays in carry for the next one.
    if (carry >= kFrameSeconds) {
        const float step = carry;
        carry = std::min(carry - kFrameSeconds, kMaxCarry);
        // Commands are handled before RunFrame looks at state_, so a state they set is acted on in
        // the same frame.
        ProcessCommands();
        running = RunFrame(std::min(step, kFrameSeconds + kMaxCarry));
    }
    profilerReset_ = false;
    profilerLog_ = false;
    return running;
}

bool DedicatedServer::Init()
{
    // Runs before the window thread starts, so the pages find the track list and the car filter
    // already filled.
    LoadCarFilterAndTracks();
    // Missing pages are not fatal: the server traces the failure and goes on without them. The
    // same holds for the pipe below.
    if (userInterface_ && !StartWindowThread())
        TRACE(1, "The server's pages could not be started");
    RegisterAdminCommands();
    const NetCommandLine& line = NetComm::GetCommandLine();
    if (!line.pipeName.empty()) {
        pipe_ = std::make_unique<PipeServer>();
        pipe_->SetHandler(&PipeHandler, this);
        if (!pipe_->Start(line.pipeName.c_str()))
            TRACE(1, "The server's pipe \"%s\" could not be opened", line.pipeName.c_str());
    }
    if (userInterface_)
        ShowPage(autoStart_ ? kPageStatus : kPageSetUp);
    // The start-up notice shown since the command line was read has served its purpose.
    if (IsDialogVisible(kDialogInitialising)) {
        PageMessage close;
        close.kind = PageMessage::kClose;
        SendPageMessage(kDialogInitialising, close);
    }
    // Without an automatic start the state is left alone here; ApplySettings is what moves an idle
    // server to kStateStart.
    if (autoStart_)
        state_ = kStateStart;
    return true;
}

// One step of the server's state machine. Start leads to loading, loading to running, and
// CheckSessionOver leaves running for the next session, the next event, a reload or the shutdown.
// A step that sets state_ is followed by the new state's step in the next frame. Returning false
// ends RunLoop.
bool DedicatedServer::RunFrame(float seconds)
{
    ++frameCounter_;
    const int window = GetWindowState();
    // A close request interrupts just the idle and running states. A start, a load or a session
    // change that is already due finishes first, and the request is seen again in a later frame.
    if ((window == 3 || window == 4) && (state_ == kStateIdle || state_ == kStateRunning))
        state_ = kStateShutDown;
    UpdateStatusPage(seconds);
    UpdateButtons(false, seconds);
    switch (state_) {
    case kStateStart:
        return Start();
    case kStateLoadNext:
    case kStateReload:
        // The one reason for LoadEvent to fail is an empty track list, so there is nothing to
        // retry and the server shuts down with exit status 1.
        if (LoadEvent(state_ == kStateLoadNext)) {
            // Loading runs below normal priority; the race itself at normal.
            SetPriority(kPriorityNormal);
            Options::SetMenuActive(true);
            // A vote left over from the previous event must not be carried out in the new one.
            vote_.ClearIssue();
            state_ = kStateRunning;
        } else {
            TRACE(1, "The server has no event to load and stops");
            exitStatus_ = 1;
            state_ = kStateShutDown;
        }
        return true;
    case kStateNextSession:
        NextSession();
        vote_.ClearIssue();
        state_ = kStateRunning;
        startClientsPaused_ = false;
        SetButtonEnabled(kButtonStartClients, true);
        LogEvent("Session change: %s", GetSessionName(gGame.GetSessionType(), true, false));
        return true;
    case kStateRunning:
        // The clocks advance before CheckSessionOver compares sessionSeconds_ with the session's
        // length.
        uptime_ += seconds;
        sessionSeconds_ += seconds;
        vote_.Update(*this, seconds);
        // A result of 1 from the game ends the whole loop at once, without passing through
        // kStateShutDown.
        if (runGame_ && gGame.RunFrame() == 1)
            return false;
        CheckSessionOver(seconds);
        return true;
    case kStateShutDown:
        // Unloads the game if it is past the menus; a server that drives no game has nothing to
        // unload.
        if (runGame_ && gGame.GetState() != kStateMenus)
            gGame.Post();
        // Closing the pages ends the window thread and the results reporter.
        ShowClosingPage();
        SetWindowState(3);
        StopResultsReporter();
        return false;
    default:
        return true;
    }
}

// Opens the server for play: player file flags first, then the session record built from them,
// then hosting, the settings and the lobby. The order follows what each step reads from the one
// before. Returning true with state_ at kStateShutDown lets the next frame do the orderly
// shutdown.
bool DedicatedServer::Start()
{
    // Set up front as the normal outcome; the failure branches below replace it with
    // kStateShutDown.
    state_ = kStateLoadNext;
    // Stays in force through the rest of the start and the first load, until RunFrame asks for
    // normal priority.
    SetPriority(kPriorityBelowNormal);
    Settings& s = settings_;
    if (userInterface_)
        SetStatusCaption();
    serverName_ = s.raceName.empty() ? "Unnamed server" : s.raceName;
    const bool hillClimb = HillClimbStart::IsEnabled();
    SetSessionFlags(s, sessionSettings_, hillClimb);

    NetSessionSettings record;
    NetComm::BuildSessionSettings(record);
    record.SetGameName(serverName_.substr(0, kMaxServerName));
    record.SetFlag(LoopSettings::kFlagDedicated, true);
    // Comes after BuildSessionSettings, which would clear these rules again.
    WriteSessionRules(record, s, sessionSettings_, hillClimb);

    // A loop that drives no game registers nothing with the master server.
    lobbyConnected_ = false;
    if (s.lobbyBroadcast && runGame_) {
        Lobby& lobby = NetComm::GetLobby();
        lobby.ClearUiCallbacks();
        lobby.Login(serverName_.c_str(), s.competitionMode, s.competitionId);
        lobbyConnected_ = true;
    }
    int port = 0;
    // On success port receives the port in use, which is later announced to the lobby. It stays 0
    // when no game is driven.
    if (runGame_ && !NetComm::HostSession(record, NetComm::GetPassword(), &port)) {
        TRACE(1, "The server could not host its session and stops");
        exitStatus_ = 1;
        state_ = kStateShutDown;
        return true;
    }
    udpPort_ = port;
    if (runGame_)
        gDynMan.RebuildVehicleList();
    // Called before the block below takes listMutex_, because the function locks that mutex itself
    // and a std::mutex cannot be locked twice by one thread.
    if (lobbyConnected_ && userInterface_)
        RebuildTracksFromEventsPage();
    {
        // Names the first event before anything is loaded, since RegisterWithLobby announces
        // currentEvent_ as the track.
        std::lock_guard<std::mutex> lock(listMutex_);
        trackCursor_ = tracks_.empty() ? kNoEntry : 0;
        currentEvent_ = tracks_.empty() ? std::string() : tracks_.front().name;
    }
    NetPlayerInfo own;
    own.SetDriverName("[Server]");
    NetComm::SetOwnPlayerInfo(own.Bytes());
    ApplySettings();
    // std::atoi gives 0 for empty or non-numeric text, so such a period ends up the same as live
    // updates switched off.
    liveResultsInterval_ = s.liveUpdates ? static_cast<float>(std::atoi(s.liveUpdatePeriod.c_str())) : 0.0f;

    if (s.competitionMode != 0) {
        if (s.competitionPassword.empty()) {
            std::fprintf(stderr, "%s\n", kCompetitionPasswordMessage);
            TRACE(1, "%s", kCompetitionPasswordMessage);
            exitStatus_ = 1;
            state_ = kStateShutDown;
            return false;
        }
        const std::string resultsServer = s.resultsReportingIp + ":" + std::to_string(s.resultsReportingPort);
        NetComm::SetLobbyGame(s.competitionId, s.serverId, s.competitionMode, resultsServer.c_str(),
                              s.competitionPassword.c_str());
    }
    if (s.ftpReporting)
        StartResultsReporter();
    // Left to the end because it reads the port, the first event and the player file values that
    // ApplySettings has just written.
    if (lobbyConnected_)
        RegisterWithLobby();
    return true;
}

// Announces the hosted game. The values come partly from the settings and partly from the player
// file, so ApplySettings must have run before.
void DedicatedServer::RegisterWithLobby()
{
    const Settings& s = settings_;
    PlayerFile& file = gPlayerFile;
    NetSessionSettings record;
    NetComm::GetSessionSettings(record);
    const std::string gameDatabase = record.GetGameDatabase();
    const std::string resultsServer = s.resultsReportingIp + ":" + std::to_string(s.resultsReportingPort);
    // The lobby lists the cars the server allows in full, as a joining machine sees them.
    CarSelection cars;
    cars.Assign(CarClassManager::GetCurrentFilter());
    CarClassManager::NormalizeSelection(cars);
    const uint8_t* carBytes = cars.EncodeBytes();

    // The arguments hold bare pointers into serverName_, currentEvent_, the settings and the
    // locals above. Those locals must stay alive and unchanged until HostGame has been called.
    HostedGameArguments a;
    a.dedicated = 1;
    a.gameName = serverName_.c_str();
    a.track = currentEvent_.c_str();
    a.raceLengthMinutes = s.sessionRaceMins;
    a.raceLaps = sessionSettings_.sessionRaceLaps;
    a.unused6 = s.enableCollisions ? 1 : 0;
    a.damage = file.Mode(pf::DamageMultiplier, kLoopMode).Get();
    a.gameDatabase = gameDatabase.c_str();
    a.maxPlayers = s.maxPlayers;
    // Tells the lobby just whether a password is needed, not the password itself.
    a.passwordSet = s.password.empty() ? 0 : 1;
    a.port = udpPort_;
    a.connectionType = file[pf::NetConnectionType].GetNumber();
    a.weather = file.Mode(pf::Weather, kLoopMode).GetNumber();
    a.tyreWear = file.Mode(pf::TireWearMultiplier, kLoopMode).Get();
    a.fuelUse = file.Mode(pf::FuelConsumptionMultiplier, kLoopMode).Get();
    a.flagRules = file.Mode(pf::FlagRules, kLoopMode).GetNumber();
    a.failureRate = file.Mode(pf::FailureRate, kLoopMode).GetNumber();
    a.unused18 = 1;
    // Shifted by one so that 0 can mean no arcade mode: variant 0 is sent as 1, variant 2 as 3.
    a.arcadeValue = s.arcadeMode ? sessionSettings_.arcadeVariant + 1 : 0;
    a.difficulty = s.difficultyMode;
    a.runPractice1 = file.Mode(pf::RunPractice1, kLoopMode).Get() ? 1 : 0;
    a.runPractice2 = file.Mode(pf::RunPractice2, kLoopMode).Get() ? 1 : 0;
    a.runQualify = file.Mode(pf::RunQualify, kLoopMode).Get() ? 1 : 0;
    a.runRace = file.Mode(pf::RunRace, kLoopMode).Get() ? 1 : 0;
    a.runSecondRace = file.Mode(pf::RunSecondRace, kLoopMode).Get() ? 1 : 0;
    a.forceCockpit = s.forceCockpit ? 1 : 0;
    a.carFilterLength = carBytes ? cars.GetByteLength() : 0;
    a.carFilter = carBytes;
    a.competitionMode = s.competitionMode;
    a.competitionId = s.competitionId;
    a.serverId = s.serverId;
    a.resultsServer = resultsServer.c_str();
    a.competitionPassword = s.competitionPassword.c_str();
    NetComm::GetLobby().HostGame(a);
}

// The reporter lies beside the program and takes one argument: the upload period, the
// server name, a 255 character and the save folder. It runs without a shell, so no
// server name can become a command.
void DedicatedServer::StartResultsReporter()
{
    reporterRunning_ = true;
    char self[4096] = {};
    // readlink adds no terminator, so the string is built from the returned length. An error gives
    // -1 and ends the start of the reporter.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    const std::string exe(self, static_cast<size_t>(length));
    // Cuts at the last slash: "/opt/race/server" gives "/opt/race", which is also passed on as the
    // folder to start in.
    const std::string folder = exe.substr(0, exe.rfind('/'));
    const std::string program = folder + "/" + kResultsReporter;
    if (access(program.c_str(), X_OK) != 0) {
        TRACE(1, "The results reporter \"%s\" is missing: results are not uploaded", program.c_str());
        return;
    }
    // With period "10" and name "Club Night" this gives " 10 Club Night", then the 255 character
    // and the folder. The name may contain spaces, so a space could not mark its end. Going
    // through std::atoi turns a period that is no number into 0.
    std::string argument(" " + std::to_string(std::atoi(settings_.ftpPeriod.c_str())) + " " + serverName_);
    argument += static_cast<char>(255);
    argument += gConfig.GetUserPath(0);
    reporter_ = plat::StartProcess({program, argument}, folder);
    if (!reporter_)
        TRACE(1, "The results reporter could not be started");
}

// The reporter gets a moment to finish an upload; one that does not end is killed, and
// either way it is waited for, so no zombie stays behind.
void DedicatedServer::StopResultsReporter()
{
    // reporter_ is null when the reporter was not started, and it is cleared afterwards so that a
    // second call does nothing with the closed handle.
    if (reporter_) {
        plat::StopProcess(reporter_, kReporterStopSeconds);
        plat::CloseProcess(reporter_);
        reporter_ = nullptr;
    }
    reporterRunning_ = false;
}

// Loads the event under the cursor, or the current one again when next is false. Returns false
// just for an empty track list. The list is locked while the event is picked and again while the
// cursor moves on, but not during the load itself, so other users of the list are not held up.
bool DedicatedServer::LoadEvent(bool next)
{
    std::string raceId;
    int newIndex = 0;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        if (tracks_.empty())
            return false;
        // The list may have become shorter since the event was loaded: with index 5 and three
        // tracks left, the reload takes index 2, the last one.
        if (!next)
            trackCursor_ = std::min(currentIndex_, static_cast<int>(tracks_.size()) - 1);
        // Catches a cursor that lies outside the list and starts again from the first track.
        if (trackCursor_ < 0 || trackCursor_ >= static_cast<int>(tracks_.size()))
            trackCursor_ = 0;
        newIndex = trackCursor_;
        // Copied out, because the list may be replaced once the lock is released.
        raceId = tracks_[newIndex].name;
    }
    LogEvent(next ? "Next Event: %s" : "Reloading Event: %s", raceId.c_str());
    if (lobbyConnected_) {
        NetComm::GetLobby().SetHostedTrack(raceId.c_str());
        NetComm::GetLobby().SetHostedGameState(Lobby::kSessionLoading);
    }
    currentEvent_ = raceId;
    if (runGame_) {
        RaceSetup::SelectTrackByRaceId(raceId.c_str());
        RaceSetup::StoreTrackInPlayerFile(&gPlayerFile);
        char category[64] = {};
        RaceSetup::GetSeasonRaceString(category, sizeof category, "Category", raceId.c_str());
        const bool hillClimb = std::strcmp(category, "HILLCLIMB") == 0;
        // Must be settled before the flags and rules below, which depend on it, and before
        // FindNextSessionPosition is asked for the first session.
        HillClimbStart::SetEnabled(hillClimb);

        // The new track may be a hill climb, whose sessions and rules differ.
        NetSessionSettings record;
        NetComm::GetSessionSettings(record);
        SetSessionFlags(settings_, sessionSettings_, hillClimb);
        // Saved here and put back after BuildSessionSettings has filled the record anew.
        const std::string name = record.GetGameName();
        NetComm::BuildSessionSettings(record);
        record.SetGameName(name);
        WriteSessionRules(record, settings_, sessionSettings_, hillClimb);
        NetComm::SetSessionSettings(record);

        const bool running = gGame.GetState() == kStateRunning;
        // The same event is already running, so it goes back to its first session without loading
        // the track again. This also happens on a normal move when the list has one track, as (0 +
        // 1) % 1 is 0 again. currentIndex_ still holds the old event here.
        if (running && newIndex == currentIndex_) {
            WriteAllResults();
            NetComm::NextSession(FindNextSessionPosition(0, HillClimbStart::IsEnabled()));
        } else {
            NetComm::ChangeSessionSettings();
            if (running) {
                // A running game is taken down before the new event is set up; the other branch
                // serves a game that is not running, such as on the first load.
                gGame.Post();
            } else {
                // Nothing of the last event may linger into the new one: no car keeps
                // its driver until the players' records load them again.
                gPlayerFile[pf::SettingsType].Set(kLoopMode);
                for (int slot = 0; slot < kLoopSlotCount; ++slot)
                    gDynMan.GetSlot(slot).GetVehicle().SetController(kControllerNone, false);
                gDynMan.RebuildVehicleList();
            }
            UpdateStatusPage();
            Options::SkipMenus();
            gGame.Setup();
            gGame.LoadSession();
        }
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    currentIndex_ = newIndex;
    // Wraps around: after index 2 of three tracks comes 0. The list is tested again because it was
    // unlocked during the load and may have been emptied.
    trackCursor_ = tracks_.empty() ? kNoEntry : (newIndex + 1) % static_cast<int>(tracks_.size());
    sessionSeconds_ = 0.0f;
    frameCounter_ = 0;
    // listMutex_ is still held during this call, so nothing reached from Restart may lock it.
    if (runGame_)
        gGame.Restart(1, false);
    return true;
}

// Moves the running event on to the session that FindNextSessionPosition picks after the current
// one.
void DedicatedServer::NextSession()
{
    // Read before the switch, because the choice of restart below needs the session being left.
    const int current = gGame.GetSessionType();
    const int position = FindNextSessionPosition(current, HillClimbStart::IsEnabled());
    sessionSeconds_ = 0.0f;
    if (!runGame_) {
        gGame.SetSessionType(position);
        return;
    }
    // Results are written before the network session moves on, so that they belong to the session
    // just ended.
    WriteAllResults();
    NetComm::NextSession(position);
    // The step from the first to the second qualifying is the one that restarts with 0; other
    // changes use 1.
    gGame.Restart(current == kSessionQualify && position == kSessionQualify2 ? 0 : 1, false);
}

// The session's length as the settings give it, in seconds; 0 for a session run by laps
// or without a length.
float DedicatedServer::SessionLengthSeconds(int type) const
{
    const Settings& s = settings_;
    // Session types not listed below, races among them, keep 0. A practice of 15 minutes gives 900
    // seconds.
    int minutes = 0;
    switch (type) {
    case kSessionPractice1: minutes = s.sessionPractice1Mins; break;
    case kSessionPractice2: minutes = s.sessionPractice2Mins; break;
    case kSessionQualify: minutes = s.sessionQualify1Mins; break;
    case kSessionQualify2: minutes = s.sessionQualify2Mins; break;
    case kSessionWarmup: minutes = s.sessionWarmupMins; break;
    case kSessionEventResults: minutes = s.sessionResultsMins; break;
    default: break;
    }
    return static_cast<float>(minutes) * 60.0f;
}

// Returns slot ids, not positions in the active list. Human here means active and not driven by
// the computer, so a slot with any other controller counts too.
std::vector<int> DedicatedServer::HumanSlots() const
{
    std::vector<int> slots;
    for (int n = 0; n < gDynMan.GetActiveCount(); ++n) {
        const Slot* slot = gDynMan.GetListEntry(n);
        if (slot && slot->IsActive() && slot->GetVehicle().GetController() != kControllerComputer)
            slots.push_back(slot->GetId());
    }
    return slots;
}

int DedicatedServer::CountHumans() const { return static_cast<int>(HumanSlots().size()); }

// A race is over when the steward reports every slot finished, with no look at the clock. The
// other types from 1 to 8 end when their time is up, provided someone is there or the competition
// mode is 1. Anything else ends when joins are closed and nobody is left.
bool DedicatedServer::IsSessionFinished(int humans) const
{
    const int type = gGame.GetSessionType();
    if (IsRaceSession(type))
        return Steward::AllSlotsFinished();
    if (type >= 1 && type <= 8)
        return sessionSeconds_ > SessionLengthSeconds(type) && (humans > 0 || settings_.competitionMode == 1);
    return !NetComm::IsAcceptingJoins() && humans == 0;
}

// Decides whether the session is over and picks the state that follows. After the end it waits 60
// seconds for a race and 20 otherwise, but acts at once when nobody is left, unless the
// competition mode is 1. It runs once per running frame and keeps its progress in
// sessionOverTimer_ and lastHumans_.
void DedicatedServer::CheckSessionOver(float seconds)
{
    const int humans = CountHumans();
    const bool qualificationMode = settings_.competitionMode == 1;
    // The game stands still while nobody is on the server. In competition mode 1 it keeps running
    // even when empty.
    if (!qualificationMode)
        gGame.SetPaused(humans == 0);
    else if (gGame.IsPaused())
        gGame.SetPaused(false);

    // True in the frame in which the last player leaves, for example from 1 to 0. It ends the
    // session even if its time is not up.
    const bool lastLeft = !qualificationMode && lastHumans_ > 0 && humans == 0;
    if (!IsSessionFinished(humans) && !lastLeft) {
        sessionOverTimer_ = 0.0f;
        lastHumans_ = humans;
        return;
    }
    int type = gGame.GetSessionType();
    const float wait = IsRaceSession(type) ? 60.0f : 20.0f;
    // The timer is reset to exactly 0, so this comparison holds just for the first frame of the
    // wait and the line is logged once.
    if (sessionOverTimer_ == 0.0f)
        LogEvent("Session over. Next Session in %.2f seconds.", static_cast<double>(wait));
    sessionOverTimer_ += seconds;
    if (humans > 0 || qualificationMode) {
        if (sessionOverTimer_ <= wait) {
            lastHumans_ = humans;
            return;
        }
    } else {
        if (runGame_)
            WriteAllResults();
        // Treating the empty server as if it had reached the event results leads to the reload
        // branch below, so the next players find the event at its beginning.
        type = kSessionEventResults;
    }
    sessionOverTimer_ = 0.0f;
    if (type == kSessionQualify || type == kSessionQualify2) {
        if (!qualificationMode) {
            state_ = kStateNextSession;
        } else {
            // In competition mode 1 the event ends with qualifying: the players are sent away and
            // the next event is loaded.
            KickEveryPlayer(kKickReasonSessionOver);
            state_ = kStateLoadNext;
        }
    } else if (type == kSessionEventResults) {
        if (humans > 0) {
            state_ = kStateLoadNext;
            // Competition mode 2 covers a single event, so the server shuts down instead of
            // loading another.
            if (settings_.competitionMode == 2) {
                KickEveryPlayer(kKickReasonSessionOver);
                state_ = kStateShutDown;
            }
        } else {
            state_ = kStateReload;
        }
    } else {
        state_ = kStateNextSession;
        // Queued while the players still hold their slots, before the next frame changes the
        // session.
        for (const int slot : HumanSlots())
            NetComm::QueueRaceWeekendResult(slot);
    }
    lastHumans_ = humans;
}

// Collects the node numbers first and kicks afterwards, so that a kick that changes the player
// list cannot disturb the walk through it. The walk starts at 1, so entry 0 is left alone.
void DedicatedServer::KickEveryPlayer(int reason)
{
    std::vector<int32_t> nodes;
    for (int index = 1; index < NetComm::GetPlayerCount(); ++index) {
        uint8_t bytes[NetPlayerInfo::kSize] = {};
        int32_t node = 0;
        if (NetComm::GetPlayerRecord(index, bytes, node))
            nodes.push_back(node);
    }
    for (const int32_t node : nodes)
        NetComm::KickNode(node, reason);
}

// Replaces the track list with the events page's queue and puts the cursor on its first track.
// Short names that are not found are dropped. If none is found the list becomes empty and the next
// LoadEvent fails, whereas an empty queue changes nothing.
void DedicatedServer::RebuildTracksFromEventsPage()
{
    const std::vector<std::string> queue = GetEventsPageQueue();
    // Pages that list nothing leave the track list as it is.
    if (queue.empty())
        return;
    std::vector<Track> tracks;
    for (const std::string& line : queue)
        if (const TrackInfo* track = RaceSetup::FindTrackByShortName(line.c_str()))
            tracks.push_back(Track{-1, track->raceId});
    // Names are looked up before the lock is taken, so the list is locked just for the swap.
    std::lock_guard<std::mutex> lock(listMutex_);
    tracks_ = std::move(tracks);
    trackCursor_ = tracks_.empty() ? kNoEntry : 0;
}

// Carries the settings into the player file, rebuilds the session record from it and asks for a
// start or a load. Without a readable session record it skips the first two and still changes the
// state.
void DedicatedServer::ApplySettings()
{
    const Settings& s = settings_;
    if (userInterface_)
        RebuildTracksFromEventsPage();
    connectionType_ = ConnectionTypeFor(s.connectionType, s.uploadSpeed);
    NetSessionSettings record;
    if (NetComm::ReadSessionSettings(record)) {
        PlayerFile& file = gPlayerFile;
        file[pf::NetConnectionType].Set(connectionType_);
        file[pf::ThrottleUpstreamOverride].Set(s.uploadSpeed);
        file[pf::Throttling].Set(true);
        file[pf::SettingsType].Set(kLoopMode);
        // A value outside 0 to 2 leaves the player file's flag rules as they were.
        if (s.flagRules >= 0 && s.flagRules <= 2)
            file.Mode(pf::FlagRules, kLoopMode).Set(s.flagRules);
        file.Mode(pf::FuelConsumptionMultiplier, kLoopMode).Set(s.fuelUsage);
        file.Mode(pf::TireWearMultiplier, kLoopMode).Set(s.tireUsage);
        file.Mode(pf::FailureRate, kLoopMode).Set(s.mechFailures);
        file[pf::RainAmount].Set(s.rainAmount);
        file.Mode(pf::Weather, kLoopMode).Set(s.weather);
        // Set before ApplyAidRules, which takes its aid limits and the lowest AI strength from the
        // player file.
        file.SetDifficulty(s.difficultyMode);
        // The allowed aids reach the record from the server's own table when it is built.
        ApplyAidRules();
        file[pf::ForceCockpitView].Set(s.forceCockpit ? 1 : 0);
        file.Mode(pf::ForcePitStop, kLoopMode).Set(sessionSettings_.forcedPitStop);
        file[pf::AllowAIControl].Set(false);
        // Super pole and closed qualifying need a qualifying session; one-lap qualifying
        // leaves no room for super pole.
        const bool superPole = sessionSettings_.superPole && s.sessionQualify1 && !s.oneLapQualify;
        file.Mode(pf::SuperPole, kLoopMode).Set(superPole);
        file[pf::ClosedMPQualifySessions].Set(s.sessionQualify1 && s.closedQualification);
        // One more than the players allowed, as the server has a player record of its own: 20
        // players give 21. The lobby is told the plain number.
        file[pf::MaxMPPlayers].Set(s.maxPlayers + 1);
        file.Mode(pf::Opponents, kLoopMode).Set(s.maxAiPlayers);
        file.Mode(pf::DamageMultiplier, kLoopMode).Set(s.damageMultiplier);
        // s refers to settings_, so this is the strength that ApplyAidRules has just brought into
        // range.
        file[pf::AIDriverStrength].Set(s.aiStrength);

        const std::string built = record.GetGameName();
        NetComm::BuildSessionSettings(record);
        // The name falls back from the settings to the one already in the record, and last to a
        // fixed text, so the record is not left without one.
        std::string name = s.raceName.substr(0, kMaxServerName);
        if (name.empty())
            name = built;
        if (name.empty())
            name = "My Server";
        record.SetGameName(name);
        WriteSessionRules(record, s, sessionSettings_, HillClimbStart::IsEnabled());
        NetComm::SetPassword(s.password.c_str());
        NetComm::SetSessionSettings(record);
    }
    // An idle server goes through Start first. From any other state the next track is loaded,
    // which is how new settings reach a server that is already running.
    state_ = state_ == kStateIdle ? kStateStart : kStateLoadNext;
    if (!autoStart_)
        WriteIni();
}

void DedicatedServer::ApplyAidRules()
{
    // Automatic gears and clutch are allowed at every level; the level rules over the rest.
    for (const int aid : {kAidThrottleControl, kAidAntilockBrakes, kAidStabilityControl})
        if (gPlayerFile.GetAidLimit(aid, nullptr, true) == 0)
            sessionSettings_.aidAllowed[aid] = false;
    constexpr int kAutoShift = 3;
    constexpr int kAutoClutch = 4;
    // Automatic gears bring the automatic clutch with them, but not the other way round.
    if (sessionSettings_.aidAllowed[kAutoShift])
        sessionSettings_.aidAllowed[kAutoClutch] = true;
    // Passing the current value back looks idle, but it checks the strength against the minimum of
    // the difficulty now set.
    SetAiStrength(settings_.aiStrength);
    ShowAidChecks();
}

void DedicatedServer::SetAiStrength(int strength)
{
    int minimum = kDefaultMinAiStrength;
    if (const ConfigNode* node = gPlayerFile.GetDifficultyPresetKey("AIStrength"))
        minimum = std::atoi(node->GetValue());
    // The inner minimum keeps the lower bound from exceeding the upper one when the preset asks
    // for more than kMaxAiStrength; std::clamp is undefined for crossed bounds.
    settings_.aiStrength = std::clamp(strength, std::min(minimum, kMaxAiStrength), kMaxAiStrength);
}

// Fills the car filter and the track list before the server starts. The filter comes from hex text
// in the settings, with a default class when that yields no entry.
void DedicatedServer::LoadCarFilterAndTracks()
{
    CarSelection cars;
    if (!settings_.filter.empty()) {
        bool sound = false;
        const std::vector<uint8_t> bytes = DecodeHex(settings_.filter, &sound);
        int resolved = 0;
        // Bad hex, no bytes and a non-empty result from DecodeBytes are treated alike: a filter
        // read in part is dropped as a whole rather than applied with gaps.
        if (!sound || bytes.empty() ||
            !cars.DecodeBytes(bytes.data(), static_cast<int>(bytes.size()), &resolved).empty()) {
            TRACE(1, "The server's car filter could not be read in full: every car is allowed");
            cars.Clear();
        }
        CarClassManager::NormalizeSelection(cars);
    }
    // Also reached after an unreadable filter, so the default class applies then too if the class
    // tree has it. If it does not, no entry exists and the current filter stays as it is.
    if (cars.CountEntries() == 0 && CarClassManager::FindClass(kDefaultServerClass))
        cars.AddEntry(kDefaultServerClass, true);
    if (cars.CountEntries() > 0)
        CarClassManager::SetCurrentFilter(cars);

    TrackFilterList filter;
    filter.Build();
    std::lock_guard<std::mutex> lock(listMutex_);
    // Tracks that are already listed take precedence. The full set from the track filter is used
    // for an empty list, leaving out tracks without a race id.
    if (tracks_.empty())
        for (int n = 0; n < filter.GetCount(); ++n)
            if (const char* raceId = RaceSetup::GetTrackRaceId(filter.GetItemAt(n)->trackIndex))
                tracks_.push_back(Track{-1, raceId});
    trackCursor_ = tracks_.empty() ? kNoEntry : 0;
}

} // namespace tarn
