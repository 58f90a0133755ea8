// The stage texture loader (placeholder, frame rows, sharing by path, unique names, the
// generated textures, video stages) and the timed frame animation of vertex groups, told
// to a geometry or to the meshes of an instance.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "EngineTestSupport.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
using testing_support::RecordingDevice;

// Shared fixture for every test here. It starts the engine on a recording device and makes both
// the test's root folder and its GameData folder search paths, so a test can write a file and name
// it in a stage without a folder.
class StageTextureTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The engine has to be running before the search paths are added and before Material()
        // asks the material library for anything.
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        cubeEngine::AddSearchPath(root_.c_str(), 0);
        cubeEngine::AddSearchPath(PathOf("GameData").c_str(), 0);
    }

    // A listed, unloaded material of one stage.
    cubeMaterial* Material(const char* name, const char* texture, uint32_t stageFlags = 0)
    {
        cubeMaterial* material = nullptr;
        cubeMaterialLib::Get().CreateMaterial(name, &material, 0, stageFlags, texture);
        return material;
    }

    RecordingDevice* device_ = nullptr;
};

TEST_F(StageTextureTest, MissingFileShowsThePlaceholder)
{
    // The placeholder lies in GameData, while neither stage's own file exists anywhere, so both
    // loads have to fall back on it.
    WriteFile("GameData/debug_g.dds", "placeholder");
    cubeMaterial* a = Material("A", "nowhere.tga");
    cubeMaterial* b = Material("B", "gone.dds");
    // Starting from 3 frames makes the reset visible: the placeholder is a single image, so the
    // stage must drop to a frame count of 1.
    a->stages[0].frameCount = 3;
    ASSERT_EQ(a->LoadTextures(), 0);
    ASSERT_EQ(b->LoadTextures(), 0);
    EXPECT_STREQ(a->stages[0].textureName.CStr(), "GameData\\debug_g");
    EXPECT_EQ(a->stages[0].frameCount, 1);
    // Every stage showing the placeholder shares one copy of it.
    EXPECT_EQ(a->stages[0].texture, b->stages[0].texture);
    EXPECT_EQ(a->stages[0].texture->referenceCount, 2);

    // Materials A and B still hold the loaded placeholder, yet C fails once the file is gone. The
    // copy in memory does not stand in for a missing file, and the failed stage is left with a
    // null texture.
    std::filesystem::remove(PathOf("GameData/debug_g.dds"));
    cubeMaterial* c = Material("C", "lost.dds");
    EXPECT_EQ(c->LoadTextures(), -1);
    EXPECT_EQ(c->stages[0].texture, nullptr);
}

TEST_F(StageTextureTest, AnimatedStagesLoadEveryFrame)
{
    // The names differ in case on purpose: frames are looked up without regard to case, and the
    // texture names come out in upper case.
    for (const char* file : {"SIGN00.DDS", "sign01.dds", "Sign02.dds"})
        WriteFile(file, "frame");
    cubeMaterial* sign = Material("SIGNS", "SIGN");
    cubeMaterialStage& stage = sign->stages[0];
    // With more than one frame the stage name is only a stem. The loader appends a two-digit frame
    // number, so SIGN with 3 frames reads SIGN00, SIGN01 and SIGN02, and the stage then carries
    // the name of its first frame.
    stage.frameCount = 3;
    ASSERT_EQ(sign->LoadTextures(), 0) << cubeErrorTrack::GetText();
    EXPECT_STREQ(stage.textureName.CStr(), "SIGN00");
    ASSERT_NE(stage.texture, nullptr);
    ASSERT_EQ(stage.texture->GetRowLength(), 3);
    for (int i = 0; i < 3; ++i) {
        const cubeTexture* frame = stage.GetFrameTexture(i);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->frameIndex, i);
        EXPECT_EQ(frame->frameCount, 3);
        EXPECT_EQ(std::string(frame->GetName()), "SIGN0" + std::to_string(i) + ".DDS");
    }
    // The row holds indexes 0 to 2, so asking for 3 gives null instead of reading past its end.
    EXPECT_EQ(stage.GetFrameTexture(3), nullptr);
    // Loading the row also registers the stage with the material library, whose timers decide when
    // its next frame is due.
    EXPECT_EQ(cubeMaterialLib::Get().animatedStages.GetCount(), 1);
    // A frame of the row is found by its own name.
    EXPECT_EQ(cubeTexture::FindByName("SIGN01", 1), stage.GetFrameTexture(1));

    // Two of the three frames are still there. A row is all or nothing: one missing frame fails
    // the load, names that file in the error text and leaves no partial row on the stage.
    std::filesystem::remove(PathOf("Sign02.dds"));
    cubeMaterial* broken = Material("BROKEN", "SIGN");
    broken->stages[0].frameCount = 3;
    broken->stages[0].flags = kStageUnique; // not shared with the row above
    EXPECT_EQ(broken->LoadTextures(), -1);
    const std::string message = cubeErrorTrack::GetText();
    EXPECT_EQ(message, "Error loading texture SIGN02.DDS (or SIGN02.BMP) for material BROKEN. Material needs all 3 texture "
                       "frames.");
    EXPECT_EQ(broken->stages[0].texture, nullptr);
}

