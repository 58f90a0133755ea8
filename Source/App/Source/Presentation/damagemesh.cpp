// Dents in the car's meshes: the damage file's limits and spheres, the per-piece sets and
// their event lists, and the deformation that replays them.
#include "App/Source/Presentation/damagemesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "App/Source/Presentation/vehgfx.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// An impact reaches this far beyond its own size.
constexpr float kImpactReach = 0.12f;
// A partial repair leaves every dent at most this deep.
constexpr float kPartialRepairDepth = 0.075f;
constexpr float kPartialRepairDepthSquared = 0.005625f;
// Vertices of one triangle's neighbourhood: the z window and the sameness of two points.
constexpr float kAdjacencyMargin = 0.005f;
constexpr float kSamePointSquared = 0.000025f;
// A dented vertex shows in this grey.
constexpr uint32_t kDentColour = 0xA0A0A0u;
// A repair's drop key: half the largest float, so any impact goes first.
constexpr float kRepairKeep = 1.7014117e38f;
constexpr int kNormalOffset = 12;
// The bounds of a saved event. Impacts reach the sets as the vehicle's damage event
// carries them: each part of the force within +-1 and the point within the car's few
// metres; the bounds leave ten times that and more. A finite value far past them cannot
// come from a car, and an impact of negative size pushes with more than its force (its
// reach turns inside out), which carries a huge force to infinities and NaN.
constexpr float kMaxSavedForce = 10.0f;
constexpr float kMaxSavedImpactSize = 20.0f; // |force| with each part at its bound is 17.3
constexpr float kMaxSavedPosition = 100.0f;

int64_t looksRefreshed = 0;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float DistanceSquared(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot(d, d);
}

bool AllFinite(const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

bool AllWithin(const float* v, int n, float bound)
{
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(v[i]) <= bound))
            return false;
    return true;
}

// A saved event's values (time, position, force, size) as a car can make them.
bool IsPhysical(const float values[8])
{
    return AllFinite(values, 8) && AllWithin(values + 1, 3, kMaxSavedPosition) &&
           AllWithin(values + 4, 3, kMaxSavedForce) && values[7] >= 0.0f && values[7] <= kMaxSavedImpactSize;
}

// The unit normal of (p0 - p1) x (p2 - p1); zeros for a degenerate triangle.
void TriangleNormal(const float p0[3], const float p1[3], const float p2[3], float out[3])
{
    const float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    const float b[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    const float length = std::sqrt(Dot(out, out));
    if (length > 0.0f)
        for (int k = 0; k < 3; ++k)
            out[k] /= length;
}

void TriangleNormal(const cubeGeometry& geometry, const cubeTriangle& triangle, float out[3])
{
    const cubeVertexGroup* group = geometry.TriangleGroup(triangle);
    TriangleNormal(group->Position(triangle.vertex[0]), group->Position(triangle.vertex[1]),
                   group->Position(triangle.vertex[2]), out);
}

// Reads count floats after key; false (with a trace line) for a value that is not finite
// or, where checkSign is set, a last value below 0.
bool ReadChecked(LineParser& lp, const char* key, float* v, int count, const char* path)
{
    float values[4] = {};
    const bool read = count == 1 ? lp.ReadFloats(key, &values[0])
                                 : lp.ReadFloats(key, &values[0], &values[1], &values[2], &values[3]);
    if (!read)
        return false;
    if (!AllFinite(values, count) || values[count - 1] < 0.0f) {
        TRACE(1, "Damage file %s: refused %s (a value is not finite or below 0)", path, key);
        return false;
    }
    std::copy(values, values + count, v);
    return true;
}

} // namespace

// ================================ The damage file ================================

