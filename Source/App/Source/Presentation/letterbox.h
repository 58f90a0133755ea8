#pragma once
// The black bars of a cinema picture over the race view.

namespace tarn {

// One global: an amount between 0 (no bars) and 1 (full bars, each 0.18 of the display's
// height) that slides toward its target at a rate. Instant replays and cinematic moments
// show and hide it; with the player's "Letterbox Mode" on it is shown for the whole
// session and draws its bars itself. Otherwise the HUD and the overlay pages read its size
// and keep their texts out of the bars.
class Letterbox {
public:
    // The bars come in over seconds (at once for 0 or less).
    static void Show(float seconds);
    // The bars go over seconds, at once for 0 or less. Nothing while "Letterbox Mode" is
    // on: its bars stay for the session.
    static void Hide(float seconds);
    // The height of one bar as a fraction of the display's height.
    static float GetBarFraction();
    // The same, under the name the HUD reads it by.
    static float GetHeight() { return GetBarFraction(); }
    // Once per frame, with the real frame time: draws the bars (in "Letterbox Mode"), tells
    // the overlay pages to lay themselves out again, and slides the amount.
    static void Update();
    // Back to the state at program start.
    static void Reset();

    static inline float current = 0.0f;
    static inline float target = 0.0f;
    static inline float rate = 1.0f; // change of current per second
    // The display's size in pixels, set by CamMan::Restart.
    static inline float width = 0.0f;
    static inline float height = 0.0f;
    static inline bool sizeKnown = false;
    // The bars were shown to the overlay pages, which must lay out again once they go.
    static inline bool barsDrawn = false;
};

} // namespace tarn
