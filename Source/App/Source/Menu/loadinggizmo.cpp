/*
 * Puts the current loading text into the caption at each draw, so a new step appears with the next
 * one.
 */
#include "App/Source/Menu/loadinggizmo.h"

#include "App/Source/Menu/options.h"

namespace tarn {

void Options_LoadingGizmo::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    caption1.SetPlainText(GetLoadingText());
    Options_Text::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
}

} // namespace tarn
