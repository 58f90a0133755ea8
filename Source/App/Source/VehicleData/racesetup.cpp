/*
 * Builds the list of installed tracks, keeps the chosen one, and answers questions about a track's
 * race from the "SeasonRaces" section of the game database. LoadTrackList must run first: it scans
 * for scene files, loads the database beside each one and then orders the list, and the other
 * track methods read that shared list and the current index. A track's race id links the two
 * sides, since GetSeasonRaceEntry uses it as the key and the name, time-of-day and unlock queries
 * all go through that method. The code also finds files named by vehicle definitions and rebuilds
 * the game vehicle filter from the ticked classes.
 */
#include "App/Source/VehicleData/racesetup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/vehdata_internal.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/BlowFishFile.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The race-id texts are compared, and the stored track names kept, in at most this many
// characters.
constexpr size_t kNameLength = 79;
// The weight cycle and start of the track database check; every node uses the same.
constexpr int kTrackDatabaseCycle = 4;
constexpr int kTrackDatabaseStart = 1;

// Pointers handed out by GetTrackAt point into this vector, so they end with the next
// LoadTrackList or Reset.
std::vector<TrackInfo> gTracks; // allocated per scan for as many files as were found
// The used entries of gTracks. It can be smaller than the vector's size, because skipped and
// duplicate scene files leave blank entries at the end, so loops must stop here and not at size().
int gTrackCount = 0;
// May hold an index outside the list; GetTrackAt checks the range on every use.
int gCurrentTrack = 0;
// Set by every selection, even of the track that is already current, and cleared by
// ClearTrackChosen and Reset but not by LoadTrackList.
bool gTrackChosen = false;
char gStoredRaceId[kNameLength + 1] = {};
char gStoredSceneFile[kNameLength + 1] = {};
char gStoredAIFile[kNameLength + 1] = {};

// GetTrackPath returns a reference, so its out-of-range answer needs a string that outlives the
// call.
const std::string kEmpty;

// Cuts a text that is too long and always terminates the result. A size of 0 leaves the
// destination untouched.
void RacesetupCopyText(char* destination, size_t size, const char* text)
{
    if (size > 0)
        std::snprintf(destination, size, "%s", text);
}

// The upper-cased first kNameLength characters of a text.
std::string NameKey(const char* text)
{
    std::string key(text ? text : "");
    if (key.size() > kNameLength)
        key.resize(kNameLength);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// The file-name part of a path without its extension, in at most kNameLength characters.
std::string BareFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    std::string bare(name);
    const size_t dot = bare.rfind('.');
    if (dot != std::string::npos)
        bare.resize(dot);
    if (bare.size() > kNameLength)
        bare.resize(kNameLength);
    return bare;
}

// Compares upper-cased keys, so case is ignored and ids that differ only after 79 characters count
// as equal. The first match in list order wins; null or an unknown id gives -1.
int FindTrackByRaceId(const char* raceId)
{
    if (!raceId)
        return -1;
    const std::string wanted = NameKey(raceId);
    for (int i = 0; i < gTrackCount; ++i)
        if (NameKey(gTracks[static_cast<size_t>(i)].raceId) == wanted)
            return i;
    return -1;
}

// Replaces the scene's extension with ".gdb" and loads that file below "SeasonRaces". A dot
// followed by a separator belongs to a folder name and is kept: "v1.2\oval" becomes
// "v1.2\oval.gdb", not "v1.gdb".
void LoadTrackDatabase(const std::string& scenePath)
{
    std::string path = scenePath;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find_first_of("\\/", dot) == std::string::npos)
        path.resize(dot);
    path += ".gdb";
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", path.c_str(), nullptr);
    gGameDatabase.LoadFile(ContentFilePath(path).c_str(), races);
}

