// The letterbox: its bars slide in and out over the real frame time, stay for the session
// in "Letterbox Mode", where they are drawn on the back buffer inside its bounds, and
// otherwise tell the overlay pages to lay themselves out again.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/letterbox.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDevice;

namespace {

constexpr uint32_t kPaint = 0xFF336699u;

class LetterboxTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Letterbox::Reset();
        TvOverlayMan::Reset();
        gPlayerFile[pf::LetterboxMode].Set(false);
        Letterbox::width = 1024.0f;
        Letterbox::height = 768.0f;
        Letterbox::sizeKnown = true;
        Frames(1.0);
    }

    void TearDown() override
    {
        Letterbox::Reset();
        cubeEngine::Reset();
        ProgramTest::TearDown();
    }

    static void Frames(double seconds) { gVidMan.SetInputTimeStep(seconds); }
};

TEST_F(LetterboxTest, ShowSlidesTheBarsInOverItsSecondsAndHideAtOnceTakesThemAway)
{
    Letterbox::Show(2.0f);
    Letterbox::Update();
    EXPECT_FLOAT_EQ(Letterbox::current, 0.5f);
    EXPECT_FLOAT_EQ(Letterbox::GetBarFraction(), 0.09f);
    Letterbox::Update();
    EXPECT_FLOAT_EQ(Letterbox::current, 1.0f);
    Letterbox::Update();
    EXPECT_FLOAT_EQ(Letterbox::current, 1.0f); // stops at the target

    Letterbox::Hide(4.0f);
    Letterbox::Update();
    EXPECT_FLOAT_EQ(Letterbox::current, 0.75f);

    // For any frame time, a paused frame's 0 among them: Show (0) is full at the next
    // update, Hide of 0 or less empties the bars within the call.
    for (double dt : {0.0, 1e-6, 0.016, 5.0}) {
        SCOPED_TRACE(dt);
        Frames(dt);
        Letterbox::Show(0.0f);
        Letterbox::Update();
        EXPECT_EQ(Letterbox::current, 1.0f);
        Letterbox::Hide(-1.0f);
        EXPECT_EQ(Letterbox::current, 0.0f);
        Letterbox::Show(0.0f);
        Letterbox::Update();
        Letterbox::Hide(0.0f);
        EXPECT_EQ(Letterbox::current, 0.0f);
    }
}

TEST_F(LetterboxTest, InLetterboxModeTheBarsStayUntilTheCameraManagerRestarts)
{
    gPlayerFile[pf::LetterboxMode].Set(true);
    Letterbox::Show(1.0f);
    Letterbox::Update();
    EXPECT_EQ(Letterbox::current, 1.0f); // at once in this mode
    Letterbox::Hide(0.0f);
    Letterbox::Update();
    EXPECT_EQ(Letterbox::current, 1.0f);
    CamMan::Restart();
    EXPECT_EQ(Letterbox::current, 0.0f);
    EXPECT_EQ(Letterbox::target, 0.0f);
}

TEST_F(LetterboxTest, WithoutLetterboxModeTheOverlaysLayOutAgainWhileBarsShowAndOnceAfter)
{
    RecordingDevice* device = RecordingDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    gPlayerFile[pf::HUD].Set(1);
    Frames(0.5);
    Letterbox::Show(1.0f);
    std::vector<bool> dirty;
    auto frame = [&dirty] {
        TvOverlayMan::Reset();
        Letterbox::Update();
        dirty.push_back(TvOverlayMan::IsLayoutDirty());
    };
    frame(); // nothing shown yet; the bars come in
    frame();
    frame();
    Letterbox::Hide(0.5f);
    frame();
    frame(); // the bars went in the frame before
    frame();
    EXPECT_EQ(dirty, (std::vector<bool>{false, true, true, true, true, false}));
    EXPECT_EQ(device->CountOf("FillRect"), 0); // the overlays draw around them

    // With the HUD off nobody lays out again.
    gPlayerFile[pf::HUD].Set(0);
    dirty.clear();
    Letterbox::Show(0.0f);
    frame();
    frame();
    EXPECT_EQ(dirty, (std::vector<bool>{false, false}));
}

TEST_F(LetterboxTest, InLetterboxModeTheBarsAreDrawnInsideTheBackBuffer)
{
    RecordingDevice* device = RecordingDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    cubeSurface* backBuffer = cubeEngine::GetScreenSurface(0);
    ASSERT_NE(backBuffer, nullptr);
    backBuffer->width = 1024;
    backBuffer->height = 768;
    gPlayerFile[pf::LetterboxMode].Set(true);
    Letterbox::Show(1.0f);
    Letterbox::Update();

    // The rows of a back buffer painted in one colour, after the fills the device was asked
    // for.
    std::vector<uint32_t> rows(768, kPaint);
    for (const testing_support::DeviceCall& fill : device->CallsOf("FillRect")) {
        ASSERT_EQ(fill.ints.size(), 5u);
        const int64_t x = fill.ints[0], y = fill.ints[1], w = fill.ints[2], h = fill.ints[3];
        EXPECT_EQ(x, 0);
        EXPECT_EQ(w, 1024);
        ASSERT_GE(y, 0);
        ASSERT_LE(y + h, 768); // nothing outside the back buffer
        for (int64_t row = y; row < y + h; ++row)
            rows[static_cast<size_t>(row)] = static_cast<uint32_t>(fill.ints[4]);
    }
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool bar = row <= 137 || row >= 629;
        EXPECT_EQ(rows[row], bar ? 0x00000000u : kPaint) << row;
    }
}

} // namespace
