#pragma once
// The run-time car held in each driver slot: which code drives it (the controller) and
// the state that moves with it when the local player takes the car from the computer or
// hands it back to the computer during a session.
#include <cmath>
#include <cstdint>
#include <cstddef>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/World/perftable.h"
#include "App/Source/World/simplemodel.h"
#include "Framework/Matrix33.h"
#include "Framework/Vec3.h"

namespace tarn {

class CollisionEntry;
struct Contact;
class cubeInstance;
class Slot;
class VehicleParams;
class VehicleSetup;
class TireBrand;
struct TimingLine;
struct Waypoint;

// The hand-over carries the simple model's wheels.
using VehicleWheel = SimpleWheel;

// What the player's car and its detailed model hand each other besides the pose: the
// corners a flat tyre lowers, the wheel readings that plug-ins see, and the strongest
// scrape of the body on the ground.
struct DetailedModelShare {
    static constexpr int kUndertrayPoints = 12;
    float wheelCentres[4][3] = {}; // body frame
    float wheelValues[4] = {};     // kept beside each centre
    float undertrayPoints[kUndertrayPoints][3] = {};
    float wheelHeights[4] = {};
    float wheelHeightOffset = 0.0f;
    uint8_t wheelContact[4] = {};
    // One byte per wheel, cleared when it is torn off: the graphics' own flag cannot tell a
    // lost wheel from one drawn without meshes.
    uint8_t wheelAttached[4] = {1, 1, 1, 1};
    // The surface code of the ground triangle under each wheel.
    int32_t wheelSurface[4] = {};
    uint8_t bodyPartAttached[2] = {}; // the two detachable body parts, fitted and attached
    float tireHeatMultipliers[2] = {1.0f, 1.0f}; // front, rear
    float tireWearMultiplier = 1.0f;
    float scrapeStrength = 0.0f;
    float scrapeSpeedFactor = 0.0f;
    float scrapePoint[3] = {};
};

class Vehicle {
public:
    static constexpr int kMaxPassesPerTick = 64;

    Vehicle();

    int32_t GetController() const { return controller_; }
    // Switches the kind of driver; handOver is true when the car changes hands during a
    // session, false while slots are filled or released.
    void SetController(int32_t controller, bool handOver);

    // Rebuilds the vehicle for a new session from its slot's vehicle entry: the car's
    // definition, then the slot's setup file over it. A file that cannot be read leaves
    // the values of an empty record.
    void Load();
    // Releases the simple model's state of the last load.
    void Reset();
    // Sets the simple model up from a car's definition and setup.
    void SetupSimpleModel(const VehicleParams& params, const VehicleSetup& setup);
    // Re-derives the values that follow from the simple model's set-up.
    // forSpeedProfile: the scaling the computer drivers' speed profile is computed with,
    // set only around that computation.
    // The tables are derived again only when something they are derived from changed: a
    // collision's damage calls for them whether or not the aerodynamics moved.
    void BuildPerformanceTables(bool forSpeedProfile = false);
    // How many times the tables were derived since the program started.
    int64_t GetPerformanceTableBuilds() const { return performanceTableBuilds_; }
    // Of those, how many made the four grip tables anew, and how many the cornering
    // speeds: a build remakes only what the changed inputs reach.
    int64_t GetGripTableBuilds() const { return gripTableBuilds_; }
    int64_t GetCorneringTableBuilds() const { return corneringTableBuilds_; }
    // Advances the car to the absolute session time.
    void Step(float time);

    // The work of the 40 Hz, 8 Hz and 1 Hz ticks of the dynamics clock.
    void UpdateContacts();
    // The wheel and body effects of a shown car (vehicle_wear.cpp).
    void UpdateEffects();
    // Fuel, mass, tyre wear, grip and the mechanical failures of a computer car.
    void UpdateWearAndFailures(float timeStep);
    // The 8 Hz recovery of a car on its roof or off the ground, then the stuck test
    // (vehicle_recovery.cpp).
    void UpdateRecovery(float timeStep);
    // A car stuck in one place too long after the start is sent to its garage.
    void UpdateStuckTest(float timeStep);
    // The brake discs' heat and glow of a computer car.
    void UpdateBrakeTemperatures(float timeStep);

    // ---- Damage (vehicle_damage.cpp) ----
    // The car parts: 0..3 wheels, 4 and 5 the front and rear wing, 6..13 body parts 0..7, 14..17
    // the suspension corners FL, FR, RL, RR (which take their wheel along).
    static constexpr int kDetachableParts = 18;
    void DetachPart(int part);
    // The engine fails: at once in the detailed model, at the next 1 Hz update otherwise.
    void TriggerEngineFailure();
    // Sparks thrown from a world point of the car (its undertray on the ground) with a
    // world velocity.
    void EmitSparks(const Vec3& point, const Vec3& velocity);
    // The slot's race status takes the reason unless it has one already.
    void SetRetirementReason(int32_t reason);
    // Moving forwards at the speed along the car's forward axis.
    void SetForwardSpeed(float speed);
    // Reads back a record that WriteSnapshot wrote (vehicle_exchange.cpp). A record that is
    // short or holds values this car cannot take changes nothing and gives false.
    bool RestoreSnapshot(const uint8_t* record, size_t size);
    float GetUpsideDownTime() const { return upsideDownTime_; }
    float GetStuckTime() const { return stuckTime_; }
    void SetStuckTime(float seconds) { stuckTime_ = seconds; }
    const Vec3& GetLastGoodPosition() const { return lastGoodPosition_; }
    // Whether the computer driver lets the stuck test send its car to the garage.
    void SetStuckTestAllowed(bool allowed) { stuckTestAllowed_ = allowed ? 1 : 0; }

    // Binds the vehicle and its graphics, sound set and pit record to the slot.
    void SetSlot(Slot* slot, int32_t slotNumber)
    {
        slot_ = slot;
        slotNumber_ = slotNumber;
        graphics_.slot = slot;
        sounds_.owner = slot;
        pitAction_.SetOwner(slot, slotNumber);
    }
    Slot* GetSlot() const { return slot_; }
    int32_t GetSlotNumber() const { return slotNumber_; }

