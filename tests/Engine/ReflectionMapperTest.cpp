// Reflection mappers: their views and reach for each kind, the cube render target, the
// refresh throttled by the interval, the range and the fixed mapper's single picture,
// what a refresh asks of the device, a lost device's empty target, the reflection stage
// of a bound material, and what scene files give them (sizes, rates, reflector lists).
// The mappers' timers read a counter the tests advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "SceneTestSupport.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::DeviceCall;
using testing_support::RecordingDisplayDevice;

// The mappers' clock: seconds the test sets.
int64_t gTicks = 0;
// How often the clock was read.
int64_t gReads = 0;
// One tick is a nanosecond, so a quarter of a second is 250,000,000 ticks.
constexpr int64_t kTicksPerSecond = 1000000000;
int64_t ReadTicks()
{
    // Counting here catches each read made through the scripted counter, whichever mapper or scene
    // asks.
    ++gReads;
    return gTicks;
}
int64_t TickFrequency() { return kTicksPerSecond; }
// The engine is handed the address of this object, so it has static lifetime and outlives each
// test's engine.
const HiResTimer::Counter kScriptedCounter{&ReadTicks, &TickFrequency};

// Adding 0.5 before the cast rounds to the nearest tick instead of cutting down, so that a step
// such as 0.25 cannot fall a tick short of an interval through rounding.
void AdvanceSeconds(double seconds) { gTicks += static_cast<int64_t>(seconds * double(kTicksPerSecond) + 0.5); }

// The mappers' counter is scripted for every test of this file.
void ScriptMapperClock()
{
    // Both fixtures call this before they make a scene, so the mappers start from tick 0. The read
    // count is not reset, so a test has to compare it before and after.
    gTicks = 0;
    cubeEngine::SetMapperCounter(&kScriptedCounter);
}

// The common stage is an 800 x 600 window, one active camera at the origin and an instance ROAD
// ten units away. ROAD is not a reflector until a test adds it to the scene's list, so each test
// decides whether a refresh has anything to draw.
class ReflectionMapperTest : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        ScriptMapperClock();
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        ASSERT_EQ(scene_->CreateView(&camera_, "CAMERA", 0), 0);
        camera_->SetActive(true);
        camera_->flags &= ~(kViewChildrenFirst | kViewChildrenAfter);
        // The viewport is given as fractions of the target, so 1.0 by 1.0 covers the whole 800 x
        // 600 back buffer.
        camera_->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, kViewportFractions);
        camera_->SetPoseOffset(0, 0, 0, 0, 0, 0);
        ASSERT_EQ(scene_->CreateEmptyInstance(&road_, "ROAD", 0), 0);
        road_->SetPosition(0.0f, 0.0f, 10.0f);
    }

    // A mapper of the scene without a target.
    cubeReflectionMapper* Mapper(int32_t kind = kMapperCubic, cubeInstance* tracking = nullptr, const char* name = "ENV")
    {
        // The 0 passed as the third argument leaves the target unmade; the tests see it appear
        // later. A failed creation records a test failure but does not stop the caller, which then
        // gets null.
        cubeReflectionMapper* mapper = nullptr;
        EXPECT_EQ(scene_->CreateReflectionMapper(name, kind, 0, tracking, &mapper), 0);
        return mapper;
    }

    // Places the camera's eye at the point.
    void CameraAt(float x, float y, float z) { camera_->SetPositionOffset(-x, -y, -z); }

    // The mapper's refreshes among the device's calls: the calls between each
    // ResetDrawLists (false) and its ResetDrawLists (true).
    std::vector<std::vector<DeviceCall>> Refreshes() const
    {
        // The calls are copied, so the result stays valid after the device's record is cleared.
        // Two mappers due in one frame give two entries, in the order they were drawn.
        std::vector<std::vector<DeviceCall>> out;
        bool open = false;
        for (const DeviceCall& call : device_->Calls()) {
            if (call.name == "ResetDrawLists") {
                if (call.ints.at(0) == 0) {
                    out.emplace_back();
                    open = true;
                } else {
                    open = false;
                }
                // The markers themselves are left out of the lists, and calls made while no
                // refresh is open are dropped.
                continue;
            }
            if (open)
                out.back().push_back(call);
        }
        return out;
    }

    // The views drawn by RenderScene within a refresh, in order.
    static std::vector<const void*> ViewsDrawn(const std::vector<DeviceCall>& refresh)
    {
        // The view is the second pointer recorded for RenderScene. Only its address is kept, which
        // is enough to compare with the mapper's views.
        std::vector<const void*> out;
        for (const DeviceCall& call : refresh)
            if (call.name == "RenderScene")
                out.push_back(call.pointers.at(1));
        return out;
    }

    // One call of every mapper's update with the camera, the device's record afresh.
    void UpdateAll()
    {
        // Clearing first means Refreshes reports this round alone. Tests that need an earlier
        // record, or a single mapper, call Update themselves.
        device_->ClearCalls();
        for (int m = 0; m < scene_->reflectionMappers.GetCount(); ++m)
            scene_->reflectionMappers.GetAt(m)->Update(scene_, camera_);
    }

    RecordingDisplayDevice* device_ = nullptr;
    cubeScene* scene_ = nullptr;
    cubeView* camera_ = nullptr;
    cubeInstance* road_ = nullptr;
};

// ---- Set-up ----

