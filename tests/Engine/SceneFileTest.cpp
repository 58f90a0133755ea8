// Scene files: the top-level keys, view, instance, light, projector and reflection-mapper
// blocks, shadow entries, archives and search paths, and files that try to leave the
// game's folders, loop or nest without end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeView.h"
#include "SceneTestSupport.h"
#include "assetwriter/MasWriter.h"

namespace {

using scene_testing::PointsMesh;
using tarn::cubeEngine;
using tarn::cubeInstance;
using tarn::cubeScene;

// Writes small scene texts to disk, loads them through the scene's own parser and checks the
// objects that result. Load always writes the same file, test.scn, while tests that need several
// files write them first and call the scene directly. Refusals come in two strengths: some make
// the whole load return -1, while others drop a block or a line and still return 0, so the tests
// check the return value as well as the objects. Names written in lower case are looked up in
// upper case.
class SceneFiles : public scene_testing::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        WriteMesh("box.ymk", PointsMesh("BOX", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
        scene_ = NewScene();
    }

    // Loads the text as "test.scn" into the scene.
    int Load(const std::string& text, uint32_t flags = 0, int clear = 0)
    {
        WriteFile("test.scn", text);
        return scene_->Load("test.scn", flags, clear);
    }
    // Counts top-level instances only: a tree 64 levels deep adds one.
    int InstanceCount() const { return scene_->GetInstanceCount(); }

    cubeScene* scene_ = nullptr;
};

TEST_F(SceneFiles, CommentsAndBlankLinesChangeOnlyTheLoadFlags)
{
    ASSERT_EQ(Load("// a track\n\n   \n// nothing else\n", 0x10400), 0);
    // The load asked for 0x10000 and 0x400; the other three bits are set without being asked for.
    EXPECT_EQ(scene_->flags, 0x800u | 0x400u | 0x10000u | 0x40000u | 0x100000u);
    EXPECT_EQ(InstanceCount(), 0);
    EXPECT_EQ(scene_->views.GetCount(), 0);
    // A scene has one directional light even when its file names none.
    EXPECT_EQ(scene_->lights[0].GetCount(), 1);
    EXPECT_FLOAT_EQ(scene_->ambientColor[0], 0.525f);
}

TEST_F(SceneFiles, MeshKeysBelongOnTheMeshLine)
{
    // Both blocks carry the same LODOUT. On the mesh line it reaches the geometry; on a line of
    // its own it is passed over and the default of 10000 stays.
    ASSERT_EQ(Load("INSTANCE=(box)\n{\nMESHFILE=(box.ymk) LODOUT=(250) VISIBLE=(FALSE)\n}\n"
                   "INSTANCE=(other)\n{\nMESHFILE=(box.ymk)\nLODOUT=(250)\n}\n"),
              0);
    cubeInstance* box = scene_->FindInstance("BOX");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->geometries.GetCount(), 1);
    EXPECT_FLOAT_EQ(box->geometries.GetAt(0)->lodOut, 250.0f);
    EXPECT_TRUE(box->geometries.GetAt(0)->flags & tarn::kGeometryNotDrawn);
    cubeInstance* other = scene_->FindInstance("OTHER");
    ASSERT_NE(other, nullptr);
    EXPECT_FLOAT_EQ(other->geometries.GetAt(0)->lodOut, 10000.0f);
    EXPECT_FALSE(other->geometries.GetAt(0)->flags & tarn::kGeometryNotDrawn);
}

TEST_F(SceneFiles, InstancesOutsideTheLoadGroupsGoWithTheirLines)
{
    cubeEngine::SetLoadGroups(4, false);
    // The left-out block has a nested block followed by another mesh line. Skipping has to count
    // braces: stopping at the first closing line would leave the rest of the block to be read as
    // top-level text.
    ASSERT_EQ(Load("INSTANCE=(hidden)\n{\nVISGROUPS=(4)\nINSTANCE=(inner)\n{\nMESHFILE=(box.ymk)\n}\n"
                   "MESHFILE=(box.ymk)\n}\n"
                   "INSTANCE=(shown)\n{\nVISGROUPS=(1)\nMESHFILE=(box.ymk)\n}\n"),
              0);
    EXPECT_EQ(scene_->FindInstance("HIDDEN"), nullptr);
    EXPECT_EQ(scene_->FindInstance("INNER"), nullptr);
    ASSERT_NE(scene_->FindInstance("SHOWN"), nullptr);
    EXPECT_EQ(scene_->FindInstance("SHOWN")->visGroups, 1u);
    EXPECT_EQ(InstanceCount(), 1);
}

