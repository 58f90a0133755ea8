// The car's side of the 40 Hz contact step: its 13 collision segments swept from where
// the car was one step before, the search for the objects near it (loose objects, signs,
// other cars, the timing lines and, when the car may reach them, the walls), the contacts
// those tests give, and the response: impulses shared fairly between simultaneous
// contacts, impact sounds, sparks and the messages that replays and peers hear, and the
// second pass that moves the car out of what it touched.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/plugin_interface.h"
#include "App/Source/Frame/plugins.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/contact.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Framework/Random.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kCollisionPoints = VehicleParams::kFeelerCount;
// One 40 Hz step: how far a moving object's velocity moves the sweep's start.
constexpr float kContactStep = 0.025f;
// The object search reaches this far beyond the sweep's start.
constexpr float kSweepMargin = 3.2f;
// The contact radius is the body radius and this margin.
constexpr float kContactRadiusMargin = 0.1f;

// The static test: a car closer to its last test than this (squared) is not tested again;
// a car tilted past these up-axis heights may touch anything.
constexpr float kParkedDistanceSquared = 0.0009f;
constexpr float kLevelUp = 0.95f;
constexpr float kTiltedUp = 0.7071f;
// Beyond the drivable edge by this much a car is tested whatever its points say; nearer,
// only when a point comes within the margin of the edge.
constexpr float kEdgeReach = 1.75f;
constexpr float kEdgeMargin = 0.1f;

// The contact search.
constexpr int kFirstPartPoint = 10; // points 10 and 11 may sit on the two detachable body parts
constexpr int kWheelPoints = 4;     // points 0..3 sit at the wheels
constexpr float kFriction = 0.25f;
constexpr float kWheelFriction = 0.35f;
constexpr float kLooseFriction = 0.2f;
constexpr float kNormalBend = 6.0f;
constexpr float kTangentialSpeedLimit = 8.0f;
constexpr float kLoosePush = 0.1f;

// The response.
constexpr float kCarContactRange = 25.0f; // squared: no other car within 5 m
constexpr int kLooseSound = 56;
constexpr int kCarSound = 51;
constexpr int kSceneryDefaultSound = 46;
constexpr int kLastSoundChannel = 72;
constexpr int kSoundLevels = 3;
constexpr int kSoundShift = 5;
constexpr float kStrengthBase = 1000.0f;
constexpr float kStrengthScale = 4000.0f;
constexpr float kAudibleStrength = 0.01f;
constexpr int kImpactSoundMode = 1;
constexpr float kImpactSoundPitch = 1.0f;
// The detailed model runs its forces in steps of 1/40 s of this impulse.
constexpr float kDetailedImpactScale = 40.0f;
constexpr int kPitLaneGarage = 3;

// The scrape burst that peers and replays show.
constexpr int kScrapeMessageType = 9;
constexpr int kScrapeMessageSize = 28;
constexpr int kScrapeDirectionOffset = StateCodec::kPositionSize;
constexpr int kScrapeStrengthOffset = kScrapeDirectionOffset + 3;

bool IsLooseImpactKind(int32_t kind) { return kind >= kKindCone && kind <= kKindPart; }

// The impulse of a contact from its speeds: zero while the bodies separate or when
// neither body can take an impulse (k of 0: a car without mass data); the tangential
// velocity is limited first, so friction never reverses it. Gives j and the tangential
// speed that the friction used.
struct ImpulseParts {
    float j = 0.0f;
    float tangentialSpeed = 0.0f;
};
ImpulseParts SetImpulse(Contact& contact, float normalSpeed, float inverseMass, Vec3 tangential, float friction,
                        bool limitTangentialSpeed)
{
    float j = 0.0f;
    if (normalSpeed < 0.0f && inverseMass > 0.0f)
        j = -normalSpeed / inverseMass;
    float s = tangential.Length();
    if (limitTangentialSpeed)
        s = std::min(s, kTangentialSpeedLimit);
    float c = 0.0f;
    if (normalSpeed < 0.0f)
        c = std::min(1.0f, s * (-1.0f / normalSpeed));
    const float length = tangential.Length();
    if (length > c)
        tangential = length > 0.0f ? tangential * (c / length) : Vec3();
    const Vec3 vector = contact.normal * j - tangential * (friction * j);
    contact.impulse = vector.Length();
    contact.impulseDirection = vector;
    contact.impulseDirection.NormalizeSafe();
    return {j, tangential.Length()};
}

