#pragma once
// The engine cameras: named eyes from which a view of the scene is taken, each moved once
// a frame relative to a target (normally the viewed car) and read from and written to one
// text block of a camera file.
//
// - kovLocalCam rides on a car: it sits on a sphere around a pivot fixed to the car and
//   follows the car's pitch, yaw and roll at limited rates (onboard and chase views).
// - kovStaticCam stands by the track; its activation sphere tells the trackside managers
//   when to take it.
// - kovTrackingCam stands by the track too, turns to follow the target, may zoom with
//   distance and may travel along a movement path.
//
// Angles are radians, Euler triples (pitch, yaw, roll) in the form of Matrix33FromEuler.
// A field of view is a pair of angles in degrees. Positions are stored negated: the
// world eye is minus position; activation centres and path points likewise.
#include <cstdint>

#include "App/Source/Presentation/movementpath.h"
#include "Framework/SmartString.h"
#include "Framework/Vec3.h"

namespace KovUtility {
class SmartFile;
}

namespace kovCam {

enum CameraKind : int32_t {
    kLocal = 0,
    kStatic = 1,
    kTracking = 2,
};

// flags1 bits.
constexpr int32_t kFlagAutoZoom = 1;
// The path pace follows the target's speed, and the camera starts at the path's end
// nearer the target.
constexpr int32_t kFlagPaceFollowsTarget = 2;

// What the player's "Track Draw Distance" setting adds to a camera file's far clip
// distance: -250, 0, +250 or +500 from near to very far.
float FarClipAdjustment();

class kovBaseCam {
public:
    virtual ~kovBaseCam() = default;

    // Reads the block's lines after its header, whose value the caller hands in as
    // name. 1 on a line without a token (the common values are then left unapplied),
    // else 0, also when the file ends inside the block.
    virtual int Read(KovUtility::SmartFile& file, const char* name) = 0;
    // Writes the block at indent blanks; 0.
    virtual int Write(KovUtility::SmartFile& file, int indent) const = 0;
    // The camera keys of the onboard views turn a local camera; the others ignore them.
    virtual void AdjustPitch(bool positive, float speed, float dt) = 0;
    virtual void AdjustYaw(bool positive, float speed, float dt) = 0;
    virtual void AdjustRoll(bool positive, float speed, float dt) = 0;
    // Moves the eye for one frame toward the target. frameStep is the real frame time,
    // sceneStep the scene's step (0 while paused). Returns 0.
    virtual int Update(const Vec3& targetPosition, const Vec3& targetOrientation, const Vec3& targetVelocity,
                       float frameStep, float sceneStep) = 0;
    // Makes the camera start afresh on its next update.
    virtual void Reset() {}

    // Each writes the pair into the outputs that are not null.
    void GetBaseFov(float* x, float* y) const;
    void GetFov(float* x, float* y) const;
    void GetClipPlanes(float* nearClip, float* farClip) const;
    // A null vector is ignored.
    void SetVelocity(const Vec3* v);

    KovUtility::SmartString name;
    Vec3 position;                     // negated eye position
    Vec3 orientation;                  // current angles of the eye
    Vec3 velocity;                     // world units per second
    float baseFov[2] = {60.0f, 45.0f}; // as read
    float fov[2] = {60.0f, 45.0f};     // in use; tracking cameras zoom it
    float clipPlanes[2] = {0.5f, 500.0f};
    float lodMultiplier = 1.0f;
    // View settings kept and written back; what the view makes of them is its own affair.
    float size[2] = {1.0f, 1.0f};
    float center[2] = {0.5f, 0.5f};
    float mipmapLodBias = 0.0f;
    bool clear = false;
    int32_t color[3] = {};
    int32_t kind = kLocal;
    int32_t flags1 = 0;
    int32_t flags2 = 0;

protected:
    kovBaseCam() = default;
    kovBaseCam(const kovBaseCam&) = default;
    kovBaseCam& operator=(const kovBaseCam&) = default;

    // What every copy takes: the name, position, both fields of view, clip planes, level
    // of detail, view settings, kind and flags; neither velocity nor orientation.
    void CopyCommon(const kovBaseCam& other);
};

class kovLocalCam : public kovBaseCam {
public:
    kovLocalCam();
    kovLocalCam(const kovLocalCam& other) : kovBaseCam() { *this = other; }
    // Takes the source's orientation too, but not its pending snap.
    kovLocalCam& operator=(const kovLocalCam& other);

