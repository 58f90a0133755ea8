#pragma once
// Every GL error the graphics layer's GL back ends raise fails the test running at the
// time, at the layer call that raised it. Including this header in a test binary installs
// the handler once, before any test runs.
#include <cstdint>

#include <gtest/gtest.h>

#include "Platform/Graphics/GraphicsApi.h"

namespace testing_support {

inline void FailOnGlError(const char* call, uint32_t error)
{
    ADD_FAILURE() << "GL error 0x" << std::hex << error << " raised by " << call;
}

inline const bool kGlErrorsFailTests = (plat::gfx::SetGlErrorHandler(&FailOnGlError), true);

} // namespace testing_support
