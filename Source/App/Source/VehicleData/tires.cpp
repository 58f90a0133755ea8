// Tyre brands: the ".tyr" reader, the slip-curve spline and its evaluation, and the
// lookups the rest of the program uses.
#include "App/Source/VehicleData/tires.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/BlowFishFile.h"
#include "Framework/ContentScan.h"
#include "Framework/LineParser.h"
#include "Framework/MathUtil.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Reads ".tyr" files into gBrands and answers lookups by name or index. TireManager::Load finds
// the files, and TireBrand::Load goes through each twice: once to count section headers and size
// its vectors, once to hand every section to SlipCurve::Read or TireCompound::Read. Both readers
// share the caller's file and parser and consume lines up to the blank line that ends the section.
// Slip curves become cubic segments scaled to a peak of 1, which Evaluate stretches to the peak
// slip it is given.
constexpr double kDegreesToRadians = 0.017453292519943295;
// "RadiusRPM" is given per rpm and kept per rad/s.
constexpr double kRadPerSecondPerRpm = 0.10471975511965977;
constexpr double kCelsiusToKelvin = 273.16;

// FindBrand and GetBrand return pointers into this vector, so they end with the next Load or Clear
// and shouldn't be kept across one.
std::vector<TireBrand> gBrands;

// A running session looks brands and compounds up every tick; its misses would flood
// the log, so only misses outside it are traced.
bool LookupTracesWanted() { return gGame.GetState() != kStateRunning; }

// The next line of a section into the parser, normalised; false at the end of the file.
bool ReadSectionLine(KovUtility::SmartFile& file, LineParser& parser, int& kind)
{
    // The line goes straight into the parser's buffer and replaces the one before, so all keys of
    // a line must be read before the next call.
    if (!file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize))
        return false;
    kind = parser.ClassifyLine();
    return true;
}

// A key of several values; true when it gave them all. The parser wants a list in
// parentheses, but "CamberLatLong=3" is one value of the list all the same.
bool ReadList(LineParser& parser, const char* key, double* v0, double* v1, double* v2 = nullptr)
{
    if (parser.ReadDoubles(key, v0, v1, v2))
        return true;
    const char* value = parser.GetValueToken();
    if (value && *value != '(')
        parser.ReadDoubles(key, v0);
    // False even though the one value was stored: ReadKeys takes this as the sign to leave out the
    // unit conversion.
    return false;
}

// Here t is the position in the whole data, counted in points, and not the offset from the
// segment's start; Fit solves its coefficients for that.
double EvaluateCubic(const SlipSegment& s, double t) { return ((s.k3 * t + s.k2) * t + s.k1) * t + s.k0; }

// Appends the numbers of one data line; blanks and commas separate them.
void ReadDataPoints(const char* line, std::vector<double>& values, const char* curveName)
{
    // As large as a whole line, so a single token always fits with its terminator.
    char token[LineParser::kLineSize];
    while (*line) {
        line += std::strspn(line, " \t,");
        const size_t length = std::strcspn(line, " \t,");
        // Reached when only separators were left at the end of the line.
        if (length == 0)
            break;
        std::memcpy(token, line, length);
        token[length] = '\0';
        line += length;
        char* end = nullptr;
        const double value = std::strtod(token, &end);
        // Infinities and NaNs would carry into every coefficient of the fit.
        if (end == token || !std::isfinite(value)) {
            TRACE(1, "Skipping unexpected data point \"%s\" in tire slip curve \"%s\"", token, curveName);
            continue;
        }
        values.push_back(value);
    }
}

} // namespace

// ---- Derived records ----

void PeakSlipParams::Set(double first, double second, double factor)
{
    // Written as a negation so that a NaN is reported too.
    if (!(factor > 0.0) && LookupTracesWanted())
        TRACE(1, "Tire load factor should be positive");
    // The two inputs can be had back as mean plus and minus halfDifference: 0.12 and 0.08 give
    // 0.10 and 0.02.
    mean = (first + second) * 0.5;
    halfDifference = (first - second) * 0.5;
    loadFactor = factor;
    inverseLoadFactor = 1.0 / factor;
}

