// The HUD's pictures: the driver label's backing, the grid-spot arrow, the two network
// icons and the three overlay boards. Plain shapes in the HUD's amber on dark glass, so
// that they read over any scene.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Content.h"
#include "HudPaint.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

using assetwriter::RgbaImage;

const char* const kHudFolder = "UIData/Hud/";

using assetwriter::Rgba;

// White, with a soft dark rim: the label backing is tinted by its quad's colour.
RgbaImage LabelBacking(int size)
{
    RgbaImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int rim = std::min({x, y, size - 1 - x, size - 1 - y});
            image.Put(x, y, rim == 0 ? Rgba{0, 0, 0, 255} : kWhite);
        }
    return image;
}

// A downward arrow: a shaft over a triangle whose point is the bottom centre.
RgbaImage Arrow(int width, int height)
{
    RgbaImage image(width, height);
    const int headTop = height / 2;
    const float centre = (static_cast<float>(width) - 1.0f) / 2.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = std::fabs(static_cast<float>(x) - centre);
            bool inside;
            if (y < headTop)
                inside = dx <= static_cast<float>(width) / 6.0f;
            else
                inside = dx <= centre * static_cast<float>(height - 1 - y) / static_cast<float>(height - 1 - headTop);
            image.Put(x, y, inside ? kWhite : kClear);
        }
    return image;
}

// A round icon: an amber ring round a dark disc holding a white mark (a flag's chequers
// for the next track, a clock hand for the next session).
RgbaImage Icon(int size, bool chequers)
{
    RgbaImage image(size, size);
    const float centre = (static_cast<float>(size) - 1.0f) / 2.0f;
    const float outer = static_cast<float>(size) / 2.0f;
    const float ring = outer * 0.8f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = static_cast<float>(x) - centre;
            const float dy = static_cast<float>(y) - centre;
            const float r = std::sqrt(dx * dx + dy * dy);
            Rgba c = kClear;
            if (r <= outer)
                c = r > ring ? kAmber : kGlass;
            if (r <= ring * 0.7f) {
                if (chequers) {
                    const int cell = std::max(1, size / 8);
                    if (((x / cell) + (y / cell)) % 2 == 0)
                        c = kWhite;
                } else if ((std::fabs(dx) < outer * 0.08f && dy < 0.0f) || (std::fabs(dy) < outer * 0.08f && dx > 0.0f)) {
                    c = kWhite;
                }
            }
            image.Put(x, y, c);
        }
    return image;
}

} // namespace

void AddHudPictures(ContentFiles& files)
{
    const std::string folder = kHudFolder;
    files[folder + "HUD_DriverNameTag_Background.tga"] = assetwriter::TgaBytes(LabelBacking(32));
    files[folder + "HUD_GridArrow.tga"] = assetwriter::TgaBytes(Arrow(32, 48));
    files[folder + "NextTrack.tga"] = assetwriter::TgaBytes(Icon(64, true));
    files[folder + "NextSession.tga"] = assetwriter::TgaBytes(Icon(64, false));
    files[folder + "Hud_PitBoard_Background.tga"] = assetwriter::TgaBytes(Board(232, 67, 3));
    files[folder + "HUD_Classification_Background.tga"] = assetwriter::TgaBytes(Board(232, 128, 3));
    files[folder + "HUD_PitWindow_Background.tga"] = assetwriter::TgaBytes(Board(232, 38, 2));
}

} // namespace contentgen
