#include "App/Source/VehicleData/racesetup.h"

#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/ContentScan.h"

namespace tarn {

namespace {
std::vector<std::string> gTracks;
std::vector<std::string> gTrackRaceIds; // one per track
int gCurrentTrack = 0;
std::vector<std::string> gVehicles;

const std::string kEmpty;
}

void RaceSetup::LoadTrackList()
{
    gTracks = FindContentFiles(gConfig.seasonDir + gConfig.tracksDir, ".trk", true);
    gTrackRaceIds.assign(gTracks.size(), std::string());
    gCurrentTrack = 0;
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

int RaceSetup::GetCurrentTrackIndex() { return gCurrentTrack; }
void RaceSetup::SetCurrentTrackIndex(int index) { gCurrentTrack = index; }

const char* RaceSetup::GetTrackRaceId(int index)
{
    return index >= 0 && index < GetTrackCount() ? gTrackRaceIds[index].c_str() : "";
}

void RaceSetup::SetTrackRaceId(int index, const char* raceId)
{
    if (index >= 0 && index < GetTrackCount())
        gTrackRaceIds[index] = raceId ? raceId : "";
}

void RaceSetup::SelectTrackByRaceId(const char* raceId)
{
    if (!raceId)
        return;
    for (int i = 0; i < GetTrackCount(); ++i) {
        if (strcasecmp(gTrackRaceIds[i].c_str(), raceId) == 0) {
            gCurrentTrack = i;
            return;
        }
    }
}

ConfigNode* RaceSetup::GetSeasonRaceEntry(const char* raceId)
{
    const ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races)
        return nullptr;
    if (!raceId) {
        if (gCurrentTrack < 0 || gCurrentTrack >= GetTrackCount())
            return nullptr;
        raceId = gTrackRaceIds[gCurrentTrack].c_str();
    }
    return races->FindChild(raceId);
}

int RaceSetup::GetSeasonRaceString(char* buffer, int size, const char* key, const char* raceId)
{
    const ConfigNode* race = GetSeasonRaceEntry(raceId);
    const ConfigNode* node = race && key ? race->FindChild(key) : nullptr;
    if (!node || !buffer || size <= 0)
        return 1;
    std::strncpy(buffer, node->GetValue(), static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
    return 0;
}

bool RaceSetup::BuildGameFilterText(char* buffer, int maxLength)
{
    if (!buffer || maxLength < 0)
        return false;
    const char* filter = gGameDatabase.GetValue("Game Filter");
    std::strncpy(buffer, filter ? filter : "", static_cast<size_t>(maxLength));
    buffer[maxLength] = '\0';
    return false;
}

void RaceSetup::OpenSharedMemory() {}
void RaceSetup::CloseSharedMemory() {}
void RaceSetup::WriteSharedMemory() {}
void RaceSetup::ResetSession() {}
void RaceSetup::Exit() { TRACE(2, "Entered RaceSetup::Exit()"); }

void RaceSetup::Reset()
{
    gTracks.clear();
    gTrackRaceIds.clear();
    gCurrentTrack = 0;
    gVehicles.clear();
}

int VehicleFilterList::Apply(const char*)
{
    items_.clear();
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
        items_.push_back(i);
    return GetCount();
}

int VehicleFilterList::GetIndexAt(int n) const
{
    return n >= 0 && n < GetCount() ? items_[n] : 0;
}

void CarClassManager::Load() { TRACE(2, "Entered CarClassManager::Load()"); }
void CarClassManager::ReadCarFilter() {}

void CustomSkins::LoadTeams() {}
void CustomSkins::PrepareFolders() {}
void CustomSkins::CheckTemplates() {}

} // namespace tarn
