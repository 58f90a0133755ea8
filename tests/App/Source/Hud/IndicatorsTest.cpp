// The corner icon and the pit-exit arrow: where they stand on the screen, how long the
// corner icon shows in game time, and when the arrow is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/indicators.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubePolygon.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// Drives the two indicators through their static interface and judges them by their polygon
// corners and by the number of DrawPrimitives calls recorded. The fixture starts the screen and
// writes the icon files before a test calls Load, which builds the polygons for the current screen
// size. After that Show or Set chooses what is to appear, and Update or Draw decides frame by
// frame whether it does. The chosen icon, its time and the escape menu flag are static state, so
// the tests put back what they change.
class IndicatorsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
        for (int i = 0; i < CornerIndicator::kIconCount; ++i)
            WriteIcon(CornerIndicator::IconFile(i));
        WriteIcon(PitExitIndicator::ArrowFile(PitExitIndicator::kLeft));
        WriteIcon(PitExitIndicator::ArrowFile(PitExitIndicator::kRight));
    }

    void TearDown() override
    {
        // The indicators are static and would carry their pictures into the next test. They are
        // released before the base class takes down what SetUp began with.
        CornerIndicator::Release();
        PitExitIndicator::Release();
        ProgramTest::TearDown();
    }

    void WriteIcon(const char* file)
    {
        WriteContentFile(std::string("UIData/Icons/") + file, hud_screen::WhitePicture(128, 64));
    }

    // Slot 0 is the top-left corner and slot 2 the bottom-right, so two reads give the whole
    // rectangle. The left edge is returned, and the others are written only where a pointer was
    // passed.
    static float Left(const cubePolygon* polygon, float* top = nullptr, float* right = nullptr, float* bottom = nullptr)
    {
        float x = 0, y = 0, z = 0, u = 0, v = 0;
        uint32_t c = 0;
        polygon->GetScreenVertex(0, &x, &y, &z, &u, &v, &c);
        if (top)
            *top = y;
        float x2 = 0, y2 = 0;
        polygon->GetScreenVertex(2, &x2, &y2, &z, &u, &v, &c);
        if (right)
            *right = x2;
        if (bottom)
            *bottom = y2;
        return x;
    }

    // Counts since the last ClearCalls, not since the last frame.
    size_t Draws() const { return device_->CallsOf("DrawPrimitives").size(); }

    RecordingDisplayDevice* device_ = nullptr;
};

TEST_F(IndicatorsTest, IconsAreCentredNearTheTopAndScaleWithTheScreen)
{
    CornerIndicator::Load();
    PitExitIndicator::Load();
    float top = 0, right = 0, bottom = 0;
    ASSERT_NE(CornerIndicator::GetPolygon(5), nullptr);
    // The icon is centred across, (1024 - 128) / 2 = 448, and all edges are shifted by half a
    // pixel, hence 447.5 and a top of 120 - 0.5.
    EXPECT_EQ(Left(CornerIndicator::GetPolygon(5), &top, &right, &bottom), 447.5f);
    EXPECT_EQ(top, 119.5f);
    EXPECT_EQ(right - 447.5f, 128.0f);
    EXPECT_EQ(bottom - 119.5f, 64.0f);
    EXPECT_EQ(CornerIndicator::GetPolygon(5)->renderFlags, 32u);
    EXPECT_EQ(CornerIndicator::GetPolygon(5)->blendWord, 3136u);
    ASSERT_NE(PitExitIndicator::GetPolygon(PitExitIndicator::kRight), nullptr);
    EXPECT_EQ(Left(PitExitIndicator::GetPolygon(PitExitIndicator::kRight), &top), 447.5f);
    EXPECT_EQ(top, 149.5f);

    // The icons are loaded again after the size changes, to be laid out for it. The scale is 1280
    // / 1024 = 1.25: the width becomes 160, the left edge (1280 - 160) / 2 - 0.5 = 559.5 and the
    // top 150 - 0.5.
    gVidMan.SetScreenSize(1280, 960);
    CornerIndicator::Load();
    EXPECT_EQ(Left(CornerIndicator::GetPolygon(0), &top, &right, &bottom), 559.5f);
    EXPECT_EQ(top, 149.5f);
    EXPECT_EQ(right - 559.5f, 160.0f);
    EXPECT_EQ(bottom - 149.5f, 80.0f);
}

