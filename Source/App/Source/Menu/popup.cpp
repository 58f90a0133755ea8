#include "App/Source/Menu/popup.h"

#include "Framework/Dictionary.h"

namespace tarn {

namespace {
DynamicPopupState gPopup;
}

void ShowDynamicPopup(const char* name, const char* text, int layout, bool translate)
{
    if (!text || !*text)
        return;
    gPopup.name = name ? name : "";
    gPopup.text = translate ? Dictionary::Translate(text) : text;
    gPopup.layout = layout;
    gPopup.shown = true;
}

bool CloseDynamicPopup()
{
    const bool wasShown = gPopup.shown;
    gPopup.shown = false;
    return wasShown;
}

const DynamicPopupState& GetDynamicPopup() { return gPopup; }

void ResetDynamicPopup() { gPopup = DynamicPopupState(); }

} // namespace tarn
