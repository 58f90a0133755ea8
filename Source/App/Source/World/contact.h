#pragma once
// The contacts a car finds in one 40 Hz step: where it touches something, how deep, along
// which normal, and with which impulse the two bodies stop approaching. One shared list
// holds them; it is refilled for each car in turn, so it never allocates and the response
// sees at most kCapacity contacts per car and step.
#include <cstdint>

#include "Framework/Vec3.h"

namespace tarn {

class CollisionEntry;
class cubeMaterial;

// The other object's kind: the kinds of CollisionKind (a loose object, a sign, a car) or
// scenery with a surface material.
constexpr int32_t kContactKindScenery = 10;
// A contact with a loose object tested against the car's box has no collision point.
constexpr int32_t kContactNoPoint = -1;

struct Contact {
    int32_t pointIndex = kContactNoPoint; // the collision point 0..12
    float impulse = 0.0f;                  // N s
    float depth = 0.0f;                    // along the normal, m
    int32_t kind = 0;
    // A collision entry for loose objects, signs and cars; the hit material for scenery.
    void* other = nullptr;
    int32_t hitValue = 0;
    Vec3 hitPoint;         // world
    Vec3 point;            // world
    Vec3 impulseDirection; // world, unit length, or 0 with no impulse
    Vec3 normal;           // world, unit length, from the other object towards the car

    CollisionEntry* GetEntry() const
    {
        return kind == kContactKindScenery ? nullptr : static_cast<CollisionEntry*>(other);
    }
    const cubeMaterial* GetMaterial() const
    {
        return kind == kContactKindScenery ? static_cast<const cubeMaterial*>(other) : nullptr;
    }
};

class ContactList {
public:
    static constexpr int kCapacity = 32;

    // Empties the list (before each car's search).
    static void Clear();
    // The next free record, cleared; once all are in use, the one overflow record, which is
    // not counted and is overwritten by every further contact.
    static Contact& Add();
    static int GetCount();
    static Contact& Get(int i);
    static const Contact& GetOverflow();
    // Clears the records as well (tests).
    static void Reset();
};

} // namespace tarn