TEST_F(SceneFiles, ViewBlocks)
{
    // SIZE and CENTER are fractions of the back buffer, so its size is fixed here to get whole
    // pixels.
    device_->backBufferWidth = 1024;
    device_->backBufferHeight = 768;
    ASSERT_EQ(Load("VIEW=(main)\n{\nSIZE=(0.5,0.5)\nCENTER=(0.5,0.5)\nFOV=(90,60)\nCLEAR=(TRUE)\n"
                   "POS=(1,2,3)\nVIEW=(mirror)\n{\nCLIPPLANES=(0.5,200)\nCOLOR=(1,2,3)\n}\n}\n"
                   "VIEW=(plain)\n{\n}\n"),
              0);
    tarn::cubeView* view = scene_->FindView("MAIN");
    ASSERT_NE(view, nullptr);
    int32_t left, top, width, height;
    view->GetViewport(&left, &top, &width, &height);
    // The width is 0.5 * 1024 = 512, and the centre at 512 less half of that gives 256.
    // Vertically, 384 less 192 gives 192.
    EXPECT_EQ(left, 256);
    EXPECT_EQ(top, 192);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 384);
    // Degrees are turned into radians with the factor 0.01745433, so 90 becomes 1.5708897,
    // slightly more than half of pi.
    EXPECT_FLOAT_EQ(view->fov[0], 1.5708897f);
    EXPECT_FLOAT_EQ(view->fov[1], 1.0472598f);
    // CLEAR=(TRUE) adds the bit 0x2; the plain view below has 0x460.
    EXPECT_EQ(view->flags, 0x462u);
    // A view read from a file stays inactive until something activates it.
    EXPECT_FALSE(view->IsActive());
    // This block has no COLOR, so the clear colour is the default one. The COLOR further down
    // belongs to the nested view.
    EXPECT_EQ(view->clearColor, 0x484848u);
    float x, y, z;
    view->GetPosition(&x, &y, &z);
    EXPECT_FLOAT_EQ(y, 2.0f);

    tarn::cubeView* mirror = scene_->FindView("MIRROR", view);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->parent, view);
    EXPECT_FLOAT_EQ(mirror->nearClip, 0.5f);
    EXPECT_EQ(mirror->clearColor, 0x010203u);
    // The nested view hangs under its parent and is not in the scene's own list.
    EXPECT_EQ(scene_->views.GetCount(), 2);
    // Without FOV or CLIPPLANES the view keeps its own defaults.
    tarn::cubeView* plain = scene_->FindView("PLAIN");
    EXPECT_FLOAT_EQ(plain->fov[0], 1.5708897f);
    EXPECT_FLOAT_EQ(plain->farClip, 1000.0f);
    EXPECT_EQ(plain->flags, 0x460u);
}

