// Figures of the race HUD page (position and lap boxes, rev counter, flag boxes), the
// track map and the cockpit's digital dashes:
//  - on the recording device over the null back end at 1024 x 768, with plain pictures
//    and fonts: one DrawRaceHud in mode 1 and the screen-line calls it makes; one
//    TrackMap::Update with 104 markers, turning with the viewed car, and the map texture
//    drawn over a 400-node lap; one DashCollection::Update of three dashes with their
//    faces, fonts, rev bars and lights;
//  - on a session of the default content, per back end (null, and EGL with Mesa's
//    software rasteriser) in a process of its own: the median time of DrawRaceHud inside
//    a race frame, the layer's draw calls it makes, and the median whole frame (track,
//    HUD, present) with the page in mode 1 against the same frame with the page off
//    (mode 0), in ms and as a share of a 60 Hz frame; and the map texture drawn over the
//    default track's waypoints.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HudBench.h"
#include "SessionBench.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/render.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
using testing_support::WriteWholeFile;
namespace gfx = plat::gfx;

constexpr long kDraws = 2000;
constexpr int kWarmUpFrames = 30;
constexpr int kMeasuredFrames = 120;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr float kRpmPerRadPerSecond = 9.549296585513721f;
constexpr float kPi = 3.14159265358979f;
constexpr long kMapFrames = 2000;
constexpr long kMapRenders = 50;
constexpr long kDashFrames = 2000;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void PrintPerFrame(const char* what, double ns)
{
    std::printf("recording device: %.1f us per %s (%.2f %% of a 60 Hz frame)\n", ns / 1000.0, what,
                100.0 * ns / 1e6 / kFrameBudgetMs);
}

// The map's pictures and the dashes' fonts, written before the content is mounted.
void WriteMapAndDashFiles(const std::filesystem::path& content)
{
    for (const char* picture : {"MapMarker.tga", "HudmapArrow.tga", "HudmapCircle.tga", "TrackMapSector.tga",
                                "TrackMapFinish.tga", "TrackMapStart.tga"})
        WriteWholeFile(content / "GameData/Locations" / picture, bench::WhitePicture());
    for (int n = 0; n < DashCollection::kMaxDashes; ++n) {
        const std::string suffix = n == 0 ? "" : std::to_string(n + 1);
        for (const char* font : {"fntcmotl", "fntcmotm", "fntcmots", "FNTCMOTL_R"})
            WriteWholeFile(content / "UIData/Fonts" / (std::string(font) + suffix + ".BMP"), bench::HudFontSheet());
    }
}

