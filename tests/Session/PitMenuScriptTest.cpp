// The in-race pit menu on the default content, worked by the scripted player with the
// keys a new control set binds: the menu shown from the grid, the fuel raised and marked,
// the four wheels marked, and the plan the stop would be given read back from the menu
// and from the pit plan the stop asks; then the stop so planned requested, driven into
// and served.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/pitpreset.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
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
// Three or four wheels take two and a half times the six seconds of a wheel set; the car
// stays on its jacks for that and the lift.
constexpr float kFourWheelChange = 2.5f * 6.0f;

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

// Where the pit lane's ramp off the track ends and its level part begins: the lane
// waypoint (from the one no other lane waypoint leads to) that begins the longest run of
// waypoints leading the same way. The pit-in line lies a few metres on. Null when the
// track has no lane.
const Waypoint* PitLaneLevelStart()
{
    const Waypoint* start = nullptr;
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
        const Waypoint* w = AIDatabase::GetWaypoint(i);
        if (!w || w->pathId != 1)
            continue;
        bool led = false;
        for (int j = 0; j < AIDatabase::GetWaypointCount() && !led; ++j) {
            const Waypoint* from = AIDatabase::GetWaypoint(j);
            led = from && from != w && from->pathId == 1 && from->next == w;
        }
        if (!led)
            start = w;
    }
    const auto same = [](const Waypoint* a, const Waypoint* b) {
        return std::fabs(a->segmentVector.x - b->segmentVector.x) < 0.01f &&
               std::fabs(a->segmentVector.z - b->segmentVector.z) < 0.01f;
    };
    const Waypoint* level = nullptr;
    int longest = 0;
    for (const Waypoint* w = start; w && w->pathId == 1; w = w->next) {
        int run = 0;
        for (const Waypoint* n = w->next; n && n->pathId == 1 && same(w, n); n = n->next)
            ++run;
        if (run > longest) {
            longest = run;
            level = w;
        }
    }
    return level;
}

// The car rolling slowly along the lane from its level part's start towards its box, on
// the box's side of the lane, a metre in from the line through the box, as if the player had turned
// in from the track: a lap's drive in real time would take minutes, and the first box
// stands just past the pit-in line, too close to it for a turn-in from the lane's middle.
void RollTowardsBox(Vehicle& car, const Waypoint& level, const Vec3& box, float speed)
{
    const Vec3 along = level.segmentVector;
    const float length = std::hypot(along.x, along.z);
    const float ux = along.x / length, uz = along.z / length;
    const float ax = level.position.x - box.x, az = level.position.z - box.z;
    const float behind = ax * ux + az * uz;
    const float sx = ax - behind * ux, sz = az - behind * uz;
    const float side = std::hypot(sx, sz);
    const float inward = side > 1.0f ? 1.0f / side : 0.0f;
    const float yaw = std::atan2(-along.x, -along.z);
    car.PlaceAt(Vec3(box.x + behind * ux + sx * inward, level.position.y + 0.4f, box.z + behind * uz + sz * inward),
                Vec3(0.0f, yaw, 0.0f));
    car.LaunchAtVelocity(Vec3(speed * ux, 0.0f, speed * uz));
}

// What one stop of the player's car showed, frame by frame.
struct StopSeen {
    float plannedFuel = -1.0f;
    int plannedWheels = 0;
    bool placed = false;
    std::vector<int32_t> states; // each change, in order
    float fuelAtBox = -1.0f;
    float fuelAtRelease = -1.0f;
    bool served = false;
    bool frontTyres = false;
    bool rearTyres = false;
    bool refuelled = false;
    float jackedFor = 0.0f;
};

