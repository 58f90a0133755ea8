// The overlay page base: running a page, its text drawing, and the two factories.
#include "App/Source/Hud/tvoverlaypage.h"

#include <algorithm>
#include <new>
#include <string>

#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeFont.h"

namespace tarn {

namespace {

// Pages measure with the anchored draw's flags: bit 1 alone, no added glyph spacing.
constexpr uint32_t kMeasureFlags = 1;

// A factory's product, or null when it cannot be made.
template <class Page>
TvOverlayPageBase* Make()
{
    return new (std::nothrow) Page();
}

} // namespace

TvOverlayPageBase::TvOverlayPageBase(int kind, bool isTimed) : backgroundKind(kind), timed(isTimed) {}

int TvOverlayPageBase::DrawBackground() { return TvOverlayMan::DrawBackground(backgroundKind); }

int TvOverlayPageBase::Run()
{
    if (HasBackground())
        DrawBackground();
    if (timed)
        elapsed += static_cast<float>(gVidMan.GetFrameTimeStep());
    return Draw();
}

void TvOverlayPageBase::Restart()
{
    elapsed = 0.0f;
    OnShow();
}

int TvOverlayPageBase::DrawText(const char* text, float x, float y, uint32_t colour, int align, int fontKind,
                                float scaleX, float scaleY)
{
    cubeFont* font = TvOverlayMan::GetFont(fontKind);
    if (!font || !text)
        return 0;
    // The font is shared by every page: its scale and colour go back as they were.
    const float savedX = font->scaleX;
    const float savedY = font->scaleY;
    const uint32_t savedColour = font->colour;
    const uint32_t savedBlend = font->blendFlags;
    font->scaleX = savedX * scaleX;
    font->scaleY = savedY * scaleY;
    font->SetColor(colour);
    if (align == kAlignRight || align == kAlignCentre) {
        float width = 0.0f;
        font->MeasureText(text, &width, nullptr, kMeasureFlags);
        x -= align == kAlignRight ? width : width * 0.5f;
    }
    const int result = font->DrawText(text, x, y, nullptr);
    font->colour = savedColour;
    font->blendFlags = savedBlend;
    font->scaleX = savedX;
    font->scaleY = savedY;
    return result;
}

int TvOverlayPageBase::DrawTextWithin(const char* text, float x, float y, float width, uint32_t colour, int fontKind,
                                      float scaleX, float scaleY)
{
    cubeFont* font = TvOverlayMan::GetFont(fontKind);
    if (!font || !text)
        return 0;
    const float savedX = font->scaleX;
    const auto measure = [&](const char* shown, float scale) {
        font->scaleX = savedX * scale;
        float w = 0.0f;
        font->MeasureText(shown, &w, nullptr, kMeasureFlags);
        font->scaleX = savedX;
        return w;
    };
    // Most names fit: they are drawn from the caller's text, with no copy made every frame.
    const float full = measure(text, scaleX);
    if (full <= width || full <= 0.0f)
        return DrawText(text, x, y, colour, kAlignLeft, fontKind, scaleX, scaleY);
    std::string shown(text);
    const float narrowed = scaleX * std::max(width / full, kNarrowestScale);
    while (!shown.empty() && measure(shown.c_str(), narrowed) > width) {
        // A character of several bytes goes as a whole.
        size_t end = shown.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80)
            --end;
        shown.erase(end);
        // A cut name does not end in a blank.
        while (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
    }
    return DrawText(shown.c_str(), x, y, colour, kAlignLeft, fontKind, narrowed, scaleY);
}

void TvOverlayPageBase::DrawShadowText(const char* text, float x, float y, uint32_t colour, int align, int fontKind,
                                       float scaleX, float scaleY)
{
    DrawText(text, x + 1.0f, y + 1.0f, colour & 0xFF000000u, align, fontKind, scaleX, scaleY);
    DrawText(text, x, y, colour, align, fontKind, scaleX, scaleY);
}

TvOverlayPageBase* CreatePage(int index)
{
    switch (index) {
    case 0: return Make<TvOverlayPageGridWalk>();
    case 1: return Make<TvOverlayPageGridFocus>();
    case 2: return Make<TvOverlayPageGrandPrixTitle>();
    case 6: return Make<TvOverlayPagePitStop>();
    case 7: return Make<TvOverlayPageStopGoPenalty>();
    case 8: return Make<TvOverlayPageFalseStart>();
    case 13: return Make<TvOverlayPageComparisonGap>();
    case 17: return Make<TvOverlayPageLapOfHonor>();
    case 19: return Make<TvOverlayPageRaceClassification>();
    case 21: return Make<TvOverlayPageQualifyClassification>();
    case 25: return Make<TvOverlayPageHillclimbLeaderboard>();
    default: return nullptr;
    }
}

TvOverlayPageBase* CreateHeader(int index)
{
    switch (index) {
    case 0: return Make<TvOverlayPageInstantReplayHeader>();
    case 1: return Make<TvOverlayPageDemoModeHeader>();
    case 2: return Make<TvOverlayPagePitTimerHeader>();
    default: return nullptr;
    }
}

} // namespace tarn
