// What the computer drivers call of the race control, the race status and the pit lane
// before those parts are built: the marshals report no flag, the field-order queue holds
// no car ahead, and the pit lane lets every car out of its garage and has no car queued.
// The flags, the field order and the garage departures replace these bodies.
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

} // namespace tarn
