#pragma once
// Texts of more than a caption: the text box, a text file word-wrapped to the box's inner
// width that a drag scrolls line by line, and the three-colour frame drawn round a box.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_TextBox : public Options_BaseGizmo {
public:
    Options_TextBox();
    ~Options_TextBox() override;

    // The lines from the first visible one down to the inner rectangle's bottom, aligned
    // by caption 2 ("c" centred, "r" right, else left).
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override;
    int OnReleaseHook() override;
    // Reads the file named by caption 1 from the menus' folder and wraps it; a file that
    // cannot be read leaves the box empty.
    void Init() override;
    // While held and the text overflows, a drag of more than 10 units scrolls a line.
    void Update() override;

    // Breaks the text into lines as wide as the inner rectangle (offset points 0 and 1):
    // at new lines, between words, and inside a word that alone is too wide.
    void WrapText(const char* text);

    int GetLineCount() const { return static_cast<int>(lines.size()); }
    const std::string& GetLine(int n) const { return lines.at(static_cast<size_t>(n)); }
    int32_t GetFirstLine() const { return firstLine; }
    int32_t GetVisibleLines() const { return visibleLines; }
    bool IsPressed() const { return pressed != 0; }
    bool HasOverflow() const { return overflow != 0; }

protected:
    int32_t alignment = 1;
    int32_t maxWidth = -1;
    std::vector<std::string> lines;
    int32_t firstLine = 0;
    int32_t lastCursorX = 0;
    int32_t lastCursorY = 0;
    int32_t visibleLines = 0;
    uint8_t pressed = 0;
    uint8_t overflow = 0;
};

class Options_ThreeLineOpenTopBox : public Options_BaseGizmo {
public:
    // ARGB colours of the outer and inner highlights and of the shadow between them.
    Options_ThreeLineOpenTopBox(uint32_t first, uint32_t second, uint32_t third);
    ~Options_ThreeLineOpenTopBox() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // The frame's lines: 0, -1 without an inner rectangle, -2 when the box is less than 10
    // units wide or high.
    int DrawFrameLines();
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override;
    int OnReleaseHook() override;
    void Init() override;
    void Update() override;

protected:
    uint32_t colours[3];
};

} // namespace tarn
