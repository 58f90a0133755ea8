// The detailed car's engine and gearbox around the drivetrain: the throttle that reaches
// the engine (shift lift and blip, rev limiter, pit limiter, idle control, rough running,
// fuel starvation), timed gear changes with their automatic clutch, the starter and
// stalling, oil and water temperatures, wear and failure with the smoke that follows,
// fuel use, and the gear and engine speed that suit a speed given from outside.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr double kKelvin = 273.16;
constexpr double kFuelDensity = 0.74; // kg per litre
// Keeps the tank body's mass above zero once the fuel is gone, so that UpdateEngine can take its
// reciprocal.
constexpr double kEmptyTankMass = 1.0;
// The gauges' engine-speed scales of oil and water pressure, and the water's boiling
// reference of its reading.
constexpr double kOilReadingScale = 0.5358549222797928;
constexpr double kWaterReadingScale = 0.301625;
constexpr double kWaterReadingCurve = 1172.3167146135672;
constexpr double kWaterBoiling = 373.16;
constexpr double kOilWaterOptimumMargin = 10.0;
// A failed engine smokes while the car stands (slower than this) until its life reaches
// kSmokeEnd; at kSmokeHalf the smoke thins.
constexpr double kStandingSpeed = 5.0;
constexpr double kSmokeEnd = -15.4;
constexpr double kSmokeHalf = -10.1;
constexpr double kRoughnessGrowth = 0.002;
constexpr double kRoughnessMax = 0.6;
// A failing engine told to fail keeps running rough only when this chance is beaten.
constexpr double kToldToFailChance = 0.3;
// The engine counts as turning above this speed (rad/s), and as stalled below this share
// of the stall speed.
constexpr double kTurningSpeed = 2.0;
constexpr double kStalledShare = 0.0078125;
constexpr int kEngineStarterKey = 89;
// The state value of the game that forbids an automatic restart.
constexpr int32_t kNoRestartState = 2;
constexpr double kRoughNoiseRate = 11.5;
constexpr double kLargestIndex = 2147483647.0;
// Sound channels: the pit limiter switched by a command, and by the driver controls.
constexpr int kLimiterSwitchChannel = 59;
constexpr int kRetireEngine = 1;
constexpr int kRetireFuel = 9;

HDVehicle::Record& HdengineV() { return HDVehicle::Get(); }

bool TracesWanted() { return gGame.GetState() != kStateRunning; }

// Null while the car has no slot, so each caller tests the result before it plays a sound.
VehicleSoundSet* Sounds()
{
    Slot* slot = HdengineV().slot;
    return slot ? &slot->GetVehicle().GetSounds() : nullptr;
}

void Retire(int reason)
{
    // The first reason wins: 0 stands for none, and a later failure leaves a recorded reason
    // alone. With a slot the reason goes into its race status, without one into the car's own
    // record.
    HDVehicle::Record& v = HdengineV();
    int32_t& recorded = v.slot ? v.slot->GetRaceStatus().retirementReason : v.retireReason;
    if (recorded == 0)
        recorded = reason;
}

double StarterTime()
{
    // The lead is the tail of the countdown: UpdateGearbox plays the starter's sound when that
    // much time is left. With a base of 2, a range of 1 and a lead of 0.5, a draw of 0.5 gives 3.0
    // s, with the sound after 2.5 s.
    const HDVehicle::Record& v = HdengineV();
    return gRandomSource.NextUniform() * v.starterRange + v.starterBase + v.starterLead;
}

void PostEngineStarted()
{
    MotionSeat::PostEngineStart();
}

// The ratio of a gear (index 0 reverse); 0 beyond the table.
double RatioOf(int gear)
{
    // Unlike the drivetrain's EngagedRatio, this does not filter out neutral: gear 0 reads index
    // 0, just as reverse does. UpdateGearbox does not run into this, because a shift into neutral
    // has direction 0 and skips the block that asks for the ratio.
    const HDVehicle::Record& v = HdengineV();
    if (gear < -1 || gear > v.forwardGears || gear >= HDVehicle::kMaxGears)
        return 0.0;
    return v.gearRatios[gear < 0 ? 0 : gear];
}

// Starts a shift: the timer, the sound and the kind that the request's kind gives.
void BeginShift(int gear, int kind)
{
    HDVehicle::Record& v = HdengineV();
    // Reverse counts as an upshift and neutral has no direction. The engaged gear has to be
    // compared before it is cleared below: going from 3 to 2 gives -1, whereas against a cleared
    // gear 2 would count as an upshift.
    const int direction = gear == -1 ? 1 : (gear == 0 ? 0 : (gear > v.gear ? 1 : -1));
    v.shiftDirection = direction;
    v.selectedGear = gear;
    // The box is in neutral while the timer runs, so the drivetrain passes no gear torque.
    // UpdateGearbox puts the selected gear in later; for neutral itself, direction 0 means that
    // nothing is left to do.
    v.gear = 0;
    VehicleSoundSet* sounds = Sounds();
    if (direction == 1) {
        v.shiftTimer = v.upshiftDelay;
        if (sounds)
            sounds->PlayShiftUp();
        if (kind == HDVehicle::kRequestManual)
            v.shiftKind = HDVehicle::kShiftKindManualUp;
        else if (kind == HDVehicle::kRequestAutomatic)
            v.shiftKind = HDVehicle::kShiftKindAutoUp;
    } else {
        // Neutral takes this branch too, with the downshift's delay, sound and kind.
        v.shiftTimer = v.downshiftDelay;
        if (sounds)
            sounds->PlayShiftDown();
        if (kind == HDVehicle::kRequestManual)
            v.shiftKind = HDVehicle::kShiftKindManualDown;
        else if (kind == HDVehicle::kRequestAutomatic)
            v.shiftKind = HDVehicle::kShiftKindAutoDown;
    }
    v.shiftTime = v.time;
}

