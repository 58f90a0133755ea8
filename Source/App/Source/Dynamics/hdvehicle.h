#pragma once
// The detailed car model of the local player's car: a multibody car (chassis, spindles,
// wheels, an optional solid rear axle, fuel tank and driver's head) whose four tyres
// find the ground in the height-above-track tree. It is stepped at 400 Hz (200 Hz with
// "Half Rate") with midpoint sub-steps that are shortened and rerun when the forces
// change too much within one. There is exactly one, a global record; the other cars run
// on the run-time vehicle's simpler model.
//
// Nothing is allocated while the model steps: the bodies, constraints and the per-body
// save area are sized when a car loads.
#include <cstdint>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Frame/motion_records.h"
#include "App/Source/Frame/plugin_interface.h"
#include "App/Source/World/simplemodel.h"

namespace tarn {

class HeadPhysics;
class Slot;
class SlipCurve;
struct ThirdSpringParams;
class TireBrand;
class VehGraphics;
class VehicleParams;
class VehicleSetup;
struct HDVehicleState;
struct HatTriangle;
struct Waypoint;

// A spring with a two-stage damper and progressive bump and rebound stops; x is the
// compression (m), v the compression speed (m/s, positive when compressing).
struct SpringDamper {
    double springRate = 0.0;
    double fastBump = 0.0, slowBump = 0.0, bumpKnee = 0.0, fastBumpOffset = 0.0;
    double fastRebound = 0.0, slowRebound = 0.0, reboundKnee = 0.0, fastReboundOffset = 0.0;
    double bumpStopSpring = 0.0, bumpStopRisingSpring = 0.0, bumpStopDamper = 0.0, bumpStopRisingDamper = 0.0;
    double bumpStopEngage = 0.0, reboundStopEngage = 0.0;

    // a: the squared motion ratio, b and c: spring and damper factors, w: the travel
    // and stop values, k: the spring rate, e: the packer, m + n: the static compression.
    // 0 when the result has no rate at all, else 1.
    int Set(double a, double b, double c, const ThirdSpringParams& w, double k, double e, double fastBumpRate,
            double slowBumpRate, double fastReboundRate, double slowReboundRate, double m, double n);
    double Force(double x, double v) const;
};

// An aero value that impacts raise up to a fixed amount above its undamaged value.
struct DamageableValue {
    double value = 0.0, undamaged = 0.0;
    void Init(double v) { value = undamaged = v; }
    void Raise(double amount, double limit);
    void Repair() { value = undamaged; }
    double Damage() const { return value - undamaged; }
};

// The lowest double: the time of a free static-friction anchor and the "no ground yet"
// value of a wheel.
constexpr double kLowestDouble = -1.7976931348623157e308;

// The contact patch's static-friction anchor: a ground point and when it was set.
struct TireAnchor {
    Vec3d point;
    double time = kLowestDouble;

    bool IsFree() const { return time == kLowestDouble; }
    void Free() { time = kLowestDouble; }
};

// One corner of the detailed model: tyre, brake disc and damage state. Temperatures in
// kelvin, pressures in kPa, angles in radians.
struct HDWheel {
    static constexpr double kCelsiusToKelvin = 273.16;
    static constexpr double kWornTread = 0.6875;     // tread remaining of a worn-out tyre
    static constexpr double kMaxAlignmentOffset = 0.17453292519943295; // 10 degrees
    static constexpr double kMinCarcassTemperature = 273.16;
    static constexpr double kMaxCarcassTemperature = 546.32;
    // Cambers reach at most a right angle to the ground.
    static constexpr double kRightAngle = 1.5707963267948966;

    // Suspension spring and damper record: where the spindle is mounted on the chassis.
    // The suspension forces that use it come with the suspension model.
    struct Suspension {
        Vec3d position;      // wheel centre, vehicle frame, after the geometry settings
        Vec3d mountPoint;    // chassis frame
        Vec3d mountRotation; // rotation vector of the spindle relative to the chassis
        double length = 0.0, compression = 0.0, compressionSpeed = 0.0;
        double staticLoad = 0.0; // N, the corner's share of the car's weight
        double toe = 0.0, camber = 0.0;
        double loadedRadius = 0.0;
        double dampingFactor = 1.0;
        // The spring: its end on the carrier (spindle or rear axle frame) and on the
        // chassis, their world offsets from the bodies' centres, its rest length and
        // the last force along it (N, positive pushing the carrier away).
        Vec3d carrierPoint, carrierOffset;
        Vec3d chassisPoint, chassisOffset;
        Vec3d direction; // unit, chassis end to carrier end
        double restLength = 0.0;
        double force = 0.0;
        SpringDamper spring;
    };

    Suspension suspension;
    int32_t corner = 0;

    double spinAngle = 0.0, savedSpinAngle = 0.0;
    double spinRate = 0.0, savedSpinRate = 0.0; // rad/s, negative while rolling forward
    double baseSpinInertia = 0.0;
    double inverseSpinInertia = 0.0;
    double brakeCapacity = 0.0; // N m available to the brake this step
    TireAnchor anchor, savedAnchor;
    // The speed below which slip is measured against it instead of the ground speed,
    // and its reciprocal: 14 m/s, 17.5 with "Half Rate".
    double camberFactorBase = 14.0;
    double inverseCamberFactorBase = 1.0 / 14.0;
    double adhesion = 0.0;