    const Vec3& GetVelocity() const { return velocity_; }
    void SetVelocity(const float velocity[3]);
    float GetFuel() const { return fuel_; }
    float GetStarterTimer() const { return starterTimer_; }
    VehicleWheel& GetWheel(int index) { return wheels_[index & 3]; }
    // The ground patch under wheel index (0..3) as the model that drives the car sees it
    // (the detailed model for the local player's car, the simple model otherwise), or null;
    // onGround tells whether the tyre touches it.
    const HatTriangle* GetWheelGroundContact(int index, bool* onGround) const;
    const VehicleWheel& GetWheel(int index) const { return wheels_[index & 3]; }
    float GetStateTime() const { return stateTime_; }
    // How often the detailed model has advanced this car; the dynamics clock checks its
    // rate against it.
    int64_t GetDetailedStepCount() const { return detailedSteps_; }
    float GetTickLength() const { return tickLength_; }
    int32_t GetTractionControlLevel() const { return tractionControlLevel_; }
    VehGraphics& GetGraphics() { return graphics_; }
    const VehGraphics& GetGraphics() const { return graphics_; }

    // Simple-model passes per 40 Hz step: minPasses clamped to 1..64, one extra pass when
    // the car turns faster than the threshold (rad/s).
    void SetPasses(int32_t minPasses, float rotationThreshold);
    int32_t GetMinPassesPerTick() const { return minPassesPerTick_; }
    float GetPassLength() const { return passLength_; }
    float GetFastPassLength() const { return fastPassLength_; }
    float GetRotationThresholdSquared() const { return rotationThresholdSquared_; }

    // ---- The simple model: step, set-up, wheels and drivetrain, mass, fuel, gears and
    // ---- pit controls (vehicle_simple.cpp, vehicle_controls.cpp) ----
    static constexpr float kFuelDensity = 0.74f; // kg per litre
    static constexpr int kCompoundWeatherFactors = 11;
    static constexpr int kMaxGears = 8; // reverse and up to 7 forward gears

    // One 40 Hz step of the simple model (its passes) ending at the session time.
    void StepSimpleModel(float time);
    // The player's car: the vehicle's copy of the detailed model's state. A remote car:
    // the state the network holds for the time.
    void CopyFromDetailedModel();
    void UpdateRemote(float time);
    // The mechanical failure timers of a freshly set-up car (vehicle_wear.cpp).
    void SetupFailures(const VehicleParams& params);

    // Fits a wheel (0..3) to compound c of the car's tyre brand.
    void SetTireCompound(int wheel, int compound, bool rederive);
    // Front and rear axle; a negative index leaves that axle as it is.
    void SetTireCompounds(int front, int rear, bool rederive);
    // Rescales grip (and by the player's choice power, gearing and fuel) to a factor.
    void ScalePerformance(float factor);

    // The five steps of one pass, in the order they run.
    void BeginPass();
    void AddAeroForces();
    void UpdateEngineAndBrakes();
    void UpdateWheels();
    void Integrate();
    // Velocity of a body point, body frame.
    Vec3 PointVelocity(const Vec3& point) const;
    // A body-frame force at a body point into the pass's sums.
    void AddForceAt(const Vec3& point, const Vec3& force);

    // Mass and mean centre height of the wheels' unsprung bodies in a multibody file;
    // both 0 when the file does not load.
    void GetUnsprungMass(const char* path, float& mass, float& height) const;
    // Height of the ballast ("penalty" body, else 0.4 m; 0 without ballast).
    void GetBallastHeight(const char* path, float& unused, float& height) const;
    // The same from a model already loaded (null: the file did not load). Loading a
    // multibody model builds its whole solver, so the set-up reads the file once for both.
    void GetUnsprungMass(const PModel* model, float& mass, float& height) const;
    void GetBallastHeight(const PModel* model, float& unused, float& height) const;

    // Mass and fuel.
    void SetHandicapWeight(float kg);
    void SetFuel(float litres);
    // Gears: a request (0 neutral at once, else through a timed shift).
    void ShiftGear(int gear);
    // Sets the car rolling at a world velocity, in the gear that suits the speed.
    void LaunchAtVelocity(const Vec3& velocity);
    // Engine.
    void StartEngine(bool forced);
    void StopStarter();
    // Pit controls.
    bool IsPitLimiterOn() const;
    void SetPitLimiter(bool on);
    // The computer driver's own limiter switch.
    void SetComputerPitLimiter(bool on) { pitLimiter_ = on ? 1 : 0; }
    void SetRemotePitLimiter(bool on) { remotePitLimiter_ = on ? 1 : 0; }
    void SetPitHold(bool hold);
    // The pit stop holds the car still in its box (true) or lets it go.
    void HoldInBox(bool hold) { SetPitHold(hold); }
    // Fits compound index of the car's tyre brand on one wheel (0..3), worn-in values
    // reset; an index the brand does not have, or a car without a brand, changes nothing
    // and gives false.
    bool FitTyre(int wheel, int compound);
    void SetJackHeights(float frontLeft, float frontRight, float rearLeft, float rearRight);
    void StopMotion();
    // Readouts.
    const char* GetTyreCompoundName() const;
    // The name of compound index of the car's tyre brand; "" when there is none.
    const char* GetBrandCompoundName(int index) const;
    float GetEngineLoad() const;
    float GetWheelSpinRatio(int wheel) const;

    // The driver's controls of the simple model.
    void SetControls(float throttle, float steering, float brake)
    {
        throttle_ = throttle;
        steering_ = steering;
        brake_ = brake;
    }
    float GetThrottle() const { return throttle_; }
    float GetSteering() const { return steering_; }
    float GetBrake() const { return brake_; }
    // What the computer driver reads of the car: how much of a tyre's demanded force the
    // road gives (1 gripping, lower while it slides), the gearbox's top gear, the engine
    // speed a launch aims at, the tank, and whether the engine is dead (2) or runs or
    // cranks (0).
    float GetWheelGripReading(int wheel) const { return wheels_[wheel & 3].slipScale; }
    int32_t GetTopGear() const { return forwardGearCount_; }
    float GetLaunchEngineSpeed() const { return launchEngineSpeed_; }
    float GetFuelCapacity() const { return fuelCapacity_; }
    // The factor the low-fuel warning weighs the fuel amount with; 1 unless set.
    float GetFuelScale() const { return fuelScale_; }
    void SetFuelScale(float scale) { fuelScale_ = scale; }
    int32_t GetEngineDeadCode() const { return engineSpeed_ > 0.0f || starterTimer_ > 0.0f ? 0 : 2; }

