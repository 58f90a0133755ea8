/*
 * Turns effect descriptions read from text into pools of particles, emits into those pools and
 * moves the particles frame by frame. Read fills a description, CreateParticleSystem builds the
 * scene's particle system and a matching pool, the emitters take particles through AllocParticle,
 * and Update hands each kind to its own motion method until Release gives a particle back. Motion
 * reads the shared EffectClock, so EffectClock::Take has to run before Update in a frame;
 * collisions also read VehicleSphere, which CreateParticleSystem fills from gEffectSettings. In a
 * viewed replay the clock can stand still or run backwards, which is why many steps test for times
 * before a particle's birth. Without a pool the emitters and Update return at once.
 */
#include "App/Source/Presentation/reaction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Framework/LineParser.h"
#include "App/Source/Presentation/effectrandom.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

EffectSettings gEffectSettings;

RandomSource& EffectRandom()
{
    // Built on first use, so code that runs early in start-up still finds a seeded source. The
    // fixed seed gives the same sequence of effect draws in each run.
    static RandomSource source = [] {
        RandomSource made;
        made.InitOwnFromSeed(0x5EEDu);
        return made;
    }();
    return source;
}

namespace {

// The order is part of the contract: Read stores the index of the matching name as the kind, and
// ReactionKindName indexes the table with it. A new name has to go in at the position of its
// kind's value.
const char* const kKindNames[kReactionKinds] = {
    "DUST",   "WHITESMOKE", "TIRESMOKE", "BLACKSMOKE", "FLAMES",   "EXHAUST", "SPRAY",
    "SKID",   "SOFTSKID",   "WETSKID",   "GROOVE",     "WETGROOVE", "PARTICLE", "SPARK",
    "RAIN",   "WALLSKID",   "SHARDSMOKE", "SHARDS1",   "SHARDS2",  "SPRAY2",
};

float U() { return EffectRandom().NextUniform(); }
float ReactionS() { return EffectRandom().NextSigned(); }

// Particle detail 0..4 as the player set it.
int ParticleDetail() { return std::clamp(static_cast<int>(gPlayerFile[pf::ParticleDetail].Get()), 0, 4); }

// Replaces the top byte and keeps the three colour bytes. The clamp keeps a large alpha from
// spilling over: 300 becomes 0xFF, and 254 on white gives 0xFEFFFFFF.
uint32_t WithAlpha(uint32_t rgb, int alpha)
{
    return (rgb & 0x00FFFFFFu) | static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// The eye of the current camera and its velocity; false when there is none.
bool CurrentCamera(Vec3& eye, Vec3& velocity)
{
    const kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();
    if (!camera)
        return false;
    // The camera keeps its position negated.
    eye = -camera->position;
    velocity = camera->velocity;
    return true;
}

// A hexadecimal colour read from its last character backwards: four bits a digit, up to
// the first character that is no digit, so a "0x" prefix changes nothing.
uint32_t ReadHexColour(const char* text)
{
    uint32_t value = 0;
    int shift = 0;
    // At most eight digits are taken, because a ninth would shift past 32 bits; further digits on
    // the left are ignored. "0x80FF" is read as F, F, 0, 8 and stops at the x, giving 0x80FF. Text
    // that ends in a non-digit gives 0.
    for (const char* at = text + std::strlen(text); at > text && shift < 32;) {
        const char c = *--at;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value |= static_cast<uint32_t>(digit) << shift;
        shift += 4;
    }
    return value;
}

// Blend numbers start at 1, so the result is the table index plus one: SRCALPHA at index 4 gives
// 5. The comparison is case sensitive, and an unknown name is logged and treated as ZERO.
int BlendNumber(const char* name)
{
    static const char* const kNames[] = {"ZERO",      "ONE",         "SRCCOLOR", "INVSRCCOLOR", "SRCALPHA",
                                         "INVSRCALPHA", "DSTALPHA",  "INVDSTALPHA", "DSTCOLOR", "INVDSTCOLOR"};
    for (int i = 0; i < 10; ++i)
        if (std::strcmp(name, kNames[i]) == 0)
            return i + 1;
    TRACE(2, "Unknown blend mode %s in terrain.ini", name);
    return 1;
}

struct FlagWord {
    const char* word;
    uint32_t flag;
};

// Looks for each word anywhere in the value, so the separator between words does not matter and
// case is ignored: "box|singlesided" with the particle words gives 0x802. A value with none of the
// words gives 0.
uint32_t ReadFlagWords(const char* value, const FlagWord* words, size_t count)
{
    std::string upper(value);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint32_t flags = 0;
    for (size_t i = 0; i < count; ++i)
        if (upper.find(words[i].word) != std::string::npos)
            flags |= words[i].flag;
    return flags;
}

// A file name of the description: upper case, with the extension added when the name has
// none. A name that does not fit is refused rather than cut into another file's name.
bool ReadFileName(LineParser& parser, const char* key, const char* extension, char* out, size_t size,
                  const char* where)
{
    if (!parser.FindKey(key))
        return false;
    std::string name = parser.GetValueToken();
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A dot anywhere in the name counts as an extension, so "smoke" with ".BMP" becomes
    // "SMOKE.BMP" while "smoke.tga" only changes case.
    if (name.find('.') == std::string::npos)
        name += extension;
    // One byte is needed for the terminator: a buffer of 16 takes 15 characters. On refusal the
    // output keeps what it held, which is the empty name after ResetToDefaults.
    if (name.size() >= size) {
        TRACE(1, "%s: %s name \"%s\" refused (at most %zu characters)", where, key, name.c_str(), size - 1);
        return false;
    }
    std::snprintf(out, size, "%s", name.c_str());
    return true;
}

Vec3 CrossOf(const Vec3& a, const Vec3& b)
{
    Vec3 c;
    c.Cross(a, b);
    return c;
}

Vec3 RandomAxis()
{
    Vec3 axis(ReactionS(), ReactionS(), ReactionS());
    // Three zero draws would leave nothing to normalise, so the up axis stands in and callers
    // always get a usable direction.
    if (axis.LengthSquared() > 0.0f)
        axis.Normalize();
    else
        axis = Vec3(0.0f, 1.0f, 0.0f);
    return axis;
}

// 0..1, and 0 for a value that is no number.
float ClampUnit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// A particle counts as expired before its birth too. That happens when a replay is rewound past
// the moment of emission.
bool Expired(const FxParticle& p, float now) { return now > p.death || now < p.birth; }

} // namespace

// Gives null for a kind outside the table, so callers have to test the result before printing it.
const char* ReactionKindName(int32_t kind)
{
    return kind >= 0 && kind < kReactionKinds ? kKindNames[kind] : nullptr;
}

// ================================ Clock and settings ================================

bool EffectClock::ReplayViewed() { return ReplayManager::IsPlaybackState(); }

void EffectClock::Take()
{
    if (ReplayViewed()) {
        now = ReplayManager::GetTime();
        // A paused replay gets a zero step so that nothing moves, whatever the two replay times
        // say. A replay running backwards gives a negative step, and the motion code has to cope
        // with that.
        step = ReplayManager::GetMode() == ReplayManager::kModePaused
                   ? 0.0f
                   : ReplayManager::GetTime() - ReplayManager::GetPreviousTime();
    } else {
        now = SessionClock::Seconds();
        step = static_cast<float>(SessionClock::FrameStep());
    }
}

// Derives the values the per-particle tests need, so it must run again when the sphere settings
// change. The sphere lies offset away from the car's centre, so no part of it is further than
// offset + radius, which is reach. Neighbours are looked up by the sum x + z, and two points a
// distance r apart can differ in that sum by up to r times the square root of 2: a reach of 2
// needs a search of 2.83.
void VehicleSphere::Take(const EffectSettings& settings)
{
    offset = settings.sphereOffset;
    radiusSquared = settings.sphereRadius * settings.sphereRadius;
    reach = settings.sphereOffset + settings.sphereRadius;
    searchReach = reach * 1.4142135f;
}

// ================================ Particles ================================

void FxParticle::Init(float duration, float attackTime, float sustainTime, float decayTime, float share,
                      float factor)
{
    // Each time varies by up to a fifth either way, drawn separately, so particles emitted
    // together do not fade in step. CreateParticleSystem calls Init once for each pool entry; a
    // reused entry keeps these draws except where an emitter overwrites them.
    life = duration * (1.0f + 0.2f * ReactionS());
    const float a = attackTime * (1.0f + 0.2f * ReactionS());
    float s = sustainTime * (1.0f + 0.2f * ReactionS());
    float d = decayTime * (1.0f + 0.2f * ReactionS());
    // A share of the pool gets scaled lives, but the attack keeps its length. With attack, sustain
    // and decay of 3 and a factor of 0.5, such a particle lasts 3 + 1.5 + 1.5 = 6 instead of 9,
    // before the random variation.
    if (U() < share) {
        life *= factor;
        s *= factor;
        d *= factor;
    }
    attackEnd = a;
    sustainEnd = a + s;
    totalLife = a + s + d;
    // A phase of zero length gets an inverse of 0 rather than a division by zero. EnvelopeAlpha
    // then skips the attack as soon as the age is above 0, or holds full alpha until death when
    // there is no decay.
    inverseAttack = a != 0.0f ? 1.0f / a : 0.0f;
    inverseDecay = d != 0.0f ? 1.0f / d : 0.0f;
    alpha = 214.0f + 40.0f * ReactionS();
    colour = WithAlpha(0x00FFFFFFu, static_cast<int>(alpha));
    sizeFactor = 1.0f + 0.2f * ReactionS();
    axis = RandomAxis();
    // From the effects' own table: the game's generator drives the races.
    variant = static_cast<int32_t>(U() * 16.0f) & 15;
}

// ================================ The file ================================

Reaction::Reaction() = default;
Reaction::~Reaction() { Destroy(); }

// Restores the description only. The particle count and the pool stay as they are, so Read changes
// the count only when a MAX key is present.
void Reaction::ResetToDefaults()
{
    kind = kReactionNone;
    detailShift = 0;
    scale = Vec3(1.0f, 1.0f, 1.0f);
    growth = growthVelocity = Vec3();
    duration = 10.0f;
    attack = sustain = decay = 3.0f;
    distributionShare = 0.0f;
    distributionFactor = 1.0f;
    inverseDuration = 0.0f;
    power = 0.25f;
    rampSpeed = 16.0f;
    offsetDistance = 0.0f;
    particleSpacing = 0.0f;
    // In the words Read knows, these are PLANE, STAMPS and SINGLESIDED for the particle, and
    // GOURAUDSHADE, ALPHACHANNEL and GLOBALSHADOW for the vertex flags.
    particleFlags = 0x811;
    vertexFlags = 0x4030;
    pixelFlags = 0;
    colour = 0x80FFFFFFu;
    emissive = 0xFF000000u;
    chroma = 0;
    // Source blend in the low half, destination in the high half, numbered as in BlendNumber: ONE
    // (2) and INVSRCCOLOR (4).
    blendWord = 0x00040002u;
    descriptionKind = 0;
    textureName[0] = meshName[0] = environmentMap[0] = '\0';
}

// Starts from the defaults, so a missing key means the default value and not what an earlier
// description held. REACTION has to be read first because the envelope below depends on the kind.
// NUMWAYPOINTS stands for the waypoints argument, and where only names the source in log messages.
void Reaction::Read(LineParser& parser, int32_t waypoints, const char* where)
{
    ResetToDefaults();
    if (parser.FindKey("REACTION")) {
        const char* name = parser.GetValueToken();
        // An unknown name keeps kReactionNone and the rest of the keys are still read. The names
        // are compared with case.
        bool known = false;
        for (int k = 0; k < kReactionKinds; ++k)
            if (std::strcmp(name, kKindNames[k]) == 0) {
                kind = k;
                known = true;
            }
        if (!known)
            TRACE(2, "Unrecognized reaction \"%s\"", name);
    }
    parser.ReadFloats("SCALE", &scale.x, &scale.y, &scale.z);
    parser.ReadFloats("GROWTH", &growth.x, &growth.y, &growth.z);
    parser.ReadFloats("GROWTHVEL", &growthVelocity.x, &growthVelocity.y, &growthVelocity.z);
    parser.ReadFloats("DURATION", &duration);
    float envelope[3];
    if (parser.ReadFloats("ASDENVELOPE", &envelope[0], &envelope[1], &envelope[2])) {
        // Thin spray on a display of few colours: the spray would band, so it lives shorter.
        if (kind == kReactionSpray && gVidMan.GetModeBitDepth() < 24)
            for (float& e : envelope)
                e *= 0.3f;
        // The envelope overrides a DURATION key, since duration becomes the sum of the three
        // phases. On a display below 24 bits, a spray of 3, 3, 3 becomes 0.9 each and lasts 2.7.
        attack = envelope[0];
        sustain = envelope[1];
        decay = envelope[2];
        duration = attack + sustain + decay;
    }
    // A list cut short still stores what it gave, and a value may be no number at all:
    // both are kept within their ranges whatever the key held.
    parser.ReadFloats("DISTRIB", &distributionShare, &distributionFactor);
    distributionShare = ClampUnit(distributionShare);
    distributionFactor = ClampUnit(distributionFactor);
    parser.ReadFloats("POWER", &power);
    parser.ReadFloats("RAMPSPEED", &rampSpeed);
    // The negated test also catches a value that is no number. EmitSpray divides by rampSpeed, so
    // it must never reach zero.
    if (!(rampSpeed >= 1.0f))
        rampSpeed = 1.0f;
    parser.ReadFloats("OFFSETVEL", &offsetDistance);
    parser.ReadFloats("DISTBETWEENPARTICLES", &particleSpacing);
    if (parser.FindKey("MAX")) {
        if (std::strcmp(parser.GetValueToken(), "NUMWAYPOINTS") == 0) {
            particleCount = waypoints;
        } else {
            // Read wide, so that a huge count is seen as huge rather than wrapped.
            double count = 0.0;
            parser.ReadDoubles("MAX", &count);
            // Negative counts and values that are no number both fail this test and give an empty
            // pool.
            if (!(count >= 0.0)) {
                particleCount = 0;
            } else if (count > kMaxParticles) {
                TRACE(1, "%s: MAX=%s taken as %d", where, parser.GetValueToken(), kMaxParticles);
                particleCount = kMaxParticles;
            } else {
                // Both bounds have been tested by now, so the cast stays in range. Fractions are
                // cut: 3.7 gives 3.
                particleCount = static_cast<int32_t>(count);
            }
        }
    }

    static const FlagWord kParticleWords[] = {{"PLANE", 0x1},      {"BOX", 0x2},         {"CROSS", 0x4},
                                              {"MTSFILE", 0x8},    {"STAMPS", 0x10},     {"BILLBOARDS", 0x20},
                                              {"DEFORMABLE", 0x200}, {"SINGLESIDED", 0x800}};
    static const FlagWord kVertexWords[] = {{"NOSHADE", 0x4},     {"FLATSHADE", 0x8},     {"GOURAUDSHADE", 0x10},
                                            {"ALPHACHANNEL", 0x20}, {"SPECULAR", 0x40},   {"ENVIRMAP", 0x80},
                                            {"GLOBALSHADOW", 0x4000}, {"OPAQUEBLEND", 0x20000}};
    static const FlagWord kPixelWords[] = {{"NOREDUCEDETAIL", 0x1}, {"CHROMAKEY", 0x80}};
    // A key that is present replaces the whole default word and does not add to it: PARTICLE with
    // just BOX leaves 0x2, without the 0x811 set by ResetToDefaults.
    if (parser.FindKey("PARTICLE"))
        particleFlags = ReadFlagWords(parser.GetValueToken(), kParticleWords, std::size(kParticleWords));
    if (parser.FindKey("VERTEX"))
        vertexFlags = ReadFlagWords(parser.GetValueToken(), kVertexWords, std::size(kVertexWords));
    if (parser.FindKey("PIXEL"))
        pixelFlags = ReadFlagWords(parser.GetValueToken(), kPixelWords, std::size(kPixelWords));
    ReadFileName(parser, "TEX", ".BMP", textureName, sizeof textureName, where);
    // Has to come after PARTICLE, which would otherwise overwrite the template flag. A refused
    // mesh name does not set the flag.
    if (ReadFileName(parser, "MTS", ".YMK", meshName, sizeof meshName, where))
        particleFlags |= kParticleTemplate;
    ReadFileName(parser, "EMAP", ".BMP", environmentMap, sizeof environmentMap, where);
    // The text sets all four bytes, alpha included, so six digits such as "FFFFFF" give an alpha
    // of 0.
    if (parser.FindKey("COLOR"))
        colour = ReadHexColour(parser.GetValueToken());
    if (parser.FindKey("EMISSIVE"))
        emissive = ReadHexColour(parser.GetValueToken());
    if (parser.FindKey("CHROMA"))
        chroma = ReadHexColour(parser.GetValueToken());
    // Each key replaces its own half and leaves the other: SRCALPHA with a destination of
    // INVSRCALPHA gives 0x00060005.
    if (parser.FindKey("SRCBLEND"))
        blendWord = (blendWord & 0xFFFF0000u) | static_cast<uint32_t>(BlendNumber(parser.GetValueToken()));
    if (parser.FindKey("DESTBLEND"))
        blendWord = (blendWord & 0x0000FFFFu) | static_cast<uint32_t>(BlendNumber(parser.GetValueToken())) << 16;
}

// Compares descriptions, not pools: the particle count takes no part, so two reactions with
// different counts can be equal. The numbers have to match exactly, and a member that is no number
// makes a reaction unequal even to itself.
bool Reaction::Equals(const Reaction& o) const
{
    return kind == o.kind && scale == o.scale && growth == o.growth && growthVelocity == o.growthVelocity &&
           power == o.power && rampSpeed == o.rampSpeed && offsetDistance == o.offsetDistance &&
           duration == o.duration && attack == o.attack && sustain == o.sustain && decay == o.decay &&
           particleSpacing == o.particleSpacing && particleFlags == o.particleFlags &&
           std::strcmp(meshName, o.meshName) == 0 && vertexFlags == o.vertexFlags && pixelFlags == o.pixelFlags &&
           colour == o.colour && blendWord == o.blendWord && chroma == o.chroma &&
           descriptionKind == o.descriptionKind && std::strcmp(textureName, o.textureName) == 0 &&
           std::strcmp(environmentMap, o.environmentMap) == 0;
}

// ================================ Pool ================================

void Reaction::CreateParticleSystem(bool reduce)
{
    // Call Destroy before building again, since system is overwritten below without the old one
    // being released. The sphere values are refreshed here so that they match the settings before
    // the first motion step.
    VehicleSphere::Take(gEffectSettings);
    if (reduce) {
        const int detail = ParticleDetail();
        // Each level of detail below 4 halves the count: 100 particles at detail 2 become 100 >> 2
        // = 25. Rain keeps its full pool. EmitSparks and EmitRain apply the same shift to what
        // they emit. The count is changed in place, so a second reducing call starts from the
        // smaller number.
        detailShift = kind == kReactionRain ? 0 : 4 - detail;
        // Detail 0 switches every kind but rain off altogether, instead of leaving a sixteenth of
        // the pool.
        if (kind != kReactionRain && detail == 0) {
            particleCount = 0;
            activeCount = 0;
        } else {
            particleCount >>= detailShift;
        }
    }
    if (particleCount < 1)
        return;

    cubeParticleDesc desc;
    char name[16];
    std::snprintf(name, sizeof name, "Reaction%02d", static_cast<int>(index));
    desc.name = name;
    desc.flags = particleFlags;
    desc.templateFile = meshName;
    desc.textureName = textureName;
    desc.materialFlags = vertexFlags;
    desc.color = colour;
    desc.materialColor = emissive;
    desc.blendPair = blendWord;
    const int capacity =
        static_cast<int>(static_cast<float>(particleCount) * SpecialFX::arcadeMultipliers[SpecialFX::kDebris]);
    desc.particleCount = capacity;
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeParticleSystem* made = nullptr;
    // A failure is only logged. The system pointer stays unset, no pool is allocated, and the game
    // runs on without this effect.
    if (!scene || capacity < 1 || scene->CreateParticleSystem(&made, desc) != 0 || !made) {
        TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", capacity, meshName,
              textureName, particleFlags);
        TRACE(1, "CUBE Error: %s", scene ? cubeErrorTrack::GetText() : "no track scene");
        return;
    }
    system = made;

