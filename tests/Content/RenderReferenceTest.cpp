// The default track as the race frame draws it, on EGL with Mesa's software rasteriser,
// from two poses over the first grid spot (level at eye height, and high above it looking
// down), compared with the stored reference pictures; the same frame after a lost device
// has come back; and the same frames on the null back end making the same device calls.
//
// The references live compressed in tests/data/render/. The build target
// render_reference_update runs this file with VORANTE_WRITE_RENDER_REFERENCES=1, which
// writes them anew from the current build instead of comparing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"
#include "support/DefaultContentRace.h"
#include "support/DefaultContentSession.h"
#include "support/Pictures.h"
#include "support/ReferencePictures.h"
#include "support/TrackPoses.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
namespace gfx = plat::gfx;
using testing_support::kTrackPoses;
using testing_support::Picture;
using testing_support::TrackPose;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// A picture of the track shows something other than the clear colour in at least this
// share of its pixels; less is a frame that drew (nearly) nothing.
constexpr double kLeastDrawnShare = 0.30;

// The device calls of one frame, as the graphics layer counts them, and what the scene's
// traversal did.
struct FrameCalls {
    int draws = 0;
    int states = 0;
    int constantUploads = 0;
    cubeRenderCounts scene;

    bool operator==(const FrameCalls& other) const
    {
        return draws == other.draws && states == other.states && constantUploads == other.constantUploads &&
               scene.instancesTested == other.scene.instancesTested &&
               scene.instancesVisible == other.scene.instancesVisible &&
               scene.sectionsQueued == other.scene.sectionsQueued;
    }
};

std::ostream& operator<<(std::ostream& out, const FrameCalls& calls)
{
    return out << calls.draws << " draws, " << calls.states << " state calls, " << calls.constantUploads
               << " constant uploads; " << calls.scene.instancesTested << " instances tested, "
               << calls.scene.instancesVisible << " visible, " << calls.scene.sectionsQueued << " sections queued";
}

FrameCalls CountCalls(const gfx::Device& layer)
{
    return {layer.GetDrawCount(),
            layer.RenderStateCallCount() + gfx::StageStateCallCount() + gfx::SamplerStateCallCount() +
                gfx::TextureCallCount(),
            layer.GetVertexConstantUploads() + layer.GetPixelConstantUploads(), {}};
}

FrameCalls operator-(const FrameCalls& a, const FrameCalls& b)
{
    return {a.draws - b.draws, a.states - b.states, a.constantUploads - b.constantUploads, {}};
}

class RenderReferenceTest : public testing_support::DefaultContentSession {
protected:
    // The default track alone on the back end, in a window of the pictures' size, seen
    // through its main view.
    void OpenTrack(const char* graphics)
    {
        ASSERT_NO_FATAL_FAILURE(OpenDefaultTrack(kWidth, kHeight, graphics, 0, &view_));
        ASSERT_EQ(gVidMan.GetScreenWidth(), kWidth);
        ASSERT_EQ(gVidMan.GetScreenHeight(), kHeight);
        ASSERT_TRUE(gVidMan.IsWindowed());
        layer_ = cubeEngine::GetDevice()->GetAPIDevice();
        ASSERT_NE(layer_, nullptr);
    }

