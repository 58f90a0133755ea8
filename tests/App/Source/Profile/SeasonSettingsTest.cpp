// The race settings a season takes from the player file when it is created and writes
// back, clamped, at every event.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"

namespace {

using namespace tarn;

constexpr int kChamp = kModeChampionship;

// Every test starts with a new profile in championship mode, one car, one track and a running
// season whose current race is number 0. Order counts in SetUp: the content files have to be on
// disk before the two list loaders read them.
class SeasonSettingsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        gPlayerFile[pf::SettingsType].Set(kChamp);
        WriteContentFile("GameData/Teams/Field/P.car", "Driver=\"Pat\"\nClasses=\"GT\"\n");
        RaceSetup::LoadVehicleList();
        WriteContentFile("GameData/Locations/R1/R1.TRK", "SceneFile=R1.scn\n");
        RaceSetup::LoadTrackList();
        // Arguments are evaluated before the call, so SeasonRaces is created first and R1 is hung
        // beneath it. A second R1 goes under the node that the player file names in
        // sceneOrderName.
        race = Node("R1", "", Node("SeasonRaces", ""));
        Node("R1", "", Node(gPlayerFile.sceneOrderName.c_str(), ""));

        auto made = std::make_unique<Season>();
        // The career takes ownership below, but the Season object itself does not move, so this
        // pointer stays usable until the career gets another season.
        season = made.get();
        season->status = Season::kStatusRunning;
        season->currentRaceIndex = 0;
        season->player.name = "Ann";
        season->player.vehicleFile = "P.car";
        season->player.active = true;
        gPlayerFile.career.SetSeason(std::move(made));
    }

    ConfigNode* Node(const char* name, const char* value, ConfigNode* parent = nullptr)
    {
        return gGameDatabase.AddNode(name, value, "Test.gdb", parent);
    }

    ConfigNode* race = nullptr;
    Season* season = nullptr;
};

// Runs CaptureSettings and then ApplySettings on one season. The player file is changed between
// the two calls, so reading strength 95 instead of 120 shows that the value came from the season.
TEST_F(SeasonSettingsTest, SettingsTravelFromThePlayerFileAndBack)
{
    PlayerFile& file = gPlayerFile;
    file.Mode(pf::RunPractice1, kChamp).Set(true);
    file.Mode(pf::RunPractice2, kChamp).Set(false);
    file.Mode(pf::RunQualify, kChamp).Set(false);
    file.Mode(pf::RunWarmup, kChamp).Set(true);
    file.Mode(pf::RunSecondRace, kChamp).Set(true);
    file[pf::AIDriverStrength].Set(95);
    file.Mode(pf::StartMode, kChamp).Set(1);
    // The season keeps only a flag for this, so a rate of 2 is captured as true and written back
    // as 1. The shift mode below is reduced in the same way: 1 becomes autoGear true, which is
    // written back as 3, while false gives 0.
    file.Mode(pf::FailureRate, kChamp).Set(2);
    file.Mode(pf::TireWearMultiplier, kChamp).Set(3);
    file.Mode(pf::FuelConsumptionMultiplier, kChamp).Set(4);
    file.Mode(pf::DamageMultiplier, kChamp).Set(55);
    file.Mode(pf::WeightPenalty, kChamp).Set(false);
    file[pf::ShiftMode].Set(1);
    file[pf::AutoClutch].Set(0);
    file.Mode(pf::Weather, kChamp).Set(3);
    file.Mode(pf::AntilockBrakes, kChamp).Set(1);
    file.Mode(pf::ThrottleControl, kChamp).Set(0);
    file.Mode(pf::StabilityControl, kChamp).Set(1);
    file.Mode(pf::FlagRules, kChamp).Set(1);
    file.Mode(pf::ForcePitStop, kChamp).Set(true);
    file.Mode(pf::SuperPole, kChamp).Set(true);
    file.Mode(pf::DifficultyType, kChamp).Set(3);
    season->CaptureSettings();
    EXPECT_EQ(season->difficultyMode, 3);
    EXPECT_EQ(season->opponentSkill, 95);
    EXPECT_TRUE(season->mechanicalFailure);
    EXPECT_TRUE(season->autoGear);
    EXPECT_FALSE(season->autoClutch);
    EXPECT_EQ(season->damageSensitivity, 55);

    // Overwrite every field, then let the season write its values back.
    file[pf::AIDriverStrength].Set(120);
    file.Mode(pf::DamageMultiplier, kChamp).Set(0);
    file.Mode(pf::RunPractice1, kChamp).Set(false);
    file.Mode(pf::Weather, kChamp).Set(0);
    file.Mode(pf::SuperPole, kChamp).Set(false);
    file[pf::AutoClutch].Set(1);
    season->ApplySettings();
    EXPECT_EQ(file[pf::AIDriverStrength].Get(), 95);
    EXPECT_EQ(file.Mode(pf::DamageMultiplier, kChamp).Get(), 55);
    EXPECT_TRUE(file.Mode(pf::RunPractice1, kChamp).Get());
    EXPECT_FALSE(file.Mode(pf::RunQualify, kChamp).Get());
    EXPECT_EQ(file.Mode(pf::Weather, kChamp).GetNumber(), 3);
    EXPECT_TRUE(file.Mode(pf::SuperPole, kChamp).Get());
    EXPECT_EQ(file[pf::AutoClutch].Get(), 0);
    EXPECT_EQ(file.Mode(pf::DifficultyType, kChamp).GetNumber(), 3);
    // Booleans come back in their written form.
    EXPECT_EQ(file[pf::ShiftMode].Get(), 3);
    EXPECT_EQ(file.Mode(pf::FailureRate, kChamp).GetNumber(), 1);

    // Values outside a field's range are clamped on the way back.
    season->opponentSkill = 500;
    // The limits are applied when the values are written back, not when they are set in the
    // season: 500 arrives in the player file as 120, and -7 as 0.
    season->damageSensitivity = -7;
    season->autoGear = false;
    season->ApplySettings();
    EXPECT_EQ(file[pf::AIDriverStrength].Get(), 120);
    EXPECT_EQ(file.Mode(pf::DamageMultiplier, kChamp).Get(), 0);
    EXPECT_EQ(file[pf::ShiftMode].Get(), 0);
}

