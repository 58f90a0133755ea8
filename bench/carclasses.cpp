// The class tree of a large installation: 4,000 vehicle entries in 200 classes on three
// levels (8 series of 4 classes of 5 sub-classes) and 400 models, as the start-up builds
// it; the menus' walk over every vehicle of the full filter (the count, then the n-th
// vehicle for every n); a ten-term filter text over the vehicle list; and one normalise,
// encode and decode round trip of a selection of one series (its 25 classes once
// normalised).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "BenchSupport.h"
#include "Framework/ConfigTree.h"

// Builds a class tree by hand in gGameDatabase and writes a matching set of vehicle files to a
// scratch folder, then times the class manager, the filter list and the selection code on them.
// The order matters: the content folder is set before the vehicle list is read, and nodes and
// files are complete before the first Load. The filter walk uses what the last timed Load left
// behind. Counts and lengths leave the timed lambdas through outer variables, so the report at the
// end can show what was really measured.
int main()
{
    constexpr int kSeries = 8, kClassesPerSeries = 4, kSubClasses = 5;
    constexpr int kModelsPerClass = 2, kVehiclesPerModel = 10;
    const std::string folder = bench::ScratchFolder("carclasses");
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/GameData/Teams/Bench");

    ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "Bench.gdb", nullptr);
    std::vector<std::string> classes;
    // IDs run from 1 in creation order, parent before child, and no two classes share one: 8 + 8*4
    // + 8*4*5 = 200.
    int id = 1;
    // Adds one class node with its ID below the given parent and records its name. The returned
    // node is the parent for the next level down.
    auto addClass = [&](const std::string& name, ConfigNode* parent) {
        ConfigNode* node = gGameDatabase.AddNode(name.c_str(), name.c_str(), "Bench.gdb", parent);
        gGameDatabase.AddNode("ID", std::to_string(id++).c_str(), "Bench.gdb", node);
        classes.push_back(name);
        return node;
    };
    for (int s = 0; s < kSeries; ++s) {
        ConfigNode* series = addClass("S" + std::to_string(s), top);
        for (int c = 0; c < kClassesPerSeries; ++c) {
            const std::string name = "S" + std::to_string(s) + "C" + std::to_string(c);
            ConfigNode* cls = addClass(name, series);
            for (int u = 0; u < kSubClasses; ++u)
                addClass(name + "U" + std::to_string(u), cls);
        }
    }
    int number = 0;
    for (size_t c = 0; c < classes.size(); ++c) {
        for (int m = 0; m < kModelsPerClass; ++m) {
            // Two models per class with no overlap: class index 3 gives models 6 and 7, and the
            // last class, 199, gives 398 and 399.
            const int model = static_cast<int>(c) * kModelsPerClass + m;
            for (int v = 0; v < kVehiclesPerModel; ++v, ++number) {
                // The number is never reset between classes, so no file overwrites another. The
                // stream closes at the end of each pass, so all files are complete when the list
                // is read.
                std::ofstream car(folder + "/GameData/Teams/Bench/Car" + std::to_string(number) + ".car");
                car << "Number=\"" << number << "\"\nClasses=\"" << classes[c] << "\"\nModel=\"Model " << model
                    << "\"\nModelID=" << model << "\n";
            }
        }
    }
    const int vehicles = tarn::RaceSetup::LoadVehicleList();

    const double loadNs = bench::NanosecondsPer(5, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            // Reset comes before each Load, so that a pass does not build on the tree of the pass
            // before.
            tarn::CarClassManager::Reset();
            tarn::CarClassManager::Load();
        }
    });
    tarn::CarSelection& all = tarn::CarClassManager::GetCurrentFilter();
    int walked = 0;
    // One iteration is enough, as it already asks for each vehicle by its position in the filter.
    const double walkNs = bench::NanosecondsPer(1, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            const int count = tarn::CarClassManager::CountVehicles(all);
            for (int n = 0; n < count; ++n) {
                tarn::VehicleInfo* vehicle = tarn::CarClassManager::GetVehicleAt(n, all);
                bench::Keep(vehicle);
            }
            walked = count;
        }
    });
    // "S" and "U0" are parts of class names here, not whole ones, and "X" occurs in none of them.
    const char* text = "OR: S1C2 OR: S3 OR: S5C1U4 OR: S7C0 AND: S NOT: U0 NOT: U1 NOT: S3C3 NOT: S7C0U2 NOT: X";
    int passed = 0;
    const double filterNs = bench::NanosecondsPer(20, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            tarn::VehicleFilterList list;
            passed = list.Apply(text);
        }
    });
    tarn::CarSelection selection;
    selection.AddEntry("S0", true);
    int length = 0;
    const double tripNs = bench::NanosecondsPer(20, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            tarn::CarSelection copy;
            // Normalising works on a copy, so each pass starts again from the single entry S0.
            copy.Assign(selection);
            tarn::CarClassManager::NormalizeSelection(copy);
            // The length is read from the same copy after encoding. A null result skips the
            // decoding, but the length is still the one printed.
            const uint8_t* bytes = copy.EncodeBytes();
            length = copy.GetByteLength();
            tarn::CarSelection decoded;
            if (bytes)
                decoded.DecodeBytes(bytes, length, nullptr);
        }
    });
    std::printf("CarClassManager::Load, %d vehicles in %zu classes: %.3f ms\n", vehicles, classes.size(), loadNs / 1e6);
    std::printf("CountVehicles and GetVehicleAt(n) for every n of the full filter (%d vehicles): %.1f ms\n", walked,
                walkNs / 1e6);
    std::printf("VehicleFilterList::Apply, ten terms over %d vehicles: %.3f ms (%d pass)\n", vehicles, filterNs / 1e6,
                passed);
    std::printf("Normalise, encode and decode a selection of one series: %.3f ms (%d bytes)\n", tripNs / 1e6, length);
    std::filesystem::remove_all(folder);
    return 0;
}
