// The actor and motion file reader. Every read goes through a cursor that knows how many
// bytes its chunk has left, so no count or size in a file can make it read outside the
// file or allocate for data the file does not hold.
#include "Platform/Animation/Importer.h"

#include <cmath>
#include <cstring>

namespace plat::anim {

namespace {

// The loaders ask for kActor or kMotion; kBoth appears only in the chunk table, for a chunk that
// either file may hold.
enum class FileKind { kActor, kMotion, kBoth };

// Chunk ids.
enum : int32_t {
    // These are the ids that a reader has a case for. The table below also lists ids without a
    // name here, which are accepted and passed over.
    kNodeChunk = 0,
    kMotionPartChunk = 1,
    kAnimationChunk = 2,
    kMeshChunk = 3,
    kSkinningInfoChunk = 4,
    kLimitChunk = 8,
    kRepositioningNodeChunk = 14,
    kMotionEventChunk = 15,
    kFileInformationChunk = 16,
};

// One row of the table: an id, the inclusive range of versions that can be read, and the file it
// belongs to.
struct ChunkKind {
    int32_t id;
    int32_t firstVersion;
    int32_t lastVersion;
    FileKind file;
};

// The chunk kinds of both files and the versions that are read. Any other pair is
// skipped by its size.
constexpr ChunkKind kChunkKinds[] = {
    {kNodeChunk, 1, 3, FileKind::kActor},
    {kMotionPartChunk, 1, 3, FileKind::kMotion},
    {kAnimationChunk, 1, 1, FileKind::kMotion},
    {kMeshChunk, 1, 3, FileKind::kActor},
    {kSkinningInfoChunk, 1, 1, FileKind::kActor},
    {6, 1, 5, FileKind::kActor},  // materials
    {7, 1, 4, FileKind::kActor},  // material layers
    {kLimitChunk, 1, 1, FileKind::kActor},
    {9, 1, 1, FileKind::kActor},  // physics
    {10, 1, 3, FileKind::kActor}, // mesh expressions
    {11, 1, 2, FileKind::kMotion}, // expression parts
    {12, 1, 2, FileKind::kMotion}, // phonemes
    {13, 1, 2, FileKind::kActor},  // effect materials
    {kRepositioningNodeChunk, 1, 2, FileKind::kActor},
    {kMotionEventChunk, 1, 2, FileKind::kMotion},
    {kFileInformationChunk, 1, 1, FileKind::kBoth},
};

// Returns a row of the constant table, or null for an unknown id and for a known id in another
// version: a mesh chunk of version 4 is treated like an id nobody knows. Each id has one row, so
// the first match is the only one.
const ChunkKind* FindChunkKind(int32_t id, int32_t version)
{
    for (const ChunkKind& kind : kChunkKinds) {
        if (kind.id == id && version >= kind.firstVersion && version <= kind.lastVersion)
            return &kind;
    }
    return nullptr;
}

// A bounded view of bytes. Each read fails, without moving, when the bytes are not there;
// float reads fail on values that are not finite.
class Cursor {
public:
    // The cursor borrows the bytes and does not own them, so the buffer must outlive it and every
    // cursor made from it.
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Cannot wrap, because pos_ moves only after a check against this value. The reads compare
    // sizes with what remains rather than adding to pos_, as such a sum could overflow.
    size_t Remaining() const { return size_ - pos_; }
    size_t Position() const { return pos_; }
    // Whether count records of recordSize bytes each fit in what remains.
    bool Holds(int64_t count, int64_t recordSize) const
    {
        if (count < 0 || recordSize < 0)
            return false;
        // Nothing to store fits anywhere, and this also keeps a record size of zero out of the
        // division below.
        if (recordSize == 0 || count == 0)
            return true;
        // Dividing avoids the overflow that count * recordSize could have. With 100 bytes left and
        // records of 36, 100 / 36 = 2, so 2 records fit and 3 do not.
        return static_cast<uint64_t>(count) <= Remaining() / static_cast<uint64_t>(recordSize);
    }
    bool Skip(size_t n)
    {
        if (n > Remaining())
            return false;
        pos_ += n;
        return true;
    }
    bool U8(uint8_t& out)
    {
        if (Remaining() < 1)
            return false;
        out = data_[pos_++];
        return true;
    }
    bool I8(int8_t& out)
    {
        uint8_t b;
        if (!U8(b))
            return false;
        out = static_cast<int8_t>(b);
        return true;
    }
    bool U16(uint16_t& out)
    {
        if (Remaining() < 2)
            return false;
        // Put together from single bytes, lowest first, so neither the alignment of the data nor
        // the byte order of the machine matters: the bytes 34 12 (hex) read as 0x1234.
        out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t& out)
    {
        if (Remaining() < 4)
            return false;
        // Each byte is widened before its shift; otherwise a high byte of 128 or more would be
        // shifted into the sign bit of an int.
        out = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
              (static_cast<uint32_t>(data_[pos_ + 2]) << 16) | (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return true;
    }
    bool I32(int32_t& out)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        out = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float& out)
    {
        uint32_t u;
        // Checked here so that the U32 call below cannot fail, which is why its result is not
        // looked at.
        if (Remaining() < 4)
            return false;
        const size_t start = pos_;
        U32(u);
        float v;
        // Copies the bit pattern; reading the integer through a float pointer would be undefined
        // behaviour.
        std::memcpy(&v, &u, sizeof v);
        if (!std::isfinite(v)) {
            // Steps back over the four bytes, so a rejected value leaves the cursor where it was.
            pos_ = start;
            return false;
        }
        out = v;
        return true;
    }
    // Stops at the first component that fails. Those before it have been written and passed by
    // then, so callers give up on the chunk instead of trying again.
    bool V3(Vec3& out) { return F32(out.x) && F32(out.y) && F32(out.z); }
    // A rotation of zero length counts as the identity.
    bool Q4(Quat& out)
    {
        // Read into a local, so out is changed only when all four components are good.
        Quat q;
        if (!(F32(q.x) && F32(q.y) && F32(q.z) && F32(q.w)))
            return false;
        out = q.Normalized();
        return true;
    }
    // Text of a fixed width: up to the first zero byte, or the whole width without one.
    bool Text(size_t width, std::string& out)
    {
        if (width > Remaining())
            return false;
        const char* text = reinterpret_cast<const char*>(data_ + pos_);
        const void* zero = std::memchr(text, 0, width);
        out.assign(text, zero ? static_cast<const char*>(zero) - text : width);
        // Moves by the whole width however short the text is: a 40-byte field holding "Hip" and
        // zeros gives three characters and moves 40 bytes.
        pos_ += width;
        return true;
    }
    // A 32-bit length and that many bytes; a length of 0 or below is an empty text.
    bool Counted(std::string& out)
    {
        int32_t length;
        if (!I32(length))
            return false;
        if (length <= 0) {
            out.clear();
            return true;
        }
        // Checked before the text is assigned, so a huge length in a damaged file fails here
        // without allocating. The length is positive by now, which makes the casts sound.
        if (static_cast<uint64_t>(length) > Remaining())
            return false;
        out.assign(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(length));
        pos_ += static_cast<size_t>(length);
        return true;
    }
    // A cursor of its own over the next n bytes; this one does not move. n is not checked here, so
    // the caller must have compared it with Remaining() first.
    Cursor Sub(size_t n) const { return Cursor(data_ + pos_, n); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// ---- The header and the chunk walk ----

// The header's length, 0 when it is not accepted; *wideHeaders says whether chunk
// headers carry a version (every version but 1.0).
size_t ReadFileHeader(const uint8_t* data, size_t size, FileKind kind, bool* wideHeaders)
{
    // The shared header is seven bytes: the magic, two version bytes, and a byte that is nonzero
    // for an actor and zero for a motion. A header of the wrong kind matches neither this test nor
    // the magic below, and ends as 0.
    if (size >= 7 && std::memcmp(data, "LMA ", 4) == 0 && data[4] == 1 &&
        ((data[6] != 0) == (kind == FileKind::kActor))) {
        *wideHeaders = data[5] != 0;
        return 7;
    }
    // The other header form names the kind of file in its magic, so it needs no kind byte and is
    // one byte shorter.
    const char* magic = kind == FileKind::kActor ? "FXA " : "FXM ";
    if (size >= 6 && std::memcmp(data, magic, 4) == 0 && data[4] == 1) {
        *wideHeaders = data[5] != 0;
        return 6;
    }
    return 0;
}

// Walks the chunks, handing each known one of the file's kind to handle(id, version,
// cursor). Returns the reason the walk stopped early, or empty.
template <typename Handler>
std::string WalkChunks(Cursor file, bool wideHeaders, FileKind kind, Handler handle)
{
    // Id and size take four bytes each, and a wide header adds four for the version.
    const size_t headerSize = wideHeaders ? 12 : 8;
    while (file.Remaining() > 0) {
        if (file.Remaining() < headerSize)
            return "a chunk header runs past the end of the file";
        int32_t id = 0;
        int32_t size = 0;
        // Chunks with narrow headers count as version 1.
        int32_t version = 1;
        // The results can be ignored, since the whole header is known to be there.
        file.I32(id);
        file.I32(size);
        if (wideHeaders)
            file.I32(version);
        // Has to come before the cast below, which would turn a negative size into a huge one.
        if (size < 0 || version < 0)
            return "a chunk has a negative size or version";
        if (static_cast<uint64_t>(size) > file.Remaining())
            return "a chunk runs past the end of the file";
        Cursor chunk = file.Sub(static_cast<size_t>(size));
        // The file moves to the next chunk before the handler runs. A handler that reads only part
        // of its chunk, or a chunk that is skipped, therefore cannot put the walk out of step.
        file.Skip(static_cast<size_t>(size));
        const ChunkKind* known = FindChunkKind(id, version);
        if (!known)
            continue;
        if (known->file != FileKind::kBoth && known->file != kind)
            return "a chunk of chunk id " + std::to_string(id) + " belongs to the other kind of file";
        std::string problem = handle(*known, version, chunk);
        // The first problem ends the walk; what earlier chunks have added stays in place.
        if (!problem.empty())
            return problem;
    }
    return {};
}

// ---- Actor chunks ----

class ActorReader {
public:
    // Fills the actor in the order of the file. Nodes have to come before the chunks that refer to
    // them, and a mesh before its skinning, because references are looked up as they are read.
    explicit ActorReader(Actor& actor) : actor_(actor) {}

    std::string Chunk(const ChunkKind& kind, int32_t version, Cursor& in)
    {
        switch (kind.id) {
        case kNodeChunk:
            return Node(version, in) ? std::string{} : "a damaged node";
        case kMeshChunk:
            return Mesh(version, in) ? std::string{} : "a damaged mesh";
        case kSkinningInfoChunk:
            return Skinning(in) ? std::string{} : "damaged skinning";
        case kLimitChunk:
            return Limit(in) ? std::string{} : "damaged limits";
        case kRepositioningNodeChunk:
            return Repositioning(version, in) ? std::string{} : "a damaged repositioning node";
        case kFileInformationChunk:
            return FileInformation(in) ? std::string{} : "damaged file information";
        default:
            return {}; // read by its size and not used
        }
    }

private:
    // Reads a node number and accepts it only if that node has already been added, so callers can
    // use GetNode on it without a further check.
    bool NodeNumber(Cursor& in, int32_t& number)
    {
        return in.I32(number) && number >= 0 && number < actor_.GetNumNodes();
    }

    bool Node(int32_t version, Cursor& in)
    {
        // The type is written with its namespace because inside this class the plain name means
        // the method.
        auto node = std::make_unique<plat::anim::Node>();
        Vec3 position, scale;
        Quat rotation;
        // The versions differ in layout: 1 and 2 begin with both names in fixed fields of 40 and
        // 128 bytes, while 3 ends with counted names. The chunk table lets only versions 1 to 3
        // through, so the last branch is version 3.
        if (version == 1) {
            if (!(in.Text(40, node->name) && in.Text(40, node->parentName) && in.V3(position) && in.Q4(rotation) &&
                  in.V3(scale)))
                return false;
            // The inverse bind matrix is worked out from the pose after loading.
            if (!in.Skip(64))
                return false;
        } else if (version == 2) {
            if (!(in.Text(128, node->name) && in.Text(128, node->parentName) && in.V3(position) && in.Q4(rotation) &&
                  in.Skip(16) && in.V3(scale) && in.Skip(12)))
                return false;
        } else {
            if (!(in.V3(position) && in.Q4(rotation) && in.Skip(16) && in.V3(scale) && in.Skip(12) &&
                  in.Counted(node->name) && in.Counted(node->parentName)))
                return false;
        }
        node->bindPosition = position;
        node->bindRotation = rotation;
        node->bindScale = scale;
        // Added only after every field has been read, so a damaged node does not enter the actor
        // or take up a number.
        actor_.AddNode(std::move(node));
        return true;
    }

    bool Mesh(int32_t version, Cursor& in)
    {
        // uvSets starts at 1 because versions 1 and 2 store one texture coordinate pair per vertex
        // without giving a count.
        int32_t node = 0, orgCount = 0, vertexCount = 0, indexCount = 0, subMeshCount = 0, uvSets = 1;
        int32_t collision = 0;
        if (!(NodeNumber(in, node) && in.I32(orgCount) && in.I32(vertexCount) && in.I32(indexCount) &&
              in.I32(subMeshCount)))
            return false;
        // Version 1 has no collision field, so its meshes count as ordinary ones.
        if (version == 2 && !in.I32(collision))
            return false;
        if (version == 3 && !(in.I32(uvSets) && in.I32(collision)))
            return false;
        if (orgCount < 0 || uvSets < 0)
            return false;
        // A version 3 vertex is a 4-byte number, two vectors of 12 bytes and 8 bytes per UV set,
        // so 44 bytes with two sets. The other versions have one set: 12 + 12 + 8 + 4 = 36.
        const int64_t vertexSize = version == 3 ? 28 + 8 * static_cast<int64_t>(uvSets) : 36;
        // Each array must fit by itself before the sum is formed. That limits every product to the
        // bytes remaining, so the sum cannot overflow, and it also rejects negative counts. The
        // reserves below then stay in proportion to the file.
        if (!in.Holds(subMeshCount, 12) || !in.Holds(vertexCount, vertexSize) || !in.Holds(indexCount, 4) ||
            !in.Holds(static_cast<int64_t>(subMeshCount) * 12 + static_cast<int64_t>(vertexCount) * vertexSize +
                          static_cast<int64_t>(indexCount) * 4,
                      1))
            return false;

        auto mesh = std::make_unique<plat::anim::Mesh>();
        mesh->orgVertexCount = orgCount;
        mesh->collision = collision != 0;
        mesh->uvSetCount = uvSets;
        mesh->positions.reserve(static_cast<size_t>(vertexCount));
        mesh->normals.reserve(static_cast<size_t>(vertexCount));
        mesh->orgVertices.reserve(static_cast<size_t>(vertexCount));
        mesh->uvs.reserve(static_cast<size_t>(vertexCount) * static_cast<size_t>(uvSets) * 2);
        mesh->indices.reserve(static_cast<size_t>(indexCount));
        for (int32_t s = 0; s < subMeshCount; ++s) {
            SubMesh sub;
            if (!(in.I32(sub.material) && in.I32(sub.indexCount) && in.I32(sub.vertexCount)))
                return false;
            // A submesh starts where the ones before it ended, so the sizes so far are its first
            // vertex and first index.
            sub.firstVertex = static_cast<int32_t>(mesh->positions.size());
            sub.firstIndex = static_cast<int32_t>(mesh->indices.size());
            // The submeshes together may not exceed the mesh totals: with 10 vertices in all and 6
            // already read, the next may have at most 4. Subtracting keeps the comparison free of
            // overflow.
            if (sub.vertexCount < 0 || sub.indexCount < 0 || sub.vertexCount > vertexCount - sub.firstVertex ||
                sub.indexCount > indexCount - sub.firstIndex || !in.Holds(sub.vertexCount, vertexSize) ||
                !in.Holds(sub.indexCount, 4))
                return false;
            for (int32_t v = 0; v < sub.vertexCount; ++v) {
                int32_t org = 0;
                Vec3 position, normal;
                if (version == 3) {
                    if (!(in.I32(org) && in.V3(position) && in.V3(normal)))
                        return false;
                    // The coordinates go into one flat array, uvSets * 2 floats per vertex, so set
                    // k of vertex v starts at (v * uvSets + k) * 2.
                    for (int32_t u = 0; u < uvSets * 2; ++u) {
                        float value = 0.0f;
                        if (!in.F32(value))
                            return false;
                        mesh->uvs.push_back(value);
                    }
                } else {
                    float u = 0.0f, w = 0.0f;
                    if (!(in.V3(position) && in.V3(normal) && in.F32(u) && in.F32(w) && in.I32(org)))
                        return false;
                    mesh->uvs.push_back(u);
                    mesh->uvs.push_back(w);
                }
                // Skinning keeps one influence list for each number below orgCount, so this check
                // keeps every vertex within those lists.
                if (org < 0 || org >= orgCount)
                    return false;
                mesh->positions.push_back(position);
                mesh->normals.push_back(normal);
                mesh->orgVertices.push_back(org);
            }
            for (int32_t i = 0; i < sub.indexCount; ++i) {
                uint32_t index = 0;
                // Read as unsigned, so an index stored as negative becomes a large number and
                // fails the same comparison.
                if (!in.U32(index) || index >= static_cast<uint32_t>(sub.vertexCount))
                    return false;
                // The file counts indices from the start of the submesh, the mesh from its first
                // vertex: index 2 in a submesh that starts at vertex 6 is stored as 8.
                mesh->indices.push_back(static_cast<uint32_t>(sub.firstVertex) + index);
            }
            mesh->subMeshes.push_back(sub);
        }
        // The deformed positions begin as a copy of the undeformed ones, so this must follow the
        // loop that reads the vertices.
        mesh->deformed = mesh->positions;
        // Present for certain, as NodeNumber has checked the number. The node takes over the mesh
        // only here, so a failure above discards the partly read mesh.
        plat::anim::Node* owner = actor_.GetNode(node);
        if (mesh->collision)
            owner->SetCollisionMesh(0, std::move(mesh));
        else
            owner->SetMesh(0, std::move(mesh));
        return true;
    }

    bool Skinning(Cursor& in)
    {
        int32_t node = 0;
        if (!NodeNumber(in, node))
            return false;
        plat::anim::Node* owner = actor_.GetNode(node);
        // The chunk names only a node. When that node has a collision mesh by this point, the skin
        // goes to it, otherwise to the ordinary mesh; the order of chunks in the file thus decides
        // which one is meant.
        plat::anim::Mesh* mesh = owner->GetCollisionMesh(0) ? owner->GetCollisionMesh(0) : owner->GetMesh(0);
        // Each original vertex has at least its count byte, so fewer bytes than vertices means
        // damage. Testing this first bounds the resize below, as the mesh reader does not check
        // orgVertexCount against the file size.
        if (!mesh || !in.Holds(mesh->orgVertexCount, 1))
            return false;
        auto skin = std::make_unique<SoftSkinDeformer>();
        skin->influences.resize(static_cast<size_t>(mesh->orgVertexCount));
        for (auto& influences : skin->influences) {
            int8_t count = 0;
            if (!in.I8(count))
                return false;
            // A vertex without influences is allowed and keeps an empty list; a negative count is
            // treated the same way.
            if (count <= 0)
                continue;
            // An influence takes 8 bytes: a 2-byte bone number, 2 bytes passed over and a 4-byte
            // weight.
            if (!in.Holds(count, 8))
                return false;
            for (int i = 0; i < count; ++i) {
                uint16_t bone = 0;
                Influence influence;
                if (!(in.U16(bone) && in.Skip(2) && in.F32(influence.weight)))
                    return false;
                // A bone must be a node already read, so every stored influence refers to a node
                // that exists.
                if (bone >= actor_.GetNumNodes())
                    return false;
                influence.node = bone;
                influences.push_back(influence);
            }
        }
        // Attached only when all influences have been read; damaged skinning leaves the mesh as it
        // was.
        mesh->skin = std::move(skin);
        return true;
    }

    bool Limit(Cursor& in)
    {
        int32_t node = 0;
        // The limits are kept as a mark only: nothing reads their values.
        if (!NodeNumber(in, node) || !in.Skip(84))
            return false;
        actor_.GetNode(node)->hasLimits = true;
        return true;
    }

    bool Repositioning(int32_t version, Cursor& in)
    {
        std::string name;
        uint32_t mask = 0;
        // Version 1 has a fixed name followed by the mask, version 2 the mask followed by a
        // counted name.
        if (version == 1 ? !(in.Text(128, name) && in.U32(mask)) : !(in.U32(mask) && in.Counted(name)))
            return false;
        // The name is looked up among the nodes read so far. One that is not found does not count
        // as damage: the actor's settings are left alone and loading goes on.
        if (const plat::anim::Node* node = actor_.FindNode(name)) {
            actor_.SetRepositioningNode(node->index);
            actor_.SetRepositioningMask(mask);
        }
        return true;
    }

    bool FileInformation(Cursor& in)
    {
        int8_t major = 0, minor = 0;
        int32_t order = 1;
        std::string application, fileName, date;
        if (!(in.I8(major) && in.I8(minor) && in.Skip(2) && in.I32(order) && in.Counted(application) &&
              in.Counted(fileName) && in.Counted(date)))
            return false;
        // Zero selects scale first, and any other value rotation first. The texts are read only to
        // check that the chunk is complete.
        actor_.SetMultiplicationOrder(order == 0 ? kScaleRotationTranslation : kRotationScaleTranslation);
        return true;
    }

    Actor& actor_;
};

// ---- Motion chunks ----

class MotionReader {
public:
    // Key chunks do not say which part they belong to, so the reader remembers the last part added
    // and gives the keys to it.
    explicit MotionReader(Motion& motion) : motion_(motion) {}

    std::string Chunk(const ChunkKind& kind, int32_t version, Cursor& in)
    {
        switch (kind.id) {
        case kMotionPartChunk:
            return Part(version, in) ? std::string{} : "a damaged motion part";
        case kAnimationChunk:
            // Without this test, a file that starts with keys would make Keys write through a null
            // pointer.
            if (!last_)
                return "keys before any motion part";
            return Keys(in) ? std::string{} : "damaged keys";
        case kMotionEventChunk:
            return Event(version, in) ? std::string{} : "a damaged motion event";
        // Read through to detect damage; a motion keeps nothing from it.
        case kFileInformationChunk: {
            int8_t major = 0, minor = 0;
            int32_t order = 0;
            std::string a, b, c;
            return in.I8(major) && in.I8(minor) && in.Skip(2) && in.I32(order) && in.Counted(a) && in.Counted(b) &&
                           in.Counted(c)
                       ? std::string{}
                       : "damaged file information";
        }
        default:
            return {};
        }
    }

private:
    bool Part(int32_t version, Cursor& in)
    {
        auto part = std::make_unique<MotionPart>();
        // Versions 1 and 2 have the name before the pose, version 3 has it at the very end, so
        // exactly one of the three name reads runs.
        if (version == 1 && !in.Text(40, part->name))
            return false;
        if (version == 2 && !in.Text(128, part->name))
            return false;
        if (!(in.V3(part->posePosition) && in.Q4(part->poseRotation) && in.V3(part->poseScale)))
            return false;
        // The bind pose of versions 2 and 3 is not used.
        if (version >= 2 && !in.Skip(40))
            return false;
        if (version == 3 && !in.Counted(part->name))
            return false;
        // The motion takes over the part, and the returned pointer is where the following key
        // chunks go.
        last_ = motion_.AddPart(std::move(part));
        return true;
    }

    bool Keys(Cursor& in)
    {
        int32_t count = 0;
        uint8_t interpolation = 0, type = 0;
        if (!(in.I32(count) && in.U8(interpolation) && in.U8(type) && in.Skip(2)))
            return false;
        // The type byte is a letter: P for position, R for rotation, S for scale.
        if (type != 'P' && type != 'R' && type != 'S')
            return false;
        // A key is a 4-byte time and its value: 16 more bytes for a rotation, 12 for a vector. A
        // negative count fails here too, before it is cast for the reserve.
        if (!in.Holds(count, type == 'R' ? 20 : 16))
            return false;
        // The keys join the track only when the whole chunk has been read.
        if (type == 'R') {
            std::vector<QuatKey> keys;
            keys.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                QuatKey key;
                if (!(in.F32(key.time) && in.Q4(key.value)))
                    return false;
                keys.push_back(key);
            }
            Append(last_->rotationKeys, keys);
        } else {
            std::vector<Vec3Key> keys;
            keys.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                Vec3Key key;
                if (!(in.F32(key.time) && in.V3(key.value)))
                    return false;
                keys.push_back(key);
            }
            Append(type == 'P' ? last_->positionKeys : last_->scaleKeys, keys);
        }
        return true;
    }

