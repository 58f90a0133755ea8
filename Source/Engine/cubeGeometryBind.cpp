// Binding a freshly read mesh to the global materials: private copies where the mesh
// needs its own variant, the device's shader per group, texture loading on first use, and
// each group's render flags, draw class and primitive layout.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeStageStateCache.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Material flags binding reads.
constexpr uint32_t kMaterialAddressedFirst = 0x100;
// BindMaterials turns these two bits into render flags: 0x800 adds 0x4 and 0x40 adds 0x400. The
// second can be taken back by a stage of the current level.
constexpr uint32_t kMaterialRenderFlag4 = 0x800;
constexpr uint32_t kMaterialRenderFlag400 = 0x40;
// Picks draw class 5 for a material that does not blend and class 6 for one that does. The bit
// below it counts only among blending materials, where it gives class 3 instead of 4.
constexpr uint32_t kMaterialClass5 = 0x1000;
constexpr uint32_t kMaterialClass3 = 0x20000;
// What a private see-through copy gets when it does not blend yet.
constexpr uint32_t kPrivateCopyFlags = 0x48000;
constexpr int kPrivateSourceBlend = 5;
constexpr int kPrivateDestinationBlend = 6;
constexpr int kPrivateAlphaLevel = 3;

constexpr char kDefaultShadowMap[] = "def_shadmap.dds";

// Private copies are numbered across the program's life, so that no two share a name.
std::atomic<int> gPrivateCopyNumber{0};

// The order of the tests decides when several bits are set. Without blending the result is 0, 5 or
// 2, with blending 1, 6, 3 or 4, and the addressed-first bit wins in both halves. For example,
// flags 0x21000 without the blending bit give 5, and with it 6, because class 5 is tested before
// class 3.
int DrawClassOf(const cubeMaterial* material)
{
    const uint32_t f = material->flags;
    if (!(f & kMaterialBlending)) {
        if (f & kMaterialAddressedFirst)
            return 0;
        return (f & kMaterialClass5) ? 5 : 2;
    }
    if (f & kMaterialAddressedFirst)
        return 1;
    if (f & kMaterialClass5)
        return 6;
    return (f & kMaterialClass3) ? 3 : 4;
}

// A private copy for a see-through car.
cubeMaterial* MakePrivateCopy(cubeMaterial* material)
{
    auto* copy = new cubeMaterial(*material);
    // A material that blends already keeps its own factors and flags; only the others get the
    // fixed blend. The blending bit is set below in both cases, so DrawClassOf puts a private copy
    // in one of the classes 1, 3, 4 or 6.
    if (!(copy->flags & kMaterialBlending)) {
        copy->SetBlend(kPrivateSourceBlend, kPrivateDestinationBlend);
        copy->flags |= kPrivateCopyFlags;
    }
    copy->flags |= kMaterialBlending;
    // The counter is raised before use, so the first copy made from GLASS is named GLASS_1. The
    // next copy of whatever material gets 2, since the number is not kept per material.
    const std::string name = std::string(material->GetName()) + "_" + std::to_string(++gPrivateCopyNumber);
    copy->SetName(name.c_str());
    cubeMaterialLib::Get().AddMaterial(copy, true);
    return copy;
}

// Loaded stages keep their texture names without the extension.
bool IsDefaultShadowMap(const char* textureName)
{
    // The array holds 16 bytes with its terminator, so the stem is 11 characters long. When all 11
    // match, the texture name is at least that long and reading the character after them stays
    // inside the string. That character must be the end, so a longer name such as def_shadmap2
    // does not pass.
    constexpr size_t kStem = sizeof kDefaultShadowMap - 5; // without ".dds" and the 0
    return strcasecmp(textureName, kDefaultShadowMap) == 0 ||
           (strncasecmp(textureName, kDefaultShadowMap, kStem) == 0 && textureName[kStem] == '\0');
}

// The mesh's own shadow-map copy of material, or material itself when there is none.
cubeMaterial* ShadowMapVariant(cubeMaterial* material, const std::string& geometryName)
{
    const std::string variant = std::string(material->GetName()) + "_" + geometryName;
    if (cubeMaterialLib::Get().FindMaterialFrom(variant.c_str(), 0, 0))
        return material;
    const std::string mapName = geometryName + "_shadmap.dds";
    char fullPath[cubeFileLocator::kPathSize] = {};
    // The file is looked for before anything is copied: a mesh without a shadow map of its own
    // goes on using the shared material.
    if (!GetFileLocator().Locate(1, mapName.c_str(), fullPath, nullptr))
        return material;
    auto* copy = new cubeMaterial(*material);
    bool changed = false;
    for (int i = 0; i < copy->stageCount; ++i) {
        cubeMaterialStage* stage = copy->GetStage(i);
        if (IsDefaultShadowMap(stage->textureName.CStr())) {
            stage->SetTexture(mapName.c_str(), 0);
            changed = true;
        }
    }
    // The copy has not been given to the library yet, so it can simply be deleted here. A material
    // with none of its stages on the default map is used unchanged.
    if (!changed) {
        delete copy;
        return material;
    }
    copy->SetName(mapName.c_str());
    cubeMaterialLib::Get().AddMaterial(copy, true);
    return copy;
}

