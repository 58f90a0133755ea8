#pragma once
// The dynamic popup of the menus: a page whose text the game sets at run time, such as
// a championship that cannot load. The menu pages show what is kept here.
#include <string>

namespace tarn {

// Keeps the popup's name, text and layout for the popup page to show; with translate
// the text is a dictionary id. An empty text shows nothing.
void ShowDynamicPopup(const char* name, const char* text, int layout = 0, bool translate = false);
// Takes the popup away; true when one was shown.
bool CloseDynamicPopup();

struct DynamicPopupState {
    std::string name;
    std::string text;
    int layout = 0;
    bool shown = false;
};
// The popup last asked for.
const DynamicPopupState& GetDynamicPopup();
void ResetDynamicPopup();

} // namespace tarn
