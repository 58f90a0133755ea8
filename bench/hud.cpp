// Figures of the in-race HUD, on the recording device over the null graphics back end
// at 1024 x 768:
//  - one OnScreen::Update with 104 cars in view: the projection of every car, the sort
//    by distance, the stacking and 25 labels drawn;
//  - one TvOverlayMan::Update.
// Both run every frame, so together they should stay well below a millisecond.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HudBench.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeView.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
using testing_support::WriteWholeFile;

constexpr long kFrames = 2000;
constexpr int kCars = DynMan::kDriverSlots;

} // namespace

int main()
{
    const std::filesystem::path root = bench::StartHudProgram("hud");
    const std::filesystem::path content = root / "content";

    WriteWholeFile(content / "UIData/Fonts/NorvaSans_Semibold_30px.tga", bench::HudFontSheet());
    for (const char* picture : {"HUD_DriverNameTag_Background.tga", "HUD_GridArrow.tga"})
        WriteWholeFile(content / "UIData/Hud" / picture, bench::WhitePicture());

    testing_support::RecordingDisplayDevice* device = bench::StartHudScreen();
    if (!device)
        return 1;
    OnScreen::Init();

    cubeView view;
    view.SetViewport(0.0f, 0.0f, 1024.0f, 768.0f, 0);
    view.SetFieldOfView(90.0f, 73.74f, kFovForce);
    view.Update(0);
    CamMan::onboard = new AttachedCameraManager();
    CamMan::activeManager = CamMan::onboard;
    CamMan::mainView = &view;

    gPlayerFile[pf::LabelsDisplayVehicleLabels].Set(true);
    gPlayerFile[pf::LabelsNumberOfLabels].Set(25);
    gPlayerFile[pf::LabelsTop].Set(0.0f);
    // Every car in view: a fan of cars ahead of the eye, 5 to 200 m away.
    for (int id = 0; id < kCars; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.SetShown(true);
        const float distance = 5.0f + 1.9f * static_cast<float>(id);
        const float across = (static_cast<float>(id % 9) - 4.0f) * 0.08f * distance;
        slot.GetVehicle().SetPose(Vec3(across, 0.0f, distance), Vec3());
        char name[32];
        std::snprintf(name, sizeof name, "Driver %d", id);
        slot.SetDriverName(0, name, false);
    }

    const double hud = bench::NanosecondsPer(kFrames, [&](long frames) {
        for (long i = 0; i < frames; ++i) {
            device->ClearCalls();
            device->userVertices.clear();
            OnScreen::Update();
        }
    });
    const double overlay = bench::NanosecondsPer(kFrames, [&](long frames) {
        for (long i = 0; i < frames; ++i)
            TvOverlayMan::Update();
    });
    std::printf("OnScreen::Update, %d cars in view, 25 labels: %.1f us per frame\n", kCars, hud / 1000.0);
    std::printf("TvOverlayMan::Update: %.1f us per frame\n", overlay / 1000.0);
    std::printf("together: %.1f us per frame\n", (hud + overlay) / 1000.0);

    CamMan::mainView = nullptr;
    OnScreen::Post();
    bench::EndHudProgram(root);
    return 0;
}
