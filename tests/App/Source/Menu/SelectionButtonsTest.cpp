// The selection buttons, the opponent list, the make, model and driver displays and the
// car and driver facts, on the game's screens with cars of the test's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/selectionbuttons.h"
#include "App/Source/Profile/season.h"
#include "ChoicePageTestSupport.h"
#include "WidgetTestSupport.h"
#include "Framework/ConfigTree.h"

namespace {

using namespace tarn;

// The tests put a gizmo on the page, call its page-enter hook and then its update, as the menu
// does when a page opens and runs. The gizmos take their facts from shared state, namely the
// vehicle list and its current index, the player file and the game database, so that state is set
// up before the call that should read it.
class SelectionButtonsTest : public choice_test::ChoicePageTest {
protected:
    // Reads the rows through the other fixture's helper, so that both sets of tests compare lists
    // in the same form.
    static std::vector<std::string> Rows(const Options_ScrollingSelect& list) { return widget_test::WidgetTest::Rows(list); }
};

TEST_F(SelectionButtonsTest, PickingACarWritesTheProfileExceptTheReservedCarInChampionships)
{
    const VehicleInfo* car = AddCar("Quorel", "QS", "Ada Marsk");
    // The driving school stands for the modes beside the championship that also leave the reserved
    // car alone: of these three, quick race is the one that replaces "OLD".
    for (int mode : {kModeQuickRace, kModeChampionship, kModeDrivingSchool}) {
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode));
        // Written anew for each mode, since the quick race overwrites it.
        gPlayerFile[pf::ReservedVehicleFile].Set("OLD");
        ChoosePlayerVehicle(*car);
        EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), car->filePath);
        EXPECT_EQ(std::string(gPlayerFile[pf::ProfileVehicleFile].Get()), car->filePath);
        EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Ada Marsk");
        EXPECT_EQ(std::string(gPlayerFile[pf::ReservedVehicleFile].Get()),
                  mode == kModeQuickRace ? car->filePath : std::string("OLD"))
            << mode;
    }
}

TEST_F(SelectionButtonsTest, AMakeButtonCountsModelsAndDriversInWords)
{
    // The player drives the Kestrel, which is why its button comes out selected, although the
    // caption "KESTREL" differs in case from the make.
    Drive(AddCar("Kestrel", "K1", "A"));
    // The make's one car cannot be chosen, so it counts neither as a model nor as a driver. Zero
    // takes the plural, one the singular.
    AddCar("Vela", "V1", "B")->playerSelectable = false;
    auto* one = Place(new Options_SelectMakeButton(), 0, 0, 100, 40);
    one->SetCaption3("KESTREL");
    one->OnPageEnter();
    EXPECT_STREQ(one->GetCaption2().GetText(), "1 CAR MODEL, 1 DRIVER");
    EXPECT_TRUE(one->IsSelected());
    auto* none = Place(new Options_SelectMakeButton(), 50, 0, 100, 40);
    none->SetCaption3("Vela");
    none->OnPageEnter();
    EXPECT_STREQ(none->GetCaption2().GetText(), "0 CAR MODELS, 0 DRIVERS");
    // Nothing to pick: the player keeps the car.
    none->OnReleaseHook();
    EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), RaceSetup::GetVehicleAt(0)->filePath);
}

TEST_F(SelectionButtonsTest, ATeamButtonIsEnabledForASelectableDriverAndPicksHisCar)
{
    Drive(AddCar("Quorel", "QS", "Ada"));
    const VehicleInfo* boris = AddCar("Quorel", "QS", "Boris");
    AddCar("Quorel", "QS", "Celia")->playerSelectable = false;
    auto* button = Place(new Options_SelectTeamButton(), 0, 0, 100, 40);
    // The caption joins the driver's name and the car's model, "Boris" and "QS". That tells his
    // car from the two others of the same make and model.
    button->SetCaption3("BorisQS");
    button->OnPageEnter();
    EXPECT_FALSE(button->IsDisabled());
    // Entering the page settles whether the button is enabled, the update whether it is selected.
    // The player still has Ada's car here, so it is not; after the release the next update finds
    // Boris's car and selects it.
    button->OnUpdateHook();
    EXPECT_FALSE(button->IsSelected());
    button->OnReleaseHook();
    EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), boris->filePath);
    button->OnUpdateHook();
    EXPECT_TRUE(button->IsSelected());
    auto* celia = Place(new Options_SelectTeamButton(), 50, 0, 100, 40);
    celia->SetCaption3("Celia");
    celia->OnPageEnter();
    EXPECT_TRUE(celia->IsDisabled());
}

