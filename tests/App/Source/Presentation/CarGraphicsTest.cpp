// The car as drawn, loaded from synthetic cars written by the test: the pieces found and
// prepared at load, detail scaling, restart and release, the view modes and the per-frame
// update.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Framework/LittleEndian.h"
#include "Framework/Matrix33.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// A tyre mesh whose box runs from x -0.15 to 0.15 about (0.1, 0.3, 0): the load moves its
// pivot there.
const std::vector<std::array<float, 3>> kTyrePoints = {{{-0.05f, 0.0f, -0.3f}, {0.25f, 0.6f, 0.3f}, {0.1f, 0.3f, 0.0f}}};

// One child INSTANCE block of the car file that WriteCar prints. The name matters: the load
// matches pieces by it, so a misspelt name gives a car without that piece and no error at this
// level.
struct Piece {
    std::string name;
    // A mesh file name from SetUp. When it is empty, WriteCar leaves the MESHFILE line out.
    std::string mesh;
    float pos[3] = {};
    // Copied unchanged between the mesh line and the POS line, so each line in it must end with
    // its own newline.
    std::string extra; // more lines of the block
};

// Fixture for a car read from text. SetUp leaves a started engine, a set of small meshes, a track
// scene and one car entry that points at car.gen, but car.gen itself does not exist yet. A test
// therefore calls WriteCar first and Load second, and sets what the load reads (the entry's view
// points, the player's options, the controller) before Load too.
class CarGraphicsTest : public testing_support::ProgramTest {
protected:
    // The order matters: the engine must run before a scene can be loaded, and the meshes must be
    // on disk before the track scene that names small.ymk is read. The ASSERT lines stop the setup
    // early, since what follows uses the pointer or entry they check.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        // The scene and car files name their meshes without a folder, so the engine needs this
        // path to find them.
        cubeEngine::AddSearchPath(root_.string().c_str(), 0);
        testing_support::WriteWholeFile(root_ / "rock.dds", "image");
        // The body has three vertices in a box from (-1, 0.2, -2) to (1, 1, 2). Later expectations
        // use these numbers: the farthest vertex forward is z 2, and the largest squared radius is
        // 1 + 1 + 4 = 6 at (1, 1, -2), against 5.04 and 5 for the other two.
        Mesh("body.ymk", scene_testing::PointsMesh("BODY", {{{-1, 0.2f, -2}, {1, 1, -2}, {0, 1, 2}}}));
        Mesh("tyre.ymk", scene_testing::PointsMesh("TYRE", kTyrePoints));
        // The box reaches 0.1 to each side of the origin, so a piece made of it spans its place
        // plus and minus 0.1.
        Mesh("small.ymk", scene_testing::PointsMesh("SMALL", {{{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {0, 0, 0}}}));
        // Its box is lopsided in y, from -0.5 to 0.1, which makes it reach far below its place and
        // lets a test tell which pieces count towards the lowest point.
        Mesh("low.ymk", scene_testing::PointsMesh("LOW", {{{-0.1f, -0.5f, 0}, {0.1f, 0.1f, 0}, {0, 0, 0.1f}}}));
        // DISCGLOW is what sets this mesh apart from the others; the disc glow tests expect meshes
        // of this file, and not the plain ones beside them, to be picked up.
        Mesh("glow.ymk", scene_testing::PointsMesh("GLOW", {{{-0.1f, 0, 0}, {0.1f, 0.1f, 0}, {0, 0, 0.1f}}}, "DISCGLOW"));
        testing_support::WriteWholeFile(root_ / "track.scn", "INSTANCE=(WALL)\n{\nMESHFILE=(small.ymk)\n}\n");
        cubeScene* track = nullptr;
        ASSERT_EQ(cubeEngine::LoadScene(&track, (root_ / "track.scn").string().c_str(), 0x200), 0);
        gVidMan.SetTrackScene(track);
        WriteContentFile("GameData/Teams/Alpha/Alpha.car", "Number=1\nDescription=Alpha car\n");
        // One car file was written, so the list must hold one entry, and Load can rely on index 0
        // being it.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
        VehicleInfo* entry = RaceSetup::GetVehicleAt(0);
        std::snprintf(entry->team, sizeof entry->team, "%s", "ALPHA");
        // The graphics come from the test's own file. It is set on the entry after the list is
        // loaded, because loading the list creates the entry.
        entry->graphicsFile = (root_ / "car.gen").string();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
    }

    // Releases the graphics of each slot while the engine and scene still stand, then lets the
    // base class take its part down. Slots that a test never loaded, or already released itself,
    // pass through here as well, so Release has to accept a car with nothing in it.
    void TearDown() override
    {
        for (int i = 0; i < Slot::kSlotCount; ++i)
            gDynMan.GetSlot(i).GetVehicle().GetGraphics().Release();
        ProgramTest::TearDown();
    }

    void Mesh(const char* file, const assetwriter::YmkMesh& mesh)
    {
        testing_support::WriteWholeFile(root_ / file, assetwriter::YmkBytes(mesh));
    }

    // The four tyres and whatever else the car is given, as children of its root.
    static std::vector<Piece> Tyres()
    {
        // The order is that of VehGraphics::wheels: 0 left front, 1 right front, 2 left rear, 3
        // right rear. Tests index this list and the wheels with the same number, so keep it. Left
        // is +x and the front is -z.
        return {{"LFTIRE", "tyre.ymk", {0.8f, 0.3f, -1.3f}, ""},
                {"RFTIRE", "tyre.ymk", {-0.8f, 0.3f, -1.3f}, ""},
                {"LRTIRE", "tyre.ymk", {0.8f, 0.3f, 1.3f}, ""},
                {"RRTIRE", "tyre.ymk", {-0.8f, 0.3f, 1.3f}, ""}};
    }

    // Writes car.gen anew, replacing an earlier one. rootExtra lands inside the root's block after
    // the body mesh and before the children, which is where the lights of the beam tests go.
    void WriteCar(const std::vector<Piece>& pieces, const std::string& rootExtra = "")
    {
        std::string text = "INSTANCE=(SLOT<ID>)\n{\nMOVEABLE=(TRUE)\nMESHFILE=(body.ymk)\n" + rootExtra;
        for (const Piece& piece : pieces) {
            char pos[96];
            // %g prints six significant digits, about a dozen characters a number, so three of
            // them and the fixed text fit well within the 96 bytes.
            std::snprintf(pos, sizeof pos, "POS=(%g,%g,%g)\n", piece.pos[0], piece.pos[1], piece.pos[2]);
            // The placement follows the meshes: reading a mesh places the instance anew.
            text += "INSTANCE=(" + piece.name + ")\n{\n";
            if (!piece.mesh.empty())
                text += "MESHFILE=(" + piece.mesh + ")\n";
            text += piece.extra + pos + "}\n";
        }
        text += "}\n";
        testing_support::WriteWholeFile(root_ / "car.gen", text);
    }

    // Puts entry 0 into the slot and has Init load it. The controller is set before Init because
    // what the load keeps depends on it: a local player's car keeps its data display and dirt
    // screen, a computer's does not. The reference points into the slot's vehicle, so loading the
    // same slot again changes the object an earlier call returned.
    VehGraphics& Load(int id = 3, int32_t controller = kControllerComputer)
    {
        Slot& slot = gDynMan.GetSlot(id);
        slot.SetVehicleByIndex(0);
        slot.GetVehicle().SetController(controller, false);
        slot.Init(false, false, false);
        return slot.GetVehicle().GetGraphics();
    }

    // Where the instance stands in its parent.
    static Vec3 PositionOf(const cubeInstance* instance)
    {
        return Vec3(instance->local.position[0], instance->local.position[1], instance->local.position[2]);
    }
    // Both flags must be set. An instance can be visible without being rendered, as the root is in
    // the cockpit view while its children still show, so checking one flag would miss that case.
    static bool Rendered(const cubeInstance* instance)
    {
        int visible = 0, rendered = 0;
        instance->GetVisibility(&visible, &rendered);
        return visible && rendered;
    }
};

