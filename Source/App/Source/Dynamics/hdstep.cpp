// The detailed model's fixed step: midpoint sub-steps that are shortened and rerun when
// the forces change too much within one, the force pass with its ground contacts, and
// the once-per-step work after it (tyres, brakes, the plug-in records, re-seating).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle_local.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/plugin_interface.h"
#include "App/Source/Frame/plugins.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Framework/LittleEndian.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Carries the player's car through one tick and hands the result to the plug-ins and the motion
// seat. Step takes in the controls, lets RunSubSteps cover the step in one or more pieces, and
// does the slower work once on the outcome. Each piece goes half way on the forces at its start,
// then over its full length on the forces at its middle. The methods share one HDVehicle record
// and one PModel rather than passing state along, so order matters: forces are cleared before they
// are summed, and a piece's start is saved before anything moves.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Ground queries of the undertray and the nose start this far above the point and
// accept a surface up to maxRise above that.
constexpr double kPointQueryLift = 0.15;
// With the lift this reaches 0.15 + 0.35 = 0.50 above the point, so a point that has sunk less
// than that below a surface still finds it.
constexpr double kPointQueryMaxRise = 0.35;
// "Half Rate" lets the undertray sink this far before it touches.
constexpr double kHalfRatePenetration = 0.01;
// Share of the friction left to a corner point that has been moved off its rest position for a
// flat tyre.
constexpr double kMovedPointFriction = 0.1;
// Per held point: 0.01 away from the anchor gives a pull of 1600, and a point speed of 0.1 a drag
// of 650.
constexpr double kHoldSpring = 160000.0;
constexpr double kHoldDamper = 6500.0;
constexpr double kBrakePitRequestFraction = 0.33;
// A spindle is put back on its mount when its axle has turned this far from the chassis.
constexpr double kReseatMinCosineX = 0.5;
// Measured against the chassis's y axis: the axle is tilted more than about 44 degrees out of the
// chassis's level plane. The x limit of 0.5 stands for 60 degrees.
constexpr double kReseatMaxCosineY = 0.7;
// The undertray point of each wheel's corner.
constexpr int kCornerPoints[4] = {0, 1, 10, 11};
constexpr int kRecordTextSize = 128;
// The telemetry record ends with its flags, a reserved value and six zero floats.
constexpr int kTelemetryFlagsOffset = 396;
// 396 + 4 + 4 + 24 = 428 bytes. The offsets in BuildTelemetryRecord are written as plain numbers,
// so a field that is added or resized there has to be matched here.
static_assert(kTelemetryFlagsOffset + 4 + 4 + 6 * 4 == HDVehicle::kTelemetryRecordSize);
static_assert(12 * 4 == HDVehicle::kMotionRecordSize);

HDVehicle::Record& HdstepV() { return HDVehicle::Get(); }
PModel& Model() { return HDVehicle::GetModel(); }

// Null while the record has no slot; callers have to test it before they reach for the vehicle or
// its share.
Vehicle* HdstepPlayerVehicle()
{
    Slot* slot = HdstepV().slot;
    return slot ? &slot->GetVehicle() : nullptr;
}

// Looks for the surface around a point from slightly above it, so that a point already in the
// ground is still matched. The height means something only when the returned triangle is not null.
const HatTriangle* QueryAbove(const Vec3d& point, double& height)
{
    HatQuery query;
    query.x = point.x;
    query.y = point.y + kPointQueryLift;
    query.z = point.z;
    query.maxRise = kPointQueryMaxRise;
    query.bestDistance = HatQuery::kFarDistance;
    const HatTriangle* triangle = HatTree::FindSurface(query);
    height = query.height;
    return triangle;
}

// The surface of a triangle's height function, its normal and its material's bumps.
double BumpedHeight(const HatTriangle& triangle, double height, double x, double z)
{
    const TerrainMaterial* material = triangle.material;
    if (!material)
        return height;
    // Two independent waves, so the offset stays within twice the amplitude: 0.01 gives bumps
    // between -0.02 and +0.02.
    return height + material->bumpAmplitude * (std::sin(material->bumpWaveNumber * x) +
                                               std::sin(material->bumpWaveNumber * z));
}

