// Shadows on synthetic scenes over the recording device: projectors (creation, aim,
// frustum, visibility, release), shadow objects (creation, aiming along the light or the
// scene's direction, the receiver search and its marks, drawing the caster, merging the
// shadows of attached instances), the scene's shadow switches, and on the display device
// a lost device's shadow textures and the frames' heap allocations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "SceneDrawSupport.h"
// The counting allocator of this test program is SceneRenderTest.cpp's.
#include "support/HeapAllocationCount.h"

namespace {

using tarn::cubeGeometry;
using tarn::cubeInstance;
using tarn::cubeProjector;
using tarn::cubeShadowObject;

constexpr float kDown[3] = {0.0f, -1.0f, 0.0f};
// Besides being a point, the zero vector serves as a direction: given to SetShadowDirection it
// switches the scene's own direction off again.
constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};

class ShadowTest : public scene_drawing::SceneDrawTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the next line already writes to scene_.
        // Without the shadow bits the frames of these tests would have no shadows to check.
        SceneDrawTest::SetUp();
        scene_->flags |= tarn::kSceneShadowBits;
    }
    void TearDown() override
    {
        // The texture reduction is set through a static call of the engine, not on an object of
        // the fixture. It is put back to 0 here so that a test that changed it does not alter the
        // texture sizes of the next one.
        tarn::cubeEngine::SetTextureReduction(0);
        SceneDrawTest::TearDown();
    }

    // A caster: a moveable instance with a cube of half size 1 at the point, and its
    // shadow (creation flags as given).
    cubeGeometry* Caster(float x, float y, float z, uint32_t shadowFlags = cubeShadowObject::kCreateDynamic,
                         cubeInstance** out = nullptr)
    {
        cubeInstance* instance = Place("CASTER", x, y, z);
        cubeGeometry* geometry = AddGeometry(instance, 2);
        // An EXPECT is used because GoogleTest's ASSERT macros need a function that returns void.
        // The shadow is then reached through geometry->shadowObject or through the scene's
        // dynamicShadows.
        EXPECT_EQ(scene_->CreateGeometryShadow(geometry, instance, 128, 128, shadowFlags), 0);
        if (out)
            *out = instance;
        return geometry;
    }
    // A receiving ground: a moveable instance whose geometry has the sections at the level,
    // a cube of half size 3 with its top at y = 0 under the point.
    cubeGeometry* Ground(float x, float z, int level = 2, int sections = 1)
    {
        // The instance stands at y = -3 and the cube has a half size of 3, so its top lies at -3 +
        // 3 = 0. A caster at y = 1 with half size 1 has its underside at 0 and so rests on the
        // ground.
        cubeInstance* instance = Place("GROUND", x, -3.0f, z);
        cubeGeometry* geometry = AddGeometry(instance, level, 3.0f, nullptr, sections);
        scene_->AddMoveableShadowReceiver(instance, geometry);
        return geometry;
    }
    // The record belongs to device_, which the display tests set to null. They must therefore use
    // the record of display_ instead of this helper or ShadersAsked.
    int CountOf(const char* name) const { return device_->CountOf(name); }
    std::vector<std::string> ShadersAsked() const
    {
        // The names are kept in the order of the calls, so a comparison with a whole list checks
        // order and number as well as the names.
        std::vector<std::string> names;
        for (const auto& call : device_->CallsOf("FindShader"))
            names.push_back(call.text);
        return names;
    }
    static bool Listed(const tarn::cubeTexture* texture)
    {
        // The list is searched by address and the texture itself is not read. That allows a test
        // to pass a pointer to a texture that has already been released.
        auto& list = tarn::cubeEngine::GetTextureList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetAt(i) == texture)
                return true;
        return false;
    }
};

// ---- Projectors ----

TEST_F(ShadowTest, AProjectorIsMadeOnceWithAHiddenViewAndAListedRenderTexture)
{
    cubeProjector projector;
    const int views = scene_->secondViews.GetCount();
    const int textures = tarn::cubeEngine::GetTextureList().GetCount();
    // The size is passed as 0 by 0, which selects the default of 64 by 64 checked below.
    ASSERT_EQ(projector.Create(scene_, kOrigin, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 100.0f, 0, 0, 0), 0);
    EXPECT_EQ(projector.width, 64);
    EXPECT_EQ(projector.height, 64);
    ASSERT_NE(projector.view, nullptr);
    EXPECT_STREQ(projector.view->GetName(), "PROJ000VIEW");
    EXPECT_EQ(scene_->secondViews.GetCount(), views + 1);
    tarn::cubeTexture* texture = projector.GetTexture();
    ASSERT_NE(texture, nullptr);
    // The name is copied into a string, and just its start and end are compared. The part between
    // them differs from projector to projector, so a fixed full name would make the test depend on
    // what was created before.
    const std::string name = texture->GetName();
    EXPECT_EQ(name.substr(0, 4), "PROJ");
    EXPECT_EQ(name.substr(name.size() - 3), "TEX");
    EXPECT_TRUE(Listed(texture));
    EXPECT_EQ(texture->referenceCount, 1);
    // Masking and comparing with the same value demands that all the bits of 0x88002 are set,
    // where a plain non-zero test would pass with one of them.
    EXPECT_EQ(texture->creationFlags & 0x88002u, 0x88002u);
    EXPECT_EQ(projector.view->renderTarget, texture);
    EXPECT_TRUE(projector.flags & tarn::kProjectorRedraw);

    // Again: nothing more is made.
    EXPECT_EQ(projector.Create(scene_, kOrigin, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 100.0f, 32, 32, 0), 0);
    // The second Create reports success although it asks for 32 by 32, but it adds neither a view
    // nor a texture. Both counts stay one above the values taken at the start.
    EXPECT_EQ(scene_->secondViews.GetCount(), views + 1);
    EXPECT_EQ(tarn::cubeEngine::GetTextureList().GetCount(), textures + 1);

    // Two projectors never share a texture name.
    cubeProjector other;
    ASSERT_EQ(other.Create(scene_, kOrigin, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 100.0f, 64, 64, 0), 0);
    EXPECT_STRNE(other.GetTexture()->GetName(), texture->GetName());

    projector.Release();
    // Two projectors had brought the view count to views + 2. Releasing the first takes away its
    // own view and texture, and those of the second stay, which leaves views + 1 and textures + 1.
    EXPECT_EQ(scene_->secondViews.GetCount(), views + 1);
    EXPECT_FALSE(Listed(texture));
    EXPECT_EQ(tarn::cubeEngine::GetTextureList().GetCount(), textures + 1);
}

