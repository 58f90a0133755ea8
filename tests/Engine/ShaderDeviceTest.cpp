// The display device's shader system on the graphics layer's null back end: the vertex
// layouts and their objects, compiling through the layer, the programs of the shader
// objects, the effect table, what a device start builds and a release leaves, and the
// shader each material binding gets.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeTextReader.h"
#include "EngineTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "../support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::RecordingDisplayDevice;

class ShaderDeviceTest : public engine_testing::NullGraphicsTest {
protected:
    // An engine on the display device whose shader folder is the test's "Shaders", in an
    // 800 x 600 window (the mode set builds the shaders).
    RecordingDisplayDevice* Start(uint32_t initFlags = kEngineInitNoCopy)
    {
        // The folder must exist and be made known to the device before the mode set, because that
        // is when the shaders are built from it. For the same reason a test writes its effect
        // files and sets its script before calling Start.
        std::filesystem::create_directories(PathOf("Shaders"));
        RecordingDisplayDevice* device = RecordingDisplayDevice::StartEngine(initFlags);
        if (!device)
            return nullptr;
        device->SetShaderFolder(PathOf("Shaders").c_str());
        // A failed mode set gives null just as a failed engine start does, so one null test by the
        // caller covers both.
        return SetMode() ? device : nullptr;
    }

    // Turns the engine's 0 for success into true. Calling it again on a running engine builds the
    // shaders anew.
    static bool SetMode() { return cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) == 0; }

    // Looked up on each call, so that no pointer is kept across a reset of the engine.
    static gfx::Device* Layer() { return cubeEngine::GetDirectX()->GetAPIDevice(); }

    // A compiled stage as the description reader hands it to the objects.
    static void* Compile(const char* entryPoint, const char* profile)
    {
        // The caller owns the code and in these tests gives it to an object's Create, which uses
        // it up whether it succeeds or not. The size leaves out the terminating zero of the array.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        void* code = nullptr;
        const char text[] = "void f() {}";
        EXPECT_EQ(cubeEngine::GetDevice()->AssembleShader(text, sizeof text - 1, nullptr, entryPoint, profile, 0, &code,
                                                          0, 0),
                  0);
        return code;
    }

    // A shader of one pass whose library objects are named after it ("vs" + name, "ps" +
    // name): a programmable vertex stage of the layout and a pixel stage with samplers.
    static cubeShader* AddShader(const char* name, int kind, const char* layout = "PSHADEDECL", int samplers = 1)
    {
        // The two stage objects must be in the library before CreateShader runs, because it is
        // given their names and not their pointers. The library then keeps the objects; nothing
        // here deletes them. The stage profiles are the same for all kinds: the kind goes only
        // into the shader itself.
        cubeGraphicsDevice* device = cubeEngine::GetDevice();
        const std::string vertexName = std::string("vs") + name;
        const std::string pixelName = std::string("ps") + name;
        auto* vertex = new cubeVertexShader;
        EXPECT_EQ(vertex->Create("", vertexName.c_str(), device->FindDeclarationOrNull(layout),
                                 Compile(vertexName.c_str(), "vs_2_0"), 0),
                  0);
        device->GetShaderLibrary().AddVertexShader(vertex);
        auto* pixel = new cubePixelShader;
        EXPECT_EQ(pixel->Create("", pixelName.c_str(), Compile(pixelName.c_str(), "ps_2_0")), 0);
        device->GetShaderLibrary().AddPixelShader(pixel, samplers);
        return device->CreateShader(name, kind, "", vertexName.c_str(), pixelName.c_str(), nullptr, 1);
    }

    static void NameLevels(cubeMaterial& material, const char* level3, const char* level2, const char* level1)
    {
        // The arguments run from level 3 down to level 1, while the array counts from 0, so level
        // 3 is levels[2]. Each name is copied into the material.
        std::strcpy(material.levels[2].shaderName, level3);
        std::strcpy(material.levels[1].shaderName, level2);
        std::strcpy(material.levels[0].shaderName, level1);
    }
};

// ---- Layouts ----

TEST_F(ShaderDeviceTest, LayoutsAreFoundByNameAndMeasuredFromTheirObjects)
{
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    // The strides are in bytes as the device measures them from the layout objects. In the P and A
    // families each EX layout is 32 bytes longer than its plain one, for example 64 and 96.
    const struct {
        const char* name;
        int stride;
    } layouts[] = {
        {"NSHADEDECL", 64},       {"GSHADEDECL", 64},     {"PSHADEDECL", 64},    {"PSHADEEXDECL", 96},
        {"PSHADEBUMPDECL", 88},   {"PSHADEBUMPEXDECL", 120}, {"ASHADEDECL", 80}, {"ASHADEEXDECL", 112},
        {"SSHADEDECL", 32},       {"SSHADETEXDECL", 40},  {"SSHADEPROJDECL", 20}, {"SSHADEPROJTEXDECL", 20},
    };
    for (const auto& layout : layouts) {
        cubeVertexDeclaration* record = device->FindDeclaration(layout.name);
        ASSERT_NE(record, nullptr) << layout.name;
        EXPECT_NE(device->GetDeclarationObject(record), nullptr) << layout.name;
        EXPECT_EQ(device->GetDeclarationStride(record), layout.stride) << layout.name;
    }
    // Two names, one object: these two layouts share it, which is why a single failed creation
    // takes both away in the next test.
    EXPECT_EQ(device->GetDeclarationObject(device->FindDeclaration("PSHADEDECL")),
              device->GetDeclarationObject(device->FindDeclaration("GSHADEDECL")));

    // Any case finds a layout; its table ends after its last element.
    cubeVertexDeclaration* extended = device->FindDeclaration("pshadeexdecl");
    ASSERT_NE(extended, nullptr);
    EXPECT_STREQ(extended->name, "PSHADEEXDECL");
    // Element 11 is the last one. It starts at byte 88, and the layout's stride of 96 leaves it 8
    // bytes. Element 12 carries stream 0xFF, the mark that ends a vertex declaration.
    EXPECT_EQ(extended->elements[11].offset, 88);
    EXPECT_EQ(extended->elements[11].usageIndex, 7);
    EXPECT_EQ(extended->elements[12].stream, 0xFF);
    EXPECT_EQ(device->FindDeclaration("QSHADEDECL"), nullptr);
    // This form accepts a null name and answers with null, so a caller without a layout can pass
    // its name straight on.
    EXPECT_EQ(device->FindDeclarationOrNull(nullptr), nullptr);
    // A record that the device did not hand out has no object and a stride of 0; asking for either
    // is allowed.
    cubeVertexDeclaration stranger;
    EXPECT_EQ(device->GetDeclarationObjectOrNull(&stranger), nullptr);
    EXPECT_EQ(device->GetDeclarationStride(&stranger), 0);

    // A vertex shader takes its stride from its layout.
    cubeShader* shader = AddShader("EXTENDED", 2, "pshadeexdecl");
    // The lower-case layout name goes through the same lookup, so the stride must be that of
    // PSHADEEXDECL.
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetPassVertexShader(0, 0)->stride, 96);
    EXPECT_TRUE(shader->GetPassVertexShader(0, 0)->programmable);
}

