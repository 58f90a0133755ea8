// The crew at a stop: its planned task times, its phases that follow the car's pit
// states, the steps its members play (motions, timers, carried objects, walks) and the
// pit-box signal.
#include <algorithm>
#include <cmath>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeInstance.h"
#include "Framework/Random.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace {

namespace anim = plat::anim;

constexpr float kBoardLead = 3.6f;      // the pit board goes up this long before the end
constexpr float kDirectDistanceSq = 5625.0f; // 75 m: the lead directs a car this near
constexpr float kLaneClearTime = 5.0f;  // a car this near in time keeps the lane shut
constexpr float kWaitDistanceSq = 0.25f; // walkers keep 0.5 m apart
constexpr float kWalkUnit = 1.2916666f; // metres of one authored walk cycle
// Together with kWalkUnit this sets how long a walk may be before PlanWalk speeds it up: 5 cycles
// cover about 6.46 m for the lead and 6 cycles about 7.75 m for the others.
constexpr float kLeadWalkCycles = 5.0f;
constexpr float kOtherWalkCycles = 6.0f;
constexpr float kCrewStopPi = 3.14159265f;
constexpr float kFacingCar = 3.1417794f;
constexpr float kWheelFlat = 1.5708897f;
constexpr int kRadioWheelNuts = 83;
constexpr int kRadioSent = 55;
constexpr int kRadioStopped[] = {52, 81, 57};

// The result stays squared, so thresholds compared with it must be squared too, as
// kDirectDistanceSq and kWaitDistanceSq are; PlanWalk takes the root itself where it needs a
// length.
float Dist2(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dz = a[2] - b[2], dy = a[1] - b[1];
    return dx * dx + dy * dy + dz * dz;
}

void HermitePoint(const PitCrewWalk::Piece& p, float s, float out[3])
{
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    for (int i = 0; i < 3; ++i)
        out[i] = h00 * p.p0[i] + h10 * p.t0[i] * p.length + h01 * p.p1[i] + h11 * p.t1[i] * p.length;
}

// The track surface under a world point, from the member's last triangle; false when none.
bool GroundUnder(const float world[3], double maxRise, const HatTriangle*& cache, float& height)
{
    HatQuery query;
    query.x = world[0];
    query.y = world[1];
    query.z = world[2];
    query.maxRise = maxRise;
    query.triangle = cache;
    const HatTriangle* found = HatTree::FindSurfaceQuick(query);
    // The cache is written before the test, so a miss clears it and the next query starts without
    // a triangle. On a miss the height is left as the caller set it.
    cache = found;
    if (!found)
        return false;
    height = static_cast<float>(query.height);
    return true;
}

} // namespace

// ---- Task times ----

void PitCrew::SetServiceTimings(const PitServiceTimings& t)
{
    // kCrewNever marks a task as not planned. Starting from a full reset keeps times of an earlier
    // stop from surviving, and the front jack test at the end relies on the marker.
    std::fill(taskTimes, taskTimes + kTaskCount, kCrewNever);
    // The end of the stop is the latest of several candidates: repairs here, refuelling and tyre
    // work further down. The pit board and the spare front jack are then timed back from it.
    float end = t.longestRepair + t.stopDelay;
    if (t.refuel) {
        const float fuel = t.fuelRigTime + t.fuelStartTime;
        taskTimes[kTaskFuelFill] = fuel;
        taskTimes[kTaskFuelVent] = fuel;
        delays[kTimerFuelFill] = t.refuelDuration;
        delays[kTimerFuelVent] = t.refuelDuration;
        // The hook-up time counts towards the end of the stop but not towards the two fuel tasks,
        // which are timed from fuelRigTime and fuelStartTime alone.
        end = std::max(end, t.fuelHookUpTime + fuel + t.refuelDuration + t.fuelFinishTime);
    } else if (t.rearTyres) {
        taskTimes[kTaskNoFuel] = t.stopDelay;
    }
    const float F = t.frontStart, R = t.rearStart;
    // The jacks go up at the earlier start and come down after the later one. With F = 2, R = 5,
    // tyre work 6 and an allowance of 1, they rise at 2 and drop at 12.
    const float jackDown = t.jackDownAllowance + std::max(F, R) + t.tyreWorkTime;
    if (t.frontTyres || t.rearTyres)
        end = std::max(end, jackDown + t.releaseAllowance);
    // In all three tyre cases F times the left-hand wheel task and R the right-hand one; the case
    // chooses which task ids are used, so that members play the motion for both axles, the front
    // or the rear.
    if (t.frontTyres && t.rearTyres) {
        taskTimes[kTaskFrontJackUp] = taskTimes[kTaskRearJackUp] = std::min(F, R);
        taskTimes[kTaskWheelLeftBoth] = F;
        taskTimes[kTaskWheelRightBoth] = R;
        taskTimes[kTaskFrontJackDown] = taskTimes[kTaskRearJackDown] = jackDown;
        // The variant (0 none, 1 front, 2 rear, 3 both) is read later by
        // PitCrewMember::TriggerTask, which uses it as an offset to choose the wheel men's
        // clear-up step. The numbers must therefore match the order of those steps.
        variant = 3;
    } else if (t.frontTyres) {
        taskTimes[kTaskFrontJackUp] = std::min(F, R);
        taskTimes[kTaskWheelLeftFront] = F;
        taskTimes[kTaskWheelRightFront] = R;
        taskTimes[kTaskFrontJackDown] = jackDown;
        variant = 1;
    } else if (t.rearTyres) {
        taskTimes[kTaskRearJackUp] = std::min(F, R);
        taskTimes[kTaskWheelLeftRear] = F;
        taskTimes[kTaskWheelRightRear] = R;
        taskTimes[kTaskRearJackDown] = jackDown;
        variant = 2;
    } else {
        variant = 0;
    }
    // These delays are how long a wheel tool's motion is kept running, as UpdateSteps measures it.
    // An extra of 3 gives 0.5 * 3 + 0.5 = 2, and no extra still gives 0.5. The array runs front
    // left, front right, rear left, rear right.
    delays[kTimerFrontRight] = 0.5f * t.wheelExtra[1] + 0.5f;
    delays[kTimerFrontLeft] = 0.5f * t.wheelExtra[0] + 0.5f;
    delays[kTimerRearRight] = 0.5f * t.wheelExtra[3] + 0.5f;
    delays[kTimerRearLeft] = 0.5f * t.wheelExtra[2] + 0.5f;
    taskTimes[kTaskPitboardDown] = 0.0f;
    taskTimes[kTaskPitboardUp] = end - kBoardLead;
    // When the front tyres stay on, the front jack has no time yet. It then goes up at once and
    // comes down shortly before the release, clamped at zero: an end of 12 and a release allowance
    // of 1 give 10.
    if (taskTimes[kTaskFrontJackUp] == kCrewNever) {
        taskTimes[kTaskFrontJackUp] = 0.0f;
        taskTimes[kTaskFrontJackDown] = std::max(0.0f, end - t.releaseAllowance - 1.0f);
    }
}

