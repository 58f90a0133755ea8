// The shader folder as the build copies it into the content, on real OpenGL (Mesa's
// software rasteriser through EGL) through the graphics layer: every program stage the
// descriptions name compiles with its level's profile and its block's defines, every pass
// links with its inputs at their fixed locations and reading only what its layout holds,
// and every effect loads, TrackMap with its two parameters. Every machine that builds the
// program has EGL (the build installs it), so these fail rather than skip.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"
#include "support/LayerDevice.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = plat::gfx;

// Taken before any test runs: program fixtures point the variable at scratch folders.
const std::string gContentFolder = [] {
    const char* given = std::getenv("VORANTE_CONTENT_DIR");
    return std::string(given ? given : "");
}();

fs::path ShaderFolder() { return fs::path(gContentFolder) / "Shaders"; }

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<fs::path> FolderFiles(const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(ShaderFolder()))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A program stage as a description block gives it to the compiler.
struct ShippedStage {
    const char* name; // VERTEXSHADER or PIXELSHADER value: the entry point
    gfx::ShaderStage stage;
    const char* file;
    const char* profile;
    std::vector<gfx::ShaderDefine> defines;
};

const std::vector<ShippedStage> kStages = {
    {"vs11_L0DiffuseT0", gfx::ShaderStage::kVertex, "Level0.vert", "vs_1_1", {}},
    {"vs11_L0BumpT0", gfx::ShaderStage::kVertex, "Level0.vert", "vs_1_1", {}},
    {"vs11_L1DiffuseT0", gfx::ShaderStage::kVertex, "Level1.vert", "vs_1_1", {}},
    {"ps12_L1DiffuseT0", gfx::ShaderStage::kPixel, "Level1.frag", "ps_1_2", {}},
    // Its block allows the ALTPROFILE retry.
    {"ps12_L1DiffuseT0", gfx::ShaderStage::kPixel, "Level1.frag", "ps_1_1", {{"ALTPROFILE", "1"}}},
    {"vs20_blinnDiffuseT0Reflect", gfx::ShaderStage::kVertex, "Reflect.vert", "vs_2_0", {}},
    {"vs20_blinnDiffuseT0T1Reflect", gfx::ShaderStage::kVertex, "Reflect.vert", "vs_2_0", {}},
    {"ps20_blinnDiffuseT0Reflect", gfx::ShaderStage::kPixel, "Reflect.frag", "ps_2_0", {}},
    {"ps20_blinnDiffuseT0T1Reflect", gfx::ShaderStage::kPixel, "Reflect.frag", "ps_2_0", {}},
    {"vs11_ShadowDraw", gfx::ShaderStage::kVertex, "Shadows.vert", "vs_1_1", {}},
    {"vs11_ShadowProject", gfx::ShaderStage::kVertex, "Shadows.vert", "vs_1_1", {}},
    {"vs11_ShadowProjectBump", gfx::ShaderStage::kVertex, "Shadows.vert", "vs_1_1", {}},
    {"ps12_ShadowDraw", gfx::ShaderStage::kPixel, "Shadows.frag", "ps_1_2", {}},
    {"ps12_ShadowDrawTex", gfx::ShaderStage::kPixel, "Shadows.frag", "ps_1_2", {}},
    {"ps12_ShadowProject", gfx::ShaderStage::kPixel, "Shadows.frag", "ps_1_2", {}},
};

// A pass as drawn: its vertex stage with its pixel stage, or, for a level-0 pixel block
// without code, with kFixedModulate standing in for the program the drawing makes from
// the block's stage (texture 0 modulated by the diffuse colour).
struct ShippedPass {
    const char* shader;
    const char* vertex;
    const char* pixel; // null: the fixed-function stage
    const char* pixelProfile;
};

const std::vector<ShippedPass> kPasses = {
    {"L0DIFFUSET0", "vs11_L0DiffuseT0", nullptr, nullptr},
    {"L0BUMPT0", "vs11_L0BumpT0", nullptr, nullptr},
    {"L1DIFFUSET0", "vs11_L1DiffuseT0", "ps12_L1DiffuseT0", "ps_1_2"},
    {"L1DIFFUSET0", "vs11_L1DiffuseT0", "ps12_L1DiffuseT0", "ps_1_1"},
    {"L2DiffuseT0Reflect", "vs20_blinnDiffuseT0Reflect", "ps20_blinnDiffuseT0Reflect", "ps_2_0"},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", "ps_2_0"},
};

constexpr char kFixedModulate[] = "uniform sampler2D s0;\n"
                                  "void FixedModulateT0() { oC0 = texture(s0, oT0.xy) * oD0; }\n";

