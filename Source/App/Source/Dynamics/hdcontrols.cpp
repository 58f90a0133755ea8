// The player's controls of the detailed car and the driving aids that act on them, once
// per step before the sub-steps: the pedals and the steering rack, gear requests (held
// buttons give one request), the automatic gearbox and clutch, traction and stability
// control, the anti-lock brakes and the brake torque each wheel may use.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr double kPi = std::numbers::pi;
// Aid 3 levels: upshifts only, downshifts only, both.
constexpr int kShiftUpOnly = 1, kShiftDownOnly = 2, kShiftBoth = 3;
// Speed-sensitive steering reaches its full reduction here (m/s).
constexpr double kSteeringReductionSpeed = 64.0;
// The counter-steer allowance and stability control act above 3 m/s forward.
constexpr double kMovingSquared = 9.0;
// Brake input above which, below kReverseStandstill in neutral, the timer for selecting reverse
// runs.
constexpr double kReverseBrake = 0.1;
constexpr double kReverseStandstill = 1.0;
// Throttle input from which neutral goes to first; below it, first drops back to neutral once the
// engine falls under idle.
constexpr double kFirstGearThrottle = 0.2;
// Largest gap between engine and clutch speed at which the gearbox may shift up by itself.
constexpr double kSyncedSpeeds = 1.0;
constexpr double kSecondGearSpeedSquared = 60.528404; // 7.78 m/s
// Traction control stands aside on this terrain below 12.4 mph.
constexpr int kLaunchMaterial = 27;
constexpr double kMphPerMetre = 2.2369363;
constexpr double kTractionOffSpeedMph = 12.4;
constexpr int kStarterKey = 89;
constexpr double kStartHoldAfter = 0.25;
constexpr int32_t kRacePhaseCountdown = 4, kRacePhaseGreen = 5;
// 30 / pi turns radians per second into revolutions per minute, so the map grows with hundreds of
// rpm.
constexpr double kEngineBrakeMapScale = 30.0 / kPi / 100.0;
// Stability control: dead band, gain and cap of levels 1 and 2; its throttle floor.
struct StabilityLevel {
    double deadBand, gain, cap;
};
constexpr StabilityLevel kStability[2] = {{0.08, 0.45, 0.15}, {0.04, 0.9, 0.3}};
constexpr double kStabilityYawShare = 0.1;
constexpr double kStabilityThrottle = 0.175;
constexpr double kStabilityThrottleCap = 0.3;
constexpr const char* kSteeringBarNames[2] = {"fl_steering", "fr_steering"};

// One shared record carries the state from step to step: the latches, the reverse timer and the
// last clutch position are read back on the next call.
HDVehicle::Record& HdcontrolsV() { return HDVehicle::Get(); }

// The chassis velocity in the chassis frame (x right, z backward).
Vec3d LocalVelocity(const PModel::Body& chassis) { return chassis.orientation.MultiplyTransposed(chassis.velocity); }

double YawRate(const PModel::Body& chassis)
{
    // Projects the world angular velocity on the chassis's own y axis, so the rate stays relative
    // to the car when it is pitched or rolled.
    const Matrix33d& o = chassis.orientation;
    return chassis.angularVelocity.x * o[0][1] + chassis.angularVelocity.y * o[1][1] +
           chassis.angularVelocity.z * o[2][1];
}

// The driven wheels: both rear, both front or all four.
void DrivenRange(int driveType, int& first, int& last)
{
    // Wheels 0 and 1 are the front pair, 2 and 3 the rear. Type 0 gives 2 to 3, type 2 gives 0 to
    // 1, other values 0 to 3.
    first = driveType == 0 ? 2 : 0;
    last = driveType == 2 ? 1 : 3;
}

double MeanDrivenAdhesion(const HDVehicle::Record& v)
{
    int first, last;
    DrivenRange(v.driveType, first, last);
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += v.wheels[k].adhesion;
    return sum / (last - first + 1);
}

