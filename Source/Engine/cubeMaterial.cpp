// Materials and their stages: colours, blend, levels, the stage table and the texture
// side of a material (loading, unloading, the texture shown for a vertex group).
#include "Engine/cubeMaterial.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVideo.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// The animation type's bits that select the step.
constexpr uint32_t kAnimationTypeMask = 0xFFFF000Fu;

// Blend factors: one and zero leave blending off.
constexpr int kBlendOne = 2;
constexpr int kBlendZero = 1;
// LoadTextures gives this pair to two materials picked by name: the source counts by its alpha and
// what is already drawn by one minus that alpha.
constexpr int kBlendSourceAlpha = 5;
constexpr int kBlendInverseSourceAlpha = 6;

constexpr int kFirstDrawListCapacity = 32;

// A float scaled and truncated toward zero as a 64-bit integer; values the integer
// cannot hold (and NaN) give 0.
int64_t Truncated(double value)
{
    // The test is negated so that NaN, which fails every comparison, also takes this branch. The
    // bound lies just under 2^63 (about 9.22e18), so the cast below always gets a value the
    // integer can hold.
    if (!(std::fabs(value) < 9.0e18))
        return 0;
    return static_cast<int64_t>(value);
}

// Upper-cases the name and cuts it at the last dot, so "road.tga" and "Road.dds" both become
// "ROAD". A null name gives an empty string, and a name without a dot keeps its full length.
std::string WithoutExtension(const char* name)
{
    std::string text = StringToUpper(name ? name : "");
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.resize(dot);
    return text;
}

} // namespace

// ---- Stage ----

cubeMaterialStage::cubeMaterialStage() = default;
cubeMaterialStage::~cubeMaterialStage() = default;

void cubeMaterialStage::Assign(const cubeMaterialStage& source)
{
    flags = source.flags;
    frameCount = source.frameCount;
    mipLevels = source.mipLevels;
    textureName.AssignString(source.textureName);
    frameList = source.frameList;
    animationType = source.animationType;
    framePeriod = source.framePeriod;
    frameTimer = source.frameTimer;
    kind = source.kind;
    blendMode = source.blendMode;
    factor = source.factor;
    grey = source.grey;
    std::memcpy(fileValues, source.fileValues, sizeof fileValues);
    std::memcpy(filterSwitches, source.filterSwitches, sizeof filterSwitches);
    fileValue = source.fileValue;
    mipFilter = source.mipFilter;
    lodBias = source.lodBias;
    std::memcpy(address, source.address, sizeof address);
    textureMatrixFlag = source.textureMatrixFlag;
    std::memcpy(textureMatrix, source.textureMatrix, sizeof textureMatrix);
    // Only the pointers are copied here. A caller that keeps the copy must take the references
    // itself, as CopyTextures does, or a later ReleaseTexture would drop a reference this stage
    // never took.
    texture = source.texture;
    video = source.video;
    stateCache = source.stateCache;
}

// Only records the name and the flags. A texture the stage already holds stays in place, and flags
// can be added here but not cleared.
int cubeMaterialStage::SetTexture(const char* name, uint32_t addFlags)
{
    if (name)
        textureName.Assign(name);
    flags |= addFlags;
    return 0;
}

void cubeMaterialStage::SetMipMode(int mode, int count)
{
    // The mode values are the flag bits themselves (8 and 4). The two bits exclude each other, so
    // setting one clears the other.
    if (mode == kStageMipChain) {
        flags = (flags | kStageMipChain) & ~kStageMipCount;
        mipLevels = count < 1 ? -1 : count;
    } else if (mode == kStageMipCount) {
        flags = (flags | kStageMipCount) & ~kStageMipChain;
        mipLevels = count;
    } else {
        flags &= ~(kStageMipCount | kStageMipChain);
        mipLevels = 1;
    }
}

// The row is freed only when the count reaches zero, since other stages may share it. The video
// and its count are left alone; FreeStages handles those. Calling this on a stage without a
// texture is harmless and still clears the frame list unless it is to be kept.
void cubeMaterialStage::ReleaseTexture(bool keepFrameList)
{
    if (texture && --texture->referenceCount <= 0)
        cubeTexture::FreeRow(texture);
    texture = nullptr;
    if (!keepFrameList)
        frameList.clear();
}

