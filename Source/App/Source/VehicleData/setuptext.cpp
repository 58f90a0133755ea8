// Setting values as the garage shows them.
#include "App/Source/VehicleData/setuptext.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Dictionary.h"

namespace tarn::SetupText {

namespace {

// Turns the numbers of a VehicleSetup into short display strings. FormatWheelItem and FormatRow
// work out a setting's index, and a Writer then reads its value or chosen step, converts it when
// unitsFlag is 1 and prints into that setting's own displayText. The remaining functions print
// readings into a buffer of the caller's. All of them write through Put, which bounds the text,
// and doubles shown as whole numbers pass through Round first.
constexpr double kDegrees = 57.29577951308232;
// Applied to centimetres: callers multiply a length by 100 first, so 0.05 shows as 5.0 in metric
// units and 1.969 in imperial.
constexpr double kInches = 0.39370078740157477;
constexpr double kSpringImperial = 5.710147155067049063;
constexpr double kDamperImperial = 0.00571014715506705;
constexpr double kPsi = 0.14503773773870307;
constexpr double kGallons = 0.26417203728418465;
constexpr double kRpm = 9.549296585513721;
constexpr double kWearInches = static_cast<double>(0.3937007784843445f);

const char* T(const char* word) { return Dictionary::Translate(word); }

// Rounds halves to even within 32 bits; a number that is none shows 0, one beyond the
// range the nearest limit (car files give these numbers).
int32_t Round(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The default rounding mode gives 2 for 2.5 and 4 for 3.5.
    const double r = std::nearbyint(value);
    // The limits are compared as doubles because converting an out-of-range double to an integer
    // is undefined.
    return r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r));
}

