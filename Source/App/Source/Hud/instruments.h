#pragma once
// The cockpit instruments of the viewed car as the HUD manager steps them: the digital
// dashes, whose LCD text layout decides whether the HUD's dash pages can be shown, and the
// dial gauges. The instruments draw themselves when their own pictures come; until then
// the dashes keep their layout values and the frame steps are counted.
#include <cstdint>

namespace tarn {

class DashCollection {
public:
    // Adds a dash with its LCD spacing (0: no LCD text layout).
    static void AddDash(float lcdSpacing);
    static int GetDashCount();
    // The LCD spacing of a dash; 0 outside the collection.
    static float GetLcdSpacing(int dash);
    // Once per HUD frame.
    static void Update();
    static int GetUpdateCount();
    static void Reset();
};

class DialGauges {
public:
    // Once per HUD frame.
    static void Update();
    static int GetUpdateCount();
    static void Reset();
};

} // namespace tarn
