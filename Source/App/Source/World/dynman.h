#pragma once
// The dynamics manager: the array of driver slots, the list of the cars that take part in
// the session, and the fixed 400 Hz clock that advances the simulated world.
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "App/Source/World/groundpoints.h"
#include "App/Source/World/slot.h"

namespace tarn {

class DynMan {
public:
    static constexpr int kDriverSlots = 104;
    static constexpr int kSlotRecords = 105; // the driver slots and the safety car
    static constexpr int kSafetyCarSlot = 104;
    static constexpr int kEndOfSlots = 105;  // ends the FirstSlotId/NextSlotId iteration
    static constexpr int kMaxTicksPerFrame = 201;
    static constexpr double kTickLength = 0.0025;
    static constexpr double kTicksPerSecond = 400.0;

    // How many of each rate block the last frame ran.
    struct RateBlockCounts {
        int fortyHz = 0;
        int eightHz = 0;
        int oneHz = 0;
    };

    DynMan();
    DynMan(const DynMan&) = delete;
    DynMan& operator=(const DynMan&) = delete;

    void Enter();
    void Setup();
    void Init();
    void Restart(int restartMode);
    void RunFrame();
    // ---- In-car commands (dynman_commands.cpp) ----
    // The local player's in-car commands, once per frame from RunFrame: the driving-aid
    // keys, pit limiter, brake bias, car reset, ignition and starter, the seat and field of
    // view, the skin reload, the plug-ins' key states and the hand-over countdown.
    void HandleCarCommands();
    // Advances one driving aid (F1 to F6: type 0 to 5) to its next allowed level, stored
    // in level, and tells the player; an aid that is not allowed only says so.
    void ToggleDrivingAid(int type, int32_t* level, const char* label);
    // Both seat options inside the current car's limits (at each session load).
    void ClampSeatPosition();
    // The field of view and the seat dragged with the mouse.
    void MouseAdjustFov();
    void MouseAdjustSeat();

    // ---- Standings texts (dynman_timing.cpp) ----
    // The time or gap text of vehicle-list row row and timing column (0 the lap, 1 and 2
    // the sector lines) into out, written within outSize bytes (nothing with 0), and its
    // style: 0 no text (row outside the list), 1 normal, 2 in the pit lane (in hill-climb
    // mode: on its run), 3 retired or disqualified.
    int FormatTimingText(int row, char* out, size_t outSize, int column, bool bestLapColumns);

    void Post();
    void Exit();

    void ReleaseAllSlots();
    // Every slot's driver and car, and the detailed model, let go of the waypoints they hold;
    // called when the waypoints are freed, so that none of them outlives its session.
    void ForgetWaypoints();
    // Rebuilds the vehicle list and the viewed and player positions in it; returns the
    // number of active slots (activeCount is left to the caller).
    int RebuildVehicleList();
    void SetActiveCount(int count);
    int GetActiveCount() const { return activeCount_; }
    // Entry n (0..104) of the vehicle list; null outside.
    Slot* GetListEntry(int n) const { return n < 0 || n >= kSlotRecords ? nullptr : vehicleList_[n]; }

    // The ground positions of the list's active entries, for the computer drivers' search
    // of the cars near them. Taken again when any car has moved since
    // (Vehicle::GetMoveCount) or the list changed, so that it always stands for the cars.
    const ListGroundPoints& GetListGroundPoints();

    // Index must be 0..104; ids that come from files or messages go through FindSlot.
    Slot& GetSlot(int index) { return slots_[index]; }
    const Slot& GetSlot(int index) const { return slots_[index]; }
    // The slot of an id, null for an id outside 0..104.
    Slot* FindSlot(int id);
    // Slots 0..103 whose controller is not -1, counted now.
    int CountActiveSlots() const;

    int SetViewedVehicle(int slotIndex);
    void SetPlayerVehicle(int slotIndex);
    Slot* GetViewedSlot() const { return viewedSlot_; }
    // A slot kept apart from the field (it has no track-map marker and is never faded as
    // a ghost); null when none is.
    Slot* GetSeparateSlot() const { return separateSlot_; }
    void SetSeparateSlot(Slot* slot) { separateSlot_ = slot; }
    int GetViewedIndex() const { return viewedIndex_; }
    Slot* GetPlayerSlot() const { return playerSlot_; }
    int GetPlayerIndex() const { return playerIndex_; }
    void DetectLocalPlayer();
    bool IsLocalPlayerPresent() const { return localPlayerPresent_; }

    int FirstSlotId();
    int NextSlotId();