// Drops the gearbox to neutral at once, as a stall or the pit lane does.
void DropToNeutral()
{
    // With the direction at 0, UpdateGearbox treats no shift as under way: the gear stays at 0 and
    // the timer set here is not counted down.
    HDVehicle::Record& v = HdengineV();
    v.shiftTimer = v.downshiftDelay;
    v.shiftDirection = 0;
    v.selectedGear = 0;
    v.gear = 0;
    if (VehicleSoundSet* sounds = Sounds())
        sounds->PlayShiftDown();
    v.shiftKind = HDVehicle::kShiftKindAutoDown;
    v.shiftTime = v.time;
}

double ForwardSpeed()
{
    const HDVehicle::Record& v = HdengineV();
    const Matrix33d& o = v.chassis->orientation;
    // The third column of the orientation points to the rear of the car, hence the minus: the
    // result is positive when driving forwards.
    return -(v.chassis->velocity.x * o[0][2] + v.chassis->velocity.y * o[1][2] + v.chassis->velocity.z * o[2][2]);
}

void ZeroFullThrottleTorque()
{
    // The extra part of an entry is what full throttle adds to the closed-throttle torque, so
    // clearing it leaves an engine that the throttle cannot drive. SetupDrivetrain fills the table
    // again; SetEngineLife with a positive life does not.
    TorqueTable& table = HdengineV().torqueTable;
    for (int32_t i = 0; i < table.GetCount(); ++i)
        table[i].extra = 0.0f;
}

} // namespace

// The factor r is a gear ratio times -0.5: the half turns the sum of an axle's two spins into
// their mean, and the minus is there because wheels rolling forwards have negative spin. With a
// ratio of 10 and both driven wheels at -30, this gives -5 * -60 = 300. With four-wheel drive the
// shares weight the two axles' sums.
double HDVehicle::ImpliedShaftSpeed(double r, const double spins[4])
{
    const Record& v = HdengineV();
    switch (v.driveType) {
    case 1:
        return r * (v.fourWheelShares[0] * (spins[0] + spins[1]) + v.fourWheelShares[1] * (spins[2] + spins[3]));
    case 2:
        return r * (spins[0] + spins[1]);
    default:
        return r * (spins[2] + spins[3]);
    }
}

// ---- Load ----

