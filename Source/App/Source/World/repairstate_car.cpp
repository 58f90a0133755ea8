// The repair record taken from a car and written back into it (Profile/repairstate.h):
// a computer-driven car gives its damage state, its collision damage and its parts; the
// local player's car gives, from its detailed model, the damage of its diffuser and wings
// (works A to C), its suspension damage (work D), its engine's life and each wheel's
// pressure and camber (settings 1 and 2), wear and bend. The record itself stays below the
// world; these read and set the car, so they are the world's.
#include "App/Source/Profile/repairstate.h"

#include <algorithm>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

namespace {

// The front and rear wings among the car's detachable parts.
constexpr int kFrontWingPart = 4, kRearWingPart = 5;

bool WheelOn(const VehGraphics& g, int wheel)
{
    const PartRecord& tyre = g.wheels[wheel].tyre;
    return !tyre.instance || tyre.attached;
}

void CaptureParts(RepairState& r, const VehGraphics& g)
{
    r.body[0].intact = g.radiatorCover ? *g.radiatorCover : false;
    r.body[1].intact = g.frontWing.IsOn();
    r.body[2].intact = g.rearWing.IsOn();
    for (int k = 0; k < RepairState::kDetachableParts; ++k)
        r.partAttached[k] = g.bodyParts[k].IsOn();
    for (int i = 0; i < 4; ++i) {
        r.wheels[i].onCar = WheelOn(g, i);
        r.wheels[i].needsAttention = !r.wheels[i].onCar;
    }
}

void ApplyParts(const RepairState& r, VehGraphics& g, Vehicle& vehicle)
{
    bool removed = false;
    const PartRecord* wings[2] = {&g.frontWing, &g.rearWing};
    for (int w = 0; w < 2; ++w) {
        if (!wings[w]->instance || wings[w]->IsOn() == r.body[1 + w].intact)
            continue;
        if (r.body[1 + w].intact) {
            if (w == 0)
                vehicle.RepairFrontWing();
            else
                vehicle.RepairRearWing();
        } else {
            vehicle.DetachPart(w == 0 ? kFrontWingPart : kRearWingPart);
            removed = true;
        }
    }
    for (int k = 0; k < RepairState::kDetachableParts; ++k) {
        if (!g.bodyParts[k].instance || g.bodyParts[k].IsOn() == r.partAttached[k])
            continue;
        if (r.partAttached[k]) {
            g.AttachBodyPart(k);
        } else {
            g.DetachBodyPart(k, false);
            removed = true;
        }
    }
    if (removed)
        vehicle.SetDamageState(std::max(vehicle.GetDamageState(), 1));
}

} // namespace

void RepairState::CaptureComputer(const VehGraphics& parts, const Vehicle& vehicle)
{
    repairKind = vehicle.GetDamageState();
    damageValue = vehicle.GetAccumulatedDamage();
    // A computer car keeps no further damage values that the crews work off: its
    // damage is in its parts.
    workA = workB = workC = 0.0f;
    workD = 0.0;
    CaptureParts(*this, parts);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = wheels[i];
        w.tyreWear = vehicle.GetWheel(i).gripLevel;
        w.tyreFlag = vehicle.GetWheel(i).flat ? 1 : 0;
        w.settingInUse[0] = w.settingInUse[1] = w.settingWanted[0] = w.settingWanted[1] = 0.0;
    }
}

void RepairState::CapturePlayer(const VehGraphics& parts, const Vehicle& vehicle)
{
    const HDVehicle::Record& v = HDVehicle::Get();
    repairKind = vehicle.GetDamageState();
    damageValue = vehicle.GetAccumulatedDamage();
    workA = static_cast<float>(v.diffuserBase.Damage());
    workB = static_cast<float>(v.frontWingLift.Damage());
    workC = static_cast<float>(v.rearWingLift.Damage());
    engineLife = v.engineLife;
    engineLifeNew = v.engineLifeNew;
    workD = v.suspensionDamageReading;
    CaptureParts(*this, parts);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = wheels[i];
        const HDWheel& h = v.wheels[i];
        w.settingInUse[0] = w.settingWanted[0] = h.setPressure;
        w.settingInUse[1] = w.settingWanted[1] = h.suspension.camber;
        w.tyreWear = static_cast<float>(h.treadRemaining);
        w.tyreFlag = h.flat;
        w.damage = h.accumulatedBend;
    }
}

void RepairState::ApplyComputer(VehGraphics& parts, Vehicle& vehicle) const
{
    ApplyParts(*this, parts, vehicle);
    vehicle.SetAccumulatedDamage(damageValue);
    vehicle.SetDamageState(repairKind);
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = wheels[i];
        if (WheelOn(parts, i) != w.onCar) {
            if (w.onCar)
                parts.AttachWheel(i);
            else
                parts.DetachWheel(i, false);
        }
        VehicleWheel& wheel = vehicle.GetWheel(i);
        wheel.gripLevel = w.tyreWear;
        wheel.flat = w.tyreFlag != 0;
    }
}

void RepairState::ApplyPlayer(VehGraphics& parts, Vehicle& vehicle) const
{
    ApplyComputer(parts, vehicle);
    HDVehicle::Record& v = HDVehicle::Get();
    v.diffuserBase.value = v.diffuserBase.undamaged + workA;
    v.frontWingLift.value = v.frontWingLift.undamaged + workB;
    v.rearWingLift.value = v.rearWingLift.undamaged + workC;
    HDVehicle::SetFrontWing(v.aero.frontWingSetting);
    HDVehicle::SetRearWing(v.aero.rearWingSetting);
    v.engineLifeNew = engineLifeNew;
    HDVehicle::SetEngineLife(engineLife);
    v.suspensionDamageReading = static_cast<float>(workD);
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = wheels[i];
        HDWheel& h = v.wheels[i];
        if ((h.detached == 0) != w.onCar) {
            if (w.onCar)
                HDVehicle::ReattachWheel(i);
            else
                HDVehicle::DetachWheel(i);
        }
        h.setPressure = w.settingInUse[0];
        h.suspension.camber = w.settingInUse[1];
        h.treadRemaining = w.tyreWear;
        h.flat = w.tyreFlag != 0 ? 1 : 0;
        h.accumulatedBend = w.damage;
    }
}

} // namespace tarn
