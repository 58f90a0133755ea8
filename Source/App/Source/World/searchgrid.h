#pragma once
// The search grid: square cells over the ground plane (x, z) of the track scene, each
// holding the collision entries near it, so that a car or a tumbling object asks only
// for what lies around its circle. Every cell keeps three lists: moving loose objects,
// resting loose objects and static scene instances that collide. An entry whose circle
// reaches beyond the grid is also kept in one overflow cell, which every query touching
// the border visits; a session whose scene gave no cells keeps everything there.
#include <cstdint>

namespace tarn {

class cubeInstance;
class CollisionEntry;
class Vehicle;

// One list of a cell. Its entries lie in chunks of kChunkItems taken from the grid's own
// pool, linked first to last with only the last one partly filled; removal moves the
// last entry into the hole, and a chunk left empty goes back to the pool. A car that
// enters a cell no car entered before so takes a chunk the pool kept for the field, and
// the race's frames take nothing from the heap.
struct SearchGridList {
    static constexpr int kChunkItems = 7;
    static constexpr int32_t kNoChunk = -1;
    int32_t first = kNoChunk;
    int32_t last = kNoChunk;
    uint16_t count = 0;

    // False when the list is full or the pool could not grow.
    bool Append(CollisionEntry* entry);
    // False when the entry is not in the list.
    bool Remove(const CollisionEntry* entry);
    bool Contains(const CollisionEntry* entry) const;
    // The entry at position i, first to last (inspection); null past the end.
    CollisionEntry* At(int i) const;
    // Gives the list's chunks back to the pool.
    void Free();
};

struct SearchGridCell {
    enum ListKind { kMoving = 0, kResting = 1, kStatic = 2 };
    SearchGridList lists[3];
};

class SearchGrid {
public:
    static constexpr float kCellSize = 4.0f;
    static constexpr float kCellSizeStep = 2.0f;
    static constexpr float kMaxCellSize = 16.0f;
    static constexpr int32_t kInitialSlots = 32;
    static constexpr int32_t kFreshStamp = 2147483647;

    // The cells of a circle: the index ranges and whether the square reaches outside.
    struct Cover {
        int32_t ix0 = 0, ix1 = -1, iz0 = 0, iz1 = -1;
        bool outside = false;
    };

    // Measures the track scene's static collidable instances and allocates the cells.
    static void Build();
    // Empties every cell's lists and the overflow cell's (session end).
    static void Clear();
    // Frees everything (program exit).
    static void Destroy();

    static void InsertMoving(CollisionEntry* entry);
    static void InsertResting(CollisionEntry* entry);
    static void RemoveMoving(CollisionEntry* entry);
    static void RemoveResting(CollisionEntry* entry);
    // RemoveMoving then InsertMoving (InsertMoving alone for an entry not in the grid):
    // every list ends in the order those two leave it, which decides the order of the
    // contacts. An entry that stays in the cells it was in trades places with the last
    // entry of each of their lists, and no chunk or slot changes hands.
    static void MoveMoving(CollisionEntry* entry);
    static void InsertStatic(CollisionEntry* entry);

    // Every moving and resting entry near the circle meets the vehicle once
    // (CollisionEntry::ContactWithVehicle), the vehicle's own entry excepted; gives how
    // many it met.
    static int QueryObjects(Vehicle* querying, float x, float z, float radius);
    // The querying instance's collision points against every static entry whose sphere
    // meets the query sphere; gives how many were tested.
    static int QueryStatic(cubeInstance* querying, const float centre[3], float radius);

    static Cover CoverOf(float x, float z, float radius);

    // Inspection.
    static int32_t GetCellCountX();
    static int32_t GetCellCountZ();
    static float GetCellSize();
    static float GetOriginX();
    static float GetOriginZ();
    // Null outside the grid.
    static const SearchGridCell* GetCell(int32_t ix, int32_t iz);
    static const SearchGridCell& GetOverflow();
    static int32_t GetSlotCapacity();
    static int32_t GetSlotsUsed();
    static int32_t GetFreeSlotCount();
    static int32_t GetQueryCounter();
    // How many cells' moving and resting lists the objects' queries have read.
    static int64_t GetObjectCellsRead();
    // The list chunks' pool: how many it holds and how many lists use now.
    static int32_t GetChunkCapacity();
    static int32_t GetChunksInUse();
};

} // namespace tarn
