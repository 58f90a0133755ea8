// The multibody model's constraint solve, its row order, the generated solvers against the
// generic elimination plan, and the stability of the stepped model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "PModelFixture.h"

using tarn::Matrix33d;
using tarn::PModel;
using tarn::Vec3d;

namespace {

// A dense n x n matrix with its row table.
struct Dense {
    explicit Dense(int size) : n(size), values(static_cast<size_t>(size) * size, 0.0), rows(size), rhs(size, 0.0)
    {
        for (int i = 0; i < n; ++i)
            rows[i] = values.data() + static_cast<size_t>(i) * n;
    }
    int n;
    std::vector<double> values;
    std::vector<double*> rows;
    std::vector<double> rhs;
};

double MaxRelativeDifference(const double* a, const double* b, int n)
{
    double difference = 0.0, scale = 0.0;
    for (int i = 0; i < n; ++i) {
        difference = std::max(difference, std::fabs(a[i] - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return scale > 0.0 ? difference / scale : difference;
}

// Assembles the model's present system into a dense matrix of the test's own and solves
// it with an elimination plan built from the model's pattern: the generic path, for a
// model that loaded with a generated solver.
std::vector<double> SolveGeneric(PModel& model)
{
    const int n = model.GetRowCount();
    Dense system(n), pattern(n);
    model.MarkPattern(pattern.rows.data());
    PModel::EliminationPlan plan;
    EXPECT_TRUE(plan.Build(pattern.rows.data(), n));
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->SetAssemblyTarget(system.rows.data(), system.rhs.data());
    model.UpdateAttachments();
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->AssembleConstraints();
    auto switchOff = [&](int first, int rows) {
        for (int k = first; k < first + rows; ++k) {
            for (int j = 0; j < n; ++j)
                system.rows[k][j] = system.rows[j][k] = 0.0;
            system.rows[k][k] = 1.0;
            system.rhs[k] = 0.0;
        }
    };
    for (int i = 0; i < model.GetJointCount(); ++i)
        if (model.GetJoint(i)->flags & PModel::kSwitchedOff)
            switchOff(model.GetJoint(i)->firstRow, 3);
    for (int i = 0; i < model.GetHingeCount(); ++i)
        if (model.GetHinge(i)->flags & PModel::kSwitchedOff)
            switchOff(model.GetHinge(i)->firstRow, 2);
    plan.Solve(system.rows.data(), system.rhs.data());
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->SetAssemblyTarget(model.GetRows(), model.GetRhs());
    return system.rhs;
}

// What holds a car up in these tests: gravity, a spring and damper at each corner between
// chassis and spindle (the five bars leave each spindle its suspension travel), and tyres
// on a flat ground: a stiff vertical spring at the contact patch, with changing side forces
// there and drive forces at the wheel's centre, both along the chassis. (In the car the
// wheel bodies are posed from the drivetrain; here no force turns a wheel about its axle.)
class CarForces {
public:
    explicit CarForces(PModel& model) : chassis_(*model.FindBody("body"))
    {
        const char* spindles[] = {"fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"};
        const char* wheels[] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
        for (int c = 0; c < 4; ++c) {
            spindles_[c] = model.FindBody(spindles[c]);
            wheels_[c] = model.FindBody(wheels[c]);
            rest_[c] = chassis_.orientation.MultiplyTransposed(spindles_[c]->position - chassis_.position);
        }
        ground_ = wheels_[0]->position.y - 0.3 - 0.01;
    }

    void operator()(PModel& model, double t) const
    {
        for (int i = 0; i < model.GetBodyCount(); ++i) {
            PModel::Body& body = *model.GetBody(i);
            body.force += Vec3d(0.0, -9.81 * body.mass, 0.0);
        }
        const Vec3d up = chassis_.orientation.Transform({0.0, 1.0, 0.0});
        const Vec3d side = chassis_.orientation.Transform({1.0, 0.0, 0.0});
        const Vec3d along = chassis_.orientation.Transform({0.0, 0.0, 1.0});
        for (int c = 0; c < 4; ++c) {
            PModel::Body& spindle = *spindles_[c];
            const Vec3d r = chassis_.orientation.Transform(rest_[c]);
            const double travel = (spindle.position - chassis_.position - r).Dot(up);
            const double speed = (spindle.velocity - chassis_.velocity - chassis_.angularVelocity.Cross(r)).Dot(up);
            const Vec3d spring = up * (-60000.0 * travel - 4000.0 * speed);
            spindle.force += spring;
            chassis_.SubtractForceAtOffset(r, spring);

            PModel::Body& wheel = *wheels_[c];
            const Vec3d patch = wheel.position - Vec3d(0.0, 0.3, 0.0);
            const double load = std::max(0.0, 200000.0 * (ground_ - patch.y) - 3000.0 * wheel.velocity.y);
            wheel.AddForceAtPoint(patch, Vec3d(0.0, load, 0.0) + side * (0.8 * load * std::sin(3.0 * t + c)));
            wheel.force += along * (-0.3 * load * std::sin(2.0 * t));
        }
    }

private:
    PModel::Body& chassis_;
    PModel::Body* spindles_[4];
    PModel::Body* wheels_[4];
    Vec3d rest_[4];
    double ground_;
};

// The wheels of a car rolling at about 10 m/s.
void SpinWheels(PModel& model)
{
    for (const char* name : {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"})
        model.FindBody(name)->SetAngularVelocity({-30.0, 0.0, 0.0});
}

// One step as the detailed car model runs it.
template <typename Forces>
double Step(PModel& model, double h, double t, Forces forces)
{
    model.ClearForces();
    forces(model, t);
    model.SolveConstraints();
    model.ApplyConstraintForces();
    model.BeginStep(h / 2);
    model.ClearForces();
    forces(model, t + h / 2);
    model.SolveConstraints();
    model.ApplyConstraintForces();
    return model.FinishStep(h);
}

// How far the model has come apart: the largest joint separation, bar length error (m)
// and hinge axis misalignment (rad).
struct Errors {
    double joint = 0.0, bar = 0.0, hinge = 0.0;
};

Errors MeasureErrors(PModel& model)
{
    Errors e;
    auto end = [](const PModel::Body* body, const Vec3d& local) {
        return body->position + body->orientation.Transform(local);
    };
    for (int i = 0; i < model.GetJointCount(); ++i) {
        const PModel::Joint& j = *model.GetJoint(i);
        e.joint = std::max(e.joint, (end(j.posBody, j.posAttachment->localPoint) -
                                     end(j.negBody, j.negAttachment->localPoint)).Length());
    }
    for (int i = 0; i < model.GetBarCount(); ++i) {
        const PModel::Bar& b = *model.GetBar(i);
        const double length =
            (end(b.posBody, b.posAttachment->localPoint) - end(b.negBody, b.negAttachment->localPoint)).Length();
        e.bar = std::max(e.bar, std::fabs(length - b.posAttachment->length));
    }
    for (int i = 0; i < model.GetHingeCount(); ++i) {
        const PModel::Hinge& h = *model.GetHinge(i);
        const Vec3d a = h.posBody->orientation.Transform(h.posAttachment->localAxis);
        const Vec3d b = h.negBody->orientation.Transform(h.negAttachment->localAxis);
        e.hinge = std::max(e.hinge, std::atan2(a.Cross(b).Length(), a.Dot(b)));
    }
    return e;
}

class PModelSolverTest : public PModelFileTest {
protected:
    // A copy of a layout of the generated solvers in the test's folder.
    std::string CopyLayout(const char* name)
    {
        std::ifstream in(LayoutPath(name), std::ios::binary);
        return WriteModel(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::string ReadLayout(const char* name)
    {
        std::ifstream in(LayoutPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

const char kTwoBodies[] = R"([BODY]
name=body
mass=2
pos=(1,2,3)

[BODY]
name=other
mass=2
pos=(1,2,3)

[JOINT]
posbody=body
negbody=other
pos=(1,2,3)
)";

} // namespace

TEST_F(PModelSolverTest, JointBetweenTwoEqualBodiesCarriesHalfTheForce)
{
    PModel model;
    ASSERT_EQ(model.Load(WriteModel("two.pm", kTwoBodies).c_str()), 0) << ErrorText();
    ASSERT_EQ(model.GetRowCount(), 3);
    EXPECT_EQ(model.GetAutoMatrix(), nullptr);
    PModel::Body& positive = *model.FindBody("body");
    PModel::Body& negative = *model.FindBody("other");

    const Vec3d force(10.0, -4.0, 6.0);
    model.ClearForces();
    positive.force = force;
    model.SolveConstraints();
    const double* lambda = model.GetRhs();
    EXPECT_DOUBLE_EQ(lambda[0], -5.0);
    EXPECT_DOUBLE_EQ(lambda[1], 2.0);
    EXPECT_DOUBLE_EQ(lambda[2], -3.0);

    model.ApplyConstraintForces();
    EXPECT_TRUE(positive.force == force / 2.0);
    EXPECT_TRUE(negative.force == force / 2.0);
    EXPECT_TRUE(positive.torque == Vec3d());
    EXPECT_TRUE(negative.torque == Vec3d());
    const Vec3d acceleration = force / (2.0 * 2.0);
    EXPECT_TRUE(positive.force * positive.inverseMass == acceleration);
    EXPECT_TRUE(negative.force * negative.inverseMass == acceleration);
}

TEST_F(PModelSolverTest, SwitchedOffJointCarriesNothingAndLeavesTheOthers)
{
    const char chain[] = R"([BODY]
name=body
pos=(0,0,0)

[BODY]
name=a
mass=3
inertia=(0.5,0.7,0.9)
pos=(1,0,0)

[BODY]
name=b
mass=2
pos=(2,0.5,0)

[JOINT]
name=first
posbody=body
negbody=a
pos=(0.5,0.1,0)

[JOINT]
name=second
posbody=a
negbody=b
pos=(1.5,0.2,0.1)
)";
    PModel model;
    ASSERT_EQ(model.Load(WriteModel("chain.pm", chain).c_str()), 0) << ErrorText();
    std::string single = chain;
    single.erase(single.find("\n[JOINT]\nname=second"));
    PModel reference;
    ASSERT_EQ(reference.Load(WriteModel("single.pm", single).c_str()), 0) << ErrorText();

    for (PModel* m : {&model, &reference}) {
        m->ClearForces();
        m->FindBody("a")->AddForceAtPoint({1.2, 0.0, 0.3}, {0.0, -30.0, 4.0});
        m->FindBody("b")->force = {5.0, 0.0, 0.0};
        m->FindBody("a")->SetAngularVelocity({0.0, 0.0, 2.0});
    }
    model.GetJoint(1)->flags |= PModel::kSwitchedOff;
    model.SolveConstraints();
    reference.SolveConstraints();

    const PModel::Joint& off = *model.GetJoint(1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(model.GetRhs()[off.firstRow + k], 0.0);
        EXPECT_NEAR(model.GetRhs()[model.GetJoint(0)->firstRow + k],
                    reference.GetRhs()[reference.GetJoint(0)->firstRow + k], 1e-9);
    }
    EXPECT_GT(std::fabs(model.GetRhs()[model.GetJoint(0)->firstRow + 1]), 1.0);
}

TEST_F(PModelSolverTest, ConstraintsWithoutSharedBodiesKeepTheNumberingOrder)
{
    // In the file a bar, a hinge and a joint; in the rows joints, hinges, bars.
    const char separate[] = R"([BODY]
name=body

[BODY]
name=a
pos=(1,0,0)

[BODY]
name=b
pos=(2,0,0)

[BODY]
name=c
pos=(3,0,0)

[BODY]
name=d
pos=(4,0,0)

[BODY]
name=e
pos=(5,0,0)

[BAR]
posbody=e
negbody=d
pos=(5,1,0)
neg=(4,1,0)

[HINGE]
posbody=c
negbody=b
axis=(0,0,2)

[JOINT]
posbody=a
negbody=body
pos=(0.5,0,0)
)";
    PModel model;
    ASSERT_EQ(model.Load(WriteModel("separate.pm", separate).c_str()), 0) << ErrorText();
    EXPECT_EQ(model.GetRowCount(), 6);
    EXPECT_EQ(model.GetJoint(0)->firstRow, 0);
    EXPECT_EQ(model.GetHinge(0)->firstRow, 3);
    EXPECT_EQ(model.GetBar(0)->firstRow, 5);
}

// The four-corner layout orders into the rows of AutoMatrix0 and matches it.
TEST_F(PModelSolverTest, FourCornerLayoutOrdersIntoTheFirstGeneratedPattern)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix0.pm").c_str()), 0) << ErrorText();
    ASSERT_EQ(model.GetRowCount(), 40);
    const int joints[] = {0, 3, 10, 13}, hinges[] = {6, 8, 16, 18};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(model.GetJoint(i)->firstRow, joints[i]);
        EXPECT_EQ(model.GetHinge(i)->firstRow, hinges[i]);
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(model.GetBar(i)->firstRow, 20 + i);
    EXPECT_EQ(model.GetAutoMatrix(), PModel::AutoMatrix::Find(0));
    EXPECT_EQ(model.GetRows(), PModel::AutoMatrix::Find(0)->Rows());

    Dense pattern(40);
    model.MarkPattern(pattern.rows.data());
    std::vector<int> runs;
    PModel::AutoMatrix::EncodeRunList(pattern.rows.data(), 40, runs);
    ASSERT_EQ(runs.size(), 83u);
    EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + 6), (std::vector<int>{2, 2, 1, 11, 4, 14}));
    EXPECT_EQ(runs.back(), 194);
    EXPECT_TRUE(PModel::AutoMatrix::Find(0)->Matches(pattern.rows.data(), 40));
    EXPECT_FALSE(PModel::AutoMatrix::Find(1)->Matches(pattern.rows.data(), 40));
}

TEST_F(PModelSolverTest, RigidRearAxleLayoutOrdersIntoTheSecondGeneratedPattern)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix1.pm").c_str()), 0) << ErrorText();
    ASSERT_EQ(model.GetRowCount(), 34);
    EXPECT_EQ(model.GetAutoMatrix(), PModel::AutoMatrix::Find(1));
    // Joints FL, FR, axle pivot, RL, RR; hinges FL, FR, RL, RR; bars FL x5, FR x5, track bar.
    const int joints[] = {10, 18, 15, 0, 3}, hinges[] = {13, 22, 6, 8};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model.GetJoint(i)->firstRow, joints[i]) << "joint " << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(model.GetHinge(i)->firstRow, hinges[i]) << "hinge " << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(model.GetBar(i)->firstRow, 24 + i);
    EXPECT_EQ(model.GetBar(10)->firstRow, 21);

    Dense pattern(34);
    model.MarkPattern(pattern.rows.data());
    std::vector<int> runs;
    PModel::AutoMatrix::EncodeRunList(pattern.rows.data(), 34, runs);
    ASSERT_EQ(runs.size(), 107u);
    EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + 6), (std::vector<int>{9, 4, 2, 2, 0, 11}));
    EXPECT_EQ(runs.back(), 49);
}

