// The detailed car's aero damage: impacts raise the lift and drag of the front wing, the
// radiator, the diffuser and the rear wing, each within a fixed amount above its
// undamaged value; the pit crew's repairs put them back.
#include <algorithm>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

// Per unit of impact, and the most damage can add above the undamaged value.
constexpr double kLiftPerImpact = 0.23, kLiftLimit = 0.25;
constexpr double kDragPerImpact = 0.18, kDragLimit = 0.2;
constexpr double kDiffuserPerImpact = 0.37, kDiffuserLimit = 0.4;

void DamageLiftAndDrag(DamageableValue& lift, DamageableValue& drag, double x)
{
    lift.Raise(kLiftPerImpact * x, kLiftLimit);
    drag.Raise(kDragPerImpact * x, kDragLimit);
}

} // namespace

void DamageableValue::Raise(double amount, double limit)
{
    value = std::clamp(value + amount, undamaged, undamaged + limit);
}

// The aero elements' force model comes with the car's aerodynamics; the values that
// damage changes are taken from the car's file here.
void HDVehicle::SetupAero(VehicleSetup& setup, VehicleParams& params)
{
    Record& v = Get();
    const double ducts = setup.GetSetting(kSettingBrakeDucts).GetValue();
    v.frontWingLift.Init(params.frontWing.lift[0]);
    v.frontWingDrag.Init(params.frontWing.drag[0]);
    v.rearWingLift.Init(params.rearWing.lift[0]);
    v.rearWingDrag.Init(params.rearWing.drag[0]);
    v.radiatorLift.Init(params.body.velocity[kAeroFore][1] + params.brakeDuctLift * ducts);
    v.radiatorDrag.Init(params.body.dragBase + params.brakeDuctDrag * ducts);
    v.diffuserBase.Init(params.diffuser.base[0]);
}

void HDVehicle::DamageFront(float amount)
{
    Record& v = Get();
    DamageLiftAndDrag(v.frontWingLift, v.frontWingDrag, amount / 4.0);
    DamageLiftAndDrag(v.radiatorLift, v.radiatorDrag, 3.0 * amount / 4.0);
}

void HDVehicle::DamageSide(float amount)
{
    Record& v = Get();
    const double r = gRandomSource.NextUniform();
    DamageLiftAndDrag(v.radiatorLift, v.radiatorDrag, r * amount);
    v.diffuserBase.Raise(kDiffuserPerImpact * (1.0 - r) * amount, kDiffuserLimit);
}

void HDVehicle::DamageRear(float amount)
{
    Record& v = Get();
    DamageLiftAndDrag(v.rearWingLift, v.rearWingDrag, amount / 4.0);
    v.diffuserBase.Raise(kDiffuserPerImpact * 3.0 * amount / 4.0, kDiffuserLimit);
}

void HDVehicle::RepairRadiatorAndDiffuser()
{
    Record& v = Get();
    v.radiatorLift.Repair();
    v.radiatorDrag.Repair();
    v.diffuserBase.Repair();
}

void HDVehicle::RepairFrontWing()
{
    Record& v = Get();
    v.frontWingLift.Repair();
    v.frontWingDrag.Repair();
}

void HDVehicle::RepairRearWing()
{
    Record& v = Get();
    v.rearWingLift.Repair();
    v.rearWingDrag.Repair();
}

void HDVehicle::RepairAll()
{
    RepairRadiatorAndDiffuser();
    RepairFrontWing();
    RepairRearWing();
    for (int corner = 0; corner < 4; ++corner)
        ReattachWheel(corner);
    PitAction::SetItemNeeded(false, kPitItemSuspension);
}

float HDVehicle::GetRadiatorDamage()
{
    const Record& v = Get();
    return static_cast<float>(v.radiatorDrag.Damage() + v.radiatorLift.Damage());
}

} // namespace tarn
