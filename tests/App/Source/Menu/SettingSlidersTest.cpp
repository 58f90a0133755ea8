// The setting sliders: AI strength and damage with their floors, race length, the
// quick-race start position, wetness, the volumes and the relative view sliders.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/ffbsliders.h"
#include "App/Source/Menu/settingsliders.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "OptionPageTestSupport.h"

using namespace tarn;

namespace {

// The slider with a 256-unit track: its inner area from offset points 0 and 1.
template <class Slider>
Slider* WithTrack(Slider* slider)
{
    // The two points lie 256 apart in x, so SetPosition(0) and SetPosition(256) are the ends of
    // the track and a position can be read as a fraction of 256. The slider comes back under its
    // own type, which lets the call sit inside Place.
    slider->AddOffsetPoint(0, 0);
    slider->AddOffsetPoint(256, 40);
    return slider;
}

// A test that reads a caption or value straight after Place stores the player-file values first,
// because a placed slider already shows what was stored, without an Update.
class SettingSlidersTest : public option_page_test::OptionPageTest {
protected:
    void SetUp() override
    {
        // ProgramTest's SetUp is called by name, so no SetUp in between runs; the page is then
        // shown here, before a test places a slider on it.
        ProgramTest::SetUp();
        ShowPage("OPTIONS");
    }
    // The value text is in caption 2. Returning a std::string makes EXPECT_EQ compare characters
    // and not pointers.
    static std::string Shown(const Options_BaseGizmo* slider) { return slider->GetCaption2().GetText(); }
};

TEST_F(SettingSlidersTest, AIStrengthShowsItsValueLessFifteenAndKeepsThePresetsFloor)
{
    // The stored strength and the shown one differ by 15: 100 is stored and "85%" is read.
    gPlayerFile[pf::AIDriverStrength].SetClamped(100);
    auto* strength = Place(WithTrack(new Options_AIDriverStrengthSlider()));
    EXPECT_EQ(Shown(strength), "85%");
    EXPECT_FLOAT_EQ(strength->GetMinimum(), 70.0f);

    // The game database's own strength raises the floor; the knob's left end is then that.
    gGameDatabase.AddNode("AIStrength", "95", "Test.gdb", nullptr);
    // Update picks up the new node, and the minimum goes from 70 to 95.
    strength->Update();
    EXPECT_FLOAT_EQ(strength->GetMinimum(), 95.0f);
    // The position writes the player file at once: the left end stores the new floor of 95. The
    // caption follows at the next Update and then reads 95 - 15 = 80.
    strength->SetPosition(0);
    EXPECT_EQ(gPlayerFile[pf::AIDriverStrength].Get(), 95);
    EXPECT_EQ(Shown(strength), "85%"); // shown at the next frame
    strength->Update();
    EXPECT_EQ(Shown(strength), "80%");

    // However high the database's value, the floor stays at most 110.
    gGameDatabase.Remove("AIStrength");
    // The old node is removed first, so that 150 is the one value found under this name; the
    // minimum is then min(150, 110) = 110.
    gGameDatabase.AddNode("AIStrength", "150", "Test.gdb", nullptr);
    strength->Update();
    EXPECT_FLOAT_EQ(strength->GetMinimum(), 110.0f);
}

TEST_F(SettingSlidersTest, WetnessWritesTheWeatherAndTheRain)
{
    // The mode is chosen before the slider is placed, since the slider edits the weather of the
    // mode in force. The reference taken below is that same quick-race copy, so it sees what the
    // slider writes.
    gPlayerFile[pf::SettingsType].SetClamped(kModeQuickRace);
    auto& weather = gPlayerFile.Mode(pf::Weather, kModeQuickRace);
    // Weather 2 means that the rain amount counts: 0.7 of full rain becomes step 7 of the slider.
    weather.SetClamped(2);
    gPlayerFile[pf::RainAmount].SetClamped(0.7f);
    auto* wetness = Place(WithTrack(new Options_WetnessSlider()));
    EXPECT_EQ(wetness->GetWetness(), 7); // page entry reads the stored rain
    EXPECT_EQ(Shown(wetness), "70%");

    // The slider has steps 0 to 11. Step 0 writes weather 1, step 11 writes weather 0, and a step
    // between them writes weather 2 with a tenth of rain for each step. Position 116 is 116 / 256
    // = 0.45 of the track, which lands on step 5, so the rain becomes 0.5.
    const struct {
        int32_t position; // knob position on the 256-unit track
        int32_t wetness;
        int weather;
        const char* shown;
    } kCases[] = {
        {0, 0, 1, "NONE"},
        {116, 5, 2, "50%"},
        {256, 11, 0, "CHANGEABLE"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.shown);
        wetness->SetPosition(c.position);
        wetness->Update();
        EXPECT_EQ(wetness->GetWetness(), c.wetness);
        EXPECT_EQ(weather.Get(), c.weather);
        EXPECT_EQ(Shown(wetness), c.shown);
    }
    // The rows run in order on one slider. The last one, changeable, leaves the 0.5 that the "50%"
    // row wrote, so reordering the rows would change this check.
    EXPECT_FLOAT_EQ(gPlayerFile[pf::RainAmount].Get(), 0.5f);

    // Entering the page again reads dry and changeable weather back.
    weather.SetClamped(1);
    // The rain amount is still 0.5 here, yet the step read back is 0: the weather value decides
    // the two ends before the rain is looked at.
    wetness->OnPageEnter();
    EXPECT_EQ(wetness->GetWetness(), 0);
    weather.SetClamped(0);
    wetness->OnPageEnter();
    EXPECT_EQ(wetness->GetWetness(), 11);
}

TEST_F(SettingSlidersTest, StartPositionNamesRandomSeasonAndLast)
{
    // Ten opponents and the player make eleven places. That is why a stored 11 reads "Last" in the
    // table below, while 10 is still shown as a number.
    gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).SetClamped(10);
    auto* position = Place(WithTrack(new Options_QRPosSlider()));
    const struct {
        int32_t stored;
        const char* shown;
    } kCases[] = {{0, "Random"}, {105, "Season"}, {7, "7"}, {10, "10"}, {11, "Last"}};
    for (const auto& c : kCases) {
        // 105 lies beyond the knob's and the field's range: other code stores it.
        *gPlayerFile[pf::QuickRaceStartingPos].ValueAddress() = c.stored;
        position->Update();
        EXPECT_EQ(Shown(position), c.shown) << c.stored;
    }
    // Qualifying sets the grid, so the slider rests while it runs.
    gPlayerFile.OfCurrentMode(pf::RunQualify).SetClamped(true);
    // Update alone takes the slider out of use; the qualifying flag is read from the current
    // mode's copy.
    position->Update();
    EXPECT_FALSE(position->IsActive());
}

