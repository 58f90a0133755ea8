// The in-race pit menu on the default content, worked by the scripted player with the
// keys a new control set binds: the menu shown from the grid, the fuel raised and marked,
// the four wheels marked, and the plan the stop would be given read back from the menu
// and from the pit plan the stop asks.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/pitpreset.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentSession.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

constexpr auto kMostPitRaceTime = std::chrono::seconds(600);
// The menu counts its repeat time in real seconds: frames come as a display gives them.
constexpr auto kPitFramePeriod = std::chrono::microseconds(16667);
// The script raises the fuel ten times, each press by at least a tenth of a second's worth
// of the line's 20 units a second.
constexpr int kFuelPresses = 10;
constexpr float kLeastFuelPerPress = 2.0f;

fs::path PitScriptPath(const char* name)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/data" / name;
}

// What the menu and the plan showed in the last race frame before the escape menu.
struct PlanSeen {
    bool menuShown = false;
    bool fuelMarked = false;
    float fuelValue = 0.0f;
    float fuelToAdd = 0.0f;
    bool fuelNeeded = false;
    int wheelsMarked = 0;
    bool anyTyres = false;
    bool frontTyresByRule = true;
};

class PitMenuScriptTest : public testing_support::DefaultContentSession {
protected:
    void TearDown() override
    {
        unsetenv("VORANTE_INPUT_SCRIPT");
        DefaultContentSession::TearDown();
    }
};

TEST_F(PitMenuScriptTest, TheDefaultKeysPlanFuelAndFourTyres)
{
    setenv("VORANTE_INPUT_SCRIPT", PitScriptPath("pitmenu.script").c_str(), 1);
    ASSERT_TRUE(Start("trace=2", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    ASSERT_TRUE(InputScript::Start());
    InputScript::SetWaitLimit(std::chrono::duration<double>(kMostPitRaceTime).count());

    ASSERT_EQ(gGame.Setup(), 0) << "the script stood at step " << InputScript::GetStepsDone();
    // The race burns fuel, so that the menu offers its fuel line.
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeQuickRace).Set(1);
    ASSERT_EQ(gGame.LoadSession(), 0);
    Slot* player = gDynMan.GetPlayerSlot();
    ASSERT_NE(player, nullptr);

    PlanSeen seen;
    const auto started = std::chrono::steady_clock::now();
    auto nextFrame = started;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - started < kMostPitRaceTime) {
        std::this_thread::sleep_until(nextFrame);
        nextFrame = std::chrono::steady_clock::now() + kPitFramePeriod;
        ended = gGame.RunFrame() != 0;
        PitMenuManager& plan = PitMenuManager::Instance();
        PitMenu* menu = plan.menu;
        if (ended || Options::IsMenuActive() || !menu ||
            player->GetVehicle().GetController() != kControllerLocalPlayer)
            continue;
        seen.menuShown = seen.menuShown || menu->IsVisible();
        const PitMenuBaseItem* fuel = menu->GetItemByType(kPitLineFuel);
        if (!fuel)
            continue;
        seen.fuelMarked = fuel->IsMarked();
        seen.fuelValue = fuel->GetValue();
        seen.fuelToAdd = plan.GetFuelToAdd();
        seen.fuelNeeded = plan.FuelNeeded(false);
        seen.wheelsMarked = 0;
        for (int32_t wheel = kPitLineWheelFrontLeft; wheel <= kPitLineWheelRearRight; ++wheel) {
            const PitMenuBaseItem* line = menu->GetItemByType(wheel);
            seen.wheelsMarked += line && line->IsMarked() ? 1 : 0;
        }
        seen.anyTyres = plan.Query(*player, 3, false);
        // The menu decides the player's wheels: the worn-tyre rule for the front pair is
        // not asked.
        seen.frontTyresByRule = plan.Query(*player, 1, false);
    }
    ASSERT_TRUE(ended) << "the session never ended; the script stood at step " << InputScript::GetStepsDone();
    EXPECT_EQ(InputScript::GetExitStatus(), 0) << "the script stood at step " << InputScript::GetStepsDone();

    EXPECT_TRUE(seen.menuShown);
    EXPECT_TRUE(seen.fuelMarked);
    EXPECT_GE(seen.fuelValue, kFuelPresses * kLeastFuelPerPress);
    EXPECT_LE(seen.fuelValue, player->GetVehicle().GetFuelCapacity());
    EXPECT_FLOAT_EQ(seen.fuelToAdd, seen.fuelValue);
    EXPECT_TRUE(seen.fuelNeeded);
    EXPECT_EQ(seen.wheelsMarked, 4);
    EXPECT_TRUE(seen.anyTyres);
    EXPECT_FALSE(seen.frontTyresByRule);

    gGame.Post();
    EXPECT_EQ(gGame.Setup(), 1);
    EXPECT_EQ(Finish(), 0);
}

} // namespace
