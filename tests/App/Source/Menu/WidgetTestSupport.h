#pragma once
// Screens on the recording device with a test font whose glyphs are 5 units wide and whose
// lines are 10 high, on a shown page that widgets are put on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Framework/LineParser.h"
#include "Framework/Vfs.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

#include "DeviceScreensTest.h"

namespace widget_test {

using tarn::test::TestScreens;

class WidgetTest : public menu_test::DeviceScreensTest {
public:
    // The list's row texts, top to bottom (other menu fixtures use it too).
    static std::vector<std::string> Rows(const tarn::Options_ScrollingSelect& list)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < list.GetRowCount(); ++i)
            rows.emplace_back(list.GetRowText(i));
        return rows;
    }

protected:
    static constexpr const char* kFont = "UIData\\Fonts\\Test.tga";
    static constexpr float kGlyph = 5.0f;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScreens({"UIData/Fonts/Test.tga"}));
        tarn::MenuFont* font = screens_->AddFont(kFont);
        ASSERT_NE(font, nullptr);
        // The sheet's lines are 8 high: a quarter more makes them 10.
        font->scaleY = 1.25f;
        screens_->SelectFont(kFont);
        set_.SetFont1(kFont);
        layer_ = tarn::test::AddLayer(*screens_, "MAIN");
        page_ = tarn::test::AddPage(*screens_, layer_, "PAGE");
        screens_->GoToPage("PAGE", false);
    }

    // Puts the gizmo on the page with the test attribute set.
    template <typename G>
    G* Place(G* gizmo, int top, int bottom, int left, int right)
    {
        gizmo->SetRect(top, bottom, left, right);
        gizmo->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(gizmo, page_);
        return gizmo;
    }


    // Gives the gizmo the lines of its menu-file entry, one at a time.
    static void Feed(tarn::Options_BaseGizmo* gizmo, const std::string& text)
    {
        std::istringstream lines(text);
        std::string line;
        ::LineParser parser;
        while (std::getline(lines, line)) {
            parser.SetLine(line.c_str());
            parser.ClassifyLine();
            gizmo->ReadCustomData(&parser);
        }
    }

    // One input frame with the mouse at the pixel and the left button as given.
    void Frame(int x, int y, int left)
    {
        tarn::test::Mouse(x, y, left);
        screens_->ProcessFrameInput();
    }

    tarn::Options_Layer* layer_ = nullptr;
    tarn::Options_Page* page_ = nullptr;
    tarn::Options_GizmoBaseAttributes set_;
};

} // namespace widget_test
