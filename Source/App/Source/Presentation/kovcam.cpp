/*
 * Cameras that share one set of view settings and differ in how they find their pose: one circles
 * a car at a radius, one stands beside the track, and one turns after its target while it stands
 * or glides along a path. A camera file's block is read line by line, the shared values being held
 * back until the block has ended, and is written out through one line writer. Stored positions are
 * world positions negated, so adding a world point to one gives the offset between them. After
 * Reset the next Update snaps to its goal instead of easing.
 */
#include "App/Source/Presentation/kovcam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <strings.h>

#include "App/Source/Presentation/cameratext.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Matrix33.h"
#include "Framework/Quaternion.h"
#include "Framework/SmartFile.h"

namespace kovCam {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

// Brings an angle difference back into -pi..pi by one step of 2 pi.
float WrapOnce(float a)
{
    // One step suffices for inputs within three pi of zero: 4.0 becomes -2.28, but 10.0 would come
    // out as 3.72, still above pi.
    if (a > kPi)
        return a - kTwoPi;
    if (a < -kPi)
        return a + kTwoPi;
    return a;
}

// A follow step of rate x k x d, never past the remaining difference d.
float LimitedStep(float rate, float k, float d)
{
    // With rate 5, a step of 0.016 s and 0.5 left, the move is 0.04. A long frame or a high rate
    // ends exactly on the goal rather than swinging past it.
    const float s = rate * k * d;
    return std::fabs(s) > std::fabs(d) ? d : s;
}

// The values every block holds back until it ends, with what an absent key gives.
struct CommonValues {
    float fov[2] = {};
    int32_t color[3] = {};
    float clipPlanes[2] = {};
    float lodMultiplier = 1.0f;
    float size[2] = {};
    float center[2] = {};
    float mipmapLodBias = 0.0f;
    int32_t flags1 = 0;
    int32_t flags2 = 0;
    bool clear = true;
    // Static and tracking cameras only.
    Vec3 position;
    Vec3 orientation;
};

// Runs on every content line of a block. Each reader is offered the line with its own key, and a
// value whose key does not appear keeps the default from CommonValues.
void ReadCommonKeys(LineParser& parser, CommonValues& common, bool placed)
{
    cameratext::ReadFloats(parser, "FOV", common.fov, 2);
    cameratext::ReadInts(parser, "COLOR", common.color, 3);
    cameratext::ReadFloats(parser, "CLIPPLANES", common.clipPlanes, 2);
    cameratext::ReadFloats(parser, "LODMULTIPLIER", &common.lodMultiplier, 1);
    cameratext::ReadFloats(parser, "SIZE", common.size, 2);
    cameratext::ReadFloats(parser, "CENTER", common.center, 2);
    cameratext::ReadFloats(parser, "MIPMAPLODBIAS", &common.mipmapLodBias, 1);
    cameratext::ReadInts(parser, "FLAGS1", &common.flags1, 1);
    cameratext::ReadInts(parser, "FLAGS2", &common.flags2, 1);
    char word[LineParser::kLineSize] = {};
    // Only the exact word FALSE turns clearing off; another word turns it on.
    if (parser.ReadStrings("CLEAR", word, sizeof word))
        common.clear = std::strcmp(word, "FALSE") != 0;
    // A local camera takes its place from the car, so these two keys are read for trackside
    // cameras only.
    if (placed) {
        cameratext::ReadVec3(parser, "POSITION", common.position);
        cameratext::ReadVec3(parser, "ORIENTATION", common.orientation);
    }
}

// The block's lines up to its closing brace or the end of the file: the common keys go
// into common, the class's own keys through ownKeys. 1 on a line without a token.
template <class OwnKeys>
int ReadBlock(KovUtility::SmartFile& file, CommonValues& common, bool placed, OwnKeys&& ownKeys)
{
    LineParser parser;
    for (;;) {
        const int kind = cameratext::NextLine(file, parser);
        // The end of the file closes a block just as a brace does, so a last block without its
        // brace still counts as read.
        if (kind == cameratext::kEndOfFile || kind == LineParser::kLineBlockEnd)
            return 0;
        if (kind == LineParser::kLineNoToken)
            return 1;
        // Lines of other kinds, which hold no keys, are passed over.
        if (kind != LineParser::kLineContent)
            continue;
        ReadCommonKeys(parser, common, placed);
        ownKeys(parser);
    }
}

// The steps every class takes when its block has ended; the level of detail and the
// placement are each class's own.
void ApplyCommon(kovBaseCam& camera, const CommonValues& common, const char* name)
{
    camera.name.Assign(name ? name : "");
    std::copy(common.fov, common.fov + 2, camera.baseFov);
    std::copy(common.fov, common.fov + 2, camera.fov);
    camera.clipPlanes[0] = common.clipPlanes[0];
    // The player's draw distance shifts the far plane only: a far plane of 1500 becomes 1250 at
    // setting 0 and 2000 at setting 3.
    camera.clipPlanes[1] = common.clipPlanes[1] + FarClipAdjustment();
    std::copy(common.size, common.size + 2, camera.size);
    std::copy(common.center, common.center + 2, camera.center);
    camera.mipmapLodBias = common.mipmapLodBias;
    camera.clear = common.clear;
    std::copy(common.color, common.color + 3, camera.color);
    camera.flags1 = common.flags1;
    camera.flags2 = common.flags2;
}

// The lines of one block, each started by the indent's blanks.
class BlockWriter {
public:
    BlockWriter(KovUtility::SmartFile& file, int indent) : file_(file), blanks_(indent) {}

