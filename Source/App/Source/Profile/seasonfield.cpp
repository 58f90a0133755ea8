// The drivers of a championship: the field of a new season, its placement on the grid
// at every event, and the settings the season fixes for all its events. The grid
// positions come from the season file, which is the player's own and may be damaged, so
// none of them reaches a slot that does not exist.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Profile/opponents.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/MathUtil.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr int kControlPlayer = 0;
constexpr int kControlComputer = 1;
// Besides going to a slot as its controller, this value marks, between the two passes of
// PlaceField, the entries that still wait for a place.
constexpr int kControlUnplaced = -1;
// A track without "Max Vehicles" runs this many cars.
constexpr int kDefaultTrackLimit = 20;
// What GetMaxVehicles gives when no track of the season limits the field.
constexpr int kUnlimitedOpponents = Season::kOpponentCount;

// Turns a 0-based grid position into a 1-based place, so 4 gives 5. The position can come from a
// damaged season file, and adding one to INT32_MAX would be undefined, so that value stays as it
// is.
int PlusOneSaturated(int value) { return value < INT32_MAX ? value + 1 : value; }

// Null when the vehicle list does not hold the file, so callers test the result before they read
// it.
const VehicleInfo* VehicleOf(const std::string& vehicleFile)
{
    const int index = FindVehicleIndexByFileName(vehicleFile.c_str());
    return index >= 0 ? RaceSetup::GetVehicleAt(index) : nullptr;
}

// The race-list child of the current race, whose keys override the track's.
const ConfigNode* RaceListChild(const Season& season)
{
    const ConfigNode* list = gGameDatabase.Find(gPlayerFile.sceneOrderName.c_str());
    // In the two-race format two consecutive race indexes share one child: races 6 and 7 both read
    // child 3.
    const int race = season.twoRaceFormat ? season.currentRaceIndex / 2 : season.currentRaceIndex;
    return list && race >= 0 ? list->GetChild(race) : nullptr;
}

// Cuts folder and extension, at the last dot only: "x/Ring.v2.scn" becomes "Ring.v2". A name
// without a dot stays whole.
void SetTrackNameFromScene(const std::string& sceneFile, std::string& trackName)
{
    trackName = GetFileNamePart(sceneFile.c_str());
    const size_t dot = trackName.rfind('.');
    if (dot != std::string::npos)
        trackName.erase(dot);
}

} // namespace

// Reads the entry and writes only to the slot, so tempGridPosition, controlType and lastRaceLaps
// must be set before the call, as PlaceField does.
void SeasonEntry::ApplyToSlot(bool ballast, const Season& season) const
{
    if (!active)
        return;
    // The bounds are tested before GetSlot, as the position may come straight from the season
    // file.
    if (tempGridPosition < 0 || tempGridPosition >= FieldServices::kDriverSlots) {
        TRACE(1, "Season driver %s names grid slot %d, which does not exist: not placed", name.c_str(),
              tempGridPosition);
        return;
    }
    Slot& slot = FieldServices::GetSlot(tempGridPosition);
    FieldServices::SetVehicleByName(slot, vehicleFile.c_str());
    FieldServices::SetDriverName(slot, FieldServices::GetCurrentDriver(slot), name.c_str(), true);

    RaceStatus& status = FieldServices::GetRaceStatus(slot);
    status.position = PlusOneSaturated(currentGridPosition);
    FieldServices::SetController(slot, controlType, false);
    // The two races of an event have consecutive indexes, so race 1 of this event is the current
    // index minus one.
    if (season.raceSession == kSessionRace2) {
        // A race without a result holds no points; it must not take any away.
        status.SetRacePoints(0, std::max(GetFinishPoints(season.currentRaceIndex - 1), 0.0f));
    }
    status.gridPosition = PlusOneSaturated(currentGridPosition);
    status.startLaps = lastRaceLaps;

    const bool weighed = ballast && gPlayerFile.OfCurrentMode(pf::WeightPenalty).Get();
    // Both values can come from the file, so they are added in 64 bits, where two large ints
    // cannot overflow. Without ballast 0 is still written, which replaces a weight the slot held
    // before.
    const int64_t kg = weighed ? static_cast<int64_t>(weightPenalty) + pointsPenalty : 0;
    FieldServices::SetHandicapWeight(slot, static_cast<float>(kg));
}

