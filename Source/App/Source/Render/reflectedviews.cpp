// The wet-road reflections: the two mirrored views and their textures, the per-car
// mirror, the reflective sections' texture coordinates and the reflection programs'
// constants.
#include "App/Source/Render/reflectedviews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr int kGameModeDrivingSchool = 9;
// Sunny weather switches the reflections off in IsEnabled, whatever the "Reflection Effects" value
// is, unless the caller grants the driving-school exception.
constexpr int32_t kWeatherSunny = 1;
// The car view skips the static instances and keeps the view-projection it is given;
// neither view draws shadows or is orthographic.
constexpr uint32_t kCarViewFlags = 0xe0000;
// CreateViews clears these bits on both views right after creating them.
constexpr uint32_t kRemovedViewFlags = 0x60;
// The track detail groups and what each "Reflection Effects" value draws of them.
constexpr uint32_t kDetailGroups = 1 | 2 | 4 | 8 | 16;
// Indexed by the "Reflection Effects" value in CreateViews: 2, for example, draws groups 2, 4 and
// 8. Init returns early for 0, so it does not reach the first entry.
constexpr uint32_t kDetailByEffects[4] = {16, 4 | 8, 2 | 4 | 8, 1 | 2 | 4 | 8};
// The reflection programs' constants besides the hook's: view-projection, world, material
// and point lights.
constexpr uint32_t kOrdinaryConstants = 39;
// Marks a hooked vertex shader. SetVertexConstants swaps it for kOrdinaryConstants while the
// device sets the usual constants, then puts it back.
constexpr uint32_t kUserDefinedConstants = 0x1000;
// Each matrix fills four registers, so the track's takes 16 to 19 and the cars' 20 to 23; moving
// either start must keep the two ranges apart.
constexpr int kTrackTextureRegister = 16;
constexpr int kCarsTextureRegister = 20;
// The strength travels in the fourth component of this register; SetVertexConstants writes zero to
// the other three.
constexpr int kStrengthRegister = 11;
// Texture slot 1 shows the cars; slot 3 is sharpened.
constexpr uint32_t kCarsSlotFlag = 0x1;
constexpr float kSlot3Bias = -1.5f;
// The ground query under a point.
constexpr double kGroundRise = 2.0;
constexpr const char* kGridWalkCamera = "GRIDWALK_CAM";
// A plane whose normal is shorter than this before normalising is no plane.
constexpr float kMinPlaneNormal = 1e-6f;

// ---- Texture coordinates ----
// The vertex's first set marks its state, the second holds (u, v), the third (x, z) / 10.
constexpr float kMarkerNew = 0.1f;
// A vertex goes from new to processed, or from new through no crossing to processed when a later
// triangle does find two crossings. The markers are compared with == on floats, which works
// because the same constants are written and read back unchanged.
constexpr float kMarkerProcessed = 0.2f;
constexpr float kMarkerNoCrossing = 0.3f;
// Written to the marker's second float while v is still in metres along the lap.
// BuildTextureCoordinates divides exactly the vertices carrying it and then writes kVNormalised,
// so that no v is divided twice.
constexpr float kVUnnormalised = -999.99f;
constexpr float kVNormalised = -111.11f;
// Stands in v for "no lap distance found". The last pass over the triangles looks for this exact
// value and replaces it with a neighbour's v.
constexpr float kVNone = 0.0001f;
// From -7 to 7 in steps of 0.5 gives 29 lines to try for a triangle. Negative offsets lie on the
// side where a waypoint's side test is negative.
constexpr float kFirstOffset = -7.0f;
constexpr float kLastOffset = 7.0f;
constexpr float kOffsetStep = 0.5f;
// Waypoints tried in each direction from the nearest one, so a line offset is tested at up to 21
// waypoints.
constexpr int kWaypointSteps = 10;
// A line is lengthened at both ends by this many times its own span: waypoints 5 m apart give a
// line of 5 + 2 * 50 = 105 m, which can reach triangles far larger than the waypoint spacing.
constexpr float kLineExtension = 10.0f;
constexpr float kOrientationTolerance = 1e-6f;
// With the 0.5 added in ProcessTriangle, u runs from 0 at 5 m on the negative side of the waypoint
// line to 1 at 5 m on the positive side.
constexpr float kUPerMetre = 0.1f;
constexpr float kPlanarScale = 0.1f;
constexpr float kPieceLength = 200.0f;
// Byte offset of the first of three two-float sets in a 64-byte vertex. The sets take 24 bytes, so
// they end at byte 56 here and at byte 80 of an 88-byte vertex.
constexpr int kTexCoordOffset64 = 32;
constexpr int kTexCoordOffset88 = 56;

int ReflectionEffects() { return gPlayerFile[pf::ReflectionEffects].Get(); }

cubeScene* FirstScene()
{
    PtrList<cubeScene>& scenes = cubeEngine::GetSceneList();
    return scenes.GetCount() > 0 ? scenes.GetAt(0) : nullptr;
}

// Adds the groups to the instance and its descendants without removing any they already have. The
// depth limit also ends the walk if the child links should form a loop.
void AddGroupsToTree(cubeInstance* instance, uint32_t groups, int depth = 0)
{
    if (!instance || depth >= cubeView::kMaxInstanceDepth)
        return;
    instance->visGroups |= groups;
    for (int i = 0; i < instance->children.GetCount(); ++i)
        AddGroupsToTree(instance->children.GetAt(i), groups, depth + 1);
}

// The render-option word set to exactly the given bits.
void SetRenderOptionWord(uint32_t word)
{
    cubeEngine::SetRenderOption(~word, false);
    cubeEngine::SetRenderOption(word, true);
}

// MultiplyRecordMatrix takes its left operand as a record, so the plain array is copied into a
// temporary one first.
void Multiply4(const float* a, const float* b, float* out)
{
    cubeMatrixRecord left;
    std::memcpy(left.matrix, a, sizeof left.matrix);
    cubeMath::MultiplyRecordMatrix(&left, b, out);
}

// view x (projection x texture), the matrices the reflection programs read.
void ProjectionChain(const float* view, const float* projection, const float* texture, float* out)
{
    float inner[16];
    Multiply4(projection, texture, inner);
    Multiply4(view, inner, out);
}

void SetRows(cubeMatrixRecord& record, const float (&rows)[16])
{
    std::memcpy(record.matrix, rows, sizeof rows);
    record.flags = cubeMatrixRecord::kValid;
}

// The cars on the vehicle list, in list order.
int CarCount() { return std::max(gDynMan.GetActiveCount(), 0); }