TEST_F(ShaderDeviceTest, LayoutObjectsAreMadeInTheirOrderAndAFailureSpoilsOnlyItsOwn)
{
    // The n-th creation of a device and the layouts that are left without an object.
    const struct {
        // Counted from 0. Creation 5 is the one object that GSHADEDECL and PSHADEDECL share, so it
        // leaves two layouts without one.
        int failing;
        std::vector<const char*> missing;
    } cases[] = {
        {0, {"NSHADEDECL"}},
        {4, {"SSHADEPROJTEXDECL"}},
        {5, {"GSHADEDECL", "PSHADEDECL"}},
        {6, {"PSHADEEXDECL"}},
        {10, {"ASHADEEXDECL"}},
    };
    // Listed in the order of creation. Twelve layouts need eleven creations, so from PSHADEEXDECL
    // on, the creation number is one less than the place in this list: ASHADEEXDECL is entry 11
    // and creation 10.
    const char* all[] = {"NSHADEDECL",   "SSHADEDECL",     "SSHADETEXDECL",    "SSHADEPROJDECL",
                         "SSHADEPROJTEXDECL", "GSHADEDECL", "PSHADEDECL", "PSHADEEXDECL",
                         "PSHADEBUMPDECL", "PSHADEBUMPEXDECL", "ASHADEDECL",     "ASHADEEXDECL"};
    for (const auto& c : cases) {
        // Every case needs a new device, because the layout objects are made while it starts. The
        // failure has to be in the script before Start; set later, it would hit nothing.
        cubeEngine::Reset();
        gfx::ResetGraphicsLayer();
        gfx::ForceBackend(gfx::Backend::Null);
        gfx::GetNullScript().declarationFailures = {c.failing};
        RecordingDisplayDevice* device = Start();
        ASSERT_NE(device, nullptr) << c.failing;
        for (const char* name : all) {
            // Compares the characters, because the names in the two tables are separate pointers.
            const bool missing = std::find_if(c.missing.begin(), c.missing.end(), [&](const char* m) {
                                     return std::strcmp(m, name) == 0;
                                 }) != c.missing.end();
            // Checks both directions: the listed layouts have no object, and all the others still
            // have theirs. A failure must not stop the creations after it, nor the start of the
            // device.
            EXPECT_EQ(device->GetDeclarationObjectOrNull(device->FindDeclaration(name)) == nullptr, missing)
                << c.failing << " " << name;
        }
        // A vertex shader of a layout without an object cannot be made.
        cubeVertexShader vertex;
        // The layout record is found as usual and only its object is missing, so the failure shows
        // here, when a shader asks for it. The code itself compiled without trouble.
        EXPECT_EQ(vertex.Create("", "vsBroken", device->FindDeclaration(c.missing[0]), Compile("vsBroken", "vs_2_0"), 0),
                  -1);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating vertex declaration for shader vsBroken");
        EXPECT_FALSE(vertex.programmable);
    }
}

// ---- Compiling and the programs of the objects ----