    int32_t GetTickIndex() const { return tickIndex_; }
    int32_t GetTickPhase() const { return tickPhase_; }
    // Tests of the emitters that run only on some ticks stand the counter where they need it.
    void SetTickPhase(int32_t phase) { tickPhase_ = phase; }
    void SetTickFromTime(double sessionTime);
    float GetHandOverTime() const { return handOverTime_; }
    void SetHandOverTime(float time) { handOverTime_ = time; }
    bool IsFieldPrepared() const { return fieldPrepared_; }
    void SetFieldPrepared(bool prepared) { fieldPrepared_ = prepared; }
    // The session flag: nonzero turns off a player-only option when a session's vehicles
    // are set up (the unattended quick race sets it).
    int32_t GetSessionFlag() const { return sessionFlag_; }
    void SetSessionFlag(int32_t flag) { sessionFlag_ = flag; }
    // The stuck test: how long a car may stay in one place after the start before it is
    // sent to its garage, whether the player has switched the test off for their own car,
    // and the flag the HUD shows once the player's car was stranded.
    static constexpr float kDefaultStuckLimit = 30.0f;
    float GetStuckLimit() const { return stuckLimit_; }
    void SetStuckLimit(float seconds) { stuckLimit_ = seconds; }
    bool IsPlayerStuckTestBlocked() const { return playerStuckTestBlocked_; }
    void SetPlayerStuckTestBlocked(bool blocked) { playerStuckTestBlocked_ = blocked; }
    bool IsPlayerStranded() const { return playerStranded_; }
    void SetPlayerStranded(bool stranded) { playerStranded_ = stranded; }
    int32_t GetTelemetryGeneration() const { return telemetryGeneration_; }
    void RequestTelemetryGeneration() { telemetryGeneration_ = 1; }

    // ---- Drafting (drafting.cpp) ----
    static constexpr int kDraftRows = 137;
    static constexpr int kDraftColumns = 16;
    static constexpr float kDraftLeaderRow = 25.0025f;
    struct DraftingParams {
        float baseDropoff = 0.195f;
        float leadingExponent = 2.0f;
        float followingExponent = 2.0f;
    };
    // The wake table from the game database's "Drafting" section (defaults without it).
    void BuildDraftTable();
    // Every solid car's wake air velocity from the wakes of the others.
    void UpdateDrafting();
    float GetDraftTable(int row, int column) const { return draftTable_[row][column]; }
    const DraftingParams& GetDraftingParams() const { return draftingParams_; }

    int GetTicksLastFrame() const { return ticksLastFrame_; }
    int GetPlayerStepsLastFrame() const { return playerStepsLastFrame_; }
    const RateBlockCounts& GetRateBlocksLastFrame() const { return rateBlocksLastFrame_; }
    void Reset();

private:
    bool IsPlayerPresent() const;
    bool PlayerMayStep() const;
    void RunTick(int32_t phase, float time, bool halfRate);
    void Run40Hz(int32_t phase, float time);
    void Run8Hz();
    void Run1Hz();
    // The track map's marker of every active car that has one: position, race position,
    // angles, velocity, and whether it is viewed, on track and shown.
    void WriteMapMarkers();
    void CloseOutForceFeedback();
    // Every active car but the viewed one leaves the world.
    void ShowOnlyViewedCar();
    void ResetFields();

    float stuckLimit_ = kDefaultStuckLimit;
    bool playerStuckTestBlocked_ = false;
    bool playerStranded_ = false;
    Slot slots_[kSlotRecords];
    Slot* vehicleList_[kSlotRecords] = {};
    int activeCount_ = 0;
    uint64_t listChanges_ = 0; // counts the rebuilds of the list
    ListGroundPoints groundPoints_;
    uint64_t groundPointsMoveCount_ = 0;
    uint64_t groundPointsListChanges_ = ~uint64_t{0}; // none taken yet
    int groundPointsCount_ = 0;
    Slot* viewedSlot_ = nullptr;
    Slot* separateSlot_ = nullptr;
    int viewedIndex_ = 0;
    Slot* playerSlot_ = nullptr;
    int playerIndex_ = 0;
    bool localPlayerPresent_ = false;
    int32_t tickIndex_ = 0;
    int32_t tickPhase_ = 0;
    float handOverTime_ = FLT_MAX;
    bool fieldPrepared_ = false;
    int32_t sessionFlag_ = 0;
    int32_t telemetryGeneration_ = 0;
    int slotCursor_ = 0;
    float mouseAnchorY_ = 0.0f;
    float mouseLastY_ = 0.0f;
    uint8_t mouseLeftArmed_ = 0;
    uint8_t mouseRightArmed_ = 0;
    bool forceFeedbackRunning_ = false;

    DraftingParams draftingParams_;
    float draftTable_[kDraftRows][kDraftColumns] = {};

    int ticksLastFrame_ = 0;
    int playerStepsLastFrame_ = 0;
    RateBlockCounts rateBlocksLastFrame_;
};

extern DynMan gDynMan;

} // namespace tarn
