// The effect reactions of the track's effects file: how their lines are read and shared,
// the particle pools and systems made from them, the emitters that place particles, the
// marks the wheels lay, and the per-frame motion of the particle kinds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/effectrandom.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/SimpleCar.h"
#include "App/Source/World/SceneFixture.h"

using namespace tarn;

namespace {

// Marks place their four corners themselves.
const std::string kCorners = "PARTICLE=PLANE,DEFORMABLE";

// Whole-file texts without the surfaces' grip: the reactions do not need it.
class TrackReactionsTest : public testing_support::ProgramTest {
protected:
    // The track file setting names the folder the effects file is read from, so it is set before
    // any reading. The seed and the fixed clock make the random draws and particle ages repeat
    // from run to run; tests move the clock by hand.
    void SetUp() override
    {
        ProgramTest::SetUp();
        folder_ = ContentDir() + "/GameData/Locations/Testring/";
        std::filesystem::create_directories(folder_);
        gPlayerFile[pf::TrackFile].Set((folder_ + "Testring.TRK").c_str());
        // Detail decides which pools are made and how large they are. Tests that want another
        // level must set it before the systems are made.
        gPlayerFile[pf::ParticleDetail].Set(4);
        cubeEngine::Reset();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        gVidMan.SetTrackScene(scene_);
        EffectRandom().InitFromSeed(7);
        EffectClock::now = 0.0f;
        EffectClock::step = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        SpecialFX::Reset(); // the systems go while their scene stands
        // The scene pointer held by the video manager is cleared before the engine is reset, so it
        // does not point at a scene that is gone.
        gVidMan.SetTrackScene(nullptr);
        cubeEngine::Reset();
        ProgramTest::TearDown();
    }

    // Only parses: the reactions exist afterwards but have no particle pools until
    // CreateParticleSystems runs. Several tests stop at this stage on purpose.
    bool Read(const std::string& text)
    {
        const std::string path = folder_ + SpecialFX::kTecFileName;
        std::ofstream(path, std::ios::binary) << text;
        return SpecialFX::ReadTecFile(path.c_str());
    }

    // The file of one "[LOOSE]" section of these lines, read, with its systems made.
    void Loose(const std::string& lines)
    {
        // A failed read leaves only this helper, and the calling test goes on with whatever
        // reactions there are.
        ASSERT_TRUE(Read("[LOOSE]\n" + lines + "\n"));
        SpecialFX::CreateParticleSystems();
        // Fills the shortcuts such as SpecialFX::rain and SpecialFX::wallSkid; a test that uses
        // one of them needs this step after reading.
        SpecialFX::PointSpecialKinds();
    }

    // Checked access: an index the reader did not produce throws and fails the test, instead of
    // reading beyond the list.
    Reaction& At(size_t i) { return *SpecialFX::reactions.at(i); }

    // Has to run before the step whose messages are wanted. The path it returns goes to
    // FinishTrace.
    std::string StartTrace()
    {
        const std::string folder = UserDir() + "/log";
        std::filesystem::create_directories(folder);
        Trace::SetLevelFromCommandLine("trace=2", folder);
        return folder + "/trace.txt";
    }
    static std::string FinishTrace(const std::string& path)
    {
        // Closed first, so that all lines are in the file when it is read back.
        Trace::Close();
        return testing_support::ReadWholeFile(path);
    }

    // The colour of corner c of a particle's quad, as the system holds it.
    static uint32_t CornerColour(const Reaction& r, const FxParticle& p, int c)
    {
        // A corner takes 64 bytes, with its position at the start and its colour at byte 24, so
        // corner 2 has its colour at byte 152. The block is found by the particle's pool index,
        // not by its place among the active ones.
        const uint8_t* block = r.system->GetParticleBlock(p.poolIndex);
        uint32_t colour = 0;
        std::memcpy(&colour, block + 64 * c + 24, sizeof colour);
        return colour;
    }
    static Vec3 CornerPoint(const Reaction& r, const FxParticle& p, int c)
    {
        const uint8_t* block = r.system->GetParticleBlock(p.poolIndex);
        float xyz[3];
        std::memcpy(xyz, block + 64 * c, sizeof xyz);
        return Vec3(xyz[0], xyz[1], xyz[2]);
    }

