/*
 * Sorts collision entries into square cells on the x/z plane, so that a query reads the cells its
 * circle covers and not the whole track. CoverOf turns a circle into a range of cells, and
 * inserting, moving, removing and querying all go through it, so they agree on the cells; what
 * reaches past the grid is listed in one overflow cell as well. The cells' lists are chains of
 * chunks from one shared pool. Build lays out the cells from the track scene, and until it
 * succeeds the overflow cell takes everything. All state sits in gGrid, without locking.
 */
#include "App/Source/World/searchgrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// An entry's footprint as it was when the entry was last put in the grid; height plays no part in
// choosing cells.
struct Circle {
    float x, z, radius;
};

// A fixed run of list items. The links are pool indices and hold nothing useful until Append sets
// them; in a chunk given back, only `next` counts.
struct Chunk {
    CollisionEntry* items[SearchGridList::kChunkItems];
    int32_t next, prev;
};

struct GridState {
    // nx * nz cells, with all of one ix next to each other: cell (ix, iz) is at ix * nz + iz.
    SearchGridCell* cells = nullptr;
    SearchGridCell overflow;
    // The circles by gridSlot. Slots below slotsUsed have been handed out at least once, and those
    // given back wait in freeSlots, which is used as a stack.
    Circle* slots = nullptr;
    int32_t slotsUsed = 0;
    int32_t slotCapacity = 0;
    int32_t* freeSlots = nullptr;
    int32_t freeCount = 0;
    int32_t freeCapacity = 0;
    float originX = 0.0f, originZ = 0.0f;
    float invCellX = 1.0f / SearchGrid::kCellSize, invCellZ = 1.0f / SearchGrid::kCellSize;
    float cellSize = SearchGrid::kCellSize;
    int32_t nx = 0, nz = 0;
    // The stamp of the query now running. Both kinds of query share it, since an entry has one
    // queryStamp for both.
    int32_t queryCounter = 0;
    // One bit a cell, set while its moving or resting list holds an entry: the objects'
    // query reads only the cells that hold some, and most cells round a car hold none.
    uint64_t* holdsObjects = nullptr;
    int64_t objectCellsRead = 0;
    // The lists' chunks: those never handed out lie past `chunksCarved`, those given back
    // are linked through `next` from `freeChunk`.
    Chunk* chunks = nullptr;
    int32_t chunkCapacity = 0;
    int32_t chunksCarved = 0;
    int32_t chunksInUse = 0;
    int32_t freeChunk = SearchGridList::kNoChunk;
};

GridState gGrid;

constexpr int32_t kInitialChunks = 256;

// Grows the pool so that at least `wanted` chunks are free; false when memory runs out.
// The chunks move: lists hold their indices, never their addresses.
bool ReserveChunks(int32_t wanted)
{
    // Counts the chunks given back as well as those past chunksCarved, as TakeChunk can hand out
    // either.
    const int32_t free = gGrid.chunkCapacity - gGrid.chunksInUse;
    if (free >= wanted)
        return true;
    const int64_t needed = static_cast<int64_t>(gGrid.chunksInUse) + wanted;
    // At least doubles, so that repeated growth stays rare. With 250 of 256 chunks in use and 20
    // wanted, 270 are needed and the pool grows to 512.
    const int64_t next = std::max<int64_t>({needed, int64_t{2} * gGrid.chunkCapacity, kInitialChunks});
    if (next > INT32_MAX)
        return false;
    Chunk* grown = new (std::nothrow) Chunk[static_cast<size_t>(next)];
    if (!grown)
        return false;
    // Chunks past chunksCarved hold nothing yet, so they are not copied. The free chain survives
    // the move because it too is made of indices.
    std::copy(gGrid.chunks, gGrid.chunks + gGrid.chunksCarved, grown);
    delete[] gGrid.chunks;
    gGrid.chunks = grown;
    gGrid.chunkCapacity = static_cast<int32_t>(next);
    return true;
}

// Prefers a chunk given back to a fresh one. Growing the pool here moves every chunk, so a pointer
// or reference into gGrid.chunks must not be kept across this call. The links come back unset;
// Append fills them in.
int32_t TakeChunk()
{
    int32_t chunk = gGrid.freeChunk;
    if (chunk != SearchGridList::kNoChunk) {
        gGrid.freeChunk = gGrid.chunks[chunk].next;
    } else {
        if (gGrid.chunksCarved == gGrid.chunkCapacity && !ReserveChunks(1))
            return SearchGridList::kNoChunk;
        chunk = gGrid.chunksCarved++;
    }
    ++gGrid.chunksInUse;
    return chunk;
}