TEST_F(StageTextureTest, StagesShareByPathUnlessUnique)
{
    WriteFile("brick.dds", "image");
    cubeMaterial* a = Material("A", "brick.dds");
    cubeMaterial* b = Material("B", "BRICK.DDS");
    ASSERT_EQ(a->LoadTextures(), 0);
    ASSERT_EQ(b->LoadTextures(), 0);
    EXPECT_EQ(a->stages[0].texture, b->stages[0].texture);
    EXPECT_EQ(a->stages[0].texture->referenceCount, 2);

    // The unique materials need the stage flag, the material flag and a four-character code. The
    // code goes between stem and extension, so brick.dds with AB12 becomes BRICKAB12.DDS, and two
    // codes give two textures from one file.
    cubeMaterial* c = Material("C", "brick.dds", kStageUnique);
    cubeMaterial* d = Material("D", "brick.dds", kStageUnique);
    // The code is four bare characters, copied without a terminating zero.
    std::memcpy(c->uniqueCode, "AB12", 4);
    std::memcpy(d->uniqueCode, "CD34", 4);
    c->flags |= kMaterialUnique;
    d->flags |= kMaterialUnique;
    ASSERT_EQ(c->LoadTextures(), 0);
    ASSERT_EQ(d->LoadTextures(), 0);
    EXPECT_NE(c->stages[0].texture, d->stages[0].texture);
    EXPECT_STREQ(c->stages[0].texture->GetName(), "BRICKAB12.DDS");
    EXPECT_STREQ(d->stages[0].texture->GetName(), "BRICKCD34.DDS");

    // A long name with its code still fits the name field.
    const std::string longName = std::string(58, 'L') + ".dds";
    // The file name has 58 + 4 = 62 characters, and the code would make it 66. The expected name
    // below stops at 63, so the code survives whole and only the letters of the extension are cut.
    WriteFile(longName, "image");
    cubeMaterial* e = Material("E", longName.c_str(), kStageUnique);
    std::memcpy(e->uniqueCode, "EF56", 4);
    e->flags |= kMaterialUnique;
    ASSERT_EQ(e->LoadTextures(), 0);
    EXPECT_EQ(std::string(e->stages[0].texture->GetName()), std::string(58, 'L') + "EF56.");
}

