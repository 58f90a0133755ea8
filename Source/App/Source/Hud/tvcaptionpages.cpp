// The car caption, the two penalty captions and the comparison gap.
#include <cmath>
#include <cstdio>

#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

constexpr int kCaptionFont = 2;
constexpr int kThemeFont = 5;
constexpr int kNameFont = 0;
constexpr uint32_t kPenaltyRed = 0xFFFF0000;
constexpr uint32_t kPenaltyGreen = 0xFF00FF00;
// Positions shown on the comparison page: the ones that fit its figure box.
constexpr int kMaxShownPosition = 24;

float TvcaptionpagesFrameTime() { return static_cast<float>(gVidMan.GetFrameTimeStep()); }

// Layouts whose HUD takes the left edge: captions move to the middle.
bool TvcaptionpagesCaptionCentred(int layout) { return layout == 1 || layout == 2 || layout == 5; }

const char* TvcaptionpagesDriverName(const Slot& car) { return car.GetDriver(car.GetCurrentDriver()).name; }

} // namespace

// Returns 1 once the page is over and 0 while it goes on; the penalty pages build on this result.
// The test comes before the subtraction, so the frame that takes the countdown below zero is still
// drawn and the next call ends the page.
int TvOverlayPageGridFocus::Draw()
{
    if (countdown < 0.0f || ReplayManager::IsViewingSession())
        return 1;
    countdown -= TvcaptionpagesFrameTime();
    const Slot* viewed = gDynMan.GetViewedSlot();
    // Without a viewed car nothing is drawn, but the page stays up and its time has already been
    // spent.
    if (!viewed)
        return 0;
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    // The centred case treats the caption as a block 200 units wide: on a 1280-pixel screen with
    // sx 1.25 it starts at (1280 - 250) / 2 = 515, against 50 at the left edge.
    const float x = TvcaptionpagesCaptionCentred(TvOverlayMan::GetHudLayout())
                        ? (static_cast<float>(gVidMan.GetScreenWidth()) - 200.0f * sx) / 2.0f
                        : 40.0f * sx;
    const float y = 40.0f * sy;
    char position[16];
    std::snprintf(position, sizeof(position), "%d", viewed->GetRaceStatus().position);
    DrawShadowText(position, x, y, highlightColour, kAlignLeft, kCaptionFont, sx, sy);
    DrawShadowText(Dictionary::Translate(TvcaptionpagesDriverName(*viewed)), x + 29.0f * sx, y, textColour, kAlignLeft, kCaptionFont,
                   sx, sy);
    DrawShadowText(viewed->GetTeam(), x + 29.0f * sx, y + 20.0f * sy, highlightColour, kAlignLeft, kCaptionFont, sx,
                   sy);
    return 0;
}

// The caption is drawn first by the base page, which also takes the frame time off the countdown;
// subtracting it here too would halve the time on screen.
int TvOverlayPageStopGoPenalty::Draw()
{
    if (TvOverlayPageGridFocus::Draw() == 1)
        return 1;
    DrawText("E", 728.0f, 40.0f, kPenaltyRed, kAlignLeft, kThemeFont, 1.0f, 1.0f);
    DrawText("E", 984.0f, 40.0f, kPenaltyGreen, kAlignRight, kThemeFont, 1.0f, 1.0f);
    return 0;
}

// Draws on top of the stop-go page, which in turn draws the car caption, so a 1 from either ends
// this page before its own text.
int TvOverlayPageFalseStart::Draw()
{
    if (TvOverlayPageStopGoPenalty::Draw() == 1)
        return 1;
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    DrawText(Dictionary::Translate("JUMP START PENALTY"), 984.0f * sx, 20.0f, highlightColour, kAlignRight,
             kCaptionFont, sx, sy);
    return 0;
}

int TvOverlayPageComparisonGap::Draw()
{
    if (countdown < 0.0f)
        return 1;
    countdown -= TvcaptionpagesFrameTime();
    Slot* viewed = gDynMan.GetViewedSlot();
    // A negative gap means not measured yet. Once measured it is kept, so the figure stands still
    // while the page is up.
    if (gap < 0.0f && viewed) {
        const RaceStatus& status = viewed->GetRaceStatus();
        float seconds = 0.0f;
        int32_t laps = 0;
        // Starts as a failure, so a car with no neighbour on either side falls through to the
        // restart.
        int result = 1;
        if (status.carAhead) {
            compareAhead = true;
            other = status.carAhead;
            // The car in front goes first in both calls; here that is the neighbour, below it is
            // the viewed car.
            result = OnScreen::GetGap(other, viewed, &seconds, &laps);
        } else if (status.carBehind) {
            compareAhead = false;
            other = status.carBehind;
            result = OnScreen::GetGap(viewed, other, &seconds, &laps);
        }
        // 1.25 s with 0 laps is kept; the same time with 1 lap, or a gap of exactly zero, is
        // refused.
        if (result == 0 && seconds > 0.0f && laps == 0) {
            gap = seconds;
        } else {
            // No neighbour to compare with, or one a lap away: the page ends this frame.
            Restart();
        }
    }
    if (gap < 0.0f || !other || !viewed)
        return 1;
    const RaceStatus& status = viewed->GetRaceStatus();
    // The stored gap belongs to one pair of cars, so the page ends when an overtake or a change of
    // view gives another neighbour.
    if (other != (compareAhead ? status.carAhead : status.carBehind))
        return 1;

    const Slot& front = compareAhead ? *other : *viewed;
    const Slot& rear = compareAhead ? *viewed : *other;
    char text[32];
    const int frontPosition = front.GetRaceStatus().position;
    // A position outside 0 to 24 drops only the number; the driver's name is still drawn.
    if (frontPosition >= 0 && frontPosition <= kMaxShownPosition) {
        std::snprintf(text, sizeof(text), "%d", frontPosition);
        DrawText(text, 40.0f, 20.0f, textColour, kAlignLeft, kCaptionFont, 1.0f, 1.0f);
    }
    DrawText(Dictionary::Translate(TvcaptionpagesDriverName(front)), 69.0f, 20.0f, textColour, kAlignLeft, kCaptionFont, 1.0f, 1.0f);
    // Padded to six characters with three decimals: 1.25 becomes " 1.250".
    std::snprintf(text, sizeof(text), "%6.3f", std::fabs(gap));
    DrawText(text, 512.0f, 40.0f, highlightColour, kAlignCentre, kCaptionFont, 1.0f, 1.0f);
    const int rearPosition = rear.GetRaceStatus().position;
    if (rearPosition >= 0 && rearPosition <= kMaxShownPosition) {
        std::snprintf(text, sizeof(text), "%d", rearPosition);
        DrawText(text, 984.0f, 20.0f, textColour, kAlignRight, kCaptionFont, 3.0f, 3.0f);
    }
    DrawText(Dictionary::Translate(TvcaptionpagesDriverName(rear)), 955.0f, 20.0f, textColour, kAlignRight, kNameFont, 1.0f, 1.0f);
    return 0;
}

} // namespace tarn
