// What an impact costs a car: aero damage, a broken engine, wings, body parts and wheels
// torn off to fly as loose objects, bent wheels and cut tyres. The damage file's values
// (damageData_) say how hard a hit must be and how near a part; the game mode's damage
// percentage scales every impact, and 0 turns all of it off.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/difficulty.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/World/contact.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/vehicle_local.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int32_t kReasonAccident = 6;
// Aid 6 keeps the player's car whole in the pit lane.
constexpr int kAidPitLaneInvulnerability = 6;
// Impact heights (body z) that part the front, middle and rear of the car.
constexpr float kFrontEnd = -1.0f;
constexpr float kRearEnd = 1.0f;
// Contact kinds 4 and 5 are the sharp loose objects: a wing or a body part lying about.
constexpr int32_t kFirstSharpKind = kKindWing;
constexpr int32_t kLastSharpKind = kKindPart;
// A piece flying off: random offsets of its start, and its throw.
constexpr float kSpawnOffset = 0.2f;
// The sparks a body part scraping the ground throws: how many, and their kind.
constexpr int32_t kBodySparkCount = 15;
constexpr int32_t kBodySparkKind = 10;
constexpr float kThrowSpread = 2.0f;
constexpr float kThrowUp = 5.0f;
constexpr float kCarVelocityShare = 0.3f;
// The vertex-damage message.
constexpr int kVertexDamageType = 7;
constexpr int kVertexDamageSize = 14;
const Vec3 kVertexDamageScale(0.5f, 1.0f / 1.5f, 1.0f / 3.5f);
// The pit radio's damage reports: 0..3 a lost wheel, 4 aero damage, 5 a lost wing.
constexpr int kRadioLostWing = 5;
constexpr int kRadioAeroDamage = 4;
constexpr int kRadioFirstPuncture = 64;
constexpr int kFirstSuspensionPart = 14;
constexpr int kFirstBodyPart = 6;
constexpr int kDamageFrontWingPart = 4;
constexpr int kDamageRearWingPart = 5;

Vec3 Signed3(float scale)
{
    const float x = gRandomSource.NextSigned();
    const float y = gRandomSource.NextSigned();
    const float z = gRandomSource.NextSigned();
    return Vec3(x, y, z) * scale;
}

} // namespace

