#include "App/Source/Pit/pitmod.h"

#include <cstring>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/Trace.h"

namespace tarn {

void AnimationManager::LoadSession() { TRACE(2, "Entered AnimationManager::LoadSession()"); }
void AnimationManager::Restart() { TRACE(2, "Entered AnimationManager::Restart()"); }
void AnimationManager::Update(double, int) {}
void AnimationManager::EndSession() { TRACE(2, "Entered AnimationManager::EndSession()"); }

PitMenuManager& PitMenuManager::Instance()
{
    static PitMenuManager instance;
    return instance;
}

void PitMenuManager::RunFrame() {}
void PitMenuManager::Release() { TRACE(2, "Entered PitMenuManager::Release()"); }
void VehiclePitDisplay::Update(Slot&) {}

namespace {
bool gItemNeeded[PitAction::kItemCount] = {};
}

void PitAction::SetItemNeeded(bool needed, int item)
{
    if (item >= 0 && item < kItemCount)
        gItemNeeded[item] = needed;
}

bool PitAction::IsItemNeeded(int item) { return item >= 0 && item < kItemCount && gItemNeeded[item]; }

void PitAction::OnPitLaneEntered(Slot&) {}
void PitAction::OnPitLaneLeft(Slot&) {}
void PitAction::OnCarDone(Slot&) {}
void PitAction::SetCarInBox(Slot&) {}

namespace {
int32_t gLastPitStateSlot = -1;
int gPitStateMessages = 0;
} // namespace

void PitAction::ApplyPitStateMessage(const NetMessage& message)
{
    gLastPitStateSlot = message.GetSlot();
    ++gPitStateMessages;
}
int32_t PitAction::GetLastPitStateSlot() { return gLastPitStateSlot; }
int PitAction::GetPitStateMessageCount() { return gPitStateMessages; }

void PitCrew::ApplyMessage6(const uint8_t payload[kCrewMessageSize])
{
    std::memcpy(lastMessage6, payload, kCrewMessageSize);
    ++message6Count;
}

void PitCrew::ApplyMessage7(const uint8_t payload[kCrewMessageSize])
{
    std::memcpy(lastMessage7, payload, kCrewMessageSize);
    ++message7Count;
}

namespace {
constexpr int kCrewSlots = 105;
PitCrew* gCrews[kCrewSlots] = {};
} // namespace

PitCrew* PitCrew::ForSlot(int32_t slotId) { return slotId >= 0 && slotId < kCrewSlots ? gCrews[slotId] : nullptr; }
void PitCrew::Assign(int32_t slotId, PitCrew* crew)
{
    if (slotId >= 0 && slotId < kCrewSlots)
        gCrews[slotId] = crew;
}
void PitCrew::Reset()
{
    for (PitCrew*& crew : gCrews)
        crew = nullptr;
}

namespace {
constexpr int kPlanSlots = 105;
bool gPenaltyPending[kPlanSlots] = {};
int gPitWindowUpdates = 0;
int gPlannedStopAnnouncements = 0;
} // namespace

void PitAction::EnterPitLane(Slot& slot)
{
    RaceStatus& status = slot.GetRaceStatus();
    status.OnPitLaneEntry();
    status.CheckFollowing(0.0f, RaceStatus::kFollowPitEntry);
}

// The pit lane's release and its stop logic come with the pit-lane state machine.
void PitAction::LeavePitLane(Slot&) {}
void PitAction::UpdatePitWindow(Slot&) { ++gPitWindowUpdates; }

void PitAction::SetPenaltyPending(const Slot& slot, bool pending)
{
    const int32_t id = slot.GetId();
    if (id >= 0 && id < kPlanSlots)
        gPenaltyPending[id] = pending;
}

bool PitAction::IsPenaltyPending(const Slot& slot)
{
    const int32_t id = slot.GetId();
    return id >= 0 && id < kPlanSlots && gPenaltyPending[id];
}

void PitAction::AnnouncePlannedStop(Slot&) { ++gPlannedStopAnnouncements; }
int PitAction::GetPitWindowUpdateCount() { return gPitWindowUpdates; }
int PitAction::GetPlannedStopAnnouncements() { return gPlannedStopAnnouncements; }

void PitAction::Reset()
{
    for (bool& needed : gItemNeeded)
        needed = false;
    for (bool& pending : gPenaltyPending)
        pending = false;
    gPitWindowUpdates = 0;
    gLastPitStateSlot = -1;
    gPitStateMessages = 0;
    gPlannedStopAnnouncements = 0;
}

void VehiclePitRecord::TickStep(float) {}

namespace {
PitPlan::CurrentCompound gCurrentCompounds[2];
int gWetMoves = 0;
} // namespace

void PitPlan::Reset()
{
    TRACE(2, "Entered PitPlan::Reset()");
    for (CurrentCompound& compound : gCurrentCompounds)
        compound = CurrentCompound{};
    gWetMoves = 0;
}

void PitPlan::Restart() {}

PitPlan::CurrentCompound& PitPlan::GetCurrentCompound(int axle) { return gCurrentCompounds[axle == 1 ? 1 : 0]; }
bool PitPlan::AreCurrentCompoundsWet() { return gCurrentCompounds[0].wet && gCurrentCompounds[1].wet; }
void PitPlan::MoveTyreChoiceTowardWet() { ++gWetMoves; }
int PitPlan::GetWetMoveCount() { return gWetMoves; }

} // namespace tarn
