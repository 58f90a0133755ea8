// Tyre contact and grip of the detailed model: where the tyre (two intersecting balls)
// touches a small lattice of ground points, the normal load, the slip and the friction
// force from the compound's slip curves, a static anchor that holds a slow tyre in
// place, camber thrust and rolling resistance.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/World/hattree.h"

namespace tarn {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
// Beyond this |n . axle| the axle lies along the normal: the wheel lies on its side.
constexpr double kSideways = 0.99609375;
// The floor keeps the lattice from shrinking under narrow tyres: a tube radius of 0.1 would give
// 0.141, so 0.22 is used and the lattice spans 0.66.
constexpr double kMinLatticeSpacing = 0.22;
constexpr double kQueryLift = 0.1;
// A lattice point with no ground is set this far below the query height, so its triangles fall
// steeply away from the tyre.
constexpr double kHoleDepth = 100.0;
// The static anchor lets go at this creep or sliding speed; its spring.
constexpr double kAnchorCreep = 0.03;
constexpr double kAnchorHalfCreep = 0.015;
constexpr double kAnchorSlide = 5.0;
constexpr double kAnchorStiffness = 110000.0;
constexpr double kResistanceSpeed = 50.0;

// With a start triangle the quick search runs from there, without one the general search. A null
// result means no surface, and the height is then not to be used.
const HatTriangle* Query(double x, double y, double z, const HatTriangle* start, double& height)
{
    HatQuery query;
    query.x = x;
    query.y = y;
    query.z = z;
    query.maxRise = 0.0;
    query.bestDistance = HatQuery::kFarDistance;
    query.triangle = start;
    const HatTriangle* found = start ? HatTree::FindSurfaceQuick(query) : HatTree::FindSurface(query);
    height = query.height;
    return found;
}

Vec3d Column(const Matrix33d& m, int c) { return Vec3d(m[0][c], m[1][c], m[2][c]); }

// A zero vector comes back unchanged, which avoids a division by zero but means the result is not
// always of unit length.
Vec3d Normalised(const Vec3d& v)
{
    const double length = v.Length();
    return length > 0.0 ? v / length : v;
}

} // namespace

// Scales the friction limit in UpdateGrip by session. The odd decimals are single-precision values
// widened to double, and session types not listed get exactly 1.
double HDVehicle::SessionGripFactor(int32_t sessionType)
{
    switch (sessionType) {
    case kSessionOpenPractice:
    case kSessionQualify:
        return 1.0099999904632568;
    case kSessionPractice1:
        return 0.9900000095367432;
    case kSessionWarmup:
        return 1.0049999952316284;
    default:
        return 1.0;
    }
}

// Weight of the tractive curve against the braking curve. From speed 1 upward it is all or
// nothing; below that both cases run towards 0.5 at standstill, so the force does not jump when
// the direction of travel flips. At speed 0.6 it gives 0.2 braking and 0.8 otherwise.
double HDWheel::TractiveShare(double forwardSpeed, bool braking)
{
    const double speed = std::fabs(forwardSpeed);
    if (speed >= 1.0)
        return braking ? 0.0 : 1.0;
    return braking ? (1.0 - speed) * 0.5 : (1.0 + speed) * 0.5;
}

// Adds camber thrust to a lateral force. Up to the optimum camber the sine carries the sign of the
// camber itself; past it the cosine term starts at the full thrust and is even in camber, so the
// sign has to be applied by hand.
double HDWheel::CamberLateralForce(double lateral, double thrust, double camber) const
{
    const double size = std::fabs(camber);
    if (size < optimumCamber)
        return lateral - std::sin(camberFactor * camber) * thrust;
    if (size < HDWheel::kRightAngle) {
        const double beyond = (std::cos((size - optimumCamber) * beyondOptimumFactor) + 1.0) * 0.5 * thrust;
        return camber > 0.0 ? lateral - beyond : lateral + beyond;
    }
    return lateral;
}

