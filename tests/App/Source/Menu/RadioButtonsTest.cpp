// The radio-button group, the difficulty and race-length buttons and the race-length
// spin box, on the profile's settings of the current game mode.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Menu/racelength.h"
#include "App/Source/Menu/radiobuttoncontrol.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/LineParser.h"
#include "WidgetTestSupport.h"

using namespace tarn;

namespace {

// Checks radio groups and the buttons and boxes that read or write gPlayerFile, the global
// profile. A group is built by placing a control, feeding it its attribute text, adding the
// buttons and then calling Init, after which positions and the first selection can be read. The
// tests store a mode in SettingsType before they use a mode's settings, then call the page, update
// and release hooks by hand in place of a running menu. A widget shows a changed setting only
// after its next hook or Update, so the order of store, hook and check matters throughout.
constexpr int kQuickRace = 2;
// Both constants are values of pf::SettingsType, and kQuickRace is also the mode argument of
// gPlayerFile.Mode, so the two uses have to stay the same number.
constexpr int kTimeTrial = 7;

// Notes whether its button was already selected when the release actions ran it.
class SelectedWhenRun : public Options_GizmoAction {
public:
    explicit SelectedWhenRun(std::vector<bool>* log) : Options_GizmoAction(0, ""), log_(log) {}
    void Execute(Options_BaseGizmo* gizmo, bool) override
    {
        // static_cast makes no check at run time, so this action may only be added to gizmos that
        // are Options_ClickButtons.
        log_->push_back(static_cast<Options_ClickButton*>(gizmo)->IsSelected());
    }

private:
    // Borrowed from the test, so the vector has to outlive the last release of the button.
    std::vector<bool>* log_;
};

class RadioButtonsTest : public widget_test::WidgetTest {
protected:
    // A control at (100, 200) with the buttons, each 30 high and 80 wide.
    O_RadioButtonControl* Control(std::vector<Options_MultiLineButton*> buttons, const std::string& data)
    {
        // The order is top, bottom, left, right, which puts the group's corner at row 100 and
        // column 200.
        auto* control = Place(new O_RadioButtonControl(), 100, 300, 200, 400);
        control->SetName("GROUP");
        // The text goes in before the children and Init, so that spacing and arrangement are known
        // when the buttons get their places.
        Feed(control, data);
        for (Options_MultiLineButton* button : buttons) {
            // Only the size of this rectangle counts, since the control moves each button to its
            // own place.
            button->SetRect(0, 30, 0, 80);
            button->SetAttributeSet(&set_);
            control->AddChild(button, false);
        }
        control->Init();
        return control;
    }

