// Shader description files on the display device over the null back end: the block
// structure, the level table with its capability rules, the constant-set, map-type,
// operation and address-mode tables, sharing of library objects and shaders, the
// ALTPROFILE retry, and the errors that end a file. The stage files are in-memory files;
// the null back end records what reaches the compiler and fails what its script names.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeTextReader.h"
#include "EngineTestSupport.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// The display device with capability codes of the test's choice. Compiling for the
// alternate pixel profile lifts the scripted object failures, so that a script can fail
// only the first pixel-shader creation of a block.
class ScriptedCapsDevice : public cubeDirectX {
public:
    // Hands out the entries of codes in the order vertex, pixel, combined. Each pointer is tested
    // on its own, so a caller may ask for one code and pass null for the others.
    void GetShaderCaps(int* vertexCode, int* pixelCode, int* combinedCode) override
    {
        if (vertexCode)
            *vertexCode = codes[0];
        if (pixelCode)
            *pixelCode = codes[1];
        if (combinedCode)
            *combinedCode = codes[2];
    }
    // Passes its arguments on to cubeDirectX unchanged. The script is altered before the compile,
    // so the object creation that follows the compile already sees the emptied failure list.
    int AssembleShader(const char* text, size_t size, const cubeShaderDefines* defines, const char* entryPoint,
                       const char* profile, uint32_t flags, void** code, int fromFile, int assembly) override
    {
        // The profile may be null, hence the test before strcmp. Clearing empties the whole list,
        // not just the entry of the shader being retried, so a test that wants another refusal
        // later has to fill the list again.
        if (profile && std::strcmp(profile, "ps_1_1") == 0)
            gfx::GetNullScript().createFailures.clear();
        return cubeDirectX::AssembleShader(text, size, defines, entryPoint, profile, flags, code, fromFile, assembly);
    }

    // In the order vertex, pixel, combined; the last default is the sum of the first two, 8 + 1024
    // = 1032. Tests overwrite single entries between two reads and leave the combined code as it
    // is.
    int codes[3] = {8, 1024, 1032};
};

// One shader block with one level and pass 0; the stage blocks get the lines given.
std::string OnePass(const std::string& name, int level, const std::string& vertex, const std::string& vertexLines,
                    const std::string& pixel, const std::string& pixelLines, const std::string& headerLines = "")
{
    return "SHADERNAME=(" + name + ")\n{\n" + headerLines + "  SHADERLEVEL=(" + std::to_string(level) +
           ")\n  {\n    PASS=(0)\n    {\n      VERTEXSHADER=\"" + vertex + "\"\n      {\n" + vertexLines +
           "      }\n      PIXELSHADER=\"" + pixel + "\"\n      {\n" + pixelLines + "      }\n    }\n  }\n}\n";
}

class ShaderDescriptionTest : public engine_testing::NullGraphicsTest {
protected:
    // Brings up the engine on a ScriptedCapsDevice, sets a video mode, and writes the two stage
    // files that the descriptions name. A failed ASSERT inside WriteStage leaves only WriteStage,
    // so the set-up would go on, with the test marked as failed.
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        // The factory has to be in place before the engine is created. It ignores its argument and
        // makes the same device type whatever is asked for.
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new ScriptedCapsDevice; });
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        // The static_cast is unchecked and holds because the factory above makes nothing but
        // ScriptedCapsDevice. The null test below would not notice a device of another type.
        device_ = static_cast<ScriptedCapsDevice*>(cubeEngine::GetDirectX());
        ASSERT_NE(device_, nullptr);
        WriteStage("?|vs.glsl", "void vs_main() { oPos = vc[0]; }\n");
        WriteStage("?|ps.glsl", "void ps_main() { oC0 = pc[0]; }\n");
        // Drops whatever was recorded during start-up, so that the sizes and indexes the tests
        // check count their own compiles only.
        gfx::GetNullScript().compiles.clear();
    }

    // The in-memory files sit in a list that outlives the fixture. They are cleared here so that a
    // stage file written by one test cannot be opened by the next.
    void TearDown() override
    {
        KovUtility::MemoryFileList::Clear();
        NullGraphicsTest::TearDown();
    }

    // Stores the text without a terminating zero, since the length comes from the string. Writing
    // and closing are done before any description is read.
    static void WriteStage(const char* name, const std::string& text)
    {
        KovUtility::SmartFile file;
        ASSERT_TRUE(file.OpenWrite(name));
        file.Write(text.data(), static_cast<int>(text.size()));
        file.Close();
    }

    // The reader gets the string's own buffer and length, so the text must live until the call
    // returns; a temporary passed by the caller does. The result is 0 or -1, with the reason for
    // -1 left in cubeErrorTrack. The file name is used for messages and opens nothing here.
    int Read(const std::string& text, const char* fileName = "test.gfx")
    {
        cubeTextReader reader;
        reader.data = text.data();
        reader.size = static_cast<int32_t>(text.size());
        reader.fileName = fileName;
        return device_->ReadShaderDescription(&reader);
    }

    cubeShaderLibrary& Library() { return device_->GetShaderLibrary(); }
    // A reference to the live record, not a copy: it grows with later compiles and is emptied when
    // a test clears the script's list.
    static const std::vector<gfx::NullScript::CompileRecord>& Compiles() { return gfx::GetNullScript().compiles; }

    // Borrowed from the engine; the fixture does not delete it.
    ScriptedCapsDevice* device_ = nullptr;
};