// Null when the list entry has no slot; the callers test for it and go on with the next car.
Vehicle* CarAt(int n)
{
    Slot* slot = gDynMan.GetListEntry(n);
    return slot ? &slot->GetVehicle() : nullptr;
}

// Brings an instance's world matrix (its ancestors' first) up to date.
void UpdateWorld(cubeInstance* instance, int depth = 0)
{
    if (!instance || depth >= cubeView::kMaxInstanceDepth)
        return;
    // Parents come first because an instance's world matrix is built on its parent's. When one has
    // changed, its children are marked dirty, or they would keep a matrix made from the old
    // parent.
    UpdateWorld(instance->parent, depth + 1);
    if (instance->UpdateTransform())
        for (int c = 0; c < instance->children.GetCount(); ++c)
            instance->children.GetAt(c)->flags |= kInstanceTransformDirty;
}

// The reflection of one car about the plane through the ground under its first three
// wheels; false (no mirror) when a wheel is not drawn, off the ground or has no ground
// patch, or when the three ground points give no plane.
bool CarReflection(Vehicle& vehicle, float* out)
{
    VehGraphics& graphics = vehicle.GetGraphics();
    cubeInstance* root = graphics.root;
    if (!root)
        return false;
    // The wheels' places below are the drawn ones.
    graphics.PoseDrawnParts();
    UpdateWorld(root);
    // The loop demands a drawn wheel with ground contact for every wheel, though the plane is
    // built from the first three points alone. The array has room for four, so kWheels must not
    // exceed that.
    float ground[4][3];
    for (int w = 0; w < VehGraphics::kWheels; ++w) {
        cubeInstance* wheel = graphics.wheels[w].tyre.instance;
        bool onGround = false;
        const HatTriangle* patch = vehicle.GetWheelGroundContact(w, &onGround);
        if (!wheel || !onGround || !patch)
            return false;
        // The wheel's place in the car: the translation of its local transform.
        const float local[3] = {wheel->local.matrix[12], wheel->local.matrix[13], wheel->local.matrix[14]};
        float world[3];
        cubeMath::TransformPoint(local, world, &root->world);
        const double x = world[0];
        const double z = world[2];
        // The patch gives the ground height as a quadratic in x and z: with d = 0.1, f = 2 and the
        // other terms zero, x = 10 gives a height of 3. It is worked out in doubles because the
        // squares of world coordinates grow large.
        const double h = patch->a * x * x + patch->b * z * z + patch->c * x * z + patch->d * x + patch->e * z + patch->f;
        ground[w][0] = world[0];
        ground[w][1] = static_cast<float>(h);
        ground[w][2] = world[2];
    }
    // Two edges from the first ground point span the plane, and their cross product is its normal.
    // It may point up or down, as both signs describe the same mirror plane.
    const float e1[3] = {ground[1][0] - ground[0][0], ground[1][1] - ground[0][1], ground[1][2] - ground[0][2]};
    const float e2[3] = {ground[2][0] - ground[0][0], ground[2][1] - ground[0][1], ground[2][2] - ground[0][2]};
    float normal[3];
    cubeMath::Cross(e1, e2, normal);
    // Wheels on one line give a zero normal: its reflection would be all NaN and the car
    // would vanish from the texture, so such a car is drawn upright instead.
    if (!(cubeMath::Length(normal) >= kMinPlaneNormal))
        return false;
    cubeMath::Normalize(normal);
    // The fourth term makes normal . p + d zero at the first ground point, which puts the plane
    // through it. It must be taken after normalising, or it would be scaled differently from the
    // normal.
    const float plane[4] = {normal[0], normal[1], normal[2],
                            -(normal[0] * ground[0][0] + normal[1] * ground[0][1] + normal[2] * ground[0][2])};
    static const cubeMath math;
    math.ReflectMatrix(nullptr, plane, out);
    return true;
}

// ---- Texture coordinates ----

struct Flat {
    float x = 0.0f;
    float z = 0.0f;
};

Flat operator-(Flat a, Flat b) { return {a.x - b.x, a.z - b.z}; }
float Dot(Flat a, Flat b) { return a.x * b.x + a.z * b.z; }
// The vertical component of the cross product a x b. It has the same sign rule as
// Waypoint::SideTest: with a as the segment vector, a positive result is that test's positive
// side.
float CrossY(Flat a, Flat b) { return a.z * b.x - a.x * b.z; }

// A vector of no length stays zero instead of turning into NaN, so two waypoints at one place give
// a zero direction and a zero sideways vector.
Flat Unit(Flat a)
{
    const float length = std::sqrt(Dot(a, a));
    return length > 0.0f ? Flat{a.x / length, a.z / length} : Flat{0.0f, 0.0f};
}

// The unit vector across a direction, on the side a waypoint's side test calls positive.
Flat Across(Flat direction) { return Unit(Flat{direction.z, -direction.x}); }

// Reads segmentVector, which Waypoint::ComputeDirection fills. Init therefore runs that for the
// waypoints before any texture coordinates are built.
Flat Direction(const Waypoint& w) { return Unit(Flat{w.segmentVector.x, w.segmentVector.z}); }

Flat FlatOf(const Vec3& v) { return {v.x, v.z}; }

// The crossing of segment p-q with segment a-b in the ground plane, by orientation tests.
bool Crossing(Flat p, Flat q, Flat a, Flat b, Flat& out)
{
    // o1 and o2 tell on which side of line a-b the points p and q lie; o3 and o4 tell the same of
    // a and b against line p-q. Opposite signs in both pairs mean that the segments cross.
    const float o1 = CrossY(b - a, p - a);
    const float o2 = CrossY(b - a, q - a);
    const float o3 = CrossY(q - p, a - p);
    const float o4 = CrossY(q - p, b - p);
    const bool straddles = (o1 > kOrientationTolerance && o2 < -kOrientationTolerance) ||
                           (o1 < -kOrientationTolerance && o2 > kOrientationTolerance) ||
                           std::fabs(o1) <= kOrientationTolerance || std::fabs(o2) <= kOrientationTolerance;
    // Unlike the test on p and q, this one does not accept a touch: an end of a-b lying on p-q is
    // no crossing. Parallel segments fail here too, since both their values have one sign or are
    // near zero.
    const bool straddled = (o3 > kOrientationTolerance && o4 < -kOrientationTolerance) ||
                           (o3 < -kOrientationTolerance && o4 > kOrientationTolerance);
    if (!straddles || !straddled)
        return false;
    // The orientation values are proportional to the distances from line a-b, so they give the
    // share of p-q up to the crossing: o1 = 2 and o2 = -6 give t = 2 / 8 = 0.25. Equal values
    // divide by zero, which the next test rejects.
    const float t = o1 / (o1 - o2);
    if (!std::isfinite(t))
        return false;
    out = {p.x + (q.x - p.x) * t, p.z + (q.z - p.z) * t};
    return true;
}