    std::string folder_;
    // The engine owns the scene; the fixture only borrows it and never deletes it.
    cubeScene* scene_ = nullptr;
};

// ---- Reading ----

TEST_F(TrackReactionsTest, LinesThatLookAlikeBecomeOneReactionThatKeepsTheFirstCount)
{
    // MAX and DISTRIB do not take part in the comparison, so all four DUST lines share one
    // reaction, even across sections. It keeps the count 40 of the line that came first.
    ASSERT_TRUE(Read("[FEEDBACK]\nREACTION=DUST MAX=40 TEX=dust.tga\nREACTION=DUST MAX=90 TEX=dust.tga\n"
                     "REACTION=DUST MAX=40 TEX=dust.tga DISTRIB=(0.5,0.5)\nREACTION=SKID TEX=skid\n\n"
                     "[FEEDBACK]\nREACTION=DUST MAX=10 TEX=dust.tga\n"));
    ASSERT_EQ(SpecialFX::reactions.size(), 2u);
    EXPECT_EQ(At(0).particleCount, 40);
    EXPECT_EQ(At(1).kind, kReactionSkid);
    EXPECT_EQ(At(1).index, 1);
    ASSERT_EQ(SpecialFX::materials.size(), 2u);
    const TerrainMaterial& first = SpecialFX::materials[0];
    // The surface lists one entry per line, so the shared dust reaction appears three times here
    // although only two reactions exist.
    ASSERT_EQ(first.reactionCount, 4);
    EXPECT_EQ(first.reactions[0], first.reactions[1]);
    EXPECT_EQ(first.reactions[0], first.reactions[2]);
    EXPECT_EQ(first.reactions[3], &At(1));
    EXPECT_EQ(SpecialFX::materials[1].reactions[0], &At(0));
    EXPECT_TRUE(first.WantsWheelEffects());
}

TEST_F(TrackReactionsTest, DescriptionKeysAndTheirDefaults)
{
    // Names are put in upper case and given an extension that depends on the key: .YMK for a mesh,
    // .BMP for an environment map. A colour is hexadecimal with or without the 0x prefix.
    ASSERT_TRUE(Read("[LOOSE]\nREACTION=DUST MTS=wheelsmoke TEX=dust.tga COLOR=0x80FF8040 EMAP=sky\n"
                     "REACTION=SPARK COLOR=80FF8040 SRCBLEND=SRCALPHA DESTBLEND=ONE\n"
                     "REACTION=RAIN\n"
                     "REACTION=FLAMES PARTICLE=plane,billboards VERTEX=FLATSHADE PIXEL=CHROMAKEY\n"));
    ASSERT_EQ(SpecialFX::reactions.size(), 4u);
    EXPECT_STREQ(At(0).meshName, "WHEELSMOKE.YMK");
    EXPECT_EQ(At(0).particleFlags & 0x8u, 0x8u);
    EXPECT_STREQ(At(0).textureName, "DUST.TGA");
    EXPECT_STREQ(At(0).environmentMap, "SKY.BMP");
    EXPECT_EQ(At(0).colour, 0x80FF8040u);
    EXPECT_EQ(At(1).colour, 0x80FF8040u);
    // The source blend sits in the low 16 bits and the destination blend in the high 16, so
    // SRCALPHA gives the 5 and ONE the 2.
    EXPECT_EQ(At(1).blendWord, 0x00020005u);

    // A line with no keys at all shows every default. The count of 0 means that MAX has to be
    // given for a reaction to have particles.
    const Reaction& plain = At(2);
    EXPECT_EQ(plain.particleFlags, 0x811u);
    EXPECT_EQ(plain.vertexFlags, 0x4030u);
    EXPECT_EQ(plain.pixelFlags, 0u);
    EXPECT_EQ(plain.colour, 0x80FFFFFFu);
    EXPECT_EQ(plain.emissive, 0xFF000000u);
    EXPECT_EQ(plain.blendWord, 0x00040002u);
    EXPECT_EQ(plain.particleCount, 0);

    // Flags that are given replace the defaults instead of adding to them: 0x21 has lost the 0x810
    // part of the default 0x811, and 0x8 has nothing of 0x4030. Lower-case flag names work too.
    EXPECT_EQ(At(3).particleFlags, 0x21u);
    EXPECT_EQ(At(3).vertexFlags, 0x8u);
    EXPECT_EQ(At(3).pixelFlags, 0x80u);
}

TEST_F(TrackReactionsTest, NumbersOfTheLineAreKeptWithinTheirRanges)
{
    // An envelope gives the duration as its sum, 1 + 2 + 3 = 6; without one it is 10 s. A ramp
    // speed of 0.5 is raised to 1, and both distribution values are held between 0 and 1. The
    // count 4000000000 does not fit a signed 32-bit integer, so it has to be limited and not
    // wrapped.
    const struct {
        const char* line;
        float duration, share, factor, ramp;
        int32_t count;
    } cases[] = {
        {"REACTION=DUST ASDENVELOPE=(1,2,3)", 6.0f, 0.0f, 1.0f, 16.0f, 0},
        {"REACTION=DUST DURATION=4 RAMPSPEED=0.5", 4.0f, 0.0f, 1.0f, 1.0f, 0},
        {"REACTION=DUST DISTRIB=(1.5,-2) MAX=12", 10.0f, 1.0f, 0.0f, 16.0f, 12},
        // Counts from a third-party file: a pool beyond the engine's reach, or below none.
        {"REACTION=DUST MAX=4000000000", 10.0f, 0.0f, 1.0f, 16.0f, Reaction::kMaxParticles},
        {"REACTION=DUST MAX=-5", 10.0f, 0.0f, 1.0f, 16.0f, 0},
        // A list cut short keeps what it gave, within the range.
        {"REACTION=DUST DISTRIB=(2,X)", 10.0f, 1.0f, 1.0f, 16.0f, 0},
    };
    for (const auto& c : cases) {
        // Clears the previous row's reaction, so that exactly one is left to check.
        SpecialFX::Reset();
        ASSERT_TRUE(Read(std::string("[LOOSE]\n") + c.line + "\n"));
        ASSERT_EQ(SpecialFX::reactions.size(), 1u) << c.line;
        const Reaction& r = At(0);
        EXPECT_FLOAT_EQ(r.duration, c.duration) << c.line;
        EXPECT_FLOAT_EQ(r.distributionShare, c.share) << c.line;
        EXPECT_FLOAT_EQ(r.distributionFactor, c.factor) << c.line;
        EXPECT_FLOAT_EQ(r.rampSpeed, c.ramp) << c.line;
        EXPECT_EQ(r.particleCount, c.count) << c.line;
    }
    // Without a device the display counts as 16 bits: spray lives shorter there.
    SpecialFX::Reset();
    // All phases shrink by 0.3: the attack from 1 to 0.3, the decay from 3 to 0.9 and the whole
    // from 6 to 1.8.
    ASSERT_TRUE(Read("[LOOSE]\nREACTION=SPRAY ASDENVELOPE=(1,2,3)\n"));
    EXPECT_NEAR(At(0).attack, 0.3f, 1e-6f);
    EXPECT_NEAR(At(0).decay, 0.9f, 1e-6f);
    EXPECT_NEAR(At(0).duration, 1.8f, 1e-5f);
}

TEST_F(TrackReactionsTest, UnknownNamesAreReportedAndNamesThatDoNotFitAreRefused)
{
    // The trace must be open before the file is read, as the first messages come from the parser.
    const std::string trace = StartTrace();
    ASSERT_TRUE(Read("[LOOSE]\nREACTION=MIST MAX=4 SRCBLEND=SILLY\n"
                     "REACTION=DUST TEX=AVERYLONGTEXTURENAMETHATWILLNOTFITATALL.TGA\n"));
    const std::string log = FinishTrace(trace);
    EXPECT_NE(log.find("Unrecognized reaction \"MIST\""), std::string::npos);
    EXPECT_NE(log.find("Unknown blend mode SILLY in terrain.ini"), std::string::npos);
    EXPECT_NE(log.find("TEX name"), std::string::npos);
    // The unknown kind still takes its place in the list, so the dust line is at index 1. Dropping
    // the entry would shift the indices of all that follow.
    ASSERT_EQ(SpecialFX::reactions.size(), 2u);
    EXPECT_EQ(At(0).kind, kReactionNone);
    // An unknown source blend leaves 1 in the low half of the word.
    EXPECT_EQ(At(0).blendWord & 0xFFFFu, 1u);
    // A name that does not fit is left empty, not cut to a shorter one that might match another
    // texture.
    EXPECT_STREQ(At(1).textureName, "");

    // A reaction without a kind gets its pool but never moves.
    SpecialFX::CreateParticleSystems();
    ASSERT_TRUE(At(0).HasPool());
    At(0).Emit(0.0f, Vec3(), Vec3(1.0f, 0.0f, 0.0f), 1.0f, nullptr, false, -1);
    // Far beyond the default duration of 10 s. The particle is still counted afterwards, which
    // shows that Update passes over a reaction without a kind.
    EffectClock::now = 100.0f;
    At(0).Update();
    EXPECT_EQ(At(0).activeCount, 1);
}

TEST_F(TrackReactionsTest, LooseReactionsBelongToNoSurfaceAndTheLastOfAKindIsTheSpecialOne)
{
    // The second RAIN line differs in SCALE and so becomes a reaction of its own at index 3. Had
    // the two looked alike, they would have been merged and there would be no last one to choose.
    ASSERT_TRUE(Read("[FEEDBACK]\nREACTION=DUST MAX=4\n\n[LOOSE]\nREACTION=RAIN MAX=8\nREACTION=SPARK MAX=4\n"
                     "REACTION=RAIN MAX=8 SCALE=(2,2,2)\nSEARCHPATH=particles\\\n\n"
                     "[ARCADE_EFFECTS_MULTIPLIERS]\nDebrisMultiplier=0.5\nSparksMultiplier=2\n"
                     "EngineFlamesStart=0.25\n"));
    SpecialFX::PointSpecialKinds();
    ASSERT_EQ(SpecialFX::reactions.size(), 4u);
    ASSERT_EQ(SpecialFX::materials.size(), 1u);
    // Only the [FEEDBACK] section made a surface; the three loose reactions are in the list but
    // belong to no material.
    EXPECT_EQ(SpecialFX::materials[0].reactionCount, 1);
    EXPECT_EQ(SpecialFX::rain, &At(3));
    EXPECT_EQ(SpecialFX::spark, &At(2));
    EXPECT_EQ(SpecialFX::flames, nullptr);
    EXPECT_EQ(SpecialFX::reactionSearchPath, "PARTICLES\\");
    EXPECT_EQ(SpecialFX::arcadeMultipliers[SpecialFX::kDebris], 0.5f);
    EXPECT_EQ(SpecialFX::arcadeMultipliers[SpecialFX::kSparks], 2.0f);
    EXPECT_EQ(SpecialFX::arcadeMultipliers[SpecialFX::kEngineFlamesStart], 0.25f);
    // A multiplier the file does not name stays at 1, which changes nothing.
    EXPECT_EQ(SpecialFX::arcadeMultipliers[SpecialFX::kBackfire], 1.0f);

    // A later file without the section keeps the multipliers.
    ASSERT_TRUE(Read("[LOOSE]\nREACTION=SPARK MAX=4\n"));
    EXPECT_EQ(SpecialFX::arcadeMultipliers[SpecialFX::kDebris], 0.5f);
}

TEST_F(TrackReactionsTest, SystemsAreMadeMarksFirstThenFireParticlesSparksAndRainThenTheRest)
{
    // In the file's order dust is 0, rain 1, groove 2, flames 3 and skid 4. The marks 2 and 4 come
    // first, then rain and flames, then dust; inside a group the file's order holds.
    Loose("REACTION=DUST MAX=4\nREACTION=RAIN MAX=4\nREACTION=GROOVE MAX=4\nREACTION=FLAMES MAX=4\n"
          "REACTION=SKID MAX=4\n");
    std::vector<std::string> order;
    // The scene keeps several lists of systems. Walking them one after the other gives the order
    // that is compared, and each name carries the reaction's index.
    for (const auto& list : scene_->particleSystems)
        for (int i = 0; i < list.GetCount(); ++i)
            order.push_back(list.GetAt(i)->GetName());
    const std::vector<std::string> expected = {"REACTION02", "REACTION04", "REACTION01", "REACTION03",
                                               "REACTION00"};
    EXPECT_EQ(order, expected);
}

// ---- Pools ----

TEST_F(TrackReactionsTest, ParticleDetailAndTheDebrisMultiplierSizeThePools)
{
    // At detail 0 dust and skid marks get no pool at all, while rain keeps its full 100 particles.
    gPlayerFile[pf::ParticleDetail].Set(0);
    Loose("REACTION=DUST MAX=100\nREACTION=RAIN MAX=100\nREACTION=SKID MAX=100\n");
    EXPECT_FALSE(At(0).HasPool());
    EXPECT_FALSE(At(2).HasPool());
    ASSERT_TRUE(At(1).HasPool());
    EXPECT_EQ(At(1).particleCount, 100);

    SpecialFX::Reset();
    // Set before the systems are made, because the pool sizes are fixed at that moment.
    gPlayerFile[pf::ParticleDetail].Set(3);
    Loose("REACTION=DUST MAX=1000\n\n[ARCADE_EFFECTS_MULTIPLIERS]\nDebrisMultiplier=0.5\n");
    ASSERT_TRUE(At(0).HasPool());
    // 1000 x 0.5 = 500 is the reaction's count, yet the engine system made for it holds 250. The
    // two numbers are not interchangeable.
    EXPECT_EQ(At(0).particleCount, 500);
    EXPECT_EQ(At(0).system->GetParticleCount(), 250);
}

TEST_F(TrackReactionsTest, AFailedSystemIsReportedAndItsEmittersDoNothing)
{
    // The log shows that the count of 20000 passed the reader unchanged and was turned down only
    // when the system was made.
    ASSERT_TRUE(Read("[LOOSE]\nREACTION=DUST MAX=20000 TEX=dust.tga\n"));
    const std::string trace = StartTrace();
    SpecialFX::CreateParticleSystems();
    const std::string log = FinishTrace(trace);
    EXPECT_NE(log.find("Could not create 20000-particle system using MTS: or BMP:DUST.TGA with flags 0x00000811"),
              std::string::npos);
    EXPECT_NE(log.find("CUBE Error: "), std::string::npos);
    EXPECT_FALSE(At(0).HasPool());
    // A reaction whose system could not be made stays in the list, so emitting and updating must
    // both cope with an absent pool. The count stays 0 and Update returns 0.
    At(0).Emit(0.0f, Vec3(), Vec3(), 1.0f, nullptr, true, -1);
    EXPECT_EQ(At(0).activeCount, 0);
    EXPECT_EQ(At(0).Update(), 0.0f);
}

TEST_F(TrackReactionsTest, TheRingRecyclesTheOldestParticleWithoutReleasingIt)
{
    // With three slots, the fourth request comes round to the first one again. The particle was
    // still active, so neither the reaction's count nor the engine's may change.
    Loose("REACTION=PARTICLE MAX=3\n");
    Reaction& r = At(0);
    FxParticle* first = r.AllocParticle();
    r.AllocParticle();
    r.AllocParticle();
    EXPECT_EQ(r.AllocParticle(), first);
    EXPECT_EQ(r.activeCount, 3);
    EXPECT_EQ(r.system->GetActiveCount(), 3);
    // Killing must also release the particles in the engine's system, which keeps a count of its
    // own.
    r.KillAll();
    EXPECT_EQ(r.system->GetActiveCount(), 0);
}

TEST_F(TrackReactionsTest, TheDistributionShortensAShareOfTheParticles)
{
    // Three particles in ten should have their later phases halved. Nothing is emitted: the lives
    // are already drawn when the pool is made.
    Loose("REACTION=PARTICLE MAX=10000 DURATION=10 ASDENVELOPE=(2,2,2) DISTRIB=(0.3,0.5)\n");
    Reaction& r = At(0);
    int shortened = 0;
    for (int i = 0; i < r.particleCount; ++i) {
        const FxParticle& p = *r.Particle(i);
        // The particle stores the end time of each phase, so the lengths are the differences
        // between neighbouring ends.
        const float attack = p.attackEnd;
        const float sustain = p.sustainEnd - p.attackEnd;
        const float decay = p.totalLife - p.sustainEnd;
        // Each value varies by at most 20 %; halved it lies below 1.2 x 2 / 2.
        ASSERT_GT(attack, 1.6f - 1e-4f);
        // A full phase of 2 s varies between 1.6 and 2.4 and a halved one between 0.8 and 1.2, so
        // 1.25 tells them apart. The attack is checked for every particle and is never halved.
        if (sustain < 1.25f) {
            EXPECT_LT(decay, 1.25f);
            EXPECT_LT(p.life, 3.7f);
            ++shortened;
        }
    }
    // 3000 of 10000 are expected with a spread of about 46, so these limits leave ample room.
    EXPECT_GT(shortened, 2500);
    EXPECT_LT(shortened, 3500);
}

// ---- Emitters ----

TEST_F(TrackReactionsTest, SprayNeedsSpeedAndRampsItsAlphaUpToTheRampSpeed)
{
    Loose("REACTION=SPRAY MAX=8 RAMPSPEED=16\n");
    Reaction& r = At(0);
    // A speed of 0.5 is too low for spray: no particle is taken from the pool.
    r.EmitSpray(0.0f, Vec3(), Vec3(0.5f, 0.0f, 0.0f), 1.0f, nullptr, -1);
    EXPECT_EQ(r.activeCount, 0);
    // The same seed before both calls gives both particles the same random draws. Only the speed
    // differs, and 8 is half of the ramp speed of 16, hence half the alpha.
    EffectRandom().InitFromSeed(3);
    r.EmitSpray(0.0f, Vec3(), Vec3(8.0f, 0.0f, 0.0f), 1.0f, nullptr, -1);
    EffectRandom().InitFromSeed(3);
    r.EmitSpray(0.0f, Vec3(), Vec3(16.0f, 0.0f, 0.0f), 1.0f, nullptr, -1);
    ASSERT_EQ(r.activeCount, 2);
    EXPECT_FLOAT_EQ(r.Particle(0)->alpha * 2.0f, r.Particle(1)->alpha);
    EXPECT_FLOAT_EQ(r.Particle(1)->sizeFactor, 16.0f);
}

TEST_F(TrackReactionsTest, RainFallsAtItsRateAroundTheCentre)
{
    Loose("REACTION=RAIN MAX=1000\n");
    Reaction& r = *SpecialFX::rain;
    int emitted = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // The clock is moved by hand, 600 frames at 60 a second, so the drops are counted over
        // exactly ten seconds.
        EffectClock::now = static_cast<float>(frame) / 60.0f;
        const int before = r.ringCursor;
        r.EmitRain(Vec3(0.0f, 0.0f, 0.0f), 1.0f);
        // Counts by the ring's movement, since the active count levels off. From 990 to 30 in a
        // ring of 1000 it gives (30 - 990 + 1000) % 1000 = 40. This holds because a frame emits
        // about 42 drops, far less than a full turn.
        emitted += (r.ringCursor - before + r.particleCount) % r.particleCount;
        r.Update();
        for (int i = 0; i < r.activeCount; ++i) {
            const Vec3& p = r.Active(i)->position;
            ASSERT_LT(std::sqrt(p.x * p.x + p.z * p.z), 20.0f + 2.0f * std::sqrt(2.0f) + 1e-3f); // the offsets and their jitter
        }
    }
    // 1000 x 24 / 9.5 = 2526.3 drops a second; each lives 9.5 / 24 s.
    EXPECT_NEAR(emitted / 10.0, 2526.3, 2526.3 * 0.02);
    EXPECT_NEAR(r.activeCount, 1000, 20);

