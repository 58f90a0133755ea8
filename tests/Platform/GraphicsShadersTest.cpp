// The graphics layer's shaders: the text handed to the compiler, the null back end's script
// and compile record, the register files and their uploads, declarations, effect texts,
// and on EGL (Mesa's software rasteriser) real compiles, links, the register buffer read
// back, effects and the GL objects left after devices come and go.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"
#include "support/LayerDevice.h"

namespace {

namespace gfx = plat::gfx;
using DeviceHolder = testing_support::LayerDevice;
using testing_support::MakeLayerDevice;

// A vertex stage that reads three inputs and writes position, colour and a coordinate, and
// a pixel stage that reads them back with a sampler; both as the shipped stages are written.
constexpr char kVertexStage[] = "void VertexMain()\n"
                                "{\n"
                                "    oPos = inPosition * vc[0].x + vec4(inNormal.xyz, 0.0);\n"
                                "    oD0 = inColor0;\n"
                                "    oT0 = inTexCoord0;\n"
                                "}\n";
constexpr char kPixelStage[] = "uniform sampler2D s0;\n"
                               "void PixelMain()\n"
                               "{\n"
                               "    oC0 = texture(s0, oT0.xy) * oD0 + pc[1];\n"
                               "}\n";

// The section headers cut this into four stages, and the tests count on that: four compiles, two
// passes, two programs. HueReplaceValue stands ahead of the first header and is read by both pixel
// stages, while DiffuseMap is declared in one section alone, so the parameter tests cover a shared
// uniform and a local one.
constexpr char kTwoPassEffect[] = "// shared by every section\n"
                                  "uniform float HueReplaceValue;\n"
                                  "[pass 0 vertex]\n"
                                  "void VertexMain() { oPos = inPosition; oT0 = inTexCoord0; }\n"
                                  "[pass 0 pixel]\n"
                                  "uniform sampler2D DiffuseMap;\n"
                                  "void PixelMain() { oC0 = texture(DiffuseMap, oT0.xy) * HueReplaceValue; }\n"
                                  "[pass 1 vertex]\n"
                                  "void VertexMain() { oPos = inPosition; }\n"
                                  "[pass 1 pixel]\n"
                                  "void PixelMain() { oC0 = vec4(HueReplaceValue); }\n";

// Gives each test a fresh device on the null back end, where compiles are recorded and can be made
// to fail by script. The EGL fixture derives from it and swaps only the device.
class GraphicsShadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the device is made, so a script or compile record left by an earlier test
        // cannot reach this one.
        gfx::ResetGraphicsLayer();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use device_
        // without checking it for null.
        ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Null, &holder_));
        device_ = holder_.device;
    }
    // Runs before the fixture's members are destroyed, so the layer is reset while holder_ is
    // still alive.
    void TearDown() override { gfx::ResetGraphicsLayer(); }

    // The source must end in a null, since its length comes from strlen. On success the caller
    // owns one reference to the code in out and has to release it.
    int Compile(gfx::ShaderStage stage, const char* source, const char* entry, gfx::ShaderCode** out,
                std::string* log = nullptr, const std::vector<gfx::ShaderDefine>& defines = {},
                const char* profile = nullptr)
    {
        // Without a profile the stage picks one, vs_2_0 or ps_2_0; a test that passes its own is
        // checking how that name reaches the text.
        if (!profile)
            profile = stage == gfx::ShaderStage::kVertex ? "vs_2_0" : "ps_2_0";
        // The flags are fixed at 0x400, and tests compare the stored flags with this same number,
        // so change them together.
        return device_->CompileShader(stage, source, std::strlen(source), defines, entry, profile, 0x400, out, log);
    }

    // A linked-ready pair made from the two stages above; the codes are released.
    void MakePair(gfx::VertexShader** vertex, gfx::PixelShader** pixel)
    {
        gfx::ShaderCode* code = nullptr;
        // A failed ASSERT returns from this helper only and the calling test runs on. Callers
        // therefore start both pointers at null, and one that dereferences a result has to check
        // it first.
        ASSERT_EQ(Compile(gfx::ShaderStage::kVertex, kVertexStage, "VertexMain", &code), gfx::kOk);
        ASSERT_EQ(device_->CreateVertexShader(code, vertex), gfx::kOk);
        // The object does not need the code once it is made, so this reference is dropped before
        // the variable is used again for the pixel stage.
        code->Release();
        ASSERT_EQ(Compile(gfx::ShaderStage::kPixel, kPixelStage, "PixelMain", &code), gfx::kOk);
        ASSERT_EQ(device_->CreatePixelShader(code, pixel), gfx::kOk);
        code->Release();
    }

    DeviceHolder holder_;
    // A plain copy of holder_.device for short access. A test that deletes the device itself must
    // clear both pointers.
    gfx::Device* device_ = nullptr;
};

