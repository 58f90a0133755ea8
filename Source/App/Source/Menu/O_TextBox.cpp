// The text box and the three-colour frame.
#include "App/Source/Menu/O_TextBox.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Framework/SmartFile.h"

namespace tarn {

namespace {

// The size of a text in the screens' current font, in whole units.
void MeasureCurrent(Options_Screens* screens, const char* text, int* w, int* h)
{
    // Without screens the zeros stand and the size is 0 by 0. The casts drop fractions: a width of
    // 12.7 counts as 12.
    float width = 0.0f, height = 0.0f;
    if (screens)
        Options_Screens::MeasureWith(screens->GetCurrentFont(), text, &width, &height);
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
}

// The words of a paragraph; runs of blanks separate words and give none.
std::deque<std::string> TextBoxSplitWords(const std::string& paragraph)
{
    std::deque<std::string> words;
    size_t start = 0;
    // The last word moves start one past the end, which stops the loop. "a  b" gives "a" and "b",
    // because the empty piece between the two blanks fails the length test.
    while (start <= paragraph.size()) {
        size_t blank = paragraph.find(' ', start);
        if (blank == std::string::npos)
            blank = paragraph.size();
        if (blank > start)
            words.push_back(paragraph.substr(start, blank - start));
        start = blank + 1;
    }
    return words;
}

} // namespace

// ---- Options_TextBox ----

Options_TextBox::Options_TextBox() = default;
Options_TextBox::~Options_TextBox() = default;

void Options_TextBox::Init()
{
    // The text stays empty when caption 1 is empty or the file does not open. WrapText still runs
    // then, so the lines of an earlier text are cleared.
    std::string text;
    const char* name = caption1.GetText();
    if (name[0]) {
        const std::string path = gConfig.optionsDir + name;
        KovUtility::SmartFile file;
        if (file.OpenRead(path.c_str())) {
            char buffer[4096];
            for (int n; (n = file.Read(buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<size_t>(n));
            file.Close();
        }
    }
    WrapText(text.c_str());
}

void Options_TextBox::WrapText(const char* text)
{
    const int available = GetFrameX(1) - GetFrameX(0);
    int space = 0, lineHeight = 0;
    MeasureCurrent(screens, " ", &space, &lineHeight);
    const char* font1 = GetFont1Name();
    if (screens && font1 && font1[0])
        screens->SelectFont(font1);
    lines.clear();
    firstLine = 0;
    overflow = 0;

    const std::string all(text ? text : "");
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string paragraph = all.substr(start, end - start);
        // CR LF line ends leave a '\r' at the end of the paragraph, which would otherwise be
        // measured and drawn as part of the last word.
        paragraph.erase(std::remove(paragraph.begin(), paragraph.end(), '\r'), paragraph.end());
        start = end + 1;

        std::deque<std::string> words = TextBoxSplitWords(paragraph);
        std::string line;
        int lineWidth = 0;
        while (!words.empty()) {
            std::string word = std::move(words.front());
            words.pop_front();
            int w = 0, h = 0;
            MeasureCurrent(screens, word.c_str(), &w, &h);
            // The blank counts towards the width. With 100 available and 60 used, a blank of 5
            // lets a word of 35 fit exactly, while one of 36 starts a new line.
            if (!line.empty() && lineWidth + w + space > available) {
                lines.push_back(line);
                line.clear();
                lineWidth = 0;
            }
            // A word this wide has just pushed out the line before it, so the split starts on an
            // empty line. With 50 available and letters 8 wide, seven letters (56) are the first
            // prefix that is too wide, and a word of 20 letters becomes parts of 7, 7 and 6. Each
            // split takes at least one letter, so the loop ends.
            if (w > available) {
                // The character that makes the word too wide stays with the first part.
                for (size_t cut = 1; cut < word.size(); ++cut) {
                    int prefixWidth = 0;
                    MeasureCurrent(screens, word.substr(0, cut).c_str(), &prefixWidth, &h);
                    if (prefixWidth > available) {
                        words.push_front(word.substr(cut));
                        word.resize(cut);
                        w = prefixWidth;
                        break;
                    }
                }
            }
            if (!line.empty()) {
                line += ' ';
                lineWidth += space;
            }
            line += word;
            lineWidth += w;
        }
        if (!line.empty())
            lines.push_back(line);
    }
    // A line height of 0 would divide by zero, so the old count is kept. A box 200 high with lines
    // of 18 gives 11; Update limits scrolling with this count.
    if (lineHeight > 0)
        visibleLines = (GetFrameY(1) - GetFrameY(0)) / lineHeight;
}

void Options_TextBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                  int32_t& boundRight)
{
    if (screens) {
        const char* font1 = GetFont1Name();
        if (font1 && font1[0])
            screens->SelectFont(font1);
        const int innerLeft = GetFrameX(0), innerRight = GetFrameX(1);
        const int innerTop = GetFrameY(0), innerBottom = GetFrameY(1);
        const char* how = caption2.GetText();
        // n walks the lines from the scroll position while k counts rows from the top of the box,
        // so the first visible line lands on row 0.
        for (int n = std::max(firstLine, 0), k = 0; n < static_cast<int>(lines.size()); ++n, ++k) {
            const char* line = lines[static_cast<size_t>(n)].c_str();
            int w = 0, h = 0;
            MeasureCurrent(screens, line, &w, &h);
            const int y = innerTop + k * h;
            // A line that does not fit whole is left out and raises overflow, which Update needs
            // before it scrolls. The flag stays up until the next WrapText, so a box scrolled to
            // its last lines can still be scrolled back.
            if (y + h > innerBottom || y < innerTop) {
                overflow = 1;
                continue;
            }
            const float fy = static_cast<float>(y);
            if (std::strcmp(how, "c") == 0)
                screens->DrawTextCentered(line, fy, fy + static_cast<float>(h), static_cast<float>(innerLeft),
                                          static_cast<float>(innerRight));
            else if (std::strcmp(how, "r") == 0)
                screens->DrawTextRightAligned(line, fy, static_cast<float>(innerLeft), static_cast<float>(innerRight));
            else
                screens->DrawTextInBox(line, fy, fy + static_cast<float>(h), static_cast<float>(innerLeft));
        }
    }
    // The bounds are the box's own edges, not the extent of the text, and are set even when
    // nothing was drawn.
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
}

int Options_TextBox::OnPress()
{
    pressed = 1;
    return 0;
}

int Options_TextBox::OnRelease()
{
    pressed = 0;
    return 0;
}

int Options_TextBox::OnDrag() { return 0; }
int Options_TextBox::OnPressHook() { return 0; }
int Options_TextBox::OnReleaseHook() { return 0; }

void Options_TextBox::Update()
{
    if (!pressed || !overflow || !screens)
        return;
    int x = 0, y = 0;
    screens->GetCursorPosition(&x, &y);
    // The distance runs from the position stored by the last update that got this far. Going from
    // 300 to 285 gives 15 and moves one line on; a longer step also moves just one.
    const int dy = lastCursorY - y;
    if (dy > 10)
        ++firstLine;
    else if (dy < -10)
        --firstLine;
    firstLine = std::max(std::min(firstLine, static_cast<int32_t>(lines.size()) - visibleLines / 2), 0);
    lastCursorX = x;
    lastCursorY = y;
}

// ---- Options_ThreeLineOpenTopBox ----

Options_ThreeLineOpenTopBox::Options_ThreeLineOpenTopBox(uint32_t first, uint32_t second, uint32_t third)
    : colours{first, second, third}
{
}

Options_ThreeLineOpenTopBox::~Options_ThreeLineOpenTopBox() = default;

void Options_ThreeLineOpenTopBox::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                              int32_t& boundRight)
{
    if (DrawFrameLines() != 0)
        return;
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
}

