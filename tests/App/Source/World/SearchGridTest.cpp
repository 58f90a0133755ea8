#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "App/Source/Render/vidman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "SceneFixture.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::AddBoxInstance;
using testing_support::ProgramTest;

namespace {

class SearchGridTest : public ProgramTest {
protected:
    void TearDown() override
    {
        SearchGrid::Destroy();
        ProgramTest::TearDown();
    }

    // Two static colliding boxes give the grid x from -0.5 to 40 and z from -0.5 to 20:
    // 11 x 6 cells of 4 m from (-0.5, -0.5); the far edge along x lies at 43.5.
    void BuildTwoBoxGrid()
    {
        AddBoxInstance(scene_, "WALLA", false, true, 0.0f, 0.0f, 0.0f);
        AddBoxInstance(scene_, "WALLB", false, true, 39.5f, 0.0f, 19.5f);
        AddBoxInstance(scene_, "LOOSE", true, true, 500.0f, 0.0f, 500.0f); // moveable: not measured
        gVidMan.SetTrackScene(&scene_);
        SearchGrid::Build();
    }

    CollisionEntry* Entry(float x, float z, float radius)
    {
        entries_.push_back(std::make_unique<CollisionEntry>());
        CollisionEntry* entry = entries_.back().get();
        entry->position[0] = x;
        entry->position[2] = z;
        entry->radius = radius;
        return entry;
    }

    // The columns whose resting lists hold the entry.
    static std::vector<int> RestingColumns(const CollisionEntry* entry)
    {
        std::vector<int> columns;
        for (int ix = 0; ix < SearchGrid::GetCellCountX(); ++ix)
            for (int iz = 0; iz < SearchGrid::GetCellCountZ(); ++iz)
                if (SearchGrid::GetCell(ix, iz)->lists[SearchGridCell::kResting].Contains(entry)) {
                    columns.push_back(ix);
                    break;
                }
        return columns;
    }

    static bool InOverflow(const CollisionEntry* entry, int list = SearchGridCell::kResting)
    {
        return SearchGrid::GetOverflow().lists[list].Contains(entry);
    }

    static int CellsHolding(const CollisionEntry* entry, int list)
    {
        int n = 0;
        for (int ix = 0; ix < SearchGrid::GetCellCountX(); ++ix)
            for (int iz = 0; iz < SearchGrid::GetCellCountZ(); ++iz)
                n += SearchGrid::GetCell(ix, iz)->lists[list].Contains(entry) ? 1 : 0;
        return n + (InOverflow(entry, list) ? 1 : 0);
    }

