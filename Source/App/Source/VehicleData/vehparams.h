#pragma once
// A car's physics values as its vehicle definition file gives them, with the engine,
// damage, aerodynamic and suspension values of the files it names. Every user of a car's
// physics (the detailed model, the run-time vehicle, the garage, the network and the
// telemetry code) holds a record of its own and fills it through LoadFile, which also
// layers the car's adjustable settings into a VehicleSetup.
//
// Units are SI: metres, kilograms, seconds, radians, rad/s and kelvin. The files give
// angles in degrees, engine speeds in rpm and temperatures in degrees Celsius; the
// readers convert them. Per-wheel arrays run front left, front right, rear left, rear
// right. The vehicle frame has +x to the left, +y up and +z to the rear.
#include <cfloat>
#include <cstdint>

#include "Framework/SmartString.h"

namespace tarn {

class VehicleSetup;

// How much of a definition a load reads (the argument of VehicleParams::LoadFile).
enum class VehicleLoadKind : int32_t {
    // A vehicle definition: finds and reads the damage, engine and gear files.
    Full = 0,
    // A car setup file: only setting keys are applied; no engine or restrictor handling.
    SetupFile = 1,
    // A vehicle definition: finds the damage, engine, gear and physical model files and
    // stores their paths, but reads none of them.
    NoSubFiles = 2,
    // A vehicle definition: no file is looked up or read.
    NoLookups = 3,
};

// A loose part's physics as a damage file describes it.
struct DamagePartTemplate {
    float mass = 10.0f;
    float inertia[3] = {1.0f, 1.0f, 1.0f};
    float collision[3] = {2500.0f, 60.0f, 0.7f};
};

// How a car breaks: the "[PHYSICAL]" values of its damage file.
struct VehicleDamageParams {
    // The twelve detachable parts: Part0 to Part7, then the four suspension corners.
    static constexpr int kPartCount = 12;
    static constexpr int kInstanceNameSize = 32;

    VehicleDamageParams() { Reset(); }
    // Back to the values of a car without a damage file.
    void Reset();
    // Reads the "[PHYSICAL]" blocks of a damage file over these values: 0, or -1 when the
    // file cannot be opened (nothing changed then).
    int ReadFile(const char* path);
    // The values as the 940-byte block of a saved car: every field in order,
    // little-endian floats, the names as their 32 bytes.
    static constexpr int kBlockSize = 940;
    void WriteBlock(uint8_t* out) const;
    // The values of such a block. A saved game is outside input: a block holding a value
    // that is not finite is refused (false) and these values are left as they were; the
    // names are ended within their 32 bytes.
    bool ReadBlock(const uint8_t* in);

    float radiusAdd;
    float radiusMult;
    float radiusMax;
    float engine;
    float aeroDiv;
    float aeroMin;
    float vertMult;
    float frontWingDetach;
    float frontWingRandom;
    float frontWingPos[3];
    DamagePartTemplate frontWing;
    float rearWingDetach;
    float rearWingRandom;
    float rearWingPos[3];
    DamagePartTemplate rearWing;
    float tireCutDull[2];
    float tireCutSharp[2];
    float wheelBend;
    float wheelDetach;
    float wheelRandom;
    DamagePartTemplate wheels[4];
    float partDetach[kPartCount];
    float partRandom[kPartCount];
    float partPos[kPartCount][3];
    DamagePartTemplate parts[kPartCount];
    char radiatorCoverInstance[kInstanceNameSize];
    char deactivateInstance[kInstanceNameSize];
    char activateInstance[kInstanceNameSize];
    float wallSkidThresh;
};

// One corner's suspension travel, bump stops, pushrod points, spin inertia and brake.
struct WheelParams {
    WheelParams() { Reset(); }
    void Reset();