// ---- The compiler's text ----

TEST_F(GraphicsShadersTest, TextPutsVersionProfileDefinesPreludeStageAndMainInOrder)
{
    gfx::ShaderCode* code = nullptr;
    ASSERT_EQ(Compile(gfx::ShaderStage::kVertex, kVertexStage, "VertexMain", &code, nullptr,
                      {{"ALTPROFILE", "1"}, {"SCALE", "vec4(2.0)"}}, "vs_1_1"),
              gfx::kOk);
    const std::string& text = code->text;
    // The profile is upper-cased behind PROFILE_, so vs_1_1 becomes PROFILE_VS_1_1, and the
    // caller's defines follow in the order given.
    const std::string head = "#version 330 core\n#define PROFILE_VS_1_1 1\n#define ALTPROFILE 1\n#define SCALE vec4(2.0)\n";
    // Compared from offset 0, because GLSL wants #version ahead of everything but blanks and
    // comments; a define placed before it would break the real compile.
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    // Prelude, then the stage, then the appended main that calls it and maps the depth.
    const size_t block = text.find("uniform VertexConstants");
    const size_t input = text.find("layout(location = 15) in vec4 inBlendIndices;");
    const size_t stage = text.find("void VertexMain()");
    const size_t main = text.find("void main()");
    // Both searches start at main, so they can only find text in the appended function and not
    // something earlier in the prelude or stage.
    const size_t call = text.find("VertexMain();", main);
    const size_t position = text.find("gl_Position", main);
    ASSERT_NE(block, std::string::npos);
    ASSERT_NE(input, std::string::npos);
    EXPECT_LT(block, stage);
    EXPECT_LT(input, stage);
    // A missing main would pass here, as npos is the largest size_t. The searches that start from
    // it would then give npos too, and the comparison of call with position fails instead.
    EXPECT_LT(stage, main);
    EXPECT_LT(call, position);
    EXPECT_NE(position, std::string::npos);
    EXPECT_EQ(code->profile, "vs_1_1");
    EXPECT_EQ(code->flags, 0x400u);
    code->Release();

    // A pixel stage reads the vertex outputs and writes oC0; it has no vertex inputs.
    ASSERT_EQ(Compile(gfx::ShaderStage::kPixel, kPixelStage, "PixelMain", &code, nullptr, {}, "ps_1_4"), gfx::kOk);
    EXPECT_NE(code->text.find("#define PROFILE_PS_1_4 1\n"), std::string::npos);
    EXPECT_NE(code->text.find("in vec4 oT7;"), std::string::npos);
    EXPECT_NE(code->text.find("out vec4 oC0;"), std::string::npos);
    // The stage's own source has no such name, so a match could only come from a vertex input in
    // the prelude.
    EXPECT_EQ(code->text.find("inPosition"), std::string::npos);
    code->Release();
}

TEST_F(GraphicsShadersTest, NamesThatCannotBeWrittenIntoTheTextAreRefused)
{
    // Each row spoils one argument and keeps the others valid, so a refusal can be put down to
    // that argument. The names and values are pasted into the shader's text, where a line break or
    // a trailing backslash would change the lines after it.
    const struct {
        const char* entry;
        const char* profile;
        gfx::ShaderDefine define;
    } cases[] = {
        {"main", "vs_2_0", {"A", "1"}},          // would clash with the appended main
        {"Vertex Main", "vs_2_0", {"A", "1"}},   // not a function name
        {"VertexMain", "vs 2", {"A", "1"}},      // not part of a define name
        {"VertexMain", "", {"A", "1"}},          //
        {"VertexMain", "vs_2_0", {"1A", "1"}},   // define name
        {"VertexMain", "vs_2_0", {"A", "1\n#error"}}, // a value ending its line early
        {"VertexMain", "vs_2_0", {"A", "1 \\"}},  // a continued line
    };
    for (const auto& c : cases) {
        gfx::ShaderCode* code = nullptr;
        std::string log;
        EXPECT_EQ(device_->CompileShader(gfx::ShaderStage::kVertex, kVertexStage, std::strlen(kVertexStage), {c.define},
                                         c.entry, c.profile, 0, &code, &log),
                  gfx::kErrInvalidCall)
            << c.entry << " " << c.profile << " " << c.define.name;
        EXPECT_EQ(code, nullptr);
        EXPECT_FALSE(log.empty());
    }
    // The refusal comes before the back end is asked, so nothing is recorded. A compile failed by
    // the script does leave a record, as the next test shows.
    EXPECT_TRUE(gfx::GetNullScript().compiles.empty());
    EXPECT_EQ(device_->GetLiveObjects().shaders, 0);
}