TEST_F(ReflectionMapperTest, EachKindGetsItsViewsFieldOfViewAndReach)
{
    struct Case {
        int32_t kind;
        std::vector<std::string> names;
        float nearClip, farClip, fov, reach, reachTolerance;
    };
    // The expected reach equals half the diagonal of the far plane: far distance times tan(fov /
    // 2) times the square root of 2. For the cubic kind that is 2000 * 1.0000934 * 1.41421 =
    // 2828.69. The nearly flat angle of the spherical kind gives 1000 * 11.4417 * 1.41421, about
    // 16181.
    const Case cases[] = {
        {kMapperSpherical, {"REFVIEW"}, 1.0f, 1000.0f, 2.967236f, 16180.96f, 0.5f},
        {kMapperCubic,
         {"REFVIEW00", "REFVIEW01", "REFVIEW02", "REFVIEW03", "REFVIEW04", "REFVIEW05"},
         0.3f,
         2000.0f,
         1.5708897f,
         2828.69f,
         0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        cubeReflectionMapper* mapper = Mapper(c.kind);
        ASSERT_NE(mapper->views, nullptr);
        ASSERT_EQ(mapper->viewCount, int(c.names.size()));
        // Masking with both kind bits shows that the asked kind is set and the other one is not.
        EXPECT_EQ(mapper->flags & (kMapperSpherical | kMapperCubic), uint32_t(c.kind));
        EXPECT_NEAR(mapper->reach, c.reach, c.reachTolerance);
        for (int i = 0; i < mapper->viewCount; ++i) {
            const cubeView& view = mapper->views[i];
            EXPECT_EQ(view.GetName(), c.names[size_t(i)]);
            EXPECT_EQ(view.scene, scene_);
            EXPECT_FLOAT_EQ(view.nearClip, c.nearClip);
            EXPECT_FLOAT_EQ(view.farClip, c.farClip);
            EXPECT_EQ(view.clearColor, 0x808080u);
            EXPECT_TRUE(view.IsActive());
            // The mapper's views carry neither the camera mark nor the shadow mark, although they
            // are active.
            EXPECT_EQ(view.flags & (kViewCamera | kViewShadows), 0u);
            EXPECT_FLOAT_EQ(view.fov[0], c.fov);
            EXPECT_FLOAT_EQ(view.fov[1], c.fov);
        }
        // The mapper's views are its own: the scene lists only its camera.
        EXPECT_EQ(scene_->views.GetCount(), 1);
    }
    // The spherical set-up touches its one view only: the camera keeps its angles.
    EXPECT_FLOAT_EQ(camera_->fov[0], 1.5708897f);
    EXPECT_FLOAT_EQ(camera_->fov[1], 1.3090748f);
}

TEST_F(ReflectionMapperTest, CubeFacesTakeTheirBaseOrientations)
{
    // A quarter turn is 1.5707963, so this angle is a hair wider. It is also the cubic field of
    // view, so neighbouring faces meet without a gap.
    const float q = 1.5708897f;
    // Faces 0 and 1 turn a quarter either way on the second angle, faces 2 and 3 on the first.
    // Face 4 is not turned and face 5 looks the opposite way, at twice the quarter turn.
    const float angles[6][3] = {{0, -q, 0}, {0, q, 0}, {q, 0, 0}, {-q, 0, 0}, {0, 0, 0}, {0, 2 * q, 0}};
    cubeReflectionMapper* mapper = Mapper();
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        float a[3];
        mapper->views[f].GetOrientation(&a[0], &a[1], &a[2]);
        for (int k = 0; k < 3; ++k) {
            // The base angles and the reported orientation agree here because this mapper follows
            // no instance.
            EXPECT_FLOAT_EQ(mapper->views[f].baseAngles[k], angles[f][k]);
            EXPECT_FLOAT_EQ(a[k], angles[f][k]);
        }
    }
}

TEST_F(ReflectionMapperTest, AnotherKindHasNoViewsAndNoUseForATarget)
{
    // Kind 5 gets no views. Creation still succeeds, and the mapper is listed like the others.
    cubeReflectionMapper* mapper = Mapper(5);
    EXPECT_EQ(mapper->views, nullptr);
    EXPECT_EQ(mapper->CreateTarget(false), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "No cubeView allocated - no use for a texture.");
    EXPECT_EQ(mapper->GetTexture(), nullptr);
    // Its refresh finds nothing to draw into.
    scene_->reflectors.PushBack(road_, false);
    // A reflector is present and the interval has passed, so the lack of views is what keeps the
    // refresh from starting.
    AdvanceSeconds(1.0);
    UpdateAll();
    EXPECT_TRUE(Refreshes().empty());
}

TEST_F(ReflectionMapperTest, SetupCanMakeTheTargetAtOnceAndFailsWithIt)
{
    cubeReflectionMapper* mapper = nullptr;
    // The 1 asks set-up to make the target straight away instead of leaving it to the first due
    // refresh.
    ASSERT_EQ(scene_->CreateReflectionMapper("NOW", kMapperCubic, 1, nullptr, &mapper), 0);
    ASSERT_NE(mapper->GetTexture(), nullptr);
    EXPECT_TRUE(mapper->flags & kMapperTargetCreated);

    device_->Fail("CreateSurfaceObjects");
    cubeReflectionMapper* failed = nullptr;
    // The count is taken before the failing creation, to show that the texture made for it does
    // not stay in the engine's list. The scene likewise keeps only the first mapper.
    const int before = cubeEngine::GetTextureList().GetCount();
    EXPECT_EQ(scene_->CreateReflectionMapper("LATER", kMapperCubic, 1, nullptr, &failed), -1);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(scene_->reflectionMappers.GetCount(), 1);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), before);
}

// ---- The target ----

