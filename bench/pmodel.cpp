// The multibody model's hot paths: one assembly and solve of the constraint system of the
// two car layouts with a generated solver, through the generic elimination plan and
// through a plain dense L D L^T, and one midpoint step of a body.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Frame/config.h"

using tarn::PModel;
using tarn::Vec3d;

namespace {

// Each timed lambda stores a result here. A volatile store cannot be dropped, so the optimiser
// must keep the work that leads to the value.
volatile double gSink;

std::string BodySection(const std::string& name, double mass, Vec3d inertia, Vec3d pos)
{
    // A longer section would be cut off at 255 characters. %g keeps six significant digits, enough
    // for the short constants used here.
    char text[256];
    std::snprintf(text, sizeof text, "[BODY]\nname=%s\nmass=%g\ninertia=(%g,%g,%g)\npos=(%g,%g,%g)\n\n", name.c_str(),
                  mass, inertia.x, inertia.y, inertia.z, pos.x, pos.y, pos.z);
    return text;
}

// Five bars from the spindle to the chassis and the wheel on a revolute joint.
std::string Corner(const std::string& c, double sx, double sz, bool steered, const std::string& carrier)
{
    // End points for the corner at positive x and positive z; sx and sz mirror them to the other
    // three.
    struct Link {
        Vec3d spindle, chassis;
    };
    // With sx = -1 and sz = -1 the first bar runs from (-0.72, 0.5, -1.3) to (-0.4, 0.52, -1.5).
    // The fifth bar depends on steered: its spindle end lies at z = 1.15, inboard of the wheel
    // centre at 1.3, or at 1.45, beyond it.
    const Link links[] = {{{0.72, 0.50, 1.30}, {0.40, 0.52, 1.50}},
                          {{0.72, 0.50, 1.30}, {0.40, 0.52, 1.10}},
                          {{0.74, 0.15, 1.30}, {0.30, 0.17, 1.55}},
                          {{0.74, 0.15, 1.30}, {0.30, 0.17, 1.05}},
                          {{0.70, 0.25, steered ? 1.15 : 1.45}, {0.35, 0.25, steered ? 1.12 : 1.48}}};
    std::string text;
    // A wheel carried by the rigid axle has no spindle body to attach bars to, so it gets the
    // hinge alone.
    if (carrier != "rear_axle")
        for (const Link& l : links) {
            char bar[256];
            std::snprintf(bar, sizeof bar, "[BAR]\nposbody=%s_spindle\nnegbody=body\npos=(%g,%g,%g)\nneg=(%g,%g,%g)\n\n",
                          c.c_str(), sx * l.spindle.x, l.spindle.y, sz * l.spindle.z, sx * l.chassis.x, l.chassis.y,
                          sz * l.chassis.z);
            text += bar;
        }
    // The hinge position is given as the wheel body's name instead of coordinates, and the axis is
    // the lateral x axis.
    return text + "[JOINT&HINGE]\nposbody=" + c + "_wheel\nnegbody=" + carrier + "\npos=" + c +
           "_wheel\naxis=(1,0,0)\n\n";
}

std::string FourCorners()
{
    // Nine bodies in all: the chassis, then a spindle and a wheel per corner. They are all written
    // before the first bar or joint that refers to them by name.
    std::string text = BodySection("body", 1000, {1800, 2000, 500}, {0, 0.35, 0});
    const char* names[] = {"fl", "fr", "rl", "rr"};
    const double sx[] = {-1, 1, -1, 1}, sz[] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        text += BodySection(std::string(names[i]) + "_spindle", 12, {0.25, 0.2, 0.25}, {sx[i] * 0.7, 0.32, sz[i] * 1.3});
        text += BodySection(std::string(names[i]) + "_wheel", 22, {1.3, 0.75, 0.75}, {sx[i] * 0.8, 0.32, sz[i] * 1.3});
    }
    // The first two names are the front corners, so i < 2 selects the steered position of the
    // fifth bar.
    for (int i = 0; i < 4; ++i)
        text += Corner(names[i], sx[i], sz[i], i < 2, std::string(names[i]) + "_spindle");
    return text;
}

