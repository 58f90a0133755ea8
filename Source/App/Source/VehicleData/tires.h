#pragma once
// Tyre brands: every ".tyr" file below the vehicle folder is one brand, a set of named
// slip curves (the normalised shape of grip against slip) and a list of compounds, each
// with one block of tyre parameters per wheel position. The brands are read once at
// start-up and kept until exit; the car models, the garage, the pit menu, the computer
// drivers and the session check look them up by name or index and keep pointers into
// them for the life of the program.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LineParser;

namespace KovUtility {
class SmartFile;
}

namespace tarn {

// Peak slip of one direction, from the three values of "LatPeak" or "LongPeak".
struct PeakSlipParams {
    double mean = 0.0;           // (first + second) / 2
    double halfDifference = 0.0; // (first - second) / 2
    double loadFactor = 0.0;
    double inverseLoadFactor = 0.0;

    // Fills every field; a load factor of 0 or less is traced but stored all the same.
    void Set(double first, double second, double factor);
};

// Grip against wheel load, from "LoadSens": a cubic on 0..endLoad that starts at 1 with
// slope -|start slope| and flattens out at the end value (clamped to 0..1).
struct CubicFalloff {
    double k3 = 0.0;
    double k2 = 0.0;
    double k1 = 0.0;
    double k0 = 1.0;
    double endLoad = 0.0;

    // 0, or -1 when the cubic has no solution (such as an end load of 0); the curve is
    // then the constant 1.
    int Build(double startSlope, double endValue, double endLoadValue);
    // The curve at a load, the load held at the end load.
    double Evaluate(double load) const
    {
        const double x = load > endLoad ? endLoad : load;
        return ((k3 * x + k2) * x + k1) * x + k0;
    }
};

// The computer driver's grip sensitivity, from "AISens".
struct AiTireSens {
    float slope = 0.0f; // (end factor - 1) / range
    float range = 0.0f; // the given range, or the largest float when it is not positive

    void Set(float endFactor, float rangeValue);
};

// One wheel position of a compound. Every field holds a value: the file's or the
// default. Angles are radians, temperatures degrees Celsius, pressures kPa.
struct TireWheelParams {
    static constexpr int kCurveNameSize = 32; // 31 characters and the terminator

    double dryLatGrip = 1.3;
    double dryLongGrip = 1.3;
    double wetLatGrip = 1.0;
    double wetLongGrip = 1.0;
    double radius = 0.325;
    double radiusGrowth = 4e-6; // per rad/s of spin ("RadiusRPM" gives it per rpm)
    double width = 0.365;
    double springBase = 50000.0;
    double springPerKpa = 1000.0;
    double damper = 500.0;
    double loadSensSlope = -2e-5;
    double loadSensEndValue = 0.1;
    double loadSensEndLoad = 45000.0;
    double speedEffects[2] = {0.0, 0.0};
    double latPeak[3] = {0.1, 0.2, 30000.0};  // first, second, load factor
    double longPeak[3] = {0.1, 0.2, 30000.0}; // first, second, load factor
    double heatPeak = 0.0;
    double heatBase = static_cast<double>(0.15f);
    double camberAngle = 0.04363323129985824; // 2.5 degrees
    double camberValues[2] = {0.1, 0.0};
    double rollingResistance = 1000.0;
    double heating[2] = {0.487, 0.01};
    double transfer[3] = {0.006, 0.004, 0.0001};
    double heatDistribAngle = 0.18;
    double heatDistrib = 36.0;
    double airTreadRate = 0.005;
    double wearRate = 3.72e-8;
    double softness = 0.5;
    double aiSensEndFactor = 1.0;
    double aiSensRange = 1.0;
    double aiGripMult = 1.0;
    double aiPeakSlip = 0.0625;
    double aiWear = static_cast<double>(1e-8f);
    double optimumTemp = 90.0;
    double coldTemp = 20.0;
    double optimumPressureBase = 139.0;
    double optimumPressureMult = 0.0;
    double gripTempPress[3] = {0.9, 0.9, 0.6};
    double failureTemp = 200.0;
    char latCurve[kCurveNameSize] = {};
    char brakingCurve[kCurveNameSize] = {};
    char tractiveCurve[kCurveNameSize] = {};

