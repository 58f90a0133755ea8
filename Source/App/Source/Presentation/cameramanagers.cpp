#include "App/Source/Presentation/cameramanagers.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "App/Source/Dynamics/PModel/Vec3d.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/Matrix33.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

constexpr float kManagersPi = std::numbers::pi_v<float>;

// The viewed car, null before the field exists.
Vehicle* CameramanagersViewedVehicle()
{
    Slot* slot = gDynMan.GetViewedSlot();
    return slot ? &slot->GetVehicle() : nullptr;
}

// Activation is left alone while the manual camera mode places the camera by hand, and
// while a temporary view is held.
bool ActivationSwitchingAllowed() { return CamMan::edit.mode != 1 && !CamMan::holdTemporaryView; }

Vec3 ViewedCarPosition()
{
    const Vehicle* car = CameramanagersViewedVehicle();
    if (!car)
        return Vec3();
    const float* p = car->GetGraphics().position;
    return Vec3(p[0], p[1], p[2]);
}

// The view of the current track scene named "MAINVIEW", null without one.
cubeView* FindMainView()
{
    cubeScene* scene = gVidMan.GetTrackScene();
    return scene ? scene->FindView("MAINVIEW") : nullptr;
}

// Saving: the new text goes to a file of its own beside the old one, which it replaces
// only once every write succeeded, so a failed save never costs the player the cameras
// saved before.
std::string TemporaryNameFor(const char* path) { return std::string(path) + ".tmp"; }

void RemoveFile(const std::string& name)
{
    std::string local;
    if (VfsGetLocalPath(name.c_str(), local))
        ::unlink(local.c_str());
}

