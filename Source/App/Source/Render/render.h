#pragma once
// The render module: once per race frame, after the cameras, reflections and effects are
// updated, it draws the track scene, keeps the number of cars drawn at the player's
// "Max Visible Vehicles" while the camera rides on a car, writes the video-capture
// picture and draws the lens flare. The menus set the full-screen fade colour here.
//
// Main thread only; the race frame, the replay player, the multiplayer screens and a menu
// page call Frame alike.
#include <cstddef>
#include <cstdint>

namespace tarn {

class Render {
public:
    // One entry per place of the vehicle list.
    static constexpr int kListEntries = 104;
    // A car's score is its distance from the viewed car in metres; along the camera's
    // line of sight behind it counts a fifth, a car at its garage spot twice, and a car
    // drawn now 5 m less, so that cars behind go last and drawn cars do not flicker.
    static constexpr float kBehindFactor = 0.2f;
    static constexpr float kGarageFactor = 2.0f;
    static constexpr float kDrawnBonus = 5.0f;

    // ---- Life cycle (the game calls these) ----
    static void Init();
    // Every car counts as drawn, so that the first limited frame hides the surplus.
    static void Restart();
    static void Post();
    // Back to the state at program start (tests).
    static void Reset();

    // ---- The frame ----
    // Left Alt+F12 switches the limit; then the limit, the track scene, the capture picture
    // and the lens flare. Without a track scene nothing is drawn or written.
    static void Frame();
    // Updates drawnFlags and the cars' visibility for the current camera.
    static void LimitVisibleVehicles();
    // The colour (0..255 each) of the fade quad that VidMan::EndFrame draws over the whole
    // frame while alpha is above 0.
    static void SetScreenFade(int32_t red, int32_t green, int32_t blue, int32_t alpha);
    // The capture picture's name as the game names files: "VidCap_" and the six-digit
    // frame number in the capture folder. False, with out empty, when it does not fit.
    static bool CaptureFileName(char* out, size_t size, const char* folder, int32_t frame);

    // ---- State ----
    // Per entry of the vehicle list: 1 while that car is drawn, 0 while the limit hides it.
    static inline uint8_t drawnFlags[kListEntries] = {};
    // 1: the limit runs every frame; 0 (Alt+F12): every car is hidden.
    static inline uint8_t limitVehicles = 1;

private:
    static void ToggleLimit();
    static void WriteCapturePicture();
};

} // namespace tarn
