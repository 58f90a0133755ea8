// The service at the box: the confirmation, the stop's timings, the fuel, the jacks, the
// tyres, the repairs, the driver change, the stop/go stop and the end of the stop.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/driver.h"
#include "Framework/Random.h"
#include "support/SimpleCar.h"

using namespace tarn;

namespace {

class PitServiceTest : public race_rules_fixture::RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        // A table of zeros: every r of the stop is 0, so each duration is its fixed part.
        gRandomSource.Reset();
        WriteContentFile("GameData/Teams/Brands/Grip.tyr", "[COMPOUND]\nName=\"Hard Compound\"\n\n[COMPOUND]\n"
                                                           "Name=\"Soft Compound\"\n\n");
        TireManager::Load();
        for (int slot : {0, 1})
            PrepareCar(slot);
    }

    void TearDown() override
    {
        gRandomSource.Reset();
        RaceRulesTest::TearDown();
    }

    // The test car with the "Grip" brand and a 100-unit tank holding 20.
    void PrepareCar(int slot)
    {
        Pit(slot).Reset();
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(ContentDir(), params, setup);
        std::strcpy(params.tireBrandName, "Grip");
        setup.SetTireBrandName("Grip");
        testing_support::RangeSetting(setup, kSettingFuel, 0.0, 1.0, 101, 20);
        Car(slot).SetupSimpleModel(params, setup);
        Pit(slot).SetupForVehicle(setup);
        Pit(slot).SetStateDirectly(PitStateAtBox);
        // The driver keeps its hard tyres in the dry.
        gDynMan.GetSlot(slot).GetComputerDriver().pitPlan.defaultCompound = 2;
    }

    // The driver asked for the stop before it reached the box.
    static void Requested(int slot)
    {
        Pit(slot).SetStateDirectly(PitStateNone);
        ASSERT_TRUE(Pit(slot).RequestStop());
        Pit(slot).SetStateDirectly(PitStateAtBox);
    }

    static PitAction& Pit(int slot) { return Car(slot).GetPitAction(); }
    static float Jack(int slot, int wheel) { return Car(slot).GetWheel(wheel).jackHeight; }

    // The records of a family and type queued since the last look.
    static int CountQueued(int family, int type)
    {
        int n = 0;
        for (const NetMessage& m : TakeQueued())
            if (m.GetFamily() == family && m.GetType() == type)
                ++n;
        return n;
    }
};

TEST_F(PitServiceTest, AStopTheDriverDidNotAskForStartsFiveSecondsLater)
{
    for (bool requested : {true, false}) {
        SCOPED_TRACE(requested ? "requested" : "not requested");
        Pit(1).SetStateDirectly(PitStateNone);
        if (requested)
            Requested(1);
        Pit(1).StartService(100.0f, true);
        EXPECT_FLOAT_EQ(Pit(1).GetServiceStart(), requested ? 100.0f : 105.0f);
        EXPECT_FALSE(Pit(1).HasDriverRequest());
    }
}

TEST_F(PitServiceTest, TheStopDelayIsThePlayersAloneAndThePitBoardAddsASecondToOtherCars)
{
    for (int k = 0; k < 40; ++k) {
        Pit(0).PlanService(true);
        const float delay = Pit(0).GetStopDelay();
        EXPECT_GE(delay, 0.2f - 1e-6f);
        EXPECT_LE(delay, 0.9f + 1e-6f);
        EXPECT_NEAR(delay * 10.0f, std::round(delay * 10.0f), 1e-4f);
    }
    Pit(1).PlanService(true);
    EXPECT_EQ(Pit(1).GetStopDelay(), 0.0f);

    // A computer car with nothing to do: the stop's fixed 1.5 s, and one more with the board.
    for (bool board : {false, true}) {
        gPlayerFile[pf::DisplayPitBoard].Set(board);
        Requested(1);
        Pit(1).StartService(50.0f, true);
        EXPECT_FLOAT_EQ(Pit(1).GetServiceEnd(), board ? 52.5f : 51.5f);
    }
    gPlayerFile[pf::DisplayPitBoard].Set(false);
}