TEST_F(PModelSolverTest, RegistryHoldsTwoSolvers)
{
    ASSERT_NE(PModel::AutoMatrix::Find(0), nullptr);
    ASSERT_NE(PModel::AutoMatrix::Find(1), nullptr);
    EXPECT_EQ(PModel::AutoMatrix::Find(2), nullptr);
    EXPECT_EQ(PModel::AutoMatrix::Find(-1), nullptr);
    EXPECT_TRUE(PModel::AutoMatrix::Find(0)->Supports(40));
    EXPECT_FALSE(PModel::AutoMatrix::Find(1)->Supports(40));
    EXPECT_TRUE(PModel::AutoMatrix::Find(1)->Supports(34));
}

// Same row count, other couplings. (A bar from the wheel to the chassis instead of from the
// spindle would not do: the wheel shares the spindle's couplings through its revolute
// joint, so the pattern stays the same.)
TEST_F(PModelSolverTest, OtherCouplingsFallBackToTheEliminationPlan)
{
    std::string text = ReadLayout("AutoMatrix0.pm");
    // The front-left steering link ends on the front-right spindle instead of the chassis.
    const size_t at = text.find("negbody=body", text.find("name=fl_steering"));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("negbody=body").size(), "negbody=fr_spindle");
    PModel model;
    ASSERT_EQ(model.Load(WriteModel("wheelbar.pm", text).c_str()), 0) << ErrorText();
    ASSERT_EQ(model.GetRowCount(), 40);
    EXPECT_EQ(model.GetAutoMatrix(), nullptr);
    EXPECT_EQ(model.GetEliminationPlan().GetRowCount(), 40);
    Dense pattern(40);
    model.MarkPattern(pattern.rows.data());
    EXPECT_FALSE(PModel::AutoMatrix::Find(0)->Matches(pattern.rows.data(), 40));

    // It still solves: the model holds together.
    SpinWheels(model);
    const CarForces forces(model);
    double t = 0.0;
    for (int i = 0; i < 2000; ++i, t += 0.0025)
        Step(model, 0.0025, t, forces);
    const Errors e = MeasureErrors(model);
    EXPECT_LT(e.joint, 1e-3);
    EXPECT_LT(e.bar, 1e-3);
}