// ---- The null back end's script ----

TEST_F(GraphicsShadersTest, ScriptFailsCompilesObjectsAndDeclarationsAndRecordsEveryCompile)
{
    gfx::NullScript& script = gfx::GetNullScript();
    // Compile and object failures are picked by entry point name, declaration failures by the
    // number of the call counted from zero, so {1} fails the second one.
    script.compileFailures = {"Broken"};
    script.createFailures = {"NoObject"};
    script.declarationFailures = {1};

    gfx::ShaderCode* code = nullptr;
    std::string log;
    EXPECT_EQ(Compile(gfx::ShaderStage::kVertex, "void Broken() {}", "Broken", &code, &log), gfx::kErrInvalidCall);
    EXPECT_EQ(code, nullptr);
    EXPECT_NE(log.find("Broken"), std::string::npos);

    // This name is only in createFailures, so the compile succeeds and the failure shows up at the
    // object.
    ASSERT_EQ(Compile(gfx::ShaderStage::kPixel, "void NoObject() {}", "NoObject", &code), gfx::kOk);
    gfx::PixelShader* pixel = nullptr;
    EXPECT_EQ(device_->CreatePixelShader(code, &pixel), gfx::kErrInvalidCall);
    EXPECT_EQ(pixel, nullptr);
    // A code of the other stage makes no object either.
    gfx::VertexShader* vertex = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(code, &vertex), gfx::kErrInvalidCall);
    EXPECT_EQ(device_->CreateVertexShader(nullptr, &vertex), gfx::kErrInvalidCall);
    code->Release();

    // The failed compile is in the record too. The three refused attempts to create an object add
    // nothing to it.
    ASSERT_EQ(script.compiles.size(), 2u);
    EXPECT_EQ(script.compiles[0].entryPoint, "Broken");
    EXPECT_EQ(script.compiles[0].stage, gfx::ShaderStage::kVertex);
    EXPECT_EQ(script.compiles[1].entryPoint, "NoObject");
    EXPECT_EQ(script.compiles[1].stage, gfx::ShaderStage::kPixel);
    EXPECT_EQ(script.compiles[1].profile, "ps_2_0");
    EXPECT_EQ(script.compiles[1].flags, 0x400u);
    EXPECT_NE(script.compiles[1].text.find("void NoObject() {}"), std::string::npos);

    // Calls are counted per device, failed ones included.
    const gfx::VertexElement table[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0}, gfx::kDeclEnd};
    gfx::VertexDeclaration* declarations[3] = {};
    EXPECT_EQ(device_->CreateVertexDeclaration(table, &declarations[0]), gfx::kOk);
    // This is call 1, the scripted failure. Were failed calls not counted, the next would be call
    // 1 again and fail as well; it succeeds because it is call 2.
    EXPECT_EQ(device_->CreateVertexDeclaration(table, &declarations[1]), gfx::kErrInvalidCall);
    EXPECT_EQ(device_->CreateVertexDeclaration(table, &declarations[2]), gfx::kOk);
    EXPECT_EQ(declarations[1], nullptr);
    // Slot 1 stayed null, so only the first and third are released.
    declarations[0]->Release();
    declarations[2]->Release();

    gfx::ResetGraphicsLayer();
    EXPECT_TRUE(gfx::GetNullScript().compileFailures.empty());
    EXPECT_TRUE(gfx::GetNullScript().createFailures.empty());
    EXPECT_TRUE(gfx::GetNullScript().declarationFailures.empty());
    EXPECT_TRUE(gfx::GetNullScript().compiles.empty());
}