// The height is a quadratic in x and z with a, b, c on the x², z² and xz terms and d, e on the
// linear ones. The normal is built from its two slopes, and its y of 1 before scaling keeps the
// length from being zero. The bumps do not tilt it.
Vec3d SurfaceNormal(const HatTriangle& t, double x, double z)
{
    const Vec3d n(-(2.0 * t.a * x + t.c * z + t.d), 1.0, -(2.0 * t.b * z + t.c * x + t.e));
    return n / n.Length();
}

// A text of at most kRecordTextSize - 1 characters, zero-padded.
void PutText(uint8_t* out, int offset, const char* text)
{
    char buffer[kRecordTextSize] = {};
    StrCopyN(buffer, text ? text : "", kRecordTextSize - 1);
    std::memcpy(out + offset, buffer, kRecordTextSize);
}

// Recovers the index from the pointer's place in SpecialFX::materials. A material stored outside
// that table gives -1, as does a missing triangle or material.
int MaterialIndexOf(const HatTriangle* triangle)
{
    if (!triangle || !triangle->material || SpecialFX::materials.empty())
        return -1;
    const TerrainMaterial* first = SpecialFX::materials.data();
    const TerrainMaterial* material = triangle->material;
    if (material < first || material >= first + SpecialFX::materials.size())
        return -1;
    return static_cast<int>(material - first);
}

} // namespace

// Turns the fraction reported for a sub-step into the length to use. The same h coming back means
// the result stands; RunSubSteps compares for exactly that. The floor ends the shortening, since a
// sub-step already at the shortest length comes back unchanged.
double HDVehicle::NextSubStepLength(double h, double stepLength, double fraction, bool halfRate)
{
    if (fraction >= 1.0)
        return h;
    // At half rate a sub-step that is already short is judged more mildly. With a step of 0.010
    // and h of 0.005, a fraction of 0.6 becomes 1.2 and is accepted, while 0.4 becomes 0.8 and
    // still halves h.
    if (halfRate && h != stepLength)
        fraction = fraction * stepLength / h;
    if (fraction >= 1.0)
        return h;
    // A fraction of 0.8 halves the sub-step; 0.3 cuts it to 0.2997 of h, just under what was asked
    // for.
    const double shorter = fraction > 0.5 ? h * 0.5 : h * fraction * 0.999;
    return std::max(shorter, kShortestSubStep);
}

void HDVehicle::Step(float time)
{
    Record& v = HdstepV();
    if (!v.runnable) {
        // A car the model cannot simulate stands still; only its clock follows the ticks.
        v.time = static_cast<double>(time);
        return;
    }
    // Nothing moves here, the model's clock included, so v.time stays where the last step left it.
    if (SessionClock::TimeScale() != 1.0f && Options::IsMenuActive())
        return;
    // The start is kept only when sound: a state broken between steps (by a contact's
    // impulse) is not one to come back to.
    if (StateIsSound())
        KeepSoundState();
    UpdateControls();
    RunSubSteps();
    if (!StateIsSound()) {
        // Undone before the once-per-step work reads it: fuel, temperatures, tyres and
        // the records for plug-ins and the motion seat keep what the last sound step left.
        ReturnToSoundState();
        // The clock goes on although the state went back, because the next step's sub-steps start
        // counting from v.time.
        v.time = static_cast<double>(time);
        return;
    }
    v.frontLateralForce = v.wheels[0].lateralForce + v.wheels[1].lateralForce;
    // RunSubSteps leaves the clock at the middle of its last sub-step; this sets it to the tick
    // before the engine and tyres are updated.
    v.time = static_cast<double>(time);
    UpdateEngine();
    for (HDWheel& wheel : v.wheels) {
        // Whole turns are dropped here, once the sub-steps are over, so the angle cannot grow
        // without end. fmod keeps the sign: -7.0 becomes about -0.717.
        wheel.spinAngle = std::fmod(wheel.spinAngle, kTwoPi);
        wheel.UpdateTyre(v.stepLength);
    }
    for (int i = 0; i < 4; ++i)
        v.wheels[i].UpdateBrake(v.stepLength, CarrierOf(i));
    for (const HDWheel& wheel : v.wheels) {
        // The share of the wearable thickness that is left. With 28 fresh and 16 as the minimum,
        // brakes are requested below 16 + 0.33 * 12 = 19.96. A disc with no wearable thickness is
        // skipped, which also avoids dividing by zero.
        const double usable = wheel.freshThickness - wheel.minThickness;
        if (usable > 0.0 && (wheel.discThickness - wheel.minThickness) / usable < kBrakePitRequestFraction)
            if (v.slot)
                v.slot->GetVehicle().GetPitAction().SetItemNeeded(true, kPitItemBrakes);
    }
    // Plug-ins are told before re-seating, so their records show the car as the sub-steps left it.
    // The motion seat's copy below holds no spindle data.
    NotifyPlugins();
    ReseatWheels();

    // The motion seat's view of the chassis.
    const PModel::Body& chassis = *v.chassis;
    HDVehicleMotion& motion = v.motion;
    for (int i = 0; i < 3; ++i) {
        motion.velocity[i] = static_cast<float>(chassis.velocity[i]);
        motion.bodyForce[i] = static_cast<float>(chassis.force[i]);
        for (int j = 0; j < 3; ++j)
            motion.orientation[i][j] = static_cast<float>(chassis.orientation[i][j]);
    }
    motion.inverseMass = static_cast<float>(chassis.inverseMass);
    for (int i = 0; i < 4; ++i) {
        motion.wheelLoad[i] = static_cast<float>(v.wheels[i].load);
        motion.wheelRadius[i] = static_cast<float>(v.wheels[i].rollingRadius);
        motion.wheelSpin[i] = static_cast<float>(v.wheels[i].spinRate);
    }
}

