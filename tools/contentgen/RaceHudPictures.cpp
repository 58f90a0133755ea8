// The race HUD page's pictures: the position and lap boards, the standings backing, the
// rev counter's dial, needle and gear light, and the mini HUD's backing, rev-bar segment
// and gear light; and its two icon fonts, the flag boxes and the start lights, in the font
// sheet layout (FontSheets.h) with cells of 32 x 64 pixels. Dark glass with the HUD's amber
// rule; the parts the page tints are white.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "Content.h"
#include "FontSheets.h"
#include "HudPaint.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

using assetwriter::Rgba;
using assetwriter::RgbaImage;

constexpr Rgba kDial = {236, 236, 232, 255};

// The rev counter's face: a light disc with a dark rim in the lower-right corner of the
// picture, where the page puts the needle's centre (105, 120 from the corner).
RgbaImage RevDial(int width, int height)
{
    RgbaImage image(width, height);
    const float cx = static_cast<float>(width) - 105.0f;
    const float cy = static_cast<float>(height) - 120.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float r = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            Rgba pixel = kClear;
            if (r < 96.0f)
                pixel = kDial;
            else if (r < 102.0f)
                pixel = kGlass;
            image.Put(x, y, pixel);
        }
    return image;
}

// A needle pointing up from the bottom centre.
RgbaImage Needle(int width, int height)
{
    RgbaImage image(width, height);
    const float centre = (static_cast<float>(width) - 1.0f) / 2.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float half = 0.5f + static_cast<float>(y) / static_cast<float>(height) * centre;
            image.Put(x, y, std::fabs(static_cast<float>(x) - centre) <= half ? Rgba{187, 0, 0, 255} : kClear);
        }
    return image;
}

// ---- Icon fonts ----

constexpr int kIconCellWidth = 32;
constexpr int kIconCellHeight = 64;

Rgba SheetColour(const std::array<uint8_t, 4>& c) { return Rgba{c[0], c[1], c[2], c[3]}; }

// Draws an icon's pixel at (x, y) of its cell, the marker row excluded; kClear leaves the
// sheet's transparent colour.
using IconPainter = std::function<Rgba(int x, int y)>;
struct Icon {
    int width;
    IconPainter paint;
};

// A sheet of icons by character, in rows of the given number of cells from character 32
// on (the reader counts the columns from the sheet's width; a narrow sheet keeps the
// content small): the grid, each icon's end marker and the sheet's three colours in its
// last cell, which no icon takes. The reader finds the cell height at the second row's
// grid line, so a sheet has two rows at least.
RgbaImage IconSheet(const std::map<int, Icon>& icons, int columns)
{
    const int cells = icons.rbegin()->first - kFirstCharacter + 2;
    const int rows = std::max(2, (cells + columns - 1) / columns);
    RgbaImage image(columns * kIconCellWidth, rows * kIconCellHeight);
    const Rgba grid = SheetColour(kGridColour), transparent = SheetColour(kTransparentColour);
    const Rgba marker = SheetColour(kEndMarkerColour);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.Put(x, y, x % kIconCellWidth == 0 || y % kIconCellHeight == 0 ? grid : transparent);
    for (int cell = 0; cell < rows * columns - 1; ++cell) {
        const int left = (cell % columns) * kIconCellWidth + 1;
        const int top = (cell / columns) * kIconCellHeight + 1;
        const auto icon = icons.find(kFirstCharacter + cell);
        if (icon == icons.end()) {
            image.Put(left, top, marker);
            continue;
        }
        const int width = std::min(icon->second.width, kIconCellWidth - 1);
        if (width < kIconCellWidth - 1)
            image.Put(left + width, top, marker);
        for (int y = 1; y < kIconCellHeight - 1; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgba pixel = icon->second.paint(x, y);
                if (pixel.a != 0)
                    image.Put(left + x, top + y, pixel);
            }
    }
    const int markerRow = image.height - 2;
    image.Put(image.width - 1, markerRow, grid);
    image.Put(image.width - 2, markerRow, transparent);
    image.Put(image.width - 3, markerRow, marker);
    return image;
}

