// The driving-aid, display and replay spin boxes: what each one shows and allows under
// the game mode, the difficulty and the session's aids, and what a step writes.
#include <cctype>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/aidboxes.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "OptionPageTestSupport.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Each test places boxes on the "OPTIONS" page, writes the settings they depend on into the global
// gPlayerFile, and then checks what the boxes show and store. Update() brings a box's text and its
// disabled state in line with the settings, so the tests call it after changing them directly;
// StepValue() goes the other way and writes the setting. Mode and difficulty also live in
// gPlayerFile, while the arcade flag belongs to NetComm. The last test leaves the page aside and
// makes boxes by type name through the AppOptions factory.
class AidBoxesTest : public option_page_test::OptionPageTest {
protected:
    void SetUp() override
    {
        // ProgramTest is named directly, so a set-up of OptionPageTest's own is bypassed and this
        // fixture chooses its page itself.
        ProgramTest::SetUp();
        ShowPage("OPTIONS");
    }

    void TearDown() override
    {
        // The flag is held by NetComm and not by the fixture, so it is put back here whatever
        // value the last case of a test left in it.
        NetComm::SetArcadeFlag(false);
        OptionPageTest::TearDown();
    }

    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }
    // Difficulty is kept per mode: a level written for one mode has no bearing on the boxes while
    // SetMode has another mode selected.
    static void SetDifficulty(int mode, int level)
    {
        gPlayerFile.Mode(pf::DifficultyType, mode).Set(static_cast<DifficultyMode>(level));
    }
};

TEST_F(AidBoxesTest, TheGearboxAidRulesTheClutchBoxAndStepsBetweenManualAndAutomatic)
{
    // Quick race leaves the gearbox free to step; the time trial at the end of the test is the
    // contrasting case.
    SetMode(kModeQuickRace);
    auto* gearbox = Place(new Options_AutoGearbox());
    auto* clutch = Place(new Options_AutoClutchSpinBox());

    // Any shift mode but 0 forces the clutch to ON and disables it, even where the stored clutch
    // value is 0. The gearbox box itself reads ON for 3 alone, so shift mode 1 gives gearbox OFF
    // with a forced clutch. With shift mode 0 the clutch text follows its own setting.
    struct Case {
        int32_t shiftMode, autoClutch;
        bool clutchDisabled;
        const char* clutchText;
        const char* gearboxText;
    } cases[] = {{3, 0, true, "ON", "ON"}, {3, 1, true, "ON", "ON"}, {1, 0, true, "ON", "OFF"},
                 {0, 0, false, "OFF", "OFF"}, {0, 1, false, "ON", "OFF"}};
    for (const Case& c : cases) {
        gPlayerFile[pf::ShiftMode].Set(c.shiftMode);
        gPlayerFile[pf::AutoClutch].Set(c.autoClutch);
        gearbox->Update();
        clutch->Update();
        EXPECT_EQ(clutch->IsDisabled(), c.clutchDisabled) << c.shiftMode << "/" << c.autoClutch;
        EXPECT_EQ(Text(clutch), Label(c.clutchText)) << c.shiftMode << "/" << c.autoClutch;
        EXPECT_EQ(Text(gearbox), Label(c.gearboxText)) << c.shiftMode;
    }

    // A step stores automatic from any other value and manual from automatic.
    gPlayerFile[pf::ShiftMode].Set(1);
    // The argument differs between the two steps, but the result depends on the stored value: 1
    // becomes 3, then 3 becomes 0.
    gearbox->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), 3);
    gearbox->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), 0);

    // The time-trial preset fixes the gearbox.
    SetMode(kModeTimeTrial);
    // Level 1 is below 3, the level at which the next test finds the aids unlocked.
    SetDifficulty(kModeTimeTrial, 1);
    gearbox->Update();
    EXPECT_TRUE(gearbox->IsDisabled());
    // A step on the locked box must be ignored. Had it been taken, the stored 0 would have become
    // 3.
    gearbox->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), 0);
}

