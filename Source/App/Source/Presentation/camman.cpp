#include "App/Source/Presentation/camman.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Presentation/cameramanagers.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {
bool gAllowSwitching = false;
struct CameraTimer {
    bool armed = false;
    float minimum = 0.0f;
    float maximum = 0.0f;
};
CameraTimer gCameraTimer;
} // namespace

void CamMan::Init() { TRACE(2, "Entered CamMan::Init()"); }
void CamMan::Restart() { TRACE(2, "Entered CamMan::Restart()"); }
void CamMan::Post() { TRACE(2, "Entered CamMan::Post()"); }
void CamMan::RunFrame() {}
void CamMan::SetAllowSwitching(bool allow) { gAllowSwitching = allow; }
bool CamMan::GetAllowSwitching() { return gAllowSwitching; }
kovCam::kovBaseCam* CamMan::GetCurrentCamera() { return activeManager ? activeManager->GetCamera() : nullptr; }
// The view kinds that choose a car's view mode come with the camera groups; until then
// the viewed car is drawn from outside.
int32_t CamMan::GetVehicleViewMode() { return 0; }
void CamMan::SelectStaticGroup() {}
void CamMan::SelectTrackingGroup() {}
void CamMan::SetEditMode(int) {}
bool CamMan::SelectCameraByName(const char*, bool) { return false; }
void CamMan::GetCameraNames(std::vector<std::string>& names) { names.clear(); }
// No track cameras to change between yet: the timer is kept for when they exist.
void CamMan::StartCameraTimer(float minimum, float maximum) { gCameraTimer = {true, minimum, maximum}; }
void CamMan::StopCameraTimer() { gCameraTimer.armed = false; }
bool CamMan::IsCameraTimerArmed() { return gCameraTimer.armed; }
float CamMan::GetCameraTimerMinimum() { return gCameraTimer.minimum; }
float CamMan::GetCameraTimerMaximum() { return gCameraTimer.maximum; }
// With a single view there is no other view to leave.
void CamMan::ReturnToStartView() {}
// The camera's return from the pit lane comes with the camera groups.
void CamMan::OnPitExit() {}
namespace {
int gBestSectorNotices = 0;
}

// The in-race monitor that follows a sector's best comes with the camera groups.
void CamMan::OnBestSector(int, int) { ++gBestSectorNotices; }
int CamMan::GetBestSectorNoticeCount() { return gBestSectorNotices; }

void CamMan::Reset()
{
    gBestSectorNotices = 0;
    gAllowSwitching = false;
    gCameraTimer = CameraTimer{};
    ReleaseCameraManagers();
}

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
