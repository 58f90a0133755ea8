// The cars of a running race on the default content as they are drawn and heard each
// frame: the player's car driven by script through a virtual wheel and pedals, two
// computer cars from the front of the grid. The frames run the whole game, on the null
// graphics and the null sound back end, and the test reads what each car handed its
// graphics and asked of its sound set.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/steward.h"
#include "support/PlayerDriveRuns.h"
#include "support/ProgramState.h"
#include "support/SoundRequests.h"

using namespace tarn;
using namespace testing_support;

namespace {

constexpr int kEntries = 3;
constexpr int kChannelTranny = 15; // 15..18
constexpr int kChannelBrakes = 20; // 20..21
constexpr int kChannelWind = 19;
constexpr int kChannelRain = 22;
constexpr int kChannelRoad = 23;
constexpr int kChannelSkid = 40;
// 21:00, the night the computer drivers put their lights on for.
constexpr float kNineInTheEvening = 75600.0f;
// The green light comes 8 to 10 s after the start is scheduled.
constexpr double kGreenWait = 30.0;

// The volume a request of the sound set never has: set on every channel before a frame,
// it tells the channels asked for in the frame from the rest.
constexpr float kUnasked = -1.0f;

// What the cars showed over the run.
struct Seen {
    // The frames in which each car moved, and the most frames in a row in which one of
    // its tyres stood still while it moved.
    int movingFrames[kEntries] = {};
    int longestStill[kEntries] = {};
    // The largest difference between a front and a rear spindle's steer angle while the car
    // steered hard.
    float frontSteer[kEntries] = {};
    // The frames in which each car's graphics were asked for headlights.
    int headlightFrames[kEntries] = {};
    // The loudest request on each channel of the player's car; kUnasked for none.
    std::array<float, VehicleSoundSet::kChannels> loudest;
    Seen() { loudest.fill(kUnasked); }
    bool brakeLampWhileBraking = false;
    bool brakeLampWithoutBrake = false;
    float largestHeadOffset = 0.0f;
};

class RunningCarsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        wheel_ = std::make_unique<ScriptedWheel>();
        if (!wheel_->Attached())
            GTEST_SKIP() << "no virtual controllers here";
        entered_ = true;
        ASSERT_TRUE(EnterProgramOnContent(generated_));
        gPlayerFile[pf::ShiftMode].Set(3);
        gPlayerFile[pf::AutoClutch].Set(1);
        gPlayerFile[pf::HeadPhysics].Set(1.0f);
        ASSERT_TRUE(SetUpSession(kModeQuickRace, kEntries, true));
        ASSERT_TRUE(LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_TRUE(plan_.Build(0.85, 0.8));
        wheel_->Bind();
    }

    void TearDown() override
    {
        if (entered_) {
            Weather::rain = 0.0f;
            wheel_->Unbind();
            gGame.Post();
            LeaveProgram();
        }
        wheel_.reset();
        ProgramTest::TearDown();
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    }

    static Vehicle& Car(int i) { return gDynMan.GetSlot(i).GetVehicle(); }

    // Every request of the set forgotten and marked unasked. The frame plays and forgets
    // the requests when the set has its samples; without them they would stay pending.
    static void ForgetRequests(VehicleSoundSet& sounds)
    {
        ClearRequests(sounds);
        for (VehicleSoundSet::Request& request : sounds.requests)
            request.volume = kUnasked;
    }

