#pragma once
// A driver slot: its car, its race status and the per-session state the race code
// keeps for it.
#include <cstdint>

#include "App/Source/World/vehicle.h"

namespace tarn {

// Per-slot timing and standing of the session.
struct RaceStatus {
    int32_t position = 0;             // race position, 1 = leader
    int32_t previousPosition = 0;     // position in the previous session
    float bestLapTime = -1.0f;
    float bestSectorTimes[3] = {-1.0f, -1.0f, -1.0f};
    float previousBestTime = -1.0f;
    int32_t startPlace = 0;           // grid place for the coming session
    int32_t sessionPoints[2] = {0, 0}; // points of race 1 and race 2

    void ResetBestTimes();
    void KeepSessionResult();
    void SetStartPlaceFromResult();
    void SetSessionPoints(int index, int32_t value);
    void Update(float timeStep, int flag);
};

class Slot {
public:
    void SetId(int32_t id) { id_ = id; }
    int32_t GetId() const { return id_; }
    Vehicle& GetVehicle() { return vehicle_; }
    const Vehicle& GetVehicle() const { return vehicle_; }
    RaceStatus& GetRaceStatus() { return raceStatus_; }
    const RaceStatus& GetRaceStatus() const { return raceStatus_; }
    bool IsActive() const { return vehicle_.GetController() != kControllerNone; }

    int32_t GetStartState() const { return startState_; }
    void SetStartState(int32_t state) { startState_ = state; }
    bool GetSessionFlag() const { return sessionFlag_; }
    void SetSessionFlag(bool flag) { sessionFlag_ = flag; }
    int32_t GetFormationReference() const { return formationReference_; }
    void SetFormationReference(int32_t reference) { formationReference_ = reference; }

    void OnRacePhase(int a, int b);
    void AssignPit();
    void ResetDriverLapRecords();
    void ProcessMessages();

private:
    int32_t id_ = 0;
    Vehicle vehicle_;
    RaceStatus raceStatus_;
    int32_t startState_ = 0;
    bool sessionFlag_ = false;
    int32_t formationReference_ = -1;
};

} // namespace tarn
