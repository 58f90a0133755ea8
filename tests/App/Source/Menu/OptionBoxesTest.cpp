// The option pages' setting boxes: switches, percentages, view multipliers, the HUD and
// mirror choices, the driving aids, the graphics detail and tuning boxes, and the
// settings presets. Each test presses a box and reads what it shows and what the profile
// holds afterwards.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Menu/controlboxes.h"
#include "App/Source/Menu/displayboxes.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/optionboxes.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/ruleboxes.h"
#include "App/Source/Menu/settingspreset.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Vfs.h"
#include "support/MenuScreens.h"
#include "support/PopupPage.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Screens that make the preset buttons a template button asks for.
class PresetScreens : public tarn::test::TestScreens {
public:
    // Matches one type name exactly and gives a null pointer for the rest. The template button
    // test relies on this: the buttons its Init adds to the gizmomaster are the O_SettingsPreset
    // objects made here.
    Options_BaseGizmo* CreateGizmo(const char* type) override
    {
        return std::string(type) == "APP_SETTINGS_PRESET" ? new O_SettingsPreset() : nullptr;
    }
};

// Base fixture for the suites below. It builds one layer with an option page and a popup page, and
// its helpers place a box on the page, press it and read its text. The derived fixtures add their
// own data on top and reuse the same teardown.
class OptionBoxesTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // No delete in this fixture matches this new; the screens end through the static
        // Options_Screens::Destroy call in TearDown.
        screens_ = new PresetScreens();
        Options_Layer* layer = tarn::test::AddLayer(*screens_, "MAIN");
        page_ = tarn::test::AddPage(*screens_, layer, "OPTIONS");
        // The tuning box goes to this page by name when it refuses to switch on, so the page must
        // exist before that test steps the box.
        popup_ = tarn::test::AddPopupPage(*screens_, layer, "PAGE_CANT_USE_WITH_CUSTOM", "DYNAMIC_POPUP_CANTUSEWITHCUSTOM");
        screens_->GoToPage("OPTIONS", false);
    }

    // Undoes the global state the tests leave behind: the menu flag, the game state and the preset
    // nodes. The screens are destroyed before the base teardown runs, the reverse of the order in
    // SetUp.
    void TearDown() override
    {
        Options::SetMenuActive(false);
        gGame.SetState(0);
        gGameDatabase.Remove("SettingsPreset");
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // Puts a box on the option page and returns it with its own type, so a test can call members
    // of the derived class. Most boxes share the default name; a gizmo that other code finds by
    // name needs its real name passed in.
    template <typename Box>
    Box* Place(Box* box, const char* name = "BOX")
    {
        box->SetName(name);
        box->SetRect(100, 140, 100, 356);
        screens_->AddGizmoToPage(box, page_);
        return box;
    }

    // A press on the up arrow with the left or the right button.
    void PressUp(Options_SpinBox* box, bool right = false)
    {
        // The point must lie inside the rectangle that Place sets: 355 is one unit short of the
        // 356 edge, and 120 is halfway between 100 and 140. Change the two together, or the
        // presses miss the up arrow.
        screens_->SetCursorPosition(355, 120);
        // The right button takes the coarse step and the left the fine one. On a percentage box
        // that is 0.1 against 0.01.
        right ? box->OnRightPress() : box->OnPress();
    }

    // SettingsType selects the mode whose record counts as the current one. Fields reached through
    // gPlayerFile.Mode hold a separate value for each mode, so tests often set both the mode and
    // that mode's record.
    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }
    // Sets the difficulty of one mode's record only; the current mode stays as it was.
    static void SetDifficulty(int mode, int level)
    {
        gPlayerFile.Mode(pf::DifficultyType, mode).Set(static_cast<DifficultyMode>(level));
    }
    // Runs a frame's Update before reading, because boxes refresh their text there. Update can
    // also write to the profile, by clamping a count or clearing a session, so a call to this
    // helper can change the fields checked after it.
    static std::string Shown(Options_SpinBox* box)
    {
        box->Update();
        return box->GetText();
    }

    // The pages belong to the screens. popup_ is kept so that a test can read which caption key a
    // refusing box put on it.
    PresetScreens* screens_ = nullptr;
    Options_Page* page_ = nullptr;
    O_DynamicPopup* popup_ = nullptr;
};

// Each switch is driven through a whole cycle: loaded as on, pressed to off, then disabled and
// stepped. The last step must leave the field off, which shows that StepValue itself respects the
// disabled flag and not only the mouse press.
TEST_F(OptionBoxesTest, SwitchesFlipTheirFieldAndADisabledOneIgnoresPresses)
{
    // Pairs a box with the profile field it should edit, so a box bound to another field fails on
    // its own row.
    struct Case {
        Options_SpinBoxToggle* box;
        FieldId<PFData<bool>> field;
    } cases[] = {
        {Place(new Options_SpinBoxCornerMarkers()), pf::CornerMarkers},
        {Place(new Options_SpinBoxVertexDamage()), pf::VertexDamage},
        {Place(new Options_SpinBoxClosedQualification()), pf::ClosedMPQualifySessions},
        {Place(new Options_SpinBoxAudioMenuSounds()), pf::MenuMouseSounds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->GetValuePointer() ? "bound" : "unbound");
        // A file line of 2 reads as on; the next press turns it off.
        gPlayerFile[c.field].Parse("2");
        // Entering the page comes after the field is parsed, so the box starts from the new value.
        c.box->OnPageEnter();
        EXPECT_EQ(Shown(c.box), "ON");
        PressUp(c.box);
        EXPECT_FALSE(gPlayerFile[c.field].Get());
        EXPECT_EQ(Shown(c.box), "OFF");
        c.box->SetDisabled(true);
        c.box->StepValue(1);
        EXPECT_FALSE(gPlayerFile[c.field].Get());
    }

    // Outside the arcade the in-car music switch edits the simulation's field.
    auto* music = Place(new Options_SpinBoxAudioMusicInCar());
    // The switch starts from false, so the single step must turn on this exact field. No mode is
    // set here; the default profile is outside the arcade.
    gPlayerFile[pf::MusicOnTrackSim].Set(false);
    music->StepValue(1);
    EXPECT_TRUE(gPlayerFile[pf::MusicOnTrackSim].Get());
}

