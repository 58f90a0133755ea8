#pragma once
// Test screens with the font sheets F1, F2, ... set as the fonts of one attribute set, a
// layer for pages, and the runs of glyphs a gizmo draws with those fonts.
#include <string>
#include <vector>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "Net/netcomm.h"
#include "support/MenuScreens.h"
#include "support/RecordingDevice.h"

#include "DeviceScreensTest.h"

namespace menu_test {

// The test fonts by number (1 to 4), as gizmos name them.
inline const char* const kFonts[] = {"UIData\\Fonts\\F1.tga", "UIData\\Fonts\\F2.tga", "UIData\\Fonts\\F3.tga",
                                     "UIData\\Fonts\\F4.tga"};

// A run of glyphs as drawn: its font, the left of its first glyph and its top.
struct GlyphRun {
    int font;
    int left, top;
};

class FontSheetScreensTest : public DeviceScreensTest {
protected:
    // Starts the screens with the first fontCount test fonts (1 to 4) loaded and set in
    // set_. Call it under ASSERT_NO_FATAL_FAILURE.
    void StartScreens(int fontCount)
    {
        std::vector<std::string> paths;
        for (int n = 1; n <= fontCount; ++n)
            paths.push_back("UIData/Fonts/F" + std::to_string(n) + ".tga");
        ASSERT_NO_FATAL_FAILURE(DeviceScreensTest::StartScreens(paths));
        // The runs are read from the glyphs' copies: no text is copied whole.
        for (int n = 0; n < fontCount; ++n) {
            tarn::MenuFont* font = screens_->AddFont(kFonts[n]);
            ASSERT_NE(font, nullptr);
            font->font->keepTexts = false;
        }
        layer_ = tarn::test::AddLayer(*screens_, "MAIN");
        if (fontCount >= 1)
            set_.SetFont1(kFonts[0]);
        if (fontCount >= 2)
            set_.SetFont2(kFonts[1]);
        if (fontCount >= 3)
            set_.SetFont3(kFonts[2]);
        if (fontCount >= 4)
            set_.SetFont4(kFonts[3]);
        fontCount_ = fontCount;
    }

    // The gizmo on a new page of that name, shown.
    template <typename Gizmo>
    Gizmo* Show(Gizmo* gizmo, const char* pageName, int top = 100, int bottom = 120, int left = 200, int right = 600)
    {
        tarn::Options_Page* page = tarn::test::AddPage(*screens_, layer_, pageName);
        gizmo->SetRect(top, bottom, left, right);
        gizmo->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(gizmo, page);
        screens_->GoToPage(pageName, false);
        return gizmo;
    }

    // The runs of glyphs drawn by one DrawContent: a copy more than a glyph and a unit
    // right of the last, or in another font, starts a new run. Copies from an image that
    // is none of the fonts count as font otherImagesAs.
    std::vector<GlyphRun> Draw(tarn::Options_BaseGizmo* gizmo, int otherImagesAs = 0)
    {
        device_->ClearCalls();
        int32_t t = 0, b = 0, l = 0, r = 0;
        gizmo->DrawContent(t, b, l, r);
        std::vector<GlyphRun> runs;
        int lastX = -100;
        for (const testing_support::DeviceCall& copy : device_->CallsOf("CopyRect")) {
            int font = otherImagesAs;
            for (int n = 0; n < fontCount_; ++n)
                if (copy.pointers.at(1) == screens_->FindFont(kFonts[n])->font->image)
                    font = n + 1;
            const int x = copy.ints[0], y = copy.ints[1];
            if (runs.empty() || runs.back().font != font || x - lastX > 6)
                runs.push_back({font, x, y});
            lastX = x;
        }
        return runs;
    }

    tarn::Options_Layer* layer_ = nullptr;
    tarn::Options_GizmoBaseAttributes set_;

private:
    int fontCount_ = 0;
};

// All four fonts, with the player's control set and the network mode put back after each
// test, as the tests change them.
class FourFontScreensTest : public FontSheetScreensTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartScreens(4)); }
    void TearDown() override
    {
        tarn::gPlayerFile.controlSet = nullptr;
        tarn::NetComm::SetMode(tarn::kNetOff);
        FontSheetScreensTest::TearDown();
    }
};

} // namespace menu_test
