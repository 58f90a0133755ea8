// Figures of the track map, on the recording device over the null graphics back end at
// 1024 x 768, on a synthetic circuit of about 1.1 km with a node every 5 m:
//  - one TrackMap::Update with 104 markers in rotating mode (runs every frame);
//  - one drawing of the map texture (at session load and after a device loss).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HudBench.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/waypoint.h"
#include "support/RecordingDevice.h"
#include "support/SyntheticTrack.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
using testing_support::WriteWholeFile;

constexpr long kFrames = 2000;
constexpr long kRenders = 50;
constexpr int kMarkers = 104;

} // namespace

int main()
{
    const std::filesystem::path root = bench::StartHudProgram("trackmap");
    const std::filesystem::path content = root / "content";
    for (const char* picture : {"MapMarker.tga", "HudmapArrow.tga", "HudmapCircle.tga", "TrackMapSector.tga",
                                "TrackMapFinish.tga", "TrackMapStart.tga"})
        WriteWholeFile(content / "GameData/Locations" / picture, bench::WhitePicture());

    testing_support::RecordingDisplayDevice* device = bench::StartHudScreen();
    if (!device)
        return 1;
    gVidMan.SetInputTimeStep(1.0 / 60.0);
    if (!synthetic_track::LoadIntoDatabase(synthetic_track::Build(synthetic_track::Options())) || !TrackMap::Create()) {
        std::fprintf(stderr, "no track map\n");
        return 1;
    }
    TrackMap::SetPosition(10.0f, 300.0f);
    TrackMap::SetMaxAlpha(0.75f);
    TrackMap::SetRotating(true);

    // The field spread along the lap, every car on track and drawn.
    const int nodes = AIDatabase::GetWaypointCount();
    std::vector<VehicleStatusBlock*> markers;
    for (int i = 0; i < kMarkers; ++i) {
        VehicleStatusBlock* m = TrackMap::CreateMarker(i == 0 ? VehicleStatusBlock::kArrow : VehicleStatusBlock::kCircle);
        const Waypoint* w = AIDatabase::GetWaypoint((i * 7) % nodes);
        m->SetValuesA(w->position.x, w->position.y, w->position.z, i + 1);
        m->SetValuesC(20.0f, 0.0f, 10.0f);
        m->SetFlagA(1);
        m->SetFlagB(1);
        markers.push_back(m);
    }
    TrackMap::FadeIn(1.0f);
    TrackMap::Update(1.0f);

    float heading = 0.0f;
    const double update = bench::NanosecondsPer(kFrames, [&](long frames) {
        for (long i = 0; i < frames; ++i) {
            device->ClearCalls();
            heading += 0.01f;
            markers.front()->SetValuesB(0.0f, heading, 0.0f);
            TrackMap::Update(1.0f / 60.0f);
        }
    });
    const double render = bench::NanosecondsPer(kRenders, [&](long renders) {
        for (long i = 0; i < renders; ++i) {
            device->ClearCalls();
            TrackMap::RenderTexture();
        }
    });
    const double frame = 1e9 / 60.0;
    std::printf("TrackMap::Update, %d markers, rotating: %.1f us per frame (%.2f%% of a 60 Hz frame)\n", kMarkers,
                update / 1000.0, 100.0 * update / frame);
    std::printf("map texture drawing, %d waypoints: %.1f us\n", nodes, render / 1000.0);

    TrackMap::Destroy();
    bench::EndHudProgram(root);
    return 0;
}
