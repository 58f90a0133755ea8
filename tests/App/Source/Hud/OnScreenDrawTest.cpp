// The HUD's driver labels, spot arrows and network icons as the device sees them, at
// 1024 x 768, with the overlay font and the HUD's pictures written into the content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeView.h"
#include "Framework/Vfs.h"
#include "HudScreen.h"
#include "Net/netcomm.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// The player's own slot; the tests put their other cars in slots 1 to 3.
constexpr int kPlayer = 0;

// Sets up a screen, the HUD and a camera at the origin, so that a test needs just to place cars or
// set options and draw a frame. Texts are checked by their recorded vertices, pictures by the
// position, size and colour their sprites hold after the frame.
class OnScreenDrawTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A fatal failure inside a called function ends that function alone. The wrapper ends
        // SetUp too, which would otherwise go on without a device.
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));

        WriteContentFile("UIData/Fonts/NorvaSans_Semibold_30px.tga", hud_screen::FontSheet());
        for (const char* picture : {"HUD_DriverNameTag_Background.tga", "HUD_GridArrow.tga", "NextTrack.tga",
                                    "NextSession.tga"})
            WriteContentFile(std::string("UIData/Hud/") + picture,
                             hud_screen::WhitePicture(16, 16));
        // Init makes the sprites from the pictures, so they must be in the content folder by now.
        OnScreen::Init();

        // The eye at the origin, looking along +z.
        view_.SetViewport(0.0f, 0.0f, 1024.0f, 768.0f, 0);
        // The angles fit the 1024 x 768 screen: the tangent of half of 90 degrees is 1 and that of
        // half of 73.74 is 0.75, the same ratio as 768 to 1024.
        view_.SetFieldOfView(90.0f, 73.74f, kFovForce);
        view_.Update(0);
        CamMan::onboard = new AttachedCameraManager();
        CamMan::activeManager = CamMan::onboard;
        CamMan::mainView = &view_;

        gDynMan.SetPlayerVehicle(kPlayer);
        gDynMan.GetSlot(kPlayer).GetVehicle().SetController(kControllerLocalPlayer, false);
        gPlayerFile[pf::LabelsDisplayVehicleLabels].Set(true);
        gPlayerFile[pf::LabelsDistanceMultiplier].Set(0.0f);
        gPlayerFile[pf::LabelsHeightOfVehicleLabels].Set(0.0f);
    }

    // The global camera pointer refers to a member of this fixture, so it is cleared before the
    // fixture goes. The HUD gives up its sprites before the base class tears down the rest.
    void TearDown() override
    {
        CamMan::mainView = nullptr;
        OnScreen::Post();
        ProgramTest::TearDown();
    }

    // A computer car at a point ahead of the eye.
    static Slot& CarAt(int id, float x, float z, const char* name, int number = 1)
    {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.SetShown(true);
        // The car is at the eye's own height, so cars at different distances fall on the same
        // screen row and a gap between their labels comes from the stacking.
        slot.GetVehicle().SetPose(Vec3(x, 0.0f, z), Vec3());
        slot.SetDriverName(0, name, false);
        (void)number;
        return slot;
    }

    // The texts drawn by one HUD frame: each text's top-left corner and its width.
    struct DrawnText {
        float left, top, width;
        uint32_t colour;
    };
    // Runs one HUD update and gives one entry for each recorded call that has vertices, in drawing
    // order. The records are emptied first, so repeated calls in a test do not add up.
    std::vector<DrawnText> DrawFrame()
    {
        device_->ClearCalls();
        device_->userVertices.clear();
        OnScreen::Update();
        std::vector<DrawnText> texts;
        for (const std::vector<cubeScreenVertex>& call : device_->userVertices) {
            if (call.empty())
                continue;
            float left = 1e9f, top = 1e9f, right = -1e9f;
            for (const cubeScreenVertex& v : call) {
                if ((v.colour & 0x00FFFFFF) == 0)
                    continue; // the font's shadow pass
                left = std::min(left, v.x);
                right = std::max(right, v.x);
                top = std::min(top, v.y);
            }
            // Half a pixel is added to undo the shift of the vertices; the width needs none, as
            // both its ends are shifted alike. The colour is that of the last vertex, which
            // belongs to the text and not to the shadow before it.
            texts.push_back({left + 0.5f, top + 0.5f, right - left, call.back().colour});
        }
        return texts;
    }

    // The width of a text in the label font at a scale.
    static float Measure(const char* text, float scale)
    {
        // This is the font the HUD itself draws with, and measuring goes by the scale set in it.
        // The old scale is therefore put back afterwards, or later frames would be drawn at the
        // measuring scale.
        cubeFont* font = TvOverlayMan::GetFont(1);
        const float sx = font->scaleX, sy = font->scaleY;
        font->scaleX = font->scaleY = scale;
        float w = 0.0f, h = 0.0f;
        font->MeasureText(text, &w, &h, 0);
        font->scaleX = sx;
        font->scaleY = sy;
        return w;
    }

    RecordingDisplayDevice* device_ = nullptr;
    cubeView view_;
};