// Covers the step piece by piece until the plan reports that nothing is left. Each piece is rerun
// at most once, so it costs two force passes, or three when it is shortened.
void HDVehicle::RunSubSteps()
{
    Record& v = HdstepV();
    SubStepPlan plan(v.stepLength);
    v.subStepCount = 0;
    for (;;) {
        ++v.subStepCount;
        const double t0 = v.time;
        ComputeForces();
        const double fraction = MidpointSubStep(t0, plan.h);
        const double shorter = NextSubStepLength(plan.h, plan.whole, fraction, v.halfRate != 0);
        if (shorter != plan.h) {
            // Rerun from the saved start: the start forces come back with the state, and
            // the shortened sub-step stands whatever its own fraction.
            RestoreState();
            MidpointSubStep(t0, shorter);
            plan.h = shorter;
        }
        // Kept before Advance, so the clock moves by the length actually run whatever the plan
        // holds for the next piece. On the last piece the loop ends first and Step sets the clock.
        const double taken = plan.h;
        if (!plan.Advance())
            break;
        v.time = t0 + taken;
    }
}

// Expects the forces at the start of the sub-step to be in place already, from ComputeForces or,
// on a rerun, from RestoreState. Returns the model's verdict on the length, which
// NextSubStepLength reads.
double HDVehicle::MidpointSubStep(double t0, double h)
{
    Record& v = HdstepV();
    HalfStep(h * 0.5);
    v.time = t0 + h * 0.5;
    ComputeForces();
    // Engine, clutch and wheel spin go back to the start but the midpoint forces stay. Otherwise
    // the full length would be added to the half already taken, moving a wheel by 1.5 h.
    RestoreDrivetrain();
    Integrate(h);
    Model().SolveConstraints();
    Model().ApplyConstraintForces();
    const double fraction = Model().FinishStep(h);
    UpdateWheelBodies();
    return fraction;
}

// Rebuilds every force from zero for the present positions and v.time. It runs at the start and
// again at the middle of a sub-step, so whatever it changes besides forces changes at both.
void HDVehicle::ComputeForces()
{
    Record& v = HdstepV();
    ++v.forcePassCount;
    PModel& model = Model();
    model.ClearForces();
    UpdateGroundContacts();
    ApplySuspensionForces();
    ApplyAeroForces();
    if (v.fuel == 0.0)
        ApplyLowSpeedPush();
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        PModel::Body* body = model.GetBody(i);
        body->force.y += body->mass * -kGravity;
    }
    ApplyFuelTankSpring();
    GetHead().ApplySprings(*v.chassis);
    // The assist and external forces are added on each pass but not cleared here, so they act
    // evenly over all sub-steps of the step.
    v.chassis->force += v.assistForce;
    v.chassis->torque += v.assistTorque;
    v.chassis->force += v.externalForce;
    v.chassis->torque += v.externalTorque;
}