// ---- Levels, passes and what reaches the compiler ----

TEST_F(ShaderDescriptionTest, EachLevelBuildsItsKindWithItsProfilesAndTheBlockDefines)
{
    // The kind is the level plus one, which is why lookups for level 1 elsewhere in these tests
    // ask for kind 2.
    struct Case {
        int level;
        int kind;
        const char* vertexProfile;
        const char* pixelProfile;
    };
    // Level 0 has no real pixel profile: the compiler is given the text "NULL", not a null
    // pointer, and still gets a pixel stage to compile.
    const Case cases[] = {{0, 1, "vs_1_1", "NULL"}, {1, 2, "vs_1_1", "ps_1_2"}, {2, 3, "vs_2_0", "ps_2_0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string suffix = std::to_string(c.level);
        // Each round checks records 0 and 1, so the records of the round before must go first.
        gfx::GetNullScript().compiles.clear();
        // The mixed case in the vertex lines is deliberate input for the checks below:
        // descriptions, layout names and defines come out in capitals, while the quoted stage
        // names keep their case and serve as entry points.
        const std::string text =
            OnePass("LEVEL" + suffix, c.level, "vs_" + suffix,
                    "FILE=(?|vs.glsl)\nDESC=(vertex desc)\nVERTEXDECL=(pshadedecl)\nDEFINE=(LIGHTS,3)\nDEFINE=(fog,On)\n",
                    "ps_" + suffix, "FILE=(?|ps.glsl)\nDESC=(pixel)\n");
        ASSERT_EQ(Read(text), 0) << cubeErrorTrack::GetText();

        const cubeShader* shader = device_->FindShader(("LEVEL" + suffix).c_str(), c.kind);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->GetPassCount(), 1);
        const cubeVertexShader* vertex = shader->GetPassVertexShader(0, 0);
        const cubePixelShader* pixel = shader->GetPassPixelShader(0);
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(pixel, nullptr);
        EXPECT_STREQ(vertex->GetName(), ("vs_" + suffix).c_str());
        EXPECT_STREQ(vertex->GetDescription(), "VERTEX DESC");
        EXPECT_EQ(vertex->kind, c.kind);
        EXPECT_EQ(vertex->elements, device_->FindDeclarationOrNull("PSHADEDECL"));
        EXPECT_STREQ(pixel->GetDescription(), "PIXEL");
        EXPECT_EQ(pixel->kind, c.kind);
        // No STAGESTATE line was given, and the pixel shader still gets one sampler.
        EXPECT_EQ(pixel->samplerCount, 1);

        // One compile for each stage, vertex first. The order matters because the checks below use
        // fixed indexes.
        ASSERT_EQ(Compiles().size(), 2u);
        const gfx::NullScript::CompileRecord& vs = Compiles()[0];
        EXPECT_EQ(vs.stage, gfx::ShaderStage::kVertex);
        EXPECT_EQ(vs.entryPoint, "vs_" + suffix);
        EXPECT_EQ(vs.profile, c.vertexProfile);
        // Searching for both defines as one string also proves that they are adjacent and in the
        // order written, and that "fog,On" was turned into "FOG ON".
        EXPECT_NE(vs.text.find("#define LIGHTS 3\n#define FOG ON\n"), std::string::npos) << vs.text;
        EXPECT_NE(vs.text.find("void vs_main()"), std::string::npos);
        const gfx::NullScript::CompileRecord& ps = Compiles()[1];
        EXPECT_EQ(ps.stage, gfx::ShaderStage::kPixel);
        EXPECT_EQ(ps.entryPoint, "ps_" + suffix);
        EXPECT_EQ(ps.profile, c.pixelProfile);
        // Defines belong to their block.
        EXPECT_EQ(ps.text.find("#define LIGHTS"), std::string::npos);
    }
}

