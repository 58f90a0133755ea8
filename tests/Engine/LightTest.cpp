// Lights: the default light, names, activation counts, colours, planes, world placement
// under a parent, omni light selection, the colour products of a new scene and the light
// constants a material gives the device.
#include <algorithm>
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"

namespace {

using tarn::cubeLight;
using tarn::cubeScene;

TEST(Lights, ADirectionalLightReplacesTheDefaultLightOnly)
{
    cubeScene scene;
    // A new scene comes with one active directional light. List 0 holds the directional lights and
    // list 1 the omni ones, each with its own active count.
    ASSERT_EQ(scene.lights[0].GetCount(), 1);
    EXPECT_STREQ(scene.lights[0].GetAt(0)->name, "DefaultDirLight");
    EXPECT_EQ(scene.activeLightCounts[0], 1);
    cubeLight* sun = nullptr;
    scene.CreateLight(&sun, "Sun", tarn::kLightDirectional, tarn::kCreateLightActive);
    // The first light of this kind takes the default's place, so both numbers stay at 1. From the
    // second one on the list grows.
    ASSERT_EQ(scene.lights[0].GetCount(), 1);
    EXPECT_EQ(scene.lights[0].GetAt(0), sun);
    EXPECT_EQ(scene.activeLightCounts[0], 1);
    cubeLight* moon = nullptr;
    scene.CreateLight(&moon, "Moon", tarn::kLightDirectional, 0);
    EXPECT_EQ(scene.lights[0].GetCount(), 2);
}

TEST(Lights, NamesActivationColoursAndPlanes)
{
    cubeScene scene;
    cubeLight* lamp = nullptr;
    scene.CreateLight(&lamp, "TwentyCharacterName!", tarn::kLightOmni, 0);
    // The 20 characters are cut to the first 15.
    EXPECT_STREQ(lamp->name, "TwentyCharacter");
    lamp->SetActive(true);
    // The repeated call must not count twice. The counter may move only when the state really
    // changes, or the second switch-off below would take it to -1.
    lamp->SetActive(true);
    EXPECT_EQ(scene.activeLightCounts[1], 1);
    EXPECT_TRUE(scene.flags & tarn::kSceneOmniLightsChanged);
    lamp->SetActive(false);
    lamp->SetActive(false);
    EXPECT_EQ(scene.activeLightCounts[1], 0);

    // Colour numbers start at 1, so colour 2 is stored in color[1]. 0xFF8000 splits into 255, 128
    // and 0, and 128 / 255 gives 0.50196.
    lamp->SetColorRGB(2, 0xFF8000);
    EXPECT_FLOAT_EQ(lamp->color[1].red, 1.0f);
    EXPECT_NEAR(lamp->color[1].green, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(lamp->color[1].blue, 0.0f);
    lamp->SetIntensity(2, 0.5f);
    // Starting at -1 shows an output that was left unwritten.
    float r = -1, g = -1, b = -1;
    // GetColor returns the stored colour times its intensity: 0.50196 * 0.5 = 0.25098.
    lamp->GetColor(2, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_NEAR(g, 0.25098f, 1e-5f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    // Null is accepted for outputs the caller does not want. r still reads 0.5, as the call before
    // left it.
    lamp->GetColor(4, &r, nullptr, nullptr);
    EXPECT_FLOAT_EQ(r, 0.5f);

    // Indexes 6 and -1 must leave every stored plane at zero.
    lamp->SetPlane(6, 1, 2, 3, 4);
    lamp->SetPlane(-1, 1, 2, 3, 4);
    for (const auto& plane : lamp->planes)
        for (float v : plane)
            EXPECT_EQ(v, 0.0f);
    // The distance is stored with its sign turned. Normal (0, 1, 0) with 5 becomes y - 5, which is
    // zero at height 5.
    lamp->SetPlane(0, 0, 1, 0, 5);
    EXPECT_FLOAT_EQ(lamp->planes[0][1], 1.0f);
    EXPECT_FLOAT_EQ(lamp->planes[0][3], -5.0f);
}

TEST(Lights, ALightUnderAMovedParentFollowsIt)
{
    cubeScene scene;
    tarn::cubeInstance* pole = nullptr;
    scene.CreateEmptyInstance(&pole, "POLE", 0);
    cubeLight* lamp = nullptr;
    scene.CreateLight(&lamp, "Lamp", tarn::kLightOmni, tarn::kCreateLightActive);
    lamp->parent = pole;
    lamp->SetPosition(0, 5, 0);
    lamp->SetDirection(0, 0, 2);
    pole->SetPosition(10, 0, 0);
    // The parent's transform has to be current before UpdateWorld, which builds the light's place
    // from it: (10, 0, 0) + (0, 5, 0).
    pole->UpdateTransform();
    lamp->UpdateWorld(nullptr, false);
    float x, y, z;
    lamp->GetWorldPosition(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    lamp->GetWorldDirection(&x, &y, &z);
    // The pole is moved but not turned, so z stays the direction; its length of 2 is brought to 1.
    EXPECT_FLOAT_EQ(z, 1.0f);
    // Destroying the parent takes its omni light with it.
    pole->Destroy();
    EXPECT_EQ(scene.lights[1].GetCount(), 0);
    EXPECT_EQ(scene.activeLightCounts[1], 0);
}

// The instance is never moved, so a light's x is also its distance from it. Select() leaves its
// result in the instance's selectedLights and selectedLightCount.
class LightSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene_.CreateEmptyInstance(&instance_, "CAR", 0);
        geometry_.radius = 1.0f;
        geometry_.owner = instance_;
    }

    cubeLight* Omni(float x, float range, bool moveable = false)
    {
        cubeLight* light = nullptr;
        scene_.CreateLight(&light, "Omni", tarn::kLightOmni, tarn::kCreateLightActive);
        light->SetPosition(x, 0, 0);
        light->SetRange(range);
        // The flag is set after creation, which is early enough because Select() runs later.
        if (moveable)
            light->flags |= tarn::kLightMoveable;
        return light;
    }
    void Select() { scene_.SelectLights(nullptr, instance_, &geometry_, scene_.lights[1]); }

    cubeScene scene_;
    tarn::cubeInstance* instance_ = nullptr;
    tarn::cubeGeometry geometry_;
};

TEST_F(LightSelection, TheNearestWithinTheLimitFixedBeforeMoveable)
{
    scene_.lightLimit = 6;
    std::vector<cubeLight*> lights;
    // The lights are created farthest first, so the list order is the reverse of the expected one.
    // Of distances 8 to 1 the six smallest must come out, nearest first.
    for (int i = 8; i >= 1; --i)
        lights.push_back(Omni(static_cast<float>(i), 100.0f));
    Select();
    ASSERT_EQ(instance_->selectedLightCount, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(instance_->selectedLights[i]->position[0], static_cast<float>(i + 1));

    scene_.lights[1].Clear();
    // The active count is kept apart from the list, so it is reset by hand.
    scene_.activeLightCounts[1] = 0;
    // Both lights reach the instance and the moveable one is far nearer, 1 against 900. With room
    // for one, the fixed light still wins.
    cubeLight* near = Omni(1.0f, 10.0f, true);
    cubeLight* far = Omni(900.0f, 1000.0f);
    scene_.lightLimit = 1;
    Select();
    ASSERT_EQ(instance_->selectedLightCount, 1);
    EXPECT_EQ(instance_->selectedLights[0], far);
    // Within the limit the candidates are taken in list order, unsorted.
    scene_.lightLimit = 2;
    Select();
    ASSERT_EQ(instance_->selectedLightCount, 2);
    EXPECT_EQ(instance_->selectedLights[0], near);
    EXPECT_EQ(instance_->selectedLights[1], far);
}

TEST_F(LightSelection, ReachIsRangePlusRadiusAndInactiveLightsDoNotCount)
{
    cubeLight* edge = Omni(5.0f, 4.0f); // 4 + radius 1 reaches exactly 5
    Select();
    ASSERT_EQ(instance_->selectedLightCount, 1);
    EXPECT_EQ(instance_->selectedLights[0], edge);
    // 5.01 is just beyond the reach of 4 + 1.
    edge->SetPosition(5.01f, 0, 0);
    Select();
    EXPECT_EQ(instance_->selectedLightCount, 0);
    // Its reach of 11 covers the distance of 2, so only being inactive keeps it out.
    Omni(2.0f, 10.0f)->SetActive(false);
    Select();
    EXPECT_EQ(instance_->selectedLightCount, 0);
}

TEST_F(LightSelection, MoreThanTheCandidateTableKeepsTheFirstInListOrder)
{
    scene_.lightLimit = 12;
    // The nearest lights come last: i = 0 lies at 3.00, i = 255 at 0.45 and i = 299 at 0.01. If
    // all 300 were weighed, the first selected would lie at 0.01.
    for (int i = 0; i < 300; ++i)
        Omni(static_cast<float>(300 - i) * 0.01f, 100.0f);
    Select();
    ASSERT_EQ(instance_->selectedLightCount, 12);
    // The 256 first in the list are 3.00 down to 0.45; the nearest of them come first.
    EXPECT_NEAR(instance_->selectedLights[0]->position[0], 0.45f, 1e-4f);
}

TEST(Lights, ANewSceneLightAndMaterialGiveTheAmbientProduct)
{
    cubeScene scene;
    cubeLight light;
    tarn::cubeMaterial material;
    float out[4] = {};
    tarn::cubeMath::MaterialLightColor(&scene, &light, &material, out);
    // Nothing is set on the scene, light or material, so this value rests on their constructor
    // defaults and moves if a colour in the product changes.
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(out[k], 0.525f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
}

TEST(Lights, MaterialConstantsCarryTheProductsAndTheDirectionTowardsTheLight)
{
    tarn::cubeMaterial material;
    // Colour 2 ends up in the diffuse row below, 3 in the specular row and 4 in the ambient row,
    // where 0x336699 gives 51, 102 and 153 over 255, or 0.2, 0.4 and 0.6.
    material.SetColor(2, 0x804020);
    material.SetColor(3, 0xFF0000);
    material.SetColor(4, 0x336699);
    material.specularPower = 12.0f;
    const float diffuse[3] = {128 / 255.0f, 64 / 255.0f, 32 / 255.0f};

    cubeScene scene;
    tarn::cubeInstance* mast = nullptr;
    scene.CreateEmptyInstance(&mast, "MAST", 0);
    mast->SetOrientation(0, static_cast<float>(M_PI / 2), 0);
    mast->UpdateTransform();
    struct Case {
        const char* what;
        float direction[3];
        tarn::cubeInstance* parent;
        // The opposite of the normalised world direction: (3, -4, 0) has length 5 and gives (-0.6,
        // 0.8, 0).
        float towards[3];
    };
    // The direction is the world one: under a mast turned a quarter about y, a light
    // along z shines along x.
    const Case cases[] = {
        {"straight down", {0, -1, 0}, nullptr, {0, 1, 0}},
        {"slanted, normalised", {3, -4, 0}, nullptr, {-0.6f, 0.8f, 0}},
        {"under a turned parent", {0, 0, 1}, mast, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cubeLight light;
        light.parent = c.parent;
        light.SetDirection(c.direction[0], c.direction[1], c.direction[2]);
        // The lighting is computed first because the call without a light, further down, reads the
        // direction it leaves behind.
        material.ComputeLighting(&light, nullptr);
        float out[tarn::cubeMaterialLit::kConstantCount];
        // No expected value is -7, so a constant that was not written shows up.
        std::fill(std::begin(out), std::end(out), -7.0f);
        material.FillLightConstants(&light, out);
        // Ambient: no ambient light, so the emissive colour, with the diffuse alpha.
        const float expected[16] = {0.2f, 0.4f, 0.6f, 1.0f,
                                    diffuse[0], diffuse[1], diffuse[2], 0.0f,
                                    c.towards[0], c.towards[1], c.towards[2], 0.0f,
                                    1.0f, 0.0f, 0.0f, 12.0f};
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(out[k], expected[k], 1e-6f) << k;

        // Without a light the lit block's own direction, from the last lighting, is used.
        std::fill(std::begin(out), std::end(out), -7.0f);
        material.FillLightConstants(nullptr, out);
        for (int k = 8; k < 12; ++k)
            EXPECT_NEAR(out[k], expected[k], 1e-6f) << k;
    }
}

} // namespace