// Derives the path exactly as LoadTrackDatabase does, so the sum covers the file that was loaded;
// change both together. The result is -1 when the checksum cannot be computed.
int32_t GetTrackDatabaseChecksum(const std::string& scenePath)
{
    std::string path = scenePath;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find_first_of("\\/", dot) == std::string::npos)
        path.resize(dot);
    path += ".gdb";
    int32_t sum = 0;
    if (!ComputeDataFileChecksum(ContentFilePath(path).c_str(), kTrackDatabaseCycle, kTrackDatabaseStart, &sum))
        return -1;
    return sum;
}

// Adds a scene (its path as found), or updates the entry of the same race id.
void AddTrack(const std::string& found, std::unordered_map<std::string, int>& byRaceId)
{
    std::string path = found;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos)
        path.resize(dot);
    // A path that does not fit the field would name another scene.
    if (path.size() >= sizeof(TrackInfo::scenePath)) {
        TRACE(1, "Skipped scene file \"%s\": path too long", found.c_str());
        return;
    }
    const char* name = path.c_str();
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    // The name must fit whole, at most 131 characters, because it becomes the key that is looked
    // up in "SeasonRaces".
    if (std::strlen(name) >= sizeof(TrackInfo::raceId)) {
        TRACE(1, "Skipped scene file \"%s\": name too long", found.c_str());
        return;
    }
    // emplace leaves an existing key alone and yields its old index. For files A, B and a second A
    // in another folder the indices are 0, 1 and 0, and the count ends at 2. The duplicate keeps
    // the race id as first spelled, but the paths and the checksum below become those of the later
    // file.
    const auto [it, added] = byRaceId.emplace(NameKey(name), gTrackCount);
    TrackInfo& track = gTracks[static_cast<size_t>(it->second)];
    if (added) {
        RacesetupCopyText(track.raceId, sizeof(track.raceId), name);
        ++gTrackCount;
    }
    RacesetupCopyText(track.scenePath, sizeof(track.scenePath), path.c_str());
    track.foundPath = found;
    LoadTrackDatabase(track.scenePath);
    track.databaseChecksum = GetTrackDatabaseChecksum(track.scenePath);
}

// Orders the tracks as "SeasonRaces" orders the races; races it does not name come last.
void SortTracksBySeason()
{
    const ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races)
        return;
    // emplace keeps the position of the first child when two share a name.
    std::unordered_map<std::string, int> firstChild;
    int count = 0;
    for (const ConfigNode* child = races->GetChild(0); child; child = child->GetNext(), ++count)
        firstChild.emplace(NameKey(child->GetName()), count);
    std::vector<int> position(static_cast<size_t>(gTrackCount));
    for (int i = 0; i < gTrackCount; ++i) {
        const auto it = firstChild.find(NameKey(gTracks[static_cast<size_t>(i)].raceId));
        // Named races have positions 0 to count - 1, so count itself puts an unnamed one behind
        // all of them.
        position[static_cast<size_t>(i)] = it == firstChild.end() ? count : it->second;
    }
    // A selection sort, which gives tracks of equal position the order they have always had.
    for (int i = 0; i < gTrackCount; ++i) {
        // This sort is not stable, so another algorithm could change the order of ties. Tracks A,
        // B, C with positions 2, 2, 1 become C, B, A: C swaps with A in the first round, and the
        // equal B and A then stay as they are.
        int best = i;
        for (int j = i + 1; j < gTrackCount; ++j)
            if (position[static_cast<size_t>(j)] < position[static_cast<size_t>(best)])
                best = j;
        if (best != i) {
            std::swap(gTracks[static_cast<size_t>(i)], gTracks[static_cast<size_t>(best)]);
            // The positions must move together with the tracks, or later rounds would compare the
            // wrong ones.
            std::swap(position[static_cast<size_t>(i)], position[static_cast<size_t>(best)]);
        }
    }
}

} // namespace