int CubicFalloff::Build(double startSlope, double endValue, double endLoadValue)
{
    // Starts as the constant factor 1, which is what remains when the system can't be solved. For
    // slope 0, end value 0 and end load 1 the solution is k3 = 2, k2 = -3, k1 = 0, k0 = 1: at load
    // 1 the value is 2 - 3 + 1 = 0 and the slope 6 - 6 = 0.
    k3 = k2 = k1 = 0.0;
    k0 = 1.0;
    endLoad = endLoadValue;
    const double c = endLoadValue;
    // fmax prefers the number over a NaN, so an end value that is none becomes 0.
    const double v = std::fmin(std::fmax(endValue, 0.0), 1.0);
    // Unknowns k3, k2, k1, k0: value 1 and slope -|s| at 0, value v and slope 0 at c.
    double system[4][5] = {
        {0.0, 0.0, 0.0, 1.0, 1.0},
        {0.0, 0.0, 1.0, 0.0, -std::fabs(startSlope)},
        {c * c * c, c * c, c, 1.0, v},
        {3.0 * c * c, 2.0 * c, 1.0, 0.0, 0.0},
    };
    double* rows[4] = {system[0], system[1], system[2], system[3]};
    // An end load of 0 gives the first and third rows the same left side, leaving no unique
    // solution.
    if (SolveLinearSystem(rows, 4) != 0)
        return -1;
    // All four results are checked before any is stored, so the coefficients are never a mixture.
    for (const double* row : rows)
        if (!std::isfinite(row[4]))
            return -1;
    k3 = rows[0][4];
    k2 = rows[1][4];
    k1 = rows[2][4];
    k0 = rows[3][4];
    return 0;
}

void AiTireSens::Set(float endFactor, float rangeValue)
{
    // Without a positive range the divisor is so large that the slope all but vanishes and the
    // factor stays near 1. With an end factor of 0.9 and a range of 5000 the slope is -0.00002.
    range = rangeValue > 0.0f ? rangeValue : FLT_MAX;
    slope = (endFactor - 1.0f) / range;
}

// ---- Wheel blocks ----

double TireWheelParams::GetSpringRate(double coldPressure) const
{
    // The cold pressure is raised by the ratio of absolute temperatures, as for a gas of fixed
    // volume. From 20 to 90 degrees the ratio is 363.16 / 293.16, about 1.239, so 150 counts as
    // about 185.8.
    return springBase +
           springPerKpa * coldPressure * (optimumTemp + kCelsiusToKelvin) / (coldTemp + kCelsiusToKelvin);
}