// The map over a circle of 400 waypoints (300 m across), every car of a full field on it.
void MeasureTrackMap()
{
    constexpr int kNodes = 400;
    constexpr float kRadius = 300.0f;
    Waypoint* nodes = AIDatabase::AllocateWaypoints(kNodes);
    if (!nodes)
        return;
    const float step = 2.0f * kPi * kRadius / kNodes;
    for (int i = 0; i < kNodes; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kNodes;
        nodes[i].position = Vec3(kRadius * std::cos(a), 0.0f, kRadius * std::sin(a));
        nodes[i].pathId = 0;
        nodes[i].nextIndex = (i + 1) % kNodes;
        nodes[i].lapDistance = step * static_cast<float>(i);
    }
    AIDatabase::SetLapLength(step * kNodes);
    if (!TrackMap::Create()) {
        std::printf("recording device: the track map was not made\n");
        return;
    }
    TrackMap::SetPosition(10.0f, 300.0f);
    TrackMap::SetMaxAlpha(0.75f);
    TrackMap::FadeIn(0.5f);
    TrackMap::SetRotating(true);
    std::vector<VehicleStatusBlock*> markers;
    for (int id = 0; id < DynMan::kDriverSlots; ++id) {
        VehicleStatusBlock* marker =
            TrackMap::CreateMarker(id == 0 ? VehicleStatusBlock::kArrow : VehicleStatusBlock::kCircle);
        const float a = 2.0f * kPi * static_cast<float>(id) / DynMan::kDriverSlots;
        marker->SetValuesA(kRadius * std::cos(a), 0.0f, kRadius * std::sin(a), id + 1);
        marker->SetValuesB(0.0f, a, 0.0f);
        marker->SetFlagA(1);
        marker->SetFlagB(1);
        marker->SetViewed(id == 0 ? 1 : 0);
        markers.push_back(marker);
    }
    // The viewed car goes round, so the window moves and the map turns every frame.
    long frame = 0;
    const double update = bench::NanosecondsPer(kMapFrames, [&](long n) {
        for (long i = 0; i < n; ++i, ++frame) {
            const float a = 0.01f * static_cast<float>(frame % 628);
            markers[0]->SetValuesA(kRadius * std::cos(a), 0.0f, kRadius * std::sin(a), 1);
            markers[0]->SetValuesB(0.0f, a + kPi / 2.0f, 0.0f);
            TrackMap::Update(1.0f / 60.0f);
        }
    });
    PrintPerFrame("TrackMap::Update, 104 markers, turning", update);
    const double render = bench::NanosecondsPer(kMapRenders, [&](long n) {
        for (long i = 0; i < n; ++i) {
            TrackMap::MarkTextureDirty();
            TrackMap::RenderTexture();
        }
    });
    std::printf("recording device: %.1f us to draw the map texture over %d waypoints (once a session)\n",
                render / 1000.0, kNodes);
    for (VehicleStatusBlock* marker : markers)
        TrackMap::RemoveMarker(marker);
    TrackMap::Destroy();
}

// Three dashes of the player's car, seen from its cockpit: faces copied, speed, gear, fuel,
// lap time, the text page and the session icon drawn, 20 rev bars and 8 lights each.
void MeasureDashes()
{
    VehicleInfo car;
    std::snprintf(car.team, sizeof car.team, "Bench");
    std::snprintf(car.description, sizeof car.description, "Bench car");
    car.digitalDisplays = DashCollection::kMaxDashes;
    std::vector<cubeTexture*> faces;
    const char* checksumText = ChecksumText(car.description, std::strlen(car.description));
    const std::string checksum = checksumText ? checksumText : "";
    for (int n = 0; n < DashCollection::kMaxDashes; ++n) {
        const std::string suffix = n == 0 ? "" : std::to_string(n + 1);
        faces.push_back(cubeEngine::CreateRenderTexture(256, 128, ("MOTECNL" + suffix + ".TGA").c_str()));
        faces.push_back(cubeEngine::CreateRenderTexture(128, 64, ("MOTECNL_R" + suffix + ".TGA").c_str()));
        DashDisplay& dash = car.displays[n];
        dash.rpmBars = 20;
        dash.rpmBarsRange[0] = 4000.0f;
        dash.rpmBarsRange[1] = 7400.0f;
        dash.rpmLights = 8;
        dash.rpmLightsRange[0] = 6000.0f;
        dash.rpmLightsRange[1] = 7400.0f;
        for (int e = 0; e < DashCollection::kElementCount; ++e) {
            DisplayField& field = dash.fields[e];
            field.headingOn = field.valueOn = 1;
            field.headingSize = 0;
            field.valueSize = 2;
            field.headingX = 10;
            field.valueX = 40;
            field.headingY = field.valueY = 10 + 28 * e;
        }
        dash.sessionFlags = 7;
        dash.modesOn = 1;
        dash.modesPos[0] = 8;
        dash.modesPos[1] = -100;
        const std::string prefix = n == 0 ? "" : std::to_string(n + 1) + "_";
        for (int i = 0; i <= dash.rpmBars; ++i) {
            cubeMaterial* material = nullptr;
            cubeMaterialLib::Get().CreateMaterial(
                ("RPMBAR" + std::to_string(i) + "_" + prefix + "Bench_" + checksum).c_str(), &material, 0, 0, nullptr);
        }
        for (int i = 1; i <= dash.rpmLights; ++i) {
            cubeMaterial* material = nullptr;
            cubeMaterialLib::Get().CreateMaterial(
                ("RPMLIGHT" + std::to_string(i) + "_" + prefix + "Bench_" + checksum).c_str(), &material, 0, 0, nullptr);
        }
    }
    DashCollection::Load(&car);

    gPlayerFile[pf::ShowMoTeCInCockpit].Set(true);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    Vehicle& player = gDynMan.GetSlot(0).GetVehicle();
    player.SetController(kControllerLocalPlayer, false);
    player.SetMaxEngineSpeed(7400.0f / kRpmPerRadPerSecond);
    cubeScene scene;
    cubeInstance cockpit(&scene);
    player.GetGraphics().cockpit = &cockpit;
    player.GetGraphics().viewMode = VehGraphics::kViewModeCockpit;
    const double ns = bench::NanosecondsPer(kDashFrames, [&](long n) {
        for (long i = 0; i < n; ++i)
            DashCollection::Update();
    });
    char what[64];
    std::snprintf(what, sizeof what, "DashCollection::Update of %d dashes", DashCollection::GetDashCount());
    PrintPerFrame(what, ns);
    player.GetGraphics().cockpit = nullptr;
    DashCollection::Release();
    for (cubeTexture* face : faces)
        cubeEngine::ReleaseTexture(face);
}