void cubeMaterialStage::CopyTextures(const cubeMaterialStage& source)
{
    // The old texture must go before Assign overwrites the pointer, or its reference could no
    // longer be dropped. The source must be a different stage, because this call also clears the
    // frame list that Assign is about to copy.
    ReleaseTexture(false);
    Assign(source);
    // Assign copied bare pointers, so the stage now counts itself as a holder of each.
    // ReleaseTexture and FreeStages give these references back.
    if (texture)
        texture->AddReference();
    if (video)
        ++video->references;
}

cubeTexture* cubeMaterialStage::GetFrameTexture(int frame)
{
    // A video stage has one picture, so the frame number is ignored and the texture is refreshed
    // on each call. The changed bit is cleared after the update, so the caller gets the texture
    // without it.
    if ((flags & kStageVideo) && video) {
        if (!cubeEngine::GetVideoTextures() || !texture)
            return nullptr;
        video->UpdateMaterialTexture(texture, 0, 0, 0);
        texture->flags &= ~kSurfaceChanged;
        return texture;
    }
    // The limit is the number of records in the row, not the length of the frame list, so this
    // takes a record number and not an animation position.
    if (!texture || frame < 0 || frame >= frameCount)
        return nullptr;
    return texture->GetRowRecord(frame);
}

void cubeMaterialStage::SetAlphaReferenceLevel(int level)
{
    static constexpr int32_t kReferences[4] = {191, 127, 63, 1};
    // The alpha reference is kept in the last of the four file values. A level outside the table
    // leaves the previous one standing.
    if (level >= 0 && level < 4)
        fileValues[3] = kReferences[level];
}

void cubeMaterialStage::ApplyBlendPresets()
{
    // Some combinations, such as kind 4 with blend mode 1, match no case below and pass -1 to both
    // preset setters.
    int color = -1, alpha = -1;
    switch (kind) {
    // Kinds 2, 3 and 12 have fixed presets and ignore the blend mode. Kinds 4, 11 and 15 react to
    // two modes each, and the remaining kinds go by the mode alone.
    case 2: color = 13; alpha = 2; break;
    case 3: color = 2; alpha = 2; break;
    case 4:
    case 11:
        if (blendMode == 2) { color = 8; alpha = 7; }
        else if (blendMode == 5) { color = 17; alpha = 7; }
        break;
    case 12: color = 8; alpha = 1; break;
    case 15:
        if (blendMode == 5) { color = 17; alpha = 2; }
        else if (blendMode == 6) { color = 14; alpha = 6; }
        break;
    default:
        switch (blendMode) {
        case 1: color = 1; alpha = 3; break;
        case 2: color = 2; alpha = 7; break;
        case 4:
        // These two modes are listed so that both presets stay -1; without them they would fall to
        // the default pair, 4 and 2.
        case 7: break;
        case 5: color = 17; alpha = 2; break;
        case 8: color = 1; alpha = 2; break;
        default: color = 4; alpha = 2; break;
        }
    }
    // The order matters: the cache must believe there is no device while the presets are chosen,
    // so that nothing is sent, and is switched back afterwards for drawing.
    stateCache.devicePresent = 0;
    stateCache.SetColorPreset(color);
    stateCache.SetAlphaPreset(alpha);
    stateCache.devicePresent = 1;
}

// The frame belongs to the vertex group and the stage is not changed. The due bit is read but not
// cleared, so several groups sharing the stage can step on the same tick.
bool cubeMaterialStage::StepFrame(int32_t& frame) const
{
    const int32_t count = FrameListLength();
    if (frame >= count || !(flags & kStageFrameDue))
        return false;
    // Bits 4 to 15 of the type are ignored, so 0x11 still loops. A bit set in the upper half
    // matches no case and the frame stays put, as it does for the manual and video types.
    switch (static_cast<uint32_t>(animationType) & kAnimationTypeMask) {
    case kAnimationLoop:
        frame = frame + 1 >= count ? 0 : frame + 1;
        return false;
    case kAnimationOnceHold:
        // With three entries the frame runs 0, 1, 2 and then stays at 2.
        if (frame < count - 1)
            ++frame;
        return false;
    case kAnimationPingPong:
        // Going backwards is stored as a negative frame, and GetAnimatedTexture takes the absolute
        // value. With three entries the frame runs 0, 1, 2, -1, 0, 1, which shows entries 0, 1, 2,
        // 1, 0, 1.
        frame = frame + 1 == count ? -frame + 1 : frame + 1;
        return false;
    case kAnimationOnceHide:
        if (frame + 1 < count) {
            ++frame;
            return false;
        }
        // The run is over and the caller is told to hide the instance. From -1 the next due step
        // gives 0, so a further run starts at the first entry.
        frame = -1;
        return true;
    default:
        return false;
    }
}

