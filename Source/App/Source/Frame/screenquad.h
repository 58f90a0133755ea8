#pragma once
// 2D drawing in screen pixels for the menus and the in-race displays: a screen quad (one
// engine screen polygon with a position, anchor, size, depth and colour) that can also
// draw a text cut until it fits its box, and the free functions beside it that measure
// and draw anchored texts, load a font in the variant of the language's code page, swap
// a material's texture and project world points to the screen.
//
// Positions are pixels with y downwards. Anchors are those of AlignRect: 0 top-left,
// 1 top-right, 2 top-centre, 3 bottom-left, 4 bottom-right, 5 bottom-centre, 6 middle-left,
// 7 middle-right, 8 centre. Fractions are of the video manager's screen size.
#include <cstdint>

#include "Framework/SmartString.h"

namespace tarn {

class cubeFont;
class cubeMaterial;
class cubePolygon;
class cubeTexture;
class cubeView;

class ScreenQuad {
public:
    // The texture loader's arguments for a quad's picture: size, format and mip levels
    // from the file.
    static constexpr uint32_t kTextureCreationFlags = 516;
    static constexpr uint32_t kTextureLoadFlags = 1;
    // The polygon: screen vertices, alpha-blended; a repeated texture wraps.
    static constexpr uint32_t kRenderFlags = 32;
    static constexpr uint32_t kBlendWordRepeated = 64;
    static constexpr uint32_t kBlendWord = 3136;
    // The longest text DrawTextFitted draws.
    static constexpr int kMaxFittedText = 511;

    ScreenQuad();
    ~ScreenQuad();
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;

    // Position, depth, size, colour, polygon and texture zero; texture scales 1. What the
    // quad held is not released.
    void Init();
    // Init, with an empty name and text scales 1.
    void Clear();
    // Release, then Clear.
    void Destroy();

    // Loads the texture (none for null or an empty name), makes the polygon and places
    // the quad; 0, or 1 with nothing held when either cannot be made.
    int Create(uint32_t colour, const char* textureName, int32_t x, int32_t y, int32_t depth, int32_t width,
               int32_t height, int anchor);
    // Create with position and size as fractions of the screen (each rounded to the
    // nearest pixel).
    int CreateFraction(uint32_t colour, const char* textureName, float fx, float fy, float depth, float fw, float fh,
                       int anchor);
    // Stores the font name, then CreateFraction.
    int CreateScaled(const char* name, uint32_t colour, const char* textureName, float fx, float fy, float depth,
                     float fw, float fh, int anchor);
    // Gives up the texture reference and destroys the polygon.
    void Release();

    // Draws the polygon into the view, or into the engine's screen view for null.
    void Draw(cubeView* view);

    // ---- Setters; each rebuilds the vertices ----
    void SetSize(int32_t newWidth, int32_t newHeight);
    void SetSizeFraction(float fw, float fh);
    // The texture's size; nothing without a texture.
    void SizeFromTexture();
    // The anchor point goes to (x, y); an anchor above 8 keeps the old corner.
    void SetPosition(int32_t newX, int32_t newY, int32_t newDepth, int anchor);
    void SetPositionFraction(float fx, float fy, int32_t newDepth, int anchor);
    void SetColour(uint32_t newColour);
    void SetTextScale(float sx, float sy);

    // Null outputs are skipped.
    void GetSize(int32_t* outWidth, int32_t* outHeight) const;
    void GetPosition(int32_t* outX, int32_t* outY, int32_t* outDepth) const;

    // Draws text with its anchor point at (x + dx, y + dy), cutting characters until it
    // fits between the quad's left and right edges (and top and bottom with clip): from
    // the start when it overflows on the left, else from the end. Positive scales replace
    // the quad's text scale; the font defaults to the quad's name.
    void DrawTextFitted(const char* text, int32_t dx, int32_t dy, uint32_t textColour, int anchor, float sx, float sy,
                        const char* font = nullptr, bool clip = false);
    // The same with the offset as fractions of the quad's size.
    void DrawTextFittedFraction(const char* text, float fx, float fy, uint32_t textColour, int anchor, float sx,
                                float sy, const char* font = nullptr, bool clip = false);

    // Writes the polygon's four vertices from position, size, depth, colour and texture
    // scales; nothing without a polygon.
    void Rebuild();

    cubePolygon* polygon = nullptr; // owned through the engine's polygon list
    cubeTexture* texture = nullptr; // one reference held
    int32_t x = 0;
    int32_t y = 0;
    int32_t depth = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t colour = 0;
    // How often the texture repeats across and down the quad; set before Create, since
    // a repeated texture needs the polygon's wrapping blend word.
    float textureScaleX = 1.0f;
    float textureScaleY = 1.0f;
    // The font a text is drawn with when none is given.
    KovUtility::SmartString name;
    float textScaleX = 1.0f;
    float textScaleY = 1.0f;
};

// The size of text in the named font at scale (sx, sy); both 0 when there is no such
// font.
void MeasureTextExtent(const char* fontName, const char* text, float* width, float* height, float sx, float sy);
// Draws text in the named font with its anchor point at (x, y), into the view or the
// engine's screen view; the font's colour and scale are restored afterwards.
void DrawTextAnchored(const char* fontName, const char* text, float x, float y, uint32_t colour, int anchor, float sx,
                      float sy, cubeView* view);
// Creates the font of a file in the variant of the configured language's code page,
// trying the code-page sheets first and then the plain ones (".TGA", then ".BMP"); the
// other arguments go to cubeEngine::CreateFont. 0, or -1 with font null when none loads.
int LoadCodePageFont(const char* fileName, uint32_t flags, cubeFont** font, const char* nameOverride, bool forceNew);
// Sets a stage of the material to the texture file (looked up in the file's own folder);
// with rename the material takes the file's name. 0, or 1 when it cannot be set.
int SetMaterialTexture(cubeMaterial* material, int stage, const char* fileName, bool rename);
// Gives a stage of the named material the first of three textures that can be set (the
// index, 0 to 2), else its former texture again (3); -1 when there is no such material
// or nothing could be set, 0 when the stage has no texture. Without force nothing
// happens while no scene is loaded (0).
int AdjustMaterialTexture(const char* materialName, int stage, const char* texture1, const char* texture2,
                          const char* texture3, bool rename, bool force);
// The screen pixel of a world point seen from the view (x and y; the third field 0) and
// its distance; false when the point is farther than range or not in front of the view.
bool ProjectToScreen(const cubeView* view, const float* point, float* screen, float* distance, float range);

} // namespace tarn