TEST_F(ReflectionMapperTest, TheTargetIsAListedCubeRenderTargetOnEveryView)
{
    for (int32_t kind : {kMapperCubic, kMapperSpherical}) {
        SCOPED_TRACE(kind);
        cubeReflectionMapper* mapper = Mapper(kind);
        // The size has to be set before the target is made, since a later CreateTarget returns the
        // existing one unchanged.
        mapper->textureSize = 64;
        device_->ClearCalls();
        ASSERT_EQ(mapper->CreateTarget(false), 0) << cubeErrorTrack::GetText();
        cubeTexture* target = mapper->GetTexture();
        ASSERT_NE(target, nullptr);
        char expectedName[16];
        // The mapper's number is padded to three digits, so number 0 gives RMAP000TEX. That is ten
        // characters and fits the buffer with its terminator.
        std::snprintf(expectedName, sizeof expectedName, "RMAP%.3dTEX", mapper->number);
        EXPECT_STREQ(target->GetName(), expectedName);
        EXPECT_EQ(target->width, 64);
        EXPECT_EQ(target->height, 64);
        EXPECT_EQ(target->mipLevels, 1);
        // The mask asks for all of these bits to be set and leaves the remaining flags open.
        EXPECT_EQ(target->flags & 0x58u, 0x58u);
        EXPECT_EQ(target->creationFlags, 0x8002u);
        EXPECT_EQ(target->format, device_->GetRenderTargetFormat(1));
        EXPECT_NE(cubeEngine::GetTextureList().Find(target), nullptr);
        EXPECT_TRUE(mapper->flags & kMapperTargetCreated);
        for (int i = 0; i < mapper->viewCount; ++i) {
            // All views share one texture and differ only in the face they draw to, which is the
            // view's index. The spherical mapper's single view gets face 0.
            EXPECT_EQ(mapper->views[i].renderTarget, target);
            EXPECT_EQ(mapper->views[i].cubeFace, i);
        }
        // Once made, it is not made again.
        const int made = device_->CountOf("CreateSurfaceObjects");
        // One creation serves all six cube faces. Passing true on the later call does not force a
        // second one either.
        EXPECT_EQ(made, 1);
        EXPECT_EQ(mapper->CreateTarget(false), 0);
        EXPECT_EQ(mapper->CreateTarget(true), 0);
        EXPECT_EQ(device_->CountOf("CreateSurfaceObjects"), made);
        EXPECT_EQ(mapper->GetTexture(), target);
    }
    EXPECT_STREQ(scene_->reflectionMappers.GetAt(0)->GetTexture()->GetName(), "RMAP000TEX");
}

TEST_F(ReflectionMapperTest, ATargetThatCannotBeMadeIsFreedAndTriedAgainWhenDue)
{
    cubeReflectionMapper* mapper = Mapper();
    scene_->reflectors.PushBack(road_, false);
    const int listed = cubeEngine::GetTextureList().GetCount();
    // This failure does not last: the update further down asks for the surface again and gets it.
    device_->Fail("CreateSurfaceObjects", 1);
    EXPECT_EQ(mapper->CreateTarget(false), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error allocating reflection mapper target surface");
    EXPECT_EQ(mapper->GetTexture(), nullptr);
    EXPECT_FALSE(mapper->flags & kMapperTargetCreated);
    // The texture record made before the surface failed must be gone from the engine's list, and
    // no view may keep pointing at it. With the created mark clear, the next due refresh tries
    // again.
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), listed);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mapper->views[i].renderTarget, nullptr);

    // (The device's record is kept: its count of the failing call goes on.)
    AdvanceSeconds(1.0);
    mapper->Update(scene_, camera_);
    ASSERT_NE(mapper->GetTexture(), nullptr);
    EXPECT_EQ(Refreshes().size(), 1u);
}

TEST_F(ReflectionMapperTest, SizesTheRecordsRefuseFailAtEveryDueRefresh)
{
    scene_->reflectors.PushBack(road_, false);
    // Zero, a negative size, 48, which is no power of two, and 8192 are all refused. A later 16 is
    // accepted by the same mapper.
    for (int size : {0, -64, 48, 8192}) {
        SCOPED_TRACE(size);
        cubeReflectionMapper* mapper = Mapper();
        mapper->textureSize = size;
        // Two rounds show that one failure is not remembered as final: the creation is tried again
        // at each due time.
        for (int refresh = 0; refresh < 2; ++refresh) {
            AdvanceSeconds(1.0);
            // Without this the message of the first round could pass for one raised by the second.
            cubeErrorTrack::ClearError();
            mapper->Update(scene_, camera_);
            EXPECT_STREQ(cubeErrorTrack::GetText(), "Error allocating reflection mapper target surface");
            EXPECT_EQ(mapper->GetTexture(), nullptr);
            EXPECT_FALSE(mapper->flags & kMapperRefreshed);
        }
        // Correcting the size is enough to recover. The mapper needs no reset, because the size is
        // read afresh when the target is made.
        mapper->textureSize = 16;
        AdvanceSeconds(1.0);
        mapper->Update(scene_, camera_);
        ASSERT_NE(mapper->GetTexture(), nullptr);
        EXPECT_EQ(mapper->GetTexture()->width, 16);
    }
}

// ---- The refresh ----