TEST_F(AidBoxesTest, ThePresetLocksTheModeAidsAndDriftControlIsAnArcadeAid)
{
    auto* antilock = Place(new Options_AntilockBrakes());
    auto* stability = Place(new Options_StabilityControlSpinBox());
    auto* throttle = Place(new Options_ThrottleControl());
    auto* drift = Place(new Options_DriftControl());

    // The aids are locked when two things hold: the mode is race weekend, championship or time
    // trial, and its difficulty is below 3. Race weekend at 1 is locked and at 3 it is free, while
    // quick race at 1 is free because that mode has no lock. Drift control ignores the difficulty
    // here: it is enabled in arcade mode, and in multiplayer while the arcade flag is set.
    struct Case {
        int mode, difficulty;
        bool arcadeFlag;
        bool locked, driftEnabled;
    } cases[] = {
        {kModeRaceWeekend, 1, false, true, false},  {kModeChampionship, 0, false, true, false},
        {kModeTimeTrial, 2, false, true, false},    {kModeRaceWeekend, 3, false, false, false},
        {kModeQuickRace, 1, false, false, false},   {kModeArcade, 1, false, false, true},
        {kModeMultiplayer, 1, true, false, true},   {kModeMultiplayer, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SetMode(c.mode);
        // The level goes to the same mode that was just selected, since that is the copy the boxes
        // consult.
        SetDifficulty(c.mode, c.difficulty);
        NetComm::SetArcadeFlag(c.arcadeFlag);
        // The casts give the three pointers one common type, without which the braced list could
        // not be deduced.
        for (Options_BaseGizmo* box : {static_cast<Options_BaseGizmo*>(antilock), static_cast<Options_BaseGizmo*>(stability),
                                       static_cast<Options_BaseGizmo*>(throttle)}) {
            box->Update();
            EXPECT_EQ(box->IsDisabled(), c.locked) << c.mode << " difficulty " << c.difficulty;
        }
        drift->Update();
        EXPECT_EQ(drift->IsDisabled(), !c.driftEnabled) << c.mode << " arcade " << c.arcadeFlag;
    }
}

TEST_F(AidBoxesTest, TheAidPageEditsTheCurrentModesCopyAndHandsItToTheSessionOnLeave)
{
    SetMode(kModeQuickRace);
    SetDifficulty(kModeQuickRace, 3);
    // Both copies start at 0, so a step that reached the wrong mode's copy would show up in the
    // race weekend check below.
    gPlayerFile.Mode(pf::AntilockBrakes, kModeRaceWeekend).Set(static_cast<DrivingAidValue>(0));
    gPlayerFile.Mode(pf::AntilockBrakes, kModeQuickRace).Set(static_cast<DrivingAidValue>(0));
    auto* antilock = Place(new Options_AntilockBrakes());
    auto* autopit = Place(new Options_AutoPit());

    // Three steps from 0 go 1, 2, 2: the value stops at the top and does not wrap round to 0.
    antilock->StepValue(1);
    antilock->StepValue(1);
    antilock->StepValue(1);
    EXPECT_EQ(gPlayerFile.Mode(pf::AntilockBrakes, kModeQuickRace).GetNumber(), 2);
    EXPECT_EQ(gPlayerFile.Mode(pf::AntilockBrakes, kModeRaceWeekend).GetNumber(), 0);
    EXPECT_EQ(Text(antilock), Label("High"));

    // The starting value is read and not assumed, so the checks hold for either default.
    const int32_t pitBefore = gPlayerFile[pf::Autopit].Get();
    autopit->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::Autopit].Get(), pitBefore ? 0 : 1);
    EXPECT_EQ(Text(autopit), Label(pitBefore ? "OFF" : "ON"));

    // Cleared first, so the 2 expected afterwards has to come from the hand-over and cannot be
    // left from earlier.
    gPlayerFile.activeAids.antilockBrakes = 0;
    // Leaving is signalled to the anti-lock box alone, yet the session must hold the autopit value
    // too.
    antilock->OnPageLeave();
    EXPECT_EQ(gPlayerFile.activeAids.antilockBrakes, 2);
    EXPECT_EQ(gPlayerFile.activeAids.autopit, pitBefore ? 0 : 1);

    // Entering the page in another mode binds that mode's copy.
    SetMode(kModeRaceWeekend);
    SetDifficulty(kModeRaceWeekend, 3);
    // Entering has to come before the update: it moves the box from quick race's copy, which holds
    // 2, to race weekend's, which is still 0 and so reads OFF.
    antilock->OnPageEnter();
    antilock->Update();
    EXPECT_EQ(Text(antilock), Label("OFF"));
}