TEST_F(GraphicsShadersTest, StageRecordsAndProgramsGoWithTheirObjects)
{
    gfx::VertexShader* vertex = nullptr;
    gfx::PixelShader* pixel = nullptr;
    MakePair(&vertex, &pixel);
    // The codes are released; the objects keep their stages.
    EXPECT_EQ(device_->GetLiveObjects().shaders, 2);
    ASSERT_EQ(device_->LinkProgram(vertex, pixel, nullptr), gfx::kOk);
    // Linking the same pair again succeeds and reuses the first program, which is why the count
    // below is 1 and not 2.
    ASSERT_EQ(device_->LinkProgram(vertex, pixel, nullptr), gfx::kOk);
    EXPECT_EQ(device_->GetLiveObjects().programs, 1);
    // The null back end gives no locations, so even an input the stage reads yields -1. The EGL
    // test checks the real numbers.
    EXPECT_EQ(device_->GetAttributeLocation(vertex, pixel, "inPosition"), -1);
    EXPECT_EQ(device_->LinkProgram(vertex, nullptr, nullptr), gfx::kErrInvalidCall);

    // A bound object is held by the device until unbound.
    ASSERT_EQ(device_->SetVertexShader(vertex), gfx::kOk);
    EXPECT_EQ(device_->GetVertexShader(), vertex);
    // Release returns the references left. The test has given up its own, so vertex stays valid
    // only because the device still has it bound.
    EXPECT_EQ(vertex->Release(), 1);
    EXPECT_EQ(device_->GetLiveObjects().programs, 1);
    // Unbinding drops the last reference: the stage goes and takes the program linked from it
    // along, leaving the pixel stage alone. The vertex pointer must not be used after this.
    ASSERT_EQ(device_->SetVertexShader(nullptr), gfx::kOk);
    EXPECT_EQ(device_->GetVertexShader(), nullptr);
    EXPECT_EQ(device_->GetLiveObjects().programs, 0);
    EXPECT_EQ(device_->GetLiveObjects().shaders, 1);
    pixel->Release();
    EXPECT_EQ(device_->GetLiveObjects().shaders, 0);
}

// ---- Register files ----

TEST_F(GraphicsShadersTest, RegisterRangesStayInsideTheirFiles)
{
    // Holds 1024 floats so the row that writes 256 registers has enough to read. Only the first
    // two registers' worth are set and the rest are zero, which the checks on the contents rely
    // on.
    const float values[256 * 4] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    const int32_t integers[8] = {3, 0, 1, 0, 9, 9, 9, 9};
    enum Kind { kVertexF, kVertexI, kPixelF };
    // A range is accepted when start is not negative, count is at least 1 and start + count does
    // not pass the file's size: 256 vertex registers, 32 pixel registers, one integer register. So
    // 255 + 1 fits and 255 + 2 = 257 does not. The order of the rows matters, as later writes
    // overlay earlier ones.
    const struct {
        Kind kind;
        int start;
        int count;
        bool accepted;
    } cases[] = {
        {kVertexF, 0, 256, true},  {kVertexF, 255, 1, true},  {kVertexF, 255, 2, false}, {kVertexF, 256, 1, false},
        {kVertexF, -1, 1, false},  {kVertexF, 4, 0, false},   {kVertexI, 0, 1, true},    {kVertexI, 1, 1, false},
        {kVertexI, 0, 2, false},   {kPixelF, 0, 32, true},    {kPixelF, 31, 1, true},    {kPixelF, 31, 2, false},
        {kPixelF, 32, 1, false},
    };
    int vertexUploads = 0;
    int pixelUploads = 0;
    int registers = 0;
    for (const auto& c : cases) {
        int result = gfx::kOk;
        switch (c.kind) {
        case kVertexF: result = device_->SetVertexShaderConstantF(c.start, values, c.count); break;
        case kVertexI: result = device_->SetVertexShaderConstantI(c.start, integers, c.count); break;
        case kPixelF: result = device_->SetPixelShaderConstantF(c.start, values, c.count); break;
        }
        EXPECT_EQ(result, c.accepted ? gfx::kOk : gfx::kErrInvalidCall) << c.kind << " " << c.start << " " << c.count;
        if (c.accepted) {
            // Integer writes count as vertex uploads. The accepted rows come to 3 vertex and 2
            // pixel uploads, and 256 + 1 + 1 + 32 + 1 = 291 registers.
            ++(c.kind == kPixelF ? pixelUploads : vertexUploads);
            registers += c.count;
        }
    }
    // Uploads are counted per accepted call, however many registers it writes. The exact match
    // needs a device that has had no earlier writes.
    EXPECT_EQ(device_->GetVertexConstantUploads(), vertexUploads);
    EXPECT_EQ(device_->GetPixelConstantUploads(), pixelUploads);
    // Refused writes count no register.
    EXPECT_EQ(device_->GetConstantRegistersWritten(), registers);

    // The last accepted write of each file is what the file holds; i0 is four integers.
    EXPECT_EQ(device_->GetVertexConstants()[255 * 4], 1.0f);
    EXPECT_EQ(device_->GetVertexConstants()[0], 1.0f);
    EXPECT_EQ(device_->GetVertexConstants()[4], 5.0f);
    // Index 125 is the second component of pixel register 31, written last from the start of
    // values.
    EXPECT_EQ(device_->GetPixelConstants()[31 * 4 + 1], 2.0f);
    EXPECT_EQ(device_->GetVertexIntConstants()[0], 3);
    EXPECT_EQ(device_->GetVertexIntConstants()[3], 0);
    EXPECT_EQ(device_->SetVertexShaderConstantF(0, nullptr, 1), gfx::kErrInvalidCall);

    std::vector<float> block;
    // The block read back is the whole file, 256 registers of four floats, whatever was written.
    // It works on the null back end as well.
    ASSERT_EQ(device_->ReadVertexConstants(&block), gfx::kOk);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(block[4 * 255 + 3], 4.0f);
}

