// The pit plan: what a car gets at a stop (from the local player's pit menu or from the
// automatic rules), the planned stops a car's setup asks for, and the classes of the tyre
// compounds.
#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>
#include <strings.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/MathUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The lap margin of the planned stops; nothing sets it.
constexpr int32_t kPlanLapMargin = 0;
// The lap a car whose definition uses no fuel plans its stops on: one no race reaches.
constexpr int32_t kUnreachedLapStep = 1024;
// How far a planned stop may lie from the lap to give its fuel.
constexpr int64_t kPlannedFuelReach = 255;
// The fuel fraction per step of "Fuel Consumption Multiplier" below which a car refuels.
constexpr float kRefuelFractionPerStep = 0.125f;

// Created by the first Instance call and null again after Release, so a reference kept across
// Release is no longer valid.
PitMenuManager* gManager = nullptr;

struct CompoundClass {
    const char* name;
    int32_t compoundClass;
};
// Two names share class 2. Class 1 is absent here because ClassifyCompound returns it for a name
// that is not in the table.
constexpr CompoundClass kCompoundClasses[] = {
    {"Hard Compound", 2},         {"Slick Compound", 2}, {"Medium Compound", 3}, {"Soft Compound", 4},
    {"Intermediate Compound", 5}, {"Wet Compound", 6},   {"Monsoon Compound", 7},
};

// The sum is made in 64 bits and then clamped, so 2147483647 plus 10 stays 2147483647 instead of
// wrapping to a negative lap.
int32_t SaturatingAdd(int64_t a, int64_t b)
{
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

bool IsFlat(const Slot& slot, int wheel)
{
    // The local player's car is answered from the driven vehicle's own wheels; the other cars use
    // the flag in their slot's vehicle.
    if (gDynMan.IsLocalPlayerPresent() && gDynMan.GetPlayerSlot() == &slot)
        return HDVehicle::Get().wheels[wheel].IsFlat();
    return slot.GetVehicle().GetWheel(wheel).flat;
}

bool IsMissing(Slot& slot, int wheel) { return slot.GetVehicle().GetDetailedModelShare().wheelAttached[wheel] == 0; }

// Wheels 0 and 1 are the front axle, 2 and 3 the rear, and each axle has its own threshold in the
// player file.
float Threshold(int wheel)
{
    return wheel < 2 ? gPlayerFile[pf::FrontWheelsExchangeThreshold].Get() : gPlayerFile[pf::RearWheelsExchangeThreshold].Get();
}

// The automatic rule of one wheel: flat, missing, or worn below its axle's threshold.
bool WheelNeedsChange(Slot& slot, int wheel)
{
    // The grip comparison is strict, so a wheel exactly at its threshold stays on the car.
    return IsFlat(slot, wheel) || IsMissing(slot, wheel) || slot.GetVehicle().GetWheel(wheel).gripLevel < Threshold(wheel);
}

// Expects 0 or 2, the left wheel of an axle; its partner is the next index. One bad wheel is
// enough to change the pair.
bool AxleNeedsChange(Slot& slot, int firstWheel)
{
    return WheelNeedsChange(slot, firstWheel) || WheelNeedsChange(slot, firstWheel + 1);
}

// The player's car as the menu sees it: the local player's slot, when the player drives.
Slot* PlayerDrivenSlot()
{
    // Null also when the local player's slot exists but another controller drives it, which sends
    // FuelNeeded and GetFuelToAdd to their fallbacks.
    Slot* slot = gDynMan.IsLocalPlayerPresent() ? gDynMan.GetPlayerSlot() : nullptr;
    return slot && slot->GetVehicle().GetController() == kControllerLocalPlayer ? slot : nullptr;
}

} // namespace

// ---- The manager ----

PitMenuManager& PitMenuManager::Instance()
{
    if (!gManager)
        gManager = new PitMenuManager();
    return *gManager;
}

void PitMenuManager::Release()
{
    TRACE(2, "Entered PitMenuManager::Release()");
    delete gManager;
    gManager = nullptr;
}