// The master volume cuts its percentage down while the scrub volume rounds it: 0.996 is shown as
// 99% by the first and 100% by the second.
TEST_F(OptionBoxesTest, PercentagesStepFineOrCoarseAndTruncateExceptTheRoundedTyreSounds)
{
    auto* master = Place(new Options_SpinBoxAudioMasterVolume());
    gPlayerFile[pf::MasterVolume].Set(0.5f);
    PressUp(master, true);
    EXPECT_NEAR(gPlayerFile[pf::MasterVolume].Get(), 0.6f, 1e-5f);
    PressUp(master);
    EXPECT_NEAR(gPlayerFile[pf::MasterVolume].Get(), 0.61f, 1e-5f);
    // A coarse step from 0.95 would give 1.05. The box stops at 1.0 and shows 100%.
    gPlayerFile[pf::MasterVolume].Set(0.95f);
    PressUp(master, true);
    EXPECT_EQ(Shown(master), "100%");
    gPlayerFile[pf::MasterVolume].Set(0.996f);
    EXPECT_EQ(Shown(master), "99%");

    auto* scrub = Place(new Options_SpinBoxAudioScrubVolume());
    gPlayerFile[pf::VehicleScrubbingVolMult].Set(0.996f);
    scrub->OnPageEnter();
    EXPECT_EQ(Shown(scrub), "100%");
    // A step of 0 goes down by one fine step from the stored value, not from the rounded 100% on
    // show: 0.996 less 0.01 is 0.986. The Update after it must not snap the field to a whole
    // percent.
    scrub->StepValue(0);
    scrub->Update();
    EXPECT_NEAR(gPlayerFile[pf::VehicleScrubbingVolMult].Get(), 0.986f, 1e-5f);
}

TEST_F(OptionBoxesTest, TheMasterVolumeBoxSetsTheSoundSystemsVolumeEachFrame)
{
    // The sound system must be entered before GetSystem is asked for the object, so both are
    // asserted. Without them the volume checks have nothing to read.
    ASSERT_EQ(Sound::Enter(), 0);
    beepSoundSystem::beepObject* system = Sound::GetSystem();
    ASSERT_NE(system, nullptr);
    auto* master = Place(new Options_SpinBoxAudioMasterVolume());
    gPlayerFile[pf::MasterVolume].Set(0.3f);
    master->Update();
    EXPECT_NEAR(system->GetMasterVolume(), 0.3f, 1e-5f);
    // A value written elsewhere reaches the output on the next frame, without a press.
    gPlayerFile[pf::MasterVolume].Set(0.7f);
    master->Update();
    EXPECT_NEAR(system->GetMasterVolume(), 0.7f, 1e-5f);
    // A coarse step takes 0.7 to 0.8. The output is read only after Update, since that is the call
    // that passes the field on to the sound system.
    PressUp(master, true);
    master->Update();
    EXPECT_NEAR(system->GetMasterVolume(), 0.8f, 1e-5f);
}

TEST_F(OptionBoxesTest, ViewMultipliersShowAPercentOfTheirDefaultAndTheLevelOfDetailLocksInASession)
{
    auto* fov = Place(new Options_SpinBoxFOVMultiplier());
    PFData<float>& field = gPlayerFile[pf::FOVMultiplier];
    // The percentage is relative to the field's own default, so the default reads as 100% whatever
    // its number is.
    field.Set(field.GetDefault());
    EXPECT_EQ(Shown(fov), "100%");
    *field.ValueAddress() = 0.0f;
    // Zero was written through ValueAddress, past the Set call used elsewhere. The text then has
    // no digits at all, only the percent sign.
    EXPECT_EQ(Shown(fov), "%");
    // Far more steps than the range needs, so the box has to stop exactly on the field's maximum.
    for (int i = 0; i < 500; ++i)
        fov->StepValue(1);
    EXPECT_EQ(field.Get(), field.GetMax());

    auto* lod = Place(new Options_SpinBoxLODMultiplier());
    auto* pitMarkers = Place(new Options_SpinBoxPitExitMarkers());
    auto* corners = Place(new Options_SpinBoxCornerMarkers());
    // State 5 locks the level of detail and the pit exit markers but leaves the corner markers
    // free. The boxes look at the state in OnPageEnter, so each one is entered again after a
    // change of state.
    gGame.SetState(5);
    // The casts give both pointers one common type, which the braced list needs for its element
    // type to be deduced.
    for (Options_SpinBox* box : {static_cast<Options_SpinBox*>(lod), static_cast<Options_SpinBox*>(pitMarkers)}) {
        box->OnPageEnter();
        EXPECT_TRUE(box->IsDisabled());
    }
    corners->OnPageEnter();
    EXPECT_FALSE(corners->IsDisabled());
    gGame.SetState(2);
    lod->OnPageEnter();
    EXPECT_FALSE(lod->IsDisabled());
}

// These choices treat the ends of their ranges differently. The HUD, the mirrors and the race line
// stop there, while the ghost box wraps from its last choice to the first.
TEST_F(OptionBoxesTest, HudMirrorGhostAndRaceLineChoicesKeepToTheirRanges)
{
    auto* hud = Place(new Options_SpinBoxHud());
    // 7 is the top HUD choice, so a step up leaves it alone. Below, 0 is the bottom one and a step
    // down leaves that alone too.
    gPlayerFile[pf::HUD].Set(7);
    hud->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::HUD].GetNumber(), 7);
    gPlayerFile[pf::HUD].Set(5);
    EXPECT_EQ(Shown(hud), "MINIMUM 1");
    gPlayerFile[pf::HUD].Set(0);
    hud->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::HUD].GetNumber(), 0);
    EXPECT_EQ(Shown(hud), "NONE");

    auto* mirrors = Place(new Options_SpinBoxVirtualMirrors());
    // One box covers two fields. Rearview 1 with VirtualMirrors false reads as REAL; stepping up
    // sets VirtualMirrors and keeps Rearview at 1, which reads as VIRTUAL.
    gPlayerFile[pf::Rearview].Set(1);
    gPlayerFile[pf::VirtualMirrors].Set(false);
    EXPECT_EQ(Shown(mirrors), "REAL");
    mirrors->StepValue(1);
    EXPECT_TRUE(gPlayerFile[pf::VirtualMirrors].Get());
    EXPECT_EQ(gPlayerFile[pf::Rearview].Get(), 1);
    EXPECT_EQ(Shown(mirrors), "VIRTUAL");
    // Two steps down go from VIRTUAL through REAL to OFF, and only OFF clears Rearview.
    mirrors->StepValue(0);
    mirrors->StepValue(0);
    EXPECT_EQ(Shown(mirrors), "OFF");
    EXPECT_EQ(gPlayerFile[pf::Rearview].Get(), 0);

    // With the feature off the ghost box has just two choices, so a step up from 1 comes round to
    // 0. The feature is set before Init.
    gGame.SetFeatureEnabled("DUALGHOSTS", false);
    auto* ghost = Place(new Options_SpinboxGhost(535));
    ghost->Init();
    gPlayerFile[pf::ShowGhostCar].Set(1);
    ghost->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::ShowGhostCar].Get(), 0);
    EXPECT_EQ(Shown(ghost), "Off");

    auto* raceline = Place(new Options_SpinboxRaceline(536));
    raceline->Init();
    // 3 is the last race line choice. Unlike the ghost box, this one stays there on a step up.
    gPlayerFile[pf::ShowRaceline].Set(3);
    raceline->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::ShowRaceline].Get(), 3);
    EXPECT_EQ(Shown(raceline), "Both");
}