TEST_F(StageTextureTest, TextureNameHookReplacesFoundSkins)
{
    WriteFile("PAINT.DDS", "paint");
    WriteFile("GLASS.DDS", "glass");
    WriteFile("SKIN7.DDS", "skin");
    // A static string can be written by the hook's lambda without a capture, and it keeps the last
    // name the loader asked about.
    static std::string asked;
    // The hook answers by writing a name into out. An empty answer means no replacement, which is
    // how GLASS goes through unchanged.
    cubeEngine::SetTextureNameHook([](const char* fileName, char* out, int size) {
        asked = fileName;
        std::snprintf(out, static_cast<size_t>(size), "%s", asked == "PAINT.dds" ? "skin7.dds" : "");
    });
    cubeMaterial* paint = Material("PAINT", "PAINT.dds");
    cubeMaterial* glass = Material("GLASS", "glass.tga");
    ASSERT_EQ(paint->LoadTextures(), 0);
    EXPECT_EQ(asked, "PAINT.dds");
    EXPECT_STREQ(paint->stages[0].textureName.CStr(), "skin7");
    EXPECT_STREQ(paint->stages[0].texture->GetName(), "SKIN7.DDS");

    // A name the hook does not replace loads as it is.
    ASSERT_EQ(glass->LoadTextures(), 0);
    // The hook is given the .dds name even though the material asked for glass.tga.
    EXPECT_EQ(asked, "glass.dds");
    EXPECT_STREQ(glass->stages[0].texture->GetName(), "GLASS.DDS");
    // The hook belongs to the engine and not to this test's objects, so it is taken out again
    // before the test ends.
    cubeEngine::SetTextureNameHook(nullptr);
    for (const std::string& folder : GetFileLocator().GetSearchPaths(0))
        EXPECT_EQ(folder.find("CUSTOMSKINS"), std::string::npos) << folder;
}

TEST_F(StageTextureTest, SpecularRampIsFilledAndShared)
{
    // This buffer stands for the memory of the locked texture: the ramp writes its 1024 texels
    // here, where the test can read them.
    std::vector<uint32_t> texels(1024, 0);
    device_->ScriptLock(texels.data());
    cubeMaterial* a = Material("A", nullptr);
    cubeMaterial* b = Material("B", nullptr);
    for (cubeMaterial* m : {a, b}) {
        m->stages[0].kind = kStageKindSpecularRamp;
        m->specularPower = 8.0f;
        ASSERT_EQ(m->LoadTextures(), 0);
    }
    const cubeTexture* ramp = a->stages[0].texture;
    ASSERT_NE(ramp, nullptr);
    EXPECT_STREQ(ramp->GetName(), "SPECPOWER8.0");
    // The expected values agree with (i / 1024)^8 * 256 cut to a whole number and repeated in all
    // four bytes. Texel 512 gives 0.5^8 * 256 = 1, and texel 1023 gives about 254, which is 0xFE.
    EXPECT_EQ(texels[512], 0x01010101u);
    EXPECT_EQ(texels[1023], 0xFEFEFEFEu);
    EXPECT_EQ(texels[0], 0u);
    // The specular power is part of the ramp's name, so a second stage of power 8 finds the first
    // ramp and the texture list still holds one entry.
    EXPECT_EQ(b->stages[0].texture, ramp);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 1);
}

TEST_F(StageTextureTest, UnfilledRampStaysUnlisted)
{
    // No lock is scripted here, so the ramp cannot be filled. Loading still succeeds with a
    // texture, but that texture stays out of the list, so the second material cannot pick up an
    // unfilled ramp and gets its own.
    cubeMaterial* a = Material("A", nullptr);
    cubeMaterial* b = Material("B", nullptr);
    for (cubeMaterial* m : {a, b}) {
        m->stages[0].kind = kStageKindSpecularRamp;
        m->specularPower = 8.0f;
        ASSERT_EQ(m->LoadTextures(), 0);
        ASSERT_NE(m->stages[0].texture, nullptr);
    }
    EXPECT_NE(a->stages[0].texture, b->stages[0].texture);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 0);
}

TEST_F(StageTextureTest, CubeNormalizerIsMadeOncePerEngine)
{
    cubeMaterial* a = Material("A", nullptr);
    cubeMaterial* b = Material("B", nullptr);
    for (cubeMaterial* m : {a, b}) {
        m->stages[0].kind = kStageKindCubeNormalizer;
        ASSERT_EQ(m->LoadTextures(), 0);
    }
    EXPECT_EQ(a->stages[0].texture, b->stages[0].texture);
    EXPECT_STREQ(a->stages[0].texture->GetName(), "CUBENORMALIZER");
    // The count equals the two stages using the texture; no further reference is held on it.
    EXPECT_EQ(a->stages[0].texture->referenceCount, 2);
}

