#pragma once
// The look every HUD picture shares: dark glass, the HUD's amber rule, and white where the
// program tints the picture; and the plain shapes several sets of pictures are made of.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "assetwriter/ImageWriter.h"

namespace contentgen {

constexpr assetwriter::Rgba kGlass = {12, 14, 18, 200};
constexpr assetwriter::Rgba kAmber = {255, 211, 7, 255};
constexpr assetwriter::Rgba kWhite = {255, 255, 255, 255};
constexpr assetwriter::Rgba kClear = {0, 0, 0, 0};

// One colour all over.
inline assetwriter::RgbaImage Filled(int width, int height, assetwriter::Rgba colour)
{
    assetwriter::RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Put(x, y, colour);
    return image;
}

// A dark board with an amber rule of `rule` rows along its top edge.
inline assetwriter::RgbaImage Board(int width, int height, int rule)
{
    assetwriter::RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Put(x, y, y < rule ? kAmber : kGlass);
    return image;
}

// A white disc filling the square, its rim softened over one pixel so that it reads round
// at any scale; white so that the program tints it.
inline assetwriter::RgbaImage SoftDisc(int size)
{
    assetwriter::RgbaImage image(size, size);
    const float centre = (static_cast<float>(size) - 1.0f) / 2.0f;
    const float radius = static_cast<float>(size) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::hypot(static_cast<float>(x) - centre, static_cast<float>(y) - centre);
            const float a = std::clamp(radius - r, 0.0f, 1.0f);
            image.Put(x, y, assetwriter::Rgba{255, 255, 255, static_cast<uint8_t>(a * 255.0f)});
        }
    return image;
}

} // namespace contentgen
