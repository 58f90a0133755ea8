// A scene's frame: nested views and the order of a view's steps and callbacks, the static
// grid, the texture-animation timers, lights carried by instances, the change bits, and a
// steady frame that allocates nothing.
#include <gtest/gtest.h>

#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeStaticGrid.h"
#include "SceneDrawSupport.h"
#include "support/AllocationCounter.h"

namespace {

using namespace tarn;
using scene_drawing::SceneDrawTest;

// What the callbacks saw: which view, with which user value, after how many device calls.
struct Seen {
    std::string what;
    const void* argument;
    size_t callsBefore;
};
std::vector<Seen>* gSeen = nullptr;
const testing_support::RecordingDevice* gDevice = nullptr;

void NotePre(cubeView* view, void* argument)
{
    gSeen->push_back({std::string("pre ") + view->GetName(), argument, gDevice->Calls().size()});
}
void NotePost(cubeView* view, void* argument)
{
    gSeen->push_back({std::string("post ") + view->GetName(), argument, gDevice->Calls().size()});
}

class SceneRenderTest : public SceneDrawTest {
protected:
    void SetUp() override
    {
        SceneDrawTest::SetUp();
        gSeen = &seen_;
        gDevice = device_;
    }
    void TearDown() override
    {
        gSeen = nullptr;
        gDevice = nullptr;
        SceneDrawTest::TearDown();
    }
    void Watch(cubeView* view, void* pre, void* post)
    {
        view->SetRenderCallback(&NotePre, pre);
        view->SetPostRenderCallback(&NotePost, post);
    }
    std::vector<std::string> Order() const
    {
        std::vector<std::string> out;
        for (const Seen& s : seen_)
            out.push_back(s.what);
        return out;
    }
    // The names of the device calls from index first on.
    std::vector<std::string> CallsFrom(size_t first) const
    {
        std::vector<std::string> out;
        for (size_t i = first; i < device_->Calls().size(); ++i)
            out.push_back(device_->Calls()[i].name);
        return out;
    }

    std::vector<Seen> seen_;
};

TEST_F(SceneRenderTest, NestedViewsDrawBeforeOrAfterTheirParentAsItsFlagsSay)
{
    struct Case {
        uint32_t parentFlags;
        bool parentActive;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {kViewChildrenFirst, false, {"pre CHILD", "post CHILD"}},
        {kViewChildrenAfter, false, {}},
        {kViewChildrenFirst, true, {"pre CHILD", "post CHILD", "pre CAMERA", "post CAMERA"}},
        {kViewChildrenAfter, true, {"pre CAMERA", "post CAMERA", "pre CHILD", "post CHILD"}},
        {0, true, {"pre CAMERA", "post CAMERA"}},
    };
    cubeView* child = NewView("CHILD");
    view_->AddChildView(child);
    Watch(view_, nullptr, nullptr);
    Watch(child, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentFlags);
        view_->flags = (view_->flags & ~(kViewChildrenFirst | kViewChildrenAfter)) | c.parentFlags;
        view_->SetActive(c.parentActive);
        seen_.clear();
        Frame();
        EXPECT_EQ(Order(), c.order);
    }
}

TEST_F(SceneRenderTest, AViewCullsThenSetsTheDeviceUpDrawsAndRestoresAfterItsNestedViews)
{
    cubeView* child = NewView("CHILD");
    view_->AddChildView(child);
    view_->flags |= kViewChildrenAfter;
    int pre = 0;
    int post = 0;
    Watch(view_, &pre, &post);
    AddGeometry(Place("BOX", 0.0f, 0.0f, 20.0f), 1);
    Frame();

    ASSERT_GE(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].argument, &pre);
    EXPECT_EQ(seen_[1].argument, &post);
    // Nothing reaches the device before the pre-render callback; between the two come
    // the queued section, the view's target, viewport and matrices (0x118), then the
    // device's scene pass drawing every level.
    EXPECT_EQ(seen_[0].callsBefore, 0u);
    std::vector<std::string> between;
    for (size_t i = 0; i < seen_[1].callsBefore; ++i)
        between.push_back(device_->Calls()[i].name);
    const std::vector<std::string> expected = {
        "PrepareGeometry", "SetRenderTarget", "SetViewport",     "SetTransform",    "SetTransform",
        "SetTransform",    "RenderScene",     "DrawRenderLevel", "DrawRenderLevel", "DrawRenderLevel",
        "DrawRenderLevel", "DrawRenderLevel", "DrawRenderLevel", "DrawRenderLevel"};
    // The plain device binds its shaders inside the levels: only the level calls count.
    std::vector<std::string> filtered;
    for (const std::string& name : between)
        if (name != "SetShader" && name != "ApplyRenderFlags")
            filtered.push_back(name);
    EXPECT_EQ(filtered, expected);

    // After the nested view the parent's whole state (0x11e) goes to the device again.
    const std::vector<std::string> tail = CallsFrom(device_->Calls().size() - 5);
    EXPECT_EQ(tail, (std::vector<std::string>{"SetRenderTarget", "SetViewport", "SetTransform", "SetTransform",
                                              "SetTransform"}));
    for (size_t i = device_->Calls().size() - 5; i < device_->Calls().size(); ++i) {
        if (device_->Calls()[i].name != "SetTransform") {
            EXPECT_EQ(device_->Calls()[i].pointers.back(), view_) << device_->Calls()[i].name;
        }
    }
}

// ---- The static grid ----