    // The spring rate at a cold pressure (kPa): the pressure that the cold tyre reaches
    // at its optimum temperature, by the gas law, turned into a rate.
    double GetSpringRate(double coldPressure) const;
    // Reads the keys of one normalised line that set block fields.
    void ReadKeys(LineParser& parser);
};

// One cubic k3 t^3 + k2 t^2 + k1 t + k0 over absolute t in data-point units.
struct SlipSegment {
    double k3 = 0.0;
    double k2 = 0.0;
    double k1 = 0.0;
    double k0 = 0.0;
};

// Grip against slip, fitted at load through the data points of the file and scaled so
// that its peak is 1. Segment j covers j <= t < j + 1; the last one is constant.
class SlipCurve {
public:
    static constexpr int kNameSize = 32; // 31 characters and the terminator
    static constexpr int kMinDataPoints = 3;

    // The normalised grip at slip s for a peak slip p: the data's peak falls at s = p.
    // A rejected curve, a peak slip of 0 or less, or a slip that leads outside the
    // finite numbers gives 0 without reading a segment.
    double Evaluate(double peakSlip, double slip) const;

    // Reads the section after its "[SLIPCURVE]" header, up to and including the blank
    // line that ends it, and fits the spline. False when the curve was rejected: it keeps
    // its name and has no segments.
    bool Read(KovUtility::SmartFile& file, LineParser& parser);

    char name[kNameSize] = {};
    double dropoffFunction = 1.0;
    double dropoffFactor = 0.0;
    double peakPosition = 0.0;
    int32_t segmentCount = 0;
    std::unique_ptr<SlipSegment[]> segments;

private:
    // The spline through the values at t = 0..n-1, its maximum and the scaling; false
    // when the curve has no positive finite maximum.
    bool Fit(const std::vector<double>& values, double step);
};

// One compound of a brand: a block of parameters for each wheel.
class TireCompound {
public:
    enum Wheel { kFrontLeft, kFrontRight, kRearLeft, kRearRight, kWheelCount };

    // Reads the section after its "[COMPOUND]" header, up to and including the blank
    // line that ends it.
    void Read(KovUtility::SmartFile& file, LineParser& parser);

    std::string name;
    float dryGripMean = 1.0f;   // mean of the eight dry grip values of the four wheels
    float wetGripMean = 1.0f;
    int32_t softnessGrade = 10; // 7 (softest mean) to 15
    bool wetWeather = false;
    TireWheelParams wheels[kWheelCount];
};

// One ".tyr" file.
class TireBrand {
public:
    static constexpr int kNameSize = 64; // 63 characters and the terminator
    // The parameters of fileChecksum: every node of a session must use the same.
    static constexpr int kChecksumCycle = 29;
    static constexpr int kChecksumStartWeight = 5;

    TireBrand() = default;
    TireBrand(const TireBrand&) = delete;
    TireBrand& operator=(const TireBrand&) = delete;
    TireBrand(TireBrand&&) = default;
    TireBrand& operator=(TireBrand&&) = default;

    // Reads the brand from a file as the file layer names it. A file that cannot be
    // opened leaves a brand with its name and no curves or compounds.
    void Load(const char* filePath);
    // Back to an empty brand with fileChecksum -1.
    void Clear();

    // Null, with a trace line outside a running session, for an index out of range.
    const TireCompound* GetCompound(int index) const;
    int32_t GetCompoundCount() const { return static_cast<int32_t>(compounds.size()); }
    // The first curve of the name (without regard to case), or null with a trace line.
    const SlipCurve* FindCurve(const char* curveName) const;
    int32_t GetCurveCount() const { return static_cast<int32_t>(curves.size()); }

    char name[kNameSize] = {}; // upper-case file name without folder and extension
    std::vector<SlipCurve> curves;
    std::vector<TireCompound> compounds;
    std::string path;          // the file as it was opened
    int32_t fileChecksum = -1; // ComputeDataFileChecksum of the file; -1 when cleared
};

// Every brand, in the order the scan found them. Pointers into the brands stay valid
// until the next Load or Clear.
class TireManager {
public:
    // Reads every ".tyr" file in the vehicle folder and its subfolders.
    static void Load();
    // Frees every brand.
    static void Clear();
    // The first brand of the name (without regard to case), or null with a trace line
    // outside a running session.
    static TireBrand* FindBrand(const char* name);
    // Null, with a trace line outside a running session, for an index out of range.
    static TireBrand* GetBrand(int index);
    static int32_t GetBrandCount();
};

} // namespace tarn
