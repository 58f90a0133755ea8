// The setting spin boxes of the option pages: their stepping, the copies of the per-mode
// settings they edit, the presets they reset, the lists of setting rows they join, and
// the track choice.
#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Menu/trackselect.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/unittexts.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Net/netcomm.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Screens whose unique gizmos are the settings lists a test puts on them.
class ListScreens : public tarn::test::TestScreens {
public:
    // Answers lookups from the map alone and returns null for an id that no test has entered, so a
    // box looking for its list finds one only where a test provides it.
    Options_BaseGizmo* GetGizmoById(int32_t id) override
    {
        auto found = lists.find(id);
        return found == lists.end() ? nullptr : found->second;
    }
    // Holds plain pointers to lists that the tests also place on a page; nothing is deleted
    // through this map.
    std::map<int32_t, Options_BaseGizmo*> lists;
};

// Sets up screens with two pages, OPTIONS being the current one, so that a test can place one box
// on the open page and another on a page that is not shown.
class SettingBoxesTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Never deleted through this pointer; TearDown ends the screens through
        // Options_Screens::Destroy.
        screens_ = new ListScreens();
        Options_Layer* layer = tarn::test::AddLayer(*screens_, "MAIN");
        options_ = tarn::test::AddPage(*screens_, layer, "OPTIONS");
        other_ = tarn::test::AddPage(*screens_, layer, "OTHER");
        screens_->GoToPage("OPTIONS", false);
    }

    void TearDown() override
    {
        // The screens go before the program state, since their boxes hold addresses inside the
        // player file.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // Puts a box on the given page, or on OPTIONS without one, and returns it with its own type so
    // that the test can call methods the base class lacks.
    template <typename Box>
    Box* Place(Box* box, Options_Page* page = nullptr)
    {
        // SetRect takes top, bottom, left and right, which makes the box 40 high and 256 wide.
        box->SetRect(100, 140, 100, 356);
        screens_->AddGizmoToPage(box, page ? page : options_);
        return box;
    }

    // Writes the mode straight into the player file. A box that depends on the mode notices the
    // change at its next Update or page entry.
    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }
    static std::string Text(const Options_TextInputBox* box) { return box->GetText(); }

    ListScreens* screens_ = nullptr;
    Options_Page* options_ = nullptr;
    Options_Page* other_ = nullptr;
};

// StepValue takes 1 for a step up and 0 for a step down. With two values either step flips the
// setting, while a longer range stops at both ends.
TEST_F(SettingBoxesTest, TwoValuedBoxesWrapLongerOnesStopAtTheirEndsAndSyncPullsValuesIntoRange)
{
    // The boxes keep the addresses of these locals, so a step writes straight into them and a
    // value written here is seen by the box.
    int32_t twoValued = 0, threeValued = 2;
    auto* onOff = Place(new Options_PlainSettingSpinBox(1, &twoValued, 0, 1, {"OFF", "On"}));
    auto* rules = Place(new Options_PlainSettingSpinBox(2, &threeValued, 0, 2, {"None", "Black Only", "Full"}));
    onOff->StepValue(1);
    EXPECT_EQ(twoValued, 1);
    EXPECT_EQ(Text(onOff), "On");
    onOff->StepValue(1);
    EXPECT_EQ(twoValued, 0);
    onOff->StepValue(0);
    EXPECT_EQ(twoValued, 1);
    rules->StepValue(1);
    EXPECT_EQ(threeValued, 2);
    threeValued = 0;
    rules->StepValue(0);
    EXPECT_EQ(threeValued, 0);

    // Written from outside beyond the range: the next frame's sync pulls it back.
    threeValued = 9;
    rules->Update();
    // The sync corrects the bound variable itself and not just the text: 9 becomes 2, and -4
    // becomes 0 further down.
    EXPECT_EQ(threeValued, 2);
    EXPECT_EQ(Text(rules), "Full");
    threeValued = -4;
    rules->Update();
    EXPECT_EQ(threeValued, 0);

    // A value without a label shows an empty text; an over-long label is cut.
    int32_t other = 1;
    // The long string lives only until this statement ends, so the box needs its own copy of the
    // label for the later check. Only value 0 has a label here; 1 to 3 have none.
    auto* unlabelled = Place(new Options_PlainSettingSpinBox(3, &other, 0, 3, {std::string(80, 'x').c_str()}));
    unlabelled->Update();
    EXPECT_EQ(Text(unlabelled), "");
    other = 0;
    unlabelled->Update();
    // Of the 80 characters 63 are kept.
    EXPECT_EQ(Text(unlabelled), std::string(63, 'x'));
}

