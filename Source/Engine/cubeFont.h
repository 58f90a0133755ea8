#pragma once
// A font of the engine's font list: single-line 8-bit text (Windows-1252 bytes) drawn onto
// the screen or onto a render-target surface. Fonts come from sheet images (".BMP" or
// ".TGA"): a grid of cells with marker colours, read by the sheet reader below. Windows
// fonts (any other file name) are not rasterised here yet: creating one fails.
//
// Text is drawn in one of two modes: in texture mode each character is two screen
// triangles textured from the font's texture and a whole text goes to the device in one
// call; in surface mode each character's rectangle is copied from the font's image onto
// the target with its colour key. A surface-mode glyph drawn again by a later text at a
// scale other than 1 is copied 1:1 from a copy of it stretched once to that size.
//
// Fonts are shared by name through cubeEngine::CreateFont / ReleaseFont, which count
// references; the engine's font list owns them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/cubeErrorTrack.h"

namespace plat::fonts {
class Face;
}

namespace tarn {

class cubeFontRuns;
class cubeFontStretches;
class cubeFontTexts;
class cubeShader;
class cubeSurface;
class cubeTexture;
class cubeVertexBuffer;

// Creation flags.
constexpr uint32_t kFontTextureMode = 0x1;
constexpr uint32_t kFontProportional = 0x2;      // glyph widths from the glyph table
constexpr uint32_t kFontRenderFlag40 = 0x8;      // render flag 0x40 (Windows fonts)
constexpr uint32_t kFontKeepTransparent = 0x10;  // render flag 0x80; sheets keep their colour key
constexpr uint32_t kFontSheetLoadFlags = 0x20;   // sheets load with flags 0x1002 instead of 1
constexpr uint32_t kFontItalic = 0x100;
constexpr uint32_t kFontUnderline = 0x200;
constexpr uint32_t kFontStrikeOut = 0x400;
constexpr uint32_t kFontAlphaRef191 = 0x1000;
constexpr uint32_t kFontAlphaRef127 = 0x2000;
constexpr uint32_t kFontAlphaRef63 = 0x4000;
constexpr uint32_t kFontWhiteOnBlack = 0x8000;
constexpr uint32_t kFontBlackOnWhite = 0x10000;
constexpr uint32_t kFontGlyphSheet = 0x40000;
constexpr uint32_t kFontNoShadow = 0x80000;

// MeasureText flags.
constexpr uint32_t kMeasureAddSpacing = 0x40;   // proportional fonts: C spacing and the scale added
constexpr uint32_t kMeasureUnscaledHeight = 0x80;

// Blend flag of a font whose colour has alpha.
constexpr uint32_t kFontBlendAlpha = 0x20;

// One glyph: its top-left pixel in the image, its size, the A and C spacing of a Windows
// glyph, and the texture coordinates of its rectangle.
struct cubeGlyph {
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t a = 0;
    int8_t c = 0;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
};

class cubeFont : public cubeErrorTrack {
public:
    static constexpr int kNameSize = 64;      // with terminator
    static constexpr int kGlyphCount = 256;   // record i belongs to byte 32 + i
    static constexpr int kFirstGlyph = 32;
    static constexpr int kMaxGlyphEnd = 256;
    static constexpr int kVertexSize = 28;
    static constexpr int kVerticesPerGlyph = 6;
    // The shadow's offset per pixel of cell height and of screen height.
    static constexpr float kShadowFactor = 0.000028f;
    // Set while the font's device buffer holds its vertices; a lost device clears it, and
    // the buffer is made again on use.
    static constexpr uint32_t kBufferReady = 0x100000;

    cubeFont();
    virtual ~cubeFont();
    cubeFont(const cubeFont&) = delete;
    cubeFont& operator=(const cubeFont&) = delete;

    // The cell height in pixels of a Windows font of that point size: trunc(size x 1.045).
    static int PixelHeight(int pointSize);

    // Texture sides of the Windows rasteriser by point size.
    static int RasterSide(int pointSize);
    // The alpha reference of a Windows font's creation flags.
    static uint32_t RasterAlphaReference(uint32_t creationFlags);
    // A face's size when none is given (size 0), in pixels of cell height.
    static constexpr int kDefaultCellHeight = 16;

    // Stores the name and loads the font from the file: 0, or -1 (the reason in the error
    // record). A Windows font whose face cannot be had fails as its creation would.
    int Load(const char* fileName, int size, int weight, uint32_t colour, uint32_t background, uint32_t creationFlags);
    // The Windows-font branch of Load.
    int LoadWindowsFont(const char* fileName, int size, int weight, uint32_t initColour, uint32_t background,
                        uint32_t creationFlags);
    // Rasterises characters 32 to 126 of the face into a texture of the side; 0 or -1.
    int Rasterise(plat::fonts::Face& face, int side);
    // Draws characters 32 to 255 of the face as a sheet (16 x 14 cells with grid lines,
    // end markers and the marker colours) and reads it as a sheet font; 0 or -1.
    int RenderGlyphSheet(plat::fonts::Face& face, bool textureMode);