// Full grip up to 3 either side of the reference, then a smooth fall: 0.97 at 6, and 0.94 from 9
// outwards, where the clamp holds the cosine at -1.
double HDVehicle::EdgeGripFactor(double lateral)
{
    const double a = std::clamp(std::fabs(lateral) - 3.0, 0.0, 6.0);
    return std::cos(a * std::numbers::pi / 6.0) * 0.03 + 0.97;
}

// Prepares what the wheels need from the road, then adds the undertray and hold forces to the
// chassis. It must follow ClearForces, or those forces would be lost.
void HDVehicle::UpdateGroundContacts()
{
    Record& v = HdstepV();
    PModel::Body& chassis = *v.chassis;
    Vehicle* vehicle = HdstepPlayerVehicle();
    DetailedModelShare* share = vehicle ? &vehicle->GetDetailedModelShare() : nullptr;

    // Wetness and edge grip from the nearest waypoint. Without one, the wheels take the
    // wetness of the racing line: the lateral data that would place them is missing.
    const Waypoint* waypoint = vehicle ? vehicle->GetNearestWaypoint() : nullptr;
    const bool edgeCounts = waypoint && waypoint->pathKind != 1;
    const float onPath = Weather::GetOnPathWetness();
    const float offPath = Weather::GetOffPathWetness();
    float edgeReference = 0.0f, lineReference = 0.0f;
    Vec3 d;
    if (waypoint) {
        d = waypoint->perpendicular;
        // Projecting the waypoint onto its perpendicular once leaves a single dot product per
        // wheel. With a base of 100, a line offset of 2 and a wheel at 105, the wheel is 3 from
        // the line.
        const float base = Vec3::Dot(d, waypoint->position);
        edgeReference = base + waypoint->edgeOffset;
        lineReference = base + waypoint->lineOffset;
    }
    for (HDWheel& wheel : v.wheels) {
        wheel.wetness = onPath;
        wheel.edgeGrip = 1.0;
        if (!wheel.wheelBody || !waypoint)
            continue;
        const Vec3 q(static_cast<float>(wheel.wheelBody->position.x), static_cast<float>(wheel.wheelBody->position.y),
                     static_cast<float>(wheel.wheelBody->position.z));
        const float lateral = Vec3::Dot(d, q);
        if (onPath != offPath)
            wheel.wetness = Weather::GetWetnessAt(std::fabs(lateral - lineReference));
        if (edgeCounts)
            wheel.edgeGrip = EdgeGripFactor(lateral - edgeReference);
    }

    // Nose clearance, unless the part that carries the nose point is fitted.
    const bool noseFitted = share && share->bodyPartAttached[0];
    // While this is skipped the nose triangle, offset and clearance keep their last values. With
    // no vehicle the part counts as not fitted, so the query still runs.
    if (!noseFitted && !gGame.IsMode10OrNetFlagged()) {
        v.noseOffsetWorld = chassis.orientation.Transform(v.noseOffset);
        const Vec3d point = chassis.position + v.noseOffsetWorld;
        double height = 0.0;
        v.noseTriangle = QueryAbove(point, height);
        v.noseClearance = v.noseTriangle ? point.y - height : v.noseClearanceDefault;
    }

    // Grip, and the undertray corner of each wheel: lowered onto the rim of a flat tyre.
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = v.wheels[i];
        // Comes after the loop above, so the wheel already holds this pass's wetness and edge
        // grip.
        wheel.UpdateGrip(v.time);
        const int k = kCornerPoints[i];
        Vec3d& point = v.undertrayPoints[k];
        const Vec3d& rest = v.undertrayRestPoints[k];
        // A detached wheel takes the other branch even when it is flat, which puts its corner
        // point back at rest.
        if (wheel.flat && !wheel.detached) {
            if (share) {
                const float* centre = share->wheelCentres[i];
                point = Vec3d(centre[0], centre[1] - 0.75 * share->wheelValues[i], centre[2]);
                share->undertrayPoints[k][0] = centre[0];
                share->undertrayPoints[k][1] = static_cast<float>(rest.y);
                share->undertrayPoints[k][2] = centre[2];
            }
        } else if (!(point == rest)) {
            point = rest;
            if (share) {
                share->undertrayPoints[k][0] = static_cast<float>(point.x);
                share->undertrayPoints[k][1] = static_cast<float>(point.y);
                share->undertrayPoints[k][2] = static_cast<float>(point.z + 1.0);
            }
        }
    }

    // Undertray contacts.
    for (int k = 0; k < kUndertrayPoints; ++k) {
        const Vec3d r = chassis.orientation.Transform(v.undertrayPoints[k]);
        const Vec3d w = chassis.position + r;
        double surface = 0.0;
        const HatTriangle* triangle = QueryAbove(w, surface);
        v.undertrayTriangles[k] = triangle;
        if (!triangle)
            continue;
        const double ground = BumpedHeight(*triangle, surface, w.x, w.z);
        // The added 0.01 means a point at half rate counts as touching only once it is more than
        // that deep.
        v.undertrayHeights[k] = w.y - ground + (v.halfRate ? kHalfRatePenetration : 0.0);
        if (!(v.undertrayHeights[k] < 0.0))
            continue;
        // Set as soon as a point is below the surface, even if the load then comes out as zero or
        // less. It is not cleared in this pass.
        v.undertrayTouching = 1;
        const Vec3d n = SurfaceNormal(*triangle, w.x, w.z);
        const Vec3d velocity = PointVelocity(chassis, r);
        // The height is negative here, so the spring constant has to be negative to push the car
        // up, and the damper constant negative to resist a point moving into the ground.
        const double load = v.undertraySpring * v.undertrayHeights[k] + v.undertrayDamper * velocity.Dot(n);
        // A point leaving the ground quickly can turn the load negative; the ground may push but
        // not pull.
        if (!(load > 0.0))
            continue;
        const Vec3d tangential = velocity - n * n.Dot(velocity);
        const double slide = tangential.Length();
        // Above a speed of 1 this is a unit vector and friction is at full strength. Below it
        // friction fades with the speed, 0.2 giving a fifth, so it does not flip direction around
        // standstill.
        const Vec3d u = slide > 1.0 ? tangential / slide : tangential;
        const TerrainMaterial* material = triangle->material;
        const double moved = v.undertrayPoints[k] == v.undertrayRestPoints[k] ? 1.0 : kMovedPointFriction;
        const double friction =
            v.undertrayFriction * moved * (material ? static_cast<double>(material->collisionFriction) : 0.0);
        chassis.AddForceAtOffset(r, (n - u * friction) * load);

        // Only a load above the highest recorded so far can report a scrape, and the share then
        // keeps the strongest one.
        if (load > v.undertrayPeakLoad && material && material->scraping) {
            v.undertrayPeakLoad = load;
            // Sliding at 32 under a load of 4096 gives 0.25 * 2 = 0.5, with a speed factor of 0.32
            // + 0.5 = 0.82. The speed factor reaches its cap of 2 at 150.
            const float strength = std::min(1.0f, static_cast<float>(slide / 128.0 * load / 2048.0));
            const float speedFactor = std::min(2.0f, static_cast<float>(slide / 100.0 + 0.5));
            if (share && strength > share->scrapeStrength) {
                share->scrapeStrength = strength;
                share->scrapeSpeedFactor = speedFactor;
                for (int c = 0; c < 3; ++c)
                    share->scrapePoint[c] = static_cast<float>(v.undertrayPoints[k][c]);
            }
        }
    }

    // The pit-box hold: springs from the four corner points to their anchors.
    if (v.holdActive) {
        for (int k = 0; k < kHoldPoints; ++k) {
            const Vec3d r = chassis.orientation.Transform(v.undertrayPoints[k]);
            const Vec3d w = chassis.position + r;
            const Vec3d velocity = PointVelocity(chassis, r);
            chassis.AddForceAtOffset(r, (v.holdAnchors[k] - w) * kHoldSpring - velocity * kHoldDamper);
        }
    }
}

