// Who races and where they start: opponent generation, a new championship's field, the
// season's placement at an event, the single-event session field, the qualifying list
// and the starting grid, on synthetic cars and game-database sections.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/opponents.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"

namespace {

using namespace tarn;

// One car for WriteCars to write to disk. The tests fill it by aggregate initialisation, as in
// {"A", "Ann", "GT", 103, 0, 7}, so reordering the members would silently change what the values
// mean.
struct Car {
    std::string file{};
    std::string driver{};
    std::string classes{};
    int time = 100;
    int factoryWeight = 0;
    // Zero means no number was given; WriteCars then replaces it with the car's one-based place in
    // the list.
    int number = 0;
    // These two go into the car file together, and are left out when changeAt is empty.
    std::string changeAt{};
    std::string second{};
};

// Base fixture: a fresh profile, fixed random seeds, and helpers that put cars, tracks and
// database sections in place before the code under test reads them.
class FieldTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the trace path below is built from UserDir().
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        // Two random sources are in play and both need a fixed seed: the ability spread draws from
        // gRandomSource, while SeedRand seeds the other one. Without this, tests that draw at
        // random would differ from run to run.
        gRandomSource.InitFromSeed(11);
        SeedRand(11);
    }

    // Writes the cars and lets every one through. The vehicle list is ordered by car
    // number; a car without one takes its place in the given list.
    void WriteCars(const std::vector<Car>& given)
    {
        // Works on a copy so that missing numbers can be filled in while the caller's list stays
        // as it was.
        std::vector<Car> cars = given;
        // The third car without a number gets 3, so a list with no numbers at all keeps its given
        // order once loaded.
        for (size_t i = 0; i < cars.size(); ++i)
            if (cars[i].number == 0)
                cars[i].number = static_cast<int>(i) + 1;
        for (const Car& car : cars) {
            std::string text = "Driver=\"" + car.driver + "\"\nClasses=\"" + car.classes + "\"\nDescription=\"" +
                               car.file + " model\"\nComparativeTime=" + std::to_string(car.time) +
                               "\nFactoryWeight=" + std::to_string(car.factoryWeight) + "\nNumber=\"" +
                               std::to_string(car.number) + "\"\n";
            if (!car.changeAt.empty())
                text += "ChangeCarAtRace=\"" + car.changeAt + "\"\n2ndVEHFile=\"" + car.second + "\"\n";
            WriteContentFile("GameData/Teams/Field/" + car.file + ".car", text);
        }
        // The files have to exist before the list is loaded, and the list has to be loaded before
        // the filter is applied to it.
        RaceSetup::LoadVehicleList();
        CarClassManager::ApplyGameFilter("");
    }

    // Adds a section or value to the shared game database and returns it, so calls can be nested:
    // the inner call makes the parent and the outer one hangs the child below it. Without a parent
    // the node is one that gGameDatabase.Find locates by name.
    ConfigNode* Node(const char* name, const char* value, ConfigNode* parent = nullptr)
    {
        return gGameDatabase.AddNode(name, value, "Test.gdb", parent);
    }

    // An installed track with its SeasonRaces entry, made current.
    ConfigNode* AddTrack(const char* raceId)
    {
        WriteContentFile(std::string("GameData/Locations/") + raceId + "/" + raceId + ".TRK",
                         std::string("SceneFile=") + raceId + ".scn\n");
        // The track file is written before the list is loaded, and the race section is added
        // before the track is selected by its race id. The section is returned so that tests can
        // hang limits and filters below it.
        RaceSetup::LoadTrackList();
        ConfigNode* race = Node(raceId, "", Node("SeasonRaces", ""));
        RaceSetup::SelectTrackByRaceId(raceId);
        return race;
    }

    // Cuts the directory off a vehicle's path, accepting both kinds of slash. With no slash,
    // find_last_of gives npos and adding 1 wraps to 0, so the whole name is returned. Files
    // written as "C.car" come back as "C.CAR", which is why the expected names are in upper case.
    static std::string FileOf(int vehicleIndex)
    {
        const std::string& path = RaceSetup::GetVehiclePath(vehicleIndex);
        return path.substr(path.find_last_of("/\\") + 1);
    }

    // Turns the picks into file names in pick order, so a test can compare a whole field in one
    // step.
    static std::vector<std::string> Picks(const OpponentList& list)
    {
        std::vector<std::string> files;
        for (int i = 0; i < list.GetCount(); ++i)
            files.push_back(FileOf(list.GetPick(i).vehicleIndex));
        return files;
    }

    // The mode is read from the player file, so it has to be set before the field is generated or
    // placed.
    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(mode); }
};

// ---- Field selection ability and generation ----

