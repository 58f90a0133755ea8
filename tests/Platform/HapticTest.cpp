// Force-feedback effects in SDL's haptic form, and a rumble pad's two motors driven from
// the effects on its X and Y axes (on an SDL virtual joystick, whose rumble is recorded).
#include "Platform/Input/ForceFeedback.h"
#include "Platform/Input/HapticEffect.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include "support/VirtualJoystick.h"

namespace {

namespace pin = plat::input;
using K = pin::EffectKind;

pin::EffectDesc Periodic(K kind, uint32_t magnitude, int32_t offset, uint32_t period)
{
    pin::EffectDesc d;
    d.kind = kind;
    d.axisCount = 1;
    d.axes[0] = 0;
    d.directions[0] = -1;
    d.periodic = {magnitude, offset, 9000, period};
    return d;
}

TEST(HapticEffect, PeriodicKindsAndUnitsConvert)
{
    const struct {
        K kind;
        unsigned int type;
    } cases[] = {{K::Sine, SDL_HAPTIC_SINE},
                 {K::Square, SDL_HAPTIC_SINE}, // no square wave in SDL
                 {K::Triangle, SDL_HAPTIC_TRIANGLE},
                 {K::SawtoothUp, SDL_HAPTIC_SAWTOOTHUP},
                 {K::SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN}};
    for (const auto& c : cases) {
        SDL_HapticEffect e;
        ASSERT_TRUE(pin::ToSdlHapticEffect(Periodic(c.kind, 10000, -5000, 500), &e));
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.periodic.magnitude, 32767);
        EXPECT_EQ(e.periodic.offset, -16383);
        EXPECT_EQ(e.periodic.period, 1); // 500 us: at least 1 ms
        EXPECT_EQ(e.periodic.phase, 9000);
        EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);
        EXPECT_EQ(e.periodic.direction.type, SDL_HAPTIC_CARTESIAN);
        EXPECT_EQ(e.periodic.direction.dir[0], -1);
    }
    SDL_HapticEffect e;
    ASSERT_TRUE(pin::ToSdlHapticEffect(Periodic(K::Sine, 0, 0, 1000000), &e));
    EXPECT_EQ(e.periodic.period, 1000);
}

TEST(HapticEffect, JoltAndConditionsConvert)
{
    pin::EffectDesc jolt;
    jolt.kind = K::ConstantForce;
    jolt.duration = 300000;
    jolt.axisCount = 2;
    jolt.axes[1] = 4;
    jolt.directions[0] = jolt.directions[1] = 1;
    jolt.hasEnvelope = true;
    jolt.envelope = {10000, 0, 0, 100000};
    jolt.constantMagnitude = -10000;
    SDL_HapticEffect e;
    ASSERT_TRUE(pin::ToSdlHapticEffect(jolt, &e));
    EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(e.constant.length, 300u);
    EXPECT_EQ(e.constant.level, -32767);
    EXPECT_EQ(e.constant.attack_level, 32767);
    EXPECT_EQ(e.constant.attack_length, 0);
    EXPECT_EQ(e.constant.fade_level, 0);
    EXPECT_EQ(e.constant.fade_length, 100);
    EXPECT_EQ(e.constant.direction.dir[1], 1);

    const struct {
        K kind;
        unsigned int type;
    } conditions[] = {{K::Friction, SDL_HAPTIC_FRICTION}, {K::Damper, SDL_HAPTIC_DAMPER}, {K::Spring, SDL_HAPTIC_SPRING}};
    for (const auto& c : conditions) {
        pin::EffectDesc d;
        d.kind = c.kind;
        d.axisCount = d.conditionCount = 2;
        d.conditions[0] = {0, 10000, 5000, 10000, 2500, 0};
        d.conditions[1] = {0, -10000, 0, 0, 10000, 0};
        ASSERT_TRUE(pin::ToSdlHapticEffect(d, &e));
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.condition.right_coeff[0], 32767);
        EXPECT_EQ(e.condition.left_coeff[0], 16383);
        EXPECT_EQ(e.condition.right_sat[0], 65535);
        EXPECT_EQ(e.condition.left_sat[0], 16383);
        EXPECT_EQ(e.condition.right_coeff[1], -32767);
        EXPECT_EQ(e.condition.left_sat[1], 65535);
        EXPECT_EQ(e.condition.length, SDL_HAPTIC_INFINITY);
    }
}

TEST(RumblePad, MotorsFollowTheEffectsOnTheirAxes)
{
    pin::ResetInputSystem();
    if (!pin::SelectInputBackend(pin::InputBackend::Sdl))
        GTEST_SKIP() << "SDL's joystick subsystem cannot start here";
    {
        testing_support::VirtualJoystick pad("Rumble Pad");
        pin::ControllerInfo info[4];
        ASSERT_EQ(pin::EnumerateControllers(info, 4), 1);
        pin::ControllerHandle handle = pin::OpenController(info[0]);
        ASSERT_NE(handle, nullptr);
        pin::ControllerCaps caps;
        ASSERT_EQ(pin::GetCapabilities(handle, &caps), pin::kOk);
        EXPECT_TRUE(caps.flags & pin::kCapsForceFeedback);
        int32_t axes[8];
        ASSERT_EQ(pin::EnumerateActuatorAxes(handle, axes, 8), 2);
        EXPECT_EQ(axes[0], 0);
        EXPECT_EQ(axes[1], 4);

        pin::EffectDesc spring;
        spring.kind = K::Spring;
        pin::EffectHandle none = nullptr;
        EXPECT_NE(pin::CreateEffect(handle, spring, &none), pin::kOk);

        pin::EffectDesc high = Periodic(K::Sine, 3000, -2000, 10000);
        high.axes[0] = 4;
        pin::EffectHandle highEffect = nullptr;
        ASSERT_EQ(pin::CreateEffect(handle, high, &highEffect), pin::kOk);
        ASSERT_EQ(pin::StartEffect(highEffect, pin::kInfinite), pin::kOk);
        EXPECT_EQ(pad.RumbleLow(), 0);
        EXPECT_EQ(pad.RumbleHigh(), 32767); // |-2000| + 3000 of 10000

        pin::EffectDesc low;
        low.kind = K::ConstantForce;
        low.axisCount = 1;
        low.constantMagnitude = 20000;
        pin::EffectHandle lowEffect = nullptr;
        ASSERT_EQ(pin::CreateEffect(handle, low, &lowEffect), pin::kOk);
        ASSERT_EQ(pin::StartEffect(lowEffect, 1), pin::kOk);
        EXPECT_EQ(pad.RumbleLow(), 65535); // clamped

        pin::ReleaseEffect(highEffect);
        EXPECT_EQ(pad.RumbleHigh(), 0);
        pin::CloseController(handle);
        EXPECT_EQ(pad.RumbleLow(), 0);
    }
    pin::ResetInputSystem();
}

} // namespace