TEST_F(ReflectionMapperTest, ARefreshIsDueOncePerIntervalAndDrawsEachFaceIntoItsOwnFace)
{
    cubeReflectionMapper* mapper = Mapper();
    scene_->reflectors.PushBack(road_, false);
    // The interval is one second unless changed. Half of it does nothing at all, not even the
    // making of the target; the second half completes it and brings both.
    AdvanceSeconds(0.5);
    UpdateAll();
    EXPECT_TRUE(device_->Calls().empty());
    EXPECT_EQ(mapper->GetTexture(), nullptr);

    AdvanceSeconds(0.5);
    UpdateAll();
    cubeTexture* target = mapper->GetTexture();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(mapper->flags & kMapperRefreshed);
    // The draw lists are emptied before and after, and nothing is drawn outside.
    std::vector<std::string> ends;
    for (const DeviceCall& call : device_->Calls())
        if (call.name == "ResetDrawLists")
            ends.push_back(std::to_string(call.ints.at(0)));
    EXPECT_EQ(ends, (std::vector<std::string>{"0", "1"}));
    const auto& all = device_->Calls();
    // Searching from the back finds the last emptying of the draw lists. The range from the end to
    // that point holds the calls made after it, and no scene may be among them.
    const auto last = std::find_if(all.rbegin(), all.rend(), [](const DeviceCall& c) { return c.name == "ResetDrawLists"; });
    EXPECT_TRUE(std::none_of(all.rbegin(), last, [](const DeviceCall& c) {
        return c.name == "RenderScene" || c.name == "DrawRenderLevel";
    })) << "a scene drawn after the draw lists were emptied";

    // Each face: its view takes the target at its face and its viewport, then one scene
    // pass with clearing on.
    const auto refreshes = Refreshes();
    ASSERT_EQ(refreshes.size(), 1u);
    const std::vector<DeviceCall>& calls = refreshes[0];
    // The position is kept from one face to the next, so each face's target and viewport must be
    // set after the previous face's scene pass. A setting from an earlier face cannot count for a
    // later one.
    size_t at = 0;
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const cubeView* view = &mapper->views[face];
        bool targetSet = false, viewportSet = false;
        // The walk stops at the next scene pass, so both settings have to come before it.
        for (; at < calls.size() && calls[at].name != "RenderScene"; ++at) {
            if (calls[at].name == "SetRenderTarget" && calls[at].pointers.at(1) == view && calls[at].pointers.at(0) == target)
                targetSet = true;
            if (calls[at].name == "SetViewport" && calls[at].pointers.at(0) == view)
                viewportSet = true;
        }
        ASSERT_LT(at, calls.size());
        EXPECT_TRUE(targetSet);
        EXPECT_TRUE(viewportSet);
        EXPECT_EQ(calls[at].pointers.at(1), view);
        EXPECT_EQ(calls[at].ints.at(0), 1);
        EXPECT_EQ(view->cubeFace, face);
        ++at;
    }
    // The loop above finds six passes in order; this makes sure that there is no seventh.
    EXPECT_EQ(ViewsDrawn(calls).size(), 6u);

    // The timer started again: half an interval later nothing is due.
    AdvanceSeconds(0.5);
    UpdateAll();
    EXPECT_TRUE(device_->Calls().empty());
}

// A refresh falls due on the mapper's own clock, between whatever else the frame draws:
// afterwards the device draws into the target, through the view and within the viewport
// it had before, so that screen sprites and text drawn next reach the screen and not the
// last cube face.
TEST_F(ReflectionMapperTest, ARefreshHandsTheDeviceBackAsItFoundIt)
{
    Mapper();
    scene_->reflectors.PushBack(road_, false);
    // The engine's device and the graphics layer below it each hold a current target, so both are
    // compared before and after the refresh.
    gfx::Device* layer = cubeEngine::GetDirectX()->GetAPIDevice();
    // The camera over part of the 800 x 600 screen, as a split or inset view would be.
    camera_->SetViewport(0.25f, 0.5f, 0.5f, 0.25f, kViewportFractions);
    // This puts the camera's target and viewport on the device, as in the middle of a frame. Half
    // of 800 and a quarter of 600 give the 400 x 150 expected below.
    camera_->Update(kViewUpdateTarget | kViewUpdateViewport);
    cubeSurface* const target = device_->GetRenderTarget();
    const gfx::Surface* const bound = layer->GetRenderTarget();
    // The viewport is copied by value, so the refresh cannot alter what the later checks compare
    // with.
    const gfx::Viewport viewport = layer->GetViewport();
    ASSERT_NE(bound, nullptr);
    // A surface that belongs to a texture has a container. None here means that the back buffer is
    // bound.
    ASSERT_EQ(bound->container, nullptr);
    ASSERT_EQ(viewport.width, 400);
    ASSERT_EQ(viewport.height, 150);

    AdvanceSeconds(1.0);
    UpdateAll();
    ASSERT_EQ(Refreshes().size(), 1u);
    EXPECT_EQ(device_->currentView, camera_);
    EXPECT_EQ(device_->GetRenderTarget(), target);
    EXPECT_EQ(layer->GetRenderTarget(), bound);
    const gfx::Viewport after = layer->GetViewport();
    EXPECT_EQ(after.x, viewport.x);
    EXPECT_EQ(after.y, viewport.y);
    EXPECT_EQ(after.width, viewport.width);
    EXPECT_EQ(after.height, viewport.height);
}

TEST_F(ReflectionMapperTest, TheLayerDrawsEachFaceIntoADifferentAttachment)
{
    cubeReflectionMapper* mapper = Mapper();
    // The target is made directly, without a due refresh, so that each view can be updated on its
    // own below.
    ASSERT_EQ(mapper->CreateTarget(false), 0);
    gfx::Device* layer = cubeEngine::GetDirectX()->GetAPIDevice();
    std::vector<int> faces;
    const gfx::Texture* container = nullptr;
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        mapper->views[face].Update(kViewUpdateTarget);
        const gfx::Surface* bound = layer->GetRenderTarget();
        ASSERT_NE(bound, nullptr);
        ASSERT_NE(bound->container, nullptr);
        // From the second face on, the bound surface must belong to the same texture as the one
        // before.
        if (container) {
            EXPECT_EQ(bound->container, container);
        }
        container = bound->container;
        // The layer may number the faces in its own order. What matters is that no two views draw
        // to the same one.
        EXPECT_EQ(std::count(faces.begin(), faces.end(), bound->face), 0);
        faces.push_back(bound->face);
    }
    // The camera's back buffer comes back after the faces.
    camera_->Update(kViewUpdateTarget);
    EXPECT_EQ(layer->GetRenderTarget()->container, nullptr);
}

TEST_F(ReflectionMapperTest, ASphericalMapperDrawsOneFace)
{
    cubeReflectionMapper* mapper = Mapper(kMapperSpherical);
    scene_->reflectors.PushBack(road_, false);
    AdvanceSeconds(1.0);
    UpdateAll();
    const auto refreshes = Refreshes();
    ASSERT_EQ(refreshes.size(), 1u);
    // Comparing the whole list checks both that the single view was drawn and that nothing else
    // was.
    EXPECT_EQ(ViewsDrawn(refreshes[0]), (std::vector<const void*>{&mapper->views[0]}));
    EXPECT_EQ(mapper->views[0].cubeFace, 0);
}