TEST_F(FieldTest, FieldSelectionAbilityRatesKnownDriversWithTheSpread)
{
    // "Rated" has a section with an ability; "Unrated" gets a section without one. Both that case
    // and an unknown or empty name have to fall back to 1.0.
    Node("Rated", "")->SetValue("");
    Node("QualifyingAbility", "0.8", gGameDatabase.Find("Rated"));
    Node("Unrated", "");
    for (const char* name : {"", "Nobody", "Unrated"})
        EXPECT_FLOAT_EQ(GetFieldSelectionAbility(name), 1.0f) << name;

    // Selection by speed uses the ability exactly as stored. The lower-case value here and the
    // upper-case one below show that letter case does not matter.
    Node("FieldSelection", "fastest");
    EXPECT_FLOAT_EQ(GetFieldSelectionAbility("Rated"), 0.8f);

    gGameDatabase.Find("FieldSelection")->SetValue("RANDOM");
    // The copy is taken before the call, so its next number is the one the call itself will draw.
    // A draw of 0.5 would leave 0.8 unchanged, since 0.5 * 0.4 - 0.2 is 0. Any extra draw from
    // gRandomSource between the copy and the call would break the match.
    RandomSource expected = gRandomSource;
    const float u = expected.NextUniform();
    EXPECT_FLOAT_EQ(GetFieldSelectionAbility("Rated"), 0.8f + u * 0.4f - 0.2f);
}

TEST_F(FieldTest, FastestSelectionTakesTheCarsInOrderThePlayersLast)
{
    // B and C share the time 101, so the ability has to decide between them; D at 102 and A at 104
    // are clear of the tie.
    WriteCars({{"A", "Ann", "GT", 104}, {"B", "Bob", "GT", 101}, {"C", "Cid", "GT", 101}, {"D", "Dan", "GT", 102}});
    Node("FieldSelection", "FASTEST");
    Node("QualifyingAbility", "0.5", Node("Bob", ""));
    Node("QualifyingAbility", "0.9", Node("Cid", ""));

    OpponentList list;
    // The player's car is B, recognised despite the backslashes, the directory and the lower case.
    // The three other cars are enough for the three places, so B is not picked.
    ASSERT_EQ(list.Generate(3, "GameData\\Teams\\Field\\b.car"), 3);
    // A, C and D in the list's order; sorted by time, then ability, without spread.
    EXPECT_EQ(Picks(list), (std::vector<std::string>{"C.CAR", "D.CAR", "A.CAR"}));
    // The sort key is ten times the comparative time plus the ability: C gives 101 * 10 + 0.9 =
    // 1010.9, D gives 1020 + 1 = 1021 and A gives 1041. The smallest key goes first.
    EXPECT_FLOAT_EQ(list.GetPick(0).key, 1010.0f + 0.9f);

    // Four places need the player's car as well. B's key of 1010.5 is below C's 1010.9, so on
    // equal times the lower ability goes first. The same list object is used again, which also
    // shows that Generate replaces earlier picks instead of adding to them.
    ASSERT_EQ(list.Generate(4, "B.car"), 4);
    EXPECT_EQ(Picks(list), (std::vector<std::string>{"B.CAR", "C.CAR", "D.CAR", "A.CAR"}));
}

TEST_F(FieldTest, ClassLimitKeepsTheClassToOneOverItsMaximum)
{
    // "GTX" is not the class "GT": only whole words count.
    WriteCars({{"A", "a", "GT Touring"},
               {"B", "b", "Touring GT"},
               {"C", "c", "gt"},
               {"D", "d", "GT"},
               {"E", "e", "GTX"},
               {"F", "f", "Touring GTX"}});
    Node("FieldSelection", "FASTEST");
    // Builds the track's limit from the inside out: the race section, then its "Max Vehicles Per
    // Class" section, then the class with a maximum of 2.
    Node("GT", "2", Node("Max Vehicles Per Class", "", AddTrack("R1")));

    OpponentList list;
    // The player's car A already counts as one GT. Two more bring the class to 3, one over the
    // maximum of 2, and the fourth GT is refused. E and F then fill the remaining two of the four
    // places.
    ASSERT_EQ(list.Generate(4, "A.car"), 4);
    const std::vector<std::string> picks = Picks(list);
    // Counts the GT cars among the picks without caring which of them were taken.
    const int gtPicks = static_cast<int>(std::count_if(picks.begin(), picks.end(), [](const std::string& file) {
        return file == "A.CAR" || file == "B.CAR" || file == "C.CAR" || file == "D.CAR";
    }));
    EXPECT_EQ(gtPicks, 2); // with the player's car, three of the class
    ASSERT_EQ(list.GetClassLimits().size(), 1u);
    // The counter includes the player's car, so it reads 3 although the picks hold two.
    EXPECT_EQ(list.GetClassLimits()[0].count, 3);
    // Both GTX cars have to be there exactly once: the limit does not touch them, and no car
    // repeats while an unused one is left.
    EXPECT_EQ(std::count(picks.begin(), picks.end(), "E.CAR"), 1);
    EXPECT_EQ(std::count(picks.begin(), picks.end(), "F.CAR"), 1);
}

TEST_F(FieldTest, CarsRepeatOnlyOnceEveryCarWasPicked)
{
    WriteCars({{"A", "a", "GT"}, {"B", "b", "GT"}, {"C", "c", "GT"}});
    // No FieldSelection entry is set here, so several seeds are tried to show that the rule does
    // not hang on one lucky order.
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        SeedRand(seed);
        OpponentList list;
        // "Other.car" is not in the vehicle list, so no car is held back as the player's and all
        // three are free to be picked.
        ASSERT_EQ(list.Generate(3, "Other.car"), 3);
        std::vector<std::string> picks = Picks(list);
        EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), 3u) << seed;

        // Seven places for three cars force repeats. How often each car repeats is left open; the
        // test asks just that none of the three is missing.
        ASSERT_EQ(list.Generate(7, "Other.car"), 7);
        picks = Picks(list);
        for (const char* file : {"A.CAR", "B.CAR", "C.CAR"})
            EXPECT_GE(std::count(picks.begin(), picks.end(), file), 1) << seed << file;
    }
}