void Vehicle::ApplyCollisionDamage(const Vec3& point, const Vec3& impulse, const Contact& contact)
{
    // 1. Who takes no damage now.
    const bool player = controller_ == kControllerLocalPlayer;
    if (player) {
        if (gPlayerFile.GetActiveDrivingAid(kAidInvulnerability) != 0)
            return;
        if (pitAction_.IsInPitLane() && gPlayerFile.GetActiveDrivingAid(kAidPitLaneInvulnerability) != 0)
            return;
    } else if (controller_ == kControllerComputer) {
        // Nor do computer cars on the reconnaissance and formation laps.
        const int32_t phase = gGame.GetRacePhase();
        if (phase == kPhaseReconnaissance || phase == kPhaseFormation)
            return;
    }
    // 2. The game mode's damage percentage scales the impact.
    const int32_t percentage = gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Get();
    const float size = std::fabs(contact.impulse);
    if (percentage <= 0 || !std::isfinite(size))
        return;
    const float e = size * static_cast<float>(percentage) / 100.0f;
    const VehicleDamageParams& d = damageData_;
    // 3. How far from the impact parts can come off.
    const float radius = std::min(d.radiusAdd + d.radiusMult * e, d.radiusMax);
    const float reach = radius * radius;
    const bool arcade = gGame.IsMode10OrNetFlagged();

    // 4. The engine.
    if (arcade)
        accumulatedDamage_ = std::clamp(accumulatedDamage_ + e, 0.0f, std::max(d.engine, 0.0f));
    else if (e > d.engine)
        TriggerEngineFailure();

    const Vec3 p = orientation_.LocalOffset(position_, point);
    // 5. The aerodynamics.
    if (size > d.aeroMin) {
        const float aero = std::min(1.0f, d.aeroDiv * e);
        if (!arcade) {
            if (p.z < kFrontEnd)
                DamageAeroFront(aero);
            else if (p.z <= kRearEnd)
                DamageAeroMiddle(aero);
            else
                DamageAeroRear(aero);
        }
        // The car's own dent comes from this record too: the frame's drain hands every
        // outgoing record to this node's own handlers, so the car is dented once, with the
        // values the other nodes and the replay get. The unpacked impulse x reach would
        // reach every vertex and move the whole body, and with it the shape it collides with.
        if (gPlayerFile[pf::VertexDamage].Get())
            PostVertexDamage(p, orientation_.LocalOffset(Vec3(), impulse), reach,
                             orientation_.LocalOffset(Vec3(), contact.normal));
        if (!arcade) {
            pitAction_.SetItemNeeded(true, kPitItemBody);
            if (player)
                PitRadio::ScheduleDamage(kRadioAeroDamage);
        }
    }
    // A part at squared distance q from the impact feels (1 - q / R^2) x e of it.
    const auto share = [reach, e](float q) { return q < reach ? (1.0f - q / reach) * e : -1.0f; };

    // 6. The wings.
    for (int wing = VehGraphics::kFrontWing; wing <= VehGraphics::kRearWing; ++wing) {
        if (!graphics_.Wing(wing).IsOn())
            continue;
        const bool front = wing == VehGraphics::kFrontWing;
        const float* at = front ? d.frontWingPos : d.rearWingPos;
        const float dy = p.y - at[1];
        const float dz = p.z - at[2];
        const float q = dy * dy + dz * dz;
        const float s = share(q);
        if (!(q < reach) || !((front ? d.frontWingDetach : d.rearWingDetach) < s))
            continue;
        if (!(gRandomSource.NextUniform() < (front ? d.frontWingRandom : d.rearWingRandom)))
            continue;
        DetachPart(front ? kDamageFrontWingPart : kDamageRearWingPart);
        SpawnLoosePart(kKindWing, wing, front ? d.frontWing : d.rearWing, Vec3(at[0], at[1], at[2]), Vec3());
    }

    // 7. The body parts.
    for (int i = 0; i < VehicleDamageParams::kPartCount; ++i) {
        if (!graphics_.bodyParts[i].IsOn())
            continue;
        const Vec3 at(d.partPos[i][0], d.partPos[i][1], d.partPos[i][2]);
        const float q = (p - at).LengthSquared();
        if (!(q < reach) || !(d.partDetach[i] < share(q)) || !(gRandomSource.NextUniform() < d.partRandom[i]))
            continue;
        DetachPart(kFirstBodyPart + i);
        // The detailed model's radiator follows the radiator cover, which may be this part.
        if (player && !NetComm::IsServerNode())
            HDVehicle::SetRadiator(HDVehicle::Get().aero.radiatorSetting);
        SpawnLoosePart(kKindPart, i, d.parts[i], at, velocity_ * kCarVelocityShare);
    }

    // 8. The wheels: torn off, bent or cut.
    if (arcade)
        return;
    for (int w = 0; w < VehGraphics::kWheels; ++w) {
        if (!graphics_.wheels[w].tyre.attached)
            continue;
        const Vec3 centre = wheels_[w].localPosition;
        const float q = (p - centre).LengthSquared();
        if (!(q < reach))
            continue;
        const float s = share(q);
        if (s > d.wheelBend) {
            if (s > d.wheelDetach && gRandomSource.NextUniform() < d.wheelRandom) {
                DetachPart(w);
                SpawnLoosePart(kKindWheel, w, d.wheels[w], centre, Vec3());
                if (IsWheelDriven(w))
                    TriggerEngineFailure();
                continue;
            }
            if (player) {
                // A damage file whose detach value is not above its bend value bends the
                // wheel fully at once.
                const float span = d.wheelDetach - d.wheelBend;
                const float bend = span > 0.0f ? std::min(1.0f, (s - d.wheelBend) / span) : 1.0f;
                HDVehicle::BendWheel(w, bend, false);
            }
        }
        const bool sharp = contact.kind >= kFirstSharpKind && contact.kind <= kLastSharpKind;
        const float* cut = sharp ? d.tireCutSharp : d.tireCutDull;
        if (s > cut[0] && gRandomSource.NextUniform() < cut[1] && player) {
            HDWheel& wheel = HDVehicle::GetWheel(w);
            if (!wheel.IsFlat()) {
                wheel.SetFlat(false);
                PitRadio::SchedulePuncture(kRadioFirstPuncture + w);
            }
        }
    }
}

void Vehicle::DetachPart(int part)
{
    if (part < 0 || part >= kDetachableParts)
        return;
    const bool player = controller_ == kControllerLocalPlayer;
    if (part < VehGraphics::kWheels) {
        SetRetirementReason(kReasonAccident);
        graphics_.DetachWheel(part, false);
        damageState_ = 2;
        SetWheelPresent(part, false);
        if (player)
            HDVehicle::DetachWheel(part);
        if (player)
            PitRadio::ScheduleDamage(part);
        return;
    }
    if (part == kDamageFrontWingPart || part == kDamageRearWingPart) {
        const int wing = part == kDamageFrontWingPart ? VehGraphics::kFrontWing : VehGraphics::kRearWing;
        graphics_.DetachPart(graphics_.Wing(wing), false);
        pitAction_.SetItemNeeded(true, part == kDamageFrontWingPart ? kPitItemFrontWing : kPitItemRearWing);
        damageState_ = std::max(damageState_, 1);
        // A lost wing leaves the downforce of the body and diffuser alone.
        downforceCoefficient_ = bareDownforce_;
        BuildPerformanceTables(false);
        if (player)
            PitRadio::ScheduleDamage(kRadioLostWing);
        return;
    }
    const int bodyPart = part - kFirstBodyPart;
    graphics_.DetachBodyPart(bodyPart, false);
    if (part < kFirstSuspensionPart) {
        if (player)
            PitRadio::ScheduleDamage(kRadioAeroDamage);
        return;
    }
    // A suspension corner takes its wheel along, which flies as a wheel.
    if (player)
        PitRadio::ScheduleSuspensionDamage();
    const int wheel = part - kFirstSuspensionPart;
    DetachPart(wheel);
    SpawnLoosePart(kKindWheel, wheel, damageData_.wheels[wheel], wheels_[wheel].localPosition, Vec3());
}

