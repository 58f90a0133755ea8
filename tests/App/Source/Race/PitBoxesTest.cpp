// The pit boxes: the game database's pit order, the logo names of a box, the doors, tents
// and crews that follow the boxes in use, and the grid and garage moves when the field
// changes.
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeInstance.h"
#include "Framework/ConfigTree.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class PitBoxesTest : public ProgramTest {
protected:
    void TearDown() override
    {
        Steward::Reset();
        AIDatabase::Reset();
        ProgramTest::TearDown();
    }

    // A "PITORDER" of the teams at the game database's top level, with an optional
    // "NUMBERSHARINGPIT" and "ReversePitOrder".
    static void SetPitOrder(const std::vector<std::string>& teams, const std::vector<std::string>& sharing = {},
                            const char* reverse = nullptr)
    {
        Steward::Reset();
        gGameDatabase.Remove("PITORDER");
        gGameDatabase.Remove("NUMBERSHARINGPIT");
        gGameDatabase.Remove("ReversePitOrder");
        ConfigNode* order = gGameDatabase.AddNode("PITORDER", "", "Test.gdb", nullptr);
        for (const std::string& team : teams)
            gGameDatabase.AddNode("Team", team.c_str(), "Test.gdb", order);
        if (!sharing.empty()) {
            ConfigNode* counts = gGameDatabase.AddNode("NUMBERSHARINGPIT", "", "Test.gdb", nullptr);
            for (const std::string& n : sharing)
                gGameDatabase.AddNode("Pit", n.c_str(), "Test.gdb", counts);
        }
        if (reverse)
            gGameDatabase.AddNode("ReversePitOrder", reverse, "Test.gdb", nullptr);
    }

    static std::string Team(int box)
    {
        const char* team = Steward::GetPitBoxTeam(box);
        return team ? team : "(null)";
    }
};

TEST_F(PitBoxesTest, WithoutAPitOrderNoBoxHasATeamAndEachTakesTheProfilesCarCount)
{
    for (const int box : {-1, 0, 1, 51, 60}) {
        EXPECT_EQ(Steward::GetPitBoxTeam(box), nullptr) << box;
        EXPECT_EQ(Steward::GetPitBoxCarCount(box), 2) << box;
    }
    gPlayerFile[pf::VehiclesPerPit].Set(3);
    EXPECT_EQ(Steward::GetPitBoxCarCount(7), 3);
    char names[Steward::kLogoNames][Steward::kLogoNameSize];
    EXPECT_FALSE(Steward::GetPitBoxLogoNames(0, names));
}

TEST_F(PitBoxesTest, ThePitOrderGivesEachBoxItsTeamAndCarCountForwardsOrReversed)
{
    const struct {
        const char* reverse;
        std::vector<std::string> teamsByBox;
        std::vector<int> countsByBox;
    } cases[] = {
        {nullptr, {"Alder", "Brisk", "Corvan"}, {1, 2, 3}},
        {"false", {"Alder", "Brisk", "Corvan"}, {1, 2, 3}},
        {"FALSE", {"Alder", "Brisk", "Corvan"}, {1, 2, 3}},
        {"True", {"Corvan", "Brisk", "Alder"}, {3, 2, 1}},
        {"yes", {"Corvan", "Brisk", "Alder"}, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reverse ? c.reverse : "(none)");
        // The shared count of the middle box is out of the profile setting's range 1..3 and
        // keeps the default.
        SetPitOrder({"Alder", "Brisk", "Corvan"}, {"1", "5", "3"}, c.reverse);
        for (int box = 0; box < 3; ++box) {
            EXPECT_EQ(Team(box), c.teamsByBox[static_cast<size_t>(box)]) << box;
            EXPECT_EQ(Steward::GetPitBoxCarCount(box), c.countsByBox[static_cast<size_t>(box)]) << box;
        }
        EXPECT_EQ(Steward::GetPitBoxTeam(3), nullptr);
        EXPECT_EQ(Steward::GetPitBoxCarCount(3), 2);
    }

    std::vector<std::string> many;
    for (int i = 0; i < 53; ++i)
        many.push_back("Team" + std::to_string(i));
    SetPitOrder(many);
    EXPECT_EQ(Team(51), "Team51");
    EXPECT_EQ(Steward::GetPitBoxTeam(52), nullptr);
}

