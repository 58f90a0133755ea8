/*
 * Checks what a car slot keeps about its car: identity texts cut to fixed fields, control flags,
 * who drives, driving time, condition snapshots, and the byte record that saves and restores them.
 * Tests that need just one car's own data work on a free-standing slot, while those that depend on
 * the player's slot or on other cars take slots from gDynMan. The slot reads shared state such as
 * the session type, player profile, game database and clock, so a test sets these before the call
 * that uses them. For the player's car the order is controller, DetectLocalPlayer,
 * SetPlayerVehicle, then the call under test. The last test turns to the safety car's save record,
 * whose state is static rather than held in a slot.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Googletest builds a new fixture object for each test, so slot_ starts freshly constructed every
// time and nothing set on it in one test reaches the next.
class SlotTest : public ProgramTest {
protected:
    // A slot of its own, outside the dynamics manager's array, for the record operations.
    std::unique_ptr<Slot> slot_ = std::make_unique<Slot>();

    // Adds a node named after the driver, then hangs the key and its value beneath it. The last
    // argument of AddNode is the parent, which is why the first call passes null. A failing
    // ASSERT_NE leaves just this helper, so the calling test would still run on.
    void AddDriverEntry(const char* driver, const char* key, const char* value)
    {
        ConfigNode* entry = gGameDatabase.AddNode(driver, "", "test.gdb", nullptr);
        ASSERT_NE(entry, nullptr);
        gGameDatabase.AddNode(key, value, "test.gdb", entry);
    }

    // Returns the abbreviation as a string. The buffer is filled with 'x' first and measured with
    // a bounded length, so a missing terminator shows up as trailing x characters instead of a
    // read past the array.
    static std::string Abbreviate(const char* name)
    {
        char out[SlotDriverRecord::kAbbreviationSize];
        std::memset(out, 'x', sizeof out);
        Slot::MakeAbbreviation(name, out);
        return std::string(out, strnlen(out, sizeof out));
    }
};

// The result holds at most 13 characters. With a blank in the name these are the first letter, a
// blank and up to 11 characters of what follows the first blank: "Jo Van Der Berg" gives "J", " "
// and "Van Der Ber", and later blanks are kept.
TEST_F(SlotTest, AbbreviationFollowsTheNameRules)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Bartholomewsky", "Bartholomewsk"},  // one word: cut to 13
        {"Bo", "Bo"},
        {"Jan Novak", "J Novak"},            // first letter, blank, second word
        {"Ana Marquesdelavega", "A Marquesdela"}, // second word cut to 11
        {"Jo Van Der Berg", "J Van Der Ber"}, // all after the first blank, cut to 11
    };
    for (const Case& c : cases)
        EXPECT_EQ(Abbreviate(c.name), c.expected) << c.name;
}

// An abbreviation in the database wins over the name rule, which would have made "M Lopez" here,
// but it is cut to the same 13 characters. An entry for the driver is not enough: without an
// Abbreviation key under it the name rule applies.
TEST_F(SlotTest, AbbreviationComesFromTheGameDatabaseWhenTheDriverHasOne)
{
    AddDriverEntry("Maria Lopez", "Abbreviation", "M. LOPEZ-GARCIA-LONG");
    EXPECT_EQ(Abbreviate("Maria Lopez"), "M. LOPEZ-GARC"); // "%-.13s"
    AddDriverEntry("Kim Ito", "Nationality", "Japan");      // no abbreviation: name rule
    EXPECT_EQ(Abbreviate("Kim Ito"), "K Ito");
}

// The buffer starts with a known text, so even a lone terminator written for the null name would
// be noticed.
TEST_F(SlotTest, AbbreviationOfANullNameLeavesTheOutputAlone)
{
    char out[SlotDriverRecord::kAbbreviationSize] = "keep";
    Slot::MakeAbbreviation(nullptr, out);
    EXPECT_STREQ(out, "keep");
}

// The name keeps 63 characters and the nationality 23, here "The United Kingdom of G". The third
// argument of SetDriverName asks for the nationality look-up; a driver who is not in the database
// then gets an empty one.
TEST_F(SlotTest, DriverNameAndNationalityAreCutToTheirFields)
{
    const std::string longName(100, 'N');
    slot_->SetDriverName(1, longName.c_str(), true);
    const SlotDriverRecord& second = slot_->GetDriver(1);
    EXPECT_EQ(std::string(second.name), std::string(63, 'N'));
    EXPECT_STREQ(second.nationality, "");

    AddDriverEntry("Ole Berg", "Nationality", "The United Kingdom of Great Britain");
    slot_->SetDriverName(0, "Ole Berg", true);
    const SlotDriverRecord& first = slot_->GetDriver(0);
    EXPECT_STREQ(first.name, "Ole Berg");
    EXPECT_EQ(std::string(first.nationality), std::string("The United Kingdom of Great Britain", 23));
    EXPECT_STREQ(first.abbreviation, "O Berg");

    // Without the look-up the nationality stays as it was.
    slot_->SetDriverName(0, "Someone Else", false);
    EXPECT_EQ(std::string(first.nationality), std::string("The United Kingdom of Great Britain", 23));
}

// The two bad indices lie just outside the valid range 0 to 1. Both records are read back
// afterwards, so a write that was clamped to a neighbouring record would be caught.
TEST_F(SlotTest, DriverIndexOutsideTheTwoRecordsIsIgnored)
{
    slot_->SetDriverName(0, "First", false);
    slot_->SetDriverName(2, "Nobody", false);
    slot_->SetDriverName(-1, "Nobody", false);
    EXPECT_STREQ(slot_->GetDriver(0).name, "First");
    EXPECT_STREQ(slot_->GetDriver(1).name, "");
}

// The order is 2, 0, 1 when "even" and "below 13" are both true or both false, and 0, 2, 1 when
// they differ. The case -1 guards the parity test: in C++ -1 % 2 is -1, so comparing the remainder
// with 1 would take it for even and choose the wrong order.
TEST_F(SlotTest, GarageSpotOrderDependsOnTheCarNumber)
{
    struct Case {
        int32_t number;
        int32_t order[3];
    };
    const Case cases[] = {
        {12, {2, 0, 1}}, // even, below 13
        {13, {2, 0, 1}}, // odd, not below 13
        {7, {0, 2, 1}},  // odd, below 13
        {20, {0, 2, 1}}, // even, not below 13
        {-1, {0, 2, 1}}, // no number (-1): below 13 and odd
    };
    for (const Case& c : cases) {
        // None of the expected orders contains 9, so an entry left unwritten makes the comparison
        // fail.
        int32_t order[3] = {9, 9, 9};
        Slot::GetGarageSpotOrder(c.number, order);
        EXPECT_EQ(order[0], c.order[0]) << c.number;
        EXPECT_EQ(order[1], c.order[1]) << c.number;
        EXPECT_EQ(order[2], c.order[2]) << c.number;
    }
}

// The car file has to exist before LoadVehicleList reads the list, and the database entry before
// SetVehicleByIndex looks up the drivers. Afterwards the slot holds the car's texts, the number
// both as text and as an integer, and both drivers with derived abbreviations.
TEST_F(SlotTest, VehicleFromTheListFillsTheIdentityCutToItsFields)
{
    const std::string longText(90, 'D');
    WriteContentFile("GameData/Teams/Alpha/Alpha.car",
                     "Description=\"" + longText + "\"\n"
                     "Team=\"Alpha Racing\"\n"
                     "PitGroup=\"Group A\"\n"
                     "Number=\"12\"\n"
                     "Driver=\"Jan Novak\"\n"
                     "Driver2=\"Ole Berg\"\n");
    // Just the second driver gets an entry, so "Norway" in record 1 shows that names taken from a
    // car file go through the nationality look-up too.
    AddDriverEntry("Ole Berg", "Nationality", "Norway");
    RaceSetup::LoadVehicleList();
    ASSERT_EQ(RaceSetup::GetVehicleCount(), 1);

    slot_->SetVehicleByIndex(0);
    EXPECT_EQ(slot_->GetVehicleIndex(), 0);
    EXPECT_EQ(std::string(slot_->GetDescription()), std::string(63, 'D'));
    EXPECT_STREQ(slot_->GetTeam(), "Alpha Racing");
    EXPECT_STREQ(slot_->GetPitGroup(), "Group A");
    EXPECT_STREQ(slot_->GetNumberText(), "12");
    EXPECT_EQ(slot_->GetNumber(), 12);
    EXPECT_STREQ(slot_->GetDriver(0).name, "Jan Novak");
    EXPECT_STREQ(slot_->GetDriver(0).abbreviation, "J Novak");
    EXPECT_STREQ(slot_->GetDriver(1).name, "Ole Berg");
    EXPECT_STREQ(slot_->GetDriver(1).nationality, "Norway");
    EXPECT_STRCASEEQ(slot_->GetVehicleFileName(), "Alpha.car");

    // An index outside the list leaves the slot as it was.
    for (int bad : {-1, 1, 104}) {
        slot_->SetVehicleByIndex(bad);
        EXPECT_EQ(slot_->GetVehicleIndex(), 0) << bad;
        EXPECT_STREQ(slot_->GetTeam(), "Alpha Racing") << bad;
    }
}

// The test loads no track, so there is no box to hand out: the call reports false, and box and
// garage spot both stay at -1, the value for none.
TEST_F(SlotTest, PitBoxWithoutBoxesOnTheTrackIsNone)
{
    EXPECT_FALSE(slot_->AssignPitBox());
    EXPECT_EQ(slot_->GetPitBox(), -1);
    EXPECT_EQ(slot_->GetGarageSpot(), -1);
}

// The flags value 11 is 8 + 2 + 1, that is bits 0, 1 and 3. The part refresh time starts at the
// lowest finite float, which is below every other finite time it may be compared with. The vehicle
// must point back to the slot that owns it.
TEST_F(SlotTest, ConstructedSlotIsFreeWithItsResetIdentity)
{
    EXPECT_EQ(slot_->GetId(), -1);
    EXPECT_FALSE(slot_->IsActive());
    EXPECT_EQ(slot_->GetControlFlags(), 11u);
    EXPECT_EQ(slot_->GetNumber(), -1);
    EXPECT_EQ(slot_->GetModelId(), -1);
    EXPECT_EQ(slot_->GetVehicleIndex(), -1);
    EXPECT_EQ(slot_->GetPitBox(), -1);
    EXPECT_EQ(slot_->GetGarageSpot(), -1);
    EXPECT_EQ(slot_->GetPartRefreshTime(), -3.4028235e38f);
    EXPECT_EQ(slot_->GetSnapshotSessionType(), 9);
    EXPECT_TRUE(slot_->GetEngineSoundRestart());
    EXPECT_EQ(slot_->GetVehicle().GetSlot(), slot_.get());
}

// Each field is first moved away from its reset value, so one that the reset forgot would fail its
// check. The flags, for example, go from 11 to 10 with playback off and to 14 with AI control on,
// and must come back to 11. The sharing mode is the exception and keeps its 2.
TEST_F(SlotTest, ResetIdentityClearsTheSlotButKeepsTheSharingMode)
{
    slot_->SetDriverSharingMode(2);
    slot_->SetDriverName(0, "Jan Novak", false);
    // Selecting driver 1 has to come before AddDrivingTime, because the time is credited to the
    // current driver, and it is driver 1's timeDriven that is checked after the reset.
    slot_->SetCurrentDriver(1);
    slot_->SetLightBits(5);
    slot_->SetPartRefreshTime(12.0f);
    slot_->SetSendTimer(3.0f);
    slot_->SetPitStart(1);
    slot_->SetSetupFile("fast.svm");
    slot_->SetPlaybackDriven(false);
    slot_->SetAIControl(true);
    slot_->AddDrivingTime(0.125f);

    slot_->ResetIdentity();

    EXPECT_EQ(slot_->GetControlFlags(), 11u);
    EXPECT_EQ(slot_->GetDriverSharingMode(), 2);
    EXPECT_STREQ(slot_->GetDriver(0).name, "");
    EXPECT_STREQ(slot_->GetDriver(0).abbreviation, "");
    EXPECT_EQ(slot_->GetDriver(1).timeDriven, 0.0f);
    EXPECT_EQ(slot_->GetCurrentDriver(), 0);
    EXPECT_EQ(slot_->GetLightBits(), 0);
    EXPECT_EQ(slot_->GetPartRefreshTime(), -3.4028235e38f);
    EXPECT_EQ(slot_->GetSendTimer(), 0.0f);
    EXPECT_EQ(slot_->GetPitStart(), 0);
    EXPECT_STREQ(slot_->GetSetupFile(), "");
    EXPECT_EQ(slot_->GetAIDrivingTime(), 0.0f);
}

// Starting from 11, clearing playback removes bit 0 and leaves 10, and disabling physics removes
// bit 3 and leaves 2. Bit 1 is already set at construction, so turning AI control on adds bit 2
// for 6, and turning it off clears both bits down to 0.
TEST_F(SlotTest, ControlFlagsSetAndClearTheirOwnBits)
{
    slot_->SetPlaybackDriven(false);
    EXPECT_EQ(slot_->GetControlFlags(), 10u);
    slot_->SetPhysicsEnabled(false);
    EXPECT_EQ(slot_->GetControlFlags(), 2u);
    slot_->SetAIControl(true); // bits 1 and 2 together
    EXPECT_EQ(slot_->GetControlFlags(), 6u);
    slot_->SetAIControl(false);
    EXPECT_EQ(slot_->GetControlFlags(), 0u);
    slot_->SetPhysicsEnabled(true);
    slot_->SetPlaybackDriven(true);
    EXPECT_EQ(slot_->GetControlFlags(), 9u);
}

// Here 104 is the highest id accepted and 105 the first one refused. A refused id leaves the old
// one in place, and an accepted id is passed on to the vehicle, so slot and vehicle agree on the
// number.
TEST_F(SlotTest, SlotIdOutsideTheArrayIsIgnored)
{
    slot_->SetId(104);
    EXPECT_EQ(slot_->GetId(), 104);
    for (int bad : {105, -1, 1000}) {
        slot_->SetId(bad);
        EXPECT_EQ(slot_->GetId(), 104) << bad;
    }
    EXPECT_EQ(slot_->GetVehicle().GetSlotNumber(), 104);
}

// Controllers 0 and 1 are swapped and the other values in the table pass through unchanged,
// including -1. A new slot is built for each case, so no earlier toggle has a say in the result.
TEST_F(SlotTest, ToggleControlHandsTheCarBetweenPlayerAndComputerOnly)
{
    struct Case {
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {{1, 0}, {0, 1}, {2, 2}, {3, 3}, {4, 4}, {-1, -1}};
    for (const Case& c : cases) {
        Slot slot;
        slot.SetId(3);
        slot.GetVehicle().SetController(c.before, false);
        slot.ToggleControl();
        EXPECT_EQ(slot.GetVehicle().GetController(), c.after) << c.before;
    }
}

// Three things must hold together: the controller is the local player, the slot is the one given
// to SetPlayerVehicle, and the node has a player at all. A controller change shows at once, while
// a change of network mode is followed by another DetectLocalPlayer call.
TEST_F(SlotTest, LocalPlayerIsThePlayersSlotOnANodeWithAPlayer)
{
    Slot& player = gDynMan.GetSlot(0);
    Slot& other = gDynMan.GetSlot(1);
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    other.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.DetectLocalPlayer();
    gDynMan.SetPlayerVehicle(0);
    EXPECT_TRUE(player.IsLocalPlayer());
    EXPECT_FALSE(other.IsLocalPlayer()); // controller 0 but not the player's slot

    player.GetVehicle().SetController(kControllerComputer, false);
    EXPECT_FALSE(player.IsLocalPlayer());

    // A server node races no car of its own, even in a slot with controller 0.
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    NetComm::SetMode(kNetDedicatedHost);
    gDynMan.DetectLocalPlayer();
    EXPECT_FALSE(player.IsLocalPlayer());
}

// The super pole setting takes effect just in the qualifying session, so with the setting left on,
// the same car interacts again once the session is a race. A ghost car is excluded even in that
// race.
TEST_F(SlotTest, TrafficInteractionExcludesGhostsAndSuperPoleQualifying)
{
    slot_->SetId(2);
    slot_->GetVehicle().SetController(kControllerComputer, false);
    gGame.SetSessionType(kSessionQualify);
    EXPECT_TRUE(slot_->InteractsWithTraffic());

    gPlayerFile.OfCurrentMode(pf::SuperPole).Set(true);
    EXPECT_FALSE(slot_->InteractsWithTraffic());
    gGame.SetSessionType(kSessionRace1); // super pole only matters in qualifying
    EXPECT_TRUE(slot_->InteractsWithTraffic());

    slot_->GetVehicle().SetController(kControllerGhost, false);
    EXPECT_FALSE(slot_->InteractsWithTraffic());
}

// In the player's slot, Restart takes the current driver from StartingDriver, and
// AIControlsDriver2 counts just when the second driver starts: the first case has it set and the
// player still drives. A computer car goes back to driver 0 and keeps its controller.
TEST_F(SlotTest, RestartGivesThePlayersCarToTheChosenDriver)
{
    struct Case {
        bool secondDriver;
        bool aiDrivesSecond;
        int32_t currentDriver;
        int32_t controller;
    };
    const Case cases[] = {
        {false, true, 0, kControllerLocalPlayer},
        {true, false, 1, kControllerLocalPlayer},
        {true, true, 1, kControllerComputer},
    };
    for (const Case& c : cases) {
        gPlayerFile[pf::StartingDriver].Set(c.secondDriver);
        gPlayerFile[pf::AIControlsDriver2].Set(c.aiDrivesSecond);
        Slot& player = gDynMan.GetSlot(0);
        Slot& other = gDynMan.GetSlot(1);
        // With the computer in control IsLocalPlayer is false for this slot, so Restart must
        // recognise the player's car by its slot and not by its controller. Otherwise a car handed
        // over earlier would never come back to the player.
        player.GetVehicle().SetController(kControllerComputer, false); // handed over earlier
        other.GetVehicle().SetController(kControllerComputer, false);
        other.SetCurrentDriver(1);
        gDynMan.DetectLocalPlayer();
        gDynMan.SetPlayerVehicle(0);

        player.Restart(true);
        other.Restart(true);
        EXPECT_EQ(player.GetCurrentDriver(), c.currentDriver) << c.secondDriver << c.aiDrivesSecond;
        EXPECT_EQ(player.GetVehicle().GetController(), c.controller) << c.secondDriver << c.aiDrivesSecond;
        EXPECT_EQ(other.GetCurrentDriver(), 0);
        EXPECT_EQ(other.GetVehicle().GetController(), kControllerComputer);
    }
}

// The snapshot's session type follows the session in both restarts, but the kept flag is raised by
// the race restart alone. Qualifying runs first, so the test sees the flag change from false to
// true.
TEST_F(SlotTest, RestartKeepsThePlayersConditionSnapshotInRaces)
{
    Slot& player = gDynMan.GetSlot(0);
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.DetectLocalPlayer();
    gDynMan.SetPlayerVehicle(0);

    gGame.SetSessionType(kSessionQualify);
    player.Restart(true);
    EXPECT_FALSE(player.IsSnapshotKept()); // outside races the snapshot is not kept
    EXPECT_EQ(player.GetSnapshotSessionType(), kSessionQualify);

    gGame.SetSessionType(kSessionRace1);
    player.Restart(true);
    EXPECT_TRUE(player.IsSnapshotKept());
    EXPECT_EQ(player.GetSnapshotSessionType(), kSessionRace1);
}

// The current driver decides which record gets the time, and the controller at that moment decides
// between the human and the AI total. One step of 0.125 s goes to driver 0 and the human total;
// two steps go to driver 1 and the AI total, making 0.25 s. Powers of two keep these sums exact.
TEST_F(SlotTest, DrivingTimeGoesToTheCurrentDriverAndTheKindOfDriving)
{
    slot_->SetId(1);
    slot_->GetVehicle().SetController(kControllerLocalPlayer, false);
    slot_->AddDrivingTime(0.125f);
    slot_->SetCurrentDriver(1);
    slot_->GetVehicle().SetController(kControllerComputer, false);
    slot_->AddDrivingTime(0.125f);
    slot_->AddDrivingTime(0.125f);
    EXPECT_FLOAT_EQ(slot_->GetDriver(0).timeDriven, 0.125f);
    EXPECT_FLOAT_EQ(slot_->GetDriver(1).timeDriven, 0.25f);
    EXPECT_FLOAT_EQ(slot_->GetHumanDrivingTime(), 0.125f);
    EXPECT_FLOAT_EQ(slot_->GetAIDrivingTime(), 0.25f);
}

// Pins the byte layout of the saved slot, so moving a field breaks this test. A name has 32 bytes
// including its terminator: the first starts at 2 and the second at 34, and the 40 letters are cut
// to 31, although the slot itself holds up to 63.
TEST_F(SlotTest, SaveRecordLaysOutTheSlotFieldsAndRestoresThem)
{
    slot_->SetId(5);
    slot_->GetVehicle().SetController(kControllerComputer, false);
    slot_->SetDriverName(0, std::string(40, 'A').c_str(), false);
    slot_->SetDriverName(1, "Jan Novak", false);
    slot_->SetDriverSharingMode(1);
    slot_->SetCurrentDriver(1);
    slot_->GetVehicle().SetController(kControllerLocalPlayer, false);
    slot_->AddDrivingTime(2.5f);
    slot_->SetRepairCredit(30.0f);

    // The buffer is 8 bytes longer than the record and filled with 0xEE, so a write past the end
    // can be seen. Byte 0 belongs to the caller, and SaveState must leave it as it finds it.
    std::vector<uint8_t> record(Slot::kSaveRecordSize + 8, 0xEE);
    record[0] = 0x5A; // the saved-game writer's byte
    ASSERT_TRUE(slot_->SaveState(record.data(), Slot::kSaveRecordSize));
    EXPECT_EQ(record[0], 0x5A);
    EXPECT_EQ(record[1], 0); // local player's slot
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[2])), std::string(31, 'A'));
    EXPECT_STREQ(reinterpret_cast<const char*>(&record[34]), "Jan Novak");
    EXPECT_EQ(record[196], 1);
    EXPECT_EQ(record[200], 1);
    // Human driving time 2.5f, little-endian at 212.
    EXPECT_EQ(record[212], 0x00);
    // As a float 2.5 is 0x40200000, so the lowest byte comes first and 0x20 and 0x40 stand in the
    // last two bytes.
    EXPECT_EQ(record[213], 0x00);
    EXPECT_EQ(record[214], 0x20);
    EXPECT_EQ(record[215], 0x40);
    EXPECT_EQ(record[38104], 9); // snapshot session type: none
    EXPECT_EQ(record[Slot::kSaveRecordSize], 0xEE); // nothing past the record

    Slot restored;
    ASSERT_TRUE(restored.RestoreState(record.data(), Slot::kSaveRecordSize));
    EXPECT_EQ(restored.GetDriverSharingMode(), 1);
    EXPECT_EQ(restored.GetCurrentDriver(), 1);
    EXPECT_FLOAT_EQ(restored.GetHumanDrivingTime(), 2.5f);
    EXPECT_FLOAT_EQ(restored.GetRepairCredit(), 30.0f);
    EXPECT_EQ(restored.GetSnapshotSessionType(), 9);
}

// One byte too few is refused both when saving and when restoring, and a null buffer is refused
// even when the stated size is right.
TEST_F(SlotTest, SaveRecordRefusesAShortBuffer)
{
    std::vector<uint8_t> record(Slot::kSaveRecordSize - 1, 0);
    EXPECT_FALSE(slot_->SaveState(record.data(), record.size()));
    EXPECT_FALSE(slot_->RestoreState(record.data(), record.size()));
    EXPECT_FALSE(slot_->SaveState(nullptr, Slot::kSaveRecordSize));
}

// Each capture normally records the current session type. A pending restore request makes one
// capture keep the old type, so the snapshot still says qualifying after the first capture in the
// race and says race after the second.
TEST_F(SlotTest, ConditionCaptureTracksTheSessionStartSnapshot)
{
    gGame.SetSessionType(kSessionQualify);
    slot_->CaptureCondition();
    EXPECT_EQ(slot_->GetSnapshotSessionType(), kSessionQualify);

    // A restore request is consumed by the next capture, which leaves the session alone.
    slot_->RequestSessionStartCondition();
    gGame.SetSessionType(kSessionRace1);
    slot_->CaptureCondition();
    EXPECT_EQ(slot_->GetSnapshotSessionType(), kSessionQualify);
    slot_->CaptureCondition();
    EXPECT_EQ(slot_->GetSnapshotSessionType(), kSessionRace1);
}

// Both calls return true just when they change the state. A caller can therefore act on the result
// once, without starting a repair twice or finishing one that never began.
TEST_F(SlotTest, RepairClockStartsOnceAndFinishesOnce)
{
    EXPECT_FALSE(slot_->FinishRepairClock());
    EXPECT_TRUE(slot_->StartRepairClock());
    EXPECT_FALSE(slot_->StartRepairClock());
    EXPECT_TRUE(slot_->IsRepairClockRunning());
    EXPECT_TRUE(slot_->FinishRepairClock());
    EXPECT_FALSE(slot_->IsRepairClockRunning());
}

// Init returns whether the session is a race, which holds for kSessionRace1 and the one after it
// but not for the next. The same slot goes through all the sessions, so the pit box and sound
// checks also cover repeated calls.
TEST_F(SlotTest, InitReportsRaceSessionsAndClearsThePitBox)
{
    struct Case {
        int32_t session;
        bool race;
    };
    const Case cases[] = {{kSessionPractice1, false}, {kSessionQualify, false}, {kSessionRace1, true},
                          {kSessionRace1 + 1, true}, {kSessionRace1 + 2, false}};
    for (const Case& c : cases) {
        gGame.SetSessionType(c.session);
        EXPECT_EQ(slot_->Init(false, false, false), c.race) << c.session;
        EXPECT_EQ(slot_->GetPitBox(), -1);
        EXPECT_TRUE(slot_->GetEngineSoundRestart());
    }
}

// The profile's nationality goes into driver 0 of the player's car, cut to the usual 23
// characters. For a computer car Init must not touch the driver, or the name that came with the
// car would be replaced by the player's.
TEST_F(SlotTest, InitNamesThePlayersFirstDriverFromTheProfile)
{
    slot_->SetId(0);
    slot_->GetVehicle().SetController(kControllerLocalPlayer, false);
    gPlayerFile[pf::Nationality].Set("A nationality far longer than its field");
    slot_->Init(false, false, false);
    EXPECT_EQ(std::string(slot_->GetDriver(0).nationality),
              std::string("A nationality far longer than its field", 23));

    // Computer cars keep the names their car gave them.
    Slot computer;
    computer.SetId(1);
    computer.GetVehicle().SetController(kControllerComputer, false);
    computer.SetDriverName(0, "Jan Novak", false);
    computer.Init(false, false, false);
    EXPECT_STREQ(computer.GetDriver(0).name, "Jan Novak");
    EXPECT_STREQ(computer.GetDriver(0).nationality, "");
}

// Release drops the driver, the join flag and the race results, with the best lap back at -1 and
// the flags at 11. The id is kept, so the slot still answers to number 7 afterwards.
TEST_F(SlotTest, ReleaseFreesTheIdentity)
{
    slot_->SetId(7);
    slot_->SetDriverName(0, "Jan Novak", false);
    slot_->SetJoinFlag(true);
    slot_->GetRaceStatus().bestLap = 80.0f;
    slot_->Release();
    EXPECT_FALSE(slot_->GetJoinFlag());
    EXPECT_STREQ(slot_->GetDriver(0).name, "");
    EXPECT_EQ(slot_->GetRaceStatus().bestLap, -1.0f);
    EXPECT_EQ(slot_->GetControlFlags(), 11u);
    EXPECT_EQ(slot_->GetId(), 7);
}

// Checks single fields of the driver and race status blocks at their byte offsets, then the way
// back into a slot with a different id. Restoring also restarts the driver's tracking, which is
// seen through the next review time: clock 100 plus 10 seconds gives 110.
TEST_F(SlotTest, SaveRecordCarriesTheDriverAndRaceStatusBlocks)
{
    slot_->SetId(5);
    slot_->GetComputerDriver().failureTime = 12.0f;
    slot_->GetComputerDriver().pitPlan.stintCount = 2;
    slot_->GetRaceStatus().laps = 9;
    slot_->GetRaceStatus().gridPosition = 3;
    std::vector<uint8_t> record(Slot::kSaveRecordSize, 0);
    ASSERT_TRUE(slot_->SaveState(record.data(), record.size()));
    EXPECT_EQ(le::GetFloat(record.data() + Slot::kSaveDriverOffset + 40), 12.0f);
    EXPECT_EQ(le::GetInt32(record.data() + Slot::kSaveRaceStatusOffset + 8), 9);

    gVidMan.ResetClock(100.0);
    Slot restored;
    restored.SetId(6);
    ASSERT_TRUE(restored.RestoreState(record.data(), record.size()));
    EXPECT_EQ(restored.GetComputerDriver().failureTime, 12.0f);
    EXPECT_EQ(restored.GetComputerDriver().pitPlan.stintCount, 2);
    EXPECT_EQ(restored.GetRaceStatus().laps, 9);
    EXPECT_EQ(restored.GetRaceStatus().gridPosition, 3);
    EXPECT_EQ(restored.GetComputerDriver().GetNextReviewTime(), 110.0f); // tracking reset

    // A driver block with a stint count past the plan is refused, and the driver keeps
    // its tracking as it was.
    le::PutInt32(record.data() + Slot::kSaveDriverOffset + 336, 99);
    // The clock is moved on so that a tracking reset would show as 310. The review time stays at
    // 110 and the stint count at 2, so the count must be checked before anything in the driver is
    // changed.
    gVidMan.ResetClock(300.0);
    EXPECT_FALSE(restored.RestoreState(record.data(), record.size()));
    EXPECT_EQ(restored.GetComputerDriver().GetNextReviewTime(), 110.0f);
    EXPECT_EQ(restored.GetComputerDriver().pitPlan.stintCount, 2);
}

// Restart(true) puts the race status back to running and prepares the driver, while Restart(false)
// leaves a retired car retired. Release also has to reach the other drivers, since one of them may
// still hold a pointer to this slot as the car to let by.
TEST_F(SlotTest, RestartAndReleaseReachTheDriverAndTheRaceStatus)
{
    Slot& slot = gDynMan.GetSlot(5);
    Slot& other = gDynMan.GetSlot(6);
    slot.GetVehicle().SetController(kControllerComputer, false);
    other.GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gGame.SetSessionType(kSessionRace1);

    slot.GetRaceStatus().finishStatus = RaceStatus::kRetired;
    slot.Restart(true);
    EXPECT_EQ(slot.GetRaceStatus().finishStatus, RaceStatus::kRunning);
    EXPECT_EQ(slot.GetRaceStatus().carPhase, kPhaseGreen); // the out lap, last
    EXPECT_EQ(slot.GetComputerDriver().GetEventCapacity(), Driver::kEventCapacity);
    EXPECT_EQ(slot.GetComputerDriver().GetContinuousLapDistance(), -35.0f);

    slot.GetRaceStatus().finishStatus = RaceStatus::kRetired;
    slot.Restart(false); // keeps the race state
    EXPECT_EQ(slot.GetRaceStatus().finishStatus, RaceStatus::kRetired);

    other.GetComputerDriver().SetCarToLetBy(&slot);
    slot.Release();
    EXPECT_EQ(other.GetComputerDriver().GetCarToLetBy(), nullptr);
}

// The bytes are set to 1 so that clearing them is visible. The clock is set before the toggle,
// because the handover restarts the driver's tracking from it: 50 plus 10 seconds gives a next
// review at 60.
TEST_F(SlotTest, HandingTheCarToTheComputerClearsThePitLaneBytes)
{
    Slot& slot = gDynMan.GetSlot(3);
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    slot.GetComputerDriver().SetPitLaneByte(0, 1);
    slot.GetComputerDriver().SetPitLaneByte(1, 1);
    gVidMan.ResetClock(50.0);
    slot.ToggleControl();
    EXPECT_EQ(slot.GetComputerDriver().GetPitLaneByte(0), 0);
    EXPECT_EQ(slot.GetComputerDriver().GetPitLaneByte(1), 0);
    EXPECT_EQ(slot.GetComputerDriver().GetNextReviewTime(), 60.0f);
}

// A stall does not count as a mechanical failure, so lap 2 gives -1, and on lap 3 the search must
// go on past the stall to find the brakes. Asking for lap -1 matches the lap of the empty entries
// and must still report no failure.
TEST_F(SlotTest, PlannedFailuresAreTheMechanicalRaceEventsOfTheLap)
{
    Driver& driver = slot_->GetComputerDriver();
    // Lap 3 holds a stall before its brake failure; the fifth entry stays empty (lap -1).
    const Driver::RaceEvent plan[] = {{2, Driver::kRaceEventStall},
                                      {3, Driver::kRaceEventStall},
                                      {3, Driver::kRaceEventBrakes},
                                      {5, Driver::kRaceEventEngine}};
    std::copy(std::begin(plan), std::end(plan), driver.raceEvents);
    const struct {
        int32_t laps;
        int32_t failure;
    } cases[] = {{0, -1}, {2, -1}, {3, Driver::kRaceEventBrakes}, {4, -1}, {5, Driver::kRaceEventEngine}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(slot_->FindPlannedFailure(c.laps), c.failure) << "after " << c.laps << " laps";
}

} // namespace

namespace {

// The record starts out as 0xEE, so the zero ranges prove that SaveState clears unused areas
// itself instead of leaving the caller's bytes there. The condition snapshot sits at 36800 and the
// session-start copy at 37456. Only the first was changed, so the copy must still show the reset
// engine life of 86400.
TEST_F(SlotTest, SaveRecordCarriesTheRepairRecordsAndTheHandicapWeight)
{
    slot_->SetId(5);
    slot_->GetVehicle().SetController(kControllerComputer, false);
    slot_->GetVehicle().SetHandicapWeight(25.0f);
    RepairState& condition = slot_->GetConditionSnapshot();
    condition.body[1].intact = false;
    condition.engineLife = 1234.5;
    condition.status[RepairState::kStatusEngine] = RepairState::kInProgress;
    std::vector<uint8_t> record(Slot::kSaveRecordSize, 0xEE);
    ASSERT_TRUE(slot_->SaveState(record.data(), record.size()));
    EXPECT_EQ(le::GetFloat(&record[216]), 25.0f);
    EXPECT_EQ(le::GetDouble(&record[36800 + 40]), 1234.5);
    EXPECT_EQ(record[36800 + 424], 0);
    EXPECT_EQ(le::GetDouble(&record[37456 + 40]), 86400.0); // the session-start copy: reset values
    for (int i = 35896; i < 36800; ++i)
        ASSERT_EQ(record[i], 0) << i; // no detailed model outside the player's slot
    for (int i = 2576 + VehGraphics::kSnapshotSize; i < 13520; ++i)
        ASSERT_EQ(record[i], 0) << i; // the graphics block's unused tail

    Slot restored;
    restored.SetId(5);
    ASSERT_TRUE(restored.RestoreState(record.data(), record.size()));
    EXPECT_EQ(restored.GetVehicle().GetHandicapWeight(), 25.0f);
    EXPECT_FALSE(restored.GetConditionSnapshot().body[1].intact);
    EXPECT_EQ(restored.GetConditionSnapshot().engineLife, 1234.5);

    // A repair record that cannot be right is reset; a handicap that is not a number is
    // not taken.
    le::PutInt32(&record[36800 + 568], 9);
    le::PutFloat(&record[216], std::numeric_limits<float>::quiet_NaN());
    Slot spoiled;
    spoiled.SetId(5);
    // The slot gets its own weight of 5 beforehand, so a refused value can be told apart from the
    // saved 25. The repair record is handled as a whole: one impossible field also discards the
    // good engine life of 1234.5 and the damaged body part.
    spoiled.GetVehicle().SetHandicapWeight(5.0f);
    spoiled.RestoreState(record.data(), record.size());
    EXPECT_TRUE(spoiled.GetConditionSnapshot().body[1].intact);
    EXPECT_EQ(spoiled.GetConditionSnapshot().engineLife, 86400.0);
    EXPECT_EQ(spoiled.GetVehicle().GetHandicapWeight(), 5.0f);
}

// The first Restart in race 1 is needed because it marks the snapshot as kept for the race 2
// reset. That reset repairs for as long as the time lasts, stops the clock and copies the result
// back to the player's car.
TEST_F(SlotTest, ARaceTwoResetRepairsWhatFitsTheAllowanceAndPutsItBackOnThePlayersCar)
{
    Slot& player = gDynMan.GetSlot(0);
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.DetectLocalPlayer();
    gDynMan.SetPlayerVehicle(0);
    gGame.SetSessionType(kSessionRace1);
    player.Restart(true);
    ASSERT_TRUE(player.IsSnapshotKept());

    // The engine ends race 1 at a tenth of its life: a rebuild from nothing takes 14400 s,
    // so the 600 s allowance and 300 s of credit give back 900 / 14400 of it.
    HDVehicle::Record& v = HDVehicle::Get();
    v.engineLifeNew = 86400.0;
    v.engineLife = 8640.0;
    player.SetRepairCredit(300.0f);
    gGame.SetSessionType(kSessionRace1 + 1);
    player.Restart(true);
    EXPECT_FALSE(player.IsRepairClockRunning());
    const RepairState& condition = player.GetConditionSnapshot();
    EXPECT_FALSE(condition.active);
    // A second of repair restores 86400 / 14400 = 6 s of engine life, so 900 s give 5400 and the
    // engine ends at 14040. That is short of the full 86400, and so its status stays in progress.
    EXPECT_DOUBLE_EQ(condition.engineLife, 8640.0 + 900.0 * 86400.0 / 14400.0);
    EXPECT_EQ(condition.status[RepairState::kStatusEngine], RepairState::kInProgress);
    EXPECT_DOUBLE_EQ(HDVehicle::Get().engineLife, condition.engineLife);
}

// The record has three flag bytes at 0 to 2, integers at 4, 8 and 12, and floats at 16 and 20.
// Restoring and saving again must give the same bytes, including the unused byte 3, which has to
// be written as zero because the second buffer starts out as 0xEE.
TEST_F(SlotTest, TheSafetyCarRecordRoundTripsAndRefusesWhatItCannotHold)
{
    SafetyCar::Reset();
    uint8_t record[SafetyCar::kSaveSize];
    // A record as a deployed, waiting safety car on its third lap would leave.
    std::memset(record, 0, sizeof record);
    record[0] = 1;
    record[1] = 1;
    record[2] = 1;
    le::PutInt32(record + 4, 2);
    le::PutInt32(record + 8, 1);
    le::PutInt32(record + 12, 3);
    le::PutFloat(record + 16, 812.5f);
    le::PutFloat(record + 20, 95.25f);
    ASSERT_TRUE(SafetyCar::RestoreState(record));
    EXPECT_TRUE(SafetyCar::IsOut());
    EXPECT_TRUE(SafetyCar::IsWaiting());
    EXPECT_TRUE(SafetyCar::GetInFlag());
    EXPECT_EQ(SafetyCar::GetLapSection(), 2);
    EXPECT_EQ(SafetyCar::GetInPit(), 1);
    EXPECT_EQ(SafetyCar::GetLaps(), 3);
    EXPECT_EQ(SafetyCar::GetDeployLapDistance(), 812.5f);
    EXPECT_EQ(SafetyCar::GetOutTime(), 95.25f);
    uint8_t again[SafetyCar::kSaveSize];
    std::memset(again, 0xEE, sizeof again);
    SafetyCar::SaveState(again);
    EXPECT_EQ(std::memcmp(record, again, sizeof record), 0);

    // One float field carries the bad value for both kinds of entry. The integer cases cast it
    // back, which loses nothing for such small whole numbers.
    struct Case {
        const char* what;
        int offset;
        bool asFloat;
        float value;
    };
    const Case cases[] = {{"lap section", 4, false, 3.0f},
                          {"negative lap section", 4, false, -1.0f},
                          {"in pit", 8, false, 2.0f},
                          {"laps", 12, false, -1.0f},
                          {"distance", 16, true, std::numeric_limits<float>::quiet_NaN()},
                          {"time", 20, true, std::numeric_limits<float>::infinity()}};
    for (const Case& c : cases) {
        // Each case spoils one field of an otherwise good record. That record says the car is out
        // and on lap 3, so finding it not out and with 0 laps shows that a refused record changes
        // neither of them, even when the bad field is the last one.
        uint8_t bad[SafetyCar::kSaveSize];
        std::memcpy(bad, record, sizeof bad);
        if (c.asFloat)
            le::PutFloat(bad + c.offset, c.value);
        else
            le::PutInt32(bad + c.offset, static_cast<int32_t>(c.value));
        SafetyCar::Reset();
        EXPECT_FALSE(SafetyCar::RestoreState(bad)) << c.what;
        EXPECT_FALSE(SafetyCar::IsOut()) << c.what;
        EXPECT_EQ(SafetyCar::GetLaps(), 0) << c.what;
    }
}

} // namespace