bool DamageFileSettings::Read(const char* path, float limitScale)
{
    *this = DamageFileSettings{};
    KovUtility::BlowFishFile file;
    if (!path || !path[0] || !file.OpenRead(path, true))
        return false;
    LineParser lp;
    float restrictionLimit = 1.0f;
    while (file.ReadLine(lp.GetLineBuffer(), LineParser::kLineSize)) {
        if (lp.ClassifyLine() != LineParser::kLineContent)
            continue;
        float v[4] = {};
        if (ReadChecked(lp, "DefaultLimit", v, 1, path))
            defaultLimit = v[0] * limitScale;
        if (ReadChecked(lp, "RestrictionLimit", v, 1, path))
            restrictionLimit = v[0] * limitScale;
        if (ReadChecked(lp, "RestrictionSphere", v, 4, path)) {
            RestrictionSphere sphere;
            std::copy(v, v + 3, sphere.centre);
            sphere.radiusSquared = v[3] * v[3];
            sphere.limitSquared = restrictionLimit * restrictionLimit;
            restrictions.push_back(sphere);
        }
        if (ReadChecked(lp, "ForceFieldSphere", v, 4, path)) {
            ForceFieldSphere sphere;
            std::copy(v, v + 3, sphere.centre);
            sphere.radiusSquared = v[3] * v[3];
            forceFields.push_back(sphere);
        }
    }
    return true;
}

// ================================ Vertices ================================

const float* DamageVertex::Position() const { return group->Position(local); }

void DamageVertex::SetPosition(const float p[3]) const
{
    geometry->SetVertexPosition(index, p[0], p[1], p[2]);
}

void DamageVertex::SetNormalAndColour(const float normal[3], uint32_t colour) const
{
    if (group->vertices) {
        uint8_t* at = group->OwnVertices() + static_cast<size_t>(local) * group->VertexSize();
        std::memcpy(at + kNormalOffset, normal, 3 * sizeof(float));
        std::memcpy(at + kVertexColorOffset, &colour, sizeof colour);
    }
    if (group->baseStream) {
        uint8_t* at = group->baseStream.get() + static_cast<size_t>(local) * kBaseStreamSize;
        std::memcpy(at + kNormalOffset, normal, 3 * sizeof(float));
        std::memcpy(at + kVertexColorOffset, &colour, sizeof colour);
    }
}

bool DamageVertex::IsAtRest() const
{
    const float* p = Position();
    return p[0] == restPosition[0] && p[1] == restPosition[1] && p[2] == restPosition[2];
}

bool DamageEvent::SameAs(const DamageEvent& o) const
{
    return kind == o.kind && time == o.time && position[0] == o.position[0] && position[1] == o.position[1] &&
           position[2] == o.position[2] && force[0] == o.force[0] && force[1] == o.force[1] &&
           force[2] == o.force[2] && magnitude == o.magnitude;
}

// ================================ Building a set ================================

