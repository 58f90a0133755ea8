// The multi-line, toggle and movie buttons and the animated caption.
#include "App/Source/Menu/O_MultiLineButton.h"

#include <algorithm>
#include <string>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeVideo.h"

namespace tarn {

namespace {

bool IsAlignmentLetter(const char* text)
{
    // The whole text has to be one of the letters, in either case; a longer text that merely
    // begins with one is an ordinary caption.
    return strcasecmp(text, "l") == 0 || strcasecmp(text, "c") == 0 || strcasecmp(text, "r") == 0;
}

// A text's size in a font record at its own scales, cut to whole units; 0 x 0 without one.
void MultiLineButtonMeasure(const MenuFont* font, const char* text, int* w, int* h)
{
    // The answer of MeasureWith is not looked at. The zeros set here are what callers see when it
    // writes nothing, and they treat a zero size as nothing to draw.
    float width = 0.0f, height = 0.0f;
    Options_Screens::MeasureWith(font, text, &width, &height);
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
}

// The left and top edges a gizmo's own positions are tested against: its page's, else its
// layer's.
void ReferenceEdges(const Options_BaseGizmo& gizmo, int* left, int* top)
{
    // Without a page or a layer both edges are 0, so any negative inner position then counts as
    // not set.
    const Options_BaseLocation* reference = gizmo.GetPage();
    if (!reference)
        reference = gizmo.GetLayer();
    *left = reference ? reference->GetLeft() : 0;
    *top = reference ? reference->GetTop() : 0;
}

// Dims the four fonts of a disabled button for one drawing: each colour's alpha byte is
// divided by three, and every font gets its own colour back when this goes out of scope.
class DimmedFonts {
public:
    DimmedFonts(Options_Screens* screens, const Options_BaseGizmo& gizmo, bool dim)
    {
        // Returning here leaves count_ at 0, so the destructor has nothing to put back.
        if (!dim || !screens)
            return;
        const char* names[] = {gizmo.GetFont1Name(), gizmo.GetFont2Name(), gizmo.GetFont3Name(),
                               gizmo.GetFont4Name()};
        for (const char* name : names) {
            MenuFont* font = name && name[0] ? screens->FindFont(name) : nullptr;
            // Two of the four names may lead to the same record. It must be dimmed once only: a
            // second pass would take alpha 255 to 85 and then to 28, and would save the dimmed
            // colour as the one to restore.
            if (!font || std::find_if(saved_, saved_ + count_, [&](const Saved& s) { return s.font == font; }) !=
                             saved_ + count_)
                continue;
            // The record's colour and the engine font's colour are saved separately, because they
            // need not be equal when the button is drawn.
            saved_[count_++] = {font, font->colour, font->font ? font->font->colour : 0};
            // Only the top byte changes: 0xFFC0C0C0 has alpha 255, a third of that is 85, and the
            // result is 0x55C0C0C0.
            const uint32_t alpha = (font->colour >> 24) / 3;
            const uint32_t dimmed = (font->colour & 0x00FFFFFFu) | (alpha << 24);
            font->colour = dimmed;
            if (font->font)
                font->font->SetColor(dimmed);
        }
    }
    ~DimmedFonts()
    {
        for (int i = 0; i < count_; ++i) {
            saved_[i].font->colour = saved_[i].colour;
            if (saved_[i].font->font)
                saved_[i].font->font->SetColor(saved_[i].engineColour);
        }
    }
    // A copy would restore the colours when it was destroyed, possibly before the drawing was
    // finished, so copying is ruled out.
    DimmedFonts(const DimmedFonts&) = delete;
    DimmedFonts& operator=(const DimmedFonts&) = delete;

private:
    struct Saved {
        MenuFont* font;
        uint32_t colour;
        uint32_t engineColour;
    };
    // One slot for each of the four font names, which is why count_ needs no range check.
    Saved saved_[4] = {};
    int count_ = 0;
};

} // namespace

// ---- Options_MultiLineButton ----

Options_MultiLineButton::Options_MultiLineButton(bool fade) : Options_ClickButton(fade) {}
Options_MultiLineButton::~Options_MultiLineButton() = default;

void Options_MultiLineButton::SetCaption2(const char* text) { caption2.SetKey(text); }

bool Options_MultiLineButton::HasSecondLine() const
{
    if (!caption2.GetText()[0])
        return false;
    // The key is judged before the text when there is one, so a caption 2 with the key "R" is an
    // alignment letter whatever text it shows.
    const char* id = caption2.GetKey();
    return !IsAlignmentLetter(id[0] ? id : caption2.GetText());
}

void Options_MultiLineButton::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                          int32_t& boundRight)
{
    DrawCaptions(boundTop, boundBottom, boundLeft, boundRight);
}

