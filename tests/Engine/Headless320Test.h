#pragma once
// The fixture of the engine tests that draw on real OpenGL without a display.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "TextureTestSupport.h"

namespace texture_testing {

// An engine test on the 320 x 240 EGL device (device_); skipped where this machine has no
// EGL context to give.
class Headless320Test : public engine_testing::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = StartHeadless320();
        if (!device_)
            GTEST_SKIP() << "no EGL context on this machine";
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        plat::gfx::ResetGraphicsLayer();
    }
    tarn::cubeDirectX* device_ = nullptr;
};

} // namespace texture_testing
