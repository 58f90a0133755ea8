// Arbitrary bytes as a button holder's first caption, as a menu file of an add-on brings
// it, and as the SeasonRaces texts of tracks ("EventDate", "TrackNameShort", "Location",
// "Category"): the parameters are read within their buffers, every date gives a caption,
// and the calendar order, checked on every triple of tracks, is a strict weak ordering
// that a sort survives. Lines: the first is the caption; each further line is one track's
// date and short name, split at the first "|".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/dynbuttons.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));

    tarn::Options_DynButtonHolder holder;
    holder.ReadParameters(lines[0].c_str());
    Check(holder.GetButtonsPerPage() >= 1);
    Check(holder.GetKind().size() <= 511 && holder.GetButtonType().size() <= 511);

    std::vector<tarn::TrackDate> tracks;
    for (size_t i = 1; i < lines.size() && tracks.size() < 24; ++i) {
        const size_t bar = lines[i].find('|');
        tracks.push_back({lines[i].substr(0, bar), bar == std::string::npos ? "" : lines[i].substr(bar + 1)});
        const std::string caption = tarn::EventDateCaption(tracks.back().eventDate);
        Check(!caption.empty());
    }
    auto less = [](const tarn::TrackDate& a, const tarn::TrackDate& b) { return tarn::CompareTracksByEventDate(a, b); };
    for (const auto& a : tracks) {
        Check(!less(a, a));
        for (const auto& b : tracks) {
            Check(!(less(a, b) && less(b, a)));
            for (const auto& c : tracks) {
                if (less(a, b) && less(b, c))
                    Check(less(a, c));
                if (!less(a, b) && !less(b, a) && !less(b, c) && !less(c, b))
                    Check(!less(a, c) && !less(c, a));
            }
        }
    }
    std::sort(tracks.begin(), tracks.end(), less);
    Check(std::is_sorted(tracks.begin(), tracks.end(), less));
    return 0;
}
