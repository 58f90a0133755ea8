// The wet-road reflections: the frame's values, the set made at session load, the two
// views each frame, the per-car mirror, the reflection programs' constants and the
// reflective sections' texture coordinates.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/SimpleCar.h"

namespace {

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::RecordingDisplayDevice;
using Mgr = ReflectedViewsMgr;

constexpr int kQuickRace = 2;
constexpr int kDrivingSchool = 9;
constexpr float kLap = 4350.0f;
// The coordinate along the road is counted in pieces, and this lap is cut into 21 of them, each
// about 207.14 m long. Lap distance 100 therefore gives 100 / 207.14, about 0.483.
constexpr float kPiece = 4350.0f / 21.0f;

class ReflectedViewsTest : public ProgramTest {
protected:
    // Starts from a state in which the reflections are on. The scale 0.75 and on-path wetness 0.6
    // give the strength 0.45 that later tests expect, and the off-path wetness 0.5 goes with the
    // opacity 0.1875.
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1280, 1024, 8, kModeWindowed, 0, 0), 0);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        SetMode(kQuickRace, 0, 1);
        gPlayerFile[pf::ReflectAlphaScale].Set(0.75f);
        Weather::onPathWetness = 0.6f;
        Weather::offPathWetness = 0.5f;
        Weather::dryLine = 0.0f;
    }

    // The order matters. The manager lets go of its set first, then the stages drop their pointers
    // to its textures, and the materials are freed last, because the sections in the scene hold
    // plain pointers to them.
    void TearDown() override
    {
        Mgr::Reset();
        for (auto& material : materials_)
            for (int s = 0; s < material->stageCount; ++s)
                material->stages[s].texture = nullptr;
        // The slots belong to the global gDynMan and outlive the test, so their root pointers are
        // cleared; they would otherwise name instances of a scene that is gone.
        for (int i = 0; i < DynMan::kSlotRecords; ++i)
            Car(i).GetGraphics().root = nullptr;
        ProgramTest::TearDown();
        materials_.clear();
    }

    // The mode is set first, because OfCurrentMode picks the weather entry of whichever mode is
    // current; the other way round, the weather would land in the previous mode's settings.
    static void SetMode(int mode, int weather, int effects)
    {
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode));
        gPlayerFile.OfCurrentMode(pf::Weather).Set(weather);
        gPlayerFile[pf::ReflectionEffects].Set(effects);
    }

    static Vehicle& Car(int i) { return gDynMan.GetSlot(i).GetVehicle(); }

    // An instance without a parent is made moveable; one with a parent gets no flags and is
    // attached, so that its position is relative to the parent.
    cubeInstance* Instance(const char* name, cubeInstance* parent = nullptr)
    {
        cubeInstance* instance = nullptr;
        EXPECT_EQ(scene_->CreateEmptyInstance(&instance, name, parent ? 0 : kInstanceMoveable), 0);
        if (parent)
            parent->AttachChild(instance);
        return instance;
    }

    // A material of the given number of texture slots on level 1.
    cubeMaterial* Material(const char* name, int slots)
    {
        auto material = std::make_unique<cubeMaterial>();
        material->SetName(name);
        if (slots > 0)
            material->AllocStages(slots);
        // The three levels share the same stages from 0 on, so the material shows the same slots
        // whichever of them is asked. With 0 slots no stages are allocated at all.
        for (int level = 1; level <= 3; ++level) {
            material->SetLevelFirstStage(0, level);
            material->SetLevelStageCount(slots, level);
        }
        // The fixture owns the material. The returned pointer stays good when the vector grows,
        // since only the unique_ptr moves and not the material.
        materials_.push_back(std::move(material));
        return materials_.back().get();
    }

    // One section on the instance: a triangle list through the points (x, y, z), in the
    // 64-byte layout.
    cubeVertexGroup* Section(cubeInstance* instance, cubeMaterial* material, const std::vector<std::array<float, 3>>& points,
                             const std::vector<uint16_t>& indices)
    {
        auto* geometry = new cubeGeometry;
        geometry->owner = instance;
        geometry->groupCount = 1;
        geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
        cubeVertexGroup& group = geometry->groups[0];
        group.owner = geometry;
        group.material = material;
        group.flags = kGroupVertex64;
        group.primitiveType = kPrimitiveTriangleList;
        group.vertexCount = static_cast<int32_t>(points.size());
        group.vertices = std::make_unique<uint8_t[]>(points.size() * kVertexSize64);
        // Everything but the position starts as zero, so a nonzero texture coordinate found later
        // was written by the code under test.
        std::memset(group.vertices.get(), 0, points.size() * kVertexSize64);
        // The 12 bytes are the three position floats, which stand at the start of each 64-byte
        // vertex.
        for (size_t n = 0; n < points.size(); ++n)
            std::memcpy(group.vertices.get() + n * kVertexSize64, points[n].data(), 12);
        group.indexCount = static_cast<int32_t>(indices.size());
        group.indices = std::make_unique<uint16_t[]>(indices.size());
        for (size_t n = 0; n < indices.size(); ++n)
            group.indices[n] = indices[n];
        instance->geometries.PushBack(geometry, false);
        return &group;
    }

    // For tests that need a section with a material but do not look at its shape or coordinates.
    cubeVertexGroup* FlatSection(cubeInstance* instance, cubeMaterial* material)
    {
        return Section(instance, material, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    }

    // The coordinate sets begin at byte 32 of a vertex, two floats each. In the tests below [2] is
    // the place across the road, [3] the place along it, and [4] and [5] are a tenth of the world
    // x and z.
    static const float* Coordinates(const cubeVertexGroup* section, int n)
    {
        return reinterpret_cast<const float*>(section->vertices.get() + n * kVertexSize64 + 32);
    }

    // Car i with its main instance and four wheel instances, standing on the patch.
    void MakeCar(int i, const HatTriangle* patch, const Vec3& at = Vec3())
    {
        // A slot with a controller counts as part of the field;
        // TheModifierArrayGrowsWithTheFieldAndKeepsItsCapacity takes a car out again by setting
        // kControllerNone. FinishField must be called once the cars are made, or the vehicle list
        // does not have them.
        Car(i).SetController(kControllerComputer, false);
        char name[16];
        std::snprintf(name, sizeof name, "SLOT%03d", i);
        cubeInstance* root = Instance(name);
        root->SetPosition(at.x, at.y, at.z);
        VehGraphics& graphics = Car(i).GetGraphics();
        graphics.root = root;
        // x and z of the wheels in the car's frame: 0 and 1 are the pair at z = 1.3, 2 and 3 the
        // pair at z = -1.3. Their centres stand 0.3 above the car's origin.
        const float wheels[4][2] = {{-0.8f, 1.3f}, {0.8f, 1.3f}, {-0.8f, -1.3f}, {0.8f, -1.3f}};
        for (int w = 0; w < 4; ++w) {
            cubeInstance* wheel = Instance("WHEEL", root);
            wheel->SetPosition(wheels[w][0], 0.3f, wheels[w][1]);
            graphics.wheels[w].tyre.instance = wheel;
            // Only the address of the patch is kept, so the caller's HatTriangle has to live as
            // long as the car is used. A deflection of 0 still counts as touching the ground; a
            // negative one does not.
            Car(i).GetWheel(w).groundNode = patch;
            Car(i).GetWheel(w).deflection = 0.0f;
        }
    }

    void FinishField()
    {
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    // A straight of waypoints 5 m apart along +z at x = 0, from z0, lap distances as given.
    static void Straight(int count, float z0, float (*lapAt)(float z))
    {
        // The line is open: the first waypoint has no previous and the last no next. With 41
        // waypoints from z = -100 it reaches z = 100. lapAt is a plain function pointer, so a
        // lambda given here cannot capture.
        Waypoint* w = AIDatabase::AllocateWaypoints(count);
        for (int i = 0; i < count; ++i) {
            w[i].position = Vec3(0.0f, 0.0f, z0 + 5.0f * static_cast<float>(i));
            w[i].linePoint = w[i].position;
            w[i].lapDistance = lapAt(w[i].position.z);
            w[i].next = i + 1 < count ? &w[i + 1] : nullptr;
            w[i].previous = i > 0 ? &w[i - 1] : nullptr;
        }
        // Sets the full lap length whatever the line covers, so a test that wants another length
        // sets it after this call.
        AIDatabase::SetLapLength(kLap);
    }

    cubeView* MainView(float vertical = 0.7853982f)
    {
        cubeView* view = nullptr;
        EXPECT_EQ(scene_->CreateView(&view, "MAINVIEW", 0), 0);
        view->SetViewport(0, 0, 1000, 800, 0);
        // The viewport is 1000 by 800, an aspect of 1.25, which the horizontal angle takes as a
        // simple factor. The default vertical angle is 45 degrees.
        view->SetFieldOfView(vertical * 1.25f, vertical, 0);
        view->SetClipPlanes(0.5f, 1500.0f);
        CamMan::mainView = view;
        if (!CamMan::staticCams)
            CamMan::staticCams = new StaticCameraManager();
        // With the static manager active, the mirror height is taken from the ground at the
        // nearest waypoint and not from the ground under the eye.
        CamMan::activeManager = CamMan::staticCams;
        return view;
    }

    RecordingDisplayDevice* device_ = nullptr;
    cubeScene* scene_ = nullptr;
    std::vector<std::unique_ptr<cubeMaterial>> materials_;
};

// ---- Update's values ----

TEST_F(ReflectedViewsTest, UpdateDerivesStrengthOpacityAndMatricesFromTheWeather)
{
    FlatSection(Instance("RREFLECT00"), Material("RREFLECT_A", 2));
    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);

    // Strength is 0.75 * 0.6 = 0.45 on a fully wet line and falls with the dry line: at 0.5 it is
    // 0.225, at 1 it is 0. A dry line below 0 is held at 0, since -0.5 gives 0.45 again and not
    // 0.675.
    const struct {
        float dryLine;
        float strength;
    } cases[] = {{0.0f, 0.45f}, {0.5f, 0.225f}, {1.0f, 0.0f}, {-0.5f, 0.45f}};
    for (const auto& c : cases) {
        Weather::dryLine = c.dryLine;
        Mgr::Update();
        EXPECT_NEAR(Mgr::strength, c.strength, 1e-6f) << c.dryLine;
    }

    EXPECT_NEAR(Mgr::opacity, 0.1875f, 1e-6f);
    cubeMaterial* material = Mgr::reflectorSet->reflectors.GetAt(0)->material;
    // The opacity reaches the material as a whole step of 255: 0.1875 * 255 = 47.8, cut to 47.
    EXPECT_FLOAT_EQ(material->Color(2).alpha, 47.0f / 255.0f);

    // Translation stands in elements 12 and 13. For w = 1 both texture matrices turn x from -1..1
    // into 0..1. At y = 1 the track matrix gives -0.4 + 0.5 = 0.1 and the cars matrix 0.4 - 0.5 =
    // -0.1, the same place with the opposite sign. The mirror matrix just negates y.
    const float track[16] = {0.5f, 0, 0, 0, 0, -0.4f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    const float cars[16] = {0.5f, 0, 0, 0, 0, 0.4f, 0, 0, 0, 0, 1, 0, 0.5f, -0.5f, 0, 1};
    const float mirror[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(Mgr::trackMatrix.matrix[k], track[k], 1e-6f) << k;
        EXPECT_NEAR(Mgr::carsMatrix.matrix[k], cars[k], 1e-6f) << k;
        EXPECT_EQ(Mgr::mirrorMatrix.matrix[k], mirror[k]) << k;
    }

    // After Release nothing is touched any more.
    Mgr::Release();
    // If Update still worked after Release, this dry line would bring the strength down to 0.225,
    // and the new wetness would change the opacity.
    Weather::dryLine = 0.5f;
    Weather::offPathWetness = 1.0f;
    Mgr::Update();
    EXPECT_NEAR(Mgr::strength, 0.45f, 1e-6f);
    EXPECT_NEAR(Mgr::opacity, 0.1875f, 1e-6f);
}

// ---- Init and Restart ----

TEST_F(ReflectedViewsTest, InitCreatesNothingWhileTheReflectionsAreOff)
{
    Instance("RREFLECT00");
    const struct {
        int mode, weather, effects;
        bool created;
    } cases[] = {{kQuickRace, 1, 1, false}, {kQuickRace, 0, 0, false}, {kDrivingSchool, 1, 1, true},
                 {kQuickRace, 2, 1, true}};
    for (const auto& c : cases) {
        SetMode(c.mode, c.weather, c.effects);
        const uint32_t options = cubeEngine::GetRenderGroups();
        Mgr::Init();
        EXPECT_EQ(Mgr::reflectorSet != nullptr, c.created) << c.mode << " " << c.weather << " " << c.effects;
        if (!c.created) {
            EXPECT_EQ(cubeEngine::GetRenderGroups(), options);
        }
        // Puts the set away so that the next case starts with a null reflectorSet; a set left over
        // from this one would look like a created one.
        Mgr::Release();
    }
}

TEST_F(ReflectedViewsTest, InitMakesTheViewsTexturesAndGroups)
{
    cubeInstance* reflect0 = Instance("RREFLECT00");
    cubeInstance* reflect5 = Instance("RREFLECT05");
    cubeInstance* tunnel = Instance("TUNNEL00");
    cubeInstance* tunnelChild = Instance("LAMP", tunnel);
    HatTriangle ground;
    MakeCar(0, &ground);
    MakeCar(1, &ground, Vec3(5, 0, 0));
    FinishField();
    // Switched off beforehand, so that the check of the render groups at the end shows Init
    // turning the cars' group on.
    cubeEngine::SetRenderOption(ReflectedViewsMgr::kCarsGroup, false);

    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    Mgr::ViewsPair& views = Mgr::reflectorSet->views;
    ASSERT_NE(views.carView, nullptr);
    ASSERT_NE(views.trackView, nullptr);
    EXPECT_STREQ(views.carView->GetName(), "ReflectedCarView");
    EXPECT_STREQ(views.trackView->GetName(), "ReflectedTrackView");
    // The mask looks at two sets of bits at once: those of 0xe0000 must be set and those of 0x60
    // clear. The track view is asked only for the second part.
    EXPECT_EQ(views.carView->flags & 0xe0060u, 0xe0000u);
    EXPECT_EQ(views.trackView->flags & 0x60u, 0u);
    // The low five bits choose the scenery detail. The car view has none of them, so it does not
    // draw scenery.
    EXPECT_EQ(views.carView->visGroups & 0x1Fu, 0u);

    const struct {
        cubeView* view;
        const char* texture;
        int size;
    } targets[] = {{views.carView, "ReflectionRenderToTextureCars", 512},
                   {views.trackView, "ReflectionRenderToTextureTrack", 128}};
    // Each view draws into its own square texture, and its viewport must cover that texture
    // exactly: 512 for the cars, and 128 for the track. The name is compared without regard to
    // case.
    for (const auto& t : targets) {
        ASSERT_NE(t.view->renderTarget, nullptr) << t.texture;
        auto* texture = static_cast<cubeTexture*>(t.view->renderTarget);
        EXPECT_STRCASEEQ(texture->GetName(), t.texture);
        EXPECT_EQ(texture->width, t.size);
        EXPECT_EQ(texture->height, t.size);
        EXPECT_NE(texture->flags & kSurfaceRenderTarget, 0u);
        EXPECT_EQ(t.view->viewportWidth, t.size);
        EXPECT_EQ(t.view->viewportHeight, t.size);
    }

    // Init sorts the instances by two bits: reflective surfaces get 0x800000, cars and tunnels
    // 0x1000000. The second must also reach the children, such as a wheel or the lamp in the
    // tunnel, since each instance carries its own groups.
    EXPECT_NE(reflect0->visGroups & 0x800000u, 0u);
    EXPECT_NE(reflect5->visGroups & 0x800000u, 0u);
    for (cubeInstance* instance : {Car(0).GetGraphics().root, Car(1).GetGraphics().root, tunnel, tunnelChild,
                                   Car(0).GetGraphics().wheels[2].tyre.instance})
        EXPECT_NE(instance->visGroups & 0x1000000u, 0u) << instance->GetName();
    EXPECT_NE(cubeEngine::GetRenderGroups() & 0x1000000u, 0u);

    // A second session lists no second pair of textures.
    const int textures = cubeEngine::GetTextureList().GetCount();
    Mgr::Release();
    Mgr::Init();
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), textures);
}

