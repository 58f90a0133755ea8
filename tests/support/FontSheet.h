#pragma once
// Font sheets written by tests: a 32-bit top-down TGA laid out as the engine's sheet reader
// reads it. Grid lines of the grid colour run along the top row and left column of every
// cell, each glyph is a block of the ink colour on the transparent colour, its width ended
// by an end-marker pixel in its top row, and the three marker colours stand at the end of
// the second-to-last row (end marker, transparent, grid: right to left grid first).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct FontSheetLayout {
    static constexpr uint32_t kGrid = 0xFFFF0000u;
    static constexpr uint32_t kTransparent = 0xFF0000FFu;
    static constexpr uint32_t kEndMarker = 0xFF00FF00u;
    static constexpr uint32_t kInk = 0xFFFFFFFFu;

    int width = 160;
    int height = 60;
    int cell = 10; // grid spacing, both ways
    // The drawn width of glyph i (byte 32 + i); a width of cell - 1 or more has no marker.
    std::function<int(int)> glyphWidth = [](int i) { return 3 + i % 6; };
    bool gridLines = true;
};

// The pixels (ARGB, row 0 at the top) of a sheet of that layout.
inline std::vector<uint32_t> FontSheetPixels(const FontSheetLayout& layout)
{
    const int w = layout.width, h = layout.height, cell = layout.cell;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), FontSheetLayout::kTransparent);
    auto at = [&](int x, int y) -> uint32_t& { return pixels[size_t(y) * size_t(w) + size_t(x)]; };
    const int columns = w / cell, rows = h / cell;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int i = row * columns + column;
            const int left = column * cell + 1, top = row * cell + 1;
            const int glyph = layout.glyphWidth(i);
            for (int y = top; y < top + cell - 1 && y < h; ++y)
                for (int x = left; x < left + glyph && x < left + cell - 1 && x < w; ++x)
                    at(x, y) = FontSheetLayout::kInk;
            if (glyph < cell - 1 && left + glyph < w)
                at(left + glyph, top) = FontSheetLayout::kEndMarker;
        }
    }
    if (layout.gridLines) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x % cell == 0 || y % cell == 0)
                    at(x, y) = FontSheetLayout::kGrid;
    }
    at(w - 1, h - 2) = FontSheetLayout::kGrid;
    at(w - 2, h - 2) = FontSheetLayout::kTransparent;
    at(w - 3, h - 2) = FontSheetLayout::kEndMarker;
    return pixels;
}

// The pixels as a 32-bit uncompressed TGA file stored top row first.
inline std::string TgaFile32(int width, int height, const std::vector<uint32_t>& pixels)
{
    std::string bytes(18, '\0');
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, top row first
    for (uint32_t pixel : pixels) {
        bytes.push_back(char(pixel & 0xFF));
        bytes.push_back(char((pixel >> 8) & 0xFF));
        bytes.push_back(char((pixel >> 16) & 0xFF));
        bytes.push_back(char(pixel >> 24));
    }
    return bytes;
}

inline std::string FontSheetTga(const FontSheetLayout& layout = {})
{
    return TgaFile32(layout.width, layout.height, FontSheetPixels(layout));
}

} // namespace testing_support
