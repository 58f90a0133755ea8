#pragma once
// Meshes and textures as the generator computes them: one vertex group with one material
// and its collision tables, made into a YMK file only when it keeps the limits the
// engine's readers leave to the data; and the procedural texture pattern every texture
// starts from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assetwriter/ImageWriter.h"
#include "assetwriter/MaterialLibWriter.h"
#include "assetwriter/YmkWriter.h"

namespace contentgen {

// Limits of the mesh and material readers.
constexpr size_t kMaxGroupVertices = 65535;
constexpr size_t kNameMax = 63;
constexpr size_t kMaxMaterialStages = 16;

// The side of every generated texture, in pixels.
constexpr int kTextureSize = 64;

// Throws assetwriter::WriteError when the material breaks a limit of the material reader:
// its name or a stage's texture name longer than 63 characters, more than 16 stages, or a
// level whose stages lie outside the stage table.
void CheckMaterial(const assetwriter::MatDesc& material);

// One mesh being built: one vertex group with one material, and its collision tables.
class MeshBuild {
public:
    // A vertex whose texture coordinates follow the ground: one repeat every 8 m.
    int Vertex(double x, double y, double z, const float normal[3]);
    // A vertex with its own texture coordinates.
    int Vertex(double x, double y, double z, const float normal[3], double u, double v);

    // A triangle whose outward side, and its plane's normal, is (b - a) x (c - a).
    void Triangle(int a, int b, int c);
    // Two triangles, (a, b, c) and (a, c, d).
    void Quad(int a, int b, int c, int d);

    // The YMK file of the mesh; throws assetwriter::WriteError when the mesh or its
    // material breaks a limit of the readers.
    std::string Bytes(const std::string& name, const assetwriter::MatDesc& material) const;

private:
    const float* Pos(int i) const;

    assetwriter::YmkGroup group_;
    std::vector<assetwriter::YmkTriangle> triangles_;
    std::vector<assetwriter::YmkPlane> planes_;
};

// A texture of a base colour with a little per-pixel grain, and upright stripes of a
// second colour when stripes is above 0. The same seed gives the same grain.
assetwriter::RgbaImage Pattern(uint32_t seed, const uint8_t base[3], int stripes, const uint8_t stripe[3]);

} // namespace contentgen
