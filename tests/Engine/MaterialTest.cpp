// Materials and the global material library: reading libraries (merging, unique codes,
// the suffix, blend presets), refusing malformed ones, and the material operations.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeFileData.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeTexture.h"
#include "EngineTestSupport.h"
#include "Framework/Random.h"
#include "Platform/Graphics/GraphicsStates.h"
#include "assetwriter/MaterialLibWriter.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
using assetwriter::MatDesc;
using assetwriter::MatStageDesc;
using assetwriter::MaterialLibBytes;
using assetwriter::SimpleMaterial;

// A file block holding bytes, named as a mesh file would be.
std::unique_ptr<cubeFileData> Block(const std::string& bytes, const char* name)
{
    auto file = std::make_unique<cubeFileData>();
    // One byte more than the contents: make_unique zeroes the array, so a zero follows the data.
    // It also gives an empty block a valid pointer.
    file->data = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(file->data.get(), bytes.data(), bytes.size());
    // The extra byte is left out of the size, so a reader that takes it has gone past the end.
    file->size = static_cast<int32_t>(bytes.size());
    // One place of the name field is left for the closing zero.
    cubeBase::CopyText(file->name, name, cubeFileData::kNameSize - 1);
    return file;
}

class MaterialTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A fatal failure here keeps the test body from running, so the tests can count on a
        // started engine.
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
    }

    int Read(const std::vector<MatDesc>& materials, const char* fileName, std::vector<cubeMaterial*>* list = nullptr,
             bool version202 = false)
    {
        // The writer and the reader get the same version flag. The block is freed on return, so
        // whatever a material keeps has to be copied out of it.
        auto file = Block(MaterialLibBytes(materials, version202), fileName);
        return Library().ReadLibrary(file.get(), version202, list);
    }

    // Fetched anew on each call, as some tests reset the engine in between.
    static cubeMaterialLib& Library() { return cubeMaterialLib::Get(); }
};

TEST_F(MaterialTest, ReadsEveryFieldInBothForms)
{
    MatDesc paint = SimpleMaterial("Paint", "car.dds");
    // This bit turns blending on, which is why the alpha of 0.5 survives.
    paint.flags = 0x20;
    paint.colors[1][3] = 0.5f; // diffuse alpha, kept because blending is on
    paint.specularPower = 8.0f;
    paint.sourceBlend = 5;
    paint.destinationBlend = 6;
    paint.reflectionMapName = "SKY";
    paint.levels[0].params[2].text = "PARAM";
    paint.levels[0].params[2].values[1] = 7;
    MatStageDesc& stage = paint.stages[0];
    stage.flags = 0x8;
    stage.mipLevels = 0;
    // The frame list may be longer than the number of frames: here two frames play as 0, 1, 1.
    stage.frameCount = 2;
    stage.frameList = {0, 1, 1};
    stage.animationType = 1;
    stage.framesPerSecond = 4.0f;
    stage.factor = 0.5f;
    stage.values[3] = 99;

    for (bool version202 : {false, true}) {
        // Without the reset the second form would merge into the material of the first, and its
        // fields would not be tested. The device is started again afterwards.
        cubeEngine::Reset();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        std::vector<cubeMaterial*> list;
        ASSERT_EQ(Read({paint}, "CAR.YMK", &list, version202), 0);
        ASSERT_EQ(list.size(), 1u);
        const cubeMaterial& m = *list[0];
        EXPECT_STREQ(m.GetName(), "Paint");
        // The flag from the file is kept. Reading adds that the textures are still to be loaded
        // and that the library holds the material.
        EXPECT_EQ(m.flags, 0x20u | kMaterialTexturesUnloaded | kMaterialInLibrary);
        EXPECT_FLOAT_EQ(m.Color(2).alpha, 0.5f);
        EXPECT_FLOAT_EQ(m.specularPower, 8.0f);
        EXPECT_EQ(m.sourceBlend, 5);
        EXPECT_STREQ(m.reflectionMapName, "SKY");
        // A 2.02 file holds four characters of each shader name.
        EXPECT_STREQ(m.GetLevelShaderName(1), version202 ? "L0NO" : "L0NOLIGHTING");
        EXPECT_STREQ(m.levels[0].params[2].text, "PARAM");
        EXPECT_EQ(m.levels[0].params[2].values[1], 7);
        ASSERT_EQ(m.stageCount, 1);
        const cubeMaterialStage& s = m.stages[0];
        EXPECT_STREQ(s.textureName.CStr(), "car.dds");
        EXPECT_EQ(s.mipLevels, -1); // full chain
        EXPECT_EQ(s.frameList, (std::vector<int32_t>{0, 1, 1}));
        // The rate is turned into a time per frame: 1 / 4 = 0.25.
        EXPECT_FLOAT_EQ(s.framePeriod, 0.25f);
        // 0.5 * 255 = 127.5 is cut to 127, or 0x7F, and repeated in all four bytes.
        EXPECT_EQ(s.grey, 0x7F7F7F7F);
        EXPECT_EQ(s.fileValues[3], 99);
        // The name given to the block is recorded as a source of the material.
        EXPECT_EQ(m.files.count("CAR.YMK"), 1u);
    }
}

