#pragma once
// Small meshes for the geometry, mesh-file, binding and instance tests, written with the
// YMK writer, and whole-file records made from bytes.
#include <cstring>
#include <string>

#include "Engine/cubeFileData.h"
#include "Framework/SmartFile.h"
#include "assetwriter/YmkWriter.h"

namespace mesh_testing {

// One group with one triangle (0,0,0) (1,0,0) (0,1,0), facing +z, scaled by size and
// placed at z; triangle lists.
inline assetwriter::YmkMesh TriangleMesh(const char* name, float size = 1.0f, float z = 0.0f)
{
    assetwriter::YmkMesh mesh;
    mesh.name = name;
    mesh.flags = 0x20;
    assetwriter::YmkGroup group;
    group.flags = 0x11;
    group.vertices = {assetwriter::VertexAt(0, 0, z), assetwriter::VertexAt(size, 0, z), assetwriter::VertexAt(0, size, z)};
    group.indices = {0, 1, 2};
    group.primitive = 4;
    mesh.groups.push_back(group);
    assetwriter::YmkTriangle triangle;
    // Stored front-clockwise, so that the face looks along the plane's normal.
    triangle.vertex[0] = 0;
    triangle.vertex[1] = 2;
    triangle.vertex[2] = 1;
    mesh.triangles.push_back(triangle);
    mesh.planes.push_back(assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                                    group.vertices[2].position));
    mesh.radius = size;
    return mesh;
}

// A whole-file record holding bytes, as the engine's file reader makes them.
inline tarn::cubeFileData FileOf(const std::string& bytes)
{
    tarn::cubeFileData file;
    file.data.reset(new char[bytes.size() + 1]);
    std::memcpy(file.data.get(), bytes.data(), bytes.size());
    file.data[bytes.size()] = '\0';
    file.size = static_cast<int32_t>(bytes.size());
    return file;
}

// Replaces the in-memory file "?|name" by bytes.
inline void PutMemoryFile(const char* name, const std::string& bytes)
{
    KovUtility::DeleteMemoryFile(name);
    KovUtility::SmartFile out;
    if (out.OpenWrite(name)) {
        if (!bytes.empty())
            out.Write(bytes.data(), static_cast<int>(bytes.size()));
        out.Close();
    }
}

} // namespace mesh_testing
