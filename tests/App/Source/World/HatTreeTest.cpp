// The height-above-track tree: the ".hat" loader and its checks, the grid, the queries,
// the normal, the geometry checksum, and the terrain table they read. The tests write
// their ".hat" files with a small writer of their own.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/World/hattree.h"
#include "Framework/SmartFile.h"
#include "assetwriter/HatWriter.h"
#include "support/ProgramState.h"

using namespace tarn;
using assetwriter::HatWriter;
using testing_support::ProgramTest;

namespace {

// A level surface at a height.
std::function<double(double, double)> Level(double height)
{
    return [height](double, double) { return height; };
}

// The direction pairs (dirX, dirZ) the tests split along.
constexpr uint8_t kAlongX = 7; // W = 1.0
constexpr uint8_t kZero = 0;   // W = 0.0

class HatTreeTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HatTree::FillDirections();
        TerrainMaterial road;
        road.namePrefixes = "ROAD";
        road.dryGrip = 1.0f;
        road.wetLoss = 0.2f;
        road.legal = true;
        TerrainMaterial sunk = road;
        sunk.namePrefixes = "GRAVEL";
        sunk.sink = 0.05f;
        SpecialFX::materials = {road, sunk};
    }

    std::string Path(const char* name) const { return (root_ / name).string(); }

    std::string WritePlain(const std::string& bytes, const char* name = "track.hat") const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string WriteGzip(const std::string& bytes, const char* name = "track.hat.gz") const
    {
        const std::string path = Path(name);
        KovUtility::SmartFile file;
        EXPECT_TRUE(file.OpenWrite(path.c_str(), KovUtility::SmartFile::kGzip9));
        EXPECT_EQ(file.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        file.Close();
        return path;
    }

    bool Load(const std::string& bytes)
    {
        if (!HatTree::LoadFile(WritePlain(bytes).c_str()))
            return false;
        HatTree::BuildTopGrid();
        return true;
    }

    // A 20 x 20 m square from (0, 0) to (20, 20) at the given height, cut along its
    // diagonal into a two-triangle leaf.
    static HatWriter Square(double height = 1.0, uint16_t material = 0)
    {
        HatWriter w;
        const int a = w.AddVertex(0, height, 0);
        const int b = w.AddVertex(20, height, 0);
        const int c = w.AddVertex(0, height, 20);
        const int d = w.AddVertex(20, height, 20);
        const auto flat = Level(height);
        w.Leaf(0, 0, {w.Over(a, b, c, flat, material), w.Over(b, d, c, flat, material)});
        return w;
    }

    // Two surfaces over the same square, at heights low (child 0) and high (child 1) of
    // an inner node split along x.
    static std::string TwoLevels(double low, double high)
    {
        HatWriter w;
        const int v[8] = {w.AddVertex(0, low, 0),   w.AddVertex(20, low, 0),   w.AddVertex(0, low, 20),
                          w.AddVertex(20, low, 20), w.AddVertex(0, high, 0),   w.AddVertex(20, high, 0),
                          w.AddVertex(0, high, 20), w.AddVertex(20, high, 20)};
        w.Inner(0, 0, kAlongX, kZero);
        w.Leaf(0, 20, {w.Over(v[0], v[1], v[2], Level(low)), w.Over(v[1], v[3], v[2], Level(low))});
        w.Leaf(0, 20, {w.Over(v[4], v[5], v[6], Level(high)), w.Over(v[5], v[7], v[6], Level(high))});
        return w.Bytes();
    }

    // A 60 x 40 m mesh of 6 x 4 squares, each cut in two along the diagonal from its
    // corner (x + 10, z) to (x, z + 10), gently sloped, with a bridge triangle 4 m above
    // its left part: the mesh's triangles share edges only, except those under the
    // bridge, which overlap it.
    static std::string MeshUnderBridge()
    {
        const auto ground = [](double x, double z) { return 0.01 * x - 0.02 * z; };
        HatWriter w(-10.0, 32.0 / 80.0, -10.0, 32.0 / 80.0);
        int v[7][5];
        for (int i = 0; i <= 6; ++i)
            for (int k = 0; k <= 4; ++k)
                v[i][k] = w.AddVertex(10.0f * i, ground(10.0 * i, 10.0 * k), 10.0f * k);
        std::vector<HatWriter::Triangle> triangles;
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 4; ++k) {
                triangles.push_back(w.Over(v[i][k], v[i + 1][k], v[i][k + 1], ground));
                triangles.push_back(w.Over(v[i + 1][k], v[i + 1][k + 1], v[i][k + 1], ground));
            }
        const int bridge[3] = {w.AddVertex(2, 4, 2), w.AddVertex(18, 4, 2), w.AddVertex(2, 4, 30)};
        triangles.push_back(w.Over(bridge[0], bridge[1], bridge[2], Level(4.0)));
        assetwriter::WritePartition(w, triangles);
        return w.Bytes();
    }

    static HatQuery At(double x, double y, double z, double maxRise = 1e6)
    {
        HatQuery q;
        q.x = x;
        q.y = y;
        q.z = z;
        q.maxRise = maxRise;
        return q;
    }
};