int RaceSetup::LocateVehicleFile(const char* name, const char* folder, char* out, size_t outSize)
{
    if (!name || !folder || !out || outSize == 0)
        return -1;
    // The name comes from a data file: it may only name files inside the game data or the
    // car's own folder tree, as INCLUDE lines may.
    std::string inside;
    // Only the verdict is used here; the path put in inside is dropped, and the search below
    // decides which file is meant.
    if (!ResolveInclude(folder, name, folder, inside)) {
        TRACE(1, "Refused vehicle file \"%s\" in \"%s\": outside the game data", name, folder);
        return -1;
    }

    const char* fileName = GetFileNamePart(name);
    const std::string given(folder);
    // The folder part of name is everything before its file name. Folder "CARS\X\" with name
    // "SUB\a.ini" gives "CARS\X\SUB\"; a bare file name gives folder itself.
    const std::string namedFolder = given + std::string(name, static_cast<size_t>(fileName - name));
    cubeFileLocator locator;
    locator.AddSearchPath(namedFolder.c_str(), 0);
    locator.AddSearchPath(".\\GAMEDATA\\TEAMS\\", 0);
    locator.AddSearchPath((given + "..\\").c_str(), 0);
    locator.AddSearchPath(folder, 0);

    // The look-up tries the name's own folder before the search folders. Asked with the
    // bare file name, that would be the working folder, outside the game data; asked
    // with the first search folder, it tries that folder first, as the list does anyway.
    const std::string asked = cubeFileLocator::NormalizePath(namedFolder.c_str()) + fileName;
    char found[cubeFileLocator::kPathSize];
    if (!locator.Locate(1, asked.c_str(), found, nullptr))
        return -1;
    // A cut path would name another file.
    const size_t length = std::strlen(found);
    // The terminator needs a byte as well, so a path of exactly outSize characters is refused,
    // with out still unchanged.
    if (length >= outSize) {
        TRACE(1, "Vehicle file \"%s\" found as \"%s\": too long for its buffer", name, found);
        return -1;
    }
    std::memcpy(out, found, length + 1);
    return 0;
}

// Starts from an empty list, with the stored names cleared and the current index back at 0. Files
// that cannot be opened are left out, so the result can be lower than the number of files found.
int RaceSetup::LoadTrackList()
{
    gStoredRaceId[0] = gStoredSceneFile[0] = gStoredAIFile[0] = '\0';
    gTrackCount = 0;
    gCurrentTrack = 0;
    gTracks.clear();
    const std::vector<std::string> files = FindContentFiles(gConfig.seasonDir + gConfig.tracksDir, ".trk", true);
    // Makes room for every file up front, because AddTrack writes by index and never grows the
    // vector.
    gTracks.assign(files.size(), TrackInfo());
    if (files.empty()) {
        TRACE(1, "Could not find any scene files.  Possible problems:");
        TRACE(1, "  1) Incorrect season or tracks directory specified in config.ini");
        TRACE(1, "  2) We do not have read permission for those directories");
        TRACE(1, "  3) There are no scene files!");
    }
    std::unordered_map<std::string, int> byRaceId;
    for (const std::string& path : files) {
        KovUtility::BlowFishFile file;
        // Opened only to test that the file can be read; its content is not used here.
        if (!file.OpenRead(ContentFilePath(path).c_str(), true))
            continue;
        file.Close();
        AddTrack(path, byRaceId);
    }
    // Must follow the loop, since the order comes from the databases that AddTrack loads. It also
    // moves entries, so the indices in byRaceId are no longer valid afterwards.
    SortTracksBySeason();
    return gTrackCount;
}

int RaceSetup::GetTrackCount() { return gTrackCount; }

TrackInfo* RaceSetup::GetTrackAt(int index)
{
    return index >= 0 && index < gTrackCount ? &gTracks[static_cast<size_t>(index)] : nullptr;
}

const std::string& RaceSetup::GetTrackPath(int index)
{
    const TrackInfo* track = GetTrackAt(index);
    return track ? track->foundPath : kEmpty;
}