    double bumpTravel;
    double reboundTravel;
    double bumpStopSpring;
    double bumpStopRisingSpring;
    double bumpStopDamper;
    double bumpStopRisingDamper;
    double bumpStage2;
    double reboundStage2;
    double springMult;
    double damperMult;
    double cgOffsetX;
    double pushrodSpindle[3];
    double pushrodBody[3];
    double spinInertia;
    // Two values no key of the definition sets.
    double unsetValue0;
    double unsetValue1;
    double frictionTorque;
    double brakeTorque;
    double brakeOptimumTemp; // kelvin
    double brakeFadeRange;
    double brakeHeating;
    double brakeCooling[2];
    double brakeDuctCooling;
    double brakeDiscInertia;
    double brakeWearRate;
    double brakeFailure[2];
};

// The six directions of an aerodynamic body's force vectors: the force per unit motion
// when moving along +x, -x, +y, -y, +z, -z.
enum AeroDirection : int32_t {
    kAeroLeft = 0,
    kAeroRight = 1,
    kAeroUp = 2,
    kAeroDown = 3,
    kAeroAft = 4,
    kAeroFore = 5,
    kAeroDirectionCount = 6,
};

struct AeroFender {
    // Set when the definition gave the fender a centre; never cleared by a load.
    bool present = false;
    double drag[3] = {};  // constant, linear, square in the flare setting
    double lift[3] = {};
    double sideways = 0.0;
    double peakYaw[2] = {0.0, 1.0}; // angle (rad), factor
    double center[3] = {};
};

struct AeroFrontWing {
    bool present = false;
    double maxHeight = 0.0;
    double drag[3] = {};
    double lift[3] = {};
    double liftHeight = 0.0;
    double sideways = 0.0;
    double peakYaw[2] = {0.0, 1.0};
    double velocity[kAeroDirectionCount][3] = {};
    double rotation[3] = {};
    double center[3] = {};
};

struct AeroRearWing {
    bool present = false;
    double drag[3] = {};
    double lift[3] = {};
    double sideways = 0.0;
    double peakYaw[2] = {0.0, 1.0};
    double velocity[kAeroDirectionCount][3] = {};
    double rotation[3] = {};
    double center[3] = {};
};

struct AeroBody {
    double dragBase = 0.0;
    double dragHeightAvg = 0.0;
    double dragHeightDiff = 0.0;
    double maxHeight = 0.0;
    double center[3] = {};
    double velocity[kAeroDirectionCount][3] = {};
    double rotation[3] = {};
};

struct AeroDiffuser {
    bool present = false;
    double base[3] = {};
    double limitA = DBL_MAX;
    double frontHeight = 0.0;
    double rake[3] = {};
    double limitB = DBL_MAX;
    double limitC = 0.0;
    double stall[2] = {};
    double sideways = 0.0;
    double peakYaw[2] = {0.0, 1.0};
    double center[3] = {};
};

// The forces of one aerodynamic body at a setting.
struct AeroForces {
    float drag = 0.0f;
    float lift = 0.0f;
    float side = 0.0f;     // |x| of the Right vector
    float vertical = 0.0f; // |y| of the Down vector
};

// A third spring's travel and bump stop values.
struct ThirdSpringParams {
    double bumpTravel = 0.0;
    double reboundTravel = 0.0;
    double bumpStopSpring = 0.0;
    double bumpStopRisingSpring = 0.0;
    double bumpStopDamper = 0.0;
    double bumpStopRisingDamper = 0.0;
    double bumpStage2 = 0.0;
    double reboundStage2 = 0.0;
};

// One point of the engine's torque curve.
struct TorquePoint {
    double speed = 0.0;    // rad/s
    double brake = 0.0;    // torque with the throttle closed
    double throttle = 0.0; // torque at full throttle
};

class VehicleParams {
public:
    static constexpr int kMaxTorquePoints = 128;
    static constexpr int kUndertrayPoints = 12;
    static constexpr int kFeelerCount = 13;
    static constexpr int kTrackOverrideCount = 11;
    static constexpr int kBrandNameSize = 64;

    // Positions of the track overrides.
    enum TrackOverride : int32_t {
        kAIDryGrip = 0,
        kAIWetGrip,
        kAIFrontTireWear,
        kAIRearTireWear,
        kAIFuelMult,
        kRoadDryGrip,
        kRoadWetGrip,
        kPlayerTireWear,
        kPlayerFuelMult,
        kFrontTireHeatMult,
        kRearTireHeatMult,
    };

