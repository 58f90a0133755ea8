#pragma once
// The engine's catalogue entry of one display adapter and its display modes. The engine
// keeps one per adapter the device lists; the device fills the flags and the modes.
#include <cstdint>

#include "Framework/PtrList.h"

namespace tarn {

// One display mode of an adapter.
struct cubeVideoMode {
    int32_t flags = 0;    // 0x1: usable in a window
    int32_t index = -1;   // position in the mode list when it was added
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;     // bits per pixel, from the format code
    int32_t format = 255; // engine pixel-format code, 255 before it is set
    int32_t refresh = 0;  // Hz; 0 means "any" in look-ups
};

// Bits per pixel of an engine pixel-format code: 5 and 6 give 16, 7 gives 24, 8 and 14
// give 32; any other code is its own bit count.
int BitsOfPixelFormat(int format);

class cubeAdapter {
public:
    static constexpr int kDescriptionSize = 256;
    // GetModeCount's kind that counts distinct sizes and formats.
    static constexpr int kCountDistinct = 32;

    // Copies the description (256 bytes) and the two numbers; each output may be null.
    void GetInfo(char* text, int32_t* a, int32_t* b) const;
    // 0, or -2 (nothing added) when a mode with the same four values exists. The new
    // mode becomes the current one.
    int AddMode(int width, int height, int format, int refresh);
    // Kind 32: the runs of equal width, height and format in list order, leaving no
    // current mode; any other kind: the number of modes.
    int GetModeCount(int kind);
    cubeVideoMode* GetMode(int n) const { return modes.GetAt(n); }
    // The matching mode's index, 0 when none (refresh 0 matches any); the match becomes
    // the current mode.
    int FindModeIndex(int width, int height, int format, int refresh);
    // -1 when there is no current mode.
    int GetCurrentModeIndex() const { return currentMode_; }
    cubeVideoMode* GetCurrentMode() const { return modes.GetAt(currentMode_); }
    // Chooses the mode (a windowed request for a mode not listed adds it) and has the
    // engine's device created for it; 0 or -1.
    int SetMode(int width, int height, int format, uint32_t flags, uint32_t sampleBits, int refresh);
    void ClearModes();

    int32_t reserved0 = 0;
    char description[kDescriptionSize] = {};
    uint32_t capabilityFlags = 0;
    uint32_t multisampleFlags = 0;
    int32_t ordinal = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t info[2] = {};
    PtrList<cubeVideoMode> modes; // owned

private:
    int currentMode_ = -1;
};

} // namespace tarn