    // ---- The car's condition as the computer driver and its pit stops read it
    // ---- (vehicle_wear.cpp) ----
    // Running (1): the car drives itself into the pits when a stop is asked for. Disabled
    // (3): it has lost a wheel and stops where it is. Retired (4): out of the race, no stop
    // is granted.
    static constexpr int32_t kConditionRunning = 1;
    static constexpr int32_t kConditionDisabled = 3;
    static constexpr int32_t kConditionRetired = 4;
    int32_t GetConditionCode() const;
    // Whether the car's race status carries its retirement.
    bool IsRetired() const;
    // 3 while a tyre is flat or off the car and must be changed, else 0.
    static constexpr int32_t kTyreStateChangeNeeded = 3;
    int32_t GetTyreState() const;
    // Set while the tyres may not be changed at a stop; the computer driver then asks for
    // no stop and marks no tyre work of its own.
    bool IsTyreChangeLocked() const { return tyreChangeLock_ != 0; }
    void SetTyreChangeLock(bool locked) { tyreChangeLock_ = locked ? 1 : 0; }
    // A wheel's tyre condition, 0..1: its tread (1 new, worn down to 0.6875), 0 for a wheel
    // that is off the car. A puncture shows in the tyre state, not here.
    float GetTyreCondition(int wheel) const;
    // The two fuel-consumption values: the rate the engine burns fuel at and the car's
    // estimate factor of its consumption.
    float GetFuelEstimate() const { return fuelEstimate_; }
    // Laps per unit of fuel on a track that uses trackFuelUse per lap at a unit rate; 0 when
    // the car burns nothing there (its range is then not limited by fuel).
    float GetRangePerFuelUnit(float trackFuelUse) const;
    // The body-part damage flags: the front and rear wing off the car; a wheel flat or
    // lost, or its suspension in need of repair.
    bool IsFrontWingDamaged() const;
    bool IsRearWingDamaged() const;
    bool IsWheelOrSuspensionDamaged() const;
    bool IsWheelLost(int wheel) const { return detailedShare_.wheelAttached[wheel & 3] == 0; }
    // The car's four wheel-attached marks: cleared when a wheel is torn off, set again when
    // the pit crew fits a new one. The pit plan, the detailed model's brakes and the
    // force feedback read the same marks through the detailed model's share.
    bool IsWheelPresent(int wheel) const { return detailedShare_.wheelAttached[wheel & 3] != 0; }
    void SetWheelPresent(int wheel, bool present) { detailedShare_.wheelAttached[wheel & 3] = present ? 1 : 0; }
    const Vec3& GetPosition() const { return position_; }
    // How many times any car's position has been written; a copy of positions taken at
    // one count is current while the count stays the same.
    static uint64_t GetMoveCount();
    const Matrix33& GetOrientation() const { return orientation_; }
    const Vec3& GetAngles() const { return angles_; }
    // Every wheel has a ground record and bears load (the ghost's race line reads slopes
    // only from such states).
    bool AreAllWheelsOnGround() const;
    const Vec3& GetLocalVelocity() const { return localVelocity_; }
    const Vec3& GetAngularVelocity() const { return angularVelocity_; }
    void SetAngularVelocity(const Vec3& w) { angularVelocity_ = w; }
    float GetMass() const { return mass_; }
    float GetBaseMass() const { return baseMass_; }
    float GetHandicapWeight() const { return handicapWeight_; }
    float GetEngineSpeed() const { return engineSpeed_; }
    void SetEngineSpeed(float speed) { engineSpeed_ = speed; }
    float GetMaxEngineSpeed() const { return maxEngineSpeed_; }
    // Engine speed over the rev limit, 0..1: what a wheel's rev lights show.
    float GetRevFraction() const
    {
        if (maxEngineSpeed_ <= 0.0f)
            return 0.0f;
        const float fraction = engineSpeed_ / maxEngineSpeed_;
        return fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    }
    float GetIdleEngineSpeed() const { return idleEngineSpeed_; }
    int32_t GetGear() const { return gear_; }
    int32_t GetPendingGear() const { return pendingGear_; }
    int32_t GetAppliedGear() const { return appliedGear_; }
    float GetShiftTimer() const { return shiftTimer_; }
    bool IsLaunchFromNeutral() const { return launchFromNeutral_ != 0; }
    void SetGearChangeBlocked(bool blocked) { gearChangeBlocked_ = blocked ? 1 : 0; }
    float GetRevLimitCut() const { return revLimitCut_; }
    float GetRevLimitCutReload() const { return revLimitCutReload_; }
    float GetSpeedLimiterCheckReload() const { return speedLimiterCheckReload_; }
    float GetCompoundWeatherFactor(int i) const { return compoundWeatherFactors_[i]; }
    float GetPerformanceFactor() const { return performanceFactor_; }
    int32_t GetTyreCompound() const { return tyreCompound_; }
    const TorqueTable& GetTorqueTable() const { return torqueTable_; }
    float GetGearRatio(int i) const { return gearRatios_[i]; }
    // The current gear's overall ratio (through the final drive), without sign: reverse
    // is entry 0, neutral has none.
    float GetDriveRatio() const
    {
        const int index = gear_ < 0 ? 0 : gear_;
        return gear_ == 0 || index >= kMaxGears ? 0.0f : std::fabs(gearRatios_[index]);
    }
    int32_t GetForwardGearCount() const { return forwardGearCount_; }
    float GetDownshiftSpeed(int gear) const { return downshiftSpeeds_[gear]; }
    float GetUpshiftSpeed() const { return upshiftSpeed_; }
    float GetFuelRate() const { return fuelRate_; }
    float GetRideReference() const { return rideReference_; }
    // Height of the centre of gravity above flat ground with the car at rest.
    float GetCentreOfGravityHeight() const { return centreOfGravity_.y; }
    float GetContactRadius() const { return contactRadius_; }
    // The pit-lane state set without a pit-state record, as the session's placement does.
    void SetPitLaneState(int32_t state) { pitAction_.SetStateDirectly(state); }
    VehicleSoundSet& GetSounds() { return sounds_; }
    DetailedModelShare& GetDetailedModelShare() { return detailedShare_; }
    // The air that the cars ahead drag along with them (world frame).
    const Vec3& GetWakeVelocity() const { return wakeAirVelocity_; }

    // ---- State exchange, snapshot record and per-frame effects (vehicle_exchange.cpp) ----
    static constexpr float kNoEffectOverride = -789.0f;
    static constexpr int kSnapshotSize = 1188;
    static constexpr int kFailureTimers = 4;

