#include "App/Source/Menu/popup.h"

namespace tarn {

namespace {
DynamicPopupState gPopup;
}

void ShowDynamicPopup(const char* name, const char* text)
{
    gPopup.name = name ? name : "";
    gPopup.text = text ? text : "";
    gPopup.shown = true;
}

const DynamicPopupState& GetDynamicPopup() { return gPopup; }

void ResetDynamicPopup() { gPopup = DynamicPopupState(); }

} // namespace tarn
