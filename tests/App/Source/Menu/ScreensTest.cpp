/*
 * Drives the menu screens object frame by frame, without a real window, and checks what the gizmos
 * were told and which page is showing. Three plain function tests come first (mouse event kind,
 * cursor mapping, tooltip fit). The others build layers, pages and gizmos on one TestScreens
 * object, switch to a page, and then step it through input, update, fade or draw calls. The
 * logging gizmos write "NAME:Event" entries to one shared log, so a test can check the number of
 * calls as well as their order across gizmos.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "Engine/cubeEngine.h"
#include "support/MenuScreens.h"
#include "support/RecordingDevice.h"
#include "support/ProgramState.h"

using namespace tarn;
using tarn::test::AddLayer;
using tarn::test::AddPage;
using tarn::test::LogGizmo;
using tarn::test::Mouse;
using tarn::test::TestScreens;
using testing_support::ProgramTest;
using testing_support::RecordingDevice;

namespace {

// The screens object is reached through a global pointer, so one exists at a time and each test
// starts with a new one. The log is a member of the fixture and therefore outlives the gizmos,
// which hold its address until TearDown destroys them.
class ScreensTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        tarn::test::SetMenuScreen(0.1f);
        screens_ = new TestScreens();
    }
    void TearDown() override
    {
        // Goes through the global pointer and not through screens_, because a test may have
        // destroyed or replaced the object by now. A second Destroy with no object left must do
        // nothing.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // Makes a square gizmo and hands it to the page; the returned pointer is for inspection and is
    // not deleted by the tests. Top comes before left here, while Frame takes x before y.
    LogGizmo* Gizmo(Options_Page* page, const char* name, int top, int left, int size = 50)
    {
        auto* g = new LogGizmo(&log_, name, top, left, size);
        screens_->AddGizmoToPage(g, page);
        return g;
    }
    // Matches whole entries, so "ROW:OnPress" is not counted for a gizmo named "ARROW".
    int Count(const std::string& entry) const { return static_cast<int>(std::count(log_.begin(), log_.end(), entry)); }
    // One input step with the mouse at the pixel.
    void Frame(int x, int y, int left)
    {
        Mouse(x, y, left);
        screens_->ProcessFrameInput();
    }

    // Not owned. It dangles after Options_Screens::Destroy() until a test assigns a new object.
    TestScreens* screens_ = nullptr;
    // Entries of all gizmos in the order of the calls. Tests clear it to leave the events of their
    // setup out of a check.
    std::vector<std::string> log_;
};

// Pins the order in which the rules are tried when several buttons change in one frame, as well as
// the kind for each single button.
TEST(MouseEventKind, FollowsTheButtonsOfTwoFrames)
{
    struct Case {
        MouseButtons now, before;
        // Seconds since the last press. It separates a press from a double press: 0.55 still
        // counts as double, 0.6 does not.
        float sincePress;
        int32_t kind;
    };
    // The four button fields are left, middle, right and wheel. A left release wins even when the
    // right button goes down in the same frame, right wins over middle, and a wheel step wins over
    // left and right together.
    const Case cases[] = {
        {{1, 0, 0, 0}, {}, 0.6f, kMousePress},
        {{1, 0, 0, 0}, {}, 0.55f, kMouseDoublePress},
        {{}, {1, 0, 0, 0}, 0.1f, kMouseRelease},
        {{0, 0, 1, 0}, {1, 0, 0, 0}, 0.1f, kMouseRelease}, // a release is returned at once
        {{}, {}, 0.1f, kMouseMove},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 0.1f, kMouseHeld},
        {{0, 1, 0, 0}, {}, 0.1f, kMouseMiddlePress},
        {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.1f, kMouseMiddleRelease},
        {{0, 1, 0, 0}, {0, 1, 0, 0}, 0.1f, kMouseMiddleHeld},
        {{0, 1, 1, 0}, {}, 0.1f, kMouseRightPress}, // right over middle
        {{0, 0, 0, 0}, {0, 0, 1, 0}, 0.1f, kMouseRightRelease},
        {{0, 0, 1, 0}, {0, 0, 1, 0}, 0.1f, kMouseRightHeld},
        {{1, 0, 1, 1}, {}, 0.1f, kMouseWheelUp}, // the wheel over everything
        {{0, 0, 0, -1}, {}, 0.1f, kMouseWheelDown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyMouseEvent(c.now, c.before, c.sincePress), c.kind) << "expected kind " << c.kind;
}

// A 1280 x 1024 window holds the menu area at scale 1.25, with a band of 32 pixels above it. The
// cursor runs from 0 at the window's edge to 1 at its centre.
TEST(MenuCursor, MapsThePixelsBackToMenuUnits)
{
    MenuSpace space;
    space.scaleX = space.scaleY = 1.25f;
    space.offsetX = 0.0f;
    space.offsetY = 32.0f;
    space.screenWidth = 1280;
    space.screenHeight = 1024;
    int32_t x = 0, y = 0;
    // The top left pixel lies in the band, so y is negative: (0 - 32) / 1.25 = -25.6, which with
    // the added 1 and truncation towards zero gives -24. Rounding down would give -25. For x, 0 /
    // 1.25 + 1 = 1.
    CursorToVirtual(space, 0.0f, 0.0f, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, -24);
    // Pixel (640, 512) gives 640 / 1.25 + 1 = 513 and (512 - 32) / 1.25 + 1 = 385.
    CursorToVirtual(space, 1.0f, 1.0f, &x, &y); // the window's centre is the area's
    EXPECT_EQ(x, 513);
    EXPECT_EQ(y, 385);
}

TEST(TooltipFit, ShrinksTheFontButNeverBelowTheSmallestScale)
{
    // A font whose width follows its scale fits once the line is narrower.
    float steps = 0.0f;
    // The measuring callback gets the caller's pointer back as its second argument; here that
    // pointer counts the measurements. It captures nothing, so it can be passed as a plain
    // function.
    auto scaled = [](float scale, void* count) {
        *static_cast<float*>(count) += 1.0f;
        return 1200.0f * scale;
    };
    // 1200 * 0.86 = 1032 is still too wide for 1024, and 1200 * 0.85 = 1020 fits.
    EXPECT_NEAR(FitTooltipScale(1.0f, 1024.0f, scaled, &steps), 0.85f, 0.005f);
    EXPECT_FLOAT_EQ(FitTooltipScale(0.5f, 1024.0f, scaled, &steps), 0.5f); // fits at once
    // One that adds its scale per character instead stays wider than the screen.
    steps = 0.0f;
    // Even at scale 0.01 the width is 1100.4, above 1024, so no scale can fit. The search has to
    // stop at its lower bound instead of waiting for a fit, and the count of measurements shows
    // that it does.
    auto additive = [](float scale, void* count) {
        *static_cast<float*>(count) += 1.0f;
        return 1100.0f + 40.0f * scale;
    };
    EXPECT_FLOAT_EQ(FitTooltipScale(1.0f, 1024.0f, additive, &steps), 0.01f);
    EXPECT_LT(steps, 101.0f);
}

// Constructing the object registers it and Destroy clears the registration, so a new one can be
// made afterwards.
TEST_F(ScreensTest, OneScreensObjectIsReachedThroughTheGlobalPointer)
{
    EXPECT_EQ(Options_Screens::Get(), screens_);
    EXPECT_EQ(screens_->GetCurrentPageName(), nullptr); // no page yet
    Options_Screens::Destroy();
    EXPECT_FALSE(Options_Screens::Exists());
    screens_ = new TestScreens();
    EXPECT_TRUE(Options_Screens::Exists());
}

// The button goes down in frames 0, 2 and 4, which are 0.2 s apart and so within the double-press
// time.
TEST_F(ScreensTest, QuickPressesAreDoublePressesAndFadesHoldTheButtonsUp)
{
    Options_Layer* layer = AddLayer(*screens_, "MAIN");
    Options_Page* page = AddPage(*screens_, layer, "A");
    Gizmo(page, "BUTTON", 100, 100);
    screens_->GoToPage("A", false);

    // The third quick press is a double press again: a double press does not restart the count.
    const int32_t expected[] = {kMousePress, kMouseRelease, kMouseDoublePress, kMouseRelease, kMouseDoublePress};
    for (int i = 0; i < 5; ++i) {
        Frame(120, 120, i % 2 == 0);
        EXPECT_EQ(screens_->GetMouseEventKind(), expected[i]) << "frame " << i;
    }
    // A double press also sends OnPress, so three presses give three OnPress and two
    // OnDoubleClick. A gizmo that handles both events acts twice.
    EXPECT_EQ(Count("BUTTON:OnPress"), 3);
    EXPECT_EQ(Count("BUTTON:OnDoubleClick"), 2);
    Frame(120, 120, 0);
    for (int i = 0; i < 6; ++i)
        Frame(120, 120, 0); // long past the double-press time
    // Eight frames of 0.1 s after the last press, so this one is single again.
    Frame(120, 120, 1);
    EXPECT_EQ(screens_->GetMouseEventKind(), kMousePress);
    // Lets the button go first; otherwise the press during the fade below would be a held button
    // and the check would prove nothing.
    Frame(120, 120, 0);

    // While a page fades in nothing is pressed.
    screens_->GoToPage("A", false);
    Options_Page* other = AddPage(*screens_, layer, "B");
    screens_->GoToPage("B", true);
    ASSERT_TRUE(screens_->IsFading());
    log_.clear();
    Frame(120, 120, 1);
    EXPECT_NE(screens_->GetMouseEventKind(), kMousePress);
    EXPECT_EQ(Count("BUTTON:OnPress"), 0);
    (void)other;
}

// Over a paused session the game steps by 0; the real frame time carries a page's fade
// through, and the page changes.
TEST_F(ScreensTest, AFadeOverAPausedSessionEndsOnTheRealFrameTime)
{
    Options_Layer* layer = AddLayer(*screens_, "MAIN");
    AddPage(*screens_, layer, "A");
    AddPage(*screens_, layer, "B");
    screens_->GoToPage("A", false);
    // The two steps are set apart on purpose: a fade driven by the game step of 0 would never
    // move.
    gVidMan.SetFrameTimeStep(0.0);
    gVidMan.SetInputTimeStep(0.1);
    ASSERT_EQ(screens_->GoToPage("B", true), 1);
    // The bound of ten frames, one second, keeps a fade that is stuck from hanging the test. A
    // whole fade takes about half a second.
    for (int frame = 0; frame < 10 && screens_->IsFading(); ++frame)
        Frame(10, 10, 0);
    EXPECT_FALSE(screens_->IsFading());
    EXPECT_STREQ(screens_->GetCurrentPageName(), "B");
    gVidMan.SetInputTimeStep(0.0);
}

// OnMouseLeave is not guaranteed to follow each OnMouseEnter. When the cursor's next gizmo is on
// another layer, the old one hears nothing, so it must not rely on the leave event to reset its
// state.
TEST_F(ScreensTest, AGizmoLeftForAnotherLayerIsNotTold)
{
    Options_Layer* base = AddLayer(*screens_, "BASE");
    Options_Page* page = AddPage(*screens_, base, "A");
    Gizmo(page, "FIRST", 100, 100);
    Gizmo(page, "SECOND", 300, 300);
    Options_Layer* popup = AddLayer(*screens_, "POPUP", kLayerModal);
    Options_Page* popupPage = AddPage(*screens_, popup, "P");
    Gizmo(popupPage, "OTHER", 500, 500);
    screens_->GoToPage("A", false);

    Frame(120, 120, 0);
    Frame(320, 320, 0); // same page: the first is left
    EXPECT_EQ(Count("FIRST:OnMouseLeave"), 1);
    EXPECT_EQ(Count("SECOND:OnMouseEnter"), 1);

    screens_->GoToPage("P", false);
    Frame(520, 520, 0);
    EXPECT_EQ(screens_->GetHoveredGizmo(), screens_->FindGizmo("OTHER"));
    EXPECT_EQ(Count("SECOND:OnMouseLeave"), 0);
}

// A row about to be deleted under a resting cursor (a list made again each frame) is let
// go of with what lies inside it: the next frames tell it nothing.
TEST_F(ScreensTest, AGizmoForgottenUnderTheCursorIsToldNothingMore)
{
    Options_Layer* base = AddLayer(*screens_, "BASE");
    Options_Page* page = AddPage(*screens_, base, "A");
    // The list covers 100 to 300, so (130, 130) lies in the list, the row and the label at once,
    // and (400, 400) lies outside all three.
    LogGizmo* list = Gizmo(page, "LIST", 100, 100, 200);
    auto* row = new LogGizmo(&log_, "ROW", 120, 120);
    list->AddChild(row, false);
    auto* label = new LogGizmo(&log_, "LABEL", 120, 120, 20);
    row->AddChild(label, false);
    screens_->GoToPage("A", false);
    Frame(130, 130, 0);
    // The row is hovered, neither the list around it nor the label inside it.
    ASSERT_EQ(screens_->GetHoveredGizmo(), row);

    // The order matters. RemoveChild only detaches the row, ForgetGizmo needs it alive to find
    // what lies inside it, and the delete comes last. Without ForgetGizmo the next frame would
    // send a leave event to freed memory.
    list->RemoveChild(row);
    screens_->ForgetGizmo(row);
    delete row;
    EXPECT_EQ(screens_->GetHoveredGizmo(), nullptr);
    Frame(400, 400, 0);
    Frame(130, 130, 0);
    EXPECT_EQ(Count("ROW:OnMouseLeave"), 0);
    EXPECT_EQ(screens_->GetHoveredGizmo(), list);
}

// The history records the normal page that is left, while opening or dropping a popup does not
// change its count.
TEST_F(ScreensTest, PopupsStayOutOfTheHistory)
{
    Options_Layer* base = AddLayer(*screens_, "BASE");
    for (const char* name : {"A", "B", "C"})
        AddPage(*screens_, base, name);
    Options_Layer* popup = AddLayer(*screens_, "POPUP", kLayerModal);
    AddPage(*screens_, popup, "P");

    screens_->GoToPage("A", false);
    screens_->GoToPage("B", false);
    // The first page has none before it, so only the move from A to B adds an entry.
    EXPECT_EQ(screens_->GetHistoryCount(), 1);
    screens_->GoToPage("P", false);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "P");
    EXPECT_TRUE(screens_->DropPopupLayers());
    EXPECT_STREQ(screens_->GetCurrentPageName(), "B");
    EXPECT_EQ(screens_->GetHistoryCount(), 1);
    EXPECT_FALSE(screens_->DropPopupLayers()); // nothing left to drop

    // Leaving the popup for a normal page records the page under it.
    screens_->GoToPage("P", false);
    screens_->GoToPage("C", false);
    EXPECT_EQ(screens_->GetHistoryCount(), 2);
    // The flag picks between two answers: true gives the recorded page B, false gives the popup P
    // that was actually left, although P adds no entry of its own.
    EXPECT_STREQ(screens_->GetHistoryPageName(true), "B");
    EXPECT_STREQ(screens_->GetHistoryPageName(false), "P");
    EXPECT_EQ(screens_->GoBack(false), 1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "B");
    EXPECT_EQ(screens_->GetHistoryCount(), 1);
    EXPECT_EQ(screens_->GetHistoryPageName(true), nullptr); // fewer than two entries
}

// 34 pages give 33 moves, which record P0 to P32. That is one more than fits, so the oldest entry
// drops out.
TEST_F(ScreensTest, TheHistoryKeepsTheNewest32Pages)
{
    Options_Layer* layer = AddLayer(*screens_, "MAIN");
    // One buffer is reused for all the names, so the pages have to keep their own copy.
    char name[8];
    for (int i = 0; i < 34; ++i) {
        std::snprintf(name, sizeof(name), "P%d", i);
        AddPage(*screens_, layer, name);
    }
    for (int i = 0; i < 34; ++i) {
        std::snprintf(name, sizeof(name), "P%d", i);
        ASSERT_EQ(screens_->GoToPage(name, false), 1);
    }
    EXPECT_EQ(screens_->GetHistoryCount(), Options_Screens::kHistorySize);
    // Each GoBack takes an entry off and adds none; otherwise this loop would not end.
    while (screens_->GetHistoryCount() > 0)
        screens_->GoBack(false);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "P1"); // P0 was dropped
    EXPECT_EQ(screens_->GoBack(false), 0);
    EXPECT_EQ(screens_->DropLastHistoryEntry(), 0);
}

// Fading to black takes 0.2 s and coming back 0.3 s. The page changes in between, while the screen
// is black.
TEST_F(ScreensTest, TheFadeGoesToBlackSwitchesAndComesBack)
{
    Options_Layer* layer = AddLayer(*screens_, "MAIN");
    Options_Page* a = AddPage(*screens_, layer, "A");
    AddPage(*screens_, layer, "B");
    AddPage(*screens_, layer, "C");
    Gizmo(a, "ON_A", 0, 0);
    screens_->GoToPage("A", false);

    ASSERT_EQ(screens_->GoToPage("B", true), 1);
    EXPECT_TRUE(screens_->IsSwitchPending());
    // 255 * 0.05 / 0.2 = 63.75, rounded to 64.
    screens_->RunFade(0.05f);
    EXPECT_EQ(screens_->GetFadeAlpha(), 64);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "A");
    // 0.25 s have passed in all, 0.05 more than black needs. The excess is discarded and not
    // carried into the way back, so black is shown for at least one step even after a long frame.
    screens_->RunFade(0.2f); // held at black, then the switch
    EXPECT_EQ(screens_->GetFadeAlpha(), 255);
    EXPECT_FALSE(screens_->IsSwitchPending());
    EXPECT_STREQ(screens_->GetCurrentPageName(), "B");
    EXPECT_EQ(Count("ON_A:OnPageLeave"), 1);
    // 255 * (1 - 0.06 / 0.3) = 204, counted from the switch. With the excess carried over it would
    // be about 161.
    screens_->RunFade(0.06f);
    EXPECT_EQ(screens_->GetFadeAlpha(), 204);
    screens_->RunFade(0.25f);
    EXPECT_EQ(screens_->GetFadeAlpha(), 0);
    EXPECT_FALSE(screens_->IsFading());

    // A switch asked for while one is pending completes the pending one first.
    screens_->GoToPage("C", true);
    // C is really entered before A replaces it, which is why C appears in the history below.
    screens_->GoToPage("A", false);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "A");
    EXPECT_FALSE(screens_->IsFading());
    EXPECT_STREQ(screens_->GetHistoryPageName(true), "C");

    // A notice in force takes the fade away from the next switch.
    screens_->SetNotice("DEFAULT LOADED", 2.0f);
    screens_->GoToPage("B", true);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "B");
    EXPECT_FALSE(screens_->IsFading());
}

// GoToPage only marks the page as entered; the gizmos hear of it at the start of the next
// UpdateGizmos, before their first Update.
TEST_F(ScreensTest, EnteringAPageTellsItsGizmosOnTheNextUpdate)
{
    Options_Layer* layer = AddLayer(*screens_, "MAIN");
    Options_Page* a = AddPage(*screens_, layer, "A");
    auto* layerGizmo = new LogGizmo(&log_, "ON_LAYER", 700, 0);
    screens_->AddGizmoToLayer(layerGizmo, layer);
    LogGizmo* parent = Gizmo(a, "PARENT", 0, 0);
    parent->AddChild(new LogGizmo(&log_, "CHILD", 10, 10, 10), false);
    a->defaultEnterTarget = "PARENT";
    // A value left in enterTarget is replaced by the default on entry, so the page starts with the
    // same target each time.
    a->enterTarget = "SOMETHING ELSE";
    screens_->SetKeyboardFocus(layerGizmo);
    screens_->GoToPage("A", false);
    EXPECT_EQ(Count("PARENT:OnPageEnter"), 0);
    screens_->UpdateGizmos();
    // The two passes run in different orders: the layer's gizmos are told of the entry before the
    // page's, but are updated after them. A parent comes before its child in both.
    const std::vector<std::string> expected = {"ON_LAYER:OnPageEnter", "PARENT:OnPageEnter", "CHILD:OnPageEnter",
                                               "PARENT:Update", "CHILD:Update", "ON_LAYER:Update"};
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(a->enterTarget, "PARENT");
    EXPECT_EQ(screens_->GetKeyboardFocus(), layerGizmo); // it lives on the new top layer
}

TEST_F(ScreensTest, APageWithACloseTimerDropsThePopups)
{
    Options_Layer* base = AddLayer(*screens_, "BASE");
    AddPage(*screens_, base, "A");
    Options_Layer* popup = AddLayer(*screens_, "POPUP", kLayerModal);
    Options_Page* p = AddPage(*screens_, popup, "P");
    p->closeTimer = 2.0f;
    screens_->GoToPage("A", false);
    screens_->GoToPage("P", false);
    screens_->SetFrameDelta(0.5f);
    // Four updates of 0.5 s bring the timer to exactly 0, and the popup stays. The fifth one
    // closes it. 0.5 and 2.0 are exact in binary, so no rounding blurs the limit.
    for (int i = 0; i < 4; ++i) {
        screens_->UpdateGizmos();
        EXPECT_STREQ(screens_->GetCurrentPageName(), "P") << "update " << i;
    }
    screens_->UpdateGizmos();
    EXPECT_STREQ(screens_->GetCurrentPageName(), "A");
}

// A text equal to the line before it is not added again. That leaves five lines for four places,
// and "one" goes.
TEST_F(ScreensTest, SystemMessagesKeepFourLinesForTheirTime)
{
    AddPage(*screens_, AddLayer(*screens_, "MAIN"), "A");
    screens_->GoToPage("A", false);
    for (const char* text : {"one", "two", "two", "three", "four", "five"})
        screens_->AddSystemMessage(text);
    ASSERT_EQ(screens_->GetSystemMessageCount(), 4);
    EXPECT_STREQ(screens_->GetSystemMessage(0), "two");
    EXPECT_STREQ(screens_->GetSystemMessage(3), "five");
    // Messages age in Draw. The first Draw brings the four lines to 2.0 s; the second brings them
    // to 4.0 s but "six" only to 2.0 s, so "six" alone remains.
    screens_->SetFrameDelta(2.0f);
    screens_->Draw();
    screens_->AddSystemMessage("six");
    screens_->Draw(); // the first four are past 2.5 s
    ASSERT_EQ(screens_->GetSystemMessageCount(), 1);
    EXPECT_STREQ(screens_->GetSystemMessage(0), "six");
}

// Needs a device that records its calls, so the engine is started anew with one. The fill has to
// cover the target's own size, which is set by hand here.
TEST_F(ScreensTest, WithoutALayerTheScreenIsFilledDark)
{
    cubeEngine::Reset();
    gVidMan.Reset();
    RecordingDevice* device = RecordingDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    cubeSurface* target = MenuDraw::GetTarget();
    ASSERT_NE(target, nullptr);
    target->width = 1280;
    target->height = 1024;
    // Draw reports -1, as nothing of a menu was drawn, even though it has filled the screen.
    EXPECT_EQ(screens_->Draw(), -1);
    const std::vector<testing_support::DeviceCall> fills = device->CallsOf("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    const std::vector<int64_t> expected = {0, 0, 1280, 1024, Options_Screens::kNoLayerColour};
    EXPECT_EQ(fills[0].ints, expected);
    // The screens go before the engine they drew with; TearDown then finds no object left.
    Options_Screens::Destroy();
    cubeEngine::Reset();
    gVidMan.Reset();
}

TEST_F(ScreensTest, DrawGoesFromTheBottomLayerUpAndOnlyForRunningMenus)
{
    EXPECT_EQ(screens_->Draw(), -1); // no layer
    Options_Layer* base = AddLayer(*screens_, "BASE");
    Gizmo(AddPage(*screens_, base, "A"), "ON_A", 0, 0);
    screens_->AddGizmoToLayer(new LogGizmo(&log_, "ON_BASE", 0, 0), base);
    Options_Layer* popup = AddLayer(*screens_, "POPUP", kLayerModal);
    Gizmo(AddPage(*screens_, popup, "P"), "ON_P", 0, 0);
    screens_->GoToPage("A", false);
    screens_->GoToPage("P", false);
    log_.clear();
    // With these menu results Draw returns -1 and tells no gizmo anything; 5 is the one tried here
    // that draws.
    for (int result : {-1, 4, 6}) {
        screens_->SetMenuResult(result);
        EXPECT_EQ(screens_->Draw(), -1);
    }
    EXPECT_TRUE(log_.empty());
    screens_->SetMenuResult(5);
    EXPECT_EQ(screens_->Draw(), 0);
    std::vector<std::string> draws;
    for (const std::string& entry : log_) {
        if (entry.ends_with(":Draw"))
            draws.push_back(entry);
    }
    // Within a layer the page's gizmos are drawn first and the layer's own over them. The popup
    // comes last and so lies on top.
    const std::vector<std::string> expected = {"ON_A:Draw", "ON_BASE:Draw", "ON_P:Draw"};
    EXPECT_EQ(draws, expected);
}

// Steps of 0.125 s are exact in binary, so the sums below meet the limits without rounding. The
// tip is still absent at 0.625 s and there at 0.75 s.
TEST_F(ScreensTest, TooltipsShowAfterTheDelayAndFadeIn)
{
    Options_Page* page = AddPage(*screens_, AddLayer(*screens_, "MAIN"), "A");
    Gizmo(page, "TIP", 100, 100);
    screens_->GoToPage("A", false);
    gPlayerFile[pf::MessageCenterDetail].Set(1);
    gPlayerFile[pf::TooltipEnabled].Set(true);
    gVidMan.SetFrameTimeStep(0.125);
    Frame(120, 120, 0); // enters: the hover time starts
    for (int i = 0; i < 5; ++i)
        Frame(120, 120, 0);
    EXPECT_EQ(screens_->GetTooltipGizmo(), nullptr); // 0.625 s
    Frame(120, 120, 0);
    EXPECT_EQ(screens_->GetTooltipGizmo(), screens_->FindGizmo("TIP"));
    EXPECT_FLOAT_EQ(screens_->GetTooltipOpacity(), 0.0f);
    Frame(120, 120, 0);
    // One step of 0.125 s adds 0.25, so the tip is fully opaque half a second after it appears.
    EXPECT_FLOAT_EQ(screens_->GetTooltipOpacity(), 0.25f);
    gPlayerFile[pf::TooltipEnabled].Set(false);
    Frame(120, 120, 0);
    EXPECT_EQ(screens_->GetTooltipGizmo(), nullptr);
}

// StartDrag copies the bytes at once, because the row they came from may be rebuilt or freed
// before the drop.
TEST_F(ScreensTest, ADropGetsACopyOfTheDraggedData)
{
    Options_Page* page = AddPage(*screens_, AddLayer(*screens_, "MAIN"), "A");
    Gizmo(page, "SOURCE", 100, 100);
    LogGizmo* target = Gizmo(page, "TARGET", 300, 300);
    target->accepts = "CAR";
    screens_->GoToPage("A", false);

    Frame(120, 120, 1);
    char row[] = "CAR_17";
    screens_->StartDrag("CAR", row, sizeof(row), "CarIcon.tga");
    std::strcpy(row, "GONE!"); // the list rebuilt its row under the drag
    for (int i = 0; i < 3; ++i)
        Frame(120, 120, 1);
    EXPECT_GT(screens_->GetHeldTime(), 0.2f);
    // The cursor is still over SOURCE, which does not accept "CAR". Over TARGET the drag's own
    // icon takes over.
    EXPECT_EQ(screens_->GetShownDragIcon(), Options_Screens::kNoDropIcon);
    Frame(320, 320, 1);
    EXPECT_EQ(screens_->GetShownDragIcon(), "CarIcon.tga");
    Frame(320, 320, 0);
    EXPECT_EQ(target->dropKind, "CAR");
    // Seven bytes: the terminating zero was part of the size passed in and arrives with the rest.
    EXPECT_EQ(target->dropData, std::string("CAR_17", 7));
    EXPECT_FALSE(screens_->IsDragging());

    // One byte over the limit: the drag is refused as a whole, not cut short.
    std::vector<char> big(Options_Screens::kMaxDragData + 1, 'x');
    screens_->StartDrag("CAR", big.data(), static_cast<int32_t>(big.size()), "CarIcon.tga");
    EXPECT_FALSE(screens_->IsDragging());
    screens_->StartDrag("", row, 4, nullptr);
    EXPECT_FALSE(screens_->IsDragging());
}

// Code 28 releases the page's enter target and 1 its escape target, as if they had been clicked.
TEST_F(ScreensTest, KeysClickTheTargetsMoveTheHighlightAndToggleTheFrameRate)
{
    Options_Page* page = AddPage(*screens_, AddLayer(*screens_, "MAIN"), "A");
    LogGizmo* first = Gizmo(page, "FIRST", 0, 0);
    Gizmo(page, "PLAIN", 0, 100);
    LogGizmo* second = Gizmo(page, "SECOND", 0, 200);
    // PLAIN stays unfocusable, so the highlight must step over it in both directions.
    first->focusable = second->focusable = true;
    first->showsRollover = second->showsRollover = true;
    page->defaultEnterTarget = "FIRST";
    page->escapeTarget = "SECOND";
    screens_->GoToPage("A", false);
    screens_->UpdateGizmos();

    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    // Feeds the codes for exactly one input step. The count is cleared afterwards so that the same
    // keys are not seen again in the next frame.
    auto keys = [&](std::initializer_list<uint16_t> codes) {
        keyboard.eventCount = 0;
        for (uint16_t code : codes)
            keyboard.events[keyboard.eventCount++] = code;
        screens_->ProcessFrameInput();
        keyboard.eventCount = 0;
    };
    keys({28});
    EXPECT_EQ(Count("FIRST:OnRelease"), 1);
    keys({1});
    EXPECT_EQ(Count("SECOND:OnRelease"), 1);

    log_.clear();
    keys({208}); // down from nothing: the walk starts after the page's first gizmo
    keys({208}); // wraps around
    keys({208});
    keys({200}); // and back
    // From FIRST, down goes to SECOND, wraps to FIRST and goes on to SECOND; up returns to FIRST.
    const std::vector<std::string> expected = {"SECOND:OnMouseEnter", "FIRST:OnMouseEnter", "SECOND:OnMouseEnter",
                                               "FIRST:OnMouseEnter"};
    std::vector<std::string> entered;
    int leaves = 0;
    for (const std::string& entry : log_) {
        if (entry.find("OnMouseEnter") != std::string::npos)
            entered.push_back(entry);
        leaves += entry.find("OnMouseLeave") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(entered, expected);
    EXPECT_EQ(leaves, 4 * 3); // each step leaves every gizmo of the page
    EXPECT_EQ(page->enterTarget, "FIRST");

    EXPECT_FALSE(screens_->IsFrameRateShown());
    keys({Options_Screens::kFrameRateKey});
    EXPECT_TRUE(screens_->IsFrameRateShown());
    // Five frames of 0.1 s without keys give the counter enough time to measure 10 frames per
    // second.
    for (int i = 0; i < 5; ++i)
        keys({});
    EXPECT_EQ(screens_->GetFrameRate(), 10);
    keys({Options_Screens::kFrameRateKey});
    EXPECT_FALSE(screens_->IsFrameRateShown());
}

// Gizmos updated always come first, then for each layer its own gizmos and those of its pages,
// whether or not a page is showing. Children are left out, and an empty page or layer is stepped
// over without ending the walk.
TEST_F(ScreensTest, TheIteratorVisitsTopLevelGizmosLayerByLayerAndPageByPage)
{
    screens_->AddAlwaysUpdatedGizmo(new LogGizmo(&log_, "ALWAYS", 0, 0), "ALWAYS");
    Options_Layer* first = AddLayer(*screens_, "FIRST");
    screens_->AddGizmoToLayer(new LogGizmo(&log_, "ON_FIRST", 0, 0), first);
    Options_Page* a = AddPage(*screens_, first, "A");
    AddPage(*screens_, first, "EMPTY");
    Options_Page* b = AddPage(*screens_, first, "B");
    Gizmo(a, "A1", 0, 0)->AddChild(new LogGizmo(&log_, "CHILD", 0, 0), false);
    Gizmo(a, "A2", 0, 60);
    Gizmo(b, "B1", 0, 0);
    Options_Layer* second = AddLayer(*screens_, "SECOND");
    Gizmo(AddPage(*screens_, second, "C"), "C1", 0, 0);
    AddLayer(*screens_, "THIRD"); // nothing on it

    std::vector<std::string> visited;
    for (GizmoIterator it(screens_); !it.IsDone(); it.Next())
        visited.emplace_back(it.Get()->GetName());
    const std::vector<std::string> expected = {"ALWAYS", "ON_FIRST", "A1", "A2", "B1", "C1"};
    EXPECT_EQ(visited, expected);
    // A child is still found by name: its finders descend themselves.
    EXPECT_NE(screens_->FindGizmo("CHILD"), nullptr);
    // An iterator without screens is done from the start, so its loop body does not run.
    EXPECT_TRUE(GizmoIterator(nullptr).IsDone());
}

// Both layers have the same name, so a removal that looks layers up by name could keep finding the
// wrong one and never finish.
TEST_F(ScreensTest, RemovingAllLayersEndsWithLayersOfOneName)
{
    for (const char* page : {"A", "B"}) {
        Options_Layer* layer = AddLayer(*screens_, "SAME");
        Gizmo(AddPage(*screens_, layer, page), page, 0, 0);
    }
    screens_->GoToPage("A", false);
    screens_->GoToPage("B", false);
    screens_->RemoveAllLayers();
    EXPECT_EQ(screens_->GetTopLayer(), nullptr);
    EXPECT_EQ(screens_->GetCurrentPageName(), nullptr);
    // The page showing is told once that it is left, even though its layer is being removed.
    EXPECT_EQ(Count("B:OnPageLeave"), 1);
}

// The top layer being the bottom one as well means that it is alone on the stack. The lookup by
// "full" also shows that layer names ignore case.
TEST_F(ScreensTest, AFullscreenLayerTakesTheOthersOffTheStack)
{
    AddPage(*screens_, AddLayer(*screens_, "BASE"), "A");
    AddPage(*screens_, AddLayer(*screens_, "FULL", kLayerFullscreen), "F");
    screens_->GoToPage("A", false);
    screens_->GoToPage("F", false);
    EXPECT_EQ(screens_->GetBottomLayer(), screens_->GetTopLayer());
    EXPECT_EQ(screens_->GetTopLayer(), screens_->FindLayer("full"));
}

} // namespace