TEST(HatDirectionsTest, HoldSinesOfSinglePrecisionAnglesAndTheirNegatives)
{
    HatTree::FillDirections();
    for (int k = 0; k < 7; ++k) {
        const float angle = static_cast<float>(k * 3.14159265358979323846 / 14.0);
        EXPECT_EQ(HatDirections[k], static_cast<float>(std::sin(static_cast<double>(angle)))) << k;
        EXPECT_EQ(HatDirections[8 + k], -HatDirections[k]) << k;
    }
    EXPECT_EQ(HatDirections[7], 1.0f);
    EXPECT_TRUE(std::signbit(HatDirections[8]));
}

TEST(HatFileNameTest, ReplacesTheExtensionAfterTheFirstCharacter)
{
    const struct {
        const char* track;
        const char* hat;
    } cases[] = {
        {"track.abc", "track.hat"},
        {".track", ".track.hat"},
        {"GAMEDATA\\Locations\\Ring\\Ring.trk", "GAMEDATA\\Locations\\Ring\\Ring.hat"},
        {"a.b.c", "a.b.hat"},
        {"track", "track.hat"},
        {"", ".hat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HatTree::MakeFileName(c.track), c.hat) << c.track;
}

TEST_F(HatTreeTest, FindsTheSurfaceHeightAndMaterialUnderAPoint)
{
    ASSERT_TRUE(Load(Square(1.0, 1).Bytes()));
    HatQuery q = At(5, 3, 5);
    const HatTriangle* found = HatTree::FindSurface(q);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(q.triangle, found);
    EXPECT_EQ(found->material, SpecialFX::GetMaterial(1));
    // The gravel's sink lowers its surface.
    EXPECT_NEAR(q.height, 0.95, 1e-9);
    EXPECT_NEAR(q.bestDistance, 2.05, 1e-9);
    // The second triangle of the leaf.
    q = At(15, 3, 15);
    EXPECT_EQ(HatTree::FindSurface(q), &HatTree::GetTriangles()[1]);
}

TEST_F(HatTreeTest, APointExactlyOnAnEdgeLineIsInside)
{
    ASSERT_TRUE(Load(Square().Bytes()));
    // The outer edges z = 0 and x = 0, and the diagonal x + z = 20 between the two.
    const double points[][2] = {{5, 0}, {0, 5}, {10, 10}, {20, 20}, {0, 0}};
    for (const auto& p : points) {
        HatQuery q = At(p[0], 2, p[1]);
        EXPECT_NE(HatTree::FindSurface(q), nullptr) << p[0] << ", " << p[1];
    }
    HatQuery q = At(5, 2, -0.001);
    EXPECT_EQ(HatTree::FindSurface(q), nullptr);
}

TEST_F(HatTreeTest, ASurfaceMoreThanMaxRiseAboveTheReferenceIsIgnored)
{
    ASSERT_TRUE(Load(TwoLevels(0.0, 5.0)));
    // A car under the bridge: the deck 4.5 m above is out of reach, the road below is found.
    HatQuery q = At(5, 0.5, 5, 1.0);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_EQ(q.height, 0.0);
    // On the deck the nearer deck wins.
    q = At(5, 5.2, 5, 1.0);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_NEAR(q.height, 5.0, 1e-9);

    // Exactly maxRise above is still accepted.
    ASSERT_TRUE(Load(Square(1.0).Bytes()));
    q = At(5, 0.5, 5, 0.5);
    EXPECT_NE(HatTree::FindSurface(q), nullptr);
    q = At(5, 0.5, 5, std::nextafter(0.5, 0.0));
    q.height = -7.0;
    EXPECT_EQ(HatTree::FindSurface(q), nullptr);
    EXPECT_EQ(q.height, -7.0);
    EXPECT_EQ(q.triangle, nullptr);
}

TEST_F(HatTreeTest, AtEqualDistanceTheFirstSurfaceMetWins)
{
    // Child 0 before child 1.
    ASSERT_TRUE(Load(TwoLevels(-1.0, 1.0)));
    HatQuery q = At(5, 0, 5);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_EQ(q.height, -1.0);
    ASSERT_TRUE(Load(TwoLevels(1.0, -1.0)));
    q = At(5, 0, 5);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_EQ(q.height, 1.0);

    // In a two-triangle leaf, the first before the second.
    HatWriter w;
    const int v[6] = {w.AddVertex(0, 2, 0), w.AddVertex(20, 2, 0), w.AddVertex(0, 2, 20),
                      w.AddVertex(0, -2, 0), w.AddVertex(20, -2, 0), w.AddVertex(0, -2, 20)};
    w.Leaf(0, 0, {w.Over(v[0], v[1], v[2], Level(2.0)), w.Over(v[3], v[4], v[5], Level(-2.0))});
    ASSERT_TRUE(Load(w.Bytes()));
    q = At(5, 0, 5);
    EXPECT_EQ(HatTree::FindSurface(q), &HatTree::GetTriangles()[0]);
}

TEST_F(HatTreeTest, APointOutsideTheGridSearchesItsWrappedCell)
{
    // One triangle far larger than the grid's 320 m: it covers every cell, so a point
    // outside the grid finds it through the wrapped cell.
    HatWriter w(0.0, 0.1, 0.0, 0.1);
    const int a = w.AddVertex(-1000, 0, -1000);
    const int b = w.AddVertex(3000, 0, -1000);
    const int c = w.AddVertex(-1000, 0, 3000);
    w.Leaf(0, 0, {w.Over(a, b, c, Level(0.0))});
    ASSERT_TRUE(Load(w.Bytes()));
    const double points[][2] = {{-15, 5}, {5, -15}, {-500, -500}, {335, 5}, {1000, 900}};
    for (const auto& p : points) {
        HatQuery q = At(p[0], 1, p[1]);
        EXPECT_NE(HatTree::FindSurface(q), nullptr) << p[0] << ", " << p[1];
    }

    // Over the small square only the cells near it hold a node: a wrapped cell far from
    // it is empty, and the point finds nothing.
    ASSERT_TRUE(Load(Square().Bytes()));
    EXPECT_NE(HatTree::GetGridNode(0), nullptr);
    EXPECT_EQ(HatTree::GetGridNode(15 * 32 + 15), nullptr);
    HatQuery q = At(-165, 2, -165);
    EXPECT_EQ(HatTree::FindSurface(q), nullptr);
}

TEST_F(HatTreeTest, TheGridAndTheDescentFindWhatEveryTriangleTestedInTurnFinds)
{
    // A bumpy 120 x 90 m area of 12 x 9 squares, each cut in two, partitioned as the tool
    // does, with the grid over it. Every point must find the triangle that a test of every
    // triangle in turn finds.
    const auto ground = [](double x, double z) { return 0.002 * x * x - 0.001 * z * z + 0.0005 * x * z + 0.3 * z; };
    HatWriter w(-10.0, 32.0 / 140.0, -10.0, 32.0 / 140.0);
    int v[13][10];
    for (int i = 0; i <= 12; ++i)
        for (int k = 0; k <= 9; ++k)
            v[i][k] = w.AddVertex(10.0f * i, ground(10.0 * i, 10.0 * k), 10.0f * k);
    std::vector<HatWriter::Triangle> triangles;
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 9; ++k) {
            triangles.push_back(w.Over(v[i][k], v[i + 1][k], v[i][k + 1], ground));
            triangles.push_back(w.Over(v[i + 1][k], v[i + 1][k + 1], v[i][k + 1], ground));
        }
    assetwriter::WritePartition(w, triangles);
    ASSERT_TRUE(Load(w.Bytes()));
    ASSERT_EQ(HatTree::GetTriangles().size(), triangles.size());

    uint32_t seed = 12345;
    const auto next = [&seed](double low, double high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * (seed >> 8) / double(1u << 24);
    };
    int found = 0;
    for (int n = 0; n < 4000; ++n) {
        // Every tenth point lies on a grid line of the squares, where triangles meet.
        const double x = n % 10 == 0 ? 10.0 * (n % 13) : next(-5.0, 125.0);
        const double z = next(-5.0, 95.0);
        HatQuery q = At(x, next(-20.0, 40.0), z, next(0.0, 30.0));
        HatQuery everyTriangle = q;
        for (const HatTriangle& t : HatTree::GetTriangles())
            t.Test(everyTriangle);
        ASSERT_EQ(HatTree::FindSurface(q), everyTriangle.triangle) << x << ", " << z;
        if (q.triangle) {
            ++found;
            EXPECT_NEAR(q.height, ground(x, z), 1e-6);
        }
    }
    EXPECT_GT(found, 1000);
}

TEST_F(HatTreeTest, APointWithoutAUsableCellFindsNothing)
{
    ASSERT_TRUE(Load(Square().Bytes()));
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double points[][2] = {{nan, 5}, {5, nan}, {inf, 5}, {5, -inf}, {1e300, 5}, {5, -1e12}};
    for (const auto& p : points) {
        HatQuery q = At(p[0], 2, p[1]);
        q.height = 42.0;
        EXPECT_EQ(HatTree::FindSurface(q), nullptr) << p[0] << ", " << p[1];
        EXPECT_EQ(q.height, 42.0);
    }
}

TEST_F(HatTreeTest, TheHeightSurfaceFitsTheMidEdgeHeights)
{
    const auto bowl = [](double x, double z) { return 0.01 * x * x + 0.02 * z * z - 0.005 * x * z + 0.1 * x + 2.0; };
    HatWriter w;
    const int a = w.AddVertex(0, bowl(0, 0), 0);
    const int b = w.AddVertex(20, bowl(20, 0), 0);
    const int c = w.AddVertex(0, bowl(0, 20), 20);
    w.Leaf(0, 0, {w.Over(a, b, c, bowl)});
    ASSERT_TRUE(Load(w.Bytes()));
    const HatTriangle& t = HatTree::GetTriangles()[0];
    EXPECT_NEAR(t.a, 0.01, 1e-9);
    EXPECT_NEAR(t.b, 0.02, 1e-9);
    EXPECT_NEAR(t.c, -0.005, 1e-9);
    HatQuery q = At(4, 10, 7);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_NEAR(q.height, bowl(4, 7), 1e-9);
}

TEST_F(HatTreeTest, ATriangleTheQuadraticMissesBecomesPlanar)
{
    // Far from the origin the 6 x 6 fit loses more than a millimetre at the corners.
    const double x0 = 3.0e6;
    HatWriter w(x0, 0.1, 0.0, 0.1);
    const int a = w.AddVertex(static_cast<float>(x0), 1.0, 0);
    const int b = w.AddVertex(static_cast<float>(x0 + 1.0), 1.5, 0);
    const int c = w.AddVertex(static_cast<float>(x0), 2.0, 1);
    HatWriter::Triangle t{{1.25 + 0.3, 1.75 - 0.2, 1.5 + 0.1}, {uint32_t(a), uint32_t(b), uint32_t(c)}, 0};
    w.Leaf(0, 0, {t});
    ASSERT_TRUE(Load(w.Bytes()));
    const HatTriangle& fitted = HatTree::GetTriangles()[0];
    EXPECT_EQ(fitted.a, 0.0);
    EXPECT_EQ(fitted.b, 0.0);
    EXPECT_EQ(fitted.c, 0.0);
    // The plane through the corners.
    EXPECT_NEAR(fitted.d, 0.5, 1e-6);
    EXPECT_NEAR(fitted.e, 1.0, 1e-6);
}

TEST_F(HatTreeTest, ANodeCountOfZeroGivesAValidEmptyTree)
{
    HatWriter w;
    w.AddVertex(0, 0, 0);
    EXPECT_TRUE(Load(w.Bytes()));
    EXPECT_TRUE(HatTree::GetNodes().empty());
    EXPECT_EQ(HatTree::GetGridNode(0), nullptr);
    HatQuery q = At(0, 0, 0);
    EXPECT_EQ(HatTree::FindSurface(q), nullptr);
}

TEST_F(HatTreeTest, ABrokenFileFailsTheLoadAndLeavesTheTreeEmpty)
{
    const std::string good = Square().Bytes();
    const size_t nodesStart = 94 + 4 * 16;
    const auto withByte = [&good](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const auto withCounts = [](int32_t triangles, int32_t nodes, int32_t vertices) {
        HatWriter w = Square();
        w.OverrideCounts(triangles, nodes, vertices);
        return w.Bytes();
    };
    const auto flat = Level(0.0);
    const auto oneTriangle = [&flat](uint16_t material, int corner2) {
        HatWriter w;
        w.AddVertex(0, 0, 0);
        w.AddVertex(20, 0, 0);
        w.AddVertex(0, 0, 20);
        HatWriter::Triangle t = w.Over(0, 1, 2, flat, material);
        t.corners[2] = static_cast<uint32_t>(corner2);
        w.Leaf(0, 0, {t});
        return w.Bytes();
    };
    const auto chain = [&flat](int depth) {
        HatWriter w;
        w.AddVertex(0, 0, 0);
        w.AddVertex(20, 0, 0);
        w.AddVertex(0, 0, 20);
        for (int i = 0; i < depth; ++i) {
            w.Inner(0, 20, kAlongX, kZero);
            w.Leaf(0, 20, {w.Over(0, 1, 2, flat)});
        }
        w.Leaf(0, 20, {w.Over(0, 1, 2, flat)});
        return w.Bytes();
    };
    std::string wrongHeader = good;
    wrongHeader[45] = ' ';
    // The corner height of vertex 0 (after its x).
    std::string nanHeight = good;
    const double nan = std::nan("");
    std::memcpy(&nanHeight[94 + 4], &nan, sizeof nan);
    // Neither a quadratic nor a plane stands on a line with these heights.
    HatWriter collinear;
    collinear.AddVertex(0, 0, 0);
    collinear.AddVertex(10, 1, 0);
    collinear.AddVertex(20, 5, 0);
    collinear.Leaf(0, 0, {{{0.5, 3.0, 2.5}, {0, 1, 2}, 0}});
    HatWriter badDirection;
    badDirection.Inner(0, 0, 15, 0);
    HatWriter innerBeyondCount;
    innerBeyondCount.Inner(0, 0, kAlongX, kZero);
    innerBeyondCount.OverrideCounts(0, 1, 0);

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"wrong header", wrongHeader},
        {"header only", good.substr(0, 46)},
        {"short counts", good.substr(0, 90)},
        {"short vertices", good.substr(0, nodesStart - 1)},
        {"short node", good.substr(0, nodesStart + 5)},
        {"short triangle", good.substr(0, good.size() - 1)},
        {"kind 2", withByte(nodesStart + 8, 2)},
        {"kind -3", withByte(nodesStart + 8, -3)},
        {"vertex index out of range", oneTriangle(0, 3)},
        {"material out of range", oneTriangle(2, 2)},
        {"negative triangle count", withCounts(-1, 1, 4)},
        {"negative node count", withCounts(2, -1, 4)},
        {"negative vertex count", withCounts(2, 1, -4)},
        {"counts beyond the file", withCounts(2, 1, 100000000)},
        {"triangles beyond the count", withCounts(1, 1, 4)},
        {"children beyond the count", innerBeyondCount.Bytes()},
        {"direction nibble 15", badDirection.Bytes()},
        {"chain deeper than the bound", chain(600)},
        {"height not a number", nanHeight},
        {"collinear corners", collinear.Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(good));
        EXPECT_FALSE(HatTree::LoadFile(WritePlain(c.bytes).c_str()));
        EXPECT_TRUE(HatTree::GetNodes().empty());
        EXPECT_TRUE(HatTree::GetTriangles().empty());
        EXPECT_EQ(HatTree::GetScaleX(), 0.0);
        HatTree::BuildTopGrid();
        HatQuery q = At(5, 2, 5);
        q.height = 3.0;
        EXPECT_EQ(HatTree::FindSurface(q), nullptr);
        EXPECT_EQ(q.height, 3.0);
    }
    EXPECT_FALSE(HatTree::LoadFile(Path("missing.hat").c_str()));
    // A chain within the bound loads, and a point finds the first leaf of it.
    EXPECT_TRUE(Load(chain(400)));
    HatQuery q = At(5, 2, 5);
    EXPECT_EQ(HatTree::FindSurface(q), &HatTree::GetTriangles()[0]);
}

