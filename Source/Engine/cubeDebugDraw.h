#pragma once
// What the debug view of an instance draws: the bits of its debug word, the records of
// points and directions its marker lines start from, and the settings that size them.
// The debug view is a developer's look at a mesh (normals, tangent frames, boxes, axes and
// the instance's name); nothing of a race depends on it.
#include <array>
#include <cstdint>
#include <vector>

namespace tarn {

class cubeGeometry;

// Debug word bits.
constexpr uint32_t kDebugRecordLines = 0x1;
constexpr uint32_t kDebugNormals = 0x2;
constexpr uint32_t kDebugBoxesAndName = 0x8;
constexpr uint32_t kDebugAxes = 0x20;
constexpr uint32_t kDebugAnything = 0x3F;

// Geometry flag: its vertices carry tangent frames (the 88-byte layout).
constexpr uint32_t kGeometryTangentFrames = 0x8;

struct cubeDebugSettings {
    // World length of a normal line; tangents and binormals are half as long.
    float scale = 1.0f;
};

// A marker line of an instance: from the point along one of the instance's directions.
struct cubeDebugRecord {
    // The geometry the record belongs to; records of other geometry are not drawn with it.
    const cubeGeometry* geometry = nullptr;
    float point[3] = {};
    // Index into the instance's direction list.
    int32_t direction = 0;
};

struct cubeInstanceDebug {
    uint32_t word = 0;
    std::vector<cubeDebugRecord> records;
    std::vector<std::array<float, 3>> directions;
};

} // namespace tarn
