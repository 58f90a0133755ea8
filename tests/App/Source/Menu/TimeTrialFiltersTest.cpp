// The time-trial filters: presets, stepping into the custom preset, the "any" value, the
// class box under the presets, the lookups the table request makes and the preset buttons.
#include <gtest/gtest.h>

#include <string>

#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
using F = O_TimeTrialFilterSpinbox;

// Every test starts with the label and one spinbox per filter already in place. The preset in
// force is shared state that the preset buttons write and the spinboxes take up on their next
// update.
class TimeTrialFiltersTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        label_ = Place(new Options_Text(1, -1), 10, 30, 0, 600);
        label_->SetName("TA_FILTER_SETTING_LABEL");
        // The captions stand in the order of F's filter indexes, because the tests reach a spinbox
        // as filters_[F::kWeather] and compare Texts() position by position. Each caption is set
        // before Init, which needs it to know the filter.
        static const char* const kCaptions[] = {"DIFF", "GEARBOX", "BRAKES", "TRACTION", "WEATHER", "DAMAGESENS"};
        for (int i = 0; i < F::kFilterCount; ++i) {
            filters_[i] = Place(new F(), 40 + 30 * i, 60 + 30 * i, 0, 300);
            filters_[i]->SetCaption2Text(kCaptions[i]);
            filters_[i]->Init();
        }
    }

    // Presses a preset button by calling its release hook directly. The spinboxes are not touched
    // here, so a test calls Frame() before it reads their texts.
    void Preset(const char* caption)
    {
        auto* button = Place(new O_TimeTrialPresetButton(), 300, 320, 0, 100);
        button->SetCaption3(caption);
        button->Init();
        button->OnReleaseHook();
    }
    void Frame()
    {
        for (F* filter : filters_)
            filter->Update();
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const F* filter : filters_)
            texts.emplace_back(filter->GetText());
        return texts;
    }

    Options_Text* label_ = nullptr;
    F* filters_[F::kFilterCount] = {};
};

TEST_F(TimeTrialFiltersTest, FixedPresetsSetEveryFilter)
{
    Preset("NOVICE");
    Frame();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"NOVICE", "ON", "HIGH", "HIGH", "DRY", "30%"}));
    // Lower case and a missing hyphen do not matter to the button: this caption still picks the
    // preset whose difficulty reads SEMI-PRO.
    Preset("semipro");
    Frame();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"SEMI-PRO", "OFF", "LOW", "LOW", "DRY", "75%"}));
    Preset("PRO");
    Frame();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"PRO", "OFF", "OFF", "OFF", "DRY", "100%"}));
    // The lookup gives the number behind the text, 100 for "100%", not a position in a list of
    // choices.
    EXPECT_EQ(F::GetFilterValue(F::kDamageSensitivity), 100);
    EXPECT_STREQ(label_->GetCaption1().GetText(), "FILTER SETTINGS (ACTIVE FILTER: PRO)");
    Preset("DISABLE");
    Frame();
    // A filter set to "any" shows "---" and looks up as -1.
    EXPECT_EQ(Texts(), (std::vector<std::string>(6, "---")));
    EXPECT_EQ(F::GetFilterValue(F::kWeather), -1);
}

TEST_F(TimeTrialFiltersTest, SteppingSwitchesToTheCustomValues)
{
    // PRO fixes the weather at DRY, so the MONSOON seen at the end can only come from this stored
    // custom value.
    gPlayerFile[pf::TIMETRIAL_filter_weather].Set(3);
    Preset("PRO");
    Frame();
    // An argument of 0 steps down and 1 steps up. PRO's difficulty is 2, so the step stores 1 and
    // makes the custom preset active.
    filters_[F::kDifficulty]->StepValue(0);
    EXPECT_EQ(F::GetActivePreset(), F::kCustom);
    EXPECT_STREQ(label_->GetCaption1().GetText(), "FILTER SETTINGS (ACTIVE FILTER: CUSTOM)");
    EXPECT_EQ(gPlayerFile[pf::TIMETRIAL_filter_difficulty].Get(), 1);
    Frame();
    // Every filter now shows the stored custom values.
    EXPECT_EQ(filters_[F::kDifficulty]->GetText(), std::string("SEMI-PRO"));
    EXPECT_EQ(filters_[F::kWeather]->GetText(), std::string("MONSOON"));
}

