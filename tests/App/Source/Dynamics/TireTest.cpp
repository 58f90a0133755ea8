// Tyre brands: the ".tyr" reader with its sections, wheel prefixes and key conversions,
// the slip-curve fit and evaluation, the records derived from a wheel block, and the
// brand lookups.
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "Framework/BlowFishFile.h"
#include "Framework/MathUtil.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Peak exactly at the third point (slope 0 there, monotone on both sides), so the
// normalised curve is the data itself: 0, 0.5, 1, 0.5, 0.25.
constexpr const char* kPeakedCurve = "[SLIPCURVE]\n"
                                     "Name=\"Peaked\"\n"
                                     "Step=0.1\n"
                                     "Data:\n"
                                     "0.0 0.5 1.0\n"
                                     "0.5, 0.25\n"
                                     "\n";

// Each test writes its input as a real file, loads it through TireBrand or TireManager, and checks
// both the parsed fields and the text of the trace. The trace carries over within a test, so a
// check that a message is absent has to come before the step that produces it.
class TireTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Many expectations search the trace, so tracing has to be on before the first load.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
    }

    void TearDown() override
    {
        // Keys are registered through static calls and would outlive the test, so they are dropped
        // here before the next one runs.
        KovUtility::BlowFishFile::ClearKeys();
        ProgramTest::TearDown();
    }

    // A ".tyr" file below the vehicle folder; returns its path on disk.
    std::string WriteTyr(const std::string& relative, const std::string& text)
    {
        WriteContentFile("GameData/Teams/" + relative, text);
        return ContentDir() + "/GameData/Teams/" + relative;
    }

    // Each call overwrites the same file and refills the same brand_. References to curves or
    // compounds from an earlier call must not be used after the next one.
    const TireBrand& LoadBrand(const std::string& text)
    {
        brand_.Load(WriteTyr("Test/Test.tyr", text).c_str());
        return brand_;
    }

    // Returns the first curve of the freshly loaded brand. kNone is static so that the reference
    // stays valid after the return when the text produced no curve.
    const SlipCurve& LoadCurve(const std::string& text)
    {
        LoadBrand(text);
        static const SlipCurve kNone;
        return brand_.curves.empty() ? kNone : brand_.curves[0];
    }

    TireBrand brand_;
};

// ---- Slip curves ----

TEST_F(TireTest, SlipCurveIsAcceptedOrRejectedWithItsReason)
{
    struct Case {
        const char* what;
        const char* text;
        bool accepted;
        const char* trace; // expected in the trace, or null
    };
    // The rejected texts each break one rule: fewer than three values, a first value other than
    // zero, a step of zero, or no value above zero. Keys, the data line and the curve name are
    // matched against texts in mixed case, which the third case covers.
    const Case cases[] = {
        {"three values", "[SLIPCURVE]\nName=\"C\"\nData:\n0 1 0.5\n", true, nullptr},
        {"two values", "[SLIPCURVE]\nName=\"C\"\nData:\n0 1\n", false,
         "Need at least 3 data points found for tire slip curve \"C\""},
        {"data in lower case, values after a comment line", "[SLIPCURVE]\nname=\"C\"\ndata:\n0 1\n// more\n0.5\n", true,
         nullptr},
        {"first value not zero", "[SLIPCURVE]\nName=\"C\"\nData:\n0.1 1 0.5\n", false,
         "First data point must be zero in tire slip curve \"C\""},
        {"step zero", "[SLIPCURVE]\nName=\"C\"\nStep=0\nData:\n0 1 0.5\n", false,
         "Tire slip curve step must be positive for curve \"C\""},
        {"no positive maximum", "[SLIPCURVE]\nName=\"C\"\nData:\n0 -1 -2 -0.5\n", false,
         "Tire slip curve \"C\" has no positive maximum"},
        {"all zero", "[SLIPCURVE]\nName=\"C\"\nData:\n0 0 0\n", false, "has no positive maximum"},
        {"tokens that are not numbers are skipped", "[SLIPCURVE]\nName=\"C\"\nData:\n0 x 1 nan 0.5\n", true,
         "Skipping unexpected data point \"X\" in tire slip curve \"C\""},
        {"data before the data line is no data", "[SLIPCURVE]\nName=\"C\"\n0 1 0.5\nData:\n0 1\n", false,
         "Need at least 3 data points"},
    };
    for (const Case& c : cases) {
        const SlipCurve& curve = LoadCurve(c.text);
        // A rejected curve still stands in the brand's list under its name; only its segments are
        // missing. Callers therefore have to look at segmentCount, not at whether the curve was
        // found.
        EXPECT_STREQ(curve.name, "C") << c.what;
        EXPECT_EQ(curve.segmentCount > 0, c.accepted) << c.what;
        EXPECT_EQ(curve.segments != nullptr, c.accepted) << c.what;
        if (c.trace) {
            EXPECT_NE(ReadTrace().find(c.trace), std::string::npos) << c.what;
        }
    }
    // The case with "x" and "nan" yields two messages while the table has room for one, so the
    // second is checked here. Tokens are reported in upper case, and "nan" is refused although
    // common number parsers accept it. What remains is 0, 1, 0.5, just enough for a curve.
    EXPECT_NE(ReadTrace().find("Skipping unexpected data point \"NAN\""), std::string::npos);
}