void DamageSet::Build(PartRecord* piece, const DamageFileSettings& settings)
{
    Release();
    part = piece;
    time = 0.0f;
    eventCount = 0;
    if (!piece || !piece->instance)
        return;
    const bool relative = piece->partRelative;
    const auto local = [piece, relative](const float c[3], float out[3]) {
        for (int k = 0; k < 3; ++k)
            out[k] = relative ? c[k] - piece->position[k] : c[k];
    };
    std::vector<RestrictionSphere> restrictions = settings.restrictions;
    for (RestrictionSphere& sphere : restrictions) {
        float c[3];
        local(sphere.centre, c);
        std::copy(c, c + 3, sphere.centre);
    }
    const float defaultLimitSquared = settings.defaultLimit * settings.defaultLimit;

    cubeInstance* instance = piece->instance;
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (!geometry)
            continue;
        // The dents are drawn only: the car stays solid in the shape it was loaded with, so
        // a race runs the same whether or not a node draws (a server without graphics, a
        // saved game loaded and its dents made again).
        geometry->KeepCollisionShape();
        // The dents write the vertices, and cars of one model share them until then: each
        // car takes its own copy here, at the load, so that a first dent late in a race
        // takes nothing from the heap.
        for (int gi = 0; gi < geometry->groupCount; ++gi)
            geometry->groups[gi].OwnVertices();
        DamageMesh mesh;
        mesh.geometry = geometry;
        // 1. The rest state and limit of every vertex.
        int index = 0;
        for (int gi = 0; gi < geometry->groupCount; ++gi) {
            cubeVertexGroup& group = geometry->groups[gi];
            for (int v = 0; v < group.vertexCount; ++v, ++index) {
                if (!group.vertices && !group.baseStream)
                    continue;
                DamageVertex dv;
                dv.geometry = geometry;
                dv.group = &group;
                dv.local = v;
                dv.index = index;
                const float* p = group.Position(v);
                std::copy(p, p + 3, dv.restPosition);
                const uint8_t* raw = group.vertices
                                         ? group.vertices.get() + static_cast<size_t>(v) * group.VertexSize()
                                         : group.baseStream.get() + static_cast<size_t>(v) * kBaseStreamSize;
                std::memcpy(dv.restNormal, raw + kNormalOffset, sizeof dv.restNormal);
                std::memcpy(&dv.restColour, raw + kVertexColorOffset, sizeof dv.restColour);
                dv.limitSquared = defaultLimitSquared;
                for (const RestrictionSphere& sphere : restrictions)
                    if (DistanceSquared(dv.restPosition, sphere.centre) < sphere.radiusSquared &&
                        dv.limitSquared > sphere.limitSquared)
                        dv.limitSquared = sphere.limitSquared;
                mesh.vertices.push_back(dv);
            }
        }
        // 2. Sorted by rest z, so that a triangle's neighbours are found by a search.
        std::stable_sort(mesh.vertices.begin(), mesh.vertices.end(),
                         [](const DamageVertex& a, const DamageVertex& b) { return a.restPosition[2] < b.restPosition[2]; });
        mesh.vertexCount = static_cast<int32_t>(mesh.vertices.size());
        // 3. The triangles around each vertex, one per distinct facing.
        for (int t = 0; t < geometry->triangleCount; ++t) {
            const cubeTriangle& triangle = geometry->triangles[t];
            const cubeVertexGroup* group = geometry->TriangleGroup(triangle);
            if (!group)
                continue;
            const float* p[3] = {group->Position(triangle.vertex[0]), group->Position(triangle.vertex[1]),
                                 group->Position(triangle.vertex[2])};
            const float zLow = std::min({p[0][2], p[1][2], p[2][2]}) - kAdjacencyMargin;
            const float zHigh = std::max({p[0][2], p[1][2], p[2][2]}) + kAdjacencyMargin;
            float centre[3];
            for (int k = 0; k < 3; ++k)
                centre[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
            const float reach = std::sqrt(std::max({DistanceSquared(centre, p[0]), DistanceSquared(centre, p[1]),
                                                     DistanceSquared(centre, p[2])})) +
                                kAdjacencyMargin;
            float normal[3];
            TriangleNormal(p[0], p[1], p[2], normal);
            auto first = std::lower_bound(mesh.vertices.begin(), mesh.vertices.end(), zLow,
                                          [](const DamageVertex& v, float z) { return v.restPosition[2] < z; });
            for (auto it = first; it != mesh.vertices.end() && it->restPosition[2] <= zHigh; ++it) {
                DamageVertex& v = *it;
                if (std::fabs(v.restPosition[0] - centre[0]) > reach)
                    continue;
                if (!(DistanceSquared(v.restPosition, p[0]) < kSamePointSquared ||
                      DistanceSquared(v.restPosition, p[1]) < kSamePointSquared ||
                      DistanceSquared(v.restPosition, p[2]) < kSamePointSquared))
                    continue;
                if (!(Dot(normal, v.restNormal) > 0.0f))
                    continue;
                int slot = 0;
                bool same = false;
                for (; slot < DamageVertex::kMaxAdjacent && v.adjacent[slot]; ++slot) {
                    float other[3];
                    TriangleNormal(*geometry, *v.adjacent[slot], other);
                    same = same || (other[0] == normal[0] && other[1] == normal[1] && other[2] == normal[2]);
                }
                if (!same && slot < DamageVertex::kMaxAdjacent)
                    v.adjacent[slot] = &triangle;
            }
        }
        meshes.push_back(std::move(mesh));
    }
    meshCount = static_cast<int32_t>(meshes.size());

    // 4. The force fields and the vertices that could reach them.
    forceFields = settings.forceFields;
    for (ForceFieldSphere& sphere : forceFields) {
        float c[3];
        local(sphere.centre, c);
        std::copy(c, c + 3, sphere.centre);
        sphere.vertices.clear();
        const float radius = std::sqrt(sphere.radiusSquared);
        for (DamageMesh& mesh : meshes)
            for (DamageVertex& v : mesh.vertices) {
                const float reach = radius + std::sqrt(v.limitSquared);
                if (DistanceSquared(v.restPosition, sphere.centre) < reach * reach)
                    sphere.vertices.push_back(&v);
            }
        sphere.vertexCount = static_cast<int32_t>(sphere.vertices.size());
    }
    forceFieldCount = static_cast<int32_t>(forceFields.size());
}

