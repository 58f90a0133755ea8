#pragma once
// Text gizmos that hold a list of texts besides their caption: the base of the lists that
// the session and menu navigation texts walk through.
#include <string>
#include <vector>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

class Options_TextList : public Options_Text {
public:
    // Left-aligned, without a width limit.
    Options_TextList() : Options_Text(1, -1) {}

    std::vector<std::string>& GetTexts() { return texts; }
    const std::vector<std::string>& GetTexts() const { return texts; }

protected:
    std::vector<std::string> texts;
};

class Options_TextListMenuNavigation : public Options_TextList {
public:
    Options_TextListMenuNavigation() = default;
};

} // namespace tarn