    // One frame at the pose, with the calls it made; its picture when asked for.
    FrameCalls DrawAt(const TrackPose& pose, Picture* picture = nullptr)
    {
        testing_support::PlaceAtPose(view_, pose);
        const FrameCalls before = CountCalls(*layer_);
        testing_support::DrawTrackFrame();
        FrameCalls calls = CountCalls(*layer_) - before;
        calls.scene = gVidMan.GetTrackScene()->renderCounts;
        if (picture) {
            const fs::path file = root_ / (std::string(pose.name) + ".bmp");
            EXPECT_EQ(cubeEngine::GetDevice()->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), file.c_str(), 0, 0,
                                                                 kWidth, kHeight),
                      0)
                << cubeErrorTrack::GetText();
            std::string error;
            EXPECT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(file), picture, &error)) << error;
        }
        return calls;
    }

    // The share of the picture that shows neither colour a frame has where nothing is
    // drawn: black, which the screen starts from, and the view's own clear colour.
    double DrawnShare(const Picture& picture) const
    {
        return testing_support::ShareUnlike(picture, {0x000000u, view_->clearColor});
    }

    // Writes the picture into the output folder; its path.
    // Checks the picture against the pose's reference, leaving the picture and a picture
    // of the differences in the output folder when they differ too much. With references
    // being written, a pose's first frame becomes its reference instead.
    void MatchReference(const TrackPose& pose, const Picture& picture, const std::string& what, bool first)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        const std::string stem = std::string(pose.name) + "_" + what;
        const double drawn = DrawnShare(picture);
        ASSERT_GE(drawn, kLeastDrawnShare) << "only " << drawn * 100 << " % of the picture is not a clear colour; "
                                           << "the picture is " << testing_support::KeepPicture(stem + ".bmp", picture);
        testing_support::MatchReference(pose.name, picture, stem, first);
    }

    cubeView* view_ = nullptr;
    gfx::Device* layer_ = nullptr;
};

TEST_F(RenderReferenceTest, BothPosesMatchTheirReferencesAlsoAfterALostDevice)
{
    OpenTrack(kSoftwareEgl);
    ASSERT_FALSE(HasFatalFailure());

    // The poses look along the lap: the way from the second spot on the grid's side to the
    // first.
    Vec3 first, second, angles;
    AIDatabase::GetGridSpot(0, first, angles);
    AIDatabase::GetGridSpot(2, second, angles);
    Vec3 lap(first.x - second.x, 0.0f, first.z - second.z);
    ASSERT_GT(lap.Length(), 1.0f);
    lap = lap * (1.0f / lap.Length());
    for (const TrackPose& pose : kTrackPoses) {
        SCOPED_TRACE(pose.name);
        Picture picture;
        DrawAt(pose, &picture);
        const Vec3 eye = testing_support::EyeOf(*view_);
        EXPECT_NEAR(eye.x, first.x, 1e-2);
        EXPECT_NEAR(eye.y, first.y + pose.height, 1e-2);
        EXPECT_NEAR(eye.z, first.z, 1e-2);
        const Vec3 sight = testing_support::SightOf(*view_);
        const float level = std::sqrt(sight.x * sight.x + sight.z * sight.z);
        EXPECT_GT((sight.x * lap.x + sight.z * lap.z) / level, 0.95f);
        EXPECT_NEAR(sight.y, -std::sin(pose.pitchDown), 1e-3);
        MatchReference(pose, picture, "frame", true);
        EXPECT_EQ(gVidMan.Present(false), 0);
    }

    gfx::ForceDeviceLoss(0, gfx::kOk);
    EXPECT_EQ(gVidMan.Present(false), -2) << "the device was not brought back";
    Picture after;
    DrawAt(kTrackPoses[0], &after);
    MatchReference(kTrackPoses[0], after, "after_loss", false);
}

TEST_F(RenderReferenceTest, TheNullBackEndMakesTheSameCallsAsEgl)
{
    std::vector<FrameCalls> egl, null;
    for (const auto& [graphics, calls] : {std::pair{kSoftwareEgl, &egl}, std::pair{kNullGraphics, &null}}) {
        SCOPED_TRACE(graphics);
        OpenTrack(graphics);
        ASSERT_FALSE(HasFatalFailure());
        for (const TrackPose& pose : kTrackPoses)
            calls->push_back(DrawAt(pose));
        CloseTrack();
    }
    ASSERT_EQ(egl.size(), std::size(kTrackPoses));
    for (size_t n = 0; n < egl.size(); ++n) {
        SCOPED_TRACE(kTrackPoses[n].name);
        EXPECT_GT(egl[n].draws, 0);
        EXPECT_GT(egl[n].scene.sectionsQueued, 0);
        EXPECT_GT(egl[n].scene.instancesVisible, 0);
        EXPECT_LE(egl[n].scene.instancesVisible, egl[n].scene.instancesTested);
        EXPECT_EQ(null[n], egl[n]);
    }
}

} // namespace