void HDVehicle::SetupDrivetrain(VehicleSetup& setup, VehicleParams& params)
{
    Record& v = HdengineV();
    v.fuelTankAnchor = Vec3d(params.fuelTankPos[0], params.fuelTankPos[1], params.fuelTankPos[2]);
    v.fuelTankStiffness = params.fuelTankMotion[0];
    v.fuelTankDamping = params.fuelTankMotion[1];

    // A value of zero or less gives 0 instead of a division by zero. As an inverse inertia, 0
    // means that no torque changes the part's speed; as a life scale, it holds the matching wear
    // term at exp2(0) = 1.
    auto reciprocal = [](double x) { return x > 0.0 ? 1.0 / x : 0.0; };
    v.engineInverseInertia = reciprocal(params.engineInertia);
    v.clutchInverseInertia = reciprocal(params.clutchInertia);
    v.clutchTorque = params.clutchTorque;
    v.clutchWear = params.clutchWear;
    v.inputShaftDrag = params.clutchFriction;
    v.baulkTorque = params.baulkTorque;
    v.clutchEngageRate = params.clutchEngageRate;
    v.revLimitBand = params.revLimitLogic;
    v.fourWheelShares[0] = params.fourWDFrontBias;
    v.fourWheelShares[1] = params.fourWDRearBias;
    v.diffPump = setup.GetSettingValue(kSettingDiffPump);
    v.diffPower = setup.GetSettingValue(kSettingDiffPower);
    v.diffCoast = setup.GetSettingValue(kSettingDiffCoast);
    v.diffPreload = setup.GetSettingValue(kSettingDiffPreload);

    // Engine.
    v.revLimitSpeed = setup.GetSettingValue(kSettingRevLimit);
    v.stallSpeed = params.idleRPMLogic[0];
    v.idleSpeed = params.idleRPMLogic[1];
    v.idleThrottle = params.idleThrottle;
    // The rev limit sets the size of the table, so it has to be read from the setup before this
    // line.
    v.torqueTable.Resize(TorqueTable::EntryCountFor(static_cast<float>(v.revLimitSpeed)));
    for (int32_t i = 0; i < v.torqueTable.GetCount(); ++i) {
        double closed = 0.0, full = 0.0;
        params.GetTorque(i * static_cast<double>(TorqueTable::kSpeedStep), closed, full);
        v.torqueTable[i].closed = static_cast<float>(closed);
        // Stored as the difference from closed throttle: -20 closed and 100 full give an extra of
        // 120. ZeroFullThrottleTorque relies on this split to take away the driving part alone.
        v.torqueTable[i].extra = static_cast<float>(full - closed);
    }
    // The speed of the last entry, to which Integrate limits the engine speed before its lookup.
    // The max gives 0 for an empty table instead of a negative speed.
    v.torqueTop = std::max(0, v.torqueTable.GetCount() - 1) * static_cast<double>(TorqueTable::kSpeedStep);
    v.onboardStarter = params.onboardStarter ? 1 : 0;
    v.starterBase = params.starterTiming[0];
    v.starterRange = params.starterTiming[1];
    v.starterLead = params.starterTiming[2];
    v.optimumOil = params.optimumOilTemp;
    v.combustionHeat = params.combustionHeat;
    v.engineSpeedHeat = params.engineSpeedHeat;
    v.oilCooling = params.oilMinimumCooling;
    v.oilWaterBase = params.oilWaterHeatTransfer[0];
    v.oilWaterPerSpeed = params.oilWaterHeatTransfer[1];
    v.waterCoolingBase = params.waterMinimumCooling;
    v.lifeReferenceSpeed = params.lifetimeEngineRPM[0];
    v.lifeSpeedScale = reciprocal(params.lifetimeEngineRPM[1]);
    v.lifeReferenceOil = params.lifetimeOilTemp[0];
    v.lifeOilScale = reciprocal(params.lifetimeOilTemp[1]);
    // The floor of 1 keeps an unlucky draw from handing out an engine that has already failed.
    v.engineLife = std::max(1.0, params.lifetimeAvg + gRandomSource.NextGaussian() * params.lifetimeVar);
    v.engineLifeNew = v.engineLife;
    v.roughness = 0.0;
    for (double& effect : v.failureEffects)
        effect = 0.0;
    v.fuelUse = params.fuelConsumption;
    // A copy of the step length, which therefore has to be set before this runs. UpdateEngine
    // multiplies the burn rate by it.
    v.fuelPerStep = v.stepLength;
    v.hasPitLimiter = params.speedLimiter ? 1 : 0;
    v.oilReading = v.waterReading = 0.0;

    // Gearbox.
    v.forwardGears = std::clamp(params.forwardGears, 0, kMaxGears - 1);
    // Index 0 holds reverse and the forward gears follow at their own numbers; the rest are
    // cleared. The clamp to kMaxGears - 1 above keeps the top gear inside the table.
    for (int g = 0; g < kMaxGears; ++g)
        v.gearRatios[g] = g <= v.forwardGears ? setup.GetGearRatio(kRowReverseGear + g) : 0.0;
    v.finalDrive = setup.GetFinalDriveRatio();
    v.inverseFinalDrive = v.finalDrive != 0.0 ? 1.0 / v.finalDrive : 0.0;
    v.upshiftDelay = params.upshiftDelay;
    v.downshiftDelay = params.downshiftDelay;
    // Stored negative because the shift timer keeps running below zero after the gear is in. The
    // clutch closes while the timer goes from 0 down to this value.
    v.upshiftClutchTime = -params.upshiftClutchTime;
    v.downshiftClutchTime = -params.downshiftClutchTime;
    v.upshiftLift = std::clamp(params.upshiftLiftThrottle, 0.0, 1.0);
    v.downshiftBlip = std::clamp(params.downshiftBlipThrottle, 0.0, 1.0);
    v.semiAutomatic = params.semiAutomatic ? 1 : 0;
    v.manualOverride = params.allowManualOverride ? 1 : 0;
    v.gear = v.selectedGear = 0;
    v.shiftDirection = 0;
    v.shiftTimer = 0.0;
    v.engineSpeed = v.savedEngineSpeed = v.clutchSpeed = v.savedClutchSpeed = 0.0;
    // The car is left at rest in neutral with the ignition off; StartEngine or SetInitialMotion
    // turns it on.
    v.ignition = 0;
}

// ---- Engine ----

