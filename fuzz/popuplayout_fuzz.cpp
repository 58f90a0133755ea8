// Arbitrary texts laid out by the dynamic popup: messages come from dictionaries that
// skins and add-ons replace. The first four bytes give the popup's width, the margin and
// the font's width and height scales; the rest is the text. Besides not crashing: the
// layout ends, the popup has at least one line, and the wrap only cuts the text: with the
// blanks, hyphens and line breaks taken out (and the "~" and "|" of the breaks it puts
// in), the shown text is the given one, nothing lost, repeated or moved.
#include <cstdint>
#include <string>

#include "App/Source/Menu/dynamicpopup.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Vfs.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "support/MenuScreens.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

constexpr const char* kFont = "UIData\\Fonts\\Popup.tga";

Options_Screens* Start()
{
    static Options_Screens* screens = [] {
        const std::string& content = fuzz_engine::StartDisplayEngine("popuplayout");
        fuzz_engine::WriteFontSheet(content, "Popup.tga");
        SetPlatformFileSystemActive(1);
        gVidMan.SetScreenSize(1024, 768);
        auto* made = new tarn::test::TestScreens();
        Check(made->AddFont(kFont) != nullptr);
        return static_cast<Options_Screens*>(made);
    }();
    return screens;
}

// The text without what the wrap may add or drop: blanks, hyphens, the characters of
// "~|~" and the line breaks it turns into lines (a newline, or a backslash and n).
std::string Letters(const std::string& text, bool wrapped)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!wrapped && c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            ++i;
            continue;
        }
        if (c == ' ' || c == '-' || c == '\n' || (wrapped && (c == '~' || c == '|')))
            continue;
        out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Options_Screens* screens = Start();
    if (size < 4)
        return 0;
    std::string text;
    for (size_t i = 4; i < size; ++i) {
        // No "~" or "|" of its own, so that the line breaks the wrap puts in can be told
        // apart; no zero byte, which would end the caption.
        const char c = static_cast<char>(data[i]);
        text += c == '~' || c == '|' ? '#' : c == '\0' ? 'x' : c;
    }
    MenuFont* font = screens->FindFont(kFont);
    Check(font != nullptr);
    font->scaleX = 0.05f + static_cast<float>(data[2]) / 32.0f;
    font->scaleY = 0.05f + static_cast<float>(data[3]) / 32.0f;

    Options_GizmoBaseAttributes set;
    set.SetFont1(kFont);
    O_DynamicPopup popup(2);
    popup.SetScreens(screens);
    popup.SetAttributeSet(&set);
    popup.SetRect(300, 400, 0, data[0] * 4);
    popup.Init();
    popup.SetCaption1Text(text.c_str());
    popup.LayoutText(static_cast<int8_t>(data[1]));
    Check(popup.GetLineCount() >= 1);

    const std::string shown = popup.GetCaption1().GetText();
    if (text.find_first_not_of(' ') == std::string::npos)
        Check(shown == text || shown == O_DynamicPopup::kNoTextWarning);
    else if (shown != text)
        Check(Letters(shown, true) == Letters(text, false));
    return 0;
}
