/*
 * Bends a tree's geometry by writing its vertices anew from stored rest positions. Init has to run
 * first: it measures the bounds, draws the random sway and gathers the vertices that may move.
 * Update then advances the phase and places those vertices from their rest positions, so no error
 * builds up over time. An empty vertex list means nothing moves, and Update tests it before it
 * touches the instance.
 */
#include "App/Source/Presentation/swayingtree.h"

#include <cmath>
#include <numbers>

#include "App/Source/Presentation/weather.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "App/Source/Presentation/effectrandom.h"
#include "Framework/Random.h"

namespace tarn {

void SwayingTree::Init(cubeInstance* tree)
{
    instance = tree;
    vertices.clear();
    cubeGeometry* geometry = tree && tree->geometries.GetCount() > 0 ? tree->geometries.GetAt(0) : nullptr;
    if (!geometry)
        return;
    float lo[3] = {};
    float hi[3] = {};
    GetInstanceBounds(tree, lo, hi);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    tree->GetPosition(&x, &y, &z);
    centre = Vec3(x + 0.5f * (lo[0] + hi[0]), y + 0.5f * (lo[1] + hi[1]), z + 0.5f * (lo[2] + hi[2]));
    radius = 0.5f * Vec3(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]).Length();
    const float height = hi[1] - lo[1];
    // The negated test turns away a NaN height as well as zero. The vertex list is still empty
    // here, which is what keeps Update idle.
    if (!(height > 0.0f))
        return;
    // Each tree its own: a little more or less sway, its own beat and direction.
    amplitudeFactor = 1.0f + 0.15f * EffectRandom().NextSigned();
    // Taller trees sway more slowly: a height of 7 with a draw of 0 gives 2π * 2.8 / 10, about
    // 1.76 radians a second.
    angularFrequency = 2.0f * std::numbers::pi_v<float> * (2.8f + 0.4f * EffectRandom().NextSigned()) / (height + 3.0f);
    const float b = 0.7f + 0.5f * EffectRandom().NextSigned();
    const bool firstBranch = EffectRandom().NextSigned() < 0.2f;
    const float g = 0.5f + 0.2f * EffectRandom().NextSigned();
    amplitudeScale = kAmplitudeScale;
    primary[0] = std::cos(b);
    primary[1] = std::sin(b);
    // The second axis is the first one turned a quarter turn and scaled by g; the branch decides
    // which way round the ellipse runs.
    secondary[0] = (firstBranch ? std::sin(b) : -std::sin(b)) * g;
    secondary[1] = (firstBranch ? -std::cos(b) : std::cos(b)) * g;
    const int count = geometry->GetVertexCount();
    for (int n = 0; n < count; ++n) {
        float vx = 0.0f, vy = 0.0f, vz = 0.0f;
        geometry->GetVertexPosition(n, &vx, &vy, &vz);
        if (vy > lo[1]) {
            const float above = vy - lo[1];
            vertices.push_back({n, Vec3(vx, vy, vz), above * above});
        }
    }
}

void SwayingTree::Update(float dt, const Vec3& camera, float distance)
{
    if (vertices.empty() || (centre - camera).Length() > radius + distance)
        return;
    time += dt;
    const float phase = angularFrequency * time;
    const float s = std::sin(phase);
    const float k = std::cos(phase);
    const float a = (3.4f * Weather::GetRain() + amplitudeFactor) * amplitudeScale;
    const float dx = (k * secondary[0] + s * primary[0]) * a;
    const float dz = (k * secondary[1] + s * primary[1]) * a;
    cubeGeometry* geometry = instance->geometries.GetAt(0);
    // Each vertex moves by the square of its height above the base: the trunk stands.
    for (const MovingVertex& v : vertices)
        geometry->SetVertexPosition(v.index, v.rest.x + dx * v.heightSquared, v.rest.y,
                                    v.rest.z + dz * v.heightSquared);
}

} // namespace tarn
