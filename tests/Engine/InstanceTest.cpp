// Instance trees: poses and dirty bits, lookup and lists, attaching and detaching,
// visibility and user values, transforms and bounds, and tearing trees down.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeView.h"

namespace {

using tarn::cubeInstance;
using tarn::cubeScene;

// Both bits in one mask, so a test can clear them together and tell an instance with both set from
// one with a single bit.
constexpr uint32_t kDirty = tarn::kInstanceTransformDirty | tarn::kInstanceBoundsDirty;

// A failed creation is recorded without stopping the test, and the pointer is returned as it
// stands, so a later use of it may crash. Callers don't delete the result; it is left to the
// scene.
cubeInstance* Make(cubeScene& scene, const char* name, uint32_t flags = 0)
{
    cubeInstance* instance = nullptr;
    EXPECT_EQ(scene.CreateEmptyInstance(&instance, name, flags), 0);
    return instance;
}

TEST(InstancePose, AnglesAreReducedKeepingTheirSign)
{
    cubeScene scene;
    cubeInstance* instance = Make(scene, "BOX");
    // 7.0 is more than one turn and comes back as 7 - 6.2832 = 0.7168. -1.0 is within a turn and
    // stays negative instead of becoming 5.2832.
    instance->SetOrientation(7.0f, -1.0f, 0.0f);
    float angles[3];
    instance->GetPose(nullptr, angles);
    EXPECT_NEAR(angles[0], 0.7168f, 1e-4f);
    EXPECT_FLOAT_EQ(angles[1], -1.0f);
    // Rotate and Translate add to the stored pose instead of replacing it: the angle goes from
    // -1.0 to -0.5, and x reaches 1 + 1 = 2 over the two moves.
    instance->Rotate(0.0f, 0.5f, 0.0f);
    instance->Translate(1.0f, 2.0f, 3.0f);
    instance->Translate(1.0f, 0.0f, 0.0f);
    float position[3];
    instance->GetPose(position, angles);
    EXPECT_FLOAT_EQ(position[0], 2.0f);
    EXPECT_FLOAT_EQ(angles[1], -0.5f);
    EXPECT_TRUE(instance->flags & tarn::kInstanceTransformDirty);
}

TEST(InstancePose, MovingAChildMarksItsAncestorsUpToTheFirstMarkedOne)
{
    cubeScene scene;
    cubeInstance* top = Make(scene, "TOP");
    cubeInstance* grand = Make(scene, "GRAND");
    cubeInstance* parent = Make(scene, "PARENT");
    cubeInstance* child = Make(scene, "CHILD");
    cubeInstance* sibling = Make(scene, "SIBLING");
    top->AttachChild(grand);
    grand->AttachChild(parent);
    parent->AttachChild(child);
    parent->AttachChild(sibling);
    // Start from a clean tree, so that each bit found below comes from the SetPosition call and
    // not from creating or attaching.
    for (cubeInstance* i : {top, grand, parent, child, sibling})
        i->flags &= ~kDirty;

    child->SetPosition(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(parent->flags & kDirty, kDirty);
    EXPECT_EQ(grand->flags & kDirty, kDirty);
    EXPECT_EQ(top->flags & kDirty, kDirty);
    EXPECT_EQ(sibling->flags & kDirty, 0u);
    // The moved child gets the transform bit alone, while its ancestors get the bounds bit too,
    // because their bounds enclose the child.
    EXPECT_EQ(child->flags & kDirty, tarn::kInstanceTransformDirty);

    // The parent is cleared, its parent still marked: the walk stops there.
    parent->flags &= ~kDirty;
    // GRAND keeps its bits while TOP loses them, a state made by hand: if the walk went on past
    // GRAND, TOP would be marked again and the last check would fail.
    top->flags &= ~kDirty;
    child->SetPosition(2.0f, 0.0f, 0.0f);
    EXPECT_EQ(parent->flags & kDirty, kDirty);
    EXPECT_EQ(top->flags & kDirty, 0u);
}

TEST(InstancePose, WorldTransformsAndBoundsFollowTheTree)
{
    cubeScene scene;
    cubeInstance* parent = Make(scene, "PARENT", tarn::kInstanceMoveable);
    cubeInstance* child = Make(scene, "CHILD", tarn::kInstanceMoveable);
    parent->AttachChild(child);
    parent->SetPosition(10.0f, 0.0f, 0.0f);
    child->SetPosition(0.0f, 5.0f, 0.0f);
    // The child has no geometry, so its radius is set by hand, and the bounds bit is cleared to
    // mark that radius as current before the parent takes it in.
    child->radius = 1.0f;
    child->flags &= ~tarn::kInstanceBoundsDirty;
    EXPECT_TRUE(parent->UpdateTransform());
    // The result says whether there was anything to update, so a second call with no move in
    // between returns false. The child still has its own update pending after the parent's.
    EXPECT_FALSE(parent->UpdateTransform());
    EXPECT_TRUE(child->UpdateTransform());
    float x, y, z;
    child->GetWorldPosition(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    child->GetPosition(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 0.0f);
    // The child's sphere lies 5 away in the parent's space.
    EXPECT_FLOAT_EQ(parent->radius, 6.0f);
    // The child is offset along y only, so the parent's centre keeps the x of its own position.
    EXPECT_FLOAT_EQ(parent->worldCentre[0], 10.0f);
}

TEST(SceneInstances, ListsLookupAndOrder)
{
    cubeScene scene;
    cubeInstance* still = Make(scene, "still");
    cubeInstance* car = Make(scene, "Car", tarn::kInstanceMoveable);
    cubeInstance* stamp = Make(scene, "STAMP", tarn::kInstanceStamp);
    EXPECT_EQ(stamp->flags & 0x110u, 0x110u);
    EXPECT_EQ(scene.GetInstanceCount(), 3);
    // Indices don't follow creation order: the moveable car, made second, comes first, and the
    // static instance, made first, comes last. An index outside 0 to 2 gives null on either side.
    EXPECT_EQ(scene.GetInstance(0), car);
    EXPECT_EQ(scene.GetInstance(2), still);
    EXPECT_EQ(scene.GetInstance(3), nullptr);
    EXPECT_EQ(scene.GetInstance(-1), nullptr);
    EXPECT_TRUE(car->flags & tarn::kInstanceInMoveableList);
    EXPECT_TRUE(still->flags & tarn::kInstanceInStaticList);

    // Names are stored in upper case, but the lookup compares its argument as given, so a caller
    // has to pass upper case to find anything.
    EXPECT_STREQ(still->GetName(), "STILL");
    EXPECT_EQ(scene.FindInstance("STILL"), still);
    EXPECT_EQ(scene.FindInstance("still"), nullptr);

    // Children are searched before their parent's own name, depth first.
    cubeInstance* wheel = Make(scene, "WHEEL");
    car->AttachChild(wheel);
    // "Car" was stored as "CAR", so two instances now share that name. The search goes down
    // through WHEEL and meets the twin before it compares the car's own name.
    cubeInstance* twin = Make(scene, "CAR");
    wheel->AttachChild(twin);
    EXPECT_EQ(scene.FindInstance("CAR"), twin);
    // The second argument limits the search to that instance's tree, which is why STILL isn't
    // found from the car although the scene holds it.
    EXPECT_EQ(scene.FindInstance("WHEEL", car), wheel);
    EXPECT_EQ(scene.FindInstance("STILL", car), nullptr);
    // Only instances without a parent are counted: five exist, but WHEEL and its child left the
    // scene's lists when they were attached.
    EXPECT_EQ(scene.GetInstanceCount(), 3);
}

TEST(SceneInstances, AttachAndDetachMoveInstancesBetweenListsAndParents)
{
    cubeScene scene;
    cubeInstance* parent = Make(scene, "PARENT");
    cubeInstance* child = Make(scene, "CHILD", tarn::kInstanceMoveable);
    cubeInstance* stranger = Make(scene, "STRANGER");
    parent->AttachChild(child);
    EXPECT_EQ(child->parent, parent);
    EXPECT_FALSE(child->flags & tarn::kInstanceInMoveableList);
    EXPECT_EQ(scene.moveableInstances.GetCount(), 0);

    // Detaching something that isn't a child returns null and changes nothing: the static list
    // still holds PARENT and STRANGER.
    EXPECT_EQ(parent->DetachChild(stranger), nullptr);
    EXPECT_EQ(stranger->parent, nullptr);
    EXPECT_EQ(scene.staticInstances.GetCount(), 2);

    EXPECT_EQ(parent->DetachChild(child), child);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(parent->children.GetCount(), 0);
    // A detached child goes back to the scene list that matches its moveable flag, not to its
    // former parent's list.
    EXPECT_EQ(scene.moveableInstances.GetAt(0), child);
    EXPECT_TRUE(child->flags & tarn::kInstanceInMoveableList);

    // An instance cannot take its own ancestor as a child.
    parent->AttachChild(child);
    // The call is refused without a result to check. Accepting it would make a cycle, and a
    // recursive walk such as the name search would never end.
    child->AttachChild(parent);
    EXPECT_EQ(parent->parent, nullptr);
    EXPECT_EQ(child->children.GetCount(), 0);
}

TEST(SceneInstances, VisibilityAndUserValues)
{
    cubeScene scene;
    cubeInstance* parent = Make(scene, "PARENT");
    cubeInstance* child = Make(scene, "CHILD");
    parent->AttachChild(child);
    int visible = -1;
    int rendered = -1;

    // The third argument, 1, carries the change down to the children; the later calls pass 0 and
    // leave the child as it was.
    parent->SetVisibility(0, 2, 1);
    child->GetVisibility(&visible, &rendered);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(rendered, 0);
    // With 2 as the second argument, rendered still reads 0 though visible has become 1. It takes
    // the explicit 1 below to raise it.
    parent->SetVisibility(1, 2, 0);
    parent->GetVisibility(&visible, &rendered);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(rendered, 0);
    child->GetVisibility(&visible, nullptr);
    EXPECT_EQ(visible, 0);
    parent->SetVisibility(2, 1, 0);
    parent->GetVisibility(&visible, &rendered);
    EXPECT_EQ(rendered, 1);
    child->Show();
    // Show clears both bits of 0x6 and Hide sets both, so neither leaves the instance half hidden.
    EXPECT_EQ(child->flags & 0x6u, 0u);
    child->Hide();
    EXPECT_EQ(child->flags & 0x6u, 0x6u);

    // Reading a value that was never set leaves the output untouched, so 99 survives. Callers must
    // initialise the variable themselves.
    int32_t value = 99;
    parent->GetSpecialValue(&value, tarn::kInstanceFirstValue);
    EXPECT_EQ(value, 99);
    parent->SetSpecialValue(5, tarn::kInstanceFirstValue);
    parent->SetSpecialValue(-7, tarn::kInstanceSecondValue);
    parent->GetSpecialValue(&value, tarn::kInstanceFirstValue);
    EXPECT_EQ(value, 5);
    parent->GetSpecialValue(&value, tarn::kInstanceSecondValue);
    EXPECT_EQ(value, -7);

    EXPECT_EQ(parent->GetTreeBufferSlot(0x8000), 0u);
    // The argument is a flag, not an index: 0x10000 picks entry 2, while 0x2000 still reads 0.
    parent->bufferSlots[2] = 42;
    EXPECT_EQ(parent->GetTreeBufferSlot(0x10000), 42u);
    EXPECT_EQ(parent->GetTreeBufferSlot(0x2000), 0u);
}

TEST(SceneInstances, DestroyingATreeReleasesItsShadowsProjectorsAndLists)
{
    cubeScene scene;
    cubeInstance* root = Make(scene, "ROOT", tarn::kInstanceMoveable);
    cubeInstance* child = Make(scene, "CHILD");
    root->AttachChild(child);
    auto* geometry = new tarn::cubeGeometry;
    geometry->owner = child;
    // The false means that the list doesn't own the geometry.
    child->geometries.PushBack(geometry, false);
    // A shadow made for the parent's tree is listed nowhere and still goes with the tree
    // (LeakSanitizer watches).
    auto* joined = new tarn::cubeGeometry;
    joined->owner = child;
    child->geometries.PushBack(joined, false);
    ASSERT_EQ(child->CreateShadowObject(joined, root, 64, 64, 0), 0);
    EXPECT_EQ(scene.staticShadows.GetCount(), 0);
    // Without a tree root the shadow belongs to the child alone and is listed in the scene, as
    // static because the child isn't moveable.
    ASSERT_EQ(child->CreateShadowObject(geometry, nullptr, 64, 64, 0), 0);
    EXPECT_EQ(scene.staticShadows.GetCount(), 1);
    EXPECT_EQ(scene.staticShadows.GetAt(0)->flags & tarn::cubeShadowObject::kStatic, tarn::cubeShadowObject::kStatic);
    child->SetShadowActive(true, false);
    EXPECT_TRUE(geometry->shadowObject->flags & tarn::cubeShadowObject::kActive);
    // The lists are filled by hand so that destroying the root has an entry to take out of each,
    // for the child as well as for the root itself.
    scene.staticReceivers.PushBack(child, false);
    auto* projector = new tarn::cubeProjector;
    projector->attachedTo = child;
    scene.projectors.PushBack(projector, true);
    auto* other = new tarn::cubeProjector;
    scene.secondProjectors.PushBack(other, true);
    scene.moveableSpecialInstances.PushBack(root, false);
    root->flags |= tarn::kInstanceMoveableSpecial;
    scene.animatedGeometries.PushBack(geometry, false);

    EXPECT_EQ(scene.DestroyInstance(root), 0);
    EXPECT_EQ(scene.GetInstanceCount(), 0);
    EXPECT_EQ(scene.staticShadows.GetCount(), 0);
    EXPECT_EQ(scene.staticReceivers.GetCount(), 0);
    EXPECT_EQ(scene.projectors.GetCount(), 0);
    EXPECT_EQ(scene.secondProjectors.GetCount(), 1);
    // The projector attached to nothing outlives the tree, but is marked to be redrawn.
    EXPECT_TRUE(other->flags & tarn::kProjectorRedraw);
    EXPECT_EQ(scene.moveableSpecialInstances.GetCount(), 0);
    EXPECT_EQ(scene.animatedGeometries.GetCount(), 0);
    EXPECT_EQ(scene.DestroyInstance(nullptr), 0);
}

TEST(SceneInstances, ClearingAListDestroysOnlyWhatItOwns)
{
    cubeScene scene;
    cubeInstance* kept = Make(scene, "KEPT");
    PtrList<cubeInstance> list;
    // The second argument of PushBack gives the list ownership: the new instance is destroyed with
    // its entry, while KEPT only loses its entry and can still be found in the scene.
    list.PushBack(new cubeInstance(&scene), true);
    list.PushBack(kept, false);
    EXPECT_EQ(tarn::ClearOwnedEngineRecords(list), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(scene.FindInstance("KEPT"), kept);
}

} // namespace

namespace {

TEST(SceneInstances, VisibilityGroupsMustAllBeShownByViewAndEngine)
{
    // The group settings are static state of the engine shared by all tests, so they are reset
    // before use and again at the end.
    tarn::cubeEngine::Reset();
    cubeScene scene;
    cubeInstance* instance = Make(scene, "GROUPED");
    tarn::cubeView view;
    view.visGroups = 0x3;
    EXPECT_TRUE(instance->IsInVisGroups(&view));
    // An instance without groups passes by default; this option turns that around.
    tarn::cubeEngine::SetHideUngrouped(true);
    EXPECT_FALSE(instance->IsInVisGroups(&view));
    instance->visGroups = 0x3;
    EXPECT_TRUE(instance->IsInVisGroups(&view));
    // 0x5 is 0x4 and 0x1. The view shows 0x1 but not 0x4, and one shared group isn't enough.
    instance->visGroups = 0x5;
    EXPECT_FALSE(instance->IsInVisGroups(&view));
    instance->visGroups = 0x1;
    // The view still shows group 0x1, but turning it off in the engine hides the instance all the
    // same.
    tarn::cubeEngine::SetRenderOption(0x1, false);
    EXPECT_FALSE(instance->IsInVisGroups(&view));
    tarn::cubeEngine::Reset();
}

} // namespace