    // pool_ owns the particles and their addresses never change; active_ is a dense list of
    // pointers to the live ones. Both have particleCount entries, and a particle is listed at most
    // once, so the list cannot overflow.
    pool_ = std::make_unique<FxParticle[]>(static_cast<size_t>(particleCount));
    active_ = std::make_unique<FxParticle*[]>(static_cast<size_t>(particleCount));
    ringCursor = 0;
    activeCount = 0;
    inverseDuration = duration > 0.0f ? 1.0f / duration : 0.0f;
    for (int i = 0; i < particleCount; ++i) {
        // poolIndex names the particle in the scene's system and stays fixed. activeSlot is its
        // place in active_, with -1 for a particle that is not live.
        pool_[i].poolIndex = i;
        pool_[i].activeSlot = -1;
        pool_[i].Init(duration, attack, sustain, decay, distributionShare, distributionFactor);
    }
    switch (kind) {
    case kReactionSkid:
    case kReactionSoftSkid:
    case kReactionWetSkid:
    case kReactionGroove:
    case kReactionWetGroove:
    // The marks on ground and walls share one draw layer taken from the settings and held within
    // 0..15.
    case kReactionWallSkid: system->SetDrawLayer(std::clamp(gEffectSettings.decalLevel, 0, 15)); break;
    case kReactionRain:
        rainCursor = 0;
        // Draws points in a square of 20 either way and keeps only those inside the circle of
        // radius 20. A point at (15, 15) has a squared distance of 450 and is drawn again; (12,
        // 12) with 288 stays. Without the test the rain would fill the corners of a square.
        for (Vec3& offset : rainOffsets) {
            do {
                offset.x = 20.0f * ReactionS();
                // Seventeen bits from the effects' own table; the full generator would
                // take draws from the game's, which the races share.
                const uint32_t r = static_cast<uint32_t>(U() * 131071.0f) & 0x1FFFFu;
                offset.z = 20.0f * (static_cast<float>(r) / 65536.0f - 1.0f);
            } while (offset.x * offset.x + offset.z * offset.z >= 400.0f);
        }
        // Drops share these variants instead of each carrying its own axis and speed, so the
        // streak geometry is worked out once per variant in a frame. Fall speeds lie between 24
        // and 27 downwards.
        for (RainVariant& v : rainVariants) {
            v.axis = RandomAxis();
            v.fallSpeed = -24.0f - 3.0f * U();
        }
        break;
    default: break;
    }
}