    // The slot the next drop will take is given a known alpha beforehand. 200 x 0.25 would be 50
    // but 80 is expected, so the strength does not scale the alpha directly.
    r.Particle(r.ringCursor)->alpha = 200.0f;
    // Remembered now, as emitting moves the cursor on.
    const int slot = r.ringCursor;
    EffectClock::step = 1.0f / 1000.0f; // about one drop
    r.EmitRain(Vec3(), 0.25f);
    EXPECT_EQ(r.Particle(slot)->colour >> 24, 80u);
}

TEST_F(TrackReactionsTest, RainFollowsTheCameraAcrossACutWithItsJitter)
{
    Loose("REACTION=RAIN MAX=200\n");
    Reaction& r = *SpecialFX::rain;
    r.EmitRain(Vec3(), 1.0f);
    ASSERT_GT(r.activeCount, 0);
    std::vector<Vec3> before;
    // The positions are copied, because following the camera changes the particles in place.
    for (int i = 0; i < r.activeCount; ++i)
        before.push_back(r.Active(i)->position);
    // The two jitter draws the cut makes, taken from the same table position.
    EffectRandom().InitFromSeed(11);
    // The order of the draws matters: x comes first, then z. Seeding again afterwards makes
    // FollowCamera draw the same two values.
    const float jx = 2.0f * EffectRandom().NextSigned();
    const float jz = 2.0f * EffectRandom().NextSigned();
    EffectRandom().InitFromSeed(11);
    EffectClock::step = 0.0f; // the cut's own update then moves nothing
    // The cut moves the camera by 300 in x and 3 in y. Every drop must move by the same amounts,
    // with one jitter shared by all drops in x and z and none in y.
    const float from[3] = {0.0f, 1.0f, 0.0f};
    const float to[3] = {300.0f, 4.0f, 0.0f};
    r.FollowCamera(from, to);
    ASSERT_EQ(static_cast<size_t>(r.activeCount), before.size());
    for (int i = 0; i < r.activeCount; ++i) {
        const Vec3& p = r.Active(i)->position;
        EXPECT_NEAR(p.x, before[i].x + 300.0f + jx, 1e-3f);
        EXPECT_NEAR(p.y, before[i].y + 3.0f, 1e-3f);
        EXPECT_NEAR(p.z, before[i].z + jz, 1e-3f);
    }
}