// Null when the list is empty or the stored index lies outside it.
TrackInfo* RaceSetup::GetCurrentTrack() { return GetTrackAt(gCurrentTrack); }
int RaceSetup::GetCurrentTrackIndex() { return gCurrentTrack; }

// Takes the index without a check; one outside the list makes GetCurrentTrack return null, yet the
// track still counts as chosen.
void RaceSetup::SetCurrentTrackIndex(int index)
{
    gCurrentTrack = index;
    gTrackChosen = true;
}

bool RaceSetup::GetTrackChosen() { return gTrackChosen; }
void RaceSetup::ClearTrackChosen() { gTrackChosen = false; }

const char* RaceSetup::GetTrackRaceId(int index)
{
    const TrackInfo* track = GetTrackAt(index);
    return track ? track->raceId : "";
}

// Changes the key under which the track's race is looked up from now on, without reordering the
// list. Null empties the id, and an index out of range does nothing.
void RaceSetup::SetTrackRaceId(int index, const char* raceId)
{
    if (TrackInfo* track = GetTrackAt(index))
        RacesetupCopyText(track->raceId, sizeof(track->raceId), raceId ? raceId : "");
}

// An unknown id leaves both the current track and the chosen flag as they were.
void RaceSetup::SelectTrackByRaceId(const char* raceId)
{
    const int index = FindTrackByRaceId(raceId);
    if (index >= 0)
        SetCurrentTrackIndex(index);
}

bool RaceSetup::HasTrackWithRaceId(const char* raceId) { return FindTrackByRaceId(raceId) >= 0; }

// Compares file names only, ignoring folders, extension and case, so a path from another folder
// still finds its track. The first match in list order wins.
int RaceSetup::FindTrackIndexByFileName(const char* path)
{
    if (!path)
        return -1;
    const std::string wanted = NameKey(BareFileName(path).c_str());
    // A path that ends in a separator has no file name and must not match anything.
    if (wanted.empty())
        return -1;
    for (int i = 0; i < gTrackCount; ++i)
        if (NameKey(BareFileName(gTracks[static_cast<size_t>(i)].scenePath).c_str()) == wanted)
            return i;
    return -1;
}

void RaceSetup::SelectTrackByFileName(const char* path)
{
    const int index = FindTrackIndexByFileName(path);
    if (index >= 0)
        SetCurrentTrackIndex(index);
}

// A failed search gives -1, which GetTrackAt turns into null.
TrackInfo* RaceSetup::FindTrackByFileName(const char* path) { return GetTrackAt(FindTrackIndexByFileName(path)); }

TrackInfo* RaceSetup::FindTrackByShortName(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < gTrackCount; ++i) {
        char shortName[kNameLength + 1];
        // The result must be tested before the comparison, because shortName is not filled when
        // the race or key is missing. Values are cut to 79 characters, so a longer name never
        // matches.
        if (GetSeasonRaceString(shortName, sizeof(shortName), "TrackNameShort", gTracks[static_cast<size_t>(i)].raceId) ==
                0 &&
            strcasecmp(shortName, name) == 0)
            return &gTracks[static_cast<size_t>(i)];
    }
    return nullptr;
}