TEST_F(MaterialTest, FullNameFieldsAreReadBounded)
{
    // Each text fills its field, leaving no room for a closing zero. The reader has to stop at the
    // field's end and gives up the last character for the zero: 64 becomes 63, 32 becomes 31 and
    // 16 becomes 15.
    MatDesc full = SimpleMaterial(std::string(64, 'N'), std::string(64, 'T'));
    full.reflectionMapName = std::string(32, 'R');
    full.levels[0].params[0].text = std::string(16, 'P');
    std::vector<cubeMaterial*> list;
    ASSERT_EQ(Read({full}, "A.YMK", &list), 0);
    EXPECT_EQ(std::string(list[0]->GetName()), std::string(63, 'N'));
    EXPECT_EQ(std::string(list[0]->reflectionMapName), std::string(31, 'R'));
    EXPECT_EQ(std::string(list[0]->levels[0].params[0].text), std::string(15, 'P'));
    EXPECT_EQ(std::string(list[0]->stages[0].textureName.CStr()), std::string(63, 'T'));
}

TEST_F(MaterialTest, OpaqueMaterialsGetFullDiffuseAlpha)
{
    MatDesc glass = SimpleMaterial("GLASS", "glass.dds");
    // No blending flag is set, so the 0.25 from the file is replaced by 1.
    glass.colors[1][3] = 0.25f;
    std::vector<cubeMaterial*> list;
    ASSERT_EQ(Read({glass}, "A.YMK", &list), 0);
    EXPECT_FLOAT_EQ(list[0]->Color(2).alpha, 1.0f);
}

TEST_F(MaterialTest, SameNamesMergeAndConflictsKeepTheFirst)
{
    std::vector<cubeMaterial*> first, second, third;
    ASSERT_EQ(Read({SimpleMaterial("CHROME", "chrome.dds")}, "A.YMK", &first), 0);
    // The texture names differ in case and extension only, which does not count as a difference.
    // Both reads give the same material, and it remembers both files.
    ASSERT_EQ(Read({SimpleMaterial("CHROME", "CHROME.BMP")}, "B.YMK", &second), 0);
    ASSERT_EQ(first[0], second[0]);
    EXPECT_EQ(first[0]->conflict, 0);
    EXPECT_EQ(first[0]->files, (std::set<std::string>{"A.YMK", "B.YMK"}));

    // A really different texture is no error: the read succeeds and returns the first material
    // with its texture unchanged, and only the conflict mark tells of it.
    ASSERT_EQ(Read({SimpleMaterial("CHROME", "other.dds")}, "C.YMK", &third), 0);
    EXPECT_EQ(third[0], first[0]);
    EXPECT_EQ(first[0]->conflict, 1);
    EXPECT_STREQ(first[0]->stages[0].textureName.CStr(), "chrome.dds");
    EXPECT_EQ(Library().GetMaterialCount(), 1);
}

