// Loading YMK files into instances: layout and version recognition, the pose stored in
// the file, the mesh cache, damaged files, and binding the materials to the groups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/RecordingDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeStageStateCache.h"
#include "Engine/cubeYmkFormat.h"
#include "EngineTestSupport.h"
#include "MeshTestSupport.h"

namespace {

using assetwriter::MatDesc;
using assetwriter::YmkMesh;
using mesh_testing::TriangleMesh;
using tarn::cubeEngine;
using tarn::cubeErrorTrack;
using tarn::cubeInstance;
using tarn::cubeMaterial;
using tarn::cubeMaterialLib;

// Error texts passed to Heard, in order. The callback has no parameter for a test object, so they
// are kept in a global that SetUp empties before each test.
std::vector<std::string> gReported;

// Keeps a copy of the text, so that a test can compare it after later engine calls.
void Heard(int /*code*/, const char* text)
{
    gReported.emplace_back(text);
}

// Starts an engine on a recording device for each test, with a scene to load into and a search
// path on the test's own folder. Meshes reach the loader either as files written there or as
// memory files under names starting with "?|".
class MeshLoad : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        gReported.clear();
        device_ = testing_support::RecordingDevice::StartEngine();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, where
        // deleting the null scene does nothing.
        ASSERT_NE(device_, nullptr);
        cubeEngine::AddSearchPath(root_.c_str(), 0);
        WriteFile("rock.dds", "image");
        WriteFile("GameData/debug_g.dds", "image");
        scene_ = new tarn::cubeScene;
    }

    void TearDown() override
    {
        // The scene is created after the base setup and the engine start, so it is destroyed
        // before the base class cleans up.
        delete scene_;
        EngineTest::TearDown();
    }

    // A one-triangle mesh drawn with ROCK, in the given layout.
    static YmkMesh RockMesh(const char* name, bool race = false)
    {
        YmkMesh mesh = TriangleMesh(name);
        mesh.race = race;
        mesh.materials = {assetwriter::SimpleMaterial("ROCK", "rock.dds")};
        return mesh;
    }

    // Turns the result code into a pointer: anything but 0 gives null, whatever was put in the
    // instance. The reason stays readable through cubeErrorTrack::GetText().
    cubeInstance* Load(const char* name, const char* file, uint32_t flags = 0)
    {
        cubeInstance* instance = nullptr;
        return scene_->CreateInstance(&instance, name, file, flags) == 0 ? instance : nullptr;
    }

    testing_support::RecordingDevice* device_ = nullptr;
    tarn::cubeScene* scene_ = nullptr;
};

TEST_F(MeshLoad, BothLayoutsLoadAtTheStoredPoseWithTheirMaterialBound)
{
    for (const bool race : {false, true}) {
        SCOPED_TRACE(race ? "race" : "versioned");
        // The name inside the mesh differs from both file names, so the name check below shows
        // which of the two the geometry takes.
        YmkMesh mesh = RockMesh("STORED", race);
        mesh.placement.position[0] = 4.0f;
        mesh.placement.angles[1] = 0.5f;
        const std::string file = race ? "race.ymk" : "rock.ymk";
        WriteFile(file, assetwriter::YmkBytes(mesh));
        cubeInstance* instance = Load(race ? "RACE" : "ROCK", file.c_str());
        ASSERT_NE(instance, nullptr) << cubeErrorTrack::GetText();
        float position[3];
        float angles[3];
        instance->GetPose(position, angles);
        EXPECT_FLOAT_EQ(position[0], 4.0f);
        EXPECT_FLOAT_EQ(angles[1], 0.5f);
        // The stored pose is placed in the instance, but the flag shows that its transform still
        // has to be worked out.
        EXPECT_TRUE(instance->flags & tarn::kInstanceTransformDirty);
        const tarn::cubeGeometry* geometry = instance->geometries.GetAt(0);
        ASSERT_NE(geometry, nullptr);
        // Named after the file, upper-cased by binding.
        EXPECT_STREQ(geometry->GetName(), race ? "RACE" : "ROCK");
        // Both passes compare with the material held by the library, so an ordinary mesh binds the
        // shared material and not a copy.
        EXPECT_EQ(geometry->groups[0].material, cubeMaterialLib::Get().FindMaterialFrom("ROCK", 0, 0));
        EXPECT_EQ(instance->vertexCounter, 3);
    }
}

