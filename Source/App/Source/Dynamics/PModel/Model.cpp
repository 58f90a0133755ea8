/*
 * Holds a model of bodies tied by joints, hinges and bars, and computes the forces that keep them
 * together. Finish prepares a loaded model: it numbers the matrix rows, attaches the constraints
 * to their bodies and picks either a matching generated solver or an elimination plan. After that,
 * SolveConstraints refreshes the attachments, lets the bodies assemble the system and leaves the
 * multipliers in rhs_, from which ApplyConstraintForces adds forces and torques to the bodies.
 * rows_ and rhs_ point into the storage of whichever solver was chosen, so both paths share the
 * rest of the code.
 */
#include "App/Source/Dynamics/PModel/PModel.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <strings.h>

namespace tarn {

// The gains are static: a change applies to all models, not to one.
double PModel::stiffnessGain = PModel::kDefaultStiffnessGain;
double PModel::dampingGain = PModel::kDefaultDampingGain;

void PModel::ResetGains()
{
    stiffnessGain = kDefaultStiffnessGain;
    dampingGain = kDefaultDampingGain;
}

PModel::~PModel() { Clear(); }

void PModel::Clear()
{
    bodies_.reset();
    joints_.reset();
    hinges_.reset();
    bars_.reset();
    bodyCount_ = jointCount_ = hingeCount_ = barCount_ = rowCount_ = 0;
    matrix_.reset();
    ownRows_.reset();
    ownRhs_.reset();
    // These only point into the arrays released above or into a generated solver, so they are
    // reset and not deleted.
    rows_ = nullptr;
    rhs_ = nullptr;
    // A generated solver's storage is static and outlives the model: it is only forgotten.
    autoMatrix_ = nullptr;
    plan_.Free();
}

// Compares names without regard to case and gives the first match in file order. A null or unknown
// name gives null, and so does an empty one, as unnamed bodies are passed over. The pointer leads
// into bodies_ and is dead after Clear.
PModel::Body* PModel::FindBody(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < bodyCount_; ++i)
        if (!bodies_[i].name.empty() && strcasecmp(bodies_[i].name.c_str(), name) == 0)
            return &bodies_[i];
    return nullptr;
}

PModel::Bar* PModel::FindBar(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < barCount_; ++i)
        if (!bars_[i].name.empty() && strcasecmp(bars_[i].name.c_str(), name) == 0)
            return &bars_[i];
    return nullptr;
}

void PModel::ClearForces()
{
    for (int i = 0; i < bodyCount_; ++i) {
        bodies_[i].force = Vec3d();
        bodies_[i].torque = Vec3d();
    }
}

// Turns each body-fixed point into a world-axes offset from its body's position; the position
// itself is not added.
void PModel::Joint::Update()
{
    posAttachment->worldOffset = posBody->orientation.Transform(posAttachment->localPoint);
    negAttachment->worldOffset = negBody->orientation.Transform(negAttachment->localPoint);
}

void PModel::Hinge::Update()
{
    HingeAttachment& p = *posAttachment;
    HingeAttachment& n = *negAttachment;
    // The positive side must come first, because the negative side is derived from its worldU
    // below.
    p.worldU = posBody->orientation.Transform(p.localU);
    p.worldW = posBody->orientation.Transform(p.localW);
    // The negative side takes the positive side's perpendiculars, projected onto its own
    // axis, so that both ends measure the same two directions.
    const Vec3d u = negBody->orientation.MultiplyTransposed(p.worldU);
    // The two cross products drop the part of u along the axis. With axis (0, 0, 1) and u = (1, 0,
    // 0.1), localW becomes (0, 1, 0) and localU (1, 0, 0). Neither is scaled back to unit length.
    n.localW = n.localAxis.Cross(u);
    n.localU = n.localW.Cross(n.localAxis);
    n.worldU = negBody->orientation.Transform(n.localU);
    n.worldW = negBody->orientation.Transform(n.localW);
}

void PModel::Bar::Update()
{
    posAttachment->worldOffset = posBody->orientation.Transform(posAttachment->localPoint);
    negAttachment->worldOffset = negBody->orientation.Transform(negAttachment->localPoint);
    // Points from the negative end to the positive end. Both attachments get this same vector, so
    // the opposite signs of the two sides have to be applied where it is used.
    const Vec3d d = (posBody->position + posAttachment->worldOffset) - (negBody->position + negAttachment->worldOffset);
    const Vec3d direction = d / d.Length();
    posAttachment->direction = direction;
    negAttachment->direction = direction;
}

