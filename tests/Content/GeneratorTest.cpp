// The content generator as the build runs it: the same description gives the same bytes,
// and a faulty description stops it with the line and the reason, leaving the previous
// content folder as it was. Its meshes refuse what the mesh and material readers cannot
// take.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Infield.h"
#include "Meshes.h"
#include "Platform/Graphics/ImageFiles.h"
#include "assetwriter/ImageWriter.h"
#include "assetwriter/WriteError.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// In one read: a snapshot reads the whole content folder, after every faulty run, and a
// character at a time that took seconds each time in the sanitizer build.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return "";
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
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
        return WithLines(number, number, replacement);
    }
    // The description with its lines first to last replaced by one text.
    std::string WithLines(int first, int last, const std::string& replacement) const
    {
        std::istringstream in(description_);
        std::string line, out;
        for (int n = 1; std::getline(in, line); ++n)
            if (n < first || n > last)
                out += line + "\n";
            else if (n == first)
                out += replacement + "\n";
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
    // Small enough for every build to make it anew: the meshes, textures, menus, the car
    // choice's pictures (run-length coded) and the cars' sounds together stay under 9 MB.
    EXPECT_LT(total, 9u << 20);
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
    const int grid = LineOf("grid");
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
        {team, "entry 1 \"../Team\" \"A Driver\" 1 2 3", "a team's name cannot hold a slash"},
        {team, "entry 1000 \"Team\" \"A Driver\" 1 2 3", "an entry's number lies from 1 to 999"},
        {grid, "grid 19 10 8", "the grid needs a place for each of the 20 entries"},
        {grid, "grid 105 10 5", "the game's grid holds at most 104 places"},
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

// The full field: 104 entries, the most the game's grid holds, named with three digits so
// that the names sort by number, each wearing its team's body texture, while the default field
// keeps its two-digit names. One entry more has no place on the grid and is refused.
TEST_F(GeneratorTest, TheFullFieldIsNamedInNumberOrderAndOneEntryMoreIsRefused)
{
    const std::string full = ReadAll(Env("VORANTE_FULLFIELD_DESCRIPTION"));
    ASSERT_FALSE(full.empty());
    std::string messages;
    ASSERT_EQ(Run(full, root_ / "full", &messages), 0) << messages;
    const fs::path team = root_ / "full/GameData/Teams/QRLS_2031";
    std::vector<std::string> cars;
    for (const auto& entry : fs::directory_iterator(team))
        if (entry.path().extension() == ".car")
            cars.push_back(entry.path().filename().string());
    std::sort(cars.begin(), cars.end());
    ASSERT_EQ(cars.size(), 104u);
    for (int number = 1; number <= 104; ++number) {
        SCOPED_TRACE(number);
        char name[32];
        std::snprintf(name, sizeof(name), "QRLS_2031_%03d", number);
        const std::string& car = cars[static_cast<size_t>(number - 1)];
        EXPECT_EQ(car, std::string(name) + ".car");
        EXPECT_NE(ReadAll(team / car).find("Number=\"" + std::to_string(number) + "\""), std::string::npos);
        // Each car wears its team's body texture; no entry has one of its own.
        const std::string text = ReadAll(team / car);
        const size_t at = text.find("Team=\"");
        ASSERT_NE(at, std::string::npos);
        const std::string teamName = text.substr(at + 6, text.find('"', at + 6) - at - 6);
        EXPECT_TRUE(fs::exists(team / (teamName + "_QRLS_2031_body.dds"))) << teamName;
        EXPECT_FALSE(fs::exists(team / (std::string(name) + "_QRLS_2031_body.dds")));
    }
    EXPECT_NE(ReadAll(root_ / "full/GameData/Locations/Varlo/2031_Varlo.gdb").find("Max Vehicles = 104"),
              std::string::npos);

    ASSERT_EQ(Run(description_, root_ / "default"), 0);
    EXPECT_TRUE(fs::exists(root_ / "default/GameData/Teams/QRLS_2031/QRLS_2031_01.car"));
    EXPECT_TRUE(fs::exists(root_ / "default/GameData/Teams/QRLS_2031/Wrenfield Sport_QRLS_2031_body.dds"));

    const std::string oneMore = full + "entry 105 \"Team\" \"A Driver\" 1 2 3\n";
    EXPECT_EQ(Run(oneMore, root_ / "more", &messages), 1);
    EXPECT_NE(messages.find("the grid needs a place for each of the 105 entries"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(root_ / "more"));
}

// An L-shaped circuit, whose one right-hand bend turns against the lap: its run-off out to
// the fence lies on the bend's inside, so the bend needs a radius beyond the fence (44 m
// here), and its infield is not convex. With a radius of 50 m it is made; with 40 m (the
// straights beside it longer, so that it still closes) it is refused at the bend's line.
TEST_F(GeneratorTest, ABendAgainstTheLapMustClearTheFence)
{
    const int first = LineOf("straight 150   0");
    const int last = LineOf("sector1") - 1;
    const auto lShaped = [&](int radius, int beside) {
        const std::string b = std::to_string(beside);
        return WithLines(first, last,
                         "straight 170 0\narc 30 90 0\nstraight 240 0\narc 30 90 0\nstraight 90 0\narc 30 90 0\n"
                         "straight " + b + " 0\narc " + std::to_string(radius) + " -90 0\nstraight " + b +
                             " 0\narc 30 90 0\nstraight 90 0\narc 30 90 0\nstraight 70 0");
    };
    std::string messages;
    EXPECT_EQ(Run(lShaped(50, 70), root_ / "wide", &messages), 0) << messages;
    EXPECT_TRUE(fs::exists(root_ / "wide" / "GameData/Locations/Varlo/2031_Varlo.hat"));
    EXPECT_EQ(Run(lShaped(40, 80), root_ / "tight", &messages), 1);
    EXPECT_NE(messages.find("test.desc:" + std::to_string(first + 7) + ": "), std::string::npos) << messages;
    EXPECT_NE(messages.find("an arc that turns against the lap needs a radius beyond the fence"), std::string::npos)
        << messages;
}

// The infield of a ring that is not convex: the triangles cover exactly the ring's area,
// meet the ring along each of its edges once, point up, keep to the lattice's size and to
// the ring's heights. A ring that crosses itself bounds no one region and is refused.
TEST(GeneratorInfield, AnLShapedRingIsCoveredEdgeToEdge)
{
    // An L of 60 by 60 m less a 30 by 30 m corner, a point every 2 m, rising along x.
    const double corners[][2] = {{0, 0}, {60, 0}, {60, 30}, {30, 30}, {30, 60}, {0, 60}};
    std::vector<contentgen::Point> ring;
    for (size_t c = 0; c < 6; ++c) {
        const double* a = corners[c];
        const double* b = corners[(c + 1) % 6];
        const int steps = static_cast<int>(std::hypot(b[0] - a[0], b[1] - a[1]) / 2.0);
        for (int k = 0; k < steps; ++k) {
            const double x = a[0] + (b[0] - a[0]) * k / steps, z = a[1] + (b[1] - a[1]) * k / steps;
            ring.push_back({x, 0.05 * x, z});
        }
    }
    const contentgen::InfieldGround fill = contentgen::FillInfield(ring, 8.0);
    ASSERT_GT(fill.points.size(), ring.size());
    std::map<std::pair<int, int>, int> edges;
    double area = 0.0;
    for (const auto& t : fill.triangles) {
        const contentgen::Point& a = fill.points[static_cast<size_t>(t[0])];
        const contentgen::Point& b = fill.points[static_cast<size_t>(t[1])];
        const contentgen::Point& c = fill.points[static_cast<size_t>(t[2])];
        const double up = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
        EXPECT_GT(up, 0.0);
        area += 0.5 * up;
        // No corner of a triangle in the L's missing corner, and none larger than the lattice allows.
        const double cx = (a.x + b.x + c.x) / 3.0, cz = (a.z + b.z + c.z) / 3.0;
        EXPECT_FALSE(cx > 30.0 && cz > 30.0) << cx << ", " << cz;
        for (int k = 0; k < 3; ++k) {
            const contentgen::Point& p = fill.points[static_cast<size_t>(t[k])];
            const contentgen::Point& q = fill.points[static_cast<size_t>(t[(k + 1) % 3])];
            EXPECT_LT(std::hypot(p.x - q.x, p.z - q.z), 3.0 * 8.0);
            ++edges[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}];
        }
    }
    EXPECT_NEAR(area, 60.0 * 60.0 - 30.0 * 30.0, 1e-6);
    for (size_t i = 0; i < ring.size(); ++i) {
        const int a = static_cast<int>(i), b = static_cast<int>((i + 1) % ring.size());
        EXPECT_EQ((edges[{std::min(a, b), std::max(a, b)}]), 1) << "ring edge " << i;
    }
    for (size_t i = ring.size(); i < fill.points.size(); ++i) {
        EXPECT_GE(fill.points[i].y, 0.0);
        EXPECT_LE(fill.points[i].y, 0.05 * 60.0);
    }

    const std::vector<contentgen::Point> bowTie = {{0, 0, 0}, {40, 0, 40}, {40, 0, 0}, {0, 0, 40}};
    EXPECT_THROW(contentgen::FillInfield(bowTie, 8.0), assetwriter::WriteError);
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

// The menus and the championships: a statement out of its place, a picture that is not
// drawn, an event argument that is no number, an insert of a file not written before it
// (here the file itself) or a round on a race the content lacks stops the generator at
// its line.
TEST_F(GeneratorTest, MenuStatementsNeedTheirPlaceAndTheirPictures)
{
    const fs::path out = root_ / "content";
    ASSERT_EQ(Run(description_, out), 0);
    const auto before = Snapshot(out);
    EXPECT_TRUE(before.count("UIData/qrls_ui.mnu"));
    EXPECT_TRUE(before.count("UIData/Menu/Textures/tooltip_default_background.tga"));
    struct Case {
        int line;
        std::string replacement;
        std::string reason;
    };
    const Case cases[] = {
        {LineOf("frame      \"NORMAL\""), "frame \"NORMAL\" \"btn_missing.tga\"",
         "the picture \"btn_missing.tga\" is not drawn by [menuimages]"},
        {LineOf("layer      FULLSCREEN \"QUICKRACE\""), "offset 1 2", "\"offset\" needs a \"set\" above it"},
        {LineOf("layer      FULLSCREEN \"QUICKRACE\""), "layer SIDEWAYS \"Q\"", "a layer is NORMAL, MODAL or FULLSCREEN"},
        {LineOf("layer      FULLSCREEN \"QUICKRACE\""), "sound CLICK \"Interface\\click.wav\"",
         "\"sound\" needs a \"set\" above it"},
        {LineOf("sound      FOCUS"), "sound HOVER \"Interface\\hover.wav\"",
         "a set's sound is for CLICK, RELEASE, FOCUS or DRAG"},
        {LineOf("image \"list_thumb.tga\""), "image \"list_thumb.tga\" 16 32 star 1 2 3 4",
         "unknown picture shape \"star\""},
        {LineOf("gizmo      \"APP_Click_Button\""), "gizmo \"APP_Click_Button\" \"EX\"IT\" 1 2 3 4 \"-\" \"\"",
         "a quoted text must be followed by a blank"},
        {LineOf("file       \"PreMenu.mnu\""), "systemfont \"A.tga\"", "\"systemfont\" needs a \"file\" above it"},
        {LineOf("layer      FULLSCREEN \"QUICKRACE\""), "child \"APP_Click_Button\" \"X\" 1 2 3 4 \"-\" \"\"",
         "\"child\" needs a \"gizmo\" above it"},
        {LineOf("event      RELEASE \"CHAMP_ONNEWSEASON_EVENT\""), "event RELEASE \"CHAMP_ONNEWSEASON_EVENT\" two",
         "an event's argument is a whole number or \"-\""},
        {LineOf("insert     \"Settings.mnu\""), "insert \"EscMenu.mnu\"",
         "\"insert\" names a menu file written above, not \"EscMenu.mnu\""},
        {LineOf("round "), "round \"Varlo\" \"2031_Elsewhere\"",
         "the race \"2031_Elsewhere\" is not the content's race \"2031_Varlo\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        std::string messages;
        EXPECT_EQ(Run(WithLine(c.line, c.replacement), out, &messages), 1);
        EXPECT_NE(messages.find("test.desc:" + std::to_string(c.line) + ": "), std::string::npos) << messages;
        EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
        EXPECT_EQ(Snapshot(out), before);
    }
}

// The BMP writer: the headers and the bottom-up rows padded to 4 bytes, read back by the
// program's own image reader.
TEST(GeneratorBmp, HeadersAndPaddedRowsReadBackAsWritten)
{
    assetwriter::RgbaImage image(3, 2);
    const uint8_t colours[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = colours[y][x][0];
            p[1] = colours[y][x][1];
            p[2] = colours[y][x][2];
            p[3] = 255;
        }
    const std::string bytes = assetwriter::BmpBytes(image);
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // Rows of 9 bytes padded to 12.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(word(2), bytes.size());
    EXPECT_EQ(word(10), 54u);
    EXPECT_EQ(word(14), 40u);
    EXPECT_EQ(word(18), 3u);
    EXPECT_EQ(word(22), 2u);
    EXPECT_EQ(word(28) & 0xFFFF, 24u);
    // The bottom row comes first, blue-green-red, then the padding.
    EXPECT_EQ(uint8_t(bytes[54]), 30);
    EXPECT_EQ(uint8_t(bytes[56]), 10);
    EXPECT_EQ(bytes.substr(63, 3), std::string(3, '\0'));
    EXPECT_EQ(uint8_t(bytes[66 + 2]), 255);

    plat::gfx::DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(plat::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 4096, &decoded,
                                       &error))
        << error;
    const plat::gfx::PixelView view = decoded.View(0, 0);
    ASSERT_EQ(view.width, 3);
    ASSERT_EQ(view.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = view.bits + size_t(y) * view.pitch + size_t(x) * 3;
            EXPECT_EQ((std::vector<int>{p[2], p[1], p[0]}),
                      (std::vector<int>{colours[y][x][0], colours[y][x][1], colours[y][x][2]}))
                << x << "," << y;
        }

    // The track's icon of the default content reads back the same way.
    const std::string icon = ReadAll(fs::path(Env("VORANTE_CONTENT_DIR")) / "GameData/Locations/Varlo/2031ICON.bmp");
    ASSERT_FALSE(icon.empty());
    EXPECT_TRUE(plat::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(icon.data()), icon.size(), 4096, &decoded, &error))
        << error;
    EXPECT_EQ(decoded.View(0, 0).width, 64);
}

// A class button shows no text of its own: the class's pictures carry its name, written
// in near-white across their middle over the picture's own colour, and are run-length
// coded like every menu picture.
TEST(GeneratorMenuPictures, TheClassPicturesCarryTheClassName)
{
    for (const char* state : {"Normal", "MouseOver", "Disabled"}) {
        SCOPED_TRACE(state);
        const std::string bytes = ReadAll(fs::path(Env("VORANTE_CONTENT_DIR")) / "UIData/Menu/Textures" /
                                          (std::string("MenuButton_ClassSelect_QRLS_") + state + ".tga"));
        ASSERT_GT(bytes.size(), 18u);
        EXPECT_EQ(bytes[2], 10);
        plat::gfx::DecodedImage decoded;
        std::string error;
        ASSERT_TRUE(plat::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 4096,
                                           &decoded, &error))
            << error;
        const plat::gfx::PixelView view = decoded.View(0, 0);
        ASSERT_EQ(view.format, plat::gfx::kFormatA8R8G8B8);
        // Ink pixels (all channels above 240) by row: only in the middle band.
        int inkTop = view.height, inkBottom = -1, ink = 0;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x) {
                const uint8_t* p = view.bits + size_t(y) * view.pitch + size_t(x) * 4;
                if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
                    ++ink;
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
            }
        EXPECT_GT(ink, 100);
        EXPECT_GT(inkTop, view.height / 4);
        EXPECT_LT(inkBottom, view.height * 3 / 4);
    }
}

