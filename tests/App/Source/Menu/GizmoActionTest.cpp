// What each kind of gizmo action does to the screens, and the key step of the game's
// screens (Enter, Escape and the keyboard highlight).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// A gizmo that counts what the screens and actions ask of it.
class CountingGizmo : public Options_Text {
public:
    CountingGizmo() : Options_Text(1, -1) {}
    // Only counts and does not call the base class, so a test sees exactly how often the screens
    // asked.
    int OnPress() override
    {
        ++presses;
        return 0;
    }
    int OnRelease() override
    {
        ++releases;
        return 0;
    }
    // Also switches the visual state as an ordinary gizmo would on rollover; OnMouseLeave puts it
    // back to normal.
    int OnMouseEnter() override
    {
        ++enters;
        SetState(kRollover);
        return 0;
    }
    int OnMouseLeave() override
    {
        ++leaves;
        SetState(kNormal);
        return 0;
    }
    // Makes the gizmo eligible for the keyboard focus that the simulated click has to set.
    bool IsFocusable() override { return true; }
    int presses = 0, releases = 0, enters = 0, leaves = 0;
};

// The event handler is a plain function without access to the fixture, so its results go into
// globals, which SetUp puts back before each test.
int gFired = 0;
int gFiredSlot = -1;
int OnEvent(NamedEvent*, int slot, void*)
{
    ++gFired;
    gFiredSlot = slot;
    return 0;
}

// Builds two layers: "MAIN" with the pages A, B and C, and the modal "POPUPS" with the page P.
// Page A holds the three counting gizmos and is open when a test starts.
class GizmoActionTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gFired = 0;
        gFiredSlot = -1;
        screens_ = new AppOptions();
        main_ = AddLayer("MAIN", kLayerNormal);
        popups_ = AddLayer("POPUPS", kLayerModal);
        for (const char* name : {"A", "B", "C"})
            AddPage(main_, name);
        AddPage(popups_, "P");
        for (const char* name : {"ONE", "TWO", "THREE"}) {
            CountingGizmo* gizmo = new CountingGizmo();
            gizmo->SetName(name);
            // The page must exist by now, since it is looked up by name. gizmos_ only remembers
            // the pointers, in the order ONE, TWO, THREE, and the fixture never deletes them
            // itself.
            screens_->AddGizmoToPage(gizmo, screens_->FindPage("A"));
            gizmos_.push_back(gizmo);
        }
        // Without a fade the page is current at once. This first page adds nothing to the history,
        // so the counts in the tests start from 0.
        screens_->GoToPage("A", false);
    }
    void TearDown() override
    {
        // The screens are taken down through the class, not by deleting screens_, and before the
        // program state they live in.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    Options_Layer* AddLayer(const char* name, int32_t type)
    {
        Options_Layer* layer = new Options_NormalLayer();
        layer->SetName(name);
        // Both layers are of the same class; the type field alone makes the popup layer modal.
        layer->type = type;
        screens_->AddLayer(layer);
        return layer;
    }
    Options_Page* AddPage(Options_Layer* layer, const char* name)
    {
        Options_Page* page = new Options_Page(screens_);
        page->SetName(name);
        layer->AddPage(page);
        return page;
    }
    // Runs one action as if gizmos_[0] had triggered it. That gizmo matters for EVENT, which looks
    // for the binding there.
    void Run(int kind, const char* target, const char* second = nullptr, bool fade = false)
    {
        Options_GizmoAction action(kind, target, second);
        action.Execute(gizmos_[0], fade);
    }
    std::string Page() const
    {
        // The name may be null when no page is current; an empty string keeps the comparisons
        // simple.
        const char* name = screens_->GetCurrentPageName();
        return name ? name : "";
    }
    // An empty list is allowed and stands for a frame in which no key was pressed. Flags of 1 mean
    // that a gizmo has used the keys already.
    void Keys(std::initializer_list<uint16_t> codes, uint8_t flags = 0)
    {
        const std::vector<uint16_t> list(codes);
        screens_->ProcessKeys(list.data(), static_cast<int32_t>(list.size()), flags);
    }

    AppOptions* screens_ = nullptr;
    Options_Layer* main_ = nullptr;
    Options_Layer* popups_ = nullptr;
    std::vector<CountingGizmo*> gizmos_;
};

TEST_F(GizmoActionTest, PageActionsSwitchGoBackAndDropHistory)
{
    Run(Options_GizmoAction::DO_PAGE, "B", nullptr, true);
    EXPECT_TRUE(screens_->IsFading()); // the fade flag is passed on
    EXPECT_TRUE(screens_->IsSwitchPending());
    // The switch stays pending until the fade has run far enough; one step of 1.0 is enough to
    // complete it.
    screens_->RunFade(1.0f);
    EXPECT_EQ(Page(), "B");

    Run(Options_GizmoAction::DO_PAGE, "C");
    EXPECT_EQ(Page(), "C");
    // The history holds A and B, the pages that were left, not the current one.
    EXPECT_EQ(screens_->GetHistoryCount(), 2);

    // Going back takes B out of the history, and A remains. DEL_LAST_PAGE then drops A without
    // changing the page.
    Run(Options_GizmoAction::DO_LAST_PAGE, nullptr);
    EXPECT_EQ(Page(), "B");
    Run(Options_GizmoAction::DEL_LAST_PAGE, nullptr);
    EXPECT_EQ(screens_->GetHistoryCount(), 0);
    // With an empty history, going back must stay on the current page.
    Run(Options_GizmoAction::DO_LAST_PAGE, nullptr);
    EXPECT_EQ(Page(), "B");

    // A layer action is kept but changes nothing.
    Run(Options_GizmoAction::DO_LAYER, "POPUPS");
    EXPECT_EQ(Page(), "B");
    EXPECT_EQ(screens_->GetTopLayer(), main_);
}

