#include "App/Source/Replay/Replay.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
int32_t gReplayMode = ReplayManager::kModeOff;
}

void ReplayManager::ResetMode() { gReplayMode = kModeOff; }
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

void ReplayManager::StopPlayback()
{
    if (gReplayMode == kModePlayback)
        gReplayMode = kModeOff;
}

MessageRing& MessageRing::Pending()
{
    static MessageRing ring;
    return ring;
}

MessageRing& MessageRing::General()
{
    static MessageRing ring;
    return ring;
}

void MessageRing::Process()
{
    count_ = 0;
}

void TelemetryLog::Open() {}
void TelemetryLog::Close() {}

} // namespace tarn