// A stop-and-go has fixed fractions of its duration D instead of work times. With D = 10 the side
// man's later steps fall at 2.5, 5 and 7.5, the rear man's second at 5 and the board goes up at
// 6.4. Timer delays and the variant are left alone.
void PitCrew::SetStopGoTimings(float D)
{
    std::fill(taskTimes, taskTimes + kTaskCount, kCrewNever);
    for (int task : {kTaskStopGoPitboardDown, kTaskStopGoFuelManLeft, kTaskStopGoNoseMan, kTaskStopGoRearMan,
                     kTaskStopGoSideMan, kTaskStopGoStarterRear})
        taskTimes[task] = 0.0f;
    taskTimes[kTaskStopGoPitboardUp] = D - kBoardLead;
    taskTimes[kTaskStopGoRearMan2] = taskTimes[kTaskStopGoSideMan3] = D / 2.0f;
    taskTimes[kTaskStopGoSideMan2] = D / 4.0f;
    taskTimes[kTaskStopGoSideMan4] = 3.0f * D / 4.0f;
}

// ---- The crew's duty ----

void PitCrew::StartService(float time)
{
    if (!onDuty)
        return;
    serviceStart = time;
    flags |= kServiceRunning;
    // Update fires a task when the last time is below the task's time and the current time has
    // reached it. Starting at -1 lets tasks planned for 0 pass that strict lower test on the first
    // live frame.
    lastServiceTime = -1.0f;
}

void PitCrew::Show(bool entering, bool withoutService)
{
    if (!onDuty && members) {
        // Members must be shown before the set-up task is triggered below, because the crew's
        // TriggerTask skips members that are not active. Without service, just the lead and board
        // members are shown.
        for (int i = 0; i < memberCount; ++i)
            if (!withoutService || members[i].leadOrBoard)
                members[i].Show();
        if (entering)
            flags |= kEntering;
        else
            flags &= ~kEntering;
        flags &= ~(kReleased | kParked);
        TriggerTask(kTaskSetup);
        onDuty = true;
        phase = 0;
        // The variant is cleared here, so the timings of a stop have to be set after Show; set
        // earlier, the wheel men would clear up with the steps of variant 0.
        variant = 0;
    } else if (!members) {
        // A crew without members still goes through its duty state, so that ready and onDuty
        // answer callers, but there is nobody to show or give a task to.
        onDuty = true;
        phase = 0;
        flags &= ~(kReleased | kParked);
    }
    ready = onDuty && (phase == 1 || phase == 2);
    // Two cars can share one pit. Showing this crew sends the other car's crew off with
    // Park(false), which keeps two crews from standing in the same place.
    if (partner != kNoPartner && partner >= 0 && partner < Slot::kSlotCount)
        if (PitCrew* other = gDynMan.GetSlot(partner).GetVehicle().GetPitAction().GetActiveCrew())
            if (other != this)
                other->Park(false);
}

void PitCrew::Park(bool all)
{
    const int32_t session = gGame.GetSessionType();
    // Passing true to Hide takes away even the always-on members. They stay in view only when all
    // is false and the session is open practice, race 1 or race 2.
    const bool keep = all || !(session == kSessionOpenPractice || session == kSessionRace1 || session == kSessionRace2);
    for (int i = 0; members && i < memberCount; ++i)
        members[i].Hide(keep);
    if (root)
        root->SetShadowActive(false, true);
    // The flag records a full park. PlaceAtPit checks it before it parks a partner, since a
    // further Park(false) could bring that crew's always-on members back into view.
    if (all)
        flags |= kParked;
    onDuty = false;
    ready = false;
    flags &= ~kServiceRunning;
}

// This just leaves a request. Update acts on it once no member is walking or playing a step with
// parameter 2, so the work in hand is finished before the clear-up starts.
void PitCrew::Release() { flags |= kReleased; }

bool PitCrew::IsIdle() const
{
    if (!onDuty)
        return true;
    // The lead's finished flag stands for the whole crew; a crew on duty without a lead counts as
    // idle.
    return !lead || lead->finished;
}

void PitCrew::SetOvershoot(bool started)
{
    if (lead)
        lead->TriggerTask(started ? kTaskOvershootStart : kTaskOvershootEnd);
}

void PitCrew::TriggerTask(int32_t task)
{
    // The task is offered to each active member, and a member that has no step for it does
    // nothing. Tasks can therefore be sent without knowing who takes part.
    for (int i = 0; members && i < memberCount; ++i)
        if (members[i].active)
            members[i].TriggerTask(task);
}

// ---- Place ----

void PitCrew::ToCrew(const float world[3], float out[3]) const
{
    // The rows of carMatrix are the crew's axes in world space, so after the origin is subtracted
    // each crew coordinate is a dot product with one row.
    const float d[3] = {world[0] - carPosition[0], world[1] - carPosition[1], world[2] - carPosition[2]};
    for (int r = 0; r < 3; ++r)
        out[r] = carMatrix[r * 3] * d[0] + carMatrix[r * 3 + 1] * d[1] + carMatrix[r * 3 + 2] * d[2];
}

void PitCrew::CrewDirectionToWorld(const float crew[3], float out[3]) const
{
    // This applies the transpose of the matrix used in ToCrew. For a pure rotation that is the
    // inverse, so the two undo each other; a scale in carMatrix would break this.
    for (int c = 0; c < 3; ++c)
        out[c] = carMatrix[c] * crew[0] + carMatrix[3 + c] * crew[1] + carMatrix[6 + c] * crew[2];
}

void PitCrew::ToWorld(const float crew[3], float out[3]) const
{
    CrewDirectionToWorld(crew, out);
    for (int i = 0; i < 3; ++i)
        out[i] += carPosition[i];
}

void PitCrew::PlaceAtPit()
{
    if (!car)
        return;
    Vec3 spot, angles;
    Steward::GetSlotPitSpot(*car, spot, angles);
    const Vec3 ref = car->GetVehicle().GetReferenceOffset();
    // The crew's space is the car's own at the stop: its x across, z along, yaw alone.
    const float yaw = angles.y;
    // At yaw 0 this is the identity. At a quarter turn, c = 0 and s = 1, the crew's z axis points
    // along world x and its x axis along world -z.
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float m[9] = {c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c};
    std::copy(m, m + 9, carMatrix);
    // The origin is moved back by the car's reference offset, so that (ref.x, 0, ref.z) in crew
    // space falls on the pit spot. The matrix must already be filled in, as CrewDirectionToWorld
    // uses it.
    const float back[3] = {-ref.x, 0.0f, -ref.z};
    float world[3];
    CrewDirectionToWorld(back, world);
    carPosition[0] = spot.x + world[0];
    carPosition[1] = spot.y;
    carPosition[2] = spot.z + world[2];
    carAngles[0] = angles.x;
    carAngles[1] = angles.y;
    carAngles[2] = angles.z;
    // The untouched pit spot is kept apart from the shifted crew origin, because GetCarPlacement
    // hands this one out as the car's position.
    stopPoint[0] = spot.x;
    stopPoint[1] = spot.y;
    stopPoint[2] = spot.z;
    placed = true;
    if (root) {
        root->SetPose(carPosition[0], carPosition[1], carPosition[2], carAngles[0], carAngles[1], carAngles[2]);
        root->Show();
    }
    // The always-on members get their places now since they may be in view before the crew is
    // called; the others get theirs in Show.
    for (int i = 0; members && i < memberCount; ++i)
        if (members[i].alwaysOn)
            members[i].SetTargets();
    // A car that shares this pit: each crew knows the other, and only one shows.
    partner = kNoPartner;
    for (int i = 0; i < Slot::kSlotCount; ++i) {
        Slot& other = gDynMan.GetSlot(i);
        // A negative pit box never matches, so cars without a box do not become partners of each
        // other.
        if (&other == car || !other.IsActive() || other.GetPitBox() < 0 || other.GetPitBox() != car->GetPitBox())
            continue;
        PitCrew* crew = other.GetVehicle().GetPitAction().GetActiveCrew();
        if (!crew || crew == this)
            continue;
        partner = other.GetId();
        // The link is written on both sides, so whichever crew is shown first can park the other.
        // The search ends at the first match.
        crew->partner = car->GetId();
        if (!(crew->flags & kParked))
            crew->Park(false);
        break;
    }
}