// Runs on every content line of a compound and tries all keys on it. This relies on a key that is
// absent leaving its field alone; otherwise each line would wipe what earlier ones gave.
void TireWheelParams::ReadKeys(LineParser& parser)
{
    // A key given with fewer values than it takes stores what it gives; the unit
    // conversions need the whole key.
    parser.ReadDoubles("Radius", &radius);
    // One rad/s is about 9.55 rpm, so growth per rad/s is that much larger than growth per rpm.
    if (parser.ReadDoubles("RadiusRPM", &radiusGrowth))
        radiusGrowth /= kRadPerSecondPerRpm;
    parser.ReadDoubles("Width", &width);
    parser.ReadDoubles("SpringBase", &springBase);
    parser.ReadDoubles("SpringkPa", &springPerKpa);
    parser.ReadDoubles("Damper", &damper);
    ReadList(parser, "DryLatLong", &dryLatGrip, &dryLongGrip);
    ReadList(parser, "WetLatLong", &wetLatGrip, &wetLongGrip);
    ReadList(parser, "LoadSens", &loadSensSlope, &loadSensEndValue, &loadSensEndLoad);
    ReadList(parser, "SpeedEffects", &speedEffects[0], &speedEffects[1]);
    ReadList(parser, "LatPeak", &latPeak[0], &latPeak[1], &latPeak[2]);
    ReadList(parser, "LongPeak", &longPeak[0], &longPeak[1], &longPeak[2]);
    ReadList(parser, "HeatBasePeak", &heatBase, &heatPeak);
    if (ReadList(parser, "CamberLatLong", &camberAngle, &camberValues[0], &camberValues[1]))
        camberAngle *= kDegreesToRadians;
    parser.ReadDoubles("RollingResistance", &rollingResistance);
    ReadList(parser, "Heating", &heating[0], &heating[1]);
    ReadList(parser, "Transfer", &transfer[0], &transfer[1], &transfer[2]);
    if (ReadList(parser, "HeatDistrib", &heatDistribAngle, &heatDistrib))
        heatDistribAngle *= kDegreesToRadians;
    parser.ReadDoubles("AirTreadRate", &airTreadRate);
    parser.ReadDoubles("WearRate", &wearRate);
    parser.ReadDoubles("Softness", &softness);
    ReadList(parser, "AISens", &aiSensEndFactor, &aiSensRange);
    parser.ReadDoubles("AIGripMult", &aiGripMult);
    parser.ReadDoubles("AIPeakSlip", &aiPeakSlip);
    parser.ReadDoubles("AIWear", &aiWear);
    parser.ReadDoubles("OptimumTemp", &optimumTemp);
    // Also sets optimumTemp, so between this key and "OptimumTemp" the later line in the file
    // wins.
    ReadList(parser, "Temperatures", &optimumTemp, &coldTemp);
    ReadList(parser, "OptimumPressure", &optimumPressureBase, &optimumPressureMult);
    parser.ReadDoubles("OptimumPressureBase", &optimumPressureBase);
    parser.ReadDoubles("OptimumPressureMult", &optimumPressureMult);
    ReadList(parser, "GripTempPress", &gripTempPress[0], &gripTempPress[1], &gripTempPress[2]);
    // The short form has one temperature value for both of the first two entries: (0.5, 0.3) is
    // kept as 0.5, 0.5, 0.3.
    if (ReadList(parser, "TempAndPressGrip", &gripTempPress[0], &gripTempPress[2]))
        gripTempPress[1] = gripTempPress[0];
    parser.ReadDoubles("FailureTemp", &failureTemp);
    // Curves are kept by name, so a compound may stand before its curves in the file.
    parser.ReadQuoted("LatCurve", latCurve, sizeof latCurve);
    parser.ReadQuoted("BrakingCurve", brakingCurve, sizeof brakingCurve);
    parser.ReadQuoted("TractiveCurve", tractiveCurve, sizeof tractiveCurve);
}

// ---- Slip curves ----

double SlipCurve::Evaluate(double peakSlip, double slip) const
{
    // Guards the divisions by peakSlip below and the access to segments; the negated test also
    // turns away a NaN.
    if (!(peakSlip > 0.0) || segmentCount <= 0)
        return 0.0;
    // Up to the peak the data is stretched so that its peak falls at the given peak
    // slip; beyond it dropoffFunction blends between that stretch and the data's own
    // slip spacing.
    const double t = slip <= peakSlip
                         ? slip * peakPosition / peakSlip
                         : peakPosition * ((dropoffFunction / peakSlip + dropoffFactor) * (slip - peakSlip) + 1.0);
    if (!std::isfinite(t))
        return 0.0;
    // The segment is chosen on t in single precision, as the data was always fitted for.
    const float rounded = static_cast<float>(t);
    // A position past the data takes the last segment, which Fit leaves constant, so the curve
    // holds its final value there.
    int index = segmentCount - 1;
    if (rounded >= 0.0f && rounded < static_cast<float>(segmentCount))
        index = std::min(static_cast<int>(rounded), segmentCount - 1);
    // The cubic gets the unrounded t; only the choice of segment uses the single-precision one.
    return EvaluateCubic(segments[index], t);
}