    // Opens the brace that Close has to match; the key lines between them are indented two blanks
    // further.
    void Header(const char* kind, const kovBaseCam& camera)
    {
        file_.Printf("%s%s=%s\n", blanks_.c_str(), kind, camera.name.CStr());
        file_.Printf("%s{\n", blanks_.c_str());
    }
    void Floats(const char* key, const float* v, int count)
    {
        // The first value is printed with the key and the rest behind commas, so count must be at
        // least 1.
        file_.Printf("%s  %s=(%s", blanks_.c_str(), key, cameratext::Fixed(v[0]).c_str());
        for (int i = 1; i < count; ++i)
            file_.Printf(", %s", cameratext::Fixed(v[i]).c_str());
        file_.Printf(")\n");
    }
    void Triple(const char* key, const Vec3& v)
    {
        const float values[3] = {v.x, v.y, v.z};
        Floats(key, values, 3);
    }
    void Float(const char* key, float v) { Floats(key, &v, 1); }
    void Int(const char* key, int32_t v) { file_.Printf("%s  %s=(%d)\n", blanks_.c_str(), key, v); }
    // From the field of view to the flags: the view settings every block carries.
    void ViewSettings(const kovBaseCam& camera, const float* fov)
    {
        Floats("Fov", fov, 2);
        file_.Printf("%s  Clear=%s\n", blanks_.c_str(), camera.clear ? "TRUE" : "FALSE");
        file_.Printf("%s  Color=(%d, %d, %d)\n", blanks_.c_str(), camera.color[0], camera.color[1], camera.color[2]);
        Floats("ClipPlanes", camera.clipPlanes, 2);
        Float("LODMultiplier", camera.lodMultiplier);
        Floats("Size", camera.size, 2);
        Floats("Center", camera.center, 2);
        Float("MipmapLODBias", camera.mipmapLodBias);
        Int("Flags1", camera.flags1);
        Int("Flags2", camera.flags2);
    }
    void Close() { file_.Printf("%s}\n", blanks_.c_str()); }

private:
    KovUtility::SmartFile& file_;
    cameratext::Indent blanks_;
};

} // namespace

float FarClipAdjustment()
{
    // Near, normal, far and very far.
    static constexpr float kAdjustments[] = {-250.0f, 0.0f, 250.0f, 500.0f};
    const int32_t setting = tarn::gPlayerFile[tarn::pf::TrackDrawDistance].Get();
    // A setting outside 0 to 3 leaves the far plane as the file gives it.
    return setting >= 0 && setting < 4 ? kAdjustments[setting] : 0.0f;
}

// ---- kovBaseCam ----

