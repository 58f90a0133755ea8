#include "App/Source/Replay/Replay.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/dynman.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {
int32_t gReplayState = ReplayManager::kStateOff;
bool gGate1 = false;
bool gGate2 = false;
bool gOverlayOn = true;
std::unique_ptr<Replay> gReplay;
ReplayManager::GhostState gGhosts;
float gElapsedTime = 0.0f;
bool gTimeAttack = false;
// One flag per slot id (0..104).
bool gHumanDriven[105] = {};

bool RecordingWanted() { return gPlayerFile[pf::RecordReplays].Get() || gPlayerFile[pf::RecordHotlaps].Get(); }

// The driving school records nothing while its in-race menu is open.
bool DrivingSchoolMenuOpen()
{
    return gPlayerFile.GetGameMode() == kModeDrivingSchool && Options::IsMenuActive();
}

void OpenRecording()
{
    Replay& replay = ReplayManager::GetReplay();
    if (!replay.Open(ReplayManager::MakeReplayFileName().c_str(), true))
        gReplayState = ReplayManager::kStateOff;
    replay.Reset();
    replay.SetQuality(gPlayerFile[pf::ReplayQuality].Get());
}

// Opens one gate; when it was closed and the other is open, the recording starts anew.
void OpenGate(bool& gate, bool other)
{
    if (gate)
        return;
    gate = true;
    if (other && gReplayState == ReplayManager::kStateRecord) {
        ReplayManager::GetReplay().Restart();
    }
}
}

void ReplayManager::ClearState()
{
    gReplayState = kStateOff;
    GetReplay().SuspendRecording(false);
    gElapsedTime = 0.0f;
    gTimeAttack = false;
    std::fill(std::begin(gHumanDriven), std::end(gHumanDriven), false);
}
int32_t ReplayManager::GetState() { return gReplayState; }
void ReplayManager::SetState(int32_t state) { gReplayState = state; }
bool ReplayManager::IsPlaybackState() { return gReplayState == kStatePlayback; }
bool ReplayManager::IsInstantReplayShown() { return false; }
void ReplayManager::LoadDriverDuelRecords() { TRACE(2, "Entered ReplayManager::LoadDriverDuelRecords()"); }
void ReplayManager::Setup()
{
    if (gReplayState == kStatePlayback)
        LoadForPlayback();
    else
        gReplayState = AutoLaunch::IsRunningQuickRaceOrReplay() || !RecordingWanted() ? kStateOff : kStateRecord;
    gOverlayOn = true;
}
void ReplayManager::LoadForPlayback() {}
void ReplayManager::SetupGhosts() {}
void ReplayManager::BeginSession()
{
    gGate1 = gGate2 = false;
    if (NetComm::IsNetworked()) {
        if (NetComm::IsHost())
            gGate1 = gGate2 = true;
        gReplayState = RecordingWanted() ? kStateRecord : kStateOff;
    } else {
        gGate1 = gGate2 = true;
    }
    if (gReplayState == kStateRecord)
        OpenRecording();
    gOverlayOn = true;
}
void ReplayManager::StartAttempt(int) { ++gGhosts.attempts; }
void ReplayManager::EndSession()
{
    Replay& replay = GetReplay();
    if (gReplayState == kStateRecord && gPlayerFile[pf::RecordHotlaps].Get())
        replay.SaveHotLap();
    replay.End(gPlayerFile[pf::RecordReplays].Get() != 0, nullptr);
}
void ReplayManager::EndAttempts() {}
void ReplayManager::DeleteTempFile()
{
    if (gReplay)
        gReplay->DeleteTempFile();
}
void ReplayManager::PlaybackStep() {}
void ReplayManager::GhostPlaybackStep() {}
void ReplayManager::RecordIncoming()
{
    if (gReplayState != kStateRecord || IsInstantReplayShown() || DrivingSchoolMenuOpen())
        return;
    GetReplay().RecordFrame(&IncomingMessages(), nullptr, SessionClock::Seconds(), false);
}

void ReplayManager::Frame()
{
    if (gReplayState != kStateRecord)
        return;
    if (gGate1 && gGate2 && !gGame.IsPaused() && !DrivingSchoolMenuOpen())
        GetReplay().RecordFrame(&OutgoingMessages(), &gDynMan, SessionClock::Seconds(), false);
    // The instant replay's trigger comes with the instant replay.
}

void ReplayManager::OpenGate1() { OpenGate(gGate1, gGate2); }
void ReplayManager::OpenGate2() { OpenGate(gGate2, gGate1); }
bool ReplayManager::IsGate1Open() { return gGate1; }
bool ReplayManager::IsGate2Open() { return gGate2; }
bool ReplayManager::IsOverlayOn() { return gOverlayOn; }
void ReplayManager::SetOverlayOn(bool on) { gOverlayOn = on; }