TEST_F(AidBoxesTest, InRaceBoxesEditTheSessionsAidsWithinWhatTheSessionAllows)
{
    SetMode(kModeMultiplayer);
    // Throttle control, gearbox and clutch allowed; anti-lock not.
    gPlayerFile[pf::MultiAllowedAids].Set(1 | 8 | 16);
    gPlayerFile[pf::ShiftMode].Set(0);
    auto* shift = Place(new Options_IngameDrivingAid(455, 3));
    auto* clutch = Place(new Options_IngameDrivingAid(452, 4));
    auto* antilock = Place(new Options_IngameDrivingAid(451, 1));
    auto* throttle = Place(new Options_IngameDrivingAid(456, 0));

    EXPECT_TRUE(antilock->IsDisabled());
    EXPECT_FALSE(throttle->IsDisabled());
    EXPECT_FALSE(clutch->IsDisabled());

    // From the 0 set above the gearbox alternates between 3 and 0. The loop ends on 3, so the step
    // after it, with the other argument, has to return to 0.
    const int32_t expected[] = {3, 0, 3};
    for (int32_t value : expected) {
        shift->StepValue(1);
        EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), value);
        clutch->Update();
        // The clutch is automatic while the gearbox is: disabled and showing label 1.
        EXPECT_EQ(clutch->IsDisabled(), value != 0);
        // With a manual gearbox the clutch text depends on the player's own clutch setting, which
        // this test does not set, so it is left unchecked.
        if (value != 0) {
            EXPECT_EQ(Text(clutch), Label("On"));
        }
    }
    shift->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::ShiftMode].Get(), 0);

    // The throttle aid reaches the session's active aids, up to the allowed level.
    gPlayerFile.activeAids.throttleControl = 0;
    // One step more than the range holds: 0, 1, 2, and the third leaves it at 2.
    throttle->StepValue(1);
    throttle->StepValue(1);
    throttle->StepValue(1);
    EXPECT_EQ(gPlayerFile.activeAids.throttleControl, 2);
    EXPECT_EQ(Text(throttle), Label("High"));
}

TEST_F(AidBoxesTest, DisplayAndReplayBoxesKeepTheirRangesAndDeriveTheirSettings)
{
    SetMode(kModeQuickRace);
    auto* fidelity = Place(new Options_SpinboxReplayFidelity());
    for (int32_t quality = 0; quality <= 4; ++quality) {
        gPlayerFile[pf::ReplayQuality].Set(quality);
        // The flag is primed with the opposite of what is expected, true for 0 to 2 and false for
        // 3 and 4, so the check passes only if Update() writes it each time.
        gPlayerFile[pf::SuperPlayerReplay].Set(quality <= 2);
        fidelity->Update();
        EXPECT_EQ(gPlayerFile[pf::SuperPlayerReplay].Get(), quality > 2) << quality;
    }

    auto* texture = Place(new Options_TextureDetailLevelSpinBox());
    // One step from 1 reaches the top value 2, and the other three must leave it there.
    gPlayerFile[pf::TextureDetail].Set(1);
    for (int i = 0; i < 4; ++i)
        texture->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::TextureDetail].Get(), 2);
    EXPECT_EQ(Text(texture), Label("High"));

    gPlayerFile[pf::InstantReplayLength].Set(60);
    auto* length = Place(new Options_SpinboxReplayIRLength());
    EXPECT_EQ(Text(length), std::string("60 ") + Dictionary::Translate("seconds"));
    // 180 is the upper end of the range, so a step up changes nothing.
    gPlayerFile[pf::InstantReplayLength].Set(180);
    length->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::InstantReplayLength].Get(), 180);

    gPlayerFile[pf::TooltipEnabled].Set(true);
    auto* tooltips = Place(new Options_TooltipSwitch());
    EXPECT_EQ(Text(tooltips), Label("ON"));
    tooltips->StepValue(1);
    EXPECT_FALSE(gPlayerFile[pf::TooltipEnabled].Get());
    EXPECT_EQ(Text(tooltips), Label("OFF"));

    // The lighting box has nothing behind it.
    auto* lighting = Place(new Options_LightingSpinBox());
    // The step must be harmless, and the text stays empty.
    lighting->StepValue(1);
    EXPECT_EQ(Text(lighting), "");
}