// The strength's sound steps: round(3 h) within 0..3.
int SoundLevel(float h)
{
    return std::clamp(static_cast<int>(std::lround(kSoundLevels * h)), 0, kSoundLevels);
}

// The sound of an impact on a channel set from base: h is the strength of the impulse
// size a; the channel rises by the strength's steps and, at random, one more, and at
// random moves by kSoundShift, down from the car channels and up below them.
int ImpactSound(int base, float a, float& h)
{
    h = (a - kStrengthBase) / kStrengthScale;
    int sound = base + SoundLevel(h);
    if (gRandomSource.NextSigned() > 0.0f)
        ++sound;
    if (gRandomSource.NextSigned() > 0.0f)
        sound += sound >= kCarSound ? -kSoundShift : kSoundShift;
    return sound;
}

// The slot of the other active car whose root instance is target, or -1.
int OtherCarSlotOf(const Vehicle* self, const cubeInstance* target)
{
    if (!target)
        return -1;
    for (int s = 0; s < LooseObjectManager::kVehicleEntries; ++s) {
        const Slot& other = gDynMan.GetSlot(s);
        if (other.IsActive() && &other.GetVehicle() != self && other.GetVehicle().GetGraphics().root == target)
            return s;
    }
    return -1;
}

} // namespace

// ---- The shared contact list ----

namespace {

struct ContactStore {
    Contact records[ContactList::kCapacity];
    Contact overflow;
    int count = 0;
};

ContactStore& Store()
{
    static ContactStore store;
    return store;
}

} // namespace

void ContactList::Clear() { Store().count = 0; }

Contact& ContactList::Add()
{
    ContactStore& store = Store();
    Contact& record = store.count < kCapacity ? store.records[store.count++] : store.overflow;
    record = Contact{};
    return record;
}

int ContactList::GetCount() { return Store().count; }
Contact& ContactList::Get(int i) { return Store().records[std::clamp(i, 0, kCapacity - 1)]; }
const Contact& ContactList::GetOverflow() { return Store().overflow; }
void ContactList::Reset() { Store() = ContactStore{}; }

bool Vehicle::IsFixedInContacts() const
{
    return (slot_ && slot_->IsSafetyCar()) || pitAction_.GetState() == kPitLaneGarage;
}

float Vehicle::GetBodyRadius() const { return std::max(0.0f, contactRadius_ - kContactRadiusMargin); }

void Vehicle::UpdateMarker()
{
    bodyPoints_[kMarkerWorldPoint] = orientation_.TransformPoint(position_, bodyPoints_[kMarkerPoint]);
}

float Vehicle::GetSweepRadius() const
{
    const Vec3 back = orientation_.LocalOffset(position_, bodyPoints_[kMarkerWorldPoint]);
    return std::max(back.Length() + kSweepMargin, GetBodyRadius());
}

void Vehicle::CreateCollisionPoints()
{
    cubeInstance* root = graphics_.root;
    if (!root)
        return;
    const Vec3 offset(graphics_.refOffset[0], graphics_.refOffset[1], graphics_.refOffset[2]);
    const Vec3 start = bodyPoints_[kMarkerPoint] - offset;
    cubeCollisionPointEntry entries[kCollisionPoints] = {};
    for (int i = 0; i < kCollisionPoints; ++i) {
        const Vec3 end = bodyPoints_[i] - offset;
        entries[i].a[0] = start.x;
        entries[i].a[1] = start.y;
        entries[i].a[2] = start.z;
        entries[i].b[0] = end.x;
        entries[i].b[1] = end.y;
        entries[i].b[2] = end.z;
    }
    root->CreateCollisionPoints(entries, kCollisionPoints);
}

