// The class page: the class and model lists that narrow the car filter, the class grid
// with its buttons, and the shortcut event to the multiplayer car page, over a class tree
// read from the game database and a few cars in the test's content folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/classgrid.h"
#include "App/Source/Menu/multiselect.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "WidgetTestSupport.h"

using namespace tarn;

namespace {

// A class of the database: its name, display text, parent (null for a root) and weight.
struct ClassLine {
    const char* name;
    // The parent has to stand earlier in the list than its child, because Tree looks it up only
    // among the nodes made so far. A parent that is not found there leaves the class at the top
    // level.
    const char* parent;
    // Written to the database as sortingWeight. The grid puts the heavier class first, as the
    // sorting test below expects.
    int weight;
};
// A car: its class, model and make.
struct CarLine {
    const char* classes;
    const char* model;
    // The click test compares makes that differ only in case, so the text is written to the car
    // file exactly as given.
    const char* make;
};

// Base of the list tests and the grid tests. Tree has to run before a list or grid enters its
// page, because the classes and cars come from global managers that Tree fills and not from the
// widgets themselves.
class ClassPageTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The player file and the host flag are global and tests below change them, so each test
        // starts from a quick race without a filter and without the host role.
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
        gPlayerFile[pf::USEFILTER].Set(false);
        NetComm::SetMenuHostFlag(false);
    }

    // The class tree: every class with its ID, display text "<name> shown" and weight,
    // and the cars filed under them.
    void Tree(const std::vector<ClassLine>& classes, const std::vector<CarLine>& cars)
    {
        ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
        std::vector<std::pair<std::string, ConfigNode*>> made;
        int id = 1;
        for (const ClassLine& line : classes) {
            ConfigNode* parent = top;
            // The loop compares the parent name with the nodes already made, so GTA1 under GTA
            // works only because GTA was added before it. With a null parent nothing matches and
            // the node stays under SpecialClassesNew.
            for (const auto& [name, node] : made)
                if (line.parent && name == line.parent)
                    parent = node;
            ConfigNode* node = gGameDatabase.AddNode(line.name, (std::string(line.name) + " shown").c_str(), "test", parent);
            // IDs count up from 1 in the order of the list, so no two classes of one tree share an
            // ID.
            gGameDatabase.AddNode("ID", std::to_string(id++).c_str(), "test", node);
            gGameDatabase.AddNode("sortingWeight", std::to_string(line.weight).c_str(), "test", node);
            made.emplace_back(line.name, node);
        }
        // The running number serves as file name, car number and ModelID at once, which keeps cars
        // of the same class and make distinct. The second car, for instance, is C2.car with Number
        // 2 and ModelID 2.
        int number = 1;
        for (const CarLine& car : cars) {
            WriteContentFile("GameData/Teams/T/C" + std::to_string(number) + ".car",
                             "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + car.classes + "\"\nModel=\"" +
                                 car.model + "\"\nMake=\"" + car.make + "\"\nModelID=" + std::to_string(number) +
                                 "\n");
            ++number;
        }
        SetPlatformFileSystemActive(1);
        // The car files must be written before this load, and the cars are loaded before the class
        // manager. A fatal failure here leaves only Tree and not the calling test, which is why
        // the cell test wraps its call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), static_cast<int>(cars.size()));
        ASSERT_EQ(CarClassManager::Load(), 0);
    }

    std::string Page() const { return screens_->GetCurrentPageName(); }
    void AddPages(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            tarn::test::AddPage(*screens_, layer_, name);
    }

    // Flattens a selection into one string per entry, so that a single comparison covers classes,
    // cars and their order. GTA with two chosen cars reads "GTA:A-Car:A-Car3", and an entry
    // without cars is just the class name.
    static std::vector<std::string> Entries(const CarSelection& selection)
    {
        std::vector<std::string> names;
        for (int i = 0; i < selection.CountEntries(); ++i) {
            const CarSelectionClass* entry = selection.GetEntryAt(i);
            std::string text = entry->GetClassName();
            for (const std::string& model : entry->GetVehicles())
                text += ":" + model;
            names.push_back(text);
        }
        return names;
    }
};

// ---- The class and model lists ----

class MultiSelectTest : public ClassPageTest {
protected:
    // SER (S-Car) > GTA (A-Car, A-Car2, A-Car3) > GTA1 (A1-Car); SER > GTB (B-Car); OTH
    // (O-Car); EMP without cars.
    void SetUp() override
    {
        // The base set-up comes first because Tree writes into the content folder and database
        // that the base fixture prepares, and the lists are made last, when classes and cars are
        // loaded.
        ClassPageTest::SetUp();
        Tree({{"SER", nullptr, 0}, {"GTA", "SER", 0}, {"GTA1", "GTA", 0}, {"GTB", "SER", 0}, {"OTH", nullptr, 0},
              {"EMP", nullptr, 0}},
             {{"SER", "S-Car", "M"}, {"GTA", "A-Car", "M"}, {"GTA", "A-Car2", "M"}, {"GTA", "A-Car3", "M"},
              {"GTA1", "A1-Car", "M"}, {"GTB", "B-Car", "M"}, {"OTH", "O-Car", "M"}});
        // The numbers are top, bottom, left and right. The two lists stand side by side without
        // overlapping, so a cursor position belongs to one of them only.
        classes_ = Place(new Options_MultiClassSelect(), 100, 400, 100, 400);
        models_ = Place(new Options_MultiModelSelect(), 100, 400, 500, 800);
        // The caption holds the left offsets of the four columns "+", "-", mark and name. Click
        // aims five units past each of them, so a change here needs the same change in kColumnX.
        classes_->SetCaption2("0 20 40 60");
        models_->SetCaption2("0 20 40 60");
        classes_->Init();
        models_->Init();
    }

