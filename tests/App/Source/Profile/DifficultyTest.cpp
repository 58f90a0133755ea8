// Difficulty levels from the game database, the active driving aids, the multiplayer aid
// mask, the aid limits and the quick-race and championship presets.
#include <gtest/gtest.h>

#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/difficulty.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Entries go straight into the program's own game database. Without a parent an entry lands at the
// top level, where the database-wide floors are put. The returned node can serve as the parent of
// another call, so a nested call builds its inner node first.
ConfigNode* Add(const char* name, const char* value = "", ConfigNode* parent = nullptr)
{
    return gGameDatabase.AddNode(name, value, "Test.gdb", parent);
}

// The tests act on the global database and player file, not on copies. A test that runs several
// cases on different database contents therefore has to reset both between cases.
class DifficultyTest : public testing_support::ProgramTest {
protected:
    // A "Difficulty" section whose first level (Difficulty Type 0) is returned.
    ConfigNode* AddFirstLevel(const char* name = "Novice")
    {
        // Each call adds another "Difficulty" section, so a test calls this once per database.
        // Further levels must go under the same section, because a level is found by its position
        // there.
        return Add(name, "", Add("Difficulty"));
    }

    // This is a reference to the global profile, so settings made through it are the ones the code
    // under test reads.
    PlayerFile& profile = gPlayerFile;
};

TEST_F(DifficultyTest, AIStrengthTakesTheLevelRaisedToTheDatabaseFloorWithinItsBand)
{
    // Both entries are optional, so a row can leave out the level's value, the database's value or
    // both.
    struct Case {
        const char* level;    // the level's "AIStrength", null for none
        const char* topLevel; // the database's "AIStrength", null for none
        int expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 80}, // no game database: the default 70, stored in 80..120
        {"65", nullptr, 80},    // raised to 70, stored as 80
        {"115", nullptr, 110},  // the band ends at 110
        {"90", nullptr, 90},
        {"90", "100", 100},     // the database's floor wins
        {nullptr, "95", 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.level ? c.level : "-") << " / " << (c.topLevel ? c.topLevel : "-"));
        // Without this reset the entries of the row before would still be found, and its 115 would
        // lift the strength of the next row.
        gGameDatabase.Reset();
        profile.Reset();
        // A row with a null level gets no "Difficulty" section at all, so the last row shows that
        // the top-level floor works without any level.
        if (c.level)
            Add("AIStrength", c.level, AddFirstLevel());
        if (c.topLevel)
            Add("AIStrength", c.topLevel);
        // The false argument means raise only. The damage test shows that true also pulls a higher
        // value down.
        profile.ApplyDifficultyLimits(false);
        EXPECT_EQ(profile[pf::AIDriverStrength].Get(), c.expected);
    }
}

TEST_F(DifficultyTest, DamageIsRaisedToTheFloorAndForcedToIt)
{
    // The start value matters here because an unforced call only raises: a floor of 50 lifts 30 to
    // 50 but leaves 80 alone. Forcing sets 80 back to 50.
    struct Case {
        const char* level;
        const char* topLevel;
        int start;
        bool force;
        int expected;
    };
    // A database floor of 60 beats the level's 50. With neither entry the floor is 0, so forcing
    // takes 30 down to 0. A floor of 150 is stored as 100, the upper end of the range.
    const Case cases[] = {
        {"50", nullptr, 30, false, 50}, {"50", nullptr, 80, false, 80}, {"50", nullptr, 80, true, 50},
        {"50", "60", 30, false, 60},    {nullptr, nullptr, 30, true, 0}, {"150", nullptr, 30, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.force ? " forced" : ""));
        gGameDatabase.Reset();
        profile.Reset();
        // The level is added even when the row has no damage value, so the null row covers a level
        // that exists but lacks the entry.
        ConfigNode* level = AddFirstLevel();
        if (c.level)
            Add("Damage", c.level, level);
        if (c.topLevel)
            Add("Damage", c.topLevel);
        // This has to follow the profile reset, which would otherwise wipe the start value.
        profile.OfCurrentMode(pf::DamageMultiplier).Set(c.start);
        profile.ApplyDifficultyLimits(c.force);
        EXPECT_EQ(profile.OfCurrentMode(pf::DamageMultiplier).Get(), c.expected);
    }
}