int MeasureOnRecordingDevice()
{
    const std::filesystem::path root = bench::StartHudProgram("racehud");
    const std::filesystem::path content = root / "content";
    for (const char* font : {"NorvaSans_Semibold_30px.tga", "NorvaSans_Semibold_30px.TGA", "NorvaSans_Semibold_18px.tga",
                             "KeelGrotsk_Md_KX_17px.tga", "KeelGrotsk_Md_KX_29px.TGA", "HUDIcons.TGA",
                             "HUD_FlagFont.tga", "HUD_StartlightFont.tga"})
        WriteWholeFile(content / "UIData/Fonts" / font, bench::HudFontSheet());
    for (const char* picture : {"RevCounter_Background.tga", "RevCounter_GearLight.tga", "RevCounter_Needle.tga",
                                "HUD_OverallPlace_Background.tga", "HUD_RacePosition_Background.tga",
                                "HUD_LapNumber_Background.tga", "MiniHUD_Background.tga", "MiniHUD_RevBar_White.tga",
                                "MiniHUD_GearLight.tga"})
        WriteWholeFile(content / "UIData/Hud" / picture, bench::WhitePicture());
    WriteMapAndDashFiles(content);
    testing_support::RecordingDisplayDevice* device = bench::StartHudScreen();
    if (!device)
        return 1;
    TvOverlayMan::SetScale(1.0f, 1.0f);
    for (int id = 0; id < 3; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.GetVehicle().SetMaxEngineSpeed(7400.0f / kRpmPerRadPerSecond);
        slot.GetRaceStatus().position = id + 1;
    }
    gDynMan.SetActiveCount(3);
    gDynMan.SetViewedVehicle(1);
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(1));
    {
        TvOverlayPageMotecHUD page;
        device->ClearCalls();
        page.DrawRaceHud();
        const int lineCalls = device->CountOf("DrawScreenLines");
        const double ns = bench::NanosecondsPer(kDraws, [&](long n) {
            for (long i = 0; i < n; ++i) {
                device->ClearCalls();
                device->userVertices.clear();
                page.DrawRaceHud();
            }
        });
        std::printf("recording device: %.1f us per DrawRaceHud in mode 1 (%.2f %% of a 60 Hz frame), %d screen-line "
                    "calls\n",
                    ns / 1000.0, 100.0 * ns / 1e6 / kFrameBudgetMs, lineCalls);
    }
    MeasureTrackMap();
    MeasureDashes();
    TvOverlayMan::Release();
    bench::EndHudProgram(root);
    return 0;
}