TEST_F(MeshLoad, RaceMarkerIsFollowedByAnyFlagByte)
{
    // Covers no bits, all but the top bit and all bits set. The layout must be recognised whatever
    // this byte holds.
    for (const uint8_t flagByte : {0x00, 0x7F, 0xFF}) {
        YmkMesh mesh = RockMesh("FLAG", true);
        mesh.raceFlagByte = flagByte;
        mesh_testing::PutMemoryFile("?|flag.ymk", assetwriter::YmkBytes(mesh));
        // The byte is widened to int for the message, because a uint8_t would be printed as a
        // character.
        EXPECT_NE(Load("FLAG", "?|flag.ymk"), nullptr) << int{flagByte} << ": " << cubeErrorTrack::GetText();
    }
}

TEST_F(MeshLoad, VersionTextChoosesTheLibraryLayout)
{
    for (const char* version : {"TRIVEX_YMK_2.02", "TRIVEX_YMK_2.10"}) {
        SCOPED_TRACE(version);
        // Each version starts with a fresh engine, so the ROCK looked up below comes from this
        // pass's file and not from the pass before. The device and the search path have to be set
        // up again after the reset.
        cubeEngine::Reset();
        device_ = testing_support::RecordingDevice::StartEngine();
        cubeEngine::AddSearchPath(root_.c_str(), 0);
        YmkMesh mesh = RockMesh("VERSION");
        mesh.version = version;
        // A value inside the library's level data. Reading the library with the layout of the
        // other version would not be expected to return the same text.
        mesh.materials[0].levels[1].shaderName = "ABCD";
        mesh_testing::PutMemoryFile("?|version.ymk", assetwriter::YmkBytes(mesh));
        ASSERT_NE(Load("VERSION", "?|version.ymk"), nullptr) << cubeErrorTrack::GetText();
        const cubeMaterial* rock = cubeMaterialLib::Get().FindMaterialFrom("ROCK", 0, 0);
        ASSERT_NE(rock, nullptr);
        EXPECT_STREQ(rock->levels[1].shaderName, "ABCD");
    }
}

TEST_F(MeshLoad, UnknownOrPlainVersionTextIsRefusedThroughTheCallback)
{
    cubeEngine::SetErrorCallback(&Heard, cubeErrorTrack::kLevelFailures);
    // The first pair has a version that is accepted elsewhere but is written unscrambled; the
    // second is scrambled but has an unknown number. Both conditions have to hold for a file to
    // load.
    for (const auto& [version, scrambled] : {std::pair{"TRIVEX_YMK_2.10", false}, std::pair{"TRIVEX_YMK_3.00", true}}) {
        YmkMesh mesh = RockMesh("OLD");
        mesh.version = version;
        mesh.scrambleVersion = scrambled;
        mesh_testing::PutMemoryFile("?|old.ymk", assetwriter::YmkBytes(mesh));
        gReported.clear();
        EXPECT_EQ(Load("OLD", "?|old.ymk"), nullptr);
        const std::string text = cubeErrorTrack::GetText();
        // rfind with start position 0 can only match at the beginning, so this checks how the text
        // starts without searching the rest.
        EXPECT_EQ(text.rfind("Wrong YMK version (", 0), 0u) << text;
        EXPECT_NE(text.find("for file ?|old.ymk"), std::string::npos);
        // Asserted first, because back() on an empty vector is undefined. The last text heard must
        // be the one the error track still holds.
        ASSERT_FALSE(gReported.empty());
        EXPECT_EQ(gReported.back(), text);
    }
    EXPECT_EQ(scene_->GetInstanceCount(), 0);
}

