// The last stage of a computer driver's step: the lateral target and the pedal demands of
// the plan and the traffic layer become the three values the car receives (steering
// -1..1, throttle and brake 0..1). The speed caps, the cold start, the yield slow-down and
// traction control shape the pedals; the gearbox and the recovery from spins and from
// being stuck are run here too.
#include <algorithm>
#include <cmath>

#include "App/Source/Frame/game.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"

namespace tarn {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSteerStep = 0.05f;
constexpr float kSteerStepToSide = 0.07f;
constexpr float kBlockedShift = 3.5f;
constexpr float kHoldTime = 1.0f;
constexpr float kHoldJump = 0.1f;
constexpr float kEdgeReach = 1.8f;
constexpr float kSteeringRate = 0.1f;
constexpr float kGripSpeed = 5.0f;
constexpr float kGripFloor = 0.5f;
constexpr float kShiftGrip = 0.8f;
constexpr float kSpinGrip = 0.9f;
constexpr float kSpinSpeed = 4.0f;
constexpr float kStuckHeading = 0.5f;
// The squared cosine of an angle well inside kStuckHeading (0.451 rad against 0.5): a car
// whose travel lies within it of its heading is plainly going where it points, which the
// dot product shows without the two arc tangents the exact test takes.
constexpr float kPlainlyAlongCosineSquared = 0.81f;
// Below this squared ground speed the dot product's rounding is left to the exact test.
constexpr float kPlainlyAlongMinSpeedSquared = 1e-6f;
constexpr int32_t kStuckLimit = 50;
constexpr float kLowestCap = 5.0f;

// Whether the ground velocity plainly lies within kStuckHeading of the ground heading.
// False leaves the answer to the exact test of the angles; a false here is never wrong,
// a true is only given with a wide margin, so the two tests agree on every car.
bool PlainlyAlong(const float heading[3], const Vec3& velocity)
{
    const float along = heading[0] * velocity.x + heading[2] * velocity.z;
    const float headingSquared = heading[0] * heading[0] + heading[2] * heading[2];
    const float speedSquared = velocity.x * velocity.x + velocity.z * velocity.z;
    return along > 0.0f && speedSquared > kPlainlyAlongMinSpeedSquared &&
           along * along > kPlainlyAlongCosineSquared * headingSquared * speedSquared;
}

float MinFront(const Vehicle& v)
{
    return std::min(v.GetWheelGripReading(kWheelFrontLeft), v.GetWheelGripReading(kWheelFrontRight));
}

} // namespace

float Driver::AngleDiff(float a, float b)
{
    float d = b - a;
    if (d >= kPi)
        d -= 2.0f * kPi;
    else if (d <= -kPi)
        d += 2.0f * kPi;
    return d;
}