float Vehicle::PrepareCollisionPoints(const Vec3& velocity)
{
    const Vec3 startWorld = bodyPoints_[kMarkerWorldPoint] + velocity * kContactStep;
    const Vec3 start = orientation_.LocalOffset(position_, startWorld);
    cubeInstance* root = graphics_.root;
    if (root && root->collision) {
        const Vec3 offset(graphics_.refOffset[0], graphics_.refOffset[1], graphics_.refOffset[2]);
        const Vec3 a = start - offset;
        for (int i = 0; i < kCollisionPoints; ++i) {
            const Vec3 b = bodyPoints_[i] - offset;
            const float segment[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
            root->SetCollisionPoint(segment, i);
        }
    }
    return std::max(start.Length(), GetBodyRadius());
}

void Vehicle::UpdateContacts()
{
    // 1. The scrape of the last step is over.
    sounds_.ClearScrape();
    // Only the cars this node moves look for contacts: the player's and the computer's.
    if (controller_ != kControllerLocalPlayer && controller_ != kControllerComputer)
        return;

    // 2. The surface effects live for one step; the queued requests take their places.
    if (visualEventsPending_) {
        visualEventsPending_ = 0;
        for (VisualEvent& event : visualEvents_)
            event.kind = 0;
    }
    for (int i = 0; i < kWheelEffectQueue; ++i) {
        VisualEvent& queued = wheelEffectQueue_[i];
        if (queued.kind == 0)
            continue;
        visualEvents_[i] = queued;
        visualEventsPending_ = 1;
        queued.kind = 0;
    }

    // 3. The objects round the car, then the walls when the car may reach them.
    ContactList::Clear();
    cubeInstance* root = graphics_.root;
    // Control-flag bit 0 lets the car meet the objects round it; every slot reset sets it.
    if (slot_ && (slot_->GetControlFlags() & Slot::kPlaybackDriven) != 0)
        SearchGrid::QueryObjects(this, position_.x, position_.z, GetSweepRadius());
    if (root && root->collision && NeedsStaticContacts()) {
        const float radius = PrepareCollisionPoints();
        const float centre[3] = {position_.x, position_.y, position_.z};
        SearchGrid::QueryStatic(root, centre, radius);
    }

    // 4. The marker's new world position.
    UpdateMarker();

    // 5. Cars in the pit lane, in solo qualifying and on a hill climb drive through each
    // other; elsewhere a car that did so keeps doing it until it is clear of the others:
    // none of its collision points touches another car and none is within 5 m.
    const auto touchesOtherCar = [this, root] {
        if (!root || !root->collision)
            return false;
        for (int i = 0; i < kCollisionPoints; ++i) {
            cubeCollisionHit hit;
            if (root->GetCollisionHit(i, &hit) && OtherCarSlotOf(this, hit.target) >= 0)
                return true;
        }
        return false;
    };
    const auto nearestOtherCarSquared = [this] {
        float nearest = 3.4028235e38f;
        for (int s = 0; s < LooseObjectManager::kVehicleEntries; ++s) {
            const Slot& other = gDynMan.GetSlot(s);
            if (other.IsActive() && &other.GetVehicle() != this)
                nearest = std::min(nearest, (other.GetVehicle().GetPosition() - position_).LengthSquared());
        }
        return nearest;
    };
    const bool soloQualifying =
        gGame.GetSessionType() == kSessionQualify && gPlayerFile.OfCurrentMode(pf::SuperPole).Get();
    if (IsInPitLane() || soloQualifying || RaceServices::HillClimbStart::IsEnabled())
        noCarContact_ = 1;
    else if (noCarContact_ && !touchesOtherCar() && nearestOtherCarSquared() > kCarContactRange)
        noCarContact_ = 0;

    // 6. The contacts of the collision points.
    CollectContacts();
    const int n = ContactList::GetCount();
    const auto counts = [this](const Contact& contact) { return !(contact.kind == kKindVehicle && noCarContact_); };

    // 7. Simultaneous contacts push no harder than the strongest of them.
    if (n >= 2) {
        float largestDepth = 0.0f, depthSum = 0.0f, largestImpulse = 0.0f, impulseSum = 0.0f;
        for (int i = 0; i < n; ++i) {
            const Contact& contact = ContactList::Get(i);
            if (!counts(contact))
                continue;
            largestDepth = std::max(largestDepth, contact.depth);
            depthSum += contact.depth;
            largestImpulse = std::max(largestImpulse, contact.impulse);
            impulseSum += contact.impulse;
        }
        const float depthScale = depthSum != 0.0f ? largestDepth / depthSum : 1.0f;
        const float impulseScale = impulseSum != 0.0f ? largestImpulse / impulseSum : 1.0f;
        for (int i = 0; i < n; ++i) {
            Contact& contact = ContactList::Get(i);
            contact.depth *= depthScale;
            contact.impulse *= impulseScale;
        }
    }

    // 8. The impulses, with their sounds, sparks and messages.
    const bool immovable = IsFixedInContacts();
    for (int i = 0; i < n; ++i) {
        Contact& contact = ContactList::Get(i);
        if (!counts(contact))
            continue;
        if (!(contact.kind == kKindVehicle && immovable))
            ApplyImpact(contact, true);
        RespondToContact(contact);
    }

    // 9. Out of each contact: the car by its depth along the normal, what it hit the
    // other way.
    for (int i = 0; i < n; ++i) {
        const Contact& contact = ContactList::Get(i);
        if (!counts(contact))
            continue;
        if (!(contact.kind == kKindVehicle && immovable))
            Displace(contact.normal, contact.depth);
        CollisionEntry* entry = contact.GetEntry();
        if (entry && entry->IsLoose())
            entry->Displace(-contact.normal, contact.depth);
    }
}

void Vehicle::RespondToContact(const Contact& contact)
{
    // The other side takes the impulse the other way.
    const float impulse = -contact.impulse;
    const float a = std::fabs(impulse);
    const bool forcedEffects = gGame.IsMode10OrNetFlagged();
    int sound = -1;
    float h = 0.0f;
    bool sparks = false;
    if (IsLooseImpactKind(contact.kind)) {
        if (CollisionEntry* entry = contact.GetEntry())
            entry->ApplyContactImpulse(impulse, contact.point, contact.impulseDirection, stateTime_);
        sound = kLooseSound;
        h = a;
    } else if (contact.kind == kKindVehicle) {
        if (CollisionEntry* entry = contact.GetEntry()) {
            Vehicle* other = entry->GetVehicle();
            if (other && !other->IsFixedInContacts()) {
                Contact flipped = contact;
                flipped.impulse = impulse;
                other->ApplyImpact(flipped, true);
            }
        }
        sound = ImpactSound(kCarSound, a, h);
        sparks = gPlayerFile[pf::VehicleSparks].Get() || forcedEffects;
    } else if (contact.kind == kContactKindScenery) {
        const cubeMaterial* material = contact.GetMaterial();
        const TerrainMaterial* surface = material ? material->terrainMaterial : nullptr;
        if (surface && surface->GetGrip(0.0f) == 0.0f)
            touchedGriplessSurface_ = 1;
        const int base = surface && surface->soundKinds[2] >= 0 ? surface->soundKinds[2] : kSceneryDefaultSound;
        sound = ImpactSound(base, a, h);
        sparks = (surface && surface->sparks) || forcedEffects;
        if (contact.pointIndex >= 0 && contact.pointIndex < kWheelPoints && a > impactThreshold_ && surface &&
            surface->scraping) {
            NetMessage& message = OutgoingMessages().Acquire();
            if (message.Init(kFamilyVehicleEvent, kScrapeMessageType, kScrapeMessageSize, slotNumber_, stateTime_,
                             kClassNormal)) {
                uint8_t* payload = message.Payload();
                std::memset(payload, 0, kScrapeMessageSize);
                const float at[3] = {contact.point.x, contact.point.y, contact.point.z};
                StateCodec::PackPosition(at, payload);
                payload[kScrapeDirectionOffset] = static_cast<uint8_t>(StateCodec::PackSignedUnit(contact.normal.x));
                payload[kScrapeDirectionOffset + 1] =
                    static_cast<uint8_t>(StateCodec::PackSignedUnit(contact.normal.y));
                payload[kScrapeDirectionOffset + 2] =
                    static_cast<uint8_t>(StateCodec::PackSignedUnit(contact.normal.z));
                payload[kScrapeStrengthOffset] =
                    static_cast<uint8_t>(std::lround(std::clamp(h, 0.0f, 1.0f) * 255.0f));
            }
        }
    } else {
        return; // shards, triggers: only the second pass
    }

    // The shards are particles of their own pool, which nothing of the race touches: a
    // race that shows nothing makes none.
    if (sparks && std::fabs(h) > kAudibleStrength && !gGame.ShowsNothing())
        SpecialFX::EmitShatter(contact.point, velocity_, stateTime_, std::fabs(h), graphics_.effectColour);

    // A surface's sound plus its level steps can name a channel past the table: it stays
    // silent rather than play another sound.
    if (sound < 0 || sound > kLastSoundChannel || !(h > kAudibleStrength))
        return;
    h = std::min(h, 1.0f);
    const Vec3 local = orientation_.LocalOffset(position_, contact.point);
    VehicleSoundMessage sample;
    sample.channel = sound;
    sample.mode = kImpactSoundMode;
    sample.volume = h;
    sample.pitch = kImpactSoundPitch;
    sample.point[0] = local.x;
    sample.point[1] = local.y;
    sample.point[2] = local.z;
    sounds_.PlaySampleAt(sample.channel, sample.mode, sample.volume, sample.pitch, sample.point);
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilySoundEvent, 1, VehicleSoundMessage::kSizeAt, slotNumber_, stateTime_, kClassNormal))
        sample.PackAt(message.Payload());
}

