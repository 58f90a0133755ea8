/*
 * Moves a head body that hangs on springs from the chassis, and reports how far it has strayed
 * from its rest pose. Load takes the body and rest pose and reads mass, limits and springs from a
 * text file; Settle then lets the head sink under gravity and shifts the springs so that this
 * balance becomes the zero offset. ApplySprings adds the spring forces to the head, and GetOffset
 * turns its pose into a scaled and, on request, limited offset. Without a head of positive mass
 * and inertia nothing is simulated and the offset stays zero.
 */
#include "App/Source/Dynamics/headphysics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr double kGravity = -9.81;
// Must stay half of kSettleStep: Settle evaluates the forces at the middle of each step.
constexpr double kSettleHalfStep = 0.00125;
constexpr double kSettleStep = 0.0025;
// At rest: speeds and, relative to the head's mass and smallest inertia, forces below these.
constexpr double kRestSpeedSquared = 1.0000000000000002e-10;
// Multiplied by the head's mass or smallest inertia, so the rest test is equally strict for light
// and heavy heads.
constexpr double kRestShare = 0.00001;

bool AllFinite(const double* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// The values of key when the line has all of them and every one is finite. A value that
// is not finite is refused with a trace line, and the key keeps what it had.
bool ReadValues(LineParser& parser, const char* key, double* out, int count, const char* fileName)
{
    // The line is read into a local buffer first, so a short or refused line leaves out untouched.
    // The buffer holds three values, so count must be 1 to 3.
    double v[3] = {};
    bool read = false;
    switch (count) {
    case 1:
        read = parser.ReadDoubles(key, &v[0]);
        break;
    case 2:
        read = parser.ReadDoubles(key, &v[0], &v[1]);
        break;
    default:
        read = parser.ReadDoubles(key, &v[0], &v[1], &v[2]);
        break;
    }
    if (!read)
        return false;
    if (!AllFinite(v, count)) {
        TRACE(1, "Head physics \"%s\": %s is not a finite value; ignored", fileName, key);
        return false;
    }
    std::copy(v, v + count, out);
    return true;
}

bool HeadphysicsReadVector(LineParser& parser, const char* key, Vec3d& out, const char* fileName)
{
    double v[3];
    if (!ReadValues(parser, key, v, 3, fileName))
        return false;
    out = Vec3d(v[0], v[1], v[2]);
    return true;
}

// When the limits are the wrong way round the low one wins, whereas std::clamp leaves that case
// undefined. With both limits at zero, as after Clear, the result is zero.
double Clamp(double x, double low, double high) { return std::max(low, std::min(x, high)); }

} // namespace

void HeadPhysics::Clear()
{
    head_ = nullptr;
    simulated_ = false;
    restPosition = restAngles = Vec3d();
    minPos = maxPos = minOri = maxOri = Vec3d();
    // Swapping with an empty vector gives the memory back, which clear() alone would not do. The
    // head body is merely let go of, not deleted.
    std::vector<HeadSpring>().swap(springs_);
}

void HeadPhysics::Load(PModel::Body* head, const char* fileName, const Vec3d& rest, const Vec3d& angles)
{
    Clear();
    head_ = head;
    restPosition = rest;
    restAngles = angles;
    if (!head_)
        return;
    // The file has to be read before the test below, because its HeadMass and HeadInertia lines
    // can change the values tested.
    ReadFile(fileName);
    // The settle divides by the head's mass and inertia, and the model lets a free body of
    // no mass stand: such a head is left out as if the car had none.
    simulated_ = head_->mass > 0.0 && head_->inertia.x > 0.0 && head_->inertia.y > 0.0 && head_->inertia.z > 0.0;
    if (!simulated_)
        TRACE(1, "Head physics \"%s\": the head has no mass or inertia; it does not move",
              fileName ? fileName : "");
}

