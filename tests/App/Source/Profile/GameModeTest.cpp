// Game modes: the working copy filled from a mode's block entries, race distance from the
// race's database entry, the arcade session set-up, the AI vehicle count and the basic
// presets.
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/gamemodes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Entries the tests add without a parent, such as "SeasonRaces" or "Game Filter", are the ones the
// program looks up by name. The returned node serves as the parent of the next call, so nested
// calls build a branch from the innermost argument outwards.
ConfigNode* Add(const char* name, const char* value = "", ConfigNode* parent = nullptr)
{
    return gGameDatabase.AddNode(name, value, "Test.gdb", parent);
}

// The profile's whole field list as one string. Taken before and after a call, it shows that the
// call changed none of the written fields, without naming them one by one.
std::string Written(PlayerFile& file)
{
    PFTextOutput out;
    EXPECT_TRUE(file.GetFieldList().WriteAll(&out));
    return out.text;
}

// Fixture for tests that work on the global profile and game database. Many expected numbers are
// plain defaults, such as the distance of 12, 10 and 30 used when no race entry matches, so they
// hold only if a test starts from an untouched profile and database.
class GameModeTest : public testing_support::ProgramTest {
protected:
    // One installed track whose race id is raceId, made the current track.
    void InstallTrack(const char* raceId)
    {
        // The track file has to be on disk before the list is loaded, and the race id can be set
        // only after that, because index 0 exists only once the track was found. A failing ASSERT
        // leaves just this helper; the calling test runs on.
        WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
        RaceSetup::LoadTrackList();
        ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
        // The race id is the link between the installed track and its entry under "SeasonRaces";
        // both must use the same text.
        RaceSetup::SetTrackRaceId(0, raceId);
        RaceSetup::SetCurrentTrackIndex(0);
    }

    // The race's entry in "SeasonRaces".
    ConfigNode* AddRace(const char* raceId) { return Add(raceId, "", Add("SeasonRaces")); }

    // A reference, not a copy: what a test sets here is what code reading gPlayerFile sees.
    PlayerFile& profile = gPlayerFile;
};

// ---- Mode prefixes ----

