// The lists of the field: the race grid's rows and columns, its up-to-date test, the
// per-lap detail and the presses, the host's qualifying-order panes, the season summary
// and last year's lists, on slots the cases set up by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/clickbuttons.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// The cases write cars straight into the slots of gDynMan, set session and player options in the
// globals, then refresh a widget and compare its rows as tab-separated text. Slots and options
// have to be in place before Refresh or Update, because the rows are built from them at that
// moment. Some of the state is static and shared by all widgets of a class, such as the class
// filter and the qualifying panes, so a case must not leave it changed for the next one.
class RaceGridTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The panes are static arrays that outlive the widgets, so entries from an earlier case
        // would otherwise show up here.
        Options_SelBoxMPQualOrder::ClearPanes();
    }

    // A computer car in slot id with its driver and race position.
    Slot& Car(int id, const char* driver, int position)
    {
        Slot& slot = gDynMan.GetSlot(id);
        // The controller is what puts a slot in use; a slot with a name and a position but no
        // controller is not listed.
        slot.GetVehicle().SetController(kControllerComputer, false);
        // The limit keeps the copy off the last byte of the name field, which is left for the
        // terminating zero.
        std::strncpy(slot.GetDriver(0).name, driver, SlotDriverRecord::kNameSize - 1);
        slot.GetRaceStatus().position = position;
        return slot;
    }

    Options_SelboxRaceGrid* Grid(int kind, bool select = false)
    {
        // The arguments after the widget are top, bottom, left and right. PointAtRow relies on the
        // top being 100.
        auto* grid = Place(new Options_SelboxRaceGrid(kind, select), 100, 300, 0, 400);
        grid->Init();
        return grid;
    }


    // The cast lets a case name a mode by number; 5 is the one that brings out the multiplayer
    // mark and the loading row.
    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }

    // The cursor on row n of a list whose top is 100.
    void PointAtRow(const Options_ScrollingSelect& list, int n)
    {
        // The point is half a row down, in the middle of the row, so rounding at a row edge cannot
        // pick a neighbour. For n = 1 it lies one and a half row heights below the top.
        screens_->SetCursorPosition(10, 100 + n * list.GetRowHeight() + list.GetRowHeight() / 2);
    }
};

