#include "Engine/cubeDeferredObjects.h"

namespace tarn {

namespace {
bool gHandling = false;
int64_t gFlushes = 0;
} // namespace

// The scene takes its objects as they are made; the list has nothing to hold back yet,
// so the switch and the flush keep only their own state.
void cubeDeferredObjects::SetHandling(bool on) { gHandling = on; }
bool cubeDeferredObjects::IsHandling() { return gHandling; }
void cubeDeferredObjects::Flush() { ++gFlushes; }
int64_t cubeDeferredObjects::GetFlushCount() { return gFlushes; }

} // namespace tarn