void HeadPhysics::ReadFile(const char* fileName)
{
    KovUtility::BlowFishFile file;
    // Without a name or a readable file the head keeps its own mass, has no springs, and has
    // limits of zero.
    if (!fileName || !fileName[0] || !file.OpenRead(fileName, true))
        return;
    const Matrix33d restTurn = Matrix33d::FromEuler(restAngles);
    bool tooMany = false;
    LineParser parser;
    while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
        if (parser.ClassifyLine() != LineParser::kLineContent)
            continue;
        double v[3];
        if (ReadValues(parser, "HeadMass", v, 1, fileName)) {
            head_->mass = v[0];
            // An inverse of zero stands for a zero mass and avoids the division; Load then finds
            // the mass not positive and leaves the head out.
            head_->inverseMass = v[0] != 0.0 ? 1.0 / v[0] : 0.0;
        }
        Vec3d inertia;
        if (HeadphysicsReadVector(parser, "HeadInertia", inertia, fileName))
            head_->SetInertia(inertia);
        // Every key is tried on every content line; a line with another key leaves the value as it
        // was.
        HeadphysicsReadVector(parser, "MinPos", minPos, fileName);
        HeadphysicsReadVector(parser, "MaxPos", maxPos, fileName);
        Vec3d degrees;
        if (HeadphysicsReadVector(parser, "MinOri", degrees, fileName))
            minOri = degrees * kDegreesToRadians;
        if (HeadphysicsReadVector(parser, "MaxOri", degrees, fileName))
            maxOri = degrees * kDegreesToRadians;

        char kind[32] = {};
        if (parser.ReadStrings("Spring", kind, sizeof kind)) {
            int32_t k = HeadSpring::kNone;
            if (std::strcmp(kind, "SLIDING") == 0)
                k = HeadSpring::kSliding;
            else if (std::strcmp(kind, "NORMAL") == 0)
                k = HeadSpring::kNormal;
            else if (std::strcmp(kind, "FREEDAMPING") == 0)
                k = HeadSpring::kFreeDamping;
            if (k != HeadSpring::kNone) {
                // The warning is given once per file, and tooMany also makes the loop skip the
                // spring keys that follow, so they cannot overwrite the last accepted spring.
                if (springs_.size() >= static_cast<size_t>(kMaxSprings)) {
                    if (!tooMany)
                        TRACE(1, "Head physics \"%s\": more than %d springs; the rest are ignored", fileName,
                              kMaxSprings);
                    tooMany = true;
                } else {
                    if (springs_.size() == springs_.capacity())
                        springs_.reserve(springs_.size() + kSpringGrowth);
                    HeadSpring spring;
                    spring.kind = k;
                    springs_.push_back(spring);
                }
            }
            continue;
        }
        // The spring keys belong to the spring started last; without one they are ignored,
        // as after a refused "Spring" line past the limit.
        if (springs_.empty() || tooMany)
            continue;
        HeadSpring& spring = springs_.back();
        HeadphysicsReadVector(parser, "SpringDir", spring.direction, fileName);
        HeadphysicsReadVector(parser, "SpringHead", spring.headPoint, fileName);
        Vec3d body;
        // The file gives this point relative to the rest pose, so it is turned and shifted into
        // the chassis frame. With a rest position of (0, 1, 0) and no rest turn, (0, 0.1, 0)
        // becomes (0, 1.1, 0).
        if (HeadphysicsReadVector(parser, "SpringBody", body, fileName))
            spring.bodyPoint = restPosition + restTurn.Transform(body);
        if (ReadValues(parser, "SpringCollLen", v, 1, fileName))
            spring.collisionLength = v[0];
        if (ReadValues(parser, "SpringParams", v, 2, fileName)) {
            spring.stiffness = v[0];
            spring.damping = v[1];
        }
    }
}

void HeadPhysics::ApplySprings(const PModel::Body& chassis)
{
    if (!IsSimulated())
        return;
    PModel::Body& head = *head_;
    for (const HeadSpring& spring : springs_) {
        const Vec3d headArm = head.orientation.Transform(spring.headPoint);
        const Vec3d bodyArm = chassis.orientation.Transform(spring.bodyPoint);
        // Points from the head's end of the spring to the chassis end, so a positive stretch pulls
        // the head towards the chassis point. The velocity u below is taken the same way round,
        // which gives damping and stiffness matching signs.
        const Vec3d r = (chassis.position + bodyArm) - (head.position + headArm);
        const Vec3d u = PointVelocity(chassis, bodyArm) - PointVelocity(head, headArm);
        Vec3d n;
        if (spring.kind == HeadSpring::kSliding) {
            // A sliding spring acts along a direction fixed in the chassis and leaves the head
            // free across it; the other kinds act along the line between their ends.
            n = chassis.orientation.Transform(spring.direction);
        } else {
            const double length = r.Length();
            // Ends that coincide have no direction; the zero vector is kept, so there is no
            // division by zero and no force along the spring.
            n = length > 0.0 ? r * (1.0 / length) : r;
        }
        const double y = n.Dot(r);
        const double reach = spring.collisionLength;
        // Inside its collision length the spring is slack. A length of zero means that it acts at
        // any stretch.
        if (reach != 0.0 && std::fabs(y) < reach)
            continue;
        Vec3d force;
        if (spring.kind == HeadSpring::kFreeDamping) {
            // Damps relative motion in all directions, while the stiffness still acts only along
            // the spring.
            force = u * spring.damping + n * (spring.stiffness * y);
        } else {
            const double s = spring.damping * n.Dot(u) + spring.stiffness * y;
            // Past its collision length the spring only pushes the head back.
            if (reach != 0.0 && !((s > 0.0 && y > 0.0) || (s < 0.0 && y < 0.0)))
                continue;
            force = n * s;
        }
        // Only the head receives the force; the chassis is const here and feels no reaction.
        head.AddForceAtOffset(headArm, force);
    }
}

void HeadPhysics::AddGravityAndSprings(const PModel::Body& chassis)
{
    PModel::Body& head = *head_;
    // Force and torque are set rather than added to, so each evaluation starts clean and nothing
    // is left over from the half step before.
    head.force = Vec3d(0.0, head.mass * kGravity, 0.0);
    head.torque = Vec3d();
    ApplySprings(chassis);
}

