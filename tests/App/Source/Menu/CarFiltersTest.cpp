// The class page's named car filters: creating, renaming and deleting them through their
// events, the on/off switch and what it enables, the filter file written when the panel's
// list is left, and when the panel's button is offered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/carfilters.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/textinput.h"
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

// A gizmo that counts the presses it gets.
struct PressCounter : Options_MultiLineButton {
    int OnPress() override
    {
        ++presses;
        return 0;
    }
    int presses = 0;
};

class CarFiltersTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
        gGameDatabase.AddNode("ID", "3", "test", gGameDatabase.AddNode("GTA", "", "test", top));
        WriteContentFile("GameData/Teams/T/C1.car", "Number=\"1\"\nClasses=\"GTA\"\nModel=\"A-Car\"\nModelID=9\n");
        SetPlatformFileSystemActive(1);
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
        ASSERT_EQ(CarClassManager::Load(), 0);
        ASSERT_EQ(gPlayerFile.Create("Tester"), 0);
        gPlayerFile[pf::USEFILTER].Set(false);
        gPlayerFile[pf::FILTER].Set("");
        O_CarFilterList::sharedLastUseFilter = 0;
        CarFilterWidgets::Instance()->RegisterEvents();

        list_ = Place(new O_CarFilterList(), 0, 100, 0, 200);
        list_->SetName(O_CarFilterList::kPanelListName);
        list_->Init();
        box_ = Place(new Options_TextInputBox(), 110, 130, 0, 200);
        box_->SetName("NAMEBOX");
        box_->Init();
        raiser_ = Place(new PressCounter(), 140, 160, 0, 200);
        raiser_->AddFriendGizmo("NAMEBOX");
    }
    void TearDown() override
    {
        NamedEventRegistry::Destroy();
        CarFilterWidgets::ReleaseShared();
        CarClassManager::Reset();
        WidgetTest::TearDown();
    }

    void Fire(const char* event, const char* typed)
    {
        box_->SetText(typed);
        NamedEvent* registered = NamedEventRegistry::Instance()->FindRegistered(event);
        ASSERT_NE(registered, nullptr) << event;
        registered->gizmo = raiser_;
        registered->callback(registered, 1, registered->object);
    }

    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (CarSelection* f = CarClassManager::FirstUserFilter(); f; f = CarClassManager::NextUserFilter())
            names.push_back(f->GetName());
        return names;
    }

    O_CarFilterList* list_ = nullptr;
    Options_TextInputBox* box_ = nullptr;
    PressCounter* raiser_ = nullptr;
};

TEST_F(CarFiltersTest, NamesAreExactForDuplicatesAndRefusedWhenTheFileCouldNotHoldThem)
{
    Fire("CARFILTER_CREATE", "Fast");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Fast"}));
    EXPECT_EQ(Rows(*list_), (std::vector<std::string>{"Fast"}));
    EXPECT_EQ(list_->GetSelectedIndex(), 0);
    EXPECT_TRUE(gPlayerFile[pf::USEFILTER].Get());
    EXPECT_STREQ(gPlayerFile[pf::FILTER].Get(), "Fast");
    EXPECT_STREQ(box_->GetText(), "");

    Fire("CARFILTER_CREATE", "Fast");
    EXPECT_STREQ(box_->GetText(), "Filter name already exists!");
    Fire("CARFILTER_CREATE", "fast"); // another name: compared with case
    for (const char* refused : {"", "a\"b"}) {
        Fire("CARFILTER_CREATE", refused);
        EXPECT_STREQ(box_->GetText(), refused);
    }
    // The box itself keeps no line break; a name with one is refused all the same.
    for (const char* name : {"two\nlines", "cr\r", "q\"", ""})
        EXPECT_FALSE(IsStorableFilterName(name)) << name;
    EXPECT_TRUE(IsStorableFilterName("Fast 2"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Fast", "fast"}));

    // Renaming the selected "fast": a taken name is refused, a free one taken.
    ASSERT_STREQ(list_->GetSelectedText(), "fast");
    Fire("CARFILTER_RENAME", "Fast");
    EXPECT_STREQ(box_->GetText(), "Filter name already exists!");
    Fire("CARFILTER_RENAME", "Wet\"");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Fast", "fast"}));
    Fire("CARFILTER_RENAME", "Wet");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Fast", "Wet"}));
    EXPECT_EQ(Rows(*list_), (std::vector<std::string>{"Fast", "Wet"}));
    EXPECT_STREQ(gPlayerFile[pf::FILTER].Get(), "Wet");

    // Leaving the panel's list writes the file, which reads back the same.
    list_->OnPageLeave();
    ASSERT_TRUE(CarClassManager::LoadUserFilters());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Fast", "Wet"}));
}

TEST_F(CarFiltersTest, TheSwitchCreatesTheFirstFilterAndDeletingTheLastSwitchesOff)
{
    // The filter panel is the page: the switch, the back and OK buttons, one more button
    // and the gizmo that the switch clicks when there is no filter yet.
    auto* onOff = Place(new O_CarFilterOnOffButton(), 200, 220, 0, 200);
    onOff->SetName("CARFILTER_ONOFF");
    onOff->Init();
    auto* back = Place(new PressCounter(), 230, 250, 0, 200);
    back->SetName("CARFILTER_backbutton");
    auto* ok = Place(new PressCounter(), 260, 280, 0, 200);
    ok->SetName("CARFILTER_OKBUTTON");
    auto* other = Place(new PressCounter(), 290, 310, 0, 200);
    other->SetName("CARFILTER_RENAMEBUTTON");
    auto* create = Place(new PressCounter(), 320, 340, 0, 200);
    create->SetName("CARFILTER_CREATE");

    onOff->OnPageEnter();
    EXPECT_EQ(std::string(onOff->GetCaption1().GetText()).substr(0, 2), "# ");
    EXPECT_FALSE(onOff->IsDisabled());
    EXPECT_FALSE(back->IsDisabled());
    EXPECT_FALSE(ok->IsDisabled());
    EXPECT_TRUE(other->IsDisabled());
    EXPECT_TRUE(list_->IsDisabled());

    onOff->OnPressHook(); // on, with no filter yet: the create gizmo is clicked
    EXPECT_EQ(create->presses, 1);
    EXPECT_EQ(std::string(onOff->GetCaption1().GetText()).substr(0, 2), "$ ");
    EXPECT_FALSE(other->IsDisabled());

    Fire("CARFILTER_CREATE", "Only");
    ASSERT_EQ(list_->GetSelectedIndex(), 0);
    Fire("CARFILTER_DELETE", "");
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(list_->GetRowCount(), 0);
    EXPECT_FALSE(gPlayerFile[pf::USEFILTER].Get()); // switched off through the button
}

TEST_F(CarFiltersTest, ThePanelButtonIsOfferedInItsModes)
{
    auto* button = Place(new O_CarFilterButton(), 200, 220, 0, 200);
    const struct {
        int mode;
        bool hosting;
        bool enabled;
    } cases[] = {{3, false, true}, {4, false, true}, {10, false, true}, {5, true, true},
                 {5, false, false}, {0, false, false}, {7, false, false}};
    for (const auto& c : cases) {
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        NetComm::SetMenuHostFlag(c.hosting);
        button->OnPageEnter();
        EXPECT_EQ(button->IsDisabled(), !c.enabled) << c.mode << " " << c.hosting;
    }
    NetComm::SetMenuHostFlag(false);
}

} // namespace