TEST_F(ShaderDescriptionTest, PassesAfterTheFirstAreAppendedInFileOrder)
{
    // The pass numbers run 0, 2, 1 to show that the number does not place the pass. The second
    // PIXELSHADER has no opening brace: a stage block without lines is written as its closing
    // brace alone, and here it refers to ps_a, which the first pass has made.
    const std::string text = R"(SHADERNAME=(MULTI)
{
  SHADERDESC="Three passes"
  SHADERLONGDESC="A shader of three passes written for the test"
  SHADERLEVEL=(1)
  {
    PASS=(0)
    {
      VERTEXSHADER="vs_a"
      {
        FILE=(?|vs.glsl)
      }
      PIXELSHADER="ps_a"
      {
        FILE=(?|ps.glsl)
      }
    }
    PASS=(2)
    {
      VERTEXSHADER="vs_b"
      {
        FILE=(HLSL)
      }
      PIXELSHADER="ps_a"
      }
    }
    PASS=(1)
    {
    }
  }
}
)";
    ASSERT_EQ(Read(text), 0) << cubeErrorTrack::GetText();
    // The name is written MULTI and looked up as "multi", so the lookup ignores case. Kind 2 is
    // level 1.
    const cubeShader* shader = device_->FindShader("multi", 2);
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->GetDescription(), "Three passes");
    EXPECT_STREQ(shader->GetLongDescription(), "A shader of three passes written for the test");
    // The empty third pass names nothing and is not added.
    ASSERT_EQ(shader->GetPassCount(), 2);
    // Index 1 is the pass written as PASS=(2). Had the written number been used as the index, vs_b
    // would sit at index 2.
    EXPECT_STREQ(shader->GetPassVertexShader(0, 1)->GetName(), "vs_b");
    // Compares addresses, not names: both passes must point to the one ps_a object in the library.
    EXPECT_EQ(shader->GetPassPixelShader(1), shader->GetPassPixelShader(0));
    // FILE=(HLSL) names the language only: the object has no code to compile.
    EXPECT_EQ(Compiles().size(), 2u);
}

TEST_F(ShaderDescriptionTest, ExistingObjectsAreSharedAndAnExistingShaderKeepsWhatItHas)
{
    ASSERT_EQ(Read(OnePass("FIRST", 1, "vs_shared", "FILE=(?|vs.glsl)\n", "ps_shared", "FILE=(?|ps.glsl)\n",
                           "SHADERDESC=\"first\"\n")),
              0);
    // Taken after the first file, so that the second file can be shown to add no object and no
    // compile.
    const int vertexCount = Library().GetVertexShaderCount();
    const int pixelCount = Library().GetPixelShaderCount();
    const size_t compileCount = Compiles().size();

    // A later file: a new shader whose two passes use the existing objects (their files
    // are read, but nothing is compiled), and a second description of FIRST at the same
    // level. An empty stage block is just its closing line.
    const std::string later = R"(SHADERNAME=(SECOND)
{
  SHADERLEVEL=(1)
  {
    PASS=(0)
    {
      VERTEXSHADER="vs_shared"
      {
        FILE=(?|vs.glsl)
      }
      PIXELSHADER="ps_shared"
      {
        FILE=(?|ps.glsl)
      }
    }
    PASS=(1)
    {
      VERTEXSHADER="vs_shared"
      }
      PIXELSHADER="ps_shared"
      }
    }
  }
}
SHADERNAME=(FIRST)
{
  SHADERDESC="second description"
  SHADERLEVEL=(1)
  {
    PASS=(0)
    {
      VERTEXSHADER="vs_shared"
      }
      PIXELSHADER="ps_shared"
      }
    }
    PASS=(1)
    {
      VERTEXSHADER="vs_shared"
      }
      PIXELSHADER="ps_shared"
      }
    }
  }
}
)";
    // Succeeds although FIRST is described a second time: a repeated shader is not an error.
    ASSERT_EQ(Read(later, "later.gfx"), 0) << cubeErrorTrack::GetText();
    EXPECT_EQ(Library().GetVertexShaderCount(), vertexCount);
    EXPECT_EQ(Library().GetPixelShaderCount(), pixelCount);
    EXPECT_EQ(Compiles().size(), compileCount);

    const cubeShader* second = device_->FindShader("SECOND", 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPassCount(), 2);
    EXPECT_STREQ(second->GetPassVertexShader(0, 1)->GetName(), "vs_shared");

    // Kind 0 finds a shader of whatever kind; FIRST was made at level 1 and so has kind 2.
    const cubeShader* first = device_->FindShader("FIRST", 0);
    ASSERT_NE(first, nullptr);
    // The second description gives two passes and another text, yet the shader keeps its one pass
    // and its "first".
    EXPECT_EQ(first->GetPassCount(), 1);
    EXPECT_STREQ(first->GetDescription(), "first");
    // Four shaders come from the device start, as a folder without descriptions also shows; FIRST
    // and SECOND make six.
    EXPECT_EQ(device_->GetShaderCount(), 6);
}

