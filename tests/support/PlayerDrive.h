#pragma once
// The player's car on the default content, driven as a player drives it: a practice
// session with one entry, the local player's slot on the detailed model, and the driving
// controls coming from a wheel and pedals through the input layer (a virtual controller
// bound by a control set, so that what the script does is what a player's wheel does).
// The script's driver follows the track's centre line with a speed plan made from its
// curvature. Shared by the drive test and its benchmark.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/waypoint.h"
#include "DefaultContentRace.h"
#include "VirtualJoystick.h"

namespace testing_support {

// A wheel with pedals: one virtual controller whose X axis steers, Y+ is the throttle
// and Z+ the brake, bound through a control set of the player's.
class ScriptedWheel {
public:
    // The controller's sources in the control set's numbering.
    static constexpr int32_t kSteerRightSource = 1; // JOY1 X+
    static constexpr int32_t kSteerLeftSource = 2;  // JOY1 X-
    static constexpr int32_t kThrottleSource = 3;   // JOY1 Y+
    static constexpr int32_t kBrakeSource = 5;      // JOY1 Z+
    // The driving controls' numbers.
    static constexpr int kAccelerate = 0, kBrake = 1, kSteerLeft = 2, kSteerRight = 3;

    ScriptedWheel() : stick_(std::make_unique<VirtualJoystick>("Script Wheel")) {}

    bool Attached() const { return stick_->Attached(); }

    // Binds the wheel through the set, in place of the profile's (once the session is
    // loaded: the profile chooses its own set when the game is set up).
    void Bind()
    {
        using namespace tarn;
        set_.controls[kAccelerate].Set(kDeviceController, kThrottleSource);
        set_.controls[kBrake].Set(kDeviceController, kBrakeSource);
        set_.controls[kSteerLeft].Set(kDeviceController, kSteerLeftSource);
        set_.controls[kSteerRight].Set(kDeviceController, kSteerRightSource);
        gPlayerFile.SetControlSet(&set_);
        HWInput::ApplyControlSet();
        Set(0.0f, 0.0f, 0.0f);
    }

    void Unbind() { tarn::gPlayerFile.SetControlSet(nullptr); }

    // steering -1 (full left) .. 1 (full right); throttle and brake 0 .. 1.
    void Set(float steering, float throttle, float brake)
    {
        stick_->SetAxis(0, Raw(steering));
        stick_->SetAxis(1, Raw(std::clamp(throttle, 0.0f, 1.0f)));
        stick_->SetAxis(2, Raw(std::clamp(brake, 0.0f, 1.0f)));
    }

private:
    static int Raw(float value) { return static_cast<int>(std::lround(32768.0 + std::clamp(value, -1.0f, 1.0f) * 32767.0)); }

    std::unique_ptr<VirtualJoystick> stick_;
    tarn::ControlSet set_;
};

// The menus' part of a practice session with the player alone on the track: the first
// entry of the content in slot 0, driven by the local player, with the automatic gearbox
// (shifting up and down) and clutch.
inline bool SetUpPlayerPractice()
{
    using namespace tarn;
    gPlayerFile[pf::ShiftMode].Set(3);
    gPlayerFile[pf::AutoClutch].Set(1);
    return SetUpSession(kModePractice, 1, true);
}

// Puts the player's car on a spot (a reference point and its angles), standing, as the
// start puts a car on its spot.
inline void PlaceAtSpot(const Vec3& position, const Vec3& angles)
{
    using namespace tarn;
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    car.PlaceAt(position, angles);
    car.LaunchAtVelocity(Vec3(0.0f, 0.0f, 0.0f));
}

inline void PlaceOnGrid(int place)
{
    Vec3 position, angles;
    tarn::AIDatabase::GetGridSpot(place, position, angles);
    PlaceAtSpot(position, angles);
}

// What the script reads of the car each frame, in the chassis's own axes where it says so.
constexpr double kWheelBase = 2.62;

struct CarReading {
    double speed = 0.0;        // m/s, along the car's forward axis
    double lateralSpeed = 0.0; // m/s, to the car's right
    tarn::Vec3d position;      // chassis centre, world
    tarn::Vec3d forward;       // unit, world
    tarn::Vec3d right;         // unit, world
    double lapDistance = 0.0;
};

inline CarReading ReadCar()
{
    using namespace tarn;
    const HDVehicle::Record& v = HDVehicle::Get();
    CarReading r;
    if (!v.chassis)
        return r;
    const Matrix33d& o = v.chassis->orientation;
    r.position = v.chassis->position;
    r.forward = Vec3d(-o[0][2], -o[1][2], -o[2][2]);
    r.right = Vec3d(-o[0][0], -o[1][0], -o[2][0]);
    r.speed = v.chassis->velocity.Dot(r.forward);
    r.lateralSpeed = v.chassis->velocity.Dot(r.right);
    r.lapDistance = AIDatabase::GetLapDistanceAt(
        Vec3(static_cast<float>(r.position.x), static_cast<float>(r.position.y), static_cast<float>(r.position.z)));
    return r;
}


// The track's centre line with a speed plan: the speed each point can be taken at with a
// given lateral grip, braked down to from the points before it with a given deceleration.
class TrackPlan {
public:
    bool Build(double lateral, double braking)
    {
        using namespace tarn;
        std::vector<const Waypoint*> nodes;
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
            if (const Waypoint* w = AIDatabase::GetWaypoint(i); w && w->pathId == 0)
                nodes.push_back(w);
        if (nodes.size() < 8)
            return false;
        std::sort(nodes.begin(), nodes.end(),
                  [](const Waypoint* a, const Waypoint* b) { return a->lapDistance < b->lapDistance; });
        length_ = AIDatabase::GetLapLength();
        const size_t n = nodes.size();
        for (const Waypoint* w : nodes) {
            points_.push_back(tarn::Vec3d(w->position.x, w->position.y, w->position.z));
            distances_.push_back(w->lapDistance);
        }
        speeds_.assign(n, kTopSpeed);
        for (size_t i = 0; i < n; ++i) {
            const tarn::Vec3d& a = points_[(i + n - 1) % n];
            const tarn::Vec3d& b = points_[i];
            const tarn::Vec3d& c = points_[(i + 1) % n];
            const double cross = (b.x - a.x) * (c.z - b.z) - (b.z - a.z) * (c.x - b.x);
            const double sides = Flat(b - a) * Flat(c - b) * Flat(a - c);
            const double curvature = sides > 0.0 ? 2.0 * std::fabs(cross) / sides : 0.0;
            if (curvature > 1e-6)
                speeds_[i] = std::min(kTopSpeed, std::sqrt(lateral * kGravity / curvature));
        }
        // Braking zones: twice round, so that the lap's end brakes for its start.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t k = n; k-- > 0;) {
                const size_t next = (k + 1) % n;
                double gap = distances_[next] - distances_[k];
                if (gap < 0.0)
                    gap += length_;
                speeds_[k] = std::min(speeds_[k], std::sqrt(speeds_[next] * speeds_[next] + 2.0 * braking * kGravity * gap));
            }
        return true;
    }