TEST_F(TrackReactionsTest, SprayIsPushedOutOfTheCarsTheCollisionModeNames)
{
    Loose("REACTION=SPRAY MAX=4\n");
    Reaction& r = At(0);
    EffectSettings settings;
    settings.sphereOffset = 0.0f;
    settings.sphereRadius = 2.0f;
    // The sphere's size is handed over here, before any puff is tested against a car.
    VehicleSphere::Take(settings);
    // Two cars, none viewed; a puff stands in the middle of each.
    SpecialFX::nearbyCount = 0;
    for (float x : {0.0f, 10.0f}) {
        FxVehicle& car = SpecialFX::nearby[SpecialFX::nearbyCount];
        // The slot takes the old count and the count then goes up, so the cars get slots 0 and 1.
        car.slot = SpecialFX::nearbyCount++;
        car.centre = Vec3(x, 0.0f, 0.0f);
        // The key is the position along x and the cars are entered in rising order, as in the test
        // of the nearby window further down.
        car.key = x;
    }
    // Modes 0 and 1 leave both puffs alone, while 2 and 3 push both. Two cars are used so that a
    // mode acting on just one of them would be noticed.
    const struct {
        int32_t mode;
        bool pushed;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}}; // 1 acts on the viewed car only
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Removes the puffs of the previous mode; otherwise the count of two would fail.
        r.KillAll();
        gEffectSettings.sprayCollision = c.mode;
        for (float x : {0.0f, 10.0f}) {
            FxParticle* p = r.AllocParticle();
            p->birth = EffectClock::now;
            p->death = EffectClock::now + 10.0f;
            p->position = Vec3(x, -0.5f * r.scale.y, 0.0f); // shown at the car's centre
            // With no speed of its own, a puff can only rise by being pushed out of the sphere.
            p->velocity = Vec3();
            p->groundNormal = Vec3(0.0f, 1.0f, 0.0f);
        }
        r.Update();
        ASSERT_EQ(r.activeCount, 2);
        for (int i = 0; i < 2; ++i) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            ASSERT_TRUE(r.system->GetParticlePosition(r.Active(i)->poolIndex, &x, &y, &z));
            EXPECT_EQ(y > 0.01f, c.pushed) << "car at " << x;
        }
    }
    // Settings and car count are global, so they go back before another test uses them.
    gEffectSettings = EffectSettings{};
    SpecialFX::nearbyCount = 0;
}

TEST_F(TrackReactionsTest, AWallMarkLiesAroundItsPointFacingItsNormal)
{
    Loose("REACTION=WALLSKID MAX=4 " + kCorners + "\n");
    Reaction& r = *SpecialFX::wallSkid;
    // The normal points straight up, so the mark lies flat and all four corners keep y = 0. The
    // opacity of 0.5 becomes 0.5 x 254 = 127, the 0x7F in front of the colour.
    ASSERT_TRUE(r.PlaceWallSkid(Vec3(), Vec3(0.0f, 1.0f, 0.0f), 0.5f, 0x102030u, nullptr));
    const FxParticle& p = *r.Particle(0);
    const Vec3 expected[4] = {{0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}};
    for (int c = 0; c < 4; ++c) {
        const Vec3 at = CornerPoint(r, p, c);
        EXPECT_NEAR(at.x, expected[c].x, 1e-6f) << c;
        EXPECT_NEAR(at.y, expected[c].y, 1e-6f) << c;
        EXPECT_NEAR(at.z, expected[c].z, 1e-6f) << c;
        EXPECT_EQ(CornerColour(r, p, c), 0x7F102030u) << c;
    }
}

TEST_F(TrackReactionsTest, AWallMarkFromARecordHasAPlaceOrIsNotPlaced)
{
    Loose("REACTION=WALLSKID MAX=8 " + kCorners + "\n");
    Reaction& r = *SpecialFX::wallSkid;
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const Vec3 up(0.0f, 0.0f, 1.0f);
    // The first four rows cannot be placed: a NaN point, an infinite normal, a normal of zero
    // length and a NaN opacity. The last two are odd but usable. Records may hold any of these, so
    // the check belongs to PlaceWallSkid itself.
    const struct {
        Vec3 point, normal;
        float opacity;
        const Vec3* up;
        bool placed;
    } cases[] = {
        {Vec3(nan, 0, 0), Vec3(0, 1, 0), 1.0f, nullptr, false},
        {Vec3(), Vec3(0, inf, 0), 1.0f, nullptr, false},
        {Vec3(), Vec3(), 1.0f, nullptr, false},
        {Vec3(), Vec3(0, 1, 0), nan, nullptr, false},
        {Vec3(), Vec3(0, 0, 1), 1.0f, &up, true}, // an up along the normal takes the usual one
        {Vec3(), Vec3(1, 0, 0), 7.0f, nullptr, true},
    };
    for (const auto& c : cases) {
        const int before = r.activeCount;
        EXPECT_EQ(r.PlaceWallSkid(c.point, c.normal, c.opacity, 0xFFFFFFu, c.up), c.placed);
        // A refused mark must not take a slot either, since that could push an older mark out of
        // the ring.
        EXPECT_EQ(r.activeCount, before + (c.placed ? 1 : 0));
    }
    // The row with the up vector along the normal is the risky one: their cross product is zero,
    // and scaling it to unit length would give NaN corners.
    for (int i = 0; i < r.activeCount; ++i)
        for (int c = 0; c < 4; ++c) {
            const Vec3 at = CornerPoint(r, *r.Active(i), c);
            EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        }
    // Opacity 7 counts as fully opaque.
    EXPECT_EQ(CornerColour(r, *r.Active(1), 0) >> 24, 254u);
}

TEST_F(TrackReactionsTest, SkidMarksFollowTheWheelAndSkipJumps)
{
    ASSERT_TRUE(Read("[FEEDBACK]\nREACTION=SKID MAX=16 " + kCorners + "\nREACTION=WETSKID MAX=16 " + kCorners + "\n"));
    SpecialFX::CreateParticleSystems();
    const TerrainMaterial& road = SpecialFX::materials.at(0);
    Reaction& skid = At(0);
    Reaction& wet = At(1);
    // Holds the edge laid last for this wheel. Each call builds a segment from that edge to the
    // new point and then stores the new one.
    SkidState state;
    state.skid = 0.5f;
    state.wetSkid = 0.5f;
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const float start[3] = {0.0f, 0.0f, 0.0f};
    const float small[3] = {0.05f, 0.0f, 0.05f};
    // The stored edge stays where it was, so short steps add up until the wheel has moved far
    // enough. Moving the edge on each time would mean that a slow slide never left a mark.
    road.EmitSkidMarks(state, small, up); // 0.07 m: nothing at all
    EXPECT_EQ(state.previous.centre[0], 0.0f);
    EXPECT_EQ(skid.activeCount, 0);

    const float along[3] = {1.0f, 0.0f, 0.0f};
    road.EmitSkidMarks(state, along, up);
    // The first segment starts from nothing laid: the old colours are clear, the new set.
    ASSERT_EQ(skid.activeCount, 1);
    ASSERT_EQ(wet.activeCount, 1);
    // The same amount of 0.5 gives an alpha of 127 on the dry mark and only 32 on the wet one.
    EXPECT_EQ(CornerColour(skid, *skid.Active(0), 1), 0x7FFFFFFFu);
    EXPECT_EQ(CornerColour(wet, *wet.Active(0), 1), 0x20FFFFFFu);
    // The half width lies across the direction of travel and in the plane of the ground. For
    // travel along x with up along y it points along z, 0.15 m to each side.
    EXPECT_FLOAT_EQ(state.previous.half[0], 0.0f);
    EXPECT_FLOAT_EQ(state.previous.half[1], 0.0f);
    EXPECT_FLOAT_EQ(state.previous.half[2], 0.15f);

    // 25 m on from the last edge counts as a jump. No segment is laid, but the stored edge moves
    // along, so the next mark starts at 26 and not at 1.
    const float far[3] = {26.0f, 0.0f, 0.0f};
    road.EmitSkidMarks(state, far, up);
    EXPECT_EQ(skid.activeCount, 1);
    const float on[3] = {27.0f, 0.0f, 0.0f};
    road.EmitSkidMarks(state, on, up);
    ASSERT_EQ(skid.activeCount, 2);
    EXPECT_NEAR(CornerPoint(skid, *skid.Active(1), 0).x, 26.0f, 1e-5f);
    (void)start;

    // A replay that shows no new effects lays none.
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    // The call in mode 3 must leave the stored edge alone as well: the same point in mode 7
    // afterwards still lays the segment from 27 to 28.
    ReplayManager::SetMode(3);
    const float next[3] = {28.0f, 0.0f, 0.0f};
    road.EmitSkidMarks(state, next, up);
    EXPECT_EQ(skid.activeCount, 2);
    ReplayManager::SetMode(7);
    road.EmitSkidMarks(state, next, up);
    EXPECT_EQ(skid.activeCount, 3);
    // The replay state is global and would otherwise keep later tests in playback.
    ReplayManager::SetState(ReplayManager::kStateOff);
}

