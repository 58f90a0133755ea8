/*
 * Moves one rigid body through a two-pass time step and adds its share to the equations of the
 * constraints that join it to other bodies. BeginStep saves the state and predicts the end of the
 * step; FinishStep redoes the step from the saved state with the current forces, and RestoreStep
 * takes it back. Angular momentum is what gets integrated, and angular velocity is derived from it
 * through the world inverse inertia. Attachments are allocated, then added, and
 * AssembleConstraints sums their terms into the matrix rows and right-hand side.
 */
#include "App/Source/Dynamics/PModel/PModel.h"

#include <algorithm>

namespace tarn {

// Below this acceleration (m/s^2, and rad/s^2 per unit of the least moment) a change of
// force or torque during a step is not counted against the step.
static constexpr double kStepChangeFloor = 128.0;

PModel::Body::Body() { Reset(); }

void PModel::Body::Reset()
{
    name.clear();
    name.shrink_to_fit();
    position = velocity = angularVelocity = angularMomentum = Vec3d();
    orientation.SetIdentity();
    mass = inverseMass = 0.0;
    inertia = inverseInertia = Vec3d();
    worldInverseInertia.SetIdentity();
    force = torque = Vec3d();
    savedPosition = savedVelocity = savedAngularMomentum = savedForce = savedTorque = Vec3d();
    savedAngularVelocity = Vec3d();
    savedOrientation.SetIdentity();
    savedWorldInverseInertia.SetIdentity();
    rows_ = nullptr;
    rhs_ = nullptr;
    joints_.reset();
    hinges_.reset();
    bars_.reset();
    jacobian_.Allocate(0);
    jointCount_ = jointCapacity_ = hingeCount_ = hingeCapacity_ = barCount_ = barCapacity_ = 0;
}

void PModel::Body::Init(const char* bodyName, double bodyMass, const Vec3d& bodyInertia)
{
    name = bodyName ? bodyName : "";
    mass = bodyMass;
    // Mass and moments must be nonzero, as their reciprocals are kept. The world inverse inertia
    // is built from them later, by SetOrientation or a step.
    inverseMass = 1.0 / bodyMass;
    inertia = bodyInertia;
    inverseInertia = Vec3d(1.0 / bodyInertia.x, 1.0 / bodyInertia.y, 1.0 / bodyInertia.z);
    UpdateAngularMomentum();
}

void PModel::Body::SetInertia(const Vec3d& bodyInertia)
{
    inertia = bodyInertia;
    inverseInertia = Vec3d(1.0 / bodyInertia.x, 1.0 / bodyInertia.y, 1.0 / bodyInertia.z);
    UpdateAngularMomentum();
}

void PModel::Body::SetOrientation(const Vec3d& angles)
{
    orientation = Matrix33d::FromEuler(angles);
    // Angular momentum is held and the velocity follows the new orientation, so the inverse has to
    // be rebuilt first. SetAngularVelocity works the other way round.
    UpdateWorldInverseInertia();
    angularVelocity = worldInverseInertia.Transform(angularMomentum);
}

void PModel::Body::SetAngularVelocity(const Vec3d& w)
{
    angularVelocity = w;
    UpdateAngularMomentum();
}

void PModel::Body::UpdateWorldInverseInertia()
{
    // Built from the upper triangle and mirrored, so that K is exactly symmetric and the
    // assembled matrix with it.
    const Matrix33d& r = orientation;
    Matrix33d& k = worldInverseInertia;
    // K is R times the diagonal inverse inertia times R transposed; t0 to t2 are row i of R,
    // already scaled.
    for (int i = 0; i < 3; ++i) {
        const double t0 = r.m[i][0] * inverseInertia.x;
        const double t1 = r.m[i][1] * inverseInertia.y;
        const double t2 = r.m[i][2] * inverseInertia.z;
        for (int j = i; j < 3; ++j) {
            k.m[i][j] = t0 * r.m[j][0] + t1 * r.m[j][1] + t2 * r.m[j][2];
            k.m[j][i] = k.m[i][j];
        }
    }
}

void PModel::Body::UpdateAngularMomentum()
{
    // The moments are given along the body's own axes, so the velocity is turned into them, scaled
    // and turned back.
    const Vec3d local = orientation.MultiplyTransposed(angularVelocity);
    angularMomentum = orientation.Transform(Vec3d(local.x * inertia.x, local.y * inertia.y, local.z * inertia.z));
}

void PModel::Body::ApplyImpulse(const Vec3d& impulse, const Vec3d& c)
{
    velocity += impulse / mass;
    // The arm c runs from the point of impact to the body's centre, the reverse of the usual r. A
    // push along +y at r = (1, 0, 0) takes c = (-1, 0, 0) and adds spin about +z.
    angularMomentum += impulse.Cross(c);
    angularVelocity = worldInverseInertia.Transform(angularMomentum);
}

void PModel::Body::QueryContact(const Vec3d& point, const Vec3d& normal, double& normalSpeed,
                                double& inverseEffectiveMass, Vec3d* tangentialVelocity) const
{
    const Vec3d r = point - position;
    const Vec3d u = velocity + angularVelocity.Cross(r);
    normalSpeed = u.Dot(normal);
    // An impulse j along the unit normal changes normalSpeed by j times this value. When the
    // normal's line passes through the centre, the angular term vanishes and 1/mass is left.
    inverseEffectiveMass = inverseMass + normal.Dot(worldInverseInertia.Transform(r.Cross(normal)).Cross(r));
    if (tangentialVelocity)
        *tangentialVelocity = u - normal * normalSpeed;
}

void PModel::Body::BeginStep(double h)
{
    savedPosition = position;
    savedOrientation = orientation;
    savedVelocity = velocity;
    savedAngularMomentum = angularMomentum;
    savedForce = force;
    savedTorque = torque;
    savedAngularVelocity = angularVelocity;
    savedWorldInverseInertia = worldInverseInertia;

    // Position and orientation advance with the velocities from the start of the step, so each is
    // moved before its velocity changes.
    position += velocity * h;
    velocity += force * (h * inverseMass);
    orientation.RotateWorld(angularVelocity * h);
    angularMomentum += torque * h;
    UpdateWorldInverseInertia();
    angularVelocity = worldInverseInertia.Transform(angularMomentum);
}

double PModel::Body::FinishStep(double h)
{
    double fraction = 1.0;
    const Vec3d forceChange = force - savedForce;
    const double forceChangeSquared = forceChange.LengthSquared();
    // The squared test spares the square roots and loses nothing, since the ratio's divisor is
    // never below the saved force. With mass 10, a saved force of 720 and a change of 4000, the
    // ratio is 4000 / (720 + 1280) = 2 and the fraction 0.25.
    if (forceChangeSquared > 0.25 * savedForce.LengthSquared()) {
        const double ratio = std::sqrt(forceChangeSquared) / (savedForce.Length() + kStepChangeFloor * mass);
        if (ratio > 0.5 && 0.5 / ratio < 1.0)
            fraction = 0.5 / ratio;
    }
    const Vec3d torqueChange = torque - savedTorque;
    const double torqueChangeSquared = torqueChange.LengthSquared();
    if (torqueChangeSquared > 0.25 * savedTorque.LengthSquared()) {
        const double leastMoment = std::min(inertia.x, std::min(inertia.y, inertia.z));
        const double ratio =
            std::sqrt(torqueChangeSquared) / (savedTorque.Length() + kStepChangeFloor * leastMoment);
        if (ratio > 0.5 && 0.5 / ratio < fraction)
            fraction = 0.5 / ratio;
    }

    // Uses the predicted velocity, so it must come before the next line replaces it. The step is
    // completed whatever the fraction, and h must be the one given to BeginStep.
    position = savedPosition + velocity * h;
    velocity = savedVelocity + force * (h * inverseMass);
    orientation = savedOrientation;
    // RotateWorld turns the matrix in place, which is why the saved orientation is put back first.
    orientation.RotateWorld(angularVelocity * h);
    angularMomentum = savedAngularMomentum + torque * h;
    UpdateWorldInverseInertia();
    angularVelocity = worldInverseInertia.Transform(angularMomentum);
    return fraction;
}

void PModel::Body::RestoreStep()
{
    position = savedPosition;
    orientation = savedOrientation;
    velocity = savedVelocity;
    angularMomentum = savedAngularMomentum;
    force = savedForce;
    torque = savedTorque;
    angularVelocity = savedAngularVelocity;
    worldInverseInertia = savedWorldInverseInertia;
}

void PModel::Body::AllocateAttachments(int joints, int hinges, int bars)
{
    // Pointers to earlier attachments die here. The new arrays do not grow, so pointers into them
    // hold until the next allocation or Reset.
    joints_.reset(joints > 0 ? new JointAttachment[joints] : nullptr);
    hinges_.reset(hinges > 0 ? new HingeAttachment[hinges] : nullptr);
    bars_.reset(bars > 0 ? new BarAttachment[bars] : nullptr);
    jointCapacity_ = std::max(joints, 0);
    hingeCapacity_ = std::max(hinges, 0);
    barCapacity_ = std::max(bars, 0);
    jointCount_ = hingeCount_ = barCount_ = 0;
    // A joint fills three rows, a hinge two and a bar one: 4 joints, 2 hinges and 1 bar need 17.
    jacobian_.Allocate(3 * jointCapacity_ + 2 * hingeCapacity_ + barCapacity_);
}

PModel::JointAttachment* PModel::Body::AddJointAttachment(const Vec3d& point, int firstRow, bool positive)
{
    if (jointCount_ >= jointCapacity_)
        return nullptr;
    JointAttachment& a = joints_[jointCount_++];
    // Kept in body coordinates so that it turns with the body; worldOffset fits only the present
    // orientation.
    a.localPoint = orientation.MultiplyTransposed(point - position);
    a.worldOffset = orientation.Transform(a.localPoint);
    a.firstRow = firstRow;
    a.positive = positive ? 1 : 0;
    return &a;
}

PModel::HingeAttachment* PModel::Body::AddHingeAttachment(const Vec3d& axis, int firstRow, bool positive,
                                                          Hinge* hinge)
{
    if (hingeCount_ >= hingeCapacity_)
        return nullptr;
    HingeAttachment& a = hinges_[hingeCount_++];
    // A hinge leaves rotation about its axis free, so its two rows act along the two
    // perpendiculars found here.
    MakePerpendicularBasis(orientation.MultiplyTransposed(axis), a.localAxis, a.localU, a.localW);
    a.worldU = orientation.Transform(a.localU);
    a.worldW = orientation.Transform(a.localW);
    a.hinge = hinge;
    a.firstRow = firstRow;
    a.positive = positive ? 1 : 0;
    return &a;
}

PModel::BarAttachment* PModel::Body::AddBarAttachment(const Vec3d& point, int row, bool positive, double length)
{
    if (barCount_ >= barCapacity_)
        return nullptr;
    BarAttachment& a = bars_[barCount_++];
    // The bar's direction is not filled in here and must be in place before assembly.
    a.localPoint = orientation.MultiplyTransposed(point - position);
    a.worldOffset = orientation.Transform(a.localPoint);
    a.row = row;
    a.positive = positive ? 1 : 0;
    a.length = length;
    return &a;
}

void PModel::Body::AssembleConstraints()
{
    // The accelerations the body would have without constraints, the gyroscopic term included.
    // What follows adds to existing values, so the equations must be cleared before the first
    // body's turn.
    const Vec3d a = force * inverseMass;
    const Vec3d alpha = worldInverseInertia.Transform(torque - angularVelocity.Cross(angularMomentum));
    AssembleJointRhs(a, alpha);
    AssembleHingeRhs(alpha);
    AssembleBarRhs(a, alpha);
    AssembleBlocks();
}

// b gets -(J a_free + J' v + kd J v + kp C) over both ends of every constraint: the
// positive end subtracts its share, the negative end adds it.
void PModel::Body::AssembleJointRhs(const Vec3d& a, const Vec3d& alpha)
{
    const double kp = stiffnessGain, kd = dampingGain;
    for (int i = 0; i < jointCount_; ++i) {
        const JointAttachment& j = joints_[i];
        const Vec3d& r = j.worldOffset;
        const Vec3d wr = angularVelocity.Cross(r);
        // Acceleration of the attached point, plus its velocity and position weighted by the
        // gains. With opposite signs at the two ends only differences remain: a positive end at x
        // 1.02 and a negative one at 1.00 leave -0.02 kp.
        const Vec3d q = a + alpha.Cross(r) + angularVelocity.Cross(wr) + (velocity + wr) * kd + (position + r) * kp;
        double* b = rhs_ + j.firstRow;
        if (j.positive) {
            b[0] -= q.x;
            b[1] -= q.y;
            b[2] -= q.z;
        } else {
            b[0] += q.x;
            b[1] += q.y;
            b[2] += q.z;
        }
    }
}

void PModel::Body::AssembleHingeRhs(const Vec3d& alpha)
{
    const double kp = stiffnessGain, kd = dampingGain;
    const Vec3d g = alpha + angularVelocity * kd;
    for (int i = 0; i < hingeCount_; ++i) {
        const HingeAttachment& h = hinges_[i];
        const Vec3d& u = h.worldU;
        const Vec3d& w = h.worldW;
        // sigma is the spin about the hinge axis, mu and nu the spins about its perpendiculars.
        const double sigma = angularVelocity.Dot(u.Cross(w));
        const double mu = angularVelocity.Dot(u);
        const double nu = angularVelocity.Dot(w);
        double* b = rhs_ + h.firstRow;
        if (h.positive) {
            const HingeAttachment& other = *h.hinge->negAttachment;
            const Vec3d negativeAxis = h.hinge->negBody->orientation.Transform(other.localAxis);
            const Vec3d positiveAxis = orientation.Transform(h.localAxis);
            Vec3d e;
            // The misalignment is already a difference between both bodies, so only the positive
            // end adds it. The other body's orientation must be current by then.
            RotationVectorBetween(negativeAxis, positiveAxis, e);
            const Vec3d eg = e * kp + g;
            b[0] -= eg.Dot(u) - sigma * nu;
            b[1] -= eg.Dot(w) + sigma * mu;
        } else {
            b[0] += g.Dot(u) - sigma * nu;
            b[1] += g.Dot(w) + sigma * mu;
        }
    }
}

void PModel::Body::AssembleBarRhs(const Vec3d& a, const Vec3d& alpha)
{
    const double kp = stiffnessGain, kd = dampingGain;
    for (int i = 0; i < barCount_; ++i) {
        const BarAttachment& bar = bars_[i];
        const Vec3d& r = bar.worldOffset;
        const Vec3d wr = angularVelocity.Cross(r);
        const double q = bar.direction.Dot(a + alpha.Cross(r) + angularVelocity.Cross(wr) + (velocity + wr) * kd +
                                           (position + r) * kp);
        // The length belongs to the whole bar and so enters once. Ends 1.02 apart on a bar of 1.00
        // leave -0.02 kp, provided the direction runs from the negative end to the positive.
        if (bar.positive)
            rhs_[bar.row] -= q - kp * bar.length;
        else
            rhs_[bar.row] += q;
    }
}

void PModel::Body::JacobianRows::Allocate(int capacity)
{
    if (capacity <= 0) {
        values.reset();
        row.reset();
        lx = ly = lz = ax = ay = az = kx = ky = kz = block = nullptr;
        return;
    }
    // One zeroed block is cut into ten arrays of equal length: for 17 rows, lx starts at 0 and ax
    // at 51.
    values.reset(new double[static_cast<size_t>(capacity) * 10]());
    row.reset(new int[capacity]());
    double* p = values.get();
    for (double** array : {&lx, &ly, &lz, &ax, &ay, &az, &kx, &ky, &kz, &block}) {
        *array = p;
        p += capacity;
    }
}

// Every pair of this body's constraint rows, each unordered pair once and every row with
// itself, adds s_i s_j (m^-1 J_i,lin J_j,lin^T + J_i,ang K J_j,ang^T) into the lower
// triangle. The Jacobian rows act on (v, w): a joint's are the velocity of its point,
// a hinge's the angular velocity about its two perpendiculars, a bar's the velocity of
// its end along its direction. A hinge row's linear part is zero, which adds nothing.
void PModel::Body::AssembleBlocks()
{
    JacobianRows& j = jacobian_;
    int count = 0;
    for (int i = 0; i < jointCount_; ++i) {
        const JointAttachment& a = joints_[i];
        const double s = a.positive ? 1.0 : -1.0;
        const Vec3d& r = a.worldOffset;
        // The angular parts are the rows of w x r, whose x is w.y r.z - w.z r.y, hence (0, r.z,
        // -r.y).
        j.Set(count++, a.firstRow, {s, 0.0, 0.0}, Vec3d(0.0, r.z, -r.y) * s);
        j.Set(count++, a.firstRow + 1, {0.0, s, 0.0}, Vec3d(-r.z, 0.0, r.x) * s);
        j.Set(count++, a.firstRow + 2, {0.0, 0.0, s}, Vec3d(r.y, -r.x, 0.0) * s);
    }
    for (int i = 0; i < hingeCount_; ++i) {
        const HingeAttachment& a = hinges_[i];
        const double s = a.positive ? 1.0 : -1.0;
        j.Set(count++, a.firstRow, Vec3d(), a.worldU * s);
        j.Set(count++, a.firstRow + 1, Vec3d(), a.worldW * s);
    }
    for (int i = 0; i < barCount_; ++i) {
        const BarAttachment& a = bars_[i];
        const double s = a.positive ? 1.0 : -1.0;
        // The end's speed d . (w x r) equals w . (r x d), which gives the angular part.
        j.Set(count++, a.row, a.direction * s, a.worldOffset.Cross(a.direction) * s);
    }
    const Matrix33d& k = worldInverseInertia;
    for (int i = 0; i < count; ++i) {
        // Done once per row, this leaves only dot products for the pairs.
        const Vec3d ka = k.Transform({j.ax[i], j.ay[i], j.az[i]});
        j.kx[i] = ka.x;
        j.ky[i] = ka.y;
        j.kz[i] = ka.z;
    }

    const double m = inverseMass;
    for (int p = 0; p < count; ++p) {
        const double lx = j.lx[p], ly = j.ly[p], lz = j.lz[p];
        const double ax = j.ax[p], ay = j.ay[p], az = j.az[p];
        // The values of row p's pairs first, in a loop without branches that the compiler
        // vectorises; then they are added into the matrix.
        for (int q = 0; q <= p; ++q)
            j.block[q] = m * (lx * j.lx[q] + ly * j.ly[q] + lz * j.lz[q]) + (ax * j.kx[q] + ay * j.ky[q] + az * j.kz[q]);
        const int rowP = j.row[p];
        double* matrixRowP = rows_[rowP];
        for (int q = 0; q <= p; ++q) {
            const int rowQ = j.row[q];
            // Rows need not come in ascending order, so the larger index picks the matrix row: 7
            // and 2 meet at [7][2] either way. One value serves both orders because K is
            // symmetric.
            if (rowQ <= rowP)
                matrixRowP[rowQ] += j.block[q];
            else
                rows_[rowQ][rowP] += j.block[q];
        }
    }
}

} // namespace tarn