// The lock hides the stored setting without erasing it. At difficulty 1 a stored 1 reads as OFF
// and a step changes nothing; at difficulty 3 the same 1 reads as ON and a step turns it to 0.
TEST_F(OptionBoxesTest, DrivingAidsAreOffAndFixedUnderTheRealismLock)
{
    Options_SpinBoxDriveAids* aids[] = {
        Place(new Options_SpinBoxDriveAids(461, Options_SpinBoxDriveAids::kBrakingPoint)),
        Place(new Options_SpinBoxDriveAids(462, Options_SpinBoxDriveAids::kInvulnerability)),
        Place(new Options_SpinBoxDriveAids(464, Options_SpinBoxDriveAids::kSpinRecovery)),
        Place(new Options_SpinBoxDriveAids(465, Options_SpinBoxDriveAids::kSteeringHelp)),
    };
    // The lock depends on the difficulty of the current mode, so the mode set here has to match
    // the record that SetDifficulty changes in the loop.
    SetMode(kModeRaceWeekend);
    for (Options_SpinBoxDriveAids* aid : aids) {
        *aid->GetAidSetting() = 1;
        SetDifficulty(kModeRaceWeekend, 1);
        EXPECT_EQ(Shown(aid), "OFF");
        aid->StepValue(1);
        EXPECT_EQ(*aid->GetAidSetting(), 1);
        SetDifficulty(kModeRaceWeekend, 3);
        EXPECT_EQ(Shown(aid), "ON");
        aid->StepValue(1);
        EXPECT_EQ(*aid->GetAidSetting(), 0);
    }
}

TEST_F(OptionBoxesTest, AHostForcingTheCockpitViewFixesTheRealSeatPositions)
{
    auto* seats = Place(new Options_SpinBoxGraphOptRealSeatPositions());
    gPlayerFile[pf::RealSeatPositions].Set(false);
    gPlayerFile[pf::ForceCockpitView].Set(1);
    SetMode(kModeMultiplayer);
    // The forced view and the multiplayer mode are not enough by themselves: until the menu is
    // active the box still shows the player's own choice.
    EXPECT_EQ(Shown(seats), "OFF");
    Options::SetMenuActive(true);
    // The Update inside Shown does more than change the text here. It writes true into the profile
    // field and disables the box, which the next two checks read.
    EXPECT_EQ(Shown(seats), "ON");
    EXPECT_TRUE(gPlayerFile[pf::RealSeatPositions].Get());
    EXPECT_TRUE(seats->IsDisabled());
}

// The preset and the single details work in both directions. Stepping the preset overwrites the
// details, and stepping one detail sets the preset back to 0, the custom setting.
TEST_F(OptionBoxesTest, TheDisplayPresetWritesItsDetailsAndASingleDetailMakesItCustom)
{
    // The display box finds this gizmo by its name and shows or hides it in Update, so the name
    // must stay as it is.
    auto* warning = Place(new tarn::test::LogGizmo(nullptr, "", 300, 300), "WARNINGHIGHSETTINGS");
    gPlayerFile[pf::BasicDisplay].Set(0);
    auto* display = Place(new Options_BasicDisplaySpinBox());
    // From custom, both directions lead to preset 1. PlayerDetail starts at 3 so that its drop to
    // 0 proves the preset wrote its details.
    for (int direction : {1, 0}) {
        gPlayerFile[pf::BasicDisplay].Set(0);
        gPlayerFile[pf::PlayerDetail].Set(3);
        display->StepValue(direction);
        EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 1);
        EXPECT_EQ(gPlayerFile[pf::PlayerDetail].Get(), 0);
        EXPECT_EQ(display->GetText(), std::string("Low"));
    }
    // Indexed by preset: the warning is hidden for 0 to 2 and shown for 3 and 4.
    const bool visibleFor[] = {false, false, false, true, true};
    for (int preset = 0; preset <= 4; ++preset) {
        gPlayerFile[pf::BasicDisplay].Set(preset);
        display->Update();
        EXPECT_EQ(warning->IsVisible(), visibleFor[preset]) << preset;
    }

    gPlayerFile[pf::BasicDisplay].Set(2);
    gPlayerFile[pf::PerfomanceManager].Set(true);
    display->Update();
    auto* player = Place(new Options_PlayerDetailSpinBox(500));
    player->Init();
    // Stepping the detail sets the preset to custom at once but leaves the tuning switch on. The
    // display box turns the switch off in its next Update, since tuning cannot be used with custom
    // settings.
    player->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::BasicDisplay].Get(), 0);
    EXPECT_TRUE(gPlayerFile[pf::PerfomanceManager].Get());
    display->Update();
    EXPECT_FALSE(gPlayerFile[pf::PerfomanceManager].Get());

    // Special effects off clears the particles; back up, every one is at least low.
    auto* effects = Place(new Options_SpecialFXSpinBox(504));
    effects->Init();
    // Starts one above off, so a single step down reaches 0 and clears the smoke detail. The step
    // back up must then raise all four particle details to 1.
    gPlayerFile[pf::SpecialFX].Set(1);
    effects->StepValue(0);
    EXPECT_EQ(gPlayerFile[pf::SmokeDetail].GetNumber(), 0);
    effects->StepValue(1);
    for (auto detail : {pf::SkidDetail, pf::SmokeDetail, pf::DustDetail, pf::ParticleDetail})
        EXPECT_EQ(gPlayerFile[detail].GetNumber(), 1);
}