bool Vehicle::NeedsStaticContacts()
{
    // 1. The player's car is always tested.
    if (controller_ == kControllerLocalPlayer)
        return true;
    // 2. A parked car touches what it touched.
    if ((position_ - staticTestPosition_).LengthSquared() < kParkedDistanceSquared)
        return false;
    staticTestPosition_ = position_;
    // 3. A tilted car may reach anything.
    const float up = orientation_.Transform(Vec3(0.0f, 1.0f, 0.0f)).y;
    if (up < kLevelUp && (up < kTiltedUp || !(WheelTouchesGround(0) && WheelTouchesGround(1) &&
                                              WheelTouchesGround(2) && WheelTouchesGround(3))))
        return true;
    // 4. Off the waypoint path nothing tells where the walls are.
    const Waypoint* w = GetNearestWaypoint();
    if (!w || !w->next || !w->previous)
        return true;
    // 5. The car across the track.
    const Vec3 fromWaypoint = position_ - w->position;
    const float l = Vec3::Dot(fromWaypoint, w->perpendicular);
    const float r = GetBodyRadius();
    const auto anyPointBeyond = [&](float limit, bool below) {
        for (int i = 0; i <= kCollisionPoints; ++i) {
            // The collision points and the marker's last world position, from the origin.
            const Vec3 offset = i < kCollisionPoints ? orientation_.Transform(bodyPoints_[i])
                                                     : bodyPoints_[kMarkerWorldPoint] - position_;
            const float across = Vec3::Dot(offset, w->perpendicular);
            if (below ? across < limit : across > limit)
                return true;
        }
        return false;
    };
    // 6. The negative side.
    if (r > l) {
        const float width =
            std::min({w->leftDrivableWidth, w->next->leftDrivableWidth, w->previous->leftDrivableWidth});
        if (l - r < -width) {
            if (l - r < -width - kEdgeReach)
                return true;
            if (anyPointBeyond(-width - l + kEdgeMargin, true))
                return true;
        }
    }
    // 7. The positive side.
    if (l > -r) {
        const float width =
            std::min({w->rightDrivableWidth, w->next->rightDrivableWidth, w->previous->rightDrivableWidth});
        if (l + r > width) {
            if (l + r > width + kEdgeReach)
                return true;
            if (anyPointBeyond(width - l - kEdgeMargin, false))
                return true;
        }
    }
    // 8. Past the neighbours along the path.
    const Vec3 ahead = w->next->position - w->position;
    const Vec3 behind = w->previous->position - w->position;
    return Vec3::Dot(fromWaypoint, ahead) > ahead.LengthSquared() ||
           Vec3::Dot(fromWaypoint, behind) > behind.LengthSquared();
}

