// Culling one view's instances into the draw buckets: level of detail, hidden and
// never-culled instances, visibility groups, billboards, the hierarchical frustum test,
// and the buckets' growth, sort orders (far sky, distances that are not numbers) and the
// way each level is queued on the device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/cubeEngine.h"
#include "SceneDrawSupport.h"

namespace {

using namespace tarn;
using scene_drawing::SceneDrawTest;

// Builds small synthetic scenes around a camera at the origin and checks what one rendered frame
// makes of them. Place and AddGeometry build the tree, Frame clears the device's record and
// renders, and Drawn or Prepared then read the calls back, so they speak only of the last frame.
// Flags, counters, buckets and draw rows are also read straight from the scene and the device. Two
// tests skip the frame, fill a bucket by hand and call its Draw. Instances stay in the scene
// between frames, so loops that reuse names destroy their tree at the end of each case.
TEST_F(SceneDrawTest, LevelOfDetailScalesWithTheViewAndEndsBeforeLodOut)
{
    view_->SetDistanceScale(2.0f);
    struct Case {
        float distance;
        bool drawn;
    };
    // With lodOut 50 and a distance scale of 2 the limit is 100 m, and the limit itself is already
    // out: 99.9 is drawn, 100.0 is not. The distance is taken to the centre, since the near side
    // of the last cube at 100 m is still under the limit.
    const Case cases[] = {{1.5f, true}, {10.0f, true}, {99.9f, true}, {100.0f, false}, {150.0f, false}};
    std::vector<cubeGeometry*> geometries;
    for (const Case& c : cases) {
        cubeInstance* instance = Place("LOD", 0.0f, 0.0f, c.distance);
        cubeGeometry* geometry = AddGeometry(instance, 1, 0.1f);
        geometry->lodIn = 0.0f;
        geometry->lodOut = 50.0f;
        geometries.push_back(geometry);
    }
    Frame();
    // The geometries were pushed in the order of the cases, so one index serves both.
    for (size_t i = 0; i < geometries.size(); ++i) {
        SCOPED_TRACE(cases[i].distance);
        EXPECT_EQ(Drawn(geometries[i]), cases[i].drawn);
    }

    // A geometry seen from nearer than its LODIN is not drawn either.
    cubeInstance* near = Place("NEAR", 0.0f, 0.0f, 20.0f);
    cubeGeometry* farOnly = AddGeometry(near, 1, 0.1f);
    // The instance stands 20 m away, and the view's scale of 2 turns this LODIN into 40 m, so the
    // camera is well inside the near limit.
    farOnly->lodIn = 20.0f;
    Frame();
    EXPECT_FALSE(Drawn(farOnly));
}

// Separates two ways of leaving an instance out. Excluded and hidden parents end the walk, so even
// a child that never culls is not reached, while a parent that is merely not rendered still has
// its children visited. The last case, without flags, shows a parent failing the frustum test and
// taking its child with it.
TEST_F(SceneDrawTest, HiddenAndLimitedInstancesSkipTheirTreesAndNotRenderedOnesOnlyThemselves)
{
    struct Case {
        uint32_t parentFlags;
        bool parentDrawn;
        bool childDrawn;
    };
    // The parent stands behind the camera unless the case itself makes it visible: the
    // child never culls, so it is drawn whenever it is visited at all.
    const Case cases[] = {
        {kInstanceExcluded | kInstanceNoCulling, false, false},
        {kInstanceHidden | kInstanceNoCulling, false, false},
        {kInstanceNotRendered | kInstanceNoCulling, false, true},
        {kInstanceNoCulling, true, true},
        {0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentFlags);
        cubeInstance* parent = Place("PARENT", 0.0f, 0.0f, -50.0f, c.parentFlags);
        cubeGeometry* own = AddGeometry(parent, 1);
        // The offset is zero, so the child is also 50 m behind the camera and only its own flag
        // can get it drawn.
        cubeInstance* child = Place("CHILD", 0.0f, 0.0f, 0.0f, kInstanceNoCulling, parent);
        cubeGeometry* childGeometry = AddGeometry(child, 1);
        Frame();
        EXPECT_EQ(Drawn(own), c.parentDrawn);
        EXPECT_EQ(Drawn(childGeometry), c.childDrawn);
        // The in-view flag records that the walk passed through the parent, not that the parent
        // was drawn: in the not-rendered case it is set although only the child was drawn.
        EXPECT_EQ((parent->flags & kInstanceInView) != 0, c.parentDrawn || c.childDrawn);
        parent->Destroy();
    }
}

// An instance passes when each bit of its mask is set both in the view's mask and in the render
// options. With 0xC0 against options of 0x40 the bit 0x80 is left over, so it fails. A mask of 0
// has no bit that could be missing and passes even against empty masks, unless ungrouped instances
// are switched off.
TEST_F(SceneDrawTest, GroupMasksMustLieInTheViewAndInTheRenderOptions)
{
    struct Case {
        uint32_t instanceMask;
        uint32_t viewMask;
        uint32_t renderOptions;
        bool hideUngrouped;
        bool drawn;
    };
    const Case cases[] = {
        {0x40, 0xFFFFFFFFu, 0x40, false, true},
        {0xC0, 0xFFFFFFFFu, 0x40, false, false}, // one bit missing from the options
        {0x40, ~0x40u, 0xFFFFFFFFu, false, false},  // missing from the view
        {0x40, 0x40, 0x40, true, true},           // the switch is only for ungrouped ones
        {0, 0, 0, false, true},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instanceMask);
        // The options belong to the engine and outlive a case, and the next call only switches
        // bits on, so all of them are switched off first.
        cubeEngine::SetRenderOption(0xFFFFFFFFu, false);
        cubeEngine::SetRenderOption(c.renderOptions, true);
        cubeEngine::SetHideUngrouped(c.hideUngrouped);
        view_->visGroups = c.viewMask;
        cubeInstance* instance = Place("GROUPED", 0.0f, 0.0f, 20.0f);
        instance->visGroups = c.instanceMask;
        cubeGeometry* geometry = AddGeometry(instance, 1);
        // The child is in every group the parent is in.
        cubeInstance* child = Place("CHILD", 0.0f, 0.0f, 0.0f, kInstanceNoCulling, instance);
        child->visGroups = c.instanceMask;
        cubeGeometry* childGeometry = AddGeometry(child, 1);
        Frame();
        EXPECT_EQ(Drawn(geometry), c.drawn);
        EXPECT_EQ(Drawn(childGeometry), c.drawn); // a failing instance takes its children along
        instance->Destroy();
    }
}

