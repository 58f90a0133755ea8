// The windscreen from the driver's seat: the screen and wiper set-up, rain drops that
// spawn, fade and run, dirt and bugs, cracks, the wipers' sweep, the visor's films, the
// view modes and the restart.
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/windscreen.h"
#include "App/Source/Profile/plrfile.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Framework/Trace.h"
#include "Platform/Animation/Motion.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/ImageWriter.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

using namespace tarn;
using namespace assetwriter;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kSweep = 80.0f * kPi / 180.0f; // each side of straight ahead
// Time for one pass of the blade from one side to the other, so 160 degrees take a second and
// straight ahead is reached at 0.5 s.
constexpr float kSweepTime = 1.0f;
constexpr float kBlade = 1.5f;
// The pivot sits at the edge of the screen where z is -1. A blade of 1.5 m pointing straight ahead
// therefore ends at z = 0.5, and the far part of the screen stays unwiped.
const float kPivot[3] = {0.0f, 0.1f, -1.0f};
const float kStill[3] = {0.0f, 0.0f, 0.0f};

// Builds a small car in a scene of its own: a flat screen, blades and their motion, made by the
// helpers below and found by Load under one root instance. A test changes the settings and adds
// its parts first, then calls Load, and reads the result from the particle systems.
class WindscreenTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The settings are statics with one copy for the windscreen and one for the helmet, so
        // changes made by an earlier test are wiped out here. The texture names are filled in
        // afterwards, as clearing the struct would take them away again.
        for (int copy = 0; copy < Windscreen::kSettingsCopies; ++copy) {
            Windscreen::rainSettings[copy] = {};
            Windscreen::dirtSettings[copy] = {};
            Windscreen::spraySettings[copy] = {};
            Windscreen::stoneChipSettings[copy] = {};
            std::strcpy(Windscreen::dirtSettings[copy].dirtTexture, "dust.tga");
            std::strcpy(Windscreen::spraySettings[copy].sprayTexture, "spray.tga");
            std::strcpy(Windscreen::stoneChipSettings[copy].windowCrackTexture, "shard.tga");
        }
        SetPlatformFileSystemActive(1);
        AnimationManager::ReleaseActorsAndMotions();
        logFolder_ = UserDir() + "/log/";
        Trace::SetLevelFromCommandLine("trace=2", logFolder_);
        gPlayerFile[pf::MessageCenterDetail].Set(3);
        MessageCenter::Reset();
        cubeEngine::Reset();
        // The engine has to run before a search path or a scene can be given to it. A failed
        // ASSERT in SetUp keeps the test body from running with null pointers.
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        // Every texture the screen names falls back to the engine's placeholder.
        testing_support::WriteWholeFile(std::filesystem::path(ContentDir()) / "GameData/debug_g.dds",
                                        DdsBytes(RgbaImage(4, 4), DdsFormat::A8R8G8B8));
        ASSERT_EQ(cubeEngine::AddSearchPath(ContentDir().c_str(), 0), 0);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        scene_->CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
    }

    void TearDown() override
    {
        // The windscreen goes first, while the scene, the instances and the wiper actor it points
        // to still exist. The engine follows, and the base class is last.
        screen_.reset();
        AnimationManager::ReleaseActorsAndMotions();
        MessageCenter::Reset();
        cubeEngine::Reset();
        ProgramTest::TearDown();
    }

    // Makes an instance with one geometry and one vertex group, so triangle corners index straight
    // into the given points. It ends up attached to the root, where Load is told to look.
    cubeInstance* AddPart(const char* name, const std::vector<std::array<float, 3>>& points,
                          const std::vector<std::array<uint16_t, 3>>& triangles)
    {
        cubeInstance* instance = nullptr;
        scene_->CreateEmptyInstance(&instance, name, kInstanceMoveable);
        auto* geometry = new cubeGeometry;
        geometry->SetName(name);
        geometry->owner = instance;
        geometry->groupCount = 1;
        geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
        cubeVertexGroup& group = geometry->groups[0];
        group.vertexCount = static_cast<int32_t>(points.size());
        const size_t size = static_cast<size_t>(group.VertexSize());
        // make_unique fills the buffer with zeros, so vertex fields other than the position are
        // defined although no test sets them. The copy below puts three floats, 12 bytes, at the
        // start of each vertex.
        group.vertices = std::make_unique<uint8_t[]>(points.size() * size);
        for (size_t k = 0; k < points.size(); ++k)
            std::memcpy(group.vertices.get() + k * size, points[k].data(), 12);
        geometry->triangleCount = static_cast<int32_t>(triangles.size());
        geometry->triangles = std::make_unique<cubeTriangle[]>(triangles.size());
        for (size_t t = 0; t < triangles.size(); ++t) {
            // Six bytes are three 16-bit corner numbers. Group 0 is the one group there is.
            std::memcpy(geometry->triangles[t].vertex, triangles[t].data(), 6);
            geometry->triangles[t].groupIndex = 0;
        }
        instance->geometries.PushBack(geometry, true);
        root_->AttachChild(instance);
        return instance;
    }

    // A 2 m x 2 m screen; its own z is the car's up (y), its y the car's -z, so that it
    // lies flat under the wipers at y = 0 between z = -1 and 1.
    cubeInstance* AddScreen(const char* name = "RAINSCREEN")
    {
        cubeInstance* s = AddPart(name, {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
        // Rows are the screen's axes as seen from the car: its y becomes -z and its z becomes +y.
        // The point (1, 1, 0) thus lands at (1, 0, -1), on the pivot's side. The sweep tests undo
        // this turn when they work out where a drop lies.
        const float m[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        std::memcpy(s->local.matrix, m, sizeof m);
        return s;
    }

    // A blade along its own +z.
    void AddWiper(int n)
    {
        // Wipers are numbered from 1 in the names, but from 0 in w.wipers and in the calls to
        // Coverage.
        const std::string name = "CPITWIPER" + std::to_string(n);
        AddPart(name.c_str(), {{-0.01f, 0, 0}, {0.01f, 0, 0}, {-0.01f, 0, kBlade}, {0.01f, 0, kBlade}},
                {{0, 1, 2}, {2, 1, 3}});
    }

    // The wiper actor: one node per blade at the pivot, and a motion that turns them
    // about the car's y from -80 to +80 degrees.
    void WriteWiperFiles(bool withMotion = true, int nodes = 2)
    {
        AnimActorDesc actor;
        for (int n = 1; n <= nodes; ++n)
            actor.nodes.push_back(
                NodeAt("CAR_CPITWIPER" + std::to_string(n), "", kPivot[0], kPivot[1], kPivot[2]));
        Write("CAR_CPITWIPER.FXA", ActorFileBytes(actor));
        // Leaving out the motion gives an actor that loads but has nothing to play, the case one
        // test needs.
        if (!withMotion)
            return;
        std::vector<AnimMotionPart> parts;
        for (int n = 1; n <= nodes; ++n) {
            AnimMotionPart part;
            part.part.name = "CAR_CPITWIPER" + std::to_string(n);
            std::copy(kPivot, kPivot + 3, part.part.position);
            std::vector<AnimKey> turn;
            // Nine keys 20 degrees apart, one every 0.125 s. Key 0 is at -80 degrees, key 4
            // straight ahead and key 8 at +80.
            for (int k = 0; k <= 8; ++k) {
                const float a = -kSweep + 2.0f * kSweep * static_cast<float>(k) / 8.0f;
                AnimKey key;
                key.time = kSweepTime * static_cast<float>(k) / 8.0f;
                key.value[0] = 0.0f;
                // The key is a quaternion for a turn about y, which takes half the angle: -80
                // degrees gives y = sin(-40) = -0.643 and w = cos(-40) = 0.766.
                key.value[1] = std::sin(a / 2.0f);
                key.value[2] = 0.0f;
                key.value[3] = std::cos(a / 2.0f);
                turn.push_back(key);
            }
            part.tracks = {{'R', turn}};
            parts.push_back(part);
        }
        Write("CAR_CPITWIPER.FXM", MotionFileBytes(parts));
    }

    void Write(const std::string& name, const std::string& bytes)
    {
        testing_support::WriteWholeFile(std::filesystem::path(ContentDir()) / "GameData/Vehicles" / name, bytes);
    }

    // Replaces the previous windscreen, so a reference from an earlier call is dead after the next
    // one. It is returned even when loading fails, and a test that expects this passes false for
    // expectLoaded.
    Windscreen& Load(bool localPlayer = true, bool expectLoaded = true)
    {
        screen_ = std::make_unique<Windscreen>();
        const bool loaded = screen_->Load("GameData/Vehicles/", "CAR", root_, localPlayer);
        EXPECT_EQ(loaded, expectLoaded);
        return *screen_;
    }

    std::string TraceText() const
    {
        std::ifstream in(logFolder_ + "trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Gives the numbers of the particles in use, not their places in the active list, so they can
    // be compared with slots and coverage entries. A system that was not made counts as empty.
    static std::set<int> Active(const cubeParticleSystem* system)
    {
        std::set<int> out;
        for (int s = 0; system && s < system->GetActiveCount(); ++s)
            out.insert(system->GetActiveParticle(s));
        return out;
    }
    // The colour holds its alpha in the top 8 bits, from 0 for invisible to 255 for solid.
    static int Alpha(const cubeParticleSystem* system, int n) { return static_cast<int>(system->GetParticleColor(n) >> 24); }

    // Every drop on the screen at once.
    static void CoverWithDrops(Windscreen& w)
    {
        for (int n = 0; n < w.dropCount; ++n)
            w.dropSystem->ActivateParticle(n);
    }

    // The wiper motion at time t, as the actor's frame would leave it.
    static void SweepTo(Windscreen& w, float t)
    {
        // Sets the time by hand and takes one wipe step without moving the actor on, so the step
        // sees exactly t and a test can aim at the middle of a segment.
        w.wiperPlay->SetCurrentTime(t);
        w.WipeStep();
    }

    std::string MessageTexts() const
    {
        std::string out;
        for (const MessageRecord& m : MessageCenter::GetMessages())
            out += m.text + "|";
        return out;
    }

    // Both belong to the engine and are not deleted here. Resetting the engine ends them, which is
    // why the windscreen that uses them has to be gone by then.
    cubeScene* scene_ = nullptr;
    cubeInstance* root_ = nullptr;
    std::unique_ptr<Windscreen> screen_;
    std::string logFolder_;
};

TEST_F(WindscreenTest, LoadingFindsTheScreenOrTheVisorAndMakesItsSystems)
{
    // The local player's car without a screen, and no visor either.
    Load(true, false);
    EXPECT_NE(TraceText().find("ERROR: Did not find cubeInstance 'RAINSCREEN' or 'DRIVER_HELMET_FPVISOR'"),
              std::string::npos);

    // With only a visor: the helmet copy of the settings.
    Windscreen::rainSettings[1].frequency = 10;
    AddScreen("DRIVER_HELMET_FPVISOR");
    Windscreen& visor = Load(true);
    EXPECT_EQ(visor.helmetMode, 1);
    // The number of drops follows the frequency at 9.6 to one: the 10 set for the helmet gives 96,
    // and the default of 100 used by the windscreen below gives 960. The value thus also tells
    // which copy of the settings was used.
    EXPECT_EQ(visor.dropCount, 96);
    // Another car never looks for the visor.
    Load(false, false);

    // The visor is still in the scene, so a helmet mode of 0 afterwards shows that the windscreen
    // is preferred when both are there.
    AddScreen();
    Windscreen& w = Load(true);
    EXPECT_EQ(w.helmetMode, 0);
    EXPECT_EQ(w.dropCount, 960);
    ASSERT_NE(w.dropSystem, nullptr) << TraceText();
    EXPECT_STREQ(w.dropSystem->GetName(), "WINDSCREENDROPS");
    EXPECT_STREQ(w.spraySystem->GetName(), "WINDSCREENSPRAY");
    EXPECT_STREQ(w.dirtSystem->GetName(), "WINDSCREENDIRT");
    EXPECT_STREQ(w.crackSystem->GetName(), "STONECHIPS");
    EXPECT_EQ(w.dirtSystem->GetParticleCount(), 100);
    EXPECT_EQ(w.crackSystem->GetParticleCount(), 3);
    EXPECT_TRUE(Active(w.dropSystem).empty()) << "placed, then put away";
    float low[3], high[3];
    w.GetScreenBounds(low, high);
    // Bounds are in the screen's own axes, before its turn into the car. The corners are whole
    // numbers, so exact equality is fair.
    EXPECT_EQ(low[0], -1.0f);
    EXPECT_EQ(high[1], 1.0f);
    // Every drop's place is on the mesh.
    for (const Windscreen::Slot& slot : w.dropSlots) {
        ASSERT_LE(std::fabs(slot.position[0]), 1.0f);
        ASSERT_LE(std::fabs(slot.position[1]), 1.0f);
        ASSERT_FLOAT_EQ(slot.position[2], 0.0f);
    }
    // A car without a first wiper has none, and still gets drops.
    EXPECT_EQ(w.wiperCount, 0);
    // One step of full rain is enough to bring up drops, which shows that spawning does not depend
    // on wipers being there.
    w.Update(1.0f, 1.0f, 0.1f, kStill);
    EXPECT_FALSE(Active(w.dropSystem).empty());
}

TEST_F(WindscreenTest, SettingsThatSpawnNothingMakeNoSystem)
{
    AddScreen();
    // Each of these four settings rules out one system for its own reason: no rate, a negative
    // lifetime, no room, and a refused texture. Load still succeeds, and the null pointers must be
    // borne by each later call.
    Windscreen::rainSettings[0].frequency = 0;
    Windscreen::spraySettings[0].stayTime = -5.0f;
    Windscreen::dirtSettings[0].maxSpots = 0;
    Windscreen::stoneChipSettings[0].textureRefused = true; // a name too long for its field
    Windscreen& w = Load();
    EXPECT_EQ(w.dropSystem, nullptr);
    EXPECT_EQ(w.spraySystem, nullptr);
    EXPECT_EQ(w.dirtSystem, nullptr);
    EXPECT_EQ(w.crackSystem, nullptr);
    EXPECT_FALSE(w.AddWindowCrack());
    // Nothing to spawn into: no remainder by a zero count, no endless loop.
    for (int i = 0; i < 10; ++i)
        w.Update(1.0f, 0.1f * static_cast<float>(i), 0.1f, kStill);
}

TEST_F(WindscreenTest, DropsSpawnAtTheRainsPaceFadeAndGo)
{
    AddScreen();
    Windscreen& w = Load();
    // Rain 0.5 at 100 a second: one drop every 0.02 s.
    w.Update(0.5f, 0.0f, 0.0f, kStill);
    w.Update(0.5f, 0.99f, 0.99f, kStill);
    // The call at 0 starts the clock. By 0.99 s drops are due at 0, 0.02 and so on up to 0.98,
    // which makes 50.
    EXPECT_EQ(w.nextDrop, 50);
    EXPECT_EQ(static_cast<int>(Active(w.dropSystem).size()), 50);
    // The ring of 960 reuses the oldest.
    w.Update(0.5f, 19.99f, 0.1f, kStill);
    // Spawning goes by the clock and not by the step length, which is just 0.1 here: 950 drops are
    // made up for in one call. That brings the total to 1000, and the ring's next place is 40.
    EXPECT_EQ(w.nextDrop, 1000 % 960);

    // One drop's life: stay 3.0 s, fade 1.8 s.
    w.Restart();
    w.Update(1.0f, 100.0f, 0.0f, kStill);
    // The rain stops after the first call so that no new drop can take over the slot being watched
    // during the rest of its life.
    w.Update(0.0f, 100.005f, 0.005f, kStill);
    const std::set<int> first = Active(w.dropSystem);
    ASSERT_FALSE(first.empty());
    const int drop = *first.begin();
    // Ages below are counted from the slot's own spawn time, which need not be the time of the
    // call that made it.
    const float born = w.dropSlots[drop].spawnTime;
    w.Update(0.0f, born + 2.9f, 0.1f, kStill);
    EXPECT_EQ(Alpha(w.dropSystem, drop), 255);
    w.Update(0.0f, born + 3.9f, 0.1f, kStill);
    // At 3.9 s the drop is 0.9 s into a fade of 1.8 s, so half of 255 is left, rounded to 128. The
    // drop is still active, and it is put away only once 4.8 s have passed.
    EXPECT_EQ(Alpha(w.dropSystem, drop), 128);
    EXPECT_TRUE(w.dropSystem->IsParticleActive(drop));
    w.Update(0.0f, born + 4.81f, 0.1f, kStill);
    EXPECT_FALSE(w.dropSystem->IsParticleActive(drop));
}

TEST_F(WindscreenTest, DropsRunOnlyAbove60KmhOnceOlderThanTheStickTime)
{
    AddScreen();
    Windscreen::rainSettings[0].stickTime = 0.5f;
    Windscreen::rainSettings[0].speedInfluence = 0.001f;
    Windscreen& w = Load();
    struct Case {
        float speed;
        float age;
        bool runs;
    };
    // 60 km/h is 16.67 m/s, so 16.6 is just below and 17.0 just above. The three cases fail the
    // speed, fail the age of 0.5 s, and meet both, which shows that each condition is needed by
    // itself.
    for (const Case c : {Case{16.6f, 1.0f, false}, Case{17.0f, 0.3f, false}, Case{17.0f, 1.0f, true}}) {
        w.Restart();
        w.Update(1.0f, 50.0f, 0.0f, kStill);
        w.Update(0.0f, 50.001f, 0.001f, kStill);
        const int drop = *Active(w.dropSystem).begin();
        float before[3];
        w.dropSystem->GetParticlePosition(drop, &before[0], &before[1], &before[2]);
        // Driving forward (-z in the world), along the glass.
        const float v[3] = {0.0f, 0.0f, -c.speed};
        // No rain falls in this step, so the slot cannot be filled again at a new place, and a
        // change of position means that the drop ran.
        w.Update(0.0f, w.dropSlots[drop].spawnTime + c.age, 0.1f, v);
        float after[3];
        w.dropSystem->GetParticlePosition(drop, &after[0], &after[1], &after[2]);
        const float moved = std::hypot(after[0] - before[0], after[1] - before[1], after[2] - before[2]);
        EXPECT_EQ(moved > 0.0f, c.runs) << c.speed << " m/s at " << c.age << " s";
    }
}

TEST_F(WindscreenTest, DirtBuildsAboveItsSpeedBugsAboveTwiceItAndTheWipersTakeThemOff)
{
    AddScreen();
    AddWiper(1);
    WriteWiperFiles(true, 1);
    DirtScreenSettings& dirt = Windscreen::dirtSettings[0];
    dirt.minSpeed = 10.0f;
    // Equal limits take the chance out of the rate, so the number of spots can be worked out from
    // the time driven.
    dirt.defaultFrequencyMin = dirt.defaultFrequencyMax = 10.0f; // a spot every 0.1 s
    // Spots and bugs share one system: numbers below 200 are spots and those from 200 up are bugs.
    // The checks below tell them apart by number alone.
    dirt.maxSpots = 200;
    dirt.maxBugs = 50;
    dirt.bugFrequency = 10.0f;
    dirt.fadeInTime = 0.5f;
    dirt.minWiperPasses = 2;
    dirt.maxWiperPasses = 4;
    Windscreen& w = Load();
    // Each drive counts its clock from 0 again in steps of 0.05 s, at a constant speed along x.
    auto drive = [&](float speed, float seconds) {
        const float v[3] = {speed, 0.0f, 0.0f};
        for (int i = 0; i < static_cast<int>(seconds * 20.0f); ++i)
            w.Update(0.0f, 0.05f * static_cast<float>(i), 0.05f, v);
    };
    drive(9.9f, 5.0f);
    EXPECT_TRUE(Active(w.dirtSystem).empty());
    // 15 lies between the lowest speed of 10 and its double. Ten seconds at 10 spots a second
    // should give about 100, so 90 leaves room for the start. At 21, just past the double, bugs
    // have to appear as well.
    drive(15.0f, 10.0f);
    const std::set<int> spots = Active(w.dirtSystem);
    EXPECT_GE(spots.size(), 90u);
    EXPECT_LT(*spots.rbegin(), dirt.maxSpots) << "no bugs below twice the speed";
    drive(21.0f, 5.0f);
    EXPECT_GE(*Active(w.dirtSystem).rbegin(), dirt.maxSpots) << "bugs";

    // A fresh spot grows in over its fade-in time.
    w.Restart();
    w.Update(0.0f, 0.0f, 0.0f, kStill);
    const float v[3] = {15.0f, 0.0f, 0.0f};
    w.Update(0.0f, 0.1f, 0.1f, v);
    ASSERT_EQ(Active(w.dirtSystem).size(), 1u);
    // A tenth of a second into a fade-in of 0.5 s leaves 0.4 s to go: 255 x 0.4 / 0.5 is 204, so
    // the alpha is 51.
    EXPECT_EQ(Alpha(w.dirtSystem, 0), 255 - static_cast<int>(255.0f * 0.4f / 0.5f));
    // The clock moves on by 0.1 s but the step is given as 0.5 s. The spot is solid afterwards, so
    // the fade-in runs on the step length.
    w.Update(0.0f, 0.2f, 0.5f, kStill);
    EXPECT_EQ(Alpha(w.dirtSystem, 0), 255);

    // Spots under the blade go after two to four sweeps.
    for (int n = 0; n < dirt.maxSpots; ++n) {
        w.dirtSystem->ActivateParticle(n);
        w.dirtState[n] = {1.0f, 0.0f};
    }
    // Collects the spots that the coverage lists for the first blade over all segments. Bugs are
    // left out, and a spot listed in several segments counts once because this is a set.
    std::set<int> wiped;
    for (int k = 0; k < Windscreen::kSegments; ++k)
        for (int i = 0; i < w.Coverage(k, 0, 2).count; ++i)
            if (w.Coverage(k, 0, 2).entries[i] < dirt.maxSpots)
                wiped.insert(w.Coverage(k, 0, 2).entries[i]);
    ASSERT_FALSE(wiped.empty());
    w.StartWipers();
    for (int sweep = 1; sweep <= 4; ++sweep) {
        // Stops in the middle of each segment in turn, well away from the borders where rounding
        // could decide. Going back to time 0 then closes the sweep.
        for (int k = 1; k <= Windscreen::kSegments; ++k)
            SweepTo(w, kSweepTime * (static_cast<float>(k) - 0.5f) / Windscreen::kSegments);
        SweepTo(w, 0.0f);
        int left = 0;
        for (int n : wiped)
            left += w.dirtSystem->IsParticleActive(n);
        // Each spot needs between two and four passes. After one sweep all must still be there and
        // after four none may be, while the number after two or three is left to chance.
        if (sweep == 1)
            EXPECT_EQ(left, static_cast<int>(wiped.size())) << "no spot goes in one sweep";
        if (sweep == 4)
            EXPECT_EQ(left, 0);
    }
    // The spots outside the blade's path must have survived all four sweeps.
    EXPECT_EQ(static_cast<int>(Active(w.dirtSystem).size()), dirt.maxSpots - static_cast<int>(wiped.size()));
}

TEST_F(WindscreenTest, ASweepTakesExactlyTheDropsUnderTheBladeSegmentBySegment)
{
    AddScreen();
    AddWiper(1);
    AddWiper(2);
    WriteWiperFiles();
    Windscreen& w = Load();
    ASSERT_EQ(w.wiperCount, 2);
    CoverWithDrops(w);
    w.StartWipers();
    EXPECT_TRUE(w.AreWipersRunning());
    std::set<int> gone;
    // Starts at 1 because segment 0 is wiped when the sweep closes. The set of gone drops only
    // grows: a drop once wiped does not come back without rain.
    for (int k = 1; k < Windscreen::kSegments; ++k) {
        SweepTo(w, kSweepTime * (static_cast<float>(k) + 0.5f) / Windscreen::kSegments);
        // Past 18 the sweep counts as at its last segment.
        const int reached = k >= 18 ? 19 : k;
        for (int s = 1; s <= reached; ++s)
            for (int wiper = 0; wiper < 2; ++wiper)
                for (int i = 0; i < w.Coverage(s, wiper, 0).count; ++i)
                    gone.insert(w.Coverage(s, wiper, 0).entries[i]);
        std::set<int> expected;
        for (int n = 0; n < w.dropCount; ++n)
            if (!gone.count(n))
                expected.insert(n);
        // The sets must be equal, so a drop taken too early fails just as one left behind. ASSERT
        // stops at the first wrong segment, since the later ones would differ as well.
        ASSERT_EQ(Active(w.dropSystem), expected) << "segment " << k;
    }
    // Segment 0 closes the sweep.
    SweepTo(w, 0.0f);
    // Seen from above: a drop well inside the swept fan is gone, one well outside stays.
    const std::set<int> left = Active(w.dropSystem);
    int inside = 0, outside = 0;
    for (int n = 0; n < w.dropCount; ++n) {
        // Puts the drop's place in the screen's axes into the car's, measured from the pivot. A
        // drop in the middle of the screen gets x = 0 and z = 1, so it is 1 m out at angle 0 and
        // inside the fan.
        const float x = w.dropSlots[n].position[0];
        const float z = -w.dropSlots[n].position[1] - kPivot[2];
        const float r = std::hypot(x, z);
        const float angle = std::atan2(x, z);
        // Margins of 0.1 m and 0.1 radian leave out drops near the edges, which the blade may or
        // may not touch. Outside, only drops beyond the blade's tip are judged, not those beside
        // the fan.
        if (r < kBlade - 0.1f && std::fabs(angle) < kSweep - 0.1f && r > 0.05f) {
            ++inside;
            EXPECT_EQ(left.count(n), 0u) << n;
        } else if (r > kBlade + 0.05f) {
            ++outside;
            EXPECT_EQ(left.count(n), 1u) << n;
        }
    }
    // Makes sure that both kinds were really met, as the loop would also pass if no drop fell in
    // either class.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

TEST_F(WindscreenTest, AnotherCarsWipersFollowTheRain)
{
    AddScreen();
    AddWiper(1);
    WriteWiperFiles(true, 1);
    Windscreen& w = Load(false);
    EXPECT_EQ(w.dropSystem != nullptr, true);
    // Rain of exactly 0.1 is not enough to start the wipers and 0.11 is. Falling back to 0.1 stops
    // them again.
    w.Update(0.1f, 0.0f, 0.1f, kStill);
    EXPECT_FALSE(w.AreWipersRunning());
    w.Update(0.11f, 0.1f, 0.1f, kStill);
    EXPECT_TRUE(w.AreWipersRunning());
    EXPECT_TRUE(Active(w.dropSystem).empty()) << "only the local player's screen gets drops";
    w.Update(0.1f, 0.2f, 0.1f, kStill);
    EXPECT_FALSE(w.AreWipersRunning()) << "no loops left";
    // The sweep under way ends.
    AnimationActor* actor = w.wiperActor;
    ASSERT_TRUE(actor->GetActor()->GetMotionSystem().IsPlaying(w.wiperPlay));
    // Thirty steps of 0.05 s are 1.5 s, more than the whole sweep of 1 s. Stopping lets the blade
    // finish its pass instead of freezing it on the glass.
    for (int i = 0; i < 30; ++i)
        actor->GetActor()->Update(0.05f);
    EXPECT_FALSE(actor->GetActor()->GetMotionSystem().IsPlaying(w.wiperPlay));
    w.Update(0.5f, 0.3f, 0.1f, kStill);
    EXPECT_TRUE(w.AreWipersRunning());

    // Restart: the motion near its end with no loops left.
    w.Restart();
    EXPECT_FALSE(w.AreWipersRunning());
    // Parked just before the end, with no loops to follow, the motion has no full sweep left to
    // play after a restart.
    EXPECT_FLOAT_EQ(w.wiperPlay->GetCurrentTime(), 0.99f * kSweepTime);
}

TEST_F(WindscreenTest, AWiperActorWithoutItsMotionIsRefused)
{
    AddScreen();
    AddWiper(1);
    WriteWiperFiles(false);
    Load(true, false);
    EXPECT_NE(TraceText().find("ERROR: Did not find motion"), std::string::npos);
    // The actor had been loaded before the motion was missed, so a failed Load has to give it back
    // and leave none in the manager.
    EXPECT_EQ(AnimationManager::GetActorCount(), 0);
}

TEST_F(WindscreenTest, AMotionOfNoLengthWipesInTheFirstSegment)
{
    AddScreen();
    AddWiper(1);
    WriteWiperFiles(true, 1);
    Windscreen& w = Load();
    w.StartWipers();
    // A value other than 0 is needed to see a change, and NaN is tried first because it has to
    // bring the 5 down by itself. A NaN turned into a segment number unchecked would be undefined.
    w.lastSegment = 5;
    for (float t : {std::nanf(""), 0.0f}) {
        w.wiperPlay->SetCurrentTime(t);
        w.WipeStep();
        EXPECT_EQ(w.lastSegment, 0);
    }
}

TEST_F(WindscreenTest, CracksUpToTheirLimitAndTheVisorsFilms)
{
    AddScreen("DRIVER_HELMET_FPVISOR");
    Windscreen& w = Load();
    ASSERT_EQ(w.helmetMode, 1);
    // The limit is the system's three particles. A fourth crack is refused and does not take over
    // the place of an old one.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.AddWindowCrack()) << i;
    EXPECT_FALSE(w.AddWindowCrack());
    EXPECT_EQ(Active(w.crackSystem).size(), 3u);

    // Flags 7: drops, spray and dirt go, the cracks stay.
    CoverWithDrops(w);
    w.dirtSystem->ActivateParticle(0);
    // The flags are bits: 7 stands for drops, spray and dirt together, and 8 for the cracks. The
    // newest message is at the front of the list, and after the first of ten films it says 9.
    w.TearOff(7);
    EXPECT_TRUE(Active(w.dropSystem).empty());
    EXPECT_TRUE(Active(w.dirtSystem).empty());
    EXPECT_EQ(Active(w.crackSystem).size(), 3u);
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "TEAR_OFF_LEFT 9");
    // Seven more films make eight used and two left. The ninth, with flag 8, takes the cracks
    // alone and leaves a single film, which has a message of its own.
    for (int i = 2; i <= 8; ++i)
        w.TearOff(7);
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "TEAR_OFF_LEFT 2");
    w.TearOff(8);
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "TEAR_OFF_ONLY1");
    EXPECT_TRUE(Active(w.crackSystem).empty());
    // Tearing off the cracks also makes room for new ones, otherwise the three from the start
    // would still fill the limit.
    EXPECT_TRUE(w.AddWindowCrack());
    // The tenth is the one the message promised: it clears, and none are left after it.
    CoverWithDrops(w);
    w.TearOff(15);
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "TEAR_OFF_NONE");
    EXPECT_TRUE(Active(w.dropSystem).empty());
    EXPECT_TRUE(Active(w.crackSystem).empty());
    EXPECT_EQ(w.tearOffsUsed, 10);
    // An eleventh: nothing cleared.
    CoverWithDrops(w);
    EXPECT_TRUE(w.AddWindowCrack());
    // The tenth film left the same text, so the list is emptied to make sure that the message
    // found comes from the eleventh call.
    MessageCenter::Clear();
    w.TearOff(15);
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "TEAR_OFF_NONE");
    EXPECT_EQ(static_cast<int>(Active(w.dropSystem).size()), w.dropCount);
    EXPECT_EQ(Active(w.crackSystem).size(), 1u);
    // The count stays at ten, so further calls cannot push it past the films there are.
    EXPECT_EQ(w.tearOffsUsed, 10);

    // Restart puts everything away and gives the films back.
    w.Restart();
    // Restart has to clear the counters along with the particles. With the old crack count kept,
    // new cracks would be refused on a clean visor.
    EXPECT_TRUE(Active(w.dropSystem).empty());
    EXPECT_TRUE(Active(w.crackSystem).empty());
    EXPECT_EQ(w.tearOffsUsed, 0);
    EXPECT_EQ(w.crackCount, 0);
    EXPECT_EQ(w.nextDrop, 0);
}

