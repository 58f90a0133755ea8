// The dynamic button pages: the holder's parameters, the calendar order and date texts of
// the track buttons, the flag pictures' countries, and the driver and make pages built,
// paged and torn down on the game's screens.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Menu/categoryselect.h"
#include "App/Source/Menu/dynbuttons.h"
#include "App/Source/Menu/selectionbuttons.h"
#include "ChoicePageTestSupport.h"
#include "Framework/ConfigTree.h"

namespace {

using namespace tarn;

// Checks the holder that builds a page of buttons from one comma-separated caption, together with
// the date, order and flag-path functions used for its buttons. The caption gives the kind, the
// button type, the template, the places and the page size. OnPageEnter makes the entries, and page
// buttons too if one page cannot hold them; Update shows those of the current page and category;
// OnPageLeave deletes them again. The fixture's tests therefore fill the car list, the track list,
// the game database or the picture folder before they enter the page, and run a few frames before
// they ask what is shown.
TEST(DynButtonParameters, CaptionOneFillsTheFieldsInOrderAndKeepsTheRest)
{
    Options_DynButtonHolder holder;
    holder.ReadParameters("Track,APP_Button_Select_Track,SET,10,20,0,50,4");
    EXPECT_EQ(holder.GetKind(), "Track");
    EXPECT_EQ(holder.GetButtonType(), "APP_Button_Select_Track");
    EXPECT_EQ(holder.GetButtonAttributeSet(), "SET");
    EXPECT_EQ(holder.GetFirstX(), 10);
    EXPECT_EQ(holder.GetFirstY(), 20);
    EXPECT_EQ(holder.GetStepX(), 0);
    EXPECT_EQ(holder.GetStepY(), 50);
    EXPECT_EQ(holder.GetButtonsPerPage(), 4);
    // Fields the caption does not reach keep their defaults, an empty text or 0.
    EXPECT_EQ(holder.GetPageButtonType(), "");
    EXPECT_EQ(holder.GetPreviousX(), 0);

    // All fifteen, with the ones after them ignored; then a shorter caption changes only
    // what it gives.
    holder.ReadParameters("DRIVER,B,S,1,2,3,4,5,P,PREV,NEXT,6,7,8,9,99,x");
    EXPECT_EQ(holder.GetPageButtonType(), "P");
    EXPECT_EQ(holder.GetPreviousAttributeSet(), "PREV");
    EXPECT_EQ(holder.GetNextAttributeSet(), "NEXT");
    EXPECT_EQ(holder.GetPreviousX(), 6);
    EXPECT_EQ(holder.GetNextOffsetY(), 9);
    holder.ReadParameters("Country,C");
    EXPECT_EQ(holder.GetKind(), "Country");
    EXPECT_EQ(holder.GetButtonAttributeSet(), "S");
    EXPECT_EQ(holder.GetButtonsPerPage(), 5);
}

TEST(DynButtonParameters, BadNumbersAndLongTextsStayInBounds)
{
    Options_DynButtonHolder holder;
    // Not numbers read as 0; a page of no buttons would divide by zero and holds one.
    holder.ReadParameters("K,B,S,x,99999999999999999999,-5,7abc,0");
    EXPECT_EQ(holder.GetFirstX(), 0);
    // A number too large stops at the largest int32 value and does not wrap around. "7abc" below
    // gives its leading 7.
    EXPECT_EQ(holder.GetFirstY(), INT32_MAX);
    EXPECT_EQ(holder.GetStepX(), -5);
    EXPECT_EQ(holder.GetStepY(), 7);
    EXPECT_EQ(holder.GetButtonsPerPage(), 1);
    // The caption is cut at 511 characters before it is split.
    const std::string kind(600, 'k');
    // The cut falls among the 600 letters, before the comma, so "TYPE" is never read and the
    // button type stays the "B" of the caption before.
    holder.ReadParameters((kind + ",TYPE").c_str());
    EXPECT_EQ(holder.GetKind(), std::string(511, 'k'));
    EXPECT_EQ(holder.GetButtonType(), "B");
}

TEST(TrackCalendar, DateTexts)
{
    // A caption needs a day, a month and something after the comma, though one digit is enough for
    // the year. If a piece is missing the result is a single blank and not an empty text. Of a
    // range of days the last one counts, so 27-29 gives 29.
    const struct {
        const char* date;
        const char* caption;
    } kCases[] = {
        {"12 June, 2032", "JUNE 12ND 2032"},
        {"27-29 April, 2032", "APRIL 29TH 2032"},
        {"1 May, 2032", "MAY 1ST 2032"},
        {"13 May, 2032", "MAY 13RD 2032"},
        {"June 2032", " "},
        {"June,", " "},
        {"12 June,", " "},
        {"12 June, 2", "JUNE 12ND 2"},
        {"12 June, ", " "},
        {"27-29", " "},
        {"", " "},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(EventDateCaption(c.date), c.caption) << c.date;
}

TEST(TrackCalendar, OrderByMonthThenDayThenUndatedByName)
{
    // The April track is named "B" and the May one "A", so the test fails if names are compared
    // before months.
    const TrackDate april{"27-29 April, 2032", "B"};
    const TrackDate may{"3 May, 2032", "A"};
    const TrackDate undatedA{"", "alpha"};
    // "Beta" would come before "alpha" in plain byte order; the expected order needs a comparison
    // that ignores case.
    const TrackDate undatedB{"", "Beta"};
    std::vector<TrackDate> tracks{undatedB, may, undatedA, april};
    std::sort(tracks.begin(), tracks.end(),
              [](const TrackDate& a, const TrackDate& b) { return CompareTracksByEventDate(a, b); });
    std::vector<std::string> names;
    for (const TrackDate& t : tracks)
        names.push_back(t.shortName);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "alpha", "Beta"}));
}

