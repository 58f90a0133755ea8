// The pit plan: what a car needs at a stop, by the pit menu or the automatic rules, and
// the planned stops and fuel choices a setup gives.
#include <cmath>
#include <climits>
#include <limits>

#include <gtest/gtest.h>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"

using namespace tarn;

namespace {

class PitPlanTest : public race_rules_fixture::RaceRulesTest {
protected:
    static PitAction& Pit(int slot) { return Car(slot).GetPitAction(); }

    // Every wheel new, present and not flat.
    static void FreshWheels(int slot)
    {
        for (int w = 0; w < 4; ++w) {
            Car(slot).GetWheel(w).gripLevel = 1.0f;
            Car(slot).GetWheel(w).flat = false;
            Car(slot).GetDetailedModelShare().wheelAttached[w] = 1;
        }
    }

    // A setup with a fuel range of unit steps, `start` units at the start and the fuel
    // of each planned stop.
    static VehicleSetup PlanSetup(double factor, int start, std::initializer_list<int> stops, int count = INT_MIN)
    {
        VehicleSetup setup;
        setup.GetSetting(kSettingFuel).SetRange(0.0, 1.0, 200.0);
        setup.GetSetting(kSettingFuel).SetChosenStep(start);
        setup.GetSetting(kSettingPitStopCount).SetRange(0.0, 1.0, 20.0);
        setup.GetSetting(kSettingPitStopCount).chosenStep = count != INT_MIN ? count : static_cast<int32_t>(stops.size());
        int k = 0;
        for (int fuel : stops) {
            setup.GetSetting(kSettingFirstPitStopFuel + k).SetRange(0.0, 1.0, 200.0);
            setup.GetSetting(kSettingFirstPitStopFuel + k).SetChosenStep(fuel);
            ++k;
        }
        setup.fuelUseFactor = factor;
        return setup;
    }
};

TEST_F(PitPlanTest, TyresAreChangedBelowTheThresholdOrWhenFlatOrMissing)
{
    PitMenuManager& plan = PitMenuManager::Instance();
    const struct {
        const char* name;
        int wheel;
        float tread;
        bool flat, missing;
        bool front, rear, any;
    } cases[] = {
        {"front at the threshold", 0, 0.9f, false, false, false, false, false},
        {"front just below", 1, 0.8999f, false, false, true, false, true},
        {"flat front, new tread", 0, 1.0f, true, false, true, false, true},
        {"missing front wheel", 1, 1.0f, false, true, true, false, true},
        {"rear just below", 3, 0.8999f, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWheels(1);
        Car(1).GetWheel(c.wheel).gripLevel = c.tread;
        Car(1).GetWheel(c.wheel).flat = c.flat;
        Car(1).GetDetailedModelShare().wheelAttached[c.wheel] = c.missing ? 0 : 1;
        Slot& slot = gDynMan.GetSlot(1);
        EXPECT_EQ(plan.Query(slot, 1, true), c.front);
        EXPECT_EQ(plan.Query(slot, 2, true), c.rear);
        EXPECT_EQ(plan.Query(slot, 3, true), c.any);
        EXPECT_FALSE(plan.Query(slot, 7, true));
        EXPECT_FALSE(plan.Query(slot, 0, true));
    }
}

// A wheel torn off in a crash is the car's own fact, not a mark set by hand: the plan
// sees it missing until the crew's new wheel is on.
TEST_F(PitPlanTest, AWheelTornOffIsChangedAtTheStopUntilANewOneIsFitted)
{
    PitMenuManager& plan = PitMenuManager::Instance();
    Slot& slot = gDynMan.GetSlot(1);
    FreshWheels(1);
    ASSERT_FALSE(plan.Query(slot, 2, true));
    Car(1).DetachPart(2);
    EXPECT_TRUE(Car(1).IsWheelLost(2));
    EXPECT_EQ(Car(1).GetDetailedModelShare().wheelAttached[2], 0);
    EXPECT_TRUE(plan.Query(slot, 2, true));
    EXPECT_FALSE(plan.Query(slot, 1, true));
    Car(1).SetWheelPresent(2, true);
    EXPECT_FALSE(plan.Query(slot, 2, true));
}

TEST_F(PitPlanTest, WithTheMenuActiveThePlayersTyresAreTheMenusChoice)
{
    PitMenuManager& plan = PitMenuManager::Instance();
    PitMenu menu;
    PitMenuBaseItem* wheels[4];
    for (int w = 0; w < 4; ++w)
        wheels[w] = menu.AddLine(std::make_unique<PitMenuItemControl>(), kPitLineWheelFrontLeft + w);
    plan.menu = &menu;
    plan.menuActive = 1;
    for (int slot : {0, 1}) {
        FreshWheels(slot);
        Car(slot).GetWheel(0).gripLevel = 0.7f;
        Car(slot).GetWheel(3).flat = true;
    }
    EXPECT_FALSE(plan.Query(gDynMan.GetSlot(0), 1, false));
    EXPECT_FALSE(plan.Query(gDynMan.GetSlot(0), 2, false));
    EXPECT_FALSE(plan.Query(gDynMan.GetSlot(0), 3, false));
    wheels[2]->Mark();
    EXPECT_TRUE(plan.Query(gDynMan.GetSlot(0), 3, false));
    // The computer cars, and the player's car asked for the automatic rules, are judged
    // by the rules.
    EXPECT_TRUE(plan.Query(gDynMan.GetSlot(1), 1, false));
    EXPECT_TRUE(plan.Query(gDynMan.GetSlot(1), 2, false));
    EXPECT_TRUE(plan.Query(gDynMan.GetSlot(0), 1, true));

    // The wing line answers for a damaged wing unless it is disabled.
    PitMenuBaseItem& wing = *menu.AddLine(std::make_unique<PitMenuItemControl>(), kPitLineFrontWing);
    wing.SetDisabled(false);
    Slot& player = gDynMan.GetSlot(0);
    EXPECT_FALSE(plan.Query(player, 4, false));
    Pit(0).SetItemNeeded(true, PitAction::kItemSplitter);
    EXPECT_FALSE(plan.Query(player, 4, false));
    wing.Mark();
    EXPECT_TRUE(plan.Query(player, 4, false));
    wing.Unmark();
    wing.SetDisabled(true);
    EXPECT_TRUE(plan.Query(player, 4, false));
    plan.menu = nullptr;
}

TEST_F(PitPlanTest, ThePlayerRefuelsBelowTheMultipliersShareOfTheTank)
{
    PitMenuManager& plan = PitMenuManager::Instance();
    Vehicle& car = Car(0);
    VehicleParams params;
    VehicleSetup setup;
    setup.GetSetting(kSettingFuel).SetRange(0.0, 1.0, 101.0);
    car.SetupSimpleModel(params, setup);
    const float tank = car.GetFuelCapacity();
    ASSERT_GT(tank, 0.0f);
    const struct {
        int multiplier;
        float fuel;
        bool refuels;
    } cases[] = {{0, 0.0f, false}, {2, 0.24f * tank, true}, {2, 0.26f * tank, false}};
    for (const auto& c : cases) {
        gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(c.multiplier);
        car.SetFuel(c.fuel);
        EXPECT_EQ(plan.FuelNeeded(true), c.refuels) << c.multiplier << " " << c.fuel;
    }
}

TEST_F(PitPlanTest, PlannedStopsFollowTheFuelOfEachStint)
{
    PitAction& pit = Pit(1);
    pit.SetupForVehicle(PlanSetup(0.5, 40, {60, 30}));
    EXPECT_EQ(pit.GetPlannedStopCount(), 2);
    EXPECT_EQ(pit.GetPlannedLap(0), 20);
    EXPECT_EQ(pit.GetPlannedLap(1), 50);
    EXPECT_EQ(pit.GetPlannedFuelChoice(1), 30);

    // A definition without a sound fuel factor plans stops no race reaches.
    for (double factor : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        pit.SetupForVehicle(PlanSetup(factor, 40, {60, 30}));
        EXPECT_EQ(pit.GetPlannedLap(0), 1024) << factor;
        EXPECT_EQ(pit.GetPlannedLap(1), 2048) << factor;
        EXPECT_EQ(pit.GetFuelFactor(), 0.0f);
    }
    // More than eight stops count as eight, fewer than none as none; a long stint stops at
    // the int32 limit instead of going round.
    pit.SetupForVehicle(PlanSetup(0.5, 40, {60}, 12));
    EXPECT_EQ(pit.GetPlannedStopCount(), 8);
    pit.SetupForVehicle(PlanSetup(0.5, 40, {60}, -3));
    EXPECT_EQ(pit.GetPlannedStopCount(), 0);
    pit.SetupForVehicle(PlanSetup(3e38, 199, {199, 199}));
    EXPECT_EQ(pit.GetPlannedLap(0), INT32_MAX);
    EXPECT_EQ(pit.GetPlannedLap(1), INT32_MAX);
}

TEST_F(PitPlanTest, AtTheBoxTheNearestPlannedStopGivesTheFuel)
{
    PitAction& pit = Pit(1);
    pit.SetupForVehicle(PlanSetup(0.5, 40, {60, 30, 10}));
    // Stops at laps 20, 50 and 65.
    PitWorkItem& fuel = *pit.GetItem(PitAction::kItemFuel);
    pit.SelectPlannedFuel(48);
    EXPECT_EQ(fuel.current, 30);
    // 35 lies 15 laps from stops 0 and 1: the later one wins.
    pit.SelectPlannedFuel(35);
    EXPECT_EQ(fuel.current, 30);
    fuel.current = 7;
    pit.SelectPlannedFuel(65 + 255);
    EXPECT_EQ(fuel.current, 7);
    pit.SelectPlannedFuel(65 + 254);
    EXPECT_EQ(fuel.current, 10);
}

TEST_F(PitPlanTest, AFuelTargetPicksTheNearestChoiceWithinTheRange)
{
    PitWorkItem& fuel = *Pit(1).GetItem(PitAction::kItemFuel);
    fuel.base = 10.0;
    fuel.step = 5.0;
    fuel.count = 10;
    fuel.current = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float amount;
        double step;
        int32_t choice;
    } cases[] = {{37.0f, 5.0, 5}, {500.0f, 5.0, 9}, {-50.0f, 5.0, 0}, {37.0f, 0.0, 3}, {nan, 5.0, 3},
                 {std::numeric_limits<float>::infinity(), 5.0, 3}};
    for (const auto& c : cases) {
        fuel.step = c.step;
        fuel.current = 3;
        Pit(1).SetFuelTarget(c.amount);
        EXPECT_EQ(fuel.current, c.choice) << c.amount << " step " << c.step;
    }
}

} // namespace
