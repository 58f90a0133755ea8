// The static instance grid: building it from the static instances' extent and vertices,
// and walking the cells under a view's frustum.
#include "Engine/cubeStaticGrid.h"

#include <algorithm>
#include <cmath>

#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

// Opening bound for the minimum and maximum searches below: the low side starts at plus this value
// and the high side at minus it, so the first ordinary coordinate replaces both.
constexpr float kExtentStart = 999999995904.0f;
constexpr int kCells = cubeStaticGrid::kCellsPerSide;

// The unclamped cell coordinate of a value, kept within a few cells of the grid so that
// far values cannot overflow the integer; with no extent everything is in cell 0.
int RawIndex(float value, float minimum, float size)
{
    // Written as a negated comparison so that a NaN size also ends up in cell 0 and never reaches
    // the division.
    if (!(size > 0.0f))
        return 0;
    const float t = (value - minimum) / size;
    // std::clamp passes a NaN through, and converting one to int is undefined.
    if (std::isnan(t))
        return 0;
    // The conversion truncates toward zero, so a value less than one cell before the minimum still
    // counts as cell 0. With minimum 0 and size 10, -5 gives 0, -15 gives -1 and 95 is clamped to
    // 5.
    return static_cast<int>(std::clamp(t, -2.0f, static_cast<float>(kCells + 1)));
}

template <typename Visit>
void ForEachWorldCorner(cubeInstance* instance, Visit visit)
{
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        geometry->UpdateWorldBox(nullptr);
        for (const float* corner : geometry->worldBox)
            visit(corner);
    }
}

// Whether a drawn geometry of the instance has a vertex, as stored in the mesh, in cell
// (i, j).
bool HasVertexIn(const cubeStaticGrid& grid, cubeInstance* instance, int i, int j)
{
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (geometry->flags & kGeometryNotDrawn)
            continue;
        // One vertex inside the cell is enough, so the scan stops at the first match and costs the
        // most for cells that turn out to hold none.
        const int count = geometry->GetVertexCount();
        for (int n = 0; n < count; ++n) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            geometry->GetVertexPosition(n, &x, &y, &z);
            if (grid.CellIndex(x, 0) == i && grid.CellIndex(z, 2) == j)
                return true;
        }
    }
    return false;
}

} // namespace

int cubeStaticGrid::CellIndex(float value, int axis) const
{
    const int raw = axis == 0 ? RawIndex(value, minimum[0], cellSizeX) : RawIndex(value, minimum[2], cellSizeZ);
    // Only the upper end is capped: the far edge of the extent gives raw index 4 and becomes 3,
    // while values well before the minimum stay negative. Callers that index cells with the result
    // must bound it at 0 themselves.
    return std::min(kCells - 1, raw);
}

void cubeScene::BuildStaticGrid()
{
    // An existing grid is kept as it is, so a changed set of static instances shows up only after
    // DestroyStaticGrid and a new build.
    if (grid || staticInstances.GetCount() == 0)
        return;
    float low[3] = {kExtentStart, kExtentStart, kExtentStart};
    float high[3] = {-kExtentStart, -kExtentStart, -kExtentStart};
    for (int s = 0; s < staticInstances.GetCount(); ++s) {
        cubeInstance* instance = staticInstances.GetAt(s);
        // Brought up to date before the world boxes are read; the second pass over the instances
        // relies on this one having done it.
        instance->UpdateTransform();
        ForEachWorldCorner(instance, [&](const float* corner) {
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], corner[k]);
                high[k] = std::max(high[k], corner[k]);
            }
        });
    }
    auto* built = new cubeStaticGrid;
    std::copy(low, low + 3, built->minimum);
    // An extent from -20 to 60 gives cells 20 wide, starting at -20, 0, 20 and 40. Height is not
    // divided: each cell spans the full y range.
    built->cellSizeX = std::fabs(high[0] - low[0]) / static_cast<float>(kCells);
    built->cellSizeZ = std::fabs(high[2] - low[2]) / static_cast<float>(kCells);
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
            // i runs along x and j along z, so cell (2, 1) is element 9. DrawVisibleCells must use
            // the same order.
            cubeGridCell& cell = built->cells[i * kCells + j];
            const float from[3] = {low[0] + static_cast<float>(i) * built->cellSizeX, low[1],
                                   low[2] + static_cast<float>(j) * built->cellSizeZ};
            const float to[3] = {from[0] + built->cellSizeX, high[1], from[2] + built->cellSizeZ};
            for (int k = 0; k < 3; ++k) {
                cell.minimum[k] = from[k];
                cell.maximum[k] = to[k];
                cell.centre[k] = (from[k] + to[k]) * 0.5f;
            }
            cell.radius = std::sqrt(cubeMath::DistanceSquared(cell.centre, cell.maximum));
            // Bits 0, 1 and 2 of c choose the far side in x, y and z; corner 5 is far in x and z
            // and low in y.
            for (int c = 0; c < 8; ++c) {
                cell.corners[c][0] = (c & 1) ? to[0] : from[0];
                cell.corners[c][1] = (c & 2) ? to[1] : from[1];
                cell.corners[c][2] = (c & 4) ? to[2] : from[2];
            }
            // The normals point out of the cell, so a point inside gives no positive result. For x
            // from 0 to 20, x = 25 gives 25 - 20 = 5 on the second plane and is outside.
            const float planes[6][4] = {{-1, 0, 0, from[0]}, {1, 0, 0, -to[0]}, {0, -1, 0, from[1]},
                                        {0, 1, 0, -to[1]},   {0, 0, -1, from[2]}, {0, 0, 1, -to[2]}};
            std::copy(&planes[0][0], &planes[0][0] + 24, &cell.planes[0][0]);
        }
    }

    for (int s = 0; s < staticInstances.GetCount(); ++s) {
        cubeInstance* instance = staticInstances.GetAt(s);
        float footLow[2] = {kExtentStart, kExtentStart};
        float footHigh[2] = {-kExtentStart, -kExtentStart};
        ForEachWorldCorner(instance, [&](const float* corner) {
            footLow[0] = std::min(footLow[0], corner[0]);
            footHigh[0] = std::max(footHigh[0], corner[0]);
            footLow[1] = std::min(footLow[1], corner[2]);
            footHigh[1] = std::max(footHigh[1], corner[2]);
        });
        if (instance->geometries.GetCount() == 0)
            continue;
        // An instance on the far edge of the extent starts in the last cell, not past it,
        // so that it is listed where its vertices are.
        const int iFrom = std::max(0, built->CellIndex(footLow[0], 0));
        const int iTo = built->CellIndex(footHigh[0], 0);
        const int jFrom = std::max(0, built->CellIndex(footLow[1], 2));
        const int jTo = built->CellIndex(footHigh[1], 2);
        bool listed = false;
        for (int i = iFrom; i <= iTo; ++i) {
            for (int j = jFrom; j <= jTo; ++j) {
                PtrList<cubeInstance>& list = built->cells[i * kCells + j].instances;
                // The box range only narrows the candidates; the vertex test decides. The list is
                // searched first, which avoids that scan for an instance already entered.
                if (list.Find(instance) || !HasVertexIn(*built, instance, i, j))
                    continue;
                list.PushBack(instance, false);
                listed = true;
            }
        }
        if (listed && instance->frameStamp == -1)
            instance->frameStamp = 0;
    }
    grid = built;
}

