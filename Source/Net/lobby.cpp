#include "Net/lobby.h"

namespace tarn {

namespace {
int gUpdates = 0;
} // namespace

void Lobby::Update() { ++gUpdates; }
int Lobby::GetUpdateCount() { return gUpdates; }
void Lobby::Disconnect() {}
void Lobby::Reset() { gUpdates = 0; }

} // namespace tarn
