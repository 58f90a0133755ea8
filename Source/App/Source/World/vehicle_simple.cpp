// The simple vehicle model: one rigid body on four wheel records, an engine with a torque
// table, a gearbox with timed shifts, brakes and a quadratic drag with downforce. Every
// computer-driven car runs it several passes per 40 Hz step. It is tuned for stability
// at its fixed pass length: a spring anchor holds a parked car, a wheel's spin never
// overshoots zero within a pass, and hard impacts on sloped ground are softened.
//
// Spin convention: a wheel rolling the car forward (towards -z) turns with a negative
// spinSpeed, and the engine side sees -ratio x spin, so that a positive gear ratio and a
// positive engine speed drive the car forward.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr float kSimpleGravity = 9.81f;
// The 40 Hz step that every call of the simple model simulates.
constexpr float kStepLength = 0.025f;
// Ground flatter than this (normal y in body axes) takes the cheap contact path.
constexpr float kFlatGroundNormalY = 0.985f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kSimpleSpinAngleLimit = 50.265484f; // 16 pi
// The static-friction anchor: a spring and damper within 7.5 cm of where the wheel
// stopped.
constexpr float kAnchorSpring = 16000.0f;
constexpr float kAnchorDamper = 1050.0f;
constexpr float kAnchorReachSquared = 0.005625f;
// A wheel above the ground still takes part of its load transfer, fading out over 5 cm.
constexpr float kLoadTransferFade = 0.05f;
// Anti-roll works only while the car is upright.
constexpr float kUprightY = 0.7f;
constexpr float kSimpleKelvinOffset = 273.16f;
// Rolling resistance of a tyre as a brake torque per newton of load and metre of
// radius.
constexpr float kRollingResistanceCoefficient = 0.015f;
// Engine speed margin of the rev matching during a shift: full throttle 50 rad/s below
// the target, none 50 rad/s above.
constexpr float kRevMatchMargin = 50.0f;

// Rounding in the many small turns of a long race slowly skews the orientation; once a
// step its axes are made square and of unit length again (Gram-Schmidt from the body's
// side axis), so that it stays a rotation.
void Orthonormalize(Matrix33& orientation)
{
    float(&m)[3][3] = orientation.m;
    Vec3 x(m[0][0], m[1][0], m[2][0]);
    Vec3 z(m[0][2], m[1][2], m[2][2]);
    x.NormalizeSafe();
    z = z - x * Vec3::Dot(x, z);
    z.NormalizeSafe();
    Vec3 y;
    y.Cross(z, x);
    for (int r = 0; r < 3; ++r) {
        const float column[3][3] = {{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}};
        m[r][0] = column[r][0];
        m[r][1] = column[r][1];
        m[r][2] = column[r][2];
    }
}

// World vector in body axes.
Vec3 VehicleSimpleToBody(const Matrix33& orientation, const Vec3& v) { return orientation.LocalOffset(Vec3(), v); }

// The grip factor of the session: tyres are at their best in qualifying and races.
float SessionGripFactor(int32_t sessionType)
{
    switch (sessionType) {
    case 0:
    case 3:
    case 6:
    case 7:
    case 8:
        return 1.01f;
    case 1:
        return 0.99f;
    case 5:
        return 1.005f;
    default:
        return 1.0f;
    }
}

const TireWheelParams kDefaultTyre;

// ---- Default collision points ----
//
// A feeler the definition leaves at (0, 0, 0) stands on the box of what is drawn of the
// car, in its graphics frame (left is +x, the front is -z): the four corners and the four
// sides at mid height, the four top corners of the body and the middle of its underside.
// The flags of "FeelerFlags" shape them.
constexpr int32_t kFeelerTowardsWheels = 1; // corners drawn 62 % towards the wheels
constexpr int32_t kFeelerLowered = 2;       // every point 1.5 cm lower
constexpr int32_t kFeelerInset = 4;         // points moved in from the box
constexpr int32_t kFeelerAtCarEnds = 8;     // front and rear at the ends of the whole car
constexpr float kFeelerWheelShare = 0.62f;
constexpr float kFeelerLowering = 0.015f;
constexpr float kCornerInset = 0.06f;
constexpr float kSideInset = 0.07f;
constexpr float kFrontInset = 0.25f;
constexpr float kRearInset = 0.2f;
constexpr float kTopInset = 0.4f;

bool HasBox(const float min[3], const float max[3])
{
    return min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2] &&
           (min[0] < max[0] || min[1] < max[1] || min[2] < max[2]);
}

// The whole car's box (body, wheels and wings) once its meshes are loaded.
bool HasDrawnBox(const VehGraphics& graphics) { return HasBox(graphics.bodyBoundsMin, graphics.bodyBoundsMax); }

// Feelers in the order of the definition's keys.
enum Feeler {
    kFeelerFrontLeft, kFeelerFrontRight, kFeelerRearLeft, kFeelerRearRight, kFeelerFront, kFeelerRear,
    kFeelerRight, kFeelerLeft, kFeelerTopFrontLeft, kFeelerTopFrontRight, kFeelerTopRearLeft,
    kFeelerTopRearRight, kFeelerBottom
};

void DefaultFeeler(int index, const VehGraphics& graphics, int32_t flags, float point[3])
{
    const float* carMin = graphics.bodyBoundsMin;
    const float* carMax = graphics.bodyBoundsMax;
    // The body's own box for its top, underside and ends; the whole car's when the root
    // has no meshes of its own.
    const bool body = HasBox(graphics.rootBoundsMin, graphics.rootBoundsMax);
    const float* bodyMin = body ? graphics.rootBoundsMin : carMin;
    const float* bodyMax = body ? graphics.rootBoundsMax : carMax;
    const float middleX = (carMin[0] + carMax[0]) * 0.5f;
    const float middleY = (carMin[1] + carMax[1]) * 0.5f;
    const float middleZ = (carMin[2] + carMax[2]) * 0.5f;
    const bool inset = (flags & kFeelerInset) != 0;
    // Moves a coordinate by d towards the middle.
    const auto in = [inset](float value, float middle, float d) {
        if (!inset)
            return value;
        return value > middle ? value - d : value + d;
    };
    const bool left = index == kFeelerFrontLeft || index == kFeelerRearLeft || index == kFeelerLeft ||
                      index == kFeelerTopFrontLeft || index == kFeelerTopRearLeft;
    const bool front = index == kFeelerFrontLeft || index == kFeelerFrontRight || index == kFeelerFront ||
                       index == kFeelerTopFrontLeft || index == kFeelerTopFrontRight;
    const float sideX = left ? carMax[0] : carMin[0];
    const float endZ = front ? carMin[2] : carMax[2];
    switch (index) {
    case kFeelerFrontLeft:
    case kFeelerFrontRight:
    case kFeelerRearLeft:
    case kFeelerRearRight: {
        float x = sideX;
        float z = endZ;
        if (flags & kFeelerTowardsWheels) {
            const float* wheel = graphics.wheelPositions[index];
            x = kFeelerWheelShare * wheel[0] + (1.0f - kFeelerWheelShare) * x;
            z = kFeelerWheelShare * wheel[2] + (1.0f - kFeelerWheelShare) * z;
        }
        point[0] = in(x, middleX, kCornerInset);
        point[1] = middleY;
        point[2] = in(z, middleZ, kCornerInset);
        break;
    }
    case kFeelerFront:
    case kFeelerRear: {
        const bool carEnds = (flags & kFeelerAtCarEnds) != 0;
        const float z = front ? (carEnds ? carMin : bodyMin)[2] : (carEnds ? carMax : bodyMax)[2];
        point[0] = middleX;
        point[1] = middleY;
        point[2] = in(z, middleZ, front ? kFrontInset : kRearInset);
        break;
    }
    case kFeelerRight:
    case kFeelerLeft:
        point[0] = in(sideX, middleX, kSideInset);
        point[1] = middleY;
        point[2] = middleZ;
        break;
    case kFeelerBottom:
        point[0] = middleX;
        point[1] = bodyMin[1];
        point[2] = middleZ;
        break;
    default: // the top corners of the body
        point[0] = left ? bodyMax[0] : bodyMin[0];
        point[1] = inset ? bodyMax[1] - kTopInset : bodyMax[1];
        point[2] = front ? bodyMin[2] : bodyMax[2];
        break;
    }
    if (flags & kFeelerLowered)
        point[1] -= kFeelerLowering;
}

} // namespace

// ---- Torque table ----

int32_t TorqueTable::EntryCountFor(float revLimit)
{
    constexpr float kTopLimit = static_cast<float>(kMaxEntries - 2) * kSpeedStep / 1.25f;
    const float limit = std::isnan(revLimit) ? 0.0f : std::clamp(revLimit, 0.0f, kTopLimit);
    return std::min(kMaxEntries, 2 + static_cast<int32_t>(1.25f * limit / kSpeedStep));
}

void TorqueTable::Resize(int32_t count)
{
    entries_.assign(static_cast<size_t>(std::clamp(count, 0, kMaxEntries)), Entry{});
    ++revision_;
    lastClosedTorque = 0.0f;
    lastExtraTorque = 0.0f;
}

void TorqueTable::Free()
{
    entries_.clear();
    entries_.shrink_to_fit();
    ++revision_;
    lastClosedTorque = 0.0f;
    lastExtraTorque = 0.0f;
}