void Season::CreateField()
{
    loadState = false;
    // A missing "Game Filter" gives a null pointer, which must not be appended to a string, hence
    // the empty text in its place.
    const std::string base = std::string(gPlayerFile.Mode(pf::AllowedVehicles, kModeChampionship).Get()) + " " +
                             (gGameDatabase.GetValue("Game Filter") ? gGameDatabase.GetValue("Game Filter") : "") +
                             " NOT: NotAI ";
    const char* selectionExtra = gGameDatabase.GetValue("Selection Filter");
    const char* aiExtra = gGameDatabase.GetValue("AI Filter");
    VehicleFilterList selection;
    selection.Apply((selectionExtra && selectionExtra[0] ? base + selectionExtra : base).c_str());
    // The opponents are drawn from the list the AI filter was applied to last.
    CarClassManager::ApplyGameFilter((base + (aiExtra ? aiExtra : "") + " NOT: 2ndCar").c_str());

    twoRaceFormat = gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get();

    const char* playerVehicle = gPlayerFile[pf::VehicleFile].Get();
    int64_t wanted = gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get();
    // A custom championship takes one opponent for each car the filter above lets through, leaving
    // out the player's own car. Files are compared by name without folder or case. The count
    // therefore depends on ApplyGameFilter having run first.
    if (std::strstr(gPlayerFile[pf::ChampGDB].Get(), "Custom")) {
        wanted = 0;
        const int allowed = CarClassManager::CountVehicles();
        for (int n = 0; n < allowed; ++n)
            if (strcasecmp(GetFileNamePart(RaceSetup::GetVehiclePath(CarClassManager::GetVehicleAt(n)).c_str()),
                           GetFileNamePart(playerVehicle)) != 0)
                ++wanted;
    }
    // The game database has the last word, over both the player's setting and the custom count.
    if (const char* opponents = gGameDatabase.GetValue("Opponents"))
        wanted = std::atoll(opponents);
    // Clamped while still 64 bits wide, so a huge number cannot wrap when narrowed: 250 gives 103
    // and -5 gives 0. The entries array relies on this bound.
    const int count = static_cast<int>(std::clamp<int64_t>(wanted, 0, kOpponentCount));

    status = kStatusRunning;
    currentRaceIndex = 0;
    // Reset comes before the fields are filled, since it would wipe the grid positions, weight and
    // control type set below. It keeps names and files, so those are assigned anew.
    player.Reset();
    for (SeasonEntry& entry : entries)
        entry.Reset();

    const bool weighed = gPlayerFile.OfCurrentMode(pf::WeightPenalty).Get();
    const int startWeight = weighed ? weights.initial : 0;
    player.name = gPlayerFile.GetProfileName();
    player.vehicleFile = playerVehicle;
    const VehicleInfo* own = VehicleOf(player.vehicleFile);
    player.modelDescription = own ? own->description : "";
    // Opponents get positions from 0 up, so count is the place behind them all: with 19 opponents
    // they hold 0 to 18 and the player 19.
    player.initialGridPosition = player.currentGridPosition = player.tempGridPosition = count;
    player.weightPenalty = startWeight;
    player.controlType = kControlPlayer;
    player.active = true;
    player.UpdateCategory(true);

    OpponentList list;
    // The list may yield fewer picks than asked for. The minimum also keeps i inside the entries
    // array whatever Generate returns.
    const int picks = std::min(list.Generate(count, playerVehicle), count);
    for (int i = 0; i < picks; ++i) {
        const VehicleInfo* info = RaceSetup::GetVehicleAt(list.GetPick(i).vehicleIndex);
        // A pick without vehicle data leaves its entry as Reset left it, and its grid number goes
        // unused.
        if (!info)
            continue;
        SeasonEntry& entry = entries[i];
        entry.name = info->driver[0];
        entry.vehicleFile = GetFileNamePart(info->filePath.c_str());
        entry.modelDescription = info->description;
        entry.driverFile.clear();
        entry.initialGridPosition = entry.currentGridPosition = entry.tempGridPosition = i;
        entry.weightPenalty = startWeight;
        entry.controlType = kControlComputer;
        entry.active = true;
        entry.UpdateCategory(false);
    }
}

