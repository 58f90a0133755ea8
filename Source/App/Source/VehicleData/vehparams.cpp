// The vehicle physics record: its defaults, its load entry and the anti-roll bar rates.
#include "App/Source/VehicleData/vehparams.h"

#include <algorithm>
#include <cmath>

#include "App/Source/VehicleData/vehfilereader.h"

namespace tarn {

VehicleParams::VehicleParams()
{
    for (auto& point : undertray) {
        point[0] = 0.0;
        point[1] = 0.1;
        point[2] = 0.0;
    }
    std::fill(std::begin(trackOverrides), std::end(trackOverrides), 1.0f);
}

int VehicleParams::LoadFile(const char* path, VehicleSetup& setup, VehicleLoadKind kind)
{
    return VehicleFileReader::Get().Load(*this, path, setup, kind);
}

void WheelParams::Reset()
{
    bumpTravel = reboundTravel = 0.0;
    bumpStopSpring = bumpStopRisingSpring = 0.0;
    bumpStopDamper = bumpStopRisingDamper = 0.0;
    bumpStage2 = reboundStage2 = 0.0;
    springMult = damperMult = 1.0;
    cgOffsetX = 0.0;
    pushrodSpindle[0] = 0.0;
    pushrodSpindle[1] = -0.1;
    pushrodSpindle[2] = 0.0;
    pushrodBody[0] = 0.0;
    pushrodBody[1] = 0.2;
    pushrodBody[2] = 0.0;
    spinInertia = 1.0;
    unsetValue0 = 1.0;
    unsetValue1 = 0.1;
    frictionTorque = 1.0;
    brakeTorque = 1000.0;
    brakeOptimumTemp = 773.16;
    brakeFadeRange = 1250.0;
    brakeHeating = 0.00122;
    brakeCooling[0] = 0.011;
    brakeCooling[1] = 0.00016;
    brakeDuctCooling = 0.00015;
    brakeDiscInertia = 0.7;
    brakeWearRate = 0.000026;
    brakeFailure[0] = 0.0065;
    brakeFailure[1] = 0.0005;
}

// Some cars may run without a front bar: a setting of 0 then means no bar at all rather
// than a bar of the base rate.
double VehicleParams::GetFrontAntiSwayRate(double setting) const
{
    if (allowNoAntiSway && setting == 0.0)
        return 0.0;
    if (springBasedAntiSway)
        return setting + frontAntiSwayBase;
    return frontAntiSwayRate[0] * std::pow(setting, frontAntiSwayRate[1]) + frontAntiSwayBase;
}

double VehicleParams::GetRearAntiSwayRate(double setting) const
{
    if (springBasedAntiSway)
        return setting + rearAntiSwayBase;
    return rearAntiSwayRate[0] * std::pow(setting, rearAntiSwayRate[1]) + rearAntiSwayBase;
}

} // namespace tarn
