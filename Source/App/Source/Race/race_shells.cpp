// What the computer drivers call of the race status before that part is built.
#include "App/Source/Profile/racestatus.h"

namespace tarn {

void RaceStatus::OnParkedInGarage() {}

} // namespace tarn