TEST_F(ShaderDeviceTest, CompilingHandsTheLayerTheDefinesProfileAndFlags)
{
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    // The defines are held in fixed arrays with a count; only the first two entries are in use.
    cubeShaderDefines defines;
    defines.count = 2;
    std::strcpy(defines.names[0], "LIGHTS");
    std::strcpy(defines.values[0], "3");
    std::strcpy(defines.names[1], "ALTPROFILE");
    std::strcpy(defines.values[1], "1");

    // 0x400 is in every result. The word OptimizeOff anywhere in the text adds 0x5, even inside a
    // comment, and the caller's flags are kept: 0x400 + 0x5 + 0x10 = 0x415.
    const struct {
        const char* text;
        uint32_t flags;
        uint32_t compiled;
    } cases[] = {
        {"void vsMain() {}", 0, 0x400},
        {"// OptimizeOff\nvoid vsMain() {}", 0, 0x405},
        {"void vsMain() { /* keep OptimizeOff */ }", 0x10, 0x415},
    };
    for (const auto& c : cases) {
        gfx::GetNullScript().compiles.clear();
        void* code = nullptr;
        ASSERT_EQ(device->AssembleShader(c.text, std::strlen(c.text), &defines, "vsMain", "vs_1_1", c.flags, &code, 0, 0),
                  0);
        ASSERT_NE(code, nullptr);
        // The out pointer passes ownership to the caller. Without this release the live count at
        // the end of the test would not be 0.
        static_cast<gfx::ShaderCode*>(code)->Release();
        ASSERT_EQ(gfx::GetNullScript().compiles.size(), 1u);
        const auto& record = gfx::GetNullScript().compiles[0];
        EXPECT_EQ(record.flags, c.compiled) << c.text;
        EXPECT_EQ(record.stage, gfx::ShaderStage::kVertex);
        EXPECT_EQ(record.entryPoint, "vsMain");
        EXPECT_EQ(record.profile, "vs_1_1");
        EXPECT_NE(record.text.find("#define LIGHTS 3"), std::string::npos);
        // The defines reach the text in the order of the array, one #define line for each.
        EXPECT_LT(record.text.find("#define LIGHTS 3"), record.text.find("#define ALTPROFILE 1"));
    }

    // Pixel profiles (level 0's is "NULL") compile pixel stages; without an out pointer
    // nothing is kept.
    gfx::GetNullScript().compiles.clear();
    for (const char* profile : {"ps_2_0", "NULL"})
        EXPECT_EQ(device->AssembleShader("void psMain() {}", 16, nullptr, "psMain", profile, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(gfx::GetNullScript().compiles.size(), 2u);
    for (const auto& record : gfx::GetNullScript().compiles)
        EXPECT_EQ(record.stage, gfx::ShaderStage::kPixel) << record.profile;
    // The null out pointer made the device give up the code by itself. The count of 0 also shows
    // that the shaders built at device start hold no stage or program of their own.
    EXPECT_EQ(Layer()->GetLiveObjects().shaders, 0);
}

TEST_F(ShaderDeviceTest, CompileFailuresAndAssemblyGiveTheFatalMessage)
{
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    gfx::GetNullScript().compileFailures = {"broken"};
    // The first case fails because the script names its entry point. The second names nothing in
    // the script and fails because assembly is asked for.
    const struct {
        const char* entryPoint;
        int assembly;
    } cases[] = {{"broken", 0}, {"fine", 1}};
    for (const auto& c : cases) {
        // Both cases expect the same message, so the one from the first round must be gone before
        // the second.
        cubeErrorTrack::ClearError();
        // Starts with a pointer that is not null, so that the check below proves that a failed
        // call clears it.
        void* code = &code;
        EXPECT_EQ(device->AssembleShader("void f() {}", 11, nullptr, c.entryPoint, "ps_2_0", 0, &code, 0, c.assembly), -1);
        EXPECT_EQ(code, nullptr);
        EXPECT_STREQ(cubeErrorTrack::GetText(), "Fatal error assembling shader.");
    }
    // A text named by file is read through the engine's file access.
    WriteFile("Shaders/stage.glsl", "// OptimizeOff\nvoid fromFile() {}");
    gfx::GetNullScript().compiles.clear();
    void* code = nullptr;
    ASSERT_EQ(device->AssembleShader(PathOf("Shaders/stage.glsl").c_str(), 0, nullptr, "fromFile", "vs_2_0", 0, &code,
                                     1, 0),
              0);
    static_cast<gfx::ShaderCode*>(code)->Release();
    ASSERT_EQ(gfx::GetNullScript().compiles.size(), 1u);
    EXPECT_NE(gfx::GetNullScript().compiles[0].text.find("void fromFile() {}"), std::string::npos);
    // The search for OptimizeOff also covers text that comes from a file: 0x400 + 0x5.
    EXPECT_EQ(gfx::GetNullScript().compiles[0].flags, 0x405u);
    // A missing file is an error of the call itself and not an empty text that compiles.
    EXPECT_EQ(device->AssembleShader(PathOf("Shaders/none.glsl").c_str(), 0, nullptr, "x", "vs_2_0", 0, &code, 1, 0), -1);
}

TEST_F(ShaderDeviceTest, ObjectsKeepAProgramAndNoCode)
{
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    cubeVertexDeclaration* layout = device->FindDeclaration("PSHADEDECL");

    cubeVertexShader vertex;
    // The object comes out programmable with a program, the layout's object and the layout's
    // stride, all set by this one call.
    ASSERT_EQ(vertex.Create("Lit", "vsLit", layout, Compile("vsLit", "vs_2_0"), 0), 0);
    EXPECT_TRUE(vertex.programmable);
    EXPECT_NE(vertex.shader, nullptr);
    EXPECT_EQ(vertex.declaration, device->GetDeclarationObject(layout));
    EXPECT_EQ(vertex.stride, 64);
    cubePixelShader pixel;
    ASSERT_EQ(pixel.Create("Lit", "psLit", Compile("psLit", "ps_2_0")), 0);
    EXPECT_TRUE(pixel.programmable);
    EXPECT_NE(pixel.shader, nullptr);
    // The compiled stages are gone; the two programs remain.
    EXPECT_EQ(Layer()->GetLiveObjects().shaders, 2);

    // Without code, or without a layout, an object is fixed-function.
    cubeVertexShader fixedLayout;
    // Null code is not an error. The layout is still taken, so the stride is 64 as before.
    EXPECT_EQ(fixedLayout.Create("", "vsFixed", layout, nullptr, 0), 0);
    EXPECT_FALSE(fixedLayout.programmable);
    EXPECT_EQ(fixedLayout.stride, 64);
    cubeVertexShader noLayout;
    // Without a layout the format number 324 is stored as given and the object has no program,
    // although code was passed. That code must be given up too, which the count of 2 below
    // confirms.
    EXPECT_EQ(noLayout.Create("", "vsFormat", nullptr, Compile("vsFormat", "vs_2_0"), 324), 0);
    EXPECT_FALSE(noLayout.programmable);
    EXPECT_EQ(noLayout.fvf, 324u);
    cubePixelShader stages;
    EXPECT_EQ(stages.Create("", "psStages", nullptr), 0);
    EXPECT_FALSE(stages.programmable);
    EXPECT_EQ(Layer()->GetLiveObjects().shaders, 2);

    // The layer refusing the code: the vertex form says so, the pixel one only fails.
    gfx::GetNullScript().createFailures = {"vsRefused", "psRefused"};
    cubeVertexShader refusedVertex;
    // A refusal returns -1 and must also give up the code it was handed.
    EXPECT_EQ(refusedVertex.Create("", "vsRefused", layout, Compile("vsRefused", "vs_2_0"), 0), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating vertex shader vsRefused");
    // Needed for the next check: the vertex failure has left an error, and the pixel failure is
    // expected to set none of its own.
    cubeErrorTrack::ClearError();
    cubePixelShader refusedPixel;
    EXPECT_EQ(refusedPixel.Create("", "psRefused", Compile("psRefused", "ps_2_0")), -1);
    EXPECT_EQ(cubeErrorTrack::GetCode(), 0);
    EXPECT_FALSE(refusedVertex.programmable || refusedPixel.programmable);
    EXPECT_EQ(Layer()->GetLiveObjects().shaders, 2);
}

// ---- Effects ----

constexpr const char* kEffectText = "[pass 0 vertex]\n"
                                    "void VertexMain() { oPos = vc[0]; }\n"
                                    "[pass 0 pixel]\n"
                                    "uniform sampler2D DiffuseMap;\n"
                                    "uniform float HueReplaceValue;\n"
                                    "void PixelMain() { oC0 = texture(DiffuseMap, oT0.xy) * HueReplaceValue; }\n"
                                    "[pass 1 vertex]\n"
                                    "void VertexMain() { oPos = vc[0]; }\n"
                                    "[pass 1 pixel]\n"
                                    "void PixelMain() { oC0 = vec4(1.0); }\n";

TEST_F(ShaderDeviceTest, EffectsAreKeyedByBaseNameAndOnlyLoadedOnesAnswer)
{
    // The files must be there before Start, because the mode set loads the folder's effects.
    WriteFile("Shaders/TrackMap.fx", kEffectText);
    WriteFile("Shaders/a.b.fx", kEffectText);
    // An effect that has a pass 1 but no pass 0 does not load, so it is missing from the table.
    WriteFile("Shaders/gaps.fx", "[pass 1 vertex]\nvoid VertexMain() {}\n[pass 1 pixel]\nvoid PixelMain() {}\n");
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);

    EXPECT_EQ(device->GetEffectTable().size(), 2u);
    // Only the last extension is cut off, so "a.b.fx" is kept under "a.b".
    EXPECT_NE(device->FindEffect("a.b"), nullptr);
    EXPECT_EQ(device->FindEffect("gaps"), nullptr);
    DXEffect* trackMap = device->FindEffect("TrackMap");
    ASSERT_NE(trackMap, nullptr);
    // Unlike layouts and shaders, effects are looked up with case, and the name must not carry the
    // extension.
    for (const char* other : {"trackmap", "TRACKMAP", "TrackMap.fx", ""})
        EXPECT_EQ(device->FindEffect(other), nullptr) << other;

    // Returns the number of passes and marks the effect as begun; passes and parameters are used
    // between this call and End.
    EXPECT_EQ(trackMap->Apply(0), 2u);
    EXPECT_TRUE(trackMap->HasBegun());
    EXPECT_TRUE(trackMap->BeginPass(1));
    // Pass 1 is active, yet this uniform is declared in the pixel stage of pass 0 only. A
    // parameter therefore belongs to the effect as a whole and can be set in whichever pass is
    // open.
    EXPECT_TRUE(trackMap->SetFloat("HueReplaceValue", 213.0f));
    EXPECT_FALSE(trackMap->SetFloat("Nothing", 1.0f));
    // A null texture is a valid value for a sampler that exists. The result only says whether the
    // name was found, so HueMap fails.
    EXPECT_TRUE(trackMap->SetTexture("DiffuseMap", nullptr));
    EXPECT_FALSE(trackMap->SetTexture("HueMap", nullptr));
    EXPECT_TRUE(trackMap->EndPass());
    // The passes wrote registers behind the caches: after End zeros reach the layer again.
    trackMap->End();
    EXPECT_EQ(trackMap->GetPassCount(), 0u);
    const float zeros[4] = {};
    // The upload count is what tells a write that reached the layer from one that the cache held
    // back. One register of each stage is written, hence + 2.
    const int uploads = Layer()->GetVertexConstantUploads() + Layer()->GetPixelConstantUploads();
    device->SetVertexConstants(10, zeros, 1);
    device->SetPixelConstants(0, zeros, 1);
    EXPECT_EQ(Layer()->GetVertexConstantUploads() + Layer()->GetPixelConstantUploads(), uploads + 2);

    // An effect that was never loaded does nothing.
    DXEffect unloaded;
    // An unloaded effect answers with 0 passes or false, so a caller can go on without testing it
    // first.
    EXPECT_EQ(unloaded.Apply(0), 0u);
    EXPECT_FALSE(unloaded.BeginPass(0));
    EXPECT_FALSE(unloaded.SetTexture("DiffuseMap", nullptr));
    EXPECT_FALSE(unloaded.SetFloat("HueReplaceValue", 1.0f));
    // A file that is missing and a device that is null both end in false and leave the effect
    // unloaded.
    EXPECT_FALSE(unloaded.Load(PathOf("Shaders/missing.fx").c_str(), device, 0));
    EXPECT_FALSE(unloaded.Load(PathOf("Shaders/TrackMap.fx").c_str(), nullptr, 0));
    EXPECT_FALSE(unloaded.IsLoaded());
}

TEST_F(ShaderDeviceTest, AnEffectWhoseStageFailsIsLeftOutSilently)
{
    WriteFile("Shaders/TrackMap.fx", kEffectText);
    // PixelMain is the pixel entry point of both passes, and the script must hold it before Start
    // loads the effect. One failing stage is enough to drop the whole effect.
    gfx::GetNullScript().compileFailures = {"PixelMain"};
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->GetEffectTable().empty());
    // Start succeeded and no error is set: a broken effect does not stop the device, it is just
    // not in the table.
    EXPECT_EQ(cubeErrorTrack::GetCode(), 0);
}

// ---- Device start and release ----

// A display device that records the description files it is asked to read (name and
// text), fails the one that says so, and can take a file away once the reading started.
class ReadingDevice : public cubeDirectX {
public:
    int ReadShaderDescription(cubeTextReader* reader) override
    {
        // Cuts off the folder at either kind of slash. If there is none, find_last_of gives npos,
        // npos + 1 wraps to 0, and the whole name is kept. A file a.gfx holding "first" is noted
        // as "a.gfx:first".
        const size_t slash = reader->fileName.find_last_of("\\/");
        read.push_back(reader->fileName.substr(slash + 1) + ":" + std::string(reader->data, reader->size));
        // Runs on each call, but the file is gone after the first one; removing a file that does
        // not exist only returns false.
        if (!removeWhenRead.empty())
            std::filesystem::remove(removeWhenRead);
        // Sets an error of its own before failing, so a test can check that the text reaches the
        // caller unchanged.
        if (std::string(reader->data, reader->size) == "FAIL") {
            SetError(-1, "Description refused");
            return -1;
        }
        // The number is that of the reads so far, so the first file gives FROM1. A test that reads
        // the folder again must clear the list first to get the same names. The stages are the
        // "default" objects that the device start has already put into the library.
        return CreateShader(("FROM" + std::to_string(read.size())).c_str(), 1, "", "default", "default", nullptr, 1)
                   ? 0
                   : -1;
    }
    // A failing file is in the list as well, because it is noted before its text is looked at.
    std::vector<std::string> read;
    std::string removeWhenRead;
};

class ShaderFilesTest : public ShaderDeviceTest {
protected:
    // Creates the engine and stops short of the mode set, so a test can look at the device before
    // the files are read and can expect the mode set to fail. Here the folder goes in through the
    // init record.
    ReadingDevice* StartReading(uint32_t initFlags)
    {
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new ReadingDevice; });
        cubeEngineInitRecord record;
        record.flags = initFlags;
        record.SetShaderFolder(PathOf("Shaders").c_str());
        cubeEngine* engine = nullptr;
        if (cubeEngine::Create(&engine, record) != 0)
            return nullptr;
        // Checked at run time: a device of another type gives null, which the tests treat as a
        // failed start.
        return dynamic_cast<ReadingDevice*>(cubeEngine::GetDevice());
    }
};

