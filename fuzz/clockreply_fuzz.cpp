// The host's clock-sync reply as a client reads it: any data, length and clock leave the
// session clock a number, the session type one of the game's, and the correction within
// half a second.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Render/vidman.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > 64)
        return 0;
    NetComm::SetMode(kNetClient);
    gGame.SetPaused(true);
    gGame.SetSessionType(kSessionPractice1);
    gVidMan.ResetClock(100.0);
    NetComm::SetClockCorrection(0.0);
    float clock = 0.0f;
    std::memcpy(&clock, data, sizeof clock);
    const int length = data[4] % 40 - 4;
    const std::vector<uint8_t> reply = fuzz_check::Copy(data + 5, size - 5);
    NetCommImpl::ApplyClockReply(clock, reply.data(), std::min(length, static_cast<int>(reply.size())));
    Check(std::isfinite(gVidMan.GetSessionClock()));
    Check(gGame.GetSessionType() >= 0 && gGame.GetSessionType() < 9);
    Check(std::fabs(NetComm::GetClockCorrection()) <= 0.5);
    gGame.SetPaused(false);
    NetComm::SetMode(kNetOff);
    return 0;
}
