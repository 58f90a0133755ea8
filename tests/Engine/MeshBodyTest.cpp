// Reading the geometry body of YMK files: vertex streams, primitives, both layouts
// written and read back, and damaged bodies refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeYmkFormat.h"
#include "MeshTestSupport.h"

namespace {

using assetwriter::YmkMesh;
using mesh_testing::FileOf;
using mesh_testing::TriangleMesh;
using tarn::cubeGeometry;

// A library without materials: its count alone.
const size_t kEmptyLibrary = assetwriter::MaterialLibBytes({}, false).size();

// A file body positioned where the geometry reader starts for its layout.
int ReadInto(cubeGeometry& geometry, tarn::cubeFileData& file, bool race)
{
    // The readers take their start from file.position and move it forward as they read, so it has
    // to be set before the call. The two layouts begin their geometry at different offsets.
    if (race) {
        file.position = static_cast<int32_t>(tarn::ymk::kRaceBodyOffset);
        return geometry.ReadRaceBody(&file, "TEST.YMK");
    }
    file.position = static_cast<int32_t>(tarn::ymk::kLeadWordSize);
    return geometry.ReadBody(&file, "TEST.YMK");
}

// Pairs the written group flags with the bytes one vertex takes in the file and its size once
// read. Against 0x11 with 64 file bytes, bit 0x2 adds 16, bit 0x4 adds 24 and bit 0x20 adds 32, so
// 0x37 needs 64 + 16 + 24 + 32 = 136. Of these bits, 0x4 alone enlarges the vertex in memory, from
// 64 to 88 bytes.
struct StreamCase {
    uint32_t flags;
    int fileBytesPerVertex;
    int vertexSize;
};

class VersionedStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VersionedStreams, ConsumeTheirBytesAndAssembleTheVertex)
{
    const StreamCase c = GetParam();
    YmkMesh mesh = TriangleMesh("STREAMS");
    auto& group = mesh.groups[0];
    group.flags = c.flags;
    for (int i = 0; i < 3; ++i) {
        // Every vertex gets its own values at both ends of the tangent and texture streams, so a
        // swapped vertex, a wrong stride or a shifted stream cannot pass the comparison.
        auto& v = group.vertices[i];
        v.colour0 = 0xFF000000u + i;
        v.tangent[0] = 10.0f + i;
        v.tangent[5] = 20.0f + i;
        v.uv[0] = 30.0f + i;
        v.uv[7] = 40.0f + i;
    }
    // With no triangles or planes the file holds just the parts summed below. For flags 0x11 that
    // is 4 + 528 + 108 + 192 + 6 = 838 bytes plus the empty library.
    mesh.triangles.clear();
    mesh.planes.clear();
    const std::string bytes = assetwriter::YmkBytes(mesh);
    // Header, one descriptor, the streams, three indices and the (empty) library.
    ASSERT_EQ(bytes.size(), 4 + 528 + 108 + 3u * c.fileBytesPerVertex + 6 + kEmptyLibrary);

    tarn::cubeFileData file = FileOf(bytes);
    cubeGeometry geometry;
    ASSERT_EQ(ReadInto(geometry, file, false), 0) << tarn::cubeErrorTrack::GetText();
    // The reader has to step over the streams it does not keep as well, and stop exactly where the
    // material library begins.
    EXPECT_EQ(file.position, static_cast<int32_t>(bytes.size() - kEmptyLibrary));