bool TorqueTable::Interpolate(float speed, float& closed, float& extra) const
{
    const int32_t count = GetCount();
    if (count == 0) {
        closed = extra = 0.0f;
        return false;
    }
    if (count == 1) {
        closed = entries_[0].closed;
        extra = entries_[0].extra;
        return true;
    }
    const float a = speed / kSpeedStep;
    float whole = std::floor(a);
    // Below 0 (and for a speed that is not a number) the first segment continues, past
    // the top the last one.
    if (!(whole >= 0.0f))
        whole = 0.0f;
    if (whole > static_cast<float>(count - 2))
        whole = static_cast<float>(count - 2);
    const size_t i = static_cast<size_t>(whole);
    const float f = a - whole;
    const Entry& e0 = entries_[i];
    const Entry& e1 = entries_[i + 1];
    closed = e0.closed + (e1.closed - e0.closed) * f;
    extra = e0.extra + (e1.extra - e0.extra) * f;
    return true;
}

float TorqueTable::Lookup(float speed, float throttle)
{
    if (!Interpolate(speed, lastClosedTorque, lastExtraTorque))
        return 0.0f;
    return lastClosedTorque + throttle * lastExtraTorque;
}

float TorqueTable::Evaluate(float speed, float throttle) const
{
    float closed = 0.0f;
    float extra = 0.0f;
    if (!Interpolate(speed, closed, extra))
        return 0.0f;
    return closed + throttle * extra;
}

float SurfaceBumps(const TerrainMaterial& surface, float x, float z)
{
    const float k = surface.bumpWaveNumber;
    return (std::sin(x * k) + std::sin(z * k)) * surface.bumpAmplitude;
}

float AddSurfaceBumps(float height, const TerrainMaterial& surface, float x, float z)
{
    // A surface without bumps adds a zero, which leaves every height but a zero one as it
    // is while the sines' arguments are finite. The sines are then not taken: far from
    // the origin their arguments are large, and every wheel of every car asks each step.
    const float k = surface.bumpWaveNumber;
    if (surface.bumpAmplitude == 0.0f && height != 0.0f && std::isfinite(x * k) && std::isfinite(z * k))
        return height;
    return height + SurfaceBumps(surface, x, z);
}

// ---- Wheel ----

void SimpleWheel::Reset()
{
    contactVelocity = Vec3();
    spinAngle = 0.0f;
    steerAngle = 0.0f;
    spinSpeed = 0.0f;
    compression = 0.0f;
    groundNormal = Vec3();
    normalForce = 0.0f;
    driveTorque = 0.0f;
    brakeTorque = 0.0f;
    loadTransfer = 0.0f;
    loadShare = Vec3();
    steerSin = 0.0f;
    tyreForce = Vec3();
    jackHeight = 0.0f;
    groundNode = nullptr;
    suspensionShare = 1.0f;
    impactSpeedLimit = 1.0f;
    steerCos = 1.0f;
}

Vec3 SimpleWheel::GroundNormal(const HatTriangle& triangle, const HatQuery& query)
{
    double gx = 0.0;
    double gz = 0.0;
    triangle.Gradient(static_cast<float>(query.x), static_cast<float>(query.z), gx, gz);
    // Compared bit for bit: a slope of -0 gives a normal of another sign than one of +0.
    if (std::bit_cast<uint64_t>(gx) != std::bit_cast<uint64_t>(groundSlopeX) ||
        std::bit_cast<uint64_t>(gz) != std::bit_cast<uint64_t>(groundSlopeZ)) {
        groundSlopeX = gx;
        groundSlopeZ = gz;
        groundWorldNormal = HatTree::NormalFromGradient(gx, gz);
    }
    return groundWorldNormal;
}

void SimpleWheel::UpdateContact(const Matrix33& orientation, const Vec3& position, const HatTriangle* neighbour)
{
    HatQuery query;
    query.x = worldPosition.x;
    query.y = worldPosition.y;
    query.z = worldPosition.z;
    query.maxRise = kSearchHeight;
    query.triangle = groundNode;
    const HatTriangle* found = HatTree::FindSurfaceQuick(query, neighbour);
    groundNode = found;
    Vec3 normal(0.0f, 1.0f, 0.0f);
    float height = kNoContact;
    if (found) {
        normal = GroundNormal(*found, query);
        float ground = static_cast<float>(query.height);
        if (found->material)
            ground = AddSurfaceBumps(ground, *found->material, worldPosition.x, worldPosition.z);
        height = (worldPosition.y - ground - jackHeight) * normal.y;
    }
    groundNormal = VehicleSimpleToBody(orientation, normal);
    deflection = radius - height;
    if (deflection < 0.0f) {
        normalForce = 0.0f;
        compression = 0.0f;
        return;
    }
    float intoGround = Vec3::Dot(groundNormal, contactVelocity);
    if (groundNormal.y > kFlatGroundNormalY) {
        compression = deflection * suspensionShare;
        contactPoint = Vec3(localPosition.x, compression + mountHeight - radius, localPosition.z);
    } else {
        // A hard landing on a slope would throw the car: the excess is softened.
        const float speed = std::fabs(intoGround);
        if (speed > impactSpeedLimit) {
            const float soften = 2.0f * impactSpeedLimit / (speed + impactSpeedLimit);
            deflection *= soften;
            intoGround *= soften;
        }
        compression = groundNormal.y * deflection * suspensionShare;
        contactPoint = orientation.LocalOffset(position, worldPosition - normal * height);
    }
    normalForce = springRate * deflection - damping * intoGround;
}

void SimpleWheel::UpdateTyre(const Matrix33& orientation)
{
    // The wheel's own axes in the body frame: lateral and longitudinal.
    Vec3 lateralAxis(steerCos, 0.0f, -steerSin);
    Vec3 longitudinalAxis(steerSin, 0.0f, steerCos);
    const bool flatGround = groundNormal.y > kFlatGroundNormalY;
    if (!flatGround) {
        const Vec3 axle = std::fabs(groundNormal.x) >= 0.7071f ? Vec3(steerSin, 0.0f, steerCos) : lateralAxis;
        longitudinalAxis.Cross(axle, groundNormal);
        longitudinalAxis.NormalizeSafe();
        lateralAxis.Cross(groundNormal, longitudinalAxis);
        lateralAxis.NormalizeSafe();
    }
    const float lateralVelocity = Vec3::Dot(lateralAxis, contactVelocity);
    const float longitudinalVelocity = Vec3::Dot(longitudinalAxis, contactVelocity);

    brakeTorque += rollingResistance * normalForce;
    const float slip = longitudinalVelocity - radius * spinSpeed;
    const float sensitiveLoad = std::min(normalForce, maxSensitiveLoad);
    frictionLimit = (loadSensitivity * sensitiveLoad + 1.0f) * grip * normalForce;
    contactValue = 5.0f;
    if (!(frictionLimit > 0.0f)) {
        frictionLimit = 0.0f;
        slipScale = 0.0f;
        tyreForce = Vec3();
        return;
    }
    slipScale = 1.0f;

    float lateralForce = 0.0f;
    float longitudinalForce = 0.0f;
    bool held = false;
    if (spinSpeed == 0.0f) {
        const float dx = anchorX - worldPosition.x;
        const float dz = anchorZ - worldPosition.z;
        if (dx * dx + dz * dz < kAnchorReachSquared) {
            const Vec3 offset = VehicleSimpleToBody(orientation, Vec3(dx, 0.0f, dz));
            const float anchorLateral = Vec3::Dot(lateralAxis, offset);
            const float anchorLongitudinal = Vec3::Dot(longitudinalAxis, offset);
            lateralForce = kAnchorSpring * anchorLateral - kAnchorDamper * lateralVelocity;
            longitudinalForce = kAnchorSpring * anchorLongitudinal - kAnchorDamper * longitudinalVelocity;
            held = lateralForce * lateralForce + longitudinalForce * longitudinalForce <=
                   frictionLimit * frictionLimit;
        }
    }
    if (!held) {
        anchorX = worldPosition.x;
        anchorZ = worldPosition.z;
        const float speed = std::max(1.0f, std::sqrt(lateralVelocity * lateralVelocity +
                                                     longitudinalVelocity * longitudinalVelocity));
        const float c = -slipStiffness * frictionLimit / speed;
        lateralForce = c * lateralVelocity;
        longitudinalForce = c * slip;
        const float size = std::sqrt(lateralForce * lateralForce + longitudinalForce * longitudinalForce);
        if (size > frictionLimit) {
            const float q = frictionLimit / size;
            lateralForce *= q;
            longitudinalForce *= q;
            slipScale = q;
            brakeTorque *= 0.25f * q + 0.75f;
        }
        // The slip would cross zero within the pass: only as much force as brings the
        // wheel to rolling.
        const float net = driveTorque - radius * longitudinalForce + (spinSpeed > 0.0f ? -brakeTorque : brakeTorque);
        const float change = 2.0f * radius * net * passLength * inverseInertia;
        const float after = slip - change;
        if (change != 0.0f && ((slip > 0.0f && after < 0.0f) || (slip < 0.0f && after > 0.0f))) {
            const float relief = std::fabs(net * after / (change * radius));
            if (longitudinalForce > 0.0f)
                longitudinalForce = std::max(0.0f, longitudinalForce - relief);
            else
                longitudinalForce = std::min(0.0f, longitudinalForce + relief);
        }
    }
    driveTorque -= radius * longitudinalForce;
    // The force goes back along the same axes that the velocity was taken on, so that a
    // steered wheel pushes along its own heading and across it.
    tyreForce = lateralAxis * lateralForce + longitudinalAxis * longitudinalForce;
}

