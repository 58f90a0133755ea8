// The pit board and the pit-stop page.
#include <cstdio>

#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Reference units of a 1024 x 768 screen.
constexpr float kBoardWidth = 232.0f;
constexpr float kBoardLowY = 151.0f;
constexpr float kLabelX = 5.0f;
constexpr float kValueX = 200.0f;
constexpr float kRowY[3] = {5.0f, 25.0f, 45.0f};
constexpr int kBoardFont = 2;

// Layouts whose HUD leaves the top right corner free.
bool BoardAtTop(int layout) { return layout == 0 || layout == 4 || layout == 7; }

} // namespace

int TvOverlayPagePitBoard::Draw()
{
    // The board shows for its time, then takes itself down, ready for the next showing.
    if (countdown < 0.0f) {
        TvOverlayMan::ShowPitBoard(false);
        countdown = kShowTime;
        return 1;
    }
    if (ReplayManager::IsPlaybackState())
        return 0;
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    const float left = TvOverlayMan::GetScreenLeft();
    const float width = static_cast<float>(gVidMan.GetScreenWidth());
    const float x0 = static_cast<float>(static_cast<int>(width - kBoardWidth * sx));
    const float y0 =
        BoardAtTop(TvOverlayMan::GetHudLayout()) ? 0.0f : static_cast<float>(static_cast<int>(kBoardLowY * sy));
    countdown -= static_cast<float>(gVidMan.GetFrameTimeStep());

    char position[16];
    std::snprintf(position, sizeof(position), "%d", TvOverlayMan::GetPitBoardPosition());
    char gap[64];
    TvOverlayMan::GetGapText(gap, sizeof(gap));
    const Slot* viewed = gDynMan.GetViewedSlot();
    char laps[16];
    std::snprintf(laps, sizeof(laps), "%d", viewed ? viewed->GetRaceStatus().laps : 0);
    const char* labels[3] = {"Position", "Gap", "LAPS"};
    const char* values[3] = {position, gap, laps};
    for (int row = 0; row < 3; ++row) {
        const float y = y0 + kRowY[row] * sy;
        DrawText(Dictionary::Translate(labels[row]), x0 + kLabelX * sx - left, y, textColour, kAlignLeft, kBoardFont,
                 sx, sy);
        DrawText(values[row], x0 + kValueX * sx - left, y, highlightColour, kAlignRight, kBoardFont, sx, sy);
    }
    return 0;
}

TvOverlayPagePitStop::TvOverlayPagePitStop() : TvOverlayPageBase(0, true), screens(kMenuFile, kMenuPage) {}

int TvOverlayPagePitStop::Draw()
{
    // The screen belongs to the player at the box: another car's view, the escape menu and
    // a replay keep it hidden without ending the page.
    const Slot* player = gDynMan.GetPlayerSlot();
    if (player && player == gDynMan.GetViewedSlot() && !TvOverlayMan::IsEscMenuShown() &&
        !ReplayManager::IsPlaybackState())
        screens.RunFrame();
    return 0;
}

} // namespace tarn
