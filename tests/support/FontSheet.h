#pragma once
// A font sheet as the engine's sheet reader takes it: grid lines every cell pixels across
// and down, each glyph a white block cell - 1 pixels high in its cell, its width ended by
// an end-marker pixel in its top row, and the grid, transparent and end-marker colours in
// the last three pixels of the second-to-last row (read right to left).
#include <cstdint>
#include <string>

#include "assetwriter/ImageWriter.h"

namespace testing_support {

struct FontSheetLayout {
    int width = 160;
    int height = 60;
    int cell = 10;
    int glyphWidth = 6; // pixels before the end marker, at most cell - 2
};

inline assetwriter::RgbaImage FontSheetImage(const FontSheetLayout& layout)
{
    auto set = [](uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b) {
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
        pixel[3] = 0xFF;
    };
    assetwriter::RgbaImage image(layout.width, layout.height);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            uint8_t* pixel = image.At(x, y);
            const int cx = x % layout.cell, cy = y % layout.cell;
            if (cx == 0 || cy == 0)
                set(pixel, 0xFF, 0, 0); // grid
            else if (cy == 1 && cx == layout.glyphWidth + 1)
                set(pixel, 0, 0xFF, 0); // end marker
            else if (cx <= layout.glyphWidth)
                set(pixel, 0xFF, 0xFF, 0xFF); // glyph
            else
                set(pixel, 0xFF, 0, 0xFF); // transparent
        }
    const int row = layout.height - 2;
    set(image.At(layout.width - 1, row), 0xFF, 0, 0);
    set(image.At(layout.width - 2, row), 0xFF, 0, 0xFF);
    set(image.At(layout.width - 3, row), 0, 0xFF, 0);
    return image;
}

inline std::string FontSheetTga(const FontSheetLayout& layout)
{
    return assetwriter::TgaBytes(FontSheetImage(layout));
}

} // namespace testing_support