TEST_F(ShaderDescriptionTest, CapabilityCodesDecideWhatALevelBuilds)
{
    // Pixel code 512 allows level-1 pixel shaders only: the level-2 block builds its vertex
    // shader but neither its pixel shader nor the shader.
    device_->codes[1] = 512;
    // The read still returns 0: a level that the capability codes rule out is skipped, not
    // reported as an error.
    ASSERT_EQ(Read(OnePass("HIGH", 2, "vs_high", "FILE=(?|vs.glsl)\n", "ps_high", "FILE=(?|ps.glsl)\n")), 0);
    EXPECT_NE(Library().FindVertexShader("vs_high"), nullptr);
    EXPECT_EQ(Library().FindPixelShader("ps_high"), nullptr);
    // A shader needs both of its stages. With vs_high built and ps_high left out there is nothing
    // complete to make.
    EXPECT_EQ(device_->FindShader("HIGH", 0), nullptr);
    ASSERT_EQ(Compiles().size(), 1u);
    EXPECT_EQ(Compiles()[0].entryPoint, "vs_high");

    // Vertex code 1 rules out level 1; level 0 is always built.
    device_->codes[0] = 1;
    // The pixel code is still 512 from above, which allows level 1, so this time it is the vertex
    // half that is missing. The stage blocks have no FILE line, so nothing needs compiling.
    ASSERT_EQ(Read(OnePass("MIDDLE", 1, "vs_middle", "", "ps_middle", "")), 0);
    EXPECT_EQ(Library().FindVertexShader("vs_middle"), nullptr);
    EXPECT_NE(Library().FindPixelShader("ps_middle"), nullptr);
    EXPECT_EQ(device_->FindShader("MIDDLE", 0), nullptr);
    // Level 0 is built under the same two codes, vertex 1 and pixel 512, that have just stopped
    // level 1.
    ASSERT_EQ(Read(OnePass("LOW", 0, "vs_low", "", "ps_low", "")), 0);
    EXPECT_NE(device_->FindShader("LOW", 1), nullptr);
}

// ---- Shader block lines ----

TEST_F(ShaderDescriptionTest, PublicFlagAndLevelAreReadAsWritten)
{
    struct Case {
        const char* line;
        int isPublic;
    };
    // The last case gives no line at all and so checks the default, which is public.
    const Case cases[] = {{"SHADERPUBLIC=(FALSE)\n", 0}, {"SHADERPUBLIC=(NO)\n", 0}, {"SHADERPUBLIC=(true)\n", 1}, {"", 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The names must differ in each round. A repeated name would find the shader of an earlier
        // round, which keeps what it has, and the new flag would not show.
        const std::string name = "PUBLIC" + std::to_string(n);
        const std::string index = std::to_string(n++);
        ASSERT_EQ(Read(OnePass(name, 0, "vs" + index, "", "ps" + index, "", c.line)), 0);
        const cubeShader* shader = device_->FindShader(name.c_str(), 0);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->isPublic, c.isPublic);
    }

    // The level is read one character past the "=": without parentheses "1" reads as 0.
    const std::string text = "SHADERNAME=(BARE)\n{\nSHADERLEVEL=1\n{\nPASS=(0)\n{\nVERTEXSHADER=\"vs_bare\"\n}\n"
                             "PIXELSHADER=\"ps_bare\"\n}\n}\n}\n}\n";
    ASSERT_EQ(Read(text), 0);
    const cubeShader* bare = device_->FindShader("BARE", 0);
    ASSERT_NE(bare, nullptr);
    // Kind 1 is level 0. If the digit had been read as level 1, the kind would be 2.
    EXPECT_EQ(bare->kind, 1);
}

TEST_F(ShaderDescriptionTest, GradeNamesLandInTheLastShaderTheBlockMade)
{
    // The grade lines stand before both levels, when no shader of the block exists yet. They have
    // to be kept until the shaders are made, and then go to the level-2 shader, the last one.
    const std::string text = R"(SHADERNAME=(GRADED)
{
  SHADERDOWNGRADE=(graded_low)
  SHADERUPGRADE=(GRADED_HIGH)
  SHADERLEVEL=(1)
  {
    PASS=(0)
    {
      VERTEXSHADER="vs_g1"
      }
      PIXELSHADER="ps_g1"
      }
    }
  }
  SHADERLEVEL=(2)
  {
    PASS=(0)
    {
      VERTEXSHADER="vs_g2"
      }
      PIXELSHADER="ps_g2"
      }
    }
  }
}
)";
    ASSERT_EQ(Read(text), 0) << cubeErrorTrack::GetText();
    const cubeShader* level1 = device_->FindShader("GRADED", 2);
    const cubeShader* level2 = device_->FindShader("GRADED", 3);
    ASSERT_NE(level1, nullptr);
    ASSERT_NE(level2, nullptr);
    // An empty string, not a copy of the name: the earlier shader of the block gets neither grade
    // name.
    EXPECT_STREQ(level1->downgradeName, "");
    EXPECT_STREQ(level2->downgradeName, "GRADED_LOW");
    EXPECT_STREQ(level2->upgradeName, "GRADED_HIGH");
}

