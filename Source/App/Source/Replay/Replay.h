#pragma once
// Replays and ghosts; the telemetry log is in TelemetryLog.h, the message record and its
// pools in NetMessage.h.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct GhostInfo;
class NetMessage;
class Replay;

class ReplayManager {
public:
    // What the manager does with the session: nothing, record it, or play a file (also
    // while an instant replay is shown).
    enum State : int32_t { kStateOff = 0, kStateRecord = 1, kStatePlayback = 2 };

    // The game's set-up on entering the menus: back to state 0.
    static void ClearState();
    static int32_t GetState();
    static void SetState(int32_t state);
    static bool IsPlaybackState();
    // While an instant replay is shown the state is 2 as well; the instant replay sets it.
    static bool IsInstantReplayShown();
    // Session load: a chosen file is loaded for playback, otherwise the session may be
    // recorded.
    static void Setup();
    static void LoadForPlayback();
    // Session (re)start: decides whether the session is recorded and opens the
    // recording under the automatic name.
    static void BeginSession();
    // Holds the recording: nothing more is recorded until the next BeginSession.
    static void HoldRecording();
    static bool IsRecordingHeld();
    // Session end: the hot lap, then the recording saved (with "Record Replays" on) and
    // its event file deleted. The state is kept.
    static void EndSession();
    // Program end: the recording's temporary event file goes.
    static void DeleteTempFile();
    // Program start: removes what a program stopped while it recorded or saved left
    // behind: the partial files ("*.part") of the replay and time-attack folders and the
    // event files of the temporary folder. Only regular files are removed, never what a
    // link names. Call it holding the user folder's instance lock, once the
    // configuration names the folders. The number of files removed.
    static int RemoveLeftoverFiles();
    // Early in each frame while a file plays: the keys or the mode word move the clock,
    // then the playback update.
    static void UpdatePlayback();
    // After the network receive step, and after the send step.
    static void RecordIncoming();
    static void Frame();
    // The instant replay: from the in-race menu (when recording offline), from the
    // control in the race frame, and the modal loop of a length in seconds (clamped to
    // 10..180). The key command of its loop: the replay keys, else the mode word's.
    static void StartInstantReplay();
    static void InstantReplayTrigger();
    static void RunInstantReplay(float length);
    static int ReadInstantReplayKeys();

    // The two record gates: a network session records only once both are open. Opening
    // the second one starts the recording anew; opening an open gate does nothing.
    static void OpenGate1();
    static void OpenGate2();
    static bool IsGate1Open();
    static bool IsGate2Open();
    // The replay overlay of the TV overlays.
    static bool IsOverlayOn();
    static void SetOverlayOn(bool on);

