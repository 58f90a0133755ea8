// Drawing a championship's 103 opponents from 500 allowed cars under 10 class limits,
// as a new championship does, with the random field selection.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/Profile/opponents.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "BenchSupport.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"

// Writes car and track files to a scratch folder, loads them through RaceSetup and adds matching
// records to gGameDatabase. Only Generate is timed, so the file work stays out of the figure.
int main()
{
    constexpr int kCars = 500;
    constexpr int kClasses = 10;
    constexpr int kOpponents = 103;
    const std::string folder = bench::ScratchFolder("opponentlist");
    // Set before anything is loaded; the final 1 replaces a value already in the environment.
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/GameData/Teams/Bench");
    std::filesystem::create_directories(folder + "/GameData/Locations/Ring");
    // Classes repeat every ten cars, which gives 50 cars to each. Car 123, for example, gets
    // Class3, a ComparativeTime of 104 and a FactoryWeight of 0. Each stream closes at the end of
    // its pass, so the files are complete before they are loaded.
    for (int i = 0; i < kCars; ++i) {
        std::ofstream car(folder + "/GameData/Teams/Bench/Car" + std::to_string(i) + ".car");
        car << "Driver=\"Driver " << i << "\"\nClasses=\"Class" << i % kClasses << " Touring\"\nComparativeTime="
            << 100 + i % 7 << "\nFactoryWeight=" << i % 3 << "\n";
    }
    std::ofstream(folder + "/GameData/Locations/Ring/Ring.TRK") << "SceneFile=Ring.scn\n";
    tarn::RaceSetup::LoadVehicleList();
    tarn::RaceSetup::LoadTrackList();
    tarn::RaceSetup::SelectTrackByRaceId("Ring");
    ConfigNode* race = gGameDatabase.AddNode("Ring", "", "Bench.gdb", gGameDatabase.AddNode("SeasonRaces", "", "Bench.gdb", nullptr));
    ConfigNode* limits = gGameDatabase.AddNode("Max Vehicles Per Class", "", "Bench.gdb", race);
    // Ten limits of 8 add up to 80, fewer than the 103 opponents asked for.
    for (int c = 0; c < kClasses; ++c)
        gGameDatabase.AddNode(("Class" + std::to_string(c)).c_str(), "8", "Bench.gdb", limits);
    // The names repeat the Driver values written to the car files, one record for each car.
    for (int d = 0; d < kCars; ++d) {
        ConfigNode* driver = gGameDatabase.AddNode(("Driver " + std::to_string(d)).c_str(), "", "Bench.gdb", nullptr);
        gGameDatabase.AddNode("QualifyingAbility", "0.8", "Bench.gdb", driver);
    }
    tarn::CarClassManager::ApplyGameFilter("");
    // A fixed seed, set once and not renewed between passes.
    gRandomSource.InitFromSeed(5);
    // Stops before the timing if the list is short or long, as the figure would then be for
    // another number of cars.
    if (tarn::CarClassManager::CountVehicles() != kCars) {
        std::fprintf(stderr, "expected %d cars, found %d\n", kCars, tarn::CarClassManager::CountVehicles());
        return 1;
    }

    tarn::OpponentList list;
    // Holds the result of the last call, not a total.
    int picks = 0;
    const double ns = bench::NanosecondsPer(20, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            picks = list.Generate(kOpponents, "Car0.car");
            bench::Keep(picks);
        }
    });
    std::printf("OpponentList::Generate, %d opponents from %d cars, %d class limits: %.3f ms (%d picks)\n", kOpponents,
                kCars, kClasses, ns / 1e6, picks);
    std::filesystem::remove_all(folder);
    return 0;
}
