#pragma once
// Starting a part of SDL, the same way for every platform service that uses one.
#include <cstdint>

namespace plat {

// Starts the SDL subsystems of the flags (SDL_INIT_...) without SDL's signal handlers;
// false when SDL refuses.
bool StartSdlSubsystem(uint32_t flags);

} // namespace plat