void Driver::SteerToLine()
{
    if (speed_ > kGripSpeed)
        throttle_ *= std::max(MinFront(vehicle_), kGripFloor);

    const float stepLeft = sideToKeep_ == -1 ? kSteerStepToSide : kSteerStep;
    const float stepRight = sideToKeep_ == 1 ? kSteerStepToSide : kSteerStep;

    const bool overridden = lateralOverride_ != FLT_MAX;
    if (overridden) {
        targetOffset_ = lateralOverride_;
        currentOffset_ = lateralOverride_ - lineBaseOffset_;
        const FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
        bool secondLineBehind = false;
        for (int i = 1; i < std::min(queue.counts[1], FieldOrderQueue::kLineLength); ++i)
            if (owner_ && queue.lines[1][i].slot == owner_->GetId())
                secondLineBehind = true;
        int32_t& counter = secondLineBehind ? run.leftBlocked : run.rightBlocked;
        counter = std::max(counter, 1);
    }

    float left = farCorridor_[0];
    float right = farCorridor_[1];
    if (run.leftBlocked)
        left += kBlockedShift;
    if (run.rightBlocked)
        right -= kBlockedShift;
    if (left > right)
        left = right = 0.5f * (left + right);

    float r = static_cast<float>(lookAheadLevel_ + 1) * 0.015f;
    if (smoothedTarget_ < left) {
        const float d = std::max(left - smoothedTarget_, 1.0f) * 0.05f;
        smoothedTarget_ += d;
        r = std::max(r, d);
    } else if (smoothedTarget_ > right) {
        const float d = std::max(smoothedTarget_ - right, 1.0f) * 0.05f;
        smoothedTarget_ -= d;
        r = std::max(r, d);
    }

    // A new target is held for a second, so the line does not flicker between choices.
    if (stepTime_ <= smoothingTime_) {
        const float change = targetOffset_ - smoothedTarget_;
        const bool withJump = (change > 0.0f) == (lastJump_ > 0.0f) && change != 0.0f;
        if (withJump && targetOffset_ >= left && targetOffset_ <= right) {
            smoothingTime_ = stepTime_ + kHoldTime;
            smoothedTarget_ = targetOffset_;
        } else {
            targetOffset_ = smoothedTarget_;
        }
    } else if (std::fabs(targetOffset_ - smoothedTarget_) > kHoldJump) {
        smoothingTime_ = stepTime_ + kHoldTime;
        lastJump_ = targetOffset_ - smoothedTarget_;
        smoothedTarget_ = targetOffset_;
    }

    const float wanted = targetOffset_ - lineBaseOffset_;
    const float old = currentOffset_;
    if (old + lineBaseOffset_ < left) {
        currentOffset_ = old + r;
    } else if (old + lineBaseOffset_ > right) {
        currentOffset_ = old - r;
    } else if (wanted > old + stepRight) {
        currentOffset_ = old + stepRight;
    } else if (wanted < old - stepLeft) {
        currentOffset_ = old - stepLeft;
    }

    float target = lineBaseOffset_ + currentOffset_;
    if (forcedLineOffset_ != 0.0f)
        target = forcedLineOffset_;
    if (overridden)
        target = lateralOverride_;
    target = std::clamp(target, trackEdges_[0] - kEdgeReach, trackEdges_[1] + kEdgeReach);
    targetOffset_ = target;

    const Waypoint* w = path[lookAheadLevel_] ? path[lookAheadLevel_] : path[0];
    if (!w)
        return;
    const Vec3& car = vehicle_.GetPosition();
    const float px = car.x - lastPathPosition_[0];
    const float pz = car.z - lastPathPosition_[2];
    lookAheadDistance_ = std::sqrt(px * px + pz * pz);
    const float aimX = w->linePoint.x + w->unitDirection.x * lookAheadDistance_ + w->perpendicular.x * target;
    const float aimZ = w->linePoint.z + w->unitDirection.z * lookAheadDistance_ + w->perpendicular.z * target;
    float dx = aimX - car.x;
    float dz = aimZ - car.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    float angle = 0.0f;
    if (length > 0.0f) {
        dx /= length;
        dz /= length;
        const float c = heading_[0] * dx + heading_[2] * dz;
        if (c < 1.0f) {
            angle = std::acos(std::max(c, -1.0f));
            if (heading_[0] * dz - heading_[2] * dx > 0.0f)
                angle = -angle;
            const float lock = script.steeringLock > 0.0f ? script.steeringLock : 1.0f;
            angle /= lock;
            if (run.drivingState == kReversing)
                angle = -angle;
        }
    }
    steering_ = std::clamp(std::clamp(angle, steering_ - kSteeringRate, steering_ + kSteeringRate), -1.0f, 1.0f);
}

