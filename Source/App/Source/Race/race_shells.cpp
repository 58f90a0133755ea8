// What the computer drivers call of the race control, the race status and the pit lane
// before those parts are built: the marshals report no flag, the field-order queue holds
// no car ahead, the pit lane lets every car out of its garage, has no car queued and
// accepts every pit request. The flags, the field order and the pit-lane state machine
// replace these bodies.
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"

namespace tarn {

int32_t Steward::GetFormationCount() { return 0; }
void RaceRules::OnSafetyCarInBox(int) {}
void RaceStatus::OnParkedInGarage() {}

Slot* PitAction::GetCarQueuedAhead(const Slot&) { return nullptr; }
bool PitAction::MayLeaveGarage(const Slot&) { return true; }
bool PitAction::RequestStop(Slot&) { return true; }
void PitAction::CancelRequest(Slot&) {}
void PitAction::SetFuelAmount(float) {}
void PitAction::SetTyreItems(int32_t) {}

} // namespace tarn