TEST_F(ReflectionMapperTest, EveryFaceStandsAtTheTrackedInstance)
{
    cubeInstance* car = nullptr;
    // The moveable flag decides how the mapper treats the instance: one that can move is redrawn
    // at every interval, while a static one gets a single picture.
    ASSERT_EQ(scene_->CreateEmptyInstance(&car, "CAR", kInstanceMoveable), 0);
    car->SetPosition(5.0f, 0.0f, 7.0f);
    cubeReflectionMapper* mapper = Mapper(kMapperCubic, car);
    EXPECT_TRUE(mapper->flags & kMapperTrackingMoveable);
    scene_->reflectors.PushBack(road_, false);
    AdvanceSeconds(1.0);
    UpdateAll();
    ASSERT_EQ(Refreshes().size(), 1u);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        float p[3];
        mapper->views[face].GetPosition(&p[0], &p[1], &p[2]);
        // A view stores its position negated, as CameraAt also does. The instance at (5, 0, 7)
        // therefore gives -5, 0, -7 on every face.
        EXPECT_FLOAT_EQ(p[0], -5.0f);
        EXPECT_FLOAT_EQ(p[1], 0.0f);
        EXPECT_FLOAT_EQ(p[2], -7.0f);
    }
    // It follows the instance at its next refresh.
    car->SetPosition(-3.0f, 1.0f, 2.0f);
    // A full interval must pass before the new place is taken over. Face 5 is checked on behalf of
    // the others.
    AdvanceSeconds(1.0);
    UpdateAll();
    float p[3];
    mapper->views[5].GetPosition(&p[0], &p[1], &p[2]);
    EXPECT_FLOAT_EQ(p[0], 3.0f);
    EXPECT_FLOAT_EQ(p[2], -2.0f);
}

TEST_F(ReflectionMapperTest, AFixedMapperDrawsOnceUnlessAskedToRefresh)
{
    cubeInstance* post = nullptr;
    ASSERT_EQ(scene_->CreateEmptyInstance(&post, "POST", 0), 0);
    struct Case {
        const char* what;
        cubeInstance* tracking;
        uint32_t extraFlags;
        int refreshes;
    };
    // Five intervals pass in each case. A mapper that stands still draws in the first one only,
    // whereas the refresh flag makes it draw in all five.
    const Case cases[] = {
        {"no tracking instance", nullptr, 0, 1},
        {"a static tracking instance", post, 0, 1},
        {"refreshing when static", nullptr, kMapperRefreshWhenStatic, 5},
    };
    scene_->reflectors.PushBack(road_, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cubeReflectionMapper* mapper = Mapper(kMapperCubic, c.tracking);
        mapper->flags |= c.extraFlags;
        int drawn = 0;
        for (int n = 0; n < 5; ++n) {
            // The camera passes by again and again.
            CameraAt(float(n % 2) * 50.0f, 0.0f, 0.0f);
            // The camera swaps between 0 and 50 units from the origin, both within the default
            // range of 100. Range therefore plays no part in the counts.
            AdvanceSeconds(1.0);
            device_->ClearCalls();
            // Only this case's mapper is updated, so mappers left in the scene by earlier cases
            // add nothing to the count.
            mapper->Update(scene_, camera_);
            drawn += int(Refreshes().size());
        }
        EXPECT_EQ(drawn, c.refreshes);
    }
}

TEST_F(ReflectionMapperTest, ACameraOutOfRangeIsNotedAndTheMapperDrawsWhenItIsBack)
{
    cubeReflectionMapper* mapper = Mapper();
    mapper->flags |= kMapperRefreshWhenStatic;
    scene_->reflectors.PushBack(road_, false);
    // The mapper stands at the origin with its default range of 100, so the camera at 150 is out
    // of reach.
    CameraAt(150.0f, 0.0f, 0.0f);
    AdvanceSeconds(1.0);
    UpdateAll();
    EXPECT_TRUE(Refreshes().empty());
    EXPECT_TRUE(mapper->flags & kMapperOutOfRange);
    EXPECT_EQ(mapper->GetTexture(), nullptr);

    // Back within range: nothing until the next interval, then a refresh; the mark stays.
    CameraAt(60.0f, 0.0f, 80.0f);
    // The point (60, 0, 80) lies exactly 100 units away, since 3600 + 6400 = 10000, and the limit
    // itself counts as within range. The missed turn restarted the timer, so half a second is too
    // short and a full second is needed.
    AdvanceSeconds(0.5);
    UpdateAll();
    EXPECT_TRUE(Refreshes().empty());
    AdvanceSeconds(0.5);
    UpdateAll();
    EXPECT_EQ(Refreshes().size(), 1u);
    EXPECT_TRUE(mapper->flags & kMapperOutOfRange);
}

TEST_F(ReflectionMapperTest, WithoutReflectorsNothingIsDrawnUnlessTheSceneHasDefaults)
{
    cubeReflectionMapper* mapper = Mapper();
    mapper->flags |= kMapperRefreshWhenStatic;
    // Three intervals pass with both reflector lists empty. The mapper leaves the device alone
    // each time and does not even make its target.
    for (int n = 0; n < 3; ++n) {
        AdvanceSeconds(1.0);
        UpdateAll();
    }
    EXPECT_TRUE(device_->Calls().empty());
    EXPECT_EQ(mapper->GetTexture(), nullptr);
    EXPECT_FALSE(mapper->flags & kMapperRefreshed);

    // The scene's defaults are drawn, the road once per face.
    scene_->reflectors.PushBack(road_, false);
    AdvanceSeconds(1.0);
    UpdateAll();
    EXPECT_EQ(Refreshes().size(), 1u);
    EXPECT_NE(mapper->GetTexture(), nullptr);
    // One road tested for each of six faces gives at least six.
    EXPECT_GE(scene_->renderCounts.instancesTested, 6);

    // The mapper's own reflectors take the place of the defaults.
    cubeInstance* wall = nullptr;
    ASSERT_EQ(scene_->CreateEmptyInstance(&wall, "WALL", 0), 0);
    ASSERT_EQ(mapper->AddReflector("WALL", scene_), 0);
    // The counts are reset so that the next frame stands alone. If the wall were drawn in addition
    // to the default road the total would be 12, so 6 shows that the mapper's own list replaces
    // the defaults.
    scene_->renderCounts = cubeRenderCounts{};
    AdvanceSeconds(1.0);
    UpdateAll();
    EXPECT_EQ(Refreshes().size(), 1u);
    EXPECT_EQ(scene_->renderCounts.instancesTested, 6);
}

