// The vehicle list's ground points and their cells: a counting sort of the entries by
// cell, taken once for each time the cars moved.
#include "App/Source/World/groundpoints.h"

#include <algorithm>
#include <cmath>

#include "App/Source/World/slot.h"

namespace tarn {

void ListGroundPoints::Take(Slot* const* list, int count)
{
    count_ = std::clamp(count, 0, kCapacity);
    cells_ = false;
    float lowX = 0.0f;
    float highX = 0.0f;
    float lowZ = 0.0f;
    float highZ = 0.0f;
    for (int i = 0; i < count_; ++i) {
        const Vec3 p = list[i] ? list[i]->GetVehicle().GetPosition() : Vec3();
        points_[i] = Point{list[i], p.x, p.z};
    }
    for (int i = 0; i < count_; ++i) {
        const Point& p = points_[i];
        // A car off every map (not finite), or an entry that names no slot, leaves the
        // search to offer every entry.
        if (!p.slot || !std::isfinite(p.x) || !std::isfinite(p.z))
            return;
        lowX = i == 0 ? p.x : std::min(lowX, p.x);
        highX = i == 0 ? p.x : std::max(highX, p.x);
        lowZ = i == 0 ? p.z : std::min(lowZ, p.z);
        highZ = i == 0 ? p.z : std::max(highZ, p.z);
    }
    if (count_ == 0)
        return;

    // Cells of the usual size, larger when the field spreads over more than the most cells.
    const float spread = std::max(highX - lowX, highZ - lowZ);
    cellSize_ = std::max(kCellSize, spread / static_cast<float>(kMaxSide - 1));
    originX_ = lowX;
    originZ_ = lowZ;
    columns_ = std::min(static_cast<int>((highX - lowX) / cellSize_) + 1, kMaxSide);
    rows_ = std::min(static_cast<int>((highZ - lowZ) / cellSize_) + 1, kMaxSide);

    // A counting sort by cell, entries in index order within each cell. Only the cells in
    // use are cleared: this runs after every step of the cars.
    const int cells = columns_ * rows_;
    int starts[kMaxSide * kMaxSide + 1];
    std::fill(starts, starts + cells + 1, 0);
    int cellOf[kCapacity];
    for (int i = 0; i < count_; ++i) {
        int column = 0;
        int row = 0;
        if (!CellOf(points_[i].x, points_[i].z, column, row))
            return; // the cells cover every point; this only guards the arrays
        cellOf[i] = row * columns_ + column;
        starts[cellOf[i] + 1] += 1;
    }
    for (int c = 0; c < cells; ++c)
        starts[c + 1] += starts[c];
    for (int c = 0; c <= cells; ++c)
        cellStart_[c] = static_cast<uint8_t>(starts[c]);
    for (int i = 0; i < count_; ++i)
        order_[starts[cellOf[i]]++] = static_cast<uint8_t>(i);
    std::fill(rowCells_, rowCells_ + rows_, uint64_t{0});
    std::fill(columnCells_, columnCells_ + columns_, uint64_t{0});
    for (int i = 0; i < count_; ++i) {
        const int column = cellOf[i] % columns_;
        const int row = cellOf[i] / columns_;
        rowCells_[row] |= uint64_t{1} << column;
        columnCells_[column] |= uint64_t{1} << row;
    }
    cells_ = true;
}

bool ListGroundPoints::CellOf(float x, float z, int& column, int& row) const
{
    const float u = (x - originX_) / cellSize_;
    const float v = (z - originZ_) / cellSize_;
    if (!(u >= 0.0f && v >= 0.0f && u < static_cast<float>(columns_) && v < static_cast<float>(rows_)))
        return false;
    column = static_cast<int>(u);
    row = static_cast<int>(v);
    return true;
}

} // namespace tarn