// Eight bodies: the chassis, two front spindles with their wheels, and one axle body that carries
// both rear wheels directly.
std::string RigidRearAxle()
{
    std::string text = BodySection("body", 1000, {1800, 2000, 500}, {0, 0.35, 0});
    const char* names[] = {"fl", "fr"};
    const double sx[] = {-1, 1};
    for (int i = 0; i < 2; ++i) {
        text += BodySection(std::string(names[i]) + "_spindle", 12, {0.25, 0.2, 0.25}, {sx[i] * 0.7, 0.32, -1.3});
        text += BodySection(std::string(names[i]) + "_wheel", 22, {1.3, 0.75, 0.75}, {sx[i] * 0.8, 0.32, -1.3});
    }
    text += BodySection("rear_axle", 60, {25, 25, 2}, {0, 0.32, 1.3});
    text += BodySection("rl_wheel", 22, {1.3, 0.75, 0.75}, {-0.8, 0.32, 1.3});
    text += BodySection("rr_wheel", 22, {1.3, 0.75, 0.75}, {0.8, 0.32, 1.3});
    for (int i = 0; i < 2; ++i)
        text += Corner(names[i], sx[i], -1, true, std::string(names[i]) + "_spindle");
    // The axle is held to the chassis by a joint on the centre line, 0.9 ahead of the axle's
    // centre, and by one mostly lateral bar just behind it.
    text += "[JOINT]\nposbody=rear_axle\nnegbody=body\npos=(0,0.32,0.4)\n\n";
    text += "[BAR]\nposbody=rear_axle\nnegbody=body\npos=(-0.6,0.35,1.35)\nneg=(0.5,0.4,1.35)\n\n";
    text += Corner("rl", -1, 1, false, "rear_axle") + Corner("rr", 1, 1, false, "rear_axle");
    return text;
}

// Motion and forces of a car at speed, so that every term of the assembly is at work.
void SetState(PModel& model)
{
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        PModel::Body& b = *model.GetBody(i);
        b.velocity = {0.3, -0.1, -30.0};
        b.SetAngularVelocity({0.05, 0.2, -0.1});
        // The terms with i give each body a different load: body 0 has no x force, body 4 has 400.
        b.force = {100.0 * i, -9.81 * b.mass, 50.0};
        b.torque = {1.0, -2.0, 0.5 * i};
    }
}

// Best of several runs of count calls, in ns per call.
template <typename F>
double Time(int count, F&& f)
{
    double best = 1e300;
    // The clock is read once per count calls, which spreads its own cost and resolution over them.
    // The smallest of the 15 averages is the one least disturbed by other work on the machine.
    for (int run = 0; run < 15; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            f();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / count);
    }
    return best;
}

// The generic path on a model that loaded with a generated solver: the bodies assemble
// into a dense matrix of our own, which the elimination plan or a dense L D L^T solves.
struct GenericSystem {
    explicit GenericSystem(PModel& m) : model(m), n(m.GetRowCount()), values(n * n), rows(n), rhs(n), scratch(n)
    {
        // The row pointers lead into the buffer of values, so its contents may be overwritten but
        // the vector must not be reallocated, nor this struct copied.
        for (int i = 0; i < n; ++i)
            rows[i] = values.data() + i * n;
        std::vector<double> pattern(n * n);
        std::vector<double*> patternRows(n);
        for (int i = 0; i < n; ++i)
            patternRows[i] = pattern.data() + i * n;
        // The elimination plan is built once, from the entries the model marks in a separate
        // matrix, and then serves every later solve.
        model.MarkPattern(patternRows.data());
        plan.Build(patternRows.data(), n);
    }
    // Clears the matrix and right-hand side first, since a solve leaves its factors and solution
    // in them. Afterwards the bodies still write here until Restore is called, so call that before
    // the model assembles for its own solver again.
    void Assemble()
    {
        std::fill(values.begin(), values.end(), 0.0);
        std::fill(rhs.begin(), rhs.end(), 0.0);
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->SetAssemblyTarget(rows.data(), rhs.data());
        model.UpdateAttachments();
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->AssembleConstraints();
    }
    void Restore()
    {
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->SetAssemblyTarget(model.GetRows(), model.GetRhs());
    }
    // Dense L D L^T of the lower triangle, without pivoting.
    void DenseSolve()
    {
        double* d = scratch.data();
        // Column j of the factor replaces the matrix in place; the unit diagonal of L is implied
        // and D goes to scratch. For the lower triangle 4; 2, 3 this gives d0 = 4, L10 = 2 / 4 =
        // 0.5 and d1 = 3 - 0.5 * 0.5 * 4 = 2. Every pivot must be non-zero.
        for (int j = 0; j < n; ++j) {
            double* rj = rows[j];
            double djj = rj[j];
            for (int k = 0; k < j; ++k)
                djj -= rj[k] * rj[k] * d[k];
            d[j] = djj;
            for (int i = j + 1; i < n; ++i) {
                double* ri = rows[i];
                double v = ri[j];
                for (int k = 0; k < j; ++k)
                    v -= ri[k] * rj[k] * d[k];
                ri[j] = v / djj;
            }
        }
        // Forward substitution with L, in place. Continuing the example with a right-hand side of
        // (8, 8): the second entry becomes 8 - 0.5 * 8 = 4, the division by D gives (2, 2), and
        // the backward pass ends at (1, 2).
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < i; ++k)
                rhs[i] -= rows[i][k] * rhs[k];
        for (int i = 0; i < n; ++i)
            rhs[i] /= d[i];
        // The backward pass needs the transpose of L, so it reads rows[k][i] with k > i and never
        // touches the upper triangle.
        for (int i = n - 1; i >= 0; --i)
            for (int k = i + 1; k < n; ++k)
                rhs[i] -= rows[k][i] * rhs[k];
    }

    PModel& model;
    // Members are initialised in declaration order, so n has to stay ahead of the vectors sized
    // from it.
    int n;
    std::vector<double> values;
    std::vector<double*> rows;
    std::vector<double> rhs, scratch;
    PModel::EliminationPlan plan;
};