// Overwrites `next` for the free chain, so a caller must have read that link first if it still
// needs it; `prev` is left alone.
void GiveBackChunk(int32_t chunk)
{
    gGrid.chunks[chunk].next = gGrid.freeChunk;
    gGrid.freeChunk = chunk;
    --gGrid.chunksInUse;
}

// Every list forgets its chunks at once; the pool keeps its memory for the next session.
void EmptyPool()
{
    gGrid.chunksCarved = 0;
    gGrid.chunksInUse = 0;
    gGrid.freeChunk = SearchGridList::kNoChunk;
}

// Calls visit(entry) for the list's entries in order. The count is read afresh at every
// step and the chunk by its index, so that a visit may take entries out of this list or
// add to it (a car's contact sets a resting cone moving), as with a plain array.
template <typename Visit>
void ForEachInList(const SearchGridList& list, Visit&& visit)
{
    int32_t chunk = list.first;
    int offset = 0;
    for (uint16_t i = 0; i < list.count; ++i, ++offset) {
        // The step to the next chunk waits until the loop test has shown that another entry
        // exists, so a list that ends exactly at a chunk's end does not follow its closing
        // kNoChunk.
        if (offset == SearchGridList::kChunkItems) {
            chunk = gGrid.chunks[chunk].next;
            offset = 0;
        }
        visit(gGrid.chunks[chunk].items[offset]);
    }
}

// The cells' lists own no memory: their chunks are the pool's.
void FreeCells()
{
    delete[] gGrid.cells;
    gGrid.cells = nullptr;
    delete[] gGrid.holdsObjects;
    gGrid.holdsObjects = nullptr;
    gGrid.nx = gGrid.nz = 0;
}

// Words needed for one bit a cell, rounded up: 64 cells take one word, 65 take two.
size_t ObjectWords(int32_t cells) { return (static_cast<size_t>(cells) + 63) / 64; }

bool HoldsObjects(int32_t ix, int32_t iz)
{
    // With nz = 40, cell (2, 3) is number 83, which is bit 19 of word 1.
    const int32_t n = ix * gGrid.nz + iz;
    return (gGrid.holdsObjects[n / 64] >> (n % 64)) & 1u;
}

// The cell's bit from its lists, after one of them changed.
void NoteObjects(int32_t ix, int32_t iz)
{
    const int32_t n = ix * gGrid.nz + iz;
    const SearchGridCell& cell = gGrid.cells[n];
    const uint64_t bit = uint64_t{1} << (n % 64);
    // Static entries don't count: QueryObjects, which reads these bits, has no use for them.
    if (cell.lists[SearchGridCell::kMoving].count != 0 || cell.lists[SearchGridCell::kResting].count != 0)
        gGrid.holdsObjects[n / 64] |= bit;
    else
        gGrid.holdsObjects[n / 64] &= ~bit;
}

// Doubles an array of n items to 2n (32 at first); false when memory runs out.
template <typename T>
bool Grow(T*& array, int32_t& capacity)
{
    const int32_t next = capacity == 0 ? SearchGrid::kInitialSlots : capacity * 2;
    T* grown = new (std::nothrow) T[static_cast<size_t>(next)];
    if (!grown)
        return false;
    // The whole old capacity is copied, which is right because callers grow an array only when it
    // is full.
    std::copy(array, array + capacity, grown);
    delete[] array;
    array = grown;
    capacity = next;
    return true;
}

// Records the circle and returns its index, reusing a slot given back before taking a new one.
// Returns kNotInGrid when memory runs out, and then nothing has changed.
int32_t TakeSlot(float x, float z, float radius)
{
    int32_t slot;
    if (gGrid.freeCount > 0) {
        slot = gGrid.freeSlots[--gGrid.freeCount];
    } else {
        if (gGrid.slotsUsed == gGrid.slotCapacity && !Grow(gGrid.slots, gGrid.slotCapacity))
            return CollisionEntry::kNotInGrid;
        slot = gGrid.slotsUsed++;
    }
    gGrid.slots[slot] = Circle{x, z, radius};
    return slot;
}

