// The game's screens object: its feature flags, names and paths, the unique gizmo table
// and the key repeat the menus set.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Profile/plrfile.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// The tests create the game's AppOptions screens directly and check what it derives from the
// global state around it. Feature flags come from gGame when the object is constructed, dictionary
// paths from gConfig when they are asked for, and key repeat timings from gPlayerFile when
// PrepareMenuInput() passes them to the keyboard.
class AppOptionsTest : public testing_support::ProgramTest {};

TEST_F(AppOptionsTest, ConstructionAddsAFlagForEveryEnabledFeature)
{
    AppOptions screens;
    // Constructing the object is enough to make it the current screens.
    EXPECT_EQ(Options_Screens::Get(), &screens);
    // The game enables all of its 14 features.
    ASSERT_EQ(gGame.GetFeatureCount(), 14);
    for (int i = 0; i < gGame.GetFeatureCount(); ++i) {
        const std::string flag = "FEATURE_" + std::string(Game::GetFeatureName(i));
        EXPECT_TRUE(screens.HasFeatureFlag(flag.c_str())) << flag;
    }
    EXPECT_TRUE(screens.HasFeatureFlag("FEATURE_TRACKMAP"));
    // A flag exists under its prefixed name alone; the bare feature name is not one.
    EXPECT_FALSE(screens.HasFeatureFlag("TRACKMAP"));
}

TEST_F(AppOptionsTest, NamesAndPaths)
{
    AppOptions screens;
    EXPECT_STREQ(screens.GetMenuFileName(), "");
    screens.SetMenuFileName("UIData\\Settings.mnu");
    EXPECT_STREQ(screens.GetMenuFileName(), "UIData\\Settings.mnu");

    // 300 characters exceed the limit, so the name is cut to kMaxName and not refused.
    const std::string longName(300, 'x');
    screens.SetName(longName.c_str());
    EXPECT_EQ(std::string(screens.GetName()), std::string(Options_Screens::kMaxName, 'x'));

    gConfig.optionsDir = "Menus\\";
    EXPECT_STREQ(screens.GetDictionaryPath(), "Menus\\options.dic");
    EXPECT_STREQ(screens.GetSecondDictionaryPath(), "Menus\\uiassets.ZRK");
    // The same object must follow the changed folder, so the path cannot be cached from the first
    // call.
    gConfig.optionsDir = "UIData\\";
    EXPECT_STREQ(screens.GetDictionaryPath(), "UIData\\options.dic");
}

TEST_F(AppOptionsTest, UniqueGizmosExistOnlyForTheirIndexes)
{
    AppOptions screens;
    for (int id : {-1, 0, 2, 3, 67, 1121, 1122})
        EXPECT_EQ(screens.GetGizmoById(id), nullptr) << id;
    // A gizmo of a type that is not unique is not kept in the table.
    std::unique_ptr<Options_BaseGizmo> button(screens.CreateGizmo("APP_Click_Button"));
    EXPECT_NE(button, nullptr);
    // The lookup must miss although the button is still alive.
    EXPECT_EQ(screens.GetGizmoById(button->GetTypeTag()), nullptr);
}

TEST_F(AppOptionsTest, KeyRepeatFollowsThePlayersRate)
{
    struct Case {
        int rate;
        float delay, interval;
    };
    // Rates 1 to 3 have timings of their own; 5 and 0 share the fallback of 0.4 and 0.07.
    const Case cases[] = {{1, 0.3f, 0.04f}, {2, 0.2f, 0.02f}, {3, 0.1f, 0.0f}, {5, 0.4f, 0.07f}, {0, 0.4f, 0.07f}};
    AppOptions screens;
    for (const Case& c : cases) {
        gPlayerFile[pf::KeyRepeatRate].Set(c.rate);
        // The setting may not keep a value it does not accept, and the timings would then belong
        // to another rate.
        if (gPlayerFile[pf::KeyRepeatRate].Get() != c.rate)
            continue; // outside the setting's range
        screens.PrepareMenuInput();
        const KeyboardDevice& keyboard = HWInput::GetKeyboard();
        // The input layer keeps the timings negated.
        EXPECT_NEAR(keyboard.repeatDelay, -c.delay, 1e-6) << c.rate;
        EXPECT_NEAR(keyboard.repeatInterval, -c.interval, 1e-6) << c.rate;
    }
    // Asked directly, so the fallback is checked even if the loop skipped rate 5.
    EXPECT_FLOAT_EQ(GetKeyRepeatTiming(5).delay, 0.4f);
    EXPECT_FLOAT_EQ(GetKeyRepeatTiming(5).interval, 0.07f);
}

} // namespace
