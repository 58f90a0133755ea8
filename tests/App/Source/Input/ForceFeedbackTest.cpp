// Force feedback on the input layer's null back end, which records every effect call:
// which effects a control set creates on which axes, the device's gain and centring
// spring, restarts and releases, pausing and the jolt.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Platform/Input/ForceFeedback.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
namespace pin = plat::input;
using enum pf::ControlIndex;

// Each port's axis sources begin at 1, 65 or 139, and each axis takes two numbers, the plus half
// and then the minus half. Axis 2 of port 0 gives 1 + 4 = 5, and adding 1 to the result selects
// the minus half, 6. Axes from 6 up give 0.
int PlusSource(int port, int axis) { return (axis < 6 ? (port == 0 ? 1 : port == 1 ? 65 : 139) + 2 * axis : 0); }

// Each test begins on the null back end with a fresh control set, changes set_->ffb as it needs,
// and then calls Start, which builds the effects from those settings. The checks read back the
// calls that the back end recorded, so the order in which effects are created matters: tests pick
// an effect by its creation number.
class ForceFeedbackTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Prepare();
    }

    // A fresh program with the null back end and a control set asking for every effect.
    void ResetProgramStateForNextCase()
    {
        testing_support::ResetProgramState();
        Prepare();
    }

    void Prepare()
    {
        // Selected before any controller is added, since AddNullController and
        // GetNullControllerState belong to this back end.
        ASSERT_TRUE(pin::SelectInputBackend(pin::InputBackend::Null));
        set_ = ControlSetManager::Instance().CreateNew("Wheel Set");
        gPlayerFile.SetControlSet(set_);
        FFBSettings& f = set_->ffb;
        // For a lone wheel, level 1 creates one effect, level 2 five and level 4 eight, so a test
        // that counts effects sets its own level.
        f.effectsLevel.Set(4);
        // Fractions reach the device on a scale of 10000, so this gain is expected there as 6000.
        f.gain.Set(0.6f);
        f.rumblePad.Set(false);
        // Both flags begin at 0 so that a test can see the start itself turn them to 1 when the
        // pedals have no motor of their own.
        f.throttleOnSteerAxis.Set(0);
        f.brakeOnSteerAxis.Set(0);
        f.steerForceExponent.Set(1.0f);
        f.steerForceInputMax.Set(10000.0f);
        f.steerFrictionCoefficient.Set(0.1f);
        f.steerFrictionSaturation.Set(0.2f);
        f.steerDamperCoefficient.Set(0.3f);
        f.steerDamperSaturation.Set(0.4f);
        f.throttleVibeFreqMult.Set(1.0f);
        f.throttleVibeZeroMagnitude.Set(0.1f);
        f.brakeVibeFreqMult.Set(1.0f);
        f.brakeVibeZeroMagnitude.Set(0.1f);
        f.joltMagnitude.Set(1.0f);
        f.rumbleStripMagnitude.Set(0.5f);
        f.steerVibeWaveType.Set(0);
    }

    // Attaches the controllers, then binds steering to X, throttle to Y and the brake
    // to Z (a pad's: Y's minus half) of port 0.
    void Start(std::vector<pin::NullControllerDesc> controllers, int brakeSource = PlusSource(0, 2))
    {
        // Controllers are added before Setup, which assigns them to ports in this order: the
        // second one added becomes port 1.
        for (const auto& desc : controllers)
            pin::AddNullController(desc);
        ASSERT_EQ(HWInput::Setup(), 0);
        // The + 1 binds the minus half of X, source 2, while throttle and brake get the plus
        // halves 3 and 5 by default.
        HWInput::GetControl(kCtlSteerLeft).BindAnalog(PlusSource(0, 0) + 1);
        HWInput::GetControl(kCtlAccelerate).BindAnalog(PlusSource(0, 1));
        HWInput::GetControl(kCtlBrake).BindAnalog(brakeSource);
        // The effects are created in this call, so whatever decides their kinds and axes must be
        // in place before it.
        HWInput::StartForceFeedback();
    }

    // The controller with this index must already have been added, because the pointer is
    // dereferenced at once. The reference shows live state, which changes as the input layer
    // works.
    static pin::NullControllerState& State(int index) { return *pin::GetNullControllerState(index); }

    // Copies the matching calls in the order they were recorded, so a result does not grow with
    // later updates and has to be fetched again to see them.
    static std::vector<pin::NullEffectCall> Calls(int index, const std::string& op)
    {
        std::vector<pin::NullEffectCall> found;
        for (const auto& call : State(index).calls) {
            if (call.op == op)
                found.push_back(call);
        }
        return found;
    }

    // Lists every creation since the controller was added, including effects that a restart has
    // since released. liveEffects tells how many still exist.
    static std::vector<pin::EffectKind> Created(int index)
    {
        std::vector<pin::EffectKind> kinds;
        for (const auto& call : Calls(index, "create"))
            kinds.push_back(call.desc.kind);
        return kinds;
    }

    // The actuator numbers are the ones that come back in an effect's axes: 0 for X and 4 for Y.
    // By default only X has a motor.
    static pin::NullControllerDesc Wheel(std::vector<int32_t> actuators = {0})
    {
        pin::NullControllerDesc desc;
        desc.name = "Wheel";
        desc.actuators = std::move(actuators);
        return desc;
    }

    // Prepare replaces this pointer, so it has to be read again after each reset between cases.
    // The tests never delete the set.
    ControlSet* set_ = nullptr;
};