TEST_F(SettingSlidersTest, PercentCaptionsRoundAsEachFamilyDoes)
{
    // 33.7 percent is rounded to 34, where cutting off the fraction would give 33.
    gPlayerFile[pf::EngineVolume].SetClamped(0.337f);
    gPlayerFile[pf::OtherVolumeRatio].SetClamped(1.5f);
    gPlayerFile[pf::LODMultiplierMultiplier].SetClamped(1.0f);
    gPlayerFile[pf::HeadPhysics].SetClamped(0.25f);
    // The preset starts at 2, so that the change to 0 further down can be seen.
    gPlayerFile[pf::BasicAudio].SetClamped(2);
    // The constructor's number selects the stored value: 289 goes with EngineVolume and 652 with
    // OtherVolumeRatio.
    auto* engine = Place(WithTrack(new Options_VolumeSlider(289)));
    auto* other = Place(WithTrack(new Options_OtherVolumeSlider(652)));
    auto* lod = Place(WithTrack(new Options_LODMultiplierSlider()));
    auto* head = Place(WithTrack(new Options_HeadPhysicsSlider()));
    EXPECT_EQ(Shown(engine), "34%");
    EXPECT_EQ(Shown(other), "150%");
    EXPECT_EQ(Shown(lod), "100%");  // of the value itself
    EXPECT_EQ(Shown(head), "25%");  // of its place between minimum and maximum

    // Moving a volume leaves the sound preset.
    engine->OnPress();
    // The press alone clears the preset; no position was set before this check.
    EXPECT_EQ(gPlayerFile[pf::BasicAudio].Get(), 0);
    // The relative sliders ignore the arrow keys.
    const uint16_t right = Options_HSliderBar::kRightKey;
    // OnKeys takes an array of key codes and its length, so a single key is passed by address.
    // False says that the slider made no use of it.
    EXPECT_FALSE(head->OnKeys(&right, 1));
}

