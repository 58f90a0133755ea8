#pragma once
// Checks of a frame read back from the graphics layer: one 0xAARRGGBB word a pixel, rows
// top first, compared without the alpha byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

inline uint32_t PixelAt(const std::vector<uint32_t>& pixels, int width, int x, int y)
{
    return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
}

// Each colour channel within the tolerance.
inline void ExpectPixelNear(uint32_t pixel, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
            << std::hex << "0x" << pixel << " against 0x" << expected;
}

// Every pixel is inside's colour within [left, right) x [top, bottom), outside's beyond;
// the first pixel that is not is reported alone.
inline void ExpectRectangle(const std::vector<uint32_t>& pixels, int width, int height, int left, int top, int right,
                            int bottom, uint32_t inside, uint32_t outside)
{
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t expected = x >= left && x < right && y >= top && y < bottom ? inside : outside;
            const uint32_t actual = PixelAt(pixels, width, x, y);
            if (actual != expected) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << actual << ", not 0x"
                              << expected;
                return;
            }
        }
}

} // namespace testing_support
