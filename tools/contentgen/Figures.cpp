// The figures' writers: boxes turned into one mesh twice over, once for the engine and
// once, skinned, for the animation module.
#include "Figures.h"

#include <cmath>

#include "Meshes.h"

namespace contentgen {

namespace {

// The six faces of a box, four corners each (0..7 as bits x, y, z of the corner), with
// their outward normals.
const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
// Row by row these belong to kFaces: corners 0, 2, 6 and 4 all have the x bit clear, so the first
// normal is -x. Reordering one table means reordering the other.
const float kNormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Each bit picks the high or low side on one axis: corner 5 (binary 101) is high x, low y, high z.
void Corner(const FigureBox& box, int bits, double out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = (bits >> k) & 1 ? box.high[k] : box.low[k];
}

} // namespace

// Builds both meshes in one pass over the boxes, so their shapes agree, and overwrites ymk and
// actor. Bones refer to each other, and boxes to bones, by index into the bones list, so its order
// matters.
void WriteFigure(const std::vector<FigureBone>& bones, const std::vector<FigureBox>& boxes, int skinBone,
                 const std::string& meshName, const assetwriter::MatDesc& material, std::string& ymk,
                 std::string& actor)
{
    MeshBuild mesh;
    assetwriter::AnimSubMesh sub;
    assetwriter::AnimSkin skin;
    skin.node = skinBone;
    // The number of the current box's first corner among all corners, eight to a box.
    int org = 0;
    for (const FigureBox& box : boxes) {
        for (int face = 0; face < 6; ++face) {
            int made[4];
            for (int c = 0; c < 4; ++c) {
                double p[3];
                Corner(box, kFaces[face][c], p);
                made[c] = mesh.Vertex(p[0], p[1], p[2], kNormals[face], box.u, 0.5);
                assetwriter::AnimVertex v;
                for (int k = 0; k < 3; ++k) {
                    v.position[k] = static_cast<float>(p[k]);
                    v.normal[k] = kNormals[face][k];
                }
                v.uvs = {static_cast<float>(box.u), 0.5f};
                // A box has 24 vertices, since each face needs its own normals, but only 8
                // corners. This ties a vertex to its corner: corner 6 of the second box is 8 + 6 =
                // 14.
                v.org = org + kFaces[face][c];
                sub.vertices.push_back(v);
            }
            mesh.Quad(made[0], made[1], made[2], made[3]);
            // The first of the four vertices just added, from which the face's two triangles,
            // 0-1-2 and 0-2-3, are counted.
            const uint32_t first = static_cast<uint32_t>(sub.vertices.size() - 4);
            for (const uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                sub.indices.push_back(first + i);
        }
        // One entry for each corner, in the numbering that org uses. The full weight goes to a
        // single bone, so a box moves rigidly with it.
        for (int c = 0; c < 8; ++c)
            skin.influences.push_back({assetwriter::AnimInfluence{static_cast<uint16_t>(box.bone), 1.0f}});
        org += 8;
    }
    ymk = mesh.Bytes(meshName, material);

    assetwriter::AnimActorDesc desc;
    for (const FigureBone& bone : bones) {
        assetwriter::AnimNode node;
        node.name = bone.name;
        // Parents are stored by name here. The test keeps a root's -1 from being used as an index.
        node.parent = bone.parent >= 0 ? bones[static_cast<size_t>(bone.parent)].name : "";
        for (int k = 0; k < 3; ++k)
            node.position[k] = static_cast<float>(bone.place[k]);
        desc.nodes.push_back(node);
    }
    assetwriter::AnimMesh skinned;
    skinned.node = skinBone;
    // After the loop org is the total number of corners, eight times the number of boxes.
    skinned.orgVertexCount = org;
    skinned.subMeshes = {sub};
    desc.meshes = {skinned};
    desc.skins = {skin};
    actor = assetwriter::ActorFileBytes(desc);
}

// A turn about one axis as a quaternion, with the angle in radians and the scalar part last. An
// angle of 0.6 gives about 0.296 on the axis and 0.955 in value[3]; an angle of 0 gives 0, 0, 0,
// 1. The axis must be 0, 1 or 2.
assetwriter::AnimKey Turn(float time, int axis, double angle)
{
    assetwriter::AnimKey key;
    key.time = time;
    key.value[0] = key.value[1] = key.value[2] = 0.0f;
    key.value[axis] = static_cast<float>(std::sin(angle * 0.5));
    key.value[3] = static_cast<float>(std::cos(angle * 0.5));
    return key;
}

// Takes the bone's own name and place, so that the part matches the node WriteFigure makes from
// the same bone. The keys are written in the order given.
assetwriter::AnimMotionPart TurnPart(const FigureBone& bone, int axis, const std::vector<std::pair<float, double>>& keys)
{
    assetwriter::AnimMotionPart part;
    part.part.name = bone.name;
    for (int k = 0; k < 3; ++k)
        part.part.position[k] = static_cast<float>(bone.place[k]);
    assetwriter::AnimTrack track;
    track.type = 'R';
    for (const auto& [time, angle] : keys)
        track.keys.push_back(Turn(time, axis, angle));
    part.tracks = {track};
    return part;
}

} // namespace contentgen