// The inputs each layout the descriptions use gives a program.
const std::map<std::string, std::set<std::string>> kLayoutInputs = {
    {"PSHADEDECL",
     {"inPosition", "inNormal", "inColor0", "inColor1", "inTexCoord0", "inTexCoord1", "inTexCoord2", "inTexCoord3"}},
    {"PSHADEBUMPDECL",
     {"inPosition", "inNormal", "inColor0", "inColor1", "inTangent", "inBinormal", "inTexCoord0", "inTexCoord1",
      "inTexCoord2", "inTexCoord3"}},
};

// What the descriptions say of each program: its FILE and, for a vertex program, its
// VERTEXDECL, found by scanning for those lines (upper-cased, as list items are read).
struct DescribedStage {
    std::string file;
    std::string layout;
};

std::string ListItem(const std::string& line)
{
    const size_t open = line.find('(');
    const size_t close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    return Upper(line.substr(open + 1, close - open - 1));
}

std::map<std::string, DescribedStage> DescribedStages()
{
    std::map<std::string, DescribedStage> stages;
    for (const fs::path& path : FolderFiles(".gfx")) {
        std::istringstream in(ReadAll(path));
        std::string line;
        DescribedStage* current = nullptr;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find("//"));
            line.erase(0, line.find_first_not_of(" \t"));
            const std::string key = Upper(line.substr(0, line.find('=')));
            if (key == "VERTEXSHADER" || key == "PIXELSHADER") {
                const size_t open = line.find('"');
                const size_t close = line.find('"', open + 1);
                current = &stages[line.substr(open + 1, close - open - 1)];
            } else if (current && key == "FILE") {
                current->file = ListItem(line);
            } else if (current && key == "VERTEXDECL") {
                current->layout = ListItem(line);
            }
        }
    }
    return stages;
}

class ShippedShadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(gContentFolder.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        ASSERT_TRUE(fs::is_directory(ShaderFolder())) << ShaderFolder();
        gfx::ResetGraphicsLayer();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_TRUE(testing_support::MakeLayerDevice(gfx::Backend::Egl, &holder_)) << "no EGL context on this machine";
        device_ = holder_.device;
    }
    void TearDown() override
    {
        for (auto& [key, shader] : vertex_)
            shader->Release();
        for (auto& [key, shader] : pixel_)
            shader->Release();
        delete holder_.device;
        holder_.device = nullptr;
        gfx::ResetGraphicsLayer();
    }

    // Compiles a stage and makes its object, kept by name (and profile, for pixel stages,
    // which some blocks compile twice); false (with the compiler's log reported) when
    // either fails.
    bool Make(gfx::ShaderStage stage, const std::string& source, const std::string& name, const std::string& profile,
              const std::vector<gfx::ShaderDefine>& defines)
    {
        gfx::ShaderCode* code = nullptr;
        std::string log;
        // The flags the engine hands over for a program without "OptimizeOff".
        if (device_->CompileShader(stage, source.data(), source.size(), defines, name.c_str(), profile.c_str(), 0x400,
                                   &code, &log) != gfx::kOk) {
            ADD_FAILURE() << name << " (" << profile << ") does not compile:\n" << log;
            return false;
        }
        int made = gfx::kOk;
        if (stage == gfx::ShaderStage::kVertex) {
            gfx::VertexShader* shader = nullptr;
            made = device_->CreateVertexShader(code, &shader);
            if (made == gfx::kOk)
                vertex_[name] = shader;
        } else {
            gfx::PixelShader* shader = nullptr;
            made = device_->CreatePixelShader(code, &shader);
            if (made == gfx::kOk)
                pixel_[name + " " + profile] = shader;
        }
        code->Release();
        EXPECT_EQ(made, gfx::kOk) << name << " (" << profile << ")";
        return made == gfx::kOk;
    }

    bool MakeShipped(const ShippedStage& stage)
    {
        const std::string source = ReadAll(ShaderFolder() / stage.file);
        if (source.empty()) {
            ADD_FAILURE() << stage.file << " is missing or empty";
            return false;
        }
        return Make(stage.stage, source, stage.name, stage.profile, stage.defines);
    }

    testing_support::LayerDevice holder_;
    gfx::Device* device_ = nullptr;
    std::map<std::string, gfx::VertexShader*> vertex_;
    std::map<std::string, gfx::PixelShader*> pixel_;
};