TEST_F(SceneFiles, TopLevelSettingsAndMappers)
{
    // The text mixes valid settings with ones that must have no effect: a reflection plane whose
    // normal is zero, a reflector that does not exist and an unknown fog word at the end.
    ASSERT_EQ(Load("FOGMODE=(Exp2)\nAMBIENTCOLOR=(255,0,51)\nFOGIN=(10)\nFOGOUT=(5)\nFOGDENSITY=(3)\n"
                   "REFLECTPLANE=(0,0,0,4)\n"
                   "INSTANCE=(glass)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\n}\n"
                   "REFLECTIONMAPPER=(env)\n{\nTYPE=(SPHERICAL)\nTEXTURESIZE=(256)\nTYPE=(PLANAR)\n"
                   "UPDATERATE=(0.5)\nSTATICSWITCH=(40)\nTRACKINGINS=(glass)\nREFLECTOR=(glass)\nREFLECTOR=(none)\n}\n"
                   "INSTANCE=(lamp)\n{\nMESHFILE=(box.ymk)\nPROJECTOR=(beam)\n{\nPOS=(0,0,0)\n}\n}\n"
                   "FOGMODE=(CUBIC)\n"),
              0);
    // The last FOGMODE is not a known word, so the mode set by Exp2 remains.
    EXPECT_EQ(scene_->GetFogMode(), 64);
    // The third component is 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(scene_->ambientColor[2], 0.2f);
    // FOGIN, FOGOUT and FOGDENSITY are stored as written.
    EXPECT_FLOAT_EQ(scene_->fogEnd, 5.0f);
    EXPECT_FLOAT_EQ(scene_->fogDensity, 3.0f);
    // A plane with the normal (0, 0, 0) has no direction, so it is not taken over.
    EXPECT_FALSE(scene_->flags & tarn::kSceneReflectPlane);

    // One block gives two mappers, because each TYPE line starts a new one. The keys that follow
    // apply to the mapper started last, so TEXTURESIZE goes to the first and UPDATERATE to the
    // second.
    ASSERT_EQ(scene_->reflectionMappers.GetCount(), 2);
    tarn::cubeReflectionMapper* first = scene_->reflectionMappers.GetAt(0);
    tarn::cubeReflectionMapper* second = scene_->reflectionMappers.GetAt(1);
    EXPECT_EQ(first->kind, tarn::kMapperSpherical);
    EXPECT_EQ(first->textureSize, 256);
    EXPECT_EQ(second->kind, tarn::kMapperSpherical) << "another word keeps the kind last set";
    EXPECT_EQ(second->number, 1);
    EXPECT_FLOAT_EQ(second->updateInterval, 0.5f);
    EXPECT_FLOAT_EQ(second->range, 40.0f);
    EXPECT_EQ(second->tracking, scene_->FindInstance("GLASS"));
    EXPECT_TRUE(second->flags & tarn::kMapperTrackingMoveable);
    // Only GLASS is added; the name that matches no instance is passed over.
    EXPECT_EQ(second->reflectorList.GetCount(), 1);

    // The projector block gives nothing but a position. The projector fails, and the instance
    // around it is dropped although its mesh is fine.
    EXPECT_EQ(scene_->FindInstance("LAMP"), nullptr);
    EXPECT_EQ(InstanceCount(), 1);
}

TEST_F(SceneFiles, LightBlocks)
{
    // The scene keeps its lights in one list per type: directional in 0, omni in 1, volume in 2
    // and spot in 3. The light of unknown type ends up in none of them, and the load still
    // succeeds.
    ASSERT_EQ(Load("LIGHT=(sun)\n{\nTYPE=(DIRECTIONAL)\nDIR=(0,-2,0)\nCOLOR=(255,128,0)\nINTENSITY=(0.5)\n}\n"
                   "LIGHT=(nothing)\n{\nTYPE=(LASER)\n}\n"
                   "LIGHT=(cone)\n{\nTYPE=(SPOT)\n}\n"
                   "LIGHT=(box)\n{\nTYPE=(VOLUME)\nPLANE0=(1,0,0,1)\n}\n"
                   "LIGHT=(bulb)\n{\nTYPE=(SPOT)\nHOTSPOT=(30)\nRANGE=(1,50)\nMOVEABLE=(TRUE)\nACTIVE=(FALSE)\n}\n"
                   "INSTANCE=(pole)\n{\nMESHFILE=(box.ymk)\nLIGHT=(lamp)\n{\nTYPE=(OMNI)\nPOS=(0,4,0)\n}\n}\n"),
              0);
    // The sun takes the place of the directional light that a scene has by default, so the count
    // stays at 1.
    ASSERT_EQ(scene_->lights[0].GetCount(), 1);
    tarn::cubeLight* sun = scene_->lights[0].GetAt(0);
    EXPECT_STREQ(sun->name, "SUN");
    EXPECT_TRUE(sun->flags & tarn::kLightCastShadow);
    EXPECT_TRUE(sun->IsActive());
    // The direction (0, -2, 0) is brought to unit length.
    EXPECT_FLOAT_EQ(sun->direction[1], -1.0f);
    float r, g, b;
    sun->GetColor(2, &r, &g, &b);
    // Full red, 255 / 255, times the intensity of 0.5.
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_EQ(scene_->lights[2].GetCount(), 0) << "a volume light without its six planes";
    ASSERT_EQ(scene_->lights[3].GetCount(), 1) << "only the spot light with a hotspot";
    tarn::cubeLight* bulb = scene_->lights[3].GetAt(0);
    EXPECT_FLOAT_EQ(bulb->GetHotspot(), 30.0f * 0.01745433f);
    // The second number of RANGE is the one reported.
    EXPECT_FLOAT_EQ(bulb->GetRange(), 50.0f);
    EXPECT_FALSE(bulb->IsActive());
    EXPECT_TRUE(bulb->flags & tarn::kLightMoveable);
    ASSERT_EQ(scene_->lights[1].GetCount(), 1);
    // A light inside an instance block is listed with the scene's lights and also keeps the
    // instance as its parent.
    EXPECT_EQ(scene_->lights[1].GetAt(0)->parent, scene_->FindInstance("POLE"));
}