using K = pin::EffectKind;

// Level 2 creates the steering vibration, friction, damper, jolt and rumble, in that order. Later
// tests rely on it when they take 3 as the jolt and 4 as the rumble.
TEST_F(ForceFeedbackTest, LevelDecidesWhichEffectsExist)
{
    set_->ffb.effectsLevel.Set(2);
    Start({Wheel()});
    EXPECT_EQ(Created(0), (std::vector<K>{K::Sine, K::Friction, K::Damper, K::ConstantForce, K::Sine}));
    EXPECT_EQ(State(0).liveEffects, 5);

    // Number 1 is the friction. Its coefficient of 0.1 arrives as 1000 and its saturation of 0.2
    // as 2000, both out of 10000.
    const auto friction = Calls(0, "create")[1].desc;
    EXPECT_EQ(friction.conditions[0].positiveCoefficient, 1000);
    EXPECT_EQ(friction.conditions[0].negativeSaturation, 2000u);
    EXPECT_EQ(friction.axes[0], 0);
    EXPECT_EQ(friction.directions[0], -1);
    // Periodic effects and the friction play until stopped; the jolt waits for a force.
    for (const auto& call : Calls(0, "start"))
        EXPECT_EQ(call.value, pin::kInfinite);
    // Four starts against five creations: the jolt is the one that has not been started.
    EXPECT_EQ(Calls(0, "start").size(), 4u);
}

TEST_F(ForceFeedbackTest, PedalsWithoutActuatorsVibrateOnTheSteeringAxis)
{
    set_->ffb.effectsLevel.Set(4);
    Start({Wheel()});
    // The wheel has a motor on X only, while the pedals are bound to Y and Z. The start therefore
    // changes both flags in the control set itself, from 0 to 1.
    EXPECT_EQ(set_->ffb.throttleOnSteerAxis.Get(), 1);
    EXPECT_EQ(set_->ffb.brakeOnSteerAxis.Get(), 1);
    const auto created = Calls(0, "create");
    // Steer, friction, damper, spring of port 0, throttle, brake, jolt, rumble.
    ASSERT_EQ(created.size(), 8u);
    EXPECT_EQ(created[3].desc.kind, K::Spring);
    for (int i : {4, 5}) {
        EXPECT_EQ(created[i].desc.axisCount, 1);
        EXPECT_EQ(created[i].desc.axes[0], 0);
        EXPECT_EQ(created[i].desc.directions[0], -1);
    }
    // The jolt stays on the steering axis alone: the brake shares it.
    EXPECT_EQ(created[6].desc.axisCount, 1);
    // With no attack time the jolt begins at full strength, holds for 50000 and then fades to
    // nothing over the last 100000 of its 150000.
    EXPECT_EQ(created[6].desc.duration, 150000u);
    EXPECT_EQ(created[6].desc.envelope.attackLevel, 10000u);
    EXPECT_EQ(created[6].desc.envelope.attackTime, 0u);
    EXPECT_EQ(created[6].desc.envelope.fadeLevel, 0u);
    EXPECT_EQ(created[6].desc.envelope.fadeTime, 100000u);
}