TEST_F(OptionBoxesTest, ShadowMapVisibleVehiclesAndTheTuningBoxes)
{
    auto* shadows = Place(new Options_ShadowMapSize(533));
    // The size is stored as a float that counts the choices: 0.0 is Low and 1.0 is Medium. The
    // text after the step is read without an Update, so StepValue has to refresh it.
    gPlayerFile[pf::ShadowMapSize].Set(0.0f);
    EXPECT_EQ(Shown(shadows), "Low");
    shadows->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::ShadowMapSize].Get(), 1.0f);
    EXPECT_EQ(shadows->GetText(), std::string("Medium"));

    auto* vehicles = Place(new Options_VisibleVehiclesSpinBox());
    // Covers both limits and a value beyond each, written through ValueAddress. The low values
    // step down and the high ones step up, yet each result must land between 1 and 25; 90, for
    // example, has to come back to 25 or less.
    for (int stored : {0, 1, 25, 90}) {
        *gPlayerFile[pf::MaxVisibleVehicles].ValueAddress() = stored;
        vehicles->StepValue(stored < 10 ? 0 : 1);
        EXPECT_GE(gPlayerFile[pf::MaxVisibleVehicles].Get(), 1);
        EXPECT_LE(gPlayerFile[pf::MaxVisibleVehicles].Get(), 25);
    }

    // The target frame rate means something only while tuning is on. With tuning off the box goes
    // blank and disabled although the stored 2 is still in the profile.
    auto* target = Place(new Options_PerfTargetFPSSpinBox());
    gPlayerFile[pf::PerfomanceManager].Set(true);
    gPlayerFile[pf::TargetFrameRate].Set(2);
    EXPECT_EQ(Shown(target), "45-55");
    EXPECT_FALSE(target->IsDisabled());
    gPlayerFile[pf::PerfomanceManager].Set(false);
    EXPECT_EQ(Shown(target), "");
    EXPECT_TRUE(target->IsDisabled());

    // The automatic change follows the tuning switch: blank and fixed while it is off.
    auto* autoChange = Place(new Options_PerfAutoChangeSpinBox());
    // In the last row the stored choice is true, yet the blank text is expected, so the tuning
    // switch takes priority over the box's own field.
    struct AutoCase {
        bool tuning;
        bool autoChange;
        const char* shown;
        bool disabled;
    } autoCases[] = {{true, true, "YES", false}, {true, false, "NO", false}, {false, true, "", true}};
    for (const AutoCase& c : autoCases) {
        gPlayerFile[pf::PerfomanceManager].Set(c.tuning);
        gPlayerFile[pf::AutoChangeGraphic].Set(c.autoChange);
        EXPECT_EQ(Shown(autoChange), c.shown) << c.tuning << c.autoChange;
        EXPECT_EQ(autoChange->IsDisabled(), c.disabled);
    }
    gPlayerFile[pf::PerfomanceManager].Set(true);
    gPlayerFile[pf::AutoChangeGraphic].Set(false);
    // The last case left the box disabled, so the page is entered again with tuning on before the
    // press.
    autoChange->OnPageEnter();
    PressUp(autoChange);
    EXPECT_TRUE(gPlayerFile[pf::AutoChangeGraphic].Get());
    EXPECT_EQ(autoChange->GetText(), std::string("YES"));

    // The tuning button flips the switch on release and names what the next click does.
    auto* button = Place(new Options_PerformanceButton(), "TUNING");
    gPlayerFile[pf::PerfomanceManager].Set(false);
    // Entering the page sets the caption from the current switch: off offers PERF_ENABLE. Each
    // release flips the switch and swaps the caption with it.
    button->OnPageEnter();
    EXPECT_FALSE(button->IsDisabled());
    EXPECT_STREQ(button->GetCaption1().GetText(), "PERF_ENABLE");
    button->OnRelease();
    EXPECT_TRUE(gPlayerFile[pf::PerfomanceManager].Get());
    EXPECT_STREQ(button->GetCaption1().GetText(), "PERF_DISABLE");
    button->OnRelease();
    EXPECT_FALSE(gPlayerFile[pf::PerfomanceManager].Get());
    EXPECT_STREQ(button->GetCaption1().GetText(), "PERF_ENABLE");

    auto* tuning = Place(new Options_PerformanceSpinbox());
    tuning->Init();
    // On the custom preset the step is refused: the switch stays off, the popup page opens and its
    // caption gets the key that gives the reason.
    gPlayerFile[pf::BasicDisplay].Set(0);
    tuning->StepValue(1);
    EXPECT_FALSE(gPlayerFile[pf::PerfomanceManager].Get());
    EXPECT_STREQ(screens_->GetCurrentPageName(), "PAGE_CANT_USE_WITH_CUSTOM");
    EXPECT_STREQ(popup_->GetCaption1().GetKey(), "PERF_CANT_USE");
    // The popup is still the current page at this point. The step depends on the preset, not on
    // the page, so with preset 2 it goes through.
    gPlayerFile[pf::BasicDisplay].Set(2);
    tuning->StepValue(1);
    EXPECT_TRUE(gPlayerFile[pf::PerfomanceManager].Get());
}

// ---- Settings presets ----

class SettingsPresetTest : public OptionBoxesTest {
protected:
    // Adds one preset as a node under SettingsPreset, with each pair as a key and value below it.
    // Repeated calls put their presets under the same top node, which the template test needs to
    // find them side by side. TearDown removes that top node with everything in it.
    static ConfigNode* AddPreset(const char* id, std::initializer_list<std::pair<const char*, const char*>> lines)
    {
        ConfigNode* presets = gGameDatabase.AddNode("SettingsPreset", "", "test", nullptr);
        ConfigNode* preset = gGameDatabase.AddNode(id, "", "test", presets);
        for (const auto& [key, value] : lines)
            gGameDatabase.AddNode(key, value, "test", preset);
        return preset;
    }
    // Reads the laps of the given mode whichever mode is current, so a test can see which record a
    // preset wrote to.
    static int Laps(int mode) { return gPlayerFile.Mode(pf::RaceLaps, mode).Get(); }
};

