#include "App/Source/Replay/Replay.h"

#include <algorithm>
#include <iterator>

#include "Framework/Trace.h"

namespace tarn {

namespace {
int32_t gReplayState = ReplayManager::kStateOff;
bool gRecordingSuspended = false;
ReplayManager::GhostState gGhosts;
float gElapsedTime = 0.0f;
bool gTimeAttack = false;
// One flag per slot id (0..104).
bool gHumanDriven[105] = {};
}

void ReplayManager::ClearState()
{
    gReplayState = kStateOff;
    gRecordingSuspended = false;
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
}
void ReplayManager::LoadForPlayback() {}
void ReplayManager::SetupGhosts() {}
void ReplayManager::BeginSession() { TRACE(2, "Entered ReplayManager::BeginSession()"); }
void ReplayManager::StartAttempt(int) { ++gGhosts.attempts; }
void ReplayManager::EndSession() { TRACE(2, "Entered ReplayManager::EndSession()"); }
void ReplayManager::EndAttempts() {}
void ReplayManager::DeleteTempFile() { TRACE(2, "Entered ReplayManager::DeleteTempFile()"); }
void ReplayManager::PlaybackStep() {}
void ReplayManager::GhostPlaybackStep() {}
void ReplayManager::RecordIncoming() {}
void ReplayManager::Frame() {}
void ReplayManager::GhostFrame() {}

int32_t ReplayManager::GetRecordedLapCount() { return -1; }
float ReplayManager::GetRecordedTimeOfDay() { return -1.0f; }
bool ReplayManager::CountsCurrentLap() { return false; }

void ReplayManager::StopPlayback()
{
    if (gReplayState == kStatePlayback)
        gReplayState = kStateOff;
}

void TelemetryLog::Open() {}
void TelemetryLog::Close() {}

namespace {
struct LineMark {
    int line = -1;
    float time = 0.0f;
};
LineMark gLastMark;
} // namespace

void TelemetryLog::MarkLine(int line, float segmentTime) { gLastMark = {line, segmentTime}; }
int TelemetryLog::GetLastMarkedLine() { return gLastMark.line; }
float TelemetryLog::GetLastMarkedTime() { return gLastMark.time; }
void TelemetryLog::Reset() { gLastMark = LineMark{}; }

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

// The replay writer comes with recording; it reads the mark before writing a record.
void ReplayManager::SuspendRecording(bool suspended) { gRecordingSuspended = suspended; }
bool ReplayManager::IsRecordingSuspended() { return gRecordingSuspended; }

} // namespace tarn
