#pragma once
// The small map of the circuit in a corner of the screen, with one marker per car. At
// session load the track is drawn once into a square render-target texture from the AI
// waypoints (main path light grey over a black edge, pit lanes darker, the sector lines and
// the start and finish marked); each frame a window of that texture follows the viewed car,
// optionally turning with it, fades in and out, and the car markers are drawn over it.
//
// Map coordinates are world x and -z in metres. One global map.
#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class ScreenSprite;
class cubeTexture;

// The marker of one car: written each frame by the dynamics manager for the car that keeps
// it, read by the map. Made by TrackMap::CreateMarker.
struct VehicleStatusBlock {
    static constexpr int32_t kArrow = 1;
    static constexpr int32_t kCircle = 0;

    int32_t kind = -1;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float angles[3] = {0.0f, 0.0f, 0.0f}; // the map reads the second, the heading
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    int32_t layer = 0; // the race position: 1 is the leader
    float baseScale = 1.0f;
    uint8_t focus = 0;          // the car the window follows (the viewed car)
    uint8_t inPitsUnderRed = 0; // entered the pits under a red flag
    uint8_t active = 0;         // on track: takes part in the window
    uint8_t visible = 0;        // drawn
    uint8_t inWindow = 0;       // was inside the window last frame
    std::unique_ptr<ScreenSprite> sprite;

    VehicleStatusBlock();
    ~VehicleStatusBlock();

    void SetValuesA(float px, float py, float pz, int32_t racePosition)
    {
        x = px;
        y = py;
        z = pz;
        layer = racePosition;
    }
    void SetValuesB(float a, float b, float c)
    {
        angles[0] = a;
        angles[1] = b;
        angles[2] = c;
    }
    void SetValuesC(float vx, float vy, float vz)
    {
        velocity[0] = vx;
        velocity[1] = vy;
        velocity[2] = vz;
    }
    void SetInPitsUnderRed(uint8_t value) { inPitsUnderRed = value; }
    void SetFlagA(uint8_t onTrack) { active = onTrack; }
    void SetFlagB(uint8_t shown) { visible = shown; }
    void SetViewed(uint8_t viewed) { focus = viewed; }
    float Heading() const { return angles[1]; }
};

// The map's state, in the order the map keeps it (sizes in pixels unless stated).
struct TrackMapState {
    int32_t textureWidth = 0, textureHeight = 0;
    float currentX = -1.0f, currentY = -1.0f;
    float uvLeft = 0.0f, uvTop = 0.0f, uvRight = 1.0f, uvBottom = 1.0f;
    float boundsMinX = 0.0f, boundsMaxX = 0.0f, boundsMinZ = 0.0f, boundsMaxZ = 0.0f; // metres
    float screenScale = 1.0f;
    float metreScale = 1.0f; // texture pixels per metre
    float alpha = 1.0f;
    uint8_t rotating = 0;
    uint8_t shown = 0;
    uint8_t raceHighlight = 0;
    int32_t fadeState = 0; // 0 steady, 1 fading in, 2 fading out
    float fadeRate = 0.0f;
    float targetAlpha = 0.0f;
    cubeTexture* texture = nullptr;
    std::vector<VehicleStatusBlock*> markers; // circles first, arrows after
    float extentX = 0.0f, extentZ = 0.0f;     // metres
    float minWindow = 0.0f, maxWindow = 0.0f; // metres
    float windowLeft = 0.0f, windowRight = 0.0f, windowTop = 0.0f, windowBottom = 0.0f;
    uint8_t windowReady = 0;
    uint8_t textureDirty = 0;
    // Not part of the fade: the alpha a fade-in reaches (SetMaxAlpha).
    float maxAlpha = 1.0f;
    // The rotation lag and the heading it was last taken from.
    float lag = 0.0f;
    float previousHeading = 0.0f;
    // The nine frame pieces.
    std::unique_ptr<ScreenSprite> pieces[9];
};

class TrackMap {
public:
    static constexpr int kPieceCount = 9;
    static constexpr const char* kTextureName = "TrackMap";
    static constexpr const char* kArrowFile = "GameData\\Locations\\HudmapArrow.tga";
    static constexpr const char* kCircleFile = "GameData\\Locations\\HudmapCircle.tga";
    static constexpr const char* kBrushFile = "GameData\\Locations\\MapMarker.tga";
    static constexpr const char* kSectorFile = "GameData\\Locations\\TrackMapSector.tga";
    static constexpr const char* kFinishFile = "GameData\\Locations\\TrackMapFinish.tga";
    static constexpr const char* kStartFile = "GameData\\Locations\\TrackMapStart.tga";

    // Bounds, texture, first render and frame pieces from the track's waypoints; false,
    // with nothing held, when there are no waypoints or the texture or a piece cannot be
    // made.
    static bool Create();
    // Places the map at (x, y) in units of the 768-line screen.
    static void SetPosition(float x, float y);
    // The alpha a fade-in reaches.
    static void SetMaxAlpha(float a);
    static void FadeIn(float seconds);
    static bool IsShown();
    static void SetRotating(bool rotating);
    static bool IsRotating();
    // Set by the dynamics manager in race sessions: the leader's marker is highlighted.
    static void SetRaceHighlight(bool on);
    // One frame: fade, window, pieces and markers.
    static void Update(float dt);
    // Forgets the window and which cars were in it.
    static void ResetMarkers();
    // A new marker of a kind (VehicleStatusBlock::kArrow or kCircle); null without a map.
    static VehicleStatusBlock* CreateMarker(int32_t kind);
    static void RemoveMarker(VehicleStatusBlock* marker);
    static void Destroy();

    // The texture's contents were lost (device reset): draw it again at the next Update.
    static void MarkTextureDirty();
    // Draws the map texture; false (still dirty) when the brush does not load.
    static bool RenderTexture();

    static const TrackMapState& GetState();
    // Back to program start (tests).
    static void Reset();
};

} // namespace tarn