TEST_F(MeshLoad, MeshCacheServesTheFirstReadOfAFile)
{
    YmkMesh mesh = RockMesh("CACHED");
    mesh.placement.position[2] = 1.0f;
    WriteFile("cached.ymk", assetwriter::YmkBytes(mesh));
    tarn::MeshFileCache::SetEnabled(true);
    // The counter may already include earlier reads, so the checks below compare with this
    // starting value.
    const uint64_t readsBefore = tarn::MeshFileCache::GetFilesReadCount();
    ASSERT_NE(Load("FIRST", "cached.ymk"), nullptr);
    EXPECT_EQ(tarn::MeshFileCache::GetFilesReadCount(), readsBefore + 1);
    // The file on disk now says 2 while the cache still holds 1, so the z of the next instance
    // tells where its data came from.
    mesh.placement.position[2] = 2.0f;
    WriteFile("cached.ymk", assetwriter::YmkBytes(mesh));
    // The upper-case name must find the entry stored under the lower-case one, otherwise the file
    // would be read a second time.
    cubeInstance* second = Load("SECOND", "CACHED.YMK");
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->local.position[2], 1.0f);
    EXPECT_EQ(tarn::MeshFileCache::GetFilesReadCount(), readsBefore + 1);
    EXPECT_NE(tarn::MeshFileCache::Find("cached.ymk"), nullptr);

    // Clearing drops the stored files and also switches the cache off. The third load therefore
    // goes to disk, finds z = 2 and raises the read count to two above the start.
    tarn::MeshFileCache::Clear();
    EXPECT_FALSE(tarn::MeshFileCache::IsEnabled());
    EXPECT_EQ(tarn::MeshFileCache::Find("cached.ymk"), nullptr);
    cubeInstance* third = Load("THIRD", "cached.ymk");
    ASSERT_NE(third, nullptr);
    EXPECT_FLOAT_EQ(third->local.position[2], 2.0f);
    EXPECT_EQ(tarn::MeshFileCache::GetFilesReadCount(), readsBefore + 2);
}

// The cars of one model read the same files: their groups hold one vertex array until one
// car changes its own, and a change one car makes never shows on another.
TEST_F(MeshLoad, EqualMeshesShareTheirVerticesUntilOneChangesItsOwn)
{
    for (const bool race : {false, true}) {
        SCOPED_TRACE(race ? "race" : "versioned");
        // Each layout gets its own file names, so the second pass cannot be served by files of the
        // first.
        const std::string model = race ? "?|model-race.ymk" : "?|model.ymk";
        const std::string other = race ? "?|other-race.ymk" : "?|other.ymk";
        YmkMesh mesh = RockMesh("MODEL", race);
        mesh_testing::PutMemoryFile(model.c_str(), assetwriter::YmkBytes(mesh));
        // The model file has already been written, so this change reaches the other file alone.
        // One differing vertex is enough to keep its array separate.
        mesh.groups[0].vertices[1] = assetwriter::VertexAt(2, 0, 0);
        mesh_testing::PutMemoryFile(other.c_str(), assetwriter::YmkBytes(mesh));
        cubeInstance* first = Load("FIRST", model.c_str());
        cubeInstance* second = Load("SECOND", model.c_str());
        cubeInstance* third = Load("THIRD", model.c_str());
        cubeInstance* unlike = Load("UNLIKE", other.c_str());
        ASSERT_TRUE(first && second && third && unlike) << cubeErrorTrack::GetText();
        tarn::cubeGeometry* a = first->geometries.GetAt(0);
        tarn::cubeGeometry* b = second->geometries.GetAt(0);
        tarn::cubeGeometry* c = third->geometries.GetAt(0);
        // The addresses are compared, not the contents: equal values in separate arrays would fail
        // here.
        EXPECT_EQ(a->groups[0].vertices.get(), b->groups[0].vertices.get());
        EXPECT_EQ(a->groups[0].vertices.get(), c->groups[0].vertices.get());
        EXPECT_NE(a->groups[0].vertices.get(), unlike->geometries.GetAt(0)->groups[0].vertices.get());

        // A dent and a colour of one car stay that car's.
        a->SetVertexPosition(1, 1.5f, 0.25f, 0.0f);
        // Writing through a shared array first gives the writer its own copy. The first car moves
        // a vertex and the second changes a colour, so both setters are covered, while the third
        // car is left as loaded.
        b->SetVertexColor(2, 0x11223344u);
        float x = 0.0f, y = 0.0f, z = 0.0f;
        uint32_t colour = 0;
        // The unchanged car must still see vertex 1 at its loaded place, x = 1 and y = 0.
        c->GetVertexPosition(1, &x, &y, &z);
        EXPECT_EQ(x, 1.0f);
        EXPECT_EQ(y, 0.0f);
        c->GetVertexColor(2, &colour);
        EXPECT_NE(colour, 0x11223344u);
        a->GetVertexPosition(1, &x, &y, &z);
        EXPECT_EQ(x, 1.5f);
        EXPECT_EQ(y, 0.25f);
        b->GetVertexColor(2, &colour);
        EXPECT_EQ(colour, 0x11223344u);
        // Two changes have left three arrays: one for each changed car and the original, still
        // held by the third.
        EXPECT_NE(a->groups[0].vertices.get(), c->groups[0].vertices.get());
        EXPECT_NE(b->groups[0].vertices.get(), c->groups[0].vertices.get());

        // A change made alike by two cars leaves them one array again once both offer theirs.
        a->groups[0].ShareVertices();
        // The third car now makes the same move as the first. Its array becomes equal in content
        // but is still its own until it is offered as well.
        c->SetVertexPosition(1, 1.5f, 0.25f, 0.0f);
        c->groups[0].ShareVertices();
        // Offering an array equal to one already offered replaces it with that one, so both cars
        // point to the first car's array again.
        EXPECT_EQ(c->groups[0].vertices.get(), a->groups[0].vertices.get());
        a->GetVertexPosition(1, &x, &y, &z);
        EXPECT_EQ(x, 1.5f);
    }
}