void HDVehicle::UpdateEngine()
{
    Record& v = HdengineV();
    if (!v.runnable)
        return;
    const double dt = v.stepLength;
    const double air = Weather::ambientTemperature + kKelvin;
    // The magnitude is used, so an engine turned backwards also burns fuel, heats up and wears.
    const double w = std::fabs(v.engineSpeed);

    // 1. Fuel.
    double burnt = 0.0;
    if (v.fuel > 0.0) {
        // A rate, which the next line multiplies by the step. With an empty tank it stays 0, so
        // the heat balance below gets no combustion heat.
        burnt = w * v.fuelUse * v.throttle;
        v.fuel -= burnt * v.fuelPerStep;
        if (v.fuel <= 0.0) {
            v.fuel = 0.0;
            Retire(kRetireFuel);
        }
    }
    if (v.fuelTankBody) {
        // The tank body gets lighter as fuel burns: 50 litres give 50 * 0.74 + 1 = 38 kg. The
        // inverse mass has to be renewed with it, or the two would disagree.
        v.fuelTankBody->mass = v.fuel * kFuelDensity + kEmptyTankMass;
        v.fuelTankBody->inverseMass = 1.0 / v.fuelTankBody->mass;
    }

    // 2 to 5. Oil and water.
    const double heat = burnt * v.combustionHeat + w * v.engineSpeedHeat + (air - v.oilTemperature) * v.oilCooling;
    // The share that grows with engine speed joins in only from 10 degrees below the optimum, so
    // cold oil gives up less heat and warms sooner. With an optimum of 380 that is above 370.
    double transfer = v.oilWaterBase;
    if (v.oilTemperature > v.optimumOil - kOilWaterOptimumMargin)
        transfer += v.oilWaterPerSpeed * w;
    const double flow = transfer * (v.oilTemperature - v.waterTemperature);
    // The flow taken from the oil here is added to the water below. It was computed from both
    // temperatures before either changed, and it turns negative, warming the oil, when the water
    // is the hotter one.
    v.oilTemperature += dt * (heat - flow);
    double oilTarget = w * kOilReadingScale;
    if (v.oilTemperature > v.optimumOil)
        oilTarget *= std::max(0.0, std::cos(v.optimumOil * std::numbers::pi / (2.0 * v.oilTemperature)));
    // The reading trails its target, closing 2 * dt of the gap per step: with a step of 0.01 and a
    // gap of 100 it moves by 2. The water's reading follows twice as fast.
    v.oilReading += (oilTarget - v.oilReading) * 2.0 * dt;
    const double forward = ForwardSpeed();
    // Driving backwards cools the water with a fifth of the airflow: a forward speed of -10 counts
    // as 2.
    const double airflow = forward > 0.0 ? forward : 0.2 * -forward;
    v.waterTemperature += dt * (flow + (v.waterCoolingBase + airflow * v.waterCoolingPerSpeed) * (air - v.waterTemperature));
    double waterTarget = w * kWaterReadingScale;
    if (v.waterTemperature > kWaterBoiling)
        waterTarget *= std::max(0.0, std::cos(kWaterReadingCurve / (2.0 * v.waterTemperature)));
    v.waterReading += (waterTarget - v.waterReading) * 4.0 * dt;

    // 6. Wear, and the failure when the life runs out.
    if (v.engineLife > 0.0) {
        // Kept from before the wear is taken off, because the test below has to recognise the
        // exact value that KillEngine stores.
        const double before = v.engineLife;
        // Each wear term doubles for every scale step above its reference. At both references the
        // mean is 1 and the life runs down in seconds; one speed step higher gives 0.5 * (2 + 1) =
        // 1.5 per second. Roughness comes on top.
        const double speedTerm = std::exp2((w - v.lifeReferenceSpeed) * v.lifeSpeedScale);
        const double oilTerm = std::exp2((v.oilTemperature - v.lifeReferenceOil) * v.lifeOilScale);
        v.engineLife -= dt * (0.5 * (speedTerm + oilTerm) + v.roughness);
        if (v.engineLife <= 0.0) {
            v.engineLife = 0.0;
            Retire(kRetireEngine);
            // An ordinary failure passes without a draw. After KillEngine the draw has to exceed
            // 0.3; otherwise, with no effect set yet, the engine fails without any smoke.
            const bool chance = before != kEngineToldToFail || gRandomSource.NextUniform() > kToldToFailChance;
            double* e = v.failureEffects;
            // A positive effect here was left by an earlier delayed failure, which goes straight
            // to the final one below and is not delayed again.
            const bool active = e[0] > 0.0 || e[1] > 0.0 || e[2] > 0.0;
            if (!active && chance) {
                const double s = gRandomSource.NextUniform();
                if (s < 0.5) {
                    // A delayed failure: the engine runs on rough and smoking first.
                    const double d = std::clamp(speedTerm < oilTerm ? s + 0.04 : s - 0.04, 0.0, 0.5);
                    // The first draw picks both the effect and the delay, shifted by 0.04 towards
                    // the shorter delays when oil wears more than speed. A draw of 0.4 then
                    // becomes 0.44: the third effect and a delay of 0.04 * 50 = 2. When speed
                    // wears more it becomes 0.36: the second effect and a delay of 0.06 * 450 =
                    // 27.
                    const double r = gRandomSource.NextUniform();
                    double delay;
                    if (d < 0.3) {
                        e[0] = 0.4 * r - 0.1;
                        delay = d * 1000.0;
                    } else if (d < 0.4) {
                        e[1] = 0.4 * r - 0.1;
                        delay = (d - 0.3) * 450.0;
                    } else {
                        e[2] = 0.4 * r - 0.1;
                        delay = (d - 0.4) * 50.0;
                    }
                    // The extra 1 keeps the life positive even for a delay of 0, so that the wear
                    // block runs again and finishes the failure. The retirement has already been
                    // recorded, though the engine still pulls.
                    v.engineLife = delay + 1.0;
                    v.roughness = 0.1 * gRandomSource.NextUniform() + 0.15;
                    return;
                }
                // An immediate failure picks the leading effect: 40% the first, 25% the second,
                // 25% the third. The remaining 10% set none and fail without smoke.
                const double t = gRandomSource.NextUniform();
                if (t < 0.4)
                    e[0] = 1.0;
                else if (t < 0.65)
                    e[1] = 1.0;
                else if (t < 0.9)
                    e[2] = 1.0;
            }
            // Whatever put the mark there, only its being positive counts: the leading effect is
            // redrawn between 0.7 and 1. The lowest marked index leads. A first effect brings a
            // weak second one, between 0.1 and 0.3, in one case out of five.
            if (e[0] > 0.0) {
                e[0] = 1.0 - 0.3 * gRandomSource.NextUniform();
                const double r = gRandomSource.NextUniform();
                if (r < 0.2)
                    e[1] = r + 0.1;
            } else if (e[1] > 0.0) {
                // One case in five adds a weak first effect and three in five a strong third one;
                // the same draw decides the case and the weak strength.
                e[1] = 1.0 - 0.3 * gRandomSource.NextUniform();
                const double r = gRandomSource.NextUniform();
                if (r < 0.2)
                    e[0] = r + 0.1;
                else if (r < 0.8)
                    e[2] = 1.0 - 0.3 * gRandomSource.NextUniform();
            } else if (e[2] > 0.0) {
                e[2] = 1.0 - 0.3 * gRandomSource.NextUniform();
                e[1] = 1.0 - 0.3 * gRandomSource.NextUniform();
            }
            // Misfiring and its extra wear end here, since an engine without full-throttle torque
            // has no drive left to interrupt.
            v.roughness = 0.0;
            ZeroFullThrottleTorque();
        }
    }

    // 7. The smoke of a failed engine thins and ends while the car stands.
    if (v.engineLife <= 0.0 && v.engineLife >= kSmokeEnd && GetSpeed() < kStandingSpeed) {
        // Below zero the life serves as a clock for the smoke, losing one per second while the car
        // is slow and pausing when it is faster. Past kSmokeEnd the condition above fails and the
        // clock stops.
        const double before = v.engineLife;
        v.engineLife -= dt;
        if (v.engineLife < kSmokeEnd) {
            for (double& effect : v.failureEffects)
                effect = 0.0;
        } else if (before >= kSmokeHalf && v.engineLife < kSmokeHalf) {
            // The test against the previous value lets this happen only on the step that crosses
            // the mark; without it the smoke would halve on every step.
            v.failureEffects[0] *= 0.5;
            v.failureEffects[1] *= 0.5;
            v.failureEffects[2] = 0.0;
        }
    }
    // 8.
    if (v.engineLife < kSmokeEnd && v.roughness > 0.0)
        v.roughness = std::min(kRoughnessMax, v.roughness + kRoughnessGrowth * dt);
}

