#pragma once
// The server filters of the Internet game list. The master server filters the list by
// most criteria; the maximum ping it cannot know, so the game list applies that one
// itself as the rows arrive. The filter gizmos that edit the criteria come with the
// game-browser pages; until then the maximum ping is plain state that they (and tests)
// set.
#include <cstdint>

namespace tarn {

// The most a listed game's ping may be, in ms; 0 when there is no such filter.
int GetMaxPingFilter();
void SetMaxPingFilter(int maxPingMs);

} // namespace tarn