    PModel::Body* wheelBody = nullptr;
    PModel::Body* spindleBody = nullptr;
    uint8_t detached = 0;
    uint8_t alignmentOffsetOn = 0;
    double alignmentOffsets[2] = {0.0, 0.0}; // about the vertical and the longitudinal axes
    double accumulatedBend = 0.0;
    uint8_t suspensionBroken = 0;

    // Tyre data of the bound compound.
    double rollingRadius = 0.325;
    double radiusGrowth = 0.0; // m per rad/s
    double tubeRadius = 0.0;   // 0.45 x width
    double shoulderWidth = 0.0; // 0.15 x width
    double verticalRate = 275000.0;
    double damper = 0.0;
    double speedEffects[2] = {0.0, 0.0};
    double loadSens[4] = {0.0, 0.0, 0.0, 1.0}; // c3, c2, c1, c0 of the grip cubic
    double loadSensLimit = 0.0;
    double dryLatGrip = 0.0, referenceDryLatGrip = 0.0, dryMinusWetLatGrip = 0.0;
    double dryLongGrip = 0.0, referenceDryLongGrip = 0.0, dryMinusWetLongGrip = 0.0;
    struct PeakSlip {
        double base = 0.0, amplitude = 0.0, frequency = 0.0, loadLimit = 0.0;
        double At(double x) const;
    };
    PeakSlip latPeak, longPeak;
    const SlipCurve* latCurve = nullptr;
    const SlipCurve* brakingCurve = nullptr;
    const SlipCurve* tractiveCurve = nullptr;
    double slopeFactor = 0.0;
    double heatBaseTimesPeak = 0.0, oneMinusHeatPeak = 0.0;
    double optimumCamber = 0.0, camberFactor = 0.0, camberThrust = 0.0, camberLongLoss = 0.0;
    double beyondOptimumFactor = 0.0;

    // Ground values: written by the ground pass and the grip model.
    double wetness = 0.0;
    double edgeGrip = 1.0;
    double roadCamber = 0.0;
    double load = 0.0;         // N, normal load of the contact
    double slidingSpeed = 0.0; // m/s
    double frictionLimit = 0.0;
    double slidingHeat = 0.0;
    double lateralForce = 0.0;
    double deflection = 0.0;   // m the ground presses into the tyre; 0 or less off the ground
    double surfaceGrip = 1.0;
    double groundSpeed = 0.0;
    const HatTriangle* groundTriangle = nullptr;
    // Whether the last ground search found any surface under the tyre: false off the edge
    // of the ground or below it, true in the air over it.
    bool groundUnder = false;
    double previousGround[2] = {kLowestDouble, kLowestDouble};
    double gripScale[2] = {1.0, 1.0};

    // Tyre thermal and wear state.
    double referenceTemperature = 0.0, inverseOptimumTemperature = 0.0, optimumTemperature = 0.0;
    double coldSensitivity = 0.0, hotSensitivity = 0.0, failureTemperature = 0.0;
    double optimumPressureBase = 0.0, optimumPressurePerNewton = 0.0, pressureSensitivity = 0.0;
    uint8_t flat = 0;
    double treadTemperature[3] = {0.0, 0.0, 0.0}; // left, centre, right
    double carcassTemperature = 0.0;
    // The rim's temperature, which the tyre's inner side sees.
    double rimTemperature = 0.0;
    double pressurePerKelvin = 0.0;
    double pressure = 0.0;
    double setPressure = 0.0;
    double springBase = 0.0, springPerKpa = 0.0;
    double treadRemaining = 1.0; // 1 new, kWornTread worn out
    double gripFactor = 1.0;
    // The tyre's grip as the steering feedback feels it (0..1).
    double feedbackGrip = 1.0;
    double camberHeatNormalizer = 0.0, pressureHeatNormalizer = 0.0;
    double rollingHeat = 0.0, slidingHeatCoefficient = 0.0;
    double trackConduction = 0.0, airCoolingBase = 0.0, airCoolingPerSpeed = 0.0;
    double treadExchangeRate = 0.0, wearCoefficient = 0.0;

    // Brake.
    double brakeHeatThreshold = 0.0; // N m that heat nothing
    double brakeHeatTorque = 0.0;
    double maxBrakeTorque = 0.0, nominalBrakeTorque = 0.0;
    double fadeRange = 0.0, fadeFrequency = 0.0;
    double discTemperature = 0.0, optimumDiscTemperature = 0.0;
    double heatFraction = 0.0, coolingBase = 0.0, coolingPerSpeed = 0.0;
    double discThickness = 0.0, inertiaPerThickness = 0.0, wearRate = 0.0;
    double minThickness = 0.0, freshThickness = 0.0, freshMaxTorque = 0.0;

    double rollingResistance = 0.0, referenceRollingResistance = 0.0;

    // The corner record of a saved game (hdvehicle_local.h).
    struct State;
    static constexpr int kStateSize = 144; // its bytes in a saved game