void Vehicle::CollectContacts()
{
    cubeInstance* root = graphics_.root;
    if (!root || !root->collision)
        return;
    std::vector<cubeCollisionPoint>& points = root->collision->points;
    for (int i = 0; i < kCollisionPoints; ++i) {
        // 1. A point on a detachable body part counts only while the part is on.
        if (partPointsDetachable_ && (i == kFirstPartPoint || i == kFirstPartPoint + 1)) {
            const int part = i - kFirstPartPoint;
            if (!graphics_.bodyParts[part].IsOn())
                continue;
        }
        // 2. No hit. Every car reads its points every step, most of them without a hit:
        // they are read and cleared in place, as GetCollisionHit and ClearCollisionPoint
        // would, which are left to say what is wrong with a point the car does not have.
        if (i >= static_cast<int>(points.size())) {
            root->GetCollisionHit(i, nullptr);
            root->ClearCollisionPoint(i);
            continue;
        }
        cubeCollisionPoint& point = points[static_cast<size_t>(i)];
        if (!(point.flags & kPointHit)) {
            point.hit.geometry = nullptr;
            continue;
        }
        const cubeCollisionHit hit = point.hit;
        // 3. The record.
        Contact& contact = ContactList::Add();
        contact.pointIndex = i;
        contact.hitValue = hit.value;
        contact.hitPoint = Vec3(hit.point[0], hit.point[1], hit.point[2]);
        contact.normal = Vec3(hit.normal[0], hit.normal[1], hit.normal[2]);
        const Vec3 pointWorld = orientation_.TransformPoint(position_, bodyPoints_[i]);
        contact.point = (contact.hitPoint + pointWorld) * 0.5f;
        contact.depth = Vec3::Dot(contact.normal, contact.hitPoint - pointWorld);
        float friction = kFriction;

        // 4. What was hit: another car, a sign, or else scenery.
        const int otherSlot = OtherCarSlotOf(this, hit.target);
        Vehicle* other = otherSlot >= 0 ? &gDynMan.GetSlot(otherSlot).GetVehicle() : nullptr;
        CollisionEntry* otherEntry = otherSlot >= 0 ? LooseObjectManager::GetVehicleEntry(otherSlot) : nullptr;
        CollisionEntry* sign = other ? nullptr : LooseObjectManager::FindSignEntry(hit.target);
        if (other) {
            contact.kind = kKindVehicle;
            contact.other = otherEntry;
            if (i < kWheelPoints) {
                const Vec3 mine = orientation_.TransformPoint(position_, wheels_[i].localPosition);
                for (int w = 0; w < 4; ++w) {
                    const Vec3 theirs =
                        other->orientation_.TransformPoint(other->position_, other->wheels_[w].localPosition);
                    const float reach = wheels_[i].radius + other->wheels_[w].radius;
                    if ((mine - theirs).LengthSquared() < reach * reach) {
                        contact.point = (mine + theirs) * 0.5f;
                        friction = kWheelFriction;
                        break;
                    }
                }
            }
            const Vec3 between = position_ - other->position_;
            const float distance = between.Length();
            if (distance > 0.0f) {
                Vec3 bent = contact.normal + between * (kNormalBend / distance);
                if (bent.LengthSquared() == 0.0f)
                    bent = between;
                contact.normal = bent;
                contact.normal.NormalizeSafe();
                contact.depth = Vec3::Dot(contact.normal, contact.hitPoint - pointWorld);
            }
        } else if (sign) {
            contact.kind = kKindSign;
            contact.other = sign;
        } else {
            contact.kind = kContactKindScenery;
            contact.other = hit.material;
        }

        // 5. The speeds of the two bodies at the point, and their inverse masses.
        float normalSpeed = 0.0f, inverseMass = 0.0f;
        Vec3 tangential;
        QueryContact(contact.point, contact.normal, normalSpeed, inverseMass, &tangential);
        if (other) {
            float otherSpeed = 0.0f, otherMass = 0.0f;
            Vec3 otherTangential;
            other->QueryContact(contact.point, contact.normal, otherSpeed, otherMass, &otherTangential);
            normalSpeed -= otherSpeed;
            tangential = tangential - otherTangential;
            if (IsFixedInContacts())
                inverseMass = otherMass;
            else if (!other->IsFixedInContacts())
                inverseMass += otherMass;
        } else if (sign && sign->Loose()) {
            double otherSpeed = 0.0, otherMass = 0.0;
            Vec3d otherTangential;
            sign->Loose()->body.QueryContact(ToVec3d(contact.point), ToVec3d(contact.normal), otherSpeed, otherMass,
                                             &otherTangential);
            normalSpeed -= static_cast<float>(otherSpeed);
            inverseMass += static_cast<float>(otherMass);
            tangential = tangential - ToVec3(otherTangential);
        }

        // 6. The impulse.
        const ImpulseParts parts = SetImpulse(contact, normalSpeed, inverseMass, tangential, friction, true);

        // 7. The scrape heard: the strongest of the step.
        const cubeMaterial* material = contact.GetMaterial();
        const bool scrapes = (other && !noCarContact_) ||
                             (material && material->terrainMaterial && material->terrainMaterial->scraping);
        if (scrapes) {
            const float s = parts.tangentialSpeed;
            const float j = parts.j;
            const float level = std::min(1.0f, s / 128.0f + j / 2048.0f - 0.1f);
            if (level > 0.0f && level > sounds_.scrapeLevel) {
                sounds_.scrapeLevel = level;
                sounds_.scrapePitch = s / 256.0f + 0.875f;
                const Vec3 local = orientation_.LocalOffset(position_, contact.point);
                sounds_.scrapePoint[0] = local.x;
                sounds_.scrapePoint[1] = local.y;
                sounds_.scrapePoint[2] = local.z;
            }
        }

        // 8. The hit is used up.
        root->ClearCollisionPoint(i);
        if (other) {
            cubeInstance* otherRoot = other->graphics_.root;
            if (otherRoot && otherRoot->collision && i < static_cast<int>(otherRoot->collision->points.size()))
                otherRoot->ClearCollisionPoint(i);
        }
    }
}

