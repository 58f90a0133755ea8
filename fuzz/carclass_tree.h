#pragma once
// The fixed class tree of the car selection fuzz targets: three levels of classes in the
// game database and a car of each model in a content folder of the run's own, loaded
// once as the program loads them at start.
//   SER [1]: S-Car 40 / GTA [3]: A-Car 9, A-Car2 12 / GTA1 [6]: A1-Car 20 / GTB [4]: B-Car 30
//   OTH [5]: O-Car 50, and a custom copy of O-Car
#include <string>

#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "fuzz_files.h"

namespace carclass_tree {

inline void Car(const std::string& folder, int number, const char* classes, const char* model, int modelId)
{
    const std::string text = "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + classes + "\"\nModel=\"" +
                             model + "\"\nModelID=" + std::to_string(modelId) + "\n";
    fuzz_files::Write(folder + "C" + std::to_string(number) + ".car", reinterpret_cast<const uint8_t*>(text.data()),
                      text.size());
}

inline void Load(const char* tag)
{
    static const bool loaded = [tag] {
        const std::string teams = fuzz_files::ContentFolder(tag) + "GameData/Teams/Fuzz/";
        Car(teams, 1, "GTA", "A-Car", 9);
        Car(teams, 2, "GTA", "A-Car2", 12);
        Car(teams, 3, "FULL, GTA1", "A1-Car", 20);
        Car(teams, 4, "GTB", "B-Car", 30);
        Car(teams, 5, "SER", "S-Car", 40);
        Car(teams, 6, "OTH", "O-Car", 50);
        std::filesystem::create_directories(teams + "CUSVEH_FILE_X");
        Car(teams + "CUSVEH_FILE_X/", 7, "OTH", "O-Car", 50);
        tarn::RaceSetup::LoadVehicleList();
        auto node = [](const char* name, const char* value, ConfigNode* parent) {
            return gGameDatabase.AddNode(name, value, "fuzz", parent);
        };
        ConfigNode* top = node("SpecialClassesNew", "", nullptr);
        ConfigNode* ser = node("SER", "Series", top);
        node("ID", "1", ser);
        ConfigNode* gta = node("GTA", "", ser);
        node("ID", "3", gta);
        node("ID", "6", node("GTA1", "", gta));
        node("ID", "4", node("GTB", "", ser));
        node("ID", "5", node("OTH", "", top));
        tarn::CarClassManager::Load();
        return true;
    }();
    (void)loaded;
}

} // namespace carclass_tree