// Follows the pivot shift through tyre, record and spindle. The tyre's box has its centre at (0.1,
// 0.3, 0), so a tyre placed at (0.8, 0.3, -1.3) ends at (0.9, 0.6, -1.3), and its box becomes
// -0.15 to 0.15 in x and -0.3 to 0.3 in y.
TEST_F(CarGraphicsTest, WheelsAreCentredOnTheirAxlesAndSpindlesFollowTheTyres)
{
    std::vector<Piece> pieces = Tyres();
    // The spindle starts exactly where its tyre does, so any difference at the end is the shift it
    // was given with the tyre: 0.8 becomes 0.9.
    pieces.push_back({"LFSPINDLE", "small.ymk", {0.8f, 0.3f, -1.3f}, ""});
    WriteCar(pieces);
    VehGraphics& car = Load();
    ASSERT_NE(car.root, nullptr);
    for (int w = 0; w < 4; ++w) {
        const WheelGraphics& wheel = car.wheels[w];
        ASSERT_NE(wheel.tyre.instance, nullptr) << w;
        EXPECT_NEAR(wheel.wheelSize, 0.11025f, 1e-6f);
        EXPECT_EQ(wheel.spinState, 0);
        EXPECT_TRUE(wheel.tyre.attached);
        // The tyre's pivot moved to the old centre of its box, and the box is centred on it.
        const Vec3 p = PositionOf(wheel.tyre.instance);
        EXPECT_NEAR(p.x, pieces[w].pos[0] + 0.1f, 1e-5f);
        EXPECT_NEAR(p.y, 0.6f, 1e-5f);
        EXPECT_NEAR(wheel.tyreBoundsMin[0], -0.15f, 1e-5f);
        EXPECT_NEAR(wheel.tyreBoundsMax[0], 0.15f, 1e-5f);
        EXPECT_NEAR(wheel.tyreBoundsMin[1] + wheel.tyreBoundsMax[1], 0.0f, 1e-5f);
        EXPECT_NEAR(wheel.tyre.position[0], p.x, 1e-6f);
        if (w == 0)
            continue;
        // No spindle: its record is the tyre's.
        EXPECT_EQ(wheel.spindle.instance, nullptr);
        EXPECT_FALSE(wheel.spindle.attached);
        // Compared exactly, not within a tolerance, because a wheel without a spindle takes a copy
        // of the tyre's values.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(wheel.spindle.position[k], wheel.tyre.position[k]);
            EXPECT_EQ(wheel.spindle.angles[k], wheel.tyre.angles[k]);
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(wheel.spindle.orientation[k][j], wheel.tyre.orientation[k][j]);
        }
    }
    // The spindle moved with its tyre.
    EXPECT_NEAR(PositionOf(car.wheels[0].spindle.instance).x, 0.9f, 1e-5f);
}

// Covers both sides of the search: pieces the car has get a record with an instance, and missing
// ones get an empty record that is neither attached nor initially rendered. In bodyParts, DEBRISn
// stands at index n and the right-rear suspension at 11.
TEST_F(CarGraphicsTest, PiecesAreFoundAndMissingOnesHaveNoRecord)
{
    std::vector<Piece> pieces = Tyres();
    pieces.push_back({"FWING", "small.ymk", {0, 0.2f, -2.5f}, ""});
    // DEBRIS2 has RENDER off and DEBRIS3 does not, with the same mesh. That separates the pieces
    // that count towards the lowest point from those that do not.
    pieces.push_back({"DEBRIS2", "low.ymk", {0, 0.0f, 0}, "RENDER=(FALSE)\n"});
    pieces.push_back({"DEBRIS3", "low.ymk", {0, 0.3f, 0}, ""});
    pieces.push_back({"SUSPENSION_RR", "small.ymk", {-0.5f, 0.3f, 1.3f}, ""});
    pieces.push_back({"DIRTSCREEN", "small.ymk", {}, ""});
    pieces.push_back({"MOTEC", "small.ymk", {}, ""});
    for (int i = 0; i < 8; ++i)
        pieces.push_back({"AUXLFTIRE" + std::to_string(i), "small.ymk", {0.7f, 0.3f, -1.3f}, ""});
    pieces.push_back({"AUXRRTIRE", "small.ymk", {-0.6f, 0.4f, 1.5f}, ""}); // the ninth
    WriteCar(pieces);
    // With the option on, the missing dirt screen can only be put down to who drives the car.
    gPlayerFile[pf::WindscreenDirtBuildup].Set(true);
    VehGraphics& computer = Load(3, kControllerComputer);
    ASSERT_NE(computer.root, nullptr);

    EXPECT_NE(computer.frontWing.instance, nullptr);
    EXPECT_TRUE(computer.frontWing.attached);
    EXPECT_TRUE(computer.frontWing.partRelative);
    EXPECT_EQ(computer.rearWing.instance, nullptr);
    EXPECT_FALSE(computer.rearWing.attached);
    EXPECT_FALSE(computer.rearWing.initiallyRendered);
    EXPECT_FALSE(computer.bodyParts[2].initiallyRendered);
    EXPECT_TRUE(computer.bodyParts[3].initiallyRendered);
    EXPECT_NE(computer.bodyParts[11].instance, nullptr);
    EXPECT_EQ(computer.bodyParts[10].instance, nullptr);
    // Another driver's car has no dirt screen and no data display.
    EXPECT_EQ(computer.dirtScreen, nullptr);
    EXPECT_EQ(computer.motec, nullptr);
    // The pointer being null would not be enough: the display must also be gone from beneath the
    // root, or it would still be drawn.
    EXPECT_EQ(gVidMan.GetTrackScene()->FindInstance("MOTEC", computer.root), nullptr);
    EXPECT_FALSE(computer.motecActive);
    // Eight extra tyres at most; the ninth is left alone.
    EXPECT_EQ(computer.auxTyreCount, 8);
    // rfind with position 0 asks whether the name starts with the text. AUXRRTIRE does not, so
    // this also shows that the one left out was the ninth and not an earlier one.
    for (int i = 0; i < computer.auxTyreCount; ++i)
        EXPECT_EQ(std::string(computer.auxTyres[i].instance->GetName()).rfind("AUXLFTIRE", 0), 0u);

    // Bodies: the body's box grown by the tyres and the wing where each sits; the
    // lowest point also takes the body parts that are drawn (DEBRIS3, not DEBRIS2).
    EXPECT_NEAR(computer.bodyBoundsMax[0], 1.05f, 1e-5f); // left tyres: 0.9 + 0.15
    EXPECT_NEAR(computer.bodyBoundsMin[2], -2.6f, 1e-5f); // the wing: -2.5 - 0.1
    // Of the pieces that count here the wing is lowest: the body starts at 0.2 and the tyres at
    // 0.6 - 0.3 = 0.3.
    EXPECT_NEAR(computer.bodyBoundsMin[1], 0.1f, 1e-5f);  // the wing: 0.2 - 0.1
    // DEBRIS3's pivot moved to (0.7 x its box centre + 0.3 x its mean) = -0.18 below its
    // place: its lowest vertex is 0.3 - 0.5 = -0.2. DEBRIS2 would reach -0.5.
    EXPECT_NEAR(computer.lowestPoint, -0.2f, 1e-5f);
}

// The extra tyre is stored as an offset from its wheel's tyre after that tyre's pivot has moved.
// The right-rear tyre ends at (-0.7, 0.6, 1.3), so the extra one at (-0.6, 0.4, 1.5) has the
// offset (0.1, -0.2, 0.2). Using the place from the car file instead would give (0.2, 0.1, 0.2).
TEST_F(CarGraphicsTest, TheExtraTyreBelongsToItsWheelAndTheLocalPlayerKeepsHisDisplays)
{
    std::vector<Piece> pieces = Tyres();
    pieces.push_back({"AUXRRTIRE", "small.ymk", {-0.6f, 0.4f, 1.5f}, ""});
    pieces.push_back({"MOTEC", "small.ymk", {}, ""});
    pieces.push_back({"DIRTSCREEN", "small.ymk", {}, ""});
    WriteCar(pieces, "LIGHT=(HL_2_PLR)\n{\nTYPE=(OMNI)\nMOVEABLE=(TRUE)\n}\nLIGHT=(HL_1_PLR)\n{\nTYPE=(OMNI)\nMOVEABLE=(TRUE)\n}\n");
    gPlayerFile[pf::WindscreenDirtBuildup].Set(true);
    // Option 1 is the telling value: it lights the player's beams but leaves other cars dark.
    gPlayerFile[pf::HeadlightEffects].Set(1);
    VehGraphics& car = Load(0, kControllerLocalPlayer);
    ASSERT_NE(car.root, nullptr);
    ASSERT_EQ(car.auxTyreCount, 1);
    EXPECT_EQ(car.auxTyres[0].wheel, 3);
    const float* tyre = car.wheels[3].tyre.position;
    EXPECT_NEAR(car.auxTyres[0].offset[0], -0.6f - tyre[0], 1e-5f);
    EXPECT_NEAR(car.auxTyres[0].offset[1], 0.4f - tyre[1], 1e-5f);
    EXPECT_NEAR(car.auxTyres[0].offset[2], 1.5f - tyre[2], 1e-5f);

    EXPECT_NE(car.motec, nullptr);
    EXPECT_NE(car.dirtScreen, nullptr);
    EXPECT_TRUE(car.motecActive);
    EXPECT_TRUE(DashCollection::IsEnabled());
    EXPECT_EQ(gVidMan.GetTrackScene()->playerCar, car.root);
    // The player's beams keep their light unless the option is 0.
    ASSERT_NE(car.beamPair, nullptr);
    ASSERT_NE(car.beamSingle, nullptr);
    EXPECT_NE(car.beamPair->flags & 0x80u, 0u);
    EXPECT_NE(car.beamSingle->flags & 0x80u, 0u);
    // Release must also undo what the load set outside the car: the dash is switched off, and the
    // scene's playerCar is cleared so that it does not point at a root that is gone.
    car.Release();
    EXPECT_FALSE(DashCollection::IsEnabled());
    EXPECT_EQ(gVidMan.GetTrackScene()->playerCar, nullptr);
}