// The array of free slots grows on its own, apart from the circles, so giving a slot back can need
// memory too.
void FreeSlot(int32_t slot)
{
    if (gGrid.freeCount == gGrid.freeCapacity && !Grow(gGrid.freeSlots, gGrid.freeCapacity))
        return; // the slot is lost for the session; nothing else is
    gGrid.freeSlots[gGrid.freeCount++] = slot;
}

// An index along one axis: truncated toward zero, clamped into 0..n-1, and whether it
// was clamped.
int32_t AxisIndex(float coordinate, float origin, float inverse, int32_t n, bool& outside)
{
    const float t = (coordinate - origin) * inverse;
    // Truncation sends -0.4 to cell 0, so a coordinate less than one cell below the origin counts
    // as inside. From -1 down the index is still 0 but `outside` is set. The negated test also
    // catches a NaN, which would otherwise reach the cast to an integer.
    if (!(t > -1.0f)) { // below the first cell, or not a number
        outside = true;
        return 0;
    }
    if (t >= static_cast<float>(n)) {
        outside = true;
        return n - 1;
    }
    return static_cast<int32_t>(t);
}

// Visits the range with both ends included, x outermost. It leaves out the overflow cell, so each
// caller has to deal with cover.outside itself.
template <typename Visit>
void ForEachCoveredCell(const SearchGrid::Cover& cover, Visit&& visit)
{
    for (int32_t ix = cover.ix0; ix <= cover.ix1; ++ix)
        for (int32_t iz = cover.iz0; iz <= cover.iz1; ++iz)
            visit(gGrid.cells[ix * gGrid.nz + iz], ix, iz);
}

// Puts the entry into the given list of each covered cell. The moving and resting lists share the
// one gridSlot, so an entry that already has a slot is ignored, whichever list it is in.
void Insert(CollisionEntry* entry, int list)
{
    if (!entry || entry->gridSlot != CollisionEntry::kNotInGrid)
        return;
    const float x = entry->position[0], z = entry->position[2], r = entry->radius;
    const int32_t slot = TakeSlot(x, z, r);
    if (slot == CollisionEntry::kNotInGrid) {
        TRACE(1, "SearchGrid: no memory for another entry");
        return;
    }
    // From here on the slot's circle, not the entry's position, says which cells list the entry;
    // Remove depends on that.
    entry->gridSlot = slot;
    const SearchGrid::Cover cover = SearchGrid::CoverOf(x, z, r);
    // The cars move from cell to cell all race long, each into lists that may want a
    // chunk: when the pool runs short it grows by room for the whole field (and the
    // safety car) with this entry's footprint, so that every car can stand in fresh
    // cells at once and the race's frames find their chunks there.
    const int32_t cells = (cover.ix1 - cover.ix0 + 1) * (cover.iz1 - cover.iz0 + 1) + (cover.outside ? 1 : 0);
    if (gGrid.chunkCapacity - gGrid.chunksInUse < cells) {
        // With 22 active cars and a footprint of 4 cells, the field is 23 and the pool is asked
        // for 4 * 24 = 96 free chunks. A resting entry asks for its own footprint only.
        const int32_t field = list == SearchGridCell::kMoving ? std::clamp(gDynMan.GetActiveCount() + 1, 0, 1024) : 0;
        // If there is no memory for the whole field, room for this entry alone is tried. Should
        // that fail too, Append reports it list by list.
        if (!ReserveChunks(cells * (field + 1)))
            ReserveChunks(cells);
    }
    ForEachCoveredCell(cover, [&](SearchGridCell& cell, int32_t ix, int32_t iz) {
        cell.lists[list].Append(entry);
        // Must follow the Append, since the bit is worked out from the list counts. The overflow
        // cell has no bit: queries that reach outside read it in any case.
        NoteObjects(ix, iz);
    });
    if (cover.outside)
        gGrid.overflow.lists[list].Append(entry);
}

// The list has to be the one the entry was inserted into: nothing here checks it, and the slot is
// given back whether or not the entry was found. An entry that is not in the grid is ignored.
void Remove(CollisionEntry* entry, int list)
{
    if (!entry || entry->gridSlot < 0 || entry->gridSlot >= gGrid.slotsUsed)
        return;
    // Where it was inserted, not where it is now.
    const Circle circle = gGrid.slots[entry->gridSlot];
    const SearchGrid::Cover cover = SearchGrid::CoverOf(circle.x, circle.z, circle.radius);
    ForEachCoveredCell(cover, [&](SearchGridCell& cell, int32_t ix, int32_t iz) {
        cell.lists[list].Remove(entry);
        NoteObjects(ix, iz);
    });
    if (cover.outside)
        gGrid.overflow.lists[list].Remove(entry);
    FreeSlot(entry->gridSlot);
    entry->gridSlot = CollisionEntry::kNotInGrid;
}

