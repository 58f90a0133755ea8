// The TV helicopter's flight, rotor sound and rotor blur.
#include "App/Source/Presentation/tvhelicopter.h"

#include <cmath>
#include <limits>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"
#include "Engine/cubeAnimation.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

constexpr const char* kRotorMaterial = "HELI";
// The engine draws sections with this flag as a spinning blur; while the game time stands
// still the rotor shows its still blades.
constexpr uint32_t kRotorStill = 0x200000;
// Holds kRotorStill (0x200000) and the bit 0x100000, so clearing it takes off the still flag and
// one more that this code never sets.
constexpr uint32_t kRotorFlags = 0x300000;
constexpr int kRotorPriority = 2;
// The lowest finite float, which no game time equals, so the first Update after construction or
// Reset counts as time moving.
constexpr float kNoTime = -std::numeric_limits<float>::max();

// Sets or clears flags on every section of the instance drawn with material.
void FlagSections(cubeInstance* instance, const cubeMaterial* material, uint32_t bits, bool on)
{
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        for (int32_t i = 0; i < geometry->groupCount; ++i) {
            cubeVertexGroup& group = geometry->groups[i];
            // Materials are compared by pointer, so a section matches only if it uses the very
            // object the library lookup returned.
            if (group.material == material)
                group.flags = on ? (group.flags | bits) : (group.flags & ~bits);
        }
    }
}

} // namespace

TvHelicopter::TvHelicopter() : lastTime(kNoTime) {}
// Defined here because the header only forward-declares beepSound, and the unique_ptr needs the
// full type to delete it.
TvHelicopter::~TvHelicopter() = default;

// Null covers both a missing track scene and a scene without the instance. The flight starts at
// phase 0 until the caller uses Restart.
std::unique_ptr<TvHelicopter> TvHelicopter::CreateFromScene()
{
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeInstance* found = scene ? scene->FindInstance(kInstanceName) : nullptr;
    if (!found)
        return nullptr;
    auto helicopter = std::make_unique<TvHelicopter>();
    helicopter->Init(found);
    return helicopter;
}

void TvHelicopter::Init(cubeInstance* helicopter)
{
    instance = helicopter;
    if (!instance)
        return;
    if (beepSoundSystem::beepObject* system = Sound::GetSystem()) {
        beepSoundSystem::beepStreamTrack track;
        track.name.Assign((gConfig.soundDir + "Ambient\\helicopter.wav").c_str());
        track.reserved1 = track.reserved2 = -1;
        track.loopCount = 1;
        track.volume = 1.0f;
        sound.reset(system->CreateSound(&track, 1, 0));
        // A non-zero result from Load means failure. The sound is then dropped and the helicopter
        // flies on silently.
        if (sound && sound->Load() != 0)
            sound.reset();
        if (sound)
            sound->SetRolloff(gPlayerFile[pf::HelicopterRange].Get(), gPlayerFile[pf::HelicopterShape].Get(),
                              gPlayerFile[pf::HelicopterAmbient].Get());
    }
    if (instance->geometries.GetCount() > 0) {
        cubeGeometry* first = instance->geometries.GetAt(0);
        // Without an animation that has data, length stays 0 and Update leaves the pose alone.
        if (!first->animations.empty() && first->animations.front()->data) {
            animation = first->animations.front().get();
            length = animation->data->duration;
        }
    }
    rotorMaterial = cubeMaterialLib::Get().FindMaterial(kRotorMaterial, nullptr, false);
    if (rotorMaterial)
        FlagSections(instance, rotorMaterial, kRotorStill, true);
}

// Call after Init, which sets length; before that the phase comes out as 0.
void TvHelicopter::Restart() { phase = length * gRandomSource.NextUniform(); }

void TvHelicopter::Update(float t)
{
    if (!instance)
        return;
    if (length > 0.0f && animation) {
        // Wraps the flight into a loop: with length 40, phase 30 and t 15, the sum 45 gives 5.
        const float at = std::fmod(phase + t, length);
        // Every mesh of the helicopter flies the one flight.
        for (int g = 0; g < instance->geometries.GetCount(); ++g)
            instance->geometries.GetAt(g)->SetAnimationTime(animation, at);
    }
    if (sound) {
        Vec3 centre;
        instance->GetGeometryCenter(0, &centre.x, &centre.y, &centre.z);
        const Vec3 still;
        // The volume is read again on each call, so a changed setting is heard at once, unlike the
        // rolloff, which Init reads once.
        sound->Play(kRotorPriority, &centre, &still, gPlayerFile[pf::SoundFXVolume].Get(), 1.0f, 0);
    }
    if (rotorMaterial) {
        // Exact equality is meant: 12.5 followed by 12.5 shows still blades, while any other
        // value, even an earlier one, brings back the blur.
        if (t == lastTime)
            FlagSections(instance, rotorMaterial, kRotorStill, true);
        else
            FlagSections(instance, rotorMaterial, kRotorFlags, false);
    }
    // Stored after the comparison; set any earlier, t would always match and the rotor would never
    // blur.
    lastTime = t;
}

// Only the sound is owned and destroyed; the other pointers are just forgotten. The null instance
// makes later Update calls return at once, and phase keeps its value.
void TvHelicopter::Reset()
{
    sound.reset();
    instance = nullptr;
    animation = nullptr;
    length = 0.0f;
    rotorMaterial = nullptr;
    lastTime = kNoTime;
}

} // namespace tarn