// ns per solve alone: the assembled matrix is copied back from a snapshot before every
// solve, and the time of the copy alone is taken off.
template <typename Restore, typename Solve>
double SolveTime(int count, Restore&& restore, Solve&& solve)
{
    const double copy = Time(count, [&] { restore(); });
    const double both = Time(count, [&] {
        restore();
        solve();
    });
    // The two times come from separate sets of runs, so this is a difference of two minima and not
    // a directly measured solve.
    return both - copy;
}

// Measures one car layout in two ways, solve alone and assembly plus solve, for the three solvers.
// The bodies' state is set once and stays the same throughout, which is what makes the solutions
// comparable at the end.
void Layout(const char* title, const std::string& path)
{
    PModel model;
    if (model.Load(path.c_str()) != 0 || !model.GetAutoMatrix()) {
        std::printf("%s: the model did not load with its generated solver\n", title);
        return;
    }
    SetState(model);
    const int n = model.GetRowCount();
    const int count = 20000;
    PModel::AutoMatrix& solver = *model.GetAutoMatrix();
    GenericSystem generic(model);

    // The solves alone, on the assembled system of this state.
    solver.Clear();
    model.UpdateAttachments();
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->AssembleConstraints();
    // Number of doubles from the start of the storage through the last diagonal entry. For
    // example, with three rows starting at offsets 0, 1 and 3, the last entry is at 3 + 2 = 5, so
    // 6 are copied.
    const size_t stored = static_cast<size_t>(solver.Rows()[n - 1] + (n - 1) - solver.Storage()) + 1;
    // The snapshots are taken before the first solve, while the storage still holds the assembled
    // system.
    const std::vector<double> storage(solver.Storage(), solver.Storage() + stored);
    const std::vector<double> rhs(solver.Rhs(), solver.Rhs() + n);
    const double generatedSolve = SolveTime(
        count,
        [&] {
            std::copy(storage.begin(), storage.end(), solver.Storage());
            std::copy(rhs.begin(), rhs.end(), solver.Rhs());
        },
        [&] {
            solver.Solve();
            gSink = solver.Rhs()[0];
        });
    // Restore follows at once: the assembled numbers stay in generic, while the bodies go back to
    // the model's own matrix for SolveConstraints below.
    generic.Assemble();
    generic.Restore();
    const std::vector<double> dense = generic.values, denseRhs = generic.rhs;
    auto restoreDense = [&] {
        // Copies into the existing buffer, because generic.rows points into it.
        std::copy(dense.begin(), dense.end(), generic.values.begin());
        std::copy(denseRhs.begin(), denseRhs.end(), generic.rhs.begin());
    };
    const double planSolve = SolveTime(count, restoreDense, [&] {
        generic.plan.Solve(generic.rows.data(), generic.rhs.data());
        gSink = generic.rhs[0];
    });
    const double denseSolve = SolveTime(count, restoreDense, [&] {
        generic.DenseSolve();
        gSink = generic.rhs[0];
    });

    // One whole evaluation: assembly from the bodies' state, then the solve.
    const double generated = Time(count, [&] {
        model.SolveConstraints();
        gSink = model.GetRhs()[0];
    });
    // The generated solver's solution, kept as the reference for both comparisons below.
    const std::vector<double> lambda(model.GetRhs(), model.GetRhs() + n);
    const double plan = Time(count, [&] {
        generic.Assemble();
        generic.plan.Solve(generic.rows.data(), generic.rhs.data());
        gSink = generic.rhs[0];
    });
    // generic.rhs still holds the solution of the last timed call. It has to be compared before
    // the dense timing overwrites it.
    generic.Restore();
    double difference = 0.0;
    // Relative to each lambda: 200.0002 against 200 counts as 1e-6. This needs every reference
    // value to be non-zero.
    for (int i = 0; i < n; ++i)
        difference = std::max(difference, std::fabs(generic.rhs[i] - lambda[i]) / std::fabs(lambda[i]));
    const double denseTotal = Time(count, [&] {
        generic.Assemble();
        generic.DenseSolve();
        gSink = generic.rhs[0];
    });
    generic.Restore();
    double denseDifference = 0.0;
    for (int i = 0; i < n; ++i)
        denseDifference = std::max(denseDifference, std::fabs(generic.rhs[i] - lambda[i]) / std::fabs(lambda[i]));

    std::printf("%s, %d rows\n", title, n);
    std::printf("  %-20s %10s %8s %18s %8s\n", "", "solve", "ratio", "assembly + solve", "ratio");
    std::printf("  %-20s %7.0f ns %8s %15.0f ns %8s\n", "generated solver", generatedSolve, "1.00", generated, "1.00");
    // Ratios are against the generated solver, so 2.00 means twice its time.
    std::printf("  %-20s %7.0f ns %8.2f %15.0f ns %8.2f\n", "elimination plan", planSolve, planSolve / generatedSolve,
                plan, plan / generated);
    std::printf("  %-20s %7.0f ns %8.2f %15.0f ns %8.2f\n", "dense L D L^T", denseSolve, denseSolve / generatedSolve,
                denseTotal, denseTotal / generated);
    std::printf("  largest relative difference of lambda to the generated solver's: plan %.3g, dense %.3g\n",
                difference, denseDifference);
}

} // namespace

