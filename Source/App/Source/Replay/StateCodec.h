#pragma once
// The small field codecs that the state payloads share: a position in 8 bytes (1/64 m
// across the ground, 1/128 m in height) and a rotation in 4 bytes (a unit quaternion with
// its largest component dropped). They are pure functions of their inputs; values beyond
// a field's range are clamped to its limit.
#include <cstdint>

#include "Framework/Quaternion.h"

namespace tarn {

class StateCodec {
public:
    static constexpr int kPositionSize = 8;
    static constexpr int kOrientationSize = 4;

    static void PackPosition(const float position[3], uint8_t out[kPositionSize]);
    static void UnpackPosition(const uint8_t in[kPositionSize], float position[3]);
    // The quaternion's components in the order w, x, y, z.
    static uint32_t PackOrientation(const Quaternion& q);
    static Quaternion UnpackOrientation(uint32_t packed);
    static void PackOrientation(const Quaternion& q, uint8_t out[kOrientationSize]);
    static Quaternion UnpackOrientation(const uint8_t in[kOrientationSize]);
};

} // namespace tarn
