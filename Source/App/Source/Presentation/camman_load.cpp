// CamMan's camera files (the car's onboard cameras and the track's pit cameras), the list
// of camera names and the choice of the trackside camera ahead of the car.
#include "App/Source/Presentation/camman.h"

#include <strings.h>

#include <cfloat>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/waypoint.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

// The profile's own onboard cameras are named in a buffer of this size; a path that does
// not fit is not read at all, since a cut one would name another file.
constexpr size_t kCameraPathSize = 512;
constexpr const char* kProfileCameraFile = "carviews.cam";
constexpr const char* kSharedCameraFile = "GameData\\Teams\\defviews.cam";
constexpr const char* kPitCameraFile = "pitviews.cam";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a path at its separators, "." parts dropped and ".." taking the part before it
// away; a leading separator gives a first part "/". False when a part names a drive or is
// empty between two separators (what an absolute name written after a folder looks like),
// or when ".." climbs above the start.
bool SplitPath(const std::string& path, std::vector<std::string>& parts)
{
    size_t start = 0;
    if (!path.empty() && IsSeparator(path[0])) {
        parts.push_back("/");
        start = 1;
    }
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string part = path.substr(start, end - start);
        if (part.find(':') != std::string::npos || (part.empty() && end < path.size()))
            return false;
        if (part == "..") {
            if (parts.empty() || parts.back() == "/")
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// The car's camera file comes from a ".car" file of any author: it is read only from
// inside the game-data folder, the folder that INCLUDE lines in those files are held to.
// resolved is the path with its "." and ".." parts worked out, the file that is read.
bool ResolveInsideGameData(const std::string& path, std::string& resolved)
{
    std::vector<std::string> parts, gameData;
    if (!SplitPath(path, parts) || !SplitPath(gConfig.seasonDir, gameData) || parts.size() <= gameData.size())
        return false;
    for (size_t i = 0; i < gameData.size(); ++i)
        if (strcasecmp(parts[i].c_str(), gameData[i].c_str()) != 0)
            return false;
    resolved.clear();
    for (const std::string& part : parts) {
        if (!resolved.empty() && resolved != "/")
            resolved += '/';
        resolved += part;
    }
    return true;
}

// Loads the camera file the player's vehicle entry names into the onboard manager; false
// when there is none, it lies outside the game data or it does not load.
bool LoadVehicleCameraFile(AttachedCameraManager& onboard)
{
    const VehicleInfo* vehicle = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get());
    if (!vehicle || vehicle->cameraFile.empty())
        return false;
    std::string resolved;
    if (!ResolveInsideGameData(vehicle->cameraFile, resolved)) {
        TRACE(1, "Refused camera file \"%s\" of \"%s\": outside the game data", vehicle->cameraFile.c_str(),
              vehicle->filePath.c_str());
        return false;
    }
    return onboard.Load(resolved.c_str()) == 0;
}

// The profile's "carviews.cam"; empty when the path would not fit its buffer.
std::string ProfileCameraFile()
{
    const std::string path = gPlayerFile.GetUserFolder() + kProfileCameraFile;
    if (path.size() >= kCameraPathSize) {
        TRACE(1, "Camera file \"%s\" not read: the path is too long", path.c_str());
        return std::string();
    }
    return path;
}

// The nearest trackside camera found so far, of one manager: its index and its margin,
// the amount by which the sphere holds a waypoint ahead, or lies outside the car.
struct Candidate {
    bool found = false;
    int32_t index = -1;
    float margin = FLT_MAX;
};

// The first camera of the array whose activation sphere holds q; the sphere's surface
// counts as inside here, unlike the managers' own activation.
template <class Manager>
void FindCovering(const Manager* manager, const Vec3& q, Candidate& candidate)
{
    if (!manager)
        return;
    for (int32_t i = 0; i < manager->count; ++i) {
        const auto& camera = manager->cameras[i];
        const float distanceSq = camera.GetActivationDistanceSq(q);
        if (camera.activationRadiusSq >= distanceSq) {
            candidate = Candidate{true, i, camera.activationRadiusSq - distanceSq};
            return;
        }
    }
}

// The walks along the waypoints ahead of the car, which stop at the first waypoint that
// a camera of either manager covers.
class WalkAhead {
public:
    WalkAhead() : checked_(static_cast<size_t>(AIDatabase::GetWaypointCount()), 0) {}

    // From the next waypoint after from round to from again. The walk also ends after as
    // many steps as there are waypoints, since a waypoint off the lap (the pit lane's)
    // never comes round again, and at a waypoint an earlier walk checked: every waypoint
    // after it was checked then too, and none was covered.
    bool From(const Waypoint* from, Candidate& statics, Candidate& trackings)
    {
        int steps = static_cast<int>(checked_.size());
        for (const Waypoint* w = from->next; w && w != from && steps-- > 0; w = w->next) {
            char* mark = MarkOf(w);
            if (mark && *mark)
                return false;
            if (mark)
                *mark = 1;
            FindCovering(CamMan::staticCams, w->position, statics);
            FindCovering(CamMan::trackingCams, w->position, trackings);
            if (statics.found || trackings.found)
                return true;
        }
        return false;
    }

private:
    char* MarkOf(const Waypoint* w)
    {
        const Waypoint* first = AIDatabase::GetWaypoint(0);
        if (!first || w < first || w >= first + checked_.size())
            return nullptr;
        return &checked_[static_cast<size_t>(w - first)];
    }

    std::vector<char> checked_;
};

// The camera whose sphere's surface is nearest p, by squared distance minus squared
// radius.
template <class Manager>
void FindNearestSurface(const Manager* manager, const Vec3& p, Candidate& candidate)
{
    if (!manager)
        return;
    for (int32_t i = 0; i < manager->count; ++i) {
        const auto& camera = manager->cameras[i];
        const float outside = camera.GetActivationDistanceSq(p) - camera.activationRadiusSq;
        if (outside < candidate.margin)
            candidate = Candidate{true, i, outside};
    }
}

template <class Manager>
bool IsValidIndex(const Manager* manager, int32_t index)
{
    return manager && index >= 0 && index < manager->count;
}

} // namespace