TEST_F(ReflectedViewsTest, TheTrackViewDrawsTheDetailOfReflectionEffects)
{
    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    // Each step of the setting adds finer groups: 1 draws 4 and 8, 2 adds group 2, and 3 adds
    // group 1. Setting 0 draws group 16 alone, and a value outside 0 to 3, here 7 or -1, draws all
    // five.
    const struct {
        int effects;
        uint32_t groups;
    } cases[] = {{0, 16}, {1, 4 | 8}, {2, 2 | 4 | 8}, {3, 1 | 2 | 4 | 8}, {7, 0x1F}, {-1, 0x1F}};
    for (const auto& c : cases) {
        // Called again on a set that already has views, so it has to take the old pair out of the
        // scene; the count at the end finds one track view after six calls.
        Mgr::CreateViews(c.effects);
        ASSERT_NE(Mgr::reflectorSet->views.trackView, nullptr);
        EXPECT_EQ(Mgr::reflectorSet->views.trackView->visGroups & 0x1Fu, c.groups) << c.effects;
        EXPECT_EQ(Mgr::reflectorSet->views.carView->visGroups & 0x1Fu, 0u) << c.effects;
    }
    // The old views went: one pair is in the scene.
    int pairs = 0;
    for (int i = 0; i < scene_->views.GetCount(); ++i)
        pairs += std::string(scene_->views.GetAt(i)->name) == "ReflectedTrackView" ? 1 : 0;
    EXPECT_EQ(pairs, 1);
}

