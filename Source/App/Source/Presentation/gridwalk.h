#pragma once
// The grid walk: before a race start the television camera glides down the starting grid
// along a curve laid through its middle, from the pole position backwards, pausing two
// seconds at each car while the grid-walk overlay names it, then holds three seconds. A
// cinematic script's "GRIDWALK" event runs it; while it runs its camera overrides the
// camera manager's.
#include <cstdint>
#include <memory>

namespace kovCam {
class kovBaseCam;
class kovTrackingCam;
} // namespace kovCam

namespace tarn {

class GridWalk {
public:
    enum State : int32_t { kStart = 0, kWalking = 4, kClosing = 5 };
    // Grid spots the path is laid through (two more than the points between them).
    static constexpr int kPathPoints = 109;

    GridWalk();
    ~GridWalk();
    GridWalk(const GridWalk&) = delete;
    GridWalk& operator=(const GridWalk&) = delete;

    // Once a frame: 1 once the closing pause is over (at once when the walk could not
    // start), else 0.
    int Update();
    // 0, or 1 when the camera could not be built.
    int Start();
    // Gives the view back and ends the walk's music; once per walk.
    void Finish();
    // Destroys the camera; every field back to its first value.
    void Reset();
    int CreateCamera();
    // Lays the camera's path through the grid: 0, or 1 for a path that cannot be made.
    int BuildPath();
    // Moves the camera toward the next point; without smooth it only turns.
    void UpdateCamera(bool smooth);

    bool running = false;
    bool firstCameraUpdate = true;
    bool finished = false;
    int32_t state = kStart;
    kovCam::kovBaseCam* savedCamera = nullptr;
    std::unique_ptr<kovCam::kovTrackingCam> camera; // "GRIDWALK_CAM"
    float maxFov = 90.0f;   // degrees, horizontal
    int32_t gridPosition = -1;
    int32_t carIndex = 0;   // slot of the car at gridPosition
    float timer = 2.0f;     // seconds left of the closing pause
    float elapsed = 0.0f;
    int32_t targetPoint = 0;
    float maxSpeed = 3.25f; // units per second along the path
    float carTimer = 0.0f;  // seconds left at the current car
};

} // namespace tarn