// ---- Gearbox and throttle ----

void HDVehicle::UpdateGearbox(int assistKind, int assisted)
{
    Record& v = HdengineV();
    const double dt = v.stepLength;
    // The automatic clutch and the cut indicator are worked out afresh each step. The throttle is
    // changed in place by the stages below, and their order counts: idle control can lift a
    // throttle that the limiters cut, while rough running and starvation, coming last, weaken the
    // idle throttle too.
    v.autoClutch = 0.0;
    v.throttleCutIndicator = 0.0;

    // 1 to 3. A shift under way.
    if (v.shiftDirection != 0) {
        double spins[4];
        for (int k = 0; k < 4; ++k)
            spins[k] = v.wheels[k].spinRate;
        // The shaft speed that the wheels would give in the gear being selected, which is what the
        // engine speed has to meet.
        const double u = ImpliedShaftSpeed(RatioOf(v.selectedGear) * -0.5, spins);
        v.shiftTimer -= dt;
        if (v.shiftTimer <= 0.0)
            v.gear = v.selectedGear;
        // An exact comparison works here because Integrate copies the implied speed to the clutch
        // shaft, and that to the engine, when both couplings stick. Equality thus means that the
        // new gear has fully taken up, and the shift is over.
        if (u == v.engineSpeed) {
            v.shiftDirection = 0;
            v.gear = v.selectedGear;
        }
        // Read after the test above, so that a shift which has just ended gets neither blip nor
        // lift.
        const bool down = v.shiftDirection < 0;
        const bool up = v.shiftDirection > 0;
        const double clutchTime = up ? v.upshiftClutchTime : v.downshiftClutchTime;
        if (v.semiAutomatic) {
            // A downshift needs the engine faster, so the blip is a floor under the throttle until
            // the speed is reached. An upshift needs it slower, so the lift below is a ceiling.
            if (down && v.engineSpeed < u)
                v.throttle = std::max(v.throttle, v.downshiftBlip);
            if (up && v.engineSpeed > u)
                v.throttle = std::min(v.throttle, v.upshiftLift);
            if (v.shiftDirection != 0 && v.shiftTimer < 0.0) {
                // The clutch goes from fully open to closed over the window: with a clutch time of
                // -0.2 and the timer at -0.05 it is 1 - 0.25 = 0.75, leaving the drivetrain a
                // quarter of the clutch's torque. After the window the shift lasts until the
                // clutch shaft turns exactly at the wheels' speed.
                if (v.shiftTimer > clutchTime)
                    v.autoClutch = 1.0 - v.shiftTimer / clutchTime;
                else if (u == v.clutchSpeed)
                    v.shiftDirection = 0;
            }
        } else if (assisted) {
            // Kinds 1, 2 and 3 ask for lift, blip and both; bits 1 and 2 of the car's own setting
            // add the same aids.
            const bool blip = assistKind == 2 || assistKind == 3 || (v.shiftAssist & 2);
            const bool lift = assistKind == 1 || assistKind == 3 || (v.shiftAssist & 1);
            if (blip && down && v.engineSpeed < u)
                v.throttle = std::max(v.throttle, v.downshiftBlip);
            if (lift && up && v.engineSpeed > u)
                v.throttle = std::min(v.throttle, v.upshiftLift);
            if (v.shiftDirection != 0 && v.shiftTimer < 0.0) {
                // This works on the driver's clutch itself, and the max means it can open the
                // clutch further but not close it against the pedal. Here the shift ends with the
                // window, without waiting for the speeds to match.
                if (v.shiftTimer > clutchTime)
                    v.clutch = std::max(v.clutch, 1.0 - v.shiftTimer / clutchTime);
                else
                    v.shiftDirection = 0;
            }
        }
    }

    // 4. The rev limiter.
    const double throttleBefore = v.throttle;
    // The cut outlasts the overspeed: the throttle stays shut until the timer runs out. The timer
    // is reloaded while the engine is above the limit, and the sound plays only when no cut is
    // already running.
    if (v.revLimitTimer > 0.0f) {
        v.revLimitTimer -= static_cast<float>(dt);
        v.throttle = 0.0;
    }
    if (v.engineSpeed >= v.revLimitSpeed) {
        if (v.revLimitTimer <= 0.0f)
            if (VehicleSoundSet* sounds = Sounds())
                sounds->PlayRevLimit(1.0f);
        v.throttle = 0.0;
        v.revLimitTimer = v.revLimitCutReload;
    }

    // 5. The pit speed limiter checks the speed every reload period.
    if (v.pitLimiter && v.gear != 0) {
        // A running timer means a cut. Once it has run out the speed is checked on every step, and
        // a speed at or above the limit starts another cut of one period.
        v.speedLimiterTimer -= static_cast<float>(dt);
        if (v.speedLimiterTimer <= 0.0f) {
            v.speedLimiterTimer = 0.0f;
            if (GetSpeed() >= RaceServices::Steward::GetPitSpeedLimit())
                v.speedLimiterTimer = v.speedLimiterCheckReload;
        }
        if (v.speedLimiterTimer > 0.0f) {
            v.throttle = 0.0;
            v.throttleCutIndicator = 1.0;
        }
    }
    // A throttle cut from 1 to 0 by the rev limiter shows as 0.166, while the pit limiter's full 1
    // stands. The comparison value was taken after the shift aids, so their lift does not count as
    // a cut.
    v.throttleCutIndicator = std::max(v.throttleCutIndicator, 0.166 * (throttleBefore - v.throttle));

    // 6. Idle control.
    if (v.engineSpeed < v.idleSpeed) {
        // Full idle throttle at or below the stall speed, fading to nothing at the idle speed:
        // with 100 and 200, an engine at 150 gets half. The range test avoids dividing by zero
        // when the two speeds coincide.
        const double range = v.idleSpeed - v.stallSpeed;
        double idle = v.idleThrottle;
        if (v.engineSpeed > v.stallSpeed && range > 0.0)
            idle *= (v.idleSpeed - v.engineSpeed) / range;
        v.throttle = std::max(v.throttle, idle);
    }

    // 7. A stalled engine restarts by itself when the car allows it.
    const ControlState& starter = HWInput::GetControl(pf::kCtlStarter);
    if (v.engineSpeed <= v.stallSpeed * kStalledShare && v.starterTimer <= 0.0f &&
        gGame.GetEngineRestartState() != kNoRestartState && !Options::IsMenuActive() &&
        starter.kind == ControlState::kKey && starter.key == kEngineStarterKey && CanAutoStart()) {
        // Neutral comes first, so that a gear still engaged does not tie the engine to the wheels
        // while it is started.
        if (v.selectedGear != 0)
            DropToNeutral();
        StartEngine(false);
    }

    // 8. The starter.
    if (v.starterTimer > 0.0f) {
        // The value before the countdown is kept to catch the one step that crosses the lead, so
        // the sound starts once. It is left out when the engine already turns at stall speed or
        // faster.
        const float before = v.starterTimer;
        v.starterTimer -= static_cast<float>(dt);
        const float lead = static_cast<float>(v.starterLead);
        if (before > lead && v.starterTimer <= lead && v.engineSpeed < v.stallSpeed)
            if (VehicleSoundSet* sounds = Sounds())
                sounds->PlayEngineStarter();
        if (v.starterTimer <= 0.0f) {
            v.starterTimer = 0.0f;
            v.engineSpeed = std::max(v.engineSpeed, v.stallSpeed);
            PostEngineStarted();
        }
    }

    // 9. Rough running misfires by the noise of the shared table along the engine's turns.
    if (v.roughness > 0.0) {
        const double scale = v.revLimitSpeed != 0.0 ? v.engineSpeed / v.revLimitSpeed : 0.0;
        // The engine can turn backwards, so the sign is dropped, and the wrap keeps the index
        // within 32 bits. At the rev limit it advances 11.5 entries per second. An index of 7.25
        // lies a quarter of the way from entry 7 to entry 8.
        const double index = std::fabs(std::fmod(v.time * kRoughNoiseRate * scale, kLargestIndex));
        const double whole = std::floor(index);
        const auto i = static_cast<int64_t>(whole);
        const double a = gRandomSource.UniformAt(i), b = gRandomSource.UniformAt(i + 1);
        const double noise = a + (b - a) * (index - whole);
        // Squaring the noise makes most dips shallow and a few deep: with a roughness of 0.2,
        // noise of 0.5 leaves 95% of the throttle and noise of 1 leaves 80%.
        v.throttle *= 1.0 - v.roughness * noise * noise;
    }

    // 10. Fuel starvation.
    v.throttle *= GetFuelFlowFactor();
}

