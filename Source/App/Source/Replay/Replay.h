#pragma once
// Replays and ghosts, and the telemetry log. The message record and its pools are in
// NetMessage.h.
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
    // What the replay being played recorded: its lap count and start time of day (-1
    // when it recorded none), and whether its lap searches include the current lap.
    static int32_t GetRecordedLapCount();
    static float GetRecordedTimeOfDay();
    static bool CountsCurrentLap();
    // While a replay plays: whether it is held still, and its time since playback
    // started.
    static bool IsPlaybackHeld();
    static float GetElapsedTime();
    // While suspended (a session's rest is being simulated), the replay writer records
    // nothing; cleared with the mode.
    static void SetRecordingSuspended(bool suspended);
    static bool IsRecordingSuspended();
};

class TelemetryLog {
public:
    static void Open();
    static void Close();
};

} // namespace tarn
