#pragma once
// The effects manager and the track's surface materials.
//
// Every track folder holds an effects file (`SpecialFX::kTecFileName`). Its "[FEEDBACK]" sections are
// the track's surfaces, in file order: how each kind of ground grips when dry and wet,
// rolls, bumps and sinks, and which engine materials of the scene stand for it (by name
// prefix). The height-above-track tree tags its triangles with these surfaces, so every
// wheel query ends here. A session whose track has no effects file has no surfaces and
// therefore no ground: the tree is built only once the file has been read.
//
// The effect reactions, particles, screen effects and lens flare of the same file come
// with the particle effects; their sections are passed over here.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class LineParser;

#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/screenfeed.h"
#include "App/Source/Presentation/swayingtree.h"

namespace tarn {

class Slot;
class cubeInstance;
class cubeMaterial;
struct HatTriangle;

// What a wheel's surface effects keep between calls: the amounts the car decided and
// where and when the wheel last emitted (shared by all the surface's reactions).
struct WheelFxState {
    float tyreSmoke = 0.0f;
    float dust = 0.0f;
    float spray = 0.0f;
    Vec3 lastPoint;
    float lastTime = -1e30f;
};

// The engine's damage smoke and fire: the three amounts and when and where each last
// emitted.
struct EngineFxState {
    struct Group {
        float amount = 0.0f;
        float lastTime = -1e30f;
        Vec3 lastPoint;
    };
    Group whiteSmoke, blackSmoke, flames;
};

// The exhaust: intensity 0..1, when and where it last puffed, its strength, and the
// outlets (start and end points in the car's frame).
struct ExhaustFxState {
    static constexpr int kMaxOutlets = 4;
    float intensity = 0.0f;
    float lastTime = -1e30f;
    float strength = 0.0f;
    int32_t outletCount = 0;
    Vec3 lastPoint;
    Vec3 outletStart[kMaxOutlets];
    Vec3 outletEnd[kMaxOutlets];
};

// A wheel's marks: the mark's half width, the three amounts 0..1, the last edge laid and
// the last colour of each mark kind.
struct SkidState {
    float halfWidth = 0.15f;
    float skid = 0.0f;
    float softSkid = 0.0f;
    float wetSkid = 0.0f;
    SkidEdge previous;
    uint32_t lastColour[3] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}; // skid, soft skid, wet skid
};

// Where a car's "SPRAY2" puffs last fell, the distance carried to the next puff, and a
// switch that stops them.
struct SprayTrail {
    Vec3 lastPoint;
    float carried = 0.0f;
    bool suppressed = false;
};

// One "[TRACKVARS]" line of the effects file: a named number that surface values may
// name instead of a number. They live only while the file is read.
struct TrackVariable {
    // Lines of this length or more are ignored, so a name always fits.
    static constexpr size_t kLineLimit = 32;
    char name[kLineLimit] = {}; // upper case
    float value = 0.0f;
};
using TrackVariables = std::vector<TrackVariable>;

// One surface of the track: how the vehicle models and effects treat the ground that a
// height-above-track triangle or an engine material stands for.
class TerrainMaterial {
public:
    // The road's dry grip in arcade and network-forced sessions ("RoadDryGrip").
    static constexpr float kDefaultRoadDryGrip = 0.94f;
    static constexpr const char* kRoadDryGripName = "RoadDryGrip";
    // The first sound kind that marks a road surface.
    static constexpr int32_t kRoadSound = 23;
    static constexpr int kMaxReactions = 8;
    // "MATERIALS" texts of this length or more are refused.
    static constexpr size_t kNameListLimit = 256;

    // The defaults; in an arcade session with the arcade effects on, every surface
    // sparks, scrapes and marks walls unless its section says otherwise.
    TerrainMaterial();

    // Reads every surface key that the parser's current line holds. where names the file
    // and the section in messages.
    void Read(LineParser& parser, const TrackVariables& variables, const char* where = "");
    // The number after key, or the value of the track variable it names. False when the
    // key is absent or names no track variable (which is reported): the key then counts
    // as absent and destination is unchanged.
    static bool ReadValue(LineParser& parser, const char* key, float* destination, const TrackVariables& variables);
    // A "MATERIALS" text as the prefix list: upper case, without blanks, without commas
    // that another comma follows or that end the text.
    static std::string CleanNameList(const char* text);

    // The grip at wetness 0..1: a straight line from the dry grip to the grip when fully
    // wet, both scaled by the local player car's surface-grip factors. In an arcade or
    // network-forced session a road surface's dry grip is the tunable "RoadDryGrip".
    float GetGrip(float wetness) const;
    // True when the engine material name (upper case) begins with one of the prefixes.
    bool MatchesName(const char* engineMaterialName) const;
    // Carries a wheel's marks on this surface up to the new edge (world point) with the
    // ground's unit normal.
    void EmitSkidMarks(SkidState& state, const float newEdge[3], const float normal[3]) const;
    // The dust, tyre smoke and spray of a wheel on this surface (slot: the car's, wheel
    // 0..3).
    void EmitWheelEffects(WheelFxState& state, float time, const Vec3& point, const Vec3& velocity,
                          const HatTriangle* hint, int32_t slot, int wheel) const;
    // The surface throws anything up at all.
    bool WantsWheelEffects() const { return reactionCount > 0; }

