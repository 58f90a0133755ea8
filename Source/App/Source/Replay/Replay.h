#pragma once
// Replays and ghosts, the message rings of 852-byte records, and the telemetry log.
#include <cstdint>

namespace tarn {

class ReplayManager {
public:
    enum Mode : int32_t { kModeOff = 0, kModeRecord = 1, kModePlayback = 2 };

    static void ResetMode();
    static int32_t GetMode();
    static void SetMode(int32_t mode);
    static bool IsPlaying();
    static void LoadDriverDuelRecords();
    static void LoadForPlayback();
    static void SetupGhosts();
    static void BeginSession();
    static void StartAttempt(int attempt);
    static void EndSession();
    static void EndAttempts();
    static void Exit();
    static void PlaybackStep();
    static void GhostPlaybackStep();
    static void RecordStep();
    static void RecordFrame();
    static void GhostFrame();
    static void StopPlayback();
};

// Queued messages handled once per frame; two rings (vehicle states and general).
class MessageRing {
public:
    static MessageRing& Pending();
    static MessageRing& General();
    void Process();
    int GetCount() const { return count_; }

private:
    int count_ = 0;
};

class TelemetryLog {
public:
    static void Open();
    static void Close();
};

} // namespace tarn
