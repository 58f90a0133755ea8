// What the replay screen shows while a saved replay is watched.
#include <string>

#include "App/Source/Replay/Replay.h"

namespace tarn {

namespace {

struct ViewingState {
    bool viewing = false;
    float rate = 1.0f;
    uint8_t borderFlag = 0;
    std::string pageName;
    float pageOffset = 0.0f;
};

// A function-local static is built on first call, so code that runs before main can already use
// these settings.
ViewingState& Viewing()
{
    static ViewingState state;
    return state;
}

} // namespace

bool ReplayManager::IsViewingSession() { return Viewing().viewing; }
void ReplayManager::SetViewingSession(bool viewing) { Viewing().viewing = viewing; }
float ReplayManager::GetRate() { return Viewing().rate; }
void ReplayManager::SetRate(float rate) { Viewing().rate = rate; }
uint8_t ReplayManager::GetBorderFlag() { return Viewing().borderFlag; }
void ReplayManager::SetBorderFlag(uint8_t flag) { Viewing().borderFlag = flag; }
void ReplayManager::SetScreenPage(const char* name, float offset)
{
    // A null name is stored as an empty one, since assigning a null pointer to a std::string is
    // undefined.
    Viewing().pageName = name ? name : "";
    Viewing().pageOffset = offset;
}
// Points into the stored string, so the pointer must not be kept across SetScreenPage or
// ResetViewing.
const char* ReplayManager::GetScreenPageName() { return Viewing().pageName.c_str(); }
float ReplayManager::GetScreenPageOffset() { return Viewing().pageOffset; }
// Puts back the member defaults, so the rate returns to 1.
void ReplayManager::ResetViewing() { Viewing() = ViewingState{}; }

} // namespace tarn
