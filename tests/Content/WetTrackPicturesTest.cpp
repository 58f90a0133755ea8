// The default track wet, with the twenty cars of the default field loaded as a session
// loads them, on EGL with Mesa's software rasteriser, from the level pose over the first
// grid spot: the wet surface over the main straight shows the mirrored scene inside its
// own screen area and nothing else in the frame changes beyond the reference tolerance;
// a dry track looks as it does without reflections; the wet frame matches its stored
// reference; from the high pose the mirrored track's texture holds scenery; turned round
// towards the field, the road under the cars shows them mirrored; and from the driver's
// seat, placed by the camera manager, the wet road shows the mirrored scene.
//
// The reference lives compressed in tests/data/render/. The build target
// render_reference_update writes it anew from the current build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/DefaultContentRace.h"
#include "support/DefaultContentSession.h"
#include "support/Pictures.h"
#include "support/ReferencePictures.h"
#include "support/TrackPoses.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
namespace gfx = plat::gfx;
using testing_support::Picture;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int32_t kRain = 3;
// A reflection texture that the frame drew into shows something other than its clear
// colour in at least this share of its texels.
constexpr double kLeastDrawnShare = 0.10;
// The wet surface shows a reflection in at least this many pixels of the frame.
constexpr int kLeastReflectedPixels = 200;
// Two frames of one rasteriser differ by no more than this in a channel where the
// mirrored cars do not show.
constexpr int kMirroredCarTolerance = 6;
// The screen rectangle of the wet surface is widened by this many pixels (rounding and
// the rasteriser's edges).
constexpr int kAreaMargin = 2;

struct Rect {
    int left = kWidth;
    int top = kHeight;
    int right = -1;
    int bottom = -1;
    bool Holds(int x, int y) const
    {
        return x >= left - kAreaMargin && x <= right + kAreaMargin && y >= top - kAreaMargin && y <= bottom + kAreaMargin;
    }
};

class WetTrackPicturesTest : public testing_support::DefaultContentSession {
protected:
    using Reflections = ReflectedViewsMgr;

