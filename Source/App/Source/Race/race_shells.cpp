// What the computer drivers call of the race control, the race status and the pit lane
// before those parts are built: the pit lane lets every car out of its garage and has no
// car queued. The garage departures replace these bodies.
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"

namespace tarn {

void RaceStatus::OnParkedInGarage() {}

Slot* PitAction::GetCarQueuedAhead(const Slot&) { return nullptr; }
bool PitAction::MayLeaveGarage(const Slot&) { return true; }

} // namespace tarn