TEST_F(FieldTest, GenerationWithoutCarsOrWithoutThePlayersCarIsTraced)
{
    OpponentList list;
    // No car has been written yet, so there is nothing to choose from: the result is 0 and the
    // reason goes to the trace.
    EXPECT_EQ(list.Generate(5, "A.car"), 0);
    EXPECT_NE(ReadTrace().find("No vehicles exist that satisfy filter passed to GenerateOpponents"), std::string::npos);

    WriteCars({{"A", "a", "GT"}, {"B", "b", "GT"}});
    // An unknown player's car does not stop generation. It is traced, and both places are still
    // filled.
    EXPECT_EQ(list.Generate(2, "Missing.car"), 2);
    EXPECT_NE(ReadTrace().find("Could not find vehicle data for player"), std::string::npos);
}

TEST_F(FieldTest, FactoryWeightCountsInTheChampionshipOnly)
{
    // A huge weight on the player's own car saturates instead of wrapping.
    WriteCars({{"A", "a", "GT", 100, 5}, {"B", "b", "GT", 100, 0}, {"C", "c", "GT", 100, 2147483647}});
    // C is the player's car, so with one place to fill the contest is between A and B, which have
    // equal times and equal default abilities.
    Node("FieldSelection", "FASTEST");
    // In a quick race the weight is ignored, A and B tie, and the earlier one in the list wins. In
    // the championship A's weight of 5 puts it behind B with 0.
    const struct {
        int mode;
        const char* first;
    } cases[] = {{kModeQuickRace, "A.CAR"}, {kModeChampionship, "B.CAR"}};
    for (const auto& c : cases) {
        SetMode(c.mode);
        OpponentList list;
        ASSERT_EQ(list.Generate(1, "C.car"), 1);
        EXPECT_EQ(Picks(list)[0], c.first) << c.mode;
    }
}

// ---- A new championship ----

class ChampionshipFieldTest : public FieldTest {
protected:
    void SetUp() override
    {
        FieldTest::SetUp();
        SetMode(kModeChampionship);
        // By time the order is Bob 101, Pat 102, Ann 103, Dan 104. Pat's car is the player's,
        // which leaves Bob, Ann and Dan as the opponents.
        WriteCars({{"A", "Ann", "GT", 103}, {"B", "Bob", "GT", 101}, {"P", "Pat", "GT", 102}, {"D", "Dan", "GT", 104}});
        gPlayerFile[pf::VehicleFile].Set("GameData\\Teams\\Field\\P.car");
        Node("FieldSelection", "FASTEST");
        // The championship field draws from the game filter's class ("NOT: NotAI" alone
        // lets nothing through).
        Node("Game Filter", "GT");
    }
};

TEST_F(ChampionshipFieldTest, OpponentCountComesFromTheModeTheDatabaseOrTheCustomFilter)
{
    // The cases in order: the mode's own count stands when the database has none; a database count
    // replaces it; 150 is cut to 103; a negative count becomes 0; and a custom championship
    // ignores the mode's 1 and takes 4 allowed cars less the player's, 3.
    const struct {
        int modeOpponents;
        const char* databaseOpponents; // null: none
        const char* champDatabase;
        int expected;
    } cases[] = {
        {3, nullptr, "Official.gdb", 3},
        {3, "2", "Official.gdb", 2},
        {3, "150", "Official.gdb", 103},
        {3, "-4", "Official.gdb", 0},
        {1, nullptr, "MyCustom.gdb", 3}, // the allowed cars less the player's
    };
    for (const auto& c : cases) {
        // The database outlives each case, so the count left by the previous one has to go first.
        gGameDatabase.Remove("Opponents");
        if (c.databaseOpponents)
            Node("Opponents", c.databaseOpponents);
        gPlayerFile.Mode(pf::Opponents, kModeChampionship).Set(c.modeOpponents);
        gPlayerFile[pf::ChampGDB].Set(c.champDatabase);
        Season season;
        season.CreateField();
        // Grid positions count from 0 and the player starts behind the opponents, so the position
        // equals the number of opponents: with three on 0 to 2, the player stands on 3.
        EXPECT_EQ(season.player.initialGridPosition, c.expected) << c.champDatabase << c.databaseOpponents;
        EXPECT_EQ(season.player.tempGridPosition, c.expected);
        EXPECT_EQ(season.CountActiveOpponents(), c.expected); // cars repeat once all have run
    }
}