    // The program on EGL with the default field loaded into a rainy quick race with
    // "Reflection Effects" 1, the track's main view the only active one besides the two
    // reflection views, at the level pose over the first grid spot.
    void OpenWetSession()
    {
        testing_support::UseSmallDisplay(kWidth, kHeight);
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* {
            return testing_support::SmallModeDevice(new cubeDirectX, kWidth, kHeight);
        });
        ASSERT_TRUE(Start("trace=1", "egl"));
        ASSERT_EQ(Enter(), 0);
        gPlayerFile[pf::ReflectionEffects].Set(1);
        ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, testing_support::kDefaultEntries));
        gPlayerFile.OfCurrentMode(pf::Weather).Set(kRain);
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        ASSERT_TRUE(testing_support::FixedFrameClock::Drive());
        ASSERT_EQ(testing_support::FixedFrameClock::Frame(), 0);
        track_ = gVidMan.GetTrackScene();
        view_ = testing_support::ShowOnlyMainView(track_, kWidth, kHeight);
        ASSERT_NE(view_, nullptr);
        ASSERT_NE(Reflections::reflectorSet, nullptr) << "the wet session made no reflections";
        views_ = &Reflections::reflectorSet->views;
        ASSERT_TRUE(views_->carView && views_->trackView);
        strip_ = track_->FindInstance("RREFLECT00");
        ASSERT_NE(strip_, nullptr);
        // The two reflection views are the scene's too: active again besides the main view.
        SetReflecting(true);
        testing_support::PlaceAtPose(view_, testing_support::kTrackPoses[0]);
    }

    void CloseSession()
    {
        gGame.Post();
        EXPECT_EQ(Finish(), 0);
        testing_support::ResetProgramState();
    }

    // The frame with the reflections as a session with "Reflection Effects" 0 has them:
    // the wet surface hidden and the two views idle; or on again.
    void SetReflecting(bool on)
    {
        views_->carView->SetActive(on);
        views_->trackView->SetActive(on);
        strip_->flags = on ? (strip_->flags & ~kInstanceHidden) : (strip_->flags | kInstanceHidden);
    }

    static void SetWetness(float onPath, float offPath, float dryLine)
    {
        Weather::onPathWetness = onPath;
        Weather::offPathWetness = offPath;
        Weather::dryLine = dryLine;
    }

    // Two race frames (a reflection may be a frame old), the picture of the second. With
    // cameras, the camera manager places the eye first, as the race frame does.
    Picture Frames(bool cameras = false)
    {
        for (int n = 0; n < 2; ++n) {
            if (cameras) {
                gDynMan.RunFrame();
                CamMan::Update();
            }
            // The session's weather step: it sets the sky's layers and moves the sky box
            // with the eye, as every race frame does.
            Weather::Update();
            if (Reflections::reflectorSet)
                Reflections::Update();
            testing_support::DrawTrackFrame();
        }
        Picture picture;
        const fs::path file = root_ / "frame.bmp";
        EXPECT_EQ(cubeEngine::GetDevice()->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), file.c_str(), 0, 0,
                                                             kWidth, kHeight),
                  0)
            << cubeErrorTrack::GetText();
        std::string error;
        EXPECT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(file), &picture, &error)) << error;
        return picture;
    }

    // The share of the texture's texels unlike the clear colour of the view that draws it.
    static double DrawnShare(cubeTexture* texture, const cubeView* view)
    {
        auto* object = texture ? static_cast<gfx::Texture*>(texture->GetTextureObject(kSurfaceVideoTexture)) : nullptr;
        std::vector<uint32_t> texels;
        gfx::Device* layer = cubeEngine::GetDevice()->GetAPIDevice();
        if (!object || layer->ReadTextureLevel(object, 0, 0, &texels) != gfx::kOk || texels.empty())
            return 0.0;
        size_t unlike = 0;
        for (const uint32_t texel : texels)
            unlike += (texel & 0xFFFFFFu) != (view->clearColor & 0xFFFFFFu) ? 1 : 0;
        return static_cast<double>(unlike) / static_cast<double>(texels.size());
    }

    // The screen rectangle of the wet surface's vertices in front of the eye.
    Rect StripArea() const
    {
        Rect area;
        const float* m = view_->viewProjection.matrix;
        for (int g = 0; g < strip_->geometries.GetCount(); ++g) {
            const cubeGeometry* geometry = strip_->geometries.GetAt(g);
            for (int s = 0; s < geometry->groupCount; ++s) {
                const cubeVertexGroup& section = geometry->groups[s];
                for (int v = 0; v < section.vertexCount; ++v) {
                    float world[3];
                    cubeMath::TransformPoint(section.Position(v), world, &strip_->world);
                    float clip[4];
                    for (int j = 0; j < 4; ++j)
                        clip[j] = world[0] * m[j] + world[1] * m[4 + j] + world[2] * m[8 + j] + m[12 + j];
                    if (clip[3] <= 0.0f)
                        continue;
                    const int x = static_cast<int>(std::floor((clip[0] / clip[3] + 1.0f) * 0.5f * kWidth));
                    const int y = static_cast<int>(std::floor((1.0f - clip[1] / clip[3]) * 0.5f * kHeight));
                    area.left = std::min(area.left, std::max(x, 0));
                    area.right = std::max(area.right, std::min(x, kWidth - 1));
                    area.top = std::min(area.top, std::max(y, 0));
                    area.bottom = std::max(area.bottom, std::min(y, kHeight - 1));
                }
            }
        }
        return area;
    }

    // The pixels inside the wet surface's screen area that differ between two frames by
    // more than the tolerance in a channel.
    int DifferingInside(const Picture& a, const Picture& b, int tolerance = testing_support::kPixelTolerance) const
    {
        const Rect area = StripArea();
        int inside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                inside += area.Holds(x, y) && testing_support::PixelsDiffer(a.At(x, y), b.At(x, y), tolerance) ? 1 : 0;
        return inside;
    }

    cubeScene* track_ = nullptr;
    cubeView* view_ = nullptr;
    Reflections::ViewsPair* views_ = nullptr;
    cubeInstance* strip_ = nullptr;
};

