// The maximum-ping filter of the Internet game list.
#include "App/Source/Menu/serverfilter.h"

namespace tarn {

namespace {
int gMaxPingFilter = 0;
} // namespace

int GetMaxPingFilter() { return gMaxPingFilter; }

void SetMaxPingFilter(int maxPingMs) { gMaxPingFilter = maxPingMs > 0 ? maxPingMs : 0; }

} // namespace tarn
