#pragma once
// What the engine calls just before it draws a view of the track scene: the main view's
// call sets the scene's shadows and which pieces of the viewed car are drawn for the
// current view mode; the rear view's frames the virtual mirror and chooses which pieces
// of the own car appear in the mirror.

namespace tarn {

class cubeView;

void MainViewRenderCallback(cubeView* view, void* argument);
void RearViewRenderCallback(cubeView* view, void* argument);

} // namespace tarn