// One type and one value in the season stand for three player file settings: type 0 is laps, 1 is
// minutes and 2 is track distance. The first half checks how capturing picks the type, the second
// how applying spreads it out again.
TEST_F(SeasonSettingsTest, RaceDistanceKeepsItsTypeAndSetsTheSwitches)
{
    PlayerFile& file = gPlayerFile;
    const struct {
        int useDistance;
        bool inLaps;
        int type;
        int value;
    } captures[] = {{1, false, 2, 70}, {0, true, 0, 12}, {0, false, 1, 45}};
    for (const auto& c : captures) {
        file[pf::CHAMPUseDistance].Set(c.useDistance);
        file[pf::RaceDistanceInLaps].Set(c.inLaps);
        file[pf::CHAMPTrackDistance].Set(70);
        file.Mode(pf::RaceLaps, kChamp).Set(12);
        file.Mode(pf::RaceTime, kChamp).Set(45);
        season->CaptureSettings();
        EXPECT_EQ(season->raceDistanceType, c.type);
        EXPECT_EQ(season->raceDistanceValue, c.value);
    }

    const struct {
        int type;
        int value;
        int useDistance;
        int lengthType;
        bool inLaps;
        int laps;
        int minutes;
        int distance;
    } applies[] = {
        {2, 60, 1, 0, true, 1, 5, 60},
        {0, 80, 0, 0, true, 50, 5, 30}, // 80 laps clamp to 50
        {1, 30, 0, 1, false, 1, 30, 30},
    };
    for (const auto& a : applies) {
        // The values 1, 5 and 30 are restored in each pass so that the settings the type does not
        // concern can be checked as untouched. For type 2 with value 60, laps stay 1 and minutes
        // stay 5 while the distance becomes 60.
        file.Mode(pf::RaceLaps, kChamp).Set(1);
        file.Mode(pf::RaceTime, kChamp).Set(5);
        file[pf::CHAMPTrackDistance].Set(30);
        season->raceDistanceType = a.type;
        season->raceDistanceValue = a.value;
        season->ApplySettings();
        EXPECT_EQ(file[pf::CHAMPUseDistance].Get(), a.useDistance) << a.type;
        EXPECT_EQ(file.Mode(pf::RaceLengthType, kChamp).GetNumber(), a.lengthType) << a.type;
        EXPECT_EQ(file[pf::RaceDistanceInLaps].Get(), a.inLaps) << a.type;
        EXPECT_EQ(file.Mode(pf::RaceLaps, kChamp).Get(), a.laps) << a.type;
        EXPECT_EQ(file.Mode(pf::RaceTime, kChamp).Get(), a.minutes) << a.type;
        EXPECT_EQ(file[pf::CHAMPTrackDistance].Get(), a.distance) << a.type;
    }
}