// Can be called repeatedly. When the track scene is already gone the pointer is only dropped, and
// nothing is asked of the scene. Pointers to particles are invalid afterwards because the pool is
// freed.
void Reaction::Destroy()
{
    if (system)
        if (cubeScene* scene = gVidMan.GetTrackScene())
            scene->DestroyParticleSystem(system);
    system = nullptr;
    pool_.reset();
    active_.reset();
    activeCount = 0;
    ringCursor = 0;
}

// Hands out the pool in ring order, so when all entries are live the one taken longest ago is
// reused: a pool of 3 gives 0, 1, 2, 0. Needs a pool. The particle comes back with its old
// contents, and the emitter has to set every field its motion method reads.
FxParticle* Reaction::AllocParticle()
{
    FxParticle* p = &pool_[ringCursor];
    if (++ringCursor >= particleCount)
        ringCursor = 0;
    // A particle that is still live keeps its place in the list and its activation. Adding it
    // again would list it twice and overrun active_.
    if (p->activeSlot < 0) {
        p->activeSlot = activeCount;
        active_[activeCount++] = p;
        system->ActivateParticle(p->poolIndex);
    }
    return p;
}

// Fills the gap with the last live particle, so the list stays dense without shifting: releasing
// slot 1 of A B C D leaves A D C. The order of the live particles therefore changes, and loops
// that release have to run from the end, where the moved one has already been visited.
void Reaction::Release(int s)
{
    FxParticle* p = active_[s];
    FxParticle* last = active_[--activeCount];
    active_[s] = last;
    last->activeSlot = s;
    // Must come after last->activeSlot is set. When the released particle is itself the last one,
    // both pointers are the same and the -1 has to win.
    p->activeSlot = -1;
    system->DeactivateParticle(p->poolIndex);
}

void Reaction::KillAll()
{
    // Releasing from the end moves no other particle.
    while (activeCount > 0)
        Release(activeCount - 1);
}

// ================================ Emitters ================================

void Reaction::QueryGround(const Vec3& point, const HatTriangle* hint, float& height, Vec3& normal) const
{
    // Height and normal are written on both paths. With no ground found, the ground is taken as
    // level and 0.25 below the point, so callers need no case of their own.
    HatQuery query;
    query.x = point.x;
    query.y = point.y;
    query.z = point.z;
    query.maxRise = 0.25;
    query.bestDistance = HatQuery::kFarDistance;
    query.triangle = hint;
    if (HatTree::GetNormal(query, normal)) {
        height = static_cast<float>(query.height);
    } else {
        normal = Vec3(0.0f, 1.0f, 0.0f);
        height = point.y - 0.25f;
    }
}

void Reaction::Emit(float time, const Vec3& position, const Vec3& velocity, float strength, const HatTriangle* hint,
                    bool onGround, int32_t owner)
{
    if (!HasPool())
        return;
    FxParticle* p = AllocParticle();
    p->birth = time;
    // The lifetime was drawn in Init and is reused for every emission of this pool entry.
    p->death = time + p->totalLife;
    p->position = position;
    p->velocity = velocity;
    p->alpha = (190.0f + 64.0f * U()) * strength;
    p->owner = owner;
    float height = 0.0f;
    QueryGround(position, hint, height, p->groundNormal);
    if (onGround) {
        // Half a height above the ground puts the lower edge on it, and rising at half the growth
        // rate keeps it there in UpdateSmoke. With a height of 1, growth of 2 and size factor 1,
        // after one second the puff is 3 high and its centre 1.5 up.
        p->position.y = height + 0.5f * scale.y;
        p->velocity.y = 0.5f * p->sizeFactor * growth.y;
    }
    system->SetParticlePosition(p->poolIndex, p->position.x, p->position.y, p->position.z);
    system->SetParticleScale(p->poolIndex, scale.x, scale.y, scale.z);
    system->SetParticleColor(p->poolIndex, 0xFFFFFFFFu);
}

