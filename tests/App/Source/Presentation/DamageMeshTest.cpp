// Dents in the car's meshes: a small mesh made here, and damage files written here.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/damagemesh.h"
#include "App/Source/Presentation/vehgfx.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/LittleEndian.h"
#include "support/TestFolder.h"

using namespace tarn;

namespace {

constexpr uint32_t kRestColour = 0x80112233u;
constexpr float kRestNormal[3] = {0.0f, 0.0f, -1.0f};

using Point = std::array<float, 3>;

// One mesh of one group in the 64-byte layout, owned by an instance the sets can walk.
class Piece {
public:
    Piece(const std::vector<Point>& points, const std::vector<std::array<int, 3>>& triangles)
    {
        instance_ = new cubeInstance(&scene_);
        geometry_.groupCount = 1;
        geometry_.groups = std::make_unique<cubeVertexGroup[]>(1);
        cubeVertexGroup& group = geometry_.groups[0];
        group.flags = kGroupVertex64;
        group.vertexCount = static_cast<int32_t>(points.size());
        group.vertices = std::make_unique<uint8_t[]>(points.size() * kVertexSize64);
        for (size_t i = 0; i < points.size(); ++i) {
            uint8_t* at = group.vertices.get() + i * kVertexSize64;
            std::memcpy(at, points[i].data(), 12);
            std::memcpy(at + 12, kRestNormal, 12);
            std::memcpy(at + kVertexColorOffset, &kRestColour, 4);
        }
        geometry_.triangleCount = static_cast<int32_t>(triangles.size());
        geometry_.triangles = std::make_unique<cubeTriangle[]>(triangles.size());
        for (size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k)
                geometry_.triangles[t].vertex[k] = static_cast<uint16_t>(triangles[t][k]);
            geometry_.triangles[t].groupIndex = 0;
        }
        instance_->geometries.PushBack(&geometry_, false);
        record.instance = instance_;
        record.attached = record.initiallyRendered = true;
    }
    ~Piece()
    {
        instance_->geometries.Remove(&geometry_, false);
        delete instance_;
    }
    Point Position(int n) const
    {
        const float* p = geometry_.groups[0].Position(n);
        return {p[0], p[1], p[2]};
    }
    Point Normal(int n) const
    {
        Point out;
        std::memcpy(out.data(), geometry_.groups[0].vertices.get() + n * kVertexSize64 + 12, 12);
        return out;
    }
    uint32_t Colour(int n) const
    {
        uint32_t c;
        std::memcpy(&c, geometry_.groups[0].vertices.get() + n * kVertexSize64 + kVertexColorOffset, 4);
        return c;
    }
    float Moved(int n, const Point& rest) const
    {
        const Point p = Position(n);
        return std::sqrt((p[0] - rest[0]) * (p[0] - rest[0]) + (p[1] - rest[1]) * (p[1] - rest[1]) +
                         (p[2] - rest[2]) * (p[2] - rest[2]));
    }
    cubeInstance* instance() { return instance_; }
    // Makes the flat piece a collision target; its triangles face -z.
    void MakeSolid()
    {
        geometry_.flags |= kGeometryCollisionTarget | kGeometryCollisionOn;
        geometry_.radius = 2.0f;
        geometry_.planeCount = 1;
        geometry_.planes = std::make_unique<cubePlane[]>(1);
        geometry_.planes[0].normal[2] = -1.0f;
        geometry_.ComputeTriangleBounds();
    }
    PartRecord record;

private:
    cubeScene scene_;
    cubeGeometry geometry_;
    cubeInstance* instance_ = nullptr;
};

// Three vertices on the x axis 0.11 apart, and a row above them out of the impacts' reach.
const std::vector<Point> kRow = {{0, 0, 0}, {0.11f, 0, 0}, {0.22f, 0, 0}, {0, 1, 0}, {0.11f, 1, 0}, {0.22f, 1, 0}};
const std::vector<std::array<int, 3>> kRowTriangles = {{0, 1, 3}, {1, 4, 3}, {1, 2, 4}, {2, 5, 4}};

DamageFileSettings Limit(float limit)
{
    DamageFileSettings settings;
    settings.defaultLimit = limit;
    return settings;
}

