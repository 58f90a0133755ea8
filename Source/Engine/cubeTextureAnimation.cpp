// The timed texture animation of a geometry's vertex groups: each group keeps its own
// frame position and stop/pause flags, while the stages' timers (shared by every
// geometry using the material) say when a step is due.
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"

namespace tarn {

namespace {

// Geometry flag: the geometry has animated stages.
constexpr uint32_t kGeometryAnimated = 0x80;

// Whether any of the material's current-level stages from the offset on has several
// frames. An offset past the stage table finds none.
bool HasAnimatedStage(cubeMaterial* material, int stageOffset)
{
    if (!material || stageOffset < 0)
        return false;
    const cubeMaterialLevel& level = material->CurrentLevel();
    for (int i = 0; i < level.stageCount; ++i) {
        const cubeMaterialStage* stage = material->GetLevelStage(static_cast<int64_t>(stageOffset) + i);
        if (!stage)
            return false;
        if (stage->frameCount > 1)
            return true;
    }
    return false;
}

enum class AnimationChange { kStop, kResume, kPause };

void ChangeAnimation(cubeGeometry& geometry, cubeMaterial* material, int stageOffset, AnimationChange change)
{
    for (int g = 0; g < geometry.groupCount; ++g) {
        cubeVertexGroup& group = geometry.groups[g];
        if (material) {
            if (group.material != material)
                continue;
            if (change == AnimationChange::kStop)
                group.flags |= kGroupAnimationStopped;
            else if (change == AnimationChange::kResume)
                group.flags &= ~(kGroupAnimationStopped | kGroupAnimationPaused);
            else
                group.flags |= kGroupAnimationPaused;
            group.animationFrame = 0;
            continue;
        }
        if (!HasAnimatedStage(group.material, stageOffset))
            continue;
        if (change == AnimationChange::kStop) {
            group.flags |= kGroupAnimationStopped;
            group.animationFrame = 0;
        } else if (change == AnimationChange::kResume) {
            group.flags &= ~(kGroupAnimationStopped | kGroupAnimationPaused);
        } else {
            group.flags |= kGroupAnimationPaused;
        }
    }
}

void ChangeInstanceAnimation(cubeInstance& instance, cubeMaterial* material, int stageOffset, AnimationChange change)
{
    // The instance's own meshes: a child (a car's wheel) is animated through its own calls.
    for (int g = 0; g < instance.geometries.GetCount(); ++g)
        ChangeAnimation(*instance.geometries.GetAt(g), material, stageOffset, change);
}

} // namespace

int cubeGeometry::AdvanceTextureFrames()
{
    if (!(flags & kGeometryAnimated))
        return 0;
    for (int g = 0; g < groupCount; ++g) {
        cubeVertexGroup& group = groups[g];
        cubeMaterial* material = group.material;
        if (!material || (group.flags & (kGroupAnimationStopped | kGroupAnimationPaused)))
            continue;
        const cubeMaterialLevel& level = material->CurrentLevel();
        for (int i = 0; i < level.stageCount; ++i) {
            const cubeMaterialStage* stage = material->GetLevelStage(i);
            if (!stage || stage->frameCount < 2)
                continue;
            if (stage->StepFrame(group.animationFrame) && owner)
                owner->SetVisibility(0, 0, 0);
        }
    }
    return 0;
}

void cubeGeometry::StopTextureAnimation(cubeMaterial* material, int stageOffset)
{
    ChangeAnimation(*this, material, stageOffset, AnimationChange::kStop);
}

void cubeGeometry::ResumeTextureAnimation(cubeMaterial* material, int stageOffset)
{
    ChangeAnimation(*this, material, stageOffset, AnimationChange::kResume);
}

void cubeGeometry::PauseTextureAnimation(cubeMaterial* material, int stageOffset)
{
    ChangeAnimation(*this, material, stageOffset, AnimationChange::kPause);
}

void cubeInstance::StopTextureAnimation(cubeMaterial* material, int stageOffset)
{
    ChangeInstanceAnimation(*this, material, stageOffset, AnimationChange::kStop);
}

void cubeInstance::ResumeTextureAnimation(cubeMaterial* material, int stageOffset)
{
    ChangeInstanceAnimation(*this, material, stageOffset, AnimationChange::kResume);
}

void cubeInstance::PauseTextureAnimation(cubeMaterial* material, int stageOffset)
{
    ChangeInstanceAnimation(*this, material, stageOffset, AnimationChange::kPause);
}

} // namespace tarn