// The three pointers lead into the section's own vertex bytes, so writing through them changes the
// mesh itself. world is a copy of the position in world space, made once so that triangles sharing
// the vertex need not transform it again.
struct SectionVertex {
    float* marker = nullptr; // two floats each
    float* uv = nullptr;
    float* planar = nullptr;
    float world[3] = {};
};

// One crossing of an offset line with a triangle edge, the waypoint that line starts from and the
// line's unit direction.
struct Found {
    Flat point;
    const Waypoint* waypoint = nullptr;
    Flat lineDirection;
};

// Gives the corners of one triangle their u across the road and v along the lap, in metres at
// first. It looks for a line parallel to the waypoint path that cuts the triangle twice and uses
// the two cuts as the forward axis; failing that, it falls back to the nearest waypoint's frame,
// without a v.
void ProcessTriangle(SectionVertex* const (&v)[3])
{
    const Vec3 first(v[0]->world[0], v[0]->world[1], v[0]->world[2]);
    const Waypoint* nearest = AIDatabase::FindNearestWaypoint(first, 0);
    // The planar set needs no waypoint, so it is written before the return below; without any
    // waypoint the triangle's corners otherwise keep their markers.
    for (SectionVertex* vertex : v) {
        vertex->planar[0] = vertex->world[0] * kPlanarScale;
        vertex->planar[1] = vertex->world[2] * kPlanarScale;
    }
    if (!nearest)
        return;
    const Flat corners[3] = {{v[0]->world[0], v[0]->world[2]}, {v[1]->world[0], v[1]->world[2]},
                             {v[2]->world[0], v[2]->world[2]}};

    // The lines d metres to the side of consecutive waypoints, offsets from the left edge
    // inwards, and at each the waypoints outwards from the nearest, forward before
    // backward; the first two distinct crossings with the triangle's edges win.
    Found found[2];
    // Both values outlive the loop: count decides between the two ways below, and offset is the
    // offset of the line that won, which u needs.
    int count = 0;
    float offset = kFirstOffset;
    for (; offset <= kLastOffset + 1e-3f && count < 2; offset += kOffsetStep) {
        // Starting afresh for each offset makes both crossings belong to lines of the same offset.
        // One crossing left over from the previous offset would tilt the forward axis.
        count = 0;
        for (int step = 0; step <= 2 * kWaypointSteps && count < 2; ++step) {
            // Steps 0, 1, 2, 3, 4 give distances 0, 1, 1, 2, 2; odd steps follow the next links
            // and even ones the previous links.
            const int distance = (step + 1) / 2;
            const Waypoint* w = nearest;
            for (int k = 0; k < distance && w; ++k)
                w = (step % 2 == 1) ? w->next : w->previous;
            // Passes over the end of an open path, a node without a next one to draw the line to,
            // and a small closed loop that has led back to the nearest waypoint.
            if (!w || !w->next || (step > 0 && w == nearest))
                continue;
            const Flat a0 = FlatOf(w->position);
            const Flat b0 = FlatOf(w->next->position);
            // Each end is moved along its own waypoint's sideways vector. The next waypoint's line
            // starts from the point where this one ends, so in bends the offset lines join before
            // they are lengthened.
            const Flat sideA = Across(Direction(*w));
            const Flat sideB = Across(Direction(*w->next));
            const Flat a{a0.x + offset * sideA.x, a0.z + offset * sideA.z};
            const Flat b{b0.x + offset * sideB.x, b0.z + offset * sideB.z};
            const Flat span = b - a;
            const Flat lineA{a.x - kLineExtension * span.x, a.z - kLineExtension * span.z};
            const Flat lineB{b.x + kLineExtension * span.x, b.z + kLineExtension * span.z};
            for (int e = 0; e < 3 && count < 2; ++e) {
                Flat point;
                if (!Crossing(corners[e], corners[(e + 1) % 3], lineA, lineB, point))
                    continue;
                // A line through a corner crosses both edges that meet there, at the same point.
                // Counting it twice would give a forward axis of no length.
                if (count == 1) {
                    const Flat apart = point - found[0].point;
                    if (Dot(apart, apart) <= kOrientationTolerance * kOrientationTolerance)
                        continue;
                }
                found[count++] = {point, w, Unit(span)};
            }
        }
        // Leaving here skips the loop's increment, so offset still belongs to the line that was
        // found.
        if (count == 2)
            break;
    }

    if (count == 2) {
        Found a = found[0];
        Found b = found[1];
        // The forward axis points the way the lap distance grows: along the line's own
        // direction for crossings of one line; across two lines the side test of the first
        // line's waypoint tells which way the axis's right-hand side faces.
        Flat forward = Unit(b.point - a.point);
        bool reversed = false;
        if (a.waypoint == b.waypoint)
            reversed = Dot(forward, a.lineDirection) < 0.0f;
        else {
            // The probe is the waypoint moved one metre to the right of the axis. If its side test
            // is negative, that right-hand side faces the wrong way and the axis runs against the
            // lap.
            const Flat right = Across(forward);
            const Vec3 probe(a.waypoint->position.x + right.x, a.waypoint->position.y,
                             a.waypoint->position.z + right.z);
            reversed = a.waypoint->SideTest(probe) < 0.0f;
        }
        if (reversed) {
            // The crossings change places along with the axis, so that a stays the one further
            // back along the lap and its waypoint supplies the lap distance below.
            std::swap(a, b);
            forward = Flat{-forward.x, -forward.z};
        }
        const Flat right = Across(forward);
        // The waypoint's place along the axis, measured from a. If it lies 3 m behind a at lap
        // distance 1200, a vertex 5 m ahead of a gets v = 5 + 3 + 1200 = 1208.
        const float waypointAlong = Dot(FlatOf(a.waypoint->position) - a.point, forward);
        for (SectionVertex* vertex : v) {
            // A vertex shared by several triangles keeps the result of the first that had two
            // crossings. One that only got the fallback is still improved here.
            if (vertex->marker[0] != kMarkerNew && vertex->marker[0] != kMarkerNoCrossing)
                continue;
            const Flat p{vertex->world[0], vertex->world[2]};
            // The distance is taken from the line and the line's own offset is added, which gives
            // the distance from the waypoint path: 3 m to the right of a line at -2 is 1 m, so u =
            // 0.6.
            vertex->uv[0] = 0.5f + kUPerMetre * (Dot(p - a.point, right) + offset);
            vertex->uv[1] = Dot(p - a.point, forward) - waypointAlong + a.waypoint->lapDistance;
            vertex->marker[1] = kVUnnormalised;
            vertex->marker[0] = kMarkerProcessed;
        }
        return;
    }

    // No two crossings: across the nearest waypoint's frame alone.
    const Flat origin = FlatOf(nearest->position);
    const Flat forward =
        nearest->next ? Unit(FlatOf(nearest->next->position) - origin) : Direction(*nearest);
    const Flat right = Across(forward);
    for (SectionVertex* vertex : v) {
        // The fallback leaves a processed vertex alone, as its coordinates come from a better
        // frame.
        if (vertex->marker[0] != kMarkerNew)
            continue;
        const Flat p{vertex->world[0], vertex->world[2]};
        vertex->uv[0] = 0.5f + kUPerMetre * Dot(p - origin, right);
        vertex->uv[1] = kVNone;
        vertex->marker[0] = kMarkerNoCrossing;
    }
}