    // The manager's own recording, built on first use.
    static Replay& GetReplay();
    // Ends the recording (Replay::End), saving it when save is set, under newSaveName
    // when one is given.
    static void Save(bool save, const char* newSaveName);
    // End time minus start time of the manager's recording; start and end time.
    static float GetLength();
    static float GetStartTime();
    static float GetEndTime();
    // "ENHANCEDREPLAY" enabled and "Replay Quality" 4; the second form asks the
    // recording's own quality.
    static bool IsEnhancedReplayOn();
    static bool IsEnhancedReplayOn(const Replay& replay);
    // The best lap of the player cut from the recording, with "Record Hotlaps" on; the
    // window an instant replay showed, with "INSTANTREPLAYSAVE" enabled.
    static void SaveHotLap();
    static void SaveInstantReplay();
    // The replay folder, then "Dedi_" on a dedicated server, the track's name, the date
    // and time and the session's name with "Replays Dated" on, and ".Vcr".
    static std::string MakeReplayFileName();
    // Program end: everything the manager holds goes (between tests too).
    static void Shutdown();
    static void StopPlayback();
    // What the replay being played recorded: its largest lap count and start time of day
    // (-1 when no file plays), and whether a car's lap searches include its current lap
    // (the last lap its record keeps was completed).
    static int32_t GetLapCount();
    static float GetStartTimeOfDay();
    static bool CountsCurrentLap(int32_t slot);
    // While a replay plays: whether its clock is paused, and how far the clock moved in
    // its last change (current minus previous time).
    static bool IsPlaybackHeld();
    static float GetElapsedTime();
    // Moves the previous time so that the last change was this long.
    static void SetElapsedTime(float seconds);
    // An instant replay is shown.
    static bool IsPlaying();
    // The network session moved the session clock to a new time, and loaded the cars
    // of the players it sees. The manager keeps what it was told; the recording reads
    // it once it follows such changes.
    static void OnClockJump(double sessionTime);
    static void OnSlotsLoaded();
    static int64_t GetClockJumpCount();
    static double GetLastClockJump();
    static int64_t GetSlotsLoadedCount();
    // False only while a file plays and the mode word is not a forward one (6 to 8).
    static bool IsPlayingForward();
    static float GetTime();
    // A replayed car's recorded state at the replay's current time; false when the
    // recording has none for the slot then.
    static bool GetVehicleState(int32_t slot, NetMessage& out);
    static float GetPreviousTime();
    // The played file's version; -1 before any file.
    static float GetFileVersion();
    // A pending seek of the played replay's clock.
    static void SeekTo(float time);
    // The file to play; choosing another clears the track name.
    static void SetSourceFile(const char* path);
    static const std::string& GetSourceFile();
    // Menu commands: 0..8 the mode word, 9 add a marker, 10 delete the markers here, 11
    // clear them, 12 and 13 the next and previous marker. Always true.
    static bool SetCommand(int32_t code);
    // The key command 0..6 of the replay keys.
    static int ReadReplayKeys();
    static int GetMarkerCount();
    static float GetMarkerTime(int index);
    // Game mode 9, or a replay of a file recorded in it.
    static bool IsDrivingSchoolContext();
    // A time-attack context: a time trial, a driver duel, or a replay recorded in a time
    // trial. There the human-driven slots (the attempts and their ghosts) are left out
    // of the cars a spectator steps through. The loader marks the human-driven slots of
    // a played file; the setters mark a session's own.
    static bool IsTimeAttackContext();
    static void SetTimeAttackContext(bool on);
    static bool IsSlotHumanDriven(int32_t slot);
    static void SetSlotHumanDriven(int32_t slot, bool human);
    // While suspended (a session's rest is being simulated), the recorder records
    // nothing; cleared with the state and by a new recording.
    static void SuspendRecording(bool suspended);
    static bool IsRecordingSuspended();


    // Files named from outside (shared replays, ghost laps from the time-trial server).
    // The ghost info of a ghost file, for lists: false when it is not one or is malformed.
    static bool ReadGhostFileInfo(const char* path, GhostInfo& info);
    // Whether a replay can be played here: 0 playable, 1 unreadable or malformed, 2 its
    // track is not installed, 3 one of its vehicles is not, 4 it has no vehicle records.
    static int ValidateReplayFile(const char* path);
    // True when the file is a ghost file of the current track.
    static bool CheckGhostTrack(const char* path);
    // Watching a saved replay, as the overlays read it. The replay viewer sets these as
    // it runs; until it comes they hold what was set, and ResetViewing clears them.
    // A session started from a saved replay (not the instant replay of a race).
    static bool IsViewingSession();
    static void SetViewingSession(bool viewing);
    // The playback speed: 1 is real time.
    static float GetRate();
    static void SetRate(float rate);
    // The player's mode word: 5 while the replay is paused, 6 to 8 the modes that let
    // new effects start.
    static constexpr int32_t kModePaused = 5;
    static int32_t GetMode();
    static void SetMode(int32_t mode);
    // New effects (marks, wheel particles) start: always outside replay viewing, and while
    // a replay is viewed only in the modes 6 to 8.
    static bool AllowsNewEffects();
    // 1 while the replay screen shows its border picture.
    static uint8_t GetBorderFlag();
    static void SetBorderFlag(uint8_t flag);
    // The replay screen's current page: its name and vertical offset in pixels.
    static void SetScreenPage(const char* name, float offset);
    static const char* GetScreenPageName();
    static float GetScreenPageOffset();
    static void ResetViewing();
};


} // namespace tarn