    // The mark of each row, by row name.
    static std::vector<std::string> Marks(Options_ScrollingSelect* list)
    {
        std::vector<std::string> marks;
        // A row's text looks like "+\t-\t$\tGTA shown", so index 4 is the mark: two signs and two
        // tabs come before it. "$" means that the row is wholly chosen, "%" partly and "#" not at
        // all.
        for (int i = 0; i < list->GetRowCount(); ++i)
            marks.push_back(std::string(list->GetRow(i)->GetRowName()) + " " + list->GetRowText(i)[4]);
        return marks;
    }

    // A click into column c (0 "+", 1 "-", 3 the name) of row r of the list.
    void Click(Options_MultiScrollingSelect* list, int row, int column, bool right = false)
    {
        static const int kColumnX[] = {5, 25, 45, 65};
        // The press takes no position of its own, so the cursor is moved first. The height is the
        // middle of the row: row 2 of a list with rows 20 high is hit 50 below the top. This
        // counts from the list's first row, so the list must not be scrolled.
        screens_->SetCursorPosition(list->GetLeft() + kColumnX[column],
                                    list->GetTop() + row * list->GetRowHeight() + list->GetRowHeight() / 2);
        if (right)
            list->OnRightPress();
        else
            list->OnPress();
    }

    // Rows are found by name because classes without cars get no row, so a row number can differ
    // from the position in the tree. An unknown name is recorded as a failure, but the test runs
    // on with -1.
    int RowOf(Options_ScrollingSelect* list, const char* name)
    {
        for (int i = 0; i < list->GetRowCount(); ++i)
            if (std::string(list->GetRow(i)->GetRowName()) == name)
                return i;
        ADD_FAILURE() << name;
        return -1;
    }

    // The current filter becomes the user filter with these entries.
    CarSelection& UserFilter(const std::vector<std::pair<const char*, std::vector<const char*>>>& entries)
    {
        auto* filter = new CarSelection();
        filter->SetName("Mine");
        for (const auto& [name, models] : entries) {
            // The entry is added even when no models follow. The removal test relies on this to
            // have SER and GTA in the filter as mere ancestors, without a car of their own.
            filter->AddEntry(name, true);
            for (const char* model : models)
                filter->AddVehicle(model, name);
        }
        // The three steps belong together: the filter is registered, made the active one, and the
        // player setting is switched on. With the setting off, entering the page would select
        // everything in the current filter instead.
        EXPECT_TRUE(CarClassManager::AddUserFilter(filter));
        CarClassManager::SetActiveFilter(filter);
        gPlayerFile[pf::USEFILTER].Set(true);
        return *filter;
    }

    // Both are null until SetUp has placed them. The model list shows the cars of the class last
    // clicked in the class list, so the tests use them as a pair.
    Options_MultiClassSelect* classes_ = nullptr;
    Options_MultiModelSelect* models_ = nullptr;
};

TEST_F(MultiSelectTest, WithoutTheFilterBothListsHideAndThePageSelectsEverything)
{
    // The filter is emptied first, so that the full selection checked below can only come from
    // entering the page.
    CarClassManager::GetCurrentFilter().Clear();
    classes_->OnPageEnter();
    classes_->Update();
    models_->Update();
    EXPECT_FALSE(classes_->IsVisible());
    EXPECT_FALSE(models_->IsVisible());
    EXPECT_EQ(CarClassManager::GetActiveFilter(), &CarClassManager::GetCurrentFilter());
    // Entries come in tree order with a parent ahead of its sub-classes, and each entry holds only
    // the cars filed directly under it. EMP is listed although it has none.
    EXPECT_EQ(Entries(CarClassManager::GetCurrentFilter()),
              (std::vector<std::string>{"SER:S-Car", "GTA:A-Car:A-Car2:A-Car3", "GTA1:A1-Car", "GTB:B-Car", "OTH:O-Car",
                                        "EMP"}));
    // EMP has no cars and so no row; the rows show the display texts, all chosen.
    EXPECT_EQ(Marks(classes_), (std::vector<std::string>{"SER $", "GTA $", "GTA1 $", "GTB $", "OTH $"}));
    EXPECT_EQ(std::string(classes_->GetRowText(1)), "+\t-\t$\tGTA shown");
    // The model list starts on the first root class.
    EXPECT_EQ(Marks(models_), (std::vector<std::string>{"S-Car $"}));

    // The setting alone brings the lists back at their next update, without entering the page
    // again.
    gPlayerFile[pf::USEFILTER].Set(true);
    classes_->Update();
    models_->Update();
    EXPECT_TRUE(classes_->IsVisible());
    EXPECT_TRUE(models_->IsVisible());
}

