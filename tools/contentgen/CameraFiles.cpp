// The camera files: the track's ".CAM" file with its trackside cameras round the lap, the
// track's "pitviews.cam", the shared "defviews.cam" and the car model's own camera file,
// each in the camera block text of the program's readers.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Content.h"

namespace contentgen {

namespace {

// Trackside cameras see far down the track; onboard cameras start close to the eye.
constexpr double kTracksideNear = 1.0;
constexpr double kOnboardNear = 0.1;
constexpr double kFarClip = 1500.0;
constexpr double kTracksideFov[2] = {50.0, 38.0};
// flags1: the tracking cameras zoom with distance; the one on a path paces itself by the
// car's speed and starts at the path's end nearer the car.
constexpr int kAutoZoom = 1;
constexpr int kPaceFollowsTarget = 2;
constexpr double kTrackingRate = 2.5;
// The readers keep at most 20 control points of a path and build one from 4.
constexpr int kMinPathPoints = 4;
constexpr int kMaxPathPoints = 20;
// The five onboard cameras every onboard camera file holds, in the order they are written.
constexpr const char* kStandardOnboard[] = {"NOSECAM", "COCKPIT", "TVCOCKPIT", "SWINGMAN", "ACTIONCAM"};

std::string F(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

std::string Triple(double a, double b, double c)
{
    char text[200];
    std::snprintf(text, sizeof(text), "(%f, %f, %f)", a, b, c);
    return text;
}

std::string Pair(double a, double b)
{
    char text[140];
    std::snprintf(text, sizeof(text), "(%f, %f)", a, b);
    return text;
}

// The lines every camera block shares after its position and orientation.
void CommonLines(std::string& text, const double fov[2], double nearClip)
{
    text += "  Fov=" + Pair(fov[0], fov[1]) + "\n";
    text += "  Clear=TRUE\n";
    text += "  Color=(0, 0, 0)\n";
    text += "  ClipPlanes=" + Pair(nearClip, kFarClip) + "\n";
    text += "  LODMultiplier=(1.000000)\n";
    text += "  Size=(1.000000, 1.000000)\n";
    text += "  Center=(0.500000, 0.500000)\n";
    text += "  MipmapLODBias=(0.000000)\n";
}

void FlagLines(std::string& text, int flags1)
{
    text += "  Flags1=(" + std::to_string(flags1) + ")\n";
    text += "  Flags2=(0)\n";
}

// The camera files store positions negated: the world point is minus the stored one.
// (0.0 - v keeps a zero positive, so that it is written without a sign.)
std::string Negated(const Point& p) { return Triple(0.0 - p.x, 0.0 - p.y, 0.0 - p.z); }

// The angles of an eye at from looking at to, as the tracking cameras aim.
Point AnglesToward(const Point& from, const Point& to)
{
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length == 0.0)
        return {};
    const double pi = std::acos(-1.0);
    const double yaw = dx == 0.0 && dz == 0.0 ? 0.0 : pi - std::atan2(-dx, -dz);
    return {std::asin(dy / length), yaw, 0.0};
}

// One onboard camera of the description: name, pivot (3), angle offset (3), radius,
// radius limits (2), follow rates (3), field of view (2).
std::string LocalBlock(const Statement& s)
{
    std::string text = "LocalCam=" + s.Text(0) + "\n{\n";
    const double fov[2] = {s.Number(13), s.Number(14)};
    CommonLines(text, fov, kOnboardNear);
    FlagLines(text, 0);
    text += "  RadiusLimits=" + Pair(s.Number(8), s.Number(9)) + "\n";
    text += "  OrientationRate=" + Triple(s.Number(10), s.Number(11), s.Number(12)) + "\n";
    text += "  PositionOffset=" + Triple(s.Number(1), s.Number(2), s.Number(3)) + "\n";
    text += "  OrientationOffset=" + Triple(s.Number(4), s.Number(5), s.Number(6)) + "\n";
    text += "  Radius=(" + F(s.Number(7)) + ")\n";
    text += "}\n";
    return text;
}

std::string OnboardFile(const Description& description, const std::vector<const Statement*>& extras)
{
    const Section& cameras = description.Get("cameras");
    std::string text;
    for (const char* name : kStandardOnboard) {
        const Statement* found = nullptr;
        for (const Statement* s : cameras.All("onboard"))
            if (s->Text(0) == name)
                found = s;
        if (!found)
            description.Fail(cameras.line, std::string("[cameras] needs the onboard camera \"") + name + "\"");
        text += LocalBlock(*found);
    }
    for (const Statement* s : extras)
        text += LocalBlock(*s);
    return text;
}

std::string PitViewsFile(const Description& description)
{
    const std::vector<const Statement*> views = description.Get("cameras").All("pitview");
    for (const Statement* s : views)
        for (const char* name : kStandardOnboard)
            if (s->Text(0) == name)
                description.Fail(s->line, "a pit-side camera needs a name of its own, not \"" + s->Text(0) + "\"");
    std::string text;
    for (const Statement* s : views)
        text += LocalBlock(*s);
    return text;
}

// The trackside cameras: one every "spacing" metres of lap distance from the finish line,
// standing "stand" metres to the left of the centre line (the pit lane lies to the right)
// at "height" above it, and taking over while the car is within "radius" of the centre
// line's point. The kinds alternate, a tracking camera first. The first one travels on a
// movement path beside the start straight.
std::string TracksideFile(const Description& description, const Circuit& circuit)
{
    const Section& cameras = description.Get("cameras");
    const Statement& trackside = cameras.Get("trackside");
    const double spacing = trackside.Number(0);
    const double radius = trackside.Number(1);
    const double stand = trackside.Number(2);
    const double height = trackside.Number(3);
    if (spacing <= 0.0 || radius <= 0.5 * spacing)
        description.Fail(trackside.line, "trackside cameras need a spacing above 0 and a radius above half of it, "
                                         "so that their spheres overlap along the lap");
    const Statement& path = cameras.Get("path");
    const double pathFrom = path.Number(0);
    const double pathTo = path.Number(1);
    const int pathPoints = path.Integer(2);
    const double pathRate = path.Number(3);
    if (pathPoints < kMinPathPoints || pathPoints > kMaxPathPoints || pathTo <= pathFrom)
        description.Fail(path.line, "a movement path runs forward through " + std::to_string(kMinPathPoints) + " to " +
                                        std::to_string(kMaxPathPoints) + " points");

    // The eye of a camera beside lap distance d.
    const auto eyeAt = [&](double d) {
        const LinePoint line = circuit.At(d);
        const Point left = LeftOf(line.direction);
        return Point{line.position.x + left.x * stand, line.position.y + height, line.position.z + left.z * stand};
    };

    const int count = static_cast<int>(std::ceil(circuit.lapLength / spacing));
    std::string text;
    for (int k = 0; k < count; ++k) {
        const double d = spacing * k;
        const LinePoint line = circuit.At(d);
        const Point eye = eyeAt(d);
        const Point angles = AnglesToward(eye, line.position);
        const bool tracking = k % 2 == 0;
        char name[32];
        std::snprintf(name, sizeof(name), "%s%02d", tracking ? "TRACK" : "STAND", k);
        text += std::string(tracking ? "TrackingCam=" : "StaticCam=") + name + "\n{\n";
        text += "  Position=" + Negated(eye) + "\n";
        text += "  Orientation=" + Triple(angles.x, angles.y, angles.z) + "\n";
        CommonLines(text, kTracksideFov, kTracksideNear);
        const bool onPath = k == 0;
        FlagLines(text, tracking ? (onPath ? kPaceFollowsTarget : kAutoZoom) : 0);
        text += "  ActivationLocation=" + Negated(line.position) + "\n";
        text += "  ActivationRadius=(" + F(radius) + ")\n";
        if (tracking) {
            text += "  TrackingRate=(" + F(kTrackingRate) + ")\n";
            text += "  MovementRate=(" + F(onPath ? pathRate : 0.0) + ")\n";
            text += "  ShakeRate=(0.000000)\n";
            text += "  ShakeMagnitude=(0.000000)\n";
        }
        if (onPath) {
            text += "  MovementPath\n  {\n";
            for (int i = 0; i < pathPoints; ++i)
                text += "    ControlPoint=" + Negated(eyeAt(pathFrom + (pathTo - pathFrom) * i / (pathPoints - 1))) +
                        "\n";
            text += "  }\n";
        }
        text += "}\n";
    }
    return text;
}

} // namespace

std::string CarCameraFileName(const Description& description)
{
    return description.Get("car").Get("cameras").Text(0);
}

void AddCameraFiles(const Description& description, const Circuit& circuit, ContentFiles& files)
{
    const Section& cameras = description.Get("cameras");
    const std::string track = TrackFolder(description);
    files[track + description.Get("race").Get("id").Text(0) + ".CAM"] = TracksideFile(description, circuit);
    files[track + "pitviews.cam"] = PitViewsFile(description);
    files["GameData/Teams/defviews.cam"] = OnboardFile(description, cameras.All("extra"));
    files[TeamFolder(description) + CarCameraFileName(description)] = OnboardFile(description, {});
}

} // namespace contentgen
