// The track scene: the scene file with its views, its light and its instances, the meshes
// of the ground, the walls, the fence and the timing lines, their textures, and the
// archive that the scene file names. Every mesh and texture is also written loose in the
// track folder, where the file locator finds it; the archive holds the same files, in
// directory order.
//
// Timing lines are invisible upright quads across the road (or the pit lane). Their face
// points back along the lap, so a car driving the lap crosses them from the front, which
// is the only crossing the collision test reports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "Content.h"
#include "Infield.h"
#include "Meshes.h"
#include "assetwriter/ImageWriter.h"
#include "assetwriter/MasWriter.h"
#include "assetwriter/WriteError.h"
#include "assetwriter/YmkWriter.h"

namespace contentgen {

namespace {

constexpr double kTimingLineHeight = 4.0;

constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};

// The wet road over the main straight: from this far behind the finish line, this long,
// in rows this far apart, and this high over the road.
constexpr double kWetBehind = 150.0;
constexpr double kWetLength = 250.0;
constexpr double kWetStep = 5.0;
constexpr double kWetLift = 0.03;
// A material's blending flag and the blend factors of the material file.
constexpr uint32_t kBlendedMaterial = 0x20;
constexpr int32_t kBlendOne = 2;
constexpr int32_t kBlendSourceAlpha = 5;

// A closed band round the lap: a row of two vertices at every track waypoint, made by
// makeRow from the waypoint's line point, joined to the next row; the last row joins the
// first. The quads are wound as given by their corners' order: previous row's first,
// this row's first, this row's second, previous row's second.
void Ring(MeshBuild& mesh, const Circuit& circuit, const PathLayout& layout,
          const std::function<void(const LinePoint&, int row[2])>& makeRow)
{
    int first[2] = {-1, -1}, last[2] = {-1, -1};
    for (int i = 0; i <= layout.trackNodes; ++i) {
        int row[2] = {first[0], first[1]};
        if (i < layout.trackNodes)
            makeRow(circuit.At(layout.step * i), row);
        if (i == 0)
            first[0] = row[0], first[1] = row[1];
        else
            mesh.Quad(last[0], row[0], row[1], last[1]);
        last[0] = row[0], last[1] = row[1];
    }
}

// A strip along the lap between two offsets to the right of the centre line, lowered.
void Strip(MeshBuild& mesh, const Circuit& circuit, const PathLayout& layout, double from, double to, double drop)
{
    Ring(mesh, circuit, layout, [&](const LinePoint& p, int row[2]) {
        const Point right = RightOf(p.direction);
        for (int k = 0; k < 2; ++k) {
            const double side = k == 0 ? from : to;
            row[k] = mesh.Vertex(p.position.x + right.x * side, p.position.y - drop, p.position.z + right.z * side, kUp);
        }
    });
}

// An upright quad across a line point, from one offset to another, facing back along the lap.
void TimingLine(MeshBuild& mesh, const LinePoint& p, double from, double to)
{
    const Point right = RightOf(p.direction);
    const float back[3] = {static_cast<float>(-p.direction.x), 0.0f, static_cast<float>(-p.direction.z)};
    int corner[4];
    for (int k = 0; k < 4; ++k) {
        const double side = (k == 0 || k == 3) ? from : to;
        const double up = k < 2 ? -1.0 : kTimingLineHeight;
        corner[k] = mesh.Vertex(p.position.x + right.x * side, p.position.y + up, p.position.z + right.z * side, back);
    }
    // Wound so that the plane's normal, (b - a) x (c - a), points back along the lap.
    mesh.Quad(corner[0], corner[3], corner[2], corner[1]);
}

// A light panel facing the drivers that come along the lap: width by height, its lower
// edge at the height given, centred at the side offset (along the right of the lap).
void LightPanel(MeshBuild& mesh, const LinePoint& p, double side, double lower, double width, double height)
{
    const Point right = RightOf(p.direction);
    const float back[3] = {static_cast<float>(-p.direction.x), 0.0f, static_cast<float>(-p.direction.z)};
    int corner[4];
    for (int k = 0; k < 4; ++k) {
        const double across = side + ((k == 0 || k == 3) ? -0.5 : 0.5) * width;
        const double up = lower + (k < 2 ? 0.0 : height);
        corner[k] = mesh.Vertex(p.position.x + right.x * across, p.position.y + up, p.position.z + right.z * across, back,
                                k == 0 || k == 3 ? 0.0 : 1.0, k < 2 ? 1.0 : 0.0);
    }
    mesh.Quad(corner[0], corner[3], corner[2], corner[1]);
}

} // namespace

