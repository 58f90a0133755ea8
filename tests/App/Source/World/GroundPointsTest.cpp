// The vehicle list's ground points: the search by cells offers every car that can be among
// the nearest to a point, whatever the field's shape, and the list's copy follows every
// move of a car and every rebuild of the list.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "App/Source/World/dynman.h"
#include "App/Source/World/groundpoints.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

constexpr int kKept = 5;
constexpr float kNone = std::numeric_limits<float>::max();

struct Kept {
    int index = -1;
    float distanceSquared = kNone;
};

// The kKept nearest entries by squared distance, ties to the lower index, the entry
// `self` left out: what a caller of the search keeps.
struct Nearest {
    Kept kept[kKept];
    void Offer(int i, float d)
    {
        const auto before = [&](const Kept& k) {
            return d < k.distanceSquared || (d == k.distanceSquared && k.index >= 0 && i < k.index);
        };
        if (!before(kept[kKept - 1]))
            return;
        int at = kKept - 1;
        while (at > 0 && before(kept[at - 1])) {
            kept[at] = kept[at - 1];
            --at;
        }
        kept[at] = Kept{i, d};
    }
};

class GroundPointsTest : public ProgramTest {
protected:
    static Slot* const* PlaceField(const std::vector<Vec3>& where)
    {
        static Slot* list[DynMan::kSlotRecords];
        for (size_t i = 0; i < where.size(); ++i) {
            list[i] = &gDynMan.GetSlot(static_cast<int>(i));
            list[i]->GetVehicle().SetPose(where[i], Vec3());
        }
        return list;
    }

    // The nearest entries to (x, z) found by the search, and how many it visited. Every
    // cell the search reads offers at least one entry: the empty cells and those off the
    // grid, most of a sparse field's rings, are passed over unread.
    static Nearest Search(const ListGroundPoints& points, float x, float z, int self, int& visits)
    {
        Nearest nearest;
        std::vector<bool> seen(points.Count(), false);
        visits = 0;
        const int64_t cellsBefore = points.GetCellsRead();
        points.VisitNear(x, z, [&] { return nearest.kept[kKept - 1].distanceSquared; },
                         [&](int i) {
                             EXPECT_FALSE(seen[i]) << "entry " << i << " visited twice";
                             seen[i] = true;
                             ++visits;
                             if (i == self)
                                 return;
                             const float dx = points[i].x - x;
                             const float dz = points[i].z - z;
                             nearest.Offer(i, dx * dx + dz * dz);
                         });
        EXPECT_LE(points.GetCellsRead() - cellsBefore, visits) << "at " << x << " " << z;
        return nearest;
    }

    static Nearest Everyone(const ListGroundPoints& points, float x, float z, int self)
    {
        Nearest nearest;
        for (int i = 0; i < points.Count(); ++i) {
            if (i == self)
                continue;
            const float dx = points[i].x - x;
            const float dz = points[i].z - z;
            nearest.Offer(i, dx * dx + dz * dz);
        }
        return nearest;
    }
};

std::vector<Vec3> StartingGrid(int cars)
{
    // Two columns 3 m apart, places 5.2 m apart, along -z from near the origin.
    std::vector<Vec3> where;
    for (int i = 0; i < cars; ++i)
        where.emplace_back(i % 2 == 0 ? -1.5f : 1.5f, 0.0f, 10.0f + 5.2f * static_cast<float>(i));
    return where;
}

std::vector<Vec3> AroundACircle(int cars, float radius)
{
    std::vector<Vec3> where;
    for (int i = 0; i < cars; ++i) {
        const float a = 6.2831853f * static_cast<float>((i * 37) % cars) / static_cast<float>(cars);
        where.emplace_back(radius * std::cos(a), 0.0f, radius * std::sin(a));
    }
    return where;
}

std::vector<Vec3> TwoGroupsFarApart()
{
    // Two bunches at opposite corners of a square of 1.4 km: a point between them searches
    // rings of many empty cells, and near a corner the rings run far off the grid.
    std::vector<Vec3> where;
    for (int i = 0; i < 16; ++i) {
        const float corner = i < 8 ? 0.0f : 1400.0f;
        where.emplace_back(corner + 9.0f * static_cast<float>(i % 4), 0.0f, corner + 11.0f * static_cast<float>(i % 3));
    }
    return where;
}

std::vector<Vec3> EqualDistances()
{
    // Whole-metre points at 50 m from the first: every distance is exact, and many equal.
    return {Vec3(0, 0, 0),   Vec3(30, 0, 40),  Vec3(-40, 0, 30), Vec3(50, 0, 0),   Vec3(0, 0, -50),
            Vec3(-30, 0, -40), Vec3(40, 0, -30), Vec3(14, 0, 48),  Vec3(-48, 0, -14), Vec3(120, 0, 0),
            Vec3(0, 0, 130)};
}