TEST_F(IndicatorsTest, ACornerIconShowsForThreeSecondsOfGameTime)
{
    CornerIndicator::Load();
    CornerIndicator::Show(105);
    EXPECT_EQ(CornerIndicator::GetIndex(), 5);
    EXPECT_STREQ(CornerIndicator::IconFile(5), "CORNER_L6.TGA");

    device_->ClearCalls();
    gVidMan.SetFrameTimeStep(0.0); // paused: the countdown stands
    for (int i = 0; i < 10; ++i)
        CornerIndicator::Update();
    EXPECT_EQ(CornerIndicator::GetTimeLeft(), 3.0f);
    EXPECT_EQ(Draws(), 10u);

    gVidMan.SetFrameTimeStep(0.5);
    int drawn = 0;
    for (int i = 0; i < 20 && CornerIndicator::GetIndex() >= 0; ++i) {
        // The log still holds the ten draws of the paused frames, so a frame's own draw shows only
        // as an increase. The limit of 20 ends the loop even if the icon never goes.
        const size_t before = Draws();
        CornerIndicator::Update();
        drawn += Draws() > before ? 1 : 0;
    }
    // 3.0, 2.5, ... 0.0 are drawn (seven frames); the frame that finds -0.5 takes it down.
    EXPECT_EQ(drawn, 7);
    // The time is tested before the step is taken off, so an icon at exactly 0.0 gets one more
    // frame. At this step it is visible for 7 * 0.5 = 3.5 seconds. Expiry also sets the time back
    // to 3.0.
    EXPECT_EQ(CornerIndicator::GetIndex(), -1);
    EXPECT_EQ(CornerIndicator::GetTimeLeft(), 3.0f);

    // A new trigger restarts the time; codes outside 100..117 show nothing.
    for (int32_t code : {99, 118}) {
        // The last icon has already gone, so a draw here could come only from the code itself. 99
        // and 118 are the nearest values outside the range.
        CornerIndicator::Show(code);
        device_->ClearCalls();
        CornerIndicator::Update();
        EXPECT_EQ(Draws(), 0u) << code;
    }

    // With the escape menu open nothing is drawn and the time stands.
    CornerIndicator::Show(100);
    TvOverlayMan::SetEscMenuShown(true);
    device_->ClearCalls();
    // The step is still 0.5, so an unchanged 3.0 shows that the menu stops the countdown as well
    // as the drawing.
    CornerIndicator::Update();
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(CornerIndicator::GetTimeLeft(), 3.0f);
    TvOverlayMan::SetEscMenuShown(false);
}

TEST_F(IndicatorsTest, ThePitExitArrowShowsOnlyWhileTheViewedCarStandsAtItsGarage)
{
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(synthetic_track::Build(synthetic_track::Options())));
    PitExitIndicator::Load();
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    Slot& slot = gDynMan.GetSlot(0);
    Vec3 garage, angles;
    Steward::GetSlotGarageSpot(slot, garage, angles);
    slot.GetVehicle().SetPose(garage, angles);
    // Checked first, because the later cases of no draw would mean nothing if the car had not been
    // at its spot.
    ASSERT_TRUE(slot.GetVehicle().IsAtGarageSpot());

    const auto drawn = [&] {
        device_->ClearCalls();
        PitExitIndicator::Draw();
        return Draws();
    };
    EXPECT_EQ(drawn(), 0u) << "nothing before a Set";
    PitExitIndicator::Set(PitExitIndicator::kLeft, &slot);
    EXPECT_EQ(drawn(), 1u);

    // From here one condition at a time is broken and then restored, so a missing arrow has a
    // single cause. The choice made by Set survives these changes.
    slot.GetVehicle().SetPose(Vec3(garage.x + 5.0f, garage.y, garage.z), angles);
    EXPECT_EQ(drawn(), 0u) << "moved away";
    slot.GetVehicle().SetPose(garage, angles);
    EXPECT_EQ(drawn(), 1u) << "back again without a new Set";

    gDynMan.SetViewedVehicle(1);
    EXPECT_EQ(drawn(), 0u) << "another car viewed";
    gDynMan.SetViewedVehicle(0);

    TvOverlayMan::SetEscMenuShown(true);
    EXPECT_EQ(drawn(), 0u);
    TvOverlayMan::SetEscMenuShown(false);

    // The car is back at its spot, viewed, and the menu is closed, so only kNone keeps the arrow
    // away.
    PitExitIndicator::Set(PitExitIndicator::kNone, &slot);
    EXPECT_EQ(drawn(), 0u);
}

} // namespace