    // Setters of received and recorded states. Angular velocity in the body frame,
    // acceleration in the world's; orientation row by row.
    void SetMotionState(const Vec3& position, const Vec3& angles, const float orientation[9], const Vec3& velocity,
                        const Vec3& angularVelocity, const Vec3& acceleration, int32_t gear);
    void SetDrivingState(const float orientation[9], const Vec3& acceleration, const Vec3& velocity,
                         float engineSpeed, int32_t gear);
    void SetEngineAndFuel(float engineSpeed, float fuelFraction, float throttle);
    void SetEngineAndThrottle(float engineSpeed, float throttle);
    void SetWheelSpins(const float spins[4]);
    // The drawn pose at a time, from the last state moved on by its velocities.
    void ExtrapolateGraphicsPose(float time);
    void WriteSnapshot(uint8_t out[kSnapshotSize]) const;
    // The small messages a car sends of its own.
    void SendVisualStatus();
    void PostBackfireEvent();
    // The effect values handed to the graphics and the sound each frame.
    void UpdateEngineEffects();
    void UpdateDamageSmoke();
    void SmoothWheelEffect(VehGraphics::WheelEffect& record, float level);
    void UpdateHeadShake();
    void SetRemoteRideHeight(const Vec3& point);

    // ---- The per-frame display and sound refresh (vehicle_frame.cpp) ----
    // Brings the drawn and heard car to the frame's time: the pose moved on from the last
    // physics state, the lamps, steering, gear and wheels of its graphics, the sound set's
    // inputs and the car's wheel, wind, rain, brake and starter sounds.
    void UpdateVisuals(float time);
    // What the frame's refresh does that the race itself needs, and all that a race with
    // nothing to show does per frame: the pit stop and its crews moved on, and a network
    // car parked in its garage outside the race taken off its timed lap.
    void UpdateUnshown(float time);
    // Lays each wheel's track mark on the ground under its graphics wheel and, for cars
    // whose wheels are not simulated here, plays the tyres' surface sounds.
    void UpdateWheelGround();
    // The sounds of the viewed car (tyres, wind, rain, brakes), then those of every car
    // (engine smoke, starter).
    void UpdateSounds(bool isViewed);
    void UpdateSkidSound(int channel);
    void UpdateScrubSound();
    void UpdateRoadNoise(int channel, float speed);
    // The three sounds a car's sent or recorded state carries: channel 62 while
    // soundFlag62 is set, channel 63 at liftSoundLevel, the limiter cut while
    // revLimitSound is set. Received, recorded and computer cars play them each frame.
    void PlayStateSounds();
    // The recorded car of a replay brought to the frame's time; comes with replay playback.
    void UpdateRecordedVisuals(float time);
    void UpdateGhostVisuals(float time);
    bool GetSoundFlag62() const { return soundFlag62_ != 0; }
    void SetSoundFlag62(bool on) { soundFlag62_ = on ? 1 : 0; }
    float GetLiftSoundLevel() const { return liftSoundLevel_; }
    void SetLiftSoundLevel(float level) { liftSoundLevel_ = level; }
    bool GetRevLimitSound() const { return revLimitSound_ != 0; }
    void SetRevLimitSound(bool on) { revLimitSound_ = on ? 1 : 0; }
    int32_t GetFrameCounter() const { return frameCounter_; }
    void SetDriftAssist(bool on) { driftAssist_ = on ? 1 : 0; }
    float GetCockpitSoundOffset() const { return cockpitSoundOffset_; }
    void SetCockpitSoundOffset(float x) { cockpitSoundOffset_ = x; }
    bool GetRemotePitLimiter() const { return remotePitLimiter_ != 0; }
    void SetMaxSteerAngle(float angle) { maxSteerAngle_ = angle; }
    // What each wheel's marks last laid, and the amounts the car decided for them.
    const SkidState& GetSkidState(int wheel) const { return skidStates_[wheel & 3]; }
    SkidState& GetSkidState(int wheel) { return skidStates_[wheel & 3]; }

    // ---- What the effects read and keep (trackeffects.h, reaction.h) ----
    // The wheel values attached tyre smoke follows: grip 0..1, rotation (0 while the wheel
    // stands, as when it is locked), the puff's starting size, the wheel's centre in the
    // car's frame and its radius.
    struct WheelFxInputs {
        float grip = 1.0f;
        float rotation = 0.0f;
        float size = 0.3f;
        Vec3 centre;
        float radius = 0.3f;
    };
    WheelFxInputs GetWheelFxInputs(int wheel) const;
    // The wheel's effect amounts from how freely it rolls (1 rolling, 0 sliding) and the
    // ground's wetness.
    void SetWheelFxAmounts(int wheel, float rolling, float wetness);
    // Dust is thickest at this speed and above (m/s).
    static constexpr float kDustFullSpeed = 25.0f;
    // A wheel rotation divided by this turns a puff riding on the tyre by about a degree.
    static constexpr float kWheelFxRotationScale = 60.0f;
    // The sideways share of the motion: |lateral speed| / speed, 0 at rest.
    float GetSideSlip() const;
    WheelFxState wheelFx[4];
    EngineFxState engineFx;
    // One outlet under the rear bumper, blowing back and a little up, until the car's
    // files give its own.
    static ExhaustFxState RearExhaust();
    ExhaustFxState exhaustFx = RearExhaust();
    SprayTrail sprayTrail;
    // Smoke and spray around the car this frame (the viewed car's), and how many of its
    // tyre-smoke puffs live.
    float smokeAmount = 0.0f;
    float sprayAmount = 0.0f;
    int32_t liveTyreSmoke = 0;
    // ---- The contact step (vehicle_contacts.cpp) ----
    static constexpr int kWheelEffectQueue = 12;
    static constexpr int kVisualEvents = 25;
    // A surface effect of one 40 Hz step: kind 0 is an empty record.
    struct VisualEvent {
        uint8_t kind = 0;
        uint8_t strength = 0;
        Vec3 position;
    };

