#pragma once
// The default content's font sheets: a stroke font of the generator's own, drawn at each
// size its description names into a grid sheet the engine's sheet reader takes.
//
// A sheet is a 32-bit image of cells, 16 across, cell i holding the character 32 + i:
//   - grid lines of the grid colour run along each cell's top row and left column, so
//     that the first grid pixel right of column 0 in row 1 gives the cell width and the
//     first one below row 0 in column 1 the cell height;
//   - a character's width is the distance from its cell's first inner pixel to the
//     end-marker pixel in the cell's top inner row, which holds nothing else; a cell
//     without a character has its marker first, giving width 0;
//   - the last three pixels of the second-to-last image row hold, from right to left,
//     the grid colour, the transparent colour and the end-marker colour; the last cell
//     is kept free for them;
//   - the ink is near-white with the stroke's coverage as alpha, on the transparent
//     colour.
// A sheet of size s has cells s + 2 pixels high, so that the measured text height (the
// cell height less the grid line and the marker row) is s.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Content.h"
#include "Description.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

constexpr int kSheetColumns = 16;
constexpr int kFirstCharacter = 32;
// The sheet reader takes cells of at most this many pixels each way.
constexpr int kMaxCellSide = 256;

// The sheet's colours as red, green, blue, alpha.
constexpr std::array<uint8_t, 4> kGridColour = {255, 0, 0, 255};
constexpr std::array<uint8_t, 4> kTransparentColour = {255, 0, 255, 255};
constexpr std::array<uint8_t, 4> kEndMarkerColour = {0, 255, 0, 255};
// A surface-mode font keys out pure white, so the ink stays a step below it.
constexpr uint8_t kInkLevel = 254;

struct StrokeGlyph {
    double advance = 0.0;
    // Polylines in grid units, y up from the baseline.
    std::vector<std::vector<std::array<double, 2>>> strokes;
};

struct FontSheetSize {
    std::string file;
    int pixels = 0;
    double stroke = 0.0;
    int line = 0;
    // Pictures drawn on this sheet in place of the font's characters, by byte.
    std::array<std::optional<StrokeGlyph>, 256> icons;
};

struct StrokeFont {
    double bottom = 0.0, top = 0.0, spacing = 0.0;
    // By byte; absent characters have no entry.
    std::array<std::optional<StrokeGlyph>, 256> glyphs;
    std::vector<FontSheetSize> sheets;
};

// Reads the font description's [strokefont] section. Throws DescriptionError at the line
// of a glyph or icon outside the bytes 32 to 255 or given twice, a stroke that cannot be
// read or leaves the glyph's box, a sheet of a bad name, size or stroke width, or an icon
// of a sheet not given.
StrokeFont ReadStrokeFont(const Description& description);

// A sheet of the font at one size, with each character's width in pixels (0 for none).
struct FontSheet {
    assetwriter::RgbaImage image;
    int cellWidth = 0, cellHeight = 0;
    std::array<int, 256> widths{};
};

// Draws the font at a size. Throws DescriptionError at the sheet's line when a cell
// would exceed what the sheet reader takes.
FontSheet DrawFontSheet(const StrokeFont& font, const FontSheetSize& size, const Description& description);

// A line of text in the font at a size: its ink as on a sheet (near-white, the coverage
// as alpha) on a clear picture as wide as the characters and the size + 2 high.
// Characters the font lacks are left out.
assetwriter::RgbaImage DrawFontText(const StrokeFont& font, const FontSheetSize& size, const std::string& text);

// Adds every sheet of the font description under UIData/Fonts/.
void AddFontSheets(const Description& description, ContentFiles& files);

} // namespace contentgen