TEST_F(MultiSelectTest, MarksShowWholePartAndOutsideTheFilter)
{
    // GTA has two of its three cars here and so gets "%". A mark counts only the class's own cars:
    // SER shows "$" with its single car chosen, although its sub-class GTB is outside the filter.
    CarSelection& filter = UserFilter({{"SER", {"S-Car"}}, {"GTA", {"A-Car", "A-Car3"}}, {"OTH", {"O-Car"}}});
    classes_->OnPageEnter();
    EXPECT_EQ(Marks(classes_), (std::vector<std::string>{"SER $", "GTA %", "GTA1 #", "GTB #", "OTH $"}));
    // A partly chosen class counts as marked. Only a row with "#" does not.
    EXPECT_TRUE(classes_->IsMarked(1));
    EXPECT_FALSE(classes_->IsMarked(2));
    // The filter is changed directly and not through a click, so the list has to be told to work
    // out its marks again. With the third car GTA goes from "%" to "$".
    filter.AddVehicle("A-Car2", "GTA");
    classes_->RefreshMarks();
    EXPECT_EQ(Marks(classes_)[1], "GTA $");

    // Clicking the name makes GTA the shown class, which fills the model list with its cars.
    Click(classes_, RowOf(classes_, "GTA"), 3);
    EXPECT_EQ(Marks(models_), (std::vector<std::string>{"A-Car $", "A-Car2 $", "A-Car3 $"}));
}

TEST_F(MultiSelectTest, RemovingNeverTakesTheLastBranchAndPrunesEmptiedAncestors)
{
    CarSelection& filter = UserFilter({{"SER", {}}, {"GTA", {}}, {"GTA1", {"A1-Car"}}});
    classes_->OnPageEnter();
    // GTA1 with its two ancestors is all the filter has: "-" leaves it.
    Click(classes_, RowOf(classes_, "GTA1"), 1);
    EXPECT_EQ(Entries(filter), (std::vector<std::string>{"SER", "GTA", "GTA1:A1-Car"}));
    // The click above landed in the "-" column, yet it also made GTA1 the shown class, so row 0 of
    // the model list is A1-Car. Removing the car is refused for the same reason as removing the
    // class.
    Click(models_, 0, 1);
    EXPECT_EQ(Entries(filter), (std::vector<std::string>{"SER", "GTA", "GTA1:A1-Car"}));

    // With another branch, "-" on GTA1's only chosen car takes GTA1 and then GTA and SER,
    // which are left without chosen sub-classes.
    filter.AddVehicle("O-Car", "OTH");
    Click(models_, 0, 1);
    // Taking the last car empties GTA1, which goes. GTA then has no chosen sub-class and no car,
    // so it goes too, and after it SER. Only the new branch is left.
    EXPECT_EQ(Entries(filter), (std::vector<std::string>{"OTH:O-Car"}));
    // The model list keeps showing GTA1 after the class has left the filter. The next click needs
    // this to bring the car back.
    EXPECT_EQ(Marks(models_), (std::vector<std::string>{"A1-Car #"}));
    EXPECT_EQ(Marks(classes_)[RowOf(classes_, "GTA1")], "GTA1 #");

    // "+" on the car brings it back with its class's ancestors.
    Click(models_, 0, 0);
    // Missing ancestors are appended from the nearest upwards, GTA before SER, and the class with
    // the car comes after them. The order of entries is therefore not the order of the tree.
    EXPECT_EQ(Entries(filter), (std::vector<std::string>{"OTH:O-Car", "GTA", "SER", "GTA1:A1-Car"}));
    EXPECT_EQ(Marks(classes_)[RowOf(classes_, "GTA1")], "GTA1 $");

    // "-" on one of several chosen cars takes only that car.
    Click(classes_, RowOf(classes_, "GTA"), 0);
    // "+" on a class chooses all of its own cars. GTA was already an entry, so it is filled in
    // place and stays at index 1.
    EXPECT_EQ(Entries(filter)[1], "GTA:A-Car:A-Car2:A-Car3");
    // The click on GTA made it the shown class, so row 1 of the model list is now A-Car2. Two of
    // three cars remain, which gives the "%" checked below.
    Click(models_, 1, 1);
    EXPECT_EQ(Entries(filter)[1], "GTA:A-Car:A-Car3");
    EXPECT_EQ(Marks(classes_)[RowOf(classes_, "GTA")], "GTA %");
}