// `outside` has to match as well: clamping can give two circles the same cells while only one of
// them belongs in the overflow cell.
bool SameCover(const SearchGrid::Cover& a, const SearchGrid::Cover& b)
{
    return a.ix0 == b.ix0 && a.ix1 == b.ix1 && a.iz0 == b.iz0 && a.iz1 == b.iz1 && a.outside == b.outside;
}

// Remove then Append of the same entry: the last entry takes its place and it takes the
// last one's. One the list does not hold is appended, as Append alone would.
void MoveToEnd(SearchGridList& list, CollisionEntry* entry)
{
    int32_t chunk = list.first;
    int offset = 0;
    for (uint16_t i = 0; i < list.count; ++i, ++offset) {
        if (offset == SearchGridList::kChunkItems) {
            chunk = gGrid.chunks[chunk].next;
            offset = 0;
        }
        if (gGrid.chunks[chunk].items[offset] != entry)
            continue;
        // The place of the last entry within the last chunk. Moving B in A B C D gives A D C B,
        // the same order as taking B out and appending it, but no chunk is given back or taken. If
        // the entry is already last, the swap changes nothing.
        CollisionEntry*& last = gGrid.chunks[list.last].items[(list.count - 1) % SearchGridList::kChunkItems];
        gGrid.chunks[chunk].items[offset] = last;
        last = entry;
        return;
    }
    list.Append(entry);
}

// Whether the box's eight corners lie not wholly outside any of the column's four
// vertical planes.
bool BoxTouchesColumn(const float (&box)[8][3], float lowX, float highX, float lowZ, float highZ)
{
    // Each plane as a x + b z + c >= 0.
    const float planes[4][3] = {{1.0f, 0.0f, -lowX}, {-1.0f, 0.0f, highX}, {0.0f, 1.0f, -lowZ}, {0.0f, -1.0f, highZ}};
    // The box is ruled out only when all eight corners lie beyond one and the same plane. This
    // errs towards touching: a slanted box that passes a corner of the column without entering it
    // can still count. For a column from x = 10 to 20, a corner at x = 15 gives 5 for both x
    // planes and so lies inside both.
    for (const auto& p : planes) {
        bool anyInside = false;
        for (const auto& corner : box)
            if (p[0] * corner[0] + p[1] * corner[2] + p[2] >= 0.0f) {
                anyInside = true;
                break;
            }
        if (!anyInside)
            return false;
    }
    return true;
}

// Looks through the instance and then, recursively, its children, stopping at the first active
// geometry whose box touches the column. A parent without active geometry doesn't rule out its
// children.
bool InstanceTouchesColumn(cubeInstance* instance, float lowX, float highX, float lowZ, float highZ)
{
    // The world boxes below are built from instance->world, so the transform has to be brought up
    // to date first.
    instance->UpdateTransform();
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        if (!instance->IsActiveCollisionTarget(g))
            continue;
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        geometry->UpdateWorldBox(&instance->world);
        if (BoxTouchesColumn(geometry->worldBox, lowX, highX, lowZ, highZ))
            return true;
    }
    for (int c = 0; c < instance->children.GetCount(); ++c)
        if (InstanceTouchesColumn(instance->children.GetAt(c), lowX, highX, lowZ, highZ))
            return true;
    return false;
}

// Transforms the instance's local box into world extents.
void WorldBounds(cubeInstance* instance, float low[3], float high[3])
{
    float min[3], max[3];
    GetInstanceBounds(instance, min, max);
    instance->UpdateTransform();
    for (int i = 0; i < 3; ++i) {
        low[i] = FLT_MAX;
        high[i] = -FLT_MAX;
    }
    // An empty or NaN local box leaves low at FLT_MAX and high at -FLT_MAX, so merging it into
    // Build's extents changes nothing.
    if (!(min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2]))
        return;
    // The bits of k choose the corner: k = 5 takes the maximum x, the minimum y and the maximum z.
    // All eight are needed, since after a rotation any of them can be the outermost on a world
    // axis.
    for (int k = 0; k < 8; ++k) {
        const float corner[3] = {(k & 1) ? max[0] : min[0], (k & 2) ? max[1] : min[1], (k & 4) ? max[2] : min[2]};
        float world[3];
        cubeMath::TransformPoint(corner, world, &instance->world);
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], world[i]);
            high[i] = std::max(high[i], world[i]);
        }
    }
}

} // namespace