// An existing file is made writable for its owner, so that a file the player or an
// installer marked read-only is still saved over.
void MakeWritable(const char* path)
{
    std::string local;
    struct stat info;
    if (VfsGetLocalPath(path, local) && ::stat(local.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::chmod(local.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

} // namespace

float CameraSceneStep()
{
    if (ReplayManager::IsPlaybackState())
        return std::fabs(ReplayManager::GetElapsedTime());
    return static_cast<float>(gVidMan.GetFrameTimeStep());
}

int SaveCameraFile(const char* path, bool open, const std::vector<const kovCam::kovBaseCam*>& cameras)
{
    if (!path || cameras.empty())
        return 1;
    MakeWritable(path);
    if (!open)
        return 1;
    const std::string temporary = TemporaryNameFor(path);
    KovUtility::BlowFishFile file;
    if (!file.OpenWrite(temporary.c_str(), KovUtility::SmartFile::kPlain, true)) {
        RemoveFile(temporary);
        TRACE(1, "Cameras not saved: \"%s\" cannot be written", temporary.c_str());
        return 1;
    }
    for (const kovCam::kovBaseCam* camera : cameras)
        camera->Write(file, 0);
    if (!file.Close() || !VfsCopyOrMove(temporary.c_str(), path, true)) {
        RemoveFile(temporary);
        TRACE(1, "Cameras not saved: \"%s\" could not be replaced", path);
        return 1;
    }
    return 0;
}

int BaseCameraManager::Load(const char*) { return 0; }
int BaseCameraManager::Save(const char*, bool) { return 1; }

// ---- The trackside managers ----

template <class Camera>
TracksideCameraManager<Camera>::~TracksideCameraManager()
{
    delete[] cameras;
}

template <class Camera>
int TracksideCameraManager<Camera>::Load(const char* path)
{
    if (cubeView* found = FindMainView())
        view = found;
    KovUtility::BlowFishFile file;
    if (!path || !file.OpenRead(path, true))
        return 1;
    // Each block is read by a camera of its own and copied into the array at the end,
    // which then holds exactly the cameras the file gave.
    std::vector<std::unique_ptr<Camera>> read;
    LineParser parser;
    char line[LineParser::kLineSize];
    while (file.ReadLine(line, sizeof(line))) {
        parser.SetLine(line);
        if (parser.ClassifyLine() != LineParser::kLineContent)
            continue;
        char name[LineParser::kLineSize] = {};
        if (!parser.ReadStrings(BlockKey(), name, sizeof(name)))
            continue;
        if (static_cast<int>(read.size()) >= kMaxCameras)
            continue; // the block's own lines are skipped as lines of no interest
        auto camera = std::make_unique<Camera>();
        camera->Read(file, name);
        read.push_back(std::move(camera));
    }
    file.Close();

    delete[] cameras;
    cameras = nullptr;
    count = 0;
    index = 0;
    if (read.empty())
        return 1;
    cameras = new Camera[read.size()];
    for (size_t i = 0; i < read.size(); ++i)
        cameras[i] = *read[i];
    count = static_cast<int32_t>(read.size());
    return 0;
}

template <class Camera>
int TracksideCameraManager<Camera>::Save(const char* path, bool open)
{
    std::vector<const kovCam::kovBaseCam*> blocks;
    for (int32_t i = 0; i < count; ++i)
        blocks.push_back(&cameras[i]);
    return SaveCameraFile(path, open, blocks);
}

template <class Camera>
void TracksideCameraManager<Camera>::Refresh()
{
    if (kovCam::kovBaseCam* camera = GetCamera())
        camera->Reset();
}

template <class Camera>
kovCam::kovBaseCam* TracksideCameraManager<Camera>::GetCamera()
{
    return index >= 0 && index < count ? &cameras[index] : nullptr;
}

template <class Camera>
kovCam::kovBaseCam* TracksideCameraManager<Camera>::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (strcasecmp(cameras[i].name.CStr(), name) == 0)
            return &cameras[i];
    return nullptr;
}

template <class Camera>
bool TracksideCameraManager<Camera>::HasCamera(const char* name)
{
    return name && FindByName(name);
}

template <class Camera>
bool TracksideCameraManager<Camera>::Contains(const kovCam::kovBaseCam* camera)
{
    return PositionOf(camera) >= 0;
}

template <class Camera>
int TracksideCameraManager<Camera>::PositionOf(const kovCam::kovBaseCam* camera) const
{
    for (int32_t i = 0; i < count; ++i)
        if (camera == &cameras[i])
            return i;
    return -1;
}

template <class Camera>
void TracksideCameraManager<Camera>::Next()
{
    index = index + 1 >= count ? 0 : index + 1;
}

template <class Camera>
void TracksideCameraManager<Camera>::Previous()
{
    index = index - 1 < 0 ? count - 1 : index - 1;
}

template <class Camera>
void TracksideCameraManager<Camera>::SetIndex(int i)
{
    // A track without a camera file leaves the manager empty: there is nothing to select.
    if (count <= 0 || i < 0)
        return;
    index = i % count;
}

template <class Camera>
void TracksideCameraManager<Camera>::GetNames(std::vector<std::string>& list)
{
    for (int32_t i = 0; i < count; ++i)
        list.emplace_back(cameras[i].name.CStr());
}

template <class Camera>
void TracksideCameraManager<Camera>::MarkSceneTrackside()
{
    if (view && view->scene)
        view->scene->SetCameraClass(kSceneTracksideCamera);
}

template <class Camera>
void TracksideCameraManager<Camera>::ApplyCurrentCamera()
{
    kovCam::kovBaseCam* camera = GetCamera();
    if (!view || !camera)
        return;
    Vec3 targetPosition;
    Vec3 targetAngles;
    Vec3 targetVelocity;
    GetTarget(targetPosition, targetAngles);
    if (const Vehicle* car = CameramanagersViewedVehicle())
        targetVelocity = car->GetVelocity();
    camera->Update(targetPosition, targetAngles, targetVelocity, static_cast<float>(gVidMan.GetInputTimeStep()),
                   CameraSceneStep());

    const Vec3 eye = camera->position;
    Vec3 angles = camera->orientation;
    // Values far out in a camera file (a path of points near the float range) can still
    // overflow on the way; the view keeps its last pose rather than take them.
    if (!IsFinite(eye) || !IsFinite(angles))
        return;
    if (CamMan::mouseLook) {
        Matrix33 m = Matrix33FromEuler(Vec3(angles.x, kManagersPi - angles.y, angles.z));
        Vec3 turned(angles.x, kManagersPi - angles.y, angles.z);
        if (CamMan::lookYaw != 0.0f)
            m.RotateLocalY(CamMan::lookYaw, turned);
        if (CamMan::lookPitch != 0.0f)
            m.RotateLocalX(CamMan::lookPitch, turned);
        angles = Vec3(turned.x, kManagersPi - turned.y, turned.z);
    }
    view->SetPoseOffset(eye.x, eye.y, eye.z, angles.x, angles.y, angles.z);
    float fovY = 0.0f;
    camera->GetFov(nullptr, &fovY);
    view->SetVerticalFOV(fovY * kDegreeFactor);
    float nearClip = 0.0f;
    float farClip = 0.0f;
    camera->GetClipPlanes(&nearClip, &farClip);
    view->SetClipPlanes(nearClip, farClip);
    view->SetDistanceScale(camera->lodMultiplier);
}

template class TracksideCameraManager<kovCam::kovStaticCam>;
template class TracksideCameraManager<kovCam::kovTrackingCam>;

void StaticCameraManager::Update()
{
    UpdateInput();
    MarkSceneTrackside();
    if (ActivationSwitchingAllowed()) {
        const Vec3 car = ViewedCarPosition();
        const float point[3] = {car.x, car.y, car.z};
        const CamMan::Activation found = CamMan::ChooseByActivation(point);
        if (found.found && found.tracking && other) {
            CamMan::activeManager = other;
            if (found.index >= 0 && found.index < other->count) {
                other->index = found.index;
                other->Refresh();
            }
            other->ApplyCurrentCamera();
        } else if (found.found && !found.tracking && found.index != index) {
            if (found.index >= 0 && found.index < count)
                index = found.index;
            Refresh();
        }
    }
    // In the frame of a hand-over the view still shows this manager's camera.
    ApplyCurrentCamera();
}

bool StaticCameraManager::SelectCamera(kovCam::kovBaseCam* camera, bool refresh)
{
    const int position = PositionOf(camera);
    if (!camera || position < 0)
        return false;
    index = position;
    if (refresh)
        Refresh();
    return true;
}

void StaticCameraManager::GetTarget(Vec3& position, Vec3& angles)
{
    position = Vec3();
    angles = Vec3();
    if (const Vehicle* car = CameramanagersViewedVehicle()) {
        const VehGraphics& graphics = car->GetGraphics();
        position = Vec3(graphics.position[0], graphics.position[1], graphics.position[2]);
        angles = Vec3(graphics.angles[0], graphics.angles[1], graphics.angles[2]);
    }
}

void TrackingCameraManager::Update()
{
    MarkSceneTrackside();
    UpdateInput();
    if (ActivationSwitchingAllowed()) {
        const Vec3 car = ViewedCarPosition();
        const float point[3] = {car.x, car.y, car.z};
        const CamMan::Activation found = CamMan::ChooseByActivation(point);
        if (found.found && found.tracking && found.index != index) {
            if (found.index >= 0 && found.index < count)
                index = found.index;
            Refresh();
            Refresh();
        } else if (found.found && !found.tracking && other) {
            CamMan::activeManager = other;
            if (found.index >= 0 && found.index < other->count)
                other->index = found.index;
            other->ApplyCurrentCamera();
        }
    }
    // In the frame of a hand-over the view still shows this manager's camera.
    ApplyCurrentCamera();
}

bool TrackingCameraManager::SelectCamera(kovCam::kovBaseCam* camera, bool refresh)
{
    const int position = PositionOf(camera);
    if (!camera || position < 0)
        return false;
    index = position;
    Refresh();
    if (refresh)
        Refresh();
    return true;
}

void TrackingCameraManager::GetTarget(Vec3& position, Vec3& angles)
{
    position = Vec3();
    angles = Vec3();
    if (const Vehicle* car = CameramanagersViewedVehicle()) {
        float point[3];
        const float* carAngles = car->GetGraphics().GetViewPoint(point);
        position = Vec3(point[0], point[1], point[2]);
        angles = Vec3(carAngles[0], carAngles[1], carAngles[2]);
    }
}

std::string TrackCameraFileName(const char* sceneFile)
{
    if (!sceneFile)
        return std::string();
    const std::string path(sceneFile);
    const size_t folderEnd = path.find_last_of("\\/");
    const size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
    std::string name = path.substr(nameStart);
    // A name that starts with its only dot is all name, no extension.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return path.substr(0, nameStart) + name + ".CAM";
}

// ---- CamMan's part in the trackside cameras ----

namespace {

// Creates the manager when missing and loads the track's camera file into it.
template <class Manager>
void LoadTracksideManager(Manager*& manager)
{
    if (!manager)
        manager = new Manager();
    const int track = RaceSetup::GetCurrentTrackIndex();
    if (track < 0 || track >= RaceSetup::GetTrackCount())
        return;
    const std::string file = TrackCameraFileName(RaceSetup::GetTrackPath(track).c_str());
    manager->Load(file.c_str());
}

} // namespace

int CamMan::LoadStaticCameras()
{
    LoadTracksideManager(staticCams);
    return 0;
}

int CamMan::LoadTrackingCameras()
{
    LoadTracksideManager(trackingCams);
    return 0;
}

CamMan::Activation CamMan::ChooseByActivation(const float point[3])
{
    const Vec3 p(point[0], point[1], point[2]);
    Activation result;
    // A car exactly on a sphere is outside it.
    if (trackingCams) {
        for (int32_t i = 0; i < trackingCams->count; ++i) {
            const kovCam::kovTrackingCam& camera = trackingCams->cameras[i];
            if (camera.activationRadiusSq > camera.GetActivationDistanceSq(p))
                return Activation{true, true, i};
        }
    }
    if (staticCams) {
        for (int32_t i = 0; i < staticCams->count; ++i) {
            const kovCam::kovStaticCam& camera = staticCams->cameras[i];
            if (camera.activationRadiusSq > camera.GetActivationDistanceSq(p))
                return Activation{true, false, i};
        }
    }
    return result;
}

} // namespace tarn