TEST_F(HatTreeTest, AGzipCompressedCopyLoadsTheSameTree)
{
    const std::string bytes = TwoLevels(0.0, 5.0);
    ASSERT_TRUE(HatTree::LoadFile(WritePlain(bytes).c_str()));
    const std::vector<HatTriangle> plain = HatTree::GetTriangles();
    const std::vector<HatNode> plainNodes = HatTree::GetNodes();
    ASSERT_TRUE(HatTree::LoadFile(WriteGzip(bytes).c_str()));
    HatTree::BuildTopGrid();
    ASSERT_EQ(HatTree::GetTriangles().size(), plain.size());
    ASSERT_EQ(HatTree::GetNodes().size(), plainNodes.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        const HatTriangle& t = HatTree::GetTriangles()[i];
        EXPECT_EQ(std::memcmp(&t.a, &plain[i].a, 6 * sizeof(double)), 0) << i;
        EXPECT_EQ(std::memcmp(t.edges, plain[i].edges, sizeof t.edges), 0) << i;
    }
    HatQuery q = At(5, 4, 5);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_NEAR(q.height, 5.0, 1e-9);

    // Cut short inside the compressed stream, it fails like a short plain file.
    EXPECT_FALSE(HatTree::LoadFile(WriteGzip(bytes.substr(0, bytes.size() - 10), "short.gz").c_str()));
}

