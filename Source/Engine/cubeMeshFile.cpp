// The geometry readers of YMK mesh files, race and versioned layout.
//
// Mesh files come from track and car makers, so every count, length and index is
// checked against the bytes left in the file and against the table it points into
// before anything is allocated for it or read through it: a file that claims more than
// it holds fails cleanly with a message naming it.
#include <algorithm>
#include <cstring>

#include "Engine/cubeBlockReader.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeYmkFormat.h"
#include "Framework/LittleEndian.h"

namespace tarn {

namespace {

// The mesh fields beyond the shared block reader's: float runs and placements.
class MeshReader : public cubeBlockReader {
public:
    using cubeBlockReader::cubeBlockReader;

    // The run stops at the first value that cannot be read, leaving the earlier ones written, so
    // the output is complete only when the result is true.
    bool Floats(float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!Float(&out[i]))
                return false;
        return true;
    }
    // The chain of && reads the 27 values strictly from left to right, so its order is the order
    // of the fields in the file. Moving one term shifts every field after it.
    bool Transform(cubeTransform* t)
    {
        return Word(&t->flags) && Floats(t->matrix, 16) && Int(&t->rotationMode) && Floats(t->position, 3) &&
               Floats(t->angles, 3) && Floats(t->scale, 3);
    }
};

// Field readers of a block already known to be whole (the versioned header).
uint32_t WordAt(const uint8_t* p, size_t offset) { return le::GetUInt32(p + offset); }

float FloatAt(const uint8_t* p, size_t offset) { return le::GetFloat(p + offset); }

void FloatsAt(const uint8_t* p, size_t offset, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = FloatAt(p, offset + 4 * static_cast<size_t>(i));
}

int Malformed(const char* fileName, const char* what)
{
    // The constant -1 is returned so that the readers can report and leave in one statement. A
    // null file name is printed as an empty one.
    cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Mesh file %s is damaged: %s", fileName ? fileName : "", what);
    return -1;
}

// A count of records of a size that must fit into what is left.
bool CountFits(MeshReader& reader, int32_t count, int64_t recordSize)
{
    // The product is formed in 64 bits: 100,000,000 records of 36 bytes are 3,600,000,000 bytes,
    // which would not fit into 32. A negative count is refused before it is multiplied, and a
    // count of zero passes.
    return count >= 0 && reader.Has(static_cast<int64_t>(count) * recordSize);
}

void ReadTriangleRecord(const uint8_t* p, cubeTriangle* t)
{
    // The indices are put together byte by byte, low byte first, so neither the alignment of p nor
    // the machine's byte order matters: 0x34 0x12 reads as 0x1234. The function reads 36 bytes
    // without checking, so the caller must have made sure that they are there.
    for (int k = 0; k < 3; ++k)
        t->vertex[k] = static_cast<uint16_t>(p[2 * k] | p[2 * k + 1] << 8);
    t->dominantAxis = p[6];
    t->spare = p[7];
    t->groupIndex = static_cast<int32_t>(WordAt(p, 8));
    t->planeIndex = static_cast<int32_t>(WordAt(p, 12));
    t->unused = WordAt(p, 16);
    FloatsAt(p, 20, t->centre, 3);
    t->radius = FloatAt(p, 32);
}

bool ReadTriangles(MeshReader& reader, int32_t count, cubeGeometry* g)
{
    // The size check comes before the allocation, so a false count costs no memory, and it also
    // covers the unchecked record reads in the loop.
    if (!CountFits(reader, count, static_cast<int64_t>(ymk::kTriangleSize)))
        return false;
    g->triangleCount = count;
    // The array is not shared yet, unlike the planes: its group, plane and vertex indices can only
    // be judged by CheckTables once the other tables are in. ShareTriangles follows after that.
    g->triangles.reset(new cubeTriangle[static_cast<size_t>(count)]);
    g->triangleRuns.clear();
    for (int32_t i = 0; i < count; ++i) {
        ReadTriangleRecord(reader.Here(), &g->triangles[i]);
        reader.Skip(ymk::kTriangleSize);
    }
    return true;
}

bool ReadPlanes(MeshReader& reader, int32_t count, cubeGeometry* g)
{
    if (!CountFits(reader, count, static_cast<int64_t>(ymk::kPlaneSize)))
        return false;
    g->planeCount = count;
    g->planes.reset(new cubePlane[static_cast<size_t>(count)]);
    for (int32_t i = 0; i < count; ++i)
        reader.Floats(g->planes[i].normal, 3), reader.Float(&g->planes[i].distance);
    // The array is complete before it is handed over, and what comes back is what the geometry
    // keeps, so no pointer into the old array should be held across this call. Planes contain no
    // indices, so there is nothing left to check first.
    g->planes = ShareMeshArray(std::move(g->planes), static_cast<size_t>(count));
    return true;
}

bool ReadMarkers(MeshReader& reader, int32_t count, cubeGeometry* g)
{
    // This one check stands for all the reads in the loop, whose results are ignored. It holds as
    // long as kMarkerSize matches the fields read below.
    if (!CountFits(reader, count, static_cast<int64_t>(ymk::kMarkerSize)))
        return false;
    g->markerCount = count;
    g->markers.reset(new cubeMarker[static_cast<size_t>(count)]);
    for (int32_t i = 0; i < count; ++i) {
        cubeMarker& m = g->markers[i];
        reader.Word(&m.flags);
        for (int32_t& value : m.values)
            reader.Int(&value);
        reader.Bytes(m.rest, sizeof m.rest);
        reader.Transform(&m.transform);
    }
    return true;
}

bool ReadIndices(MeshReader& reader, cubeVertexGroup* group)
{
    // The group's vertexCount must be set before this call, because every index is compared with
    // it as it is read.
    if (!CountFits(reader, group->indexCount, 2))
        return false;
    group->indices.reset(new uint16_t[static_cast<size_t>(group->indexCount)]);
    for (int32_t i = 0; i < group->indexCount; ++i) {
        const uint8_t* p = reader.Here();
        group->indices[i] = static_cast<uint16_t>(p[0] | p[1] << 8);
        reader.Skip(2);
        // With 24 vertices the valid indices are 0 to 23; in a group without vertices any index
        // fails. On failure the partly filled array stays in the group, and the caller gives up
        // the whole mesh.
        if (group->indices[i] >= group->vertexCount)
            return false;
    }
    group->indices = ShareMeshArray(std::move(group->indices), static_cast<size_t>(group->indexCount));
    return true;
}

// What the vertex groups, the triangles and the planes must agree on once all are read.
const char* CheckTables(cubeGeometry* g)
{
    for (int32_t i = 0; i < g->triangleCount; ++i) {
        cubeTriangle& t = g->triangles[i];
        // The group index is checked before it is used to fetch the group below, so the order of
        // these tests matters. The first mismatch ends the scan, and its text goes into the error
        // message.
        if (t.groupIndex < 0 || t.groupIndex >= g->groupCount)
            return "triangle group out of range";
        if (t.planeIndex < 0 || t.planeIndex >= g->planeCount)
            return "triangle plane out of range";
        const cubeVertexGroup& group = g->groups[t.groupIndex];
        for (uint16_t v : t.vertex)
            if (v >= group.vertexCount)
                return "triangle vertex out of range";
    }
    return nullptr;
}

// The group's layout flags, primitives, box and world centre once its vertices are in.
void FinishGroup(cubeGeometry* g, cubeVertexGroup* group, bool eightyEight, bool list)
{
    // The layout bits say how the array was filled, whatever the file's flags claimed.
    group->flags &= ~(kGroupVertex88 | kGroupVertex64);
    // Exactly one of the two layout bits is set afterwards, matching the stride that the caller
    // used to fill the array.
    group->flags |= eightyEight ? kGroupVertex88 : kGroupVertex64;
    // In a list every three indices make a triangle, so 36 indices give 12 and a remainder is
    // dropped. In a strip each index after the second adds one, so 36 give 34.
    if (list) {
        group->primitiveType = kPrimitiveTriangleList;
        group->primitiveCount = group->indexCount / 3;
    } else {
        group->primitiveType = kPrimitiveTriangleStrip;
        group->primitiveCount = group->indexCount - 2;
    }
    // Both callers take what they need from the file's flags before calling, since these bits are
    // gone afterwards.
    group->flags &= ~kGroupStreamBits;
    group->owner = g;
    // The box comes last, when the vertices, the layout bits and the owner it may draw on are all
    // in place.
    g->ComputeGroupBox(group, true);
}

// The checked triangle table, as the other cars of the model hold it already.
void ShareTriangles(cubeGeometry* g)
{
    g->triangles = ShareMeshArray(std::move(g->triangles), static_cast<size_t>(g->triangleCount));
}

} // namespace