void PitMenuManager::UpdateMenu()
{
    if (!menu)
        return;
    menu->Update();
    menu->Draw();
}

bool PitMenuManager::MenuDecides(const Slot& slot) const
{
    return menuActive && !automatic && slot.GetVehicle().GetController() == kControllerLocalPlayer;
}

bool PitMenuManager::Query(Slot& slot, int kind, bool automaticRules)
{
    // Stored before MenuDecides runs, because that method reads the member rather than the
    // argument. The value stays set until the next Query or FuelNeeded call.
    automatic = automaticRules ? 1 : 0;
    const bool decides = MenuDecides(slot) && menu;
    PitAction& pit = slot.GetVehicle().GetPitAction();
    switch (kind) {
    case 1:
    case 2:
        // The menu's wheel lines answer for the player's car instead.
        if (decides)
            return false;
        return AxleNeedsChange(slot, kind == 1 ? 0 : 2);
    case 3:
        if (decides) {
            // All four wheel lines must exist and at least one must be marked. With three marked
            // lines and the fourth absent the answer is still false.
            bool all = true;
            bool marked = false;
            for (int kind = kPitLineWheelFrontLeft; kind <= kPitLineWheelRearRight; ++kind) {
                const PitMenuBaseItem* line = menu->GetItemByType(kind);
                all = all && line;
                marked = marked || (line && line->IsMarked());
            }
            return all && marked;
        }
        return AxleNeedsChange(slot, 0) || AxleNeedsChange(slot, 2);
    case 4:
    case 5:
    case 6: {
        const int item = kind == 4 ? PitAction::kItemSplitter
                                   : (kind == 5 ? PitAction::kItemRearWing : PitAction::kItemSuspension);
        const PitMenuBaseItem* line = !menu ? nullptr
                                      : menu->GetItemByType(kind == 4   ? kPitLineFrontWing
                                                            : kind == 5 ? kPitLineRearWing
                                                                        : kPitLineSuspension);
        // An item the pit record does not need is refused before the menu is asked, so a marked
        // line cannot order needless work.
        if (decides && !pit.IsItemNeeded(item))
            return false;
        // A disabled wing line has no say and the pit record answers below. The suspension line is
        // read even when disabled.
        if (decides && line && (kind == 6 || !line->IsDisabled()))
            return line->IsMarked();
        return pit.IsItemNeeded(item);
    }
    default:
        return false;
    }
}

bool PitMenuManager::FuelNeeded(bool automaticRules)
{
    automatic = automaticRules ? 1 : 0;
    Slot* player = PlayerDrivenSlot();
    // Without a usable menu, or under the automatic rules, the decision comes from the fuel level.
    // This path takes the local player's slot whoever is driving it, unlike the menu path.
    if (!menuActive || automatic || !player || !menu) {
        const Slot* slot = gDynMan.IsLocalPlayerPresent() ? gDynMan.GetPlayerSlot() : nullptr;
        if (!slot)
            return false;
        const Vehicle& car = slot->GetVehicle();
        const int32_t m = gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Get();
        const float capacity = car.GetFuelCapacity();
        // A capacity of zero or less gives a fraction of 0 instead of a division by zero.
        const float fraction = car.GetFuel() * (capacity > 0.0f ? 1.0f / capacity : 0.0f);
        // The multiplier raises the refuelling limit: at 2 the limit is 0.25 of the tank, so 20
        // units of 100 ask for fuel and 25 do not. A multiplier of 0 never asks for fuel.
        return m != 0 && static_cast<float>(m) * kRefuelFractionPerStep > fraction;
    }
    const PitMenuBaseItem* fuel = menu->GetItemByType(kPitLineFuel);
    return fuel && fuel->IsMarked();
}