void SimpleWheel::UpdateSpin()
{
    const float dt = passLength;
    localPosition.y = mountHeight + compression;
    if (spinSpeed == 0.0f) {
        // A stopped wheel turns only when the drive outweighs the brake; the brake alone
        // never starts it backwards.
        if (brakeTorque < std::fabs(driveTorque))
            spinSpeed = inverseInertia * dt * (driveTorque > 0.0f ? driveTorque - brakeTorque : driveTorque + brakeTorque);
    } else {
        const float net = spinSpeed > 0.0f ? driveTorque - brakeTorque : driveTorque + brakeTorque;
        const float a = net * inverseInertia;
        const float next = spinSpeed + a * dt;
        if ((spinSpeed > 0.0f && next <= 0.0f) || (spinSpeed < 0.0f && next >= 0.0f)) {
            const float stopTime = -spinSpeed / a;
            spinAngle += spinSpeed * stopTime;
            if (brakeTorque < std::fabs(driveTorque))
                spinSpeed = inverseInertia * (dt - stopTime) *
                            (driveTorque > 0.0f ? driveTorque - brakeTorque : driveTorque + brakeTorque);
            else
                spinSpeed = 0.0f;
        } else {
            spinAngle += spinSpeed * dt;
            spinSpeed = next;
        }
    }
    if (std::fabs(spinAngle) > kSimpleSpinAngleLimit)
        spinAngle = std::fmod(spinAngle, kTwoPi);
}

float SimpleWheel::GetPenetration() const
{
    HatQuery query;
    query.x = worldPosition.x;
    query.y = worldPosition.y;
    query.z = worldPosition.z;
    query.maxRise = kSearchHeight;
    const HatTriangle* found = HatTree::FindSurface(query);
    if (!found)
        return 0.0f;
    const Vec3 normal = HatTree::SurfaceNormal(*found, query);
    float ground = static_cast<float>(query.height);
    if (found->material)
        ground += SurfaceBumps(*found->material, worldPosition.x, worldPosition.z);
    return radius - (worldPosition.y - ground - jackHeight) * normal.y;
}

void SimpleWheel::SetFlat()
{
    if (flat)
        return;
    flat = true;
    springRate *= 0.28f;
    damping *= 4.0f;
    grip *= 0.3f;
    dryGrip *= 0.3f;
    wetGrip *= 0.3f;
}

// ---- Vehicle: the step and its passes ----

void Vehicle::StepSimpleModel(float time)
{
    int passes = minPassesPerTick_;
    tickLength_ = passLength_;
    if (angularVelocity_.LengthSquared() > rotationThresholdSquared_) {
        ++passes;
        tickLength_ = fastPassLength_;
    }
    for (SimpleWheel& wheel : wheels_)
        wheel.passLength = tickLength_;

    // The cut counts whole 40 Hz steps, so that it lasts its reload time however many
    // passes a step makes.
    revLimitCut_ -= kStepLength;
    if (revLimitCut_ > 0.0f) {
        throttle_ = 0.0f;
    } else {
        revLimitCut_ = 0.0f;
        if (engineSpeed_ >= maxEngineSpeed_) {
            throttle_ = 0.0f;
            revLimitCut_ = revLimitCutReload_;
        }
    }

    const float throttle = throttle_;
    for (int pass = 0; pass < passes; ++pass) {
        throttle_ = throttle;
        BeginPass();
        AddAeroForces();
        UpdateEngineAndBrakes();
        UpdateWheels();
        Integrate();
    }
    Orthonormalize(orientation_);
    angles_ = orientation_.GetEulerAngles();
    stateTime_ = time;
}

float Vehicle::MeanDrivenWheelSpin() const
{
    const float spins[4] = {wheels_[0].spinSpeed, wheels_[1].spinSpeed, wheels_[2].spinSpeed, wheels_[3].spinSpeed};
    return MeanOfDrivenWheels(spins);
}

float Vehicle::MeanOfDrivenWheels(const float values[4]) const
{
    switch (driveLayout_) {
    case 1:
        return (values[0] + values[1] + values[2] + values[3]) * 0.25f;
    case 2:
        return (values[kWheelFrontLeft] + values[kWheelFrontRight]) * 0.5f;
    default:
        return (values[kWheelRearLeft] + values[kWheelRearRight]) * 0.5f;
    }
}

namespace {
// The ratio of a gear: reverse (-1) at index 0, none in neutral.
float RatioOf(const float* ratios, int32_t gear, int32_t maxIndex)
{
    if (gear < 0)
        return ratios[0];
    if (gear == 0 || gear > maxIndex)
        return 0.0f;
    return ratios[gear];
}
} // namespace

void Vehicle::ApplyGearInertia()
{
    appliedGear_ = gear_;
    currentGearRatio_ = RatioOf(gearRatios_, gear_, kMaxGears - 1);
    const float d = currentGearRatio_ * currentGearRatio_ * drivetrainInertia_ * 0.5f;
    auto set = [](SimpleWheel& wheel, float inertia) {
        wheel.inertia = inertia;
        wheel.inverseInertia = inertia > 0.0f ? 1.0f / inertia : 0.0f;
    };
    switch (driveLayout_) {
    case 1:
        set(wheels_[kWheelFrontLeft], wheels_[kWheelFrontLeft].baseInertia + d * frontDriveShare_);
        set(wheels_[kWheelFrontRight], wheels_[kWheelFrontRight].baseInertia + d * frontDriveShare_);
        set(wheels_[kWheelRearLeft], wheels_[kWheelRearLeft].baseInertia + d * rearDriveShare_);
        set(wheels_[kWheelRearRight], wheels_[kWheelRearRight].baseInertia + d * rearDriveShare_);
        break;
    case 2:
        set(wheels_[kWheelFrontLeft], wheels_[kWheelFrontLeft].baseInertia + d);
        set(wheels_[kWheelFrontRight], wheels_[kWheelFrontLeft].baseInertia + d);
        break;
    default:
        set(wheels_[kWheelRearLeft], wheels_[kWheelRearLeft].baseInertia + d);
        set(wheels_[kWheelRearRight], wheels_[kWheelRearLeft].baseInertia + d);
        break;
    }
}

void Vehicle::BeginPass()
{
    forceSum_ = Vec3();
    torqueSum_ = Vec3();
    if (shiftTimer_ > 0.0f) {
        shiftTimer_ -= tickLength_;
        if (shiftTimer_ <= 0.0f) {
            gear_ = pendingGear_;
        } else {
            // Rev matching: the throttle brings the engine to the new gear's speed.
            const float target = launchFromNeutral_ && pendingGear_ == 1
                                     ? launchEngineSpeed_
                                     : -RatioOf(gearRatios_, pendingGear_, kMaxGears - 1) * MeanDrivenWheelSpin();
            throttle_ = std::clamp((target - engineSpeed_ + kRevMatchMargin) / (2.0f * kRevMatchMargin), 0.0f, 1.0f);
        }
    }
    if (gear_ != appliedGear_)
        ApplyGearInertia();
}

void Vehicle::AddAeroForces()
{
    const Vec3 u = localVelocity_ - VehicleSimpleToBody(orientation_, wakeAirVelocity_);
    const Vec3 g = VehicleSimpleToBody(orientation_, Vec3(0.0f, mass_ * -kSimpleGravity, 0.0f));
    const Vec3& k = dragCoefficients_;
    Vec3 force;
    force.x = localVelocity_.x >= 0.0f ? g.x - k.x * u.x * u.x : g.x + k.x * u.x * u.x;
    force.y = localVelocity_.y >= 0.0f ? g.y - k.y * u.y * u.y : g.y + k.y * u.y * u.y;
    if (localVelocity_.z < 0.0f) {
        const float downforce = downforceCoefficient_ * u.z * u.z;
        force.y -= downforce;
        torqueSum_.x += downforce * downforceArm_;
        force.z = g.z + k.z * u.z * u.z;
    } else {
        force.z = g.z - k.z * u.z * u.z;
    }
    forceSum_ = forceSum_ + force;
}