    VehicleParams();
    VehicleParams(const VehicleParams& other) = default;
    VehicleParams& operator=(const VehicleParams& other) = default;

    // Reads a vehicle definition or a car setup file (kind) over this record and setup.
    // 0 when the file was read and parsed, -1 when it cannot be opened. Whatever the
    // result, the setup's notes are emptied and its custom and symmetric flags set first;
    // the record and the setup keep every value the file does not set.
    int LoadFile(const char* path, VehicleSetup& setup, VehicleLoadKind kind);

    // Reads an engine file over the engine values and the engine settings of the setup:
    // 0, or -1 when the file cannot be opened (nothing changed then).
    int ReadEngineFile(const char* path, VehicleSetup& setup);
    // Brake and throttle torque at an engine speed (rad/s), from the torque table.
    void GetTorque(double speed, double& brake, double& throttle) const;

    // Drag and lift of the left (0) or right (1) fender at a flare setting value.
    AeroForces GetFenderForces(int side, float setting) const;
    // Front wing at its setting value and a ride height.
    AeroForces GetFrontWingForces(float setting, float height) const;
    AeroForces GetRearWingForces(float setting) const;
    // Body with the brake duct and radiator setting values at a ride height.
    AeroForces GetBodyForces(float brakeDuct, float radiator, float height) const;
    // Diffuser lift at a ride height.
    float GetDiffuserLift(float height) const;
    // Total drag and lift of every body at the setup's settings and the garage's
    // reference ride height.
    void GetSetupAeroTotals(const VehicleSetup& setup, float& drag, float& lift) const;

    // Anti-roll bar rates at the physical values of the front and rear bar settings.
    double GetFrontAntiSwayRate(double setting) const;
    double GetRearAntiSwayRate(double setting) const;

    // ---- Paths ----
    KovUtility::SmartString tireBrandPath;
    int32_t tireBrandCheck = -1; // the brand's file checksum plus kTireBrandCheckOffset
    KovUtility::SmartString gearFilePath;
    KovUtility::SmartString restrictorEnginePath;
    KovUtility::SmartString normalEnginePath;
    // The engine file read into this record last; empty when none was.
    KovUtility::SmartString enginePath;
    KovUtility::SmartString damageFilePath;
    KovUtility::SmartString physicalModelPath;

    // ---- General ----
    int32_t garageDisplayFlags = 0;
    double mass = 0.0;
    double inertia[3] = {};
    double cgHeight = 0.2;
    double wedgePushrod = 0.0;
    double graphicalOffset[3] = {};
    char tireBrandName[kBrandNameSize] = {};
    double fuelTankPos[3] = {};
    double fuelTankMotion[2] = {560.0, 0.7};

    // ---- Computer-driver tuning ----
    int32_t aiMinPassesPerTick = 2;
    double aiRotationThreshold = 0.03;
    double aiEvenSuspension = 0.5;
    double aiSpringRate = 0.4;
    double aiDamperSlow = 1.2;
    double aiDamperFast = 0.5;
    double aiDownforceZArm = 0.225;
    double aiDownforceBias = 1.0;
    double aiTorqueStab[3] = {};

    // ---- Aerodynamic bodies ----
    AeroFender fenders[2]; // left, right
    AeroFrontWing frontWing;
    AeroRearWing rearWing;
    AeroBody body;
    AeroDiffuser diffuser;
    double radiatorDrag = 0.0;
    double radiatorLift = 0.0;
    double brakeDuctDrag = 0.0;
    double brakeDuctLift = 0.0;

    // ---- Suspension globals, third springs and anti-roll bars ----
    double fixInnerSuspHeight = -1.0;
    double correctedInnerSuspHeight = -1.0;
    bool applySlowToFastDampers = false;
    bool adjustSuspRates = true;
    bool alignWheels = true;
    double frontWheelTrack = 0.0;
    double rearWheelTrack = 0.0;
    double leftWheelBase = 0.0;
    double rightWheelBase = 0.0;
    bool springBasedAntiSway = false;
    bool allowNoAntiSway = true;
    double frontAntiSwayBase = 0.0;
    double frontAntiSwayRate[2] = {}; // factor, exponent
    double rearAntiSwayBase = 0.0;
    double rearAntiSwayRate[2] = {};
    ThirdSpringParams front3rd;
    ThirdSpringParams rear3rd;

