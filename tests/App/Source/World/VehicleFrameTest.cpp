// The car's per-frame refresh: the graphics and sound-set values each kind of car hands on,
// the merged wheel sounds, and the track marks and surface sounds under the drawn wheels.
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "support/ProgramState.h"
#include "support/SentMessages.h"
#include "support/SimpleCar.h"
#include "support/SoundRequests.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Turns the scrub's peak and the brakes' arctangent into expected numbers below, so the figures
// stay in the same formula shape as the sounds they check.
constexpr float kPi = std::numbers::pi_v<float>;

// Shared ground for all the tests: three materials and one triangle of each, which a test hands to
// the wheels through groundNode. The wheels keep bare pointers to these members, so the triangles
// must live as long as the car is being updated.
class VehicleFrameTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first here and last in TearDown, so the resets between always run
        // inside a working program state.
        ProgramTest::SetUp();
        HDVehicle::Reset();
        HatTree::Reset();
        // Entry 0 is the channel a rolling wheel asks for and entry 1 the one a sliding wheel asks
        // for. Road and grass use four different numbers, so the channel alone tells which surface
        // was heard.
        road_.soundKinds[0] = 23;
        road_.soundKinds[1] = 40;
        grass_.soundKinds[0] = 25;
        grass_.soundKinds[1] = 41;
        roadTriangle_.material = &road_;
        grassTriangle_.material = &grass_;
        silentTriangle_.material = &silent_;
    }

    void TearDown() override
    {
        // Monitor, controls, weather and the detailed model are program-wide, not part of a car.
        // Left as a test set them, they would change the headlights, wipers or rain of the next
        // one.
        Options::SetMonitorOpen(false);
        HWInput::GetControl(pf::kCtlHeadlights).digitalValue = 0;
        HWInput::GetControl(pf::kCtlWipers).digitalValue = 0;
        Weather::Reset();
        HatTree::Reset();
        SpecialFX::Reset();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // The test car on a slot, driven by controller, its wheels 0.8 m out, 1.3 m fore and
    // aft and 0.2 m down, on the road and rolling freely.
    Vehicle& SetUpCar(int32_t controller, int slot = 0)
    {
        // The car lives in its slot, so a second call for the same slot returns the same object
        // set up again. A reference kept from an earlier call then shows the new car's state.
        Vehicle& car = gDynMan.GetSlot(slot).GetVehicle();
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car.SetupSimpleModel(params, setup);
        car.SetController(controller, false);
        for (int w = 0; w < 4; ++w) {
            SimpleWheel& wheel = car.GetWheel(w);
            // Even wheels sit at +0.8 and odd ones at -0.8; wheels 0 and 1 are the front pair at z
            // -1.3, wheels 2 and 3 the rear pair at +1.3.
            wheel.localPosition = Vec3((w & 1) ? -0.8f : 0.8f, -0.2f, w < 2 ? -1.3f : 1.3f);
            wheel.groundNode = &roadTriangle_;
            // Full grip with no friction gives neither a slide nor a rolling sound. A test
            // therefore changes only the wheels it wants to hear, and the others stay silent.
            wheel.slipScale = 1.0f;
            wheel.frictionLimit = 0.0f;
            wheel.contactValue = 0.0f;
            wheel.spinSpeed = 0.0f;
            // Only an attached tyre takes its pose from the model; the tests of detached wheels
            // clear this again.
            car.GetGraphics().wheels[w].tyre.attached = true;
        }
        // Wheel sounds are collected for the viewed car, so each set-up moves the view to its own
        // slot. A test that needs an unviewed car must set the view back afterwards.
        gDynMan.SetViewedVehicle(slot);
        // Comes last, so that neither the set-up nor an earlier case on the same slot leaves a
        // pending request to be counted.
        testing_support::ClearRequests(car.GetSounds());
        return car;
    }

    // The wind follows the difference between wake and velocity. Passing the same vector twice
    // gives still air around a moving car, which keeps the wind channel out of a test about the
    // wheels.
    static void SetMotion(Vehicle& car, const Vec3& velocity, const Vec3& wake)
    {
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        car.SetVelocity(v);
        car.SetWakeAirVelocity(wake);
    }

    // Returns the live entry, so a reference held over another update shows the newer request.
    static const VehicleSoundSet::Request& Request(Vehicle& car, int channel)
    {
        return car.GetSounds().requests[channel];
    }

    static int PendingCount(Vehicle& car)
    {
        int n = 0;
        for (const VehicleSoundSet::Request& r : car.GetSounds().requests)
            n += r.pending ? 1 : 0;
        return n;
    }

    TerrainMaterial road_;
    TerrainMaterial grass_;
    TerrainMaterial silent_; // no "SOUND": every kind -1
    HatTriangle roadTriangle_;
    HatTriangle grassTriangle_;
    HatTriangle silentTriangle_;
};

// ---- The merged wheel sounds ----