void PitCrew::PlaceAtStop()
{
    // The pit has to be placed first, then the caps. SetTargets adds the fuel controller's cap z
    // to a fuel man's target, so Show must follow this call for the fuel men to stand at the
    // current caps.
    PlaceAtPit();
    const Vec3 ref = car ? car->GetVehicle().GetReferenceOffset() : Vec3();
    for (int i = 0; members && i < memberCount; ++i) {
        PitCrewMember& m = members[i];
        if ((m.role == kRoleFuelLeft || m.role == kRoleFuelRight) && m.controllers.fuel) {
            const int side = m.role == kRoleFuelLeft ? 0 : 1;
            m.controllers.fuel->cap[0] = fuelCap[side][0] + ref.x;
            m.controllers.fuel->cap[1] = fuelCap[side][1] + ref.y;
            m.controllers.fuel->cap[2] = fuelCap[side][2] + ref.z;
            m.controllers.fuel->capAngle = fuelCapAngle[side];
        }
        if ((m.role == kRoleHoseLeft || m.role == kRoleHoseRight) && m.controllers.hose) {
            const bool left = m.role == kRoleHoseLeft;
            // Left is +x in the crew's space. The hose hangs at a fixed width and height, and just
            // its z follows the fuel cap of that side.
            const float p[3] = {left ? 0.9f : -0.9f, 2.05f, ref.z + fuelCap[left ? 0 : 1][2]};
            m.controllers.hose->SetTarget(p);
        }
    }
}

bool PitCrew::GetCarPlacement(float position[3], float angles[3]) const
{
    if (!placed)
        return false;
    std::copy(stopPoint, stopPoint + 3, position);
    std::copy(carAngles, carAngles + 3, angles);
    return true;
}

void PitCrew::SetTyreClass(int axle, int32_t compoundClass)
{
    const bool front = axle == 0;
    // Classes 5, 6 and 7 select tyre frames 1, 2 and 3; any other class falls back to frame 0. The
    // frame is set on the new wheels alone, so the wheels coming off keep theirs.
    const int frame = compoundClass >= 5 && compoundClass <= 7 ? compoundClass - 4 : 0;
    for (int i = 0; members && i < memberCount; ++i) {
        PitCrewMember& m = members[i];
        if (m.role != kRoleWheel || !m.newWheel || !m.instance)
            continue;
        if ((front && (m.wheel == 0 || m.wheel == 1)) || (!front && (m.wheel == 2 || m.wheel == 3)))
            m.tyreFrame = frame;
    }
}

void PitCrew::ApplyVisibility(bool placedOnCar)
{
    if ((flags & kReduced) || !members)
        return;
    for (int i = 0; i < memberCount; ++i) {
        PitCrewMember& m = members[i];
        if (m.role != kRoleWheel || !m.instance)
            continue;
        // With placedOnCar the crew's wheel models are all shown. Otherwise the ones that are on
        // the car are hidden, by the same rule PlaceByRole uses for onCar, so that a wheel is not
        // drawn twice.
        if (placedOnCar) {
            m.instance->Show();
        } else if (m.newWheel && m.putDown) {
            // The new wheel stands on the car now: the car's own wheel of that index is on
            // again, also where it was torn off before the stop.
            m.instance->Hide();
            if (car && m.wheel >= 0 && m.wheel < VehGraphics::kWheels)
                car->GetVehicle().SetWheelPresent(m.wheel, true);
        } else if (!m.newWheel && !m.putDown) {
            // An old wheel that has not been put down is still treated as part of the car, so the
            // crew's model of it stays out of sight.
            m.instance->Hide();
        }
    }
}

float PitCrew::LeftFuelCapZ() const { return fuelCap[0][2]; }
float PitCrew::RightFuelCapZ() const { return fuelCap[1][2]; }

bool PitCrew::IsLiveFrame() const
{
    return !gGame.IsPaused() && !ReplayManager::IsPlaying() && !ReplayManager::IsViewingSession();
}

bool PitCrew::IsPitLaneClear() const
{
    if (!car)
        return true;
    Vehicle& vehicle = car->GetVehicle();
    const Waypoint* w = vehicle.GetNearestWaypoint();
    if (!w)
        return true;
    // Along the lane: the unit direction towards the next waypoint.
    const Vec3 D = w->unitDirection;
    const Vec3& p = vehicle.GetPosition();
    // Positions are projected onto the lane direction, so distances along the lane become simple
    // differences and sideways offsets drop out.
    const float c = D.x * p.x + D.y * p.y + D.z * p.z;
    for (int i = 0; i < Slot::kSlotCount; ++i) {
        Slot& other = gDynMan.GetSlot(i);
        if (&other == car || !other.IsActive() || !other.GetVehicle().IsInPitLane())
            continue;
        const Vec3& v = other.GetVehicle().GetVelocity();
        const float speed = D.x * v.x + D.y * v.y + D.z * v.z;
        // A car with no speed along the lane would divide by zero below; it is not approaching and
        // does not block the exit.
        if (speed == 0.0f)
            continue;
        const Vec3& q = other.GetVehicle().GetPosition();
        // This is the time until the other car draws level. A car 20 m behind at 10 m/s gives 2
        // and shuts the lane, one 60 m behind gives 6 and does not, and one already past and
        // driving away gives a negative time.
        const float time = (c - (D.x * q.x + D.y * q.y + D.z * q.z)) / speed;
        if (time > 0.0f && time < kLaneClearTime)
            return false;
    }
    return true;
}

bool PitCrew::AnyMemberBusy(int32_t parameter) const
{
    for (int i = 0; members && i < memberCount; ++i) {
        const PitCrewMember& m = members[i];
        if (!m.active)
            continue;
        // A walking member counts as busy whatever parameter is asked for, so neither the clear-up
        // nor the final parking can cut a walk short.
        if (m.walk.walking)
            return true;
        const PitCrewStep* step = m.CurrentStep();
        if (step && step->parameter == parameter)
            return true;
    }
    return false;
}

// ---- The frame ----

void PitCrew::Update(float now)
{
    // The state record is written before the duty test, so frames in which the crew is off duty
    // are recorded as well.
    WriteStateRecord(now);
    if (!onDuty || !root)
        return;
    // A release can interrupt any earlier phase. Moving to the clear-up phase in the same step
    // keeps the task from being triggered again on the next frame.
    if (phase != kPhaseClearUp && (flags & kReleased) && !AnyMemberBusy(2)) {
        TriggerTask(kTaskClearUp);
        phase = kPhaseClearUp;
    }
    UpdatePhase();
    // UpdatePhase may have parked the crew at the end of the clear-up, and then no member should
    // be updated any more.
    if (!onDuty)
        return;
    ready = phase == 1 || phase == 2;

    // Tasks fire on live frames only: those due while the game is paused (or a replay
    // drives the crew) fire on the next live frame, every task whose time passed since the
    // last one, in task order.
    if (IsLiveFrame()) {
        float t = lastServiceTime;
        if (flags & kServiceRunning) {
            t = now - serviceStart;
            for (int task = 0; task < kTaskCount; ++task)
                if (lastServiceTime < taskTimes[task] && taskTimes[task] <= t)
                    TriggerTask(task);
        }
        const float dt = static_cast<float>(SessionClock::FrameStep());
        for (int i = 0; members && i < memberCount; ++i) {
            if (!members[i].active)
                continue;
            // Members are updated after the tasks, so a step triggered above is already the
            // current one when its member is updated in this frame.
            members[i].Update(dt);
            WriteMemberRecord(i, now);
        }
        lastServiceTime = t;
    }
}