// These boxes edit one of several per-mode copies of a setting. The test compares addresses to see
// which copy each is bound to, before and after the mode changes.
TEST_F(SettingBoxesTest, ChangingTheGameModeMovesTheRebindingBoxesAtOnceAndTheFormationLapOnPageEntry)
{
    // Difficulty 1 fixes the flag rules in the race weekend. Setting 3 keeps that lock out of this
    // test.
    gPlayerFile.Mode(pf::DifficultyType, kModeRaceWeekend).Set(static_cast<DifficultyMode>(3));
    gPlayerFile.Mode(pf::DifficultyType, kModeChampionship).Set(static_cast<DifficultyMode>(3));
    SetMode(kModePractice);
    auto* mode = Place(new Options_GameModeSpinBox());
    auto* flags = Place(new Options_FlagRulesSpinBox());
    auto* weather = Place(new Options_WeatherConditionsSpinBox());
    auto* failures = Place(new Options_MechFailuresSpinBox());
    auto* tyres = Place(new Options_TireWearSpinBox());
    auto* start = Place(new Options_FormationLapSpinBox());
    for (Options_BaseGizmo* box : std::initializer_list<Options_BaseGizmo*>{mode, flags, weather, failures, tyres, start})
        box->Init();
    start->OnPageEnter();
    // The settings have different enum types while the box works on a plain 32-bit integer, hence
    // the cast before the two addresses can be compared.
    ASSERT_EQ(start->GetBoundSetting(), reinterpret_cast<int32_t*>(gPlayerFile.Mode(pf::StartMode, kModePractice).ValueAddress()));

    mode->StepValue(0); // test day to race weekend
    ASSERT_EQ(gPlayerFile.GetGameMode(), kModeRaceWeekend);
    // The formation lap box is updated along with the others on purpose: it shows that a frame's
    // Update does not rebind it.
    for (Options_BaseGizmo* box : std::initializer_list<Options_BaseGizmo*>{flags, weather, failures, tyres, start})
        box->Update();
    // The parameter is generic because each setting's id has a type of its own.
    const auto weekend = [](auto id) { return reinterpret_cast<int32_t*>(gPlayerFile.Mode(id, kModeRaceWeekend).ValueAddress()); };
    EXPECT_EQ(flags->GetBoundSetting(), weekend(pf::FlagRules));
    EXPECT_EQ(weather->GetBoundSetting(), weekend(pf::Weather));
    EXPECT_EQ(failures->GetBoundSetting(), weekend(pf::FailureRate));
    EXPECT_EQ(tyres->GetBoundSetting(), weekend(pf::TireWearMultiplier));
    // The formation lap keeps its copy until its page is entered again.
    EXPECT_EQ(start->GetBoundSetting(), reinterpret_cast<int32_t*>(gPlayerFile.Mode(pf::StartMode, kModePractice).ValueAddress()));
    start->OnPageEnter();
    EXPECT_EQ(start->GetBoundSetting(), weekend(pf::StartMode));

    // A step of the tyre wear edits the weekend's copy.
    gPlayerFile.Mode(pf::TireWearMultiplier, kModeRaceWeekend).Set(1);
    // Both copies start at the same value, so the check shows which one the step moved: the
    // weekend's goes to 2 and the test day's stays at 1.
    gPlayerFile.Mode(pf::TireWearMultiplier, kModePractice).Set(1);
    tyres->StepValue(1);
    EXPECT_EQ(gPlayerFile.Mode(pf::TireWearMultiplier, kModeRaceWeekend).Get(), 2);
    EXPECT_EQ(gPlayerFile.Mode(pf::TireWearMultiplier, kModePractice).Get(), 1);
}

// Going down from 1 the box visits 3, 4, 5 and 1 again, and going up it takes the same ring
// backwards. Modes outside the ring cannot be reached by stepping.
TEST_F(SettingBoxesTest, TheGameModeBoxCyclesThroughItsFourModes)
{
    auto* box = Place(new Options_GameModeSpinBox());
    SetMode(kModePractice);
    std::vector<int> down, up;
    // Four steps go once round the ring, so the second loop starts from mode 1 like the first.
    for (int i = 0; i < 4; ++i) {
        box->StepValue(0);
        down.push_back(gPlayerFile.GetGameMode());
    }
    for (int i = 0; i < 4; ++i) {
        box->StepValue(1);
        up.push_back(gPlayerFile.GetGameMode());
    }
    EXPECT_EQ(down, (std::vector<int>{3, 4, 5, 1}));
    EXPECT_EQ(up, (std::vector<int>{5, 4, 3, 1}));
    // These modes have no place in the ring. Update replaces them with 3 in the player file as
    // well as on screen, so merely showing the box can change the stored mode.
    for (int shownAsRace : {0, 2, 6}) {
        SetMode(shownAsRace);
        box->Update();
        EXPECT_EQ(gPlayerFile.GetGameMode(), 3) << shownAsRace;
        EXPECT_EQ(Text(box), "RACE");
    }
    SetMode(kModeTimeTrial);
    box->StepValue(1);
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModeRaceWeekend);
}