TEST_F(ShippedShadersTest, EveryProgramTheDescriptionsNameIsCheckedHere)
{
    const std::map<std::string, DescribedStage> described = DescribedStages();
    ASSERT_FALSE(described.empty()) << "no descriptions in " << ShaderFolder();
    std::set<std::string> listed;
    for (const ShippedStage& stage : kStages) {
        listed.insert(stage.name);
        const auto found = described.find(stage.name);
        ASSERT_NE(found, described.end()) << stage.name << " is named by no description";
        EXPECT_EQ(found->second.file, Upper(stage.file)) << stage.name;
    }
    for (const auto& [name, stage] : described) {
        if (!stage.file.empty()) {
            EXPECT_TRUE(listed.count(name)) << name << " (" << stage.file << ") is not compiled by these tests";
        }
    }
    for (const ShippedPass& pass : kPasses) {
        const auto found = described.find(pass.vertex);
        ASSERT_NE(found, described.end()) << pass.vertex;
        EXPECT_TRUE(kLayoutInputs.count(found->second.layout))
            << pass.vertex << " reads the layout " << found->second.layout << ", whose inputs are not listed here";
    }
}

TEST_F(ShippedShadersTest, EveryProgramCompilesWithItsProfileAndDefines)
{
    for (const ShippedStage& stage : kStages) {
        SCOPED_TRACE(std::string(stage.name) + " " + stage.profile);
        MakeShipped(stage);
    }
}

// A program reading an input its layout does not hold would draw with the GL's constant
// attribute in its place; one at another location would read another element.
TEST_F(ShippedShadersTest, EveryPassLinksWithItsInputsAtTheirLocations)
{
    const std::map<std::string, DescribedStage> described = DescribedStages();
    for (const ShippedStage& stage : kStages)
        ASSERT_TRUE(MakeShipped(stage)) << stage.name;
    ASSERT_TRUE(Make(gfx::ShaderStage::kPixel, kFixedModulate, "FixedModulateT0", "ps_2_0", {}));

    for (const ShippedPass& pass : kPasses) {
        SCOPED_TRACE(std::string(pass.shader) + ": " + pass.vertex + " with " +
                     (pass.pixel ? std::string(pass.pixel) + " " + pass.pixelProfile : "the fixed-function stage"));
        gfx::VertexShader* vertex = vertex_.at(pass.vertex);
        gfx::PixelShader* pixel =
            pixel_.at(pass.pixel ? std::string(pass.pixel) + " " + pass.pixelProfile : "FixedModulateT0 ps_2_0");
        std::string log;
        ASSERT_EQ(device_->LinkProgram(vertex, pixel, &log), gfx::kOk) << log;

        const std::string& layout = described.at(pass.vertex).layout;
        const std::set<std::string>& given = kLayoutInputs.at(layout);
        for (int location = 0; gfx::AttributeName(location); ++location) {
            const char* input = gfx::AttributeName(location);
            const int found = device_->GetAttributeLocation(vertex, pixel, input);
            if (found == -1)
                continue;
            EXPECT_EQ(found, location) << input;
            EXPECT_TRUE(given.count(input)) << input << " is not in the layout " << layout;
        }
        EXPECT_EQ(device_->GetAttributeLocation(vertex, pixel, "inPosition"), 0);
    }
}

TEST_F(ShippedShadersTest, EveryEffectLoads)
{
    const std::vector<fs::path> effects = FolderFiles(".fx");
    ASSERT_FALSE(effects.empty());
    for (const fs::path& path : effects) {
        const std::string text = ReadAll(path);
        gfx::Effect* effect = nullptr;
        std::string log;
        EXPECT_EQ(device_->CreateEffect(text.data(), text.size(), &effect, &log), gfx::kOk) << path << "\n" << log;
        if (effect)
            effect->Release();
    }
}

TEST_F(ShippedShadersTest, TrackMapTakesItsPictureAndHue)
{
    const std::string text = ReadAll(ShaderFolder() / "TrackMap.fx");
    gfx::Effect* effect = nullptr;
    std::string log;
    ASSERT_EQ(device_->CreateEffect(text.data(), text.size(), &effect, &log), gfx::kOk) << log;
    EXPECT_EQ(effect->GetPassCount(), 1);
    gfx::Texture* picture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, gfx::kFormatA8R8G8B8, gfx::kPoolDefault, &picture), gfx::kOk);
    EXPECT_TRUE(effect->SetTexture("DiffuseMap", picture));
    EXPECT_TRUE(effect->SetFloat("HueReplaceValue", 213.0f));
    // Each parameter takes only its own kind, and nothing else is a parameter.
    EXPECT_FALSE(effect->SetFloat("DiffuseMap", 1.0f));
    EXPECT_FALSE(effect->SetTexture("HueReplaceValue", picture));
    EXPECT_FALSE(effect->SetFloat("Nothing", 1.0f));
    EXPECT_EQ(effect->BeginPass(0), gfx::kOk);
    EXPECT_EQ(effect->EndPass(), gfx::kOk);
    effect->Release();
    picture->Release();
}

} // namespace