bool SlipCurve::Read(KovUtility::SmartFile& file, LineParser& parser)
{
    // Everything is reset first, so a read that fails leaves a curve without segments, and
    // Evaluate returns 0 for it.
    name[0] = '\0';
    dropoffFunction = 1.0;
    dropoffFactor = 0.0;
    peakPosition = 0.0;
    segmentCount = 0;
    segments.reset();

    double step = 0.01;
    bool inData = false;
    std::vector<double> values;
    int kind = 0;
    while (ReadSectionLine(file, parser, kind) && kind != LineParser::kLineBlank) {
        if (kind != LineParser::kLineContent)
            continue;
        // After the "DATA:" line, content lines are taken as numbers only, so keys must come
        // before it.
        if (inData) {
            ReadDataPoints(parser.GetLine(), values, name);
            continue;
        }
        parser.ReadQuoted("Name", name, sizeof name);
        parser.ReadDoubles("Step", &step);
        parser.ReadDoubles("DropoffFunction", &dropoffFunction);
        // Data starts on the line after the marker; numbers on the marker's own line aren't read.
        inData = std::strstr(parser.GetLine(), "DATA:") != nullptr;
    }

    if (!(step > 0.0) || !std::isfinite(step)) {
        TRACE(1, "Tire slip curve step must be positive for curve \"%s\"", name);
        return false;
    }
    // Must precede Fit, which reads the first points without checking that they exist.
    if (values.size() < static_cast<size_t>(kMinDataPoints)) {
        TRACE(1, "Need at least %d data points found for tire slip curve \"%s\"", kMinDataPoints, name);
        return false;
    }
    if (values[0] != 0.0) {
        TRACE(1, "First data point must be zero in tire slip curve \"%s\"", name);
        return false;
    }
    if (!Fit(values, step)) {
        TRACE(1, "Tire slip curve \"%s\" has no positive maximum", name);
        return false;
    }
    return true;
}

