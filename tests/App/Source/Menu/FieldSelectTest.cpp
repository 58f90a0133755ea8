// The special-class check list: one ticked or empty box per class of the game database,
// a press toggles its class, a right press keeps it alone, and a new game database
// rebuilds the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/fieldselect.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

class FieldSelectTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        ConfigNode* classes = gGameDatabase.AddNode("SpecialClasses", "", "test", nullptr);
        for (const char* name : {"Touring", "GT", "Classic"})
            gGameDatabase.AddNode(name, name, "test", classes);
        // Frames 0..7: 5 is the item's picture, 6 and 7 the empty and ticked box.
        for (int i = 0; i < 8; ++i)
            set_.AddFrame(0, 20, 0, 20, Surface("F" + std::to_string(i), 20, 20), true, nullptr);
    }

    void TearDown() override
    {
        gGameDatabase.Remove("SpecialClasses");
        WidgetTest::TearDown();
    }

    static std::vector<bool> Ticks(const Options_FieldSelectScrollBox& box)
    {
        std::vector<bool> ticks;
        for (int i = 0; i < box.GetItemCount(); ++i)
            ticks.push_back(static_cast<Options_FieldData*>(box.GetItem(i))->IsChecked());
        return ticks;
    }
};

TEST_F(FieldSelectTest, PressesTickClassesAndANewDatabaseRebuildsTheList)
{
    RaceSetup::SelectOnlySpecialClass(1);
    auto* box = Place(new Options_FieldSelectScrollBox(), 100, 300, 100, 300);
    box->Init();
    box->OnPageEnter();
    ASSERT_EQ(box->GetItemCount(), 3);
    EXPECT_STREQ(static_cast<Options_FieldData*>(box->GetItem(2))->GetLabel(), "Classic");
    EXPECT_EQ(Ticks(*box), (std::vector<bool>{false, true, false}));

    // The cursor over the first class.
    Frame(box->GetItem(0)->GetX() + 1, box->GetItem(0)->GetY() + 1, 0);
    box->Update();
    ASSERT_EQ(box->GetHovered(), 0);
    box->OnPressHook();
    EXPECT_EQ(Ticks(*box), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(RaceSetup::IsGameFilterBitSet(0));

    box->OnRightPress();
    EXPECT_EQ(Ticks(*box), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(RaceSetup::IsGameFilterBitSet(1));

    // Another game database: the list is rebuilt from the top.
    RaceSetup::SelectOnlySpecialClass(2);
    box->Update();
    EXPECT_EQ(Ticks(*box), (std::vector<bool>{true, false, false}));
    gPlayerFile[pf::GDB].Set("Other");
    box->Update();
    EXPECT_EQ(box->GetSeenDatabase(), "Other");
    EXPECT_EQ(Ticks(*box), (std::vector<bool>{false, false, true}));
}

TEST_F(FieldSelectTest, WithoutAnItemFrameNoItemIsKept)
{
    Options_GizmoBaseAttributes bare;
    auto* box = Place(new Options_FieldSelectScrollBox(), 100, 300, 100, 300);
    box->SetAttributeSet(&bare);
    box->Init();
    box->OnPageEnter();
    EXPECT_EQ(box->GetItemCount(), 0);
}

} // namespace