// Bit 0x80 in a light's flags tells whether it is lit. For a computer's car only option 2 sets it,
// though the beams are found in each case.
TEST_F(CarGraphicsTest, OtherCarsBeamsDependOnTheHeadlightOption)
{
    WriteCar(Tyres(), "LIGHT=(HL_2_AI)\n{\nTYPE=(OMNI)\nMOVEABLE=(TRUE)\n}\nLIGHT=(HL_1_AI)\n{\nTYPE=(OMNI)\nMOVEABLE=(TRUE)\n}\n");
    const struct {
        int option;
        bool lit;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    // Each case loads into its own slot, 1 to 3, after setting its option, so that no result is
    // left over from an earlier load.
    int id = 1;
    for (const auto& c : cases) {
        gPlayerFile[pf::HeadlightEffects].Set(c.option);
        VehGraphics& car = Load(id++);
        ASSERT_NE(car.beamPair, nullptr);
        EXPECT_EQ((car.beamPair->flags & 0x80u) != 0, c.lit) << c.option;
        EXPECT_EQ((car.beamSingle->flags & 0x80u) != 0, c.lit) << c.option;
        EXPECT_EQ(gVidMan.GetTrackScene()->playerCar, nullptr);
    }
}

// A wheel has room for two glow meshes. The search takes the spindle's one first, then walks the
// tyre's list backwards: index 2 fills the second place, and the glow mesh at index 1 is dropped.
TEST_F(CarGraphicsTest, DiscGlowKeepsTheFirstTwoFoundSpindleFirstLastMeshFirst)
{
    std::vector<Piece> pieces = Tyres();
    pieces[0].extra = "MESHFILE=(glow.ymk)\nMESHFILE=(glow.ymk)\n"; // the tyre's meshes: tyre, glow, glow
    pieces.push_back({"LFSPINDLE", "glow.ymk", {0.8f, 0.3f, -1.3f}, ""});
    WriteCar(pieces);
    VehGraphics& car = Load();
    const cubeInstance* tyre = car.wheels[0].tyre.instance;
    const cubeInstance* spindle = car.wheels[0].spindle.instance;
    ASSERT_NE(tyre, nullptr);
    ASSERT_NE(spindle, nullptr);
    ASSERT_EQ(tyre->geometries.GetCount(), 3);
    EXPECT_EQ(car.wheels[0].discGlow[0], spindle->geometries.GetAt(0));
    // The tyre's list is searched from its last mesh: its second glow mesh comes first.
    EXPECT_EQ(car.wheels[0].discGlow[1], tyre->geometries.GetAt(2));
}

// Rank 0 is a mesh whose lodOut is not 0. With lodOut 0 the rank is 2 for a shadow object and 4
// for a plain mesh. An instance's full detail rank is the highest among its meshes: 0 with the
// first alone, 4 once the others are added.
TEST_F(CarGraphicsTest, DetailRanksAndTheFullDetailQueries)
{
    cubeInstance instance(nullptr);
    auto* detailed = new cubeGeometry;
    auto* shadowOnly = new cubeGeometry;
    shadowOnly->lodOut = 0.0f;
    shadowOnly->flags = kGeometryShadowObject;
    auto* plain = new cubeGeometry;
    plain->lodOut = 0.0f;
    const struct {
        cubeGeometry* geometry;
        int rank;
    } cases[] = {{detailed, 0}, {shadowOnly, 2}, {plain, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(GetGeometryDetailRank(c.geometry), c.rank);
    instance.geometries.PushBack(detailed, true);
    EXPECT_EQ(VehGraphics::GetFullDetailRank(&instance), 0);
    // No vertices: the origin, and the lowest double.
    const Vec3 support = VehGraphics::GetSupportPoint(&instance, Vec3(1, 0, 0));
    EXPECT_TRUE(support.IsZero());
    // The search for the maximum starts from the lowest double, and with no vertex to raise it
    // that start value comes back. Callers must not take it for a real squared radius.
    EXPECT_EQ(VehGraphics::GetMaxRadiusSquared(&instance), -1.7976931348623157e308);
    instance.geometries.PushBack(shadowOnly, true);
    instance.geometries.PushBack(plain, true);
    EXPECT_EQ(VehGraphics::GetFullDetailRank(&instance), 4);
}

// The support point is the vertex farthest along a direction: along +z that is (0, 1, 2).
// Downwards the body's vertices give -0.2, -1 and -1, none above the 0 of the origin, so the
// origin is the answer rather than the least bad vertex.
TEST_F(CarGraphicsTest, SupportPointAndRadiusComeFromTheFullDetailMeshes)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    ASSERT_NE(car.root, nullptr);
    const Vec3 ahead = VehGraphics::GetSupportPoint(car.root, Vec3(0, 0, 1));
    EXPECT_NEAR(ahead.z, 2.0f, 1e-6f);
    EXPECT_TRUE(VehGraphics::GetSupportPoint(car.root, Vec3(0, -1, 0)).IsZero()); // nothing below
    EXPECT_NEAR(VehGraphics::GetMaxRadiusSquared(car.root), 1 + 1 + 4, 1e-5);
}

// The load copies four points from the entry under other names: eyepoint to eyeBase, cameraTarget
// to viewPointOffset, mirrorPos to headPoint and steeringWheelAxis to steerAxis. They must be on
// the entry before Load, and the comparison is exact because nothing is computed.
TEST_F(CarGraphicsTest, HeadLeanAndTheEntrysViewPoints)
{
    std::vector<Piece> pieces = Tyres();
    pieces.push_back({"EXTDRIVERHEAD", "small.ymk", {0.3f, 0.9f, -0.2f}, ""});
    WriteCar(pieces);
    VehicleInfo* entry = RaceSetup::GetVehicleAt(0);
    const float eye[3] = {0.1f, 0.8f, -0.3f};
    const float target[3] = {0, 0.5f, 1};
    const float mirror[3] = {0, 0.7f, -0.9f};
    const float axis[3] = {0, 0.3f, 1};
    std::copy(eye, eye + 3, entry->eyepoint);
    std::copy(target, target + 3, entry->cameraTarget);
    std::copy(mirror, mirror + 3, entry->mirrorPos);
    std::copy(axis, axis + 3, entry->steeringWheelAxis);
    VehGraphics& car = Load();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(car.eyeBase[k], eye[k]);
        EXPECT_EQ(car.viewPointOffset[k], target[k]);
        EXPECT_EQ(car.headPoint[k], mirror[k]);
        EXPECT_EQ(car.steerAxis[k], axis[k]);
        EXPECT_EQ(car.eyeRotation[k], 0.0f);
        EXPECT_EQ(car.mirrorNormal[k], 0.0f);
        EXPECT_EQ(car.eyeOffset[k], 0.0f);
    }
    // A lean of 0.5 rolls the head by that same angle and moves it 0.4 towards -x, from 0.3 to
    // -0.1. Height and depth stay as loaded.
    car.SetHeadLean(0.5f);
    const Vec3 p = PositionOf(car.driverHead);
    EXPECT_NEAR(p.x, -0.1f, 1e-6f);
    EXPECT_NEAR(p.y, 0.9f, 1e-6f);
    EXPECT_NEAR(p.z, -0.2f, 1e-6f);
    float angles[3];
    car.driverHead->local.GetAngles(&angles[0], &angles[1], &angles[2]);
    EXPECT_FLOAT_EQ(angles[2], 0.5f);
    EXPECT_EQ(angles[0], 0.0f);
}

// Each scale is applied to the distance as loaded, not to the last scaled one. Going 0.5, 0, 1
// shows it: had the 0 been multiplied into the stored value, the loaded distance could not come
// back at 1.
TEST_F(CarGraphicsTest, DetailScalingKeepsTheLoadedDistances)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    std::vector<cubeGeometry*> meshes;
    std::vector<float> loaded;
    meshes.push_back(car.root->geometries.GetAt(0));
    for (const WheelGraphics& wheel : car.wheels)
        meshes.push_back(wheel.tyre.instance->geometries.GetAt(0));
    for (cubeGeometry* mesh : meshes)
        loaded.push_back(mesh->lodOut);
    // Exact equality holds because each distance is a single product of the loaded value and the
    // scale, with no rounding gathered from earlier scales.
    auto expectScaled = [&](float scale) {
        for (size_t i = 0; i < meshes.size(); ++i)
            EXPECT_EQ(meshes[i]->lodOut, loaded[i] * scale) << scale;
    };
    car.SetLodScale(0.5f);
    expectScaled(0.5f);
    car.SetLodScale(0.0f);
    expectScaled(0.0f);
    car.SetLodScale(1.0f);
    expectScaled(1.0f);
    car.SetLodScale(0.3f);
    car.SetLodScale(-1.0f); // refused
    // A NaN compares false with everything, so a test for negative values alone would let it
    // through and spoil every distance. A refused scale leaves both the meshes and lodScale at
    // 0.3.
    car.SetLodScale(NAN);   // refused
    expectScaled(0.3f);
    EXPECT_EQ(car.lodScale, 0.3f);
    car.Restart(false);
    expectScaled(1.0f);
    EXPECT_EQ(car.lodScale, 1.0f);
}