TEST_F(MultiSelectTest, TheNameColumnOnlyChoosesTheShownClassAndARightClickActsAsALeftOne)
{
    CarSelection& filter = UserFilter({{"SER", {"S-Car"}}, {"OTH", {"O-Car"}}});
    classes_->OnPageEnter();
    // A copy of the entries is compared after the click, because filter refers to the live object
    // that a click would change.
    const std::vector<std::string> before = Entries(filter);
    Click(classes_, RowOf(classes_, "OTH"), 3);
    EXPECT_EQ(Entries(filter), before);
    EXPECT_EQ(classes_->GetCurrentIndex(), RowOf(classes_, "OTH"));
    EXPECT_EQ(Marks(models_), (std::vector<std::string>{"O-Car $"}));
    // The cell clicks toggle no row mark of their own: the marks follow the filter.
    EXPECT_TRUE(classes_->IsMarked(RowOf(classes_, "OTH")));

    // The right click goes into the "+" column. GTB is appended with its car, while its parent SER
    // is already in the filter and is not added a second time.
    Click(classes_, RowOf(classes_, "GTB"), 0, true);
    EXPECT_EQ(Entries(filter), (std::vector<std::string>{"SER:S-Car", "OTH:O-Car", "GTB:B-Car"}));
    EXPECT_EQ(Marks(models_), (std::vector<std::string>{"B-Car $"}));
}

TEST_F(MultiSelectTest, ColumnsComeFromTheOffsetsOfCaptionTwo)
{
    const int left = classes_->GetLeft();
    // A column begins just past its offset: 25 lies beyond 20 but not beyond 40 and gives column
    // 1, 61 lies beyond 60 and gives 3, and the left edge itself is not beyond 0 and gives none.
    EXPECT_EQ(classes_->ColumnAt(left + 25), 1);
    EXPECT_EQ(classes_->ColumnAt(left), -1);
    EXPECT_EQ(classes_->ColumnAt(left + 61), 3);
    // Only the first 14 offsets count; a caption without numbers has no columns.
    std::string many;
    // Twenty offsets from 0 to 190 are written, and the position 1000 lies past them all. Without
    // the limit the answer would be 19, but with 14 columns kept it is 13.
    for (int i = 0; i < 20; ++i)
        many += std::to_string(i * 10) + " ";
    classes_->SetCaption2(many.c_str());
    EXPECT_EQ(classes_->ColumnAt(left + 1000), 13);
    classes_->SetCaption2("wide");
    EXPECT_EQ(classes_->ColumnAt(left + 1000), -1);
}

TEST_F(MultiSelectTest, RowsReachTheListsRightEdgeAndALogoRowTakesNoBand)
{
    classes_->OnPageEnter();
    classes_->AddRow("<LOGO>Series.tga", nullptr, nullptr, "LOGO", true);
    classes_->Draw();
    const int pitch = classes_->GetRowHeight();
    // The text is centred in the height of its row: with rows 20 high and text 14 high, a row
    // would start 3 below its band.
    const int offset = (pitch - classes_->GetTextHeight()) / 2;
    // The logo row comes first and is drawn over by the first class row.
    for (int i = 1; i < classes_->GetRowCount(); ++i) {
        const Options_SelectBoxItem* row = classes_->GetRow(i);
        // The logo row takes no height, so row i stands in band i - 1 and the first class row
        // begins at the top of the list.
        EXPECT_EQ(row->GetTop(), classes_->GetTop() + (i - 1) * pitch + offset) << i;
        EXPECT_EQ(row->GetLeft(), classes_->GetLeft());
        EXPECT_EQ(row->GetRight(), classes_->GetRight());
    }
}

TEST_F(MultiSelectTest, MarksStopAtTheMinimumAndMinusOneStandsForEveryRow)
{
    classes_->OnPageEnter();
    classes_->SetMarked(-1, false);
    EXPECT_EQ(classes_->CountMarked(), 0);
    classes_->SetMarked(-1, true);
    EXPECT_EQ(classes_->CountMarked(), classes_->GetRowCount());
    // Clearing every row stops as soon as two marks are left, so a list can be kept from becoming
    // empty.
    classes_->SetMinimumMarked(2);
    classes_->SetMarked(-1, false);
    EXPECT_EQ(classes_->CountMarked(), 2);
    // The minimum is lifted again, since otherwise the next call could not clear the list.
    // ToggleMark returns the new state of the row: true when it sets the mark and false when it
    // takes it away.
    classes_->SetMinimumMarked(0);
    classes_->SetMarked(-1, false);
    EXPECT_TRUE(classes_->ToggleMark(0));
    EXPECT_TRUE(classes_->IsMarked(0));
    EXPECT_FALSE(classes_->ToggleMark(0));
    EXPECT_EQ(classes_->CountMarked(), 0);
}

// ---- The class grid ----

class ClassGridTest : public ClassPageTest {
protected:
    void SetUp() override
    {
        ClassPageTest::SetUp();
        // The car and driver pages exist in three sets: the plain ones for single player, MP_ for
        // the host and MPJOIN_ for a joining player. The last two are further class pages that a
        // button's third caption can lead to.
        AddPages({"PAGE_SELECT_CLASS", "PAGE_SELECT_CAR_PYLOX", "PAGE_SELECT_DRIVER_PYLOX", "MP_PAGE_SELECT_CAR_PYLOX",
                  "MP_PAGE_SELECT_DRIVER_PYLOX", "MPJOIN_PAGE_SELECT_CAR_PYLOX", "MPJOIN_PAGE_SELECT_DRIVER_PYLOX",
                  "PAGE_SELECT_CLASS_VEX", "PAGE_SELECT_CLASS_Branvold"});
    }

