#include "App/Source/Hud/onscreen.h"

#include "Framework/Trace.h"

namespace tarn {

void OnScreen::Enter() { TRACE(2, "Entered OnScreen::Enter()"); }
void OnScreen::Setup() { TRACE(2, "Entered OnScreen::Setup()"); }
void OnScreen::Init() { TRACE(2, "Entered OnScreen::Init()"); }
void OnScreen::Restart() { TRACE(2, "Entered OnScreen::Restart()"); }
void OnScreen::Post() { TRACE(2, "Entered OnScreen::Post()"); }
void OnScreen::Exit() { TRACE(2, "Entered OnScreen::Exit()"); }
void OnScreen::Update() {}

namespace {
struct MessageState {
    std::string lastText;
    int posts = 0;
    int clears = 0;
    std::string removedPrefix;
};
MessageState gMessages;
bool gTrackMapShown = false;
}

void MessageCenter::Post(const char* text, int, uint32_t, float)
{
    gMessages.lastText = text ? text : "";
    ++gMessages.posts;
}

void MessageCenter::Update() {}
const std::string& MessageCenter::GetLastText() { return gMessages.lastText; }
int MessageCenter::GetPostCount() { return gMessages.posts; }
// Nothing is drawn without a HUD back end; the requests are kept for the frame's checks.
void MessageCenter::Clear()
{
    gMessages.lastText.clear();
    ++gMessages.clears;
}
void MessageCenter::RemoveMessage(const char* prefix)
{
    gMessages.removedPrefix = prefix ? prefix : "";
    if (gMessages.lastText.compare(0, gMessages.removedPrefix.size(), gMessages.removedPrefix) == 0)
        gMessages.lastText.clear();
}
int MessageCenter::GetClearCount() { return gMessages.clears; }
const std::string& MessageCenter::GetLastRemovedPrefix() { return gMessages.removedPrefix; }
void MessageCenter::Reset() { gMessages = MessageState{}; }

// Without a render target the map cannot be made.
bool TrackMap::Create() { return false; }
void TrackMap::SetSize(float, float) {}
void TrackMap::SetOpacity(float) {}
void TrackMap::SetShown(bool shown) { gTrackMapShown = shown; }
bool TrackMap::IsShown() { return gTrackMapShown; }
void TrackMap::Release() { gTrackMapShown = false; }

void TvOverlayMan::ShowPitBoard(int) {}

void CornerIndicators::Load() {}
void CornerIndicators::Reset() {}
void CornerIndicators::Release() {}
void PitExitIndicators::Load() {}
void PitExitIndicators::Reset() {}
void PitExitIndicators::Release() {}

} // namespace tarn