// Sets state that Restart has to undo, each piece after the load so that the load cannot account
// for the result.
TEST_F(CarGraphicsTest, RestartResetsTheLampsAndReappliesTheViewMode)
{
    std::vector<Piece> pieces = Tyres();
    pieces.push_back({"PITLIGHT", "small.ymk", {}, ""});
    WriteCar(pieces);
    VehGraphics& car = Load();
    // Without this the cockpit mode below would be stored as hidden, since a car whose slot is not
    // shown is hidden in any mode.
    gDynMan.GetSlot(3).SetShown(true);
    car.SetViewMode(VehGraphics::kViewModeCockpit);
    // Changes the body without changing the view mode. Asking for the same mode again normally
    // does nothing, so Restart has to force it for the body to be hidden once more.
    car.root->SetVisibility(1, 1, 1); // something drew the body again
    gPlayerFile[pf::BackfireAnimSpeed].Set(2.0f);
    car.tyresShown = car.driverShown = false;
    car.steeringAnimation->SetSteering(0.7f);
    car.Restart(true);
    EXPECT_EQ(car.backfireDuration, 16.0f);
    // The lowest float is a start time before any real one, and frame -1 stands for no frame
    // chosen.
    EXPECT_EQ(car.backfireStart, -3.4028235e38f);
    EXPECT_EQ(car.backfireFrame, -1);
    EXPECT_EQ(car.warningLampFrame, -1);
    EXPECT_TRUE(car.tyresShown && car.driverShown);
    EXPECT_FALSE(Rendered(car.root)); // the cockpit view again
    EXPECT_EQ(car.steeringAnimation->steering, 0.0f) << "the driver's hands are reset with the car";
    EXPECT_EQ(car.windscreen->restartCount, 1);
}

// Release brings the fields back to the values of an empty car, such as a wheel size of 0.25 and a
// backfire duration of 1, rather than only clearing pointers. The mode is set to cockpit first, so
// that viewMode 0 afterwards is a real change.
TEST_F(CarGraphicsTest, AfterReleaseNothingIsLeftToDoAnything)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    car.SetViewMode(VehGraphics::kViewModeCockpit, true);
    car.Release();
    EXPECT_EQ(car.root, nullptr);
    EXPECT_EQ(car.slot, nullptr);
    EXPECT_EQ(car.steeringAnimation, nullptr);
    EXPECT_EQ(car.windscreen, nullptr);
    EXPECT_EQ(car.viewMode, 0);
    EXPECT_EQ(car.backfireDuration, 1.0f);
    for (const WheelGraphics& wheel : car.wheels) {
        EXPECT_EQ(wheel.wheelSize, 0.25f);
        EXPECT_EQ(wheel.tyre.instance, nullptr);
        EXPECT_EQ(wheel.discGlow[0], nullptr);
    }
    EXPECT_TRUE(TrackMap::GetState().markers.empty());
    // Every operation finds nothing to work on.
    const float p[3] = {1, 2, 3};
    // These calls reach a car without a root, wheels or steering animation. Each has to return
    // without touching them, and none may bring the root back.
    car.SetWheelPose(0, p, 1, 0.1f, 0);
    car.SetWheelSpin(0, 100);
    car.SetHeadLean(0.3f);
    car.SetLodScale(0.5f);
    car.Update();
    car.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_EQ(car.root, nullptr);
}

// ---- View modes ----

class CarViewModeTest : public CarGraphicsTest {
protected:
    // A car with a piece for each rule of the view modes. The added pieces sit at the origin,
    // since only their visibility is looked at. bodyPartFive adds DEBRIS5, the separate body piece
    // on which the TV cockpit view depends. The slot is shown last, or every view mode would turn
    // into hidden.
    VehGraphics& LoadFull(bool bodyPartFive, int id = 3)
    {
        std::vector<Piece> pieces = Tyres();
        for (const char* piece : {"LFSPINDLE", "RFSPINDLE"})
            pieces.push_back({piece, "small.ymk", {}, ""});
        for (const char* piece : {"FWING", "RWING", "COCKPIT", "ARMS", "WHEEL", "SUSPENSION_LF", "SUSPENSION_RF",
                                  "EXTDRIVERHEAD", "EXTDRIVERBODY"})
            pieces.push_back({piece, "small.ymk", {}, ""});
        if (bodyPartFive)
            pieces.push_back({"DEBRIS5", "small.ymk", {}, ""});
        WriteCar(pieces);
        VehGraphics& car = Load(id);
        gDynMan.GetSlot(id).SetShown(true);
        return car;
    }
};

// The root stays visible but is not rendered: its own mesh disappears while the children chosen by
// the mode still show. The options and flags are set before the first forced call, because the
// mode reads them when it is applied and not later.
TEST_F(CarViewModeTest, TheCockpitShowsOnlyWhatTheDriverSees)
{
    VehGraphics& car = LoadFull(true);
    gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(true);
    // Value 2 brings in the rear wing and rear tyres; with 1, further down, they stay hidden.
    gPlayerFile[pf::SelfInCockpitRearview].Set(2);
    car.frontWheelsInCockpit = true;
    // Only the flag is cleared. The tyre must then be hidden, but the spindle it sat on still
    // shows.
    car.wheels[0].tyre.attached = false; // the left-front tyre came off
    car.SetViewMode(VehGraphics::kViewModeCockpit, true);
    int visible = 0, rendered = 0;
    car.root->GetVisibility(&visible, &rendered);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(rendered);
    for (cubeInstance* shown : {car.cockpit, car.arms, car.steeringWheel, car.frontWing.instance, car.rearWing.instance,
                                car.bodyParts[5].instance, car.wheels[0].spindle.instance, car.wheels[1].tyre.instance,
                                car.wheels[2].tyre.instance, car.bodyParts[8].instance})
        EXPECT_TRUE(Rendered(shown)) << shown->GetName();
    EXPECT_FALSE(Rendered(car.wheels[0].tyre.instance));
    EXPECT_FALSE(Rendered(car.driverHead));

    // Without the options the steering wheel and the rear pieces stay hidden.
    gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(false);
    car.SetViewMode(VehGraphics::kViewModeCockpit); // the same mode: nothing changes
    EXPECT_TRUE(Rendered(car.steeringWheel));
    gPlayerFile[pf::SelfInCockpitRearview].Set(1);
    car.frontWheelsInCockpit = false;
    car.driverShown = false;
    // The second argument forces the mode to be applied although it is already set, which is what
    // makes the changed options take effect.
    car.SetViewMode(VehGraphics::kViewModeCockpit, true);
    for (cubeInstance* hidden : {car.steeringWheel, car.rearWing.instance, car.wheels[2].tyre.instance,
                                 car.wheels[1].tyre.instance, car.arms})
        EXPECT_FALSE(Rendered(hidden)) << hidden->GetName();
    EXPECT_TRUE(Rendered(car.cockpit));
}