// Ann and Bo are straight ahead at 20 and 40, so their labels would cover each other if they were
// not stacked.
TEST_F(OnScreenDrawTest, LabelsStackFarthestHigherAndSkipCarsAtTheCamera)
{
    CarAt(1, 0.0f, 20.0f, "Ann");
    CarAt(2, 0.0f, 40.0f, "Bo");
    CarAt(3, 0.0f, 1.5f, "Cy"); // at the camera: never labelled
    const std::vector<DrawnText> texts = DrawFrame();
    ASSERT_EQ(texts.size(), 2u);
    // Farthest first; the nearer label sits on the cars' screen height, the farther one
    // "Labels: Stack" (15) x 768 / 768 pixels above it.
    EXPECT_NEAR(texts[0].top, texts[1].top - 15.0f, 1.0f);
    EXPECT_EQ(texts[0].colour & 0x00FFFFFF, 0x00FFFFFFu);

    // The background of the label drawn last (the nearer one).
    const ScreenQuad* background = OnScreen::GetSprite(OnScreen::kSpriteLabelBackground);
    ASSERT_NE(background, nullptr);
    // The text shrinks with distance: at 20 the scale is 0.55 - 0.02672 = 0.52328.
    const float scale = 0.55f - 0.334f * 20.0f / 250.0f;
    const float w = Measure("Ann", scale);
    // The background reaches 5 pixels past the text on both sides, hence 10 more in width and a
    // left edge 5 before the text.
    EXPECT_EQ(background->width, static_cast<int32_t>(w + 10.0f));
    EXPECT_EQ(background->colour, 0x66BABBBAu);
    EXPECT_EQ(background->x, static_cast<int32_t>(texts[1].left - 5.0f));

    int32_t* limit = gPlayerFile[pf::LabelsNumberOfLabels].ValueAddress();
    *limit = 0;
    // A limit of 0 means no labels, not labels without a limit.
    EXPECT_TRUE(DrawFrame().empty());
    *limit = 1;
    EXPECT_EQ(DrawFrame().size(), 1u);
}

