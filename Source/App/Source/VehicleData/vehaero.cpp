// Drag and lift of a car's aerodynamic bodies at a setup, for the simple vehicle model and
// the garage figures. The detailed model works from the same values in its own way.
#include <cmath>

#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"

namespace tarn {

namespace {

// The ride height at which the garage compares setups.
constexpr float kReferenceHeight = 0.025f;

// Evaluates p[0] + p[1] * s + p[2] * s * s in double and narrows only the result. With p = {0.1,
// 0.02, 0.001} and s = 10 that gives 0.1 + 0.2 + 0.1 = 0.4.
float Polynomial(const double (&p)[3], float s)
{
    return static_cast<float>(p[0] + p[1] * s + p[2] * s * s);
}

// A template so that both wings and the body can share it; a block needs nothing but a velocity
// table. The absolute values make both results non-negative whatever sign the data carries.
template <class Block>
void SetSideAndVertical(const Block& block, AeroForces& forces)
{
    forces.side = static_cast<float>(std::fabs(block.velocity[kAeroRight][0]));
    forces.vertical = static_cast<float>(std::fabs(block.velocity[kAeroDown][1]));
}

} // namespace

// Side 0 is left and 1 is right. The range is tested before the array is indexed, and a bad side
// or an absent fender returns the default forces.
AeroForces VehicleParams::GetFenderForces(int side, float setting) const
{
    AeroForces forces;
    if (side < 0 || side > 1 || !fenders[side].present)
        return forces;
    forces.drag = Polynomial(fenders[side].drag, setting);
    forces.lift = Polynomial(fenders[side].lift, setting);
    return forces;
}

AeroForces VehicleParams::GetFrontWingForces(float setting, float height) const
{
    AeroForces forces;
    if (!frontWing.present)
        return forces;
    // The wing's own height, ride height plus center[1], adds lift linearly: 0.025 + 0.1 at a
    // liftHeight of 2 adds 0.25. Drag takes no height term.
    forces.lift = static_cast<float>(Polynomial(frontWing.lift, setting) +
                                     (height + frontWing.center[1]) * frontWing.liftHeight);
    forces.drag = Polynomial(frontWing.drag, setting);
    SetSideAndVertical(frontWing, forces);
    return forces;
}

AeroForces VehicleParams::GetRearWingForces(float setting) const
{
    AeroForces forces;
    if (!rearWing.present)
        return forces;
    forces.lift = Polynomial(rearWing.lift, setting);
    forces.drag = Polynomial(rearWing.drag, setting);
    SetSideAndVertical(rearWing, forces);
    return forces;
}

AeroForces VehicleParams::GetBodyForces(float brakeDuct, float radiator, float height) const
{
    AeroForces forces;
    // The body has no presence test, and its base lift is the vertical element of the fore row;
    // ducts and radiator add in proportion to their settings.
    forces.lift = static_cast<float>(body.velocity[kAeroFore][1] + brakeDuct * brakeDuctLift + radiator * radiatorLift);
    forces.drag = static_cast<float>(body.dragBase + height * body.dragHeightAvg + brakeDuct * brakeDuctDrag +
                                     radiator * radiatorDrag);
    SetSideAndVertical(body, forces);
    return forces;
}

float VehicleParams::GetDiffuserLift(float height) const
{
    if (!diffuser.present)
        return 0.0f;
    // Because both terms use the same height, frontHeight simply adds to the linear coefficient
    // base[1].
    return static_cast<float>(Polynomial(diffuser.base, height) + height * diffuser.frontHeight);
}

// Overwrites both outputs with plain signed sums, so parts with opposite lift cancel. Side and
// vertical values are left out, and the diffuser contributes to lift alone.
void VehicleParams::GetSetupAeroTotals(const VehicleSetup& setup, float& drag, float& lift) const
{
    const auto value = [&](int n) { return static_cast<float>(setup.GetSettingValue(n)); };
    const AeroForces left = GetFenderForces(0, value(kSettingLeftFenderFlare));
    const AeroForces right = GetFenderForces(1, value(kSettingRightFenderFlare));
    const AeroForces front = GetFrontWingForces(value(kSettingFrontWing), kReferenceHeight);
    const AeroForces rear = GetRearWingForces(value(kSettingRearWing));
    const AeroForces bodyForces = GetBodyForces(value(kSettingBrakeDucts), value(kSettingRadiator), kReferenceHeight);
    drag = left.drag + right.drag + front.drag + rear.drag + bodyForces.drag;
    lift = left.lift + right.lift + front.lift + rear.lift + bodyForces.lift + GetDiffuserLift(kReferenceHeight);
}

} // namespace tarn