TEST_F(PitBoxesTest, ABoxsLogoIsNamedByTeamAndGameYearThenTeamThenTheBoxItself)
{
    const struct {
        const char* gameName;
        const char* team;
        std::vector<std::string> names; // empty: no logo
    } cases[] = {
        {"Touring Cup 2031", "Vantor", {"LogoVant2031.bmp", "LogoVant.bmp", "PBOX00.bmp"}},
        {"VORANTE", "Vantor", {"LogoVantVORA.bmp", "LogoVant.bmp", "PBOX00.bmp"}},
        // The last group of four digits counts, not one at the very start.
        {"2020 Cup 1999-2031", "Vantor", {"LogoVant2031.bmp", "LogoVant.bmp", "PBOX00.bmp"}},
        {"GT", "Ox", {"LogoOxGT.bmp", "LogoOx.bmp", "PBOX00.bmp"}},
        // Names from the content never reach out of the archive's folder.
        {"VORANTE", "..\\x", {}},
        {"VORANTE", "a/bc", {}},
        {"VORANTE", "C:ab", {}},
        {"VORANTE", "ab\x01z", {}},
        {"../..", "Vantor", {}},
        {"VORANTE", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gameName) + " / " + c.team);
        SetPitOrder({c.team, "Brisk"});
        gGameDatabase.Remove("Game Name");
        gGameDatabase.AddNode("Game Name", c.gameName, "Test.gdb", nullptr);
        char names[Steward::kLogoNames][Steward::kLogoNameSize];
        ASSERT_EQ(Steward::GetPitBoxLogoNames(0, names), !c.names.empty());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(names[i], c.names[i]);
    }
    char names[Steward::kLogoNames][Steward::kLogoNameSize];
    ASSERT_TRUE(Steward::GetPitBoxLogoNames(1, names));
    EXPECT_STREQ(names[2], "PBOX01.bmp");
    // Without the team-map archive nothing is applied.
    EXPECT_EQ(Steward::ApplyPitBoxLogos(), 0);
}

