#pragma once
// Dents in the car's meshes. Each deformable piece of the car keeps a time-ordered list of
// impacts and repairs and replays it onto the rest shape whenever time goes backwards
// (replays, rewinds), so the picture always equals the rest shape with every event up to
// the current time applied. The car's damage file says how far each part of the car may
// bend and which volumes no dent may enter.
#include <cstdint>
#include <vector>

namespace tarn {

class cubeGeometry;
struct cubeTriangle;
struct cubeVertexGroup;
struct PartRecord;

// Vertices inside keep at most the limit.
struct RestrictionSphere {
    float centre[3] = {};
    float radiusSquared = 0.0f;
    float limitSquared = 1.0f;
};

// A volume no moved vertex may enter; the vertices listed are those that could reach it.
struct ForceFieldSphere {
    float centre[3] = {};
    float radiusSquared = 0.0f;
    int32_t vertexCount = 0;
    std::vector<struct DamageVertex*> vertices;
};

// What a car's damage file says about bending.
struct DamageFileSettings {
    float defaultLimit = 1.0f;
    std::vector<RestrictionSphere> restrictions;
    std::vector<ForceFieldSphere> forceFields;

    // Reads "DefaultLimit", "RestrictionLimit", "RestrictionSphere" and "ForceFieldSphere"
    // from anywhere in the file; both limits are multiplied by limitScale. A file that
    // cannot be opened leaves the defaults (limit 1.0, no spheres) and gives false. A value
    // that is not finite, or a radius or limit below 0, is refused with a trace line and
    // its key counts as absent.
    bool Read(const char* path, float limitScale);
};

struct DamageVertex {
    // The engine vertex: its mesh, its group, its index there, and its index over the mesh.
    cubeGeometry* geometry = nullptr;
    cubeVertexGroup* group = nullptr;
    int32_t local = 0;
    int32_t index = 0;
    float restPosition[3] = {};
    float limitSquared = 1.0f;
    float restNormal[3] = {};
    uint32_t restColour = 0;
    static constexpr int kMaxAdjacent = 7;
    const cubeTriangle* adjacent[kMaxAdjacent + 1] = {}; // null-terminated

    const float* Position() const;
    void SetPosition(const float p[3]) const;
    void SetNormalAndColour(const float normal[3], uint32_t colour) const;
    bool IsAtRest() const;
};

struct DamageMesh {
    cubeGeometry* geometry = nullptr;
    int32_t vertexCount = 0;
    std::vector<DamageVertex> vertices; // sorted by rest z, ascending
};

// One event as the graphics snapshot carries it: 36 bytes, little-endian, in this order.
struct DamageEvent {
    enum Kind : int32_t { kImpact = 0, kPartialRepair = 1, kFullRepair = 2 };
    int32_t kind = kImpact;
    float time = 0.0f; // session time, s
    float position[3] = {};
    float force[3] = {};
    float magnitude = 0.0f; // |force|
    bool SameAs(const DamageEvent& other) const;
};

// One deformable piece of the car: its meshes, its force fields and its event list.
struct DamageSet {
    static constexpr int kMaxEvents = 20;
    static constexpr int kEventSize = 36;
    // A set's block of the snapshot: the event count, then room for every event.
    static constexpr int kBlockSize = 4 + kMaxEvents * kEventSize;
    using Event = DamageEvent;

    DamageSet() = default;
    // The force fields point into the set's own vertex arrays.
    DamageSet(const DamageSet&) = delete;
    DamageSet& operator=(const DamageSet&) = delete;
    DamageSet(DamageSet&&) = default;
    DamageSet& operator=(DamageSet&&) = default;

    float time = 0.0f;
    PartRecord* part = nullptr;
    int32_t meshCount = 0;
    std::vector<DamageMesh> meshes;
    int32_t forceFieldCount = 0;
    std::vector<ForceFieldSphere> forceFields;
    int32_t eventCount = 0;
    Event events[kMaxEvents];
    // While held, a change of shape leaves the look (normals and colours) behind until
    // ShowLook: a race nobody watches never draws it. The shape itself always follows
    // the events, since the next impact dents from it.
    bool holdLook = false;
    bool lookBehind = false;

    // Builds the set for the piece's instance from the damage file's settings.
    void Build(PartRecord* piece, const DamageFileSettings& settings);
    // An impact at position with force (the car's frame, or the piece's own when it is
    // part-relative); a force of zero adds nothing.
    void AddImpact(float atTime, const float position[3], const float force[3]);
    void AddEvent(const Event& event);
    // Applies the events up to t; from is the index to start at, or -1 for "after the
    // time already applied". Going back before an applied event starts from the rest shape.
    void Advance(float t, int from);
    // Back to the rest shape with no events.
    void Rewind();
    // Drops the meshes (the engine's vertices stay as they are).
    void Release();
    // Makes the look of the shape now when a held change left it behind; the look is
    // then the one a refresh at every change would have left.
    void ShowLook();
    // How many times a set's look has been made from its shape, over the program.
    static int64_t LooksRefreshed();

    void Save(uint8_t block[kBlockSize]) const;
    // The events of a saved block with their own times, and the meshes deformed again from
    // all of them (the set's time is then now, or the latest event's when that is later). A saved game is outside input: the count is held to 0..20, and a block
    // with an event that is not finite, lies beyond what a car can make (a force or place
    // far out, a negative size) or is of no known kind is refused whole (the set stays at
    // rest with no events).
    void Restore(const uint8_t block[kBlockSize], float now);

private:
    void ApplyEvent(const Event& event);
    void ApplyImpactEvent(const Event& event);
    void ResetToRest();
    void ShapeChanged();
    void RefreshLook();
};

} // namespace tarn
