#pragma once
// Writes actor and motion files of the animated characters: a header ("LMA " with major,
// minor and kind, or "FXA "/"FXM " with major and minor), then chunks, each an id, a data
// size and (in every version but 1.0) a chunk version, followed by its data. Chunks are
// appended one by one in the order the caller gives, so that tests can also put unknown,
// misplaced or damaged chunks where they want them.
#include <cstdint>
#include <string>
#include <vector>

namespace assetwriter {

struct AnimNode {
    std::string name;
    std::string parent; // empty: a root node
    float position[3] = {};
    float rotation[4] = {0, 0, 0, 1}; // x, y, z, w
    float scale[3] = {1, 1, 1};
    // Written only by version 1.
    float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A node at a position under its parent, neither turned nor scaled.
inline AnimNode NodeAt(const std::string& name, const std::string& parent, float x = 0, float y = 0, float z = 0)
{
    AnimNode node;
    node.name = name;
    node.parent = parent;
    node.position[0] = x;
    node.position[1] = y;
    node.position[2] = z;
    return node;
}

struct AnimVertex {
    float position[3] = {};
    float normal[3] = {0, 1, 0};
    // (u, v) pairs: versions 1 and 2 write the first pair (zeros without one), version 3
    // as many as the mesh's UV set count (zeros where missing).
    std::vector<float> uvs;
    int32_t org = 0;
};

struct AnimSubMesh {
    int32_t material = 0;
    std::vector<AnimVertex> vertices;
    std::vector<uint32_t> indices; // relative to this submesh's first vertex
};

struct AnimMesh {
    int32_t node = 0;
    int32_t orgVertexCount = 0;
    bool collision = false;  // versions 2 and 3
    int32_t uvSetCount = 1;  // version 3
    std::vector<AnimSubMesh> subMeshes;
};

struct AnimInfluence {
    uint16_t bone = 0;
    float weight = 0.0f;
};

struct AnimSkin {
    int32_t node = 0;
    // One list per org vertex of the node's mesh.
    std::vector<std::vector<AnimInfluence>> influences;
};

struct AnimPart {
    std::string name;
    float position[3] = {};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
};

// time, then x, y, z (and w for rotation keys).
struct AnimKey {
    float time = 0.0f;
    float value[4] = {0, 0, 0, 1};
};

// A key of a position track.
inline AnimKey KeyAt(float time, float x, float y, float z)
{
    AnimKey key;
    key.time = time;
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    return key;
}

class AnimFile {
public:
    enum class Form { kLma, kFx };

    // An actor or motion file. With the "LMA " form the kind byte is 1 for an actor and 0
    // for a motion unless lmaKind gives another. Version 1.0 writes 8-byte chunk headers.
    AnimFile(bool actor, Form form = Form::kLma, uint8_t major = 1, uint8_t minor = 1, int lmaKind = -1);

    // ---- Actor chunks ----
    void Node(const AnimNode& node, int version = 3);
    void Mesh(const AnimMesh& mesh, int version = 3);
    void Skinning(const AnimSkin& skin);
    void Limit(int32_t node);
    void Repositioning(const std::string& nodeName, uint32_t mask, int version = 2);
    // Both kinds of file.
    void FileInformation(int32_t order);

    // ---- Motion chunks ----
    void Part(const AnimPart& part, int version = 3);
    // A track of the last part: type 'P', 'R' or 'S'.
    void Keys(char type, const std::vector<AnimKey>& keys);
    void Event(float time, const std::string& type, const std::string& parameters, int version = 2);

    // Any chunk with the given data; size, when not -1, is written instead of the data's
    // length.
    void Raw(int32_t id, int32_t version, const std::string& data, int64_t size = -1);

    const std::string& Bytes() const { return bytes_; }
    // Where each chunk's size field stands, in chunk order.
    const std::vector<size_t>& SizeOffsets() const { return sizeOffsets_; }

private:
    void Chunk(int32_t id, int32_t version, const std::string& data);

    bool wideHeaders_;
    std::string bytes_;
    std::vector<size_t> sizeOffsets_;
};

// A ready file: nodes, then meshes and their skinning, for an actor; parts each followed
// by their tracks, for a motion.
struct AnimActorDesc {
    std::vector<AnimNode> nodes;
    std::vector<AnimMesh> meshes;
    std::vector<AnimSkin> skins;
    int32_t order = -1; // a FileInformation chunk with this order when not -1
    std::string repositioningNode;
    uint32_t repositioningMask = 0x111;
};

struct AnimTrack {
    char type = 'P';
    std::vector<AnimKey> keys;
};

struct AnimMotionPart {
    AnimPart part;
    std::vector<AnimTrack> tracks;
};

std::string ActorFileBytes(const AnimActorDesc& actor);
std::string MotionFileBytes(const std::vector<AnimMotionPart>& parts);

} // namespace assetwriter