    // A loose object's collision points against the car's box: adds at most one contact.
    void ContactWithLooseObject(CollisionEntry& entry, cubeInstance* instance, PModel::Body* body);
    // Whether the car may touch static scenery this step.
    bool NeedsStaticContacts();
    // Turns the hits of the 13 collision points into contacts of the shared list.
    void CollectContacts();
    // At a world point along a world unit normal: the point's speed along the normal, the
    // inverse effective mass there and, when asked, the tangential velocity (world).
    void QueryContact(const Vec3& point, const Vec3& normal, float& normalSpeed, float& inverseEffectiveMass,
                      Vec3* tangentialVelocity = nullptr) const;
    // 1/m + n . ((I^-1 (r x n)) x r) at body point r along body unit normal n.
    float GetInverseEffectiveMass(const Vec3& point, const Vec3& normal) const;
    // The impulse of a contact on the simple state; withDamage lets the contact damage
    // the car.
    void ApplyImpact(const Contact& contact, bool withDamage);
    // What one contact of the car's list does besides the car's own impulse: the other
    // side's impulse (the other car, the loose object), the impact sound, sparks and the
    // messages that replays and peers hear.
    void RespondToContact(const Contact& contact);
    // Damage and parts lost to an impact: the impulse vector at a world point.
    void ApplyCollisionDamage(const Vec3& point, const Vec3& impulse, const Contact& contact);
    // A wheel effect request (wheel 0..11 of the queue) for the next contact step.
    void QueueWheelEffect(int wheel, int kind, float strength, const Vec3& position);
    const VisualEvent& GetVisualEvent(int i) const { return visualEvents_[i]; }
    bool AreVisualEventsPending() const { return visualEventsPending_ != 0; }
    const VisualEvent& GetQueuedWheelEffect(int i) const { return wheelEffectQueue_[i]; }
    bool IsCarContactIgnored() const { return noCarContact_ != 0; }
    // The safety car and a car in its garage do not move in contacts: the other car takes
    // the whole impulse.
    bool IsFixedInContacts() const;
    void SetCarContactIgnored(bool ignored) { noCarContact_ = ignored ? 1 : 0; }
    // Impulses above it make a scraping wall contact send its scrape to the peers.
    float GetImpactThreshold() const { return impactThreshold_; }
    void SetImpactThreshold(float threshold) { impactThreshold_ = threshold; }
    // Set once a contact touched a surface without grip; the car loads with it clear.
    bool HasTouchedGriplessSurface() const { return touchedGriplessSurface_ != 0; }
    void SetTouchedGriplessSurface(bool touched) { touchedGriplessSurface_ = touched ? 1 : 0; }
    // Whether collision points 10 and 11 belong to the detachable body parts (and count
    // only while those are on); no car file marks them so, and every load clears it.
    bool ArePartPointsDetachable() const { return partPointsDetachable_ != 0; }
    void SetPartPointsDetachable(bool detachable) { partPointsDetachable_ = detachable ? 1 : 0; }
    // Sets the 13 collision segments of the car's root instance: from the marker's last
    // world position (moved on by velocity x one 40 Hz step for a moving object) to each
    // collision point. Gives the start's distance from the body origin, at least the body
    // radius.
    float PrepareCollisionPoints(const Vec3& velocity = Vec3());
    // The radius round the car within which objects are searched: the distance back to
    // the marker's last world position + 3.2 m, at least the body radius.
    float GetSweepRadius() const;
    // The marker's world position (body point 14) from body point 13.
    void UpdateMarker();
    // Gives the root instance its 13 collision points once the body points are known.
    void CreateCollisionPoints();
    // The largest distance of a collision point from the body origin.
    float GetBodyRadius() const;
    // An impulse that a collision entry passes on: its size along a world direction at a
    // world point.
    void ApplyImpact(float impulse, const Vec3& point, const Vec3& direction, float time);

    const float* GetEffectOverrides() const { return effectOverrides_; }
    void SetEffectOverride(int k, float level) { effectOverrides_[k % 3] = level; }
    float GetAccumulatedDamage() const { return accumulatedDamage_; }
    void SetAccumulatedDamage(float damage) { accumulatedDamage_ = damage; }
    const VehicleDamageParams& GetDamageData() const { return damageData_; }
    VehicleDamageParams& GetDamageData() { return damageData_; }
    float GetFailureTimer(int i) const { return failureTimers_[i & 3]; }
    void SetFailureTimer(int i, float t) { failureTimers_[i & 3] = t; }
    float GetCurrentRideReference() const { return currentRideReference_; }
    void SetRideReference(float reference)
    {
        rideReference_ = reference;
        currentRideReference_ = reference;
    }
    float GetLastStatusTime() const { return lastStatusTime_; }
    float GetLastBackfireTime() const { return lastBackfireTime_; }
    float GetWheelSpin(int w) const { return wheelSpin_[w & 3]; }
    float GetDrivenWheelSpin() const { return drivenWheelSpin_; }
    const Vec3& GetAcceleration() const { return acceleration_; }
    const Vec3& GetLocalAcceleration() const { return localAcceleration_; }
    float GetInverseMass() const { return inverseMass_; }
    // About the body's three axes.
    const Vec3& GetInverseInertia() const { return inverseInertia_; }
    float GetClutch() const { return clutch_; }
    float GetSpeedLimiterCheckTimer() const { return speedLimiterCheckTimer_; }
    bool GetDriftAssist() const { return driftAssist_ != 0; }
    void SetEngineSmokePoint(const Vec3& point) { engineSmokePoint_ = point; }
    const Vec3& GetEngineSmokePoint() const { return engineSmokePoint_; }
    void SetMaxEngineSpeed(float speed) { maxEngineSpeed_ = speed; }
    void SetStateTime(float time) { stateTime_ = time; }
    const Vec3& GetWakeAirVelocity() const { return wakeAirVelocity_; }
    void SetWakeAirVelocity(const Vec3& v) { wakeAirVelocity_ = v; }
    void SetAcceleration(const Vec3& a) { acceleration_ = a; }

    // ---- Placement, pose and lap distance; performance tables, driving estimates and
    // ---- aero damage (vehicle_place.cpp, vehicle_perf.cpp) ----
    static constexpr int kBodyPoints = 15;
    static constexpr int kMarkerPoint = 13;      // a body-frame marker...
    static constexpr int kMarkerWorldPoint = 14; // ...and its world position

