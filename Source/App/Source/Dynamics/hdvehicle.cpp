#include "App/Source/Dynamics/hdvehicle.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
bool gPitLimiter = false;
HDVehicleMotion gMotion;
}

const HDVehicleMotion& HDVehicle::GetMotion() { return gMotion; }
HDVehicleMotion& HDVehicle::GetMotionForUpdate() { return gMotion; }

void HDVehicle::ApplyDrivingAids() {}
void HDVehicle::SetPitLimiter(bool on, bool) { gPitLimiter = on; }
bool HDVehicle::GetPitLimiter() { return gPitLimiter; }

void TireManager::LoadBrands() { TRACE(2, "Entered TireManager::LoadBrands()"); }
void TireManager::FreeBrands() { TRACE(2, "Entered TireManager::FreeBrands()"); }

} // namespace tarn