void Vehicle::ContactWithLooseObject(CollisionEntry& entry, cubeInstance*, PModel::Body* body)
{
    const LooseObject* object = entry.Loose();
    if (!object || !body)
        return;
    // 1. The object's sphere against the car's box.
    const Vec3 offset(graphics_.refOffset[0], graphics_.refOffset[1], graphics_.refOffset[2]);
    const Vec3 boxMin = boxMin_ + offset;
    const Vec3 boxMax = boxMax_ + offset;
    const Vec3 centre =
        orientation_.LocalOffset(position_, Vec3(entry.position[0], entry.position[1], entry.position[2]));
    const float r = entry.radius;
    if (!(boxMin.x - r <= centre.x && centre.x <= boxMax.x + r && boxMin.y - r <= centre.y &&
          centre.y <= boxMax.y + r && boxMin.z - r <= centre.z && centre.z <= boxMax.z + r))
        return;

    // 2. The object's point inside the box nearest to the car's origin.
    bool found = false;
    Vec3 p;
    float nearest = 0.0f;
    for (int k = 0; k < object->collisionPointCount && k < LooseObject::kMaxCollisionPoints; ++k) {
        const float* q = object->collisionPoints[k];
        const Vec3d world = body->position + body->orientation.Transform(Vec3d(q[0], q[1], q[2]));
        const Vec3 local = orientation_.LocalOffset(position_, ToVec3(world));
        if (!(boxMin.x < local.x && local.x < boxMax.x && boxMin.y < local.y && local.y < boxMax.y &&
              boxMin.z < local.z && local.z < boxMax.z))
            continue;
        const float d = local.LengthSquared();
        if (!found || d < nearest) {
            found = true;
            nearest = d;
            p = local;
        }
    }
    if (!found)
        return;

    // 3. The record.
    Contact& contact = ContactList::Add();
    contact.pointIndex = kContactNoPoint;
    contact.kind = entry.kind;
    contact.other = &entry;

    // 4. Inward towards the car's origin by as much as the point lies within its reach.
    const float d = p.Length();
    const float w = std::max(contactRadius_ - d, 0.0f);
    const Vec3 inward = d > 0.0f ? p * (-w / d) : -p;
    // 5. Out through the nearer side face in x or z.
    const float outX = p.x < 0.0f ? p.x - boxMin.x : boxMax.x - p.x;
    const float outZ = p.z < 0.0f ? p.z - boxMin.z : boxMax.z - p.z;
    Vec3 face;
    if (outX < outZ)
        face.x = p.x < 0.0f ? -outX : outX;
    else
        face.z = p.z < 0.0f ? -outZ : outZ;
    // 6. Depth and normal.
    const Vec3 push = (inward + face) * kLoosePush;
    contact.depth = push.Length();
    contact.normal = contact.depth > 0.0f ? orientation_.Transform(push * (1.0f / contact.depth)) : Vec3(0, 1, 0);
    // 7. The point.
    contact.point = orientation_.TransformPoint(position_, p - face);
    contact.hitPoint = contact.point;

    // 8. The impulse, the object's body as the other side.
    float normalSpeed = 0.0f, inverseMass = 0.0f;
    Vec3 tangential;
    QueryContact(contact.point, contact.normal, normalSpeed, inverseMass, &tangential);
    double otherSpeed = 0.0, otherMass = 0.0;
    Vec3d otherTangential;
    body->QueryContact(ToVec3d(contact.point), ToVec3d(contact.normal), otherSpeed, otherMass, &otherTangential);
    normalSpeed -= static_cast<float>(otherSpeed);
    inverseMass += static_cast<float>(otherMass);
    tangential = tangential - ToVec3(otherTangential);
    SetImpulse(contact, normalSpeed, inverseMass, tangential, kLooseFriction, false);
}