// Three of the five sections become reflectors. RREFLECT_NONE is left out because it has no slot
// to fill, and ROAD because of its name, as it has the same two slots as RREFLECT_TWO.
TEST_F(ReflectedViewsTest, ReflectorsFillTheSlotsTheMaterialHas)
{
    cubeInstance* reflect = Instance("RREFLECT00");
    cubeMaterial* two = Material("RREFLECT_TWO", 2);
    cubeMaterial* four = Material("RREFLECT_FOUR", 4);
    cubeMaterial* one = Material("RREFLECT_ONE", 1);
    cubeMaterial* none = Material("RREFLECT_NONE", 0);
    cubeMaterial* plain = Material("ROAD", 2);
    for (cubeMaterial* m : {two, four, one, none, plain})
        FlatSection(reflect, m);

    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    cubeTexture* track = Mgr::reflectorSet->trackTexture;
    cubeTexture* cars = Mgr::reflectorSet->carsTexture;
    EXPECT_EQ(Mgr::reflectorSet->reflectors.GetCount(), 3);

    // The track picture goes into the first slot and the cars into the second. A material with one
    // slot gets the track alone, and one with four also gets a detail bias of -1.5 on its last
    // slot.
    EXPECT_EQ(two->GetStage(0)->texture, track);
    EXPECT_EQ(two->GetStage(1)->texture, cars);
    EXPECT_NE(two->GetStage(1)->flags & 1u, 0u);
    EXPECT_EQ(four->GetStage(1)->texture, cars);
    EXPECT_EQ(four->GetStage(3)->lodBias, -1.5f);
    EXPECT_EQ(one->GetStage(0)->texture, track);
    EXPECT_EQ(plain->GetStage(0)->texture, nullptr);
    // On-path wetness 0.6: 153.
    for (cubeMaterial* m : {two, four, one})
        EXPECT_FLOAT_EQ(m->Color(2).alpha, 153.0f / 255.0f) << m->GetName();
}

