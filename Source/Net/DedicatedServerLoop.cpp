// The dedicated server's loop: the start, the events of the track list, the sessions of
// each event, the move on when a session is over, and the stop.
#include "Net/DedicatedServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"
#include "Net/NetAdminServer.h"
#include "Net/NetPlayerInfo.h"
#include "Net/NetSessionSettings.h"
#include "Net/PipeServer.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr float kMaxCarry = 0.5f;
constexpr int kSlotCount = 104;
constexpr int kKickReasonSessionOver = 25;
constexpr int kPriorityBelowNormal = 10;
constexpr int kPriorityNormal = 0;
constexpr const char* kCompetitionPasswordMessage = "Please provide a password for the competition. Press OK to exit.";

volatile std::sig_atomic_t gStopRequested = 0;

void SetPriority(int nice) { setpriority(PRIO_PROCESS, 0, nice); } // best effort

void WriteAllResults()
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        Steward::WriteSlotResults(slot, false, false);
    Steward::CloseResults(false);
}

void PipeHandler(const char* request, char* answer, int* answerLength, void* context)
{
    const int length = request ? static_cast<int>(strnlen(request, PipeServer::kMessageBytes)) : 0;
    DedicatedServer::ExecuteStatusCommand(request, length, answer, PipeServer::kMessageBytes, answerLength, context);
}

} // namespace

void DedicatedServer::RequestStop() { gStopRequested = 1; }
bool DedicatedServer::IsStopRequested() { return gStopRequested != 0; }
void DedicatedServer::ClearStopRequest() { gStopRequested = 0; }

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
    Clock::time_point last = Clock::now();
    float carry = 0.0f;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const float lap = std::chrono::duration<float>(now - last).count();
        last = now;
        if (!Pass(lap, carry))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!autoStart_) {
        WriteIni();
        SaveBanList();
    }
    pipe_.reset();
    return true;
}

// One pass of the loop with the time since the previous one; a frame runs once a 60th of
// a second has gathered. False when the loop ends.
bool DedicatedServer::Pass(float seconds, float& carry)
{
    NetAdminServer::Instance().Update(seconds);
    StepShutdown(seconds);
    // A signal closes the server as closing its pages would.
    if (IsStopRequested())
        SetWindowState(3);
    carry += seconds;
    bool running = true;
    if (carry >= kFrameSeconds) {
        const float step = carry;
        carry = std::min(carry - kFrameSeconds, kMaxCarry);
        ProcessCommands();
        running = RunFrame(std::min(step, kFrameSeconds + kMaxCarry));
    }
    profilerReset_ = false;
    profilerLog_ = false;
    return running;
}

bool DedicatedServer::Init()
{
    LoadCarFilterAndTracks();
    RegisterAdminCommands();
    const NetCommandLine& line = NetComm::GetCommandLine();
    if (!line.pipeName.empty()) {
        pipe_ = std::make_unique<PipeServer>();
        pipe_->SetHandler(&PipeHandler, this);
        if (!pipe_->Start(line.pipeName.c_str()))
            TRACE(1, "The server's pipe \"%s\" could not be opened", line.pipeName.c_str());
    }
    if (autoStart_)
        state_ = kStateStart;
    return true;
}

bool DedicatedServer::RunFrame(float seconds)
{
    ++frameCounter_;
    const int window = GetWindowState();
    if ((window == 3 || window == 4) && (state_ == kStateIdle || state_ == kStateRunning))
        state_ = kStateShutDown;
    switch (state_) {
    case kStateStart:
        return Start();
    case kStateLoadNext:
    case kStateReload:
        if (LoadEvent(state_ == kStateLoadNext)) {
            // Loading runs below normal priority; the race itself at normal.
            SetPriority(kPriorityNormal);
            Options::SetMenuActive(true);
            state_ = kStateRunning;
        } else {
            TRACE(1, "The server has no event to load and stops");
            exitStatus_ = 1;
            state_ = kStateShutDown;
        }
        return true;
    case kStateNextSession:
        NextSession();
        state_ = kStateRunning;
        LogEvent("Session change: %s", GetSessionName(gGame.GetSessionType(), true, false));
        return true;
    case kStateRunning:
        uptime_ += seconds;
        sessionSeconds_ += seconds;
        if (runGame_ && gGame.RunFrame() == 1)
            return false;
        CheckSessionOver(seconds);
        return true;
    case kStateShutDown:
        if (runGame_ && gGame.GetState() != kStateMenus)
            gGame.Post();
        return false;
    default:
        return true;
    }
}