TEST_F(PitMenuScriptTest, AStopPlannedAndRequestedWithTheDefaultKeysIsServedAsPlanned)
{
    setenv("VORANTE_INPUT_SCRIPT", PitScriptPath("pitstop.script").c_str(), 1);
    ASSERT_TRUE(Start("trace=2", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    ASSERT_TRUE(InputScript::Start());
    InputScript::SetWaitLimit(std::chrono::duration<double>(kMostPitRaceTime).count());

    ASSERT_EQ(gGame.Setup(), 0) << "the script stood at step " << InputScript::GetStepsDone();
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeQuickRace).Set(1);
    ASSERT_EQ(gGame.LoadSession(), 0);
    Slot* player = gDynMan.GetPlayerSlot();
    ASSERT_NE(player, nullptr);
    Vehicle& car = player->GetVehicle();
    const PitAction& pit = car.GetPitAction();
    const Waypoint* laneStart = PitLaneLevelStart();
    ASSERT_NE(laneStart, nullptr) << "the default track has no pit lane";

    StopSeen seen;
    int32_t lastState = pit.GetState();
    const auto started = std::chrono::steady_clock::now();
    auto nextFrame = started;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - started < kMostPitRaceTime) {
        std::this_thread::sleep_until(nextFrame);
        nextFrame = std::chrono::steady_clock::now() + kPitFramePeriod;
        ended = gGame.RunFrame() != 0;
        if (ended)
            continue;
        const int32_t state = pit.GetState();
        PitMenu* menu = PitMenuManager::Instance().menu;
        if (state == PitStateNone && !seen.placed && menu) {
            // The plan as it stands when the stop is asked for.
            const PitMenuBaseItem* fuel = menu->GetItemByType(kPitLineFuel);
            seen.plannedFuel = fuel && fuel->IsMarked() ? fuel->GetValue() : 0.0f;
            seen.plannedWheels = 0;
            for (int32_t wheel = kPitLineWheelFrontLeft; wheel <= kPitLineWheelRearRight; ++wheel) {
                const PitMenuBaseItem* line = menu->GetItemByType(wheel);
                seen.plannedWheels += line && line->IsMarked() ? 1 : 0;
            }
        }
        // The states from the request to the send-off: the car starts the race from the
        // state its placement gives it, and the player's leaving ends the session.
        const bool stopUnderWay = state == PitStateRequested || !seen.states.empty();
        const bool changed = state != lastState;
        lastState = state;
        if (changed && stopUnderWay && seen.fuelAtRelease < 0.0f) {
            seen.states.push_back(state);
            if (state == PitStateAtBox && seen.fuelAtBox < 0.0f)
                seen.fuelAtBox = car.GetFuel();
            if (state == PitStateLeaving) {
                seen.fuelAtRelease = car.GetFuel();
                seen.served = pit.IsServiced();
                seen.jackedFor = pit.GetJackDownTime() - pit.GetJackUpTime();
            }
        }
        // The work under way at the box: each piece's flag is cleared once it is done.
        if (state == PitStateAtBox && seen.fuelAtRelease < 0.0f) {
            seen.refuelled = seen.refuelled || pit.IsDone(PitAction::kDoneRefuel);
            seen.frontTyres = seen.frontTyres || pit.IsDone(PitAction::kDoneFrontJack);
            seen.rearTyres = seen.rearTyres || pit.IsDone(PitAction::kDoneRearJack);
        }
        if (state == PitStateRequested && !seen.placed) {
            Vec3 box, boxAngles;
            AIDatabase::GetPitSpot(player->GetPitBox(), box, boxAngles);
            RollTowardsBox(car, *laneStart, box, 3.0f);
            seen.placed = true;
        }
    }
    ASSERT_TRUE(ended) << "the session never ended; the script stood at step " << InputScript::GetStepsDone()
                       << "; pit states seen: " << ::testing::PrintToString(seen.states);
    EXPECT_EQ(InputScript::GetExitStatus(), 0) << "the script stood at step " << InputScript::GetStepsDone();

    EXPECT_GE(seen.plannedFuel, kFuelPresses * kLeastFuelPerPress);
    EXPECT_EQ(seen.plannedWheels, 4);
    ASSERT_TRUE(seen.placed) << "Enter on the request line asked for no stop";
    // Requested, in the lane, at the box and sent away, in that order: the drive out of
    // the lane is the player's.
    const std::vector<int32_t> expected = {PitStateRequested, PitStateInLane, PitStateAtBox, PitStateLeaving};
    EXPECT_EQ(seen.states, expected);
    // Unconfirmed, the car would be sent away unserved after half a minute.
    EXPECT_TRUE(seen.served) << "the stop was never confirmed";
    // The fuel planned goes in, as much as the tank takes.
    ASSERT_GE(seen.fuelAtBox, 0.0f);
    EXPECT_TRUE(seen.refuelled);
    EXPECT_NEAR(seen.fuelAtRelease,
                std::min(seen.fuelAtBox + seen.plannedFuel, car.GetFuelCapacity()), 0.5f);
    // All four wheels are changed: both axles are jacked, for the long change that more
    // than two wheels take (one or two wheels are off the ground for less than half of it).
    EXPECT_TRUE(seen.frontTyres);
    EXPECT_TRUE(seen.rearTyres);
    EXPECT_GE(seen.jackedFor, kFourWheelChange);

    gGame.Post();
    EXPECT_EQ(gGame.Setup(), 1);
    EXPECT_EQ(Finish(), 0);
}

} // namespace