int Options_MultiLineButton::DrawCaptions(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                          int32_t& boundRight)
{
    // -1 means that the drawing was not attempted. The line functions answer 0 even when a text
    // measures as empty and nothing appears, so 0 does not prove that the bounds were written.
    if (!caption1.GetText()[0])
        return -1;
    // Without an attribute set there is no font to draw in, disabled or not.
    if (!attributes || !screens)
        return -1;
    // This has to be a named local: it must live until the draw calls in the return statements
    // below are done, and a temporary would restore the colours at once.
    DimmedFonts dimmed(screens, *this, disabled != 0);
    if (HasSecondLine())
        return DrawTwoLines(boundTop, boundBottom, boundLeft, boundRight);
    const char* fontName = nullptr;
    // The fonts are dealt out differently from the click button's: roll-over takes FONT3 and
    // pressed roll-over FONT4. A disabled button gets no font of its own, only the dimming.
    switch (visualState) {
    case kSelected:
        fontName = GetFont2Name();
        break;
    case kRollover:
        fontName = GetFont3Name();
        break;
    case kRolloverSelected:
        fontName = GetFont4Name();
        break;
    default:
        fontName = GetFont1Name();
        break;
    }
    return DrawOneLine(fontName, boundTop, boundBottom, boundLeft, boundRight);
}

int Options_MultiLineButton::DrawTwoLines(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                          int32_t& boundRight)
{
    const char* line1 = caption1.GetText();
    const char* line2 = caption2.GetText();
    // The two lines use FONT1 and FONT2 as a fixed pair, one for each line, whatever the visual
    // state.
    MenuFont* font1 = screens->FindFont(GetFont1Name());
    MenuFont* font2 = screens->FindFont(GetFont2Name());
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    MultiLineButtonMeasure(font1, line1, &w1, &h1);
    MultiLineButtonMeasure(font2, line2, &w2, &h2);
    // Both lines need a size; if either has none, neither is drawn and the bounds stay untouched.
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0)
        return 0;

    int pageLeft = 0, pageTop = 0;
    ReferenceEdges(*this, &pageLeft, &pageTop);
    // Offset points left of (above) the page mean the gizmo has no position of its own.
    const bool ownX = GetInnerLeft() >= pageLeft;
    const bool ownY = GetInnerTop() >= pageTop;
    // A frame position of -1 stands for no position, and the gizmo's left edge takes its place.
    // Each line has its own frame, so the two can start at different places.
    const int frame0 = GetFrameX(0) == -1 ? left : GetFrameX(0);
    const int frame1 = GetFrameX(1) == -1 ? left : GetFrameX(1);
    const int width = right - left;
    int x1 = frame0, x2 = frame1;
    // With a position of its own, the inner rectangle serves as two points: its left and top place
    // the first line, its right and bottom the second. Left alignment uses the frame positions
    // alone.
    if (alignment == kAlignRight) {
        x1 = ownX ? GetInnerLeft() : right - w1;
        x2 = ownX ? GetInnerRight() : right - w2;
    } else if (alignment == kAlignCentre) {
        x1 = ownX ? GetInnerLeft() : frame0 + (width - w1) / 2;
        x2 = ownX ? GetInnerRight() : frame1 + (width - w2) / 2;
    }
    int y1 = 0, y2 = 0;
    if (ownY) {
        y1 = GetInnerTop();
        y2 = GetInnerBottom();
    } else {
        // The spare height is split into three equal gaps: above, between and below. A height of
        // 100 with two lines of 20 gives gaps of 20, so the lines start at top + 20 and top + 60.
        // Lines too tall for the gizmo make the gap negative and overlap.
        const int gap = (bottom - top - h1 - h2) / 3;
        y1 = top + gap;
        y2 = top + 2 * gap + h1;
    }
    screens->SelectFont(GetFont1Name());
    screens->DrawTextFitted(line1, static_cast<float>(y1), static_cast<float>(x1), static_cast<float>(right));
    screens->SelectFont(GetFont2Name());
    screens->DrawTextFitted(line2, static_cast<float>(y2), static_cast<float>(x2), static_cast<float>(right));
    boundTop = y1;
    boundBottom = y2 + h2;
    boundLeft = std::min(x1, x2);
    boundRight = std::max(x1 + w1, x2 + w2);
    return 0;
}

