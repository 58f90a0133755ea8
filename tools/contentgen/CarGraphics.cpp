// The car model's graphics: the template the slot set-up turns into each car's scene
// fragment, the body and tyre meshes it names, and their textures. The template's tags
// (<TEAMDIR>, <ID>) are left for the slot set-up to fill; its instance and child names are
// the ones the car's graphics look for.
//
// The body is two boxes, a lower shell and a cabin, on the car's axes (+x left, +y up,
// +z rear, the ground at y = 0). The tyres stand where the physics file's tracks and wheel
// base put the wheels, one tyre radius up, so both models agree; each has a spindle at
// its place, carrying the brake disc whose material glows when the brakes are hot. Wings
// stand at both ends, and the cabin holds the cockpit, the steering wheel and the
// driver, the pieces the cockpit view keeps while it hides the body. A car loads
// its textures under its team's name first, so every team gets a body texture in the tint
// of its first entry, named with the team in front.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Content.h"
#include "Meshes.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

constexpr int kTyreSegments = 24;
// The shell's ground clearance and its top, as fractions of the body's height.
constexpr double kClearance = 0.12;
constexpr double kShoulder = 0.6;
// The cabin: its width as a fraction of the body's, its front and rear as fractions of the
// body's length from the centre (+ to the rear).
constexpr double kCabinWidth = 0.85;
constexpr double kCabinFront = -0.15;
constexpr double kCabinRear = 0.3;
// The reader's body tint when an entry gives none; the shared body texture wears it.
constexpr uint8_t kDefaultTint[3] = {0x39, 0x39, 0x39};

struct Axis {
    double x, y, z;
};

Axis Scaled(const Axis& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// A box from low to high, every face its own four vertices facing out. Each face's two
// tangents u and v have u x v along its normal, so the quad (-u-v, +u-v, +u+v, -u+v) is
// wound outwards.
void Box(MeshBuild& mesh, const double low[3], const double high[3])
{
    const Axis X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    struct Face {
        Axis normal, u, v;
    };
    const Face faces[] = {{X, Y, Z}, {Scaled(X, -1), Z, Y}, {Y, Z, X}, {Scaled(Y, -1), X, Z}, {Z, X, Y}, {Scaled(Z, -1), Y, X}};
    const double centre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    const double half[3] = {(high[0] - low[0]) / 2, (high[1] - low[1]) / 2, (high[2] - low[2]) / 2};
    for (const Face& f : faces) {
        const double n[3] = {f.normal.x, f.normal.y, f.normal.z};
        const double u[3] = {f.u.x, f.u.y, f.u.z};
        const double v[3] = {f.v.x, f.v.y, f.v.z};
        const float normal[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
        int corner[4];
        const int su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            double p[3];
            double tu = 0.0, tv = 0.0;
            for (int a = 0; a < 3; ++a) {
                p[a] = centre[a] + half[a] * (n[a] + su[k] * u[a] + sv[k] * v[a]);
                tu += p[a] * u[a];
                tv += p[a] * v[a];
            }
            corner[k] = mesh.Vertex(p[0], p[1], p[2], normal, tu / 2.0, tv / 2.0);
        }
        mesh.Quad(corner[0], corner[1], corner[2], corner[3]);
    }
}

// A tyre: a closed cylinder about the x axis, centred on the origin.
void Tyre(MeshBuild& mesh, double radius, double width)
{
    const double half = width / 2;
    const double step = 2.0 * 3.14159265358979323846 / kTyreSegments;
    int tread[kTyreSegments + 1][2];
    for (int i = 0; i <= kTyreSegments; ++i) {
        const double c = std::cos(i * step), s = std::sin(i * step);
        const float normal[3] = {0.0f, static_cast<float>(c), static_cast<float>(s)};
        for (int side = 0; side < 2; ++side)
            tread[i][side] = mesh.Vertex(side == 0 ? -half : half, radius * c, radius * s, normal, side,
                                         4.0 * i / kTyreSegments);
    }
    // Wound (-x, -x next, +x next, +x) so that each face looks outwards.
    for (int i = 0; i < kTyreSegments; ++i)
        mesh.Quad(tread[i][0], tread[i + 1][0], tread[i + 1][1], tread[i][1]);
    for (const double side : {-1.0, 1.0}) {
        const float normal[3] = {static_cast<float>(side), 0.0f, 0.0f};
        const int centre = mesh.Vertex(side * half, 0.0, 0.0, normal, 0.5, 0.5);
        int rim[kTyreSegments + 1];
        for (int i = 0; i <= kTyreSegments; ++i) {
            const double c = std::cos(i * step), s = std::sin(i * step);
            rim[i] = mesh.Vertex(side * half, radius * c, radius * s, normal, 0.5 + 0.5 * c, 0.5 + 0.5 * s);
        }
        for (int i = 0; i < kTyreSegments; ++i) {
            if (side > 0)
                mesh.Triangle(centre, rim[i], rim[i + 1]);
            else
                mesh.Triangle(centre, rim[i + 1], rim[i]);
        }
    }
}

std::string BodyTexture(const uint8_t tint[3])
{
    const uint8_t white[3] = {236, 236, 236};
    return assetwriter::DdsBytes(Pattern(11, tint, 10, white), assetwriter::DdsFormat::Dxt1);
}

} // namespace