bool Vehicle::WheelTouchesGround(int wheel) const
{
    if (controller_ == kControllerLocalPlayer) {
        const HDWheel& detailed = HDVehicle::GetWheel(wheel);
        return !detailed.detached && detailed.wheelBody && detailed.load > 0.0;
    }
    return wheels_[wheel].deflection >= 0.0f;
}

void Vehicle::QueryContact(const Vec3& point, const Vec3& normal, float& normalSpeed, float& inverseEffectiveMass,
                           Vec3* tangentialVelocity) const
{
    const Vec3 r = orientation_.LocalOffset(position_, point);
    const Vec3 n = orientation_.LocalOffset(Vec3(), normal);
    Vec3 spin;
    spin.Cross(angularVelocity_, r);
    Vec3 v = localVelocity_ + spin;
    // A rolling wheel's tread moves against its centre.
    for (int w = 0; w < 4; ++w) {
        const Vec3 fromCentre = r - wheels_[w].localPosition;
        if (fromCentre.LengthSquared() > wheels_[w].radius * wheels_[w].radius || !WheelTouchesGround(w))
            continue;
        const float omega = wheels_[w].spinSpeed;
        Vec3 tread(0.0f, -omega * fromCentre.z, omega * fromCentre.y);
        tread = tread - n * Vec3::Dot(tread, n);
        v = v + tread;
        break;
    }
    normalSpeed = Vec3::Dot(v, n);
    inverseEffectiveMass = GetInverseEffectiveMass(r, n);
    if (tangentialVelocity)
        *tangentialVelocity = orientation_.Transform(v - n * normalSpeed);
}