// A curved sheet of n by n vertices 0.05 apart, its triangles facing -z like the row's.
struct Sheet {
    std::vector<Point> points;
    std::vector<std::array<int, 3>> triangles;
};
Sheet CurvedSheet(int n)
{
    Sheet sheet;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = 0.05f * static_cast<float>(i);
            const float y = 0.05f * static_cast<float>(j);
            sheet.points.push_back({x, y, 0.3f * x * x + 0.1f * x * y});
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int v = j * n + i;
            sheet.triangles.push_back({v, v + 1, v + n});
            sheet.triangles.push_back({v + 1, v + n + 1, v + n});
        }
    return sheet;
}

const float kPush[3] = {0.1f, 0.0f, 0.0f};
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

class DamageFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& text)
    {
        const std::string path = (folder_ / "car.dmg").string();
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path folder_ = testing_support::FreshTestFolder();
};

} // namespace

TEST(DamageSetTest, AnImpactMovesVerticesByTheirShareUpToTheirLimit)
{
    struct Case {
        float limit;
        float moved[3]; // at 0, 0.11 and 0.22 from the impact
    };
    for (const Case& c : {Case{1.0f, {0.1f, 0.05f, 0.0f}}, Case{0.05f, {0.05f, 0.05f, 0.0f}}}) {
        Piece piece(kRow, kRowTriangles);
        DamageSet set;
        set.Build(&piece.record, Limit(c.limit));
        set.AddImpact(1.0f, kOrigin, kPush);
        ASSERT_EQ(set.eventCount, 1);
        for (int v = 0; v < 3; ++v)
            EXPECT_NEAR(piece.Moved(v, kRow[v]), c.moved[v], 1e-6f) << "limit " << c.limit << " vertex " << v;
        EXPECT_EQ(piece.Moved(3, kRow[3]), 0.0f);
    }
}

// A car's meshes mix the layouts: one group of each (64 bytes, 88 bytes, base stream
// alone), their vertices out of z order across the groups, so that an impact reads each
// vertex where its own group keeps it and moves it from its own rest position.
TEST(DamageSetTest, AnImpactMovesEveryGroupsVerticesWhateverTheirLayout)
{
    struct Group {
        uint32_t flags;
        std::vector<Point> points;
    };
    const Group groups[] = {
        {kGroupVertex64, {{0, 0, 0.05f}, {0.1f, 0, -0.1f}, {0, 1, 0}}},
        {kGroupVertex88, {{0.05f, 0, 0}, {0, 0.2f, -0.05f}, {0.3f, 0, 0}}},
        {kGroupBaseStreamArray, {{0, 0.1f, 0.02f}, {0.15f, 0.05f, -0.02f}, {0, 0, 1}, {0.02f, 0, -0.2f}}},
    };
    cubeScene scene;
    cubeInstance* instance = new cubeInstance(&scene);
    cubeGeometry geometry;
    geometry.groupCount = static_cast<int32_t>(std::size(groups));
    geometry.groups = std::make_unique<cubeVertexGroup[]>(std::size(groups));
    for (size_t g = 0; g < std::size(groups); ++g) {
        cubeVertexGroup& group = geometry.groups[g];
        group.flags = groups[g].flags;
        group.vertexCount = static_cast<int32_t>(groups[g].points.size());
        const bool base = groups[g].flags == kGroupBaseStreamArray;
        const size_t stride = base ? kBaseStreamSize : static_cast<size_t>(group.VertexSize());
        uint8_t* bytes = new uint8_t[groups[g].points.size() * stride]();
        for (size_t i = 0; i < groups[g].points.size(); ++i)
            std::memcpy(bytes + i * stride, groups[g].points[i].data(), 12);
        if (base)
            group.baseStream.reset(bytes);
        else
            group.vertices.reset(bytes);
    }
    instance->geometries.PushBack(&geometry, false);
    PartRecord record;
    record.instance = instance;
    record.attached = record.initiallyRendered = true;

    constexpr float kLimit = 0.06f;
    DamageSet set;
    set.Build(&record, Limit(kLimit));
    set.AddImpact(1.0f, kOrigin, kPush);
    // Within 0.22 of the impact a vertex goes its share of the push along x, up to the limit.
    int reached = 0;
    for (size_t g = 0; g < std::size(groups); ++g)
        for (size_t i = 0; i < groups[g].points.size(); ++i) {
            const Point& rest = groups[g].points[i];
            const float distance = std::sqrt(rest[0] * rest[0] + rest[1] * rest[1] + rest[2] * rest[2]);
            const float moved = distance < 0.22f ? std::min((1.0f - distance / 0.22f) * kPush[0], kLimit) : 0.0f;
            reached += moved > 0.0f ? 1 : 0;
            const float* p = geometry.groups[g].Position(static_cast<int>(i));
            EXPECT_NEAR(p[0], rest[0] + moved, 1e-6f) << "group " << g << " vertex " << i;
            EXPECT_EQ(p[1], rest[1]) << "group " << g << " vertex " << i;
            EXPECT_EQ(p[2], rest[2]) << "group " << g << " vertex " << i;
        }
    EXPECT_EQ(reached, 7);

    // A full repair, which walks the set's own records, finds every vertex where the
    // impact left it and brings it back.
    set.AddEvent(DamageEvent{DamageEvent::kFullRepair, 2.0f});
    for (size_t g = 0; g < std::size(groups); ++g)
        for (size_t i = 0; i < groups[g].points.size(); ++i) {
            const float* p = geometry.groups[g].Position(static_cast<int>(i));
            EXPECT_EQ((Point{p[0], p[1], p[2]}), groups[g].points[i]) << "group " << g << " vertex " << i;
        }
    instance->geometries.Remove(&geometry, false);
    delete instance;
}