// The attribute has the compiler check the arguments of calls with a literal format.
void Put(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Put(char* out, size_t size, const char* format, ...)
{
    if (!out || size == 0)
        return;
    va_list args;
    va_start(args, format);
    // A text that is too long is cut and still ends in a null character.
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

double Celsius(double kelvin) { return kelvin - 273.16; }
// Both scales meet at -40, so shifting by 40 leaves only the factor: 100 becomes 140 * 1.8 - 40 =
// 212.
double Fahrenheit(double celsius) { return (celsius + 40.0) * 1.8 - 40.0; }

// Holds the setup by reference for the length of one format call. The index n is used unchecked,
// so the public functions test wheel, item and row before making use of it.
struct Writer {
    VehicleSetup& setup;
    bool imperial() const { return setup.unitsFlag == 1; }
    ModificationRange& range(int n) { return setup.settings[n]; }
    double value(int n) { return range(n).GetValue(); }
    char* text(int n) { return range(n).displayText; }
    static constexpr size_t kSize = ModificationRange::kTextSize;

    void Length(int n, double k)
    {
        // The value of row 4, in turns, moves the shown length by k times wedgePushrod per turn.
        // With 4 turns, k = -0.5 and wedgePushrod 0.001 the display drops by 0.002, or 0.2 after
        // the factor 100. The stored setting stays as it is.
        double v = value(n);
        if (k != 0.0)
            v += value(kSettingFirstRow + 4) * k * setup.wedgePushrod;
        if (imperial())
            Put(text(n), kSize, "%.3f %s", v * 100.0 * kInches, setup.lengthUnit);
        else
            Put(text(n), kSize, "%.1f %s", v * 100.0, setup.lengthUnit);
    }
    void Spring(int n, bool zeroAllowed)
    {
        // Where zero is allowed, step 0 shows 0 whatever value the range gives. Otherwise 150000
        // becomes 150, or 857 after the imperial factor.
        double rate = zeroAllowed && range(n).chosenStep == 0 ? 0.0 : value(n) / 1000.0;
        if (imperial())
            rate *= kSpringImperial;
        Put(text(n), kSize, "%d %s", Round(rate), setup.springRateUnit);
    }
    void Damper(int n, bool damperValues)
    {
        // Steps are stored from 0 and shown from 1.
        if (!damperValues)
            Put(text(n), kSize, "%d", range(n).chosenStep + 1);
        else if (imperial())
            Put(text(n), kSize, "%.1f %s", value(n) * kDamperImperial, setup.damperRateUnit);
        else
            Put(text(n), kSize, "%d %s", Round(value(n)), setup.damperRateUnit);
    }
    void Fuel(int n)
    {
        char laps[32];
        if (setup.fuelUseFactor != 0.0) {
            const double count = value(n) * setup.fuelUseFactor;
            // Cut rather than rounded, so only complete laps count: 50 units at 0.39 laps each
            // give 19.5 and show 19. The range test comes before the conversion, and a count that
            // fails it shows 0.
            const int32_t whole = std::isfinite(count) && std::fabs(count) < 2147483647.0 ? static_cast<int32_t>(count) : 0;
            if (whole == 1)
                Put(laps, sizeof laps, "(1 %s)", T("lap"));
            else
                Put(laps, sizeof laps, "(%d %s)", whole, T("laps"));
        } else {
            Put(laps, sizeof laps, "(%s)", T("N/A"));
        }
        if (imperial())
            Put(text(n), kSize, "%4.1f %s %s", value(n) * kGallons, setup.fuelUnit, laps);
        else
            Put(text(n), kSize, "%d %s %s", Round(value(n)), setup.fuelUnit, laps);
    }
    // The format arrives as a parameter, so it must take exactly one double and then one string.
    void Angle(int n, const char* format) { Put(text(n), kSize, format, value(n) * kDegrees, setup.angleUnit); }
    void Step(int n, int plus) { Put(text(n), kSize, "%d", range(n).chosenStep + plus); }
    void Percent(int n) { Put(text(n), kSize, "%d%%", Round(value(n) * 100.0)); }
    // The value is the share of the second number: 0.45 shows as 55.0:45.0.
    void Split(int n)
    {
        const double f = value(n) * 100.0;
        Put(text(n), kSize, "%4.1f:%4.1f", 100.0 - f, f);
    }
};

} // namespace

void FormatWheelItem(VehicleSetup& setup, int wheel, int item, bool damperValues)
{
    if (wheel < 0 || wheel > 3 || item < kItemCamber || item > kItemBrakePad)
        return;
    Writer w{setup};
    const int n = WheelSetting(wheel, item);
    switch (item) {
    case kItemCamber:
        w.Angle(n, "%.1f %s");
        break;
    case kItemPressure:
        if (w.imperial())
            Put(w.text(n), Writer::kSize, "%.1f %s", w.value(n) * kPsi, setup.pressureUnit);
        else
            Put(w.text(n), Writer::kSize, "%d %s", Round(w.value(n)), setup.pressureUnit);
        break;
    case kItemRideHeight:
        // Wheels 1 and 2 take half of the row 4 adjustment each, with opposite signs; wheels 0 and
        // 3 show their plain value.
        w.Length(n, wheel == 1 ? -0.5 : (wheel == 2 ? 0.5 : 0.0));
        break;
    case kItemPacker:
    case kItemBrakeDisc:
        w.Length(n, 0.0);
        break;
    case kItemSpring:
        w.Spring(n, false);
        break;
    case kItemBrakePad:
        w.Step(n, 1);
        break;
    // Any item inside the accepted range without a case of its own is shown as a damper, so a new
    // item needs its case above.
    default:
        w.Damper(n, damperValues);
        break;
    }
}

void FormatRow(VehicleSetup& setup, int row, bool damperValues)
{
    if (row < 0 || row >= kRowCount)
        return;
    Writer w{setup};
    const int n = kSettingFirstRow + row;
    char* out = w.text(n);
    constexpr size_t kSize = Writer::kSize;
    const bool teeth = (setup.garageDisplayFlags & VehicleSetup::kDisplayGearsAsTeeth) != 0;
    switch (row) {
    case 0:
    case 1: {
        // The brand is looked up by name on each call. An unknown brand or a step beyond its
        // compounds ends as "Unknown" rather than a null access.
        const TireBrand* brand = TireManager::FindBrand(setup.tireBrandName);
        const TireCompound* compound = brand ? brand->GetCompound(w.range(n).chosenStep) : nullptr;
        Put(out, kSize, "%s", compound ? T(compound->name.c_str()) : T("Unknown"));
        break;
    }
    case 2:
    case 3:
    case 32:
        w.Split(n);
        break;
    case 4:
        Put(out, kSize, "%.2f %s", w.value(n), T("turns"));
        break;
    case 5:
        w.Fuel(n);
        break;
    case 6:
    case 7:
        // The same setting is either a rate or a length, depending on the car. In both forms step
        // 0 shows zero when the car may run without the bar.
        if (setup.springBasedAntiRoll) {
            w.Spring(n, setup.allowNoAntiRoll != 0);
        } else {
            const double f = setup.allowNoAntiRoll && w.range(n).chosenStep == 0 ? 0.0 : w.value(n) * 100.0;
            if (w.imperial())
                Put(out, kSize, "%.3f %s", f * kInches, setup.lengthUnit);
            else
                Put(out, kSize, "%.2f %s", f, setup.lengthUnit);
        }
        break;
    case 8:
    case 9:
        w.Angle(n, "%.2f %s");
        break;
    case 10:
    case 11: {
        const double f = w.value(n) * 100.0;
        if (w.imperial())
            Put(out, kSize, "%.2f %s", f * kInches, setup.lengthUnit);
        else
            Put(out, kSize, "%.1f %s", f, setup.lengthUnit);
        break;
    }
    case 12:
    case 13:
    case 35:
        w.Angle(n, "%.1f %s");
        break;
    case 14:
    case 15:
    case 16:
    case 22:
        w.Length(n, 0.0);
        break;
    case 17:
    case 23:
        w.Spring(n, false);
        break;
    case 28:
    case 31:
    case 39:
    case 41:
        w.Step(n, 1);
        break;
    case 29:
        if (setup.garageDisplayFlags & VehicleSetup::kDisplayRearWingAsStep)
            w.Step(n, 1);
        else
            Put(out, kSize, "%d %s", Round(w.value(n) * kDegrees), setup.angleUnit);
        break;
    case 30:
        // The percentage is what remains of 100, and the value isn't scaled as in Percent: 30
        // shows as 70%.
        if (setup.garageDisplayFlags & VehicleSetup::kDisplayRadiatorAsStep)
            w.Step(n, 1);
        else
            Put(out, kSize, "%d%%", Round(100.0 - w.value(n)));
        break;
    case 33:
    case 34:
    case 36:
    case 37:
    case 38:
        w.Percent(n);
        break;
    case 40:
        if (!setup.revLimitAvailable) {
            Put(out, kSize, "%s", T("N/A"));
        } else {
            const int32_t m = Round(w.value(n) * kRpm);
            // The remainder is padded to three digits, so 12050 splits into 12 and 50 and still
            // prints as 12050, while 950 prints as 0950.
            Put(out, kSize, "%d%03d", m / 1000, m % 1000);
        }
        break;
    case 42:
    case 52:
        w.Step(n, 0);
        break;
    case 43: {
        const int f = w.range(n).chosenStep;
        if (teeth)
            Put(out, kSize, "%2d/%2d (%s %2d/%2d)", setup.gears.GetFinalDriveFirst(f), setup.gears.GetFinalDriveSecond(f),
                T("bevel"), setup.gears.bevelFirst, setup.gears.bevelSecond);
        else
            Put(out, kSize, "%.2f:1", setup.GetFinalDriveRatio());
        break;
    }
    default:
        // Gears show their pair of numbers or the quotient second / first, so 12 and 34 give 2.83.
        // A first number of 0 shows 0 instead of dividing. The ratio in parentheses comes from the
        // setup itself.
        if (row >= kRowReverseGear && row <= kRowLastGear) {
            const int g = w.range(n).chosenStep;
            const int32_t first = setup.gears.GetGearFirst(g), second = setup.gears.GetGearSecond(g);
            if (!w.range(n).available)
                Put(out, kSize, "%s", T("N/A"));
            else if (teeth)
                Put(out, kSize, "%2d/%2d (%.3f)", first, second, setup.GetGearRatio(row));
            else
                Put(out, kSize, "%.2f (%.2f)", first != 0 ? static_cast<double>(second) / first : 0.0,
                    setup.GetGearRatio(row));
        } else if (row > kRowPitStopCount) {
            // The distance from kRowPitStopCount is the number of the stop. With one stop chosen,
            // the first stop's row shows its fuel and the second shows N/A.
            if (w.range(kSettingPitStopCount).chosenStep < row - kRowPitStopCount)
                Put(out, kSize, "%s", T("N/A"));
            else
                w.Fuel(n);
        } else {
            w.Damper(n, damperValues); // rows 18 to 21 and 24 to 27
        }
        break;
    }
}

void FormatTemperature(const VehicleSetup& setup, float kelvin, char* out, size_t size)
{
    const double c = Celsius(kelvin);
    const bool imperial = setup.unitsFlag == 1;
    // 353.16 kelvin shows as 80, or 176 in imperial units; rounding comes after the conversion, so
    // no error is scaled up.
    Put(out, size, "%d %s", Round(imperial ? Fahrenheit(c) : c), T(imperial ? "F." : "C."));
}

void FormatTreadTemperature(const VehicleSetup& setup, int wheel, int which, char* out, size_t size)
{
    // A bad index empties the buffer here, whereas FormatWear and FormatPressure leave it as it
    // was.
    if (wheel < 0 || wheel > 3 || which < 0 || which > 3) {
        Put(out, size, "%s", "");
        return;
    }
    const bool imperial = setup.unitsFlag == 1;
    int32_t t[3];
    for (int i = 0; i < 3; ++i) {
        const double c = Celsius(setup.tireData[wheel].treadTemperature[i]);
        t[i] = Round(imperial ? Fahrenheit(c) : c);
    }
    // Only the combined text carries the unit; a single reading is a bare number at least three
    // characters wide.
    if (which == 3)
        Put(out, size, "%3d/%3d/%3d %s", t[0], t[1], t[2], T(imperial ? "F." : "C."));
    else
        Put(out, size, "%3d", t[which]);
}

void FormatWear(const VehicleSetup& setup, int wheel, char* out, size_t size)
{
    if (wheel < 0 || wheel > 3)
        return;
    // A wear of 0.025 shows as 2.50, or 0.984 in imperial units.
    const double f = setup.tireData[wheel].wear * 100.0;
    if (setup.unitsFlag == 1)
        Put(out, size, "%.3f %s", f * kWearInches, setup.lengthUnit);
    else
        Put(out, size, "%.2f %s", f, setup.lengthUnit);
}

void FormatPressure(const VehicleSetup& setup, int wheel, char* out, size_t size)
{
    if (wheel < 0 || wheel > 3)
        return;
    const double p = setup.tireData[wheel].pressure;
    // A pressure of 180 shows as 180, or 26.1 in imperial units.
    if (setup.unitsFlag == 1)
        Put(out, size, "%.1f %s", p * kPsi, setup.pressureUnit);
    else
        Put(out, size, "%d %s", Round(p), setup.pressureUnit);
}

void FormatTemperatureUnit(const VehicleSetup& setup, char* out, size_t size)
{
    Put(out, size, " %s", T(setup.unitsFlag == 1 ? "F." : "C."));
}

} // namespace tarn::SetupText