void kovBaseCam::GetBaseFov(float* x, float* y) const
{
    if (x)
        *x = baseFov[0];
    if (y)
        *y = baseFov[1];
}

void kovBaseCam::GetFov(float* x, float* y) const
{
    if (x)
        *x = fov[0];
    if (y)
        *y = fov[1];
}

void kovBaseCam::GetClipPlanes(float* nearClip, float* farClip) const
{
    if (nearClip)
        *nearClip = clipPlanes[0];
    if (farClip)
        *farClip = clipPlanes[1];
}

// A null pointer keeps the velocity as it was.
void kovBaseCam::SetVelocity(const Vec3* v)
{
    if (v)
        velocity = *v;
}

// Leaves out velocity and orientation. The derived classes copy orientation themselves, as the
// trackside ones restart from the base orientation instead of the current one.
void kovBaseCam::CopyCommon(const kovBaseCam& other)
{
    name.AssignString(other.name);
    position = other.position;
    std::copy(other.baseFov, other.baseFov + 2, baseFov);
    std::copy(other.fov, other.fov + 2, fov);
    std::copy(other.clipPlanes, other.clipPlanes + 2, clipPlanes);
    lodMultiplier = other.lodMultiplier;
    std::copy(other.size, other.size + 2, size);
    std::copy(other.center, other.center + 2, center);
    mipmapLodBias = other.mipmapLodBias;
    clear = other.clear;
    std::copy(other.color, other.color + 3, color);
    kind = other.kind;
    flags1 = other.flags1;
    flags2 = other.flags2;
}

// ---- kovLocalCam ----

kovLocalCam::kovLocalCam() { kind = kLocal; }

// The pending snap is not copied, so it stays whatever it was in the camera assigned to.
kovLocalCam& kovLocalCam::operator=(const kovLocalCam& other)
{
    if (&other == this)
        return *this;
    CopyCommon(other);
    orientation = other.orientation;
    std::copy(other.radiusLimits, other.radiusLimits + 2, radiusLimits);
    orientationRate = other.orientationRate;
    positionOffset = other.positionOffset;
    orientationOffset = other.orientationOffset;
    radius = other.radius;
    angles = other.angles;
    return *this;
}

// The camera's own keys go straight into its fields while the block is being read; the shared ones
// arrive only on success. After a result of 1 the shared settings are therefore unchanged, but own
// keys already read have taken effect.
int kovLocalCam::Read(KovUtility::SmartFile& file, const char* blockName)
{
    CommonValues common;
    const int result = ReadBlock(file, common, false, [this](LineParser& parser) {
        cameratext::ReadFloats(parser, "RADIUSLIMITS", radiusLimits, 2);
        cameratext::ReadVec3(parser, "ORIENTATIONRATE", orientationRate);
        cameratext::ReadVec3(parser, "POSITIONOFFSET", positionOffset);
        cameratext::ReadVec3(parser, "ORIENTATIONOFFSET", orientationOffset);
        cameratext::ReadFloats(parser, "RADIUS", &radius, 1);
    });
    if (result != 0)
        return 1;
    ApplyCommon(*this, common, blockName);
    // Of the three classes only this one scales its level of detail by the player's setting.
    lodMultiplier = common.lodMultiplier * tarn::gPlayerFile[tarn::pf::LODMultiplierMultiplier].Get();
    // The cockpit eye sits where the car's eye point is; an offset from the file would
    // put the driver's view outside the car.
    if (strcasecmp(name.CStr(), "COCKPIT") == 0)
        positionOffset = Vec3();
    kind = kLocal;
    return 0;
}

int kovLocalCam::Write(KovUtility::SmartFile& file, int indent) const
{
    BlockWriter out(file, indent);
    out.Header("LocalCam", *this);
    out.ViewSettings(*this, fov);
    out.Floats("RadiusLimits", radiusLimits, 2);
    out.Triple("OrientationRate", orientationRate);
    out.Triple("PositionOffset", positionOffset);
    out.Triple("OrientationOffset", orientationOffset);
    out.Float("Radius", radius);
    out.Close();
    return 0;
}