TEST_F(SceneFiles, AnAbandonedInstanceResumesAfterItsOwnClosingLine)
{
    // The missing mesh abandons the instance in its first line. The rest, with a nested block that
    // would be valid on its own, must be skipped up to the matching brace, or INNER would turn up
    // as a top-level instance.
    ASSERT_EQ(Load("INSTANCE=(broken)\n{\nMESHFILE=(missing.ymk)\nINSTANCE=(inner)\n{\nMESHFILE=(box.ymk)\n}\n"
                   "POS=(1,2,3)\n}\n"
                   "INSTANCE=(after)\n{\nMESHFILE=(box.ymk)\n}\n"),
              0);
    EXPECT_EQ(scene_->FindInstance("BROKEN"), nullptr);
    EXPECT_EQ(scene_->FindInstance("INNER"), nullptr);
    EXPECT_NE(scene_->FindInstance("AFTER"), nullptr);
    EXPECT_EQ(InstanceCount(), 1);
}

TEST_F(SceneFiles, ShadowCastersFollowTheSceneAndItsSizeShift)
{
    const std::string file = "INSTANCE=(car)\n{\nMESHFILE=(box.ymk) SHADOWCASTER=(TRUE,TEXTURE,128,128,shadow.dds,NULL) "
                             "SHADOWLODOUT=(80)\n}\n";
    WriteFile("shadow.dds", "image");
    // Each pair is a shift and the projector size it makes of 128: 128 >> 1 is 64 and a shift of
    // -1 doubles it to 256. A shift of 4 would give 8, but the size does not fall below 16.
    const std::pair<int, int> cases[] = {{1, 64}, {4, 16}, {-1, 256}, {0, 128}};
    for (const auto& [shift, size] : cases) {
        // Each case loads the same instance again, so the previous one goes first. The count of
        // one static shadow at the end of the case also shows that the old shadow went with it.
        scene_->Unload();
        scene_->shadowSizeShift = shift;
        ASSERT_EQ(Load(file, tarn::kSceneStaticCastShadows), 0);
        cubeInstance* car = scene_->FindInstance("CAR");
        ASSERT_NE(car, nullptr);
        tarn::cubeShadowObject* shadow = car->geometries.GetAt(0)->shadowObject;
        ASSERT_NE(shadow, nullptr) << shift;
        // The size goes to the projector; the shadow keeps its own 128.
        ASSERT_NE(shadow->projector, nullptr) << shift;
        EXPECT_EQ(shadow->projector->width, size) << shift;
        EXPECT_EQ(shadow->projector->height, size) << shift;
        EXPECT_EQ(shadow->width, 128);
        EXPECT_TRUE(shadow->flags & 0x400);
        ASSERT_NE(shadow->ownTexture, nullptr);
        EXPECT_TRUE(shadow->flags & tarn::cubeShadowObject::kOwnTexture);
        // SHADOWLODOUT is written on the mesh line but takes effect on the projector.
        EXPECT_FLOAT_EQ(shadow->projector->lodOutDistance, 80.0f);
        EXPECT_EQ(scene_->staticShadows.GetCount(), 1);
    }

    // A shadow texture that cannot be read drops the instance.
    scene_->Unload();
    ASSERT_EQ(Load("INSTANCE=(lost)\n{\nMESHFILE=(box.ymk) SHADOWCASTER=(TRUE,SOLID,64,64,missing.dds,NULL)\n}\n",
                   tarn::kSceneStaticCastShadows),
              0);
    EXPECT_EQ(scene_->FindInstance("LOST"), nullptr);
    EXPECT_EQ(scene_->staticShadows.GetCount(), 0);

    // A scene that does not cast that kind makes no shadow; a shadow-only mesh goes.
    cubeScene* plain = NewScene();
    WriteFile("plain.scn", file + "INSTANCE=(blob)\n{\nMESHFILE=(box.ymk) SHADOWOBJECT=(STATIC,SOLID,64,64,NULL,NULL)\n}\n");
    // The flags are 0 here, so static shadows are off. The car loses only its shadow, while BLOB
    // has nothing but a mesh meant for casting and disappears altogether.
    ASSERT_EQ(plain->Load("plain.scn", 0, 0), 0);
    EXPECT_EQ(plain->FindInstance("CAR")->geometries.GetAt(0)->shadowObject, nullptr);
    EXPECT_EQ(plain->FindInstance("BLOB"), nullptr);
    EXPECT_EQ(plain->staticShadows.GetCount(), 0);
}

