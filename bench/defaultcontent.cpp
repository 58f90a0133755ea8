// Speed of the default content: how long the generator takes to make it (it runs in every
// build whose description changed), and how long the program takes to read what exists of
// it at start-up and session load: the track (the scene with its meshes and textures on
// the plain device, the height file, the waypoint file read and restarted), the tyre brand,
// one car (its physics file with the files it names, and its multibody model) and the list
// of the twenty entries.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehfilereader.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/hattree.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Framework/Vfs.h"
#include "Framework/SmartFile.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

double Milliseconds(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

} // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorante-bench-content-" + std::to_string(::getpid()));
    const std::string command =
        std::string("'") + CONTENTGEN_PATH + "' '" + CONTENT_DESCRIPTION + "' '" + folder.string() + "'";

    double generate = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the generator failed: %s\n", command.c_str());
            return 1;
        }
        generate += Milliseconds(start);
    }
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);

    // The track as the session load reads it, on the plain device from the content folder.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    tarn::cubeEngineInitRecord record;
    record.flags = tarn::kEngineInitNullDevice;
    tarn::cubeEngine* engine = nullptr;
    if (tarn::cubeEngine::Create(&engine, record) != 0) {
        std::fprintf(stderr, "the engine failed to start\n");
        return 1;
    }
    tarn::cubeEngine::AddSearchPath("GameData/Locations/Varlo", 0);
    tarn::cubeEngine::AddSearchPath("GameData/Teams", 0);
    // One surface for each section of the effects file, as the session fills them.
    SpecialFX::materials.assign(5, TerrainMaterial());
    HatTree::FillDirections();
    double scene = 0.0, height = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        VfsReset();
        auto start = Clock::now();
        tarn::cubeScene* track = nullptr;
        if (tarn::cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200) != 0) {
            std::fprintf(stderr, "the track failed to load: %s\n", tarn::cubeErrorTrack::GetText());
            return 1;
        }
        scene += Milliseconds(start);
        tarn::cubeEngine::DestroyScene(track);
        start = Clock::now();
        if (!HatTree::LoadFile("GameData/Locations/Varlo/2031_Varlo.hat")) {
            std::fprintf(stderr, "the height file failed to load\n");
            return 1;
        }
        HatTree::BuildTopGrid();
        height += Milliseconds(start);
        HatTree::Clear();
    }
    tarn::cubeEngine::Destroy(engine);
    std::filesystem::current_path(home);

    double waypoints = 0.0, tyres = 0.0, entries = 0.0;
    const std::string aiw = (folder / "GameData/Locations/Varlo/2031_Varlo.AIW").string();
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        KovUtility::SmartFile file;
        if (!file.OpenRead(aiw.c_str(), true)) {
            std::fprintf(stderr, "cannot read %s\n", aiw.c_str());
            return 1;
        }
        AIDatabase::Load(file);
        file.Close();
        AIDatabase::Restart();
        waypoints += Milliseconds(start);

        start = Clock::now();
        TireManager::Load();
        tyres += Milliseconds(start);

        start = Clock::now();
        const int count = RaceSetup::LoadVehicleList();
        entries += Milliseconds(start);
        if (count != 20) {
            std::fprintf(stderr, "the vehicle list holds %d entries, not 20\n", count);
            return 1;
        }
    }
    // One car of the field, its files named from the game's folder.
    std::filesystem::current_path(folder);
    double physics = 0.0, multibody = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        VehicleFileReader::Reset();
        VehicleParams params;
        VehicleSetup setup;
        if (params.LoadFile(RaceSetup::GetVehicleAt(0)->GetHDVehicleFile(), setup, VehicleLoadKind::Full) != 0) {
            std::fprintf(stderr, "the first entry's physics failed to load\n");
            return 1;
        }
        physics += Milliseconds(start);
        start = Clock::now();
        PModel model;
        if (model.Load(params.physicalModelPath.CStr()) != 0) {
            std::fprintf(stderr, "the first entry's multibody model failed to load\n");
            return 1;
        }
        multibody += Milliseconds(start);
    }
    VehicleFileReader::Reset();
    std::filesystem::current_path(home);
    TireManager::Clear();
    RaceSetup::DestroyVehicleList();
    std::filesystem::remove_all(folder);

    std::printf("generator run (whole content set):   %8.2f ms\n", generate / kRounds);
    std::printf("track scene with meshes and textures: %8.2f ms\n", scene / kRounds);
    std::printf("height file with its grid:           %8.2f ms\n", height / kRounds);
    std::printf("waypoint file read and restart:      %8.2f ms (%d waypoints)\n", waypoints / kRounds,
                AIDatabase::GetWaypointCount());
    std::printf("track in all (scene, height, waypoints): %6.2f ms\n", (scene + height + waypoints) / kRounds);
    std::printf("tyre brand load:                     %8.2f ms\n", tyres / kRounds);
    std::printf("one car's physics, engine, gears, damage: %5.2f ms\n", physics / kRounds);
    std::printf("one car's multibody model:           %8.2f ms\n", multibody / kRounds);
    std::printf("one car in all (physics, tyres, multibody): %3.2f ms\n", (physics + tyres + multibody) / kRounds);
    std::printf("vehicle list of the twenty entries:  %8.2f ms\n", entries / kRounds);
    return 0;
}