// The race layout is read strictly in sequence: a name with its length, the fixed header,
// triangles, planes, then the groups, each followed by its own vertices and indices. The result is
// 0, or -1 with the error set; after a failure the geometry is only partly filled and must not be
// used.
int cubeGeometry::ReadRaceBody(cubeFileData* file, const char* fileName)
{
    MeshReader reader(file);
    int32_t nameLength = 0;
    if (!reader.Int(&nameLength) || !CountFits(reader, nameLength, 1))
        return Malformed(fileName, "name length");
    // A name longer than kNameSize - 1 is cut, but the skip below still uses the full length, so
    // that the reader lands on the header.
    const int kept = std::min<int32_t>(nameLength, kNameSize - 1);
    name_.assign(reinterpret_cast<const char*>(reader.Here()), static_cast<size_t>(kept));
    // The stored bytes may contain a terminator before their end; the name stops there. The five
    // bytes a, b, 0, c, d leave the name ab.
    name_.resize(std::strlen(name_.c_str()));
    reader.Skip(nameLength);

    uint32_t fileFlags = 0;
    // This single check covers the run of reads down to lodOut, which is why their results are not
    // looked at. A field added to that run has to be counted in kRaceFixedSize.
    if (!reader.Has(ymk::kRaceFixedSize))
        return Malformed(fileName, "header cut short");
    reader.Word(&fileFlags);
    // The file's flags are added to those already set on the object rather than replacing them.
    flags |= fileFlags;
    reader.Float(&radius);
    reader.Floats(localCentre, 3);
    reader.Floats(worldCentre, 3);
    // The 24 floats are eight corners of three coordinates, read in one run through the
    // two-dimensional array.
    reader.Floats(&localBox[0][0], 24);
    reader.Floats(&worldBox[0][0], 24);
    reader.Transform(&placement);
    reader.Float(&lodIn);
    reader.Float(&lodOut);

    int32_t count = 0;
    if (!reader.Int(&count) || !ReadTriangles(reader, count, this))
        return Malformed(fileName, "triangle count");
    if (!reader.Int(&count) || !ReadPlanes(reader, count, this))
        return Malformed(fileName, "plane count");
    // Every group holds at least its head and its index count.
    if (!reader.Int(&count) || !CountFits(reader, count, ymk::kRaceGroupHeadSize + 4))
        return Malformed(fileName, "group count");
    // The count is stored only after it has been checked against the smallest possible group, so
    // the allocation below is bounded by the size of the file.
    groupCount = count;
    groups.reset(new cubeVertexGroup[static_cast<size_t>(count)]);
    for (int32_t i = 0; i < groupCount; ++i) {
        cubeVertexGroup& group = groups[i];
        uint32_t groupFlags = 0;
        reader.Word(&groupFlags);
        group.flags |= groupFlags;
        reader.Int(&group.materialIndex);
        reader.Int(&group.vertexCount);
        // The stride has to be known before the vertex count can be judged, because the same count
        // needs more bytes with the larger vertex. The flag is read here, before FinishGroup
        // rewrites the layout bits.
        const bool eightyEight = group.flags & ymk::kRaceVertex88;
        const int stride = eightyEight ? kVertexSize88 : kVertexSize64;
        if (!CountFits(reader, group.vertexCount, stride))
            return Malformed(fileName, "vertex count");
        const size_t bytes = static_cast<size_t>(group.vertexCount) * stride;
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes]);
        // Race files hold the vertices already assembled, so one copy fills the array; ReadBody
        // has to interleave its separate streams instead.
        reader.Bytes(fresh.get(), static_cast<int64_t>(bytes));
        group.vertices = ShareMeshArray(std::shared_ptr<uint8_t[]>(std::move(fresh)), bytes);
        if (!reader.Int(&group.indexCount) || !ReadIndices(reader, &group))
            return Malformed(fileName, "index count or index");
        FinishGroup(this, &group, eightyEight, group.flags & ymk::kRaceTriangleList);
    }
    // The triangles come before the groups in the file, so their references can only be checked
    // here, after the last group.
    if (const char* what = CheckTables(this))
        return Malformed(fileName, what);
    ShareTriangles(this);
    return 0;
}