void PitCrew::UpdatePhase()
{
    const int32_t pitState = car ? car->GetVehicle().GetPitAction().GetState() : PitStateNone;
    switch (phase) {
    case 0:
        // The crew starts waiting for the car once the lead has stopped walking. The lead paces
        // this phase and the next; without one neither moves on.
        if (lead && !lead->walk.walking) {
            TriggerTask(kTaskWaitCar);
            phase = 1;
        }
        break;
    case 1:
        if (pitState == PitStateInLane && lead && lead->instance && car) {
            Vec3 reference, angles;
            car->GetVehicle().GetPlacement(reference, angles);
            // The distance is measured from the lead's place in the world to the car's reference
            // position, so the lead starts to direct when the car comes within 75 m, whatever the
            // shape of the lane.
            float leadWorld[3];
            lead->instance->GetWorldPosition(&leadWorld[0], &leadWorld[1], &leadWorld[2]);
            const float r[3] = {reference.x, reference.y, reference.z};
            if (Dist2(r, leadWorld) < kDirectDistanceSq) {
                TriggerTask(kTaskDirectCar);
                phase = 2;
            }
        }
        break;
    case 2:
        if (pitState == PitStateAtBox) {
            TriggerTask(kTaskStopCar);
            phase = 3;
        }
        break;
    case 3:
        // This phase lasts a single update, which puts the stop signal and the start of work on
        // separate frames.
        TriggerTask(kTaskWorkStart);
        phase = 4;
        break;
    case 4: {
        const PitCrewStep* step = lead ? lead->CurrentStep() : nullptr;
        // The car is sent off only when the lead's step carries a non-zero parameter, the car's
        // state is leaving, its engine turns and no car is about to pass. Until then the test is
        // repeated each frame.
        const bool leadReady = !lead || (step && step->parameter != 0);
        if (leadReady && pitState == PitStateLeaving && car && car->GetVehicle().GetEngineSpeed() > 0.0f &&
            IsPitLaneClear()) {
            // Messages belonging to the stop are cut off first, so the send-off call does not
            // compete with them.
            for (int id : kRadioStopped)
                PitRadio::StopMessage(id, car);
            PitRadio::PlayMessage(kRadioSent, car);
            TriggerTask(kTaskSendCar);
            phase = 5;
        }
        break;
    }
    case kPhaseClearUp:
        if (!AnyMemberBusy(3))
            Park(false);
        break;
    // After the car is sent, phase 5 has nothing to do here; the crew stays until Release lets
    // Update begin the clear-up.
    default: break;
    }
}

// ---- Members at work ----

const PitCrewStep* PitCrewMember::CurrentStep() const
{
    return currentStep >= 0 && currentStep < static_cast<int32_t>(steps.size()) ? &steps[static_cast<size_t>(currentStep)]
                                                                                  : nullptr;
}

plat::anim::MotionInstance* PitCrewMember::CurrentInstance() const { return instanceOfStep; }

int32_t PitCrewMember::IndexInCrew() const { return crew ? crew->IndexOf(this) : -1; }

bool PitCrewMember::WheelTimer(const PitCrewStep& step) const
{
    // This range test needs the four wheel timers to stay next to each other in the enumeration,
    // from front right to rear left.
    return step.timer >= kTimerFrontRight && step.timer <= kTimerRearLeft;
}

void PitCrewMember::TriggerTask(int32_t task)
{
    if (!actor)
        return;
    // A member already playing this task is not restarted, and a step can name one further task
    // that it shuts out while it plays.
    if (const PitCrewStep* step = CurrentStep())
        if (step->task == task || step->blockingTask == task)
            return;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].task != task)
            continue;
        int32_t index = static_cast<int32_t>(i);
        // The wheel men have consecutive clear-up steps, one for each variant. If the first is
        // step 12 and both axles were changed, variant 3 leads to step 15. An index past the end
        // starts nothing.
        if (task == kTaskClearUp && (role == kRoleWheelLeft || role == kRoleWheelRight) && crew)
            index += crew->variant;
        if (index < static_cast<int32_t>(steps.size()))
            StartStep(index);
        return;
    }
}

void PitCrewMember::PutDown(int slot, bool keep)
{
    if (slot < 0 || slot >= kCarrySlots || carried[slot] < 0 || !crew)
        return;
    const int index = carried[slot];
    if (index < crew->memberCount) {
        PitCrewMember& object = crew->members[index];
        object.attached = false;
        // The putDown flag moves a wheel to its new state: an old one then lies on the ground, a
        // new one sits on the car. With keep the flag is left alone, so PlaceByRole returns the
        // wheel to where it belonged before.
        if (!keep)
            object.putDown = true;
    }
    if (controllers.attach[slot])
        controllers.attach[slot]->Detach();
    carried[slot] = -1;
}

void PitCrewMember::PickUp(int slot, int32_t index)
{
    if (!crew || index < 0 || index >= crew->memberCount || slot < 0 || slot >= kCarrySlots)
        return;
    if (carried[slot] == index)
        return;
    // A slot holds one object, so whatever it carried is put down before the new index is stored;
    // otherwise that object would stay marked as attached with no one holding it.
    if (carried[slot] >= 0)
        PutDown(slot, false);
    PitCrewMember& object = crew->members[index];
    object.attached = true;
    carried[slot] = index;
    if (controllers.attach[slot])
        controllers.attach[slot]->Attach(&object);
}

void PitCrewMember::ApplyIkMode(int32_t mode, anim::MotionInstance* with)
{
    FuelController* fuel = controllers.fuel;
    if (!fuel)
        return;
    // Mode 0 switches off the fuel controller and the arms. Any other mode switches them on, but
    // just 1 and 3 change the state and the motion followed, so other values carry on with the
    // present state.
    if (mode == 0) {
        fuel->SetEnabled(false);
        for (ModifiedTwoLinkIKSolver* arm : controllers.arms)
            if (arm)
                arm->SetEnabled(false);
        return;
    }
    fuel->SetEnabled(true);
    for (ModifiedTwoLinkIKSolver* arm : controllers.arms)
        if (arm)
            arm->SetEnabled(true);
    if (mode == 1) {
        fuel->state = FuelController::kReaching;
        fuel->instance = with;
    } else if (mode == 3) {
        fuel->state = FuelController::kReleasing;
        fuel->instance = with;
    }
}