TEST_F(TimeTrialFiltersTest, StepsCycleThroughAny)
{
    Preset("CUSTOM");
    Frame();
    F* damage = filters_[F::kDamageSensitivity];
    const int32_t maximum = damage->GetMaximum();
    gPlayerFile[pf::TIMETRIAL_filter_damageSens].Set(maximum);
    // Loads the value just stored into the spinbox at once, without waiting for a frame.
    damage->ApplyPreset();
    // "Any" lies between the two ends of the range: up from the maximum gives -1, and down from -1
    // gives the maximum again.
    damage->StepValue(1);
    EXPECT_EQ(damage->GetValue(), -1);
    EXPECT_STREQ(damage->GetText(), "---");
    EXPECT_EQ(gPlayerFile[pf::TIMETRIAL_filter_damageSens].Get(), -1);
    damage->StepValue(0);
    EXPECT_EQ(damage->GetValue(), maximum);
    F* gearbox = filters_[F::kAutomaticGearbox];
    // The custom gearbox value is 1, the maximum: up goes to "any", then to 0.
    gearbox->StepValue(1);
    EXPECT_EQ(gearbox->GetValue(), -1);
    gearbox->StepValue(1);
    EXPECT_EQ(gearbox->GetValue(), 0);
}

TEST_F(TimeTrialFiltersTest, LookupsAndPresetButtonsWithoutAPreset)
{
    // No filter has index 17, and the lookup answers -1, the same number as for "any".
    EXPECT_EQ(F::GetFilterValue(17), -1);
    auto* button = Place(new O_TimeTrialPresetButton(), 300, 320, 0, 100);
    button->SetCaption3("FASTEST");
    EXPECT_EQ(button->InitPreset(), -1);
    EXPECT_EQ(button->GetPreset(), -1);
    // With a known preset active beforehand, the release shows that a button without a preset of
    // its own leaves the choice alone.
    gPlayerFile[pf::TIMETRIAL_active_preset].Set(F::kPro);
    button->OnReleaseHook();
    EXPECT_EQ(F::GetActivePreset(), F::kPro);
    EXPECT_EQ(F::ActiveFilterLabel(9), "FILTER SETTINGS (ACTIVE FILTER: )");
}

TEST_F(TimeTrialFiltersTest, TheClassBoxShowsAnyUnderDisableAndRestoresTheCustomChoice)
{
    auto* classes = Place(new O_TimeTrialFilterClassSpinbox(), 300, 320, 0, 300);
    classes->Init();
    // No classes in the tree: the only choice is "---".
    Preset("CUSTOM");
    classes->Update();
    Preset("DISABLE");
    classes->Update();
    EXPECT_STREQ(classes->GetText(), "---");
    EXPECT_EQ(classes->GetClassFilterName(), "---");
    Preset("CUSTOM");
    classes->Update();
    // Coming back from DISABLE must put the saved custom class into the bound setting again.
    EXPECT_EQ(*classes->GetBoundSetting(), classes->GetSavedCustomValue());
}

TEST_F(TimeTrialFiltersTest, TheRegistryEmptiesWhenAFilterGoes)
{
    ASSERT_EQ(F::Registered().size(), static_cast<size_t>(F::kFilterCount));
    Preset("PRO");
    Frame();
    EXPECT_EQ(F::GetFilterValue(F::kDifficulty), 2);
    // Destroying a single filter, even one never initialised, empties the whole registry. The six
    // placed spinboxes still exist and PRO is still active, yet lookups fall back to -1.
    delete new F();
    EXPECT_TRUE(F::Registered().empty());
    EXPECT_EQ(F::GetFilterValue(F::kDifficulty), -1);
}

} // namespace
