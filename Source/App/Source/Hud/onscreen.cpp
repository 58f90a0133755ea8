#include "App/Source/Hud/onscreen.h"

#include "App/Source/Hud/messagecenter.h"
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
        TvOverlayMan::SetControlResetFlag(true);
    gHudMode.mode = mode;
}
int32_t OnScreen::GetHudMode() { return gHudMode.mode; }
int32_t OnScreen::GetSavedHudMode() { return gHudMode.saved; }
void OnScreen::ResetHudMode() { gHudMode = HudModeState{}; }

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

void TvOverlayMan::ShowPitBoard(int) {}

namespace {
// The header pages come with the overlay pages; the choice is kept until then.
int gSelectedHeader = -1;
bool gEscapePage = false;
bool gControlReset = false;
bool gLayoutDirty = false;
// The last page asked for (-2: none since the reset) and its flag.
int32_t gShownPage = -2;
int32_t gShownPageFlag = 0;
} // namespace

void TvOverlayMan::SetEscapePageFlag(bool on) { gEscapePage = on; }
bool TvOverlayMan::GetEscapePageFlag() { return gEscapePage; }
void TvOverlayMan::SetControlResetFlag(bool on) { gControlReset = on; }
bool TvOverlayMan::GetControlResetFlag() { return gControlReset; }
void TvOverlayMan::SetLayoutDirty() { gLayoutDirty = true; }
bool TvOverlayMan::IsLayoutDirty() { return gLayoutDirty; }

// The overlay pages of each game mode come with the overlay pages; until then no mode
// has a monitor page.
void TvOverlayMan::GetModePages(int32_t* ids)
{
    if (!ids)
        return;
    for (int i = 0; i < kModePageCount; ++i)
        ids[i] = -1;
}
void TvOverlayMan::ShowPage(int32_t index, int32_t flag)
{
    gShownPage = index;
    gShownPageFlag = flag;
}
int32_t TvOverlayMan::GetShownPage() { return gShownPage; }
int32_t TvOverlayMan::GetShownPageFlag() { return gShownPageFlag; }
void TvOverlayMan::SelectHeader(int index) { gSelectedHeader = index; }
int TvOverlayMan::GetSelectedHeader() { return gSelectedHeader; }
void TvOverlayMan::Reset()
{
    gSelectedHeader = -1;
    gEscapePage = false;
    gControlReset = false;
    gLayoutDirty = false;
    gShownPage = -2;
    gShownPageFlag = 0;
    ReleaseFonts();
    SetScale(1.0f, 1.0f);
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