TEST_F(RaceGridTest, EachKindJoinsItsOwnColumns)
{
    Slot& car = Car(0, "Ann", 1);
    car.GetRaceStatus().laps = 4;
    car.SetEntryName("Coupe");
    struct Case {
        int kind;
        const char* row;
    };
    // An empty cell still writes its tab, so later columns keep their place: kind 0 has an empty
    // cell on either side of the 4 laps.
    const Case cases[] = {
        {0, "1\tAnn\t\t4\t\t--:--.---"},
        {1, "1\tAnn\tCoupe\t"},
        {9, "1\tAnn\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Options_SelboxRaceGrid* grid = Grid(c.kind);
        grid->Refresh(nullptr);
        EXPECT_EQ(Rows(*grid), std::vector<std::string>{c.row});
    }
}

// A row writes the columns of its kind's layout alone; each layout still gets every one
// of them, here for a car with points, weight and laps in a race under way.
TEST_F(RaceGridTest, EveryKindShowsItsColumnsOfARaceUnderWay)
{
    Slot& car = Car(0, "Ann", 1);
    RaceStatus& status = car.GetRaceStatus();
    status.laps = 4;
    status.bestLap = 91.25f;
    // Two different point values make it visible which race a column reads: 10 for the first, 6
    // for the second and 16 for the sum.
    status.racePoints[0] = 10;
    status.racePoints[1] = 6;
    car.SetEntryName("Coupe");
    car.SetWeight(1234.0f);
    gGame.SetSessionType(7);
    gGame.SetRacePhase(kPhaseGreen);
    // Rows are indexed by kind. Kinds 4 and 5 show the points of one race, 6 the sum and 7 all
    // three, while 3 and 8 share a layout.
    const char* const rows[10] = {
        "1\tAnn\t\t4\t\t--:--.---",          "1\tAnn\tCoupe\t",
        "1\tAnn\tCoupe\t\t\t\t\t--:--.---", "1\tAnn\t1234kg\t\t\t\t--:--.---",
        "1\tAnn\t\t10 pts",                    "1\tAnn\t\t6 pts",
        "1\tAnn\t16 pts",                       "1\tAnn\t\t10 pts\t6 pts\t16 pts",
        "1\tAnn\t1234kg\t\t\t\t--:--.---",   "1\tAnn\t",
    };
    for (int kind = 0; kind < 10; ++kind) {
        SCOPED_TRACE(kind);
        std::string text, font;
        // FormatRow is called directly, without a refresh, so this checks the text of a single car
        // apart from how the list is filled.
        Grid(kind)->FormatRow(car, 0, &text, &font);
        EXPECT_EQ(text, rows[kind]);
        EXPECT_EQ(font, "");
    }
}

TEST_F(RaceGridTest, OnlyCarsInUseWithAPlaceInTheFieldAreListed)
{
    Car(0, "Ann", 2);
    Car(1, "Bob", 1);
    // Places run from 1 to 104, so position 0 and position 105 mark the two sides of the valid
    // range.
    Car(2, "Zero", 0);
    Car(3, "Far", 105);
    Car(4, "Human", 3);
    ReplayManager::SetSlotHumanDriven(4, true);
    Slot& freed = gDynMan.GetSlot(5);
    std::strcpy(freed.GetDriver(0).name, "Free");
    freed.GetRaceStatus().position = 4;
    Options_SelboxRaceGrid* grid = Grid(9);
    // In this context the human-driven slot is left out and the place column reads TTP, but the
    // order by position stays: Bob, then Ann.
    ReplayManager::SetTimeAttackContext(true);
    grid->Refresh(nullptr);
    EXPECT_EQ(Rows(*grid), (std::vector<std::string>{"TTP\tBob\t", "TTP\tAnn\t"}));
    ReplayManager::SetTimeAttackContext(false);
    grid->Refresh(nullptr);
    EXPECT_EQ(Rows(*grid), (std::vector<std::string>{"1\tBob\t", "2\tAnn\t", "3\tHuman\t"}));
    EXPECT_STREQ(grid->GetRow(0)->GetRowName(), "1");
    // The flag belongs to ReplayManager rather than to the grid, so it is put back for the cases
    // that follow.
    ReplayManager::SetSlotHumanDriven(4, false);
}

// The grid's one pass over the slots finds the same car at every place as a search per
// place: the lowest slot when two cars claim a place, none for a slot out of use or a
// place out of range, places in class under a filter.
TEST_F(RaceGridTest, ThePlacesOfTheFieldAreTheCarsASearchPerPlaceFinds)
{
    // Slots 7 and 2 both claim place 2. The higher slot is set up first to show that the lower
    // number wins, not the first one written.
    Car(7, "Late", 2).SetClassId(3);
    Car(2, "Early", 2).SetClassId(3);
    Car(40, "Lead", 1).SetClassId(4);
    Car(41, "Far", 105).SetClassId(3);
    // This is the far end of both ranges at once: slot 103 at place 104.
    Car(103, "Last", 104).SetClassId(4);
    Slot& freed = gDynMan.GetSlot(9);
    freed.GetRaceStatus().position = 3;
    // Places in class are set apart from overall ones. In class 3, slot 7 is first and slot 2
    // second, the opposite of the choice made without a filter.
    for (const auto& [id, classPosition] : {std::pair{7, 1}, std::pair{2, 2}, std::pair{40, 1}, std::pair{103, 2}})
        gDynMan.GetSlot(id).GetRaceStatus().classPosition = classPosition;
    // Filter 0 takes the whole field, 3 and 4 one class each, and 9 matches no car, so every place
    // has to come back as -1.
    for (const int32_t filter : {0, 3, 4, 9}) {
        SCOPED_TRACE(filter);
        // Places count from 1 and index the array directly, hence the extra element; entry 0 stays
        // -1.
        int32_t places[Options_SelboxRaceGrid::kMaxSlots + 1];
        Options_SelboxRaceGrid::FindPlaces(filter, false, places);
        EXPECT_EQ(places[0], -1);
        for (int place = 1; place <= Options_SelboxRaceGrid::kMaxSlots; ++place)
            EXPECT_EQ(places[place], Options_SelboxRaceGrid::SlotAtPlace(place, filter, false)) << place;
    }
    int32_t places[Options_SelboxRaceGrid::kMaxSlots + 1];
    Options_SelboxRaceGrid::FindPlaces(0, false, places);
    EXPECT_EQ(places[2], 2);
    // The car that claims place 3 has no controller, so the place counts as empty.
    EXPECT_EQ(places[3], -1);
    EXPECT_EQ(places[104], 103);
}

TEST_F(RaceGridTest, TheClassFilterShowsOneClassWithItsPlacesInClass)
{
    Car(0, "Ann", 1).SetClassId(2);
    Slot& bob = Car(1, "Bob", 2);
    bob.SetClassId(3);
    bob.GetRaceStatus().classPosition = 1;
    Options_SelboxRaceGrid* grid = Grid(9);
    // The filter is static and applies to every grid, which is why the case ends by setting it to
    // 0.
    Options_SelboxRaceGrid::classFilter = 3;
    grid->Refresh(nullptr);
    // Bob is second overall but first in class 3, and the row shows the 1.
    EXPECT_EQ(Rows(*grid), std::vector<std::string>{"1\tBob\t"});
    Options_SelboxRaceGrid::classFilter = 7;
    grid->Refresh(nullptr);
    EXPECT_EQ(grid->GetRowCount(), 0);
    Options_SelboxRaceGrid::classFilter = 0;
}

TEST_F(RaceGridTest, ColumnsReadTheUnitsAndTheMultiplayerMark)
{
    Slot& car = Car(0, "Ann", 1);
    car.SetWeight(1500.0f);
    // The kind alone does not mark the driver: the first row below has no asterisk, and it appears
    // once mode 5 is set as well.
    car.SetDriverKind(2);
    Options_SelboxRaceGrid* grid = Grid(3);
    std::string text, font;
    grid->FormatRow(car, 0, &text, &font);
    // Searching from index 2 skips the tab after the place and finds the one after the driver, at
    // index 5. Seven more characters take in that tab and "1500kg", without depending on the
    // columns behind.
    EXPECT_EQ(text.substr(0, text.find('\t', 2) + 7), "1\tAnn\t1500kg");
    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(1));
    SetMode(5);
    grid->FormatRow(car, 0, &text, &font);
    // The factor is 2.2, as 1500 * 2.2 = 3300; a more exact 2.2046 would give about 3307.
    EXPECT_EQ(text.substr(0, 14), "1\t*Ann\t3300lbs");
    car.SetDriverKind(0);
    grid->FormatRow(car, 0, &text, &font);
    EXPECT_EQ(text.substr(0, 6), "1\tAnn\t");
}

