// A car's sound set: its files (the channel lines, the engine ranges, the transmission and
// general keys, the shared default file and the car's own), and its playback on the null
// audio back end (the engine cross-fades, the transmission, brakes, event sounds, volume
// classes, the replay's bridging and the recorded messages).
#include <cmath>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Sound/SoundManagerFixture.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/BlowFishFile.h"
#include "Net/netcomm.h"
#include "support/AllocationCounter.h"
#include "support/SentMessages.h"

namespace vehicle_sound_test {
namespace {

using namespace tarn;
using beepSoundSystem::beepSoundMiles;
using beepSoundSystem::beepStreamTrack;

constexpr float k = kRpmToRadians;
constexpr int kChannels = VehicleSoundSet::kChannels;

class VehicleSoundTest : public sound_manager_test::SoundManagerTest {
protected:
    void SetUp() override
    {
        SoundManagerTest::SetUp();
        gRandomSource.Reset(); // r1 = r2 = 0
        gPlayerFile[pf::EngineVolume].Set(1.0f);
        gPlayerFile[pf::SoundFXVolume].Set(1.0f);
        gPlayerFile[pf::MaximumEffects].Set(64);
        gPlayerFile[pf::MasterVolume].Set(1.0f);
        Enter();
    }

    // A text file in the content folder; its name as the game spells it.
    std::string WriteText(const std::string& relative, const std::string& text)
    {
        WriteContentFile(relative, text);
        ForgetListings();
        return relative;
    }

    // The computer's car in slot n with a sound file of its own, loaded: the samples its
    // lines name are written first.
    VehicleSoundSet& LoadCar(int n, const std::string& soundFile = "")
    {
        Slot& slot = gDynMan.GetSlot(n);
        slot.GetVehicle().SetController(kControllerComputer, false);
        VehicleSoundSet& set = slot.GetVehicle().GetSounds();
        if (!soundFile.empty())
            carFile_ = soundFile;
        set.Create();
        return set;
    }

    // The sound of a channel, outside unless asked.
    static beepSoundMiles* SoundOf(const VehicleSoundSet& set, int channel, bool inside = false)
    {
        return static_cast<beepSoundMiles*>(set.GetSound(inside, channel));
    }
    // The level a sound plays at, 0 when it has no voice.
    static float Level(const VehicleSoundSet& set, int channel, bool inside = false)
    {
        const beepSoundMiles* sound = SoundOf(set, channel, inside);
        return sound && sound->GetChannel() ? sound->effectiveVolume : 0.0f;
    }

    // A set whose samples come from the text of "default.aud", every named sample
    // written as a WAV file.
    VehicleSoundSet& LoadWithDefaults(const std::string& text, int slot = 3)
    {
        WriteDefaultFile(text);
        return LoadCar(slot);
    }
    void WriteDefaultFile(const std::string& text)
    {
        for (const std::string& name : SampleNames(text))
            WriteSound(name);
        WriteText("GameData/Teams/default.aud", text);
    }
    // The sample files named by the channel lines of a text.
    static std::vector<std::string> SampleNames(const std::string& text)
    {
        std::vector<std::string> names;
        size_t at = 0;
        while ((at = text.find("VS_", at)) != std::string::npos) {
            const size_t equals = text.find('=', at);
            const size_t end = text.find_first_of(":\n", equals);
            names.push_back(text.substr(equals + 1, end - equals - 1));
            at = equals;
        }
        return names;
    }