float PitMenuManager::GetFuelToAdd() const
{
    if (menuActive && PlayerDrivenSlot())
        return fuelToAdd;
    Slot* slot = gDynMan.IsLocalPlayerPresent() ? gDynMan.GetPlayerSlot() : nullptr;
    if (!slot)
        return 0.0f;
    const PitWorkItem* fuel = slot->GetVehicle().GetPitAction().GetItem(PitAction::kItemFuel);
    // The choice is a step index, not an amount: base 5, step 2 and choice 8 give 21.
    return static_cast<float>(fuel->base + fuel->current * fuel->step);
}

// ---- The compound classes ----

int32_t ClassifyCompound(const char* name)
{
    // A null name skips the search and gets the same class 1 as an unknown one; letter case does
    // not matter.
    if (name)
        for (const CompoundClass& c : kCompoundClasses)
            if (strcasecmp(name, c.name) == 0)
                return c.compoundClass;
    return 1;
}

// ---- A car's plan ----

void PitAction::ApplyItemRange(PitWorkItem& item, double base, double step, int32_t count, int32_t current)
{
    item.base = base;
    item.step = step;
    item.count = count;
    item.current = current;
}

void PitAction::SetupForVehicle(const VehicleSetup& setup)
{
    const ModificationRange& fuel = setup.GetSetting(kSettingFuel);
    ApplyItemRange(items_[kItemFuel], fuel.base, fuel.step, fuel.stepCount, fuel.chosenStep);
    items_[kItemFuel].wrap = 0;
    const ModificationRange& aero = setup.GetSetting(kSettingFrontWing);
    PitWorkItem& splitter = items_[kItemSplitter];
    ApplyItemRange(splitter, aero.base, aero.step, aero.stepCount, aero.chosenStep);
    splitter.wrap = 1;
    splitter.committed = splitter.current;
    // Relies on the item constants from kItemAero to kItemBrakes being consecutive.
    for (int index = kItemAero; index <= kItemBrakes; ++index)
        SetItemNeeded(false, index);

    tireBrand_ = TireManager::FindBrand(setup.tireBrandName);
    const int32_t front = setup.GetSetting(kSettingFrontCompound).chosenStep;
    const int32_t rear = setup.GetSetting(kSettingRearCompound).chosenStep;
    const int32_t session = gGame.GetSessionType();
    // In these sessions the first setup fixes the default compounds. The value -1 marks a default
    // not yet taken, so later setups leave it unchanged.
    if (session >= 3 && session <= 7) {
        if (defaultFrontCompound_ == -1)
            defaultFrontCompound_ = front;
        if (defaultRearCompound_ == -1)
            defaultRearCompound_ = rear;
    }
    const int32_t compounds = tireBrand_ ? tireBrand_->GetCompoundCount() : 0;
    // Choice 0 comes before the compounds, so compound c is stored as c + 1. With three compounds
    // the count is 4 and compound 2 becomes choice 3; a compound out of range falls back to choice
    // 1.
    items_[kItemFrontTires].count = compounds + 1;
    items_[kItemRearTires].count = compounds + 1;
    items_[kItemFrontTires].current = front >= 0 && front < compounds ? front + 1 : 1;
    items_[kItemRearTires].current = rear >= 0 && rear < compounds ? rear + 1 : 1;

    SetDriverChoice(0);
    SetItemNeeded(false, kItemStopGo);
    activeCrew_ = normalCrew_;

    // The planned stops: a setup with more than eight uses the first eight.
    plannedStopCount_ = std::clamp(setup.GetSetting(kSettingPitStopCount).chosenStep, 0, kMaxPlannedStops);
    const double factor = setup.fuelUseFactor;
    // A factor that is no number, or none above 0, plans no stop a race reaches.
    fuelFactor_ = std::isfinite(factor) && factor > 0.0 && factor <= static_cast<double>(FLT_MAX)
                      ? static_cast<float>(factor)
                      : 0.0f;
    int32_t lap = 0;
    for (int k = 0; k < kMaxPlannedStops; ++k) {
        const ModificationRange& stop = setup.GetSetting(kSettingFirstPitStopFuel + k);
        if (fuelFactor_ == 0.0f) {
            // The stops land on laps 1024, 2048 and so on, far enough apart and away that
            // SelectPlannedFuel finds none of them near an ordinary race lap.
            lap = kUnreachedLapStep * (k + 1);
        } else {
            // Each stint runs on the fuel taken just before it: the starting fuel for the first,
            // the previous stop's fuel afterwards. With factor 0.5, 60 units at the start and 40
            // at the first stop, the stops fall on laps 30 and 50.
            const double fuelBefore = k == 0 ? fuel.GetValue() : setup.GetSetting(kSettingFirstPitStopFuel + k - 1).GetValue();
            const int32_t stint = SaturatingAdd(SaturateToInt32(fuelBefore * fuelFactor_), -kPlanLapMargin);
            lap = k == 0 ? stint : SaturatingAdd(lap, stint);
        }
        // All entries are filled, even those past plannedStopCount_; SelectPlannedFuel applies the
        // count when it searches.
        plannedLaps_[k] = lap;
        plannedFuel_[k] = stop.chosenStep;
    }

    messageTime_ = 0.0f;
    stateStartTime_ = 0.0f;
    state_ = PitStateNone;
    requestedInLane_ = 0;
    // Either crew may be absent, so each is tested before it is parked.
    if (normalCrew_)
        normalCrew_->Park();
    if (stopGoCrew_)
        stopGoCrew_->Park();
    activeCrew_ = normalCrew_;

    ResetVisibleComputerCrews();
    for (uint8_t& wanted : wanted_)
        wanted = 0;
    if (menu_)
        menu_->ResetSelection();
    savedCameraView_ = -1;
    driverRequest_ = 0;
    serviced_ = 0;
    tyresChanged_ = 0;
    tyreCheckAtExit_ = 0;
    lapAtEntry_ = -1;
    tyreRuleState_ = gPlayerFile.Mode(pf::ForcePitStop, kModeCurrent).Get() ? 1 : 0;
}