TEST_F(SceneDrawTest, BillboardsTakeTheViewsAnglesTurnedToFaceIt)
{
    // The three angles differ so that a swapped axis or a lost sign shows up in the comparison.
    view_->SetPoseOffset(0, 0, 0, 0.1f, 0.2f, 0.3f);
    cubeInstance* stamp = Place("STAMP", 0.0f, 0.0f, 20.0f, kInstanceStamp | kInstanceNoCulling);
    cubeInstance* upright = Place("UPRIGHT", 0.0f, 0.0f, 20.0f, kInstanceBillboard | kInstanceNoCulling);
    cubeInstance* plain = Place("PLAIN", 0.0f, 0.0f, 20.0f, kInstanceNoCulling);
    plain->SetOrientation(0.5f, 0.5f, 0.5f);
    Frame();
    // A stamp takes all three angles: the first as it is, the second as pi minus 0.2, about 2.94,
    // and the third negated. An upright billboard takes only the second and keeps the others at 0,
    // so it stays vertical when the camera tilts or rolls. The plain instance keeps the angles it
    // was given.
    const float expected[3][3] = {{0.1f, 3.1415927f - 0.2f, -0.3f}, {0.0f, 3.1415927f - 0.2f, 0.0f}, {0.5f, 0.5f, 0.5f}};
    const cubeInstance* instances[3] = {stamp, upright, plain};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(instances[i]->local.angles[k], expected[i][k]) << i << " " << k;
}