TEST_F(ShadowTest, TheTextureSizeFollowsTheTextureReduction)
{
    const struct {
        int reduction;
        int width, height;
        // The expected sizes fit a halving for each reduction step above 1, with 16 as the
        // smallest result. At reduction 3, 128 becomes 128 / 4 = 32, and 32 would become 8 but is
        // held at 16. Sizes of zero or below fall back to 64, which reduction 2 halves to 32.
        int expected;
    } cases[] = {{0, 128, 128, 128}, {1, 128, 128, 128}, {3, 128, 128, 32}, {3, 32, 32, 16}, {2, -5, 0, 32}};
    for (const auto& c : cases) {
        // The reduction has to be set before Create, because the size is settled there. A new
        // projector is made for each case, since a second Create on the same one keeps the first
        // texture.
        tarn::cubeEngine::SetTextureReduction(c.reduction);
        cubeProjector projector;
        ASSERT_EQ(projector.Create(scene_, kOrigin, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 100.0f, c.width, c.height, 0), 0);
        EXPECT_EQ(projector.width, c.expected) << "reduction " << c.reduction << ", " << c.width;
        EXPECT_EQ(projector.height, c.expected) << "reduction " << c.reduction << ", " << c.width;
        EXPECT_EQ(projector.GetTexture()->width, c.expected);
    }
}

TEST_F(ShadowTest, TheProjectionShadersFollowTheShaderLevel)
{
    const std::vector<std::string> programmable = {"L1SHADOWPROJECT", "L2SHADOWPROJECTSTRIP", "L2SHADOWPROJECTBUMPSTRIP"};
    const std::vector<std::string> fixed = {"L0SHADOWPROJECT", "L0SHADOWPROJECTSTRIP", "L0SHADOWPROJECTBUMPSTRIP"};
    const struct {
        int code;
        // In these cases code 257 alone leads to the three L0 shaders. The other three codes share
        // one set, which mixes an L1 shader with two L2 shaders.
        const std::vector<std::string>* names;
    } cases[] = {{1032, &programmable}, {1028, &programmable}, {514, &programmable}, {257, &fixed}};
    for (const auto& c : cases) {
        // The code is scripted before Create, which asks for its shaders while it runs. Clearing
        // the record afterwards leaves just the requests of this projector to compare.
        device_->ScriptCombinedShaderCode(c.code);
        device_->ClearCalls();
        cubeProjector projector;
        ASSERT_EQ(projector.Create(scene_, kOrigin, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 100.0f, 64, 64, 0), 0);
        EXPECT_EQ(ShadersAsked(), *c.names) << c.code;
    }
}

TEST_F(ShadowTest, AProjectorWithoutASceneMakesNothing)
{
    cubeProjector projector;
    const int textures = tarn::cubeEngine::GetTextureList().GetCount();
    EXPECT_EQ(projector.Create(nullptr, kOrigin, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 100.0f, 64, 64, 0), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Invalid scene parameter.");
    // The scene is checked before anything is made: after the failure there is no view, no timer
    // and no new entry in the texture list.
    EXPECT_EQ(projector.view, nullptr);
    EXPECT_EQ(projector.timer, nullptr);
    EXPECT_EQ(tarn::cubeEngine::GetTextureList().GetCount(), textures);
}

TEST_F(ShadowTest, TheEyeStandsBehindTheTargetAndTheAxesAreSquare)
{
    cubeProjector projector;
    const float target[3] = {10.0f, 0.0f, 5.0f};
    ASSERT_EQ(projector.Create(scene_, target, kDown, 0.5f, 0.5f, 1.0f, 10.0f, 5000.0f, 64, 64, 0), 0);
    // GetPosition gives the eye's coordinates with their signs turned. The eye is the target minus
    // the direction times the distance: (10, 0, 5) - 5000 * (0, -1, 0) = (10, 5000, 5), which
    // reads back as (-10, -5000, -5).
    float stored[3];
    projector.view->GetPosition(&stored[0], &stored[1], &stored[2]);
    EXPECT_FLOAT_EQ(stored[0], -10.0f);
    EXPECT_FLOAT_EQ(stored[1], -5000.0f);
    EXPECT_FLOAT_EQ(stored[2], -5.0f);

    // A slanted direction: the third column is the direction, and the axes are square.
    const float slanted[3] = {3.0f, -4.0f, 12.0f};
    projector.SetDirection(slanted, 0.0f);
    const float* m = projector.view->transform.matrix;
    // The length of (3, -4, 12) is the square root of 9 + 16 + 144 = 169, which is 13.
    // SetDirection gets the vector unnormalised, so the matrix must hold it divided by 13, in the
    // elements 2, 6 and 10.
    const float length = 13.0f;
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(m[r * 4 + 2], slanted[r] / length, 1e-6f);
    // Each pair of columns is multiplied: a column with itself must give 1 and with another 0.
    // Together this proves unit length and right angles for the three axes.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            float dot = 0.0f;
            for (int r = 0; r < 3; ++r)
                dot += m[r * 4 + a] * m[r * 4 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-6f) << a << b;
        }
}

TEST_F(ShadowTest, TheFrustumHasItsCentreAndRadius)
{
    cubeProjector projector;
    const float target[3] = {0.0f, 0.0f, 0.0f};
    // Both angles are 90 degrees, the near plane is at 1, the far plane at 3 and the eye 10 from
    // the target. The half width at any depth therefore equals the depth, which keeps the expected
    // numbers simple.
    ASSERT_EQ(projector.Create(scene_, target, kDown, 1.5707963f, 1.5707963f, 1.0f, 3.0f, 10.0f, 64, 64, 0), 0);
    projector.UpdateFrustum();
    // The centre lies midway between the planes, at depth (1 + 3) / 2 = 2. A far corner is 3 to
    // the side, 3 up and 1 deeper than that, so its distance is the square root of 9 + 9 + 1 = 19.
    // A near corner, at the square root of 3, is closer and does not count.
    EXPECT_NEAR(projector.frustumRadius, std::sqrt(19.0f), 1e-3f);
    // The eye at (0, 10, 0) looking down: the centre 2 below it.
    EXPECT_NEAR(projector.frustumCentre[0], 0.0f, 1e-4f);
    EXPECT_NEAR(projector.frustumCentre[1], 8.0f, 1e-4f);
    EXPECT_NEAR(projector.frustumCentre[2], 0.0f, 1e-4f);
}