// Adds at the end, starting a new chunk when the last one is full. On failure it returns false and
// the list is unchanged. It doesn't look for duplicates.
bool SearchGridList::Append(CollisionEntry* entry)
{
    // One more would wrap the 16-bit count to zero and lose track of the chunks.
    if (count == UINT16_MAX) {
        TRACE(1, "SearchGrid: a cell list is full");
        return false;
    }
    const int offset = count % kChunkItems;
    // Offset 0 means either an empty list or a last chunk that is exactly full; both need a new
    // chunk.
    if (offset == 0) {
        const int32_t chunk = TakeChunk();
        if (chunk == kNoChunk) {
            TRACE(1, "SearchGrid: no memory for a cell list");
            return false;
        }
        gGrid.chunks[chunk].next = kNoChunk;
        // In an empty list `last` is kNoChunk, which is just the `prev` a first chunk needs.
        gGrid.chunks[chunk].prev = last;
        if (last == kNoChunk)
            first = chunk;
        else
            gGrid.chunks[last].next = chunk;
        last = chunk;
    }
    gGrid.chunks[last].items[offset] = entry;
    ++count;
    return true;
}

// Fills the gap with the list's last entry, so the cost after the search is constant but the order
// changes: taking B out of A B C D leaves A D C. Removes the first match and returns false if
// there is none.
bool SearchGridList::Remove(const CollisionEntry* entry)
{
    int32_t chunk = first;
    int offset = 0;
    for (uint16_t i = 0; i < count; ++i, ++offset) {
        if (offset == kChunkItems) {
            chunk = gGrid.chunks[chunk].next;
            offset = 0;
        }
        if (gGrid.chunks[chunk].items[offset] != entry)
            continue;
        // Lowered first, so that the count itself gives the last entry's offset. If a chunk held
        // 4, going from 9 entries to 8 would give offset 0: the last entry was alone in its chunk,
        // which is then given back.
        --count;
        const int lastOffset = count % kChunkItems;
        // Has to come before the last chunk is given back, as the entry is read from there.
        gGrid.chunks[chunk].items[offset] = gGrid.chunks[last].items[lastOffset];
        if (lastOffset == 0) {
            const int32_t emptied = last;
            last = gGrid.chunks[emptied].prev;
            if (last == kNoChunk)
                first = kNoChunk;
            else
                gGrid.chunks[last].next = kNoChunk;
            GiveBackChunk(emptied);
        }
        return true;
    }
    return false;
}

// Goes through the whole list even after a match, because ForEachInList has no way to stop early.
bool SearchGridList::Contains(const CollisionEntry* entry) const
{
    bool found = false;
    ForEachInList(*this, [&](const CollisionEntry* item) { found = found || item == entry; });
    return found;
}

// Follows the chain from the first chunk, so the cost grows with i; a loop over a whole list is
// cheaper through ForEachInList.
CollisionEntry* SearchGridList::At(int i) const
{
    if (i < 0 || i >= count)
        return nullptr;
    int32_t chunk = first;
    for (int skipped = i / kChunkItems; skipped > 0; --skipped)
        chunk = gGrid.chunks[chunk].next;
    return gGrid.chunks[chunk].items[i % kChunkItems];
}

// Works backwards along `prev`, because GiveBackChunk overwrites `next`.
void SearchGridList::Free()
{
    while (last != kNoChunk) {
        const int32_t chunk = last;
        last = gGrid.chunks[chunk].prev;
        GiveBackChunk(chunk);
    }
    first = kNoChunk;
    count = 0;
}

