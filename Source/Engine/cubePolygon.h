#pragma once
// An immediate polygon: a small textured quad the game draws directly, outside any scene
// (HUD pieces, menu graphics, the loading screen, fades). It keeps its own vertex array;
// each draw copies the vertices into a dynamic vertex buffer of the device and draws a
// fan of two triangles over the first four with the shader of the vertex kind. The
// engine's polygon list owns polygons.
#include <cstdint>
#include <memory>

namespace tarn {

class cubeShader;
class cubeTexture;
class cubeView;
class cubeVertexBuffer;

// Vertex kinds.
constexpr int32_t kPolygonScreen = 1;
constexpr int32_t kPolygonWorld = 2;

// Device vertex formats of the kinds.
constexpr uint32_t kPolygonScreenFormat = 0x2000;
constexpr uint32_t kPolygonWorldFormat = 0x1000;

class cubePolygon {
public:
    static constexpr int32_t kDefaultCapacity = 4;
    static constexpr int kScreenVertexSize = 28; // x, y, z, rhw, colour, u, v
    static constexpr int kWorldVertexSize = 64;  // the engine's mesh vertex
    static constexpr int kScreenColorOffset = 16;
    static constexpr int kWorldColorOffset = 24;
    static constexpr int32_t kDefaultCullMode = 2;

    cubePolygon();
    virtual ~cubePolygon();
    cubePolygon(const cubePolygon&) = delete;
    cubePolygon& operator=(const cubePolygon&) = delete;

    // The device shader a kind draws with ("L0SCREENT0", "L0NOLIGHTING"); null otherwise.
    static const char* ShaderName(int32_t kind);

    // Kind 1 or 2: a new zeroed array of capacity vertices; the count stays. 0.
    int SetVertexKind(int32_t kind, int32_t vertexCapacity);
    // 0, or -1 with "Wrong vertex type -  should be screen vertex" or "Polygon vertex
    // index out of range". Setting past the count grows the count, and the array to
    // exactly the new count when needed.
    int SetScreenVertex(int32_t index, float x, float y, float z, float u, float v, uint32_t colour);
    int GetScreenVertex(int32_t index, float* x, float* y, float* z, float* u, float* v, uint32_t* colour) const;
    // The colour of the first count vertices; 0.
    int SetColor(uint32_t colour);
    int SetTexture(cubeTexture* polygonTexture);
    void SetRenderState(uint32_t polygonRenderFlags, uint32_t polygonBlendWord);
    void ClearVertices() { count = 0; }
    // Stops using the device buffer of the last draw.
    void ReleaseBuffer();
    // The device was lost: the buffer goes, and the polygon is marked to fill a new one.
    void ReleaseDeviceData();
    static constexpr uint32_t kBufferFilled = 0x10;
    static constexpr uint32_t kNeedsBuffer = 0x20;
    // Draws into the view, or else into the target (the screen when it is the device's
    // screen target) through the engine's screen view.
    void Draw(cubeTexture* target, cubeView* view);

    int32_t GetCapacity() const { return capacity; }
    int32_t GetCount() const { return count; }
    int VertexSize() const { return vertexKind == kPolygonScreen ? kScreenVertexSize : kWorldVertexSize; }

    uint32_t flags = 0;
    int32_t vertexKind = 0;
    uint32_t renderFlags = 0;
    uint32_t blendWord = 0;
    int32_t cullMode = kDefaultCullMode;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t firstVertex = 0;
    cubeVertexBuffer* buffer = nullptr; // the dynamic-pool buffer of the last draw
    cubeTexture* texture = nullptr; // not referenced: the caller keeps it alive
    cubeShader* shader = nullptr;
    std::unique_ptr<uint8_t[]> vertices;
};

} // namespace tarn