    // Only the width varies, because the grid derives its cell sizes from it. The left edge is at
    // 50 and not 0, so a layout that ignored the grid's position would show up in Layout.
    O_ClassGrid* Grid(int width)
    {
        auto* grid = Place(new O_ClassGrid(), 100, 700, 50, 50 + width);
        grid->SetName("CLASSGRID");
        return grid;
    }

    // The visible buttons' class names in grid order with their rectangles relative to
    // the grid's top left corner.
    static std::vector<std::tuple<std::string, int, int, int, int>> Layout(const O_ClassGrid* grid)
    {
        // Hidden buttons are left out, because the grid keeps its buttons and merely hides those
        // outside the open level. The four numbers are left, top, width and height, in that order.
        std::vector<std::tuple<std::string, int, int, int, int>> shown;
        for (const Options_SelectClassButton* button : grid->GetButtons())
            if (button->IsVisible())
                shown.emplace_back(O_ClassGrid::ClassOfButtonName(button->GetName()),
                                   button->GetLeft() - grid->GetLeft(), button->GetTop() - grid->GetTop(),
                                   button->GetRight() - button->GetLeft(), button->GetBottom() - button->GetTop());
        return shown;
    }
};

TEST_F(ClassGridTest, CellsFollowTheNumberOfButtonsAndTheGridWidth)
{
    struct Case {
        int classes;
        int width;
        int columns;
        int cellWidth;
        int cellHeight;
        int buttonWidth;
        int buttonHeight;
    };
    // One button still gets two columns: 900 / 2 is 450 wide, and 450 * 23 / 40 is 258.75, cut to
    // 258. Four buttons take three columns of 300 by 172, nine take four of 220 by 126. A button
    // is 10 narrower and 6 lower than its cell.
    const Case cases[] = {{1, 900, 2, 450, 258, 440, 252},
                          {4, 900, 3, 300, 172, 290, 166},
                          {9, 880, 4, 220, 126, 210, 120},
                          // 200 / (40/23 in single precision) lies just below 115.
                          {1, 400, 2, 200, 114, 190, 108}};
    for (const Case& c : cases) {
        // The cases share one test and the tree is global, so both the class manager and the
        // database are emptied. Otherwise the classes of the previous case would add buttons to
        // this one.
        CarClassManager::Reset();
        gGameDatabase.Clear();
        std::vector<ClassLine> lines;
        static const char* kNames[] = {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9"};
        for (int i = 0; i < c.classes; ++i)
            lines.push_back({kNames[i], nullptr, 0});
        ASSERT_NO_FATAL_FAILURE(Tree(lines, {}));
        O_ClassGrid* grid = Grid(c.width);
        grid->OnPageEnter();
        const auto shown = Layout(grid);
        ASSERT_EQ(static_cast<int>(shown.size()), c.classes);
        for (int i = 0; i < c.classes; ++i) {
            // Buttons fill the grid row by row. With four buttons in three columns, the one with
            // index 3 starts the second row at x 0 and y 172.
            const auto& [name, x, y, w, h] = shown[static_cast<size_t>(i)];
            EXPECT_EQ(x, (i % c.columns) * c.cellWidth) << c.classes << " " << name;
            EXPECT_EQ(y, (i / c.columns) * c.cellHeight) << c.classes << " " << name;
            EXPECT_EQ(w, c.buttonWidth) << c.classes;
            EXPECT_EQ(h, c.buttonHeight) << c.classes;
            EXPECT_EQ(grid->GetButtons()[static_cast<size_t>(i)]->GetGridIndex(), i);
        }
    }
}

TEST_F(ClassGridTest, ButtonsAreMadeOncePerClassAndSortedByWeight)
{
    // The classes are listed in an order that differs from their weights, so the result 50, 10, 5,
    // 1 can only come from sorting. S1 stands among the root classes because its parent gets no
    // button.
    Tree({{"LOW", nullptr, 1}, {"QRLS_2031", nullptr, 50}, {"MID", nullptr, 10}, {"SER", nullptr, 99}, {"S1", "SER", 5}},
         {});
    O_ClassGrid* grid = Grid(900);
    grid->OnPageEnter();
    // Entering a second time must find the buttons already there. If it made them again, each name
    // would appear twice below.
    grid->OnPageEnter();
    std::vector<std::string> names;
    for (const auto& [name, x, y, w, h] : Layout(grid))
        names.push_back(name);
    // SER has a sub-class and so no button of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"QRLS_2031", "MID", "S1", "LOW"}));
    // The name is given in lower case on purpose, as buttons are found without regard to case.
    const Options_SelectClassButton* qrls = grid->FindButton("classgrid_button_class_qrls_2031");
    ASSERT_NE(qrls, nullptr);
    EXPECT_EQ(std::string(qrls->GetCaption2().GetText()), "QRLS_2031");
    EXPECT_EQ(std::string(qrls->GetCaption3().GetText()), "1");
    ASSERT_NE(qrls->GetAttributeSet(), nullptr);
    EXPECT_EQ(qrls->GetAttributeSet(), screens_->GetAttributeSets().Find("Button_SelectClassQRLS"));
    EXPECT_EQ(std::string(qrls->GetAttributeSet()->font1.CStr()), "FT_MAIN_MENU_NORMAL");
    EXPECT_EQ(qrls->GetGrid(), grid);
    // The helpers need no grid and no tree: the class named here is not in the database. A button
    // name that is only the prefix, or lacks it, gives an empty class name.
    EXPECT_EQ(std::string(O_ClassGrid::ShortCode("branvold_260")), "BVR260");
    EXPECT_EQ(O_ClassGrid::ClassOfButtonName("CLASSGRID_BUTTON_CLASS_"), "");
    EXPECT_EQ(O_ClassGrid::ClassOfButtonName("OTHER"), "");
}

TEST_F(ClassGridTest, ASharedAttributeSetKeepsFiveFramesOfEachKind)
{
    // Three kinds in three states make nine pictures. They are written before the grid makes its
    // attribute sets.
    for (const char* kind : {"Folder", "File", "QRLS"})
        for (const char* state : {"Normal", "MouseOver", "Disabled"})
            WriteContentFile(std::string("UIData/Menu/Textures/MenuButton_ClassSelect_") + kind + "_" + state + ".tga",
                             "picture");
    ::VfsReset();
    Tree({{"QRLS_2031", nullptr, 0}}, {});
    // A second grid, as menus made again in one run, finds the set the first one made.
    for (int pass = 0; pass < 2; ++pass) {
        O_ClassGrid* grid = Grid(900);
        // With two entries in each of two passes the set is met four times. It is shared by name,
        // so frames added on each entry would pile up beyond five.
        grid->OnPageEnter();
        grid->OnPageEnter();
        const Options_GizmoBaseAttributes* set = screens_->GetAttributeSets().Find("Button_SelectClassQRLS");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetFrameCount(), 5) << pass;
        EXPECT_EQ(set->GetBackgroundFrameCount(), 5) << pass;
        // Valid indexes run from 0 to 4, and 5 gives null.
        EXPECT_NE(set->GetFrame(4), nullptr);
        EXPECT_EQ(set->GetFrame(5), nullptr);
        EXPECT_EQ(set->GetBackgroundFrame(5), nullptr);
        // Out of range is treated differently at the two ends: a negative index gives the first
        // background frame, while one past the end gives null.
        EXPECT_EQ(set->GetBackgroundFrame(-1), set->GetBackgroundFrame(0));
    }
}