void AddSceneFiles(const Description& description, const Circuit& circuit, ContentFiles& files)
{
    const std::string id = description.Get("race").Get("id").Text(0);
    const std::string folder = TrackFolder(description);
    const PathLayout layout = LayOutPaths(circuit);
    const auto prefix = [&](const char* kind) {
        const std::string prefixes = Surfaces(description)[static_cast<size_t>(SurfaceIndex(description, kind))]->Text(1);
        return prefixes.substr(0, prefixes.find(','));
    };

    // Textures: DXT1 for the ground, DXT5 for the verges' kerbs, a 32-bit TGA for walls.
    struct Texture {
        std::string file;
        std::string bytes;
    };
    const uint8_t asphalt[3] = {78, 78, 82}, pitGrey[3] = {104, 104, 108}, kerbRed[3] = {200, 40, 36},
                  white[3] = {235, 235, 235}, green[3] = {62, 118, 48}, concrete[3] = {170, 168, 160};
    const std::vector<Texture> textures = {
        {id + "_road.dds", assetwriter::DdsBytes(Pattern(1, asphalt, 0, asphalt), assetwriter::DdsFormat::Dxt1)},
        {id + "_pit.dds", assetwriter::DdsBytes(Pattern(2, pitGrey, 0, pitGrey), assetwriter::DdsFormat::Dxt1)},
        {id + "_verge.dds", assetwriter::DdsBytes(Pattern(3, kerbRed, 8, white), assetwriter::DdsFormat::Dxt5)},
        {id + "_grass.dds", assetwriter::DdsBytes(Pattern(4, green, 0, green), assetwriter::DdsFormat::Dxt1)},
        {id + "_wall.tga", assetwriter::TgaBytes(Pattern(5, concrete, 0, concrete))},
    };
    const auto material = [&](const std::string& name, const std::string& texture) {
        return assetwriter::SimpleMaterial(name, texture);
    };

    struct Mesh {
        std::string instance;
        std::string file;
        std::string bytes;
        std::string keys;     // on the MESHFILE line
        std::string response; // the instance's RESPONSE, if any
    };
    std::vector<Mesh> meshes;
    const double half = 0.5 * circuit.width, edge = half + circuit.verge, outer = circuit.WallOffset();
    const double fence = circuit.FenceOffset(), outside = circuit.OutsideSign();

    MeshBuild road;
    Strip(road, circuit, layout, -half, half, 0.0);
    meshes.push_back({"ROAD", id + "_road.ymk", road.Bytes("ROAD", material(prefix("road") + "_ASPHALT", textures[0].file)),
                      " HATTARGET=(TRUE) SHADOWRECEIVER=(TRUE)", ""});

    // The wet road of the main straight: a copy of the road around the finish line, where
    // the grid stands, lifted a few centimetres over it. Its material's two slots are the
    // reflections' textures; it is drawn only while the reflections are on.
    MeshBuild wet;
    const int wetRows = static_cast<int>(kWetLength / kWetStep) + 1;
    for (int i = 0; i < wetRows; ++i) {
        const LinePoint p = circuit.At(circuit.lapLength - kWetBehind + kWetStep * i);
        const Point right = RightOf(p.direction);
        for (const double side : {-half, half})
            wet.Vertex(p.position.x + right.x * side, p.position.y + kWetLift, p.position.z + right.z * side, kUp);
        if (i > 0)
            wet.Quad(2 * i - 2, 2 * i, 2 * i + 1, 2 * i - 1);
    }
    assetwriter::MatDesc wetMaterial = material(prefix("road") + "_RREFLECT", textures[0].file);
    // The reflection programs hand on the mirrored scene with the wetness as its alpha, to
    // be added over the road beneath (source alpha, one): drawn opaque, the surface would
    // cover the road with the bare reflection, black where the track is dry.
    wetMaterial.flags |= kBlendedMaterial;
    wetMaterial.sourceBlend = kBlendSourceAlpha;
    wetMaterial.destinationBlend = kBlendOne;
    wetMaterial.stages.push_back(wetMaterial.stages.front());
    for (assetwriter::MatLevel& level : wetMaterial.levels) {
        level.firstStage = 0;
        level.stageCount = 2;
    }
    meshes.push_back({"RREFLECT00", id + "_rreflect00.ymk", wet.Bytes("RREFLECT00", wetMaterial), "", ""});

    MeshBuild lane;
    for (int i = 0; i < layout.laneNodes; ++i) {
        const LinePoint p = layout.lane.PitAt(layout.LaneAlong(i));
        const Point right = RightOf(p.direction);
        for (const double side : {-0.5 * circuit.pitWidth, 0.5 * circuit.pitWidth})
            lane.Vertex(p.position.x + right.x * side, p.position.y, p.position.z + right.z * side, kUp);
        if (i > 0)
            lane.Quad(2 * i - 2, 2 * i, 2 * i + 1, 2 * i - 1);
    }
    meshes.push_back({"PITLANE", id + "_pitlane.ymk",
                      lane.Bytes("PITLANE", material(prefix("pit") + "_LANE", textures[1].file)), " HATTARGET=(TRUE) SHADOWRECEIVER=(TRUE)", ""});

    MeshBuild verges;
    Strip(verges, circuit, layout, -edge, -half, kVergeDrop);
    Strip(verges, circuit, layout, half, edge, kVergeDrop);
    meshes.push_back({"VERGES", id + "_verges.ymk",
                      verges.Bytes("VERGES", material(prefix("verge") + "_KERB", textures[2].file)), " HATTARGET=(TRUE) SHADOWRECEIVER=(TRUE)", ""});

    MeshBuild grass;
    Strip(grass, circuit, layout, -outer, -edge, kGrassDrop);
    Strip(grass, circuit, layout, edge, outer, kGrassDrop);
    meshes.push_back({"GRASS", id + "_grass.ymk", grass.Bytes("GRASS", material(prefix("grass") + "_FIELD", textures[3].file)),
                      " HATTARGET=(TRUE) SHADOWRECEIVER=(TRUE)", ""});

    // Beyond the walls, grass as the height file has it: the run-off out to the fence on
    // the lap's outer side and the infield inside the lap.
    MeshBuild runoff;
    Strip(runoff, circuit, layout, std::min(outside * outer, outside * fence), std::max(outside * outer, outside * fence),
          kGrassDrop);
    meshes.push_back({"RUNOFF", id + "_runoff.ymk",
                      runoff.Bytes("RUNOFF", material(prefix("grass") + "_FIELD", textures[3].file)), " HATTARGET=(TRUE)",
                      ""});
    MeshBuild infield;
    const InfieldGround fill = FillInfield(InfieldRing(circuit, layout, kGrassDrop), InfieldSpacing(circuit));
    for (const Point& p : fill.points)
        infield.Vertex(p.x, p.y, p.z, kUp);
    for (const auto& t : fill.triangles)
        infield.Triangle(t[0], t[1], t[2]);
    meshes.push_back({"INFIELD", id + "_infield.ymk",
                      infield.Bytes("INFIELD", material(prefix("grass") + "_FIELD", textures[3].file)), " HATTARGET=(TRUE)",
                      ""});

    // An upright band round the lap at an offset to the right, of a height, facing the road.
    const auto barrier = [&](MeshBuild& mesh, double side, double height) {
        Ring(mesh, circuit, layout, [&](const LinePoint& p, int row[2]) {
            const Point right = RightOf(p.direction);
            const double inwardSign = side < 0.0 ? 1.0 : -1.0;
            const float inward[3] = {static_cast<float>(right.x * inwardSign), 0.0f, static_cast<float>(right.z * inwardSign)};
            // Top then bottom on the left, bottom then top on the right, so both face in.
            for (int k = 0; k < 2; ++k) {
                const int level = side < 0 ? 1 - k : k;
                row[k] = mesh.Vertex(p.position.x + right.x * side, p.position.y - kGrassDrop + level * height,
                                     p.position.z + right.z * side, inward);
            }
        });
    };
    // The walls stand at the grass's outer edges, the fence at the run-off's.
    MeshBuild walls;
    barrier(walls, -outer, circuit.wallHeight);
    barrier(walls, outer, circuit.wallHeight);
    meshes.push_back({"WALLS", id + "_walls.ymk", walls.Bytes("WALLS", material(prefix("wall") + "_CONCRETE", textures[4].file)),
                      " COLLTARGET=(TRUE)", ""});
    MeshBuild fenceMesh;
    barrier(fenceMesh, outside * fence, circuit.fenceHeight);
    meshes.push_back({"FENCE", id + "_fence.ymk",
                      fenceMesh.Bytes("FENCE", material(prefix("wall") + "_CONCRETE", textures[4].file)), " COLLTARGET=(TRUE)", ""});

    struct Line {
        const char* name;
        LinePoint at;
        double from, to;
        const char* response;
    };
    const double laneOffset = circuit.pitOffset;
    const double laneHalf = 0.5 * circuit.pitWidth + 1.0;
    const auto laneLine = [&](double along) {
        // Across the lane's level part, measured from the road's centre line.
        return layout.lane.At(layout.laneStart + along);
    };
    const Line lines[] = {
        // The finish line runs on across the pit lane beside it, so that a car that takes
        // the pit lane on its last lap still crosses it.
        {"XFINISH", circuit.At(0.0), -edge, laneOffset + laneHalf, "TIMING"},
        {"XSECTOR1", circuit.At(circuit.sector1), -edge, edge, "TIMING"},
        {"XSECTOR2", circuit.At(circuit.sector2), -edge, edge, "TIMING"},
        {"XPITIN", laneLine(circuit.pitRamp + 5.0), laneOffset - laneHalf, laneOffset + laneHalf, "PITSTOP"},
        {"XPITOUT", laneLine(layout.laneLength - circuit.pitRamp - 5.0), laneOffset - laneHalf, laneOffset + laneHalf,
         "PITSTOP"},
    };
    for (const Line& line : lines) {
        MeshBuild mesh;
        TimingLine(mesh, line.at, line.from, line.to);
        std::string file = line.name;
        std::transform(file.begin(), file.end(), file.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        meshes.push_back({line.name, id + "_" + file + ".ymk",
                          mesh.Bytes(line.name, material("TIMING_" + std::string(line.name), textures[0].file)),
                          " COLLTARGET=(TRUE) VISIBLE=(FALSE)", std::string("VEHICLE,") + line.response});
    }

    // The start lights hang over the road before the finish line; the pit lights stand
    // beside the lane at its exit and at its entry. The steward finds them by name and
    // shows their states through their materials.
    struct Light {
        const char* name;
        const char* material;
        LinePoint at;
        double side, lower;
    };
    const Light lights[] = {
        {"STLITE", "STLITA", circuit.At(circuit.lapLength - 5.0), 0.0, 5.0},
        {"PTLIT01", "PTLITA", laneLine(layout.laneLength - circuit.pitRamp - 5.0), laneOffset + laneHalf + 0.5, 1.5},
        {"PTLIT02", "PTLITA", laneLine(circuit.pitRamp + 5.0), laneOffset + laneHalf + 0.5, 1.5},
    };
    for (const Light& light : lights) {
        MeshBuild mesh;
        LightPanel(mesh, light.at, light.side, light.lower, 1.6, 0.5);
        std::string file = light.name;
        std::transform(file.begin(), file.end(), file.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        meshes.push_back({light.name, id + "_" + file + ".ymk", mesh.Bytes(light.name, material(light.material, textures[0].file)),
                          "", ""});
    }

    const SkyScene sky = MakeSkyScene(id, circuit);
    assetwriter::MasArchive archive;
    for (const auto& [name, bytes] : sky.files) {
        files[folder + name] = bytes;
        archive.entries.push_back({name, bytes, {}, 0});
    }
    for (const Mesh& m : meshes) {
        files[folder + m.file] = m.bytes;
        archive.entries.push_back({m.file, m.bytes, {}, 0});
    }
    for (const Texture& t : textures) {
        files[folder + t.file] = t.bytes;
        archive.entries.push_back({t.file, t.bytes, {}, 0});
    }
    for (const auto& entry : archive.entries)
        if (entry.name.size() >= assetwriter::kMasNameSize)
            throw assetwriter::WriteError("the archive name " + entry.name + " does not fit its 236-byte field");
    files[folder + id + ".mas"] = assetwriter::MasBytes(archive);

    std::string scene = "MASFILE=(" + id + ".mas)\n";
    scene += "AMBIENTCOLOR=(120,120,128)\n";
    // The views clear to a pale blue where the sky box leaves a gap, which also keeps the
    // horizon clear of the asphalt (the views' default grey is the road's own colour).
    // The views stand at the origin: the game's cameras place them by offsets from the
    // pose a view is given here, in world coordinates.
    for (const char* view : {"MAINVIEW", "REARVIEW"}) {
        scene += std::string("VIEW=(") + view + ")\n{\n";
        scene += "FOV=(70,52)\nCLIPPLANES=(0.3,3000)\nSIZE=(1,1)\nCENTER=(0.5,0.5)\nCLEAR=(TRUE)\n";
        scene += "COLOR=(150,188,226)\n}\n";
    }
    scene += "LIGHT=(SUN)\n{\nTYPE=(DIRECTIONAL)\nDIR=(0.35,-0.85,0.4)\nCOLOR=(255,248,232)\nINTENSITY=(1.0)\n}\n";
    scene += sky.sceneText;
    for (const Mesh& m : meshes) {
        scene += "INSTANCE=(" + m.instance + ")\n{\n";
        scene += "MESHFILE=(" + m.file + ")" + m.keys + "\n";
        if (!m.response.empty())
            scene += "RESPONSE=(" + m.response + ")\n";
        scene += "}\n";
    }
    files[folder + id + ".TRK"] = scene;
}

} // namespace contentgen