TEST_F(ReflectedViewsTest, TheShaderHookIsInstalledOncePerProgram)
{
    Mgr::Init();
    EXPECT_EQ(Mgr::shaderHooked, 1);
    // A marker that a second installation would overwrite. It survives Release and the next Init,
    // so the hook belongs to the program and not to the session.
    Mgr::shaderHookFlags = 12345;
    Mgr::Release();
    Mgr::Init();
    EXPECT_EQ(Mgr::shaderHookFlags, 12345);
}

// Restart is called without Init, so it has to find the reflective instances by itself and cannot
// lean on the reflector set.
TEST_F(ReflectedViewsTest, RestartHidesTheReflectiveSurfacesWhileTheReflectionsAreOff)
{
    cubeInstance* a = Instance("RREFLECT00");
    cubeInstance* b = Instance("RREFLECT98");
    Mgr::Restart();
    EXPECT_EQ(a->flags & kInstanceHidden, 0u);
    SetMode(kQuickRace, 0, 0);
    Mgr::Restart();
    EXPECT_NE(a->flags & kInstanceHidden, 0u);
    EXPECT_NE(b->flags & kInstanceHidden, 0u);
    // The driving school has no exception here.
    a->flags &= ~kInstanceHidden;
    // With these same settings Init does create the set, as
    // InitCreatesNothingWhileTheReflectionsAreOff shows; Restart goes by the weather alone and
    // hides the surface.
    SetMode(kDrivingSchool, 1, 1);
    Mgr::Restart();
    EXPECT_NE(a->flags & kInstanceHidden, 0u);
}

// ---- The views each frame ----

TEST_F(ReflectedViewsTest, TheViewsFollowTheMainViewAndTheTrackViewIsMirrored)
{
    // The flat ground at height 0 gives the mirror plane, and the waypoints along x = 0 give the
    // place where it is looked up. Without either of them the mirror height would not come from
    // the ground.
    ASSERT_TRUE(testing_support::LoadPlaneHat(UserDir(), 100.0));
    cubeView* main = MainView();
    // The pose holds the eye's position with the sign turned, so a mirrored height also shows up
    // with its sign turned in the checks below.
    main->SetPoseOffset(-3.0f, -1.5f, -7.0f, 0.1f, 0.2f, 0.3f); // eye at (3, 1.5, 7)
    main->SetClearColor(0x96bce2);
    main->flags |= kViewClear;
    Straight(41, -100.0f, [](float z) { return z + 100.0f; });
    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    Mgr::Update();
    Mgr::ViewsPair& views = Mgr::reflectorSet->views;
    // The targets are square, so both angles are the wide one of the main view: tan(22.5 degrees)
    // * 1.25 = 0.518, which gives about 0.956 radians. This goes through the tangent, while
    // MainView's own horizontal angle is a plain multiple.
    const float fov = 2.0f * std::atan(std::tan(0.3926991f) * 1.25f);
    for (cubeView* view : {views.carView, views.trackView}) {
        float h = 0, v = 0, n = 0, f = 0;
        view->GetFieldOfView(&h, &v);
        view->GetClipPlanes(&n, &f);
        EXPECT_NEAR(h, fov, 1e-5f);
        EXPECT_NEAR(v, fov, 1e-5f);
        EXPECT_EQ(n, 0.5f);
        EXPECT_EQ(f, 1500.0f);
    }
    float p[3], a[3];
    views.carView->GetPose(p, a);
    EXPECT_NEAR(p[0], -3.0f, 1e-5f);
    EXPECT_NEAR(p[1], -1.5f, 1e-5f);
    EXPECT_NEAR(a[2], 0.3f, 1e-5f);
    // Ground at 0 under the nearest waypoint: the mirrored eye stands 1.5 m below it.
    views.trackView->GetPose(p, a);
    EXPECT_NEAR(p[0], -3.0f, 1e-5f);
    EXPECT_NEAR(p[1], 1.5f, 1e-5f);
    EXPECT_NEAR(p[2], -7.0f, 1e-5f);
    EXPECT_NEAR(a[0], -0.1f, 1e-5f);
    EXPECT_NEAR(a[1], 0.2f, 1e-5f);
    EXPECT_NEAR(a[2], -0.3f, 1e-5f);
    // The mirrored track clears to the main view's sky, so the wet road shows the sky where
    // no scenery stands.
    EXPECT_EQ(views.trackView->clearColor, 0x96bce2u);
    EXPECT_NE(views.trackView->flags & kViewClear, 0u);
}