int CamMan::LoadCarCameras()
{
    if (!onboard)
        onboard = new AttachedCameraManager();
    const std::string profileFile = ProfileCameraFile();
    if (LoadVehicleCameraFile(*onboard)) {
        SelectStartingView(true);
        return 0;
    }
    if ((profileFile.empty() || onboard->Load(profileFile.c_str()) != 0) && onboard->Load(kSharedCameraFile) != 0)
        onboard->CreateDefaultCameras();
    SelectStartingView(true);
    return 0;
}

int CamMan::LoadPitCameras()
{
    if (!pitCams)
        pitCams = new AttachedCameraManager();
    // The track list names each scene from the content folder, game-data folder first.
    std::string path = VidMan::GetTrackFolder();
    if (path.empty())
        path = gConfig.seasonDir;
    else if (!IsSeparator(path.back()))
        path += '\\';
    path += kPitCameraFile;
    return pitCams->Load(path.c_str()) != 0 ? 1 : 0;
}

void CamMan::GetCameraNames(std::vector<std::string>& names)
{
    // The pit cameras are not listed: they are shown only by the pit stop.
    if (onboard)
        onboard->GetNames(names);
    if (staticCams)
        staticCams->GetNames(names);
    if (trackingCams)
        trackingCams->GetNames(names);
}

int CamMan::ChooseTracksideCamera()
{
    const int kind = GetViewKind();
    if (kind != 6 && kind != 12)
        return kind;
    const Slot* viewed = gDynMan.GetViewedSlot();
    const Vec3 car = viewed ? viewed->GetVehicle().GetPosition() : Vec3();

    Candidate statics;
    Candidate trackings;
    WalkAhead walk;
    const Waypoint* nearest = AIDatabase::TrackNearestWaypoint(car, nullptr);
    bool found = nearest && walk.From(nearest, statics, trackings);
    if (nearest && !found) {
        // Off the line the walk started on (the lap or the pit lane), the other one ahead.
        const Waypoint* other = AIDatabase::FindNearestWaypoint(car, nearest->pathId == 0 ? 1 : 0);
        found = other && walk.From(other, statics, trackings);
    }
    if (!found) {
        FindNearestSurface(staticCams, car, statics);
        FindNearestSurface(trackingCams, car, trackings);
    }

    // The smaller margin wins, a tie going to the tracking camera.
    if (trackings.margin > statics.margin) {
        if (IsValidIndex(staticCams, statics.index))
            staticCams->index = statics.index;
        return SelectView(kKindStatic, true);
    }
    if (IsValidIndex(trackingCams, trackings.index))
        trackingCams->index = trackings.index;
    if (trackingCams)
        trackingCams->Refresh();
    return SelectView(kKindTrackside, true);
}

} // namespace tarn