    cubeScene scene_;
    std::vector<std::unique_ptr<CollisionEntry>> entries_;
};

TEST_F(SearchGridTest, BuildMeasuresTheStaticCollidingInstancesInFourMetreCells)
{
    BuildTwoBoxGrid();
    EXPECT_EQ(SearchGrid::GetCellCountX(), 11);
    EXPECT_EQ(SearchGrid::GetCellCountZ(), 6);
    EXPECT_FLOAT_EQ(SearchGrid::GetOriginX(), -0.5f);
    EXPECT_FLOAT_EQ(SearchGrid::GetOriginZ(), -0.5f);
    EXPECT_FLOAT_EQ(SearchGrid::GetCellSize(), 4.0f);
}

TEST_F(SearchGridTest, EntriesAtTheEdgesLieInTheBorderColumnsAndTheOverflowCellWhenTheyReachOut)
{
    BuildTwoBoxGrid();
    const struct {
        float x, radius;
        int column;
        bool overflow;
    } cases[] = {
        {42.5f, 1.0f, 10, true},   // reaches exactly to the far edge
        {42.4f, 1.0f, 10, false},  // ends just short of it
        {-2.5f, 2.5f, 0, true},    // more than a cell left of the grid
        {-1.0f, 1.5f, 0, false},   // half a cell out: truncation gives column 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        CollisionEntry* entry = Entry(c.x, 8.0f, c.radius);
        SearchGrid::InsertResting(entry);
        const std::vector<int> columns = RestingColumns(entry);
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(c.x > 20.0f ? columns.back() : columns.front(), c.column);
        EXPECT_EQ(InOverflow(entry), c.overflow);
    }
}

TEST_F(SearchGridTest, AQueryMeetsAnEntryOnceHoweverManyOfItsCellsHoldIt)
{
    BuildTwoBoxGrid();
    // On the corner of four cells (cell borders at 3.5).
    CollisionEntry* entry = Entry(3.5f, 3.5f, 1.0f);
    entry->kind = kKindScenery;
    SearchGrid::InsertResting(entry);
    EXPECT_EQ(CellsHolding(entry, SearchGridCell::kResting), 4);
    EXPECT_EQ(SearchGrid::QueryObjects(nullptr, 3.5f, 3.5f, 2.0f), 1);
    // A query elsewhere misses it; the next query meets it again.
    EXPECT_EQ(SearchGrid::QueryObjects(nullptr, 30.0f, 15.0f, 1.0f), 0);
    EXPECT_EQ(SearchGrid::QueryObjects(nullptr, 3.0f, 3.0f, 0.5f), 1);
}

// The objects' query reads a cell's lists only while they hold an entry: the cells an
// entry enters, moves through and leaves are followed, and the entries met stay the same.
TEST_F(SearchGridTest, AnObjectsQueryReadsOnlyTheCellsThatHoldEntries)
{
    BuildTwoBoxGrid();
    int owner = 0; // not the querying car's: a query from no car passes over entries of no object
    CollisionEntry* resting = Entry(3.5f, 3.5f, 1.0f); // on the corner of four cells
    CollisionEntry* moving = Entry(30.0f, 10.0f, 1.0f); // inside one cell
    resting->object = moving->object = &owner;
    const auto move = [&](float x, float z) {
        moving->position[0] = x;
        moving->position[2] = z;
        SearchGrid::MoveMoving(moving);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        int cellsRead;
        int met;
    } steps[] = {
        {"nothing in the grid", [] {}, 0, 0},
        {"a resting entry over four cells", [&] { SearchGrid::InsertResting(resting); }, 4, 1},
        {"and a moving one in a fifth", [&] { SearchGrid::InsertMoving(moving); }, 5, 2},
        {"the moving one within its cell", [&] { move(30.2f, 10.2f); }, 5, 2},
        {"the moving one into two cells", [&] { move(14.0f, 11.5f); }, 6, 2},
        {"the moving one into a cell of the resting one", [&] { move(2.0f, 2.0f); }, 4, 2},
        {"the resting one taken out", [&] { SearchGrid::RemoveResting(resting); }, 1, 1},
        {"the moving one taken out", [&] { SearchGrid::RemoveMoving(moving); }, 0, 0},
        {"both back, then the session's end", [&] {
             SearchGrid::InsertResting(resting);
             SearchGrid::InsertMoving(moving);
             SearchGrid::Clear();
         }, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const int64_t before = SearchGrid::GetObjectCellsRead();
        // A query over the whole grid: 66 cells.
        EXPECT_EQ(SearchGrid::QueryObjects(nullptr, 20.0f, 10.0f, 21.0f), step.met);
        EXPECT_EQ(SearchGrid::GetObjectCellsRead() - before, step.cellsRead);
    }
}

TEST_F(SearchGridTest, RemovalUsesWhereTheEntryWasInsertedNotWhereItIsNow)
{
    BuildTwoBoxGrid();
    CollisionEntry* entry = Entry(10.0f, 10.0f, 3.0f);
    SearchGrid::InsertMoving(entry);
    ASSERT_GT(CellsHolding(entry, SearchGridCell::kMoving), 1);
    entry->position[0] = 30.0f;
    entry->position[2] = 2.0f;
    SearchGrid::RemoveMoving(entry);
    EXPECT_EQ(CellsHolding(entry, SearchGridCell::kMoving), 0);
    EXPECT_EQ(entry->gridSlot, CollisionEntry::kNotInGrid);
}

TEST_F(SearchGridTest, SlotsComeBackFromTheFreeListAndTheArraysDoubleFrom32)
{
    BuildTwoBoxGrid();
    std::vector<CollisionEntry*> inserted;
    for (int i = 0; i < 32; ++i) {
        inserted.push_back(Entry(static_cast<float>(i), 5.0f, 0.5f));
        SearchGrid::InsertResting(inserted.back());
    }
    EXPECT_EQ(SearchGrid::GetSlotCapacity(), 32);
    inserted.push_back(Entry(1.0f, 1.0f, 0.5f));
    SearchGrid::InsertResting(inserted.back());
    EXPECT_EQ(SearchGrid::GetSlotCapacity(), 64);
    EXPECT_EQ(SearchGrid::GetSlotsUsed(), 33);

    const int32_t freed = inserted[7]->gridSlot;
    SearchGrid::RemoveResting(inserted[7]);
    EXPECT_EQ(SearchGrid::GetFreeSlotCount(), 1);
    CollisionEntry* again = Entry(2.0f, 2.0f, 0.5f);
    SearchGrid::InsertResting(again);
    EXPECT_EQ(again->gridSlot, freed);
    EXPECT_EQ(SearchGrid::GetSlotsUsed(), 33);
    EXPECT_EQ(SearchGrid::GetFreeSlotCount(), 0);
}

// One cell holding more entries than a chunk takes, emptied in different orders: what
// stays is found, what went is not, a query meets exactly what stays, and every chunk
// goes back to the pool.
TEST_F(SearchGridTest, ACellListAcrossSeveralChunksLosesExactlyTheEntriesTakenOut)
{
    BuildTwoBoxGrid();
    constexpr int kHeld = 2 * SearchGridList::kChunkItems + 3;
    const struct {
        const char* name;
        std::vector<int> removed;
    } cases[] = {
        {"the last", {kHeld - 1}},
        {"the first", {0}},
        {"a chunk's last and next first", {SearchGridList::kChunkItems - 1, SearchGridList::kChunkItems}},
        {"a whole chunk's worth from the front", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"all but one", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16}},
        {"all, last first", {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    const int32_t chunksBefore = SearchGrid::GetChunksInUse();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CollisionEntry*> held;
        for (int i = 0; i < kHeld; ++i) {
            held.push_back(Entry(10.0f, 10.0f, 0.5f)); // inside cell (2, 2) alone
            held.back()->kind = kKindScenery;
            SearchGrid::InsertResting(held.back());
        }
        const SearchGridList& list = SearchGrid::GetCell(2, 2)->lists[SearchGridCell::kResting];
        ASSERT_EQ(list.count, kHeld);
        for (int i : c.removed)
            SearchGrid::RemoveResting(held[static_cast<size_t>(i)]);
        EXPECT_EQ(list.count, kHeld - static_cast<int>(c.removed.size()));
        for (int i = 0; i < kHeld; ++i) {
            const bool gone = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
            EXPECT_EQ(list.Contains(held[static_cast<size_t>(i)]), !gone) << i;
        }
        EXPECT_EQ(SearchGrid::QueryObjects(nullptr, 10.0f, 10.0f, 0.5f), kHeld - static_cast<int>(c.removed.size()));
        for (CollisionEntry* entry : held)
            SearchGrid::RemoveResting(entry);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(SearchGrid::GetChunksInUse(), chunksBefore);
    }
}

// A car that drives into cells no entry was in before takes the chunks the cells it left
// gave back: once the pool has room for the field, driving over the whole grid, as a race
// does lap after lap, never grows it.
TEST_F(SearchGridTest, AnEntryMovingOverTheWholeGridReusesTheChunksOfTheCellsItLeft)
{
    BuildTwoBoxGrid();
    const int32_t inUse = SearchGrid::GetChunksInUse();
    CollisionEntry* car = Entry(0.0f, 0.0f, 2.5f);
    SearchGrid::InsertMoving(car);
    const int32_t capacity = SearchGrid::GetChunkCapacity();
    ASSERT_GT(capacity, 0);
    for (float x = -3.0f; x <= 46.0f; x += 0.75f)
        for (float z = -3.0f; z <= 23.0f; z += 1.5f) {
            SearchGrid::RemoveMoving(car);
            car->position[0] = x;
            car->position[2] = z;
            SearchGrid::InsertMoving(car);
            ASSERT_EQ(SearchGrid::GetChunkCapacity(), capacity) << x << " " << z;
        }
    SearchGrid::RemoveMoving(car);
    EXPECT_EQ(SearchGrid::GetChunksInUse(), inUse);
}

// The order of a cell's moving entries is the order in which a car meets them, so a
// move must leave every list as RemoveMoving then InsertMoving would: whether the entry
// stays in its cells, crosses into others, reaches out of the grid or was not in it.
TEST_F(SearchGridTest, MovingAnEntryLeavesEveryListInTheOrderOfARemovalAndAnInsertion)
{
    BuildTwoBoxGrid();
    const float start[][2] = {{10.0f, 10.0f}, {10.5f, 10.2f}, {11.0f, 9.5f}, {9.5f, 10.8f},
                              {12.0f, 11.0f}, {10.2f, 9.0f},  {1.0f, 1.0f},  {10.8f, 10.4f},
                              {9.8f, 9.9f},   {10.6f, 10.6f}, {9.9f, 10.4f}};
    struct Step {
        int entry;
        float x, z;
    };
    const Step steps[] = {
        {0, 10.1f, 10.1f},  // within its cells
        {3, 9.6f, 10.9f},   // within its cells again
        {0, 10.2f, 10.0f},  // the same entry once more
        {7, 14.5f, 10.4f},  // across a cell border
        {6, -1.0f, 1.0f},   // reaching out of the grid: the overflow cell too
        {6, -1.2f, 1.1f},   // staying out there
        {2, 11.0f, 9.5f},   // not moved at all
        {10, 9.9f, 10.4f},  // not moved either, behind entries moved before it
        {1, 30.0f, 15.0f},  // far away
        {4, 10.3f, 10.3f},  // into the crowded cells
    };
    const auto run = [&](bool byMove) {
        SearchGrid::Clear();
        entries_.clear();
        std::vector<CollisionEntry*> held;
        for (const auto& p : start) {
            held.push_back(Entry(p[0], p[1], 1.5f));
            SearchGrid::InsertMoving(held.back());
        }
        for (const Step& step : steps) {
            CollisionEntry* entry = held[static_cast<size_t>(step.entry)];
            entry->position[0] = step.x;
            entry->position[2] = step.z;
            if (byMove) {
                SearchGrid::MoveMoving(entry);
            } else {
                SearchGrid::RemoveMoving(entry);
                SearchGrid::InsertMoving(entry);
            }
        }
        // A fresh entry, not yet in the grid, comes in by a move as by an insertion.
        CollisionEntry* late = Entry(10.0f, 10.0f, 1.5f);
        held.push_back(late);
        if (byMove)
            SearchGrid::MoveMoving(late);
        else
            SearchGrid::InsertMoving(late);
        // Every list as positions in `held`, the overflow cell's last.
        std::vector<std::vector<int>> lists;
        const auto record = [&](const SearchGridList& list) {
            std::vector<int> order;
            for (int i = 0; i < list.count; ++i)
                order.push_back(static_cast<int>(std::find(held.begin(), held.end(), list.At(i)) - held.begin()));
            lists.push_back(order);
        };
        for (int ix = 0; ix < SearchGrid::GetCellCountX(); ++ix)
            for (int iz = 0; iz < SearchGrid::GetCellCountZ(); ++iz)
                record(SearchGrid::GetCell(ix, iz)->lists[SearchGridCell::kMoving]);
        record(SearchGrid::GetOverflow().lists[SearchGridCell::kMoving]);
        for (CollisionEntry* entry : held)
            SearchGrid::RemoveMoving(entry);
        return lists;
    };
    const std::vector<std::vector<int>> expected = run(false);
    const std::vector<std::vector<int>> moved = run(true);
    ASSERT_EQ(moved.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(moved[i], expected[i]) << "list " << i;
    // The crowded cell holds most of them, past one chunk, so the order is worth checking.
    EXPECT_GT(expected[static_cast<size_t>(2 * SearchGrid::GetCellCountZ() + 2)].size(),
              static_cast<size_t>(SearchGridList::kChunkItems));
}

TEST_F(SearchGridTest, ASceneWithoutCollidingStaticInstancesKeepsEverythingInTheOverflowCell)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    AddBoxInstance(scene_, "DECOR", false, false, 0.0f, 0.0f, 0.0f);
    AddBoxInstance(scene_, "CONE1", true, true, 5.0f, 0.0f, 5.0f);
    gVidMan.SetTrackScene(&scene_);
    SearchGrid::Build();
    EXPECT_NE(ReadTrace().find("Could not get extents of scene ... numInstances=2"), std::string::npos);
    EXPECT_EQ(SearchGrid::GetCellCountX(), 0);

    CollisionEntry* entry = Entry(100.0f, -50.0f, 1.0f);
    SearchGrid::InsertResting(entry);
    EXPECT_TRUE(InOverflow(entry));
    EXPECT_EQ(SearchGrid::QueryObjects(nullptr, -300.0f, 7.0f, 0.1f), 1);
    SearchGrid::RemoveResting(entry);
    EXPECT_FALSE(InOverflow(entry));
}

TEST_F(SearchGridTest, StaticEntriesGoOnlyIntoTheCellsTheirGeometryTouches)
{
    BuildTwoBoxGrid();
    // A box of 1 m at (9.5, 0, 9.5), inside cell (2, 2), whose bounding circle (radius
    // 3) covers cells 1..3 on both axes.
    cubeInstance* box = AddBoxInstance(scene_, "BOLLARD", false, true, 9.5f, 0.0f, 9.5f);
    CollisionEntry* entry = Entry(9.5f, 9.5f, 3.0f);
    entry->kind = kKindScenery;
    entry->object = box;
    entry->position[1] = 0.0f;
    SearchGrid::InsertStatic(entry);
    EXPECT_EQ(CellsHolding(entry, SearchGridCell::kStatic), 1);
    EXPECT_TRUE(SearchGrid::GetCell(2, 2)->lists[SearchGridCell::kStatic].Contains(entry));

    const float near[3] = {9.5f, 0.0f, 7.5f};
    const float far[3] = {9.5f, 10.0f, 7.5f}; // same cells, but the spheres do not meet
    EXPECT_EQ(SearchGrid::QueryStatic(nullptr, near, 0.5f), 1);
    EXPECT_EQ(SearchGrid::QueryStatic(nullptr, far, 0.5f), 0);
}

} // namespace