cubeTexture* cubeMaterialStage::GetAnimatedTexture(int32_t groupFrame) const
{
    if (!texture)
        return nullptr;
    // A frame or frame-list entry outside what the stage holds shows the first frame.
    const int64_t entry = std::llabs(static_cast<int64_t>(groupFrame));
    // The frame was widened to 64 bits before its sign was dropped, so even the lowest 32-bit
    // value has a valid absolute value. An empty frame list also ends here.
    if (entry >= FrameListLength())
        return texture;
    // The list maps animation positions to row records, so a record can appear several times or
    // out of order.
    cubeTexture* record = texture->GetRowRecord(frameList[static_cast<size_t>(entry)]);
    return record ? record : texture;
}

// ---- Material ----

cubeMaterial::cubeMaterial() { cubeErrorTrack::ClearError(); }

cubeMaterial::cubeMaterial(const cubeMaterial& other)
    : flags(other.flags),
      lit(other.lit),
      sourceBlend(other.sourceBlend),
      destinationBlend(other.destinationBlend),
      specularPower(other.specularPower),
      currentLevel(other.currentLevel),
      terrainMaterial(other.terrainMaterial)
{
    std::memcpy(colors, other.colors, sizeof colors);
    for (int i = 0; i < 3; ++i)
        levels[i] = other.levels[i];
    // The name is written directly and not through SetName, so the library's name index is not
    // told about the copy. It is set before AllocStages, whose messages quote it.
    name.AssignString(other.name);
    std::memcpy(uniqueCode, other.uniqueCode, sizeof uniqueCode);
    std::memcpy(reflectionMapName, other.reflectionMapName, sizeof reflectionMapName);
    // The new table starts empty, and each stage then takes its own reference to the source's
    // texture and video. Either material can therefore be destroyed first.
    if (other.stageCount > 0 && AllocStages(other.stageCount) == 0)
        for (int i = 0; i < stageCount; ++i)
            stages[i].CopyTextures(other.stages[i]);
}

cubeMaterial::~cubeMaterial() { FreeStages(); }

void cubeMaterial::SetColor(int kind, uint32_t rgb)
{
    if (kind < 1 || kind > 4)
        return;
    // The value is read as 0xRRGGBB and the top byte is ignored. For example 0xFF8000 gives red 1,
    // green 128/255 (about 0.5) and blue 0. Alpha and intensity keep their values.
    cubeMaterialColor& color = Color(kind);
    color.red = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    color.green = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    color.blue = static_cast<float>(rgb & 0xFF) / 255.0f;
}

void cubeMaterial::SetColorAlpha(int kind, int alpha)
{
    if (kind >= 1 && kind <= 4)
        Color(kind).alpha = static_cast<float>(alpha) / 255.0f;
}

void cubeMaterial::SetColorIntensity(int kind, float value)
{
    if (kind >= 1 && kind <= 4)
        Color(kind).intensity = value;
}

void cubeMaterial::GetColor(int kind, float* r, float* g, float* b) const
{
    // For an unknown kind the outputs are left as they were, so callers should set them
    // beforehand.
    if (kind < 1 || kind > 4)
        return;
    const cubeMaterialColor& color = Color(kind);
    if (r)
        *r = color.red;
    if (g)
        *g = color.green;
    if (b)
        *b = color.blue;
}

// The same product of intensity and alpha that GetColorARGB packs into the top byte, but as a
// float and without scaling.
float cubeMaterial::GetColorStrength(int kind) const
{
    if (kind < 1 || kind > 4)
        return 0.0f;
    return Color(kind).intensity * Color(kind).alpha;
}

void cubeMaterial::GetColorARGB(int kind, uint32_t* out) const
{
    if (!out || kind < 1 || kind > 4)
        return;
    const cubeMaterialColor& color = Color(kind);
    // Not clamped: a component above 1 spills into the byte above, as callers expect.
    const uint64_t a = static_cast<uint64_t>(Truncated(255.0 * color.alpha * color.intensity));
    // Fractions are cut off, so 0.5 gives 127. A red of 2.0 gives 510 (0x1FE): 0xFE stays in the
    // red byte and 1 is added to alpha.
    const uint64_t r = static_cast<uint64_t>(Truncated(255.0 * color.red));
    const uint64_t g = static_cast<uint64_t>(Truncated(255.0 * color.green));
    const uint64_t b = static_cast<uint64_t>(Truncated(255.0 * color.blue));
    *out = static_cast<uint32_t>((a << 24) + (r << 16) + (g << 8) + b);
}

