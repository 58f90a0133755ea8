// The controls page: a binding taken from another control, Escape and the reserved keys
// during a capture, axis halves that split their axis, presets that are never changed,
// the control pages, unbinding; and the control-set list's choice of sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Profile/plrfile.h"
#include "Platform/Input/ForceFeedback.h"
#include "Platform/Input/Input.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Checks the controls page's list against one control set that starts with no bindings and is the
// player's current set. Bindings change either directly through the static ApplyBinding or through
// a capture: a press arms it, TakeInput hands it a device and a code, and RunBindingStep finishes
// it. Results are read back from the set's controls and axis values, the list's state and the
// current page of the test screens. The tests of the control-set list build on the same fixture,
// so the set "Mine" exists in them too.
constexpr int32_t kKey = Options_ControlConfigurationList::kKeyboard;
constexpr int32_t kPad = Options_ControlConfigurationList::kController;
constexpr int32_t kNone = Options_ControlConfigurationList::kNoInput;

class ControlListsTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        set_ = ControlSetManager::Instance().CreateNew("Mine");
        ASSERT_NE(set_, nullptr);
        // Every control starts on the keyboard with no code, so a test's own Set calls are the
        // only bindings and a code such as 30 cannot already belong to another control.
        for (PFController& binding : set_->controls)
            binding.Set(kKey, kNone);
        // The tests never hand set_ to the list or to ApplyBinding, yet look for the changes in
        // it, so it has to be the player's current set.
        gPlayerFile.controlSet = set_;
    }

    void TearDown() override
    {
        // The player file is global and would otherwise carry this test's pointer into the next
        // one.
        gPlayerFile.controlSet = nullptr;
        WidgetTest::TearDown();
    }

    Options_ControlConfigurationList* List()
    {
        // The box starts at 0, 0, so a cursor position in these tests is also a position inside
        // the list.
        auto* list = Place(new Options_ControlConfigurationList(), 0, 600, 0, 300);
        list->Init();
        return list;
    }

    static std::vector<std::string> RowNames(const Options_ScrollingSelect& list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetRowCount(); ++i)
            names.emplace_back(list.GetRow(i)->GetRowName());
        return names;
    }

    // Both ends are included: Range(10, 21) gives twelve names. They are texts because the rows
    // are named by their control's number.
    static std::vector<std::string> Range(int from, int to)
    {
        std::vector<std::string> names;
        for (int i = from; i <= to; ++i)
            names.push_back(std::to_string(i));
        return names;
    }

    // Presses the first row, which arms the capture and opens the popup.
    void StartCapture(Options_ControlConfigurationList& list)
    {
        list.SelectRow(1, false);
        // The cursor has to be placed before the press: y 5 lies in the first row, so the captured
        // code is expected in controls[0].
        screens_->SetCursorPosition(10, 5);
        list.OnPressHook();
    }

    ControlSet* set_ = nullptr;
};

TEST_F(ControlListsTest, ABindingIsTakenFromTheControlThatHadIt)
{
    set_->controls[3].Set(kKey, 30);
    // Code 30 moves from control 3 to control 5. The control that loses it keeps the keyboard as
    // its device and only its code becomes kNone.
    Options_ControlConfigurationList::ApplyBinding(5, kKey, 30);
    EXPECT_EQ(set_->controls[3].device, kKey);
    EXPECT_EQ(set_->controls[3].code, kNone);
    EXPECT_EQ(set_->controls[5].code, 30);
}

