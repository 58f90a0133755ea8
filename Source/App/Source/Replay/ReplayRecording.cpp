#include "App/Source/Replay/ReplayRecording.h"

#include "Framework/SmartFile.h"

namespace tarn {

Replay::Replay(int kind) : kind_(kind) {}

Replay::~Replay() = default;

} // namespace tarn