    // Contact, slip and forces of the tyre for the model's time (dates the anchor).
    void UpdateGrip(double time);
    // The tractive curve's share of the longitudinal grip at a forward speed: below
    // 1 m/s the braking and tractive curves blend.
    static double TractiveShare(double forwardSpeed, bool braking);
    // The lateral force after the camber thrust T of a camber angle.
    double CamberLateralForce(double lateral, double thrust, double camber) const;
    void UpdateTyre(double dt);
    void UpdateBrake(double dt, PModel::Body* carrier);
    // Puncture; quiet: no pit-radio report.
    void SetFlat(bool quiet);
    bool IsFlat() const { return flat != 0; }
    void GetState(State& state) const;
    void SetState(const State& state);
    // The effective radius while spinning.
    double GetEffectiveRadius() const;
};

// A cubic Hermite path of the pit-box manoeuvre: start, start tangent, end, end tangent,
// its length and the running parameter 0..1.
struct PitCurve {
    float start[3] = {}, startTangent[3] = {}, end[3] = {}, endTangent[3] = {};
    float length = 0.0f;
    float parameter = 0.0f;

    // From start (tangent the unit start direction) to end (the unit end direction): the
    // length is the sum of ten chords, and both tangents are scaled by it.
    void Build(const float from[3], const float fromDirection[3], const float to[3], const float toDirection[3]);
    void PointAt(float s, float out[3]) const;
};

class HDVehicle {
public:
    // The driving aids by their index in the aid levels.
    enum DrivingAid {
        kAidTraction = 0,
        kAidAntiLock = 1,
        kAidStability = 2,
        kAidShift = 3,
        kAidClutch = 4,
        kAidCounterSteer = 6,
        kAidSteering = 7,
        kAidBraking = 8,
        kAidRecovery = 9,
        kAidAutopit = 10,
    };
    // Pit work items the model asks for.
    static constexpr int kPitItemSuspension = 8;
    static constexpr int kPitItemBrakes = 9;
    static constexpr int kDrivingAidCount = 12;
    static constexpr int kUndertrayPoints = 12;
    static constexpr int kHoldPoints = 4;
    static constexpr int kMaxGears = 8; // reverse and up to 7 forward gears
    // The engine life that makes the next engine update fail the engine.
    static constexpr double kEngineToldToFail = 2.2250738585072014e-308;

    // The detailed car's aero elements (the physics file's aero blocks are read into
    // the vehicle definition's own records of the same names).
    // One aero element's force vectors: for a local airspeed u the force is
    // x^2 c[left or right] + y^2 c[up or down] + z^2 c[aft or fore], and the torque opposes
    // the local spin with the rotational vector.
    struct AeroBody {
        enum { kLeft, kRight, kUp, kDown, kAft, kFore, kRot, kVectors };
        Vec3d c[kVectors];
        void Evaluate(const Vec3d& u, const Vec3d& w, Vec3d& force, Vec3d& torque) const;
    };

    // An element's response to yaw: rising to the peak multiplier at the peak angle, back to
    // 1 at twice the peak, and a loss as the air comes from the side.
    struct AeroYaw {
        double sidewaysLoss = 0.0, twicePeak = 0.0, piOverPeak = 0.0, halfPeakGain = 0.0;
        void Set(double sideways, double peakAngle, double peakMultiplier);
        double Multiplier(double lateral, double longitudinal) const;
    };

    struct FenderAero {
        uint8_t enabled = 0;
        double dragParams[3] = {}, liftParams[3] = {};
        double drag = 0.0, lift = 0.0;
        AeroYaw yaw;
        Vec3d centre;
        void SetFlare(double value);
    };

    // The detailed car's air: body, diffuser, wings and fenders.
    struct AeroState {
        AeroBody body, frontWingBody, rearWingBody;
        AeroYaw frontWingYaw, rearWingYaw, diffuserYaw;
        FenderAero fenders[2];
        uint8_t frontWing = 0, rearWing = 0, diffuser = 0;
        // The linear and square terms of each wing's lift and drag in its setting; the
        // constant terms are the damageable values of the record.
        double frontWingTerms[2][2] = {}, rearWingTerms[2][2] = {}; // lift, drag
        double frontWingSetting = 0.0, rearWingSetting = 0.0;
        double frontWingLift = 0.0, frontWingDrag = 0.0, rearWingLift = 0.0, rearWingDrag = 0.0;
        double frontWingMaxHeight = 0.0, frontWingLiftHeight = 0.0, frontWingHeight = 0.0;
        Vec3d frontWingCentre, rearWingCentre, bodyCentre, diffuserCentre;
        double radiatorLiftStep = 0.0, radiatorDragStep = 0.0, radiatorSetting = 0.0, radiatorTop = 0.0;
        double coolingBase = 0.0, coolingStep = 0.0;
        double bodyDragBase = 0.0, bodyDragHeightAvg = 0.0, bodyDragHeightDiff = 0.0, bodyMaxHeight = 0.0;
        double diffuserRearFactor = 0.0, diffuserRearSquare = 0.0, diffuserRearLimit = 0.0, diffuserFrontFactor = 0.0;
        double rakeOffset = 0.0, rakeFactor = 0.0, rakeSquare = 0.0, rakeLimit = 0.0;
        double stallHeight = 0.0, stallStrength = 0.0, stallBlend = 0.0;
    };