TEST_F(ForceFeedbackTest, RumblePadSplitsSteeringAndPedalsOverItsMotors)
{
    set_->ffb.rumblePad.Set(true);
    set_->ffb.effectsLevel.Set(4);
    // The brake source is 3 + 1 = 4, the minus half of Y, so both pedals share one axis as on a
    // pad. The controller has a motor on X and another on Y.
    Start({Wheel({0, 4})}, PlusSource(0, 1) + 1);
    const auto created = Calls(0, "create");
    // The lambda refers to the list and copies out one description. It is first called after the
    // size check, so at() has no reason to throw.
    auto find = [&](int n) { return created.at(n).desc; };
    ASSERT_EQ(created.size(), 8u);
    EXPECT_EQ(find(0).axes[0], 4); // steering periodic on Y
    EXPECT_EQ(find(0).directions[0], 1);
    EXPECT_EQ(find(4).axes[0], 0); // throttle on X
    EXPECT_EQ(find(5).axes[0], 0); // brake on X
    // On a pad the jolt drives both motors, each with direction 1, and lasts twice as long as the
    // wheel's 150000.
    const auto jolt = find(6);
    EXPECT_EQ(jolt.kind, K::ConstantForce);
    ASSERT_EQ(jolt.axisCount, 2);
    EXPECT_EQ(jolt.axes[0], 0);
    EXPECT_EQ(jolt.axes[1], 4);
    EXPECT_EQ(jolt.directions[0], 1);
    EXPECT_EQ(jolt.directions[1], 1);
    EXPECT_EQ(jolt.duration, 300000u);
}

TEST_F(ForceFeedbackTest, WaveTypesPickThePeriodicKind)
{
    set_->ffb.effectsLevel.Set(1);
    const struct {
        int wave;
        K kind;
    } cases[] = {{0, K::Sine}, {1, K::Square}, {2, K::Triangle}, {3, K::SawtoothUp}, {4, K::SawtoothDown}};
    // Set up by hand because Start would add another controller on each call, while the loop below
    // should only restart the effects on the same one.
    pin::AddNullController(Wheel());
    ASSERT_EQ(HWInput::Setup(), 0);
    HWInput::GetControl(kCtlSteerLeft).BindAnalog(PlusSource(0, 0) + 1);
    for (const auto& c : cases) {
        set_->ffb.steerVibeWaveType.Set(c.wave);
        HWInput::StartForceFeedback();
        // Created also holds the effects of earlier rounds, so the newest is the last entry.
        EXPECT_EQ(Created(0).back(), c.kind) << "wave " << c.wave;
        // A restart leaves exactly one set of effects.
        EXPECT_EQ(State(0).liveEffects, 1) << "wave " << c.wave;
    }
}

TEST_F(ForceFeedbackTest, SecondControllerGetsASpringPerActuatorAxis)
{
    set_->ffb.effectsLevel.Set(3);
    // The first index is the port and the second the axis. Entry [1][1] thus belongs to the second
    // motor of the second controller and turns up in conditions[1] as 5000.
    set_->ffb.springCoefficientPos[1][1].Set(0.5f);
    set_->ffb.springSaturationNeg[1][0].Set(0.25f);
    set_->ffb.springCoefficientPos[1][5].Set(0.7f);
    Start({Wheel(), Wheel({8, 12})});
    const auto created = Calls(1, "create");
    // Both motors are served by a single spring effect with one condition per axis, not by two
    // effects.
    ASSERT_EQ(created.size(), 1u);
    const auto spring = created[0].desc;
    EXPECT_EQ(spring.kind, K::Spring);
    ASSERT_EQ(spring.conditionCount, 2);
    EXPECT_EQ(spring.axes[0], 8);
    EXPECT_EQ(spring.axes[1], 12);
    EXPECT_EQ(spring.directions[0], 1);
    EXPECT_EQ(spring.directions[1], 0);
    EXPECT_EQ(spring.conditions[1].positiveCoefficient, 5000);
    EXPECT_EQ(spring.conditions[0].negativeSaturation, 2500u);
    // Axes beyond the controller's actuators lose their spring settings.
    EXPECT_EQ(set_->ffb.springCoefficientPos[1][5].Get(), 0.0f);
}