// Lap distance of the waypoint nearest to a world position, 0 when there is none. Its precision is
// the waypoint spacing, which is enough to tell what stretch of the lap a section covers.
float LapDistanceNear(const float* world)
{
    const Waypoint* w = AIDatabase::FindNearestWaypoint(Vec3(world[0], world[1], world[2]), 0);
    return w ? w->lapDistance : 0.0f;
}

} // namespace

// ---- The modifier ----

const cubeTransform* ReflectedViewsMgr::ReflectionModifier::Modify(void* scratch, const cubeTransform* local)
{
    // Without room for the result the car keeps its own transform, so it is drawn unmirrored.
    if (!scratch || !local)
        return local;
    auto* out = static_cast<cubeTransform*>(scratch);
    *out = *local;
    cubeMath::Multiply(out, local, &matrix);
    return out;
}

// ---- Switches ----

bool ReflectedViewsMgr::IsEnabled(bool drivingSchoolException)
{
    // Init and SetVertexConstants ask with the exception and Restart without it, so the answers
    // differ for a sunny driving-school session. An effects value of 0 turns the reflections off
    // in either case.
    const bool sunny = gPlayerFile.OfCurrentMode(pf::Weather).Get() == kWeatherSunny;
    const bool school = drivingSchoolException && gPlayerFile.GetGameMode() == kGameModeDrivingSchool;
    return !(sunny && !school) && ReflectionEffects() != 0;
}

// ---- Session ----

void ReflectedViewsMgr::HookShaders()
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    int rows = 0;
    const cubeReflectionShaderRow* table = cubeEngine::GetReflectionShaderTable(&rows);
    for (int r = 0; device && r < rows; ++r) {
        // A row whose shader the device does not know is passed over; the others are still hooked.
        cubeShader* shader = device->FindShader(table[r].shader, 0);
        if (!shader)
            continue;
        cubeVertexShader* vertex = shader->GetPassVertexShader(0, 0);
        // Returning here leaves shaderHooked at 0, so Init builds nothing and the next Init tries
        // again. Shaders hooked before that point are recognised by their callback and passed
        // over.
        if (!vertex)
            return;
        // Rows may share one shader; it is hooked once, keeping its own flags.
        if (vertex->callback == &SetVertexConstants)
            continue;
        shaderHookFlags = static_cast<int32_t>(vertex->constantFlags);
        vertex->constantFlags = kUserDefinedConstants;
        vertex->callback = &SetVertexConstants;
    }
    shaderHooked = 1;
}

// Builds everything for a session. The order matters: the shader hooks and scene come first, then
// the views, the waypoint directions, the textures drawn by the views, and last the reflectors,
// which take the textures and read the waypoints.
void ReflectedViewsMgr::Init()
{
    TRACE(2, "Entered ReflectedViewsMgr::Init()");
    if (!IsEnabled(true))
        return;
    if (!shaderHooked) {
        HookShaders();
        if (!shaderHooked)
            return;
    }
    scene = FirstScene();
    if (!scene)
        return;
    // An earlier set has to go before its pointer is overwritten, or its views and reflectors
    // would stay attached with nothing left to remove them.
    Release();
    reflectorSet = new ReflectorSet;
    CreateViews(ReflectionEffects());

    // Fills segmentVector, which ProcessTriangle reads for the offset lines and for the side test.
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
        if (Waypoint* w = AIDatabase::GetWaypoint(i))
            w->ComputeDirection();
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
        if (Waypoint* w = AIDatabase::GetWaypoint(i))
            w->ComputeDerived();

    CreateTextures();

    char name[32];
    for (int n = 0; n < kReflectiveInstances; ++n) {
        // The format pads to two digits, so the names run RREFLECT00, RREFLECT01 and so on. A
        // track need not have them all: a name that is not found is skipped.
        std::snprintf(name, sizeof name, "RREFLECT%2.2d", n);
        if (cubeInstance* instance = scene->FindInstance(name)) {
            instance->visGroups |= kReflectiveGroup;
            AddReflectors(instance);
        }
    }
    // The car view draws this group and hides ungrouped instances, so a car or tunnel without it
    // would be missing from the cars texture.
    for (int n = 0; n < CarCount(); ++n)
        if (Vehicle* vehicle = CarAt(n))
            AddGroupsToTree(vehicle->GetGraphics().root, kCarsGroup);
    for (int n = 0; n < kTunnelInstances; ++n) {
        std::snprintf(name, sizeof name, "TUNNEL%2.2d", n);
        AddGroupsToTree(scene->FindInstance(name), kCarsGroup);
    }
    // The cars now belong to this group in the main view as well, so its option is switched on.
    // TrackViewBefore and TrackViewAfter turn it off and on again around the mirrored track.
    cubeEngine::SetRenderOption(kCarsGroup, true);
}

// Replaces both views, so it may be called again for another effects value. The new views have no
// target until CreateTextures gives them their viewport and texture, so that must follow. Without
// a reflector set or scene it does nothing.
void ReflectedViewsMgr::CreateViews(int reflectionEffects)
{
    if (!reflectorSet || !scene)
        return;
    ViewsPair& views = reflectorSet->views;
    if (views.carView)
        scene->DestroyView(views.carView);
    if (views.trackView)
        scene->DestroyView(views.trackView);
    views.carView = nullptr;
    views.trackView = nullptr;
    views.carView = cubeEngine::CreateReflectionView(scene, kCarViewName, kCarViewFlags);
    views.trackView = cubeEngine::CreateReflectionView(scene, kTrackViewName, 0);
    if (views.carView) {
        views.carView->flags &= ~kRemovedViewFlags;
        views.carView->SetVisGroups(kDetailGroups, false);
        views.carView->SetRenderCallback(&CarViewBefore, nullptr);
        views.carView->SetPostRenderCallback(&CarViewAfter, nullptr);
    }
    if (views.trackView) {
        views.trackView->flags &= ~kRemovedViewFlags;
        const int effects = reflectionEffects;
        // Another value would read past the four table entries; the track view then keeps the
        // groups it was created with.
        if (effects >= 0 && effects <= 3) {
            views.trackView->SetVisGroups(kDetailGroups, false);
            views.trackView->SetVisGroups(kDetailByEffects[effects], true);
        }
        views.trackView->SetRenderCallback(&TrackViewBefore, nullptr);
        views.trackView->SetPostRenderCallback(&TrackViewAfter, nullptr);
    }
}