    // A car is placed by its reference point: on the centre line at the front end of its
    // box, at the height of the ground under the front tyres.
    Vec3 GetReferenceOffset() const;
    void GetPlacement(Vec3& reference, Vec3& angles) const;
    // The body position that puts the reference point at target with these angles.
    void GetPositionForReference(const Vec3& target, const Vec3& angles, Vec3& position) const;
    // Puts the reference point at the point with the angles; velocities are kept.
    void PlaceAt(const Vec3& reference, const Vec3& angles);
    // Puts the body origin at the position with the angles.
    void SetPose(const Vec3& position, const Vec3& angles);
    void UpdateGraphicsPose();
    // Moves the car out of a penetration by depth along the contact's unit normal.
    void Displace(const Vec3& normal, float depth);
    float GetSpeed() const;
    float GetSpeedMph() const;
    // Cosine of the angle between the velocity and the car's forward axis; 0 at rest.
    float GetHeadingAlignment() const;
    bool IsAtGarageSpot() const;
    // A car standing at its garage spot that nobody views is drawn with the player's
    // "Garage Detail" multiplier, every other car in full detail. The camera calls it for
    // every car when the view changes, the car's visual update every 16th frame.
    void UpdateDetailLevel();
    // The largest steering angle of the front wheels (radians).
    float GetSteeringLock() const { return graphics_.maxSteerAngle; }
    // The compounds of the car's tyre brand, 8 entries; -1 where the brand has none.
    void GetBrandCompounds(int32_t compounds[8]) const;
    // A change of the car's pit-lane state, sent as a pit-state record.
    void SetPitState(int32_t state) { pitAction_.SetPitState(state); }
    int32_t GetPitState() const { return pitAction_.GetState(); }
    // The pit crew finished an item of the car's stop: the driver change (item 5), the
    // aero (6) and suspension (7) repairs and the stop/go penalty (9) are marked done;
    // the stop itself clears a pit state of 1. The detailed model hears of them when its
    // pit work is built.
    static constexpr int kPitItemDriver = 5;
    static constexpr int kPitItemAero = 6;
    static constexpr int kPitItemSuspension = 7;
    static constexpr int kPitItemStopGo = 9;
    void FinishDriverChange() { pitAction_.SetItemNeeded(false, kPitItemDriver); }
    void FinishAeroRepair() { pitAction_.SetItemNeeded(false, kPitItemAero); }
    void FinishSuspensionRepair() { pitAction_.SetItemNeeded(false, kPitItemSuspension); }
    void FinishStopGo() { pitAction_.SetItemNeeded(false, kPitItemStopGo); }
    // The record arrives from the car's own node: the state changes without a record.
    void OnPitStopDone()
    {
        if (pitAction_.GetState() == PitStateRequested)
            pitAction_.SetStateDirectly(PitStateNone);
    }
    // The waypoint nearest to the car, searched again only once it has moved 0.25 m.
    Waypoint* GetNearestWaypoint();
    // The next search starts afresh: the waypoint found last is gone with its session.
    void ForgetNearestWaypoint() { nearestWaypoint_ = nullptr; }
    // These two read the last search without a new one.
    bool IsOnPitLane() const;
    bool IsWideOfTrack() const;
    // Distance along the lap, 0..L.
    float GetLapDistance();
    // Distance along the lap that runs on across the finish line while the race status
    // catches up: below 0 or above L near the line.
    float GetContinuousLapDistance();
    // The estimated time into the lap at the car's position.
    float GetLapTimeProgress();
    // When the car crossed the timing plane: never more than one 40 Hz step back.
    float GetLineCrossingTime(const TimingLine& line) const;
    void SettleOnGround();
    void ResetToTrack();
    void SweepToGarage();
    void SetBoundingBox(const Vec3& boxMin, const Vec3& boxMax)
    {
        boxMin_ = boxMin;
        boxMax_ = boxMax;
    }
    Vec3& GetBodyPoint(int index) { return bodyPoints_[index]; }
    const Vec3& GetBodyPoint(int index) const { return bodyPoints_[index]; }
    bool IsInPitLane() const { return pitAction_.IsInPitLane(); }
    // The warning lights on the roof (the safety car's), sent with the vehicle state.
    void SetWarningLight(bool on) { warningLight_ = on ? 1 : 0; }
    bool IsWarningLightOn() const { return warningLight_ != 0; }
    // How long the car has stood without moving more than 1 m; 0 while it moves.
    void SetStandStillTime(float seconds) { standStillTime_ = seconds; }
    float GetStandStillTime() const { return standStillTime_; }
    void SetInPitLane(bool in) { pitAction_.SetInPitLaneFlag(in); }
    const PitAction& GetPitAction() const { return pitAction_; }
    PitAction& GetPitAction() { return pitAction_; }
    // The length of the car's body box, front to back.
    float GetCarLength() const { return boxMax_.z - boxMin_.z; }

    // The estimates that the computer drivers plan with. k is the signed path curvature,
    // kv the vertical curvature and g gravity in the path's frame (lateral, vertical,
    // along the path).
    float GetMaxCorneringSpeed(float kv, const Vec3& g, float k, float step) const;
    float GetMaxDeceleration(float speed, float kv, const Vec3& g, float k) const;
    float GetMaxAcceleration(float speed, float kv, const Vec3& g, float k) const;
    // The waypoint paths' speed profile for this car, planned with its speed-profile
    // tables; the normal tables are back in use afterwards (vehicle_profile.cpp).
    void BuildSpeedProfile();
    float GetZeroTorqueThrottle() const;
    float GetThrottleForSpeed(float localSpeedZ) const;
    float GetCruiseThrottle() const;
    float GetBrakeLimit() const;
    // Once per frame for a computer car: whether its headlights are on for a flash.
    bool UpdateHeadlightFlash();
    void AddAeroDamage(float amount);
    void DamageAeroFront(float amount);
    void DamageAeroMiddle(float amount);
    void DamageAeroRear(float amount);
    void RepairBodyAero();
    void RepairFrontWing();
    void RepairRearWing();
    void RepairAll();
    void ServiceBrakes();
    float GetPairedDifferenceSum() const;

    const PerformanceTable& GetBrakingGripTable() const { return brakingGripTable_; }
    const PerformanceTable& GetRightLoadGripTable() const { return rightLoadGripTable_; }
    const PerformanceTable& GetLeftLoadGripTable() const { return leftLoadGripTable_; }
    const PerformanceTable& GetTractionGripTable() const { return tractionGripTable_; }
    const PerformanceTable& GetCorneringSpeedTable() const { return corneringSpeedTable_; }
    float GetMaxBrakeDeceleration() const { return maxBrakeDeceleration_; }
    float GetMeanDrivenRadius() const { return meanDrivenRadius_; }
    float GetEffectiveDrag() const { return effectiveDrag_; }
    float GetMaxSpecificPower() const { return maxSpecificPower_; }
    const Vec3& GetDragCoefficients() const { return dragCoefficients_; }
    float GetDownforceCoefficient() const { return downforceCoefficient_; }
    int32_t GetDamageState() const { return damageState_; }
    // 0 intact, 1 damaged, 2 disabled: set by the contacts and the damage snapshots.
    void SetDamageState(int32_t state) { damageState_ = state; }
    bool IsFlashActive() const { return flashActive_ != 0; }

private:
    // Every write of the position goes through here, so that the move count sees it.
    void MoveTo(const Vec3& position);
    void GiveToDetailedModel(bool pitLimiterWasOn);
    void TakeFromDetailedModel();

