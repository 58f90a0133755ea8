// The cost of AnimationActor::Update for animated characters: each an actor of 20 bones
// with a 1,500-vertex skinned mesh linked to an engine instance of 1,500 vertices, two
// motions blending on it. Figures for 1, 20 and 100 actors in view, and for 100 out of
// view (beyond the update distance), which should cost next to nothing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "BenchSupport.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Platform/Animation/Importer.h"
#include "assetwriter/AnimWriter.h"

using namespace tarn;
namespace anim = plat::anim;

namespace {

// Node 0 of the actor is "Body" and the bones follow as nodes 1 to 20, so code that works with
// node numbers has to add one to a bone counter that starts at 0.
constexpr int kBones = 20;
constexpr int kVertices = 1500;

// A column of vertices along the bone chain, each skinned to two neighbouring bones.
std::vector<anim::Vec3> Points()
{
    std::vector<anim::Vec3> points;
    for (int v = 0; v < kVertices; ++v) {
        // Heights run from 0 to just under 2.0, the length of 20 bones spaced 0.1 apart. Vertex
        // 750 lies at 1.0, so 75 vertices fall to each bone.
        const float height = static_cast<float>(v) / kVertices * kBones * 0.1f;
        const float angle = static_cast<float>(v) * 0.37f;
        points.push_back({0.2f * std::cos(angle), height, 0.2f * std::sin(angle)});
    }
    return points;
}

std::string ActorBytes()
{
    assetwriter::AnimActorDesc desc;
    assetwriter::AnimNode body;
    body.name = "Body";
    desc.nodes.push_back(body);
    for (int b = 0; b < kBones; ++b) {
        assetwriter::AnimNode bone;
        bone.name = b == 0 ? "Bip01" : "Bone" + std::to_string(b);
        // The bones form one unbranched chain: "Bip01" has no parent, "Bone1" hangs from it and
        // "Bone2" from "Bone1". MotionBytes builds the same names, which must stay in step with
        // these.
        bone.parent = b == 0 ? "" : (b == 1 ? "Bip01" : "Bone" + std::to_string(b - 1));
        bone.position[1] = b == 0 ? 0.0f : 0.1f;
        desc.nodes.push_back(bone);
    }
    assetwriter::AnimMesh mesh;
    mesh.orgVertexCount = kVertices;
    assetwriter::AnimSubMesh sub;
    assetwriter::AnimSkin skin;
    const std::vector<anim::Vec3> points = Points();
    for (int v = 0; v < kVertices; ++v) {
        assetwriter::AnimVertex vertex;
        vertex.position[0] = points[v].x;
        vertex.position[1] = points[v].y;
        vertex.position[2] = points[v].z;
        vertex.org = v;
        sub.vertices.push_back(vertex);
        // Integer division gives bone 1 for vertices 0 to 74 and bone 20 for 1425 to 1499. The
        // last bone has no successor, so both influences then name it and the weights still add up
        // to 1.
        const int bone = 1 + v * kBones / kVertices;
        const uint16_t next = static_cast<uint16_t>(bone + 1 <= kBones ? bone + 1 : bone);
        skin.influences.push_back({{static_cast<uint16_t>(bone), 0.6f}, {next, 0.4f}});
    }
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    desc.skins = {skin};
    return assetwriter::ActorFileBytes(desc);
}

// Every bone sways about z, at a speed of its own.
std::string MotionBytes(float speed)
{
    std::vector<assetwriter::AnimMotionPart> parts;
    // Starting at 1 leaves "Bip01" without a track, so the root of the chain is not animated by
    // these motions.
    for (int b = 1; b < kBones; ++b) {
        assetwriter::AnimMotionPart part;
        part.part.name = "Bone" + std::to_string(b);
        assetwriter::AnimTrack track;
        track.type = 'R';
        for (int k = 0; k <= 30; ++k) {
            // The bone number is a phase in radians: bones of one motion share its speed but stand
            // at different points of the swing, which stays within 0.2 rad.
            const float angle = 0.2f * std::sin(speed * static_cast<float>(k) / 10.0f + static_cast<float>(b));
            assetwriter::AnimKey key;
            key.time = static_cast<float>(k) / 10.0f;
            // A turn about z as a unit quaternion takes the sine and cosine of half the angle. For
            // bone 1 at time 0 the angle is about 0.168, giving 0.084 here and 0.996 in the last
            // component.
            key.value[2] = std::sin(angle * 0.5f);
            key.value[3] = std::cos(angle * 0.5f);
            track.keys.push_back(key);
        }
        part.tracks = {track};
        parts.push_back(part);
    }
    return assetwriter::MotionFileBytes(parts);
}

cubeInstance* MakeInstance(cubeScene& scene, float x)
{
    cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, "CHARACTER", kInstanceMoveable);
    auto* geometry = new cubeGeometry;
    geometry->owner = instance;
    geometry->groupCount = 1;
    geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
    cubeVertexGroup& group = geometry->groups[0];
    group.vertexCount = kVertices;
    // The buffer starts zeroed, and only positions are filled in below; the vertex count has to
    // equal that of the actor's mesh.
    group.vertices = std::make_unique<uint8_t[]>(static_cast<size_t>(kVertices) * group.VertexSize());
    const std::vector<anim::Vec3> points = Points();
    // The stride is the group's own vertex size, while the 12 bytes copied are the three position
    // floats at the start of each vertex.
    for (int v = 0; v < kVertices; ++v)
        std::memcpy(group.vertices.get() + static_cast<size_t>(v) * group.VertexSize(), &points[v], 12);
    instance->geometries.PushBack(geometry, false);
    // The place is written to both the matrix translation and the world centre, which must agree.
    instance->world.matrix[12] = x;
    instance->worldCentre[0] = x;
    instance->radius = 2.0f;
    return instance;
}

} // namespace