// When the car has body part 5, that piece is drawn in place of the root's mesh; without it the
// root's own mesh must stay, or no body would be left. Each variant gets its own slot, 3 and then
// 4.
TEST_F(CarViewModeTest, TheTvCockpitKeepsTheBodyWithoutItsSeparatePiece)
{
    int id = 3;
    for (bool partFive : {false, true}) {
        VehGraphics& car = LoadFull(partFive, id++);
        car.SetViewMode(VehGraphics::kViewModeTvCockpit, true);
        int visible = 0, rendered = 0;
        car.root->GetVisibility(&visible, &rendered);
        EXPECT_TRUE(visible);
        EXPECT_EQ(rendered != 0, !partFive) << partFive;
        // The cockpit is there but not drawn; the body piece shows when the car has it.
        car.cockpit->GetVisibility(&visible, &rendered);
        EXPECT_TRUE(visible && !rendered);
        if (partFive) {
            EXPECT_TRUE(Rendered(car.bodyParts[5].instance));
        }
    }
}

// A cockpit request for a car whose slot is not shown is stored as kViewModeHidden, not as the
// mode asked for. Showing the slot again does not bring the car back by itself: the mode has to be
// set again.
TEST_F(CarViewModeTest, ACarOutOfTheWorldIsHiddenAndTheOutsideViewShowsAll)
{
    VehGraphics& car = LoadFull(false);
    gDynMan.GetSlot(3).SetShown(false);
    car.SetViewMode(VehGraphics::kViewModeCockpit, true);
    EXPECT_EQ(car.viewMode, VehGraphics::kViewModeHidden);
    EXPECT_FALSE(Rendered(car.root));
    EXPECT_FALSE(Rendered(car.cockpit));

    gDynMan.GetSlot(3).SetShown(true);
    gPlayerFile[pf::Shadows].Set(2);
    car.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_TRUE(Rendered(car.root));
    EXPECT_TRUE(Rendered(car.wheels[0].tyre.instance));
    EXPECT_FALSE(Rendered(car.cockpit));
    EXPECT_FALSE(Rendered(car.steeringWheel));
    // tyresShown takes away the tyres; driverShown takes away the head, the body and the arms
    // together.
    car.tyresShown = false;
    car.driverShown = false;
    car.SetViewMode(VehGraphics::kViewModeExternal, true);
    for (cubeInstance* hidden : {car.wheels[3].tyre.instance, car.driverHead, car.driverBody, car.arms})
        EXPECT_FALSE(Rendered(hidden)) << hidden->GetName();
}

// A car counts as damaged as soon as one wheel or the front wing is off, judged by the attached
// flags. The arms stand in as the activation instance because the outside view would otherwise
// show them, so their being hidden is the work of this rule.
TEST_F(CarViewModeTest, DamageChoosesWhichActivationInstanceGoes)
{
    VehGraphics& car = LoadFull(false);
    car.activateInstance = car.arms;
    car.deactivateInstance = nullptr;
    EXPECT_FALSE(car.IsDamaged());
    car.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_FALSE(Rendered(car.arms)); // undamaged: "ActivateInstance" hidden
    car.frontWing.attached = false;
    EXPECT_TRUE(car.IsDamaged());
    car.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_TRUE(Rendered(car.arms)); // no "DeactivateInstance": left as the root left it
    car.frontWing.attached = true;
    car.wheels[2].tyre.attached = false;
    EXPECT_TRUE(car.IsDamaged());
}

// The sound follows the camera's view kind, not the mode passed to SetViewMode: the call is the
// same in each case, yet kinds 2, 5, 8 and 9 count as inside and 3 and 6 as outside.
TEST_F(CarViewModeTest, TheViewedCarSwitchesItsSoundWithTheViewKind)
{
    VehGraphics& car = LoadFull(false);
    VehicleSoundSet& sounds = gDynMan.GetSlot(3).GetVehicle().GetSounds();
    gDynMan.SetViewedVehicle(3);
    const struct {
        int kind;
        bool inside;
    } cases[] = {{2, true}, {3, false}, {5, true}, {8, true}, {9, true}, {6, false}};
    for (const auto& c : cases) {
        CamMan::viewKind = c.kind;
        CamMan::activeManager = nullptr;
        car.SetViewMode(VehGraphics::kViewModeExternal, true);
        EXPECT_EQ(sounds.insideView, c.inside) << c.kind;
    }
    sounds.insideView = true;
    // The view kind is still 6 from the last case, which would turn insideView off. The flag holds
    // that back while the game is in another mode, so the true set above survives.
    gGame.SetModeSixFlag(true); // not in game mode 6: the sound stays
    car.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_TRUE(sounds.insideView);
    gGame.SetModeSixFlag(false);
}

// ---- The frame ----

TEST_F(CarGraphicsTest, WheelSpinChoosesTheTyreFramesAtItsThresholds)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    // The limits are 16 and 64, both belonging to the higher state, and the sign is ignored: -63.9
    // is state 1 and -200 is state 2. The last case shows that a stopped wheel drops straight back
    // to 0.
    const struct {
        float speed;
        int state;
    } cases[] = {{15.99f, 0}, {16.0f, 1}, {-63.9f, 1}, {64.0f, 2}, {-200.0f, 2}, {0.0f, 0}};
    for (const auto& c : cases) {
        car.SetWheelSpin(1, c.speed);
        EXPECT_EQ(car.wheels[1].spinState, c.state) << c.speed;
    }
    // Changing the compound sets the spin state of all four wheels to -1, which no speed gives, so
    // the next SetWheelSpin has to choose the tyre's frames afresh.
    car.SetTyreCompound(6, 1);
    EXPECT_EQ(car.tyreKind[1], 1);
    for (const WheelGraphics& wheel : car.wheels)
        EXPECT_EQ(wheel.spinState, -1);
    car.SetTyreCompound(4, 2);
    EXPECT_EQ(car.tyreKind[2], 0);
}

TEST_F(CarGraphicsTest, WheelPoseTurnsTheTyreAboutTheSpindlesAxle)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    car.refOffset[0] = 0.1f;
    car.refOffset[1] = 0.2f;
    const float p[3] = {1.0f, 0.5f, -1.0f};
    car.SetWheelPose(2, p, 0.7f, 0.2f, -0.05f);
    const WheelGraphics& wheel = car.wheels[2];
    EXPECT_NEAR(wheel.tyre.position[0], 0.9f, 1e-6f);
    EXPECT_NEAR(wheel.spindle.position[1], 0.3f, 1e-6f);
    const Matrix33 spindle = Matrix33FromTwoAngles(0.2f, -0.05f);
    Matrix33 tyre = spindle;
    Vec3 euler;
    tyre.RotateLocalX(0.7f, euler);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(wheel.spindle.orientation[i][j], spindle.m[i][j], 1e-6f);
            EXPECT_NEAR(wheel.tyre.orientation[i][j], tyre.m[i][j], 1e-6f);
        }
    EXPECT_NEAR(wheel.tyre.angles[0], euler.x, 1e-6f);
    // The frame puts the tyre where its record says, once the car is drawn.
    car.Update();
    // Update alone leaves the parts waiting; this call moves the tyre's instance to its record, as
    // drawing the car would.
    car.PoseDrawnParts();
    EXPECT_NEAR(PositionOf(wheel.tyre.instance).x, 0.9f, 1e-6f);
}

// A wheel's height and spin turn the tyre's matrix at once, but its angles, which only the
// posing reads, are worked out when the car is drawn: they then match the matrix, as
// SetWheelPose's eager ones do, and stay worked out until the wheel turns again.
TEST_F(CarGraphicsTest, WheelHeightTurnsTheTyreNowAndLeavesItsAnglesToThePosing)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    const float p[3] = {0.8f, 0.3f, -1.3f};
    // Starts the wheel with a steering offset of 0.3, to which the height call below adds -0.1,
    // giving 0.2.
    car.SetWheelPose(1, p, 0.0f, 0.3f, 0.02f);
    const WheelGraphics& wheel = car.wheels[1];
    // A copy, because the record's own array changes later and comparing it with itself would
    // prove nothing.
    const std::vector<float> poseAngles(wheel.tyre.angles, wheel.tyre.angles + 3);
    car.SetWheelHeight(1, 0.45f, 1.1f, -0.1f);
    EXPECT_TRUE(wheel.tyre.anglesPending);
    EXPECT_EQ(std::vector<float>(wheel.tyre.angles, wheel.tyre.angles + 3), poseAngles);

    // The spindle steered by the offset plus the height's delta, the tyre turned about it.
    EXPECT_NEAR(wheel.spindle.angles[1], 0.2f, 1e-6f);
    Matrix33 tyre;
    // Starts from the spindle's stored matrix instead of rebuilding it, so that the same turn
    // gives the same bits and the tyre can be compared exactly.
    std::memcpy(tyre.m, wheel.spindle.orientation, sizeof tyre.m);
    Vec3 euler;
    tyre.RotateLocalX(1.1f, euler);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(wheel.tyre.orientation[i][j], tyre.m[i][j]) << i << j;

    car.Update();
    car.PoseDrawnParts();
    EXPECT_FALSE(wheel.tyre.anglesPending);
    float posed[3];
    wheel.tyre.instance->local.GetAngles(&posed[0], &posed[1], &posed[2]);
    const float expected[3] = {euler.x, euler.y, euler.z};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(wheel.tyre.angles[k], expected[k]) << k;
        EXPECT_NEAR(posed[k], expected[k], 1e-6f) << k;
    }
}