    // Captions have to be set before Control runs Init. Difficulty buttons are told apart by
    // caption 1 and race-length buttons by caption 3. The result has the base type, so callers
    // cast it back to reach GetLevel or GetKind.
    static Options_MultiLineButton* Labelled(Options_MultiLineButton* button, const char* caption1,
                                             const char* caption3 = "")
    {
        button->SetCaption1(caption1);
        button->SetCaption3(caption3);
        return button;
    }
};

TEST_F(RadioButtonsTest, GroupPlacesItsButtonsAndKeepsOneSelected)
{
    std::vector<Options_MultiLineButton*> buttons{new Options_MultiLineButton(), new Options_MultiLineButton(),
                                                  new Options_MultiLineButton()};
    std::vector<bool> selectedWhenRun;
    // Added before the control takes the button in, so it stands ahead of the group's own action
    // and logs the state before the selection moves.
    buttons[1]->AddReleaseAction(new SelectedWhenRun(&selectedWhenRun));
    O_RadioButtonControl* control = Control(buttons, "spacing=4\narrange=\"vertical\"");
    EXPECT_EQ(control->GetArrangement(), O_RadioButtonControl::kVertical);
    for (int i = 0; i < 3; ++i) {
        // The step of 34 is the height of 30 plus the spacing of 4, giving tops of 100, 134 and
        // 168.
        EXPECT_EQ(buttons[i]->GetTop(), 100 + 34 * i) << i;
        EXPECT_EQ(buttons[i]->GetLeft(), 200) << i;
    }
    EXPECT_TRUE(buttons[0]->IsSelected());
    EXPECT_FALSE(buttons[1]->IsSelected());

    // Frame takes the column before the row: 210 lies within 200 to 280, and 145 within the second
    // button's 134 to 164.
    Frame(210, 145, 0); // over the second button
    EXPECT_EQ(buttons[1]->OnRelease(), 0);
    EXPECT_EQ(selectedWhenRun, std::vector<bool>{false}); // the group's action comes after
    EXPECT_TRUE(buttons[1]->IsSelected());
    EXPECT_FALSE(buttons[0]->IsSelected());
    EXPECT_FALSE(buttons[2]->IsSelected());

    std::vector<Options_MultiLineButton*> row{new Options_MultiLineButton(), new Options_MultiLineButton()};
    O_RadioButtonControl* across = Control(row, "spacing=6\narrange=horizontal");
    EXPECT_EQ(across->GetArrangement(), O_RadioButtonControl::kHorizontal);
    // The step of 86 is the width of 80 plus the spacing of 6. The arrangement is written without
    // quotes this time, and both spellings are accepted.
    EXPECT_EQ(row[1]->GetLeft(), 200 + 86);
    EXPECT_EQ(row[1]->GetTop(), 100);
}

TEST_F(RadioButtonsTest, DifficultyButtonsFollowTheModeAndTheProfile)
{
    auto* novice = Labelled(new O_DifficultyRadioButton(), "NOVICE");
    // The small letters are deliberate: the level is still found as 2, so the caption's case does
    // not matter.
    auto* pro = Labelled(new O_DifficultyRadioButton(), "pro");
    auto* custom = Labelled(new O_DifficultyRadioButton(), "CUSTOM");
    Control({novice, pro, custom}, "arrange=vertical");
    EXPECT_EQ(static_cast<O_DifficultyRadioButton*>(pro)->GetLevel(), 2);
    EXPECT_EQ(static_cast<O_DifficultyRadioButton*>(custom)->GetLevel(), 3);

    gPlayerFile[pf::SettingsType].Set(kModeChampionship);
    // In a championship the CUSTOM button is open only while CustomChampionship is set, and NOVICE
    // stays open either way.
    for (bool customChampionship : {false, true}) {
        gPlayerFile[pf::CustomChampionship].Set(customChampionship);
        custom->OnPageEnter();
        novice->OnPageEnter();
        EXPECT_EQ(custom->IsDisabled(), !customChampionship);
        EXPECT_FALSE(novice->IsDisabled());
    }

    gPlayerFile[pf::SettingsType].Set(kQuickRace);
    // Starts from a level other than PRO's, so that the 2 read below can only come from the
    // release.
    gPlayerFile.SetDifficulty(0);
    EXPECT_EQ(pro->OnReleaseHook(), 0);
    EXPECT_EQ(gPlayerFile.GetDifficulty(), 2);
    // The release hook was called directly and not through the group, so it is the page entry that
    // brings each button's selection in line with the stored level.
    pro->OnPageEnter();
    novice->OnPageEnter();
    EXPECT_TRUE(pro->IsSelected());
    EXPECT_FALSE(novice->IsSelected());

    O_RealismSettingsButton realism;
    gPlayerFile[pf::SettingsType].Set(kTimeTrial);
    for (int level : {0, 1, 2, 3}) {
        gPlayerFile.SetDifficulty(level);
        realism.OnUpdateHook();
        // In this mode the button is open only at level 3, the level of the CUSTOM button above;
        // 0, 1 and 2 disable it.
        EXPECT_EQ(realism.IsDisabled(), level != 3) << level;
    }
    gPlayerFile[pf::SettingsType].Set(kQuickRace);
    // Level 0 disabled the button in the mode before, so staying enabled here shows that the lock
    // depends on the mode as well as the level.
    gPlayerFile.SetDifficulty(0);
    realism.OnUpdateHook();
    EXPECT_FALSE(realism.IsDisabled());
}

TEST_F(RadioButtonsTest, BuildingTheMenusKeepsTheStoredChoices)
{
    gPlayerFile[pf::SettingsType].Set(kQuickRace);
    // The stored 1 and 2 belong to the second button of each group, while a group starts with its
    // first one selected. If building a group wrote its selection to the profile, these numbers
    // would change.
    gPlayerFile.Mode(pf::RaceLengthType, kQuickRace).Set(1);
    gPlayerFile.SetDifficulty(2);
    Control({Labelled(new O_RaceLenghtOnOffRadioButton(), "", "laps"),
             Labelled(new O_RaceLenghtOnOffRadioButton(), "", "time")},
            "arrange=vertical");
    Control({Labelled(new O_DifficultyRadioButton(), "NOVICE"), Labelled(new O_DifficultyRadioButton(), "PRO")},
            "arrange=vertical");
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLengthType, kQuickRace).GetNumber(), 1);
    EXPECT_EQ(gPlayerFile.GetDifficulty(), 2);
}