void PitCrewMember::StartStep(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(steps.size()) || !actor || !actor->GetActor())
        return;
    anim::Actor& kit = *actor->GetActor();
    anim::MotionSystem& motions = kit.GetMotionSystem();
    // A step that interrupts a walk moves the member to the end of the path, with its final yaw.
    // The new motion then starts from the intended place and not from somewhere along the way.
    if (walk.walking) {
        const PitCrewWalk::Piece& last = walk.pieces[std::max(0, walk.pieceCount - 1)];
        kit.SetPosition(anim::Vec3(last.p1[0], last.p1[1], last.p1[2]));
        kit.SetRotation(anim::Quat::FromAxisAngle(anim::Vec3(0, 1, 0), walk.endYaw));
        if (instanceOfStep)
            motions.StopMotion(instanceOfStep, 0.0f);
        walk.walking = false;
    }
    if (const PitCrewStep* leaving = CurrentStep()) {
        anim::MotionInstance* running = instanceOfStep;
        // The old motion is blended out only while it still has loops to play, with -1 meaning
        // endless; one that is stopping or has done its loops is left to end by itself.
        if (running && motions.IsPlaying(running) && !running->IsStopping() &&
            (running->GetNumLoops() == -1 || running->GetLoopsDone() < running->GetNumLoops()))
            motions.StopMotion(running, leaving->blendOut);
        // A step left early will not reach its release times, so the slots it was due to empty are
        // emptied now. Slots without a release time keep their object for the next step.
        for (int k = 0; k < kCarrySlots; ++k)
            if (leaving->releaseTime[k] != kCrewNever)
                PutDown(k, leaving->keepReleased != 0);
        if (WheelTimer(*leaving) && crew && crew->car)
            PitRadio::StopMessage(kRadioWheelNuts, crew->car);
    }
    // Motions queued behind the previous step must go before the new chain is queued below, or the
    // two sequences would mix.
    motions.ClearQueue();
    const PitCrewStep& step = steps[static_cast<size_t>(index)];
    if (step.positionMode) {
        std::copy(target, target + 3, basePosition);
        ApplyBasePose();
    }
    float factor = 1.0f;
    if (step.walkKind) {
        // The walk planner needs the chained step that follows, because that motion may travel as
        // well and the walk then has to stop short of the target.
        const PitCrewStep* next =
            index + 1 < static_cast<int32_t>(steps.size()) && steps[static_cast<size_t>(index + 1)].task == kTaskChain
                ? &steps[static_cast<size_t>(index + 1)]
                : nullptr;
        factor = PlanWalk(step.walkKind, step.walkEndYaw, next);
    }
    anim::PlayBackInfo info;
    info.playSpeed = step.playSpeed * factor;
    info.blendInTime = step.blendIn;
    info.blendOutTime = step.blendOut;
    info.numLoops = step.loops;
    info.rootMotion = step.repositioning != 0;
    instanceOfStep = step.motion ? motions.PlayMotion(step.motion, &info) : nullptr;
    // If there is no motion or it could not be played, the member has no current step, and the
    // tests on CurrentStep treat it as free.
    currentStep = instanceOfStep ? index : kNoStep;
    timerInstance = step.timer != kTimerNone ? instanceOfStep : nullptr;
    actor->SetAlwaysUpdate(!step.noForcedUpdate);
    ApplyIkMode(step.ikMode, instanceOfStep);
    if (WheelTimer(step) && crew && crew->car && instanceOfStep)
        PitRadio::PlayMessage(kRadioWheelNuts, crew->car);
    // The chained steps follow behind it.
    for (size_t i = static_cast<size_t>(index) + 1; i < steps.size(); ++i) {
        const PitCrewStep& next = steps[i];
        // Chained steps are queued in list order. Steps with the same task as the started one are
        // alternatives and are skipped, unless the started step loops endlessly; any other task
        // ends the chain. From the list A, A, chain, B, starting at the first A queues the third
        // step and stops at B.
        if (next.task == kTaskChain) {
            anim::PlayBackInfo queued;
            queued.playSpeed = next.playSpeed;
            queued.blendInTime = next.blendIn;
            queued.blendOutTime = next.blendOut;
            queued.numLoops = next.loops;
            queued.rootMotion = next.repositioning != 0;
            queued.playNow = false;
            if (next.motion)
                motions.PlayMotion(next.motion, &queued);
            continue;
        }
        if (next.task == step.task && step.loops != -1)
            continue;
        break;
    }
}

void PitCrewMember::Update(float dt)
{
    lastTimeStep = dt;
    // The walk corrects the actor's position first, the steps then follow the motions, and placing
    // comes last so that the ground height is taken at the final position.
    Walk();
    if (actor && actor->GetActor())
        UpdateSteps();
    // Members without an actor (the wheels) are placed too: on the car, carried or on the
    // ground.
    PlaceByRole();
}

void PitCrewMember::UpdateSteps()
{
    anim::MotionSystem& motions = actor->GetActor()->GetMotionSystem();

    // A tool kept busy for its planned time.
    if (const PitCrewStep* step = CurrentStep()) {
        if (step->timer != kTimerNone && timerInstance) {
            if (!motions.IsPlaying(timerInstance)) {
                timerInstance = nullptr;
            } else {
                // Time played counts finished loops too: a motion 2 long with 3 loops done and 0.4
                // into the next has played 6.4, so a delay of 6 has passed and the motion is
                // stopped.
                const float played =
                    timerInstance->GetMaxTime() * static_cast<float>(timerInstance->GetLoopsDone()) +
                    timerInstance->GetCurrentTime();
                const float delay = crew && step->timer < kTimerKinds ? crew->delays[step->timer] : kCrewNever;
                const bool timed = step->timer != kTimerNever && played >= delay;
                if (WheelTimer(*step) && crew && crew->car)
                    PitRadio::PlayMessage(kRadioWheelNuts, crew->car);
                if (timed) {
                    motions.StopMotion(timerInstance, step->blendOut);
                    timerInstance = nullptr;
                }
            }
        }
    }
    // A queued step that has begun to play becomes the current one.
    if (CurrentStep()) {
        anim::MotionInstance* playing = nullptr;
        // During a blend several motions can run at once. The last one in the list that is not
        // stopping is taken as the member's real motion.
        for (int n = 0; n < motions.GetNumInstances(); ++n) {
            anim::MotionInstance* candidate = motions.GetInstance(n);
            if (!candidate->IsStopping())
                playing = candidate;
        }
        if (playing && playing != instanceOfStep) {
            size_t i = static_cast<size_t>(currentStep);
            // The step is found by its motion, searching forward from the current one. Each wheel
            // step passed on the way has its radio message stopped; if no later step uses the
            // motion, the member is left without a step.
            while (++i < steps.size()) {
                if (WheelTimer(steps[i - 1]) && crew && crew->car)
                    PitRadio::StopMessage(kRadioWheelNuts, crew->car);
                if (steps[i].motion == playing->GetMotion())
                    break;
            }
            if (i >= steps.size()) {
                currentStep = kNoStep;
                instanceOfStep = nullptr;
            } else {
                currentStep = static_cast<int32_t>(i);
                instanceOfStep = playing;
                const PitCrewStep& reached = steps[i];
                timerInstance = reached.timer != kTimerNone ? playing : nullptr;
                // The path is laid out only now, when the chained walk begins. The returned speed
                // factor is not used, as the motion already plays at the speed it was queued with.
                if (reached.walkKind)
                    PlanWalk(reached.walkKind, reached.walkEndYaw, nullptr);
                ApplyIkMode(reached.ikMode, playing);
                if (reached.noForcedUpdate)
                    actor->SetAlwaysUpdate(false);
                if (WheelTimer(reached) && crew && crew->car)
                    PitRadio::PlayMessage(kRadioWheelNuts, crew->car);
            }
        }
    }
    // Objects taken and put down within this frame's window of the motion.
    if (const PitCrewStep* step = CurrentStep()) {
        anim::MotionInstance* inst = instanceOfStep;
        const bool playing = motions.IsPlaying(inst);
        const float before = playing ? inst->GetPreviousTime() : 0.0f;
        const float after = playing ? inst->GetCurrentTime() : 0.0f;
        // The window includes its start and excludes its end, so an event is met in one frame:
        // with 1.98 before and 2.01 after, a release at 2.0 happens now and not again on the next
        // frame.
        const auto inWindow = [&](float time) { return time != kCrewNever && before <= time && time < after; };
        // If the motion is no longer playing, whatever is still held is put down. Releases come
        // before takes, so a slot emptied in this frame can be filled again in the same one.
        for (int k = 0; k < kCarrySlots; ++k)
            if (carried[k] >= 0 && (!playing || inWindow(step->releaseTime[k])))
                PutDown(k, step->keepReleased != 0);
        if (playing) {
            for (int k = 0; k < kCarrySlots; ++k)
                if (step->carried[k] >= 0 && inWindow(step->takeTime[k]))
                    PickUp(k, step->carried[k]);
            // The finish time is rounded down to a whole number before the test, so 12.7 finishes
            // at 12. For the lead this flag is what IsIdle reports.
            if (step->finishTime > 0.0f && inWindow(std::floor(step->finishTime)))
                finished = true;
        }
    }
}