TEST(DamageSetTest, ADentIsDrawnButWhatCollidesKeepsItsShape)
{
    Piece piece(kRow, kRowTriangles);
    piece.MakeSolid();
    cubeScene scene;
    cubeInstance prober(&scene);
    // A probe through the first triangle near the vertex the impact lifts.
    const cubeCollisionPointEntry entry{{0.02f, 0.1f, -1.0f}, {0.02f, 0.1f, 1.0f}};
    prober.CreateCollisionPoints(&entry, 1);
    const auto probe = [&] {
        cubeCollisionHit hit;
        prober.ClearCollisionPoint(kAllCollisionPoints);
        prober.Collide(piece.instance(), 1);
        EXPECT_EQ(prober.GetCollisionHit(0, &hit), 1);
        return hit;
    };
    const cubeCollisionHit before = probe();
    EXPECT_NEAR(before.point[2], 0.0f, 1e-6f);

    DamageSet set;
    set.Build(&piece.record, Limit(1.0f));
    const float lift[3] = {0.0f, 0.0f, 0.1f};
    set.AddImpact(1.0f, kOrigin, lift);
    ASSERT_NEAR(piece.Moved(0, kRow[0]), 0.1f, 1e-6f); // the picture is dented
    const cubeCollisionHit after = probe();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(after.point[k], before.point[k]) << k;
        EXPECT_EQ(after.normal[k], before.normal[k]) << k;
    }
    EXPECT_EQ(after.distanceToB, before.distanceToB);

    // Nor do dents made again from a saved block, on a set built over the dented mesh.
    uint8_t block[DamageSet::kBlockSize];
    set.Save(block);
    DamageSet again;
    again.Build(&piece.record, Limit(1.0f));
    again.Restore(block, 5.0f);
    const cubeCollisionHit restored = probe();
    EXPECT_EQ(restored.point[2], before.point[2]);
}

TEST(DamageSetTest, ZeroForceAddsNothingAndARepeatOnlyMovesTheTimeOn)
{
    Piece piece(kRow, kRowTriangles);
    DamageSet set;
    set.Build(&piece.record, Limit(1.0f));
    const float none[3] = {};
    set.AddImpact(1.0f, kOrigin, none);
    EXPECT_EQ(set.eventCount, 0);
    set.AddImpact(1.0f, kOrigin, kPush);
    const Point once = piece.Position(0);
    set.AddImpact(1.0f, kOrigin, kPush);
    EXPECT_EQ(set.eventCount, 1);
    EXPECT_EQ(piece.Position(0), once);
}

TEST(DamageSetTest, RepairsPullDentsBackPartlyOrWholly)
{
    Piece piece(kRow, kRowTriangles);
    DamageSet set;
    set.Build(&piece.record, Limit(1.0f));
    set.AddImpact(1.0f, kOrigin, kPush);
    set.AddEvent(DamageEvent{DamageEvent::kPartialRepair, 2.0f});
    EXPECT_NEAR(piece.Moved(0, kRow[0]), 0.075f, 1e-6f);
    EXPECT_NEAR(piece.Moved(1, kRow[1]), 0.05f, 1e-6f); // shallower dents stay
    set.AddEvent(DamageEvent{DamageEvent::kFullRepair, 3.0f});
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(piece.Position(v), kRow[v]) << v;
}

