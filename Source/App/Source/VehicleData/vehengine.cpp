// The engine file (".ENG") a vehicle definition names, and the torque lookup over the
// curve it gives, which the physics asks for on every step.
#include <cmath>

#include "App/Source/VehicleData/vehfilereader.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr double kRpmToRadPerSec = 2.0 * M_PI / 60.0;
constexpr double kCelsiusToKelvin = 273.16;

// The engine's setting pairs: range key, setting key, setting number, unit scale.
struct EngineSettingKeys {
    const char* range;
    const char* setting;
    int number;
    double scale;
};
const EngineSettingKeys kEngineSettings[] = {
    {"RevLimitRange", "RevLimitSetting", kSettingRevLimit, kRpmToRadPerSec},
    {"EngineMapRange", "EngineMapSetting", kSettingEngineMap, 1.0},
    {"EngineBrakingMapRange", "EngineBrakingMapSetting", kSettingEngineBrakeMap, 1.0},
};

// The values of a line are stored only when all of them read, so a short or broken line
// leaves the field as it was.
bool Read1(LineParser& lp, const char* key, double& target)
{
    double v = 0.0;
    if (!lp.ReadDoubles(key, &v))
        return false;
    target = v;
    return true;
}

bool Read2(LineParser& lp, const char* key, double (&target)[2], double scale0 = 1.0, double scale1 = 1.0)
{
    double v[2] = {};
    if (!lp.ReadDoubles(key, &v[0], &v[1]))
        return false;
    target[0] = v[0] * scale0;
    target[1] = v[1] * scale1;
    return true;
}

bool Read3(LineParser& lp, const char* key, double (&target)[3])
{
    double v[3] = {};
    if (!lp.ReadDoubles(key, &v[0], &v[1], &v[2]))
        return false;
    target[0] = v[0];
    target[1] = v[1];
    target[2] = v[2];
    return true;
}

bool ReadFlag(LineParser& lp, const char* key, bool& target)
{
    bool v = false;
    if (!lp.ReadBools(key, &v))
        return false;
    target = v;
    return true;
}

} // namespace

