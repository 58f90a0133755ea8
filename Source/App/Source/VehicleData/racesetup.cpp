#include "App/Source/VehicleData/racesetup.h"

#include "App/Source/Frame/config.h"
#include "Framework/Trace.h"
#include "Framework/ContentScan.h"

namespace tarn {

namespace {
std::vector<std::string> gTracks;
std::vector<std::string> gVehicles;

const std::string kEmpty;
}

void RaceSetup::LoadTrackList()
{
    gTracks = FindContentFiles(gConfig.seasonDir + gConfig.tracksDir, ".trk", true);
}

void RaceSetup::LoadVehicleList()
{
    gVehicles = FindContentFiles(gConfig.seasonDir + gConfig.vehiclesDir, ".car", true);
}

int RaceSetup::GetTrackCount() { return static_cast<int>(gTracks.size()); }
int RaceSetup::GetVehicleCount() { return static_cast<int>(gVehicles.size()); }

const std::string& RaceSetup::GetTrackPath(int index)
{
    return index >= 0 && index < GetTrackCount() ? gTracks[index] : kEmpty;
}

const std::string& RaceSetup::GetVehiclePath(int index)
{
    return index >= 0 && index < GetVehicleCount() ? gVehicles[index] : kEmpty;
}

void RaceSetup::OpenSharedMemory() {}
void RaceSetup::CloseSharedMemory() {}
void RaceSetup::WriteSharedMemory() {}
void RaceSetup::ResetSession() {}
void RaceSetup::Exit() { TRACE(2, "Entered RaceSetup::Exit()"); }

void RaceSetup::Reset()
{
    gTracks.clear();
    gVehicles.clear();
}

void CarClassManager::Load() { TRACE(2, "Entered CarClassManager::Load()"); }
void CarClassManager::ReadCarFilter() {}

void CustomSkins::LoadTeams() {}
void CustomSkins::PrepareFolders() {}
void CustomSkins::CheckTemplates() {}

} // namespace tarn