TEST_F(MaterialTest, UniqueStagesAndTheSuffixKeepMaterialsApart)
{
    MatDesc decal = SimpleMaterial("DECAL", "decal.dds");
    // The flag sits on a stage but makes the whole material unique, so the two reads below do not
    // merge.
    decal.stages[0].flags = kStageUnique;
    std::vector<cubeMaterial*> list;
    // The unique names draw from a sequence of their own: the game's draws go on as if no
    // material had been read.
    SeedRand(4242);
    const int expected = Rand();
    // The same seed is set again, so the next draw equals the noted one only if reading drew
    // nothing from this sequence.
    SeedRand(4242);
    ASSERT_EQ(Read({decal}, "A.YMK", &list), 0);
    // Each read appends to the list, so it holds both materials afterwards.
    ASSERT_EQ(Read({decal}, "A.YMK", &list), 0);
    EXPECT_EQ(Rand(), expected);
    // The fixed seed must not carry over into later tests.
    ResetRand();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0], list[1]);
    for (const cubeMaterial* m : list) {
        EXPECT_TRUE(m->flags & kMaterialUnique);
        const std::string name = m->GetName();
        // The five letters are followed by four drawn characters, with codes from 48 to 125.
        ASSERT_EQ(name.size(), 9u);
        EXPECT_EQ(name.substr(0, 5), "DECAL");
        for (char c : name.substr(5))
            EXPECT_TRUE(c >= 48 && c < 48 + 78) << name;
    }
    EXPECT_STRNE(list[0]->GetName(), list[1]->GetName());

    // Emptied because reading appends; the indexes 0 and 1 below rely on it.
    list.clear();
    ASSERT_EQ(Read({SimpleMaterial("PAINT", "a.dds")}, "A.YMK", &list), 0);
    // The suffix is a setting of the library and applies to what is read while it is set. Without
    // it the second PAINT, with the same texture, would merge into the first.
    Library().SetNameSuffix("_CAR1");
    ASSERT_EQ(Read({SimpleMaterial("PAINT", "a.dds")}, "CAR.YMK", &list), 0);
    // Null takes the suffix away again, so that later reads get their plain names.
    Library().SetNameSuffix(nullptr);
    EXPECT_NE(list[0], list[1]);
    EXPECT_STREQ(list[1]->GetName(), "PAINT_CAR1");
}

TEST_F(MaterialTest, StagePresetsAreChosenWithoutSending)
{
    MatDesc material = SimpleMaterial("M", "t.dds");
    material.stages.resize(2);
    material.stages[0].kind = 15;
    material.stages[0].blendMode = 6;
    material.stages[1].kind = 4;
    material.stages[1].blendMode = 3;
    // The record is cleared first so that the count at the end covers this read alone.
    plat::gfx::ResetStateRecord();
    std::vector<cubeMaterial*> list;
    ASSERT_EQ(Read({material}, "A.YMK", &list), 0);
    // Kind 15 with blend mode 6 has presets for colour and alpha. The second stage's pair, 4 and
    // 3, has none, which is stored as -1.
    EXPECT_EQ(list[0]->stages[0].stateCache.colorPreset, 14);
    EXPECT_EQ(list[0]->stages[0].stateCache.alphaPreset, 6);
    EXPECT_EQ(list[0]->stages[1].stateCache.colorPreset, -1);
    EXPECT_EQ(list[0]->stages[1].stateCache.alphaPreset, -1);
    // Reading only notes the presets in the stage; no stage state is set while doing so.
    EXPECT_EQ(plat::gfx::StageStateCallCount(), 0);
}