// Covers the square round the circle, not the circle itself. With cells of 10 from an origin of 0,
// x = 18 and radius 4 span 14 to 22 and give cells 1 to 2. AxisIndex only ever sets `outside`, so
// one clamped side out of four is enough.
SearchGrid::Cover SearchGrid::CoverOf(float x, float z, float radius)
{
    Cover cover;
    if (gGrid.nx <= 0 || gGrid.nz <= 0) {
        // The index ranges keep their initial values, which must be empty ranges:
        // ForEachCoveredCell would otherwise index cells that don't exist.
        cover.outside = true; // no cells: the overflow cell holds everything
        return cover;
    }
    const float lowX = x - radius, highX = x + radius;
    const float lowZ = z - radius, highZ = z + radius;
    cover.ix0 = AxisIndex(lowX, gGrid.originX, gGrid.invCellX, gGrid.nx, cover.outside);
    cover.ix1 = AxisIndex(highX, gGrid.originX, gGrid.invCellX, gGrid.nx, cover.outside);
    cover.iz0 = AxisIndex(lowZ, gGrid.originZ, gGrid.invCellZ, gGrid.nz, cover.outside);
    cover.iz1 = AxisIndex(highZ, gGrid.originZ, gGrid.invCellZ, gGrid.nz, cover.outside);
    return cover;
}

// Starts a new grid: drops all lists and slots, measures the track and allocates the cells. The
// entries themselves are not touched, and Insert ignores one that still carries a gridSlot, so
// entries carried over need theirs reset to kNotInGrid before they are inserted again.
void SearchGrid::Build()
{
    gGrid.slotsUsed = 0;
    gGrid.freeCount = 0;
    FreeCells();
    gGrid.overflow = SearchGridCell{};
    // Safe only now that the cells and the overflow lists are gone: a surviving list would share
    // its chunks with new ones.
    EmptyPool();

    cubeScene* scene = gVidMan.GetTrackScene();
    const int count = scene ? scene->GetInstanceCount() : 0;
    float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int n = 0; n < count; ++n) {
        cubeInstance* instance = scene->GetInstance(n);
        // Moveable instances don't shape the grid; one that leaves the fixed track's extents is
        // caught by the overflow cell.
        if (!instance || (instance->flags & kInstanceMoveable) || !instance->IsActiveCollisionTarget(0))
            continue;
        float a[3], b[3];
        WorldBounds(instance, a, b);
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], a[i]);
            high[i] = std::max(high[i], b[i]);
        }
    }
    // Also fails when no instance counted, as the extents are then still inverted. The grid stays
    // without cells, and CoverOf sends everything to the overflow cell.
    if (!(low[0] < high[0] && low[1] < high[1] && low[2] < high[2])) {
        Trace::Printf("Could not get extents of scene ... numInstances=%d\n", count);
        return;
    }

    // Tries ever larger cells, and so fewer of them, until the memory suffices.
    for (float size = kCellSize; size <= kMaxCellSize; size += kCellSizeStep) {
        // Rounded up so that the last cell reaches the far edge: 1010 units in cells of 20 give
        // 51. The counts stay in double until the product is known to fit the 32-bit cell index.
        const double nx = std::ceil((static_cast<double>(high[0]) - low[0]) / size);
        const double nz = std::ceil((static_cast<double>(high[2]) - low[2]) / size);
        SearchGridCell* cells = nullptr;
        uint64_t* holds = nullptr;
        if (nx * nz <= static_cast<double>(INT32_MAX)) {
            cells = new (std::nothrow) SearchGridCell[static_cast<size_t>(nx * nz)];
            // The trailing parentheses zero the words, matching the empty lists. Cells and bits
            // are kept both or not at all, as the rest of the code tests only for cells.
            holds = cells ? new (std::nothrow) uint64_t[ObjectWords(static_cast<int32_t>(nx * nz))]() : nullptr;
            if (!holds) {
                delete[] cells;
                cells = nullptr;
            }
        }
        if (cells) {
            gGrid.cells = cells;
            gGrid.holdsObjects = holds;
            gGrid.nx = static_cast<int32_t>(nx);
            gGrid.nz = static_cast<int32_t>(nz);
            gGrid.cellSize = size;
            gGrid.originX = low[0];
            gGrid.originZ = low[2];
            gGrid.invCellX = gGrid.invCellZ = 1.0f / size;
            return;
        }
        if (size + kCellSizeStep <= kMaxCellSize)
            Trace::Printf("Failed to allocate memory for SearchGrid, increasing grid size. This may affect performance.\n");
    }
    // The session goes on with every entry in the overflow cell.
    Trace::Printf("Failed to allocate memory for SearchGrid, and reached max grid size. Game will crash!\n");
}

