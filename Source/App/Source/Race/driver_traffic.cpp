// The computer driver's tactical layer: the free corridor ahead, the five nearest cars,
// and for each of them whether to follow, pass on one side, hold back, yield or ignore
// it. The results are the lateral target for the steering, caps on the target speed, the
// side to keep and the blocked counters that the other drivers read.
#include <algorithm>
#include <cmath>

#include "App/Source/Frame/game.h"
#include "Net/netcomm.h"
#include "App/Source/Pit/garagetraffic.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"

namespace tarn {

namespace {

// This is measured along the heading, so a car level with this one or slightly behind still enters
// the list. The alongside step needs those cars.
constexpr float kBehindSkip = 5.5f;
// It is compared with a squared distance, so opponents are dropped at about 109.5, the root of
// 12000.
constexpr float kIgnoredDistanceSquared = 12000.0f;
constexpr float kInUseDistanceSquared = 999998.0f;
// It lies below every computed time, which is never under zero, so these cars sort to the front
// and set their limits first.
constexpr float kHumanTimeToReach = -10000.0f;
constexpr float kOffHeading = 0.8f;
constexpr float kBeyondRoom = 1.5f;
constexpr float kBlockedCost = 550.0f;
// The two bends form a hysteresis: above 0.05 the hold drops from mode 2 to 1, and below 0.01 from
// 1 to 0. A bend of 0.03 changes neither mode, so the hold doesn't flicker.
constexpr float kHoldBend = 0.05f;
constexpr float kReleaseBend = 0.01f;

// The state is kept in the tracking record from one run to the next, so the last choice for an
// opponent influences the next one. Left and right name the side this car takes, not the side the
// opponent is on.
enum TrackState : int32_t {
    kPassRight = 1,
    kPassLeft = 2,
    kHoldRight = 3,
    kHoldLeft = 4,
    kIgnore = 5,
    kFollowLeft = 7,
    kFollowRight = 8,
    kFollow = 16,
};

// The angle is zero along +z and grows towards +x, because x is passed first to atan2.
float GroundHeading(const Waypoint* from, const Waypoint* to)
{
    return std::atan2(to->linePoint.x - from->linePoint.x, to->linePoint.z - from->linePoint.z);
}

} // namespace

// Rebuilds nearby_ from scratch, then ties each car to a tracking record that outlives the scan.
// RunController skips cars without a record, so the scan has to come before it.
void Driver::ScanNearbyCars()
{
    for (NearbyCar& car : nearby_)
        car = NearbyCar{};

    // A car queued ahead in the garage becomes the only neighbour. The early return leaves the
    // tracking records alone, and a pending reset request waits for a later full scan.
    if (!HillClimbStart::IsEnabled() && owner_) {
        if (Slot* queued = GarageTraffic::FindCarAhead(*owner_)) {
            nearby_[0].other = queued;
            nearby_[0].distanceSquared = 1.0f;
            return;
        }
    }
    if (owner_) {
        // The five nearest cars by squared distance, a tie going to the car earlier in the
        // vehicle list. The search of the list's cells offers the cars near this one first
        // and in no order of the list, so each kept car's list index is kept beside it.
        // The tests are ordered by cost: the position first, read from the compact copy,
        // which turns most cars away (this car's own among those kept); the list's entry
        // and whether the car takes part are read only for one that would enter the list.
        // The tests only read, so their order changes nothing that is kept. The list is
        // built in locals, which the search's insertions shift cheaply, and written out once.
        const Vec3& position = vehicle_.GetPosition();
        const float px = position.x;
        const float pz = position.z;
        const float hx = heading_[0];
        const float hz = heading_[2];
        // With a zero heading there is no behind, so the rear test is left out and cars all round
        // are considered.
        const bool headed = hx != 0.0f || hz != 0.0f;
        const ListGroundPoints& points = gDynMan.GetListGroundPoints();
        float keptDistance[kNearbyCars];
        int listIndex[kNearbyCars];
        Slot* keptSlot[kNearbyCars];
        for (int k = 0; k < kNearbyCars; ++k) {
            keptDistance[k] = kEmptyDistanceSquared;
            listIndex[k] = 0;
            keptSlot[k] = nullptr;
        }
        // Equal distances are settled by list index, but only against a filled place. An empty
        // place is beaten by a smaller distance alone.
        const auto before = [&](int at, float d, int i) {
            return d < keptDistance[at] || (d == keptDistance[at] && keptSlot[at] && i < listIndex[at]);
        };
        const auto consider = [&](int i) {
            const float dx = points[i].x - px;
            const float dz = points[i].z - pz;
            // For a heading of length one, a car 6 straight behind is turned away and one 5 behind
            // is kept.
            if (headed && hx * dx + hz * dz < -kBehindSkip)
                return;
            const float d = dx * dx + dz * dz;
            // The last place holds the worst car kept, so one that can't beat it can't enter
            // anywhere.
            if (!before(kNearbyCars - 1, d, i))
                return;
            Slot* other = gDynMan.GetListEntry(i);
            if (!other || other == owner_)
                return;
            if (!other->InteractsWithTraffic())
                return;
            const int32_t mode = other->GetComputerDriver().run.pathMode;
            if (mode < 0 || mode > AIDatabase::GetPitLaneCount())
                return;
            int at = kNearbyCars - 1;
            // Worse entries move down one place and the last drops out, so the list stays sorted
            // after each insertion.
            while (at > 0 && before(at - 1, d, i)) {
                keptDistance[at] = keptDistance[at - 1];
                listIndex[at] = listIndex[at - 1];
                keptSlot[at] = keptSlot[at - 1];
                --at;
            }
            keptDistance[at] = d;
            listIndex[at] = i;
            keptSlot[at] = other;
        };
        // The bound is passed as a function because it shrinks while the search runs: each car
        // that enters the list can bring the fifth distance closer.
        points.VisitNear(px, pz, [&] { return keptDistance[kNearbyCars - 1]; }, consider);
        for (int k = 0; k < kNearbyCars; ++k) {
            nearby_[k].other = keptSlot[k];
            if (keptSlot[k])
                nearby_[k].distanceSquared = keptDistance[k];
        }
    }

    for (TrackingRecord& record : tracking_)
        record.inUse = 0;
    // Known cars claim their old records before new cars get any. In a single pass, a new car
    // early in the list could overwrite the record, and so the engagement and state, of a car
    // further down.
    for (NearbyCar& car : nearby_) {
        if (!car.other || car.distanceSquared > kInUseDistanceSquared)
            continue;
        const int32_t id = car.other->GetId();
        for (int r = 0; r < kNearbyCars; ++r)
            if (tracking_[r].otherSlot == id) {
                tracking_[r].inUse = 1;
                car.trackingIndex = r;
                break;
            }
    }
    for (NearbyCar& car : nearby_) {
        if (!car.other || car.trackingIndex >= 0 || car.distanceSquared > kInUseDistanceSquared)
            continue;
        for (int r = 0; r < kNearbyCars; ++r)
            if (!tracking_[r].inUse) {
                // The record is wiped first, so nothing learned about its former car carries over
                // to the new one. A path index of -1 means the car isn't on this car's planned
                // path.
                tracking_[r] = TrackingRecord{};
                tracking_[r].holdTime = -9999.0f;
                tracking_[r].engagement = 0.0f;
                tracking_[r].pathIndex = -1;
                tracking_[r].otherSlot = car.other->GetId();
                tracking_[r].inUse = 1;
                car.trackingIndex = r;
                break;
            }
    }
    // The request works once and covers every record, including those just assigned. The next
    // engagement update for an opponent brings the 500 down, either by 5 or to its cap.
    if (run.resetTrackingRecords) {
        run.resetTrackingRecords = 0;
        for (TrackingRecord& record : tracking_)
            record.engagement = 500.0f;
    }
}

void Driver::GetOwnRelative(Vec3& velocity, float& speed) const
{
    const Vec3& v = vehicle_.GetVelocity();
    // Turns the world velocity into the car's own axes: x across the heading, z along it. For a
    // heading of (0, 0, 1) the velocity comes out unchanged.
    velocity = Vec3(heading_[2] * v.x - heading_[0] * v.z, v.y, heading_[0] * v.x + heading_[2] * v.z);
    speed = velocity.z;
}

// Fills the entry with the other car's place and motion. Ahead and lateral offset use this car's
// heading, while line offset and lateral speed use the waypoint's perpendicular, so the two kinds
// of offset can't be mixed. Negative means left in both.
void Driver::GetRelativeTo(NearbyCar& entry, bool ownPath)
{
    Slot* other = entry.other;
    if (!other)
        return;
    Driver& them = other->GetComputerDriver();
    Waypoint* w = them.path[0];
    if (!w)
        w = other->GetVehicle().GetNearestWaypoint();
    // When the other car is on path 1 and this one on path 0, its position is tracked again on
    // this car's path, so that its line offset refers to the same line as this car's.
    if (ownPath && w && path[0] && w->pathId == 1 && path[0]->pathId == 0)
        w = AIDatabase::TrackOnPath(other->GetVehicle().GetPosition(), path[0], path[0]->pathId, false);
    entry.waypoint = w;
    const Vec3& p = vehicle_.GetPosition();
    const Vec3& q = other->GetVehicle().GetPosition();
    const float dx = q.x - p.x;
    const float dz = q.z - p.z;
    entry.distanceAhead = heading_[0] * dx + heading_[2] * dz;
    entry.lateralOffset = heading_[2] * dx - heading_[0] * dz;
    const Vec3& v = other->GetVehicle().GetVelocity();
    entry.speed = v.Length();
    if (w) {
        const float along = w->unitDirection.x * v.x + w->unitDirection.z * v.z;
        // Negative while this car is gaining: an opponent doing 40 along its path against 50 here
        // gives -10. Adding this car's speed back gives the opponent's speed, which the caps in
        // RunController rely on.
        entry.closingSpeed = along - speed_;
        entry.lateralSpeed = w->perpendicular.x * v.x + w->perpendicular.z * v.z;
        entry.lineOffset = w->perpendicular.x * (q.x - w->linePoint.x) + w->perpendicular.z * (q.z - w->linePoint.z);
    } else {
        // Without a waypoint the full speed stands in for the speed along the path. Such an entry
        // still gets a place in the time order but is skipped when opponents are judged.
        entry.closingSpeed = entry.speed - speed_;
        entry.lateralSpeed = 0.0f;
        entry.lineOffset = 0.0f;
    }
}

// Decides by session whether to let the other car by. It also has side effects: it raises the
// highest ability met and, on a yield, records the car, its distance and a fresh countdown.
bool Driver::ShouldYield(Slot& other, float distance)
{
    if (vehicle_.IsInPitLane() || !owner_)
        return false;
    const Driver& them = other.GetComputerDriver();
    // This is raised for every car judged, whether or not this one yields to it.
    run.highestOpponentAbility = std::max(run.highestOpponentAbility, them.script.raceAbility);
    const int32_t session = gGame.GetSessionType();
    bool yield = false;
    if (InRace()) {
        if (&other == pitPartner_) {
            if (other.GetGarageSpot() < owner_->GetGarageSpot() && raceStatus_.laps > 3)
                yield = true;
        }
    } else if (session == kSessionQualify || session == kSessionQualify2) {
        yield = run.pitRequest != 1 && raceStatus_.lapValidity == 2 &&
                (them.run.pitRequest == 1 || other.GetRaceStatus().lapValidity != 2);
    } else {
        const float mine = raceStatus_.bestLap;
        const float theirs = other.GetRaceStatus().bestLap;
        // A best lap of zero or less counts as no lap, and then nobody yields. With 62.4 here and
        // 61.9 there, this car gives way.
        yield = mine > 0.0f && theirs > 0.0f && mine > theirs;
    }
    // With a dead code of 2 or an empty tank the car to let by isn't recorded, yet the result
    // stays true and RunController still applies its yielding step.
    if (yield && vehicle_.GetEngineDeadCode() != 2 && vehicle_.GetFuel() > 0.0f) {
        carToLetBy_ = &other;
        yieldDistance_ = distance;
        yieldCountdown_ = 10;
    }
    return yield;
}

// Finds the corridor from the path, sorts the neighbours by time to reach them, then lets each one
// tighten the lateral limits and the target speed. The target offset is clamped into what remains.
// It needs the lists from ScanNearbyCars, and without a current waypoint it returns with all
// earlier results unchanged.
void Driver::RunController()
{
    const Waypoint* current = path[0];
    if (!current)
        return;
    const Vec3& p = vehicle_.GetPosition();
    const Vec3& vel = vehicle_.GetVelocity();
    const float u = speed_;
    const float ta = script.trackAggression;
    const float look = script.forwardLookMult;

    // The corridor.
    sideToKeep_ = 0;
    const float d = std::clamp(current->unitDirection.x * (p.x - current->linePoint.x) +
                                   current->unitDirection.z * (p.z - current->linePoint.z),
                               -25.0f, 25.0f);
    // The floor of 10 keeps the reaches useful at a standstill: 15 near and 35 far. At 40 they are
    // 30 and 80.
    const float along = std::max(current->unitDirection.x * vel.x + current->unitDirection.z * vel.z, 10.0f);
    const int n = std::min(2 * lookAheadLevel_ + 5, kPathLength);
    const float nearReach = 0.5f * along + 10.0f;
    const float farReach = 1.5f * along + 20.0f;
    float a = current->segmentLength + d;
    // The corridor starts with the room two waypoints ahead, and the loop goes on from the third.
    // The waypoints nearest the car therefore don't narrow it.
    float left = path[2] ? path[2]->leftRoom : current->leftRoom;
    float right = path[2] ? path[2]->rightRoom : current->rightRoom;
    int i = 3;
    // The narrowest room on each side within the near reach wins. The index isn't reset
    // afterwards, so the far corridor goes on from here and can only be as wide or narrower.
    for (; i < n && path[i] && a <= nearReach; ++i) {
        a += path[i]->segmentLength;
        left = std::min(left, path[i]->leftRoom);
        right = std::min(right, path[i]->rightRoom);
    }
    nearCorridor_[0] = -left;
    nearCorridor_[1] = right;
    float farLeft = -left;
    float farRight = right;
    for (; i < kPathLength && path[i] && a <= farReach; ++i) {
        a += path[i]->segmentLength;
        farLeft = std::max(farLeft, -path[i]->leftRoom);
        farRight = std::min(farRight, path[i]->rightRoom);
    }
    // If the far edges cross, no offset satisfies both, and the far corridor collapses to zero.
    if (farLeft <= farRight) {
        farCorridor_[0] = farLeft;
        farCorridor_[1] = farRight;
    } else {
        farCorridor_[0] = farCorridor_[1] = 0.0f;
    }
    // A side's share falls below one when freeRoom_ is nearer to that edge than half the width.
    // With left 6, right 4 and freeRoom_ at -3, half is 5, so the left share is 3 / 5 = 0.6 and
    // the right stays 1. The shares later scale the sideways moves.
    const float h = 0.5f * (left + right);
    roomShare_[0] = 1.0f;
    roomShare_[1] = 1.0f;
    if (h > 0.0f) {
        if (freeRoom_ + left < h)
            roomShare_[0] = std::max((freeRoom_ + left) / h, 0.0f);
        if (right - freeRoom_ < h)
            roomShare_[1] = std::max((right - freeRoom_) / h, 0.0f);
    }
    lineBaseOffset_ = preferredLineOffset_;
    unclampedTargetOffset_ = preferredLineOffset_;
    lowerLimit_ = -left;
    upperLimit_ = right;
    // Negative room can make the edges cross. A strip of 2 either side of the preferred offset
    // then gives the limits a valid order to start from.
    if (right < -left) {
        lowerLimit_ = preferredLineOffset_ - 2.0f;
        upperLimit_ = preferredLineOffset_ + 2.0f;
    }
    // These values are read by other drivers when they judge this car, so each run rebuilds them
    // from nothing.
    run.trafficSeen = 1;
    run.leftBlocked = run.rightBlocked = 0;
    run.trafficEngagements = 0;
    run.limited = 0;
    // The run starts from the loosest rule, 3. Opponents can only lower it, so the strictest
    // finding holds whatever their order.
    pitLaneSpeedRule_ = 3;
    // Both headings are taken backwards along the path, which cancels out in their difference. The
    // tests are chained so that the mode moves one step at most in a run.
    if (startHoldMode_ != 0 && path[1] && path[2] && path[3]) {
        const float a1 = GroundHeading(path[2], path[1]);
        const float a2 = GroundHeading(path[3], path[2]);
        const float bend = std::fabs(AngleDiff(a2, a1));
        if (startHoldMode_ == 2 && bend > kHoldBend)
            startHoldMode_ = 1;
        else if (startHoldMode_ == 1 && bend < kReleaseBend)
            startHoldMode_ = 0;
    }

    // The opponents, in the order of the time this car needs to reach them.
    float times[kNearbyCars];
    int order[kNearbyCars];
    int kept = 0;
    for (int k = 0; k < kNearbyCars; ++k) {
        NearbyCar& entry = nearby_[k];
        if (!entry.other || entry.distanceSquared >= kIgnoredDistanceSquared)
            continue;
        GetRelativeTo(entry, true);
        const Driver& them = entry.other->GetComputerDriver();
        int pathIndex = -1;
        // Waypoints are compared by identity, so the index says where on this car's plan the
        // opponent is. It stays -1 when the opponent is on another path or beyond the plan.
        for (int j = 0; j < kPathLength; ++j)
            if (path[j] && path[j] == entry.waypoint) {
                pathIndex = j;
                break;
            }
        // Braking for the plan, this car closes on the other at the planned speed.
        const bool planned = pathIndex >= 0 && plannedSpeeds[pathIndex] > entry.speed && brake_ > 0.1f;
        // With 70 here, 55 planned at that place and 50 there, the closing speed is 55 - 50 + 5 =
        // 10 rather than 20.
        const float closing = planned ? plannedSpeeds[pathIndex] - entry.speed + 5.0f : u - entry.speed;
        // A car 45 ahead, closed on at 10, is 4 away in time. The floor of 0.01 prevents division
        // by zero and puts cars that are pulling away at very long times.
        float t = std::max((entry.distanceAhead - 5.0f) / std::max(closing, 0.01f), 0.0f);
        if (entry.trackingIndex >= 0)
            tracking_[entry.trackingIndex].pathIndex = pathIndex;
        const int32_t controller = entry.other->GetVehicle().GetController();
        const bool human = controller == kControllerLocalPlayer ||
                           (controller == kControllerRemote && NetComm::IsHost());
        // A person's car, or a standing one while this car moves, is handled before the others.
        // Its negative time also means that the first pass test below can't succeed, so a pass
        // depends on the engagement. A remote car counts as a person's only on the host.
        if (human || (entry.speed < 0.5f && u > 1.0f)) {
            t = kHumanTimeToReach;
            if (entry.trackingIndex >= 0)
                tracking_[entry.trackingIndex].holdTime = -1.0f;
        }
        (void)them;
        // Insertion keeps equal times in scan order.
        int at = kept;
        while (at > 0 && times[at - 1] > t) {
            times[at] = times[at - 1];
            order[at] = order[at - 1];
            --at;
        }
        times[at] = t;
        order[at] = k;
        ++kept;
    }

    const float ownOffset = lateralOffset_;
    const float corridorLower = lowerLimit_;
    const float corridorUpper = upperLimit_;
    for (int k = 0; k < kept; ++k) {
        NearbyCar& o = nearby_[order[k]];
        const float timeToReach = times[k];
        // A car without a record has nowhere to keep its state, and one without a waypoint has no
        // line to be measured against.
        if (o.trackingIndex < 0 || !o.waypoint)
            continue;
        TrackingRecord& record = tracking_[o.trackingIndex];
        Driver& them = o.other->GetComputerDriver();
        const Waypoint& w = *o.waypoint;
        const float l = o.lateralOffset;
        const float ahead = o.distanceAhead;
        const float c = o.closingSpeed;

        // 1. Cars heading elsewhere.
        if (them.path[0] && std::fabs(AngleDiff(current->heading, them.path[0]->heading)) > kOffHeading)
            continue;
        // 2 and 3. How far ahead this car engages.
        float g = GetLapDistanceTo(them);
        if (g > 0.0f)
            g = std::max(g - lookAheadDistance_, 0.0f);
        // A short gap and a high speed make the speed difference count for more: a gap of 25 at a
        // speed of 50 gives 100 * 50 * 0.07 * 0.008 = 2.8.
        const float kk = std::max((125.0f - g) * u * 0.07f * 0.008f, 1.0f);
        const float pathSpeed = them.speed_;
        // With look 1, aggression 0.5, no engagements, 50 here, 40 there and a factor of 2.8, this
        // is 7.5 + 7.5 + 14 * 2.8 * 1.5 = 73.8. A faster opponent makes the last part negative,
        // and the floor below then gives 15.
        float engage = look * (5.0f * (2.0f - ta) + 2.0f * static_cast<float>(them.run.trafficEngagements) +
                               0.15f * u + (1.0f - (pathSpeed - u) * 1.3f) * kk * (2.0f - ta));
        engage = std::max(engage, (20.0f - 10.0f * ta) * look);
        const bool computer = o.other->GetVehicle().GetController() == kControllerComputer;
        // With aggression 0.5 and a multiplier of 1, a computer's car is passed at 3.5 and any
        // other at the full 4.
        const float passWidth = computer ? ((1.0f - ta) + 3.0f) * script.passLatMult : 4.0f * script.passLatMult;
        const float neckWidth = script.neckLatMult * (passWidth - 1.0f);

        // 4. Where the opponent runs against the line.
        float lineOffset = o.lineOffset;
        // Only a drift away from the line is projected forward: an offset of 2 with a lateral
        // speed of 1.2 becomes 2.3. A car coming back to the line is taken where it is.
        if (o.lateralSpeed * lineOffset > 0.0f)
            lineOffset += 0.25f * o.lateralSpeed;
        const float need = lineOffset - ownOffset;
        // An opponent already being dealt with gets a longer range than an ignored one, so a car
        // near the boundary doesn't switch in and out on each run.
        if (record.state != kIgnore)
            engage += 2.0f * look;

        // 5. Too far ahead, or off the road.
        const float room = lineOffset < 0.0f ? w.leftRoom : w.rightRoom;
        // The range is cut to nine tenths here, so an engagement distance of 50 drops cars from 45
        // on. A dropped car sets no limits in this run.
        if (g > 0.9f * engage || std::fabs(lineOffset) > room + kBeyondRoom) {
            record.state = kIgnore;
            continue;
        }

        // 6. Yield, and in start hold the tighter speed rule.
        const bool yielding = ShouldYield(*o.other, std::sqrt(o.distanceSquared));
        if (startHoldMode_ != 0 && std::fabs(l) < 2.5f && ahead > 0.0f && c < 0.0f) {
            if (o.speed >= 2.0f || u <= 2.0f) {
                // The time until the gap is down to 8, shortened by a quarter for each unit of
                // speed above 20. At 20 ahead, closing at 8 with a speed of 24, it is 1.5 - 1 =
                // 0.5, which calls for rule 1.
                const float t = -(ahead - 8.0f) / c - (u - 20.0f) * 0.25f;
                if (t < 1.0f && pitLaneSpeedRule_ > 1)
                    pitLaneSpeedRule_ = 1;
                else if (t < 2.0f && pitLaneSpeedRule_ == 3)
                    pitLaneSpeedRule_ = 2;
            } else {
                pitLaneSpeedRule_ = std::min(pitLaneSpeedRule_, 2);
            }
        }
        // This applies outside start hold too. The test for zero lateral speed must come before
        // the division. At 5 to the side and 1.5 across, the time is 2.5 / 1.5, about 1.7, so the
        // rule tightens.
        if (ahead > 0.0f && ahead < 8.0f && o.lateralSpeed != 0.0f &&
            (std::fabs(l) - 2.5f) / std::fabs(o.lateralSpeed) < 2.0f && u > 20.0f)
            pitLaneSpeedRule_ = std::min(pitLaneSpeedRule_, 2);

        // 7. The engagement.
        if (ahead >= 20.0f + 20.0f * ta || them.run.trafficEngagements > 3)
            record.engagement = std::max(record.engagement - 5.0f, 0.0f);
        else
            record.engagement = std::min(record.engagement + 2.0f * ta * std::max(-c, 1.0f),
                                         run.pitRequest == 1 ? 250.0f : 450.0f);

        // 8. Behind a much slower car while passing is off.
        if (!run.passingAllowed && -c > 0.75f * u) {
            // At a speed of 50 the bands end at 5, 15 and 30. The caps are shares of the
            // opponent's own speed, so 12 behind a car doing 10 the cap is 9.
            const float s1 = std::max(0.1f * u, 5.0f);
            const float s2 = std::max(0.3f * u, 6.0f);
            const float s3 = std::max(0.6f * u, 7.0f);
            if (ahead < s1)
                LimitTargetSpeed(0.8f * (c + u));
            else if (ahead < s2)
                LimitTargetSpeed(0.9f * (c + u));
            else if (ahead < s3)
                LimitTargetSpeed(c + u);
        }

        // 9. The choice of a state.
        const bool pitLane = current->pathId == 1;
        // While yielding, no new choice is made and the last state carries on.
        int32_t state = record.state;
        if (!yielding) {
            // Against a car already engaged in traffic or held to a limit, both sides score
            // nothing unless this car is limited itself.
            const bool scoreless = (them.run.trafficEngagements > 0 || them.run.speedLimit > 99999.0f) && !run.limited;
            float score[2] = {0.0f, 0.0f};
            for (int side = 0; side < 2 && !scoreless; ++side) {
                const float sign = side == 0 ? -1.0f : 1.0f;
                // The place beside the opponent that a pass would aim for. An offset of 1 and a
                // width of 3.5 give -2.5 on the left and 4.5 on the right.
                const float position = lineOffset + sign * passWidth;
                const float sideRoom = side == 0 ? w.leftRoom : w.rightRoom;
                float s = std::fabs(position) > sideRoom + kBeyondRoom && (position < 0.0f) == (side == 0)
                              ? kBlockedCost
                              : w.GetLateralCost(position);
                // Each unit of sideways travel costs 85, so from an offset of 0 a place at -2.5
                // loses 212.5. This favours the side this car is already on.
                s -= 85.0f * std::fabs(position - ownOffset);
                s -= 75.0f * static_cast<float>(side == 0 ? them.run.leftBlocked : them.run.rightBlocked);
                const float limit = side == 0 ? them.run.leftSteerLimit : them.run.rightSteerLimit;
                if (limit < 0.0f)
                    s -= 60.0f - o.speed;
                // An opponent running at half its ratio or less, and below this car's, makes both
                // sides more attractive: a ratio of 0.4 adds 180.
                if (them.speedRatio_ <= 0.5f && them.speedRatio_ < speedRatio_)
                    s += 300.0f * (1.0f - them.speedRatio_);
                if (pitLane)
                    s -= 400.0f;
                const int32_t ownBlocked = side == 0 ? run.leftBlocked : run.rightBlocked;
                // This comes last because it has to override every bonus. With an engagement below
                // 500, a score of zero fails both pass tests, so this car won't turn into a car
                // already beside it.
                if (ownBlocked && (need < 0.0f) == (side == 0))
                    s = 0.0f;
                score[side] = s;
            }
            // On equal scores the left side is taken.
            const int better = score[1] > score[0] ? 1 : 0;
            const float best = score[better];
            const bool slower = them.run.currentPace * them.speedRatio_ < throttle_ * run.currentPace ||
                                them.run.currentPace < 0.96f * run.currentPace;
            // A pass needs a score whose quotient by speed is below the time to reach, such as 200
            // / 50 = 4 against 6. Otherwise, against a slower car, a built-up engagement lowers
            // the bar: at 450, any score above 50 will do. The speed test also guards the
            // division.
            const bool pass = u > 0.0f && ((best / u < timeToReach && best > 0.0f) ||
                                           (slower && best > 500.0f - record.engagement));
            if (pass && run.passingAllowed) {
                state = better == 0 ? kPassLeft : kPassRight;
                // The hold time is renewed only when the side changes, so staying with the same
                // pass doesn't extend it.
                if (record.state != state)
                    record.holdTime = stepTime_ + 5.0f * ta;
                run.trafficSeen = 1;
            } else {
                const bool holding = record.state == kPassLeft || record.state == kPassRight ||
                                     record.state == kHoldLeft || record.state == kHoldRight;
                if (ahead < 5.5f || holding) {
                    // With the opponent clearly to one side, this car follows on the other. Within
                    // 0.3 the position says too little, and the better score picks the side.
                    if (std::fabs(l) >= 0.3f)
                        state = l < 0.0f ? kFollowRight : kFollowLeft;
                    else
                        state = better == 0 ? kFollowLeft : kFollowRight;
                } else {
                    state = kFollow;
                }
                if (g > engage || them.run.trafficEngagements > 2)
                    state = kIgnore;
            }
        }
        // 10. Into following.
        if (state == kFollow && record.state != kFollow) {
            // Starting to follow costs engagement: 400 becomes 340, which raises the bar for a
            // pass on a slower car from 100 to 160.
            record.engagement *= 0.85f;
            if (record.state == kPassLeft)
                state = kFollowLeft;
            else if (record.state == kPassRight)
                state = kFollowRight;
        }
        // 11. Holding behind.
        if (state == kHoldLeft || state == kHoldRight) {
            // Only a yielding car still has a hold state here, since the choice above replaces it
            // otherwise. Closing at 10 from 50, the cap is 38, just under the opponent's 40, so
            // the gap opens.
            LimitTargetSpeed(1.2f * c + u);
            state = state == kHoldLeft ? kPassLeft : kPassRight;
        }
        // The state is stored before the side moves, because they may replace a pass with a hold
        // for the next run.
        record.state = state;

        // 12. Following.
        if (state == kFollow || state == kFollowLeft || state == kFollowRight) {
            if (pitLane && std::fabs(l) < 2.5f) {
                if (ahead < 10.0f)
                    LimitTargetSpeed(u - 1.5f);
                else if (ahead < 20.0f)
                    LimitTargetSpeed(u - 1.0f);
            }
            run.trafficCounter += 1.0f;
            // A person's car is given a tenth more distance. With an engagement distance of 60 the
            // bands are 18, 27 and 39 behind a computer's car, and 19.8, 29.7 and 42.9 behind a
            // person's.
            const float human = computer ? 1.0f : 1.1f;
            const float d1 = std::max(0.3f * engage, 9.0f) * human;
            const float d2 = std::max(0.45f * engage, 11.0f) * human;
            const float d3 = std::max(0.65f * engage, 13.0f) * human;
            if (std::fabs(l) < 2.5f) {
                // Other drivers read this count: it lengthens their engagement distance to this
                // car, and above 2 it turns their following into ignoring.
                if (ahead < 2.0f * engage)
                    ++run.trafficEngagements;
                if (them.run.trafficEngagements > 1 || std::fabs(l) >= 3.5f) {
                    if (ahead < d1 && c < 0.5f)
                        LimitTargetSpeed(c - 10.0f + u);
                    else if ((ahead < d2 && c < 0.25f) || (ahead < d3 && c < 0.0f))
                        LimitTargetSpeed(c + u);
                } else {
                    if (ahead < 10.0f)
                        LimitTargetSpeed(c >= 0.0f ? u : u - 10.0f);
                    const int idx = record.pathIndex;
                    // The planned speed is read at the opponent's place on the path, not at this
                    // car's. Off the plan, the current speed takes its place.
                    const float planned = idx >= 0 ? plannedSpeeds[idx] : u;
                    const float gap = std::max(ahead - 10.0f, 0.0f);
                    // At 30 ahead with the opponent doing 40, the left side is 4 + 40, so a plan
                    // of 50 triggers the cap, at 17.75 above the opponent's speed. By a gap of 5
                    // the cap has sunk to 1 below it, which eases this car in behind.
                    if (gap * gap * 0.01f + o.speed < planned)
                        LimitTargetSpeed(std::max(ahead, 5.0f) * 0.75f - 4.75f + c + u);
                }
            }
        }

        // 13. Side moves.
        const bool sideState = state == kPassLeft || state == kPassRight ||
                               ((state == kFollowLeft || state == kFollowRight) && yieldCountdown_ == 0);
        if (sideState) {
            const int side = state == kPassLeft || state == kFollowLeft ? -1 : 1;
            // A later opponent overwrites this, so the side kept is that of the last one to ask
            // for a side.
            sideToKeep_ = side;
            run.trafficCounter += 1.0f;
            if (ahead < 10.0f && std::fabs(l) < 2.5f)
                LimitTargetSpeed(u);
            // The overtaking speed is held to 15 above the opponent's.
            LimitTargetSpeed(c + u + 15.0f);
            // An opponent at least 10 ahead and pulling away by 1 or more needs no sideways room,
            // so the limits are left as they are.
            if (!(ahead >= 10.0f && c >= 1.0f)) {
                // The opponents come in the order of the time to reach them, so a limit set
                // by an earlier one is the more urgent: a pass that would cross it takes the
                // room that is left on its side and no more. Crossed over, the later car's
                // pass would steer this one into the earlier car, a car standing on the grid
                // among them.
                bool crossing = lowerLimit_ > upperLimit_;
                // Passing on the left brings the upper limit down, and on the right the lower
                // limit up. With a need of 1, a width of 3.5, a full share and an own offset of
                // 0.5, the left limit is -2. If the lower limit is already -1.5, the pass counts
                // as crossing and the upper limit stops there.
                if (side < 0) {
                    const float limit = (need - passWidth) * roomShare_[0] + ownOffset;
                    crossing = crossing || limit < lowerLimit_;
                    upperLimit_ = std::min(upperLimit_, std::max(limit, lowerLimit_));
                } else {
                    const float limit = (need + passWidth) * roomShare_[1] + ownOffset;
                    crossing = crossing || limit > upperLimit_;
                    lowerLimit_ = std::max(lowerLimit_, std::min(limit, upperLimit_));
                }
                // A blocked pass close to the opponent becomes a hold, and halving the engagement
                // makes the next attempt harder to justify.
                if (crossing && (state == kPassLeft || state == kPassRight) && ahead < 0.5f * engage) {
                    record.state = state == kPassLeft ? kHoldLeft : kHoldRight;
                    record.engagement *= 0.5f;
                    LimitTargetSpeed(1.2f * c + u);
                }
            }
        }

        // 14. Alongside.
        if (ahead <= 0.0f && std::fabs(l) < neckWidth) {
            if (l < 0.0f) {
                if (!run.leftBlocked)
                    run.leftBlocked = them.run.rightBlocked + 1;
                // The limit keeps 2.5 clear of the car alongside: with that car at -3, this one
                // may not aim left of -0.5. The other branch mirrors this.
                lowerLimit_ = std::max(lowerLimit_, lineOffset + 2.5f);
            } else {
                if (!run.rightBlocked)
                    run.rightBlocked = them.run.leftBlocked + 1;
                upperLimit_ = std::min(upperLimit_, lineOffset - 2.5f);
            }
            if (std::fabs(l) < 1.25f)
                LimitTargetSpeed(u - 5.0f);
            run.trafficSeen = 1;
        }

        // 15. Yielding.
        if (yielding) {
            // The bands widen with distance, and the caps loosen from 10 below the current speed
            // to no gain at all.
            LimitTargetSpeed(u + 5.0f);
            if (ahead < 6.0f && std::fabs(l) < 3.0f)
                LimitTargetSpeed(u - 10.0f);
            else if (ahead < 9.0f && std::fabs(l) < 3.25f)
                LimitTargetSpeed(u - 4.0f);
            else if (ahead < 12.0f && std::fabs(l) < 3.5f)
                LimitTargetSpeed(u);
            if (std::sqrt(o.distanceSquared) < 50.0f) {
                // The opponent's steering limits choose the side to clear. Unlike a pass, this
                // move isn't stopped at the opposite limit, so the limits can cross here.
                if (them.run.leftSteerLimit >= them.run.rightSteerLimit)
                    upperLimit_ = std::min(upperLimit_, (need - passWidth) * roomShare_[0] + ownOffset);
                else
                    lowerLimit_ = std::max(lowerLimit_, (need + passWidth) * roomShare_[1] + ownOffset);
            }
        }
    }

    // A target the steering still holds from an earlier choice gives way at once when the
    // cars around now leave it no room: held on for its second, it would take this car into
    // a car it has since chosen to pass on the other side.
    const bool trafficBound = lowerLimit_ > corridorLower || upperLimit_ < corridorUpper;
    // Setting the time one before the current step ends the hold. If the limits have crossed there
    // is no room to move into, and the held target stays.
    if (trafficBound && lowerLimit_ <= upperLimit_ && stepTime_ <= smoothingTime_ &&
        (smoothedTarget_ < lowerLimit_ || smoothedTarget_ > upperLimit_))
        smoothingTime_ = stepTime_ - 1.0f;

    // The result.
    if (startHoldMode_ == 2)
        unclampedTargetOffset_ = std::clamp(ownOffset, std::min(lowerLimit_, upperLimit_), upperLimit_);
    else
        unclampedTargetOffset_ =
            std::clamp(unclampedTargetOffset_, std::min(lowerLimit_, upperLimit_), upperLimit_);
    // The lower bound of each clamp is the smaller of the two limits because std::clamp requires
    // ordered bounds. When the limits have crossed, the upper one becomes the target.
    targetOffset_ = unclampedTargetOffset_;
    if (run.keepLine)
        targetOffset_ = preferredLineOffset_;
    // The override comes after the line keeping, so it wins over both that and the traffic result.
    // FLT_MAX means that none is set, and the unclamped target keeps the traffic value in either
    // case.
    if (lateralOverride_ != FLT_MAX)
        targetOffset_ = lateralOverride_;
    // Touching an edge already counts. The target isn't pulled back here, only a new plan is asked
    // for.
    if (targetOffset_ >= trackEdges_[1] || targetOffset_ <= trackEdges_[0])
        replan_ = 1;
    // The flag lasts until a run gets this far, since the early return without a waypoint leaves
    // it set.
    pathRefound_ = 0;
}

} // namespace tarn