TEST_F(RaceGridTest, TheLastColumnIsTheGapOutsideRacesAndTheSpeedInThem)
{
    Slot& leader = Car(0, "Ann", 1);
    leader.GetRaceStatus().bestLap = 90.0f;
    Slot& car = Car(1, "Bob", 2);
    car.GetRaceStatus().bestLap = 91.5f;
    Options_SelboxRaceGrid* grid = Grid(0);
    char text[48];
    gGame.SetSessionType(3);
    grid->FormatGapOrSpeed(car, text, sizeof text);
    // The gap is taken from the best laps: 91.5 - 90.0 = 1.5 seconds behind the leader.
    EXPECT_STREQ(text, "00:01.500");
    // The best lap is still set, so the dashes come from the finish status alone.
    car.GetRaceStatus().finishStatus = RaceStatus::kDisqualified;
    grid->FormatGapOrSpeed(car, text, sizeof text);
    EXPECT_STREQ(text, "--:--.---");

    gGame.SetSessionType(6);
    // Ten laps of 3000 m in 1000 s are 30 m/s, which is 108.00 km/h or 67.11 mph. The smaller
    // figure is padded with a space to the same six characters.
    AIDatabase::SetLapLength(3000.0f);
    car.GetRaceStatus().finishStatus = RaceStatus::kFinished;
    car.GetRaceStatus().laps = 10;
    car.GetRaceStatus().raceTime = 1000.0f;
    gPlayerFile[pf::SpeedUnits].Set(true);
    grid->FormatGapOrSpeed(car, text, sizeof text);
    EXPECT_STREQ(text, "108.00");
    gPlayerFile[pf::SpeedUnits].Set(false);
    grid->FormatGapOrSpeed(car, text, sizeof text);
    EXPECT_STREQ(text, " 67.11");
}

