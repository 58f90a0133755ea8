// The gizmo roots: inner edges from offset points, the tree, visual states with their
// frame animation, drawing, action lists, copying and the text lists.
#include <gtest/gtest.h>

#include <string>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/stackcontainer.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Framework/Dictionary.h"
#include "GizmoTestSupport.h"
#include "support/RecordingDevice.h"

namespace {
using namespace tarn;
using gizmo_test::ProbeGizmo;
using gizmo_test::TestScreens;

// A menu image record without a file; the frame takes its size.
MenuSurface* MakeSurface(const char* name, int width, int height)
{
    // The caller owns the record. In the fixture, Surface() collects it for TearDown.
    auto* surface = new MenuSurface();
    surface->name = name;
    surface->width = width;
    surface->height = height;
    return surface;
}

// Owns the menu surfaces of a test. TearDown runs after the locals of the test body are gone, so
// gizmos and attribute sets never outlast the surfaces that their frames point to.
class GizmoBaseTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (MenuSurface* surface : surfaces_)
            delete surface;
    }

    // The default size suits tests that do not look at sizes. The vector stores pointers, so one
    // handed out earlier stays valid when more are added.
    MenuSurface* Surface(const char* name, int width = 64, int height = 32)
    {
        surfaces_.push_back(MakeSurface(name, width, height));
        return surfaces_.back();
    }

    // Main frame 0 of the set with the given number of sub-frames and rule.
    GizmoFrame* AddAnimatedFrame(Options_GizmoBaseAttributes& set, int subFrames, int rule)
    {
        // A null last argument makes a main frame; passing a main frame, as in the loop below,
        // adds a sub-frame to it.
        GizmoFrame* frame = set.AddFrame(0, 0, 0, 0, Surface("F0"), true, nullptr);
        frame->animRule = rule;
        for (int n = 0; n < subFrames; ++n) {
            // Builds "S0", "S1" and so on. There is room for a single digit, so this works for at
            // most ten sub-frames.
            const char name[] = {'S', static_cast<char>('0' + n), '\0'};
            set.AddFrame(0, 0, 0, 0, Surface(name), true, frame);
        }
        return frame;
    }

    std::vector<MenuSurface*> surfaces_;
};