namespace {
// The camera keys turn at 2 rad/s with speed 1, else at the slow rate of the axis.
float AdjustStep(bool positive, float speed, float dt, float slowRate)
{
    // The comparison is exact: at speed 1 a frame of 0.016 s turns 0.032 rad, and at any other
    // speed 0.008 rad for a slow rate of 0.5.
    const float d = dt * (speed == 1.0f ? 2.0f : slowRate);
    return positive ? d : -d;
}
} // namespace

// The offset and the shown angle move by the same step, so the view answers the key at once.
// Changing the offset alone would leave the camera to drift there at its orientation rate. Yaw and
// roll work the same way.
void kovLocalCam::AdjustPitch(bool positive, float speed, float dt)
{
    const float d = AdjustStep(positive, speed, dt, 0.5f);
    orientationOffset.x = std::fmod(orientationOffset.x + d, kTwoPi);
    angles.x = std::fmod(angles.x + d, kTwoPi);
}

void kovLocalCam::AdjustYaw(bool positive, float speed, float dt)
{
    const float d = AdjustStep(positive, speed, dt, 0.2f);
    orientationOffset.y = std::fmod(orientationOffset.y + d, kTwoPi);
    angles.y = std::fmod(angles.y + d, kTwoPi);
}

void kovLocalCam::AdjustRoll(bool positive, float speed, float dt)
{
    const float d = AdjustStep(positive, speed, dt, 0.2f);
    orientationOffset.z = std::fmod(orientationOffset.z + d, kTwoPi);
    angles.z = std::fmod(angles.z + d, kTwoPi);
}

// Joins the car's orientation with the camera's offset into goal angles, moves the held angles
// toward them, then sets the eye at the radius from the car. The angles persist between calls;
// position and orientation are derived from them each time.
int kovLocalCam::Update(const Vec3& targetPosition, const Vec3& targetOrientation, const Vec3& targetVelocity,
                        float frameStep, float)
{
    const Matrix33 target = Matrix33FromEuler(targetOrientation);
    Matrix33 wanted;
    // Combined as matrices, since adding Euler angles would go wrong as soon as the car pitches or
    // rolls.
    wanted.Multiply(target, Matrix33FromEuler(orientationOffset));
    const Vec3 goal = wanted.GetEulerAngles();

    float k = frameStep;
    // The goal is taken whole, past the rates and the player's movement share, so a newly chosen
    // camera does not swing in from an old view.
    if (snapPending) {
        angles = goal;
        snapPending = false;
        k = 1000.0f;
    }
    // Pitch and roll show only the share of the car's motion the player wants to see;
    // the yaw follows in full, or the view would leave the road in a bend.
    const float worldMovement = tarn::gPlayerFile[tarn::pf::WorldMovement].Get();

    float d = WrapOnce(goal.x - angles.x);
    angles.x = WrapOnce(angles.x + worldMovement * LimitedStep(orientationRate.x, k, d));

    // Remainder takes off any number of full turns, so a difference of 7.0 becomes 0.72 and the
    // camera goes the short way round.
    d = std::remainder(goal.y - angles.y, kTwoPi);
    angles.y = WrapOnce(angles.y + LimitedStep(orientationRate.y, k, d));

    // A roll rate of 0 means a level horizon, not a roll frozen at its last value.
    if (orientationRate.z == 0.0f) {
        angles.z = 0.0f;
    } else {
        d = WrapOnce(goal.z - angles.z);
        angles.z = WrapOnce(angles.z + worldMovement * LimitedStep(orientationRate.z, k, d));
    }

    // With both angles at 0 and a radius of 5 this is (0, 0, -5). As the stored position is
    // negated, the eye stands 5 units along positive z from the car's offset point.
    const Vec3 eyeOffset(-radius * std::cos(angles.x) * std::sin(angles.y), radius * std::sin(angles.x),
                         -radius * std::cos(angles.x) * std::cos(angles.y));
    orientation = Vec3(angles.x, kPi - angles.y, angles.z);
    position = eyeOffset - target.TransformPoint(targetPosition, positionOffset);
    velocity = targetVelocity;
    return 0;
}

