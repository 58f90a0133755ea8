// The content generator as the build runs it: the same description gives the same bytes,
// and a faulty description stops it with the line and the reason, leaving the previous
// content folder as it was. Its meshes refuse what the mesh and material readers cannot
// take.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Meshes.h"
#include "assetwriter/WriteError.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder by its relative path.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadAll(entry.path());
    return files;
}

class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env("VORANTE_CONTENTGEN").empty());
        root_ = fs::temp_directory_path() / ("contentgen_test_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        description_ = ReadAll(Env("VORANTE_CONTENT_DESCRIPTION"));
        ASSERT_FALSE(description_.empty());
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the generator on a description text; the exit status, with its messages.
    int Run(const std::string& text, const fs::path& out, std::string* messages = nullptr)
    {
        const fs::path desc = root_ / "test.desc";
        std::ofstream(desc, std::ios::binary) << text;
        const fs::path errors = root_ / "errors.txt";
        const std::string command = "'" + Env("VORANTE_CONTENTGEN") + "' '" + desc.string() + "' '" + out.string() +
                                    "' 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        if (messages)
            *messages = ReadAll(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The description with its line (1-based) replaced.
    std::string WithLine(int number, const std::string& replacement) const
    {
        std::istringstream in(description_);
        std::string line, out;
        for (int n = 1; std::getline(in, line); ++n)
            out += (n == number ? replacement : line) + "\n";
        return out;
    }

    int LineOf(const std::string& start) const
    {
        std::istringstream in(description_);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (line.rfind(start, 0) == 0)
                return n;
        ADD_FAILURE() << "no line starts with " << start;
        return 0;
    }

    fs::path root_;
    std::string description_;
};

TEST_F(GeneratorTest, SameDescriptionGivesTheSameSmallSet)
{
    ASSERT_EQ(Run(description_, root_ / "a"), 0);
    ASSERT_EQ(Run(description_, root_ / "b"), 0);
    const auto a = Snapshot(root_ / "a");
    EXPECT_EQ(a, Snapshot(root_ / "b"));
    size_t total = 0;
    for (const auto& [path, bytes] : a)
        total += bytes.size();
    EXPECT_LT(total, 4u << 20);
    EXPECT_TRUE(a.count("GameData/debug_g.dds"));
    // A run replaces what an earlier run left.
    std::ofstream(root_ / "a" / "stale.txt") << "x";
    ASSERT_EQ(Run(description_, root_ / "a"), 0);
    EXPECT_FALSE(fs::exists(root_ / "a" / "stale.txt"));
    EXPECT_FALSE(fs::exists(root_ / "a.new"));
    EXPECT_FALSE(fs::exists(root_ / "a.old"));
}

TEST_F(GeneratorTest, FaultyDescriptionNamesItsLineAndKeepsThePreviousContent)
{
    const fs::path out = root_ / "content";
    ASSERT_EQ(Run(description_, out), 0);
    const auto before = Snapshot(out);

    const int width = LineOf("width");
    const int laps = LineOf("laps");
    const int firstStraight = LineOf("straight 150   0");
    const int team = LineOf("entry  1 \"");
    const int torque = LineOf("torque   1000");
    const int forward = LineOf("forward 6");
    const int unsprung = LineOf("unsprung");
    struct Case {
        int line;
        std::string replacement;
        std::string reason;
    };
    const Case cases[] = {
        {width, "widht 12", "unknown key \"widht\" in [circuit]"},
        {width, "width", "\"width\" takes 1 values, not 0"},
        {width, "width twelve", "value 1 of \"width\" is not a number"},
        {laps, "laps 5.5", "must be a whole number"},
        {laps, "event \"Open", "a quoted text is not closed"},
        {width, "width -3", "\"width\" must be above 0"},
        {width, "[circuits]", "unknown section [circuits]"},
        {team, "entry 1 \"" + std::string(64, 'T') + "\" \"A Driver\" 1 2 3", "\"Team\" holds at most 63 characters"},
        {team, "entry 2 \"Team\" \"A Driver\" 1 2 3", "the number 2 is taken by another entry"},
        {team, "entry 1 \"Team\" \"A Driver\" 1 2 300", "lie from 0 to 255"},
        {torque, "torque 0 -25 150", "the torque curve's engine speeds must rise"},
        {torque, "torque 1000 160 150", "brake torque cannot exceed its throttle torque"},
        {forward, "forward 8", "a car has 1 to 7 forward gears"},
        {unsprung, "unsprung 150 150", "the spindles and wheels weigh more than the car"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        std::string messages;
        EXPECT_EQ(Run(WithLine(c.line, c.replacement), out, &messages), 1);
        const int reportedLine = c.reason.find("taken by another") != std::string::npos ? c.line + 1 : c.line;
        EXPECT_NE(messages.find("test.desc:" + std::to_string(reportedLine) + ": "), std::string::npos) << messages;
        EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
        EXPECT_EQ(Snapshot(out), before);
    }
    // A circuit that does not close is refused.
    std::string messages;
    EXPECT_EQ(Run(WithLine(firstStraight, "straight 140   0"), out, &messages), 1);
    EXPECT_NE(messages.find("does not close"), std::string::npos) << messages;
    EXPECT_EQ(Snapshot(out), before);
}

// A mesh is written only when its group and its material keep the readers' limits.
TEST(GeneratorMeshes, MeshesBeyondTheReadersLimitsAreRefused)
{
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const auto quad = [&](contentgen::MeshBuild& mesh) {
        const int a = mesh.Vertex(0, 0, 0, up);
        const int b = mesh.Vertex(1, 0, 0, up);
        const int c = mesh.Vertex(1, 0, 1, up);
        const int d = mesh.Vertex(0, 0, 1, up);
        mesh.Quad(a, b, c, d);
    };
    // A material of count stages, all drawn at the first level.
    const auto staged = [](size_t count) {
        assetwriter::MatDesc material = assetwriter::SimpleMaterial("ROAD_LAYERED", "road.dds");
        material.stages.resize(count, material.stages[0]);
        material.levels[0].stageCount = static_cast<int32_t>(count);
        return material;
    };
    assetwriter::MatDesc longName = staged(1);
    longName.name = std::string(64, 'M');
    assetwriter::MatDesc longTexture = staged(1);
    longTexture.stages[0].textureName = std::string(60, 't') + ".dds";
    assetwriter::MatDesc pastTable = staged(2);
    pastTable.levels[1] = {1, 2, "L1USEVERTEXONLY", {}};
    const struct {
        const char* what;
        assetwriter::MatDesc material;
        const char* reason; // null: written
    } cases[] = {
        {"sixteen stages", staged(16), nullptr},
        {"seventeen stages", staged(17), "a material has at most 16"},
        {"a 64-character name", longName, "longer than 63 characters"},
        {"a 64-character texture name", longTexture, "longer than 63 characters"},
        {"a level past the stages", pastTable, "beyond its stage table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        contentgen::MeshBuild mesh;
        quad(mesh);
        if (!c.reason) {
            EXPECT_FALSE(mesh.Bytes("ROAD", c.material).empty());
            continue;
        }
        try {
            mesh.Bytes("ROAD", c.material);
            ADD_FAILURE() << "written";
        } catch (const assetwriter::WriteError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }

    // One vertex more than a group's 16-bit indices reach.
    contentgen::MeshBuild big;
    quad(big);
    for (size_t n = 4; n <= contentgen::kMaxGroupVertices; ++n)
        big.Vertex(0, 0, 0, up);
    EXPECT_THROW(big.Bytes("ROAD", staged(1)), assetwriter::WriteError);
}

} // namespace