void Vehicle::UpdateEngineAndBrakes()
{
    for (SimpleWheel& wheel : wheels_)
        wheel.driveTorque = 0.0f;
    if (engineSpeed_ == 0.0f) {
        brake_ = 1.0f; // a stopped engine holds the car
        if (starterTimer_ > 0.0f) {
            const float before = starterTimer_;
            starterTimer_ -= tickLength_;
            if (before > starterLead_ && starterTimer_ <= starterLead_ && engineSpeed_ < idleEngineSpeed_)
                sounds_.PlayEngineStarter();
            if (starterTimer_ <= 0.0f && engineSpeed_ < idleEngineSpeed_) {
                engineSpeed_ = idleEngineSpeed_;
                engineStartTime_ = stateTime_;
                graphics_.engineStartTime = stateTime_;
            }
        }
    }
    const float front = brake_ * frontBrakeGain_ + frontBrakeBase_;
    const float rear = brake_ * rearBrakeGain_ + rearBrakeBase_;
    wheels_[kWheelFrontLeft].brakeTorque = front;
    wheels_[kWheelFrontRight].brakeTorque = front;
    wheels_[kWheelRearLeft].brakeTorque = rear;
    wheels_[kWheelRearRight].brakeTorque = rear;

    if (fuel_ <= 0.0f)
        throttle_ = 0.0f;
    engineTorque_ = torqueTable_.Lookup(engineSpeed_, throttle_);
    if (gear_ == 0 || !(engineSpeed_ > 0.0f))
        return;
    // The clutch passes only torque that brings the engine and the wheels together.
    float torque = engineTorque_;
    if (engineSpeed_ > drivenWheelSpin_)
        torque = std::max(torque, 0.0f);
    else if (engineSpeed_ < drivenWheelSpin_)
        torque = std::min(torque, 0.0f);
    const float half = -currentGearRatio_ * torque * 0.5f;
    switch (driveLayout_) {
    case 1:
        wheels_[kWheelFrontLeft].driveTorque = half * frontDriveShare_;
        wheels_[kWheelFrontRight].driveTorque = half * frontDriveShare_;
        wheels_[kWheelRearLeft].driveTorque = half * rearDriveShare_;
        wheels_[kWheelRearRight].driveTorque = half * rearDriveShare_;
        break;
    case 2:
        wheels_[kWheelFrontLeft].driveTorque = half;
        wheels_[kWheelFrontRight].driveTorque = half;
        break;
    default:
        wheels_[kWheelRearLeft].driveTorque = half;
        wheels_[kWheelRearRight].driveTorque = half;
        break;
    }
}

Vec3 Vehicle::PointVelocity(const Vec3& point) const
{
    Vec3 turn;
    turn.Cross(angularVelocity_, point);
    return localVelocity_ + turn;
}

void Vehicle::AddForceAt(const Vec3& point, const Vec3& force)
{
    forceSum_ = forceSum_ + force;
    Vec3 torque;
    torque.Cross(point, force);
    torqueSum_ = torqueSum_ + torque;
}

void Vehicle::UpdateWheels()
{
    for (SimpleWheel& wheel : wheels_) {
        const Vec3 mount(wheel.localPosition.x, wheel.mountHeight, wheel.localPosition.z);
        wheel.worldPosition = orientation_.TransformPoint(position_, mount);
        wheel.contactVelocity = PointVelocity(mount);
    }
    const float steer = maxSteerAngle_ * steering_;
    // Compared bit for bit: the sine of -0 is -0.
    if (std::bit_cast<uint32_t>(steer) != std::bit_cast<uint32_t>(turnedSteer_)) {
        turnedSteer_ = steer;
        turnedSteerCos_ = std::cos(steer);
        turnedSteerSin_ = std::sin(steer);
    }
    for (int i = kWheelFrontLeft; i <= kWheelFrontRight; ++i) {
        wheels_[i].steerAngle = steer;
        wheels_[i].steerCos = turnedSteerCos_;
        wheels_[i].steerSin = turnedSteerSin_;
    }
    // A wheel that leaves its triangle has most often rolled onto the one its neighbour
    // stands on: a rear wheel onto its front wheel's, a front wheel onto the other's.
    wheels_[kWheelFrontLeft].UpdateContact(orientation_, position_, wheels_[kWheelFrontRight].groundNode);
    wheels_[kWheelFrontRight].UpdateContact(orientation_, position_, wheels_[kWheelFrontLeft].groundNode);
    wheels_[kWheelRearLeft].UpdateContact(orientation_, position_, wheels_[kWheelFrontLeft].groundNode);
    wheels_[kWheelRearRight].UpdateContact(orientation_, position_, wheels_[kWheelFrontRight].groundNode);

    if (orientation_.m[1][1] > kUprightY) {
        const float roll = ((wheels_[kWheelFrontLeft].compression - wheels_[kWheelFrontRight].compression) +
                            (wheels_[kWheelRearLeft].compression - wheels_[kWheelRearRight].compression)) *
                           antiRollGain_;
        wheels_[kWheelFrontLeft].normalForce += roll;
        wheels_[kWheelRearLeft].normalForce += roll;
        wheels_[kWheelFrontRight].normalForce -= roll;
        wheels_[kWheelRearRight].normalForce -= roll;
    }
    for (SimpleWheel& wheel : wheels_) {
        if (wheel.deflection >= 0.0f)
            wheel.normalForce += wheel.loadTransfer * wheel.groundNormal.y;
        else if (wheel.deflection > -kLoadTransferFade)
            wheel.normalForce += wheel.loadTransfer * wheel.groundNormal.y * (kLoadTransferFade + wheel.deflection) /
                                 kLoadTransferFade;
        if (wheel.normalForce < 0.0f)
            wheel.normalForce *= 0.5f;
    }
    for (SimpleWheel& wheel : wheels_) {
        wheel.UpdateTyre(orientation_);
        AddForceAt(wheel.contactPoint, wheel.tyreForce);
    }
    const Vec3 loads(forceSum_.y, torqueSum_.x, torqueSum_.z);
    for (SimpleWheel& wheel : wheels_)
        wheel.loadTransfer = Vec3::Dot(wheel.loadShare, loads);
    for (SimpleWheel& wheel : wheels_)
        AddForceAt(wheel.localPosition, wheel.groundNormal * wheel.normalForce);
}

void Vehicle::Integrate()
{
    const float dt = tickLength_;
    localAcceleration_ = forceSum_ * inverseMass_;
    acceleration_ = orientation_.Transform(localAcceleration_);
    MoveTo(position_ + velocity_ * dt);
    velocity_ = velocity_ + acceleration_ * dt;
    // The Euler angles are not taken here: nothing in the passes reads them, and the step
    // takes them once from the final orientation.
    orientation_.RotateByVector(angularVelocity_ * dt);
    angularVelocity_.x += torqueSum_.x * torqueScale_.x * inverseInertia_.x * dt;
    angularVelocity_.y += torqueSum_.y * torqueScale_.y * inverseInertia_.y * dt;
    angularVelocity_.z += torqueSum_.z * torqueScale_.z * inverseInertia_.z * dt;
    localVelocity_ = VehicleSimpleToBody(orientation_, velocity_);
    for (SimpleWheel& wheel : wheels_)
        wheel.UpdateSpin();
    for (int i = 0; i < 4; ++i)
        wheelSpin_[i] = wheels_[i].spinSpeed;
    drivenWheelSpin_ = -currentGearRatio_ * MeanDrivenWheelSpin();

    float speed = engineSpeed_;
    if (speed == 0.0f || fuel_ <= 0.0f) {
        // Stopped, or running dry: the engine winds down and stays off.
        if (speed > 0.0f) {
            speed += engineTorque_ * inverseDrivetrainInertia_ * dt;
            if (speed < 0.0f)
                speed = 0.0f;
        }
        engineSpeed_ = speed;
        return;
    }
    if (gear_ == 0) {
        speed += engineTorque_ * inverseDrivetrainInertia_ * dt;
    } else if (gear_ == 1 && launchFromNeutral_) {
        // A standing start: the engine waits at its launch speed for the clutch.
        const float target = idleEngineSpeed_ + (launchEngineSpeed_ - idleEngineSpeed_) * throttle_;
        if (speed > target)
            speed = std::max(target, speed + torqueTable_.Evaluate(speed, 0.0f) * inverseDrivetrainInertia_ * dt);
        speed = std::min(speed, launchSpeedCap_);
        if (drivenWheelSpin_ >= speed) {
            launchFromNeutral_ = 0;
            speed = drivenWheelSpin_;
        }
    } else {
        speed = drivenWheelSpin_;
    }
    speed = std::max(speed, idleEngineSpeed_);
    if (speed > maxEngineSpeed_ && revLimitCut_ <= 0.0f)
        speed = maxEngineSpeed_;
    engineSpeed_ = speed;
}

// ---- Reset and set-up ----