TEST_F(SettingSlidersTest, SlidersThatCannotMoveInASessionRestWhileItRuns)
{
    // The state is set before the sliders are placed, so they come to rest on placing, without an
    // Update.
    gGame.SetState(5);
    auto* other = Place(WithTrack(new Options_OtherVolumeSlider(653)));
    auto* wetness = Place(WithTrack(new Options_WetnessSlider()));
    auto* damage = Place(WithTrack(new Options_DamageMultiplierSlider()));
    EXPECT_FALSE(other->IsActive());
    EXPECT_FALSE(wetness->IsActive());
    EXPECT_FALSE(damage->IsActive());
    gGame.SetState(0);
    // The slider is entered again after the state has gone back to 0, and this brings it back into
    // use.
    other->OnPageEnter();
    EXPECT_TRUE(other->IsActive());
}

TEST_F(SettingSlidersTest, RaceLengthGivesEveryWeekendCopyItsValue)
{
    gPlayerFile.Mode(pf::RaceLength, kModeRaceWeekend).SetClamped(0.4f);
    auto* race = Place(WithTrack(new Options_RaceLengthSlider(Options_RaceLengthSlider::kRace)));
    // The value snaps to the knob's place on the track, and every copy takes that.
    const float shown = gPlayerFile.Mode(pf::RaceLength, kModeRaceWeekend).Get();
    EXPECT_NEAR(shown, 0.4f, 0.005f);
    // The test stored nothing in these two copies, so their match shows that the slider itself
    // passed the value on.
    for (int mode : {kModeCurrent, kModePractice})
        EXPECT_FLOAT_EQ(gPlayerFile.Mode(pf::RaceLength, mode).Get(), shown) << mode;
    EXPECT_EQ(Shown(race), "40%");

    // The endurance slider edits its own length and no weekend copy.
    gPlayerFile[pf::ENDURRaceLength].SetClamped(0.9f);
    auto* endurance = Place(WithTrack(new Options_RaceLengthSlider(Options_RaceLengthSlider::kEndurance)));
    // The left end of the endurance slider is 0.03, not 0. The weekend length is compared with the
    // value saved above to show that this slider left it alone.
    endurance->SetPosition(0);
    EXPECT_NEAR(gPlayerFile[pf::ENDURRaceLength].Get(), 0.03f, 1e-6f);
    EXPECT_FLOAT_EQ(gPlayerFile.Mode(pf::RaceLength, kModeRaceWeekend).Get(), shown);
}

TEST_F(SettingSlidersTest, TyreVolumeIsWrittenBackFromItsCopy)
{
    gPlayerFile[pf::VehicleSkiddingVolMult].SetClamped(0.6f);
    auto* skid = Place(WithTrack(new Options_TireVolumeSlider(758)));
    EXPECT_EQ(Shown(skid), "60%");
    // The slider works on a copy of the volume, so Update is run before the player file is read.
    // The right end of the track gives 1.0.
    skid->SetPosition(256);
    skid->Update();
    EXPECT_FLOAT_EQ(gPlayerFile[pf::VehicleSkiddingVolMult].Get(), 1.0f);
    // The scrub volume was never set here. It must keep its default, since the slider made with
    // 758 writes the skid volume alone.
    EXPECT_FLOAT_EQ(gPlayerFile[pf::VehicleScrubbingVolMult].Get(), gPlayerFile[pf::VehicleScrubbingVolMult].GetDefault());
}

TEST_F(SettingSlidersTest, ChampionshipOpponentsGoFromANumberToAFullField)
{
    gGameDatabase.AddNode("SliderMaxOpponents", "19", "Test.gdb", nullptr);
    auto& opponents = gPlayerFile.Mode(pf::Opponents, kModeChampionship);
    opponents.SetClamped(12);
    auto* slider = Place(WithTrack(new Options_CH_OpponentSlider()));
    // The maximum is one above the 19 from the database: the extra step at the right end stands
    // for the full field.
    EXPECT_FLOAT_EQ(slider->GetMaximum(), 20.0f);
    EXPECT_EQ(slider->GetCount(), 12);
    EXPECT_EQ(Shown(slider), "12");
    EXPECT_TRUE(slider->IsVisible());

    // At the right end the field is every car the filter lets through: none are installed.
    slider->SetPosition(slider->GetTrackWidth());
    slider->Update();
    EXPECT_EQ(slider->GetCount(), 20);
    EXPECT_EQ(Shown(slider), "FULL");
    // The stored number is 0 for no installed cars, unless the field's own minimum is higher;
    // std::max allows for both.
    EXPECT_EQ(opponents.Get(), std::max(0, opponents.GetMin()));

    gGameDatabase.AddNode("ForcedOpponents", "5", "Test.gdb", nullptr);
    // A forced number of opponents leaves nothing to choose, so the slider disappears at the next
    // Update.
    slider->Update();
    EXPECT_FALSE(slider->IsVisible());
}

