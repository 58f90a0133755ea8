#pragma once
// Effect reactions with real particle pools for tests of the code that emits through
// them: a scene on the running engine (a null engine is started when none runs), set as
// the track scene, and reactions of the kinds a test names, as the effects file would
// give them in its "[LOOSE]" section. Everything goes again with the object.
#include <memory>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "support/RecordingDevice.h"

namespace testing_support {

class EffectReactions {
public:
    EffectReactions()
    {
        using namespace tarn;
        if (!cubeEngine::GetDevice()) {
            startedEngine_ = RecordingDevice::StartEngine() != nullptr;
        }
        if (cubeEngine::CreateScene(&scene_, 0) != 0)
            scene_ = nullptr;
        previousScene_ = gVidMan.GetTrackScene();
        gVidMan.SetTrackScene(scene_);
    }
    ~EffectReactions()
    {
        using namespace tarn;
        SpecialFX::reactions.clear();
        SpecialFX::PointSpecialKinds();
        for (auto& material : SpecialFX::materials)
            material.reactionCount = 0;
        if (CamMan::cameraOverride == &camera_)
            CamMan::cameraOverride = nullptr;
        gVidMan.SetTrackScene(previousScene_);
        if (scene_)
            cubeEngine::DestroyScene(scene_);
        if (startedEngine_)
            cubeEngine::Reset();
    }
    EffectReactions(const EffectReactions&) = delete;
    EffectReactions& operator=(const EffectReactions&) = delete;

    // A reaction of a kind with a pool of count particles, kept by the manager.
    tarn::Reaction& Add(int32_t kind, int count)
    {
        using namespace tarn;
        auto reaction = std::make_unique<Reaction>();
        reaction->kind = kind;
        reaction->particleCount = count;
        // Marks, sparks and rain place their four corners themselves.
        if (kind == kReactionSkid || kind == kReactionSoftSkid || kind == kReactionWetSkid || kind == kReactionGroove ||
            kind == kReactionWetGroove || kind == kReactionWallSkid || kind == kReactionSpark || kind == kReactionRain)
            reaction->particleFlags = kParticlePlane | kParticleOwnCoordinates;
        reaction->index = static_cast<int32_t>(SpecialFX::reactions.size());
        reaction->CreateParticleSystem(false);
        SpecialFX::reactions.push_back(std::move(reaction));
        SpecialFX::PointSpecialKinds();
        return *SpecialFX::reactions.back();
    }
    // A camera standing at the origin, for the kinds that draw towards the eye.
    void StandCamera() { tarn::CamMan::cameraOverride = &camera_; }

private:
    tarn::cubeScene* scene_ = nullptr;
    tarn::cubeScene* previousScene_ = nullptr;
    bool startedEngine_ = false;
    kovCam::kovStaticCam camera_;
};

} // namespace testing_support