// Empties all lists but keeps the layout, the pool's memory and the slots. An entry that still has
// its gridSlot comes back into the lists through MoveMoving; InsertMoving and InsertResting would
// ignore it.
void SearchGrid::Clear()
{
    if (gGrid.cells) {
        for (int32_t i = 0; i < gGrid.nx * gGrid.nz; ++i)
            gGrid.cells[i] = SearchGridCell{};
        std::fill_n(gGrid.holdsObjects, ObjectWords(gGrid.nx * gGrid.nz), uint64_t{0});
    }
    gGrid.overflow = SearchGridCell{};
    EmptyPool();
}

void SearchGrid::Destroy()
{
    FreeCells();
    delete[] gGrid.slots;
    delete[] gGrid.freeSlots;
    delete[] gGrid.chunks;
    gGrid = GridState{};
}

// To change an entry between moving and resting, remove it from the one before inserting it into
// the other.
void SearchGrid::InsertMoving(CollisionEntry* entry) { Insert(entry, SearchGridCell::kMoving); }
void SearchGrid::InsertResting(CollisionEntry* entry) { Insert(entry, SearchGridCell::kResting); }
void SearchGrid::RemoveMoving(CollisionEntry* entry) { Remove(entry, SearchGridCell::kMoving); }
void SearchGrid::RemoveResting(CollisionEntry* entry) { Remove(entry, SearchGridCell::kResting); }

// Brings the grid up to date after an entry has moved. While the circle covers the same cells,
// which spares the chunks and the slot, it only goes to the end of its lists; otherwise it is
// taken out and put in again. An entry not yet in the grid is simply inserted.
void SearchGrid::MoveMoving(CollisionEntry* entry)
{
    if (!entry)
        return;
    const int32_t slot = entry->gridSlot;
    if (slot != CollisionEntry::kNotInGrid && slot >= 0 && slot < gGrid.slotsUsed) {
        const Circle was = gGrid.slots[slot];
        const Circle now{entry->position[0], entry->position[2], entry->radius};
        const Cover cover = CoverOf(was.x, was.z, was.radius);
        if (SameCover(cover, CoverOf(now.x, now.z, now.radius))) {
            ForEachCoveredCell(cover, [&](SearchGridCell& cell, int32_t ix, int32_t iz) {
                MoveToEnd(cell.lists[SearchGridCell::kMoving], entry);
                // Needed even though the cells are the same: MoveToEnd appends an entry the list
                // had lost, for instance after Clear, and the bit must then be set.
                NoteObjects(ix, iz);
            });
            if (cover.outside)
                MoveToEnd(gGrid.overflow.lists[SearchGridCell::kMoving], entry);
            gGrid.slots[slot] = now;
            return;
        }
    }
    RemoveMoving(entry);
    InsertMoving(entry);
}

// Takes no slot, so a static entry can't be removed singly and stays until Clear, Build or
// Destroy. If it is inserted twice it is listed twice, but the query stamp still lets a query
// handle it once.
void SearchGrid::InsertStatic(CollisionEntry* entry)
{
    cubeInstance* instance = entry ? entry->GetInstance() : nullptr;
    if (!instance)
        return;
    const Cover cover = CoverOf(entry->position[0], entry->position[2], entry->radius);
    const float size = gGrid.cellSize;
    ForEachCoveredCell(cover, [&](SearchGridCell& cell, int32_t ix, int32_t iz) {
        const float lowX = gGrid.originX + static_cast<float>(ix) * size;
        const float lowZ = gGrid.originZ + static_cast<float>(iz) * size;
        // The bounding circle of a long wall covers many cells it doesn't touch; testing the
        // geometry's boxes keeps it out of those lists. The overflow cell has no column to test
        // against and takes the entry as it is.
        if (InstanceTouchesColumn(instance, lowX, lowX + size, lowZ, lowZ + size))
            cell.lists[SearchGridCell::kStatic].Append(entry);
    });
    if (cover.outside)
        gGrid.overflow.lists[SearchGridCell::kStatic].Append(entry);
}