TEST_F(SettingSlidersTest, EveryTypeNameMakesItsClassWithItsArgument)
{
    AppOptions screens;
    // The unique_ptr deletes the gizmo. Where make(name).get() is used directly, the object lives
    // until the end of that statement, so its pointer must not be kept; the gizmos that are needed
    // longer have a variable of their own.
    auto make = [&](const char* name) { return std::unique_ptr<Options_BaseGizmo>(screens.CreateGizmo(name)); };
    // The prefix does not tell the class: names with SpinBox or Input in them must make sliders
    // too.
    const char* const kNames[] = {"APP_Slider_GameOpt_AIDriverAggression", "APP_Slider_GameOpt_AIDriverStrength",
                                  "APP_Slider_GameOpt_DamageMultiplier",   "APP_Slider_GameOpt_MP_RaceLength",
                                  "App_Slider_LOD_Multiplier",             "App_Slider_Wetness",
                                  "APP_SpinBox_GameOpt_QRStartPos",        "APP_Slider_GraphOpt_LookaheadAngle",
                                  "APP_Slider_GraphOpt_HeadPhysics",       "App_WorldMovement_Slider", "App_Slider_Setup_Rating", "APP_Slider_Replay_Position",
                                  "APP_SpinBox_CH_NumOpponents", "App_Input_HandbrakeDeadzone",
                                  "APP_Slider_GameOpt_KeyboardClutch", "APP_Slider_DrivingAid_SpeedSensitivity"};
    // A name that makes nothing fails here as well, because dynamic_cast of a null pointer gives
    // null.
    for (const char* name : kNames)
        EXPECT_NE(dynamic_cast<Options_HSliderBar*>(make(name).get()), nullptr) << name;

    // One class serves both race length names, and the argument is what tells them apart. A cast
    // to the class alone would not notice if the two were swapped.
    auto endurance = make("APP_Slider_Endurance_RaceLength");
    auto* length = dynamic_cast<Options_RaceLengthSlider*>(endurance.get());
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetArgument(), Options_RaceLengthSlider::kEndurance);
    auto race = make("APP_Slider_GameOpt_RaceLength");
    EXPECT_EQ(dynamic_cast<Options_RaceLengthSlider*>(race.get())->GetArgument(), Options_RaceLengthSlider::kRace);
    auto music = make("APP_Slider_Sound_MusicVolume");
    ASSERT_NE(dynamic_cast<Options_VolumeSlider*>(music.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<Options_VolumeSlider*>(music.get())->IsMusic());
    for (const char* name : {"App_Slider_ScrubVolume", "App_Slider_SkidVolume", "App_Slider_RoadVolume"})
        EXPECT_NE(dynamic_cast<Options_TireVolumeSlider*>(make(name).get()), nullptr) << name;
    for (const char* name : {"APP_Slider_Sound_OtherVolume", "APP_Slider_Sound_PlayerVolume"})
        EXPECT_NE(dynamic_cast<Options_OtherVolumeSlider*>(make(name).get()), nullptr) << name;
    // The force-feedback sliders keep their names over the shared templates.
    EXPECT_EQ(dynamic_cast<Options_FFBSlider*>(make("APP_Slider_ForceFeedBackThrottleVibration").get())->GetEffect(), 7);
    EXPECT_NE(dynamic_cast<Options_FFBSteeringDamperSlider*>(make("APP_Slider_ForceFeedBackSteeringDamper").get()),
              nullptr);
}

using KeyboardSliderTest = option_page_test::ControlSetPageTest;