    // ---- Simple-model state (vehicle_simple.cpp, vehicle_controls.cpp) ----
    // Dividing by a set-up value that the car's data may leave at 0 gives 0 here, with a
    // trace line naming it, so that no infinity enters the car's state.
    static float SafeReciprocal(float value, const char* name);
    // Drivetrain inertia of the engaged gear on the driven wheels.
    void ApplyGearInertia();
    float MeanDrivenWheelSpin() const;
    // The mean of a per-wheel value over the driven wheels.
    float MeanOfDrivenWheels(const float values[4]) const;
    bool IsOnLocalPlayerSlot() const;
    void SetupWheelPositions(const VehicleParams& params);

    VehicleSoundSet sounds_;
    uint8_t remotePitLimiter_ = 0;
    Vec3 angles_;
    Vec3 localVelocity_;
    Vec3 angularVelocity_;
    float baseMass_ = 0.0f;
    float mass_ = 1.0f;
    float inverseMass_ = 1.0f;
    Vec3 inertia_{1.0f, 1.0f, 1.0f};
    Vec3 inverseInertia_{1.0f, 1.0f, 1.0f};
    Vec3 torqueScale_{1.0f, 1.0f, 1.0f};
    float handicapWeight_ = 0.0f;
    Vec3 acceleration_;
    Vec3 localAcceleration_;
    Vec3 forceSum_;
    Vec3 torqueSum_;
    float throttle_ = 0.0f;
    float steering_ = 0.0f;
    float brake_ = 0.0f;
    float clutch_ = 0.0f;
    float performanceFactor_ = 1.0f;
    float nextRefreshTime_ = 0.0f;
    float maxSteerAngle_ = 0.0f;
    // The last front wheel angle of the passes with its cosine and sine: the passes of a
    // step share one steering input, and the two are taken once for it.
    float turnedSteer_ = 0.0f;
    float turnedSteerCos_ = 1.0f;
    float turnedSteerSin_ = 0.0f;
    float wheelSpin_[4] = {};
    float antiRollGain_ = 0.0f;
    float frontAntiRollRate_ = 0.0f;
    float rearAntiRollRate_ = 0.0f;
    const TireBrand* tyreBrand_ = nullptr;
    int32_t tyreCompound_ = 0;
    float fuelCapacity_ = 0.0f;
    float inverseFuelCapacity_ = 0.0f;
    float fuelRate_ = 0.0f;
    float fuelEstimate_ = 0.0f;
    uint8_t tyreChangeLock_ = 0;
    // Engine.
    float engineSpeed_ = 0.0f;
    float idleEngineSpeed_ = 0.0f;
    float maxEngineSpeed_ = 0.0f;
    float launchEngineSpeed_ = 0.0f;
    float launchSpeedCap_ = 0.0f;
    float engineTorque_ = 0.0f;
    float drivetrainInertia_ = 0.0f;
    float inverseDrivetrainInertia_ = 0.0f;
    TorqueTable torqueTable_;
    float revLimitCut_ = 0.0f;
    float revLimitCutReload_ = 0.03f;
    float speedLimiterCheckTimer_ = 0.0f;
    float speedLimiterCheckReload_ = 0.1f;
    float speedLimiterCut_ = 0.0f;
    uint8_t speedLimiterAvailable_ = 0;
    uint8_t launchAidPresent_ = 0;
    float engineStartTime_ = 0.0f;
    float starterTimeBase_ = 0.0f;
    float starterTimeRandom_ = 0.0f;
    float starterLead_ = 0.0f;
    // Gearbox and drive.
    int32_t driveLayout_ = 0; // 0 rear, 1 four, 2 front wheels driven
    int32_t gear_ = 0;
    int32_t pendingGear_ = 0;
    float shiftTimer_ = 0.0f;
    float upshiftTime_ = 0.0f;
    float downshiftTime_ = 0.0f;
    int32_t forwardGearCount_ = 0;
    float gearRatios_[kMaxGears] = {}; // 0 reverse, then the forward gears
    float upshiftSpeed_ = 0.0f;
    float downshiftSpeeds_[kMaxGears] = {};
    uint8_t gearChangeBlocked_ = 0;
    uint8_t launchFromNeutral_ = 0;
    int32_t appliedGear_ = -2;
    float currentGearRatio_ = 0.0f;
    float drivenWheelSpin_ = 0.0f;
    float spinReference_ = 1.0f;
    float topWheelSpeed_ = 0.0f;
    float frontDriveShare_ = 0.5f; // four-wheel drive torque shares
    float rearDriveShare_ = 0.5f;
    // Brakes: full torque of one wheel and the part the driver cannot release.
    float frontBrakeGain_ = 0.0f;
    float frontBrakeBase_ = 0.0f;
    float rearBrakeGain_ = 0.0f;
    float rearBrakeBase_ = 0.0f;
    float frontBrakeCooling_ = 0.0f;
    float rearBrakeCooling_ = 0.0f;
    Vec3 wakeAirVelocity_;
    // Aerodynamics.
    Vec3 dragCoefficients_; // side, vertical, longitudinal
    float downforceCoefficient_ = 0.0f;
    float downforceArm_ = 0.0f;
    float undamagedDrag_ = 0.0f;
    float undamagedDownforce_ = 0.0f;
    float bareDownforce_ = 0.0f;
    // Centre of gravity and heights.
    Vec3 centreOfGravity_; // graphics frame: lateral, height above ground, longitudinal
    float rideReference_ = 0.0f;
    float baseRideReference_ = 0.0f;
    float referenceHeight_ = 0.0f;
    uint8_t noCarContact_ = 0;
    int32_t damageState_ = 0;
    uint8_t driftAssist_ = 0;
    float compoundWeatherFactors_[kCompoundWeatherFactors] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t randomSeed_ = 0;
    int32_t contactCount_ = 0;
    int32_t damageCount_ = 0;
    // The damage file's values, part positions in the body frame.
    VehicleDamageParams damageData_;
    Vec3 undertrayPoints_[VehicleParams::kUndertrayPoints];
    float contactRadius_ = 0.0f; // the farthest collision point from the centre, + 0.1 m
    // Headlight flash of a computer car.
    uint8_t warningLight_ = 0;
    float standStillTime_ = 0.0f;
    uint8_t flashActive_ = 0;
    float flashTimer_ = 0.0f;
    float flashDuration_ = 0.2f;