void Vehicle::Reset()
{
    if (controller_ == kControllerLocalPlayer)
        HDVehicle::Reset();
    torqueTable_.Free();
    velocity_ = Vec3();
    localVelocity_ = Vec3();
    angularVelocity_ = Vec3();
    acceleration_ = Vec3();
    localAcceleration_ = Vec3();
    forceSum_ = Vec3();
    torqueSum_ = Vec3();
    throttle_ = 0.0f;
    steering_ = 0.0f;
    brake_ = 0.0f;
    tyreBrand_ = nullptr;
    tyreCompound_ = 0;
    nearestWaypoint_ = nullptr;
    lastGoodKnown_ = 0;
    offGround_ = 0;
    wheelsOffGround_ = 0;
    upsideDownTime_ = 0.0f;
    stuckTime_ = 0.0f;
    stuckAnchor_ = position_;
    damageState_ = 0;
    std::fill(std::begin(detailedShare_.wheelAttached), std::end(detailedShare_.wheelAttached), uint8_t{1});
    accumulatedDamage_ = 0.0f;
    std::fill(std::begin(effectOverrides_), std::end(effectOverrides_), kNoEffectOverride);
    std::fill(std::begin(compoundWeatherFactors_), std::end(compoundWeatherFactors_), 1.0f);
    for (SimpleWheel& wheel : wheels_)
        wheel.Reset();
    std::fill(std::begin(wheelSpin_), std::end(wheelSpin_), 0.0f);
    drivenWheelSpin_ = 0.0f;
    gear_ = 0;
    engineSpeed_ = 0.0f;
    engineTorque_ = 0.0f;
    currentGearRatio_ = 0.0f;
    noCarContact_ = 0;
    partPointsDetachable_ = 0;
    touchedGriplessSurface_ = 0;
    visualEventsPending_ = 0;
    std::fill(std::begin(wheelEffectQueue_), std::end(wheelEffectQueue_), VisualEvent{});
    std::fill(std::begin(visualEvents_), std::end(visualEvents_), VisualEvent{});
    driftAssist_ = 0;
    soundFlag62_ = 0;
    liftSoundLevel_ = 0.0f;
    revLimitSound_ = 0;
    tractionControlLevel_ = 0;
    appliedGear_ = -2;
    revLimitCut_ = 0.0f;
    revLimitCutReload_ = 0.03f;
    speedLimiterCheckTimer_ = 0.0f;
    speedLimiterCheckReload_ = 0.1f;
    flashActive_ = 0;
    flashTimer_ = 0.0f;
    flashDuration_ = 0.2f;
}

float Vehicle::SafeReciprocal(float value, const char* name)
{
    if (value != 0.0f && std::isfinite(value))
        return 1.0f / value;
    if (gGame.GetState() != kStateRunning)
        TRACE(1, "Car data gives %s = %g; the simple model uses 0 for its reciprocal", name, static_cast<double>(value));
    return 0.0f;
}

void Vehicle::SetupWheelPositions(const VehicleParams& params)
{
    float pos[4][3];
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 3; ++k)
            pos[w][k] = graphics_.wheelPositions[w][k];
    if (params.alignWheels) {
        for (int front = 0; front <= 2; front += 2) {
            float* left = pos[front];
            float* right = pos[front + 1];
            const float z = (left[2] + right[2]) * 0.5f;
            const float halfTrack = (left[0] - right[0]) * 0.5f;
            left[2] = right[2] = z;
            left[0] = halfTrack;
            right[0] = -halfTrack;
        }
    }
    auto spread = [](float& a, float& b, double distance) {
        if (distance == 0.0)
            return;
        const float mid = (a + b) * 0.5f;
        a = mid + static_cast<float>(distance) * 0.5f;
        b = mid - static_cast<float>(distance) * 0.5f;
    };
    // Tracks: left minus right; wheelbases: rear minus front.
    spread(pos[kWheelFrontLeft][0], pos[kWheelFrontRight][0], params.frontWheelTrack);
    spread(pos[kWheelRearLeft][0], pos[kWheelRearRight][0], params.rearWheelTrack);
    spread(pos[kWheelRearLeft][2], pos[kWheelFrontLeft][2], params.leftWheelBase);
    spread(pos[kWheelRearRight][2], pos[kWheelFrontRight][2], params.rightWheelBase);
    for (int w = 0; w < 4; ++w) {
        for (int k = 0; k < 3; ++k)
            graphics_.wheelPositions[w][k] = pos[w][k];
        wheels_[w].localPosition = Vec3(pos[w][0], pos[w][1], pos[w][2]);
    }
}

void Vehicle::SetTireCompound(int wheelIndex, int compoundIndex, bool rederive)
{
    const int w = wheelIndex & 3;
    tyreCompound_ = compoundIndex;
    const TireCompound* compound = tyreBrand_ ? tyreBrand_->GetCompound(compoundIndex) : nullptr;
    graphics_.wheelWetLook[w] = compound && compound->wetWeather;
    // Without the brand's compound the wheel keeps a tyre of the default values, so that
    // the car still drives.
    const TireWheelParams& tyre = compound ? compound->wheels[w] : kDefaultTyre;
    SimpleWheel& wheel = wheels_[w];

    const double referenceRate = tyre.GetSpringRate(190.0);
    wheel.tyreSpringRatio = tyre.springBase > 0.0 ? static_cast<float>(referenceRate / tyre.springBase) : 1.0f;
    const float radius = static_cast<float>(tyre.radius);
    const float growth = 50.0f * SafeReciprocal(radius, "tyre radius") * static_cast<float>(tyre.radiusGrowth);
    wheel.loadedRadius = (radius + growth) * 0.98f;
    wheel.radius = wheel.loadedRadius;

    const float g = SessionGripFactor(gGame.GetSessionType());
    const float h = static_cast<float>(tyre.aiGripMult) * 0.5f;
    const float lateral = h * static_cast<float>(tyre.dryLatGrip + tyre.dryLongGrip) * g;
    const float longitudinal = g * h * static_cast<float>(tyre.wetLatGrip + tyre.wetLongGrip);
    wheel.baseLateralGrip = lateral;
    wheel.dryGrip = lateral;
    wheel.wetGrip = longitudinal;
    wheel.longitudinalGrip = longitudinal;
    wheel.grip = lateral * performanceFactor_;
    wheel.gripLevel = 1.0f;
    wheel.flat = false;
    const float wearFactor = compoundWeatherFactors_[w < 2 ? VehicleParams::kAIFrontTireWear : VehicleParams::kAIRearTireWear];
    wheel.wearRate = wearFactor * static_cast<float>(tyre.aiWear) * Weather::wearMultiplier;
    wheel.slipStiffness = tyre.aiPeakSlip > 0.0 ? static_cast<float>(1.0 / tyre.aiPeakSlip) : 17.5f;
    wheel.optimumTemperature = static_cast<float>(tyre.optimumTemp);
    wheel.coldTemperature = static_cast<float>(tyre.coldTemp);
    AiTireSens sensitivity;
    sensitivity.Set(static_cast<float>(tyre.aiSensEndFactor), static_cast<float>(tyre.aiSensRange));
    wheel.loadSensitivity = sensitivity.slope;
    wheel.maxSensitiveLoad = sensitivity.range;
    wheel.rollingResistance = kRollingResistanceCoefficient * wheel.radius;

    if (rederive)
        BuildPerformanceTables();
    if (controller_ == kControllerLocalPlayer)
        HDVehicle::SetTireCompound(w, compoundIndex);
}

bool Vehicle::FitTyre(int wheel, int compound)
{
    const int32_t count = tyreBrand_ ? tyreBrand_->GetCompoundCount() : 0;
    if (compound < 0 || compound >= count)
        return false;
    SetTireCompound(wheel, compound, true);
    return true;
}

void Vehicle::SetTireCompounds(int front, int rear, bool rederive)
{
    if (front >= 0) {
        SetTireCompound(kWheelFrontLeft, front, false);
        SetTireCompound(kWheelFrontRight, front, false);
    }
    if (rear >= 0) {
        SetTireCompound(kWheelRearLeft, rear, false);
        SetTireCompound(kWheelRearRight, rear, false);
    }
    if (rederive)
        BuildPerformanceTables();
}

void Vehicle::GetBrandCompounds(int32_t compounds[8]) const
{
    const int32_t count = tyreBrand_ ? tyreBrand_->GetCompoundCount() : 0;
    for (int32_t i = 0; i < 8; ++i)
        compounds[i] = i < count ? i : -1;
}

void Vehicle::ScalePerformance(float factor)
{
    const float q = factor / performanceFactor_;
    if (!std::isfinite(q)) {
        // From a factor of 0 there is no ratio: the grip starts again from the tyres'
        // base values, and the rest stays as it is.
        for (SimpleWheel& wheel : wheels_)
            wheel.grip = wheel.baseLateralGrip * factor;
        performanceFactor_ = factor;
        BuildPerformanceTables();
        return;
    }
    for (SimpleWheel& wheel : wheels_)
        wheel.grip *= q;
    const int32_t calibration = gPlayerFile[pf::AIPowerCalibration].Get();
    if (calibration & 1) {
        const float power = std::pow(q, 0.45f);
        for (int32_t i = 0; i < torqueTable_.GetCount(); ++i) {
            TorqueTable::Entry& entry = torqueTable_[i];
            entry.extra = (entry.extra + entry.closed) * power - entry.closed;
        }
    }
    if (calibration & 2) {
        const float gearing = std::pow(q, 0.27f);
        for (int32_t g = 1; g <= forwardGearCount_; ++g)
            gearRatios_[g] /= gearing;
    }
    if (calibration & 4)
        fuelRate_ *= std::pow(q, 0.25f);
    performanceFactor_ = factor;
    BuildPerformanceTables();
}

namespace {

// The multibody file as the set-up helpers read it: false when there is none or it does
// not load.
bool LoadMultibodyFile(const char* path, PModel& model) { return path && path[0] && model.Load(path) == 0; }

} // namespace

void Vehicle::GetUnsprungMass(const char* path, float& mass, float& height) const
{
    PModel model;
    GetUnsprungMass(LoadMultibodyFile(path, model) ? &model : nullptr, mass, height);
}

void Vehicle::GetBallastHeight(const char* path, float& unused, float& height) const
{
    PModel model;
    GetBallastHeight(LoadMultibodyFile(path, model) ? &model : nullptr, unused, height);
}