TEST_F(HatTreeTest, FindSurfaceQuickReturnsTheKeptTriangleWithoutASearch)
{
    ASSERT_TRUE(Load(TwoLevels(0.0, 1.0)));
    // A search from y 0.9 finds the upper surface 0.1 away...
    HatQuery q = At(5, 0.9, 5);
    ASSERT_NE(HatTree::FindSurface(q), nullptr);
    EXPECT_EQ(q.height, 1.0);
    // ...but a kept lower triangle that still holds the point is taken as it is.
    const HatTriangle* lower = &HatTree::GetTriangles()[0];
    q = At(5, 0.9, 5);
    q.triangle = lower;
    EXPECT_EQ(HatTree::FindSurfaceQuick(q), lower);
    EXPECT_EQ(q.height, 0.0);
    EXPECT_NEAR(q.bestDistance, 0.9, 1e-12);
    // FindSurface ignores it.
    q = At(5, 0.9, 5);
    q.triangle = lower;
    HatTree::FindSurface(q);
    EXPECT_EQ(q.height, 1.0);
    // A kept triangle that no longer holds the point falls back to the search.
    q = At(15, 0.9, 15);
    q.triangle = lower;
    EXPECT_NE(HatTree::FindSurfaceQuick(q), lower);
    EXPECT_EQ(q.height, 1.0);
}