// ---- Declarations ----

TEST_F(GraphicsShadersTest, DeclarationsSumTheirElementSizes)
{
    using E = gfx::VertexElement;
    // The stride covers all streams together: in the second case stream 0 gives 28 bytes and
    // stream 1 gives 12, and 40 is expected. An empty table is valid and has stride 0.
    const struct {
        std::vector<E> elements;
        uint32_t stride;
    } cases[] = {
        // position, normal, colour, one coordinate pair
        {{{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
          {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsageNormal, 0},
          {0, 24, gfx::kDeclColor, 0, gfx::kDeclUsageColor, 0},
          {0, 28, gfx::kDeclFloat2, 0, gfx::kDeclUsageTexCoord, 0}},
         36},
        // every other size: 16, 8 (short4), 4 (ubyte4), 8 (half4), 4 (dec3n)
        {{{0, 0, gfx::kDeclFloat4, 0, gfx::kDeclUsagePosition, 0},
          {0, 16, gfx::kDeclShort4, 0, gfx::kDeclUsageTexCoord, 1},
          {0, 24, gfx::kDeclUByte4, 0, gfx::kDeclUsageBlendIndices, 0},
          {1, 0, gfx::kDeclFloat16x4, 0, gfx::kDeclUsageTangent, 0},
          {1, 8, gfx::kDeclDec3N, 0, gfx::kDeclUsageBinormal, 0}},
         40},
        {{}, 0},
    };
    for (const auto& c : cases) {
        std::vector<E> table = c.elements;
        // The create call takes no length, so the end marker is what stops it reading the table.
        table.push_back(gfx::kDeclEnd);
        gfx::VertexDeclaration* declaration = nullptr;
        ASSERT_EQ(device_->CreateVertexDeclaration(table.data(), &declaration), gfx::kOk);
        EXPECT_EQ(declaration->stride, c.stride);
        E back[gfx::kMaxVertexElements];
        uint32_t count = 0;
        ASSERT_EQ(declaration->GetDeclaration(back, &count), gfx::kOk);
        // The count includes the end marker, so the first case gives back 5 for its four elements.
        ASSERT_EQ(count, table.size());
        EXPECT_EQ(std::memcmp(back, table.data(), sizeof(E) * table.size()), 0);
        ASSERT_EQ(device_->SetVertexDeclaration(declaration), gfx::kOk);
        // The device's reference is the one left. The next round's bind replaces it, and the
        // unbind after the loop lets go of the last declaration.
        EXPECT_EQ(declaration->Release(), 1);
        EXPECT_EQ(device_->GetVertexDeclaration(), declaration);
    }
    ASSERT_EQ(device_->SetVertexDeclaration(nullptr), gfx::kOk);

    // An unknown type, and a table without its end marker inside the limit, make nothing.
    std::vector<E> unknown = {{0, 0, 40, 0, gfx::kDeclUsagePosition, 0}, gfx::kDeclEnd};
    // Filled to exactly the limit with no marker. The check has to stop there, as the vector has
    // nothing behind its last element.
    std::vector<E> endless(gfx::kMaxVertexElements, E{0, 0, gfx::kDeclFloat1, 0, gfx::kDeclUsageTexCoord, 0});
    for (const auto* table : {&unknown, &endless}) {
        gfx::VertexDeclaration* declaration = nullptr;
        EXPECT_EQ(device_->CreateVertexDeclaration(table->data(), &declaration), gfx::kErrInvalidCall);
        EXPECT_EQ(declaration, nullptr);
    }
}

TEST_F(GraphicsShadersTest, InputLocationsFollowTheTable)
{
    // Colours take 2 and 3, and coordinate n takes 4 + n, so coordinate 7 lands on 11. Indices
    // past the range must give -1, since coordinate 8 would otherwise fall on the tangent's 12 and
    // colour 2 on the first coordinate's 4.
    const struct {
        int usage;
        int index;
        int location;
    } cases[] = {
        {gfx::kDeclUsagePosition, 0, 0},    {gfx::kDeclUsageNormal, 0, 1},      {gfx::kDeclUsageColor, 0, 2},
        {gfx::kDeclUsageColor, 1, 3},       {gfx::kDeclUsageTexCoord, 0, 4},    {gfx::kDeclUsageTexCoord, 7, 11},
        {gfx::kDeclUsageTangent, 0, 12},    {gfx::kDeclUsageBinormal, 0, 13},   {gfx::kDeclUsageBlendWeight, 0, 14},
        {gfx::kDeclUsageBlendIndices, 0, 15}, {gfx::kDeclUsageTexCoord, 8, -1}, {gfx::kDeclUsageColor, 2, -1},
        {gfx::kDeclUsagePosition, 1, -1},   {gfx::kDeclUsagePSize, 0, -1},      {gfx::kDeclUsageFog, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gfx::AttributeLocation(c.usage, c.index), c.location) << c.usage << " " << c.index;
    EXPECT_STREQ(gfx::AttributeName(0), "inPosition");
    EXPECT_STREQ(gfx::AttributeName(11), "inTexCoord7");
    EXPECT_STREQ(gfx::AttributeName(15), "inBlendIndices");
    // The null past location 15 also ends the loop over names in the EGL link test.
    EXPECT_EQ(gfx::AttributeName(16), nullptr);
    EXPECT_EQ(gfx::DeclTypeSize(gfx::kDeclUnused), 0);
}

// ---- Effects ----

TEST_F(GraphicsShadersTest, EffectTextsNeedEveryPassFromZeroWithBothStages)
{
    // Each reason is a fragment looked for in the log. The second row has a complete pass 1, which
    // shows that numbering must start at 0, and the last that pass number 64 is already too high.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"void VertexMain() {}\n", "no pass 0"},
        {"[pass 1 vertex]\nvoid VertexMain() {}\n[pass 1 pixel]\nvoid PixelMain() {}\n", "pass 0 has no vertex"},
        {"[pass 0 vertex]\nvoid VertexMain() {}\n", "pass 0 has no pixel"},
        {"[pass 0 vertex]\n[pass 0 pixel]\n[pass 0 vertex]\n", "second vertex"},
        {"[pass 64 vertex]\n", "past the last pass"},
    };
    for (const auto& c : cases) {
        gfx::Effect* effect = nullptr;
        std::string log;
        EXPECT_EQ(device_->CreateEffect(c.text, std::strlen(c.text), &effect, &log), gfx::kErrInvalidCall) << c.text;
        EXPECT_EQ(effect, nullptr);
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
    EXPECT_EQ(device_->GetLiveObjects().shaders, 0);

    // A stage that fails to compile names its pass and gives no effect.
    gfx::GetNullScript().compileFailures = {"PixelMain"};
    gfx::Effect* effect = nullptr;
    std::string log;
    EXPECT_EQ(device_->CreateEffect(kTwoPassEffect, std::strlen(kTwoPassEffect), &effect, &log), gfx::kErrInvalidCall);
    // A search backwards from position 0 can match only at the start, so the log has to begin with
    // the pass and stage.
    EXPECT_EQ(log.rfind("pass 0 pixel: ", 0), 0u) << log;
    // The vertex stage of pass 0 had compiled by the time its pixel stage failed, so zero here
    // means it was given back.
    EXPECT_EQ(device_->GetLiveObjects().shaders, 0);
}

TEST_F(GraphicsShadersTest, EffectParametersAreTheDeclaredUniforms)
{
    gfx::Effect* effect = nullptr;
    std::string log;
    ASSERT_EQ(device_->CreateEffect(kTwoPassEffect, std::strlen(kTwoPassEffect), &effect, &log), gfx::kOk) << log;
    EXPECT_EQ(effect->GetPassCount(), 2);
    // The text before the first section reaches every section.
    const auto& compiles = gfx::GetNullScript().compiles;
    // One compile per section in the order of the text, so index 3 is the pixel stage of pass 1.
    // The size is asserted first because the entries are then indexed.
    ASSERT_EQ(compiles.size(), 4u);
    EXPECT_EQ(compiles[0].entryPoint, "VertexMain");
    EXPECT_EQ(compiles[0].profile, "vs_2_0");
    EXPECT_EQ(compiles[3].entryPoint, "PixelMain");
    EXPECT_EQ(compiles[3].profile, "ps_2_0");
    EXPECT_NE(compiles[3].text.find("uniform float HueReplaceValue;"), std::string::npos);

    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolManaged, &texture), gfx::kOk);
    EXPECT_TRUE(effect->SetFloat("HueReplaceValue", 213.0f));
    EXPECT_TRUE(effect->SetTexture("DiffuseMap", texture));
    EXPECT_EQ(texture->References(), 2);
    // A setter answers false for an unknown name, for a uniform of the wrong kind and for a null
    // name, so callers can tell that nothing was set.
    EXPECT_FALSE(effect->SetFloat("Nothing", 1.0f));
    EXPECT_FALSE(effect->SetFloat("DiffuseMap", 1.0f));
    EXPECT_FALSE(effect->SetTexture("HueReplaceValue", texture));
    EXPECT_FALSE(effect->SetTexture(nullptr, texture));

    // Passes open and close in strict pairs: an end without a begin is refused, and so is a begin
    // while another pass is open. With two passes the valid numbers are 0 and 1, and pass 1 may be
    // run without pass 0 before it.
    EXPECT_EQ(effect->EndPass(), gfx::kErrInvalidCall);
    EXPECT_EQ(effect->BeginPass(2), gfx::kErrInvalidCall);
    EXPECT_EQ(effect->BeginPass(1), gfx::kOk);
    EXPECT_EQ(effect->BeginPass(0), gfx::kErrInvalidCall);
    EXPECT_EQ(effect->EndPass(), gfx::kOk);

    EXPECT_EQ(device_->GetLiveObjects().programs, 2);
    // The effect owns its stages, its programs and a reference to the texture, and gives them all
    // up here, so the texture falls from 2 references back to 1.
    effect->Release();
    EXPECT_EQ(texture->References(), 1);
    EXPECT_EQ(device_->GetLiveObjects().shaders, 0);
    EXPECT_EQ(device_->GetLiveObjects().programs, 0);
    texture->Release();
}

