#pragma once
// What the graphics layer's back ends share with its front.
#include <cstdint>
#include <vector>

#include "Platform/Graphics/GraphicsApi.h"

namespace plat::gfx::detail {

// The OpenGL back ends: null when no context can be made.
Api* CreateGlApi(Backend backend);
// Whether an EGL display can be opened on this machine.
bool EglAvailable();

// The budget new devices get: the setting, else the driver's figure (0 when it gives
// none), else the default.
uint64_t VideoMemoryBudget(uint64_t driverFigure = 0);
// The modes and desktop of the virtual display.
const std::vector<DisplayMode>& VirtualModes();
void VirtualDesktop(int* width, int* height);
void SetRendererName(const char* name);

// Derives the 16-byte identifier from a name alone, so that it stays the same from run to
// run on one machine.
void IdentifierFromName(const char* name, uint8_t out[16]);
// Copies outside text bounded and always terminated.
void CopyBounded(char* out, size_t size, const char* text);

// The null script's failure for a call ("CreateTexture" and so on), kOk when none; an
// out-of-memory failure answers once.
int ScriptedFailure(const char* call);

// Whether a display mode's numbers are usable (sizes within 16384, refresh within 1000).
bool ModeIsSane(const DisplayMode& mode);

// Starts a back end's new device and hands it out, or frees it and says why not.
template <typename BackendDevice>
int HandOverDevice(BackendDevice* device, Device** out)
{
    const int started = device->Begin();
    if (started != kOk) {
        delete device;
        return started;
    }
    *out = device;
    return kOk;
}

} // namespace plat::gfx::detail