int Options_MultiLineButton::DrawOneLine(const char* fontName, int32_t& boundTop, int32_t& boundBottom,
                                         int32_t& boundLeft, int32_t& boundRight)
{
    if (!fontName)
        return -1;
    const char* text = caption1.GetText();
    MenuFont* font = screens->FindFont(fontName);
    int w = 0, h = 0;
    MultiLineButtonMeasure(font, text, &w, &h);
    // Leaving before SelectFont keeps the screens' current font as it was when there is nothing to
    // draw.
    if (w <= 0 || h <= 0)
        return 0;
    screens->SelectFont(fontName);

    int pointX = 0, pointY = 0;
    GetOffsetRaw(0, pointX, pointY);
    int boxLeft = GetFrameX(0) == -1 ? left : GetFrameX(0);
    int boxRight = right;
    // Right alignment ignores the frame's x and moves the right edge by the offset instead: a
    // right edge of 400 with pointX of -10 ends the text at 390.
    if (alignment == kAlignRight) {
        boxLeft = left;
        boxRight = right + pointX;
    }
    int pageLeft = 0, pageTop = 0;
    ReferenceEdges(*this, &pageLeft, &pageTop);
    int y = GetFrameY(0) == -1 ? top : GetFrameY(0);
    // Without an inner top on the page, the text is centred in the gizmo's height, counted from
    // the y chosen above.
    if (GetInnerTop() < pageTop)
        y += (bottom - top - h) / 2;

    if (widthLimit < 0) {
        // Centring, where wanted, comes from the box the offset points give.
        if (alignment == kAlignRight)
            screens->DrawTextRightAligned(text, static_cast<float>(y), static_cast<float>(boxLeft),
                                          static_cast<float>(boxRight));
        else
            screens->DrawTextFitted(text, static_cast<float>(y), static_cast<float>(boxLeft),
                                    static_cast<float>(boxRight));
    } else {
        const float scaleX = font->scaleX;
        const float scaleY = font->scaleY;
        // A text that is too wide is squeezed in width only: with a scale of 1.2, a width of 300
        // and a limit of 200, the scale becomes 0.8. A narrower text is not stretched.
        if (w > widthLimit)
            font->scaleX = scaleX * static_cast<float>(widthLimit) / static_cast<float>(w);
        screens->DrawTextInBox(text, static_cast<float>(y), static_cast<float>(y + h), static_cast<float>(boxLeft));
        // The record is the one FindFont gives for this name, so its scale is put back before
        // anything else is drawn with it.
        font->scaleX = scaleX;
        font->scaleY = scaleY;
    }
    boundTop = y;
    boundBottom = y + h;
    boundLeft = boxLeft;
    boundRight = boxLeft + w;
    return 0;
}

// ---- Options_ToggleButton ----