float Vehicle::GetInverseEffectiveMass(const Vec3& point, const Vec3& normal) const
{
    Vec3 arm;
    arm.Cross(point, normal);
    const Vec3 turned(arm.x * inverseInertia_.x, arm.y * inverseInertia_.y, arm.z * inverseInertia_.z);
    Vec3 along;
    along.Cross(turned, point);
    return inverseMass_ + Vec3::Dot(normal, along);
}

void Vehicle::ApplyImpact(const Contact& contact, bool withDamage)
{
    // 1. The impulse along its direction, in the body frame.
    const Vec3 r = orientation_.LocalOffset(position_, contact.point);
    const Vec3 impulse = contact.impulseDirection * contact.impulse;
    const Vec3 local = orientation_.LocalOffset(Vec3(), impulse);
    // 2. The simple state: its velocity and its spin.
    localVelocity_ = localVelocity_ + local * inverseMass_;
    velocity_ = orientation_.Transform(localVelocity_);
    Vec3 moment;
    moment.Cross(r, local);
    angularVelocity_ = angularVelocity_ + Vec3(moment.x * inverseInertia_.x, moment.y * inverseInertia_.y,
                                               moment.z * inverseInertia_.z);
    // 3. The driving school's lessons count the knocks.
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool)
        DrivingSchool::AddImpact(std::fabs(contact.impulse), contact.kind == kKindVehicle);
    // 4. The player's detailed model feels it as a force over one 40 Hz step.
    if (controller_ == kControllerLocalPlayer)
        HDVehicle::AddImpact(ToVec3d(contact.point), ToVec3d(impulse * kDetailedImpactScale));
    // 5. Damage, plug-ins, and the network's copy of a remote car.
    if ((controller_ == kControllerLocalPlayer || controller_ == kControllerComputer) && withDamage) {
        ApplyCollisionDamage(contact.point, impulse, contact);
        if (PluginManager::GetCapabilities() & kPluginWantsContact) {
            const float point[3] = {contact.point.x, contact.point.y, contact.point.z};
            const float vector[3] = {impulse.x, impulse.y, impulse.z};
            PluginManager::NotifyContact(point, vector);
        }
    } else if (controller_ == kControllerRemote) {
        const Vec3 change = impulse * inverseMass_;
        const float dv[3] = {change.x, change.y, change.z};
        NetComm::AddRemoteVelocityChange(slotNumber_, dv);
    }
}

void Vehicle::ApplyImpact(float impulse, const Vec3& point, const Vec3& direction, float)
{
    Contact contact;
    contact.impulse = impulse;
    contact.point = point;
    contact.hitPoint = point;
    contact.normal = direction;
    contact.impulseDirection = direction;
    contact.kind = kKindVehicle;
    ApplyImpact(contact, true);
}

void Vehicle::QueueWheelEffect(int wheel, int kind, float strength, const Vec3& position)
{
    if (wheel < 0 || wheel >= kWheelEffectQueue)
        return;
    if (gGame.IsMode10OrNetFlagged())
        strength *= Weather::effectMultiplier;
    VisualEvent& queued = wheelEffectQueue_[wheel];
    queued.kind = static_cast<uint8_t>(kind);
    queued.strength = static_cast<uint8_t>(std::clamp(strength, 0.0f, 255.0f));
    queued.position = position;
}

} // namespace tarn