TEST_F(RaceGridTest, LongCellsAreCutToTheirColumnAndTheRowStaysUpToDate)
{
    // The name and the entry name are both longer than a cell, which holds 47 characters.
    Slot& car = Car(0, std::string(63, 'D').c_str(), 1);
    car.SetEntryName(std::string(200, 'E').c_str());
    gPlayerFile[pf::EnduranceEvent].Set(true);
    Options_SelboxRaceGrid* grid = Grid(2);
    std::string text, font;
    grid->FormatRow(car, 0, &text, &font);
    // The prefix is 98 characters long: the place, two cells of 47 and three tabs.
    EXPECT_EQ(text.substr(0, 98), "1\t" + std::string(47, 'D') + "\t" + std::string(47, 'E') + "\t");
    // The bound is strict, so a terminating zero still fits in a row of kRowSize.
    EXPECT_LT(text.size(), size_t(Options_SelboxRaceGrid::kRowSize));
    grid->Refresh(nullptr);
    ASSERT_EQ(grid->GetRowCount(), 1);
    // SelectRow counts rows from 1 but returns an index from 0.
    const int selected = grid->SelectRow(1, false);
    EXPECT_EQ(selected, 0);
    grid->Refresh(nullptr); // the bounded text compares equal: nothing is rebuilt
    // A rebuild would have reset the selection to -1. That would happen on every refresh if the
    // full text were compared with the shortened row.
    EXPECT_EQ(grid->GetSelectedIndex(), 0);
}

TEST_F(RaceGridTest, AnUnchangedGridKeepsItsSelectionAndAChangeRebuildsIt)
{
    Car(0, "Ann", 1);
    Slot& bob = Car(1, "Bob", 2);
    Options_SelboxRaceGrid* grid = Grid(9);
    grid->Refresh(nullptr);
    grid->SelectRow(2, false);
    // The address serves as an identity check: the same pointer after Update means the row was
    // kept, not replaced by an equal one.
    Options_SelectBoxItem* row = grid->GetRow(1);
    grid->Update();
    EXPECT_EQ(grid->GetSelectedIndex(), 1);
    EXPECT_EQ(grid->GetRow(1), row);
    // Both cars move back a place, so place 1 is empty. The grid skips it and starts with 2 rather
    // than leaving a blank row.
    bob.GetRaceStatus().position = 3;
    gDynMan.GetSlot(0).GetRaceStatus().position = 2;
    grid->Update();
    EXPECT_EQ(grid->GetSelectedIndex(), -1);
    EXPECT_EQ(Rows(*grid), (std::vector<std::string>{"2\tAnn\t", "3\tBob\t"}));
}