    std::string namePrefixes;          // "MATERIALS": upper case, comma-separated
    float dryGrip = 0.0f;              // "DRY" x DryGripMultiplier
    float wetLoss = 0.0f;              // dry grip minus the grip when fully wet
    float resistance = 0.0f;           // "RESISTANCE" x ResistanceMultiplier
    float bumpAmplitude = 0.0f;        // "BUMPAMP" x 0.25
    float bumpWaveNumber = 62.831852f; // rad/m: 2 pi / "BUMPWAVELEN"
    float spring = 0.0f;
    float damper = 0.0f;
    float collisionFriction = 0.0f;    // "COLLFRICT"
    bool sparks = false;
    bool scraping = false;
    bool wallSkids = false;
    int32_t soundKinds[3] = {-1, -1, -1}; // rolling, skid and impact channels of "SOUND"
    // The reactions its wheels emit, shared and owned by the manager.
    int32_t reactionCount = 0;
    Reaction* reactions[kMaxReactions] = {};
    bool legal = false;                // "LEGAL" = "TRUE"
    float sink = 0.0f;                 // "SINK": metres the surface is lowered by
    float stoneChipFactor = 0.1f;
};

class SpecialFX {
public:
    static constexpr const char* kTecFileName = "specialfx.tec";
    // The checksum parameters every peer uses for the effects file.
    static constexpr int kChecksumCycle = 94;
    static constexpr int kChecksumWeight = 181;
    // "[FEEDBACK]" sections after this many are ignored.
    static constexpr int kMaxFeedbackSections = 512;
    // Indices of gripMultipliers.
    enum GripMultiplier { kDryGripMultiplier = 0, kWetGripMultiplier, kResistanceMultiplier, kGripMultipliers };

    // The surfaces, in file order; they live from Init to Post.
    static std::vector<TerrainMaterial> materials;
    // The surface under the first grid spot, or null.
    static TerrainMaterial* gridMaterial;
    // Every reaction of the file (the surfaces' and "[LOOSE]"), each once, in file order.
    static std::vector<std::unique_ptr<Reaction>> reactions;
    // The last reaction of each special kind, null when the file has none; the special
    // emitters use them, the camera moves the rain's drops after a cut.
    static Reaction* spark;
    static Reaction* rain;
    static Reaction* whiteSmoke;
    static Reaction* blackSmoke;
    static Reaction* flames;
    static Reaction* exhaust;
    static Reaction* wallSkid;
    static Reaction* shardSmoke;
    static Reaction* shards1;
    static Reaction* shards2;
    // The trackside trees that sway, from Init to Post.
    static std::vector<SwayingTree> trees;
    // The marbles: the scene material "MARBLES" and its instances, null when missing.
    static constexpr int kMarbleInstances = 9;
    static inline cubeMaterial* marblesMaterial = nullptr;
    static inline cubeInstance* marbleInstances[kMarbleInstances] = {};
    // The marbles' animation: run through the frames once (and stay), or hold.
    static constexpr int32_t kMarblesRun = 2;
    static constexpr int32_t kMarblesHold = 6;
    static constexpr float kMarblesRate = 1800.0f;
    // "[LOOSE]"'s "SEARCHPATH": the folder the particle files are looked for in.
    static std::string reactionSearchPath;
    // Factors the vehicle code applies: the computer cars' grip, tyre wear and fuel use
    // and the player's tyre wear and fuel use.
    static float aiDryGrip;
    static float aiWetGrip;
    static float aiTireWear;
    static float aiFuelFactor;
    static float playerTireWear;
    static float playerFuelFactor;
    // The checksum of the effects file that peers compare.
    static int32_t fileChecksum;
    // "[TERRAIN_DIFFICULTY_SETTINGS]": 0 until a file gives them, then kept until another
    // file gives them again.
    static float gripMultipliers[kGripMultipliers];

    // The surface at an index of the table, or null outside it.
    static TerrainMaterial* GetMaterial(int index);
    // The first surface in file order whose prefixes begin the engine material name
    // (upper-cased first), or -1.
    static int FindMaterialIndex(const char* engineMaterialName);
    // Ties every material of the engine's library to its surface (or none) by name.
    static void AssignMaterials();
    // The current track's effects file: its folder and kTecFileName. False (buffer
    // empty) when the path does not fit.
    static bool GetTecFilePath(char* buffer, size_t size);
    // Computes the file's checksum and reads its surfaces, replacing the table. False
    // when the file cannot be opened, leaving no surfaces.
    static bool ReadTecFile(const char* path);
    // Everything back to its program-start value (tests and program start).
    static void Reset();
    // Stops the emitters of an effect group (the driving school's are 10 and 11); the
    // groups stopped since the last reset, one bit each.
    static void StopGroup(int group)
    {
        if (group >= 0 && group < 32)
            stoppedGroups |= 1u << group;
    }
    static inline uint32_t stoppedGroups = 0;