// One back end's figures on the default content, in a process of its own.
int MeasureOnDefaultContent(const char* graphics)
{
    const std::string user = bench::StartDefaultSession("racehud-session", graphics, CONTENT_DIR, 1024, 768);
    if (user.empty()) {
        std::printf("%s: not measured (the session did not load)\n", graphics);
        return 1;
    }
    for (int i = 0; i < kWarmUpFrames; ++i)
        testing_support::FixedFrameClock::Frame();
    auto* page = static_cast<TvOverlayPageMotecHUD*>(TvOverlayMan::GetRaceHudPage());
    if (!page) {
        std::printf("%s: not measured (no race HUD page)\n", graphics);
        return 1;
    }
    gfx::Device* layer = cubeEngine::GetDirectX() ? cubeEngine::GetDirectX()->GetAPIDevice() : nullptr;

    // The page alone, inside frames that draw the track first.
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(1));
    std::vector<double> draw;
    size_t layerCalls = 0;
    for (int n = 0; n < kMeasuredFrames; ++n) {
        gVidMan.BeginFrame();
        Render::Frame();
        if (layer && n == 0) {
            layer->RecordCalls(true);
            layer->ClearRecordedCalls();
        }
        const auto start = std::chrono::steady_clock::now();
        page->DrawRaceHud();
        draw.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (layer && n == 0) {
            layerCalls = layer->GetRecordedCalls().size();
            // Which calls they are.
            std::map<std::string, int> names;
            for (const gfx::LayerCall& call : layer->GetRecordedCalls())
                ++names[call.name];
            for (const auto& [name, count] : names)
                std::printf("%s:   %s x %d\n", graphics, name.c_str(), count);
            layer->RecordCalls(false);
        }
        gVidMan.EndFrame();
        gVidMan.Present(false);
    }
    std::printf("%s: %.3f ms per DrawRaceHud in mode 1 (%.1f %% of a 60 Hz frame), %zu layer calls\n", graphics,
                Median(draw), 100.0 * Median(draw) / kFrameBudgetMs, layerCalls);

    // Whole frames, the page on and off: the difference is what the page costs once the
    // rasteriser has drawn it too.
    double frameMs[2] = {0.0, 0.0};
    for (int on = 0; on < 2; ++on) {
        gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(on));
        std::vector<double> frames;
        for (int n = 0; n < kMeasuredFrames; ++n) {
            const auto start = std::chrono::steady_clock::now();
            gVidMan.BeginFrame();
            Render::Frame();
            page->DrawRaceHud();
            gVidMan.EndFrame();
            gVidMan.Present(false);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        frameMs[on] = Median(frames);
    }
    std::printf("%s: frame %.3f ms with the page, %.3f ms without: the page costs %.3f ms (%.1f %% of a 60 Hz frame)\n",
                graphics, frameMs[1], frameMs[0], frameMs[1] - frameMs[0],
                100.0 * (frameMs[1] - frameMs[0]) / kFrameBudgetMs);

    // The map texture over the default track's waypoints, as a session load draws it.
    if (TrackMap::GetState().texture || TrackMap::Create()) {
        std::vector<double> renders;
        for (int n = 0; n < 20; ++n) {
            TrackMap::MarkTextureDirty();
            const auto start = std::chrono::steady_clock::now();
            TrackMap::RenderTexture();
            renders.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%s: %.3f ms to draw the map texture over the default track's waypoints (once a session)\n",
                    graphics, Median(renders));
    } else {
        std::printf("%s: the track map was not made\n", graphics);
    }
    gGame.Post();
    testing_support::LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--session")
        return MeasureOnDefaultContent(argv[2]);
    if (MeasureOnRecordingDevice() != 0)
        return 1;
    return bench::RunPerBackEnd("bench_racehud", "--session", "the session did not run") ? 0 : 1;
}