TEST_F(HatTreeTest, FindSurfaceFromAnswersAsTheSearchAndSkipsItOnlyWhereALoneHintSettlesIt)
{
    ASSERT_TRUE(Load(MeshUnderBridge()));
    const std::vector<HatTriangle>& all = HatTree::GetTriangles();

    // Whatever the hints, the answer (triangle, height, distance) is the search's.
    uint32_t seed = 777;
    const auto next = [&seed](double low, double high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * (seed >> 8) / double(1u << 24);
    };
    const HatTriangle elsewhere;
    int settled = 0;
    for (int n = 0; n < 3000; ++n) {
        // Every tenth point lies on a line of the squares, where triangles meet.
        const double x = n % 10 == 0 ? 10.0 * (n % 7) : next(-2.0, 62.0);
        const double z = next(-2.0, 42.0);
        HatQuery searched = At(x, next(-2.0, 6.0), z, next(0.0, 5.0));
        HatQuery q = searched;
        const HatTriangle* found = HatTree::FindSurface(searched);
        HatQuery everywhere = q;
        for (const HatTriangle& t : all)
            t.Test(everywhere);
        const HatTriangle* hints[] = {found, &all[seed % all.size()], nullptr, &elsewhere};
        const HatTriangle* hint = hints[n % 4];
        const uint64_t before = HatTree::GetSearchCount();
        ASSERT_EQ(HatTree::FindSurfaceFrom(q, hint, hints[(n + 1) % 4]), found) << x << ", " << z;
        EXPECT_EQ(q.triangle, found);
        EXPECT_EQ(q.height, searched.height);
        EXPECT_EQ(q.bestDistance, searched.bestDistance);
        EXPECT_EQ(found, everywhere.triangle);
        if (HatTree::GetSearchCount() == before)
            ++settled;
    }
    EXPECT_GT(settled, 500);

    const auto searches = [](double x, double y, double z, const HatTriangle* hint) {
        const uint64_t before = HatTree::GetSearchCount();
        HatQuery q = At(x, y, z, 0.1);
        HatTree::FindSurfaceFrom(q, hint);
        return HatTree::GetSearchCount() - before;
    };
    // A lone triangle well inside whose edges the point lies settles it, even with the
    // surface out of reach; the second hint is tried when the first does not settle.
    HatQuery q = At(43, 1, 23, 0.1);
    const HatTriangle* lone = HatTree::FindSurface(q);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(searches(43, 1, 23, lone), 0u);
    EXPECT_EQ(searches(43, -5, 23, lone), 0u);
    EXPECT_EQ(searches(43.05, 1, 23, lone), 0u);
    const uint64_t before = HatTree::GetSearchCount();
    q = At(43, 1, 23, 0.1);
    EXPECT_EQ(HatTree::FindSurfaceFrom(q, nullptr, lone), lone);
    EXPECT_EQ(HatTree::GetSearchCount(), before);
    // Across its diagonal the neighbour there settles the point.
    EXPECT_EQ(searches(48, 1, 28, lone), 0u);
    // Near its edge, beyond its neighbours, or under the bridge, the tree is searched.
    EXPECT_EQ(searches(43, 1, 20.01, lone), 1u);
    EXPECT_EQ(searches(55, 1, 35, lone), 1u);
    q = At(5, 0, 5, 0.1);
    const HatTriangle* under = HatTree::FindSurface(q);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(searches(5, 0, 5, under), 1u);

    // The quick search whose kept triangle no longer holds the point goes on from the
    // hint: no tree search where the hint settles the point, the search's answer always.
    const auto quick = [](double x, double z, const HatTriangle* kept, const HatTriangle* hint) {
        HatQuery searched = At(x, 1, z, 0.1);
        const HatTriangle* found = HatTree::FindSurface(searched);
        HatQuery q = At(x, 1, z, 0.1);
        q.triangle = kept;
        const uint64_t before = HatTree::GetSearchCount();
        EXPECT_EQ(HatTree::FindSurfaceQuick(q, hint), found) << x << ", " << z;
        EXPECT_EQ(q.height, searched.height);
        EXPECT_EQ(q.bestDistance, searched.bestDistance);
        return HatTree::GetSearchCount() - before;
    };
    EXPECT_EQ(quick(43, 23, under, lone), 0u);
    EXPECT_EQ(quick(43, 23, nullptr, lone), 0u);
    EXPECT_EQ(quick(48, 28, under, lone), 1u);
    EXPECT_EQ(quick(43, 20.01, under, lone), 1u);
    EXPECT_EQ(quick(5, 5, lone, under), 1u);
    EXPECT_EQ(quick(43, 23, under, nullptr), 1u);
}