// Takes the present distance between the ends as the bar's length, replacing the one Finish
// stored. It transforms the local points itself, so it does not depend on an earlier Update.
void PModel::Bar::MeasureLength()
{
    const Vec3d posEnd = posBody->position + posBody->orientation.Transform(posAttachment->localPoint);
    const Vec3d negEnd = negBody->position + negBody->orientation.Transform(negAttachment->localPoint);
    const double length = (posEnd - negEnd).Length();
    posAttachment->length = length;
    negAttachment->length = length;
}

void PModel::UpdateAttachments()
{
    for (int i = 0; i < jointCount_; ++i)
        joints_[i].Update();
    for (int i = 0; i < hingeCount_; ++i)
        hinges_[i].Update();
    for (int i = 0; i < barCount_; ++i)
        bars_[i].Update();
}

void PModel::SolveConstraints()
{
    if (rowCount_ == 0)
        return;
    if (autoMatrix_) {
        autoMatrix_->Clear();
    } else {
        // The previous solve left its factors in the matrix and its multipliers in rhs_, so both
        // start again from zero.
        std::memset(matrix_.get(), 0, sizeof(double) * rowCount_ * rowCount_);
        std::memset(rhs_, 0, sizeof(double) * rowCount_);
    }
    // Must come before assembly, so that the attachments match the current pose of the bodies.
    UpdateAttachments();
    for (int i = 0; i < bodyCount_; ++i)
        bodies_[i].AssembleConstraints();

    // A switched-off constraint's rows become identity rows with a zero right-hand side:
    // its multipliers come out 0 and the other rows do not see it.
    auto switchOff = [this](int firstRow, int rows) {
        // Runs after assembly, since it overwrites what the bodies put there. Clearing the column
        // as well as the row keeps the matrix symmetric, and the 1 on the diagonal gives a usable
        // pivot. The extra zeros still fit the elimination plan, so flags can change between
        // solves without a new plan.
        for (int k = firstRow; k < firstRow + rows; ++k) {
            if (autoMatrix_) {
                autoMatrix_->SwitchOff(k);
                continue;
            }
            for (int j = 0; j < rowCount_; ++j) {
                rows_[k][j] = 0.0;
                rows_[j][k] = 0.0;
            }
            rows_[k][k] = 1.0;
            rhs_[k] = 0.0;
        }
    };
    for (int i = 0; i < jointCount_; ++i)
        if (joints_[i].flags & kSwitchedOff)
            switchOff(joints_[i].firstRow, 3);
    for (int i = 0; i < hingeCount_; ++i)
        if (hinges_[i].flags & kSwitchedOff)
            switchOff(hinges_[i].firstRow, 2);
    for (int i = 0; i < barCount_; ++i)
        if (bars_[i].flags & kSwitchedOff)
            switchOff(bars_[i].firstRow, 1);

    if (autoMatrix_)
        autoMatrix_->Solve();
    else
        plan_.Solve(rows_, rhs_);
}

// Uses the multipliers in rhs_ together with the world vectors of the last UpdateAttachments, so
// it belongs after SolveConstraints with the bodies still in the same pose. Each constraint acts
// on its two bodies with opposite signs. The results are added to the forces already present;
// ClearForces is what resets them.
void PModel::ApplyConstraintForces()
{
    for (int i = 0; i < jointCount_; ++i) {
        const Joint& j = joints_[i];
        const double* lambda = rhs_ + j.firstRow;
        // A joint's three multipliers are the world components of one force.
        const Vec3d f(lambda[0], lambda[1], lambda[2]);
        j.posBody->AddForceAtOffset(j.posAttachment->worldOffset, f);
        j.negBody->SubtractForceAtOffset(j.negAttachment->worldOffset, f);
    }
    for (int i = 0; i < hingeCount_; ++i) {
        const Hinge& h = hinges_[i];
        const double* lambda = rhs_ + h.firstRow;
        // A hinge passes on torque about its two perpendiculars only; its own axis gets none, so
        // turning about it stays free.
        h.posBody->torque += h.posAttachment->worldU * lambda[0] + h.posAttachment->worldW * lambda[1];
        h.negBody->torque -= h.negAttachment->worldU * lambda[0] + h.negAttachment->worldW * lambda[1];
    }
    for (int i = 0; i < barCount_; ++i) {
        const Bar& b = bars_[i];
        const Vec3d f = b.posAttachment->direction * rhs_[b.firstRow];
        b.posBody->AddForceAtOffset(b.posAttachment->worldOffset, f);
        b.negBody->SubtractForceAtOffset(b.negAttachment->worldOffset, f);
    }
}

