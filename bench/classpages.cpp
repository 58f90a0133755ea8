// Speed of the class page over 200 vehicle classes (8 series of 25 classes, two models
// each): the class grid's page entry, first when it makes its 200 buttons and then on a
// later entry that only arranges them (on a screens object without a graphics device,
// so pictures are found and sized but not turned into textures), and the class list's per-frame marks over its 200
// rows, each also as a share of a 60 Hz frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Menu/classgrid.h"
#include "App/Source/Menu/multiselect.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "BenchSupport.h"
#include "Framework/ConfigTree.h"
#include "Framework/Vfs.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/TestFiles.h"

namespace {

constexpr double kFrameNs = 1e9 / 60.0;

void Print(const char* what, double ns)
{
    std::printf("%s: %.3f ms (%.1f%% of a 60 Hz frame)\n", what, ns / 1e6, 100.0 * ns / kFrameNs);
}

} // namespace

int main()
{
    constexpr int kSeries = 8, kClassesPerSeries = 25, kModelsPerClass = 2;
    const std::string folder = bench::ScratchFolder("classpages");
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/GameData/Teams/Bench");

    ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "Bench.gdb", nullptr);
    std::vector<std::string> classes;
    int id = 1;
    for (int s = 0; s < kSeries; ++s) {
        const std::string series = std::string("S").append(std::to_string(s));
        ConfigNode* node = gGameDatabase.AddNode(series.c_str(), series.c_str(), "Bench.gdb", top);
        gGameDatabase.AddNode("ID", std::to_string(id++).c_str(), "Bench.gdb", node);
        for (int c = 0; c < kClassesPerSeries; ++c) {
            const std::string name = series + "C" + std::to_string(c);
            ConfigNode* cls = gGameDatabase.AddNode(name.c_str(), name.c_str(), "Bench.gdb", node);
            gGameDatabase.AddNode("ID", std::to_string(id++).c_str(), "Bench.gdb", cls);
            gGameDatabase.AddNode("sortingWeight", std::to_string((c * 37) % 11).c_str(), "Bench.gdb", cls);
            classes.push_back(name);
        }
    }
    int number = 0;
    for (const std::string& name : classes) {
        for (int m = 0; m < kModelsPerClass; ++m, ++number) {
            std::ofstream car(folder + "/GameData/Teams/Bench/Car" + std::to_string(number) + ".car");
            car << "Number=\"" << number << "\"\nClasses=\"" << name << "\"\nModel=\"Model " << number
                << "\"\nMake=\"Make " << number % 7 << "\"\nModelID=" << number % 250 << "\n";
        }
    }
    // The grid's background pictures, as the content has them; the classes' own pictures
    // are left out, so the first entry also times looking for missing files.
    std::filesystem::create_directories(folder + "/UIData/Menu/Textures");
    const std::string picture = testing_support::TgaFile32(8, 8, std::vector<uint32_t>(64, 0xFF808080u));
    for (const char* kind : {"Folder", "File", "FolderOpen"})
        for (const char* state : {"Normal", "MouseOver", "Disabled"})
            testing_support::WriteWholeFile(folder + "/UIData/Menu/Textures/MenuButton_ClassSelect_" + kind + "_" +
                                                state + ".tga",
                                            picture);
    SetPlatformFileSystemActive(1);
    tarn::RaceSetup::LoadVehicleList();
    tarn::CarClassManager::Load();
    tarn::gPlayerFile[tarn::pf::USEFILTER].Set(true);

    tarn::test::TestScreens screens;
    tarn::Options_Layer* layer = tarn::test::AddLayer(screens, "MAIN");
    tarn::Options_Page* page = tarn::test::AddPage(screens, layer, "PAGE_SELECT_CLASS");
    screens.GoToPage("PAGE_SELECT_CLASS", false);

    auto* grid = new tarn::O_ClassGrid();
    grid->SetRect(100, 700, 50, 950);
    screens.AddGizmoToPage(grid, page);
    // Buttons are made once, so the first entry is timed once.
    const auto start = std::chrono::steady_clock::now();
    grid->OnPageEnter();
    const double firstNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double againNs = bench::NanosecondsPer(20, [&](long n) {
        for (long i = 0; i < n; ++i)
            grid->OnPageEnter();
    });

    auto* list = new tarn::Options_MultiClassSelect();
    list->SetRect(100, 700, 50, 450);
    list->SetCaption2("0 20 40 60");
    screens.AddGizmoToPage(list, page);
    list->OnPageEnter();
    const double marksNs = bench::NanosecondsPer(100, [&](long n) {
        for (long i = 0; i < n; ++i)
            list->Update();
    });

    std::printf("%zu classes, %d vehicles, %zu grid buttons, %d class rows\n", classes.size(), number,
                grid->GetButtons().size(), list->GetRowCount());
    Print("class grid, first page entry (makes the buttons)", firstNs);
    Print("class grid, later page entry", againNs);
    Print("class list, RefreshMarks per frame", marksNs);
    std::filesystem::remove_all(folder);
    return 0;
}