// Only marks the snap; the angles change in the next Update, when the car's orientation is known.
void kovLocalCam::Reset() { snapPending = true; }

void kovLocalCam::SetRadius(float r)
{
    if (r < radiusLimits[0])
        r = radiusLimits[0];
    else if (r > radiusLimits[1])
        r = radiusLimits[1];
    radius = r;
}

void kovLocalCam::AdjustRadius(bool outward, float speed, float dt)
{
    const float rate = speed == 1.0f ? 6.0f : 0.4f;
    // Goes through SetRadius, so holding the key stops at the limits. Half a second at speed 1
    // moves the eye 3 units, at another speed 0.2.
    SetRadius(outward ? radius + dt * rate : radius - dt * rate);
}

// ---- kovStaticCam ----

kovStaticCam::kovStaticCam() { kind = kStatic; }

// The copy starts from the base orientation, not from where the other camera has turned to, and
// its squared radius is worked out anew from the radius.
void kovStaticCam::CopyStatic(const kovStaticCam& other)
{
    CopyCommon(other);
    orientation = other.baseOrientation;
    baseOrientation = other.baseOrientation;
    activationLocation = other.activationLocation;
    activationRadius = other.activationRadius;
    activationRadiusSq = other.activationRadius * other.activationRadius;
}

kovStaticCam& kovStaticCam::operator=(const kovStaticCam& other)
{
    if (&other != this)
        CopyStatic(other);
    return *this;
}

int kovStaticCam::Read(KovUtility::SmartFile& file, const char* blockName)
{
    CommonValues common;
    const int result = ReadBlock(file, common, true, [this](LineParser& parser) {
        cameratext::ReadVec3(parser, "ACTIVATIONLOCATION", activationLocation);
        cameratext::ReadFloats(parser, "ACTIVATIONRADIUS", &activationRadius, 1);
    });
    if (result != 0)
        return 1;
    ApplyCommon(*this, common, blockName);
    lodMultiplier = common.lodMultiplier;
    position = common.position;
    orientation = common.orientation;
    // Kept apart from the current orientation, so that a turned camera can go back to it and Write
    // can store it.
    baseOrientation = common.orientation;
    kind = kStatic;
    return 0;
}

namespace {
// Position, base orientation and the view settings: the opening of a trackside block.
void WritePlacement(BlockWriter& out, const kovStaticCam& camera, const float* fov)
{
    out.Triple("Position", camera.position);
    out.Triple("Orientation", camera.baseOrientation);
    out.ViewSettings(camera, fov);
}
} // namespace

int kovStaticCam::Write(KovUtility::SmartFile& file, int indent) const
{
    BlockWriter out(file, indent);
    out.Header("StaticCam", *this);
    WritePlacement(out, *this, fov);
    out.Triple("ActivationLocation", activationLocation);
    out.Float("ActivationRadius", activationRadius);
    out.Close();
    return 0;
}

// The activation location is negated like the positions, so the sum is a difference: stored (-100,
// 0, 0) with a point at (103, 0, 4) gives (3, 0, 4) and 25.
float kovStaticCam::GetActivationDistanceSq(const Vec3& p) const { return (activationLocation + p).LengthSquared(); }

// ---- kovTrackingCam ----

kovTrackingCam::kovTrackingCam() { kind = kTracking; }

// The zoom, the travel direction and the first-update mark are not copied; Reset brings the last
// two to their starting values. A source without a path leaves this camera's path in place.
kovTrackingCam& kovTrackingCam::operator=(const kovTrackingCam& other)
{
    if (&other == this)
        return *this;
    CopyStatic(other);
    trackingRate = other.trackingRate;
    movementRate = other.movementRate;
    shakeRate = other.shakeRate;
    shakeMagnitude = other.shakeMagnitude;
    if (other.path.Exists())
        path.CopyFrom(other.path);
    return *this;
}