void PModel::BeginStep(double h)
{
    for (int i = 0; i < bodyCount_; ++i)
        bodies_[i].BeginStep(h);
}

void PModel::RestoreStep()
{
    for (int i = 0; i < bodyCount_; ++i)
        bodies_[i].RestoreStep();
}

double PModel::FinishStep(double h)
{
    double fraction = 1.0;
    // Every body finishes its step, even after one has returned a small fraction. Results of 1.0,
    // 0.4 and 0.7 give 0.4; a model without bodies gives 1.0.
    for (int i = 0; i < bodyCount_; ++i)
        fraction = std::min(fraction, bodies_[i].FinishStep(h));
    return fraction;
}

// Moves the whole model rigidly so that the given body ends at this position and orientation; the
// others keep their places relative to it. A null body leaves the model as it is.
void PModel::Place(Body* body, const Vec3d& position, const Vec3d& angles)
{
    if (!body)
        return;
    Matrix33d relative;
    // The turn from the old orientation to the new one: new times the transpose of old.
    Matrix33d::Multiply(Matrix33d::FromEuler(angles), body->orientation.Transposed(), relative);
    // A copy, because the loop overwrites body->position when it reaches that body, and later
    // bodies still need the old value. Moving a body from (1, 0, 0) to (5, 0, 0) without a turn
    // takes one at (2, 0, 0) to (6, 0, 0).
    const Vec3d origin = body->position;
    for (int i = 0; i < bodyCount_; ++i) {
        Body& b = bodies_[i];
        b.position = position + relative.Transform(b.position - origin);
        Matrix33d turned;
        Matrix33d::Multiply(relative, b.orientation, turned);
        b.SetOrientation(turned.GetEulerAngles());
    }
}

