#pragma once
// The connection to the online lobby (the game lists, chat rooms and hosted games).
// Only its per-frame step exists yet; it counts its calls.

namespace tarn {

class Lobby {
public:
    // Once per menu frame: keeps the connection going.
    static void Update();
    static int GetUpdateCount();
    static void Reset();
};

} // namespace tarn