TEST_F(DifficultyTest, ServerNodeKeepsItsHostsStrengthAndDamage)
{
    ConfigNode* level = AddFirstLevel();
    // Every entry differs from the default checked below, 100 against 70, 90 against 30 and 7
    // against 5, so any value taken from the level would show.
    Add("AIStrength", "100", level);
    Add("Damage", "90", level);
    Add("NumOfLaps", "7", level);
    profile[pf::SettingsType].Set(kModeRaceWeekend);
    // The net mode is global program state and has to be set before the limits are applied, since
    // it decides whether the level's values are used.
    NetComm::SetMode(kNetDedicatedHost);

    // Forcing makes no difference on a server. The second pass runs on the same profile, which
    // also shows that the first pass left nothing behind.
    for (bool force : {false, true}) {
        profile.ApplyDifficultyLimits(force);

        EXPECT_EQ(profile[pf::AIDriverStrength].Get(), 70); // untouched default
        EXPECT_EQ(profile.OfCurrentMode(pf::DamageMultiplier).Get(), 30);
        EXPECT_EQ(profile.Mode(pf::RaceLaps, kModeRaceWeekend).Get(), 5);
    }
}

TEST_F(DifficultyTest, RaceWeekendLevelFillsItsModesSessionFields)
{
    // Some entries lie outside their field's range on purpose: a race time of 200 ends as 120, and
    // flag rules of 5 end as 2.
    ConfigNode* level = AddFirstLevel();
    Add("NumOfLaps", "7", level);
    Add("RaceTime", "200", level);
    Add("NumOfOpponents", "11", level);
    Add("Weather", "3", level);
    Add("AutoGearbox", "1", level);
    Add("TwoRaceFormat", "0", level);
    Add("FormationLap", "1", level);
    Add("FlagRules", "5", level);
    Add("FullCourseYellow", "1", level);
    Add("FuelUsage", "3", level);
    // The settings type picks the mode whose fields are filled, so it is set before the call.
    profile[pf::SettingsType].Set(kModeRaceWeekend);

    profile.ApplyDifficultyLimits(false);

    const int m = kModeRaceWeekend;
    EXPECT_EQ(profile.Mode(pf::RaceLaps, m).Get(), 7);
    EXPECT_EQ(profile.Mode(pf::RaceTime, m).Get(), 120); // clamped
    EXPECT_EQ(profile.Mode(pf::Opponents, m).Get(), 11);
    EXPECT_EQ(profile.Mode(pf::Weather, m).GetNumber(), 3);
    // The gearbox setting is read without a mode, unlike the session fields around it.
    EXPECT_EQ(profile[pf::ShiftMode].Get(), 1);
    EXPECT_FALSE(profile.Mode(pf::RunSecondRace, m).Get());
    EXPECT_EQ(profile.Mode(pf::StartMode, m).Get(), 1);
    EXPECT_EQ(profile.Mode(pf::FlagRules, m).GetNumber(), 2);
    EXPECT_FALSE(profile.Mode(pf::FullCourseYellows, m).Get()); // its range is 0..0
    EXPECT_EQ(profile.Mode(pf::FuelConsumptionMultiplier, m).Get(), 3);
    // Other modes keep theirs.
    EXPECT_EQ(profile.Mode(pf::RaceLaps, kModeChampionship).Get(), 5);
    // The level asked for 11 opponents, but only for the race weekend, so the championship still
    // has its default of 19.
    EXPECT_EQ(profile.Mode(pf::Opponents, kModeChampionship).Get(), 19);
}

TEST_F(DifficultyTest, TimeTrialLevelSetsOnlyWeatherAndGearbox)
{
    ConfigNode* level = AddFirstLevel();
    // The lap count is the control entry: it is present in the level, yet the time trial keeps its
    // 5 laps.
    Add("NumOfLaps", "7", level);
    Add("Weather", "2", level);
    Add("AutoGearbox", "0", level);
    profile[pf::SettingsType].Set(kModeTimeTrial);

    profile.ApplyDifficultyLimits(false);

    EXPECT_EQ(profile.Mode(pf::RaceLaps, kModeTimeTrial).Get(), 5);
    EXPECT_EQ(profile.Mode(pf::Weather, kModeTimeTrial).GetNumber(), 2);
    EXPECT_EQ(profile[pf::ShiftMode].Get(), 0);
}