    // Reads the glyphs of a sheet from the image's pixels, replaces the marker colours by
    // the transparent colour and keys the image: 0, or -1 for a sheet without a usable grid.
    // Formats other than 5, 6, 7, 8 and 14 are left alone (0).
    int ReadSheet(cubeSurface* sheet, bool textureMode);

    // ARGB; a non-zero alpha sets the blend flags to exactly 0x20, a zero alpha clears 0x20.
    void SetColor(uint32_t argb);
    // Levels 0..4 give the alpha reference 191, 127, 63, 0 and 8; others keep it.
    void SetAlphaTest(uint32_t mode, int level);
    // The text's width and height in pixels at the font's scales (either out may be null).
    void MeasureText(const char* text, float* width, float* height, uint32_t measureFlags) const;
    // The horizontal scale at which the text fits in limit pixels: size when it fits, else
    // limit x size / width. Size is updated too.
    float GetScaledTextWidth(const char* text, float* size, float limit);
    // 0 drawn (or nothing to draw: the colour has no alpha), -1 for a target that cannot be
    // drawn on, -2 for an empty text. A null target is the screen.
    int DrawText(const char* text, float x, float y, cubeSurface* target, int unused = 0);
    int DrawTextAt(const char* text, int x, int y, cubeSurface* target, int unused = 0);
    // Queues (texture mode) or copies (surface mode) one glyph; the advance in pixels.
    float DrawGlyph(uint8_t character, float x, float y, cubeSurface* target, int unused, bool shadowPass);

    // Gives up the font's device buffer for a lost device; 0.
    virtual int ReleaseDeviceData();
    // Frees the image or texture and the device buffer (the font's last release).
    void ReleaseImage();

    // Fonts destroyed so far (every font leaving the engine's list is: at its last release
    // or at the shutdown): a holder of a listed font that sees this figure unchanged knows
    // the font is listed still, without searching the list for it.
    static uint32_t Destroyed();

    const cubeGlyph& GetGlyph(int character) const { return glyphs[(character - kFirstGlyph) & (kGlyphCount - 1)]; }
    bool InTextureMode() const { return (flags & kFontTextureMode) != 0; }

    uint32_t flags = 0;
    char name[kNameSize] = {};
    uint32_t colour = 0xFF000000u;
    uint32_t gridColour = 0;
    uint32_t transparentColour = 0;
    uint32_t endMarkerColour = 0;
    int32_t cellWidth = 1;
    int32_t cellHeight = 1;
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t glyphEnd = 127;
    int32_t pointSize = 0;
    int32_t reserved2 = 0;
    uint32_t blendFlags = 0;
    uint32_t renderFlags = 1;
    uint32_t alphaTestMode = 0x10002;
    uint32_t alphaReference = 63;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int32_t vertexCount = 0;
    cubeVertexBuffer* deviceBuffer = nullptr;
    int32_t vertexCursor = 0;
    cubeSurface* image = nullptr;     // owned: a surface, or the texture in texture mode
    cubeTexture* texture = nullptr;   // the texture of texture mode (also the image)
    cubeShader* shader = nullptr;
    cubeGlyph glyphs[kGlyphCount];
    int32_t referenceCount = 0;
    // Surface-mode glyphs stretched for a scale so far.
    int32_t stretchedGlyphs = 0;
    // Surface-mode texts composed whole so far, each for the texts drawn again after it.
    int32_t composedTexts = 0;
    // Off, every surface-mode text is copied glyph by glyph, even when drawn again as it
    // was: for a reader of the device's copies that finds the glyphs' places in them.
    bool keepTexts = true;
    // Texture-mode texts whose glyphs' vertices were worked out rather than taken as a
    // text drawn before left them (with keepTexts off, every one).
    int32_t laidOutTexts = 0;

private:
    // A copy of the glyph's rectangle (own x rows in the image) stretched to wide x high,
    // made when a second text draws it at that size, and its corner; null where the copy
    // is to be stretched from the image itself.
    cubeSurface* StretchedGlyph(const cubeGlyph& glyph, int own, int rows, int wide, int high, int* sourceX,
                                int* sourceY);
    void ReleaseStretches();
    // A surface-mode text drawn again as it was (the same bytes, scales and starting x)
    // onto the screen: copied whole from the pixels its glyphs left, composed on its
    // second drawing. False where its glyphs are to be copied one by one.
    bool DrawKeptText(const uint8_t* bytes, size_t length, float x, float y, cubeSurface* target);

    std::unique_ptr<cubeFontStretches> stretches_;
    std::unique_ptr<cubeFontTexts> texts_;
    std::unique_ptr<cubeFontRuns> runs_;
    // Texts drawn so far: a scale gets stretched glyphs once a later text is drawn at it.
    uint32_t textsDrawn_ = 0;
};

// The vertices a text drawn in texture mode queues, shared by every font: the array grows
// by doubling from 512 and is never shrunk. Reset frees it (tests).
class cubeFontVertices {
public:
    static constexpr int kInitialCapacity = 512;
    // Room for at least count vertices; the array (capacity x 28 bytes).
    static float* Reserve(int count);
    static float* Data();
    static int Capacity();
    static void Reset();
};

} // namespace tarn