int32_t PitAction::GetPlannedLap(int stop) const
{
    return stop >= 0 && stop < kMaxPlannedStops ? plannedLaps_[stop] : 0;
}

int32_t PitAction::GetPlannedFuelChoice(int stop) const
{
    return stop >= 0 && stop < kMaxPlannedStops ? plannedFuel_[stop] : 0;
}

// Picks the fuel of the planned stop nearest to the lap and leaves the current choice alone when
// none is closer than 255 laps. The walk runs backwards with a strict comparison, so a tie goes to
// the later stop: with stops on laps 30 and 50, lap 40 takes the second.
void PitAction::SelectPlannedFuel(int32_t lap)
{
    const int count = std::clamp(plannedStopCount_, 0, kMaxPlannedStops);
    int64_t best = kPlannedFuelReach;
    for (int k = count - 1; k >= 0; --k) {
        // Widened before subtracting, since a saturated planned lap could overflow 32 bits.
        const int64_t difference = std::llabs(static_cast<int64_t>(lap) - plannedLaps_[k]);
        if (difference < best) {
            best = difference;
            items_[kItemFuel].current = plannedFuel_[k];
        }
    }
}

void PitAction::SetFuelTarget(float amount)
{
    PitWorkItem& fuel = items_[kItemFuel];
    // A range without a step, or an amount that is no number, leaves the choice alone.
    if (!(fuel.step > 0.0) || !std::isfinite(amount) || !std::isfinite(fuel.base))
        return;
    // Adding a half before truncating rounds to the nearest step: base 5, step 2 and amount 20
    // give 7.5, which becomes choice 8.
    const double choice = std::trunc((static_cast<double>(amount) - fuel.base) / fuel.step + 0.5);
    // An empty range still yields 0 here, which keeps the clamp's upper bound from falling below
    // its lower one.
    const double highest = std::max<double>(fuel.count - 1, 0.0);
    // Clamping happens while the value is still a double, because converting one outside the
    // integer's range would be undefined.
    fuel.current = static_cast<int32_t>(std::clamp(choice, 0.0, highest));
}

} // namespace tarn
