// Speed of the car as drawn, on the null device, with a synthetic car of 40 meshes (body,
// four tyres with spindles, wings, twelve body parts, cockpit, driver, steering wheel,
// suspension arms and extra tyres):
// - VehGraphics::Update for one car, and for a field of 104 cars in one frame (the share
//   of a 60 Hz frame is printed);
// - SetViewMode with force, in each mode;
// - VehGraphics::Init of one car, which is part of every session load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Framework/Matrix33.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// Writes a small scene, its meshes and one vehicle entry to a scratch folder, starts the engine
// headless and loads the same car into every slot. The load is timed on the way, then the updates
// and the view modes are timed on the loaded cars. Everything hangs on order: environment before
// engine, files before the loads that read them, the track scene and the car's graphics file
// before the slots are initialised. At the end the cars are released before the program state is
// reset and the folder removed.
constexpr int kField = 104;
constexpr double kFrameNanoseconds = 1e9 / 60.0;

// Returns the car's scene text: one movable outer instance for the body, with one nested instance
// for each named piece. Which mesh a piece gets is decided from its name alone.
std::string CarTemplate()
{
    std::string text = "INSTANCE=(SLOT<ID>)\n{\nMOVEABLE=(TRUE)\nMESHFILE=(body.ymk)\n";
    std::vector<std::string> pieces = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE", "LFSPINDLE", "RFSPINDLE", "LRSPINDLE",
                                       "RRSPINDLE", "FWING", "RWING", "COCKPIT", "ARMS", "WHEEL", "EXTDRIVERHEAD",
                                       "EXTDRIVERBODY", "PITLIGHT", "AUXLFTIRE", "AUXRRTIRE"};
    for (int i = 0; i < 8; ++i)
        pieces.push_back("DEBRIS" + std::to_string(i));
    for (const char* arm : {"SUSPENSION_LF", "SUSPENSION_RF", "SUSPENSION_LR", "SUSPENSION_RR"})
        pieces.push_back(arm);
    for (const std::string& piece : pieces) {
        // The search finds the word anywhere, so the two AUX tyres get the tyre mesh as well as
        // the four wheels.
        const bool tyre = piece.find("TIRE") != std::string::npos;
        // A reverse search limited to position 0 is a prefix test, so only names that begin this
        // way count as arms.
        const bool arm = piece.rfind("SUSPENSION_", 0) == 0;
        // The arm text closes its own bracket early and opens another, which the shared ending
        // then closes: MESHFILE=(arm.ymk) LODOUT=(0).
        text += "INSTANCE=(" + piece + ")\n{\nPOS=(0.7,0.3,1.2)\nMESHFILE=(" +
                (tyre ? "tyre.ymk" : arm ? "arm.ymk) LODOUT=(0" : "part.ymk") + ")\n}\n";
    }
    // A few more meshes on the body, as a car's body has.
    for (int i = 0; i < 8; ++i)
        text += "MESHFILE=(part.ymk)\n";
    // The outer brace closes only here, so the extra meshes above belong to the body and not to
    // the last piece.
    return text + "}\n";
}

} // namespace