TEST_F(ShaderDeviceTest, ANameLongerThanAShadersNameFindsNothing)
{
    ASSERT_NE(Start(), nullptr);
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const std::string longest(63, 'A');
    ASSERT_NE(device->CreateShader(longest.c_str(), 1, "", "default", "default", nullptr, 1), nullptr);
    EXPECT_NE(device->FindShader(longest.c_str(), 0), nullptr);
    // The name is one character longer than the longest that fits. A lookup that cut it to 63
    // characters would wrongly find the shader above.
    EXPECT_EQ(device->FindShader((longest + "B").c_str(), 0), nullptr);
}

TEST_F(ShaderFilesTest, DescriptionFilesAreReadOnlyWhenTheEngineAsks)
{
    // Written in the order b, a and expected in the order a, b, so the reading order does not come
    // from the order of creation. The text file must not be read at all.
    WriteFile("Shaders/b.gfx", "second");
    WriteFile("Shaders/a.gfx", "first");
    WriteFile("Shaders/notes.txt", "not a description");
    for (const uint32_t flags : {0u, kEngineInitNoCopy}) {
        // Each flag value needs its own engine, because the choice is made when the engine is
        // created.
        cubeEngine::Reset();
        ReadingDevice* device = StartReading(flags);
        ASSERT_NE(device, nullptr);
        // Without the flag the device is told to skip the files; nothing has been read at this
        // point.
        EXPECT_EQ(device->skipDescriptionFiles, flags ? 0 : 1);
        ASSERT_TRUE(SetMode());
        const std::vector<std::string> expected =
            flags ? std::vector<std::string>{"a.gfx:first", "b.gfx:second"} : std::vector<std::string>{};
        EXPECT_EQ(device->read, expected);
        // The four shaders of the device start, plus one for each file that ReadingDevice was
        // given: 4 without the flag, 6 with it.
        EXPECT_EQ(device->GetShaderCount(), 4 + int(expected.size()));
        // What the files name is found in the shader folder while they are read only.
        EXPECT_TRUE(GetFileLocator().GetSearchPaths(0).empty());
    }
}