int Season::PlaceField()
{
    std::string track;
    SetTrackNameFromScene(currentRace.sceneFile, track);
    // Swaps in the entry's second car when the car's change list contains the track name, ignoring
    // case. An empty track name must be ruled out, because an empty search text matches
    // everything. The swap stays in the entry, so later events start from the second car, and it
    // has to happen before ApplyToSlot loads the vehicle.
    auto changeCar = [&track](SeasonEntry& entry) {
        const VehicleInfo* info = VehicleOf(entry.vehicleFile);
        if (info && !track.empty() && !info->secondVehicleFile.empty() &&
            strcasestr(info->changeCarAtRace.c_str(), track.c_str()))
            entry.vehicleFile = info->secondVehicleFile;
    };
    for (SeasonEntry& entry : entries)
        changeCar(entry);
    changeCar(player);

    RaceSetup::StoreTrackInPlayerFile(&gPlayerFile);

    // The race is found by its race id even when no installed track carries it.
    const ConfigNode* listChild = RaceListChild(*this);
    const ConfigNode* race = listChild ? RaceSetup::GetSeasonRaceEntry(listChild->GetName()) : nullptr;
    const ConfigNode* filterNode = race && !gGameDatabase.Find("IgnoreTrackFilter") ? race->FindChild("AI Vehicle Filter")
                                                                                     : nullptr;
    // An empty filter counts as none, so every active entry qualifies in the first pass.
    const char* filter = filterNode && filterNode->GetValue()[0] ? filterNode->GetValue() : nullptr;
    const ConfigNode* limitNode = race ? race->FindChild("Max Vehicles") : nullptr;
    // The race list's own limit wins over the one of the SeasonRaces entry.
    if (const ConfigNode* own = listChild ? listChild->FindChild("Max Vehicles") : nullptr)
        limitNode = own;
    // The limit includes the player, so one place is taken off below: the default of 20 leaves 19
    // opponents, and a limit of 0 leaves none.
    const int64_t limit = limitNode ? std::atoll(limitNode->GetValue()) : kDefaultTrackLimit;
    // However large the limit, the opponents fill the driver slots before the player's.
    const int places = static_cast<int>(std::clamp<int64_t>(limit - 1, 0, kOpponentCount));

    int placed = 0;
    // Slots are numbered by the cars placed so far, not by entry index, so skipped entries leave
    // no gaps on the grid.
    auto place = [this, &placed](SeasonEntry& entry) {
        entry.controlType = kControlComputer;
        entry.tempGridPosition = placed;
        entry.lastRaceLaps = 0;
        entry.ApplyToSlot(true, *this);
        ++placed;
    };
    // First pass: entries whose class matches the track's filter get the front slots. With three
    // places and entries A, B, C, D of which only B and C match, they take slots 0 and 1, and A
    // gets slot 2 in the second pass.
    for (SeasonEntry& entry : entries) {
        entry.lastRaceOut = false;
        if (!entry.active || placed >= places) {
            entry.currentGridPosition = entry.tempGridPosition = 0;
            entry.controlType = kControlUnplaced;
            continue;
        }
        // A car missing from the vehicle list fails the filter, but can still fill a free place
        // afterwards.
        const VehicleInfo* info = filter ? VehicleOf(entry.vehicleFile) : nullptr;
        if (!filter || (info && strcasestr(info->classes, filter)))
            place(entry);
        else
            entry.controlType = kControlUnplaced;
    }
    // Second pass: leftover places go to active entries the filter turned down, in entry order.
    // The limit is tested for each entry because place() raises the count.
    for (SeasonEntry& entry : entries)
        if (placed < places && entry.active && entry.controlType == kControlUnplaced)
            place(entry);

    player.lastRaceOut = false;
    player.lastRaceLaps = 0;
    // The player takes the slot right after the last opponent, which is known only once both
    // passes are done.
    player.tempGridPosition = placed;
    player.controlType = kControlPlayer;
    player.ApplyToSlot(true, *this);

    // Stores the number really placed, which can be below the number asked for.
    gPlayerFile.Mode(pf::Opponents, kModeChampionship).Set(placed);
    // No car of an earlier session stays behind the player's.
    for (int slot = placed + 1; slot < FieldServices::kDriverSlots; ++slot)
        FieldServices::SetController(FieldServices::GetSlot(slot), kControllerNone, false);

    gPlayerFile.ApplyRaceDistance(0.0f);
    gPlayerFile[pf::RaceSession].Set(raceSession);
    gPlayerFile[pf::DriverName].Set(player.name.c_str());
    // The car is written back because changeCar may have replaced it.
    gPlayerFile[pf::VehicleFile].Set(player.vehicleFile.c_str());
    gPlayerFile[pf::ProfileVehicleFile].Set(player.vehicleFile.c_str());
    return placed;
}

int Season::GetMaxVehicles() const
{
    int smallest = kUnlimitedOpponents;
    // Lets the first limit replace the starting 103 even when it is larger: a lone 120 gives 120,
    // while 40 and 26 give 26.
    bool found = false;
    for (const SeasonTrack& track : tracks) {
        const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(track.raceId.c_str());
        const ConfigNode* limit = race ? race->FindChild("Max Vehicles") : nullptr;
        // A track without a limit is passed over here; the default of 20 applies only in
        // PlaceField.
        if (!limit)
            continue;
        // Saturating keeps a number too large for an int from being converted out of range; text
        // without a number reads as 0.
        const int value = SaturateToInt32(std::atof(limit->GetValue()));
        smallest = found ? std::min(smallest, value) : value;
        found = true;
    }
    return smallest;
}

} // namespace tarn