TEST_F(ClassGridTest, AnOpenFolderShowsItsSubClassesBelowARowOfItsOwn)
{
    // The falling weights 3, 2, 1 fix the order of the sub-classes, which the positions below rely
    // on.
    Tree({{"SER", nullptr, 0}, {"GTA", "SER", 3}, {"GTB", "SER", 2}, {"GTC", "SER", 1}, {"OTH", nullptr, 0}},
         {{"GTA", "A", "M"}, {"GTB", "B", "M"}, {"GTC", "C", "M"}, {"OTH", "O", "M"}});
    O_ClassGrid* grid = Grid(900);
    grid->OnPageEnter();
    // The four are GTA, GTB, GTC and OTH. SER is a folder and gets no button, so a hand-placed one
    // has to open it.
    EXPECT_EQ(Layout(grid).size(), 4u);

    // A hand-placed button of the folder opens it; a leaf's click is not the grid's.
    Options_SelectClassButton folder;
    // The grid reads the class from the button's name, so a button that it did not make and does
    // not hold works as well.
    folder.SetName("CLASSGRID_BUTTON_CLASS_SER");
    // -1 says that the grid has dealt with the click itself, 0 that it leaves the click to the
    // button.
    EXPECT_EQ(grid->OnClassButton(&folder), -1);
    ASSERT_NE(grid->GetOpenFolder(), nullptr);
    EXPECT_EQ(grid->OnClassButton(grid->FindButton("CLASSGRID_BUTTON_CLASS_GTA")), 0);
    // Three sub-classes: two columns of 450, the first alone in its row.
    const auto shown = Layout(grid);
    // Three buttons in two columns leave one over, and that one goes into the first row rather
    // than the last. The other two fill the second row, one cell height of 258 further down.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(std::get<0>(shown[0]), "GTA");
    EXPECT_EQ(std::make_pair(std::get<1>(shown[0]), std::get<2>(shown[0])), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(std::get<1>(shown[1]), std::get<2>(shown[1])), std::make_pair(0, 258));
    EXPECT_EQ(std::make_pair(std::get<1>(shown[2]), std::get<2>(shown[2])), std::make_pair(450, 258));

    // The folder is dropped once its class leaves the active selection; GoUp steps out.
    grid->GoUp();
    EXPECT_EQ(grid->GetOpenFolder(), nullptr);
    EXPECT_EQ(grid->OnClassButton(&folder), -1);
    // Only the entry of SER itself is removed. Its sub-classes stay in the selection, so after the
    // folder closes the four buttons of the top level are back.
    CarClassManager::GetCurrentFilter().RemoveEntry("SER");
    grid->ArrangeButtons();
    EXPECT_EQ(grid->GetOpenFolder(), nullptr);
    EXPECT_EQ(Layout(grid).size(), 4u);
}

