#pragma once
// The connection to the online lobby (the game lists, chat rooms and hosted games).
// Only its per-frame step and its leaving exist yet; the step counts its calls.

#include <cstdint>

namespace tarn {

class Lobby {
public:
    // Once per menu frame: keeps the connection going.
    static void Update();
    static int GetUpdateCount();
    // Leaves the lobby when a session ends outside it.
    static void Disconnect();
    // The session type a hosted game is in, for the lobby's game list; the lobby's game
    // list comes with the online services, until then the last value is kept.
    static void SetHostedGameState(int32_t sessionType);
    static int32_t GetHostedGameState();
    static void Reset();
};

} // namespace tarn
