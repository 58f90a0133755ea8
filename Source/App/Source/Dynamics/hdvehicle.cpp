#include "App/Source/Dynamics/hdvehicle.h"

#include <cmath>

namespace tarn {

namespace {
bool gPitLimiter = false;
HDVehicleMotion gMotion;
float gClock = 0.0f;
float gFuel = 0.0f;
float gStarterTimer = 0.0f;
HDWheel gWheels[4];
float gHandicapWeight = 0.0f;
int32_t gHold = 0;
}

void HDVehicle::Step(float time) { gClock = time; }
float HDVehicle::GetClock() { return gClock; }

void HDVehicle::Reset()
{
    gPitLimiter = false;
    gMotion = HDVehicleMotion{};
    gClock = 0.0f;
    gFuel = 0.0f;
    gStarterTimer = 0.0f;
    gHandicapWeight = 0.0f;
    gHold = 0;
    for (HDWheel& wheel : gWheels)
        wheel = HDWheel{};
}

void HDVehicle::PlaceAt(const double[3], const double[3]) {}
void HDVehicle::MoveBy(const double[3]) {}

float HDVehicle::GetSpeed()
{
    const float* v = gMotion.velocity;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void HDVehicle::DamageFront(float) {}
void HDVehicle::DamageSide(float) {}
void HDVehicle::DamageRear(float) {}
void HDVehicle::RepairRadiatorAndDiffuser() {}
void HDVehicle::RepairFrontWing() {}
void HDVehicle::RepairRearWing() {}
void HDVehicle::RepairAll() {}
void HDVehicle::ServiceBrakes() {}
float HDVehicle::GetRadiatorDamage() { return 0.0f; }

void HDVehicle::SetInitialMotion(const double velocity[3])
{
    for (int i = 0; i < 3; ++i)
        gMotion.velocity[i] = static_cast<float>(velocity[i]);
}

void HDVehicle::SetFuel(float litres) { gFuel = litres; }
float HDVehicle::GetFuel() { return gFuel; }
HDWheel& HDVehicle::GetWheel(int index) { return gWheels[index & 3]; }
float HDVehicle::GetStarterTimer() { return gStarterTimer; }
void HDVehicle::ClearExternalForces() {}

const HDVehicleMotion& HDVehicle::GetMotion() { return gMotion; }
HDVehicleMotion& HDVehicle::GetMotionForUpdate() { return gMotion; }

void HDVehicle::ApplyDrivingAids() {}
void HDVehicle::Load(Slot*) {}
void HDVehicle::SetPitLimiter(bool on, bool) { gPitLimiter = on; }
bool HDVehicle::GetPitLimiter() { return gPitLimiter; }

bool HDVehicle::HasPitLimiter() { return true; }
void HDVehicle::SetHandicapWeight(float kg) { gHandicapWeight = kg; }
float HDVehicle::GetHandicapWeight() { return gHandicapWeight; }
void HDVehicle::StartEngine(bool) {}
void HDVehicle::StopStarter() {}
void HDVehicle::SetHold(int32_t hold) { gHold = hold; }
int32_t HDVehicle::GetHold() { return gHold; }
void HDVehicle::SetHoldPoints(const float[4]) {}
void HDVehicle::StopMotion() {}
void HDVehicle::SetTireCompound(int, int) {}

} // namespace tarn