TEST_F(PitServiceTest, RefuellingRunsAtTheRigsRateUpToTheTarget)
{
    PitCrew crew;
    Pit(1).SetCrews(&crew, nullptr);
    Pit(1).SetFuelTarget(70.0f);
    Pit(1).SetServiceFlag(PitAction::kWantFuel, 1);
    Requested(1);
    Pit(1).StartService(200.0f, true);

    // Zeros: hook-up 0.25 s, finish 0.75 s, rig 0. The crew fills from the service start,
    // for the refuelling's whole duration.
    EXPECT_FLOAT_EQ(crew.taskTimes[kTaskFuelFill], 0.25f);
    EXPECT_FLOAT_EQ(crew.taskTimes[kTaskFuelVent], 0.25f);
    EXPECT_FLOAT_EQ(crew.delays[kTimerFuelFill], 10.0f);
    EXPECT_FLOAT_EQ(crew.taskTimes[kTaskNoFuel], kCrewNever);
    EXPECT_FLOAT_EQ(Pit(1).GetWorkTime(PitAction::kTimeFuelBlock), 0.75f + 0.25f + 10.0f);
    const float start = Pit(1).GetFuelStartTime();
    EXPECT_FLOAT_EQ(start, Pit(1).GetServiceStart() + 0.25f);
    EXPECT_FLOAT_EQ(Pit(1).GetServiceEnd(), Pit(1).GetServiceStart() + 1.5f + 11.0f);

    const struct {
        float after;
        float fuel;
    } steps[] = {{-0.1f, 20.0f}, {2.0f, 30.0f}, {9.0f, 65.0f}, {10.5f, 70.0f}};
    for (const auto& s : steps) {
        Pit(1).UpdateService(start + s.after);
        EXPECT_FLOAT_EQ(Car(1).GetFuel(), s.fuel) << s.after;
    }
    EXPECT_FALSE(Pit(1).IsDone(PitAction::kDoneRefuel));

    // A target past the tank stops at the tank.
    Car(1).SetFuel(20.0f);
    Pit(1).SetStateDirectly(PitStateAtBox);
    Pit(1).SetServiceFlag(PitAction::kWantFuel, 1);
    Pit(1).GetItem(PitAction::kItemFuel)->count = 1000;
    Pit(1).SetFuelTarget(500.0f);
    Pit(1).StartService(300.0f, true);
    Pit(1).UpdateService(Pit(1).GetFuelStartTime() + 50.0f);
    EXPECT_FLOAT_EQ(Car(1).GetFuel(), 100.0f);
}

