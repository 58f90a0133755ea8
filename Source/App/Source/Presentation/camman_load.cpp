// CamMan's camera files (the car's onboard cameras and the track's pit cameras), the list
// of camera names and the choice of the trackside camera ahead of the car.
#include "App/Source/Presentation/camman.h"

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"

namespace tarn {

void CamMan::GetCameraNames(std::vector<std::string>& names) { names.clear(); }

} // namespace tarn
