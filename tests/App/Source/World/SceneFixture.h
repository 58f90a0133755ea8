#pragma once
// A small track scene for the world tests: instances that each carry one box-shaped
// geometry, placed where the test puts them, moveable or static, colliding or not.
#include <cstring>
#include <memory>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace testing_support {

// A geometry of the eight corners of a box from -half to +half about the origin.
inline tarn::cubeGeometry* AddBoxGeometry(tarn::cubeInstance* instance, const float half[3], bool collides)
{
    auto* geometry = new tarn::cubeGeometry;
    geometry->owner = instance;
    geometry->groupCount = 1;
    geometry->groups = std::make_unique<tarn::cubeVertexGroup[]>(1);
    tarn::cubeVertexGroup& group = geometry->groups[0];
    group.vertexCount = 8;
    group.vertices = std::make_unique<uint8_t[]>(8 * static_cast<size_t>(group.VertexSize()));
    for (int k = 0; k < 8; ++k) {
        const float corner[3] = {(k & 1) ? half[0] : -half[0], (k & 2) ? half[1] : -half[1],
                                 (k & 4) ? half[2] : -half[2]};
        std::memcpy(group.vertices.get() + static_cast<size_t>(k) * group.VertexSize(), corner, sizeof corner);
    }
    if (collides)
        geometry->flags |= tarn::kGeometryCollisionTarget | tarn::kGeometryCollisionOn;
    geometry->ComputeOrientedBox(true);
    instance->geometries.PushBack(geometry, false);
    return geometry;
}

// An instance of the scene with one box, at a position.
inline tarn::cubeInstance* AddBoxInstance(tarn::cubeScene& scene, const char* name, bool moveable, bool collides,
                                          float x, float y, float z, float halfSize = 0.5f)
{
    tarn::cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, name, moveable ? tarn::kInstanceMoveable : 0u);
    const float half[3] = {halfSize, halfSize, halfSize};
    AddBoxGeometry(instance, half, collides);
    instance->SetPosition(x, y, z);
    return instance;
}

} // namespace testing_support