bool HeadPhysics::Settle(const PModel::Body& chassis)
{
    if (!IsSimulated())
        return false;
    PModel::Body& head = *head_;
    const double forceLimit = (head.mass * kRestShare) * (head.mass * kRestShare);
    const double smallest = std::min({head.inertia.x, head.inertia.y, head.inertia.z});
    const double torqueLimit = (smallest * kRestShare) * (smallest * kRestShare);

    bool rested = false;
    // Each pass is a midpoint step: forces at the start carry the head half a step, and forces
    // found there carry it the whole step.
    for (int pass = 0; pass < kSettlePasses && !rested; ++pass) {
        AddGravityAndSprings(chassis);
        head.BeginStep(kSettleHalfStep);
        AddGravityAndSprings(chassis);
        const double f = head.FinishStep(kSettleStep);
        // A result below 1 rejects the step. The saved state is restored and the step rerun at
        // that share of its length: 0.5 gives 0.00125 in place of 0.0025.
        if (f < 1.0) {
            head.RestoreStep();
            head.BeginStep(kSettleHalfStep * f);
            AddGravityAndSprings(chassis);
            head.FinishStep(kSettleStep * f);
        }
        // Springs of absurd strength throw the head out of the number range: such a head
        // is left at its rest pose and not simulated, rather than spoil the car's state.
        if (!IsFinite(head.position) || !IsFinite(head.velocity) || !IsFinite(head.angularVelocity)) {
            TRACE(1, "Head physics: the head's springs throw it out of range; it does not move");
            simulated_ = false;
            PlaceAtRest(chassis);
            return false;
        }
        // Speed alone is not enough, as a swinging head stands still for a moment at each turning
        // point; force and torque must have died away too.
        rested = head.velocity.Dot(head.velocity) < kRestSpeedSquared &&
                 head.angularVelocity.Dot(head.angularVelocity) < kRestSpeedSquared &&
                 head.force.Dot(head.force) < forceLimit && head.torque.Dot(head.torque) < torqueLimit;
    }
    // When the passes run out the springs are left unshifted, and the head stays where the last
    // pass put it.
    if (!rested)
        return false;

    // The rest pose under gravity becomes the zero offset: the springs' chassis ends move by
    // the head's own settled offset and turn (the player's scaling plays no part here).
    Vec3d o;
    Vec3d a;
    GetRawOffset(chassis, o, a);
    const Matrix33d turn = Matrix33d::FromEuler(a);
    // If the head sank by 0.02 without turning, o is (0, -0.02, 0) and each chassis end moves up
    // by 0.02. The same balance of forces is then reached exactly at the rest position.
    for (HeadSpring& spring : springs_)
        spring.bodyPoint = restPosition + turn.Transform(spring.bodyPoint - restPosition) - o;

    PlaceAtRest(chassis);
    return true;
}

void HeadPhysics::PlaceAtRest(const PModel::Body& chassis)
{
    PModel::Body& head = *head_;
    // Puts the head at its rest pose as carried by the chassis, with no speed in world space and
    // no forces left. The caller must have made sure that there is a head.
    head.position = chassis.position + chassis.orientation.Transform(restPosition);
    Matrix33d orientation;
    Matrix33d::Multiply(chassis.orientation, Matrix33d::FromEuler(restAngles), orientation);
    head.SetOrientation(orientation.GetEulerAngles());
    head.velocity = Vec3d();
    head.SetAngularVelocity(Vec3d());
    head.force = head.torque = Vec3d();
}

void HeadPhysics::GetRawOffset(const PModel::Body& chassis, Vec3d& offset, Vec3d& angles) const
{
    // The transpose of a rotation is its inverse, so the world distance is expressed in the
    // chassis frame and the car's own movement and turning drop out.
    offset = chassis.orientation.MultiplyTransposed(head_->position - chassis.position) - restPosition;
    Matrix33d relative;
    Matrix33d::Multiply(chassis.orientation.Transposed(), head_->orientation, relative);
    angles = relative.GetEulerAngles();
}

void HeadPhysics::GetOffset(const PModel::Body& chassis, Vec3d& offset, Vec3d& angles, bool clamp) const
{
    offset = Vec3d();
    angles = Vec3d();
    if (!IsSimulated())
        return;
    GetRawOffset(chassis, offset, angles);
    const double share = gPlayerFile[pf::HeadPhysics].Get();
    offset = offset * share;
    // Rotation is scaled by both settings: with each at 0.5 the head turns by a quarter of the
    // simulated angle.
    angles = angles * (gPlayerFile[pf::HeadRotation].Get() * share);
    if (!clamp)
        return;
    // The limits apply after the scaling, so they bound the final offset: 0.08 at a share of 0.5
    // is 0.04 and passes a limit of 0.05.
    offset = Vec3d(Clamp(offset.x, minPos.x, maxPos.x), Clamp(offset.y, minPos.y, maxPos.y),
                   Clamp(offset.z, minPos.z, maxPos.z));
    angles = Vec3d(Clamp(angles.x, minOri.x, maxOri.x), Clamp(angles.y, minOri.y, maxOri.y),
                   Clamp(angles.z, minOri.z, maxOri.z));
}

} // namespace tarn