TEST_F(GameModeTest, ModePrefixNamesTheModesField)
{
    char buffer[64];
    EXPECT_TRUE(PlayerFile::GetModePrefix(kModeChampionship, "Opponents", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "CHAMP Opponents");
    // Without a field name the result is the bare prefix, still with its separating space.
    EXPECT_TRUE(PlayerFile::GetModePrefix(kModeCurrent, nullptr, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "CURNT ");
    // 11 and -1 lie just outside the valid indexes. A refusal also empties the buffer, so the text
    // of the call before cannot be mistaken for a result.
    EXPECT_FALSE(PlayerFile::GetModePrefix(11, "Opponents", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(PlayerFile::GetModePrefix(-1, "Opponents", buffer, sizeof(buffer)));
    // Four bytes hold three characters and the terminator, so "ARC Opponents" is cut to "ARC". The
    // call still returns true: success speaks for the mode index, not for the text having fitted.
    char small[4];
    EXPECT_TRUE(PlayerFile::GetModePrefix(kModeArcade, "Opponents", small, sizeof(small)));
    EXPECT_STREQ(small, "ARC");
}

TEST_F(GameModeTest, ModeDifficultyTypeIsTheModesOwnValue)
{
    // The pointer leads into the profile itself. Writing 2 through it changes the championship's
    // stored value, while the working copy stays at 0 until a mode is selected.
    DifficultyMode* championship = profile.GetModeDifficultyType(kModeChampionship);
    ASSERT_NE(championship, nullptr);
    *championship = static_cast<DifficultyMode>(2);
    EXPECT_EQ(profile.Mode(pf::DifficultyType, kModeChampionship).GetNumber(), 2);
    EXPECT_EQ(profile.Working(pf::DifficultyType).GetNumber(), 0);
    // An index outside the modes gives null, so callers must check before writing through the
    // pointer.
    EXPECT_EQ(profile.GetModeDifficultyType(11), nullptr);
    EXPECT_EQ(profile.GetModeDifficultyType(-1), nullptr);
}

// ---- Selecting a mode ----

TEST_F(GameModeTest, SelectGameModeRefusesIndexesOutsidePracticeToArcade)
{
    // The comparison covers the whole profile, so a refused index must be turned away before the
    // first field is written.
    const std::string before = Written(profile);
    for (int mode : {0, 11, -1}) {
        EXPECT_FALSE(profile.SelectGameMode(mode)) << mode;
        EXPECT_EQ(Written(profile), before) << mode;
    }
}

TEST_F(GameModeTest, SelectingAModeFillsTheWorkingCopy)
{
    struct Case {
        // The championship is not in this table; its selection also fixes the race laps and is
        // covered by ChampionshipSceneOrderFixesTheLaps.
        int mode;
        int opponents;    // the mode's default, copied
        int raceSession;  // -1: unchanged
        int flagRules;    // working copy after the selection
    };
    const Case cases[] = {
        {kModePractice, 0, 1, 2},      {kModeQuickRace, 19, 6, 2},     {kModeRaceWeekend, 19, -1, 2},
        {kModeTimeTrial, 0, 1, 0},     {kModeDriverDuel, 0, 1, 0},     {kModeDrivingSchool, 0, -1, 0},
        {kModeArcade, 6, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Without the reset, values copied for the previous mode would still stand in the working
        // copy and could hide a field that was not copied.
        profile.Reset();
        // 3 is none of the sessions a selection sets here (1 or 6), so an untouched session can be
        // told from a changed one.
        profile[pf::RaceSession].Set(3);
        // 90 differs from the 30 expected in the working copy below; if this block were copied,
        // the last check would find 90.
        profile.Mode(pf::DamageMultiplier, c.mode).Set(90);
        // A marker in the mode's own block. Finding 3 in the working copy afterwards shows that
        // the value came from this mode.
        profile.Mode(pf::Weather, c.mode).Set(3);

        EXPECT_TRUE(profile.SelectGameMode(c.mode));

        EXPECT_EQ(profile.GetGameMode(), c.mode);
        EXPECT_EQ(profile.Working(pf::Opponents).Get(), c.opponents);
        EXPECT_EQ(profile.Working(pf::Weather).GetNumber(), 3);
        // -1 in the table stands for "still the 3 set above"; race weekend, driving school and
        // arcade leave the session alone.
        EXPECT_EQ(profile[pf::RaceSession].Get(), c.raceSession < 0 ? 3 : c.raceSession);
        EXPECT_EQ(profile.Working(pf::FlagRules).GetNumber(), c.flagRules);
        // Blocks the race reads by mode index are not copied.
        EXPECT_EQ(profile.Working(pf::DamageMultiplier).Get(), 30);
    }
}

// ---- Race distance ----

TEST_F(GameModeTest, RaceEntryScalesLapsAndMinutesByTheFraction)
{
    // The entry is found through "Track Description", which is why the same "R1" is set in the
    // profile below.
    ConfigNode* race = AddRace("R1");
    Add("QualifyLaps", "8", race);
    Add("RaceLaps", "10", race);
    Add("RaceTime", "60", race);
    profile[pf::TrackDescription].Set("R1");
    // With this setting on, the laps would stay as they are outside the championship, and the
    // fraction would have no effect on them.
    profile[pf::RaceDistanceInLaps].Set(false);

    struct Case {
        float fraction;
        int laps;
        int minutes;
    };
    const Case cases[] = {
        {0.1f, 3, 6},    // 1 lap raised to 3; 6 minutes
        {0.25f, 3, 15},  // 2.5 laps cut to 2, raised to 3; 15.5 minutes cut to 15
        {0.5f, 5, 30},
        {1.0f, 10, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        profile.ApplyRaceDistance(c.fraction);
        // Qualifying laps come from the entry unscaled: 8 for every fraction.
        EXPECT_EQ(profile.Working(pf::QualifyLaps).Get(), 8);
        EXPECT_EQ(profile.Working(pf::RaceLaps).Get(), c.laps);
        EXPECT_EQ(profile.Working(pf::RaceTime).Get(), c.minutes);
    }

    // No fraction given: the working copy's "Race Length".
    profile.Working(pf::RaceLength).Set(0.5f);
    // Zero means "not given" rather than a race of no length. The stored 0.5 is used instead, and
    // 10 laps become 5.
    profile.ApplyRaceDistance(0.0f);
    EXPECT_EQ(profile.Working(pf::RaceLaps).Get(), 5);
}

TEST_F(GameModeTest, RaceDistanceInLapsKeepsTheLapsOutsideTheChampionship)
{
    Add("RaceLaps", "40", AddRace("R1"));
    profile[pf::TrackDescription].Set("R1");
    // The test rests on the default being on, so it is checked rather than set.
    ASSERT_TRUE(profile[pf::RaceDistanceInLaps].Get());

    // The mode is written directly instead of through SelectGameMode, which would also fill the
    // working copy and so disturb the laps being watched.
    profile[pf::SettingsType].Set(kModeRaceWeekend);
    profile.ApplyRaceDistance(0.5f);
    // Half of the entry's 40 laps would be 20; 5 shows that the entry was not applied to the laps.
    EXPECT_EQ(profile.Working(pf::RaceLaps).Get(), 5);

    profile[pf::SettingsType].Set(kModeChampionship);
    profile.ApplyRaceDistance(0.5f);
    // The championship ignores the setting: 40 laps times 0.5 gives 20.
    EXPECT_EQ(profile.Working(pf::RaceLaps).Get(), 20);
}

TEST_F(GameModeTest, WithoutARaceEntryTheDefaultDistanceApplies)
{
    profile[pf::RaceDistanceInLaps].Set(false);
    // No entry has this name, so there are no laps or minutes to scale.
    profile[pf::TrackDescription].Set("Unknown");
    // The fraction does not touch the defaults. Scaled by 0.1, the 10 laps would come out as 1,
    // raised to 3.
    profile.ApplyRaceDistance(0.1f);
    EXPECT_EQ(profile.Working(pf::QualifyLaps).Get(), 12);
    EXPECT_EQ(profile.Working(pf::RaceLaps).Get(), 10);
    EXPECT_EQ(profile.Working(pf::RaceTime).Get(), 30);
}

TEST_F(GameModeTest, ChampionshipSceneOrderFixesTheLaps)
{
    InstallTrack("R1");
    Add("RaceLaps", "10", AddRace("R1"));
    // The same race appears twice, with 10 laps under "SeasonRaces" and 7 in the scene order, so
    // the result tells which of the two decided.
    Add("RaceLaps", "7", Add("R1", "", Add("QRLS_2031_SceneOrder")));
    // The race must be known before the mode is selected, because the selection itself works out
    // the distance.
    profile[pf::TrackDescription].Set("R1");
    // A full-length race would have the 10 laps of the race entry; ending at 7 therefore cannot
    // come from the fraction.
    profile.Mode(pf::RaceLength, kModeChampionship).Set(1.0f);

    // Selecting the championship applies its stored fraction, then the fixed laps.
    ASSERT_TRUE(profile.SelectGameMode(kModeChampionship));
    EXPECT_EQ(profile.Working(pf::RaceLaps).Get(), 7);
}

// ---- Arcade sessions ----

TEST_F(GameModeTest, RCadeSettingMakesAQualifyingAndOneRaceWithAidsOn)
{
    const int m = kModeMultiplayer;
    // The first argument is the setting, the second the mode whose block is rewritten. The results
    // are read from that block, as no mode is selected here.
    profile.ApplyRCadeSetting(1, m);

    EXPECT_EQ(profile[pf::KestroSetting].GetNumber(), 0); // its range is 0..0
    EXPECT_FALSE(profile.Mode(pf::RunPractice1, m).Get());
    EXPECT_FALSE(profile.Mode(pf::RunPractice2, m).Get());
    EXPECT_FALSE(profile.Mode(pf::RunWarmup, m).Get());
    EXPECT_FALSE(profile.Mode(pf::RunSecondRace, m).Get());
    EXPECT_TRUE(profile.Mode(pf::RunQualify, m).Get());
    EXPECT_TRUE(profile.Mode(pf::RunRace, m).Get());
    EXPECT_EQ(profile.Mode(pf::DamageMultiplier, m).Get(), 100);
    EXPECT_EQ(profile.Mode(pf::FuelConsumptionMultiplier, m).Get(), 0);
    EXPECT_EQ(profile.Mode(pf::FailureRate, m).GetNumber(), 0);
    EXPECT_EQ(profile.Mode(pf::ThrottleControl, m).GetNumber(), 2);
    EXPECT_EQ(profile.Mode(pf::DriftControl, m).GetNumber(), 2);
    EXPECT_EQ(profile.Mode(pf::StartMode, m).Get(), 1);
    EXPECT_EQ(profile.Mode(pf::FlagRules, m).GetNumber(), 1);

    // Drift control's range is 0..0 outside multiplayer and arcade.
    profile.ApplyRCadeSetting(0, kModePractice);
    // The preset asks for 2 as in multiplayer, but the field's own range cuts it to 0. A mode's
    // block can thus hold less than the preset gave.
    EXPECT_EQ(profile.Mode(pf::DriftControl, kModePractice).GetNumber(), 0);
}

TEST_F(GameModeTest, RCadeSettingForNoModeChangesNoMode)
{
    const std::string before = Written(profile);
    // 11 and -1 name no block. The full comparison also catches a write that would land in a
    // neighbouring mode.
    profile.ApplyRCadeSetting(1, 11);
    profile.ApplyRCadeSetting(1, -1);
    EXPECT_EQ(Written(profile), before);
}

// ---- AI vehicles ----

TEST_F(GameModeTest, AIVehicleFilterAddsTheRacesFilterUnlessIgnored)
{
    // The race's filter is reached through the current track's race id, so a track has to be
    // installed and current first.
    InstallTrack("R1");
    Add("Game Filter", "GT");
    // The part that shuts out "NotAI" ends in a space, and the race's part starts with one. That
    // is why the joined text below has two spaces before "AND:".
    EXPECT_EQ(BuildAIVehicleFilterText(), "GT NOT: NotAI ");

    Add("AI Vehicle Filter", "Touring", AddRace("R1"));
    EXPECT_EQ(BuildAIVehicleFilterText(), "GT NOT: NotAI  AND: Touring");

    Add("IgnoreTrackFilter", "1");
    // The race entry is still in the database; the switch alone drops its part of the text.
    EXPECT_EQ(BuildAIVehicleFilterText(), "GT NOT: NotAI ");
}

TEST_F(GameModeTest, CountAIVehiclesLeavesOutThePlayerAndKeepsToTheRaceLimit)
{
    InstallTrack("R1");
    // Writes Car00.car to Car29.car, all of class "Field"; the profile's CAR07 is one of them.
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "GameData/Teams/Field/Car%02d.car", i);
        WriteContentFile(name, "Description=Car\nClasses=\"Field\"\n");
    }
    // The list is loaded once, after the files exist. The cases below change only the profile and
    // the database, so the 30 vehicles stay the same.
    RaceSetup::LoadVehicleList();
    ASSERT_EQ(RaceSetup::GetVehicleCount(), 30);

    struct Case {
        // When false, the profile names a Car07.car in another folder. A comparison by file name
        // alone would take it for the field's car and count 29 instead of 30.
        bool playerAmongThem;
        const char* maxVehicles; // null: the race names none
        int expected;
    };
    // The race limit includes the player: 12 leaves 11, whether or not the player's car is in the
    // list. A limit of 40 would allow 39, but only 30 - 1 = 29 cars are there. A limit of 0 gives
    // 0, not -1.
    const Case cases[] = {
        {true, "12", 11}, {false, "12", 11}, {true, nullptr, 29}, {false, nullptr, 30},
        {true, "40", 29}, {true, "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playerAmongThem << " " << (c.maxVehicles ? c.maxVehicles : "-"));
        // The profile names the car the way game data does: any case, backslashes.
        profile[pf::VehicleFile].Set(c.playerAmongThem ? "GAMEDATA\\TEAMS\\FIELD\\CAR07.CAR"
                                                       : "GameData\\Teams\\Other\\Car07.car");
        // Entries from the previous case would otherwise remain, and a case without a limit would
        // still find the old "Max Vehicles".
        gGameDatabase.Reset();
        // The game filter lets the field's class through (the AI filter alone, "NOT: NotAI",
        // would let nothing through).
        Add("Game Filter", "Field");
        // With a null limit the race entry itself is missing too, not just its limit.
        if (c.maxVehicles)
            Add("Max Vehicles", c.maxVehicles, AddRace("R1"));
        EXPECT_EQ(profile.CountAIVehicles(), c.expected);
    }
}

// ---- Basic presets ----

TEST_F(GameModeTest, BasicRulesSetTheSessionRulesOfTheModes)
{
    // One of the 12 grid places is the player's, which is where the 11 opponents below come from.
    gConfig.gridSize = 12;
    struct Case {
        int rules;
        int flagRules;
        int privateTestDay;
        float raceLength;
    };
    const Case cases[] = {{1, 1, 1, 0.05f}, {2, 2, 0, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        // Each preset must give its values from a fresh profile, not on top of what the previous
        // preset left.
        profile.Reset();
        profile[pf::BasicRules].Set(c.rules);
        profile.ApplyBasicRules();
        for (int mode : {kModePractice, kModeQuickRace, kModeRaceWeekend}) {
            EXPECT_EQ(profile.Mode(pf::Opponents, mode).Get(), 11);
            EXPECT_EQ(profile.Mode(pf::FlagRules, mode).GetNumber(), c.flagRules);
        }
        // Modes driven alone keep 0 opponents whatever the grid size.
        for (int mode : {kModeTimeTrial, kModeDriverDuel})
            EXPECT_EQ(profile.Mode(pf::Opponents, mode).Get(), 0);
        // Arcade goes from its default of 6 to a fixed 9, and the championship has 19; neither
        // follows the grid size of 12.
        EXPECT_EQ(profile.Mode(pf::Opponents, kModeArcade).Get(), 9);
        EXPECT_EQ(profile.Mode(pf::Opponents, kModeChampionship).Get(), 19);
        // Stays at 2 even under preset 1, which sets 1 for the three modes above.
        EXPECT_EQ(profile.Mode(pf::FlagRules, kModeChampionship).GetNumber(), 2);
        EXPECT_EQ(profile.Mode(pf::FuelConsumptionMultiplier, kModeTimeTrial).Get(), 1);
        EXPECT_EQ(profile[pf::QuickRaceStartingPos].Get(), 105);
        EXPECT_EQ(profile[pf::PrivateTestDay].Get(), c.privateTestDay);
        EXPECT_FLOAT_EQ(profile.Mode(pf::RaceLength, kModeQuickRace).Get(), c.raceLength);
        EXPECT_FLOAT_EQ(profile.Mode(pf::RaceLength, kModeRaceWeekend).Get(), c.raceLength);
        // Practice has the same race length under both presets, unlike quick race and race
        // weekend.
        EXPECT_FLOAT_EQ(profile.Mode(pf::RaceLength, kModePractice).Get(), 0.1f);
    }

    profile.Reset();
    // A reset profile already has preset 0, which means no preset, so applying it must leave every
    // written field alone.
    const std::string before = Written(profile);
    profile.ApplyBasicRules(); // "Basic Rules" 0
    EXPECT_EQ(Written(profile), before);
}

TEST_F(GameModeTest, BasicDisplaySetsTheDetailColumn)
{
    struct Case {
        int display;
        int textureDetail;
        int trackDetail;
        int environmentMap;
        float garageDetail;
        int dustDetail;
        float shadowMapSize;
    };
    // Each display preset is one column of detail values. Neighbours may share a value, as presets
    // 3 and 4 do for textures and track, so several fields are needed to tell the columns apart.
    const Case cases[] = {
        {1, 0, 0, 0, 0.3f, 1, 0.0f},
        {2, 1, 1, 0, 0.4f, 1, 1.0f},
        {3, 2, 3, 0, 0.5f, 2, 2.0f},
        {4, 2, 3, 1, 0.6f, 3, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        profile.Reset();
        profile[pf::BasicDisplay].Set(c.display);
        profile.ApplyBasicDisplay();
        EXPECT_EQ(profile[pf::TextureDetail].Get(), c.textureDetail);
        EXPECT_EQ(profile[pf::TrackDetail].Get(), c.trackDetail);
        EXPECT_EQ(profile[pf::EnvironmentMap].Get(), c.environmentMap);
        EXPECT_FLOAT_EQ(profile[pf::GarageDetail].Get(), c.garageDetail);
        EXPECT_EQ(profile[pf::DustDetail].GetNumber(), c.dustDetail);
        EXPECT_FLOAT_EQ(profile[pf::ShadowMapSize].Get(), c.shadowMapSize);
    }

    profile.Reset();
    profile[pf::BasicDisplay].Set(0);
    // Taken after the field is set to 0, so the comparison sees only what applying the preset
    // does.
    const std::string before = Written(profile);
    profile.ApplyBasicDisplay();
    EXPECT_EQ(Written(profile), before);
}

TEST_F(GameModeTest, BasicAudioSetsTheNumberOfSoundEffects)
{
    // Presets 1 to 3 rise in steps of two, from 12 to 16. 0 is no lower step: it leaves 32, the
    // highest number here.
    const std::pair<int, int> cases[] = {{1, 12}, {2, 14}, {3, 16}, {0, 32}};
    for (const auto& [audio, effects] : cases) {
        profile.Reset();
        profile[pf::BasicAudio].Set(audio);
        profile.ApplyBasicAudio();
        EXPECT_EQ(profile[pf::MaximumEffects].Get(), effects) << audio;
    }
}

TEST_F(GameModeTest, BasicPresetsOfANewProfileFollowTheAttachedControllers)
{
    // A new profile takes its display preset from the configured object detail, so 2 here becomes
    // "Basic Display" 2 below.
    gConfig.objDetail = 2;
    HWInput::GetInputDevice(1)->sourceFlags = InputDevice::kSourcePolled; // only the second controller is in use

    profile.ApplyBasicPresets(true);

    EXPECT_EQ(profile[pf::BasicControls].Get(), 3);
    EXPECT_EQ(profile.Binding(pf::kCtlAccelerate).device, 1);
    // The new profile receives the preset's binding on the controller in use, device 1, not on the
    // first one.
    EXPECT_EQ(profile.Binding(pf::kCtlAccelerate).code, 68);
    EXPECT_EQ(profile[pf::BasicDisplay].Get(), 2);
    EXPECT_EQ(profile[pf::TrackDetail].Get(), 1); // the display preset of 2
    EXPECT_EQ(profile.GetGameMode(), kModeQuickRace);
    // 16 is the number that audio preset 3 gives.
    EXPECT_EQ(profile[pf::MaximumEffects].Get(), 16);
}

TEST_F(GameModeTest, BasicPresetsOfAnExistingProfileKeepItsBindings)
{
    HWInput::GetInputDevice(0)->sourceFlags = InputDevice::kSourcePolled;
    // Chosen by the player in an existing profile, 0 has to survive; only a new profile has its
    // display preset filled in.
    profile[pf::BasicDisplay].Set(0);
    // Code 17 stands for a binding the player made; the preset for a new profile would replace it.
    profile.Binding(pf::kCtlAccelerate).Set(0, 17);

    profile.ApplyBasicPresets(false);

    // The control preset still follows the attached controller, 1 for the first and 3 for the
    // second, while the binding itself is kept.
    EXPECT_EQ(profile[pf::BasicControls].Get(), 1);
    EXPECT_EQ(profile.Binding(pf::kCtlAccelerate).code, 17);
    EXPECT_EQ(profile[pf::BasicDisplay].Get(), 0);
    EXPECT_EQ(profile[pf::TrackDetail].Get(), 3); // no display preset
}

} // namespace
