// The driver's head of the detailed car: placed at the eye point and settled when the car
// loads, read back for the cockpit camera every frame.
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

HeadPhysics& HDVehicle::GetHead()
{
    static HeadPhysics head;
    return head;
}

void HDVehicle::SetupHead(const char* fileName, const Vec3d& offset)
{
    Record& v = Get();
    HeadPhysics& head = GetHead();
    if (v.chassis && v.headBody) {
        const PModel::Body& chassis = *v.chassis;
        const Vec3d rest = v.referenceOffset + offset;
        v.headBody->position = chassis.position + chassis.orientation.Transform(rest);
        v.headBody->SetOrientation(chassis.orientation.GetEulerAngles());
        head.Load(v.headBody, fileName, rest, Vec3d());
        head.Settle(chassis);
    } else {
        head.Load(nullptr, fileName, Vec3d(), Vec3d());
    }
    if (v.slot) {
        VehGraphics& graphics = v.slot->GetVehicle().GetGraphics();
        graphics.SetHeadOffset(Vec3(), Vec3());
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        graphics.SetupMirrorPlane(zero);
    }
}

void HDVehicle::GetHeadOffset(Vec3& offset, Vec3& angles)
{
    offset = Vec3();
    angles = Vec3();
    const Record& v = Get();
    if (!v.chassis)
        return;
    Vec3d o;
    Vec3d a;
    GetHead().GetOffset(*v.chassis, o, a, true);
    offset = ToVec3(o);
    angles = ToVec3(a);
}

} // namespace tarn