void DamageSet::Release()
{
    meshes.clear();
    meshCount = 0;
    forceFields.clear();
    forceFieldCount = 0;
}

// ================================ Events ================================

void DamageSet::AddImpact(float atTime, const float position[3], const float force[3])
{
    Event event;
    event.kind = Event::kImpact;
    event.time = atTime;
    for (int k = 0; k < 3; ++k) {
        event.position[k] = part && part->partRelative ? position[k] - part->position[k] : position[k];
        event.force[k] = force[k];
    }
    event.magnitude = std::sqrt(Dot(force, force));
    if (event.magnitude > 0.0f)
        AddEvent(event);
}

void DamageSet::AddEvent(const Event& event)
{
    eventCount = std::clamp(eventCount, 0, kMaxEvents);
    // 1. A repeat of an event already held only moves the time on.
    for (int i = 0; i < eventCount; ++i)
        if (events[i].SameAs(event)) {
            Advance(event.time, -1);
            return;
        }
    // 2. A full list drops its least telling event: the smallest impact, or a repair that
    // undoes nothing (the first event, or one right after another repair).
    if (eventCount == kMaxEvents) {
        int drop = 0;
        float smallest = 0.0f;
        for (int i = 0; i < eventCount; ++i) {
            float key = events[i].magnitude;
            if (events[i].kind != Event::kImpact)
                key = (i == 0 || events[i - 1].kind != Event::kImpact) ? -1.0f : kRepairKeep;
            if (i == 0 || key < smallest) {
                smallest = key;
                drop = i;
            }
        }
        std::move(events + drop + 1, events + eventCount, events + drop);
        --eventCount;
    }
    // 3. Into time order, and applied from there.
    int at = 0;
    while (at < eventCount && !(events[at].time > event.time))
        ++at;
    std::move_backward(events + at, events + eventCount, events + eventCount + 1);
    events[at] = event;
    ++eventCount;
    Advance(event.time, at);
}

void DamageSet::Advance(float t, int from)
{
    eventCount = std::clamp(eventCount, 0, kMaxEvents);
    int start = from;
    bool changed = false;
    if (t < time) {
        bool undone = false;
        for (int i = 0; i < eventCount; ++i)
            undone = undone || (events[i].time > t && events[i].time <= time);
        if (!undone) {
            time = t;
            return;
        }
        ResetToRest();
        changed = true;
        start = 0;
    } else if (from < 0) {
        start = 0;
        while (start < eventCount && !(events[start].time > time))
            ++start;
    }
    time = t;
    for (int i = std::max(start, 0); i < eventCount && !(events[i].time > t); ++i) {
        ApplyEvent(events[i]);
        changed = true;
    }
    if (changed)
        ShapeChanged();
}