// Random diagonally dominant systems with each generated solver's pattern: the solver
// and the elimination plan give the same lambda, and it solves the system.
TEST_F(PModelSolverTest, GeneratedSolversGiveTheLambdaOfTheEliminationPlan)
{
    const char* layouts[] = {"AutoMatrix0.pm", "AutoMatrix1.pm"};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(layouts[index]);
        PModel model;
        ASSERT_EQ(model.Load(CopyLayout(layouts[index]).c_str()), 0) << ErrorText();
        PModel::AutoMatrix& solver = *PModel::AutoMatrix::Find(index);
        ASSERT_EQ(model.GetAutoMatrix(), &solver);
        const int n = model.GetRowCount();
        Dense pattern(n);
        model.MarkPattern(pattern.rows.data());
        PModel::EliminationPlan plan;
        ASSERT_TRUE(plan.Build(pattern.rows.data(), n));

        for (int trial = 0; trial < 50; ++trial) {
            std::mt19937 random(trial);
            std::uniform_real_distribution<double> uniform(-1.0, 1.0);
            Dense full(n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j)
                    if (pattern.rows[i][j] != 0.0)
                        full.rows[i][j] = full.rows[j][i] = uniform(random) * std::pow(10.0, 3 * uniform(random));
            for (int i = 0; i < n; ++i) {
                double sum = 0.0;
                for (int j = 0; j < n; ++j)
                    sum += std::fabs(full.rows[i][j]);
                full.rows[i][i] = sum * (1.1 + uniform(random)) + 1e-3;
                full.rhs[i] = uniform(random) * 100.0;
            }
            // Switch a row off now and then, as a lost wheel does.
            const int off = trial % 5 == 4 ? trial % n : -1;

            // Both solvers get the lower triangle, as the assembly writes it.
            solver.Clear();
            Dense generic(n);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j <= i; ++j)
                    if (full.rows[i][j] != 0.0)
                        solver.Rows()[i][j] = generic.rows[i][j] = full.rows[i][j];
                solver.Rhs()[i] = generic.rhs[i] = full.rhs[i];
            }
            if (off >= 0) {
                solver.SwitchOff(off);
                for (int j = 0; j < n; ++j)
                    generic.rows[off][j] = generic.rows[j][off] = 0.0;
                generic.rows[off][off] = 1.0;
                generic.rhs[off] = 0.0;
            }
            solver.SwitchOff(-1);
            solver.SwitchOff(n);
            solver.Solve();
            plan.Solve(generic.rows.data(), generic.rhs.data());
            ASSERT_LT(MaxRelativeDifference(solver.Rhs(), generic.rhs.data(), n), 1e-12) << "trial " << trial;

            if (off >= 0) {
                EXPECT_EQ(solver.Rhs()[off], 0.0);
                continue;
            }
            double residual = 0.0, scale = 0.0;
            for (int i = 0; i < n; ++i) {
                double r = -full.rhs[i];
                for (int j = 0; j < n; ++j)
                    r += full.rows[i][j] * solver.Rhs()[j];
                residual = std::max(residual, std::fabs(r));
                scale = std::max(scale, std::fabs(full.rhs[i]));
            }
            ASSERT_LT(residual / scale, 1e-10) << "trial " << trial;
        }
    }
}