    static constexpr double kGravity = 9.81;
    // Who asked for the gear change under way (the record's shift kind); kinds below
    // kFirstAutomaticKind were the player's own.
    static constexpr int kShiftKindManualDown = 2, kShiftKindManualUp = 3, kFirstAutomaticKind = 4,
                         kShiftKindAutoDown = 5, kShiftKindAutoUp = 6;
    // Where a gear request comes from.
    static constexpr int kRequestManual = 0, kRequestOther = 1, kRequestAutomatic = 4;
    static constexpr double kShortestSubStep = 3.814697265625e-06; // 2^-18 s
    static constexpr double kDefaultTireRadius = 0.325;
    static constexpr double kDefaultTireRate = 275000.0;
    static constexpr double kAmbientReset = 293.16;
    static constexpr double kPressureReset = 155.0;
    static constexpr double kDiscThicknessReset = 0.028;
    // The records handed to plug-ins each step.
    static constexpr int kMotionRecordSize = kPluginMotionRecordSize;
    static constexpr int kTelemetryRecordSize = kPluginMotionExtendedRecordSize;

    // ---- The record. One global object; Reset zeroes it but for the aid levels. ----
    struct Record {
        // Driver controls (filled by the controls model).
        double steering = 0.0, throttle = 0.0, brake = 0.0, clutch = 0.0;
        double filteredSteering = 0.0, steeringRatio = 0.0;
        uint8_t controlsEnabled = 0;
        int32_t holdState = 0;
        // Clock.
        double time = 0.0;       // s
        double stepLength = 0.0; // s
        uint8_t halfRate = 0;
        int32_t drivingAids[kDrivingAidCount] = {};
        // Set once the session set-up has copied the allowed levels; kept with them.
        uint8_t aidsCopied = 0;
        Vec3d assistForce, assistTorque;
        double fuel = 0.0;
        PModel::Body* fuelTankBody = nullptr;
        PModel::Body* headBody = nullptr;
        HDWheel wheels[4];
        PModel::Body* rearAxleBody = nullptr;
        PModel::Bar* trackBar = nullptr;
        double brakeBias = 0.0;
        PModel::Body* chassis = nullptr;
        double totalMass = 0.0, baseMass = 0.0;
        Vec3d steeringPoints[2];
        Vec3d referenceOffset; // chassis frame: centre of mass to the car's origin
        double lastHandicapWeight = 0.0;
        int32_t handicapMessageCount = 0;
        // Undertray contacts.
        Vec3d undertrayPoints[kUndertrayPoints];
        Vec3d undertrayRestPoints[kUndertrayPoints];
        const HatTriangle* undertrayTriangles[kUndertrayPoints] = {};
        double undertrayHeights[kUndertrayPoints] = {};
        double undertraySpring = 0.0, undertrayDamper = 0.0, undertrayFriction = 0.0;
        uint8_t undertrayTouching = 0;
        double undertrayPeakLoad = 0.0;
        uint8_t holdActive = 0;
        Vec3d holdAnchors[kHoldPoints];
        int32_t hold = 0;
        Vec3d holdPosition;
        // Aero reference points.
        Vec3d aeroPoints[3];
        Vec3d noseOffset, noseOffsetWorld;
        double noseClearance = 0.0, noseClearanceDefault = 0.0;
        const HatTriangle* noseTriangle = nullptr;
        // Engine and drivetrain (the drivetrain model fills them).
        double engineSpeed = 0.0, savedEngineSpeed = 0.0;
        double clutchSpeed = 0.0, savedClutchSpeed = 0.0;
        double oilTemperature = 0.0, waterTemperature = 0.0;
        double oilPressure = 0.0; // kPa, for the cockpit gauge
        int32_t gear = 0;
        int32_t driveType = 0;
        float starterTimer = 0.0f;
        float speedLimiterCheckReload = 0.0f, revLimitCutReload = 0.0f;
        float speedLimiterTimer = 0.0f, revLimitTimer = 0.0f;
        uint8_t pitLimiter = 0;
        Slot* slot = nullptr;
        Vec3d externalForce, externalTorque;
        double frontLateralForce = 0.0;
        // The steering column's torque is force x arm; the wheel's force feedback reads it.
        double steeringColumnForce = 0.0, steeringColumnArm = 0.0;
        // Set while something other than the player steers the car (the feedback then
        // leaves the wheel alone); steeringEffectHold not 0 holds the steering force at 0.
        uint8_t steeringAssisted = 0;
        int32_t steeringEffectHold = 0;
        // Telemetry values of the wheel geometry as the car's graphics give it.
        float geometryFingerprint = 0.0f, wheelbase = 0.0f, frontTrack = 0.0f;
        int32_t pitPhase = 0;
        uint8_t pitLaneFlags[3] = {};
        uint8_t inGarage = 0;
        // Damping factors of "Half Rate" for the front and rear dampers.
        double dampingFactors[2] = {1.0, 1.0};
        double wetGripRatio = 0.0;
        int32_t frontCompound = 0, rearCompound = 0;
        const TireBrand* brand = nullptr;
        // Set when the loaded car can be simulated: a chassis with positive mass and
        // inertia. Otherwise the car stands still.
        uint8_t runnable = 0;
        // Set once a step has been undone for leaving the physics' range: the trace
        // tells of it once per load, not at every tick that repeats it.
        uint8_t unsoundStateTraced = 0;
        // Sub-steps of the last step and force passes since the load.
        int32_t subStepCount = 0;
        int64_t forcePassCount = 0;
        HDVehicleMotion motion;
        // Suspension rig: anti-roll rates and "Half Rate" speed-squared load factors
        // (front, rear), the third springs, the wedge and the track bar's base height.
        double antiRollRates[2] = {0.0, 0.0};
        double speedLoadFactors[2] = {0.0, 0.0};
        uint8_t hasThirdSprings = 0;
        SpringDamper thirdSprings[2];
        double thirdSpringDamping[2] = {0.0, 0.0};
        double wedge = 0.0, wedgeFactor = 0.0;
        double trackBarBase = 0.0;
        // Steering: the lock (rad) at the setting and at the highest setting, the
        // reciprocal of the latter, their ratio, -0.5 x the maximum, the rack travel at
        // full lock and the rest x of the rack points (left, right).
        double maxSteerLock = 0.0, inverseMaxSteerLock = 0.0, steerLock = 0.0, steerLockRatio = 0.0;
        double halfNegativeMaxLock = 0.0;
        double rackTravel[2] = {0.0, 0.0};
        double rackRestX[2] = {0.0, 0.0};
        // The x of each steering bar's chassis end at rest (chassis frame): the rack
        // moves it from there.
        double rackChassisRestX[2] = {0.0, 0.0};
        // Fuel tank: its anchor on the chassis (chassis frame), stiffness per kilogram
        // and damping factor; the ignition that lets fuel flow.
        Vec3d fuelTankAnchor;
        double fuelTankStiffness = 0.0, fuelTankDamping = 0.0;
        uint8_t ignition = 0;
        // Brake bias: the rear share is base + index x step, index 0 .. count - 1.
        double brakeBiasBase = 0.0, brakeBiasStep = 0.0;
        int32_t brakeBiasCount = 0, brakeBiasIndex = 0;
        uint8_t brakeBiasAdjustable = 0;
        // 3 while the automatic clutch (aid 4) is on, else 0; the speed-sensitive
        // steering amount of the controller profile.
        // The aero values impacts raise: the wings' first lift and drag parameters, the
        // radiator's lift and drag bases and the diffuser's base.
        DamageableValue frontWingLift, frontWingDrag, rearWingLift, rearWingDrag;
        DamageableValue radiatorLift, radiatorDrag, diffuserBase;
        int32_t shiftAssist = 0;
        double speedSensitiveSteering = 0.0;