TEST_F(ShadowTest, AProjectorIsVisibleWithinItsReachOfTheCameraOnly)
{
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    // The camera's planes and projection are brought up to date by hand, because no frame is
    // rendered here before IsVisible uses the view.
    view_->Update(tarn::kViewUpdatePlanes | tarn::kViewUpdateProjection);
    const struct {
        float distance;
        bool enabled;
        bool visible;
    } cases[] = {{50.0f, true, true}, {150.0f, true, false}, {50.0f, false, false}};
    for (const auto& c : cases) {
        cubeProjector projector;
        // Eye 10 m short of the target, frustum 9 to 11 m: its centre is the target.
        const float target[3] = {0.0f, 0.0f, c.distance};
        ASSERT_EQ(projector.Create(scene_, target, forward, 0.1f, 0.1f, 9.0f, 11.0f, 10.0f, 64, 64, 0), 0);
        // With a reach of 100, the target at 50 is inside and the one at 150 outside. The third
        // case repeats the distance of 50 with the projector disabled, so its result can come from
        // the switch alone.
        projector.lodOutDistance = 100.0f;
        if (!c.enabled)
            projector.Disable();
        EXPECT_EQ(projector.IsVisible(view_), c.visible) << c.distance << " " << c.enabled;
    }
}

TEST_F(ShadowTest, FindProjectorComparesTheUpperCaseNameAndTheInstance)
{
    cubeInstance* car = Place("CAR", 0, 0, 10);
    cubeInstance* other = Place("OTHER", 0, 0, 20);
    auto* projector = new cubeProjector;
    // The stored name is in upper case and the look-ups pass lower case, so a match shows that the
    // argument is converted. The instance has to match too, and with the last argument true the
    // same name and instance find nothing.
    std::strcpy(projector->name, "HL_1_PLR");
    projector->attachedTo = car;
    scene_->projectors.PushBack(projector, true);
    EXPECT_EQ(scene_->FindProjector("hl_1_plr", car), projector);
    EXPECT_EQ(scene_->FindProjector("hl_1_plr", other), nullptr);
    EXPECT_EQ(scene_->FindProjector("hl_1_plr", car, true), nullptr);
}

// ---- Shadow objects: creation ----

