#pragma once
// The dynamic popup of the menus: a page whose text the game sets at run time, such as
// a championship that cannot load. The menu pages show what is kept here.
#include <string>

namespace tarn {

// Keeps the popup's name and text for the popup page to show.
void ShowDynamicPopup(const char* name, const char* text);

struct DynamicPopupState {
    std::string name;
    std::string text;
    bool shown = false;
};
// The popup last asked for.
const DynamicPopupState& GetDynamicPopup();
void ResetDynamicPopup();

} // namespace tarn
