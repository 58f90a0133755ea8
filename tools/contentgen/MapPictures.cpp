// The track map's pictures and the HUD's centred icons: the map's car markers, the brush
// that paints the track into the map, the sector, start and finish marks, the eighteen
// corner icons (direction and severity of the next corner) and the two pit-exit arrows.
// White shapes where the program tints them; the icons are white on dark glass.
#include <algorithm>
#include <cmath>
#include <string>

#include "Content.h"
#include "HudPaint.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

using assetwriter::Rgba;
using assetwriter::RgbaImage;

// An arrow pointing up (the car's heading on the map).
RgbaImage HeadingArrow(int size)
{
    RgbaImage image(size, size);
    const float centre = (static_cast<float>(size) - 1.0f) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = std::fabs(static_cast<float>(x) - centre);
            const float fromTop = static_cast<float>(y);
            // A triangle from the top point widening to the base, with a notch at the back.
            const bool inTriangle = dx <= fromTop * 0.45f;
            const bool inNotch = static_cast<float>(size - 1 - y) < (centre - dx) * 0.5f;
            image.Put(x, y, inTriangle && !inNotch ? kWhite : kClear);
        }
    return image;
}

// A filled rectangle: the sector mark (tinted by the map) and the chequered finish flag.
RgbaImage Bar(int width, int height) { return Filled(width, height, kWhite); }

RgbaImage Flag(int size, bool chequers)
{
    RgbaImage image(size, size);
    const int cell = std::max(1, size / 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool dark = chequers && ((x / cell) + (y / cell)) % 2 == 1;
            image.Put(x, y, dark ? Rgba{0, 0, 0, 255} : (chequers ? kWhite : Rgba{40, 200, 40, 255}));
        }
    return image;
}

// A corner icon: dark glass with one or two chevrons for the direction (a left-right or
// right-left sequence has both) and a row of amber pips for the severity.
RgbaImage CornerIcon(const std::string& turns, int severity)
{
    const int width = 128, height = 64;
    RgbaImage image = Filled(width, height, kGlass);
    const int count = static_cast<int>(turns.size());
    for (int t = 0; t < count; ++t) {
        const bool left = turns[static_cast<size_t>(t)] == 'L';
        const float cx = static_cast<float>(width) * (static_cast<float>(t) + 1.0f) / static_cast<float>(count + 1);
        for (int y = 6; y < 44; ++y)
            for (int x = 0; x < width; ++x) {
                const float dy = std::fabs(static_cast<float>(y) - 25.0f);
                const float dx = (static_cast<float>(x) - cx) * (left ? 1.0f : -1.0f);
                // A chevron: the band between two parallel V lines.
                const float v = dx - dy * 0.6f + 10.0f;
                if (v >= 0.0f && v <= 8.0f)
                    image.Put(x, y, kWhite);
            }
    }
    for (int p = 0; p < severity; ++p) {
        const int x0 = width / 2 - severity * 7 + p * 14;
        for (int y = 50; y < 58; ++y)
            for (int x = x0 + 2; x < x0 + 10; ++x)
                image.Put(x, y, kAmber);
    }
    return image;
}

// A pit-exit arrow: a wide arrow pointing to one side.
RgbaImage PitExitArrow(bool left)
{
    const int width = 128, height = 64;
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float fx = left ? static_cast<float>(x) : static_cast<float>(width - 1 - x);
            const float dy = std::fabs(static_cast<float>(y) - 31.5f);
            const bool head = fx < 48.0f && dy <= fx * 0.66f;
            const bool shaft = fx >= 48.0f && fx < 120.0f && dy <= 10.0f;
            image.Put(x, y, head || shaft ? kAmber : kClear);
        }
    return image;
}

} // namespace

void AddMapPictures(ContentFiles& files)
{
    const std::string locations = "GameData/Locations/";
    files[locations + "HudmapArrow.tga"] = assetwriter::TgaBytes(HeadingArrow(16));
    files[locations + "HudmapCircle.tga"] = assetwriter::TgaBytes(SoftDisc(16));
    files[locations + "MapMarker.tga"] = assetwriter::TgaBytes(SoftDisc(32));
    files[locations + "TrackMapSector.tga"] = assetwriter::TgaBytes(Bar(16, 4));
    files[locations + "TrackMapFinish.tga"] = assetwriter::TgaBytes(Flag(16, true));
    files[locations + "TrackMapStart.tga"] = assetwriter::TgaBytes(Flag(16, false));

    // The HUD finds its icons in the game's icon folder.
    const std::string icons = "UIData/Icons/";
    const char* const sequences[] = {"L", "R"};
    for (int s = 0; s < 2; ++s)
        for (int severity = 1; severity <= 6; ++severity)
            files[icons + "CORNER_" + sequences[s] + std::to_string(severity) + ".TGA"] =
                assetwriter::TgaBytes(CornerIcon(sequences[s], severity));
    for (const char* pair : {"LR", "RL"})
        for (int severity = 1; severity <= 3; ++severity)
            files[icons + "CORNER_" + pair + std::to_string(severity) + ".TGA"] =
                assetwriter::TgaBytes(CornerIcon(pair, severity));
    files[icons + "PITEXIT_LEFT.TGA"] = assetwriter::TgaBytes(PitExitArrow(true));
    files[icons + "PITEXIT_RIGHT.TGA"] = assetwriter::TgaBytes(PitExitArrow(false));
}

} // namespace contentgen
