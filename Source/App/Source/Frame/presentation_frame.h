#pragma once
// One whole frame of the race's presentation while the game stays paused (the instant
// replay's modal loop): every step of the race frame that draws, sounds and reads input,
// then the end of the frame, the present and the next frame's begin.
namespace tarn {

void RunPresentationFrame();

} // namespace tarn
