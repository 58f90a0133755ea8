#include "App/Source/Replay/ReplayRecording.h"

#include "Framework/SmartFile.h"

namespace tarn {

Replay::Replay(int kind) : kind_(kind) {}

// Events still waiting in the ring go back to the shared pool.
Replay::~Replay() { EmptyRing(); }

} // namespace tarn