bool AnyWheelOnLaunchMaterial(const HDVehicle::Record& v)
{
    if (SpecialFX::materials.empty())
        return false;
    const TerrainMaterial* launch =
        static_cast<size_t>(kLaunchMaterial) < SpecialFX::materials.size() ? &SpecialFX::materials[kLaunchMaterial] : nullptr;
    // Materials are compared by address below. Without this exit a ground triangle with no
    // material would match a null launch material.
    if (!launch)
        return false;
    for (const HDWheel& wheel : v.wheels)
        if (wheel.groundTriangle && wheel.groundTriangle->material == launch)
            return true;
    return false;
}

bool KeyBound(int control, int key)
{
    // The kind is checked as well as the number, so the same number on a control that is not a key
    // does not match.
    const ControlState& c = HWInput::GetControl(control);
    return c.kind == ControlState::kKey && c.key == key;
}

// The start hold keeps the clutch open (and, with the automatic gearbox off the network,
// the box in neutral) until just after the car's start.
bool StartHoldApplies(bool strict)
{
    // In a race session the hold covers the countdown and, from a standing start, the green phase
    // until its start plus the car's delay plus 0.25 s: a phase start of 100 and a delay of 0.5
    // hold until 100.75. Without strict, only a hill climb start is held there. Outside race
    // sessions the time is counted from zero.
    const HDVehicle::Record& v = HdcontrolsV();
    const int32_t phase = gGame.GetRacePhase();
    const double delay = v.slot ? v.slot->GetRaceStatus().startDelay : 0.0;
    const bool hillClimb = RaceServices::HillClimbStart::IsEnabled();
    if (HDVehicle::InRaceSession()) {
        if (!strict && !hillClimb)
            return false;
        if (phase == kRacePhaseCountdown)
            return true;
        if (phase == kRacePhaseGreen && !gGame.IsRollingStart())
            return v.time < RaceServices::Steward::GetPhaseStart() + delay + kStartHoldAfter;
        return false;
    }
    return hillClimb && phase == kRacePhaseGreen && v.time < delay + kStartHoldAfter;
}

} // namespace

bool HDVehicle::InRaceSession()
{
    return IsRaceSession(gGame.GetSessionType());
}

// ---- Load ----