class SceneGridTest : public SceneRenderTest {
protected:
    cubeInstance* PlaceStatic(const char* name, const std::vector<std::array<float, 3>>& points)
    {
        const std::string file = std::string(name) + ".ymk";
        WriteMesh(file, scene_testing::PointsMesh(name, points));
        cubeInstance* instance = nullptr;
        EXPECT_EQ(scene_->CreateInstance(&instance, name, file.c_str(), 0), 0);
        return instance;
    }
};

TEST_F(SceneGridTest, StaticInstancesGoThroughTheGridOncePerViewUnlessTheViewSkipsThem)
{
    scene_->flags |= kSceneStaticGrid;
    cubeInstance* ahead = PlaceStatic("AHEAD", {{{-5, 0, 20}, {5, 0, 20}, {0, 5, 30}}});
    PlaceStatic("CORNER", {{{40, 0, 60}}});
    scene_->PrepareForDevice(true, false);
    ASSERT_NE(scene_->grid, nullptr);
    const auto aheadDrawn = [&] { return Drawn(ahead->geometries.GetAt(0)); };

    const int32_t start = scene_->gridCounter;
    Frame();
    EXPECT_EQ(scene_->gridCounter, start + 1);
    EXPECT_TRUE(aheadDrawn());
    EXPECT_EQ(ahead->frameStamp, start + 1);

    cubeView* second = NewView("SECOND");
    Frame();
    EXPECT_EQ(scene_->gridCounter, start + 3); // one pass per view
    EXPECT_TRUE(aheadDrawn());

    view_->flags |= kViewNoStatic;
    second->flags |= kViewNoStatic;
    Frame();
    EXPECT_EQ(scene_->gridCounter, start + 3);
    EXPECT_FALSE(aheadDrawn());

    // Without the scene's grid flag the static list is walked instead.
    view_->flags &= ~kViewNoStatic;
    scene_->flags &= ~kSceneStaticGrid;
    Frame();
    EXPECT_EQ(scene_->gridCounter, start + 3);
    EXPECT_TRUE(aheadDrawn());
}

// ---- The scene's own steps ----

TEST_F(SceneRenderTest, StageTimersTickForTheNextFrame)
{
    cubeMaterialStage due;
    cubeMaterialStage waiting;
    due.framePeriod = 0.5f;
    due.frameTimer = 0.7f;
    waiting.framePeriod = 0.5f;
    waiting.frameTimer = 0.3f;
    waiting.flags |= kStageFrameDue;
    cubeMaterialLib& library = cubeMaterialLib::Get();
    library.AddAnimatedStage(&due);
    library.AddAnimatedStage(&waiting);
    Frame();
    library.RemoveAnimatedStage(&due, false);
    library.RemoveAnimatedStage(&waiting, false);

    EXPECT_TRUE(due.flags & kStageFrameDue);
    EXPECT_NEAR(due.frameTimer, 0.2f, 1e-5f);
    EXPECT_FALSE(waiting.flags & kStageFrameDue);
    EXPECT_GE(waiting.frameTimer, 0.3f);
    EXPECT_LT(waiting.frameTimer, 1.3f); // the frame's seconds are added

    // Without the scene's flag the timers stand still.
    scene_->flags &= ~kSceneAnimatedStages;
    library.AddAnimatedStage(&due);
    due.frameTimer = 0.7f;
    due.flags &= ~kStageFrameDue;
    Frame();
    library.RemoveAnimatedStage(&due, false);
    EXPECT_FALSE(due.flags & kStageFrameDue);
    EXPECT_FLOAT_EQ(due.frameTimer, 0.7f);
}

TEST_F(SceneRenderTest, ALightFollowsItsInstanceAndTheChangeBitsAreClearAfterTheFrame)
{
    cubeInstance* car = Place("CAR", 0.0f, 0.0f, 0.0f);
    cubeInstance* lamp = Place("LAMP", 0.0f, 1.0f, 0.0f, 0, car);
    cubeLight* light = nullptr;
    ASSERT_EQ(scene_->CreateLight(&light, "HEAD", kLightOmni, kCreateLightActive), 0);
    light->parent = lamp;
    light->SetPosition(0.0f, 0.0f, 2.0f);
    Frame();
    car->SetPosition(10.0f, 0.0f, 0.0f); // moved just before the frame, out of sight
    Frame();
    float p[3];
    light->GetWorldPosition(&p[0], &p[1], &p[2]);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    EXPECT_FLOAT_EQ(p[2], 2.0f);

    cubeLight* sun = scene_->LightList(kLightDirectional).GetAt(0);
    sun->flags |= 0x0f00;
    scene_->flags |= kSceneOmniLightsChanged;
    Frame();
    EXPECT_EQ(sun->flags & 0x0f00, 0u);
    EXPECT_TRUE(sun->flags & kLightActive);
    EXPECT_FALSE(scene_->flags & kSceneOmniLightsChanged);
}

TEST_F(SceneRenderTest, ASteadyFrameAllocatesNothing)
{
    // The recording device records into memory: this test draws on the plain one.
    Restart(nullptr);
    cubeView* nested = NewView("NESTED");
    view_->AddChildView(nested);
    view_->flags |= kViewChildrenAfter;
    cubeMaterial materials[7];
    int buffer = 0;
    for (int level = 0; level < 7; ++level)
        for (int n = 0; n < 40; ++n)
            AddGeometry(Place("THING", float(n % 5) - 2.0f, 0.0f, 10.0f + float(n)), level, 0.5f, nullptr, 2,
                        &materials[level], &buffer);
    scene_->Render(0);
    scene_->Render(0);
    const long before = testing_support::HeapAllocations();
    for (int frame = 0; frame < 3; ++frame)
        scene_->Render(0);
    EXPECT_EQ(testing_support::HeapAllocations() - before, 0);
    EXPECT_EQ(scene_->buckets[0].count, 80);
}

} // namespace
