// A ghost's race line: the points its recording captured, laid on the track as a strip of
// quads coloured by the pedals, with a gate of two posts where braking starts.
//
// The points come from ghost files that other players and the time-trial server hand out,
// so a point that is not finite is skipped and a jump longer than kMaxSegment is not
// filled with quads: a file cannot make the line count more quads than its length allows.
#include <algorithm>
#include <cmath>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/GhostManagerState.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Framework/MathUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// A point this close to the last quad lays nothing, but the walk keeps its old anchor, so short
// moves add up: two steps of 2 m give d = 4 and a quad.
constexpr float kShortestQuad = 3.0f;
// The wide gap between arming and firing keeps a brake pedal hovering around one value from
// raising a row of gates. Both limits are on the 0..255 scale: 0.5 becomes 127 and does not fire,
// 0.51 becomes 130 and does.
constexpr int kGateArmBelow = 10;
constexpr int kGateFiresAbove = 128;
constexpr int kThrottleHoldAbove = 128;
constexpr float kGateInner = 1.5f;
constexpr float kGateOuter = 2.0f;
constexpr float kGateHeight = 2.0f;
// Ground is looked for up to this far above a point (the car's centre rides above it).
constexpr double kGroundSearchRise = 2.0;
constexpr uint32_t kGateOwn = 0xFFFF0000u;
constexpr uint32_t kGateLoaded = 0xFFFF0000u + 0x8000u;

// The capture's thresholds.
constexpr float kDirectionEpsilon = 1.1920929e-7f;
// Three degrees in radians.
constexpr float kHeadingStep = 0.05235988f;
constexpr float kPedalStep = 0.1f;
// The square of 50 m, so the capture can compare squared distances without a root.
constexpr float kDistanceStepSquared = 2500.0f;
// Compared with a difference of rise over run, not with an angle: about 1.7 mm of height per
// metre.
constexpr float kSlopeStep = 0.0017453293f;

// PedalStep relies on this test having passed: clamp lets a NaN through, and converting that to
// int is undefined.
bool Finite(const RaceLinePoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.heading) &&
           std::isfinite(p.brake) && std::isfinite(p.throttle);
}

// A pedal value as 0..255: trunc(value x 255).
int PedalStep(float value) { return static_cast<int>(std::clamp(value * 255.0f, 0.0f, 255.0f)); }

// The ground under (x, z) near the reference height; false without ground.
bool GroundAt(double x, double z, double reference, double& height)
{
    HatQuery query;
    query.x = x;
    query.y = reference;
    query.z = z;
    query.maxRise = kGroundSearchRise;
    query.bestDistance = HatQuery::kFarDistance;
    if (!HatTree::FindSurface(query))
        return false;
    // Written only on success, so a caller must test the result before it uses the height.
    height = query.height;
    return true;
}

// A flat rectangle centred on (x, z), as long as given along the heading and 1.4 m across,
// each corner on the ground under it. False without ground under the centre.
bool MakeLineQuad(double x, double y, double z, double heading, double length, uint32_t colour, RaceLineQuad& quad)
{
    double centre = 0.0;
    if (!GroundAt(x, z, y, centre))
        return false;
    centre += GhostManager::kLift;
    // The heading is atan2(-vx, -vz) of the direction of travel.
    const double fx = -std::sin(heading), fz = -std::cos(heading);
    // The right-hand vector is the forward one turned a quarter: heading 0 gives forward (0, -1)
    // and right (1, 0) in x and z.
    const double rx = -fz, rz = fx;
    const double half = length * 0.5;
    const double w = GhostManager::kQuadHalfWidth;
    // Read together, the two arrays go round the rectangle: back left, back right, front right,
    // front left. A changed order in one needs the same change in the other, or the quad folds
    // over itself.
    const double along[4] = {-half, -half, half, half};
    const double across[4] = {-w, w, w, -w};
    for (int c = 0; c < 4; ++c) {
        const double cx = x + fx * along[c] + rx * across[c];
        const double cz = z + fz * along[c] + rz * across[c];
        double ground = 0.0;
        // Each corner takes its own ground height so the quad follows camber and slope. A corner
        // with no ground under it falls back to the height of the centre.
        const double cy = GroundAt(cx, cz, y, ground) ? ground + GhostManager::kLift : centre;
        quad.corners[c][0] = static_cast<float>(cx);
        quad.corners[c][1] = static_cast<float>(cy);
        quad.corners[c][2] = static_cast<float>(cz);
    }
    quad.colour = colour;
    return true;
}