void HDVehicle::SetupControls(VehicleSetup& setup, VehicleParams& params)
{
    // The rev limit, idle speed and gear ratios are read from the record further down, so they
    // must be in place before this runs.
    Record& v = HdcontrolsV();
    const ModificationRange& bias = setup.GetSetting(kSettingRearBrakeBias);
    v.brakeBiasBase = bias.base;
    v.brakeBiasStep = bias.step;
    v.brakeBiasCount = bias.stepCount;
    v.brakeBiasIndex = bias.chosenStep;
    v.brakeBias = bias.GetValue();
    v.brakeBiasAdjustable = params.onboardBrakeBias && bias.stepCount > 1 ? 1 : 0;

    v.brakePressure = setup.GetSettingValue(kSettingBrakePressure);
    v.handbrakePressure = setup.GetSettingValue(kSettingHandbrakePressure);
    v.engineBrakeMapFactor = setup.GetSettingValue(kSettingEngineBrakeMap) * kEngineBrakeMapScale;
    v.autoUpshiftGrip = params.autoUpshiftGripThresh;
    v.autoDownshiftGrip = params.autoDownshiftGripThresh;
    for (int i = 0; i < 2; ++i) {
        v.tractionGrip[i] = params.tractionControlGrip[i];
        // Kept within 0 to 1 because the level blends between no cut and the full cut; a larger
        // one could turn the throttle negative.
        v.tractionLevel[i] = std::clamp(params.tractionControlLevel[i], 0.0, 1.0);
        v.absGrip[i] = params.absGrip[i];
        v.absLevel[i] = std::clamp(params.absLevel[i], 0.0, 1.0);
    }
    v.abs4Wheel = params.abs4Wheel ? 1 : 0;
    v.throttleCut = 0.0;

    // The automatic gearbox's speeds.
    const double revLimit = v.revLimitSpeed;
    // The first parameter is a share of the rev limit. A positive second one replaces it with a
    // speed that moves with the chosen limit: 800 with a limit of 850 against a base of 900 gives
    // 750.
    v.upshiftSpeed = params.upshiftAlgorithm[0] * revLimit;
    if (params.upshiftAlgorithm[1] > 0.0)
        v.upshiftSpeed = params.upshiftAlgorithm[1] + (revLimit - setup.GetSetting(kSettingRevLimit).base);
    const double* r = v.gearRatios;
    const int n = v.forwardGears;
    const double q1 = params.downshiftAlgorithm[0], q2 = params.downshiftAlgorithm[1];
    for (int g = 0; g < kMaxGears; ++g) {
        v.downshiftSpeeds[g] = v.idleSpeed;
        if (g < 2 || g > n)
            continue;
        // f runs from 0 for the shift out of second to 1 for the shift out of top gear, blending
        // q2 into q1. With ratios 3, 2, 1.5 and 1.2, third gear has f = (2 - 3) / (1.5 - 3) =
        // 0.67.
        const double spread = n >= 2 ? r[n - 1] - r[1] : 0.0;
        const double f = spread != 0.0 ? (r[g - 1] - r[1]) / spread : 1.0;
        // A missing gear file leaves ratios of 0: such a gear gets the idle speed.
        const double step = r[g - 1] != 0.0 ? r[g] / r[g - 1] : 0.0;
        // Multiplying by the ratio step predicts the engine speed after the downshift. With an
        // upshift speed of 800, a step of 0.75 and a blend of 0.87, third is left below about 520,
        // which becomes about 693 in second, still under the upshift speed.
        v.downshiftSpeeds[g] = std::max(v.idleSpeed, v.upshiftSpeed * step * (q2 + f * (q1 - q2)));
    }
    v.shiftLatch = 0;
    v.neutralLatch = 0;
    v.reverseTimer = 0.0f;
    v.smoothedSteering = 0.0;
}

// ---- The step's controls ----