        // ---- Drivetrain (speeds in rad/s, torques in N m) ----
        TorqueTable torqueTable;
        double torqueTop = 0.0; // the highest speed the table is read at
        double engineInverseInertia = 0.0, clutchInverseInertia = 0.0;
        double clutchTorque = 0.0;   // capacity of the fully engaged clutch
        double autoClutch = 0.0;     // automatic disengagement of the clutch, 0..1
        double inputShaftDrag = 0.0;
        double baulkTorque = 0.0;
        double clutchEngageRate = 0.0;
        double revLimitBand = 0.0; // the engine file's rev-limiter logic range
        // Overall ratios, gear through the final drive: index 0 reverse (negative), 1..n.
        double gearRatios[kMaxGears] = {};
        double finalDrive = 0.0, inverseFinalDrive = 0.0;
        double diffPump = 0.0, diffPower = 0.0, diffCoast = 0.0, diffPreload = 0.0;
        double fourWheelShares[2] = {0.5, 0.5}; // front, rear
        double lastGearTorque = 0.0, engineTorque = 0.0;

        // ---- Engine ----
        double stallSpeed = 0.0, idleSpeed = 0.0, idleThrottle = 0.0;
        double revLimitSpeed = 0.0;
        uint8_t onboardStarter = 0;
        double starterBase = 0.0, starterRange = 0.0, starterLead = 0.0;
        double oilReading = 0.0, waterReading = 0.0;
        // The oil temperature the engine is made for: above it the engine overheats.
        double optimumOil = 0.0;
        double combustionHeat = 0.0, engineSpeedHeat = 0.0, oilCooling = 0.0;
        double oilWaterBase = 0.0, oilWaterPerSpeed = 0.0;
        double waterCoolingBase = 0.0, waterCoolingPerSpeed = 0.0;
        // Seconds of nominal running; kEngineToldToFail marks an engine told to fail.
        double engineLife = 0.0;
        // The life the engine had when the car was loaded: what a rebuild gives back.
        double engineLifeNew = 0.0;
        double lifeReferenceSpeed = 0.0, lifeSpeedScale = 0.0, lifeReferenceOil = 0.0, lifeOilScale = 0.0;
        double roughness = 0.0;
        double failureEffects[3] = {0.0, 0.0, 0.0};
        double fuelUse = 0.0, fuelPerStep = 0.0;
        // The car data's clutch wear: carried by saved games, not used by the model.
        double clutchWear = 0.0;
        // A flag byte that saved games carry; nothing of the model reads it.
        uint8_t stateFlag = 0;
        uint8_t hasPitLimiter = 0;
        double throttleCutIndicator = 0.0;
        // Set by the model when a sound is due in the frame; the vehicle's frame refresh
        // clears it.
        uint8_t frameSoundTrigger = 0;
        // A retire reason is kept here when the car has no slot to record it.
        int32_t retireReason = 0;

