#pragma once
// Pit stops and animated characters: the animation manager, the in-race pit menu and
// the pit-stop plan.

#include <cstdint>

namespace tarn {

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
};

class PitPlan {
public:
    static void Reset();
    static void Restart();
};

} // namespace tarn