// ---- EGL ----

class EglShadersTest : public GraphicsShadersTest {
protected:
    void SetUp() override
    {
        gfx::ResetGraphicsLayer();
        // Has to be set before the EGL context is made, since Mesa looks at it while choosing its
        // driver.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // A machine without EGL fails these tests; they are not skipped.
        ASSERT_TRUE(MakeLayerDevice(gfx::Backend::Egl, &holder_)) << "no EGL context on this machine";
        device_ = holder_.device;
    }
};

TEST_F(EglShadersTest, PairCompilesAndLinksWithInputsAtTheirLocations)
{
    gfx::VertexShader* vertex = nullptr;
    gfx::PixelShader* pixel = nullptr;
    MakePair(&vertex, &pixel);
    // Stops the test if the helper gave up early, as the next line dereferences the pointer.
    ASSERT_NE(vertex, nullptr);
    EXPECT_NE(vertex->glName, 0u);
    std::string log;
    ASSERT_EQ(device_->LinkProgram(vertex, pixel, &log), gfx::kOk) << log;
    const char* inputs[] = {"inPosition", "inNormal", "inColor0", "inTexCoord0"};
    for (const char* input : inputs) {
        int location = -1;
        // Finds the expected location by walking the layer's own names, for example 4 for
        // inTexCoord0, so the test holds no second copy of the numbering.
        for (int n = 0; gfx::AttributeName(n); ++n)
            if (std::strcmp(gfx::AttributeName(n), input) == 0)
                location = n;
        EXPECT_EQ(device_->GetAttributeLocation(vertex, pixel, input), location) << input;
    }
    // Inputs the stage does not read are not in the program.
    EXPECT_EQ(device_->GetAttributeLocation(vertex, pixel, "inTangent"), -1);
    EXPECT_EQ(device_->UseProgram(vertex, pixel, &log), gfx::kOk);
    // A null pair is accepted here and leaves no program in use, although linking with a null
    // stage is refused. It comes before the releases because GL puts off deleting a program that
    // is still current.
    EXPECT_EQ(device_->UseProgram(nullptr, nullptr, nullptr), gfx::kOk);
    vertex->Release();
    pixel->Release();
}