TEST_F(GizmoBaseTest, InnerEdgesComeFromOwnPointsThenTheAttributeSetElseMinusOne)
{
    ProbeGizmo gizmo;
    // SetRect takes top, bottom, left, right: here top 100, bottom 200, left 10, right 110. The
    // results below depend on this order.
    gizmo.SetRect(100, 200, 10, 110);
    EXPECT_EQ(gizmo.GetInnerLeft(), -1);
    EXPECT_EQ(gizmo.GetInnerTop(), -1);
    EXPECT_EQ(gizmo.GetInnerRight(), -1);
    EXPECT_EQ(gizmo.GetInnerBottom(), -1);
    // Values other than 0, to show that GetOffsetRaw writes zeros even when it returns false.
    int x = 7, y = 7;
    EXPECT_FALSE(gizmo.GetOffsetRaw(0, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    Options_GizmoBaseAttributes set;
    // Point 0 gives the inner left and top, point 1 the inner right and bottom. Both are measured
    // from the top left corner: 10 + 5 = 15 and 100 + 6 = 106, then 10 + 50 = 60 and 100 + 60 =
    // 160.
    set.SetSecondaryOffset(0, 5, 6);
    set.SetSecondaryOffset(1, 50, 60);
    gizmo.SetAttributeSet(&set);
    EXPECT_EQ(gizmo.GetInnerLeft(), 15);
    EXPECT_EQ(gizmo.GetInnerTop(), 106);
    EXPECT_EQ(gizmo.GetInnerRight(), 60);
    EXPECT_EQ(gizmo.GetInnerBottom(), 160);

    // The gizmo's own point 0 wins; point 1 still comes from the set.
    gizmo.AddOffsetPoint(1, 2);
    EXPECT_EQ(gizmo.GetInnerLeft(), 11);
    EXPECT_EQ(gizmo.GetInnerTop(), 102);
    EXPECT_EQ(gizmo.GetInnerRight(), 60);
    // Point 2 is in neither the gizmo nor the set, so the answer is -1 and not the gizmo's own
    // edge.
    EXPECT_EQ(gizmo.GetFrameX(2), -1);
}

TEST_F(GizmoBaseTest, AttributeGeometryAppliesSizeAndInnerRectOnlyWhenSet)
{
    ProbeGizmo gizmo;
    gizmo.SetRect(10, 20, 30, 40);
    Options_GizmoBaseAttributes set;
    gizmo.SetAttributeSet(&set);
    // The set has no size yet, so the right edge stays at 40. Its missing point 0 is still stored
    // as the offset -1, which gives an inner left of 30 - 1 = 29.
    gizmo.ApplyAttributeGeometry(true, true);
    EXPECT_EQ(gizmo.GetRight(), 40);
    // The qualified call reads the stored inner rectangle; the gizmo's own GetInnerLeft would work
    // it out from the offset points.
    EXPECT_EQ(gizmo.Options_BaseLocation::GetInnerLeft(), 30 - 1);

    // A size with a zero in it counts as not set, so the width of 100 is not applied on its own
    // either.
    set.SetSize(100, 0);
    gizmo.ApplyAttributeGeometry(true, false);
    EXPECT_EQ(gizmo.GetRight(), 40);
    set.SetSize(100, 50);
    set.SetSecondaryOffset(0, 4, 5);
    gizmo.ApplyAttributeGeometry(true, true);
    // The left and top edges stay, and the others follow from the size: 30 + 100 = 130 and 10 + 50
    // = 60. The inner point becomes 30 + 4 = 34 and 10 + 5 = 15.
    EXPECT_EQ(gizmo.GetRight(), 130);
    EXPECT_EQ(gizmo.GetBottom(), 60);
    EXPECT_EQ(gizmo.Options_BaseLocation::GetInnerLeft(), 34);
    EXPECT_EQ(gizmo.Options_BaseLocation::GetInnerTop(), 15);
}

TEST_F(GizmoBaseTest, AttributeLookupsGiveNullWithoutSetAndEmptyForUnsetEntries)
{
    ProbeGizmo gizmo;
    // Null means that there is no attribute set, and an empty string that the set has no such
    // entry. Callers have to expect both.
    EXPECT_EQ(gizmo.GetClickSound(), nullptr);
    EXPECT_EQ(gizmo.GetFont4Name(), nullptr);
    EXPECT_EQ(gizmo.GetAttributeFrame(0), nullptr);
    Options_GizmoBaseAttributes set;
    set.SetFont2("BIG");
    gizmo.SetAttributeSet(&set);
    EXPECT_STREQ(gizmo.GetClickSound(), "");
    EXPECT_STREQ(gizmo.GetFont2Name(), "BIG");
}

TEST_F(GizmoBaseTest, ChildrenGoFirstOrLastTakeTheOwnersPlaceAndAreDeletedWithIt)
{
    TestScreens screens;
    // On the heap, so that the test can delete it and take its remaining children with it.
    auto* parent = new ProbeGizmo();
    parent->SetScreens(&screens);
    auto* a = new ProbeGizmo();
    auto* b = new ProbeGizmo();
    auto* c = new ProbeGizmo();
    // AddChild returns the new number of children. With true the child goes to the front, so c,
    // added last, ends up at index 0.
    EXPECT_EQ(parent->AddChild(a, false), 1);
    EXPECT_EQ(parent->AddChild(b, false), 2);
    EXPECT_EQ(parent->AddChild(c, true), 3);
    EXPECT_EQ(parent->GetChild(0), c);
    EXPECT_EQ(parent->GetChild(1), a);
    EXPECT_EQ(parent->GetChild(2), b);
    EXPECT_EQ(parent->GetChild(3), nullptr);
    EXPECT_EQ(parent->GetChild(-1), nullptr);
    // The child takes over the screens of its parent when it is added, which is why the parent got
    // them first.
    EXPECT_EQ(c->GetScreens(), &screens);
    EXPECT_EQ(c->GetParent(), parent);

    ProbeGizmo stranger;
    // Removing a gizmo that is not a child gives null and leaves the children as they are.
    EXPECT_EQ(parent->RemoveChild(&stranger), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 3);
    // RemoveChild hands the ownership back, so the parent will not delete a any more and the test
    // has to.
    EXPECT_EQ(parent->RemoveChild(a), a);
    EXPECT_EQ(parent->GetChildCount(), 2);
    EXPECT_EQ(parent->GetChild(1), b);
    delete a;
    // b and c go with the parent (the address sanitizer sees a leak otherwise).
    delete parent;
}

TEST_F(GizmoBaseTest, VisibilityAndDisablingReachChildrenAndAStackingContainerRestacks)
{
    Options_StackingContainer container;
    ProbeGizmo plainParent;
    auto* stacked = new ProbeGizmo();
    auto* grandchild = new ProbeGizmo();
    auto* plain = new ProbeGizmo();
    container.AddChild(stacked, false);
    stacked->AddChild(grandchild, false);
    plainParent.AddChild(plain, false);

    // Hiding goes down the whole tree, and a hidden gizmo no longer answers to the cursor
    // position.
    stacked->SetVisible(false);
    EXPECT_FALSE(grandchild->IsVisible());
    EXPECT_FALSE(grandchild->Contains(0, 0));
    // One restack for the direct child that changed; the grandchild hidden along with it causes no
    // second one.
    EXPECT_EQ(container.GetRestackCount(), 1);
    // This gizmo hangs under a plain parent, so the container has nothing to restack.
    plain->SetVisible(false);
    EXPECT_EQ(container.GetRestackCount(), 1);

    container.SetDisabled(true);
    EXPECT_TRUE(grandchild->IsDisabled());
}

TEST_F(GizmoBaseTest, SetStateRestartsTheClockOnlyOnAChangeAndKeepsTheSubFrame)
{
    TestScreens screens;
    // Three steps of 0.04 are needed to pass the frame's 0.1: the clock goes 0.04, 0.08, and the
    // third step reaches 0.12 and moves to sub-frame 1.
    screens.SetFrameDelta(0.04f);
    Options_GizmoBaseAttributes set;
    GizmoFrame* frame = AddAnimatedFrame(set, 3, 1);
    frame->animDelta = 0.1f;
    // State 1 shares the animation so that the sub-frame index can be watched across.
    set.AddFrame(0, 0, 0, 0, Surface("F1"), true, nullptr);
    ProbeGizmo gizmo;
    gizmo.SetScreens(&screens);
    gizmo.SetAttributeSet(&set);

    gizmo.StepFrameAnimation();
    gizmo.StepFrameAnimation();
    EXPECT_FLOAT_EQ(gizmo.GetAnimationClock(), 0.08f);
    // Setting the state it already has must not restart the clock, or the next step would start
    // from zero and the sub-frame would not change.
    gizmo.SetState(0);
    EXPECT_FLOAT_EQ(gizmo.GetAnimationClock(), 0.08f);
    gizmo.StepFrameAnimation();
    EXPECT_EQ(gizmo.GetSubFrameIndex(), 1);

    // Puts some time on the clock again, so that the reset by the following state change can be
    // seen.
    gizmo.StepFrameAnimation();
    // A real change sets the clock to zero but leaves the sub-frame index at 1.
    gizmo.SetState(2);
    EXPECT_FLOAT_EQ(gizmo.GetAnimationClock(), 0.0f);
    EXPECT_EQ(gizmo.GetSubFrameIndex(), 1);
}

// With three sub-frames, rule 1 wraps from index 2 to 0, and rule 0 counts up to 3 and stays
// there. An unknown rule such as 7 never moves the index.
TEST_F(GizmoBaseTest, AnimationRulesCycleOrStopOnTheLastSubFrame)
{
    struct Case {
        int rule;
        std::vector<int> indexes;
    };
    const Case cases[] = {
        {1, {1, 2, 0, 1}},
        {0, {1, 2, 3, 3}},
        {7, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestScreens screens;
        // Each step is long enough to pass the frame's default time, so one step moves the index
        // by one.
        screens.SetFrameDelta(0.15f);
        Options_GizmoBaseAttributes set;
        AddAnimatedFrame(set, 3, c.rule);
        ProbeGizmo gizmo;
        gizmo.SetScreens(&screens);
        gizmo.SetAttributeSet(&set);
        for (int expected : c.indexes) {
            gizmo.StepFrameAnimation();
            EXPECT_EQ(gizmo.GetSubFrameIndex(), expected);
        }
    }
}

TEST_F(GizmoBaseTest, AFrameWithoutSubFramesResetsTheIndexAndAbsentFramesChangeNothing)
{
    TestScreens screens;
    screens.SetFrameDelta(0.5f);
    Options_GizmoBaseAttributes set;
    set.AddFrame(0, 0, 0, 0, Surface("F0"), true, nullptr);
    ProbeGizmo gizmo;
    gizmo.SetScreens(&screens);
    // Without an attribute set the step returns before it adds to the clock, even though the frame
    // time is 0.5.
    gizmo.StepFrameAnimation(); // no attribute set
    EXPECT_FLOAT_EQ(gizmo.GetAnimationClock(), 0.0f);
    gizmo.SetAttributeSet(&set);
    gizmo.StepFrameAnimation();
    // A main frame without sub-frames has nothing to animate: the index stays 0, and the clock
    // does not gather time.
    EXPECT_EQ(gizmo.GetSubFrameIndex(), 0);
    EXPECT_FLOAT_EQ(gizmo.GetAnimationClock(), 0.0f);
}

// Adds a running engine with a recording device, so that Draw can make and place images. Engine
// and video manager are global and are reset on both sides of a test.
class GizmoDrawTest : public GizmoBaseTest {
protected:
    void SetUp() override
    {
        cubeEngine::Reset();
        gVidMan.Reset();
        device_ = testing_support::RecordingDevice::StartEngine();
        // A fatal failure in SetUp keeps the test body from running without a device.
        ASSERT_NE(device_, nullptr);
        cubeSurface* target = MenuDraw::GetTarget();
        ASSERT_NE(target, nullptr);
        // The target gets the same size as the screens in the tests, 1024 x 768.
        target->width = 1024;
        target->height = 768;
    }
    void TearDown() override
    {
        // The surfaces are freed while the engine still exists; only then is the engine reset.
        GizmoBaseTest::TearDown();
        cubeEngine::Reset();
        gVidMan.Reset();
    }

    testing_support::RecordingDevice* device_ = nullptr;
};

TEST_F(GizmoDrawTest, AHiddenGizmoStillInitialisesAndAnimatesButDrawsNothing)
{
    TestScreens screens;
    screens.SetFrameDelta(0.15f);
    Options_GizmoBaseAttributes set;
    AddAnimatedFrame(set, 3, 1);
    ProbeGizmo gizmo;
    gizmo.SetScreens(&screens);
    gizmo.SetAttributeSet(&set);
    // Asks for a new initialisation at the next Draw, which clears the flag after it has called
    // Init.
    gizmo.SetReinitialise(true);
    gizmo.SetVisible(false);

    EXPECT_EQ(gizmo.Draw(), 0);
    EXPECT_EQ(gizmo.initCalls, 1);
    EXPECT_FALSE(gizmo.GetReinitialise());
    // One Draw has stepped the animation although the gizmo is hidden, so it is in step when it is
    // shown again.
    EXPECT_EQ(gizmo.GetSubFrameIndex(), 1);
    EXPECT_EQ(gizmo.drawContentCalls, 0);
    EXPECT_EQ(gizmo.GetImageCount(), 0);
}

TEST_F(GizmoDrawTest, FramesAreDrawnNoLargerThanTheirSurfaceUnlessStretched)
{
    TestScreens screens;
    screens.SetScreenSize(1024, 768, false, false);
    Options_GizmoBaseAttributes set;
    set.AddFrame(0, 0, 0, 0, Surface("BUTTON", 64, 32), true, nullptr);
    set.AddBackgroundFrame(0, 0, 0, 0, Surface("BACK", 300, 20), true, nullptr);
    ProbeGizmo gizmo;
    gizmo.SetScreens(&screens);
    gizmo.SetRect(100, 150, 200, 400); // 200 x 50
    gizmo.SetAttributeSet(&set);

    gizmo.Draw();
    ASSERT_EQ(gizmo.drawContentCalls, 1);
    // The bounds given to the content are those of the whole screen, in the order bottom, top,
    // right, left.
    EXPECT_EQ(gizmo.bounds, (std::vector<int32_t>{768, 0, 1024, 0}));
    ASSERT_EQ(gizmo.GetImageCount(), 2);
    // Placed and read back in the screens' mapping.
    const MenuSpace space = screens.GetSpace();
    int x = 0, y = 0, w = 0, h = 0;
    // Images are found by the name of their surface without regard to case.
    SurfaceRef* back = gizmo.FindImage("back");
    ASSERT_NE(back, nullptr);
    back->GetSize(space, &w, &h);
    // Each side is the smaller of gizmo and surface: the 300 x 20 background in a 200 x 50 gizmo
    // becomes 200 x 20. The 64 x 32 main frame fits and keeps its size.
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 20);
    SurfaceRef* main = gizmo.FindImage("BUTTON");
    ASSERT_NE(main, nullptr);
    main->GetPosition(space, &x, &y);
    main->GetSize(space, &w, &h);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);

    // Stretching drops the limit of the surface size, so the main frame fills the whole 200 x 50.
    gizmo.SetStretch(true);
    gizmo.Draw();
    main->GetSize(space, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 50);
    // Drawing again reuses the images by name and does not add new ones.
    EXPECT_EQ(gizmo.GetImageCount(), 2);

    // Without the main-frame flag only the background is placed anew.
    gizmo.SetDrawMainFrame(false);
    gizmo.SetStretch(false);
    gizmo.Draw();
    main->GetSize(space, &w, &h);
    // Stretching is off again, yet the main image keeps its width of 200, because Draw no longer
    // places it. A new placement would have given 64.
    EXPECT_EQ(w, 200);
}

TEST_F(GizmoDrawTest, PreloadingMakesOneImagePerFrameWithASurfaceAndDetachingKeepsThem)
{
    Options_GizmoBaseAttributes set;
    set.AddFrame(0, 0, 0, 0, Surface("N"), true, nullptr);
    set.AddFrame(0, 0, 0, 0, Surface("P"), true, nullptr);
    ProbeGizmo gizmo;
    gizmo.SetAttributeSet(&set);
    // Makes the images ahead of the first Draw, one for each frame of the set.
    gizmo.FinishLoading();
    EXPECT_EQ(gizmo.GetImageCount(), 2);
    EXPECT_NE(gizmo.FindImage("p"), nullptr);
    EXPECT_EQ(gizmo.FindImage("Q"), nullptr);
    // Index 2 is past the two images, so nothing is drawn and the answer is false.
    EXPECT_FALSE(gizmo.DrawImageRect(2, 0, 0, 10, 10));
    // The rectangle is left, top, right, bottom, so the size read back is 60 - 10 = 50 by 45 - 20
    // = 25.
    EXPECT_TRUE(gizmo.DrawImageRect(1, 10, 20, 60, 45));
    int w = 0, h = 0;
    gizmo.GetImage(1)->GetSize(MenuSpace::FromScreen(1024, 768, false, false), &w, &h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 25);
    // The image entries stay in the gizmo, so preloading again finds both and adds no duplicates.
    gizmo.ReleaseImages();
    EXPECT_EQ(gizmo.GetImageCount(), 2);
    gizmo.PreloadFrameImages();
    EXPECT_EQ(gizmo.GetImageCount(), 2);
}

TEST_F(GizmoBaseTest, ActionListsRunInOrderWithTheirTriggerKindAndFade)
{
    using Run = gizmo_test::RecordingAction::Run;
    // Declared before the gizmo, because the actions that the gizmo owns keep a pointer to it.
    // Each entry holds the action's number, the trigger kind and the fade flag.
    std::vector<Run> runs;
    ProbeGizmo gizmo;
    // 3 is the kind before anything has run; click sets 0, release 1 and create 2.
    EXPECT_EQ(gizmo.GetTriggerKind(), 3);
    gizmo.AddClickAction(new gizmo_test::RecordingAction(&runs, 1));
    gizmo.AddClickAction(new gizmo_test::RecordingAction(&runs, 2));
    gizmo.AddReleaseAction(new gizmo_test::RecordingAction(&runs, 3));
    gizmo.AddCreateAction(new gizmo_test::RecordingAction(&runs, 4));
    gizmo.AddFocusAction(new gizmo_test::RecordingAction(&runs, 5));
    gizmo.AddLostFocusAction(new gizmo_test::RecordingAction(&runs, 6));

    gizmo.RunClickActions();
    // The argument is the fade flag, which only this run passes as true.
    gizmo.RunReleaseActions(1);
    gizmo.RunCreateActions();
    // Running a list does not use it up: action 3 runs a second time, now without a fade.
    gizmo.RunReleaseActions(0);
    // Focus actions are kept (and freed with the gizmo) but never run.
    EXPECT_EQ(runs, (std::vector<Run>{{1, 0, false}, {2, 0, false}, {3, 1, true}, {4, 2, false}, {3, 1, false}}));
}

TEST_F(GizmoBaseTest, ReleaseActionsPutThePagesEnterTargetBackToItsDefault)
{
    TestScreens screens;
    Options_Page page(&screens);
    page.defaultEnterTarget = "OK";
    page.enterTarget = "OTHER";
    ProbeGizmo gizmo;
    gizmo.SetPage(&page);
    // DO_LAYER changes no page itself, so the restored enter target must come from
    // RunReleaseActions.
    gizmo.AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_LAYER, "X"));
    gizmo.RunReleaseActions(0);
    EXPECT_EQ(page.enterTarget, "OK");
}