TEST_F(ForceFeedbackTest, GainAndCentringSpringAreSetBeforeTheFirstEffectAndRestoredOnRelease)
{
    for (bool hasAutocentre : {true, false}) {
        SCOPED_TRACE(hasAutocentre);
        // Every pass needs clean state: the wheel is added again and must be controller 0, with a
        // new control set behind set_.
        ResetProgramStateForNextCase();
        pin::NullControllerDesc wheel = Wheel();
        // With or without a centring property of its own, the device must report the spring off
        // while effects run and on again after the release.
        wheel.hasAutocentre = hasAutocentre;
        Start({wheel});
        EXPECT_EQ(State(0).gain, 6000);
        EXPECT_FALSE(State(0).autocentreOn);
        EXPECT_GT(State(0).liveEffects, 0);
        HWInput::Post();
        EXPECT_TRUE(State(0).autocentreOn);
        EXPECT_EQ(State(0).liveEffects, 0);
    }
    ResetProgramStateForNextCase();
    Start({Wheel()});
    // Exit is called without Post before it, so it must turn the centring spring back on by
    // itself.
    HWInput::Exit();
    EXPECT_TRUE(State(0).autocentreOn);
}

TEST_F(ForceFeedbackTest, DeviceWhoseSpringCannotBeSwitchedGetsNoEffect)
{
    pin::NullControllerDesc wheel = Wheel();
    // The null device refuses the switching of its centring spring, which must keep effects from
    // being downloaded or started although they can be created.
    wheel.failAutocentre = true;
    set_->ffb.effectsLevel.Set(2);
    Start({wheel});
    EXPECT_TRUE(Calls(0, "start").empty());
    EXPECT_TRUE(Calls(0, "download").empty());
    // Each effect tried again: all five were created, none prepared.
    EXPECT_EQ(Calls(0, "create").size(), 5u);
    // Releasing must also cover effects that were created but never prepared.
    HWInput::Post();
    EXPECT_EQ(State(0).liveEffects, 0);
}

TEST_F(ForceFeedbackTest, PauseSilencesEffectsUntilTheGameRuns)
{
    for (bool hasPause : {true, false}) {
        SCOPED_TRACE(hasPause);
        ResetProgramStateForNextCase();
        pin::NullControllerDesc wheel = Wheel();
        wheel.hasPause = hasPause;
        set_->ffb.effectsLevel.Set(1);
        Start({wheel});
        // Counted after the start, as the baseline for both kinds of device.
        const size_t started = Calls(0, "start").size();
        gGame.SetPaused(true);
        // SetPaused changes only the game; the device follows at the next force feedback update.
        HWInput::UpdateForceFeedback();
        EXPECT_EQ(State(0).paused, hasPause);
        // A device that can pause keeps its effects and gets no stop. Without that ability each
        // started effect is stopped and later started again, so at level 1 one start becomes two.
        EXPECT_EQ(Calls(0, "stop").size(), hasPause ? 0u : started);
        gGame.SetPaused(false);
        HWInput::UpdateForceFeedback();
        EXPECT_FALSE(State(0).paused);
        EXPECT_EQ(Calls(0, "start").size(), hasPause ? started : 2 * started);
    }
}

