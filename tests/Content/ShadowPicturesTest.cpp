// The shadow of the default field's first car on the default track, on EGL with Mesa's
// software rasteriser: the car loaded as a session loads it, posed on the first grid spot,
// seen straight down from above. The frame with the car's shadow against the same frame
// with it switched off shows where the shadow falls (under the body, along the sun, and
// nowhere else) and how dark it is (the scene's shadow colour); the frame matches its
// stored reference, also after a lost device has come back; the body itself is drawn
// where it stands; and the null back end draws as many casters and receivers.
//
// The reference lives compressed in tests/data/render/. The build target
// render_reference_update writes it anew from the current build.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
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

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The eye stands this far above the body's centre, looking straight down.
constexpr float kEyeHeight = 8.0f;
// The shadow covers at least this share of the frame.
constexpr double kLeastShadowShare = 0.015;
// A pixel is in the shadow when a channel darkens by more than this; outside the shadow's
// area no channel may change by more than the noise.
constexpr int kShadowStep = 8;
constexpr int kNoise = 2;
// The area may be this much wider than the projected box (the soft edge), and the core
// of the shadow lies this far inside its edge.
constexpr int kAreaMargin = 3;
constexpr int kCoreInset = 8;
constexpr double kDarknessTolerance = 0.03;
// Half the side of the square in the middle of the frame that the body covers.
constexpr int kBodyProbe = 20;

// A point on the screen, in pixels from the top left.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

// The convex hull of the points, counter-clockwise in a frame whose y grows upward.
std::vector<Point> Hull(std::vector<Point> points)
{
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

// Whether the point lies inside the convex polygon or within the margin of its edge.
bool NearPolygon(const std::vector<Point>& polygon, const Point& p, double margin)
{
    bool inside = true;
    double nearest = 1e30;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length = std::sqrt(ex * ex + ey * ey);
        if (length <= 0.0)
            continue;
        // Outside an edge's side.
        if ((ex * (p.y - a.y) - ey * (p.x - a.x)) < 0.0)
            inside = false;
        const double t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (length * length), 0.0, 1.0);
        const double dx = a.x + t * ex - p.x, dy = a.y + t * ey - p.y;
        nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
    }
    return inside || nearest <= margin;
}

// The mask shrunk by the inset: a pixel stays when every pixel within the inset (on both
// axes) is in the mask.
std::vector<uint8_t> Shrink(const std::vector<uint8_t>& mask, int width, int height, int inset)
{
    std::vector<uint8_t> rows(mask.size()), out(mask.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t all = 1;
            for (int d = -inset; d <= inset && all; ++d) {
                const int xx = x + d;
                all = xx >= 0 && xx < width && mask[size_t(y) * width + xx];
            }
            rows[size_t(y) * width + x] = all;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t all = 1;
            for (int d = -inset; d <= inset && all; ++d) {
                const int yy = y + d;
                all = yy >= 0 && yy < height && rows[size_t(yy) * width + x];
            }
            out[size_t(y) * width + x] = all;
        }
    return out;
}

// What one frame drew: its picture when asked for, the device's draws and the scene's
// caster draws.
struct FrameCounts {
    int draws = 0;
    int casters = 0;
};

class ShadowPicturesTest : public testing_support::DefaultContentSession {
protected:
    // The default track on the back end in a window of the pictures' size, with "Shadows"
    // 4 and "Shadow Map Size" 3, seen through its main view; the field's first car loaded
    // as the session loads it, seen from outside, posed on the first grid spot facing
    // along the lap.
    void OpenTrackWithFirstCar(const char* graphics)
    {
        ASSERT_NO_FATAL_FAILURE(OpenDefaultTrack(kWidth, kHeight, graphics, 1, &view_, [] {
            // The car's reflection map comes due by its own clock: stopped, it draws in
            // the same frames on every back end however long a frame takes.
            static const HiResTimer::Counter stopped{[] { return int64_t{0}; }, [] { return int64_t{1000000000}; }};
            cubeEngine::SetMapperCounter(&stopped);
            gPlayerFile[pf::Shadows].Set(4);
            gPlayerFile[pf::ShadowMapSize].Set(3.0f);
        }));
        layer_ = cubeEngine::GetDevice()->GetAPIDevice();
        ASSERT_NE(layer_, nullptr);

        Slot& slot = gDynMan.GetSlot(0);
        // Its result tells whether the session is a race, which none is yet.
        slot.Init(true, true, false);
        car_ = &slot.GetVehicle().GetGraphics();
        ASSERT_NE(car_->root, nullptr);
        car_->SetViewMode(VehGraphics::kViewModeExternal, true);
        Vec3 spot, angles;
        AIDatabase::GetGridSpot(0, spot, angles);
        car_->root->SetPose(spot.x, spot.y, spot.z, 0.0f, angles.y, 0.0f);
        ASSERT_GT(car_->root->geometries.GetCount(), 0);
        body_ = car_->root->geometries.GetAt(0);
        ASSERT_NE(body_->shadowObject, nullptr) << "the body casts no shadow";
        shadow_ = body_->shadowObject;
    }

