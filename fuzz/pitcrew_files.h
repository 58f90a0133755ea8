/*
 * Builds tiny actor, mesh and motion files as byte strings, writes them to disk and loads a pit
 * crew from them. Creating a LoadedCrew calls Folder, whose first call starts the null engine,
 * writes the shared files and adds the search path; later calls just return the same path. The
 * list and script are rewritten for each crew, so every input can bring its own. Crews share those
 * two files, slot 0 and the global track scene, so one should be gone before the next is made.
 */
#pragma once
// A crew's files for the pit-crew fuzz targets: a figure (a square on a "Bip01"
// skeleton, as actor and YMK mesh), its motions, a track scene, and a crew loaded from a
// small script that has every kind of member: the lead, wheel men, fuel men, a hose man
// with a six-bone hose, and a wheel object.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "App/Source/Pit/pitmod.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/Vfs.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/YmkWriter.h"
#include "fuzz_engine.h"

namespace pitcrew_files {

inline void Put(const std::string& path, const std::string& bytes)
{
    fuzz_files::Write(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Corners are ordered so that the indices 0,1,2 and 2,1,3 used below give two triangles that share
// the edge 1-2 and wind the same way.
inline const float kSquare[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

// With hoseBones 0 the loop adds nothing and the plain figure results; with 6 it adds Bone01 to
// Bone06, each after the first 0.3 along x from its parent, so the chain is 1.5 long.
inline std::string Actor(int hoseBones)
{
    assetwriter::AnimActorDesc actor;
    assetwriter::AnimNode body;
    body.name = "Body";
    assetwriter::AnimNode root;
    root.name = "Bip01";
    actor.nodes = {body, root};
    for (int n = 1; n <= hoseBones; ++n) {
        assetwriter::AnimNode bone;
        char name[16];
        std::snprintf(name, sizeof name, "Bone%02d", n);
        bone.name = name;
        if (n > 1) {
            std::snprintf(name, sizeof name, "Bone%02d", n - 1);
            bone.parent = name;
            bone.position[0] = 0.3f;
        }
        actor.nodes.push_back(bone);
    }
    // Appended after the bones, so Body and Bip01 keep places 0 and 1 in the node list whatever
    // hoseBones is.
    for (const char* name : {"FU_Cap_LOCK", "WT_wheelAttachNode", "TE_RIGHTAttachNode"}) {
        assetwriter::AnimNode node;
        node.name = name;
        node.parent = "Bip01";
        actor.nodes.push_back(node);
    }
    assetwriter::AnimMesh mesh;
    mesh.orgVertexCount = 4;
    assetwriter::AnimSubMesh sub;
    for (int i = 0; i < 4; ++i) {
        assetwriter::AnimVertex v;
        for (int k = 0; k < 3; ++k)
            v.position[k] = kSquare[i][k];
        // Each vertex is its own original vertex, which is why orgVertexCount and the skin's
        // influence lists both number four.
        v.org = i;
        sub.vertices.push_back(v);
    }
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    actor.meshes = {mesh};
    assetwriter::AnimSkin skin;
    skin.influences.assign(4, {assetwriter::AnimInfluence{1, 1.0f}});
    actor.skins = {skin};
    return assetwriter::ActorFileBytes(actor);
}

inline std::string Mesh()
{
    assetwriter::YmkMesh ymk;
    ymk.name = "FIG";
    ymk.flags = 0x20;
    assetwriter::YmkGroup group;
    for (const auto& p : kSquare)
        group.vertices.push_back(assetwriter::VertexAt(p[0], p[1], p[2]));
    group.indices = {0, 1, 2, 2, 1, 3};
    group.primitive = 4;
    ymk.groups = {group};
    assetwriter::YmkTriangle triangle;
    // Only corners 1 and 2 are set; corner 0 keeps its default. The plane below goes through the
    // group's first three vertices.
    triangle.vertex[1] = 1;
    triangle.vertex[2] = 2;
    ymk.triangles = {triangle};
    ymk.planes = {assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                            group.vertices[2].position)};
    ymk.materials = {assetwriter::SimpleMaterial("FIG", "fig.dds")};
    return assetwriter::YmkBytes(ymk);
}

// The first key keeps its defaults and the second sets time and third component: Motion(1.0f,
// 2.0f) ends at time 1 with 2 there.
inline std::string Motion(float length, float travel)
{
    assetwriter::AnimMotionPart part;
    part.part.name = "Bip01";
    assetwriter::AnimKey a, b;
    b.time = length;
    b.value[2] = travel;
    part.tracks = {{'P', {a, b}}};
    return assetwriter::MotionFileBytes({part});
}

// The crew's folder, with its figure and motions written once.
inline const std::string& Folder(const char* tag)
{
    // Runs once per process, so only the first caller's tag has an effect.
    static const std::string folder = [tag] {
        const std::string& content = fuzz_engine::StartNullEngine(tag);
        SetPlatformFileSystemActive(1);
        const std::string at = content + "GameData/Animations/Pit/";
        std::filesystem::create_directories(at);
        Put(at + "fig.fxa", Actor(0));
        Put(at + "hose.fxa", Actor(6));
        Put(at + "fig.ymk", Mesh());
        // Just the text "image", not picture data.
        Put(at + "fig.dds", "image");
        for (const char* name : {"walk.fxm", "work.fxm", "gun.fxm", "back.fxm"})
            Put(at + name, Motion(1.0f, 2.0f));
        tarn::cubeEngine::AddSearchPath(at.c_str(), 0);
        tarn::Slot& car = tarn::gDynMan.GetSlot(0);
        car.GetVehicle().SetController(tarn::kControllerLocalPlayer, false);
        return at;
    }();
    return folder;
}

// The moves WALK, WORK, GUN and BACK match the four .fxm files Folder writes, and WTL's ATTACH1
// and DETACH1 lines refer to the WFLON block. Only FHL uses the actor with bones.
inline const char kScript[] =
    "ACTOR WFLON\nMESH=x\n}\n"
    "ACTOR TE\nMESH=fig.ymk,fig.fxa\nMOVE=WALK,SETUP WALK=(1,0) LOOP=(1)\n"
    "MOVE=WORK,WAIT_CAR LOOP=(-1) PARAM=(1)\nMOVE=BACK,CLEARUP WALK=(10,0)\n}\n"
    "ACTOR WTL\nMESH=fig.ymk,fig.fxa\nMOVE=WORK,SETUP ATTACH1=WFLON,3 DETACH1=(20)\n"
    "MOVE=GUN,CHAIN TIMER=FRONT_LEFT_DELAY LOOP=(-1)\nMOVE=BACK,CLEARUP\nMOVE=BACK,CLEARUP\n}\n"
    "ACTOR FTL\nMESH=fig.ymk,fig.fxa\nMOVE=WORK,SETUP IK=(1)\n}\n"
    "ACTOR FHL\nMESH=fig.ymk,hose.fxa\nMOVE=WORK,SETUP\n}\n";

// A crew of every kind of member for slot 0, in a fresh track scene.
struct LoadedCrew {
    // Made in the constructor and destroyed in the destructor; the unique_ptr beside it keeps the
    // struct from being copied, so that happens once.
    tarn::cubeScene* scene = nullptr;
    std::unique_ptr<tarn::PitCrew> crew;

    explicit LoadedCrew(const char* tag, const std::string& script = kScript, const std::string& list = "FUZZ.SCR\n")
    {
        const std::string& at = Folder(tag);
        Put(at + "fuzz.ani", list);
        Put(at + "fuzz.scr", script);
        if (tarn::cubeEngine::CreateScene(&scene, 0) != 0)
            std::abort();
        tarn::gVidMan.SetTrackScene(scene);
        crew = std::make_unique<tarn::PitCrew>();
        tarn::WheelMeshLists wheels;
        wheels.Push(0, "FIG.YMK", false);
        const std::string listPath = at + "fuzz.ani";
        crew->Init(&tarn::gDynMan.GetSlot(0), listPath.c_str(), wheels, "PITCREWNORMAL00", false);
        crew->SetupMembers();
        crew->PlaceAtStop();
    }
    ~LoadedCrew()
    {
        // Reset by hand because the member would otherwise be destroyed after this body, when its
        // scene is already gone.
        crew.reset();
        tarn::AnimationManager::Post();
        // Cleared before the scene is destroyed, so the global never points to a dead scene.
        tarn::gVidMan.SetTrackScene(nullptr);
        tarn::cubeEngine::DestroyScene(scene);
        tarn::GetFileLocator().ClearSceneEntries();
        tarn::cubeMaterialLib::Get().Clear(true);
    }
};

} // namespace pitcrew_files
