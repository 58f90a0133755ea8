// The car's lamps as drawn: head, brake, rain and reversing lamps as texture frames of the
// lamp materials on the body parts, the headlight beams, the warning lamp, the pit limiter's
// lamp and the backfire flame.
#include "App/Source/Presentation/vehgfx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Framework/Trace.h"
#include "App/Source/Frame/sessionclock.h"

namespace tarn {

namespace {

constexpr const char* kLampWords[4] = {"HEADLIGHT", "BRAKELIGHT", "RAINLIGHT", "REVERSELIGHT"};
// A shown brake lamp stays as it is at least this long, so a tap of the brake is seen.
constexpr float kBrakeLampHold = 0.3f;
constexpr int kFrameLit = 1;
constexpr int kFrameDark = 0;

// The first material of the instance's meshes whose name holds the word.
cubeMaterial* FindLampMaterial(cubeInstance* instance, const char* word)
{
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        for (int i = 0; geometry && i < geometry->groupCount; ++i) {
            cubeMaterial* material = geometry->groups[i].material;
            if (material && strcasestr(material->GetName(), word))
                return material;
        }
    }
    return nullptr;
}

// The time the lamps run on: the replay's while one plays.
float LampClock()
{
    return ReplayManager::IsPlaybackState() ? ReplayManager::GetTime() : SessionClock::Seconds();
}

} // namespace

// ---- Part lights ----

void PartLight::Create(PartRecord* piece, int n, const char* slotName)
{
    *this = PartLight{};
    part = piece;
    partIndex = n;
    if (!piece || !piece->instance)
        return;
    // Parts 0, 1 and 4 carry head lamps only; 2, 3, 5 and 6 the rear lamps as well.
    const int kinds = (n == 2 || n == 3 || n == 5 || n == 6) ? 4 : 1;
    for (int kind = 0; kind < kinds; ++kind) {
        cubeMaterial* material = FindLampMaterial(piece->instance, kLampWords[kind]);
        materials[kind] = material;
        if (!material || !slotName || std::strstr(material->GetName(), slotName))
            continue;
        char renamed[cubeMaterial::kNameSize];
        const int length = std::snprintf(renamed, sizeof renamed, "%s_%s", material->GetName(), slotName);
        if (length < 0 || length >= static_cast<int>(sizeof renamed)) {
            TRACE(1, "PartLight::Create: lamp material %s keeps its name (no room for %s)", material->GetName(),
                  slotName);
            continue;
        }
        material->SetName(renamed);
    }
}

void PartLight::Switch(bool on, int kind)
{
    if (kind < 0 || kind > 3 || !materials[kind] || !part || !part->instance)
        return;
    part->instance->SetTextureFrame(part->attached && on ? kFrameLit : kFrameDark, materials[kind], 0);
}

// ---- Beams, the pit lamp and the backfire ----

void VehGraphics::UpdateHeadlightBeams()
{
    const bool litA = bodyParts[0].IsOn() && headlightsOn;
    const bool litB = bodyParts[1].IsOn() && headlightsOn;
    if (beamPair)
        beamPair->SetActive(litA && litB);
    if (beamSingle) {
        // The single beam sits on the side of the lamp that is left.
        if (litA != litB) {
            const float x = std::fabs(beamSingle->position[0]);
            beamSingle->SetPosition(litA ? x : -x, beamSingle->position[1], beamSingle->position[2]);
        }
        beamSingle->SetActive(litA != litB);
    }
}

void VehGraphics::SetPitLamp(bool on)
{
    pitLampOn = on ? 1 : 0;
    if (pitLight)
        pitLight->SetTextureFrame(on ? kFrameLit : kFrameDark, nullptr, 0);
}

void VehGraphics::StartBackfire() { StartBackfire(LampClock()); }

void VehGraphics::StartBackfire(float at) { backfireStart = at; }

// ---- Each frame ----

void VehGraphics::UpdateLamps(float now)
{
    // 1. Rain lamps light when the track is wetter than this car's threshold.
    const float wetness = 0.5f * (Weather::GetOnPathWetness() + Weather::GetOffPathWetness());
    const uint8_t rain = rainLampThreshold < wetness ? 1 : 0;
    if (rain != rainLampOn) {
        rainLampOn = rain;
        for (int part : {2, 3})
            partLights[part].Switch(rain != 0, PartLight::kRain);
    }

    // 2. Headlights.
    const uint8_t head = headlightsOn ? 1 : 0;
    if (head != headlightsShown) {
        UpdateHeadlightBeams();
        headlightsShown = head;
        for (int part : {0, 1, 3, 2, 5, 6})
            partLights[part].Switch(head != 0, PartLight::kHead);
    }

    // 3. Brake lamps, held for at least 0.3 s.
    if (brakeLampShown == 0 || now - brakeLampTime > kBrakeLampHold) {
        brakeLampTime = now;
        if (brakeLampOn != brakeLampShown) {
            for (int part : {3, 2, 6})
                partLights[part].Switch(brakeLampOn != 0, PartLight::kBrake);
            brakeLampShown = brakeLampOn;
        }
    }

    // 4. Reversing lamps; part 4's head-lamp material is a reversing lamp.
    if (reverseLampOn != reverseLampShown) {
        partLights[4].Switch(reverseLampOn != 0, PartLight::kHead);
        for (int part : {3, 2})
            partLights[part].Switch(reverseLampOn != 0, PartLight::kReverse);
        reverseLampShown = reverseLampOn;
    }

    // 5. The warning lamp: steady with one lit frame, else cycling through its lit frames.
    if (warningLight) {
        int frame = warningLampOn ? 1 : 0;
        if (warningLampOn && warningLampFrames > 2) {
            const float speed = gPlayerFile[pf::WarningLightAnimSpeed].Get();
            const double step = std::round(static_cast<double>(speed) * now);
            frame = std::isfinite(step) ? static_cast<int>(std::fmod(std::fabs(step), warningLampFrames - 1)) + 1 : 1;
        }
        if (frame != warningLampFrame) {
            warningLight->SetTextureFrame(frame, nullptr, 0);
            warningLampFrame = frame;
        }
    }

    // 6. The backfire flame.
    if (backfire) {
        const float elapsed = now - backfireStart;
        int frame = 0;
        if (elapsed > 0.0f && elapsed < backfireDuration)
            frame = static_cast<int>(std::round(elapsed * gPlayerFile[pf::BackfireAnimSpeed].Get() + 0.5f));
        if (frame != backfireFrame) {
            backfire->SetTextureFrame(0, nullptr, 0);
            backfire->SetTextureFrame(frame, nullptr, 0);
            backfireFrame = frame;
        }
    }
}

float VehGraphics::LampTime() { return LampClock(); }

} // namespace tarn