void HDVehicle::DropGearToNeutral() { DropToNeutral(); }

void HDVehicle::RequestGear(int gear, int kind)
{
    Record& v = HdengineV();
    // The gear indexes the ratio table every step, and a saved game hands over a gear
    // read from a file.
    if (gear < -1 || gear > v.forwardGears) {
        if (TracesWanted())
            TRACE(1, "Ignored a request for gear %d (the car has %d forward gears)", gear, v.forwardGears);
        return;
    }
    // Compared with the selected gear, because the engaged one reads 0 during a shift; a repeated
    // request would otherwise restart the timer.
    if (gear == v.selectedGear)
        return;
    BeginShift(gear, kind);
}

// ---- Starter ----

void HDVehicle::StartEngine(bool forced)
{
    Record& v = HdengineV();
    if (v.engineSpeed > kTurningSpeed)
        return;
    // The ignition goes on before the engine turns. A forced start is done at once, while
    // otherwise only the timer is set and UpdateGearbox brings the engine to stall speed when it
    // runs out.
    v.ignition = 1;
    if (forced) {
        v.engineSpeed = std::max(v.engineSpeed, v.stallSpeed);
        PostEngineStarted();
    } else if (v.engineSpeed < v.stallSpeed) {
        v.starterTimer = static_cast<float>(StarterTime());
    }
}

