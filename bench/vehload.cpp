// The cars' share of a session's load time: every car of a full field of 104 computer
// cars reads its definition (with its engine, damage and gear files) and its computer
// setup file. Prints the time of the garage's assignment of the setup files and of the
// vehicle loads for the whole field, and per car; the whole track load should stay
// under a second.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Vfs.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, since an ofstream does not create them. The stream is a
// temporary that closes at the end of its statement, so the whole text has been handed over before
// a caller goes on to load the file. An existing file is replaced.
void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A car with a definition of the usual size and the files it names.
void WriteCar(const fs::path& content)
{
    const fs::path folder = content / "GameData/Teams/Bench";
    // The files form a chain of names: Bench.car names Bench.hdc, and the definition names
    // Bench.dmg, Bench.eng and Bench.gear. Renaming one means changing the line that refers to it
    // as well.
    Write(folder / "Bench.car", "Description=\"Bench car\"\nHDVehicle=\"Bench.hdc\"\nDigitalDisplays=1\n"
                                "Display1RPMBars=10\nDisplay1RPMBarsRange=(4000, 9000)\n");
    std::string definition =
        "[GENERAL]\nMass=1100.0\nInertia=(1500.0, 1700.0, 400.0)\nCGHeight=0.32\nGraphicalOffset=(0.0, -0.1, 0.0)\n"
        "FuelRange=(1.0, 1.0, 100)\nFuelSetting=40\nCGRightRange=(0.5, 0.01, 1)\nCGRightSetting=0\n"
        "CGRearRange=(0.52, 0.01, 1)\nCGRearSetting=0\nAIMinPassesPerTick=4\nAIRotationThreshold=0.3\n"
        "DamageFile=\"Bench.dmg\"\n\n"
        "[FRONTWING]\nFWRange=(0.0, 1.0, 10)\nFWSetting=5\nFWDragParams=(0.01, 0.002, 0.0)\n"
        "FWLiftParams=(-0.1, -0.01, 0.0)\nFWCenter=(0.0, 0.2, -2.0)\n\n"
        "[REARWING]\nRWRange=(0.0, 1.0, 10)\nRWSetting=5\nRWDragParams=(0.05, 0.004, 0.0)\n"
        "RWLiftParams=(-0.3, -0.03, 0.0)\nRWCenter=(0.0, 0.9, 1.8)\n\n"
        "[ENGINE]\nNormal=\"Bench.eng\"\nRevLimitRange=(8000, 100, 10)\nRevLimitSetting=5\n\n"
        "[DRIVELINE]\nGearFile=\"Bench.gear\"\nForwardGears=6\nWheelDrive=REAR\nFinalDriveSetting=3\n"
        "Gear1Setting=2\nGear2Setting=5\nGear3Setting=8\nGear4Setting=11\nGear5Setting=13\nGear6Setting=15\n\n";
    const char* wheels[] = {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"};
    for (const char* wheel : wheels)
        definition += std::string("[") + wheel +
                      "]\nSpringRange=(80000, 5000, 20)\nSpringSetting=8\nCamberRange=(-4.0, 0.1, 40)\n"
                      "CamberSetting=20\nPressureRange=(120, 1, 60)\nPressureSetting=40\nRideHeightRange=(0.05, "
                      "0.002, 30)\nRideHeightSetting=10\nBrakeTorque=4000\nBrakeOptimumTemp=500\n\n";
    Write(folder / "Bench.hdc", definition);

    std::string engine = "FuelConsumption=0.00009\nEngineInertia=0.15\nIdleRPMLogic=(900, 1200)\n";
    // Gives 35 torque rows, from 1000 to 9500 in steps of 250. The last figure is a sawtooth in
    // whole numbers: 1000 gives 200 + 1000 / 30 = 233, 2750 gives 291, and 3000 drops back to 200.
    for (int rpm = 1000; rpm <= 9500; rpm += 250)
        engine += "RPMTorque=(" + std::to_string(rpm) + ", -30.0, " + std::to_string(200 + (rpm % 3000) / 30) + ")\n";
    Write(folder / "Bench.eng", engine);
    Write(folder / "Bench.dmg", "[PHYSICAL]\nRadiusAdd=0.1\nRadiusMult=1.0\nEngine=0.5\nFrontWingDetach=2000\n"
                                "RearWingDetach=2000\nWheelDetach=5000\n");
    std::string gears = "[GEAR_RATIOS]\n";
    // Twenty ratios, 10 to 29 teeth against 40, so that the highest gear setting in the
    // definition, 15, lies inside the table.
    for (int teeth = 10; teeth < 30; ++teeth)
        gears += "ratio=(" + std::to_string(teeth) + ", 40)\n";
    gears += "\n[FINAL_DRIVE]\nratio=(10, 41)\nratio=(11, 41)\nratio=(12, 41)\nratio=(13, 41)\nbevel=(30, 42)\n";
    Write(folder / "Bench.gear", gears);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main()
{
    // The process id keeps the scratch folders of two runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("vorante-bench-vehload-" + std::to_string(::getpid()));
    fs::create_directories(root / "user");
    fs::create_directories(root / "content");
    // Both variables are set before the file system is activated and the vehicle list is read, so
    // those steps already run with the scratch folders in place.
    setenv("VORANTE_USER_DIR", (root / "user").c_str(), 1);
    setenv("VORANTE_CONTENT_DIR", (root / "content").c_str(), 1);
    WriteCar(root / "content");
    SetPlatformFileSystemActive(1);
    // Exactly one car was written, so any other count means that the list is not the bench's own.
    // The rest of main relies on this, as it takes the car at index 0 for every slot.
    if (RaceSetup::LoadVehicleList() != 1) {
        std::printf("vehload: the bench car did not load\n");
        return 1;
    }

    // Every computer car takes the season race's computer setup from the user folder.
    gPlayerFile[pf::TrackDescription].Set("Benchring");
    gPlayerFile[pf::VehicleSpecificAISetups].Set(false);
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "bench.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Benchring", "", "bench.gdb", races);
    gGameDatabase.AddNode("SettingsAI", "ai.svm", "bench.gdb", race);
    // The file name must match the value of the SettingsAI node above. Its figures differ from the
    // definition's on purpose of telling them apart: AIMinPassesPerTick is 3 here and 4 in
    // Bench.hdc, so the passes printed at the end show which of the two took effect.
    Write(root / "user/ai.svm", "[GENERAL]\nFuelSetting=60\nAIMinPassesPerTick=3\n\n[FRONTWING]\nFWSetting=7\n");

    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.SetVehicleByIndex(0);
        slot.GetVehicle().SetController(kControllerComputer, false);
    }
    // The count that the rebuild returns becomes the active count, which bounds the load loop
    // below and divides the per-car figures.
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());

    constexpr int kRuns = 5;
    // Starts far above any real time, so the first run replaces it. Keeping the smallest of the
    // runs leaves out those slowed by cold caches or other processes.
    double bestAssign = 1e30;
    double bestLoad = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        Garage::Instance().AssignAISetups(Garage::kAllSlots);
        // This one reading ends the assignment's time and starts the loads' time. The assignment
        // comes first so that the loads run with the setup files already given out.
        const auto assigned = std::chrono::steady_clock::now();
        for (int i = 0; i < gDynMan.GetActiveCount(); ++i)
            gDynMan.GetListEntry(i)->GetVehicle().Load();
        const auto loaded = std::chrono::steady_clock::now();
        bestAssign = std::min(bestAssign, Seconds(assigned - start));
        bestLoad = std::min(bestLoad, Seconds(loaded - assigned));
    }
    // With per-car computer setups each car looks for five files beside its own before
    // taking the default: the garage's worst case.
    gPlayerFile[pf::VehicleSpecificAISetups].Set(true);
    double bestSearch = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        Garage::Instance().AssignAISetups(Garage::kAllSlots);
        // Only the assignment is repeated here, with no load after it. The setup file printed
        // below therefore comes from this last search, while the passes per tick come from the
        // loads of the earlier loop.
        bestSearch = std::min(bestSearch, Seconds(std::chrono::steady_clock::now() - start));
    }

    // What one load of the bench car reads, so that the figures are known to include the
    // files the definition names.
    VehicleParams params;
    VehicleSetup setup;
    // Loads into separate objects, outside the timed loops. The files written above hold 35 torque
    // rows, 20 gear ratios, 4 final drive ratios and a WheelDetach of 5000 to compare the printed
    // line with.
    params.LoadFile(RaceSetup::GetVehicleAt(0)->GetHDVehicleFile(), setup, VehicleLoadKind::Full);
    std::printf("vehload: the definition gives %d torque points, %d + %d gear pairs, wheel detach %.0f\n",
                params.torquePointCount, setup.gears.GetGearCount(), setup.gears.GetFinalDriveCount(),
                params.damage.wheelDetach);

    const int cars = gDynMan.GetActiveCount();
    std::printf("vehload: %d computer cars, setup file \"%s\", %d passes per tick after load\n", cars,
                gDynMan.GetSlot(0).GetSetupFile(), gDynMan.GetSlot(0).GetVehicle().GetMinPassesPerTick());
    // Times are kept in seconds: 0.0052 s for 104 cars prints as 5.200 ms and 50.0 us per car.
    std::printf("vehload: garage assigns the field's setup files in %.3f ms (%.1f us per car)\n", bestAssign * 1e3,
                bestAssign / cars * 1e6);
    std::printf("vehload: with per-car setups searched beside each car: %.3f ms (%.1f us per car)\n",
                bestSearch * 1e3, bestSearch / cars * 1e6);
    std::printf("vehload: Vehicle::Load of the field takes %.3f ms (%.1f us per car)\n", bestLoad * 1e3,
                bestLoad / cars * 1e6);

    std::error_code ec;
    // The error_code overload does not throw for a file that cannot be deleted, so a failed
    // clean-up leaves the exit code at 0.
    fs::remove_all(root, ec);
    return 0;
}