TEST_F(SelectionButtonsTest, TrackAndDuelButtons)
{
    auto* unknown = Place(new Options_SelectTrackButton(), 0, 0, 100, 40);
    unknown->SetCaption3("Nowhere.trk");
    unknown->OnPageEnter();
    EXPECT_TRUE(unknown->IsDisabled());
    EXPECT_EQ(unknown->GetOwnTrackIndex(), -1);

    // The record has to exist before the button enters the page. It names the track without the
    // ".trk" of the caption, and its level 2 is worded as SEMI-PRO.
    gPlayerFile.career.stats.duelRecords.push_back({"Fastring", 2, 83.456f});
    auto* won = Place(new Options_SelectDuelButton(), 50, 0, 100, 40);
    won->SetCaption3("Fastring.trk");
    won->OnPageEnter();
    EXPECT_STREQ(won->GetStatus(), "DUEL WON IN SEMI-PRO!");
    EXPECT_EQ(won->GetBestLap(), "01:23.456");
    // No record lap is known for this track, so the dashes stand in for a time.
    EXPECT_EQ(won->GetRecordLap(), "--:--.---");
    auto* open = Place(new Options_SelectDuelButton(), 100, 0, 100, 40);
    open->SetCaption3("Slowring.trk");
    open->OnPageEnter();
    EXPECT_STREQ(open->GetStatus(), "DUEL NOT YET WON");
    EXPECT_EQ(open->GetBestLap(), "--:--.---");
    // Just the duel buttons are counted, not the track button placed above. Removing one from the
    // page takes it off the list, and the test does not use its pointer after that.
    EXPECT_EQ(Options_SelectDuelButton::GetLiveButtons().size(), 2u);
    page_->RemoveGizmo(open);
    EXPECT_EQ(Options_SelectDuelButton::GetLiveButtons().size(), 1u);
    // 83.456 seconds are one minute and 23.456 seconds.
    EXPECT_EQ(FormatLapTime(83.456f), "01:23.456");
}

TEST_F(SelectionButtonsTest, TheOpponentListMergesRepeatedCarsAndSortsThem)
{
    // In a championship the filter joins the game's filter and the selection filter with a blank
    // between them.
    gGameDatabase.AddNode("Game Filter", "QRLS", nullptr, nullptr);
    gGameDatabase.AddNode("Selection Filter", "EXTRA", nullptr, nullptr);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeChampionship));
    EXPECT_EQ(Options_OpponentSelect::BuildFilterText(), "QRLS EXTRA");

    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
    VehicleInfo* b = AddCar("Q", "Zeta", "B");
    VehicleInfo* a = AddCar("Q", "Alpha", "A");
    VehicleInfo* twin = AddCar("Q", "Alpha", "A");
    // The cars get different numbers and descriptions when they are added. Copying both from the
    // second car makes the third one a true repeat, so that the two share a row.
    std::snprintf(twin->number, sizeof(twin->number), "%s", a->number);
    std::snprintf(twin->description, sizeof(twin->description), "%s", a->description);
    (void)b;
    auto* list = Place(new Options_OpponentSelect(), 0, 0, 300, 200);
    // Three cars give two rows. Zeta stands before Alpha, so the order does not go by the model's
    // name.
    list->OnPageEnter();
    // Until the filter file is read, every car passes.
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"#0 B 0 Zeta", "#1 A 1 Alpha"}));
}

TEST_F(SelectionButtonsTest, TheMakeDisplayShowsOneButtonPerModelAndFollowsTheCar)
{
    AddSet("MODELBTN", 200, 40, {"btn_n.tga"});
    Drive(AddCar("Kestrel", "K1", "A"));
    AddCar("Kestrel", "K1", "B");
    AddCar("Kestrel", "K2", "C");
    // The make is written in lower case and still belongs to Kestrel. Its four cars have the
    // models K1, K1, K2 and K3, hence three buttons.
    AddCar("kestrel", "K3", "D");
    const VehicleInfo* other = AddCar("Vela", "V1", "E");
    auto* display = Place(new Options_MakeDisplay(), 100, 300, 200, 40);
    // Names the attribute set the model buttons are made with; its height of 40 sets their
    // spacing.
    display->SetCaption2("MODELBTN");
    display->OnPageEnter();
    ASSERT_EQ(display->GetModelButtons().size(), 3u);
    EXPECT_EQ(display->GetCurrentMake(), "Kestrel");
    // The first button sits at the display's own top of 100. Each further one is 45 lower, the
    // button height of 40 and a gap of 5.
    const int tops[] = {100, 145, 190};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(display->GetModelButtons()[static_cast<size_t>(i)]->GetTop(), tops[i]) << i;
        EXPECT_EQ(display->GetModelButtons()[static_cast<size_t>(i)]->GetLeft(), 300) << i;
    }
    // A car of another make picked on the page: the next frame shows its models.
    Drive(other);
    RaceSetup::SetCurrentVehicleIndex(RaceSetup::FindVehicleIndex(other->filePath.c_str()));
    // The update notices that the current car's make has changed and replaces the three buttons
    // with Vela's one.
    display->Update();
    EXPECT_EQ(display->GetCurrentMake(), "Vela");
    EXPECT_EQ(display->GetModelButtons().size(), 1u);
}