TEST_F(SettingsPresetTest, LinesApplyToTheModeTheyNameAndTheMarkerNamesTheCurrentModesRecord)
{
    gPlayerFile.Mode(pf::RaceLaps, kModeMultiplayer).Set(9);
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(9);
    AddPreset("MPLAPS", {{"Name", "Few laps"}, {"Setting", "Multiplayer"}, {"MULTI Race Laps", "5"}});
    // The preset's Setting line limits it to multiplayer, so applying it in a quick race leaves
    // the 9 laps alone. Applied in multiplayer, its MULTI line sets them to 5.
    SetMode(kModeQuickRace);
    ApplySettingsPreset("mplaps");
    EXPECT_EQ(Laps(kModeMultiplayer), 9);
    SetMode(kModeMultiplayer);
    ApplySettingsPreset("MPLAPS");
    EXPECT_EQ(Laps(kModeMultiplayer), 5);

    // Only a marker at the start of the key stands for the current mode. The second line puts it
    // after a mode name and has no effect, so the laps end at 12 and not 20.
    AddPreset("CURRENT", {{"[Current] Race Laps", "12"}, {"CHAMP [Current] Race Laps", "20"}});
    SetMode(kModeChampionship);
    ApplySettingsPreset("CURRENT");
    EXPECT_EQ(Laps(kModeChampionship), 12);

    AddPreset("QUOTED", {{"Setting", "Nowhere"}, {"CHAMP Race Laps", "\"3\""}, {"No Such Field", "1"}});
    // Three cases in one preset: a Setting that names no mode does not stop it, the quotes around
    // the 3 are taken off, and a line for an unknown field is passed over.
    ApplySettingsPreset("QUOTED");
    EXPECT_EQ(Laps(kModeChampionship), 3);

    // A value past the limit is cut before the field reads it.
    AddPreset("LONG", {{"CHAMP Race Laps", ("4" + std::string(200, '0')).c_str()}});
    // Starting from 3 makes sure the maximum read below comes from the preset. Its value is a 4
    // with 200 zeros after it, and the field holds it at its own limit.
    gPlayerFile.Mode(pf::RaceLaps, kModeChampionship).Set(3);
    ApplySettingsPreset("LONG");
    EXPECT_EQ(Laps(kModeChampionship), gPlayerFile.Mode(pf::RaceLaps, kModeChampionship).GetMax());
    // An unknown preset name must simply return; there is nothing to check afterwards.
    ApplySettingsPreset("MISSING");
}

TEST_F(SettingsPresetTest, ATemplateButtonMakesTheOtherPresetsButtonsOnceAndASeasonAppliesItsPreset)
{
    AddPreset("QRLS_TEMPLATE", {{"Name", "Template"}});
    AddPreset("FAST", {{"Name", "Fast"}, {"Setting", "Championship"}, {"CHAMP Race Laps", "7"}});
    AddPreset("SLOW", {{"Name", "Slow"}});
    // The template button looks up this gizmomaster by name and adds the new buttons to it, so it
    // is placed before Init is called.
    auto* master = Place(new O_Gizmomaster(), "SettingsPresetGizmoMaster");
    auto* button = Place(new O_SettingsPreset(), "TEMPLATE");
    // The third caption carries the preset's id. Init makes a button for each of the other
    // presets, so FAST and SLOW give two children and the template gets none of its own.
    button->SetCaption3("QRLS_TEMPLATE");
    button->Init();
    ASSERT_EQ(master->GetChildCount(), 2);
    EXPECT_STREQ(static_cast<O_SettingsPreset*>(master->GetChild(0))->GetPresetId(), "FAST");
    EXPECT_STREQ(static_cast<O_SettingsPreset*>(master->GetChild(1))->GetPresetId(), "SLOW");
    // Init can run again on the same button. It must recognise the buttons already made, or the
    // count would grow to four.
    button->Init();
    EXPECT_EQ(master->GetChildCount(), 2);

    SetMode(kModeChampionship);
    gPlayerFile[pf::CustomChampionship].Set(false);
    auto* fast = static_cast<O_SettingsPreset*>(master->GetChild(0));
    // In championship mode the preset buttons work only for a custom championship, so with that
    // switched off the button disables itself on entry.
    fast->OnPageEnter();
    EXPECT_TRUE(fast->IsDisabled());
    gPlayerFile[pf::CustomChampionship].Set(true);
    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    // The season names its preset in small letters and still finds FAST. Entering the page then
    // applies that preset without a press, which sets the 7 laps.
    gPlayerFile.career.GetSeason()->preset = "fast";
    fast->OnPageEnter();
    EXPECT_FALSE(fast->IsDisabled());
    EXPECT_EQ(Laps(kModeChampionship), 7);
}

} // namespace

// ---- Race rules ----

namespace {

class RuleBoxesTest : public OptionBoxesTest {};

TEST_F(RuleBoxesTest, DamageTakesTheDifficultyFloorOnPageEntryAndRaceLengthsKeepTheirLimits)
{
    SetMode(kModeQuickRace);
    SetDifficulty(kModeQuickRace, 1);
    // The levels are picked by position, counting from 0: difficulty 1 takes the second child,
    // SemiPro, and its Damage of 40. The empty Novice node is there to fill position 0.
    ConfigNode* levels = gGameDatabase.AddNode("Difficulty", "", "test", nullptr);
    gGameDatabase.AddNode("Novice", "", "test", levels);
    ConfigNode* semiPro = gGameDatabase.AddNode("SemiPro", "", "test", levels);
    gGameDatabase.AddNode("Damage", "40", "test", semiPro);
    auto* damage = Place(new Options_SpinBoxPercent(Options_SpinBoxPercent::kDamage));
    // 10 lies below the floor of 40, so entering the page raises it. The floor acts only on entry:
    // the step down afterwards goes to 39, and a stored 0 stays and reads as OFF.
    gPlayerFile.Mode(pf::DamageMultiplier, kModeQuickRace).Set(10);
    damage->OnPageEnter();
    EXPECT_EQ(gPlayerFile.Mode(pf::DamageMultiplier, kModeQuickRace).Get(), 40);
    EXPECT_EQ(damage->GetText(), std::string("40%"));
    damage->StepValue(0);
    EXPECT_EQ(gPlayerFile.Mode(pf::DamageMultiplier, kModeQuickRace).Get(), 39);
    gPlayerFile.Mode(pf::DamageMultiplier, kModeQuickRace).Set(0);
    EXPECT_EQ(Shown(damage), "OFF");
    // The fixture's teardown does not remove this node, so the test does it itself.
    gGameDatabase.Remove("Difficulty");

    auto* champ = Place(new Options_SpinBoxPercent(Options_SpinBoxPercent::kChampionshipLength));
    // At this difficulty the championship length is held at full: even after a step down from 0.6
    // the field reads 1.0.
    gPlayerFile[pf::Difficulty].Set(4);
    gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Set(0.6f);
    champ->Update();
    champ->StepValue(0);
    EXPECT_FLOAT_EQ(gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Get(), 1.0f);

    auto* online = Place(new Options_SpinBoxPercent(Options_SpinBoxPercent::kMultiplayerLength));
    // The length is a share of the race time: half of 30 minutes is 15. A step down takes off one
    // whole minute, and 14 of 30 is 0.467, rounded to 47%. The text written by a step has no
    // spaces, unlike the one written on page entry.
    gPlayerFile.Mode(pf::RaceTime, kModeMultiplayer).Set(30);
    gPlayerFile.Mode(pf::RaceLength, kModeMultiplayer).Set(0.5f);
    online->OnPageEnter();
    EXPECT_EQ(online->GetText(), std::string("15 MIN (50%)"));
    online->StepValue(0);
    EXPECT_EQ(online->GetText(), std::string("14MIN(47%)"));
}

TEST_F(RuleBoxesTest, LapsAndOpponentsFollowTheDifficultyAndTheArcadeLimits)
{
    auto* laps = Place(new Options_SpinBoxRaceLaps());
    SetMode(kModeQuickRace);
    SetDifficulty(kModeQuickRace, 1);
    laps->OnPageEnter();
    EXPECT_EQ(laps->GetMaximum(), 50); // the race gives no "RaceLaps"

    // The arcade has its own limits of 2 to 5 laps. Ten steps each way are more than the range
    // holds, so both ends are reached and held.
    SetMode(kModeArcade);
    laps->OnPageEnter();
    for (int i = 0; i < 10; ++i)
        laps->StepValue(1);
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLaps, kModeArcade).Get(), 5);
    for (int i = 0; i < 10; ++i)
        laps->StepValue(0);
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLaps, kModeArcade).Get(), 2);

    auto* opponents = Place(new Options_SpinBoxOpponents(kModeArcade));
    // No press is needed: Update alone pulls the arcade count into 1 to 9, so 30 becomes 9 and 0
    // becomes 1.
    gPlayerFile.Mode(pf::Opponents, kModeArcade).Set(30);
    opponents->Update();
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeArcade).Get(), 9);
    gPlayerFile.Mode(pf::Opponents, kModeArcade).Set(0);
    opponents->Update();
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeArcade).Get(), 1);
}

