#pragma once
// The connection to the online lobby (the game lists, chat rooms and hosted games).
// Only its per-frame step and its leaving exist yet; the step counts its calls.

namespace tarn {

class Lobby {
public:
    // Once per menu frame: keeps the connection going.
    static void Update();
    static int GetUpdateCount();
    // Leaves the lobby when a session ends outside it.
    static void Disconnect();
    static void Reset();
};

} // namespace tarn