void cubeScene::DestroyStaticGrid()
{
    if (!grid)
        return;
    // The cells merely refer to the instances, which outlive the grid and keep their frame stamps.
    for (cubeGridCell& cell : grid->cells)
        cell.instances.Clear();
    delete grid;
    grid = nullptr;
}

int cubeStaticGrid::DrawVisibleCells(cubeView* view, int32_t counter)
{
    if (!view)
        return 0;
    const float nearDistance = view->nearClip;
    const float farDistance = view->farClip;
    const float th = std::tan(view->fov[0] * 0.5f);
    const float tv = std::tan(view->fov[1] * 0.5f);
    cubeMatrixRecord viewToWorld;
    // The view's transform takes world to view space, so its inverse carries the frustum corners
    // out into the world.
    cubeMath::InvertAffine(&viewToWorld, &view->transform);
    float low[2] = {kExtentStart, kExtentStart};
    float high[2] = {-kExtentStart, -kExtentStart};
    for (int c = 0; c < 8; ++c) {
        // Bit 2 of c picks the far distance and bits 0 and 1 the side. With a 90 degree horizontal
        // field of view th is 1, so at distance 10 the corners lie at x = -10 and 10.
        const float d = (c & 4) ? farDistance : nearDistance;
        const float corner[3] = {((c & 1) ? d : -d) * th, ((c & 2) ? d : -d) * tv, d};
        float world[3];
        cubeMath::TransformPoint(corner, world, &viewToWorld);
        low[0] = std::min(low[0], world[0]);
        high[0] = std::max(high[0], world[0]);
        low[1] = std::min(low[1], world[2]);
        high[1] = std::max(high[1], world[2]);
    }
    // RawIndex rather than CellIndex, because a footprint wholly past the far edge must give an
    // empty range: raw 5 leaves iFrom at 5 above iTo at 3, where a capped index would draw the
    // last cells.
    const int iFrom = std::max(0, RawIndex(low[0], minimum[0], cellSizeX));
    const int iTo = std::min(kCells - 1, RawIndex(high[0], minimum[0], cellSizeX));
    const int jFrom = std::max(0, RawIndex(low[1], minimum[2], cellSizeZ));
    const int jTo = std::min(kCells - 1, RawIndex(high[1], minimum[2], cellSizeZ));
    const int32_t stamp = counter + 1;
    int drawn = 0;
    if (iTo < iFrom)
        return 0;
    for (int i = iFrom; i <= iTo; ++i) {
        for (int j = jFrom; j <= jTo; ++j) {
            PtrList<cubeInstance>& list = cells[i * kCells + j].instances;
            for (int n = 0; n < list.GetCount(); ++n) {
                cubeInstance* instance = list.GetAt(n);
                // An instance listed in several cells is drawn from the first one visited. With
                // counter 7 the stamp is 8, so later cells skip it; the next pass needs a higher
                // counter, or everything already stamped is skipped.
                if (instance->frameStamp >= stamp)
                    continue;
                instance->frameStamp = stamp;
                cubeView::DrawInstance(instance, view);
                ++drawn;
            }
        }
    }
    return drawn;
}

} // namespace tarn