TEST_F(ReflectionMapperTest, TwoMappersDueTogetherDrawOnlyTheirOwnFaces)
{
    cubeInstance* car = nullptr;
    ASSERT_EQ(scene_->CreateEmptyInstance(&car, "CAR", kInstanceMoveable), 0);
    cubeReflectionMapper* first = Mapper(kMapperCubic, car, "ENV");
    cubeReflectionMapper* second = Mapper(kMapperSpherical, car, "ENV2");
    scene_->reflectors.PushBack(road_, false);
    AdvanceSeconds(1.0);
    device_->ClearCalls();
    // Rendering the scene runs the mappers' updates as part of the frame, so their order relative
    // to the camera can be checked as well.
    ASSERT_EQ(scene_->Render(0), 0);
    const auto refreshes = Refreshes();
    ASSERT_EQ(refreshes.size(), 2u);
    std::vector<const void*> firstViews, secondViews{&second->views[0]};
    for (int i = 0; i < 6; ++i)
        firstViews.push_back(&first->views[i]);
    EXPECT_EQ(ViewsDrawn(refreshes[0]), firstViews);
    EXPECT_EQ(ViewsDrawn(refreshes[1]), secondViews);
    // The camera is drawn after the maps, into the back buffer.
    const auto scenes = device_->CallsOf("RenderScene");
    // Six cube faces, one spherical view and the camera make eight passes.
    ASSERT_EQ(scenes.size(), 8u);
    EXPECT_EQ(scenes.back().pointers.at(1), camera_);
}

// A scene's frame reads the mappers' clock once, however many mappers and views it
// has, and what falls due is the same as when each mapper read it for each view: every
// tracking mapper draws once per interval, in the first view's turn, and not in the
// second's.
TEST_F(ReflectionMapperTest, AFrameReadsTheMappersClockOnceForAllMappersAndViews)
{
    cubeInstance* car = nullptr;
    ASSERT_EQ(scene_->CreateEmptyInstance(&car, "CAR", kInstanceMoveable), 0);
    constexpr int kMappers = 5;
    for (int m = 0; m < kMappers; ++m)
        Mapper(kMapperSpherical, car, ("ENV" + std::to_string(m)).c_str());
    scene_->reflectors.PushBack(road_, false);
    // A second active view gives each mapper a second turn within the same frame, which must
    // neither read the clock again nor draw again.
    cubeView* mirror = nullptr;
    ASSERT_EQ(scene_->CreateView(&mirror, "MIRROR", 0), 0);
    mirror->SetActive(true);
    mirror->flags &= ~(kViewChildrenFirst | kViewChildrenAfter);
    mirror->SetViewport(0.0f, 0.0f, 0.5f, 0.5f, kViewportFractions);
    ASSERT_EQ(scene_->views.GetCount(), 2);

    // Per frame: the seconds the clock moves on, and the refreshes that fall due.
    const struct {
        double seconds;
        // The elapsed time adds up between refreshes: 0.25 + 0.0 + 0.75 reaches the interval in
        // the fifth frame. The last step of three seconds still brings one refresh per mapper, so
        // missed intervals are not made up.
        size_t refreshes;
    } frames[] = {{0.5, 0}, {0.5, kMappers}, {0.25, 0}, {0.0, 0}, {0.75, kMappers}, {3.0, kMappers}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.seconds);
        AdvanceSeconds(frame.seconds);
        device_->ClearCalls();
        // The reads are compared as a difference because the counter is never set back between
        // frames or tests.
        const int64_t readsBefore = gReads;
        ASSERT_EQ(scene_->Render(0), 0);
        EXPECT_EQ(gReads - readsBefore, 1);
        EXPECT_EQ(Refreshes().size(), frame.refreshes);
    }
}

// ---- A lost device ----

TEST_F(ReflectionMapperTest, AFixedMapperDrawsAgainOnceAfterALostDevice)
{
    cubeReflectionMapper* mapper = Mapper();
    scene_->reflectors.PushBack(road_, false);
    AdvanceSeconds(1.0);
    UpdateAll();
    ASSERT_EQ(Refreshes().size(), 1u);
    cubeTexture* target = mapper->GetTexture();
    // Drawing into the target sets this mark, which tells a picture that is there from an empty
    // surface.
    EXPECT_TRUE(target->flags & kSurfaceChanged);

    // The loss shows itself in Present, which returns -2. The texture record survives it with the
    // same address, so bindings to it remain valid, but the mark is cleared because the picture is
    // gone.
    gfx::ForceDeviceLoss(0, gfx::kOk);
    ASSERT_EQ(cubeEngine::GetDirectX()->Present(), -2);
    EXPECT_EQ(mapper->GetTexture(), target);
    EXPECT_FALSE(target->flags & kSurfaceChanged);

    // Sampling the empty target does not make its picture current.
    ASSERT_EQ(cubeEngine::GetDevice()->EnsureTextureResident(target), 1);
    EXPECT_FALSE(target->flags & kSurfaceChanged);

    // A fixed mapper normally draws once. The cleared mark earns it one more picture in the first
    // interval, and the three that follow must add nothing, so the total stays at 1.
    int drawn = 0;
    for (int n = 0; n < 4; ++n) {
        AdvanceSeconds(1.0);
        UpdateAll();
        drawn += int(Refreshes().size());
        if (n == 0) {
            EXPECT_EQ(drawn, 1);
        }
    }
    EXPECT_EQ(drawn, 1);
}