// Assigns firstRow to every constraint and returns the total number of rows, 0 without
// constraints. It starts from file order and swaps neighbours while that lowers the cost, so it
// ends where no single swap of neighbours helps, which need not be the best order of all.
int PModel::OrderConstraints()
{
    // Numbering: joints, hinges, bars, each in file order.
    struct Constraint {
        const Body* pos;
        const Body* neg;
        int rows;
        // Points into the joint, hinge or bar itself, so the final loop can write the result
        // without knowing the kind.
        int* firstRow;
    };
    const int count = jointCount_ + hingeCount_ + barCount_;
    std::vector<Constraint> constraints;
    constraints.reserve(count);
    for (int i = 0; i < jointCount_; ++i)
        constraints.push_back({joints_[i].posBody, joints_[i].negBody, 3, &joints_[i].firstRow});
    for (int i = 0; i < hingeCount_; ++i)
        constraints.push_back({hinges_[i].posBody, hinges_[i].negBody, 2, &hinges_[i].firstRow});
    for (int i = 0; i < barCount_; ++i)
        constraints.push_back({bars_[i].posBody, bars_[i].negBody, 1, &bars_[i].firstRow});

    // Coupled pairs: constraints that share a body, as a neighbour list per constraint.
    std::vector<std::vector<int>> coupled(count);
    for (int i = 0; i < count; ++i)
        for (int k = i + 1; k < count; ++k) {
            // One test per pair, so two constraints that share both bodies are still listed once.
            const Constraint& a = constraints[i];
            const Constraint& b = constraints[k];
            if (a.pos == b.pos || a.pos == b.neg || a.neg == b.pos || a.neg == b.neg) {
                coupled[i].push_back(k);
                coupled[k].push_back(i);
            }
        }

    // The cost of an order is the sum over coupled pairs of the squared distance of their
    // first rows: small when constraints that share a body lie close, which keeps the
    // fill-in of the factorisation small.
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::vector<int64_t> start(count);
    int64_t row = 0;
    // start is the running sum of the rows before each constraint: a joint, a hinge and a bar in
    // this order start at 0, 3 and 5, and row ends at 6.
    for (int c : order) {
        start[c] = row;
        row += constraints[c].rows;
    }
    // Swapping the neighbours at places p and p + 1 moves only those two constraints, so
    // only their pairs change the cost. The sums are exact integers: a move lowers the
    // best cost found so far exactly when its change is negative.
    auto swapCost = [&](int p) {
        const int a = order[p], b = order[p + 1];
        // Take a with 3 rows at 0 and b with 1 row at 3: after the swap b is at 0 and a at 1. If
        // the two are coupled, their pair changes the cost by 1 - 9 = -8.
        const int64_t newA = start[a] + constraints[b].rows, newB = start[a];
        int64_t change = 0;
        for (int y : coupled[a]) {
            const int64_t other = y == b ? newB : start[y];
            const int64_t before = y == b ? start[b] : start[y];
            change += (newA - other) * (newA - other) - (start[a] - before) * (start[a] - before);
        }
        for (int y : coupled[b]) {
            if (y == a)
                continue; // counted with a
            change += (newB - start[y]) * (newB - start[y]) - (start[b] - start[y]) * (start[b] - start[y]);
        }
        return change;
    };
    auto swap = [&](int p) {
        const int a = order[p], b = order[p + 1];
        // start[b] must be set first, since the new start[a] is built on it. This keeps start
        // equal to the running sum over order.
        start[b] = start[a];
        start[a] = start[b] + constraints[b].rows;
        std::swap(order[p], order[p + 1]);
    };

    std::vector<int> place(count);
    // This ends because each move made lowers a sum of squares, an integer that cannot fall below
    // 0.
    for (bool improved = true; improved;) {
        improved = false;
        for (int c = 0; c < count; ++c) {
            // Moves made for the previous constraint also shifted its neighbours, so the places
            // are looked up afresh.
            for (int p = 0; p < count; ++p)
                place[order[p]] = p;
            int p = place[c];
            // Earlier while that lowers the best cost, then later in the same way; a move
            // that does not lower it is not made.
            while (p > 0) {
                const int64_t change = swapCost(p - 1);
                if (change >= 0)
                    break;
                swap(p - 1);
                --p;
                improved = true;
            }
            while (p < count - 1) {
                const int64_t change = swapCost(p);
                if (change >= 0)
                    break;
                swap(p);
                ++p;
                improved = true;
            }
        }
    }

    // Each constraint's rows are contiguous, but the kinds may now be mixed: a bar can stand
    // between two joints.
    for (int c : order)
        *constraints[c].firstRow = static_cast<int>(start[c]);
    return static_cast<int>(row);
}

// Marks with 1.0 every entry that assembly may fill: the rows of constraints that share a body
// couple with each other. A body with a joint at rows 0 to 2 and a bar at row 3 marks all 16
// entries of that block. It needs rowCount_ and the attachments with their row numbers in place.
void PModel::MarkPattern(double* const* rows) const
{
    for (int i = 0; i < rowCount_; ++i)
        std::fill(rows[i], rows[i] + rowCount_, 0.0);
    struct Span {
        int first, count;
    };
    std::vector<Span> spans;
    for (int b = 0; b < bodyCount_; ++b) {
        Body& body = bodies_[b];
        spans.clear();
        for (int i = 0; i < body.GetJointAttachmentCount(); ++i)
            spans.push_back({body.GetJointAttachment(i)->firstRow, 3});
        for (int i = 0; i < body.GetHingeAttachmentCount(); ++i)
            spans.push_back({body.GetHingeAttachment(i)->firstRow, 2});
        for (int i = 0; i < body.GetBarAttachmentCount(); ++i)
            spans.push_back({body.GetBarAttachment(i)->row, 1});
        for (const Span& s : spans)
            for (const Span& t : spans)
                for (int p = s.first; p < s.first + s.count; ++p)
                    for (int q = t.first; q < t.first + t.count; ++q) {
                        rows[p][q] = 1.0;
                        rows[q][p] = 1.0;
                    }
    }
}