// A suspension arm rolls by the angle whose tangent is its wheel's rise over the arm's
// width, and its inner end rises by that slope times its distance from the car's middle.
TEST_F(CarGraphicsTest, ASuspensionArmRollsByTheSlopeOfItsWheelsRise)
{
    // An arm 0.2 wide, drawn at every distance (the arms are taken from such meshes).
    assetwriter::YmkMesh armMesh = scene_testing::PointsMesh("ARM", {{{-0.1f, -0.05f, 0}, {0.1f, 0.05f, 0}, {0, 0, 0.1f}}});
    // With lodOut 0 and no shadow flag this mesh has detail rank 4, where the other test meshes
    // have a distance and rank 0.
    armMesh.lodOut = 0.0f;
    Mesh("arm.ymk", armMesh);
    std::vector<Piece> pieces = Tyres();
    for (const char* arm : {"SUSPENSION_LF", "SUSPENSION_RF", "SUSPENSION_LR", "SUSPENSION_RR"})
        pieces.push_back({arm, "arm.ymk", {0.5f, 0.3f, -1.3f}, ""});
    WriteCar(pieces);
    VehGraphics& car = Load();
    gDynMan.SetViewedVehicle(3);
    gPlayerFile[pf::PlayerDetail].Set(1);
    car.viewMode = VehGraphics::kViewModeExternal;
    kovCam::kovLocalCam camera; // at the car's reference point: close enough to see it bend
    CamMan::cameraOverride = &camera;
    WheelGraphics& wheel = car.wheels[0];
    ASSERT_NE(wheel.suspensionArm, nullptr);
    ASSERT_NEAR(wheel.armWidth, 0.2f, 1e-6f);
    // Points into the arm's live matrix, so it shows the new values after each Update without
    // being fetched again. Elements 0 and 1 hold the cosine and sine of the roll, and 13 the
    // height.
    const float* m = wheel.suspensionArm->local.matrix;
    for (float slope : {1.0f, -0.5f, 3.0f}) {
        SCOPED_TRACE(slope);
        float pose[3];
        // The record is relative to refOffset while SetWheelPose expects the point before that is
        // taken off, so it is added back. Each pass starts where the last one left the wheel: with
        // an arm width of 0.2 the rises are 0.2, -0.1 and 0.6, and the expected angle uses that
        // pass's rise alone.
        for (int k = 0; k < 3; ++k)
            pose[k] = wheel.tyre.position[k] + car.refOffset[k];
        pose[1] += slope * wheel.armWidth;
        const float height = m[13];
        car.SetWheelPose(0, pose, 0.0f, 0.0f, 0.0f);
        car.Update();
        const float angle = std::atan(slope);
        EXPECT_NEAR(m[0], std::cos(angle), 1e-5f);
        EXPECT_NEAR(m[1], std::sin(angle), 1e-5f);
        EXPECT_NEAR(m[13] - height, slope * wheel.armInnerX, 1e-5f);
    }
    // The camera is local to this test, so the pointer must not outlive it.
    CamMan::cameraOverride = nullptr;
}

// Follows three inputs into what is drawn. The steering axis is plain z, so the wheel's whole turn
// appears in the third angle.
TEST_F(CarGraphicsTest, GlowSteeringWheelAndTheComputersSteering)
{
    std::vector<Piece> pieces = Tyres();
    pieces.push_back({"LFSPINDLE", "glow.ymk", {0.8f, 0.3f, -1.3f}, ""});
    pieces.push_back({"WHEEL", "small.ymk", {}, ""});
    WriteCar(pieces);
    VehicleInfo* entry = RaceSetup::GetVehicleAt(0);
    const float axis[3] = {0, 0, 1};
    std::copy(axis, axis + 3, entry->steeringWheelAxis);
    VehGraphics& car = Load(3, kControllerComputer);
    gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(true);
    car.wheels[0].glowLevel = 0.5f;
    // The computer's hands follow the mean of its last six inputs.
    const float inputs[] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    // Six calls fill the whole history, so nothing from before counts: (1 + 1 + 1 + 0 + 0 + 0) / 6
    // = 0.5. Taking just the last input would give 0.
    for (float x : inputs)
        car.SetSteerInput(x);
    EXPECT_FLOAT_EQ(car.steerInput, 0.5f);
    car.Update();
    car.PoseDrawnParts();
    uint32_t colour = 0;
    car.wheels[0].discGlow[0]->GetVertexColor(0, &colour);
    // The glow goes into the top byte, the alpha, and leaves the colour white. Level 0.5 gives
    // 0x7F, which is 127; level 1 gives 0xFE, which is 254, in the drawing test below.
    EXPECT_EQ(colour, 0x7FFFFFFFu);
    float angles[3];
    car.steeringWheel->local.GetAngles(&angles[0], &angles[1], &angles[2]);
    EXPECT_NEAR(angles[2], 1.0471976f, 1e-5f);
    EXPECT_EQ(car.steeringAnimation->steering, 0.5f);
}

// Update only marks the parts as waiting; the scene does the posing when a view is about to draw
// the car. The posed count and the pending flag tell the two apart.
TEST_F(CarGraphicsTest, OnlyACarThatAViewDrawsHasItsPartsPosedAndThenBeforeItIsDrawn)
{
    std::vector<Piece> pieces = Tyres();
    pieces.push_back({"LFSPINDLE", "glow.ymk", {0.8f, 0.3f, -1.3f}, ""});
    pieces.push_back({"WHEEL", "small.ymk", {}, ""});
    WriteCar(pieces);
    VehGraphics& car = Load();
    gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(true);
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeView* view = nullptr;
    ASSERT_EQ(scene->CreateView(&view, "LOOKING", 0), 0);
    view->flags &= ~(kViewChildrenFirst | kViewChildrenAfter);
    view->SetActive(true);
    view->SetClipPlanes(1.0f, 1000.0f);
    view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, kViewportFractions);
    view->SetPoseOffset(0, 0, 0, 0, 0, 0); // at the origin, looking along +z

    // The car 500 m behind the camera, a wheel raised, its disc glowing and the wheel
    // turned: the frame leaves all of that to the drawing, and the drawing sees no car.
    const Matrix33 identity;
    const float flat[3] = {0, 0, 0};
    // Inside the 1000 of the far plane but on the wrong side, so it is the direction that keeps
    // the car out of view, not the distance.
    const float behind[3] = {0, 0, -500};
    car.SetPose(behind, flat, identity.m);
    const float raised[3] = {0.8f, 0.45f, -1.3f};
    car.SetWheelPose(0, raised, 0.0f, 0.0f, 0.0f);
    car.wheels[0].glowLevel = 1.0f;
    car.steerInput = 1.0f;
    const Vec3 rest = PositionOf(car.wheels[0].tyre.instance);
    const float* record = car.wheels[0].tyre.position;
    const Vec3 raisedRecord(record[0], record[1], record[2]);
    // Guards the check that follows: if the raised record lay where the tyre already stands, an
    // unmoved instance would prove nothing.
    ASSERT_GT((raisedRecord - rest).Length(), 0.1f);
    // Counts are compared with this one because loading may already have posed the parts.
    const int64_t posedAtLoad = car.GetPartsPosedCount();
    for (int frame = 0; frame < 3; ++frame) {
        car.Update();
        scene->Render(0);
    }
    EXPECT_EQ(car.GetPartsPosedCount(), posedAtLoad);
    // The work is put off, not dropped: three unseen frames leave it waiting for the first frame
    // that sees the car.
    EXPECT_TRUE(car.ArePartsPosePending());
    EXPECT_NEAR((PositionOf(car.wheels[0].tyre.instance) - rest).Length(), 0.0f, 1e-6f);

    // In front of the camera the same frame draws it right: the tyre where its record
    // says, the disc's colour and the steering wheel's turn, posed once for the frame.
    const float ahead[3] = {0, 0, 30};
    car.SetPose(ahead, flat, identity.m);
    car.Update();
    scene->Render(0);
    EXPECT_EQ(car.GetPartsPosedCount(), posedAtLoad + 1);
    EXPECT_FALSE(car.ArePartsPosePending());
    EXPECT_NEAR((PositionOf(car.wheels[0].tyre.instance) - raisedRecord).Length(), 0.0f, 1e-6f);
    EXPECT_NEAR(car.wheels[0].tyre.instance->worldCentre[2], 30.0f + raisedRecord.z, 0.5f);
    uint32_t colour = 0;
    car.wheels[0].discGlow[0]->GetVertexColor(0, &colour);
    EXPECT_EQ(colour, 0xFEFFFFFFu);
    float angles[3];
    car.steeringWheel->local.GetAngles(&angles[0], &angles[1], &angles[2]);
    EXPECT_NE(angles[0] + angles[1] + angles[2], 0.0f);
    // A second view in the same frame finds nothing left to do.
    car.PoseDrawnParts();
    EXPECT_EQ(car.GetPartsPosedCount(), posedAtLoad + 1);
}

