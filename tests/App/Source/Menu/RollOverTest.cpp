// The Up and Down keys moving the roll-over between the buttons of a page: which buttons
// take part, where the walk starts, and how it wraps at both ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/appoptions.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

class RollOverTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        screens_ = new AppOptions();
        layer_ = new Options_NormalLayer();
        layer_->SetName("MAIN");
        screens_->AddLayer(layer_);
    }
    void TearDown() override
    {
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // A new page, one letter per top-level gizmo: b a button, x a disabled button, t a
    // text, c a text holding a button of its own.
    void Build(const std::string& layout)
    {
        const std::string pageName = "P" + std::to_string(++pages_);
        page_ = new Options_Page(screens_);
        page_->SetName(pageName.c_str());
        layer_->AddPage(page_);
        gizmos_.clear();
        child_ = nullptr;
        for (size_t i = 0; i < layout.size(); ++i) {
            Options_BaseGizmo* gizmo = nullptr;
            if (layout[i] == 'b' || layout[i] == 'x') {
                gizmo = new Options_ClickButton(false);
                gizmo->SetDisabled(layout[i] == 'x');
            } else {
                gizmo = new Options_Text(1, -1);
            }
            gizmo->SetName(("G" + std::to_string(i)).c_str());
            screens_->AddGizmoToPage(gizmo, page_);
            if (layout[i] == 'c') {
                child_ = new Options_ClickButton(false);
                child_->SetName("CHILD");
                gizmo->AddChild(child_, false);
            }
            gizmos_.push_back(gizmo);
        }
        screens_->GoToPage(pageName.c_str(), false);
    }
    // The index of the gizmo in a roll-over state; -1 for none, -2 for more than one.
    int Highlighted() const
    {
        int found = -1;
        for (size_t i = 0; i < gizmos_.size(); ++i) {
            const int32_t state = gizmos_[i]->GetVisualState();
            if (state == Options_BaseGizmo::kRollover || state == Options_BaseGizmo::kRolloverSelected)
                found = found == -1 ? static_cast<int>(i) : -2;
        }
        return found;
    }

    AppOptions* screens_ = nullptr;
    Options_Layer* layer_ = nullptr;
    Options_Page* page_ = nullptr;
    int pages_ = 0;
    Options_BaseGizmo* child_ = nullptr;
    std::vector<Options_BaseGizmo*> gizmos_;
};

TEST_F(RollOverTest, KeysWalkTheEnabledButtonsOfThePageAndWrap)
{
    const struct {
        const char* layout;
        const char* keys; // D Down, U Up
        int highlighted;
    } kCases[] = {
        {"tt", "D", -1},
        {"bbb", "D", 1},  // the page's first gizmo is a button: Down starts after it
        {"tbb", "D", 1},  // else the first button
        {"bbb", "U", 2},  // Up from nothing: the last button
        {"bbb", "DU", 0}, // back to the one before
        {"bbb", "UD", 0}, // Down on the last wraps to the first
        {"bbb", "UDU", 2}, // Up on the first wraps to the last
        {"bxbx", "D", 2}, // disabled buttons are skipped both ways
        {"bxbx", "DD", 0},
        {"bxbx", "DDU", 2},
        {"xbxb", "UU", 1},
        {"bcb", "DD", 0}, // a container's button is not visited
        {"cb", "DD", 1},  // the only button stays highlighted
        {"xb", "UUU", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.keys);
        Build(c.layout);
        for (const char* key = c.keys; *key; ++key)
            page_->MoveRollOver(*key == 'D');
        EXPECT_EQ(Highlighted(), c.highlighted);
        if (c.highlighted >= 0) {
            EXPECT_EQ(page_->enterTarget, gizmos_[c.highlighted]->GetName());
        }
        if (child_) {
            EXPECT_EQ(child_->GetVisualState(), Options_BaseGizmo::kNormal);
        }
    }
}

TEST_F(RollOverTest, APageWithoutButtonsLeavesEveryGizmo)
{
    // A disabled button still showing the roll-over of the mouse loses it.
    Build("txt");
    gizmos_[1]->SetState(Options_BaseGizmo::kRollover);
    page_->MoveRollOver(true);
    EXPECT_EQ(Highlighted(), -1);
    EXPECT_EQ(page_->highlight, nullptr);
}

TEST_F(RollOverTest, TheMouseRollOverIsWhereTheKeysGoOnFrom)
{
    Build("bbbb");
    static_cast<Options_ClickButton*>(gizmos_[2])->OnMouseEnter();
    page_->MoveRollOver(true);
    EXPECT_EQ(Highlighted(), 3);
    gizmos_[3]->OnMouseLeave();
    gizmos_[1]->OnMouseEnter();
    page_->MoveRollOver(false);
    EXPECT_EQ(Highlighted(), 0);
}

TEST_F(RollOverTest, TheKeyHighlightOutlivesTheFrameUntilTheMouseMovesOntoAnotherButton)
{
    tarn::test::SetMenuScreen(0.1f);
    screens_->SetScreenSize(1024, 768, false, false);
    Build("bb");
    gizmos_[0]->SetRect(0, 50, 0, 100);
    gizmos_[1]->SetRect(100, 150, 0, 100);
    tarn::test::Mouse(500, 500, 0);
    screens_->ProcessFrameInput();
    page_->MoveRollOver(true);
    ASSERT_EQ(Highlighted(), 1);
    gizmos_[1]->Update(); // the cursor is elsewhere: a mouse roll-over would end here
    EXPECT_EQ(Highlighted(), 1);

    tarn::test::Mouse(10, 10, 0);
    screens_->ProcessFrameInput();
    EXPECT_EQ(Highlighted(), 0);
    EXPECT_EQ(page_->highlight, nullptr);
}

} // namespace