TEST_F(MaterialTest, MalformedLibrariesFailWithoutReadingPastTheBlock)
{
    // The animated material is put first so that the bytes also contain a frame list and its
    // count.
    MatDesc animated = SimpleMaterial("SIGN", "sign");
    animated.stages[0].frameCount = 3;
    animated.stages[0].frameList = {0, 1, 2};
    const std::vector<MatDesc> good = {animated, SimpleMaterial("B", "b.dds")};
    // The writer fills this with the offset of each count, so the damage below hits exactly those
    // fields.
    std::vector<size_t> counts;
    const std::string bytes = MaterialLibBytes(good, false, &counts);
    ASSERT_EQ(counts.size(), 4u); // materials, stages, frame list, stages

    // Cut short at any byte.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        cubeEngine::Reset();
        auto file = Block(bytes.substr(0, cut), "CUT.YMK");
        EXPECT_EQ(Library().ReadLibrary(file.get(), false, nullptr), -1) << cut;
        // The reading position must stay within the block even when the read fails.
        EXPECT_LE(file->position, file->size);
    }
    // Any count raised to the largest 32-bit number.
    for (size_t offset : counts) {
        cubeEngine::Reset();
        std::string damaged = bytes;
        // Lowest byte first, this is 0x7FFFFFFF. It is positive as a signed number, so a test for
        // negative counts does not stop it, and multiplying it by a record size would overflow 32
        // bits.
        const char big[4] = {'\xFF', '\xFF', '\xFF', '\x7F'};
        // Four bytes replace four, so the length and the other offsets stay the same.
        damaged.replace(offset, 4, big, 4);
        auto file = Block(damaged, "BIG.YMK");
        EXPECT_EQ(Library().ReadLibrary(file.get(), false, nullptr), -1) << offset;
    }
}

