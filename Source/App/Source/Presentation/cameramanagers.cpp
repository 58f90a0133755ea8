#include "App/Source/Presentation/cameramanagers.h"

#include "App/Source/Presentation/camman.h"

namespace tarn {

int BaseCameraManager::Load(const char*) { return 0; }
int BaseCameraManager::Save(const char*, bool) { return 1; }

int CamMan::SetMouseLook(bool)
{
    mouseLook = false;
    lookPitchRate = lookPitch = lookYawRate = lookYaw = 0.0f;
    return mouseLook ? 1 : 0;
}

void CamMan::ReleaseCameraManagers()
{
    onboard = nullptr;
    staticCams = nullptr;
    trackingCams = nullptr;
    pitCams = nullptr;
    mainView = nullptr;
    activeManager = nullptr;
    holdTemporaryView = false;
    edit = CameraEditRecord{};
    SetMouseLook(false);
    pitSideState = -1;
    for (int axis = 0; axis < 3; ++axis)
        leftOfPitsAngles[axis] = rightOfPitsAngles[axis] = 0.0f;
}

} // namespace tarn