// A spin box draws one whole picture per state over the box, so every state's picture of
// the default content carries both arrows, with the hovered one lighter, and leaves the
// value's place between them clear.
TEST(GeneratorMenuPictures, EverySpinBoxStateShowsBothArrows)
{
    struct Case {
        const char* file;
        int lighter; // -1 left arrow, 1 right arrow, 0 neither
    };
    const Case cases[] = {{"spin_normal.tga", 0}, {"spin_over_left.tga", -1}, {"spin_over_right.tga", 1},
                          {"spin_disabled.tga", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = ReadAll(fs::path(Env("VORANTE_CONTENT_DIR")) / "UIData/Menu/Textures" / c.file);
        ASSERT_FALSE(bytes.empty());
        plat::gfx::DecodedImage decoded;
        std::string error;
        ASSERT_TRUE(plat::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 4096,
                                           &decoded, &error))
            << error;
        const plat::gfx::PixelView view = decoded.View(0, 0);
        ASSERT_EQ(view.format, plat::gfx::kFormatA8R8G8B8);
        ASSERT_EQ(view.width, 320);
        ASSERT_EQ(view.height, 40);
        // The brightest opaque pixel's green (0 when none) of a column range.
        auto brightest = [&](int from, int to) {
            int most = 0;
            for (int y = 0; y < view.height; ++y)
                for (int x = from; x < to; ++x) {
                    const uint8_t* p = view.bits + size_t(y) * view.pitch + size_t(x) * 4;
                    if (p[3] == 255)
                        most = std::max(most, int(p[1]) + 1);
                }
            return most;
        };
        const int left = brightest(0, 40), middle = brightest(40, 280), right = brightest(280, 320);
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
        EXPECT_EQ(middle, 0);
        EXPECT_EQ(left > right ? -1 : right > left ? 1 : 0, c.lighter);
    }
}
