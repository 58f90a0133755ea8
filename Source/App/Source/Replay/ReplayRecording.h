#pragma once
// One recording: a whole session, a ghost lap or a driving-school demonstration, as it is
// recorded, saved and read back. One object serves both roles; its kind chooses the
// variant of the file (ReplayFile.h holds the byte layout and the readers' limits).
//
// Files come from other players and from the time-trial server, so every reader checks
// each length and count against its limit and the bytes the file still holds, and a file
// that fails any test is refused whole: the object keeps what it held before.
#include <array>
#include <bitset>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayEventPool.h"
#include "App/Source/Replay/VehicleInterpolator.h"

namespace KovUtility {
class SmartFile;
}

namespace tarn {

class DynMan;
class Slot;
struct VehicleInfo;

enum ReplayKind : int32_t {
    kReplayKindSession = 0,
    kReplayKindGhost = 1,
    kReplayKindDemo = 2,
};

// The time that stands for "from the beginning" and "to the end" in a vehicle record.
inline constexpr float kReplayOpenTime = -1e32f;

struct ReplayLapPair {
    float startTime = -1.0f;
    float lapTime = -1.0f;
};

// One continuous appearance of a car in a driver slot.
struct ReplayVehicleRecord {
    static constexpr int kNameSize = 32;
    static constexpr int kVehicleFileSize = 256;
    static constexpr int kSkinSize = 64;

    int32_t slot = 0; // 0..104
    bool human = false;
    char driverName[kNameSize] = {};
    char secondDriverName[kNameSize] = {};
    char vehicleFile[kVehicleFileSize] = {};
    char skin[kSkinSize] = {};
    float startTime = kReplayOpenTime;
    float endTime = kReplayOpenTime;
    int32_t kind = kReplayKindSession;
    // Ghost records carry no lap pairs.
    bool ghost = false;
    // The version of the file the record came from or is written as; -1 when unknown.
    float version = -1.0f;
    std::vector<ReplayLapPair> lapPairs;
    // Playback's two recorded states around the clock.
    VehicleInterpolator interpolator;

    // Back to a fresh record; the lap list keeps its storage for reuse.
    void Clear();
};

struct ReplayMarker {
    float time = 0.0f;
    std::string label;
};

struct FrameIndexEntry {
    float time = 0.0f;
    // Byte position of the frame's header, from the start of the event stream.
    int32_t position = 0;
    uint16_t eventCount = 0;
};

// One point of a ghost's race line.
struct RaceLinePoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float heading = 0.0f;
    float brake = 0.0f;
    float throttle = 0.0f;
};

// What a ghost file says about its lap, as lists of ghost files show it.
struct GhostInfo {
    static constexpr int kSize = 316;

    char vehicleDescription[64] = {};
    char vehicleNumber[8] = {};
    char team[64] = {};
    char driver[64] = {};
    int32_t weather = 0;
    int32_t timeOfDay = 0;
    int32_t difficulty = 0;
    int32_t brakeHelp = 0;
    int32_t steeringHelp = 0;
    int32_t stabilityControl = 0;
    int32_t shiftMode = 0;
    int32_t throttleControl = 0;
    int32_t antilockBrakes = 0;
    float lapTime = 0.0f;
    float split1 = 0.0f;
    float split2 = 0.0f;
    char vehicleClass[64] = {};
    int32_t damageMultiplier = 0;

    // The 316 bytes in file order; false when the file took or gave fewer.
    bool Write(KovUtility::SmartFile& file) const;
    bool Read(KovUtility::SmartFile& file);
    // Description, number, team and class from a vehicle entry; null gives the class
    // "UNKOWN" and empty texts.
    void SetVehicle(const VehicleInfo* entry);
    // From the player's car and settings when an attempt's recording starts.
    void Fill(const Slot& player);
    // The player's last lap and its splits, when the attempt is saved.
    void SetLapTimes(const Slot& player);
};

// One keyframe interval of session time in the recorder's ring.
struct FrameBucket {
    static constexpr int kLists = 4;
    static constexpr size_t kSlotBits = 112;
    bool open = false;
    std::array<std::bitset<kSlotBits>, kLists> presence;
    std::array<std::bitset<kSlotBits>, kLists> keep;
    float time = 0.0f;
    // Records from the shared pool of event buffers: list 0 family 1, list 1 families 2
    // and 3, list 2 family 4, list 3 family 6.
    std::array<std::vector<ReplayEvent*>, kLists> events;
};

