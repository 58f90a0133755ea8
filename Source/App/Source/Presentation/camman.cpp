#include "App/Source/Presentation/camman.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Presentation/cameramanagers.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

void CamMan::Init() { TRACE(2, "Entered CamMan::Init()"); }
void CamMan::Restart() { TRACE(2, "Entered CamMan::Restart()"); }
void CamMan::Post() { TRACE(2, "Entered CamMan::Post()"); }
void CamMan::Update() {}
void CamMan::SetAllowSwitching(bool allow) { editModesAllowed = allow; }
void CamMan::SetEditMode(int) {}
bool CamMan::HandleInput() { return false; }
void CamMan::StartCameraTimer(int32_t minimum, int32_t maximum)
{
    randomCamera = true;
    randomMin = minimum;
    randomMax = maximum;
}
void CamMan::StopCameraTimer() { randomCamera = false; }
void CamMan::ShowCameraName() {}

void CamMan::Reset()
{
    ReleaseCameraManagers();
}

void FreeFlightCamera::Update(const float*) {}

void LensFlare::Init() { TRACE(2, "Entered LensFlare::Init()"); }
void LensFlare::Release() { TRACE(2, "Entered LensFlare::Release()"); }

void VehGraphics::SetPaused(bool) {}

void VehGraphics::SetHeadOffset(const Vec3& offset, const Vec3& angles)
{
    headOffset[0] = offset.x;
    headOffset[1] = offset.y;
    headOffset[2] = offset.z;
    headAngles[0] = angles.x;
    headAngles[1] = angles.y;
    headAngles[2] = angles.z;
}

void VehGraphics::PackStatus(uint8_t out[kStatusSize]) const
{
    std::memcpy(out, status, kStatusSize);
}

void VehGraphics::AttachPart(int wing)
{
    if (wing == kFrontWing || wing == kRearWing)
        wingAttached[wing] = true;
}

void VehGraphics::AttachBodyPart(int part)
{
    if (part >= 0 && part < kBodyParts)
        bodyPartAttached[part] = true;
}

void VehGraphics::SetDeformation(int item, float value)
{
    if (item >= 0 && item < kDeformableItems)
        deformation[item] = value;
}

bool VehGraphics::IsPartStateOn(int index) const
{
    if (index >= 0 && index < kLooseWheels)
        return wheelAttached[index];
    if (index >= kLooseWheels && index < kLooseWheels + kLooseWings)
        return wingPresent[index - kLooseWheels] && wingAttached[index - kLooseWheels];
    const int part = index - kLooseWheels - kLooseWings;
    return part >= 0 && part < kLooseParts && partInstances[part] && partAttached[part];
}

void VehGraphics::SetPartState(int index, bool detached)
{
    if (index >= 0 && index < kLooseWheels) {
        wheelAttached[index] = !detached;
        return;
    }
    if (index >= kLooseWheels && index < kLooseWheels + kLooseWings) {
        if (wingPresent[index - kLooseWheels])
            wingAttached[index - kLooseWheels] = !detached;
        return;
    }
    const int part = index - kLooseWheels - kLooseWings;
    if (part >= 0 && part < kLooseParts && partInstances[part])
        partAttached[part] = !detached;
}

void VehGraphics::SetWheelState(int wheel, float travel, float spinAngle, float steer)
{
    WheelState& state = wheelStates[wheel & 3];
    state.travel = travel;
    state.spinAngle = spinAngle;
    state.steer = steer;
}

void VehGraphics::SetWheelSpin(int wheel, float angularSpeed) { wheelStates[wheel & 3].spinSpeed = angularSpeed; }

void VehGraphics::SetSteerInput(float x) { steerInput = std::clamp(x, -1.0f, 1.0f); }

void Letterbox::Show() {}

void VehGraphics::SetViewMode(int32_t mode) { viewMode = mode; }
void VehGraphics::SetLodScale(float scale) { lodScale = scale; }

void CinematicScript::Reset() { Stop(); }
// The scripts' events come with the presentation's script player; until then a script
// runs without events.
void CinematicScript::Play() { running_ = true; }
void CinematicScript::Stop()
{
    running_ = false;
    eventTime_ = 0.0f;
}
bool CinematicScript::Load(const char*) { return false; }
Helicopter* Helicopter::CreateFromScene() { return nullptr; }
void Helicopter::Restart() {}
void Helicopter::Advance(double) {}

} // namespace tarn