// The frame update, on the player's car in slot 0 viewed by the player.
class ForceFeedbackFrameTest : public ForceFeedbackTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates the control set that f refers to.
        ForceFeedbackTest::SetUp();
        FFBSettings& f = set_->ffb;
        f.steerVibeFreqMult.Set(1.0f);
        f.steerForceOutputMax.Set(1.0f);
        // Together with an output maximum of 1 and a grip weight of 0, this lets a torque through
        // unsmoothed: 5000 against an input maximum of 10000 gives half of full force in the very
        // first update.
        f.steerForceAverageWeight.Set(1.0f);
        f.steerForceGripWeight.Set(0.0f);
        f.steerUpdateThresh.Set(0.0f);
        f.throttleVibeUpdateThresh.Set(0.0f);
        f.rumbleStripUpdateThresh.Set(0.0f);
        f.rumbleStripPullFactor.Set(0.5f);
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetViewedVehicle(0);
    }
    void TearDown() override
    {
        // Torque writes into an object shared by the whole program, so its values are cleared
        // before the next test.
        HDVehicle::Reset();
        ForceFeedbackTest::TearDown();
    }

    static Vehicle& Car() { return gDynMan.GetSlot(0).GetVehicle(); }
    // With an arm of 1.0 the column force equals the torque that a test asks for.
    static void Torque(double torque)
    {
        HDVehicle::Get().steeringColumnForce = torque;
        HDVehicle::Get().steeringColumnArm = 1.0;
    }
    // The parameter updates sent to the effect created n-th.
    static std::vector<pin::NullEffectCall> Sets(int n)
    {
        // Parameter updates of all effects share one list, so they are told apart by the id
        // recorded at creation. at() throws if fewer than n + 1 effects exist.
        const int id = Calls(0, "create").at(n).effectId;
        std::vector<pin::NullEffectCall> found;
        for (const auto& call : Calls(0, "set")) {
            if (call.effectId == id)
                found.push_back(call);
        }
        return found;
    }
};

TEST_F(ForceFeedbackFrameTest, StandingStillTheForceActsWithoutVibration)
{
    Start({Wheel()});
    Torque(5000.0);
    HWInput::UpdateForceFeedback();
    const auto sets = Sets(0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].desc.periodic.period, 1000000u);
    EXPECT_EQ(sets[0].desc.periodic.magnitude, 0u);
    // The force opposes the sign of the torque: 5000 of 10000 becomes an offset of -5000, while
    // the vibration's magnitude stays 0.
    EXPECT_EQ(sets[0].desc.periodic.offset, -5000);
    EXPECT_EQ(sets[0].value, pin::kParamTypeSpecific | pin::kParamNoRestart);
}

TEST_F(ForceFeedbackFrameTest, SteeringForceIsShapedByTheExponentAndInputMax)
{
    // The torque is divided by the input maximum, the size of the result is raised to the
    // exponent, and the sign is then reversed. So 5000 / 10000 squared is 0.25, or -2500, and the
    // root of 0.25 gives -5000. A negative maximum flips the direction: 5750 / -11500 ends as
    // +5000.
    const struct {
        float exponent;
        float inputMax;
        double torque;
        int32_t offset;
    } cases[] = {
        {2.0f, 10000.0f, 5000.0, -2500},
        {2.0f, 10000.0f, -5000.0, 2500},
        {1.0f, 10000.0f, 5750.0, -5750},
        {1.0f, -11500.0f, 5750.0, 5000},
        {0.5f, 10000.0f, 2500.0, -5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exponent);
        SCOPED_TRACE(c.inputMax);
        ResetProgramStateForNextCase();
        // The reset leaves a new control set without the frame settings and a car without its
        // player, so the whole set-up runs again. It replaces set_ once more, which is why the
        // case's values are written after it.
        SetUp();
        set_->ffb.steerForceExponent.Set(c.exponent);
        set_->ffb.steerForceInputMax.Set(c.inputMax);
        Start({Wheel()});
        Torque(c.torque);
        HWInput::UpdateForceFeedback();
        ASSERT_FALSE(Sets(0).empty());
        EXPECT_EQ(Sets(0).back().desc.periodic.offset, c.offset);
    }
}

TEST_F(ForceFeedbackFrameTest, UpdateThresholdKeepsSmallChangesBack)
{
    for (float threshold : {0.015f, 1.5f}) {
        SCOPED_TRACE(threshold);
        ResetProgramStateForNextCase();
        SetUp();
        set_->ffb.steerUpdateThresh.Set(threshold);
        Start({Wheel()});
        Torque(5000.0);
        HWInput::UpdateForceFeedback(); // the period changes from 0: always sent
        Torque(-5000.0);                // the force moves by 10000
        HWInput::UpdateForceFeedback();
        // The 9999 applies to the larger threshold, where -5000 was held back and 5000 is still
        // the last torque sent. With the smaller one -5000 has gone out, so this step is just 1
        // and is still expected to be sent.
        Torque(-4999.0);               // 9999 from what was sent
        HWInput::UpdateForceFeedback();
        EXPECT_EQ(Sets(0).size(), threshold < 1.0f ? 3u : 1u);
    }
}