class Replay {
public:
    static constexpr int kSlotLists = 105;
    static constexpr int kMaxSlot = 104;
    static constexpr int kMaxRaceLinePoints = 10922;
    static constexpr int kMaxMarkersWritten = 255;

    explicit Replay(int kind = kReplayKindSession);
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // ---- The file ----

    // Rewinds and reads magic and version; the version when both are this kind's, else 0.
    float ReadMagic(KovUtility::SmartFile& file);
    // Reads a whole file: header, records, markers, ghost block and the frame index. On
    // false the object holds what it held before.
    bool Read(KovUtility::SmartFile& file);
    // Rewinds and writes the header for the window [start, end]. False when the window
    // holds no frame (the header then ends after the markers) or the records written
    // were not the records announced.
    bool WriteHeader(KovUtility::SmartFile& file, float start, float end);
    bool WriteVehicleRecord(const ReplayVehicleRecord& record, KovUtility::SmartFile& file);
    bool ReadVehicleRecord(ReplayVehicleRecord& record, KovUtility::SmartFile& file, int32_t& maxLapCount);
    // Copies the frames of the window from the event file, in pieces; the bytes of the
    // pieces the destination took whole. complete (when given) tells whether every frame
    // of the window was copied: it stops at the first piece not read or not taken whole.
    int CopyFrames(KovUtility::SmartFile& source, KovUtility::SmartFile& destination, float start, float end,
                   bool* complete = nullptr);
    // Registers the custom vehicles that the records name and the vehicle list lacks.
    void RegisterCustomVehicles();

    // ---- Recording (ReplayRecorder.cpp) ----

    static constexpr int kQualities = 5;
    static constexpr int kStorageLevels = 5;
    // A step runs when more than this passed on the recorder's stopwatch.
    static constexpr float kMinStep = 0.025f;
    // An event this long or longer after the bucket it falls into is dropped.
    static constexpr float kMaxBucketLateness = 1.5f;
    // The events of one frame lie within this of the frame's time.
    static constexpr float kFrameSpan = 0.02f;
    // Thinning looks at this many states of a slot at once, and one slot in this many
    // per step.
    static constexpr int kThinWindow = 12;

    // With forRecording, prepares a new recording saved later under path; either way it
    // first ends what was running. False when the event file could not be opened.
    bool Open(const char* path, bool forRecording);
    void Reset();
    void SetQuality(int quality);
    void SetStorageLevel(int level);
    // One recorder step: vehicle records, the keyframes of the slots' cars and thinning
    // (when slots are given), and the frame's other events (when messages are given).
    // Unless forced, keyframes and thinning run at most every kMinStep seconds.
    void RecordFrame(MessagePool* messages, DynMan* slots, float time, bool force);
    void RecordVehicleRecords(DynMan* slots, float time);
    void AddEvent(const NetMessage& record, float time);
    // Writes every bucket to the event file and takes start and end time from the index.
    void Finish();
    // Drops the car states of a slot that interpolation between its neighbours restores,
    // within the newest kThinWindow states not yet thinned.
    void ThinSlot(int slot);
    // ThinSlot for every step-th slot from first on, in that order, with the ring read
    // once for all of them: a slot's thinning touches only that slot's states.
    void ThinSlots(int first, int step);
    // The drop test: whether the middle state can be left to interpolation between the
    // older anchor and the newer end.
    bool CanDrop(const NetMessage& older, const NetMessage& middle, const NetMessage& newer, int slot) const;

    int32_t GetQuality() const { return quality_; }
    float GetKeyframeInterval() const { return keyframeInterval_; }
    int32_t GetStorageLevel() const { return storageLevel_; }
    int32_t GetRecorderState() const { return recorderState_; }
    size_t GetRingSize() const { return ring_.size(); }
    const std::vector<FrameBucket>& GetRing() const { return ring_; }
    int32_t GetRingHead() const { return ringHead_; }
    int32_t GetRingTail() const { return ringTail_; }
    bool IsRecordingSuspended() const { return recordingSuspended_; }
    void SuspendRecording(bool suspended) { recordingSuspended_ = suspended; }
    const std::string& GetTempFileName() const { return tempFileName_; }
    bool IsTempFileOpen() const;
    const std::string& GetSaveName() const { return saveName_; }
    // Returns every event in the ring to the pool and leaves the ring empty.
    void EmptyRing();
    // The stopwatch of the recorder's steps, in seconds of a monotonic clock; tests give
    // their own.
    using Clock = double (*)();
    void SetClock(Clock clock) { clock_ = clock; }