TEST_F(GroundPointsTest, TheSearchOffersEveryCarThatCanBeAmongTheNearest)
{
    struct Field {
        std::string name;
        std::vector<Vec3> where;
    };
    const Field fields[] = {
        {"a 104-car starting grid", StartingGrid(104)},
        {"104 cars round a 1 km lap", AroundACircle(104, 160.0f)},
        {"cars kilometres apart, in large cells", AroundACircle(40, 4000.0f)},
        {"cars at equal distances", EqualDistances()},
        {"two bunches far apart", TwoGroupsFarApart()},
        {"one car", {Vec3(5, 0, 5)}},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        const int count = static_cast<int>(field.where.size());
        ListGroundPoints points;
        points.Take(PlaceField(field.where), count);
        ASSERT_EQ(points.Count(), count);
        int visitsAtCars = 0;
        for (int self = 0; self < count; ++self) {
            int visits = 0;
            const Nearest found = Search(points, points[self].x, points[self].z, self, visits);
            const Nearest all = Everyone(points, points[self].x, points[self].z, self);
            visitsAtCars += visits;
            for (int k = 0; k < kKept; ++k) {
                EXPECT_EQ(found.kept[k].index, all.kept[k].index) << "car " << self << ", place " << k;
                EXPECT_EQ(found.kept[k].distanceSquared, all.kept[k].distanceSquared) << "car " << self;
            }
        }
        // Points between the cars and beside the field find the same as well.
        for (const Vec3& q : {Vec3(7.0f, 0.0f, 33.0f), Vec3(-160.0f, 0.0f, 1.0f), Vec3(2000.0f, 0.0f, -3999.0f),
                              Vec3(690.0f, 0.0f, 720.0f)}) {
            int visits = 0;
            const Nearest found = Search(points, q.x, q.z, -1, visits);
            const Nearest all = Everyone(points, q.x, q.z, -1);
            for (int k = 0; k < kKept; ++k)
                EXPECT_EQ(found.kept[k].index, all.kept[k].index) << q.x << " " << q.z << ", place " << k;
        }
        // In a large field a car meets only a part of it.
        if (count >= 40) {
            EXPECT_LT(visitsAtCars, count * count / 2);
        }
    }
}

TEST_F(GroundPointsTest, ACarOffEveryMapOrAnEmptyEntryHasEveryEntryVisitedInListOrder)
{
    std::vector<Vec3> where = StartingGrid(6);
    where[3].x = std::numeric_limits<float>::quiet_NaN();
    ListGroundPoints points;
    points.Take(PlaceField(where), 6);
    std::vector<int> order;
    points.VisitNear(0.0f, 10.0f, [] { return 0.0f; }, [&](int i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // A list whose entries were cleared but whose count was not.
    Slot* const empty[3] = {nullptr, nullptr, nullptr};
    points.Take(empty, 3);
    order.clear();
    points.VisitNear(0.0f, 10.0f, [] { return 0.0f; }, [&](int i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(GroundPointsTest, TheListsCopyFollowsEveryMoveAndEveryRebuild)
{
    for (int i : {0, 1, 2})
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    PlaceField({Vec3(1, 0, 1), Vec3(2, 0, 2), Vec3(3, 0, 3)});
    const ListGroundPoints& points = gDynMan.GetListGroundPoints();
    ASSERT_EQ(points.Count(), 3);
    EXPECT_EQ(points[1].x, 2.0f);

    // Each way of moving a car shows at the next look.
    gDynMan.GetSlot(1).GetVehicle().SetPose(Vec3(20, 0, 21), Vec3());
    EXPECT_EQ(gDynMan.GetListGroundPoints()[1].z, 21.0f);
    gDynMan.GetSlot(1).GetVehicle().Displace(Vec3(1, 0, 0), 4.0f);
    EXPECT_EQ(gDynMan.GetListGroundPoints()[1].x, 24.0f);
    gDynMan.GetSlot(2).GetVehicle().PlaceAt(Vec3(-50, 0, 7), Vec3());
    EXPECT_NE(gDynMan.GetListGroundPoints()[2].x, 3.0f);

    // A car that leaves the list takes its entry with it.
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerNone, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    ASSERT_EQ(gDynMan.GetListGroundPoints().Count(), 2);
    EXPECT_EQ(gDynMan.GetListGroundPoints()[0].slot, &gDynMan.GetSlot(1));
    EXPECT_EQ(gDynMan.GetListGroundPoints()[0].x, 24.0f);

    // A list rebuilt in another order, with no car moving, is read again too.
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.GetSlot(1).GetVehicle().SetController(kControllerNone, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    EXPECT_EQ(gDynMan.GetListGroundPoints()[0].slot, &gDynMan.GetSlot(0));
}

} // namespace
