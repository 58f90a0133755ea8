#pragma once
// The random numbers of what only shows: the particle effects and the drivers' motions.
// They have a table cursor of their own: how many particles a frame places depends on the
// frame rate, and whether a driver is drawn on the player's settings; draws from the
// game's shared cursor would then change what the computer drivers and the physics draw,
// so that the same race would not run the same way twice.
#include "Framework/Random.h"

namespace tarn {

RandomSource& EffectRandom();

} // namespace tarn