// One step has three effects: it changes the current mode's copy, carries the new value to the
// other copies within their ranges, and takes the rules preset to its lowest value.
TEST_F(SettingBoxesTest, AFlagRulesChangeReachesTheQuickPracticeAndWeekendCopiesAndResetsTheRulesPreset)
{
    SetMode(kModeQuickRace);
    for (int mode : {kModeQuickRace, kModePractice, kModeRaceWeekend})
        gPlayerFile.Mode(pf::FlagRules, mode).Set(static_cast<FlagRuleSetting>(1));
    // The weekend's copy allows no more than black flags.
    gPlayerFile.Mode(pf::FlagRules, kModeRaceWeekend).SetRange(static_cast<FlagRuleSetting>(0), static_cast<FlagRuleSetting>(1));
    // With a range that starts at 1 the preset falls from 2 to 1. Where the range is left alone,
    // as in the fuel test, it falls to 0.
    gPlayerFile[pf::BasicRules].SetRange(1, 2);
    gPlayerFile[pf::BasicRules].Set(2);
    auto* box = Place(new Options_FlagRulesSpinBox());
    box->Init();
    // The quick race goes from 1 to 2 and so does the test day. The weekend's copy is offered the
    // same 2, but its range ends at 1 and holds it there.
    box->StepValue(1);
    EXPECT_EQ(gPlayerFile.Mode(pf::FlagRules, kModeQuickRace).GetNumber(), 2);
    EXPECT_EQ(gPlayerFile.Mode(pf::FlagRules, kModePractice).GetNumber(), 2);
    EXPECT_EQ(gPlayerFile.Mode(pf::FlagRules, kModeRaceWeekend).GetNumber(), 1);
    EXPECT_EQ(gPlayerFile[pf::BasicRules].Get(), 1);
    EXPECT_EQ(Text(box), "Full");

    // In the weekend with the preset's difficulty the rules are fixed.
    SetMode(kModeRaceWeekend);
    gPlayerFile.Mode(pf::DifficultyType, kModeRaceWeekend).Set(static_cast<DifficultyMode>(1));
    // Update both binds the box to the weekend's copy and finds out that the rules are locked
    // there.
    box->Update();
    EXPECT_TRUE(box->IsDisabled());
    // A step on a locked box must change nothing. Without the lock this one would take the value
    // from 1 to 0.
    box->StepValue(0);
    EXPECT_EQ(gPlayerFile.Mode(pf::FlagRules, kModeRaceWeekend).GetNumber(), 1);
}

TEST_F(SettingBoxesTest, FuelUseAndFailuresCopyTheirValueIntoTheOtherModes)
{
    SetMode(kModeQuickRace);
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModePractice).Set(4);
    // Set to something other than 0, so that the reset caused by the fuel step can be seen.
    gPlayerFile[pf::BasicRules].Set(2);
    auto* fuel = Place(new Options_FuelUsageSpinBox());
    fuel->Init();
    // After one step up all seven copies read 4, the value the test day's copy was given
    // beforehand.
    fuel->StepValue(1);
    // The test day's copy and the others are each held within their own range.
    EXPECT_EQ(gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModePractice).Get(), 4);
    for (int mode : {kModeQuickRace, kModeRaceWeekend, kModeMultiplayer, kModeTimeTrial, kModeDriverDuel, kModeChampionship})
        EXPECT_EQ(gPlayerFile.Mode(pf::FuelConsumptionMultiplier, mode).Get(), 4) << mode;
    EXPECT_EQ(gPlayerFile[pf::BasicRules].Get(), 0);

    gPlayerFile.Mode(pf::FailureRate, kModeQuickRace).Set(static_cast<MechFailureRate>(0));
    auto* failures = Place(new Options_MechFailuresSpinBox());
    failures->Init();
    // Two steps up from 0 end at 1 in each mode checked, neither going on to 2 nor falling back to
    // 0.
    failures->StepValue(1);
    failures->StepValue(1);
    for (int mode : {kModeQuickRace, kModePractice, kModeRaceWeekend, kModeMultiplayer, kModeTimeTrial, kModeDriverDuel})
        EXPECT_EQ(gPlayerFile.Mode(pf::FailureRate, mode).GetNumber(), 1) << mode;
    EXPECT_EQ(Text(failures), "ON");
}

