#pragma once
// The infield: the ground inside the lap, from the inner walls inward. A car that leaves
// the track on the inside of the lap drives on this ground wherever it goes, so it must
// cover the whole region the walls' foot bounds, edge to edge with the grass beside the
// track, and its triangles must be of a size the height tree searches quickly.
#include <array>
#include <vector>

#include "Circuit.h"

namespace contentgen {

struct InfieldGround {
    // The ring first, in the order given, then the points inside it.
    std::vector<Point> points;
    // Indices into points, each wound so that (b - a) x (c - a) points up.
    std::vector<std::array<int, 3>> triangles;
};

// The lattice spacing of the infield, in the height file and in the scene's mesh alike:
// a few waypoint spacings.
inline double InfieldSpacing(const Circuit& circuit) { return 3.0 * circuit.spacing; }

// The inner walls' foot at each track waypoint, in the lap's order: the grass's edge on
// the lap's inner side, lowered by drop.
std::vector<Point> InfieldRing(const Circuit& circuit, const PathLayout& layout, double drop);

// Covers the region a ring of points bounds with triangles: the ring's own points along
// its edge and a lattice of points about spacing apart inside, each inner point at a
// height blended from the ring's. Throws assetwriter::WriteError when the ring is not
// the edge of one simple region that the triangles can follow exactly.
InfieldGround FillInfield(const std::vector<Point>& ring, double spacing);

} // namespace contentgen
