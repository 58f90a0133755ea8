#pragma once
// The byte layout of YMK mesh files, shared by the engine's reader and the tools that
// write such files. Numbers are little-endian; counts 32-bit; fields have no gaps.
#include <cstddef>
#include <cstdint>

namespace tarn::ymk {

// ---- Race layout ----
constexpr char kRaceMarker[] = "RaceYMK";
constexpr size_t kRaceMarkerSize = 7;
constexpr size_t kRaceBodyOffset = 8;        // after the marker and its flag byte
constexpr size_t kRaceFixedSize = 340;       // flags .. LOD-out, after the name
constexpr size_t kRaceGroupHeadSize = 12;    // flags, material index, vertex count

// ---- Versioned layout ----
constexpr size_t kLeadWordSize = 4;
constexpr size_t kHeaderSize = 528;
constexpr size_t kVersionOffset = 8;         // in the file: header offset 4
constexpr size_t kVersionSize = 16;
constexpr size_t kGroupDescriptorSize = 108;
constexpr size_t kTriangleSize = 36;
constexpr size_t kPlaneSize = 16;
constexpr size_t kMarkerSize = 180;
constexpr size_t kMarkerHeadSize = 72;
constexpr size_t kTransformSize = 108;
constexpr size_t kNameSize = 128;

// Offsets within the geometry header.
constexpr size_t kHeaderFlags = 0;
constexpr size_t kHeaderVersion = 4;
constexpr size_t kHeaderRadius = 20;
constexpr size_t kHeaderLocalBox = 24;
constexpr size_t kHeaderWorldBox = 120;
constexpr size_t kHeaderLocalCentre = 216;
constexpr size_t kHeaderWorldCentre = 228;
constexpr size_t kHeaderLodIn = 240;
constexpr size_t kHeaderLodOut = 244;
constexpr size_t kHeaderTransform = 252;
constexpr size_t kHeaderGroupCount = 360;
constexpr size_t kHeaderTriangleCount = 368;
constexpr size_t kHeaderPlaneCount = 376;
constexpr size_t kHeaderMarkerCount = 384;
constexpr size_t kHeaderName = 400;

// Offsets within a group descriptor.
constexpr size_t kDescriptorFlags = 0;
constexpr size_t kDescriptorMaterial = 4;
constexpr size_t kDescriptorVertexCount = 8;
constexpr size_t kDescriptorIndexCount = 36;
constexpr size_t kDescriptorPrimitive = 80;

// Stream bits of a versioned group, in the order the streams follow each other.
constexpr uint32_t kStreamBase = 0x1;
constexpr uint32_t kStreamSkipped16 = 0x2;
constexpr uint32_t kStreamTexture = 0x10;
constexpr uint32_t kStreamSkipped32 = 0x20;
constexpr uint32_t kStreamTangent = 0x4;
// The race layout's group bit for 88-byte vertices.
constexpr uint32_t kRaceVertex88 = 0x4;
// The race layout's group bit for triangle lists.
constexpr uint32_t kRaceTriangleList = 0x20000000;

constexpr char kVersionCurrent[] = "TRIVEX_YMK_2.10";
constexpr char kVersionOlder[] = "TRIVEX_YMK_2.02";

// The version text is stored with each byte raised by the offset of its position.
constexpr uint8_t kVersionScramble[kVersionSize] = {0x13, 0x2A, 0x07, 0x5C, 0x31, 0x0E, 0x48, 0x22,
                                                    0x3B, 0x19, 0x66, 0x04, 0x57, 0x2D, 0x11, 0x40};

inline void ScrambleVersion(const char* plain, uint8_t* stored)
{
    for (size_t i = 0; i < kVersionSize; ++i)
        stored[i] = static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) + kVersionScramble[i]);
}

inline void UnscrambleVersion(const uint8_t* stored, char* plain)
{
    for (size_t i = 0; i < kVersionSize; ++i)
        plain[i] = static_cast<char>(static_cast<uint8_t>(stored[i] - kVersionScramble[i]));
}

} // namespace tarn::ymk
