// The multiplayer settings summary, the online game's rules and the session start texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/settingsummary.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "NetCommon/GameRecords.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

class SettingSummaryTest : public testing_support::ProgramTest {
protected:
    template <class T>
    std::unique_ptr<T> Make(const char* typeName)
    {
        std::unique_ptr<Options_BaseGizmo> gizmo(screens_.CreateGizmo(typeName));
        T* typed = dynamic_cast<T*>(gizmo.get());
        EXPECT_NE(typed, nullptr) << typeName;
        if (typed)
            gizmo.release();
        return std::unique_ptr<T>(typed);
    }

    AppOptions screens_;
};

TEST_F(SettingSummaryTest, MultiplayerSummaryShowsTheHostsValues)
{
    gPlayerFile[pf::SettingsType].SetClamped(kModeMultiplayer);
    gPlayerFile[pf::MultiAllowedAids].SetClamped(1 << 2); // stability only
    auto& file = gPlayerFile;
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
        auto summary = Make<Options_MultiplayerSettings>(c.name);
        ASSERT_NE(summary, nullptr);
        summary->Update();
        EXPECT_STREQ(summary->GetValueText(), c.value);
    }
}

TEST_F(SettingSummaryTest, OnlineRulesShowTheLobbyEntrysValues)
{
    Dictionary::Add("laps", "Runden");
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
        GameInfo game;
        if (c.set)
            c.set(game);
        auto rules = Make<Options_OnlineRules>(c.name);
        ASSERT_NE(rules, nullptr);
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
    rules->Update(); // no game list, no lobby entry
    EXPECT_STREQ(rules->GetValueText(), "LAN");
}

TEST_F(SettingSummaryTest, SessionStartReadsTwelveHourTimeAfterTheDay)
{
    Dictionary::Add("Saturday", "Samstag");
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
    ConfigNode* scoring = gGameDatabase.AddNode("DefaultScoring", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("QualifyStart", "14:0:0", "Test.gdb", scoring);
    gGameDatabase.AddNode("QualifyDay", "Friday", "Test.gdb", scoring);
    gGameDatabase.AddNode("Race1Day", "Sunday", "Test.gdb", scoring);

    auto qualify = Make<Options_TextValueSessionInfo>("APP_Text Qualify1");
    auto race = Make<Options_TextValueSessionInfo>("APP_Text Race");
    ASSERT_NE(qualify, nullptr);
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(qualify->GetSessionKind(), 3);
    race->SetCaption1Text("MENU TEXT");
    qualify->OnPageEnter();
    race->OnPageEnter();
    EXPECT_STREQ(qualify->GetCaption1().GetText(), "Friday - 2:00pm");
    // Without a start time the text stays as the menu file gave it.
    EXPECT_STREQ(race->GetCaption1().GetText(), "MENU TEXT");
}

} // namespace
