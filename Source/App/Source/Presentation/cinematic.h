#pragma once
// Cinematic scripts: short camera sequences read from a script file. A script switches
// cameras, changes the viewed car, holds the camera manager, walks the starting grid and
// shows TV overlay pages, each step at a time on the script's own clock, with a chance and
// a repeat count. The steward plays the track's "PreRacePresentation" before a race, the
// pit stop plays "Pitstop" while the player's car is serviced; each owns one script and
// steps it once a frame. Script files come with tracks and with the game data, saved
// states with saved games: both are read as outside input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "App/Source/Presentation/gridwalk.h"
#include "Framework/ConfigTree.h"

namespace kovCam {
class kovBaseCam;
}

namespace tarn {

class CinematicScript;

// The event being played: its node's keys, read once when the script reaches it.
struct CinematicEventRecord {
    enum Type : int32_t {
        kUnknown = 0,
        kAcquireControl = 2,
        kReleaseControl = 3,
        kCameraSelect = 4,
        kTargetSelect = 5,
        kSetLast = 6,
        kCommentaryStart = 7,
        kCommentaryStop = 8,
        kFlyOver = 9,
        kGridWalk = 10,
        kWait = 11,
        kWaitTrigger = 12,
        kScriptEnd = 13,
        kOverlayStart = 14,
        kOverlayStop = 15,
    };
    enum State : int32_t { kNone = -1, kCleared = 1, kReady = 2, kTriggered = 3, kDone = 4 };

    // Reads the event of node (null: the record stays cleared, state -1). An event whose
    // argument cannot be had (a camera that does not resolve, a car not found, an unknown
    // word) is loaded done with no repetitions, so that the script passes over it.
    void Load(const ConfigNode* node);
    void Clear();

    CinematicScript* owner = nullptr;
    const ConfigNode* node = nullptr;
    float probability = 1.0f;
    float time = 0.0f;           // seconds on the event clock
    int32_t timeIsRelative = 2;  // 2 for a "Time" with a leading plus sign or none, else 1
    int32_t iterations = 0;      // repetitions left
    bool wait = true;            // the event clock starts again when the event completes
    int32_t type = kUnknown;
    int32_t state = kNone;
    int32_t argument = 0;        // slot id, commentary id or page
    kovCam::kovBaseCam* camera = nullptr; // the camera of the camera events
};

class CinematicScript {
public:
    enum State : int32_t {
        kEnded = -1,
        kConstructed = 0,
        kReset = 1,
        kLoaded = 2,
        kStarted = 3,
        kRunning = 4,
        kEndedByScript = 5,
    };
    // How many trigger times a saved state carries (the pit stop hands over four).
    static constexpr int kSavedTriggerTimes = 4;
    // The saved state, little-endian: state, event index, event clock, script clock (4
    // bytes each), acquired (1), trigger-time count (4), kSavedTriggerTimes times (4 each),
    // trigger flag (1).
    static constexpr size_t kStateSize = 4 + 4 + 4 + 4 + 1 + 4 + 4 * kSavedTriggerTimes + 1;

    CinematicScript();
    ~CinematicScript();
    CinematicScript(const CinematicScript&) = delete;
    CinematicScript& operator=(const CinematicScript&) = delete;

    // Loads a script file into the tree; false when it cannot be read.
    bool LoadFile(const char* name);
    // The current track's scene file with the extension "grd".
    bool LoadTrackScript();
    // Takes the top-level script of that name and its first event: state 2, both clocks 0.
    // False when the script is missing (state stays 1) or has no event (state -1).
    bool Begin(const char* name);
    // In states 2 and 3: remembers the current camera, the viewed car and the TV page,
    // then runs (state 4). True when running.
    bool Start();
    // Once a frame: the clocks advance by the game frame time and the events play. The
    // state.
    int32_t Update();
    bool IsRunning() const { return state == kStarted || state == kRunning; }
    int32_t GetState() const { return state; }
    float GetEventClock() const { return eventClock; }
    float GetScriptClock() const { return scriptClock; }
    bool IsAcquired() const { return acquired; }
    // A copy of the owner's times, which "TimeTrigger" events take their time from.
    void SetTriggerTimes(int count, const float* times);
    int GetTriggerTimeCount() const { return triggerTimeCount; }
    // "<player>", "<original>", "<last>", "<any trackside>", "<none>" or a camera name.
    kovCam::kovBaseCam* ResolveCamera(const char* name) const;
    // Back to state 1: the camera manager's hold released, the last camera selected, the
    // starting viewed car and TV page given back, the tree and trigger times freed.
    void Reset();
    // Ends a grid walk under way, shows the race HUD page, then Reset.
    void Stop();
    // Frees what the script owns.
    void Release();
    void SaveState(uint8_t out[kStateSize]) const;
    // A record that does not fit this script (a state it does not know, an event index past
    // its events, a trigger count outside 0..kSavedTriggerTimes, a clock that is no number)
    // restores nothing.
    bool LoadState(const uint8_t in[kStateSize]);
    // Whether a saved state's clocks and trigger times are numbers (an owner checks the
    // record before it changes anything of its own).
    static bool HasFiniteValues(const uint8_t in[kStateSize]);

    const CinematicEventRecord* GetEvent() const { return event.get(); }
    GridWalk& GetGridWalk() { return gridWalk; }
    // The owner raises it when the script may pass its "WAIT_TRIGGER" event.
    bool triggerFlag = false;

private:
    friend struct CinematicEventRecord;
    // Loads node as the current event; false (state -1) without one.
    bool LoadEvent(const ConfigNode* node);
    bool FirstEvent();
    bool NextEvent();
    // One step of the current event; false ends the frame.
    bool Step();
    // Fires a triggered event; false holds it (and ends the frame).
    bool Fire();
    // The camera effects of an event played without its timing (a restored state).
    void ReplayEffect(const CinematicEventRecord& record);
    // The number of the current event among the script's events.
    int32_t EventIndex() const;

    int32_t state = kConstructed;
    GridWalk gridWalk;
    ConfigTree tree;
    const ConfigNode* scriptNode = nullptr;
    std::unique_ptr<CinematicEventRecord> event;
    kovCam::kovBaseCam* startingCamera = nullptr;
    kovCam::kovBaseCam* lastCamera = nullptr;
    int32_t startingSlot = -1;
    int32_t startingPage = -2;
    float scriptClock = 0.0f;
    float eventClock = 0.0f;
    bool acquired = false;
    int32_t triggerTimeCount = 0;
    std::unique_ptr<float[]> triggerTimes;
};

} // namespace tarn
