#pragma once
// A small synthetic car for the simple model and a flat or sloped ".hat" ground under it,
// shared by the world tests and the simple-model benchmark. The car: 1000 kg, tracks of
// 1.6 m, a wheelbase of 2.6 m, rear drive through three gears, an engine of 200 to 300 N m
// up to 900 rad/s, no tyre brand (the wheels take the default tyre).
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "App/Source/Presentation/camman.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/hattree.h"
#include "assetwriter/HatWriter.h"

namespace testing_support {

// One setting fixed at a value: one step.
inline void FixSetting(tarn::VehicleSetup& setup, int n, double value)
{
    tarn::ModificationRange& range = setup.GetSetting(n);
    range.base = value;
    range.step = 0.0;
    range.stepCount = 1;
    range.chosenStep = 0;
}

// A setting with steps from base, the chosen one giving value.
inline void RangeSetting(tarn::VehicleSetup& setup, int n, double base, double step, int32_t count, int32_t chosen)
{
    tarn::ModificationRange& range = setup.GetSetting(n);
    range.base = base;
    range.step = step;
    range.stepCount = count;
    range.chosenStep = chosen;
}

// Fills the definition and setup of the test car; its gear file is written into folder.
inline void MakeTestCar(const std::string& folder, tarn::VehicleParams& params, tarn::VehicleSetup& setup)
{
    using namespace tarn;
    params.mass = 1000.0;
    params.inertia[0] = 1500.0;
    params.inertia[1] = 1700.0;
    params.inertia[2] = 500.0;
    params.cgHeight = 0.3;
    params.alignWheels = true;
    params.frontWheelTrack = 1.6;
    params.rearWheelTrack = 1.6;
    params.leftWheelBase = 2.6;
    params.rightWheelBase = 2.6;
    params.aiMinPassesPerTick = 3;
    params.aiRotationThreshold = 1.0;
    params.forwardGears = 3;
    params.wheelDrive = 0;
    params.clutchInertia = 0.05;
    params.engineInertia = 0.15;
    params.idleRPMLogic[0] = 100.0;
    params.idleRPMLogic[1] = 120.0;
    params.launchRPMLogic[0] = 300.0;
    params.launchRPMLogic[1] = 400.0;
    params.torquePointCount = 3;
    params.torqueTable[0] = {0.0, -20.0, 200.0};
    params.torqueTable[1] = {500.0, -40.0, 300.0};
    params.torqueTable[2] = {1000.0, -60.0, 250.0};
    for (int w = 0; w < 4; ++w) {
        params.wheels[w].spinInertia = 1.2;
        params.wheels[w].brakeTorque = 3000.0;
        params.wheels[w].springMult = 1.0;
        params.wheels[w].damperMult = 1.0;
    }

    FixSetting(setup, kSettingWeightRight, 0.5);
    FixSetting(setup, kSettingWeightRear, 0.55);
    RangeSetting(setup, kSettingFuel, 0.0, 1.0, 101, 50);
    RangeSetting(setup, kSettingSteeringLock, 0.1, 0.01, 31, 10); // at most 0.4 rad
    FixSetting(setup, kSettingRevLimit, 900.0);
    FixSetting(setup, kSettingRearBrakeBias, 0.45);
    for (int w = 0; w < 4; ++w) {
        FixSetting(setup, WheelSetting(w, kItemRideHeight), 0.06);
        FixSetting(setup, WheelSetting(w, kItemSpring), 100000.0);
        FixSetting(setup, WheelSetting(w, kItemSlowBump), 4000.0);
        FixSetting(setup, WheelSetting(w, kItemSlowRebound), 4000.0);
        FixSetting(setup, WheelSetting(w, kItemFastBump), 2000.0);
        FixSetting(setup, WheelSetting(w, kItemFastRebound), 2000.0);
        FixSetting(setup, WheelSetting(w, kItemPressure), 150.0);
    }
    // Gears 1 to 3 of 3.0, 2.0 and 1.4 and a final drive of 3.0 through the 42/30 bevel;
    // reverse takes the first pair.
    const std::string gearFile = folder + "/test.gear";
    std::ofstream(gearFile) << "[GEAR_RATIOS]\nRATIO=(10,30)\nRATIO=(10,20)\nRATIO=(10,14)\n\n"
                               "[FINAL_DRIVE]\nRATIO=(10,30)\n\n";
    setup.gears.ReadFile(gearFile.c_str());
    FixSetting(setup, kSettingFinalDrive, 0.0);
    FixSetting(setup, kSettingReverseGear, 0.0);
    for (int g = 0; g < 3; ++g)
        RangeSetting(setup, kSettingFirstGear + g, 0.0, 1.0, 3, g);
}

// A ".hat" file of one plane y = slopeX x + slopeZ z + height over the square from -half
// to +half in x and z: a leaf of two triangles, the grid spread over the square.
inline std::string PlaneHatBytes(double half, double slopeX = 0.0, double slopeZ = 0.0, double height = 0.0)
{
    const double cellsPerMetre = tarn::HatTree::kGridSize / (2.0 * half);
    assetwriter::HatWriter w(-half, cellsPerMetre, -half, cellsPerMetre);
    const auto plane = [=](double x, double z) { return slopeX * x + slopeZ * z + height; };
    const float h = static_cast<float>(half);
    const int a = w.AddVertex(-h, plane(-h, -h), -h);
    const int b = w.AddVertex(h, plane(h, -h), -h);
    const int c = w.AddVertex(-h, plane(-h, h), h);
    const int d = w.AddVertex(h, plane(h, h), h);
    w.Leaf(0.0f, 0.0f, {w.Over(a, b, c, plane), w.Over(b, d, c, plane)});
    return w.Bytes();
}

// Thirteen feeler points round the synthetic car's 4.4 m body, at their own heights
// rather than the centre of gravity's, so that its segments reach walls, other cars and
// the timing lines.
inline void SetThirteenFeelers(tarn::VehicleParams& params)
{
    const float feelers[13][3] = {{-0.9f, 0.3f, -2.0f}, {0.9f, 0.3f, -2.0f}, {-0.9f, 0.3f, 2.0f},
                                  {0.9f, 0.3f, 2.0f},   {-0.9f, 0.3f, 0.0f}, {0.9f, 0.3f, 0.0f},
                                  {0.0f, 0.3f, -2.2f},  {0.0f, 0.3f, 2.2f},  {-0.8f, 1.1f, -1.0f},
                                  {0.8f, 1.1f, -1.0f},  {-0.8f, 1.1f, 1.0f}, {0.8f, 1.1f, 1.0f},
                                  {0.0f, 1.3f, 0.0f}};
    static_assert(sizeof feelers == sizeof tarn::VehicleParams::feelers, "one point per feeler");
    for (int i = 0; i < tarn::VehicleParams::kFeelerCount; ++i)
        for (int k = 0; k < 3; ++k)
            params.feelers[i][k] = feelers[i][k];
    params.feelersAtCGHeight = false;
}

// Writes the plane into folder and loads it as the tree; false when it does not load.
inline bool LoadPlaneHat(const std::string& folder, double half, double slopeX = 0.0, double slopeZ = 0.0)
{
    const std::string path = folder + "/plane.hat";
    const std::string bytes = PlaneHatBytes(half, slopeX, slopeZ);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    tarn::TerrainMaterial road;
    road.namePrefixes = "ROAD";
    road.dryGrip = 1.0f;
    road.legal = true;
    tarn::SpecialFX::materials = {road};
    tarn::HatTree::FillDirections();
    if (!tarn::HatTree::LoadFile(path.c_str()))
        return false;
    tarn::HatTree::BuildTopGrid();
    return true;
}

} // namespace testing_support