TEST_F(RuleBoxesTest, ChampionshipOpponentsKeepBelowTheSeasonsSmallestField)
{
    // The smallest field decides the limit. The races allow 12 and 20 vehicles, and RACE_C gives
    // no number and must not lower the result. With one place kept for the player, 12 leaves 11
    // opponents.
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test", nullptr);
    gGameDatabase.AddNode("Max Vehicles", "12", "test", gGameDatabase.AddNode("RACE_A", "", "test", races));
    gGameDatabase.AddNode("Max Vehicles", "20", "test", gGameDatabase.AddNode("RACE_B", "", "test", races));
    gGameDatabase.AddNode("RACE_C", "", "test", races);
    auto season = std::make_unique<Season>();
    // The second entry of each pair is the race node's name, which links the season's tracks to
    // the nodes made above.
    season->tracks = {{"A", "RACE_A"}, {"B", "RACE_B"}, {"C", "RACE_C"}};
    gPlayerFile.career.SetSeason(std::move(season));
    SetMode(kModeChampionship);

    auto* opponents = Place(new Options_SpinBoxOpponents(kModeChampionship));
    gPlayerFile.Mode(pf::Opponents, kModeChampionship).Set(30);
    opponents->Update();
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 11);
    EXPECT_EQ(opponents->GetText(), std::string("11"));
    opponents->StepValue(1);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 11);
    opponents->StepValue(0);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 10);

    // A box of another mode also writes the current mode's count.
    auto* quick = Place(new Options_SpinBoxOpponents(kModeQuickRace));
    gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Set(40);
    // The championship is still the current mode and its count was last 10. Updating the quick
    // race box brings that box's own 40 down to 11 and writes 11 to the championship as well.
    quick->Update();
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get(), 11);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 11);
    gGameDatabase.Remove("SeasonRaces");
}

TEST_F(RuleBoxesTest, TheWeightPenaltyIsFixedOnOutsideWeekendsAndMultiplayerAndKeepsItsMode)
{
    gPlayerFile[pf::CustomChampionship].Set(false);
    // The mode is set before the box is made, because the box binds to the current mode's field
    // when it is constructed.
    SetMode(kModeRaceWeekend);
    auto* weight = Place(new Options_UseWeightSpinBox());
    gPlayerFile.Mode(pf::WeightPenalty, kModeRaceWeekend).Set(false);
    weight->OnPageEnter();
    EXPECT_FALSE(weight->IsDisabled());
    EXPECT_EQ(weight->GetText(), std::string("No"));
    PressUp(weight);
    EXPECT_TRUE(gPlayerFile.Mode(pf::WeightPenalty, kModeRaceWeekend).Get());
    EXPECT_EQ(Shown(weight), "Yes");

    // The box stays bound to the mode it was made in.
    SetMode(kModeMultiplayer);
    gPlayerFile.Mode(pf::WeightPenalty, kModeMultiplayer).Set(false);
    // The step flips the race weekend's field from true back to false, while the multiplayer field
    // is not touched although multiplayer is now the current mode.
    weight->StepValue(1);
    EXPECT_FALSE(gPlayerFile.Mode(pf::WeightPenalty, kModeRaceWeekend).Get());
    EXPECT_FALSE(gPlayerFile.Mode(pf::WeightPenalty, kModeMultiplayer).Get());

    // A quick race always weighs, and so does a custom championship off custom difficulty.
    const std::pair<int, bool> fixed[] = {{kModeQuickRace, false}, {kModeChampionship, true}};
    // Stepping stays with the bound mode, but Update follows the current one. The same box
    // therefore disables itself here and writes true into the record of the mode just set.
    for (const auto& [mode, custom] : fixed) {
        SetMode(mode);
        gPlayerFile[pf::CustomChampionship].Set(custom);
        SetDifficulty(mode, 1);
        gPlayerFile.Mode(pf::WeightPenalty, mode).Set(false);
        EXPECT_EQ(Shown(weight), "Yes") << mode;
        EXPECT_TRUE(weight->IsDisabled());
        EXPECT_TRUE(gPlayerFile.Mode(pf::WeightPenalty, mode).Get());
    }
    gPlayerFile[pf::CustomChampionship].Set(false);
}