// Unknown months and months differing in case once made two tracks that both equal a
// third compare against each other by day; every triple must now keep the rules of a
// strict weak ordering.
TEST(TrackCalendar, TheOrderIsAStrictWeakOrderingForAwkwardDates)
{
    // The list mixes unknown months, months and names that differ only in case, and dates with
    // pieces missing, since a comparison is most likely to contradict itself where it changes from
    // one rule to another.
    const std::vector<TrackDate> dates = {
        {"5 Smarch, 2032", "a"}, {"1 smarch, 2032", "b"}, {"3 JUNE, 2032", "c"}, {"3 June, 2032", "d"},
        {"9 Blurch, 2032", "e"}, {"x", "f"},             {"", "G"},              {"", "g"},
        {"1-2", "h"},            {"10 May", "i"},         {"9- May, 1", "j"},     {"-", "k"},
    };
    auto less = [](const TrackDate& a, const TrackDate& b) { return CompareTracksByEventDate(a, b); };
    // All 12 x 12 x 12 = 1728 triples are tried, including those that repeat a date.
    for (const auto& a : dates) {
        // Nothing may come before itself; std::sort relies on this and on the rules checked below,
        // and its behaviour is undefined when they are broken.
        EXPECT_FALSE(less(a, a)) << a.eventDate;
        for (const auto& b : dates) {
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a)) << a.eventDate << " / " << b.eventDate;
            }
            for (const auto& c : dates) {
                // Order has to carry over: if a comes before b and b before c, then a comes before
                // c.
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a.eventDate << " / " << b.eventDate << " / " << c.eventDate;
                }
                // Two dates count as equal when neither comes before the other. Equality has to
                // carry over from a to c as well, which does not follow from the checks above.
                const bool abEqual = !less(a, b) && !less(b, a), bcEqual = !less(b, c) && !less(c, b);
                if (abEqual && bcEqual) {
                    EXPECT_TRUE(!less(a, c) && !less(c, a))
                        << a.eventDate << " / " << b.eventDate << " / " << c.eventDate;
                }
            }
        }
    }
}

TEST(CountryFlags, TheCountryOfAFlagPicturesPath)
{
    // The file name has to begin with the exact prefix, capitals included, and the country runs
    // from there to the first dot: "South africa.big.tga" gives "South africa". Without a dot
    // there is no country.
    const struct {
        const char* path;
        bool found;
        const char* country;
    } kCases[] = {
        {"UIDATA\\MENU\\textures\\Flags\\MenuButton_Medium_FlagIcon_Normal_Sweden.tga", true, "Sweden"},
        {"a/menubutton_medium_flagicon_normal_X.tga", false, ""},
        {"MenuButton_Medium_FlagIcon_Normal_South africa.big.tga", true, "South africa"},
        {"MenuButton_Medium_FlagIcon_Normal_NoDot", false, ""},
        {"MenuButton_Medium_FlagIcon_MouseOver_Sweden.tga", false, ""},
    };
    for (const auto& c : kCases) {
        std::string country;
        EXPECT_EQ(CountryFromFlagPath(c.path, &country), c.found) << c.path;
        // The text is compared only on success; for a path that does not match, only the returned
        // false counts.
        if (c.found) {
            EXPECT_EQ(country, c.country) << c.path;
        }
    }
}

