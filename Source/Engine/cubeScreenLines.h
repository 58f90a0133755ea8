#pragma once
// ClipScreenLines in its two halves, for lines that stay put over many frames and are cut
// once: the lines cut as it cuts them, and lines already cut, drawn as it draws them.
#include <cstdint>

#include "Engine/cubeGraphicsDevice.h"

namespace tarn {

class cubeSurface;

// The lines cut to the target's size into out (room for count; it may be lines itself):
// the number kept.
int ClipScreenLinesInto(const cubeSurface* target, const cubeScreenLine* lines, int count, cubeScreenLine* out);
// Lines already cut to the target, drawn when it is a render target (flag 0x40); clears
// the target's flag 0x100.
void DrawClippedScreenLines(cubeSurface* target, const cubeScreenLine* lines, uint32_t colour, int count);

} // namespace tarn
