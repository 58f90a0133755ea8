// The TV overlay pages' own backgrounds: the starting grid's light card, on which the
// drivers' names are printed in black, and the escape menu's dimmed full-screen glass.
#include <cstdint>
#include <string>

#include "Content.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

using assetwriter::Rgba;
using assetwriter::RgbaImage;

const char* const kHudFolder = "UIData/Hud/";
constexpr Rgba kAmber = {255, 211, 7, 255};
constexpr Rgba kCard = {228, 230, 234, 235};
constexpr Rgba kCardStripe = {205, 208, 214, 235};
constexpr Rgba kGlass = {8, 10, 14, 170};

// The grid card: an amber head band (the track name is printed on it in black), then
// light rows of two places, each 32 high, striped so the rows read apart.
RgbaImage GridCard(int width, int height)
{
    constexpr int kHead = 70;
    constexpr int kRow = 64;
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba c = kCard;
            if (y < kHead)
                c = kAmber;
            else if (((y - kHead) / kRow) % 2 == 1)
                c = kCardStripe;
            image.Put(x, y, c);
        }
    return image;
}

// Dark glass over the race, with an amber rule at the top and the bottom.
RgbaImage EscapeGlass(int width, int height)
{
    constexpr int kRule = 4;
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Put(x, y, y < kRule || y >= height - kRule ? kAmber : kGlass);
    return image;
}

} // namespace

void AddOverlayPictures(ContentFiles& files)
{
    const std::string folder = kHudFolder;
    files[folder + "pylox_MenuArt_GridOrder_Background.tga"] = assetwriter::TgaBytes(GridCard(628, 732));
    // A quarter size is enough for a plain picture the quad stretches over the screen.
    files[folder + "ESCMENU.DDS"] =
        assetwriter::DdsBytes(EscapeGlass(256, 192), assetwriter::DdsFormat::A8R8G8B8, 1);
}

} // namespace contentgen