// Builds all three names in local buffers first, so a failure leaves both the stored names and the
// player file unchanged. snprintf returns the length it needed, which reveals a cut: with 80-byte
// buffers and a four-character suffix, a scene path of 75 characters fits and one of 76 is
// refused.
int RaceSetup::StoreTrackInPlayerFile(PlayerFile* playerFile)
{
    const TrackInfo* track = GetCurrentTrack();
    if (!track)
        return -1;
    char raceId[kNameLength + 1];
    char sceneFile[kNameLength + 1];
    char aiFile[kNameLength + 1];
    // A scene path too long for its suffix would store a cut name of another file.
    if (std::snprintf(raceId, sizeof(raceId), "%s", track->raceId) >= static_cast<int>(sizeof(raceId)) ||
        std::snprintf(sceneFile, sizeof(sceneFile), "%s.TRK", track->scenePath) >= static_cast<int>(sizeof(sceneFile)) ||
        std::snprintf(aiFile, sizeof(aiFile), "%s.AIW", track->scenePath) >= static_cast<int>(sizeof(aiFile))) {
        TRACE(1, "Scene path \"%s\" is too long to store", track->scenePath);
        return -1;
    }
    std::memcpy(gStoredRaceId, raceId, sizeof(raceId));
    std::memcpy(gStoredSceneFile, sceneFile, sizeof(sceneFile));
    std::memcpy(gStoredAIFile, aiFile, sizeof(aiFile));
    PlayerFile& file = playerFile ? *playerFile : gPlayerFile;
    file[pf::TrackFile].Set(gStoredSceneFile);
    file[pf::TrackDescription].Set(gStoredRaceId);
    file[pf::AIDatabaseFile].Set(gStoredAIFile);
    return 0;
}

const char* RaceSetup::GetStoredRaceId() { return gStoredRaceId; }
const char* RaceSetup::GetStoredSceneFile() { return gStoredSceneFile; }
const char* RaceSetup::GetStoredAIFile() { return gStoredAIFile; }

// A null raceId stands for the current track. The result is null when "SeasonRaces", the current
// track or the race's entry is missing.
ConfigNode* RaceSetup::GetSeasonRaceEntry(const char* raceId)
{
    const ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races)
        return nullptr;
    if (!raceId) {
        const TrackInfo* track = GetCurrentTrack();
        if (!track)
            return nullptr;
        raceId = track->raceId;
    }
    return races->FindChild(raceId);
}

// Every requirement must be met: with "UnlockGold" 2 and one win the race stays locked, whatever
// the credits. For an unknown race unlock is not written, so a caller must initialise it.
bool RaceSetup::IsTrackLocked(const char* raceId, TrackUnlock* unlock)
{
    const ConfigNode* race = GetSeasonRaceEntry(raceId);
    if (!race)
        return false;
    const auto value = [race](const char* key) {
        const ConfigNode* node = race->FindChild(key);
        return node ? std::atoi(node->GetValue()) : 0;
    };
    TrackUnlock need;
    need.gold = value("UnlockGold");
    need.pass = value("UnlockPass");
    need.points = value("UnlockPoints");
    // Filled before the comparison, so the caller gets the requirements of an open race too.
    if (unlock)
        *unlock = need;
    const PlayerProgress& progress = gPlayerFile.progress;
    return progress.GetWinCount() < need.gold || progress.GetPlacingCount() < need.pass ||
           progress.GetCredits() < static_cast<float>(need.points);
}

// Index 0 keeps the ticked classes as they are, while index 3 first makes class 2 the only one.
// The mask must change before the text is built from it.
int RaceSetup::ApplyVehicleFilter(int index)
{
    if (index > 0)
        SelectOnlySpecialClass(index - 1);
    char filter[1024] = {};
    // The length passed excludes the terminator, hence one less than the buffer size.
    BuildGameFilterText(filter, static_cast<int>(sizeof filter) - 1);
    if (ConfigNode* node = gGameDatabase.Find("Game Filter"))
        node->SetValue(filter);
    return CarClassManager::ApplyGameFilter(filter);
}