// ---- Constant sets ----

TEST_F(ShaderDescriptionTest, ConstantSetLinesGiveTheObjectsTheirFlags)
{
    // One round makes one vertex and one pixel shader, since the two stages turn the same words
    // into different bits.
    struct Case {
        const char* vertexLines;
        const char* pixelLines;
        uint32_t vertexFlags;
        uint32_t pixelFlags;
    };
    // In the second case the vertex lines hold 2, 1 and 2 items: the single FOG loses to the pair
    // before it, and the last pair ties and replaces it, giving FOG 0x10 and OMNILIGHT 0x20,
    // together 0x30. Its pixel lines hold 2 and 1, so the first stays and gives 0x80000. Unknown
    // words and NONE add nothing. In the last case six names set six bits, 0x3CC, and a block
    // without a line has 0.
    const Case cases[] = {
        {"SHADERCONSTANTS=(DEFAULT,FOG)\n", "SHADERCONSTANTS=(LIGHTING,CUBEMAPBLEND)\n", 0x17, 0x10000},
        // The last line with at least as many items as the longest before it wins.
        {"SHADERCONSTANTS=(VIEWPROJ,WORLD)\nSHADERCONSTANTS=(FOG)\nSHADERCONSTANTS=(FOG,OMNILIGHT)\n",
         "SHADERCONSTANTS=(SPECPOWER,LIGHTING)\nSHADERCONSTANTS=(SHADOWPROJECT)\n", 0x30, 0x80000},
        {"SHADERCONSTANTS=(NONE,BOGUS,USERDEFINED)\n", "SHADERCONSTANTS=(BOGUS,NONE,LIGHTING)\n", 0x1000, 0},
        {"SHADERCONSTANTS=(SPOTLIGHT,BONES,BUMPMAP,SHADOWDRAW,SHADOWPROJECT,MATLIGHT)\n", "", 0x3CC, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertexLines);
        const std::string index = std::to_string(n++);
        ASSERT_EQ(Read(OnePass("CONSTANTS" + index, 1, "vs" + index, c.vertexLines, "ps" + index, c.pixelLines)), 0);
        EXPECT_EQ(Library().FindVertexShader(("vs" + index).c_str())->constantFlags, c.vertexFlags);
        EXPECT_EQ(Library().FindPixelShader(("ps" + index).c_str())->constantFlags, c.pixelFlags);
    }

    // A conditional pass marks its vertex shader.
    const std::string conditional = "SHADERNAME=(COND)\n{\nSHADERLEVEL=(1)\n{\nPASS=(0)\n{\nCONDITIONAL=(TRUE)\n"
                                    "VERTEXSHADER=\"vs_cond\"\n{\nSHADERCONSTANTS=(VIEWPROJ)\n}\nPIXELSHADER=\"ps_cond\"\n}\n}\n}\n}\n";
    ASSERT_EQ(Read(conditional), 0);
    // 0x1 is VIEWPROJ from the SHADERCONSTANTS line; the top bit, 0x80000000, is added for the
    // CONDITIONAL line, which stands in the pass and before the stage block.
    EXPECT_EQ(Library().FindVertexShader("vs_cond")->constantFlags, 0x80000001u);
}

// ---- Pixel shader stages ----

