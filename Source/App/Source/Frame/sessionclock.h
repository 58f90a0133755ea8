#pragma once
// The session's clock as the simulation reads it. The video manager owns and steps the
// clock with the frames (Render/vidman.h, which defines these); the race, the world and
// the cars read it here, without depending on the renderer.

namespace tarn::SessionClock {

// The game time in seconds, interpolated since its last step (VidMan::GetSessionClock).
double Now();
// The same in single precision, as the race's records keep their times.
inline float Seconds() { return static_cast<float>(Now()); }
// The scaled step handed to the simulation this frame, 0 while paused
// (VidMan::GetFrameTimeStep).
double FrameStep();
// The game's speed against real time: 1 normally (VidMan::GetTimeScale).
double TimeScale();

} // namespace tarn::SessionClock
