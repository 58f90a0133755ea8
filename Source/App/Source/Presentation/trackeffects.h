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
#include <string>
#include <vector>

class LineParser;
struct Vec3;

namespace tarn {

struct HatTriangle;

// One effect definition with its particles; the surfaces only keep pointers to them.
// The definitions and their particles come with the particle effects; until then a
// reaction keeps what it was last asked to do.
class Reaction {
public:
    // After a camera cut: particles that live around the eye (the rain) move by the eye's
    // jump, so that they surround the new eye at once instead of drifting in. Both points
    // are eye positions in the world.
    void FollowCamera(const float previousEye[3], const float newEye[3]);
    // The last jump followed and how many were.
    float followedJump[3] = {};
    int32_t followCount = 0;
    // Sparks at a world point: count of them, their velocity, intensity 0..255 and the
    // ground query's hint.
    void EmitSparks(const float point[3], int32_t count, const float velocity[3], int32_t intensity, int32_t hint);
    float lastSparkPoint[3] = {};
    float lastSparkVelocity[3] = {};
    int32_t sparkCount = 0;
};


// What one wheel's track mark has laid: the last edge, its ground normal and how many
// edges. The marks themselves are drawn by the particle effects; until then the state
// keeps what it was given.
struct SkidState {
    float edge[3] = {};
    float normal[3] = {};
    int32_t edges = 0;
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
    // Carries a wheel's track mark on this surface up to the new edge (world point) with
    // the ground's unit normal.
    void EmitSkidMarks(SkidState& state, const float newEdge[3], const float normal[3]) const;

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
    // The effects file's last "RAIN" reaction, null when it has none; the camera moves its
    // drops after a cut. The reactions come with the particle effects.
    static Reaction* rain;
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
    // Kills the live particles of every effect reaction (a device reset lost them).
    static void KillAllParticles();
    static int GetKillAllCount();

    // A burst of contact particles at a point; more and wider with the strength. colour:
    // 24-bit RGB.
    static void EmitContactBurst(const Vec3& point, const Vec3& velocity, const Vec3& normal, float time,
                                 float strength, uint32_t colour);
    // A burst of effect particles from a point along a direction (a car's contact seen
    // from another node or a replay). colour: 24-bit RGB.
    static void EmitBurst(const float point[3], const float direction[3], float strength, uint32_t colour,
                          int32_t flags);
    // Whether the manager stands: from the session's Init to its Post.
    static bool Exists();
    // Up to three continuous emitters at a point (wheel trails, engine and damage smoke).
    static void EmitWheelTrail(const float levels[3], float time, const Vec3& position, const Vec3& velocity,
                               int32_t slotId);
    // A wheel's surface throws up its particles (dust, gravel, spray when wet) at the
    // contact point; ground is the triangle the wheel stands on (its surface's material).
    static void EmitSurfaceParticles(const HatTriangle* ground, const Vec3& point, const Vec3& velocity, float level,
                                     float wetness);
    // Exhaust smoke of a slow car and of a fresh engine start.
    static void EmitExhaust(const Vec3& point, float level, int32_t slotId);
    // Debris of a damage event that another node or a replay reports.
    static void EmitDebris(const Vec3& point);
    // Rain spray thrown up by a car's body.
    static void EmitBodySpray(const Vec3& point, float wetness, int32_t slotId);
    // What the emitters were last asked for, and how often (the particles come with the
    // effects renderer).
    struct EmitterLog {
        int32_t surfaceEmissions = 0;
        float surfaceLevel = 0.0f;
        float surfacePoint[3] = {};
        int32_t exhausts = 0;
        float exhaustLevel = 0.0f;
        int32_t debris = 0;
        int32_t bodySprays = 0;
        float sprayPoint[3] = {};
        int32_t contactBursts = 0;
        float burstPoint[3] = {};
        float burstVelocity[3] = {};
        float burstStrength = 0.0f;
        uint32_t burstColour = 0;
        int32_t wheelTrails = 0;
        float trailLevels[3] = {};
        float trailPosition[3] = {};
        int32_t effectBursts = 0;
        float effectBurstPoint[3] = {};
        float effectBurstDirection[3] = {};
        float effectBurstStrength = 0.0f;
        uint32_t effectBurstColour = 0;
        int32_t effectBurstFlags = 0;
    };
    static EmitterLog emitterLog;

    // The effects file's settings that the world reads; 1.0 until the file sets them.
    static float smokeThresholds[3];
    // The oil temperature (K) above which an engine smokes; none smokes from heat until
    // the effects file gives it.
    static inline float engineOverheatThreshold = std::numeric_limits<float>::infinity();
    static float backfireRate;
    // The reaction the cars' contact sparks are drawn with; null until the effects file
    // gives one (not owned).
    static inline Reaction* sparkReaction = nullptr;
    // Loose objects: seconds at rest before one is retired, the lifetime of a part that
    // came off a car and of a post after a car hit it.
    static float looseSettleTime;
    static float detachedPartLifetime;
    static float hitPostLifetime;

private:
    // Every material of the engine's library tied to its surface, or to none.
    static void TieEngineMaterials(bool tie);
    // The grid material and the AI and player factors, after the tree is built.
    static void SetGridMaterialAndFactors();
};

} // namespace tarn