TEST_F(ChampionshipFieldTest, NewFieldHoldsThePlayerAndThePicks)
{
    gPlayerFile.Mode(pf::Opponents, kModeChampionship).Set(3);
    gPlayerFile.Mode(pf::RunSecondRace, kModeChampionship).Set(true);
    // The field is built once with the weight rule and once without, each time in a new Season.
    for (bool weighed : {true, false}) {
        gPlayerFile.Mode(pf::WeightPenalty, kModeChampionship).Set(weighed);
        Season season;
        // Leftover state that CreateField has to clear: the loaded flag, and an active entry far
        // beyond the three that will be filled.
        season.loadState = true;
        season.entries[50].active = true;
        season.CreateField();
        EXPECT_EQ(season.status, Season::kStatusRunning);
        EXPECT_EQ(season.currentRaceIndex, 0);
        EXPECT_FALSE(season.loadState);
        EXPECT_TRUE(season.twoRaceFormat);

        // With the rule on, the player and every opponent start with a penalty of 10; otherwise
        // with 0.
        const int weight = weighed ? 10 : 0;
        EXPECT_EQ(season.player.name, "Racer");
        // The player's file keeps the text stored in the profile, directory and backslashes
        // included, while the opponents below carry the bare upper-case file name.
        EXPECT_EQ(season.player.vehicleFile, "GameData\\Teams\\Field\\P.car");
        EXPECT_EQ(season.player.modelDescription, "P model");
        EXPECT_EQ(season.player.currentGridPosition, 3);
        // Control type 0 marks the player; the opponents below have 1.
        EXPECT_EQ(season.player.controlType, 0);
        EXPECT_EQ(season.player.weightPenalty, weight);
        EXPECT_TRUE(season.player.active);

        const char* drivers[] = {"Bob", "Ann", "Dan"}; // by comparative time
        for (int i = 0; i < 3; ++i) {
            const SeasonEntry& entry = season.entries[i];
            EXPECT_EQ(entry.name, drivers[i]);
            // Each car file is named after its driver's initial, so "Bob" has to come with
            // "B.CAR".
            EXPECT_EQ(entry.vehicleFile, std::string(1, drivers[i][0]) + ".CAR");
            EXPECT_EQ(entry.initialGridPosition, i);
            EXPECT_EQ(entry.tempGridPosition, i);
            EXPECT_EQ(entry.controlType, 1);
            EXPECT_EQ(entry.weightPenalty, weight);
            EXPECT_TRUE(entry.driverFile.empty());
            EXPECT_TRUE(entry.active);
        }
        // The entry switched on before the call has to be off again, or an old opponent would stay
        // in the new field.
        EXPECT_FALSE(season.entries[50].active);
    }
}

// ---- Placing the season's field at an event ----

class PlacementTest : public FieldTest {
protected:
    void SetUp() override
    {
        FieldTest::SetUp();
        SetMode(kModeChampionship);
        std::vector<Car> cars;
        // Twelve opponents' cars, O10 to O21. Those with an even index are "GT Touring" and match
        // the track's filter; those with an odd index are "Saloon" and do not.
        for (int i = 0; i < 12; ++i) {
            Car car{"O" + std::to_string(i + 10), "Driver" + std::to_string(i), i % 2 ? "Saloon" : "GT Touring"};
            // O14 names the current race among several words and in lower case, so at R1 its
            // driver changes to O11, a saloon. That takes driver 4 out of the matching group.
            if (i == 4) {
                car.changeAt = "Oval r1 Park";
                car.second = "O11.car";
            }
            cars.push_back(car);
        }
        cars.push_back({"P", "Pat", "GT"});
        WriteCars(cars);
        race = AddTrack("R1");
        Node("AI Vehicle Filter", "touring", race);
        // The season's race order lives in the section named by sceneOrderName. R1 is its first
        // race, which is what currentRaceIndex 0 below points to.
        list = Node(gPlayerFile.sceneOrderName.c_str(), "");
        Node("R1", "", list);

        auto made = std::make_unique<Season>();
        // The plain pointer is taken before ownership moves to the career further down; after that
        // move the unique_ptr is empty.
        season = made.get();
        season->status = Season::kStatusRunning;
        season->currentRaceIndex = 0;
        season->raceSession = kSessionPractice1;
        season->player.name = "Ann Driver";
        season->player.vehicleFile = "P.car";
        season->player.active = true;
        for (int i = 0; i < 12; ++i) {
            SeasonEntry& entry = season->entries[i];
            entry.name = "Driver" + std::to_string(i);
            entry.vehicleFile = "O" + std::to_string(i + 10) + ".car";
            entry.active = true;
            entry.currentGridPosition = i;
            entry.tempGridPosition = i;
        }
        gPlayerFile.career.SetSeason(std::move(made));
        // Gives every driver slot a leftover computer driver, so the later checks for inactive
        // slots can tell whether placing the field clears what it does not fill.
        for (int i = 0; i < DynMan::kDriverSlots; ++i)
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    }

    std::vector<std::string> PlacedNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < DynMan::kDriverSlots; ++i) {
            const Slot& slot = gDynMan.GetSlot(i);
            if (slot.IsActive())
                names.push_back(slot.GetDriver(slot.GetCurrentDriver()).name);
        }
        return names;
    }

    // The track's own section, below which tests put filters and limits.
    ConfigNode* race = nullptr;
    ConfigNode* list = nullptr;
    // Does not own the season: gPlayerFile.career does, so the pointer is good for as long as the
    // career keeps that season.
    Season* season = nullptr;
};

