// Views: defaults, field of view and its planes, viewports, frustum tests, projection to
// and from the screen, and the scene's view lists.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "EngineTestSupport.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "support/RecordingDevice.h"

namespace {

using tarn::cubeScene;
using tarn::cubeView;

class Views : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        device_->backBufferWidth = 800;
        device_->backBufferHeight = 600;
        scene_ = new cubeScene;
    }
    void TearDown() override
    {
        delete scene_;
        EngineTest::TearDown();
    }

    testing_support::RecordingDevice* device_ = nullptr;
    cubeScene* scene_ = nullptr;
};

TEST_F(Views, ANewViewHasTheDefaults)
{
    cubeView* view = nullptr;
    ASSERT_EQ(scene_->CreateView(&view, "Camera", 0), 0);
    EXPECT_EQ(view->flags, 0xe2u);
    EXPECT_FALSE(view->IsActive());
    EXPECT_FLOAT_EQ(view->nearClip, 1.0f);
    EXPECT_FLOAT_EQ(view->farClip, 1000.0f);
    EXPECT_FLOAT_EQ(view->fov[0], 1.5708897f);
    EXPECT_FLOAT_EQ(view->fov[1], 1.3090748f);
    EXPECT_FLOAT_EQ(view->distanceScale, 1.0f);
    EXPECT_EQ(view->visGroups, 0xFFFFFFFFu);
}

TEST_F(Views, FieldOfViewIsStoredRawButClampedForThePlanes)
{
    cubeView view;
    view.SetFieldOfView(0.0f, 4.0f, 0);
    EXPECT_FLOAT_EQ(view.fov[0], 0.0f);
    EXPECT_FLOAT_EQ(view.fov[1], 4.0f);
    // Left plane (-cos h/2, 0, -sin h/2) and top plane (0, cos v/2, -sin v/2).
    EXPECT_FLOAT_EQ(view.viewPlanes[0][0], -std::cos(0.01745433f / 2));
    EXPECT_FLOAT_EQ(view.viewPlanes[2][1], std::cos(3.124325f / 2));
    EXPECT_FLOAT_EQ(view.viewPlanes[4][3], 1.0f);
    EXPECT_FLOAT_EQ(view.viewPlanes[5][3], -1000.0f);

    // The same angles again do not rebuild the planes, even after the clip distances
    // changed behind the view's back; the forced rebuild does.
    view.farClip = 50.0f;
    view.SetFieldOfView(0.0f, 4.0f, 0);
    EXPECT_FLOAT_EQ(view.viewPlanes[5][3], -1000.0f);
    view.SetFieldOfView(0.0f, 4.0f, tarn::kFovForce);
    EXPECT_FLOAT_EQ(view.viewPlanes[5][3], -50.0f);
}

TEST_F(Views, ViewportsInPixelsAndFractions)
{
    cubeView view;
    view.SetViewport(-1, -1, -1, -1, 0);
    int32_t left, top, width, height;
    view.GetViewport(&left, &top, &width, &height);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);

    view.SetViewport(0.25f, 0.5f, 0.5f, 0.5f, tarn::kViewportFractions);
    view.GetViewport(&left, &top, &width, &height);
    EXPECT_EQ(left, 200);
    EXPECT_EQ(top, 300);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(view.centreX, 400);
    EXPECT_EQ(view.centreY, 450);

    // Sizes no int holds, from a file or a caller, stay within the int range.
    view.SetViewport(7.7e25f, std::nanf(""), 1e30f, 5.0f, 0);
    view.GetViewport(&left, &top, &width, &height);
    EXPECT_EQ(left, 1000000000);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 1000000000);
    view.SetViewport(0, 0, 400, 300, 0);
    view.SetVerticalFOV(1.0f);
    EXPECT_NEAR(view.fov[0], 1.3333f, 1e-4f);
    EXPECT_FLOAT_EQ(view.fov[1], 1.0f);
}

TEST_F(Views, APointOnTheAxisProjectsToTheCentreAndBack)
{
    cubeView view;
    view.SetViewport(100, 50, 400, 300, 0);
    // The eye at (10, 2, -5), turned a little about the vertical axis.
    view.basePosition[0] = -10.0f;
    view.basePosition[1] = -2.0f;
    view.basePosition[2] = 5.0f;
    view.SetPoseOffset(0, 0, 0, 0, 0.3f, 0);
    view.Update(tarn::kViewUpdatePlanes);
    float ahead[3];
    view.UnprojectFromScreen(static_cast<float>(view.centreX), static_cast<float>(view.centreY), 20.0f, ahead);
    int32_t x = 0, y = 0;
    view.ProjectToScreen(ahead, &x, &y, false);
    EXPECT_EQ(x, view.centreX);
    EXPECT_EQ(y, view.centreY);
    float back[3];
    view.UnprojectFromScreen(static_cast<float>(x), static_cast<float>(y), 20.0f, back);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(back[k], ahead[k], 1e-3f);
    // The point lies 20 units from the eye along its axis, and inside the frustum.
    const float eye[3] = {10.0f, 2.0f, -5.0f};
    EXPECT_NEAR(std::sqrt(tarn::cubeMath::DistanceSquared(ahead, eye)), 20.0f, 1e-3f);
    bool partial = true;
    EXPECT_TRUE(view.SphereInFrustum(ahead, 1.0f, &partial));
    EXPECT_FALSE(partial);
    const float behind[3] = {eye[0] - (ahead[0] - eye[0]), eye[1], eye[2] - (ahead[2] - eye[2])};
    EXPECT_FALSE(view.SphereInFrustum(behind, 1.0f, &partial));
}

