// The detailed car's drivetrain: engine, clutch shaft and the four wheel spins, coupled
// through clutch, gearbox, differential and brakes. Each coupling either sticks (its
// torque is whatever keeps its two sides together) or slips (it passes its capacity), and
// the couplings switch between the two many times a second. The sub-step is cut at every
// switch, so that no coupling ever carries its two sides past each other.
//
// Everything lives in fixed local arrays: this runs two or more times per 400 Hz tick.
#include <algorithm>
#include <cmath>

#include "App/Source/Dynamics/hdvehicle.h"
#include "Framework/MathUtil.h"

namespace tarn {

namespace {

// A time that is not an event.
constexpr double kNoEvent = 1.7976931348623157e308;
// Both loops give up after this many rounds and keep what they have.
constexpr int kMaxRounds = 999;
// Below this speed of the engine the torque is blended through zero.
constexpr double kEngineBlendSpeed = 2.0;
constexpr double kClutchShaftBlendSpeed = 2.0;
// Neutral leaves the clutch shaft this share of its drag.
constexpr double kNeutralDragShare = 0.3;
constexpr double kGearSyncTolerance = 1e-9;

enum Unknown { kBrake0 = 0, kGear = 4, kClutch = 5, kUnknowns = 6 };

HDVehicle::Record& HddrivetrainV() { return HDVehicle::Get(); }

Vec3d ColumnOf(const Matrix33d& m, int c) { return Vec3d(m[0][c], m[1][c], m[2][c]); }

double Sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// The time until value (changing at rate) reaches 0; none unless positive.
double TimeToZero(double value, double rate)
{
    if (rate == 0.0)
        return kNoEvent;
    const double t = -value / rate;
    return t > 0.0 ? t : kNoEvent;
}

// The ratio of the engaged gear (index 0 for reverse); 0 in neutral or out of range.
double EngagedRatio(const HDVehicle::Record& v)
{
    const int gear = v.gear;
    if (gear == 0 || gear < -1 || gear > v.forwardGears || gear >= HDVehicle::kMaxGears)
        return 0.0;
    return v.gearRatios[gear < 0 ? 0 : gear];
}

} // namespace

// The state of one call: the torques on each side and what the couplings do.
struct DrivetrainSolve {
    double t[4] = {};  // external spin torque of each wheel
    double g[4] = {};  // the gear torque's factor on each wheel
    double invI[4] = {};
    double capacity[4] = {};
    int brake[4] = {}; // 0 sticking, else the sign of the slipping torque
    int gear = 0, clutch = 0;
    double r = 0.0, C = 0.0, Te = 0.0, Tf = 0.0, invC = 0.0, invE = 0.0;
    double x[kUnknowns] = {};
    int driveType = 0;

    // The speed the driven wheels give the clutch shaft. The coupling test of four-wheel
    // drive takes the mean of the four; the events and the advance take the axles'
    // shares, as the gearbox does when it ends a shift.
    double ImpliedSpeed(const double w[4], bool shares) const
    {
        if (driveType == 1 && !shares)
            return r * 0.5 * (w[0] + w[1] + w[2] + w[3]);
        return HDVehicle::ImpliedShaftSpeed(r, w);
    }