    // ---- Driving aids ----
    double steeringFFBMult = 1.0;
    double autoUpshiftGripThresh = 0.63;
    double autoDownshiftGripThresh = 0.63;
    double tractionControlGrip[2] = {1.0, 0.2};
    double tractionControlLevel[2] = {0.3, 0.9};
    bool onboardBrakeBias = true;
    bool abs4Wheel = true;
    double absGrip[2] = {1.0, 0.2};
    double absLevel[2] = {0.3, 0.9};

    // ---- Engine (from the engine file) ----
    double fuelConsumption = 0.000044;
    double fuelEstimate = 1.0;
    double engineInertia = 0.0;
    double idleRPMLogic[2] = {100.0, 200.0};  // rad/s
    double idleThrottle = 1.0;
    double launchEfficiency = 0.0;
    double launchRPMLogic[2] = {300.0, 400.0}; // rad/s
    double revLimitLogic = 15.707963267948966; // rad/s
    double revLimitDuration = 0.06;
    double speedLimitDuration = 0.09;
    bool revLimitAvailable = true;
    TorquePoint torqueTable[kMaxTorquePoints] = {};
    int32_t torquePointCount = 0;
    double optimumOilTemp = 373.16;
    double combustionHeat = 75.0;
    double engineSpeedHeat = 0.0017;
    double oilMinimumCooling = 0.0007;
    double oilWaterHeatTransfer[2] = {0.0055, 0.000055};
    double waterMinimumCooling = 0.002;
    double radiatorCooling[2] = {0.00047, 0.00019};
    double lifetimeEngineRPM[2] = {1750.0, 50.0}; // rad/s
    double lifetimeOilTemp[2] = {393.16, 4.0};    // kelvin, spread
    double lifetimeAvg = 10000.0;
    double lifetimeVar = 3600.0;
    double engineEmission[3] = {0.0, 0.6, 0.0};
    double engineSound[3] = {0.0, 0.6, 0.0};
    bool onboardStarter = true;
    double starterTiming[3] = {1.4, 0.4, 1.5};
    bool speedLimiter = true;

    // ---- Driveline ----
    double clutchEngageRate = 0.5;
    double clutchInertia = 0.0;
    double clutchTorque = 0.0;
    double clutchWear = 0.0;
    double clutchFriction = 0.0;
    double baulkTorque = 0.0;
    bool allowManualOverride = true;
    bool semiAutomatic = true;
    double upshiftDelay = 0.1;
    double upshiftClutchTime = 0.2;
    double upshiftLiftThrottle = 0.0;
    double downshiftDelay = 0.1;
    double downshiftClutchTime = 0.2;
    double downshiftBlipThrottle = 1.0;
    int32_t wheelDrive = 0; // 0 rear, 1 four, 2 front
    float fourWDFrontBias = 0.5f;
    float fourWDRearBias = 0.5f;
    int32_t forwardGears = 0;
    double diffPumpTorque = 200.0;
    double upshiftAlgorithm[2] = {0.975, 0.0};       // fraction, rad/s
    double downshiftAlgorithm[3] = {0.91, 0.8, 0.6};
    // Set while only the four corner points of the undertray are used.
    bool fourCornerUndertray = true;

    // ---- Undertray ----
    double undertray[kUndertrayPoints][3];
    double undertrayParams[3] = {385000.0, 17500.0, 2.0};

    // ---- Wheels ----
    WheelParams wheels[4];

    // ---- Feelers (collision probe points) ----
    int32_t feelerFlags = 0;
    bool feelersAtCGHeight = true;
    float feelers[kFeelerCount][3] = {};

    // ---- Damage ----
    VehicleDamageParams damage;

    // ---- Track overrides (TrackOverride order) ----
    float trackOverrides[kTrackOverrideCount];
};

// Added to a tyre brand's file checksum for the record's check value, which network
// nodes compare with one another.
constexpr int32_t kTireBrandCheckOffset = 0x5A17;

} // namespace tarn