TEST_F(PitServiceTest, TyreTimesByAxleAndByTheMenusWheels)
{
    // The automatic service of a computer car.
    const struct {
        bool front, rear;
        float work, block, frontTime, rearTime;
    } axles[] = {
        {true, true, 5.0f, 6.6f, 0.53f * 6.6f, 0.47f * 6.6f},
        {true, false, 2.5f, 4.1f, 4.1f, 0.0f},
        {false, true, 2.5f, 4.1f, 0.0f, 4.1f},
    };
    for (const auto& c : axles) {
        SCOPED_TRACE(std::to_string(c.front) + std::to_string(c.rear));
        PrepareCar(1);
        Pit(1).SetServiceFlag(PitAction::kWantFrontTires, c.front);
        Pit(1).SetServiceFlag(PitAction::kWantRearTires, c.rear);
        Pit(1).PlanService(true);
        EXPECT_FLOAT_EQ(Pit(1).GetWorkTime(PitAction::kTimeTyreWork), c.work);
        EXPECT_FLOAT_EQ(Pit(1).GetWorkTime(PitAction::kTimeTyreBlock), c.block);
        EXPECT_FLOAT_EQ(Pit(1).GetWorkTime(PitAction::kTimeFrontTyres), c.frontTime);
        EXPECT_FLOAT_EQ(Pit(1).GetWorkTime(PitAction::kTimeRearTyres), c.rearTime);
        EXPECT_EQ(Pit(1).IsDone(PitAction::kDoneFrontJack), c.front);
        EXPECT_EQ(Pit(1).IsDone(PitAction::kDoneRearJack), c.rear);
    }

    // The player's wheels from the pit menu: more than two take 2.5 x 6 s.
    PitMenu menu;
    menu.SetCar(&gDynMan.GetSlot(0));
    PitMenuItemControl* lines[4];
    for (int w = 0; w < 4; ++w)
        lines[w] = static_cast<PitMenuItemControl*>(
            menu.AddLine(std::make_unique<PitMenuItemControl>(), kPitLineWheelFrontLeft + w));
    Pit(0).SetMenu(&menu);
    for (int marked = 1; marked <= 4; ++marked) {
        SCOPED_TRACE(marked);
        for (int w = 0; w < 4; ++w) {
            if (w < marked)
                lines[w]->Mark();
            else
                lines[w]->Unmark();
            lines[w]->SetValue(1);
        }
        Pit(0).PlanService(true);
        EXPECT_FLOAT_EQ(Pit(0).GetWorkTime(PitAction::kTimeTyreWork), marked > 2 ? 15.0f : 6.0f);
        EXPECT_STREQ(Car(0).GetBrandCompoundName(1), "Soft Compound");
    }
    Pit(0).SetMenu(nullptr);
}

TEST_F(PitServiceTest, TheJacksLiftFrontThenRearAndDropAtTheJackDownTime)
{
    Pit(1).SetServiceFlag(PitAction::kWantFrontTires, 1);
    Pit(1).SetServiceFlag(PitAction::kWantRearTires, 1);
    Requested(1);
    Pit(1).StartService(10.0f, true);
    const float j = Pit(1).GetJackUpTime();
    ASSERT_GT(Pit(1).GetJackDownTime(), j + 2.0f);
    const struct {
        float at, front, rear;
    } steps[] = {
        {0.5f, 0.048f, 0.0f},   {0.9f, 0.096f, 0.0f}, {1.4f, 0.096f, 0.0f},
        {1.7f, 0.096f, 0.048f}, {2.1f, 0.096f, 0.096f},
    };
    for (const auto& s : steps) {
        Pit(1).UpdateService(j + s.at);
        EXPECT_NEAR(Jack(1, 0), s.front, 1e-5f) << s.at;
        EXPECT_NEAR(Jack(1, 1), s.front, 1e-5f) << s.at;
        EXPECT_NEAR(Jack(1, 2), s.rear, 1e-5f) << s.at;
        EXPECT_NEAR(Jack(1, 3), s.rear, 1e-5f) << s.at;
    }
    Pit(1).UpdateService(Pit(1).GetJackDownTime() + 0.05f);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(Jack(1, w), 0.0f);
    EXPECT_FALSE(Pit(1).IsDone(PitAction::kDoneFrontJack));
}

// Fuel and tyres with the random parts of real stops: the tyres wait for the whole fuel
// work, rig included, and the stop lasts as long, so the jacks are down before it ends.
TEST_F(PitServiceTest, TheJacksAreDownBeforeAStopWithFuelAndTyresEnds)
{
    gRandomSource.InitFromSeed(20261217u);
    for (int slot : {1, 0}) { // a computer car, and the player's without a pit menu
        for (int stop = 0; stop < 40; ++stop) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << ", stop " << stop);
            const float arrival = 100.0f * static_cast<float>(stop + 1);
            Car(slot).SetFuel(20.0f);
            Pit(slot).SetFuelTarget(70.0f);
            Pit(slot).SetServiceFlag(PitAction::kWantFuel, 1);
            Pit(slot).SetServiceFlag(PitAction::kWantFrontTires, 1);
            Pit(slot).SetServiceFlag(PitAction::kWantRearTires, stop % 2);
            Requested(slot);
            Pit(slot).StartService(arrival, true);
            ASSERT_TRUE(Pit(slot).IsDone(PitAction::kDoneFrontJack));
            EXPECT_LE(Pit(slot).GetJackDownTime(), Pit(slot).GetServiceEnd());
        }
    }
}

