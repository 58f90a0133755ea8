#include "App/Source/Replay/Replay.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
int32_t gReplayMode = ReplayManager::kModeOff;
bool gRecordingSuspended = false;
}

void ReplayManager::ResetMode()
{
    gReplayMode = kModeOff;
    gRecordingSuspended = false;
}
int32_t ReplayManager::GetMode() { return gReplayMode; }
void ReplayManager::SetMode(int32_t mode) { gReplayMode = mode; }
bool ReplayManager::IsPlaying() { return gReplayMode == kModePlayback; }
void ReplayManager::LoadDriverDuelRecords() { TRACE(2, "Entered ReplayManager::LoadDriverDuelRecords()"); }
void ReplayManager::LoadForPlayback() {}
void ReplayManager::SetupGhosts() {}
void ReplayManager::BeginSession() { TRACE(2, "Entered ReplayManager::BeginSession()"); }
void ReplayManager::StartAttempt(int) {}
void ReplayManager::EndSession() { TRACE(2, "Entered ReplayManager::EndSession()"); }
void ReplayManager::EndAttempts() {}
void ReplayManager::Exit() { TRACE(2, "Entered ReplayManager::Exit()"); }
void ReplayManager::PlaybackStep() {}
void ReplayManager::GhostPlaybackStep() {}
void ReplayManager::RecordStep() {}
void ReplayManager::RecordFrame() {}
void ReplayManager::GhostFrame() {}

int32_t ReplayManager::GetRecordedLapCount() { return -1; }
float ReplayManager::GetRecordedTimeOfDay() { return -1.0f; }
bool ReplayManager::CountsCurrentLap() { return false; }

void ReplayManager::StopPlayback()
{
    if (gReplayMode == kModePlayback)
        gReplayMode = kModeOff;
}

void TelemetryLog::Open() {}
void TelemetryLog::Close() {}

// The playback clock comes with replay playback; until then a replay neither holds nor
// advances.
bool ReplayManager::IsPlaybackHeld() { return false; }
float ReplayManager::GetElapsedTime() { return 0.0f; }

// The replay writer comes with recording; it reads the mark before writing a record.
void ReplayManager::SetRecordingSuspended(bool suspended) { gRecordingSuspended = suspended; }
bool ReplayManager::IsRecordingSuspended() { return gRecordingSuspended; }

} // namespace tarn
