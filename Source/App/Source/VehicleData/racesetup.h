#pragma once
// The vehicle and track lists of the installed content, car classes and custom skins.
#include <string>
#include <vector>

namespace tarn {

class RaceSetup {
public:
    // Collects the "*.TRK" scene files below the season folder's tracks folder.
    static void LoadTrackList();
    // Collects the "*.car" files below the season folder's vehicles folder.
    static void LoadVehicleList();
    static int GetTrackCount();
    static int GetVehicleCount();
    static const std::string& GetTrackPath(int index);
    static const std::string& GetVehiclePath(int index);
    static void OpenSharedMemory();
    static void CloseSharedMemory();
    static void WriteSharedMemory();
    static void ResetSession();
    static void Exit();
    static void Reset();
};

class CarClassManager {
public:
    static void Load();
    static void ReadCarFilter();
};

class CustomSkins {
public:
    static void LoadTeams();
    static void PrepareFolders();
    static void CheckTemplates();
};

} // namespace tarn
