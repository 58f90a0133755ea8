#pragma once
// Where the cars of the vehicle list stand on the ground (x and z), copied into one short
// array and sorted into square cells. Every computer driver looks for the few cars
// nearest to it on every step; with a full field, reading every car for every driver
// cost more than the rest of the drivers' step. The copy stands for the cars until one of
// them moves or the list changes; DynMan::GetListGroundPoints takes it again then.
#include <algorithm>
#include <bit>
#include <cstdint>

namespace tarn {

class Slot;

class ListGroundPoints {
public:
    static constexpr int kCapacity = 105; // the vehicle list's length
    struct Point {
        const Slot* slot = nullptr;
        float x = 0.0f;
        float z = 0.0f;
    };

    // A copy of the first count entries of the list, sorted into cells.
    void Take(Slot* const* list, int count);
    int Count() const { return count_; }
    // How many cells the searches have read the entries of, summed over every search.
    int64_t GetCellsRead() const { return cellsRead_; }
    const Point& operator[](int i) const { return points_[i]; }

    // Calls visit(i) for entries i of the copy, cell by cell in rings round (x, z), and
    // stops once every entry not yet visited lies further from (x, z) than the square
    // root of reachSquared(), which is read again after each ring: the caller keeps the
    // nearest entries and says how near an entry must be to still count. Each entry is
    // visited at most once, in no particular order; a caller that breaks ties between
    // equal distances does so by the entry's index. Without cells (a point not finite, an
    // entry without a slot, or (x, z) off the cells), every entry is visited in index
    // order.
    template <class ReachSquared, class Visit>
    void VisitNear(float x, float z, ReachSquared reachSquared, Visit visit) const;

private:
    static constexpr float kCellSize = 24.0f;
    static constexpr int kMaxSide = 64; // cells along x or z; larger fields take larger cells
    // Rounding of the distances the callers compute: a ring must lie this much further
    // than the reach before the search stops.
    static constexpr float kReachMargin = 0.5f;
    static constexpr float kNoCellsBeyond = 1e30f;

    bool CellOf(float x, float z, int& column, int& row) const;

    Point points_[kCapacity];
    int count_ = 0;
    bool cells_ = false;
    float originX_ = 0.0f;
    float originZ_ = 0.0f;
    float cellSize_ = kCellSize;
    int columns_ = 0;
    int rows_ = 0;
    uint8_t order_[kCapacity] = {};                 // entry indices by cell, then by index
    uint8_t cellStart_[kMaxSide * kMaxSide + 1] = {}; // cell c holds order_[start[c] .. start[c + 1])
    uint64_t rowCells_[kMaxSide] = {};    // bit c of row r: cell (c, r) holds an entry
    uint64_t columnCells_[kMaxSide] = {}; // bit r of column c: the same cell
    mutable int64_t cellsRead_ = 0;
};

template <class ReachSquared, class Visit>
void ListGroundPoints::VisitNear(float x, float z, ReachSquared reachSquared, Visit visit) const
{
    int column = 0;
    int row = 0;
    if (!cells_ || !CellOf(x, z, column, row)) {
        for (int i = 0; i < count_; ++i)
            visit(i);
        return;
    }
    const auto visitCell = [&](int c, int r) {
        ++cellsRead_;
        const int cell = r * columns_ + c;
        for (int k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k)
            visit(order_[k]);
    };
    // Bits low..high of a mask of cells (high < 64).
    const auto span = [](int low, int high) { return (uint64_t{2} << high) - (uint64_t{1} << low); };
    const auto has = [](uint64_t mask, int at) { return (mask >> at & 1) != 0; };
    const int lastRing = columns_ > rows_ ? columns_ : rows_;
    // A ring's cells in the order of its sides: the rows above and below it column by
    // column, then its columns left and right of it row by row. Most cells are empty and the
    // rings of a sparse field reach far past the grid's edges, so the cells to read are
    // picked from the masks of the occupied ones.
    for (int ring = 0; ring <= lastRing; ++ring) {
        if (ring == 0) {
            if (has(rowCells_[row], column))
                visitCell(column, row);
        } else {
            const uint64_t columns = span(std::max(column - ring, 0), std::min(column + ring, columns_ - 1));
            const uint64_t above = row - ring >= 0 ? rowCells_[row - ring] & columns : 0;
            const uint64_t below = row + ring < rows_ ? rowCells_[row + ring] & columns : 0;
            for (uint64_t either = above | below; either != 0; either &= either - 1) {
                const int c = std::countr_zero(either);
                if (has(above, c))
                    visitCell(c, row - ring);
                if (has(below, c))
                    visitCell(c, row + ring);
            }
            const uint64_t rows = span(std::max(row - ring + 1, 0), std::min(row + ring - 1, rows_ - 1));
            const uint64_t left = column - ring >= 0 ? columnCells_[column - ring] & rows : 0;
            const uint64_t right = column + ring < columns_ ? columnCells_[column + ring] & rows : 0;
            for (uint64_t either = left | right; either != 0; either &= either - 1) {
                const int r = std::countr_zero(either);
                if (has(left, r))
                    visitCell(column - ring, r);
                if (has(right, r))
                    visitCell(column + ring, r);
            }
        }
        // Every cell outside the rings so far lies at least this far from (x, z): the
        // distance to the nearest side of the rings' square that has cells beyond it.
        float cleared = kNoCellsBeyond;
        if (column - ring > 0)
            cleared = std::min(cleared, x - (originX_ + static_cast<float>(column - ring) * cellSize_));
        if (column + ring < columns_ - 1)
            cleared = std::min(cleared, originX_ + static_cast<float>(column + ring + 1) * cellSize_ - x);
        if (row - ring > 0)
            cleared = std::min(cleared, z - (originZ_ + static_cast<float>(row - ring) * cellSize_));
        if (row + ring < rows_ - 1)
            cleared = std::min(cleared, originZ_ + static_cast<float>(row + ring + 1) * cellSize_ - z);
        if (cleared == kNoCellsBeyond)
            return;
        cleared -= kReachMargin;
        if (cleared > 0.0f && reachSquared() < cleared * cleared)
            return;
    }
}

} // namespace tarn