    // One frame of the game with the wheel and pedals as given; what the player's car asked
    // of its sound set in it is added to seen.
    bool Frame(const DriverInputs& in, Seen& seen)
    {
        wheel_->Set(in.steering, in.throttle, in.brake);
        std::array<std::array<float, 9>, kEntries * 4> tyresBefore;
        for (int i = 0; i < kEntries; ++i)
            for (int w = 0; w < 4; ++w)
                std::memcpy(tyresBefore[static_cast<size_t>(i * 4 + w)].data(),
                            Car(i).GetGraphics().wheels[w].tyre.orientation, sizeof(float) * 9);
        ForgetRequests(Car(0).GetSounds());
        if (FixedFrameClock::Frame() != 0)
            return false;

        for (int i = 0; i < kEntries; ++i) {
            Vehicle& car = Car(i);
            const VehGraphics& g = car.GetGraphics();
            const bool moving = car.GetVelocity().Length() > 3.0f;
            seen.movingFrames[i] += moving ? 1 : 0;
            seen.headlightFrames[i] += g.headlightsOn ? 1 : 0;
            for (int w = 0; w < 4; ++w) {
                int& still = stillFrames_[static_cast<size_t>(i * 4 + w)];
                const bool turned =
                    std::memcmp(tyresBefore[static_cast<size_t>(i * 4 + w)].data(), g.wheels[w].tyre.orientation,
                                sizeof(float) * 9) != 0;
                still = moving && !turned ? still + 1 : 0;
                seen.longestStill[i] = std::max(seen.longestStill[i], still);
            }
            if (std::fabs(car.GetSteering()) > 0.3f)
                for (int side = 0; side < 2; ++side)
                    seen.frontSteer[i] = std::max(seen.frontSteer[i], std::fabs(g.wheels[side].spindle.angles[1] -
                                                                               g.wheels[side + 2].spindle.angles[1]));
        }

        Vehicle& player = Car(0);
        VehicleSoundSet& sounds = player.GetSounds();
        for (int c = 0; c < VehicleSoundSet::kChannels; ++c) {
            const size_t k = static_cast<size_t>(c);
            if (sounds.requests[c].volume != kUnasked)
                seen.loudest[k] = std::max(seen.loudest[k], sounds.requests[c].volume);
        }
        ForgetRequests(sounds);

        const bool braking = player.GetBrake() > 0.1f;
        if (braking && player.GetGraphics().brakeLampOn)
            seen.brakeLampWhileBraking = true;
        if (player.GetBrake() == 0.0f && player.GetGraphics().brakeLampOn)
            seen.brakeLampWithoutBrake = true;
        const float* head = player.GetGraphics().headOffset;
        seen.largestHeadOffset = std::max({seen.largestHeadOffset, std::fabs(head[0]), std::fabs(head[1]),
                                           std::fabs(head[2])});
        return true;
    }

    // The player's driver on the centre line towards a speed.
    DriverInputs Follow(double speed) const { return FollowLine(plan_, ReadCar(), speed); }

    // Frames under the script until it says stop or the time is up; false when the
    // session ended.
    template <class Script> bool Run(double seconds, Seen& seen, Script script)
    {
        for (double t = 0.0; t < seconds; t += FixedFrameClock::kFrameSeconds) {
            DriverInputs in;
            if (!script(in))
                return true;
            if (!Frame(in, seen))
                return false;
        }
        return true;
    }

    const std::string generated_ = [] {
        const char* given = std::getenv("VORANTE_CONTENT_DIR");
        return std::string(given ? given : "");
    }();
    std::unique_ptr<ScriptedWheel> wheel_;
    TrackPlan plan_;
    bool entered_ = false;
    std::array<int, kEntries * 4> stillFrames_{};
};