int Options_ThreeLineOpenTopBox::DrawFrameLines()
{
    if (GetFrameX(0) == -1 || GetFrameX(1) == -1)
        return -1;
    if (right - left < 10 || bottom - top < 10)
        return -2;
    const MenuSpace space = screens ? screens->GetSpace() : MenuSpace{};
    // The colours are given without alpha: a frame is always opaque.
    auto opaque = [](uint32_t c) { return (c & 0xFF000000u) ? c : (c | 0xFF000000u); };
    // Only a zero alpha byte is filled in: 0x00C0C0C0 becomes 0xFFC0C0C0, but 0x80C0C0C0 keeps its
    // 0x80.
    const uint32_t first = opaque(colours[0]), second = opaque(colours[1]), third = opaque(colours[2]);
    // Maps menu units to drawing coordinates: with an offset of 10 and a scale of 2, x 50 is drawn
    // at 110.
    auto line = [&](int x1, int y1, int x2, int y2, uint32_t colour) {
        MenuDraw::DrawLine(space.offsetX + space.scaleX * static_cast<float>(x1),
                           space.offsetY + space.scaleY * static_cast<float>(y1),
                           space.offsetX + space.scaleX * static_cast<float>(x2),
                           space.offsetY + space.scaleY * static_cast<float>(y2), colour, nullptr);
    };
    // The strokes from the top corners end at (IL, IT) on the left and (IR, IB) on the right. No
    // line joins those two points, which leaves the top open between them.
    const int R = right, Lf = left, B = bottom, T = top;
    const int IL = GetInnerLeft(), IT = GetInnerTop(), IR = GetInnerRight(), IB = GetInnerBottom();
    // The outer line: shadow on the right, highlight along the bottom and left.
    line(IR, IB, R, T, third);
    line(R, T, R, B, third);
    line(Lf, B, R - 1, B, first);
    line(Lf, std::max(T, IT), Lf, B, first);
    if (Lf < IL)
        line(Lf, T, IL, IT, first);
    // The middle line, all in the second colour.
    line(IR, IB + 1, R - 1, T + 1, second);
    // The edges move in by one unit here and by two for the inner line, so at a scale of 1 the
    // three lie side by side.
    line(R - 1, T + 1, R - 1, B - 1, second);
    line(Lf + 1, B - 1, R - 2, B - 1, second);
    line(Lf + 1, std::max(T + 1, IT + 1), Lf + 1, B - 1, second);
    if (Lf + 1 < IL)
        line(Lf + 1, T + 1, IL, IT + 1, second);
    // The inner line: the outer's colours swapped.
    line(IR, IB + 2, R - 2, T + 2, first);
    line(R - 2, T + 2, R - 2, B - 2, first);
    line(Lf + 2, B - 2, R - 3, B - 2, third);
    line(Lf + 2, std::max(T + 2, IT + 2), Lf + 2, B - 2, third);
    if (Lf + 2 < IL)
        line(Lf + 2, T + 2, IL, IT + 2, third);
    return 0;
}

int Options_ThreeLineOpenTopBox::OnPress() { return 0; }
int Options_ThreeLineOpenTopBox::OnRelease() { return 0; }
int Options_ThreeLineOpenTopBox::OnDrag() { return 0; }
int Options_ThreeLineOpenTopBox::OnPressHook() { return 0; }
int Options_ThreeLineOpenTopBox::OnReleaseHook() { return 0; }
void Options_ThreeLineOpenTopBox::Init() {}
void Options_ThreeLineOpenTopBox::Update() {}

} // namespace tarn