TEST_F(TrackReactionsTest, ShatteringScalesWithTheImpactAndTheDetail)
{
    // Detail 2 is chosen before the pools are made. At this level an impact of 4 throws 9 puffs of
    // smoke and 28 shards of each kind.
    gPlayerFile[pf::ParticleDetail].Set(2);
    Loose("REACTION=SHARDSMOKE MAX=400\nREACTION=SHARDS1 MAX=400\nREACTION=SHARDS2 MAX=400\n");
    SpecialFX::EmitShatter(Vec3(), Vec3(1.0f, 0.0f, 0.0f), 0.0f, 4.0f, 0x123456u);
    EXPECT_EQ(SpecialFX::shardSmoke->activeCount, 9);
    EXPECT_EQ(SpecialFX::shards1->activeCount, 28);
    EXPECT_EQ(SpecialFX::shards2->activeCount, 28);
    // The counts must not move for an impact of zero, below zero, NaN or infinity. A NaN fails
    // every ordered comparison, so a plain test for a small or large impact would let it through.
    for (float impact : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        SpecialFX::EmitShatter(Vec3(), Vec3(), 0.0f, impact, 0u);
        EXPECT_EQ(SpecialFX::shards1->activeCount, 28) << impact;
    }
}

TEST_F(TrackReactionsTest, EngineFireExhaustAndTheOwnerRule)
{
    gPlayerFile[pf::ParticleDetail].Set(3);
    Loose("REACTION=FLAMES MAX=64\nREACTION=EXHAUST MAX=64\nREACTION=WHITESMOKE MAX=64\n");
    EngineFxState engine;
    engine.flames.amount = 1.0f;
    const Vec3 velocity(40.0f, 0.0f, 0.0f);
    // The arguments include the time 10, a speed of 40 along x and the car's slot 5, which the
    // owner rule below compares with.
    SpecialFX::EmitEngineDamage(engine, 10.0f, Vec3(), velocity, 5);
    // At detail 3 a second flame fills the gap behind a fast car.
    ASSERT_EQ(SpecialFX::flames->activeCount, 2);
    const FxParticle& second = *SpecialFX::flames->Particle(1);
    // The second flame is dated 0.0125 s back. At a speed of 40 that puts it 40 x 0.0125 = 0.5
    // behind the first, apart from a jitter of up to 0.15.
    EXPECT_FLOAT_EQ(second.birth, 10.0f - 0.0125f);
    EXPECT_NEAR(second.position.x, -0.5f, 0.15f + 1e-5f);
    EXPECT_EQ(SpecialFX::whiteSmoke->activeCount, 0); // no white smoke amount

    // The owner: both settings every car, one of them the emitter's slot, neither none.
    const struct {
        bool others, own;
        int32_t owner;
    } owners[] = {{true, true, kOwnerEveryCar}, {true, false, 5}, {false, true, 5}, {false, false, -1}};
    for (const auto& o : owners) {
        gEffectSettings.collideWithCars = o.others;
        gEffectSettings.engineSmokeHitsOwnCar = o.own;
        // A fresh state has no flames, so only white smoke comes out and its newest particle shows
        // the owner.
        EngineFxState smoke;
        smoke.whiteSmoke.amount = 0.5f;
        SpecialFX::EmitEngineDamage(smoke, 20.0f, Vec3(), Vec3(), 5);
        Reaction& r = *SpecialFX::whiteSmoke;
        // The newest particle sits just before the cursor. Adding the ring size first keeps the
        // index positive: with the cursor at 0 it gives 63 of 64.
        EXPECT_EQ(r.Particle((r.ringCursor + r.particleCount - 1) % r.particleCount)->owner, o.owner);
    }

    // A standing car puffs only when 0.05 s have passed.
    ExhaustFxState exhaust = Vehicle::RearExhaust();
    exhaust.intensity = 1.0f;
    const Matrix33 level(1, 0, 0, 0, 1, 0, 0, 0, 1);
    // The wait counts from the last puff, not from the last call. 1.03 and 1.049 are too soon
    // after 1.0, but 1.06 puffs although only 0.011 s have passed since the call before it.
    for (float t : {1.0f, 1.03f, 1.049f, 1.06f})
        SpecialFX::EmitExhaust(exhaust, t, Vec3(), level, Vec3(), 5);
    EXPECT_EQ(SpecialFX::exhaust->activeCount, 2);
}

// The synthetic car in slot 0, computer-driven, moving at a velocity in its own frame
// (identity pose: the car looks along -z, so a velocity along x is all sideways and leaves
// the wheels standing, as when they are locked).
Vehicle& CarMovingAt(const std::string& folder, const Vec3& velocity)
{
    // Always uses slot 0 and leaves it computer-driven, so a test that calls this has to set the
    // controller back to none when it is done.
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    car.SetController(kControllerComputer, false);
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(folder, params, setup);
    car.SetupSimpleModel(params, setup);
    car.SetPose(Vec3(), Vec3());
    // The velocity is given last, with the model and the pose already in place. The pose is the
    // identity, so the car's frame and the world's agree.
    car.LaunchAtVelocity(velocity);
    return car;
}

TEST_F(TrackReactionsTest, TyreSmokeGrowsWithALockedWheelTheSpeedAndTheSlide)
{
    Loose("REACTION=TIRESMOKE MAX=16\n");
    Reaction& r = At(0);
    const float sideways = 0.4f;
    // Completes a unit direction, about -0.917 along z, so that 52.5 times the two parts is a
    // speed of exactly 52.5.
    const float along = -std::sqrt(1.0f - sideways * sideways);
    // o is the factor by which the puff is larger than the wheel's own base size. Rows two and
    // three share one velocity and differ only in the wheel, which still changes the factor.
    const struct {
        Vec3 velocity;
        int wheel;
        float o;
        bool strong;
    } cases[] = {
        {Vec3(10.25f, 0.0f, 0.0f), 0, 1.2f, true}, // locked: the puff's own o, a strong one
        {Vec3(52.5f * sideways, 0.0f, 52.5f * along), 0, 1.75f, false},
        {Vec3(52.5f * sideways, 0.0f, 52.5f * along), 2, 1.8f, false},
        {Vec3(0.0f, 0.0f, -2.5f), 1, 1.0f, false},
        {Vec3(0.0f, 0.0f, -1.0f), 3, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity.x << "," << c.velocity.z << " wheel " << c.wheel);
        Vehicle& car = CarMovingAt(folder_, c.velocity);
        // The base size is read from the same car that emits, so dividing by it leaves only the
        // factor under test.
        const Vehicle::WheelFxInputs in = car.GetWheelFxInputs(c.wheel);
        ASSERT_GT(in.size, 0.0f);
        // The strong puff belongs to a wheel that does not turn; the sideways launch in the first
        // row produces one.
        EXPECT_EQ(in.rotation == 0.0f, c.strong);
        r.KillAll();
        r.EmitTyreSmoke(1.0f, c.wheel, 1.0f, 0);
        ASSERT_EQ(r.activeCount, 1);
        const FxParticle& p = *r.Active(0);
        EXPECT_NEAR(p.size.x / in.size, c.o, 1e-5f);
        if (c.strong) {
            EXPECT_EQ(p.strong, 1);
            EXPECT_FLOAT_EQ(p.life, 1.2f);
        }
    }
    // Frees slot 0 again, since the vehicle slots are global.
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerNone, false);
}