TEST_F(DifficultyTest, AidBlocksSetTheActiveAidsAndLaterBlocksWin)
{
    // Three blocks overlap here. "Assist" holds the general values, and each digital block names
    // one aid, so the result shows which blocks were applied.
    ConfigNode* level = AddFirstLevel();
    ConfigNode* assist = Add("Assist", "", level);
    Add("ThrottleControl", "0", assist);
    Add("StabilityControl", "0", assist);
    Add("Autopit", "0", assist);
    Add("ThrottleControl", "1", Add("DigitalThrottleAssist", "", level));
    // "Assist" doesn't name this aid. Its active level therefore stays at the player's 2 unless
    // the digital steering block brings it to 1.
    Add("AntilockBrakes", "1", Add("DigitalSteerAssist", "", level));
    ControlSet* mouseSet = ControlSetManager::Instance().CreateNew("Mouse");
    mouseSet->mouseSteering.Set(true);

    // In these rows kind 2 stands for an analogue control, while 0 for the throttle and 1 for the
    // steering count as digital.
    struct Case {
        int throttleKind;
        int steeringKind;
        bool mouseSteering;
        int throttle;
        int antilock;
    };
    const Case cases[] = {
        {2, 2, false, 0, 2}, // analogue: only "Assist"
        {0, 2, false, 1, 2}, // digital throttle block wins over "Assist"
        {2, 1, false, 0, 1}, // digital steering
        {2, 1, true, 0, 2},  // steering with the mouse is not digital
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttleKind << " " << c.steeringKind << " " << c.mouseSteering);
        HWInput::GetControl(pf::kCtlAccelerate).kind = c.throttleKind;
        HWInput::GetControl(pf::kCtlSteerLeft).kind = c.steeringKind;
        // Rows without mouse steering pass null, so the control set of another row can't carry
        // over.
        profile.SetControlSet(c.mouseSteering ? mouseSet : nullptr);
        // With false only the active aids change. The profile can then be reused for the next row
        // without a reset.
        profile.ApplyDifficultyPreset(false);
        EXPECT_EQ(profile.activeAids.throttleControl, c.throttle);
        EXPECT_EQ(profile.activeAids.antilockBrakes, c.antilock);
        // Neither digital block names this aid, so the 0 from "Assist" holds in every row.
        EXPECT_EQ(profile.activeAids.stabilityControl, 0);
        EXPECT_EQ(profile.activeAids.autopit, 0);
        // Without write-back the player's own levels stay.
        EXPECT_EQ(profile.OfCurrentMode(pf::ThrottleControl).GetNumber(), 2);
        // The player's own level is still 1 although the active one is 0. The two are separate
        // stores.
        EXPECT_EQ(profile.OfCurrentMode(pf::StabilityControl).GetNumber(), 1);
    }
}

TEST_F(DifficultyTest, WriteBackStoresTheActiveAidsExceptAutopit)
{
    ConfigNode* assist = Add("Assist", "", AddFirstLevel());
    Add("ThrottleControl", "0", assist);
    Add("StabilityControl", "0", assist);
    Add("Invulnerability", "1", assist);
    // The value lies above the aid's range, to show that storing it in the profile limits it.
    Add("AntilockBrakes", "7", assist);
    Add("Autopit", "0", assist);
    HWInput::GetControl(pf::kCtlAccelerate).kind = 2;
    HWInput::GetControl(pf::kCtlSteerLeft).kind = 2;

    // True copies the active aids back into the player's own settings after the blocks are
    // applied.
    profile.ApplyDifficultyPreset(true);

    EXPECT_EQ(profile.OfCurrentMode(pf::ThrottleControl).GetNumber(), 0);
    EXPECT_EQ(profile.OfCurrentMode(pf::StabilityControl).GetNumber(), 0);
    EXPECT_EQ(profile.OfCurrentMode(pf::AntilockBrakes).GetNumber(), 2); // clamped to its range
    EXPECT_EQ(profile[pf::Invulnerability].Get(), 1);
    // Autopit is the exception: the active value becomes 0 as the level says, but the stored
    // setting keeps its 1.
    EXPECT_EQ(profile[pf::Autopit].Get(), 1);
    EXPECT_EQ(profile.activeAids.autopit, 0);
    // Only the current mode's block entries change.
    EXPECT_EQ(profile.Mode(pf::ThrottleControl, kModeQuickRace).GetNumber(), 2);
}