    // ---- Playback (ReplayPlayback.cpp) ----

    // The time that stands for "the replay's current time" in the lookups below.
    static constexpr float kCurrentTime = 1e38f;
    // Frames read in each direction around the time before a search gives up.
    static constexpr int kMaxSearchFrames = 64;
    // How far back (forwards) or ahead (backwards) a jump re-sends events.
    static constexpr float kEventReplaySpan = 1.667f;
    // A loose object not fed within this of the time is forgotten.
    static constexpr float kLooseObjectKeep = 2.5f;
    static constexpr int kMaxMarkers = 255;
    // Markers closer than this to the clock are "here".
    static constexpr float kMarkerReach = 2.0f;

    // The file to play: what Open for playback reads is a private copy of it.
    void SetSourcePath(const std::string& path) { sourcePath_ = path; }
    const std::string& GetSourcePath() const { return sourcePath_; }
    // Copies the source file into the event file (the temporary file, or the in-memory
    // file named for the other kinds) in pieces; false when either could not be opened or
    // the copy is short.
    bool CopySourceToEventFile(const char* memoryName);
    void PrepareSession();
    void ApplyVehicleRecords();
    void FillInterpolators(float time);
    bool GetVehicleState(int slot, NetMessage& out, float time);
    void PlayEvents(float from, float to, bool forward);
    void SendEventsAndTick(float time);
    // The first record of the slot active at the time; resetStarts makes every record
    // visited count from the beginning.
    ReplayVehicleRecord* FindActiveRecord(int slot, float time, bool resetStarts);
    void ScaleTime(float factor);
    void SetDriverName(const char* name);
    // One playback update: records, interpolators and, for a session, events.
    void RunPlaybackUpdate();

    // ---- The playback clock ----

    enum Mode : int32_t {
        kModeGoToStart = 0,
        kModeGoToEnd = 1,
        kModeFastRewind = 2,
        kModeRewind = 3,
        kModeReversePlay = 4,
        kModePause = 5,
        kModePlay = 6,
        kModeFastForward = 7,
        kModeFasterForward = 8,
    };
    void SetTime(float time);
    void SeekTo(float time);
    void Advance(float seconds);
    void StepMode();
    bool Update();
    void ApplyCommand(int command, bool noClamp);
    float GetCurrentTime() const { return currentTime_; }
    float GetPreviousTime() const { return previousTime_; }
    void SetPreviousTime(float time) { previousTime_ = time; }
    int32_t GetMode() const { return mode_; }
    void SetMode(int32_t mode) { mode_ = mode; }
    void ForceUpdate() { forceUpdate_ = true; }
    bool IsSeekPending() const { return seekFrames_ > 0; }
    bool IsInstantReplay() const { return instantReplay_; }
    void SetInstantReplay(bool on) { instantReplay_ = on; }
    // The frame's clock step: real time for a session, session time for the others.
    float FrameStep() const;
    // The loose objects whose recorded states span the clock, by type and object id.
    size_t GetLooseObjectCount() const { return looseObjects_.size(); }

    void AddMarker();
    void DeleteMarkersNear();
    void ClearMarkers();
    void GotoNextMarker();
    void GotoPreviousMarker();
    bool AreMarkersChanged() const { return markersChanged_; }
    void SetMarkersChanged(bool changed) { markersChanged_ = changed; }

    // ---- Saving ----

    // ---- Saving (ReplaySave.cpp) ----

    void End(bool save, const char* newSaveName);
    bool SaveHotLap();
    void SaveInstantReplay();
    bool Restart();
    void DeleteTempFile();
    // The window an instant replay showed; the instant replay sets it.
    void SetInstantReplayWindow(float start, float length);

    // ---- The instant replay (InstantReplay.cpp) ----

    // Freezes the recording and hands every car to the replay; false when nothing is
    // recorded yet.
    bool BeginInstantReplay();
    // One frame of the instant replay's loop with a key command; false ends the loop.
    bool RunInstantReplayFrame(int command);
    // Gives the cars back as they were and lets the recording go on.
    void EndInstantReplay();
    float GetInstantReplayStart() const { return instantReplayStart_; }
    float GetInstantReplayLength() const { return instantReplayLength_; }

    // ---- What was recorded or read ----