    // The six rows for the present states, solved; false for a singular system.
    bool SolveRows(double baulk)
    {
        double rows[kUnknowns][kUnknowns + 1] = {};
        for (int k = 0; k < 4; ++k) {
            double* row = rows[kBrake0 + k];
            row[kBrake0 + k] = 1.0;
            if (brake[k] == 0) {
                // a_k = 0: B_k + g_k G = -t_k.
                row[kGear] = g[k];
                row[kUnknowns] = -t[k];
            } else {
                row[kUnknowns] = brake[k] * capacity[k];
            }
        }
        double* gearRow = rows[kGear];
        if (gear == 0) {
            double sumInvI = 0.0, sumT = 0.0;
            for (int k = 0; k < 4; ++k) {
                if (g[k] == 0.0)
                    continue;
                gearRow[kBrake0 + k] = g[k] * invI[k];
            }
            if (driveType == 1) {
                for (int k = 0; k < 4; ++k) {
                    sumInvI += invI[k];
                    sumT += invI[k] * t[k];
                }
                gearRow[kGear] = 0.25 * r * r * sumInvI + invC;
                gearRow[kUnknowns] = invC * Tf - 0.5 * r * sumT;
            } else {
                for (int k = 0; k < 4; ++k) {
                    if (g[k] == 0.0)
                        continue;
                    sumInvI += invI[k];
                    sumT += invI[k] * t[k];
                }
                gearRow[kGear] = r * r * sumInvI + invC;
                gearRow[kUnknowns] = invC * Tf - r * sumT;
            }
            gearRow[kClutch] = invC;
        } else {
            gearRow[kGear] = 1.0;
            gearRow[kUnknowns] = gear * baulk;
        }
        double* clutchRow = rows[kClutch];
        if (clutch == 0) {
            clutchRow[kGear] = invC;
            clutchRow[kClutch] = invC + invE;
            clutchRow[kUnknowns] = invC * Tf - invE * Te;
        } else {
            clutchRow[kClutch] = 1.0;
            clutchRow[kUnknowns] = clutch * C;
        }
        double* pointers[kUnknowns];
        for (int i = 0; i < kUnknowns; ++i)
            pointers[i] = rows[i];
        if (SolveLinearSystem(pointers, kUnknowns) != 0)
            return false;
        for (int i = 0; i < kUnknowns; ++i)
            x[i] = rows[i][kUnknowns];
        for (double value : x)
            if (!std::isfinite(value))
                return false;
        return true;
    }

