#pragma once
// The random numbers of the particle effects. They have a table cursor of their own: how
// many particles a frame places depends on the frame rate, and draws from the game's
// shared cursor would then change what the computer drivers and the physics draw, so
// that the same race would not run the same way twice.
#include "Framework/Random.h"

namespace tarn {

RandomSource& EffectRandom();

} // namespace tarn
