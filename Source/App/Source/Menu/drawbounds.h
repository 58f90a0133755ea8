#pragma once
// The bounds DrawContent gives back for a gizmo whose drawing stays inside its own rect:
// that rect.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

inline void ReportOwnRect(const Options_BaseLocation& gizmo, int32_t& boundTop, int32_t& boundBottom,
                          int32_t& boundLeft, int32_t& boundRight)
{
    boundTop = gizmo.GetTop();
    boundBottom = gizmo.GetBottom();
    boundLeft = gizmo.GetLeft();
    boundRight = gizmo.GetRight();
}

} // namespace tarn
