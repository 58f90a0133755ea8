// The head tracker over the platform's head-tracking client: the start-up sequence, the
// pose with its stalled-tracker rule and the player's twelve limits.
#include <cmath>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "Platform/HeadTracking/HeadTracking.h"

namespace tarn {

namespace {

namespace ht = plat::headtrack;

constexpr float kPi = 3.14159265358979f;
// Raw angle units per degree (16383 raw units are 180 degrees), and raw position units
// per full offset.
constexpr float kRawPerDegree = 91.0167f;
constexpr float kRawPerOffset = 16383.0f;

struct TrackerState {
    bool active = false;
    uint16_t signature = 0;
    int sameSignatureReads = 0;
    int recenters = 0;
};
TrackerState gTracker;

// A value from outside the program that is not a number counts as 0, so that the camera
// never receives one.
float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

// Below the lower limit the lower limit, else above the upper the upper.
float Clamp(float value, float lower, float upper)
{
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

} // namespace

bool HeadTracker::Init(plat::WindowHandle window)
{
    gTracker.active = false;
    gTracker.signature = 0;
    gTracker.sameSignatureReads = 0;
    // The client is whatever the platform's back end is: nothing is loaded from a folder
    // that a setting names.
    if (ht::LocateClient() != 0)
        return false;
    uint16_t version = 0;
    if (ht::RegisterWindow(window) != 0 || ht::RegisterProgramProfile(kProgramProfile) != 0 ||
        ht::QueryVersion(&version) != 0 || ht::RequestData(kRequestedData) != 0 || ht::StartDataTransmission() != 0)
        return false;
    gTracker.active = true;
    return true;
}

void HeadTracker::Shutdown()
{
    if (!gTracker.active)
        return;
    ht::StopDataTransmission();
    ht::UnregisterWindow();
    gTracker.active = false;
}

void HeadTracker::Recenter()
{
    ++gTracker.recenters;
    if (gTracker.active)
        ht::Recenter();
}

bool HeadTracker::GetPose(float angles[3], float offsets[3])
{
    if (!gTracker.active || !angles || !offsets)
        return false;
    ht::Data data;
    if (ht::GetData(&data) != 0 || data.status != 0)
        return false;
    if (data.frameSignature == gTracker.signature) {
        // A tracker that stopped updating takes the view back to its centre.
        if (++gTracker.sameSignatureReads > kStalledReads) {
            for (int k = 0; k < 3; ++k)
                angles[k] = offsets[k] = 0.0f;
            return true;
        }
    } else {
        gTracker.signature = data.frameSignature;
        gTracker.sameSignatureReads = 0;
    }
    float pitch = Finite(data.pitch), yaw = Finite(data.yaw), roll = Finite(data.roll);
    float x = Finite(data.x), y = Finite(data.y), z = Finite(data.z);
    if (pitch == 0.0f && yaw == 0.0f && roll == 0.0f && x == 0.0f && y == 0.0f && z == 0.0f) {
        for (int k = 0; k < 3; ++k)
            angles[k] = offsets[k] = 0.0f;
        return true;
    }
    const float toRadians = kPi / 180.0f / kRawPerDegree;
    pitch = -pitch * toRadians;
    yaw = -yaw * toRadians;
    roll = roll * toRadians;
    x /= kRawPerOffset;
    y /= kRawPerOffset;
    z /= kRawPerOffset;

    auto limit = [](auto field) { return gPlayerFile[field].Get(); };
    offsets[0] = Clamp(x, limit(pf::TrackIRMoveLeftLimit), limit(pf::TrackIRMoveRightLimit));
    offsets[1] = Clamp(y, limit(pf::TrackIRMoveDownLimit), limit(pf::TrackIRMoveUpLimit));
    offsets[2] = Clamp(z, limit(pf::TrackIRMoveForwardLimit), limit(pf::TrackIRMoveBackLimit));
    angles[0] = Clamp(pitch, limit(pf::TrackIRPitchDownLimit) * kPi, limit(pf::TrackIRPitchUpLimit) * kPi);
    angles[1] = Clamp(yaw, limit(pf::TrackIRYawLeftLimit) * kPi, limit(pf::TrackIRYawRightLimit) * kPi);
    angles[2] = Clamp(roll, limit(pf::TrackIRRollLeftLimit) * kPi, limit(pf::TrackIRRollRightLimit) * kPi);
    return true;
}

bool HeadTracker::IsActive() { return gTracker.active; }
int HeadTracker::GetRecenterCount() { return gTracker.recenters; }
void HeadTracker::Reset() { gTracker = TrackerState{}; }

} // namespace tarn