TEST_F(PlacementTest, TrackFilterFillsTheLimitWithTheFirstUnmatchedEntries)
{
    // The race list's own limit of 8 replaces the track's 30: seven opponents.
    Node("Max Vehicles", "8", gGameDatabase.Find(gPlayerFile.sceneOrderName.c_str())->FindChild("R1"));
    // A limit of 8 includes the player, which leaves seven places. The five matching drivers 0, 2,
    // 6, 8 and 10 take the first ones, and the remaining two go to the first drivers that do not
    // match, 1 and 3.
    season->ApplySettings();
    // Drivers 0, 2, 4, 6, 8 and 10 drive "GT Touring"; driver 4 changes to a saloon here.
    EXPECT_EQ(season->entries[4].vehicleFile, "O11.CAR");
    // Index is the slot, value is the season entry expected in it: slot 2 holds driver 6 because
    // driver 4 no longer matches.
    const int placedOrder[] = {0, 2, 6, 8, 10, 1, 3};
    for (int slot = 0; slot < 7; ++slot) {
        const SeasonEntry& entry = season->entries[placedOrder[slot]];
        EXPECT_EQ(entry.tempGridPosition, slot) << placedOrder[slot];
        EXPECT_EQ(entry.controlType, 1);
        EXPECT_EQ(std::string(gDynMan.GetSlot(slot).GetDriver(0).name), entry.name);
    }
    // Entries that found no place are marked with control type -1. Driver 4 is among them, since 1
    // and 3 come before it in the unmatched group.
    for (int unplaced : {4, 5, 7, 9, 11})
        EXPECT_EQ(season->entries[unplaced].controlType, -1) << unplaced;
    // The player goes in directly after the seven opponents, which occupy slots 0 to 6.
    EXPECT_EQ(season->player.tempGridPosition, 7);
    EXPECT_EQ(gDynMan.GetSlot(7).GetVehicle().GetController(), kControllerLocalPlayer);
    // Slots behind the player must have lost the computer drivers that SetUp put there.
    for (int slot = 8; slot < DynMan::kDriverSlots; ++slot)
        EXPECT_FALSE(gDynMan.GetSlot(slot).IsActive()) << slot;

    // Applying the season also writes its choices back to the player file: the count of opponents
    // actually placed, the session, the driver, the car and the track.
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 7);
    EXPECT_EQ(gPlayerFile[pf::RaceSession].Get(), kSessionPractice1);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Ann Driver");
    EXPECT_STREQ(gPlayerFile[pf::VehicleFile].Get(), "P.car");
    EXPECT_STREQ(gPlayerFile[pf::ProfileVehicleFile].Get(), "P.car");
    EXPECT_STREQ(gPlayerFile[pf::TrackDescription].Get(), "R1");
}

TEST_F(PlacementTest, LimitComesFromTheTrackOrTheDefaultAndIgnoreTrackFilterTakesAll)
{
    // Raises the active entries from 12 to 30. They reuse the twelve cars in turn, so entry 12
    // drives O10 again and entry 29 drives O15.
    for (int i = 12; i < 30; ++i) {
        SeasonEntry& entry = season->entries[i];
        entry.name = "Extra" + std::to_string(i);
        entry.vehicleFile = "O" + std::to_string(10 + i % 12) + ".car";
        entry.active = true;
    }
    Node("IgnoreTrackFilter", "");
    // A limit counts the player too, so 5 allows 4 opponents and no limit gives 19, which is 20
    // cars. For 500 the 30 active entries are the bound, and a negative limit leaves the player
    // alone.
    const struct {
        const char* trackLimit; // null: no entry
        int expected;
    } cases[] = {{nullptr, 19}, {"5", 4}, {"500", 30}, {"-3", 0}};
    for (const auto& c : cases) {
        if (c.trackLimit) {
            // All cases share one track section, so an existing limit is changed in place. The
            // case without a limit has to stay first, because the entry is not removed afterwards.
            if (ConfigNode* limit = race->FindChild("Max Vehicles"))
                limit->SetValue(c.trackLimit);
            else
                Node("Max Vehicles", c.trackLimit, race);
        }
        season->ApplySettings();
        EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), c.expected);
        EXPECT_EQ(season->player.tempGridPosition, c.expected);
        // One more than the opponents, for the player's own slot.
        EXPECT_EQ(gDynMan.CountActiveSlots(), c.expected + 1);
        // Without the track filter the entries go in in order.
        if (c.expected > 4) {
            // Checked just where more than four opponents fit; with a limit of 5, entries 0 to 3
            // fill the places and entry 4 gets none.
            EXPECT_EQ(season->entries[4].tempGridPosition, 4);
        }
    }
}