// One post of a gate: upright, from lateral offset inner to outer (negative: left).
bool MakeGatePost(const RaceLinePoint& p, double inner, double outer, uint32_t colour, RaceLineQuad& quad)
{
    double centre = 0.0;
    if (!GroundAt(p.x, p.z, p.y, centre))
        return false;
    centre += GhostManager::kLift;
    const double fx = -std::sin(p.heading), fz = -std::cos(p.heading);
    const double rx = -fz, rz = fx;
    const double offsets[2] = {inner, outer};
    for (int side = 0; side < 2; ++side) {
        const double cx = p.x + rx * offsets[side];
        const double cz = p.z + rz * offsets[side];
        double ground = 0.0;
        const double base = GroundAt(cx, cz, p.y, ground) ? ground + GhostManager::kLift : centre;
        // Corners 0 and 1 along the ground, 2 and 3 at the top.
        const int bottom = side;
        // Side 0 fills corners 0 and 3, side 1 fills corners 1 and 2, which keeps the corners
        // running round the post's outline.
        const int top = 3 - side;
        quad.corners[bottom][0] = quad.corners[top][0] = static_cast<float>(cx);
        quad.corners[bottom][2] = quad.corners[top][2] = static_cast<float>(cz);
        quad.corners[bottom][1] = static_cast<float>(base);
        quad.corners[top][1] = static_cast<float>(base + kGateHeight);
    }
    quad.colour = colour;
    return true;
}

// The two passes share one walk: with emit null it only counts.
struct RaceLineWalk {
    int index = 0;
    RaceLineRenderer* emit = nullptr;
    // The counting pass leaves the buffer capacities here. Quads are counted before the ground is
    // looked up, so the totals are an upper bound on what the emitting pass stores.
    int lineQuads = 0;
    int gateQuads = 0;

    void LineQuad(double x, double y, double z, double heading, double length, uint32_t colour)
    {
        ++lineQuads;
        if (!emit)
            return;
        RaceLineQuad quad;
        if (MakeLineQuad(x, y, z, heading, length, colour, quad))
            emit->line.Emit(quad);
    }

    void Gate(const RaceLinePoint& p)
    {
        // Both posts are counted even if one later finds no ground; each is then emitted or left
        // out on its own.
        gateQuads += 2;
        if (!emit)
            return;
        const uint32_t colour = index == 0 ? kGateOwn : kGateLoaded;
        RaceLineQuad quad;
        if (MakeGatePost(p, -kGateInner, -kGateOuter, colour, quad))
            emit->gates.Emit(quad);
        if (MakeGatePost(p, kGateInner, kGateOuter, colour, quad))
            emit->gates.Emit(quad);
    }