// The triangle table names each triangle's group by its position, so that the cars of one
// model hold one table and each still reads its own vertices through it. The bounds worked
// out for the probes are shared again where they come out equal, and written where they
// differ without reaching the table of any other car.
TEST_F(MeshLoad, EqualMeshesShareOneTriangleTableReadThroughTheirOwnGroups)
{
    for (const bool race : {false, true}) {
        SCOPED_TRACE(race ? "race" : "versioned");
        const std::string model = race ? "?|tri-race.ymk" : "?|tri.ymk";
        const std::string other = race ? "?|tri-other-race.ymk" : "?|tri-other.ymk";
        YmkMesh mesh = RockMesh("MODEL", race);
        mesh_testing::PutMemoryFile(model.c_str(), assetwriter::YmkBytes(mesh));
        // Moves a vertex but leaves the triangle records alone. The other file therefore starts
        // with an equal triangle table and differs once bounds are computed from its vertices.
        mesh.groups[0].vertices[1] = assetwriter::VertexAt(2, 0, 0);
        mesh_testing::PutMemoryFile(other.c_str(), assetwriter::YmkBytes(mesh));
        cubeInstance* first = Load("FIRST", model.c_str());
        cubeInstance* second = Load("SECOND", model.c_str());
        cubeInstance* unlike = Load("UNLIKE", other.c_str());
        ASSERT_TRUE(first && second && unlike) << cubeErrorTrack::GetText();
        tarn::cubeGeometry* a = first->geometries.GetAt(0);
        tarn::cubeGeometry* b = second->geometries.GetAt(0);
        tarn::cubeGeometry* u = unlike->geometries.GetAt(0);
        // The stored records are alike in all three files.
        EXPECT_EQ(a->triangles.get(), b->triangles.get());
        EXPECT_EQ(a->triangles.get(), u->triangles.get());
        // One record leads to a different group in each geometry, because it is resolved against
        // the groups of the geometry asked. A pointer stored in the shared table could not do
        // this.
        EXPECT_EQ(a->TriangleGroup(a->triangles[0]), &a->groups[0]);
        EXPECT_EQ(b->TriangleGroup(b->triangles[0]), &b->groups[0]);

        for (tarn::cubeGeometry* g : {a, b, u})
            g->ComputeTriangleBounds();
        // The two equal cars compute the same bounds and end up on one table again. The unlike
        // mesh must get its own, or its bounds would overwrite theirs.
        EXPECT_EQ(a->triangles.get(), b->triangles.get());
        EXPECT_NE(a->triangles.get(), u->triangles.get());
        // The centre is the mean of the corners. Their x values are 0, 1 and 0 here, giving 1/3;
        // with vertex 1 moved to x = 2 the mean becomes 2/3.
        EXPECT_FLOAT_EQ(a->triangles[0].centre[0], 1.0f / 3.0f);
        EXPECT_FLOAT_EQ(u->triangles[0].centre[0], 2.0f / 3.0f);

        // A dent of one car shows in that car's triangle alone.
        b->SetVertexPosition(1, 1.5f, 0.0f, 0.0f);
        // Indexed by car, then corner, then axis.
        float corners[2][3][3] = {};
        a->GetTriangleVertices(0, corners[0][0], corners[0][1], corners[0][2]);
        b->GetTriangleVertices(0, corners[1][0], corners[1][1], corners[1][2]);
        // Vertex 1 comes back as the triangle's third corner, so index 2 shows the dent: 1.5 for
        // the changed car and still 1 for the other, though both read through the same kind of
        // record.
        EXPECT_EQ(corners[0][2][0], 1.0f);
        EXPECT_EQ(corners[1][2][0], 1.5f);
    }
}