// The rows a flag box fills: the label (30 pixels) sits 11 pixels below the box's top.
constexpr int kBoxTop = 4, kBoxBottom = 50;
bool InBox(int y) { return y >= kBoxTop && y < kBoxBottom; }

// A flag box's start: the flag's colour, with a light edge so that a dark flag shows.
Icon FlagStart(Rgba colour)
{
    return {24, [colour](int x, int y) {
                if (!InBox(y))
                    return kClear;
                return x < 2 || y < kBoxTop + 2 || y >= kBoxBottom - 2 ? Rgba{220, 220, 220, 255} : colour;
            }};
}

// The flag glyphs the race HUD page draws: the box starts by flag (32 blue, 34 black, 35
// yellow, 40 green, 44 pit lane), the chequered flag (41), the glass fill under the label
// (42) and the box's end (43).
RgbaImage FlagFont()
{
    std::map<int, Icon> icons;
    icons[32] = FlagStart({0, 90, 230, 255});
    icons[34] = FlagStart({16, 16, 16, 255});
    icons[35] = FlagStart({250, 210, 0, 255});
    icons[40] = FlagStart({0, 170, 40, 255});
    icons[44] = FlagStart({255, 128, 0, 255});
    icons[41] = {31, [](int x, int y) {
                     if (!InBox(y))
                         return kClear;
                     return ((x / 8) + ((y - kBoxTop) / 8)) % 2 ? Rgba{16, 16, 16, 255} : Rgba{245, 245, 245, 255};
                 }};
    icons[42] = {16, [](int, int y) { return InBox(y) ? kGlass : kClear; }};
    icons[43] = {8, [](int x, int y) {
                     if (!InBox(y))
                         return kClear;
                     // A rounded end: the corners fall away over the last pixels.
                     const int fromEdge = std::min(y - kBoxTop, kBoxBottom - 1 - y);
                     return x + std::max(0, 6 - fromEdge) < 8 ? kGlass : kClear;
                 }};
    return IconSheet(icons, 8);
}

// A start-light housing of three lamps, dark (32, the lights out) or lit red (33).
Icon StartLights(bool lit)
{
    return {30, [lit](int x, int y) {
                const float cx = 14.5f;
                for (const float cy : {12.0f, 31.0f, 50.0f})
                    if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) < 8.5f)
                        return lit ? Rgba{255, 24, 16, 255} : Rgba{70, 12, 12, 255};
                return y >= 2 && y < 61 ? Rgba{20, 20, 22, 255} : kClear;
            }};
}

RgbaImage StartLightFont()
{
    std::map<int, Icon> icons;
    icons[32] = StartLights(false);
    icons[33] = StartLights(true);
    return IconSheet(icons, 4);
}

} // namespace

void AddRaceHudPictures(ContentFiles& files)
{
    files["UIData/Fonts/HUD_FlagFont.tga"] = assetwriter::TgaBytes(FlagFont());
    files["UIData/Fonts/HUD_StartlightFont.tga"] = assetwriter::TgaBytes(StartLightFont());
    const std::string folder = "UIData/Hud/";
    files[folder + "RevCounter_Background.tga"] = assetwriter::TgaBytes(RevDial(256, 256));
    files[folder + "RevCounter_GearLight.tga"] = assetwriter::TgaBytes(SoftDisc(32));
    files[folder + "RevCounter_Needle.tga"] = assetwriter::TgaBytes(Needle(8, 64));
    files[folder + "HUD_OverallPlace_Background.tga"] = assetwriter::TgaBytes(Board(256, 64, 3));
    files[folder + "HUD_RacePosition_Background.tga"] = assetwriter::TgaBytes(Board(170, 104, 3));
    files[folder + "HUD_LapNumber_Background.tga"] = assetwriter::TgaBytes(Board(170, 104, 3));
    files[folder + "MiniHUD_Background.tga"] = assetwriter::TgaBytes(Board(64, 224, 2));
    files[folder + "MiniHUD_RevBar_White.tga"] = assetwriter::TgaBytes(Filled(24, 5, kWhite));
    files[folder + "MiniHUD_GearLight.tga"] = assetwriter::TgaBytes(SoftDisc(16));
}

} // namespace contentgen