// A stop without tyre work carries no tyre times over from the stop before it.
TEST_F(PitServiceTest, AStopWithoutTyresHandsTheCrewNoTyreTimesOfTheStopBefore)
{
    gRandomSource.InitFromSeed(7u);
    PitCrew crew;
    Pit(1).SetCrews(&crew, nullptr);
    Pit(1).SetFuelTarget(70.0f);
    Pit(1).SetServiceFlag(PitAction::kWantFuel, 1);
    Pit(1).SetServiceFlag(PitAction::kWantFrontTires, 1);
    Pit(1).SetServiceFlag(PitAction::kWantRearTires, 1);
    Requested(1);
    Pit(1).StartService(100.0f, true);
    ASSERT_GT(Pit(1).GetWorkTime(PitAction::kTimeFrontStart), 1.0f);

    Pit(1).SetStateDirectly(PitStateAtBox);
    Requested(1);
    Pit(1).StartService(200.0f, true);
    // A computer car's tyres would start at once: it has no stop delay.
    for (int time : {PitAction::kTimeFrontStart, PitAction::kTimeRearStart, PitAction::kTimeTyreBlock,
                     PitAction::kTimeFrontTyres, PitAction::kTimeRearTyres})
        EXPECT_EQ(Pit(1).GetWorkTime(time), 0.0f) << time;
}

// The player's car without a pit menu: its worn axle is changed by the automatic rules.
TEST_F(PitServiceTest, ThePlayerWithoutAPitMenuGetsTheTyresItsWornAxleNeeds)
{
    gPlayerFile[pf::PitcrewDetail].Set(0);
    Car(0).GetWheel(0).gripLevel = 0.7f; // below the front threshold of 0.9
    const float still[3] = {0.0f, 0.0f, 0.0f};
    Car(0).SetVelocity(still);
    Pit(0).SetArrivalTime(100.0f);
    Requested(0);
    Pit(0).UpdateAtBox(101.0f);
    ASSERT_TRUE(Pit(0).IsConfirmed());
    EXPECT_EQ(Pit(0).GetState(), PitStateAtBox);
    EXPECT_TRUE(Pit(0).IsDone(PitAction::kDoneFrontJack));
    EXPECT_FALSE(Pit(0).IsDone(PitAction::kDoneRearJack));
    EXPECT_GT(Pit(0).GetJackDownTime(), Pit(0).GetJackUpTime());
    EXPECT_LE(Pit(0).GetJackDownTime(), Pit(0).GetServiceEnd());
}

TEST_F(PitServiceTest, RepairsAreSentAndOnlyADamagedPartTakesTime)
{
    // An undamaged front wing: the flag and the record, no time.
    Pit(1).SetServiceFlag(PitAction::kWantFrontWing, 1);
    TakeQueued();
    EXPECT_FLOAT_EQ(Pit(1).PlanService(true), 1.5f);
    EXPECT_TRUE(Pit(1).IsDone(PitAction::kDoneFrontWing));
    EXPECT_EQ(CountQueued(kFamilyPitStop, 1), 1);

    // A damaged one: 30 s, and the wing is mended.
    Pit(1).SetItemNeeded(true, PitAction::kItemSplitter);
    Pit(1).SetServiceFlag(PitAction::kWantFrontWing, 1);
    EXPECT_FLOAT_EQ(Pit(1).PlanService(true), 30.0f);
    EXPECT_FALSE(Pit(1).IsItemNeeded(PitAction::kItemSplitter));

    // The rear wing and the suspension, each with its record.
    Pit(1).SetItemNeeded(true, PitAction::kItemRearWing);
    Pit(1).SetServiceFlag(PitAction::kWantRearWing, 1);
    Pit(1).SetServiceFlag(PitAction::kWantSuspension, 1);
    TakeQueued();
    EXPECT_FLOAT_EQ(Pit(1).PlanService(true), 30.0f);
    EXPECT_FLOAT_EQ(Pit(1).GetLongestRepair(), 30.0f);
    EXPECT_FLOAT_EQ(Pit(1).GetWorkTime(PitAction::kTimeSuspension), 20.0f);
    const std::vector<int> types = QueuedTypes();
    EXPECT_EQ(types, (std::vector<int>{2, 3}));
}