void PitCrewMember::PlaceByRole()
{
    if (!crew || !instance)
        return;
    if (role == kRoleWheel) {
        // A carried wheel is left to the attach controller; setting a pose here as well would pull
        // it out of the carrier's hands.
        if (attached)
            return;
        // An old wheel is on the car until it is put down, a new one once it is. In the other two
        // cases the wheel lies flat at its base position, tipped one way for even indices and the
        // other for odd ones.
        const bool onCar = (!newWheel && !putDown) || (newWheel && putDown);
        float p[3] = {basePosition[0], basePosition[1], basePosition[2]};
        float a[3] = {0.0f, 0.0f, 0.0f};
        if (onCar && crew->car) {
            const auto& w = crew->car->GetVehicle().GetWheel(wheel);
            p[0] = w.localPosition.x;
            p[1] = w.localPosition.y;
            p[2] = w.localPosition.z;
            instance->SetPose(p[0], p[1], p[2], 0.0f, 0.0f, 0.0f);
            return;
        }
        a[2] = wheel % 2 == 0 ? kWheelFlat : -kWheelFlat;
        SnapToGround(p);
        instance->SetPose(p[0], p[1], p[2], a[0], a[1], a[2]);
        return;
    }
    if (role < kRoleLead || role > kRoleFuelRight)
        return;
    // A member with an actor keeps the x and z its motion has reached and just its height is
    // corrected; one without an actor stands at its base position.
    if (actor && actor->GetActor()) {
        const anim::Vec3 at = actor->GetActor()->GetPosition();
        float p[3] = {at.x, at.y, at.z};
        SnapToGround(p);
        actor->GetActor()->SetPosition(anim::Vec3(p[0], p[1], p[2]));
    } else {
        float p[3] = {basePosition[0], basePosition[1], basePosition[2]};
        SnapToGround(p);
        instance->SetPose(p[0], p[1], p[2], baseAngles[0], baseAngles[1], baseAngles[2]);
    }
}

void PitCrewMember::SnapToGround(float point[3])
{
    if (!crew)
        return;
    float world[3];
    crew->ToWorld(point, world);
    float ground = 0.0f;
    // If no surface is found the point is left unchanged. Otherwise only the world height is
    // replaced, plus the member's own offset, before the point goes back to crew space.
    if (!GroundUnder(world, 1e6, groundCache, ground))
        return;
    world[1] = ground + groundOffset;
    crew->ToCrew(world, point);
}

// ---- Walks ----

void PitCrewWalk::PointAt(float distance, float out[3]) const
{
    if (pieceCount <= 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    int p = 0;
    // With pieces covering 0 to 4 and 4 to 10, a distance of 7 falls in the second at s = 0.5.
    // Distances past the end stay on the last piece and are clamped to its end point.
    while (p + 1 < pieceCount && distance > pieces[p].start + pieces[p].length)
        ++p;
    const Piece& piece = pieces[p];
    const float s = piece.length > 0.0f ? std::clamp((distance - piece.start) / piece.length, 0.0f, 1.0f) : 1.0f;
    HermitePoint(piece, s, out);
}

float PitCrewMember::PlanWalk(int32_t kind, float endYaw, const PitCrewStep* next)
{
    if (!crew || !crew->car)
        return 1.0f;
    Vec3 garage, garageAngles;
    Steward::GetSlotGarageSpot(*crew->car, garage, garageAngles);
    const float gw[3] = {garage.x, garage.y, garage.z};
    float G[3];
    crew->ToCrew(gw, G);
    const bool leftHanded = AIDatabase::HasLeftHandedPits();
    // P is where walks in begin and walks out end, beside the garage spot. Its offsets change sign
    // with the side the pits are on, so one route serves both layouts.
    const float P[3] = {G[0] + (leftHanded ? 5.3f : -5.3f), G[1], G[2] + (leftHanded ? -1.4f : 1.4f)};
    const float yaw0 = leftHanded ? 0.0f : kFacingCar;
    // S is a point beside the car, 1.7 from its centre line on the garage side. Walkers pass
    // through it when they have to go along the car instead of straight to their place.
    const float S[3] = {leftHanded ? 1.7f : -1.7f, G[1], G[2] < 0.0f ? -0.2f : 1.8f};

    struct Point {
        float p[3];
        float dir[3];
        bool towards;
    };
    Point points[5];
    int count = 0;
    const auto add = [&](const float p[3], float yaw, bool towards) {
        if (count >= 5)
            return;
        Point& pt = points[count++];
        std::copy(p, p + 3, pt.p);
        pt.towards = towards;
        pt.dir[0] = std::sin(yaw);
        pt.dir[1] = 0.0f;
        pt.dir[2] = std::cos(yaw);
        // A point marked towards takes its direction from the previous point, so the curve arrives
        // in line with the straight path. The others use the given yaw.
        if (towards && count > 1) {
            const float* from = points[count - 2].p;
            float d[3] = {p[0] - from[0], p[1] - from[1], p[2] - from[2]};
            const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int i = 0; i < 3; ++i)
                pt.dir[i] = l > 0.0f ? d[i] / l : 0.0f;
        }
    };
    // The detour is needed when the place lies beyond S as seen from the garage. With the garage
    // at z = 3, S is at 1.8: a target at -1 goes by way of S, one at 2.5 does not.
    const auto sideNeeded = [&](float z) { return (G[2] >= 0.0f && z < S[2]) || (G[2] < 0.0f && z > S[2]); };
    const float ahead[3] = {P[0] + std::sin(yaw0), P[1], P[2] + std::cos(yaw0)};
    float current[3] = {basePosition[0], basePosition[1], basePosition[2]};
    float currentYaw = baseAngles[1];
    if (actor && actor->GetActor()) {
        const anim::Vec3 at = actor->GetActor()->GetPosition();
        current[0] = at.x;
        current[1] = at.y;
        current[2] = at.z;
    }
    // Kinds from 10 up lead from where the member stands back past the garage to P; lower kinds
    // run the same points in the opposite order and end at the target. Either route has at most
    // five points, which is the size of the array.
    if (kind >= 10) {
        add(current, currentYaw, false);
        if (sideNeeded(current[2]))
            add(S, 0.0f, true);
        add(G, 0.0f, true);
        add(ahead, 0.0f, true);
        add(P, yaw0 + kCrewStopPi, false);
        walk.endYaw = yaw0;
    } else {
        float T[3] = {target[0], target[1], target[2]};
        // For kind 2 the chained motion moves the root itself, so its displacement is taken off
        // the goal and the member reaches the target when that motion has played.
        if (kind == 2 && next && next->motion && actor) {
            const anim::Vec3 d = actor->GetRootDisplacement(next->motion);
            T[0] -= d.x;
            T[2] -= d.z;
        }
        add(P, yaw0, false);
        add(ahead, 0.0f, true);
        add(G, 0.0f, true);
        if (sideNeeded(T[2]))
            add(S, 0.0f, true);
        // A walker with yaw y moves towards -(sin y, cos y), as Walk sets it, so half a turn is
        // added to make the curve arrive in the direction the member is to face.
        add(T, endYaw + kCrewStopPi, false);
        walk.endYaw = targetYaw;
    }
    walk.pieceCount = count - 1;
    walk.length = 0.0f;
    for (int i = 0; i + 1 < count; ++i) {
        PitCrewWalk::Piece& piece = walk.pieces[i];
        std::copy(points[i].p, points[i].p + 3, piece.p0);
        std::copy(points[i].dir, points[i].dir + 3, piece.t0);
        std::copy(points[i + 1].p, points[i + 1].p + 3, piece.p1);
        std::copy(points[i + 1].dir, points[i + 1].dir + 3, piece.t1);
        // The length: ten chords of the curve with unit tangents.
        piece.length = 1.0f;
        float a[3], b[3];
        float length = 0.0f;
        HermitePoint(piece, 0.0f, a);
        for (int k = 1; k <= 10; ++k) {
            HermitePoint(piece, static_cast<float>(k) / 10.0f, b);
            length += std::sqrt(Dist2(a, b));
            std::copy(b, b + 3, a);
        }
        piece.length = length;
        // Each piece starts where the previous lengths add up to, which lets PointAt and Walk find
        // a piece from the distance walked.
        piece.start = walk.length;
        walk.length += length;
    }
    // Short walks keep the authored speed and long ones are played faster, so they take about the
    // same number of cycles. For the lead, 10 m is 7.74 cycles, and divided by 5 this gives a
    // factor of 1.55.
    const float factor = std::max(1.0f, (walk.length / kWalkUnit) / (role == kRoleLead ? kLeadWalkCycles : kOtherWalkCycles));
    const float* first = points[0].p;
    if (actor && actor->GetActor()) {
        actor->GetActor()->SetPosition(anim::Vec3(first[0], first[1], first[2]));
        if (kind < 10)
            actor->GetActor()->SetRotation(anim::Quat::FromAxisAngle(anim::Vec3(0, 1, 0), yaw0 + kCrewStopPi));
    }
    walk.walked = 0.0f;
    walk.piece = 0;
    // Walk measures movement from this point, so it must equal the position just set; otherwise
    // the first frame would count the jump to the start as distance walked.
    std::copy(first, first + 3, walk.lastRoot);
    walk.walking = walk.pieceCount > 0;
    return factor;
}