// Finds or creates the two textures and makes each the target of its view. It needs the reflector
// set and should run after CreateViews, as a missing view is passed over without being given its
// texture later.
void ReflectedViewsMgr::CreateTextures()
{
    // A later session finds the textures of an earlier one on the engine's list and draws
    // into them again instead of listing two more.
    auto make = [](int size, const char* name) -> cubeTexture* {
        PtrList<cubeTexture>& list = cubeEngine::GetTextureList();
        for (int i = 0; i < list.GetCount(); ++i) {
            // The size has to match as well as the name: the viewport below is set from the wanted
            // size and must fit the texture.
            cubeTexture* texture = list.GetAt(i);
            if (texture && strcasecmp(texture->GetName(), name) == 0 && texture->width == size &&
                texture->height == size)
                return texture;
        }
        return cubeEngine::CreateRenderTexture(size, size, name);
    };
    reflectorSet->trackTexture = make(kTrackTextureSize, kTrackTextureName);
    reflectorSet->carsTexture = make(kCarsTextureSize, kCarsTextureName);
    const struct {
        cubeView* view;
        cubeTexture* texture;
        int size;
    } targets[] = {{reflectorSet->views.trackView, reflectorSet->trackTexture, kTrackTextureSize},
                   {reflectorSet->views.carView, reflectorSet->carsTexture, kCarsTextureSize}};
    for (const auto& target : targets) {
        if (!target.view || !target.texture)
            continue;
        const float size = static_cast<float>(target.size);
        target.view->SetViewport(0.0f, 0.0f, size, size, 0);
        target.view->SetRenderTarget(target.texture);
        target.texture->flags |= kSurfaceRenderTarget;
    }
}

// Turns each reflective section under the instance into a reflector: it puts the mirrored textures
// in the material's slots, writes texture coordinates where the shader uses two textures, and
// records the reflection on the geometry.
void ReflectedViewsMgr::AddReflectors(cubeInstance* root)
{
    // The instance's own sections (and its children's), at most 256.
    cubeVertexGroup* sections[kMaxSectionsPerInstance];
    int found = 0;
    // A local struct because the walk calls itself. The count is passed by reference, so the limit
    // holds for the whole tree and not for each instance; sections beyond it are left out.
    struct Walk {
        static void Collect(cubeInstance* instance, cubeVertexGroup** out, int& found, int depth)
        {
            if (!instance || depth >= cubeView::kMaxInstanceDepth)
                return;
            for (int g = 0; g < instance->geometries.GetCount() && found < kMaxSectionsPerInstance; ++g) {
                cubeGeometry* geometry = instance->geometries.GetAt(g);
                for (int c = 0; geometry && c < geometry->groupCount && found < kMaxSectionsPerInstance; ++c) {
                    cubeVertexGroup& group = geometry->groups[c];
                    // The search is for a part of the material name and is case-sensitive. It is
                    // the sole thing that marks a section as reflective.
                    if (group.material && group.material->GetName() &&
                        std::strstr(group.material->GetName(), kReflectiveMaterialText))
                        out[found++] = &group;
                }
            }
            for (int i = 0; i < instance->children.GetCount(); ++i)
                Collect(instance->children.GetAt(i), out, found, depth + 1);
        }
    };
    Walk::Collect(root, sections, found, 0);

    const float onPath = Weather::GetOnPathWetness();
    for (int s = 0; s < found; ++s) {
        cubeVertexGroup* section = sections[s];
        cubeMaterial* material = section->material;
        const int slots = material->GetLevelStageCount(99);
        cubeMaterialStage* slot0 = slots > 0 ? material->GetLevelStage(0) : nullptr;
        // A section whose material has no texture slot has nowhere to show the track.
        if (!slot0) {
            TRACE(1, "Reflective section of %s has no texture slot", material->GetName());
            continue;
        }
        auto* reflector = new Reflector;
        reflector->trackTexture = reflectorSet->trackTexture;
        reflector->carsTexture = reflectorSet->carsTexture;
        reflector->slot = material->GetLevelFirstStage(99);
        reflector->material = material;
        reflector->geometry = section->owner;
        reflector->section = section;
        // The first slot shows the track and the second, when there is one, the cars. This matches
        // the registers their matrices are sent to.
        cubeEngine::SetReflectionTexture(&slot0->texture, reflectorSet->trackTexture);
        if (slots > 1) {
            if (cubeMaterialStage* slot1 = material->GetLevelStage(1)) {
                cubeEngine::SetReflectionTexture(&slot1->texture, reflectorSet->carsTexture);
                slot1->flags |= kCarsSlotFlag;
            }
        }
        if (slots > 3) {
            if (cubeMaterialStage* slot3 = material->GetLevelStage(3))
                slot3->lodBias = kSlot3Bias;
        }
        // A starting value from the wetness on the path: 0.5 gives 127. Update overwrites it each
        // frame with the opacity worked out from the wetness off the path.
        material->SetColorAlpha(2, static_cast<int>(onPath * 255.0f));
        const cubeReflectionShaderRow* row = cubeEngine::FindReflectionShader(slots);
        if (row && row->textures == 2)
            BuildTextureCoordinates(section);
        // The device draws the section with its reflection shader while the geometry has
        // a reflection in use; it is chosen again now that it has one.
        if (cubeGeometry* geometry = section->owner) {
            // The geometry keeps the address of a record inside the reflector, so the reflector
            // must outlive that link; Release cuts it before clearing the list. Of several
            // sections in one geometry, the last one's record stays linked.
            reflector->record.inUse = 1;
            geometry->reflection = &reflector->record;
            geometry->flags &= ~kGeometryNoReflection;
            if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
                device->AssignDefaultShader(section);
        }
        reflectorSet->reflectors.PushBack(reflector, true);
    }
}