TEST_F(ClassGridTest, AClassClickGoesToTheDriverPageWhenItsCarsShareOneMake)
{
    // ONE has two different models whose makes differ only in case, so the makes are what is
    // compared, without regard to case. TWO has Vela among its makes and so needs the car page.
    Tree({{"ONE", nullptr, 0}, {"TWO", nullptr, 0}, {"QRLS_2031", nullptr, 0}},
         {{"ONE", "A", "Kestrel"}, {"ONE", "B", "kestrel"}, {"TWO", "C", "Kestrel"}, {"TWO", "D", "Vela"},
          {"TWO", "E", "Kestrel"}, {"QRLS_2031", "Q", "Kestrel"}});
    O_ClassGrid* grid = Grid(900);
    struct Case {
        int mode;
        bool host;
        const char* className;
        const char* caption3;
        const char* page;
    };
    // With third caption 1 the makes decide the page, and mode and host flag choose its set. 99
    // and 100 go to another class page before the makes are looked at: ONE shares one make and
    // still does not reach the driver page.
    const Case cases[] = {
        {kModeQuickRace, false, "ONE", "1", "PAGE_SELECT_DRIVER_PYLOX"},
        // A joiner's click keeps the active selection the host's settings gave.
        {kModeMultiplayer, false, "ONE", "1", "MPJOIN_PAGE_SELECT_DRIVER_PYLOX"},
        {kModeQuickRace, false, "TWO", "1", "PAGE_SELECT_CAR_PYLOX"},
        {kModeMultiplayer, true, "TWO", "1", "MP_PAGE_SELECT_CAR_PYLOX"},
        {kModeQuickRace, false, "TWO", "99", "PAGE_SELECT_CLASS_VEX"},
        {kModeQuickRace, false, "ONE", "100", "PAGE_SELECT_CLASS_Branvold"},
    };
    for (const Case& c : cases) {
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        NetComm::SetMenuHostFlag(c.host);
        // Each case starts on the class page again, because the click before it has moved on. Mode
        // and host flag are set before the grid enters, since its selection depends on them.
        screens_->GoToPage("PAGE_SELECT_CLASS", false);
        grid->OnPageEnter();
        Options_SelectClassButton* button = grid->FindButton((std::string("CLASSGRID_BUTTON_CLASS_") + c.className).c_str());
        ASSERT_NE(button, nullptr);
        // The page is checked straight after the release, so the button must change pages without
        // a fade.
        button->SetPageFade(false);
        button->SetCaption3(c.caption3);
        EXPECT_EQ(button->OnReleaseHook(), 0);
        // Page names are kept upper case.
        EXPECT_STRCASEEQ(Page().c_str(), c.page) << c.className << " " << c.mode;
        // Whatever page follows, the selection for the car page is narrowed to the clicked class
        // alone.
        EXPECT_EQ(Entries(CarClassManager::GetCarSelectionFilter()).size(), 1u);
        EXPECT_EQ(CarClassManager::GetCarSelectionFilter().GetEntryAt(0)->GetClassName(), c.className);
        // The grid keeps its buttons from case to case, so a caption of 99 or 100 would otherwise
        // remain on the button.
        button->SetCaption3("1");
    }

    // The information button shows for the licensed series only; the multiplayer button
    // goes to the driver page for a class of one model, and marks the player as host.
    Options_DriverInfoButton info;
    // The last case has chosen ONE, so the information button hides here. It appears only after
    // the click on QRLS_2031 has changed the selection.
    info.OnPageEnter();
    EXPECT_FALSE(info.IsVisible());
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
    grid->FindButton("CLASSGRID_BUTTON_CLASS_QRLS_2031")->SetPageFade(false);
    grid->FindButton("CLASSGRID_BUTTON_CLASS_QRLS_2031")->OnReleaseHook();
    info.OnPageEnter();
    EXPECT_TRUE(info.IsVisible());

    auto* next = Place(new Options_GotoPageByClassButton(), 10, 20, 10, 20);
    next->SetPageFade(false);
    screens_->GoToPage("PAGE_SELECT_CLASS", false);
    // In a quick race this button does nothing, so the page stays as it is.
    next->OnReleaseHook();
    EXPECT_EQ(Page(), "PAGE_SELECT_CLASS");
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeMultiplayer));
    NetComm::SetMenuHostFlag(false);
    // The selection is still QRLS_2031 with its single car, which is why the driver page follows.
    // The flag was cleared just before, so the host role checked below is set by this release.
    next->OnReleaseHook();
    EXPECT_EQ(Page(), "MP_PAGE_SELECT_DRIVER_PYLOX");
    EXPECT_TRUE(NetComm::IsMenuHostFlagSet());
}