// The whole evaluation of the four-corner car, through AutoMatrix0 and through the plan,
// with and without a lost wheel.
TEST_F(PModelSolverTest, FourCornerModelSolvesAlikeThroughBothPaths)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix0.pm").c_str()), 0) << ErrorText();
    ASSERT_NE(model.GetAutoMatrix(), nullptr);
    model.FindBody("body")->SetAngularVelocity({0.1, 0.3, -0.2});
    model.FindBody("fl_wheel")->SetAngularVelocity({40.0, 0.0, 0.0});
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->velocity = {1.0, -0.5 + 0.1 * i, -30.0};
    model.ClearForces();
    const CarForces forces(model);
    forces(model, 0.3);

    for (const bool lostWheel : {false, true}) {
        SCOPED_TRACE(lostWheel ? "front-left wheel lost" : "all wheels");
        if (lostWheel) {
            model.GetJoint(0)->flags |= PModel::kSwitchedOff;
            model.GetHinge(0)->flags |= PModel::kSwitchedOff;
        }
        model.SolveConstraints();
        const std::vector<double> generated(model.GetRhs(), model.GetRhs() + 40);
        const std::vector<double> generic = SolveGeneric(model);
        EXPECT_LT(MaxRelativeDifference(generated.data(), generic.data(), 40), 1e-12);
        if (lostWheel) {
            for (int row : {0, 1, 2, 6, 7})
                EXPECT_EQ(generated[row], 0.0);
        }
    }
}

