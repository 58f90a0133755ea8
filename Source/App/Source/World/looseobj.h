#pragma once
// The loose objects of the track and the 40 Hz tick through which the cars advance.
// No loose object is built yet: the tick steps the cars alone.

namespace tarn {

class LooseObjectManager {
public:
    // Builds the loose objects from the track scene at session load.
    static void Build();
    static void Restart(float time);
    static void Release();
    // The 40 Hz tick: steps the loose objects and every active car whose slot is
    // simulated (the player's car too on this tick) to the absolute session time.
    static void Tick(float time);
    // Once per frame after the ticks, at the session clock.
    static void FrameStep(double time);
};

} // namespace tarn
