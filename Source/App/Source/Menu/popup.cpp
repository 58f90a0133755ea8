/*
 * Shows a message in a popup gizmo that grows to fit its text and moves the other gizmos of its
 * page along with its lower edge. A request, from code or from the registered event, sets the
 * caption, has LayoutText measure and wrap it, and then goes to the popup's page. Wrapping puts
 * break marks into the caption and counts the lines; drawing later splits at the marks and uses
 * the positions the layout stored. Init has to run before the first layout, which starts from the
 * rectangle recorded there. Helpers for folding accented letters and copying attribute sets stand
 * apart from this path.
 */
#include "App/Source/Menu/popup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/dynamicpopup.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"

namespace tarn {

namespace {

bool gPopupShown = false;

int OnDisplayTextEvent(NamedEvent* event, int, void*)
{
    std::string name;
    std::string textId;
    int margin = 0;
    event->FirstStringArg(&name);
    event->NextStringArg(&textId);
    // A missing margin counts as 0, and for 0 ShowDynamicPopup returns 1 without showing anything
    // or touching gPopupShown.
    if (!event->NextIntArg(&margin))
        margin = 0;
    return ShowDynamicPopup(name.c_str(), textId.c_str(), margin, true);
}

} // namespace

int ShowDynamicPopup(const char* name, const char* text, int margin, bool translate)
{
    if (!text || !*text)
        return 0;
    if (!name || !*name)
        return 0;
    if (margin == 0)
        return 1;
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return 0;
    // A menu file may give the name to a gizmo of another kind; only a popup with the
    // attribute set that holds its font can lay a text out.
    auto* popup = dynamic_cast<O_DynamicPopup*>(screens->FindGizmo(name));
    if (!popup || !popup->GetAttributeSet())
        return 0;
    if (translate)
        popup->SetCaption1(text);
    else
        popup->SetCaption1Text(text);
    // The caption has to be set before this, since LayoutText measures caption1, and the page is
    // entered afterwards so that it opens with the fitted rectangle.
    popup->LayoutText(margin);
    Options_Page* page = popup->GetPage();
    if (!page)
        return 0;
    const int32_t result = screens->GoToPage(page->GetName(), false);
    gPopupShown = result != 0;
    return result;
}

bool CloseDynamicPopup()
{
    const bool wasShown = gPopupShown;
    // Reading the flag also clears it, so a second call gives false until another popup is shown.
    // The page is not changed here.
    gPopupShown = false;
    return wasShown;
}

void RegisterDynamicPopupEvents()
{
    NamedEventRegistry::Instance()->Register("DP_DisplayText", &OnDisplayTextEvent, nullptr, false);
}

void FoldAccents(char* text)
{
    if (!text)
        return;
    // Bytes are read as unsigned because a signed char from 0x80 up is negative and would match
    // none of the cases. One byte replaces one byte, so the text keeps its length.
    for (unsigned char* c = reinterpret_cast<unsigned char*>(text); *c; ++c) {
        switch (*c) {
        case 0xC4:
        case 0xC5: *c = 'A'; break;
        case 0xC9: *c = 'E'; break;
        case 0xD4:
        case 0xD6: *c = 'O'; break;
        case 0xE4:
        case 0xE5: *c = 'a'; break;
        case 0xE9: *c = 'e'; break;
        case 0xF4:
        case 0xF6: *c = 'o'; break;
        default: break;
        }
    }
}

Options_GizmoBaseAttributes* CopyAttributeSet(Options_GizmoBaseAttributes* destination,
                                              const Options_GizmoBaseAttributes* source)
{
    if (!destination || !source)
        return destination;
    destination->SetFont1(source->font1.CStr());
    destination->SetFont2(source->font2.CStr());
    destination->SetFont3(source->font3.CStr());
    destination->SetFont4(source->font4.CStr());
    destination->SetAlignment(source->alignment.CStr());
    for (int n = 0; n < 2; ++n) {
        int16_t x = 0;
        int16_t y = 0;
        // An offset the source does not have is skipped, and the destination keeps its own.
        if (source->points.Get(n, &x, &y))
            destination->SetSecondaryOffset(n, x, y);
    }
    destination->SetSoundClick(source->soundClick.CStr());
    destination->SetSoundFocus(source->soundFocus.CStr());
    destination->SetSize(source->width, source->height);
    return destination;
}

// ---- The popup gizmo ----

O_DynamicPopup::O_DynamicPopup(int32_t spacing) : lineSpacing(spacing) {}

void O_DynamicPopup::Init()
{
    // Each layout starts from these two values and not from the current rectangle, which
    // LayoutText changes; otherwise the popup would grow and drift each time it is shown.
    initialTop = top;
    initialHeight = bottom - top;
}

namespace {

// The part of the word before its first line break (a newline, or a backslash and n
// as the dictionaries write it), which the word loses with the break; false when the
// word holds no break.
bool TakePiece(std::string& word, std::string& piece)
{
    const size_t newline = word.find('\n');
    const size_t escaped = word.find("\\n");
    if (newline == std::string::npos && escaped == std::string::npos)
        return false;
    // The earlier break wins when the word holds both kinds. A newline takes one character with it
    // and the written form two: "one\ntwo" leaves "two" either way.
    if (escaped == std::string::npos || (newline != std::string::npos && newline < escaped)) {
        piece = word.substr(0, newline);
        word.erase(0, newline + 1);
    } else {
        piece = word.substr(0, escaped);
        word.erase(0, escaped + 2);
    }
    return true;
}

std::vector<std::string> PopupSplitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        // Only spaces separate words, and runs of them collapse. Line breaks stay inside the words
        // for TakePiece to find.
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

} // namespace

std::string O_DynamicPopup::Wrap(const std::string& text, int charsPerLine)
{
    // The space put before each word counts towards the line. At 10 characters "hello big world"
    // fills a line with " hello big", 10 long; "world" would make it 16, so it starts a second
    // line. The caller zeroes lineCount first, as lines are added to it here.
    const size_t c = static_cast<size_t>(charsPerLine);
    std::string line;
    std::string out;
    std::string prefix;
    // A line too long for the popup is cut with a hyphen, C - 1 characters at a time.
    auto cutLongLine = [&] {
        // Lines up to two characters over the limit are left whole. At 10, a line of 13 becomes 9
        // characters and a hyphen, with 4 carried on.
        while (line.size() >= c + 3) {
            out += line.substr(0, c - 1);
            out += "-";
            out += kLineBreak;
            ++lineCount;
            line.erase(0, c - 1);
        }
    };
    const std::vector<std::string> words = PopupSplitWords(text);
    if (words.empty()) {
        lineCount = 1;
        return kNoTextWarning;
    }
    for (std::string word : words) {
        line += ' ';
        std::string piece;
        if (line.size() + word.size() > c) {
            cutLongLine();
            out += line;
            while (TakePiece(word, piece)) {
                ++lineCount;
                if (line.size() + piece.size() + prefix.size() > c) {
                    out += kLineBreak;
                    out += piece;
                    out += kLineBreak;
                    ++lineCount;
                } else {
                    out += piece;
                    out += kLineBreak;
                }
                prefix += piece;
            }
            out += kLineBreak;
            ++lineCount;
            line = word;
        } else {
            prefix.clear();
            while (TakePiece(word, piece)) {
                out += line;
                prefix += line;
                line.clear();
                ++lineCount;
                if (piece.size() + prefix.size() > c) {
                    line += kLineBreak;
                    line += piece;
                    line += kLineBreak;
                    ++lineCount;
                } else {
                    out += piece;
                    out += kLineBreak;
                }
            }
            line += word;
        }
    }
    if (!line.empty()) {
        cutLongLine();
        out += line;
        ++lineCount;
    }
    return out;
}

void O_DynamicPopup::LayoutText(int margin)
{
    const int32_t width = right - left;
    const int32_t available = width - 2 * margin;
    const std::string shown = caption1.GetText() ? caption1.GetText() : "";
    float measuredWidth = 0.0f;
    float measuredHeight = 0.0f;
    if (screens) {
        screens->SelectFont(GetFont1Name());
        screens->MeasureText(GetFont1Name(), shown.c_str(), &measuredWidth, &measuredHeight);
    }
    const int32_t textWidth = static_cast<int32_t>(measuredWidth);
    lineHeight = static_cast<int32_t>(measuredHeight);

    if (shown.empty()) {
        // An empty translation of a non-empty id: nothing to measure a line by.
        lineCount = 1;
        SetCaption1Text(kNoTextWarning);
    } else if (textWidth <= available) {
        lineCount = 1;
    } else {
        // The limit comes from the average character width plus 2 pixels: 100 characters measuring
        // 900 in 300 available give 300 / (9 + 2), or 27 per line. The length is not zero, as
        // empty text was handled above.
        const int32_t length = static_cast<int32_t>(shown.size());
        // Fewer than two characters per line would never finish a cut word.
        const int32_t charsPerLine = std::max(2, available / (textWidth / length + 2));
        lineCount = 0;
        SetCaption1Text(Wrap(shown, charsPerLine).c_str());
    }

    const int32_t lines = lineCount;
    // Height 40, margin 10 and three lines of 20 with spacing 4 make 40 + 20 + 60 + 8 = 128.
    // Around an initial top of 300 that gives 236 to 364, and buttonShift is 64 - 40 = 24, the
    // distance the lower edge moved from 340.
    const int32_t total = initialHeight + 2 * margin + lines * lineHeight + std::max(lines - 1, 0) * lineSpacing;
    const int32_t half = total / 2;
    int32_t newTop = initialTop - half;
    int32_t newBottom = initialTop + half;
    // A popup reaching above the screen is moved down to 25 with its height kept.
    if (newTop < 0) {
        newTop = 25;
        newBottom = 2 * half + 25;
    }
    buttonShift = (newBottom - initialTop) - initialHeight;
    SetRect(newTop, newBottom, left, right);
    textTop = newTop + margin;
    textLeft = lines == 1 ? left + width / 2 - textWidth / 2 : left;

    if (attributes)
        for (GizmoFrame* frame = attributes->frames; frame; frame = frame->next) {
            frame->left = 0;
            frame->top = 0;
            frame->right = width;
            frame->bottom = newBottom - newTop;
        }

    // Recorded once, before the gizmos are first moved. The shift is added to the recorded
    // positions, so showing several popups does not add up their shifts.
    if (!buttonsRecorded)
        RecordButtons();
    for (const ButtonRecord& record : buttons)
        record.gizmo->SetRect(record.top + buttonShift, record.bottom + buttonShift, record.gizmo->GetLeft(),
                              record.gizmo->GetRight());
}

void O_DynamicPopup::RecordButtons()
{
    buttonsRecorded = true;
    if (!page)
        return;
    for (Options_BaseGizmo* gizmo = page->firstGizmo; gizmo; gizmo = gizmo->GetNextSibling()) {
        // Decoration pictures frame the popup's page and stay where they are.
        if (gizmo == this || std::strcmp(gizmo->GetTypeName(), "GENERIC_STATIC_PICTURE") == 0)
            continue;
        buttons.push_back({gizmo->GetTop(), gizmo->GetBottom(), gizmo});
    }
}

void O_DynamicPopup::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&)
{
    if (!screens)
        return;
    screens->SelectFont(GetFont1Name());
    const char* text = caption1.GetText();
    if (!text)
        return;
    if (lineCount < 2) {
        screens->DrawTextInBox(text, static_cast<float>(textTop), static_cast<float>(textTop + lineHeight),
                               static_cast<float>(textLeft));
        return;
    }
    int k = 0;
    const std::string all = text;
    size_t at = 0;
    while (at <= all.size()) {
        // Without a further mark the piece runs to the end of the text, and the next start lies
        // past it, ending the loop. Empty pieces between adjacent marks draw nothing and take no
        // line.
        const size_t end = std::min(all.find_first_of("~|", at), all.size());
        if (end > at) {
            const std::string piece = all.substr(at, end - at);
            const int32_t y = textTop + k * (lineHeight + lineSpacing);
            screens->DrawTextCentered(piece.c_str(), static_cast<float>(y), static_cast<float>(y + lineHeight),
                                      static_cast<float>(left), static_cast<float>(right));
            ++k;
        }
        at = end + 1;
    }
}

} // namespace tarn