TEST_F(RadioButtonsTest, RaceLengthKindAndBoxes)
{
    gPlayerFile[pf::SettingsType].Set(kQuickRace);
    gPlayerFile.Mode(pf::RaceLengthType, kQuickRace).Set(0);
    auto* lapsButton = static_cast<O_RaceLenghtOnOffRadioButton*>(Labelled(new O_RaceLenghtOnOffRadioButton(), "", "Laps"));
    auto* timeButton = static_cast<O_RaceLenghtOnOffRadioButton*>(Labelled(new O_RaceLenghtOnOffRadioButton(), "", "time"));
    Control({lapsButton, timeButton}, "arrange=horizontal");
    // The caption was given as "Laps", so it is the button that turns it into capitals.
    EXPECT_STREQ(lapsButton->GetCaption3().GetText(), "LAPS");
    EXPECT_EQ(timeButton->GetKind(), O_RaceLenghtOnOffRadioButton::kTime);

    auto* laps = Place(new O_RaceLength(), 400, 420, 100, 300);
    laps->SetCaption3("laps");
    laps->Init();
    auto* time = Place(new O_RaceLength(), 430, 450, 100, 300);
    time->SetCaption3("TIME");
    time->Init();
    laps->OnPageEnter();
    time->OnPageEnter();

    // Set against the stored kind, laps, so that the true read below must have been written by the
    // updates.
    gPlayerFile[pf::RaceDistanceInLaps].Set(false);
    laps->Update();
    time->Update();
    EXPECT_FALSE(laps->IsDisabled());
    EXPECT_TRUE(time->IsDisabled());
    EXPECT_TRUE(gPlayerFile[pf::RaceDistanceInLaps].Get());

    PFData<int32_t>& lapCount = gPlayerFile.Mode(pf::RaceLaps, kQuickRace);
    // Takes the smallest count the field allows, but at least 1. The singular wording can only be
    // checked when the minimum is 1 or less, hence the condition after it.
    lapCount.Set(lapCount.GetMin() > 1 ? lapCount.GetMin() : 1);
    laps->Update();
    if (lapCount.Get() == 1)
        EXPECT_EQ(std::string(laps->GetText()), "1 LAP");
    lapCount.Set(lapCount.GetMax());
    laps->Update();
    laps->StepValue(1); // past the maximum stays there
    EXPECT_EQ(lapCount.Get(), lapCount.GetMax());
    laps->Update();
    EXPECT_EQ(std::string(laps->GetText()), std::to_string(lapCount.GetMax()) + " LAPS");
    // An argument of 0 steps down and 1 steps up, so this leaves the maximum less one.
    laps->StepValue(0);
    EXPECT_EQ(lapCount.Get(), lapCount.GetMax() - 1);

    gPlayerFile.Mode(pf::RaceTime, kQuickRace).Set(20);
    time->Update();
    EXPECT_EQ(std::string(time->GetText()), "20 MIN");

    // Choosing time by its button moves the enabled box.
    Frame(300, 110, 0);
    // Column 300 is past the first button, which spans 200 to 280, so the cursor rests on the time
    // button.
    timeButton->OnRelease();
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLengthType, kQuickRace).GetNumber(), 1);
    laps->Update();
    time->Update();
    EXPECT_TRUE(laps->IsDisabled());
    EXPECT_FALSE(time->IsDisabled());
    EXPECT_FALSE(gPlayerFile[pf::RaceDistanceInLaps].Get());
    // Both buttons take their selection from the stored kind on update, so the two hooks are
    // needed before the checks.
    timeButton->OnUpdateHook();
    lapsButton->OnUpdateHook();
    EXPECT_TRUE(timeButton->IsSelected());
    EXPECT_FALSE(lapsButton->IsSelected());

    // A championship that scales its laps by the real distance hides the choice.
    gPlayerFile[pf::SettingsType].Set(kModeChampionship);
    gPlayerFile[pf::CHAMPUseDistance].Set(1);
    lapsButton->OnUpdateHook();
    laps->OnPageEnter();
    EXPECT_FALSE(lapsButton->IsVisible());
    EXPECT_FALSE(laps->IsVisible());
    gPlayerFile[pf::CHAMPUseDistance].Set(0);
    lapsButton->OnUpdateHook();
    laps->OnPageEnter();
    EXPECT_TRUE(lapsButton->IsVisible());
    EXPECT_TRUE(laps->IsVisible());
}

TEST_F(RadioButtonsTest, TheRealLapCountOfTheTrackIsNamed)
{
    WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
    RaceSetup::LoadTrackList();
    ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
    RaceSetup::SetTrackRaceId(0, "Testring");
    // The real lap count is found in steps: the current track's race id, "Testring", names a node
    // under SeasonRaces, and its RaceLaps entry holds the 12.
    RaceSetup::SetCurrentTrackIndex(0);
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Testring", "", "Test.gdb", races);
    gGameDatabase.AddNode("RaceLaps", "12", "Test.gdb", race);

    gPlayerFile[pf::SettingsType].Set(kQuickRace);
    gPlayerFile.Mode(pf::RaceLengthType, kQuickRace).Set(0);
    // Equal to the real count on purpose, because only then does the text read "REAL (12)"; one
    // step up gives the plain "13 LAPS".
    gPlayerFile.Mode(pf::RaceLaps, kQuickRace).Set(12);
    auto* laps = Place(new O_RaceLength(), 400, 420, 100, 300);
    laps->SetCaption3("LAPS");
    laps->Init();
    laps->OnPageEnter();
    EXPECT_EQ(laps->GetRealLaps(), 12);
    laps->Update();
    EXPECT_EQ(std::string(laps->GetText()), "REAL (12)");
    laps->StepValue(1);
    laps->Update();
    EXPECT_EQ(std::string(laps->GetText()), "13 LAPS");
    gPlayerFile.Mode(pf::RaceLaps, kQuickRace).Set(1);
    laps->Update();
    if (gPlayerFile.Mode(pf::RaceLaps, kQuickRace).Get() == 1)
        EXPECT_EQ(std::string(laps->GetText()), "1 LAP");
    // The database is global, so the nodes are taken out again. The ASSERT above can leave the
    // test early, but only before they are added.
    gGameDatabase.Remove("SeasonRaces");
}

} // namespace