TEST_F(PModelSolverTest, FinishStepOfUnchangedForcesKeepsTheFullStep)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix0.pm").c_str()), 0) << ErrorText();
    model.ClearForces();
    const CarForces forces(model);
    forces(model, 0.0);
    model.BeginStep(0.00125);
    EXPECT_EQ(model.FinishStep(0.0025), 1.0);

    // A jump of the force on one wheel shortens the step of the whole model.
    model.BeginStep(0.00125);
    model.FindBody("rr_wheel")->force += Vec3d(0.0, 22.0 * 512.0, 0.0);
    EXPECT_LT(model.FinishStep(0.0025), 0.5);
}

TEST_F(PModelSolverTest, PlaceMovesTheModelRigidly)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix0.pm").c_str()), 0) << ErrorText();
    PModel::Body& chassis = *model.FindBody("body");
    model.Place(&chassis, chassis.position, {0.02, 0.5, -0.01});
    std::vector<Vec3d> positions, momenta;
    std::vector<Matrix33d> orientations;
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        positions.push_back(model.GetBody(i)->position);
        orientations.push_back(model.GetBody(i)->orientation);
        momenta.push_back(model.GetBody(i)->angularMomentum);
    }

    // To its own pose: nothing moves.
    model.Place(&chassis, chassis.position, chassis.orientation.GetEulerAngles());
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        EXPECT_NEAR((model.GetBody(i)->position - positions[i]).Length(), 0.0, 1e-12);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(model.GetBody(i)->orientation[r][c], orientations[i][r][c], 1e-12);
    }

    // Elsewhere: the chassis takes the pose, the others keep their place relative to it.
    const Vec3d target(120.0, 4.5, -37.0), angles(0.05, -2.4, 0.03);
    model.Place(&chassis, target, angles);
    EXPECT_TRUE(chassis.position == target);
    const Matrix33d expected = Matrix33d::FromEuler(angles);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(chassis.orientation[r][c], expected[r][c], 1e-12);
    const Matrix33d before = orientations[0];
    for (int i = 1; i < model.GetBodyCount(); ++i) {
        const PModel::Body& b = *model.GetBody(i);
        const Vec3d localNow = chassis.orientation.MultiplyTransposed(b.position - chassis.position);
        const Vec3d localBefore = before.MultiplyTransposed(positions[i] - positions[0]);
        EXPECT_NEAR((localNow - localBefore).Length(), 0.0, 1e-12);
        EXPECT_TRUE(b.angularMomentum == momenta[i]);
    }
    // The attachments still fit: the model is assembled where it was placed.
    model.UpdateAttachments();
    const Errors e = MeasureErrors(model);
    EXPECT_LT(e.joint, 1e-12);
    EXPECT_LT(e.bar, 1e-12);
    EXPECT_LT(e.hinge, 1e-7);
}