void cubeMaterial::SetBlend(int source, int destination)
{
    sourceBlend = source;
    destinationBlend = destination;
    if (source != kBlendOne || destination != kBlendZero)
        flags |= kMaterialBlending;
}

void cubeMaterial::SetName(const char* text)
{
    if (!text)
        return;
    // The old name must be copied before Assign replaces the text. The library needs it to find
    // the entry filed under that name, and it is told only once the material carries the new one.
    const std::string previous = name.CStr();
    name.Assign(text);
    cubeMaterialLib::Get().OnMaterialRenamed(this, previous.c_str());
}

void cubeMaterial::SetUserValue(int index, int32_t value)
{
    if (index == 0 || index == 1)
        userValues[index] = value;
}

void cubeMaterial::GetUserValue(int32_t* out, int index) const
{
    if (out && (index == 0 || index == 1))
        *out = userValues[index];
}

// Turns a level argument into an array index. Level 0 is refused here; the render-flag accessors
// turn it into 99 before calling. A current level outside 1 to 3 also gives -1.
int cubeMaterial::LevelIndex(int level) const
{
    if (level >= 1 && level <= 3)
        return level - 1;
    if (level == 99 && currentLevel >= 1 && currentLevel <= 3)
        return currentLevel - 1;
    return -1;
}

int cubeMaterial::GetLevelFirstStage(int level) const
{
    const int i = LevelIndex(level);
    return i < 0 ? 0 : levels[i].firstStage;
}

void cubeMaterial::SetLevelFirstStage(int value, int level)
{
    const int i = LevelIndex(level);
    if (i >= 0)
        levels[i].firstStage = value;
}

int cubeMaterial::GetLevelStageCount(int level) const
{
    const int i = LevelIndex(level);
    return i < 0 ? 0 : levels[i].stageCount;
}

// The range is not compared with the stage table here. GetLevelStage checks each stage when it is
// used.
void cubeMaterial::SetLevelStageCount(int value, int level)
{
    const int i = LevelIndex(level);
    if (i >= 0)
        levels[i].stageCount = value;
}

const char* cubeMaterial::GetLevelShaderName(int level) const
{
    const int i = LevelIndex(level);
    return i < 0 ? nullptr : levels[i].shaderName;
}

uint32_t cubeMaterial::GetLevelRenderFlags(int level) const
{
    const int i = LevelIndex(level == 0 ? 99 : level);
    return i < 0 ? 0 : levels[i].renderFlags;
}

void cubeMaterial::SetLevelRenderFlags(uint32_t value, int level)
{
    // A level's render flags carry over to the levels above it.
    const int from = LevelIndex(level == 0 ? 99 : level);
    if (from < 0)
        return;
    // Setting level 2 writes levels 2 and 3 and leaves level 1 alone, so levels with different
    // flags must be set from the lowest up.
    for (int i = from; i < 3; ++i)
        levels[i].renderFlags = value;
}

int cubeMaterial::AllocStages(int n)
{
    if (n < 0)
        return 0;
    if (n == 0) {
        FreeStages();
        return 0;
    }
    // Stages cannot be copied, so a table cannot grow in place. To change its size, call this with
    // 0 first and then with the new count.
    if (stages) {
        cubeErrorTrack::SetError(-1, "Number of textures stages already set for material %s", name.CStr());
        return -1;
    }
    if (n > kMaxStages) {
        cubeErrorTrack::SetError(-1, "Too many textures stages specified for material %s", name.CStr());
        return -1;
    }
    stages = new cubeMaterialStage[static_cast<size_t>(n)];
    stageCount = n;
    return 0;
}

cubeMaterialStage* cubeMaterial::GetLevelStage(int64_t i)
{
    // The first stage is widened before the addition, so large file values cannot overflow. With a
    // first stage of 2, index 1 means table entry 3.
    const int64_t n = static_cast<int64_t>(CurrentLevel().firstStage) + i;
    return n >= 0 && n < stageCount ? &stages[n] : nullptr;
}