    // Walks the points with an anchor (the last* values), the place up to which the line has been
    // laid. All walking state is local, so two runs over the same points make the same decisions,
    // which is what lets the first run size the buffers for the second.
    void Run(const std::vector<RaceLinePoint>& points)
    {
        bool placed = false;
        double lastX = 0.0, lastY = 0.0, lastZ = 0.0, lastHeading = 0.0;
        uint32_t previousColour = 0;
        int previousThrottle = 0;
        // Starts armed, so a recording that begins under heavy braking gets its gate at once.
        bool armed = true;
        for (const RaceLinePoint& p : points) {
            if (!Finite(p))
                continue;
            // A pedal read from a file beyond its travel counts as fully pressed or released.
            const int brake = PedalStep(p.brake);
            const int rawThrottle = PedalStep(p.throttle);
            // A single lift to nothing after much throttle is a gear change, not a lift.
            const int throttle = previousThrottle > kThrottleHoldAbove && rawThrottle == 0 ? previousThrottle : rawThrottle;
            // Stores the raw value, not the held one, so the hold lasts a single point: raw 200,
            // 0, 0 is treated as 200, 200, 0.
            previousThrottle = rawThrottle;
            const uint32_t colour = GhostManager::RaceLineColour(index, brake, throttle);

            // Gates are decided before any distance test, so one stands at the braking point
            // itself even where no quad is laid.
            if (armed && brake > kGateFiresAbove && brake > throttle) {
                Gate(p);
                armed = false;
            }
            if (brake < kGateArmBelow)
                armed = true;

            // The first usable point only sets the anchor; there is no segment behind it yet.
            if (!placed) {
                lastX = p.x, lastY = p.y, lastZ = p.z, lastHeading = p.heading;
                placed = true;
                previousColour = colour;
                continue;
            }
            const double dx = p.x - lastX, dy = p.y - lastY, dz = p.z - lastZ;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The anchor moves across the jump, so the line resumes from the far side.
            if (d > GhostManager::kMaxSegment) {
                lastX = p.x, lastY = p.y, lastZ = p.z, lastHeading = p.heading;
            } else if (d <= kShortestQuad) {
                // Only the heading moves on. Moving the position too would let a slow car creep
                // along without ever reaching a drawable distance.
                lastHeading = p.heading;
            } else if (d < GhostManager::kQuadLength) {
                LineQuad(p.x, p.y, p.z, p.heading, d, colour);
                lastX = p.x, lastY = p.y, lastZ = p.z, lastHeading = p.heading;
            } else {
                // Brings the two headings onto the same turn so the blend takes the short way
                // round. From 3.1 to -3.1 the difference is 6.2, so the start becomes about -3.18
                // and the quads turn by 0.08 instead of nearly a full circle.
                if (std::fabs(p.heading - lastHeading) > kPi)
                    lastHeading += lastHeading < 0.0 ? kTwoPi : -kTwoPi;
                // The fraction is kept so that quads sit exactly one quad length apart. For a
                // segment of 2.5 lengths, n is 2 and the quads land at 0.4 and 0.8 of the way.
                // This branch has steps of at least 1, so the divisions below cannot be by zero.
                const double steps = d / GhostManager::kQuadLength;
                const int n = static_cast<int>(steps);
                double x = lastX, y = lastY, z = lastZ, heading = lastHeading;
                for (int k = 1; k <= n; ++k) {
                    x = lastX + k * dx / steps;
                    y = lastY + k * dy / steps;
                    z = lastZ + k * dz / steps;
                    heading = std::fmod(lastHeading + k * (p.heading - lastHeading) / steps, kTwoPi);
                    // These quads cover the stretch since the previous point, so they take that
                    // point's pedal colour.
                    LineQuad(x, y, z, heading, GhostManager::kQuadLength, previousColour);
                }
                // The anchor stops at the last quad laid, not at the point, so the leftover half
                // length in the example above counts towards the next segment.
                lastX = x, lastY = y, lastZ = z, lastHeading = heading;
            }
            previousColour = colour;
        }
    }
};

// The particle system that draws a buffer, on the track scene when there is one.
void CreateQuadSystem(RaceLineQuadBuffer& buffer)
{
    // A line with nothing to draw gets no particle system.
    if (buffer.capacity < 1)
        return;
    cubeParticleDesc desc;
    desc.flags = 0xA01;
    desc.name = buffer.name;
    desc.textureName = buffer.texture;
    desc.particleCount = buffer.capacity;
    desc.materialFlags = 0x4030;
    desc.stageFlags = 1;
    desc.color = 0x80FFFFFF;
    desc.materialColor = 0xFF000000;
    desc.blendPair = 0x60005;
    desc.width = desc.height = desc.radius = 1.0f;
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeParticleSystem* made = nullptr;
    if (!scene || scene->CreateParticleSystem(&made, desc) != 0 || !made) {
        TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", buffer.capacity,
              buffer.name.c_str(), buffer.texture.c_str(), desc.flags);
        TRACE(1, "CUBE Error: %s", scene ? cubeErrorTrack::GetText() : "no track scene");
        // A failure is not fatal: the buffer has no system, and Emit still stores the quads
        // without drawing them.
        return;
    }
    buffer.system = made;
}