class DynButtonHolderTest : public choice_test::ChoicePageTest {
protected:
    void SetUp() override
    {
        ChoicePageTest::SetUp();
        // This is the template for most of the pages: 300 wide and 44 high, with two frames and a
        // flag picture behind each. The holder gives each button its own flag in place of the
        // template's.
        AddSet("TEAMS", 300, 44, {"btn_n.tga", "btn_s.tga"}, {"Flag_Varnholm.tga", "Flag_Varnholm.tga"});
        AddSet("PAGEBTN", 100, 30, {"btn_n.tga"});
        // The fallback flag has to exist as a picture, because drivers without a picture or a
        // nationality are expected to show it.
        Picture("Flag_custom.tga");
    }

    Options_DynButtonHolder* PlaceHolder(const std::string& caption)
    {
        auto* holder = Place(new Options_DynButtonHolder(), 0, 0, 1, 1);
        // The caption carries all the parameters, so it has to be set before the holder is
        // initialised and its page entered.
        holder->SetCaption1(caption.c_str());
        holder->Init();
        return holder;
    }

    static std::string DriverCaption(int perPage)
    {
        // The first button is at 40, 90 and each next one 50 lower. The previous button is at 40,
        // 600 and the next button 170 to its right. Only the page size differs between tests.
        return "DRIVER,APP_Button_Select_Team,TEAMS,40,90,0,50," + std::to_string(perPage) +
               ",APP_DYNBUTTON_CHANGEPAGE,PAGEBTN,PAGEBTN,40,600,170,0";
    }

    // The names of the holder's buttons shown now.
    static std::vector<std::string> Shown(const Options_DynButtonHolder& holder)
    {
        // Update sets which buttons are visible, so the tests run frames before they call this.
        std::vector<std::string> names;
        for (const auto& entry : holder.GetEntries())
            if (entry->button->IsVisible())
                names.push_back(entry->button->GetName());
        return names;
    }

    void Frames(Options_DynButtonHolder* holder, int n)
    {
        for (int i = 0; i < n; ++i)
            holder->Update();
    }

    void PressNext(Options_DynButtonHolder* holder)
    {
        // Index 0 is the previous button and index 1 the next one. With no page buttons at(1)
        // throws and does not read past the end.
        auto* next = dynamic_cast<Options_DynButtonChangePage*>(holder->GetPageButtons().at(1));
        ASSERT_NE(next, nullptr);
        next->OnReleaseHook();
        // The click by itself is not enough for the checks: the new page's buttons are shown by
        // the Updates after it.
        Frames(holder, 2);
    }

    int PageGizmoCount() const
    {
        int count = 0;
        // Walking the page's own chain also counts the buttons the holder has added, so the
        // difference before and after leaving tells how many it removed.
        for (Options_BaseGizmo* g = page_->firstGizmo; g; g = g->GetNextSibling())
            ++count;
        return count;
    }
};

TEST_F(DynButtonHolderTest, TenDriversOnTenAPageMakeNoPageButtons)
{
    for (int i = 0; i < 10; ++i)
        Drive(AddCar("Quorel", "QS", "Driver " + std::to_string(i)));
    // Ten entries on a page of ten is the limit: the eleventh is the first to need page buttons.
    Options_DynButtonHolder* holder = PlaceHolder(DriverCaption(10));
    holder->OnPageEnter();
    EXPECT_EQ(holder->GetEntries().size(), 10u);
    EXPECT_TRUE(holder->GetPageButtons().empty());
    // Slots from the first place by the step, moved by the page's edges.
    EXPECT_EQ(holder->GetEntries()[5]->button->GetLeft(), 40);
    // The sixth button is five steps from the first: 40 + 5 x 0 across and 90 + 5 x 50 = 340 down.
    // Its width of 300 comes from the template.
    EXPECT_EQ(holder->GetEntries()[5]->button->GetTop(), 90 + 5 * 50);
    EXPECT_EQ(holder->GetEntries()[5]->button->GetRight() - holder->GetEntries()[5]->button->GetLeft(), 300);
}

