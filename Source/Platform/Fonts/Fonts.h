#pragma once
// Font rasterising for the engine's Windows fonts: faces found by family name among the
// system's fonts (fontconfig) or handed over as the bytes of a TrueType file, their glyph
// metrics, and grey-level antialiased glyphs (FreeType). Text bytes are Windows-1252.
//
// The null back end has no faces: every lookup fails, as a system without fonts would.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::fonts {

enum class Backend { FreeType, Null };
// The back end in use: FreeType unless VORANTE_FONTS=null, or a test forced one.
Backend GetBackend();
void ForceBackend(Backend backend);
// Forgets a forced back end.
void Reset();

// The Unicode character of a Windows-1252 byte (bytes without one map to themselves).
uint32_t Cp1252ToUnicode(uint8_t byte);

// The file of the system face whose family name equals the name, ignoring case; empty
// when there is none. The nearest face a font matcher would offer does not count.
std::string FindFace(const char* family);

// The widths of one character in pixels, as a Windows font reports them: A is the space
// before the ink, B the ink's width, C the space after it (A + B + C is the advance), and
// the extent is the advance by the font's cell height.
struct GlyphMetrics {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    int extentWidth = 0;
    int extentHeight = 0;
};

class Face {
public:
    // A face at a cell height in pixels (ascent plus descent), regular or bold by weight
    // (0 and up to 550 regular), italic when asked. Null when the file or bytes are no
    // face the back end can read.
    static std::unique_ptr<Face> OpenFile(const std::string& path, int cellHeight, int weight, bool italic);
    static std::unique_ptr<Face> OpenMemory(std::vector<uint8_t> bytes, int cellHeight, int weight, bool italic);
    virtual ~Face() = default;

    virtual int GetCellHeight() const = 0;
    // Pixels from the cell's top to the baseline.
    virtual int GetAscent() const = 0;
    // The metrics of a byte; false when the face cannot load its glyph (the metrics are
    // then those of an empty glyph of no width).
    virtual bool GetMetrics(uint8_t byte, GlyphMetrics* metrics) = 0;
    // Draws the byte's coverage (0..255, antialiased) into an 8-bit buffer of the size and
    // pitch with its cell's top-left at (x, y); the ink is clipped to the buffer, and
    // overlapping ink keeps the larger coverage.
    virtual void Draw(uint8_t byte, uint8_t* coverage, int width, int height, int pitch, int x, int y) = 0;
};

} // namespace plat::fonts
