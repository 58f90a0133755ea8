// The garage's setup controls over a setup the test builds: which item a box edits,
// the left and right items stepping together, and the basic controls in and out of the
// advanced mode.
#include <cctype>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/garageboxes.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Dictionary.h"
#include "OptionPageTestSupport.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Runs the garage controls against the one setup held by the Garage singleton. A test shapes the
// setting ranges first, then places a control, steps it with 1 for up or 0 for down, and reads the
// result back from the setup and from the control's text. Controls hold no value of their own that
// the tests rely on, so a setup changed directly is followed by Update or a page entry before the
// control is read. The garage is reset before and after each test because it outlives the fixture.
class GarageBoxesTest : public option_page_test::OptionPageTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The reset comes before the page is shown, so nothing on the page can read the setup of
        // an earlier test.
        Garage::Instance().Reset();
        ShowPage("GARAGE");
    }

    void TearDown() override
    {
        Garage::Instance().Reset();
        OptionPageTest::TearDown();
    }

    static VehicleSetup& CarSetup() { return Garage::Instance().GetSetup(); }
    // General items follow each other from kSettingFirstRow, so item 30 is setting
    // kSettingFirstRow + 30. The reference lets a test change the setup in place.
    static ModificationRange& Row(int item) { return CarSetup().GetSetting(kSettingFirstRow + item); }
    // Zero steps make an item fixed. Otherwise the chosen step runs from 0 to steps - 1.
    static void Adjustable(ModificationRange& range, int steps, int chosen)
    {
        range.stepCount = steps;
        range.chosenStep = chosen;
        range.base = 1.0;
        range.step = 1.0;
    }
};

TEST_F(GarageBoxesTest, AFixedItemGivesWayToItsPartnerAndIgnoresTheArrowsOtherwise)
{
    Adjustable(Row(0), 0, 0);
    Adjustable(Row(1), 4, 1);
    // The last argument is the partner. Item 0 has no steps to choose from, so the box moves to
    // item 1 and both its stepping and its text follow that row.
    auto* front = Place(new Options_GarageSpinBox(0, 547, 1));
    EXPECT_EQ(front->GetItem(), 1);
    front->StepValue(1);
    EXPECT_EQ(Row(1).chosenStep, 2);
    EXPECT_EQ(Row(0).chosenStep, 0);
    EXPECT_EQ(Text(front), std::string(Row(1).displayText));
    EXPECT_FALSE(front->IsDisabled());

    // Without a partner the box stays on its item, disabled, and the arrows do nothing.
    Adjustable(Row(30), 0, 0);
    auto* radiator = Place(new Options_GarageSpinBox(30, 518));
    EXPECT_EQ(radiator->GetItem(), 30);
    EXPECT_TRUE(radiator->IsDisabled());
    radiator->StepValue(1);
    EXPECT_EQ(Row(30).chosenStep, 0);

    // The step stays within the item's settings.
    Row(1).chosenStep = 3;
    front->StepValue(1);
    EXPECT_EQ(Row(1).chosenStep, 3);
    EXPECT_TRUE(CarSetup().modified);
}

TEST_F(GarageBoxesTest, SymmetricModeStepsTheRightWheelWithTheLeft)
{
    // All wheels start at step 5 of 10, so any difference seen later comes from the stepping.
    for (int wheel = 0; wheel < 4; ++wheel)
        Adjustable(CarSetup().GetWheelSetting(wheel, 1), 10, 5);
    auto* symmetric = Place(new Options_SymmetricGarageSpinBox());
    auto* leftPressure = Place(new Options_GarageSpinBox(Options_GarageSpinBox::WheelItem{0, 1}, 411));

    // The field is written behind the control's back, so the text is right only after Update.
    CarSetup().symmetric = 1;
    symmetric->Update();
    EXPECT_EQ(Text(symmetric), Dictionary::Translate("Symmetrical"));
    // Only the left box is stepped, yet both front wheels go from 5 to 6.
    leftPressure->StepValue(1);
    EXPECT_EQ(CarSetup().GetWheelSetting(0, 1).chosenStep, 6);
    EXPECT_EQ(CarSetup().GetWheelSetting(1, 1).chosenStep, 6);

    symmetric->StepValue(1);
    EXPECT_EQ(CarSetup().symmetric, 0);
    EXPECT_EQ(Text(symmetric), Dictionary::Translate("Independent"));
    // With the mode off the left wheel goes back to 5 alone, and the right one keeps the 6 it got
    // while they were tied.
    leftPressure->StepValue(0);
    EXPECT_EQ(CarSetup().GetWheelSetting(0, 1).chosenStep, 5);
    EXPECT_EQ(CarSetup().GetWheelSetting(1, 1).chosenStep, 6);

    // A text that did not change is not written again.
    const std::string shown = Text(leftPressure);
    leftPressure->Update();
    EXPECT_EQ(Text(leftPressure), shown);
}

