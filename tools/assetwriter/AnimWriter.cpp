/*
 * Builds the bytes of actor and motion files in memory, chunk after chunk. The AnimFile
 * constructor writes the signature and fixes whether chunk headers carry a version. The typed
 * chunk methods then assemble their payload in a string of their own, so that Chunk knows the size
 * it must write ahead of the data. ActorFileBytes and MotionFileBytes each drive one AnimFile
 * through a whole description, and the order of their calls is the order of the chunks in the
 * file.
 */
#include "assetwriter/AnimWriter.h"

#include <cstring>

#include "assetwriter/WriteError.h"

namespace assetwriter {

namespace {

// Shifting out the low byte first gives little-endian output on any machine: 0x01020304 becomes 04
// 03 02 01.
void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

void PutI32(std::string& out, int32_t v) { Put32(out, static_cast<uint32_t>(v)); }

void PutF(std::string& out, float v)
{
    // Copies the bit pattern instead of converting the number, so 1.0f goes out as 0x3F800000.
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    Put32(out, u);
}

void PutFloats(std::string& out, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        PutF(out, v[i]);
}

// Text of a fixed width, zero-filled; text that does not fit is refused.
void PutText(std::string& out, const std::string& text, size_t width)
{
    // The >= keeps room for at least one closing zero: a 40-byte field takes 39 characters.
    if (text.size() >= width)
        throw WriteError("text \"" + text + "\" does not fit its field of " + std::to_string(width) + " bytes");
    out += text;
    out.append(width - text.size(), '\0');
}

void PutCounted(std::string& out, const std::string& text)
{
    PutI32(out, static_cast<int32_t>(text.size()));
    out += text;
}

const float kZero[4] = {};

} // namespace

// Version 1.0 alone has short chunk headers, 8 bytes of id and size; the others add a version,
// which makes 12.
AnimFile::AnimFile(bool actor, Form form, uint8_t major, uint8_t minor, int lmaKind)
    : wideHeaders_(!(major == 1 && minor == 0))
{
    if (form == Form::kLma) {
        bytes_ = "LMA ";
        bytes_.push_back(static_cast<char>(major));
        bytes_.push_back(static_cast<char>(minor));
        // An lmaKind of 0 or more overrides the kind that follows from actor.
        bytes_.push_back(static_cast<char>(lmaKind >= 0 ? lmaKind : (actor ? 1 : 0)));
    } else {
        bytes_ = actor ? "FXA " : "FXM ";
        bytes_.push_back(static_cast<char>(major));
        bytes_.push_back(static_cast<char>(minor));
    }
}

// The size counts the data without the header. A short header has no place for a version, so any
// but 1 is refused before a byte is written.
void AnimFile::Chunk(int32_t id, int32_t version, const std::string& data)
{
    if (!wideHeaders_ && version != 1)
        throw WriteError("a file of version 1.0 holds only chunks of version 1");
    PutI32(bytes_, id);
    sizeOffsets_.push_back(bytes_.size());
    PutI32(bytes_, static_cast<int32_t>(data.size()));
    if (wideHeaders_)
        PutI32(bytes_, version);
    bytes_ += data;
}

// Like Chunk without the version check, and with a size the caller can choose: -1 writes the true
// length, anything else goes out as given, whatever the length of data.
void AnimFile::Raw(int32_t id, int32_t version, const std::string& data, int64_t size)
{
    PutI32(bytes_, id);
    sizeOffsets_.push_back(bytes_.size());
    PutI32(bytes_, static_cast<int32_t>(size == -1 ? static_cast<int64_t>(data.size()) : size));
    if (wideHeaders_)
        PutI32(bytes_, version);
    bytes_ += data;
}

// Version 1 takes 184 bytes, two names of 40 and 26 floats, and alone stores the inverse bind
// values. Version 2 takes 324. Any other version puts the names last, each behind its length.
void AnimFile::Node(const AnimNode& node, int version)
{
    std::string d;
    if (version == 1) {
        PutText(d, node.name, 40);
        PutText(d, node.parent, 40);
        PutFloats(d, node.position, 3);
        PutFloats(d, node.rotation, 4);
        PutFloats(d, node.scale, 3);
        PutFloats(d, node.inverseBind, 16);
    } else if (version == 2) {
        PutText(d, node.name, 128);
        PutText(d, node.parent, 128);
        PutFloats(d, node.position, 3);
        PutFloats(d, node.rotation, 4);
        const float scaleOrientation[4] = {0, 0, 0, 1};
        PutFloats(d, scaleOrientation, 4);
        PutFloats(d, node.scale, 3);
        PutFloats(d, kZero, 3); // shear
    } else {
        PutFloats(d, node.position, 3);
        PutFloats(d, node.rotation, 4);
        const float scaleOrientation[4] = {0, 0, 0, 1};
        PutFloats(d, scaleOrientation, 4);
        PutFloats(d, node.scale, 3);
        PutFloats(d, kZero, 3);
        PutCounted(d, node.name);
        PutCounted(d, node.parent);
    }
    Chunk(0, version, d);
}

void AnimFile::Mesh(const AnimMesh& mesh, int version)
{
    // The totals stand ahead of the submeshes, so they are summed in a pass of their own.
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    for (const AnimSubMesh& sub : mesh.subMeshes) {
        vertexCount += static_cast<int32_t>(sub.vertices.size());
        indexCount += static_cast<int32_t>(sub.indices.size());
    }
    std::string d;
    PutI32(d, mesh.node);
    PutI32(d, mesh.orgVertexCount);
    PutI32(d, vertexCount);
    PutI32(d, indexCount);
    PutI32(d, static_cast<int32_t>(mesh.subMeshes.size()));
    if (version == 2)
        PutI32(d, mesh.collision ? 1 : 0);
    if (version == 3) {
        PutI32(d, mesh.uvSetCount);
        PutI32(d, mesh.collision ? 1 : 0);
    }
    for (const AnimSubMesh& sub : mesh.subMeshes) {
        PutI32(d, sub.material);
        PutI32(d, static_cast<int32_t>(sub.indices.size()));
        PutI32(d, static_cast<int32_t>(sub.vertices.size()));
        for (const AnimVertex& v : sub.vertices) {
            if (version == 3) {
                PutI32(d, v.org);
                PutFloats(d, v.position, 3);
                PutFloats(d, v.normal, 3);
                // A set is a pair, so two sets write four floats; missing ones become 0 to keep
                // the vertices of a mesh equally long.
                for (int i = 0; i < mesh.uvSetCount * 2; ++i)
                    PutF(d, static_cast<size_t>(i) < v.uvs.size() ? v.uvs[static_cast<size_t>(i)] : 0.0f);
            } else {
                // Versions 1 and 2 hold one pair whatever uvSetCount says, and the org number
                // comes last: 36 bytes a vertex.
                PutFloats(d, v.position, 3);
                PutFloats(d, v.normal, 3);
                PutF(d, v.uvs.size() > 0 ? v.uvs[0] : 0.0f);
                PutF(d, v.uvs.size() > 1 ? v.uvs[1] : 0.0f);
                PutI32(d, v.org);
            }
        }
        for (uint32_t index : sub.indices)
            Put32(d, index);
    }
    Chunk(3, version, d);
}

void AnimFile::Skinning(const AnimSkin& skin)
{
    std::string d;
    PutI32(d, skin.node);
    for (const auto& influences : skin.influences) {
        // The count goes into one byte, and 127 is the most a signed byte can hold.
        if (influences.size() > 127)
            throw WriteError("an org vertex holds at most 127 influences");
        d.push_back(static_cast<char>(influences.size()));
        for (const AnimInfluence& influence : influences) {
            // Low byte first, so bone 300 goes out as 2C 01; the two zeros after it bring an
            // influence to 8 bytes with its weight.
            d.push_back(static_cast<char>(influence.bone & 0xFF));
            d.push_back(static_cast<char>(influence.bone >> 8));
            d.append(2, '\0');
            PutF(d, influence.weight);
        }
    }
    Chunk(4, 1, d);
}

void AnimFile::Limit(int32_t node)
{
    std::string d;
    PutI32(d, node);
    // Six triples in lower and upper pairs; the chunk's data comes to 4 + 72 + 12 = 88 bytes.
    const float limits[18] = {-1, -1, -1, 1, 1, 1, -3, -3, -3, 3, 3, 3, 0.5f, 0.5f, 0.5f, 2, 2, 2};
    PutFloats(d, limits, 18);
    d.append(12, '\0'); // nine flags and the padding
    Chunk(8, 1, d);
}

void AnimFile::Repositioning(const std::string& nodeName, uint32_t mask, int version)
{
    std::string d;
    if (version == 1) {
        PutText(d, nodeName, 128);
        Put32(d, mask);
    } else {
        Put32(d, mask);
        PutCounted(d, nodeName);
    }
    Chunk(14, version, d);
}

void AnimFile::FileInformation(int32_t order)
{
    std::string d;
    d.push_back(3);
    d.push_back(1);
    d.append(2, '\0');
    PutI32(d, order);
    PutCounted(d, "assetwriter");
    PutCounted(d, "test");
    PutCounted(d, "today");
    Chunk(16, 1, d);
}

void AnimFile::Part(const AnimPart& part, int version)
{
    std::string d;
    if (version == 1)
        PutText(d, part.name, 40);
    if (version == 2)
        PutText(d, part.name, 128);
    PutFloats(d, part.position, 3);
    PutFloats(d, part.rotation, 4);
    PutFloats(d, part.scale, 3);
    // From version 2 on the same 40-byte pose is written twice; in version 3 the name follows both
    // copies.
    if (version >= 2) {
        PutFloats(d, part.position, 3);
        PutFloats(d, part.rotation, 4);
        PutFloats(d, part.scale, 3);
    }
    if (version == 3)
        PutCounted(d, part.name);
    Chunk(1, version, d);
}

// An 'R' key takes 20 bytes and the others 16, so ten 'R' keys make 8 + 200 = 208 bytes of data.
void AnimFile::Keys(char type, const std::vector<AnimKey>& keys)
{
    std::string d;
    PutI32(d, static_cast<int32_t>(keys.size()));
    d.push_back(0); // linear
    d.push_back(type);
    d.append(2, '\0');
    for (const AnimKey& key : keys) {
        PutF(d, key.time);
        PutFloats(d, key.value, type == 'R' ? 4 : 3);
    }
    Chunk(2, 1, d);
}

void AnimFile::Event(float time, const std::string& type, const std::string& parameters, int version)
{
    std::string d;
    // Version 1 always takes 128 + 256 + 4 = 388 bytes; the other layout grows with its texts.
    if (version == 1) {
        PutText(d, type, 128);
        PutText(d, parameters, 256);
        PutF(d, time);
    } else {
        PutF(d, time);
        PutCounted(d, type);
        PutCounted(d, parameters);
    }
    Chunk(15, version, d);
}

std::string ActorFileBytes(const AnimActorDesc& actor)
{
    AnimFile file(true);
    // An order of -1 leaves the information chunk out.
    if (actor.order != -1)
        file.FileInformation(actor.order);
    // Node chunks carry no number, while mesh and skin chunks refer to a node by number, so the
    // order of actor.nodes must be kept.
    for (const AnimNode& node : actor.nodes)
        file.Node(node);
    for (const AnimMesh& mesh : actor.meshes)
        file.Mesh(mesh);
    for (const AnimSkin& skin : actor.skins)
        file.Skinning(skin);
    if (!actor.repositioningNode.empty())
        file.Repositioning(actor.repositioningNode, actor.repositioningMask);
    return file.Bytes();
}

std::string MotionFileBytes(const std::vector<AnimMotionPart>& parts)
{
    AnimFile file(false);
    for (const AnimMotionPart& part : parts) {
        // A key chunk does not name its part, so it has to follow that part's chunk before the
        // next part begins.
        file.Part(part.part);
        for (const AnimTrack& track : part.tracks)
            file.Keys(track.type, track.keys);
    }
    return file.Bytes();
}

} // namespace assetwriter
