#pragma once
// MenuDraw::DrawLines in two halves, for segments that stay put frame after frame and are
// cut once: the segments cut to the target as DrawLines cuts them, and those kept, drawn
// as DrawLines draws them. A null target is the engine's 2D target.
#include <vector>

#include "Engine/cubeGraphicsDevice.h"

namespace tarn {

class cubeSurface;

// The segments cut into kept (emptied first), each in the colour of its first end.
void ClipMenuLines(const cubeScreenLine* lines, int count, const cubeSurface* target, std::vector<cubeScreenLine>& kept);
// Segments ClipMenuLines kept, in one drawing call; nothing for none.
void DrawKeptMenuLines(const std::vector<cubeScreenLine>& kept, cubeSurface* target);

} // namespace tarn
