// The track's sky and its lights: the sky box with its four phases (sunrise, day, sunset,
// night) and an overcast layer over each, the sun's disc, a trackside night lamp with its
// light, the sun's lens flare and the shared sky textures a weekend picks its day from.
//
// The weather finds all of these by name, blends the phases by the sun's elevation, keeps
// the box around the eye and switches the lamp at dusk. The box's meshes are domes around
// their own origin whose faces look inward, well inside the views' far clip plane; the
// weather keeps them out of the fog.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Content.h"
#include "Meshes.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The dome's radius and the rings and slices it is made of; the lowest ring lies this
// many degrees below the horizon, so that the ground's edge never shows a gap.
constexpr double kSkyRadius = 1400.0;
constexpr double kOvercastRadius = 1350.0;
constexpr int kRings = 6;
constexpr int kSlices = 16;
constexpr double kBelowHorizonDegrees = 20.0;
// The sky moves with the eye and is never culled.
constexpr const char* kFollows = "MOVEABLE=(TRUE)\nNOCULLING=(TRUE)\n";
// The sun's disc: this far out along the view's z axis, this wide.
constexpr double kSunDistance = 1300.0;
constexpr double kSunSize = 90.0;
// Where the night lamp stands: this far before the finish line, on the right of the road.
constexpr double kLampBehind = 60.0;
constexpr double kLampHeight = 6.0;

// A dome of the given radius from below the horizon to the top, facing its centre; v runs
// from 0 at the top to 1 at the lowest ring.
void Dome(MeshBuild& mesh, double radius)
{
    const double lowest = -kBelowHorizonDegrees * kPi / 180.0;
    std::vector<int> rows;
    for (int r = 0; r <= kRings; ++r) {
        const double elevation = lowest + (kPi / 2.0 - lowest) * r / kRings;
        for (int s = 0; s <= kSlices; ++s) {
            const double around = 2.0 * kPi * s / kSlices;
            const double x = std::cos(elevation) * std::sin(around);
            const double y = std::sin(elevation);
            const double z = std::cos(elevation) * std::cos(around);
            const float inward[3] = {static_cast<float>(-x), static_cast<float>(-y), static_cast<float>(-z)};
            rows.push_back(mesh.Vertex(x * radius, y * radius, z * radius, inward, static_cast<double>(s) / kSlices,
                                       1.0 - static_cast<double>(r) / kRings));
        }
    }
    const auto at = [&](int r, int s) { return rows[static_cast<size_t>(r * (kSlices + 1) + s)]; };
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSlices; ++s) {
            // Both windings, so that the dome shows from within whichever side the device culls.
            mesh.Quad(at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s + 1));
            mesh.Quad(at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
        }
}

// A vertical gradient from the colour at the top to the colour at the horizon.
assetwriter::RgbaImage Gradient(const uint8_t top[3], const uint8_t horizon[3], uint8_t alpha)
{
    assetwriter::RgbaImage image(kTextureSize, kTextureSize);
    for (int y = 0; y < kTextureSize; ++y) {
        const double k = static_cast<double>(y) / (kTextureSize - 1);
        const auto mix = [&](int c) { return static_cast<uint8_t>(std::lround(top[c] + (horizon[c] - top[c]) * k)); };
        for (int x = 0; x < kTextureSize; ++x)
            image.Put(x, y, assetwriter::Rgba{mix(0), mix(1), mix(2), alpha});
    }
    return image;
}

// A round spot fading from its centre: the sun's disc and the flare's glow.
assetwriter::RgbaImage Spot(int size, uint8_t r, uint8_t g, uint8_t b, double hardness)
{
    assetwriter::RgbaImage image(size, size);
    const double half = 0.5 * (size - 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - half, y - half) / half;
            const double fade = std::clamp((1.0 - d) * hardness, 0.0, 1.0);
            image.Put(x, y, assetwriter::Rgba{r, g, b, static_cast<uint8_t>(std::lround(255.0 * fade))});
        }
    return image;
}

// A thin ring: the flare's halo.
assetwriter::RgbaImage Halo(int size, uint8_t r, uint8_t g, uint8_t b)
{
    assetwriter::RgbaImage image(size, size);
    const double half = 0.5 * (size - 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - half, y - half) / half;
            const double fade = std::clamp(1.0 - std::fabs(d - 0.8) * 8.0, 0.0, 1.0);
            image.Put(x, y, assetwriter::Rgba{r, g, b, static_cast<uint8_t>(std::lround(200.0 * fade))});
        }
    return image;
}

// Material flags: drawn with the far levels, before the rest of the scene; blended.
constexpr uint32_t kDrawnFirst = 0x100;
constexpr uint32_t kBlending = 0x20;