void Reaction::EmitMany(float time, const Vec3& position, const Vec3& velocity, float strength,
                        const HatTriangle* hint, int count, bool onGround)
{
    if (!HasPool())
        return;
    for (int i = 0; i < count; ++i) {
        // Owner -1 marks puffs that UpdateSmoke never pushes away from cars.
        Emit(time, position, velocity, strength, hint, onGround, -1);
        // Emit returns no particle, so the one just used is found as the entry before the cursor,
        // wrapping at the start: cursor 0 in a pool of 50 means entry 49. It is made transparent
        // until the next Update gives it its envelope alpha.
        system->SetParticleColor(pool_[(ringCursor + particleCount - 1) % particleCount].poolIndex, 0x00FFFFFFu);
    }
}

void Reaction::EmitSpray(float time, const Vec3& position, const Vec3& velocity, float strength,
                         const HatTriangle* hint, int32_t owner)
{
    if (!HasPool())
        return;
    const float speed = velocity.Length();
    // Spray needs some speed. The test also drops a speed that is no number and guards the
    // division by speed below.
    if (!(speed >= 1.0f))
        return;
    FxParticle* p = AllocParticle();
    p->birth = time;
    p->death = time + p->totalLife;
    p->alpha = (190.0f + 64.0f * U()) * strength;
    // Fades in with speed up to rampSpeed: at 8 with a ramp of 16 the spray has half its alpha.
    if (speed < rampSpeed)
        p->alpha *= speed / rampSpeed;
    p->owner = owner;
    // Dividing by the speed makes offsetDistance a length along the direction of travel,
    // independent of how fast the spray moves.
    const Vec3 start = position + velocity * (offsetDistance / speed);
    float height = 0.0f;
    QueryGround(start, hint, height, p->groundNormal);
    // The stored point lies on the ground itself; UpdateSpray adds half the current height when it
    // draws.
    p->position = Vec3(start.x, height, start.z);
    p->velocity = velocity * 0.1f;
    // Spray keeps its emission speed in sizeFactor, and UpdateSpray multiplies growthVelocity by
    // it. The random factor from Init is lost for this entry.
    p->sizeFactor = speed;
    system->SetParticlePosition(p->poolIndex, p->position.x, p->position.y, p->position.z);
    system->SetParticleScale(p->poolIndex, scale.x, scale.y, scale.z);
    system->SetParticleColor(p->poolIndex, 0x00FFFFFFu);
}

void Reaction::EmitShards(float time, const Vec3& position, const Vec3& velocity, float strength, int count,
                          uint32_t shardColour)
{
    if (!HasPool())
        return;
    const float heading = std::atan2(velocity.z, velocity.x);
    for (int i = 0; i < count; ++i) {
        FxParticle* p = AllocParticle();
        p->birth = time;
        p->death = time + p->totalLife;
        p->position = position;
        const float h = strength * 10.0f * U();
        const float s = ReactionS();
        // Shards fly into the half circle ahead, up to 90 degrees to either side of the heading.
        // The square root favours wide angles: a draw of 0.25 already turns by 45 degrees, a draw
        // of 1 by 90.
        const float turn = std::sqrt(std::fabs(s)) * std::numbers::pi_v<float> * 0.5f;
        const float angle = s >= 0.0f ? heading + turn : heading - turn;
        p->velocity = velocity + Vec3(h * std::cos(angle), 3.0f + 3.0f * strength * ReactionS(), h * std::sin(angle));
        p->owner = 0;
        float height = 0.0f;
        QueryGround(position, nullptr, height, p->groundNormal);
        // Height of the ground plane along its normal. UpdateShards compares the shard's position
        // with it, so the ground is looked up once and treated as a flat plane for the whole
        // flight.
        p->groundPlane = Vec3::Dot(p->groundNormal, Vec3(position.x, height, position.z));
        const Vec3 size(scale.x * (0.25f + 0.75f * U()), scale.y * (0.25f + 0.75f * U()),
                        scale.z * (0.25f + 0.75f * U()));
        p->size = size;
        system->SetParticlePosition(p->poolIndex, position.x, position.y, position.z);
        system->SetParticleScale(p->poolIndex, size.x, size.y, size.z);
        system->SetParticleColor(p->poolIndex, WithAlpha(shardColour, 255));
    }
}

void Reaction::EmitSparks(const float point[3], int32_t count, const float velocityIn[3], int32_t intensity,
                          int32_t)
{
    if (!HasPool())
        return;
    const Vec3 position(point[0], point[1], point[2]);
    const Vec3 velocity(velocityIn[0], velocityIn[1], velocityIn[2]);
    const float j = static_cast<float>(intensity) / 128.0f;
    const float k = static_cast<float>(intensity) / 64.0f;
    // Half the travel of one frame. Scattering the sparks by up to this much forwards and
    // backwards spreads them over the path of the frame, so that successive bursts do not appear
    // as separate clumps.
    const Vec3 halfStep = velocity * (0.5f * EffectClock::step);
    float height = 0.0f;
    Vec3 normal;
    HatQuery query;
    query.x = position.x;
    query.y = position.y;
    query.z = position.z;
    query.maxRise = 0.25;
    query.bestDistance = HatQuery::kFarDistance;
    // Without ground below, the plane lies so far down that the bounce test in UpdateSparks does
    // not succeed.
    float plane = -kNever;
    if (HatTree::GetNormal(query, normal)) {
        height = static_cast<float>(query.height);
        plane = Vec3::Dot(normal, Vec3(position.x, height, position.z));
    } else {
        normal = Vec3(0.0f, 1.0f, 0.0f);
    }
    Vec3 eye, cameraVelocity;
    // Streaks are drawn relative to the camera's motion, so without a camera nothing is emitted.
    // Returning before AllocParticle leaves the older sparks alone.
    if (!CurrentCamera(eye, cameraVelocity))
        return;
    // The shift cuts small bursts to nothing at low detail: 3 sparks with a shift of 2 give 0.
    const int n = static_cast<int>(static_cast<float>(count >> detailShift) *
                                   SpecialFX::arcadeMultipliers[SpecialFX::kSparks]);
    for (int i = 0; i < n; ++i) {
        FxParticle* p = AllocParticle();
        p->birth = EffectClock::now;
        // Sparks last for life, not for the envelope's totalLife, and keep the colour drawn in
        // Init.
        p->death = EffectClock::now + p->life;
        p->position = position + halfStep * ReactionS() + Vec3(ReactionS(), ReactionS(), ReactionS()) * j;
        p->velocity = velocity + Vec3(ReactionS(), ReactionS(), ReactionS()) * k;
        p->groundNormal = normal;
        p->groundPlane = plane;
        SetStreakQuad(*p, (p->velocity - cameraVelocity) * (1.0f / 32.0f));
    }
}

void Reaction::EmitRain(const Vec3& centreIn, float amount)
{
    if (!HasPool())
        return;
    Vec3 centre = centreIn;
    centre.x += 2.0f * ReactionS();
    centre.z += 2.0f * ReactionS();
    // Has to run before SetRainQuad, which reads the side and streak of each variant from here.
    UpdateRainStreaks(scale.y);
    // Each drop lives 9.5 / 24 of a second, so emitting count * 24 / 9.5 per second keeps the pool
    // just full at an amount of 1. A pool of 950 and a step of 0.01 give 24 drops. A zero or
    // negative step emits none, and amount must not be negative because of the square root.
    const long wanted = std::lround(static_cast<float>(particleCount) * EffectClock::step * std::sqrt(amount) *
                                    24.0f / 9.5f);
    const long n = wanted >> detailShift;
    const float shade = 0.8f * std::sqrt(amount);
    for (long i = 0; i < n; ++i) {
        FxParticle* p = AllocParticle();
        p->birth = EffectClock::now;
        p->death = EffectClock::now + 0.39583334f;
        // The mask wraps the cursor after 128 entries, so the drops walk through the offsets in
        // turn without a new draw.
        rainCursor = (rainCursor + 1) & 127;
        const Vec3& offset = rainOffsets[rainCursor];
        // Drops start 8 above the centre. At 24 or more a second they fall at least 9.5 in their
        // life and so pass below it.
        p->position = centre + Vec3(offset.x, 8.0f, offset.z);
        p->velocity = Vec3(0.0f, rainVariants[p->variant & 15].fallSpeed, 0.0f);
        p->colour = WithAlpha(0x00FFFFFFu, static_cast<int>(std::lround(p->alpha * shade)));
        SetRainQuad(*p);
    }
}