int kovTrackingCam::Read(KovUtility::SmartFile& file, const char* blockName)
{
    CommonValues common;
    Vec3 location;
    // Location and radius start from defaults for each block, so a missing key does not keep an
    // earlier value. The rates are read straight into the fields and do keep theirs.
    float radius = kDefaultActivationRadius;
    const int result = ReadBlock(file, common, true, [&](LineParser& parser) {
        cameratext::ReadVec3(parser, "ACTIVATIONLOCATION", location);
        cameratext::ReadFloats(parser, "ACTIVATIONRADIUS", &radius, 1);
        cameratext::ReadFloats(parser, "TRACKINGRATE", &trackingRate, 1);
        cameratext::ReadFloats(parser, "MOVEMENTRATE", &movementRate, 1);
        cameratext::ReadFloats(parser, "SHAKERATE", &shakeRate, 1);
        cameratext::ReadFloats(parser, "SHAKEMAGNITUDE", &shakeMagnitude, 1);
        // The path reads on from the same file. It has to use up its own closing brace, because
        // ReadBlock would take that for the end of the camera's block.
        if (std::strcmp(parser.GetLine(), "MOVEMENTPATH") == 0)
            path.Read(file);
    });
    if (result != 0)
        return 1;
    ApplyCommon(*this, common, blockName);
    lodMultiplier = common.lodMultiplier;
    position = common.position;
    orientation = common.orientation;
    baseOrientation = common.orientation;
    activationLocation = location;
    activationRadius = radius;
    activationRadiusSq = radius * radius;
    kind = kTracking;
    return 0;
}

int kovTrackingCam::Write(KovUtility::SmartFile& file, int indent) const
{
    BlockWriter out(file, indent);
    out.Header("TrackingCam", *this);
    // The base field of view is written, since auto zoom and the manual mode change the current
    // one.
    WritePlacement(out, *this, baseFov);
    out.Triple("ActivationLocation", activationLocation);
    out.Float("ActivationRadius", activationRadius);
    out.Float("TrackingRate", trackingRate);
    out.Float("MovementRate", movementRate);
    out.Float("ShakeRate", shakeRate);
    out.Float("ShakeMagnitude", shakeMagnitude);
    path.Write(file, indent + 2);
    out.Close();
    return 0;
}

// Moves first, then zooms, then turns, so that distance and aim both come from the new position.
// The scene step alone drives it; the real frame step is ignored, so a scene step of 0 holds the
// camera still on its path.
int kovTrackingCam::Update(const Vec3& targetPosition, const Vec3&, const Vec3& targetVelocity, float, float sceneStep)
{
    const float dt = sceneStep;
    Vec3 previous = orientation;
    if (path.Exists())
        MoveAlongPath(targetPosition, targetVelocity, dt);

    Vec3 toTarget = targetPosition + position;

    if (tarn::CamMan::edit.mode == 1) {
        // The manual camera mode zooms by hand; keep its angles to what a view can show.
        for (float& angle : fov)
            angle = std::clamp(angle, 1.0f, 179.0f);
        // Remembers that the field was changed by hand, so that leaving the manual mode restores
        // the base field below.
        fovEdited = true;
    } else if (flags1 & kFlagAutoZoom) {
        // Up to 35 units away the zoom is 1, at 70 it is 0.5, and from 350 on it stays at 0.1. A
        // smaller value narrows the field, which keeps a distant car large in the picture.
        const float wanted = std::clamp(35.0f / toTarget.Length(), 0.1f, 1.0f);
        if (firstUpdate)
            zoom = wanted;
        // Half speed on the last stretch, so the zoom settles instead of hunting.
        float limit = dt * 0.25f;
        if (std::fabs(wanted - zoom) < 0.02f)
            limit *= 0.5f;
        // Outside the last stretch the zoom changes by at most 0.25 a second, so going from 1 to
        // 0.5 takes about two seconds.
        zoom += std::clamp(wanted - zoom, -limit, limit);
        fov[0] = zoom * baseFov[0];
        fov[1] = zoom * baseFov[1];
        fovEdited = false;
    } else if (fovEdited) {
        zoom = 0.0f;
        fov[0] = baseFov[0];
        fov[1] = baseFov[1];
        fovEdited = false;
    }

    toTarget.NormalizeSafe();
    // Rounding can leave a unit vector's component just above 1, where asin gives no number; hence
    // the clamp.
    Vec3 desired(std::asin(std::clamp(toTarget.y, -1.0f, 1.0f)), 0.0f, 0.0f);
    // A target straight above or below has no heading, and yaw then stays 0. Otherwise the result
    // lies between 0 and 2 pi, which TurnTowards wraps before comparing.
    if (toTarget.x != 0.0f || toTarget.z != 0.0f)
        desired.y = kPi - std::atan2(-toTarget.x, -toTarget.z);

    // With the previous angles equal to the desired ones TurnTowards finds no difference, so the
    // first picture is already on target.
    if (firstUpdate) {
        firstUpdate = false;
        previous = desired;
    }
    // A tracking rate of 0 or less means no easing: the camera points at its target in every
    // frame.
    orientation = trackingRate > 0.0f ? TurnTowards(desired, previous, dt, trackingRate) : desired;
    return 0;
}

