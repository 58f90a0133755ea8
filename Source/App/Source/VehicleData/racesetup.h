#pragma once
// The vehicle and track lists of the installed content, car classes and custom skins.
#include <string>
#include <vector>

class ConfigNode;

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

    // The current track: an index into the track list, valid when inside 0..count-1.
    static int GetCurrentTrackIndex();
    static void SetCurrentTrackIndex(int index);
    // A track's race id (its key in the game database's "SeasonRaces"); "" out of range.
    static const char* GetTrackRaceId(int index);
    static void SetTrackRaceId(int index, const char* raceId);
    // Makes the first track whose race id equals the id (without regard to case) current;
    // nothing changes when none does.
    static void SelectTrackByRaceId(const char* raceId);
    // The "SeasonRaces" child of a race id, or for a null id of the current track's race;
    // null when the section, the race or the current track is missing.
    static ConfigNode* GetSeasonRaceEntry(const char* raceId);
    // Copies a key's value of that race into the buffer (at most size - 1 characters,
    // always terminated): 0 when found, 1 when the race or the key is missing (the buffer
    // is then untouched).
    static int GetSeasonRaceString(char* buffer, int size, const char* key, const char* raceId);
    // The vehicle filter of the game database's "Game Filter" (at most maxLength
    // characters, buffer of maxLength + 1); false, as there are no special classes yet.
    static bool BuildGameFilterText(char* buffer, int maxLength);
    static void OpenSharedMemory();
    static void CloseSharedMemory();
    static void WriteSharedMemory();
    static void ResetSession();
    static void Exit();
    static void Reset();
};

// The installed vehicles that a filter text lets through, in vehicle-list order.
class VehicleFilterList {
public:
    // Rebuilds the list from a filter text and returns the item count. The terms of the
    // text are not read yet: every installed vehicle passes.
    int Apply(const char* filter);
    int GetCount() const { return static_cast<int>(items_.size()); }
    // The vehicle-list index of item n; 0 outside 0..count-1.
    int GetIndexAt(int n) const;

private:
    std::vector<int> items_;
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