TEST_F(PitServiceTest, TheDriverChangeTakesElevenSecondsAndTheComputerMayTakeTheSecondDriver)
{
    Slot& slot = gDynMan.GetSlot(0);
    std::strcpy(slot.GetDriver(1).name, "Second");
    Pit(0).SetDriverChoice(0);
    Pit(0).NextChoice(PitAction::kItemDriver);
    ASSERT_EQ(Pit(0).GetItem(PitAction::kItemDriver)->current, 1);
    gPlayerFile[pf::AIControlsDriver2].Set(true);
    const float total = Pit(0).PlanService(true);
    EXPECT_TRUE(Pit(0).IsDone(PitAction::kDoneDriver));
    EXPECT_FLOAT_EQ(Pit(0).GetWorkTime(PitAction::kTimeDriverChange), 11.0f);
    EXPECT_FLOAT_EQ(total, 11.0f + Pit(0).GetStopDelay());
    EXPECT_EQ(slot.GetCurrentDriver(), 1);
    EXPECT_EQ(Car(0).GetController(), kControllerComputer);
    EXPECT_EQ(slot.GetComputerDriver().run.drivingState, Driver::kGarageRace);
}

TEST_F(PitServiceTest, AStopGoStopLastsThePenaltyAndChangesNothingOnTheCar)
{
    Status(1).IssueStopGo("Test", 10);
    Pit(1).SetStopGoNeeded(true);
    Pit(1).SetServiceFlag(PitAction::kWantFuel, 1);
    Pit(1).SetServiceFlag(PitAction::kWantFrontTires, 1);
    Pit(1).SetFuelTarget(90.0f);
    TakeQueued();
    const float duration = Pit(1).PlanService(true);
    EXPECT_FLOAT_EQ(duration, static_cast<float>(Status(1).penalties[0].seconds));
    EXPECT_TRUE(Pit(1).IsDone(PitAction::kDoneStopGo));
    EXPECT_FALSE(Pit(1).IsDone(PitAction::kDoneRefuel));
    EXPECT_FALSE(Pit(1).IsDone(PitAction::kDoneFrontJack));
    EXPECT_FLOAT_EQ(Car(1).GetFuel(), 20.0f);
    EXPECT_EQ(CountQueued(kFamilyRaceControl, kNoticePenaltyServed), 1);
}

TEST_F(PitServiceTest, TheFirstCountedTyreChangeIsSentInMultiplayerAndMarkedElsewhere)
{
    for (int32_t mode : {static_cast<int32_t>(kModeMultiplayer), 0}) {
        SCOPED_TRACE(mode);
        PrepareCar(1);
        gPlayerFile[pf::SettingsType].Set(mode);
        Car(1).GetGraphics().tyreChangeMarkerShown = 0;
        // The rule's window is open.
        Pit(1).SetTyreRuleState(2);
        Pit(1).SetServiceFlag(PitAction::kWantRearTires, 1);
        TakeQueued();
        Pit(1).PlanService(true);
        const std::vector<NetMessage> sent = TakeQueued();
        int notices = 0;
        for (const NetMessage& m : sent)
            if (m.GetFamily() == kFamilyRaceControl && m.GetType() == kNoticeCarInBox) {
                ++notices;
                EXPECT_EQ(m.GetClass(), kClassGuaranteed);
            }
        EXPECT_EQ(notices, mode == kModeMultiplayer ? 1 : 0);
        EXPECT_EQ(Pit(1).HaveTyresChanged(), mode != kModeMultiplayer);
        EXPECT_EQ(Car(1).GetGraphics().tyreChangeMarkerShown, mode != kModeMultiplayer ? 1 : 0);
    }
    gPlayerFile[pf::SettingsType].Set(0);
}