bool DedicatedServer::Start()
{
    state_ = kStateLoadNext;
    SetPriority(kPriorityBelowNormal);
    Settings& s = settings_;
    serverName_ = s.raceName.empty() ? "Unnamed server" : s.raceName;

    NetSessionSettings record;
    NetComm::BuildSessionSettings(record);
    record.SetGameName(serverName_.substr(0, 25));
    record.SetFlag(0, true);
    record.SetU8(NetSessionSettings::kCollisionByte, s.enableCollisions ? 1 : 0);
    int port = 0;
    if (runGame_ && !NetComm::HostSession(record, NetComm::GetPassword(), &port)) {
        TRACE(1, "The server could not host its session and stops");
        exitStatus_ = 1;
        state_ = kStateShutDown;
        return true;
    }
    udpPort_ = port;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        trackCursor_ = tracks_.empty() ? kNoEntry : 0;
        currentEvent_ = tracks_.empty() ? std::string() : tracks_.front().name;
    }
    NetPlayerInfo own;
    own.SetDriverName("[Server]");
    NetComm::SetOwnPlayerInfo(own.Bytes());
    ApplySettings();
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
    return true;
}

bool DedicatedServer::LoadEvent(bool next)
{
    std::string raceId;
    int newIndex = 0;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        if (tracks_.empty())
            return false;
        if (!next)
            trackCursor_ = std::min(currentIndex_, static_cast<int>(tracks_.size()) - 1);
        if (trackCursor_ < 0 || trackCursor_ >= static_cast<int>(tracks_.size()))
            trackCursor_ = 0;
        newIndex = trackCursor_;
        raceId = tracks_[newIndex].name;
    }
    LogEvent(next ? "Next Event: %s" : "Reloading Event: %s", raceId.c_str());
    currentEvent_ = raceId;
    if (runGame_) {
        RaceSetup::SelectTrackByRaceId(raceId.c_str());
        RaceSetup::StoreTrackInPlayerFile(&gPlayerFile);
        char category[64] = {};
        RaceSetup::GetSeasonRaceString(category, sizeof category, "Category", raceId.c_str());
        HillClimbStart::SetEnabled(std::strcmp(category, "HILLCLIMB") == 0);

        const bool running = gGame.GetState() == kStateRunning;
        if (running && newIndex == currentIndex_) {
            WriteAllResults();
            NetComm::NextSession(FindNextSessionPosition(0, HillClimbStart::IsEnabled()));
        } else {
            NetComm::ChangeSessionSettings();
            if (running)
                gGame.Post();
            Options::SkipMenus();
            gGame.Setup();
            gGame.LoadSession();
        }
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    currentIndex_ = newIndex;
    trackCursor_ = tracks_.empty() ? kNoEntry : (newIndex + 1) % static_cast<int>(tracks_.size());
    sessionSeconds_ = 0.0f;
    frameCounter_ = 0;
    if (runGame_)
        gGame.Restart(1, false);
    return true;
}

void DedicatedServer::NextSession()
{
    const int current = gGame.GetSessionType();
    const int position = FindNextSessionPosition(current, HillClimbStart::IsEnabled());
    sessionSeconds_ = 0.0f;
    if (!runGame_) {
        gGame.SetSessionType(position);
        return;
    }
    WriteAllResults();
    NetComm::NextSession(position);
    gGame.Restart(current == kSessionQualify && position == kSessionQualify2 ? 0 : 1, false);
}