TEST_F(WindscreenTest, AWindscreenHasNoFilmsToTearOff)
{
    AddScreen();
    Windscreen& w = Load();
    CoverWithDrops(w);
    // Films belong to the helmet. In windscreen mode the call must do nothing at all: no drop
    // cleared, no film counted and no message shown.
    w.TearOff(7);
    EXPECT_EQ(static_cast<int>(Active(w.dropSystem).size()), w.dropCount);
    EXPECT_EQ(w.tearOffsUsed, 0);
    EXPECT_TRUE(MessageCenter::GetMessages().empty());
}

TEST_F(WindscreenTest, TheViewModeDecidesWhatIsDrawn)
{
    AddScreen();
    AddWiper(1);
    WriteWiperFiles(true, 1);
    Windscreen& w = Load();
    for (int mode = 0; mode <= 4; ++mode) {
        w.SetViewMode(mode);
        int visible = 0, rendered = 0;
        w.screen->GetVisibility(&visible, &rendered);
        // The screen and its four systems are drawn in modes 1 and 4 alone. The wiper is drawn in
        // those and also in mode 0, the outside view.
        const bool drawn = mode == 1 || mode == 4;
        EXPECT_EQ(rendered != 0, drawn) << mode;
        // Leaving a view turns off the drawing of the screen but not its visible flag, so the two
        // values are checked separately.
        EXPECT_NE(visible, 0) << mode;
        w.wipers[0]->GetVisibility(&visible, &rendered);
        EXPECT_EQ(rendered != 0, mode == 0 || drawn) << mode;
        for (const cubeParticleSystem* system : {w.dropSystem, w.spraySystem, w.dirtSystem, w.crackSystem})
            EXPECT_EQ((system->flags & Windscreen::kSystemHidden) == 0, drawn) << mode << system->GetName();
    }
}