// The hour does not wrap round midnight: 23 stays at 23 going up and 0 stays at 0 going down. The
// text has no leading zero, so midnight reads "0:00".
TEST_F(SettingBoxesTest, TheStartHourStopsAtItsEndsAndShowsTheHour)
{
    auto* box = Place(new Options_SpinboxStartHour());
    // Writing through the address skips the field's own setter, so the box sees the new hour
    // without having been told of it.
    int32_t* hour = gPlayerFile[pf::RaceStartHour].ValueAddress();
    *hour = 23;
    box->StepValue(1);
    EXPECT_EQ(*hour, 23);
    box->Update();
    EXPECT_EQ(Text(box), "23:00");
    *hour = 0;
    box->StepValue(0);
    EXPECT_EQ(*hour, 0);
    box->Update();
    EXPECT_EQ(Text(box), "0:00");
}

TEST_F(SettingBoxesTest, TheChampionshipRaceLengthStepsInBytesWithinItsFieldAndAveragesTheTracksLaps)
{
    auto& field = gPlayerFile[pf::CHAMPTrackDistance];
    auto* box = Place(new Options_CH_RaceLength());

    // The step is taken in a single byte: 0 - 1 becomes 255, which the field's range pulls down to
    // 100. A step down from nothing therefore lands on the full distance.
    field.SetRange(0, 100);
    field.Set(0);
    box->Init();
    box->StepValue(0);
    EXPECT_EQ(field.Get(), 100);
    EXPECT_EQ(Text(box), "100%");

    // With a lower end of 30 the same step gives 29, still a small number, which the range lifts
    // back to 30. Whether the box wraps thus depends on where the range begins.
    field.SetRange(30, 100);
    field.Set(30);
    box->Init();
    box->StepValue(0);
    EXPECT_EQ(field.Get(), 30);

    // No track of the championship gives its laps: no tooltip.
    EXPECT_EQ(Options_CH_RaceLength::AverageChampionshipLaps(), -1);
    EXPECT_STREQ(box->GetTooltip(0)->GetText(), "");

    WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
    WriteContentFile("GameData/Locations/Oval/Oval.TRK", "SceneFile=Oval.scn\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 2);
    // The race id is what ties a loaded track to its entry in the season's races, so the average
    // can only be found once both ids are set.
    RaceSetup::SetTrackRaceId(0, "Ring");
    RaceSetup::SetTrackRaceId(1, "Oval");
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
    // The inner call creates the race's own node, which then serves as the parent of its lap
    // count.
    gGameDatabase.AddNode("RaceLaps", "10", "Test.gdb", gGameDatabase.AddNode("Ring", "", "Test.gdb", races));
    gGameDatabase.AddNode("RaceLaps", "15", "Test.gdb", gGameDatabase.AddNode("Oval", "", "Test.gdb", races));
    // A race with neither laps nor a loaded track. It stands in the order below but must not pull
    // the average down.
    gGameDatabase.AddNode("Gone", "", "Test.gdb", races);
    // The championship's races are found under the order name that the profile holds, one child
    // node for each race.
    ConfigNode* order = gGameDatabase.AddNode(gPlayerFile.sceneOrderName.c_str(), "", "Test.gdb", nullptr);
    for (const char* race : {"Ring", "Oval", "Gone"})
        gGameDatabase.AddNode(race, "", "Test.gdb", order);
    // The mean of 10 and 15 is 12.5, cut to 12. Counting the third race as zero would have given
    // 8.
    EXPECT_EQ(Options_CH_RaceLength::AverageChampionshipLaps(), 12);
    field.Set(50);
    box->StepValue(1);
    EXPECT_EQ(Text(box), "51%");
    // 51 percent of 12 laps is 6.12, shown as a rounded figure for one track.
    EXPECT_STREQ(box->GetTooltip(0)->GetText(), "~6 laps/track");

    // Without track distances the box is hidden; with them it counts in laps.
    gPlayerFile[pf::CHAMPUseDistance].Set(0);
    box->OnPageEnter();
    EXPECT_FALSE(box->IsVisible());
    gPlayerFile[pf::CHAMPUseDistance].Set(1);
    // Set to false first, so that the final check proves page entry itself switches the distance
    // to laps.
    gPlayerFile[pf::RaceDistanceInLaps].Set(false);
    box->OnPageEnter();
    EXPECT_TRUE(box->IsVisible());
    EXPECT_TRUE(gPlayerFile[pf::RaceDistanceInLaps].Get());
}

// A level box maps a few named levels to fixed values. A value between them is shown as "Custom"
// and left alone until the user steps.
TEST_F(SettingBoxesTest, LevelBoxesShowCustomForOtherValuesAndWriteTheirLevelsValues)
{
    auto* scale = Place(new Options_SpinboxLightingAcceleration());
    float* factor = gPlayerFile[pf::TimeScaleFactor].ValueAddress();
    *factor = 5.0f;
    scale->OnPageEnter();
    EXPECT_EQ(Text(scale), "Custom");
    // From "Custom" a step up starts at the first level, real time with factor 1, and does not
    // look for the level nearest to 5.
    scale->StepValue(1);
    EXPECT_EQ(*factor, 1.0f);
    EXPECT_EQ(Text(scale), "RealTime");
    *factor = 60.0f;
    scale->OnPageEnter();
    EXPECT_EQ(scale->GetLevel(), 4);

    auto* strength = Place(new Options_AIStrengthSpinBox());
    int32_t* value = gPlayerFile[pf::AIDriverStrength].ValueAddress();
    *value = 85;
    strength->Update();
    EXPECT_EQ(Text(strength), "Medium");
    *value = 72;
    // The refresh must not round 72 to a level, or opening the page would alter the player's own
    // choice.
    strength->Update();
    EXPECT_EQ(Text(strength), "Custom");
    EXPECT_EQ(*value, 72);
    *value = 85;
    strength->StepValue(1);
    EXPECT_EQ(*value, 95);
    *value = 110;
    // 110 is the top level, so the value stays there and does not wrap to the weakest.
    strength->StepValue(1);
    EXPECT_EQ(*value, 110);

    // The range has to cover the levels up to 2.0, otherwise the field could not hold the highest
    // one.
    gPlayerFile[pf::AIRealism].SetRange(0.5f, 2.0f);
    auto* aggression = Place(new Options_AIAgressionSpinBox());
    float* realism = gPlayerFile[pf::AIRealism].ValueAddress();
    *realism = 0.5f;
    std::vector<float> written;
    for (int i = 0; i < 5; ++i) {
        // The first step goes down from 0.5, which is none of the levels, and lands on the lowest,
        // 0.7. The four steps up then visit the rest.
        aggression->StepValue(i == 0 ? 0 : 1);
        written.push_back(*realism);
    }
    // Comparing floats exactly works here because the box writes its level constants unchanged and
    // calculates nothing.
    EXPECT_EQ(written, (std::vector<float>{0.7f, 0.85f, 1.0f, 1.3f, 2.0f}));
    EXPECT_EQ(Text(aggression), "Psychotic");
    // The game database's floor raises the value on the next refresh.
    *realism = 0.7f;
    gGameDatabase.AddNode("AIRealism", "1.0", "Test.gdb", nullptr);
    // With the floor of 1.0 in the database the 0.7 written above is raised by a mere refresh,
    // without any step.
    aggression->Update();
    EXPECT_EQ(*realism, 1.0f);
}

// The length is stored as a fraction of a day, so 1.5 / 24 is an hour and a half. The text names a
// part only where it is not zero: "3 Hours" has no minutes and "24 Minutes" no hours.
TEST_F(SettingBoxesTest, TheEnduranceLengthReadsInHoursAndMinutes)
{
    auto* box = Place(new Options_SpinboxEnduranceRaceLength());
    float* length = gPlayerFile[pf::ENDURRaceLength].ValueAddress();
    *length = 0.0f;
    box->OnPageEnter();
    std::vector<std::string> texts;
    // The start value 0 is no level, and the step down from it gives the shortest length. The
    // seventh step tries to pass 24 hours and stays there, which is why that text appears twice.
    for (int i = 0; i < 7; ++i) {
        box->StepValue(i == 0 ? 0 : 1);
        texts.push_back(Text(box));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"24 Minutes", "1 Hour", "3 Hours", "6 Hours", "12 Hours", "24 Hours",
                                               "24 Hours"}));
    EXPECT_EQ(Options_SpinboxEnduranceRaceLength::FormatLength(1.5f / 24.0f), "1 Hour 30 Minutes");
}