TEST_F(PModelSolverTest, MeasuredBarKeepsItsNewLength)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix0.pm").c_str()), 0) << ErrorText();
    PModel::Bar* bar = model.FindBar("Fl_Steering");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(model.FindBar("no_such_bar"), nullptr);
    const double loaded = bar->posAttachment->length;
    EXPECT_NEAR(loaded, (bar->posPoint - bar->negPoint).Length(), 1e-15);

    bar->negAttachment->localPoint += Vec3d(0.0, 0.02, 0.01);
    bar->MeasureLength();
    bar->Update();
    const PModel::Body& chassis = *bar->negBody;
    const PModel::Body& spindle = *bar->posBody;
    const double expected = ((spindle.position + spindle.orientation.Transform(bar->posAttachment->localPoint)) -
                             (chassis.position + chassis.orientation.Transform(bar->negAttachment->localPoint)))
                                .Length();
    EXPECT_NE(expected, loaded);
    EXPECT_EQ(bar->posAttachment->length, expected);
    EXPECT_EQ(bar->negAttachment->length, expected);

    SpinWheels(model);
    const CarForces forces(model);
    double t = 0.0;
    for (int i = 0; i < 2000; ++i, t += 0.0025)
        Step(model, 0.0025, t, forces);
    EXPECT_EQ(bar->posAttachment->length, expected);
    EXPECT_LT(MeasureErrors(model).bar, 1e-3);
}

