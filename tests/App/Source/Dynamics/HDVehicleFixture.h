#pragma once
// The detailed car's test fixture: the synthetic car of the simple model on the four-corner
// multibody layout, loaded into the detailed model.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::FixSetting;

namespace hdtest {

constexpr double kPi = 3.141592653589793;
// The car's wheel centres as its graphics give them (+x to the left): tracks of 1.6 m, a
// wheelbase of 2.6 m, hubs 0.32 m up.
constexpr float kLayoutWheels[4][3] = {{0.8f, 0.32f, -1.3f}, {-0.8f, 0.32f, -1.3f}, {0.8f, 0.32f, 1.3f}, {-0.8f, 0.32f, 1.3f}};

inline float FloatAt(const uint8_t* record, int offset)
{
    float value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

inline int32_t IntAt(const uint8_t* record, int offset)
{
    return static_cast<int32_t>(record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16 |
                                static_cast<uint32_t>(record[offset + 3]) << 24);
}

// The car's momentum along the world's vertical: the bodies' inner forces cancel in it.
inline double VerticalMomentum(const PModel& model)
{
    double sum = 0.0;
    for (int i = 0; i < model.GetBodyCount(); ++i)
        sum += model.GetBody(i)->mass * model.GetBody(i)->velocity.y;
    return sum;
}

inline bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace hdtest

using namespace hdtest;

class HDVehicleTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        PModel::ResetGains();
        slot_ = std::make_unique<Slot>();
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
    }
    void TearDown() override
    {
        HDVehicle::Reset();
        PModel::ResetGains();
        slot_.reset();
        ProgramTest::TearDown();
    }

    static std::string LayoutPath(const char* name) { return std::string(PMODEL_LAYOUT_DIR) + "/" + name; }

    std::string ReadTrace()
    {
        Trace::Reset();
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData" / "Log" / "trace.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The test car of the simple model on a layout's bodies, with the wheel centres of the
    // layout as the car's graphics give them.
    void PrepareCar()
    {
        testing_support::MakeTestCar(root_.string(), params_, setup_);
        for (int w = 0; w < 4; ++w) {
            for (int k = 0; k < 3; ++k)
                slot_->GetVehicle().GetGraphics().wheelPositions[w][k] = kLayoutWheels[w][k];
            FixSetting(setup_, w * kSettingWheelItems + kItemRideHeight, 0.0);
            FixSetting(setup_, w * kSettingWheelItems + kItemBrakeDisc, 0.028);
            params_.wheels[w].brakeFailure[0] = 0.018;
        }
        // Undertray corners 1 cm above the ground with the car at rest.
        const double corners[4][3] = {{-0.7, 0.01, -1.8}, {0.7, 0.01, -1.8}, {-0.7, 0.01, 1.8}, {0.7, 0.01, 1.8}};
        const int index[4] = {0, 1, 10, 11};
        for (int k = 0; k < 12; ++k)
            for (int c = 0; c < 3; ++c)
                params_.undertray[k][c] = c == 1 ? 0.3 : 0.0;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                params_.undertray[index[i]][c] = corners[i][c];
    }

    void LoadCar(const char* layout) { LoadCarFile(layout ? LayoutPath(layout) : std::string()); }
    void LoadCarFile(const std::string& path)
    {
        HDVehicle::Record& v = HDVehicle::Get();
        v.slot = slot_.get();
        v.stepLength = 0.0025;
        HDVehicle::BindParts(path.c_str());
        HDVehicle::LoadBody(setup_, params_);
        HDVehicle::LoadTiresAndAxles(setup_, params_);
    }

    // The four-corner car placed with its origin at the height given.
    // adjust, when given, changes the car's definition before it loads; layout, when
    // given, is the model file to load instead of the four-corner layout.
    void LoadFourCornerCarAt(double height, const std::function<void()>& adjust = {}, const std::string& layout = {})
    {
        PrepareCar();
        if (adjust)
            adjust();
        if (layout.empty())
            LoadCar("AutoMatrix0.pm");
        else
            LoadCarFile(layout);
        ASSERT_TRUE(HDVehicle::Get().runnable);
        // The undertray points were given from the car's origin; the model keeps them
        // from the chassis's centre of mass.
        HDVehicle::Record& v = HDVehicle::Get();
        for (int k = 0; k < HDVehicle::kUndertrayPoints; ++k)
            v.undertrayPoints[k] = v.undertrayRestPoints[k] = v.undertrayRestPoints[k] + v.referenceOffset;
        const double position[3] = {0.0, height, 0.0};
        const double angles[3] = {0.0, 0.0, 0.0};
        HDVehicle::PlaceAt(position, angles);
    }

    // The four-corner layout with its front wishbones' fore bars named as the steering
    // set-up finds them; dropLink leaves out one front-left wishbone bar.
    std::string WriteFiveLinkLayout(bool dropLink = false)
    {
        std::ifstream in(LayoutPath("AutoMatrix0.pm"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char* renames[4][2] = {{"fl_upper_front", "fl_fore_upper"}, {"fl_lower_front", "fl_fore_lower"},
                                     {"fr_upper_front", "fr_fore_upper"}, {"fr_lower_front", "fr_fore_lower"}};
        for (const auto& r : renames)
            text.replace(text.find(r[0]), std::strlen(r[0]), r[1]);
        if (dropLink) {
            const size_t start = text.find("[BAR]\nname=fl_lower_rear");
            text.erase(start, text.find("[BAR]", start + 1) - start);
        }
        const std::filesystem::path path = root_ / (dropLink ? "fourlink.pm" : "fivelink.pm");
        std::ofstream(path) << text;
        return path.string();
    }

    std::unique_ptr<Slot> slot_;
    VehicleParams params_;
    VehicleSetup setup_;
};
