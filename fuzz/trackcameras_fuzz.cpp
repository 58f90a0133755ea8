// Arbitrary bytes as a track's camera file, held in memory ("?|"), read by both trackside
// managers (every block kind, movement paths among them), then driven as a session drives
// them: activation for a car at a few places, the selection calls and some frames of
// updates that apply the current camera to the main view. Neither manager may hold more cameras than its limit
// or a camera it cannot name, and no value from the file may reach the view as NaN.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"

namespace {

using namespace tarn;

// The file is held in memory, so the run writes nothing to disk.
constexpr char kFileName[] = "?|trackcameras_fuzz.CAM";

void PlaceCar(float x, float y, float z)
{
    const float position[3] = {x, y, z};
    const float angles[3] = {0.0f, 0.3f, 0.0f};
    const float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    VehGraphics& graphics = gDynMan.GetSlot(0).GetVehicle().GetGraphics();
    graphics.SetPose(position, angles, orientation);
}

template <class Manager>
void CheckManager(Manager& manager)
{
    if (manager.GetCount() < 0 || manager.GetCount() > Manager::kMaxCameras)
        std::abort();
    std::vector<std::string> names;
    manager.GetNames(names);
    if (static_cast<int>(names.size()) != manager.GetCount())
        std::abort();
    for (int i = 0; i < manager.GetCount(); ++i) {
        if (!manager.HasCamera(names[static_cast<size_t>(i)].c_str()) || !manager.Contains(&manager.cameras[i]))
            std::abort();
    }
    manager.SetIndex(manager.GetCount() + 3);
    manager.Next();
    manager.Previous();
    if (manager.GetCount() > 0 && manager.GetCamera() == nullptr)
        std::abort();
}

void CheckView(const cubeView& view)
{
    float pose[6];
    view.GetPose(pose, pose + 3);
    for (float value : pose)
        if (std::isnan(value))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        KovUtility::SmartFile file;
        if (!file.OpenWrite(kFileName))
            return 0;
        if (size > 0)
            file.Write(data, static_cast<int>(size));
        file.Close();
    }
    static cubeScene* scene = [] {
        auto* made = new cubeScene();
        made->CreateView(nullptr, "MAINVIEW", 0);
        return made;
    }();
    gVidMan.SetTrackScene(scene);
    gVidMan.SetFrameTimeStep(0.02);
    gVidMan.SetInputTimeStep(0.02);
    gDynMan.SetViewedVehicle(0);

    CamMan::staticCams = new StaticCameraManager();
    CamMan::trackingCams = new TrackingCameraManager();
    CamMan::staticCams->other = CamMan::trackingCams;
    CamMan::trackingCams->other = CamMan::staticCams;
    CamMan::staticCams->Load(kFileName);
    CamMan::trackingCams->Load(kFileName);
    CheckManager(*CamMan::staticCams);
    CheckManager(*CamMan::trackingCams);

    CamMan::activeManager = CamMan::staticCams;
    const float places[][3] = {{0, 0, 0}, {10, 0, -40}, {-25, 2, 80}, {300, 0, 5}, {0, 0, 0}};
    for (const auto& p : places) {
        PlaceCar(p[0], p[1], p[2]);
        const CamMan::Activation found = CamMan::ChooseByActivation(p);
        if (found.found && found.index < 0)
            std::abort();
        for (int frame = 0; frame < 3; ++frame) {
            CamMan::activeManager->Update();
            CheckView(*scene->FindView("MAINVIEW"));
        }
    }
    CamMan::trackingCams->SelectCamera(CamMan::trackingCams->GetCamera(), true);
    CamMan::activeManager = CamMan::trackingCams;
    CamMan::activeManager->Update();
    CheckView(*scene->FindView("MAINVIEW"));

    CamMan::Reset();
    KovUtility::DeleteMemoryFile(kFileName);
    return 0;
}
