#include "App/Source/Dynamics/hdvehicle.h"

namespace tarn {

namespace {
bool gPitLimiter = false;
HDVehicleMotion gMotion;
float gClock = 0.0f;
float gFuel = 0.0f;
float gStarterTimer = 0.0f;
HDWheel gWheels[4];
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
    for (HDWheel& wheel : gWheels)
        wheel = HDWheel{};
}

void HDVehicle::PlaceAt(const float[3], const float[3][3]) {}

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

} // namespace tarn
