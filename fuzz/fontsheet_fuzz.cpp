// Arbitrary small images read as font sheets: the first bytes choose the pixel format
// (5, 6, 7, 8, 14 or one the reader leaves alone), the size (1 to 64 pixels a side) and
// texture mode, the rest are the pixels. Sheets come with the content and with mods, so
// whatever they hold, every glyph the reader accepts must lie inside the image and inside
// the glyph table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeSurface.h"
#include "fuzz_engine.h"

namespace {

constexpr int kFormats[] = {5, 6, 7, 8, 14, 3};
constexpr int kMaxSide = 64;

void Check(const tarn::cubeFont& font, int width, int height)
{
    if (font.cellWidth < 2 || font.cellHeight < 2 || font.cellWidth > 256 || font.cellHeight > 256)
        std::abort();
    if (font.glyphEnd < tarn::cubeFont::kFirstGlyph || font.glyphEnd > tarn::cubeFont::kMaxGlyphEnd)
        std::abort();
    for (int c = tarn::cubeFont::kFirstGlyph; c < font.glyphEnd; ++c) {
        const tarn::cubeGlyph& glyph = font.GetGlyph(c);
        if (glyph.x >= width || glyph.y >= height || glyph.width > font.cellWidth - 1 ||
            glyph.height != font.cellHeight - 1)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_engine::StartDisplayEngine("fontsheet-fuzz");
    if (size < 4)
        return 0;
    const int format = kFormats[data[0] % std::size(kFormats)];
    const int width = 1 + data[1] % kMaxSide;
    const int height = 1 + data[2] % kMaxSide;
    const bool textureMode = (data[3] & 1) != 0;
    data += 4;
    size -= 4;

    tarn::cubeSurface* sheet = nullptr;
    if (tarn::cubeEngine::CreateSurface(&sheet, width, height, format) != 0 || !sheet)
        return 0;
    if (auto* bits = static_cast<uint8_t*>(sheet->Lock(0, 0, 0))) {
        const size_t rowBytes = size_t(width) * size_t(sheet->bitsPerPixel / 8);
        for (int y = 0; y < height && size > 0; ++y) {
            const size_t taken = std::min(rowBytes, size);
            std::memcpy(bits + size_t(y) * size_t(sheet->lockPitch), data, taken);
            data += taken;
            size -= taken;
        }
        sheet->Unlock(0, 0, 0);
        tarn::cubeFont font;
        if (font.ReadSheet(sheet, textureMode) == 0 && font.cellWidth > 1)
            Check(font, width, height);
    }
    tarn::cubeEngine::ReleaseSurface(sheet);
    return 0;
}
