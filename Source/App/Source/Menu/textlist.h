#pragma once
// Styled text lists: a one-line display of several texts, each in one of the four fonts of
// the gizmo's attribute set. Caption 1 holds the pieces as "text|style|text|style...",
// style 1 to 4 naming FONT1 to FONT4. The breadcrumb of the selection pages, the
// breadcrumb of the race weekend's sessions and the input-device line build that markup
// themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

class Options_TextList : public Options_Text {
public:
    // Left-aligned, without a width limit.
    Options_TextList() : Options_Text(1, -1) {}

    // Parses caption 1 into the texts and their styles.
    void Init() override;
    // The plain list parses its caption again on each entry.
    void OnPageEnter() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;

    std::vector<std::string>& GetTexts() { return texts; }
    const std::vector<std::string>& GetTexts() const { return texts; }
    const std::vector<int32_t>& GetStyles() const { return styles; }

    // The longest caption the markup is read from; a longer one is cut.
    static constexpr size_t kMaxMarkup = 511;

protected:
    std::vector<std::string> texts;
    std::vector<int32_t> styles;
};

// Where the player is in the selection pages of the current game mode, the current step
// highlighted; built on page entry from the game mode and the page's name.
class Options_TextListMenuNavigation : public Options_TextList {
public:
    Options_TextListMenuNavigation() = default;
    void OnPageEnter() override;
};

// The sessions of the event with the running one highlighted; rebuilt when the game's
// session changes.
class Options_TextListSessionNavigation : public Options_TextList {
public:
    Options_TextListSessionNavigation() = default;
    void OnPageEnter() override;
    void Update() override;
    int32_t GetShownSessionType() const { return shownSession; }

private:
    void Rebuild();
    int32_t shownSession = 9;
};

// The keyboard (caption 2 "0") or controller 1 to 3 ("1" to "3"): its name, highlighted
// and the gizmo enabled while a binding of the current control set uses it.
class Options_TextValueInput : public Options_TextList {
public:
    Options_TextValueInput() = default;
    void OnPageEnter() override;
    void Update() override;
};

} // namespace tarn
