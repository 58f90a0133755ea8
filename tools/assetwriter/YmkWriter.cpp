// The YMK writer.
#include "assetwriter/YmkWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/cubeYmkFormat.h"

namespace assetwriter {

namespace ymk = tarn::ymk;

namespace {

// Collects the output as a growing byte string, with numbers stored low byte first. RaceBytes and
// VersionedBytes share it, and the size of bytes serves as the current file position.
class Out {
public:
    void Word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void Int(int32_t v) { Word(static_cast<uint32_t>(v)); }
    void Half(uint16_t v)
    {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    void Float(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        Word(v);
    }
    void Floats(const float* f, int n)
    {
        for (int i = 0; i < n; ++i)
            Float(f[i]);
    }
    void Zeros(size_t n) { bytes.append(n, '\0'); }
    void Raw(const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); }
    // Takes 108 bytes: the flags, 16 matrix floats, the rotation order and three groups of three
    // floats.
    void Transform(const YmkTransform& t)
    {
        Word(t.flags);
        Floats(t.matrix, 16);
        Int(t.rotationOrder);
        Floats(t.position, 3);
        Floats(t.angles, 3);
        Floats(t.scale, 3);
    }
    // A count field, its offset noted.
    void Count(size_t n, std::vector<size_t>* offsets)
    {
        // The offset is taken before the count is written, so it points at the field's first byte.
        // A null list turns the recording off.
        if (offsets)
            offsets->push_back(bytes.size());
        Int(static_cast<int32_t>(n));
    }