void DamageSet::ApplyEvent(const Event& event)
{
    switch (event.kind) {
    case Event::kImpact:
        ApplyImpactEvent(event);
        return;
    case Event::kPartialRepair:
        for (DamageMesh& mesh : meshes)
            for (DamageVertex& v : mesh.vertices) {
                const float* p = v.Position();
                const float d[3] = {p[0] - v.restPosition[0], p[1] - v.restPosition[1], p[2] - v.restPosition[2]};
                const float squared = Dot(d, d);
                if (!(squared > kPartialRepairDepthSquared))
                    continue;
                const float s = kPartialRepairDepth / std::sqrt(squared);
                const float q[3] = {v.restPosition[0] + d[0] * s, v.restPosition[1] + d[1] * s,
                                    v.restPosition[2] + d[2] * s};
                v.SetPosition(q);
            }
        return;
    case Event::kFullRepair:
        ResetToRest();
        return;
    default:
        return;
    }
}

void DamageSet::ApplyImpactEvent(const Event& event)
{
    const float radius = event.magnitude + kImpactReach;
    const float radiusSquared = radius * radius;
    for (DamageMesh& mesh : meshes)
        for (DamageVertex& v : mesh.vertices) {
            const float* p = v.Position();
            const float squared = DistanceSquared(p, event.position);
            if (!(squared < radiusSquared))
                continue;
            const float share = 1.0f - std::sqrt(squared) / radius;
            float d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = p[k] + share * event.force[k] - v.restPosition[k];
            const float moved = Dot(d, d);
            if (moved > v.limitSquared) {
                const float s = std::sqrt(v.limitSquared / moved);
                for (float& c : d)
                    c *= s;
            }
            const float q[3] = {v.restPosition[0] + d[0], v.restPosition[1] + d[1], v.restPosition[2] + d[2]};
            v.SetPosition(q);
        }
    // Protected volumes push their intruders back along the dent to the sphere's surface.
    for (ForceFieldSphere& sphere : forceFields)
        for (DamageVertex* v : sphere.vertices) {
            if (v->IsAtRest())
                continue;
            const float* rest = v->restPosition;
            const float* p = v->Position();
            const float rSquared = std::min(sphere.radiusSquared, DistanceSquared(rest, sphere.centre));
            const float inside = DistanceSquared(p, sphere.centre);
            if (!(inside > 0.0f && inside < rSquared))
                continue;
            // |rest + s (p - rest) - c|^2 = r^2
            const float d[3] = {p[0] - rest[0], p[1] - rest[1], p[2] - rest[2]};
            const float e[3] = {rest[0] - sphere.centre[0], rest[1] - sphere.centre[1], rest[2] - sphere.centre[2]};
            const float a = Dot(d, d);
            const float b = 2.0f * Dot(d, e);
            const float c = Dot(e, e) - rSquared;
            const float disc = b * b - 4.0f * a * c;
            if (!(a > 0.0f) || disc < 0.0f)
                continue;
            const float root = std::sqrt(disc);
            const float s1 = (-b + root) / (2.0f * a);
            const float s2 = (-b - root) / (2.0f * a);
            const float s = std::fabs(s1) < std::fabs(s2) ? s1 : s2;
            const float q[3] = {rest[0] + s * d[0], rest[1] + s * d[1], rest[2] + s * d[2]};
            v->SetPosition(q);
        }
}

void DamageSet::ResetToRest()
{
    for (DamageMesh& mesh : meshes)
        for (DamageVertex& v : mesh.vertices)
            if (!v.IsAtRest())
                v.SetPosition(v.restPosition);
}

void DamageSet::ShapeChanged()
{
    if (holdLook)
        lookBehind = true;
    else
        RefreshLook();
}

void DamageSet::ShowLook()
{
    if (lookBehind)
        RefreshLook();
}

int64_t DamageSet::LooksRefreshed() { return looksRefreshed; }