// A material of the sky drawn over what lies behind it by its alpha.
assetwriter::MatDesc Blended(const std::string& name, const std::string& texture)
{
    assetwriter::MatDesc material = assetwriter::SimpleMaterial(name, texture);
    material.flags |= kDrawnFirst | kBlending;
    material.sourceBlend = 5;      // source alpha
    material.destinationBlend = 6; // inverse source alpha
    return material;
}

// The sky's own opaque material, drawn with the far levels.
assetwriter::MatDesc Opaque(const std::string& name, const std::string& texture)
{
    assetwriter::MatDesc material = assetwriter::SimpleMaterial(name, texture);
    material.flags |= kDrawnFirst;
    return material;
}

} // namespace

SkyScene MakeSkyScene(const std::string& id, const Circuit& circuit)
{
    SkyScene sky;
    const auto texture = [&](const std::string& name, const assetwriter::RgbaImage& image) {
        // Opaque pictures as DXT1, those with a shape in their alpha as 32-bit TGA.
        const bool shaped = name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
        sky.files.push_back(
            {name, shaped ? assetwriter::TgaBytes(image) : assetwriter::DdsBytes(image, assetwriter::DdsFormat::Dxt1)});
        return name;
    };
    const auto mesh = [&](const std::string& instance, const MeshBuild& build, const assetwriter::MatDesc& material) {
        std::string file = instance;
        std::transform(file.begin(), file.end(), file.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        file = id + "_" + file + ".ymk";
        sky.files.push_back({file, build.Bytes(instance, material)});
        return file;
    };

    // The phases: each a dome of its own colours; the overcast layers grey, a little
    // nearer, so that they lie over their phase.
    struct Phase {
        const char* name;
        uint8_t top[3], horizon[3];
    };
    const Phase phases[] = {
        {"SUNRISE", {92, 120, 170}, {236, 170, 120}},
        {"DAY", {70, 120, 200}, {170, 200, 232}},
        {"SUNSET", {70, 80, 140}, {240, 130, 70}},
        {"NIGHT", {6, 8, 20}, {20, 24, 44}},
    };
    const uint8_t overcastTop[3] = {150, 152, 158}, overcastHorizon[3] = {176, 178, 182};
    const std::string overcast = texture(id + "_skyovercast.dds", Gradient(overcastTop, overcastHorizon, 255));
    MeshBuild dome, nearDome;
    Dome(dome, kSkyRadius);
    Dome(nearDome, kOvercastRadius);

    // The box itself carries the band below the horizon in the day's horizon colour; the
    // phases and layers are its children.
    MeshBuild band;
    {
        const float up[3] = {0.0f, 1.0f, 0.0f};
        const double low = -kSkyRadius * std::sin(kBelowHorizonDegrees * kPi / 180.0) * 2.0;
        const double r = kSkyRadius * std::cos(kBelowHorizonDegrees * kPi / 180.0);
        for (int s = 0; s <= kSlices; ++s) {
            const double around = 2.0 * kPi * s / kSlices;
            band.Vertex(std::sin(around) * r, low, std::cos(around) * r, up, static_cast<double>(s) / kSlices, 1.0);
            band.Vertex(std::sin(around) * r, 0.0, std::cos(around) * r, up, static_cast<double>(s) / kSlices, 1.0);
        }
        for (int s = 0; s < kSlices; ++s)
            band.Quad(2 * s, 2 * s + 2, 2 * s + 3, 2 * s + 1);
    }
    std::string children;
    std::string dayTexture;
    for (const Phase& phase : phases) {
        const std::string name = phase.name;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        const std::string own = texture(id + "_sky" + lower + ".dds", Gradient(phase.top, phase.horizon, 255));
        if (name == "DAY")
            dayTexture = own;
        children += "INSTANCE=(" + name + ")\n{\nMESHFILE=(" + mesh(name, dome, Blended(name, own)) + ")\n}\n";
        children += "INSTANCE=(" + name + "R)\n{\n" + kFollows + "MESHFILE=(" +
                    mesh(name + "R", nearDome, Blended(name + "R", overcast)) + ")\n}\n";
    }
    children += "INSTANCE=(CLOUDY)\n{\n" + std::string(kFollows) + "MESHFILE=(" +
                mesh("CLOUDY", nearDome, Blended("CLOUDY", overcast)) + ")\n}\n";
    sky.sceneText += "INSTANCE=(SKYBOXI)\n{\n" + std::string(kFollows) + "MESHFILE=(" +
                     mesh("SKYBOXI", band, Opaque("SKYBOXI", dayTexture)) + ")\n" + children + "}\n";

    // The sun: a disc out along z, turned toward the sun by the weather.
    MeshBuild sun;
    {
        const float back[3] = {0.0f, 0.0f, -1.0f};
        const double h = 0.5 * kSunSize;
        const int a = sun.Vertex(-h, -h, kSunDistance, back, 0.0, 1.0);
        const int b = sun.Vertex(h, -h, kSunDistance, back, 1.0, 1.0);
        const int c = sun.Vertex(h, h, kSunDistance, back, 1.0, 0.0);
        const int d = sun.Vertex(-h, h, kSunDistance, back, 0.0, 0.0);
        sun.Quad(a, d, c, b);
    }
    const std::string sunTexture = texture(id + "_sun.tga", Spot(kTextureSize, 255, 250, 225, 3.0));
    sky.sceneText += "INSTANCE=(SUN)\n{\n" + std::string(kFollows) + "MESHFILE=(" +
                     mesh("SUN", sun, Blended("SUNDISC", sunTexture)) + ")\n}\n";

    // The night lamp: a lit panel on a mast beside the main straight, and its light.
    const LinePoint at = circuit.At(circuit.lapLength - kLampBehind);
    const Point right = RightOf(at.direction);
    const double side = 0.5 * circuit.width + circuit.verge + 1.0;
    MeshBuild lamp;
    {
        const float back[3] = {static_cast<float>(-at.direction.x), 0.0f, static_cast<float>(-at.direction.z)};
        int corner[4];
        for (int k = 0; k < 4; ++k) {
            const double across = side + ((k == 0 || k == 3) ? -1.0 : 1.0);
            const double up = kLampHeight + (k < 2 ? 0.0 : 0.6);
            corner[k] =
                lamp.Vertex(at.position.x + right.x * across, at.position.y + up, at.position.z + right.z * across,
                            back, k == 0 || k == 3 ? 0.0 : 1.0, k < 2 ? 1.0 : 0.0);
        }
        lamp.Quad(corner[0], corner[3], corner[2], corner[1]);
    }
    const uint8_t lampColour[3] = {255, 236, 190};
    const std::string lampTexture = texture(id + "_nightlamp.dds", Gradient(lampColour, lampColour, 255));
    sky.sceneText += "INSTANCE=(NIGHTLIGHT01)\n{\nMESHFILE=(" +
                     mesh("NIGHTLIGHT01", lamp, assetwriter::SimpleMaterial("NIGHTLAMP", lampTexture)) + ")\n}\n";
    char light[256];
    std::snprintf(light, sizeof light,
                  "LIGHT=(NIGHTLIGHT01)\n{\nTYPE=(OMNI)\nPOS=(%.2f,%.2f,%.2f)\nCOLOR=(255,236,190)\nRANGE=(5,40)\n"
                  "INTENSITY=(1.0)\nACTIVE=(FALSE)\n}\n",
                  at.position.x + right.x * side, at.position.y + kLampHeight - 0.5, at.position.z + right.z * side);
    sky.sceneText += light;
    return sky;
}

void AddSkyFiles(ContentFiles& files)
{
    // The shared sky set the weekend draws its day, sunrise and sunset textures from.
    const std::string shared = "GameData/Locations/SHARED/SKIES_CENTRAL/";
    const uint8_t dayTop[3] = {64, 116, 198}, dayHorizon[3] = {176, 204, 234};
    const uint8_t riseTop[3] = {96, 122, 172}, riseHorizon[3] = {240, 176, 124};
    const uint8_t setTop[3] = {72, 78, 138}, setHorizon[3] = {244, 126, 66};
    files[shared + "DYTEX01.dds"] =
        assetwriter::DdsBytes(Gradient(dayTop, dayHorizon, 255), assetwriter::DdsFormat::Dxt1);
    files[shared + "SRTEX01.dds"] =
        assetwriter::DdsBytes(Gradient(riseTop, riseHorizon, 255), assetwriter::DdsFormat::Dxt1);
    files[shared + "SSTEX01.dds"] =
        assetwriter::DdsBytes(Gradient(setTop, setHorizon, 255), assetwriter::DdsFormat::Dxt1);

    // The lens flare's pictures, which every track's flare shares.
    files["GameData/Effects/flareglow.tga"] = assetwriter::TgaBytes(Spot(64, 255, 246, 220, 1.0));
    files["GameData/Effects/flarering.tga"] = assetwriter::TgaBytes(Halo(64, 200, 220, 255));
}

std::string LensFlareSectionText()
{
    // A glow on the sun and a faint halo two thirds of the way to the screen's centre.
    return "\n[LENSFLARE]\ntexture=flareglow.tga SCALE=1.0 POSITION=0 OPACITY=1.0\n"
           "texture=flarering.tga SCALE=0.6 POSITION=0.7 OPACITY=0.5 ADDITIVE=1\n";
}

} // namespace contentgen