TEST_F(DynButtonHolderTest, ElevenDriversPageWithAndWithoutACategorySelect)
{
    for (int i = 0; i < 11; ++i)
        AddCar("Quorel", "QS", "Driver " + std::to_string(i));
    // The page opens where the player's car is, so car 0 makes both passes start on page 0.
    Drive(RaceSetup::GetVehicleAt(0));
    for (bool withTabs : {false, true}) {
        SCOPED_TRACE(withTabs ? "with a category select" : "without");
        Options_CategorySelect* tabs = withTabs ? Place(new Options_CategorySelect(), 0, 500, 300, 30) : nullptr;
        Options_DynButtonHolder* holder = PlaceHolder(DriverCaption(10));
        holder->OnPageEnter();
        ASSERT_EQ(holder->GetPageButtons().size(), 2u);
        EXPECT_STREQ(holder->GetPageButtons()[1]->GetName(), "DYNBUTTONCHANGEPAGENEXT");
        EXPECT_EQ(holder->GetPageButtons()[1]->GetLeft(), 40 + 170);
        Frames(holder, 2);
        EXPECT_EQ(Shown(*holder).size(), 10u);
        PressNext(holder);
        EXPECT_EQ(holder->GetCurrentPage(), 1);
        // Index 10 is the first on page 1, as 10 / 10 = 1, and the only one there.
        EXPECT_EQ(Shown(*holder), (std::vector<std::string>{"DYN_DRIVER_10"}));
        // With a category select the next button hides on the last page; without one both
        // stay shown.
        EXPECT_EQ(holder->GetPageButtons()[1]->IsVisible(), !withTabs);
        EXPECT_TRUE(holder->GetPageButtons()[0]->IsVisible());
        // The press goes straight to the button's hook, so it works even while the button is
        // hidden. The page must stay at 1, the last one.
        PressNext(holder);
        EXPECT_EQ(holder->GetCurrentPage(), 1);

        // Leaving the page deletes the buttons and the page buttons; the page stays.
        const int before = PageGizmoCount();
        holder->OnPageLeave();
        // Thirteen gizmos go: eleven driver buttons and two page buttons.
        EXPECT_EQ(PageGizmoCount(), before - 13);
        EXPECT_TRUE(holder->GetEntries().empty());
        EXPECT_TRUE(holder->GetPageButtons().empty());
        EXPECT_EQ(holder->GetCurrentPage(), 1);
        if (tabs) {
            // The holder filled the category select on entry, so it has to empty it on leaving.
            EXPECT_TRUE(tabs->GetCategories().empty());
        }
        // Both passes use the same page, so this pass's holder and category select are taken off
        // before the next pass places its own.
        page_->RemoveGizmo(holder);
        if (tabs)
            page_->RemoveGizmo(tabs);
    }
}

TEST_F(DynButtonHolderTest, TheDriverPageOpensOnThePlayersCarAndItsButtonsPickTheCar)
{
    // Only driver 12 gets a second driver, so that one button can show how two names are joined.
    for (int i = 0; i < 20; ++i)
        AddCar("Quorel", "QS", "Driver " + std::to_string(i), i == 12 ? "Second" : "", "Team " + std::to_string(i));
    // Car 13 is on page 13 / 10 = 1, so a page that simply opened at the start would fail the
    // check.
    Drive(RaceSetup::GetVehicleAt(13));
    Options_DynButtonHolder* holder = PlaceHolder(DriverCaption(10));
    holder->OnPageEnter();
    EXPECT_EQ(holder->GetCurrentPage(), 1);
    EXPECT_EQ(holder->GetCurrentCategory(), "QS");
    Frames(holder, 2);
    ASSERT_EQ(Shown(*holder).size(), 10u);
    EXPECT_EQ(Shown(*holder).front(), "DYN_DRIVER_10");
    // On the last page of 20 the next button does not move the page.
    PressNext(holder);
    EXPECT_EQ(holder->GetCurrentPage(), 1);

    Options_BaseGizmo* twelfth = holder->GetEntries()[12]->button;
    // Two drivers are joined with " & " and a blank follows the second name. Caption 3 is the
    // first driver with the category "QS" right after it, with no blank between.
    EXPECT_STREQ(twelfth->GetCaption1().GetText(), "Driver 12 & Second ");
    EXPECT_STREQ(twelfth->GetCaption2().GetText(), "Team 12");
    EXPECT_STREQ(twelfth->GetCaption3().GetText(), "Driver 12QS");
    // Without a driver picture or a database section the flag is the "custom" one.
    const GizmoFrame* flag = twelfth->GetAttributeSet()->GetBackgroundFrame(0);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(FileName(flag->surface->name.CStr()), "Flag_custom.tga");

    // The player sits in car 13, so the click on entry 12 has to change both the vehicle file and
    // the driver's name.
    twelfth->OnReleaseHook();
    EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), RaceSetup::GetVehicleAt(12)->filePath);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Driver 12");
}