void DamageSet::RefreshLook()
{
    lookBehind = false;
    ++looksRefreshed;
    for (DamageMesh& mesh : meshes) {
        mesh.geometry->flags &= ~kGeometryDeviceCurrent;
        for (DamageVertex& v : mesh.vertices) {
            if (v.IsAtRest()) {
                v.SetNormalAndColour(v.restNormal, v.restColour);
                continue;
            }
            float sum[3] = {};
            for (int i = 0; i < DamageVertex::kMaxAdjacent && v.adjacent[i]; ++i) {
                float n[3];
                TriangleNormal(*v.geometry, *v.adjacent[i], n);
                for (int k = 0; k < 3; ++k)
                    sum[k] += n[k];
            }
            const float length = std::sqrt(Dot(sum, sum));
            float normal[3];
            if (length > 0.0f) {
                for (int k = 0; k < 3; ++k)
                    normal[k] = sum[k] / length;
            } else {
                const uint8_t* raw = v.group->vertices
                                         ? v.group->vertices.get() + static_cast<size_t>(v.local) * v.group->VertexSize()
                                         : v.group->baseStream.get() + static_cast<size_t>(v.local) * kBaseStreamSize;
                std::memcpy(normal, raw + kNormalOffset, sizeof normal);
            }
            v.SetNormalAndColour(normal, (v.restColour & 0xFF000000u) | kDentColour);
        }
    }
}

void DamageSet::Rewind()
{
    Advance(0.0f, -1);
    if (time > 0.0f || eventCount > 0) {
        eventCount = 0;
        ResetToRest();
        ShapeChanged();
    }
    eventCount = 0;
    time = 0.0f;
}

// ================================ The snapshot block ================================

void DamageSet::Save(uint8_t block[kBlockSize]) const
{
    std::memset(block, 0, kBlockSize);
    const int count = std::clamp(eventCount, 0, kMaxEvents);
    le::PutInt32(block, count);
    uint8_t* at = block + 4;
    for (int i = 0; i < count; ++i, at += kEventSize) {
        const Event& e = events[i];
        le::PutInt32(at, e.kind);
        const float values[8] = {e.time,     e.position[0], e.position[1], e.position[2],
                                 e.force[0], e.force[1],    e.force[2],    e.magnitude};
        for (int v = 0; v < 8; ++v)
            le::PutFloat(at + 4 + 4 * v, values[v]);
    }
}

void DamageSet::Restore(const uint8_t block[kBlockSize], float now)
{
    const int32_t saved = le::GetInt32(block);
    const int count = std::clamp(saved, 0, kMaxEvents);
    if (saved != count)
        TRACE(1, "DamageSet::Restore: a saved event count of %d is held to %d", saved, count);
    Event restored[kMaxEvents];
    const uint8_t* at = block + 4;
    for (int i = 0; i < count; ++i, at += kEventSize) {
        Event& e = restored[i];
        e.kind = le::GetInt32(at);
        float values[8];
        for (int v = 0; v < 8; ++v)
            values[v] = le::GetFloat(at + 4 + 4 * v);
        if (e.kind < Event::kImpact || e.kind > Event::kFullRepair || !IsPhysical(values)) {
            TRACE(1, "DamageSet::Restore: refused a saved block whose event %d cannot be applied", i);
            Rewind();
            return;
        }
        e.time = values[0];
        std::copy(values + 1, values + 4, e.position);
        std::copy(values + 4, values + 7, e.force);
        e.magnitude = values[7];
    }
    // The saved shape is rebuilt from rest with every event at once. The events keep their
    // own times: the game saved again writes them back as they were, and a replay run back
    // before one of them takes that dent away again.
    Rewind();
    float latest = now;
    for (int i = 0; i < count; ++i) {
        events[i] = restored[i];
        latest = std::max(latest, restored[i].time);
    }
    eventCount = count;
    time = -std::numeric_limits<float>::infinity();
    Advance(latest, -1);
}

} // namespace tarn