TEST_F(PlacementTest, ApplyToSlotPutsTheEntryWithItsPlaceLapsPointsAndBallast)
{
    SeasonEntry entry;
    entry.name = "Zed";
    entry.vehicleFile = "O12.car";
    entry.active = true;
    entry.controlType = 1;
    // The two positions are kept different on purpose: tempGridPosition 9 selects the driver slot,
    // while currentGridPosition 4 becomes the place, counted from 1 and therefore 5.
    entry.currentGridPosition = 4;
    entry.tempGridPosition = 9;
    entry.lastRaceLaps = 2;
    entry.weightPenalty = 30;
    entry.pointsPenalty = 5;
    // The season stands at race index 3, so the points at index 2 are the latest ones, and they
    // have to arrive as the slot's racePoints[0].
    entry.finishPoints[2] = 8.0f;
    season->raceSession = kSessionRace2;
    season->currentRaceIndex = 3;

    // Ballast needs both the argument and the weight rule. With both, the 30 and 5 of the entry's
    // penalties add up to 35; if either is off, the handicap weight is 0.1, not 0.
    const struct {
        bool ballast;
        bool weightRule;
        float kg;
    } cases[] = {{true, true, 35.0f}, {false, true, 0.1f}, {true, false, 0.1f}};
    for (const auto& c : cases) {
        gPlayerFile.Mode(pf::WeightPenalty, kModeChampionship).Set(c.weightRule);
        entry.ApplyToSlot(c.ballast, *season);
        const Slot& slot = gDynMan.GetSlot(9);
        EXPECT_STREQ(slot.GetDriver(slot.GetCurrentDriver()).name, "Zed");
        // Searched for within the text rather than compared, since the slot may hold a directory
        // in front of the upper-case name.
        EXPECT_NE(std::string(slot.GetVehicleFile()).find("O12.CAR"), std::string::npos);
        EXPECT_EQ(slot.GetVehicle().GetController(), 1);
        EXPECT_EQ(slot.GetRaceStatus().position, 5);
        EXPECT_EQ(slot.GetRaceStatus().gridPosition, 5);
        EXPECT_EQ(slot.GetRaceStatus().startLaps, 2);
        EXPECT_FLOAT_EQ(slot.GetRaceStatus().racePoints[0], 8.0f);
        EXPECT_FLOAT_EQ(slot.GetVehicle().GetHandicapWeight(), c.kg);
    }

    // An inactive entry, and entries that name no driver slot, change nothing.
    Slot& target = gDynMan.GetSlot(9);
    // A place that no valid call here would write, so any change to the slot shows up.
    target.GetRaceStatus().position = 77;
    entry.active = false;
    entry.ApplyToSlot(true, *season);
    EXPECT_EQ(target.GetRaceStatus().position, 77);
    entry.active = true;
    // Below the first slot, just past the last driver slot, and the largest int, which would
    // overflow if 1 were added to it before the range check.
    for (int grid : {-1, 104, 2147483647}) {
        entry.tempGridPosition = grid;
        entry.ApplyToSlot(true, *season);
        EXPECT_EQ(target.GetRaceStatus().position, 77) << grid;
        // The safety car has a slot of its own outside the drivers' range; a position of -1 shows
        // that the refused entry did not land there.
        EXPECT_EQ(gDynMan.GetSlot(DynMan::kSafetyCarSlot).GetRaceStatus().position, -1);
    }
    EXPECT_NE(ReadTrace().find("which does not exist"), std::string::npos);
}

TEST_F(PlacementTest, MaxVehiclesIsTheSmallestOfTheSeasonsTracks)
{
    EXPECT_EQ(season->GetMaxVehicles(), 103); // no tracks
    ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    // R2 allows 12, R3 has a section without a limit, and R1 has none yet either.
    Node("Max Vehicles", "12", Node("R2", "", races));
    Node("R3", "", races);
    season->tracks = {{"ONE", "R1"}, {"TWO", "R2"}, {"THREE", "R3"}};
    // Tracks without a limit do not lower the result. It is the limit as written, with the player
    // still included.
    EXPECT_EQ(season->GetMaxVehicles(), 12);
    Node("Max Vehicles", "9", race);
    EXPECT_EQ(season->GetMaxVehicles(), 9);
    // With R1 and R2 out of the season, their limits no longer count and the result returns to
    // 103.
    season->tracks = {{"THREE", "R3"}};
    EXPECT_EQ(season->GetMaxVehicles(), 103);
}

// ---- The single-event session field ----

class SessionFieldTest : public FieldTest {
protected:
    void SetUp() override
    {
        FieldTest::SetUp();
        // The numbers 7, 3, 3 and 1000 order the vehicle list as B, C, A, P, with a tie between B
        // and C. The times give the order of picks: B 101, C 102, A 103, P 104.
        WriteCars({{"A", "Ann", "GT", 103, 0, 7},
                   {"B", "Bob", "GT", 101, 0, 3},
                   {"C", "Cid", "GT", 102, 0, 3},
                   {"P", "Pat", "GT", 104, 0, 1000}});
        gPlayerFile[pf::VehicleFile].Set("P.car");
        Node("FieldSelection", "FASTEST");
    }

    // Builds one field from nothing. Slots are released first so that cars from an earlier run are
    // not counted. sessionVehicleCount goes in as the wish and comes back as the count the mode
    // allowed.
    int RunField(int mode, int count)
    {
        gDynMan.ReleaseAllSlots();
        SetMode(mode);
        gPlayerFile.sessionVehicleCount = count;
        SetUpSessionField();
        return gPlayerFile.sessionVehicleCount;
    }
};

TEST_F(SessionFieldTest, ModesFixTheSlotCount)
{
    gPlayerFile[pf::PrivateTestDay].Set(0);
    std::set<int> practiceCounts;
    // Practice replaces the requested 8 with a random count from 3 to 5. Sixty runs give each of
    // the three values ample chance to turn up, which the size check below relies on.
    for (int i = 0; i < 60; ++i) {
        const int count = RunField(kModePractice, 8);
        EXPECT_GE(count, 3);
        EXPECT_LE(count, 5);
        practiceCounts.insert(count);
    }
    EXPECT_EQ(practiceCounts.size(), 3u);

    // On a private test day the player is alone on the track.
    gPlayerFile[pf::PrivateTestDay].Set(1);
    EXPECT_EQ(RunField(kModePractice, 8), 1);
    for (int mode : {kModeTimeTrial, kModeDriverDuel, kModeDrivingSchool})
        EXPECT_EQ(RunField(mode, 8), 1) << mode;
    // Arcade keeps its count: "Kestro Setting", which would make it one car, holds 0 only.
    EXPECT_EQ(RunField(kModeArcade, 6), 6);
    // Six slots are filled although four cars exist, so some cars appear more than once.
    EXPECT_EQ(RunField(kModeQuickRace, 6), 6);
    EXPECT_EQ(gDynMan.CountActiveSlots(), 6);
}