// The steps depend on each other: attachment arrays are allocated before they are filled, rows are
// numbered before the attachments take firstRow, and the pattern is read from the attachments.
// Returns 0, or -1 with a message in error when no elimination plan can be built.
int PModel::Finish(std::string& error)
{
    // Attachment arrays sized for what each body carries.
    std::vector<int> jointsOf(bodyCount_), hingesOf(bodyCount_), barsOf(bodyCount_);
    // Works because every constraint's body pointer leads into the bodies_ array.
    auto indexOf = [this](const Body* b) { return static_cast<int>(b - bodies_.get()); };
    for (int i = 0; i < jointCount_; ++i) {
        ++jointsOf[indexOf(joints_[i].posBody)];
        ++jointsOf[indexOf(joints_[i].negBody)];
    }
    for (int i = 0; i < hingeCount_; ++i) {
        ++hingesOf[indexOf(hinges_[i].posBody)];
        ++hingesOf[indexOf(hinges_[i].negBody)];
    }
    for (int i = 0; i < barCount_; ++i) {
        ++barsOf[indexOf(bars_[i].posBody)];
        ++barsOf[indexOf(bars_[i].negBody)];
    }
    for (int i = 0; i < bodyCount_; ++i)
        bodies_[i].AllocateAttachments(jointsOf[i], hingesOf[i], barsOf[i]);

    // Also stores each constraint's firstRow, which the attachments below are given.
    rowCount_ = OrderConstraints();

    for (int i = 0; i < jointCount_; ++i) {
        Joint& j = joints_[i];
        j.posAttachment = j.posBody->AddJointAttachment(j.point, j.firstRow, true);
        j.negAttachment = j.negBody->AddJointAttachment(j.point, j.firstRow, false);
        j.flags = 0;
        j.Update();
    }
    for (int i = 0; i < hingeCount_; ++i) {
        Hinge& h = hinges_[i];
        h.posAttachment = h.posBody->AddHingeAttachment(h.axis, h.firstRow, true, &h);
        h.negAttachment = h.negBody->AddHingeAttachment(h.axis, h.firstRow, false, &h);
        h.flags = 0;
        h.Update();
    }
    for (int i = 0; i < barCount_; ++i) {
        Bar& b = bars_[i];
        // The distance between the two points in the file is the length handed to both ends.
        const double length = (b.posPoint - b.negPoint).Length();
        b.posAttachment = b.posBody->AddBarAttachment(b.posPoint, b.firstRow, true, length);
        b.negAttachment = b.negBody->AddBarAttachment(b.negPoint, b.firstRow, false, length);
        b.flags = 0;
        b.Update();
    }

    const int n = rowCount_;
    if (n > 0) {
        matrix_.reset(new double[static_cast<size_t>(n) * n]);
        ownRows_.reset(new double*[n]);
        for (int i = 0; i < n; ++i)
            ownRows_[i] = matrix_.get() + static_cast<size_t>(i) * n;
        // The ones are marks for choosing a solver, not values; SolveConstraints clears them
        // before the first assembly.
        MarkPattern(ownRows_.get());

        // Find gives null past the last generated solver, and the first one that matches is taken.
        for (int index = 0;; ++index) {
            AutoMatrix* solver = AutoMatrix::Find(index);
            if (!solver)
                break;
            if (solver->Matches(ownRows_.get(), n)) {
                autoMatrix_ = solver;
                break;
            }
        }
        if (autoMatrix_) {
            // The generated solver brings its own matrix and right-hand side, so the model's
            // matrix is no longer needed.
            matrix_.reset();
            ownRows_.reset();
            rows_ = autoMatrix_->Rows();
            rhs_ = autoMatrix_->Rhs();
        } else {
            ownRhs_.reset(new double[n]());
            rows_ = ownRows_.get();
            rhs_ = ownRhs_.get();
            if (!plan_.Build(rows_, n)) {
                error = "The constraints are coupled too densely to be solved\n";
                return -1;
            }
        }
    }
    // The bodies are given these pointers for assembly, so the storage must stay where it is from
    // here on. Without constraints both are null, and SolveConstraints returns before assembling.
    for (int i = 0; i < bodyCount_; ++i)
        bodies_[i].SetAssemblyTarget(rows_, rhs_);
    return 0;
}

} // namespace tarn