int RaceSetup::GetSeasonRaceString(char* buffer, int size, const char* key, const char* raceId)
{
    const ConfigNode* race = GetSeasonRaceEntry(raceId);
    const ConfigNode* node = race && key ? race->FindChild(key) : nullptr;
    if (!node || !buffer || size <= 0)
        return 1;
    // strncpy adds no terminator when the value has size - 1 characters or more, so the next line
    // sets it.
    std::strncpy(buffer, node->GetValue(), static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
    return 0;
}

int RaceSetup::GetEventName(char* buffer, int size) { return GetSeasonRaceString(buffer, size, "EventName", nullptr); }
int RaceSetup::GetTrackName(char* buffer, int size) { return GetSeasonRaceString(buffer, size, "TrackName", nullptr); }
int RaceSetup::GetTrackNameShort(char* buffer, int size)
{
    return GetSeasonRaceString(buffer, size, "TrackNameShort", nullptr);
}
int RaceSetup::GetVenueName(char* buffer, int size) { return GetSeasonRaceString(buffer, size, "VenueName", nullptr); }

// Returns the first entry in table order whose time is strictly later, so the table is expected to
// ascend. With entries at 6:00, 12:00 and 20:00, a time of 43200 (12:00) gives the 20:00 entry and
// 72000; a time of 75600 (21:00) finds none later and wraps to the 6:00 entry and 21600.
float RaceSetup::GetTimeOfDayScene(float timeOfDay, char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    const ConfigNode* race = GetSeasonRaceEntry(nullptr);
    const ConfigNode* table = race ? race->FindChild("TimeOfDayScene") : nullptr;
    const ConfigNode* first = table ? table->GetChild(0) : nullptr;
    if (!first)
        return 86400.0f;
    const int curHours = static_cast<int>(timeOfDay / 3600.0f);
    const int curMinutes = static_cast<int>((timeOfDay - static_cast<float>(curHours) * 3600.0f) / 60.0f);
    // Kept outside the loop, so an entry whose value cannot be read takes the time of the entry
    // before it, or 86400 if it is the first.
    float entryTime = 86400.0f;
    float firstTime = 86400.0f;
    for (const ConfigNode* entry = first; entry; entry = entry->GetNext()) {
        int hours = 0;
        int minutes = 0;
        float seconds = 0.0f;
        // Seconds are optional, so two fields are enough: "6:30" gives 23400.
        if (std::sscanf(entry->GetValue(), "%d:%d:%f", &hours, &minutes, &seconds) >= 2)
            entryTime = static_cast<float>(hours) * 3600.0f + static_cast<float>(minutes) * 60.0f + seconds;
        if (entry == first)
            firstTime = entryTime;
        if (gGame.GetState() != kStateRunning)
            TRACE(1, "SceneTime: %d:%d    curTime:%d:%d", hours, minutes, curHours, curMinutes);
        if (entryTime > timeOfDay) {
            if (buffer && size > 0)
                RacesetupCopyText(buffer, static_cast<size_t>(size), entry->GetName());
            return entryTime;
        }
    }
    // The table wraps around midnight.
    if (buffer && size > 0)
        RacesetupCopyText(buffer, static_cast<size_t>(size), first->GetName());
    return firstTime;
}

// Joins the ids in list order without separators; 26 is written as "01a". A track without an
// "IGAID" adds nothing to the text but is still in the returned count, so the count cannot be used
// to split the text.
int RaceSetup::BuildAdvertisingIdList(std::string& out)
{
    out.clear();
    for (int i = 0; i < gTrackCount; ++i) {
        char text[256];
        if (GetSeasonRaceString(text, sizeof(text), "IGAID", gTracks[static_cast<size_t>(i)].raceId) != 0)
            continue;
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%03x", static_cast<unsigned>(std::atoi(text)));
        out += hex;
    }
    return gTrackCount;
}

// Drops the vehicle list only; the track list stays until Reset or the next LoadTrackList.
void RaceSetup::Exit()
{
    TRACE(2, "Entered RaceSetup::Exit()");
    DestroyVehicleList();
}

// Returns the track state, the vehicle list and the car classes to their starting state. Track
// pointers obtained earlier are invalid afterwards.
void RaceSetup::Reset()
{
    gTracks.clear();
    gTrackCount = 0;
    gCurrentTrack = 0;
    gTrackChosen = false;
    gStoredRaceId[0] = gStoredSceneFile[0] = gStoredAIFile[0] = '\0';
    ResetVehicleList();
    CarClassManager::Reset();
}

} // namespace tarn