TEST_F(ReflectedViewsTest, TheMirrorHeightComesFromTheGroundAndKeepsTheLastOneOverNothing)
{
    // A plane at height 10 over +-100 m.
    const std::string bytes = testing_support::PlaneHatBytes(100.0, 0.0, 0.0, 10.0);
    const std::string path = UserDir() + "/ten.hat";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The ground is loaded twice: the helper's plane at height 0 first, then it is cleared and
    // replaced by the one at 10. The directions are filled before the file is loaded, and the top
    // grid is built from the loaded ground afterwards.
    ASSERT_TRUE(testing_support::LoadPlaneHat(UserDir(), 100.0));
    HatTree::Clear();
    HatTree::FillDirections();
    ASSERT_TRUE(HatTree::LoadFile(path.c_str()));
    HatTree::BuildTopGrid();
    Straight(41, -100.0f, [](float z) { return z + 100.0f; });
    // Straight lays its waypoints at height 0, ten below this plane, so they are lifted onto it.
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
        AIDatabase::GetWaypoint(i)->position.y = 10.0f; // on the road
    CamMan::staticCams = new StaticCameraManager();
    CamMan::activeManager = CamMan::staticCams;

    // Trackside: the ground at the nearest waypoint; an eye at 11.5 mirrors to 8.5.
    const float eye[3] = {3.0f, 11.5f, 7.0f};
    // The result is the height of the ground, not of the mirrored eye. The waypoint nearest to (3,
    // 7) is the one at z = 5, and the ground there is at 10; the -4 passed as the last height is
    // not used.
    EXPECT_FLOAT_EQ(Mgr::ComputeMirrorHeight(eye, -4.0f), 10.0f);
    // Off the ground at the far end of the waypoints there is none: the last height stays.
    AIDatabase::AllocateWaypoints(1)->position = Vec3(500.0f, 10.0f, 500.0f);
    EXPECT_FLOAT_EQ(Mgr::ComputeMirrorHeight(eye, -4.0f), -4.0f);
    // With no waypoints at all there is nowhere to look, and this too must give back the last
    // height.
    AIDatabase::Reset();
    EXPECT_FLOAT_EQ(Mgr::ComputeMirrorHeight(eye, -4.0f), -4.0f);

    // The car-attached cameras: the ground under the eye itself, with no waypoint needed,
    // and the last height where there is no ground under it.
    CamMan::onboard = new AttachedCameraManager();
    CamMan::activeManager = CamMan::onboard;
    EXPECT_FLOAT_EQ(Mgr::ComputeMirrorHeight(eye, -4.0f), 10.0f);
    // x = 300 lies beyond the edge of the plane, so this eye has nothing under it.
    const float offGround[3] = {300.0f, 11.5f, 0.0f};
    EXPECT_FLOAT_EQ(Mgr::ComputeMirrorHeight(offGround, -4.0f), -4.0f);
}

// The two callbacks are called by hand, as the scene would around drawing the view. The reflective
// surfaces must be out of it because they use the very texture that the view is drawing into.
TEST_F(ReflectedViewsTest, TheTrackViewDrawsWithoutReflectiveSurfacesCarsAndTunnels)
{
    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    cubeView* track = Mgr::reflectorSet->views.trackView;
    // Both groups are on beforehand, so that the second check shows postRender putting them back
    // and not just leaving them off.
    cubeEngine::SetRenderOption(0x1800000u, true);
    track->preRender(track, track->preRenderArgument);
    EXPECT_EQ(cubeEngine::GetRenderGroups() & 0x1800000u, 0u);
    track->postRender(track, track->postRenderArgument);
    EXPECT_EQ(cubeEngine::GetRenderGroups() & 0x1800000u, 0x1800000u);
}

// ---- The per-car mirror ----

class CarMirrorTest : public ReflectedViewsTest {
protected:
    cubeView* CarView() { return Mgr::reflectorSet->views.carView; }
    // Before and After stand for the start and end of drawing the car view. They belong in pairs:
    // Before gives the cars their modifiers and narrows the render groups, After undoes both. Init
    // must have made the set first.
    void Before() { CarView()->preRender(CarView(), CarView()->preRenderArgument); }
    void After() { CarView()->postRender(CarView(), CarView()->postRenderArgument); }
    static cubeInstance* Root(int i) { return Car(i).GetGraphics().root; }

    // Where the car's modifier carries a point given in the car's own frame.
    static void Mirrored(int i, const float local[3], float out[3])
    {
        cubeTransform scratch;
        const cubeTransform* pose = Root(i)->modifier->Modify(&scratch, &Root(i)->local);
        cubeMath::TransformPoint(local, out, pose);
    }
};

TEST_F(CarMirrorTest, ACarOnFlatGroundIsMirroredAboutTheGround)
{
    HatTriangle ground;
    // f is the constant part of the height, so this ground is level at y = 2, where the car
    // stands.
    ground.f = 2.0;
    MakeCar(0, &ground, Vec3(10.0f, 2.0f, 20.0f));
    FinishField();
    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    // Kept so that After can be held to the exact groups there were, not just to some of them.
    const uint32_t options = cubeEngine::GetRenderGroups();

    Before();
    // The cars' group is then the only one drawn. Instances in no group would still show, so they
    // are hidden as well.
    EXPECT_EQ(cubeEngine::GetRenderGroups(), 0x1000000u);
    EXPECT_TRUE(cubeEngine::GetHideUngrouped());
    ASSERT_NE(Root(0)->modifier, nullptr);
    // Setting the modifier does not by itself change the world matrices already worked out; the
    // dirty flag makes them be computed again, with the mirror in them.
    EXPECT_NE(Root(0)->flags & kInstanceTransformDirty, 0u);
    const float above[3] = {0.0f, 1.0f, 0.0f}; // y = 3 in the world
    float out[3];
    Mirrored(0, above, out);
    // The point at height 3 is mirrored about 2: 2 * 2 - 3 = 1. On level ground x and z do not
    // move.
    EXPECT_NEAR(out[0], 10.0f, 1e-4f);
    EXPECT_NEAR(out[1], 1.0f, 1e-4f);
    EXPECT_NEAR(out[2], 20.0f, 1e-4f);
    // The car view's view-projection carries the picture upside down.
    cubeView* view = CarView();
    float expected[16];
    float inner[16];
    cubeMatrixRecord projection;
    // The multiply takes a record on its left side, so the projection is copied into one. The
    // product runs view transform, then projection, then mirror, so the flip of y comes after the
    // projection and turns the picture over without touching the scene.
    std::memcpy(projection.matrix, view->projection.matrix, sizeof inner);
    cubeMath::MultiplyRecordMatrix(&projection, Mgr::mirrorMatrix.matrix, inner);
    cubeMath::MultiplyRecordMatrix(&view->transform, inner, expected);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(view->viewProjection.matrix[k], expected[k], 1e-5f) << k;
    // An update during drawing works out the view-projection afresh and would lose the flip if the
    // view did not apply it each time.
    view->Update(kViewUpdatePlanes | kViewUpdateProjection);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(view->viewProjection.matrix[k], expected[k], 1e-5f) << k;

    // Cleared first, so that seeing it set again is After's doing: the cars have to be computed
    // once more without the mirror, or the main picture would show them upside down.
    Root(0)->flags &= ~kInstanceTransformDirty;
    After();
    EXPECT_EQ(cubeEngine::GetRenderGroups(), options);
    EXPECT_FALSE(cubeEngine::GetHideUngrouped());
    EXPECT_EQ(Root(0)->modifier, nullptr);
    EXPECT_NE(Root(0)->flags & kInstanceTransformDirty, 0u);
}

