// The TV overlay manager: page rules, background quads and the per-frame step. The fonts
// are in tvoverlayfonts.cpp.
#include "App/Source/Hud/tvoverlayman.h"

#include <cstdio>

namespace tarn {

namespace {

struct OverlayState {
    int currentPage = -1;
    int currentHeader = -1;
    bool hudAllowed = false;
    bool pitBoardShown = false;
    bool pitWindowShown = false;
    int hudLayout = 0;
    float showDelay = TvOverlayMan::kShowDelay;
    bool hudMarker = false;
    bool escMenuShown = false;
    char gapText[64] = {};
    int pitBoardPosition = 1;
    bool layoutDirty = false;
};

OverlayState& State()
{
    static OverlayState state;
    return state;
}

} // namespace

int TvOverlayMan::Init() { return 0; }
long TvOverlayMan::CreateOverlays() { return 0; }
void TvOverlayMan::Release() {}
void TvOverlayMan::ResetPages() {}
void TvOverlayMan::Update() {}

void TvOverlayMan::Reset()
{
    State() = OverlayState{};
    ReleaseFonts();
    SetScale(1.0f, 1.0f);
}

bool TvOverlayMan::IsPageAllowed(int, int) { return false; }
int TvOverlayMan::ShowPage(int index, bool)
{
    State().currentPage = index;
    return 0;
}
int TvOverlayMan::GetPriority(int) { return 0; }
void TvOverlayMan::HideIfInterruptible() {}
int TvOverlayMan::GetCurrentPage() { return State().currentPage; }
TvOverlayPageBase* TvOverlayMan::GetPage(int) { return nullptr; }
float TvOverlayMan::GetShowDelay() { return State().showDelay; }

int TvOverlayMan::SelectHeader(int index)
{
    State().currentHeader = index;
    return index;
}
int TvOverlayMan::GetSelectedHeader() { return State().currentHeader; }
TvOverlayPageBase* TvOverlayMan::GetHeader(int) { return nullptr; }

TvOverlayPageBase* TvOverlayMan::GetRaceHudPage() { return nullptr; }
TvOverlayPageBase* TvOverlayMan::GetPitBoardPage() { return nullptr; }
TvOverlayPageBase* TvOverlayMan::GetEscMenuPage() { return nullptr; }
TvOverlayPageBase* TvOverlayMan::GetDrivingSchoolPage() { return nullptr; }

void TvOverlayMan::SetHudAllowed(bool allowed) { State().hudAllowed = allowed; }
bool TvOverlayMan::IsHudAllowed() { return State().hudAllowed; }
void TvOverlayMan::SetEscMenuShown(bool shown) { State().escMenuShown = shown; }
bool TvOverlayMan::IsEscMenuShown() { return State().escMenuShown; }
void TvOverlayMan::SetHudMarker(bool on) { State().hudMarker = on; }
bool TvOverlayMan::GetHudMarker() { return State().hudMarker; }
int TvOverlayMan::GetHudLayout() { return State().hudLayout; }

void TvOverlayMan::ShowPitBoard(bool show) { State().pitBoardShown = show; }
bool TvOverlayMan::IsPitBoardShown() { return State().pitBoardShown; }
bool TvOverlayMan::IsPitWindowShown() { return State().pitWindowShown; }
int TvOverlayMan::GetPitBoardPosition() { return State().pitBoardPosition; }
void TvOverlayMan::GetGapText(char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%s", State().gapText);
}

int TvOverlayMan::LoadBackground(int) { return 0; }
int TvOverlayMan::DrawBackground(int) { return 1; }
float TvOverlayMan::GetScreenLeft() { return 0.0f; }
float TvOverlayMan::GetReplayOffset() { return 0.0f; }

void TvOverlayMan::SetLayoutDirty() { State().layoutDirty = true; }
bool TvOverlayMan::IsLayoutDirty() { return State().layoutDirty; }

void TvOverlayMan::GetModePages(int32_t* ids)
{
    if (!ids)
        return;
    for (int i = 0; i < kModePageCount; ++i)
        ids[i] = -1;
}

} // namespace tarn