    // The view straight down at the body's centre, from the car's pose of the last frame
    // drawn: the view's position is its eye negated.
    void LookDownAtTheCar()
    {
        Vec3 spot, angles;
        AIDatabase::GetGridSpot(0, spot, angles);
        cubeMath::TransformPoint(body_->localCentre, centre_, &car_->root->world);
        const float turn[3] = {-testing_support::kPi / 2.0f, angles.y + testing_support::kPi, 0.0f};
        view_->SetPoseOffset(-centre_[0] - view_->basePosition[0], -(centre_[1] + kEyeHeight) - view_->basePosition[1],
                             -centre_[2] - view_->basePosition[2], turn[0] - view_->baseAngles[0],
                             turn[1] - view_->baseAngles[1], turn[2] - view_->baseAngles[2]);
    }

    // One frame as the race frame draws it, presented; its picture when asked for.
    FrameCounts DrawFrame(Picture* picture = nullptr)
    {
        cubeScene* scene = gVidMan.GetTrackScene();
        const int draws = layer_->GetDrawCount();
        testing_support::DrawTrackFrame();
        // The scene counts the casters each view drew; the main view is the only one.
        FrameCounts counts{layer_->GetDrawCount() - draws, scene->shadowCounter};
        if (picture) {
            const fs::path file = root_ / "frame.bmp";
            EXPECT_EQ(cubeEngine::GetDevice()->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), file.c_str(), 0, 0,
                                                                 kWidth, kHeight),
                      0)
                << cubeErrorTrack::GetText();
            std::string error;
            EXPECT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(file), picture, &error)) << error;
        }
        gVidMan.Present(false);
        return counts;
    }

    // The world point on the screen, through the view's own matrices.
    Point OnScreen(const float p[3]) const
    {
        const float* m = view_->viewProjection.matrix;
        float clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
        return {(clip[0] / clip[3] + 1.0) * 0.5 * kWidth, (1.0 - clip[1] / clip[3]) * 0.5 * kHeight};
    }

    // Where the shadow may fall on the screen: the body's world box and its corners carried
    // along the sun onto the road under the car.
    std::vector<Point> ShadowArea() const
    {
        const float* sun = shadow_->projector->direction;
        Vec3 spot, angles;
        AIDatabase::GetGridSpot(0, spot, angles);
        std::vector<Point> points;
        for (const auto& local : body_->localBox) {
            float corner[3];
            cubeMath::TransformPoint(local, corner, &car_->root->world);
            points.push_back(OnScreen(corner));
            const float along = (spot.y - corner[1]) / sun[1];
            const float ground[3] = {corner[0] + sun[0] * along, spot.y, corner[2] + sun[2] * along};
            points.push_back(OnScreen(ground));
        }
        return Hull(points);
    }

    // The alpha values of the shadow's texture, read from the device.
    std::vector<uint8_t> TextureAlpha(int* width, int* height) const
    {
        std::vector<uint8_t> alpha;
        cubeTexture* texture = shadow_->projector->GetTexture();
        if (!texture)
            return alpha;
        *width = texture->width;
        *height = texture->height;
        auto* object = static_cast<gfx::Texture*>(texture->GetTextureObject(kSurfaceVideoTexture));
        std::vector<uint32_t> texels;
        if (!object || layer_->ReadTextureLevel(object, 0, 0, &texels) != gfx::kOk)
            return alpha;
        for (uint32_t texel : texels)
            alpha.push_back(static_cast<uint8_t>(texel >> 24));
        return alpha;
    }

    cubeView* view_ = nullptr;
    gfx::Device* layer_ = nullptr;
    VehGraphics* car_ = nullptr;
    cubeGeometry* body_ = nullptr;
    cubeShadowObject* shadow_ = nullptr;
    float centre_[3] = {};
};