TEST_F(SessionFieldTest, PlayerTakesSlotZeroAndThePicksFollow)
{
    RunField(kModeQuickRace, 3);
    // The player's car comes first, then the two fastest others; A at 103 is the one that no
    // longer fits.
    const char* expected[] = {"P.CAR", "B.CAR", "C.CAR"};
    for (int i = 0; i < 3; ++i) {
        const Slot& slot = gDynMan.GetSlot(i);
        EXPECT_NE(std::string(slot.GetVehicleFile()).find(expected[i]), std::string::npos) << i;
        EXPECT_EQ(slot.GetVehicle().GetController(), i == 0 ? kControllerLocalPlayer : kControllerComputer);
        EXPECT_EQ(slot.GetId(), i);
    }
    EXPECT_FALSE(gDynMan.GetSlot(3).IsActive());

    // Without the player the picks start at slot 0, whose car the player's then replaces.
    gPlayerFile.noPlayer = 1;
    RunField(kModeQuickRace, 3);
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerComputer);
    EXPECT_NE(std::string(gDynMan.GetSlot(0).GetVehicleFile()).find("P.CAR"), std::string::npos);
    // The picks were B, C and A from slot 0 on. B is the one lost under the player's car, so slot
    // 1 holds the second pick.
    EXPECT_NE(std::string(gDynMan.GetSlot(1).GetVehicleFile()).find("C.CAR"), std::string::npos);
    EXPECT_EQ(gDynMan.CountActiveSlots(), 3);
}

TEST_F(SessionFieldTest, NoAllowedCarsLeavesOneSlot)
{
    // An empty filter list lets no car through, so the requested five shrink to the player's
    // single slot.
    CarClassManager::GetGameFilterList() = VehicleFilterList();
    EXPECT_EQ(RunField(kModeQuickRace, 5), 1);
    EXPECT_EQ(gDynMan.CountActiveSlots(), 1);
}

// ---- Qualifying list and starting grid ----

TEST_F(SessionFieldTest, QualifyingListLooksUpPlacesTimesAndCars)
{
    // The order of the children is the qualifying order: Bob is 1, "Nobody" 2, Ann 3, and the
    // fillers take the places after that.
    ConfigNode* qualifying = Node("Qualifying", "", AddTrack("R1"));
    Node("Bob", "91.5", qualifying);
    Node("Nobody", "95", qualifying);
    Node("Ann", "9.5", qualifying);
    for (int i = 0; i < 110; ++i)
        Node(("Filler" + std::to_string(i)).c_str(), "100", qualifying);
    Node("Cid", "99", qualifying); // child 113: beyond the list's length

    // Names match without regard to case. Ann's 9.5 is not accepted as a time and reads as -1, yet
    // the entry still gives the third place. Pat is absent and gets the last place, 104. Cid
    // stands too far down for a place, but the time is still found.
    const struct {
        const char* driver;
        int position;
        float time;
    } drivers[] = {{"bob", 1, 91.5f}, {"Ann", 3, -1.0f}, {"Pat", 104, -1.0f}, {"Cid", 104, 99.0f}};
    for (const auto& d : drivers) {
        EXPECT_EQ(GetQualifyingListPosition(d.driver), d.position) << d.driver;
        EXPECT_FLOAT_EQ(GetQualifyingListTime(d.driver), d.time) << d.driver;
    }
    const int bob = FindVehicleIndexByFileName("B.car");
    ASSERT_GE(bob, 0);
    EXPECT_EQ(GetQualifyingListVehicle(1), bob);
    // A place below 1 is treated as the first one.
    EXPECT_EQ(GetQualifyingListVehicle(-5), bob);
    EXPECT_EQ(GetQualifyingListVehicle(3), FindVehicleIndexByFileName("A.car"));
    // The answer for a missing car is 0, which is also the index of a real car, so callers cannot
    // tell the two apart from the result.
    EXPECT_EQ(GetQualifyingListVehicle(2), 0); // no car for "Nobody"
    EXPECT_EQ(GetQualifyingListVehicle(1000), 0);
}