int main()
{
    const std::string actorBytes = ActorBytes();
    const std::string slowBytes = MotionBytes(1.0f);
    const std::string fastBytes = MotionBytes(2.3f);
    // The two motions are loaded once and played on every actor through plain pointers. Being
    // declared before the actors, they outlive them.
    auto slow = anim::LoadMotion(reinterpret_cast<const uint8_t*>(slowBytes.data()), slowBytes.size(), "slow");
    auto fast = anim::LoadMotion(reinterpret_cast<const uint8_t*>(fastBytes.data()), fastBytes.size(), "fast");

    cubeScene scene;
    cubeView view;
    view.SetViewport(0, 0, 400, 300, 0);
    StaticCameraManager cameras;
    cameras.view = &view;
    CamMan::activeManager = &cameras;
    auto placeEye = [&](float z) {
        // The z is stored negated, so -10 becomes 10. The update comes last so that the view's
        // planes follow the new position.
        view.basePosition[2] = -z;
        view.SetPoseOffset(0, 0, 0, 0, 0, 0);
        view.Update(kViewUpdatePlanes);
    };

    std::vector<std::unique_ptr<AnimationActor>> actors;
    for (int i = 0; i < 100; ++i) {
        auto actor = std::make_unique<AnimationActor>(
            anim::LoadActor(reinterpret_cast<const uint8_t*>(actorBytes.data()), actorBytes.size(), "character"));
        // Actors share ten places from x = -2.5 to 2.0; actor 10 stands where actor 0 does. All
        // keep the same depth, so moving the eye changes the distance for the whole crowd alike.
        if (!actor->ConnectToInstance(MakeInstance(scene, static_cast<float>(i % 10) * 0.5f - 2.5f)))
            return 1;
        anim::PlayBackInfo base;
        base.blendInTime = 0.0f;
        actor->PlayMotion(slow.get(), &base);
        anim::PlayBackInfo over;
        // Mixing at half weight keeps the slow motion running beneath the fast one, so each update
        // has two motions to blend.
        over.mix = true;
        over.targetWeight = 0.5f;
        actor->PlayMotion(fast.get(), &over);
        actors.push_back(std::move(actor));
    }

    auto measure = [&](int count, float eyeZ, const char* what) {
        // The eye is moved before timing begins, which keeps the view update out of the figures.
        placeEye(eyeZ);
        const double ns = bench::NanosecondsPer(200, [&](long frames) {
            for (long f = 0; f < frames; ++f) {
                for (int i = 0; i < count; ++i)
                    actors[static_cast<size_t>(i)]->Update(1.0f / 60.0f, false);
            }
        });
        // For example, 500 us for 20 actors prints as 25 us each and 3 % of the 16,667 us frame.
        const double us = ns / 1000.0;
        std::printf("AnimationActor::Update, %3d actors %s: %8.1f us per frame (%.2f us each), %.2f %% of a 60 Hz "
                    "frame\n",
                    count, what, us, us / count, us / (1e6 / 60.0) * 100.0);
    };
    measure(1, -10.0f, "in view");
    measure(20, -10.0f, "in view");
    measure(100, -10.0f, "in view");
    measure(100, -200.0f, "out of view");
    // The actors go while the scene and their instances still exist, and the global camera pointer
    // is cleared before the local manager it points to is destroyed.
    actors.clear();
    CamMan::activeManager = nullptr;
    return 0;
}