void Vehicle::GetUnsprungMass(const PModel* loaded, float& mass, float& height) const
{
    mass = 0.0f;
    height = 0.0f;
    if (!loaded)
        return;
    const PModel& model = *loaded;
    static const char* const kPrefixes[4] = {"fl_", "fr_", "rl_", "rr_"};
    double total = 0.0;
    double heightSum = 0.0;
    char name[32];
    for (int w = 0; w < 4; ++w) {
        for (const char* part : {"wheel", "spindle"}) {
            std::snprintf(name, sizeof(name), "%s%s", kPrefixes[w], part);
            if (const PModel::Body* body = model.FindBody(name)) {
                total += body->mass;
                heightSum += body->mass * wheels_[w].localPosition.y;
            }
        }
    }
    if (const PModel::Body* axle = model.FindBody("rear_axle")) {
        const PModel::Body* left = model.FindBody("rl_wheel");
        const PModel::Body* right = model.FindBody("rr_wheel");
        double wheelHeight = 0.0;
        if (left && right)
            wheelHeight = (left->position.y + right->position.y) * 0.5;
        else if (left || right)
            wheelHeight = (left ? left : right)->position.y;
        const double centre = (wheels_[kWheelRearLeft].localPosition.y + wheels_[kWheelRearRight].localPosition.y) * 0.5;
        total += axle->mass;
        heightSum += axle->mass * (axle->position.y - wheelHeight + centre);
    }
    mass = static_cast<float>(total);
    if (total > 0.0)
        height = static_cast<float>(heightSum / total);
}

void Vehicle::GetBallastHeight(const PModel* model, float& unused, float& height) const
{
    unused = 0.0f;
    height = 0.0f;
    if (!model || !(handicapWeight_ > 0.0f))
        return;
    const PModel::Body* penalty = model->FindBody("penalty");
    height = penalty ? static_cast<float>(penalty->position.y) : 0.4f;
}

