// The default content's in-race pit menu: in a race session loaded from the default
// content, the player's menu reads its layout, font, pictures and lines, and shows itself
// when the car enters the pit lane.
#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentSession.h"

namespace {

using namespace tarn;

class PitMenuContentTest : public testing_support::DefaultContentSession {};

// Each step up to the player check is an ASSERT, since the menu and the later player slot lookup
// need a loaded session with a local player.
TEST_F(PitMenuContentTest, ThePlayersMenuLoadsItsLinesAndShowsInThePitLane)
{
    ASSERT_TRUE(Start("skipoptions", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    ASSERT_EQ(gGame.LoadSession(), 0);
    ASSERT_TRUE(gDynMan.IsLocalPlayerPresent());
    {
        // The inner block destroys the menu before Post runs, so it never outlives the session it
        // was loaded in.
        PitMenu menu;
        ASSERT_TRUE(menu.Load());
        EXPECT_NE(menu.GetFont(), nullptr);
        const int32_t kinds[] = {kPitLineOther,          kPitLineOther,           kPitLineFuel,
                                 kPitLineWheelFrontLeft, kPitLineWheelFrontRight, kPitLineWheelRearLeft,
                                 kPitLineWheelRearRight, kPitLineFrontWing,       kPitLineRearWing,
                                 kPitLineSuspension};
        // Fatal on a mismatch, because the loop indexes kinds by the menu's own count.
        ASSERT_EQ(menu.GetLineCount(), static_cast<int>(std::size(kinds)));
        for (int i = 0; i < menu.GetLineCount(); ++i) {
            EXPECT_EQ(menu.GetLine(i)->GetCustomData(), kinds[i]) << i;
            EXPECT_NE(menu.GetLine(i)->GetPicture(PitMenuBaseItem::kNormal), nullptr) << i;
        }
        EXPECT_GT(menu.GetMiddleHeight(), 0.0f);

        menu.ResetSelection();
        PitAction& pit = gDynMan.GetPlayerSlot()->GetVehicle().GetPitAction();
        // No car is driven here: flag and state are set by hand, then one Update and Draw must
        // make the menu visible.
        pit.SetInPitLaneFlag(true);
        pit.SetStateDirectly(PitStateInLane);
        menu.Update();
        menu.Draw();
        EXPECT_TRUE(menu.IsVisible());
        EXPECT_EQ(menu.GetLine(0)->GetLabel(), "Confirm");
        // Only EXPECTs stand between setting and undoing the pit state, so a failed check still
        // reaches this.
        pit.SetStateDirectly(PitStateNone);
        pit.SetInPitLaneFlag(false);
    }
    gGame.Post();
}

} // namespace
