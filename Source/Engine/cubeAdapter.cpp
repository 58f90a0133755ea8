// The engine's adapter records: the mode list and setting a mode on one adapter.
#include "Engine/cubeAdapter.h"

#include <cstring>

#include "Engine/cubeEngine.h"

namespace tarn {

// Keeps an adapter's mode list with a cursor to the current mode, and sets modes on the engine's
// device. AddMode fills the list, taking the bit depth from the format code, and moves the cursor
// to the new entry; a successful search in FindModeIndex or SetMode moves it to the match.
// Counting runs and clearing the list set it to -1. SetMode then passes the request to the device,
// which creates or resets itself.
int BitsOfPixelFormat(int format)
{
    switch (format) {
    case 5:
    case 6: return 16;
    case 7: return 24;
    case 8:
    case 14: return 32;
    default: return format;
    }
}

void cubeAdapter::GetInfo(char* text, int32_t* a, int32_t* b) const
{
    if (text)
        std::memcpy(text, description, kDescriptionSize);
    if (a)
        *a = info[0];
    if (b)
        *b = info[1];
}

int cubeAdapter::AddMode(int width, int height, int format, int refresh)
{
    for (int i = 0; i < modes.GetCount(); ++i) {
        const cubeVideoMode* mode = modes.GetAt(i);
        // Refresh is compared exactly here, so 0 is no wildcard: the same size and format can be
        // listed once with 0 and once with 60.
        if (mode->width == width && mode->height == height && mode->format == format && mode->refresh == refresh)
            return -2;
    }
    auto* mode = new cubeVideoMode;
    // The count before the append is the new entry's position, which lets the index serve as the
    // cursor.
    mode->index = modes.GetCount();
    mode->width = width;
    mode->height = height;
    mode->format = format;
    mode->bits = BitsOfPixelFormat(format);
    mode->refresh = refresh;
    modes.PushBack(mode, true);
    currentMode_ = mode->index;
    return 0;
}

int cubeAdapter::GetModeCount(int kind)
{
    if (kind != kCountDistinct)
        return modes.GetCount();
    int runs = 0;
    const cubeVideoMode* previous = nullptr;
    for (int i = 0; i < modes.GetCount(); ++i) {
        const cubeVideoMode* mode = modes.GetAt(i);
        // Only neighbours are compared. 800 x 600 at 60 and 75 Hz followed by 1024 x 768 in the
        // same format gives 2, but a size that returns after another one counts again.
        if (!previous || previous->width != mode->width || previous->height != mode->height ||
            previous->format != mode->format)
            ++runs;
        previous = mode;
    }
    // The walk leaves the cursor past the list.
    currentMode_ = -1;
    return runs;
}

int cubeAdapter::FindModeIndex(int width, int height, int format, int refresh)
{
    for (int i = 0; i < modes.GetCount(); ++i) {
        const cubeVideoMode* mode = modes.GetAt(i);
        if (mode->width == width && mode->height == height && mode->format == format &&
            (refresh == 0 || mode->refresh == refresh)) {
            currentMode_ = i;
            return mode->index;
        }
    }
    return 0;
}

int cubeAdapter::SetMode(int width, int height, int format, uint32_t flags, uint32_t sampleBits, int refresh)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return -1;
    bool found = false;
    // The first match wins, so with refresh 0 the earliest listed rate becomes current.
    for (int i = 0; i < modes.GetCount() && !found; ++i) {
        const cubeVideoMode* mode = modes.GetAt(i);
        if (mode->width == width && mode->height == height && mode->format == format &&
            (refresh == 0 || mode->refresh == refresh)) {
            currentMode_ = i;
            found = true;
        }
    }
    if (!found) {
        // A window can take any size; a full screen only a mode the adapter lists.
        if (!(flags & kModeWindowed)) {
            cubeErrorTrack::SetError(-1, "Error setting video mode %d x %d x %d", width, height, format);
            return -1;
        }
        // Listed with refresh 0 whatever rate was asked for; AddMode also makes the new entry
        // current.
        AddMode(width, height, format, 0);
    }
    device->backBufferWidth = width;
    device->backBufferHeight = height;
    device->currentFormat = format;
    device->windowed = (flags & kModeWindowed) ? 1 : 0;
    if (device->CreateOrResetDevice(this, cubeEngine::GetDeviceWindow(), width, height, format, flags, sampleBits, refresh) !=
        0) {
        cubeErrorTrack::SetError(-1, "Error setting %d x %d x %d video mode", width, height, format);
        return -1;
    }
    return 0;
}

void cubeAdapter::ClearModes()
{
    modes.Clear();
    currentMode_ = -1;
}

} // namespace tarn
