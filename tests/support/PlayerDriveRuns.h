#pragma once
// The scripted drives of the player's car on the default content, each from a standing
// start on the main straight, and what each measures: a standing start at full throttle
// with the automatic gearbox, a stop from 100 km/h, a steady corner at constant steering
// and speed, and laps at full attack. Shared by the drive test (short runs, loose bounds)
// and its benchmark (the figures).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "PlayerDrive.h"

namespace testing_support {

// The last grid place on the main straight: 146 m behind the finish line, with the
// straight's 296 m ahead.
constexpr int kStraightGridPlace = 17;
constexpr double kStraightEnd = 150.0; // lap distance where the first corner begins
constexpr double kHundredKmh = 100.0 / 3.6;
constexpr double kGravity = 9.81;
constexpr double kTicksPerFrame = 400.0 / 60.0;

// One frame's look at the car.
struct DriveSample {
    double time = 0.0;
    CarReading car;
    int gear = 0;
    double rpm = 0.0;
    float throttle = 0.0f, brake = 0.0f, steering = 0.0f;
    double lateralAcceleration = 0.0; // m/s², to the right: speed times yaw rate
    double tread[4][3] = {}, carcass[4] = {}, pressure[4] = {}, setPressure[4] = {}, load[4] = {};
    double slipRatio[4] = {};  // wheel surface speed over ground speed, less 1
    double slidingSpeed[4] = {}; // m/s of the contact patch over the ground
    double frameSeconds = 0.0; // wall time of the frame
};

// What the script decides each frame from the latest sample; false ends the run.
using DriveScript = std::function<bool(const DriveSample&, DriverInputs&)>;

// Puts the car back on the grid place, stopped, then runs frames under the script for at
// most that long; the samples of every frame (the first after the placement).
inline std::vector<DriveSample> RunDrive(ScriptedWheel& wheel, double seconds, const DriveScript& script)
{
    using namespace tarn;
    PlaceOnGrid(kStraightGridPlace);
    std::vector<DriveSample> samples;
    DriverInputs in;
    wheel.Set(0.0f, 0.0f, 0.0f);
    for (double t = 0.0; t < seconds; t += FixedFrameClock::kFrameSeconds) {
        const auto start = std::chrono::steady_clock::now();
        if (FixedFrameClock::Frame() != 0)
            break;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const HDVehicle::Record& v = HDVehicle::Get();
        DriveSample s;
        s.time = t + FixedFrameClock::kFrameSeconds;
        s.car = ReadCar();
        s.gear = v.gear;
        s.rpm = v.engineSpeed * 30.0 / 3.14159265358979;
        s.throttle = in.throttle;
        s.brake = in.brake;
        s.steering = in.steering;
        s.lateralAcceleration = v.chassis ? -s.car.speed * v.chassis->angularVelocity.y : 0.0;
        s.frameSeconds = wall;
        for (int i = 0; i < 4; ++i) {
            const HDWheel& w = v.wheels[i];
            for (int z = 0; z < 3; ++z)
                s.tread[i][z] = w.treadTemperature[z];
            s.carcass[i] = w.carcassTemperature;
            s.pressure[i] = w.pressure;
            s.setPressure[i] = w.setPressure;
            s.load[i] = w.load;
            const double ground = std::max(1.0, std::fabs(s.car.speed));
            s.slipRatio[i] = -w.spinRate * w.GetEffectiveRadius() / ground - 1.0;
            s.slidingSpeed[i] = w.slidingSpeed;
        }
        samples.push_back(s);
        if (!script(s, in))
            break;
        wheel.Set(in.steering, in.throttle, in.brake);
    }
    wheel.Set(0.0f, 0.0f, 0.0f);
    return samples;
}

// ---- The standing start ----

struct StandingStart {
    double zeroToHundred = -1.0; // s from the throttle, -1 when never reached
    int topGear = 0;
    double endSpeed = 0.0;       // m/s at the straight's end
    double distance = 0.0;       // m driven to there
    double seconds = 0.0;        // from the throttle to there
    double worstSlipRatio = 0.0; // driven wheels, full throttle, 2 s after third gear
    std::vector<DriveSample> samples;
};

inline StandingStart RunStandingStart(ScriptedWheel& wheel, const TrackPlan& plan)
{
    StandingStart result;
    const double settle = 1.0;
    double startDistance = -1.0, thirdSince = -1.0;
    result.samples = RunDrive(wheel, 40.0, [&](const DriveSample& s, DriverInputs& in) {
        in = FollowLine(plan, s.car, 100.0);
        in.throttle = s.time > settle ? 1.0f : 0.0f;
        in.brake = 0.0f;
        if (startDistance < 0.0)
            startDistance = s.car.lapDistance;
        const double travelled = plan.Gain(startDistance, s.car.lapDistance);
        result.topGear = std::max(result.topGear, s.gear);
        if (result.zeroToHundred < 0.0 && s.car.speed >= kHundredKmh)
            result.zeroToHundred = s.time - settle;
        if (s.gear >= 3 && thirdSince < 0.0)
            thirdSince = s.time;
        if (thirdSince >= 0.0 && s.time > thirdSince + 2.0 && s.gear >= 3)
            for (int i = 2; i < 4; ++i)
                result.worstSlipRatio = std::max(result.worstSlipRatio, s.slipRatio[i]);
        result.endSpeed = s.car.speed;
        result.distance = travelled;
        result.seconds = s.time - settle;
        return travelled < kStraightEnd + plan.Length() - startDistance || s.time < settle;
    });
    return result;
}

// The speed the car's own figures give at the end of the same distance: a point mass
// with the engine's full-throttle torque through the gear the automatic gearbox would
// hold, the tyres' grip on the driven axle, air drag and rolling resistance.
inline double PredictedSpeed(double distance)
{
    using namespace tarn;
    HDVehicle::Record& v = HDVehicle::Get();
    const double mass = v.totalMass + v.fuel * Vehicle::kFuelDensity;
    const double drag = v.aero.body.c[HDVehicle::AeroBody::kFore].z + v.aero.frontWingDrag + v.aero.rearWingDrag;
    const double radius = v.wheels[2].rollingRadius;
    double rolling = 0.0;
    for (const HDWheel& w : v.wheels)
        rolling += w.rollingResistance * w.deflection / std::max(0.1, w.rollingRadius);
    // The driven axle carries its share of the weight and what acceleration adds to it
    // (the centre of gravity's height is the description's).
    const double front = v.wheels[0].suspension.staticLoad + v.wheels[1].suspension.staticLoad;
    const double rear = v.wheels[2].suspension.staticLoad + v.wheels[3].suspension.staticLoad;
    const double rearShare = front + rear > 0.0 ? rear / (front + rear) : 0.5;
    const double cgHeight = 0.36;
    const double grip = v.wheels[2].dryLongGrip;
    double speed = 0.0, travelled = 0.0;
    const double dt = 0.001;
    int gear = 1;
    double acceleration = 0.0;
    while (travelled < distance) {
        while (gear < v.forwardGears && speed / radius * v.gearRatios[gear] > v.upshiftSpeed)
            ++gear;
        const double engine = std::max(v.idleSpeed, speed / radius * v.gearRatios[gear]);
        // At the rev limit in the top gear the limiter holds the speed.
        const double torque = engine >= v.revLimitSpeed ? 0.0 : v.torqueTable.Lookup(static_cast<float>(engine), 1.0f);
        const double rearLoad = mass * kGravity * rearShare + mass * acceleration * cgHeight / kWheelBase;
        const double drive = std::min(torque * v.gearRatios[gear] / radius, grip * rearLoad);
        acceleration = (drive - drag * speed * speed - rolling) / mass;
        speed += acceleration * dt;
        travelled += speed * dt;
    }
    return speed;
}

// ---- The stop from 100 km/h ----

struct Stop {
    double distance = -1.0;    // m from 100 km/h to standstill
    double peakDeceleration = 0.0; // g, over 0.1 s
    std::vector<DriveSample> samples;
};

inline Stop RunStop(ScriptedWheel& wheel, const TrackPlan& plan)
{
    Stop result;
    bool braking = false;
    double from = 0.0;
    std::vector<double> speeds;
    result.samples = RunDrive(wheel, 30.0, [&](const DriveSample& s, DriverInputs& in) {
        in = FollowLine(plan, s.car, 100.0);
        if (!braking && s.car.speed >= kHundredKmh) {
            braking = true;
            from = s.car.lapDistance;
        }
        in.throttle = braking || s.time < 1.0 ? 0.0f : 1.0f;
        in.brake = braking ? 1.0f : 0.0f;
        if (braking) {
            speeds.push_back(s.car.speed);
            const size_t window = 6; // 0.1 s
            if (speeds.size() > window) {
                const double drop = speeds[speeds.size() - 1 - window] - speeds.back();
                result.peakDeceleration = std::max(result.peakDeceleration, drop / (window * FixedFrameClock::kFrameSeconds) / kGravity);
            }
            if (s.car.speed < 0.05) {
                result.distance = plan.Gain(from, s.car.lapDistance);
                return false;
            }
        }
        return true;
    });
    return result;
}

// ---- The steady corner ----

struct SteadyCorner {
    double speed = 0.0;   // m/s held
    double lateralG = 0.0; // mean over the held second
    double steering = 0.0;
    std::vector<DriveSample> samples;
};

// Into the first corner (a 40 m radius) at the given speed on the line; halfway round the
// steering is held where it is for a second at that speed.
inline SteadyCorner RunSteadyCorner(ScriptedWheel& wheel, const TrackPlan& plan, double cornerSpeed)
{
    SteadyCorner result;
    const double holdFrom = kStraightEnd + 15.0;
    double heldSince = -1.0;
    float heldSteering = 0.0f;
    double sum = 0.0, speedSum = 0.0;
    int count = 0;
    result.samples = RunDrive(wheel, 40.0, [&](const DriveSample& s, DriverInputs& in) {
        const bool past = s.car.lapDistance > holdFrom && s.car.lapDistance < plan.Length() / 2.0;
        in = FollowLine(plan, s.car, s.time < 1.0 ? 0.0 : cornerSpeed);
        if (past && heldSince < 0.0) {
            heldSince = s.time;
            heldSteering = in.steering;
        }
        if (heldSince >= 0.0) {
            in.steering = heldSteering;
            if (s.time > heldSince + 0.25) {
                sum += s.lateralAcceleration;
                speedSum += s.car.speed;
                ++count;
            }
            if (s.time > heldSince + 1.25)
                return false;
        }
        return true;
    });
    if (count > 0) {
        result.lateralG = std::fabs(sum / count) / kGravity;
        result.speed = speedSum / count;
        result.steering = heldSteering;
    }
    return result;
}

// ---- Laps at full attack ----

struct Attack {
    double coolestTread = 1e9, hottestTread = 0.0;
    double worstPressureShare = 0.0; // largest |pressure - set| / set
    double worstSlipRatio = 0.0;     // driven wheels, full throttle, 2 s after third gear
    double lowestHeight = 1e9;       // of the chassis centre
    double distance = 0.0;
    std::vector<DriveSample> samples;
};

inline Attack RunAttack(ScriptedWheel& wheel, const TrackPlan& plan, double seconds)
{
    Attack result;
    double thirdSince = -1.0, last = -1.0;
    result.samples = RunDrive(wheel, seconds, [&](const DriveSample& s, DriverInputs& in) {
        in = FollowLine(plan, s.car, s.time < 1.0 ? 0.0 : plan.SpeedAt(s.car.lapDistance + 0.5 * s.car.speed));
        // A driver feels the rear step out and eases off: less throttle as the driven
        // wheels spin past a slip of 0.1.
        const double spin = std::max(s.slipRatio[2], s.slipRatio[3]);
        if (spin > 0.1 && s.car.speed > 1.0)
            in.throttle = std::min(in.throttle, static_cast<float>(std::max(0.0, 1.0 - (spin - 0.1) * 10.0)));
        for (int i = 0; i < 4; ++i) {
            for (double t : s.tread[i]) {
                result.coolestTread = std::min(result.coolestTread, t);
                result.hottestTread = std::max(result.hottestTread, t);
            }
            result.worstPressureShare =
                std::max(result.worstPressureShare, std::fabs(s.pressure[i] - s.setPressure[i]) / s.setPressure[i]);
        }
        if (s.gear >= 3) {
            if (thirdSince < 0.0)
                thirdSince = s.time;
        } else {
            thirdSince = -1.0;
        }
        if (thirdSince >= 0.0 && s.time > thirdSince + 2.0 && s.throttle >= 0.99f)
            for (int i = 2; i < 4; ++i)
                result.worstSlipRatio = std::max(result.worstSlipRatio, s.slipRatio[i]);
        result.lowestHeight = std::min(result.lowestHeight, s.car.position.y);
        if (last >= 0.0)
            result.distance += plan.Gain(last, s.car.lapDistance);
        last = s.car.lapDistance;
        return true;
    });
    return result;
}

} // namespace testing_support