TEST_F(CarMirrorTest, OnASlopeTheWheelCentresAreMirroredAboutTheGroundPlane)
{
    // Ground sloping 10 degrees across the car (along x): h = tan(10 deg) x.
    const double slope = std::tan(10.0 * 3.14159265358979 / 180.0);
    HatTriangle ground;
    // d is how much the height rises per metre of x, about 0.176 here. The ground passes through
    // the car's origin because the constant part stays 0.
    ground.d = slope;
    MakeCar(0, &ground);
    FinishField();
    Mgr::Init();
    Before();
    ASSERT_NE(Root(0)->modifier, nullptr);
    // The plane's upward normal, not yet of length 1, so the distances are divided by its length.
    // The wheel at x = 0.8, y = 0.3 stands (0.3 - 0.141) / 1.015, about 0.157, above the plane and
    // must come out 0.157 below it.
    const float n[3] = {static_cast<float>(-slope), 1.0f, 0.0f};
    const float length = std::sqrt(n[0] * n[0] + 1.0f);
    for (int w = 0; w < 4; ++w) {
        float local[3];
        const cubeInstance* wheel = Car(0).GetGraphics().wheels[w].tyre.instance;
        for (int k = 0; k < 3; ++k)
            local[k] = wheel->local.position[k];
        float out[3];
        Mirrored(0, local, out);
        // Signed distances from the plane -slope x + y = 0: opposite, and the midpoint on it.
        const float before = (n[0] * local[0] + local[1]) / length;
        const float after = (n[0] * out[0] + out[1]) / length;
        EXPECT_NEAR(after, -before, 1e-4f) << w;
        // Equal and opposite distances alone would allow a shift along the plane. The midpoint
        // check and the unchanged z, along which the ground does not slope, hold the point to its
        // true mirror image.
        const float mid[3] = {(out[0] + local[0]) / 2, (out[1] + local[1]) / 2, (out[2] + local[2]) / 2};
        EXPECT_NEAR(n[0] * mid[0] + mid[1], 0.0f, 1e-4f) << w;
        EXPECT_NEAR(out[2], local[2], 1e-4f) << w;
    }
    After();
}

TEST_F(CarMirrorTest, ACarWithoutFourGroundedWheelsOrWithoutAPlaneIsDrawnUpright)
{
    HatTriangle flat;
    // Heights that put the first three ground points on one line: h depends on x and z so
    // that the front pair and the rear-left wheel are collinear in 3-D only when the
    // wheels themselves are; moving wheel 2 onto the front axle's line does that.
    MakeCar(0, &flat);
    MakeCar(1, &flat, Vec3(10, 0, 0));
    MakeCar(2, &flat, Vec3(20, 0, 0));
    // The fourth car is left as it is, to show that the modifiers are refused for a reason of each
    // car's own and not for the whole field.
    MakeCar(3, &flat, Vec3(30, 0, 0));
    FinishField();
    Car(0).GetWheel(2).deflection = -0.01f;           // off the ground
    Car(1).GetGraphics().wheels[3].tyre.instance = nullptr; // a wheel not drawn
    // Puts wheel 2 at x = 2.4 on the line z = 1.3, where wheels 0 and 1 stand at -0.8 and 0.8.
    // Three points on one line fix no plane, so there is nothing to mirror about.
    Car(2).GetGraphics().wheels[2].tyre.instance->SetPosition(2.4f, 0.3f, 1.3f); // on the front line
    Mgr::Init();
    Before();
    EXPECT_EQ(Root(0)->modifier, nullptr);
    EXPECT_EQ(Root(1)->modifier, nullptr);
    EXPECT_EQ(Root(2)->modifier, nullptr);
    EXPECT_NE(Root(3)->modifier, nullptr);
    After();
    EXPECT_EQ(Root(3)->modifier, nullptr);
}

TEST_F(CarMirrorTest, TheModifierArrayGrowsWithTheFieldAndKeepsItsCapacity)
{
    HatTriangle flat;
    for (int i = 0; i < 3; ++i)
        MakeCar(i, &flat, Vec3(10.0f * i, 0, 0));
    FinishField();
    Mgr::Init();
    Before();
    After();
    EXPECT_EQ(Mgr::reflectorSet->views.modifiers.size(), 3u);
    // Takes one car out of the field, and FinishField rebuilds the list with two. The array keeps
    // its three entries, as it does not shrink with the field.
    Car(2).SetController(kControllerNone, false);
    FinishField();
    Before();
    After();
    EXPECT_EQ(Mgr::reflectorSet->views.modifiers.size(), 3u);
}

// ---- The reflection programs' constants ----