TEST(DamageSetTest, AFullListDropsAFirstRepairBeforeAnyImpact)
{
    Piece piece(kRow, kRowTriangles);
    DamageSet set;
    set.Build(&piece.record, Limit(1.0f));
    set.AddEvent(DamageEvent{DamageEvent::kFullRepair, 0.5f});
    for (int i = 1; i < DamageSet::kMaxEvents; ++i) {
        const float force[3] = {0.001f * static_cast<float>(i), 0.0f, 0.0f};
        set.AddImpact(static_cast<float>(i), kOrigin, force);
    }
    ASSERT_EQ(set.eventCount, DamageSet::kMaxEvents);
    set.AddImpact(30.0f, kOrigin, kPush);
    ASSERT_EQ(set.eventCount, DamageSet::kMaxEvents);
    EXPECT_EQ(set.events[0].kind, DamageEvent::kImpact);
    EXPECT_EQ(set.events[0].time, 1.0f);
    EXPECT_EQ(set.events[19].time, 30.0f);
    // With no repair left the smallest impact goes.
    set.AddImpact(31.0f, kOrigin, kPush);
    EXPECT_EQ(set.events[0].time, 2.0f);
}

TEST(DamageSetTest, GoingBackInTimeShowsTheShapeOfThatTime)
{
    Piece piece(kRow, kRowTriangles);
    DamageSet set;
    set.Build(&piece.record, Limit(1.0f));
    const float lift[3] = {0.0f, 0.0f, 0.1f};
    set.AddImpact(1.0f, kOrigin, lift);
    const Point afterFirst = piece.Position(0);
    // A dented vertex is grey with its own alpha, and faces along its bent triangles.
    EXPECT_EQ(piece.Colour(0), 0x80A0A0A0u);
    EXPECT_NE(piece.Normal(0), (Point{kRestNormal[0], kRestNormal[1], kRestNormal[2]}));
    set.AddImpact(2.0f, kOrigin, kPush);
    const Point afterSecond = piece.Position(0);
    ASSERT_NE(afterSecond, afterFirst);

    set.Advance(1.5f, -1); // back past the second event only
    EXPECT_EQ(piece.Position(0), afterFirst);
    set.Advance(0.5f, -1); // back before every event
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(piece.Position(v), kRow[v]) << v;
        EXPECT_EQ(piece.Normal(v), (Point{kRestNormal[0], kRestNormal[1], kRestNormal[2]})) << v;
        EXPECT_EQ(piece.Colour(v), kRestColour) << v;
    }
    set.Advance(5.0f, -1); // and forward again
    EXPECT_EQ(piece.Position(0), afterSecond);
}

