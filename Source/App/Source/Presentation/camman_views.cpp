// CamMan's view selection, the viewed vehicle and the queries on the current view.
#include "App/Source/Presentation/camman.h"

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"

namespace tarn {

kovCam::kovBaseCam* CamMan::GetCurrentCamera()
{
    if (cameraOverride)
        return cameraOverride;
    return activeManager ? activeManager->GetCamera() : nullptr;
}
kovCam::kovBaseCam* CamMan::GetStartingViewCamera() { return nullptr; }
int CamMan::SelectStartingView(bool) { return 0; }
int32_t CamMan::GetVehicleViewMode() { return 0; }
void CamMan::SelectStatic() {}
void CamMan::SelectTrackside() {}
bool CamMan::SelectCameraByName(const char*, bool) { return false; }
void CamMan::RestoreChaseView() {}
void CamMan::FollowEventVehicle(int32_t, bool) {}

} // namespace tarn