// A wheel's amounts meet its surface's reactions: tyre smoke above its threshold, dust
// through its gates and, at low detail, only on every 20th dynamics tick.
TEST_F(TrackReactionsTest, WheelEffectsNeedTheirAmountsAndAtLowDetailTheirTick)
{
    // Each section becomes one surface in file order: 0 with tyre smoke, 1 with dust, and 2 with
    // no reaction at all.
    ASSERT_TRUE(Read("[FEEDBACK]\nREACTION=TIRESMOKE MAX=16\n\n[FEEDBACK]\nREACTION=DUST MAX=64\n\n[FEEDBACK]\n"));
    SpecialFX::CreateParticleSystems();
    CarMovingAt(folder_, Vec3(0.0f, 0.0f, -20.0f));
    const TerrainMaterial& road = SpecialFX::materials.at(0);
    const TerrainMaterial& grass = SpecialFX::materials.at(1);
    const TerrainMaterial& bare = SpecialFX::materials.at(2);
    Reaction& smoke = At(0);
    Reaction& dust = At(1);
    gDynMan.SetTickPhase(0);

    WheelFxState wheel;
    // The threshold lies between 0.175 and 0.18, so the two calls mark it from both sides.
    wheel.tyreSmoke = 0.175f;
    road.EmitWheelEffects(wheel, 1.0f, Vec3(), Vec3(), nullptr, 0, 0);
    EXPECT_EQ(smoke.activeCount, 0);
    wheel.tyreSmoke = 0.18f;
    road.EmitWheelEffects(wheel, 1.0f, Vec3(), Vec3(), nullptr, 0, 0);
    EXPECT_EQ(smoke.activeCount, 1);

    // Off the road onto bare ground nothing comes; onto the grass dust comes at once.
    WheelFxState onGrass;
    // The same state goes to the bare ground first and to the grass at the same moment. The first
    // call must not use up anything that would hold the dust back in the second.
    onGrass.dust = 1.0f;
    bare.EmitWheelEffects(onGrass, 2.0f, Vec3(), Vec3(), nullptr, 0, 1);
    EXPECT_EQ(dust.activeCount, 0);
    grass.EmitWheelEffects(onGrass, 2.0f, Vec3(), Vec3(), nullptr, 0, 1);
    EXPECT_EQ(dust.activeCount, 1);

    // Calls 0.2 s apart over 400 ticks, one tick each.
    const auto dustOver = [&](int detail) {
        gPlayerFile[pf::ParticleDetail].Set(detail);
        dust.KillAll();
        // A new state for each run, so the time of the last dust in one run does not delay the
        // next.
        WheelFxState w;
        w.dust = 1.0f;
        std::vector<int> ticks;
        for (int tick = 0; tick < 400; ++tick) {
            gDynMan.SetTickPhase(tick);
            // The cursor tells whether a call emitted. The active count would not do: the pool has
            // 64 particles and stops growing once it is full.
            const int before = dust.ringCursor;
            // The calls are 0.2 s apart by the effect's clock, so that only the tick decides
            // whether dust may come.
            grass.EmitWheelEffects(w, 0.2f * static_cast<float>(tick), Vec3(), Vec3(), nullptr, 0, 1);
            if (dust.ringCursor != before)
                ticks.push_back(tick);
        }
        return ticks;
    };
    const std::vector<int> low = dustOver(2);
    // The ticks 0, 20, 40 and so on up to 380 make 20 of the 400; at detail 3 every call raises
    // dust.
    ASSERT_EQ(low.size(), 20u);
    for (int tick : low)
        EXPECT_EQ(tick % 20, 0) << tick;
    EXPECT_EQ(dustOver(3).size(), 400u);
    gDynMan.SetTickPhase(0);
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerNone, false);
}

// A car's body throws up the spray of the wet surface under it, and a received car's
// damage event throws bits of its colour; neither comes in the dry, off the ground, or in a
// race that shows nothing.
TEST_F(TrackReactionsTest, BodySprayAndDebrisComeFromTheGroundAndOnlyWhenShown)
{
    ASSERT_TRUE(Read("[FEEDBACK]\nREACTION=SPRAY MAX=64\nREACTION=DUST MAX=64\n\n"
                     "[LOOSE]\nREACTION=SHARDS1 MAX=64\n"));
    SpecialFX::CreateParticleSystems();
    SpecialFX::PointSpecialKinds();
    const std::string hat = folder_ + "/plane.hat";
    testing_support::WriteWholeFile(hat, testing_support::PlaneHatBytes(50.0));
    // Body spray looks for the ground below the car, so the surface tree needs its directions, its
    // file and then its top grid, in this order.
    HatTree::FillDirections();
    ASSERT_TRUE(HatTree::LoadFile(hat.c_str()));
    HatTree::BuildTopGrid();
    CarMovingAt(folder_, Vec3(0.0f, 0.0f, -20.0f));
    Reaction& spray = At(0);
    Reaction& dust = At(1);
    ASSERT_EQ(spray.kind, kReactionSpray);

    // The first row sprays and each other row changes one thing about it. The point at x = 80 lies
    // outside the plane, which was made with size 50, and the one at y = -1 has the ground above
    // it.
    const struct {
        const char* what;
        Vec3 point;
        float wetness;
        bool showsNothing;
        int sprayed;
    } cases[] = {
        {"wet", Vec3(0.0f, 0.4f, 0.0f), 0.6f, false, 1},
        {"dry", Vec3(0.0f, 0.4f, 0.0f), 0.0f, false, 0},
        {"beyond the ground", Vec3(80.0f, 0.4f, 0.0f), 0.6f, false, 0},
        {"below the ground", Vec3(0.0f, -1.0f, 0.0f), 0.6f, false, 0},
        {"nothing shown", Vec3(0.0f, 0.4f, 0.0f), 0.6f, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the pool, so the count belongs to this row alone.
        spray.KillAll();
        gGame.SetResultsOnly(c.showsNothing);
        SpecialFX::EmitBodySpray(c.point, c.wetness, 0);
        ASSERT_EQ(spray.activeCount, c.sprayed);
        if (c.sprayed > 0) {
            // On the ground near the centre, and fainter than full spray in part-wet.
            const FxParticle& p = *spray.Active(0);
            EXPECT_NEAR(p.position.y, 0.0f, 1e-4f);
            EXPECT_LE(std::fabs(p.position.x), 0.25f + 1e-5f);
            // Wetness limits the alpha: 254 x 0.6 = 152.4 at most.
            EXPECT_LE(p.alpha, 254.0f * 0.6f + 1e-3f);
        }
        EXPECT_EQ(dust.activeCount, 0); // a body raises no dust
    }
    // A car that is not on the course sprays nothing.
    gGame.SetResultsOnly(false);
    // Point and wetness are those of the wet row, so only the slot without a car can be the reason
    // that nothing comes.
    SpecialFX::EmitBodySpray(Vec3(0.0f, 0.4f, 0.0f), 0.6f, 7);
    EXPECT_EQ(spray.activeCount, 0);

    // Debris: a shatter of one event's size in the car's colour, none when nothing shows.
    SpecialFX::EmitDebris(Vec3(1.0f, 0.5f, 0.0f), Vec3(0.0f, 0.0f, -20.0f), 3.0f, 0x00AA3311u);
    ASSERT_EQ(SpecialFX::shards1->activeCount, 24); // full detail: 24 shards an event
    EXPECT_FLOAT_EQ(SpecialFX::shards1->Active(0)->birth, 3.0f);
    gGame.SetResultsOnly(true);
    // The count staying at 24 proves the refusal, as a second event would have added as many
    // shards again.
    SpecialFX::EmitDebris(Vec3(1.0f, 0.5f, 0.0f), Vec3(), 4.0f, 0x00AA3311u);
    EXPECT_EQ(SpecialFX::shards1->activeCount, 24);
    gGame.SetResultsOnly(false);
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerNone, false);
}

// ---- Motion ----

TEST_F(TrackReactionsTest, TheEnvelopeRisesHoldsAndFalls)
{
    // No pool is needed: the envelope is worked out from the particle's own times alone.
    Reaction r;
    FxParticle p;
    p.attackEnd = 1.0f;
    p.sustainEnd = 2.0f;
    // The two inverses must agree with the phase lengths. The rise of 1 s has inverse 1, and the
    // fall of 2 s has inverse 0.5, so the alpha would reach zero at 4 s. At 3 s it is 200 x (1 - 1
    // x 0.5) = 100.
    p.inverseAttack = 1.0f;
    p.inverseDecay = 0.5f;
    p.alpha = 200.0f;
    EXPECT_FLOAT_EQ(r.EnvelopeAlpha(p, 0.5f), 100.0f);
    EXPECT_FLOAT_EQ(r.EnvelopeAlpha(p, 1.5f), 200.0f);
    EXPECT_FLOAT_EQ(r.EnvelopeAlpha(p, 3.0f), 100.0f);
}