// Another car's windscreen loaded to wait makes its four systems only when a view draws it
// (cockpit, or cockpit without the body) or a stone cracks it; nothing else it is asked
// makes them.
TEST_F(WindscreenTest, AnotherCarsEffectsWaitUntilItsScreenIsDrawnOrCracked)
{
    AddScreen();
    AddWiper(1);
    WriteWiperFiles(true, 1);
    // The action is a plain function pointer, which a lambda converts to only if it captures
    // nothing. That is why each one gets the windscreen as its argument.
    struct Case {
        const char* what;
        void (*ask)(Windscreen&);
        bool makes;
        bool shown;
    };
    const Case cases[] = {
        {"the outside view", [](Windscreen& w) { w.SetViewMode(0); }, false, false},
        {"the helmet of the action camera", [](Windscreen& w) { w.SetViewMode(3); }, false, false},
        {"rain, wipers and a restart",
         [](Windscreen& w) {
             // Full rain starts another car's wipers, so this case steps, wipes and restarts with
             // all four systems still null.
             w.Update(1.0f, 1.0f, 0.1f, kStill);
             w.WipeStep();
             w.Restart();
         },
         false, false},
        {"the cockpit", [](Windscreen& w) { w.SetViewMode(1); }, true, true},
        {"the cockpit without the body", [](Windscreen& w) { w.SetViewMode(4); }, true, true},
        {"a crack seen from outside",
         [](Windscreen& w) {
             w.SetViewMode(0);
             // The answer must be yes before anything is made, since it depends on the settings.
             // The crack itself then makes the systems, which stay hidden because the view is
             // still outside.
             EXPECT_TRUE(w.CanShowCrack());
             EXPECT_TRUE(w.AddWindowCrack());
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen_ = std::make_unique<Windscreen>();
        // Each case gets a new windscreen, because once the effects are made a later question
        // could no longer show whether it makes them.
        ASSERT_TRUE(screen_->Load("GameData/Vehicles/", "CAR", root_, false, Windscreen::Effects::kWhenShown));
        Windscreen& w = *screen_;
        EXPECT_FALSE(w.EffectsMade());
        EXPECT_EQ(w.dropSystem, nullptr);
        EXPECT_TRUE(w.coverage.empty());
        // What the car shows without its effects.
        float low[3], high[3];
        // The bounds come from the mesh and not from the drops, so they are known before any
        // effects exist.
        w.GetScreenBounds(low, high);
        EXPECT_EQ(low[0], -1.0f);
        EXPECT_EQ(high[1], 1.0f);
        c.ask(w);
        EXPECT_EQ(w.EffectsMade(), c.makes);
        for (cubeParticleSystem* system : {w.dropSystem, w.spraySystem, w.dirtSystem, w.crackSystem}) {
            // The four systems are made together or not at all. ASSERT ends the test at the first
            // mismatch.
            ASSERT_EQ(system != nullptr, c.makes);
            if (system)
                EXPECT_EQ((system->flags & Windscreen::kSystemHidden) == 0, c.shown) << system->GetName();
        }
        if (c.makes) {
            EXPECT_EQ(w.dropCount, 960);
            EXPECT_FALSE(w.coverage.empty());
        }
        // Takes this case's systems away before the next windscreen is loaded under the same root.
        w.DestroyEffects();
    }
    // A crack the settings give no system for makes nothing.
    Windscreen::stoneChipSettings[0].textureRefused = true;
    screen_ = std::make_unique<Windscreen>();
    screen_->Load("GameData/Vehicles/", "CAR", root_, false, Windscreen::Effects::kWhenShown);
    // With the texture refused no crack system can be made. The request must then fail before it
    // builds the other three for nothing.
    EXPECT_FALSE(screen_->CanShowCrack());
    EXPECT_FALSE(screen_->AddWindowCrack());
    EXPECT_FALSE(screen_->EffectsMade());
}

// Effects first made while the wipers run (the camera moves into the cockpit of a car in
// the rain) leave the running sweep alone and cover the drops the blade passes over, as
// the sweep measured at load has it.
TEST_F(WindscreenTest, EffectsMadeMidSweepCoverTheBladesPathAndKeepTheWipersGoing)
{
    AddScreen();
    AddWiper(1);
    AddWiper(2);
    WriteWiperFiles();
    screen_ = std::make_unique<Windscreen>();
    ASSERT_TRUE(screen_->Load("GameData/Vehicles/", "CAR", root_, false, Windscreen::Effects::kWhenShown));
    Windscreen& w = *screen_;
    w.Update(0.5f, 0.0f, 0.1f, kStill);
    ASSERT_TRUE(w.AreWipersRunning());
    // Puts the blades at 37 percent of the sweep, about 21 degrees short of straight ahead. The
    // update of 0 s poses them there without moving time on.
    w.wiperPlay->SetCurrentTime(0.37f * kSweepTime);
    w.wiperActor->GetActor()->Update(0.0f);

    w.SetViewMode(1);
    ASSERT_TRUE(w.EffectsMade());
    EXPECT_TRUE(w.AreWipersRunning());
    // The blades have to be swept to find what they cover, so the motion's time must be put back
    // afterwards, or the wipers would jump as the camera moves in.
    EXPECT_FLOAT_EQ(w.wiperPlay->GetCurrentTime(), 0.37f * kSweepTime);
    // Every covered drop lies in the fan the blades sweep (seen from above), and most of
    // the fan's drops are covered.
    std::set<int> covered;
    // Gathers what both blades cover over the full sweep, from segment 0 on. Measured from the
    // blades' place at 0.37 alone, it would lack most of the fan.
    for (int s = 0; s < Windscreen::kSegments; ++s)
        for (int wiper = 0; wiper < 2; ++wiper)
            for (int i = 0; i < w.Coverage(s, wiper, 0).count; ++i)
                covered.insert(w.Coverage(s, wiper, 0).entries[i]);
    int inFan = 0;
    for (int n = 0; n < w.dropCount; ++n) {
        const float x = w.dropSlots[n].position[0];
        const float z = -w.dropSlots[n].position[1] - kPivot[2];
        const float r = std::hypot(x, z);
        // The same margins as in the test of a full sweep, so drops near the edges of the fan are
        // judged neither way.
        const bool inside = r < kBlade - 0.1f && std::fabs(std::atan2(x, z)) < kSweep - 0.1f && r > 0.05f;
        inFan += inside ? 1 : 0;
        if (inside)
            EXPECT_EQ(covered.count(n), 1u) << n;
        if (r > kBlade + 0.05f)
            EXPECT_EQ(covered.count(n), 0u) << n;
    }
    // Guards against a pass with nothing checked, should too few drops lie in the fan.
    EXPECT_GT(inFan, 100);
}

} // namespace
