// The material library writer.
#include "assetwriter/MaterialLibWriter.h"

#include <cstring>

namespace assetwriter {

namespace {

// Appends four bytes, lowest first, whatever the byte order of the host.
void Word(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Int(std::string& out, int32_t value) { Word(out, static_cast<uint32_t>(value)); }

void Float(std::string& out, float value)
{
    uint32_t bits = 0;
    // Copies the bit pattern, so the float is stored exactly and not converted to an integer.
    std::memcpy(&bits, &value, sizeof bits);
    Word(out, bits);
}

// A fixed field: the text cut to the field, the rest zero.
void Field(std::string& out, const std::string& text, size_t size)
{
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    out += field;
}

} // namespace

// Makes a one-stage material. Only the names, the three shader levels and the stage's texture are
// set; other fields keep their defaults.
MatDesc SimpleMaterial(const std::string& name, const std::string& texture)
{
    MatDesc material;
    material.name = name;
    material.levels[0] = {0, 1, "L0NOLIGHTING", {}};
    material.levels[1].shaderName = "L1USEVERTEXONLY";
    material.levels[2].shaderName = "L2USEVERTEXPIXEL";
    MatStageDesc stage;
    stage.textureName = texture;
    material.stages.push_back(stage);
    return material;
}

// Writes the material count and then each material with its stages. With version202 the shader
// names shrink to 4 bytes and an extra zero word follows the reflection map name. If countOffsets
// is given, it receives the position of each count field, relative to the start of this library.
std::string MaterialLibBytes(const std::vector<MatDesc>& materials, bool version202, std::vector<size_t>* countOffsets)
{
    // Has to be called right before the count is written, since it records the current end of the
    // output.
    auto mark = [&](const std::string& out) {
        if (countOffsets)
            countOffsets->push_back(out.size());
    };
    std::string out;
    mark(out);
    Word(out, static_cast<uint32_t>(materials.size()));
    for (const MatDesc& material : materials) {
        Field(out, material.name, 64);
        Word(out, material.flags);
        for (const auto& color : material.colors)
            for (float component : color)
                Float(out, component);
        Int(out, material.sourceBlend);
        Int(out, material.destinationBlend);
        Float(out, material.specularPower);
        for (const MatLevel& level : material.levels) {
            Int(out, level.firstStage);
            Int(out, level.stageCount);
            // In the short form "L0NOLIGHTING" is stored as "L0NO".
            Field(out, level.shaderName, version202 ? 4 : 64);
            for (const MatParam& param : level.params) {
                Field(out, param.text, 16);
                Int(out, param.values[0]);
                Int(out, param.values[1]);
            }
        }
        Field(out, material.reflectionMapName, 32);
        if (version202)
            Word(out, 0);
        mark(out);
        // An override of zero or more replaces the stored count only; the loop below still writes
        // the real stages, so the two can differ.
        Int(out, material.stageCountOverride >= 0 ? material.stageCountOverride : static_cast<int32_t>(material.stages.size()));
        for (const MatStageDesc& stage : material.stages) {
            Field(out, stage.textureName, 64);
            Word(out, stage.flags);
            Int(out, stage.mipLevels);
            Int(out, stage.frameCount);
            // The frame list is present only for more than one frame. With a single frame, flag
            // 0x40000 still brings the animation type and speed, but no list; without it, neither
            // is written.
            if (stage.frameCount > 1) {
                mark(out);
                // As with the stage count, a frameListLength of zero or more replaces the stored
                // length while the whole list is still written.
                Int(out, stage.frameListLength >= 0 ? stage.frameListLength : static_cast<int32_t>(stage.frameList.size()));
                for (int32_t frame : stage.frameList)
                    Int(out, frame);
                Int(out, stage.animationType);
                Float(out, stage.framesPerSecond);
            } else if (stage.flags & 0x40000) {
                Int(out, stage.animationType);
                Float(out, stage.framesPerSecond);
            }
            Int(out, stage.kind);
            Int(out, stage.blendMode);
            Float(out, stage.factor);
            for (int32_t value : stage.values)
                Int(out, value);
            Int(out, stage.value);
            out.append(64, '\0');
        }
    }
    return out;
}

} // namespace assetwriter