void PitCrewMember::Walk()
{
    const PitCrewStep* step = CurrentStep();
    if (!walk.walking || !step || step->walkKind == 0 || !actor || !actor->GetActor() || !crew)
        return;
    anim::Actor& kit = *actor->GetActor();
    const anim::Vec3 at = kit.GetPosition();
    // The motion's own root movement since the last placing gives the distance; the direction
    // comes from the path. The steps taken and the ground covered therefore agree even on a curve.
    const float dx = at.x - walk.lastRoot[0], dz = at.z - walk.lastRoot[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d == 0.0f)
        return;
    const float walkedBefore = walk.walked;
    const int pieceBefore = walk.piece;
    walk.walked += d;
    if (walk.walked >= walk.length) {
        if (step->walkKind > 9) {
            // At the end of a walk out the member drops what it carries and has no step left.
            // Always-on members go back to their base pose in view, the others disappear.
            for (int k = 0; k < kCarrySlots; ++k)
                PutDown(k, false);
            kit.GetMotionSystem().StopAllMotions();
            kit.GetMotionSystem().ClearQueue();
            if (alwaysOn) {
                ApplyBasePose();
                if (instance)
                    instance->Show();
            } else if (instance) {
                instance->Hide();
            }
            finished = true;
            currentStep = kNoStep;
            instanceOfStep = nullptr;
        } else {
            // A walk in ends at the last point set on the path, which removes this frame's
            // overrun. The current step is kept, because UpdateSteps searches onward from it for
            // the chained step.
            kit.SetPosition(anim::Vec3(walk.lastRoot[0], walk.lastRoot[1], walk.lastRoot[2]));
            kit.SetRotation(anim::Quat::FromAxisAngle(anim::Vec3(0, 1, 0), walk.endYaw));
            if (instanceOfStep)
                kit.GetMotionSystem().StopMotion(instanceOfStep, 0.0f);
        }
        walk.walking = false;
        return;
    }
    float p[3];
    walk.PointAt(walk.walked, p);
    while (walk.piece + 1 < walk.pieceCount &&
           walk.walked > walk.pieces[walk.piece].start + walk.pieces[walk.piece].length)
        ++walk.piece;
    // A walker ahead of this one in the crew keeps the way: wait while it is near.
    const int self = IndexInCrew();
    // Only members earlier in the crew are looked at, so two walkers cannot wait for each other.
    // While waiting, the distance and piece are put back and the actor is held in place as its
    // motion plays on.
    for (int i = 0; i < self; ++i) {
        const PitCrewMember& other = crew->members[i];
        if (other.walk.walking && Dist2(other.walk.lastRoot, p) < kWaitDistanceSq) {
            walk.walked = walkedBefore;
            walk.piece = pieceBefore;
            kit.SetPosition(anim::Vec3(walk.lastRoot[0], walk.lastRoot[1], walk.lastRoot[2]));
            return;
        }
    }
    float q[3];
    // A point slightly further along the path gives the heading; the minus signs below turn the
    // direction of travel into the yaw that faces it.
    walk.PointAt(walk.walked + 0.01f, q);
    kit.SetPosition(anim::Vec3(p[0], p[1], p[2]));
    kit.SetRotation(anim::Quat::FromAxisAngle(anim::Vec3(0, 1, 0), std::atan2(-(q[0] - p[0]), -(q[2] - p[2]))));
    std::copy(p, p + 3, walk.lastRoot);
}

// ---- Showing ----