TEST_F(SelectionButtonsTest, PictureNames)
{
    // This name has its words capitalised and its blanks removed, whereas the next one goes into
    // the file name unchanged, blanks included.
    EXPECT_EQ(Options_PictureModelDisplay::ImageName("vela corsa 412"), "MenuArt_CarInfo_VelaCorsa412.tga");
    EXPECT_EQ(Options_PictureModelDisplay::ImageName("Quorel QS 2031"), "MenuArt_CarInfo_Quorel QS 2031.tga");
    // The ".car" ending, in either case, gives way to "_render.tga", and both kinds of slash work.
    // A bare file name without a folder gives an empty text, and a path without the ending gives
    // just its last part.
    EXPECT_EQ(Options_PictureDriverDisplay::RenderImageName("Teams\\Quorel\\Q01.car"), "Teams\\Quorel\\Q01_render.tga");
    EXPECT_EQ(Options_PictureDriverDisplay::RenderImageName("GAMEDATA/TEAMS/Q/Q01.CAR"), "GAMEDATA/TEAMS/Q/Q01_render.tga");
    EXPECT_EQ(Options_PictureDriverDisplay::RenderImageName("Q01.car"), "");
    EXPECT_EQ(Options_PictureDriverDisplay::RenderImageName("Teams\\Q01"), "Q01");
}

TEST_F(SelectionButtonsTest, TheMakePictureLoadsTheLogoOnceAndTheDriverPictureFollowsTheDriver)
{
    // The set starts with one frame. The two logos found later add one each, which makes the 3
    // counted further down.
    AddSet("LOGO", 200, 100, {"frame0.tga"});
    Picture("MenuArt_CarLogo_VelaCorsa.tga");
    Picture("MenuArt_CarLogo_Kestrel64.tga");
    VehicleInfo* vela = AddCar("Vela Corsa", "V1", "A");
    Drive(vela);
    auto* logo = Place(new Options_PictureMakeDisplay(), 0, 0, 200, 100);
    logo->SetAttributeSet(screens_->GetAttributeSets().Find("LOGO"));
    logo->OnPageEnter();
    ASSERT_NE(logo->GetImageFrame(), nullptr);
    EXPECT_EQ(FileName(logo->GetImageFrame()->surface->name.CStr()), "MenuArt_CarLogo_VelaCorsa.tga");
    // The frame shown is labelled with the make: the check leaves it.
    vela->graphicsFile = "gamedata\\kestrel_k52.CAS";
    logo->Update();
    EXPECT_STREQ(logo->GetImageFrame()->name.CStr(), "Vela Corsa");
    // Entered again, the graphics name the frame; its label never equals the make, so
    // every frame looks again and finds the same frame.
    logo->OnPageEnter();
    for (int frame = 0; frame < 3; ++frame)
        logo->Update();
    EXPECT_STREQ(logo->GetImageFrame()->name.CStr(), "Kestrel64");
    // One frame per name, however often the check runs.
    EXPECT_EQ(screens_->GetAttributeSets().Find("LOGO")->GetFrameCount(), 3);

    WriteContentFile("GAMEDATA/TEAMS/TEST/CAR_0_render.tga", "picture");
    WriteContentFile("GAMEDATA/TEAMS/TEST/CAR_1_render.tga", "picture");
    ::VfsReset();
    ::SetPlatformFileSystemActive(1);
    // A second car with the same driver name as the first. The driver picture follows the name, so
    // changing to this car leaves CAR_0's picture in place.
    const VehicleInfo* sameDriver = AddCar("Vela Corsa", "V1", "A");
    auto* driver = Place(new Options_PictureDriverDisplay(), 0, 300, 256, 128);
    auto* own = new Options_GizmoBaseAttributes();
    own->SetName("DRIVERPIC");
    screens_->GetAttributeSets().Add(own);
    driver->SetAttributeSet(own);
    driver->Update();
    ASSERT_NE(driver->GetImageFrame(), nullptr);
    EXPECT_EQ(FileName(driver->GetImageFrame()->surface->name.CStr()), "CAR_0_render.tga");
    Drive(sameDriver);
    driver->Update();
    EXPECT_EQ(FileName(driver->GetImageFrame()->surface->name.CStr()), "CAR_0_render.tga");
    // Leaving the page drops the picture, so the next update looks it up afresh and this time
    // takes the current car's, CAR_1.
    driver->OnPageLeave();
    EXPECT_EQ(driver->GetImageFrame(), nullptr);
    driver->Update();
    EXPECT_EQ(FileName(driver->GetImageFrame()->surface->name.CStr()), "CAR_1_render.tga");
}

