#pragma once
// Effect reactions: what a surface, a car or an object throws up, and the particles that
// show it. One reaction is one "REACTION" line of the track's effects file (dust, smoke,
// spray, skid marks, the racing line's groove, sparks, rain, flames, exhaust, wall marks,
// shards). Each owns a fixed pool of particles and one engine particle system of the same
// size, made once per session; emission takes particles from the pool in ring order, so a
// full pool recycles its oldest particle and a frame allocates nothing.
//
// Who emits when is the emitters' business (the surfaces, the cars, loose objects, the
// racing line); this file places particles and moves them once per frame by kind.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Framework/Matrix33.h"
#include "Framework/Vec3.h"

class LineParser;

namespace tarn {

class cubeParticleSystem;
class Vehicle;
struct HatTriangle;

enum ReactionKind : int32_t {
    kReactionNone = -1,
    kReactionDust = 0,
    kReactionWhiteSmoke,
    kReactionTyreSmoke,
    kReactionBlackSmoke,
    kReactionFlames,
    kReactionExhaust,
    kReactionSpray,
    kReactionSkid,
    kReactionSoftSkid,
    kReactionWetSkid,
    kReactionGroove,
    kReactionWetGroove,
    kReactionParticle,
    kReactionSpark,
    kReactionRain,
    kReactionWallSkid,
    kReactionShardSmoke,
    kReactionShards1,
    kReactionShards2,
    kReactionSpray2,
    kReactionKinds
};

// The file's name of a kind, or null.
const char* ReactionKindName(int32_t kind);

// The clock every effect reads: while a replay is viewed its time and step (0 while the
// replay is held, negative while it runs backwards), otherwise the session's.
struct EffectClock {
    static inline float now = 0.0f;
    static inline float step = 0.0f;
    // Takes the clock for this frame from the replay or the session.
    static void Take();
    // A replay is being viewed: its clock drives the effects.
    static bool ReplayViewed();
};

// The effect options that the option pages set; the values here are what a new player
// gets.
struct EffectSettings {
    bool collideWithCars = true;       // particles of one car push against the others
    bool dustHitsOwnCar = true;        // dust pushes against the car that threw it
    bool engineSmokeHitsOwnCar = true; // the same for engine smoke and flames
    int32_t sprayCollision = 1;        // 0 none, 1 the viewed car, 2 all but it, 3 all
    int32_t sparksCollision = 1;       // low two bits as sprayCollision's 0..3
    int32_t rainCollision = 1;
    float sphereOffset = 0.5f;         // L: the car's sphere lies this far below its centre
    float sphereRadius = 2.0f;         // R
    float viewedSprayRadius = 1.0f;    // added to R squared for the viewed car's spray
    int32_t decalLevel = 1;            // 0..15: marks lie over the surface they are laid on
    bool hillClimbAllEmit = false;     // every car of a one-at-a-time session emits
};
extern EffectSettings gEffectSettings;

// The sphere that stands for a car when particles push against it, from the settings when
// the particle systems are made.
struct VehicleSphere {
    static inline float offset = 0.5f;      // L
    static inline float radiusSquared = 4.0f;
    static inline float reach = 2.5f;       // L + R
    static inline float searchReach = 2.5f * 1.4142135f;
    static void Take(const EffectSettings& settings);
};

// What the particles know of a car this frame: its drawn pose and box.
struct FxVehicle {
    Vehicle* vehicle = nullptr;
    int32_t slot = -1;
    Vec3 centre;      // world centre: the pose applied to the box's middle
    Vec3 position;    // the drawn car's reference point
    Vec3 velocity;
    Matrix33 orientation;
    Vec3 boxMin, boxMax; // local box of the drawn car
    float key = 0.0f;    // centre x + z
};

// One end of a mark segment: its centre, the vector from the centre to one side, and the
// colour of the two corners there.
struct SkidEdge {
    float centre[3] = {};
    float half[3] = {};
    uint32_t colour = 0x00FFFFFFu;
};

// The owner value of a particle that collides with every car.
constexpr int32_t kOwnerEveryCar = 104;

// One particle of a reaction's pool. Tyre smoke and a few other kinds reuse fields; the
// comments say how.
struct FxParticle {
    // The randomised life and envelope of a fresh particle.
    void Init(float duration, float attack, float sustain, float decay, float share, float factor);

