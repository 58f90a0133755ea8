// Speed of the championship standings lists: one fill of a full season (the player and 103
// opponents over 26 teams of four cars, a vehicle list of 104 cars) as driver standings and
// as team standings, each as a share of a 60 Hz frame. A fill reads each entry's car once;
// the team totals are made from those reads.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "App/Source/Menu/racegrid.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/racesetup.h"
#include "BenchSupport.h"
#include "ListBench.h"
#include "support/MenuScreens.h"

namespace {

using namespace tarn;

// Together with kCarsPerTeam this gives 26 * 4 = 104 cars, one for the player and each of the 103
// opponents, so every season entry has a car of its own in the vehicle list.
constexpr int kTeams = 26;
constexpr int kCarsPerTeam = 4;
constexpr double kFrameMs = 1000.0 / 60.0;

// The bare file name is the link between the two data sets: it ends a vehicle's path and is also
// the season entry's vehicleFile, so both must come from here.
std::string CarFile(int n) { return "Car" + std::to_string(n) + ".car"; }

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("standingsfill");
    // Both folders are set before the list screen starts, and the final 1 replaces values
    // inherited from the shell.
    setenv("VORANTE_CONTENT_DIR", (folder + "/content").c_str(), 1);
    setenv("VORANTE_USER_DIR", (folder + "/user").c_str(), 1);
    if (!bench::StartListScreen(folder + "/content"))
        return 1;
    if (gPlayerFile.Create("Bench") != 0) {
        std::fprintf(stderr, "the profile could not be made\n");
        return 1;
    }
    // Integer division groups the cars in fours: cars 0 to 3 go to Team 0, car 103 to Team 25.
    for (int n = 0; n < kTeams * kCarsPerTeam; ++n) {
        auto car = std::make_unique<VehicleInfo>();
        car->filePath = "GameData/Teams/Team" + std::to_string(n / kCarsPerTeam) + "/" + CarFile(n);
        std::snprintf(car->team, sizeof car->team, "Team %d", n / kCarsPerTeam);
        std::snprintf(car->driver[0], sizeof car->driver[0], "Driver %d", n);
        RaceSetup::AppendVehicle(std::move(car));
    }
    auto season = std::make_unique<Season>();
    season->status = Season::kStatusRunning;
    auto enter = [](SeasonEntry& entry, int n) {
        entry.name = "Season Entrant Number " + std::to_string(n);
        entry.vehicleFile = CarFile(n);
        entry.active = true;
        // Scatters the points so that they do not follow entry order: entries 1, 2 and 3 get 37,
        // 74 and 10. As 101 is prime, entries 0 to 100 all differ, and 101 to 103 repeat 0, 37 and
        // 74, which gives a few ties.
        entry.seasonPoints = static_cast<float>((n * 37) % 101);
        entry.pointsPosition = n;
        entry.weightPenalty = n % 30;
    };
    enter(season->player, 0);
    // The player took number 0, so opponents are shifted by one to keep cars and names unique.
    for (int i = 0; i < Season::kOpponentCount; ++i)
        enter(season->entries[i], i + 1);
    // Ownership moves to the career here, so the season has to be filled in before this call.
    gPlayerFile.career.SetSeason(std::move(season));

    bench::ListPage lists;
    if (!lists.Start(false))
        return 1;
    tarn::test::TestScreens& screens = lists.screens;
    Options_GizmoBaseAttributes& set = lists.set;
    Options_Page* page = lists.page;
    auto* list = new Options_SelBoxChampStandings();
    list->SetRect(100, 700, 100, 900);
    list->SetAttributeSet(&set);
    screens.AddGizmoToPage(list, page);
    list->Init();

    const int entries = Season::kOpponentCount + 1;
    for (int kind : {1, 0}) {
        const double ns = bench::NanosecondsPer(20, [&](long n) {
            for (long i = 0; i < n; ++i)
                list->Fill(kind);
        });
        // The row count is that of the last timed fill. A fill of 1 ms would show as 6.0% of the
        // 16.67 ms frame.
        std::printf("standings fill, %s of %d entries (%d rows): %.3f ms, %.1f%% of a 60 Hz frame\n",
                    kind == 1 ? "drivers" : "teams", entries, list->GetRowCount(), ns / 1e6,
                    100.0 * ns / 1e6 / kFrameMs);
    }

    gPlayerFile.career.DropSeason();
    RaceSetup::DestroyVehicleList();
    std::filesystem::remove_all(folder);
    return 0;
}