TEST_F(GizmoBaseTest, CopyTakesLookAndActionsButNotCreateActionsChildrenImagesOrTexts)
{
    // Source and copy share this set by pointer, so it is declared first and outlives both.
    Options_GizmoBaseAttributes set;
    ProbeGizmo source;
    source.SetRect(1, 2, 3, 4);
    source.SetInnerRect(5, 6, 7, 8);
    source.SetCaption2("TWO");
    source.SetTooltip(1, "TIP");
    source.GetTooltipLook().fontColour = 0xFF102030;
    source.SetAttributeSet(&set);
    source.SetTypeName("app_click_button");
    source.AddClickAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "MAIN"));
    source.AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "A"));
    // A second release action, to check that the whole chain is copied and not just its head.
    source.AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::EVENT, "", "EV"));
    source.AddFocusAction(new Options_GizmoAction(Options_GizmoAction::DROP_POPUPS, ""));
    source.AddLostFocusAction(new Options_GizmoAction(Options_GizmoAction::EXIT_GAME, ""));
    source.AddCreateAction(new Options_GizmoAction(Options_GizmoAction::DO_PAGE, "NO"));
    source.AddChild(new ProbeGizmo(), false);
    source.AddTextItem("item", 0, false);
    source.AddFriendGizmo("FRIEND");
    source.AddImage(Surface("IMG"), true);

    ProbeGizmo copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetRight(), 4);
    // SetInnerRect takes left, top, right, bottom, unlike SetRect. The offset 7 is added to the
    // left edge 3, so the inner right is 10.
    EXPECT_EQ(copy.Options_BaseLocation::GetInnerRight(), 3 + 7);
    EXPECT_STREQ(copy.GetCaption2().GetText(), "TWO");
    EXPECT_STREQ(copy.GetTooltip(1)->GetText(), "TIP");
    EXPECT_EQ(copy.GetTooltipLook().fontColour, 0xFF102030u);
    EXPECT_STREQ(copy.GetTooltipLook().fontName.CStr(), "KeelGrotsk_Md_KX_17px");
    EXPECT_EQ(copy.GetAttributeSet(), &set);
    EXPECT_STREQ(copy.GetTypeName(), "APP_CLICK_BUTTON");

    ASSERT_NE(copy.GetClickActions(), nullptr);
    // The copy must have actions of its own, since each gizmo frees its lists when it is deleted.
    EXPECT_NE(copy.GetClickActions(), source.GetClickActions());
    EXPECT_EQ(copy.GetClickActions()->target, "MAIN");
    ASSERT_NE(copy.GetReleaseActions(), nullptr);
    ASSERT_NE(copy.GetReleaseActions()->next, nullptr);
    EXPECT_EQ(copy.GetReleaseActions()->next->kind, Options_GizmoAction::EVENT);
    EXPECT_EQ(copy.GetReleaseActions()->next->second, "EV");
    ASSERT_NE(copy.GetFocusActions(), nullptr);
    ASSERT_NE(copy.GetLostFocusActions(), nullptr);
    // From here on, the things a copy must not take over, although the source has one of each.
    EXPECT_EQ(copy.GetCreateActions(), nullptr);
    EXPECT_EQ(copy.GetChildCount(), 0);
    EXPECT_EQ(copy.GetTextItemCount(), 0);
    EXPECT_EQ(copy.GetFriendCount(), 0);
    EXPECT_EQ(copy.GetImageCount(), 0);
}