TEST_F(TrackReactionsTest, ParticlesArePushedOutOfACarAndMeasuredAgainstItsBox)
{
    EffectSettings settings;
    settings.sphereOffset = 0.5f;
    settings.sphereRadius = 2.0f;
    VehicleSphere::Take(settings);
    // One metre from the axis, a sphere of radius 2 is the square root of 3, about 1.73, high. The
    // depth is that less 0.5, about 1.23. The puff is squashed to half its height and rises by
    // 0.25 less than the depth, from 0.5 to about 1.48.
    Vec3 p(1.0f, 0.5f, 0.0f);
    float height = 1.0f;
    const float depth = PushOutOfVehicleSphere(p, height, Vec3(0.0f, 1.0f, 0.0f), Vec3(), false);
    EXPECT_NEAR(depth, std::sqrt(3.0f) - 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(height, 0.5f);
    EXPECT_NEAR(p.y, 0.5f + std::sqrt(3.0f) - 0.75f, 1e-5f);
    // The push goes only along the given normal, so the position across it stays.
    EXPECT_FLOAT_EQ(p.x, 1.0f);

    // At 5 m the particle is clear of the sphere, and then neither its position nor its height may
    // be touched.
    Vec3 outside(5.0f, 0.5f, 0.0f);
    float h = 1.0f;
    EXPECT_EQ(PushOutOfVehicleSphere(outside, h, Vec3(0.0f, 1.0f, 0.0f), Vec3(), false), 0.0f);
    EXPECT_EQ(outside, Vec3(5.0f, 0.5f, 0.0f));
    EXPECT_EQ(h, 1.0f);

    FxVehicle car;
    car.orientation = Matrix33(1, 0, 0, 0, 1, 0, 0, 0, 1);
    car.boxMin = Vec3(-1.0f, 0.0f, -2.0f);
    car.boxMax = Vec3(1.0f, 1.2f, 2.0f);
    // The size of 3 is taken as a sphere of radius 1.5. The box side at x = 1 is 1 m away, so the
    // overlap is the root of 1.5 x 1.5 - 1 x 1, which is the root of 1.25. At x = 5 the side is 4
    // m away, beyond the radius.
    EXPECT_NEAR(VehicleSphereOverlap(Vec3(2.0f, 0.5f, 0.0f), Vec3(3.0f, 3.0f, 3.0f), car), std::sqrt(1.25f), 1e-6f);
    EXPECT_EQ(VehicleSphereOverlap(Vec3(5.0f, 0.5f, 0.0f), Vec3(3.0f, 3.0f, 3.0f), car), 0.0f);

    // A point falling through the box leaves it on the side it came from.
    Vec3 through(0.5f, 0.5f, 0.0f);
    // The point went from above the roof at 1.2 to inside the box. It is moved out sideways to the
    // face at x = 1, the one on its own half of the car.
    ClipToVehicle(Vec3(0.5f, 1.5f, 0.0f), through, car);
    EXPECT_FLOAT_EQ(through.x, 1.0f);
}

TEST_F(TrackReactionsTest, WetMarksFadeOverTheirDurationAndDryMarksGoOnlyWhenARewindPassesThem)
{
    Loose("REACTION=WETSKID MAX=4 DURATION=20 " + kCorners + "\nREACTION=SKID MAX=4 " + kCorners + "\n");
    Reaction& wet = At(0);
    Reaction& dry = At(1);
    SkidEdge a, b;
    b.centre[0] = 1.0f;
    a.colour = b.colour = 0xFFFFFFFFu;
    // No frame time passes, so only the age of the marks can change them.
    EffectClock::step = 0.0f;
    EffectClock::now = 0.0f;
    wet.EmitRibbonSegment(a, b);
    EffectClock::now = 10.0f;
    wet.Update();
    // Half of the 20 s has gone: 255 x 0.5 = 127.5, rounded to 128.
    EXPECT_EQ(CornerColour(wet, *wet.Particle(0), 1) >> 24, 128u);
    EffectClock::now = 20.01f;
    wet.Update();
    EXPECT_EQ(wet.activeCount, 0);

    EffectClock::now = 50.0f;
    dry.EmitRibbonSegment(a, b);
    EffectClock::now = 5000.0f;
    dry.Update();
    EXPECT_EQ(dry.activeCount, 1); // never expires
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    // The clock is now before the mark's birth at 50, a moment when it had not been laid yet. A
    // dry mark has no end of life, so this check is the only thing here that removes it.
    EffectClock::now = 40.0f;
    dry.Update();
    EXPECT_EQ(dry.activeCount, 0);
    ReplayManager::SetState(ReplayManager::kStateOff);
}

TEST_F(TrackReactionsTest, TheNearbyWindowHoldsTheKeysAroundAPoint)
{
    // Kept in rising order: the window is returned as a first index and a count, which can
    // describe the keys near a point only in a sorted list.
    const float keys[] = {-10.0f, -3.0f, -1.0f, 0.5f, 2.0f, 9.0f};
    SpecialFX::nearbyCount = 0;
    for (float key : keys)
        SpecialFX::nearby[SpecialFX::nearbyCount++].key = key;
    const struct {
        float key, half;
        std::vector<float> inside; // strictly between key - half and key + half
    } cases[] = {
        {0.0f, 2.5f, {-1.0f, 0.5f, 2.0f}},
        {0.0f, 0.4f, {}},
        {9.0f, 1.0f, {9.0f}},
        {-20.0f, 5.0f, {}},
        {100.0f, 5.0f, {}},
    };
    for (const auto& c : cases) {
        int first = -1;
        const int count = SpecialFX::FindVehiclesNear(c.key, c.half, first);
        // The result may hold one entry outside the window, so the loop sorts the entries into the
        // two groups. Callers of FindVehiclesNear have to check each key themselves and cannot
        // rely on the range alone.
        std::vector<float> got;
        int before = 0;
        for (int i = first; i < first + count; ++i) {
            const float k = SpecialFX::nearby[i].key;
            if (k > c.key - c.half && k < c.key + c.half)
                got.push_back(k);
            else
                ++before;
        }
        EXPECT_EQ(got, c.inside) << c.key << " " << c.half;
        EXPECT_LE(before, 1) << c.key << " " << c.half;
    }
    SpecialFX::nearbyCount = 0;
}

TEST_F(TrackReactionsTest, KillingAGroupReleasesOnlyItsFirstReaction)
{
    // The different SCALE keeps the two grooves apart; otherwise they would be merged into one
    // reaction.
    Loose("REACTION=GROOVE MAX=4\nREACTION=GROOVE MAX=4 SCALE=(2,2,2)\nREACTION=SKID MAX=4\n");
    SkidEdge a, b;
    for (auto& r : SpecialFX::reactions)
        r->EmitRibbonSegment(a, b);
    // Emitting by kind reaches only the first reaction of that kind, so the first groove now has
    // two segments and the second still one. Killing by kind follows the same rule.
    SpecialFX::EmitRibbonByKind(kReactionGroove, a, b);
    EXPECT_EQ(At(0).activeCount, 2);
    SpecialFX::KillGroupInstances(kReactionGroove);
    EXPECT_EQ(At(0).activeCount, 0);
    EXPECT_EQ(At(1).activeCount, 1);
    SpecialFX::KillAllParticles();
    for (auto& r : SpecialFX::reactions)
        EXPECT_EQ(r->activeCount, 0);
    // Checked on the engine's side too, where a particle could stay active although the reaction
    // no longer counts it.
    EXPECT_EQ(At(2).system->GetActiveCount(), 0);
}

// ---- Trees and marbles ----

// Only top-level moveable instances whose name begins with the tree prefix, in its case,
// become trees; a flat one never sways.
TEST_F(TrackReactionsTest, TheSessionFindsItsTreesByNameAndFlagAndAFlatOneStandsStill)
{
    using testing_support::AddBoxInstance;
    cubeInstance* tree = AddBoxInstance(*scene_, "LPTREE01", true, false, 0.0f, 0.0f, 0.0f, 2.0f);
    cubeInstance* flat = nullptr;
    scene_->CreateEmptyInstance(&flat, "LPTREE02", kInstanceMoveable);
    // A height of zero is what makes this tree flat. It is still found by name and flag, but it
    // has no vertex that could sway.
    const float thin[3] = {2.0f, 0.0f, 2.0f};
    testing_support::AddBoxGeometry(flat, thin, false);
    AddBoxInstance(*scene_, "LPTREE03", false, false, 0.0f, 0.0f, 0.0f, 2.0f);  // not moveable
    AddBoxInstance(*scene_, "XLPTREE04", true, false, 0.0f, 0.0f, 0.0f, 2.0f); // prefix elsewhere
    cubeInstance* lower = AddBoxInstance(*scene_, "LPTREE05", true, false, 0.0f, 0.0f, 0.0f, 2.0f);
    // The name is changed directly on the instance, because the search has to be tested against
    // lower-case letters.
    lower->name = KovUtility::SmartString("lptree05");
    cubeInstance* child = AddBoxInstance(*scene_, "LPTREE06", true, false, 0.0f, 0.0f, 0.0f, 2.0f);
    child->parent = tree; // only for the search: the scene still owns it
    // Init reads the effects file from the track's folder, so one must be there even though this
    // test is about trees.
    std::ofstream(folder_ + SpecialFX::kTecFileName, std::ios::binary) << "[LOOSE]\nREACTION=DUST MAX=4\n";
    SpecialFX::Init();
    child->parent = nullptr;
    ASSERT_EQ(SpecialFX::trees.size(), 2u);
    EXPECT_EQ(SpecialFX::trees[0].instance, tree);
    EXPECT_EQ(SpecialFX::trees[1].instance, flat);
    EXPECT_FALSE(SpecialFX::trees[0].vertices.empty());
    EXPECT_TRUE(SpecialFX::trees[1].vertices.empty());
    // The reach of 1000 m rules out distance as the reason that the time stands still.
    SpecialFX::trees[1].Update(1.0f, Vec3(), 1000.0f);
    EXPECT_EQ(SpecialFX::trees[1].time, 0.0f);
    SpecialFX::Post();
    EXPECT_TRUE(SpecialFX::trees.empty());
}

// The sway grows with the square of the height and with the rain; the camera's distance
// decides which trees move at all.
TEST_F(TrackReactionsTest, TreesSwayMoreInTheRainAndOnlyNearTheCamera)
{
    // A tree 4 m tall: its top vertices stand 4 m above its base.
    cubeInstance* instance = testing_support::AddBoxInstance(*scene_, "LPTREE01", true, false, 0.0f, 0.0f, 0.0f, 2.0f);
    cubeGeometry* geometry = instance->geometries.GetAt(0);
    // Returns how far the top has moved sideways. Every vertex of the box rests at 2 in both x and
    // z, so whatever exceeds that is sway. It also checks that the base has not moved at all.
    const auto topOffset = [&] {
        float greatest = 0.0f;
        for (int n = 0; n < geometry->GetVertexCount(); ++n) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            geometry->GetVertexPosition(n, &x, &y, &z);
            if (y > 1.0f)
                greatest = std::max(greatest, std::hypot(std::fabs(x) - 2.0f, std::fabs(z) - 2.0f));
            else
                EXPECT_EQ(std::hypot(std::fabs(x) - 2.0f, std::fabs(z) - 2.0f), 0.0f); // the base stands
        }
        return greatest;
    };
    SwayingTree tree;
    tree.Init(instance);
    // Only the four top vertices are kept for swaying. The radius is half the diagonal of a 4 m
    // cube, the root of 4 + 4 + 4.
    ASSERT_EQ(tree.vertices.size(), 4u);
    EXPECT_NEAR(tree.radius, std::sqrt(12.0f), 1e-5f);
    // Fixed by hand, so that the two measurements differ in nothing but the rain.
    tree.amplitudeFactor = 1.0f;
    const float savedRain = Weather::rain;

    // The same phase under no rain and in full rain.
    Weather::rain = 0.0f;
    tree.Update(0.3f, Vec3(), 0.0f);
    const float dry = topOffset();
    // Puts the swing back to its start, so that both updates of 0.3 s end at the same phase and
    // their ratio shows the rain alone.
    tree.time = 0.0f;
    Weather::rain = 1.0f;
    tree.Update(0.3f, Vec3(), 0.0f);
    const float wet = topOffset();
    ASSERT_GT(dry, 0.0f);
    EXPECT_NEAR(wet / dry, 4.4f, 1e-3f);

    // Under no rain the top stays within 2 cm over a whole swing, at the largest factor.
    Weather::rain = 0.0f;
    tree.amplitudeFactor = 1.15f;
    float most = 0.0f;
    // 200 steps of 0.05 s cover ten seconds of swing. The lower limit after the loop makes sure
    // that the tree did move and did not pass by standing still.
    for (int step = 0; step < 200; ++step) {
        tree.Update(0.05f, Vec3(), 0.0f);
        most = std::max(most, topOffset());
    }
    EXPECT_LT(most, 0.02f);
    EXPECT_GT(most, 0.01f);

    // A tree beyond the distance keeps its last pose.
    const float before = tree.time;
    const float offset = topOffset();
    // The camera is 100 m away and the reach is 50 m; the tree's radius of about 3.5 m does not
    // close the gap.
    tree.Update(0.1f, Vec3(100.0f, 0.0f, 0.0f), 50.0f);
    EXPECT_EQ(tree.time, before);
    EXPECT_EQ(topOffset(), offset);
    // Rain is global and is put back for the tests that follow.
    Weather::rain = savedRain;
}