    // The centre line and the planned speed at a lap distance (any, taken round the lap).
    tarn::Vec3d PointAt(double distance) const { return Interpolate(distance, [this](size_t i) { return points_[i]; }); }
    double SpeedAt(double distance) const { return Interpolate(distance, [this](size_t i) { return speeds_[i]; }); }
    double Length() const { return length_; }
    // The lap distance gained from one point to a later one, across the finish line too:
    // a drop of more than half a lap is the line crossed.
    double Gain(double from, double to) const
    {
        const double gain = to - from;
        return gain < -length_ / 2.0 ? gain + length_ : gain;
    }

private:
    static constexpr double kTopSpeed = 80.0;
    static constexpr double kGravity = 9.81;

    static double Flat(const tarn::Vec3d& d) { return std::hypot(d.x, d.z); }

    template <class Value> auto Interpolate(double distance, Value value) const -> decltype(value(0))
    {
        distance = std::fmod(distance, length_);
        if (distance < 0.0)
            distance += length_;
        const size_t n = distances_.size();
        const size_t after = static_cast<size_t>(std::upper_bound(distances_.begin(), distances_.end(), distance) -
                                                 distances_.begin());
        const size_t i = (after + n - 1) % n, j = after % n;
        double span = distances_[j] - distances_[i];
        double into = distance - distances_[i];
        if (span <= 0.0)
            span += length_;
        if (into < 0.0)
            into += length_;
        const double f = span > 0.0 ? std::clamp(into / span, 0.0, 1.0) : 0.0;
        return value(i) + (value(j) - value(i)) * f;
    }

    std::vector<tarn::Vec3d> points_;
    std::vector<double> distances_;
    std::vector<double> speeds_;
    double length_ = 0.0;
};

// The script's driver: steers for a point on the centre line ahead (a look-ahead that
// grows with speed), and works the pedals towards a target speed.
struct DriverInputs {
    float steering = 0.0f, throttle = 0.0f, brake = 0.0f;
};

inline DriverInputs FollowLine(const TrackPlan& plan, const CarReading& car, double targetSpeed)
{
    using namespace tarn;
    const HDVehicle::Record& v = HDVehicle::Get();
    DriverInputs in;
    const double lookAhead = std::clamp(0.4 * car.speed + 6.0, 8.0, 30.0);
    const Vec3d target = plan.PointAt(car.lapDistance + lookAhead) - car.position;
    const double ahead = target.Dot(car.forward), side = target.Dot(car.right);
    const double reach = std::max(1.0, std::hypot(ahead, side));
    const double curvature = 2.0 * side / (reach * reach);
    const double wheelAngle = std::atan(curvature * kWheelBase);
    const double lock = v.maxSteerLock > 0.0 ? v.maxSteerLock : 0.3;
    in.steering = static_cast<float>(std::clamp(wheelAngle / lock, -1.0, 1.0));
    const double error = targetSpeed - car.speed;
    in.throttle = static_cast<float>(std::clamp(0.3 + 0.5 * error, 0.0, 1.0));
    in.brake = static_cast<float>(std::clamp(-0.25 * (error + 1.0), 0.0, 1.0));
    return in;
}

} // namespace testing_support
