// The car choice of the quick race on the default content, played by the scripted player:
// from the quick race page to the class page, a class, the driver page of the class's
// make, the thirteenth driver, back and into the race in that car.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/dynbuttons.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/selectionbuttons.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "support/DefaultContentSession.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

fs::path ScriptPath(const char* name)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/data" / name;
}

bool PageIs(const char* name)
{
    Options_Screens* screens = Options_Screens::Get();
    const char* current = screens ? screens->GetCurrentPageName() : nullptr;
    return current && std::string(current) == name;
}

class CarChoiceTest : public testing_support::DefaultContentSession {
protected:
    void TearDown() override
    {
        unsetenv("VORANTE_INPUT_SCRIPT");
        DefaultContentSession::TearDown();
    }

    // What the driver page shows: the player's car's driver picture, when it loaded.
    static bool DriverPictureShows(const VehicleInfo& car)
    {
        Options_Screens* screens = Options_Screens::Get();
        Options_Page* page = screens ? screens->FindPage("PAGE_SELECT_DRIVER_PYLOX") : nullptr;
        auto* picture =
            page ? dynamic_cast<Options_PictureDriverDisplay*>(screens->FindGizmo("DRIVERPICTURE", page)) : nullptr;
        const GizmoFrame* frame = picture ? picture->GetImageFrame() : nullptr;
        return frame && frame->surface && picture->GetPictureKey() == std::string(car.driver[0]) + car.model &&
               std::string(frame->surface->name.CStr()).find("_render.tga") != std::string::npos;
    }

    // What stays of the driver page once it is left: six row pairs of car facts and the
    // make's logo.
    static void ExpectTheCarFactsAndLogo()
    {
        Options_Screens* screens = Options_Screens::Get();
        ASSERT_NE(screens, nullptr);
        Options_Page* page = screens->FindPage("PAGE_SELECT_DRIVER_PYLOX");
        ASSERT_NE(page, nullptr);
        auto* facts = dynamic_cast<Options_CarStatsText*>(screens->FindGizmo("CARSTATS", page));
        ASSERT_NE(facts, nullptr);
        EXPECT_EQ(facts->GetRowCount(), 12);
        // The content's car gives every fact: none reads "N/A", and the weight is the
        // physics' mass.
        std::string values;
        for (int row = 1; row < facts->GetRowCount(); row += 2)
            values += std::string(facts->GetRowText(row)) + "|";
        EXPECT_EQ(values.find("N/A"), std::string::npos) << values;
        EXPECT_NE(values.find("|1150kg|"), std::string::npos) << values;
        EXPECT_NE(values.find("1998cc I4 16 valves"), std::string::npos) << values;
        auto* logo = dynamic_cast<Options_PictureMakeDisplay*>(screens->FindGizmo("MAKEPICTURE", page));
        ASSERT_NE(logo, nullptr);
        ASSERT_NE(logo->GetImageFrame(), nullptr);
        EXPECT_STREQ(logo->GetImageFrame()->name.CStr(), "Quorel");
    }
};

// The whole road as the menus give it; it needs the class grid's buttons.
TEST_F(CarChoiceTest, TheQuickRaceDrivesTheDriverChosenOnTheDriverPage)
{
    setenv("VORANTE_INPUT_SCRIPT", ScriptPath("carchoice.script").c_str(), 1);
    ASSERT_TRUE(Start("trace=2", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    ASSERT_TRUE(InputScript::Start());
    ASSERT_EQ(gGame.Setup(), 0) << "the script stood at step " << InputScript::GetStepsDone();
    EXPECT_EQ(InputScript::GetExitStatus(), 0);

    const VehicleInfo* chosen = CarClassManager::GetVehicleAt(12, CarClassManager::GetCarSelectionFilter());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), chosen->filePath);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), chosen->driver[0]);
    ExpectTheCarFactsAndLogo();

    ASSERT_EQ(gGame.LoadSession(), 0);
    Slot* player = gDynMan.GetPlayerSlot();
    ASSERT_NE(player, nullptr);
    EXPECT_NE(std::string(gPlayerFile[pf::VehicleFile].Get()).find(player->GetVehicleFileName()), std::string::npos)
        << player->GetVehicleFileName();
    EXPECT_FALSE(MenuErrorReportWritten());
}

// The same road without the class grid: the test stands in for the grid's click, narrowing
// the car selection to the class and going to the driver page, and the menus run frame by
// frame as the menu loop runs them.
TEST_F(CarChoiceTest, TheDriverPageChoosesTheCarWithoutTheClassGrid)
{
    setenv("VORANTE_INPUT_SCRIPT", ScriptPath("carchoice_nogrid.script").c_str(), 1);
    ASSERT_TRUE(Start("trace=2", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    ASSERT_TRUE(InputScript::Start());
    HWInput::Setup();

    bool standIn = false, pictureShown = false;
    int result = 0;
    // The script's own wait limit ends a step that never comes; this bound only keeps a
    // broken menu loop from running for ever.
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 0; result != 1 && InputScript::GetExitStatus() == 0 &&
                        std::chrono::steady_clock::now() - started < std::chrono::minutes(5);
         ++frame) {
        InputScript::RunFrame();
        HWInput::PollDevices(static_cast<float>(gVidMan.GetInputTimeStep()));
        result = AppOptions::RunMenu(frame, false);
        if (Options_Screens* screens = Options_Screens::Get()) {
            gVidMan.BeginFrame();
            screens->Draw();
            gVidMan.EndFrame();
            gVidMan.Present(true);
            // Once the script has seen the class page (its fifth step).
            if (!standIn && InputScript::GetStepsDone() >= 5 && PageIs("PAGE_SELECT_CLASS") &&
                !screens->IsSwitchPending() && !screens->IsFading()) {
                CarSelection& selection = CarClassManager::GetCarSelectionFilter();
                selection.Clear();
                selection.AddEntry("QRLS_2031", true);
                screens->GoToPage("PAGE_SELECT_DRIVER_PYLOX", true);
                standIn = true;
            }
        }
        if (const VehicleInfo* player = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get()))
            pictureShown = pictureShown || (PageIs("PAGE_SELECT_DRIVER_PYLOX") && DriverPictureShows(*player) &&
                                            std::string(player->driver[0]) == gPlayerFile[pf::DriverName].Get() &&
                                            CarClassManager::GetVehicleAt(12, CarClassManager::GetCarSelectionFilter()) == player);
        gVidMan.UpdateFrameTime();
        gOSMan.PumpMessages();
    }
    EXPECT_TRUE(standIn);
    EXPECT_TRUE(pictureShown) << "the chosen driver's picture was not shown; the script stood at step "
                              << InputScript::GetStepsDone();
    EXPECT_EQ(InputScript::GetExitStatus(), 0) << "the script stood at step " << InputScript::GetStepsDone();
    ASSERT_EQ(result, 1);

    // The content's cars share one make and one model: twenty drivers, ten a page.
    ASSERT_EQ(CarClassManager::CountVehicles(CarClassManager::GetCarSelectionFilter()), 20);
    const VehicleInfo* chosen = CarClassManager::GetVehicleAt(12, CarClassManager::GetCarSelectionFilter());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), chosen->filePath);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), chosen->driver[0]);
    ExpectTheCarFactsAndLogo();
    EXPECT_FALSE(MenuErrorReportWritten());
}

} // namespace