// ---- Save and rollback of a sub-step ----

void HDVehicle::HalfStep(double h)
{
    // Here h is already half the sub-step. The start is saved before Integrate touches it, both
    // for RestoreDrivetrain at the midpoint and for a rerun.
    Record& v = HdstepV();
    v.savedEngineSpeed = v.engineSpeed;
    v.savedClutchSpeed = v.clutchSpeed;
    for (HDWheel& wheel : v.wheels) {
        wheel.savedSpinAngle = wheel.spinAngle;
        wheel.savedSpinRate = wheel.spinRate;
        wheel.savedAnchor = wheel.anchor;
    }
    // Saved ahead of the constraint solver, so a rerun starts from the forces exactly as
    // ComputeForces left them.
    SaveForces();
    Integrate(h);
    Model().SolveConstraints();
    Model().ApplyConstraintForces();
    Model().BeginStep(h);
    UpdateWheelBodies();
}

// Puts back only what HalfStep saved in the record itself; the bodies and the forces stay as they
// are.
void HDVehicle::RestoreDrivetrain()
{
    Record& v = HdstepV();
    v.engineSpeed = v.savedEngineSpeed;
    v.clutchSpeed = v.savedClutchSpeed;
    for (HDWheel& wheel : v.wheels) {
        wheel.spinAngle = wheel.savedSpinAngle;
        wheel.spinRate = wheel.savedSpinRate;
        wheel.anchor = wheel.savedAnchor;
    }
}