TEST_F(HatTreeTest, APointThatCrossesAnEdgeOfItsKeptTriangleIsSettledByTheNeighbourWithoutASearch)
{
    ASSERT_TRUE(Load(MeshUnderBridge()));
    const std::vector<HatTriangle>& all = HatTree::GetTriangles();
    // The quick search's answer, checked against the kept triangle's own test or else
    // the search's answer; the count is the tree searches it made.
    struct Step {
        const HatTriangle* found;
        uint64_t searches;
    };
    const auto quick = [](double x, double y, double z, const HatTriangle* kept) {
        HatQuery own = At(x, y, z, 0.1);
        const bool keeps = kept && kept->Test(own);
        HatQuery searched = At(x, y, z, 0.1);
        const HatTriangle* expected = keeps ? kept : HatTree::FindSurface(searched);
        HatQuery q = At(x, y, z, 0.1);
        q.triangle = kept;
        const uint64_t before = HatTree::GetSearchCount();
        const HatTriangle* found = HatTree::FindSurfaceQuick(q);
        const Step step{found, HatTree::GetSearchCount() - before};
        EXPECT_EQ(found, expected) << x << ", " << z;
        EXPECT_EQ(q.triangle, expected);
        if (!keeps) {
            EXPECT_EQ(q.height, searched.height) << x << ", " << z;
            EXPECT_EQ(q.bestDistance, searched.bestDistance) << x << ", " << z;
        }
        return step;
    };
    // The search's answer from a hint, whatever the hint: the tree searches it made.
    const auto from = [](double x, double y, double z, const HatTriangle* hint) {
        HatQuery searched = At(x, y, z, 0.1);
        const HatTriangle* expected = HatTree::FindSurface(searched);
        HatQuery q = At(x, y, z, 0.1);
        const uint64_t before = HatTree::GetSearchCount();
        EXPECT_EQ(HatTree::FindSurfaceFrom(q, hint), expected) << x << ", " << z;
        EXPECT_EQ(q.height, searched.height) << x << ", " << z;
        EXPECT_EQ(q.bestDistance, searched.bestDistance) << x << ", " << z;
        return HatTree::GetSearchCount() - before;
    };

    // A wheel's path across the lone part of the mesh, 0.5 m a pass and never within
    // 7 cm of an edge: every triangle it rolls onto shares an edge with the one it left,
    // and the tree is never searched.
    const auto ground = [](double x, double z) { return 0.01 * x - 0.02 * z; };
    HatQuery first = At(20.1, ground(20.1, 25.3) + 0.05, 25.3, 0.1);
    const HatTriangle* kept = HatTree::FindSurface(first);
    ASSERT_NE(kept, nullptr);
    int crossings = 0;
    uint64_t searches = 0;
    for (int n = 1; n < 80; ++n) {
        const double x = 20.1 + 0.5 * n;
        // The drawn wheels' search from the triangle they were on crosses the same way.
        searches += from(x, ground(x, 25.3) + 0.05, 25.3, kept);
        const Step step = quick(x, ground(x, 25.3) + 0.05, 25.3, kept);
        ASSERT_NE(step.found, nullptr) << x;
        crossings += step.found != kept;
        searches += step.searches;
        kept = step.found;
    }
    EXPECT_EQ(crossings, 7);
    EXPECT_EQ(searches, 0u);

    // Within the margin of an edge, under the bridge, beyond the neighbours, and with a
    // kept triangle that is not the tree's, it searches.
    HatQuery q = At(43, 1, 23, 0.1);
    const HatTriangle* lone = HatTree::FindSurface(q);
    ASSERT_NE(lone, nullptr);
    // A triangle of no tree, which holds no point.
    HatTriangle elsewhere;
    elsewhere.edges[0].offset = 1.0f;
    const struct {
        double x, y, z;
        const HatTriangle* kept;
        uint64_t searches;
    } cases[] = {
        {39.98, 1, 23, lone, 1},    // the neighbour across x = 40, 2 cm in
        {38, 1, 24, lone, 0},       // well inside it
        {43, 1, 27.5, lone, 0},     // across the diagonal
        {15, 3.9, 5, lone, 1},      // under the bridge: not lone
        {55, 1, 35, lone, 1},       // beyond its neighbours
        {38, -5, 24, lone, 0},      // no surface within reach, as the search finds
        {38, 1, 24, &elsewhere, 1}, // not a triangle of the tree
        {38, 1, 24, nullptr, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quick(c.x, c.y, c.z, c.kept).searches, c.searches) << c.x << ", " << c.z;
        EXPECT_EQ(from(c.x, c.y, c.z, c.kept), c.searches) << c.x << ", " << c.z;
    }

    // Every kept triangle at random points, on and off the edges: the answer is the
    // kept triangle's where it holds the point, the search's everywhere else.
    uint32_t seed = 4242;
    const auto next = [&seed](double low, double high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * (seed >> 8) / double(1u << 24);
    };
    for (int n = 0; n < 2000; ++n) {
        const double x = n % 5 == 0 ? 10.0 * (n % 7) : next(-2.0, 62.0);
        const double z = n % 5 == 1 ? 10.0 * ((n / 5) % 5) : next(-2.0, 42.0);
        const double y = next(-2.0, 6.0);
        quick(x, y, z, &all[static_cast<size_t>(n) % all.size()]);
        from(x, y, z, &all[static_cast<size_t>(n) % all.size()]);
    }
}

