#include "Platform/System/SdlStart.h"

#include <SDL.h>

namespace plat {

bool StartSdlSubsystem(uint32_t flags)
{
    // Ctrl+C and SIGTERM are the program's own (StopSignal.h): SDL would turn them into
    // a quit event, whose close request the game ignores while a session runs.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(flags) == 0;
}

} // namespace plat