// ---- Release ----

TEST_F(ReflectionMapperTest, ReleaseFreesTheTargetAndTheViews)
{
    cubeReflectionMapper* mapper = Mapper();
    // The number of listed textures before the target exists is the level to return to, both after
    // Release and after the scene is destroyed.
    const int listed = cubeEngine::GetTextureList().GetCount();
    ASSERT_EQ(mapper->CreateTarget(false), 0);
    cubeTexture* target = mapper->GetTexture();
    // Binding face 3 makes the target the device's current one, so that Release has to deal with a
    // texture still in use.
    mapper->views[3].Update(kViewUpdateTarget);
    EXPECT_EQ(cubeEngine::GetDevice()->GetRenderTarget(), target);
    mapper->Release();
    EXPECT_EQ(mapper->GetTexture(), nullptr);
    EXPECT_EQ(mapper->views, nullptr);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), listed);
    EXPECT_EQ(cubeEngine::GetTextureList().Find(target), nullptr);
    // The device no longer names the freed record as its target.
    EXPECT_NE(cubeEngine::GetDevice()->GetRenderTarget(), target);

    // A scene destroyed with drawn mappers leaves no texture behind.
    for (int32_t kind : {kMapperCubic, kMapperSpherical})
        Mapper(kind)->textureSize = 32;
    scene_->reflectors.PushBack(road_, false);
    AdvanceSeconds(1.0);
    ASSERT_EQ(scene_->Render(0), 0);
    // Each of the two new mappers lists one texture. The released mapper has no views left and
    // adds none, although it still belongs to the scene.
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), listed + 2);
    ASSERT_EQ(cubeEngine::DestroyScene(scene_), 0);
    // The scene has been destroyed, so the fixture's pointer must not be used again.
    scene_ = nullptr;
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), listed);
}

TEST_F(ReflectionMapperTest, ADestroyedInstanceIsNoLongerFollowedOrDrawn)
{
    cubeInstance* car = nullptr;
    ASSERT_EQ(scene_->CreateEmptyInstance(&car, "CAR", kInstanceMoveable), 0);
    cubeReflectionMapper* mapper = Mapper(kMapperCubic, car);
    ASSERT_EQ(mapper->AddReflector("CAR", scene_), 0);
    // The car is now known in three places: as the tracked instance, in the mapper's own reflector
    // list and in the scene's defaults. Destroying it has to clear all three, or the next update
    // would follow a dangling pointer.
    scene_->reflectors.PushBack(car, false);
    ASSERT_EQ(scene_->DestroyInstance(car), 0);
    EXPECT_EQ(mapper->tracking, nullptr);
    EXPECT_FALSE(mapper->flags & kMapperTrackingMoveable);
    EXPECT_EQ(mapper->reflectorList.GetCount(), 0);
    EXPECT_EQ(scene_->reflectors.GetCount(), 0);
    // With both lists empty after the destruction, the due refresh finds nothing to draw.
    AdvanceSeconds(1.0);
    UpdateAll();
    EXPECT_TRUE(Refreshes().empty());
}

// ---- Materials ----

TEST_F(ReflectionMapperTest, AReflectionStageShowsTheBoundMappersTarget)
{
    cubeMaterial* material = nullptr;
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("CHROME", &material, 0, kStageReflectionMap, "env.dds"), 0);
    // The stage gives no texture until two things hold: a mapper is bound, and that mapper has
    // made its target. The checks go through these states one at a time.
    EXPECT_EQ(material->GetStageTexture(nullptr, 0), nullptr);
    cubeReflectionMapper* mapper = Mapper();
    material->BindReflectionMap(mapper);
    EXPECT_EQ(material->GetStageTexture(nullptr, 0), nullptr);
    ASSERT_EQ(mapper->CreateTarget(false), 0);
    // The target was made after the binding and is still found, so the stage asks the mapper at
    // each call and does not keep a texture from the time of binding.
    EXPECT_EQ(material->GetStageTexture(nullptr, 0), mapper->GetTexture());
    // A stage of another kind keeps its own texture.
    cubeMaterial* plain = nullptr;
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("PLAIN", &plain, 0, 0, "plain.dds"), 0);
    // The mapper can be bound to this material too, but its stage kind decides that the binding is
    // not used for it.
    plain->BindReflectionMap(mapper);
    EXPECT_EQ(plain->GetStageTexture(nullptr, 0), plain->stages[0].texture);
}

// ---- Scene files ----