void Reaction::EmitRibbonSegment(const SkidEdge& older, const SkidEdge& newer)
{
    if (!HasPool())
        return;
    FxParticle* p = AllocParticle();
    p->birth = EffectClock::now;
    if (kind == kReactionWetSkid) {
        p->death = EffectClock::now + duration;
        p->newerAlpha = 255.0f / 254.0f;
        // For wet marks groundPlane holds the opacity of the older edge and newerAlpha that of the
        // newer one. The older edge starts one step further faded, which is where the newer edge
        // of the segment emitted a frame earlier has got to, so neighbouring segments join without
        // a visible jump.
        p->groundPlane = std::clamp(p->newerAlpha - EffectClock::step * inverseDuration, 0.0f, 1.0f);
    } else {
        // Dry marks do not expire; they go when the ring reuses them, on KillAll, or when a replay
        // is rewound.
        p->death = kNever;
    }
    const int n = p->poolIndex;
    const float* a = older.centre;
    const float* ah = older.half;
    const float* b = newer.centre;
    const float* bh = newer.half;
    // Corners 0 and 3 belong to the older edge, 1 and 2 to the newer, going round the quad.
    // UpdateWetSkids recolours them by the same numbers.
    system->SetParticleCorner(n, 0, a[0] + ah[0], a[1] + ah[1], a[2] + ah[2], older.colour);
    system->SetParticleCorner(n, 1, b[0] + bh[0], b[1] + bh[1], b[2] + bh[2], newer.colour);
    system->SetParticleCorner(n, 2, b[0] - bh[0], b[1] - bh[1], b[2] - bh[2], newer.colour);
    system->SetParticleCorner(n, 3, a[0] - ah[0], a[1] - ah[1], a[2] - ah[2], older.colour);
}

bool Reaction::PlaceWallSkid(const Vec3& position, const Vec3& normal, float opacity, uint32_t markColour,
                             const Vec3* up)
{
    if (!HasPool())
        return false;
    // The point and normal may come from a peer or a replay file.
    if (!IsFinite(position) || !IsFinite(normal) || !std::isfinite(opacity) || (up && !IsFinite(*up)) ||
        !(normal.LengthSquared() > 0.0f)) {
        TRACE(2, "Wall mark with a point, normal or opacity that has no place: not placed");
        return false;
    }
    const Vec3 fallback = std::fabs(normal.y) > 0.99f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
    // Builds two sides in the plane of the wall, scale.x along s1 and scale.y along s2. For a
    // normal along z and up along y, s1 lies along x and s2 along y. Both are normalised
    // afterwards, so the normal itself need not have unit length.
    Vec3 s1 = CrossOf(up ? *up : fallback, normal);
    // An up vector along the normal gives no side: the usual up vector then serves.
    if (!(s1.LengthSquared() > 1e-12f) || !IsFinite(s1))
        s1 = CrossOf(fallback, normal);
    if (!(s1.LengthSquared() > 1e-12f) || !IsFinite(s1)) {
        TRACE(2, "Wall mark with a normal that has no direction: not placed");
        return false;
    }
    s1.Normalize();
    s1 = s1 * (0.5f * scale.x);
    Vec3 s2 = CrossOf(normal, s1);
    s2.Normalize();
    s2 = s2 * (0.5f * scale.y);
    // Taken only after all the checks, so a refused mark does not push an older mark out of the
    // ring.
    FxParticle* p = AllocParticle();
    p->birth = EffectClock::now;
    p->death = kNever;
    const uint32_t c =
        WithAlpha(markColour, static_cast<int>(std::lround(254.0f * std::clamp(opacity, 0.0f, 1.0f))));
    p->colour = c;
    const Vec3 corners[4] = {position + s1 + s2, position + s1 - s2, position - s1 - s2, position - s1 + s2};
    for (int i = 0; i < 4; ++i)
        system->SetParticleCorner(p->poolIndex, i, corners[i].x, corners[i].y, corners[i].z, c);
    return true;
}

void Reaction::EmitTyreSmoke(float time, int wheel, float amount, int32_t slot)
{
    if (!HasPool())
        return;
    Slot* owner = SpecialFX::FindSlot(slot);
    if (!owner)
        return;
    Vehicle& car = owner->GetVehicle();
    const Vehicle::WheelFxInputs in = car.GetWheelFxInputs(wheel);
    const float grip = EffectClock::ReplayViewed() ? 0.005f : in.grip;
    const float speed = car.GetSpeed();
    const float slip = std::fabs(car.GetSideSlip());
    const float live = static_cast<float>(car.liveTyreSmoke);
    FxParticle* p = AllocParticle();
    float o = 1.0f;
    // A wheel that stands still while the car moves is locked. Its factor rises with speed from
    // 1.1 to at most 2: at 50.25 it is 1.1 + 0.5 = 1.6. Such puffs are strong and leave the wheel
    // at their first moving update.
    if (in.rotation == 0.0f && speed > 0.25f) {
        o = 1.1f + std::min(0.01f * (speed - 0.25f), 0.9f);
        p->strong = 1;
    } else {
        p->strong = p->poolIndex % 3 == 0 ? 1 : 0;
        if (speed > 2.5f) {
            // A rolling wheel gives less smoke the more the car slips sideways and more the faster
            // it goes. For wheel 0 at speed 22.5 and slip 0.4, u is 0.4 and y is 0.5, so o becomes
            // 1 + (0.5 + 0.4) / 2 = 1.45. Only wheels 0 and 1 have y capped at 1.
            const float u = std::min(0.02f * (speed - 2.5f), 1.0f);
            const float y = wheel < 2 ? std::min(1.25f * slip, 1.0f) : slip;
            o = 1.0f + ((1.0f - y) + u) * 0.5f;
        }
    }
    // For tyre smoke life is no time: UpdateTyreSmoke uses it as the growth factor once the puff
    // has left the wheel.
    p->life = p->strong ? 1.2f : 0.8f * (1.15f - grip);
    const float g = std::clamp((1.1f - grip) * amount * o, 0.3f, 1.0f);
    const float base = 0.4f * live + 60.0f * o;
    const float first = base + 10.0f * U();
    const float second = base + 10.0f * U();
    // The first draw only chooses the branch and the second gives the value, so before the scaling
    // by g the result can pass 160, but by less than 10.
    p->alpha = (first < 160.0f ? second : 160.0f) * g;
    p->previousAlpha = 0.0f;
    p->owner = slot;
    p->birth = time;
    // The fade ends tyre smoke, not its age: UpdateTyreSmoke releases a puff whose alpha has
    // reached 0.
    p->death = kNever;
    p->size = Vec3(in.size * o, in.size * o, in.size * o);
    const float rate = 0.4f * o * (0.9f + 0.1f * ReactionS());
    p->growthRate = Vec3(rate, rate, rate);
    p->wheel = wheel;
    // A marker, not a coordinate: while it is set, velocity holds the angle round the tyre in
    // degrees in x, the smoothed wheel rotation in y and a sideways offset in z. The starting 90
    // degrees is the lowest point of the tyre. Code that moves a puff has to test the marker
    // first.
    p->position.x = FxParticle::kOnWheel;
    p->velocity = Vec3(90.0f, 0.0f, 0.0f);
    p->emissionAge = 0.0f;
    p->emissionInterval = 0.0f;
    p->spin = 0.0f;
}

// ================================ Motion ================================

float Reaction::Update()
{
    if (!HasPool())
        return 0.0f;
    // Only smoke and spray report a figure, a sum of how far their particles reached into the
    // viewed car's space; the other kinds return 0.
    switch (kind) {
    case kReactionTyreSmoke: UpdateTyreSmoke(); return 0.0f;
    case kReactionSpray:
    case kReactionSpray2: return UpdateSpray();
    case kReactionSkid:
    case kReactionSoftSkid:
    case kReactionWallSkid: UpdateSkids(); return 0.0f;
    case kReactionWetSkid: UpdateWetSkids(); return 0.0f;
    case kReactionSpark: UpdateSparks(); return 0.0f;
    case kReactionRain: UpdateRain(); return 0.0f;
    case kReactionShardSmoke: UpdateShardSmoke(); return 0.0f;
    case kReactionShards1:
    case kReactionShards2: UpdateShards(); return 0.0f;
    case kReactionDust:
    case kReactionWhiteSmoke:
    case kReactionBlackSmoke:
    case kReactionFlames:
    case kReactionExhaust: return UpdateSmoke();
    default: return 0.0f; // the grooves and plain particles stay until killed or recycled
    }
}

float Reaction::EnvelopeAlpha(const FxParticle& p, float age) const
{
    if (age > p.sustainEnd)
        return p.alpha * (1.0f - (age - p.sustainEnd) * p.inverseDecay);
    if (age > p.attackEnd)
        return p.alpha;
    return age * p.inverseAttack * p.alpha;
}