// The position is not touched here; a camera with a path gets it from the next Update.
void kovTrackingCam::Reset()
{
    velocity = Vec3();
    path.parameter = 0.0f;
    path.started = false;
    direction = 1.0f;
    orientation = baseOrientation;
    firstUpdate = true;
}

Vec3 kovTrackingCam::TurnTowards(const Vec3& desired, const Vec3& current, float dt, float rate)
{
    const auto apart = [](float a, float b) {
        // Measured the short way round: 3.1 and -3.1 are 6.2 apart as numbers but only 0.083 as
        // angles.
        float d = std::fabs(WrapOnce(a) - WrapOnce(b));
        return d > kPi ? kTwoPi - d : d;
    };
    const float difference = apart(desired.x, current.x) + apart(desired.y, current.y);
    const float share = rate * dt;
    // The negated test also holds when the difference is not a number, so bad current angles are
    // dropped in favour of the desired ones. A rate of 2 reaches a share of 1 at a step of half a
    // second.
    if (share >= 1.0f || !(difference > 0.0f))
        return desired;
    // The share is taken of the angle still left, so the turn slows as it nears the target: rate 2
    // and a step of 0.016 s cover 3.2 percent of it.
    Quaternion q = QuaternionSlerp(QuaternionFromEuler(current), QuaternionFromEuler(desired), share);
    // The near-equal case blends linearly, which shortens the quaternion; the Euler
    // angles are read from a rotation matrix, so it is made whole again first.
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (norm > 0.0f)
        q = Quaternion(q.w / norm, q.x / norm, q.y / norm, q.z / norm);
    return QuaternionToEuler(q);
}

void kovTrackingCam::MoveAlongPath(const Vec3& targetPosition, const Vec3& targetVelocity, float dt)
{
    if (!path.Exists())
        return;
    if ((flags1 & kFlagPaceFollowsTarget) && !path.started) {
        // Start at the end of the path the target is nearer to and travel toward the
        // other; world positions are the stored ones negated.
        const Vec3 first = *path.Evaluate(0.0f);
        const Vec3 last = *path.Evaluate(path.length);
        const float toLast = (targetPosition + last).Length();
        const float toFirst = (targetPosition + first).Length();
        // A target 80 from the first end and 30 from the last starts the camera at the last end,
        // travelling backwards. Equal distances choose the first.
        if (toLast >= toFirst) {
            direction = 1.0f;
            // Evaluated again although the point is already known: the call before it was for the
            // far end, and later steps go on from the path's own parameter.
            position = *path.Evaluate(0.0f);
        } else {
            direction = -1.0f;
            position = last;
        }
        // The jump to the path's end is not motion, so it must not show up as speed.
        velocity = Vec3();
        return;
    }
    // With the flag the movement rate is a factor: a target at 60 and a rate of 0.5 give 30.
    // Without it the rate is itself the speed in units per second.
    const float speed = (flags1 & kFlagPaceFollowsTarget) ? targetVelocity.Length() * movementRate : movementRate;
    const Vec3 before = position;
    position = *path.Evaluate(direction * speed * dt + path.parameter);
    // The stored positions are negated: the world moved by before - after.
    velocity = dt > 0.0f ? (before - position) * (1.0f / dt) : Vec3();
}

} // namespace kovCam