// A race nobody watches leaves the dents' look (normals, colours) to the first drawing:
// while held, the events move the vertices but make no look, and the look made when the
// set is shown is the one a refresh at every event leaves, wherever the events stop.
TEST(DamageSetTest, AHeldLookIsMadeOnceWhenShownAndEqualsTheLookOfEveryEvent)
{
    const Sheet sheet = CurvedSheet(6);
    const float lift[3] = {0.0f, 0.02f, 0.08f};
    const float sideways[3] = {-0.06f, 0.03f, 0.0f};
    const float centre[3] = {0.12f, 0.12f, 0.0f};
    const float corner[3] = {0.25f, 0.0f, 0.02f};
    const struct {
        const char* name;
        std::function<void(DamageSet&)> apply;
    } steps[] = {
        {"an impact", [&](DamageSet& s) { s.AddImpact(1.0f, kOrigin, lift); }},
        {"a second over the first", [&](DamageSet& s) { s.AddImpact(2.0f, centre, sideways); }},
        {"a third elsewhere", [&](DamageSet& s) { s.AddImpact(3.0f, corner, kPush); }},
        {"a partial repair", [](DamageSet& s) { s.AddEvent(DamageEvent{DamageEvent::kPartialRepair, 4.0f}); }},
        {"back past the repair and the third", [](DamageSet& s) { s.Advance(2.5f, -1); }},
        {"an impact that comes late", [&](DamageSet& s) { s.AddImpact(2.2f, corner, lift); }},
        {"back before every event", [](DamageSet& s) { s.Advance(0.5f, -1); }},
        {"forward again", [](DamageSet& s) { s.Advance(9.0f, -1); }},
        {"a full repair", [](DamageSet& s) { s.AddEvent(DamageEvent{DamageEvent::kFullRepair, 10.0f}); }},
    };
    const int n = static_cast<int>(sheet.points.size());
    for (size_t last = 0; last < std::size(steps); ++last) {
        SCOPED_TRACE(steps[last].name);
        Piece eager(sheet.points, sheet.triangles);
        Piece held(sheet.points, sheet.triangles);
        DamageSet eagerSet;
        DamageSet heldSet;
        eagerSet.Build(&eager.record, Limit(0.07f));
        heldSet.Build(&held.record, Limit(0.07f));
        heldSet.holdLook = true;
        for (size_t i = 0; i <= last; ++i)
            steps[i].apply(eagerSet);
        const int64_t before = DamageSet::LooksRefreshed();
        for (size_t i = 0; i <= last; ++i)
            steps[i].apply(heldSet);
        EXPECT_EQ(DamageSet::LooksRefreshed() - before, 0);
        for (int v = 0; v < n; ++v) {
            ASSERT_EQ(held.Position(v), eager.Position(v)) << v;
            ASSERT_EQ(held.Colour(v), kRestColour) << v;
        }

        heldSet.ShowLook();
        heldSet.ShowLook(); // a look already shown is not made again
        EXPECT_EQ(DamageSet::LooksRefreshed() - before, 1);
        int dented = 0;
        for (int v = 0; v < n; ++v) {
            EXPECT_EQ(held.Normal(v), eager.Normal(v)) << v;
            EXPECT_EQ(held.Colour(v), eager.Colour(v)) << v;
            dented += eager.Colour(v) != kRestColour ? 1 : 0;
        }
        const bool atRest = last == 6 || last == 8; // before every event, or repaired
        EXPECT_EQ(dented > 0, !atRest) << dented; // the comparison saw the dents there are
    }
}

TEST(DamageSetTest, RestrictionAndForceFieldSpheresShapeTheDent)
{
    Piece piece(kRow, kRowTriangles);
    DamageFileSettings settings = Limit(1.0f);
    settings.restrictions.push_back({{0, 0, 0}, 0.01f, 0.03f * 0.03f});
    settings.restrictions.push_back({{0, 0, 0}, 0.01f, 0.02f * 0.02f});
    settings.restrictions.push_back({{0, 0, 0}, 0.01f, 0.04f * 0.04f});
    DamageSet set;
    set.Build(&piece.record, settings);
    set.AddImpact(1.0f, kOrigin, kPush);
    EXPECT_NEAR(piece.Moved(0, kRow[0]), 0.02f, 1e-6f);

    // A protected volume just ahead of vertex 1 stops it at its surface.
    Piece guarded(kRow, kRowTriangles);
    settings = Limit(1.0f);
    settings.forceFields.push_back({{0.2f, 0, 0}, 0.06f * 0.06f});
    DamageSet shielded;
    shielded.Build(&guarded.record, settings);
    ASSERT_GE(shielded.forceFields[0].vertexCount, 2);
    shielded.AddImpact(1.0f, kOrigin, kPush);
    const Point p = guarded.Position(1);
    EXPECT_NEAR(std::fabs(p[0] - 0.2f), 0.06f, 1e-5f);
    EXPECT_LT(p[0], 0.2f);
}

