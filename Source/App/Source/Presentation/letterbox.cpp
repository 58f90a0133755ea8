// The letterbox's bars: how they slide, and how they are drawn or handed to the overlays.
#include "App/Source/Presentation/letterbox.h"

#include <cfloat>

#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"

namespace tarn {

namespace {

// One bar's height at full amount, as a fraction of the display's height.
constexpr float kFullBar = 0.18f;
// The bottom bar's solid part begins this far down the display.
constexpr float kLowerBarStart = 0.82f;
constexpr float kImmediate = FLT_MAX;
constexpr uint32_t kBlack = 0x00000000u;
constexpr uint32_t kHalfBlack = 0x80000000u;

bool LetterboxMode() { return gPlayerFile[pf::LetterboxMode].Get(); }

float RateFor(float seconds) { return seconds > 0.0f ? 1.0f / seconds : kImmediate; }

// A rectangle in display pixels, its corners cut to whole pixels. The surface clips it,
// so a bar that reaches past the display writes nothing outside it.
void Fill(cubeSurface* surface, float x, float y, float w, float h, uint32_t colour)
{
    surface->FillRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), colour);
}

void DrawBars(float bar, float rest)
{
    cubeSurface* backBuffer = cubeEngine::GetScreenSurface(0);
    if (!backBuffer)
        return;
    Fill(backBuffer, 0.0f, 0.0f, Letterbox::width, bar, kBlack);
    Fill(backBuffer, 0.0f, rest, Letterbox::width, bar + 1.0f, kHalfBlack);
    Fill(backBuffer, 0.0f, Letterbox::height * kLowerBarStart, Letterbox::width, Letterbox::height * kLowerBarStart,
         kBlack);
}

} // namespace

void Letterbox::Show(float seconds)
{
    target = 1.0f;
    rate = RateFor(seconds);
}

void Letterbox::Hide(float seconds)
{
    if (LetterboxMode())
        return;
    target = 0.0f;
    rate = RateFor(seconds);
    if (!(seconds > 0.0f))
        Update();
}

float Letterbox::GetBarFraction() { return current * kFullBar; }

void Letterbox::Update()
{
    const bool letterboxMode = LetterboxMode();
    if (letterboxMode)
        current = target;
    const float bar = height * kFullBar * current;
    const float rest = height - bar;
    if (current == 0.0f) {
        if (barsDrawn) {
            TvOverlayMan::SetLayoutDirty();
            barsDrawn = false;
        }
    } else if (letterboxMode) {
        DrawBars(bar, rest);
    } else if (gPlayerFile[pf::HUD].GetNumber() != 0) {
        TvOverlayMan::SetLayoutDirty();
        barsDrawn = true;
    }

    // An immediate rate reaches the target even in a frame that takes no time (a paused
    // or first frame), where rate x dt would leave the bars where they were.
    const float step = rate == kImmediate ? kImmediate : rate * static_cast<float>(gVidMan.GetInputTimeStep());
    if (target > current)
        current = step >= target - current ? target : current + step;
    else if (target < current)
        current = step >= current - target ? target : current - step;
}

void Letterbox::Reset()
{
    current = 0.0f;
    target = 0.0f;
    rate = 1.0f;
    width = height = 0.0f;
    sizeKnown = false;
    barsDrawn = false;
}

} // namespace tarn