int main()
{
    // The loader's error file goes to the user's log folder: keep it in a folder of ours.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench-pmodel-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("VORANTE_USER_DIR", (dir / "user").c_str(), 1);
    tarn::gConfig.Reset();
    // The temporary stream closes at the end of the statement, so the text is on file before
    // Layout loads it.
    std::ofstream(dir / "corners.pm") << FourCorners();
    std::ofstream(dir / "axle.pm") << RigidRearAxle();

    Layout("four corners, AutoMatrix0", (dir / "corners.pm").string());
    Layout("rigid rear axle, AutoMatrix1", (dir / "axle.pm").string());

    // One midpoint step of one body: BeginStep (h/2) and FinishStep (h).
    PModel::Body body;
    body.Init("B", 22.0, {1.3, 0.75, 0.75});
    body.SetAngularVelocity({30.0, 0.5, -0.2});
    body.velocity = {0.0, 0.0, -30.0};
    // Forces are set afresh for each half: the first set acts at the start of the step, the second
    // at its midpoint.
    const double step = Time(200000, [&] {
        body.force = {10.0, -215.0, 3.0};
        body.torque = {0.1, 0.2, 0.3};
        body.BeginStep(0.00125);
        body.force = {11.0, -215.0, 3.0};
        gSink = body.FinishStep(0.0025);
    });
    std::printf("body midpoint step (BeginStep + FinishStep)   %6.1f ns\n", step);

    // The whole model step of the four-corner car: two evaluations and the body steps.
    PModel model;
    model.Load((dir / "corners.pm").string().c_str());
    SetState(model);
    // Runs before both solves of a step, so the constraint forces applied after the first solve do
    // not carry over into the second.
    auto gravity = [&model] {
        model.ClearForces();
        for (int i = 0; i < model.GetBodyCount(); ++i)
            model.GetBody(i)->force.y = -9.81 * model.GetBody(i)->mass;
    };
    const double modelStep = Time(20000, [&] {
        gravity();
        model.SolveConstraints();
        model.ApplyConstraintForces();
        // Half of the full step of 0.0025 passed to FinishStep; the second solve therefore works
        // on the midpoint state.
        model.BeginStep(0.00125);
        gravity();
        model.SolveConstraints();
        model.ApplyConstraintForces();
        gSink = model.FinishStep(0.0025);
        // Inside the timed call, so the printed figure includes its cost.
        model.RestoreStep();
    });
    std::printf("four-corner model step (2 solves, 9 bodies)   %6.0f ns\n", modelStep);

    std::error_code ec;
    // With the error code overload a failed removal neither throws nor changes the exit status.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