    static void Enter();
    static void Setup();
    // Reads the track's effects file; only when it opens do the surfaces, the height
    // tree, the racing line and the grid material follow.
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void Update();
    static void SetPaused(bool paused);
    // Releases every particle of every reaction (a device reset lost them).
    static void KillAllParticles();
    // Releases every particle of the first reaction of a kind.
    static void KillGroupInstances(int32_t kind);
    // Whether the manager stands: from the session's Init to its Post.
    static bool Exists();
    // Lays the racing line's groove along the waypoints again.
    static void LayRacingLine();
    // The reactions' particle systems in their three passes, which is their drawing order.
    static void CreateParticleSystems();
    // Each special-kind pointer at the last reaction of its kind.
    static void PointSpecialKinds();

    // ---- Emitters ----
    // One segment through the first reaction of a kind.
    static void EmitRibbonByKind(int32_t kind, const SkidEdge& older, const SkidEdge& newer);
    static bool HasEngineEffects(const EngineFxState& state);
    // Damage smoke and flames at the engine point.
    static void EmitEngineDamage(EngineFxState& state, float time, const Vec3& point, const Vec3& velocity,
                                 int32_t slot);
    // Exhaust puffs from the outlets of a car at position q with orientation m.
    static void EmitExhaust(ExhaustFxState& state, float time, const Vec3& position, const Matrix33& orientation,
                            const Vec3& velocity, int32_t slot);
    // Shards and their smoke of an object that broke; impact: how hard (0 or less: none).
    static void EmitShatter(const Vec3& position, const Vec3& velocity, float time, float impact, uint32_t colour);
    // The spray a wet surface throws up at a point that is no wheel's, through the "SPRAY"
    // reactions of the ground's material at level x wetness ("SPRAY2" lays the wheels'
    // evenly spaced trail, which a second source would break); slot is the owner, as a
    // wheel's spray has it.
    static void EmitSurfaceParticles(const HatTriangle* ground, const Vec3& point, const Vec3& velocity, float level,
                                     float wetness, int32_t slot);
    // Bits of a received or replayed car's damage event: a small shatter of the car's
    // colour at the point, moving with the car.
    static void EmitDebris(const Vec3& point, const Vec3& velocity, float time, uint32_t colour);
    // Rain spray from a car's body in the wet, from the surface under its centre.
    static void EmitBodySpray(const Vec3& point, float wetness, int32_t slotId);
    // The impact of one damage event's debris (EmitShatter's scale).
    static constexpr float kDebrisImpact = 1.0f;

    // ---- The cars near a point ----
    static constexpr int kMaxNearby = 104;
    // The shown cars by x + z of their centre, rebuilt each frame.
    static FxVehicle nearby[kMaxNearby];
    static int nearbyCount;
    // The entries whose key lies strictly between key - half and key + half (and possibly
    // the one before them): first entry in first, the count returned.
    static int FindVehiclesNear(float key, float half, int& first);
    // Rebuilds the list from the active cars; their smoke amounts start again at 0.
    static void RebuildNearby();
    // The viewed car's entry, or null.
    static const FxVehicle* ViewedVehicle();
    static const FxVehicle* NearbyOfSlot(int32_t slot);
    // The slot of a number, null outside 0..103 or inactive.
    static Slot* FindSlot(int32_t slot);

    // "[ARCADE_EFFECTS_MULTIPLIERS]", in the file's key order; 1 until a file sets them,
    // then kept across sessions until another file gives them.
    enum ArcadeMultiplier {
        kBackfire = 0,
        kDetachDamage,
        kVertexDamage,
        kWheelDamage,
        kPhysicsDamage,
        kDebris,
        kEngineWhiteSmokeStart,
        kEngineBlackSmokeStart,
        kEngineFlamesStart,
        kSkidSmoke,
        kSkidmarks,
        kSparks,
        kArcadeMultipliers
    };
    static float arcadeMultipliers[kArcadeMultipliers];
    // The stone-chip test's settings, from the screen sections.
    static StoneChipSettings stoneChips;
    // The oil temperature (K) above which an engine smokes; none smokes from heat until
    // the effects file gives it.
    static inline float engineOverheatThreshold = std::numeric_limits<float>::infinity();
    // Loose objects: seconds at rest before one is retired, the lifetime of a part that
    // came off a car and of a post after a car hit it.
    static float looseSettleTime;
    static float detachedPartLifetime;
    static float hitPostLifetime;

private:
    // Every material of the engine's library tied to its surface, or to none.
    static void TieEngineMaterials(bool tie);
    // The swaying trees and the marbles of the track scene.
    static void FindTreesAndMarbles();
    // The grid material and the AI and player factors, after the tree is built.
    static void SetGridMaterialAndFactors();
};

} // namespace tarn