void ReflectedViewsMgr::Restart()
{
    TRACE(2, "Entered ReflectedViewsMgr::Restart()");
    scene = FirstScene();
    if (!scene)
        return;
    // Asked without the driving-school exception, so in sunny weather the reflective instances are
    // hidden there too.
    const bool off = !IsEnabled(false);
    char name[32];
    for (int n = 0; n < kReflectiveInstances; ++n) {
        std::snprintf(name, sizeof name, "RREFLECT%2.2d", n);
        cubeInstance* instance = scene->FindInstance(name);
        if (instance && off)
            instance->flags |= kInstanceHidden;
    }
}

// Takes the set apart in the order its links require: reflections off the geometries, then the
// reflectors, the views and the set itself. Calling it with no set does nothing.
void ReflectedViewsMgr::Release()
{
    ReflectorSet* set = reflectorSet;
    if (!set)
        return;
    // Cleared first, so that a view callback or SetVertexConstants running during the teardown
    // finds no set and returns instead of using one half taken apart.
    reflectorSet = nullptr;
    // The sections and views belong to the scene: when it went first, they went with it.
    const bool sceneAlive = scene && cubeEngine::GetSceneList().Find(scene);
    for (int i = 0; sceneAlive && i < set->reflectors.GetCount(); ++i) {
        Reflector* reflector = set->reflectors.GetAt(i);
        cubeGeometry* geometry = reflector->geometry;
        // Sections of one geometry overwrite each other's link, so the link is cut by the
        // reflector that still holds it.
        if (geometry && geometry->reflection == &reflector->record) {
            geometry->reflection = nullptr;
            if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
                device->AssignDefaultShader(reflector->section);
        }
    }
    set->reflectors.Clear();
    if (sceneAlive) {
        if (set->views.carView)
            scene->DestroyView(set->views.carView);
        if (set->views.trackView)
            scene->DestroyView(set->views.trackView);
    }
    delete set;
    mainView = nullptr;
}

void ReflectedViewsMgr::Reset()
{
    // Has to come before scene is cleared: Release needs the scene to unlink the geometries and
    // destroy the views.
    Release();
    scene = nullptr;
    trackMatrix = {};
    carsMatrix = {};
    mirrorMatrix = {};
    shaderHookFlags = 0;
    // Makes the next Init go through the shader table again; shaders that still have the callback
    // are not hooked twice.
    shaderHooked = 0;
    opacity = 0.0f;
    strength = 0.0f;
    savedRenderOptions = 0;
}

// ---- Each frame ----

void ReflectedViewsMgr::Update()
{
    if (!reflectorSet)
        return;
    // PlaceViews copies its pose, clip planes and angles from this camera, so it must be set
    // first.
    mainView = CamMan::GetActiveEngineCamera();
    // Falls as the dry line forms: dryLine 0.25 gives three quarters of kMaxStrength, and 1 gives
    // none. The value reaches the programs through SetVertexConstants.
    strength = std::clamp((1.0f - Weather::dryLine) * kMaxStrength, 0.0f, kMaxStrength);
    // Squaring makes a damp road reflect far less than a wet one: wetness 0.5 with a scale of 1
    // gives 0.25, an alpha of 63.
    const float w = Weather::GetOffPathWetness();
    opacity = w * w * gPlayerFile[pf::ReflectAlphaScale].Get();
    PlaceViews();
    const int alpha = static_cast<int>(opacity * 255.0f);
    for (int i = 0; i < reflectorSet->reflectors.GetCount(); ++i)
        if (cubeMaterial* material = reflectorSet->reflectors.GetAt(i)->material)
            material->SetColorAlpha(2, alpha);
    BuildMatrices();
}