// Lifts a puff along the ground normal n until its lower edge leaves the sphere round a car, and
// returns the distance, or 0 when it was not inside. Both the position and the height are changed
// in place. n must have unit length, and comparisons are negated so that values that are no
// numbers end in 0.
float PushOutOfVehicleSphere(Vec3& p, float& height, const Vec3& n, const Vec3& centre, bool extended)
{
    // The extra setting is added to the squared radius: 4 plus a setting of 5 acts like a radius
    // of 3.
    const float radiusSquared =
        VehicleSphere::radiusSquared + (extended ? gEffectSettings.viewedSprayRadius : 0.0f);
    const Vec3 sphereCentre = centre - n * VehicleSphere::offset;
    const Vec3 base = p - n * (0.5f * height);
    const Vec3 v = base - sphereCentre;
    if (!(v.LengthSquared() < radiusSquared))
        return 0.0f;
    const float w = Vec3::Dot(v, n);
    const Vec3 q = v - n * w;
    const float e = radiusSquared - q.LengthSquared();
    if (!(e > 0.0f))
        return 0.0f;
    // Splits the offset into w along the normal and q across it. The sphere's surface above q lies
    // at the root of e, so with radius 5, q of length 3 and w of 1 the puff has to move 4 - 1 = 3.
    const float d = std::sqrt(e) - w;
    if (!(d > 0.0f))
        return 0.0f;
    // The lower edge rises by the full push while the puff is squeezed, so its top stays in place
    // until half the height is used up. A height of 2 pushed by 0.6 becomes 1.4 with its centre
    // 0.3 higher.
    const float m = std::min(d * n.y, 0.5f * height);
    height -= m;
    p.x += d * n.x;
    p.z += d * n.z;
    p.y += d * n.y - 0.5f * m;
    return d;
}

// Treats the particle as a ball whose radius is half its mean size, and measures it against the
// car's box in the car's own axes. A ball of radius 1 whose centre is 0.6 outside gives 0.8; a
// centre inside the box gives the full radius.
float VehicleSphereOverlap(const Vec3& p, const Vec3& size, const FxVehicle& car)
{
    const float r = (size.x + size.y + size.z) / 6.0f;
    const Vec3 local = car.orientation.LocalOffset(car.position, p);
    const float in[3] = {local.x, local.y, local.z};
    const float lo[3] = {car.boxMin.x, car.boxMin.y, car.boxMin.z};
    const float hi[3] = {car.boxMax.x, car.boxMax.y, car.boxMax.z};
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float out = in[i] < lo[i] ? lo[i] - in[i] : in[i] > hi[i] ? in[i] - hi[i] : 0.0f;
        d += out * out;
    }
    return std::sqrt(std::max(r * r - d, 0.0f));
}

// Moves p out through the left or right side of the car's box when the stretch from p to next
// crosses it; next itself is not changed. The position is converted to the car's axes and back, so
// the push follows the car's heading.
void ClipToVehicle(const Vec3& next, Vec3& p, const FxVehicle& car)
{
    const Vec3 a = car.orientation.LocalOffset(car.position, next);
    Vec3 b = car.orientation.LocalOffset(car.position, p);
    const float av[3] = {a.x, a.y, a.z};
    const float bv[3] = {b.x, b.y, b.z};
    const float lo[3] = {car.boxMin.x, car.boxMin.y, car.boxMin.z};
    const float hi[3] = {car.boxMax.x, car.boxMax.y, car.boxMax.z};
    // The stretch must overlap the box on all three axes. This compares ranges only, so a diagonal
    // stretch passing close to a corner counts as a hit as well.
    for (int i = 0; i < 3; ++i)
        if (!((av[i] < hi[i] && bv[i] > lo[i]) || (av[i] > lo[i] && bv[i] < hi[i])))
            return;
    const float middle = 0.5f * (a.x + b.x);
    // The nearer side is chosen by the middle of the stretch. With a box from -0.9 to 0.9, next at
    // 0.2 and p at 0.5, p goes to 0.9 + 0.3 = 1.2, which leaves the whole stretch outside.
    if (middle >= 0.5f * (lo[0] + hi[0]))
        b.x = hi[0] + (a.x <= b.x ? b.x - a.x : 0.0f);
    else
        b.x = lo[0] - (a.x > b.x ? a.x - b.x : 0.0f);
    p = car.orientation.TransformPoint(car.position, b);
}

// Releases the expired particles and calls step for the others. It runs from the end because
// Release moves the last particle into the gap; step itself must not emit or release.
template <typename Step>
void Reaction::ForEachLive(float now, Step&& step)
{
    for (int i = activeCount - 1; i >= 0; --i) {
        FxParticle& p = *active_[i];
        if (Expired(p, now))
            Release(i);
        else
            step(p);
    }
}

float Reaction::UpdateSmoke()
{
    const float now = EffectClock::now;
    const FxVehicle* viewed = SpecialFX::ViewedVehicle();
    float amount = 0.0f;
    ForEachLive(now, [&](FxParticle& p) {
        const float age = now - p.birth;
        // The stored position and velocity stay as emitted and the shown place is worked out from
        // the age. A replay can therefore jump to any time in the particle's life, and the pushes
        // below do not build up from frame to frame.
        Vec3 shown = p.position + p.velocity * age;
        Vec3 size = scale + growth * (age * p.sizeFactor);
        if (p.owner != -1) {
            auto push = [&](const FxVehicle& car) {
                const float d = PushOutOfVehicleSphere(shown, size.y, p.groundNormal, car.centre, false);
                if (&car == viewed)
                    amount += d;
            };
            // With the setting on, the nearby cars push except the one that made the smoke. With
            // it off, only that one does.
            if (gEffectSettings.collideWithCars) {
                int first = 0;
                const int count = SpecialFX::FindVehiclesNear(shown.x + shown.z, VehicleSphere::searchReach, first);
                for (int c = first; c < first + count; ++c) {
                    const FxVehicle& car = SpecialFX::nearby[c];
                    if (car.slot == p.owner)
                        continue;
                    // A cheap test per axis before the sphere is worked out, since the search by x
                    // + z also returns cars that are far off in both.
                    if (std::fabs(car.centre.x - shown.x) < VehicleSphere::reach &&
                        std::fabs(car.centre.z - shown.z) < VehicleSphere::reach)
                        push(car);
                }
            } else if (const FxVehicle* own = SpecialFX::NearbyOfSlot(p.owner)) {
                if (std::fabs(own->centre.x - shown.x) < VehicleSphere::reach &&
                    std::fabs(own->centre.z - shown.z) < VehicleSphere::reach)
                    push(*own);
            }
        }
        const int alpha = std::clamp(static_cast<int>(std::lround(EnvelopeAlpha(p, age))), 0, 254);
        system->SetParticlePosition(p.poolIndex, shown.x, shown.y, shown.z);
        system->SetParticleScale(p.poolIndex, size.x, size.y, size.z);
        system->SetParticleColor(p.poolIndex, WithAlpha(0x00FFFFFFu, alpha));
    });
    return amount;
}

float Reaction::UpdateSpray()
{
    const float now = EffectClock::now;
    const FxVehicle* viewed = SpecialFX::ViewedVehicle();
    // Mode 1 tests only the viewed car, with the enlarged sphere, mode 2 the nearby cars except
    // the viewed one, and mode 3 all nearby cars. Only mode 1 adds to the returned amount.
    const int32_t mode = gEffectSettings.sprayCollision;
    float amount = 0.0f;
    ForEachLive(now, [&](FxParticle& p) {
        const float age = now - p.birth;
        Vec3 shown = p.position + p.velocity * age;
        // With a power of 0.25 the growth comes early: a sixteenth of the duration already gives
        // half of it. The lower bound keeps a negative age out of pow.
        const float k = std::pow(std::max(age * inverseDuration, 0.0f), power);
        Vec3 size = scale + (growth + growthVelocity * p.sizeFactor) * k;
        shown.y += 0.5f * size.y;
        if (mode == 1) {
            if (viewed && std::fabs(viewed->centre.x - shown.x) < VehicleSphere::reach &&
                std::fabs(viewed->centre.z - shown.z) < VehicleSphere::reach) {
                // Measured before the push, which would move the particle out of the overlap.
                amount += VehicleSphereOverlap(shown, size, *viewed);
                PushOutOfVehicleSphere(shown, size.y, p.groundNormal, viewed->centre, true);
            }
        } else if (mode == 2 || mode == 3) {
            // Without a viewed car the slot 104 excludes none.
            const int32_t skip = mode == 2 ? (viewed ? viewed->slot : kOwnerEveryCar) : -2;
            int first = 0;
            const int count = SpecialFX::FindVehiclesNear(shown.x + shown.z, VehicleSphere::searchReach, first);
            for (int c = first; c < first + count; ++c) {
                const FxVehicle& car = SpecialFX::nearby[c];
                if (car.slot == skip)
                    continue;
                if (std::fabs(car.centre.x - shown.x) < VehicleSphere::reach &&
                    std::fabs(car.centre.z - shown.z) < VehicleSphere::reach)
                    PushOutOfVehicleSphere(shown, size.y, p.groundNormal, car.centre, false);
            }
        }
        const int alpha = static_cast<int>(std::lround(EnvelopeAlpha(p, age)));
        system->SetParticlePosition(p.poolIndex, shown.x, shown.y, shown.z);
        system->SetParticleScale(p.poolIndex, size.x, size.y, size.z);
        system->SetParticleColor(p.poolIndex, WithAlpha(0x00FFFFFFu, alpha));
    });
    return amount;
}