TEST_F(Views, TheUpdateStepsReachTheDeviceInOrder)
{
    cubeView view;
    device_->ClearCalls();
    view.Update(0x11E);
    ASSERT_EQ(device_->Calls().size(), 5u);
    EXPECT_EQ(device_->Calls()[0].name, "SetRenderTarget");
    EXPECT_EQ(device_->Calls()[1].name, "SetViewport");
    // The view's own matrices, after an identity world.
    const struct {
        int kind;
        const float* matrix;
    } transforms[] = {{tarn::kTransformKindWorld, nullptr},
                      {tarn::kTransformKindView, view.transform.matrix},
                      {tarn::kTransformKindProjection, view.projection.matrix}};
    for (int i = 0; i < 3; ++i) {
        const testing_support::DeviceCall& call = device_->Calls()[size_t(2 + i)];
        EXPECT_EQ(call.name, "SetTransform");
        EXPECT_EQ(call.ints[0], transforms[i].kind);
        if (transforms[i].matrix) {
            EXPECT_EQ(call.pointers[0], transforms[i].matrix);
        }
    }
    EXPECT_EQ(device_->currentView, &view);
}

// Whatever flags a view carries (as created, as a scene file makes it, without the camera
// flag, mirrored), what it shows follows its field of view: a point unprojected from a
// pixel of its viewport at some depth comes back through its view-projection matrix onto
// that pixel, at the depth the near and far planes give it.
TEST_F(Views, ThePerspectiveOfTheAnglesShowsEveryPixelWhereTheScreenMathPutsIt)
{
    constexpr float kNear = 0.5f;
    constexpr float kFar = 1000.0f;
    const struct {
        const char* what;
        uint32_t flags;
        float mirror;
    } kinds[] = {{"new", 0xe2u, 1.0f},
                 {"from a scene file", 0x460u | tarn::kViewClear, 1.0f},
                 {"without the camera flag", 0xe2u & ~tarn::kViewCamera, 1.0f},
                 {"mirrored", 0xe2u | tarn::kViewMirrored, -1.0f}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        cubeView* view = nullptr;
        ASSERT_EQ(scene_->CreateView(&view, kind.what, 0), 0);
        view->flags = kind.flags;
        view->SetViewport(0, 0, 320, 240, 0);
        view->SetVerticalFOV(0.7853982f);
        view->SetClipPlanes(kNear, kFar);
        // The eye 60 above (3, 0, 10), turned about the vertical and pitched 45 degrees down.
        view->SetPoseOffset(-3.0f, -60.0f, -10.0f, -0.7853982f, 2.0f, 0.0f);
        view->Update(tarn::kViewUpdatePlanes | tarn::kViewUpdateProjection);
        const float* m = view->viewProjection.matrix;
        for (const std::array<float, 2> pixel : {std::array{160.0f, 120.0f}, std::array{0.0f, 0.0f},
                                                 std::array{320.0f, 240.0f}, std::array{40.0f, 200.0f}}) {
            for (const float depth : {kNear, 10.0f, 60.0f, kFar}) {
                SCOPED_TRACE(std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + " at " + std::to_string(depth));
                float p[3];
                view->UnprojectFromScreen(pixel[0], pixel[1], depth, p);
                float clip[4];
                for (int c = 0; c < 4; ++c)
                    clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
                ASSERT_NEAR(clip[3], depth, 1e-3f * depth);
                EXPECT_NEAR(clip[0] / clip[3], kind.mirror * (pixel[0] - 160.0f) / 160.0f, 1e-3f);
                EXPECT_NEAR(clip[1] / clip[3], (120.0f - pixel[1]) / 120.0f, 1e-3f);
                EXPECT_NEAR(clip[2] / clip[3], kFar / (kFar - kNear) * (1.0f - kNear / depth), 1e-3f);
            }
        }
    }
}

TEST_F(Views, DistanceScaleNamesAndChildren)
{
    cubeView* view = nullptr;
    scene_->CreateView(&view, "A view with a name longer than thirty-one characters", 0);
    EXPECT_STREQ(view->GetName(), "A view with a name longer than ");
    view->SetDistanceScale(0.0f);
    view->SetDistanceScale(-2.0f);
    EXPECT_FLOAT_EQ(view->distanceScale, 1.0f);
    view->SetDistanceScale(2.5f);
    EXPECT_FLOAT_EQ(view->distanceScale, 2.5f);

    cubeView* mirror = nullptr;
    scene_->CreateView(&mirror, "Mirror", 0);
    cubeView* second = nullptr;
    scene_->CreateView(&second, "Map", tarn::kCreateViewSecondList | tarn::kCreateViewAtFront);
    EXPECT_TRUE(second->flags & tarn::kViewSecondList);
    view->AddChildView(mirror);
    EXPECT_EQ(scene_->views.GetCount(), 1);
    EXPECT_EQ(scene_->FindView("MIRROR"), mirror);
    EXPECT_EQ(scene_->FindView("mirror", view), mirror);
    EXPECT_EQ(scene_->FindView("map"), second);
    EXPECT_EQ(scene_->FindView("nothing"), nullptr);
    // A child is not in the scene's lists: destroying it there does nothing.
    scene_->DestroyView(mirror);
    EXPECT_EQ(scene_->FindView("MIRROR"), mirror);
    scene_->DestroyView(second);
    EXPECT_EQ(scene_->FindView("MAP"), nullptr);
}

} // namespace