TEST_F(SettingBoxesTest, DisplayAndRulesSettingsResetTheirPresetAndDetailBoxesLockDuringASession)
{
    int32_t detail = 1;
    // The preset's range begins at 2, so a reset shows as 2 and not as 0.
    gPlayerFile[pf::BasicDisplay].SetRange(2, 4);
    gPlayerFile[pf::BasicDisplay].Set(4);
    auto* opponents = Place(new Options_PlainSettingSpinBox(settingtype::kOpponentDetail, &detail, 0, 2, {"Low", "Mid", "High"}));
    opponents->Init();
    detail = 2;
    // The preset is reset by a changed value, not by the key press: a step at the end of the range
    // leaves it at 4.
    opponents->StepValue(1); // at its end: nothing changes
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 4);
    opponents->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 2);

    auto* testDay = Place(new Options_PrivateTDSpinBox());
    testDay->Init();
    gPlayerFile[pf::BasicRules].Set(2);
    testDay->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::BasicRules].Get(), 0);

    int32_t textures = 0;
    auto* textureBox = Place(new Options_PlainSettingSpinBox(settingtype::kTextureDetail, &textures, 0, 2, {"A", "B", "C"}));
    // Bound to the same variable as the box before it, with only the type id differing. That shows
    // the lock goes by the id and not by the variable.
    auto* plain = Place(new Options_PlainSettingSpinBox(3, &textures, 0, 2, {"A", "B", "C"}));
    for (Options_BaseGizmo* box : std::initializer_list<Options_BaseGizmo*>{textureBox, plain})
        box->Init();
    // State 5 locks the detail boxes and state 3 frees them. The state is read on page entry, so
    // each change needs another OnPageEnter to take effect.
    gGame.SetState(5);
    for (Options_BaseGizmo* box : std::initializer_list<Options_BaseGizmo*>{opponents, textureBox, plain})
        box->OnPageEnter();
    EXPECT_TRUE(opponents->IsDisabled());
    EXPECT_TRUE(textureBox->IsDisabled());
    EXPECT_FALSE(plain->IsDisabled());
    gGame.SetState(3);
    opponents->OnPageEnter();
    EXPECT_FALSE(opponents->IsDisabled());
}