TEST_F(HatTreeTest, GetNormalGivesTheUnitSurfaceNormal)
{
    const auto slope = [](double x, double) { return 0.5 * x; };
    HatWriter w;
    const int a = w.AddVertex(0, 0, 0);
    const int b = w.AddVertex(20, 10, 0);
    const int c = w.AddVertex(0, 0, 20);
    w.Leaf(0, 0, {w.Over(a, b, c, slope)});
    ASSERT_TRUE(Load(w.Bytes()));
    HatQuery q = At(4, 5, 4);
    Vec3 normal(9, 9, 9);
    ASSERT_NE(HatTree::GetNormal(q, normal), nullptr);
    const float n = static_cast<float>(std::sqrt(1.25));
    EXPECT_NEAR(normal.x, -0.5f / n, 1e-6);
    EXPECT_NEAR(normal.y, 1.0f / n, 1e-6);
    EXPECT_NEAR(normal.z, 0.0f, 1e-6);
    EXPECT_NEAR(q.height, 2.0, 1e-9);

    normal = Vec3(9, 9, 9);
    q = At(30, 5, 30);
    EXPECT_EQ(HatTree::GetNormal(q, normal), nullptr);
    EXPECT_EQ(normal, Vec3(9, 9, 9));
}

TEST_F(HatTreeTest, TheSessionBuildsTheTreeOfTheTrackFileAndClearsItAtTheEnd)
{
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "gzip" : "plain");
        const std::string bytes = Square(2.0).Bytes();
        const std::filesystem::path hat = std::filesystem::path(ContentDir()) / "GameData/Locations/Ring/Ring.hat";
        std::filesystem::create_directories(hat.parent_path());
        if (compressed)
            std::filesystem::copy_file(WriteGzip(bytes), hat, std::filesystem::copy_options::overwrite_existing);
        else
            std::ofstream(hat, std::ios::binary) << bytes;
        gPlayerFile[pf::TrackFile].Set((hat.parent_path() / "Ring.trk").c_str());
        // The tree is built only for a track whose effects file gives its surfaces.
        std::ofstream(hat.parent_path() / "specialfx.tec")
            << "[TERRAIN_DIFFICULTY_SETTINGS]\nDryGripMultiplier=1\n\n[FEEDBACK]\nMATERIALS=\"ROAD\" DRY=1\n";

        SpecialFX::Init();
        HatQuery q = At(5, 3, 5);
        ASSERT_NE(HatTree::FindSurface(q), nullptr);
        EXPECT_EQ(q.height, 2.0);

        SpecialFX::Post();
        q = At(5, 3, 5);
        EXPECT_EQ(HatTree::FindSurface(q), nullptr);
        EXPECT_TRUE(HatTree::GetTriangles().empty());
    }
}