// Results mode lists a race's field by best lap; an unchanged field keeps its sorted rows
// and selection from frame to frame, and a changed lap time sorts the rebuilt rows again.
TEST_F(RaceGridTest, AResultsListStaysSortedByBestLapAndIsNotRebuiltWhileUnchanged)
{
    gGame.SetSessionType(6);
    // Position order is Ann, Bob, Cid, while the best laps of 92, 90 and 91 seconds give Bob, Cid,
    // Ann, so the two orders cannot be confused.
    Car(0, "Ann", 1).GetRaceStatus().bestLap = 92.0f;
    Car(1, "Bob", 2).GetRaceStatus().bestLap = 90.0f;
    Slot& cid = Car(2, "Cid", 3);
    cid.GetRaceStatus().bestLap = 91.0f;
    Options_SelboxRaceGrid* grid = Grid(8);
    grid->SetResultsList(true);
    grid->Update();
    auto drivers = [&] {
        std::vector<std::string> names;
        // The name follows the first tab; three characters are enough because the drivers here all
        // have three-letter names.
        for (const std::string& row : Rows(*grid))
            names.push_back(row.substr(row.find('\t') + 1, 3));
        return names;
    };
    EXPECT_EQ(drivers(), (std::vector<std::string>{"Bob", "Cid", "Ann"}));
    grid->SelectRow(2, false);
    Options_SelectBoxItem* row = grid->GetRow(1);
    // The sorted rows differ from the field in position order, so a plain comparison of the two
    // would find a change each frame and drop the selection. Several updates show that this does
    // not happen.
    for (int frame = 0; frame < 3; ++frame)
        grid->Update();
    EXPECT_EQ(grid->GetRow(1), row);
    EXPECT_EQ(grid->GetSelectedIndex(), 1);
    EXPECT_EQ(drivers(), (std::vector<std::string>{"Bob", "Cid", "Ann"}));

    // At 89 seconds Cid passes Bob's 90, although no position has changed.
    cid.GetRaceStatus().bestLap = 89.0f;
    grid->Update();
    EXPECT_EQ(drivers(), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
    // Turning the mode off must by itself bring back position order, since no car changes in
    // between.
    grid->SetResultsList(false);
    grid->Update();
    EXPECT_EQ(drivers(), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
}

TEST_F(RaceGridTest, ARightPressOpensTheLapDetailOfTheCar)
{
    Slot& car = Car(0, "Ann", 1);
    RaceStatus& status = car.GetRaceStatus();
    status.laps = 3;
    // The zero for lap 2 stands for a lap without a time, which shows dashes for both the time and
    // the gap.
    status.lapTimes = {92.0f, 0.0f, 90.5f};
    status.lapPositions = {2, 1, 1};
    status.bestLap = 90.5f;
    Options_SelboxRaceGrid* grid = Grid(0);
    // The press acts on the row under the cursor, so the grid has to be filled before it.
    grid->Update();
    PointAtRow(*grid, 0);
    grid->OnRightPress();
    ASSERT_EQ(grid->GetDetailSlot(), 0);
    // The columns are position on that lap, driver, lap number, time and gap to the car's own best
    // lap. Lap 1 gives 92.0 - 90.5 = 1.5. The name appears in the first row alone.
    EXPECT_EQ(Rows(*grid), (std::vector<std::string>{"2\tAnn\t\t1\t1:32.000\t+0:01.500",
                                                     "1\t \t \t2\t--:--.---\t--:--.---",
                                                     "1\t \t \t3\t1:30.500\t+0:00.000"}));
    // The last row is selected, which is the latest lap.
    EXPECT_EQ(grid->GetSelectedIndex(), 2);

    // A position list shorter than the laps ends the rows with it.
    status.lapPositions.resize(2);
    grid->Update();
    EXPECT_EQ(grid->GetRowCount(), 2);

    // Once the car is out of use the detail closes by itself at the next update.
    car.GetVehicle().SetController(kControllerNone, false);
    grid->Update();
    EXPECT_EQ(grid->GetDetailSlot(), -1);
}

TEST_F(RaceGridTest, TheCompactDetailShowsPositionDriverAndLapTime)
{
    Slot& car = Car(0, "Ann", 1);
    car.GetRaceStatus().laps = 1;
    car.GetRaceStatus().lapTimes = {61.25f};
    car.GetRaceStatus().lapPositions = {4};
    car.GetRaceStatus().bestLap = 61.25f;
    // Kind 1 has a shorter detail row, without lap number and gap; 61.25 seconds reads 1:01.250.
    Options_SelboxRaceGrid* grid = Grid(1);
    // The slot is set and the rows are filled by hand, so the case needs no cursor and no press.
    grid->SetDetailSlot(0);
    grid->FillLapDetail();
    EXPECT_EQ(Rows(*grid), std::vector<std::string>{"4\tAnn\t1:01.250"});
}

TEST_F(RaceGridTest, ThePenaltyBoxFollowsThePressedRowAndBadRowNamesAreIgnored)
{
    Car(0, "Ann", 1);
    Car(1, "Bob", 2);
    auto* box = Place(new Options_PenaltySpinBox(), 0, 20, 500, 600);
    // The grid reaches the box through its id, 69, so it has to be registered before the press.
    screens_->gizmosById[69] = box;
    box->SetVisible(false);
    Options_SelboxRaceGrid* grid = Grid(3, true);
    grid->Refresh(nullptr);
    PointAtRow(*grid, 1);
    grid->OnPress();
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(box->GetLeft(), 500);
    // The height follows a fixed step per row, not the list's row height: for row 1 it is the list
    // top of 100 plus one step plus 2.
    EXPECT_EQ(box->GetTop(), 100 + 1 * Options_SelboxRaceGrid::kPenaltyRowStep + 2);
    EXPECT_EQ(grid->GetSelectedIndex(), -1);

    box->SetVisible(false);
    // 104 is one past slot 103, the last one. Both presses must ignore such a name instead of
    // using it as a slot index.
    grid->GetRow(1)->SetRowName("104");
    grid->OnPress();
    EXPECT_FALSE(box->IsVisible());
    grid->OnRightPress();
    EXPECT_EQ(grid->GetDetailSlot(), -1);
}

TEST_F(RaceGridTest, AMultiplayerGridSaysItIsLoadingUntilItsFirstRefresh)
{
    Car(0, "Ann", 1);
    SetMode(5);
    Options_SelboxRaceGrid* grid = Grid(9);
    // In mode 5 entering the page shows a single placeholder row although a car is already in
    // place; the first update replaces it with the field.
    grid->OnPageEnter();
    EXPECT_EQ(Rows(*grid), std::vector<std::string>{"Loading Grid..."});
    grid->Update();
    EXPECT_EQ(Rows(*grid), std::vector<std::string>{"1\tAnn\t"});
}

TEST_F(RaceGridTest, TheCountdownRunsOutOnceAndTheGridKeepsWorking)
{
    Car(0, "Ann", 1);
    Options_SelboxRaceGrid* grid = Grid(9);
    grid->SetCountdown(2);
    grid->Update();
    EXPECT_EQ(grid->GetCountdown(), 1);
    grid->Update(); // the session simulation runs here; no session is set, so it ends at once
    EXPECT_EQ(grid->GetCountdown(), 0);
    // A further update must leave the counter at 0: going below it or running the simulation again
    // would be wrong, and the list has to stay filled.
    grid->Update();
    EXPECT_EQ(grid->GetCountdown(), 0);
    EXPECT_EQ(grid->GetRowCount(), 1);
}

// ---- The qualifying-order panes ----

class QualOrderTest : public RaceGridTest {
protected:
    void SetUp() override
    {
        RaceGridTest::SetUp();
        // The slots have gaps between them, so a row index and a slot number differ: row 1 is slot
        // 2 and row 2 is slot 5.
        Car(0, "Ann", 1);
        Car(2, "Cat", 2);
        Car(5, "Dan", 3);
        // The left pane is number 1 and the right one number 0, which is also the index into the
        // static panes.
        left_ = Place(new Options_SelBoxMPQualOrder(1), 100, 300, 0, 200);
        right_ = Place(new Options_SelBoxMPQualOrder(0), 100, 300, 300, 500);
        for (Options_SelBoxMPQualOrder* pane : {left_, right_}) {
            pane->Init();
            pane->OnPageEnter();
            // After this the left pane holds all three cars and the right one is empty, the state
            // each case below starts from.
            pane->Update();
        }
    }

    static std::vector<int32_t> Pane(int which)
    {
        // Count gives the used length, so the copy leaves out the unused tail of the array.
        return {Options_SelBoxMPQualOrder::panes[which],
                Options_SelBoxMPQualOrder::panes[which] + Options_SelBoxMPQualOrder::Count(which)};
    }

    Options_SelBoxMPQualOrder* left_ = nullptr;
    Options_SelBoxMPQualOrder* right_ = nullptr;
};

TEST_F(QualOrderTest, TheLeftPaneListsTheCarsInSlotOrderAndADoubleClickMovesOne)
{
    EXPECT_EQ(Rows(*left_), (std::vector<std::string>{"Ann", "Cat", "Dan"}));
    PointAtRow(*left_, 1);
    left_->OnDoubleClick();
    // The panes hold slot numbers, not names: row 1 was Cat in slot 2, which leaves 0 and 5.
    EXPECT_EQ(Pane(1), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(Pane(0), (std::vector<int32_t>{2}));
    // The double click changes the shared arrays at once, but the other pane builds its rows in
    // its own update.
    right_->Update();
    EXPECT_EQ(Rows(*right_), std::vector<std::string>{"Cat"});
}

TEST_F(QualOrderTest, ADropAppendsBelowTheLastRowAndInsertsOnARow)
{
    auto dragFirstLeftTo = [&](int y) {
        PointAtRow(*left_, 0);
        // The drag takes its row from the cursor position, so it must start before the cursor
        // moves across to the right pane.
        left_->OnDragStart();
        screens_->SetCursorPosition(310, y);
        EXPECT_TRUE(right_->AcceptDrop(Options_SelBoxMPQualOrder::kDragName, nullptr, 0));
        // Both panes are updated so that the next drag finds the following car in row 0; the three
        // calls move Ann, Cat and Dan in turn.
        left_->Update();
        right_->Update();
    };
    dragFirstLeftTo(290); // Ann, onto the empty pane
    // This is the middle of the first row, where a drop inserts before that row. At 290, near the
    // bottom edge, there is no row and the drop appends.
    const int firstRow = 100 + right_->GetRowHeight() / 2;
    dragFirstLeftTo(firstRow); // Cat, on Ann's row: before her
    EXPECT_EQ(Pane(0), (std::vector<int32_t>{2, 0}));
    dragFirstLeftTo(290); // Dan, below the last row
    EXPECT_EQ(Pane(0), (std::vector<int32_t>{2, 0, 5}));
    EXPECT_EQ(Pane(1), std::vector<int32_t>{});
    EXPECT_EQ(Rows(*right_), (std::vector<std::string>{"Cat", "Ann", "Dan"}));
    // A pane tells its own drags by their name and refuses others.
    EXPECT_FALSE(right_->CanAcceptDrop("Other Object"));
}

TEST_F(QualOrderTest, AFullPaneDropsTheEntryThatFallsOffItsEnd)
{
    // Writing the array directly with 0 to 103 gives every entry a different value, so a shift by
    // one can be seen at the end.
    for (int i = 0; i < Options_SelBoxMPQualOrder::kPaneSize; ++i)
        Options_SelBoxMPQualOrder::panes[0][i] = i;
    EXPECT_EQ(Options_SelBoxMPQualOrder::Count(0), 104);
    Options_SelBoxMPQualOrder::InsertAt(0, 0, 7);
    EXPECT_EQ(Options_SelBoxMPQualOrder::Count(0), 104);
    EXPECT_EQ(Options_SelBoxMPQualOrder::panes[0][0], 7);
    // Putting 7 in front moves everything back one place: 102 goes from index 102 to 103, and the
    // old last entry, 103, is lost while the count stays 104.
    EXPECT_EQ(Options_SelBoxMPQualOrder::panes[0][103], 102);
    // RemoveAt returns the entry it takes out, which lets a caller move it to another pane.
    EXPECT_EQ(Options_SelBoxMPQualOrder::RemoveAt(0, 103), 102);
    EXPECT_EQ(Options_SelBoxMPQualOrder::Count(0), 103);
}

TEST_F(QualOrderTest, AnEntryWithoutADriverNameGoesAtTheNextUpdate)
{
    gDynMan.GetSlot(2).GetDriver(0).name[0] = '\0';
    // Slot 7 is in use but has no driver name, so it triggers the check without being added to the
    // pane itself.
    gDynMan.GetSlot(7).GetVehicle().SetController(kControllerComputer, false); // the count changes
    left_->Update();
    EXPECT_EQ(Pane(1), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(Rows(*left_), (std::vector<std::string>{"Ann", "Dan"}));
}

// ---- The season summary and last year's lists ----

TEST_F(RaceGridTest, TheSeasonSummaryWithoutASeasonShowsItsFallbackRows)
{
    auto* summary = Place(new Options_SelBoxChampPlayerSeasonSummary(), 100, 300, 0, 400);
    summary->Init();
    summary->Update();
    // The four empty rows keep their places, so "Next Race" stays in the seventh row even when
    // there is nothing to tell.
    EXPECT_EQ(Rows(*summary), (std::vector<std::string>{"\tDriver Position:\t-", "\tTeam Position:\t-", "", "", "", "",
                                                        "Next Race:\t-"}));
}

TEST_F(RaceGridTest, LastYearsListPairsDriversWithTimesOnlyWhenTheCountsAgree)
{
    // The last argument of AddNode is the parent. The tree runs from R1 through PrevYear and Grid
    // to the two lists, and FillFrom is given the R1 node.
    ConfigNode* race = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    ConfigNode* entry = gGameDatabase.AddNode("R1", "", nullptr, race);
    ConfigNode* previous = gGameDatabase.AddNode("PrevYear", "", nullptr, entry);
    ConfigNode* grid = gGameDatabase.AddNode("Grid", "", nullptr, previous);
    ConfigNode* drivers = gGameDatabase.AddNode("Drivers", "", nullptr, grid);
    ConfigNode* times = gGameDatabase.AddNode("Times", "", nullptr, grid);
    gGameDatabase.AddNode("D", "Ann", nullptr, drivers);
    gGameDatabase.AddNode("D", "Bob", nullptr, drivers);
    gGameDatabase.AddNode("T", "1:30.0", nullptr, times);
    auto* list = Place(new Options_LastYearGridPos(), 100, 300, 0, 400);
    list->Init();
    list->FillFrom(entry);
    // Two drivers and one time give no rows at all, not one complete pair, since a time could
    // otherwise stand beside the wrong driver.
    EXPECT_EQ(list->GetRowCount(), 0);
    // With two of each, drivers and times are paired in the order they were added.
    gGameDatabase.AddNode("T", "1:31.0", nullptr, times);
    list->FillFrom(entry);
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Ann\t1:30.0", "Bob\t1:31.0"}));
}

} // namespace

// ---- The championship choice and the finish button ----

namespace {
using namespace tarn;

class ChampionshipListTest : public RaceGridTest {};

TEST_F(ChampionshipListTest, ListsTheEventsByGameNameAndSelectsTheLoadedOne)
{
    WriteContentFile("GameData/24H_A.GDB", "Game Name = Alpha 24\n");
    // This file has no game name, so the list falls back to its file name. Season.GDB does not
    // appear, and the official cup is shown by the other list.
    WriteContentFile("GameData/24H_B.GDB", "Other = 1\n");
    WriteContentFile("GameData/Season.GDB", "Game Name = Season\n");
    WriteContentFile("GameData/Championships/Official/Cup.GDB", "Game Name = Cup\n");
    // The loaded event is recognised by comparing this name in the global database with the names
    // of the files, so it is set before the page is entered.
    gGameDatabase.AddNode("Game Name", "Alpha 24", nullptr, nullptr);
    auto* list = Place(new Options_SelBoxChampionship(73), 100, 300, 0, 400);
    list->Init();
    list->OnPageEnter();
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Alpha 24", "24H_B.GDB"}));
    EXPECT_EQ(list->GetSelectedIndex(), 0);
    EXPECT_EQ(list->GetCurrentEntry(), "24H_A.GDB");

    // The mode is changed before the official list is entered, as that list belongs to the
    // championship mode.
    gPlayerFile.SelectGameMode(kModeChampionship);
    auto* official = Place(new Options_SelBoxChampionship(Options_SelBoxChampionship::kOfficialList), 100, 300, 0, 400);
    official->Init();
    official->OnPageEnter();
    EXPECT_EQ(Rows(*official), std::vector<std::string>{"Cup"});
    // The database still says Alpha 24, which is not in this list, and the first row is selected
    // instead.
    EXPECT_EQ(official->GetSelectedIndex(), 0);
    // The folder and file name are joined without a separator, so the configured folder must end
    // with one.
    EXPECT_EQ(official->GetPaths(), std::vector<std::string>{std::string(gConfig.championshipOfficialDir) + "Cup.GDB"});
}

TEST_F(RaceGridTest, TheFinishButtonSimulatesOncePerPageVisit)
{
    Car(0, "Ann", 1);
    auto* grid = Place(new Options_SelboxRaceGrid(0, false), 100, 300, 0, 400);
    // The button finds the grid through id 24 and refreshes it, so the row count tells whether a
    // release did its work.
    screens_->gizmosById[24] = grid;
    auto* button = Place(new Options_RaceFinishedButton(1), 400, 420, 0, 100);
    button->OnPageEnter();
    EXPECT_EQ(button->OnReleaseHook(), 0);
    EXPECT_TRUE(button->IsStarted());
    EXPECT_TRUE(button->IsDisabled());
    EXPECT_EQ(grid->GetRowCount(), 1); // refreshed before the simulation
    // The button is enabled again by hand so that the started flag alone has to stop the second
    // release. The cleared rows would come back if it did not.
    button->SetDisabled(false);
    grid->ClearRows();
    button->OnReleaseHook();
    EXPECT_EQ(grid->GetRowCount(), 0); // not a second time
    // Entering the page resets the flag, which allows one more run on the new visit.
    button->OnPageEnter();
    EXPECT_FALSE(button->IsStarted());

    // Built with 0, the button does not start anything on release.
    auto* plain = Place(new Options_RaceFinishedButton(0), 450, 470, 0, 100);
    plain->OnPageEnter();
    plain->OnReleaseHook();
    EXPECT_FALSE(plain->IsStarted());
}

} // namespace
