// What the computer drivers pay for a car's estimates of itself: ns per cornering-speed,
// deceleration and acceleration estimate over a spread of speeds and curvatures, and the
// time of one rebuild of the performance tables (which every change of grip, drag or
// damage costs). The AI path asks the estimates for every point in several passes, so
// each must stay at a table lookup or two and a square root.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"

using namespace tarn;

namespace {

using Clock = std::chrono::steady_clock;

// A 1000 kg rear-driven car with two gears, an engine of 300 N m to 800 rad/s, a rear
// wing and tyres whose grip falls with load, set up as a computer car.
Vehicle& SetUpCar(const std::filesystem::path& folder)
{
    const std::filesystem::path gearFile = folder / "bench.gear";
    std::ofstream(gearFile) << "[GEAR_RATIOS]\nRATIO=(10,30)\nRATIO=(15,25)\n\n[FINAL_DRIVE]\nRATIO=(10,30)\n"
                               "BEVEL=(1,1)\n\n";
    VehicleParams params;
    params.mass = 1000.0;
    params.frontWheelTrack = params.rearWheelTrack = 1.6;
    params.leftWheelBase = params.rightWheelBase = 2.6;
    for (WheelParams& wheel : params.wheels)
        wheel.brakeTorque = 3000.0;
    params.body.dragBase = 0.35;
    params.body.velocity[kAeroFore][1] = -0.5;
    params.rearWing.present = true;
    params.rearWing.lift[0] = -1.5;
    params.rearWing.drag[0] = 0.1;
    params.forwardGears = 2;
    params.torqueTable[0] = TorquePoint{0.0, -20.0, 300.0};
    params.torqueTable[1] = TorquePoint{1000.0, -20.0, 300.0};
    params.torquePointCount = 2;
    VehicleSetup setup;
    setup.gears.ReadFile(gearFile.string().c_str());
    setup.GetSetting(kSettingFirstRow + static_cast<int>(kRowFirstGear)).chosenStep = 0;
    setup.GetSetting(kSettingFirstRow + static_cast<int>(kRowFirstGear) + 1).chosenStep = 1;
    setup.GetSetting(kSettingRevLimit).base = 800.0;
    setup.GetSetting(kSettingWeightRight).base = 0.5;
    setup.GetSetting(kSettingWeightRear).base = 0.5;
    setup.GetSetting(kSettingRearBrakeBias).base = 0.4;

    Vehicle& car = gDynMan.GetSlot(1).GetVehicle();
    car.SetController(kControllerComputer, false);
    car.Reset();
    car.SetupSimpleModel(params, setup);
    for (int w = 0; w < 4; ++w) {
        SimpleWheel& wheel = car.GetWheel(w);
        wheel.grip = 1.4f;
        wheel.loadSensitivity = -2e-5f;
        wheel.maxSensitiveLoad = 8000.0f;
        wheel.radius = 0.3f;
    }
    car.BuildPerformanceTables(false);
    return car;
}

// The inputs the AI path gives: curvatures from a straight to a hairpin, slopes and
// banking, speeds up to the top.
struct PathPoint {
    float k;
    float kv;
    Vec3 g;
    float speed;
};

constexpr int kPoints = 1024;

void MakePoints(PathPoint* points)
{
    for (int i = 0; i < kPoints; ++i) {
        const float t = static_cast<float>(i) / kPoints;
        points[i].k = (i % 7 - 3) * 0.02f * t;
        points[i].kv = (i % 5 - 2) * 0.001f;
        points[i].g = Vec3((i % 3 - 1) * 0.5f, -9.81f, (i % 4 - 2) * 0.3f);
        points[i].speed = 5.0f + 70.0f * t;
    }
}

template <typename F>
double NanosecondsPerCall(F&& call, int rounds)
{
    volatile float sink = 0.0f;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < kPoints; ++i)
            sink = sink + call(i);
    const std::chrono::duration<double, std::nano> wall = Clock::now() - start;
    return wall.count() / (static_cast<double>(rounds) * kPoints);
}

} // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorante-bench-vehperf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Vehicle& car = SetUpCar(folder);
    static PathPoint points[kPoints];
    MakePoints(points);

    constexpr int kRounds = 2000;
    const double cornering = NanosecondsPerCall(
        [&](int i) { return car.GetMaxCorneringSpeed(points[i].kv, points[i].g, points[i].k, 16.0f); }, kRounds);
    const double deceleration = NanosecondsPerCall(
        [&](int i) { return car.GetMaxDeceleration(points[i].speed, points[i].kv, points[i].g, points[i].k); },
        kRounds);
    const double acceleration = NanosecondsPerCall(
        [&](int i) { return car.GetMaxAcceleration(points[i].speed, points[i].kv, points[i].g, points[i].k); },
        kRounds);

    constexpr int kBuilds = 200;
    const auto start = Clock::now();
    for (int b = 0; b < kBuilds; ++b)
        car.BuildPerformanceTables((b & 1) != 0);
    const std::chrono::duration<double, std::micro> build = Clock::now() - start;

    std::printf("GetMaxCorneringSpeed (step 16): %.1f ns per call\n", cornering);
    std::printf("GetMaxDeceleration:             %.1f ns per call\n", deceleration);
    std::printf("GetMaxAcceleration:             %.1f ns per call\n", acceleration);
    std::printf("BuildPerformanceTables:         %.1f us per build\n", build.count() / kBuilds);
    std::filesystem::remove_all(folder);
    return 0;
}