TEST_F(GizmoActionTest, PopupsAreDroppedAndExitSetsTheResult)
{
    Run(Options_GizmoAction::DO_PAGE, "P");
    EXPECT_EQ(screens_->GetTopLayer(), popups_);
    Run(Options_GizmoAction::DROP_POPUPS, nullptr);
    EXPECT_EQ(screens_->GetTopLayer(), main_);
    EXPECT_EQ(Page(), "A");

    // A value other than -1, so that the result can only come from the action.
    screens_->SetMenuResult(5);
    Run(Options_GizmoAction::EXIT_GAME, nullptr);
    EXPECT_EQ(screens_->GetMenuResult(), -1);
}

TEST_F(GizmoActionTest, SimulatedClickPressesFocusesAndReleasesWithoutTheCursor)
{
    screens_->SetCursorPosition(500, 400);
    // The gizmo is named by the second string, and "three" finds "THREE" because case does not
    // count. The cursor lies elsewhere and must not be moved to reach it.
    Run(Options_GizmoAction::SIMULATECLICK, nullptr, "three");
    EXPECT_EQ(gizmos_[2]->presses, 1);
    EXPECT_EQ(gizmos_[2]->releases, 1);
    EXPECT_EQ(screens_->GetKeyboardFocus(), gizmos_[2]);
    int32_t x = 0, y = 0;
    screens_->GetCursorPosition(&x, &y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 400);

    // A name that no gizmo has must leave the focus where it was.
    Run(Options_GizmoAction::SIMULATECLICK, nullptr, "NOBODY");
    EXPECT_EQ(screens_->GetKeyboardFocus(), gizmos_[2]);
}

TEST_F(GizmoActionTest, EventFiresTheGizmosBindingWithItsTrigger)
{
    NamedEventRegistry* registry = NamedEventRegistry::Instance();
    registry->Register("PITMENU_LEAVE_PAGE", &OnEvent, nullptr, false);
    Run(Options_GizmoAction::EVENT, nullptr, "PITMENU_LEAVE_PAGE");
    EXPECT_EQ(gFired, 0); // no binding

    NamedEvent* instance = registry->CreateInstance("PITMENU_LEAVE_PAGE", "PITMENU_LEAVE_PAGE", true);
    gizmos_[0]->SetEventBinding(instance);
    // The release list is empty, yet running it records trigger kind 1 in the gizmo. The event
    // then passes that kind to the handler as the slot.
    gizmos_[0]->RunReleaseActions(0);
    Run(Options_GizmoAction::EVENT, nullptr, "PITMENU_LEAVE_PAGE");
    EXPECT_EQ(gFired, 1);
    EXPECT_EQ(gFiredSlot, 1);
    // Firing also stores the gizmo in the instance, so that a handler can find out who triggered
    // it.
    EXPECT_EQ(instance->gizmo, gizmos_[0]);
}

TEST_F(GizmoActionTest, EnterWinsOverEscapeAndTheArrowsMoveTheHighlight)
{
    Options_Page* page = screens_->GetCurrentPage();
    page->enterTarget = "TWO";
    page->escapeTarget = "THREE";
    // 1 is Escape, 28 Enter, 200 Up and 208 Down. Escape comes first in the list, so Enter wins by
    // rule and not by position.
    Keys({1, 28});
    EXPECT_EQ(gizmos_[1]->releases, 1);
    EXPECT_EQ(gizmos_[2]->releases, 0);
    Keys({1});
    EXPECT_EQ(gizmos_[2]->releases, 1);

    // A gizmo that used the keys keeps them from the page.
    Keys({28}, 1);
    EXPECT_EQ(gizmos_[1]->releases, 1);

    // Up from nothing wraps to the last one; Enter then clicks what is highlighted.
    Keys({200});
    EXPECT_EQ(page->highlight, gizmos_[2]);
    // Down from the last gizmo wraps to the first.
    Keys({208});
    EXPECT_EQ(page->highlight, gizmos_[0]);
    EXPECT_EQ(gizmos_[2]->leaves, 2); // each step leaves every gizmo of the page
    Keys({208, 200}); // Up before Down: one step back, to the last one
    EXPECT_EQ(page->highlight, gizmos_[2]);
    // The highlight beats the page's enterTarget: "THREE" gets its second release after the one
    // from Escape, and "TWO" gets none.
    Keys({28});
    EXPECT_EQ(gizmos_[2]->releases, 2);
}

TEST_F(GizmoActionTest, InASessionTheMenuControlsCountAsKeys)
{
    Options_Page* page = screens_->GetCurrentPage();
    page->enterTarget = "ONE";
    HWInput::GetControl(pf::kCtlMenuSelect).digitalValue = 1;
    Keys({});
    EXPECT_EQ(gizmos_[0]->releases, 0); // only while the session runs

    // The same held control now counts as Enter, although the key list is still empty.
    gGame.SetState(kStateRunning);
    Keys({});
    EXPECT_EQ(gizmos_[0]->releases, 1);
    // Select has to be let go first, or it would count as Enter again in the step that tests Down.
    HWInput::GetControl(pf::kCtlMenuSelect).digitalValue = 0;
    HWInput::GetControl(pf::kCtlMenuDown).digitalValue = 1;
    Keys({});
    EXPECT_EQ(page->highlight, gizmos_[1]); // Down from nothing starts after the first gizmo
    // The controls are global, so a held one would leak into later tests.
    HWInput::GetControl(pf::kCtlMenuDown).digitalValue = 0;
}

} // namespace