int VehicleParams::ReadEngineFile(const char* path, VehicleSetup& setup)
{
    KovUtility::BlowFishFile file;
    if (!path || !file.OpenRead(path, true))
        return -1;
    enginePath.Assign(path);

    const bool trace = VehicleReaderTraceOn();
    int pointIndex = 0;
    double previousSpeed = 0.0;
    bool soundGiven = false;
    LineParser lp;
    while (file.ReadLine(lp.GetLineBuffer(), LineParser::kLineSize)) {
        const int kind = lp.ClassifyLine();
        if (kind == LineParser::kLineBlank)
            break; // an empty line ends the engine description
        if (kind != LineParser::kLineContent)
            continue;

        Read1(lp, "FuelConsumption", fuelConsumption);
        Read1(lp, "FuelEstimate", fuelEstimate);
        Read1(lp, "EngineInertia", engineInertia);
        if (Read1(lp, "IdleThrottle", idleThrottle))
            idleThrottle = std::fmin(std::fmax(idleThrottle, 0.0), 1.0);
        if (Read2(lp, "IdleRPMLogic", idleRPMLogic, kRpmToRadPerSec, kRpmToRadPerSec) &&
            !(idleRPMLogic[0] < idleRPMLogic[1]) && trace)
            TRACE(1, "Bad engine idle range");
        Read1(lp, "LaunchEfficiency", launchEfficiency);
        if (Read2(lp, "LaunchRPMLogic", launchRPMLogic, kRpmToRadPerSec, kRpmToRadPerSec) &&
            !(launchRPMLogic[0] < launchRPMLogic[1]) && trace)
            TRACE(1, "Bad engine launch range");
        if (Read1(lp, "RevLimitLogic", revLimitLogic))
            revLimitLogic *= kRpmToRadPerSec;
        if (ReadFlag(lp, "RevLimitAvailable", revLimitAvailable))
            setup.revLimitAvailable = revLimitAvailable ? 1 : 0;
        Read1(lp, "RevLimitDuration", revLimitDuration);
        Read1(lp, "SpeedLimitDuration", speedLimitDuration);

        double rpm = 0.0;
        double brake = 0.0;
        double throttle = 0.0;
        if (lp.ReadDoubles("RPMTorque", &rpm, &brake, &throttle)) {
            const double speed = rpm * kRpmToRadPerSec;
            const double shownRpm = speed * (60.0 / (2.0 * M_PI));
            if (trace) {
                if (pointIndex >= kMaxTorquePoints - 1)
                    TRACE(1, "Too many RPM-torque points @ %f", shownRpm);
                if (brake > throttle)
                    TRACE(1, "RPM-torque brake > throttle @ %f", shownRpm);
                if (pointIndex > 0 && !(previousSpeed < speed))
                    TRACE(1, "RPM-torque curve out of order @ %f", shownRpm);
            }
            // Points beyond the table are dropped; the order check above still compares
            // with the line before, stored or not.
            if (pointIndex < kMaxTorquePoints)
                torqueTable[pointIndex++] = TorquePoint{speed, brake, throttle};
            previousSpeed = speed;
        }

        Read2(lp, "LifetimeEngineRPM", lifetimeEngineRPM, kRpmToRadPerSec, kRpmToRadPerSec);
        if (Read2(lp, "LifetimeOilTemp", lifetimeOilTemp))
            lifetimeOilTemp[0] += kCelsiusToKelvin;
        Read1(lp, "LifetimeAvg", lifetimeAvg);
        Read1(lp, "LifetimeVar", lifetimeVar);
        if (Read3(lp, "EngineEmission", engineEmission) && !soundGiven)
            for (int i = 0; i < 3; ++i)
                engineSound[i] = engineEmission[i];
        if (Read3(lp, "EngineSound", engineSound))
            soundGiven = true;
        ReadFlag(lp, "OnboardStarter", onboardStarter);
        Read3(lp, "StarterTiming", starterTiming);
        if (Read1(lp, "OptimumOilTemp", optimumOilTemp))
            optimumOilTemp += kCelsiusToKelvin;
        Read1(lp, "CombustionHeat", combustionHeat);
        Read1(lp, "EngineSpeedHeat", engineSpeedHeat);
        Read1(lp, "OilMinimumCooling", oilMinimumCooling);
        Read2(lp, "OilWaterHeatTransfer", oilWaterHeatTransfer);
        Read1(lp, "WaterMinimumCooling", waterMinimumCooling);
        Read2(lp, "RadiatorCooling", radiatorCooling);

        for (const EngineSettingKeys& keys : kEngineSettings) {
            ModificationRange& range = setup.settings[keys.number];
            double base = 0.0;
            double step = 0.0;
            double count = 0.0;
            if (lp.ReadDoubles(keys.range, &base, &step, &count))
                range.SetRange(base * keys.scale, step * keys.scale, count);
            int chosen = 0;
            if (lp.ReadInts(keys.setting, &chosen))
                range.SetChosenStep(chosen);
        }
    }
    // A file without a torque curve keeps the one the record had.
    if (pointIndex > 0)
        torquePointCount = pointIndex;
    file.Close();
    return 0;
}

void VehicleParams::GetTorque(double speed, double& brake, double& throttle) const
{
    const int n = torquePointCount < 0 ? 0 : (torquePointCount > kMaxTorquePoints ? kMaxTorquePoints : torquePointCount);
    if (n == 0) {
        brake = throttle = 0.0;
        return;
    }
    if (n == 1) {
        brake = torqueTable[0].brake;
        throttle = torqueTable[0].throttle;
        return;
    }
    // k: the points at or below the speed; four at a time while the curve is long.
    int k = 0;
    while (k + 4 <= n && torqueTable[k + 3].speed <= speed)
        k += 4;
    while (k < n && torqueTable[k].speed <= speed)
        ++k;
    const int j = k == 0 ? 0 : (k == n ? n - 2 : k - 1);
    const TorquePoint& a = torqueTable[j];
    const TorquePoint& b = torqueTable[j + 1];
    // Two points at one speed (a curve out of order) would divide by zero; the first of
    // them stands for the segment.
    const double width = b.speed - a.speed;
    const double f = width != 0.0 ? (speed - a.speed) / width : 0.0;
    brake = a.brake + f * (b.brake - a.brake);
    throttle = a.throttle + f * (b.throttle - a.throttle);
    if (throttle < brake)
        brake = throttle = (brake + throttle) * 0.5;
}

} // namespace tarn