TEST_F(DynButtonHolderTest, DriverPicturesAndNationalityFlags)
{
    gGameDatabase.AddNode("Mira Oakes", "", nullptr, nullptr);
    // The nationality goes under the driver's own node, so that node has to be added first for
    // Find to return it.
    gGameDatabase.AddNode("Nationality", "Sweden", nullptr, gGameDatabase.Find("Mira Oakes"));
    Picture("Flag_Sweden.tga");
    // This driver has a picture but no database section, the other one a section but no picture,
    // so each button tests one source.
    Picture("DriverPicture_Lars Ek.tga");
    Drive(AddCar("Quorel", "QS", "Mira Oakes"));
    AddCar("Quorel", "QS", "Lars Ek");
    Options_DynButtonHolder* holder = PlaceHolder(DriverCaption(10));
    holder->OnPageEnter();
    ASSERT_EQ(holder->GetEntries().size(), 2u);
    auto flagOf = [&](int n) {
        // A missing frame or surface gives an empty text, so the comparison fails with a message
        // instead of reading a null pointer.
        const GizmoFrame* frame = holder->GetEntries()[static_cast<size_t>(n)]->attributes->GetBackgroundFrame(0);
        return frame && frame->surface ? FileName(frame->surface->name.CStr()) : std::string();
    };
    EXPECT_EQ(flagOf(0), "Flag_Sweden.tga");
    EXPECT_EQ(flagOf(1), "DriverPicture_Lars Ek.tga");
}