TEST_F(MeshLoad, MissingMeshIsNamed)
{
    EXPECT_EQ(Load("GONE", "gone.ymk"), nullptr);
    // The failed load names the file as it was asked for, and no half-made instance may stay in
    // the scene.
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error loading mesh file gone.ymk to memory");
    EXPECT_EQ(scene_->GetInstanceCount(), 0);
}

// Every cut of a whole file and every count raised to 0x7FFFFFFF fails the load with
// nothing left behind (ASan watches the reads and the leaks).
TEST_F(MeshLoad, DamagedFilesFailCleanly)
{
    for (const bool race : {false, true}) {
        SCOPED_TRACE(race ? "race" : "versioned");
        YmkMesh mesh = RockMesh("DAMAGED", race);
        // An animated second material adds a frame list to the file, so the cuts and the damaged
        // counts also pass through that part of the library.
        assetwriter::MatDesc animated = assetwriter::SimpleMaterial("SIGN", "rock.dds");
        animated.stages[0].frameCount = 2;
        animated.stages[0].frameList = {0, 1};
        animated.stages[0].animationType = 1;
        mesh.materials.push_back(animated);
        std::vector<size_t> counts;
        const std::string bytes = assetwriter::YmkBytes(mesh, &counts);
        // Unlike the body test, this starts at 0 and runs through the library, so the lead word,
        // the header and the materials are cut too. The last file is one byte short.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            mesh_testing::PutMemoryFile("?|cut.ymk", bytes.substr(0, cut));
            ASSERT_EQ(Load("CUT", "?|cut.ymk"), nullptr) << "cut at " << cut;
        }
        // The four bytes are written lowest first as FF FF FF 7F, which makes 0x7FFFFFFF. Counts
        // in the library are included here.
        for (const size_t at : counts) {
            std::string damaged = bytes;
            for (int i = 0; i < 4; ++i)
                damaged[at + i] = static_cast<char>(i == 3 ? 0x7F : 0xFF);
            mesh_testing::PutMemoryFile("?|count.ymk", damaged);
            EXPECT_EQ(Load("COUNT", "?|count.ymk"), nullptr) << "count at " << at;
        }
        // With two materials the valid indices are 0 and 1, so 2 is the first one out of range.
        // The file is otherwise whole, and the error has to name this cause.
        mesh.groups[0].material = 2;
        mesh_testing::PutMemoryFile("?|material.ymk", assetwriter::YmkBytes(mesh));
        EXPECT_EQ(Load("MATERIAL", "?|material.ymk"), nullptr);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Mesh file ?|material.ymk is damaged: material index out of range");
    }
    // Checked once after all the failures, so a single instance left by any of them would show.
    EXPECT_EQ(scene_->GetInstanceCount(), 0);
}

// ---- Binding ----

TEST_F(MeshLoad, GroupsTakeTheDefaultShaderAndItsSamplerModes)
{
    // The shader is fetched before the load because binding copies its sampler settings into the
    // material's stage. Changing them afterwards would come too late for this mesh.
    tarn::cubeShader* shader = device_->FindShader("L0NOLIGHTING", 0);
    ASSERT_NE(shader, nullptr);
    tarn::cubeSamplerStateCache* sampler = shader->GetPassPixelShader(0)->GetSampler(0);
    ASSERT_NE(sampler, nullptr);
    // The address modes 1 and 2 must arrive unchanged, while 7 arrives as 0. The filter settings
    // become switches: 3 turns into 1 and 0 stays 0.
    sampler->addressU = 1;
    sampler->addressV = 2;
    sampler->addressW = 7;
    sampler->linearFilter = 3;
    sampler->linearMip = 0;
    WriteFile("rock.ymk", assetwriter::YmkBytes(RockMesh("ROCK")));
    cubeInstance* instance = Load("ROCK", "rock.ymk");
    ASSERT_NE(instance, nullptr) << cubeErrorTrack::GetText();
    const tarn::cubeVertexGroup& group = instance->geometries.GetAt(0)->groups[0];
    EXPECT_EQ(group.shader, shader);
    // Binding chooses the level, the shader and the draw class, and marks the group as bound. The
    // checks below cover each of these results.
    EXPECT_EQ(group.material->currentLevel, 1);
    EXPECT_EQ(group.flags & tarn::kGroupMaterialBound, tarn::kGroupMaterialBound);
    const tarn::cubeMaterialStage* stage = group.material->GetStage(0);
    EXPECT_EQ(stage->address[0], 1);
    EXPECT_EQ(stage->address[1], 2);
    EXPECT_EQ(stage->address[2], 0);
    EXPECT_EQ(stage->filterSwitches[0], 1);
    EXPECT_EQ(stage->filterSwitches[1], 0);
    EXPECT_EQ(group.drawClass, 2);
    EXPECT_EQ(group.material->GetLevelRenderFlags(1), 0x100u);
}