TEST_F(ReflectedViewsTest, TheVertexConstantsCarryBothTextureMatricesAndTheStrength)
{
    cubeView* main = MainView();
    main->SetPoseOffset(-3.0f, -1.5f, -7.0f, 0.1f, 0.2f, 0.3f);
    // The constants use the main view's transform and projection, so these have to be worked out
    // before SetVertexConstants reads them.
    main->Update(kViewUpdatePlanes | kViewUpdateProjection);
    cubeDirectX* dx = cubeEngine::GetDirectX();
    ASSERT_NE(dx, nullptr);
    cubeVertexShader shader;
    shader.constantFlags = 0x1000;

    // Off: success, and no register written.
    const float marker[4] = {7, 7, 7, 7};
    // Fills register 11 with 7s in the device's cache. A 7 still there afterwards shows that the
    // call wrote nothing, even though it returned 1.
    dx->SetVertexConstants(11, marker, 1);
    EXPECT_EQ(Mgr::SetVertexConstants(&shader, main, nullptr), 1);
    EXPECT_EQ(dx->GetVertexConstantCache()[11 * 4 + 3], 7.0f);

    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);
    Weather::dryLine = 0.5f;
    Mgr::Update();
    // Update has just given the track view its mirrored pose; this brings its transform up to
    // date, since both the constants and the expected matrix are made from it.
    Mgr::reflectorSet->views.trackView->Update(kViewUpdatePlanes);
    EXPECT_EQ(Mgr::SetVertexConstants(&shader, main, nullptr), 1);
    EXPECT_EQ(shader.constantFlags, 0x1000u);
    const float* c = dx->GetVertexConstantCache();
    EXPECT_EQ(c[11 * 4 + 0], 0.0f);
    // The fourth part of register 11 is the strength, 0.75 * 0.6 * 0.5 = 0.225 with the dry line
    // at a half.
    EXPECT_NEAR(c[11 * 4 + 3], 0.225f, 1e-6f);
    float expected[16];
    float inner[16];
    cubeMatrixRecord projection;
    std::memcpy(projection.matrix, main->projection.matrix, sizeof inner);
    // Registers 16 to 19 take a world point to its place in the track picture: the track view's
    // transform, the main view's projection and then the track matrix.
    cubeMath::MultiplyRecordMatrix(&projection, Mgr::trackMatrix.matrix, inner);
    cubeMath::MultiplyRecordMatrix(&Mgr::reflectorSet->views.trackView->transform, inner, expected);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(c[16 * 4 + k], expected[k], 1e-4f) << k;
    cubeMath::MultiplyRecordMatrix(&projection, Mgr::carsMatrix.matrix, inner);
    // Registers 20 to 23 do the same for the cars, but with the main view's own transform, as the
    // car view is not mirrored as a whole; each car is mirrored by its modifier.
    cubeMath::MultiplyRecordMatrix(&main->transform, inner, expected);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(c[20 * 4 + k], expected[k], 1e-4f) << k;

    // Reflection Effects 0 switches it off again.
    dx->SetVertexConstants(11, marker, 1);
    // Takes effect at once, with the set still there, because the setting is read on every call.
    gPlayerFile[pf::ReflectionEffects].Set(0);
    Mgr::SetVertexConstants(&shader, main, nullptr);
    EXPECT_EQ(dx->GetVertexConstantCache()[11 * 4 + 3], 7.0f);
}

// ---- Texture coordinates ----

class TextureCoordinatesTest : public ReflectedViewsTest {
protected:
    static float Lap(float z) { return z; }
};

TEST_F(TextureCoordinatesTest, AStraightGivesAcrossAndAlongCoordinates)
{
    Straight(61, 0.0f, &Lap);
    cubeInstance* reflect = Instance("RREFLECT00");
    // A 3 x 3 grid on the straight around lap distance 100, a large triangle reaching out
    // to x = 10, one beside it beyond every line, and one far away on its own.
    std::vector<std::array<float, 3>> points;
    // Three rows of three, so a vertex's number is row * 3 + column: 4 is the middle at (0, 100),
    // 3 and 5 are its neighbours at x = -2 and x = 2.
    for (float z : {95.0f, 100.0f, 105.0f})
        for (float x : {-2.0f, 0.0f, 2.0f})
            points.push_back({x, 0.0f, z});
    points.push_back({10.0f, 0.0f, 95.0f});  // 9
    points.push_back({10.0f, 0.0f, 105.0f}); // 10
    points.push_back({30.0f, 0.0f, 100.0f}); // 11
    points.push_back({40.0f, 0.0f, 100.0f}); // 12
    points.push_back({41.0f, 0.0f, 100.0f}); // 13
    points.push_back({40.0f, 0.0f, 101.0f}); // 14
    // The triangle 5, 9, 10 joins the wide points to the grid, and 9, 10, 11 joins the far vertex
    // 11 to them. The last triangle shares no vertex with the others.
    std::vector<uint16_t> indices = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7,
                                     5, 9, 10, 9, 10, 11, 12, 13, 14};
    cubeVertexGroup* section = Section(reflect, Material("RREFLECT_ROAD", 2), points, indices);
    // The section's vertices on the device already, as a loaded track's are.
    ASSERT_EQ(device_->PrepareGeometry(section->owner), 1);
    ASSERT_NE(section->vertexBuffer, nullptr);
    device_->UnlockPools(false); // uploaded, as at the first frame
    section->owner->flags |= kGeometryDeviceCurrent;
    plat::gfx::Device* layer = device_->GetAPIDevice();
    layer->RecordCalls(true);
    layer->ClearRecordedCalls();

    Mgr::Init();
    ASSERT_NE(Mgr::reflectorSet, nullptr);

    const float* centre = Coordinates(section, 4);
    // Across is 0.5 on the waypoint line and changes by a tenth for each metre: x = 2 gives 0.7, x
    // = -2 gives 0.3. Along is lap distance over piece length, about 0.483 at 100.
    EXPECT_NEAR(centre[2], 0.5f, 1e-4f);
    EXPECT_NEAR(centre[3], 100.0f / kPiece, 1e-4f);
    EXPECT_NEAR(Coordinates(section, 5)[2], 0.7f, 1e-4f);
    EXPECT_NEAR(Coordinates(section, 3)[2], 0.3f, 1e-4f);
    for (int n = 0; n < 15; ++n) {
        const float* c = Coordinates(section, n);
        // The third set comes straight from the world position, for every vertex alike, whether or
        // not a waypoint line covers it.
        EXPECT_NEAR(c[4], points[n][0] * 0.1f, 1e-5f) << n;
        EXPECT_NEAR(c[5], points[n][2] * 0.1f, 1e-5f) << n;
    }
    for (int n = 0; n <= 10; ++n) {
        EXPECT_FLOAT_EQ(Coordinates(section, n)[0], 0.2f) << n;
        EXPECT_FLOAT_EQ(Coordinates(section, n)[1], -111.11f) << n;
    }
    // Beyond the lines: across from the nearest waypoint, and the along value of its
    // processed neighbour.
    const float* beside = Coordinates(section, 11);
    EXPECT_FLOAT_EQ(beside[0], 0.3f);
    // 0.5 + 30 / 10 = 3.5 across. Along, vertex 11 lies at z = 100 but takes the value of vertex 9
    // at z = 95, about 0.459 and not 0.483.
    EXPECT_NEAR(beside[2], 3.5f, 1e-4f);
    EXPECT_NEAR(beside[3], Coordinates(section, 9)[3], 1e-6f);
    EXPECT_NEAR(beside[3], 95.0f / kPiece, 1e-4f);
    // On its own: no along value at all.
    EXPECT_FLOAT_EQ(Coordinates(section, 12)[0], 0.3f);
    // Vertices 12 to 14 share no triangle with a placed vertex, so there is no neighbour to take a
    // value from and this small one stays.
    EXPECT_FLOAT_EQ(Coordinates(section, 12)[3], 0.0001f);
    // The device gets the vertices again: its vertex buffer is uploaded anew.
    EXPECT_EQ(section->owner->flags & kGeometryDeviceCurrent, 0u);
    EXPECT_GE(layer->CountRecordedCalls("Unlock"), 1);
    layer->RecordCalls(false);
}