TEST_F(ShadowTest, AShadowNeedsASceneAndTakesTheFirstDirectionalLight)
{
    cubeShadowObject orphan;
    EXPECT_EQ(orphan.Init(nullptr, nullptr, nullptr, 128, 128, 0), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Invalid scene parameter.");

    cubeShadowObject shadow;
    ASSERT_EQ(shadow.Init(scene_, nullptr, nullptr, 128, 128, 0), 0);
    // Init was given no light, so it has to choose one itself: the first entry of the scene's
    // directional list.
    EXPECT_EQ(shadow.light, scene_->LightList(tarn::kLightDirectional).GetAt(0));
    EXPECT_TRUE(shadow.flags & cubeShadowObject::kInitialised);
}

// A scene file may name its sun after a caster took the scene's default light, and an
// instance may take its lamp with it: the shadows then follow the scene's sun, and a frame
// reads no light that is gone (under ASan).
TEST_F(ShadowTest, AShadowWhoseLightLeavesTheSceneFollowsTheSun)
{
    cubeInstance* instance = nullptr;
    Caster(0.0f, 1.0f, 0.0f, cubeShadowObject::kCreateDynamic, &instance);
    cubeShadowObject* shadow = scene_->dynamicShadows.GetAt(0);
    ASSERT_NE(shadow->light, nullptr);
    tarn::cubeLight* sun = nullptr;
    ASSERT_EQ(scene_->CreateLight(&sun, "SUN", tarn::kLightDirectional, tarn::kCreateLightActive), 0);
    // The count stays at 1 because the named sun takes the place of the default light. A shadow
    // that kept its old pointer would now refer to a light that is no longer in the list, so it
    // must have been moved to the new sun.
    EXPECT_EQ(scene_->LightList(tarn::kLightDirectional).GetCount(), 1);
    EXPECT_EQ(shadow->light, sun);
    Ground(0.0f, 0.0f);
    Frame();

    cubeInstance* lamp = Place("LAMP", 0.0f, 5.0f, 0.0f);
    tarn::cubeLight* bulb = nullptr;
    ASSERT_EQ(scene_->CreateLight(&bulb, "BULB", tarn::kLightOmni, tarn::kCreateLightActive), 0);
    // RemoveLightsOf finds its lights by their parent, so the bulb is tied to the lamp first. The
    // shadow is then pointed at the bulb by hand, which makes the light it follows the very one
    // that goes.
    bulb->parent = lamp;
    shadow->light = bulb;
    scene_->RemoveLightsOf(lamp);
    EXPECT_EQ(scene_->LightList(tarn::kLightOmni).GetCount(), 0);
    EXPECT_EQ(shadow->light, sun);
    Frame();
}

TEST_F(ShadowTest, TheCasterShaderFollowsTheLevelAndTheCreationFlags)
{
    const struct {
        int code;
        uint32_t flags;
        // The table shows which flag wins. Flag 0x400 picks the TEX shader, and it does so at code
        // 1028 even together with 0x80000. The z-buffer shader appears for code 1032 with 0x80000,
        // while 1032 without flags still gets the L1 shader.
        const char* name;
    } cases[] = {
        {514, 0, "L1SHADOWDRAW"},          {514, 0x400, "L1SHADOWDRAWTEX"},
        {1032, 0x80000, "L2SHADOWDRAWZBUFFER"}, {1028, 0x400 | 0x80000, "L1SHADOWDRAWTEX"},
        {1032, 0, "L1SHADOWDRAW"},         {257, 0, "L0SHADOWDRAW"},
        {257, 0x400, "L0SHADOWDRAWTEX"},
    };
    for (const auto& c : cases) {
        device_->ScriptCombinedShaderCode(c.code);
        device_->ClearCalls();
        cubeShadowObject shadow;
        ASSERT_EQ(shadow.Init(scene_, nullptr, nullptr, 128, 128, c.flags), 0);
        // The list must not be empty before front() is called, which is undefined on an empty
        // vector. Just the first request is compared, because the projector made by Init asks for
        // shaders of its own as well.
        ASSERT_FALSE(ShadersAsked().empty());
        EXPECT_EQ(ShadersAsked().front(), c.name) << c.code << " " << c.flags;
    }
}

TEST_F(ShadowTest, ProjectorFlagsAndStartValuesComeFromTheShadow)
{
    const struct {
        uint32_t creation;
        uint32_t projector;
    } cases[] = {{0x4000, 0x80}, {0x2000, 0x40}, {0x10000000, 0x10000000}, {0x80000, 0x100000}, {0x400, 0}};
    for (const auto& c : cases) {
        cubeShadowObject shadow;
        ASSERT_EQ(shadow.Init(scene_, nullptr, nullptr, 128, 128, c.creation), 0);
        ASSERT_NE(shadow.projector, nullptr);
        // The mask 0x101000C0 is the sum of the four projector bits in the table: 0x10000000,
        // 0x100000, 0x80 and 0x40. Each case thus checks that its own bit is set and the other
        // three are clear, and 0x400 must set none of them.
        EXPECT_EQ(shadow.projector->flags & 0x101000C0u, c.projector) << std::hex << c.creation;
        // These are the values a projector has before its first aiming. The near plane lies at the
        // distance of the target, 5000, and the far plane 2 beyond it. UpdateProjection later
        // replaces them with values fitted to the caster.
        float horizontal = 0, vertical = 0, nearPlane = 0, farPlane = 0;
        shadow.projector->view->GetFieldOfView(&horizontal, &vertical);
        shadow.projector->view->GetClipPlanes(&nearPlane, &farPlane);
        EXPECT_FLOAT_EQ(horizontal, 0.003f);
        EXPECT_FLOAT_EQ(vertical, 0.003f);
        EXPECT_FLOAT_EQ(nearPlane, 5000.0f);
        EXPECT_FLOAT_EQ(farPlane, 5002.0f);
        EXPECT_FLOAT_EQ(shadow.projector->distance, 5000.0f);
        EXPECT_FLOAT_EQ(shadow.projector->rendererParameter, 0.03f);
        EXPECT_FLOAT_EQ(shadow.projector->lodOutDistance, 100.0f);
    }
}

TEST_F(ShadowTest, ShadowsAreNumberedByTheirListAndTheirParent)
{
    for (int i = 0; i < 3; ++i)
        Caster(0.0f, 1.0f, 20.0f + i);
    ASSERT_EQ(scene_->dynamicShadows.GetCount(), 3);
    // The number is the place in the list times 100, so the third shadow, at index 2, gets 200.
    EXPECT_EQ(scene_->dynamicShadows.GetAt(2)->number, 200);

    cubeShadowObject* parent = scene_->dynamicShadows.GetAt(1);
    auto* child = new cubeShadowObject;
    // The child is adopted before Init, because Init numbers it from its parent and leaves out the
    // projector when there is one. The parent at index 1 has the number 100, and the child gets
    // 101.
    parent->AdoptChild(child);
    cubeInstance* root = Place("ROOT", 0, 0, 0);
    cubeInstance* below = Place("BELOW", 0, 0, 0, 0, root);
    cubeGeometry* geometry = AddGeometry(below, 2);
    ASSERT_EQ(child->Init(scene_, nullptr, geometry, 128, 128, 0), 0);
    EXPECT_EQ(child->number, 101);
    EXPECT_EQ(child->projector, nullptr);
}

// ---- Aiming ----

TEST_F(ShadowTest, TheLightAndTheSceneDirectionAimTheProjectorAroundTheCaster)
{
    cubeGeometry* caster = Caster(0.0f, 1.0f, 0.0f);
    cubeShadowObject* shadow = caster->shadowObject;
    tarn::cubeLight* sun = scene_->LightList(tarn::kLightDirectional).GetAt(0);
    // The light is turned straight down by writing its world direction, and the caster's transform
    // is updated below, so that UpdateProjection works from known values without a frame having
    // run.
    sun->worldDirection[0] = 0.0f;
    sun->worldDirection[1] = -1.0f;
    sun->worldDirection[2] = 0.0f;
    caster->owner->UpdateTransform();
    const float r = caster->radius;

    ASSERT_EQ(shadow->UpdateProjection(), 0);
    float horizontal = 0, vertical = 0, nearPlane = 0, farPlane = 0;
    shadow->projector->view->GetFieldOfView(&horizontal, &vertical);
    shadow->projector->view->GetClipPlanes(&nearPlane, &farPlane);
    // The eye is 5000 above the caster's centre at y = 1, and the cube reaches 1 towards it, so
    // its nearest face is 4999 away. A half size of 1 at that depth gives the angle 2 * atan(1 /
    // 4999), about 0.00040008.
    EXPECT_NEAR(horizontal, 2.0f * std::atan2(1.0f, 4999.0f), 1e-7f);
    EXPECT_NEAR(vertical, 0.00040008f, 1e-7f);
    EXPECT_NEAR(nearPlane, 4999.0f, 1e-2f);
    // The far plane is measured from the near plane here, at 4999 + 2r. With the scene's
    // direction, below, both planes are measured from the centre instead, as 5000 - r and 5000 +
    // 2r.
    EXPECT_NEAR(farPlane, 4999.0f + 2.0f * r, 1e-2f);

    // The scene's direction instead, on the projector's 128-texel viewport.
    scene_->SetShadowDirection(kDown);
    EXPECT_TRUE(shadow->flags & cubeShadowObject::kDirectional);
    ASSERT_EQ(shadow->UpdateProjection(), 0);
    shadow->projector->view->GetFieldOfView(&horizontal, &vertical);
    shadow->projector->view->GetClipPlanes(&nearPlane, &farPlane);
    // The value 1.015625 is 130 / 128: the half size of 1 widened by one texel on each side of a
    // 128-texel viewport. The light's path above has no such border.
    EXPECT_NEAR(vertical, 2.0f * std::atan2(1.015625f, 4999.0f), 1e-7f);
    EXPECT_NEAR(nearPlane, 5000.0f - r, 1e-2f);
    EXPECT_NEAR(farPlane, 5000.0f + 2.0f * r, 1e-2f);

    // Back to the lights; a light of another kind leaves the projector where it is.
    scene_->SetShadowDirection(kOrigin);
    EXPECT_FALSE(shadow->flags & cubeShadowObject::kDirectional);
    // The type is changed in place, so the light stays in the directional list and the shadow
    // keeps its pointer to it. The type is set back at the end so that list and light agree again.
    sun->type = tarn::kLightOmni;
    // The transform is copied by value before the call. Comparing the bytes afterwards demands
    // that the refused update wrote nothing at all, not merely something close to the old values.
    const tarn::cubeTransform before = shadow->projector->view->transform;
    EXPECT_NE(shadow->UpdateProjection(), 0);
    EXPECT_EQ(std::memcmp(before.matrix, shadow->projector->view->transform.matrix, sizeof before.matrix), 0);
    sun->type = tarn::kLightDirectional;
}

TEST_F(ShadowTest, ACasterWithoutAUsableBoxLeavesTheProjectorAndMarksNothing)
{
    const struct {
        const char* name;
        bool flat;
    } cases[] = {{"flat", true}, {"broken pose", false}};
    for (const auto& c : cases) {
        cubeGeometry* caster = Caster(0.0f, 1.0f, 20.0f);
        // The ground lies right under the caster and would be marked by a working shadow. Its
        // empty receiver list therefore shows that the failed projection stopped the search.
        cubeGeometry* ground = Ground(0.0f, 20.0f);
        scene_->SetShadowDirection(kDown);
        cubeShadowObject* shadow = caster->shadowObject;
        if (c.flat) {
            // No extent along the projector's up axis (world -z).
            for (auto& corner : caster->localBox)
                corner[2] = 0.0f;
        } else {
            // A NaN fails ordinary less-than and greater-than comparisons alike, so a plain size
            // check could let it pass. The projector must notice it and keep its old transform.
            caster->owner->world.matrix[13] = NAN;
        }
        const tarn::cubeTransform before = shadow->projector->view->transform;
        EXPECT_NE(shadow->UpdateProjection(), 0) << c.name;
        EXPECT_EQ(std::memcmp(before.matrix, shadow->projector->view->transform.matrix, sizeof before.matrix), 0) << c.name;
        shadow->Update(view_);
        EXPECT_TRUE(ground->groups[0].shadowReceivers.empty()) << c.name;
        EXPECT_FALSE(shadow->flags & cubeShadowObject::kHasReceivers) << c.name;
        // Caster and ground are removed after each case. Otherwise the ground of the first case
        // would still be a possible receiver while the second is checked.
        scene_->DestroyInstance(caster->owner);
        scene_->DestroyInstance(ground->owner);
    }
}

// ---- Receivers ----

TEST_F(ShadowTest, MarkedGroupsAreQueuedOnceInTheProjectedBucket)
{
    cubeGeometry* first = Caster(0.0f, 1.0f, 20.0f);
    // Two casters stand over the same grounds, so each receiving group is marked twice. This is
    // what makes queueing a group once per frame, rather than once per shadow, visible in the
    // bucket.
    cubeGeometry* second = Caster(0.5f, 1.0f, 20.0f);
    cubeGeometry* opaque = Ground(0.0f, 20.0f, 2);
    cubeGeometry* level3 = Ground(0.0f, 20.0f, 3);
    cubeGeometry* level5 = Ground(0.0f, 20.0f, 5);
    scene_->SetShadowDirection(kDown);
    Frame();

    // The marks are kept in the order in which the shadows were created. The level 3 group gets
    // both marks as well, while the level 5 group gets none.
    const auto& carried = opaque->groups[0].shadowReceivers;
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0], first->shadowObject);
    EXPECT_EQ(carried[1], second->shadowObject);
    EXPECT_EQ(level3->groups[0].shadowReceivers.size(), 2u);
    EXPECT_TRUE(level5->groups[0].shadowReceivers.empty());
    // The opaque group must be found in this bucket exactly once, with the key FLT_MAX. The level
    // 3 group is marked too but must not be here, so a mark alone does not put a group into this
    // bucket.
    const tarn::cubeDrawBucket& bucket = scene_->buckets[4];
    int queued = 0;
    for (int i = 0; i < bucket.count; ++i)
        if (bucket.entries[i].item == &opaque->groups[0]) {
            ++queued;
            EXPECT_EQ(bucket.entries[i].key, FLT_MAX);
        } else {
            EXPECT_NE(bucket.entries[i].item, &level3->groups[0]);
        }
    EXPECT_EQ(queued, 1);
}