TEST_F(CarGraphicsTest, TheFramePosesTheRootFirst)
{
    WriteCar(Tyres());
    VehGraphics& car = Load();
    const float position[3] = {10, 1, -20};
    const float angles[3] = {0, 0.5f, 0};
    // SetPose takes the turn both as angles and as a matrix. The two must describe the same
    // rotation, here 0.5 about y.
    const Matrix33 m = Matrix33FromEuler(Vec3(0, 0.5f, 0));
    car.SetPose(position, angles, m.m);
    car.Update();
    const Vec3 p = PositionOf(car.root);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.z, -20.0f, 1e-5f);
}

// The fade is worked out in the ghost's Update from its distance to the viewed car, so both cars
// are posed first. isGhost is what the test sets; ghosted is what Update makes of it, and the
// viewed car stays unghosted.
TEST_F(CarGraphicsTest, GhostsFadeWithDistanceFromTheViewedCar)
{
    WriteCar(Tyres(), "LIGHT=(SUN)\n{\nTYPE=(DIRECTIONAL)\n}\n");
    VehGraphics& viewed = Load(1);
    VehGraphics& ghost = Load(2);
    gDynMan.GetSlot(1).SetShown(true);
    gDynMan.GetSlot(2).SetShown(true);
    gDynMan.SetViewedVehicle(1);
    ghost.isGhost = true;
    const float origin[3] = {0, 0, 0};
    const float away[3] = {55.55f, 0, 0};
    const float flat[3] = {0, 0, 0};
    const Matrix33 identity;
    viewed.SetPose(origin, flat, identity.m);
    ghost.SetPose(away, flat, identity.m);
    ghost.Update();
    EXPECT_TRUE(ghost.ghosted);
    cubeMaterial* material = ghost.root->geometries.GetAt(0)->groups[0].material;
    ASSERT_NE(material, nullptr);
    // Half of the 0.9 reached once the distances are closed up below. The tolerance is one step of
    // an 8-bit alpha.
    EXPECT_NEAR(material->Color(2).alpha, 0.45f, 1.0f / 255.0f);
    cubeScene* scene = gVidMan.GetTrackScene();
    ASSERT_GT(scene->LightList(kLightDirectional).GetCount(), 0);
    EXPECT_EQ(scene->LightList(kLightDirectional).GetAt(0)->flags & 0xF00u, 0xF00u);
    viewed.Update();
    EXPECT_FALSE(viewed.ghosted);

    // The player's distances may leave no room in between: no division by 0.
    gPlayerFile[pf::GhostMinAlphaDistance].Set(30.0f);
    gPlayerFile[pf::GhostMaxAlphaDistance].Set(30.0f);
    // With both limits at 30, a ghost 55.55 away lies beyond them and takes the far value, 0.9.
    // The limits are read again on each Update, so no reload is needed.
    ghost.Update();
    EXPECT_NEAR(material->Color(2).alpha, 0.9f, 1.0f / 255.0f);
}

// ---- Pieces that come off and go back on, part states, snapshot and packed state ----

// A car with its four tyres, a spindle, both wings and body parts 2 and 4.
std::vector<Piece> PartsCar()
{
    // The tyres come first in wheel order. The left-rear wheel is the one with a spindle, so the
    // tests that take a wheel off and put it on use wheel 2 and can watch both pieces.
    std::vector<Piece> pieces = {{"LFTIRE", "tyre.ymk", {0.8f, 0.3f, -1.3f}, ""},
                                 {"RFTIRE", "tyre.ymk", {-0.8f, 0.3f, -1.3f}, ""},
                                 {"LRTIRE", "tyre.ymk", {0.8f, 0.3f, 1.3f}, ""},
                                 {"RRTIRE", "tyre.ymk", {-0.8f, 0.3f, 1.3f}, ""},
                                 {"LRSPINDLE", "small.ymk", {0.8f, 0.3f, 1.3f}, ""},
                                 {"FWING", "small.ymk", {0, 0.2f, -2.5f}, ""},
                                 {"RWING", "small.ymk", {0, 0.8f, 2.0f}, ""},
                                 {"DEBRIS2", "small.ymk", {0, 0.5f, 0}, ""},
                                 {"DEBRIS4", "small.ymk", {0, 0.5f, 1.0f}, ""}};
    return pieces;
}

// A wheel that is off has no parent and stands at the lowest float in y, while its spindle stays
// on the car but is hidden. AttachAll reverses this and puts the tyre back at the height it had
// before.
TEST_F(CarGraphicsTest, ADetachedWheelLeavesTheCarBelowTheTrackAndComesBackAtItsPose)
{
    WriteCar(PartsCar());
    VehGraphics& car = Load();
    WheelGraphics& wheel = car.wheels[2];
    ASSERT_NE(wheel.spindle.instance, nullptr);
    const Vec3 rest = PositionOf(wheel.tyre.instance);
    // Fast enough for spin state 2, so the 0 checked after the detachment shows that the state was
    // reset.
    car.SetWheelSpin(2, 1000.0f);
    car.DetachWheel(2, false);
    EXPECT_FALSE(wheel.tyre.attached);
    EXPECT_EQ(wheel.tyre.instance->parent, nullptr);
    EXPECT_EQ(PositionOf(wheel.tyre.instance).y, -3.4028235e38f);
    EXPECT_EQ(wheel.spinState, 0);
    EXPECT_FALSE(Rendered(wheel.spindle.instance));
    EXPECT_TRUE(car.GetPartState(2));
    EXPECT_TRUE(car.IsDamaged());

    car.AttachAll();
    EXPECT_TRUE(wheel.tyre.attached);
    EXPECT_EQ(wheel.tyre.instance->parent, car.root);
    EXPECT_EQ(PositionOf(wheel.tyre.instance).y, rest.y);
    EXPECT_FALSE(car.GetPartState(2));
}

// The attached flag is tested before anything else. A second attach would otherwise show the
// hidden wing, and a second detach would move it away from the (1, 2, 3) given here; the refused
// detach returns 0.
TEST_F(CarGraphicsTest, DetachingADetachedPieceOrAttachingAnAttachedOneDoesNothing)
{
    WriteCar(PartsCar());
    VehGraphics& car = Load();
    PartRecord& wing = car.frontWing;
    // The view mode hides a piece it does not show; a piece left alone keeps what the test
    // set on it.
    wing.instance->SetVisibility(0, 0, 0);
    car.AttachPart(wing);
    EXPECT_FALSE(Rendered(wing.instance));
    car.DetachPart(wing, false);
    EXPECT_FALSE(wing.attached);
    wing.instance->SetPosition(1.0f, 2.0f, 3.0f);
    const bool shown = Rendered(wing.instance);
    EXPECT_EQ(car.DetachPart(wing, true), 0);
    EXPECT_EQ(PositionOf(wing.instance).y, 2.0f);
    EXPECT_EQ(Rendered(wing.instance), shown);
}

