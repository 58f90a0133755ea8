// The helmet visor's placement: at the eye, shaken and scaled to the view.
#include "App/Source/Presentation/helmetvisor.h"

#include <cmath>
#include <limits>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

constexpr float kVisorPi = 3.1415927f;
constexpr const char* kVisorMainViewName = "MAINVIEW";

} // namespace

HelmetVisor::HelmetVisor(cubeInstance* visorInstance, float shake) : instance(visorInstance), shakeScale(shake)
{
    // The cast gives null when the camera of that name is of another class, and the visor then has
    // no eye to follow.
    if (CamMan::onboard)
        cockpitCamera = dynamic_cast<kovCam::kovLocalCam*>(CamMan::onboard->FindByName("COCKPIT"));
    if (!instance)
        return;
    // Detached before any placement, as a pose in world coordinates would otherwise be applied on
    // top of the car's.
    if (instance->parent)
        instance->parent->DetachChild(instance);
    constexpr float kFar = std::numeric_limits<float>::max();
    // The limits start inside out, so the first vertex read replaces both of them. Only the first
    // geometry is measured.
    Vec3 low(kFar, kFar, kFar), high(-kFar, -kFar, -kFar);
    if (instance->geometries.GetCount() > 0) {
        const cubeGeometry* mesh = instance->geometries.GetAt(0);
        const int count = mesh->GetVertexCount();
        for (int n = 0; n < count; ++n) {
            const uint8_t* vertex = mesh->GetVertex(n, kVertexFormatOwn);
            if (!vertex)
                continue;
            const float* p = reinterpret_cast<const float*>(vertex);
            low = Vec3(std::fmin(low.x, p[0]), std::fmin(low.y, p[1]), std::fmin(low.z, p[2]));
            high = Vec3(std::fmax(high.x, p[0]), std::fmax(high.y, p[1]), std::fmax(high.z, p[2]));
        }
    }
    width = std::fabs(high.x - low.x);
    height = std::fabs(high.y - low.y);
    depth = std::fabs(high.z + low.z);
}

void HelmetVisor::Clear()
{
    instance = nullptr;
    cockpitCamera = nullptr;
}

void HelmetVisor::FollowCockpitCamera(const Vec3& viewAngles)
{
    // Camera positions are stored negated, hence the factor. Setting the position afresh here also
    // keeps the shake added afterwards from piling up from frame to frame.
    if (cockpitCamera)
        position = cockpitCamera->position * -1.0f;
    // Undoes the pi - y that kovLocalCam::Update puts into its orientation.
    angles = Vec3(viewAngles.x, kVisorPi - viewAngles.y, viewAngles.z);
}

void HelmetVisor::AddAccelerationShake()
{
    const Slot* player = gDynMan.GetPlayerSlot();
    const cubeView* view = CamMan::mainView;
    if (!player || !view)
        return;
    const Vec3& a = player->GetVehicle().GetAcceleration();
    // The first column of the view's matrix; each axis takes its own element.
    const float* m = view->transform.matrix;
    // With a shake scale of 0.000125, a matrix element of 1 and an acceleration of 20, the visor
    // shifts by 0.005.
    position.x += 2.0f * shakeScale * m[0] * a.x;
    position.y += 2.0f * shakeScale * m[4] * a.y;
    position.z += 2.0f * shakeScale * m[8] * a.z;
}

// The order matters: the eye's place first, the shake on top of it, then the pose, and the scale
// last.
void HelmetVisor::Place(const Vec3& viewAngles)
{
    if (!instance)
        return;
    FollowCockpitCamera(viewAngles);
    AddAccelerationShake();
    instance->SetPose(position.x, position.y, position.z, angles.x, angles.y, angles.z);
    const cubeView* view = instance->scene ? instance->scene->FindView(kVisorMainViewName) : nullptr;
    if (view) {
        float horizontal = 0.0f, vertical = 0.0f;
        view->GetFieldOfView(&horizontal, &vertical);
        // The tangent is worked out only when the field of view has changed; otherwise the last
        // scale is used again. At a vertical field of 1 radian, a depth of 0.4 and a height of 0.5
        // give 0.546 * 0.4 * 2 / 0.5, about 0.87. The z scale stays at 1.
        if (vertical != lastFovV || horizontal != lastFovH) {
            // A mesh without height or vertices has nothing to fit to the view.
            const float fitted = std::tan(vertical * 0.5f) * depth * 2.0f / height;
            if (height > 0.0f && std::isfinite(fitted))
                scale.x = scale.y = fitted;
            lastFovV = vertical;
            lastFovH = horizontal;
        }
    }
    // Applied every frame, even with an unchanged scale, because the pose has just been set anew.
    instance->local.SetScale(scale.x, scale.y, scale.z);
    instance->local.ApplyScale();
}

} // namespace tarn
