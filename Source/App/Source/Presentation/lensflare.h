#pragma once
// The sun's lens flare: a row of screen sprites along the line from the sun's screen
// position through the screen centre. Its brightness follows how much of the sun is
// really visible, measured with two occlusion queries on a small cross drawn at the sun
// during the scene passes, smoothed over six frames and faded near the horizon. The
// elements come from the "[LENSFLARE]" section of the track's effects file; the weather
// gives the sun's direction and the intensity every frame; the render manager draws the
// flare after the scene.

#include <cstdint>
#include <vector>

class LineParser;

namespace tarn {

class cubePolygon;
class cubeTexture;
class cubeView;

// One sprite of the flare.
struct LensFlareElement {
    cubePolygon* polygon = nullptr;
    int32_t texture = -1; // index into the texture names; -1 none
    float scale = 1.0f;
    float position = 0.0f; // 0 at the sun, 1 at the screen centre
    float opacity = 1.0f;
    int32_t additive = 0;
};

class LensFlare {
public:
    static constexpr int kMaxElements = 16;
    static constexpr int kNameSize = 64; // with terminator
    static constexpr int kRingSize = 6;

    using Element = LensFlareElement;
    // One screen square to draw: corners in pixels, texture coordinates, alpha 0..255.
    struct Piece {
        float left, top, right, bottom;
        float u0, v0, u1, v1;
        float alpha;
    };
    struct Rect {
        float left, top, right, bottom;
    };

    // Every element at its defaults, no textures, not ready (program start and tests).
    static void Reset();
    // One key line of the effects file's "[LENSFLARE]" section.
    static void AddElement(LineParser& line);
    // The index of a texture name, added when new; -1 when the table is full.
    static int AddTextureName(const char* name);
    static bool LoadElementTexture(int index);
    static void Init();
    static void Post();
    // The sun's direction (normalised), from the weather update before the scene.
    static void SetSunDirection(const float direction[3]);
    // Called after each scene pass: passes 3 and 5 measure with queries 0 and 1.
    static void OnPass(int pass, cubeView* view);
    static float MeasureVisibility(int query, cubeView* view);
    static void Render();

    // ---- Steps, for the frame and for tests ----
    // The visibility of a query's result: a delivered count against the largest seen, or
    // the last visibility decayed when none came.
    static float VisibilityOf(int query, bool delivered, uint32_t samples);
    static float HorizonFactor();
    static void RecordSample(int query, float visibility);
    // The smaller of the two rings' averages.
    static float RingVisibility();
    // The pieces of an element at the point P with that size and alpha, clipped to the
    // viewport and kept off the mirror area when there is one.
    static void LayoutElement(float px, float py, float size, float alpha, const Rect& viewport, const Rect* mirror,
                              std::vector<Piece>& out);
    static void ResetRings();

    static inline bool ready = false;
    static inline char textureNames[kMaxElements][kNameSize] = {};
    static inline cubeTexture* textures[kMaxElements] = {};
    static inline int32_t textureCount = 0;
    static inline Element elements[kMaxElements];
    static inline int32_t elementCount = 0;
    static inline float screenScale = 1.0f;
    static inline int32_t viewWidth = 0, viewHeight = 0, viewLeft = 0, viewTop = 0;
    static inline cubeView* lastView = nullptr;
    static inline float sunVector[3] = {};
    static inline float sunScreen[3] = {};
    static inline float screenCentre[2] = {};
    static inline uint32_t maxPixels = 20;
    static inline float horizonMaxHeight = 91.3f;
    static inline float horizonMinHeight = 71.0f;
    static inline float horizonRadius = 657.0f;
    static inline float sunHeight = 0.0f;
    static inline float samples[2][kRingSize] = {};
    static inline int32_t cursors[2] = {};
    static inline float intensity = 0.0f;
    // The last visibility of each query (0..0.4), and the onboard look-back state the
    // rings belong to.
    static inline float lastVisibility[2] = {};
    static inline bool lookBackState = false;
    // Pixels the last Render drew (tests and the developer overlay).
    static inline std::vector<Piece> drawnPieces;
};

} // namespace tarn