    const tarn::cubeVertexGroup& read = geometry.groups[0];
    EXPECT_EQ(read.VertexSize(), c.vertexSize);
    // After reading, the flags describe the vertex in memory and no longer the file: one of the
    // two size bits is set and the stream bits are gone.
    EXPECT_EQ(read.flags & (tarn::kGroupVertex64 | tarn::kGroupVertex88),
              c.vertexSize == 88 ? tarn::kGroupVertex88 : tarn::kGroupVertex64);
    EXPECT_EQ(read.flags & tarn::kGroupStreamBits, 0u);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* v = geometry.GetVertex(i, tarn::kVertexFormatOwn);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(tarn::VertexFloat(v, 0), group.vertices[i].position[0]);
        uint32_t colour = 0;
        geometry.GetVertexColor(i, &colour);
        EXPECT_EQ(colour, 0xFF000000u + i);
        // Offsets are in bytes. In the 88-byte vertex the six tangent floats fill bytes 32 to 55
        // and push the texture coordinates to 56; without them the coordinates start at 32. The
        // eighth coordinate lies 7 * 4 = 28 bytes further on.
        const int uvAt = c.vertexSize == 88 ? 56 : 32;
        EXPECT_FLOAT_EQ(tarn::VertexFloat(v, uvAt), 30.0f + i);
        EXPECT_FLOAT_EQ(tarn::VertexFloat(v, uvAt + 28), 40.0f + i);
        if (c.vertexSize == 88) {
            EXPECT_FLOAT_EQ(tarn::VertexFloat(v, 32), 10.0f + i);
            EXPECT_FLOAT_EQ(tarn::VertexFloat(v, 52), 20.0f + i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Combinations, VersionedStreams,
                         ::testing::Values(StreamCase{0x11, 64, 64}, StreamCase{0x13, 80, 64}, StreamCase{0x15, 88, 88},
                                           StreamCase{0x31, 96, 64}, StreamCase{0x33, 112, 64},
                                           StreamCase{0x17, 104, 88}, StreamCase{0x35, 120, 88},
                                           StreamCase{0x37, 136, 88}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // GoogleTest needs unique alphanumeric names here. The flags appear
                             // in decimal, so 0x11 becomes Flags17.
                             return "Flags" + std::to_string(info.param.flags);
                         });

TEST(MeshBody, GeometryListFlagChoosesListOrStrip)
{
    for (const bool list : {true, false}) {
        YmkMesh mesh = TriangleMesh("PRIMS");
        mesh.flags = list ? 0x20 : 0;
        // The 36 indices repeat 0, 1, 2, which keeps them inside the three vertices of the group
        // while giving a count that tells a list from a strip.
        mesh.groups[0].indices.assign(36, 0);
        for (size_t i = 0; i < 36; ++i)
            mesh.groups[0].indices[i] = static_cast<uint16_t>(i % 3);
        tarn::cubeFileData file = FileOf(assetwriter::YmkBytes(mesh));
        cubeGeometry geometry;
        ASSERT_EQ(ReadInto(geometry, file, false), 0);
        EXPECT_EQ(geometry.groups[0].primitiveType, list ? 4 : 5);
        // A list uses three indices for a triangle, 36 / 3 = 12; a strip gets one from each index
        // after the first two, 36 - 2 = 34.
        EXPECT_EQ(geometry.groups[0].primitiveCount, list ? 12 : 34);
    }
}

// A mesh with two groups of both vertex sizes, triangles in both, two planes and a marker.
YmkMesh RichMesh(bool race)
{
    YmkMesh mesh = TriangleMesh("RICH", 2.0f);
    mesh.race = race;
    mesh.flags = 0x20;
    auto second = mesh.groups[0];
    // The two layouts mark the longer vertex with different flag values, but both values must read
    // back as an 88-byte vertex.
    second.flags = race ? 0x4 : 0x15;
    second.material = 1;
    for (auto& v : second.vertices) {
        v.position[2] = 5.0f;
        v.tangent[3] = 7.0f;
    }
    // The race layout picks list or strip by this bit in each group, while the versioned layout
    // takes it from mesh flag 0x20. The second race group lacks the bit and so reads as a strip.
    mesh.groups[0].flags = race ? 0x20000000 : 0x11;
    mesh.groups.push_back(second);
    assetwriter::YmkTriangle t = mesh.triangles[0];
    t.group = 1;
    t.plane = 1;
    mesh.triangles.push_back(t);
    mesh.planes.push_back(mesh.planes[0]);
    mesh.planes[1].distance = -5.0f;
    mesh.lodIn = 3.0f;
    mesh.lodOut = 250.0f;
    mesh.localCentre[0] = 0.5f;
    mesh.worldBox[7][2] = 9.0f;
    mesh.localBox[3][1] = -4.0f;
    mesh.placement.position[1] = 12.0f;
    mesh.placement.angles[2] = 0.25f;
    // The race layout reads back with no markers, so one is added to the versioned mesh alone.
    if (!race) {
        assetwriter::YmkMarker marker;
        marker.flags = 0x77;
        marker.transform.position[0] = 3.0f;
        mesh.markers.push_back(marker);
    }
    return mesh;
}

TEST(MeshBody, BothLayoutsReadBackWhatWasWritten)
{
    for (const bool race : {true, false}) {
        SCOPED_TRACE(race ? "race" : "versioned");
        const YmkMesh mesh = RichMesh(race);
        tarn::cubeFileData file = FileOf(assetwriter::YmkBytes(mesh));
        cubeGeometry geometry;
        ASSERT_EQ(ReadInto(geometry, file, race), 0) << tarn::cubeErrorTrack::GetText();

        EXPECT_STREQ(geometry.GetName(), "RICH");
        EXPECT_EQ(geometry.flags & 0x20, 0x20u);
        EXPECT_FLOAT_EQ(geometry.lodIn, 3.0f);
        EXPECT_FLOAT_EQ(geometry.lodOut, 250.0f);
        EXPECT_FLOAT_EQ(geometry.localCentre[0], 0.5f);
        EXPECT_FLOAT_EQ(geometry.worldBox[7][2], 9.0f);
        EXPECT_FLOAT_EQ(geometry.localBox[3][1], -4.0f);
        EXPECT_FLOAT_EQ(geometry.placement.position[1], 12.0f);
        EXPECT_FLOAT_EQ(geometry.placement.angles[2], 0.25f);
        EXPECT_EQ(geometry.placement.rotationMode, 2);

        ASSERT_EQ(geometry.groupCount, 2);
        EXPECT_EQ(geometry.groups[0].VertexSize(), 64);
        EXPECT_EQ(geometry.groups[1].VertexSize(), 88);
        EXPECT_EQ(geometry.groups[1].materialIndex, 1);
        EXPECT_EQ(geometry.GetVertexCount(), 6);
        float z = 0.0f;
        // Vertex numbers run on across the groups. With three vertices in group 0, number 4 is the
        // second vertex of group 1, whose z was set to 5. Null pointers leave out the unwanted
        // coordinates.
        geometry.GetVertexPosition(4, nullptr, nullptr, &z);
        EXPECT_FLOAT_EQ(z, 5.0f);
        // Vertex 3 is the first of group 1. Its tangent floats start at byte 32, so tangent[3]
        // lies 12 bytes further on.
        EXPECT_FLOAT_EQ(tarn::VertexFloat(geometry.GetVertex(3, tarn::kVertexFormatOwn), 32 + 12), 7.0f);
        EXPECT_EQ(geometry.groups[1].indexCount, 3);
        EXPECT_EQ(geometry.groups[1].indices[2], 2);

        ASSERT_EQ(geometry.triangleCount, 2);
        EXPECT_EQ(geometry.TriangleGroup(geometry.triangles[1]), &geometry.groups[1]);
        ASSERT_EQ(geometry.planeCount, 2);
        EXPECT_FLOAT_EQ(geometry.planes[1].distance, -5.0f);
        EXPECT_FLOAT_EQ(geometry.planes[0].normal[2], 1.0f);
        float plane[4];
        ASSERT_EQ(geometry.GetTrianglePlane(1, plane), 1);
        // The fourth plane value comes back with the opposite sign of the stored distance, -5
        // becoming 5.
        EXPECT_FLOAT_EQ(plane[3], 5.0f);

        EXPECT_EQ(geometry.markerCount, race ? 0 : 1);
        if (!race) {
            EXPECT_EQ(geometry.markers[0].flags, 0x77u);
            EXPECT_EQ(geometry.markers[0].values[1], -1);
            EXPECT_FLOAT_EQ(geometry.markers[0].transform.position[0], 3.0f);
        }
        EXPECT_EQ(file.position, file.size - static_cast<int32_t>(kEmptyLibrary));
    }
}

TEST(MeshBody, RaceGroupListBitChoosesList)
{
    YmkMesh mesh = RichMesh(true);
    tarn::cubeFileData file = FileOf(assetwriter::YmkBytes(mesh));
    cubeGeometry geometry;
    ASSERT_EQ(ReadInto(geometry, file, true), 0);
    EXPECT_EQ(geometry.groups[0].primitiveType, 4);
    EXPECT_EQ(geometry.groups[1].primitiveType, 5);
    // A strip of three indices holds 3 - 2 = 1 triangle.
    EXPECT_EQ(geometry.groups[1].primitiveCount, 1);
}

// Every cut and every count raised to 0x7FFFFFFF fails with a message naming the file;
// ASan sees any read past the data, and the reader allocates nothing before its counts
// fit.
TEST(MeshBody, DamagedBodiesAreRefused)
{
    for (const bool race : {true, false}) {
        SCOPED_TRACE(race ? "race" : "versioned");
        // The writer records the byte offset of each count it writes, so the loop below can damage
        // them without knowing the layout.
        std::vector<size_t> counts;
        const std::string bytes = assetwriter::YmkBytes(RichMesh(race), &counts);
        const size_t start = race ? tarn::ymk::kRaceBodyOffset : tarn::ymk::kLeadWordSize;
        const size_t body = bytes.size() - kEmptyLibrary;
        // Cuts run from the reader's start to one byte short of the body's end. A cut inside the
        // library would still leave the geometry whole.
        for (size_t cut = start; cut < body; ++cut) {
            tarn::cubeFileData file = FileOf(bytes.substr(0, cut));
            cubeGeometry geometry;
            ASSERT_EQ(ReadInto(geometry, file, race), -1) << "cut at " << cut;
            EXPECT_NE(std::strstr(tarn::cubeErrorTrack::GetText(), "TEST.YMK"), nullptr);
        }
        for (const size_t at : counts) {
            // Counts that belong to the material library are not read by the geometry reader, so
            // changing them would not make it fail.
            if (at >= body)
                continue;
            // Read as signed 32-bit numbers, these are the largest value, the smallest value and
            // -1, which covers both an oversized and a negative count.
            for (const uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
                std::string damaged = bytes;
                for (int i = 0; i < 4; ++i)
                    damaged[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
                tarn::cubeFileData file = FileOf(damaged);
                cubeGeometry geometry;
                EXPECT_EQ(ReadInto(geometry, file, race), -1) << "count at " << at;
            }
        }
    }
}

TEST(MeshBody, OutOfRangeReferencesAreRefused)
{
    struct Damage {
        const char* what;
        void (*apply)(YmkMesh&);
    };
    // The mesh has two groups, two planes and three vertices in each group, so 2 is the first bad
    // group or plane and 3 the first bad vertex. Flags 0x5 leave out bit 0x10 and flags 0x10 leave
    // out bit 0x1, both of which a versioned group must have.
    const Damage damages[] = {
        {"index past the group", [](YmkMesh& m) { m.groups[0].indices[1] = 3; }},
        {"triangle group", [](YmkMesh& m) { m.triangles[0].group = 2; }},
        {"negative triangle group", [](YmkMesh& m) { m.triangles[0].group = -1; }},
        {"triangle plane", [](YmkMesh& m) { m.triangles[0].plane = 2; }},
        {"triangle vertex", [](YmkMesh& m) { m.triangles[1].vertex[2] = 3; }},
        {"group without texture stream", [](YmkMesh& m) { m.groups[1].flags = 0x5; }},
        {"group without base stream", [](YmkMesh& m) { m.groups[0].flags = 0x10; }},
        {"name without its end", [](YmkMesh& m) { m.name.assign(200, 'N'); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // Every case starts from a fresh valid mesh, so the refusal can only come from its one
        // change.
        YmkMesh mesh = RichMesh(false);
        damage.apply(mesh);
        std::string bytes = assetwriter::YmkBytes(mesh);
        // The name fills the last 128 bytes of the 528-byte header, which follows the 4-byte lead
        // word. Its final byte is therefore at 4 + 400 + 127 = 531.
        if (mesh.name.size() > 127)
            bytes[4 + 400 + 127] = 'N'; // the writer terminates; make the field full
        tarn::cubeFileData file = FileOf(bytes);
        cubeGeometry geometry;
        EXPECT_EQ(ReadInto(geometry, file, false), -1);
        EXPECT_NE(std::strstr(tarn::cubeErrorTrack::GetText(), "TEST.YMK"), nullptr);
    }
}

} // namespace
