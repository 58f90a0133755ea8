#pragma once
// The loading page's text: while a session loads, the game's loading steps name the
// current step with SetLoadingText, and every loading gizmo shows the latest one.
#include <cstdint>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

class Options_LoadingGizmo : public Options_Text {
public:
    Options_LoadingGizmo(int32_t alignment, int32_t maxWidth) : Options_Text(alignment, maxWidth) {}

    // Takes the loading text as its caption (shown as it is, not looked up in the
    // dictionary), then draws as a text gizmo.
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
};

} // namespace tarn