TEST_F(SelectionButtonsTest, TheCarFactsInMetricAndImperialUnits)
{
    VehicleInfo* car = AddCar("Q", "QS", "A");
    // In imperial units 2500cc divided by 16.387 is 152.6, shown as 153CID, and 300Nm times 0.7376
    // is 221.3, shown as 221ft-lb. A horsepower of 0 means unknown and reads "N/A".
    car->engineVolume = 2500.0f;
    car->valves = 24;
    std::snprintf(car->engine, sizeof(car->engine), "V6");
    car->horsepower = 0;
    car->torque = 300;
    car->torqueRpm = 5000;
    car->weight = 1500;
    std::snprintf(car->transmission, sizeof(car->transmission), "6 speed");
    car->rearWheelDrive = true;
    RaceSetup::SetCurrentVehicleIndex(0);
    auto* list = Place(new Options_CarStatsText(), 0, 0, 300, 300);
    list->OnPageEnter();
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"engine type", "2500cc V6 24 valves ", "horsepower", "N/A",
                                                      "max torque", "300Nm@5000rpm", "weight", "1500kg",
                                                      "transmission", "6 speed", "drivetrain", "rear wheel drive"}));
    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(1));
    list->OnPageEnter();
    const std::vector<std::string> rows = Rows(*list);
    // Six facts, each a label row followed by a value row, so the values have the odd indices: 1
    // is the engine, 5 the torque and 7 the weight.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[1], "153CID V6 24 valves ");
    EXPECT_EQ(rows[5], "221ft-lb@5000rpm");
    EXPECT_EQ(rows[7], "3306lb");
    // Without a valve count the whole engine row becomes "N/A", although the volume and "V6" are
    // still there.
    car->valves = 0;
    list->OnPageEnter();
    EXPECT_EQ(Rows(*list)[1], "N/A");
}

// Picking another car on the page shows its facts at the next frame; the same car is not
// listed again.
TEST_F(SelectionButtonsTest, TheFactsFollowTheCarPickedOnThePage)
{
    AddCar("Q", "QS", "Ada Marsk")->weight = 1500;
    AddCar("Q", "QS", "Ines Brisk")->weight = 1100;
    // The inner call makes the driver's section and hands it to the outer one as the parent. Its
    // name is in lower case and still matches "Ines Brisk". Ada has no section, so her list stays
    // empty.
    gGameDatabase.AddNode("Nationality", "Sweden", nullptr, gGameDatabase.AddNode("ines brisk", "", nullptr, nullptr));
    RaceSetup::SetCurrentVehicleIndex(0);
    auto* car = Place(new Options_CarStatsText(), 0, 0, 300, 300);
    auto* driver = Place(new Options_DriverStatsText(), 0, 300, 300, 300);
    car->OnPageEnter();
    driver->OnPageEnter();
    ASSERT_EQ(Rows(*car).size(), 12u);
    EXPECT_EQ(Rows(*car)[7], "1500kg");
    EXPECT_TRUE(Rows(*driver).empty());

    // Just the index changes and neither page hook runs again, so the new rows have to come from
    // the updates.
    RaceSetup::SetCurrentVehicleIndex(1);
    car->Update();
    driver->Update();
    ASSERT_EQ(Rows(*car).size(), 12u);
    EXPECT_EQ(Rows(*car)[7], "1100kg");
    EXPECT_EQ(Rows(*driver), (std::vector<std::string>{"driver name", "Ines Brisk", "nationality", "Sweden"}));
}

TEST_F(SelectionButtonsTest, TheDriversCareerFromTheGameDatabase)
{
    AddCar("Q", "QS", "Ada Marsk");
    RaceSetup::SetCurrentVehicleIndex(0);
    auto* list = Place(new Options_DriverStatsText(), 0, 0, 300, 300);
    list->OnPageEnter();
    EXPECT_TRUE(Rows(*list).empty());

    ConfigNode* section = gGameDatabase.AddNode("ada marsk", "", nullptr, nullptr);
    gGameDatabase.AddNode("Nationality", "Sweden", nullptr, section);
    gGameDatabase.AddNode("Starts", "12", nullptr, section);
    // The highlights are the names of the child nodes, not their values. They are listed one to a
    // row under a single label, in the order they were added and with their case kept.
    ConfigNode* highlights = gGameDatabase.AddNode("CareerHighlights", "", nullptr, section);
    gGameDatabase.AddNode("RUNNER-UP IN 1999", "", nullptr, highlights);
    gGameDatabase.AddNode("champion in 2001", "", nullptr, highlights);
    list->OnPageEnter();
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"driver name", "Ada Marsk", "nationality", "Sweden", "starts",
                                                      "12", "career highlights", "RUNNER-UP IN 1999",
                                                      "champion in 2001"}));
}

} // namespace