TEST_F(GizmoBaseTest, ChoiceIdsAreLookedUpAsWritten)
{
    // A mixed-case id finds its own entry, as an appended choice and as a replaced one,
    // and not the entry of its upper case.
    Dictionary::Add("Low", "Niedrig");
    Dictionary::Add("LOW", "wrong entry");
    Dictionary::Add("Medium", "Mittel");
    {
        // The inner block ends the life of the gizmo before the dictionary is emptied.
        ProbeGizmo gizmo;
        gizmo.AddTextItem("Low", 0, true);
        EXPECT_STREQ(gizmo.GetTextItem(0), "Niedrig");
        // The new choices are appended after "Low" and translated too, which puts the second "Low"
        // at index 2.
        gizmo.AddTextItems({"OFF", "Low"});
        EXPECT_STREQ(gizmo.GetTextItem(2), "Niedrig");
        // Index 2 exists already, so its text is replaced and not added.
        gizmo.AddTextItem("Medium", 2, true);
        EXPECT_STREQ(gizmo.GetTextItem(2), "Mittel");
    }
    // The dictionary is global; its entries would otherwise change the texts of other tests.
    Dictionary::Reset();
}

TEST_F(GizmoBaseTest, NamesAreUpperCasedTextsKeptAsWrittenAndIndexesOutOfRangeGiveNothing)
{
    ProbeGizmo gizmo;
    gizmo.SetName("Start_Button");
    EXPECT_STREQ(gizmo.GetName(), "START_BUTTON");
    // A null name is ignored and the old one stays.
    gizmo.SetName(nullptr);
    EXPECT_STREQ(gizmo.GetName(), "START_BUTTON");

    // An index at the end of the list appends, and so does -1. An existing index, as with "medium"
    // below, replaces the text, so the count stays at 2.
    gizmo.AddTextItem("easy", 0, false);
    gizmo.AddTextItem("hard", -1, false);
    EXPECT_STREQ(gizmo.GetTextItem(0), "easy");
    EXPECT_STREQ(gizmo.GetTextItem(1), "hard");
    EXPECT_STREQ(gizmo.GetTextItem(2), "");
    EXPECT_STREQ(gizmo.GetTextItem(-1), "");
    gizmo.AddTextItem("medium", 1, false);
    EXPECT_STREQ(gizmo.GetTextItem(1), "medium");
    EXPECT_EQ(gizmo.GetTextItemCount(), 2);

    // Names of friends go into the list of strings with their case kept. Out of range this list
    // gives null, while the text items give an empty string.
    gizmo.AddFriendGizmo("Left");
    EXPECT_STREQ(gizmo.GetStringItem(0), "Left");
    EXPECT_EQ(gizmo.GetStringItem(1), nullptr);

    // The type name stays inside its 128-byte field.
    gizmo.SetTypeName(std::string(300, 'x').c_str());
    // 127 characters and the terminating zero fill the field; the rest of the 300 is cut off.
    EXPECT_EQ(std::string(gizmo.GetTypeName()), std::string(127, 'X'));
}