// Must run before the first Emit. Emptying the quads and resetting the cursor together keeps a
// quad's index equal to its particle's index, and the name, texture and capacity have to be set
// before CreateQuadSystem reads them.
void SetUpBuffer(RaceLineQuadBuffer& buffer, const char* name, const char* texture, int capacity)
{
    buffer.name = name;
    buffer.texture = texture;
    buffer.capacity = capacity;
    buffer.cursor = 0;
    buffer.quads.clear();
    buffer.quads.reserve(static_cast<size_t>(capacity));
    buffer.depthBias = gPlayerFile[pf::OverlayZBias].Get();
    CreateQuadSystem(buffer);
}

} // namespace

namespace ghosts {

void ReleaseQuadSystem(RaceLineQuadBuffer& buffer)
{
    if (!buffer.system)
        return;
    if (cubeScene* scene = gVidMan.GetTrackScene())
        scene->DestroyParticleSystem(buffer.system);
    // Clearing the pointer makes a second release do nothing.
    buffer.system = nullptr;
}

} // namespace ghosts

using namespace ghosts;

// Stores the quad in a ring and mirrors it to the particle of the same index. With a capacity of
// 3, the fourth quad replaces the first. BuildRaceLine sizes the buffer from its counting pass, so
// a build does not wrap.
void RaceLineQuadBuffer::Emit(const RaceLineQuad& quad)
{
    if (capacity < 1)
        return;
    const int at = cursor;
    if (static_cast<int>(quads.size()) < capacity)
        quads.push_back(quad);
    else
        quads[static_cast<size_t>(at)] = quad;
    cursor = at + 1 >= capacity ? 0 : at + 1;
    if (system) {
        for (int c = 0; c < 4; ++c)
            system->SetParticleCorner(at, c, quad.corners[c][0], quad.corners[c][1], quad.corners[c][2], quad.colour);
        // A hidden buffer still gets its corners written; SetHidden activates the particle when
        // the buffer is shown again.
        if (!hidden)
            system->ActivateParticle(at);
    }
}

void RaceLineQuadBuffer::SetHidden(bool hide)
{
    if (hide == hidden)
        return;
    // Recorded even without a system, since Emit consults it too.
    hidden = hide;
    if (!system)
        return;
    // Stops at the quads stored, not at the capacity, so particles that were never given corners
    // are not switched on.
    for (int n = 0; n < static_cast<int>(quads.size()); ++n) {
        if (hide)
            system->DeactivateParticle(n);
        else
            system->ActivateParticle(n);
    }
}

// Both pedals must be within 0..255, or the subtractions borrow from neighbouring bytes. Equal
// pedals that are not zero take the throttle colour.
uint32_t GhostManager::RaceLineColour(int index, int brake, int throttle)
{
    const uint32_t b = static_cast<uint32_t>(brake);
    const uint32_t t = static_cast<uint32_t>(throttle);
    if (brake == 0 && throttle == 0)
        return index == 0 ? 0xFFFFFF00u : 0xFFFFFFFFu;
    // For index 0 the multiplication wraps at 32 bits on purpose of the shift: full brake gives
    // 0xFFFFFF00 times 0x100, which leaves 0xFFFF0000. For index 1 full brake gives 0xFFFF8000.
    // These equal the two gate colours.
    if (brake > throttle)
        return index == 0 ? (0xFFFFFFFFu - b) * 0x100u : 0xFFFFFFFFu - (b / 2) * 0x100u - b;
    // Full throttle gives 0xFF008000 for index 0 and 0xFF00FF00 for index 1.
    return index == 0 ? 0xFFFFFF00u - (t / 2) * 0x100u - t * 0x10000u : 0xFFFFFFFFu - t * 0x10001u;
}

