#pragma once
// The static instance grid: the ground-plane extent of a scene's static instances cut
// into 4 x 4 cells, each listing the static instances that have a drawn vertex in it.
// A view then draws the static instances of only the cells its frustum's footprint
// covers, each instance once per pass through the frame stamp it carries.
#include <cstdint>

#include "Framework/PtrList.h"

namespace tarn {

class cubeInstance;
class cubeView;

struct cubeGridCell {
    float minimum[3] = {};
    float maximum[3] = {};
    float centre[3] = {};
    float radius = 0.0f;
    float planes[6][4] = {};
    float corners[8][3] = {};
    PtrList<cubeInstance> instances; // not owned
};

class cubeStaticGrid {
public:
    static constexpr int kCellsPerSide = 4;

    // Hands the instances of the cells under the view's frustum to the per-instance draw,
    // each once for the pass numbered by counter + 1; returns how many were handed on.
    int DrawVisibleCells(cubeView* view, int32_t counter);

    // The cell index of a coordinate along x (axis 0) or z (axis 2), not above 3; with no
    // extent along that axis everything is in cell 0.
    int CellIndex(float value, int axis) const;

    int32_t cellsPerSide = kCellsPerSide;
    float minimum[3] = {};
    float cellSizeX = 0.0f;
    float cellSizeZ = 0.0f;
    cubeGridCell cells[kCellsPerSide * kCellsPerSide];
};

} // namespace tarn