void Driver::ControlPedals()
{
    const float v = speed_;
    // 1. Less throttle with the wheel turned at speed.
    if (std::fabs(steering_) > 0.1f && v > 20.0f)
        throttle_ *= 1.0f - 0.7f * std::fabs(steering_);

    // 2 and 3. The caps.
    targetSpeedCap_ = std::min(targetSpeedCap_, run.speedLimit);
    if (targetSpeedCap_ < kLowestCap && !stopFlag_)
        targetSpeedCap_ = kLowestCap;
    if (pitLaneMode_ != 0) {
        if (pitLaneSpeedRule_ == 1)
            targetSpeedCap_ = std::min(targetSpeedCap_, v - 6.0f);
        else if (pitLaneSpeedRule_ == 2)
            targetSpeedCap_ = std::min(targetSpeedCap_, v);
        else if (pitLaneSpeedRule_ == 3)
            targetSpeedCap_ = std::min(targetSpeedCap_, run.speedLimit);
    }

    // 4. The cold start: the driver warms up to his pace.
    const float e = stepTime_ - run.coldStartTime;
    const float duration = run.coldStartDuration;
    float factor = 1.0f;
    if (e > 0.0f && duration > 0.0f) {
        const float drop = 1.0f - run.coldStartMinimum;
        bool cold = false;
        float f = 1.0f;
        if (run.coldStartActive) {
            if (e < 2.0f * duration) {
                f = e < duration ? 1.0f - drop * e / duration : 1.0f - drop * (duration - (e - duration)) / duration;
                cold = true;
            }
        } else if (e < duration) {
            f = 1.0f - drop * (duration - e) / duration;
            cold = true;
        }
        if (cold) {
            run.currentPace = std::trunc(100.0f * f) * script.basePace / 100.0f;
            factor = f;
        }
    }
    run.coldStartFactor = factor;

    // 5. Letting a car by.
    if (yieldCountdown_ > 0) {
        if (yieldDistance_ < 25.0f) {
            run.currentPace = script.basePace * 90.0f / 100.0f;
            throttle_ *= 0.9f;
        } else if (yieldDistance_ < 50.0f) {
            run.currentPace = script.basePace * 95.0f / 100.0f;
            throttle_ *= 0.95f;
        }
        if (--yieldCountdown_ == 0) {
            carToLetBy_ = nullptr;
            run.keepLine = 0;
        }
    }

    // 6. Speed control towards the cap.
    const float cap = targetSpeedCap_;
    const float brakeMax = vehicle_.GetBrakeLimit();
    if (v < cap - 2.0f) {
    } else if (v > cap + 5.0f || (stopFlag_ && v >= cap)) {
        brake_ = brakeMax;
        throttle_ = 0.0f;
    } else if (v >= cap + 2.0f) {
        brake_ = std::max(brake_, brakeMax * (v - cap - 2.0f) / 3.0f);
        throttle_ = 0.0f;
    } else {
        const float cruise = vehicle_.GetCruiseThrottle();
        const float ceiling =
            v > cap ? cruise * (1.0f - (v - cap) / 2.0f) : cruise + (1.0f - cruise) * (1.0f - (v - cap + 2.0f) / 2.0f);
        throttle_ = std::min(throttle_, ceiling);
        throttleCopy_ = std::min(throttleCopy_, ceiling);
    }
    brake_ = std::clamp(brake_, 0.0f, 1.0f);
    throttle_ = std::clamp(throttle_, 0.0f, 1.0f);

    // 7. A stop: the car is taken out of the running once it stands.
    if (stopFlag_) {
        throttle_ = 0.0f;
        if (std::fabs(v) >= 0.5f) {
            brake_ = brakeMax;
        } else {
            brake_ = 1.0f;
            const bool local = vehicle_.GetController() == kControllerLocalPlayer;
            if (InRace()) {
                if (!parkedInPitBox_) {
                    EnterPitBox();
                    if (!local && owner_) {
                        Vec3 spot, angles;
                        Steward::GetSlotGarageSpot(*owner_, spot, angles);
                        vehicle_.PlaceAt(spot, angles);
                        owner_->SetAIControl(true);
                    }
                }
            } else if (!local && owner_) {
                owner_->Restart(false);
                vehicle_.SetPitState(0);
                raceStatus_.finishStatus = RaceStatus::kRetired;
                raceStatus_.startDelay = stepTime_ + 4.0f * static_cast<float>(owner_->GetId());
            }
        }
        vehicle_.ShiftGear(0);
    }

    // 8. Throttle caps.
    if (GetStartPhaseFlag())
        throttle_ = std::min(throttle_, std::min(script.startPerformance, 1.0f));
    else
        throttle_ = std::min(throttle_, run.throttleCap);

    // 9. Straight out of the garage.
    if (owner_ && distanceFromStart_ < AIDatabase::GetGarageDepth()) {
        Vec3 spot, angles;
        Steward::GetSlotGarageSpot(*owner_, spot, angles);
        const Vec3& p = vehicle_.GetPosition();
        const float dx = p.x - spot.x;
        const float dz = p.z - spot.z;
        distanceFromStart_ = std::sqrt(dx * dx + dz * dz);
        steering_ = 0.0f;
    }

    // 10. Traction control.
    const float rl = vehicle_.GetWheelGripReading(kWheelRearLeft);
    const float rr = vehicle_.GetWheelGripReading(kWheelRearRight);
    const float grip = 0.7f * std::min(rl, rr) + 0.3f * std::max(rl, rr);
    if (grip >= script.tcGripThreshold || (v <= 4.0f && !tcHold_)) {
        tcIndicator_ = 0.0f;
    } else {
        const float target =
            std::min(stopFlag_ ? 0.0f : vehicle_.GetZeroTorqueThrottle() * script.tcThrottleFract, 1.0f);
        const float threshold = script.tcGripThreshold > 0.0f ? script.tcGripThreshold : 1.0f;
        const float response = std::clamp(script.tcResponse * (1.0f - grip / threshold), 0.0f, 1.0f);
        const float blended = throttle_ + (target - throttle_) * response;
        const float previous = throttle_;
        throttle_ = throttleCopy_ = target;
        if (blended < previous)
            tcIndicator_ = std::clamp((previous - blended) * 4.0f, 0.0f, 1.0f);
    }
    gripReading_ = grip;
}