Options_ToggleButton::Options_ToggleButton(int32_t inverted) : Options_ClickButton(true), invert(inverted) {}
Options_ToggleButton::~Options_ToggleButton() = default;

// The button toggles a flag of its own here. SyncWithFlag and OnPress also accept a null pointer,
// which means that there is nothing to switch.
int32_t* Options_ToggleButton::GetBoundFlag() { return &ownFlag; }

void Options_ToggleButton::SyncWithFlag()
{
    const int32_t* flag = GetBoundFlag();
    if (!flag) {
        // The bound flag decides on each drawing whether the button is enabled: without a flag it
        // is disabled, and with one it is enabled again, which undoes an earlier
        // SetDisabled(true).
        SetDisabled(true);
        return;
    }
    SetDisabled(false);
    // Any value other than 0 counts as on. With invert set the look is reversed: a flag of 0 is
    // shown pressed.
    const bool shown = invert ? *flag == 0 : *flag != 0;
    if (IsSelected() != shown)
        SetSelected(shown);
}

void Options_ToggleButton::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    // The state is matched to the flag before drawing, so a flag changed elsewhere shows in this
    // very drawing.
    SyncWithFlag();
    Options_ClickButton::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
}

int Options_ToggleButton::OnPress()
{
    if (disabled)
        return -1;
    // The pressed look is given at once. A button that is already pressed stays so here, and the
    // next drawing releases it when it finds the flag switched back.
    if (visualState == kNormal || visualState == kDisabledState)
        SetState(kSelected);
    else if (visualState == kRollover)
        SetState(kRolloverSelected);
    // The flag is flipped before the hook and the click actions run, so both see the new value. A
    // refusal by the hook stops the actions but does not flip the flag back.
    if (int32_t* flag = GetBoundFlag())
        *flag = *flag ? 0 : 1;
    if (OnPressHook() != 0)
        return -1;
    RunClickActions();
    return 0;
}

int Options_ToggleButton::OnRelease()
{
    int cursorX = -1, cursorY = -1;
    if (screens)
        screens->GetCursorPosition(&cursorX, &cursorY);
    // The release is settled in this call, without waiting for an animation, and it counts only
    // with the cursor inside; the page's Enter target plays no part.
    if (disabled || !Contains(cursorX, cursorY) || OnReleaseHook() != 0)
        return -1;
    RunReleaseActions(0);
    return 0;
}

// Leaving this empty keeps caption 2 from being read as an alignment letter.
void Options_ToggleButton::Init() {}
void Options_ToggleButton::Update() {}

// ---- Options_BinkAnimButton ----

Options_BinkAnimButton::Options_BinkAnimButton() : Options_ClickButton(false) {}
Options_BinkAnimButton::~Options_BinkAnimButton() = default;

void Options_BinkAnimButton::CloseMovie()
{
    movie.reset();
    playing = 0;
    movieWidth = movieHeight = 0;
}

void Options_BinkAnimButton::Init()
{
    // The old movie is closed first, so whichever return is taken below, a failed or empty file
    // name leaves no movie and nothing playing.
    CloseMovie();
    // The caption is noted even when no movie opens; otherwise DrawContent would find a difference
    // and call Init again on every drawing.
    shownCaption = caption1.GetText();
    const char* file = caption2.GetText();
    if (!file[0])
        return;
    // The folder and the file name are simply joined, so the configured folder has to end with its
    // own separator.
    const std::string path = gConfig.optionsAnim + file;
    auto opened = std::make_unique<cubeVideo>();
    if (opened->Open(path.c_str(), 0, nullptr) != 0)
        return;
    // The movie is handed over only after Open has answered 0, so the member never holds one that
    // failed to open.
    movie = std::move(opened);
    drawX = drawY = 0;
    playing = 0;
    movieWidth = movie->GetWidth();
    movieHeight = movie->GetHeight();
}

