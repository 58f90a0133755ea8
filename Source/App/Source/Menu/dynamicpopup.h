#pragma once
// The popup gizmo behind ShowDynamicPopup: it wraps its text into lines that fit its
// width, grows or shrinks vertically around the centre its menu file gave it and moves
// the page's buttons along with its bottom edge.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class O_DynamicPopup : public Options_PassiveGizmo {
public:
    // Drawn between the lines of a wrapped text.
    explicit O_DynamicPopup(int32_t lineSpacing);

    // Keeps the place the menu file gave, from which every layout starts.
    void Init() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    void Update() override {}

    // Wraps caption 1 to the width less the margin on each side, then sizes the popup
    // and moves the page's buttons.
    void LayoutText(int margin);

    int32_t GetTextLeft() const { return textLeft; }
    int32_t GetTextTop() const { return textTop; }
    int32_t GetLineHeight() const { return lineHeight; }
    int32_t GetLineSpacing() const { return lineSpacing; }
    int32_t GetLineCount() const { return lineCount; }
    int32_t GetButtonShift() const { return buttonShift; }

    // What the wrap puts between two lines of caption 1.
    static constexpr const char* kLineBreak = "~|~";
    static constexpr const char* kNoTextWarning = "WARNING! NO TEXT IN POPUP!!!";

private:
    struct ButtonRecord {
        int32_t top;
        int32_t bottom;
        Options_BaseGizmo* gizmo;
    };
    // The text cut into lines of about charsPerLine characters.
    std::string Wrap(const std::string& text, int charsPerLine);
    void RecordButtons();

    int32_t textLeft = 0;
    int32_t textTop = 0;
    int32_t lineHeight = 0;
    int32_t lineSpacing = 0;
    int32_t initialHeight = 0;
    int32_t lineCount = 1;
    int32_t buttonShift = 0;
    int32_t initialTop = 0;
    bool buttonsRecorded = false;
    std::vector<ButtonRecord> buttons;
};

} // namespace tarn