TEST_F(HatTreeTest, TheGeometryChecksumCountsLegalGripFacesThatLookUp)
{
    TerrainMaterial illegal = SpecialFX::materials[0];
    illegal.namePrefixes = "ILLEGAL";
    illegal.legal = false;
    TerrainMaterial noGrip = SpecialFX::materials[0];
    noGrip.namePrefixes = "ICE";
    noGrip.dryGrip = 0.0f;
    noGrip.wetLoss = 0.0f;
    SpecialFX::materials.push_back(illegal);
    SpecialFX::materials.push_back(noGrip);

    // Seen from above, (P0 - P1) x (P2 - P1) points up for this order.
    const Vec3 up[3] = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 0, 10)};
    const Vec3 down[3] = {up[0], up[2], up[1]};
    const Vec3 steep[3] = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 10, 0.0001f)};
    const Vec3 degenerate[3] = {Vec3(0, 0, 0), Vec3(5, 0, 0), Vec3(10, 0, 0)};
    const struct {
        const char* material;
        const Vec3 (&corners)[3];
        bool counts;
    } cases[] = {
        {"ROAD_MAIN", up, true},        {"road_main", up, true},      {"GRASS", up, false},
        {"ILLEGAL", up, false},         {"ICE", up, false},           {"ROAD", down, false},
        {"ROAD", steep, false},         {"ROAD", degenerate, false},
    };
    const uint32_t empty = HatGeometryChecksum().GetValue();
    for (const auto& c : cases) {
        HatGeometryChecksum checksum;
        EXPECT_EQ(checksum.AddTriangle(c.material, c.corners), c.counts) << c.material;
        EXPECT_EQ(checksum.GetValue() != empty, c.counts) << c.material;
    }

    // The weights move on: the same faces in another order give another sum, and the
    // same list always gives the same.
    const Vec3 other[3] = {Vec3(1, 0.5f, 1), Vec3(11, 0.5f, 1), Vec3(1, 0.5f, 11)};
    HatGeometryChecksum first, second, again;
    for (int i = 0; i < 300; ++i) {
        first.AddTriangle("ROAD", i % 2 ? up : other);
        second.AddTriangle("ROAD", i % 2 ? other : up);
        again.AddTriangle("ROAD", i % 2 ? up : other);
    }
    EXPECT_NE(first.GetValue(), second.GetValue());
    EXPECT_EQ(first.GetValue(), again.GetValue());
}

TEST_F(HatTreeTest, TheTerrainTableFindsSurfacesByNamePrefix)
{
    TerrainMaterial pit;
    pit.namePrefixes = ",ROAD2,PITLANE";
    SpecialFX::materials.push_back(pit);
    const struct {
        const char* name;
        int index;
    } cases[] = {{"ROAD_WET", 0}, {"road2", 0}, {"pitlane_a", 2}, {"SIDEROAD", -1}, {"", -1}, {"GRAVELTRAP", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(SpecialFX::FindMaterialIndex(c.name), c.index) << c.name;
    EXPECT_EQ(SpecialFX::GetMaterial(-1), nullptr);
    EXPECT_EQ(SpecialFX::GetMaterial(3), nullptr);
    EXPECT_EQ(SpecialFX::GetMaterial(2)->namePrefixes, pit.namePrefixes);
}

TEST_F(HatTreeTest, GripRunsFromDryToWetAndTheArcadeRoadTakesTheTunable)
{
    TerrainMaterial m;
    m.dryGrip = 1.1f;
    m.wetLoss = 1.1f; // "DRY" alone: no grip when fully wet
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 1.1f);
    EXPECT_FLOAT_EQ(m.GetGrip(0.5f), 0.55f);
    EXPECT_FLOAT_EQ(m.GetGrip(1.0f), 0.0f);
    m.wetLoss = 1.1f - 0.8f;
    EXPECT_FLOAT_EQ(m.GetGrip(0.5f), 0.95f);
    EXPECT_FLOAT_EQ(m.GetGrip(1.0f), 0.8f);

    m.soundKinds[0] = TerrainMaterial::kRoadSound;
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 1.1f);
    ASSERT_TRUE(gPlayerFile.SelectGameMode(10));
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 0.94f);
    EXPECT_FLOAT_EQ(m.GetGrip(1.0f), 0.8f);
    m.soundKinds[0] = 25;
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 1.1f);
}

TEST(WeatherTest, WetnessAtDistanceInterpolatesTheTableAndHoldsItsEnds)
{
    Weather::Reset();
    for (int i = 0; i < Weather::kWetnessTableSize; ++i)
        Weather::wetnessTable[i] = 0.1f * static_cast<float>(i);
    const struct {
        float distance;
        float wetness;
    } cases[] = {{0.0f, 0.0f}, {0.125f, 0.05f}, {1.0f, 0.4f}, {3.7f, 1.48f},
                 {3.75f, 1.5f}, {50.0f, 1.5f}, {-2.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(Weather::GetWetnessAt(c.distance), c.wetness, 1e-6) << c.distance;
    Weather::Reset();
}

} // namespace
