#pragma once
// The time-trial and driver-duel ghosts. The player drives against recorded laps: the own
// ghost (ghost 1, slot 1) replays the player's best attempt, the loaded ghost (ghost 2,
// slot 2) a lap read from a file, in a driver duel the opponent's record lap. Each ghost is
// an ordinary ghost-lap replay played in session time; its car runs in its slot under the
// ghost controller and laps round with the lap counted in that slot's race status. Each
// ghost can lay its race line on the track, coloured by the pedals, with gates where
// braking starts.
//
// Every attempt is recorded in memory ("?|__new.tmp"); a better lap becomes the own ghost
// and attempts can be saved as ".ta" files. A driver duel is won by beating the track's
// record from "GameData/DriverDuel/Records.gdb".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class NetMessage;
class Replay;
class Slot;
class cubeParticleSystem;
struct RaceLinePoint;
struct SlotDriverRecord;

// A track's driver-duel record: one block of "Records.gdb". Texts longer than their field
// are cut.
struct DriverDuelTrackRecord {
    static constexpr size_t kTextSize = 64;
    static constexpr size_t kNameSize = 132;

    char name[kNameSize] = {}; // the track's race id, the block's header line
    char track[kTextSize] = {};
    float trackLength = 0.0f;
    char driver[kTextSize] = {};
    float time = 0.0f; // seconds
    char car[kTextSize] = {};
    char occasion[kTextSize] = {};
};

// One quad of a race line buffer: four corners in world space (x, y, z) and a colour.
struct RaceLineQuad {
    float corners[4][3] = {};
    uint32_t colour = 0;
};

// The quads one buffer of a race line holds, as emitted; the track scene's particle system
// built from it (when there is a scene) draws them.
struct RaceLineQuadBuffer {
    std::string name;
    std::string texture;
    int capacity = 0;
    int cursor = 0; // the next quad written; wraps to 0 at the capacity
    bool hidden = false;
    bool drawn = false;
    int32_t depthBias = 0;
    std::vector<RaceLineQuad> quads;
    cubeParticleSystem* system = nullptr;

    void Emit(const RaceLineQuad& quad);
    void SetHidden(bool hide);
};

class RaceLineRenderer {
public:
    RaceLineRenderer() = default;
    ~RaceLineRenderer();
    RaceLineRenderer(const RaceLineRenderer&) = delete;
    RaceLineRenderer& operator=(const RaceLineRenderer&) = delete;

    bool active = false;
    RaceLineQuadBuffer line;
    RaceLineQuadBuffer gates; // capacity 0 when the line has no gate
};

class GhostManager {
public:
    static constexpr int kGhosts = 2;
    // A ghost player's state: nothing loaded, or playing its lap.
    enum State : int32_t { kStateNone = 0, kStatePlaying = 2 };
    // Display modes of the ghosts and of the race lines.
    enum Display : int32_t { kShowNone = 0, kShowOwn = 1, kShowLoaded = 2, kShowBoth = 3 };

    static constexpr const char* kAttemptFile = "?|__new.tmp";
    static constexpr const char* kPlayFile = "?|__play.tmp";
    static constexpr const char* kDuelWinName = "DriverDuelRecord";
    static constexpr const char* kAttemptExtension = ".ta";
    static constexpr const char* kOpponentExtension = ".ddg";
    static constexpr const char* kRecordsFile = "GameData\\DriverDuel\\Records.gdb";
    static constexpr uint32_t kMessageColour = 0xffa2d700;
    static constexpr int kMessageType = 3;
    static constexpr float kMessageSeconds = 5.0f;
    // Race line geometry, metres.
    static constexpr float kQuadLength = 4.0f;
    static constexpr float kQuadHalfWidth = 0.7f;
    static constexpr float kLift = 0.05f;
    // A segment longer than this is a jump in the file, not a piece of track.
    static constexpr float kMaxSegment = 1000.0f;

    // ---- Ghost players ----

    // Session load in game modes 7 and 8: the ghost folders, the display modes, a clean
    // slate.
    static void Setup();
    // Each playing ghost restarts at its start + offset.
    static void StartGhostPlayback(float offset);
    // Every frame: the playing ghosts' clocks.
    static void UpdateGhosts();
    // The last attempt ("?|__new.tmp") as ghost 1.
    static void LoadOwnGhost();
    // A ghost file as ghost 2, through an in-memory copy; true on success.
    static bool LoadGhostFile(const char* path);
    // Every frame in game modes 7 and 8: attempt recording, the duel win, display toggles.
    static void Frame();
    // Builds ghost index 0 or 1's race line from its race line points.
    static void BuildRaceLine(int index);
    static void DestroyRaceLine(int index);
    // Ghost 1 or 2: its slot (-1 without replay object), its slot's current driver (null
    // without replay object), its ghost-info lap time (index 0), split 1 or split 2 (-1
    // without replay object).
    static int32_t GetGhostSlot(int ghost);
    static const SlotDriverRecord* GetGhostDriverEntry(int ghost);
    static float GetGhostLapTime(int ghost, int index);