void cubeMaterial::FreeStages()
{
    for (int i = 0; i < stageCount; ++i) {
        cubeMaterialStage& stage = stages[i];
        // A video is shared by reference count, and the stage that drops the last reference
        // deletes it.
        if (stage.video && --stage.video->references <= 0)
            delete stage.video;
        stage.video = nullptr;
        // The library's animated list holds plain pointers into this table, so each stage must
        // leave the list before the array is deleted. False is passed because the stage is part of
        // the array and cannot be deleted on its own.
        cubeMaterialLib::Get().RemoveAnimatedStage(&stage, false);
        stage.ReleaseTexture(false);
    }
    delete[] stages;
    // With the pointer and the count reset, a second call does nothing and AllocStages accepts a
    // new table.
    stages = nullptr;
    stageCount = 0;
}

int cubeMaterial::LoadTextures()
{
    // Both bits must be set. A material that is not listed, or whose textures are already loaded,
    // returns 0 without any work, so this can be called repeatedly.
    if ((flags & (kMaterialInLibrary | kMaterialTexturesUnloaded)) != (kMaterialInLibrary | kMaterialTexturesUnloaded))
        return 0;
    const cubeMaterialLevel& level = CurrentLevel();
    for (int i = 0; i < level.stageCount; ++i) {
        cubeMaterialStage* stage = GetLevelStage(i);
        if (!stage) {
            // A level that names stages the table does not hold cannot be drawn.
            cubeErrorTrack::SetError(-1, "Material %s has no stage %lld", name.CStr(),
                                     static_cast<long long>(level.firstStage) + i);
            return -1;
        }
        // The code is passed on only for materials marked unique; the others pass null.
        const char* code = (flags & kMaterialUnique) ? uniqueCode : nullptr;
        if (stage->LoadTexture(name.CStr(), code, specularPower, 1) != 0)
            return -1;
        flags &= ~kMaterialTexturesUnloaded;
    }
    // For these two names the factors read earlier are replaced at load time. Only the factors are
    // written; the blending flag is not touched.
    if (name.Equals("STLITA") || name.Equals("PTLITA")) {
        sourceBlend = kBlendSourceAlpha;
        destinationBlend = kBlendInverseSourceAlpha;
    }
    return 0;
}

int cubeMaterial::UnloadTextures()
{
    if (flags & kMaterialTexturesUnloaded)
        return -2;
    // This covers the whole table, not just the current level's range. The frame lists are kept,
    // because they describe the animation and not the loaded pictures.
    for (int i = 0; i < stageCount; ++i)
        stages[i].ReleaseTexture(true);
    // LoadTextures wants both bits, so setting them together lets the material be loaded again.
    flags |= kMaterialInLibrary | kMaterialTexturesUnloaded;
    return 0;
}

// Compares the names stage by stage and in order, ignoring letter case and extension. Flags, kinds
// and blend modes play no part, and two materials without stages count as equal.
bool cubeMaterial::HasSameStageTextures(const cubeMaterial& other) const
{
    if (stageCount != other.stageCount)
        return false;
    for (int i = 0; i < stageCount; ++i)
        if (WithoutExtension(stages[i].textureName.CStr()) != WithoutExtension(other.stages[i].textureName.CStr()))
            return false;
    return true;
}

void cubeMaterial::BindReflectionMap(cubeReflectionMapper* map)
{
    if (!map)
        return;
    reflectionMap = map;
    for (int i = 0; i < stageCount; ++i) {
        // Only the first unbound reflection stage is converted. The new kind also changes what
        // ApplyBlendPresets picks: with blend mode 2, kind 11 gives presets 8 and 7, while kind 13
        // falls to the general table and gives 2 and 7.
        if (stages[i].kind == kStageKindReflection) {
            stages[i].kind = kStageKindBoundReflection;
            return;
        }
    }
}

int cubeMaterial::SetStageTextureFromFile(int stage, const char* path)
{
    cubeMaterialStage* target = GetLevelStage(stage);
    if (!target)
        return -1;
    // The new texture is loaded before the old one is let go, so a failed load leaves the stage as
    // it was.
    cubeTexture* loaded = cubeTexture::CreateRow(1);
    if (loaded->LoadFromFile(path, 0, 0, 0, target->mipLevels, static_cast<uint32_t>(target->fileValues[2]),
                             kSurfaceSystemTexture, 0) != 0) {
        cubeTexture::DestroyRow(loaded);
        return -1;
    }
    target->ReleaseTexture(true);
    target->textureName.Assign(path);
    target->texture = loaded;
    // One record makes GetStageTexture return this texture directly, even though the old frame
    // list is kept.
    target->frameCount = 1;
    loaded->AddReference();
    cubeEngine::ListTexture(loaded);
    return 0;
}