void Options_BinkAnimButton::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&)
{
    // Caption 1 works as the trigger for loading: a change in it, other than in case, loads the
    // file named by caption 2. The new movie stands still until the button is pressed.
    if (strcasecmp(caption1.GetText(), shownCaption.CStr()) != 0) {
        Init();
        return;
    }
    // An answer of 1 ends the playing, while the movie itself stays open.
    if (movie && playing && movie->UpdateTarget(MenuDraw::GetTarget(), drawX, drawY, 0) == 1)
        playing = 0;
}

int Options_BinkAnimButton::OnPressHook()
{
    // A press during playing reloads the movie and leaves it stopped; the next press starts it.
    // The 0 returned lets the click actions run either way.
    if (playing)
        Init();
    else
        playing = 1;
    return 0;
}

// ---- Options_Animation_Gizmo ----

Options_Animation_Gizmo::Options_Animation_Gizmo() = default;
Options_Animation_Gizmo::~Options_Animation_Gizmo() = default;

void Options_Animation_Gizmo::SetState(int32_t state)
{
    if (state == visualState)
        return;
    visualState = kNormal;
    animationClock = 0.0f;
}

int Options_Animation_Gizmo::OnMouseEnter()
{
    if (visualState != kNormal && visualState != kSelected)
        return 0;
    const int32_t state = visualState == kNormal ? kRollover : kRolloverSelected;
    SetState(state);
    if (attributes && attributes->CountSubFrames(state) > 0) {
        focusSoundCountdown = 2;
        return -1;
    }
    return 0;
}

int Options_Animation_Gizmo::OnMouseLeave()
{
    if (visualState == kRollover)
        SetState(kNormal);
    else if (visualState == kRolloverSelected)
        SetState(kSelected);
    focusSoundCountdown = 0;
    return 0;
}

void Options_Animation_Gizmo::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                          int32_t& boundRight)
{
    const char* caption = caption1.GetText();
    if (!caption[0] || !attributes || !screens)
        return;
    // FONT1 is kept for an enabled gizmo in kNormal or kRollover; pressed and disabled ones share
    // FONT2.
    const bool first = (visualState == kNormal || visualState == kRollover) && !disabled;
    const char* fontName = first ? GetFont1Name() : GetFont2Name();
    int w = 0, h = 0;
    MultiLineButtonMeasure(screens->FindFont(fontName), caption, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    const Options_BaseLocation* reference = page;
    if (!reference)
        reference = layer;
    if (!reference)
        return;
    screens->SelectFont(fontName);
    // Each axis is centred on its own when its inner position lies outside the page or layer:
    // edges 100 and 300 with a text 80 wide give x = 160.
    const int x = GetInnerLeft() < reference->GetLeft() ? left + (right - left - w) / 2 : GetInnerLeft();
    const int y = GetInnerTop() < reference->GetTop() ? top + (bottom - top - h) / 2 : GetInnerTop();
    screens->DrawTextInBox(caption, static_cast<float>(y), static_cast<float>(y + h), static_cast<float>(x));
    boundTop = y;
    boundBottom = y + h;
    boundLeft = x;
    boundRight = x + w;
}

// Press and release are both refused, so neither one runs any actions or leaves a release waiting
// for Update.
int Options_Animation_Gizmo::OnPress() { return -1; }
int Options_Animation_Gizmo::OnRelease() { return -1; }

int Options_Animation_Gizmo::OnDrag()
{
    OnDragUpdate();
    return 0;
}

int Options_Animation_Gizmo::OnPressHook() { return 0; }
int Options_Animation_Gizmo::OnReleaseHook() { return 0; }
void Options_Animation_Gizmo::Init() {}
// Only the hook is called: the click button's Update would also retry releases and end the
// roll-over by the cursor, and neither happens here.
void Options_Animation_Gizmo::Update() { OnUpdateHook(); }
bool Options_Animation_Gizmo::IsFocusable() { return false; }
int Options_Animation_Gizmo::OnUpdateHook() { return 0; }

} // namespace tarn
