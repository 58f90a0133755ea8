#include "App/Source/World/dynman.h"

#include <cmath>

#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "Framework/Trace.h"

namespace tarn {

DynMan gDynMan;

void DynMan::Enter()
{
    TRACE(2, "Entered DynMan::Enter()");
    ReleaseAllSlots();
}

void DynMan::Setup() { TRACE(2, "Entered DynMan::Setup()"); }
void DynMan::Init() { TRACE(2, "Entered DynMan::Init()"); }

void DynMan::Restart(int)
{
    TRACE(2, "Entered DynMan::Restart()");
    tickIndex_ = 0;
    tickPhase_ = 0;
}

void DynMan::Post()
{
    TRACE(2, "Entered DynMan::Post()");
    ReleaseAllSlots();
}

void DynMan::Exit() { TRACE(2, "Entered DynMan::Exit()"); }

void DynMan::ReleaseAllSlots()
{
    for (int i = 0; i < kSlotRecords; ++i) {
        slots_[i].SetId(i);
        slots_[i].GetVehicle().SetController(kControllerNone, false);
    }
}

int DynMan::CountActiveSlots() const
{
    int count = 0;
    for (int i = 0; i < kDriverSlots; ++i)
        if (slots_[i].GetVehicle().GetController() != kControllerNone)
            ++count;
    return count;
}

void DynMan::SetTickFromTime(double sessionTime)
{
    tickIndex_ = static_cast<int32_t>(std::floor(sessionTime * 400.0));
}

void DynMan::RunFrame()
{
    ticksLastFrame_ = 0;
    playerStepsLastFrame_ = 0;
    if (ReplayManager::GetMode() == ReplayManager::kModePlayback)
        return;

    // The world advances in fixed ticks up to the session clock; a frame that comes
    // late does at most 201 ticks and drops the rest of the backlog, so that one slow
    // frame cannot snowball into slower ones.
    const int32_t target = static_cast<int32_t>(std::floor(gVidMan.GetSessionClock() * 400.0));
    if (target - tickIndex_ > kMaxTicksPerFrame)
        tickIndex_ = target - kMaxTicksPerFrame;
    while (tickIndex_ < target) {
        // The player's car steps on every tick: on nine of ten from here, on the tenth
        // with every other car.
        ++playerStepsLastFrame_;
        ++ticksLastFrame_;
        tickPhase_ = (tickPhase_ + 1) % 400;
        ++tickIndex_;
    }
}

void DynMan::Reset() { *this = DynMan{}; }

} // namespace tarn