// On Init a driving aid box looks up the difficulty list and joins it if both are on the same
// page. The box on the other page and the one whose id is no aid stay out, which leaves one row.
TEST_F(SettingBoxesTest, DrivingAidBoxesJoinTheDifficultyListOfTheirPageOnce)
{
    auto* list = Place(new Options_SBGizmoScrollBox());
    // Entered before any Init, because the box looks for its list at that moment.
    screens_->lists[settingtype::kDifficultyList] = list;
    int32_t aid = 0;
    constexpr int32_t kAntilockBrakes = 406;
    auto* ownPage = Place(new Options_PlainSettingSpinBox(kAntilockBrakes, &aid, 0, 2, {"Off", "Low", "High"}));
    auto* elsewhere = Place(new Options_PlainSettingSpinBox(kAntilockBrakes, &aid, 0, 2, {"Off", "Low", "High"}), other_);
    auto* notAnAid = Place(new Options_PlainSettingSpinBox(3, &aid, 0, 2, {"Off", "Low", "High"}));
    ownPage->Init();
    elsewhere->Init();
    notAnAid->Init();
    ASSERT_EQ(list->GetItemCount(), 1);
    auto* row = dynamic_cast<Options_MenuItemGizmo*>(list->GetItem(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetGizmo(), ownPage);
    EXPECT_FALSE(row->IsVisible());
    // Init may run more than once for a box. The repeat must find the existing row, otherwise the
    // setting would be listed twice.
    ownPage->Init();
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(row->GetGizmo(), ownPage);
}

TEST_F(SettingBoxesTest, ASettingsListHandsPressesAndReleasesToTheRowUnderTheCursor)
{
    auto* list = Place(new Options_SBGizmoScrollBox());
    // Made larger than the row, so that there is free room inside the list for the miss tested at
    // the end.
    list->SetRect(0, 400, 0, 600);
    std::vector<std::string> log;
    // This gizmo writes the name of each call it receives into the log, which shows what the list
    // passed on.
    auto* row = Place(new tarn::test::LogGizmo(&log, "ROW", 100, 100));
    list->Init();
    list->AddGizmo(row);
    ASSERT_EQ(list->GetItemCount(), 1);
    Options_BaseMenuItem* item = list->GetItem(0);
    // The row is drawn once before its position is used; the assertion below confirms that the
    // gizmo lies where the item says it does.
    item->DrawItem();
    const int x = item->GetX() + 5, y = item->GetY() + 5;
    ASSERT_TRUE(row->Contains(x, y));
    screens_->SetCursorPosition(x, y);
    // The hovered row is determined here, not in OnPress. After a cursor move the list needs an
    // Update before presses go to the right row.
    list->Update();
    ASSERT_EQ(list->GetHovered(), 0);
    // Removes what drawing and updating may have logged, leaving only the press and the release to
    // compare.
    log.clear();
    list->OnPress();
    list->OnRelease();
    EXPECT_EQ(log, (std::vector<std::string>{"ROW:OnPress", "ROW:OnRelease"}));
    // Outside the row nothing reaches it.
    screens_->SetCursorPosition(590, 390);
    list->Update();
    log.clear();
    list->OnPress();
    EXPECT_TRUE(log.empty());
}

TEST_F(SettingBoxesTest, YesNoAndUnitBoxesToggleTheirSettings)
{
    // The unit boxes count as display settings, so changing one takes this preset from 3 to 0.
    gPlayerFile[pf::BasicDisplay].Set(3);
    gPlayerFile[pf::SpeedUnits].Set(true);
    auto* speed = Place(new Options_BoolSpinBox(settingtype::kSpeedUnits));
    speed->OnPageEnter();
    EXPECT_EQ(Text(speed), "KPH");
    speed->StepValue(0);
    EXPECT_FALSE(gPlayerFile[pf::SpeedUnits].Get());
    EXPECT_EQ(Text(speed), "MPH");
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 0);

    SetMode(kModeMultiplayer);
    auto* driver2 = Place(new Options_BoolSpinBox(settingtype::kAIControlsDriver2));
    driver2->OnPageEnter();
    // In multiplayer this setting is not offered, and page entry hides the box.
    EXPECT_FALSE(driver2->IsVisible());

    // The stored flag is the opposite of what the player reads as a formation lap: skipping it
    // means a standing start, and the step to "Rolling" clears the flag.
    gPlayerFile[pf::SkipFormationLap].Set(true);
    auto* start = Place(new Options_MPFormationLapSpinBox());
    start->Update();
    EXPECT_EQ(Text(start), "Standing");
    start->StepValue(1);
    EXPECT_FALSE(gPlayerFile[pf::SkipFormationLap].Get());
    EXPECT_EQ(Text(start), "Rolling");

    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(0));
    gPlayerFile[pf::BasicDisplay].Set(3);
    auto* units = Place(new Options_UnitsSpinBox());
    units->Init();
    units->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::MeasurementUnits].GetNumber(), 1);
    // The step has to reach the unit texts as well as the player file, or other pages would go on
    // formatting in the old units.
    EXPECT_EQ(UnitTexts::GetUnits(), 1);
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 0);
    EXPECT_EQ(Text(units), "Imperial");

    auto* time = Place(new Options_TimeOfDaySpinBox());
    time->Init();
    time->StepValue(1);
    EXPECT_EQ(Text(time), "Day");
}