// Undoes the whole sub-step, forces included, which spares the rerun a force pass at the start.
// There is one saved set, overwritten by each HalfStep, so this reaches back only to the start of
// the latest sub-step.
void HDVehicle::RestoreState()
{
    RestoreDrivetrain();
    Model().RestoreStep();
    RestoreForces();
}

// ---- Wheel re-seating ----

void HDVehicle::ReseatWheels()
{
    Record& v = HdstepV();
    const PModel::Body& chassis = *v.chassis;
    // The columns of an orientation are the body's own axes in the world: the first is x, the
    // second y.
    const Vec3d x(chassis.orientation[0][0], chassis.orientation[1][0], chassis.orientation[2][0]);
    const Vec3d y(chassis.orientation[0][1], chassis.orientation[1][1], chassis.orientation[2][1]);
    for (HDWheel& wheel : v.wheels) {
        PModel::Body* spindle = wheel.spindleBody;
        if (!spindle || wheel.detached)
            continue;
        const Vec3d axle(spindle->orientation[0][0], spindle->orientation[1][0], spindle->orientation[2][0]);
        // Either test is enough: the axle more than 60 degrees away from the chassis's x axis, or
        // tilted too far towards its y axis.
        if (!(x.Dot(axle) < kReseatMinCosineX || std::fabs(y.Dot(axle)) > kReseatMaxCosineY))
            continue;
        // The spindle takes on the chassis's rotation, so it starts again with no turning of its
        // own relative to its mount.
        const Vec3d spin = chassis.angularVelocity;
        spindle->position = TransformPoint(chassis.orientation, chassis.position, wheel.suspension.mountPoint);
        Matrix33d orientation = chassis.orientation;
        orientation.RotateLocal(wheel.suspension.mountRotation, nullptr);
        SetOrientationAndSpin(*spindle, orientation, spin);
        UpdateWheelBodies();
    }
}

// ---- Plug-in records ----

int32_t HDVehicle::SurfaceKindOf(int materialIndex)
{
    // The cases are positions in SpecialFX::materials, so reordering that table changes what
    // plug-ins are told. The -1 of an unknown material falls to 0.
    switch (materialIndex) {
    case 23:
    case 24:
        return 1;
    case 25:
        return 2;
    case 26:
        return 4;
    case 27:
        return 3;
    case 28:
        return 5;
    default:
        return 0;
    }
}

void HDVehicle::BuildMotionRecord(uint8_t (&record)[kMotionRecordSize])
{
    const Record& v = HdstepV();
    std::memset(record, 0, sizeof record);
    // The record stays all zeros for a car that cannot be simulated, and the chassis is not
    // touched.
    if (!v.runnable)
        return;
    const PModel::Body& chassis = *v.chassis;
    const Vec3d origin = chassis.position + chassis.orientation.Transform(v.referenceOffset);
    const Vec3d angles = EulerFromMatrix(chassis.orientation);
    // Derived from the force the sub-steps left on the chassis, not from a change in velocity.
    const Vec3d acceleration = chassis.force * chassis.inverseMass;
    const double values[12] = {origin.x,          origin.y,          origin.z,          angles.x,
                               angles.y,          angles.z,          chassis.velocity.x, chassis.velocity.y,
                               chassis.velocity.z, acceleration.x,   acceleration.y,    acceleration.z};
    for (int i = 0; i < 12; ++i)
        le::PutFloat(record + 4 * i, static_cast<float>(values[i]));
}