TEST_F(ShadowTest, HiddenInstancesGeometriesThatDoNotReceiveAndGroupsOutsideAreNotMarked)
{
    Caster(0.0f, 1.0f, 20.0f);
    cubeGeometry* hidden = Ground(0.0f, 20.0f);
    hidden->owner->flags |= tarn::kInstanceHidden;
    cubeGeometry* plain = Ground(0.0f, 20.0f);
    plain->flags &= ~tarn::kGeometryShadowReceiver;
    // Two sections: one under the caster, one 100 m to the side (beyond the projector's
    // frustum, whose planes are at least a degree wide).
    cubeGeometry* split = Ground(0.0f, 20.0f, 2, 2);
    // The radius of the whole geometry has to cover both sections: the far one ends at about 100 +
    // 5.2. With 110 the geometry as a whole is still a candidate, and the decision falls to the
    // test of each group.
    split->radius = 110.0f;
    // The three low bits of c choose the signs of x, y and z. For c = 5 the corner is (3, -3, 3)
    // in the first section and (103, -3, 3) in the second.
    for (int c = 0; c < 8; ++c) {
        split->groups[1].localBox[c][0] = split->groups[0].localBox[c][0] = ((c & 1) ? 3.0f : -3.0f);
        split->groups[1].localBox[c][0] += 100.0f;
        split->groups[0].localBox[c][1] = split->groups[1].localBox[c][1] = ((c & 2) ? 3.0f : -3.0f);
        split->groups[0].localBox[c][2] = split->groups[1].localBox[c][2] = ((c & 4) ? 3.0f : -3.0f);
    }
    // The radius 5.2 is just above 3 times the square root of 3, about 5.196, the distance from
    // the centre of a cube of half size 3 to its corner. Box, radius and centre of a group must
    // agree, since it is placed by them.
    split->groups[0].radius = split->groups[1].radius = 5.2f;
    split->groups[1].localCentre[0] = 100.0f;
    scene_->SetShadowDirection(kDown);
    Frame();
    EXPECT_TRUE(hidden->groups[0].shadowReceivers.empty());
    EXPECT_TRUE(plain->groups[0].shadowReceivers.empty());
    EXPECT_EQ(split->groups[0].shadowReceivers.size(), 1u);
    EXPECT_TRUE(split->groups[1].shadowReceivers.empty());
}

