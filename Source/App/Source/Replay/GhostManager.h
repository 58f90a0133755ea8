#pragma once
// The time-trial and driver-duel ghosts: two ghost players, each a ghost lap played in its
// own slot (ghost 1 in slot 1, ghost 2 in slot 2), whose car laps round with the lap counted
// in that slot's race status. Loading, attempts, the race line and the display switches
// come with the ghosts themselves; today the manager holds the players, their states and
// what the replay clock and the session start ask of them: the split report of a ghost lap
// and the pause at a hill-climb start.
#include <cstdint>

namespace tarn {

class Replay;

class GhostManager {
public:
    static constexpr int kGhosts = 2;
    // A ghost player's state: nothing loaded, or playing its lap.
    enum State : int32_t { kStateNone = 0, kStatePlaying = 2 };

    // Ghost 1 or 2's player (any other number gives ghost 1's), a ghost-lap replay in
    // its slot, built on first use.
    static Replay& GetGhostPlayer(int ghost);
    static int32_t GetGhostState(int ghost);
    static void SetGhostState(int ghost, int32_t state);
    // That ghost's slot; -1 while it has no player.
    static int32_t GetGhostSlot(int ghost);

    // The hill-climb start holds the ghosts: each playing one goes back to its start, and
    // both players pause until the run starts.
    static void HoldGhostsAtStart();
    // The player showing the ghost slot stops (a hill-climb ghost stays at its start).
    static void PauseGhostInSlot(int32_t slot);
    // A ghost clock step from one time to a later one inside the lap: passing the ghost
    // info's split 1 or split 2 time (counted from the ghost's start) moves the ghost slot's
    // lap section to 1 or 2, as the car's own crossings would.
    static void ReportSplitCrossings(const Replay& ghost, float from, float to);

    // Program end: the players go (between tests too).
    static void Shutdown();
};

} // namespace tarn