void HDVehicle::StopStarter()
{
    Record& v = HdengineV();
    if (!v.ignition)
        return;
    // CanAutoStart refuses while the ignition is off, so a stalled engine does not restart by
    // itself after this.
    v.ignition = 0;
    MotionSeat::PostEngineStop();
}

void HDVehicle::KillEngine()
{
    Record& v = HdengineV();
    // Only lowers the life, so an engine that has failed or is nearer its end gains nothing. The
    // failure itself follows in UpdateEngine.
    if (v.engineLife > kEngineToldToFail) {
        v.engineLife = kEngineToldToFail;
        PitRadio::ResetSchedule();
    }
}

void HDVehicle::SetEngineLife(double life)
{
    Record& v = HdengineV();
    v.engineLife = life;
    // A failed life takes the drive away at once, without the smoke or the retirement that a
    // failure in UpdateEngine brings.
    if (life <= 0.0) {
        v.roughness = 0.0;
        ZeroFullThrottleTorque();
    }
}

bool HDVehicle::CanAutoStart()
{
    const Record& v = HdengineV();
    // Written as negated comparisons so that a life or fuel amount that is not a number refuses
    // the start as well.
    if (!(v.engineLife > 0.0) || !(v.fuel > 0.0) || !v.ignition)
        return false;
    return v.onboardStarter || (v.restartAllowed && GetSpeed() < 1.0f);
}

// ---- Pit limiter ----

void HDVehicle::PlayLimiterSound(int channel)
{
    VehicleSoundSet* sounds = Sounds();
    // Both draws are made even without sounds, so the shared random sequence advances equally
    // either way.
    const float r1 = gRandomSource.NextUniform();
    const float r2 = gRandomSource.NextUniform();
    if (sounds)
        sounds->PlaySample(channel, 0, 1.0f - 0.15f * r1, 1.0f + 0.1f * r2);
}