    // Appends the keys in file order; a track that then starts after 0 is moved to start
    // at 0.
    template <typename Key>
    static void Append(std::vector<Key>& track, const std::vector<Key>& keys)
    {
        // Adds rather than replaces, so several key chunks can build up one track.
        track.insert(track.end(), keys.begin(), keys.end());
        ShiftToZero(track);
    }

    // A track that starts after 0 is moved to start at 0.
    template <typename Key>
    static void ShiftToZero(std::vector<Key>& keys)
    {
        // Empty tracks, and tracks whose first key is at or before 0, are left as they are.
        if (keys.empty() || !(keys.front().time > 0.0f))
            return;
        // Copied before the loop, which changes the first key; read from the track each time, it
        // would be 0 after the first step. Times of 0.5, 1.0 and 2.0 become 0, 0.5 and 1.5.
        const float first = keys.front().time;
        for (Key& key : keys)
            key.time -= first;
    }

    static bool Event(int32_t version, Cursor& in)
    {
        // Read to check it and dropped: motions carry no events.
        if (version == 1)
            return in.Skip(388);
        // Version 2 holds a time and two counted texts, read into locals that are then discarded.
        float time = 0.0f;
        std::string type, parameters;
        return in.F32(time) && in.Counted(type) && in.Counted(parameters);
    }

