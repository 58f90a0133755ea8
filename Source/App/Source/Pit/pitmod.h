#pragma once
// Pit stops and animated characters: the animation manager, the in-race pit menu and
// the pit-stop plan.

#include <cstdint>

namespace tarn {

class NetMessage;
class Slot;

// A car's pit and garage state, one in each vehicle.
struct VehiclePitRecord {
    // The pit-stop work of the tick that ends at the time, run before each step of a
    // player or computer car.
    void TickStep(float time);

    Slot* owner = nullptr;
    uint8_t inPitLane = 0;
    int32_t pitLaneState = 0; // 0..4
    uint8_t automaticStop = 0;
    // Set while the pit lane's own sequence holds the car (the release from the box and
    // the drive to the exit): the automatic pit-lane drive then leaves the car alone.
    uint8_t laneFlags[2] = {0, 0};
    bool AnyLaneFlag() const { return laneFlags[0] != 0 || laneFlags[1] != 0; }
};

class AnimationManager {
public:
    static void LoadSession();
    static void Restart();
    static void Update(double timeStep, int flags);
    static void EndSession();
};

class PitMenuManager {
public:
    static PitMenuManager& Instance();
    void RunFrame();
    void Release();
    // The in-game pit menu is shown (the escape menu hides it).
    bool visible = false;
};

// The viewed car's pit display, stepped by the HUD each frame; it draws the pit-spot
// arrow and the pit menu when the pit stops' displays come.
class VehiclePitDisplay {
public:
    static void Update(Slot& slot);
};

// The work of the player's pit stop: which items need the crew.
class PitAction {
public:
    static constexpr int kItemCount = 16;
    // Items: 5 body, 6 front wing, 7 rear wing, 8 suspension, 9 brakes. An item outside
    // the table is ignored.
    static void SetItemNeeded(bool needed, int item);
    static bool IsItemNeeded(int item);
    static void Reset();
    // The pit-lane state machine learns that a car entered or left the pit lane; the
    // crew learns that the car's race is over.
    static void OnPitLaneEntered(Slot& slot);
    static void OnPitLaneLeft(Slot& slot);
    static void OnCarDone(Slot& slot);
    // The crew learns from the session host that the car stands in its box.
    static void SetCarInBox(Slot& slot);
    // Another node's car changed its pit-lane state. The pit-lane states come with the
    // pit-stop plan; until then the last record's slot and how many came are kept.
    static void ApplyPitStateMessage(const NetMessage& message);
    static int32_t GetLastPitStateSlot();
    static int GetPitStateMessageCount();

    // What the computer drivers ask of the pit lane: the items their plan marks (fuel,
    // front and rear tyres), the car queued ahead of a car in the pit lane (null when
    // none), whether a car may leave its garage, a stop asked for and withdrawn, the
    // fuel to load and the tyre items stepped to a compound.
    static constexpr int kItemFuel = 0;
    static constexpr int kItemFrontTyres = 1;
    static constexpr int kItemRearTyres = 2;
    static Slot* GetCarQueuedAhead(const Slot& slot);
    static bool MayLeaveGarage(const Slot& slot);
    static bool RequestStop(Slot& slot);
    static void CancelRequest(Slot& slot);
    static void SetFuelAmount(float amount);
    static void SetTyreItems(int32_t compound);

    // The pit-in and pit-out lines: entering runs the race rules of the pit entrance.
    static void EnterPitLane(Slot& slot);
    static void LeavePitLane(Slot& slot);
    // The car's mandatory-stop state at a finish-line crossing of a race.
    static void UpdatePitWindow(Slot& slot);
    // Whether a stop/go penalty waits for the car's stop.
    static void SetPenaltyPending(const Slot& slot, bool pending);
    static bool IsPenaltyPending(const Slot& slot);
    // A stop planned for the next lap, announced at a sector line.
    static void AnnouncePlannedStop(Slot& slot);
    static int GetPitWindowUpdateCount();
    static int GetPlannedStopAnnouncements();
};

// The pit crew of a slot as the car's side sees it: whether it waits for the car, where
// the car stops in the box, and what it is told. A slot without a crew has none.
class PitCrew {
public:
    static constexpr int kEventOvershot = 6;
    static constexpr int kEventInBox = 7;
    // The crew of a slot id; null when the slot has none.
    static PitCrew* ForSlot(int32_t slotId);
    static void Assign(int32_t slotId, PitCrew* crew);
    static void Reset();

    // The car's pit phase left the stop: the crew stops its work.
    void Stop() { ++stopCount; }
    void Notify(int event) { lastEvent = event; }
    // The crew's own records from the node that runs it: 16 bytes each. Their meaning
    // comes with the crew's animation; until then the last payload of each is kept.
    static constexpr int kCrewMessageSize = 16;
    void ApplyMessage6(const uint8_t payload[kCrewMessageSize]);
    void ApplyMessage7(const uint8_t payload[kCrewMessageSize]);
    uint8_t lastMessage6[kCrewMessageSize] = {};
    uint8_t lastMessage7[kCrewMessageSize] = {};
    int message6Count = 0;
    int message7Count = 0;

    bool ready = false;
    float stopPoint[3] = {0.0f, 0.0f, 0.0f};
    int stopCount = 0;
    int lastEvent = 0;
};

class PitPlan {
public:
    static void Reset();
    static void Restart();

    // The player's tyres as the plan sees them: the compound on each axle (front, rear)
    // and whether it is a wet one. The pit-stop plan will fill them from the car; until
    // then they hold what was set, and Reset clears them.
    struct CurrentCompound {
        int32_t compound = 0;
        bool wet = false;
    };
    static CurrentCompound& GetCurrentCompound(int axle);
    static bool AreCurrentCompoundsWet();
    // Moves the player's tyre choice one step toward the wet compound; counted until the
    // plan's tyre choice comes.
    static void MoveTyreChoiceTowardWet();
    static int GetWetMoveCount();
};

} // namespace tarn