// The session's length as the settings give it, in seconds; 0 for a session run by laps
// or without a length.
float DedicatedServer::SessionLengthSeconds(int type) const
{
    const Settings& s = settings_;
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

int DedicatedServer::CountHumans() const
{
    int humans = 0;
    for (int n = 0; n < gDynMan.GetActiveCount(); ++n) {
        const Slot* slot = gDynMan.GetListEntry(n);
        if (slot && slot->IsActive() && slot->GetVehicle().GetController() != kControllerComputer)
            ++humans;
    }
    return humans;
}

bool DedicatedServer::IsSessionFinished(int humans) const
{
    const int type = gGame.GetSessionType();
    if (IsRaceSession(type))
        return Steward::AllSlotsFinished();
    if (type >= 1 && type <= 8)
        return sessionSeconds_ > SessionLengthSeconds(type) && (humans > 0 || settings_.competitionMode == 1);
    return !NetComm::IsAcceptingJoins() && humans == 0;
}

void DedicatedServer::CheckSessionOver(float seconds)
{
    const int humans = CountHumans();
    const bool qualificationMode = settings_.competitionMode == 1;
    if (!qualificationMode)
        gGame.SetPaused(humans == 0);
    else if (gGame.IsPaused())
        gGame.SetPaused(false);

    const bool lastLeft = !qualificationMode && lastHumans_ > 0 && humans == 0;
    if (!IsSessionFinished(humans) && !lastLeft) {
        sessionOverTimer_ = 0.0f;
        lastHumans_ = humans;
        return;
    }
    int type = gGame.GetSessionType();
    const float wait = IsRaceSession(type) ? 60.0f : 20.0f;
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
        type = kSessionEventResults;
    }
    sessionOverTimer_ = 0.0f;
    if (type == kSessionQualify || type == kSessionQualify2) {
        if (!qualificationMode) {
            state_ = kStateNextSession;
        } else {
            KickEveryPlayer(kKickReasonSessionOver);
            state_ = kStateLoadNext;
        }
    } else if (type == kSessionEventResults) {
        if (humans > 0) {
            state_ = kStateLoadNext;
            if (settings_.competitionMode == 2) {
                KickEveryPlayer(kKickReasonSessionOver);
                state_ = kStateShutDown;
            }
        } else {
            state_ = kStateReload;
        }
    } else {
        state_ = kStateNextSession;
    }
    lastHumans_ = humans;
}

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

void DedicatedServer::ApplySettings()
{
    const Settings& s = settings_;
    NetSessionSettings record;
    if (NetComm::ReadSessionSettings(record)) {
        gPlayerFile[pf::MaxMPPlayers].Set(s.maxPlayers + 1);
        gPlayerFile.Mode(pf::Opponents, kModeMultiplayer).Set(s.maxAiPlayers);
        gPlayerFile[pf::Throttling].Set(true);
        NetComm::BuildSessionSettings(record);
        std::string name = s.raceName.substr(0, 25);
        if (name.empty())
            name = record.GetGameName();
        if (name.empty())
            name = "My Server";
        record.SetGameName(name);
        NetComm::SetPassword(s.password.c_str());
        NetComm::SetSessionSettings(record);
    }
    connectionType_ = ConnectionTypeFor(s.connectionType, s.uploadSpeed);
    state_ = state_ == kStateIdle ? kStateStart : kStateLoadNext;
    if (!autoStart_)
        WriteIni();
}

void DedicatedServer::LoadCarFilterAndTracks()
{
    std::lock_guard<std::mutex> lock(listMutex_);
    if (tracks_.empty())
        for (int i = 0; i < RaceSetup::GetTrackCount(); ++i)
            if (const char* raceId = RaceSetup::GetTrackRaceId(i))
                tracks_.push_back(Track{-1, raceId});
    trackCursor_ = tracks_.empty() ? kNoEntry : 0;
}

} // namespace tarn