TEST_F(RuleBoxesTest, TheTimeAttackFilterOffersShowAllAndEveryModelOfTheClassTree)
{
    // Classes SER (with GTA below it) and OTH; OTH has no vehicles.
    ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
    ConfigNode* ser = gGameDatabase.AddNode("SER", "Series", "test", top);
    gGameDatabase.AddNode("ID", "1", "test", ser);
    gGameDatabase.AddNode("ID", "3", "test", gGameDatabase.AddNode("GTA", "GT A", "test", ser));
    gGameDatabase.AddNode("ID", "5", "test", gGameDatabase.AddNode("OTH", "Others", "test", top));
    // Each row is number, class, model and model id. Cars 2 and 4 share the model A-Car with id 9,
    // so four vehicles give only three models.
    const std::tuple<int, const char*, const char*, int> cars[] = {
        {1, "SER", "S-Car", 40}, {2, "GTA", "A-Car", 9}, {3, "GTA", "A-Car2", 12}, {4, "GTA", "A-Car", 9}};
    for (const auto& [number, classes, model, modelId] : cars)
        WriteContentFile("GameData/Teams/T/C" + std::to_string(number) + ".car",
                         "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + classes + "\"\nModel=\"" + model +
                             "\"\nModelID=" + std::to_string(modelId) + "\n");
    // The order matters: the file system has to be active before the car files can be read, and
    // the vehicles are loaded before the classes.
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 4);
    ASSERT_EQ(CarClassManager::Load(), 0);

    auto* filter = Place(new Options_SpinBoxTimeAttackFilter(0));
    filter->Init();
    std::vector<std::string> choices;
    // The first pass steps down from the first choice, which stays put, and each later pass moves
    // up by one. This reads every choice once in order, from SHOW ALL to A-Car2.
    for (int i = 0; i < filter->GetTextItemCount(); ++i) {
        filter->StepValue(i == 0 ? 0 : 1);
        filter->Update();
        choices.push_back(filter->GetText());
    }
    // Choices are shown in capitals, as every spin box shows them.
    EXPECT_EQ(choices, (std::vector<std::string>{"SHOW ALL", "S-Car", "A-Car", "A-Car2"}));
    // The maximum is the index of the last choice, so four choices give 3.
    EXPECT_EQ(filter->GetMaximum(), 3);
    // Stepping past the last model stays there; a second Init starts over with the same list.
    filter->StepValue(1);
    filter->Update();
    EXPECT_EQ(filter->GetText(), std::string("A-Car2"));
    filter->Init();
    filter->Update();
    EXPECT_EQ(filter->GetTextItemCount(), 4);
    EXPECT_EQ(filter->GetText(), std::string("SHOW ALL"));
}

TEST_F(RuleBoxesTest, SessionsKeepOneBeforeTheRaceAndSuperPoleNeedsQualifying)
{
    SetMode(kModeMultiplayer);
    auto* practice1 = Place(new Options_SBSessionSpinBox(1));
    auto* practice2 = Place(new Options_SBSessionSpinBox(2));
    for (Options_SBSessionSpinBox* box : {practice1, practice2})
        box->OnPageEnter();
    gPlayerFile.Mode(pf::RunPractice1, kModeMultiplayer).Set(true);
    gPlayerFile.Mode(pf::RunPractice2, kModeMultiplayer).Set(true);
    gPlayerFile.Mode(pf::RunQualify, kModeMultiplayer).Set(false);
    // Practice 2 goes off first, which practice 1 allows. Turning practice 1 off as well would
    // leave nothing before the race, so the box switches qualifying on instead.
    practice2->StepValue(1);
    practice1->StepValue(1);
    EXPECT_TRUE(gPlayerFile.Mode(pf::RunQualify, kModeMultiplayer).Get());
    // Practice 2 depends on practice 1, which is now off. Setting it by hand does not last: the
    // next Update clears the field, shows No and disables the box.
    gPlayerFile.Mode(pf::RunPractice2, kModeMultiplayer).Set(true);
    EXPECT_EQ(Shown(practice2), "No");
    EXPECT_TRUE(practice2->IsDisabled());
    EXPECT_FALSE(gPlayerFile.Mode(pf::RunPractice2, kModeMultiplayer).Get());

    auto* pole = Place(new O_SuperPole());
    // Super pole depends on qualifying in the same way: with qualifying off, Update clears the
    // stored choice and disables the box.
    gPlayerFile.Mode(pf::SuperPole, kModeMultiplayer).Set(true);
    gPlayerFile.Mode(pf::RunQualify, kModeMultiplayer).Set(false);
    EXPECT_EQ(Shown(pole), "NO");
    EXPECT_TRUE(pole->IsDisabled());
    EXPECT_FALSE(gPlayerFile.Mode(pf::SuperPole, kModeMultiplayer).Get());

    // The starting position: 0 random, 105 season, past the field last.
    SetMode(kModeQuickRace);
    SetDifficulty(kModeQuickRace, 3);
    // Five opponents and the player make a field of six, so position 6 below reads as Last while 3
    // is still shown as a plain number.
    gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Set(5);
    auto* start = Place(new Options_PosSpinBox());
    const std::pair<int, const char*> positions[] = {{0, "Random"}, {105, "Season"}, {6, "Last"}, {3, "3"}};
    for (const auto& [value, text] : positions) {
        gPlayerFile[pf::QuickRaceStartingPos].Set(value);
        EXPECT_EQ(Shown(start), text) << value;
    }
}

TEST_F(RuleBoxesTest, TheArcadeStyleShowsTheRacingSettingsOnlyForRacing)
{
    SetMode(kModeMultiplayer);
    // The style box finds these gizmos and the gizmomaster below by their names. The laps box
    // belongs to the racing settings that style 0 shows; the practice box stays hidden in both
    // styles tried here.
    auto* laps = Place(new tarn::test::LogGizmo(nullptr, "", 300, 300), "SPINBOX_RACE_LAPS_MP");
    auto* practice = Place(new tarn::test::LogGizmo(nullptr, "", 300, 400), "SPINBOX_RUNPRACTICE1_MP");
    Place(new O_Gizmomaster(), "GIZMOMASTER_MP_SETTINGS");
    auto* style = Place(new Options_SpinBoxVeltoSetting(543));
    // The default profile offers only the racing style; this test opens the drift ones.
    auto& styleField = gPlayerFile[pf::KestroSetting];
    // The old maximum is kept because the range belongs to the global profile field and would stay
    // widened for later tests. Without the wider range the step to style 1 could not leave 0.
    const auto fixedMax = styleField.GetMax();
    styleField.SetRange(styleField.GetMin(), static_cast<RCadeSetting>(2));
    styleField.Set(0);
    // Init already applies the stored style, so the visibility is right before any step.
    style->Init();
    EXPECT_TRUE(laps->IsVisible());
    EXPECT_FALSE(practice->IsVisible());
    style->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::KestroSetting].GetNumber(), 1);
    EXPECT_FALSE(laps->IsVisible());
    EXPECT_FALSE(practice->IsVisible());
    styleField.SetRange(styleField.GetMin(), fixedMax);
    styleField.Set(0);
}

} // namespace

// ---- Control sets ----