// Compares an instance wholly inside the frustum, whose geometries are accepted untested, with one
// whose bounds cross a side plane. The crossing one holds three cubes, so that each outcome of the
// geometry test occurs once under the same parent.
TEST_F(SceneDrawTest, OnlyInstancesCrossingTheFrustumTestTheirGeometries)
{
    // The view's 90 degree field: the side planes are x = z and x = -z. The box on the
    // plane has its first corner outside.
    cubeInstance* inside = Place("INSIDE", 0.0f, 0.0f, 50.0f);
    cubeGeometry* insideGeometry = AddGeometry(inside, 1);
    cubeInstance* crossing = Place("CROSSING", 0.0f, 0.0f, 50.0f);
    const float centred[3] = {0.0f, 0.0f, 0.0f};
    // At z = 50 the left plane passes through x = -50, so this cube is centred on it. Its first
    // corner is (-51, -1, 49), where x + z is -2, which is outside, while the opposite corner is
    // inside.
    const float onThePlane[3] = {-50.0f, 0.0f, 0.0f};
    // This cube also stretches the instance's bounds far to the left, which is what makes the
    // instance cross the plane.
    const float farOutside[3] = {-200.0f, 0.0f, 0.0f};
    cubeGeometry* whole = AddGeometry(crossing, 1, 1.0f, centred);
    cubeGeometry* cut = AddGeometry(crossing, 1, 1.0f, onThePlane);
    cubeGeometry* gone = AddGeometry(crossing, 1, 1.0f, farOutside);
    Frame();

    EXPECT_EQ(inside->flags & (kInstanceInView | kInstanceInsideFrustum), kInstanceInView | kInstanceInsideFrustum);
    // The low four bits hold the frame's result for a geometry: 0x1 for one known to be inside,
    // 0x3 for one that a plane cuts, and 0 for one that is outside.
    EXPECT_EQ(insideGeometry->flags & 0xF, 0x1u);
    EXPECT_FALSE(insideGeometry->flags & kGeometryWorldBoxComputed);

    EXPECT_EQ(crossing->flags & (kInstanceInView | kInstanceInsideFrustum), kInstanceInView);
    EXPECT_EQ(whole->flags & 0xF, 0x1u);
    // The bounding sphere settles this one: its radius is about 1.73 and the nearest side plane is
    // about 35 m away, so the eight corners are not worked out.
    EXPECT_FALSE(whole->flags & kGeometryWorldBoxComputed);
    EXPECT_EQ(cut->flags & 0xF, 0x3u);
    // A sphere centred on the plane decides nothing, so the box had to be computed in world space.
    EXPECT_TRUE(cut->flags & kGeometryWorldBoxComputed);
    EXPECT_EQ(gone->flags & 0xF, 0u);
    EXPECT_TRUE(Drawn(cut));
    EXPECT_FALSE(Drawn(gone));

    // A child of an instance entirely inside (here one that is never culled) is inside
    // without a test of its own, even behind the camera; a child of a crossing one is
    // tested.
    cubeInstance* always = Place("ALWAYS", 0.0f, 0.0f, 50.0f, kInstanceNoCulling);
    // The offset of -100 from a parent at 50 puts the child at z = -50, behind the camera. The
    // child in the next line ends up at the same depth, so only the parent's state makes the
    // difference.
    cubeInstance* insideChild = Place("IN", 0.0f, 0.0f, -100.0f, 0, always);
    cubeInstance* crossingChild = Place("OUT", 0.0f, 0.0f, -100.0f, 0, crossing);
    AddGeometry(insideChild, 1);
    AddGeometry(crossingChild, 1);
    Frame();
    EXPECT_EQ(insideChild->flags & (kInstanceInView | kInstanceInsideFrustum), kInstanceInView | kInstanceInsideFrustum);
    EXPECT_EQ(crossingChild->flags & kInstanceInView, 0u);
}