    // ---- Attempts and the driver duel ----

    static void PrepareRun();
    static void StartAttempt(int index, bool started);
    static void RestartAttempt(int index);
    static void SuspendAttemptRecording(bool suspended);
    static void RecordAttemptFrame(float sessionTime);
    static bool HasAttempt();
    // Copies the current attempt into path (gzip 9); an older file there is replaced only
    // once the copy is complete. True on success.
    static bool SaveAttempt(const char* path);
    static bool LoadDriverDuelOpponent();
    static void LoadDriverDuelRecords();
    static void LoadDriverDuelRecord(const char* raceId);
    static const DriverDuelTrackRecord* FindDriverDuelRecord(const char* raceId);
    static bool IsGhostActive(int index);
    static bool IsFileGhostActive(int index);
    static void EndSession();

    // The run's start: a fresh recording of the attempt with a first sample, and the
    // ghosts from their start + offset.
    static void BeginRun(float offset);
    // What the race rules do at a completed lap of an attempt: the attempt's lap and
    // splits go into its ghost info and the recording ends saved into "?|__new.tmp".
    static void SaveAttemptRecording();
    // The own ghost takes the lap just saved when it is faster than the own ghost or there
    // is none; true when it did.
    static bool TakeAttemptAsOwnGhost(float lapTime);
    // The driver duel: set while an opponent is loaded; the record's time and race id.
    static bool IsDuelRunning();
    // The duel now runs against this track's record time (0: no record to beat).
    static void StartDuel(const char* raceId, float recordTime);
    static float GetDuelRecordTime();
    static const char* GetDuelRaceId();
    // The race rules' finish of a won duel: the session time at which the win page shows.
    static void SetDuelFinishTime(float sessionTime);
    static float GetDuelFinishTime();
    // The gap to the ghost the timing shows; -1000 for none.
    static void SetGhostGap(float gap);
    static float GetGhostGap();

    // ---- State (the vehicles, the HUD, the menus and tests read it) ----

    // Ghost 1 or 2's player (any other number gives ghost 1's), built on first use.
    static Replay& GetGhostPlayer(int ghost);
    static Replay& GetRecorder();
    static int32_t GetGhostState(int ghost);
    static void SetGhostState(int ghost, int32_t state);
    static int32_t GetRecorderState();
    static bool IsGhostVisible(int index);
    // The menus hide an unloaded ghost.
    static void SetGhostShown(int index, bool shown);
    static bool IsRaceLineVisible(int index);
    static int32_t GetGhostDisplayMode();
    static int32_t GetRaceLineDisplayMode();
    static int32_t GetRaceLineBuilt(int index);
    static const RaceLineRenderer* GetRaceLineRenderer(int index);
    static const std::string& GetGhostFolder();
    static const std::string& GetDriverDuelFolder();
    static const std::vector<DriverDuelTrackRecord>& GetDriverDuelRecords();
    // The recorded state of the car in this slot (under the ghost controller) at its
    // ghost's clock; false when no ghost plays it then.
    static bool GetGhostVehicleState(int32_t slot, NetMessage& out, float& time);

    // The hill-climb start holds the ghosts: each playing one goes back to its start, and
    // both players pause until the run starts.
    static void HoldGhostsAtStart();
    // The player showing the ghost slot stops (a hill-climb ghost stays at its start).
    static void PauseGhostInSlot(int32_t slot);
    // A ghost clock step from one time to a later one inside the lap: passing the ghost
    // info's split 1 or split 2 time (counted from the ghost's start) moves the ghost slot's
    // lap section to 1 or 2, as the car's own crossings would.
    static void ReportSplitCrossings(const Replay& ghost, float from, float to);

    // The race line capture of a ghost recording: the player's car as one more point of
    // the line when it differs enough from the last (forced: always).
    static void CaptureRaceLinePoint(std::vector<RaceLinePoint>& line, const Slot& player, bool force);
    // The colour of a race line point of ghost index 0 or 1 from its pedals (0..255).
    static uint32_t RaceLineColour(int index, int brake, int throttle);

    // Back to program start (tests); Shutdown at program end also drops the players.
    static void Reset();
    static void Shutdown();
};

} // namespace tarn