TEST_F(ClassGridTest, AClickWithAUserFilterInForceKeepsTheFiltersClasses)
{
    Tree({{"ONE", nullptr, 0}, {"TWO", nullptr, 0}}, {{"ONE", "A", "K"}, {"TWO", "C", "K"}});
    O_ClassGrid* grid = Grid(900);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeRaceWeekend));
    auto* filter = new CarSelection();
    filter->SetName("Mine");
    filter->AddVehicle("C", "TWO");
    ASSERT_TRUE(CarClassManager::AddUserFilter(filter));
    gPlayerFile[pf::USEFILTER].Set(true);
    // The filter is not made active by hand here. Entering the page finds it by the name in the
    // player file and brings its classes into the current filter.
    gPlayerFile[pf::FILTER].Set("Mine");
    grid->OnPageEnter();
    EXPECT_EQ(Entries(CarClassManager::GetCurrentFilter()), (std::vector<std::string>{"TWO:C"}));
    Options_SelectClassButton* one = grid->FindButton("CLASSGRID_BUTTON_CLASS_ONE");
    // The button checks its own class against the selection when it enters the page, so the grid
    // has to enter first. ONE is outside the filter and is disabled rather than hidden.
    one->OnPageEnter();
    EXPECT_TRUE(one->IsDisabled());
    grid->FindButton("CLASSGRID_BUTTON_CLASS_TWO")->OnPageEnter();
    EXPECT_FALSE(grid->FindButton("CLASSGRID_BUTTON_CLASS_TWO")->IsDisabled());

    // In a quick race the grid offers every class whatever the filter says.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
    // USEFILTER and the filter's name are still set, so it is the quick race mode alone that
    // brings back both classes with their cars.
    grid->OnPageEnter();
    EXPECT_EQ(Entries(CarClassManager::GetCurrentFilter()), (std::vector<std::string>{"ONE:A", "TWO:C"}));
}

TEST_F(ClassGridTest, ArcadePassesThroughToTheCarPageWithCustomCars)
{
    Tree({{"QRLS_EXTREME", nullptr, 0}}, {});
    O_ClassGrid* grid = Grid(900);
    screens_->GoToPage("PAGE_SELECT_CLASS", false);
    // Custom cars are switched off beforehand, so the two checks below show that the arcade
    // shortcut switches them on.
    CarClassManager::GetCurrentFilter().SetIncludeCustom(false);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeArcade));
    // No click is involved: in arcade mode the grid's update chooses the class and moves on by
    // itself.
    grid->Update();
    EXPECT_EQ(Page(), "PAGE_SELECT_CAR_PYLOX");
    EXPECT_EQ(Entries(CarClassManager::GetCurrentFilter()), (std::vector<std::string>{"QRLS_EXTREME"}));
    EXPECT_TRUE(CarClassManager::GetCurrentFilter().GetIncludeCustom());
    EXPECT_TRUE(CarClassManager::GetCarSelectionFilter().GetIncludeCustom());
    EXPECT_EQ(Entries(CarClassManager::GetCarSelectionFilter()), (std::vector<std::string>{"QRLS_EXTREME"}));
    // On the car page itself the shortcut steps back.
    grid->Update();
    EXPECT_EQ(Page(), "PAGE_SELECT_CLASS");
}

TEST_F(ClassGridTest, TheExtremeShortcutLeavesTheClassPageBehindTheMultiplayerCarPage)
{
    AddPages({"MAIN", "QUICK", "OTHER"});
    // The event can be created by name only after it has been registered, so this has to come
    // before CreateInstance.
    O_ClassGrid::RegisterEvents();
    // The filter is switched on so that the test can see the event switch it off.
    gPlayerFile[pf::USEFILTER].Set(true);
    // This builds a history in which the class page lies two steps back. The event must drop the
    // car page and OTHER, or the first GoBack below would land on one of them.
    for (const char* page : {"MAIN", "QUICK", "PAGE_SELECT_CLASS", "PAGE_SELECT_CAR_PYLOX", "OTHER"})
        screens_->GoToPage(page, false);
    NamedEvent* event = NamedEventRegistry::Instance()->CreateInstance("GO_BACK_TO_SELECT_QRLS_EXTREME",
                                                                       "GO_BACK_TO_SELECT_QRLS_EXTREME", true);
    ASSERT_NE(event, nullptr);
    Options_SelectClassButton anyGizmo;
    event->Fire(&anyGizmo);
    EXPECT_FALSE(gPlayerFile[pf::USEFILTER].Get());
    EXPECT_EQ(Page(), "MP_PAGE_SELECT_CAR_PYLOX");
    // No tree was built in this test, so the entry is made from the class name alone and needs no
    // such class in the database.
    EXPECT_EQ(Entries(CarClassManager::GetCarSelectionFilter()), (std::vector<std::string>{"QRLS_EXTREME"}));
    screens_->GoBack(false);
    EXPECT_EQ(Page(), "PAGE_SELECT_CLASS");
    screens_->GoBack(false);
    EXPECT_EQ(Page(), "QUICK");
}

} // namespace
