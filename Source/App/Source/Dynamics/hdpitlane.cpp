// The helps of the detailed car's controls that take the car over or lead it: steering
// and braking along the computer drivers' path, turning a stopped car back to the track,
// the automatic drive down the pit lane and the manoeuvre into and out of the pit box.
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/racestatus.h"
#include "App/Source/Race/slot.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

namespace {

constexpr double kPi = std::numbers::pi;
// Spin recovery acts on a car slower than this, upright, and this far from its spots.
constexpr double kRecoverySpeed = 2.0;
constexpr double kUprightUp = 0.5;
constexpr double kGarageClearance = 3.0;
// The path is searched again once the car has moved this far.
constexpr double kSearchMove = 0.1;
constexpr double kHeadingTolerance = 0.1 * kPi;
constexpr double kYawDamping = 1100.0;
constexpr double kTurnTorque = 19000.0;
constexpr double kOffTrackPush = 2000.0;

double WrapAngle(double a)
{
    a = std::remainder(a, 2.0 * kPi);
    return a;
}

// The heading of a horizontal direction: the angle a turn about the world's up axis
// raises.
double HeadingOf(double x, double z) { return std::atan2(x, z); }

} // namespace

// Autopit, the path helps and the pit-lane control follow the pit lane's and the path's
// data of the race session (pit spots, the crew's stop point, the lane values of the
// waypoints); until the race session hands them over they leave the car to the player.
bool HDVehicle::UpdateAutopit() { return false; }
void HDVehicle::UpdatePathHelps(const int32_t*, double) {}
void HDVehicle::UpdatePitLaneControl(const int32_t*, bool& autoClutch) { autoClutch = false; }

void HDVehicle::UpdateSpinRecovery(const int32_t aids[kDrivingAidCount])
{
    Record& v = Get();
    const PModel::Body& chassis = *v.chassis;
    const Matrix33d& o = chassis.orientation;
    if (!(chassis.velocity.Length() < kRecoverySpeed) || !(o[1][1] > kUprightUp))
        return;
    if (v.slot) {
        if (v.slot->GetRaceStatus().finishStatus != RaceStatus::kRunning)
            return;
        Vec3 garage, angles;
        Steward::GetSlotGarageSpot(*v.slot, garage, angles);
        const Vec3d g(garage.x, garage.y, garage.z);
        if ((chassis.position - g).Length() < kGarageClearance)
            return;
    }

    const Vec3d& p = chassis.position;
    if (!v.recoveryWaypoint || (p - v.recoverySearchPosition).Length() > kSearchMove) {
        v.recoveryWaypoint = AIDatabase::TrackNearestWaypoint(Vec3(static_cast<float>(p.x), static_cast<float>(p.y),
                                                                   static_cast<float>(p.z)),
                                                              v.recoveryWaypoint);
        v.recoverySearchPosition = p;
    }
    const Waypoint* w = v.recoveryWaypoint;
    if (!w)
        return;
    const Vec3d centre(w->position.x, w->position.y, w->position.z);
    const Vec3d lateral(w->perpendicular.x, w->perpendicular.y, w->perpendicular.z);
    const double offset = (p - centre).Dot(lateral);
    const bool onTrack = -w->leftWidth <= offset && offset <= w->rightWidth;
    double wanted;
    if (onTrack || !w->next)
        wanted = HeadingOf(w->unitDirection.x, w->unitDirection.z);
    else
        wanted = HeadingOf(w->next->position.x - p.x, w->next->position.z - p.z);
    const double heading = HeadingOf(-o[0][2], -o[2][2]);
    const double e = WrapAngle(wanted - heading);
    const Vec3d up(o[0][1], o[1][1], o[2][1]);
    const bool pitAutopilot = v.autopitActive && v.slot && v.slot->GetVehicle().IsInPitLane();
    if (std::fabs(e) > kHeadingTolerance) {
        if (pitAutopilot) {
            v.throttle = 0.0;
            v.brake = 1.0;
        }
        const double yawRate = chassis.angularVelocity.Dot(up);
        v.assistTorque = up * (-kYawDamping * yawRate + kTurnTorque * (e > 0.0 ? 1.0 : -1.0));
    } else if (!onTrack && aids[9] == 2 && !pitAutopilot) {
        const Vec3d backward(o[0][2], o[1][2], o[2][2]);
        v.assistForce = backward * -kOffTrackPush;
    }
}

} // namespace tarn