TEST_F(DynButtonHolderTest, OneMakeButtonPerMakeWithoutRegardToCase)
{
    AddSet("MAKES", 200, 60, {"btn_n.tga"}, {"Logo_Kestrel_Big.tga"});
    // The make is "Vela Corsa" but its picture's name has no blank, so the holder must drop blanks
    // when it looks for the file.
    Picture("Logo_VelaCorsa_Big.tga");
    Picture("Logo_Kestrel_Big.tga");
    Drive(AddCar("Kestrel", "K1", "A"));
    // This make differs from the first only in its capitals and must not get a button of its own:
    // three cars, two buttons.
    AddCar("kestrel", "K2", "B");
    AddCar("Vela Corsa", "V1", "C");
    Options_DynButtonHolder* holder = PlaceHolder("Manufacturer,APP_Button_Select_Make,MAKES,0,0,210,0,4");
    holder->OnPageEnter();
    ASSERT_EQ(holder->GetEntries().size(), 2u);
    const Options_BaseGizmo* vela = holder->GetEntries()[1]->button;
    EXPECT_STREQ(vela->GetName(), "DYN_MANU_1");
    EXPECT_STREQ(vela->GetCaption3().GetText(), "VELA CORSA");
    const GizmoFrame* picture = vela->GetAttributeSet()->GetBackgroundFrame(0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(FileName(picture->surface->name.CStr()), "Logo_VelaCorsa_Big.tga");
    EXPECT_EQ(holder->GetCurrentPage(), 0);
}

TEST_F(DynButtonHolderTest, TrackPagesGroupByCategoryAndClickTheFirstTrackOfANewGroup)
{
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
    const struct {
        const char* id;
        const char* date;
        // A null category means that the track gets no Category node at all, which is not the same
        // as an empty one.
        const char* category;
    } kTracks[] = {{"Maydays", "3 May, 2032", "CIRCUIT"},
                   {"Aprilia", "27-29 April, 2032", "CIRCUIT"},
                   {"Hill", "1 June, 2032", "HillClimb"},
                   {"Loose", "", nullptr}};
    for (const auto& t : kTracks) {
        WriteContentFile(std::string("GameData/Locations/") + t.id + "/" + t.id + ".TRK",
                         std::string("SceneFile=") + t.id + ".scn\n");
        ConfigNode* race = gGameDatabase.AddNode(t.id, "", "Test.gdb", races);
        gGameDatabase.AddNode("TrackNameShort", t.id, "Test.gdb", race);
        gGameDatabase.AddNode("EventDate", t.date, "Test.gdb", race);
        // The flag is found from the part after the comma with its blanks removed: "Tarrow Island"
        // leads to Flag_TarrowIsland.tga.
        gGameDatabase.AddNode("Location", "Varn, Tarrow Island", "Test.gdb", race);
        if (t.category)
            gGameDatabase.AddNode("Category", t.category, "Test.gdb", race);
    }
    Picture("Flag_TarrowIsland.tga");
    ::VfsReset();
    ::SetPlatformFileSystemActive(1);
    // The track files and the flag were written before the file system was reset, so the list is
    // loaded from one that has them all.
    ASSERT_EQ(RaceSetup::LoadTrackList(), 4);
    // The player's track decides the group the page opens on. Maydays is in "CIRCUIT", so that tab
    // is expected first.
    RaceSetup::SetCurrentTrackIndex(RaceSetup::FindTrackIndexByFileName("Maydays.trk"));
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeChampionship));

    auto* tabs = Place(new Options_CategorySelect(), 0, 500, 300, 30);
    Options_DynButtonHolder* holder =
        PlaceHolder("Track,APP_Button_Select_Track,TEAMS,40,90,0,50,10,APP_DYNBUTTON_CHANGEPAGE,PAGEBTN,PAGEBTN");
    holder->OnPageEnter();
    // No hill-climb tab in a championship; a track without a category is a variation.
    ASSERT_EQ(tabs->GetCategories().size(), 2u);
    EXPECT_EQ(tabs->GetCategories()[0].text, "CIRCUIT");
    EXPECT_EQ(tabs->GetCategories()[1].text, "VARIATIONS");
    // Of the four tracks Hill is left out along with its tab, which leaves three buttons.
    ASSERT_EQ(holder->GetEntries().size(), 3u);
    const Options_BaseGizmo* first = holder->GetEntries()[0]->button;
    // Aprilia was added after Maydays but is in April, so the buttons follow the calendar and not
    // the database.
    EXPECT_STREQ(first->GetCaption3().GetText(), "Aprilia.trk");
    EXPECT_STREQ(first->GetCaption2().GetText(), "APRIL 29TH 2032");
    EXPECT_EQ(FileName(first->GetAttributeSet()->GetBackgroundFrame(0)->surface->name.CStr()), "Flag_TarrowIsland.tga");
    // The undated track comes last, and its date text is the single blank that EventDateCaption
    // gives for an empty date.
    EXPECT_STREQ(holder->GetEntries()[2]->button->GetCaption2().GetText(), " ");
    EXPECT_EQ(holder->GetCurrentCategory(), "CIRCUIT");
    Frames(holder, 2);
    EXPECT_EQ(Shown(*holder), (std::vector<std::string>{"DYN_TRACK_0", "DYN_TRACK_1"}));

    // Another tab shows its group and clicks its first track.
    tabs->SelectCategory("VARIATIONS");
    Frames(holder, 2);
    EXPECT_EQ(Shown(*holder), (std::vector<std::string>{"DYN_TRACK_2"}));
    EXPECT_EQ(RaceSetup::GetCurrentTrackIndex(), RaceSetup::FindTrackIndexByFileName("Loose.trk"));
}