    int32_t poolIndex = 0;
    int32_t activeSlot = -1;
    float birth = 0.0f;
    float death = 0.0f;
    float life = 0.0f; // tyre smoke and spray: a growth factor
    float attackEnd = 0.0f;
    float sustainEnd = 0.0f;
    float totalLife = 0.0f;
    float inverseAttack = 0.0f;
    float inverseDecay = 0.0f;
    float alpha = 0.0f;
    float previousAlpha = 0.0f;
    Vec3 position;   // tyre smoke: x = kOnWheel while the puff rides on its wheel
    Vec3 wheelPoint; // tyre smoke: where it left the wheel
    Vec3 velocity;   // tyre smoke on its wheel: angle (degrees), smoothed rotation, lateral offset
    Vec3 size;
    Vec3 growthRate;
    float spin = 0.0f;
    uint8_t strong = 0;
    int32_t wheel = 0;
    float emissionInterval = 0.0f;
    float emissionAge = 0.0f;
    int32_t owner = -1;
    Vec3 axis;
    int32_t variant = 0;
    Vec3 groundNormal{0.0f, 1.0f, 0.0f};
    uint32_t colour = 0xFFFFFFFFu;
    float newerAlpha = 0.0f; // wet skids: alpha of the newer edge 0..1
    float groundPlane = 0.0f; // n . p of the ground; wet skids: alpha of the older edge
    float sizeFactor = 1.0f;  // spray: the emission speed

    static constexpr float kOnWheel = -1000.0f;
};

// One of the sixteen looks of a raindrop: its axis, how fast it falls, and its streak and
// side vectors as the camera sees them this frame.
struct RainVariant {
    Vec3 axis;
    float fallSpeed = -24.0f;
    Vec3 streak;
    Vec3 side;
};

class Reaction {
public:
    static constexpr int kNameSize = 32;
    static constexpr float kNever = 3.4028235e38f;
    // A pool larger than this would only exhaust memory before the engine refuses it.
    static constexpr int32_t kMaxParticles = 65536;

    Reaction();
    ~Reaction();
    Reaction(const Reaction&) = delete;
    Reaction& operator=(const Reaction&) = delete;

    // ---- The file ----
    // Every key of the held "REACTION" line; the particle count is left as it was (where
    // names the file in messages; waypoints is the track's waypoint count for
    // "MAX=NUMWAYPOINTS").
    void Read(LineParser& parser, int32_t waypoints, const char* where);
    // Same look: kind, shape, motion, envelope and description (not count, not "DISTRIB").
    bool Equals(const Reaction& other) const;

    // ---- Pool ----
    // Makes the engine system and the pool (reduce: the particle detail shrinks them).
    void CreateParticleSystem(bool reduce);
    // Frees the pool and destroys the engine system.
    void Destroy();
    bool HasPool() const { return pool_ != nullptr; }
    FxParticle* AllocParticle();
    // Releases the particle in active slot s.
    void Release(int s);
    void KillAll();

    // ---- Emitters (nothing without a pool) ----
    void Emit(float time, const Vec3& position, const Vec3& velocity, float strength, const HatTriangle* hint,
              bool onGround, int32_t owner);
    void EmitMany(float time, const Vec3& position, const Vec3& velocity, float strength, const HatTriangle* hint,
                  int count, bool onGround);
    void EmitSpray(float time, const Vec3& position, const Vec3& velocity, float strength, const HatTriangle* hint,
                   int32_t owner);
    void EmitShards(float time, const Vec3& position, const Vec3& velocity, float strength, int count,
                    uint32_t colour);
    // The hint is the caller's ground search number; the effects' own tree needs none.
    void EmitSparks(const float point[3], int32_t count, const float velocity[3], int32_t intensity,
                    int32_t hint);
    void EmitRain(const Vec3& centre, float amount);
    void EmitRibbonSegment(const SkidEdge& older, const SkidEdge& newer);
    // A mark on a wall; up may be null. False (nothing placed) for input that has no
    // place: a point, normal or opacity that is not finite, or a normal without length.
    bool PlaceWallSkid(const Vec3& position, const Vec3& normal, float opacity, uint32_t colour, const Vec3* up);
    void EmitTyreSmoke(float time, int wheel, float amount, int32_t slot);

