// The cost of the animation manager's frame for a crowded circuit: the full field of 104
// cars on the default circuit, with 40 flag marshals beside the road and 200 spectators
// behind it (the content's own marshal figure, placed by a list file this program
// writes). Two figures, in microseconds per frame and as a share of a 60 Hz frame:
//   - the camera at the start line: most characters out of view, so their actors do not
//     move and only the states run (the spectators look for the cars near them);
//   - every character in view: each actor moves and writes its vertices.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/animationloader.h"
#include "App/Source/Pit/animationobject.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/waypoint.h"
#include "BenchSupport.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"
#include "support/DefaultContentRace.h"

using namespace tarn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCars = 104;
constexpr int kMarshals = 40;
constexpr int kSpectators = 200;
constexpr int kFrames = 600;
constexpr double kFrameMicros = 1e6 / 60.0;

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Marshals spread along the lap 13 m to the racing line's left, spectators 30 m to its
// right.
std::string CrowdList()
{
    std::string text = "MOTIONS=(MARSHAL)\nFILES=(MARSHAL_IDLE.FXM|MARSHAL_WAVE_L.FXM|MARSHAL_WAVE_R.FXM)\n}\n"
                       "MOTIONS=(CROWD)\nFILES=(MARSHAL_IDLE.FXM|MARSHAL_REACT.FXM)\n}\n";
    const int count = AIDatabase::GetWaypointCount();
    const auto place = [&](const char* type, const char* motions, int n, int of, float side) {
        const Waypoint* w = AIDatabase::GetWaypoint((n * count) / of);
        const Vec3 p = w->position + w->perpendicular * side;
        text += std::string("OBJECT=(") + type + ")\nMOTIONS=(" + motions +
                ") ACTORFILE=(MARSHAL.FXA) MESHFILE=(MARSHAL.YMK)\nPOS=(" + Number(p.x) + "," + Number(p.y) + "," +
                Number(p.z) + ") ONGROUND=(true) AUTOROTATE=(towards)\n}\n";
    };
    for (int n = 0; n < kMarshals; ++n)
        place("FLAGMARSHAL", "MARSHAL", n, kMarshals, -13.0f);
    for (int n = 0; n < kSpectators; ++n)
        place("SPECTATOR", "CROWD", n, kSpectators, 30.0f + static_cast<float>(n % 2) * 1.5f);
    return text;
}

double MicrosPerFrame()
{
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i)
        AnimationManager::Update(1.0f / 60.0f, false);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFrames;
}

void PrintRow(const char* what, double micros)
{
    std::printf("%-44s %9.1f us/frame %6.2f %% of a 60 Hz frame\n", what, micros, 100.0 * micros / kFrameMicros);
}

} // namespace

int main()
{
    const std::string user = bench::ScratchFolder("trackcharacters");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    if (!testing_support::EnterProgramOnContent(FULLFIELD_CONTENT_DIR)) {
        std::printf("the program did not start on %s\n", FULLFIELD_CONTENT_DIR);
        return 1;
    }
    if (!testing_support::SetUpComputerSession(kModeQuickRace, kCars) || !testing_support::LoadSessionWithGround()) {
        std::printf("no session of %d cars\n", kCars);
        return 1;
    }
    // The circuit's own characters make way for the crowd of this program, which stands
    // at every track detail but the lowest.
    AnimationManager::Post();
    gPlayerFile[pf::TrackDetail].Set(3);
    gPlayerFile[pf::TrackAnimations].Set(true);
    KovUtility::SmartFile out;
    const std::string list = CrowdList();
    if (!out.OpenWrite("?|crowd.ani") || out.Write(list.data(), static_cast<int>(list.size())) <= 0) {
        std::printf("the list could not be written\n");
        return 1;
    }
    out.Close();
    {
        AnimationLoader loader;
        loader.Load("?|crowd.ani");
    }
    std::printf("%d characters, %d cars\n", AnimationManager::GetObjectCount(), kCars);

    // The camera on the start line, looking along the track.
    const Waypoint* start = AIDatabase::GetWaypoint(0);
    auto view = std::make_unique<cubeView>();
    view->SetViewport(0, 0, 800, 600, 0);
    view->basePosition[0] = -start->position.x;
    view->basePosition[1] = -(start->position.y + 1.5f);
    view->basePosition[2] = -start->position.z;
    view->SetPoseOffset(0, 0, 0, 0, 0, 0);
    view->Update(kViewUpdatePlanes);
    StaticCameraManager cameras;
    cameras.view = view.get();
    CamMan::activeManager = &cameras;
    PrintRow("camera at the start line", MicrosPerFrame());

    // Every character in view: no distance limit, and drawn whatever the frustum.
    for (int i = 0; i < AnimationManager::GetObjectCount(); ++i) {
        AnimationObject* object = AnimationManager::GetObject(i);
        object->GetActor()->updateDistance = 1e30f;
        object->GetInstance()->flags |= kInstanceNoCulling;
    }
    PrintRow("every character in view", MicrosPerFrame());

    CamMan::activeManager = nullptr;
    tarn::gGame.Post();
    testing_support::LeaveProgram();
    return 0;
}