bool SlipCurve::Fit(const std::vector<double>& y, double step)
{
    if (y.size() > static_cast<size_t>(INT32_MAX))
        return false;
    const int n = static_cast<int>(y.size());

    // Slopes at the data points: a one-sided estimate at the first point, central
    // differences inside, flat at the last.
    std::vector<double> slope(static_cast<size_t>(n), 0.0);
    // Extends the slopes at points 1 and 2 back to point 0, as twice the first minus the second.
    // For 0, 1, 4, 9 these are 2 and 4, giving 0, the true slope of a square at its start. With
    // fewer than four points the first difference has to do.
    slope[0] = n < 4 ? y[1] - y[0] : ((y[2] - y[0]) * 2.0 - (y[3] - y[1])) * 0.5;
    // Fills points 1 to n - 2; the last keeps the 0 it was created with.
    for (int j = 0; j + 2 < n; ++j)
        slope[static_cast<size_t>(j + 1)] = (y[static_cast<size_t>(j + 2)] - y[static_cast<size_t>(j)]) * 0.5;

    // There are n - 1 intervals between n points; the extra segment holds the constant beyond the
    // last.
    auto fitted = std::make_unique<SlipSegment[]>(static_cast<size_t>(n));
    for (int j = 0; j + 1 < n; ++j) {
        const double a = j;
        const double b = j + 1;
        const double ya = y[static_cast<size_t>(j)];
        const double yb = y[static_cast<size_t>(j + 1)];
        // Value and slope are fixed at both ends. Neighbours share them at their common point, so
        // the joined curve has neither steps nor kinks.
        double system[4][5] = {
            {a * a * a, a * a, a, 1.0, ya},
            {3.0 * a * a, 2.0 * a, 1.0, 0.0, slope[static_cast<size_t>(j)]},
            {b * b * b, b * b, b, 1.0, yb},
            {3.0 * b * b, 2.0 * b, 1.0, 0.0, slope[static_cast<size_t>(j + 1)]},
        };
        double* rows[4] = {system[0], system[1], system[2], system[3]};
        SlipSegment& segment = fitted[static_cast<size_t>(j)];
        if (SolveLinearSystem(rows, 4) == 0) {
            segment = {rows[0][4], rows[1][4], rows[2][4], rows[3][4]};
        } else {
            // The fallback is the straight line through both points: k1 * a + k0 gives ya, and one
            // step further gives yb.
            segment.k1 = yb - ya;
            segment.k0 = ya - segment.k1 * a;
        }
    }
    fitted[static_cast<size_t>(n - 1)].k0 = y[static_cast<size_t>(n - 1)];

    // The first of equal maxima wins, so only a strictly larger value moves the peak.
    double maximum = 0.0;
    double position = 0.0;
    auto consider = [&](double t, double value) {
        if (value > maximum) {
            maximum = value;
            position = t;
        }
    };
    for (int k = 0; k < n; ++k) {
        const SlipSegment& s = fitted[static_cast<size_t>(k)];
        consider(k, EvaluateCubic(s, k));
        if (s.k3 != 0.0) {
            // The discriminant of the derivative 3 * k3 * t^2 + 2 * k2 * t + k1; when it is
            // negative the cubic has no turning point.
            const double d = 4.0 * s.k2 * s.k2 - 12.0 * s.k3 * s.k1;
            if (d >= 0.0) {
                const double root = std::sqrt(d);
                // A root outside the segment belongs to a part of the cubic that isn't used, and
                // the ends are considered separately.
                for (const double t : {(-2.0 * s.k2 - root) / (6.0 * s.k3), (-2.0 * s.k2 + root) / (6.0 * s.k3)})
                    if (t > k && t < k + 1)
                        consider(t, EvaluateCubic(s, t));
            }
        }
        consider(k + 1, EvaluateCubic(s, k + 1));
    }
    // The maximum becomes a divisor and the position part of another, so both must be above zero.
    if (!(maximum > 0.0) || !std::isfinite(maximum) || !(position > 0.0))
        return false;

    for (int k = 0; k < n; ++k) {
        SlipSegment& s = fitted[static_cast<size_t>(k)];
        // Dividing all coefficients by the maximum scales the curve to a peak of 1 without moving
        // its position.
        s.k3 /= maximum;
        s.k2 /= maximum;
        s.k1 /= maximum;
        s.k0 /= maximum;
        if (!std::isfinite(s.k3) || !std::isfinite(s.k2) || !std::isfinite(s.k1) || !std::isfinite(s.k0))
            return false;
    }
    // The members change only once every check has passed; until then the work is in locals, and a
    // failure leaves the curve as Read reset it.
    peakPosition = position;
    // peakPosition * step is the peak slip in the data's own spacing. With dropoffFunction 0.5, a
    // peak at point 10 and step 0.01 this is 0.5 / 0.1 = 5.
    dropoffFactor = (1.0 - dropoffFunction) / (peakPosition * step);
    segments = std::move(fitted);
    segmentCount = n;
    return true;
}

// ---- Compounds ----