TEST_F(AidBoxesTest, EveryTypeNameMakesItsBoxWithItsArgument)
{
    AppOptions screens;
    // Names are matched with the exact spelling given here, mixed case included. The aid is the
    // number the in-race box must report from GetAid().
    struct Case {
        const char* name;
        int32_t aid; // -1: not an in-race box
    } cases[] = {{"APP_SpinBox_DrivingAid_AntilockBrakes", -1},
                 {"APP_SpinBox_DrivingAid_DrivingAssist", -1},
                 {"APP_SpinBox_DrivingAid_ThrottleControl", -1},
                 {"APP_SpinBox_DrivingAid_DriftControl", -1},
                 {"APP_SpinBox_DrivingAid_AutoPit", -1},
                 {"APP_SpinBox_DrivingAid_ShiftMode", -1},
                 {"APP_SpinBox_DrivingAid_AutoClutch", -1},
                 {"APP_SpinBox_DrivingAid_AutoReverse", -1},
                 {"APP_SpinBox_DrivingAid_ThrottleControl_INGAME", 0},
                 {"APP_SpinBox_DrivingAid_AntilockBrakes_INGAME", 1},
                 {"APP_SpinBox_DrivingAid_DrivingAssist_INGAME", 2},
                 {"APP_SpinBox_DrivingAid_ShiftMode_INGAME", 3},
                 {"APP_SpinBox_DrivingAid_AutoClutch_INGAME", 4},
                 {"APP_SpinBox_DrivingAid_DriftControl_INGAME", 11},
                 {"APP_SpinBox_Video_TextureDetail", -1},
                 {"APP_SpinBox_GraphOpt_PlacementMap", -1},
                 {"APP_SpinBox_GraphOpt_DustDetail", -1},
                 {"APP_SpinBox_GraphOpt_EnvironmentalMapping", -1},
                 {"APP_SpinBox_GraphOpt_Groove", -1},
                 {"APP_SpinBox_GraphOpt_CockPit", -1},
                 {"APP_SpinBox_GraphOpt_ParticleDetail", -1},
                 {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", -1},
                 {"APP_SpinBox_GraphOpt_SkidDetail", -1},
                 {"APP_SpinBox_GraphOpt_SmokeDetail", -1},
                 {"APP_SpinBox_GraphOpt_Specular", -1},
                 {"APP_SpinBox_GraphOpt_StartingView", -1},
                 {"APP_SpinBox_GraphOpt_Lighting", -1},
                 {"APP_SPINBOX_TOOLTIPSWITCH", -1},
                 {"App_SPINBOX_REPLAY", -1},
                 {"APP_SpinBox_Replay_RecordHotLaps", -1},
                 {"APP_SpinBox_Replay_InstantReplay_Length", -1},
                 {"APP_SpinBox_Replay_ReplayFidelity", -1}};
    for (const Case& c : cases) {
        // The factory's result is owned by the test, which frees it at the end of each pass.
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(c.name));
        ASSERT_NE(gizmo, nullptr) << c.name;
        auto* box = dynamic_cast<Options_SBSpinBox*>(gizmo.get());
        ASSERT_NE(box, nullptr) << c.name;
        // The index stored in the box must agree with a lookup of the same name, which ties the
        // factory to the type table.
        EXPECT_EQ(box->GetTypeIndex(), FindGizmoType(c.name)) << c.name;
        if (c.aid >= 0) {
            auto* inRace = dynamic_cast<Options_IngameDrivingAid*>(gizmo.get());
            ASSERT_NE(inRace, nullptr) << c.name;
            EXPECT_EQ(inRace->GetAid(), c.aid) << c.name;
        }
    }
}

} // namespace