    int Read(KovUtility::SmartFile& file, const char* name) override;
    int Write(KovUtility::SmartFile& file, int indent) const override;
    // Turn the angle offset and the current angle of one axis at 2 rad/s with speed 1,
    // else 0.5 (pitch) or 0.2 (yaw, roll).
    void AdjustPitch(bool positive, float speed, float dt) override;
    void AdjustYaw(bool positive, float speed, float dt) override;
    void AdjustRoll(bool positive, float speed, float dt) override;
    int Update(const Vec3& targetPosition, const Vec3& targetOrientation, const Vec3& targetVelocity, float frameStep,
               float sceneStep) override;
    // The next update jumps straight to the target angles.
    void Reset() override;

    // Clamped to radiusLimits.
    void SetRadius(float r);
    // Moves the radius at 6 units per second with speed 1, else 0.4.
    void AdjustRadius(bool outward, float speed, float dt);

    bool snapPending = false;
    float radiusLimits[2] = {}; // smallest and largest radius
    Vec3 orientationRate;       // follow rate per second of pitch, yaw and roll
    Vec3 positionOffset;        // the pivot in the target's frame
    Vec3 orientationOffset;     // applied after the target's orientation
    float radius = 0.0f;        // of the eye from the pivot
    Vec3 angles;                // smoothed pitch, yaw and roll
};

class kovStaticCam : public kovBaseCam {
public:
    static constexpr float kDefaultActivationRadius = 25.0f;

    kovStaticCam();
    kovStaticCam(const kovStaticCam& other) : kovBaseCam() { *this = other; }
    // Orientation and base orientation from the source's base orientation; the squared
    // activation radius worked out from the source's radius.
    kovStaticCam& operator=(const kovStaticCam& other);

    int Read(KovUtility::SmartFile& file, const char* name) override;
    int Write(KovUtility::SmartFile& file, int indent) const override;
    void AdjustPitch(bool, float, float) override {}
    void AdjustYaw(bool, float, float) override {}
    void AdjustRoll(bool, float, float) override {}
    // A static camera does not move.
    int Update(const Vec3&, const Vec3&, const Vec3&, float, float) override { return 0; }

    // Squared distance of the world point p from the activation centre; the managers
    // take the camera when it is below activationRadiusSq.
    float GetActivationDistanceSq(const Vec3& p) const;

    Vec3 activationLocation; // negated, like position
    float activationRadius = kDefaultActivationRadius;
    float activationRadiusSq = 0.0f;
    Vec3 baseOrientation; // as read; resets and copies return to it

protected:
    // The static keys and writer lines shared with the tracking camera.
    void CopyStatic(const kovStaticCam& other);
};

class kovTrackingCam : public kovStaticCam {
public:
    static constexpr float kDefaultActivationRadius = 100.0f;

    kovTrackingCam();
    kovTrackingCam(const kovTrackingCam& other) : kovStaticCam() { *this = other; }
    // As the static copy, plus the four rates, and the source's path when it has one.
    kovTrackingCam& operator=(const kovTrackingCam& other);

    int Read(KovUtility::SmartFile& file, const char* name) override;
    int Write(KovUtility::SmartFile& file, int indent) const override;
    int Update(const Vec3& targetPosition, const Vec3& targetOrientation, const Vec3& targetVelocity, float frameStep,
               float sceneStep) override;
    // Velocity 0, the path back at its start, direction +1, orientation the base one;
    // the next update starts from the desired angles and zoom.
    void Reset() override;

    // Turns current toward desired by the share rate x dt of the way (a slerp of the two
    // orientations); a share of 1 or more, or no difference, gives desired.
    static Vec3 TurnTowards(const Vec3& desired, const Vec3& current, float dt, float rate);
    // Travels along the path for dt; the eye lands on the path and velocity follows.
    void MoveAlongPath(const Vec3& targetPosition, const Vec3& targetVelocity, float dt);

    bool firstUpdate = false;
    float trackingRate = 0.0f; // share of the remaining turn per second; 0 turns at once
    float movementRate = 0.0f; // path speed, or its factor on the target's speed
    float direction = 1.0f;    // +1 or -1 along the path
    MovementPath path;
    float zoom = 0.0f;
    bool fovEdited = false; // the manual camera mode holds the field of view
    float shakeRate = 0.0f;
    float shakeMagnitude = 0.0f;
};

} // namespace kovCam