    std::string carFile_;
};

// Every channel of a set from one file: channel lines, one per key, outside.
std::string AllChannels()
{
    static const char* const kKeys[] = {
        "COAST_ENGINE_1", "COAST_ENGINE_2", "COAST_ENGINE_3", "COAST_ENGINE_4", "COAST_ENGINE_5",
        "POWER_ENGINE_1", "POWER_ENGINE_2", "POWER_ENGINE_3", "POWER_ENGINE_4", "POWER_ENGINE_5",
        "FREE_ENGINE_1", "FREE_ENGINE_2", "FREE_ENGINE_3", "FREE_ENGINE_4", "FREE_ENGINE_5",
        "COAST_TRANNY_1", "COAST_TRANNY_2", "POWER_TRANNY_1", "POWER_TRANNY_2", "WIND_NOISE", "BRAKES_LOW",
        "BRAKES_HIGH", "RAIN_NOISE", "ROADNOISE_DRY", "ROADNOISE_WET", "ROADNOISE_GRASS", "ROADNOISE_DIRT",
        "ROADNOISE_GRAVEL", "ROADNOISE_RUMBLESTRIP", "SHIFT_UP_1", "SHIFT_UP_2", "SHIFT_UP_3", "SHIFT_DOWN_1",
        "SHIFT_DOWN_2", "SHIFT_DOWN_3", "BACKFIRE_1", "BACKFIRE_2", "BACKFIRE_3", "SPLUTTER", "TIRE_SCRUB",
        "SKID_DRY", "SKID_WET", "SKID_GRASS", "SKID_DIRT", "SKID_GRAVEL", "SCRAPING", "HIT_WALL_1", "HIT_WALL_2",
        "HIT_WALL_3", "HIT_WALL_4", "HIT_WALL_5", "HIT_OTHERCAR_1", "HIT_OTHERCAR_2", "HIT_OTHERCAR_3",
        "HIT_OTHERCAR_4", "HIT_OTHERCAR_5", "HIT_CONE", "ENGINE_STARTER", "ENGINE_STARTING",
        "SPEED_LIMITER_TOGGLE", "LAUNCH_CONTROL_TOGGLE", "ON_FIRE", "HORN", "TRACTION_CONTROL", "DUSTCLOUD",
        "SPRAYCLOUD", "STONECHIP_BODY", "STONECHIP_WINDOW", "STONECHIP_WINDOWCRACK", "REVLIMIT_MAX_1",
        "REVLIMIT_MAX_2", "REVLIMIT_MAX_3", "SPEEDLIMIT_MAX"};
    std::string text;
    for (int c = 0; c < kChannels; ++c)
        text += std::string("VS_OUTSIDE_") + kKeys[c] + "=c" + std::to_string(c) + ".wav\n";
    return text;
}

// ================================ Files ================================

TEST_F(VehicleSoundTest, ChannelLinesNameTheSampleUnderTheSoundFolderWithItsVolume)
{
    const std::string longName(600, 'x');
    const std::string file = WriteText("car.aud", "VS_INSIDE_HORN=horn.wav:V=0.5\n"
                                                  "vs_outside_engine_3=e3.wav:V=0.25\n"
                                                  "VS_OUTSIDE_COAST_ENGINE_1=\n"
                                                  "VS_OUTSIDE_WIND_NOISE=" + longName + "\n"
                                                  "VS_OUTSIDE_HORN=h.wav:V=nan\n"
                                                  "VS_INSIDE_NOSUCHKEY=x.wav\n");
    VehicleSoundSet set;
    std::vector<beepStreamTrack> inside(kChannels), outside(kChannels);
    ASSERT_EQ(set.ReadFile(file.c_str(), inside.data(), outside.data()), 0);
    EXPECT_STREQ(inside[62].name.CStr(), "GAMEDATA\\SOUNDS\\HORN.WAV");
    EXPECT_FLOAT_EQ(inside[62].volume, 0.5f);
    // The older power keys keep their suffix in the name.
    EXPECT_STREQ(outside[7].name.CStr(), "GAMEDATA\\SOUNDS\\E3.WAV:V=0.25");
    EXPECT_FLOAT_EQ(outside[7].volume, 1.0f);
    EXPECT_STREQ(outside[0].name.CStr(), "");
    // A line longer than the parser's holds its first 511 bytes; the rest is no line.
    const std::string wind = outside[19].name.CStr();
    EXPECT_EQ(wind.rfind("GAMEDATA\\SOUNDS\\XXX", 0), 0u);
    EXPECT_LT(wind.size(), 512u);
    EXPECT_STREQ(outside[62].name.CStr(), "GAMEDATA\\SOUNDS\\H.WAV");
    EXPECT_FLOAT_EQ(outside[62].volume, 1.0f);
    for (int c = 0; c < kChannels; ++c) {
        if (c != 62 && c != 7 && c != 19) {
            EXPECT_STREQ(outside[c].name.CStr(), "") << c;
        }
    }

    EXPECT_EQ(set.ReadFile("missing.aud", inside.data(), outside.data()), 1);
}

TEST_F(VehicleSoundTest, GeneralAndTransmissionKeysKeepTheirValuesWhenRefused)
{
    const std::string file = WriteText("keys.aud", "EngineLoadBlendInside=(0.3, 0.3)\n"
                                                   "EngineLoadBlendOutside=(0.1, 0.5)\n"
                                                   "BrakeBlendSpeeds=(18, 21)\n"
                                                   "BrakeFadeSpeeds=(30, 24)\n"
                                                   "BrakePressure=0.25\n"
                                                   "RevLimitLength=nan\n"
                                                   "SplutterAmount=0.5 BackfireAmount=inf\n"
                                                   "TrannyCoastBlendRPMInside=(1000, 3000)\n"
                                                   "TrannyPowerBlendRPMInside=(3000, 3000)\n"
                                                   "TrannyCoast1RPMTorqueOutside=(6000, 200)\n"
                                                   "TrannyPower2RPMTorqueOutside=(0, 200)\n"
                                                   "TrannyPower1RPMTorqueOutside=(6000, -1)\n"
                                                   "TrannyInitialRampRPM=0.5\n");
    VehicleSoundSet set;
    std::vector<beepStreamTrack> inside(kChannels), outside(kChannels);
    ASSERT_EQ(set.ReadFile(file.c_str(), inside.data(), outside.data()), 0);
    EXPECT_FLOAT_EQ(set.insideSet.loadBlendLow, 0.3f);
    EXPECT_FLOAT_EQ(set.insideSet.loadBlendHigh, 0.301f);
    EXPECT_NEAR(set.insideSet.loadBlendInverse, 1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(set.outsideSet.loadBlendInverse, 2.5f);
    EXPECT_FLOAT_EQ(set.brakeBlendLow, 60.0f);
    EXPECT_FLOAT_EQ(set.brakeBlendHigh, 70.0f);
    EXPECT_NEAR(set.brakeBlendInverse, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(set.brakeFadeLow, 120.0f); // a fade whose ends are reversed is refused
    EXPECT_FLOAT_EQ(set.brakePressureFactor, 4.0f);
    EXPECT_FLOAT_EQ(set.revLimitLength, 0.0f);
    EXPECT_FLOAT_EQ(set.splutterAmount, 0.5f);
    EXPECT_FLOAT_EQ(set.backfireAmount, 0.0f);
    EXPECT_FLOAT_EQ(set.insideSet.trannyBlendLow[0], 1000.0f * k);
    EXPECT_FLOAT_EQ(set.insideSet.trannyBlendInverse[0], 1.0f / (2000.0f * k));
    EXPECT_FLOAT_EQ(set.insideSet.trannyBlendHigh[1], 8192.0f * k); // no width: refused
    EXPECT_FLOAT_EQ(set.outsideSet.trannyPitch[0], 1.0f / (6000.0f * k));
    EXPECT_FLOAT_EQ(set.outsideSet.trannyVolume[0], 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(set.outsideSet.trannyPitch[3], 1.0f / (8192.0f * k));
    EXPECT_FLOAT_EQ(set.outsideSet.trannyVolume[2], 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(set.transmissionVolumeScale, 1.0f / k); // the ramp is at least 1

    // Reversed brake blend speeds change nothing.
    const std::string reversed = WriteText("reversed.aud", "BrakeBlendSpeeds=(21, 18)\nBrakePressure=0\n");
    VehicleSoundSet other;
    other.ReadFile(reversed.c_str(), inside.data(), outside.data());
    EXPECT_FLOAT_EQ(other.brakeBlendLow, 60.0f);
    EXPECT_FLOAT_EQ(other.brakeBlendHigh, 70.0f);
    EXPECT_FLOAT_EQ(other.brakePressureFactor, 8.0f);
}

TEST_F(VehicleSoundTest, EngineRangeHeadersFillTheirGroupsFromOneBlock)
{
    const std::string file = WriteText("rpm.aud", "EngineRPM=1\n{\nMinimumRPM=2000\nMaximumRPM=5000\n"
                                                  "NaturalRPM=6000\n}\n"
                                                  "EngineRPMCoastInside=0\n{\nMinimumRPM=100\nNaturalRPM=0\n}\n"
                                                  "EngineRPM=5\n{\nMinimumRPM=7777\n}\n"
                                                  "EngineRPMNoSuchGroup=2\n{\nMaximumRPM=9999\n}\n");
    VehicleSoundSet set;
    std::vector<beepStreamTrack> inside(kChannels), outside(kChannels);
    ASSERT_EQ(set.ReadFile(file.c_str(), inside.data(), outside.data()), 0);
    for (const EngineSoundSet* engine : {&set.insideSet, &set.outsideSet}) {
        for (const EngineSoundGroup& group : engine->groups) {
            EXPECT_FLOAT_EQ(group.entries[1].minimumSpeed, 2000.0f * k);
            EXPECT_FLOAT_EQ(group.entries[1].maximumSpeed, 5000.0f * k);
            // Pitch 1 at 6000 rev/min.
            EXPECT_FLOAT_EQ(6000.0f * k * group.entries[1].pitchFactor, 1.0f);
            for (int i : {2, 3, 4})
                EXPECT_EQ(group.entries[i].minimumSpeed, 0.0f) << i;
            EXPECT_EQ(group.entries[2].maximumSpeed, 0.0f);
        }
    }
    EXPECT_FLOAT_EQ(set.insideSet.groups[EngineSoundSet::kCoast].entries[0].minimumSpeed, 100.0f * k);
    EXPECT_EQ(set.insideSet.groups[EngineSoundSet::kCoast].entries[0].pitchFactor, 0.0f);
    EXPECT_EQ(set.insideSet.groups[EngineSoundSet::kPower].entries[0].minimumSpeed, 0.0f);
    EXPECT_EQ(set.outsideSet.groups[EngineSoundSet::kCoast].entries[0].minimumSpeed, 0.0f);
}

TEST_F(VehicleSoundTest, PreparedGroupsCountTheirSamplesAndCrossFadeTheOverlaps)
{
    VehicleSoundSet& set = LoadWithDefaults("VS_OUTSIDE_POWER_ENGINE_1=p1.wav\nVS_OUTSIDE_POWER_ENGINE_2=p2.wav\n"
                                            "VS_OUTSIDE_POWER_ENGINE_3=p3.wav\nVS_OUTSIDE_POWER_ENGINE_5=p5.wav\n"
                                            "EngineRPMPowerOutside=0\n{\nMinimumRPM=800\nMaximumRPM=4000\n}\n"
                                            "EngineRPMPowerOutside=1\n{\nMinimumRPM=3500\nMaximumRPM=6500\n}\n"
                                            "EngineRPMPowerOutside=2\n{\nMinimumRPM=6000\nMaximumRPM=9000\n}\n");
    const EngineSoundGroup& power = set.outsideSet.groups[EngineSoundSet::kPower];
    EXPECT_EQ(power.count, 3); // the fifth sample follows a gap
    EXPECT_NEAR(power.entries[1].crossFade, 1.0f / (500.0f * k), 1e-4f);
    EXPECT_NEAR(power.entries[2].crossFade, 1.0f / (500.0f * k), 1e-4f);
    EXPECT_EQ(set.insideSet.groups[EngineSoundSet::kPower].count, 0);
}

TEST_F(VehicleSoundTest, TheDefaultFileIsReadOnceOnceFoundAndTheCarFileOverridesItsEntries)
{
    // Missing: tried again for the next car.
    VehicleSoundSet& first = LoadCar(1);
    EXPECT_EQ(first.GetSound(false, 62), nullptr);
    WriteDefaultFile("VS_OUTSIDE_HORN=horn.wav\nVS_OUTSIDE_ON_FIRE=fire.wav\nOtherRange=30\n");
    VehicleSoundSet& second = LoadCar(2);
    ASSERT_NE(SoundOf(second, 62), nullptr);
    EXPECT_TRUE(SoundOf(second, 62)->IsLoaded());
    // The roll-off groups changed for every car made afterwards: the horn is an engine
    // sound, the fire another.
    EXPECT_FLOAT_EQ(SoundOf(second, 62)->rolloffScale, 1.0f / 75.0f);
    EXPECT_FLOAT_EQ(SoundOf(second, 61)->rolloffScale, 1.0f / 30.0f);
    // Read once: a changed file is not read again in this run.
    WriteDefaultFile("VS_OUTSIDE_WIND_NOISE=wind.wav\n");
    VehicleSoundSet& third = LoadCar(3);
    EXPECT_NE(third.GetSound(false, 62), nullptr);
    EXPECT_EQ(third.GetSound(false, 19), nullptr);

    // The car's own file replaces what it names; a missing sample keeps a sound that
    // never plays.
    std::vector<beepStreamTrack> inside(kChannels), outside(kChannels);
    outside[62].name.Assign("GAMEDATA\\SOUNDS\\HORN.WAV");
    outside[61].name.Assign("GAMEDATA\\SOUNDS\\FIRE.WAV");
    const std::string car = WriteText("mycar.aud", "VS_OUTSIDE_HORN=other.wav\n");
    third.ReadFile(car.c_str(), inside.data(), outside.data());
    EXPECT_STREQ(outside[62].name.CStr(), "GAMEDATA\\SOUNDS\\OTHER.WAV");
    EXPECT_STREQ(outside[61].name.CStr(), "GAMEDATA\\SOUNDS\\FIRE.WAV");
}

TEST_F(VehicleSoundTest, AServerNodeHasTheArraysAndNoSounds)
{
    WriteDefaultFile("VS_OUTSIDE_HORN=horn.wav\nVS_OUTSIDE_ON_FIRE=none.wav\n");
    std::filesystem::remove(std::filesystem::path(ContentDir()) / "GameData/Sounds/none.wav");
    ForgetListings();
    NetComm::SetMode(kNetDedicatedHost);
    VehicleSoundSet& server = LoadCar(1);
    EXPECT_TRUE(server.outsideSet.HasSounds());
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ(server.GetSound(false, c), nullptr) << c;
    NetComm::SetMode(kNetOff);
    VehicleSoundSet& client = LoadCar(2);
    ASSERT_NE(SoundOf(client, 61), nullptr);
    EXPECT_FALSE(SoundOf(client, 61)->IsLoaded());
    EXPECT_EQ(client.GetSound(false, 19), nullptr);
    client.PlaySample(61, 2, 1.0f, 1.0f);
    client.Update();
    EXPECT_EQ(SoundOf(client, 61)->GetChannel(), nullptr);
}

// ================================ Playback ================================

// Engine samples: one free sample over the whole range, two overlapping power samples,
// one coast sample.
const char* const kEngineFile = "VS_OUTSIDE_FREE_ENGINE_1=free.wav\n"
                                "VS_OUTSIDE_POWER_ENGINE_1=p1.wav\nVS_OUTSIDE_POWER_ENGINE_2=p2.wav\n"
                                "VS_OUTSIDE_COAST_ENGINE_1=coast.wav\n"
                                "EngineRPMFree=0\n{\nMinimumRPM=0\nMaximumRPM=20000\nNaturalRPM=6000\n}\n"
                                "EngineRPMCoast=0\n{\nMinimumRPM=0\nMaximumRPM=20000\n}\n"
                                "EngineRPMPower=0\n{\nMinimumRPM=800\nMaximumRPM=4000\n}\n"
                                "EngineRPMPower=1\n{\nMinimumRPM=3500\nMaximumRPM=6500\n}\n";

TEST_F(VehicleSoundTest, TheEngineVolumeFollowsLoadAndRevsAndTheSamplesCrossFade)
{
    VehicleSoundSet& set = LoadWithDefaults(kEngineFile);
    set.volumeRatio = 1.0f;
    set.SetEngineSpeedRange(8000.0f * k, 1000.0f * k);
    struct Case {
        float rpm, load;
        float expected; // the free sample's level
    } cases[] = {
        {8000.0f, 1.0f, 1.0f},   // full load at the top: 0.4 + 0.35 + 0.25
        {1000.0f, 0.0f, 0.35f},  // idle without load
        {4500.0f, 0.5f, 0.675f}, // 0.2 + 0.35 + 0.125
        {0.0f, 1.0f, 0.0f},      // a stopped engine is silent
    };
    for (const Case& c : cases) {
        set.poseEngineSpeed = c.rpm * k;
        set.poseThrottle = c.load;
        set.Update();
        EXPECT_NEAR(Level(set, 10), c.expected, 1e-5f) << c.rpm;
    }
    set.poseEngineSpeed = 6000.0f * k;
    set.Update();
    EXPECT_NEAR(SoundOf(set, 10)->pitch, 1.0f, 1e-5f); // natural speed
    EXPECT_EQ(SoundOf(set, 10)->GetChannel()->priority, 2);

    // Power samples at 3750 rev/min: both at half of U.
    set.outsideSet.powerMode = 1;
    set.poseEngineSpeed = 3750.0f * k;
    set.poseThrottle = 1.0f;
    set.Update();
    const float u = Level(set, 5) + Level(set, 6);
    EXPECT_GT(u, 0.0f);
    EXPECT_NEAR(Level(set, 5), u / 2.0f, 1e-5f);
    EXPECT_EQ(Level(set, 10), 0.0f);

    // Load blend (0.1, 0.3) at load 0.2: coast and power each at V/2.
    set.outsideSet.loadBlendLow = 0.1f;
    set.outsideSet.loadBlendHigh = 0.3f;
    set.outsideSet.loadBlendInverse = 5.0f;
    set.poseEngineSpeed = 3000.0f * k;
    set.poseThrottle = 0.2f;
    set.Update();
    EXPECT_GT(Level(set, 0), 0.0f);
    EXPECT_NEAR(Level(set, 0), Level(set, 5), 1e-5f);
}

TEST_F(VehicleSoundTest, EventSoundsAndRequestsFollowTheirRules)
{
    VehicleSoundSet& set = LoadWithDefaults(AllChannels());
    Slot& slot = *set.owner;
    set.volumeRatio = 0.5f;

    // A shift at load 0.5 with both random values 0.
    OutgoingMessages().Clear();
    set.poseThrottle = 0.5f;
    set.PlayShiftUp();
    int shift = -1;
    for (int c = 29; c <= 31; ++c)
        if (set.requests[c].pending)
            shift = c;
    ASSERT_NE(shift, -1);
    EXPECT_FLOAT_EQ(set.requests[shift].volume, 0.5f * 0.6f);
    EXPECT_FLOAT_EQ(set.requests[shift].pitch, 1.125f);
    EXPECT_EQ(set.requests[shift].priority, 1);
    const std::vector<NetMessage> sent = testing_support::OutgoingOf(kFamilySoundEvent, 0);
    ASSERT_EQ(sent.size(), 1u);
    const VehicleSoundMessage message = VehicleSoundMessage::Unpack(sent[0].Payload());
    EXPECT_EQ(message.channel, shift);
    EXPECT_EQ(message.mode, 1);
    EXPECT_NEAR(message.volume, 0.6f, 1.0f / 31.0f);

    // The player's car: one step more urgent, at most 3.
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    set.PlaySample(62, 3, 1.0f, 1.0f);
    EXPECT_EQ(set.requests[62].priority, 3);
    set.PlaySample(62, 0, 1.0f, 1.0f);
    EXPECT_EQ(set.requests[62].priority, 1);
    slot.GetVehicle().SetController(kControllerComputer, false);

    // Channels from outside the table are ignored.
    const float before = set.requests[72].volume;
    for (int channel : {73, -1, 1000}) {
        set.PlaySample(channel, 1, 1.0f, 1.0f);
        const float point[3] = {};
        set.PlaySampleAt(channel, 1, 1.0f, 1.0f, point);
        EXPECT_EQ(set.GetChannelVolume(channel), 0.0f);
    }
    EXPECT_EQ(set.requests[72].volume, before);

    // Brakes with the defaults: e = atan(8 b) / (pi / 2).
    const float e = std::atan(8.0f * 0.5f) / (3.14159265f / 2.0f);
    set.PlayBrakes(65.0f, 0.5f);
    EXPECT_NEAR(set.GetChannelVolume(20), 0.5f * e / 2.0f, 1e-5f);
    EXPECT_NEAR(set.GetChannelVolume(21), 0.5f * e / 2.0f, 1e-5f);
    set.Silence();
    set.PlayBrakes(150.0f, 0.5f);
    EXPECT_EQ(set.GetChannelVolume(20), 0.0f);
    EXPECT_EQ(set.GetChannelVolume(21), 0.0f);

    // The rev limiter: once per length x scale of session time.
    OutgoingMessages().Clear();
    set.revLimitLength = 0.5f;
    gVidMan.ResetClock(10.0);
    set.PlayRevLimit(2.0f);
    EXPECT_TRUE(set.requests[69].pending || set.requests[70].pending || set.requests[71].pending);
    set.Silence();
    gVidMan.ResetClock(10.9);
    set.PlayRevLimit(2.0f);
    EXPECT_EQ(set.GetChannelVolume(69) + set.GetChannelVolume(70) + set.GetChannelVolume(71), 0.0f);
    gVidMan.ResetClock(11.1);
    set.PlayRevLimit(2.0f);
    EXPECT_GT(set.GetChannelVolume(69) + set.GetChannelVolume(70) + set.GetChannelVolume(71), 0.0f);
    const std::vector<NetMessage> limits = testing_support::OutgoingOf(kFamilySoundEvent, 0);
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_NEAR(VehicleSoundMessage::Unpack(limits[0].Payload()).volume, 1.0f, 1e-6f);
    EXPECT_NEAR(VehicleSoundMessage::Unpack(limits[0].Payload()).pitch, 1.0f, 0.01f);

    // A new session starts its clock at 0: the limiter sounds at once, not only once the
    // clock has passed its last sound in the session before; and a set made for a session
    // sounds at the session's very start.
    const auto limiterSounds = [&set] {
        return set.GetChannelVolume(69) + set.GetChannelVolume(70) + set.GetChannelVolume(71) > 0.0f;
    };
    set.Silence();
    gVidMan.ResetClock(0.3);
    set.PlayRevLimit(2.0f);
    EXPECT_TRUE(limiterSounds());
    set.Silence();
    gVidMan.ResetClock(0.6); // and then once per length x scale again
    set.PlayRevLimit(2.0f);
    EXPECT_FALSE(limiterSounds());
    set.Reset();
    set.revLimitLength = 0.5f;
    gVidMan.ResetClock(0.0);
    set.PlayRevLimit(2.0f);
    EXPECT_TRUE(limiterSounds());

    // The starter records only while the enhanced replay records.
    OutgoingMessages().Clear();
    set.PlayEngineStarter();
    EXPECT_TRUE(set.requests[57].pending);
    EXPECT_TRUE(testing_support::OutgoingOf(kFamilySoundEvent, 0).empty());
    gGame.SetFeatureEnabled("ENHANCEDREPLAY", true);
    gPlayerFile[pf::ReplayQuality].Set(4);
    set.PlayEngineStarting();
    EXPECT_TRUE(set.requests[58].pending);
    EXPECT_EQ(testing_support::OutgoingOf(kFamilySoundEvent, 0).size(), 1u);
}

TEST_F(VehicleSoundTest, UpdatePlaysRequestsForAFrameAndLoopsOnlyWhileAskedFor)
{
    VehicleSoundSet& set = LoadWithDefaults(AllChannels());
    set.volumeRatio = 1.0f;
    gPlayerFile[pf::EngineVolume].Set(0.5f);
    gPlayerFile[pf::SoundFXVolume].Set(0.25f);

    // A horn for one frame.
    set.PlaySample(62, 1, 1.0f, 1.0f);
    set.Update();
    EXPECT_NE(SoundOf(set, 62)->GetChannel(), nullptr);
    set.Update();
    EXPECT_EQ(SoundOf(set, 62)->GetChannel(), nullptr);
    EXPECT_EQ(set.processing[62], 0);

    // The volume class of each channel.
    struct Case {
        int channel;
        float factor;
    } cases[] = {{15, 0.5f}, {30, 0.5f}, {57, 0.5f}, {70, 0.5f}, {23, 1.0f}, {40, 1.0f}, {19, 0.25f}, {62, 0.25f}};
    for (const Case& c : cases) {
        set.PlaySample(c.channel, 1, 1.0f, 1.0f);
        set.Update();
        EXPECT_NEAR(SoundOf(set, c.channel)->effectiveVolume, c.factor, 1e-6f) << c.channel;
    }
    // Traction control is heard with the engine: request x V x "Traction Control".
    set.SetEngineSpeedRange(8000.0f * k, 1000.0f * k);
    set.poseEngineSpeed = 1000.0f * k;
    set.poseThrottle = 0.0f;
    gPlayerFile[pf::TractionControl].Set(2.0f);
    set.PlaySample(63, 1, 1.0f, 1.0f);
    set.Update();
    EXPECT_NEAR(SoundOf(set, 63)->effectiveVolume, 0.35f * 0.5f * 2.0f * 0.5f, 1e-5f);

    // The transmission: a positive torque plays the coast pair, a negative one the power
    // pair, between the blend speeds both of the pair.
    for (float torque : {500.0f, -500.0f}) {
        set.transmissionSpeed = 6144.0f * k; // halfway through the default blend
        set.transmissionTorque = torque;
        set.Update();
        EXPECT_EQ(set.transmissionSpeed, 0.0f);
        const int first = torque > 0.0f ? 15 : 17;
        const int other = torque > 0.0f ? 17 : 15;
        EXPECT_NE(SoundOf(set, first)->GetChannel(), nullptr) << torque;
        EXPECT_NE(SoundOf(set, first + 1)->GetChannel(), nullptr) << torque;
        EXPECT_EQ(SoundOf(set, other)->GetChannel(), nullptr) << torque;
        EXPECT_NEAR(SoundOf(set, first)->pitch, 6144.0f / 8192.0f, 1e-4f);
    }

    // The other view's set is silenced before it takes over.
    set.PlaySample(62, 1, 1.0f, 1.0f);
    set.Update();
    set.PlaySample(62, 1, 1.0f, 1.0f);
    set.SetInsideView(true);
    EXPECT_EQ(SoundOf(set, 62)->GetChannel(), nullptr);
    EXPECT_FALSE(set.requests[62].pending);
    EXPECT_TRUE(set.insideView);
}

TEST_F(VehicleSoundTest, ReplayPlaybackBridgesContinuousSoundsAndOpponentsPlayQuieter)
{
    VehicleSoundSet& set = LoadWithDefaults(AllChannels());
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    gVidMan.SetInputTimeStep(0.1);
    set.PlaySample(40, 1, 1.0f, 1.0f);
    set.PlaySample(62, 1, 1.0f, 1.0f);
    set.Update();
    EXPECT_TRUE(set.requests[40].pending); // age 0.1
    EXPECT_FALSE(set.requests[62].pending);
    set.Update();
    set.Update();
    EXPECT_TRUE(set.requests[40].pending); // age 0.3, played once more
    set.Update();
    EXPECT_FALSE(set.requests[40].pending);
    ReplayManager::SetState(ReplayManager::kStateOff);

    // With "Other Volume Ratio" 0.5 a hill-climb opponent plays at 0.25.
    gPlayerFile[pf::OtherVolumeRatio].Set(0.5f);
    HillClimbStart::SetEnabled(true);
    VehicleSoundSet& opponent = LoadCar(4);
    EXPECT_FLOAT_EQ(opponent.volumeRatio, 0.25f);
    EXPECT_EQ(opponent.priority, 2);
    opponent.PlaySample(62, 1, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(opponent.GetChannelVolume(62), 0.25f);
    HillClimbStart::SetEnabled(false);
}

TEST_F(VehicleSoundTest, AFrameOfAHundredAndFourCarsAllocatesNothing)
{
    WriteDefaultFile(AllChannels() + kEngineFile);
    for (int i = 0; i < 104; ++i) {
        VehicleSoundSet& set = LoadCar(i);
        set.SetEngineSpeedRange(8000.0f * k, 1000.0f * k);
        set.poseEngineSpeed = 3000.0f * k;
        set.poseThrottle = 0.5f;
    }
    // The first frame takes the mixer's voices; the frames after it are what a race runs.
    long before = 0;
    for (int frame = 0; frame < 4; ++frame) {
        if (frame == 1)
            before = testing_support::HeapAllocations();
        for (int i = 0; i < 104; ++i) {
            VehicleSoundSet& set = gDynMan.GetSlot(i).GetVehicle().GetSounds();
            set.PlaySample(62, 1, 1.0f, 1.0f);
            set.PlayBrakes(65.0f, 0.5f);
            set.transmissionSpeed = 5000.0f * k;
            set.transmissionTorque = 100.0f;
            set.dustAmount = 1.0f;
            set.Update();
        }
    }
    EXPECT_EQ(testing_support::HeapAllocations(), before);
}

} // namespace
} // namespace vehicle_sound_test
