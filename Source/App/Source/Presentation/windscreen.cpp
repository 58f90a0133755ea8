// The windscreen seen from the driver's seat: rain drops that stick, run off at speed and
// fade; spray from the cars ahead; dirt spots and squashed bugs; cracks from stones; the
// wipers that sweep them away, and in the helmet view the visor's tear-off films.
#include "App/Source/Presentation/windscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/effectrandom.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace anim = plat::anim;

namespace {

// Colours here are ARGB with alpha in the top byte, so this is white at full opacity.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The dirt texture is cut into four frames; UpdateDirt draws spots from frames 0 to 2, which
// leaves the last one to the bugs.
constexpr int kBugFrame = 3;

// The screen's drops, spots and cracks only show, so they draw from the effects' own
// numbers: the game's shared ones would make the race run differently with the rain on.
float UnitDraw()
{
    return EffectRandom().NextUniform();
}

float WindscreenUniform(float a, float b)
{
    return a + UnitDraw() * (b - a);
}

float SignedDraw()
{
    return EffectRandom().NextSigned();
}

uint32_t WhiteWithAlpha(int alpha)
{
    // The clamp keeps an out-of-range alpha from spilling into other values, so a fade that
    // overshoots ends at 0 and not at a bright colour. An alpha of 128 gives 0x80FFFFFF.
    return (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | 0x00FFFFFFu;
}

// Sets the four corner colours and the particle's own colour together, so that no corner keeps an
// older alpha when a particle fades or is used again.
void SetCorners(cubeParticleSystem* system, int n, uint32_t colour)
{
    for (int corner = 0; corner < 4; ++corner)
        system->SetParticleCornerColor(n, corner, colour);
    system->SetParticleColor(n, colour);
}

// Capacity of a ring of particles that each live stay + fade seconds at freq per second,
// with room for twice that; 0 for settings that spawn nothing.
int32_t RingSize(float stay, float fade, int32_t freq)
{
    // In floats, as the settings are kept: 3.0 + 1.8 seconds at 100 a second make 960.
    const float size = (stay + fade) * static_cast<float>(freq) * 2.0f;
    // Settings that are infinite, not a number, zero or negative all end here, before the cast to
    // an integer below.
    if (!std::isfinite(size) || size < 1.0f)
        return 0;
    // The cap is applied while the value is still a float, because casting a float too large for
    // int32_t is undefined. Each particle is a quad of four vertices, hence the division by 4.
    return static_cast<int32_t>(std::min(size, static_cast<float>(cubeParticleSystem::kMaxVertices / 4)));
}

// A texture name that was refused or never given makes no system.
bool WindscreenUsable(const char* texture, bool refused)
{
    return !refused && texture[0] != '\0';
}

cubeGeometry* FirstMesh(const cubeInstance* instance)
{
    return instance && instance->geometries.GetCount() > 0 ? instance->geometries.GetAt(0) : nullptr;
}

void Transform(const float* m, const float p[3], float out[3])
{
    cubeMath::TransformPoint(p, out, m);
}

} // namespace

// The timers start from the first settings entry, as it is not yet known whether the screen is a
// windscreen or a visor; CreateEffects sets them again from the entry that applies. A frequency is
// in events per second, so 0.05 gives a first wait of 20 seconds.
Windscreen::Windscreen()
{
    const float low = dirtSettings[0].defaultFrequencyMin;
    const float bugs = dirtSettings[0].bugFrequency;
    dirtTimer = low > 0.0f ? 1.0f / low : 0.0f;
    bugTimer = bugs > 0.0f ? 1.0f / bugs : 0.0f;
    tearOffLeftText.SetKey("TEAR_OFF_LEFT");
    tearOffOnlyOneText.SetKey("TEAR_OFF_ONLY1");
    tearOffNoneText.SetKey("TEAR_OFF_NONE");
}

// The order matters: motions playing on the actor are stopped first, then the actor is released,
// then the motion they were made from. The particle systems are only let go of, not destroyed,
// since the scene may already have gone.
Windscreen::~Windscreen()
{
    if (wiperActor && AnimationManager::IsActorLoaded(wiperActor)) {
        if (wiperMotion && wiperActor->GetActor())
            wiperActor->GetActor()->GetMotionSystem().StopMotionsOf(wiperMotion);
        AnimationManager::ReleaseActor(wiperActor);
    }
    if (wiperMotion)
        AnimationManager::ReleaseMotion(wiperMotion);
    ReleaseEffects();
}

// For use while the scene still exists: it has the scene delete each system and then clears
// everything that refers to their particles. With no scene it does no more than ReleaseEffects.
void Windscreen::DestroyEffects()
{
    if (scene_)
        for (cubeParticleSystem** system : {&dropSystem, &spraySystem, &dirtSystem, &crackSystem})
            if (*system) {
                scene_->DestroyParticleSystem(*system);
                *system = nullptr;
            }
    ReleaseEffects();
}

void Windscreen::ReleaseEffects()
{
    // The systems are the scene's, which owns them and deletes them with itself; a car's
    // graphics may outlive the scene at the end of a session, so they are only let go of
    // here, and effects still waiting are never made in it.
    for (cubeParticleSystem** system : {&dropSystem, &spraySystem, &dirtSystem, &crackSystem})
        *system = nullptr;
    // The slots, dirt states and coverage lists are all indexed by particle number, so they are
    // emptied together with the systems they describe.
    dropSlots.clear();
    spraySlots.clear();
    dirtState.clear();
    coverage.clear();
    effectsWaiting_ = false;
}

// ================================ Loading ================================

bool Windscreen::Load(const char* folder, const char* name, cubeInstance* root, bool isLocalPlayer, Effects effects)
{
    localPlayer = isLocalPlayer;
    scene_ = root ? root->scene : nullptr;
    char file[512];
    // 1. The wipers.
    std::snprintf(file, sizeof file, "%s%s_CPITWIPER.FXA", folder ? folder : "", name ? name : "");
    // A car without a wiper file is no error and simply has no wipers; once the actor is loaded,
    // though, a missing motion makes Load fail.
    if (scene_ && AnimationManager::AnimationFileExists(file))
        wiperActor = AnimationManager::LoadActor(file, false);
    if (wiperActor) {
        std::snprintf(file, sizeof file, "%s%s_CPITWIPER.FXM", folder ? folder : "", name ? name : "");
        wiperMotion = AnimationManager::LoadMotion(file);
        if (!wiperMotion) {
            TRACE(2, "ERROR: Did not find motion %s", file);
            AnimationManager::ReleaseActor(wiperActor);
            return false;
        }
        // The pieces are numbered from 1 and the search ends at the first one that is missing or
        // can't be attached. With pieces 1 and 3 but no 2, one wiper is used, and the array has no
        // gaps up to wiperCount.
        for (int n = 1; n <= kMaxWipers; ++n) {
            char piece[32];
            std::snprintf(piece, sizeof piece, "CPITWIPER%d", n);
            cubeInstance* wiper = scene_->FindInstance(piece, root);
            if (!wiper)
                break;
            char node[160];
            std::snprintf(node, sizeof node, "%s_CPITWIPER%d", name ? name : "", n);
            if (!wiperActor->AttachToNode(wiper, node))
                break;
            wipers[wiperCount++] = wiper;
        }
    }

    // 2. The screen.
    screen = scene_ ? scene_->FindInstance("RAINSCREEN", root) : nullptr;
    helmetMode = 0;
    // The helmet visor stands in only for the local player and only when the car has no rain
    // screen. helmetMode also picks the entry of dirtSettings and decides whether TearOff does
    // anything.
    if (!screen && localPlayer) {
        screen = scene_ ? scene_->FindInstance("DRIVER_HELMET_FPVISOR", root) : nullptr;
        helmetMode = screen ? 1 : 0;
    }
    // An instance without a mesh counts as no screen at all, because both the bounds and the
    // random places are taken from its mesh.
    if (!screen || !FirstMesh(screen)) {
        screen = nullptr;
        TRACE(2, "ERROR: Did not find cubeInstance 'RAINSCREEN' or 'DRIVER_HELMET_FPVISOR'");
        return false;
    }
    if (effects == Effects::kWhenShown) {
        // What the car shows before its effects are made: its bounds and its wipers' sweep.
        MeasureScreen();
        MeasureWiperSweep();
        effectsWaiting_ = true;
        return true;
    }
    // Coverage is gathered from the particles' places on the glass, so it can be built only after
    // CreateEffects has chosen them.
    if (CreateEffects())
        BuildWiperCoverage();
    return true;
}

// Makes the effects that Load put off, at the first moment they are needed: when a view shows the
// screen or when a crack arrives.
void Windscreen::MakeWaitingEffects()
{
    if (!effectsWaiting_)
        return;
    // Cleared before the attempt, so creation is tried once and later calls return at once,
    // whatever the outcome.
    effectsWaiting_ = false;
    if (CreateEffects())
        BuildWiperCoverage();
    // A crack can bring the effects into being while another view is active, so the new systems
    // must take on the visibility of the current view.
    ShowSystems(viewMode == 1 || viewMode == 4);
}

// Widens the stored bounds to hold every vertex of the screen's first mesh, in the mesh's own
// coordinates. Since the bounds only grow, measuring in Load and again in CreateEffects gives the
// same result.
void Windscreen::MeasureScreen()
{
    const cubeGeometry* mesh = FirstMesh(screen);
    for (int g = 0; mesh && g < mesh->groupCount; ++g) {
        const cubeVertexGroup& group = mesh->groups[g];
        for (int v = 0; v < group.vertexCount; ++v) {
            const float* p = group.Position(v);
            if (!p)
                continue;
            for (int k = 0; k < 3; ++k) {
                screenMin[k] = std::min(screenMin[k], p[k]);
                screenMax[k] = std::max(screenMax[k], p[k]);
            }
        }
    }
}

bool Windscreen::CreateEffects()
{
    const RainScreenSettings& rainSet = Rain();
    const DirtScreenSettings& dirt = Dirt();
    const SprayScreenSettings& spray = Spray();
    const StoneChipScreenSettings& chips = Chips();
    dropCount = RingSize(rainSet.stayTime, rainSet.fadeTime, rainSet.frequency);
    sprayCount = WindscreenUsable(spray.sprayTexture, spray.textureRefused)
                     ? RingSize(spray.stayTime, spray.fadeTime, spray.frequency)
                     : 0;
    // One system holds both kinds of dirt: spots take the first maxSpots particles and bugs the
    // ones after them. With 20 spots and 5 bugs, the bugs are particles 20 to 24.
    const int32_t dirtCount = WindscreenUsable(dirt.dirtTexture, dirt.textureRefused)
                                  ? std::max(dirt.maxSpots, 0) + std::max(dirt.maxBugs, 0)
                                  : 0;
    const int32_t crackCapacity =
        WindscreenUsable(chips.windowCrackTexture, chips.textureRefused) ? std::max(chips.windowCrackMaxVisible, 0) : 0;

    // 1. The systems: flat quads in the screen's own coordinates.
    struct Made {
        cubeParticleSystem** system;
        const char* name;
        const char* texture;
        int32_t capacity;
        float size;
        float farValue;
        uint32_t materialColour;
        int32_t atlas;
    };
    const Made made[] = {
        {&dropSystem, "WINDSCREENDROPS", "SE_RAINDROP_00", dropCount, rainSet.size, 2.0f, 0, 4},
        {&spraySystem, "WINDSCREENSPRAY", spray.sprayTexture, sprayCount, spray.size, 2.0f, 0, 1},
        {&dirtSystem, "WINDSCREENDIRT", dirt.dirtTexture, dirtCount, dirt.size, 1.0e9f, 0xFF000000u, 4},
        {&crackSystem, "STONECHIPS", chips.windowCrackTexture, crackCapacity, chips.windowCrackSize, 1.0e9f,
         0xFF000000u, 4},
    };
    for (const Made& m : made) {
        // An effect with no capacity gets no system; its pointer stays null, and the per-frame
        // code tests for that.
        if (m.capacity < 1)
            continue;
        cubeParticleDesc desc;
        desc.flags |= 0xA01;
        desc.name = m.name;
        desc.textureName = m.texture;
        desc.particleCount = m.capacity;
        desc.width = desc.height = desc.radius = m.size;
        desc.farValue = m.farValue;
        desc.materialFlags = 0x4030;
        desc.stageFlags = 0;
        desc.color = 0xFFFFFFFFu;
        desc.materialColor = m.materialColour;
        desc.blendPair = 0x60005;
        desc.atlasColumns = m.atlas;
        desc.atlasRows = 1;
        desc.atlasFrames = m.atlas;
        desc.randomFrame = 1;
        // An error code and a missing system are treated alike, and the pointer is put back to
        // null so that it can't be used by mistake.
        if (scene_->CreateParticleSystem(m.system, desc) != 0 || !*m.system) {
            *m.system = nullptr;
            TRACE(2, "Error creating particle system %s", m.name);
            TRACE(2, "CUBE Error: %s", cubeErrorTrack::GetText());
            return false;
        }
    }

    // 2. The screen's bounds.
    MeasureScreen();

    // 3. Every particle's place on the screen.
    auto place = [&](cubeParticleSystem* system, int n, Slot* slot) {
        // Each particle is activated just long enough to be given its parent, place and
        // orientation, then put away until it is spawned. If no point on the glass was found, the
        // zeros left by RandomScreenPoint are used.
        float p[3], heading, slope;
        RandomScreenPoint(0.0f, p, &heading, &slope);
        system->ActivateParticle(n);
        system->SetParticleParent(n, screen);
        system->SetParticlePosition(n, p[0], p[1], p[2]);
        system->SetParticleOrientation(n, slope, heading, 0.0f);
        // The slot keeps the original place because a drop moves once it runs; Spawn puts it back
        // here. Dirt doesn't move, so it passes no slot and its place is read from the system.
        if (slot)
            std::copy(p, p + 3, slot->position);
        system->DeactivateParticle(n);
    };
    dropSlots.assign(static_cast<size_t>(dropCount), Slot{});
    spraySlots.assign(static_cast<size_t>(sprayCount), Slot{});
    for (int n = 0; dropSystem && n < dropCount; ++n)
        place(dropSystem, n, &dropSlots[n]);
    for (int n = 0; spraySystem && n < sprayCount; ++n)
        place(spraySystem, n, &spraySlots[n]);
    dirtState.assign(static_cast<size_t>(dirtCount), DirtState{});
    for (int n = 0; dirtSystem && n < dirtCount; ++n) {
        place(dirtSystem, n, nullptr);
        // Bugs get their frame and size once, here, while spots get a new size at each spawn. With
        // bugSize 2, a variation of 0.25 and a draw of 0.5 the scale is 2 * (1 + 0.125) = 2.25.
        if (n >= dirt.maxSpots) {
            dirtSystem->SetParticleFrame(n, kBugFrame);
            const float scale = dirt.bugSize * (1.0f + dirt.bugSizeVariation * SignedDraw());
            dirtSystem->SetParticleScale(n, scale, scale, scale);
        }
    }

    // 4. The places the cracks may come.
    for (CrackPlace& c : crackPositions)
        RandomScreenPoint(0.1f, c.position, &c.heading, &c.slope);
    // Cracks get only a parent now; AddWindowCrack sets place, orientation and size when a stone
    // hits.
    for (int n = 0; crackSystem && n < crackCapacity; ++n) {
        crackSystem->ActivateParticle(n);
        crackSystem->SetParticleParent(n, screen->parent);
        crackSystem->DeactivateParticle(n);
    }

    // 5. A season race may make the track dirtier.
    if (const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(nullptr))
        if (const ConfigNode* key = race->FindChild("WindscreenDirtFrequency")) {
            // Both numbers must be read and be finite before either is stored, so a malformed
            // entry leaves the settings as they were. A value of "( 0.1 , 0.3 )" gives 0.1 and
            // 0.3, and the timer set below then starts at 10 seconds.
            float low = 0.0f, high = 0.0f;
            if (std::sscanf(key->GetValue(), "( %f , %f", &low, &high) == 2 && std::isfinite(low) &&
                std::isfinite(high)) {
                dirtSettings[helmetMode].defaultFrequencyMin = low;
                dirtSettings[helmetMode].defaultFrequencyMax = high;
            }
        }

    // 6. The timers.
    dirtTimer = Dirt().defaultFrequencyMin > 0.0f ? 1.0f / Dirt().defaultFrequencyMin : 0.0f;
    bugTimer = Dirt().bugFrequency > 0.0f ? 1.0f / Dirt().bugFrequency : 0.0f;
    return true;
}

// Finds a random place on the glass by casting a ray along the screen's negative z axis from a
// random point within the bounds and taking the first triangle hit in mesh order. The margin keeps
// the point away from the edges of the bounding box, not from the outline of the glass.
bool Windscreen::RandomScreenPoint(float margin, float point[3], float* heading, float* slope) const
{
    point[0] = point[1] = point[2] = 0.0f;
    *heading = *slope = 0.0f;
    const cubeGeometry* mesh = FirstMesh(screen);
    if (!mesh)
        return false;
    static constexpr float kDown[3] = {0.0f, 0.0f, -1.0f};
    // The glass need not fill its bounding box, so a ray may miss; the attempts are limited so
    // that an awkward mesh can't hang the loop.
    for (int attempt = 0; attempt < 32; ++attempt) {
        const float u1 = UnitDraw();
        // Taking this draw out would shift every later number of the effects' sequence.
        UnitDraw(); // drawn between the two and dropped
        const float u2 = UnitDraw();
        // With x bounds of -0.6 to 0.6, a margin of 0.1 and a draw of 0.25, x is -0.5 + 0.25 * 1.0
        // = -0.25. The ray starts half a unit above the screen's lowest z.
        const float origin[3] = {screenMin[0] + margin + u1 * (screenMax[0] - screenMin[0] - 2.0f * margin),
                                 screenMin[1] + margin + u2 * (screenMax[1] - screenMin[1] - 2.0f * margin),
                                 screenMin[2] + 0.5f};
        for (int t = 0; t < mesh->triangleCount; ++t) {
            const cubeTriangle& tri = mesh->triangles[t];
            const cubeVertexGroup* group = mesh->TriangleGroup(tri);
            if (!group)
                continue;
            const float* a = group->Position(tri.vertex[0]);
            const float* b = group->Position(tri.vertex[1]);
            const float* c = group->Position(tri.vertex[2]);
            float along = 0.0f, u = 0.0f, v = 0.0f;
            if (!a || !b || !c || !RayTriangleIntersect(origin, kDown, a, b, c, &along, &u, &v, false))
                continue;
            for (int k = 0; k < 3; ++k)
                point[k] = origin[k] + along * kDown[k];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product of two edges gives the triangle's normal, from which come the
            // angles that lay the quad flat on the glass. A normal of (0, 0, 1) gives a heading of
            // pi and a slope of 0.
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                          e1[0] * e2[1] - e1[1] * e2[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle without area has a zero normal, which must not be divided by its length.
            if (length > 0.0f)
                for (float& x : n)
                    x /= length;
            *heading = std::atan2(n[0], n[2]) + 3.1415927f;
            *slope = std::atan2(n[1], std::sqrt(n[0] * n[0] + n[2] * n[2]));
            return true;
        }
    }
    // Every ray missed, so the caller gets false and the zeros set at the start.
    return false;
}

// Records where each blade's pivot and tip are at evenly spaced moments of the wiper motion, by
// posing the actor at those times. BuildWiperCoverage turns neighbouring poses into the triangles
// the blade sweeps.
void Windscreen::MeasureWiperSweep()
{
    // Set before the early returns, so a car without wipers is not measured again; sweepWipers
    // stays 0 and tells BuildWiperCoverage that there is nothing to cover.
    sweepMeasured = true;
    sweepWipers = 0;
    if (!wiperActor || !wiperMotion || wiperCount == 0 || !wiperActor->GetActor())
        return;
    const float duration = wiperMotion->GetMaxTime();
    anim::PlayBackInfo info;
    // Without a blend-in the motion has its full effect at once; otherwise the first poses would
    // be mixed with the rest pose.
    info.blendInTime = 0.0f;
    info.numLoops = 1;
    anim::MotionInstance* motion = wiperActor->PlayMotion(wiperMotion, &info);
    if (!motion)
        return;
    // Paused, so that the pose depends only on the times set by hand below.
    motion->SetPause(true);
    auto wiperPose = [&](float t) {
        motion->SetCurrentTime(t);
        wiperActor->Update(0.0f, true);
    };
    for (int w = 0; w < wiperCount; ++w) {
        // The blade's tip: the vertex farthest from the wiper mesh's origin.
        const cubeGeometry* mesh = FirstMesh(wipers[w]);
        float tip[3] = {};
        // Starts below any squared distance, so the first vertex is taken even if it lies at the
        // origin.
        float farthest = -1.0f;
        for (int g = 0; mesh && g < mesh->groupCount; ++g)
            for (int v = 0; v < mesh->groups[g].vertexCount; ++v)
                if (const float* p = mesh->groups[g].Position(v)) {
                    const float d = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
                    if (d > farthest) {
                        farthest = d;
                        std::copy(p, p + 3, tip);
                    }
                }
        // One pose more than there are segments, since each segment lies between two poses.
        for (int k = 0; k <= kSegments; ++k) {
            wiperPose(k == 0 ? 0.0f : duration * static_cast<float>(k) / kSegments);
            const float* m = wipers[w]->local.matrix;
            SweepPoint& point = sweep[w][k];
            // Elements 12 to 14 of the matrix are its translation, which is the point the blade
            // turns about.
            std::copy(m + 12, m + 15, point.pivot);
            Transform(m, tip, point.tip);
        }
    }
    wiperActor->GetActor()->GetMotionSystem().StopMotion(motion, 0.0f);
    wiperPose(0.0f);
    sweepWipers = wiperCount;
}

// Works out once, ahead of time, which particles each wiper passes over in each segment of its
// sweep, so that WipeStep has only lists to walk. A sweep already measured by Load is used again.
void Windscreen::BuildWiperCoverage()
{
    if (!sweepMeasured)
        MeasureWiperSweep();
    // Room for three lists per segment and wiper: drops, spray and dirt. Without a measured sweep
    // the array stays empty, and WipeStep takes that as nothing to wipe.
    coverage.assign(sweepWipers > 0 ? static_cast<size_t>(kSegments * kMaxWipers * 3) : 0, CoverageList{});
    const float* screenMatrix = screen ? screen->local.matrix : nullptr;
    for (int w = 0; screenMatrix && w < sweepWipers; ++w) {
        for (int k = 1; k <= kSegments; ++k) {
            // The triangle the blade passes over in segment k - 1.
            const float* origin = sweep[w][k].pivot;
            const float* previous = sweep[w][k - 1].tip;
            const float* current = sweep[w][k].tip;
            static constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
            auto gather = [&](cubeParticleSystem* system, int count, const Slot* slots, int list) {
                CoverageList& out = Coverage(k - 1, w, list);
                // A full list takes no more entries, so particles past kMaxListEntries are not
                // wiped in this segment.
                for (int n = 0; system && n < count && out.count < kMaxListEntries; ++n) {
                    float local[3];
                    // Drops and spray are tested at their original places. A drop that has run
                    // down the glass is therefore still wiped with the segment that covers the
                    // place where it landed.
                    if (slots)
                        std::copy(slots[n].position, slots[n].position + 3, local);
                    else if (!system->GetParticlePosition(n, &local[0], &local[1], &local[2]))
                        continue;
                    float p[3];
                    Transform(screenMatrix, local, p);
                    // The blade's triangle need not lie in the surface of the glass, so the point
                    // is lowered by two units and a ray sent straight up through it. A particle at
                    // height 0.9 is tested from -1.1 upwards.
                    p[1] -= 2.0f;
                    float t = 0.0f, u = 0.0f, v = 0.0f;
                    if (RayTriangleIntersect(p, kUp, origin, previous, current, &t, &u, &v, false))
                        out.entries[out.count++] = n;
                }
            };
            gather(dropSystem, dropCount, dropSlots.data(), 0);
            gather(spraySystem, sprayCount, spraySlots.data(), 1);
            gather(dirtSystem, static_cast<int>(dirtState.size()), nullptr, 2);
        }
    }
}

// ================================ Every frame ================================

void Windscreen::Spawn(cubeParticleSystem* system, std::vector<Slot>& slots, int32_t count, int32_t& next,
                       float& nextTime, int32_t frequency, float sizeVariation, float now)
{
    // Nothing to spawn into, or no rate to spawn at.
    if (!system || count < 1 || frequency <= 0 || !(rain > 0.0f)) {
        // While nothing can spawn, the clock is kept at the present, so that new rain starts with
        // single drops and not with a burst for the whole dry spell.
        nextTime = now;
        return;
    }
    // The rate follows the rain: at 100 a second and a rain value of 0.5, a drop comes every 0.02
    // seconds.
    const float interval = 1.0f / (rain * static_cast<float>(frequency));
    // A long pause (or a jump in time) refills the ring once, not forever.
    if (now - nextTime > interval * static_cast<float>(count))
        nextTime = now - interval * static_cast<float>(count);
    // Catches up on every drop due since the last frame. With an interval of 0.02 seconds, a frame
    // of 0.05 seconds brings two or three.
    while (now > nextTime) {
        // Particles are used in turn, so the one taken is the one spawned longest ago. As RingSize
        // allows for twice the lifetime, it has normally faded by then: of 960 places about 480
        // are in use at full rain.
        const int n = next;
        Slot& slot = slots[n];
        system->ActivateParticle(n);
        // Age may have moved and faded this particle in its last life, so its place and colour are
        // both restored.
        system->SetParticlePosition(n, slot.position[0], slot.position[1], slot.position[2]);
        SetCorners(system, n, kWhite);
        const float scale = 1.0f + sizeVariation * SignedDraw();
        system->SetParticleScale(n, scale, scale, scale);
        slot.spawnTime = now;
        next = (next + 1) % count;
        nextTime += interval;
    }
}

void Windscreen::Age(cubeParticleSystem* system, const std::vector<Slot>& slots, float stayTime, float fadeTime,
                     float now, float dt, const float* runVelocity)
{
    if (!system)
        return;
    // Removing a particle moves the last active one into its slot: walk backwards.
    for (int s = system->GetActiveCount() - 1; s >= 0; --s) {
        const int n = system->GetActiveParticle(s);
        if (n < 0 || n >= static_cast<int>(slots.size()))
            continue;
        const float age = now - slots[n].spawnTime;
        // Checked before fading and running, so that neither works on a particle that has just
        // been put away.
        if (age > stayTime + fadeTime) {
            system->DeactivateParticle(n);
            continue;
        }
        if (age > stayTime) {
            // With a stay of 3 seconds and a fade of 1.8, an age of 3.9 is halfway through the
            // fade, and alpha is then about 128.
            const float share = fadeTime > 0.0f ? (age - stayTime) / fadeTime : 1.0f;
            SetCorners(system, n, WhiteWithAlpha(255 - static_cast<int>(255.0f * share)));
        }
        // A null velocity means nothing runs: spray is always passed null, and drops are when the
        // car is slow. Until stickTime has passed a drop clings to its place.
        if (runVelocity && age > Rain().stickTime) {
            // The air pushes the drop across the glass: the velocity's part in the glass's
            // plane, against the car's motion, scaled by the drop's size.
            const cubeTransform* t = system->GetParticleMatrix(n);
            if (!t)
                continue;
            float axis[3] = {-t->matrix[8], -t->matrix[9], -t->matrix[10]};
            const float w = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            // Written this way round so that a length that is not a number is skipped along with
            // zero.
            if (!(w > 0.0f))
                continue;
            for (float& a : axis)
                a /= w;
            const float* v = runVelocity;
            // Crossing twice with the unit axis leaves the velocity's part in the glass, reversed.
            // For axis (0, 0, 1) and velocity (10, 0, 5), the first product is (0, -10, 0) and the
            // second (-10, 0, 0): the part through the glass is gone and the drop moves backwards.
            const float c[3] = {v[1] * axis[2] - v[2] * axis[1], v[2] * axis[0] - v[0] * axis[2],
                                v[0] * axis[1] - v[1] * axis[0]};
            const float d[3] = {c[1] * axis[2] - c[2] * axis[1], c[2] * axis[0] - c[0] * axis[2],
                                c[0] * axis[1] - c[1] * axis[0]};
            float x, y, z;
            system->GetParticlePosition(n, &x, &y, &z);
            const float k = Rain().speedInfluence * w * dt;
            system->SetParticlePosition(n, x + k * d[0], y + k * d[1], z + k * d[2]);
        }
    }
}

void Windscreen::UpdateDirt(float speed, float dt)
{
    const DirtScreenSettings& dirt = Dirt();
    if (!dirtSystem)
        return;
    // 4. Dirt spots.
    if (speed > dirt.minSpeed && dirt.maxSpots > 0) {
        // The timer runs only above the minimum speed; in slower stretches it keeps its remaining
        // time.
        dirtTimer -= dt;
        if (dirtTimer <= 0.0f) {
            // Spots are reused in turn, so once all are in use a new one replaces the oldest.
            const int n = nextSpot;
            dirtSystem->ActivateParticle(n);
            SetCorners(dirtSystem, n, kWhite);
            // The draw picks frame 0, 1 or 2; the minimum keeps a draw of exactly 1 from giving 3,
            // the bug's frame.
            dirtSystem->SetParticleFrame(n, std::min(2, static_cast<int>(UnitDraw() * 3.0f)));
            const float scale = 1.0f + dirt.sizeVariation * SignedDraw();
            dirtSystem->SetParticleScale(n, scale, scale, scale);
            dirtState[n] = {1.0f, dirt.fadeInTime};
            nextSpot = (nextSpot + 1) % dirt.maxSpots;
            // A frequency drawn as 0.2 means 5 seconds until the next spot; zero or less sets a
            // wait so long that no other comes.
            const float frequency = WindscreenUniform(dirt.defaultFrequencyMin, dirt.defaultFrequencyMax);
            dirtTimer = frequency > 0.0f ? 1.0f / frequency : 1.0e9f;
        }
    }
    for (int n = 0; n < dirt.maxSpots && n < static_cast<int>(dirtState.size()); ++n) {
        DirtState& d = dirtState[n];
        // Opacity is exactly 1 until a wiper touches the spot. After that the fade-in must stop,
        // or it would overwrite the paler colour that WipeStep has set.
        if (!dirtSystem->IsParticleActive(n) || d.opacity != 1.0f || !(d.fadeIn > 0.0f))
            continue;
        d.fadeIn = std::max(d.fadeIn - dt, 0.0f);
        // With a fade-in of 2 seconds and 0.5 left, the share is 0.25 and alpha is 255 - 63 = 192.
        const float share = dirt.fadeInTime > 0.0f ? d.fadeIn / dirt.fadeInTime : 0.0f;
        SetCorners(dirtSystem, n, WhiteWithAlpha(255 - static_cast<int>(255.0f * share)));
    }
    // 5. Bugs, at twice the speed.
    if (speed > 2.0f * dirt.minSpeed && dirt.maxBugs > 0 && dirt.bugFrequency > 0.0f) {
        bugTimer -= dt;
        if (bugTimer <= 0.0f) {
            const int n = dirt.maxSpots + nextBug;
            dirtSystem->ActivateParticle(n);
            SetCorners(dirtSystem, n, kWhite);
            dirtSystem->SetParticleFrame(n, kBugFrame);
            // No fade-in time: a bug is there in full from the moment it hits.
            dirtState[n] = {1.0f, 0.0f};
            nextBug = (nextBug + 1) % dirt.maxBugs;
            // The rate lies between one and two times bugFrequency, so a setting of 0.05 gives
            // waits of 10 to 20 seconds.
            bugTimer = 1.0f / (WindscreenUniform(1.0f, 2.0f) * dirt.bugFrequency);
        }
    }
}

void Windscreen::Update(float rainAmount, float now, float dt, const float velocity[3])
{
    // A rain value that is no finite number counts as dry. It is stored before the time values are
    // checked, so the rain stays current even when the rest of the frame is skipped.
    rain = std::isfinite(rainAmount) ? std::clamp(rainAmount, 0.0f, 1.0f) : 0.0f;
    if (!std::isfinite(now) || !std::isfinite(dt))
        return;
    // For other cars the rain alone works the wipers, and no particles are updated. The local
    // player's wipers are not started or stopped here.
    if (!localPlayer) {
        if (rain > kWiperRain && !AreWipersRunning())
            StartWipers();
        else if (rain <= kWiperRain && AreWipersRunning())
            StopWipersAfterSweep();
        return;
    }
    const float v[3] = {velocity ? velocity[0] : 0.0f, velocity ? velocity[1] : 0.0f, velocity ? velocity[2] : 0.0f};
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The car's velocity in the screen's own axes.
    float local[3] = {v[0], v[1], v[2]};
    if (screen) {
        screen->UpdateTransform();
        const float* m = screen->world.matrix;
        // Multiplying by each of the matrix's first three rows turns the world velocity into the
        // screen's axes, where the particles have their positions.
        for (int k = 0; k < 3; ++k)
            local[k] = v[0] * m[4 * k] + v[1] * m[4 * k + 1] + v[2] * m[4 * k + 2];
    }
    const bool running = speed > kRunSpeed;

    // 1-2. Drops.
    const RainScreenSettings& r = Rain();
    Spawn(dropSystem, dropSlots, dropCount, nextDrop, nextDropTime, r.frequency, r.sizeVariation, now);
    Age(dropSystem, dropSlots, r.stayTime, r.fadeTime, now, dt, running ? local : nullptr);
    // 3. Spray follows the same rain value and does not run.
    const SprayScreenSettings& s = Spray();
    Spawn(spraySystem, spraySlots, sprayCount, nextSpray, nextSprayTime, s.frequency, s.sizeVariation, now);
    Age(spraySystem, spraySlots, s.stayTime, s.fadeTime, now, dt, nullptr);
    // 4-5. Dirt and bugs.
    UpdateDirt(speed, dt);
    // 6. Wipers.
    WipeStep();
}

// Clears what the blades have passed over since the last call. Drops and spray go at once, while
// dirt loses part of its opacity with each pass.
void Windscreen::WipeStep()
{
    if (!wiperPlay || !wiperActor || !wiperActor->GetActor() ||
        !wiperActor->GetActor()->GetMotionSystem().IsPlaying(wiperPlay))
        return;
    const float duration = wiperPlay->GetMaxTime();
    const float time = wiperPlay->GetCurrentTime();
    int segment = 0;
    // A motion of no length, or a time that is no number, stays in the first segment.
    if (duration > 0.0f && std::isfinite(time)) {
        const float x = time / duration * static_cast<float>(kSegments);
        // Truncates, so 7.4 gives segment 7. The tests before the cast keep the result within the
        // sweep, which the loop below relies on.
        segment = !(x >= 1.0f) ? 0 : x > 18.0f ? kSegments - 1 : static_cast<int>(x);
    }
    const DirtScreenSettings& dirt = Dirt();
    // A pass takes off at least 1 / maxWiperPasses and at most 1 / minWiperPasses. With 2 and 5
    // passes set, that is 0.2 to 0.5 each time, so a spot lasts about two to five wipes.
    const float lowest = dirt.maxWiperPasses > 0 ? 1.0f / static_cast<float>(dirt.maxWiperPasses) : 1.0f;
    const float highest = dirt.minWiperPasses > 0 ? 1.0f / static_cast<float>(dirt.minWiperPasses) : 1.0f;
    // Without coverage (effects not made) the blade passes over nothing.
    const int wipersCovered = coverage.empty() ? 0 : wiperCount;
    // Visits every segment crossed since the last frame, not just the current one, and wraps round
    // at the end of the sweep. It ends only because segment is always a valid index: going from
    // the last segment to 1 handles 0 and then 1.
    while (lastSegment != segment) {
        lastSegment = (lastSegment + 1) % kSegments;
        for (int w = 0; w < wipersCovered; ++w) {
            const CoverageList& drops = Coverage(lastSegment, w, 0);
            for (int i = 0; dropSystem && i < drops.count; ++i)
                dropSystem->DeactivateParticle(drops.entries[i]);
            const CoverageList& spray = Coverage(lastSegment, w, 1);
            for (int i = 0; spraySystem && i < spray.count; ++i)
                spraySystem->DeactivateParticle(spray.entries[i]);
            const CoverageList& spots = Coverage(lastSegment, w, 2);
            for (int i = 0; dirtSystem && i < spots.count; ++i) {
                const int n = spots.entries[i];
                // A spot not on the glass must keep its state, so only active ones lose opacity.
                if (!dirtSystem->IsParticleActive(n))
                    continue;
                DirtState& d = dirtState[n];
                d.opacity -= WindscreenUniform(lowest, highest);
                if (d.opacity <= 0.0f)
                    dirtSystem->DeactivateParticle(n);
                else
                    SetCorners(dirtSystem, n, WhiteWithAlpha(static_cast<int>(d.opacity * 255.0f)));
            }
        }
    }
}

// ================================ Wipers ================================

void Windscreen::StartWipers()
{
    if (!wiperActor || !wiperMotion || !wiperActor->GetActor())
        return;
    // Wipers still finishing their last sweep are set to loop on from where they are, so the blade
    // doesn't jump back to the start.
    if (wiperPlay && wiperActor->GetActor()->GetMotionSystem().IsPlaying(wiperPlay) && !wiperPlay->HasEnded()) {
        wiperPlay->SetNumLoops(-1);
        return;
    }
    anim::PlayBackInfo info;
    info.numLoops = -1;
    wiperPlay = wiperActor->PlayMotion(wiperMotion, &info);
    lastSegment = 0;
}

// Sets the loop limit to the sweep under way, so the blades finish it. With 4 loops done the limit
// becomes 5, and AreWipersRunning then reports false because 4 + 1 is not below 5.
void Windscreen::StopWipersAfterSweep()
{
    if (wiperPlay && wiperActor && wiperActor->GetActor() &&
        wiperActor->GetActor()->GetMotionSystem().IsPlaying(wiperPlay))
        wiperPlay->SetNumLoops(wiperPlay->GetLoopsDone() + 1);
}

// Wipers on their last sweep count as not running. Update relies on this: it doesn't ask them to
// stop again, and it starts them anew if the rain returns before they rest.
bool Windscreen::AreWipersRunning() const
{
    if (!wiperPlay || !wiperActor || !wiperActor->GetActor() ||
        !wiperActor->GetActor()->GetMotionSystem().IsPlaying(wiperPlay))
        return false;
    // A limit at the sweep under way has no loops left: the wipers are on their way out.
    return !wiperPlay->IsPaused() && !wiperPlay->HasEnded() &&
           (wiperPlay->GetNumLoops() == -1 || wiperPlay->GetLoopsDone() + 1 < wiperPlay->GetNumLoops());
}

// ================================ Cracks and films ================================

bool Windscreen::CanShowCrack() const
{
    // Effects that wait would make a crack system of windowCrackMaxVisible places.
    if (effectsWaiting_)
        return WindscreenUsable(Chips().windowCrackTexture, Chips().textureRefused) &&
               crackCount < Chips().windowCrackMaxVisible;
    return crackSystem && crackCount < Chips().windowCrackMaxVisible &&
           crackCount < crackSystem->GetParticleCount();
}

bool Windscreen::AddWindowCrack()
{
    if (!CanShowCrack())
        return false;
    MakeWaitingEffects();
    // Asked again because making the effects can fail and leave no crack system.
    if (!CanShowCrack())
        return false;
    // The places are used in turn and come round again after kCrackPlaces, while the particle
    // number is the count of cracks shown, so the active cracks are always the first crackCount
    // particles.
    const CrackPlace& place = crackPositions[nextCrack];
    const int n = crackCount;
    crackSystem->ActivateParticle(n);
    crackSystem->SetParticlePosition(n, place.position[0], place.position[1], place.position[2]);
    crackSystem->SetParticleOrientation(n, place.slope, place.heading, 0.0f);
    SetCorners(crackSystem, n, kWhite);
    const float scale = 1.0f + Chips().windowCrackSizeVariation * SignedDraw();
    crackSystem->SetParticleScale(n, scale, scale, scale);
    ++crackCount;
    nextCrack = (nextCrack + 1) % kCrackPlaces;
    return true;
}

void Windscreen::ClearSystem(cubeParticleSystem* system)
{
    if (!system)
        return;
    // Removes the last active particle each time, so the count must shrink until none is left; a
    // negative number ends the loop instead of repeating it.
    while (system->GetActiveCount() > 0) {
        const int n = system->GetActiveParticle(system->GetActiveCount() - 1);
        if (n < 0)
            break;
        system->DeactivateParticle(n);
    }
}

void Windscreen::TearOff(int32_t flags)
{
    // The request is recorded before any test, so these two fields change even when there is no
    // visor or no film left.
    lastTearOffFlags = flags;
    ++tearOffCalls;
    if (helmetMode != 1)
        return;
    // Every film on the counter comes off; only a request after the last one is refused.
    if (tearOffsUsed >= tearOffsMax) {
        tearOffsUsed = tearOffsMax;
        MessageCenter::Post(tearOffNoneText.GetText(), kMessageKind, kMessageColour, kMessageTime);
        return;
    }
    ++tearOffsUsed;
    // Each bit clears one kind of effect, so flags of 5 clear drops and dirt but leave spray and
    // cracks.
    if (flags & 1)
        ClearSystem(dropSystem);
    if (flags & 2)
        ClearSystem(spraySystem);
    if (flags & 4)
        ClearSystem(dirtSystem);
    if (flags & 8) {
        ClearSystem(crackSystem);
        // Must go to 0 along with the particles, since it is also the number of the next crack's
        // particle. nextCrack is kept, so new cracks go on to other places.
        crackCount = 0;
    }
    // Taking the second of three films leaves 1 and posts the message for a single film; taking
    // the last one posts the same message as a refused request.
    const int remaining = tearOffsMax - tearOffsUsed;
    if (remaining == 0) {
        MessageCenter::Post(tearOffNoneText.GetText(), kMessageKind, kMessageColour, kMessageTime);
    } else if (remaining == 1) {
        MessageCenter::Post(tearOffOnlyOneText.GetText(), kMessageKind, kMessageColour, kMessageTime);
    } else {
        char text[160];
        std::snprintf(text, sizeof text, "%s %d", tearOffLeftText.GetText(), remaining);
        MessageCenter::Post(text, kMessageKind, kMessageColour, kMessageTime);
    }
}

// ================================ View and restart ================================

void Windscreen::SetViewMode(int32_t mode)
{
    // Stored first, because MakeWaitingEffects reads it to decide whether new systems are shown.
    viewMode = mode;
    const bool drawn = mode == 1 || mode == 4;
    if (screen)
        screen->SetVisibility(1, drawn ? 1 : 0, 0);
    // Mode 0 draws the wipers without the screen and its effects.
    const bool wipersDrawn = mode == 0 || mode == 1 || mode == 4;
    for (int w = 0; w < wiperCount; ++w)
        wipers[w]->SetVisibility(1, wipersDrawn ? 1 : 0, 0);
    if (drawn)
        MakeWaitingEffects();
    ShowSystems(drawn);
}

// Only the drawing is switched: the particles stay active and keep ageing in views that don't show
// them.
void Windscreen::ShowSystems(bool shown)
{
    for (cubeParticleSystem* system : {dropSystem, crackSystem, dirtSystem, spraySystem}) {
        if (!system)
            continue;
        if (shown)
            system->flags &= ~kSystemHidden;
        else
            system->flags |= kSystemHidden;
    }
}

void Windscreen::Restart()
{
    ++restartCount;
    if (wiperPlay && wiperActor && wiperActor->GetActor() &&
        wiperActor->GetActor()->GetMotionSystem().IsPlaying(wiperPlay)) {
        wiperPlay->SetNumLoops(wiperPlay->GetLoopsDone() + 1);
        // Moved almost to the end of what is now the last loop, the sweep ends at once and the
        // blades come to rest where the motion ends.
        wiperPlay->SetCurrentTime(0.99f * wiperPlay->GetMaxTime());
    }
    for (cubeParticleSystem* system : {dropSystem, spraySystem, dirtSystem, crackSystem})
        ClearSystem(system);
    nextDrop = nextSpray = nextSpot = nextBug = nextCrack = 0;
    crackCount = 0;
    lastSegment = 0;
    tearOffsUsed = 0;
    dirtTimer = Dirt().defaultFrequencyMin > 0.0f ? 1.0f / Dirt().defaultFrequencyMin : 0.0f;
    // Back to 0 in case the clock starts over: a spawn time left from the earlier run would lie
    // ahead of it and hold back all drops until it was reached. If the clock runs on, Spawn limits
    // the backlog to one ring.
    nextDropTime = nextSprayTime = 0.0f;
}

// The bounds are in the screen's own coordinates. Without a screen both corners are zero, which
// the caller sees as a box of no size.
void Windscreen::GetScreenBounds(float min[3], float max[3]) const
{
    for (int k = 0; k < 3; ++k) {
        min[k] = screen ? screenMin[k] : 0.0f;
        max[k] = screen ? screenMax[k] : 0.0f;
    }
}

} // namespace tarn
