/*
 * Keeps two process-wide lobby values, a count of updates and the last hosted session type, until
 * Reset restores 0 and -1.
 */
#include "Net/lobby.h"

namespace tarn {

namespace {
int gUpdates = 0;
int32_t gHostedGameState = -1;
} // namespace

void Lobby::Update() { ++gUpdates; }
int Lobby::GetUpdateCount() { return gUpdates; }
void Lobby::Disconnect() {}
void Lobby::SetHostedGameState(int32_t sessionType) { gHostedGameState = sessionType; }
int32_t Lobby::GetHostedGameState() { return gHostedGameState; }
void Lobby::Reset()
{
    gUpdates = 0;
    gHostedGameState = -1;
}

} // namespace tarn