TEST_F(KeyboardSliderTest, KeyboardSlidersEditTheCurrentSetAndStopAtATenth)
{
    set_->keyboardSteering.Set(0.5f);
    auto* steering = Place(WithTrack(new Options_KeyboardSteeringSlider()));
    auto* speed = Place(WithTrack(new Options_SpeedSensitivitySlider()));
    EXPECT_STREQ(steering->GetCaption2().GetText(), "50%");
    // The left end is 0.1 and not 0, and it is written to the set without an Update.
    steering->SetPosition(0);
    EXPECT_FLOAT_EQ(set_->keyboardSteering.Get(), 0.1f);
    const uint16_t left = Options_HSliderBar::kLeftKey;
    EXPECT_FALSE(steering->OnKeys(&left, 1));

    // A new current set is edited from then on; the old one is not touched.
    ControlSet* other = ControlSetManager::Instance().CreateNew("Other");
    // The sliders were placed while the first set was current. They must find the new one by
    // themselves at Update, and the values are stored after the switch so that 80% and 30% can
    // come from nowhere else.
    gPlayerFile.SetControlSet(other);
    other->keyboardSteering.Set(0.8f);
    other->speedSensitiveSteering.Set(0.3f);
    steering->Update();
    speed->Update();
    EXPECT_STREQ(steering->GetCaption2().GetText(), "80%");
    EXPECT_STREQ(speed->GetCaption2().GetText(), "30%");
    // The first set still has the 0.1 from the move to the left end.
    EXPECT_FLOAT_EQ(set_->keyboardSteering.Get(), 0.1f);
}

TEST_F(KeyboardSliderTest, AxisSlidersEditTheBoundAxisOrTheKeyboardRate)
{
    // The first controller's codes run from 1 to 64 and the second's from 65 to 128, but the
    // third's run from 139 to 202. Within the first block, 1 to 12 reach axes 0 to 5 and 61 to 64
    // reach axes 6 and 7. Code 13 lies between these groups and belongs to no axis, like 0 and
    // 203, which gives -1 for both parts.
    const struct {
        int32_t code;
        int controller, axis;
    } kCodes[] = {{1, 0, 0}, {12, 0, 5}, {61, 0, 6}, {64, 0, 7}, {65, 1, 0}, {128, 1, 7},
                  {139, 2, 0}, {202, 2, 7}, {13, -1, -1}, {0, -1, -1}, {203, -1, -1}};
    for (const auto& c : kCodes) {
        const auto axis = Options_InputAxisControlSlider::AxisOf(c.code);
        EXPECT_EQ(axis.controller, c.controller) << c.code;
        EXPECT_EQ(axis.axis, c.axis) << c.code;
    }

    // Steering on a key: the keyboard rate, never below a tenth; no dead zone.
    set_->controls[2].Set(0, 203);
    set_->keyboardSteering.Set(0.6f);
    // The number picks control and setting together: 890 is the sensitivity of the steering and
    // 891 its dead zone.
    auto* sensitivity = Place(WithTrack(new Options_InputAxisControlSlider(890)));
    auto* deadZone = Place(WithTrack(new Options_InputAxisControlSlider(891)));
    // Comparing addresses shows that the slider edits this very field and not merely an equal
    // value.
    EXPECT_EQ(sensitivity->GetBoundValue(), set_->keyboardSteering.ValueAddress());
    EXPECT_FLOAT_EQ(sensitivity->GetMinimum(), 0.1f);
    EXPECT_TRUE(sensitivity->IsVisible());
    EXPECT_EQ(deadZone->GetBoundValue(), nullptr);
    EXPECT_FALSE(deadZone->IsVisible());
    sensitivity->SetPosition(0);
    EXPECT_FLOAT_EQ(set_->keyboardSteering.Get(), 0.1f);

    // Steering on the second controller's X axis: that axis's settings.
    set_->controls[2].Set(1, 66);
    // Code 66 is the second controller's axis 0. The sliders placed earlier follow the new binding
    // without an Update, and the minimum drops from 0.1 to 0, because the floor of a tenth belongs
    // to the keyboard rate.
    EXPECT_EQ(sensitivity->GetBoundValue(), set_->axis[1][0][kAxisSensitivity].ValueAddress());
    EXPECT_EQ(deadZone->GetBoundValue(), set_->axis[1][0][kAxisDeadZone].ValueAddress());
    EXPECT_FLOAT_EQ(sensitivity->GetMinimum(), 0.0f);
    EXPECT_TRUE(deadZone->IsVisible());

    // The handbrake has no keyboard rate.
    auto* handbrake = Place(WithTrack(new Options_InputAxisControlSlider(899)));
    // With neither an axis nor a keyboard rate to edit, the slider has no bound value and hides,
    // as the steering dead zone did above.
    EXPECT_EQ(handbrake->GetBoundValue(), nullptr);
    EXPECT_FALSE(handbrake->IsVisible());
}

} // namespace