TEST_F(DifficultyTest, CustomLevelKeepsThePlayersOwnAids)
{
    ConfigNode* levels = Add("Difficulty");
    // Levels are found by position, so three others have to stand before "Custom" for it to be the
    // one the custom difficulty selects.
    for (const char* name : {"Novice", "SemiPro", "Pro"})
        Add(name, "", levels);
    Add("ThrottleControl", "0", Add("Assist", "", Add("Custom", "", levels)));
    // The value 1 differs from the level's 0 and from the default 2, so taking either of them by
    // mistake would show.
    profile.OfCurrentMode(pf::ThrottleControl).Set(1);
    // Choosing a level also refreshes the active aids, which is why they can be checked before any
    // preset is applied.
    profile.SetDifficulty(kDifficultyCustom);
    EXPECT_EQ(profile.activeAids.throttleControl, 1);
    // Even with write-back the "Assist" block under "Custom" is passed over, so the player's 1
    // survives.
    profile.ApplyDifficultyPreset(true);
    EXPECT_EQ(profile.OfCurrentMode(pf::ThrottleControl).GetNumber(), 1);
}

TEST_F(DifficultyTest, SetDifficultyClampsTheLevelAndResetsDifficulty)
{
    // Any value other than 2 would do. It shows that choosing a level sets this separate setting
    // back to 2.
    profile[pf::Difficulty].Set(4);
    // Out-of-range levels go to the nearest end: 9 becomes the custom level and -4 becomes the
    // novice level.
    profile.SetDifficulty(9);
    EXPECT_EQ(profile.GetCurrentModeBlock(), kDifficultyCustom);
    EXPECT_EQ(profile[pf::Difficulty].Get(), 2);
    profile.SetDifficulty(-4);
    EXPECT_EQ(profile.GetCurrentModeBlock(), kDifficultyNovice);
}

TEST_F(DifficultyTest, DifficultyTextGivesLevelNamesAndDescriptionLines)
{
    ConfigNode* novice = AddFirstLevel("Novice");
    ConfigNode* lines = Add("SettingText", "", novice);
    Add("Line", "Every aid on", lines);
    Add("Line", "Slow opponents", lines);
    // The second level has to join the existing section. A new "Difficulty" section would not make
    // it level 1.
    Add("SemiPro", "", gGameDatabase.Find("Difficulty"));

    // The first argument is the level, with -1 for the current one. The second is 0 for the name
    // and counts the description lines from 1.
    EXPECT_STREQ(profile.GetDifficultyText(-1, 0), "Novice");
    EXPECT_STREQ(profile.GetDifficultyText(-1, 1), "Every aid on");
    EXPECT_STREQ(profile.GetDifficultyText(-1, 2), "Slow opponents");
    // Past the last line the result is null, so a caller can read lines until it gets null. A
    // level that doesn't exist gives null even for its name.
    EXPECT_EQ(profile.GetDifficultyText(-1, 3), nullptr);
    EXPECT_STREQ(profile.GetDifficultyText(1, 0), "SemiPro");
    EXPECT_EQ(profile.GetDifficultyText(1, 1), nullptr);
    EXPECT_EQ(profile.GetDifficultyText(2, 0), nullptr);
    // Asking for another level's text leaves the mode's level as it was.
    EXPECT_EQ(profile.GetCurrentModeBlock(), kDifficultyNovice);
}

