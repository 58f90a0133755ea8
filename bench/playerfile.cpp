// Loading and saving a full player profile: every field of the catalogue with a value of
// its own, in a user folder of the run's own. The load is the whole read the program does
// at each session start (open, parse, set-up); the save formats the text, writes and
// forces it to disk through the temporary file and renames it. The parse and the format
// alone are shown beside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/plrfile.h"

namespace {

using Clock = std::chrono::steady_clock;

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

} // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorante-bench-playerfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);

    tarn::PlayerFile& profile = tarn::gPlayerFile;
    if (profile.Create("Bench") != 0) {
        std::fprintf(stderr, "cannot create the profile\n");
        return 1;
    }
    tarn::PFFieldList& list = profile.GetFieldList();
    for (int i = 0; i < list.GetCount(); ++i) {
        const std::string value = i % 2 ? std::to_string(i % 13) : "0.37";
        list.GetAt(i)->Parse(value.c_str());
    }
    if (profile.Save() != 0) {
        std::fprintf(stderr, "cannot save the profile\n");
        return 1;
    }

    constexpr int kRuns = 50;
    const double load = MedianMs(kRuns, [&] {
        if (profile.Load("Bench") != 0)
            std::abort();
    });
    const double save = MedianMs(kRuns, [&] {
        if (profile.Save() != 0)
            std::abort();
    });
    tarn::PFTextOutput text;
    list.WriteAll(&text);
    const double parse = MedianMs(kRuns, [&] { list.ReadText(text.text.data(), text.text.size()); });
    const double format = MedianMs(kRuns, [&] {
        tarn::PFTextOutput out;
        out.text.reserve(text.text.size());
        list.WriteAll(&out);
    });

    std::printf("fields: %d, file: %zu bytes (median of %d runs)\n", list.GetCount(), text.text.size(), kRuns);
    std::printf("load (open, parse, set-up): %8.3f ms\n", load);
    std::printf("save (format, write, sync, rename): %8.3f ms\n", save);
    std::printf("parse only: %8.3f ms\n", parse);
    std::printf("format only: %8.3f ms\n", format);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