class ReflectionMapperFileTest : public scene_testing::SceneTest {
protected:
    // The clock is scripted before the scene is made, as in the other fixture. The small mesh file
    // must exist before a load, because the instances in the scene texts name box.ymk.
    void SetUp() override
    {
        SceneTest::SetUp();
        ScriptMapperClock();
        WriteMesh("box.ymk", scene_testing::PointsMesh("BOX", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
        scene_ = NewScene();
        ASSERT_EQ(scene_->CreateView(&camera_, "CAMERA", 0), 0);
        camera_->SetActive(true);
    }

    int Load(const std::string& name, const std::string& text)
    {
        // Loading goes into the same scene each time, so a second load adds to what the first one
        // made. The binding test relies on this to get two mappers with one name.
        WriteFile(name, text);
        return scene_->Load(name.c_str(), 0, 0);
    }

    std::vector<std::string> DefaultReflectors() const
    {
        // The names are copied, so a list taken earlier does not depend on instances that are
        // destroyed later.
        std::vector<std::string> out;
        for (int i = 0; i < scene_->reflectors.GetCount(); ++i)
            out.push_back(scene_->reflectors.GetAt(i)->GetName());
        return out;
    }

    tarn::cubeScene* scene_ = nullptr;
    tarn::cubeView* camera_ = nullptr;
};

TEST_F(ReflectionMapperFileTest, InstancesMarkedReflectListInReadingOrder)
{
    // The names are written in lower case here and come back in capitals, which is how the lookup
    // below asks for them.
    ASSERT_EQ(Load("a.scn", "INSTANCE=(road)\n{\nMESHFILE=(box.ymk) REFLECT=(TRUE)\n}\n"
                            "INSTANCE=(sky)\n{\nMESHFILE=(box.ymk)\n}\n"
                            "INSTANCE=(stand)\n{\nMESHFILE=(box.ymk) REFLECT=(TRUE)\nINSTANCE=(roof)\n{\n"
                            "MESHFILE=(box.ymk) REFLECT=(TRUE)\n}\n}\n"
                            "INSTANCE=(wall)\n{\nMESHFILE=(box.ymk) REFLECT=(TRUE)\nMESHFILE=(box.ymk) REFLECT=(NO)\n}\n"
                            "INSTANCE=(grass)\n{\nMESHFILE=(box.ymk) REFLECT=(TRUE)\n}\n"),
              0)
        << cubeErrorTrack::GetText();
    // The nested instance's block ends first; "NO" takes the wall out again.
    EXPECT_EQ(DefaultReflectors(), (std::vector<std::string>{"ROAD", "ROOF", "STAND", "GRASS"}));
    // The roof is nested in the stand, so destroying the stand removes both from the list.
    ASSERT_EQ(scene_->DestroyInstance(scene_->FindInstance("STAND")), 0);
    EXPECT_EQ(DefaultReflectors(), (std::vector<std::string>{"ROAD", "GRASS"}));
    ASSERT_EQ(scene_->Unload(), 0);
    EXPECT_TRUE(DefaultReflectors().empty());
}

TEST_F(ReflectionMapperFileTest, BlockValuesReachTheFirstRefresh)
{
    // 1e39 is beyond the largest float, about 3.4e38, and negative intervals or ranges are
    // refused. Those two mappers keep the defaults of 1 second and 100 units, while the first
    // takes 0.25 and 5000 from its block.
    ASSERT_EQ(Load("a.scn", "INSTANCE=(road)\n{\nMESHFILE=(box.ymk) REFLECT=(TRUE)\n}\n"
                            "REFLECTIONMAPPER=(env)\n{\nTYPE=(CUBIC)\nTEXTURESIZE=(32)\nUPDATERATE=(0.25)\n"
                            "STATICSWITCH=(5000)\n}\n"
                            "REFLECTIONMAPPER=(huge)\n{\nTYPE=(CUBIC)\nUPDATERATE=(1e39)\nSTATICSWITCH=(1e39)\n}\n"
                            "REFLECTIONMAPPER=(below)\n{\nTYPE=(CUBIC)\nUPDATERATE=(-1)\nSTATICSWITCH=(-1e39)\n}\n"),
              0)
        << cubeErrorTrack::GetText();
    ASSERT_EQ(scene_->reflectionMappers.GetCount(), 3);
    cubeReflectionMapper* env = scene_->reflectionMappers.GetAt(0);
    EXPECT_FLOAT_EQ(env->updateInterval, 0.25f);
    EXPECT_FLOAT_EQ(env->range, 5000.0f);
    for (int m = 1; m < 3; ++m) {
        SCOPED_TRACE(m);
        EXPECT_FLOAT_EQ(scene_->reflectionMappers.GetAt(m)->updateInterval, 1.0f);
        EXPECT_FLOAT_EQ(scene_->reflectionMappers.GetAt(m)->range, 100.0f);
    }
    // Values no text gives (the reader reads a word as 0) keep what is there too.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.5f}) {
        // The setters refuse NaN, infinity and negative numbers by leaving the old value. NaN
        // needs care in such a check, because every ordering comparison with it is false.
        cubeReflectionMapper* odd = scene_->reflectionMappers.GetAt(1);
        odd->SetUpdateInterval(bad);
        odd->SetRange(bad);
        EXPECT_FLOAT_EQ(odd->updateInterval, 1.0f);
        EXPECT_FLOAT_EQ(odd->range, 100.0f);
    }
    EXPECT_EQ(env->GetTexture(), nullptr);
    // A quarter of a second is enough only if the interval from the file is in force; with the
    // default of one second no target would exist yet. Its size then shows that TEXTURESIZE
    // arrived before the target was made.
    AdvanceSeconds(0.25);
    ASSERT_EQ(scene_->Render(0), 0);
    ASSERT_NE(env->GetTexture(), nullptr);
    EXPECT_EQ(env->GetTexture()->width, 32);
    EXPECT_EQ(env->GetTexture()->height, 32);
}

TEST_F(ReflectionMapperFileTest, AMaterialBindsToTheMapperItsOwnLoadMade)
{
    // This load ends before the material exists, so its mapper cannot have been bound to it.
    ASSERT_EQ(Load("first.scn", "REFLECTIONMAPPER=(ENV)\n{\nTYPE=(CUBIC)\n}\n"), 0);
    cubeMaterial* paint = nullptr;
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("PAINT", &paint, 0, kStageReflectionMap, "env.dds"), 0);
    // The name in the material is what the next load matches against its mappers. Writing it with
    // the size of the field keeps it terminated.
    std::snprintf(paint->reflectionMapName, sizeof paint->reflectionMapName, "ENV");
    ASSERT_EQ(Load("second.scn", "REFLECTIONMAPPER=(ENV)\n{\nTYPE=(CUBIC)\n}\n"), 0);
    ASSERT_EQ(scene_->reflectionMappers.GetCount(), 2);
    // Two mappers are now called ENV. The material takes the one at index 1, made by the load that
    // bound it, and not the first with that name in the scene.
    EXPECT_EQ(paint->reflectionMap, scene_->reflectionMappers.GetAt(1));
    // A material already bound stays with its mapper.
    ASSERT_EQ(Load("third.scn", "REFLECTIONMAPPER=(ENV)\n{\nTYPE=(CUBIC)\n}\n"), 0);
    EXPECT_EQ(paint->reflectionMap, scene_->reflectionMappers.GetAt(1));
}

} // namespace
