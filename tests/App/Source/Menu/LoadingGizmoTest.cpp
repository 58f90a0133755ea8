// The loading page's text follows the loading steps.
#include <gtest/gtest.h>

#include "App/Source/Menu/loadinggizmo.h"
#include "App/Source/Menu/options.h"

namespace {

TEST(LoadingGizmoTest, EachDrawShowsTheLatestLoadingText)
{
    tarn::Options_LoadingGizmo gizmo(2, -1);
    int32_t top = 768, bottom = 0, left = 1024, right = 0;
    tarn::SetLoadingText("INITIALIZING");
    gizmo.DrawContent(top, bottom, left, right);
    // Shown as it is: a loading step is no dictionary key.
    EXPECT_STREQ(gizmo.GetCaption1().GetText(), "INITIALIZING");
    tarn::SetLoadingText("LOADING TRACK");
    EXPECT_STREQ(gizmo.GetCaption1().GetText(), "INITIALIZING");
    gizmo.DrawContent(top, bottom, left, right);
    EXPECT_STREQ(gizmo.GetCaption1().GetText(), "LOADING TRACK");
    tarn::SetLoadingText(nullptr);
}

} // namespace