TEST_F(TireTest, EvaluatePlacesTheDataPeakAtThePeakSlip)
{
    // Five data points give a segmentCount of 5, not 4. The peak position counts in data points
    // from zero, so the value 1 at the third point lies at 2.0.
    const SlipCurve& curve = LoadCurve(kPeakedCurve);
    ASSERT_EQ(curve.segmentCount, 5);
    EXPECT_NEAR(curve.peakPosition, 2.0, 1e-6);
    const double p = 0.2;
    // Rising part: t = s * 2 / p. Falling part with the default dropoff 1: t = 2 + 10 (s - p).
    // Midpoints follow from the cubic through the values and the slopes at both ends:
    // (ya + yb) / 2 + (da - db) / 8.
    struct Point {
        double slip;
        double expected;
    } points[] = {
        {0.0, 0.0},   {0.1, 0.5},        {0.2, 1.0},  {0.3, 0.5},  {0.4, 0.25},
        {0.05, 0.3125 /* t 0.5: 0.25 + (1.0 - 0.5) / 8 */}, {0.25, 0.796875 /* t 2.5: 0.75 + 0.375 / 8 */},
        {10.0, 0.25 /* beyond the data: the last value */}, {-1.0, 0.25 /* negative: the last segment */},
    };
    for (const Point& point : points)
        EXPECT_NEAR(curve.Evaluate(p, point.slip), point.expected, 1e-9) << point.slip;
    // A wider peak slip stretches the rising part alike.
    EXPECT_NEAR(curve.Evaluate(0.4, 0.2), 0.5, 1e-9);
    // The position is slip * 2 / peak slip, so 0.4 with a peak slip of 0.4 lands on 2, the peak,
    // where a peak slip of 0.2 reached it at slip 0.2 already.
    EXPECT_NEAR(curve.Evaluate(0.4, 0.4), 1.0, 1e-9);
}

TEST_F(TireTest, DropoffFunctionZeroKeepsTheDataSpacingBeyondThePeak)
{
    const SlipCurve& curve = LoadCurve("[SLIPCURVE]\nName=\"Flat\"\nStep=0.1\nDropoffFunction=0\nData:\n"
                                       "0 0.5 1 0.5 0.25\n");
    ASSERT_GT(curve.segmentCount, 0);
    // The factor is 1 / (peak position * Step) = 5. Multiplied by the peak position 2 it gives 10
    // data points per unit of slip, which is 1 / Step and does not depend on the peak slip.
    EXPECT_NEAR(curve.dropoffFactor, 1.0 / (2.0 * 0.1), 1e-6);
    // One step of slip past the peak is one data point, whatever the peak slip.
    EXPECT_NEAR(curve.Evaluate(0.4, 0.5), 0.5, 1e-9);
    EXPECT_NEAR(curve.Evaluate(0.05, 0.15), 0.5, 1e-9);
    // The position is 2 + 10 * (0.45 - 0.4) = 2.5, the same midpoint of the falling part as in the
    // test above, hence the same 0.796875.
    EXPECT_NEAR(curve.Evaluate(0.4, 0.45), 0.796875, 1e-9);
}