TEST_F(ShaderDescriptionTest, StageLinesDescribeStagesInTheirOrderWhateverNumberTheyWrite)
{
    // The first STAGESTATE line fills samplers[0] although it says 1, and the second fills
    // samplers[1] although it says 0. The written numbers serve only to size the array: the
    // largest is 1, so there are 1 + 1 = 2 samplers, and the third line has none to land in.
    const std::string pixelLines = "STAGESTATE=(1,NORMALIZER,ADD)\n"
                                   "STAGESTATE=(0,SPECULARPOWERMAP,MODULATE)\n"
                                   "STAGESTATE=(1,NOSUCHMAP,NOSUCHOPERATION)\n"
                                   "SAMPLERSTATE=(0,CLAMP,MIRROR,BORDER)\n";
    ASSERT_EQ(Read(OnePass("STAGES", 1, "vs_stages", "", "ps_stages", pixelLines)), 0) << cubeErrorTrack::GetText();
    const cubePixelShader* pixel = Library().FindPixelShader("ps_stages");
    ASSERT_NE(pixel, nullptr);
    // The largest stage number written is 1: two samplers for three described stages.
    ASSERT_EQ(pixel->samplerCount, 2);
    EXPECT_EQ(pixel->samplers[0]->mapType, 14);
    EXPECT_EQ(pixel->samplers[0]->operation, 2);
    EXPECT_EQ(pixel->samplers[1]->mapType, 9);
    EXPECT_EQ(pixel->samplers[1]->operation, 3);
    // Lookup tables are not filtered.
    EXPECT_EQ(pixel->samplers[0]->linearFilter, 0);
    EXPECT_EQ(pixel->samplers[1]->linearFilter, 0);
    // CLAMP is 1, MIRROR is 2 and BORDER leaves 0. The one SAMPLERSTATE line belongs to the first
    // sampler, so the second keeps 0.
    EXPECT_EQ(pixel->samplers[0]->addressU, 1);
    EXPECT_EQ(pixel->samplers[0]->addressV, 2);
    EXPECT_EQ(pixel->samplers[0]->addressW, 0);
    EXPECT_EQ(pixel->samplers[1]->addressU, 0);

    // Unnamed map types and operations leave the defaults; filtering stays on.
    ASSERT_EQ(Read(OnePass("PLAIN", 1, "vs_plain", "", "ps_plain", "STAGESTATE=(0,NOSUCHMAP,NOSUCHOPERATION)\n")), 0);
    // Map type 1 and operation 4 are what a stage holds when its words are not in the tables.
    // Unknown words are passed over without an error.
    const cubePixelShader* plain = Library().FindPixelShader("ps_plain");
    ASSERT_EQ(plain->samplerCount, 1);
    EXPECT_EQ(plain->samplers[0]->mapType, 1);
    EXPECT_EQ(plain->samplers[0]->operation, 4);
    EXPECT_EQ(plain->samplers[0]->linearFilter, 1);
}