// The tent stands and the door is open at every box a car uses; the other boxes are shut;
// every crew waits out of sight until the pit code calls it.
TEST_F(PitBoxesTest, DoorsAndTentsFollowTheBoxesInUseAndCrewsComeOnlyWhenCalled)
{
    std::vector<std::unique_ptr<cubeInstance>> instances;
    for (int kind = 0; kind < Steward::kPitObjectKinds; ++kind)
        for (int box = 0; box < Steward::kPitCount; ++box) {
            instances.push_back(std::make_unique<cubeInstance>(nullptr));
            Steward::SetPitObject(kind, box, instances.back().get());
        }
    for (int i = 0; i < 3; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.GetSlot(0).SetPitSpot(4, 0);
    gDynMan.GetSlot(1).SetPitSpot(4, 1);
    gDynMan.GetSlot(2).SetPitSpot(50, 0);
    Steward::ShowPitCrew(4);

    Steward::UpdatePitBoxes();
    const auto shown = [](int kind, int box) {
        int visible = -1, rendered = -1;
        Steward::GetPitObject(kind, box)->GetVisibility(&visible, &rendered);
        EXPECT_EQ(visible, rendered);
        return visible != 0;
    };
    for (int box = 0; box < Steward::kPitCount; ++box) {
        SCOPED_TRACE(box);
        const bool used = box == 4 || box == 50;
        EXPECT_EQ(shown(Steward::kPitTent, box), used);
        EXPECT_EQ(shown(Steward::kPitDoor, box), !used);
        EXPECT_FALSE(shown(Steward::kPitCrew, box));
    }
    Steward::ShowPitCrew(50);
    EXPECT_TRUE(shown(Steward::kPitCrew, 50));
    Steward::HidePitCrew(50);
    EXPECT_FALSE(shown(Steward::kPitCrew, 50));
    // Boxes outside the pit lane have nothing to show.
    Steward::ShowPitCrew(52);
    Steward::HidePitCrew(-1);
    for (int kind = 0; kind < Steward::kPitObjectKinds; ++kind)
        for (int box = 0; box < Steward::kPitCount; ++box)
            Steward::SetPitObject(kind, box, nullptr);
}

TEST_F(PitBoxesTest, ACarLeavingTheGridMovesThePlacesBehindItUpAndTakesTheLast)
{
    constexpr int kCars = 10;
    for (int i = 0; i < kCars; ++i) {
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
        // Places in an order other than the slots'.
        gDynMan.GetSlot(i).GetRaceStatus().gridPosition = (i * 3) % kCars + 1;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    int leaving = -1;
    int before[kCars];
    for (int i = 0; i < kCars; ++i) {
        before[i] = gDynMan.GetSlot(i).GetRaceStatus().gridPosition;
        if (before[i] == 3)
            leaving = i;
    }
    ASSERT_GE(leaving, 0);
    // A client leaves the grid to the host.
    NetComm::SetMode(kNetClient);
    Steward::ShiftGridPositions(leaving);
    EXPECT_EQ(gDynMan.GetSlot(leaving).GetRaceStatus().gridPosition, 3);
    NetComm::SetMode(kNetOff);

    Steward::ShiftGridPositions(leaving);
    for (int i = 0; i < kCars; ++i) {
        SCOPED_TRACE(i);
        const int expected = i == leaving ? kCars : before[i] > 3 ? before[i] - 1 : before[i];
        EXPECT_EQ(gDynMan.GetSlot(i).GetRaceStatus().gridPosition, expected);
    }
}

// When the field changes every car gets its box again: one that stood in its garage walks
// over to its new one, one out on the track stays there.
TEST_F(PitBoxesTest, ReassignedGarageSpotsMoveTheCarsInTheirGaragesOnly)
{
    synthetic_track::Track track = synthetic_track::Build(synthetic_track::Options{});
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(root_.string(), params, setup);
    for (int i = 0; i < 2; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.GetVehicle().SetupSimpleModel(params, setup);
        // Both start in a box they will not keep.
        slot.SetPitSpot(3, 0);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    Slot& inGarage = gDynMan.GetSlot(0);
    Slot& onTrack = gDynMan.GetSlot(1);
    inGarage.GetVehicle().PlaceAt(track.garages[3].position + Vec3(1.0f, 0.0f, 0.5f), track.garages[3].angles);
    ASSERT_TRUE(inGarage.GetVehicle().IsAtGarageSpot());
    onTrack.GetVehicle().PlaceAt(track.grid[0].position, track.grid[0].angles);

    Steward::ReassignGarageSpots();
    ASSERT_NE(inGarage.GetPitBox(), 3);
    ASSERT_GE(onTrack.GetPitBox(), 0);
    EXPECT_TRUE(inGarage.GetVehicle().IsAtGarageSpot());
    Vec3 reference, angles;
    inGarage.GetVehicle().GetPlacement(reference, angles);
    EXPECT_NEAR(reference.x, track.garages[static_cast<size_t>(inGarage.GetPitBox())].position.x, 1e-3);
    onTrack.GetVehicle().GetPlacement(reference, angles);
    EXPECT_NEAR(reference.x, track.grid[0].position.x, 1e-3);
    EXPECT_NEAR(reference.z, track.grid[0].position.z, 1e-3);
}

} // namespace