void ReflectedViewsMgr::BuildMatrices()
{
    const cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const int width = device ? device->backBufferWidth : 0;
    const int height = device ? device->backBufferHeight : 0;
    // Without a back buffer the textures are taken as square.
    const float ratio = width > 0 && height > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    // Takes clip x and y to texture coordinates with the centre at (0.5, 0.5) and v growing
    // downwards. The texture spans the horizontal reach in both directions, so the screen's height
    // fills height / width of it: at 1920 x 1080 the ratio is 0.5625 and the top edge lands at v =
    // 0.5 - 0.28125 = 0.21875.
    SetRows(trackMatrix, {0.5f, 0, 0, 0, 0, -0.5f * ratio, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1});
    // Here v grows upwards, because the car view's picture is drawn upside down. The centre is at
    // v = -0.5, one whole texture away from 0.5.
    SetRows(carsMatrix, {0.5f, 0, 0, 0, 0, 0.5f * ratio, 0, 0, 0, 0, 1, 0, 0.5f, -0.5f, 0, 1});
    // Negates clip y; CarViewBefore multiplies it into the car view's projection.
    SetRows(mirrorMatrix, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

float ReflectedViewsMgr::ComputeMirrorHeight(const float eye[3], float previous)
{
    // The null test keeps a missing active manager from counting as onboard when the onboard
    // manager is null too. For these cameras the ground is sought under the eye itself, for the
    // others at the waypoint nearest to it.
    const bool underCamera = (CamMan::activeManager != nullptr &&
                              CamMan::activeManager == static_cast<BaseCameraManager*>(CamMan::onboard)) ||
                             CamMan::GetCurrentCameraName() == kGridWalkCamera;
    Vec3 at(eye[0], eye[1], eye[2]);
    if (!underCamera) {
        // With no waypoint, or no ground at it, the mirror stays where it was rather than
        // at the query's "none found".
        const Waypoint* nearest = AIDatabase::FindNearestWaypoint(at, 0);
        if (!nearest)
            return previous;
        at = nearest->position;
    }
    HatQuery query;
    query.x = at.x;
    query.y = at.y;
    query.z = at.z;
    query.maxRise = kGroundRise;
    query.bestDistance = HatQuery::kFarDistance;
    if (!HatTree::FindSurface(query))
        return previous;
    return static_cast<float>(query.height);
}

void ReflectedViewsMgr::PlaceViews()
{
    ViewsPair& views = reflectorSet->views;
    // Without a camera the views keep the pose and mirror height of the last frame that had one.
    if (!mainView)
        return;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    mainView->GetClipPlanes(&nearClip, &farClip);
    float horizontal = 0.0f;
    float vertical = 0.0f;
    mainView->GetFieldOfView(&horizontal, &vertical);
    // A viewport without height falls back to the ratio of the two angles, and to a square if
    // there is no vertical angle either, so nothing is divided by zero.
    const float aspect = mainView->viewportHeight > 0
                             ? static_cast<float>(mainView->viewportWidth) / static_cast<float>(mainView->viewportHeight)
                             : (vertical > 0.0f ? horizontal / vertical : 1.0f);
    // The textures are square: both angles take the main view's horizontal reach.
    const float fov = 2.0f * std::atan(std::tan(vertical * 0.5f) * aspect);
    float position[3];
    float angles[3];
    mainView->GetPose(position, angles);
    for (cubeView* view : {views.carView, views.trackView}) {
        if (!view)
            continue;
        view->SetClipPlanes(nearClip, farClip);
        // One angle serves both directions. With 60 degrees vertically at 16:9, tan 30 = 0.577
        // times 1.778 is 1.026, which gives about 91.5 degrees.
        view->SetFieldOfView(fov, fov, 0);
    }
    // The car view uses the main camera's pose unmirrored, because there each car is reflected
    // about its own ground plane. The track view below is mirrored as a whole instead.
    if (views.carView)
        views.carView->SetPoseOffset(position[0], position[1], position[2], angles[0], angles[1], angles[2]);
    // Where the mirrored track shows nothing, the wet road shows the sky, which is the main
    // view's clear colour; cleared black, it would add nothing there.
    if (views.trackView) {
        views.trackView->SetClearColor(mainView->clearColor);
        views.trackView->flags |= mainView->flags & kViewClear;
    }

    // The stored position is the negated eye.
    const float eye[3] = {-position[0], -position[1], -position[2]};
    views.mirrorHeight = ComputeMirrorHeight(eye, views.mirrorHeight);
    // Mirroring the eye at height h puts it at 2h - eye, and the stored position is the negative
    // of that. With the eye at 5 and the ground at 2, position[1] is -5 and the new value is -4 +
    // 5 = 1, an eye at -1.
    const float h = views.mirrorHeight;
    if (views.trackView)
        views.trackView->SetPoseOffset(position[0], -2.0f * h - position[1], position[2], -angles[0], angles[1],
                                       -angles[2]);
}

// ---- The views' callbacks ----

void ReflectedViewsMgr::TrackViewBefore(cubeView*, void*)
{
    // The reflective road must not be drawn into the texture it shows, and the cars have a texture
    // of their own.
    cubeEngine::SetRenderOption(kReflectiveGroup | kCarsGroup, false);
}

void ReflectedViewsMgr::TrackViewAfter(cubeView*, void*)
{
    cubeEngine::SetRenderOption(kReflectiveGroup | kCarsGroup, true);
}

void ReflectedViewsMgr::CarViewBefore(cubeView* view, void*)
{
    // Saved before anything is changed and before the return below, because CarViewAfter restores
    // this word even when there is no reflector set.
    savedRenderOptions = cubeEngine::GetRenderGroups();
    SetRenderOptionWord(kCarsGroup);
    cubeEngine::SetHideUngrouped(true);
    if (!reflectorSet || !view)
        return;
    std::vector<ReflectionModifier>& modifiers = reflectorSet->views.modifiers;
    const int cars = CarCount();
    // The car roots get pointers into this vector, so it is grown before the first is handed out;
    // growing it inside the loop could move the elements under them.
    if (static_cast<int>(modifiers.size()) < cars)
        modifiers.resize(static_cast<size_t>(cars));
    for (int n = 0; n < cars; ++n) {
        Vehicle* vehicle = CarAt(n);
        cubeInstance* root = vehicle ? vehicle->GetGraphics().root : nullptr;
        if (!root)
            continue;
        ReflectionModifier& modifier = modifiers[static_cast<size_t>(n)];
        if (!CarReflection(*vehicle, modifier.matrix.matrix))
            continue;
        // The instance must be marked dirty, or its world matrix would stay the one computed
        // without the mirror. CarViewAfter does the same when it takes the modifier away.
        root->modifier = &modifier;
        root->MarkDirty();
    }
    // The picture is turned upside down by the projection; the traversal keeps it.
    view->Update(kViewUpdatePlanes | kViewUpdateProjection);
    float mirrored[16];
    // Written after the view's own update, which would otherwise replace it. For a mirrored car
    // the reflection reverses the winding of the triangles and this flip reverses it back, so the
    // usual culling still fits.
    Multiply4(view->projection.matrix, mirrorMatrix.matrix, mirrored);
    cubeMath::MultiplyRecordMatrix(&view->transform, mirrored, view->viewProjection.matrix);
}

void ReflectedViewsMgr::CarViewAfter(cubeView*, void*)
{
    SetRenderOptionWord(savedRenderOptions);
    cubeEngine::SetHideUngrouped(false);
    if (!reflectorSet)
        return;
    // The modifiers belong to this view alone: left in place, they would show the cars upside down
    // in the views drawn afterwards.
    for (int n = 0; n < CarCount(); ++n) {
        Vehicle* vehicle = CarAt(n);
        cubeInstance* root = vehicle ? vehicle->GetGraphics().root : nullptr;
        if (!root || !root->modifier)
            continue;
        root->modifier = nullptr;
        root->MarkDirty();
    }
}

// ---- The reflection programs' constants ----

int ReflectedViewsMgr::SetVertexConstants(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding)
{
    if (!IsEnabled(true) || !reflectorSet || !shader)
        return 1;
    cubeDirectX* device = cubeEngine::GetDirectX();
    if (!device)
        return 1;
    // The hooked flag is swapped out so that the device sets the ordinary constants, and is put
    // back at once so that the shader stays hooked for its next use.
    const uint32_t hooked = shader->constantFlags;
    shader->constantFlags = kOrdinaryConstants;
    device->ApplyVertexShaderConstants(shader, view, binding);
    shader->constantFlags = hooked;
    if (!view)
        return 1;
    float matrix[16];
    if (cubeView* track = reflectorSet->views.trackView) {
        // Combines the mirrored camera's transform with the projection of the view being drawn.
        // That finds where a road point appears in the track picture; the ratio in trackMatrix
        // makes up for the square texture.
        ProjectionChain(track->transform.matrix, view->projection.matrix, trackMatrix.matrix, matrix);
        device->SetVertexConstants(kTrackTextureRegister, matrix, 4);
    }
    // The car view shares the main camera's pose, so the drawn view's own transform serves here.
    ProjectionChain(view->transform.matrix, view->projection.matrix, carsMatrix.matrix, matrix);
    device->SetVertexConstants(kCarsTextureRegister, matrix, 4);
    const float register11[4] = {0.0f, 0.0f, 0.0f, strength};
    device->SetVertexConstants(kStrengthRegister, register11, 1);
    return 1;
}

// ---- Texture coordinates ----

void ReflectedViewsMgr::BuildTextureCoordinates(cubeVertexGroup* section)
{
    // Fewer than three indices make no triangle, and the loops below rely on at least one vertex.
    if (!section || section->vertexCount <= 0 || !section->indices || section->indexCount < 3)
        return;
    // Only the full vertex layouts carry the three coordinate sets written here.
    if (!section->vertices || (section->flags & kGroupBaseStreamArray)) {
        TRACE(1, "Reflective section of %s has no texture coordinates to write",
              section->material ? section->material->GetName() : "");
        return;
    }
    cubeGeometry* geometry = section->owner;
    cubeInstance* owner = geometry ? geometry->owner : nullptr;
    // The positions are turned into world space below, so the owner's matrix must be current
    // first.
    UpdateWorld(owner);
    const int stride = section->VertexSize();
    const int texOffset = stride == kVertexSize88 ? kTexCoordOffset88 : kTexCoordOffset64;
    // Sized once and not grown afterwards, because ProcessTriangle is given pointers to its
    // elements.
    std::vector<SectionVertex> vertices(static_cast<size_t>(section->vertexCount));
    uint8_t* own = section->OwnVertices();
    for (int n = 0; n < section->vertexCount; ++n) {
        uint8_t* at = own + static_cast<size_t>(n) * static_cast<size_t>(stride);
        SectionVertex& v = vertices[static_cast<size_t>(n)];
        v.marker = reinterpret_cast<float*>(at + texOffset);
        v.uv = reinterpret_cast<float*>(at + texOffset + 8);
        v.planar = reinterpret_cast<float*>(at + texOffset + 16);
        const float* local = section->Position(n);
        if (owner)
            cubeMath::TransformPoint(local, v.world, &owner->world);
        else
            std::memcpy(v.world, local, sizeof v.world);
        // Resets the state left by an earlier build, so the coordinates are worked out anew if the
        // section is processed again.
        v.marker[0] = kMarkerNew;
    }

    // The triangles of the section's list or strip, with indices checked against its
    // vertices.
    std::vector<std::array<int, 3>> triangles;
    const bool list = section->primitiveType == kPrimitiveTriangleList;
    // Six indices make two triangles in a list and four in a strip, where each index after the
    // second adds one. The strip's alternating winding does not matter here, as just the edges are
    // used.
    const int count = list ? section->indexCount / 3 : section->indexCount - 2;
    for (int t = 0; t < count; ++t) {
        const int base = list ? 3 * t : t;
        std::array<int, 3> tri = {section->indices[base], section->indices[base + 1], section->indices[base + 2]};
        if (tri[0] >= section->vertexCount || tri[1] >= section->vertexCount || tri[2] >= section->vertexCount)
            continue;
        // Strips repeat an index to join separate parts; such triangles have no area and cannot be
        // crossed properly.
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
            continue;
        triangles.push_back(tri);
    }
    for (const std::array<int, 3>& tri : triangles) {
        SectionVertex* const corners[3] = {&vertices[static_cast<size_t>(tri[0])], &vertices[static_cast<size_t>(tri[1])],
                                           &vertices[static_cast<size_t>(tri[2])]};
        ProcessTriangle(corners);
    }

    // Along the lap in pieces of about 200 m; a lap shorter than that is one piece.
    const float lap = AIDatabase::GetLapLength();
    // A lap of 5100 m gives 25 pieces of 204 m. A whole number of pieces makes v at the end of the
    // lap a whole number too, so the pattern meets itself at the finish line.
    const int pieces = std::max(1, static_cast<int>(std::floor(lap / kPieceLength)));
    const float piece = lap > 0.0f ? lap / static_cast<float>(pieces) : kPieceLength;
    // Indices of the outermost vertices, all starting at vertex 0. Their lap distances stand for
    // the whole section's range, which saves a waypoint search for every vertex.
    int extremes[4] = {0, 0, 0, 0}; // smallest x, largest x, smallest z, largest z
    for (int n = 1; n < section->vertexCount; ++n) {
        const float* w = vertices[static_cast<size_t>(n)].world;
        if (w[0] < vertices[static_cast<size_t>(extremes[0])].world[0])
            extremes[0] = n;
        if (w[0] > vertices[static_cast<size_t>(extremes[1])].world[0])
            extremes[1] = n;
        if (w[2] < vertices[static_cast<size_t>(extremes[2])].world[2])
            extremes[2] = n;
        if (w[2] > vertices[static_cast<size_t>(extremes[3])].world[2])
            extremes[3] = n;
    }
    float lowest = 0.0f;
    float highest = 0.0f;
    for (int e = 0; e < 4; ++e) {
        const float d = LapDistanceNear(vertices[static_cast<size_t>(extremes[e])].world);
        lowest = e == 0 ? d : std::min(lowest, d);
        highest = e == 0 ? d : std::max(highest, d);
    }
    // A section over the finish line has vertices near both ends of the lap. With a lap of 5000 m
    // and distances 10 and 4990, the span of 4980 exceeds 2500, so 4990 becomes -10 and v runs on
    // smoothly through 0.
    const bool acrossStart = highest - lowest > lap * 0.5f;
    for (SectionVertex& v : vertices) {
        if (v.marker[1] != kVUnnormalised)
            continue;
        if (acrossStart && v.uv[1] > lap * 0.5f)
            v.uv[1] -= lap;
        v.uv[1] /= piece;
        v.marker[1] = kVNormalised;
    }
    float last = lowest / piece;
    for (const std::array<int, 3>& tri : triangles) {
        SectionVertex* corners[3] = {&vertices[static_cast<size_t>(tri[0])], &vertices[static_cast<size_t>(tri[1])],
                                     &vertices[static_cast<size_t>(tri[2])]};
        int processed = 0;
        for (SectionVertex* v : corners)
            processed += v->marker[0] == kMarkerProcessed ? 1 : 0;
        // A triangle with all corners processed has a proper v, and one with none has nothing to
        // take it from.
        if (processed == 0 || processed == 3)
            continue;
        float value = last;
        for (SectionVertex* v : corners)
            if (v->uv[1] != kVNone) {
                // The first corner with a real v gives it to all three, so the triangle has one v
                // throughout instead of stretching between it and kVNone. Corners changed here
                // count as having a v in later triangles, so the order of the list affects the
                // result.
                value = v->uv[1];
                break;
            }
        for (SectionVertex* v : corners)
            v->uv[1] = value;
        last = value;
    }

    // The vertices were changed in main memory, so the device's copy is out of date: the flag
    // records that, and an existing vertex buffer is refilled at once.
    if (geometry)
        geometry->flags &= ~kGeometryDeviceCurrent;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice(); device && section->vertexBuffer)
        device->FillGeometryBuffers(section, true);
}

} // namespace tarn