        // ---- Gearbox ----
        int32_t forwardGears = 0;
        int32_t selectedGear = 0;
        int32_t shiftDirection = 0;
        double shiftTimer = 0.0;
        double upshiftDelay = 0.0, downshiftDelay = 0.0;
        double upshiftClutchTime = 0.0, downshiftClutchTime = 0.0; // stored negated
        double upshiftLift = 0.0, downshiftBlip = 0.0;
        uint8_t semiAutomatic = 0, manualOverride = 0;
        int32_t shiftKind = 0;
        double shiftTime = 0.0;

        // ---- Driver controls ----
        double rawSteering = 0.0, rawThrottle = 0.0, rawBrake = 0.0, rawClutch = 0.0;
        int32_t shiftLatch = 0;
        uint8_t neutralLatch = 0;
        double brakePressure = 0.0, handbrakePressure = 0.0;
        double engineBrakeMapFactor = 0.0;
        double autoUpshiftGrip = 0.63, autoDownshiftGrip = 0.63;
        double tractionGrip[2] = {1.0, 0.2}, tractionLevel[2] = {0.3, 0.9};
        uint8_t abs4Wheel = 1;
        double absGrip[2] = {1.0, 0.2}, absLevel[2] = {0.3, 0.9};
        double throttleCut = 0.0;
        double upshiftSpeed = 0.0;
        double downshiftSpeeds[kMaxGears] = {};
        double smoothedSteering = 0.0;
        float reverseTimer = 0.0f;
        uint8_t autopitActive = 0;
        // Path tracking: the waypoint last found near the car and where the car was then;
        // a second pair for the spin recovery.
        Waypoint* pathWaypoint = nullptr;
        Vec3d pathSearchPosition;
        Waypoint* recoveryWaypoint = nullptr;
        Vec3d recoverySearchPosition;
        double pitSpotOffset = 0.0; // 0: not measured yet
        uint8_t laneGuidance[2] = {0, 0};
        uint8_t laneEntered = 0;
        float laneEntryPoint[3] = {0.0f, 0.0f, 0.0f};
        PitCurve entryCurve, exitCurve;
        float stopOffset = 0.0f;
        float lastPlaced[3] = {0.0f, 0.0f, 0.0f};
        float manoeuvreSteering = 0.0f;

        // ---- Aerodynamics ----
        AeroState aero;
        uint8_t pushFlag = 0;
        int32_t drivingSchoolState = 0;
        // Set by the owning vehicle: an engine restart without an onboard starter.
        uint8_t restartAllowed = 0;
        // Set by the owning vehicle when its front or rear wing has been knocked off.
        uint8_t wingOff[2] = {0, 0};
        // The race-ending status: at 0 or below the player's race has ended through damage.
        double raceStatus = 1.0;
        // The damage the pit crew reports (suspension, aero): above 0 when damaged.
        float suspensionDamageReading = 0.0f;
        float aeroDamageReading = 0.0f;
    };

    static Record& Get();

    // ---- Read-outs (hdreadouts.cpp) ----
    // One sample of the telemetry log: 63 values, in the log's order.
    static constexpr int kTelemetryValues = 63;
    struct TelemetrySample {
        float values[kTelemetryValues] = {};
    };
    static void GetTelemetrySample(TelemetrySample& sample);
    // One text of the pedal read-out: where it goes and what it says.
    struct ReadoutText {
        float x = 0.0f, y = 0.0f;
        char text[32] = {};
    };
    static constexpr int kReadoutTexts = 9;
    // The texts of the pedal read-out, in drawing order; how many (0 unless the player
    // drives the player's car).
    static int GetPedalReadout(ReadoutText (&texts)[kReadoutTexts]);
    // The player's throttle, brake and steering in per cent over the race view.
    static void DrawPedalReadout();
    // Drops the waypoints the path tracking remembers; they die with the session's waypoints.
    static void ForgetWaypoints();
    // The saved-game record of the model (hdstate.h). SetState refuses a record with a
    // value that is not finite, a gear outside the car's range or a compound the car's tyre
    // brand lacks, with a trace line, and leaves the car as it was: false then.
    static void GetState(HDVehicleState& state);
    static bool SetState(const HDVehicleState& state);