TEST_F(DifficultyTest, MultiplayerAidsFollowTheServersMask)
{
    // The mask is consulted only in multiplayer, so the mode has to be set first.
    profile[pf::SettingsType].Set(kModeMultiplayer);
    profile[pf::MultiAllowedAids].Set(5); // aids 0 and 2
    struct Case {
        int aid;
        int expected;
    };
    // In binary 5 is 101, so aids 0 and 2 give their levels while 1, 3 and 11 give 0. The numbers
    // -1 and 40 have no bit in the 32-bit mask and also give 0.
    const Case cases[] = {{0, 2}, {1, 0}, {2, 1}, {11, 0}, {3, 0}, {-1, 0}, {40, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(profile.GetDrivingAid(c.aid), c.expected) << "aid " << c.aid;

    // Starting from 5, setting bit 11 adds 0x800, clearing bit 0 leaves 4 of the old mask, and
    // setting bit 31 adds 0x80000000, which gives 0x80000804.
    profile.SetMultiplayerAidAllowed(kAidDriftControl, true);
    profile.SetMultiplayerAidAllowed(kAidThrottleControl, false);
    profile.SetMultiplayerAidAllowed(31, true);
    profile.SetMultiplayerAidAllowed(40, true); // no such bit: ignored
    EXPECT_EQ(profile.GetDrivingAid(kAidDriftControl), 2);
    EXPECT_EQ(profile.GetDrivingAid(kAidThrottleControl), 0);
    EXPECT_EQ(profile.GetDrivingAid(31), 1);
    // Bit 31 is the sign bit of the stored integer, so the comparison is made on the unsigned
    // value.
    EXPECT_EQ(static_cast<uint32_t>(profile[pf::MultiAllowedAids].Get()), 0x80000804u);
}

TEST_F(DifficultyTest, AidMaskIsOnlyChangedInMultiplayer)
{
    profile.SetMultiplayerAidAllowed(kAidThrottleControl, false);
    // The default -1 has all 32 bits set, so a single cleared bit would already change it.
    EXPECT_EQ(profile[pf::MultiAllowedAids].Get(), -1);
}

TEST_F(DifficultyTest, DrivingAidsOutsideMultiplayerAreTheActiveValues)
{
    // No preset is applied in this test, so the active values have to be filled first.
    profile.CopyActiveAids();
    struct Case {
        int aid;
        int drivingAid;
        int activeAid;
    };
    // The two getters agree for the aids up to 11 listed here. They part at number 12, where one
    // gives 12 and the other 1.
    const Case cases[] = {
        {kAidThrottleControl, 2, 2}, {kAidAntilockBrakes, 2, 2}, {kAidStabilityControl, 1, 1},
        {kAidAutopit, 1, 1},         {kAidDriftControl, 0, 0},   {3, 1, 1},
        {4, 1, 1},                   {kAidSteeringHelp, 0, 0},   {12, 12, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile.GetDrivingAid(c.aid), c.drivingAid) << "aid " << c.aid;
        EXPECT_EQ(profile.GetActiveDrivingAid(c.aid), c.activeAid) << "aid " << c.aid;
    }
}

TEST_F(DifficultyTest, AidLimitIsLoweredToThePlayersOwnLevelUnlessRaised)
{
    Add("StabilityControl", "2", Add("Assist", "", AddFirstLevel()));
    profile.ApplyDifficultyPreset(false);
    // The test needs the active level above the player's own. These checks stop it early if the
    // preset did not produce 2 against 1.
    ASSERT_EQ(profile.activeAids.stabilityControl, 2);
    ASSERT_EQ(profile.OfCurrentMode(pf::StabilityControl).GetNumber(), 1);

    // The start value is no possible level, so a call that failed to write through the pointer
    // would be noticed.
    uint8_t level = 99;
    // Unraised, the limit is the lower of the active 2 and the player's 1. Raised, the active 2
    // stands. The pointer receives the same number as the return value.
    EXPECT_EQ(profile.GetAidLimit(kAidStabilityControl, &level, false), 1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(profile.GetAidLimit(kAidStabilityControl, &level, true), 2);
    EXPECT_EQ(level, 2);
    // The pointer may be null when only the returned limit is wanted.
    EXPECT_EQ(profile.GetAidLimit(kAidSteeringHelp, nullptr, true), 0);
    EXPECT_EQ(profile.GetAidLimit(kAidThrottleControl, nullptr, false), 0);
    EXPECT_EQ(profile.GetAidLimit(kAidThrottleControl, nullptr, true), 3);
}

TEST_F(DifficultyTest, QuickAndChampionshipPresetsFollowDifficulty)
{
    struct Case {
        int difficulty;
        int quickOpponents;
        int startingPos;
        float quickLength;
        bool distanceInLaps;
        int champOpponents;
        int champFlagRules;
        float champLength;
    };
    // Difficulty 5 keeps what the player had (the values set before the call).
    const Case cases[] = {
        {2, 5, 4, 0.3f, true, 5, 1, 0.33f},
        {3, 9, 7, 0.3f, true, 12, 2, 0.66f},
        {4, 13, 9, 1.0f, false, 24, 2, 1.0f},
        {5, 3, 1, 0.2f, false, 3, 0, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difficulty);
        profile.Reset();
        profile[pf::Difficulty].Set(c.difficulty);
        // These start values differ from the presets of levels 2 to 4, except the false that level
        // 4 also sets. They equal the row for level 5, where nothing may be overwritten.
        profile[pf::RaceDistanceInLaps].Set(false);
        profile[pf::QuickRaceStartingPos].Set(1);
        for (int mode : {kModeQuickRace, kModeChampionship}) {
            profile.Mode(pf::Opponents, mode).Set(3);
            profile.Mode(pf::RaceLength, mode).Set(0.2f);
            profile.Mode(pf::FlagRules, mode).Set(0);
        }

        // One call sets both modes, whichever mode was current before.
        profile.ApplyQuickAndChampionshipDifficulty();

        EXPECT_EQ(profile.Mode(pf::Opponents, kModeQuickRace).Get(), c.quickOpponents);
        EXPECT_EQ(profile[pf::QuickRaceStartingPos].Get(), c.startingPos);
        EXPECT_FLOAT_EQ(profile.Mode(pf::RaceLength, kModeQuickRace).Get(), c.quickLength);
        EXPECT_EQ(profile[pf::RaceDistanceInLaps].Get(), c.distanceInLaps);
        EXPECT_EQ(profile.Mode(pf::Opponents, kModeChampionship).Get(), c.champOpponents);
        EXPECT_EQ(profile.Mode(pf::FlagRules, kModeChampionship).GetNumber(), c.champFlagRules);
        EXPECT_FLOAT_EQ(profile.Mode(pf::RaceLength, kModeChampionship).Get(), c.champLength);
        // These two values belong to the presets below level 5 and are not checked for level 5,
        // which keeps the player's settings.
        if (c.difficulty < 5) {
            EXPECT_EQ(profile.Mode(pf::RaceTime, kModeQuickRace).Get(), 120);
            EXPECT_EQ(profile.Mode(pf::FuelConsumptionMultiplier, kModeChampionship).Get(), 0);
        }
        // Every level: the quick race without recon and grid walk, chosen as the mode.
        EXPECT_EQ(profile.Mode(pf::Reconnaissance, kModeQuickRace).Get(), 0);
        EXPECT_EQ(profile.Mode(pf::GridWalkthrough, kModeQuickRace).Get(), 0);
        EXPECT_EQ(profile.GetGameMode(), kModeQuickRace);
        // With an empty database this is the default 70 stored as 80, the lower end of the
        // strength's range.
        EXPECT_EQ(profile[pf::AIDriverStrength].Get(), 80);
        // The race weekend is no part of the presets.
        EXPECT_EQ(profile.Mode(pf::Opponents, kModeRaceWeekend).Get(), 19);
    }
}

TEST_F(DifficultyTest, QuickPresetTakesTheDatabaseStrengthBeforeTheLevels)
{
    ConfigNode* level = Add("Novice", "", Add("Difficulty"));
    // With no top-level entry the level's own strength is used.
    Add("AIStrength", "95", level);
    profile.ApplyQuickAndChampionshipDifficulty();
    EXPECT_EQ(profile[pf::AIDriverStrength].Get(), 95);

    Add("AIStrength", "100");
    // The database is read again on each call, so the entry added in between counts, and its 100
    // is taken over the level's 95.
    profile.ApplyQuickAndChampionshipDifficulty();
    EXPECT_EQ(profile[pf::AIDriverStrength].Get(), 100);
}

} // namespace