TEST_F(TireTest, PeakInsideASegmentIsFoundAndScaledToOne)
{
    // The slope at the fourth point is negative, so the spline peaks between 2 and 3.
    const SlipCurve& curve = LoadCurve("[SLIPCURVE]\nName=\"Round\"\nData:\n0 0.5 0.9 1.0 0.8 0.7\n");
    // With slopes of half the difference between a point's neighbours, the points 2 and 3 have
    // slopes 0.25 and -0.05. The cubic between them peaks near position 2.83 at about 1.004,
    // slightly above the largest data value.
    ASSERT_EQ(curve.segmentCount, 6);
    EXPECT_GT(curve.peakPosition, 2.0);
    EXPECT_LT(curve.peakPosition, 3.0);
    const double p = 0.1;
    // Values are divided by the height of the spline's peak, not by the largest data value, so the
    // result at the peak slip is 1 even though no data point lies there.
    EXPECT_NEAR(curve.Evaluate(p, p), 1.0, 1e-12);
    // Every other value lies below the peak, in the data's proportions.
    for (double s = 0.0; s < 0.5; s += 0.0125)
        EXPECT_LE(curve.Evaluate(p, s), 1.0 + 1e-12) << s;
    // With the default dropoff the part past the peak is stretched by the same peakPosition / p as
    // the rising part, so this slip falls exactly on data point 3. Its value 1.0 ends up just
    // below 1 after scaling.
    const double atThree = curve.Evaluate(p, 3.0 * p / curve.peakPosition);
    EXPECT_LT(atThree, 1.0);
    // Slip 1.0 is ten times the peak slip, far beyond the last point, so it yields the last value
    // 0.7. The ratio to point 3 is free of the scale factor.
    EXPECT_NEAR(curve.Evaluate(p, 1.0) / atThree, 0.7 / 1.0, 1e-9);
}