TEST_F(MeshLoad, WithoutShadersTheMeshIsNotLoaded)
{
    cubeEngine::SetErrorCallback(&Heard, cubeErrorTrack::kLevelFailures);
    // The shaders are released before the load, so the mesh itself reads correctly and the failure
    // comes from binding.
    device_->ReleaseShaders();
    WriteFile("rock.ymk", assetwriter::YmkBytes(RockMesh("ROCK")));
    EXPECT_EQ(Load("ROCK", "rock.ymk"), nullptr);
    // The mesh is named after its file until binding succeeds.
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Could not find shader L0NOLIGHTING for mesh rock");
    // The message must reach the callback as well as the error track, and the failed instance must
    // not remain in the scene.
    ASSERT_FALSE(gReported.empty());
    EXPECT_EQ(gReported.back(), "Could not find shader L0NOLIGHTING for mesh rock");
    EXPECT_EQ(scene_->GetInstanceCount(), 0);
}

TEST_F(MeshLoad, MissingTexturesFailTheBindingWhenNoPlaceholderExists)
{
    // Without this the missing texture would be replaced and the mesh would load. The folder is
    // set up anew by the fixture, so other tests keep their placeholder.
    std::filesystem::remove(root_ / "GameData/debug_g.dds");
    YmkMesh mesh = TriangleMesh("BARE");
    mesh.materials = {assetwriter::SimpleMaterial("BARE", "nothing.dds")};
    WriteFile("bare.ymk", assetwriter::YmkBytes(mesh));
    EXPECT_EQ(Load("BARE", "bare.ymk"), nullptr);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error loading global material: BARE for mesh: bare.ymk");
}

TEST_F(MeshLoad, PrivateCopiesForSeeThroughCarsButNotForCockpitParts)
{
    YmkMesh mesh = RockMesh("BODY");
    // Two groups now name the same material. Each must get a copy of its own, which the checks on
    // pointers and names below confirm.
    mesh.groups.push_back(mesh.groups[0]);
    WriteFile("body.ymk", assetwriter::YmkBytes(mesh));
    // Both settings are made before the loads, since the choice between a private copy and the
    // shared material is made while a mesh is bound.
    scene_->flags |= tarn::kScenePrivateCopies;
    scene_->AddCockpitPart("COCKPIT");

    cubeInstance* body = Load("BODY", "body.ymk");
    ASSERT_NE(body, nullptr) << cubeErrorTrack::GetText();
    // Loads the same file again, so the instance name alone makes the difference. It also shows
    // that the name is matched to the registered part without regard to case.
    cubeInstance* cockpit = Load("cockpit", "body.ymk");
    ASSERT_NE(cockpit, nullptr);

    // The library's own material serves as the reference: the body's groups must not point to it,
    // the cockpit's group must.
    const cubeMaterial* shared = cubeMaterialLib::Get().FindMaterialFrom("ROCK", 0, 0);
    const tarn::cubeGeometry* geometry = body->geometries.GetAt(0);
    cubeMaterial* first = geometry->groups[0].material;
    cubeMaterial* second = geometry->groups[1].material;
    EXPECT_NE(first, shared);
    EXPECT_NE(second, shared);
    EXPECT_NE(first, second);
    EXPECT_STRNE(first->GetName(), second->GetName());
    for (const cubeMaterial* copy : {first, second}) {
        EXPECT_EQ(copy->flags & tarn::kMaterialBlending, tarn::kMaterialBlending);
        // Both bits of 0x801 have to be set, so the result is compared with the whole mask and not
        // merely with zero.
        EXPECT_EQ(copy->GetLevelRenderFlags(1) & 0x801u, 0x801u);
    }
    EXPECT_EQ(geometry->flags & tarn::kGeometryBlends, tarn::kGeometryBlends);
    EXPECT_EQ(cockpit->geometries.GetAt(0)->groups[0].material, shared);
    EXPECT_EQ(cockpit->geometries.GetAt(0)->flags & tarn::kGeometryCockpitPart, tarn::kGeometryCockpitPart);
}

