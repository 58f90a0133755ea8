// The multiplayer settings summary, the online game's rules, the session start texts and
// the weather, session and distance texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/sessiontexts.h"
#include "App/Source/Menu/settingsummary.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "NetCommon/GameRecords.h"
#include "AppOptionsTestSupport.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// The tests build their gizmos with Make from the type name a menu file would use, and assert that
// the result is not null before they use it.
class SettingSummaryTest : public app_options_test::AppOptionsTest {};

TEST_F(SettingSummaryTest, MultiplayerSummaryShowsTheHostsValues)
{
    gPlayerFile[pf::SettingsType].SetClamped(kModeMultiplayer);
    // One bit stands for each aid. With bit 2 alone set, the mask is 4: stability reads "Allowed",
    // while throttle and pitlane read "Disallowed".
    gPlayerFile[pf::MultiAllowedAids].SetClamped(1 << 2); // stability only
    auto& file = gPlayerFile;
    // The setters are lambdas without captures, so they fit a plain function pointer; nullptr
    // leaves the file as it is. The rows share one player file, so what a row stores is still
    // there for the rows after it. Multipliers have words for the low values, 0 being "OFF" and 1
    // "Normal", and a figure such as "4x" above.
    const struct {
        const char* name;
        void (*set)(PlayerFile&);
        const char* value;
    } kCases[] = {
        {"APP_TextValue_MPSetting_StabilityAssist", nullptr, "Allowed"},
        {"APP_TextValue_MPSetting_ThrottleAssist", nullptr, "Disallowed"},
        {"APP_TextValue_MPSetting_PitlaneAssist", nullptr, "Disallowed"},
        {"APP_TextValue_MPSetting_AIDriverStrength", nullptr, "---"},
        {"APP_TextValue_MPSetting_TyreWear",
         [](PlayerFile& f) { f.Mode(pf::TireWearMultiplier, kModeMultiplayer).SetClamped(1); }, "Normal"},
        {"APP_TextValue_MPSetting_TyreWear",
         [](PlayerFile& f) { f.Mode(pf::TireWearMultiplier, kModeMultiplayer).SetClamped(4); }, "4x"},
        {"APP_TextValue_MPSetting_FuelUsage",
         [](PlayerFile& f) { f.Mode(pf::FuelConsumptionMultiplier, kModeMultiplayer).SetClamped(0); }, "OFF"},
        {"APP_TextValue_MPSetting_FlagRules",
         [](PlayerFile& f) { f.Mode(pf::FlagRules, kModeMultiplayer).Set(5); }, "Full"},
        {"APP_TextValue_MPSetting_MechanicalFailures",
         [](PlayerFile& f) { f.Mode(pf::FailureRate, kModeMultiplayer).Set(2); }, "Season"},
        {"APP_TextValue_MPSetting_DamageMultiplier",
         [](PlayerFile& f) { f.Mode(pf::DamageMultiplier, kModeMultiplayer).SetClamped(50); }, "50%"},
        {"APP_TextValue_MPSetting_Num_AI",
         [](PlayerFile& f) { f.Mode(pf::Opponents, kModeMultiplayer).SetClamped(7); }, "7"},
        {"APP_TextValue_MPSetting_WeatherCondition",
         [](PlayerFile& f) { f.Mode(pf::Weather, kModeMultiplayer).Set(3); }, "Monsoon"},
        {"APP_TextValue_MPSetting_RaceLength",
         [](PlayerFile& f) { f.Mode(pf::RaceLength, kModeMultiplayer).SetClamped(0.5f); }, "50%"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        if (c.set)
            c.set(file);
        // A new gizmo for each row means that no text can be left over from the row before; Update
        // then fills in the value.
        auto summary = Make<Options_MultiplayerSettings>(c.name);
        ASSERT_NE(summary, nullptr);
        summary->Update();
        EXPECT_STREQ(summary->GetValueText(), c.value);
    }
}

TEST_F(SettingSummaryTest, OnlineRulesShowTheLobbyEntrysValues)
{
    // The entry shows that the unit is translated: 12 laps must read "12 Runden".
    Dictionary::Add("laps", "Runden");
    // A race length above 0 is shown as hours and minutes, 90 becoming 1:30; at 0 the number of
    // laps is shown instead. Values outside the known choices end differently by rule: weather 7
    // gives "...", connection type 5 gives "Unknown" and failure rate 9 gives an empty text.
    const struct {
        const char* name;
        void (*set)(GameInfo&);
        const char* value;
    } kCases[] = {
        {"APP_TextValue_online_Rules_RaceLength", [](GameInfo& g) { g.raceLength = 90; }, "1:30"},
        {"APP_TextValue_online_Rules_RaceLength", [](GameInfo& g) { g.raceLength = 0, g.raceLaps = 12; }, "12 Runden"},
        {"APP_TextValue_online_Rules_Collisions", nullptr, "..."},
        {"APP_TextValue_Online_Rules_DataRate", [](GameInfo& g) { g.connectionType = 3; }, "Cable/DSL"},
        {"APP_TextValue_Online_Rules_DataRate", [](GameInfo& g) { g.connectionType = 5; }, "Unknown"},
        {"APP_TextValue_Online_Rules_WeatherCondition", [](GameInfo& g) { g.weather = 0; }, "Changeable"},
        {"APP_TextValue_Online_Rules_WeatherCondition", [](GameInfo& g) { g.weather = 7; }, "..."},
        {"APP_TextValue_Online_Rules_TyreWear", [](GameInfo& g) { g.tyreWear = 1; }, "Normal"},
        {"APP_TextValue_Online_Rules_FuelUsage", [](GameInfo& g) { g.fuelUse = 255; }, "255x"},
        {"APP_TextValue_Online_Rules_FlagRules", [](GameInfo& g) { g.flagRules = 5; }, "Full"},
        {"APP_TextValue_Online_Rules_FlagRules", [](GameInfo& g) { g.flagRules = 1; }, "Black Only"},
        {"APP_TextValue_Online_Rules_MechanicalFailures", [](GameInfo& g) { g.failures = 0; }, "OFF"},
        // A failure rate no choice names shows nothing rather than a neighbour's text.
        {"APP_TextValue_Online_Rules_MechanicalFailures", [](GameInfo& g) { g.failures = 9; }, ""},
        {"APP_TextValue_Online_Rules_SpinAssist", nullptr, "Allowed"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        // The game is new for each row, so a row depends on its own setter and the defaults of
        // GameInfo, and the order of the rows does not matter.
        GameInfo game;
        if (c.set)
            c.set(game);
        auto rules = Make<Options_OnlineRules>(c.name);
        ASSERT_NE(rules, nullptr);
        // Show takes the values straight from the game passed in, so the rules can be tested
        // without a lobby.
        rules->Show(game);
        EXPECT_STREQ(rules->GetValueText(), c.value);
    }
}

TEST_F(SettingSummaryTest, OnlineRulesKeepTheirTextWhileNoGameIsSelected)
{
    auto rules = Make<Options_OnlineRules>("APP_TextValue_Online_Rules_DataRate");
    ASSERT_NE(rules, nullptr);
    GameInfo game;
    game.connectionType = 4;
    rules->Show(game);
    // Update would look for the selected game. Finding none, it must leave the "LAN" that Show
    // wrote and not blank it.
    rules->Update(); // no game list, no lobby entry
    EXPECT_STREQ(rules->GetValueText(), "LAN");
}

TEST_F(SettingSummaryTest, SessionStartReadsTwelveHourTimeAfterTheDay)
{
    // The day goes through the dictionary, so the expected texts start with the translated name.
    Dictionary::Add("Saturday", "Samstag");
    // Hour 0 reads as 12 am, 12 stays 12 pm, and from 13 on 12 is taken off, so 13:5 becomes
    // 1:05pm. Minutes are padded to two digits and seconds are dropped without rounding up, which
    // keeps 23:59:59.5 at 11:59pm. Text that holds no time counts as 0:0.
    const struct {
        const char* start;
        const char* text;
    } kCases[] = {
        {"12:30:0", "Samstag - 12:30pm"}, {"9:7:0", "Samstag - 9:07am"},  {"0:0:0", "Samstag - 12:00am"},
        {"13:5:0", "Samstag - 1:05pm"},   {"23:59:59.5", "Samstag - 11:59pm"}, {"nonsense", "Samstag - 12:00am"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Options_TextValueSessionInfo::FormatStart("Saturday", c.start), c.text) << c.start;
    // A day name longer than its 31 characters is cut.
    EXPECT_EQ(Options_TextValueSessionInfo::FormatStart(std::string(40, 'D').c_str(), "8:0:0"),
              std::string(31, 'D') + " - 8:00am");
}

TEST_F(SettingSummaryTest, SessionStartComesFromTheScoringKeysOfItsSession)
{
    // The scoring keys are added as children of this node, not at the top level. Race 1 gets a day
    // but no start time, which sets up the last check of the test.
    ConfigNode* scoring = gGameDatabase.AddNode("DefaultScoring", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("QualifyStart", "14:0:0", "Test.gdb", scoring);
    gGameDatabase.AddNode("QualifyDay", "Friday", "Test.gdb", scoring);
    gGameDatabase.AddNode("Race1Day", "Sunday", "Test.gdb", scoring);

    auto qualify = Make<Options_TextValueSessionInfo>("APP_Text Qualify1");
    auto race = Make<Options_TextValueSessionInfo>("APP_Text Race");
    ASSERT_NE(qualify, nullptr);
    ASSERT_NE(race, nullptr);
    // The session kind follows from the type name, and it decides which keys are read: here
    // QualifyStart and QualifyDay.
    EXPECT_EQ(qualify->GetSessionKind(), 3);
    // The text is set before the page is entered, so that it can be seen to survive.
    race->SetCaption1Text("MENU TEXT");
    // The start text is made on entering the page, with no Update: 14:0:0 on Friday becomes
    // "Friday - 2:00pm".
    qualify->OnPageEnter();
    race->OnPageEnter();
    EXPECT_STREQ(qualify->GetCaption1().GetText(), "Friday - 2:00pm");
    // Without a start time the text stays as the menu file gave it.
    EXPECT_STREQ(race->GetCaption1().GetText(), "MENU TEXT");
}

TEST_F(SettingSummaryTest, TemperaturesFollowTheUnitsAndWetnessItsLevels)
{
    // The flag asks for Fahrenheit: 20 * 9 / 5 + 32 = 68.
    EXPECT_EQ(session_text::Temperature(20.0f, true), "68 F.");
    EXPECT_EQ(session_text::Temperature(20.0f, false), "20 C.");
    // -0.6 is rounded to -1; cutting off the fraction would give 0.
    EXPECT_EQ(session_text::Temperature(-0.6f, false), "-1 C.");

    auto condition = Make<Options_TextValueWeatherTrackCondition>("APP_TextValue_WeatherTrackCondition");
    auto wetness = Make<Options_TextValueWeatherTrackCond>("App_TextValue_TrackWetness");
    ASSERT_NE(condition, nullptr);
    ASSERT_NE(wetness, nullptr);
    condition->Init();
    // The rows fit the mean of the wetness on and off the path. 0.0 and 0.7 give 0.35, which is
    // still "Damp", while 0.36 is "Wet"; 0.75 is the last "Wet" value, and 1.0 with 0.52 gives
    // 0.76, "Flooded". Two gizmo classes show these levels and must agree on every row.
    const struct {
        float onPath, offPath;
        const char* shown;
    } kCases[] = {{0.05f, 0.05f, "Dry"}, {0.0f, 0.7f, "Damp"}, {0.36f, 0.36f, "Wet"},
                  {0.75f, 0.75f, "Wet"}, {0.76f, 0.76f, "Flooded"}, {1.0f, 0.52f, "Flooded"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.shown);
        // The wetness is static and shared by both gizmos, so it is set before either is updated.
        Weather::onPathWetness = c.onPath;
        Weather::offPathWetness = c.offPath;
        condition->Update();
        wetness->Update();
        EXPECT_STREQ(condition->GetCaption1().GetText(), c.shown);
        EXPECT_STREQ(wetness->GetCaption1().GetText(), c.shown);
    }

    // The track is 20 degrees while wet, 27 while dry.
    gPlayerFile[pf::MeasurementUnits].SetClamped(0);
    auto track = Make<Options_TextValueWeatherTrackTemp>("APP_TextValue_WeatherTrackTemp");
    ASSERT_NE(track, nullptr);
    // The wetness is still that of the last row above, 1.0 and 0.52, so the track counts as wet
    // here. Weather::Reset then dries it, and the next Update reads 27 degrees; swapping the two
    // checks would break both.
    track->Update();
    EXPECT_STREQ(track->GetCaption1().GetText(), "20 C.");
    Weather::Reset();
    track->Update();
    EXPECT_STREQ(track->GetCaption1().GetText(), "27 C.");

    // The weather now and to come, without a forecast: no cloud is dry, light rain under
    // cloud is raining, heavy rain a monsoon.
    auto now = Make<Options_TextValueWeatherConditions>("APP_TextValue_WeatherCurrent");
    auto coming = Make<Options_TextValueWeatherConditions>("APP_TextValue_WeatherProjected");
    ASSERT_NE(now, nullptr);
    ASSERT_NE(coming, nullptr);
    now->Init();
    coming->Init();
    // With no forecast to go by, the text for the weather to come must match the one for the
    // present sky on every row.
    const struct {
        float cloud, rain;
        const char* shown;
    } kSkies[] = {{0.0f, 0.0f, "Dry"}, {0.5f, 0.2f, "Raining"}, {1.0f, 0.8f, "Monsoon"}};
    for (const auto& sky : kSkies) {
        SCOPED_TRACE(sky.shown);
        Weather::cloud = sky.cloud;
        Weather::rain = sky.rain;
        now->Update();
        coming->Update();
        EXPECT_STREQ(now->GetCaption1().GetText(), sky.shown);
        EXPECT_STREQ(coming->GetCaption1().GetText(), sky.shown);
    }
}

TEST_F(SettingSummaryTest, SessionNameFollowsTheModeThenTheSessionKind)
{
    auto session = Make<Options_TextValueCurrentSession>("APP_TextValue_CurrentSession");
    ASSERT_NE(session, nullptr);
    // Arcade and time trial have a name of their own whatever the session kind; quick race goes by
    // the kind. The last row needs the row before it, because kind 9 keeps the "SECOND RACE"
    // already shown by the same gizmo. In the arcade name, the space after \x99 ends the hex
    // escape; without it the E of EXTREME would be read as one more hex digit.
    const struct {
        int mode;
        int32_t kind;
        const char* shown;
    } kCases[] = {
        {kModeArcade, kSessionRace1, "Q-DASH\x99 EXTREME"},
        {kModeTimeTrial, kSessionRace1, "TIME ATTACK"},
        {kModeQuickRace, kSessionQualify2, "QUALIFYING 2"},
        {kModeQuickRace, kSessionRace2, "SECOND RACE"},
        {kModeQuickRace, 9, "SECOND RACE"}, // an unknown kind leaves the text
    };
    for (const auto& c : kCases) {
        gPlayerFile[pf::SettingsType].SetClamped(c.mode);
        gGame.SetSessionType(c.kind);
        session->Update();
        EXPECT_STREQ(session->GetCaption1().GetText(), c.shown) << c.mode << " " << c.kind;
    }
}

TEST_F(SettingSummaryTest, RaceDistanceShowsLapsOrTimeOfTheCurrentMode)
{
    // The label for time has a translation and the one for laps has none, so the second text below
    // stays in English.
    Dictionary::Add("Race Time:", "Renndauer:");
    auto laps = Make<Options_TextValueLaps>("APP_TextValue_TrackLaps");
    ASSERT_NE(laps, nullptr);
    gPlayerFile[pf::SettingsType].SetClamped(kModeQuickRace);
    // Time and laps are both stored, so RaceDistanceInLaps alone decides which is shown: 90 as
    // 1:30, or 12 laps.
    gPlayerFile.Mode(pf::RaceTime, kModeQuickRace).SetClamped(90);
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).SetClamped(12);
    gPlayerFile[pf::RaceDistanceInLaps].SetClamped(false);
    laps->Update();
    EXPECT_STREQ(laps->GetCaption1().GetText(), "Renndauer: 1:30");
    gPlayerFile[pf::RaceDistanceInLaps].SetClamped(true);
    laps->Update();
    EXPECT_STREQ(laps->GetCaption1().GetText(), "Race Laps: 12");
    // Practice has no race distance to show, so the text becomes empty although the laps flag is
    // still set.
    gPlayerFile[pf::SettingsType].SetClamped(kModePractice);
    laps->Update();
    EXPECT_STREQ(laps->GetCaption1().GetText(), "");

    // The mode is still practice at this point, yet the gizmo shows 9: it reads the quick-race
    // copy and not that of the current mode.
    gPlayerFile.Mode(pf::Opponents, kModeQuickRace).SetClamped(9);
    auto opponents = Make<Options_TextValueOpponents>("App_TextValue_QROpponents");
    ASSERT_NE(opponents, nullptr);
    opponents->Update();
    EXPECT_STREQ(opponents->GetCaption1().GetText(), "9");
}

TEST_F(SettingSummaryTest, ReplayTextsNameTheModeAndNoDriverWithoutAViewedCar)
{
    auto driver = Make<Options_ReplayText>("APP_TextValue_ReplayCurrentDriver");
    auto mode = Make<Options_ReplayText>("APP_TextValue_ReplayMode");
    auto split = Make<Options_ReplayText>("App_TextValue_MonitorSplit");
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(split, nullptr);
    // One class serves all three replay names; the type index tells which text an object is to
    // show.
    EXPECT_EQ(split->GetTypeIndex(), 690);
    // No car is being viewed, so there is no driver to name and the text is "---".
    driver->Update();
    EXPECT_STREQ(driver->GetCaption1().GetText(), "---");
    ReplayManager::SetMode(ReplayManager::kModePaused);
    mode->Update();
    EXPECT_STREQ(mode->GetCaption1().GetText(), "Stop");
    ReplayManager::SetMode(7);
    mode->Update();
    EXPECT_STREQ(mode->GetCaption1().GetText(), "Forward scan");
    // The replay mode was set through static calls and does not end with the gizmos, so the
    // viewing state is reset for the tests that follow.
    ReplayManager::ResetViewing();
}

TEST_F(SettingSummaryTest, NextSessionIsTheFirstOneTheModeRuns)
{
    auto next = Make<Options_TextValueNextSession>("App_TextValue_NextSession");
    ASSERT_NE(next, nullptr);
    gPlayerFile[pf::SettingsType].SetClamped(kModeRaceWeekend);
    // The optional sessions are all switched off first, so that the warm-up enabled next is the
    // one session left before the race.
    for (auto run : {pf::RunPractice2, pf::RunQualify, pf::RunQualify2, pf::RunWarmup})
        gPlayerFile.Mode(run, kModeRaceWeekend).SetClamped(false);
    gPlayerFile.Mode(pf::RunWarmup, kModeRaceWeekend).SetClamped(true);
    // The search starts after the current session and skips those that do not run, so practice 1,
    // qualifying and second qualifying all lead to "WARMUP". The race follows the warm-up without
    // a flag set here. Open practice and the second race have nothing after them and give "NONE".
    const struct {
        int32_t kind;
        const char* shown;
    } kCases[] = {{kSessionOpenPractice, "NONE"}, {kSessionPractice1, "WARMUP"}, {kSessionQualify, "WARMUP"},
                  {kSessionQualify2, "WARMUP"},    {kSessionWarmup, "RACE"},      {kSessionRace1, "SECOND RACE"},
                  {kSessionRace2, "NONE"}};
    for (const auto& c : kCases) {
        gGame.SetSessionType(c.kind);
        next->Update();
        EXPECT_STREQ(next->GetCaption1().GetText(), c.shown) << c.kind;
    }
    // An earlier session that runs comes first.
    gPlayerFile.Mode(pf::RunPractice2, kModeRaceWeekend).SetClamped(true);
    // From practice 1 both practice 2 and the warm-up now lie ahead, and the earlier one is shown.
    gGame.SetSessionType(kSessionPractice1);
    next->Update();
    EXPECT_STREQ(next->GetCaption1().GetText(), "PRACTICE 2");
}

TEST_F(SettingSummaryTest, GarageTextsShowTheSetupNameAndItsFigures)
{
    // The garage is one shared object, so it is reset here to get a known start and again at the
    // end to drop the figures written below.
    Garage::Instance().Reset();
    auto setup = Make<Options_TextValueDefaultGarageSetup>("APP_TextValue_FavoriteGarageSetup");
    auto value = Make<Options_TextValueGarageStatsData>("APP_TextValue_GarageCornering");
    auto heading = Make<Options_TextValueGarageStatsHeader>("APP_TextValue_GarageCorneringHeader");
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(heading, nullptr);
    setup->Update();
    EXPECT_STREQ(setup->GetCaption1().GetText(), "DEFAULT");
    // GetSetup returns a reference, so the writes go into the garage's own setup, where the gizmos
    // read them at Update.
    VehicleSetup& figures = Garage::Instance().GetSetup();
    // Slot 2 is cornering in both arrays, which ties the heading to its value. The sizeof limit
    // makes snprintf cut a text that is too long and still end it with a null character.
    std::snprintf(figures.figureLabels[2], sizeof figures.figureLabels[2], "Cornering");
    std::snprintf(figures.figureValues[2], sizeof figures.figureValues[2], "1.21 g");
    value->Update();
    heading->Update();
    EXPECT_STREQ(value->GetCaption1().GetText(), "1.21 g");
    EXPECT_STREQ(heading->GetCaption1().GetText(), "Cornering");
    Garage::Instance().Reset();
}

} // namespace