TEST(DamageSetTest, ASavedBlockGivesTheSameShapeAndABrokenOneIsRefused)
{
    Piece piece(kRow, kRowTriangles);
    DamageSet set;
    set.Build(&piece.record, Limit(1.0f));
    set.AddImpact(1.0f, kOrigin, kPush);
    const float lift[3] = {0.0f, 0.05f, 0.0f};
    set.AddImpact(2.0f, kOrigin, lift);
    uint8_t block[DamageSet::kBlockSize];
    set.Save(block);
    std::vector<Point> shape;
    for (int v = 0; v < 6; ++v)
        shape.push_back(piece.Position(v));

    Piece other(kRow, kRowTriangles);
    DamageSet restored;
    restored.Build(&other.record, Limit(1.0f));
    restored.Restore(block, 50.0f);
    EXPECT_EQ(restored.eventCount, 2);
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(other.Position(v)[k], shape[v][k], 1e-6f) << v;
    // Saved again, the block is the one it was loaded from, event times included.
    uint8_t again[DamageSet::kBlockSize];
    restored.Save(again);
    EXPECT_EQ(std::memcmp(again, block, sizeof block), 0);
    // Restored while the clock still stands before the dents, they are shown all the same.
    restored.Restore(block, 0.0f);
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(other.Position(v)[k], shape[v][k], 1e-6f) << v;

    // A count of 21 is held to the 20 events the block has room for.
    uint8_t full[DamageSet::kBlockSize] = {};
    le::PutInt32(full, 21);
    for (int i = 0; i < DamageSet::kMaxEvents; ++i) {
        uint8_t* at = full + 4 + i * DamageSet::kEventSize;
        le::PutFloat(at + 4, static_cast<float>(i));
        le::PutFloat(at + 20, 0.001f); // force x
        le::PutFloat(at + 32, 0.001f); // its size
    }
    restored.Restore(full, 60.0f);
    EXPECT_EQ(restored.eventCount, 20);
    EXPECT_GT(other.Moved(0, kRow[0]), 0.018f); // twenty pushes of 0.001, each a little weaker
    EXPECT_LE(other.Moved(0, kRow[0]), 0.02f);

    // An event of no known kind, a value that is no number, or one no car makes (a force
    // or place far out, a negative size, which turned huge forces into NaN vertices) leaves
    // the set at rest.
    const auto put = [](int offset, float value) {
        return std::function<void(uint8_t*)>([offset, value](uint8_t* at) { le::PutFloat(at + offset, value); });
    };
    const auto hugeForceNegativeSize = std::function<void(uint8_t*)>([](uint8_t* at) {
        for (int k = 0; k < 3; ++k)
            le::PutFloat(at + 20 + 4 * k, 3e38f);
        le::PutFloat(at + 32, -0.25f);
    });
    for (const auto& spoil : {std::function<void(uint8_t*)>([](uint8_t* at) { le::PutInt32(at, 3); }),
                              put(20, std::numeric_limits<float>::infinity()), hugeForceNegativeSize,
                              put(20, 3e38f), put(24, -11.0f), put(32, -0.25f), put(32, 1e30f), put(8, 1e30f),
                              put(16, -101.0f)}) {
        uint8_t broken[DamageSet::kBlockSize];
        std::memcpy(broken, block, sizeof broken);
        spoil(broken + 4 + DamageSet::kEventSize);
        restored.Restore(broken, 70.0f);
        EXPECT_EQ(restored.eventCount, 0);
        for (int v = 0; v < 6; ++v) {
            EXPECT_EQ(other.Position(v), kRow[v]) << v;
            for (float n : other.Normal(v))
                EXPECT_TRUE(std::isfinite(n)) << v;
        }
    }
}

TEST_F(DamageFileTest, TheFileGivesLimitsAndSpheresAndRefusesValuesThatCannotBe)
{
    const std::string path = Write("RestrictionSphere=(1,2,3,0.5)\n"
                                   "DefaultLimit=0.4\n"
                                   "RestrictionLimit=0.2\n"
                                   "RestrictionSphere=(0,0,0,0.3) // a comment\n"
                                   "RestrictionSphere=(0,0,0,-1)\n"
                                   "ForceFieldSphere=(0,1,0,0.25)\n"
                                   "ForceFieldSphere=(0,1,0,nan)\n"
                                   "RestrictionLimit=inf\n");
    DamageFileSettings settings;
    ASSERT_TRUE(settings.Read(path.c_str(), 1.0f));
    EXPECT_FLOAT_EQ(settings.defaultLimit, 0.4f);
    ASSERT_EQ(settings.restrictions.size(), 2u);
    EXPECT_FLOAT_EQ(settings.restrictions[0].limitSquared, 1.0f); // before any "RestrictionLimit"
    EXPECT_FLOAT_EQ(settings.restrictions[0].radiusSquared, 0.25f);
    EXPECT_FLOAT_EQ(settings.restrictions[1].limitSquared, 0.04f);
    ASSERT_EQ(settings.forceFields.size(), 1u);
    EXPECT_FLOAT_EQ(settings.forceFields[0].radiusSquared, 0.0625f);

    // An arcade session scales both limits.
    ASSERT_TRUE(settings.Read(path.c_str(), 2.0f));
    EXPECT_FLOAT_EQ(settings.defaultLimit, 0.8f);
    EXPECT_FLOAT_EQ(settings.restrictions[1].limitSquared, 0.16f);

    // No file: no spheres and the limit 1.0.
    EXPECT_FALSE(settings.Read((folder_ / "none.dmg").c_str(), 2.0f));
    EXPECT_EQ(settings.defaultLimit, 1.0f);
    EXPECT_TRUE(settings.restrictions.empty());
    EXPECT_TRUE(settings.forceFields.empty());

    EXPECT_EQ(VehGraphics::DamageFileName("cars\\car.dmg", true), "cars\\car_LOW.DMG");
    EXPECT_EQ(VehGraphics::DamageFileName("cars\\car.dmg", false), "cars\\car.dmg");
}