// Starts with the motion record and continues at fixed offsets. Zeroing first matters: without a
// vehicle or share its fields are skipped, and the tail after the flags is never written.
void HDVehicle::BuildTelemetryRecord(uint8_t (&record)[kTelemetryRecordSize])
{
    const Record& v = HdstepV();
    std::memset(record, 0, sizeof record);
    uint8_t motion[kMotionRecordSize];
    BuildMotionRecord(motion);
    std::memcpy(record, motion, sizeof motion);
    Vehicle* vehicle = HdstepPlayerVehicle();
    if (vehicle) {
        const Vec3& local = vehicle->GetLocalVelocity();
        le::PutFloat(record + 48, local.x);
        le::PutFloat(record + 52, local.y);
        le::PutFloat(record + 56, local.z);
    }
    const VehicleInfo* entry = v.slot ? RaceSetup::GetVehicleAt(v.slot->GetVehicleIndex()) : nullptr;
    PutText(record, 60, entry ? entry->description : "");
    char track[kRecordTextSize] = {};
    RaceSetup::GetTrackNameShort(track, sizeof track);
    PutText(record, 188, track);
    if (vehicle) {
        le::PutFloat(record + 316, vehicle->GetEngineSpeed());
        le::PutFloat(record + 320, vehicle->GetIdleEngineSpeed());
        le::PutFloat(record + 324, vehicle->GetMaxEngineSpeed());
        le::PutFloat(record + 328, vehicle->GetSpeed());
        le::PutInt32(record + 332, vehicle->GetGear());
    }
    le::PutFloat(record + 336, static_cast<float>(v.filteredSteering * v.steeringRatio));
    le::PutFloat(record + 340, static_cast<float>(v.throttle));
    le::PutFloat(record + 344, static_cast<float>(v.brake));
    const DetailedModelShare* share = vehicle ? &vehicle->GetDetailedModelShare() : nullptr;
    // Bits 0 to 3 are wheels in contact, 4 to 7 wheels whose attached value is zero, 8 and 9 the
    // first two body parts while attached. With both parts on and wheel 2 off and clear of the
    // ground: 11 + 64 + 768 = 843.
    int32_t flags = 0;
    for (int i = 0; i < 4; ++i) {
        const HDWheel& wheel = v.wheels[i];
        le::PutFloat(record + 348 + 4 * i, static_cast<float>(-wheel.spinRate));
        le::PutInt32(record + 364 + 4 * i, SurfaceKindOf(MaterialIndexOf(wheel.groundTriangle)));
        if (share) {
            le::PutFloat(record + 380 + 4 * i, share->wheelHeights[i] + share->wheelHeightOffset);
            if (share->wheelContact[i])
                flags |= 1 << i;
            if (share->wheelAttached[i] == 0)
                flags |= 1 << (4 + i);
        }
    }
    if (share && share->bodyPartAttached[0])
        flags |= 1 << 8;
    if (share && share->bodyPartAttached[1])
        flags |= 1 << 9;
    le::PutInt32(record + kTelemetryFlagsOffset, flags);
}

void HDVehicle::NotifyPlugins()
{
    // Each record is built only when its capability bit is set. The two bits are tested
    // separately, so both records can go out in the same step.
    if (PluginManager::GetCapabilities() & kPluginWantsMotion) {
        uint8_t record[kMotionRecordSize];
        BuildMotionRecord(record);
        PluginManager::NotifyMotion(record);
    }
    if (PluginManager::GetCapabilities() & kPluginWantsMotionExtended) {
        uint8_t record[kTelemetryRecordSize];
        BuildTelemetryRecord(record);
        PluginManager::NotifyMotionExtended(record);
    }
}

} // namespace tarn