// The weight moves in steps of 5 between 0 and 150. Steps are only noted as pending, and the host
// sends them once when the page is left.
TEST_F(SettingBoxesTest, ThePenaltyBoxStepsTheHandicapWeightAndTheHostSendsItOnLeaving)
{
    // The box works on this object directly, so it has to be bound before the first step.
    Vehicle vehicle;
    auto* box = Place(new Options_PenaltySpinBox());
    box->BindVehicle(&vehicle);
    box->StepValue(0);
    box->Update();
    EXPECT_EQ(Text(box), "0");
    // 40 steps of 5 would make 200, enough to run well past the limit of 150.
    for (int i = 0; i < 40; ++i)
        box->StepValue(1);
    EXPECT_EQ(vehicle.GetHandicapWeight(), 150.0f);
    box->StepValue(0);
    EXPECT_EQ(vehicle.GetHandicapWeight(), 145.0f);
    EXPECT_EQ(Text(box), "145");
    EXPECT_TRUE(box->IsChangePending());

    // The counter runs on across calls, so the checks compare with its value from just before the
    // first send.
    const int sent = NetComm::GetPenaltiesSentCount();
    NetComm::SetMode(2);
    ASSERT_TRUE(NetComm::IsHost());
    box->OnPageLeave();
    EXPECT_EQ(NetComm::GetPenaltiesSentCount(), sent + 1);
    EXPECT_FALSE(box->IsChangePending());
    // With the pending mark cleared, leaving the page again sends nothing.
    box->OnPageLeave();
    EXPECT_EQ(NetComm::GetPenaltiesSentCount(), sent + 1);
    NetComm::SetMode(0);

    // Outside a network game the box has no use, and page entry hides it.
    box->OnPageEnter();
    EXPECT_FALSE(box->IsVisible());
}

// Index 0 is "ALL" and the classes follow from 1, as far as the database's list count allows.
// Stepping past either end comes round to the other.
TEST_F(SettingBoxesTest, TheClassBoxOffersAllAndTheDatabasesCategoriesInARing)
{
    auto* box = Place(new Options_ClassSpinBox(0));
    box->OnPageEnter();
    // Without any categories the highest index is -1, so not even "ALL" is offered. The box stays
    // visible with an empty text.
    EXPECT_EQ(box->GetHighestIndex(), -1);
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(Text(box), "");

    ConfigNode* categories = gGameDatabase.AddNode("CATEGORY", "", "Test.gdb", nullptr);
    for (const char* name : {"GT1", "GT2", "GT3"})
        gGameDatabase.AddNode(name, "", "Test.gdb", categories);
    // The count of 2 limits the choice although three categories exist: the ring holds "ALL",
    // "GT1" and "GT2", and "GT3" never appears.
    ConfigNode* lists = gGameDatabase.AddNode("CategoryLists", "2", "Test.gdb", nullptr);
    box->OnPageEnter();
    EXPECT_EQ(box->GetHighestIndex(), 2);
    EXPECT_EQ(Text(box), "ALL");
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        box->StepValue(1);
        shown.push_back(Text(box));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"GT1", "GT2", "ALL"}));
    // One step down from "ALL" wraps to the last class offered, index 2. That leaves an index
    // which is out of place once the count drops to 0 below.
    box->StepValue(0);
    EXPECT_EQ(Text(box), "GT2");

    // No list of classes: the index falls back to "ALL" and the box hides.
    lists->SetValue("0");
    box->OnPageEnter();
    EXPECT_EQ(box->GetClassIndex(), 0);
    EXPECT_FALSE(box->IsVisible());
}