// Runs once per step for a wheel: finds the contact, then load, slip and friction, and adds the
// forces to the wheel body. It carries two things to the next step, the ground triangle that
// starts the next search and the static anchor, so each exit without contact must free the anchor.
void HDWheel::UpdateGrip(double time)
{
    // Cleared before the early returns, so a wheel off the ground reports no load, grip or heat
    // from the step before.
    load = slidingSpeed = frictionLimit = adhesion = slidingHeat = lateralForce = deflection = 0.0;
    surfaceGrip = 1.0;
    groundUnder = false;
    if (detached || !wheelBody) {
        groundTriangle = nullptr;
        anchor.Free();
        return;
    }
    PModel::Body& body = *wheelBody;
    const Vec3d hub = body.position;

    // The tyre's shape: the axle turned upward and the wheel plane's up direction.
    Vec3d axle = Column(body.orientation, 0);
    // The upward axle end decides where the second ball sits and which way the contact frame
    // points, so a left and a right wheel are handled alike.
    if (axle.y < 0.0)
        axle = -axle;
    Vec3d up;
    const Vec3d across = Vec3d(0.0, 1.0, 0.0).Cross(axle);
    const double acrossLength = across.Length();
    // The length is the sine of the angle between axle and vertical. Near zero the wheel lies flat
    // and no up direction follows from it, so fixed axes are used.
    if (!(acrossLength > 1e-12)) {
        axle = Vec3d(0.0, 1.0, 0.0);
        up = Vec3d(0.0, 0.0, 1.0);
    } else {
        up = axle.Cross(across / acrossLength);
        if (up.y < 0.0)
            up = -up;
    }
    const double radius = GetEffectiveRadius();
    const double rho = tubeRadius;
    SpherePair pair;
    const double outer = 2.0 * rho + 1.0;
    if (radius > rho) {
        pair.centre[0] = hub;
        pair.radius[0] = radius;
        // The radius is chosen so both balls have the same cross-section one tube radius below the
        // hub along the axle, where they meet in a circle. With radius 0.3 and tube 0.1 the second
        // ball is sqrt(0.09 - 0.01 + 1.44) = 1.233, and both sections there measure 0.283.
        pair.radius[1] = std::sqrt(radius * radius - rho * rho + outer * outer);
    } else {
        // When the tube is at least as large as the wheel radius, the ball is raised so that its
        // lowest point still lies one radius below the hub.
        pair.centre[0] = hub + up * (rho - radius);
        pair.radius[0] = rho;
        pair.radius[1] = outer;
    }
    pair.centre[1] = hub + axle * (rho + 1.0);
    pair.boundCentre = pair.centre[0];
    pair.boundRadiusSquared = pair.radius[0] * pair.radius[0];

    // The ground lattice around the estimated contact point.
    const Vec3d estimate = hub - up * radius;
    const double spacing = std::max(rho * kSqrt2, kMinLatticeSpacing);
    const double cell = 3.0 * spacing;
    // Snapping to whole cells fixes the lattice to the world, so the sampled points do not slide
    // along with the wheel. Floor also works for negative positions: -1.0 with a cell of 0.66
    // starts at -1.32.
    const double x0 = std::floor(estimate.x / cell) * cell;
    const double z0 = std::floor(estimate.z / cell) * cell;
    const double yq = hub.y + kQueryLift;
    double height = 0.0;
    // Only a wheel without a remembered triangle needs this general search; otherwise last step's
    // triangle seeds the corner queries.
    if (!groundTriangle)
        groundTriangle = Query(hub.x, yq, hub.z, nullptr, height);
    const HatTriangle* corners[4];
    const HatTriangle* previous = groundTriangle;
    // Bit 0 of k picks the x side and bit 1 the z side. Each corner starts from the one found
    // before it, and falls back to the general search if that one was null.
    for (int k = 0; k < 4; ++k) {
        corners[k] = Query(x0 + (k & 1) * cell, yq, z0 + (k >> 1) * cell, previous, height);
        previous = corners[k];
    }
    Vec3d points[4][4]; // [j][i]: z row, x column
    const HatTriangle* found[4][4];
    const TerrainMaterial* sineMaterial = nullptr;
    double sineX[4] = {}, sineZ[4] = {};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const double x = x0 + i * spacing, z = z0 + j * spacing;
            // Each point starts from the corner of its own half, which keeps the quick search
            // short.
            const HatTriangle* start = corners[(i >= 2 ? 1 : 0) + (j >= 2 ? 2 : 0)];
            const HatTriangle* triangle = Query(x, yq, z, start, height);
            found[j][i] = triangle;
            double y = yq - kHoleDepth;
            if (triangle) {
                y = height;
                const TerrainMaterial* material = triangle->material;
                if (material && material->bumpAmplitude != 0.0f) {
                    // The bump's sines repeat along the rows and columns of one material.
                    if (material != sineMaterial) {
                        // The sines are worked out again only when the material changes, so
                        // neighbouring points of one material share them.
                        sineMaterial = material;
                        for (int k = 0; k < 4; ++k) {
                            sineX[k] = std::sin(material->bumpWaveNumber * (x0 + k * spacing));
                            sineZ[k] = std::sin(material->bumpWaveNumber * (z0 + k * spacing));
                        }
                    }
                    y += material->bumpAmplitude * (sineX[i] + sineZ[j]);
                }
            }
            points[j][i] = Vec3d(x, y, z);
            groundUnder = groundUnder || triangle != nullptr;
        }
    }

    // The deepest penetration among the lattice triangles within the tyre's reach.
    const double sumReach = (1.0 + kSqrt2) * spacing;
    // The reach is tested along the two diagonals, as x + z and x - z. A lattice square covers two
    // spacings of the sum and one either side of the difference, so a square is skipped only if
    // its whole range misses the reach.
    const double gSum = estimate.x + estimate.z, gDifference = estimate.x - estimate.z;
    double deepest = 0.0;
    Vec3d contact;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const double sum = points[j][i].x + points[j][i].z;
            const double difference = points[j][i].x - points[j][i].z;
            if (sum > gSum + sumReach || sum + 2.0 * spacing < gSum - sumReach ||
                difference - spacing > gDifference + sumReach || difference + spacing < gDifference - sumReach)
                continue;
            const Vec3d& p00 = points[j][i];
            const Vec3d& p10 = points[j][i + 1];
            const Vec3d& p01 = points[j + 1][i];
            const Vec3d& p11 = points[j + 1][i + 1];
            Vec3d nearest;
            // Each square is split along its p00 to p11 diagonal. Since the deepest value starts
            // at zero, triangles that do not touch are never taken.
            double depth = TriangleSphereContact(p00, p10, p11, pair, true, nearest);
            if (depth > deepest) {
                deepest = depth;
                contact = nearest;
            }
            depth = TriangleSphereContact(p00, p11, p01, pair, true, nearest);
            if (depth > deepest) {
                deepest = depth;
                contact = nearest;
            }
        }
    }
    deflection = deepest;
    // Negated so that a depth that is not a number also counts as no contact.
    if (!(deepest > 0.0)) {
        anchor.Free();
        return;
    }

    // The contact: its normal, the triangle under it and the load.
    const Vec3d n = Normalised(hub - contact);
    const HatTriangle* under = Query(contact.x, yq, contact.z, groundTriangle, height);
    // If the query misses at the contact itself, the first triangle found in the lattice supplies
    // the material instead.
    for (int j = 0; j < 4 && !under; ++j)
        for (int i = 0; i < 4 && !under; ++i)
            under = found[j][i];
    if (!under) {
        deflection = 0.0;
        anchor.Free();
        return;
    }
    groundTriangle = under;
    // A spring less a damper: the velocity along the normal is positive when the wheel moves away
    // from the ground, which lowers the load.
    const double normalLoad = verticalRate * deflection - damper * body.velocity.Dot(n);
    // The ground cannot pull on the tyre, so a fast rebound counts as no contact although the
    // deflection is still reported.
    if (normalLoad < 0.0) {
        anchor.Free();
        return;
    }
    load = normalLoad;

    // The contact frame: forward f and lateral s on the ground.
    Vec3d forward, lateral;
    const double axleOnNormal = n.Dot(axle);
    if (std::fabs(axleOnNormal) <= kSideways) {
        forward = Normalised(axle.Cross(n));
        lateral = n.Cross(forward);
    } else {
        // The wheel lies on its side: its own z axis gives the frame.
        lateral = Normalised(n.Cross(Column(body.orientation, 2)));
        forward = lateral.Cross(n);
    }
    // Rounding can push the dot product slightly past 1, where asin would return NaN; hence the
    // clamp.
    const double camber = std::asin(std::clamp(axleOnNormal, -1.0, 1.0));
    roadCamber = camber;

    // Slip.
    const Vec3d patch = contact - n * (deflection * 0.5);
    const Vec3d patchVelocity = body.velocity + body.angularVelocity.Cross(patch - hub);
    const double slipLateral = patchVelocity.Dot(lateral);
    const double slipForward = patchVelocity.Dot(forward);
    const double sliding = std::sqrt(slipLateral * slipLateral + slipForward * slipForward);
    slidingSpeed = sliding;
    const double forwardSpeed = body.velocity.Dot(forward);
    const double lateralSpeed = body.velocity.Dot(lateral);
    const double speed = std::sqrt(forwardSpeed * forwardSpeed + lateralSpeed * lateralSpeed);
    groundSpeed = speed;
    // At low speed a fixed factor replaces 1 / speed, so the slip stays finite as the car stops.
    double k = inverseCamberFactorBase;
    if (speed >= camberFactorBase) {
        k = 1.0 / speed;
        anchor.Free();
    }
    const double sigmaLateral = k * slipLateral, sigmaForward = k * slipForward;
    const double sigma = std::sqrt(sigmaLateral * sigmaLateral + sigmaForward * sigmaForward);
    // Share of the slip that is longitudinal, used to blend the lateral and longitudinal values
    // below: 0 is pure side slip, 1 pure braking or driving. Slips of 0.03 lateral and 0.04
    // forward give 0.57.
    const double w = sigma > 0.0 ? std::fabs(sigmaForward) / (std::fabs(sigmaForward) + std::fabs(sigmaLateral)) : 0.0;

    // Peak slip and the normalised grip of the curves.
    const double x = speedEffects[1] * speed + normalLoad;
    const double peakLateral = latPeak.At(x), peakForward = longPeak.At(x);
    const double peak = peakLateral + (peakForward - peakLateral) * w;
    const double gripLateral = latCurve ? latCurve->Evaluate(peak, sigma) : 0.0;
    // A patch that moves over the ground in the direction of travel belongs to a wheel turning too
    // slowly, which is braking.
    const bool braking = forwardSpeed * sigmaForward > 0.0;
    const double tractiveShare = TractiveShare(forwardSpeed, braking);
    const double brakingGrip = tractiveShare < 1.0 && brakingCurve ? brakingCurve->Evaluate(peak, sigma) : 0.0;
    const double tractiveGrip = tractiveShare > 0.0 && tractiveCurve ? tractiveCurve->Evaluate(peak, sigma) : 0.0;
    const double gripForward = brakingGrip + (tractiveGrip - brakingGrip) * tractiveShare;
    // Divided by the slip so that multiplying by each slip component later restores the size and
    // gives the direction. Grip 0.9 at slips 0.03 and 0.04 gives mu 18, hence forces of 0.54 and
    // 0.72 of the limit, 0.9 together.
    const double mu = sigma > 0.0 ? (gripLateral + (gripForward - gripLateral) * w) / sigma : 0.0;
    adhesion = std::min(1.0, mu * slopeFactor * peak);
    slidingHeat = (heatBaseTimesPeak + oneMinusHeatPeak * peak) * mu * slopeFactor;

    // The grip level and the friction limit.
    const double levelLateral = (dryLatGrip - dryMinusWetLatGrip * wetness) * edgeGrip;
    const double levelForward = (dryLongGrip - dryMinusWetLongGrip * wetness) * edgeGrip;
    const double level = levelLateral + (levelForward - levelLateral) * w;
    const TerrainMaterial* material = under->material;
    surfaceGrip = material ? material->GetGrip(static_cast<float>(wetness)) : 1.0;
    // Above this load the sensitivity stays constant, which keeps the cubic within its range,
    // while the limit still grows with the load.
    const double j = std::min(normalLoad, loadSensLimit);
    const double sensitivity = ((loadSens[0] * j + loadSens[1]) * j + loadSens[2]) * j + loadSens[3];
    double limit = surfaceGrip * level * HDVehicle::SessionGripFactor(gGame.GetSessionType()) * gripFactor *
                   normalLoad * sensitivity;
    // Grip falls with speed and is halved when the speed equals the first value; zero or less
    // switches the effect off.
    if (speedEffects[0] > 0.0)
        limit = limit * speedEffects[0] / (speed + speedEffects[0]);
    frictionLimit = limit;
    double forceLateral = -limit * mu * sigmaLateral;
    double forceForward = -limit * mu * sigmaForward;

    // The static anchor holds a slow tyre where it stands.
    if (!anchor.IsFree()) {
        if (spinRate != 0.0) {
            // Carries the anchor forward by the distance rolled since its last time stamp, so a
            // slowly rolling tyre is not dragged back to where it stood.
            anchor.point += forward * ((radius - deflection * 0.5) * spinRate * (time - anchor.time));
            anchor.time = time;
        }
        const Vec3d offset = anchor.point - contact;
        const double creep = offset.Length();
        if (creep >= kAnchorCreep || sliding >= kAnchorSlide) {
            anchor.Free();
        } else {
            // The spring fades to nothing towards both release speeds, so letting go causes no
            // jolt. Half of each speed leaves a quarter, 27500. The speed factor is positive here
            // because the anchor was freed at or above that speed.
            double stiffness = (1.0 - speed / camberFactorBase) * (1.0 - sliding / kAnchorSlide) * kAnchorStiffness;
            // Creep fades it too, from full at 0.015 to zero at 0.03; at 0.0225 half is left.
            if (creep > kAnchorHalfCreep)
                stiffness *= 2.0 - creep / kAnchorHalfCreep;
            const double heldLateral = stiffness * offset.Dot(lateral) + forceLateral;
            const double heldForward = stiffness * offset.Dot(forward) + forceForward;
            // The anchor may not hold more than friction allows. Past the limit it lets go and the
            // plain slip forces stand.
            if (heldLateral * heldLateral + heldForward * heldForward > limit * limit) {
                anchor.Free();
            } else {
                forceLateral = heldLateral;
                forceForward = heldForward;
            }
        }
    }
    if (anchor.IsFree()) {
        // A freed anchor is set down again at the present contact, ready for the next step.
        anchor.point = contact;
        anchor.time = time;
    }

    // Camber thrust and its loss of longitudinal grip.
    forceLateral = CamberLateralForce(forceLateral, camberThrust * limit * adhesion, camber);
    forceForward *= 1.0 - std::fabs(camber) * camberLongLoss;

    // The forces on the wheel body.
    AddBodyForce(body, n * normalLoad);
    const double materialResistance = material ? material->resistance : 0.0;
    // The material's part doubles between standstill and speed 50, being 1.5 times at 25, and the
    // whole grows with deflection.
    const double resistance =
        ((std::min(1.0, std::max(0.0, speed / kResistanceSpeed)) + 1.0) * materialResistance + rollingResistance) *
        deflection;
    const double spin = body.angularVelocity.Length();
    // Below a spin of 1 the vector is left unscaled, so the resisting torque fades out with the
    // rotation instead of flipping sign around zero.
    const Vec3d spinDirection = spin > 1.0 ? body.angularVelocity / spin : body.angularVelocity;
    body.torque -= spinDirection * resistance;
    // Applied at the contact and not at the hub, so the friction force also turns the wheel.
    body.AddForceAtPoint(contact, forward * forceForward + lateral * forceLateral);
    lateralForce = forceLateral;
}

} // namespace tarn