void HDVehicle::UpdateControls()
{
    // The numbered steps depend on their order, as each changes the throttle, brake, steering or
    // clutch left by those before it. The locals ending in In keep the driver's own inputs for the
    // tests that must not see the aids' changes.
    Record& v = HdcontrolsV();
    const double dt = v.stepLength;
    PModel::Body& chassis = *v.chassis;

    // 1. Inputs.
    int32_t aids[kDrivingAidCount];
    // A copy, so that autopit can raise the aids for this step without changing the stored
    // settings.
    std::copy(v.drivingAids, v.drivingAids + kDrivingAidCount, aids);
    const bool swapOption = gPlayerFile[pf::AutoReverse].Get() != 0 && aids[kAidShift] == kShiftBoth;
    bool swap = swapOption;
    if (Options::IsMenuActive())
        v.controlsEnabled = 0;
    // These stand when the controls are off: full brake, no throttle, and a gear selection of -2,
    // which means none because -1 is reverse.
    float steeringIn = 0.0f, throttleIn = 0.0f, brakeIn = 1.0f, handbrakeIn = 0.0f, clutchIn = 0.0f;
    int32_t selectedIn = -2;
    int shiftRequest = 0;
    bool neutralRequest = false;
    if (v.controlsEnabled) {
        HWInput::GetDriverControls(static_cast<float>(dt), &steeringIn, &throttleIn, &brakeIn, &handbrakeIn, &clutchIn,
                                   &selectedIn);
        const ControlSet* set = HWInput::GetCurrentControlSet();
        if (set && set->mouseGears.Get()) {
            const int steps = HWInput::TakeWheelDelta();
            // However many notches the wheel turned, the step asks for one gear at most.
            shiftRequest = steps > 0 ? 1 : (steps < 0 ? -1 : 0);
        } else {
            const bool up = HWInput::GetControl(pf::kCtlShiftUp).digitalValue != 0;
            const bool down = HWInput::GetControl(pf::kCtlShiftDown).digitalValue != 0;
            shiftRequest = up && !down ? 1 : (down && !up ? -1 : 0);
        }
        neutralRequest = HWInput::GetControl(pf::kCtlNeutral).digitalValue != 0;
    } else {
        // With the swap left on, the default full brake would become full throttle in reverse
        // gear.
        swap = false;
    }

    // 2. Autopit takes the car down the pit lane when the aid is on.
    v.autopitActive = 0;
    if (aids[kAidAutopit] && UpdateAutopit()) {
        v.autopitActive = 1;
        SetPitLimiter(true, false);
        throttleIn = 1.0f;
        brakeIn = 0.0f;
        shiftRequest = 0;
        swap = false;
        v.reverseTimer = 0.0f;
        // Autopit drives with the aids raised, whatever the player chose. The swap is dropped too,
        // so its full throttle stays a throttle even in reverse.
        aids[kAidTraction] = aids[kAidAntiLock] = aids[kAidStability] = 2;
        aids[kAidShift] = kShiftBoth;
        aids[kAidClutch] = 1;
        aids[kAidSteering] = 3;
        aids[kAidBraking] = aids[kAidRecovery] = 2;
    } else if (!swap) {
        v.reverseTimer = 0.0f;
    }

    // 3. In reverse with the pedal swap the pedals change roles.
    const bool swapped = swap && v.gear == -1;
    v.throttle = swapped ? brakeIn : throttleIn;
    v.brake = swapped ? throttleIn : brakeIn;
    v.steering = steeringIn;
    // Saved before the pedal overwrites it, because step 18 limits how fast the clutch may close
    // from last step's position.
    const double previousClutch = v.clutch;
    v.clutch = clutchIn;

    // 4. Gear requests: an automatic shift is not overridden at once, the automatic
    // gearbox keeps its own directions, and held buttons give one request.
    if (shiftRequest != 0) {
        // This is a request in the same direction as the last automatic shift; soon after an
        // automatic upshift, a press up would add a second gear.
        const bool againstAuto = (shiftRequest > 0 && v.shiftKind == HDVehicle::kShiftKindAutoUp) ||
                                 (shiftRequest < 0 && v.shiftKind == HDVehicle::kShiftKindAutoDown);
        if (againstAuto && v.time - v.shiftTime < gPlayerFile[pf::AutoShiftOverrideTime].Get())
            shiftRequest = 0;
        // The limits leave the ways in and out of reverse to the player: up still works from
        // reverse, and down still works from neutral.
        if (!v.manualOverride) {
            const int mode = aids[kAidShift];
            if (shiftRequest > 0 && (mode == kShiftUpOnly || mode == kShiftBoth) && v.gear >= 0)
                shiftRequest = 0;
            if (shiftRequest < 0 && (mode == kShiftDownOnly || mode == kShiftBoth) && v.gear > 0)
                shiftRequest = 0;
        }
    }
    // Only a change gets through: 1, 1, 0, 1 over four steps gives 1, 0, 0, 1. A request dropped
    // above stores 0, so a button still held when the block ends counts as a new press.
    if (shiftRequest == v.shiftLatch)
        shiftRequest = 0;
    else
        v.shiftLatch = shiftRequest;
    const uint8_t neutralNow = neutralRequest ? 1 : 0;
    if (neutralNow == v.neutralLatch)
        neutralRequest = false;
    else
        v.neutralLatch = neutralNow;

    // 5. The raw inputs, for the readouts.
    v.rawSteering = v.steering;
    v.rawThrottle = v.throttle;
    v.rawBrake = v.brake;
    v.rawClutch = v.clutch;

    // 6. The engine-braking map keeps the throttle slightly open at high engine speed.
    const double map = v.engineBrakeMapFactor * v.engineSpeed;
    // A map of 0.1 lifts a closed throttle to 0.1 / 1.1 = 0.09, while a full throttle stays at 1.
    if (map > 0.0)
        v.throttle = (map + v.throttle) / (map + 1.0);

    // 7. More lock at low speed.
    const double speed = chassis.velocity.Length();
    const double lockSpeed = gPlayerFile[pf::SteerRatioSpeed].Get();
    double lock = v.steerLock;
    // The cosine blends smoothly from maxSteerLock at rest to steerLock at lockSpeed, with the
    // midpoint at half that speed. A lockSpeed of 0 turns this off and avoids the division.
    if (lockSpeed > 0.0 && speed < lockSpeed)
        lock = (std::cos(speed * kPi / lockSpeed) + 1.0) * 0.5 * (v.maxSteerLock - v.steerLock) + v.steerLock;
    v.steerLockRatio = lock * v.inverseMaxSteerLock;
    v.steeringRatio = v.steerLockRatio;

    // 8. Less steering at high speed.
    double factor = 1.0;
    const double k = v.speedSensitiveSteering;
    if (k > 0.0) {
        // With k = 0.4 the factor is 1 at rest, 0.8 at 32 m/s and 0.6 from 64 m/s on, with no jump
        // where the two branches meet.
        factor = speed < kSteeringReductionSpeed ? 1.0 - (1.0 - std::cos(speed * kPi / kSteeringReductionSpeed)) * k * 0.5
                                                 : 1.0 - k;
        v.steering *= factor;
    }

    // 9. The counter-steer allowance gives back lock when the car slides.
    const Vec3d local = LocalVelocity(chassis);
    if (aids[kAidCounterSteer] && local.x * local.x + local.z * local.z > kMovingSquared && local.z < 0.0 &&
        lock > 0.0) {
        // The slide angle as a share of the lock. A slide of 0.28 rad with a lock of 0.35 gives
        // 0.8, so a factor of 0.6 rises to 0.8, but only when the driver steers towards the slide.
        const double travel = std::atan2(-local.x, -local.z) / lock;
        if (travel * steeringIn > 0.0 && std::fabs(travel) > factor) {
            factor = std::min(1.0, std::fabs(travel));
            // Starts again from the input, as v.steering already carries the smaller factor.
            v.steering = factor * steeringIn;
        }
    }

    // 10. The steering help's grip changes are undone before they are made again.
    const int helpStyle = gPlayerFile[pf::SteeringHelpFunctionality].Get();
    if (helpStyle & 1)
        for (HDWheel& wheel : v.wheels) {
            // Going back to the reference values each step keeps the changes from piling up on one
            // another.
            wheel.dryLatGrip = wheel.referenceDryLatGrip;
            wheel.dryLongGrip = wheel.referenceDryLongGrip;
            wheel.rollingResistance = wheel.referenceRollingResistance;
        }

    // 11 to 13. The helps along the computer drivers' path, spin recovery and the pit lane.
    if (aids[kAidSteering] || aids[kAidBraking])
        UpdatePathHelps(aids, factor);
    // Cleared even with the recovery aid off, so that a push from an earlier step does not linger.
    v.assistForce = Vec3d();
    v.assistTorque = Vec3d();
    if (aids[kAidRecovery])
        UpdateSpinRecovery(aids);
    v.laneGuidance[1] = 0;
    bool autoClutchHere = false;
    UpdatePitLaneControl(aids, autoClutchHere);

    // 14. The automatic gearbox.
    const int mode = aids[kAidShift];
    // After a shift of the player's own, the automatic gearbox stands back for the override time
    // instead of undoing it at once.
    const bool manualRecently = v.shiftKind < HDVehicle::kFirstAutomaticKind &&
                                v.time - v.shiftTime < gPlayerFile[pf::ManualShiftOverrideTime].Get();
    if (mode && shiftRequest == 0 && !manualRecently && v.shiftDirection == 0) {
        const int g = v.gear;
        if (g == -1) {
            if (swap) {
                // In reverse the throttle pedal works the brake. The timer adds pedal times time,
                // so a full pedal asks for neutral after just over one second and a half pedal
                // after two.
                if (throttleIn > 0.0f)
                    v.reverseTimer += throttleIn * static_cast<float>(dt);
                else
                    v.reverseTimer = 0.0f;
                if (v.reverseTimer > 1.0f) {
                    RequestGear(0, HDVehicle::kRequestAutomatic);
                    v.reverseTimer = 0.0f;
                }
            }
        } else if (g == 0) {
            bool reverse = false;
            if (swapOption) {
                // Easing off the brake or rolling faster clears the timer, so short dabs do not
                // add up to a shift into reverse.
                if (brakeIn > kReverseBrake && speed < kReverseStandstill)
                    v.reverseTimer += brakeIn * static_cast<float>(dt);
                else
                    v.reverseTimer = 0.0f;
                if (v.reverseTimer > 1.0f) {
                    RequestGear(-1, HDVehicle::kRequestAutomatic);
                    v.reverseTimer = 0.0f;
                    reverse = true;
                }
            }
            if (!reverse && throttleIn >= kFirstGearThrottle && v.engineSpeed > v.idleSpeed && mode != kShiftDownOnly)
                RequestGear(1, HDVehicle::kRequestAutomatic);
        } else if (g > 0 && g < kMaxGears) {
            if (v.engineSpeed > v.upshiftSpeed) {
                // Waiting for the clutch to match the engine keeps an engine that revs against a
                // slipping clutch from causing an upshift.
                if (mode != kShiftDownOnly && g < v.forwardGears &&
                    std::fabs(v.engineSpeed - v.clutchSpeed) < kSyncedSpeeds && AllDrivenBelow(v.autoUpshiftGrip))
                    RequestGear(g + 1, HDVehicle::kRequestAutomatic);
            } else if (mode != kShiftUpOnly && g > 1 && v.downshiftSpeeds[g] > v.engineSpeed &&
                       AllDrivenBelow(v.autoDownshiftGrip) &&
                       (g != 2 || chassis.velocity.LengthSquared() < kSecondGearSpeedSquared)) {
                RequestGear(g - 1, HDVehicle::kRequestAutomatic);
            }
            // Dropping to neutral here frees an engine that is being pulled below idle with little
            // throttle.
            if (g == 1 && throttleIn < kFirstGearThrottle && v.engineSpeed < v.idleSpeed)
                RequestGear(0, HDVehicle::kRequestAutomatic);
        }
    }

    // 15. The player's own gears.
    if (selectedIn >= -1 && selectedIn != v.gear && selectedIn <= v.forwardGears) {
        RequestGear(selectedIn, HDVehicle::kRequestOther);
    } else if (shiftRequest != 0) {
        // Steps count from the selected gear, which need not be the engaged one. Unless shift down
        // is bound to kStarterKey, these buttons neither leave reverse nor go from first to
        // neutral; the player needs the neutral control or a directly selected gear for that.
        const int s = v.selectedGear;
        const bool sequential = !KeyBound(pf::kCtlShiftDown, kStarterKey);
        if (shiftRequest > 0 && s < v.forwardGears && !(sequential && s == -1))
            RequestGear(s + 1, HDVehicle::kRequestManual);
        else if (shiftRequest < 0 && s != -1 && !(sequential && s == 1))
            RequestGear(s - 1, HDVehicle::kRequestManual);
    }
    if (neutralRequest)
        RequestGear(0, HDVehicle::kRequestOther);

    // 16. The steering rack.
    const double rack = v.steerLockRatio * v.steering;
    for (int side = 0; side < 2; ++side) {
        PModel::Bar* bar = GetModel().FindBar(kSteeringBarNames[side]);
        if (!bar)
            continue;
        // The chassis may be at either end of the bar, and only the attachment on the chassis is
        // moved.
        PModel::BarAttachment* end =
            bar->posBody == v.chassis ? bar->posAttachment : (bar->negBody == v.chassis ? bar->negAttachment : nullptr);
        // Set from the rest position and not added to the last one, so the rack cannot drift.
        if (end)
            end->localPoint.x = v.rackChassisRestX[side] + rack * v.rackTravel[side];
    }
    v.filteredSteering = v.steering;

    // 17. Traction control.
    v.throttleCut = 0.0;
    const bool launchGround = AnyWheelOnLaunchMaterial(v) && speed * kMphPerMetre < kTractionOffSpeedMph;
    if (aids[kAidTraction] && !launchGround) {
        // The grip pair is a slope and an offset. With 2 and -1, a mean adhesion of 0.9 gives x =
        // 0.8, and a level of 0.5 then leaves 1 - 0.2 * 0.5 = 0.9 of the throttle.
        const double x = std::clamp(MeanDrivenAdhesion(v) * v.tractionGrip[0] + v.tractionGrip[1], 0.0, 1.0);
        const double level = aids[kAidTraction] == 1 ? v.tractionLevel[0] : v.tractionLevel[1];
        const double before = v.throttle;
        v.throttle *= 1.0 + (x - 1.0) * level;
        v.throttleCut = before - v.throttle;
    }

    // 18. The automatic clutch.
    if (aids[kAidClutch] || autoClutchHere) {
        // W is the new clutch position, 1 fully open and 0 closed.
        double W;
        if (v.gear == 0) {
            W = 1.0;
        } else {
            if (v.engineSpeed < v.stallSpeed) {
                W = 1.0;
            } else if (v.engineSpeed < v.idleSpeed) {
                const double range = v.idleSpeed - v.stallSpeed;
                // A car whose idle range is empty closes no further than the pedals say.
                const double share = range > 0.0 ? (v.idleSpeed - v.engineSpeed) / range : 1.0;
                // The most open of three wishes wins. With stall at 200, idle at 300 and the
                // engine at 250, the share is 0.5; a throttle of 0.8 asks for 0.2 and a released
                // pedal for 0, so W is 0.5.
                W = std::max({1.0 - throttleIn, share, static_cast<double>(clutchIn)});
            } else {
                W = clutchIn;
            }
            // Only closing is slowed, and only in first or reverse while the engine turns faster
            // than the clutch; opening takes effect at once. At a rate of 0.5, an engage rate of 2
            // and a step of 0.01 s, the clutch closes by at most 0.01.
            if (W < previousClutch && v.clutchSpeed < v.engineSpeed && (v.gear == 1 || v.gear == -1)) {
                const double span = v.revLimitSpeed + 0.5 * v.revLimitBand - v.stallSpeed;
                const double rate = span > 0.0 ? (v.engineSpeed - v.stallSpeed) / span : 1.0;
                W = std::max(W, previousClutch - rate * v.clutchEngageRate * dt);
            }
        }
        v.clutch = W;
    }
    // The start hold.
    const bool networked = NetComm::IsNetworked();
    // Placed after the automatic clutch so that the hold has the last word. With a manual gearbox
    // or on a network only the clutch is held, and the gear stays as it is.
    if (!networked && mode) {
        if (StartHoldApplies(true)) {
            v.clutch = 1.0;
            RequestGear(0, HDVehicle::kRequestAutomatic);
        }
    } else if (StartHoldApplies(false)) {
        v.clutch = 1.0;
    }

    // 19. The hold state.
    if (v.holdState == 2) {
        v.brake = 1.0;
        v.clutch = 1.0;
    } else if (v.holdState == 1) {
        if (v.gear != 0)
            v.holdState = 0;
        else
            v.brake = 1.0;
    }

    // 20. Brakes.
    double pressure[4];
    // The bias is the rear share: 0.4 gives each front wheel 0.6 of P and each rear wheel 0.4.
    const double P = v.brake * v.brakePressure;
    pressure[0] = pressure[1] = P * (1.0 - v.brakeBias);
    pressure[2] = pressure[3] = P * v.brakeBias;
    if (aids[kAidStability] && local.x * local.x + local.z * local.z > kMovingSquared && local.z < 0.0) {
        const StabilityLevel& s = kStability[aids[kAidStability] == 1 ? 0 : 1];
        // u is the slide angle less what the steering and the present yaw rate account for.
        double u = std::atan2(-local.x, -local.z) - v.halfNegativeMaxLock * v.steering - kStabilityYawShare * YawRate(chassis);
        if (std::fabs(u) > s.deadBand) {
            // Taking the band off lets the correction grow from zero instead of jumping in. At
            // level 1, u = 0.2 leaves 0.12, and W = 0.12 * 0.45 = 0.054.
            u -= u > 0.0 ? s.deadBand : -s.deadBand;
            const double W = std::clamp(u * s.gain, -s.cap, s.cap);
            // One side loses W and the other gains it, which turns the car. With the pedal
            // released the gaining side still brakes, as the other stops at 0.
            pressure[0] = std::clamp(pressure[0] - W, 0.0, 1.0);
            pressure[2] = std::clamp(pressure[2] - W, 0.0, 1.0);
            pressure[1] = std::clamp(pressure[1] + W, 0.0, 1.0);
            pressure[3] = std::clamp(pressure[3] + W, 0.0, 1.0);
            // The floor is 1.75 times W's size, reaching its limit of 0.175 at 0.1. It only raises
            // the throttle.
            v.throttle = std::max(v.throttle, std::min(kStabilityThrottle, std::fabs(W) * 3.0 * kStabilityThrottle / kStabilityThrottleCap));
        }
    }
    // Added after the stability limits, so the rear sum may pass 1, but before the anti-lock cut,
    // which therefore also eases the handbrake.
    pressure[2] += handbrakeIn * v.handbrakePressure;
    pressure[3] += handbrakeIn * v.handbrakePressure;
    if (aids[kAidAntiLock]) {
        const double level = aids[kAidAntiLock] == 1 ? v.absLevel[0] : v.absLevel[1];
        if (v.abs4Wheel) {
            for (int i = 0; i < 4; ++i)
                pressure[i] *= 1.0 + (std::clamp(v.wheels[i].adhesion * v.absGrip[0] + v.absGrip[1], 0.0, 1.0) - 1.0) * level;
        } else {
            // Without four-wheel control, the wheel with the least adhesion sets one cut for all
            // four.
            double m = 1.0;
            for (const HDWheel& wheel : v.wheels)
                m = std::min(m, wheel.adhesion);
            for (double& p : pressure)
                p *= (m * v.absGrip[0] + v.absGrip[1] - 1.0) * level + 1.0;
        }
    }
    if (v.slot) {
        const DetailedModelShare& share = v.slot->GetVehicle().GetDetailedModelShare();
        // One missing wheel releases its whole axle; otherwise the remaining wheel would brake
        // alone and pull the car round. The handbrake share at the rear goes too.
        if (!share.wheelAttached[0] || !share.wheelAttached[1])
            pressure[0] = pressure[1] = 0.0;
        if (!share.wheelAttached[2] || !share.wheelAttached[3])
            pressure[2] = pressure[3] = 0.0;
    }
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = v.wheels[i];
        // The threshold is added whatever the pressure, so a released brake keeps that much
        // capacity.
        wheel.brakeCapacity = pressure[i] * wheel.maxBrakeTorque + wheel.brakeHeatThreshold;
    }

    // 21.
    UpdateGearbox(aids[kAidShift], aids[kAidClutch]);
}

} // namespace tarn