TEST(CarDamageTest, TheCarHandsImpactsAndRepairsToItsSets)
{
    Piece body(kRow, kRowTriangles);
    VehGraphics car;
    car.root = body.instance();
    car.LoadDamage(Limit(1.0f));
    ASSERT_EQ(car.damageSetCount, 1);

    // Values that are no numbers come from peers and replay files; they change nothing.
    const float inf = std::numeric_limits<float>::infinity();
    const float wild[3] = {inf, 0.0f, 0.0f};
    car.ApplyImpact(1.0f, kOrigin, wild);
    car.ApplyImpact(std::nanf(""), kOrigin, kPush);
    car.ApplyImpact(1.0f, wild, kPush);
    EXPECT_EQ(car.damageSets[0].eventCount, 0);

    car.isGhost = true;
    car.ApplyImpact(1.0f, kOrigin, kPush);
    EXPECT_EQ(car.damageSets[0].eventCount, 0);
    car.isGhost = false;

    car.ApplyImpact(1.0f, kOrigin, kPush);
    EXPECT_NEAR(body.Moved(0, kRow[0]), 0.1f, 1e-6f);
    car.RepairPartly(2.0f);
    EXPECT_NEAR(body.Moved(0, kRow[0]), 0.075f, 1e-6f);
    EXPECT_FALSE(car.RepairSet(VehGraphics::kDamageSets, 3.0f));
    EXPECT_TRUE(car.RepairSet(0, 3.0f));
    EXPECT_EQ(body.Position(0), kRow[0]);
    EXPECT_EQ(car.damageSets[0].eventCount, 3);
    // A replay run back before the repairs shows the dent again.
    car.AdvanceDamage(1.5f);
    EXPECT_NEAR(body.Moved(0, kRow[0]), 0.1f, 1e-6f);
    car.RewindDamage();
    EXPECT_EQ(car.damageSets[0].eventCount, 0);
    EXPECT_EQ(body.Position(0), kRow[0]);
    car.Release();
    car.root = nullptr;
}

// A car in a race nobody watches dents at once but makes the dents' look only when a
// view draws it (the drawing poses the car's parts first); in a watched race the look
// follows every impact.
TEST(CarDamageTest, TheDentsLookWaitsForTheDrawingOnlyWhileNobodyWatches)
{
    for (bool resultsOnly : {true, false}) {
        SCOPED_TRACE(resultsOnly ? "results only" : "shown");
        gGame.SetResultsOnly(resultsOnly);
        Piece body(kRow, kRowTriangles);
        VehGraphics car;
        car.root = body.instance();
        car.LoadDamage(Limit(1.0f));
        const int64_t before = DamageSet::LooksRefreshed();
        const float lift[3] = {0.0f, 0.0f, 0.1f};
        car.ApplyImpact(1.0f, kOrigin, lift);
        car.ApplyImpact(2.0f, kOrigin, kPush);
        EXPECT_GT(body.Moved(0, kRow[0]), 0.1f); // both dents are made
        EXPECT_EQ(DamageSet::LooksRefreshed() - before, resultsOnly ? 0 : 2);
        EXPECT_EQ(body.Colour(0), resultsOnly ? kRestColour : 0x80A0A0A0u);
        car.PoseDrawnParts();
        EXPECT_EQ(DamageSet::LooksRefreshed() - before, resultsOnly ? 1 : 2);
        EXPECT_EQ(body.Colour(0), 0x80A0A0A0u);
        car.Release();
        car.root = nullptr;
    }
    gGame.SetResultsOnly(false);
}