TEST_F(TrackReactionsTest, AFastCameraAnimatesOnlyTheTreesItStandsAmong)
{
    cubeInstance* near = testing_support::AddBoxInstance(*scene_, "LPTREE01", true, false, 0.0f, 0.0f, 0.0f, 2.0f);
    cubeInstance* far = testing_support::AddBoxInstance(*scene_, "LPTREE02", true, false, 10.0f, 0.0f, 0.0f, 2.0f);
    (void)near;
    (void)far;
    std::ofstream(folder_ + SpecialFX::kTecFileName, std::ios::binary) << "[LOOSE]\nREACTION=DUST MAX=4\n";
    SpecialFX::Init();
    ASSERT_EQ(SpecialFX::trees.size(), 2u);
    // Swaying is an option and is switched on here, so that Update moves the trees.
    gPlayerFile[pf::SwayingTrees].Set(1);
    kovCam::kovStaticCam camera;
    // Points at a local object, so it has to be cleared before this function ends.
    CamMan::cameraOverride = &camera;
    gVidMan.SetFrameTimeStep(0.1);
    // The reach shrinks by 4 m for each unit of speed: 430 - 4 x 107.5 = 0 and 430 - 4 x 100 = 30.
    // At 107.5 only the tree around the camera moves, while at 100 the one 10 m away does too.
    for (const float speed : {107.5f, 100.0f}) {
        SCOPED_TRACE(speed);
        for (SwayingTree& tree : SpecialFX::trees)
            tree.time = 0.0f;
        camera.position = Vec3();
        camera.velocity = Vec3(speed, 0.0f, 0.0f);
        SpecialFX::Update();
        EXPECT_GT(SpecialFX::trees[0].time, 0.0f);
        // 10 m away, beyond the tree's own 3.5 m but within 430 - 400 m.
        EXPECT_EQ(SpecialFX::trees[1].time > 0.0f, speed < 107.5f);
    }
    CamMan::cameraOverride = nullptr;
    gVidMan.SetFrameTimeStep(0.0);
    SpecialFX::Post();
}

// The marbles run through their frames in a session, hold on a private test day and
// while the game is paused.
TEST_F(TrackReactionsTest, TheMarblesRunOrHoldByTheTestDayAndThePause)
{
    // The first half has no marbles material in the scene. Init, Restart and the pause must all
    // cope with that and leave the pointer null.
    std::ofstream(folder_ + SpecialFX::kTecFileName, std::ios::binary) << "[LOOSE]\nREACTION=DUST MAX=4\n";
    // Without the material nothing changes.
    SpecialFX::Init();
    SpecialFX::Restart();
    SpecialFX::SetPaused(true);
    EXPECT_EQ(SpecialFX::marblesMaterial, nullptr);
    SpecialFX::Post();

    cubeMaterial* marbles = nullptr;
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("MARBLES", &marbles, 0, 0, nullptr), 0);
    if (!marbles->GetStage(0))
        ASSERT_EQ(marbles->AllocStages(1), 0);
    cubeMaterialStage& stage = *marbles->GetStage(0);
    // Four frames give the animation something to run through and make frame 2, set below, a valid
    // one.
    stage.frameCount = 4;
    stage.frameList = {0, 1, 2, 3};
    // The number at the end of the name decides the place in the table: MARBLES03 goes to entry 3.
    cubeInstance* instance = testing_support::AddBoxInstance(*scene_, "MARBLES03", false, false, 0.0f, 0.0f, 0.0f);
    cubeVertexGroup& group = instance->geometries.GetAt(0)->groups[0];
    // Init finds the material through the groups of the marbles instance, so it must be assigned
    // before Init runs.
    group.material = marbles;
    SpecialFX::Init();
    ASSERT_EQ(SpecialFX::marblesMaterial, marbles);
    EXPECT_EQ(SpecialFX::marbleInstances[3], instance);

    const struct {
        int testDay;
        int32_t mode;
    } restarts[] = {{0, SpecialFX::kMarblesRun}, {1, SpecialFX::kMarblesHold}};
    for (const auto& r : restarts) {
        gPlayerFile[pf::PrivateTestDay].Set(r.testDay);
        // Both values are set to something Restart would not choose, so the checks show that it
        // writes the mode and returns to the first frame on either kind of day.
        group.animationFrame = 2;
        stage.animationType = -1;
        SpecialFX::Restart();
        EXPECT_EQ(stage.animationType, r.mode) << r.testDay;
        EXPECT_FLOAT_EQ(stage.framePeriod, SpecialFX::kMarblesRate);
        EXPECT_EQ(group.animationFrame, 0) << r.testDay;
    }
    // A pause acts on the same field of the shared stage that Restart sets, so one call stops
    // every group drawn with this material.
    SpecialFX::SetPaused(true);
    EXPECT_EQ(stage.animationType, SpecialFX::kMarblesHold);
    SpecialFX::SetPaused(false);
    EXPECT_EQ(stage.animationType, SpecialFX::kMarblesRun);
    gPlayerFile[pf::PrivateTestDay].Set(0);
    SpecialFX::Post();
}

} // namespace