TEST_F(StageTextureTest, VideoStagesFailWithoutAMovie)
{
    cubeMaterial* screen = Material("SCREEN", "intro");
    // The animation type is what makes loading treat the name as a movie. The flag used further
    // down does not, although it does decide what GetStageTexture shows.
    screen->stages[0].animationType = kAnimationVideo;
    EXPECT_EQ(screen->LoadTextures(), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error initializing video file intro");
    EXPECT_EQ(screen->stages[0].video, nullptr);

    // A stage carrying the video flag without being a video stage loads its file.
    WriteFile("still.dds", "image");
    cubeMaterial* still = Material("STILL", "still.dds", kStageVideo);
    ASSERT_EQ(still->LoadTextures(), 0);
    EXPECT_STREQ(still->stages[0].texture->GetName(), "STILL.DDS");
    EXPECT_EQ(still->GetStageTexture(nullptr, 0), nullptr); // no movie to show
}

// A geometry of one vertex group bound to a material whose stage animates over a frame
// list of four entries on a row of four records.
class FrameAnimationTest : public StageTextureTest {
protected:
    void SetUp() override
    {
        StageTextureTest::SetUp();
        material_ = Material("ANIM", "anim");
        cubeMaterialStage& stage = material_->stages[0];
        stage.frameCount = 4;
        stage.frameList = {0, 1, 2, 3};
        // The row is built by hand, so no files are needed and LoadTextures is not called. The
        // stage takes its own reference, as a loaded one would.
        stage.texture = cubeTexture::CreateRow(4);
        stage.texture->AddReference();
        // Each record is tagged with its own index, which lets Shown() report which frame was
        // picked.
        for (int i = 0; i < 4; ++i)
            stage.texture[i].frameIndex = i;
        // The due flag lets AdvanceTextureFrames step at once, without running the timers.
        // Stepping does not clear it, so Steps() can advance again and again.
        stage.flags |= kStageFrameDue;
        // Without this flag AdvanceTextureFrames leaves the geometry's groups alone.
        geometry_.flags = 0x80;
        geometry_.groupCount = 1;
        geometry_.groups = std::make_unique<cubeVertexGroup[]>(1);
        group().material = material_;
        // The owner is the instance that gets hidden when a once-then-hide animation runs out.
        geometry_.owner = &instance_;
    }

    cubeVertexGroup& group() { return geometry_.groups[0]; }
    // Gives the frame actually displayed, which can differ from the group's animationFrame when
    // the group is stopped, the frame list reorders the row or the index is out of range.
    int Shown() { return material_->GetStageTexture(&group(), 0)->frameIndex; }

    // Runs one animation type from frame 0 and collects what is shown. The first entry is taken
    // before any step, so count entries need count - 1 advances.
    std::vector<int> Steps(int type, int count)
    {
        material_->stages[0].animationType = type;
        group().animationFrame = 0;
        std::vector<int> shown = {Shown()};
        for (int i = 1; i < count; ++i) {
            geometry_.AdvanceTextureFrames();
            shown.push_back(Shown());
        }
        return shown;
    }

    cubeMaterial* material_ = nullptr;
    // Declared before geometry_, so it is destroyed after it and the geometry's owner pointer
    // stays valid throughout.
    cubeInstance instance_{nullptr};
    cubeGeometry geometry_;
};

TEST_F(FrameAnimationTest, TypesStepThroughTheFrameList)
{
    // Ping-pong turns at both ends without showing the end frame twice: 3 is followed by 2, and 0
    // by 1.
    EXPECT_EQ(Steps(kAnimationPingPong, 8), (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1}));
    EXPECT_EQ(Steps(kAnimationLoop, 5), (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(Steps(kAnimationOnceHold, 6), (std::vector<int>{0, 1, 2, 3, 3, 3}));
    EXPECT_EQ(Steps(kAnimationManual, 3), (std::vector<int>{0, 0, 0}));
}

TEST_F(FrameAnimationTest, OnceThenHideHidesAndStartsAgain)
{
    EXPECT_EQ(Steps(kAnimationOnceHide, 4), (std::vector<int>{0, 1, 2, 3}));
    int visible = -1;
    instance_.GetVisibility(&visible, nullptr);
    EXPECT_EQ(visible, 1);
    // The fourth advance runs past the last frame. It hides the owner and parks the group at -1,
    // from which the next advance starts again at 0.
    geometry_.AdvanceTextureFrames();
    EXPECT_EQ(group().animationFrame, -1);
    instance_.GetVisibility(&visible, nullptr);
    EXPECT_EQ(visible, 0);
    geometry_.AdvanceTextureFrames();
    EXPECT_EQ(group().animationFrame, 0);
}

TEST_F(FrameAnimationTest, NothingStepsUntilDue)
{
    material_->stages[0].animationType = kAnimationLoop;
    material_->stages[0].framePeriod = 0.5f;
    // The stage was not loaded through LoadTextures, so it must be registered by hand for
    // AdvanceStageTimers to reach it.
    cubeMaterialLib::Get().AddAnimatedStage(&material_->stages[0]);
    // The timer is compared with the period before the elapsed time is added, so a stage becomes
    // due one call after its timer passes the period. This first call also clears the due flag set
    // in SetUp.
    cubeMaterialLib::Get().AdvanceStageTimers(0.3f); // 0.5 > 0: not due, timer 0.3
    geometry_.AdvanceTextureFrames();
    EXPECT_EQ(group().animationFrame, 0);
    cubeMaterialLib::Get().AdvanceStageTimers(0.3f); // timer 0.6
    cubeMaterialLib::Get().AdvanceStageTimers(0.0f); // due; timer 0.1
    geometry_.AdvanceTextureFrames();
    EXPECT_EQ(group().animationFrame, 1);
    // The period is subtracted instead of the timer being zeroed: 0.6 - 0.5 leaves 0.1, so the
    // surplus counts towards the next frame.
    EXPECT_NEAR(material_->stages[0].frameTimer, 0.1f, 1e-5);

    geometry_.flags = 0; // not an animated geometry
    geometry_.AdvanceTextureFrames();
    EXPECT_EQ(group().animationFrame, 1);
}

TEST_F(FrameAnimationTest, StopPauseAndResume)
{
    material_->stages[0].animationType = kAnimationLoop;
    group().animationFrame = 2;
    geometry_.PauseTextureAnimation(nullptr, 0);
    geometry_.AdvanceTextureFrames();
    EXPECT_EQ(Shown(), 2);

    // Stopping rewinds to frame 0, whereas the pause above kept frame 2.
    geometry_.StopTextureAnimation(nullptr, 0);
    EXPECT_EQ(group().animationFrame, 0);
    group().animationFrame = 3;
    EXPECT_EQ(Shown(), 0); // a stopped group shows the first frame

    // The group is both paused and stopped by now. One resume clears both flags and carries on
    // from the current frame without rewinding.
    geometry_.ResumeTextureAnimation(nullptr, 0);
    EXPECT_EQ(group().flags & (kGroupAnimationStopped | kGroupAnimationPaused), 0u);
    EXPECT_EQ(group().animationFrame, 3);

    // With the material every bound group restarts at frame 0.
    geometry_.PauseTextureAnimation(material_, 0);
    EXPECT_EQ(group().animationFrame, 0);
    EXPECT_NE(group().flags & kGroupAnimationPaused, 0u);

    // An offset past the stage table changes nothing.
    geometry_.ResumeTextureAnimation(nullptr, 5);
    EXPECT_NE(group().flags & kGroupAnimationPaused, 0u);
}

TEST_F(FrameAnimationTest, AnInstanceChangesTheAnimationOfItsOwnMeshesOnly)
{
    // This material has no frame animation, so a call with a null material must skip its groups,
    // while a call naming it must still reach them.
    cubeMaterial* still = Material("STILL", "still");
    constexpr uint32_t kBoth = kGroupAnimationStopped | kGroupAnimationPaused;
    cubeScene scene;
    cubeInstance* car = nullptr;
    cubeInstance* wheel = nullptr;
    cubeInstance* hub = nullptr;
    cubeInstance* other = nullptr;
    scene.CreateEmptyInstance(&car, "CAR", 0);
    scene.CreateEmptyInstance(&wheel, "WHEEL", 0);
    scene.CreateEmptyInstance(&hub, "HUB", 0);
    scene.CreateEmptyInstance(&other, "OTHER", 0);
    // The tree is two levels deep, so a change that leaked to a direct child or further down would
    // show up.
    car->AttachChild(wheel);
    wheel->AttachChild(hub);
    // Every instance carries a geometry of an animated and a still group.
    for (cubeInstance* instance : {car, wheel, hub, other}) {
        auto* geometry = new cubeGeometry;
        geometry->owner = instance;
        geometry->groupCount = 2;
        geometry->groups = std::make_unique<cubeVertexGroup[]>(2);
        geometry->groups[0].material = material_;
        geometry->groups[1].material = still;
        instance->geometries.PushBack(geometry, false);
    }

    enum class Change { kStop, kPause, kResume };
    struct Group {
        uint32_t flags;
        int frame;
    };
    // A null material selects the groups with an animated stage; a given one selects the groups
    // bound to it, animated or not, and rewinds them even on resume. Resuming "still" from both
    // flags at frame 2 leaves its group at no flags and frame 0, while the animated group keeps
    // both flags and frame 2.
    struct Case {
        const char* what;
        Change change;
        cubeMaterial* material;
        uint32_t flagsBefore;
        Group animated;
        Group notAnimated;
    };
    // Every group starts at frame 2 with the flags given.
    const Case cases[] = {
        {"stop the animated groups", Change::kStop, nullptr, 0, {kGroupAnimationStopped, 0}, {0, 2}},
        {"pause the animated groups", Change::kPause, nullptr, 0, {kGroupAnimationPaused, 2}, {0, 2}},
        {"resume the animated groups", Change::kResume, nullptr, kBoth, {0, 2}, {kBoth, 2}},
        {"stop the material's groups", Change::kStop, still, 0, {0, 2}, {kGroupAnimationStopped, 0}},
        {"resume the material's groups", Change::kResume, still, kBoth, {kBoth, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (cubeInstance* instance : {car, wheel, hub, other})
            for (int g = 0; g < 2; ++g) {
                // Each case changes flags and frames, so all four instances are reset first and no
                // case depends on the one before.
                instance->geometries.GetAt(0)->groups[g].flags = c.flagsBefore;
                instance->geometries.GetAt(0)->groups[g].animationFrame = 2;
            }
        if (c.change == Change::kStop)
            car->StopTextureAnimation(c.material, 0);
        else if (c.change == Change::kPause)
            car->PauseTextureAnimation(c.material, 0);
        else
            car->ResumeTextureAnimation(c.material, 0);
        const cubeVertexGroup* groups = car->geometries.GetAt(0)->groups.get();
        EXPECT_EQ(groups[0].flags, c.animated.flags);
        EXPECT_EQ(groups[0].animationFrame, c.animated.frame);
        EXPECT_EQ(groups[1].flags, c.notAnimated.flags);
        EXPECT_EQ(groups[1].animationFrame, c.notAnimated.frame);
        // Its children and an instance outside its tree are left alone.
        for (cubeInstance* instance : {wheel, hub, other})
            for (int g = 0; g < 2; ++g) {
                EXPECT_EQ(instance->geometries.GetAt(0)->groups[g].flags, c.flagsBefore) << instance->name.CStr();
                EXPECT_EQ(instance->geometries.GetAt(0)->groups[g].animationFrame, 2) << instance->name.CStr();
            }
    }
}

TEST_F(FrameAnimationTest, FramesOutsideTheStageShowTheFirstFrame)
{
    group().animationFrame = 9; // beyond the frame list
    EXPECT_EQ(Shown(), 0);
    // A negative frame is read by its magnitude, so -3 shows entry 3.
    group().animationFrame = -3;
    EXPECT_EQ(Shown(), 3);
    // The group's frame indexes this list, and the entry found there indexes the row of four.
    // Entries 7 and -1 both miss the row and fall back to the first frame, while index 3 leads to
    // record 2.
    material_->stages[0].frameList = {0, 7, -1, 2};
    group().animationFrame = 1; // an entry beyond the row
    EXPECT_EQ(Shown(), 0);
    group().animationFrame = 2;
    EXPECT_EQ(Shown(), 0);
    group().animationFrame = 3;
    EXPECT_EQ(Shown(), 2);
}

} // namespace