// Replaces a ghost's line in two walks over its recorded points, one to count and one to emit. An
// empty recording still ends up marked as built, with a buffer of capacity 0. Any index other than
// 1 is treated as 0.
void GhostManager::BuildRaceLine(int index)
{
    index = index == 1 ? 1 : 0;
    GhostSlot& ghost = Ghost(index);
    // Long laps lie far from the origin: the geometry is worked in double precision.
    const int previous = SetFpuPrecision(kFpuPrecisionDouble);
    DestroyRaceLine(index);
    const std::vector<RaceLinePoint>& points = PlayerOf(index).GetRaceLine();

    RaceLineWalk count;
    count.index = index;
    count.Run(points);

    auto renderer = std::make_unique<RaceLineRenderer>();
    SetUpBuffer(renderer->line, index == 0 ? "RaceLineOwn" : "RaceLineLoaded",
                index == 0 ? "raceline_own.dds" : "raceline_loaded.dds", count.lineQuads);
    renderer->line.drawn = true;
    // Without gates the second buffer is never set up and gets no particle system.
    if (count.gateQuads > 0)
        SetUpBuffer(renderer->gates, index == 0 ? "BrakeGateOwn" : "BrakeGateLoaded",
                    index == 0 ? "brakegate_own.tga" : "brakegate_loaded.tga", count.gateQuads);

    RaceLineWalk emit;
    emit.index = index;
    emit.emit = renderer.get();
    emit.Run(points);

    // Handed over only once both buffers are filled, so the slot does not hold a half-built line.
    ghost.renderer = std::move(renderer);
    ghost.lineBuilt = 1;
    // Puts back the caller's precision; an early return added above would have to do the same.
    SetFpuPrecision(previous);
}

void GhostManager::DestroyRaceLine(int index)
{
    GhostSlot& ghost = Ghost(index);
    ghost.renderer.reset();
    ghost.lineBuilt = -1;
}

// Adds the car's current state to the line if it differs enough from the last point kept. With
// force the thresholds are skipped, but not the limit on the number of points.
void GhostManager::CaptureRaceLinePoint(std::vector<RaceLinePoint>& line, const Slot& player, bool force)
{
    if (line.size() >= static_cast<size_t>(Replay::kMaxRaceLinePoints))
        return;
    const Vehicle& car = player.GetVehicle();
    RaceLinePoint point;
    const Vec3& at = car.GetPosition();
    point.x = at.x, point.y = at.y, point.z = at.z;
    point.brake = car.GetBrake();
    point.throttle = car.GetThrottle();
    const Vec3& v = car.GetVelocity();
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A car at rest has no direction of travel, so its own yaw stands in. Travel along -z gives
    // heading 0, the convention that the quad and gate builders undo.
    point.heading = speed > kDirectionEpsilon ? std::atan2(-v.x / speed, -v.z / speed) : car.GetAngles().y;

    if (!force && !line.empty()) {
        const RaceLinePoint& last = line.back();
        const float dx = point.x - last.x, dy = point.y - last.y, dz = point.z - last.z;
        const float distanceSquared = dx * dx + dy * dy + dz * dz;
        bool add = std::fabs(point.heading - last.heading) >= kHeadingStep ||
                   std::fabs(point.brake - last.brake) >= kPedalStep ||
                   std::fabs(point.throttle - last.throttle) >= kPedalStep || distanceSquared >= kDistanceStepSquared;
        // Catches crests and dips that the other thresholds miss. The wheels must be on the ground
        // so that a car in the air does not add points for its flight path, and a move under 1 m
        // is too short to judge a slope.
        if (!add && line.size() >= 2 && distanceSquared >= 1.0f && car.AreAllWheelsOnGround()) {
            const RaceLinePoint& before = line[line.size() - 2];
            const float g = std::hypot(last.x - before.x, last.z - before.z);
            const float m = std::hypot(point.x - before.x, point.z - before.z);
            // Compares the slope from the point before last to the last one with the slope from
            // there to the new one. Flat over 10 m, then 0.04 m up at 20 m, gives 0 against 0.002,
            // which is enough to add. The zero tests guard the divisions.
            if (g != 0.0f && m != 0.0f)
                add = std::fabs((last.y - before.y) / g - (point.y - before.y) / m) >= kSlopeStep;
        }
        if (!add)
            return;
    }
    line.push_back(point);
}

} // namespace tarn