TEST_F(SceneDrawTest, ChildrenFollowAParentThatMoved)
{
    cubeInstance* parent = Place("PARENT", 0.0f, 0.0f, 20.0f, kInstanceNoCulling);
    cubeInstance* child = Place("CHILD", 0.0f, 0.0f, 5.0f, kInstanceNoCulling, parent);
    AddGeometry(child, 1);
    Frame();
    // 20 for the parent plus 5 for the child's own offset.
    EXPECT_FLOAT_EQ(child->worldCentre[2], 25.0f);
    // This writes the transform directly instead of calling the instance's SetPosition, so the
    // frame itself has to carry the change down to the child.
    parent->local.SetPosition(0.0f, 0.0f, 40.0f);
    parent->flags |= kInstanceTransformDirty; // moved without telling the child
    Frame();
    EXPECT_FLOAT_EQ(child->worldCentre[2], 45.0f);
}

// The hook an owner sets to pose a tree lazily: it moves the child 5 m further on, as an
// owner would bring a part up to date, and counts its calls.
struct HookRecord {
    int calls = 0;
    // Borrowed from the scene. It must be set before the frame, because the hook uses it without a
    // check.
    tarn::cubeInstance* child = nullptr;
};
void MoveChildOn(cubeInstance*, void* argument)
{
    auto* record = static_cast<HookRecord*>(argument);
    ++record->calls;
    // The place depends on the number of calls: 5 m after the first and 10 m after a second, so a
    // hook that ran twice in a frame would also show in the child's position.
    record->child->SetPosition(0.0f, 0.0f, 5.0f * static_cast<float>(record->calls));
}