namespace {

// Adds a read-only control set named Wheel and makes it the profile's current one, which is the
// starting point for testing the switch to a custom copy.
class ControlBoxesTest : public OptionBoxesTest {
protected:
    void SetUp() override
    {
        OptionBoxesTest::SetUp();
        // A press on a read-only set opens this page, so it has to exist beforehand.
        tarn::test::AddPage(*screens_, screens_->FindLayer("MAIN"), "POPUP_CUSTOM_CONTROLSET");
        defaults_ = ControlSetManager::Instance().CreateNew("Wheel");
        defaults_->readOnly.Set(true);
        gPlayerFile.SetControlSet(defaults_);
    }
    void TearDown() override
    {
        // The profile lets go of its set before the manager is destroyed, so that it does not keep
        // a pointer to a set that is gone.
        gPlayerFile.controlSet = nullptr;
        ControlSetManager::DestroyInstance();
        OptionBoxesTest::TearDown();
    }
    // Borrowed from the manager, which made the set; the fixture does not delete it.
    ControlSet* defaults_ = nullptr;
};

TEST_F(ControlBoxesTest, TheFirstPressOnADefaultSetSwitchesToItsCustomCopyAndTheNextEditsIt)
{
    auto* strength = Place(new Options_SpinBoxForceFeedbackStrength());
    auto* reverse = Place(new Options_SpinBoxForceFeedbackReverse());
    auto* gears = Place(new Options_SpinBoxHoldGearButton());
    defaults_->ffb.gain.Set(0.5f);
    // The first step changes no value. It copies the read-only set as Wheel Custom, makes the copy
    // current and opens the popup. The second step proves this: the copy goes from 0.5 to 0.51,
    // not to 0.52.
    strength->StepValue(1);
    EXPECT_FLOAT_EQ(defaults_->ffb.gain.Get(), 0.5f);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_CUSTOM_CONTROLSET");
    ControlSet* custom = gPlayerFile.controlSet;
    ASSERT_NE(custom, defaults_);
    EXPECT_STREQ(custom->GetName(), "Wheel Custom");
    EXPECT_STREQ(gPlayerFile[pf::ControlSet].Get(), "Wheel Custom");
    strength->StepValue(1);
    EXPECT_NEAR(custom->ffb.gain.Get(), 0.51f, 1e-5f);
    EXPECT_FLOAT_EQ(defaults_->ffb.gain.Get(), 0.5f);

    const bool held = custom->gearSelectButtonHold.Get();
    gears->StepValue(1);
    EXPECT_NE(custom->gearSelectButtonHold.Get(), held);

    // The reverse state lives in the signs of the forces and not in a switch of its own. A step
    // negates both values, which reads as ON, and the next step restores 0.8 and 0.3 exactly.
    custom->ffb.steerForceInputMax.Set(0.8f);
    custom->ffb.rumbleStripPullFactor.Set(0.3f);
    reverse->StepValue(1);
    EXPECT_LT(custom->ffb.steerForceInputMax.Get(), 0.0f);
    EXPECT_LT(custom->ffb.rumbleStripPullFactor.Get(), 0.0f);
    EXPECT_EQ(Shown(reverse), "ON");
    reverse->StepValue(1);
    EXPECT_FLOAT_EQ(custom->ffb.steerForceInputMax.Get(), 0.8f);
    EXPECT_FLOAT_EQ(custom->ffb.rumbleStripPullFactor.Get(), 0.3f);
    EXPECT_EQ(Shown(reverse), "OFF");
}

} // namespace

namespace {

TEST(AxisSourceCodes, CodesNameTheirControllerAndAxis)
{
    // Two neighbouring codes stand for one axis. For controller 1 the first axes start at 65, so
    // 69 and 70 both give axis 2: 4 / 2 and 5 / 2 in whole numbers. Axes 6 and 7 sit in a later
    // block at 125 to 128. The codes between the blocks, such as 13, 60 and 129, name no axis.
    const struct {
        int32_t code;
        int32_t controller;
        int32_t axis; // -1: no axis
    } cases[] = {{1, 0, 0},   {2, 0, 0},   {12, 0, 5},  {61, 0, 6},  {64, 0, 7},   {65, 1, 0},  {69, 1, 2},
                 {70, 1, 2},  {76, 1, 5},  {125, 1, 6}, {128, 1, 7}, {139, 2, 0},  {150, 2, 5}, {199, 2, 6},
                 {202, 2, 7}, {13, 0, -1}, {60, 0, -1}, {129, 0, -1}, {203, 0, -1}, {0, 0, -1}};
    for (const auto& c : cases) {
        // Both outputs are reset for each code and checked only when an axis was found, so the
        // test expects nothing of them after a false result.
        int32_t controller = -1, axis = -1;
        const bool found = AxisOfSourceCode(c.code, &controller, &axis);
        EXPECT_EQ(found, c.axis >= 0) << c.code;
        if (found) {
            EXPECT_EQ(controller, c.controller) << c.code;
            EXPECT_EQ(axis, c.axis) << c.code;
        }
    }
}

TEST_F(ControlBoxesTest, AxisBoxesEditTheBoundAxisOrTheKeyboardAndButtonsHaveNoDeadZone)
{
    // With the set writable, the boxes edit it directly; otherwise the first step would go into
    // making a custom copy.
    defaults_->readOnly.Set(false);
    auto* steering = Place(new Options_SpinBoxInputAxisControl(Options_SpinBoxInputAxisControl::kSteeringSensitivity));
    auto* deadZone = Place(new Options_SpinBoxInputAxisControl(Options_SpinBoxInputAxisControl::kThrottleDeadzone));
    // 203 is one of the codes that name no axis, so the steering box falls back to the keyboard
    // value. Five steps down from 0.12 stop at that value's lower limit of 0.1.
    defaults_->controls[2].Set(0, 203);
    defaults_->keyboardSteering.Set(0.12f);
    for (int i = 0; i < 5; ++i)
        steering->StepValue(0);
    EXPECT_FLOAT_EQ(defaults_->keyboardSteering.Get(), 0.1f);

    // Code 69 means controller 1, axis 2, so the same box now edits axis[1][2]. Here the lower
    // limit is 0, and five steps from 0.03 reach it.
    defaults_->controls[2].Set(1, 69);
    defaults_->axis[1][2][kAxisSensitivity].Set(0.03f);
    for (int i = 0; i < 5; ++i)
        steering->StepValue(0);
    EXPECT_FLOAT_EQ(defaults_->axis[1][2][kAxisSensitivity].Get(), 0.0f);

    defaults_->controls[0].Set(1, 13); // a button
    // A button has no dead zone to edit, so the box has no value pointer, is disabled and shows an
    // empty text. The changed binding takes effect without entering the page again.
    EXPECT_EQ(deadZone->GetValuePointer(), nullptr);
    EXPECT_TRUE(deadZone->IsDisabled());
    EXPECT_EQ(Shown(deadZone), "");
}

} // namespace