TEST_F(ShaderDescriptionTest, CubeMapAndLerpStagesChooseTheLerpStage)
{
    // A lerpStage of 0 can mean the first stage or no stage at all. The lerp flag on the samplers
    // tells the two apart, so both are checked.
    struct Case {
        const char* lines;
        int lerpStage;
        int flaggedSampler; // -1: none
    };
    // A cube map marks its own stage: 1 in the first case, 2 in the fourth, where it also carries
    // LERP. LERP without a cube map marks the stage before it, so LERP on stage 1 gives 0; on
    // stage 0 there is none before, and it marks stage 0 itself. The last case has neither, and no
    // sampler is flagged.
    const Case cases[] = {
        {"STAGESTATE=(0,DIFFUSEMAP,MODULATE)\nSTAGESTATE=(1,CUBEMAP,ADD)\n", 1, 1},
        {"STAGESTATE=(0,DIFFUSEMAP,LERP)\n", 0, 0},
        {"STAGESTATE=(0,DIFFUSEMAP,MODULATE)\nSTAGESTATE=(1,SPHEREMAP,LERP)\n", 0, 0},
        {"STAGESTATE=(0,DIFFUSEMAP,MODULATE)\nSTAGESTATE=(1,DIFFUSEMAP,MODULATE)\nSTAGESTATE=(2,CUBEMAP,LERP)\n", 2, 2},
        {"STAGESTATE=(0,DIFFUSEMAP,MODULATE)\n", 0, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string index = std::to_string(n++);
        ASSERT_EQ(Read(OnePass("LERP" + index, 1, "vs" + index, "", "ps" + index, c.lines)), 0);
        const cubePixelShader* pixel = Library().FindPixelShader(("ps" + index).c_str());
        ASSERT_NE(pixel, nullptr);
        EXPECT_EQ(pixel->lerpStage, c.lerpStage);
        // Goes over all samplers, so that a second flag left on another stage would fail as well.
        for (int j = 0; j < pixel->samplerCount; ++j)
            EXPECT_EQ(pixel->samplers[j]->lerp, j == c.flaggedSampler ? 1 : 0) << j;
    }
}

TEST_F(ShaderDescriptionTest, StageLinesPastTheEighthAreIgnoredWithATraceLine)
{
    // The process id keeps test runs at the same time out of each other's folder. The closing
    // slash is needed because the file name is simply appended to it.
    const std::string logFolder =
        (std::filesystem::temp_directory_path() / ("vorante-shaderdesc-" + std::to_string(::getpid()))).string() + "/";
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    // Eight pairs of lines fill all eight stages, numbered 0 to 7. The SAMPLERSTATE lines all say
    // 0, yet the n-th one goes to the n-th sampler, which the check of samplers[7] confirms.
    std::string lines;
    for (int i = 0; i < 8; ++i)
        lines += "STAGESTATE=(" + std::to_string(i) + ",DIFFUSEMAP,MODULATE)\nSAMPLERSTATE=(0,CLAMP,CLAMP,CLAMP)\n";
    // The ninth pair differs from the others in every value. If it wrapped round to stage 0, the
    // map type, operation, address mode or lerp flag checked below would change.
    lines += "STAGESTATE=(0,CUBEMAP,ADD)\nSAMPLERSTATE=(0,MIRROR,MIRROR,MIRROR)\n";
    const int result = Read(OnePass("NINE", 1, "vs_nine", "", "ps_nine", lines), "nine.gfx");
    // Tracing is switched off before the log is read, and the folder is removed before the first
    // ASSERT, so a failing check leaves neither the trace running nor files behind.
    Trace::Reset();
    std::ifstream in(logFolder + "trace.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove_all(logFolder, ec);

    ASSERT_EQ(result, 0) << cubeErrorTrack::GetText();
    const cubePixelShader* pixel = Library().FindPixelShader("ps_nine");
    ASSERT_EQ(pixel->samplerCount, 8);
    EXPECT_EQ(pixel->samplers[0]->mapType, 1);
    EXPECT_EQ(pixel->samplers[0]->operation, 3);
    EXPECT_EQ(pixel->samplers[0]->addressU, 1);
    EXPECT_EQ(pixel->samplers[7]->addressW, 1);
    EXPECT_EQ(pixel->samplers[0]->lerp, 0);
    EXPECT_NE(log.find("nine.gfx line 28: STAGESTATE past the eighth ignored"), std::string::npos) << log;
    EXPECT_NE(log.find("nine.gfx line 29: SAMPLERSTATE past the eighth ignored"), std::string::npos) << log;
}

// ---- Compiling and creating ----

TEST_F(ShaderDescriptionTest, AlternateProfileRetriesARefusedPixelShader)
{
    // Only the creation is refused; the compile with ps_2_0 succeeds. The retry compiles with
    // ps_1_1, at which point ScriptedCapsDevice empties this list, so the second creation goes
    // through.
    gfx::GetNullScript().createFailures = {"ps_alt"};
    ASSERT_EQ(Read(OnePass("ALT", 2, "vs_alt", "", "ps_alt", "FILE=(?|ps.glsl)\nDEFINE=(MODE,2)\nALTPROFILE=(TRUE)\n")),
              0)
        << cubeErrorTrack::GetText();
    // Both records are pixel compiles, because vs_alt has no FILE line.
    ASSERT_EQ(Compiles().size(), 2u);
    EXPECT_EQ(Compiles()[0].profile, "ps_2_0");
    EXPECT_EQ(Compiles()[1].profile, "ps_1_1");
    // The ALTPROFILE define appears in the retry alone, after the block's own defines. A stage
    // text can thus tell which of the two compiles it is in.
    EXPECT_EQ(Compiles()[0].text.find("ALTPROFILE"), std::string::npos);
    EXPECT_NE(Compiles()[1].text.find("#define MODE 2\n#define ALTPROFILE 1\n"), std::string::npos) << Compiles()[1].text;
    EXPECT_NE(device_->FindShader("ALT", 3), nullptr);

    // Without the switch the refusal ends the file.
    gfx::GetNullScript().createFailures = {"ps_noalt"};
    // The list was filled again because the retry above emptied it. ALTPROFILE=(FALSE) counts as
    // not asking for a retry.
    EXPECT_EQ(Read(OnePass("NOALT", 2, "vs_noalt", "", "ps_noalt", "FILE=(?|ps.glsl)\nALTPROFILE=(FALSE)\n")), -1);
    EXPECT_EQ(Library().FindPixelShader("ps_noalt"), nullptr);
    EXPECT_EQ(device_->FindShader("NOALT", 0), nullptr);
}

// ---- Errors that end the file ----

TEST_F(ShaderDescriptionTest, ErrorsEndTheFileAndKeepWhatWasBuiltBefore)
{
    // These are entry points, which are the quoted stage names of the blocks below.
    gfx::GetNullScript().compileFailures = {"vs_nocompile", "ps_nocompile"};
    // A name may have 63 characters; 64 is one too many. Both lengths are used so that the limit
    // is fixed from either side.
    const std::string name64(64, 'N');
    const std::string name63(63, 'M');
    std::string defines32;
    for (int i = 0; i < 32; ++i)
        defines32 += "DEFINE=(D" + std::to_string(i) + ",1)\n";
    struct Case {
        std::string vertexName;
        std::string vertexLines;
        std::string pixelName;
        std::string pixelLines;
        std::string message; // empty: the file is read whole
    };
    // Names and values of defines may have 31 characters, and 32 defines fit; the cases ending in
    // "d3" and "d4" sit exactly on these limits. File names appear in capitals in the messages,
    // stage names as written. The first two cases name objects that the kept block has already
    // made: the file is opened even then, so a missing one is an error.
    const Case cases[] = {
        {"vs", "FILE=(?|missing.glsl)\n", "ps", "", "Error opening vertex shader file ?|MISSING.GLSL"},
        {"vs", "", "ps", "FILE=(nowhere\\ps.glsl)\n", "Error opening pixel shader file NOWHERE\\PS.GLSL"},
        {"vs_nocompile", "FILE=(?|vs.glsl)\n", "ps", "",
         "Fatal error compiling vertex shader ?|VS.GLSL.  Please compile offline for more info."},
        {"vs", "", "ps_nocompile", "FILE=(?|ps.glsl)\n",
         "Fatal error compiling pixel shader ?|PS.GLSL.  Please compile offline for more info."},
        // Assembly has no stand-in here.
        {"vs_asm", "FILE=(?|vs.glsl)\nLANGUAGE=(ASM)\n", "ps", "",
         "Fatal error compiling vertex shader ?|VS.GLSL.  Please compile offline for more info."},
        {"vs_" + name64, "", "ps", "", "Shader file bad.gfx line 22: name too long: vs_" + name64},
        {"vs", "", name64, "", "Shader file bad.gfx line 25: name too long: " + name64},
        {name63, "", "ps", "", ""},
        {"vs_d1", "DEFINE=(" + std::string(32, 'A') + ",1)\n", "ps", "",
         "Shader file bad.gfx line 24: define too long: " + std::string(32, 'A') + " 1"},
        {"vs_d2", "DEFINE=(A," + std::string(32, '9') + ")\n", "ps", "",
         "Shader file bad.gfx line 24: define too long: A " + std::string(32, '9')},
        {"vs_d3", "DEFINE=(" + std::string(31, 'A') + "," + std::string(31, '9') + ")\n", "ps", "", ""},
        {"vs_d4", defines32, "ps", "", ""},
        {"vs_d5", defines32 + "DEFINE=(EXTRA,1)\n", "ps", "", "Shader file bad.gfx line 56: more than 32 defines: EXTRA"},
        // A stage number of 8 asks for nine samplers.
        {"vs", "", "ps_nine", "STAGESTATE=(8,DIFFUSEMAP,MODULATE)\n", "Invalid sampler count for pixel shader ps_nine"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.empty() ? c.vertexName : c.message);
        // A fresh name each round, so that finding the shader proves that this round built it.
        const std::string kept = "KEPT" + std::to_string(n++);
        const std::string text = OnePass(kept, 1, "vs", "", "ps", "") +
                                 OnePass("BAD", 1, c.vertexName, c.vertexLines, c.pixelName, c.pixelLines);
        // The kept shader's block takes 15 lines: the bad block's lines count from there.
        if (c.message.empty()) {
            // BAD already exists after the first case that succeeds. Later descriptions of it are
            // still read through to the end, so their limits and errors are checked all the same.
            EXPECT_EQ(Read(text, "bad.gfx"), 0) << cubeErrorTrack::GetText();
        } else {
            EXPECT_EQ(Read(text, "bad.gfx"), -1);
            EXPECT_EQ(cubeErrorTrack::GetText(), c.message);
        }
        // Kind 2, for level 1. It must be there after a failed read too: what came before the
        // error is not undone.
        EXPECT_NE(device_->FindShader(kept.c_str(), 2), nullptr);
    }

    // A shader name that does not fit is refused before anything of its block is built.
    EXPECT_EQ(Read(OnePass(name64, 1, "vs_long", "", "ps_long", ""), "long.gfx"), -1);
    EXPECT_EQ(cubeErrorTrack::GetText(), "Shader file long.gfx line 1: name too long: " + name64);
    EXPECT_EQ(Library().FindVertexShader("vs_long"), nullptr);

    EXPECT_EQ(Read(OnePass("WRONGLEVEL", 3, "vs_level", "", "ps_level", ""), "level.gfx"), -1);
    EXPECT_EQ(cubeErrorTrack::GetText(), std::string("Shader file level.gfx line 3: invalid shader level 3"));
}

} // namespace
