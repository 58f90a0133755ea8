#pragma once
// Writes YMK mesh files in both layouts: the race layout ("RaceYMK", a flag byte, the
// body with the groups last) and the versioned layout (a lead word, the 528-byte header
// with the scrambled version text, group descriptors, vertex streams, triangles, planes
// and markers). Either closes with the material library bytes the mesh names.
#include <cstdint>
#include <string>
#include <vector>

#include "assetwriter/MaterialLibWriter.h"

namespace assetwriter {

struct YmkTransform {
    uint32_t flags = 1;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t rotationOrder = 2;
    float position[3] = {};
    float angles[3] = {};
    float scale[3] = {1, 1, 1};
};

struct YmkVertex {
    float position[3] = {};
    float normal[3] = {};
    uint32_t colour0 = 0xFFFFFFFFu;
    uint32_t colour1 = 0;
    float tangent[6] = {}; // tangent and binormal, written only for 88-byte vertices
    float uv[8] = {};
};

struct YmkGroup {
    // Versioned layout: the stream bits (0x1 base, 0x2 16 skipped bytes, 0x10 texture,
    // 0x20 32 skipped bytes, 0x4 tangents). Race layout: 0x4 selects 88-byte vertices.
    uint32_t flags = 0x11;
    int32_t material = 0;
    int32_t primitive = 5;
    std::vector<YmkVertex> vertices;
    std::vector<uint16_t> indices;
};

struct YmkTriangle {
    uint16_t vertex[3] = {};
    uint8_t axis = 0;
    int32_t group = 0;
    int32_t plane = 0;
    float centre[3] = {};
    float radius = 0.0f;
};

struct YmkPlane {
    float normal[3] = {};
    float distance = 0.0f;
};

struct YmkMarker {
    uint32_t flags = 0;
    int32_t values[3] = {1, -1, 0};
    uint8_t rest[56] = {};
    YmkTransform transform;
};

struct YmkMesh {
    bool race = false;
    uint8_t raceFlagByte = 0;
    // The 16-byte version text, written scrambled (plain with scrambleVersion false).
    std::string version = "TRIVEX_YMK_2.10";
    bool scrambleVersion = true;
    uint32_t leadWord = 0;
    std::string name;
    uint32_t flags = 0;
    float radius = 0.0f;
    float localBox[8][3] = {};
    float worldBox[8][3] = {};
    float localCentre[3] = {};
    float worldCentre[3] = {};
    float lodIn = 0.0f;
    float lodOut = 10000.0f;
    YmkTransform placement;
    std::vector<YmkGroup> groups;
    std::vector<YmkTriangle> triangles;
    std::vector<YmkPlane> planes;
    std::vector<YmkMarker> markers; // versioned layout only
    // The material library that closes the file, in the form the version text asks
    // (4-byte shader names for "TRIVEX_YMK_2.02"; the race layout uses the current form).
    std::vector<MatDesc> materials;
};

// The file's bytes. countOffsets, when given, receives the offset of every count and
// length field (name length, triangle, plane, marker and group counts, each group's
// vertex and index count, and the library's counts), for tests that damage them.
std::string YmkBytes(const YmkMesh& mesh, std::vector<size_t>* countOffsets = nullptr);

// A vertex at (x, y, z) with the normal +z.
YmkVertex VertexAt(float x, float y, float z);

// A plane through three points, its normal (b - a) x (c - a) made unit length.
YmkPlane PlaneThrough(const float* a, const float* b, const float* c);

} // namespace assetwriter
