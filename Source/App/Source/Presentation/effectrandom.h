#pragma once
// The random numbers of the particle effects: the display's own source (DisplayRandom),
// as how many particles a frame places depends on the frame rate.
#include "Framework/Random.h"

namespace tarn {

RandomSource& EffectRandom();

} // namespace tarn
