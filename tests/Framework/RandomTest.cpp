/*
 * Checks the random number sources and the moving average filter. Rand draws from one shared
 * sequence that SeedRand and ResetRand position, so tests that seed it also reset it at the end.
 * RandomSource fills tables of uniform and signed values and then reads them through one common
 * cursor. The filter averages the latest samples of a ring.
 */
#include "Framework/MovingAverageFilter.h"
#include "Framework/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <cmath>

TEST(Rand, IsTheFifteenBitGeneratorOfTheCStandard)
{
    tarn::ResetRand();
    // From a state of 1, the standard's sample generator goes to 1103515245 + 12345 = 1103527590,
    // and dividing by 65536 gives 16838.
    EXPECT_EQ(tarn::Rand(), 16838);
    EXPECT_EQ(tarn::Rand(), 5758);
    EXPECT_EQ(tarn::Rand(), 10113);

    tarn::SeedRand(12345);
    int first[100];
    for (int& value : first) {
        value = tarn::Rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, tarn::kRandMax);
    }
    tarn::SeedRand(12345);
    for (int value : first)
        EXPECT_EQ(tarn::Rand(), value);
    tarn::ResetRand();
}

// What is only shown draws beside the game without moving it: the game's sequence is the
// same however many shown draws come between its own.
TEST(Rand, ShownDrawsLeaveTheGameSequenceAlone)
{
    tarn::SeedRand(777);
    int alone[50];
    for (int& value : alone)
        value = tarn::Rand();
    tarn::SeedRand(777);
    for (int i = 0; i < 50; ++i) {
        for (int shown = 0; shown < i % 4; ++shown) {
            const int draw = tarn::ShownRand();
            ASSERT_GE(draw, 0);
            ASSERT_LE(draw, tarn::kRandMax);
        }
        EXPECT_EQ(tarn::Rand(), alone[i]) << "draw " << i;
    }
    tarn::ResetRand();
}

TEST(Rand, AnOwnedSequenceDrawsAsTheGameSequenceWouldFromItsSeedWithoutMovingIt)
{
    tarn::SeedRand(31);
    int game[8];
    for (int& value : game)
        value = tarn::Rand();
    tarn::SeedRand(5);
    const int next = tarn::Rand();
    tarn::SeedRand(5);
    // The caller holds the whole state: it starts as the plain seed and each call must advance it,
    // or the first value would repeat.
    uint32_t own = 31;
    for (int value : game)
        EXPECT_EQ(tarn::NextRandFrom(own), value);
    EXPECT_EQ(tarn::Rand(), next);
    tarn::ResetRand();
}

namespace {

class RandomSourceTest : public ::testing::Test {
protected:
    void SetUp() override { source.Init(); }
    // Keeps what a table fill did to the shared sequence from carrying over into the next test.
    void TearDown() override { tarn::ResetRand(); }
    RandomSource source;
};

} // namespace

TEST(RandomSource, ReadsZeroBeforeInit)
{
    RandomSource source;
    EXPECT_EQ(source.NextUniform(), 0.0f);
    EXPECT_EQ(source.NextSigned(), 0.0f);
}

TEST_F(RandomSourceTest, TablesHoldFifteenBitDrawsInTheirRanges)
{
    bool allEqual = true;
    const float firstUniform = source.NextUniform();
    for (int i = 0; i < 255; ++i) {
        const float u = source.NextUniform();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        // Each is a draw of Rand divided by 32767.
        EXPECT_NEAR(u * 32767.0f, std::round(u * 32767.0f), 0.01f);
        allEqual = allEqual && u == firstUniform;
    }
    EXPECT_FALSE(allEqual);
    for (int i = 0; i < 256; ++i) {
        const float s = source.NextSigned();
        ASSERT_GE(s, -1.0f);
        ASSERT_LE(s, 1.0f);
    }
}

TEST_F(RandomSourceTest, BothTablesShareOneCursorThatWrapsEvery256Draws)
{
    // This takes entry 0, the signed read entry 1 and the loop the 254 entries from 2 to 255, so
    // the next read is the 257th and lands on entry 0 again.
    const float first = source.NextUniform();
    source.NextSigned();
    for (int i = 2; i < 256; ++i)
        source.NextUniform();
    EXPECT_EQ(source.NextUniform(), first);

    source.Reset();
    EXPECT_EQ(source.NextUniform(), 0.0f);
}

TEST_F(RandomSourceTest, SignedReadsReturnTheSecondTableInOrderFromTheCursor)
{
    // The signed table as 256 signed reads from cursor 0 see it; a fresh fill from the same
    // seed gives the same table, which the uniform reads between them must not disturb.
    source.InitFromSeed(42);
    std::vector<float> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(source.NextSigned());
    EXPECT_EQ(source.NextSigned(), table[0]) << "the 257th read wraps to entry 0";

    source.InitFromSeed(42);
    EXPECT_EQ(source.NextSigned(), table[0]);
    // This read uses up entry 1 of both tables, so the signed read after it gets entry 2.
    EXPECT_NE(source.NextUniform(), 0.0f);
    EXPECT_EQ(source.NextSigned(), table[2]) << "a uniform read moves the shared cursor";
    // Rules out a constant table, for which the comparisons above would hold wherever the cursor
    // stood.
    EXPECT_NE(std::count(table.begin(), table.end(), table[0]), 256);
}