TEST_F(GarageBoxesTest, BasicControlsReadCustomInAdvancedModeAndWriteQuartersOtherwise)
{
    // The mode is set before the controls are placed, so they come up showing it. The slider has
    // no text for it and rests, inactive, in the middle of its range.
    CarSetup().custom = 1;
    auto* downforce = Place(new Options_SBBasicGarageSpinBox(0));
    auto* ride = Place(new Options_SBBasicGarageSpinBox(2));
    auto* slider = Place(new Options_SBBasicGarageSlider(1, 0.0f, 1.0f));
    EXPECT_EQ(Text(downforce), Label("CUSTOM"));
    EXPECT_EQ(Text(ride), Label("CUSTOM"));
    EXPECT_FALSE(slider->IsActive());
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);

    // The first step leaves the advanced mode at the balanced position.
    downforce->StepValue(1);
    EXPECT_EQ(CarSetup().custom, 0);
    EXPECT_FLOAT_EQ(CarSetup().basicValues[0], 0.5f);
    EXPECT_EQ(Text(downforce), Label("BALANCED"));
    downforce->StepValue(1);
    EXPECT_FLOAT_EQ(CarSetup().basicValues[0], 0.75f);
    // There are five positions, 0 to 4, each worth 0.25. The first of these steps reaches 1.0 and
    // the second has no effect, so three steps down then end at 0.25.
    downforce->StepValue(1);
    downforce->StepValue(1);
    EXPECT_EQ(downforce->GetPosition(), 4);
    EXPECT_FLOAT_EQ(CarSetup().basicValues[0], 1.0f);
    EXPECT_EQ(Text(downforce), Label("MAXIMUM GRIP"));
    for (int i = 0; i < 3; ++i)
        downforce->StepValue(0);
    EXPECT_FLOAT_EQ(CarSetup().basicValues[0], 0.25f);
    downforce->StepValue(1);
    EXPECT_FLOAT_EQ(CarSetup().basicValues[0], 0.5f);
    EXPECT_EQ(Text(downforce), Label("BALANCED"));

    // A stored value between the positions shows the position below it.
    CarSetup().basicValues[2] = 0.6f;
    // 0.6 / 0.25 is 2.4, which is cut to position 2. The box picks up the stored value on Init and
    // page entry.
    ride->Init();
    ride->OnPageEnter();
    EXPECT_EQ(ride->GetPosition(), 2);

    CarSetup().basicValues[1] = 0.3f;
    // The slider is not bound to quarters and shows 0.3 as stored. It is active again because the
    // steps above left the advanced mode.
    slider->Update();
    EXPECT_TRUE(slider->IsActive());
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.3f);
}

TEST_F(GarageBoxesTest, EveryTypeNameMakesItsControl)
{
    AppOptions screens;
    const struct {
        const char* name;
        int32_t item; // general item; kNoItem for the others
    } cases[] = {{"APP_SpinBox_Garage_FrontTireCompound", 0}, {"APP_SpinBox_Garage_DiffPower", 37},
                 {"APP_SpinBox_Garage_PitStopEight", 60},     {"APP_SpinBox_Garage_FLCamber", -1},
                 {"APP_SpinBox_Garage_RRBrakePad", -1},       {"APP_SpinBox_Garage_Symmetric", -1},
                 {"App_Basic_Gearing", -1},                   {"APP_Slider_Garage_BasicRide", -1}};
    for (const auto& c : cases) {
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(c.name));
        ASSERT_NE(gizmo, nullptr) << c.name;
        EXPECT_EQ(gizmo->GetTypeTag(), FindGizmoType(c.name)) << c.name;
    }

    // The front compound box edits the rear compound on a car that fixes the front one.
    Adjustable(Row(0), 0, 0);
    Adjustable(Row(1), 3, 0);
    std::unique_ptr<Options_BaseGizmo> front(screens.CreateGizmo("APP_SpinBox_Garage_FrontTireCompound"));
    auto* box = dynamic_cast<Options_GarageSpinBox*>(front.get());
    ASSERT_NE(box, nullptr);
    box->OnPageEnter();
    EXPECT_EQ(box->GetItem(), 1);
    std::unique_ptr<Options_BaseGizmo> camber(screens.CreateGizmo("APP_SpinBox_Garage_FRCamber"));
    // FRCamber is wheel 1, setting 0. Symmetric mode is switched off so that the right wheel can
    // be stepped by itself.
    Adjustable(CarSetup().GetWheelSetting(1, 0), 5, 0);
    CarSetup().symmetric = 0;
    auto* right = dynamic_cast<Options_GarageSpinBox*>(camber.get());
    ASSERT_NE(right, nullptr);
    right->Init();
    right->StepValue(1);
    EXPECT_EQ(CarSetup().GetWheelSetting(1, 0).chosenStep, 1);
}

} // namespace