    // ---- Load (the loader's helpers are public for the tests that drive them) ----
    // Builds the model for the local player's slot from its car's files. Never refuses.
    static void Load(Slot* slot);
    static void LoadBody(VehicleSetup& setup, VehicleParams& params);
    static void LoadTiresAndAxles(VehicleSetup& setup, VehicleParams& params);
    // Loads the multibody model file and binds the bodies to their roles by name.
    static void BindParts(const char* modelFile);
    static PModel& GetModel();
    static void Reset();
    // The step and its passes.
    static void Step(float time);
    static void ComputeForces();
    static void UpdateGroundContacts();
    static double EdgeGripFactor(double lateral);
    // Save, integrate and roll back one sub-step's drivetrain and bodies.
    // The length of the rerun of a sub-step of length h whose forces changed by the
    // step fraction (1: unchanged); h itself when the sub-step stands.
    static double NextSubStepLength(double h, double stepLength, double fraction, bool halfRate);
    // The sub-steps that cover one step (hdvehicle_local.h).
    struct SubStepPlan;
    static void HalfStep(double h);
    static void RestoreDrivetrain();
    static void RestoreState();
    static void Integrate(double h);
    static void UpdateControls();
    static void UpdateEngine();
    // Sub-models that plug into the force pass.
    static void ApplySuspensionForces();
    static void ApplyAeroForces();
    static void ApplyLowSpeedPush();
    static void ApplyFuelTankSpring();
    // The suspension rig.
    static void GetBarPointWorld(const char* barName, const PModel::Body* body, Vec3d& point);
    static void SetupFrontLinks(VehicleSetup& setup, VehicleParams& params);
    static void SetupSteering(VehicleSetup& setup, VehicleParams& params);
    // A setup row (setting number - 44) changed while the car runs.
    static void ApplySetting(int row, double value);
    static void SetWedge(double value);
    static void SetTrackBar(double value);
    // The set-ups of the loader for the sub-models.
    static void SetupSuspension(VehicleSetup& setup, VehicleParams& params);
    static void SetupAero(VehicleSetup& setup, VehicleParams& params);
    static void SetupDrivetrain(VehicleSetup& setup, VehicleParams& params);
    static void SetupControls(VehicleSetup& setup, VehicleParams& params);
    static void LoadDrivingAids();
    // Hands the last tyre and brake readings to the car's setup before the model resets.
    static void PublishLastReadings();
    // Placement.
    static void PlaceAt(const double position[3], const double angles[3]);
    static void MoveBy(const double offset[3]);
    static void StopMotion();
    // A world-frame vector in the car's own frame (the inverse of its orientation).
    static void WorldToCarFrame(const double world[3], double car[3]);
    static float GetSpeed();
    static void GetWheelPose(int wheel, Vec3d& offset, Matrix33d& wheelRotation, Matrix33d& spindleRotation);
    // ---- The driver's head (hdhead.cpp) ----
    // Places the driver's head at the model's reference point + offset (chassis frame),
    // reads its springs from the head physics file and settles it, then resets the
    // graphics' head offset.
    static void SetupHead(const char* fileName, const Vec3d& offset);
    // The head's offset and angles for the cockpit camera, scaled and limited.
    static void GetHeadOffset(Vec3& offset, Vec3& angles);
    // The head's springs and limits, built on first use.
    static HeadPhysics& GetHead();
    static void UpdateWheelBodies();
    // 2 holds the car in its pit box, 0 lets it go.
    static void SetHold(int32_t hold);
    static int32_t GetHold();
    // The jacks under FL, FR, RL, RR (metres); all four 0 switch them off.
    static void SetHoldPoints(const float heights[4]);
    // Tyres and brakes.
    static void BindTyre(int corner);
    static void SetCompound(int corner, int index);
    static void ServiceBrakes();
    static void DetachWheel(int corner);
    static void BendWheel(int corner, double amount, bool quiet);
    static void ReattachWheel(int corner);
    static float GetMaxWheelBend();
    // The plug-in records, built from the present state.
    static void BuildMotionRecord(uint8_t (&record)[kMotionRecordSize]);
    static void BuildTelemetryRecord(uint8_t (&record)[kTelemetryRecordSize]);
    // The surface kind a plug-in sees for a terrain material index.
    static int32_t SurfaceKindOf(int materialIndex);
    // The factor of the grip model for the game's session type.
    static double SessionGripFactor(int32_t sessionType);

