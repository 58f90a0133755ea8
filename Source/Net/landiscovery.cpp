#include "Net/landiscovery.h"

namespace tarn {

void LanDiscovery::ClearServers() {}

} // namespace tarn