TEST_F(ShaderFilesTest, AFailingFileEndsTheReadingAndKeepsWhatWasBuilt)
{
    WriteFile("Shaders/a.gfx", "first");
    WriteFile("Shaders/b.gfx", "FAIL");
    WriteFile("Shaders/c.gfx", "third");
    ReadingDevice* device = StartReading(kEngineInitNoCopy);
    ASSERT_NE(device, nullptr);
    // One refused description is enough to fail the whole mode set.
    EXPECT_FALSE(SetMode());

    // The steps are repeated by hand to see the result and error of CreateShaders itself. Clearing
    // the list makes the numbering start at FROM1 again, and the release removes what the failed
    // mode set had left.
    device->read.clear();
    device->ReleaseShaders();
    EXPECT_EQ(device->CreateShaders(), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Description refused");
    // The file c.gfx is not in the list, so nothing after the failing one is tried.
    EXPECT_EQ(device->read, (std::vector<std::string>{"a.gfx:first", "b.gfx:FAIL"}));
    EXPECT_NE(device->FindShader("FROM1", 0), nullptr);
    // The search path is taken back on the failure path too, otherwise later lookups would still
    // go through the shader folder.
    EXPECT_TRUE(GetFileLocator().GetSearchPaths(0).empty());
}

TEST_F(ShaderFilesTest, AFileThatCannotBeOpenedIsNamed)
{
    WriteFile("Shaders/a.gfx", "first");
    const std::string gone = WriteFile("Shaders/b.gfx", "second");
    ReadingDevice* device = StartReading(kEngineInitNoCopy);
    ASSERT_NE(device, nullptr);
    // The first pass over the folder succeeds with both files; the trap is set only afterwards.
    ASSERT_TRUE(SetMode());

    device->read.clear();
    device->ReleaseShaders();
    // Deletes b.gfx while a.gfx is being read. The list of files has been made by then, so b.gfx
    // is still tried and fails on opening, not on searching.
    device->removeWhenRead = gone;
    EXPECT_EQ(device->CreateShaders(), -1);
    const std::string text = cubeErrorTrack::GetText();
    EXPECT_EQ(text.rfind("Error opening shader file ", 0), 0u) << text;
    EXPECT_NE(text.find("b.gfx"), std::string::npos) << text;
    // One read, that of a.gfx: a file that does not open is never handed to the reader. The shader
    // made from a.gfx stays.
    EXPECT_EQ(device->read.size(), 1u);
    EXPECT_NE(device->FindShader("FROM1", 0), nullptr);
    EXPECT_TRUE(GetFileLocator().GetSearchPaths(0).empty());
}

TEST_F(ShaderFilesTest, AFolderWithoutDescriptionsKeepsTheDefaults)
{
    ReadingDevice* device = StartReading(kEngineInitNoCopy);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(SetMode());
    // An empty folder is no error; the mode set succeeds with the four shaders of the device
    // start.
    EXPECT_TRUE(device->read.empty());
    EXPECT_EQ(device->GetShaderCount(), 4);
}

TEST_F(ShaderDeviceTest, BuildingTheShadersStartsTheConstantCachesFromZero)
{
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    // Makes the caches unknown first. If CreateShaders did not set them to zero, the zeros written
    // below would reach the layer.
    device->InvalidateShaderConstantCaches();
    device->ReleaseShaders();
    ASSERT_EQ(device->CreateShaders(), 0);
    const float zeros[4] = {};
    const int vertexUploads = Layer()->GetVertexConstantUploads();
    device->SetVertexConstants(10, zeros, 1);
    // Register 10 is taken to hold zero already, so writing zeros uploads nothing.
    EXPECT_EQ(Layer()->GetVertexConstantUploads(), vertexUploads);
    // Register 100 is outside the part that starts from zero, so the same write there does reach
    // the layer.
    device->SetVertexConstants(100, zeros, 1);
    EXPECT_EQ(Layer()->GetVertexConstantUploads(), vertexUploads + 1);
    const int pixelUploads = Layer()->GetPixelConstantUploads();
    device->SetPixelConstants(7, zeros, 1);
    EXPECT_EQ(Layer()->GetPixelConstantUploads(), pixelUploads);
}

TEST_F(ShaderDeviceTest, ReleaseLeavesNothingBehindAndModeSetsDoNotAddUp)
{
    WriteFile("Shaders/TrackMap.fx", kEffectText);
    RecordingDisplayDevice* device = Start();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(AddShader("LIT", 2), nullptr);
    // Taken with LIT in place, so the comparison at the end needs LIT again too.
    const gfx::Device::LiveObjects first = Layer()->GetLiveObjects();
    // Binds the programs on the layer directly and names LIT as the current shader, so that the
    // release has something in use to let go of.
    Layer()->SetVertexShader(device->FindShader("LIT", 0)->GetPassVertexShader(0, 0)->shader);
    Layer()->SetPixelShader(device->FindShader("LIT", 0)->GetPassPixelShader(0)->shader);
    device->currentShader = device->FindShader("LIT", 0);

    EXPECT_EQ(device->ReleaseShaders(), 0);
    EXPECT_EQ(device->GetShaderCount(), 0);
    EXPECT_EQ(device->GetShaderLibrary().GetVertexShaderCount(), 0);
    EXPECT_EQ(device->GetShaderLibrary().GetPixelShaderCount(), 0);
    EXPECT_TRUE(device->GetEffectTable().empty());
    // Only the object is gone: the layout record itself is still found by name after the release.
    EXPECT_EQ(device->GetDeclarationObjectOrNull(device->FindDeclaration("GSHADEDECL")), nullptr);
    EXPECT_EQ(Layer()->GetVertexShader(), nullptr);
    EXPECT_EQ(Layer()->GetPixelShader(), nullptr);
    EXPECT_EQ(device->currentShader, nullptr);
    EXPECT_EQ(Layer()->GetLiveObjects().shaders, 0);
    EXPECT_EQ(Layer()->GetLiveObjects().programs, 0);

    // Mode sets build everything again, no more than once.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SetMode());
    // The mode sets rebuild what the device start makes, but not a shader added by a test. LIT is
    // added once more, and 4 + 1 gives 5. Objects left over from any of the three rounds would
    // raise the live counts above the first ones.
    ASSERT_NE(AddShader("LIT", 2), nullptr);
    EXPECT_EQ(device->GetShaderCount(), 5);
    EXPECT_EQ(Layer()->GetLiveObjects().shaders, first.shaders);
    EXPECT_EQ(Layer()->GetLiveObjects().programs, first.programs);
}

// ---- A material's shader ----

class ShaderChoiceTest : public ShaderDeviceTest {
protected:
    // Provides shaders of all three kinds and wires one group to a material and a geometry. The
    // group holds plain pointers to the other members, which live as long as the fixture.
    // L0BUMPLAYOUT is the one shader here with the bump layout, and AllocStages gives the material
    // three stages to share among its levels.
    void SetUp() override
    {
        ShaderDeviceTest::SetUp();
        device_ = Start();
        ASSERT_NE(device_, nullptr);
        for (const char* name : {"L0DIFFUSET0", "L0BUMPT0", "L1DIFFUSET0"})
            ASSERT_NE(AddShader(name, 1), nullptr);
        ASSERT_NE(AddShader("L1REAL", 2), nullptr);
        ASSERT_NE(AddShader("L2REAL", 3), nullptr);
        ASSERT_NE(AddShader("L0BUMPLAYOUT", 1, "PSHADEBUMPDECL"), nullptr);
        group_.material = &material_;
        group_.owner = &geometry_;
        material_.AllocStages(3);
    }

    RecordingDisplayDevice* device_ = nullptr;
    cubeMaterial material_;
    cubeGeometry geometry_;
    cubeVertexGroup group_;
};

TEST_F(ShaderChoiceTest, LevelsFallBackByCapability)
{
    // The first row names shaders that do not exist and ends at L0DIFFUSET0; with binding flag 0x8
    // such a row ends at L0BUMPT0. Three real names show the codes at work: 1032 and 1028 allow
    // level 3, 1024 allows level 2, and 257 only level 1. The level-1 name p000 stands for
    // L1DIFFUSET0.
    const struct {
        const char* level3;
        const char* level2;
        const char* level1;
        int combined;
        uint32_t bindingFlags;
        const char* chosen;
        int level;
    } cases[] = {
        {"L2USEVERTEXPIXEL", "L1USEVERTEXONLY", "L0NOLIGHTING", 1032, 0, "L0DIFFUSET0", 1},
        {"N002", "N001", "N000", 1032, 0x8, "L0BUMPT0", 1},
        {"L2REAL", "L1REAL", "L1DIFFUSET0", 257, 0, "L1DIFFUSET0", 1},
        {"L2REAL", "L1REAL", "L1DIFFUSET0", 1032, 0, "L2REAL", 3},
        {"L2REAL", "L1REAL", "L1DIFFUSET0", 1028, 0, "L2REAL", 3},
        {"L2REAL", "L1REAL", "L1DIFFUSET0", 1024, 0, "L1REAL", 2},
        {"L2MISSING", "L1MISSING", "p000", 1032, 0, "L1DIFFUSET0", 1},
        {"L2MISSING", "L1MISSING", "L1MISSING", 1032, 0, "L0DIFFUSET0", 1},
    };
    for (const auto& c : cases) {
        device_->SetPixelShaderLevel(c.combined);
        NameLevels(material_, c.level3, c.level2, c.level1);
        // The arguments are the value and then the level: level 1 starts at stage 2 and has three
        // stages. It is set again in each round because a fallback changes it.
        material_.SetLevelFirstStage(2, 1);
        material_.SetLevelStageCount(3, 1);
        group_.flags = c.bindingFlags;
        ASSERT_EQ(device_->AssignDefaultShader(&group_), 0) << c.chosen;
        ASSERT_NE(group_.shader, nullptr);
        EXPECT_STREQ(group_.shader->GetName(), c.chosen) << c.level3 << " " << c.combined;
        EXPECT_EQ(material_.currentLevel, c.level) << c.chosen;
        // A fallback shader uses a single texture, so level 1 is cut down to stage 0 alone. In the
        // other rows the range is left to the material.
        if (std::strncmp(c.chosen, "L0", 2) == 0) {
            EXPECT_EQ(material_.GetLevelFirstStage(1), 0);
            EXPECT_EQ(material_.GetLevelStageCount(1), 1);
        }
    }
}

TEST_F(ShaderChoiceTest, ReflectiveMaterialsTakeTheReflectionShaderOfTheirStageCount)
{
    ASSERT_NE(AddShader("L2DiffuseT0Reflect", 3), nullptr);
    ASSERT_NE(AddShader("L2DiffuseT0T1Reflect", 3), nullptr);
    // The material's name is what asks for a reflection here. The shaders are picked by stage
    // count: one stage gives the T0 form, three the T0T1 form.
    material_.SetName("GLASSRREFLECT");
    cubeGeometryReflection reflection;
    // With five stages there is no matching reflection shader, and a record that is not in use
    // rules it out as well. In both cases the level-1 shader is taken and the geometry is marked
    // with 0x1000000.
    const struct {
        int stages;
        int inUse;
        const char* chosen;
        bool noReflection;
    } cases[] = {
        {3, 1, "L2DiffuseT0T1Reflect", false},
        {1, 1, "L2DiffuseT0Reflect", false},
        {3, 0, "L1DIFFUSET0", true},
        {5, 1, "L1DIFFUSET0", true},
    };
    for (const auto& c : cases) {
        NameLevels(material_, "L2USEVERTEXPIXEL", "L1USEVERTEXONLY", "L1DIFFUSET0");
        material_.SetLevelStageCount(c.stages, 1);
        // Starts from values other than the 5 and 2 expected below, and has to be set in each
        // round because the round before may have changed them.
        material_.SetBlend(2, 1);
        reflection.inUse = c.inUse;
        geometry_.reflection = &reflection;
        // The mark is only ever added, so it must be cleared here or it would carry over from an
        // earlier case.
        geometry_.flags = 0;
        ASSERT_EQ(device_->AssignDefaultShader(&group_), 0);
        EXPECT_STREQ(group_.shader->GetName(), c.chosen) << c.stages << " " << c.inUse;
        EXPECT_EQ((geometry_.flags & 0x1000000) != 0, c.noReflection) << c.chosen;
        if (!c.noReflection) {
            // Level 3 is made the current one although the material's own level-3 name has no
            // shader.
            EXPECT_EQ(material_.currentLevel, 3);
            EXPECT_EQ(material_.sourceBlend, 5);
            EXPECT_EQ(material_.destinationBlend, 2);
        }
    }
    // A geometry without a reflection record has none in use.
    geometry_.reflection = nullptr;
    geometry_.flags = 0;
    ASSERT_EQ(device_->AssignDefaultShader(&group_), 0);
    EXPECT_STREQ(group_.shader->GetName(), "L1DIFFUSET0");
    // Compares the whole value: the mark is added and no other flag is touched.
    EXPECT_EQ(geometry_.flags, 0x1000000u);
}

TEST_F(ShaderChoiceTest, BumpLayoutFlagNeedsTheBumpLayout)
{
    // Both flags go in as 0x4 + 0x8 = 0xC. L0BUMPLAYOUT has PSHADEBUMPDECL and keeps them;
    // L1DIFFUSET0 has PSHADEDECL, so 0x4 is taken away and 0x8 stays.
    for (const char* level1 : {"L0BUMPLAYOUT", "L1DIFFUSET0"}) {
        NameLevels(material_, "L2USEVERTEXPIXEL", "L1USEVERTEXONLY", level1);
        group_.flags = 0x4 | 0x8;
        ASSERT_EQ(device_->AssignDefaultShader(&group_), 0);
        EXPECT_EQ(group_.flags, std::strcmp(level1, "L0BUMPLAYOUT") == 0 ? 0xCu : 0x8u) << level1;
    }
}

TEST_F(ShaderChoiceTest, StagesPastTheSamplersKeepTheirAddressModes)
{
    cubeShader* shader = AddShader("L1ONESAMPLER", 2, "PSHADEDECL", 1);
    ASSERT_NE(shader, nullptr);
    // The pattern 1, 2, 1 differs from the 2, 2, 2 given to the stages below, so a copied stage
    // can be told from an untouched one.
    cubeSamplerStateCache* sampler = shader->GetPassPixelShader(0)->samplers[0];
    sampler->addressU = 1;
    sampler->addressV = 2;
    sampler->addressW = 1;
    NameLevels(material_, "L2USEVERTEXPIXEL", "L1ONESAMPLER", "L0NOLIGHTING");
    // Level 2 covers stages 0 to 2, while its shader has a single sampler. Stages 1 and 2
    // therefore have no sampler to copy from.
    material_.SetLevelFirstStage(0, 2);
    material_.SetLevelStageCount(3, 2);
    for (int i = 0; i < 3; ++i)
        for (int32_t& mode : material_.GetStage(i)->address)
            mode = 2;
    ASSERT_EQ(device_->AssignDefaultShader(&group_), 0);
    ASSERT_EQ(group_.shader, shader);
    // Stage 0 takes its three modes from samplers[0]; the material's own values are overwritten.
    EXPECT_EQ(std::vector<int32_t>(material_.GetStage(0)->address, material_.GetStage(0)->address + 3),
              (std::vector<int32_t>{1, 2, 1}));
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(std::vector<int32_t>(material_.GetStage(i)->address, material_.GetStage(i)->address + 3),
                  (std::vector<int32_t>{2, 2, 2}))
            << i;
}

TEST_F(ShaderChoiceTest, PassesEndAtTheEighth)
{
    cubeShader* shader = device_->FindShader("L1DIFFUSET0", 0);
    // A pass answers for vertex types 0 to 2, here all with the same shader. Type 3 is out of
    // range and gives null.
    for (int type = 0; type < 3; ++type)
        EXPECT_EQ(shader->GetPassVertexShader(type, 0), shader->GetPassVertexShader(0, 0));
    EXPECT_EQ(shader->GetPassVertexShader(3, 0), nullptr);
    // Pass 0 came with the shader, so these seven fill it up to eight. They are set in order, each
    // one following the last.
    for (int pass = 1; pass < 8; ++pass)
        ASSERT_EQ(device_->SetShaderPass(shader, pass, "vsL1DIFFUSET0", "psL1DIFFUSET0"), 0);
    EXPECT_NE(shader->GetPassVertexShader(0, 7), nullptr);
    // Index 8 would be the ninth pass. The call fails with a message, the count stays at 8, and
    // reading past the end gives null for both stages.
    EXPECT_EQ(device_->SetShaderPass(shader, 8, "vsL1DIFFUSET0", "psL1DIFFUSET0"), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid shader pass");
    EXPECT_EQ(shader->GetPassCount(), 8);
    EXPECT_EQ(shader->GetPassVertexShader(0, 8), nullptr);
    EXPECT_EQ(shader->GetPassPixelShader(8), nullptr);
}

TEST_F(ShaderChoiceTest, NoShaderAtAllFails)
{
    // Takes away the fallback shaders too, so not even L0DIFFUSET0 can be found.
    device_->ReleaseShaders();
    NameLevels(material_, "L2USEVERTEXPIXEL", "L1USEVERTEXONLY", "L0NOLIGHTING");
    EXPECT_EQ(device_->AssignDefaultShader(&group_), -1);
    // The failure leaves the group without a shader, not with an old one. A null group is refused
    // in the same way, with -1.
    EXPECT_EQ(group_.shader, nullptr);
    EXPECT_EQ(device_->AssignDefaultShader(nullptr), -1);
}

} // namespace
