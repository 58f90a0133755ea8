// The check box's presses and roll-overs, the bound slider's rounding, short tracks,
// keys and wheel, and the pictures with their run-time and stretched frames.
#include <gtest/gtest.h>

#include <string>

#include "App/Source/Menu/checkslider.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

class ValueWidgetsTest : public widget_test::WidgetTest {};

// A slider bound to a float or an int of its own.
class BoundSlider : public Options_HSliderBar {
public:
    BoundSlider(float minimum, float maximum, bool integer) : Options_HSliderBar(minimum, maximum)
    {
        SetIntegerValue(integer);
    }
    void* GetBoundValue() override { return integerValue ? static_cast<void*>(&number) : static_cast<void*>(&real); }
    float real = 0.0f;
    int32_t number = 0;
};

TEST_F(ValueWidgetsTest, ACheckBoxTogglesOnPressesInsideItsBox)
{
    auto* box = Place(new Options_CheckBox(), 100, 120, 100, 300);
    box->AddOffsetPoint(0, 0);
    box->AddOffsetPoint(20, 20); // the box: 100 .. 120 both ways
    box->SetState(0);
    screens_->SetCursorPosition(110, 110);
    box->OnPress();
    EXPECT_EQ(box->GetCheckState(), 1);
    // Under the cursor a checked box shows state 3, which a press turns back to 1 only.
    box->OnMouseEnter();
    EXPECT_EQ(box->GetCheckState(), 3);
    box->OnPress();
    EXPECT_EQ(box->GetCheckState(), 1);
    box->OnPress();
    EXPECT_EQ(box->GetCheckState(), 0);
    // On the edge or outside nothing changes; states 4 and 5 stay as they are.
    screens_->SetCursorPosition(120, 110);
    box->OnPress();
    EXPECT_EQ(box->GetCheckState(), 0);
    screens_->SetCursorPosition(110, 110);
    box->SetState(4);
    box->OnPress();
    EXPECT_EQ(box->GetCheckState(), 4);
}

TEST_F(ValueWidgetsTest, ABoundSliderShowsAndStoresHundredths)
{
    auto* slider = Place(new BoundSlider(0.0f, 1.0f, false), 100, 120, 100, 400);
    slider->AddOffsetPoint(0, 0);
    slider->AddOffsetPoint(200, 20); // a track of 200
    slider->real = 0.337f;
    slider->Update();
    EXPECT_EQ(slider->GetPosition(), 68);
    EXPECT_NEAR(slider->real, 0.34f, 1e-6f);
}

TEST_F(ValueWidgetsTest, ASliderOnAShortTrackNeverWritesItsValue)
{
    auto* slider = Place(new BoundSlider(0.0f, 10.0f, false), 100, 120, 100, 400);
    slider->AddOffsetPoint(0, 0);
    slider->AddOffsetPoint(5, 20);
    slider->real = 7.0f;
    slider->SetPosition(2);
    EXPECT_EQ(slider->real, 7.0f);
    auto* longer = Place(new BoundSlider(0.0f, 10.0f, false), 100, 120, 100, 400);
    longer->AddOffsetPoint(0, 0);
    longer->AddOffsetPoint(6, 20);
    longer->SetPosition(3);
    EXPECT_EQ(longer->real, 5.0f);
}

TEST_F(ValueWidgetsTest, AnIntSliderStepsByOneWithTheArrowKeys)
{
    auto* slider = Place(new BoundSlider(0.0f, 10.0f, true), 100, 120, 100, 400);
    slider->AddOffsetPoint(0, 0);
    slider->AddOffsetPoint(100, 20);
    slider->number = 4;
    slider->Update();
    EXPECT_EQ(slider->GetPosition(), 40);
    const uint16_t keys[] = {Options_HSliderBar::kRightKey, Options_HSliderBar::kRightKey,
                             Options_HSliderBar::kLeftKey, 30};
    EXPECT_TRUE(slider->OnKeys(keys, 4));
    EXPECT_EQ(slider->number, 5);
    EXPECT_EQ(slider->GetPosition(), 50);
    const uint16_t other = 30;
    EXPECT_FALSE(slider->OnKeys(&other, 1));
    // Past the maximum the position stops at the track's end and the value follows it.
    slider->number = 14;
    slider->Update();
    EXPECT_EQ(slider->GetPosition(), 100);
    EXPECT_EQ(slider->number, 10);
}

TEST_F(ValueWidgetsTest, ASliderWithoutLimitsIsDisabled)
{
    auto* slider = Place(new BoundSlider(1.0f, 1.0f, false), 100, 120, 100, 400);
    slider->AddOffsetPoint(0, 0);
    slider->AddOffsetPoint(100, 20);
    slider->Update();
    EXPECT_TRUE(slider->IsDisabled());
    EXPECT_EQ(slider->GetPosition(), 0);
}

TEST_F(ValueWidgetsTest, AStretchedPictureAddsAFrameOfItsOwnSizeAndShowsIt)
{
    set_.AddFrame(0, 16, 0, 32, Surface("PIC", 32, 16), true, nullptr);
    auto* picture = Place(new Options_Picture_Stretch(), 100, 200, 100, 300);
    picture->Init();
    picture->Init(); // once only
    ASSERT_EQ(set_.GetFrameCount(), 2);
    EXPECT_EQ(picture->GetShownFrame(), 1);
    const GizmoFrame* frame = picture->GetImageFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->right - frame->left, 200);
    EXPECT_EQ(frame->bottom - frame->top, 100);
    picture->Update();
    EXPECT_FALSE(picture->HasNoImage());

    Options_Picture plain;
    plain.Update();
    EXPECT_TRUE(plain.HasNoImage());
    EXPECT_EQ(plain.GetVisualState(), -1);
}

} // namespace
