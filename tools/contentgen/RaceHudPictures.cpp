// The race HUD page's pictures: the position and lap boards, the standings backing, the
// rev counter's dial, needle and gear light, and the mini HUD's backing, rev-bar segment
// and gear light. Dark glass with the HUD's amber rule; the parts the page tints are white.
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

} // namespace

void AddRaceHudPictures(ContentFiles& files)
{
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