void HDVehicle::SetPitLimiter(bool on, bool quiet)
{
    Record& v = HdengineV();
    const uint8_t state = on ? 1 : 0;
    if (state == v.pitLimiter)
        return;
    // The state is stored whether or not the car has a limiter; that flag decides only about the
    // sound.
    v.pitLimiter = state;
    if (!quiet && v.hasPitLimiter)
        PlayLimiterSound(kLimiterSwitchChannel);
}

bool HDVehicle::GetPitLimiter() { return HdengineV().pitLimiter != 0; }
bool HDVehicle::HasPitLimiter() { return HdengineV().hasPitLimiter != 0; }

// ---- A speed from outside ----

void HDVehicle::SetInitialMotion(const double velocity[3])
{
    Record& v = HdengineV();
    // Filled in before the runnable test, so a car that is not simulated gets its velocity too.
    for (int i = 0; i < 3; ++i)
        v.motion.velocity[i] = static_cast<float>(velocity[i]);
    if (!v.runnable)
        return;
    const Vec3d velocityVector(velocity[0], velocity[1], velocity[2]);
    PModel& model = GetModel();
    // All bodies get the same velocity and no rotation, so they start without motion relative to
    // each other.
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        PModel::Body* body = model.GetBody(i);
        body->velocity = velocityVector;
        body->angularVelocity = Vec3d();
        body->angularMomentum = Vec3d();
    }
    const Matrix33d& o = v.chassis->orientation;
    const double forward = -(velocityVector.x * o[0][2] + velocityVector.y * o[1][2] + velocityVector.z * o[2][2]);
    double spins[4];
    for (int k = 0; k < 4; ++k) {
        // Rolling forwards is negative spin: a forward speed of 30 on a radius of 0.3 gives -100.
        HDWheel& wheel = v.wheels[k];
        // A wheel of no radius cannot roll: it is given no spin.
        wheel.spinRate = wheel.rollingRadius != 0.0 ? -(forward / wheel.rollingRadius) : 0.0;
        wheel.savedSpinRate = wheel.spinRate;
        spins[k] = wheel.spinRate;
    }

    // The lowest gear that keeps the engine below a share of the rev limit that grows
    // with speed; the top gear when none does.
    const double drive = ImpliedShaftSpeed(-0.5, spins);
    // At a speed of 20 the share is 0.2 + 0.36 = 0.56 of the rev limit; from about 33 it stays at
    // 0.8.
    const double limit = std::clamp(0.2 + 0.018 * std::fabs(forward), 0.0, 0.8) * v.revLimitSpeed;
    int candidate = v.forwardGears;
    double engine = drive * RatioOf(candidate);
    // Running down from the top without stopping leaves the last match, the lowest gear that fits.
    for (int g = v.forwardGears; g >= 1; --g) {
        const double speed = drive * RatioOf(g);
        if (speed < limit) {
            candidate = g;
            engine = speed;
        }
    }
    const bool hillClimb = RaceServices::HillClimbStart::IsEnabled();
    v.engineSpeed = engine;
    if (engine >= v.stallSpeed || hillClimb) {
        if (hillClimb && gPlayerFile.GetGameMode() == kModeTimeTrial)
            candidate = 0;
        // Only begins the shift: the gear goes in when UpdateGearbox has run the timer down.
        if (candidate != v.selectedGear)
            BeginShift(candidate, HDVehicle::kRequestAutomatic);
    } else {
        if (v.selectedGear != 0)
            BeginShift(0, HDVehicle::kRequestAutomatic);
        v.engineSpeed = v.stallSpeed;
    }
    // Equal engine and shaft speeds let Integrate start with the clutch sticking instead of
    // slipping.
    v.savedEngineSpeed = v.clutchSpeed = v.savedClutchSpeed = v.engineSpeed;
    if (!hillClimb) {
        // The car leaves here with its engine running: turned by the wheels in gear, or
        // at stall speed when the wheels leave it too slow (a car at rest). The start is
        // judged on the speed the wheels gave, before the raise to stall speed, and a
        // running engine has its ignition on: an engine that turned without it would get
        // no fuel and die, and the starter would refuse it for turning. A start that was
        // cranking is over.
        if (engine <= kTurningSpeed || !v.ignition) {
            v.ignition = 1;
            v.engineSpeed = v.savedEngineSpeed = std::max(v.engineSpeed, v.stallSpeed);
            v.starterTimer = 0.0f;
            PostEngineStarted();
        }
        v.holdActive = 0;
    } else if (v.engineSpeed <= kTurningSpeed) {
        // A hill climb start goes through the starter's countdown instead of having the engine
        // running at once.
        v.ignition = 1;
        if (v.engineSpeed < v.stallSpeed)
            v.starterTimer = static_cast<float>(StarterTime());
    }
    UpdateWheelBodies();
}

} // namespace tarn