// Only 1 and 2 pass through; 0, 3 or a negative value all become 0.
int AddressModeOf(int32_t value)
{
    return value == 1 || value == 2 ? value : 0;
}

} // namespace

// Runs once over the groups and stops at the first failure with -1. Groups handled before that
// stay bound, their counts stay added to the statistics, and copies already registered stay in the
// library. The scene's lists are touched only after every group has succeeded.
int cubeGeometry::BindMaterials(const std::vector<cubeMaterial*>& materials)
{
    cubeScene* scene = owner ? owner->scene : nullptr;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const bool privateCopies = scene && (scene->flags & kScenePrivateCopies) && !(flags & kGeometryCockpitPart);
    cubeInstance* statistics = GetRootInstance();
    if (!statistics)
        statistics = owner;

    for (int gi = 0; gi < groupCount; ++gi) {
        cubeVertexGroup& g = groups[gi];
        g.owner = this;
        g.viewMark = 0;
        // The index comes from the file, so it is checked at both ends, and an empty place in the
        // list is refused as well. The negative test must come first, because the cast would turn
        // -1 into a huge number.
        if (g.materialIndex < 0 || static_cast<size_t>(g.materialIndex) >= materials.size() || !materials[g.materialIndex]) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Mesh %s names material %d of %d", name_.c_str(),
                                     static_cast<int>(g.materialIndex), static_cast<int>(materials.size()));
            return -1;
        }
        cubeMaterial* material = materials[static_cast<size_t>(g.materialIndex)];
        // A private copy takes precedence: with one, the mesh's own shadow map is not looked for.
        if (privateCopies)
            material = MakePrivateCopy(material);
        else if (material->flags & kMaterialShadowMap)
            material = ShadowMapVariant(material, name_);
        // The material is set before the device is asked for a shader. The bound bit is what
        // ReleaseDeviceData later goes by when it drops the pointer.
        g.material = material;
        g.flags |= kGroupMaterialBound;

        if (device)
            device->AssignDefaultShader(&g);
        // This also catches a run without a device, unless the group had a shader before. The code
        // further down uses the shader without another test.
        if (!g.shader) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Could not find shader %s for mesh %s",
                                     material->GetLevelShaderName(99), name_.c_str());
            return -1;
        }

        if (statistics) {
            statistics->vertexCounter += g.vertexCount;
            statistics->indexCounter += g.indexCount;
        }
        if (flags & kGeometryTriangleLists) {
            g.flags |= kGroupTriangleList;
            g.primitiveType = kPrimitiveTriangleList;
            g.primitiveCount = g.indexCount / 3;
        } else {
            // In a strip each index after the first two adds a triangle: 10 indices make 8
            // triangles, while a list of 12 makes 4.
            g.primitiveType = kPrimitiveTriangleStrip;
            g.primitiveCount = g.indexCount - 2;
        }

        uint32_t renderFlags = 0x100;
        if (owner && (owner->flags & kInstanceMoveable))
            g.flags |= kGroupMoveableOwner;
        if (material->flags & kMaterialBlending)
            renderFlags = 0x900;
        if (material->flags & kMaterialRenderFlag4)
            renderFlags |= 0x4;
        if (material->flags & kMaterialRenderFlag400)
            renderFlags |= 0x400;

        const cubePixelShader* pixelShader = g.shader->GetPassPixelShader(0);
        const cubeMaterialLevel& level = material->CurrentLevel();
        int j = 0;
        // The level's range comes from the file: only the part inside the stage table.
        const int64_t begin = std::max<int64_t>(level.firstStage, 0);
        // The sum is made in 64 bits because two large file values could overflow 32. With
        // firstStage -2, stageCount 5 and a table of 4 stages, begin is 0 and end is 3, so stages
        // 0 to 2 are visited. A negative count gives an empty range.
        const int64_t end = std::min<int64_t>(int64_t{level.firstStage} + std::max(level.stageCount, 0), material->stageCount);
        for (int64_t s = begin; s < end; ++s) {
            cubeMaterialStage* stage = material->GetStage(static_cast<int>(s));
            // One such stage marks the whole geometry, which then joins the scene's animated list
            // below. The group's frame is reset by any stage that is not animated by time.
            if (stage->frameCount > 1 && stage->animationType != kAnimationManual)
                flags |= kGeometryTimeAnimated;
            else
                g.animationFrame = 0;
            if (stage->flags & kStageColourKeyAlpha)
                renderFlags |= 0x1;
            // A single stage of this kind removes 0x400 for the whole level. Nothing in the loop
            // sets it again, so the order of the stages does not matter.
            if (stage->kind & 0x2)
                renderFlags &= ~0x400u;
            // j counts samplers from 0, not stages: a level that starts at stage 3 still takes its
            // first settings from sampler 0. A stage without a sampler keeps its own settings.
            const cubeSamplerStateCache* sampler = pixelShader ? pixelShader->GetSampler(j) : nullptr;
            if (sampler) {
                stage->address[0] = AddressModeOf(sampler->addressU);
                stage->address[1] = AddressModeOf(sampler->addressV);
                stage->address[2] = AddressModeOf(sampler->addressW);
                stage->filterSwitches[0] = sampler->linearFilter ? 1 : 0;
                stage->filterSwitches[1] = sampler->linearMip ? 1 : 0;
                ++j;
            }
        }

        if (material->LoadTextures() != 0) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error loading global material: %s for mesh: %s.ymk",
                                     material->GetName(), name_.c_str());
            return -1;
        }
        if (privateCopies) {
            // Must follow the stage loop and come before SetLevelRenderFlags, which hands the
            // finished value to the material.
            renderFlags |= 0x801;
            if (cubeMaterialStage* first = material->GetStage(material->CurrentLevel().firstStage))
                first->SetAlphaReferenceLevel(kPrivateAlphaLevel);
        }
        material->SetLevelRenderFlags(renderFlags, 0);

        g.drawClass = DrawClassOf(material);
        if (material->flags & kMaterialBlending)
            flags |= kGeometryBlends;
        AsciiUpperInPlace(name_);
        g.vertexBuffer = nullptr;
        g.indexBuffer = nullptr;
        if (flags & kGeometryGroupBit400000)
            g.flags |= 0x400000;
        if (flags & kGeometryGroupBit10000000)
            g.flags |= 0x10000000;
        uint32_t emissive = 0;
        material->GetColorARGB(4, &emissive);
        // The top byte is masked out: 0xFF000000 leaves the group unmarked, while 0xFF000001 marks
        // it.
        if (emissive & 0x00FFFFFFu)
            g.flags |= kGroupEmissive;
    }

    // The search before adding keeps a geometry that is bound again from standing in the list
    // twice. The instance lists below are guarded the same way.
    if (scene && (flags & kGeometryTimeAnimated) && !scene->animatedGeometries.Find(this))
        scene->animatedGeometries.PushBack(this, false);
    if (scene && owner && (flags & kGeometrySpecialMesh) && !owner->parent) {
        if (owner->flags & kInstanceMoveable) {
            if (!scene->moveableSpecialInstances.Find(owner))
                scene->moveableSpecialInstances.PushBack(owner, false);
            owner->flags |= kInstanceMoveableSpecial;
        } else {
            if (!scene->staticSpecialInstances.Find(owner))
                scene->staticSpecialInstances.PushBack(owner, false);
            owner->flags |= kInstanceStaticSpecial;
        }
    }
    // Gives the world box a starting value in local coordinates; the owner's placement is not
    // applied here.
    std::memcpy(worldBox, localBox, sizeof worldBox);
    cubeEngine::LoadProgress(0);
    return 0;
}

void cubeGeometry::ReleaseDeviceData()
{
    for (int i = 0; i < groupCount; ++i) {
        cubeVertexGroup& g = groups[i];
        if (g.flags & kGroupMaterialBound) {
            g.material = nullptr;
            g.flags &= ~kGroupMaterialBound;
        }
    }
    // The device is called while the groups still carry their handles and offsets; these are
    // cleared only afterwards. The material pointers are dropped without deleting anything, so
    // private copies stay with the library.
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->ReleaseGeometryBuffers(this);
    for (int i = 0; i < groupCount; ++i) {
        cubeVertexGroup& g = groups[i];
        g.vertexBuffer = nullptr;
        g.indexBuffer = nullptr;
        g.vertexOffset = 0;
        g.indexOffset = 0;
    }
    if (owner && owner->scene)
        owner->scene->animatedGeometries.Remove(this, false);
}

} // namespace tarn