// The flag follows from the stored name alone, as no such file is written here. A word in front of
// CUSTOMIZE, as in the last row, gives false, and so does the lower-case name in the third.
TEST_F(SeasonSettingsTest, CustomChampionshipFollowsTheSeasonFileName)
{
    const struct {
        const char* file;
        bool custom;
    } cases[] = {{"Championships\\Custom\\CUSTOMIZE_Cup.bch", true},
                 {"CUSTOMIZE.bch", true},
                 {"Championships/customize2.bch", false},
                 {"My CUSTOMIZE.bch", false}};
    for (const auto& c : cases) {
        gPlayerFile[pf::LastSeasonFile].Set(c.file);
        season->ApplySettings();
        EXPECT_EQ(gPlayerFile[pf::CustomChampionship].Get(), c.custom) << c.file;
    }
}

TEST_F(SeasonSettingsTest, ApplyingClearsTheSpecialEventsAndNeedsARace)
{
    Node("SpecialEvent", "CONTINUE LAPSADDED ENDURANCE", race);
    std::fill(std::begin(season->eventFlags), std::end(season->eventFlags), true);
    season->ApplySettings();
    EXPECT_FALSE(season->currentRace.continueFlag || season->currentRace.lapsAdded || season->currentRace.endurance);
    for (bool flag : season->eventFlags)
        EXPECT_FALSE(flag);
    EXPECT_FALSE(gPlayerFile[pf::EnduranceEvent].Get());
    // Applying also puts the season's player into slot 0 as the local player, using the car P.car
    // from SetUp.
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerLocalPlayer);

    // A race that cannot be looked up changes nothing.
    gDynMan.ReleaseAllSlots();
    season->opponentSkill = 100;
    // SetUp provides a single race, so index 5 fails the lookup. The strength of 100 must then not
    // reach the player file, the event flag must stay set and no slot may be filled.
    season->currentRaceIndex = 5;
    gPlayerFile[pf::AIDriverStrength].Set(90);
    season->eventFlags[2] = true;
    season->ApplySettings();
    EXPECT_EQ(gPlayerFile[pf::AIDriverStrength].Get(), 90);
    EXPECT_TRUE(season->eventFlags[2]);
    EXPECT_EQ(gDynMan.CountActiveSlots(), 0);
}

// The season file gets 111 and the player file then gets 85, so finding 111 at the end shows that
// loading also applies the settings. WriteSeasonFile takes a full path, while LastSeasonFile holds
// one relative to the profile folder.
TEST_F(SeasonSettingsTest, LoadingTheLastSeasonAppliesItsSettings)
{
    season->opponentSkill = 111;
    season->tracks = {{"RING ONE", "R1"}};
    const std::string folder = gPlayerFile.GetUserFolder();
    ASSERT_TRUE(gPlayerFile.career.WriteSeasonFile(folder + "Championships/Custom/S.bch", folder));
    gPlayerFile[pf::LastSeasonFile].Set("Championships/Custom/S.bch");
    gPlayerFile[pf::AIDriverStrength].Set(85);
    ASSERT_TRUE(gPlayerFile.LoadLastSeason());
    EXPECT_EQ(gPlayerFile[pf::AIDriverStrength].Get(), 111);
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerLocalPlayer);
}

} // namespace

namespace {

// With the field marked as prepared, Init puts the season's player into slot 0 for either practice
// session, and leaves that slot without a controller in qualifying. The mark and the session type
// must be set before Init.
TEST_F(SeasonSettingsTest, ChampionshipPracticeLoadOfAPreparedFieldPlacesTheSeason)
{
    const struct {
        int session;
        bool placed;
    } cases[] = {{kSessionPractice1, true}, {kSessionPractice2, true}, {kSessionQualify, false}};
    for (const auto& c : cases) {
        // Without this, the local player placed by a practice pass could still sit in slot 0 when
        // the qualifying pass expects no controller there.
        gDynMan.ReleaseAllSlots();
        gDynMan.SetFieldPrepared(true);
        gGame.SetSessionType(c.session);
        gDynMan.Init();
        EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), c.placed ? kControllerLocalPlayer : kControllerNone)
            << c.session;
        gDynMan.Post();
    }
}

} // namespace