// Outside a race the label was the name alone. The text is recorded just as vertices, so its
// content is checked through the width that the background takes from it.
TEST_F(OnScreenDrawTest, RaceLabelsCarryTheNumberAndARemotePlayersPing)
{
    gGame.SetSessionType(kSessionRace1);
    Slot& car = CarAt(1, 0.0f, 20.0f, "Ann");
    car.GetVehicle().SetController(kControllerRemote, false);
    NetComm::SetMode(kNetClient);
    // The ping is given in seconds and shown in rounded milliseconds: 0.0456 becomes 46.
    NetComm::SetNodePing(1, 0.0456f);
    const std::vector<DrawnText> texts = DrawFrame();
    ASSERT_EQ(texts.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Ann (%d) [46 ms]", car.GetNumber());
    const float scale = 0.55f - 0.334f * 20.0f / 250.0f;
    EXPECT_EQ(OnScreen::GetSprite(OnScreen::kSpriteLabelBackground)->width,
              static_cast<int32_t>(Measure(expected, scale) + 10.0f));
}

TEST_F(OnScreenDrawTest, MarkerArrowShowsTheDistanceInFeetOverItsShadow)
{
    // With units at 1 the distance is shown in feet: 10 metres become 32.8ft.
    gPlayerFile[pf::MeasurementUnits].Set(1);
    HudTarget target;
    // This distance sets the size of the arrow, while the next one is the number written. The text
    // keeps scale 1 although the arrow is halved.
    target.distance = 40.0f; // the arrow drawn at half its size
    target.shownDistance = 10.0f;
    target.x = 512.0f;
    target.y = 500.0f;
    device_->userVertices.clear();
    OnScreen::DrawMarkerArrow(target, 0);
    ASSERT_EQ(device_->userVertices.size(), 2u) << "shadow, then text";
    // Black vertices are kept here, unlike in DrawFrame, because the shadow is a call of its own
    // and its place is compared with the text's.
    const auto left = [](const std::vector<cubeScreenVertex>& call) {
        float x = 1e9f;
        for (const cubeScreenVertex& v : call)
            x = std::min(x, v.x);
        return x;
    };
    EXPECT_EQ(device_->userVertices[0].front().colour, 0xFF000000u);
    EXPECT_NEAR(left(device_->userVertices[0]), left(device_->userVertices[1]) + 1.0f, 0.01f);
    EXPECT_NEAR(left(device_->userVertices[1]) + 0.5f, 512.0f - Measure("32.8ft", 1.0f) / 2.0f, 1.0f);
    // The arrow's size is its picture's again afterwards.
    EXPECT_EQ(OnScreen::GetArrow(0)->width, 16);

    // Kinds without a picture draw nothing.
    device_->userVertices.clear();
    OnScreen::DrawMarkerArrow(target, 1);
    OnScreen::DrawMarkerArrow(target, 3);
    EXPECT_TRUE(device_->userVertices.empty());
}

// The frame sets the request back to -1, which stands for none, so a caller that wants the arrow
// to stay must ask again before each frame.
TEST_F(OnScreenDrawTest, GridArrowRequestLastsOneFrame)
{
    OnScreen::SetGridArrowRequest(0);
    DrawFrame();
    EXPECT_EQ(OnScreen::GetGridArrowRequest(), -1);
}

TEST_F(OnScreenDrawTest, NextTrackIconIsASquareAtTheRightEdge)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNextTrackPending(true);
    DrawFrame();
    const ScreenQuad* icon = OnScreen::GetSprite(OnScreen::kSpriteNextTrack);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 96);
    EXPECT_EQ(icon->height, 96);
    // 924 is 1024 - 96 - 4, which leaves 4 pixels at the right edge, and 336 is (768 - 96) / 2,
    // the middle of the height.
    EXPECT_EQ(icon->x, 924);
    EXPECT_EQ(icon->y, 336);
}

TEST_F(OnScreenDrawTest, ReleaseAndAnotherInitLeaveNothingBehind)
{
    EXPECT_EQ(OnScreen::GetSprite(OnScreen::kSpriteLagIcon), nullptr) << "its picture has no name";
    EXPECT_NE(OnScreen::GetArrow(0), nullptr);
    EXPECT_EQ(OnScreen::GetArrow(1), nullptr);
    // Post leaves each sprite entry null, so a lookup after it gives null and not a released
    // sprite. Init can follow it, and can also run twice in a row.
    OnScreen::Post();
    for (int i = 0; i < OnScreen::kSpriteCount; ++i)
        EXPECT_EQ(OnScreen::GetSprite(i), nullptr);
    OnScreen::Init();
    OnScreen::Init();
    EXPECT_NE(OnScreen::GetSprite(OnScreen::kSpriteLabelBackground), nullptr);
}

} // namespace
