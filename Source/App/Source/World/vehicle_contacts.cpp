// The car's side of the 40 Hz contact step: its 13 collision segments swept from where
// the car was one step before, and the search for the objects near it (loose objects,
// signs, other cars and the timing lines), whose collision tests use those segments.
#include <algorithm>

#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"

namespace tarn {

namespace {

constexpr int kCollisionPoints = VehicleParams::kFeelerCount;
// One 40 Hz step: how far a moving object's velocity moves the sweep's start.
constexpr float kContactStep = 0.025f;
// The object search reaches this far beyond the sweep's start.
constexpr float kSweepMargin = 3.2f;
// The contact radius is the body radius and this margin.
constexpr float kContactRadiusMargin = 0.1f;

} // namespace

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
    // Only the cars this node moves look for contacts: the player's and the computer's.
    if (controller_ != kControllerLocalPlayer && controller_ != kControllerComputer)
        return;
    // Control-flag bit 0 lets the car meet the objects round it; every slot reset sets it.
    if (slot_ && (slot_->GetControlFlags() & Slot::kPlaybackDriven) != 0)
        SearchGrid::QueryObjects(this, position_.x, position_.z, GetSweepRadius());
    UpdateMarker();
}

} // namespace tarn