TEST_F(TextureCoordinatesTest, ASectionAcrossTheStartLineCountsBackFromIt)
{
    // Lap distance jumps at z = 0, from just under 4350 back to 0, as it does at a real start
    // line.
    Straight(41, -100.0f, [](float z) { return z < 0.0f ? z + kLap : z; });
    cubeVertexGroup* section =
        Section(Instance("RREFLECT00"), Material("RREFLECT_ROAD", 2),
                {{-2, 0, -10}, {2, 0, -10}, {-2, 0, 10}, {2, 0, 10}, {0, 0, -10}}, {0, 1, 2, 1, 3, 2, 0, 4, 2});
    Mgr::Init();
    // At z = -10 the lap distance is 4340, which would give about 20.95 next to 0.048 at z = 10,
    // and the texture would race through 21 pieces within one triangle. Counted back from the line
    // it is -0.048.
    EXPECT_NEAR(Coordinates(section, 4)[3], -10.0f / kPiece, 1e-4f);
    EXPECT_NEAR(Coordinates(section, 3)[3], 10.0f / kPiece, 1e-4f);
}

TEST_F(TextureCoordinatesTest, ALapShorterThanOnePieceIsOnePiece)
{
    Straight(31, 0.0f, &Lap);
    // Set after Straight, which puts in the full 4350. 150 m is less than one piece of about 207
    // m, so the whole lap becomes the piece and 60 m gives 60 / 150 = 0.4.
    AIDatabase::SetLapLength(150.0f);
    cubeVertexGroup* section = Section(Instance("RREFLECT00"), Material("RREFLECT_ROAD", 2),
                                       {{-2, 0, 50}, {2, 0, 50}, {0, 0, 60}}, {0, 1, 2});
    Mgr::Init();
    EXPECT_NEAR(Coordinates(section, 2)[3], 60.0f / 150.0f, 1e-4f);
    // A lap cut into no pieces at all would lead to a division by zero, which would show here as
    // an infinite or undefined coordinate.
    EXPECT_TRUE(std::isfinite(Coordinates(section, 0)[3]));
}

TEST_F(TextureCoordinatesTest, ASectionWithoutCoordinateSetsIsLeftAlone)
{
    Straight(31, 0.0f, &Lap);
    cubeVertexGroup* section = Section(Instance("RREFLECT00"), Material("RREFLECT_ROAD", 2),
                                       {{-2, 0, 50}, {2, 0, 50}, {0, 0, 60}}, {0, 1, 2});
    // Positions only, from the base stream.
    section->flags |= kGroupBaseStreamArray;
    section->baseStream = std::make_unique<uint8_t[]>(3 * kBaseStreamSize);
    std::memset(section->baseStream.get(), 0, 3 * kBaseStreamSize);
    // A copy of all the bytes, so that a write anywhere in the vertices is noticed and not just
    // one in the coordinates.
    const std::vector<uint8_t> before(section->vertices.get(), section->vertices.get() + 3 * kVertexSize64);
    Mgr::Init();
    EXPECT_EQ(std::vector<uint8_t>(section->vertices.get(), section->vertices.get() + 3 * kVertexSize64), before);
}

// The waypoint stands at x = 1 and points along +z, so x = 3 is on the positive side, x = -3 on
// the negative, and x = 1 on the line itself. Only the sign comes back, and the point's height, 9
// in the first call, plays no part.
TEST_F(ReflectedViewsTest, TheSideTestTellsTheSidesOfAWaypoint)
{
    Waypoint w;
    w.position = Vec3(1.0f, 0.0f, 1.0f);
    w.segmentVector = Vec3(0.0f, 0.0f, 5.0f);
    EXPECT_EQ(w.SideTest(Vec3(3.0f, 9.0f, 2.0f)), 1.0f);
    EXPECT_EQ(w.SideTest(Vec3(-3.0f, 0.0f, 2.0f)), -1.0f);
    EXPECT_EQ(w.SideTest(Vec3(1.0f, 0.0f, 7.0f)), 0.0f);
}

// One stage has room for the track picture alone, so that program reads one texture; from two to
// four stages it reads both. Outside 1 to 4 there is no program, and a caller has to be ready for
// null.
TEST_F(ReflectedViewsTest, TheReflectionShaderFitsTheStageCount)
{
    EXPECT_EQ(cubeEngine::FindReflectionShader(0), nullptr);
    ASSERT_NE(cubeEngine::FindReflectionShader(1), nullptr);
    EXPECT_EQ(cubeEngine::FindReflectionShader(1)->textures, 1);
    for (int stages : {2, 3, 4})
        EXPECT_EQ(cubeEngine::FindReflectionShader(stages)->textures, 2) << stages;
    EXPECT_EQ(cubeEngine::FindReflectionShader(5), nullptr);
}

} // namespace