TEST_F(TireTest, EvaluateReadsNoSegmentWhereItHasNoAnswer)
{
    // This reference points into brand_ and is used up before LoadCurve below replaces the
    // contents.
    const SlipCurve& rejected = LoadCurve("[SLIPCURVE]\nName=\"Short\"\nData:\n0 1\n");
    EXPECT_EQ(rejected.Evaluate(0.1, 0.1), 0.0);
    const SlipCurve empty;
    EXPECT_EQ(empty.Evaluate(0.1, 0.05), 0.0);

    const SlipCurve& curve = LoadCurve(kPeakedCurve);
    ASSERT_GT(curve.segmentCount, 0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A peak slip that is zero, negative or NaN, and a slip that is not finite, have no position
    // on the curve. In the last pair both inputs are finite and positive, but 1.0 * 2 / 1e-320
    // overflows to infinity, so checking the inputs alone is not enough; the computed position
    // must be checked before it becomes a segment index.
    const double cases[][2] = {{0.0, 0.1}, {-0.1, 0.1}, {nan, 0.1}, {0.1, nan}, {0.1, inf}, {0.1, -inf}, {1e-320, 1.0}};
    for (const auto& c : cases)
        EXPECT_EQ(curve.Evaluate(c[0], c[1]), 0.0) << c[0] << " " << c[1];
}

TEST_F(TireTest, CurveNameIsCutTo31Characters)
{
    const SlipCurve& curve = LoadCurve("[SLIPCURVE]\nName=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"\nData:\n0 1 0\n");
    EXPECT_STREQ(curve.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    // The lookup ignores case and has to be given the cut name: 26 letters and 5 digits make 31
    // characters. It returns the address of the element inside brand_.curves, not a copy.
    EXPECT_EQ(brand_.FindCurve("abcdefghijklmnopqrstuvwxyz01234"), &curve);
}

// ---- Compounds ----

TEST_F(TireTest, WheelPrefixesSelectWhichWheelsABlockFills)
{
    // Each prefix starts a new block from the defaults and assigns it to the wheels it names,
    // replacing what an earlier prefix gave them. Nothing is inherited: a wheel named by "ALL:"
    // and again by "FRONTLEFT:" keeps only the second block.
    const TireBrand& brand = LoadBrand("[COMPOUND]\n"
                                       "Name=\"Soft\"\n"
                                       "Radius=0.5\n" // before any prefix: discarded
                                       "ALL:\n"
                                       "Radius=0.30\n"
                                       "DryLatLong=(1.5,1.7)\n"
                                       "FRONTLEFT:\n"
                                       "Radius=0.31\n"
                                       "NONE:\n"
                                       "Radius=0.9\n"
                                       "\n"
                                       "[COMPOUND]\n"
                                       "Name=\"Wet\"\n"
                                       "WetWeather=1\n"
                                       "ALL:\n"
                                       "Softness=1.0\n"
                                       "FRONT: Radius=0.4\n" // a key beside a prefix is not read
                                       "REARLEFT:\n"
                                       "REARRIGHT:\n"
                                       "Softness=0.3\n");
    ASSERT_EQ(brand.GetCompoundCount(), 2);
    const TireCompound& soft = brand.compounds[0];
    EXPECT_EQ(soft.name, "Soft");
    EXPECT_FALSE(soft.wetWeather);
    // 0.31 shows two things: the later prefix wins over the 0.30 of "ALL:", and the 0.9 under
    // "NONE:" reaches no wheel.
    EXPECT_DOUBLE_EQ(soft.wheels[TireCompound::kFrontLeft].radius, 0.31);
    EXPECT_DOUBLE_EQ(soft.wheels[TireCompound::kFrontLeft].dryLatGrip, 1.3); // a fresh block
    for (int w : {TireCompound::kFrontRight, TireCompound::kRearLeft, TireCompound::kRearRight}) {
        EXPECT_DOUBLE_EQ(soft.wheels[w].radius, 0.30) << w;
        EXPECT_DOUBLE_EQ(soft.wheels[w].dryLongGrip, 1.7) << w;
    }
    // The mean runs over the lateral and longitudinal grip of all four wheels: (2.6 + 9.6) / 8 =
    // 1.525. The front left wheel counts with its default 1.3 for both.
    EXPECT_FLOAT_EQ(soft.dryGripMean, static_cast<float>((1.3 + 1.3 + 3 * (1.5 + 1.7)) / 8));
    EXPECT_FLOAT_EQ(soft.wetGripMean, 1.0f);
    EXPECT_EQ(soft.softnessGrade, 15); // no "Softness": 22.5 - 15 * 0.5

    const TireCompound& wet = brand.compounds[1];
    EXPECT_EQ(wet.name, "Wet");
    EXPECT_TRUE(wet.wetWeather);
    // "FRONT:" still selects the front wheels although the key beside it is ignored. They get a
    // new block with the default radius 0.325 and the default softness 0.5, not the 1.0 from
    // "ALL:".
    EXPECT_DOUBLE_EQ(wet.wheels[TireCompound::kFrontLeft].radius, 0.325);
    EXPECT_DOUBLE_EQ(wet.wheels[TireCompound::kFrontRight].softness, 0.5);
    EXPECT_DOUBLE_EQ(wet.wheels[TireCompound::kRearLeft].softness, 0.5); // left by "REARRIGHT:"
    EXPECT_DOUBLE_EQ(wet.wheels[TireCompound::kRearRight].softness, 0.3);
    // The grade uses the mean softness of the four wheels: (0.5 + 0.5 + 0.5 + 0.3) / 4 = 0.45.
    EXPECT_EQ(wet.softnessGrade, 15); // 22.5 - 15 * 0.45 = 15.75, clamped
}

// The grade is 22.5 - 15 * mean softness, cut to an integer and held between 7 and 15. 0.6 gives
// 13.5 and so 13, 0.75 gives 11.25 and so 11, and 1.0 gives 7.5 and so 7. 3.0 would give -22.5 and
// 0.0 would give 22.5, which the limits turn into 7 and 15.
TEST_F(TireTest, SoftnessGradeIsTruncatedAndClamped)
{
    struct Case {
        const char* softness;
        int grade;
    } cases[] = {{"0.6", 13}, {"0.75", 11}, {"1.0", 7}, {"3.0", 7}, {"0.0", 15}};
    for (const Case& c : cases) {
        const TireBrand& brand = LoadBrand(std::string("[COMPOUND]\nALL:\nSoftness=") + c.softness + "\n");
        ASSERT_EQ(brand.GetCompoundCount(), 1);
        EXPECT_EQ(brand.compounds[0].softnessGrade, c.grade) << c.softness;
    }
}

TEST_F(TireTest, KeysConvertOnlyWhenGivenAllTheirValues)
{
    // The front left wheel gets every key with its full list of values; the front right wheel gets
    // the same kind of keys with values missing, to show what a short list leaves behind.
    const TireBrand& brand = LoadBrand("[COMPOUND]\n"
                                       "FRONTLEFT:\n"
                                       "CamberLatLong=(3,0.2,0.05)\n"
                                       "RadiusRPM=1\n"
                                       "HeatDistrib=(10,5)\n"
                                       "HeatBasePeak=(0.2,0.3)\n"
                                       "TempAndPressGrip=(0.8,0.7)\n"
                                       "Temperatures=(95,25)\n"
                                       "OptimumPressure=(150,0.5)\n"
                                       "OptimumPressureMult=0.25\n"
                                       "LatCurve=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"\n"
                                       "FRONTRIGHT:\n"
                                       "CamberLatLong=3\n"
                                       "HeatDistrib=10\n"
                                       "TempAndPressGrip=0.8\n"
                                       "LoadSens=(-1e-5,0.2)\n"
                                       "\n");
    ASSERT_EQ(brand.GetCompoundCount(), 1);
    const TireWheelParams& fl = brand.compounds[0].wheels[TireCompound::kFrontLeft];
    // Degrees become radians only once the whole list was read: 3 degrees are about 0.0524.
    EXPECT_DOUBLE_EQ(fl.camberAngle, 3.0 * M_PI / 180.0);
    EXPECT_DOUBLE_EQ(fl.camberValues[0], 0.2);
    EXPECT_DOUBLE_EQ(fl.camberValues[1], 0.05);
    // The divisor is pi / 30, so the file's value of 1 is stored as about 9.549.
    EXPECT_DOUBLE_EQ(fl.radiusGrowth, 1.0 / 0.10471975511965977);
    EXPECT_DOUBLE_EQ(fl.heatDistribAngle, 10.0 * M_PI / 180.0);
    EXPECT_DOUBLE_EQ(fl.heatDistrib, 5.0);
    EXPECT_DOUBLE_EQ(fl.heatBase, 0.2);
    EXPECT_DOUBLE_EQ(fl.heatPeak, 0.3);
    EXPECT_DOUBLE_EQ(fl.gripTempPress[0], 0.8);
    // With both values given, the first one fills the entries 0 and 1 and the second goes to entry
    // 2.
    EXPECT_DOUBLE_EQ(fl.gripTempPress[1], 0.8);
    EXPECT_DOUBLE_EQ(fl.gripTempPress[2], 0.7);
    EXPECT_DOUBLE_EQ(fl.optimumTemp, 95.0);
    EXPECT_DOUBLE_EQ(fl.coldTemp, 25.0);
    EXPECT_DOUBLE_EQ(fl.optimumPressureBase, 150.0);
    // The second value of "OptimumPressure" had set this field to 0.5 before the separate key
    // replaced it.
    EXPECT_DOUBLE_EQ(fl.optimumPressureMult, 0.25); // the later line wins
    EXPECT_STREQ(fl.latCurve, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");

    const TireWheelParams& fr = brand.compounds[0].wheels[TireCompound::kFrontRight];
    // One value out of three is stored as read, without the conversion to radians, and the other
    // two fields keep their defaults.
    EXPECT_DOUBLE_EQ(fr.camberAngle, 3.0);
    EXPECT_DOUBLE_EQ(fr.camberValues[0], 0.1);
    EXPECT_DOUBLE_EQ(fr.heatDistribAngle, 10.0);
    EXPECT_DOUBLE_EQ(fr.gripTempPress[0], 0.8);
    // With a single value only entry 0 changes. The copy into entry 1 happens only when the second
    // value is there too, so the defaults 0.9 and 0.6 remain.
    EXPECT_DOUBLE_EQ(fr.gripTempPress[1], 0.9);
    EXPECT_DOUBLE_EQ(fr.gripTempPress[2], 0.6);
    EXPECT_DOUBLE_EQ(fr.loadSensSlope, -1e-5);
    EXPECT_DOUBLE_EQ(fr.loadSensEndValue, 0.2);
    // "LoadSens" needs no conversion, so two values out of three simply take effect and the end
    // load stays at its default.
    EXPECT_DOUBLE_EQ(fr.loadSensEndLoad, 45000.0);

    // Wheels no prefix selected keep every default.
    const TireWheelParams& rr = brand.compounds[0].wheels[TireCompound::kRearRight];
    // The default is already in radians, 2.5 degrees, and does not pass through the key
    // conversion.
    EXPECT_DOUBLE_EQ(rr.camberAngle, 0.04363323129985824);
    // Some defaults are float constants widened to double. 0.15f differs from 0.15 by about 6e-9,
    // too much for EXPECT_DOUBLE_EQ, so the expected value has to be widened in the same way.
    EXPECT_DOUBLE_EQ(rr.heatBase, static_cast<double>(0.15f));
    EXPECT_DOUBLE_EQ(rr.aiWear, static_cast<double>(1e-8f));
    EXPECT_DOUBLE_EQ(rr.radiusGrowth, 4e-6);
    EXPECT_STREQ(rr.latCurve, "");
}

// ---- Records derived from a wheel block ----

TEST_F(TireTest, DerivedRecords)
{
    TireWheelParams wheel;
    // The pressure is scaled by the ratio of absolute temperatures, 363.16 / 293.16 = 1.2388,
    // before it is turned into stiffness: 50000 + 185817 gives about 235817.
    EXPECT_DOUBLE_EQ(wheel.GetSpringRate(150.0), 50000.0 + 1000.0 * 150.0 * (90.0 + 273.16) / (20.0 + 273.16));

    PeakSlipParams peak;
    peak.Set(0.1, 0.2, 30000.0);
    EXPECT_DOUBLE_EQ(peak.mean, 0.15);
    // The sign follows the argument order, first minus second: (0.1 - 0.2) / 2. Swapping the
    // arguments of Set would flip it.
    EXPECT_DOUBLE_EQ(peak.halfDifference, -0.05);
    EXPECT_DOUBLE_EQ(peak.inverseLoadFactor, 1.0 / 30000.0);
    EXPECT_EQ(ReadTrace().find("Tire load factor should be positive"), std::string::npos);
    // A factor that is not positive is reported but still stored and inverted, so the caller goes
    // on with -0.5.
    peak.Set(0.1, 0.2, -2.0);
    EXPECT_DOUBLE_EQ(peak.loadFactor, -2.0);
    EXPECT_DOUBLE_EQ(peak.inverseLoadFactor, -0.5);
    EXPECT_NE(ReadTrace().find("Tire load factor should be positive"), std::string::npos);

    AiTireSens sens;
    sens.Set(0.5, 2.0f);
    EXPECT_FLOAT_EQ(sens.range, 2.0f);
    EXPECT_FLOAT_EQ(sens.slope, -0.25f);
    // A range of zero is replaced by FLT_MAX, which avoids the division by zero and leaves a slope
    // so small that the sensitivity has practically no effect.
    sens.Set(0.5, 0.0f);
    EXPECT_EQ(sens.range, FLT_MAX);
    EXPECT_FLOAT_EQ(sens.slope, -0.5f / FLT_MAX);
}

// The cubic starts at 1 with the given slope and reaches the end value at the end load with slope
// 0. The slope is made negative whatever its sign, and the end value is held between 0 and 1,
// hence 1.5 becomes 1.0 and -0.5 becomes 0.0. In the first case the terms at x = 45000 are 0.9,
// -0.9, -0.9 and 1, which add up to 0.1.
TEST_F(TireTest, CubicFalloffMeetsItsEndConditions)
{
    struct Case {
        double slope, endValue, endLoad, valueAtEnd;
    } cases[] = {{-2e-5, 0.1, 45000.0, 0.1}, {2e-5, 1.5, 30000.0, 1.0}, {-1e-5, -0.5, 10000.0, 0.0}};
    for (const Case& c : cases) {
        CubicFalloff f;
        ASSERT_EQ(f.Build(c.slope, c.endValue, c.endLoad), 0);
        const double x = c.endLoad;
        EXPECT_DOUBLE_EQ(f.k0, 1.0);
        EXPECT_DOUBLE_EQ(f.k1, -std::fabs(c.slope));
        EXPECT_NEAR(((f.k3 * x + f.k2) * x + f.k1) * x + f.k0, c.valueAtEnd, 1e-9);
        EXPECT_NEAR((3 * f.k3 * x + 2 * f.k2) * x + f.k1, 0.0, 1e-12);
        EXPECT_DOUBLE_EQ(f.endLoad, x);
    }
    CubicFalloff none;
    // A leftover coefficient shows that a failed Build resets the record to the constant 1 instead
    // of leaving old values in place.
    none.k3 = 5.0;
    EXPECT_EQ(none.Build(-2e-5, 0.1, 0.0), -1);
    EXPECT_EQ(none.k3, 0.0);
    EXPECT_EQ(none.k2, 0.0);
    EXPECT_EQ(none.k1, 0.0);
    EXPECT_EQ(none.k0, 1.0);
}

// ---- Brands ----

TEST_F(TireTest, BrandNameChecksumAndCounts)
{
    // Only the last extension is removed, so the inner dot survives in the name. The curve text
    // ends with a blank line, which the "[COMPOUND]" header after it needs in order to be
    // recognised.
    const std::string path = WriteTyr("Test/my.brand.tyr", std::string(kPeakedCurve) + "[COMPOUND]\nName=\"A\"\n");
    TireBrand brand;
    brand.Load(path.c_str());
    EXPECT_STREQ(brand.name, "MY.BRAND");
    EXPECT_EQ(brand.path, path);
    EXPECT_EQ(brand.GetCurveCount(), 1);
    EXPECT_EQ(brand.GetCompoundCount(), 1);
    int32_t sum = 0;
    ASSERT_TRUE(ComputeDataFileChecksum(path.c_str(), TireBrand::kChecksumCycle, TireBrand::kChecksumStartWeight, &sum));
    EXPECT_EQ(brand.fileChecksum, sum);
    // -1 marks a brand without a file, as the cleared and the missing brand below show, so a
    // loaded file must not end up with that value here.
    EXPECT_NE(brand.fileChecksum, -1);
    brand.Clear();
    EXPECT_EQ(brand.fileChecksum, -1);
    EXPECT_STREQ(brand.name, "");
    EXPECT_EQ(brand.GetCompoundCount(), 0);

    // A name longer than the field is cut to 63 characters before the extension goes.
    const std::string longName(70, 'q');
    // The 70 letters and ".tyr" are cut to 63 letters, so no extension is left to remove.
    brand.Load(WriteTyr("Test/" + longName + ".tyr", "").c_str());
    EXPECT_EQ(std::string(brand.name), std::string(63, 'Q'));
    EXPECT_NE(ReadTrace().find("No compounds found in"), std::string::npos);

    // Loading over a filled brand replaces it even when the file cannot be read: the name comes
    // from the path alone, and the lists end up empty.
    brand.Load((ContentDir() + "/GameData/Teams/Test/Missing.tyr").c_str());
    EXPECT_STREQ(brand.name, "MISSING");
    EXPECT_EQ(brand.fileChecksum, -1);
    EXPECT_EQ(brand.GetCurveCount(), 0);
    EXPECT_EQ(brand.GetCompoundCount(), 0);
}

TEST_F(TireTest, HeaderWithoutABlankLineBeforeItIsSwallowedAndReported)
{
    // A section lasts until a blank line. The first "[COMPOUND]" therefore takes in the second
    // header and its "Name", while the count made from the headers is still two. The blank line
    // before "[SLIPCURVE]" lets reading pick up again there.
    const TireBrand& brand = LoadBrand("[COMPOUND]\nName=\"A\"\n[COMPOUND]\nName=\"B\"\n\n[SLIPCURVE]\nName=\"C\"\n"
                                       "Data:\n0 1 0\n");
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("caused miscount"), std::string::npos);
    ASSERT_EQ(brand.GetCompoundCount(), 2); // as counted; the second was never read
    EXPECT_EQ(brand.compounds[0].name, "B"); // the later "Name" of the swallowing section
    EXPECT_EQ(brand.compounds[1].name, "");
    ASSERT_EQ(brand.GetCurveCount(), 1);
    EXPECT_GT(brand.curves[0].segmentCount, 0);
}

TEST_F(TireTest, EncipheredBrandReadsAsThePlainOne)
{
    const std::string text = std::string(kPeakedCurve) + "[COMPOUND]\nName=\"A\"\nALL:\nRadius=0.3\n";
    const uint8_t key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    // The key has to be registered before OpenWrite, and it stays registered so that Load can
    // decipher the file.
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    // Writing an empty file first creates the folder and yields the path; the container then
    // overwrites it.
    const std::string path = WriteTyr("Test/Sealed.tyr", "");
    {
        KovUtility::BlowFishFile container;
        ASSERT_TRUE(container.OpenWrite(path.c_str()));
        ASSERT_TRUE(container.WriteString(text.c_str()));
        // The container is closed, and its scope ended, before Load opens the same path, so the
        // complete content is on disk by then.
        ASSERT_TRUE(container.Close());
    }
    TireBrand brand;
    brand.Load(path.c_str());
    ASSERT_EQ(brand.GetCompoundCount(), 1);
    EXPECT_DOUBLE_EQ(brand.compounds[0].wheels[TireCompound::kRearRight].radius, 0.3);
    ASSERT_EQ(brand.GetCurveCount(), 1);
    EXPECT_NEAR(brand.curves[0].Evaluate(0.2, 0.1), 0.5, 1e-9);
    int32_t sum = 0;
    ASSERT_TRUE(ComputeDataFileChecksum(path.c_str(), TireBrand::kChecksumCycle, TireBrand::kChecksumStartWeight, &sum));
    EXPECT_EQ(brand.fileChecksum, sum);
}

// ---- The manager ----

TEST_F(TireTest, ManagerLoadsEveryBrandBelowTheVehicleFolderInSortedOrder)
{
    // B is written before A, so the expected order can only come from sorting by path. The two
    // files also share a name apart from case, one has its extension in capitals, one lies a
    // folder deeper, and the stray one is outside the vehicle folder.
    WriteTyr("B/dup.tyr", "[COMPOUND]\nName=\"Second\"\n");
    WriteTyr("A/Dup.TYR", "[COMPOUND]\nName=\"First\"\n");
    WriteTyr("C/Deep/Other.tyr", std::string(kPeakedCurve) + "[COMPOUND]\nName=\"X\"\n\n[COMPOUND]\nName=\"Y\"\n");
    WriteContentFile("GameData/Locations/Stray.tyr", "[COMPOUND]\n");
    LoadFpuPrecision(kFpuPrecisionSingle);
    TireManager::Load();
    // SetFpuPrecision returns the precision that was in force, so this one call both checks that
    // Load restored single and switches back to double.
    EXPECT_EQ(SetFpuPrecision(kFpuPrecisionDouble), kFpuPrecisionSingle); // put back as it was
    ASSERT_EQ(TireManager::GetBrandCount(), 3);
    EXPECT_STREQ(TireManager::GetBrand(0)->name, "DUP");
    EXPECT_STREQ(TireManager::GetBrand(1)->name, "DUP");
    EXPECT_STREQ(TireManager::GetBrand(2)->name, "OTHER");
    const TireBrand* dup = TireManager::FindBrand("dup");
    // Both brands are called "DUP" and both are kept; the lookup returns the first in sorted
    // order. Comparing addresses is what tells them apart.
    ASSERT_EQ(dup, TireManager::GetBrand(0));
    EXPECT_EQ(dup->compounds[0].name, "First");
    const TireBrand* other = TireManager::FindBrand("Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetCompound(1)->name, "Y");
    EXPECT_NE(other->FindCurve("peaked"), nullptr);
    EXPECT_NE(other->fileChecksum, -1);

    TireManager::Clear();
    EXPECT_EQ(TireManager::GetBrandCount(), 0);
    EXPECT_EQ(TireManager::FindBrand("dup"), nullptr);
}

TEST_F(TireTest, MissesTraceOutsideARunningSessionOnly)
{
    WriteTyr("A/Brand.tyr", "[COMPOUND]\nName=\"Only\"\n");
    TireManager::Load();
    const TireBrand* brand = TireManager::GetBrand(0);
    ASSERT_NE(brand, nullptr);
    const char* const messages[] = {"Non-existent tire brand \"Nope\"", "Non-existent tire brand index 1",
                                    "Non-existent tire brand index -1", "Tire brand doesn't have compound index 1"};
    // Every lookup returns null in either game state; only the tracing differs. With one brand and
    // one compound, index 1 is the first one past the end.
    auto miss = [&] {
        EXPECT_EQ(TireManager::FindBrand("Nope"), nullptr);
        EXPECT_EQ(TireManager::GetBrand(1), nullptr);
        EXPECT_EQ(TireManager::GetBrand(-1), nullptr);
        EXPECT_EQ(brand->GetCompound(1), nullptr);
        EXPECT_EQ(brand->FindCurve("Lat"), nullptr);
    };

    // The running state comes first because the menu pass writes the very messages whose absence
    // is checked here.
    gGame.SetState(kStateRunning);
    miss();
    std::string trace = ReadTrace();
    for (const char* message : messages)
        EXPECT_EQ(trace.find(message), std::string::npos) << message;
    // The missing curve is the exception: it is traced during a running session as well.
    EXPECT_NE(trace.find("Tire brand doesn't have curve name Lat"), std::string::npos);

    gGame.SetState(kStateMenus);
    miss();
    trace = ReadTrace();
    for (const char* message : messages)
        EXPECT_NE(trace.find(message), std::string::npos) << message;
}

TEST_F(TireTest, NoBrandFilesIsTraced)
{
    // The vehicle folder exists and holds another file, so the message is due to the lack of brand
    // files and not to a missing folder.
    WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
    TireManager::Load();
    EXPECT_EQ(TireManager::GetBrandCount(), 0);
    EXPECT_NE(ReadTrace().find("No tire brands (*.tyr) in GameData\\Teams\\ or memory allocation error"),
              std::string::npos);
}

} // namespace