class TrackChoiceTest : public widget_test::WidgetTest {};

// The icon is chosen by whether a matching file exists beside the track: the first track has one,
// the second falls back to the default.
TEST_F(TrackChoiceTest, EachTrackShowsItsOwnIconOrTheDefaultAndAStepStoresTheTrack)
{
    WriteContentFile("GameData/Locations/2031/2031.TRK", "SceneFile=2031.scn\n");
    // Two bytes are enough, since the test only looks at the names the box has chosen.
    WriteContentFile("GameData/Locations/2031/2031ICON.bmp", "BM");
    WriteContentFile("GameData/Locations/Oval/Oval.TRK", "SceneFile=Oval.scn\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 2);
    auto* box = Place(new Options_TrackSelectSpinBox(), 100, 200, 100, 400);
    box->Init();
    ASSERT_EQ(box->GetIconNames().size(), 2u);
    const std::string first = box->GetIconNames()[0], second = box->GetIconNames()[1];
    EXPECT_NE(first.find("2031ICON.bmp"), std::string::npos) << first;
    // The icon's file name has 12 characters and the track's has 8. With both cut off the folders
    // must be equal, so the icon comes from the track's own folder.
    EXPECT_EQ(first.substr(0, first.size() - 12), RaceSetup::GetTrackPath(0).substr(0, RaceSetup::GetTrackPath(0).size() - 8));
    EXPECT_EQ(second, Options_TrackSelectSpinBox::kDefaultIcon);

    // A step makes the next track current and stores it in the player file.
    RaceSetup::SetCurrentTrackIndex(0);
    // The player file has to name the track as well, because Update takes its choice from there.
    ASSERT_EQ(RaceSetup::StoreTrackInPlayerFile(&gPlayerFile), 0);
    box->Update();
    EXPECT_EQ(box->GetCurrent(), 0);
    // A single step moves three things together: the current track, the description and the track
    // file in the player file.
    box->StepValue(1);
    EXPECT_EQ(RaceSetup::GetCurrentTrackIndex(), 1);
    EXPECT_STREQ(gPlayerFile[pf::TrackDescription].Get(), RaceSetup::GetTrackRaceId(1));
    EXPECT_NE(std::string(gPlayerFile[pf::TrackFile].Get()).find("Oval"), std::string::npos);

    // The box follows the track the player file names.
    RaceSetup::SetCurrentTrackIndex(0);
    ASSERT_EQ(RaceSetup::StoreTrackInPlayerFile(&gPlayerFile), 0);
    // The track was changed behind the box's back, and Update brings it from the second track back
    // to the first.
    box->Update();
    EXPECT_EQ(box->GetCurrent(), 0);
    EXPECT_NE(box->GetTrackFile().find("2031"), std::string::npos);
}

// The icon name keeps the folder and the first four characters of the file name and adds
// "ICON.bmp" to them.
TEST(TrackIconName, IsBuiltWithinItsBounds)
{
    EXPECT_EQ(Options_TrackSelectSpinBox::IconNameOf("GameData\\Locations\\2031\\2031.TRK"),
              "GameData\\Locations\\2031\\2031ICON.bmp");
    // With a name shorter than four characters the dot and the first letter of the extension are
    // kept too: "Ab.T" and "ICON.bmp" make "Ab.TICON.bmp".
    EXPECT_EQ(Options_TrackSelectSpinBox::IconNameOf("a/b/Ab.TRK"), "a/b/Ab.TICON.bmp");
    EXPECT_EQ(Options_TrackSelectSpinBox::IconNameOf(""), Options_TrackSelectSpinBox::kDefaultIcon);
    // A folder of 300 characters is beyond the length allowed. The default icon is returned whole
    // rather than a path cut short.
    EXPECT_EQ(Options_TrackSelectSpinBox::IconNameOf((std::string(300, 'd') + "/Ring.TRK").c_str()),
              Options_TrackSelectSpinBox::kDefaultIcon);
}

} // namespace
