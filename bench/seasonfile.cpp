// Writing and reading back a full season (the player and 103 opponents with 100 recorded
// races each) and a "Career.blt" with 1,000 track records, as every session set-up and
// save does, in a user folder of the run's own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "App/Source/Profile/plrfile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the work the given number of times and returns the middle time, so a few slow runs hardly
// matter. For an even number it takes the upper of the two middle values: of 20 runs, the eleventh
// smallest. At least one run is required.
template <class F>
double MedianMs(int runs, F&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Index 0 stands for the player and gets a different control type from the opponents. The
// remainders vary the results without random numbers, so every run writes the same data: race 25
// of index 3 gets position 9 and 2 points.
void FillEntry(tarn::SeasonEntry& entry, int index)
{
    entry.name = "Driver " + std::to_string(index);
    entry.vehicleFile = "Cars\\Team" + std::to_string(index) + "\\car.veh";
    entry.active = true;
    entry.controlType = index == 0 ? 0 : 1;
    for (int race = 0; race < tarn::SeasonEntry::kMaxRaces; ++race) {
        entry.finishPosition[race] = 1 + (race + index) % 20;
        entry.finishPoints[race] = static_cast<float>((race * 7 + index) % 11);
        entry.categoryFinishPosition[race] = 1 + race % 5;
        entry.categoryFinishPoints[race] = 2.0f;
        entry.eventPosition[race] = 1 + race % 9;
    }
}

} // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorante-bench-season-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The slash matters because the paths below are made by plain joining of strings.
    const std::string user = folder.string() + "/";

    tarn::Career career;
    auto season = std::make_unique<tarn::Season>();
    FillEntry(season->player, 0);
    // Opponents are numbered from 1, as index 0 is the player.
    for (int i = 0; i < tarn::Season::kOpponentCount; ++i)
        FillEntry(season->entries[i], i + 1);
    for (int i = 0; i < 100; ++i)
        season->tracks.push_back({"TRACK" + std::to_string(i), "R" + std::to_string(i)});
    // Hands the season over to the career; the local pointer is empty afterwards, so all filling
    // has to be done before.
    career.SetSeason(std::move(season));
    for (int i = 0; i < 1000; ++i)
        career.stats.trackRecords.push_back(
            {"TRACK" + std::to_string(i), "T" + std::to_string(i) + ".TRK", "CAR" + std::to_string(i % 7), i % 3, i, 80.0f});

    const std::string seasonPath = user + "Championships/Custom/Bench.bch";
    const std::string careerPath = user + tarn::Career::kCareerFileName;
    constexpr int kRuns = 20;
    // The &= still makes its call after an earlier failure, which && would skip, so every run does
    // its full work and one failure is remembered to the end.
    bool ok = true;
    const double writeSeason = MedianMs(kRuns, [&] { ok &= career.WriteSeasonFile(seasonPath, user); });
    // Each run loads into a new Career, so nothing is left from the run before; making and
    // destroying it is part of the time. The file comes from the writes just above.
    const double readSeason = MedianMs(kRuns, [&] {
        tarn::Career reader;
        ok &= reader.LoadSeasonFile(seasonPath);
    });
    const double writeCareer = MedianMs(kRuns, [&] { ok &= career.WriteCareerFile(careerPath); });
    // Reading takes the user folder, whereas writing took the full path of the file.
    const double readCareer = MedianMs(kRuns, [&] {
        tarn::Career reader;
        ok &= reader.ReadCareerFile(user);
    });
    // Asking for the size throws if the file does not exist.
    std::printf("season file (%ju bytes): write %.2f ms, read %.2f ms\n",
                static_cast<uintmax_t>(std::filesystem::file_size(seasonPath)), writeSeason, readSeason);
    std::printf("Career.blt with 1000 track records (%ju bytes): write %.2f ms, read %.2f ms\n",
                static_cast<uintmax_t>(std::filesystem::file_size(careerPath)), writeCareer, readCareer);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return ok ? 0 : 1;
}
