#pragma once
// A 2D picture on the screen: one texture on one four-vertex screen polygon, placed by its
// centre, with its own size, texture coordinates and colour per corner, and a rotation
// angle. Unlike ScreenQuad it turns, and it can show a texture that already exists (a
// render target such as the track map).
//
// Corners: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right. Vertices sit half a
// pixel up and left of the corners so that texels fall on pixel centres.
#include <cstdint>
#include <memory>

namespace tarn {

class cubePolygon;
class cubeTexture;
class cubeView;

class ScreenSprite {
public:
    static constexpr uint32_t kTextureCreationFlags = 0x80004;
    static constexpr uint32_t kRenderFlagsFilteredWrapped = 0x80020;
    static constexpr uint32_t kRenderFlagsFiltered = 32;
    static constexpr uint32_t kBlendWord = 3136;

    ScreenSprite() = default;
    ~ScreenSprite();
    ScreenSprite(const ScreenSprite&) = delete;
    ScreenSprite& operator=(const ScreenSprite&) = delete;

    // A sprite of a picture file. When the file does not load the sprite holds neither
    // texture nor polygon and draws nothing.
    static std::unique_ptr<ScreenSprite> CreateFromFile(const char* file, bool filtered, bool wrapped, bool flip);
    // A sprite showing an existing texture (one reference more on it).
    static std::unique_ptr<ScreenSprite> CreateFromTexture(cubeTexture* texture, bool filtered, bool flip);
    void Release();

    void SetCentre(float x, float y);
    void SetTopLeft(float x, float y);
    void SetSize(float w, float h);
    // The texture's size times (sx, sy).
    void ScaleToTexture(float sx, float sy);
    void SetAngle(float radians);
    // corner 0..3, or -1 for all four.
    void SetColour(uint32_t colour, int corner);
    // u and v of corners 0, 1, 2, 3.
    void SetTexCoords(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3);
    // The texture's size; 0 without one.
    int GetTextureWidth() const;
    int GetTextureHeight() const;
    // Rebuilds the vertices and draws into the view, or else into the target texture (the
    // screen for null).
    void Draw(cubeTexture* target = nullptr, cubeView* view = nullptr);
    // Writes the four vertices from the current fields (Draw does this first).
    void RebuildVertices();

    cubeTexture* texture = nullptr;
    cubePolygon* polygon = nullptr;
    float texCoords[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    float centreX = 0.0f, centreY = 0.0f;
    float width = 0.0f, height = 0.0f;
    float angle = 0.0f;
    uint32_t colour[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint8_t flip = 0; // the quad is split along the other diagonal

private:
    bool MakePolygon(uint32_t renderFlags, bool flipped);
};

} // namespace tarn
