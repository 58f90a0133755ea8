#pragma once
// The SDL haptic form of a force-feedback effect. Kept apart so that the conversion can
// be checked without a haptic device.
#include <SDL.h>

#include "Platform/Input/ForceFeedback.h"

namespace plat::input {

// Fills out from desc; false for a kind SDL cannot play. SDL has no square wave: a
// square plays as a sine with the same magnitude, offset, phase and period.
bool ToSdlHapticEffect(const EffectDesc& desc, SDL_HapticEffect* out);
// The SDL haptic type bit an effect kind needs.
unsigned int SdlHapticType(EffectKind kind);

} // namespace plat::input