TEST_F(ShadowPicturesTest, TheFirstCarsShadowLiesUnderItAlongTheSunAndMatchesItsReference)
{
    OpenTrackWithFirstCar(kSoftwareEgl);
    ASSERT_FALSE(HasFatalFailure());

    // The second frame after the car is placed; the first took the car's pose.
    DrawFrame();
    LookDownAtTheCar();
    Picture on;
    DrawFrame(&on);
    ASSERT_EQ(on.width, kWidth);
    ASSERT_EQ(on.height, kHeight);
    const double darkness = double(cubeEngine::GetDevice()->GetShadowColour() >> 24) / 255.0;
    const Point middle = OnScreen(centre_);
    EXPECT_NEAR(middle.x, kWidth / 2.0, 1.0);
    EXPECT_NEAR(middle.y, kHeight / 2.0, 1.0);

    int textureWidth = 0, textureHeight = 0;
    const std::vector<uint8_t> alpha = TextureAlpha(&textureWidth, &textureHeight);
    // "Shadow Map Size" 3 doubles the car's 128 texels; the texture reduction of the
    // profile's "Texture Detail" halves each texture above its first step.
    const int size = 256 >> std::max(cubeEngine::GetTextureReduction() - 1, 0);
    EXPECT_EQ(textureWidth, size);
    EXPECT_EQ(textureHeight, size);
    ASSERT_EQ(alpha.size(), size_t(textureWidth) * size_t(textureHeight));
    const double opaque = double(std::count(alpha.begin(), alpha.end(), uint8_t{255})) / double(alpha.size());
    EXPECT_GE(opaque, 0.20);
    EXPECT_LE(opaque, 0.95);

    car_->root->SetShadowActive(false, true);
    Picture off;
    DrawFrame(&off);
    car_->root->SetShadowActive(true, true);

    // The body is drawn where it stands, over its shadow: around the middle of the frame
    // the car shows instead of the road it hides.
    car_->root->SetVisibility(0, 0, 1);
    Picture bare;
    DrawFrame(&bare);
    car_->SetViewMode(VehGraphics::kViewModeExternal, true);
    int covered = 0, probed = 0;
    for (int y = kHeight / 2 - kBodyProbe; y <= kHeight / 2 + kBodyProbe; ++y)
        for (int x = kWidth / 2 - kBodyProbe; x <= kWidth / 2 + kBodyProbe; ++x, ++probed)
            covered += testing_support::PixelsDiffer(off.At(x, y), bare.At(x, y)) ? 1 : 0;
    EXPECT_EQ(covered, probed) << "the car is not drawn at its place";

    // Where the two frames differ, and whether that lies within the shadow's area.
    const std::vector<Point> area = ShadowArea();
    ASSERT_GE(area.size(), 3u);
    std::vector<uint8_t> shadowed(size_t(kWidth) * kHeight);
    size_t shadowPixels = 0, outside = 0, stray = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* a = on.At(x, y);
            const uint8_t* b = off.At(x, y);
            const bool differs = testing_support::PixelsDiffer(a, b, kShadowStep);
            shadowed[size_t(y) * kWidth + x] = differs;
            shadowPixels += differs;
            if (!NearPolygon(area, {x + 0.5, y + 0.5}, kAreaMargin)) {
                outside += differs;
                stray += testing_support::PixelsDiffer(a, b, kNoise);
            }
        }
    const double share = double(shadowPixels) / double(shadowed.size());
    EXPECT_GE(share, kLeastShadowShare) << "the shadow covers " << share * 100 << " % of the frame";
    EXPECT_EQ(outside, 0u) << "shadow pixels outside the body's projection along the sun";
    EXPECT_EQ(stray, 0u) << "pixels changed by more than " << kNoise << " outside the shadow's area";

    // The core of the shadow keeps the scene's shadow share of the colour beneath.
    const std::vector<uint8_t> core = Shrink(shadowed, kWidth, kHeight, kCoreInset);
    double sumOn[3] = {}, sumOff[3] = {};
    size_t corePixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (!core[size_t(y) * kWidth + x])
                continue;
            ++corePixels;
            for (int c = 0; c < 3; ++c) {
                sumOn[c] += on.At(x, y)[c];
                sumOff[c] += off.At(x, y)[c];
            }
        }
    ASSERT_GT(corePixels, 0u);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        ASSERT_GT(sumOff[c], 0.0);
        EXPECT_NEAR(sumOn[c] / sumOff[c], darkness, kDarknessTolerance);
    }

    if (HasFailure()) {
        testing_support::KeepPicture("shadows_on.bmp", on);
        testing_support::KeepPicture("shadows_off.bmp", off);
        testing_support::KeepPicture("shadows_difference.bmp", testing_support::ComparePictures(off, on).picture);
    }
    testing_support::MatchReference("shadows", on, "shadows_on", true);

    // A lost device: the next frame draws the shadow again as it was.
    gfx::ForceDeviceLoss(0, gfx::kOk);
    EXPECT_EQ(gVidMan.Present(false), -2) << "the device was not brought back";
    Picture after;
    DrawFrame(&after);
    testing_support::MatchReference("shadows", after, "shadows_after_loss", false);
}

TEST_F(ShadowPicturesTest, TheNullBackEndDrawsAsManyCastersAndReceiversAsEgl)
{
    // Per back end: the frames with the shadow, then one without it.
    std::vector<FrameCounts> egl, null;
    for (const auto& [graphics, counts] : {std::pair{kSoftwareEgl, &egl}, std::pair{kNullGraphics, &null}}) {
        SCOPED_TRACE(graphics);
        OpenTrackWithFirstCar(graphics);
        ASSERT_FALSE(HasFatalFailure());
        counts->push_back(DrawFrame());
        LookDownAtTheCar();
        counts->push_back(DrawFrame());
        car_->root->SetShadowActive(false, true);
        counts->push_back(DrawFrame());
        CloseTrack();
    }
    ASSERT_EQ(egl.size(), null.size());
    for (size_t n = 0; n < egl.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(null[n].casters, egl[n].casters);
        EXPECT_EQ(null[n].draws, egl[n].draws);
    }
    // The car's shadow drew its caster in each frame it was on, and the road under it took
    // the shadow in extra draws.
    EXPECT_EQ(egl[1].casters, 1);
    EXPECT_EQ(egl[2].casters, 0);
    EXPECT_GT(egl[1].draws, egl[2].draws + egl[1].casters);
}

} // namespace