    int32_t GetKind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    float GetVersion() const { return version_; }
    const std::string& GetTrackName() const { return trackName_; }
    const std::string& GetAIFileName() const { return aiFileName_; }
    int32_t GetPlayerSlot() const { return playerSlot_; }
    int32_t GetSessionType() const { return sessionType_; }
    float GetStartTimeOfDay() const { return startTimeOfDay_; }
    int32_t GetGameMode() const { return gameMode_; }
    int32_t GetWeather() const { return weather_; }
    int32_t GetLapCount() const { return lapCount_; }
    int32_t GetFrameCount() const { return frameCount_; }
    int32_t GetEventCount() const { return eventCount_; }
    float GetLength() const { return length_; }
    float GetStartTime() const { return startTime_; }
    float GetEndTime() const { return endTime_; }
    const std::list<ReplayVehicleRecord>& GetRecords(int slot) const { return records_[slot]; }
    std::list<ReplayVehicleRecord>& GetRecords(int slot) { return records_[slot]; }
    int CountRecords() const;
    const std::list<ReplayMarker>& GetMarkers() const { return markers_; }
    std::list<ReplayMarker>& GetMarkers() { return markers_; }
    const std::list<FrameIndexEntry>& GetFrameIndex() const { return index_; }
    GhostInfo& GetGhostInfo() { return ghostInfo_; }
    const GhostInfo& GetGhostInfo() const { return ghostInfo_; }
    const std::vector<RaceLinePoint>& GetRaceLine() const { return raceLine_; }
    std::vector<RaceLinePoint>& GetRaceLine() { return raceLine_; }
    int32_t GetGhostSlot() const { return ghostSlot_; }
    void SetGhostSlot(int32_t slot) { ghostSlot_ = slot; }

    // Header values as a recording sets them.
    void SetTrackName(const std::string& name) { trackName_ = name; }
    void SetAIFileName(const std::string& name) { aiFileName_ = name; }
    void SetPlayerSlot(int32_t slot) { playerSlot_ = slot; }
    void SetSessionType(int32_t type) { sessionType_ = type; }
    void SetStartTimeOfDay(float seconds) { startTimeOfDay_ = seconds; }
    void SetGameMode(int32_t mode) { gameMode_ = mode; }
    void SetWeather(int32_t weather) { weather_ = weather; }

    // A record from the pool (cleared), and back.
    std::list<ReplayVehicleRecord>::iterator AppendRecord(int slot);
    void ClearRecords();
    void ClearIndex();
    // Appends an index entry from the entry pool.
    void AppendIndexEntry(float time, int32_t position, uint16_t eventCount);

private:
    // The manager's file checks read files with scratch objects.
    friend class ReplayManager;

    // What a read has taken so far, in scratch lists from the pools; the object takes it
    // over only once the whole file was read.
    struct ReadState;
    // Through the ghost block; false on the first field that is short or out of limits.
    bool ReadHeaderInto(KovUtility::SmartFile& file, ReadState& state);
    void ReturnReadState(ReadState& state);
    // Read, with or without applying the file's weather to the player's settings.
    bool ReadFile(KovUtility::SmartFile& file, bool applySettings);

    int32_t kind_ = kReplayKindSession;
    int32_t ghostSlot_ = 1;

    // Names.
    std::string saveName_;
    std::string tempFileName_;
    std::unique_ptr<KovUtility::SmartFile> tempFile_;
    // The bytes of the frame being written, kept between frames for their room.
    std::vector<uint8_t> frameBytes_;
    std::string trackName_;
    std::string aiFileName_;

    // Header values.
    float version_ = 0.0f;
    int32_t playerSlot_ = 0;
    int32_t sessionType_ = 0;
    float startTimeOfDay_ = 0.0f;
    int32_t gameMode_ = 1;
    int32_t weather_ = 0;

    // Vehicle records by slot, and the free ones.
    std::array<std::list<ReplayVehicleRecord>, kSlotLists> records_;
    std::list<ReplayVehicleRecord> recordPool_;
    int32_t lapCount_ = 0;

    std::list<ReplayMarker> markers_;

    std::list<FrameIndexEntry> index_;
    std::list<FrameIndexEntry> indexPool_;
    int32_t frameCount_ = 0;
    int32_t eventCount_ = 0;

    // Times.
    float startTime_ = 0.0f;
    float endTime_ = 0.0f;
    float length_ = 0.0f;