void TireCompound::Read(KovUtility::SmartFile& file, LineParser& parser)
{
    enum : unsigned { kFL = 1u << kFrontLeft, kFR = 1u << kFrontRight, kRL = 1u << kRearLeft, kRR = 1u << kRearRight };
    // Tested in this order, so "FRONTLEFT:" is met before the "LEFT:" inside it.
    static constexpr struct {
        const char* text;
        unsigned wheels;
    } kPrefixes[] = {
        {"NONE:", 0u},          {"FRONTLEFT:", kFL},      {"FRONTRIGHT:", kFR},    {"REARLEFT:", kRL},
        {"REARRIGHT:", kRR},    {"FRONT:", kFL | kFR},    {"REAR:", kRL | kRR},    {"LEFT:", kFL | kRL},
        {"RIGHT:", kFR | kRR},  {"ALL:", kFL | kFR | kRL | kRR},
    };

    name.clear();
    dryGripMean = 1.0f;
    wetGripMean = 1.0f;
    softnessGrade = 10;
    wetWeather = false;

    unsigned selection = 0;
    TireWheelParams working;
    // Keys gather in working and reach the selected wheels only when the block ends. With no wheel
    // selected, as before the first prefix or after "NONE:", they are dropped.
    auto store = [&] {
        for (int w = 0; w < kWheelCount; ++w)
            if (selection & (1u << w))
                wheels[w] = working;
    };

    char text[LineParser::kLineSize];
    int kind = 0;
    while (ReadSectionLine(file, parser, kind) && kind != LineParser::kLineBlank) {
        if (kind != LineParser::kLineContent)
            continue;
        if (parser.ReadQuoted("Name", text, sizeof text))
            name = text;
        int wet = 0;
        if (parser.ReadInts("WetWeather", &wet))
            wetWeather = wet != 0;
        for (const auto& prefix : kPrefixes) {
            if (std::strstr(parser.GetLine(), prefix.text)) {
                // The old block must be stored before selection and working change. The new one
                // starts from defaults, so a "FRONT:" block after "ALL:" replaces the front wheels
                // entirely instead of adjusting them.
                store();
                selection = prefix.wheels;
                working = TireWheelParams{};
                break;
            }
        }
        // Comes after the prefix test, so keys on the same line as a prefix go to the new block.
        working.ReadKeys(parser);
    }
    // The last block has no prefix after it to store it.
    store();

    double dry = 0.0;
    double wetGrip = 0.0;
    double softness = 0.0;
    for (const TireWheelParams& w : wheels) {
        dry += w.dryLatGrip + w.dryLongGrip;
        wetGrip += w.wetLatGrip + w.wetLongGrip;
        softness += w.softness;
    }
    // Eight is two grips for each of four wheels.
    dryGripMean = static_cast<float>(dry / 8.0);
    wetGripMean = static_cast<float>(wetGrip / 8.0);
    // Clamped before the conversion, so that a NaN or a huge softness stays in range.
    double grade = std::trunc(22.5 - 15.0 * (softness / 4.0));
    // A mean softness of 0.6 gives 13.5, cut to 13, and 1.0 gives 7.5, cut to 7: softer compounds
    // get lower grades. The negated test sends a NaN to 7 as well.
    if (!(grade > 7.0))
        grade = 7.0;
    if (grade > 15.0)
        grade = 15.0;
    softnessGrade = static_cast<int32_t>(grade);
}

// ---- Brands ----

void TireBrand::Clear()
{
    name[0] = '\0';
    curves.clear();
    compounds.clear();
    path.clear();
    // Remains -1 when Load can't compute a checksum.
    fileChecksum = -1;
}

