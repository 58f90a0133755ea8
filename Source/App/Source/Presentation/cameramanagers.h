#pragma once
// Camera managers: each holds a set of engine cameras, knows which one is current, moves
// it every frame relative to the viewed car and applies it to the scene's main view
// "MAINVIEW". CamMan owns four of them: the onboard and pit managers (attachedcameras.h)
// and the two trackside managers here, which read the track's ".CAM" file and hand the
// view to one another as the car passes their cameras' activation spheres.
#include <cstdint>
#include <string>
#include <vector>

struct Vec3;

namespace kovCam {
class kovBaseCam;
class kovStaticCam;
class kovTrackingCam;
} // namespace kovCam

namespace tarn {

class cubeView;

class BaseCameraManager {
public:
    virtual ~BaseCameraManager() = default;

    // Reads the manager's cameras from a camera file; 0 on success.
    virtual int Load(const char* path);
    // Writes the manager's cameras to a camera file (opened first when open is set); 0
    // when at least one camera was written.
    virtual int Save(const char* path, bool open);
    // Once a frame: moves the current camera and applies it to the view.
    virtual void Update() {}
    // Makes the current camera start afresh.
    virtual void Refresh() {}
    virtual void UpdateInput() {}
    // The current camera; null when there is none.
    virtual kovCam::kovBaseCam* GetCamera() { return nullptr; }
    // Names are compared without regard to case; a null name finds nothing.
    virtual kovCam::kovBaseCam* FindByName(const char* name) = 0;
    virtual bool HasCamera(const char* name) = 0;
    virtual bool Contains(const kovCam::kovBaseCam* camera) = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    virtual int GetCount() = 0;
    virtual int GetIndex() = 0;
    virtual void SetIndex(int i) = 0;
    // Appends the cameras' names.
    virtual void GetNames(std::vector<std::string>& /*list*/) {}

    // The engine view the manager drives ("MAINVIEW"); not owned.
    cubeView* view = nullptr;
};

// The part the two trackside managers share: an array of cameras of one class read from
// the track's camera file, the current index, and how a camera is applied to the view.
template <class Camera>
class TracksideCameraManager : public BaseCameraManager {
public:
    // At most this many cameras of each kind are taken from one file.
    static constexpr int kMaxCameras = 128;

    ~TracksideCameraManager() override;

    // Takes every block of the manager's kind (the file may hold others): 0 with at least
    // one camera, else 1 and no cameras.
    int Load(const char* path) override;
    // Writes every camera's block. The old file is replaced only when every write
    // succeeded; 1 for a null path, no cameras or a failure, which leaves the old file as
    // it was.
    int Save(const char* path, bool open) override;
    void Refresh() override;
    kovCam::kovBaseCam* GetCamera() override;
    kovCam::kovBaseCam* FindByName(const char* name) override;
    bool HasCamera(const char* name) override;
    bool Contains(const kovCam::kovBaseCam* camera) override;
    void Next() override;
    void Previous() override;
    int GetCount() override { return count; }
    int GetIndex() override { return index; }
    // index = i modulo count; nothing on a manager without cameras or for a negative i.
    void SetIndex(int i) override;
    void GetNames(std::vector<std::string>& list) override;

    // Moves the current camera toward the viewed car and hands its eye, field of view,
    // clip planes and level of detail to the view. Nothing without a view or a camera at
    // the index. Also run by the other trackside manager when it hands over.
    void ApplyCurrentCamera();

    Camera* cameras = nullptr; // owned, exactly count elements
    int32_t count = 0;
    int32_t index = 0;

protected:
    // Tells the view's scene that a trackside camera shows it (onboard cleared).
    void MarkSceneTrackside();
    // The position of camera in the array, -1 when it is not one of its elements.
    int PositionOf(const kovCam::kovBaseCam* camera) const;
    // Where this manager's cameras look: the car itself or its view point.
    virtual void GetTarget(Vec3& position, Vec3& angles) = 0;
    // The block header this manager takes from a file.
    virtual const char* BlockKey() const = 0;
};

class TrackingCameraManager;

class StaticCameraManager : public TracksideCameraManager<kovCam::kovStaticCam> {
public:
    // Activation switching: a tracking camera whose sphere holds the car takes the view
    // over (the static camera still shows in that frame), another static one becomes
    // current; then the current camera is applied.
    void Update() override;
    // False for a null camera or one that is not in the array; else it becomes current
    // (and starts afresh with refresh set).
    bool SelectCamera(kovCam::kovBaseCam* camera, bool refresh);

    // The tracking manager, set when CamMan links the two; not owned.
    TrackingCameraManager* other = nullptr;

protected:
    void GetTarget(Vec3& position, Vec3& angles) override;
    const char* BlockKey() const override { return "STATICCAM"; }
};

class TrackingCameraManager : public TracksideCameraManager<kovCam::kovTrackingCam> {
public:
    // As the static manager's with the roles exchanged: a static camera whose sphere
    // holds the car takes the view over; the tracking camera still shows in that frame.
    void Update() override;
    // As the static manager's; a selected camera always starts afresh.
    bool SelectCamera(kovCam::kovBaseCam* camera, bool refresh);

    // The static manager, set when CamMan links the two; not owned.
    StaticCameraManager* other = nullptr;

protected:
    void GetTarget(Vec3& position, Vec3& angles) override;
    const char* BlockKey() const override { return "TRACKINGCAM"; }
};

// The scene's step the cameras move by: the replay's while one plays, else the game frame
// time (0 while paused).
float CameraSceneStep();

// Writes the cameras' blocks to a camera file, opened first when open is set. The text
// goes to a file of its own beside the old one, which it replaces only once every write
// succeeded; 1 for a null path, no cameras or a failure, which leaves the old file as it
// was.
int SaveCameraFile(const char* path, bool open, const std::vector<const kovCam::kovBaseCam*>& cameras);

// The track's camera file: the scene file's folder and base name with ".CAM". Only the
// file name's last extension is replaced, so a dot in a folder name stays; a file name
// without one gets ".CAM" appended.
std::string TrackCameraFileName(const char* sceneFile);

} // namespace tarn
