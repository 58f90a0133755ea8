// Arbitrary bytes as a season file and as an official championship: whatever the file
// says, reading it must stay within the season's entries and races. The season read is
// then put on the grid of a synthetic track with a few cars, as at the start of an event:
// its grid positions, race and session numbers come from the file and reach the slots.
#include <cstdint>
#include <string>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "fuzz_files.h"

namespace {

// Three cars, one of them changing at the track, and one track with its race entry, its
// limits and the race list that names it. Made once per run.
void PrepareContent()
{
    static const bool prepared = [] {
        const std::string folder = fuzz_files::ContentFolder("seasonfile-fuzz");
        const char* cars[][2] = {
            {"Alpha", "Driver=\"A\"\nClasses=\"GT Touring\"\nChangeCarAtRace=\"Ring\"\n2ndVEHFile=\"Beta.car\"\n"},
            {"Beta", "Driver=\"B\"\nClasses=\"Saloon\"\nComparativeTime=0\n"},
            {"Gamma", "Driver=\"C\"\nClasses=\"GT\"\nFactoryWeight=2147483647\n"}};
        for (const auto& car : cars) {
            const std::string text = car[1];
            fuzz_files::Write(folder + "GameData/Teams/Fuzz/" + car[0] + ".car",
                              reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
        std::filesystem::create_directories(folder + "GameData/Locations/Ring");
        const std::string track = "SceneFile=Ring.scn\n";
        fuzz_files::Write(folder + "GameData/Locations/Ring/Ring.TRK", reinterpret_cast<const uint8_t*>(track.data()),
                          track.size());
        tarn::RaceSetup::LoadVehicleList();
        tarn::RaceSetup::LoadTrackList();
        ConfigNode* race = gGameDatabase.AddNode("Ring", "", "Fuzz.gdb", gGameDatabase.AddNode("SeasonRaces", "", "Fuzz.gdb", nullptr));
        gGameDatabase.AddNode("Max Vehicles", "6", "Fuzz.gdb", race);
        gGameDatabase.AddNode("AI Vehicle Filter", "Touring", "Fuzz.gdb", race);
        gGameDatabase.AddNode("Qualify Laptime", "90", "Fuzz.gdb", race);
        return true;
    }();
    (void)prepared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    tarn::Career career;
    career.ReadSeasonFile(text);
    if (const tarn::Season* season = career.GetSeason()) {
        // Every value read must be one the season can hold.
        if (season->raceDistanceType < 0 || season->raceDistanceType > 2 || season->weather < 0 ||
            season->weather > 3 || season->flagRules < 0 || season->flagRules > 2)
            __builtin_trap();
    }
    if (!career.GetSeason())
        return 0;

    PrepareContent();
    tarn::gDynMan.ReleaseAllSlots();
    tarn::Career& playerCareer = tarn::gPlayerFile.career;
    playerCareer.Reset();
    playerCareer.ReadSeasonFile(text);
    tarn::Season* season = playerCareer.GetSeason();
    if (!season)
        return 0;
    // The file's own grid positions first, then the event's placement: on the race the
    // file names (often none) and on the race list's first race.
    season->player.ApplyToSlot(true, *season);
    for (const tarn::SeasonEntry& entry : season->entries)
        entry.ApplyToSlot(true, *season);
    season->BuildSceneOrder();
    season->ApplySettings();
    season->tracks = {{"RING", "Ring"}};
    season->BuildSceneOrder();
    season->currentRaceIndex = 0;
    season->ApplySettings();
    if (tarn::gDynMan.CountActiveSlots() > tarn::DynMan::kDriverSlots)
        __builtin_trap();
    playerCareer.Reset();
    return 0;
}
