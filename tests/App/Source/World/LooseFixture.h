#pragma once
// Walls and floors of real triangle meshes for the loose objects to collide with, and a
// loose object set up as the manager sets up its kind.
#include "App/Source/World/looseobj.h"
#include "Engine/MeshTestSupport.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeYmkFormat.h"
#include "Framework/Vec3.h"

namespace testing_support {

// A static colliding rectangle of the scene from origin along u and v, facing along
// u x v; null when its mesh does not read back.
inline tarn::cubeInstance* AddWall(tarn::cubeScene& scene, const char* name, const Vec3& origin, const Vec3& u,
                                   const Vec3& v)
{
    const Vec3 corners[4] = {origin, origin + u, origin + v, origin + u + v};
    assetwriter::YmkMesh mesh = mesh_testing::TriangleMesh(name);
    assetwriter::YmkGroup& group = mesh.groups[0];
    group.vertices.clear();
    for (const Vec3& c : corners)
        group.vertices.push_back(assetwriter::VertexAt(c.x, c.y, c.z));
    group.indices = {0, 1, 2, 1, 3, 2};
    // Stored front-clockwise as the mesh support's triangle is.
    mesh.triangles.resize(2);
    const uint16_t stored[2][3] = {{0, 2, 1}, {1, 2, 3}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            mesh.triangles[static_cast<size_t>(t)].vertex[k] = stored[t][k];
    mesh.planes = {assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                             group.vertices[2].position)};
    mesh.radius = (u + v).Length();
    tarn::cubeFileData file = mesh_testing::FileOf(assetwriter::YmkBytes(mesh));
    file.position = static_cast<int32_t>(tarn::ymk::kLeadWordSize);
    tarn::cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, name, 0u);
    auto* geometry = new tarn::cubeGeometry;
    geometry->owner = instance;
    if (geometry->ReadBody(&file, "WALL.YMK") != 0) {
        delete geometry;
        return nullptr;
    }
    geometry->flags |= tarn::kGeometryCollisionTarget | tarn::kGeometryCollisionOn;
    geometry->ComputeOrientedBox(true);
    geometry->ComputeTriangleBounds();
    instance->geometries.PushBack(geometry, false);
    return instance;
}

// An object of the kind's values on its own instance, posed where the instance is.
inline void PrepareLoose(tarn::LooseObject& object, int kind, tarn::cubeInstance* instance)
{
    const tarn::LooseKindParams& p = tarn::GetLooseKindParams(kind);
    object.SetMassInertia(p.mass, tarn::Vec3d(p.inertia[0], p.inertia[1], p.inertia[2]));
    object.SetContactParams(p.stiffness, p.damping, p.friction);
    object.TakeInstance(instance);
    object.BuildCollisionPoints();
    object.ResetToInitialPose();
}

} // namespace testing_support