// Uses the low two bits of the setting: 0 does nothing, 1 tests the viewed car, 2 the nearby cars
// without the viewed one, 3 includes it. The search distance is 4 times the square root of 2,
// matching the limit of 4 on each axis.
void Reaction::CollideWithCars(FxParticle& p, const Vec3& next, int32_t setting)
{
    const FxVehicle* viewed = SpecialFX::ViewedVehicle();
    const int32_t mode = setting & 3;
    if (mode == 1) {
        if (viewed && std::fabs(viewed->centre.x - p.position.x) < 4.0f &&
            std::fabs(viewed->centre.z - p.position.z) < 4.0f)
            ClipToVehicle(next, p.position, *viewed);
    } else if (mode >= 2) {
        int first = 0;
        const int count = SpecialFX::FindVehiclesNear(p.position.x + p.position.z, 5.656854f, first);
        for (int c = first; c < first + count; ++c) {
            const FxVehicle& car = SpecialFX::nearby[c];
            if (&car == viewed && !(setting & 1))
                continue;
            if (std::fabs(car.centre.x - p.position.x) < 4.0f && std::fabs(car.centre.z - p.position.z) < 4.0f)
                ClipToVehicle(next, p.position, car);
        }
    }
}

// Draws a thin strip from the particle back along streak, with scale.y as its width. The width
// runs across both the streak and the particle's random axis, so strips face different ways; when
// those two are parallel the strip is widened upwards.
void Reaction::SetStreakQuad(const FxParticle& p, const Vec3& streak)
{
    Vec3 side = CrossOf(p.axis, streak);
    if (side.LengthSquared() > 0.0f) {
        side.Normalize();
        side = side * (0.5f * scale.y);
    } else {
        side = Vec3(0.0f, 0.5f * scale.y, 0.0f);
    }
    const Vec3 c[4] = {p.position - side, p.position + side, p.position + side - streak, p.position - side - streak};
    for (int i = 0; i < 4; ++i)
        system->SetParticleCorner(p.poolIndex, i, c[i].x, c[i].y, c[i].z, p.colour);
}

void Reaction::UpdateSparks()
{
    Vec3 eye, camera;
    // Without a camera the sparks neither move nor expire in this frame.
    if (!CurrentCamera(eye, camera))
        return;
    const float now = EffectClock::now;
    const float dt = EffectClock::step;
    ForEachLive(now, [&](FxParticle& p) {
        p.position = p.position + p.velocity * dt;
        p.velocity.y -= std::fabs(dt) * 9.81f;
        const Vec3& n = p.groundNormal;
        const float below = p.groundPlane - Vec3::Dot(n, p.position);
        if (below > 0.0f) {
            // Puts the spark back on the plane, then mirrors its velocity about it. On level
            // ground a fall of 4 comes back as a rise of 2 after the forward halving.
            p.position = p.position + n * below;
            p.velocity = p.velocity - n * (2.0f * Vec3::Dot(p.velocity, n));
            // Played backwards, a bounce gives back the speed the forward bounce took.
            p.velocity = p.velocity * (dt >= 0.0f ? 0.5f : 2.0f);
        }
        CollideWithCars(p, p.position + p.velocity * (1.0f / 32.0f), gEffectSettings.sparksCollision);
        SetStreakQuad(p, (p.velocity - camera) * (1.0f / 32.0f));
    });
}

// Works out the strip of each variant from its fall speed relative to the camera over 1/32 second.
// With a still camera a drop falling at 24 gives a streak 0.75 long. Without a camera the earlier
// strips remain in use.
void Reaction::UpdateRainStreaks(float sideScale)
{
    Vec3 eye, c;
    if (!CurrentCamera(eye, c))
        return;
    for (RainVariant& v : rainVariants) {
        v.streak = Vec3(-c.x / 32.0f, (v.fallSpeed - c.y) / 32.0f, -c.z / 32.0f);
        Vec3 side = CrossOf(v.axis, v.streak);
        if (side.LengthSquared() > 0.0f) {
            side.Normalize();
            v.side = side * (0.5f * sideScale);
        } else {
            v.side = Vec3(0.0f, 0.5f * sideScale, 0.0f);
        }
    }
}

void Reaction::SetRainQuad(const FxParticle& p)
{
    const RainVariant& v = rainVariants[p.variant & 15];
    const Vec3 c[4] = {p.position - v.side, p.position + v.side, p.position + v.side - v.streak,
                       p.position - v.side - v.streak};
    for (int i = 0; i < 4; ++i)
        system->SetParticleCorner(p.poolIndex, i, c[i].x, c[i].y, c[i].z, p.colour);
}

void Reaction::UpdateRain()
{
    UpdateRainStreaks(scale.y);
    const float now = EffectClock::now;
    const float dt = EffectClock::step;
    ForEachLive(now, [&](FxParticle& p) {
        p.position.y += dt * p.velocity.y;
        // The far end of the strip for a still camera: the velocity is negative, so next lies
        // above the drop, 0.75 up at a fall speed of 24.
        const Vec3 next(p.position.x, p.position.y - p.velocity.y / 32.0f, p.position.z);
        CollideWithCars(p, next, gEffectSettings.rainCollision);
        SetRainQuad(p);
    });
}

void Reaction::FollowCamera(const float previousEye[3], const float newEye[3])
{
    if (!HasPool())
        return;
    const float jx = 2.0f * ReactionS();
    const float jz = 2.0f * ReactionS();
    // Carries all live drops along when the eye jumps, so that the rain does not stay behind. One
    // random shift is shared by all drops, which keeps their pattern; UpdateRain then redraws them
    // and also moves them by one step.
    const Vec3 jump(newEye[0] - previousEye[0] + jx, newEye[1] - previousEye[1], newEye[2] - previousEye[2] + jz);
    for (int i = 0; i < activeCount; ++i)
        active_[i]->position = active_[i]->position + jump;
    UpdateRain();
}

void Reaction::UpdateShards()
{
    const float now = EffectClock::now;
    const float dt = EffectClock::step;
    const FxVehicle* viewed = SpecialFX::ViewedVehicle();
    ForEachLive(now, [&](FxParticle& p) {
        p.position = p.position + p.velocity * dt;
        p.velocity.y -= std::fabs(dt) * 9.81f;
        const Vec3& n = p.groundNormal;
        const float below = p.groundPlane - Vec3::Dot(n, p.position);
        if (below > 0.0f) {
            p.position = p.position + n * below;
            // Sliding on the ground slows a shard faster than the air does: with a step of 0.02 it
            // keeps 0.93 of its sideways speed here and 0.985 in flight.
            p.velocity.x *= 1.0f - 3.5f * dt;
            p.velocity.z *= 1.0f - 3.5f * dt;
            // A fall faster than 1.5 bounces with 0.4 of its speed, so -5 becomes 2. A slower one
            // stops, which lets shards come to rest instead of trembling.
            p.velocity.y = p.velocity.y < -1.5f ? p.velocity.y * -0.4f : 0.0f;
        } else {
            p.velocity.x *= 1.0f - 0.75f * dt;
            p.velocity.z *= 1.0f - 0.75f * dt;
        }
        if (viewed && std::fabs(viewed->centre.x - p.position.x) < 4.0f &&
            std::fabs(viewed->centre.z - p.position.z) < 4.0f)
            ClipToVehicle(p.position + p.velocity * (1.0f / 32.0f), p.position, *viewed);
        system->SetParticlePosition(p.poolIndex, p.position.x, p.position.y, p.position.z);
    });
}

void Reaction::UpdateShardSmoke()
{
    const float now = EffectClock::now;
    const float dt = EffectClock::step;
    ForEachLive(now, [&](FxParticle& p) {
        const float age = now - p.birth;
        p.position = p.position + p.velocity * dt;
        // The slowing acts on the sideways speed alone, so the smoke goes on rising or sinking at
        // its emitted rate.
        p.velocity.x *= 1.0f - 1.5f * dt;
        p.velocity.z *= 1.0f - 1.5f * dt;
        const Vec3 size = scale + growth * (age * p.sizeFactor);
        const int alpha = static_cast<int>(EnvelopeAlpha(p, age)) & 0xFF;
        system->SetParticlePosition(p.poolIndex, p.position.x, p.position.y, p.position.z);
        system->SetParticleScale(p.poolIndex, size.x, size.y, size.z);
        system->SetParticleColor(p.poolIndex, WithAlpha(0x00FFFFFFu, alpha));
    });
}