TEST_F(SceneDrawTest, TheDrawHookRunsOnlyForAnInstanceInViewAndPosesWhatIsDrawnThisFrame)
{
    struct Case {
        const char* what;
        float z;
        uint32_t flags;
        int calls;
    };
    // The far plane of the fixture's view is at 200 km, so 300000 lies beyond it. The other cases
    // without a call fail on the near side or by their flags.
    const Case cases[] = {
        {"in front", 20.0f, 0, 1},
        {"behind the camera", -50.0f, 0, 0},
        {"hidden", 20.0f, kInstanceHidden, 0},
        {"left out by the vehicle limit", 20.0f, kInstanceExcluded, 0},
        {"beyond the far plane", 300000.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HookRecord record;
        cubeInstance* parent = Place("CAR", 0.0f, 0.0f, c.z, c.flags);
        AddGeometry(parent, 1);
        record.child = Place("WHEEL", 0.0f, 0.0f, 0.0f, 0, parent);
        cubeGeometry* wheel = AddGeometry(record.child, 1, 0.5f);
        parent->drawHook = &MoveChildOn;
        parent->drawHookArgument = &record;
        Frame();
        EXPECT_EQ(record.calls, c.calls);
        if (c.calls > 0) {
            // The child is culled and drawn where the hook put it, in the same frame.
            EXPECT_TRUE(Drawn(wheel));
            // With the parent at 20 the child must be at 25. A value of 20 would mean that its
            // transform was worked out before the hook ran.
            EXPECT_FLOAT_EQ(record.child->worldCentre[2], c.z + 5.0f);
        }
        // The hook's argument points at this iteration's record, so the parent has to go before
        // the record does.
        parent->Destroy();
    }
}

TEST_F(SceneDrawTest, TheInstancesVisitedDoNotGrowWithTreesOutOfView)
{
    // A car's tree: a root and six parts. Out of view, a tree costs its root's test alone.
    const auto placeCar = [this](float z) {
        cubeInstance* root = Place("CAR", 0.0f, 0.0f, z);
        AddGeometry(root, 1, 2.0f);
        for (int part = 0; part < 6; ++part)
            AddGeometry(Place("PART", 0.5f * static_cast<float>(part), 0.0f, 0.0f, 0, root), 1, 0.3f);
    };
    placeCar(30.0f);
    Frame();
    const int32_t oneCarInView = scene_->renderCounts.instancesTested;
    // The root and its six parts, each visited once.
    EXPECT_EQ(oneCarInView, 7);
    for (int car = 0; car < 50; ++car)
        placeCar(-40.0f - 10.0f * static_cast<float>(car));
    Frame();
    // The 50 further cars stand from z = -40 back to -530. Each adds its root only, which makes
    // 57; testing their parts as well would make 357.
    EXPECT_EQ(scene_->renderCounts.instancesTested, oneCarInView + 50);
    EXPECT_EQ(scene_->renderCounts.instancesVisible, 7);
}

// Builds a single chain in which no instance is ever culled, so that only the depth limit can drop
// a geometry. The top counts as depth 0, so the node at kMaxInstanceDepth - 1 is the last one
// visited and the node at kMaxInstanceDepth is the first one cut.
TEST_F(SceneDrawTest, ADeepTreeIsCutOffInsteadOfRunningOutOfStack)
{
    cubeInstance* top = Place("TOP", 0.0f, 0.0f, 20.0f, kInstanceNoCulling);
    cubeInstance* node = top;
    cubeGeometry* deepest = nullptr;
    cubeGeometry* lastDrawn = nullptr;
    for (int depth = 1; depth <= cubeView::kMaxInstanceDepth; ++depth) {
        node = Place("NODE", 0.0f, 0.0f, 0.0f, kInstanceNoCulling, node);
        cubeGeometry* geometry = AddGeometry(node, 1);
        if (depth == cubeView::kMaxInstanceDepth - 1)
            lastDrawn = geometry;
        deepest = geometry;
    }
    Frame();
    EXPECT_TRUE(Drawn(lastDrawn));
    EXPECT_FALSE(Drawn(deepest));
}

TEST_F(SceneDrawTest, SkyGeometrySortsBeyondEverythingWithin100Km)
{
    // Per level: the ordinary sections straight ahead and a sky section just above the
    // camera, all visible.
    std::vector<cubeGeometry*> ordinary[2];
    cubeGeometry* sky[2] = {};
    for (int level = 0; level < 2; ++level) {
        for (float distance : {10.0f, 5000.0f, 99000.0f})
            ordinary[level].push_back(AddGeometry(Place("ROAD", 0.0f, 0.0f, distance, kInstanceNoCulling), level, 0.1f));
        // The sky is only 30 m from the camera, so by its real distance it would sort between the
        // sections at 10 and 5000. Being straight overhead, it needs the flag against culling to
        // be visited.
        sky[level] = AddGeometry(Place("SKY", 0.0f, 30.0f, 0.0f, kInstanceNoCulling), level, 0.1f);
        // This flag on the geometry is what sends it beyond the section at 99000.
        sky[level]->flags |= 0x40000000;
    }
    Frame();
    // Level 0 (nearest first) is drawn before level 1 (farthest first).
    const std::vector<const void*> expected = {ordinary[0][0], ordinary[0][1], ordinary[0][2], sky[0],
                                               sky[1],         ordinary[1][2], ordinary[1][1], ordinary[1][0]};
    EXPECT_EQ(Prepared(), expected);
}

// A comparison with a NaN is false both ways, which breaks the ordering that a sort relies on. The
// bucket must therefore hold a replacement key. Negative infinity is treated in the same way and
// lands at the far end too, although it is the smallest value of all.
TEST_F(SceneDrawTest, DistancesThatAreNotNumbersSortAsTheFarthest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float keys[] = {5.0f, nan, 1.0f, -std::numeric_limits<float>::infinity(), 3.0f};
    cubeInstance* holder = Place("HOLDER", 0.0f, 0.0f, 10.0f);
    std::vector<cubeGeometry*> geometries;
    for (int i = 0; i < 5; ++i)
        geometries.push_back(AddGeometry(holder, 1));
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        cubeDrawBucket& bucket = scene_->buckets[level];
        // No frame is rendered here, so the bucket is emptied by hand before the five sections go
        // in.
        bucket.count = 0;
        for (int i = 0; i < 5; ++i)
            bucket.Add(&geometries[size_t(i)]->groups[0], keys[i]);
        device_->ClearCalls();
        bucket.Draw(level, level == 1);
        const std::vector<const void*> prepared = Prepared();
        ASSERT_EQ(prepared.size(), 5u);
        const std::vector<const void*> finite =
            level == 0 ? std::vector<const void*>{geometries[2], geometries[4], geometries[0]}
                       : std::vector<const void*>{geometries[0], geometries[4], geometries[2]};
        // Nearest first puts 1, 3 and 5 at the front and the two odd keys behind them; farthest
        // first puts the odd ones at 0 and 1 and starts the finite ones at 2. The order of the two
        // odd ones is left open.
        const size_t first = level == 0 ? 0 : 2;
        EXPECT_EQ(std::vector<const void*>(prepared.begin() + long(first), prepared.begin() + long(first) + 3), finite);
        for (const cubeDrawEntry* entry = bucket.entries.get(); entry != bucket.entries.get() + bucket.count; ++entry)
            EXPECT_FALSE(std::isnan(entry->key));
        // Draw has queued sections on the device, and they must not be left over for the second
        // level.
        device_->ClearDrawRows(true);
    }
}

