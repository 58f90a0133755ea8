#include "App/Source/Pit/pitmod.h"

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

void PitAction::Reset()
{
    for (bool& needed : gItemNeeded)
        needed = false;
}

void VehiclePitRecord::TickStep(float) {}

void PitPlan::Reset() { TRACE(2, "Entered PitPlan::Reset()"); }
void PitPlan::Restart() {}

// The pit lane's own logic for a car entering and leaving comes with the pit lane.
void PitAction::EnterPitLane(Slot&) {}
void PitAction::LeavePitLane(Slot&) {}

} // namespace tarn