TEST_F(WetTrackPicturesTest, TheWetStripShowsTheMirroredSceneAndADryTrackLooksUnreflected)
{
    ASSERT_NO_FATAL_FAILURE(OpenWetSession());

    // Without reflections: the frame as "Reflection Effects" 0 draws it.
    SetReflecting(false);
    SetWetness(1.0f, 1.0f, 0.0f);
    const Picture off = Frames();

    // Wet: both textures drawn into, and the strip differs from the unreflected frame
    // inside its own screen area and nowhere else.
    SetReflecting(true);
    const Picture wet = Frames();
    const Rect area = StripArea();
    ASSERT_LE(area.left, area.right) << "the wet strip is not in front of the eye";
    ASSERT_LE(area.top, area.bottom);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (!testing_support::PixelsDiffer(wet.At(x, y), off.At(x, y)))
                continue;
            (area.Holds(x, y) ? inside : outside) += 1;
        }
    EXPECT_GE(inside, kLeastReflectedPixels) << "the wet strip shows no reflection; the frame is "
                                             << testing_support::KeepPicture("wet_grid_level.bmp", wet);
    EXPECT_LE(static_cast<double>(outside) / (kWidth * kHeight), testing_support::kMostDifferingShare)
        << outside << " pixels changed outside the wet strip (" << area.left << ", " << area.top << ") to (" << area.right
        << ", " << area.bottom << ")";
    testing_support::MatchReference("wet_grid_level", wet, "wet_grid_level");

    // Dry: no opacity, so the strip is drawn but shows nothing.
    SetWetness(0.0f, 0.0f, 1.0f);
    const Picture dry = Frames();
    const testing_support::PictureDifference fromOff = testing_support::ComparePictures(off, dry);
    EXPECT_LE(fromOff.differingShare, testing_support::kMostDifferingShare)
        << "the dry frame is " << testing_support::KeepPicture("dry_grid_level.bmp", dry);
    EXPECT_LE(fromOff.meanAbsolute, testing_support::kMostMeanDifference);

    CloseSession();
}

// From high above the grid the mirrored track sees the track's scenery from below: it
// fills part of its texture besides the sky.
TEST_F(WetTrackPicturesTest, TheTrackTextureShowsTheMirroredScenery)
{
    ASSERT_NO_FATAL_FAILURE(OpenWetSession());
    SetWetness(1.0f, 1.0f, 0.0f);
    testing_support::PlaceAtPose(view_, testing_support::kTrackPoses[1]);
    Frames();
    EXPECT_GE(DrawnShare(Reflections::reflectorSet->trackTexture, views_->trackView), kLeastDrawnShare)
        << "the mirrored track's texture is (nearly) empty";
    CloseSession();
}

