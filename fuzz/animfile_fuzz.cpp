// Arbitrary bytes as an actor file and as a motion file. Whatever loads must describe
// only what it holds: every parent, bone and vertex number in range, every value finite;
// the actor then poses, skins and plays a motion made of its own node names, and the
// motion is sampled over and beyond its length.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Importer.h"
#include "fuzz_check.h"

namespace anim = plat::anim;

namespace {

bool Finite(const anim::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void CheckActor(anim::Actor& actor)
{
    const int nodes = actor.GetNumNodes();
    for (int i = 0; i < nodes; ++i) {
        const anim::Node& node = *actor.GetNode(i);
        fuzz_check::Check(node.parent >= -1 && node.parent < nodes && node.parent != i);
        for (const anim::Mesh* mesh : {node.GetMesh(0), node.GetCollisionMesh(0)}) {
            if (!mesh)
                continue;
            const size_t vertices = mesh->positions.size();
            fuzz_check::Check(mesh->orgVertices.size() == vertices && mesh->normals.size() == vertices);
            for (int32_t org : mesh->orgVertices)
                fuzz_check::Check(org >= 0 && org < mesh->orgVertexCount);
            for (uint32_t index : mesh->indices)
                fuzz_check::Check(index < vertices);
            if (mesh->skin) {
                for (const auto& influences : mesh->skin->influences)
                    for (const anim::Influence& influence : influences)
                        fuzz_check::Check(influence.node >= 0 && influence.node < nodes);
            }
        }
    }
    // A motion over the actor's own nodes: every node turns and moves a little.
    anim::Motion motion;
    for (int i = 0; i < nodes; ++i) {
        auto part = std::make_unique<anim::MotionPart>();
        part->name = actor.GetNode(i)->name;
        part->positionKeys = {{0.0f, {0, 0, 0}}, {1.0f, {0.1f, 0.2f, 0.3f}}};
        part->rotationKeys = {{0.0f, {}}, {1.0f, anim::Quat::FromAxisAngle({0, 1, 0}, 0.5f)}};
        motion.AddPart(std::move(part));
    }
    motion.UpdateMaxTime();
    if (nodes > 0) {
        actor.SetRepositioningNode(0);
        actor.SetRepositioningMask(0x111);
        actor.SetRepositioningEnabled(true);
    }
    anim::PlayBackInfo info;
    info.rootMotion = true;
    actor.GetMotionSystem().PlayMotion(&motion, &info);
    if (nodes >= 3)
        actor.AddController(new anim::TwoLinkIKSolver(&actor, 0, 1, 2));
    for (int step = 0; step < 3; ++step)
        actor.Update(0.4f);
    actor.GetMotionSystem().StopAllMotions();
}

void CheckMotion(const anim::Motion& motion)
{
    fuzz_check::Check(std::isfinite(motion.GetMaxTime()));
    for (int i = 0; i < motion.GetNumParts(); ++i) {
        const anim::MotionPart& part = *motion.GetPart(i);
        for (float t : {-1.0f, 0.0f, 0.37f, motion.GetMaxTime(), motion.GetMaxTime() + 1.0f}) {
            fuzz_check::Check(Finite(part.SamplePosition(t)) && Finite(part.SampleScale(t)));
            part.SampleRotation(t);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    if (std::unique_ptr<anim::Actor> actor = anim::LoadActor(bytes.data(), bytes.size(), "fuzz"))
        CheckActor(*actor);
    if (std::unique_ptr<anim::Motion> motion = anim::LoadMotion(bytes.data(), bytes.size(), "fuzz"))
        CheckMotion(*motion);
    return 0;
}