void AddCarGraphics(const Description& description, ContentFiles& files)
{
    const Section& car = description.Get("car");
    const Section& physics = description.Get("physics");
    const std::string model = car.Get("folder").Text(0);
    const std::string folder = TeamFolder(description);

    const Statement& body = physics.Get("body");
    const Statement& track = physics.Get("track");
    const double wheelbase = physics.Get("wheelbase").Number(0);
    const std::vector<const Statement*> compounds = description.Get("tyres").All("compound");
    if (compounds.empty())
        description.Fail(description.Get("tyres").line, "[tyres] needs at least one compound");
    const double radius = compounds.front()->Number(10);
    const double tyreWidth = compounds.front()->Number(11);
    if (!(radius > 0.0) || !(tyreWidth > 0.0))
        description.Fail(compounds.front()->line, "a compound's radius and width must be above 0");

    const std::string bodyTexture = model + "_body.dds";
    const std::string tyreTexture = model + "_tyre.dds";
    const std::string bodyMesh = model + "_body.ymk";
    const std::string tyreMesh = model + "_tyre.ymk";

    const double width = body.Number(0), height = body.Number(1), length = body.Number(2);
    MeshBuild shell;
    const double shellLow[3] = {-width / 2, kClearance * height, -length / 2};
    const double shellHigh[3] = {width / 2, kShoulder * height, length / 2};
    Box(shell, shellLow, shellHigh);
    const double cabinLow[3] = {-kCabinWidth * width / 2, kShoulder * height, kCabinFront * length};
    const double cabinHigh[3] = {kCabinWidth * width / 2, height, kCabinRear * length};
    Box(shell, cabinLow, cabinHigh);
    files[folder + bodyMesh] = shell.Bytes(model + "_BODY", assetwriter::SimpleMaterial(model + "_BODY", bodyTexture));

    MeshBuild tyre;
    Tyre(tyre, radius, tyreWidth);
    files[folder + tyreMesh] = tyre.Bytes(model + "_TYRE", assetwriter::SimpleMaterial(model + "_TYRE", tyreTexture));

    // The pieces, each a box about its own origin; the template places them.
    struct Piece {
        const char* instance; // also the mesh's and its material's name after the model's
        double half[3];
        double at[3];
        const std::string* texture;
    };
    const double cabinFront = kCabinFront * length;
    const Piece pieces[] = {
        {"FWING", {0.45 * width, 0.03, 0.15}, {0.0, 0.15, -length / 2 - 0.1}, &bodyTexture},
        {"RWING", {0.4 * width, 0.02, 0.15}, {0.0, 0.75 * height, length / 2 - 0.15}, &bodyTexture},
        {"COCKPIT", {0.35 * width, 0.05, 0.05}, {0.0, 0.65 * height, cabinFront + 0.1}, &tyreTexture},
        {"WHEEL", {0.15, 0.15, 0.02}, {0.0, 0.72 * height, cabinFront + 0.25}, &tyreTexture},
    };
    std::string pieceText;
    for (const Piece& piece : pieces) {
        MeshBuild mesh;
        const double low[3] = {-piece.half[0], -piece.half[1], -piece.half[2]};
        Box(mesh, low, piece.half);
        std::string lower = piece.instance;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string meshFile = model + "_" + lower + ".ymk";
        const std::string meshName = model + "_" + piece.instance;
        files[folder + meshFile] = mesh.Bytes(meshName, assetwriter::SimpleMaterial(meshName, *piece.texture));
        pieceText += std::string("INSTANCE=(") + piece.instance + ")\n{\nMOVEABLE=(TRUE)\n";
        pieceText += "MESHFILE=(" + meshFile + ")\n";
        pieceText += "POS=" + ValueList({piece.at[0], piece.at[1], piece.at[2]}) + "\n}\n";
    }
    // The windscreen: a faint pane across the cabin's front, just inside it, that the rain,
    // dirt and cracks seen from the driver's seat lie on. Blended, so that the driver sees
    // through it.
    {
        const std::string glassMesh = model + "_rainscreen.ymk";
        const std::string glassTexture = model + "_glass.tga";
        const double halfWidth = 0.45 * kCabinWidth * width;
        const double halfHeight = 0.45 * (1.0 - kShoulder) * height;
        MeshBuild glass;
        const float back[3] = {0.0f, 0.0f, 1.0f}, front[3] = {0.0f, 0.0f, -1.0f};
        // The side the driver looks at comes first: the drops, spots and cracks lie on the
        // pane facing the way its first triangle faces.
        const int e = glass.Vertex(-halfWidth, -halfHeight, 0.0, front, 0.0, 1.0);
        const int f = glass.Vertex(halfWidth, -halfHeight, 0.0, front, 1.0, 1.0);
        const int g = glass.Vertex(halfWidth, halfHeight, 0.0, front, 1.0, 0.0);
        const int h = glass.Vertex(-halfWidth, halfHeight, 0.0, front, 0.0, 0.0);
        glass.Quad(e, h, g, f);
        const int a = glass.Vertex(-halfWidth, -halfHeight, 0.0, back, 0.0, 1.0);
        const int b = glass.Vertex(halfWidth, -halfHeight, 0.0, back, 1.0, 1.0);
        const int c = glass.Vertex(halfWidth, halfHeight, 0.0, back, 1.0, 0.0);
        const int d = glass.Vertex(-halfWidth, halfHeight, 0.0, back, 0.0, 0.0);
        glass.Quad(a, b, c, d);
        assetwriter::MatDesc pane = assetwriter::SimpleMaterial(model + "_RAINSCREEN", glassTexture);
        pane.flags |= 0x20; // blended
        pane.sourceBlend = 5;      // source alpha
        pane.destinationBlend = 6; // one minus source alpha
        files[folder + glassMesh] = glass.Bytes(model + "_RAINSCREEN", pane);
        assetwriter::RgbaImage tint(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* p = tint.At(x, y);
                p[0] = 200, p[1] = 220, p[2] = 235, p[3] = 20;
            }
        files[folder + glassTexture] = assetwriter::TgaBytes(tint);
        pieceText += "INSTANCE=(RAINSCREEN)\n{\nMOVEABLE=(TRUE)\nMESHFILE=(" + glassMesh + ")\n";
        pieceText += "POS=" + ValueList({0.0, (1.0 + kShoulder) / 2.0 * height, cabinFront + 0.01}) + "\n}\n";
    }
    // The brake disc inside each wheel, on its spindle.
    const std::string discMesh = model + "_discglow.ymk";
    MeshBuild disc;
    const double discHalf[3] = {0.015, 0.6 * radius, 0.6 * radius};
    const double discLow[3] = {-discHalf[0], -discHalf[1], -discHalf[2]};
    Box(disc, discLow, discHalf);
    files[folder + discMesh] =
        disc.Bytes(model + "_DISCGLOW", assetwriter::SimpleMaterial(model + "_DISCGLOW", tyreTexture));

    files[folder + bodyTexture] = BodyTexture(kDefaultTint);
    const uint8_t rubber[3] = {34, 34, 36}, tread[3] = {58, 58, 60};
    files[folder + tyreTexture] = assetwriter::DdsBytes(Pattern(12, rubber, 16, tread), assetwriter::DdsFormat::Dxt1);
    for (const Statement* e : description.Get("field").All("entry")) {
        const std::string team = e->Text(1);
        // The team names a file beside the model's; a separator would put it elsewhere.
        if (team.find_first_of("/\\") != std::string::npos)
            description.Fail(e->line, "a team's name cannot hold a slash: \"" + team + "\"");
        const std::string name = folder + team + "_" + bodyTexture;
        if (files.count(name))
            continue; // the team's first entry gave its tint
        uint8_t tint[3];
        for (size_t c = 0; c < 3; ++c)
            tint[c] = static_cast<uint8_t>(e->Integer(3 + c));
        files[name] = BodyTexture(tint);
    }

    // The wheels: front-left at +x and -z, the tracks across, the wheel base along.
    struct Wheel {
        const char* tyre;
        const char* spindle;
        double x, z;
    };
    const Wheel wheels[] = {{"LFTIRE", "LFSPINDLE", track.Number(0) / 2, -wheelbase / 2},
                            {"RFTIRE", "RFSPINDLE", -track.Number(0) / 2, -wheelbase / 2},
                            {"LRTIRE", "LRSPINDLE", track.Number(1) / 2, wheelbase / 2},
                            {"RRTIRE", "RRSPINDLE", -track.Number(1) / 2, wheelbase / 2}};
    std::string text = "// Graphics of the " + car.Get("model").Text(0) + "; the slot set-up fills the tags.\n";
    text += "SEARCHPATH=\"<TEAMDIR>\"\n";
    text += "INSTANCE=(SLOT<ID>)\n{\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n";
    // The body casts the car's shadow, and it is what other cars' collision points meet:
    // without the target key no car would ever touch another. The tyres hang below it and
    // cast none.
    text += "MESHFILE=(" + bodyMesh + ") COLLTARGET=(TRUE) SHADOWCASTER=(DYNAMIC,SOLID,128,128,NULL,NULL)\n";
    for (const Wheel& w : wheels) {
        for (const auto& [instance, mesh] : {std::pair{w.tyre, &tyreMesh}, std::pair{w.spindle, &discMesh}}) {
            text += std::string("INSTANCE=(") + instance + ")\n{\nMOVEABLE=(TRUE)\n";
            text += "MESHFILE=(" + *mesh + ")";
            // The tyre's level range is written out (the engine's own defaults): the pit
            // crew takes a wheel's meshes by it for the wheels it carries.
            if (mesh == &tyreMesh)
                text += " LODIN=(0) LODOUT=(10000)";
            text += "\n";
            text += "POS=" + ValueList({w.x, radius, w.z}) + "\n}\n";
        }
    }
    text += pieceText;
    text += AddDriverFigure(description, tyreTexture, files);
    text += "}\n";
    // Each car keeps a small cube map of the track around it, refreshed once a second while
    // the camera is near; the paint that shows it comes with the car's materials.
    text += "REFLECTIONMAPPER=(CARENV)\n{\nTYPE=(CUBIC)\nTEXTURESIZE=(64)\nUPDATERATE=(1.0)\nSTATICSWITCH=(100.0)\n";
    text += "TRACKINGINS=(SLOT<ID>)\n";
    for (const char* reflector : {"ROAD", "VERGES", "GRASS", "WALLS"})
        text += std::string("REFLECTOR=(") + reflector + ")\n";
    text += "}\n";
    files[folder + car.Get("graphics").Text(0)] = text;

    // The showroom's set, appended to a car's graphics for the menus' turntable: a view
    // whose base pose is the point the turntable's camera orbits (5 units off, tilted a
    // little downwards), a light and an ambient colour. The view's pose counts heights the
    // other way round from the car's meshes, so the middle of the car, 0.6 up, is -0.6
    // here and the car sits in the middle of the picture; a base of +2 put the camera
    // below the car, showing its underside. The view clears its depth but not its colour:
    // the menu page shows behind the car.
    std::string spin = "AMBIENTCOLOR=(150,150,158)\n";
    spin += "VIEW=(SHOWROOM)\n{\nPOS=(0,-0.6,0)\nFOV=(60,45)\nCLIPPLANES=(0.1,100)\nSIZE=(1,1)\nCENTER=(0.5,0.5)\n"
            "DONTCLEARTARGET=(TRUE)\n}\n";
    spin += "LIGHT=(KEY)\n{\nTYPE=(DIRECTIONAL)\nDIR=(0.35,-0.85,-0.4)\nCOLOR=(255,250,240)\nINTENSITY=(1.0)\n}\n";
    files["GameData/Teams/spin.set"] = spin;

    // The model definition beside the graphics file: the textures a player's custom team
    // may replace, by the names the team files use. The car has one wheel look, so it
    // offers no wheel colours.
    const std::string graphics = car.Get("graphics").Text(0);
    files[folder + graphics.substr(0, graphics.find('.')) + ".ini"] = "body=" + bodyTexture + "\nCUSTOMWHEELS=0\n";
}

} // namespace contentgen