void Reaction::UpdateWetSkids()
{
    const float now = EffectClock::now;
    for (int i = activeCount - 1; i >= 0; --i) {
        FxParticle& p = *active_[i];
        // Both edges fade by the same share of the duration. With a duration of 10, after 4
        // seconds the newer edge is at 1.004 - 0.4 = 0.604 and gets an alpha of 153.
        const float e = (now - p.birth) * inverseDuration;
        const float older = p.groundPlane - e;
        const float newer = p.newerAlpha - e;
        // The segment goes when both edges are gone. While only the older one has faded out, it is
        // drawn as a ramp down to nothing.
        if (Expired(p, now) || (!(older > 0.0f) && !(newer > 0.0f))) {
            Release(i);
            continue;
        }
        const uint32_t olderColour =
            older > 0.0f ? WithAlpha(0x00FFFFFFu, static_cast<int>(std::lround(254.0f * older))) : 0u;
        const uint32_t newerColour =
            newer > 0.0f ? WithAlpha(0x00FFFFFFu, static_cast<int>(std::lround(254.0f * newer))) : 0u;
        system->SetParticleCornerColor(p.poolIndex, 0, olderColour);
        system->SetParticleCornerColor(p.poolIndex, 3, olderColour);
        system->SetParticleCornerColor(p.poolIndex, 1, newerColour);
        system->SetParticleCornerColor(p.poolIndex, 2, newerColour);
    }
}

void Reaction::UpdateSkids()
{
    // Marks never expire; a replay rewound past a mark takes it away again.
    if (!EffectClock::ReplayViewed())
        return;
    for (int i = activeCount - 1; i >= 0; --i)
        if (active_[i]->birth > EffectClock::now)
            Release(i);
}

void Reaction::UpdateTyreSmoke()
{
    const bool viewing = EffectClock::ReplayViewed();
    // Switching between the race and its replay during a pause changes the clock, and births taken
    // from one clock mean nothing on the other, so all puffs are dropped.
    if (gGame.IsPaused() && viewing != pausedReplaySeen_) {
        KillAll();
        pausedReplaySeen_ = viewing;
        return;
    }
    const float now = EffectClock::now;
    const float dt = EffectClock::step;
    const int detail = ParticleDetail();
    int live = 0;
    for (int i = activeCount - 1; i >= 0; --i) {
        FxParticle& p = *active_[i];
        // A puff that fades to 0 is drawn transparent once and released at the next update.
        if (p.alpha == 0.0f || p.birth > now) {
            Release(i);
            continue;
        }
        Slot* slot = SpecialFX::FindSlot(p.owner);
        if (!slot) {
            Release(i);
            continue;
        }
        Vehicle& car = slot->GetVehicle();
        // Counts puffs in the order visited over all cars, so a car keeps the number reached at
        // its last puff. EmitTyreSmoke reads it for the alpha of new puffs, and the crowding test
        // below uses it too.
        car.liveTyreSmoke = ++live;
        const Vehicle::WheelFxInputs in = car.GetWheelFxInputs(p.wheel);
        const float grip = viewing ? 0.005f : in.grip;
        const float age = now - p.birth;
        float shownAlpha = p.alpha;
        // In the frame of its birth a puff is only drawn; the steps below would have no age to
        // work with.
        if (age != 0.0f) {
            if (p.position.x == FxParticle::kOnWheel) {
                p.size = p.size + p.growthRate * (age * (1.0f - grip) * p.sizeFactor * dt);
                // The puff turns with the tyre; its smoothed rotation follows a falling
                // rotation only gradually.
                const float target = in.rotation / Vehicle::kWheelFxRotationScale;
                float& smoothed = p.velocity.y;
                // With a step of 0.02 a tenth of the gap is closed each frame. The limit of 1
                // keeps a long frame from overshooting.
                smoothed = target >= smoothed ? target : smoothed + (target - smoothed) * std::min(5.0f * dt, 1.0f);
                const float k = car.GetGear() == -1 ? 6.0f : -6.0f;
                float& angle = p.velocity.x;
                // Larger puffs turn more slowly, and reverse gear turns them the other way. The
                // lower bound on the size keeps the division finite.
                angle += k * (2.0f / std::max(p.size.y, 0.01f)) * smoothed;
                angle = std::fmod(angle, 359.9f);
                p.spin -= 2.0f / std::max(p.size.y, 0.01f);
                const float rate = p.growthRate.LengthSquared();
                const float fade = p.alpha * std::min(1.0f, 2.5f * (1.0f - grip) * age * rate);
                // The alpha shown on the wheel falls by about 2 percent a frame at most, even when
                // the grip returns suddenly.
                shownAlpha = std::floor(std::max(fade, 0.98f * p.previousAlpha));
                const float radians = angle * std::numbers::pi_v<float> / 180.0f;
                const float outward = in.centre.x >= 0.0f ? 1.0f : -1.0f;
                // A point on the rim in the car's axes, drifting outwards by 0.08 a second on the
                // wheel's own side. At 90 degrees it is straight below the hub.
                const Vec3 local(in.centre.x + outward * (0.08f * age + p.velocity.z),
                                 in.centre.y - in.radius * std::sin(radians),
                                 in.centre.z + in.radius * std::cos(radians));
                p.wheelPoint = car.GetOrientation().TransformPoint(car.GetPosition(), local);
                const float height = p.size.y;
                const bool bySize = height > 0.8f * (1.0f - grip) * in.radius && U() > 0.9f;
                // Decides when the puff leaves the wheel: strong ones at once, others with a
                // chance once they are large enough for the grip, and in any case above 1.3 times
                // the wheel radius.
                if (p.strong || bySize || height > 1.3f * in.radius) {
                    const float n = static_cast<float>(car.liveTyreSmoke);
                    float q = 1.0f;
                    if (n > 0.2f * static_cast<float>(particleCount) && detail > 0) {
                        // Thins crowded smoke by fading it faster. With a pool of 100, 40 live
                        // puffs and detail 4, q is 20 / 40 = 0.5, squared 0.25; an alpha of 100
                        // then gets an interval of 4 instead of 1.
                        q = 0.2f * static_cast<float>(particleCount) / (0.25f * n * static_cast<float>(detail));
                        q *= q;
                    }
                    p.emissionInterval = p.alpha * q > 0.0f ? 100.0f / (p.alpha * q) : 0.0f;
                    p.emissionAge = age;
                    const float yaw = car.GetOrientation().GetEulerAngles().y;
                    const float push = bySize && !p.strong ? 0.04f : p.strong ? 0.005f : 0.075f;
                    Vec3 v = car.GetVelocity() * ((p.strong ? 0.8f : 1.0f) * (viewing ? 0.6f : 1.0f));
                    v.y += 0.7f;
                    v = v + Vec3(-std::sin(yaw), 0.0f, -std::cos(yaw)) * (dt * push);
                    if (p.strong) {
                        const float s = ReactionS();
                        v.x += s;
                        v.z += s;
                    }
                    p.velocity = v;
                    // Overwriting the marker in position.x is what frees the puff. From the next
                    // update the other branch runs, and velocity, set just before, is a real
                    // velocity again.
                    p.position = p.wheelPoint;
                }
            } else {
                p.size = p.size + p.growthRate * (age * p.life * p.sizeFactor * dt);
                // emissionInterval acts as a fade factor here: an alpha of 100 with an interval of
                // 1 loses 45 a second. At least 7 a second goes in any case, so each free puff
                // comes to an end.
                p.alpha -= std::max(7.0f * dt, p.alpha * dt * 0.45f * p.emissionInterval);
                if (p.alpha <= 1.0f)
                    p.alpha = 0.0f;
                // The size grows with the rate only: a further factor of at least 1.01 each
                // frame would blow a puff up without bound at a high frame rate.
                p.spin -= p.alpha * p.alpha * 0.00005f;
                p.position = p.position + p.velocity * dt;
                // Large puffs are braked harder: a height of 2 leaves 0.91 of the speed each
                // frame. The lower bound stops a very large one from being thrown backwards.
                p.velocity = p.velocity * std::max(0.0f, 0.99f - 0.02f * p.size.y * p.size.y);
                shownAlpha = std::floor(p.alpha);
            }
        }
        float alpha = std::min(shownAlpha, p.alpha);
        if (!(alpha > 0.0f))
            alpha = 0.0f;
        // Kept for the next update, where it limits how fast a puff on the wheel may fade.
        p.previousAlpha = alpha;
        p.spin = std::fmod(p.spin, 359.9f);
        const Vec3& at = p.position.x == FxParticle::kOnWheel ? p.wheelPoint : p.position;
        system->SetParticlePosition(p.poolIndex, at.x, at.y, at.z);
        // Spin is kept in degrees, and the factor converts it to radians.
        system->SetParticleOrientation(p.poolIndex, 0.0f, 0.0f, p.spin * 0.01745433f);
        system->SetParticleScale(p.poolIndex, p.size.x, p.size.y, p.size.z);
        system->SetParticleColor(p.poolIndex, WithAlpha(0x00FFFFFFu, static_cast<int>(alpha)));
    }
}

} // namespace tarn