TEST_F(PitServiceTest, ThePlayerWithAPitMenuLeavesUnservedAfterThirtySecondsWithoutConfirming)
{
    PitMenu menu;
    Pit(0).SetMenu(&menu);
    Pit(0).SetArrivalTime(100.0f);
    Car(0).SetJackHeights(0.1f, 0.1f, 0.1f, 0.1f);
    Pit(0).UpdateAtBox(129.0f);
    EXPECT_EQ(Pit(0).GetState(), PitStateAtBox);
    EXPECT_FALSE(Pit(0).IsConfirmed());
    TakeQueued();
    Pit(0).UpdateAtBox(130.5f);
    EXPECT_EQ(Pit(0).GetState(), PitStateLeaving);
    EXPECT_EQ(CountQueued(kFamilyPitStop, PitAction::kStateMessageType), 1);
    EXPECT_EQ(Jack(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(Car(0).GetFuel(), 20.0f);
    Pit(0).SetMenu(nullptr);
}

TEST_F(PitServiceTest, TheEndOfTheStopReleasesTheCarAndTellsDriverAndPlayer)
{
    // The player's stop, 24 s after arriving.
    MessageCenter::Clear();
    Pit(0).SetArrivalTime(76.0f);
    Pit(0).SetServiceFlag(PitAction::kWantFuel, 1);
    Requested(0);
    Pit(0).StartService(80.0f, true);
    ASSERT_LT(Pit(0).GetServiceEnd(), 100.0f);
    Pit(0).UpdateService(Pit(0).GetServiceEnd() - 0.01f);
    EXPECT_EQ(Pit(0).GetState(), PitStateAtBox);
    Pit(0).UpdateService(100.0f);
    EXPECT_EQ(Pit(0).GetState(), PitStateLeaving);
    EXPECT_FLOAT_EQ(Car(0).GetFuel(), 40.0f);
    EXPECT_FLOAT_EQ(Pit(0).GetLastStopDuration(), 24.0f);
    bool shown = false;
    for (const auto& m : MessageCenter::GetMessages())
        shown = shown || m.text == "PIT STOP 24.0";
    EXPECT_TRUE(shown);

    // A computer car's driver hears of the end.
    Driver& driver = gDynMan.GetSlot(1).GetComputerDriver();
    const int32_t before = driver.GetReceivedEventCount(Driver::kEventPitWorkDone);
    Pit(1).SetFuelTarget(40.0f);
    Pit(1).SetServiceFlag(PitAction::kWantFuel, 1);
    Pit(1).StartService(10.0f, true);
    Pit(1).UpdateService(Pit(1).GetServiceEnd());
    EXPECT_EQ(Pit(1).GetState(), PitStateLeaving);
    EXPECT_FLOAT_EQ(Car(1).GetFuel(), 40.0f);
    EXPECT_EQ(driver.GetReceivedEventCount(Driver::kEventPitWorkDone), before + 1);
    EXPECT_EQ(Car(1).GetGraphics().postStopEffectStarts, 1);
}

// A car that ran dry and takes fuel at its stop runs again, whether the rig finishes
// before the service ends or the service's end fills the tank; another reason stays, and
// so does the fuel's when no fuel goes in.
TEST_F(PitServiceTest, RefuellingClearsTheOutOfFuelReasonAndNoOther)
{
    const struct {
        const char* what;
        int32_t reason;
        float target;
        bool rigFinishesFirst;
        int32_t after;
    } cases[] = {
        {"dry, the rig finishes first", 9, 70.0f, true, 0},
        {"dry, filled at the service's end", 9, 70.0f, false, 0},
        {"an accident", 6, 70.0f, true, 6},
        {"dry, no fuel goes in", 9, 0.0f, false, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Status(1).retirementReason = c.reason;
        Car(1).SetFuel(0.0f);
        Pit(1).SetStateDirectly(PitStateAtBox);
        Pit(1).SetFuelTarget(c.target);
        Pit(1).SetServiceFlag(PitAction::kWantFuel, 1);
        Requested(1);
        Pit(1).StartService(200.0f, true);
        if (c.rigFinishesFirst) {
            // 70 units at 5 a second: the rig is done 14 s after its start.
            const float rigDone = Pit(1).GetFuelStartTime() + 14.5f;
            ASSERT_LT(rigDone, Pit(1).GetServiceEnd());
            Pit(1).UpdateService(rigDone);
            ASSERT_FALSE(Pit(1).IsDone(PitAction::kDoneRefuel));
        }
        Pit(1).UpdateService(Pit(1).GetServiceEnd());
        ASSERT_EQ(Pit(1).GetState(), PitStateLeaving);
        EXPECT_FLOAT_EQ(Car(1).GetFuel(), c.target);
        EXPECT_EQ(Status(1).retirementReason, c.after);
    }
}

// The stop as the car's frame runs it: a computer car that stands at its box is served,
// refuelled and given the tyres its driver chose, and is sent out again.
TEST_F(PitServiceTest, AComputerCarAtItsBoxIsServedAndSentOut)
{
    synthetic_track::Track track = synthetic_track::Build(TrackOptions());
    for (synthetic_track::Spot& spot : track.pits)
        spot.angles = ::Vec3(0.0f, static_cast<float>(-M_PI / 2.0), 0.0f);
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
    Slot& slot = gDynMan.GetSlot(1);
    if (slot.GetPitBox() < 0)
        slot.AssignPitBox();
    ASSERT_GE(slot.GetPitBox(), 0);
    Vec3 position, angles;
    AIDatabase::GetPitSpot(slot.GetPitBox(), position, angles);
    Car(1).SetPose(position, angles);
    const float still[3] = {0.0f, 0.0f, 0.0f};
    Car(1).SetVelocity(still);

    // The stint that ends here calls for 70 units.
    gDriverOptions.refuelling = 1;
    Driver& driver = gDynMan.GetSlot(1).GetComputerDriver();
    driver.pitPlan.currentStint = 0;
    driver.pitPlan.stints[0].pitLap = 0;
    driver.pitPlan.stints[0].fuel = 70.0f;
    Requested(1);
    Pit(1).SetStateDirectly(PitStateInLane);
    Pit(1).SetInPitLaneFlag(true);
    // The driver wants the brand's soft tyres at the back.
    Pit(1).GetItem(PitAction::kItemRearTires)->current = 2;
    Pit(1).SetServiceFlag(PitAction::kWantRearTires, 1);
    Pit(1).GetItem(PitAction::kItemRearTires)->current = 2;
    const float fuelBefore = Car(1).GetFuel();

    float left = -1.0f;
    for (int frame = 0; frame < 60 * 60 && left < 0.0f; ++frame) {
        const float now = 100.0f + static_cast<float>(frame) / 60.0f;
        gVidMan.ResetClock(now);
        Pit(1).Update(now);
        if (Pit(1).GetState() == PitStateLeaving)
            left = now;
    }
    ASSERT_GE(left, 0.0f) << "never released, state " << Pit(1).GetState();
    RecordProperty("pit_stop_seconds", std::to_string(Pit(1).GetLastStopDuration()));
    EXPECT_FLOAT_EQ(Pit(1).GetArrivalTime(), 100.0f);
    EXPECT_GT(Pit(1).GetLastStopDuration(), 5.0f);
    EXPECT_GT(fuelBefore, 0.0f);
    EXPECT_FLOAT_EQ(Car(1).GetFuel(), 70.0f);
    EXPECT_STREQ(Car(1).GetBrandCompoundName(1), "Soft Compound");
    EXPECT_EQ(Car(1).GetWheel(2).gripLevel, 1.0f);
    EXPECT_EQ(driver.GetReceivedEventCount(Driver::kEventPitWorkDone), 1);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(Jack(1, w), 0.0f);
    gDriverOptions.refuelling = 0;
}

} // namespace
