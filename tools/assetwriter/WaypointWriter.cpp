// The waypoint file writer. Numbers are written with fixed decimals so that one track
// always gives the same text.
#include "assetwriter/WaypointWriter.h"

#include <cstdio>

namespace assetwriter {

// Writes the sections in a fixed order: feature counts, grid, pits with their garages, lap
// figures, then the waypoints. Grid, pit and waypoint counts come from the lists, while pitlanes
// and garagespots are stored as given.
std::string WaypointFileText(const WaypointFile& file)
{
    std::string out;
    char line[256];
    // Each call formats into the shared buffer and then appends it. Text beyond 255 characters is
    // cut, so a new format should stay short. Sizes are cast to int to match %d.
    auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof(line), format, values...);
        out += line;
    };
    add("[Features]\npitlanes=%d\nstartinggrid=%d\npitspots=%d\ngaragespots=%d\n\n", file.pitLanes,
        static_cast<int>(file.grid.size()), static_cast<int>(file.pits.size()), file.garageSpots);
    out += "[GRID]\n";
    for (size_t n = 0; n < file.grid.size(); ++n) {
        const WpSpot& s = file.grid[n];
        add("GridIndex=%d\nPos=(%.4f,%.4f,%.4f)\nOri=(%.6f,%.6f,%.6f)\n", static_cast<int>(n), s.position.x,
            s.position.y, s.position.z, s.angles.x, s.angles.y, s.angles.z);
    }
    out += "\n[PITS]\n";
    for (size_t n = 0; n < file.pits.size(); ++n) {
        const WpSpot& p = file.pits[n];
        add("TeamIndex=%d\nPitPos=(%.4f,%.4f,%.4f)\nPitOri=(%.6f,%.6f,%.6f)\n", static_cast<int>(n), p.position.x,
            p.position.y, p.position.z, p.angles.x, p.angles.y, p.angles.z);
        // Garages are matched to pits by index, and the list may be shorter; a pit beyond its end
        // simply gets no garage lines.
        if (n >= file.garages.size())
            continue;
        for (size_t place = 0; place < file.garages[n].size(); ++place) {
            const WpSpot& g = file.garages[n][place];
            const int at = static_cast<int>(place);
            // The place number within the pit's own list starts both lines, counting from 0 for
            // each pit.
            add("GarPos=(%d,%.4f,%.4f,%.4f)\nGarOri=(%d,%.6f,%.6f,%.6f)\n", at, g.position.x, g.position.y,
                g.position.z, at, g.angles.x, g.angles.y, g.angles.z);
        }
    }
    out += "\n";
    add("lap_length=%.4f\nsector_1_length=%.4f\nsector_2_length=%.4f\n", file.lapLength, file.sector1, file.sector2);
    add("number_waypoints=%d\n", static_cast<int>(file.nodes.size()));
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        const WpNode& n = file.nodes[i];
        add("wp_pos=(%.4f,%.4f,%.4f)\n", n.position.x, n.position.y, n.position.z);
        add("wp_perp=(%.6f,%.6f,%.6f)\n", n.perpendicular.x, n.perpendicular.y, n.perpendicular.z);
        // The left and right widths are written twice, filling all four values.
        add("wp_width=(%.3f,%.3f,%.3f,%.3f)\n", n.leftWidth, n.rightWidth, n.leftWidth, n.rightWidth);
        // The first two values are the widths plus 1, so a left width of 5 gives 6.000; the last
        // two are fixed.
        add("wp_dwidth=(%.3f,%.3f,2.000,2.000)\n", n.leftWidth + 1.0f, n.rightWidth + 1.0f);
        add("wp_path=(%.3f,%.3f)\n", n.dryLine, n.wetLine);
        add("wp_score=(%d,%.4f)\n", static_cast<int>(i), n.lapDistance);
        add("wp_branchID=(%d)\n", n.pathId);
        out += "wp_galpha=(1.0)\n";
        // The links are written as stored, without a check that they name existing nodes.
        add("wp_ptrs=(%d,%d,%d)\n", n.previous, n.next, n.branch);
    }
    out += "\n";
    return out;
}

} // namespace assetwriter
