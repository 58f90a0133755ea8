#pragma once
// Scenes for the scene, grid, scene-file and track tests: an engine on the recording
// device with the test's folder searched, flat meshes written with the YMK writer, and
// text files.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeScene.h"
#include "MeshTestSupport.h"
#include "support/RecordingDevice.h"

namespace scene_testing {

// A flat mesh of one group through the given points (y as given), its stored box the
// points' box unless a box is given, drawn with one material.
inline assetwriter::YmkMesh PointsMesh(const char* name, const std::vector<std::array<float, 3>>& points,
                                       const char* material = "ROCK", const float* boxMin = nullptr,
                                       const float* boxMax = nullptr)
{
    assetwriter::YmkMesh mesh = mesh_testing::TriangleMesh(name);
    assetwriter::YmkGroup& group = mesh.groups[0];
    group.vertices.clear();
    group.indices.clear();
    float low[3] = {1e30f, 1e30f, 1e30f};
    float high[3] = {-1e30f, -1e30f, -1e30f};
    for (const auto& p : points) {
        group.vertices.push_back(assetwriter::VertexAt(p[0], p[1], p[2]));
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    for (size_t i = 0; i < points.size(); ++i)
        group.indices.push_back(static_cast<uint16_t>(i));
    while (group.indices.size() % 3 != 0)
        group.indices.push_back(0);
    // The one collision triangle uses the first points there are, stored front-clockwise
    // so that it faces along (p1 - p0) x (p2 - p0).
    const uint16_t last = static_cast<uint16_t>(points.size() - 1);
    const uint16_t order[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k)
        mesh.triangles[0].vertex[k] = std::min(order[k], last);
    if (boxMin && boxMax) {
        std::copy(boxMin, boxMin + 3, low);
        std::copy(boxMax, boxMax + 3, high);
    }
    for (int c = 0; c < 8; ++c) {
        mesh.localBox[c][0] = mesh.worldBox[c][0] = (c & 1) ? high[0] : low[0];
        mesh.localBox[c][1] = mesh.worldBox[c][1] = (c & 2) ? high[1] : low[1];
        mesh.localBox[c][2] = mesh.worldBox[c][2] = (c & 4) ? high[2] : low[2];
    }
    mesh.materials = {assetwriter::SimpleMaterial(material, "rock.dds")};
    return mesh;
}

// A vertical triangle in the plane z = z0, 60 m wide at its foot and facing +z: a timing
// line across a road, crossed from its front by a car driving towards -z.
inline assetwriter::YmkMesh LineAcrossRoad(float z0)
{
    assetwriter::YmkMesh mesh = PointsMesh("LINE", {{{-30, -2, z0}, {30, -2, z0}, {0, 28, z0}}});
    mesh.triangles[0].axis = 4;
    mesh.triangles[0].centre[0] = 0.0f;
    mesh.triangles[0].centre[1] = 8.0f;
    mesh.triangles[0].centre[2] = z0;
    mesh.triangles[0].radius = 35.0f;
    mesh.planes[0] = assetwriter::PlaneThrough(mesh.groups[0].vertices[0].position,
                                               mesh.groups[0].vertices[1].position,
                                               mesh.groups[0].vertices[2].position);
    mesh.radius = 35.0f;
    for (float* centre : {mesh.localCentre, mesh.worldCentre}) {
        centre[1] = 8.0f;
        centre[2] = z0;
    }
    return mesh;
}

// One triangle through three points that the collision tests reach: its centre, reach,
// plane and dominant axis set as the mesh compiler would (0/1 x, 2/3 y, 4/5 z, odd for a
// normal along the negative axis). It faces along (p1 - p0) x (p2 - p0): a wall when
// the points stand upright.
inline assetwriter::YmkMesh CollisionTriangle(const char* name, const std::array<std::array<float, 3>, 3>& p)
{
    assetwriter::YmkMesh mesh = PointsMesh(name, {p[0], p[1], p[2]});
    const auto& v = mesh.groups[0].vertices;
    mesh.planes[0] = assetwriter::PlaneThrough(v[0].position, v[1].position, v[2].position);
    float centre[3] = {};
    for (int k = 0; k < 3; ++k)
        centre[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
    float reach = 0.0f;
    for (const auto& corner : p) {
        const float dx = corner[0] - centre[0], dy = corner[1] - centre[1], dz = corner[2] - centre[2];
        reach = std::max(reach, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    const float* n = mesh.planes[0].normal;
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) > std::fabs(n[axis]))
            axis = k;
    mesh.triangles[0].axis = static_cast<uint8_t>(2 * axis + (n[axis] < 0.0f ? 1 : 0));
    std::copy(centre, centre + 3, mesh.triangles[0].centre);
    mesh.triangles[0].radius = reach;
    mesh.radius = reach;
    std::copy(centre, centre + 3, mesh.localCentre);
    std::copy(centre, centre + 3, mesh.worldCentre);
    return mesh;
}

class SceneTest : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        tarn::cubeEngine::AddSearchPath(root_.c_str(), 0);
        WriteFile("rock.dds", "image");
    }

    void WriteMesh(const std::string& relative, const assetwriter::YmkMesh& mesh) { WriteFile(relative, assetwriter::YmkBytes(mesh)); }

    // A scene created and listed by the engine.
    tarn::cubeScene* NewScene(uint32_t flags = 0)
    {
        tarn::cubeScene* scene = nullptr;
        EXPECT_EQ(tarn::cubeEngine::CreateScene(&scene, flags), 0);
        return scene;
    }

    testing_support::RecordingDevice* device_ = nullptr;
};

} // namespace scene_testing