// The specified step with its stabilisation, and nothing of our own, keeps pendulums
// together over 10,000 steps of 2.5 ms while they swing: a bob on a ball joint under a
// heavy anchor, and a chain of a ball joint and a revolute joint whose upper link spins.
// Both start with velocities that fit their joints.
// The bounds are a few times what the step meets; a wrong sign in the stabilisation or in
// a velocity term, or a wrong row order, drives the errors far past them.
TEST_F(PModelSolverTest, PendulumJointErrorStaysBounded)
{
    const std::string anchor = "[BODY]\nname=body\nmass=1000000\ninertia=(1000000,1000000,1000000)\n\n";
    struct Case {
        const char* what;
        std::string text;
        double jointBound, hingeBound;
    };
    const Case cases[] = {
        {"two-body pendulum",
         anchor + "[BODY]\nname=bob\nmass=2\ninertia=(0.05,0.05,0.05)\npos=(1,0,0)\nvel=(0,0,1.5)\nrot=(0,-1.5,0)\n\n"
                  "[JOINT]\nposbody=bob\nnegbody=body\npos=(0,0,0)\n",
         5e-5, 0.0},
        {"ball and revolute chain",
         anchor + "[BODY]\nname=upper\nmass=2\ninertia=(0.02,0.2,0.2)\npos=(0.5,0,0)\nrot=(3,0,0)\n\n"
                  "[BODY]\nname=lower\nmass=1\ninertia=(0.01,0.1,0.1)\npos=(1.5,0,0)\nvel=(0,2,0)\nrot=(3,0,4)\n\n"
                  "[JOINT]\nposbody=upper\nnegbody=body\npos=(0,0,0)\n\n"
                  "[JOINT&HINGE]\nname=elbow\nposbody=lower\nnegbody=upper\npos=(1,0,0)\naxis=(0,0,1)\n",
         5e-4, 2e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PModel model;
        ASSERT_EQ(model.Load(WriteModel("pendulum.pm", c.text).c_str()), 0) << ErrorText();
        PModel::Body& anchorBody = *model.FindBody("body");
        auto gravity = [&anchorBody](PModel& m, double) {
            for (int i = 0; i < m.GetBodyCount(); ++i) {
                PModel::Body& b = *m.GetBody(i);
                if (&b != &anchorBody)
                    b.force += Vec3d(0.0, -9.81 * b.mass, 0.0);
            }
        };
        const Vec3d start = model.GetBody(model.GetBodyCount() - 1)->position;
        Errors worst;
        double t = 0.0, travel = 0.0;
        for (int i = 0; i < 10000; ++i, t += 0.0025) {
            Step(model, 0.0025, t, gravity);
            const Errors e = MeasureErrors(model);
            worst.joint = std::max(worst.joint, e.joint);
            worst.hinge = std::max(worst.hinge, e.hinge);
            travel = std::max(travel, (model.GetBody(model.GetBodyCount() - 1)->position - start).Length());
            ASSERT_TRUE(std::isfinite(e.joint)) << "step " << i;
        }
        EXPECT_GT(travel, 1.0); // it really swings
        EXPECT_LT(worst.joint, c.jointBound);
        EXPECT_LE(worst.hinge, c.hingeBound);
        std::printf("%s, 10000 steps of 2.5 ms: worst joint error %.3g m, hinge misalignment %.3g rad\n", c.what,
                    worst.joint, worst.hinge);
    }
}

TEST_F(PModelSolverTest, FourCornerCarStaysAssembledUnderWheelForces)
{
    PModel model;
    ASSERT_EQ(model.Load(CopyLayout("AutoMatrix0.pm").c_str()), 0) << ErrorText();
    PModel::stiffnessGain = 102400.0; // as the detailed car model sets them at 400 steps/s
    PModel::dampingGain = 640.0;
    SpinWheels(model);
    const CarForces forces(model);
    Errors worst;
    double t = 0.0;
    for (int i = 0; i < 10000; ++i, t += 0.0025) {
        Step(model, 0.0025, t, forces);
        const Errors e = MeasureErrors(model);
        worst.joint = std::max(worst.joint, e.joint);
        worst.bar = std::max(worst.bar, e.bar);
        worst.hinge = std::max(worst.hinge, e.hinge);
    }
    EXPECT_LT(worst.joint, 2e-6);
    EXPECT_LT(worst.bar, 2e-4);
    EXPECT_LT(worst.hinge, 5e-4);
    std::printf("four-corner car, 10000 steps: worst joint %.3g m, bar %.3g m, hinge %.3g rad\n", worst.joint,
                worst.bar, worst.hinge);
}
