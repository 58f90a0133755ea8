// Speed of the vehicle definition reader and of the engine torque lookup. The lookup runs
// on every physics step, so it is timed per call over a curve of 60 points at speeds
// spread over and beyond the curve. The load is timed for a definition of the usual size
// (all sections, about 400 lines) with its engine, damage and gear files, followed by a
// car setup file, as the garage and each car of a field read them; the files are written
// to a temporary game-data folder first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Vfs.h"

namespace {

namespace fs = std::filesystem;

// The speeds repeat after 1,000 calls, so each one is looked up 20,000 times.
constexpr int kTorqueLookups = 20000000;
constexpr int kLoads = 200;

// The value is written as given, so a caller supplies any quotes or brackets itself.
std::string Line(const std::string& key, const std::string& value) { return key + "=" + value + "\n"; }

// Lines belong under the section header written last before them, so a new key has to be added in
// its section's block and not simply at the end.
std::string Definition()
{
    std::string text = "// benchmark car\n[GENERAL]\n";
    for (const char* key : {"Mass", "CGHeight", "WedgePushrod", "AIRotationThreshold", "AIEvenSuspension",
                            "AISpringRate", "AIDamperSlow", "AIDamperFast", "AIDownforceZArm", "AIDownforceBias"})
        text += Line(key, "0.5");
    text += Line("Inertia", "(1000, 1100, 300)") + Line("GraphicalOffset", "(0, 0.1, 0)");
    // The number is padded to two digits, giving Undertray00 to Undertray11.
    for (int i = 0; i < 12; ++i)
        text += Line("Undertray" + std::string(i < 10 ? "0" : "") + std::to_string(i), "(0.5, 0.1, -1.2)");
    text += Line("TireBrand", "\"Bench.tbc\"") + Line("DamageFile", "Bench.dmg") + Line("Notes", "\"bench\"");
    // Each name yields two lines, for example "FuelRange=(0, 1, 20)" and "FuelSetting=5".
    for (const char* pair : {"CGRight", "CGRear", "Wedge", "Fuel", "NumPitstops", "Pitstop1", "Pitstop2", "Pitstop3"})
        text += Line(std::string(pair) + "Range", "(0, 1, 20)") + Line(std::string(pair) + "Setting", "5");
    for (const char* feeler : {"FeelerFrontLeft", "FeelerFrontRight", "FeelerRearLeft", "FeelerRearRight", "FeelerFront",
                               "FeelerRear", "FeelerRight", "FeelerLeft", "FeelerBottom"})
        text += Line(feeler, "(0.9, 0.2, -2.1)");
    text += "[FRONTWING]\n" + Line("FWDragParams", "(0.1, 0.01, 0)") + Line("FWLiftParams", "(-0.3, -0.05, 0)") +
            Line("FWLiftPeakYaw", "(8, 0.9)") + Line("FWRot", "(0.1, 0.1, 0.1)") + Line("FWCenter", "(0, 0.1, -2)") +
            Line("FWRange", "(0, 1, 20)") + Line("FWSetting", "8");
    for (const char* d : {"Left", "Right", "Up", "Down", "Aft", "Fore"})
        text += Line(std::string("FW") + d, "(-0.1, -0.1, -0.1)");
    for (const char* fender : {"LEFTFENDER", "RIGHTFENDER"})
        text += std::string("[") + fender + "]\n" + Line("FenderCenter", "(0.8, 0.3, 0)") +
                Line("FenderDragParams", "(0.01, 0.001, 0)") + Line("FenderLiftParams", "(-0.1, 0, 0)") +
                Line("FenderFlareRange", "(0, 1, 5)") + Line("FenderFlareSetting", "1");
    text += "[REARWING]\n" + Line("RWDragParams", "(0.2, 0.02, 0)") + Line("RWLiftParams", "(-0.5, -0.08, 0)") +
            Line("RWRange", "(0, 1, 30)") + Line("RWSetting", "12");
    for (const char* d : {"Left", "Right", "Up", "Down", "Aft", "Fore"})
        text += Line(std::string("RW") + d, "(-0.1, -0.1, -0.1)") + Line(std::string("Body") + d, "(-0.1, -0.1, -0.1)");
    text += "[BODYAERO]\n" + Line("BodyDragBase", "0.3") + Line("BodyDragHeightAvg", "0.4") +
            Line("RadiatorRange", "(0, 1, 5)") + Line("BrakeDuctRange", "(0, 1, 5)");
    text += "[DIFFUSER]\n" + Line("DiffuserBase", "(-0.5, 10, 100)") + Line("DiffuserLimits", "(0.01, 0.2, 0.3)");
    text += "[SUSPENSION]\n" + Line("FrontWheelTrack", "1.6") + Line("RearWheelTrack", "1.6") +
            Line("FrontAntiSwayRange", "(10000, 1000, 20)") + Line("RearAntiSwayRange", "(10000, 1000, 20)") +
            Line("FrontToeInRange", "(-1, 0.05, 41)") + Line("RearToeInRange", "(-1, 0.05, 41)");
    for (const char* third : {"Packer", "Spring", "SlowBump", "FastBump", "SlowRebound", "FastRebound"})
        text += Line(std::string("Front3rd") + third + "Range", "(0, 1, 10)") +
                Line(std::string("Rear3rd") + third + "Range", "(0, 1, 10)");
    text += "[CONTROLS]\n" + Line("SteerLockRange", "(10, 1, 20)") + Line("RearBrakeRange", "(0.3, 0.01, 40)") +
            Line("BrakePressureRange", "(0.5, 0.01, 50)") + Line("UpshiftAlgorithm", "(0.97, 0)");
    // The engine is named without an extension here, while the damage and gear files are named
    // with theirs. It refers to the Bench.eng that main writes beside the definition.
    text += "[ENGINE]\n" + Line("Normal", "Bench") + Line("RevLimitRange", "(7000, 100, 11)");
    text += "[DRIVELINE]\n" + Line("GearFile", "Bench.gear") + Line("ForwardGears", "6") + Line("WheelDrive", "REAR") +
            Line("DiffPumpRange", "(0, 10, 10)") + Line("ClutchTorque", "500");
    // Gear1Setting is 2 and Gear6Setting is 12, which stays below the 20 ratios that Gears()
    // writes.
    for (int g = 1; g <= 6; ++g)
        text += Line("Gear" + std::to_string(g) + "Setting", std::to_string(g * 2));
    // Each wheel gets a header, 14 plain values, 3 vectors and 11 range and setting pairs, 40
    // lines in all. The four wheels therefore make 160 lines, more than half of the definition,
    // and weigh most on the load time.
    for (const char* wheel : {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"}) {
        text += std::string("[") + wheel + "]\n";
        for (const char* key : {"BumpTravel", "ReboundTravel", "BumpStopSpring", "BumpStopRisingSpring", "BumpStopDamper",
                                "BumpStopRisingDamper", "FrictionTorque", "BrakeTorque", "BrakeFadeRange",
                                "BrakeDiscInertia", "BrakeHeating", "BrakeDuctCooling", "SpinInertia", "BrakeOptimumTemp"})
            text += Line(key, "0.5");
        text += Line("BrakeCooling", "(0.01, 0.0002)") + Line("PushrodSpindle", "(0, -0.1, 0)") +
                Line("PushrodBody", "(0, 0.2, 0)");
        for (const char* item : {"Camber", "Pressure", "RideHeight", "Packer", "Spring", "SlowBump", "FastBump",
                                 "SlowRebound", "FastRebound", "BrakeDisc", "BrakePad"})
            text += Line(std::string(item) + "Range", "(0, 1, 20)") + Line(std::string(item) + "Setting", "6");
    }
    text += "[BASIC]\n" + Line("Downforce", "0.5") + Line("Custom", "1");
    return text;
}

// Holds settings without ranges, so it is meant to be read over a loaded definition. Its values
// differ from those in Definition(), so the second load has real changes to make: fuel goes from 5
// to 10, the front wing from 8 to 6, the first gear from 2 to 3 and the wheel items from 6 to 7.
std::string SetupFile()
{
    std::string text = "[GENERAL]\nNotes=\"race\"\nSymmetric=1\nFuelSetting=10\nCGRightSetting=4\n";
    text += "[FRONTWING]\nFWSetting=6\n[REARWING]\nRWSetting=14\n[DRIVELINE]\n";
    for (int g = 1; g <= 6; ++g)
        text += Line("Gear" + std::to_string(g) + "Setting", std::to_string(g * 2 + 1));
    for (const char* wheel : {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"}) {
        text += std::string("[") + wheel + "]\n";
        for (const char* item : {"Camber", "Pressure", "RideHeight", "Packer", "Spring", "SlowBump", "FastBump",
                                 "SlowRebound", "FastRebound", "BrakeDisc", "BrakePad"})
            text += Line(std::string(item) + "Setting", "7");
    }
    return text + "[BASIC]\nCustom=1\n";
}

std::string Engine()
{
    std::string text = "FuelConsumption=0.00004\nFuelEstimate=1.2\nIdleRPMLogic=(900, 1100)\n";
    // The curve rises in steps of 150, and the last line is "RPMTorque=(9850, -69, 327)". The
    // check after each load in main expects these 60 points, so the two numbers change together.
    for (int i = 0; i < 60; ++i)
        text += "RPMTorque=(" + std::to_string(1000 + 150 * i) + ", " + std::to_string(-10 - i) + ", " +
                std::to_string(150 + 3 * i) + ")\n";
    return text + "OptimumOilTemp=100\nLifetimeAvg=9000\nEngineSound=(0, 0.6, 0)\n";
}

std::string Damage()
{
    std::string text = "[PHYSICAL]\nRadiusAdd=0.1\nEngine=1\nFrontWingDetach=5000\nRearWingDetach=5000\n";
    // Four lines for each of Part0 to Part7, all with the same values.
    for (int p = 0; p < 8; ++p) {
        const std::string part = "Part" + std::to_string(p);
        text += Line(part + "Detach", "4000") + Line(part + "Pos", "(0.5, 0.3, -1)") +
                Line(part + "MassInertia", "(5, 1, 1, 1)") + Line(part + "CollParams", "(2500, 60, 0.7)");
    }
    return text + "ActivateInstance=Hood\nWallSkidThresh=30\n";
}

// The first section runs from (10,40) down to (10,21). Main expects a gear count of 20 after a
// load, so the final drive lines below must not be counted among the gears.
std::string Gears()
{
    std::string text = "[GEAR_RATIOS]\n";
    for (int i = 0; i < 20; ++i)
        text += "Ratio=(10," + std::to_string(40 - i) + ")\n";
    return text + "\n[FINAL_DRIVE]\nRatio=(10,40)\nRatio=(10,42)\nBevel=(30,42)\n";
}

} // namespace

// The lookup is timed first, on a table filled in memory, so it does not depend on the reader. The
// loads follow in a scratch folder, and a failed one turns the exit status to 1 without stopping
// the run.
int main()
{
    // The torque lookup.
    tarn::VehicleParams params;
    // Points at 100, 115 and so on up to 985, in ascending order.
    for (int i = 0; i < 60; ++i)
        params.torqueTable[i] = tarn::TorquePoint{100.0 + 15.0 * i, -10.0 - i, 150.0 + 3.0 * i};
    params.torquePointCount = 60;
    double sum = 0.0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTorqueLookups; ++i) {
        double brake = 0.0;
        double throttle = 0.0;
        // Speeds run from 50 to 1049. Of each 1,000 calls, 50 fall below the first point and 64
        // above the last, so both ends are timed too. For i = 1234 the speed is 284, between point
        // 12 at 280 and point 13 at 295.
        params.GetTorque(50.0 + (i % 1000) * 1.0, brake, throttle);
        // The sum is printed at the end, which keeps the compiler from dropping the calls as
        // unused. A changed checksum also shows that the lookup's results have changed.
        sum += brake + throttle;
    }
    // The time includes the loop and the addition, not the lookup alone.
    const double lookupNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kTorqueLookups;

    // One load of a car: its definition with the files it names, then a setup file.
    const fs::path root = bench::ScratchFolder("vehdef");
    // The current directory belongs to the whole process, and the loads use relative paths, so the
    // old one is kept for the end.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    fs::create_directories("GameData/Teams/Bench");
    // Each stream is a temporary that is closed at the end of its statement, so the file is
    // complete on disk before the first load.
    std::ofstream("GameData/Teams/Bench/Bench.hdv") << Definition();
    std::ofstream("GameData/Teams/Bench/Bench.svm") << SetupFile();
    std::ofstream("GameData/Teams/Bench/Bench.eng") << Engine();
    std::ofstream("GameData/Teams/Bench/Bench.dmg") << Damage();
    std::ofstream("GameData/Teams/Bench/Bench.gear") << Gears();

    int failures = 0;
    double definitionSeconds = 0.0;
    double setupSeconds = 0.0;
    for (int i = 0; i < kLoads; ++i) {
        // A new car and setup for each round, so nothing is left over from the round before. They
        // are made before the clock is read, which keeps their construction out of the figures.
        tarn::VehicleParams car;
        tarn::VehicleSetup setup;
        start = std::chrono::steady_clock::now();
        // LoadFile gives 0 on success. The path has backslashes and capitals while the file was
        // written as Bench.hdv, so finding it despite the difference is part of what is timed.
        failures += car.LoadFile(".\\GAMEDATA\\TEAMS\\BENCH\\BENCH.HDV", setup, tarn::VehicleLoadKind::Full) != 0;
        const auto middle = std::chrono::steady_clock::now();
        // Uses the same car and setup as the line above, since the setup file supplies only some
        // of the values.
        failures += car.LoadFile(".\\GAMEDATA\\TEAMS\\BENCH\\BENCH.SVM", setup, tarn::VehicleLoadKind::SetupFile) != 0;
        const auto end = std::chrono::steady_clock::now();
        definitionSeconds += std::chrono::duration<double>(middle - start).count();
        setupSeconds += std::chrono::duration<double>(end - middle).count();
        // Catches a load that reports success without having read the engine or gear file in full.
        // It comes after the last clock reading, so it costs nothing in the figures.
        if (car.torquePointCount != 60 || setup.gears.GetGearCount() != 20)
            ++failures;
    }

    std::printf("torque lookup, 60 points: %.1f ns per call (checksum %.0f)\n", lookupNs, sum);
    // Total seconds over 200 loads, turned into microseconds: a total of 0.1 s prints as 500 us
    // per load.
    std::printf("definition with engine, damage and gear files: %.1f us per load\n", definitionSeconds / kLoads * 1e6);
    std::printf("setup file over it: %.1f us per load\n", setupSeconds / kLoads * 1e6);
    std::printf("one full car load (definition + setup): %.1f us\n", (definitionSeconds + setupSeconds) / kLoads * 1e6);
    if (failures)
        std::printf("%d loads went wrong\n", failures);

    // The process leaves the scratch folder before it is deleted, as some systems refuse to remove
    // a current directory.
    fs::current_path(before);
    VfsReset();
    std::error_code ec;
    // With the error code argument a failed removal does not throw, and it leaves the exit status
    // alone.
    fs::remove_all(root, ec);
    return failures ? 1 : 0;
}