TEST_F(SceneFiles, ArchivesSearchPathsAndTheClearFlag)
{
    assetwriter::MasArchive archive;
    archive.entries.push_back({"crate.dds", "image", {}, 0});
    WriteFile("pack/crates.mas", assetwriter::MasBytes(archive));
    WriteMesh("pack/crate.ymk", PointsMesh("CRATE", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
    // Search paths are folders of the game, relative to where it runs.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    const int loaded = Load("SEARCHPATH=\"pack\"\nMASFILE=(crates.mas)\nINSTANCE=(crate)\n{\nMESHFILE=(crate.ymk)\n}\n", 0, 1);
    std::filesystem::current_path(home);
    VfsReset(); // its listings of the relative folders were taken in the other folder
    // The result is checked only after the working folder has been put back, because a failed
    // assertion leaves the test at once and the tests after it would run in the wrong folder.
    ASSERT_EQ(loaded, 0);
    EXPECT_NE(scene_->FindInstance("CRATE"), nullptr) << tarn::cubeErrorTrack::GetText();
    // The last argument of Load was 1, so the search path that the file added is gone again after
    // the load.
    EXPECT_TRUE(tarn::GetFileLocator().GetSearchPaths(1).empty());
    EXPECT_EQ(cubeEngine::GetArchiveLookupMode(), 1);

    cubeEngine::SetArchiveLookupMode(1);
    // An archive that cannot be opened ends the load, so the instance after it is not read even
    // though its mesh exists.
    EXPECT_EQ(Load("MASFILE=(absent.mas)\nINSTANCE=(late)\n{\nMESHFILE=(box.ymk)\n}\n"), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Error opening MAS file ABSENT.MAS");
    EXPECT_EQ(cubeEngine::GetArchiveLookupMode(), 1);
    EXPECT_EQ(scene_->FindInstance("LATE"), nullptr);
}

TEST_F(SceneFiles, NamesThatLeaveTheGameFoldersAreRefused)
{
    // The archive is valid and present in the test's folder, so the names below are refused for
    // their form and not for bad contents.
    WriteFile("x.mas", assetwriter::MasBytes({}));
    // A step up, an absolute path, a drive letter, and a path that enters one folder and climbs
    // two, which ends one level above the start.
    for (const char* name : {"..\\x.mas", "/tmp/x.mas", "c:\\x.mas", "pack\\..\\..\\x.mas"}) {
        EXPECT_EQ(Load(std::string("MASFILE=(") + name + ")\n"), -1) << name;
        EXPECT_TRUE(std::string(tarn::cubeErrorTrack::GetText()).rfind("Error opening MAS file ", 0) == 0) << name;
    }
    // Unlike an archive, a refused search path does not fail the load: the line is dropped and the
    // next one is read.
    ASSERT_EQ(Load("SEARCHPATH=\"C:\\\"\nSEARCHPATH=\"..\\up\"\nSEARCHPATH=\"/etc\"\nSEARCHPATH=\"ok\"\n"), 0);
    const std::vector<std::string> paths = tarn::GetFileLocator().GetSearchPaths(1);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], tarn::cubeFileLocator::NormalizePath("ok"));

    // The file really exists one folder up, so the missing instance shows that the include was
    // refused, not that the file was not found.
    WriteFile("../outside.scn", "INSTANCE=(outside)\n{\nMESHFILE=(box.ymk)\n}\n");
    ASSERT_EQ(Load("INCLUDESCENE=\"..\\outside.scn\"\n"), 0);
    EXPECT_EQ(scene_->FindInstance("OUTSIDE"), nullptr);
}

TEST_F(SceneFiles, IncludesReadEachFileOnceAndStopAtSixteen)
{
    WriteFile("self.scn", "INCLUDESCENE=\"self.scn\"\nINSTANCE=(self)\n{\nMESHFILE=(box.ymk)\n}\n");
    // The two files include each other, with the name in the other case, so recognising a file
    // already read must not depend on upper or lower case.
    WriteFile("a.scn", "INCLUDESCENE=\"B.SCN\"\nINSTANCE=(a)\n{\nMESHFILE=(box.ymk)\n}\n");
    WriteFile("b.scn", "INCLUDESCENE=\"a.scn\"\nINSTANCE=(b)\n{\nMESHFILE=(box.ymk)\n}\n");
    // Each file includes the next one before its own instance, so the innermost instance is
    // created first. The file at the limit must still read its own instance after its include is
    // turned down.
    for (int i = 1; i <= 20; ++i)
        WriteFile("n" + std::to_string(i) + ".scn", "INCLUDESCENE=\"n" + std::to_string(i + 1) + ".scn\"\nINSTANCE=(n" +
                                                         std::to_string(i) + ")\n{\nMESHFILE=(box.ymk)\n}\n");
    ASSERT_EQ(scene_->Load("self.scn", 0, 0), 0);
    EXPECT_EQ(InstanceCount(), 1);
    scene_->Unload();
    ASSERT_EQ(scene_->Load("a.scn", 0, 0), 0);
    // One instance from each file: the include that leads back to a.scn adds nothing.
    EXPECT_EQ(InstanceCount(), 2);
    scene_->Unload();
    ASSERT_EQ(Load("INCLUDESCENE=\"n1.scn\"\n"), 0);
    // test.scn includes n1 to n16; n17 would be the seventeenth level.
    EXPECT_EQ(InstanceCount(), 16);
    EXPECT_NE(scene_->FindInstance("N16"), nullptr);
    EXPECT_EQ(scene_->FindInstance("N17"), nullptr);
}

TEST_F(SceneFiles, DeeplyNestedBlocksDoNotExhaustTheStack)
{
    std::string text;
    // Each level has a mesh, so only its depth can be the reason for dropping it.
    for (int i = 0; i < 10000; ++i)
        text += "INSTANCE=(i" + std::to_string(i) + ")\n{\nMESHFILE=(box.ymk)\n";
    for (int i = 0; i < 10000; ++i)
        text += "}\n";
    std::string views;
    for (int i = 0; i < 200; ++i)
        views += "VIEW=(v" + std::to_string(i) + ")\n{\n";
    for (int i = 0; i < 200; ++i)
        views += "}\n";
    ASSERT_EQ(Load(text + "INSTANCE=(after)\n{\nMESHFILE=(box.ymk)\n}\n"), 0);
    // The outermost 64 levels stand, as one tree; the block after them is read.
    EXPECT_NE(scene_->FindInstance("I63"), nullptr);
    // I0 to I63 make 64 levels, so I64 is the first one cut, together with everything inside it.
    EXPECT_EQ(scene_->FindInstance("I64"), nullptr);
    EXPECT_NE(scene_->FindInstance("AFTER"), nullptr);
    EXPECT_EQ(InstanceCount(), 2);
    // Views nested too deeply fail the load as a whole, whereas instances nested too deeply are
    // skipped and the load goes on.
    EXPECT_EQ(Load(views), -1);
}

} // namespace