// Picks what to show in this order: a reflection map or video for a single-frame stage, then its
// plain texture, and for several frames the group's animation frame.
cubeTexture* cubeMaterial::GetStageTexture(const cubeVertexGroup* group, int n)
{
    const cubeMaterialLevel& level = CurrentLevel();
    if (n < 0 || n >= level.stageCount)
        return nullptr;
    cubeMaterialStage* stage = GetLevelStage(n);
    if (!stage)
        return nullptr;
    if (stage->frameCount == 1) {
        if (stage->flags & (kStageReflectionMap | kStageVideo)) {
            if (!stage->video) {
                // A reflection stage samples its mapper's target, which the mapper makes
                // on its first refresh; before that, and for an unbound material, none.
                if (!(stage->flags & kStageReflectionMap) || !reflectionMap)
                    return nullptr;
                return reflectionMap->GetTexture();
            }
            // When video textures are switched off the stage's texture is still returned, just not
            // refreshed. GetFrameTexture returns null in that case.
            if (cubeEngine::GetVideoTextures() && stage->texture) {
                stage->video->UpdateMaterialTexture(stage->texture, 0, 0, 0);
                stage->texture->flags &= ~kSurfaceChanged;
            }
        }
        return stage->texture;
    }
    // Only a stopped or absent group falls back to the first record. The paused bit is not tested,
    // so a paused group keeps showing the frame it has reached.
    if (group && !(group->flags & kGroupAnimationStopped))
        return stage->GetAnimatedTexture(group->animationFrame);
    return stage->texture;
}

namespace {

// Shaders light a surface by the direction towards the light: the light's world direction
// negated, the fourth constant unused. A light that was never given a direction has a
// zero world direction and gives a zero vector, which lights nothing by direction.
void TowardsLight(const cubeLight& light, float* out)
{
    // A light shining straight down, (0, -1, 0), gives (0, 1, 0).
    for (int i = 0; i < 3; ++i)
        out[i] = -light.worldDirection[i];
    out[3] = 0.0f;
}

} // namespace

void cubeMaterial::ComputeLighting(const cubeLight* light, const cubeScene* scene)
{
    cubeMath::MaterialLightColor(scene, light, this, lit.ambient);
    cubeMath::MaterialLightColor2(light, this, lit.diffuse);
    // Without a light, the specular colour and the direction keep the values of the last call that
    // had one. Ambient, diffuse and the specular power are written every time.
    if (light) {
        cubeMath::MaterialLightColor3(light, this, lit.specular);
        TowardsLight(*light, lit.lightDirection);
    }
    lit.specularPower = specularPower;
}

// Run ComputeLighting first, since the colours and the power come from the lit block. The buffer
// must hold 16 floats. A light given here changes only the direction written out; the lit block
// stays as it is.
void cubeMaterial::FillLightConstants(const cubeLight* light, float* out) const
{
    if (!out)
        return;
    std::memcpy(out, lit.ambient, sizeof lit.ambient);
    std::memcpy(out + 4, lit.diffuse, sizeof lit.diffuse);
    if (light)
        TowardsLight(*light, out + 8);
    else
        std::memcpy(out + 8, lit.lightDirection, sizeof lit.lightDirection);
    // Specular has three floats and fills 12 to 14, which leaves slot 15 for the power.
    std::memcpy(out + 12, lit.specular, sizeof lit.specular);
    out[15] = lit.specularPower;
}

cubeVertexGroup* cubeMaterial::AddDrawEntry(cubeVertexGroup* chunk)
{
    // Growing by hand keeps the steps at 32, 64, 128 and so on, whatever growth factor the
    // standard library uses. The list stores the pointer only, so the chunk must outlive its
    // entry.
    if (drawList.size() == drawList.capacity())
        drawList.reserve(drawList.capacity() == 0 ? kFirstDrawListCapacity : drawList.capacity() * 2);
    drawList.push_back(chunk);
    return chunk;
}

} // namespace tarn
