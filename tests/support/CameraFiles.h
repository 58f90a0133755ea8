#pragma once
// The text of camera files as the camera tests write them: onboard "LOCALCAM" blocks and
// the trackside blocks of a track's ".CAM" file, and a short stretch of track for the
// car the cameras follow, on the racing line or in the pit lane.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Vec3.h"

namespace testing_support {

// One "LOCALCAM" block; body holds the key lines.
inline std::string LocalCam(const std::string& name, const std::string& body = "")
{
    return "LocalCam=" + name + "\n{\n" + body + "}\n";
}

// The five standard onboard blocks, each with a field of view of its own so that places
// can be told apart by it, and a chase camera with room to move its radius.
inline std::string StandardLocalCams()
{
    return LocalCam("NOSECAM", "  Fov=(70, 50)\n  PositionOffset=(0, 0.5, -1.5)\n  OrientationRate=(10, 10, 10)\n") +
           LocalCam("COCKPIT", "  Fov=(65, 51)\n  OrientationRate=(20, 20, 20)\n") +
           LocalCam("TVCOCKPIT", "  Fov=(65, 52)\n  OrientationRate=(10, 10, 10)\n") +
           LocalCam("SWINGMAN", "  Fov=(60, 53)\n  OrientationOffset=(-0.2, 0, 0)\n  Radius=(6)\n"
                                "  RadiusLimits=(3.5, 10)\n  OrientationRate=(4, 3, 0)\n") +
           LocalCam("ACTIONCAM", "  Fov=(70, 54)\n  OrientationRate=(10, 10, 10)\n");
}

// A trackside block of the given kind ("StaticCam" or "TrackingCam") with its camera at
// position (stored negated, as the files do) and an activation sphere; the other keys
// keep their defaults.
inline std::string TracksideCam(const char* kind, const std::string& name, const Vec3& activation, float radius,
                                const Vec3& position = Vec3(), const std::string& extra = "")
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%s=%s\n{\n  Position=(%g, %g, %g)\n  Fov=(60, 45)\n  ClipPlanes=(0.5, 800)\n"
                  "  ActivationLocation=(%g, %g, %g)\n  ActivationRadius=(%g)\n%s}\n",
                  kind, name.c_str(), -position.x, -position.y, -position.z, -activation.x, -activation.y,
                  -activation.z, radius, extra.c_str());
    return text;
}

inline std::string StaticCam(const std::string& name, const Vec3& activation, float radius,
                             const Vec3& position = Vec3())
{
    return TracksideCam("StaticCam", name, activation, radius, position);
}

inline std::string TrackingCam(const std::string& name, const Vec3& activation, float radius,
                               const Vec3& position = Vec3())
{
    return TracksideCam("TrackingCam", name, activation, radius, position);
}

// Lays a three-waypoint loop along x, on the racing line or in the pit lane, and puts
// the car on its first stretch.
inline void PlaceOnShortLoop(tarn::Vehicle& car, bool inPitLane)
{
    using namespace tarn;
    Waypoint* points = AIDatabase::AllocateWaypoints(3);
    for (int i = 0; i < 3; ++i) {
        points[i].position = Vec3(10.0f * static_cast<float>(i), 0.0f, 0.0f);
        points[i].pathId = inPitLane ? 1 : 0;
        points[i].next = &points[(i + 1) % 3];
        points[i].previous = &points[(i + 2) % 3];
    }
    car.SetPose(Vec3(0.5f, 0.0f, 0.0f), Vec3());
    car.GetNearestWaypoint();
    ASSERT_EQ(car.IsOnPitLane(), inPitLane);
}

} // namespace testing_support
