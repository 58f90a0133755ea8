// The animation module at work: skinning, key interpolation, motion playback (loops,
// queue, fades, pause, mixing), root motion, controllers and the two-link IK solver.
// Actors and motions are written by the asset writer and read back, as the game gets
// them.
#include <cmath>

#include <gtest/gtest.h>

#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Importer.h"
#include "Platform/AnimationTestSupport.h"
#include "assetwriter/AnimWriter.h"

using namespace assetwriter;
using namespace anim_test;
namespace anim = plat::anim;

namespace {

constexpr float kPi = 3.14159265f;

// Each component is checked with a non-fatal EXPECT, so one call reports every component that is
// off. The tolerance is absolute, in the units of the vector.
void ExpectNear(const anim::Vec3& v, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Only these three fields are set here. The others keep the defaults of PlayBackInfo, and a test
// that needs playNow, mix or rootMotion changes the returned struct before it plays. A loop count
// of -1 plays for ever.
anim::PlayBackInfo Settings(float blendIn, float blendOut, int32_t loops)
{
    anim::PlayBackInfo info;
    info.blendInTime = blendIn;
    info.blendOutTime = blendOut;
    info.numLoops = loops;
    return info;
}

// A mesh node "Body" at the origin, a bone "B0" at the origin and its child "B1" one
// metre up; one vertex at (1, 1, 0) skinned half to each bone.
std::unique_ptr<anim::Actor> TwoBoneActor()
{
    AnimActorDesc desc;
    // The order matters: the skin below refers to nodes by index, so Body is 0, B0 is 1 and B1 is
    // 2.
    desc.nodes = {Node("Body", ""), Node("B0", ""), Node("B1", "B0", 0, 1, 0)};
    AnimMesh mesh;
    mesh.node = 0;
    mesh.orgVertexCount = 2;
    AnimSubMesh sub;
    // The last argument is the original vertex each one stands for. It picks the entry in the
    // skin's weight list, so it must stay below orgVertexCount.
    sub.vertices = {Vertex(1, 1, 0, 0), Vertex(0, 0, 0, 1)};
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    // There is one weight list per original vertex, made of pairs of node index and weight. Vertex
    // 0 is split evenly between B0 and B1, and vertex 1 hangs wholly on B0. The weights of a
    // vertex add up to 1.
    desc.skins = {AnimSkin{0, {{{1, 0.5f}, {2, 0.5f}}, {{1, 1.0f}}}}};
    return ReadActor(ActorFileBytes(desc));
}

// A motion whose part "B" moves from x = 0 to x = length over length seconds.
std::unique_ptr<anim::Motion> Slide(const std::string& node, float length)
{
    // Moving one metre a second makes x equal to the play time, so tests can read the time off the
    // node's position. The part finds its node by name, so the name must be one the actor has.
    return ReadMotion(MotionFileBytes({MovingPart(node, {{'P', {Key(0, 0, 0, 0), Key(length, length, 0, 0)}}})}));
}

} // namespace

TEST(AnimationModule, SkinnedVertexFollowsItsBonesByWeight)
{
    auto actor = TwoBoneActor();
    ASSERT_NE(actor, nullptr);
    // B1 moves 2 m along z; B0 stays.
    auto motion = ReadMotion(MotionFileBytes({MovingPart("B1", {{'P', {Key(0, 0, 1, 2), Key(1, 0, 1, 2)}}})}));
    ASSERT_NE(motion, nullptr);
    const anim::PlayBackInfo info = Settings(0, 0, -1);
    actor->GetMotionSystem().PlayMotion(motion.get(), &info);
    actor->Update(0.1f);
    // The reference is kept and read again after the second motion, so an update has to refresh
    // the deformed positions inside this same mesh.
    const anim::Mesh& mesh = *actor->GetNode(0)->GetMesh(0);
    ASSERT_EQ(mesh.deformed.size(), 2u);
    // B1 goes from (0, 1, 0) to (0, 1, 2), which would carry the vertex to (1, 1, 2), while B0
    // leaves it at (1, 1, 0). Half of each gives (1, 1, 1).
    ExpectNear(mesh.deformed[0], 1, 1, 1);
    // This vertex has no weight on B1, so it must not move at all.
    ExpectNear(mesh.deformed[1], 0, 0, 0);

    // Turning B0 half a turn about y carries B1 and the vertex's two halves with it.
    auto turn = ReadMotion(MotionFileBytes({MovingPart("B0", {{'R', {YawKey(0, kPi), YawKey(1, kPi)}}})}));
    // B1 has to return to its bind offset first. Were it still 2 m along z, the half turn would
    // swing it to the other side and the expected z of 0 would not hold.
    actor->GetMotionSystem().StopAllMotions();
    actor->GetMotionSystem().PlayMotion(turn.get(), &info);
    actor->Update(0.1f);
    // A half turn about y takes (x, y, z) to (-x, y, -z). B1 sits on the axis and stays put, so
    // both halves agree on (-1, 1, 0) and the weights do not matter.
    ExpectNear(mesh.deformed[0], -1, 1, 0);
}

TEST(AnimationModule, RotationKeysSlerp)
{
    AnimActorDesc desc;
    desc.nodes = {Node("Arm", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    auto motion = ReadMotion(MotionFileBytes({MovingPart("Arm", {{'R', {YawKey(0, 0), YawKey(1, kPi / 2)}}})}));
    const anim::PlayBackInfo info = Settings(0, 0, -1);
    actor->GetMotionSystem().PlayMotion(motion.get(), &info);
    // Halfway between the keys at 0 s and 1 s, so the yaw is half of 90 degrees.
    actor->Update(0.5f);
    const anim::Quat q = actor->GetNode(0)->rotation;
    const anim::Quat half = anim::Quat::FromAxisAngle({0, 1, 0}, kPi / 4);
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared: 1 means equal rotations whichever sign the interpolation settled on.
    EXPECT_NEAR(std::fabs(q.Dot(half)), 1.0f, 1e-5f);
    // x turned by 45 degrees about y, by the world matrix.
    const anim::Vec3 p = actor->GetNode(0)->worldMatrix.TransformPoint({1, 0, 0});
    // Only the sizes are compared, each the cosine or sine of 45 degrees, about 0.7071. The
    // direction of the turn is left open here.
    EXPECT_NEAR(std::fabs(p.x), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(p.z), std::sqrt(0.5f), 1e-4f);
}

TEST(AnimationModule, LoopCountEndsTheInstance)
{
    AnimActorDesc desc;
    desc.nodes = {Node("B", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    auto motion = Slide("B", 1.0f);
    anim::MotionSystem& system = actor->GetMotionSystem();
    // Two loops of a one-second motion, so the instance lives for two seconds of play time.
    const anim::PlayBackInfo info = Settings(0, 0, 2);
    anim::MotionInstance* instance = system.PlayMotion(motion.get(), &info);
    struct Step {
        float dt;
        bool playing;
        int loopsDone;
        float time;
    };
    // The running time is 0.9, then 1.1, which wraps to 0.1 with one loop done, then 0.95 in the
    // second loop. The surplus over the end of a loop carries into the next one.
    for (const Step& s : {Step{0.9f, true, 0, 0.9f}, Step{0.2f, true, 1, 0.1f}, Step{0.85f, true, 1, 0.95f}}) {
        actor->Update(s.dt);
        // A fatal check, so the test stops before reading an instance that has left the list.
        ASSERT_TRUE(system.IsPlaying(instance));
        EXPECT_EQ(instance->GetLoopsDone(), s.loopsDone);
        EXPECT_NEAR(instance->GetCurrentTime(), s.time, 1e-5f);
    }
    // 0.95 + 0.1 passes the end of the second and last loop, so the instance is removed within
    // this update instead of wrapping again.
    actor->Update(0.1f);
    EXPECT_FALSE(system.IsPlaying(instance));
    EXPECT_EQ(system.GetNumInstances(), 0);
    // Back in the bind pose.
    ExpectNear(actor->GetNode(0)->position, 0, 0, 0);

    // Played for ever, it keeps wrapping.
    const anim::PlayBackInfo forever = Settings(0, 0, -1);
    instance = system.PlayMotion(motion.get(), &forever);
    // One step may span several loops: 3.25 s over a one-second motion wraps three times and
    // leaves 0.25 s.
    actor->Update(3.25f);
    EXPECT_TRUE(system.IsPlaying(instance));
    EXPECT_EQ(instance->GetLoopsDone(), 3);
    ExpectNear(actor->GetNode(0)->position, 0.25f, 0, 0);
}

TEST(AnimationModule, LastLoopBlendsOutBeforeItEnds)
{
    AnimActorDesc desc;
    desc.nodes = {Node("B", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    auto motion = Slide("B", 1.0f);
    const anim::PlayBackInfo info = Settings(0, 0.4f, 1);
    anim::MotionInstance* instance = actor->GetMotionSystem().PlayMotion(motion.get(), &info);
    // 0.5 s remain, more than the 0.4 s blend-out, so the weight is still full.
    actor->Update(0.5f);
    EXPECT_FLOAT_EQ(instance->GetWeight(), 1.0f);
    actor->Update(0.3f); // 0.2 s left of a 0.4 s blend-out
    EXPECT_NEAR(instance->GetWeight(), 0.5f, 1e-4f);
    // The motion itself stands at x = 0.8. At half weight it is blended with the bind pose at 0,
    // which gives 0.4.
    ExpectNear(actor->GetNode(0)->position, 0.4f, 0, 0);
}

TEST(AnimationModule, QueuedMotionStartsWhenTheCurrentOneEnds)
{
    AnimActorDesc desc;
    desc.nodes = {Node("A", ""), Node("B", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    auto first = Slide("A", 1.0f);
    auto second = Slide("B", 1.0f);
    anim::MotionSystem& system = actor->GetMotionSystem();
    const anim::PlayBackInfo once = Settings(0, 0, 1);
    anim::MotionInstance* current = system.PlayMotion(first.get(), &once);
    anim::PlayBackInfo queued = Settings(0, 0, -1);
    // Without playNow the instance is created and returned but waits in the queue until the
    // playing motion has ended.
    queued.playNow = false;
    anim::MotionInstance* next = system.PlayMotion(second.get(), &queued);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(system.IsPlaying(next));
    EXPECT_EQ(system.GetQueueLength(), 1);
    actor->Update(0.6f);
    EXPECT_FALSE(system.IsPlaying(next));
    // 1.2 s in all passes the end of the first motion, and the queued one takes its place in the
    // same update.
    actor->Update(0.6f);
    EXPECT_FALSE(system.IsPlaying(current));
    EXPECT_TRUE(system.IsPlaying(next));
    EXPECT_EQ(system.GetQueueLength(), 0);
    actor->Update(0.5f);
    // The next motion starts from 0. The 0.2 s by which the last update overran the first motion
    // is not handed on, or the time here would be 0.7.
    EXPECT_NEAR(next->GetCurrentTime(), 0.5f, 1e-5f);

    // With nothing playing, a queued start plays at once.
    system.StopAllMotions();
    anim::MotionInstance* alone = system.PlayMotion(first.get(), &queued);
    EXPECT_TRUE(system.IsPlaying(alone));
}

TEST(AnimationModule, StopFadesOutAndLeavesTheList)
{
    AnimActorDesc desc;
    desc.nodes = {Node("B", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    // Ten seconds long, so that the end of a loop plays no part in the fade times below.
    auto motion = Slide("B", 10.0f);
    anim::MotionSystem& system = actor->GetMotionSystem();
    const anim::PlayBackInfo info = Settings(0, 0, -1);
    anim::MotionInstance* instance = system.PlayMotion(motion.get(), &info);
    actor->Update(1.0f);
    // The instance stays in the list and keeps playing while it fades; later updates lower its
    // weight and drop it once 0.3 s have passed.
    system.StopMotion(instance, 0.3f);
    EXPECT_TRUE(instance->IsStopping());
    actor->Update(0.15f);
    EXPECT_TRUE(system.IsPlaying(instance));
    // Half of the 0.3 s fade is over. The next steps bring it to 0.25 s, still listed, and then to
    // 0.31 s, when it is gone.
    EXPECT_NEAR(instance->GetWeight(), 0.5f, 1e-4f);
    actor->Update(0.1f);
    EXPECT_TRUE(system.IsPlaying(instance));
    actor->Update(0.06f);
    EXPECT_FALSE(system.IsPlaying(instance));

    instance = system.PlayMotion(motion.get(), &info);
    // No update runs between this call and the check, so a zero fade has to remove the instance
    // inside StopMotion itself.
    system.StopMotion(instance, 0.0f);
    EXPECT_FALSE(system.IsPlaying(instance)) << "a fade-out of 0 stops at once";
    system.StopMotion(instance, 0.3f); // no longer in the list: nothing happens
    EXPECT_EQ(system.GetNumInstances(), 0);
}

TEST(AnimationModule, PausedInstanceKeepsItsTime)
{
    AnimActorDesc desc;
    desc.nodes = {Node("B", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    auto motion = Slide("B", 2.0f);
    const anim::PlayBackInfo info = Settings(0, 0, -1);
    anim::MotionInstance* instance = actor->GetMotionSystem().PlayMotion(motion.get(), &info);
    instance->SetCurrentTime(1.0f);
    instance->SetPause(true);
    actor->Update(0.7f);
    EXPECT_FLOAT_EQ(instance->GetCurrentTime(), 1.0f);
    // The pose is still applied while paused; only the clock stands still. At 1 s the slide is at
    // x = 1.
    ExpectNear(actor->GetNode(0)->position, 1.0f, 0, 0);
    // Setting a time past the end clamps even on an endless instance. Wrapping 5 s over a 2 s
    // motion would have given 1.
    instance->SetCurrentTime(5.0f);
    EXPECT_FLOAT_EQ(instance->GetCurrentTime(), 2.0f) << "clamped to the length";
    instance->SetPause(false);
    instance->SetCurrentTime(0.5f);
    actor->Update(0.25f);
    // The previous time is where the last update began, here the time set by hand, so 0.5 and 0.75
    // bound the step just played.
    EXPECT_FLOAT_EQ(instance->GetPreviousTime(), 0.5f);
    EXPECT_FLOAT_EQ(instance->GetCurrentTime(), 0.75f);
}

TEST(AnimationModule, BlendsCrossFadeAndMixedMotionsPlayOver)
{
    AnimActorDesc desc;
    desc.nodes = {Node("B", ""), Node("C", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    // Both keys hold the same value, so the pose depends on the weights alone and not on the play
    // time.
    auto still = ReadMotion(MotionFileBytes({MovingPart("B", {{'P', {Key(0, 2, 0, 0), Key(1, 2, 0, 0)}}})}));
    auto other = ReadMotion(MotionFileBytes({MovingPart("B", {{'P', {Key(0, 0, 4, 0), Key(1, 0, 4, 0)}}})}));
    auto arm = ReadMotion(MotionFileBytes({MovingPart("C", {{'P', {Key(0, 0, 0, 3), Key(1, 0, 0, 3)}}})}));
    anim::MotionSystem& system = actor->GetMotionSystem();
    const anim::PlayBackInfo now = Settings(0, 0, -1);
    anim::MotionInstance* a = system.PlayMotion(still.get(), &now);
    actor->Update(0.1f);
    ExpectNear(actor->GetNode(0)->position, 2, 0, 0);

    // An unmixed start fades the other out over its blend-in while it blends in.
    const anim::PlayBackInfo blended = Settings(0.4f, 0.3f, -1);
    anim::MotionInstance* b = system.PlayMotion(other.get(), &blended);
    EXPECT_TRUE(a->IsStopping());
    actor->Update(0.2f);
    // 0.2 s of the new motion's 0.4 s blend-in have passed. The outgoing motion follows that time
    // and not the 0.3 s blend-out, which would leave it at a third.
    EXPECT_NEAR(a->GetWeight(), 0.5f, 1e-4f);
    EXPECT_NEAR(b->GetWeight(), 0.5f, 1e-4f);
    EXPECT_TRUE(b->IsBlendingIn());
    // Half of (2, 0, 0) plus half of (0, 4, 0).
    ExpectNear(actor->GetNode(0)->position, 1, 2, 0);
    // 0.45 s is past the 0.4 s cross-fade, so the old instance leaves the list and the new one
    // holds full weight.
    actor->Update(0.25f);
    EXPECT_FALSE(system.IsPlaying(a));
    EXPECT_FALSE(b->IsBlendingIn());
    ExpectNear(actor->GetNode(0)->position, 0, 4, 0);

    // A mixed motion leaves the others playing and moves only its own nodes.
    anim::PlayBackInfo mixed = Settings(0, 0, -1);
    mixed.mix = true;
    system.PlayMotion(arm.get(), &mixed);
    actor->Update(0.1f);
    EXPECT_TRUE(system.IsPlaying(b));
    // The mixed motion has a part for C only, so B keeps the pose of the motion beneath it.
    ExpectNear(actor->GetNode(0)->position, 0, 4, 0);
    ExpectNear(actor->GetNode(1)->position, 0, 0, 3);
}

TEST(AnimationModule, RootMotionMovesTheActor)
{
    AnimActorDesc desc;
    desc.nodes = {Node("Bip01", "", 0, 1, 0), Node("Bip01 Spine", "Bip01", 0, 0.5f, 0)};
    desc.repositioningNode = "Bip01";
    desc.repositioningMask = 0x1;
    auto actor = ReadActor(ActorFileBytes(desc));
    // The file names the node, and the loaded actor holds its index.
    ASSERT_EQ(actor->GetRepositioningNode(), 0);
    auto walk = ReadMotion(MotionFileBytes({MovingPart("Bip01", {{'P', {Key(0, 0, 1, 0), Key(1, 0, 1, 2)}}})}));
    // Root motion needs both this switch on the actor and the flag on the instance; the last part
    // of the test clears the flag alone.
    actor->SetRepositioningEnabled(true);
    anim::PlayBackInfo info = Settings(0, 0, -1);
    info.rootMotion = true;
    actor->GetMotionSystem().PlayMotion(walk.get(), &info);
    actor->Update(0.5f);
    ExpectNear(actor->GetPosition(), 0, 0, 1);
    // The node keeps its place relative to the actor.
    ExpectNear(actor->GetNode(0)->position, 0, 1, 0);
    // The spine's height is 1 + 0.5 from the bind pose, and its z comes from the actor's position,
    // which the world matrices must already include.
    ExpectNear(actor->GetNode(1)->worldMatrix.GetTranslation(), 0, 1.5f, 1);
    actor->Update(0.75f); // 1 m to the end of the loop and 0.5 m into the next
    // 1 + 1 + 0.5. When the loop wraps, the node's track jumps back from z = 2 to 0, and that jump
    // must not pull the actor back with it.
    ExpectNear(actor->GetPosition(), 0, 0, 2.5f);

    // Without the instance's root-motion flag the node walks and the actor stays.
    actor->GetMotionSystem().StopAllMotions();
    // The walk so far is taken out, so the zero position checked below shows that the actor did
    // not move in this run.
    actor->SetPosition({});
    info.rootMotion = false;
    actor->GetMotionSystem().PlayMotion(walk.get(), &info);
    actor->Update(0.5f);
    ExpectNear(actor->GetPosition(), 0, 0, 0);
    ExpectNear(actor->GetNode(0)->position, 0, 1, 1);
}

namespace {

// Records the order controllers run in and what the pose was when they ran.
class Probe : public anim::Controller {
public:
    Probe(anim::Actor* actor, std::vector<int>* log, int id) : Controller(actor), log_(log), id_(id) {}
    void Update(float) override
    {
        log_->push_back(id_);
        // It reads the world matrix and not the local position, so the value is right only if
        // world matrices are brought up to date before controllers run.
        seenX = GetActor()->GetNode(0)->worldMatrix.GetTranslation().x;
    }
    // The clone writes to the same log under the same id. The caller owns the returned object.
    Controller* Clone(anim::Actor* other) const override { return new Probe(other, log_, id_); }
    uint32_t GetType() const override { return 0x12345678u; }
    const char* GetTypeString() const override { return "Probe"; }
    // Starts at a value the slide never reaches, so a probe that did not run can be told from one
    // that saw x = 0.
    float seenX = -1.0f;

private:
    // Borrowed from the test and used only in Update, so the vector must outlive the last update
    // that runs this probe.
    std::vector<int>* log_;
    int id_;
};

} // namespace

TEST(AnimationModule, ControllersRunInListOrderAfterTheMotions)
{
    AnimActorDesc desc;
    desc.nodes = {Node("B", "")};
    auto actor = ReadActor(ActorFileBytes(desc));
    auto motion = Slide("B", 4.0f);
    const anim::PlayBackInfo info = Settings(0, 0, -1);
    actor->GetMotionSystem().PlayMotion(motion.get(), &info);
    std::vector<int> log;
    auto* first = new Probe(actor.get(), &log, 1);
    auto* second = new Probe(actor.get(), &log, 2);
    auto* third = new Probe(actor.get(), &log, 3);
    actor->AddController(first);
    actor->AddController(second);
    actor->AddController(third);
    // A disabled controller keeps its place in the list but is skipped, hence the gap between 1
    // and 3 in the log.
    second->SetEnabled(false);
    actor->Update(1.5f);
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    EXPECT_FLOAT_EQ(first->seenX, 1.5f) << "the motion was applied before";
    // True has the actor delete the controller as it removes it, so the pointer must not be used
    // afterwards.
    actor->RemoveController(first, true);
    // Removing with false leaves the deletion to the caller, and this pointer takes it on.
    std::unique_ptr<anim::Controller> kept(third);
    actor->RemoveController(third, false);
    log.clear();
    actor->Update(0.1f);
    EXPECT_TRUE(log.empty());
    // The disabled probe is the one left: it still counts, though the update above logged nothing.
    EXPECT_EQ(actor->GetNumControllers(), 1);
}

TEST(AnimationModule, WorldMatrixSetterMovesTheChildren)
{
    AnimActorDesc desc;
    desc.nodes = {Node("Hip", "", 0, 1, 0), Node("Knee", "Hip", 0, -0.5f, 0), Node("Foot", "Knee", 0, -0.5f, 0)};
    auto actor = ReadActor(ActorFileBytes(desc));
    // A zero step plays no time and only works out the world matrices that are read next.
    actor->Update(0);
    anim::Mat4 moved = actor->GetNode(1)->worldMatrix;
    moved.SetTranslation({3, 0.5f, 0});
    actor->SetWorldMatrix(1, moved);
    // The foot hangs 0.5 below the knee, now at (3, 0.5, 0). No update runs in between, so the
    // setter itself has to carry the children along.
    ExpectNear(actor->GetNode(2)->worldMatrix.GetTranslation(), 3, 0, 0);
    // The local matrix is worked out again from the parent: the hip is at (0, 1, 0), so the knee's
    // offset becomes (3, -0.5, 0).
    ExpectNear(actor->GetNode(1)->localMatrix.GetTranslation(), 3, -0.5f, 0);
}

TEST(AnimationModule, TwoLinkSolverReachesOrPointsAtTheGoal)
{
    AnimActorDesc desc;
    // The links are 1 and 1.5 long, so goals between 0.5 and 2.5 from the shoulder can be reached.
    // The node order gives the indices passed to the solver.
    desc.nodes = {Node("Shoulder", "", 0, 2, 0), Node("Elbow", "Shoulder", 0, -1, 0),
                  Node("Hand", "Elbow", 0, -1.5f, 0), Node("Target", "", 1, 0.5f, 0.5f)};
    struct Case {
        const char* what;
        bool goalNode;
        anim::Vec3 goal;
        bool reachable;
    };
    // The distances from the shoulder at (0, 2, 0) are about 1.80, 1.87 and 6. For the node case
    // the goal repeats the position of Target, as the value to compare with.
    for (const Case& c : {Case{"a point within reach", false, {1.5f, 1, 0}, true},
                          Case{"a node within reach", true, {1, 0.5f, 0.5f}, true},
                          Case{"a point out of reach", false, {6, 2, 0}, false}}) {
        // A fresh actor for each case, so that one solved pose is not the starting pose of the
        // next.
        auto actor = ReadActor(ActorFileBytes(desc));
        auto* solver = new anim::TwoLinkIKSolver(actor.get(), 0, 1, 2);
        if (c.goalNode)
            solver->SetGoalNode(3);
        else
            solver->SetGoal(c.goal);
        // The chain starts out straight, so two links alone do not say which way the elbow should
        // go; this direction settles it.
        solver->SetBendDirection({0, 0, -1});
        actor->AddController(solver);
        actor->Update(0);
        const anim::Vec3 s = actor->GetNode(0)->worldMatrix.GetTranslation();
        const anim::Vec3 m = actor->GetNode(1)->worldMatrix.GetTranslation();
        const anim::Vec3 e = actor->GetNode(2)->worldMatrix.GetTranslation();
        // The solver may only turn the links. The lengths must survive whether the goal is reached
        // or not.
        EXPECT_NEAR((m - s).Length(), 1.0f, 1e-4f) << c.what;
        EXPECT_NEAR((e - m).Length(), 1.5f, 1e-4f) << c.what;
        ExpectNear(s, 0, 2, 0);
        if (c.reachable) {
            ExpectNear(e, c.goal.x, c.goal.y, c.goal.z);
            // Bent towards the bend direction: the elbow lies on its side of the line.
            const anim::Vec3 axis = (e - s).Normalized();
            // Taking away the part along the shoulder-hand line leaves the elbow's offset square
            // to it. In the first case that offset is about 0.83 long.
            const anim::Vec3 off = (m - s) - axis * (m - s).Dot(axis);
            EXPECT_LT(off.z, -0.1f) << c.what;
        } else {
            const anim::Vec3 dir = (c.goal - s).Normalized();
            // Out of reach, the chain is stretched straight at the goal: the hand lands at (2.5,
            // 2, 0) and the elbow at (1, 2, 0).
            ExpectNear(e, s.x + dir.x * 2.5f, s.y + dir.y * 2.5f, s.z + dir.z * 2.5f);
            ExpectNear(m, s.x + dir.x, s.y + dir.y, s.z + dir.z);
        }
        // The clone is not added to the actor, so the test has to free it.
        std::unique_ptr<anim::Controller> copy(solver->Clone(actor.get()));
        EXPECT_EQ(copy->GetType(), solver->GetType());
        EXPECT_STREQ(copy->GetTypeString(), "TwoLinkIKSolver");
    }
}

TEST(AnimationModule, LevelsOfDetailSelectTheMeshDeformed)
{
    auto actor = TwoBoneActor();
    ASSERT_EQ(actor->GetNumLODLevels(), 1);
    auto second = std::make_unique<anim::Mesh>();
    second->positions = {{5, 5, 5}};
    second->orgVertices = {0};
    // The node takes over the mesh, and filling level 1 is what raises the actor's level count
    // from 1 to 2.
    actor->GetNode(0)->SetMesh(1, std::move(second));
    EXPECT_EQ(actor->GetNumLODLevels(), 2);
    // A level past the last one is clamped to the last, here 1.
    actor->SetCurrentLOD(7);
    EXPECT_EQ(actor->GetCurrentLOD(), 1);
    actor->Update(0);
    // at() throws if the deformed list is empty, so this fails when the update did not work on the
    // selected level. Without bones to move it, the vertex keeps its position.
    ExpectNear(actor->GetNode(0)->GetMesh(1)->deformed.at(0), 5, 5, 5);
}