    // ---- Motion ----
    // A particle's alpha at an age: up over the attack, held, down over the decay.
    float EnvelopeAlpha(const FxParticle& p, float age) const;
    // One frame of this kind's particles; returns what ended up on the viewed car (smoke
    // or spray), 0 for other kinds.
    float Update();
    // After a camera cut: raindrops move with the eye, both eye positions in the world.
    void FollowCamera(const float previousEye[3], const float newEye[3]);

    // ---- Read back ----
    int32_t index = 0;
    int32_t kind = kReactionNone;
    int32_t detailShift = 0;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Vec3 growth;
    Vec3 growthVelocity;
    float duration = 10.0f;
    float attack = 3.0f, sustain = 3.0f, decay = 3.0f;
    float distributionShare = 0.0f, distributionFactor = 1.0f;
    float inverseDuration = 0.0f;
    float power = 0.25f;
    float rampSpeed = 16.0f;
    float offsetDistance = 0.0f;
    float particleSpacing = 0.0f; // "DISTBETWEENPARTICLES" of "SPRAY2"
    int32_t particleCount = 0;

    // The particle description.
    uint32_t particleFlags = 0x811;
    uint32_t vertexFlags = 0x4030;
    uint32_t pixelFlags = 0;
    uint32_t colour = 0x80FFFFFFu;
    uint32_t emissive = 0xFF000000u;
    uint32_t chroma = 0;
    uint32_t blendWord = 0x00040002u;
    uint32_t descriptionKind = 0;
    char textureName[kNameSize] = {};
    char meshName[kNameSize] = {};
    char environmentMap[kNameSize] = {};

    cubeParticleSystem* system = nullptr;
    int32_t ringCursor = 0;
    int32_t activeCount = 0;
    FxParticle* Particle(int i) { return &pool_[i]; }
    FxParticle* Active(int s) { return active_[s]; }

    // The rain shared by all rain reactions: where drops start around the centre, and the
    // sixteen streak looks.
    static inline Vec3 rainOffsets[128];
    static inline int32_t rainCursor = 0;
    static inline RainVariant rainVariants[16];
    static void UpdateRainStreaks(float sideScale);

private:
    // Steps every live particle, newest first; a particle whose time is over (or, run
    // backwards, not yet begun) is released instead.
    template <typename Step>
    void ForEachLive(float now, Step&& step);

    void ResetToDefaults();
    void QueryGround(const Vec3& point, const HatTriangle* hint, float& height, Vec3& normal) const;
    float UpdateSmoke();
    float UpdateSpray();
    void UpdateSparks();
    void UpdateRain();
    void UpdateShards();
    void UpdateShardSmoke();
    void UpdateWetSkids();
    void UpdateSkids();
    void UpdateTyreSmoke();
    void SetStreakQuad(const FxParticle& p, const Vec3& streak);
    void SetRainQuad(const FxParticle& p);
    // Car collisions of sparks and raindrops by a collision setting.
    void CollideWithCars(FxParticle& p, const Vec3& next, int32_t setting);

    std::unique_ptr<FxParticle[]> pool_;
    std::unique_ptr<FxParticle*[]> active_;
    bool pausedReplaySeen_ = false;
};

// How deep a particle of height h at p sits in the car's sphere (0 outside); moves it
// out along the ground normal, shrinking it rather than lifting it far.
float PushOutOfVehicleSphere(Vec3& p, float& height, const Vec3& normal, const Vec3& centre, bool extended);
// How much a particle of a size overlaps the car's box.
float VehicleSphereOverlap(const Vec3& p, const Vec3& size, const FxVehicle& car);
// Moves p out of the car's box along the car's x when the segment from a to p crosses it.
void ClipToVehicle(const Vec3& a, Vec3& p, const FxVehicle& car);

} // namespace tarn