    std::string bytes;
};

void PutTriangle(Out& out, const YmkTriangle& t)
{
    for (uint16_t v : t.vertex)
        out.Half(v);
    out.bytes.push_back(static_cast<char>(t.axis));
    // The axis takes one byte, and this zero fills the second.
    out.bytes.push_back('\0');
    out.Int(t.group);
    out.Int(t.plane);
    out.Zeros(4);
    out.Floats(t.centre, 3);
    out.Float(t.radius);
}

void PutPlane(Out& out, const YmkPlane& p)
{
    out.Floats(p.normal, 3);
    out.Float(p.distance);
}

// Writes the 32 bytes common to both layouts: six floats and two colour words.
void PutBase(Out& out, const YmkVertex& v)
{
    out.Floats(v.position, 3);
    out.Floats(v.normal, 3);
    out.Word(v.colour0);
    out.Word(v.colour1);
}

// Writes the race layout, in which each list follows its own count and each group carries its
// vertices and indices inline. The name is stored with its length and no closing zero, unlike the
// fixed field in VersionedBytes.
std::string RaceBytes(const YmkMesh& mesh, std::vector<size_t>* offsets)
{
    Out out;
    out.Raw(ymk::kRaceMarker, ymk::kRaceMarkerSize);
    out.bytes.push_back(static_cast<char>(mesh.raceFlagByte));
    out.Count(mesh.name.size(), offsets);
    out.Raw(mesh.name.data(), mesh.name.size());
    out.Word(mesh.flags);
    out.Float(mesh.radius);
    out.Floats(mesh.localCentre, 3);
    out.Floats(mesh.worldCentre, 3);
    out.Floats(&mesh.localBox[0][0], 24);
    out.Floats(&mesh.worldBox[0][0], 24);
    out.Transform(mesh.placement);
    out.Float(mesh.lodIn);
    out.Float(mesh.lodOut);
    out.Count(mesh.triangles.size(), offsets);
    for (const YmkTriangle& t : mesh.triangles)
        PutTriangle(out, t);
    out.Count(mesh.planes.size(), offsets);
    for (const YmkPlane& p : mesh.planes)
        PutPlane(out, p);
    out.Count(mesh.groups.size(), offsets);
    for (const YmkGroup& g : mesh.groups) {
        out.Word(g.flags);
        out.Int(g.material);
        out.Count(g.vertices.size(), offsets);
        for (const YmkVertex& v : g.vertices) {
            PutBase(out, v);
            // A vertex is 64 bytes, the 32 of PutBase and eight floats of uv. With this flag six
            // tangent floats go between them, which makes 88.
            if (g.flags & ymk::kRaceVertex88)
                out.Floats(v.tangent, 6);
            out.Floats(v.uv, 8);
        }
        out.Count(g.indices.size(), offsets);
        for (uint16_t i : g.indices)
            out.Half(i);
    }
    return out.bytes;
}

// Writes the versioned layout: a header holding the counts, then a descriptor for every group,
// then the vertex and index data of the groups in the same order, and last the triangles, planes
// and markers.
std::string VersionedBytes(const YmkMesh& mesh, std::vector<size_t>* offsets)
{
    Out out;
    out.Word(mesh.leadWord);
    out.Word(mesh.flags);
    // The version is cut or zero-filled to its fixed size first, so both branches below work on a
    // full field.
    char plain[ymk::kVersionSize] = {};
    std::memcpy(plain, mesh.version.data(), std::min(mesh.version.size(), ymk::kVersionSize));
    uint8_t stored[ymk::kVersionSize];
    if (mesh.scrambleVersion)
        ymk::ScrambleVersion(plain, stored);
    else
        std::memcpy(stored, plain, sizeof stored);
    out.Raw(stored, sizeof stored);
    out.Float(mesh.radius);
    out.Floats(&mesh.localBox[0][0], 24);
    out.Floats(&mesh.worldBox[0][0], 24);
    out.Floats(mesh.localCentre, 3);
    out.Floats(mesh.worldCentre, 3);
    out.Float(mesh.lodIn);
    out.Float(mesh.lodOut);
    out.Zeros(4);
    out.Transform(mesh.placement);
    out.Count(mesh.groups.size(), offsets);
    out.Zeros(4);
    out.Count(mesh.triangles.size(), offsets);
    out.Zeros(4);
    out.Count(mesh.planes.size(), offsets);
    out.Zeros(4);
    out.Count(mesh.markers.size(), offsets);
    out.Zeros(12);
    char name[ymk::kNameSize] = {};
    // Copying at most kNameSize - 1 bytes into a zeroed array keeps a closing zero, even for a
    // name that is too long.
    std::memcpy(name, mesh.name.data(), std::min(mesh.name.size(), ymk::kNameSize - 1));
    out.Raw(name, sizeof name);

    for (const YmkGroup& g : mesh.groups) {
        const size_t start = out.bytes.size();
        out.Word(g.flags);
        out.Int(g.material);
        out.Count(g.vertices.size(), offsets);
        // The flags, material and vertex count have used 12 bytes, so this pads up to the offset
        // of the index count. The later gap also takes off the 4 bytes of that count. The offsets
        // must stay in rising order, because a negative difference would wrap to a huge size.
        out.Zeros(ymk::kDescriptorIndexCount - 12);
        out.Count(g.indices.size(), offsets);
        out.Zeros(ymk::kDescriptorPrimitive - ymk::kDescriptorIndexCount - 4);
        out.Int(g.primitive);
        // Measures what was really written since start, so each descriptor ends at exactly
        // kGroupDescriptorSize bytes.
        out.Zeros(ymk::kGroupDescriptorSize - (out.bytes.size() - start));
    }
    // Here vertex data is split into streams: one kind for all vertices of the group, then the
    // next, in this fixed order. A group of 10 vertices with base and texture streams takes 320 +
    // 320 bytes before its indices.
    for (const YmkGroup& g : mesh.groups) {
        if (g.flags & ymk::kStreamBase)
            for (const YmkVertex& v : g.vertices)
                PutBase(out, v);
        // No data is kept for the skipped streams, but a group with the flag set still needs the
        // space, or the following streams would start too early.
        if (g.flags & ymk::kStreamSkipped16)
            out.Zeros(16 * g.vertices.size());
        if (g.flags & ymk::kStreamTexture)
            for (const YmkVertex& v : g.vertices)
                out.Floats(v.uv, 8);
        if (g.flags & ymk::kStreamSkipped32)
            out.Zeros(32 * g.vertices.size());
        if (g.flags & ymk::kStreamTangent)
            for (const YmkVertex& v : g.vertices)
                out.Floats(v.tangent, 6);
        for (uint16_t i : g.indices)
            out.Half(i);
    }
    for (const YmkTriangle& t : mesh.triangles)
        PutTriangle(out, t);
    for (const YmkPlane& p : mesh.planes)
        PutPlane(out, p);
    for (const YmkMarker& m : mesh.markers) {
        out.Word(m.flags);
        for (int32_t v : m.values)
            out.Int(v);
        out.Raw(m.rest, sizeof m.rest);
        out.Transform(m.transform);
    }
    return out.bytes;
}

} // namespace

// Joins the mesh in one of the two layouts with its material library. The short material form is
// used only for a mesh that is not race and has the older version text.
std::string YmkBytes(const YmkMesh& mesh, std::vector<size_t>* countOffsets)
{
    std::string bytes = mesh.race ? RaceBytes(mesh, countOffsets) : VersionedBytes(mesh, countOffsets);
    const size_t body = bytes.size();
    const bool version202 = !mesh.race && mesh.version == ymk::kVersionOlder;
    // Library offsets count from the library's own start, so they are gathered apart and moved by
    // the size of the mesh part: with a body of 1000 bytes, the first one, 0, becomes 1000.
    std::vector<size_t> libraryCounts;
    bytes += MaterialLibBytes(mesh.materials, version202, countOffsets ? &libraryCounts : nullptr);
    if (countOffsets)
        for (const size_t at : libraryCounts)
            countOffsets->push_back(body + at);
    return bytes;
}

// Sets the position and a normal z of 1; the rest keeps the defaults of YmkVertex.
YmkVertex VertexAt(float x, float y, float z)
{
    YmkVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.normal[2] = 1.0f;
    return v;
}

// The normal is the cross product of b - a and c - a, so the order of the points picks the side it
// faces. With a (0, 0, 5), b (1, 0, 5) and c (0, 1, 5) it is (0, 0, 1); swapping b and c turns it
// round.
YmkPlane PlaneThrough(const float* a, const float* b, const float* c)
{
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    YmkPlane plane;
    plane.normal[0] = u[1] * v[2] - u[2] * v[1];
    plane.normal[1] = u[2] * v[0] - u[0] * v[2];
    plane.normal[2] = u[0] * v[1] - u[1] * v[0];
    const float length = std::sqrt(plane.normal[0] * plane.normal[0] + plane.normal[1] * plane.normal[1] +
                                   plane.normal[2] * plane.normal[2]);
    // Points on one line give a zero normal; skipping the division avoids NaN and leaves a plane
    // of zeros.
    if (length > 0.0f)
        for (float& n : plane.normal)
            n /= length;
    // The sign makes normal · point + distance zero on the plane: the example at height 5 gives
    // -5. It has to come after the scaling, so that the distance is in true length units.
    plane.distance = -(plane.normal[0] * a[0] + plane.normal[1] * a[1] + plane.normal[2] * a[2]);
    return plane;
}

} // namespace assetwriter