void Vehicle::SetupSimpleModel(const VehicleParams& params, const VehicleSetup& setup)
{
    const auto value = [&](int n) { return static_cast<float>(setup.GetSettingValue(n)); };
    const auto maximum = [&](int n) { return static_cast<float>(setup.GetSetting(n).GetLastValue()); };
    const auto wheelValue = [&](int w, int item) { return value(WheelSetting(w, item)); };

    // 1. Weather factors of the compounds; the performance scaling starts afresh.
    for (int i = 0; i < kCompoundWeatherFactors; ++i)
        compoundWeatherFactors_[i] = params.trackOverrides[i];
    performanceFactor_ = 1.0f;
    nextRefreshTime_ = -FLT_MAX;

    // 2. Wheel positions.
    SetupWheelPositions(params);

    // 3. Tyres.
    tyreBrand_ = TireManager::FindBrand(params.tireBrandName);
    const int32_t frontCompound = setup.GetSetting(kSettingFrontCompound).chosenStep;
    const int32_t rearCompound = setup.GetSetting(kSettingRearCompound).chosenStep;
    for (int w = 0; w < 4; ++w) // a brand without compounds leaves default tyres
        SetTireCompound(w, 0, false);
    tyreCompound_ = 0;
    SetTireCompounds(frontCompound, rearCompound, false);
    const TireCompound* compound = tyreBrand_ ? tyreBrand_->GetCompound(tyreCompound_) : nullptr;

    // 4. Weight distribution.
    const float right = value(kSettingWeightRight);
    const float rear = value(kSettingWeightRear);
    const float fractions[4] = {(1.0f - right) * (1.0f - rear), right * (1.0f - rear), (1.0f - right) * rear,
                                right * rear};
    const float carMass = static_cast<float>(params.mass);
    for (int w = 0; w < 4; ++w) {
        wheels_[w].weightFraction = fractions[w];
        wheels_[w].staticLoad = fractions[w] * (handicapWeight_ + carMass) * kSimpleGravity;
    }
    const Vec3* p[4] = {&wheels_[0].localPosition, &wheels_[1].localPosition, &wheels_[2].localPosition,
                        &wheels_[3].localPosition};
    const float leftX = (p[0]->x + p[2]->x) * 0.5f;
    const float rightX = (p[1]->x + p[3]->x) * 0.5f;
    const float frontZ = (p[0]->z + p[1]->z) * 0.5f;
    const float rearZ = (p[2]->z + p[3]->z) * 0.5f;
    centreOfGravity_.x = leftX + (rightX - leftX) * right;
    centreOfGravity_.z = frontZ + (rearZ - frontZ) * rear;

    // 5. Heights: the ground lies a ride height below the reference height; each wheel's
    // centre a tyre radius above it.
    referenceHeight_ = graphics_.referenceHeight - static_cast<float>(params.graphicalOffset[1]);
    float meanRideHeight = 0.0f;
    for (int w = 0; w < 4; ++w) {
        const float ride = wheelValue(w, kItemRideHeight);
        meanRideHeight += ride * 0.25f;
        wheels_[w].restHeight = referenceHeight_ - ride + wheels_[w].radius;
        // Heights above the ground until the centre of gravity is known.
        wheels_[w].localPosition.y = wheels_[w].radius;
    }

    // 6. and 7. Centre of gravity height over the sprung body, the unsprung parts, the
    // ballast and the fuel load, all measured from the ground.
    PModel multibody;
    const PModel* model = LoadMultibodyFile(params.physicalModelPath.CStr(), multibody) ? &multibody : nullptr;
    float unsprungMass = 0.0f;
    float unsprungHeight = 0.0f;
    GetUnsprungMass(model, unsprungMass, unsprungHeight);
    float unused = 0.0f;
    float ballastHeight = 0.0f;
    GetBallastHeight(model, unused, ballastHeight);
    const float fuelLoad = value(kSettingFuel) * kFuelDensity + 1.0f;
    const float fuelHeight = meanRideHeight + static_cast<float>(params.fuelTankPos[1]);
    const float sprungMass = std::max(0.0f, carMass - unsprungMass);
    const float sprungHeight = meanRideHeight + static_cast<float>(params.cgHeight);
    const float massSum = sprungMass + unsprungMass + handicapWeight_ + fuelLoad;
    const float momentSum = sprungMass * sprungHeight + unsprungMass * unsprungHeight +
                            handicapWeight_ * ballastHeight + fuelLoad * fuelHeight;
    centreOfGravity_.y = massSum > 0.0f ? momentSum / massSum : sprungHeight;
    graphics_.refOffset[0] = centreOfGravity_.x;
    graphics_.refOffset[1] = -centreOfGravity_.y;
    graphics_.refOffset[2] = centreOfGravity_.z;
    if (controller_ == kControllerLocalPlayer && HDVehicle::Get().chassis) {
        // The detailed model's car is drawn at its reference point: the car's origin, lifted
        // by the graphical offset, seen from the model's centre of gravity. The player's
        // position is taken at that point already (the copy from the detailed model), so
        // the drawing stands at the position itself; a second offset would draw the car
        // away from where the model runs it.
        std::fill(graphics_.refOffset, graphics_.refOffset + 3, 0.0f);
    }
    rideReference_ = centreOfGravity_.y;
    for (int w = 0; w < 4; ++w)
        rideReference_ += fractions[w] * 0.75f * wheelValue(w, kItemRideHeight);
    baseRideReference_ = rideReference_;
    currentRideReference_ = rideReference_;
    lastBackfireTime_ = 0.0f;
    // From here on the wheels stand in the body frame, whose origin is the centre of
    // gravity.
    for (SimpleWheel& wheel : wheels_) {
        wheel.localPosition.x -= centreOfGravity_.x;
        wheel.localPosition.z -= centreOfGravity_.z;
    }

    // 8. Springs and dampers, evened out towards their four-wheel means.
    float springs[4];
    float slow[4];
    float fast[4];
    for (int w = 0; w < 4; ++w) {
        const WheelParams& wp = params.wheels[w];
        springs[w] = wheelValue(w, kItemSpring) * static_cast<float>(wp.springMult);
        slow[w] = (wheelValue(w, kItemSlowBump) + wheelValue(w, kItemSlowRebound)) * static_cast<float>(wp.damperMult) * 0.5f;
        fast[w] = (wheelValue(w, kItemFastBump) + wheelValue(w, kItemFastRebound)) * static_cast<float>(wp.damperMult) * 0.5f;
    }
    const float even = static_cast<float>(params.aiEvenSuspension);
    for (float* values : {springs, slow, fast}) {
        const float mean = (values[0] + values[1] + values[2] + values[3]) * 0.25f;
        for (int w = 0; w < 4; ++w)
            values[w] += (mean - values[w]) * even;
    }

    // 9. Wheel records.
    const float springShare = static_cast<float>(params.aiSpringRate);
    for (int w = 0; w < 4; ++w) {
        SimpleWheel& wheel = wheels_[w];
        const TireWheelParams& tyre = compound ? compound->wheels[w] : kDefaultTyre;
        wheel.Reset();
        wheel.gripLevel = 1.0f;
        wheel.brakeTemperature = Weather::ambientTemperature + kSimpleKelvinOffset;
        wheel.wheelDiameter = 2.0f * wheel.radius;
        wheel.inverseWheelDiameter = SafeReciprocal(wheel.wheelDiameter, "wheel diameter");
        wheel.passLength = tickLength_;
        wheel.contactDistance[0] = wheel.contactDistance[1] = SimpleWheel::kNoContact;
        const float tyreRate = static_cast<float>(tyre.GetSpringRate(wheelValue(w, kItemPressure)));
        const float suspensionRate = springs[w];
        const float rateSum = tyreRate + suspensionRate;
        const float seriesRate = rateSum != 0.0f ? tyreRate * suspensionRate / rateSum : 0.0f;
        wheel.springRate = seriesRate * springShare;
        wheel.damping = slow[w] * static_cast<float>(params.aiDamperSlow) + fast[w] * static_cast<float>(params.aiDamperFast);
        wheel.suspensionShare = rateSum != 0.0f ? tyreRate / rateSum : 1.0f;
        // The springs carry their share of the static load at rest, the direct load
        // transfer the rest; together the car stands at its centre-of-gravity height.
        const float restDeflection = wheel.staticLoad * SafeReciprocal(seriesRate, "wheel spring rate");
        wheel.mountHeight = wheel.radius - centreOfGravity_.y - restDeflection;
        wheel.localPosition.y = wheel.mountHeight + restDeflection * wheel.suspensionShare;
        const float toe = value(w < 2 ? kSettingFrontToeIn : kSettingRearToeIn);
        wheel.toe = (w & 1) ? -toe : toe;
        const float camber = wheelValue(w, kItemCamber);
        wheel.camber = (w & 1) ? camber : -camber;
        graphics_.wheelToe[w] = wheel.toe;
        graphics_.wheelCamber[w] = wheel.camber;
        wheel.baseInertia = static_cast<float>(params.wheels[w].spinInertia);
        wheel.inertia = wheel.baseInertia;
        wheel.inverseInertia = SafeReciprocal(wheel.baseInertia, "wheel spin inertia");
    }

    // 10. Direct load transfer: the share of the body's forces that the tyres take at
    // once rather than through the springs, split over the wheelbase and the track.
    const float direct = 1.0f - springShare;
    const float wheelbase = (wheels_[2].localPosition.z + wheels_[3].localPosition.z - wheels_[0].localPosition.z -
                             wheels_[1].localPosition.z) * 0.5f;
    const float track = (wheels_[0].localPosition.x - wheels_[1].localPosition.x + wheels_[2].localPosition.x -
                         wheels_[3].localPosition.x) * 0.5f;
    const float pitchShare = direct * 0.5f * SafeReciprocal(wheelbase, "wheelbase");
    const float rollShare = direct * 0.5f * SafeReciprocal(track, "track");
    for (int w = 0; w < 4; ++w) {
        const bool front = w < 2;
        const bool left = (w & 1) == 0;
        wheels_[w].loadShare = Vec3(-direct * fractions[w], front ? -pitchShare : pitchShare, left ? -rollShare : rollShare);
    }

    // 11. Fuel.
    fuel_ = value(kSettingFuel);
    fuelCapacity_ = maximum(kSettingFuel);
    inverseFuelCapacity_ = SafeReciprocal(fuelCapacity_, "fuel capacity");
    fuelRate_ = static_cast<float>(gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier).Get()) *
                static_cast<float>(params.fuelConsumption) * gPlayerFile[pf::AIAdditionalFuelMult].Get() *
                Weather::fuelMultiplier * compoundWeatherFactors_[VehicleParams::kAIFuelMult];
    fuelEstimate_ = static_cast<float>(params.fuelEstimate);

    // 12. Mass and inertia.
    baseMass_ = carMass;
    mass_ = fuel_ * kFuelDensity + carMass + handicapWeight_;
    inverseMass_ = SafeReciprocal(mass_, "mass");
    inertia_ = Vec3(static_cast<float>(params.inertia[0]), static_cast<float>(params.inertia[1]),
                    static_cast<float>(params.inertia[2]));
    inverseInertia_ = Vec3(SafeReciprocal(inertia_.x, "pitch inertia"), SafeReciprocal(inertia_.y, "yaw inertia"),
                           SafeReciprocal(inertia_.z, "roll inertia"));
    // The stabilisation takes its share off the turning torques.
    torqueScale_ = Vec3(1.0f - static_cast<float>(params.aiTorqueStab[0]), 1.0f - static_cast<float>(params.aiTorqueStab[1]),
                        1.0f - static_cast<float>(params.aiTorqueStab[2]));

    // 13. Steering.
    maxSteerAngle_ = maximum(kSettingSteeringLock);
    graphics_.maxSteerAngle = maxSteerAngle_;

    // 14. Anti-roll bars.
    frontAntiRollRate_ = static_cast<float>(params.GetFrontAntiSwayRate(value(kSettingFrontAntiRoll)));
    rearAntiRollRate_ = static_cast<float>(params.GetRearAntiSwayRate(value(kSettingRearAntiRoll)));
    antiRollGain_ = springShare * 0.25f * (rearAntiRollRate_ + springs[0]);

    // 15. Engine.
    drivetrainInertia_ = static_cast<float>(params.clutchInertia + params.engineInertia);
    inverseDrivetrainInertia_ = SafeReciprocal(drivetrainInertia_, "drivetrain inertia");
    maxEngineSpeed_ = value(kSettingRevLimit);
    idleEngineSpeed_ = static_cast<float>((params.idleRPMLogic[0] + params.idleRPMLogic[1]) * 0.5);
    revLimitCutReload_ = static_cast<float>(params.revLimitDuration);
    speedLimiterCut_ = static_cast<float>(params.speedLimitDuration);
    driveLayout_ = std::clamp(params.wheelDrive, 0, 2);
    frontDriveShare_ = params.fourWDFrontBias;
    rearDriveShare_ = params.fourWDRearBias;
    speedLimiterAvailable_ = params.speedLimiter ? 1 : 0;
    launchAidPresent_ = params.launchEfficiency > 0.0 ? 1 : 0;
    const float launchLow = static_cast<float>(params.launchRPMLogic[0]);
    const float launchHigh = static_cast<float>(params.launchRPMLogic[1]);
    launchEngineSpeed_ = launchLow + (launchHigh - launchLow) * gRandomSource.NextUniform();
    launchEngineSpeed_ = std::min(std::max(launchEngineSpeed_, idleEngineSpeed_), maxEngineSpeed_);
    launchSpeedCap_ = launchHigh;
    starterTimeBase_ = static_cast<float>(params.starterTiming[0]);
    starterTimeRandom_ = static_cast<float>(params.starterTiming[1]);
    starterLead_ = static_cast<float>(params.starterTiming[2]);
    sounds_.SetEngineSpeedRange(maxEngineSpeed_ * 1.02f, static_cast<float>(params.idleRPMLogic[0]) * 0.94f);

    // 16. Torque table.
    torqueTable_.Resize(TorqueTable::EntryCountFor(maxEngineSpeed_));
    // A torque beyond what a float holds would carry infinities and NaN into every step;
    // such an engine gives no torque at all, and the trace says which file it was.
    bool torqueHeld = true;
    for (int32_t i = 0; i < torqueTable_.GetCount(); ++i) {
        double brakeTorque = 0.0;
        double throttleTorque = 0.0;
        params.GetTorque(i * static_cast<double>(TorqueTable::kSpeedStep), brakeTorque, throttleTorque);
        torqueTable_[i].closed = static_cast<float>(brakeTorque - params.clutchFriction);
        torqueTable_[i].extra = static_cast<float>(throttleTorque - brakeTorque);
        torqueHeld = torqueHeld && std::isfinite(torqueTable_[i].closed) && std::isfinite(torqueTable_[i].extra);
    }
    if (!torqueHeld) {
        TRACE(1, "Engine file %s gives torques beyond what the simple model holds; its cars run without engine torque",
              params.enginePath.CStr());
        for (int32_t i = 0; i < torqueTable_.GetCount(); ++i)
            torqueTable_[i] = TorqueTable::Entry{};
    }

    // 17. Gearbox.
    gear_ = 0;
    pendingGear_ = -2;
    forwardGearCount_ = std::clamp(params.forwardGears, 0, kMaxGears - 1);
    for (int g = 0; g < kMaxGears; ++g)
        gearRatios_[g] = g <= forwardGearCount_ ? static_cast<float>(setup.GetGearRatio(kRowReverseGear + g)) : 0.0f;
    upshiftTime_ = static_cast<float>(params.upshiftClutchTime * 0.4 + params.upshiftDelay);
    downshiftTime_ = static_cast<float>(params.downshiftClutchTime * 0.4 + params.downshiftDelay);
    upshiftSpeed_ = maxEngineSpeed_ * static_cast<float>(params.upshiftAlgorithm[0]);
    if (params.upshiftAlgorithm[1] > 0.0)
        upshiftSpeed_ = static_cast<float>(params.upshiftAlgorithm[1]) +
                        (maxEngineSpeed_ - static_cast<float>(setup.GetSetting(kSettingRevLimit).base));
    const float lowest = idleEngineSpeed_ * 1.03f;
    const float spread = gearRatios_[forwardGearCount_] - gearRatios_[1];
    const float d0 = static_cast<float>(params.downshiftAlgorithm[0]);
    const float d1 = static_cast<float>(params.downshiftAlgorithm[1]);
    for (int g = 0; g < kMaxGears; ++g) {
        downshiftSpeeds_[g] = lowest;
        if (g < 2 || g > forwardGearCount_)
            continue;
        const float q = spread != 0.0f ? (gearRatios_[g - 1] - gearRatios_[1]) / spread : 1.0f;
        const float step = gearRatios_[g - 1] != 0.0f ? gearRatios_[g] / gearRatios_[g - 1] : 0.0f;
        // The algorithm's values are fractions of the upshift speed; the idle floor is an
        // engine speed, so it bounds the product rather than the fraction.
        downshiftSpeeds_[g] = std::max(lowest, ((d0 - d1) * q + d1) * step * upshiftSpeed_);
    }
    for (int g = 1; g <= forwardGearCount_; ++g)
        if (gearRatios_[g] == 0.0f)
            SafeReciprocal(gearRatios_[g], "gear ratio");

    // 18. Brakes.
    const auto axle = [&](int first) {
        const WheelParams& a = params.wheels[first];
        const WheelParams& b = params.wheels[first + 1];
        return static_cast<float>((a.brakeTorque + b.brakeTorque) * 0.5);
    };
    const auto cooling = [&](int first) {
        const WheelParams& a = params.wheels[first];
        const WheelParams& b = params.wheels[first + 1];
        const double slope = (a.brakeDuctCooling + b.brakeDuctCooling) * 0.5;
        const double base = (a.brakeCooling[0] + b.brakeCooling[0]) * 0.5;
        return static_cast<float>(value(kSettingBrakeDucts) * slope + base);
    };
    const float rearShare = value(kSettingRearBrakeBias);
    frontBrakeGain_ = axle(0) * (1.0f - rearShare);
    rearBrakeGain_ = axle(2) * rearShare;
    frontBrakeBase_ = 0.0f;
    rearBrakeBase_ = 0.0f;
    frontBrakeCooling_ = cooling(0);
    rearBrakeCooling_ = cooling(2);
    const auto axleMean = [&](int first, double WheelParams::*field) {
        return static_cast<float>((params.wheels[first].*field + params.wheels[first + 1].*field) * 0.5);
    };
    frontBrakeHeat_ = axleMean(0, &WheelParams::brakeHeating);
    rearBrakeHeat_ = axleMean(2, &WheelParams::brakeHeating);
    frontBrakeCoolingSlope_ =
        static_cast<float>((params.wheels[0].brakeCooling[1] + params.wheels[1].brakeCooling[1]) * 0.5);
    rearBrakeCoolingSlope_ =
        static_cast<float>((params.wheels[2].brakeCooling[1] + params.wheels[3].brakeCooling[1]) * 0.5);
    for (int w = 0; w < 4; ++w) {
        const float torque = w < 2 ? frontBrakeGain_ : rearBrakeGain_;
        wheels_[w].inverseBrakeTorque = torque != 0.0f ? 1.0f / torque : 0.0f;
    }

    // 19. Aerodynamics at the setup's settings, placed relative to the centre of gravity.
    const AeroForces fenderLeft = params.GetFenderForces(0, value(kSettingLeftFenderFlare));
    const AeroForces fenderRight = params.GetFenderForces(1, value(kSettingRightFenderFlare));
    const AeroForces frontWing = params.GetFrontWingForces(value(kSettingFrontWing), meanRideHeight);
    const AeroForces rearWing = params.GetRearWingForces(value(kSettingRearWing));
    const AeroForces body = params.GetBodyForces(value(kSettingBrakeDucts), value(kSettingRadiator), meanRideHeight);
    const float diffuserLift = params.GetDiffuserLift(meanRideHeight);
    const auto armOf = [&](const double centre[3]) { return static_cast<float>(centre[2]) - centreOfGravity_.z; };
    struct Part {
        AeroForces forces;
        float arm;
    };
    const Part parts[5] = {{fenderLeft, armOf(params.fenders[0].center)},
                           {fenderRight, armOf(params.fenders[1].center)},
                           {frontWing, armOf(params.frontWing.center)},
                           {rearWing, armOf(params.rearWing.center)},
                           {body, armOf(params.body.center)}};
    dragCoefficients_ = Vec3();
    float downforce = 0.0f;
    float armSum = 0.0f;
    for (const Part& part : parts) {
        dragCoefficients_ = dragCoefficients_ + Vec3(part.forces.side, part.forces.vertical, part.forces.drag);
        downforce -= part.forces.lift;
        armSum -= part.forces.lift * part.arm;
    }
    const float diffuserArm = armOf(params.diffuser.center);
    downforce -= diffuserLift;
    armSum -= diffuserLift * diffuserArm;
    downforceCoefficient_ = downforce;
    float arm = downforce != 0.0f ? armSum / downforce : 0.0f;
    arm += (static_cast<float>(params.aiDownforceZArm) - arm) * static_cast<float>(params.aiDownforceBias);
    downforceArm_ = arm;
    undamagedDrag_ = dragCoefficients_.z;
    undamagedDownforce_ = downforceCoefficient_;
    bareDownforce_ = -(body.lift + diffuserLift);
    wakeAirVelocity_ = Vec3();

    // 20. Damage: a detachable part given at (0, 0, 0) stands where its graphics instance
    // is (the car's meshes are loaded before its session starts); every part's position
    // then follows the body offset.
    damageData_ = params.damage;
    const Vec3 offset(graphics_.refOffset[0], graphics_.refOffset[1], graphics_.refOffset[2]);
    const auto shift = [&offset](float position[3]) {
        position[0] += offset.x;
        position[1] += offset.y;
        position[2] += offset.z;
    };
    const auto fromInstance = [](float position[3], const PartRecord& part) {
        if (part.instance && position[0] == 0.0f && position[1] == 0.0f && position[2] == 0.0f)
            std::copy(part.position, part.position + 3, position);
    };
    fromInstance(damageData_.frontWingPos, graphics_.frontWing);
    fromInstance(damageData_.rearWingPos, graphics_.rearWing);
    for (int i = 0; i < VehicleDamageParams::kPartCount && i < VehGraphics::kBodyPartCount; ++i)
        fromInstance(damageData_.partPos[i], graphics_.bodyParts[i]);
    shift(damageData_.frontWingPos);
    shift(damageData_.rearWingPos);
    for (auto& position : damageData_.partPos)
        shift(position);

    // 21. Collision points from the definition's feelers, in the body frame. A feeler left
    // at (0, 0, 0) stands on the box of the car's drawn body, wheels and wings.
    const float groundInGraphics = referenceHeight_ - meanRideHeight;
    const bool drawn = HasDrawnBox(graphics_);
    contactRadius_ = 0.0f;
    for (int i = 0; i < VehicleParams::kFeelerCount; ++i) {
        const float* given = params.feelers[i];
        float feeler[3] = {given[0], given[1], given[2]};
        if (feeler[0] == 0.0f && feeler[1] == 0.0f && feeler[2] == 0.0f) {
            if (!drawn) { // nothing drawn to measure: the point stays at the centre
                bodyPoints_[i] = Vec3();
                continue;
            }
            DefaultFeeler(i, graphics_, params.feelerFlags, feeler);
        }
        Vec3 point(feeler[0] - centreOfGravity_.x, feeler[1] - groundInGraphics - centreOfGravity_.y,
                   feeler[2] - centreOfGravity_.z);
        if (params.feelersAtCGHeight && i < 8)
            point.y = 0.0f;
        bodyPoints_[i] = point;
        contactRadius_ = std::max(contactRadius_, point.Length());
    }
    contactRadius_ += 0.1f;
    // The sweep marker is the body origin, which lies inside every car; each collision
    // segment runs from it to its point.
    bodyPoints_[kMarkerPoint] = Vec3();
    CreateCollisionPoints();

    // 22. Undertray points, 1 m higher, around the axle centres when given per corner.
    const Vec3 frontAxle = (wheels_[0].localPosition + wheels_[1].localPosition) * 0.5f;
    const Vec3 rearAxle = (wheels_[2].localPosition + wheels_[3].localPosition) * 0.5f;
    for (int i = 0; i < VehicleParams::kUndertrayPoints; ++i) {
        const double* point = params.undertray[i];
        Vec3 base;
        if (params.fourCornerUndertray && i < 4)
            base = i < 2 ? frontAxle : rearAxle;
        undertrayPoints_[i] = Vec3(base.x + static_cast<float>(point[0]), static_cast<float>(point[1]) + 1.0f,
                                   base.z + static_cast<float>(point[2]));
    }

    // 23. Counters, the random seed, top wheel speed and failures.
    contactCount_ = 0;
    damageCount_ = 0;
    randomSeed_ = gRandomSource.NextInt();
    topWheelSpeed_ = maxEngineSpeed_ * SafeReciprocal(gearRatios_[forwardGearCount_], "top gear ratio");
    spinReference_ = maxEngineSpeed_ > 0.0f ? maxEngineSpeed_ : 1.0f;
    SetupFailures(params);
    graphics_.SetRadiatorCover(damageData_.radiatorCoverInstance);
    graphics_.FindActivationInstances(damageData_.deactivateInstance, damageData_.activateInstance);

    // 24. Sessions that switch damage looks off.
    if (gGame.IsMode10OrNetFlagged())
        std::fill(std::begin(graphics_.damageLooks), std::end(graphics_.damageLooks), 0.0f);
    appliedGear_ = -2;
}

} // namespace tarn
