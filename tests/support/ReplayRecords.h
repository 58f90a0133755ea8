#pragma once
// The records a replay files, built for the replay tests: race-control notices and full
// car states.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "Framework/Vec3.h"

namespace testing_support {

// A race-control notice at a time. Its payload bytes count up from 3, so that a copy
// that moves or loses bytes shows.
inline tarn::NetMessage Notice(float time, int type = tarn::kNoticeRacePhase, int payload = 4)
{
    tarn::NetMessage record;
    EXPECT_TRUE(record.Init(tarn::kFamilyRaceControl, type, payload, tarn::NetMessage::kNoSlot, time,
                            tarn::kClassNormal));
    for (int i = 0; i < payload; ++i)
        record.Payload()[i] = static_cast<uint8_t>(i + 3);
    return record;
}

// A full car state of a slot at a time, at a position moving with a velocity; the rest of
// the state is zero.
inline tarn::NetMessage CarState(int slot, float time, float x = 0.0f, float y = 0.0f, float z = 0.0f,
                                 float vx = 0.0f, float vz = 0.0f)
{
    using tarn::StateCodec;
    tarn::NetMessage record;
    EXPECT_TRUE(record.Init(tarn::kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, slot, time,
                            tarn::kClassNormal));
    uint8_t* p = record.Payload();
    std::memset(p, 0, StateCodec::kVehicleStateSize);
    tarn::le::PutFloat(p + StateCodec::kPositionOffset, x);
    tarn::le::PutFloat(p + StateCodec::kPositionOffset + 4, y);
    tarn::le::PutFloat(p + StateCodec::kPositionOffset + 8, z);
    StateCodec::PackVelocity(p, Vec3(vx, 0.0f, vz));
    return record;
}

} // namespace testing_support
