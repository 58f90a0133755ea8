#pragma once
// Two small HUD helpers that show one centred icon near the top of the screen: the corner
// indicator (for 3 seconds after the local player's car passes a corner trigger, an icon
// for the severity and direction of the next corner) and the pit-exit indicator (while the
// player's car stands at its garage spot after a stop, an arrow to the side the pit lane
// leads out). Both are switched by player settings and drawn by the HUD's frame step.
#include <cstdint>

namespace tarn {

class Slot;
class cubePolygon;
class cubeTexture;

class CornerIndicator {
public:
    static constexpr int kIconCount = 18;
    // Trigger codes 100..117 select icons 0..17.
    static constexpr int32_t kFirstCode = 100;
    static constexpr float kShowTime = 3.0f;
    static constexpr uint32_t kTextureCreationFlags = 0x80004;
    static constexpr uint32_t kRenderFlags = 32;
    static constexpr uint32_t kBlendWord = 3136;
    // The icon's top edge in a 768-line screen.
    static constexpr float kTop = 120.0f;

    static const char* IconFile(int index);
    // Loads the icons for the screen of this session; an icon that does not load has no
    // polygon.
    static void Load();
    static void Reset();
    // The icon of a trigger code, shown for kShowTime seconds of game time. Codes outside
    // 100..117 show nothing.
    static void Show(int32_t code);
    // Counts down the shown icon's time and draws it.
    static void Update();
    static void Release();

    static int32_t GetIndex();
    static float GetTimeLeft();
    // The icon's polygon (null when its picture did not load).
    static cubePolygon* GetPolygon(int index);
};

class PitExitIndicator {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kLeft = 0;
    static constexpr int32_t kRight = 1;
    static constexpr float kTop = 150.0f;

    static const char* ArrowFile(int direction);
    static void Load();
    static void Reset();
    // The pit code's choice when the player's stop is over: the direction and the slot
    // whose car the arrow belongs to. It stays until the next Set or Reset.
    static void Set(int32_t direction, const Slot* slot);
    static int32_t GetDirection();
    static const Slot* GetSlot();
    // Draws the arrow while the viewed car is the slot's car at its garage spot.
    static void Draw();
    static void Release();
    static cubePolygon* GetPolygon(int direction);
};

} // namespace tarn