TEST_F(RunningCarsTest, WheelsLampsSoundsAndTheDriversHeadFollowTheRace)
{
    ASSERT_EQ(Car(0).GetController(), kControllerLocalPlayer);
    ASSERT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(0));

    // On the grid at 09:00, dry: the computer cars' lights stay off until the green light.
    Seen waiting;
    ASSERT_TRUE(Run(kGreenWait, waiting, [](DriverInputs&) { return gGame.GetRacePhase() < kPhaseGreen; }));
    ASSERT_EQ(gGame.GetRacePhase(), kPhaseGreen);
    for (int i = 1; i < kEntries; ++i)
        EXPECT_EQ(waiting.headlightFrames[i], 0) << i;
    // The session starts at the driver's eye.
    EXPECT_EQ(Car(0).GetGraphics().viewMode, VehGraphics::kViewModeCockpit);

    // The player's car from the last place on the straight, with the field ahead of it:
    // up to speed, rain for a moment, a firm brake, speed again, a full brake that locks
    // the wheels, then on round the first corner.
    PlaceOnGrid(kStraightGridPlace);
    Seen seen;
    ASSERT_TRUE(Run(12.0, seen, [this](DriverInputs& in) {
        in = Follow(40.0);
        return ReadCar().speed < 25.0;
    }));
    EXPECT_GE(ReadCar().speed, 25.0);
    EXPECT_EQ(seen.loudest[kChannelRain], kUnasked);
    Seen rain;
    Weather::rain = 0.6f;
    ASSERT_TRUE(Run(0.2, rain, [this](DriverInputs& in) { return in = Follow(25.0), true; }));
    Weather::rain = 0.0f;
    EXPECT_GT(rain.loudest[kChannelRain], 0.0f);

    Seen braking;
    ASSERT_TRUE(Run(1.0, braking, [this](DriverInputs& in) {
        in = Follow(0.0);
        in.throttle = 0.0f;
        in.brake = 0.4f;
        return true;
    }));
    ASSERT_TRUE(Run(6.0, seen, [this](DriverInputs& in) {
        in = Follow(40.0);
        return ReadCar().speed < 20.0;
    }));
    Seen lockUp;
    ASSERT_TRUE(Run(1.5, lockUp, [this](DriverInputs& in) {
        in = Follow(0.0);
        in.throttle = 0.0f;
        in.brake = 1.0f;
        return ReadCar().speed > 3.0;
    }));
    Seen corner;
    ASSERT_TRUE(Run(8.0, corner, [this](DriverInputs& in) {
        const CarReading car = ReadCar();
        in = FollowLine(plan_, car, plan_.SpeedAt(car.lapDistance + 20.0));
        return true;
    }));

    // Every car's tyres turn while it moves: the player's in every frame, the computer
    // cars' with each step of their model, at 40 Hz, so in one frame of two at least. A
    // car that steers hard shows its front wheels turned against the rear.
    for (int i = 0; i < kEntries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(seen.movingFrames[i] + corner.movingFrames[i], 300);
        EXPECT_LE(std::max(seen.longestStill[i], corner.longestStill[i]), i == 0 ? 0 : 1);
        EXPECT_GT(std::max(seen.frontSteer[i], corner.frontSteer[i]), 0.02f);
    }

    // The player's car on the road: rolling, wind and transmission; its brakes and lamp
    // when braking, the skid when the wheels lock.
    EXPECT_GT(seen.loudest[kChannelRoad], 0.0f);
    EXPECT_GT(seen.loudest[kChannelWind], 0.0f);
    EXPECT_GT(*std::max_element(seen.loudest.begin() + kChannelTranny, seen.loudest.begin() + kChannelTranny + 4),
              0.0f);
    EXPECT_GT(std::max(braking.loudest[kChannelBrakes], braking.loudest[kChannelBrakes + 1]), 0.0f);
    EXPECT_TRUE(braking.brakeLampWhileBraking);
    EXPECT_FALSE(seen.brakeLampWithoutBrake);
    EXPECT_FALSE(corner.brakeLampWithoutBrake);
    EXPECT_GT(lockUp.loudest[kChannelSkid], 0.0f);
    // The driver's head sways in the cockpit as the car speeds up and brakes.
    EXPECT_GT(seen.largestHeadOffset, 0.001f);
    EXPECT_GT(braking.largestHeadOffset, 0.001f);

    // At 21:00 the computer drivers put their lights on.
    StewardSaveRecord evening;
    Steward::SaveState(evening);
    evening.timeOfDay = kNineInTheEvening;
    ASSERT_TRUE(Steward::RestoreState(evening));
    ASSERT_TRUE(Run(0.1, seen, [this](DriverInputs& in) { return in = Follow(20.0), true; }));
    for (int i = 1; i < kEntries; ++i)
        EXPECT_TRUE(Car(i).GetGraphics().headlightsOn) << i;

    // Without "Head Physics" the head stays still, whatever the car does.
    gPlayerFile[pf::HeadPhysics].Set(0.0f);
    Seen still;
    ASSERT_TRUE(Run(1.5, still, [this](DriverInputs& in) { return in = Follow(40.0), true; }));
    ASSERT_TRUE(Run(1.0, still, [this](DriverInputs& in) {
        in = Follow(0.0);
        in.throttle = 0.0f;
        in.brake = 0.8f;
        return true;
    }));
    EXPECT_EQ(still.largestHeadOffset, 0.0f);
}

} // namespace
