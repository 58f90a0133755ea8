// The TV overlay pages' own steps.
#include "App/Source/Hud/tvoverlaypages.h"

namespace tarn {

// The race HUD's boxes and instruments come with the page; until then a frame is counted.
void TvOverlayPageMotecHUD::DrawRaceHud() { ++raceHudFrames; }

} // namespace tarn