    // ---- Calls of the run-time vehicle and the game ----
    static float GetClock();
    static void SetInitialMotion(const double velocity[3]);
    static void SetFuel(float litres);
    static float GetFuel();
    static HDWheel& GetWheel(int index);
    static float GetStarterTimer();
    // Clears the external force and torque that the contacts of a 40 Hz tick fill again.
    static void ClearExternalForces();
    // A collision impulse at a world point, scaled by the caller to the force it stands
    // for: into the external force and torque sums, and once into the force feedback's
    // collision jolt, and while the motion seat runs to the seat (ReportImpactToSeat).
    static void AddImpact(const Vec3d& point, const Vec3d& impulse);
    // The force turned into the car's frame becomes the seat's impact frame; its length
    // is kept as the session's peak impact when larger. Nothing while the seat does not run.
    static void ReportImpactToSeat(const Vec3d& force);
    static const HDVehicleMotion& GetMotion();
    static HDVehicleMotion& GetMotionForUpdate();
    // Session set-up: the first time the allowed aid levels are copied, afterwards the
    // levels are only limited by them.
    static void RefreshDrivingAids();
    static void SetPitLimiter(bool on, bool quiet);
    static bool GetPitLimiter();
    // Whether the car has a pit limiter at all.
    static bool HasPitLimiter();
    static void SetHandicapWeight(float kg);
    // Fuel delivery at low fuel: the throttle's factor (0..1) and the gauge's pressure.
    static double GetFuelFlowFactor();
    static float GetFuelPressure();
    // Brake bias: one step up (direction > 0) or down, or the index a bias control
    // (0..1) gives; both show the bias.
    static void StepBrakeBias(int direction);
    static void SetBrakeBiasFromControl(double controlValue);
    // The pit-stop sequence's phase: 2 and no pit flags at the start of a stop.
    static void ResetPitPhase();
    static void SetPitPhase(int32_t phase);
    static float GetHandicapWeight();
    static void StartEngine(bool forced);
    static void StopStarter();
    // Aerodynamic damage by where the car was hit, and the pit crew's repairs.
    static void DamageFront(float amount);
    static void DamageSide(float amount);
    static void DamageRear(float amount);
    static void RepairRadiatorAndDiffuser();
    static void RepairFrontWing();
    static void RepairRearWing();
    static void RepairAll();
    static float GetRadiatorDamage();
    // Fits the wheel (0..3) to compound c of the car's tyre brand.
    static void SetTireCompound(int wheel, int compound);

    // ---- Engine and gearbox ----
    static void UpdateGearbox(int assistKind, int assisted);
    // A shift to gear (-1 reverse .. forward gears); kind 0 manual, 4 automatic, 1 other.
    static void RequestGear(int gear, int kind);
    static void KillEngine();
    // The detailed car's own effects, once per 40 Hz step, into its graphics record: the
    // wheel trails, the engine smoke, the exhaust vapour, the undertray sparks and the
    // brake discs' glow.
    static void UpdateEffects(VehGraphics& g);
    // What the pit radio reads of the player's car: whether its race has ended through
    // damage, and the suspension and aero damage readings.
    static bool IsStatusSpent();
    static float GetSuspensionDamageReading();
    static float GetAeroDamageReading();
    static void SetEngineLife(double life);
    static float GetDriveShaftSpeed();
    static bool AllDrivenBelow(double x);
    static bool CanAutoStart();
    // The clutch shaft's speed that the driven wheels' spins give through r, the gear's
    // ratio x -0.5 (four-wheel drive by the axles' shares).
    static double ImpliedShaftSpeed(double r, const double spins[4]);
    // The controls' helps that take the car over. Autopit: true while it drives the car
    // down the pit lane. The path helps steer and brake along the computer drivers'
    // path (c: the speed-sensitive steering factor of the step); the pit-lane control
    // drives the car into and out of its box and may ask for the automatic clutch.
    static bool UpdateAutopit();
    static void UpdatePathHelps(const int32_t aids[kDrivingAidCount], double c);
    static void UpdateSpinRecovery(const int32_t aids[kDrivingAidCount]);
    static void UpdatePitLaneControl(const int32_t aids[kDrivingAidCount], bool& autoClutch);
    // The gearbox to neutral at once, as a stall or the automatic pit-lane drive does.
    static void DropGearToNeutral();
    // Session types 6 and 7: the race itself.
    static bool InRaceSession();
    // The limiter's sound on a channel of the car's sound set (59 switch, 60 controls).
    static void PlayLimiterSound(int channel);
    // ---- Aerodynamics ----
    static void InitAero(VehicleSetup& setup, VehicleParams& params);
    static void SetFrontWing(double value);
    static void SetRearWing(double value);
    static void SetRadiator(double value);
    static double GetTotalDrag(VehicleSetup& setup, VehicleParams& params);

    // ---- The guard of the step ----
    // A value of a car's files that is finite but far beyond any real car (a torque of
    // 1e308) overflows the integration within a step, and the NaN it leaves would spread
    // to the car's place, its lap distance and the session's results. Each step starts
    // by keeping the state when it is sound and ends by checking it; a step that leaves
    // it unsound is undone, so nothing outside the model ever reads such a state.
    // Sound: the drivetrain's speeds and the bodies' motion are finite, every body lies
    // within kFarthestPosition of the world's origin and moves slower than kFastestSpeed.
    static constexpr double kFarthestPosition = 1.0e7; // m: beyond it a float position is coarser than a metre
    static constexpr double kFastestSpeed = 1.0e4;     // m/s: thirty times the speed of sound
    static bool StateIsSound();
    static void KeepSoundState();
    // Puts the model back to the state last kept; traces the first time after a load,
    // naming the car's files.
    static void ReturnToSoundState();

    // The body that carries a wheel: its spindle, or the rear axle for a rear wheel.
    static PModel::Body* CarrierOf(int corner);
    // Puts back on its mount every spindle that has twisted out of place.
    static void ReseatWheels();

private:
    static void SaveForces();
    static void RestoreForces();
    static void RunSubSteps();
    // From the start forces at t0: the half step, the forces at the midpoint and the
    // whole sub-step of length h; gives the step fraction of the bodies.
    static double MidpointSubStep(double t0, double h);
    static void NotifyPlugins();
};

} // namespace tarn
