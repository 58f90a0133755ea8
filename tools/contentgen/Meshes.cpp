// The generator's mesh and texture building blocks.
#include "Meshes.h"

#include <algorithm>
#include <cmath>

#include "assetwriter/WriteError.h"

namespace contentgen {

namespace {

constexpr double kTextureMetres = 8.0; // one texture repeat on the ground

// Picks the component with the largest magnitude and codes it with its sign: 0 or 1 for x, 2 or 3
// for y, 4 or 5 for z, the even code for the positive side. The comparisons are strict, so a tie
// between x and y goes to y, and a tie with z goes to z. The normal (0, 1, 0) gives 2.
uint8_t Axis(const float* n)
{
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    if (ay < ax)
        return ax > az ? (n[0] > 0 ? 0 : 1) : (n[2] > 0 ? 4 : 5);
    return ay > az ? (n[1] > 0 ? 2 : 3) : (n[2] > 0 ? 4 : 5);
}

// Each step can be undone (a shift-xor or an odd multiplier), so different inputs never give the
// same result.
uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

void CheckMaterial(const assetwriter::MatDesc& material)
{
    if (material.name.size() > kNameMax)
        throw assetwriter::WriteError("the material name " + material.name + " is longer than 63 characters");
    if (material.stages.size() > kMaxMaterialStages)
        throw assetwriter::WriteError("the material " + material.name + " would have " +
                                      std::to_string(material.stages.size()) +
                                      " stages; a material has at most 16");
    for (const assetwriter::MatStageDesc& stage : material.stages)
        if (stage.textureName.size() > kNameMax)
            throw assetwriter::WriteError("the texture name " + stage.textureName + " of the material " + material.name +
                                          " is longer than 63 characters");
    // The sign tests must come before the casts: a firstStage of -1 would turn into a huge size_t,
    // and adding a stageCount of 1 would wrap to 0 and pass. A level with no stages may start
    // right at the end of the table.
    for (const assetwriter::MatLevel& level : material.levels)
        if (level.firstStage < 0 || level.stageCount < 0 ||
            static_cast<size_t>(level.firstStage) + static_cast<size_t>(level.stageCount) > material.stages.size())
            throw assetwriter::WriteError("a level of the material " + material.name +
                                          " names stages beyond its stage table");
}

int MeshBuild::Vertex(double x, double y, double z, const float normal[3])
{
    // The height is added to z so that an upright face of constant z still moves through the
    // texture. The point (4, 0, 2) gets u = 0.5 and v = 0.25.
    return Vertex(x, y, z, normal, x / kTextureMetres, (z + y) / kTextureMetres);
}

// Returns the index that Triangle and Quad take. The number of vertices is not limited here; Bytes
// checks it.
int MeshBuild::Vertex(double x, double y, double z, const float normal[3], double u, double v)
{
    assetwriter::YmkVertex vertex;
    vertex.position[0] = static_cast<float>(x);
    vertex.position[1] = static_cast<float>(y);
    vertex.position[2] = static_cast<float>(z);
    std::copy(normal, normal + 3, vertex.normal);
    vertex.uv[0] = static_cast<float>(u);
    vertex.uv[1] = static_cast<float>(v);
    group_.vertices.push_back(vertex);
    return static_cast<int>(group_.vertices.size()) - 1;
}

// The pointer leads into the vertex vector, so it holds only until the next Vertex call, which may
// move the storage. The index must come from Vertex; it is not checked.
const float* MeshBuild::Pos(int i) const { return group_.vertices[static_cast<size_t>(i)].position; }

void MeshBuild::Triangle(int a, int b, int c)
{
    // The engine takes (P0 - P1) x (P2 - P1) of a stored face as its outward side, which
    // for the order (a, c, b) is the caller's (b - a) x (c - a).
    const int stored[3] = {a, c, b};
    // An index above 65535 would be cut off here, but then the group has too many vertices and
    // Bytes throws.
    for (int k = 0; k < 3; ++k)
        group_.indices.push_back(static_cast<uint16_t>(stored[k]));
    const float* p[3] = {Pos(stored[0]), Pos(stored[1]), Pos(stored[2])};
    assetwriter::YmkTriangle t;
    for (int k = 0; k < 3; ++k)
        t.vertex[k] = static_cast<uint16_t>(stored[k]);
    // The index is taken before the plane is appended, so triangle i always refers to plane i, and
    // planes are not shared even between the halves of a quad.
    t.plane = static_cast<int32_t>(planes_.size());
    planes_.push_back(assetwriter::PlaneThrough(Pos(a), Pos(b), Pos(c)));
    t.axis = Axis(planes_.back().normal);
    // The centre is the mean of the corners, and the radius reaches to the farthest one. For (0,
    // 0, 0), (3, 0, 0) and (0, 3, 0) the centre is (1, 1, 0) and that distance is the root of 5.
    for (int k = 0; k < 3; ++k)
        t.centre[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
    for (const float* q : p)
        t.radius = std::max(t.radius, std::sqrt((q[0] - t.centre[0]) * (q[0] - t.centre[0]) +
                                                (q[1] - t.centre[1]) * (q[1] - t.centre[1]) +
                                                (q[2] - t.centre[2]) * (q[2] - t.centre[2])));
    triangles_.push_back(t);
}

// The corners must run round the outline in order, since a to c becomes the shared diagonal; both
// halves then face the same way.
void MeshBuild::Quad(int a, int b, int c, int d)
{
    Triangle(a, b, c);
    Triangle(a, c, d);
}

// Works on copies and changes no member, so more geometry can be added afterwards and Bytes called
// again.
std::string MeshBuild::Bytes(const std::string& name, const assetwriter::MatDesc& material) const
{
    if (group_.vertices.size() > kMaxGroupVertices)
        throw assetwriter::WriteError("the mesh " + name + " would hold " + std::to_string(group_.vertices.size()) +
                                      " vertices in a group; a group holds at most 65535");
    if (name.size() > kNameMax)
        throw assetwriter::WriteError("the mesh name " + name + " is longer than 63 characters");
    CheckMaterial(material);
    assetwriter::YmkMesh mesh;
    mesh.name = name;
    mesh.flags = 0x20;
    mesh.materials = {material};
    assetwriter::YmkGroup group = group_;
    group.primitive = 4;
    mesh.groups = {group};
    mesh.triangles = triangles_;
    mesh.planes = planes_;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const auto& v : group_.vertices)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], v.position[k]);
            high[k] = std::max(high[k], v.position[k]);
        }
    float radius = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // Local and world values are the same, as the vertices are written without a transform.
        mesh.localCentre[k] = mesh.worldCentre[k] = 0.5f * (low[k] + high[k]);
        // Adds the squared half extents, so the root is half the box diagonal: extents of 2, 4 and
        // 4 give 1 + 4 + 4 = 9 and a radius of 3.
        radius += 0.25f * (high[k] - low[k]) * (high[k] - low[k]);
    }
    mesh.radius = std::sqrt(radius);
    for (int c = 0; c < 8; ++c) {
        // Bit 0 of the corner number selects high x, bit 1 high y and bit 2 high z; corner 5 is
        // high x, low y, high z.
        const float corner[3] = {(c & 1) ? high[0] : low[0], (c & 2) ? high[1] : low[1], (c & 4) ? high[2] : low[2]};
        for (int k = 0; k < 3; ++k)
            mesh.localBox[c][k] = mesh.worldBox[c][k] = corner[k];
    }
    mesh.lodOut = 100000.0f;
    return assetwriter::YmkBytes(mesh);
}

assetwriter::RgbaImage Pattern(uint32_t seed, const uint8_t base[3], int stripes, const uint8_t stripe[3])
{
    assetwriter::RgbaImage image(kTextureSize, kTextureSize);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            // The width is cut into as many bands as stripes says, and the odd ones take the
            // second colour. With 4, pixels 16 to 31 and 48 to 63 are striped.
            const bool striped = stripes > 0 && ((x * stripes / kTextureSize) % 2 == 1);
            const uint8_t* colour = striped ? stripe : base;
            // The pixel number stays below 4096, so seeds under 65536 never share a hash input.
            // The remainder gives a grain from -12 to 12, the same for all three channels, which
            // shifts brightness more than hue.
            const int grain = static_cast<int>(Hash(seed * 65536u + static_cast<uint32_t>(y * kTextureSize + x)) % 25) - 12;
            uint8_t* p = image.At(x, y);
            // Clamping comes before the cast, or 250 + 12 would wrap to 6 instead of stopping at
            // 255.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::clamp(colour[c] + grain, 0, 255));
            p[3] = 255;
        }
    return image;
}

} // namespace contentgen