TEST_F(MeshLoad, ShadowMapMaterialsTakeTheMeshOwnMap)
{
    // The texture the material names for its second stage. It has to exist in both passes, because
    // the mesh without a map of its own keeps using it.
    WriteFile("def_shadmap.dds", "image");
    for (const bool withMap : {true, false}) {
        SCOPED_TRACE(withMap ? "with map" : "without map");
        // The reset separates the passes, so that LEAVES and the copy made for the mesh in the
        // first pass are not found in the second.
        cubeEngine::Reset();
        device_ = testing_support::RecordingDevice::StartEngine();
        cubeEngine::AddSearchPath(root_.c_str(), 0);
        // The first pass leaves its map on disk, and it must be gone before the pass without one.
        // Removing a file that does not exist is not an error, so the first pass can run this too.
        std::filesystem::remove(root_ / "TREE01_shadmap.dds");
        if (withMap)
            WriteFile("TREE01_shadmap.dds", "image");
        YmkMesh mesh = TriangleMesh("TREE01");
        MatDesc leaves = assetwriter::SimpleMaterial("LEAVES", "rock.dds");
        leaves.flags = tarn::kMaterialShadowMap;
        // The second stage starts as a copy of the first and then gets its own texture. The
        // level's stage count has to be raised to 2 as well, so that the new stage belongs to it.
        leaves.stages.push_back(leaves.stages[0]);
        leaves.stages[1].textureName = "DEF_SHADMAP.DDS";
        leaves.levels[0].stageCount = 2;
        mesh.materials = {leaves};
        WriteFile("TREE01.ymk", assetwriter::YmkBytes(mesh));
        cubeInstance* tree = Load("TREE01", "TREE01.ymk");
        ASSERT_NE(tree, nullptr) << cubeErrorTrack::GetText();
        cubeMaterial* bound = tree->geometries.GetAt(0)->groups[0].material;
        const cubeMaterial* shared = cubeMaterialLib::Get().FindMaterialFrom("LEAVES", 0, 0);
        // With a map named after the mesh, the material is copied and only the second stage
        // changes, so other meshes using LEAVES keep the default. Without one there is nothing to
        // change and the shared material is bound.
        if (withMap) {
            EXPECT_NE(bound, shared);
            // Loaded stages show their texture names without the extension.
            EXPECT_STREQ(bound->GetStage(1)->textureName.CStr(), "TREE01_shadmap");
            EXPECT_STREQ(bound->GetStage(0)->textureName.CStr(), "rock");
        } else {
            EXPECT_EQ(bound, shared);
        }
    }
}

TEST_F(MeshLoad, DrawClassesAnimationAndEmissiveMarks)
{
    // The sign's texture name is just SIGN. Frames 0 and 1 of its list are looked up as this name
    // followed by two digits.
    WriteFile("SIGN00.dds", "image");
    WriteFile("SIGN01.dds", "image");
    YmkMesh mesh = RockMesh("PANEL");
    // The finished mesh has four groups: group 0 uses ROCK, groups 1 and 2 the animated sign, and
    // group 3 the glass.
    mesh.groups.push_back(mesh.groups[0]);
    mesh.groups.push_back(mesh.groups[0]);
    mesh.groups[1].material = 1;
    mesh.groups[2].material = 1;
    mesh.groups.push_back(mesh.groups[0]);
    mesh.groups[3].material = 2;
    MatDesc sign = assetwriter::SimpleMaterial("SIGN", "SIGN");
    sign.stages[0].frameCount = 2;
    sign.stages[0].frameList = {0, 1};
    sign.stages[0].animationType = 1;
    sign.stages[0].framesPerSecond = 5.0f;
    sign.flags = 0x1000;
    MatDesc glass = assetwriter::SimpleMaterial("GLASS", "rock.dds");
    glass.flags = 0x1000 | tarn::kMaterialBlending;
    glass.sourceBlend = 5;
    glass.destinationBlend = 6;
    glass.colors[3][0] = 1.0f; // emissive red
    mesh.materials = {assetwriter::SimpleMaterial("ROCK", "rock.dds"), sign, glass};
    WriteFile("panel.ymk", assetwriter::YmkBytes(mesh));
    cubeInstance* panel = Load("PANEL", "panel.ymk");
    ASSERT_NE(panel, nullptr) << cubeErrorTrack::GetText();
    tarn::cubeGeometry* geometry = panel->geometries.GetAt(0);

    // Two groups use the animated material, but the geometry must be listed once, or it would be
    // advanced twice.
    EXPECT_EQ(scene_->animatedGeometries.GetCount(), 1);
    EXPECT_EQ(scene_->animatedGeometries.GetAt(0), geometry);
    EXPECT_EQ(geometry->flags & tarn::kGeometryTimeAnimated, tarn::kGeometryTimeAnimated);
    // The animated sign and the blended glass get draw classes of their own. The emissive mark
    // follows the glass material and must not spread to the plain group 0 of the same geometry.
    EXPECT_EQ(geometry->groups[1].drawClass, 5);
    EXPECT_EQ(geometry->groups[3].drawClass, 6);
    EXPECT_EQ(geometry->groups[3].flags & tarn::kGroupEmissive, tarn::kGroupEmissive);
    EXPECT_EQ(geometry->groups[0].flags & tarn::kGroupEmissive, 0u);

    // Destroying the instance takes the geometry off the animated list.
    scene_->DestroyInstance(panel);
    EXPECT_EQ(scene_->animatedGeometries.GetCount(), 0);
}