void Vehicle::TriggerEngineFailure()
{
    if (gPlayerFile.Working(pf::FailureRate).Get() == 0 || gPlayerFile.GetGameMode() == kModeArcade)
        return;
    if (controller_ == kControllerLocalPlayer) {
        if (!(NetComm::IsHost() && NetComm::IsServerNode()))
            HDVehicle::KillEngine();
        return;
    }
    // The smallest positive float: the next 1 Hz update finds the timer run out.
    if (failureTimers_[0] > 0.0f)
        failureTimers_[0] = 1.1754944e-38f;
}

void Vehicle::EmitSparks(const Vec3& point, const Vec3& velocity)
{
    Reaction* sparks = SpecialFX::spark;
    if (!sparks)
        return;
    const float at[3] = {point.x, point.y, point.z};
    const float moving[3] = {velocity.x, velocity.y, velocity.z};
    sparks->EmitSparks(at, kBodySparkCount, moving, kBodySparkKind, 0);
}

void Vehicle::SetRetirementReason(int32_t reason)
{
    if (!slot_)
        return;
    RaceStatus& status = slot_->GetRaceStatus();
    if (status.retirementReason == 0)
        status.retirementReason = reason;
}

void Vehicle::SetForwardSpeed(float speed)
{
    const Vec3 forward(orientation_.m[0][2], orientation_.m[1][2], orientation_.m[2][2]);
    const Vec3 v = forward * -speed;
    const float velocity[3] = {v.x, v.y, v.z};
    SetVelocity(velocity);
    localVelocity_ = orientation_.LocalOffset(Vec3(), velocity_);
}

bool Vehicle::IsWheelDriven(int wheel) const
{
    const bool front = wheel < 2;
    switch (driveLayout_) {
    case 1: return true;   // four-wheel drive
    case 2: return front;  // front-wheel drive
    default: return !front;
    }
}

void Vehicle::SpawnLoosePart(int kind, int index, const DamagePartTemplate& physics, const Vec3& localPoint,
                             const Vec3& baseVelocity)
{
    const Vec3 offset = Signed3(kSpawnOffset);
    const float r1 = gRandomSource.NextSigned();
    const float r2 = gRandomSource.NextSigned();
    const float r3 = gRandomSource.NextSigned();
    LoosePartState state;
    state.time = stateTime_;
    const Vec3 at = orientation_.TransformPoint(position_, localPoint + offset);
    const Vec3 velocity = baseVelocity + Vec3(kThrowSpread * r1, kThrowUp + kThrowSpread * r2, kThrowSpread * r3);
    for (int c = 0; c < 3; ++c) {
        state.position[c] = (&at.x)[c];
        state.angles[c] = (&angles_.x)[c];
        state.velocity[c] = (&velocity.x)[c];
    }
    LooseObjectManager::DetachPart(kind, physics, slotNumber_, index, state);
}

void Vehicle::PostVertexDamage(const Vec3& localPoint, const Vec3& localImpulse, float reach,
                               const Vec3& localNormal)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(kFamilyVehicleEvent, kVertexDamageType, kVertexDamageSize, slotNumber_, stateTime_,
                      kClassNormal))
        return;
    uint8_t* payload = message.Payload();
    std::memset(payload, 0, kVertexDamageSize);
    PackedDirection packed;
    const auto put = [&packed](uint8_t* at, const Vec3& v) {
        packed.Set(v);
        at[0] = static_cast<uint8_t>(packed.x);
        at[1] = static_cast<uint8_t>(packed.y);
        at[2] = static_cast<uint8_t>(packed.z);
    };
    put(payload, Vec3(localPoint.x * kVertexDamageScale.x, localPoint.y * kVertexDamageScale.y,
                      localPoint.z * kVertexDamageScale.z));
    put(payload + 3, localImpulse * reach);
    le::PutFloat(payload + 6, stateTime_);
    put(payload + 10, localNormal);
}

} // namespace tarn