// Calls ContactWithVehicle once for each moving or resting entry listed in the covered cells,
// except the querying car, and returns how many. There is no distance test here: sharing a cell is
// enough.
int SearchGrid::QueryObjects(Vehicle* querying, float x, float z, float radius)
{
    const int32_t stamp = gGrid.queryCounter;
    int met = 0;
    const auto visit = [&](SearchGridCell& cell) {
        for (int list = SearchGridCell::kMoving; list <= SearchGridCell::kResting; ++list) {
            ForEachInList(cell.lists[list], [&](CollisionEntry* entry) {
                if (entry->queryStamp == stamp)
                    return;
                // Set before the contact, because the contact can move the entry into a list this
                // query has yet to read, where it would otherwise be met again.
                entry->queryStamp = stamp;
                if (list == SearchGridCell::kMoving && entry->object == querying)
                    return;
                entry->ContactWithVehicle(querying);
                ++met;
            });
        }
    };
    const Cover cover = CoverOf(x, z, radius);
    // The bits are read afresh cell by cell: a visit may put an entry into a later cell.
    ForEachCoveredCell(cover, [&](SearchGridCell& cell, int32_t ix, int32_t iz) {
        if (!HoldsObjects(ix, iz))
            return;
        ++gGrid.objectCellsRead;
        visit(cell);
    });
    if (cover.outside)
        visit(gGrid.overflow);
    // Makes every stamp of this query out of date at once, with no need to go back over the
    // entries.
    ++gGrid.queryCounter;
    return met;
}

// Collides the instance with each static entry whose bounding sphere meets the given one, and
// returns how many did. With no querying instance it only counts.
int SearchGrid::QueryStatic(cubeInstance* querying, const float centre[3], float radius)
{
    const int32_t stamp = gGrid.queryCounter;
    int tested = 0;
    const auto visit = [&](SearchGridCell& cell) {
        ForEachInList(cell.lists[SearchGridCell::kStatic], [&](CollisionEntry* entry) {
            if (entry->queryStamp == stamp)
                return;
            entry->queryStamp = stamp;
            const float dx = centre[0] - entry->position[0];
            const float dy = centre[1] - entry->position[1];
            const float dz = centre[2] - entry->position[2];
            const float reach = radius + entry->radius;
            // Compares squares to avoid a root, and spheres that just touch count: radii 3 and 2
            // with offsets 3, 0 and 4 give 25 >= 25. Unlike the choice of cells, this test
            // includes height.
            if (reach * reach >= dx * dx + dy * dy + dz * dz) {
                if (querying)
                    querying->Collide(entry->GetInstance(), 1);
                ++tested;
            }
        });
    };
    const Cover cover = CoverOf(centre[0], centre[2], radius);
    ForEachCoveredCell(cover, [&](SearchGridCell& cell, int32_t, int32_t) { visit(cell); });
    if (cover.outside)
        visit(gGrid.overflow);
    ++gGrid.queryCounter;
    return tested;
}

int32_t SearchGrid::GetCellCountX() { return gGrid.nx; }
int32_t SearchGrid::GetCellCountZ() { return gGrid.nz; }
float SearchGrid::GetCellSize() { return gGrid.cellSize; }
float SearchGrid::GetOriginX() { return gGrid.originX; }
float SearchGrid::GetOriginZ() { return gGrid.originZ; }

// Null outside the grid, and so for any index while there are no cells. The pointer is good only
// until the next Build or Destroy.
const SearchGridCell* SearchGrid::GetCell(int32_t ix, int32_t iz)
{
    if (ix < 0 || iz < 0 || ix >= gGrid.nx || iz >= gGrid.nz)
        return nullptr;
    return &gGrid.cells[ix * gGrid.nz + iz];
}

const SearchGridCell& SearchGrid::GetOverflow() { return gGrid.overflow; }
int32_t SearchGrid::GetSlotCapacity() { return gGrid.slotCapacity; }
// Includes the slots that were given back; subtract GetFreeSlotCount for those still taken.
int32_t SearchGrid::GetSlotsUsed() { return gGrid.slotsUsed; }
int32_t SearchGrid::GetFreeSlotCount() { return gGrid.freeCount; }
int32_t SearchGrid::GetQueryCounter() { return gGrid.queryCounter; }
// A running total that Build and Clear leave alone; Destroy sets it back to zero.
int64_t SearchGrid::GetObjectCellsRead() { return gGrid.objectCellsRead; }
int32_t SearchGrid::GetChunkCapacity() { return gGrid.chunkCapacity; }
int32_t SearchGrid::GetChunksInUse() { return gGrid.chunksInUse; }

} // namespace tarn