TEST_F(ControlListsTest, AnAxisHalfBoundOppositeItsOtherHalfSplitsTheAxis)
{
    // Each case binds one half to control 7 and then the other half to control 4. Controller codes
    // 2 and 1, for example, are the two halves of port 0, axis 0. The pairs come in both orders,
    // since either half may be bound first.
    struct Case {
        int32_t bound, other;
        int port, axis;
    } cases[] = {{2, 1, 0, 0}, {62, 61, 0, 6}, {66, 65, 1, 0}, {127, 128, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        // A centre of 0.2 makes sure that the 0.5 expected below comes from the new binding and
        // not from an earlier pass.
        set_->axis[c.port][c.axis][kAxisCenter].Set(0.2f);
        set_->controls[7].Set(kPad, c.bound);
        Options_ControlConfigurationList::ApplyBinding(4, kPad, c.other);
        EXPECT_FLOAT_EQ(set_->axis[c.port][c.axis][kAxisCenter].Get(), 0.5f);
    }
    // A key of the same number is no axis.
    set_->axis[0][0][kAxisCenter].Set(0.2f);
    set_->controls[7].Set(kPad, 2);
    // The codes are those of the first case and only the device differs, so the test for a split
    // has to compare devices as well as codes.
    Options_ControlConfigurationList::ApplyBinding(4, kKey, 1);
    EXPECT_FLOAT_EQ(set_->axis[0][0][kAxisCenter].Get(), 0.2f);
}

TEST_F(ControlListsTest, EscapeEndsTheCaptureUnchangedAndAReservedKeyKeepsWaiting)
{
    tarn::test::AddPage(*screens_, layer_, Options_ControlConfigurationList::kBindingPopup);
    Options_ControlConfigurationList* list = List();
    set_->controls[0].Set(kKey, 30);
    StartCapture(*list);
    EXPECT_EQ(list->GetState(), Options_ControlConfigurationList::kWaiting);
    EXPECT_STREQ(screens_->GetCurrentPageName(), Options_ControlConfigurationList::kBindingPopup);
    // Key processing is off while the capture waits and has to come back once it ends, as checked
    // after RunBindingStep.
    EXPECT_FALSE(screens_->AreKeysProcessed());

    for (int32_t reserved : {58, 199}) {
        list->TakeInput(kKey, reserved);
        EXPECT_EQ(list->GetState(), Options_ControlConfigurationList::kWaiting);
    }
    // Escape does count as captured. Only the step that follows returns the list to idle, with
    // control 0 still on code 30.
    list->TakeInput(kKey, 1);
    EXPECT_EQ(list->GetState(), Options_ControlConfigurationList::kCaptured);
    list->RunBindingStep();
    EXPECT_EQ(list->GetState(), Options_ControlConfigurationList::kIdle);
    EXPECT_TRUE(screens_->AreKeysProcessed());
    EXPECT_EQ(set_->controls[0].code, 30);

    // A second capture with an ordinary key shows that the cancelled one left nothing behind that
    // blocks a new binding.
    StartCapture(*list);
    list->TakeInput(kKey, 44);
    list->RunBindingStep();
    EXPECT_EQ(set_->controls[0].code, 44);
}

TEST_F(ControlListsTest, APresetIsReplacedByItsCustomCopyAndNeverChanged)
{
    tarn::test::AddPage(*screens_, layer_, Options_ControlConfigurationList::kCustomSetPopup);
    // On a read-only set the press must not arm the capture: the state stays idle and the
    // custom-set popup opens instead of the binding one.
    set_->readOnly.Set(true);
    set_->controls[0].Set(kKey, 30);
    Options_ControlConfigurationList* list = List();
    StartCapture(*list);
    EXPECT_EQ(list->GetState(), Options_ControlConfigurationList::kIdle);
    EXPECT_STREQ(screens_->GetCurrentPageName(), Options_ControlConfigurationList::kCustomSetPopup);
    ASSERT_NE(gPlayerFile.controlSet, set_);
    ASSERT_NE(gPlayerFile.controlSet, nullptr);
    // The player file holds the choice twice, as a pointer and as a name, and the switch to the
    // copy has to change both.
    EXPECT_STREQ(gPlayerFile[pf::ControlSet].Get(), gPlayerFile.controlSet->GetName());
    EXPECT_EQ(set_->controls[0].code, 30);
}

TEST_F(ControlListsTest, PagesShowTheirGroupOfControls)
{
    Options_ControlConfigurationList* list = List();
    list->SetPage(2);
    EXPECT_EQ(RowNames(*list), Range(10, 21));
    // Page 7 is not kept: the list falls back to page 1, which shows controls 0 to 8.
    list->SetPage(7);
    EXPECT_EQ(RowNames(*list), Range(0, 8));
    EXPECT_EQ(list->GetPage(), 1);

    // Control 54 has a row only while this feature is on. SetPage is called again after each
    // change to have the rows rebuilt.
    gGame.SetFeatureEnabled("RACELINE", false);
    list->SetPage(0);
    std::vector<std::string> names = RowNames(*list);
    EXPECT_EQ(std::count(names.begin(), names.end(), "54"), 0);
    gGame.EnableFeature("RACELINE");
    list->SetPage(0);
    names = RowNames(*list);
    EXPECT_EQ(std::count(names.begin(), names.end(), "54"), 1);

    *set_->optionsNumControls.ValueAddress() = 33;
    // The count was written straight to its address, not through Set. With 33 in it page 4 has
    // nothing to show, and the list must cope with having no rows.
    list->SetPage(4);
    EXPECT_EQ(list->GetRowCount(), 0);
}

TEST_F(ControlListsTest, ARightPressUnbindsTheRowsControl)
{
    set_->controls[1].Set(kKey, 30);
    Options_ControlConfigurationList* list = List();
    const int rowTop = list->GetRowHeight();
    // One row height down is the top of the second row, and 2 more is inside it, so the press hits
    // control 1.
    screens_->SetCursorPosition(10, rowTop + 2);
    list->OnRightPress();
    EXPECT_EQ(set_->controls[1].device, kKey);
    EXPECT_EQ(set_->controls[1].code, kNone);
}

class ControlSetListTest : public ControlListsTest {
protected:
    // The device name decides whether the list shows the set: "none" stands for a keyboard set,
    // another name for the controller the set belongs to.
    ControlSet* AddSet(const char* name, const char* device)
    {
        ControlSet* set = ControlSetManager::Instance().CreateNew(name);
        set->device[0].Set(device);
        set->Save();
        return set;
    }
};

TEST_F(ControlSetListTest, ListsTheKeyboardSetsAndTheCurrentOneUnlessAllAreAsked)
{
    // "Mine" gets a controller that is not connected, so only being the current set can put it in
    // the list. "Other Wheel" is the same case without being current and stays out.
    set_->device[0].Set("Some Wheel");
    set_->Save();
    AddSet("Keys", "none");
    AddSet("Other Wheel", "Other Wheel");
    gPlayerFile[pf::ControlSet].Set("Mine");
    EXPECT_EQ(Options_FFBPresetList::GetCurrent(), nullptr);

    auto* list = Place(new Options_FFBPresetList(), 0, 300, 0, 300);
    // Constructing the list does not make it the current one; that is expected only after Init and
    // Rescan.
    EXPECT_EQ(Options_FFBPresetList::GetCurrent(), nullptr);
    list->Init();
    list->Rescan();
    EXPECT_EQ(Options_FFBPresetList::GetCurrent(), list);
    // In the manager's order (the files' order once the folder was read again).
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Keys", "Mine"}));
    EXPECT_STREQ(list->GetSelectedText(), "Mine");

    list->SetShowAll(true);
    list->Rescan();
    EXPECT_EQ(list->GetRowCount(), 3);

    // A current set that is no longer there leaves the first row chosen.
    list->SetShowAll(false);
    gPlayerFile[pf::ControlSet].Set("Gone");
    // The pointer is cleared before the set is deleted, so the player file does not point at a
    // deleted set during the rescan.
    gPlayerFile.controlSet = nullptr;
    ControlSetManager::Instance().DeleteByName("Mine", true);
    list->Rescan();
    EXPECT_EQ(list->GetSelectedIndex(), 0);
}

TEST_F(ControlSetListTest, AControllerConnectedSinceTheLastScanRestartsTheDevicesAndShowsItsName)
{
    ASSERT_TRUE(plat::input::SelectInputBackend(plat::input::InputBackend::Null));
    AddSet("Wheel Set", "Test Wheel");
    auto* names = new tarn::test::LogGizmo(nullptr, "TEXT_INPUT_JOY1", 400, 0);
    screens_->AddGizmoToPage(names, page_);
    // The text is a marker: it survives only as long as a rescan does not rewrite the device
    // names.
    names->SetCaption1Text("stale");
    auto* list = Place(new Options_FFBPresetList(), 0, 300, 0, 300);
    list->Init();

    // Nothing changed: the texts stay as they are.
    list->Rescan();
    EXPECT_STREQ(names->GetCaption1().CStr(), "stale");
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Mine"}));

    plat::input::NullControllerDesc wheel;
    wheel.name = "Test Wheel";
    plat::input::AddNullController(wheel);
    // The count of controllers has gone from 0 to 1, so this rescan has to restart the devices.
    // "Wheel Set" joins the list because its device is now connected.
    list->Rescan();
    EXPECT_EQ(HWInput::GetControllerCount(), 1);
    EXPECT_STREQ(names->GetCaption1().CStr(), "Test Wheel");
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Mine", "Wheel Set"}));
}

} // namespace