TEST_F(ShadowTest, AShadowWithNothingToFallOnOrSwitchedOffGivesBackItsTexture)
{
    const struct {
        const char* name;
        bool active;
        bool ground;
        bool switchedOff;
        bool evicted;
        // The last two columns are independent. A switched-off shadow still finds and marks its
        // receivers, yet its texture is evicted and its caster is not drawn. An inactive one, or
        // one without a ground, does not get as far as having receivers.
        bool marked;
    } cases[] = {
        {"drawn", true, true, false, false, true},
        {"inactive", false, true, false, true, false},
        {"no receivers", true, false, false, true, false},
        {"switched off", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        cubeInstance* instance = nullptr;
        cubeGeometry* caster = Caster(0.0f, 1.0f, 20.0f, cubeShadowObject::kCreateDynamic, &instance);
        cubeGeometry* ground = c.ground ? Ground(0.0f, 20.0f) : nullptr;
        cubeShadowObject* shadow = caster->shadowObject;
        scene_->SetShadowDirection(kDown);
        shadow->SetActive(c.active);
        if (c.switchedOff) {
            // Only shadows with a texture of their own are switched off.
            shadow->flags |= cubeShadowObject::kOwnTexture;
            scene_->SetMarkedShadowsOff(true);
        }
        Frame();
        bool evicted = false;
        // The record may hold evictions of other textures, so each call's first pointer is
        // compared with the texture of this shadow.
        for (const auto& call : device_->CallsOf("EvictTexture"))
            evicted = evicted || call.pointers.at(0) == shadow->projector->GetTexture();
        EXPECT_EQ(evicted, c.evicted) << c.name;
        EXPECT_EQ((shadow->flags & cubeShadowObject::kHasReceivers) != 0, c.marked) << c.name;
        EXPECT_EQ(CountOf("DrawShadowCaster"), c.evicted ? 0 : 1) << c.name;
        // The switch is turned back while kOwnTexture is still set, because it works on shadows
        // that carry this flag. The flag was set by hand without a texture having been loaded, so
        // it is removed before the shadow is destroyed.
        scene_->SetMarkedShadowsOff(false);
        shadow->flags &= ~cubeShadowObject::kOwnTexture;
        scene_->DestroyInstance(instance);
        if (ground)
            scene_->DestroyInstance(ground->owner);
    }
}

// ---- Drawing the caster ----

TEST_F(ShadowTest, AStaticShadowIsDrawnOnceAndADynamicOneEveryFrame)
{
    const struct {
        const char* name;
        uint32_t creation;
        // The first frame must draw the caster in both cases, and the second tells them apart.
        // Each Frame is counted by itself, so 0 here means that the picture of the first frame was
        // kept.
        int secondFrameDraws;
    } cases[] = {{"static", 0, 0}, {"dynamic", cubeShadowObject::kCreateDynamic, 1}};
    for (const auto& c : cases) {
        cubeInstance* instance = nullptr;
        cubeGeometry* caster = Caster(0.0f, 1.0f, 20.0f, c.creation, &instance);
        cubeShadowObject* shadow = caster->shadowObject;
        if (c.creation == 0) {
            // Listed as a static shadow, as a caster that never moves would be.
            scene_->dynamicShadows.Remove(shadow, false);
            // A shadow created without flags is still listed as dynamic by the helper. It has to
            // leave that list without being destroyed, since it is used again at once, and then
            // needs both the flag and its place in the static list.
            shadow->flags |= cubeShadowObject::kStatic;
            scene_->staticShadows.PushBack(shadow, true);
        }
        cubeGeometry* ground = Ground(0.0f, 20.0f);
        scene_->SetShadowDirection(kDown);
        Frame();
        EXPECT_EQ(CountOf("DrawShadowCaster"), 1) << c.name;
        EXPECT_EQ(scene_->shadowCounter, 1) << c.name;
        const auto clears = device_->CallsOf("Clear");
        ASSERT_FALSE(clears.empty()) << c.name;
        // The first clear of the frame must belong to the projector's view: the shadow picture is
        // made before the camera's view is cleared and drawn, as the ground needs the finished
        // texture.
        EXPECT_EQ(clears.front().ints.at(0), 0x21000000) << c.name;
        EXPECT_EQ(clears.front().pointers.at(0), shadow->projector->view) << c.name;
        EXPECT_EQ(shadow->projector->view->clearColor, 0u) << c.name;
        EXPECT_TRUE(shadow->flags & cubeShadowObject::kTextureReady) << c.name;
        Frame();
        EXPECT_EQ(CountOf("DrawShadowCaster"), c.secondFrameDraws) << c.name;
        scene_->DestroyInstance(instance);
        scene_->DestroyInstance(ground->owner);
    }
}

TEST_F(ShadowTest, AStaticShadowIsDrawnAgainWhenItsImageOrLightChanged)
{
    cubeInstance* instance = nullptr;
    cubeGeometry* caster = Caster(0.0f, 1.0f, 20.0f, 0, &instance);
    cubeShadowObject* shadow = caster->shadowObject;
    shadow->flags |= cubeShadowObject::kStatic;
    Ground(0.0f, 20.0f);
    scene_->SetShadowDirection(kDown);
    Frame();
    // One draw in the first frame is the starting point. From here on a static shadow would stay
    // undrawn, so each later draw is due to the change made just before it.
    ASSERT_EQ(CountOf("DrawShadowCaster"), 1);

    // The texture lost its image.
    shadow->projector->GetTexture()->flags &= ~tarn::kSurfaceChanged;
    Frame();
    EXPECT_EQ(CountOf("DrawShadowCaster"), 1);
    // The light moved this frame.
    shadow->light->flags |= 0x200;
    // Update and RenderCaster are called directly instead of through a frame, so nothing else runs
    // between setting the light's bit and using it. The record is cleared between the two calls,
    // which leaves the draws of RenderCaster alone to be counted.
    shadow->Update(view_);
    device_->ClearCalls();
    shadow->RenderCaster(view_);
    EXPECT_EQ(CountOf("DrawShadowCaster"), 1);
}

TEST_F(ShadowTest, AZBufferShadowClearsToGreen)
{
    cubeGeometry* caster = Caster(0.0f, 1.0f, 20.0f, cubeShadowObject::kCreateDynamic | cubeShadowObject::kCreateZBuffer);
    Ground(0.0f, 20.0f);
    scene_->SetShadowDirection(kDown);
    Frame();
    // A shadow without the z-buffer flag clears its view to 0, as the static and dynamic cases
    // check. With the flag the colour is green, so the two kinds of texture start from different
    // backgrounds.
    EXPECT_EQ(caster->shadowObject->projector->view->clearColor, 0x00FF00u);
}

TEST_F(ShadowTest, ATextureThatCannotBeMadeResidentIsTriedAgainNextFrame)
{
    cubeGeometry* caster = Caster(0.0f, 1.0f, 20.0f);
    Ground(0.0f, 20.0f);
    scene_->SetShadowDirection(kDown);
    // One failure is scripted, and the first frame uses it up. The caster is then not drawn and
    // kTextureReady stays clear, which leaves the work open for the next render.
    device_->Fail("EnsureTextureResident", 1);
    Frame();
    EXPECT_EQ(CountOf("DrawShadowCaster"), 0);
    EXPECT_FALSE(caster->shadowObject->flags & cubeShadowObject::kTextureReady);
    // The count was still 0 after the failed frame, so the one draw found now comes from this
    // second render.
    scene_->Render(0);
    EXPECT_EQ(CountOf("DrawShadowCaster"), 1);
}

// ---- Children ----

TEST_F(ShadowTest, AttachedShadowsAreMergedAndSplitAgain)
{
    cubeInstance* parentInstance = nullptr;
    cubeGeometry* parentCaster = Caster(0.0f, 1.0f, 20.0f, cubeShadowObject::kCreateDynamic, &parentInstance);
    cubeInstance* childInstance = nullptr;
    cubeGeometry* childCaster = Caster(2.0f, 1.0f, 20.0f, cubeShadowObject::kCreateDynamic, &childInstance);
    cubeShadowObject* parent = parentCaster->shadowObject;
    cubeShadowObject* child = childCaster->shadowObject;
    ASSERT_EQ(scene_->dynamicShadows.GetCount(), 2);
    scene_->shadowSizeShift = 2;

    // Attaching the instances is enough to join their shadows. The child's shadow leaves the
    // scene's list, which drops from 2 to 1, and enters the parent's adopted list, so it is not
    // updated once by the scene and again by its parent.
    parentInstance->AttachChild(childInstance);
    EXPECT_EQ(scene_->dynamicShadows.GetCount(), 1);
    ASSERT_EQ(parent->adopted.size(), 1u);
    EXPECT_EQ(child->parent, parent);
    EXPECT_TRUE(child->flags & cubeShadowObject::kChild);
    // Adopting it again changes nothing.
    parent->AdoptChild(child);
    EXPECT_EQ(parent->adopted.size(), 1u);

    // A child draws into its parent's projector, without a clear of its own.
    Ground(0.0f, 20.0f);
    scene_->SetShadowDirection(kDown);
    Frame();
    const auto draws = device_->CallsOf("DrawShadowCaster");
    // The order matters: the parent clears the target and draws first, and the child adds its
    // caster to the same picture. A second clear would wipe out the parent's part, so there must
    // be one in the whole frame.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].pointers.at(0), parent->projector);
    EXPECT_EQ(draws[1].pointers.at(1), childCaster);
    EXPECT_EQ(CountOf("Clear"), 1);

    // Detached: listed again by the parent's caster, with a projector of its own.
    delete child->projector;
    // The pointer is cleared after the delete so that DetachChild finds a shadow without a
    // projector. It must then make a new one, because a shadow that is listed for itself can no
    // longer draw into its parent's.
    child->projector = nullptr;
    parentInstance->DetachChild(childInstance);
    EXPECT_TRUE(parent->adopted.empty());
    EXPECT_EQ(scene_->dynamicShadows.GetCount(), 2);
    EXPECT_FALSE(child->flags & cubeShadowObject::kChild);
    ASSERT_NE(child->projector, nullptr);
    EXPECT_EQ(child->projector->width, 128);
    EXPECT_EQ(child->projector->height, 128);
    childInstance->Destroy();
}

TEST_F(ShadowTest, AChildHasOneOwnerWhicheverGoesFirst)
{
    // The parent first: the child goes with it, and its geometry forgets it.
    cubeInstance* parentInstance = nullptr;
    cubeGeometry* parentCaster = Caster(0.0f, 1.0f, 20.0f, cubeShadowObject::kCreateDynamic, &parentInstance);
    cubeInstance* childInstance = nullptr;
    cubeGeometry* childCaster = Caster(2.0f, 1.0f, 20.0f, cubeShadowObject::kCreateDynamic, &childInstance);
    // The shadows are joined directly here and the instances stay separate. The two geometries are
    // thus independent, and each can be released first.
    parentCaster->shadowObject->AdoptChild(childCaster->shadowObject);
    scene_->ReleaseGeometryShadow(parentCaster);
    // The child was destroyed together with its parent. Its geometry must hold null from then on,
    // or releasing that geometry later would destroy the shadow a second time.
    EXPECT_EQ(childCaster->shadowObject, nullptr);

    // The child's geometry first: it leaves its parent and is destroyed once.
    cubeGeometry* second = Caster(4.0f, 1.0f, 20.0f);
    cubeShadowObject* child = second->shadowObject;
    cubeShadowObject* adopter = Caster(6.0f, 1.0f, 20.0f)->shadowObject;
    adopter->AdoptChild(child);
    ASSERT_EQ(adopter->adopted.size(), 1u);
    // A shadow taken by another parent is let go by the first.
    cubeShadowObject* other = Caster(8.0f, 1.0f, 20.0f)->shadowObject;
    other->AdoptChild(child);
    // Adoption moves the child: it has to leave the first parent's list before it counts for the
    // second. In both lists it would have two owners.
    EXPECT_TRUE(adopter->adopted.empty());
    ASSERT_EQ(other->adopted.size(), 1u);
    scene_->ReleaseGeometryShadow(second);
    // The release starts from the child's side this time. If the parent still listed the child, it
    // would destroy it again when its own turn came.
    EXPECT_TRUE(other->adopted.empty());
}

// ---- The scene's switches ----

TEST_F(ShadowTest, MarkedShadowsOffTouchesOnlyShadowsWithTheirOwnTexture)
{
    cubeShadowObject* own = Caster(0.0f, 1.0f, 20.0f)->shadowObject;
    cubeShadowObject* plain = Caster(2.0f, 1.0f, 20.0f)->shadowObject;
    own->flags |= cubeShadowObject::kOwnTexture;
    scene_->SetMarkedShadowsOff(true);
    EXPECT_TRUE(own->flags & cubeShadowObject::kSwitchedOff);
    EXPECT_FALSE(plain->flags & cubeShadowObject::kSwitchedOff);
    // Both bits and shadows are covered here: the switch above works on single shadows, while
    // DisableShadows takes away the scene's flags that SetUp had set.
    scene_->DisableShadows();
    EXPECT_EQ(scene_->flags & tarn::kSceneShadowBits, 0u);
    own->flags &= ~cubeShadowObject::kOwnTexture;
}

TEST_F(ShadowTest, AMissingShadowTextureFails)
{
    cubeShadowObject shadow;
    // The shadow has not been through Init, so the call fails on the file alone. A failure must
    // leave no trace, because kOwnTexture also decides which shadows SetMarkedShadowsOff reaches.
    EXPECT_EQ(shadow.LoadTexture("nowhere.dds"), -1);
    EXPECT_EQ(shadow.ownTexture, nullptr);
    EXPECT_FALSE(shadow.flags & cubeShadowObject::kOwnTexture);
}

// ---- A lost device ----

// The same scenes on the display device over the graphics layer's null back end: the
// recording one, whose device the test can lose, or the plain one, which keeps no record.
class ShadowDisplayTest : public ShadowTest {
protected:
    void TearDown() override
    {
        // The base class cleans up while the forced back end is still in place, and the graphics
        // layer is reset after that.
        ShadowTest::TearDown();
        plat::gfx::ResetGraphicsLayer();
    }
    void StartDisplay(bool recording)
    {
        // The engine started by SetUp has to go first, and the null back end must be chosen before
        // a new engine is created on it. A failed ASSERT leaves just this helper, so callers have
        // to look at HasFatalFailure themselves.
        tarn::cubeEngine::Reset();
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        if (recording) {
            display_ = testing_support::RecordingDisplayDevice::StartEngine();
            ASSERT_NE(display_, nullptr);
        } else {
            tarn::cubeEngineInitRecord record;
            tarn::cubeEngine* engine = nullptr;
            ASSERT_EQ(tarn::cubeEngine::Create(&engine, record), 0) << tarn::cubeErrorTrack::GetText();
        }
        ASSERT_EQ(tarn::cubeEngine::SetVideoMode(0, 800, 600, 8, tarn::kModeWindowed, 0, 0), 0)
            << tarn::cubeErrorTrack::GetText();
        // The recording device of the other tests is gone with its engine.
        device_ = nullptr;
        shader_ = nullptr;
        // Scene and view of the fixture belonged to the engine that was reset, so both are made
        // anew. The shadow bits are set again because those from SetUp went with the old scene.
        scene_ = NewScene();
        scene_->flags |= tarn::kSceneShadowBits;
        view_ = NewView("CAMERA");
    }

    testing_support::RecordingDisplayDevice* display_ = nullptr;
};

TEST_F(ShadowDisplayTest, ShadowFramesAfterTheFirstAllocateNothing)
{
    // The plain device is used because a record of calls would itself allocate memory and spoil
    // the count.
    StartDisplay(false);
    ASSERT_FALSE(HasFatalFailure());
    // Dynamic shadows: each frame binds each one's own texture as the target, draws its
    // caster there and projects it onto the ground's sections.
    for (float x : {-2.0f, 0.0f, 2.0f})
        Caster(x, 1.0f, 20.0f);
    Ground(0.0f, 20.0f);
    scene_->SetShadowDirection(kDown);
    // Two frames run before the count is taken, so that lists and buffers can grow to the size
    // this scene needs. The three frames after them must then manage with what is there.
    scene_->Render(0);
    scene_->Render(0);
    const long before = testing_support::HeapAllocations();
    int casters = 0;
    for (int frame = 0; frame < 3; ++frame) {
        scene_->Render(0);
        // The casters are summed as a cross-check: three shadows in three frames give 9. Without
        // it the test would also pass if the frames drew no shadows and for that reason allocated
        // nothing.
        casters += scene_->shadowCounter;
    }
    EXPECT_EQ(testing_support::HeapAllocations() - before, 0);
    EXPECT_EQ(casters, 3 * 3) << "the frames drew other casters than the test counts on";
}

class ShadowDeviceLossTest : public ShadowDisplayTest {
protected:
    void SetUp() override
    {
        ShadowTest::SetUp();
        // A failed ASSERT inside StartDisplay still counts as a fatal failure during SetUp, so the
        // test body does not run with a missing display_.
        StartDisplay(true);
    }
    // One frame of the scene, with the device's record started afresh.
    void ShadowFrame()
    {
        display_->ClearCalls();
        scene_->Render(0);
    }
    // The casters drawn in the last frame.
    std::vector<const void*> CastersDrawn() const
    {
        // The second pointer of a DrawShadowCaster call is the caster's geometry. The list keeps
        // the drawing order, so the tests can compare it with the exact sequence they expect.
        std::vector<const void*> casters;
        for (const auto& call : display_->CallsOf("DrawShadowCaster"))
            casters.push_back(call.pointers.at(1));
        return casters;
    }
};

TEST_F(ShadowDeviceLossTest, EveryShadowTextureIsEvictedAndEveryCasterDrawnAgain)
{
    // A static shadow, drawn once while its image lasts, and a dynamic one, over one ground.
    cubeGeometry* fixed = Caster(-2.0f, 1.0f, 20.0f, 0);
    cubeShadowObject* fixedShadow = fixed->shadowObject;
    scene_->dynamicShadows.Remove(fixedShadow, false);
    fixedShadow->flags |= cubeShadowObject::kStatic;
    scene_->staticShadows.PushBack(fixedShadow, true);
    cubeGeometry* moving = Caster(2.0f, 1.0f, 20.0f);
    Ground(0.0f, 20.0f);
    scene_->SetShadowDirection(kDown);
    ShadowFrame();
    // Two frames set the scene for the loss: the first draws both casters, the second just the
    // dynamic one. From then on the static shadow lives from its stored picture, which is what the
    // loss takes away.
    ASSERT_EQ(CastersDrawn().size(), 2u);
    ShadowFrame();
    ASSERT_EQ(CastersDrawn(), std::vector<const void*>{moving});

    plat::gfx::ForceDeviceLoss(0, plat::gfx::kOk);
    display_->ClearCalls();
    // A single Present both notices the loss and brings the device back, and it reports this with
    // -2. The record was cleared just before, so the evictions found below all come from this
    // call.
    ASSERT_EQ(display_->Present(), -2) << "the device was not brought back";
    for (cubeGeometry* caster : {fixed, moving}) {
        cubeShadowObject* shadow = caster->shadowObject;
        cubeProjector* projector = shadow->projector;
        bool evicted = false;
        for (const auto& call : display_->CallsOf("EvictTexture"))
            evicted = evicted || call.pointers.at(0) == projector->GetTexture();
        EXPECT_TRUE(evicted);
        EXPECT_TRUE(projector->flags & tarn::kProjectorRedraw);
        EXPECT_FALSE(shadow->flags & cubeShadowObject::kTextureReady);
        // Without kSurfaceChanged the texture counts as having no picture. Together with the
        // redraw flag and the cleared kTextureReady this makes the next frame draw the static
        // caster again, although nothing in the scene has moved.
        EXPECT_FALSE(projector->GetTexture()->flags & tarn::kSurfaceChanged);
    }

    ShadowFrame();
    // The static shadow comes before the dynamic one, as in the expected list. One frame later
    // just the dynamic caster is drawn, so the loss costs the static shadow a single extra
    // drawing.
    EXPECT_EQ(CastersDrawn(), (std::vector<const void*>{fixed, moving}));
    EXPECT_TRUE(fixedShadow->flags & cubeShadowObject::kTextureReady);
    ShadowFrame();
    EXPECT_EQ(CastersDrawn(), std::vector<const void*>{moving});
}

} // namespace