// Turned round over the first grid spot, the eye sees the field standing on the wet
// strip: the mirrored cars' texture holds them, and the road under them shows them, which
// it does not while the car view draws no car.
TEST_F(WetTrackPicturesTest, TheWetRoadShowsTheCarsOfTheGridMirrored)
{
    ASSERT_NO_FATAL_FAILURE(OpenWetSession());
    SetWetness(1.0f, 1.0f, 0.0f);
    // The level pose turned round: the grid spot's heading itself points back along it.
    Vec3 spot;
    Vec3 heading;
    AIDatabase::GetGridSpot(0, spot, heading);
    const testing_support::TrackPose& level = testing_support::kTrackPoses[0];
    view_->SetPoseOffset(-spot.x - view_->basePosition[0], -(spot.y + level.height) - view_->basePosition[1],
                         -spot.z - view_->basePosition[2], -level.pitchDown - view_->baseAngles[0],
                         heading.y - view_->baseAngles[1], -view_->baseAngles[2]);
    const Picture withCars = Frames();
    const double carsShare = DrawnShare(Reflections::reflectorSet->carsTexture, views_->carView);
    EXPECT_GE(carsShare, 0.01) << "the mirrored cars' texture is (nearly) empty";

    views_->carView->SetVisGroups(Reflections::kCarsGroup, false);
    const Picture withoutCars = Frames();
    views_->carView->SetVisGroups(Reflections::kCarsGroup, true);
    EXPECT_EQ(DrawnShare(Reflections::reflectorSet->carsTexture, views_->carView), 0.0);
    // A third of a car's colour instead of a third of the mirrored sky's: a few steps in
    // a channel.
    EXPECT_GE(DifferingInside(withCars, withoutCars, kMirroredCarTolerance), kLeastReflectedPixels)
        << "the wet road shows no mirrored car; the frame is "
        << testing_support::KeepPicture("wet_grid_cars.bmp", withCars);
    CloseSession();
}

// From the driver's seat of the first car, placed by the camera manager as in a race, the
// wet road in front of the car shows the mirrored scene. The other cars stand on their own
// grid spots: one standing inside the player's car would put its windscreen in front of
// the view, and a pile of them washes the road out.
TEST_F(WetTrackPicturesTest, FromTheDriversSeatTheWetRoadShowsTheMirroredScene)
{
    testing_support::UseSmallDisplay(kWidth, kHeight);
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* {
        return testing_support::SmallModeDevice(new cubeDirectX, kWidth, kHeight);
    });
    ASSERT_TRUE(Start("trace=1", "egl"));
    ASSERT_EQ(Enter(), 0);
    gPlayerFile[pf::ReflectionEffects].Set(1);
    ASSERT_TRUE(testing_support::SetUpSession(kModeQuickRace, testing_support::kDefaultEntries, true));
    gPlayerFile.OfCurrentMode(pf::Weather).Set(kRain);
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(testing_support::FixedFrameClock::Drive());
    for (int n = 0; n < testing_support::kDefaultEntries; ++n) {
        gDynMan.GetSlot(n).PlaceAtStart(true, true);
        gDynMan.GetSlot(n).GetVehicle().UpdateGraphicsPose();
    }
    const Vec3 player = gDynMan.GetSlot(0).GetVehicle().GetPosition();
    for (int n = 1; n < testing_support::kDefaultEntries; ++n) {
        const Vec3 car = gDynMan.GetSlot(n).GetVehicle().GetPosition();
        const float dx = car.x - player.x, dy = car.y - player.y, dz = car.z - player.z;
        EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f) << "car " << n << " stands in the player's car";
    }
    gDynMan.SetViewedVehicle(0);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    gVidMan.SetInputTimeStep(1.0 / 60.0);
    ASSERT_NE(Reflections::reflectorSet, nullptr);
    track_ = gVidMan.GetTrackScene();
    views_ = &Reflections::reflectorSet->views;
    strip_ = track_->FindInstance("RREFLECT00");
    ASSERT_NE(strip_, nullptr);
    SetWetness(1.0f, 1.0f, 0.0f);

    SetReflecting(false);
    const Picture off = Frames(true);
    ASSERT_EQ(CamMan::activeManager, static_cast<BaseCameraManager*>(CamMan::onboard)) << "not the driver's seat";
    view_ = CamMan::GetActiveEngineCamera();
    ASSERT_NE(view_, nullptr);
    SetReflecting(true);
    const Picture wet = Frames(true);
    EXPECT_GE(DifferingInside(wet, off), kLeastReflectedPixels)
        << "the wet road shows no reflection from the driver's seat; the frame is "
        << testing_support::KeepPicture("wet_drivers_seat.bmp", wet);
    CloseSession();
}

} // namespace
