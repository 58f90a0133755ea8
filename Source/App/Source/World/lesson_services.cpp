// The world's answers to the driving school (Profile/lesson_services.h): the player's car
// and the ghost car are the session's slots, the track height comes from the height tree.
#include "App/Source/Profile/lesson_services.h"

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"

namespace tarn::LessonServices {

namespace {

// The ghost car of a lesson replays in the second slot.
constexpr int kGhostSlot = 1;
// The fifth temperature value of a tyre that a lesson start sets.
constexpr double kLessonFifthTemperature = 200.0;

Vehicle* PlayerVehicle()
{
    Slot* slot = gDynMan.GetPlayerSlot();
    return slot ? &slot->GetVehicle() : nullptr;
}

} // namespace

bool GetPlayerCarPosition(Vec3& position)
{
    const Vehicle* vehicle = PlayerVehicle();
    if (!vehicle)
        return false;
    position = vehicle->GetPosition();
    return true;
}

void PlacePlayerCar(const Vec3& position, const Vec3& orientation, float speed)
{
    Vehicle* vehicle = PlayerVehicle();
    if (!vehicle)
        return;
    vehicle->PlaceAt(position, orientation);
    // The car's forward axis is its local z.
    const Matrix33& axes = vehicle->GetOrientation();
    vehicle->LaunchAtVelocity(Vec3(axes.m[0][2], axes.m[1][2], axes.m[2][2]) * speed);
}

void SetPlayerController(int32_t controller)
{
    if (Vehicle* vehicle = PlayerVehicle())
        vehicle->SetController(controller, true);
}

int32_t GetPlayerController()
{
    const Vehicle* vehicle = PlayerVehicle();
    return vehicle ? vehicle->GetController() : kControllerNone;
}

void HandPlayerCarToComputer()
{
    Slot* slot = gDynMan.GetPlayerSlot();
    if (!slot)
        return;
    slot->GetVehicle().SetController(kControllerComputer, true);
    slot->ResetDriverLapRecords();
}

void SetPitLimiterOff()
{
    if (Vehicle* vehicle = PlayerVehicle())
        vehicle->SetPitLimiter(false);
}

void ParkPlayerCar()
{
    Slot* slot = gDynMan.GetPlayerSlot();
    if (!slot)
        return;
    Vec3 position;
    Vec3 angles;
    RaceServices::Steward::GetSlotGarageSpot(*slot, position, angles);
    slot->GetVehicle().PlaceAt(position, angles);
    slot->GetVehicle().LaunchAtVelocity(Vec3());
}

void SetPlayerTyreTemperature(float kelvin)
{
    if (!PlayerVehicle())
        return;
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = HDVehicle::GetWheel(i);
        for (double& tread : wheel.treadTemperature)
            tread = kelvin;
        wheel.carcassTemperature = kelvin;
        wheel.rimTemperature = kLessonFifthTemperature;
    }
}

// The ghost slot is touched only while it holds a car: giving a free slot a controller
// would bring an empty car into the session.
Slot* GhostSlot()
{
    Slot& slot = gDynMan.GetSlot(kGhostSlot);
    return slot.IsActive() ? &slot : nullptr;
}

void SetGhostController(int32_t controller)
{
    if (Slot* ghost = GhostSlot())
        ghost->GetVehicle().SetController(controller, false);
}

void SetGhostComputerControlled(bool computer)
{
    if (Slot* ghost = GhostSlot())
        ghost->SetAIControl(computer);
}

void SetGhostCollidable(bool collidable) { gDynMan.GetSlot(kGhostSlot).SetTrafficContact(collidable); }

bool QueryTrackHeight(const Vec3& at, float search, float& height)
{
    HatQuery query;
    query.x = at.x;
    query.y = at.y;
    query.z = at.z;
    query.maxRise = search;
    query.bestDistance = search;
    if (!HatTree::FindSurface(query))
        return false;
    height = static_cast<float>(query.height);
    return true;
}

} // namespace tarn::LessonServices
