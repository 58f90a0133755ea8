// The garage's figures (acceleration time, top speed, cornering force) of a car of five
// gears and of one of seven, on a 300 N m engine with a flat torque curve; and the custom
// skin start-up (model definitions, team files, template, read-me) and entry making with
// 100 team files of five textures each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/garagefigures.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "BenchSupport.h"
#include "Platform/Graphics/ImageFiles.h"

namespace {

// Builds one car for the figures, leaving a gear file in the folder that setup then reads back.
// The gear count goes into the file's name, so the five-gear and seven-gear cars do not overwrite
// each other's file.
void MakeCar(const std::string& folder, int gearCount, tarn::VehicleParams& params, tarn::VehicleSetup& setup)
{
    using namespace tarn;
    std::snprintf(params.tireBrandName, sizeof params.tireBrandName, "%s", "Bench");
    params.mass = 1000.0;
    params.cgHeight = 0.3;
    // Both points carry the same 300.0, which makes the curve flat; torquePointCount has to match
    // the number of rows filled here.
    params.torqueTable[0] = {0.0, 0.0, 300.0};
    params.torqueTable[1] = {2000.0, 0.0, 300.0};
    params.torquePointCount = 2;
    std::string gears = "[GEAR_RATIOS]\n";
    // The first number of the pair grows by 3 a gear: (10,40) for the first, (22,40) for the fifth
    // and (28,40) for the seventh.
    for (int g = 0; g < gearCount; ++g)
        gears += "Ratio=(" + std::to_string(10 + 3 * g) + ",40)\n";
    gears += "\n[FINAL_DRIVE]\nRatio=(10,40)\n";
    const std::string path = folder + "/gears" + std::to_string(gearCount) + ".ger";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadGearFile opens the same path.
    std::ofstream(path) << gears;
    setup.LoadGearFile(path.c_str());
    // All seven gear settings are written even for the shorter box: with five gears, indices 5 and
    // 6 still get a step but are marked unavailable.
    for (int g = 0; g < 7; ++g) {
        setup.settings[kSettingFirstGear + g].chosenStep = g;
        setup.settings[kSettingFirstGear + g].available = g < gearCount;
    }
    // Gives a setting a base value and a single step. The rev limit is passed in radians per
    // second: 8000 rpm / 9.5493 is about 837.8.
    const auto set = [&setup](int n, double value) {
        setup.settings[n].base = value;
        setup.settings[n].stepCount = 1;
    };
    set(kSettingRevLimit, 8000.0 / 9.549296585513721);
    set(kSettingWeightRear, 0.55);
    set(kSettingFuel, 60.0);
}

} // namespace

int main()
{
    using namespace tarn;
    const std::string folder = bench::ScratchFolder("garagefigures");
    // Both variables are set before the first manager loads anything, and the user folder lies
    // inside the scratch folder, so one removal at the end takes both away.
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    setenv("VORANTE_USER_DIR", (folder + "/user").c_str(), 1);
    std::filesystem::create_directories(folder + "/GameData/Teams/Brands");
    // The file's stem matches the brand name MakeCar puts in params, and the file is complete
    // before TireManager::Load runs.
    std::ofstream(folder + "/GameData/Teams/Brands/Bench.tyr") << "[COMPOUND]\nName=\"Soft\"\n\n";
    TireManager::Load();

    for (const int gears : {5, 7}) {
        VehicleParams params;
        VehicleSetup setup;
        MakeCar(folder, gears, params, setup);
        // Only Compute and the Keep call are timed; making the car stays outside. The result is
        // nanoseconds for one iteration, hence the division by 1000 for microseconds.
        const double ns = bench::NanosecondsPer(20, [&](long iterations) {
            for (long i = 0; i < iterations; ++i) {
                GarageFigures::Compute(params, setup, true);
                bench::Keep(setup.figureValues[0][0]);
            }
        });
        std::printf("garage figures, %d gears: %.1f us (%s / %s / %s)\n", gears, ns / 1000.0, setup.figureValues[0],
                    setup.figureValues[1], setup.figureValues[2]);
    }

    // 100 team files of five textures each, over one skinnable model.
    const std::string skins = folder + "/user/CustomSkins/";
    std::filesystem::create_directories(skins + "textures");
    std::filesystem::create_directories(folder + "/GameData/Teams/Car");
    std::ofstream(folder + "/GameData/Teams/Car/Car.car") << "Model=M\nGraphics=car.gen\n";
    std::string definition;
    // The keys tex0 to tex4 are the ones the team files below use again, under a section named
    // after the model, M.
    for (int t = 0; t < 5; ++t)
        definition += "tex" + std::to_string(t) + "=m" + std::to_string(t) + ".dds\n";
    std::ofstream(folder + "/GameData/Teams/Car/car.ini") << definition;
    // A DXT1 block packs 4 x 4 texels into 8 bytes, so this one block is a whole 4 x 4 image.
    const uint8_t block[8] = {};
    plat::gfx::PixelView view{block, 8, 4, 4, plat::gfx::kFormatDXT1, nullptr};
    std::vector<uint8_t> dds;
    std::string error;
    plat::gfx::EncodeDds({view}, 1, false, &dds, &error);
    for (int t = 0; t < 5; ++t)
        std::ofstream(skins + "textures/s" + std::to_string(t) + ".dds", std::ios::binary)
            .write(reinterpret_cast<const char*>(dds.data()), static_cast<std::streamsize>(dds.size()));
    // The hundred teams differ in team and driver name but name the same five textures, giving 500
    // references to five files on disk.
    for (int f = 0; f < 100; ++f) {
        std::string team = "[[[Team " + std::to_string(f) + "]]]\n[[Driver " + std::to_string(f) + "]]\n[M]\n";
        for (int t = 0; t < 5; ++t)
            team += "tex" + std::to_string(t) + "=s" + std::to_string(t) + ".dds\n";
        std::ofstream(skins + "team" + std::to_string(f) + ".ini") << team;
    }
    // The vehicle list is loaded once before the clock starts, so the start-up figure leaves it
    // out.
    RaceSetup::Reset();
    RaceSetup::LoadVehicleList();
    const double startNs = bench::NanosecondsPer(1, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            CustomSkinManager::Reset();
            CustomSkinManager::LoadModels();
            CustomSkinManager::LoadTeams();
            CustomSkinManager::WriteTemplate();
            CustomSkinManager::InstallReadme();
        }
    });
    // Reloading the vehicle list is inside this timing, while the template and read-me are not, so
    // the difference between the two figures is not the cost of CreateEntries alone.
    const double entriesNs = bench::NanosecondsPer(1, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            RaceSetup::LoadVehicleList();
            CustomSkinManager::Reset();
            CustomSkinManager::LoadModels();
            CustomSkinManager::LoadTeams();
            CustomSkinManager::CreateEntries();
        }
    });
    std::printf("custom skin start-up, 100 team files of 5 textures: %.2f ms; with the entries (validation "
                "included): %.2f ms, %d vehicle entries\n",
                startNs / 1e6, entriesNs / 1e6, RaceSetup::GetVehicleCount());
    // The error_code overload reports a failed removal through ec instead of throwing, so clean-up
    // cannot end the run after the figures are printed.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