void PitCrewMember::SetTargets()
{
    if (!crew || !crew->car)
        return;
    const Vehicle& vehicle = crew->car->GetVehicle();
    const Vec3 ref = vehicle.GetReferenceOffset();
    switch (role) {
    case kRoleLead:
        target[0] = offset[0] + ref.x;
        target[1] = offset[1];
        target[2] = offset[2] + ref.z;
        targetYaw = kFacingCar;
        break;
    case kRoleWheelLeft:
    case kRoleWheelRight: {
        const auto& w = vehicle.GetWheel(role == kRoleWheelLeft ? 0 : 1);
        target[0] = offset[0] + w.localPosition.x;
        target[1] = offset[1];
        target[2] = offset[2] + w.localPosition.z;
        targetYaw = 0.0f;
        break;
    }
    case kRoleFuelLeft:
    case kRoleFuelRight:
        std::copy(offset, offset + 3, target);
        // The offset is relative to the fuel cap along the car, so the cap must already be set in
        // the controller when the target is worked out.
        if (controllers.fuel)
            target[2] += controllers.fuel->cap[2];
        targetYaw = 0.0f;
        break;
    case kRoleFuelRig: {
        const float* l = crew->fuelCap[0];
        const float* r = crew->fuelCap[1];
        // A z of 0 means there is no cap on that side. With both present the rig stands midway:
        // -0.4 and -0.6 give -0.5, while -0.4 and 0 give -0.4.
        const float capZ = l[2] != 0.0f && r[2] != 0.0f ? 0.5f * (l[2] + r[2]) : (l[2] != 0.0f ? l[2] : r[2]);
        float p[3] = {ref.x + offset[0], offset[1], ref.z + capZ + offset[2]};
        SnapToGround(p);
        std::copy(p, p + 3, basePosition);
        ApplyBasePose();
        break;
    }
    case kRoleWheel:
        // A new wheel waits lying at its offset from the wheel it will replace. This is its base
        // position, used by PlaceByRole until the wheel is carried or put on the car.
        if (newWheel && wheel >= 0) {
            const auto& w = vehicle.GetWheel(wheel);
            basePosition[0] = w.localPosition.x + offset[0];
            basePosition[1] = w.localPosition.y + offset[1];
            basePosition[2] = w.localPosition.z + offset[2];
            baseAngles[0] = baseAngles[1] = 0.0f;
            baseAngles[2] = wheel % 2 == 1 ? -kWheelFlat : kWheelFlat;
        }
        break;
    default: break;
    }
}

bool PitCrewMember::IsVisible() const
{
    if (!instance)
        return false;
    int visible = 0, rendered = 0;
    instance->GetVisibility(&visible, &rendered);
    return visible != 0;
}

void PitCrewMember::Show()
{
    if (instance) {
        // Old wheels start hidden unless they are always on, as they still count as part of the
        // car; the new wheels and the people are shown.
        if (alwaysOn || (role == kRoleWheel && newWheel) || role != kRoleWheel)
            instance->Show();
        else
            instance->Hide();
    }
    active = true;
    // These flags carry the state of the last stop. Left set, a new wheel would count as already
    // fitted and the lead as already finished.
    attached = putDown = finished = false;
    SetTargets();
}

void PitCrewMember::Hide(bool keep)
{
    active = false;
    // An always-on member stays in view unless keep is true. Show makes it active again and clears
    // finished, so finished has to be set afterwards for the crew to count as idle.
    if (alwaysOn && !keep) {
        Show();
        finished = true;
        return;
    }
    if (instance)
        instance->Hide();
    for (int k = 0; k < kCarrySlots; ++k) {
        // Carried objects go with their carrier. They are hidden with true so that even an
        // always-on object does not stay behind in the air.
        if (carried[k] >= 0 && crew && carried[k] < crew->memberCount)
            crew->members[carried[k]].Hide(true);
        if (controllers.attach[k])
            controllers.attach[k]->Detach();
        carried[k] = -1;
    }
    if (actor && actor->GetActor()) {
        actor->GetActor()->GetMotionSystem().StopAllMotions();
        actor->GetActor()->GetMotionSystem().ClearQueue();
    }
    walk.walking = false;
    currentStep = kNoStep;
    instanceOfStep = nullptr;
    timerInstance = nullptr;
    finished = true;
}

// ---- The pit-box signal ----

void PitCrewMember::SignalOff()
{
    signal = kSignalOff;
    signalTimer = 0.0f;
    if (instance)
        instance->Hide();
}

void PitCrewMember::SignalHold()
{
    signal = kSignalHold;
    signalTimer = 0.0f;
    if (instance)
        instance->Show();
}

void PitCrewMember::SignalRelease()
{
    // The timer is not reset here: SignalHold has kept it at zero, so it measures the time since
    // release, and a repeated call does not restart the count.
    signal = kSignalRelease;
    if (instance)
        instance->Show();
}

void PitCrewMember::UpdateSignal(float dt)
{
    lastTimeStep = dt;
    if (signal == kSignalHold)
        signalTimer = 0.0f;
    else if (signal == kSignalRelease)
        signalTimer += dt;
}

void PitCrewMember::PlaceNearGarage()
{
    Slot* player = gDynMan.GetPlayerSlot();
    if (!player)
        return;
    Vec3 G, angles;
    Steward::GetSlotGarageSpot(*player, G, angles);
    const float r = gRandomSource.NextUniform() * 2.0f - 1.0f;
    float position[3] = {G.x, G.y, G.z};
    float yaw = 0.0f;
    const Waypoint* W = AIDatabase::TrackNearestWaypoint(G, nullptr);
    if (W && W->pathId == 1) {
        const Vec3 d = W->unitDirection;
        const Vec3 side = W->perpendicular;
        const Vec3 gw = G - W->linePoint;
        // The garage's offset from the lane line is split into a part along the lane, kept in
        // full, and a part to the side, shortened to 0.3 but kept at least 2.75 from the line. A
        // garage 6 to the side gives 1.8, raised to 2.75; one at -20 gives -6.
        const float along = gw.x * d.x + gw.y * d.y + gw.z * d.z;
        float m = 0.3f * (gw.x * side.x + gw.y * side.y + gw.z * side.z);
        if (std::fabs(m) < 2.75f)
            m = m < 0.0f ? -2.75f : 2.75f;
        position[0] = W->linePoint.x + m * side.x + along * d.x + 0.05f * r;
        position[1] = W->linePoint.y + m * side.y + along * d.y;
        position[2] = W->linePoint.z + m * side.z + along * d.z + 0.05f * r;
        // The sign tells on which side of the lane the signal stands and turns its yaw by half a
        // turn between the sides; the random part adds a slight variation.
        const float sign = m < 0.0f ? -1.0f : 1.0f;
        yaw = 0.05f * r - std::atan2(sign * d.z, sign * d.x);
    } else {
        const float c = std::cos(angles.y), s = std::sin(angles.y);
        // Without a usable lane waypoint the signal goes 6 behind the garage spot along its own z
        // axis, with a small shift. At yaw 0 this is about G.z - 6, turned by half a turn.
        const float lx = 0.1f * r, lz = 0.1f * r - 6.0f;
        position[0] = G.x + c * lx + s * lz;
        position[2] = G.z - s * lx + c * lz;
        yaw = angles.y + kCrewStopPi + 0.05f * r;
    }
    float ground = position[1];
    if (GroundUnder(position, 8.0, groundCache, ground)) {
        float box[2][3] = {};
        if (instance)
            GetInstanceBounds(instance, box[0], box[1]);
        // The model's lower bound is set 0.08 below the surface so that no gap shows: ground at 10
        // and a lower bound of -0.5 give 10.42. If no ground is found, the height worked out above
        // stays.
        position[1] = ground - box[0][1] - 0.08f;
    }
    std::copy(position, position + 3, basePosition);
    baseAngles[0] = baseAngles[2] = 0.0f;
    baseAngles[1] = yaw;
    ApplyBasePose();
}

} // namespace tarn
