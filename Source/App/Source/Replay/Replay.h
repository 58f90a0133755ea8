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
    // The playback clock comes with replay playback; until then the time is what was set.
    static void SetElapsedTime(float seconds);
    // A time-attack context: a time trial, a driver duel, or a replay recorded in a time
    // trial. There the human-driven slots (the attempts and their ghosts) are left out
    // of the cars a spectator steps through. The session set-up and the replay loader
    // will mark both; until then they hold what was set, and ResetMode clears them.
    static bool IsTimeAttackContext();
    static void SetTimeAttackContext(bool on);
    static bool IsSlotHumanDriven(int32_t slot);
    static void SetSlotHumanDriven(int32_t slot, bool human);
    // While suspended (a session's rest is being simulated), the replay writer records
    // nothing; cleared with the mode.
    static void SetRecordingSuspended(bool suspended);
    static bool IsRecordingSuspended();

    // The time-trial and driver-duel attempts and their ghosts. Recording and ghost
    // playback come with the replay recorder; until then these hold plain state that
    // the lap timing reads and writes.
    static constexpr int kGhosts = 2;
    struct GhostState {
        bool ghostLoaded[kGhosts] = {false, false};
        bool ghostEmpty[kGhosts] = {true, true};
        float ghostLength[kGhosts] = {0.0f, 0.0f};
        // Set when a driver duel runs against a challenge lap.
        bool challenge = false;
        float challengeLength = 0.0f;
        // The opponent whose driver-duel record a beaten challenge raises.
        char opponent[64] = {};
        float attemptLength = 0.0f;
        float ghostGap = -1000.0f;
        float ghostPlaybackStart = 0.0f;
        float ghostCrossingTime = 0.0f;
        int attempts = 0;
        int saves = 0;
        int ghostRestarts = 0;
        float duelEndPause = 0.0f;
    };
    static GhostState& Ghosts();
    static void StartGhostPlayback(float offset);
    // Saves a recording: 0 and 1 the ghosts, 2 the attempt.
    static constexpr int kAttemptRecording = 2;
    static void Save(int recording);
    static float GetLength(int recording);
    static void ResetGhosts();

    // Watching a saved replay, as the overlays read it. The replay viewer sets these as
    // it runs; until it comes they hold what was set, and ResetViewing clears them.
    // A session started from a saved replay (not the instant replay of a race).
    static bool IsViewingSession();
    static void SetViewingSession(bool viewing);
    // The playback speed: 1 is real time.
    static float GetRate();
    static void SetRate(float rate);
    // 1 while the replay screen shows its border picture.
    static uint8_t GetBorderFlag();
    static void SetBorderFlag(uint8_t flag);
    // The replay screen's current page: its name and vertical offset in pixels.
    static void SetScreenPage(const char* name, float offset);
    static const char* GetScreenPageName();
    static float GetScreenPageOffset();
    static void ResetViewing();
};

class TelemetryLog {
public:
    static void Open();
    static void Close();
    // A timing-line crossing of the player's car in the log.
    static void MarkLine(int line, float segmentTime);
    static int GetLastMarkedLine();
    static float GetLastMarkedTime();
    static void Reset();
};

} // namespace tarn