TEST_F(MeshLoad, TextureFramesAreSetOnlyWithinTheFrameList)
{
    WriteFile("SIGN00.dds", "image");
    WriteFile("SIGN01.dds", "image");
    WriteFile("SIGN02.dds", "image");
    YmkMesh mesh = RockMesh("BOARD");
    MatDesc sign = assetwriter::SimpleMaterial("SIGN", "SIGN");
    sign.stages[0].frameCount = 3;
    sign.stages[0].frameList = {0, 1, 2};
    // This animation type is not driven by time: the geometry stays off the scene's animated list,
    // and its frame changes when SetTextureFrame is called.
    sign.stages[0].animationType = 6;
    mesh.materials = {sign};
    WriteFile("board.ymk", assetwriter::YmkBytes(mesh));
    cubeInstance* board = Load("BOARD", "board.ymk");
    ASSERT_NE(board, nullptr) << cubeErrorTrack::GetText();
    // A reference to the group itself, so the checks below see each change made through the
    // instance.
    const tarn::cubeVertexGroup& group = board->geometries.GetAt(0)->groups[0];
    EXPECT_EQ(scene_->animatedGeometries.GetCount(), 0);
    // A null material is accepted in place of a particular one, both for asking the frame count
    // and for setting a frame.
    EXPECT_EQ(board->GetTextureFrameCount(nullptr, 0), 3);
    board->SetTextureFrame(2, nullptr, 0);
    EXPECT_EQ(group.animationFrame, 2);
    // Valid frames are 0 to 2, so 3 is the first past the end. A bad frame is ignored and leaves
    // the earlier 2 in place.
    for (const int bad : {3, -1})
        board->SetTextureFrame(bad, group.material, 0);
    EXPECT_EQ(group.animationFrame, 2);
    // Frame 1 would be valid, but the material has no stage 5, so the call must change nothing.
    board->SetTextureFrame(1, group.material, 5);
    EXPECT_EQ(group.animationFrame, 2);
    EXPECT_TRUE(board->UsesMaterial(group.material, false));
}

} // namespace

namespace {

// A level whose stage range lies far outside the stage table is refused without any
// stage being reached through it.
TEST_F(MeshLoad, LevelStageRangeOutsideTheTableFailsCleanly)
{
    // In the first pair, first + count passes the largest int; in 32 bits the sum would wrap to
    // -32 and look small. In the second the sum is exactly 0, so a check of the end alone would
    // accept it although the start is far below the table.
    for (const auto& [first, count] : {std::pair{0x7FFFFFF0, 0x7FFFFFF0}, std::pair{-0x7FFFFFF0, 0x7FFFFFF0}}) {
        YmkMesh mesh = RockMesh("WIDE");
        mesh.materials[0].levels[0].firstStage = first;
        mesh.materials[0].levels[0].stageCount = count;
        mesh_testing::PutMemoryFile("?|wide.ymk", assetwriter::YmkBytes(mesh));
        EXPECT_EQ(Load("WIDE", "?|wide.ymk"), nullptr);
        // The level is refused while the material is loaded, so the message names the material and
        // the mesh file.
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Error loading global material: ROCK for mesh: ?|wide.ymk");
    }
    EXPECT_EQ(scene_->GetInstanceCount(), 0);
}

} // namespace