TEST_F(SceneDrawTest, ABucketGrowsByDoublingAndKeepsItsCapacity)
{
    cubeInstance* instance = Place("MANY", 0.0f, 0.0f, 20.0f);
    // 33 is one more than 32, so growth by doubling ends at 64 instead of at the exact number.
    AddGeometry(instance, 3, 1.0f, nullptr, 33);
    Frame();
    EXPECT_EQ(scene_->buckets[3].count, 33);
    EXPECT_EQ(scene_->buckets[3].capacity, 64);
    EXPECT_EQ(device_->GetDrawRow(3).count, 33);
    instance->Hide();
    Frame();
    EXPECT_EQ(scene_->buckets[3].count, 0);
    // The memory is kept for later frames; only the count falls back to 0.
    EXPECT_EQ(scene_->buckets[3].capacity, 64);
}

TEST_F(SceneDrawTest, PerSectionLevelsTakeARecordEachAndBatchedLevelsQueueAMaterialOnce)
{
    cubeMaterial perLevel[7];
    // Only the address matters: it gives all the sections the same vertex buffer.
    int buffer = 0;
    for (int level = 0; level < 7; ++level) {
        cubeInstance* instance = Place("LEVEL", 0.0f, 0.0f, 20.0f + float(level));
        AddGeometry(instance, level, 1.0f, nullptr, 2, &perLevel[level], &buffer);
    }
    // Each level holds two sections of one material. Levels 1, 3, 4 and 6 must show two records in
    // their row, while levels 0, 2 and 5 must apply the material once for both sections.
    Frame();
    // The device's record: each level's drawing, and the materials it applied.
    int level = -1;
    int applied[7] = {};
    // The calls are one flat list, so the last DrawRenderLevel tells which level a material
    // belongs to. Anything applied before the first level is not counted.
    for (const testing_support::DeviceCall& call : device_->Calls()) {
        if (call.name == "DrawRenderLevel")
            level = int(call.ints.at(0));
        else if (call.name == "ApplyRenderFlags" && level >= 0)
            ++applied[level];
    }
    for (int l : {1, 3, 4, 6}) {
        SCOPED_TRACE(l);
        const cubeDrawRow& row = device_->GetDrawRow(l);
        ASSERT_EQ(row.count, 2);
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(row.entries[size_t(n)].shader, shader_);
            EXPECT_EQ(static_cast<cubeVertexGroup*>(row.entries[size_t(n)].binding)->material, &perLevel[l]);
        }
    }
    for (int l : {0, 2, 5})
        EXPECT_EQ(applied[l], 1) << l;
}