TEST_F(VehicleFrameTest, SkidScrubAndRoadNoiseFollowTheWheelsOnTheirSurfaces)
{
    // The grip share, friction and contact value of one wheel, copied to the car before the
    // update.
    struct Wheel {
        const HatTriangle* ground;
        float slip, friction, contact;
    };
    // A channel of -1 fills an unused place and is skipped by the check loop.
    struct Expect {
        int channel;
        float volume, pitch;
    };
    const HatTriangle* road = &roadTriangle_;
    const HatTriangle* grass = &grassTriangle_;
    // Four wheels on the road give the same 0.45 as two on each surface, so the level of a channel
    // does not add up over its wheels. The rolling pitch fits 0.8 + speed / 256: at 20 m/s that is
    // 0.878125. At the scrub's peak the cosine term is 1, which leaves 5000 x 0.4 x 0.0001210352 =
    // 0.242 at a pitch of 0.925. The computer car with a wheel at the same grip of 0.5 asks for
    // nothing, as channel 39 belongs to the player's car.
    const struct Case {
        const char* name;
        int32_t controller;
        float speed;
        Wheel wheels[4];
        Expect expected[2];
        int requests; // wheel-sound channels asked for
    } cases[] = {
        {"one sliding wheel", kControllerComputer, 0.0f,
         {{road, 0.25f, 5000.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}},
         {{40, 0.72f, 0.9875f}, {-1, 0, 0}}, 1},
        {"grip of a half is no skid", kControllerComputer, 0.0f,
         {{road, 0.5f, 5000.0f, 0.0f}, {road, 0.6f, 5000.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}},
         {{-1, 0, 0}, {-1, 0, 0}}, 0},
        {"rolling on the road", kControllerComputer, 20.0f,
         {{road, 1.0f, 1000.0f, 0.0f}, {road, 1.0f, 1000.0f, 0.0f}, {road, 1.0f, 1000.0f, 0.0f}, {road, 1.0f, 1000.0f, 0.0f}},
         {{23, 0.45f, 0.878125f}, {-1, 0, 0}}, 1},
        {"two on grass, two on the road", kControllerComputer, 20.0f,
         {{grass, 1.0f, 1000.0f, 0.0f}, {road, 1.0f, 1000.0f, 0.0f}, {grass, 1.0f, 1000.0f, 0.0f}, {road, 1.0f, 1000.0f, 0.0f}},
         {{23, 0.45f, 0.878125f}, {25, 0.45f, 0.878125f}}, 2},
        {"the player's wheel at the scrub's peak", kControllerLocalPlayer, 0.0f,
         {{road, 0.5f, 5000.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}, {road, 1.0f, 0.0f, 0.0f}},
         {{39, (1.0f - std::cos(kPi)) * 0.5f * 5000.0f * 0.4f * 0.0001210352f, -0.25f * 0.5f + 1.05f}, {-1, 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set-up per case puts back the wheels and clears the requests, so the cases do
        // not depend on their order.
        Vehicle& car = SetUpCar(c.controller);
        SetMotion(car, Vec3(0.0f, 0.0f, c.speed), Vec3(0.0f, 0.0f, c.speed));
        for (int w = 0; w < 4; ++w) {
            SimpleWheel& wheel = car.GetWheel(w);
            wheel.groundNode = c.wheels[w].ground;
            wheel.slipScale = c.wheels[w].slip;
            wheel.frictionLimit = c.wheels[w].friction;
            wheel.contactValue = c.wheels[w].contact;
        }
        car.UpdateSounds(true);
        int requested = 0;
        // Counts the rolling, sliding and scrub channels of both surfaces, so a sound on the wrong
        // channel fails even when the expected one is right.
        for (int channel : {23, 25, 39, 40, 41})
            requested += Request(car, channel).pending ? 1 : 0;
        EXPECT_EQ(requested, c.requests);
        for (const Expect& e : c.expected) {
            if (e.channel < 0)
                continue;
            const VehicleSoundSet::Request& r = Request(car, e.channel);
            // Volume and pitch mean something only for a pending request, so the case stops here
            // if there is none.
            ASSERT_TRUE(r.pending) << e.channel;
            EXPECT_NEAR(r.volume, e.volume, 1e-5f) << e.channel;
            EXPECT_NEAR(r.pitch, e.pitch, 1e-5f) << e.channel;
            EXPECT_TRUE(r.positional);
        }
    }
}

// One channel carries the sliding of several wheels, so it needs a single place to be heard from:
// the mean of the wheel positions, weighted by loudness. At equal grip the loudness goes with the
// friction, here 3 to 1.
TEST_F(VehicleFrameTest, AMergedSoundIsHeardFromTheLoudnessWeightedWheels)
{
    Vehicle& car = SetUpCar(kControllerComputer);
    // The front left wheel slides three times as loud as the rear left.
    car.GetWheel(0).slipScale = 0.125f;
    car.GetWheel(0).frictionLimit = 3000.0f;
    car.GetWheel(2).slipScale = 0.125f;
    car.GetWheel(2).frictionLimit = 1000.0f;
    car.UpdateSounds(true);
    const VehicleSoundSet::Request& r = Request(car, 40);
    ASSERT_TRUE(r.pending);
    // Both sliding wheels are on the same side, so the weights cannot move x away from 0.8.
    EXPECT_NEAR(r.point[0], 0.8f, 1e-5f);
    // Comes to (-3.9 + 1.3) / 4 = -0.65, nearer the louder front wheel; an unweighted mean would
    // give 0.
    EXPECT_NEAR(r.point[2], (3.0f * -1.3f + 1.0f * 1.3f) / 4.0f, 1e-5f);
}

// The window is open at both ends: exactly 0.4 and exactly 0.85 are already silent, while 0.45 and
// 0.7 sound.
TEST_F(VehicleFrameTest, TheScrubSoundsOnlyWithinItsWindowOfGrip)
{
    const struct {
        float grip;
        bool sounds;
    } cases[] = {{0.5f, true}, {0.45f, true}, {0.7f, true}, {0.4f, false}, {0.85f, false}, {0.3f, false}, {0.9f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grip);
        Vehicle& car = SetUpCar(kControllerLocalPlayer);
        car.GetWheel(1).slipScale = c.grip;
        car.GetWheel(1).frictionLimit = 5000.0f;
        // The argument is the channel of the slide; the scrub comes out of the same call on
        // channel 39. Only that one is checked, since a grip below a half may also ask for the
        // slide.
        car.UpdateSkidSound(40);
        EXPECT_EQ(Request(car, 39).pending != 0, c.sounds);
    }
}

// The wheels both roll at 20 m/s and slide hard, so every reason for a surface sound is there and
// only the kinds of -1 keep it quiet. Requests are indexed by channel, so a -1 must be dropped
// before it is used as one.
TEST_F(VehicleFrameTest, ASurfaceWithoutSoundsAsksForNoChannel)
{
    Vehicle& car = SetUpCar(kControllerComputer);
    // Equal velocity and wake keep the wind silent, which the check over all channels relies on.
    SetMotion(car, Vec3(0.0f, 0.0f, 20.0f), Vec3(0.0f, 0.0f, 20.0f));
    for (int w = 0; w < 4; ++w) {
        car.GetWheel(w).groundNode = &silentTriangle_;
        car.GetWheel(w).slipScale = 0.1f;
        car.GetWheel(w).frictionLimit = 5000.0f;
    }
    car.UpdateSounds(true);
    // Only the brakes' channel, which always takes its level.
    for (int channel = 0; channel < VehicleSoundSet::kChannels; ++channel) {
        if (channel != VehicleSoundSet::kChannelBrakesLow && channel != VehicleSoundSet::kChannelBrakesHigh) {
            EXPECT_FALSE(Request(car, channel).pending) << channel;
        }
    }
}

// The gain of three needs both the car's flag and the game mode. The flag alone leaves 0.144, both
// together give 0.432, and the mode without the flag is back at 0.144.
TEST_F(VehicleFrameTest, DriftLessonsMakeTheTyresLouderInArcadeSessions)
{
    Vehicle& car = SetUpCar(kControllerComputer);
    car.GetWheel(0).slipScale = 0.25f;
    car.GetWheel(0).frictionLimit = 1000.0f; // 0.144 at the defaults
    car.SetDriftAssist(true);
    car.UpdateSkidSound(40);
    EXPECT_NEAR(Request(car, 40).volume, 0.144f, 1e-5f);

    // The mode is picked through the player file, and the test stops if it is refused, since the
    // louder level could not be expected then.
    ASSERT_TRUE(gPlayerFile.SelectGameMode(10));
    testing_support::ClearRequests(car.GetSounds());
    car.UpdateSkidSound(40);
    EXPECT_NEAR(Request(car, 40).volume, 0.432f, 1e-5f);
    car.SetDriftAssist(false);
    // The requests are not cleared before this call, so it also shows that a new level replaces a
    // louder one still pending from the call before.
    car.UpdateSkidSound(40);
    EXPECT_NEAR(Request(car, 40).volume, 0.144f, 1e-5f);
}

// A slide is sent as a sound event only for cars this program simulates, computer and local
// player, and only when it is loud enough. A network car with the same friction sends none.
TEST_F(VehicleFrameTest, TheEnhancedReplayKeepsTheSkidsOfCarsSimulatedHere)
{
    gGame.SetFeatureEnabled("ENHANCEDREPLAY", true);
    gPlayerFile[pf::ReplayQuality].Set(4);
    // A fixed clock makes the time stamp of the message predictable.
    gVidMan.ResetClock(12.5);
    // The third friction works out at 62.5, which at 0.000384 x 0.375 per unit gives a loudness of
    // 0.009: too quiet to record. A friction of 1000 gives 0.144.
    const struct {
        int32_t controller;
        float friction;
        bool recorded;
    } cases[] = {{kControllerComputer, 1000.0f, true},
                 {kControllerLocalPlayer, 1000.0f, true},
                 {kControllerComputer, 1.0f / (0.000384f * 0.375f) * 0.009f, false}, // largest 0.009
                 {kControllerRemote, 1000.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        // Messages of the case before would otherwise be counted with this one's.
        OutgoingMessages().Clear();
        Vehicle& car = SetUpCar(c.controller, 2);
        car.GetWheel(3).slipScale = 0.25f;
        car.GetWheel(3).frictionLimit = c.friction;
        car.UpdateSkidSound(41 - 1);
        const std::vector<NetMessage> sent = testing_support::OutgoingOf(kFamilySoundEvent, 7);
        ASSERT_EQ(sent.size(), c.recorded ? 1u : 0u);
        // With no message there is no first element, so the checks below must not be reached.
        if (!c.recorded)
            continue;
        EXPECT_EQ(sent[0].GetSlot(), 2);
        EXPECT_FLOAT_EQ(sent[0].GetTime(), 12.5f);
        const VehicleSoundMessage m = VehicleSoundMessage::UnpackAt(sent[0].Payload());
        EXPECT_EQ(m.channel, 40);
        EXPECT_EQ(m.mode, 2);
        // The volume is packed coarsely, so it is compared within one step of 1/31 instead of
        // exactly.
        EXPECT_NEAR(m.volume, 0.144f, 1.0f / 31.0f);
    }
}

// ---- Wind, rain, brakes, engine smoke and starter ----

TEST_F(VehicleFrameTest, WindAndRainFollowTheAirSpeedPastTheCar)
{
    // At an air speed of 1.5 the wind is not asked for at all, and both 50 and 60 give full
    // volume, so the level is capped at 1.
    const struct {
        float air;
        float rain;
        bool atGarage;
        float wind, rainVolume; // 0: not asked for
    } cases[] = {
        {12.0f, 0.0f, false, 0.0484f, 0.0f}, {60.0f, 0.0f, false, 1.0f, 0.0f}, {1.5f, 0.0f, false, 0.0f, 0.0f},
        {12.0f, 1.0f, false, 0.0484f, 0.5f}, {50.0f, 1.0f, false, 1.0f, 1.0f}, {12.0f, 1.0f, true, 0.0484f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.air);
        Vehicle& car = SetUpCar(kControllerComputer);
        // The spot is either the car's own position or 50 m beside it, far enough not to count as
        // being in the garage.
        Steward::SetSlotGarageSpot(0, c.atGarage ? car.GetPosition() : car.GetPosition() + Vec3(50.0f, 0.0f, 0.0f),
                                   Vec3());
        Weather::rain = c.rain;
        const Vec3 velocity(0.0f, 0.0f, 10.0f);
        // The car moves along z and the extra air along x, so the relative speed is exactly the
        // case's value while the car itself stays at 10 m/s.
        SetMotion(car, velocity, velocity + Vec3(c.air, 0.0f, 0.0f));
        car.UpdateSounds(true);
        EXPECT_EQ(Request(car, 19).pending != 0, c.wind > 0.0f);
        if (c.wind > 0.0f) {
            EXPECT_NEAR(Request(car, 19).volume, c.wind, 1e-5f);
            // With the car at 10 m/s this is 0.9390625 in each case, whatever the air speed.
            EXPECT_NEAR(Request(car, 19).pitch, 10.0f / 256.0f + 0.9f, 1e-6f);
        }
        EXPECT_EQ(Request(car, 22).pending != 0, c.rainVolume > 0.0f);
        if (c.rainVolume > 0.0f) {
            EXPECT_NEAR(Request(car, 22).volume, c.rainVolume, 1e-5f);
        }
    }
}

TEST_F(VehicleFrameTest, TheBrakesAreHeardByThePedalOrTheLampsAndTheWheelsSpin)
{
    // The arctangent rises quickly and flattens towards 1: a full brake gives about 0.921, a gain
    // of 0.75 about 0.895 and 0.375 about 0.795.
    const auto level = [](float brake) { return std::atan(8.0f * brake) / (kPi / 2.0f); };
    {
        Vehicle& car = SetUpCar(kControllerComputer);
        // The third control is the brake, here pressed fully.
        car.SetControls(0.0f, 0.0f, 1.0f);
        for (int w = 0; w < 4; ++w)
            car.GetWheel(w).spinSpeed = -30.0f;
        car.UpdateSounds(true);
        EXPECT_NEAR(Request(car, VehicleSoundSet::kChannelBrakesLow).volume, level(1.0f), 1e-5f);
    }
    // A network car brakes as its lamps show, by its wheels' mean over the fastest.
    const struct {
        bool lamp;
        float spins[4];
        float gain;
    } cases[] = {{true, {10.0f, 10.0f, 10.0f, 10.0f}, 0.75f},
                 {true, {40.0f, 20.0f, 20.0f, 0.0f}, 0.75f * 20.0f / 40.0f},
                 {true, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
                 {false, {10.0f, 10.0f, 10.0f, 10.0f}, 0.0f}};
    for (const auto& c : cases) {
        Vehicle& car = SetUpCar(kControllerRemote);
        car.GetGraphics().brakeLampOn = c.lamp ? 1 : 0;
        for (int w = 0; w < 4; ++w)
            car.GetWheel(w).spinSpeed = c.spins[w];
        car.UpdateSounds(true);
        const float fastest = std::max({c.spins[0], c.spins[1], c.spins[2], c.spins[3]});
        // At the largest spin: below the ramp the level rises with the speed.
        const float expected = fastest < 10.0f ? level(c.gain) * fastest / 10.0f : level(c.gain);
        // A request is not tested for being pending, because the brakes' channel takes its level
        // even when that is 0.
        EXPECT_NEAR(Request(car, VehicleSoundSet::kChannelBrakesLow).volume, expected, 1e-5f) << c.spins[0];
    }
}

// The smoke, the starter and the wheels follow different rules for an unviewed car: the first two
// are still asked for, the wheel sounds are not.
TEST_F(VehicleFrameTest, EngineSmokeAndTheStarterAreHeardOnEveryCar)
{
    Vehicle& car = SetUpCar(kControllerComputer, 4);
    // The set-up made slot 4 the viewed one, so the view has to be moved away again.
    gDynMan.SetViewedVehicle(0);
    car.GetGraphics().engineEffects[2] = 0.3f;
    car.UpdateSounds(false);
    // The effect's strength is handed on unchanged as the volume.
    EXPECT_NEAR(Request(car, 61).volume, 0.3f, 1e-6f);
    car.GetGraphics().engineEffects[2] = 0.0f;
    // No clearing in between: the update itself must withdraw the request once the smoke has
    // stopped.
    car.UpdateSounds(false);
    EXPECT_FALSE(Request(car, 61).pending);
    // A car that is not viewed collects no wheel sounds.
    car.GetWheel(0).slipScale = 0.1f;
    car.GetWheel(0).frictionLimit = 5000.0f;
    car.UpdateSounds(false);
    EXPECT_FALSE(Request(car, 40).pending);

    // The computer car's starter cranks past its lead.
    car.StartEngine(true);
    testing_support::ClearRequests(car.GetSounds());
    car.UpdateSounds(false);
    // Compared with the car's own timer instead of a fixed answer, so the check holds for any
    // cranking time that StartEngine sets.
    EXPECT_EQ(Request(car, VehicleSoundSet::kChannelStarter).pending != 0, car.GetStarterTimer() > 0.0f);

    // The player's car by its detailed model's timer and lead.
    Vehicle& player = SetUpCar(kControllerLocalPlayer);
    HDVehicle::Record& model = HDVehicle::Get();
    // The comparison is strict: a timer of 0.6 against a lead of 0.5 cranks, a timer equal to the
    // lead is silent.
    model.starterLead = 0.5;
    model.starterTimer = 0.6f;
    player.UpdateSounds(false);
    EXPECT_TRUE(Request(player, VehicleSoundSet::kChannelStarter).pending);
    testing_support::ClearRequests(player.GetSounds());
    model.starterTimer = 0.5f;
    player.UpdateSounds(false);
    EXPECT_FALSE(Request(player, VehicleSoundSet::kChannelStarter).pending);
}

// Only the first component follows the view: it takes the cockpit offset inside and goes to 0
// outside. The second is set to 0.7 beforehand to show that the update leaves it alone.
TEST_F(VehicleFrameTest, TheListenerSitsInTheCockpitOnlyInTheInCarView)
{
    Vehicle& car = SetUpCar(kControllerComputer);
    car.SetCockpitSoundOffset(0.35f);
    car.GetSounds().soundOffset[1] = 0.7f;
    car.GetGraphics().viewMode = VehGraphics::kViewModeCockpit;
    car.UpdateSounds(true);
    EXPECT_FLOAT_EQ(car.GetSounds().soundOffset[0], 0.35f);
    EXPECT_FLOAT_EQ(car.GetSounds().soundOffset[1], 0.7f);
    car.GetGraphics().viewMode = VehGraphics::kViewModeExternal;
    car.UpdateSounds(true);
    EXPECT_FLOAT_EQ(car.GetSounds().soundOffset[0], 0.0f);
}

// ---- The player's car ----

class PlayerFrameTest : public VehicleFrameTest {
protected:
    // Builds a minimal detailed model: a chassis and four wheel bodies, hooked into the shared
    // record after the base set-up has reset it. The other way round, the reset would undo the
    // hooks.
    void SetUp() override
    {
        VehicleFrameTest::SetUp();
        HDVehicle::Record& model = HDVehicle::Get();
        chassis_.position = Vec3d(0.0, 1.0, 0.0);
        model.chassis = &chassis_;
        model.runnable = 1;
        for (int w = 0; w < 4; ++w) {
            wheelBodies_[w].position = Vec3d((w & 1) ? -0.8 : 0.8, 0.7, w < 2 ? -1.3 : 1.3);
            // Each wheel is turned by a different angle, 0.3 up to 1.2, so that a mix-up between
            // wheels shows in the orientation.
            wheelBodies_[w].orientation = Matrix33d::FromEuler(0.3 * (w + 1), 0.0, 0.0);
            model.wheels[w].wheelBody = &wheelBodies_[w];
        }
    }

    // The shared model record points at these bodies. The base TearDown resets the record while
    // the fixture still exists, so no pointer outlives them.
    PModel::Body chassis_;
    PModel::Body wheelBodies_[4];
};

TEST_F(PlayerFrameTest, TheDrawnPoseIsMovedOnFromTheLastPhysicsState)
{
    Vehicle& car = SetUpCar(kControllerLocalPlayer);
    car.SetPose(Vec3(5.0f, 1.0f, 5.0f), Vec3());
    car.SetStateTime(10.0f);
    SetMotion(car, Vec3(2.0f, 0.0f, -4.0f), Vec3());
    car.SetAngularVelocity(Vec3(0.0f, 1.0f, 0.0f));
    car.UpdateVisuals(10.1f);
    const VehGraphics& g = car.GetGraphics();
    EXPECT_NEAR(g.position[0], 5.2f, 1e-5f);
    EXPECT_NEAR(g.position[2], 4.6f, 1e-5f);
    EXPECT_NEAR(g.angles[1], 0.1f, 1e-5f);
}

// Three things flow from the detailed model on a frame: the lift sound from the throttle cut, the
// lamps from brake, gear and limiter, and the plain values for the graphics and the sound sets.
TEST_F(PlayerFrameTest, TheDetailedModelFeedsTheLampsTheLiftSoundAndTheReadouts)
{
    HDVehicle::Record& model = HDVehicle::Get();
    // The levels fit four times the cut, held at 1: 0.1 gives 0.4, while 0.3 would give 1.2 and
    // stops at 1. A cut of 0 asks for no sound.
    const struct {
        double cut;
        float lift;
    } lifts[] = {{0.1, 0.4f}, {0.3, 1.0f}, {0.0, 0.0f}};
    for (const auto& c : lifts) {
        Vehicle& car = SetUpCar(kControllerLocalPlayer);
        model.throttleCut = c.cut;
        car.UpdateVisuals(0.0f);
        EXPECT_FLOAT_EQ(car.GetLiftSoundLevel(), c.lift);
        EXPECT_EQ(Request(car, 63).pending != 0, c.lift > 0.0f);
        if (c.lift > 0.0f) {
            EXPECT_FLOAT_EQ(Request(car, 63).volume, c.lift);
            EXPECT_FLOAT_EQ(Request(car, 63).pitch, 1.0f);
        }
    }

    Vehicle& car = SetUpCar(kControllerLocalPlayer);
    // A brake of 0.01 does not yet light the lamp, 0.02 does. Gear -1 lights the reverse lamp, and
    // having a limiter is not enough for the pit lamp: it must be switched on.
    const struct {
        float brake;
        int32_t gear;
        bool hasLimiter, limiterOn;
        bool brakeLamp, reverseLamp, pitLamp;
    } lamps[] = {{0.02f, 1, false, false, true, false, false},
                 {0.01f, -1, true, false, false, true, false},
                 {0.0f, 2, true, true, false, false, true}};
    for (const auto& c : lamps) {
        model.brake = c.brake;
        model.gear = c.gear;
        model.hasPitLimiter = c.hasLimiter;
        model.pitLimiter = c.limiterOn;
        // The copy comes before the refresh, so the frame already sees the controls of this case.
        car.CopyFromDetailedModel();
        car.UpdateVisuals(0.0f);
        EXPECT_EQ(car.GetGraphics().brakeLampOn != 0, c.brakeLamp) << c.brake;
        EXPECT_EQ(car.GetGraphics().reverseLampOn != 0, c.reverseLamp) << c.brake;
        EXPECT_EQ(car.GetRemotePitLimiter(), c.pitLamp) << c.brake;
    }

    model.steering = -0.5;
    model.throttle = 0.7;
    model.brake = 0.2;
    model.gear = 3;
    model.clutch = 0.25;
    model.lastGearTorque = 410.0;
    // No copy from the model is made this time, so the values checked below must reach the
    // graphics and sounds through the refresh alone.
    car.UpdateVisuals(0.0f);
    const VehGraphics& g = car.GetGraphics();
    EXPECT_FLOAT_EQ(g.steerInput, -0.5f);
    EXPECT_FLOAT_EQ(g.pedalValueA, 0.7f);
    EXPECT_FLOAT_EQ(g.pedalValueB, 0.2f);
    EXPECT_EQ(g.gear, 3);
    const VehicleSoundSet& sounds = car.GetSounds();
    // The inside and the outside set both get the values, so a change of view finds either of them
    // up to date.
    for (const EngineSoundSet* set : {&sounds.insideSet, &sounds.outsideSet}) {
        EXPECT_FLOAT_EQ(set->freeBlendInput, 0.25f);
        EXPECT_EQ(set->powerMode, 3);
    }
    EXPECT_FLOAT_EQ(sounds.transmissionTorque, 410.0f);
    // Only the sign is checked here; the model in this test has no set speed to compare with.
    EXPECT_GE(sounds.transmissionSpeed, 0.0f);
}

// A control that reads 1 counts as a press on every frame, and with the monitor open the same
// values must do nothing.
TEST_F(PlayerFrameTest, TheDriversSwitchesWorkUnlessTheMonitorIsUp)
{
    Vehicle& car = SetUpCar(kControllerLocalPlayer);
    VehGraphics& g = car.GetGraphics();
    ControlState& lights = HWInput::GetControl(pf::kCtlHeadlights);
    ControlState& wipers = HWInput::GetControl(pf::kCtlWipers);

    lights.digitalValue = 1;
    car.UpdateVisuals(0.0f);
    EXPECT_TRUE(g.headlightsOn);
    // The control still reads 1, so this second frame switches the lights off again. It is set
    // back to 0 below so that the wiper frames leave them alone.
    car.UpdateVisuals(0.0f);
    EXPECT_FALSE(g.headlightsOn);
    lights.digitalValue = 0;

    // Each press reaches the graphics; this car has no wiper blades to run.
    wipers.digitalValue = 1;
    car.UpdateVisuals(0.0f);
    EXPECT_FALSE(g.AreWipersRunning());
    EXPECT_EQ(g.tearOffRequests, 1);
    car.UpdateVisuals(0.0f);
    EXPECT_EQ(g.tearOffRequests, 2);

    // The wiper control also still reads 1 from above, so an unchanged count of 2 proves that the
    // open monitor blocks it.
    Options::SetMonitorOpen(true);
    lights.digitalValue = 1;
    car.UpdateVisuals(0.0f);
    EXPECT_FALSE(g.headlightsOn);
    EXPECT_FALSE(g.AreWipersRunning());
    EXPECT_EQ(g.tearOffRequests, 2);
}

// The drawn wheels are compared with the model's own answer for each wheel pose, so the test does
// not repeat the geometry.
TEST_F(PlayerFrameTest, AttachedWheelsTakeTheirPoseAndSpinFromTheDetailedModel)
{
    Vehicle& car = SetUpCar(kControllerLocalPlayer);
    VehGraphics& g = car.GetGraphics();
    g.wheels[2].tyre.attached = false;
    // A marker value: wheel 2 is detached, and finding 9 here afterwards shows that the frame did
    // not place it.
    g.wheels[2].tyre.position[0] = 9.0f;
    for (int w = 0; w < 4; ++w)
        car.GetWheel(w).spinSpeed = w == 1 ? -40.0f : 0.0f;
    car.UpdateVisuals(0.0f);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        Vec3d at;
        Matrix33d tyre, spindle;
        HDVehicle::GetWheelPose(w, at, tyre, spindle);
        if (w == 2) {
            EXPECT_EQ(g.wheels[w].tyre.position[0], 9.0f);
            continue;
        }
        // The graphics hold positions relative to the reference offset, while the sounds, checked
        // below, take the height from the pose without it.
        EXPECT_NEAR(g.wheels[w].tyre.position[0], static_cast<float>(at.x) - g.refOffset[0], 1e-5f);
        EXPECT_NEAR(g.wheels[w].tyre.orientation[1][2], static_cast<float>(tyre.m[1][2]), 1e-6f);
        EXPECT_NEAR(car.GetSounds().wheelPositions[w][1], static_cast<float>(at.y), 1e-6f);
    }
    // Wheel 1 turns at -40, so the spin state has to go by the size of the speed; the standing
    // wheel stays at 0.
    EXPECT_GT(g.wheels[1].spinState, 0);
    EXPECT_EQ(g.wheels[0].spinState, 0);
}

// The trigger is used up by the frame, so one set during the physics steps is not acted on again
// by the next frame.
TEST_F(PlayerFrameTest, TheFrameClearsTheModelsSoundTrigger)
{
    Vehicle& car = SetUpCar(kControllerLocalPlayer);
    HDVehicle::Get().frameSoundTrigger = 1;
    car.UpdateVisuals(0.0f);
    EXPECT_EQ(HDVehicle::Get().frameSoundTrigger, 0);
}

// ---- Computer and network cars ----

TEST_F(VehicleFrameTest, AComputerCarsWheelsAreDrawnFromItsSimpleModel)
{
    // Every wheel gets its own height and spin angle, so a value copied to the wrong wheel is
    // noticed.
    Vehicle& car = SetUpCar(kControllerComputer);
    for (int w = 0; w < 4; ++w) {
        SimpleWheel& wheel = car.GetWheel(w);
        wheel.localPosition.y = -0.25f + 0.01f * w;
        wheel.spinAngle = 0.5f * w;
        wheel.steerAngle = w < 2 ? 0.2f : 0.0f;
        // The pair brackets the change of the spin state: 15 is still 0, 16 is 1.
        wheel.spinSpeed = w == 3 ? 16.0f : 15.0f;
    }
    car.GetGraphics().wheels[1].tyre.attached = false;
    car.UpdateVisuals(0.0f);
    const VehGraphics& g = car.GetGraphics();
    EXPECT_NEAR(g.wheels[0].tyre.position[1], -0.25f - g.refOffset[1], 1e-6f);
    EXPECT_FLOAT_EQ(g.wheels[2].spinAngle, 1.0f);
    // The steering is added to the wheel's fixed offset, not written in its place.
    EXPECT_FLOAT_EQ(g.wheels[0].spindle.angles[1], g.wheels[0].steerOffset + 0.2f);
    EXPECT_EQ(g.wheels[1].spinAngle, 0.0f); // detached
    EXPECT_EQ(g.wheels[3].spinState, 1);
    EXPECT_EQ(g.wheels[2].spinState, 0);
    // Wheel 3 stands at -0.25 + 0.03 = -0.22, again without the reference offset.
    EXPECT_FLOAT_EQ(car.GetSounds().wheelPositions[3][1], -0.22f);
}

// Between two received states nothing simulates this car, so each frame steers its front wheels
// from the steering input and turns all of them on by their speed times the frame's length.
TEST_F(VehicleFrameTest, ANetworkCarsWheelsSteerAndTurnOnBetweenItsStates)
{
    Vehicle& car = SetUpCar(kControllerRemote);
    // With this limit and a steering input of -0.5 the front wheels come to -0.2, and the rear
    // wheels stay straight.
    car.SetMaxSteerAngle(0.4f);
    car.SetControls(0.0f, -0.5f, 0.0f);
    gVidMan.SetFrameTimeStep(0.02);
    // 50.265484 is eight full turns. The step of 5 x 0.02 = 0.1 passes it, so the angle is wrapped
    // and leaves about 0.035; wheel 1 only goes from 1.0 to 0.8 and is not.
    car.GetWheel(0).spinAngle = 50.2f;
    car.GetWheel(0).spinSpeed = 5.0f; // 50.3 after the frame
    car.GetWheel(1).spinAngle = 1.0f;
    car.GetWheel(1).spinSpeed = -10.0f;
    car.UpdateVisuals(0.0f);
    EXPECT_FLOAT_EQ(car.GetWheel(0).steerAngle, -0.2f);
    EXPECT_FLOAT_EQ(car.GetWheel(1).steerAngle, -0.2f);
    EXPECT_EQ(car.GetWheel(2).steerAngle, 0.0f);
    EXPECT_NEAR(car.GetWheel(0).spinAngle, std::fmod(50.3f, 6.2831855f), 1e-4f);
    EXPECT_FLOAT_EQ(car.GetWheel(1).spinAngle, 0.8f);
    EXPECT_FLOAT_EQ(car.GetGraphics().wheels[1].spinAngle, 0.8f);
    // At -0.2 a frame, 2000 frames would add up to -400. Staying within eight turns shows that the
    // wrap works for a wheel turning backwards as well.
    for (int frame = 0; frame < 2000; ++frame)
        car.UpdateVisuals(0.0f);
    EXPECT_LE(std::fabs(car.GetWheel(1).spinAngle), 50.265484f);
    EXPECT_NE(car.GetWheel(1).spinAngle, 0.8f);
}

TEST_F(VehicleFrameTest, StateSoundsAndTheRevLimiterOfSimpleModelCars)
{
    for (int32_t controller : {kControllerComputer, kControllerRemote}) {
        SCOPED_TRACE(controller);
        // The limiter sounds at most once per its length of the clock.
        gVidMan.ResetClock(5.0 * controller);
        Vehicle& car = SetUpCar(controller);
        // For cars with a simple model both sounds follow values stored on the car: the flag gives
        // channel 62 full volume, and the lift level goes to channel 63 as it is.
        car.SetSoundFlag62(true);
        car.SetLiftSoundLevel(0.3f);
        // Exactly at the maximum already counts as being at the limit; nine tenths of it, further
        // down, does not.
        car.SetEngineSpeed(car.GetMaxEngineSpeed());
        car.UpdateVisuals(0.0f);
        EXPECT_FLOAT_EQ(Request(car, 62).volume, 1.0f);
        EXPECT_FLOAT_EQ(Request(car, 63).volume, 0.3f);
        EXPECT_TRUE(car.GetRevLimitSound());
        // The limiter may use one of several channels, so the check accepts a request on any of
        // them.
        EXPECT_TRUE(testing_support::AnyRequested(car.GetSounds(), VehicleSoundSet::kChannelRevLimit1,
                                                  VehicleSoundSet::kChannelRevLimit1 + 3));

        testing_support::ClearRequests(car.GetSounds());
        car.SetSoundFlag62(false);
        car.SetLiftSoundLevel(0.0f);
        car.SetEngineSpeed(car.GetMaxEngineSpeed() * 0.9f);
        car.UpdateVisuals(0.0f);
        EXPECT_FALSE(Request(car, 62).pending);
        EXPECT_FALSE(Request(car, 63).pending);
        EXPECT_FALSE(car.GetRevLimitSound());
    }
    // A car without a rev range is not at its limit when its engine stands.
    Vehicle& car = SetUpCar(kControllerRemote);
    // Both speeds are 0, so a bare comparison of speed with maximum would find the engine at its
    // limit. A maximum of 0 has to be ruled out first.
    car.SetMaxEngineSpeed(0.0f);
    car.SetEngineSpeed(0.0f);
    car.UpdateVisuals(0.0f);
    EXPECT_FALSE(car.GetRevLimitSound());
}

// Night or heavy rain switches the lights on, and standing in the garage overrules both.
TEST_F(VehicleFrameTest, AComputerCarsHeadlightsFollowTheNightTheRainAndItsGarage)
{
    // Times are seconds after midnight: 43200 is noon, 79200 ten at night and 14400 four in the
    // morning. At noon a rain of 0.8 is enough, being above the threshold of 0.5.
    const struct {
        float timeOfDay;
        float rain;
        bool atGarage;
        bool on;
    } cases[] = {{43200.0f, 0.0f, false, false}, {79200.0f, 0.0f, false, true}, {14400.0f, 0.0f, false, true},
                 {43200.0f, 0.8f, false, true},  {79200.0f, 0.8f, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeOfDay);
        Vehicle& car = SetUpCar(kControllerComputer);
        car.GetGraphics().rainLampThreshold = 0.5f;
        StewardSaveRecord record;
        record.timeOfDay = c.timeOfDay;
        // The clock is set by restoring a saved record, so a refused record must stop the test
        // before the lamps are judged.
        ASSERT_TRUE(Steward::RestoreState(record));
        Weather::rain = c.rain;
        Steward::SetSlotGarageSpot(0, c.atGarage ? car.GetPosition() : car.GetPosition() + Vec3(50.0f, 0.0f, 0.0f),
                                   Vec3());
        car.UpdateVisuals(0.0f);
        EXPECT_EQ(car.GetGraphics().headlightsOn, c.on);
    }
}

// Two rules for a car in its garage: its detail is lowered on every sixteenth frame only, and a
// network car at a near standstill there loses its lap in practice.
TEST_F(VehicleFrameTest, EverySixteenthFrameSetsTheDetailAndANetworkCarLeavesItsLapInTheGarage)
{
    Vehicle& car = SetUpCar(kControllerComputer, 3);
    gDynMan.SetViewedVehicle(0);
    gPlayerFile[pf::GarageDetail].Set(0.5f);
    Steward::SetSlotGarageSpot(3, car.GetPosition(), Vec3());
    int detailed = 0;
    for (int frame = 1; frame <= 48; ++frame) {
        // Put back to 1 before each frame, so a value of 0.5 can only come from this frame. In 48
        // frames that happens at 16, 32 and 48.
        car.GetGraphics().lodScale = 1.0f;
        car.UpdateVisuals(0.0f);
        if (car.GetGraphics().lodScale == 0.5f) {
            ++detailed;
            EXPECT_EQ(frame % 16, 0) << frame;
        }
    }
    EXPECT_EQ(detailed, 3);

    // Only the first case has all the conditions together. A race keeps the lap at the same low
    // speed, and in practice 1.5 m/s is already too fast to count as standing.
    const struct {
        int32_t session;
        float speed;
        int32_t after;
    } cases[] = {{kSessionPractice1, 0.5f, 0}, {kSessionRace1, 0.5f, 2}, {kSessionPractice1, 1.5f, 2}};
    for (const auto& c : cases) {
        // Same slot as above, so the garage spot set for it still applies.
        Vehicle& remote = SetUpCar(kControllerRemote, 3);
        gGame.SetSessionType(c.session);
        SetMotion(remote, Vec3(c.speed, 0.0f, 0.0f), Vec3());
        gDynMan.GetSlot(3).GetRaceStatus().lapValidity = 2;
        remote.UpdateVisuals(0.0f);
        EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().lapValidity, c.after) << c.session << " " << c.speed;
    }
}

// ---- The ground under the drawn wheels ----

class WheelGroundTest : public VehicleFrameTest {
protected:
    // The plane is loaded after the base set-up, which resets the height tree. The drawn wheels
    // find their surface by this lookup, so its sounds are set in the program's material table and
    // not on the fixture's triangles.
    void SetUp() override
    {
        VehicleFrameTest::SetUp();
        // A plane at y = 0 over 100 m square, its surface sounding on 23 and 40.
        ASSERT_TRUE(testing_support::LoadPlaneHat(ContentDir(), 50.0));
        SpecialFX::materials[0].soundKinds[0] = 23;
        SpecialFX::materials[0].soundKinds[1] = 40;
    }

    // A car of the controller shown at the origin's height h, its wheels drawn at the
    // body's height - 0.2 m.
    Vehicle& ShownCar(int32_t controller, float bodyHeight)
    {
        // The set-up hands every wheel the road triangle; the loop below takes it away, so a
        // ground node found afterwards comes from the lookup.
        Vehicle& car = SetUpCar(controller);
        // A hidden car lays no marks, so the slot has to be shown first.
        gDynMan.GetSlot(0).SetShown(true);
        VehGraphics& g = car.GetGraphics();
        const float position[3] = {0.0f, bodyHeight, 0.0f};
        const float angles[3] = {};
        // With no rotation a wheel's place in the world is just the body's position plus its own
        // offset.
        const float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        g.SetPose(position, angles, orientation);
        for (int w = 0; w < 4; ++w) {
            SimpleWheel& wheel = car.GetWheel(w);
            wheel.groundNode = nullptr;
            wheel.radius = 0.3f;
            g.SetWheelHeight(w, wheel.localPosition.y, 0.0f, 0.0f);
            g.wheels[w].tyre.position[0] = wheel.localPosition.x;
            g.wheels[w].tyre.position[2] = wheel.localPosition.z;
            // This is the slide value of a drawn wheel; at 0 only the rolling sound can be heard.
            g.wheels[w].vehicleValues[0] = 0.0f;
        }
        return car;
    }

    // Sets the level speed that the surface sounds read from the sound set; the vertical part is
    // left as it is.
    static void SetSoundVelocity(Vehicle& car, float speed)
    {
        car.GetSounds().poseVelocity[0] = 0.0f;
        car.GetSounds().poseVelocity[2] = speed;
    }
};

// Follows the marks and the ground hints through four situations: on the plane, off its edge, on a
// computer car and on a hidden car.
TEST_F(WheelGroundTest, EachWheelLaysItsTrackOnTheGroundWithTheSurfaceNormal)
{
    Vehicle& car = ShownCar(kControllerRemote, 0.5f);
    car.UpdateWheelGround();
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const SkidState& mark = car.GetSkidState(w);
        // The plane is at y = 0, so the mark floats 0.04 m above the ground it lies on.
        EXPECT_NEAR(mark.previous.centre[1], 0.04f, 1e-5f);
        // Across the way the wheel came, in the ground's plane.
        const Vec3 half(mark.previous.half[0], mark.previous.half[1], mark.previous.half[2]);
        EXPECT_NEAR(half.Length(), mark.halfWidth, 1e-4f);
        EXPECT_NEAR(half.y, 0.0f, 1e-3f);
        EXPECT_NE(car.GetWheel(w).groundNode, nullptr);
    }
    // Over a hole: nothing is laid, and the hint goes.
    VehGraphics& g = car.GetGraphics();
    const float before = car.GetSkidState(0).previous.centre[0];
    // The plane ends 50 m from its centre, so there is no ground at 80.
    g.wheels[0].tyre.position[0] = 80.0f;
    car.UpdateWheelGround();
    // The old mark must stay where it was: taking up the new position without ground would join
    // the next mark across the hole.
    EXPECT_EQ(car.GetSkidState(0).previous.centre[0], before);
    EXPECT_EQ(car.GetWheel(0).groundNode, nullptr);

    // A computer car's wheels keep the ground their model found.
    Vehicle& computer = ShownCar(kControllerComputer, 0.5f);
    computer.GetGraphics().wheels[0].tyre.position[0] = 80.0f;
    // Set after the call above, which clears the nodes. The wheel is off the plane, so a lookup
    // writing its result back would leave null here.
    computer.GetWheel(0).groundNode = &roadTriangle_;
    computer.UpdateWheelGround();
    EXPECT_EQ(computer.GetWheel(0).groundNode, &roadTriangle_);

    // A hidden car lays nothing, however far its wheels moved.
    const float at = computer.GetSkidState(1).previous.centre[0];
    computer.GetGraphics().wheels[1].tyre.position[0] += 1.0f;
    gDynMan.GetSlot(0).SetShown(false);
    computer.UpdateWheelGround();
    EXPECT_EQ(computer.GetSkidState(1).previous.centre[0], at);
}

// A network car has no simulated contact, so how firmly a drawn wheel stands is worked out from
// its height over the ground. At 10 m/s the rolling pitch is 0.8 + 10 / 256 = 0.8390625, the same
// rule as for a simulated car.
TEST_F(WheelGroundTest, ANetworkCarHearsTheSurfaceUnderItsDrawnWheels)
{
    // Wheel centres 0.3 m up: d = (0 + 0.3 + 0.05 - 0.3) x 10 = 0.5.
    {
        Vehicle& car = ShownCar(kControllerRemote, 0.5f);
        SetSoundVelocity(car, 10.0f);
        car.UpdateWheelGround();
        EXPECT_NEAR(Request(car, 23).volume, 0.078125f, 1e-6f);
        EXPECT_NEAR(Request(car, 23).pitch, 0.8390625f, 1e-6f);
        EXPECT_FALSE(Request(car, 40).pending); // no slide value on the wheels
    }
    // Already louder: left alone.
    {
        Vehicle& car = ShownCar(kControllerRemote, 0.5f);
        SetSoundVelocity(car, 10.0f);
        // Asked for before the ground update, as another source would do; the quieter 0.078125
        // must not lower it.
        car.GetSounds().PlaySample(23, 1, 0.5f, 1.0f);
        car.UpdateWheelGround();
        EXPECT_FLOAT_EQ(Request(car, 23).volume, 0.5f);
    }
    // 0.05 m higher: d = 0.
    {
        // The wheel centres are now at 0.35, so d = (0 + 0.3 + 0.05 - 0.35) x 10 = 0 and the wheel
        // no longer touches.
        Vehicle& car = ShownCar(kControllerRemote, 0.55f);
        SetSoundVelocity(car, 10.0f);
        car.UpdateWheelGround();
        EXPECT_FALSE(Request(car, 23).pending);
    }
    // The computer car's wheels are simulated: they sound through its own sounds.
    {
        Vehicle& car = ShownCar(kControllerComputer, 0.5f);
        SetSoundVelocity(car, 10.0f);
        car.UpdateWheelGround();
        EXPECT_FALSE(Request(car, 23).pending);
    }
}

// With the feature on, the slide values of the drawn wheels are heard in playback but not in state
// 4. The rolling sound is asked for in both, so only the slide depends on the state.
TEST_F(WheelGroundTest, TheEnhancedReplayPlaysTheSlidesItRecordedItself)
{
    gGame.SetFeatureEnabled("ENHANCEDREPLAY", true);
    for (int32_t state : {static_cast<int32_t>(ReplayManager::kStatePlayback), 4}) {
        SCOPED_TRACE(state);
        ReplayManager::SetState(state);
        // The car is built after the state is set, so its set-up and its update run under the same
        // replay state.
        Vehicle& car = ShownCar(kControllerRemote, 0.5f);
        SetSoundVelocity(car, 10.0f);
        for (int w = 0; w < 4; ++w)
            car.GetGraphics().wheels[w].vehicleValues[0] = 0.8f;
        car.UpdateWheelGround();
        EXPECT_EQ(Request(car, 40).pending != 0, state != 4);
        if (state != 4) {
            // Half of the wheels' slide value of 0.8, and all four wheels together are no louder
            // than that.
            EXPECT_NEAR(Request(car, 40).volume, 0.4f, 1e-6f);
        }
        EXPECT_TRUE(Request(car, 23).pending);
    }
    // The replay state is program-wide and is not put back by the fixture's own TearDown, so the
    // test returns it to off itself.
    ReplayManager::SetState(ReplayManager::kStateOff);
}

} // namespace