int main()
{
    const std::filesystem::path root = bench::ScratchFolder("cargraphics");
    setenv("VORANTE_USER_DIR", (root / "user").c_str(), 1);
    setenv("VORANTE_CONTENT_DIR", (root / "content").c_str(), 1);
    // The null device and headless window must be chosen before StartEngine below.
    setenv("VORANTE_GRAPHICS", "null", 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    testing_support::ResetProgramState();
    if (!testing_support::RecordingDevice::StartEngine()) {
        std::fprintf(stderr, "cargraphics: no engine\n");
        return 1;
    }
    // The scene texts name their meshes without a folder, so the scratch root has to be a search
    // path before anything is loaded.
    cubeEngine::AddSearchPath(root.c_str(), 0);
    testing_support::WriteWholeFile(root / "rock.dds", "image");
    auto mesh = [&](const char* file, const assetwriter::YmkMesh& m) {
        testing_support::WriteWholeFile(root / file, assetwriter::YmkBytes(m));
    };
    mesh("body.ymk", scene_testing::PointsMesh("BODY", {{{-1, 0.2f, -2}, {1, 1, -2}, {0, 1, 2}}}));
    mesh("tyre.ymk", scene_testing::PointsMesh("TYRE", {{{-0.15f, 0, -0.3f}, {0.15f, 0.6f, 0.3f}, {0, 0.3f, 0}}}, "DISCGLOW"));
    mesh("part.ymk", scene_testing::PointsMesh("PART", {{{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {0, 0, 0}}}));
    mesh("arm.ymk", scene_testing::PointsMesh("ARM", {{{-0.4f, 0, 0}, {0.4f, 0.05f, 0}, {0, 0, 0.05f}}}));
    testing_support::WriteWholeFile(root / "car.gen", CarTemplate());
    testing_support::WriteWholeFile(root / "track.scn", "INSTANCE=(WALL)\n{\nMESHFILE=(part.ymk)\n}\n");
    testing_support::WriteWholeFile(root / "content/GameData/Teams/Alpha/Alpha.car", "Number=1\nDescription=Alpha\n");
    cubeScene* track = nullptr;
    // The vehicle list is read only if the track loaded with result 0. At least one entry is
    // needed, because every slot takes vehicle 0.
    if (cubeEngine::LoadScene(&track, (root / "track.scn").c_str(), 0x200) != 0 || RaceSetup::LoadVehicleList() < 1) {
        std::fprintf(stderr, "cargraphics: no track or car\n");
        return 1;
    }
    gVidMan.SetTrackScene(track);
    // Points the one vehicle entry at the template, so all 104 slots load the same car from it. It
    // has to happen before the first slot is initialised.
    RaceSetup::GetVehicleAt(0)->graphicsFile = (root / "car.gen").string();

    // Loading: the whole field, timed car by car.
    double loadSeconds = 0.0;
    for (int id = 0; id < kField; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.SetVehicleByIndex(0);
        slot.GetVehicle().SetController(id == 0 ? kControllerLocalPlayer : kControllerComputer, false);
        // Only Init is inside the clock. Choosing the vehicle and the controller is left out of
        // the sum.
        const auto start = std::chrono::steady_clock::now();
        slot.Init(false, false, false);
        loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slot.SetShown(true);
    }
    gDynMan.SetViewedVehicle(0);
    VehGraphics& car = gDynMan.GetSlot(0).GetVehicle().GetGraphics();
    // Only slot 0 is checked, which stands for the field since all slots use the same files.
    if (!car.root) {
        std::fprintf(stderr, "cargraphics: the car did not load\n");
        return 1;
    }

    const double one = bench::NanosecondsPer(20000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // Turns a different wheel in each pass, so Update has a changed car to work on: pass 7
            // gives wheel 3 a spin of 7.
            car.SetWheelSpin(static_cast<int>(i & 3), static_cast<float>(i % 100));
            car.Update();
        }
    });
    // One iteration is a whole field, so the result is nanoseconds per frame. A field of 1,000,000
    // ns would print as 6.00 %.
    const double field = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i)
            for (int id = 0; id < kField; ++id)
                gDynMan.GetSlot(id).GetVehicle().GetGraphics().Update();
    });
    std::printf("VehGraphics::Update, one car:         %10.0f ns\n", one);
    std::printf("VehGraphics::Update, %d cars:        %10.0f ns (%.2f %% of a 60 Hz frame)\n", kField, field,
                100.0 * field / kFrameNanoseconds);
    for (int mode = 0; mode <= 4; ++mode) {
        const double ns = bench::NanosecondsPer(20000, [&](long n) {
            // From the second pass on the car is already in the mode asked for, hence the force
            // flag.
            for (long i = 0; i < n; ++i)
                car.SetViewMode(mode, true);
        });
        std::printf("SetViewMode(%d, force):                %10.0f ns\n", mode, ns);
    }
    std::printf("VehGraphics::Init, one car:           %10.3f ms (a field of %d: %.3f s)\n",
                1e3 * loadSeconds / kField, kField, loadSeconds);

    for (int id = 0; id < kField; ++id)
        gDynMan.GetSlot(id).GetVehicle().GetGraphics().Release();
    testing_support::ResetProgramState();
    std::error_code ec;
    // With an error code the removal does not throw, and a folder left behind does not change the
    // program's result.
    std::filesystem::remove_all(root, ec);
    return 0;
}