// Adds the sections in the order A, B, A by distance and expects A, A, B. On a batched level,
// keeping one vertex buffer's sections together outranks strict distance: the second section of A
// moves ahead of the nearer B.
TEST_F(SceneDrawTest, BatchedSectionsKeepTheChunksOfOneBufferTogether)
{
    cubeMaterial material;
    int bufferA = 0;
    int bufferB = 0;
    cubeInstance* instance = Place("BATCH", 0.0f, 0.0f, 10.0f);
    cubeGeometry* a = AddGeometry(instance, 0, 1.0f, nullptr, 2, &material, &bufferA);
    cubeGeometry* b = AddGeometry(instance, 0, 1.0f, nullptr, 1, &material, &bufferB);
    cubeDrawBucket& bucket = scene_->buckets[0];
    bucket.Add(&a->groups[0], 1.0f);
    bucket.Add(&b->groups[0], 2.0f);
    bucket.Add(&a->groups[1], 3.0f);
    bucket.Draw(0, false);

    const std::vector<cubeVertexGroup*> expected = {&a->groups[0], &a->groups[1], &b->groups[0]};
    EXPECT_EQ(material.drawList, expected);
    EXPECT_TRUE(material.drawListInUse);
    ASSERT_EQ(shader_->rowMaterials[0].size(), 1u);
    EXPECT_EQ(shader_->rowMaterials[0][0], &material);
    // Three sections lead to a single record, because they share both shader and material.
    EXPECT_EQ(device_->GetDrawRow(0).count, 1);
    device_->ClearDrawRows(true);
    EXPECT_TRUE(material.drawList.empty());
}

// The recording device that cannot prepare one geometry.
class RefusingDevice : public testing_support::RecordingDevice {
public:
    static cubeGraphicsDevice* Make(uint32_t) { return new RefusingDevice; }
    // The base class records the call before the refusal, so Drawn would report the refused
    // geometry as well. The test therefore looks at the rows.
    int PrepareGeometry(cubeGeometry* geometry) override
    {
        const int prepared = testing_support::RecordingDevice::PrepareGeometry(geometry);
        return geometry == refused ? 0 : prepared;
    }
    // Static because the engine creates the device through the factory. It outlives the test, so
    // it has to be set back to null.
    static inline const cubeGeometry* refused = nullptr;
};

TEST_F(SceneDrawTest, ASectionWhoseGeometryCannotBePreparedIsSkipped)
{
    Restart(&RefusingDevice::Make);
    ASSERT_NE(device_, nullptr);
    std::vector<cubeGeometry*> geometries;
    for (int level : {1, 2})
        for (float distance : {10.0f, 20.0f, 30.0f})
            geometries.push_back(AddGeometry(Place("ROW", 0.0f, 0.0f, distance), level));
    // Index 1 is the section of level 1 at 20 m; indices 3 to 5 belong to level 2.
    RefusingDevice::refused = geometries[1];
    Frame();
    RefusingDevice::refused = nullptr;
    const cubeDrawRow& row = device_->GetDrawRow(1);
    // Level 1 draws the farthest first, so the sections at 30 m and 10 m remain, in that order,
    // without a gap between them.
    ASSERT_EQ(row.count, 2);
    EXPECT_EQ(static_cast<cubeVertexGroup*>(row.entries[0].binding), &geometries[2]->groups[0]);
    EXPECT_EQ(static_cast<cubeVertexGroup*>(row.entries[1].binding), &geometries[0]->groups[0]);
    // The batched level still queues the others.
    int applied = 0;
    bool inLevel2 = false;
    for (const testing_support::DeviceCall& call : device_->Calls()) {
        if (call.name == "DrawRenderLevel")
            inLevel2 = call.ints.at(0) == 2;
        else if (call.name == "ApplyRenderFlags" && inLevel2)
            ++applied;
    }
    // The three sections of level 2 share the fixture's material, so one application covers them.
    EXPECT_EQ(applied, 1);
}

} // namespace