TEST_F(RandomSourceTest, GaussianDrawsHaveAboutUnitSpread)
{
    constexpr int kDraws = 20000;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        const double g = source.NextGaussian();
        sum += g;
        squares += g * g;
    }
    const double mean = sum / kDraws;
    const double deviation = std::sqrt(squares / kDraws - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(deviation, 1.0, 0.15);
}

TEST(MovingAverageFilter, AveragesTheLatestCountSamples)
{
    MovingAverageFilter filter;
    filter.Push(0.0f, true);
    filter.SetCount(6);
    for (float v : {1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f})
        filter.Push(v, false);
    EXPECT_FLOAT_EQ(filter.Get(), 0.0f);
    // The next 1 pushes the oldest 1 out: 1, 1, -1, -1, -1, 1 still sums to 0. Only when
    // the window reads -1, -1, 1, 1, 1, 1 is the mean 1/3.
    filter.Push(1.0f, false);
    EXPECT_FLOAT_EQ(filter.Get(), 0.0f);
    for (int i = 0; i < 3; ++i)
        filter.Push(1.0f, false);
    EXPECT_FLOAT_EQ(filter.Get(), 1.0f / 3.0f);

    // Changing the mode pushes no sample: the window that averaged 1/3 now reads 1 in mode 0 and 0
    // in mode 2.
    filter.SetMode(0);
    EXPECT_EQ(filter.Get(), 1.0f);
    filter.SetMode(2);
    EXPECT_EQ(filter.Get(), 0.0f);
}

TEST(MovingAverageFilter, WrapsAroundTheRing)
{
    MovingAverageFilter filter;
    filter.SetCount(10);
    // Seventy pushes run past the 64 samples the ring holds; the mean of 61 to 70 is (61 + 70) / 2
    // = 65.5.
    for (int i = 1; i <= 70; ++i)
        filter.Push(static_cast<float>(i), false);
    // The latest ten are 61..70, which straddle the ring's end.
    EXPECT_FLOAT_EQ(filter.Get(), 65.5f);
}

TEST(MovingAverageFilter, CountIsClampedAndAFillPushSetsEverySample)
{
    MovingAverageFilter filter;
    filter.SetCount(100);
    EXPECT_EQ(filter.GetCount(), 64);
    // A negative count becomes 0, and Get then returns 0 instead of dividing by the count.
    filter.SetCount(-3);
    EXPECT_EQ(filter.GetCount(), 0);
    EXPECT_EQ(filter.Get(), 0.0f);

    // The count is still 0 here, yet windows of up to 64 read 5 afterwards: a fill push writes the
    // whole ring and not just the current window.
    filter.Push(5.0f, true);
    for (int count = 1; count <= 64; ++count) {
        filter.SetCount(count);
        EXPECT_FLOAT_EQ(filter.Get(), 5.0f) << count;
    }
}

TEST(RandomRange, SpansTheBoundsInEitherOrder)
{
    EXPECT_EQ(tarn::RandomRangeFromDraw(0, 1.5f, 4.0f), 1.5f);
    EXPECT_EQ(tarn::RandomRangeFromDraw(tarn::kRandMax, 1.5f, 4.0f), 4.0f);
    EXPECT_EQ(tarn::RandomRangeFromDraw(12345, 2.0f, 2.0f), 2.0f);
    EXPECT_EQ(tarn::RandomRange(2.0f, 2.0f), 2.0f);
    for (int i = 0; i < 200; ++i) {
        const float value = tarn::RandomRange(5.0f, -3.0f);
        EXPECT_GE(value, -3.0f);
        EXPECT_LE(value, 5.0f);
    }
}

// A source of its own gets the tables the seed gives, while the game's sequence runs on as
// if it had never been made.
TEST(RandomSource, OwnSeedFillsTheSameTablesAndLeavesRandAlone)
{
    tarn::SeedRand(77);
    int expected[4];
    for (int& value : expected)
        value = tarn::Rand();

    RandomSource shared;
    shared.InitFromSeed(0x5EEDu);
    // Reseeding after the shared fill makes the draws checked below depend on the own fill alone.
    tarn::SeedRand(77);
    RandomSource own;
    own.InitOwnFromSeed(0x5EEDu);
    for (int value : expected)
        EXPECT_EQ(tarn::Rand(), value);
    // Both reads move the cursor, so a pass takes a uniform value at an even entry and a signed
    // one at the odd entry after it; 256 passes go around twice.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(own.NextUniform(), shared.NextUniform()) << i;
        ASSERT_EQ(own.NextSigned(), shared.NextSigned()) << i;
    }
    tarn::ResetRand();
}