void Driver::SelectGear()
{
    if (vehicle_.GetShiftTimer() > 0.0f)
        return;
    const int32_t gear = vehicle_.GetGear();
    if (run.drivingState == kReversing) {
        if (gear != -1)
            vehicle_.ShiftGear(-1);
        return;
    }
    if (vehicle_.GetEngineDeadCode() == 2) {
        if (gear != 0)
            vehicle_.ShiftGear(0);
        return;
    }
    if (gear <= 0) {
        if (!stopFlag_)
            vehicle_.ShiftGear(gear + 1);
        return;
    }
    const bool rearGrips = vehicle_.GetWheelGripReading(kWheelRearLeft) > kShiftGrip &&
                           vehicle_.GetWheelGripReading(kWheelRearRight) > kShiftGrip;
    const float engine = vehicle_.GetEngineSpeed();
    if (engine > vehicle_.GetUpshiftSpeed()) {
        if (gear < vehicle_.GetTopGear() && rearGrips)
            vehicle_.ShiftGear(gear + 1);
    } else if (gear >= 2 && engine < vehicle_.GetDownshiftSpeed(gear) && rearGrips) {
        vehicle_.ShiftGear(gear - 1);
    }
}

void Driver::CheckStuck()
{
    const Vec3& p = vehicle_.GetPosition();
    if (run.drivingState == kReversing) {
        if (path[0]) {
            const float carHeading = std::atan2(-heading_[0], -heading_[2]);
            const float dx = p.x - path[0]->linePoint.x;
            const float dz = p.z - path[0]->linePoint.z;
            // atan2 is defined for a zero z offset too; a fixed pi/2 there would point
            // the wrong way for half of the cases.
            const float towards = std::atan2(dx, dz);
            if (std::fabs(AngleDiff(carHeading, towards)) < kStuckHeading || stepTime_ > stuckCheckTime_)
                run.drivingState = kStopping;
        }
    } else if (run.drivingState == kDrive) {
        // A car driving on normally is going where it points at no more than a slow
        // speed ratio: the angles are only taken for the few cars that may not be.
        const Vec3& vel = vehicle_.GetVelocity();
        bool turned = false;
        if (speedRatio_ > 0.5f && !PlainlyAlong(heading_, vel)) {
            const float carHeading = std::atan2(-heading_[0], -heading_[2]);
            const float travel = std::atan2(-vel.x, -vel.z);
            turned = std::fabs(AngleDiff(carHeading, travel)) > kStuckHeading;
        }
        if (turned)
            stuckCounter_ += 5;
        else if (stuckCounter_ > 0)
            --stuckCounter_;
        if (stuckCounter_ > kStuckLimit) {
            if (vehicle_.GetGear() > 2)
                vehicle_.ShiftGear(vehicle_.GetGear() - 1);
            stuckCounter_ = 0;
            ClearPathList();
            run.drivingState = kSpun;
        }
    }
    if (stepTime_ > stuckCheckTime_) {
        const float dx = p.x - stuckCheckPosition_.x;
        const float dz = p.z - stuckCheckPosition_.z;
        const float dy = p.y - stuckCheckPosition_.y;
        if (dx * dx + dy * dy + dz * dz < 1.0f)
            run.drivingState = run.drivingState == kDrive ? kReversing : kDrive;
        stuckCheckPosition_ = p;
        stuckCheckTime_ = stepTime_ + kStuckCheckInterval;
    }
}

void Driver::CheckSpin()
{
    brake_ = 1.0f;
    throttle_ = 0.0f;
    const bool gripping = vehicle_.GetWheelGripReading(kWheelRearLeft) > kSpinGrip &&
                          vehicle_.GetWheelGripReading(kWheelRearRight) > kSpinGrip;
    if (!(speed_ >= kSpinSpeed && gripping))
        run.drivingState = kRecovered;
}

} // namespace tarn