    // ---- Placement and performance state (vehicle_place.cpp, vehicle_perf.cpp) ----
    // The lateral grip margin of the cornering search at speed v; NaN for a broken car.
    float CorneringMargin(float v, float kv, const Vec3& g, float k) const;
    // The lateral grip table that takes the load of a lateral demand of that sign.
    const PerformanceTable& LateralTableFor(float demand) const;
    void ApplyWingRule();

    // Body-frame box; the z of boxMin_ is the car's front end.
    Vec3 boxMin_;
    Vec3 boxMax_;
    Waypoint* nearestWaypoint_ = nullptr;
    Vec3 waypointSearchPosition_;
    Vec3 bodyPoints_[kBodyPoints];
    PerformanceTable brakingGripTable_;
    PerformanceTable rightLoadGripTable_;
    PerformanceTable leftLoadGripTable_;
    PerformanceTable tractionGripTable_;
    PerformanceTable corneringSpeedTable_;
    // Everything BuildPerformanceTables reads, as it read it last; compared bit for bit,
    // so it holds 4-byte fields alone and no padding.
    struct PerformanceInputs {
        float options[5] = {}; // the computer drivers' load, radius and grip usage options
        float forSpeedProfile = 0.0f;
        float performanceFactor = 0.0f;
        float wheels[4][8] = {};
        float body[8] = {};
        int32_t driveLayout = 0;
        uint32_t torqueRevision = 0;
    };
    PerformanceInputs performanceInputs_;
    bool performanceInputsKnown_ = false;
    int64_t performanceTableBuilds_ = 0;
    int64_t gripTableBuilds_ = 0;
    int64_t corneringTableBuilds_ = 0;
    float maxBrakeDeceleration_ = 0.0f; // m/s^2
    float meanDrivenRadius_ = 0.0f;
    float effectiveDrag_ = 0.0f;        // N s^2/m^2
    float maxSpecificPower_ = 0.0f;     // W/kg

    Slot* slot_ = nullptr;
    int32_t slotNumber_ = 0;
    VehGraphics graphics_;
    DetailedModelShare detailedShare_;
    int32_t controller_ = kControllerNone;
    // The car's pit record, held directly after its controller.
    PitAction pitAction_;
    int32_t minPassesPerTick_ = 1;
    float rotationThresholdSquared_ = 0.0f;
    float passLength_ = 0.025f;
    float fastPassLength_ = 0.0125f;
    float tickLength_ = 0.025f;
    float stateTime_ = 0.0f;
    int64_t detailedSteps_ = 0;
    Matrix33 orientation_;
    Vec3 position_;
    Vec3 velocity_;
    float fuel_ = 0.0f;
    float fuelScale_ = 1.0f;
    float starterTimer_ = 0.0f;
    VehicleWheel wheels_[4];
    uint8_t pitLimiter_ = 0;
    int32_t tractionControlLevel_ = 0;

    // ---- Recovery (vehicle_recovery.cpp) ----
    // The wheels with a ground record, those on the ground, and those with no ground
    // under them at all.
    void CountGroundContacts(int& withRecord, int& touching, int& groundless) const;
    void ReturnToGround();
    // The pose in which the car last stood with every wheel on the ground, and whether it
    // has stood so since it was loaded or placed.
    Vec3 lastGoodPosition_;
    Vec3 lastGoodAngles_;
    uint8_t lastGoodKnown_ = 0;
    // Set while no wheel has ground under it, as of the last 8 Hz update.
    uint8_t offGround_ = 0;
    // Set while more than one wheel was off the ground at the last 8 Hz update.
    uint8_t wheelsOffGround_ = 0;
    float upsideDownTime_ = 0.0f;
    // The stuck test: where the car last moved more than 1 m from, and for how long it
    // has stayed near it.
    Vec3 stuckAnchor_;
    float stuckTime_ = 0.0f;
    uint8_t stuckTestAllowed_ = 1;
    void RecoverGround();
    void TurnUpright();
    void PushTowardsGoodPosition();

    // ---- Damage (vehicle_damage.cpp) ----
    bool IsWheelDriven(int wheel) const;
    // Flies a piece that came off: kind 3 wheel, 4 wing, 5 body part, from a body-frame
    // point with random offsets of up to 0.2 m.
    void SpawnLoosePart(int kind, int index, const DamagePartTemplate& physics, const Vec3& localPoint,
                        const Vec3& baseVelocity);
    void PostVertexDamage(const Vec3& localPoint, const Vec3& localImpulse, float reach, const Vec3& localNormal);
    // Brakes: the heat taken in per unit of brake work, and the cooling's speed slope.
    float frontBrakeHeat_ = 0.0f;
    float rearBrakeHeat_ = 0.0f;
    float frontBrakeCoolingSlope_ = 0.0f;
    float rearBrakeCoolingSlope_ = 0.0f;

    // ---- The contact step (vehicle_contacts.cpp) ----
    bool WheelTouchesGround(int wheel) const;
    Vec3 staticTestPosition_;
    float impactThreshold_ = 0.0f;
    uint8_t touchedGriplessSurface_ = 0;
    uint8_t partPointsDetachable_ = 0;
    uint8_t visualEventsPending_ = 0;
    VisualEvent wheelEffectQueue_[kWheelEffectQueue];
    VisualEvent visualEvents_[kVisualEvents];

    // ---- State exchange and effects (vehicle_exchange.cpp) ----
    float effectOverrides_[3] = {kNoEffectOverride, kNoEffectOverride, kNoEffectOverride};
    float accumulatedDamage_ = 0.0f;
    Vec3 engineSmokePoint_;
    float currentRideReference_ = 0.0f;
    float lastStatusTime_ = 0.0f;
    float lastBackfireTime_ = 0.0f;
    float failureTimers_[kFailureTimers] = {};
    // The visual status as last packed, to tell a change.
    uint8_t lastStatus_[VehGraphics::kStatusSize] = {};

    // ---- The per-frame refresh (vehicle_frame.cpp) ----
    uint8_t soundFlag62_ = 0;
    float liftSoundLevel_ = 0.0f;
    uint8_t revLimitSound_ = 0;
    int32_t frameCounter_ = 0;
    float cockpitSoundOffset_ = 0.0f;
    SkidState skidStates_[4];
    // The ground last found under each drawn wheel: the next frame's search starts from it.
    const HatTriangle* drawnGround_[4] = {};
    void UpdatePlayerCarVisuals(float time, bool isViewed);
    void UpdateSimulatedCarVisuals(float time, bool isViewed);
    void UpdateComputerHeadlights();
};

} // namespace tarn