    // What a system without a solution falls back to: the slipping couplings pass their
    // torque, a sticking brake holds its own wheel within its capacity, and a sticking
    // gear or clutch passes nothing.
    void Fallback(double baulk)
    {
        for (int k = 0; k < 4; ++k)
            x[kBrake0 + k] = brake[k] == 0 ? std::clamp(-t[k], -capacity[k], capacity[k]) : brake[k] * capacity[k];
        x[kGear] = gear == 0 ? 0.0 : gear * baulk;
        x[kClutch] = clutch == 0 ? 0.0 : clutch * C;
    }
};

void HDVehicle::Integrate(double dt)
{
    Record& v = HddrivetrainV();
    if (!v.runnable || !(dt > 0.0))
        return;
    PModel::Body& chassis = *v.chassis;
    DrivetrainSolve d;
    d.driveType = std::clamp(v.driveType, 0, 2);

    // 1. The road's torque on each wheel about its axle is the drivetrain's to integrate.
    Vec3d axles[4];
    for (int k = 0; k < 4; ++k) {
        HDWheel& wheel = v.wheels[k];
        d.invI[k] = wheel.inverseSpinInertia;
        d.capacity[k] = std::max(0.0, wheel.brakeCapacity);
        if (!wheel.wheelBody)
            continue;
        axles[k] = ColumnOf(wheel.wheelBody->orientation, 0);
        d.t[k] = wheel.wheelBody->torque.Dot(axles[k]);
        wheel.wheelBody->torque -= axles[k] * d.t[k];
    }

    // 2. The input shaft's drag.
    const double F = v.inputShaftDrag * (v.gear == 0 ? kNeutralDragShare : 1.0);
    if (v.clutchSpeed > kClutchShaftBlendSpeed)
        d.Tf = -F;
    else if (v.clutchSpeed < -kClutchShaftBlendSpeed)
        d.Tf = F;
    else
        d.Tf = -0.5 * F * v.clutchSpeed;

    // 3. The engine's torque, continuous through zero speed.
    const double n = std::min(v.engineSpeed, v.torqueTop);
    const float throttle = static_cast<float>(v.throttle);
    TorqueTable& table = v.torqueTable;
    auto lookup = [&](double s, float q) { return static_cast<double>(table.Lookup(static_cast<float>(s), q)); };
    if (n > kEngineBlendSpeed)
        d.Te = lookup(n, throttle);
    else if (v.engineSpeed < -kEngineBlendSpeed)
        d.Te = -lookup(-n, 0.0f);
    else {
        const double closed = lookup(std::fabs(n), 0.0f);
        d.Te = 0.5 * n * closed;
        if (n >= 0.0)
            d.Te += lookup(n, throttle) - closed;
    }
    v.engineTorque = d.Te;

    // 4. The engine block reacts on the chassis about its length.
    const Vec3d chassisLength = ColumnOf(chassis.orientation, 2);
    chassis.torque += chassisLength * (d.Te + d.Tf);

    // 5, 6. Capacities and the couplings' starting states.
    d.C = std::max(0.0, (1.0 - v.clutch) * (1.0 - v.autoClutch) * v.clutchTorque);
    d.invC = v.clutchInverseInertia;
    d.invE = v.engineInverseInertia;
    for (int k = 0; k < 4; ++k) {
        const double w = v.wheels[k].spinRate;
        d.brake[k] = w == 0.0 ? 0 : (w < 0.0 ? 1 : -1);
    }
    d.clutch = v.engineSpeed == v.clutchSpeed ? 0 : (v.engineSpeed < v.clutchSpeed ? 1 : -1);

    // 7. The gear.
    d.r = EngagedRatio(v) * -0.5;
    const double baulk = d.r == 0.0 ? 0.0 : v.baulkTorque;
    const double* share = v.fourWheelShares;
    int driven[2] = {2, 3};
    if (d.driveType == 2) {
        driven[0] = 0;
        driven[1] = 1;
    }
    if (d.driveType == 1)
        for (int k = 0; k < 4; ++k)
            d.g[k] = d.r * share[k < 2 ? 0 : 1];
    else
        d.g[driven[0]] = d.g[driven[1]] = d.r;
    double spins[4];
    for (int k = 0; k < 4; ++k)
        spins[k] = v.wheels[k].spinRate;
    if (d.r == 0.0) {
        d.gear = 1;
    } else {
        const double W = d.ImpliedSpeed(spins, false);
        d.gear = std::fabs(W - v.clutchSpeed) < kGearSyncTolerance ? 0 : (W <= v.clutchSpeed ? 1 : -1);
    }

    // 8. The differential.
    if (d.driveType == 1) {
        const double mean = 0.25 * (spins[0] + spins[1] + spins[2] + spins[3]);
        for (int k = 0; k < 4; ++k)
            d.t[k] -= v.diffPump * (spins[k] - mean);
    } else {
        const int L = driven[0], R = driven[1];
        double G0;
        if (d.gear != 0)
            G0 = d.gear * baulk;
        else
            G0 = d.clutch == 0 ? d.Te : -d.clutch * d.C;
        const double Ti = -d.r * G0;
        const double D =
            (spins[L] + 0.5 * dt * d.invI[L] * d.t[L]) - (spins[R] + 0.5 * dt * d.invI[R] * d.t[R]);
        double T = 0.0;
        if (D != 0.0)
            T = v.diffPump * D + Sign(D) * (v.diffPreload + std::fabs(Ti) * (Ti > 0.0 ? v.diffPower : v.diffCoast));
        T *= 0.5;
        const double after = D - 0.5 * dt * (d.invI[L] + d.invI[R]) * T;
        // The locking torque may close the difference within the half step, never reverse it.
        if (after * D < 0.0 && D != after)
            T *= D / (D - after);
        d.t[L] -= T;
        d.t[R] += T;
    }

    double remaining = dt;
    for (int segment = 0; segment < kMaxRounds && remaining > 0.0; ++segment) {
        // 9. The couplings' torques: solve, and let the ones over their capacity slip.
        bool solved = false;
        for (int pass = 0; pass < kMaxRounds; ++pass) {
            solved = d.SolveRows(baulk);
            if (!solved) {
                d.Fallback(baulk);
                break;
            }
            bool changed = false;
            for (int k = 0; k < 4; ++k) {
                const double B = d.x[kBrake0 + k];
                if (d.brake[k] == 0 && std::fabs(B) > d.capacity[k]) {
                    d.brake[k] = B > 0.0 ? 1 : -1;
                    changed = true;
                }
            }
            const double K = d.x[kClutch];
            if (d.clutch == 0 && std::fabs(K) > d.C) {
                d.clutch = K > 0.0 ? 1 : -1;
                changed = true;
            }
            if (!changed)
                break;
        }
        const double G = d.x[kGear], K = d.x[kClutch];

        // 10. The brakes heat by what they pass beyond their heat-free torque.
        for (int k = 0; k < 4; ++k)
            v.wheels[k].brakeHeatTorque = std::max(0.0, std::fabs(d.x[kBrake0 + k]) - v.wheels[k].brakeHeatThreshold);

        // 11. The next event.
        double a[4];
        for (int k = 0; k < 4; ++k)
            a[k] = d.invI[k] * (d.t[k] + d.x[kBrake0 + k] + d.g[k] * G);
        const double ac = d.invC * (d.Tf - G - K);
        const double ae = d.invE * (d.Te + K);
        double times[4];
        double s = remaining;
        for (int k = 0; k < 4; ++k) {
            times[k] = d.brake[k] == 0 ? kNoEvent : TimeToZero(spins[k], a[k]);
            s = std::min(s, times[k]);
        }
        double gearTime = kNoEvent, clutchTime = kNoEvent;
        if (d.gear != 0 && d.r != 0.0 && baulk != 0.0) {
            const double diff = d.ImpliedSpeed(spins, true) - v.clutchSpeed;
            const double rate = d.ImpliedSpeed(a, true) - ac;
            if (diff != 0.0)
                gearTime = TimeToZero(diff, rate);
        }
        if (d.clutch != 0 && d.C != 0.0) {
            const double diff = v.engineSpeed - v.clutchSpeed;
            if (diff != 0.0)
                clutchTime = TimeToZero(diff, ae - ac);
        }
        s = std::min(s, std::min(gearTime, clutchTime));

        // 12. Advance; a coupling whose event fired ends exactly together and sticks.
        for (int k = 0; k < 4; ++k) {
            HDWheel& wheel = v.wheels[k];
            wheel.spinAngle += s * spins[k];
            if (d.brake[k] == 0 || times[k] == s) {
                spins[k] = 0.0;
                d.brake[k] = 0;
            } else {
                spins[k] += s * a[k];
            }
            wheel.spinRate = spins[k];
        }
        if (d.gear == 0 || gearTime == s) {
            v.clutchSpeed = d.ImpliedSpeed(spins, true);
            d.gear = 0;
        } else {
            v.clutchSpeed += s * ac;
        }
        if (d.clutch == 0 || clutchTime == s) {
            v.engineSpeed = v.clutchSpeed;
            d.clutch = 0;
        } else {
            v.engineSpeed += s * ae;
        }
        v.lastGearTorque = G;

        // 13. The reactions, weighted by the segment's share of the sub-step.
        const double weight = s / dt;
        PModel::Body* driveCarrier = d.driveType == 0 && v.rearAxleBody ? v.rearAxleBody : v.chassis;
        double driveSum = 0.0;
        for (int k = 0; k < 4; ++k) {
            HDWheel& wheel = v.wheels[k];
            if (!wheel.wheelBody)
                continue;
            const double B = d.x[kBrake0 + k] * weight;
            const double drive = d.g[k] * G * weight;
            wheel.wheelBody->torque += axles[k] * (B + drive);
            if (PModel::Body* carrier = CarrierOf(k))
                carrier->torque -= axles[k] * B;
            if (drive != 0.0) {
                driveCarrier->torque -= axles[k] * drive;
                driveSum += drive;
            }
        }
        driveCarrier->torque -= ColumnOf(driveCarrier->orientation, 2) * (driveSum * v.inverseFinalDrive);
        chassis.torque -= chassisLength * (G * weight);

        // 14. On with the rest of the sub-step.
        if (s >= remaining)
            break;
        remaining -= s;
    }
}

float HDVehicle::GetDriveShaftSpeed()
{
    const Record& v = HddrivetrainV();
    const HDWheel* w = v.wheels;
    double mean;
    switch (v.driveType) {
    case 1:
        mean = 0.25 * (w[0].spinRate + w[1].spinRate + w[2].spinRate + w[3].spinRate);
        break;
    case 2:
        mean = 0.5 * (w[0].spinRate + w[1].spinRate);
        break;
    default:
        mean = 0.5 * (w[2].spinRate + w[3].spinRate);
        break;
    }
    return static_cast<float>(mean * v.finalDrive);
}

bool HDVehicle::AllDrivenBelow(double x)
{
    const Record& v = HddrivetrainV();
    const int first = v.driveType == 2 ? 0 : (v.driveType == 1 ? 0 : 2);
    const int last = v.driveType == 2 ? 1 : 3;
    for (int k = first; k <= last; ++k)
        if (!(x < v.wheels[k].adhesion))
            return false;
    return true;
}

} // namespace tarn