TEST_F(MaterialTest, StageAndFrameLimitsStopTheLibrary)
{
    MatDesc crowded = SimpleMaterial("CROWDED", "a.dds");
    crowded.stages.resize(17);
    std::vector<cubeMaterial*> list;
    // Materials are added one at a time. FIRST stays in the list and the library, CROWDED stops
    // the read, and LAST is never reached.
    EXPECT_EQ(Read({SimpleMaterial("FIRST", "a.dds"), crowded, SimpleMaterial("LAST", "a.dds")}, "A.YMK", &list), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Too many textures stages specified for material CROWDED");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(Library().FindMaterial("LAST", nullptr, false), nullptr);

    MatDesc longRow = SimpleMaterial("FILM", "film");
    // The list itself has a single valid entry, so it is the number of frames that gets refused.
    longRow.stages[0].frameCount = 1001;
    longRow.stages[0].frameList = {0};
    EXPECT_EQ(Read({longRow}, "B.YMK"), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Material library of B.YMK is damaged");
}

TEST_F(MaterialTest, LevelsNamingStagesOutsideTheTableLoadNothing)
{
    MatDesc odd = SimpleMaterial("ODD", "odd.dds");
    // The first stage plus the count is 0xFFFFFFE0, which wraps to -32 as a signed 32-bit number.
    // A check on the sum alone would pass, so each part has to be held against the table.
    odd.levels[0].firstStage = 0x7FFFFFF0;
    odd.levels[0].stageCount = 0x7FFFFFF0;
    std::vector<cubeMaterial*> list;
    // Reading accepts the odd level; the operations that use its stages refuse it.
    ASSERT_EQ(Read({odd}, "A.YMK", &list), 0);
    EXPECT_EQ(list[0]->LoadTextures(), -1);
    EXPECT_EQ(list[0]->GetStageTexture(nullptr, 0x7FFFFFEF), nullptr);
    EXPECT_EQ(list[0]->SetStageTextureFromFile(0x7FFFFFEF, "odd.dds"), -1);
}

TEST_F(MaterialTest, LoadFromFileSkipsTheHeader)
{
    // The 16 header bytes are only x characters, so loading passes over them without looking at
    // their contents.
    WriteFile("LIB.MAT", std::string(16, 'x') + MaterialLibBytes({SimpleMaterial("ROCK", "rock.dds")}, false));
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    EXPECT_EQ(Library().LoadFromFile("LIB.MAT", nullptr, false, nullptr), 0);
    // FindMaterial ignores case: rock finds ROCK.
    EXPECT_NE(Library().FindMaterial("rock", nullptr, false), nullptr);
    EXPECT_EQ(Library().LoadFromFile("NONE.MAT", nullptr, false, nullptr), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error locating mesh / mat file NONE.MAT");
}

TEST_F(MaterialTest, BlendLevelsAndColours)
{
    cubeMaterial material;
    // The flags are cleared so that blending surely starts off.
    material.flags = 0;
    material.SetBlend(2, 1);
    EXPECT_EQ(material.flags & kMaterialBlending, 0u);
    material.SetBlend(5, 6);
    EXPECT_NE(material.flags & kMaterialBlending, 0u);
    // The pair 2, 1 does not turn blending on, but it does not turn it off either. Once set by 5,
    // 6 the flag stays.
    material.SetBlend(2, 1);
    EXPECT_NE(material.flags & kMaterialBlending, 0u);

    // Setting a level also sets those above it, so levels 2 and 3 follow level 1. Setting level 3
    // later leaves the lower ones alone.
    material.SetLevelRenderFlags(0x11, 1);
    EXPECT_EQ(material.GetLevelRenderFlags(2), 0x11u);
    EXPECT_EQ(material.GetLevelRenderFlags(3), 0x11u);
    material.SetLevelRenderFlags(0x22, 3);
    EXPECT_EQ(material.GetLevelRenderFlags(1), 0x11u);
    EXPECT_EQ(material.GetLevelRenderFlags(2), 0x11u);
    EXPECT_EQ(material.GetLevelRenderFlags(3), 0x22u);
    EXPECT_EQ(material.GetLevelRenderFlags(0), 0x11u); // current level 1
    // Level 4 is outside the range and gives null.
    EXPECT_EQ(material.GetLevelShaderName(4), nullptr);

    material.SetColor(4, 0xFF0000);
    // The alpha goes into the top byte, so 255 over 0xFF0000 makes 0xFFFF0000.
    material.SetColorAlpha(4, 255);
    uint32_t argb = 0;
    material.GetColorARGB(4, &argb);
    EXPECT_EQ(argb, 0xFFFF0000u);
    // argb still holds what the call for colour 4 left in it.
    material.GetColorARGB(5, &argb);
    EXPECT_EQ(argb, 0xFFFF0000u);
    material.SetColorIntensity(4, 0.5f);
    EXPECT_FLOAT_EQ(material.GetColorStrength(4), 0.5f);

    EXPECT_EQ(material.AllocStages(17), -1);
    // The material has no name yet, so the text ends after the blank.
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Too many textures stages specified for material ");
    EXPECT_EQ(material.AllocStages(2), 0);
    // An existing table is not replaced, even by a smaller one. It has to be released with a count
    // of 0 first.
    EXPECT_EQ(material.AllocStages(1), -1);
    EXPECT_EQ(material.AllocStages(0), 0);
    EXPECT_EQ(material.stageCount, 0);
}

TEST_F(MaterialTest, CreateMaterialAndLookups)
{
    cubeMaterial* smoke = nullptr;
    cubeMaterial* again = nullptr;
    ASSERT_EQ(Library().CreateMaterial("smoke", &smoke, 0x20, 0, "smoke.dds"), 0);
    // CreateMaterial upper-cases the name.
    EXPECT_STREQ(smoke->GetName(), "SMOKE");
    EXPECT_EQ(smoke->stages[0].kind, kStageKindTexture);
    // 0x20 was asked for; creation adds the two lowest bits.
    EXPECT_EQ(smoke->flags, 0x23u);
    // A name already in the library gives back the existing material. The unique stage flag below
    // forces a new one, even under the same name.
    ASSERT_EQ(Library().CreateMaterial("SMOKE", &again, 0, 0, nullptr), 0);
    EXPECT_EQ(again, smoke);
    ASSERT_EQ(Library().CreateMaterial("SMOKE", &again, 0, kStageUnique, nullptr), 0);
    EXPECT_NE(again, smoke);
    EXPECT_EQ(again->stages[0].kind, kStageKindNone);

    // Only the low 16 bits of the index count: 65536 becomes 0.
    EXPECT_EQ(Library().GetMaterialAt(65536), smoke);
    EXPECT_EQ(Library().GetMaterialAt(2), nullptr);
    EXPECT_EQ(Library().GetMaterialIndex(again), 1);
    // The search starts at place 1 and so passes over smoke at 0.
    EXPECT_EQ(Library().FindMaterialFrom("SMOKE", 1, 0), again);
    // The last argument names flags to avoid: smoke has 0x20 and is skipped, which leaves the
    // second material.
    EXPECT_EQ(Library().FindMaterialFrom("SMOKE", 0, 0x20), again);
}

// Materials are found by name through an index of the library, which must answer as a
// walk of the list would: the first listed of a name, even when an older material took the
// name later, and nothing under a name given up or for a material taken out.
TEST_F(MaterialTest, NameLookupsFollowRenamesAndRemovalsInListOrder)
{
    cubeMaterial* rock = nullptr;
    cubeMaterial* sand = nullptr;
    cubeMaterial* secondRock = nullptr;
    // The list order is now rock, sand, secondRock, and the checks below depend on it.
    ASSERT_EQ(Library().CreateMaterial("ROCK", &rock, 0, 0, nullptr), 0);
    ASSERT_EQ(Library().CreateMaterial("SAND", &sand, 0, 0, nullptr), 0);
    ASSERT_EQ(Library().CreateMaterial("ROCK", &secondRock, 0, kStageUnique, nullptr), 0);
    ASSERT_NE(secondRock, rock);

    // The rename must take sand out from under its old name and put it under ROCK by its place in
    // the list, ahead of secondRock though it got the name later.
    sand->SetName("ROCK");
    EXPECT_EQ(Library().FindMaterialFrom("SAND", 0, 0), nullptr);
    EXPECT_EQ(Library().FindMaterialFrom("ROCK", 0, 0), rock);
    // Removal moves the others up: sand is now at 0 and secondRock at 1.
    Library().RemoveMaterial(rock, true);
    // Listed before the second rock, the renamed sand comes first.
    EXPECT_EQ(Library().FindMaterialFrom("ROCK", 0, 0), sand);
    EXPECT_EQ(Library().FindMaterial("rock", nullptr, false), sand);
    // The search from a place of the list, and the names compared exactly by it.
    EXPECT_EQ(Library().FindMaterialFrom("ROCK", 1, 0), secondRock);
    // This search compares case, unlike FindMaterial above, which found sand under rock.
    EXPECT_EQ(Library().FindMaterialFrom("rock", 0, 0), nullptr);
    EXPECT_EQ(Library().GetMaterialIndex(secondRock), 1);

    const uint64_t before = Library().GetNameLookupCount();
    Library().Clear(true);
    EXPECT_EQ(Library().FindMaterial("ROCK", nullptr, false), nullptr);
    // Only the one search since Clear is counted, so clearing itself makes no lookups by name.
    EXPECT_EQ(Library().GetNameLookupCount(), before + 1);
}

TEST_F(MaterialTest, LitaMaterialsBlendAfterLoading)
{
    // The placeholder is found by its file name in a search folder.
    cubeEngine::AddSearchPath(PathOf("GameData").c_str(), 0);
    // lita.dds is never written; only the placeholder exists, and loading still succeeds.
    WriteFile("GameData/debug_g.dds", "placeholder");
    cubeMaterial* lita = nullptr;
    ASSERT_EQ(Library().CreateMaterial("STLITA", &lita, 0, 0, "lita.dds"), 0);
    EXPECT_EQ(lita->LoadTextures(), 0) << cubeErrorTrack::GetText();
    // Creation asked for no blending, yet after loading the material has the pair 5, 6.
    EXPECT_EQ(lita->sourceBlend, 5);
    EXPECT_EQ(lita->destinationBlend, 6);
    EXPECT_EQ(lita->flags & kMaterialTexturesUnloaded, 0u);
    EXPECT_EQ(lita->UnloadTextures(), 0);
    // A second unload finds nothing loaded and says so with -2 instead of releasing the textures
    // again.
    EXPECT_EQ(lita->UnloadTextures(), -2);
    EXPECT_EQ(lita->stages[0].texture, nullptr);
}

TEST_F(MaterialTest, StageTextureFromFileReplacesTheTexture)
{
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    WriteFile("old.dds", "image");
    WriteFile("new.dds", "image");
    cubeMaterial* sign = nullptr;
    Library().CreateMaterial("SIGN", &sign, 0, 0, "old.dds");
    ASSERT_EQ(sign->LoadTextures(), 0);
    // A failed replacement must leave the old texture in place, so the new one has to be found
    // before the old one is let go.
    EXPECT_EQ(sign->SetStageTextureFromFile(0, "missing.dds"), -1);
    EXPECT_STREQ(sign->stages[0].texture->GetName(), "OLD.DDS");

    ASSERT_EQ(sign->SetStageTextureFromFile(0, "new.dds"), 0);
    // The stage keeps the name as given, while the texture carries it in upper case.
    EXPECT_STREQ(sign->stages[0].textureName.CStr(), "new.dds");
    EXPECT_STREQ(sign->stages[0].texture->GetName(), "NEW.DDS");
    // The stage holds the only reference to the new texture.
    EXPECT_EQ(sign->stages[0].texture->referenceCount, 1);
    // The old texture went with its last reference.
    ASSERT_EQ(cubeEngine::GetTextureList().GetCount(), 1);
    EXPECT_EQ(cubeEngine::GetTextureList().GetAt(0), sign->stages[0].texture);
}

TEST_F(MaterialTest, ShutdownReleasesMaterialsBeforeTheirTextures)
{
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    WriteFile("wall.dds", "image");
    cubeMaterial* wall = nullptr;
    Library().CreateMaterial("WALL", &wall, 0, 0, "wall.dds");
    ASSERT_EQ(wall->LoadTextures(), 0);
    // Materials hold references to their textures, so they have to go first; otherwise they would
    // release textures that no longer exist.
    ASSERT_EQ(cubeEngine::Destroy(cubeEngine::GetInstance()), 0);
    EXPECT_EQ(Library().GetMaterialCount(), 0);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 0);
}

TEST_F(MaterialTest, CopiesShareTexturesButNotTheFileSet)
{
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    WriteFile("wall.dds", "image");
    cubeMaterial* wall = nullptr;
    Library().CreateMaterial("WALL", &wall, 0, 0, "wall.dds");
    wall->files.insert("A.YMK");
    wall->SetUserValue(1, 5);
    ASSERT_EQ(wall->LoadTextures(), 0);
    {
        // The copy shares the texture and adds a reference of its own. The file set and user
        // values are not taken over, so a copy does not count as read from those files.
        cubeMaterial copy(*wall);
        EXPECT_STREQ(copy.GetName(), "WALL");
        EXPECT_TRUE(copy.files.empty());
        // Starting at -1 shows that the 0 was really written by the call.
        int32_t value = -1;
        copy.GetUserValue(&value, 1);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(copy.stages[0].texture, wall->stages[0].texture);
        EXPECT_EQ(wall->stages[0].texture->referenceCount, 2);
    }
    // The end of the block destroyed the copy, which gave back exactly one reference.
    EXPECT_EQ(wall->stages[0].texture->referenceCount, 1);
    // With the last reference gone the texture leaves the engine's list. wall must not be used
    // after this.
    EXPECT_EQ(Library().ReleaseMaterial(wall), 0);
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 0);
}

} // namespace
