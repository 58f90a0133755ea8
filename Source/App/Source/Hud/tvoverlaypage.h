#pragma once
// The common base of every TV overlay page: its background kind, its running time and its
// colours, the slots the overlay manager calls, and the text drawing all pages share. The
// factories that turn a page number or a header number into its class live here too.
#include <cstdint>

namespace tarn {

class TvOverlayPageBase {
public:
    static constexpr uint32_t kHighlightColour = 0xFFFFD307; // amber: values, the focused entry
    static constexpr uint32_t kTextColour = 0xFFFFFFFF;      // labels
    // Text alignment of DrawText: the left edge, the right edge or the centre at x.
    enum Align { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

    TvOverlayPageBase(int backgroundKind, bool timed);
    virtual ~TvOverlayPageBase() = default;
    TvOverlayPageBase(const TvOverlayPageBase&) = delete;
    TvOverlayPageBase& operator=(const TvOverlayPageBase&) = delete;

    // ---- Slots ----
    // The page's background quad: 0 drawn, 1 not.
    virtual int DrawBackground();
    // One frame of the page: 1 when it is finished and is to be taken down, else 0.
    virtual int Draw() = 0;
    virtual int ReservedA() { return 0; }
    virtual void ReservedB() {}
    // The page starts (again): pages reset their own counters.
    virtual void OnShow() {}
    // The grid walk moved to its next car: 1 takes the page down.
    virtual int OnNextSubject() { return 0; }
    // Whether Run draws the background before the page.
    virtual bool HasBackground() { return true; }

    // ---- Running ----
    // One frame: background, the clock of a timed page, then Draw's result.
    int Run();
    // Elapsed time 0, then OnShow.
    void Restart();

    // ---- Text ----
    // Draws text with a font kind of the overlay manager at (x, y) in pixels, scaled by
    // (scaleX, scaleY) over the font's own scale; the renderer's result, or 0 when the
    // font is missing.
    int DrawText(const char* text, float x, float y, uint32_t colour, int align, int fontKind, float scaleX,
                 float scaleY);
    // Draws text left-aligned at (x, y) within width pixels: a wider text is narrowed, to
    // no less than kNarrowestScale of its width, and what still does not fit is cut at its
    // end, so that it never runs into what stands right of it. DrawText's result.
    int DrawTextWithin(const char* text, float x, float y, float width, uint32_t colour, int fontKind, float scaleX,
                       float scaleY);
    static constexpr float kNarrowestScale = 0.8f;
    // The text with a black shadow of the same alpha one pixel down and to the right.
    void DrawShadowText(const char* text, float x, float y, uint32_t colour, int align, int fontKind, float scaleX,
                        float scaleY);

    int backgroundKind;
    bool timed;
    float elapsed = 0.0f; // seconds since the page was (re)started
    uint32_t highlightColour = kHighlightColour;
    uint32_t textColour = kTextColour;
};

// The numbered page of an index 0..25 (null where no class has that number, or when it
// cannot be made).
TvOverlayPageBase* CreatePage(int index);
// The letterbox header of an index: 0 instant replay, 1 demo mode, 2 pit timer.
TvOverlayPageBase* CreateHeader(int index);

} // namespace tarn