TEST_F(ForceFeedbackFrameTest, PadEngineBelowIdleSendsNothingToFeel)
{
    set_->ffb.rumblePad.Set(true);
    // A non-zero floor for the magnitude, so that the zeros below can only come from the engine
    // speed and not from the setting.
    set_->ffb.throttleVibeZeroMagnitude.Set(0.5f);
    Start({Wheel({0, 4})}, PlusSource(0, 1) + 1);
    Car().SetEngineSpeed(300.0f);
    HWInput::UpdateForceFeedback();
    const auto sets = Sets(4);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].desc.periodic.period, 0u);
    EXPECT_EQ(sets[0].desc.periodic.offset, 0);
    EXPECT_EQ(sets[0].desc.periodic.magnitude, 0u);
}

TEST_F(ForceFeedbackFrameTest, RumbleStripRestartsThenPullsTowardsTheWheelOnIt)
{
    set_->ffb.effectsLevel.Set(2);
    set_->ffb.rumbleStripFreqMult.Set(1.0f);
    Start({Wheel()});
    const int rumble = 4; // steer, friction, damper, jolt, rumble
    ASSERT_EQ(Calls(0, "create").at(rumble).desc.kind, K::Sine);
    Car().GetWheel(1).spinSpeed = 50.0f;
    // Surface 28 counts as a rumble strip here and starts the effect; surface 0 further down ends
    // it.
    Car().GetDetailedModelShare().wheelSurface[0] = 28;
    HWInput::UpdateForceFeedback();
    auto sets = Sets(rumble);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].value, pin::kParamTypeSpecific | pin::kParamStart);
    EXPECT_EQ(sets[0].desc.periodic.magnitude, 0u); // what it last played
    HWInput::UpdateForceFeedback();
    HWInput::UpdateForceFeedback();
    sets = Sets(rumble);
    ASSERT_EQ(sets.size(), 3u);
    // By the third update the magnitude is 0.5 x 10000 = 5000, and the pull factor of 0.5 turns
    // that into an offset of 2500.
    EXPECT_EQ(sets[2].desc.periodic.magnitude, 5000u);
    EXPECT_EQ(sets[2].desc.periodic.offset, 2500); // side +1 x pull 0.5
    Car().GetDetailedModelShare().wheelSurface[0] = 0;
    HWInput::UpdateForceFeedback();
    // Leaving the strip stops the rumble alone; the other effects go on playing.
    EXPECT_EQ(Calls(0, "stop").size(), 1u);
}

TEST_F(ForceFeedbackFrameTest, JoltStartsOncePerFrameWithAForce)
{
    set_->ffb.effectsLevel.Set(2);
    set_->ffb.joltMagnitude.Set(2.0f);
    Start({Wheel()});
    const int jolt = 3;
    const double force[3] = {300.0, 0.0, 400.0};
    const double torque[3] = {};
    // Two jolts in one frame are added up before the update: (300, 0, 400) twice gives (600, 0,
    // 800), whose length is 1000.
    HWInput::AddJolt(force, torque);
    HWInput::AddJolt(force, torque);
    HWInput::UpdateForceFeedback();
    const auto sets = Sets(jolt);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].desc.constantMagnitude, 400); // |(600, 0, 800)| x 2 / 5
    // The new force is sent without a restart; playing it is a separate start call, counted below.
    EXPECT_EQ(sets[0].value, pin::kParamTypeSpecific | pin::kParamDirection | pin::kParamNoRestart);
    const int id = Calls(0, "create").at(jolt).effectId;
    // Counts only starts of the jolt that play it once. The id keeps out the other effects, which
    // are started with kInfinite.
    auto starts = [&] {
        int n = 0;
        for (const auto& call : Calls(0, "start"))
            n += call.effectId == id && call.value == 1;
        return n;
    };
    EXPECT_EQ(starts(), 1);
    HWInput::UpdateForceFeedback(); // the accumulator was emptied
    EXPECT_EQ(starts(), 1);
}

} // namespace