TEST_F(DynButtonHolderTest, OneCountryButtonPerFlagAndThePlayersCountryStartsOutChosen)
{
    // Five flags are written but only two become buttons: "custom", "Dummy" and the name in
    // capitals are expected to be left out.
    for (const char* country : {"Sweden", "custom", "Dummy", "Austria", "NETHERLANDS"})
        WriteContentFile(std::string("UIData/Menu/Textures/Flags/MenuButton_Medium_FlagIcon_Normal_") + country + ".tga",
                         "picture");
    // The same flag outside the Flags folder must not add a second button for Sweden.
    WriteContentFile("UIData/Menu/Textures/MenuButton_Medium_FlagIcon_Normal_Sweden.tga", "picture");
    ::VfsReset();
    ::SetPlatformFileSystemActive(1);
    // The player's country is in small letters, so finding its button has to ignore case. The
    // confirm button still shows it as the player file has it.
    gPlayerFile[pf::Nationality].Set("sweden");
    auto* confirm = Place(new Options_ClickButton(false), 700, 0, 100, 40);
    // The holder is never given this button, so it can reach it only by this name.
    confirm->SetName("EDITPROFILEOK");
    Options_DynButtonHolder* holder = PlaceHolder("Country,APP_Button_Select_Country,TEAMS,40,90,0,50,10");
    holder->OnPageEnter();
    std::vector<std::string> countries;
    for (const auto& entry : holder->GetEntries())
        countries.push_back(entry->button->GetCaption1().GetText());
    EXPECT_EQ(countries, (std::vector<std::string>{"Austria", "Sweden"}));
    EXPECT_STREQ(confirm->GetCaption3().GetText(), "sweden");
    EXPECT_TRUE(dynamic_cast<Options_ClickButton*>(holder->GetEntries()[1]->button)->IsSelected());
    // A click chooses the country on the confirm button.
    holder->GetEntries()[0]->button->OnReleaseHook();
    EXPECT_STREQ(confirm->GetCaption3().GetText(), "Austria");
    const int before = PageGizmoCount();
    holder->OnPageLeave();
    // Only the two country buttons go; the confirm button is not the holder's and stays.
    EXPECT_EQ(PageGizmoCount(), before - 2);
}

TEST_F(DynButtonHolderTest, UnknownTypesAndShortTemplatesMakeNothingAmiss)
{
    // A template with more frames than background frames: the extra frames get none.
    AddSet("SHORT", 300, 44, {"btn_n.tga", "btn_s.tga", "btn_n.tga"}, {"Flag_Varnholm.tga"});
    // Twelve drivers on pages of ten do call for page buttons, so their absence below is due to
    // the unknown type.
    for (int i = 0; i < 12; ++i)
        Drive(AddCar("Quorel", "QS", "Driver " + std::to_string(i)));
    Options_DynButtonHolder* shortTemplate =
        PlaceHolder("DRIVER,APP_Button_Select_Team,SHORT,0,0,0,50,10,NO_SUCH_TYPE,PAGEBTN,PAGEBTN,0,0,0,0");
    shortTemplate->OnPageEnter();
    ASSERT_EQ(shortTemplate->GetEntries().size(), 12u);
    EXPECT_EQ(shortTemplate->GetEntries()[0]->attributes->GetFrameCount(), 3);
    EXPECT_EQ(shortTemplate->GetEntries()[0]->attributes->GetBackgroundFrameCount(), 1);
    // A page-button type the factory does not know makes no page buttons.
    EXPECT_TRUE(shortTemplate->GetPageButtons().empty());
    // Update has to get by with two pages of entries and no page buttons.
    shortTemplate->Update();
    shortTemplate->OnPageLeave();

    Options_DynButtonHolder* unknown = PlaceHolder("DRIVER,NO_SUCH_BUTTON,SHORT,0,0,0,50,10");
    unknown->OnPageEnter();
    EXPECT_TRUE(unknown->GetEntries().empty());
    // This caption names a kind the holder does not know and stops after the template, so the page
    // has to stay empty without an error.
    Options_DynButtonHolder* otherKind = PlaceHolder("Horses,APP_Button_Select_Team,SHORT");
    otherKind->OnPageEnter();
    EXPECT_TRUE(otherKind->GetEntries().empty());
}

TEST_F(DynButtonHolderTest, AHoveredButtonLeavesTheScreensPointingElsewhere)
{
    for (int i = 0; i < 3; ++i)
        Drive(AddCar("Quorel", "QS", "Driver " + std::to_string(i)));
    Options_DynButtonHolder* holder = PlaceHolder(DriverCaption(10));
    holder->OnPageEnter();
    Frames(holder, 2);
    Options_BaseGizmo* button = holder->GetEntries()[1]->button;
    // Focus and highlight are set by hand to what a hovered button would leave behind.
    screens_->SetKeyboardFocus(button);
    page_->highlight = button;
    // Leaving deletes the button, so the focus and the highlight have to be cleared or both would
    // point at freed memory.
    holder->OnPageLeave();
    EXPECT_EQ(screens_->GetKeyboardFocus(), nullptr);
    EXPECT_EQ(page_->highlight, nullptr);
}

} // namespace