void TireBrand::Load(const char* filePath)
{
    Clear();
    if (!filePath)
        return;
    path = filePath;
    int32_t sum = 0;
    if (ComputeDataFileChecksum(filePath, kChecksumCycle, kChecksumStartWeight, &sum))
        fileChecksum = sum;

    // The brand is named after its file, without folder or extension and in capitals. This happens
    // before the file is opened, so one that won't open still yields a named brand, with no curves
    // or compounds.
    StrCopyN(name, GetFileNamePart(filePath), kNameSize - 1);
    StripExtension(name);
    AsciiUpperInPlace(name);

    KovUtility::BlowFishFile file;
    if (!file.OpenRead(filePath, true))
        return;
    LineParser parser;

    size_t curveCount = 0;
    size_t compoundCount = 0;
    // This pass only counts, so that both vectors have their final size before sections are read
    // into their elements.
    while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
        parser.ClassifyLine();
        if (std::strstr(parser.GetLine(), "[SLIPCURVE]"))
            ++curveCount;
        if (std::strstr(parser.GetLine(), "[COMPOUND]"))
            ++compoundCount;
    }
    curves.resize(curveCount);
    compounds.resize(compoundCount);
    if (compoundCount == 0)
        TRACE(1, "No compounds found in %s", filePath);

    // A header that follows a section without a blank line is swallowed by it, so this
    // pass may meet fewer headers than the first counted.
    file.Rewind();
    size_t curvesRead = 0;
    size_t compoundsRead = 0;
    while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
        parser.ClassifyLine();
        if (std::strstr(parser.GetLine(), "[SLIPCURVE]")) {
            if (curvesRead >= curves.size()) {
                TRACE(1, "Bad syntax in file %s caused miscount of tire slip curves", filePath);
                break;
            }
            // The reader stops after the section's blank line, and this loop goes on from there. A
            // curve that fails keeps its place in the list.
            curves[curvesRead++].Read(file, parser);
        } else if (std::strstr(parser.GetLine(), "[COMPOUND]")) {
            if (compoundsRead >= compounds.size()) {
                TRACE(1, "Bad syntax in file %s caused miscount of tire compounds", filePath);
                break;
            }
            compounds[compoundsRead++].Read(file, parser);
        }
    }
    if (curvesRead != curves.size() || compoundsRead != compounds.size())
        TRACE(1, "Bad syntax in file %s caused miscount", filePath);
    file.Close();
}

const TireCompound* TireBrand::GetCompound(int index) const
{
    // The pointer is into this brand's vector and ends when the brand is cleared or loaded again.
    if (index >= 0 && index < GetCompoundCount())
        return &compounds[static_cast<size_t>(index)];
    if (LookupTracesWanted())
        TRACE(1, "Tire brand doesn't have compound index %d", index);
    return nullptr;
}

const SlipCurve* TireBrand::FindCurve(const char* curveName) const
{
    if (curveName)
        for (const SlipCurve& curve : curves)
            if (strcasecmp(curve.name, curveName) == 0)
                return &curve;
    // Unlike the other lookups, this one traces a miss during a running session too.
    TRACE(1, "Tire brand doesn't have curve name %s", curveName ? curveName : "");
    return nullptr;
}

// ---- The manager ----

void TireManager::Load()
{
    Clear();
    // The curve fits run in double precision whatever the caller had set; the earlier setting is
    // put back once the last brand is loaded.
    const int previousPrecision = SetFpuPrecision(kFpuPrecisionDouble);
    // The folder the vehicle list takes its ".car" files from; the listing is sorted,
    // so "the first brand of a name" is the same on every machine.
    const std::string folder = RaceSetup::GetVehicleFolder();
    const std::vector<std::string> files = FindContentFiles(folder, ".tyr", true);
    if (files.empty())
        TRACE(1, "No tire brands (*.tyr) in %s or memory allocation error", folder.c_str());
    // Sized once for all files, so brands aren't moved while loading and indices follow the sorted
    // listing, including files that fail to open.
    gBrands.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        gBrands[i].Load(ContentFilePath(files[i]).c_str());
    if (previousPrecision != kFpuPrecisionDouble)
        SetFpuPrecision(previousPrecision);
}

void TireManager::Clear() { gBrands.clear(); }

TireBrand* TireManager::FindBrand(const char* name)
{
    // Case is ignored, and the first match in listing order wins.
    if (name)
        for (TireBrand& brand : gBrands)
            if (strcasecmp(brand.name, name) == 0)
                return &brand;
    if (LookupTracesWanted())
        TRACE(1, "Non-existent tire brand \"%s\"", name ? name : "");
    return nullptr;
}

TireBrand* TireManager::GetBrand(int index)
{
    if (index >= 0 && index < GetBrandCount())
        return &gBrands[static_cast<size_t>(index)];
    if (LookupTracesWanted())
        TRACE(1, "Non-existent tire brand index %d", index);
    return nullptr;
}

int32_t TireManager::GetBrandCount() { return static_cast<int32_t>(gBrands.size()); }

} // namespace tarn