TEST_F(SessionFieldTest, StartingGridFollowsTheSetting)
{
    RunField(kModeQuickRace, 4); // slots: P, B, C, A
    // Reads the grid places in slot order, so {3, 1, 2, 4} means the player in slot 0 starts
    // third. It also checks that the running position agrees with the grid place.
    auto grid = [] {
        std::vector<int> places;
        for (int i = 0; i < 4; ++i) {
            const RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
            EXPECT_EQ(status.position, status.gridPosition);
            places.push_back(status.gridPosition);
        }
        return places;
    };

    gPlayerFile[pf::QuickRaceStartingPos].Set(3);
    SetStartingGridFromSettings();
    // The player takes the wanted place and the others fill the free ones in slot order: 1, 2,
    // then 4.
    EXPECT_EQ(grid(), (std::vector<int>{3, 1, 2, 4}));
    // With no qualifying order in use, the time is -1, meaning none.
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(1).GetRaceStatus().qualifyingTime, -1.0f);
    // A place beyond the field is cut to the last one, 4 for four cars.
    gPlayerFile[pf::QuickRaceStartingPos].Set(50);
    SetStartingGridFromSettings();
    EXPECT_EQ(grid(), (std::vector<int>{4, 1, 2, 3}));

    std::set<int> randomPlaces;
    // A setting of 0 draws the player's place at random. Over 40 draws all four places have to
    // turn up, and each single grid must use 1 to 4 exactly once.
    gPlayerFile[pf::QuickRaceStartingPos].Set(0);
    for (int i = 0; i < 40; ++i) {
        SetStartingGridFromSettings();
        std::vector<int> places = grid();
        // Taken before the sort, which would otherwise move the player's place away from the
        // front.
        randomPlaces.insert(places[0]);
        std::sort(places.begin(), places.end());
        EXPECT_EQ(places, (std::vector<int>{1, 2, 3, 4}));
    }
    EXPECT_EQ(randomPlaces.size(), 4u);

    // The qualifying order; drivers absent from the list start last.
    gPlayerFile[pf::DriverName].Set("Pat");
    ConfigNode* qualifying = Node("Qualifying", "", AddTrack("R1"));
    Node("Cid", "90", qualifying);
    Node("Pat", "91", qualifying);
    // A setting of 105 lies one above the highest place and selects the qualifying order.
    gPlayerFile[pf::QuickRaceStartingPos].Set(105);
    SetStartingGridFromSettings();
    // Cid in slot 2 is first and Pat in slot 0 second. Bob and Ann are not in the list and follow
    // in slot order as third and fourth.
    EXPECT_EQ(grid(), (std::vector<int>{2, 3, 1, 4}));
    EXPECT_FLOAT_EQ(gDynMan.GetSlot(2).GetRaceStatus().qualifyingTime, 90.0f);

    // Only practice to multiplayer and arcade take the setting.
    gPlayerFile[pf::QuickRaceStartingPos].Set(4);
    for (int mode : {kModeReplay, kModeTimeTrial, kModeDriverDuel, kModeDrivingSchool}) {
        SetMode(mode);
        SetStartingGridFromSettings();
        // The place is still 2 from the qualifying grid above, which shows that the setting of 4
        // was ignored in these modes.
        EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().gridPosition, 2) << mode;
    }
    SetMode(kModeArcade);
    SetStartingGridFromSettings();
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().gridPosition, 4);

    // Without a player the wanted place applies to nobody, so the grid simply follows the slots.
    gPlayerFile.noPlayer = 1;
    RunField(kModeQuickRace, 3);
    gPlayerFile[pf::QuickRaceStartingPos].Set(2);
    SetStartingGridFromSettings();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gDynMan.GetSlot(i).GetRaceStatus().gridPosition, i + 1);
}

TEST_F(SessionFieldTest, CarNumbersOrderThePositions)
{
    RunField(kModeQuickRace, 4); // numbers: P 1000, B 3, C 3, A 7
    // A marker for slot 0: it has to survive, because the car with number 1000 is passed over and
    // takes no place in the count.
    gDynMan.GetSlot(0).GetRaceStatus().position = 42;
    SetPositionsByCarNumber();
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().position, 42);
    // B and C both have number 3 and keep their slot order, so they get 1 and 2; A with number 7
    // follows as 3.
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().position, 1);
    EXPECT_EQ(gDynMan.GetSlot(2).GetRaceStatus().position, 2);
    EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().position, 3);
}

// ---- The field builders of a session's load ----

TEST_F(SessionFieldTest, SessionLoadBuildsTheStandardFieldUnlessPrepared)
{
    SetMode(kModeQuickRace);
    gPlayerFile.sessionVehicleCount = 3;
    gPlayerFile[pf::QuickRaceStartingPos].Set(2);
    // Init runs the whole chain here: it builds the field from the session's count and then sets
    // the grid, so the player wanting place 2 leaves place 1 to slot 1.
    gDynMan.Init();
    EXPECT_EQ(gDynMan.GetActiveCount(), 3);
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerLocalPlayer);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().gridPosition, 2);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().gridPosition, 1);
    EXPECT_EQ(gDynMan.GetPlayerSlot(), &gDynMan.GetSlot(0));
    // Ends the first session before the slots are filled by hand for the next.
    gDynMan.Post();

    // A prepared field stays exactly as it was filled.
    SetMode(kModeArcade);
    // Slot 5 is chosen because the standard field fills from slot 0, so the two kinds of field
    // cannot be confused.
    Slot& only = gDynMan.GetSlot(5);
    only.SetVehicleByIndex(0);
    only.GetVehicle().SetController(kControllerComputer, false);
    only.GetRaceStatus().position = 9;
    // Has to be set before Init. Otherwise the standard field would be built, since the player
    // file still asks for three cars.
    gDynMan.SetFieldPrepared(true);
    gDynMan.Init();
    EXPECT_EQ(gDynMan.GetActiveCount(), 1);
    EXPECT_EQ(only.GetRaceStatus().position, 9);
    // Slot 0 is where the standard field would have put the player.
    EXPECT_FALSE(gDynMan.GetSlot(0).IsActive());
}

} // namespace