TEST_F(GizmoBaseTest, CaptionOneChangesOnlyWhenTheTextDiffers)
{
    ProbeGizmo gizmo;
    // Null is refused with -1 and leaves the caption alone.
    EXPECT_EQ(gizmo.SetCaption1Text(nullptr), -1);
    EXPECT_EQ(gizmo.SetCaption1Number(42), 0);
    EXPECT_STREQ(gizmo.GetCaption1().GetText(), "42");
    // The same text also returns 0, so the return value does not tell whether the caption changed.
    EXPECT_EQ(gizmo.SetCaption1Text("42"), 0);
    EXPECT_EQ(gizmo.SetCaption1Text("43"), 0);
    EXPECT_STREQ(gizmo.GetCaption1().GetText(), "43");
}

TEST_F(GizmoBaseTest, GeometryHelpersMoveTheGizmoAndItsChildren)
{
    ProbeGizmo parent;
    auto* child = new ProbeGizmo();
    parent.SetRect(10, 20, 30, 50);
    child->SetRect(12, 18, 32, 40);
    parent.AddChild(child, false);
    // The arguments are x, then y: left 30 + 5 = 35 and top 10 - 2 = 8. The child is moved by the
    // same amount, and both are initialised once for their new place.
    parent.MoveBy(5, -2);
    EXPECT_EQ(parent.GetLeft(), 35);
    EXPECT_EQ(parent.GetTop(), 8);
    EXPECT_EQ(child->GetLeft(), 37);
    EXPECT_EQ(child->GetBottom(), 16);
    EXPECT_EQ(parent.initCalls, 1);
    EXPECT_EQ(child->initCalls, 1);

    // Keeps the size of 20 x 10 and only moves the top left corner.
    parent.MoveTo(0, 0);
    EXPECT_EQ(parent.GetRight(), 20);
    EXPECT_EQ(parent.GetBottom(), 10);
    // Takes screen positions in the order left, top, right, bottom. With the gizmo at 0, 0 they
    // equal the offsets.
    parent.SetInnerRectAbsolute(2, 3, 8, 9);
    EXPECT_EQ(parent.Options_BaseLocation::GetInnerLeft(), 2);
    EXPECT_EQ(parent.Options_BaseLocation::GetInnerBottom(), 9);
    // The right and bottom edges belong to the gizmo; one pixel further is outside.
    EXPECT_TRUE(parent.Contains(20, 10));
    EXPECT_FALSE(parent.Contains(21, 10));
}

TEST_F(GizmoBaseTest, DefaultSlotAnswersLetTheScreensPlaySoundsOnlyWhereMeant)
{
    ProbeGizmo gizmo;
    EXPECT_EQ(gizmo.OnMouseEnter(), 0);
    EXPECT_EQ(gizmo.OnDoubleClick(), 1);
    EXPECT_EQ(gizmo.OnRightPress(), 1);
    EXPECT_EQ(gizmo.OnRightRelease(), 1);
    EXPECT_FALSE(gizmo.CanAcceptDrop("ANY"));
    EXPECT_TRUE(gizmo.ReleaseScene());
    EXPECT_FALSE(gizmo.IsFocusable());
    uint32_t c[4] = {};
    // The colours start at zero, so the check proves that the call writes the fourth one: white
    // with a zero top byte.
    gizmo.GetCornerColors(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(c[3], 0x00FFFFFFu);
    // The gizmo has no screens, so there is nothing to switch and the call answers -1.
    EXPECT_EQ(gizmo.GoToPage("MAIN"), -1);
}

} // namespace
