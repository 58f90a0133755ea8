/*
 * Runs the figure that waves the player's car out of the garage, as two states over one animated
 * biped. The idle state waits hidden until the car, driven by the local player, is leaving from
 * its garage spot; it then places the marshal and hands over to the exit state. While the marshal
 * is shown, either state calls FollowCar, which returns it to idle once the car's pit state is
 * none. Load comes first, since it fetches the slot and gives both states their motions.
 */
#include "App/Source/Pit/pitmarshal.h"

#include <cmath>

#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace {

constexpr float kMarshalPi = 3.14159265358979f;

} // namespace

void PitMarshalIdle::Update(float dt)
{
    (void)dt;
    Slot* slot = owner_.GetPlayerSlot();
    if (!slot)
        return;
    if (owner_.IsHidden()) {
        const Vehicle& car = slot->GetVehicle();
        if (car.GetPitState() == PitStateLeaving && car.GetController() == kControllerLocalPlayer &&
            car.IsAtGarageSpot() && !StateMan::IsResuming()) {
            owner_.PlaceAtGarage();
            // With the menus open the marshal stays hidden here but the state still changes; the
            // exit state's Update then shows it once the menus close.
            owner_.SetHidden(Options::IsMenuActive());
            owner_.SetState(&owner_.GetExitGarage());
        }
    }
    if (!owner_.IsHidden())
        owner_.FollowCar();
}

void PitMarshalExitGarage::Update(float dt)
{
    (void)dt;
    if (!owner_.GetPlayerSlot())
        return;
    owner_.SetHidden(Options::IsMenuActive());
    if (!owner_.IsHidden())
        owner_.FollowCar();
}

PitMarshal::PitMarshal() : idle_(*this), exitGarage_(*this) {}

PitMarshal::~PitMarshal() { ReleaseActor(); }

bool PitMarshal::Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles)
{
    // Asked for before anything else because the motion list is indexed below without a test, up
    // to index 2.
    if (!HasMotions(motionFiles, kMotionCount, actorFile))
        return false;
    if (!AnimationBiped::Load(actorFile, instance, motionFiles))
        return false;
    slot_ = gDynMan.IsLocalPlayerPresent() ? gDynMan.GetPlayerSlot() : nullptr;
    const size_t exitMotion = AIDatabase::HasLeftHandedPits() ? 1 : 2;
    if (!idle_.SetMotion(actor_, motionFiles[0].c_str(), false) ||
        !exitGarage_.SetMotion(actor_, motionFiles[exitMotion].c_str(), true))
        return false;
    // Waved once, from the first frame.
    exitGarage_.GetSettings()->blendInTime = 0.0f;
    exitGarage_.GetSettings()->numLoops = 1;
    SetState(&idle_);
    PlaceAtGarage();
    SetHidden(true);
    return true;
}

void PitMarshal::Restart()
{
    SetState(&idle_);
    SetHidden(true);
}

void PitMarshal::PlaceAtGarage()
{
    if (!slot_)
        return;
    Vec3 garage;
    Vec3 angles;
    Steward::GetSlotGarageSpot(*slot_, garage, angles);
    Vec3 position = garage;
    float yaw = 0.0f;
    const Waypoint* w = AIDatabase::FindNearestWaypoint(garage, 1);
    if (w && w->next) {
        const Vec3 d = w->next->position - w->position;
        const float length = d.Length();
        // A lane waypoint whose next one lies on top of it gives no direction: the marshal
        // then stands on the spot itself, as without a lane.
        if (length > 0.0f && std::isfinite(length)) {
            const Vec3 along = d * (1.0f / length);
            // The perpendicular is reversed for right-handed pits, so the 4 m sideways step goes
            // to the opposite side of the lane.
            const Vec3 side = AIDatabase::HasLeftHandedPits() ? w->perpendicular : -w->perpendicular;
            position = garage + kAlongLane * along + kBesideLane * side;
            yaw = angles.y + kMarshalPi;
        }
    }
    PlaceOnGround(position, yaw);
}

// Reads slot_ without a test: both states return early while it is null, and a new caller must do
// the same.
void PitMarshal::FollowCar()
{
    if (slot_->GetVehicle().GetPitState() == PitStateNone) {
        SetState(&idle_);
        SetHidden(true);
        return;
    }
    KeepRootOnGround();
}

} // namespace tarn
