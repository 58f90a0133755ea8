// Arbitrary bytes as a cinematic script file and a saved script state: the first bytes
// (as many as a saved state holds) are the state, the rest the script text, held in
// memory ("?|"). The script "PreRacePresentation" is begun, started and run for 1,000
// frames over a field of two cars with trackside cameras; then a fresh script of the same
// text takes the saved state and runs on. Neither may reach a state the player does not
// know, nor a clock that is no number, nor leave the camera manager showing a camera
// that is gone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"
#include "Framework/Vec3.h"
#include "support/CameraFiles.h"

namespace {

using namespace tarn;

constexpr char kScriptFile[] = "?|cinematic_fuzz.grd";
constexpr char kCameraFile[] = "?|cinematic_fuzz.CAM";
// Two trackside cameras the script may name.
const std::string& Cameras()
{
    static const std::string text = testing_support::StaticCam("S0", Vec3(500, 0, 0), 5.0f) +
                                    testing_support::TrackingCam("T0", Vec3(800, 0, 0), 5.0f);
    return text;
}

void WriteMemoryFile(const char* name, const uint8_t* data, size_t size)
{
    KovUtility::SmartFile file;
    if (!file.OpenWrite(name))
        std::abort();
    if (size > 0)
        file.Write(data, static_cast<int>(size));
    file.Close();
}

void Check(const CinematicScript& script)
{
    const int32_t state = script.GetState();
    if (state < CinematicScript::kEnded || state > CinematicScript::kEndedByScript)
        std::abort();
    if (!std::isfinite(script.GetEventClock()) || !std::isfinite(script.GetScriptClock()))
        std::abort();
}

void Run(CinematicScript& script, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        script.Update();
        Check(script);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t record[CinematicScript::kStateSize] = {};
    const size_t recordBytes = size < sizeof record ? size : sizeof record;
    if (recordBytes > 0) // an empty input may come as a null pointer
        std::memcpy(record, data, recordBytes);
    WriteMemoryFile(kScriptFile, data + recordBytes, size - recordBytes);

    static cubeScene* scene = [] {
        auto* made = new cubeScene();
        made->CreateView(nullptr, "MAINVIEW", 0);
        WriteMemoryFile(kCameraFile, reinterpret_cast<const uint8_t*>(Cameras().data()), Cameras().size());
        for (int i = 0; i < 2; ++i) {
            gDynMan.GetSlot(i).GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer,
                                                         false);
            gDynMan.GetSlot(i).GetRaceStatus().position = i + 1;
        }
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        return made;
    }();
    gVidMan.SetTrackScene(scene);
    gVidMan.SetFrameTimeStep(0.1);
    gVidMan.SetInputTimeStep(0.1);
    gDynMan.SetViewedVehicle(0);
    CamMan::mainView = scene->FindView("MAINVIEW");
    CamMan::staticCams = new StaticCameraManager();
    CamMan::trackingCams = new TrackingCameraManager();
    CamMan::staticCams->other = CamMan::trackingCams;
    CamMan::trackingCams->other = CamMan::staticCams;
    CamMan::staticCams->Load(kCameraFile);
    CamMan::trackingCams->Load(kCameraFile);
    CamMan::activeManager = CamMan::staticCams;

    {
        CinematicScript script;
        const float triggers[3] = {0.5f, 1.0f, 2.0f};
        script.SetTriggerTimes(3, triggers);
        if (script.LoadFile(kScriptFile) && script.Begin("PreRacePresentation") && script.Start()) {
            Run(script, 500);
            script.triggerFlag = true;
            Run(script, 500);
        }
        Check(script);
        uint8_t saved[CinematicScript::kStateSize];
        script.SaveState(saved);
        script.Stop();

        CinematicScript resumed;
        if (resumed.LoadFile(kScriptFile) && resumed.Begin("PreRacePresentation")) {
            resumed.LoadState(record);
            Check(resumed);
            Run(resumed, 50);
            resumed.LoadState(saved);
            Run(resumed, 50);
        }
        resumed.Reset();
        resumed.Release();
    }
    // Whatever the scripts did, the camera they leave behind is one that exists.
    if (CamMan::cameraOverride)
        std::abort();

    CamMan::Reset();
    KovUtility::DeleteMemoryFile(kScriptFile);
    return 0;
}