    // The recorder.
    int32_t recorderState_ = 0; // 0 idle, 1 recording, 2 playing
    bool recordingSuspended_ = false;
    int32_t storageLevel_ = 4;
    int32_t quality_ = 2;
    float keyframeInterval_ = 0.125f;
    std::vector<FrameBucket> ring_;
    int32_t ringHead_ = -1;
    int32_t ringTail_ = -1;
    int32_t thinIndex_ = 0;
    float lastRecordedTime_ = -1e38f;
    std::array<float, kSlotLists> keyframeAccumulators_ = {};
    Clock clock_ = nullptr;
    double stopwatchStart_ = 0.0;
    float instantReplayStart_ = 0.0f;
    float instantReplayLength_ = -1.0f;
    // What the instant replay keeps while it holds the cars: per active slot the state it
    // hands back, and the event file's position and the kind it freezes.
    struct InstantReplaySlot {
        int32_t slot = -1;
        int32_t controller = 0;
        uint32_t controlFlags = 0;
        bool partDetached[18] = {};
        std::vector<uint8_t> pitAction;
    };
    std::vector<InstantReplaySlot> instantSaved_;
    long instantTempPosition_ = -1;
    int32_t instantSavedKind_ = kReplayKindSession;
    bool instantScreenshotAsked_ = false;

    // Recorder internals (ReplayRecorder.cpp).
    // The states of the cars whose keyframe is due, elapsed seconds after the last step.
    void RecordKeyframes(DynMan& slots, float time, float elapsed, bool force);
    void OpenBucket(float time);
    bool AddToBucket(FrameBucket& bucket, const NetMessage& record);
    // Writes the oldest buckets: only when the ring is full, unless forced.
    void WriteBuckets(bool force);
    // One frame of the bucket; false when it held no event.
    bool WriteFrame(FrameBucket& bucket);
    void RemoveEvent(FrameBucket& bucket, int list, size_t at, int slot);
    double ReadStopwatch() const;
    // Makes what was written to the event file readable through another handle.
    bool FlushTempFile();
    // Saving internals (ReplaySave.cpp).
    bool OpenTempFile();
    bool SaveWindow(const std::string& name, float start, float end, bool wholeFile, const char* failure);
    bool SaveToMemory(const std::string& name, float start, float end);

    // Playback.
    struct LooseObjectTrack {
        int type = 0;
        uint16_t id = 0;
        VehicleInterpolator interpolator;
        float lastFed = 0.0f;
    };
    std::string sourcePath_;
    // Where the frames start in the event file; frame positions count from here.
    long eventStreamStart_ = 0;
    std::list<FrameIndexEntry>::iterator cursor_;
    bool cursorValid_ = false;
    std::list<LooseObjectTrack> looseObjects_;
    // The slots whose car playback has set up.
    std::array<bool, kSlotLists> slotTaken_ = {};
    float currentTime_ = 0.0f;
    float previousTime_ = 0.0f;
    int32_t seekFrames_ = 0;
    float seekTarget_ = 0.0f;
    float seekOrigin_ = 0.0f;
    bool forceUpdate_ = false;
    bool instantReplay_ = false;
    int32_t mode_ = kModePause;
    bool markersChanged_ = false;

    // Playback internals (ReplayPlayback.cpp).
    bool OpenForPlayback(const char* path);
    void PositionCursor(float time);
    // Reads one frame at the cursor into the pool's records; false when it cannot be read.
    bool ReadFrameAt(const FrameIndexEntry& entry, std::vector<NetMessage>& events);
    bool LengthIsUsable() const;
    // Writes the markers into the played file (under a temporary name, then renamed).
    bool WriteBackMarkers();

    // Ghosts.
    GhostInfo ghostInfo_;
    std::vector<RaceLinePoint> raceLine_;
};

// The driving school's demonstrations: a recorded lap played in the ghost slot from an
// in-memory copy of its file.
class DemoReplayPlayer {
public:
    static constexpr const char* kMemoryFile = "?|__ds.tmp";

    // Plays the file from its start plus offset; the ghost slot's car follows it, driven
    // by the recording when playback is set. False, with nothing left loaded, when the
    // file cannot be played.
    bool Load(const char* path, float offset, bool playback);
    void End();
    // Each frame while loaded: the mode word moves the clock, then the playback update.
    void Update();
    void SetTime(float time, float previous);
    int32_t GetState() const { return state_; }
    Replay& GetReplay() { return replay_; }

private:
    int32_t state_ = 0; // 0 nothing loaded, 2 playing
    Replay replay_{kReplayKindDemo};
};

} // namespace tarn