// State i is true when the piece is off: 0 to 3 are the wheels, 4 the front wing, and 6 + n is
// body part n. IsPartStateOn asks the reverse, whether the piece is on. partStates is a copy that
// follows the pieces only when StorePartStates is called.
TEST_F(CarGraphicsTest, PartStatesFollowThePiecesAndSetThemTheSameWay)
{
    WriteCar(PartsCar());
    VehGraphics& car = Load();
    // The last valid index is 17; 18 must be ignored rather than written past the array.
    car.SetPartState(18, true); // nothing beyond the 18
    car.StorePartStates();
    for (int i = 0; i < VehGraphics::kPartStates; ++i)
        EXPECT_EQ(car.partStates[i], 0) << i;
    car.SetPartState(2, true);
    EXPECT_FALSE(car.wheels[2].tyre.attached);
    EXPECT_EQ(PositionOf(car.wheels[2].tyre.instance).y, -3.4028235e38f);
    car.SetPartState(2, false);
    EXPECT_TRUE(car.wheels[2].tyre.attached);
    car.SetPartState(4, true);
    EXPECT_FALSE(car.IsFrontWingOn());
    car.SetPartState(6 + 2, true);
    EXPECT_FALSE(car.IsBodyPartOn(2));
    EXPECT_FALSE(car.IsPartStateOn(6 + 2));
    // A body part the car never had cannot be taken off and reports false, unlike a missing tyre,
    // which counts as off.
    car.SetPartState(6 + 3, true); // no such part on this car
    EXPECT_FALSE(car.GetPartState(6 + 3));
    car.StorePartStates();
    const int32_t expected[VehGraphics::kPartStates] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < VehGraphics::kPartStates; ++i)
        EXPECT_EQ(car.partStates[i], expected[i]) << i;
}

// A car loaded without tyre meshes reports its wheels off; applying state 0 puts the
// wheels' flags back and shows the spindles, and state 1 takes them off again, so that a
// car drawn without meshes follows its wheels by their flags.
TEST_F(CarGraphicsTest, ACarWithoutTyreMeshesFollowsItsWheelsByTheirFlags)
{
    WriteCar({{"LFSPINDLE", "small.ymk", {0.8f, 0.3f, -1.3f}, ""}});
    VehGraphics& car = Load();
    cubeInstance* spindle = car.wheels[0].spindle.instance;
    ASSERT_NE(spindle, nullptr);
    // Hidden by hand, so that the spindle showing afterwards is the doing of SetPartState.
    spindle->SetVisibility(0, 0, 0);
    for (int w = 0; w < 4; ++w)
        EXPECT_TRUE(car.GetPartState(w)) << w;
    car.SetPartState(0, false);
    EXPECT_TRUE(car.wheels[0].tyre.attached);
    EXPECT_FALSE(car.GetPartState(0));
    EXPECT_TRUE(Rendered(spindle));
    EXPECT_EQ(spindle->parent, car.root);
    car.SetPartState(0, true);
    EXPECT_FALSE(car.wheels[0].tyre.attached);
    EXPECT_FALSE(Rendered(spindle));
}

// The layout is fixed: 18 part states of 4 bytes fill the first 72, damage sets of 724 bytes
// follow, each starting with its event count, and the last byte holds the headlights. 10933 - 72 -
// 1 leaves room for 15 such sets.
TEST_F(CarGraphicsTest, TheSnapshotKeepsPartStatesDamageEventsAndTheHeadlights)
{
    WriteCar(PartsCar());
    VehGraphics& car = Load();
    car.DetachBodyPart(2, false);
    car.headlightsOn = true;
    car.damageSets[1].eventCount = 3;
    car.damageSets[1].events[2].force[1] = 7.0f;
    std::vector<uint8_t> saved(VehGraphics::kSnapshotSize);
    ASSERT_EQ(VehGraphics::kSnapshotSize, 10933);
    car.SaveSnapshot(saved.data());
    // State 8 is 6 + 2, the body part taken off above, at byte 32.
    EXPECT_EQ(le::GetInt32(saved.data() + 4 * 8), 1);
    EXPECT_EQ(le::GetInt32(saved.data() + 72 + 724), 3);
    EXPECT_EQ(saved[10932], 1);

    Slot& other = gDynMan.GetSlot(5);
    VehGraphics& fresh = Load(5);
    ASSERT_TRUE(fresh.IsBodyPartOn(2));
    // Counts from a broken file are held to 0..20.
    std::vector<uint8_t> broken = saved;
    // Breaks the counts of sets 0 and 2 and leaves set 1 whole. 99 is brought down to 20 and -4 up
    // to 0, while the 3 events between them must come through unchanged. Unchecked, such a count
    // would run past the 20 events a set holds.
    le::PutInt32(broken.data() + 72, 99);
    le::PutInt32(broken.data() + 72 + 2 * 724, -4);
    fresh.RestoreSnapshot(broken.data());
    EXPECT_FALSE(fresh.IsBodyPartOn(2));
    EXPECT_TRUE(fresh.IsBodyPartOn(4));
    EXPECT_TRUE(fresh.headlightsOn);
    EXPECT_EQ(fresh.damageSets[1].eventCount, 3);
    EXPECT_EQ(fresh.damageSets[1].events[2].force[1], 7.0f);
    EXPECT_EQ(fresh.damageSets[0].eventCount, 20);
    EXPECT_EQ(fresh.damageSets[2].eventCount, 0);
    (void)other;
}

// Values from 0 to 1 are packed into 4 bits each by rounding their product with 15: 0.5 gives 8
// and 1.0 gives 15, so wheel 0 packs to 0x8F. The glow levels 0.2, 1, 0 and 0 give 3, F, 0 and 0,
// with wheel 0 again at the top.
TEST_F(CarGraphicsTest, ThePackedStateCarriesDisplayGlowBodyAndTheLastContactPoint)
{
    WriteCar(PartsCar());
    VehGraphics& car = Load();
    const uint8_t* none = car.PackState();
    for (int i = 7; i < VehGraphics::kPackedStateSize; ++i)
        EXPECT_EQ(none[i], 0) << i;
    car.wheels[0].vehicleValues[0] = 0.5f;
    car.wheels[0].vehicleValues[1] = 1.0f;
    car.wheels[0].glowLevel = 0.2f;
    car.wheels[1].glowLevel = 1.0f;
    const float body[4] = {0.5f, 0.0f, 1.0f, 0.5f};
    std::copy(body, body + 4, car.bodyValues);
    car.contactPoints[0].kind = 2;
    car.contactPoints[24].kind = 20;
    car.contactPoints[24].strength = 3;
    const float vector[3] = {-2.5f, 511.0f, 0.0078125f};
    std::copy(vector, vector + 3, car.contactPoints[24].vector);
    const uint8_t* p = car.PackState();
    EXPECT_EQ(le::GetUInt32(p) >> 24, 0x8Fu); // wheel 0 in the top byte
    EXPECT_EQ(static_cast<uint16_t>(le::GetInt16(p + 4)), 0x3F00u);
    EXPECT_EQ(p[6], 114);
    EXPECT_EQ(p[7], 0xF3);
    // One bit for each contact point whose kind is set, here 0 and 24. The vector that follows is
    // that of point 24, the last one set.
    EXPECT_EQ(le::GetUInt32(p + 8), (1u << 0) | (1u << 24));
    // Each component is stored in 64ths: -2.5 becomes -160 and 511 becomes 32704. 0.0078125 is
    // half a 64th and comes out as 0.
    EXPECT_EQ(le::GetInt16(p + 12), -160);
    EXPECT_EQ(le::GetInt16(p + 14), 32704);
    EXPECT_EQ(le::GetInt16(p + 16), 0);
    car.contactPoints[24].vector[0] = 600.0f;
    // 600 x 64 = 38400 does not fit 16 bits and is held at 32767; wrapping round would turn it
    // negative and reverse the direction.
    EXPECT_EQ(le::GetInt16(car.PackState() + 12), 32767);
}

TEST_F(CarGraphicsTest, TheDamageFilesNamesFindTheRadiatorCoverAndTheActivationInstances)
{
    std::vector<Piece> pieces = PartsCar();
    pieces.push_back({"BADGE", "small.ymk", {0, 0, 0}, ""});
    pieces.push_back({"BADGE", "small.ymk", {0, 0.1f, 0}, ""});
    WriteCar(pieces);
    VehGraphics& car = Load();
    car.SetRadiatorCover("debris4");
    // The name matches whatever its case. What is kept is the address of the part's attached flag,
    // not the part's state at that moment, so the cover follows the piece when it comes off. An
    // unknown name clears the earlier pointer.
    EXPECT_EQ(car.radiatorCover, &car.bodyParts[4].attached);
    car.SetRadiatorCover("NOSUCH");
    EXPECT_EQ(car.radiatorCover, nullptr);
    car.FindActivationInstances("badge", "");
    ASSERT_NE(car.deactivateInstance, nullptr);
    EXPECT_EQ(car.activateInstance, nullptr);
    // Walks the children forwards and overwrites the match each time, which leaves the later of
    // the two BADGE pieces: that is the one the search is expected to choose.
    cubeInstance* last = nullptr;
    for (int c = 0; c < car.root->children.GetCount(); ++c)
        if (std::string(car.root->children.GetAt(c)->GetName()) == "BADGE")
            last = car.root->children.GetAt(c);
    EXPECT_EQ(car.deactivateInstance, last);
}

} // namespace
