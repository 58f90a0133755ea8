#pragma once
// Writes a material library, the closing section of a mesh file: a material count, then
// per material its 64-byte name, flags, four colours (ambient, diffuse, specular,
// emissive: red, green, blue, alpha), the blend pair, the specular power, three levels
// (first stage, stage count, shader name of 4 bytes in 2.02 files or 64 bytes in 2.10
// files, eight 24-byte parameter records), a 32-byte reflection map name, a skipped word
// in 2.02 files, and the stages. All little-endian.
#include <cstdint>
#include <string>
#include <vector>

namespace assetwriter {

struct MatParam {
    std::string text; // at most 16 bytes
    int32_t values[2] = {};
};

struct MatLevel {
    int32_t firstStage = 0;
    int32_t stageCount = 0;
    std::string shaderName; // cut to the field; a name filling it leaves no 0
    MatParam params[8];
};

struct MatStageDesc {
    std::string textureName; // 64-byte field
    uint32_t flags = 0;
    int32_t mipLevels = 1;
    int32_t frameCount = 1;
    // Written when frameCount is above 1 (list, type, rate), or with flag 0x40000 (type
    // and rate only). frameListLength, when not negative, replaces the list's length in
    // the file (for damaged files).
    std::vector<int32_t> frameList;
    int32_t frameListLength = -1;
    int32_t animationType = 0;
    float framesPerSecond = 0.0f;
    int32_t kind = 1;
    int32_t blendMode = 3;
    float factor = 100.0f;
    int32_t values[4] = {};
    int32_t value = 0;
};

struct MatDesc {
    std::string name; // 64-byte field
    uint32_t flags = 0;
    // Ambient, diffuse, specular, emissive.
    float colors[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    int32_t sourceBlend = 2;
    int32_t destinationBlend = 1;
    float specularPower = 1.0f;
    MatLevel levels[3];
    std::string reflectionMapName; // 32-byte field
    std::vector<MatStageDesc> stages;
    // When not negative, replaces the stage count in the file (for damaged files).
    int32_t stageCountOverride = -1;
};

// A material with one level-1 stage showing the texture, drawn with "L0NOLIGHTING".
MatDesc SimpleMaterial(const std::string& name, const std::string& texture);

// The library's bytes. countOffsets, when given, receives the offset of every count and
// length field (material count, each stage count, each frame-list length).
std::string MaterialLibBytes(const std::vector<MatDesc>& materials, bool version202,
                             std::vector<size_t>* countOffsets = nullptr);

} // namespace assetwriter