TEST_F(EglShadersTest, SyntaxErrorFailsWithTheCompilersLog)
{
    gfx::ShaderCode* code = nullptr;
    std::string log;
    // The assignment lacks its semicolon, which the real compiler has to notice; the null back end
    // takes such text without parsing it.
    EXPECT_EQ(Compile(gfx::ShaderStage::kPixel, "void PixelMain()\n{\n    oC0 = vec4(1.0)\n}\n", "PixelMain", &code, &log),
              gfx::kErrInvalidCall);
    EXPECT_EQ(code, nullptr);
    EXPECT_NE(log.find("error"), std::string::npos) << log;
    EXPECT_EQ(device_->GetLiveObjects().shaders, 0);
}

TEST_F(EglShadersTest, RegisterBlockReadsBackWhatWasWritten)
{
    std::vector<float> rows(16);
    // Every value is different, so a misplaced float shows up, and halves are exact in a float, so
    // comparing for equality is sound.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = float(i) + 0.5f;
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, rows.data(), 4), gfx::kOk);
    // Takes the second row, 4.5 to 7.5, so register 255 holds something other than register 0 and
    // a mix-up of the two would be seen.
    ASSERT_EQ(device_->SetVertexShaderConstantF(255, rows.data() + 4, 1), gfx::kOk);
    const int32_t i0[4] = {3, 0, 1, 0};
    ASSERT_EQ(device_->SetVertexShaderConstantI(0, i0, 1), gfx::kOk);
    std::vector<float> block;
    ASSERT_EQ(device_->ReadVertexConstants(&block), gfx::kOk);
    ASSERT_EQ(block.size(), 1024u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], rows[i]) << i;
    EXPECT_EQ(block[4], 4.5f);
    EXPECT_EQ(block[255 * 4 + 3], 7.5f);
    // The first component of register 4, just past the four written, so a write that ran too far
    // would show here.
    EXPECT_EQ(block[16], 0.0f);
}

