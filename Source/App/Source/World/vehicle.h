#pragma once
// The run-time car held in each driver slot: which code drives it (the controller) and
// the state that moves with it when the local player takes the car from the computer or
// hands it back to the computer during a session.
#include <cstdint>

#include "App/Source/Presentation/camman.h"

namespace tarn {

class Slot;
class VehicleParams;
class VehicleSetup;

enum VehicleController : int32_t {
    kControllerNone = -1,          // the slot is free
    kControllerLocalPlayer = 0,    // moved by the detailed model
    kControllerComputer = 1,       // the simple model, steered by the driver logic
    kControllerRemote = 2,         // received states from the network
    kControllerReplay = 3,         // recorded states; nothing is stepped
    kControllerGhost = 4,          // a recorded lap shown beside the player
    kControllerDrivingSchoolLine = 4,
};

// The simple model's wheel as far as the hand-over carries it.
struct VehicleWheel {
    float gripLevel = 1.0f; // 1.0 new, worn down to 0.6875
    bool flat = false;
};

class Vehicle {
public:
    static constexpr int kMaxPassesPerTick = 64;

    int32_t GetController() const { return controller_; }
    // Switches the kind of driver; handOver is true when the car changes hands during a
    // session, false while slots are filled or released.
    void SetController(int32_t controller, bool handOver);

    // Rebuilds the vehicle for a new session from its slot's vehicle entry: the car's
    // definition, then the slot's setup file over it. A file that cannot be read leaves
    // the values of an empty record.
    void Load();
    // Releases the simple model's state of the last load.
    void Reset();
    // Sets the simple model up from a car's definition and setup.
    void SetupSimpleModel(const VehicleParams& params, const VehicleSetup& setup);
    // Re-derives the values that follow from the simple model's set-up.
    void BuildPerformanceTables();
    // Advances the car to the absolute session time.
    void Step(float time);

    // The work of the 40 Hz, 8 Hz and 1 Hz ticks of the dynamics clock.
    void UpdateContacts();
    void UpdateEffects();
    void UpdateWearAndFailures(float timeStep);
    void UpdateRecovery(float timeStep);
    void UpdateBrakeTemperatures(float timeStep);

    void SetSlot(Slot* slot, int32_t slotNumber)
    {
        slot_ = slot;
        slotNumber_ = slotNumber;
    }
    Slot* GetSlot() const { return slot_; }
    int32_t GetSlotNumber() const { return slotNumber_; }

    void GetPlacement(float position[3], float orientation[3][3]) const;
    void PlaceAt(const float position[3], const float orientation[3][3]);
    const float* GetVelocity() const { return velocity_; }
    void SetVelocity(const float velocity[3]);
    float GetFuel() const { return fuel_; }
    void SetFuel(float litres) { fuel_ = litres; }
    bool IsPitLimiterOn() const { return pitLimiter_ != 0; }
    void SetPitLimiter(bool on) { pitLimiter_ = on ? 1 : 0; }
    float GetStarterTimer() const { return starterTimer_; }
    VehicleWheel& GetWheel(int index) { return wheels_[index & 3]; }
    const VehicleWheel& GetWheel(int index) const { return wheels_[index & 3]; }
    float GetStateTime() const { return stateTime_; }
    float GetTickLength() const { return tickLength_; }
    int32_t GetTractionControlLevel() const { return tractionControlLevel_; }
    VehGraphics& GetGraphics() { return graphics_; }
    const VehGraphics& GetGraphics() const { return graphics_; }

    // Simple-model passes per 40 Hz step: minPasses clamped to 1..64, one extra pass when
    // the car turns faster than the threshold (rad/s).
    void SetPasses(int32_t minPasses, float rotationThreshold);
    int32_t GetMinPassesPerTick() const { return minPassesPerTick_; }
    float GetPassLength() const { return passLength_; }
    float GetFastPassLength() const { return fastPassLength_; }
    float GetRotationThresholdSquared() const { return rotationThresholdSquared_; }

private:
    void GiveToDetailedModel(bool pitLimiterWasOn);
    void TakeFromDetailedModel();

    Slot* slot_ = nullptr;
    int32_t slotNumber_ = 0;
    VehGraphics graphics_;
    int32_t controller_ = kControllerNone;
    int32_t minPassesPerTick_ = 1;
    float rotationThresholdSquared_ = 0.0f;
    float passLength_ = 0.025f;
    float fastPassLength_ = 0.0125f;
    float tickLength_ = 0.025f;
    float stateTime_ = 0.0f;
    float orientation_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float position_[3] = {0, 0, 0};
    float velocity_[3] = {0, 0, 0};
    float fuel_ = 0.0f;
    float starterTimer_ = 0.0f;
    VehicleWheel wheels_[4];
    uint8_t pitLimiter_ = 0;
    int32_t tractionControlLevel_ = 0;
};

// The spatial search grid over the loaded scene.
class SearchGrid {
public:
    static void Build();
    static void Free();
};

} // namespace tarn
