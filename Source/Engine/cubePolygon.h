#pragma once
// An immediate polygon: screen or world geometry drawn as given, owned by the engine's
// polygon list.
#include <cstdint>
#include <vector>

namespace tarn {

class cubeTexture;
class cubeView;

class cubePolygon {
public:
    cubePolygon() = default;
    virtual ~cubePolygon() = default;

    // Kind 1 or 2 gets an array of capacity vertices; the count is not changed.
    int SetVertexKind(int kind, int capacity)
    {
        if (kind != 1 && kind != 2)
            return 0;
        vertexKind = kind;
        vertices.assign(static_cast<size_t>(capacity > 0 ? capacity : 0), ScreenVertex{});
        return 0;
    }
    // Setting a vertex at or past the count makes the count index + 1; -1 for a polygon
    // of another kind or a negative index.
    int SetScreenVertex(int index, float x, float y, float z, float u, float v, uint32_t colour)
    {
        if (vertexKind != 1 || index < 0)
            return -1;
        if (index >= vertexCount) {
            vertexCount = index + 1;
            if (static_cast<size_t>(vertexCount) > vertices.size())
                vertices.resize(static_cast<size_t>(vertexCount));
        }
        vertices[static_cast<size_t>(index)] = {x, y, z, colour, u, v};
        return 0;
    }
    // Each out value given receives the vertex's field; -1 for an index not below the
    // capacity or a polygon of another kind.
    int GetScreenVertex(int index, float* x, float* y, float* z, float* u, float* v, uint32_t* colour) const
    {
        if (index < 0 || static_cast<size_t>(index) >= vertices.size() || vertexKind != 1)
            return -1;
        const ScreenVertex& vertex = vertices[static_cast<size_t>(index)];
        if (x)
            *x = vertex.x;
        if (y)
            *y = vertex.y;
        if (z)
            *z = vertex.z;
        if (u)
            *u = vertex.u;
        if (v)
            *v = vertex.v;
        if (colour)
            *colour = vertex.colour;
        return 0;
    }
    int SetColor(uint32_t colour)
    {
        for (int i = 0; i < vertexCount; ++i)
            vertices[static_cast<size_t>(i)].colour = colour;
        return 0;
    }
    int SetTexture(cubeTexture* newTexture)
    {
        texture = newTexture;
        return 0;
    }
    void SetRenderState(uint32_t newRenderFlags, uint32_t newBlendWord)
    {
        renderFlags = newRenderFlags;
        blendWord = newBlendWord;
    }
    void Draw(cubeTexture*, cubeView*) {}

private:
    struct ScreenVertex {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        uint32_t colour = 0;
        float u = 0.0f, v = 0.0f;
    };
    int32_t vertexKind = 0; // 1 screen vertices, 2 world vertices
    uint32_t renderFlags = 0;
    uint32_t blendWord = 0;
    int32_t vertexCount = 0;
    cubeTexture* texture = nullptr;
    std::vector<ScreenVertex> vertices;
};

} // namespace tarn
