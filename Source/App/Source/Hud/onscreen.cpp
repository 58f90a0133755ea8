#include "App/Source/Hud/onscreen.h"

#include <cstdio>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "Framework/Trace.h"

namespace tarn {

void OnScreen::Enter() { TRACE(2, "Entered OnScreen::Enter()"); }
void OnScreen::Setup() { TRACE(2, "Entered OnScreen::Setup()"); }
void OnScreen::Init()
{
    TRACE(2, "Entered OnScreen::Init()");
    MessageCenter::Init();
}
void OnScreen::Restart()
{
    TRACE(2, "Entered OnScreen::Restart()");
    MessageCenter::Clear();
}
void OnScreen::Post() { TRACE(2, "Entered OnScreen::Post()"); }
void OnScreen::Exit() { TRACE(2, "Entered OnScreen::Exit()"); }
void OnScreen::Update() {}

namespace {
struct HudModeState {
    int32_t mode = 0;
    int32_t saved = 0;
};
HudModeState gHudMode;
} // namespace

void OnScreen::SetHudMode(int32_t mode)
{
    if (mode < 0 || mode > kHudModeEscapePage)
        return;
    if (mode == kHudModeEscapePage && gHudMode.mode != kHudModeEscapePage)
        gHudMode.saved = gHudMode.mode;
    if (mode == 1)
        TvOverlayMan::SetHudMarker(true);
    gHudMode.mode = mode;
}
int32_t OnScreen::GetHudMode() { return gHudMode.mode; }
int32_t OnScreen::GetSavedHudMode() { return gHudMode.saved; }
void OnScreen::ResetHudMode() { gHudMode = HudModeState{}; }

// The timing texts come with the race HUD; until then no car has a gap to show.
void OnScreen::FormatGapAheadShort(const Slot*, char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%s", " -:--.-");
}

namespace {
bool gTrackMapShown = false;
} // namespace

namespace {
struct HudValues {
    bool gridSpotResult = false;
    int32_t resetRequest = 0;
};
HudValues gHud;
} // namespace

void HudState::SetGridSpotResult(bool onSpot) { gHud.gridSpotResult = onSpot; }
bool HudState::GetGridSpotResult() { return gHud.gridSpotResult; }
void HudState::SetResetRequest(int32_t state) { gHud.resetRequest = state; }
int32_t HudState::GetResetRequest() { return gHud.resetRequest; }
void HudState::Reset() { gHud = HudValues{}; }

// Without a render target the map cannot be made.
bool TrackMap::Create() { return false; }
void TrackMap::SetSize(float, float) {}
void TrackMap::SetOpacity(float) {}
void TrackMap::SetShown(bool shown) { gTrackMapShown = shown; }
bool TrackMap::IsShown() { return gTrackMapShown; }
void TrackMap::Release() { gTrackMapShown = false; }

namespace {
struct TrackMapSteps {
    bool rotating = false;
    float stepped = 0.0f;
    int viewResets = 0;
};
TrackMapSteps gTrackMapSteps;
} // namespace

void TrackMap::SetRotating(bool rotating) { gTrackMapSteps.rotating = rotating; }
bool TrackMap::IsRotating() { return gTrackMapSteps.rotating; }
void TrackMap::Step(float dt) { gTrackMapSteps.stepped += dt; }
float TrackMap::GetSteppedTime() { return gTrackMapSteps.stepped; }
void TrackMap::ResetView() { ++gTrackMapSteps.viewResets; }
int TrackMap::GetViewResets() { return gTrackMapSteps.viewResets; }
void TrackMap::Reset()
{
    gTrackMapShown = false;
    gTrackMapSteps = TrackMapSteps{};
}

void CornerIndicators::Load() {}
void CornerIndicators::Reset() {}
void CornerIndicators::Release() {}

namespace {
int32_t gLastCorner = -1;
int gCornersShown = 0;
} // namespace

// The display itself comes with the HUD's corner indicators; it keeps what it was told.
void CornerHud::ShowCorner(int32_t line)
{
    gLastCorner = line;
    ++gCornersShown;
}
int32_t CornerHud::GetLastCorner() { return gLastCorner; }
int CornerHud::GetShownCount() { return gCornersShown; }
void CornerHud::Reset()
{
    gLastCorner = -1;
    gCornersShown = 0;
}
void PitExitIndicators::Load() {}
void PitExitIndicators::Reset() {}
void PitExitIndicators::Release() {}

} // namespace tarn