TEST_F(EglShadersTest, EffectWithTwoPassesTakesItsParameters)
{
    gfx::Effect* effect = nullptr;
    std::string log;
    ASSERT_EQ(device_->CreateEffect(kTwoPassEffect, std::strlen(kTwoPassEffect), &effect, &log), gfx::kOk) << log;
    EXPECT_EQ(effect->GetPassCount(), 2);
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &texture), gfx::kOk);
    EXPECT_TRUE(effect->SetTexture("DiffuseMap", texture));
    EXPECT_TRUE(effect->SetFloat("HueReplaceValue", 213.0f));
    EXPECT_FALSE(effect->SetFloat("Nothing", 1.0f));
    // Parameters are set once ahead of the loop, and both passes have to begin with them against
    // real GL programs.
    for (int pass = 0; pass < effect->GetPassCount(); ++pass) {
        EXPECT_EQ(effect->BeginPass(pass), gfx::kOk);
        EXPECT_EQ(effect->EndPass(), gfx::kOk);
    }
    effect->Release();
    texture->Release();
}

// The engine makes a new device at every mode set and its shaders with it.
TEST_F(EglShadersTest, DevicesMadeAgainLeaveNoGlObjectsBehind)
{
    // Makes a device, fills it, notes its live objects and tears it down. It uses EXPECT because
    // ASSERT needs a function returning void; if no device comes back, the empty counts make the
    // caller's checks fail.
    auto oneRound = [](gfx::Api* api) {
        gfx::PresentParams params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::kFormatX8R8G8B8;
        params.windowed = true;
        gfx::Device* device = nullptr;
        EXPECT_EQ(api->CreateDevice(0, nullptr, 0, &params, &device), gfx::kOk);
        if (!device)
            return gfx::Device::LiveObjects{};
        gfx::Effect* effect = nullptr;
        EXPECT_EQ(device->CreateEffect(kTwoPassEffect, std::strlen(kTwoPassEffect), &effect, nullptr), gfx::kOk);
        gfx::Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, gfx::kPoolDefault, &buffer), gfx::kOk);
        device->Lock(buffer, 0, 0, 0);
        device->Unlock(buffer);
        // Bound and still held when the device goes, as after a mode set.
        EXPECT_EQ(device->SetVertexShader(effect->passes[0].vertex), gfx::kOk);
        EXPECT_EQ(device->SetStreamSource(0, buffer, 0, 16), gfx::kOk);
        // Taken before the delete, as the device that does the counting is about to go.
        const gfx::Device::LiveObjects live = device->GetLiveObjects();
        // The device goes first while the test still holds the effect and the buffer, so their
        // releases must work with no device behind them. Swapping the order would leave that case
        // untested.
        delete device;
        effect->Release();
        buffer->Release();
        return live;
    };
    // Cleared before the delete so holder_ does not keep a pointer to a device that is gone. The
    // api it holds stays, and makes the devices of every round.
    holder_.device = nullptr;
    delete device_;
    device_ = nullptr;
    gfx::Api* api = holder_.api.get();
    const gfx::Device::LiveObjects first = oneRound(api);
    // Two passes with two stages each make 4 shaders, and one program per pass makes 2.
    EXPECT_EQ(first.shaders, 4);
    EXPECT_EQ(first.programs, 2);
    EXPECT_EQ(first.buffers, 4); // two register blocks, the buffer of draws from memory, the vertex buffer
    // Nine more rounds are held against the first. Objects left by one round and counted in the
    // next would push its numbers above these.
    for (int round = 0; round < 9; ++round) {
        const gfx::Device::LiveObjects live = oneRound(api);
        EXPECT_EQ(live.shaders, first.shaders);
        EXPECT_EQ(live.programs, first.programs);
        EXPECT_EQ(live.buffers, first.buffers);
    }
}

} // namespace