// The versioned layout puts all counts into a fixed header, followed by the group descriptors, the
// streams and indices of each group, and last the triangles, planes and markers. Sizes are proven
// in two steps, first the tables and then the group data, and the later loops rely on that. It
// returns 0, or -1 with the error set.
int cubeGeometry::ReadBody(cubeFileData* file, const char* fileName)
{
    MeshReader reader(file);
    if (!reader.Has(ymk::kHeaderSize))
        return Malformed(fileName, "header cut short");
    const uint8_t* h = reader.Here();
    const char* nameField = reinterpret_cast<const char*>(h + ymk::kHeaderName);
    // The search is bounded by the field, so a name without a terminator cannot run into the next
    // field. Such a name is refused here, whereas the race layout cuts an overlong one.
    const size_t nameLength = strnlen(nameField, ymk::kNameSize);
    if (nameLength == ymk::kNameSize)
        return Malformed(fileName, "mesh name without its end");
    flags |= WordAt(h, ymk::kHeaderFlags);
    name_.assign(nameField, nameLength);
    radius = FloatAt(h, ymk::kHeaderRadius);
    FloatsAt(h, ymk::kHeaderLocalBox, &localBox[0][0], 24);
    FloatsAt(h, ymk::kHeaderWorldBox, &worldBox[0][0], 24);
    FloatsAt(h, ymk::kHeaderLocalCentre, localCentre, 3);
    FloatsAt(h, ymk::kHeaderWorldCentre, worldCentre, 3);
    lodIn = FloatAt(h, ymk::kHeaderLodIn);
    lodOut = FloatAt(h, ymk::kHeaderLodOut);
    const auto groupsIn = static_cast<int32_t>(WordAt(h, ymk::kHeaderGroupCount));
    const auto trianglesIn = static_cast<int32_t>(WordAt(h, ymk::kHeaderTriangleCount));
    const auto planesIn = static_cast<int32_t>(WordAt(h, ymk::kHeaderPlaneCount));
    const auto markersIn = static_cast<int32_t>(WordAt(h, ymk::kHeaderMarkerCount));
    // The transform lies inside the header. The reader moves up to it, reads it as a sequence and
    // then passes the rest, so the three steps together must advance by exactly kHeaderSize.
    reader.Skip(ymk::kHeaderTransform);
    reader.Transform(&placement);
    reader.Skip(ymk::kHeaderSize - ymk::kHeaderTransform - ymk::kTransformSize);

    if (groupsIn < 0 || trianglesIn < 0 || planesIn < 0 || markersIn < 0)
        return Malformed(fileName, "negative count");
    // Each count is widened before it is multiplied, so even the largest 32-bit count cannot wrap
    // round and look small.
    const int64_t tablesBytes = int64_t{trianglesIn} * ymk::kTriangleSize + int64_t{planesIn} * ymk::kPlaneSize +
                                int64_t{markersIn} * ymk::kMarkerSize;
    // The descriptors and the closing tables are checked together before the descriptor vector is
    // sized, so an inflated group count fails here and not in the allocation.
    if (!reader.Has(int64_t{groupsIn} * ymk::kGroupDescriptorSize + tablesBytes))
        return Malformed(fileName, "group, triangle, plane or marker count");

    // The descriptors first, checked all together against the data that must follow them
    // before any vertex or index array exists.
    struct Descriptor {
        uint32_t flags;
        int32_t material;
        int32_t vertices;
        int32_t indices;
        int32_t primitive;
        int64_t streamBytes;
    };
    std::vector<Descriptor> descriptors(static_cast<size_t>(groupsIn));
    int64_t dataBytes = 0;
    for (Descriptor& d : descriptors) {
        const uint8_t* p = reader.Here();
        d.flags = WordAt(p, ymk::kDescriptorFlags);
        d.material = static_cast<int32_t>(WordAt(p, ymk::kDescriptorMaterial));
        d.vertices = static_cast<int32_t>(WordAt(p, ymk::kDescriptorVertexCount));
        d.indices = static_cast<int32_t>(WordAt(p, ymk::kDescriptorIndexCount));
        d.primitive = static_cast<int32_t>(WordAt(p, ymk::kDescriptorPrimitive));
        reader.Skip(ymk::kGroupDescriptorSize);
        // Both streams are required because every assembled vertex copies a base part and a
        // texture part; only the tangent part is optional.
        if (!(d.flags & ymk::kStreamBase) || !(d.flags & ymk::kStreamTexture))
            return Malformed(fileName, "vertex group without its base or texture stream");
        if (d.vertices < 0 || d.indices < 0)
            return Malformed(fileName, "negative vertex or index count");
        int64_t perVertex = kBaseStreamSize + kTextureStreamSize;
        // Skipped streams are not kept, but they take up space in the file and must be counted:
        // 100 vertices with both of them need 4,800 bytes more.
        if (d.flags & ymk::kStreamSkipped16)
            perVertex += 16;
        if (d.flags & ymk::kStreamSkipped32)
            perVertex += 32;
        if (d.flags & ymk::kStreamTangent)
            perVertex += kTangentStreamSize;
        d.streamBytes = perVertex * d.vertices;
        dataBytes += d.streamBytes + int64_t{d.indices} * 2;
        // Testing the running total at each descriptor stops the sum long before it could
        // overflow. Early tests still count the unread descriptors as available; the last one runs
        // when all are consumed and is therefore exact. The stream loop below takes its pointers
        // and skips on the strength of it.
        if (dataBytes + tablesBytes > reader.Left())
            return Malformed(fileName, "vertex or index count");
    }

    groupCount = groupsIn;
    groups.reset(new cubeVertexGroup[static_cast<size_t>(groupsIn)]);
    for (int32_t i = 0; i < groupCount; ++i) {
        const Descriptor& d = descriptors[static_cast<size_t>(i)];
        cubeVertexGroup& group = groups[i];
        group.flags |= d.flags;
        group.materialIndex = d.material;
        group.vertexCount = d.vertices;
        group.indexCount = d.indices;
        // The file's primitive type holds only until FinishGroup replaces it with a list or a
        // strip.
        group.primitiveType = d.primitive;
        group.owner = this;
    }

    // Vertex streams and indices, group by group; each vertex is assembled as base,
    // tangent (88-byte vertices), texture.
    for (int32_t i = 0; i < groupCount; ++i) {
        cubeVertexGroup& group = groups[i];
        const bool eightyEight = group.flags & ymk::kStreamTangent;
        const int stride = eightyEight ? kVertexSize88 : kVertexSize64;
        const size_t n = static_cast<size_t>(group.vertexCount);
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[n * stride]);
        // The streams lie one after the other as base, 16-byte skipped, texture, 32-byte skipped
        // and tangent. Each start is noted while the reader moves past, because a vertex needs
        // pieces from all of them at once.
        const uint8_t* base = reader.Here();
        reader.Skip(static_cast<int64_t>(n) * kBaseStreamSize);
        if (group.flags & ymk::kStreamSkipped16)
            reader.Skip(static_cast<int64_t>(n) * 16);
        const uint8_t* texture = reader.Here();
        reader.Skip(static_cast<int64_t>(n) * kTextureStreamSize);
        if (group.flags & ymk::kStreamSkipped32)
            reader.Skip(static_cast<int64_t>(n) * 32);
        const uint8_t* tangent = reader.Here();
        if (eightyEight)
            reader.Skip(static_cast<int64_t>(n) * kTangentStreamSize);
        for (size_t v = 0; v < n; ++v) {
            uint8_t* out = fresh.get() + v * stride;
            // Vertex v takes the v-th piece of each stream. The tangent goes between base and
            // texture although it comes last in the file, so the texture part starts later in the
            // larger vertex.
            std::memcpy(out, base + v * kBaseStreamSize, kBaseStreamSize);
            if (eightyEight) {
                std::memcpy(out + kBaseStreamSize, tangent + v * kTangentStreamSize, kTangentStreamSize);
                std::memcpy(out + kBaseStreamSize + kTangentStreamSize, texture + v * kTextureStreamSize, kTextureStreamSize);
            } else {
                std::memcpy(out + kBaseStreamSize, texture + v * kTextureStreamSize, kTextureStreamSize);
            }
        }
        group.vertices = ShareMeshArray(std::shared_ptr<uint8_t[]>(std::move(fresh)), n * stride);
        if (!ReadIndices(reader, &group))
            return Malformed(fileName, "index out of range");
        // List or strip is decided once for the whole mesh, by the geometry's flags taken from the
        // header, and not group by group as in the race layout.
        FinishGroup(this, &group, eightyEight, flags & kGeometryTriangleLists);
    }

    // The || evaluates from left to right, so the tables are read in file order and the first
    // failure stops the rest.
    if (!ReadTriangles(reader, trianglesIn, this) || !ReadPlanes(reader, planesIn, this) ||
        !ReadMarkers(reader, markersIn, this))
        return Malformed(fileName, "triangle, plane or marker table cut short");
    if (const char* what = CheckTables(this))
        return Malformed(fileName, what);
    // Sharing waits until the check has passed, so a table with bad references is never offered to
    // other holders.
    ShareTriangles(this);
    return 0;
}

} // namespace tarn