    Motion& motion_;
    // Null until the first part is read. It does not own the part, which belongs to the motion.
    MotionPart* last_ = nullptr;
};

} // namespace

// Returns null only when there is no data or the header is not accepted. Damage further on still
// gives an actor with everything read before it, so a caller that needs a complete one must look
// at report->damage.
std::unique_ptr<Actor> LoadActor(const uint8_t* data, size_t size, const std::string& name, LoadReport* report)
{
    bool wide = false;
    const size_t header = data ? ReadFileHeader(data, size, FileKind::kActor, &wide) : 0;
    if (header == 0)
        return nullptr;
    auto actor = std::make_unique<Actor>(name);
    ActorReader reader(*actor);
    // The cursor starts behind the header; an accepted header is no longer than size, so the
    // subtraction cannot wrap.
    Cursor file(data + header, size - header);
    std::string damage = WalkChunks(file, wide, FileKind::kActor, [&](const ChunkKind& kind, int32_t version,
                                                                      Cursor& chunk) {
        return reader.Chunk(kind, version, chunk);
    });
    // Parents are resolved among all nodes read; a chain that comes back to its node
    // ends at that node.
    const int broken = actor->ResolveHierarchy();
    // Runs after a damaged walk as well, so a partly read actor is also finished.
    actor->FinishLoading();
    if (report) {
        report->damage = std::move(damage);
        // Emptied first, so a report used for several files does not keep names from an earlier
        // one.
        report->brokenCycles.clear();
        if (broken > 0) {
            for (int i = 0; i < actor->GetNumNodes(); ++i) {
                const Node* node = actor->GetNode(i);
                // Picks out nodes that ended up without a parent although the one they name
                // exists, which is the mark of a cut cycle. A node whose parentName matches
                // nothing is simply a root and is not reported.
                if (node->parent < 0 && !node->parentName.empty() && actor->FindNode(node->parentName))
                    report->brokenCycles.push_back(node->name);
            }
        }
    }
    return actor;
}

// Works like LoadActor: null for missing data or a header that is not accepted, otherwise a motion
// holding whatever was read before any damage.
std::unique_ptr<Motion> LoadMotion(const uint8_t* data, size_t size, const std::string& name, LoadReport* report)
{
    bool wide = false;
    const size_t header = data ? ReadFileHeader(data, size, FileKind::kMotion, &wide) : 0;
    if (header == 0)
        return nullptr;
    auto motion = std::make_unique<Motion>(name);
    MotionReader reader(*motion);
    Cursor file(data + header, size - header);
    std::string damage = WalkChunks(file, wide, FileKind::kMotion, [&](const ChunkKind& kind, int32_t version,
                                                                       Cursor& chunk) {
        return reader.Chunk(kind, version, chunk);
    });
    // Must follow the walk, because reading keys both adds to the tracks and shifts their times.
    motion->UpdateMaxTime();
    if (report) {
        report->damage = std::move(damage);
        // A motion has no hierarchy to report on, but the list may still hold names from an actor
        // loaded with the same report.
        report->brokenCycles.clear();
    }
    return motion;
}

} // namespace plat::anim