Replay& ReplayManager::GetReplay()
{
    if (!gReplay)
        gReplay = std::make_unique<Replay>(kReplayKindSession);
    return *gReplay;
}

void ReplayManager::Save(bool save, const char* newSaveName) { GetReplay().End(save, newSaveName); }
float ReplayManager::GetLength() { return GetReplay().GetEndTime() - GetReplay().GetStartTime(); }
float ReplayManager::GetStartTime() { return GetReplay().GetStartTime(); }
float ReplayManager::GetEndTime() { return GetReplay().GetEndTime(); }

bool ReplayManager::IsEnhancedReplayOn()
{
    return gGame.IsFeatureEnabled("ENHANCEDREPLAY") && gPlayerFile[pf::ReplayQuality].Get() == 4;
}

bool ReplayManager::IsEnhancedReplayOn(const Replay& replay)
{
    return gGame.IsFeatureEnabled("ENHANCEDREPLAY") && replay.GetQuality() == 4;
}

void ReplayManager::SaveHotLap()
{
    if (gPlayerFile[pf::RecordHotlaps].Get())
        GetReplay().SaveHotLap();
}

void ReplayManager::SaveInstantReplay()
{
    if (gGame.IsFeatureEnabled("INSTANTREPLAYSAVE"))
        GetReplay().SaveInstantReplay();
}

void ReplayManager::Shutdown()
{
    DeleteTempFile();
    gReplay.reset();
    gReplayState = kStateOff;
    gGate1 = gGate2 = false;
    gOverlayOn = true;
}
void ReplayManager::GhostFrame() {}

int32_t ReplayManager::GetRecordedLapCount() { return -1; }
float ReplayManager::GetRecordedTimeOfDay() { return -1.0f; }
bool ReplayManager::CountsCurrentLap() { return false; }

void ReplayManager::StopPlayback()
{
    if (gReplayState == kStatePlayback)
        gReplayState = kStateOff;
}

namespace {
struct LineMark {
    int line = -1;
    float time = 0.0f;
};
LineMark gLastMark;
std::vector<std::string> gTelemetryOpened;
} // namespace

void TelemetryLog::Open() { gTelemetryOpened.emplace_back(gPlayerFile[pf::DataAcquisitionFile].Get()); }
void TelemetryLog::Close() {}
const std::vector<std::string>& TelemetryLog::GetOpenedFiles() { return gTelemetryOpened; }

void TelemetryLog::MarkLine(int line, float segmentTime) { gLastMark = {line, segmentTime}; }
int TelemetryLog::GetLastMarkedLine() { return gLastMark.line; }
float TelemetryLog::GetLastMarkedTime() { return gLastMark.time; }
void TelemetryLog::Reset()
{
    gLastMark = LineMark{};
    gTelemetryOpened.clear();
}

ReplayManager::GhostState& ReplayManager::Ghosts() { return gGhosts; }

void ReplayManager::StartGhostPlayback(float offset)
{
    gGhosts.ghostPlaybackStart = offset;
    ++gGhosts.ghostRestarts;
}

void ReplayManager::Save(int recording)
{
    ++gGhosts.saves;
    if (recording >= 0 && recording < kGhosts) {
        gGhosts.ghostLength[recording] = gGhosts.attemptLength;
        gGhosts.ghostEmpty[recording] = false;
    }
}

float ReplayManager::GetLength(int recording)
{
    if (recording >= 0 && recording < kGhosts)
        return gGhosts.ghostLength[recording];
    return recording == kAttemptRecording ? gGhosts.attemptLength : 0.0f;
}

void ReplayManager::ResetGhosts() { gGhosts = GhostState{}; }

// The playback clock comes with replay playback; until then a replay neither holds nor
// advances.
bool ReplayManager::IsPlaybackHeld() { return false; }
float ReplayManager::GetElapsedTime() { return gElapsedTime; }
void ReplayManager::SetElapsedTime(float seconds) { gElapsedTime = seconds; }

bool ReplayManager::IsTimeAttackContext() { return gTimeAttack; }
void ReplayManager::SetTimeAttackContext(bool on) { gTimeAttack = on; }
bool ReplayManager::IsSlotHumanDriven(int32_t slot)
{
    if (slot < 0 || slot >= static_cast<int32_t>(std::size(gHumanDriven)))
        return false;
    return gHumanDriven[slot];
}
void ReplayManager::SetSlotHumanDriven(int32_t slot, bool human)
{
    if (slot >= 0 && slot < static_cast<int32_t>(std::size(gHumanDriven)))
        gHumanDriven[slot] = human;
}

void ReplayManager::SuspendRecording(bool suspended) { GetReplay().SuspendRecording(suspended); }
bool ReplayManager::IsRecordingSuspended() { return GetReplay().IsRecordingSuspended(); }

} // namespace tarn
