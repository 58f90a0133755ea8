// The main road on the default content, played by the scripted player as a person would
// play it: the main menu, a quick race, the track's race from the grid, back into the race
// by the escape menu's RESUME, out of the car, back to the main menu and out of the
// program. The program's phases run as main runs them, with the script stepping in every
// menu and race frame.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/resultslists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentSession.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// The session runs on real time: each step of the script and the race frames in all may
// take this long before the test gives up. On the software rasteriser in the sanitizer
// build of a busy machine the race takes about five minutes, and one step more than the
// script's own two-minute limit.
constexpr auto kMostRaceTime = std::chrono::seconds(600);
// A car left alone on the grid stays on its spot, short of a car's length: with slow
// frames the computer cars from behind pass close by and may nudge it a metre or two. The
// computer cars drive off beyond that.
constexpr float kStandingMetres = 4.0f;
constexpr float kDrivenMetres = 3.0f;
// Frames come no faster than a display's: the script counts frames, and the race runs on
// real time, so that 120 frames give the cars two seconds to drive off.
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

fs::path ScriptPath(const char* name)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/data" / name;
}

float Distance(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool PageIs(const char* name)
{
    Options_Screens* screens = Options_Screens::Get();
    const char* current = screens ? screens->GetCurrentPageName() : nullptr;
    return current && std::string(current) == name;
}

// What the race frames showed on the way.
struct RoadSeen {
    bool monitorBeforeDrive = false;
    bool menuAfterDrive = false;
    bool drivenByPlayer = false;
    bool green = false;
    bool postRaceMonitor = false;
    // The post-race monitor's grid as last shown: each row's place and driver.
    std::vector<std::pair<int, std::string>> postRaceGrid;
    // Its results list as last shown: each row's place, driver and pictures.
    struct ResultSeen {
        int place = 0;
        std::string driver;
        bool logo = false;
        bool flag = false;
    };
    std::vector<ResultSeen> postRaceResults;
    float playerMoved = 0.0f;
    float farthestComputerCar = 0.0f;
    // The nearest a computer car came to the player's.
    float nearestComputerCar = 1e9f;
};

class MainRoadTest : public testing_support::DefaultContentSession,
                     public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        unsetenv("VORANTE_INPUT_SCRIPT");
        DefaultContentSession::TearDown();
    }
};

TEST_P(MainRoadTest, AQuickRaceFromTheMainMenuAndBack)
{
    setenv("VORANTE_INPUT_SCRIPT", ScriptPath("mainroad.script").c_str(), 1);
    ASSERT_TRUE(Start("trace=2", GetParam()));
    ASSERT_EQ(Enter(), 0);
    ASSERT_TRUE(InputScript::Start());
    InputScript::SetWaitLimit(std::chrono::duration<double>(kMostRaceTime).count());

    // The menus until "RACE": the quick race's settings, and its race on the default track.
    ASSERT_EQ(gGame.Setup(), 0);
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModeQuickRace);
    EXPECT_EQ(gPlayerFile[pf::RaceSession].Get(), kSessionRace1);
    // The default profile's difficulty gives the quick race five opponents, the fourth
    // place on the grid and two laps.
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get(), 5);
    EXPECT_EQ(gPlayerFile[pf::QuickRaceStartingPos].Get(), 4);
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Get(), 2);
    ASSERT_EQ(gGame.LoadSession(), 0);
    EXPECT_EQ(gGame.GetSessionType(), kSessionRace1);
    ASSERT_NE(RaceSetup::GetCurrentTrack(), nullptr);

    Slot* player = gDynMan.GetPlayerSlot();
    ASSERT_NE(player, nullptr);
    int cars = 0;
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        cars += gDynMan.GetSlot(id).IsActive() ? 1 : 0;
    EXPECT_EQ(cars, 1 + 5);
    EXPECT_LE(cars, 20);
    EXPECT_EQ(player->GetRaceStatus().gridPosition, 4);
    EXPECT_NE(std::string(gPlayerFile[pf::VehicleFile].Get()).find(player->GetVehicleFileName()), std::string::npos)
        << player->GetVehicleFileName();

    RoadSeen seen;
    Vec3 playerAtGreen{};
    Vec3 computerAtGreen[DynMan::kDriverSlots] = {};
    const auto started = std::chrono::steady_clock::now();
    bool ended = false;
    auto nextFrame = started;
    while (!ended && std::chrono::steady_clock::now() - started < kMostRaceTime) {
        std::this_thread::sleep_until(nextFrame);
        nextFrame = std::chrono::steady_clock::now() + kFramePeriod;
        ended = gGame.RunFrame() != 0;
        const bool menu = Options::IsMenuActive();
        if (!seen.drivenByPlayer) {
            if (menu && PageIs("MONITOR_SINGLE"))
                seen.monitorBeforeDrive = true;
            if (!menu && player->GetVehicle().GetController() == kControllerLocalPlayer)
                seen.drivenByPlayer = true;
            continue;
        }
        if (!seen.green && gGame.GetRacePhase() == kPhaseGreen) {
            seen.green = true;
            playerAtGreen = player->GetVehicle().GetPosition();
            for (int id = 0; id < DynMan::kDriverSlots; ++id)
                computerAtGreen[id] = gDynMan.GetSlot(id).GetVehicle().GetPosition();
        }
        if (seen.green && !menu) {
            seen.playerMoved = Distance(player->GetVehicle().GetPosition(), playerAtGreen);
            for (int id = 0; id < DynMan::kDriverSlots; ++id) {
                const Slot& slot = gDynMan.GetSlot(id);
                if (&slot == player || !slot.IsActive())
                    continue;
                seen.farthestComputerCar = std::max(
                    seen.farthestComputerCar, Distance(slot.GetVehicle().GetPosition(), computerAtGreen[id]));
                seen.nearestComputerCar = std::min(
                    seen.nearestComputerCar, Distance(slot.GetVehicle().GetPosition(), player->GetVehicle().GetPosition()));
            }
        }
        if (menu && PageIs("POST RACE MONITOR")) {
            seen.postRaceMonitor = true;
            Options_Screens* screens = Options_Screens::Get();
            auto* grid = dynamic_cast<Options_ScrollingSelect*>(
                screens->FindGizmo("GRID", screens->FindPage("POST RACE MONITOR")));
            if (grid && grid->GetRowCount() > 0) {
                seen.postRaceGrid.clear();
                for (int i = 0; i < grid->GetRowCount(); ++i) {
                    const std::string row = grid->GetRowText(i);
                    const size_t tab = row.find('\t');
                    const size_t next = row.find('\t', tab + 1);
                    seen.postRaceGrid.emplace_back(std::atoi(row.c_str()), row.substr(tab + 1, next - tab - 1));
                }
            }
            auto* results = dynamic_cast<Options_SelboxResults*>(
                screens->FindGizmo("RESULTS", screens->FindPage("POST RACE MONITOR")));
            if (results && results->GetRowCount() > 0) {
                seen.postRaceResults.clear();
                for (int i = 0; i < results->GetRowCount(); ++i) {
                    const Options_ResultEntry* row = results->GetResultRow(i);
                    const std::string text = row->GetCaption1().GetText();
                    const size_t tab = text.find('\t');
                    const size_t next = text.find('\t', tab + 1);
                    seen.postRaceResults.push_back({std::atoi(text.c_str()), text.substr(tab + 1, next - tab - 1),
                                                    row->HasPicture(Options_ResultEntry::kLogo),
                                                    row->HasPicture(Options_ResultEntry::kFlag)});
                }
            }
        }
    }
    ASSERT_TRUE(ended) << "the session never ended; the script stood at step "
                                       << InputScript::GetStepsDone();
    EXPECT_TRUE(seen.monitorBeforeDrive);
    EXPECT_TRUE(seen.drivenByPlayer);
    EXPECT_TRUE(seen.green);
    EXPECT_TRUE(seen.postRaceMonitor);
    // The post-race monitor lists every car of the session, the player's among them, in
    // race-position order.
    ASSERT_EQ(seen.postRaceGrid.size(), size_t(cars));
    bool playerListed = false;
    for (size_t i = 0; i < seen.postRaceGrid.size(); ++i) {
        EXPECT_EQ(seen.postRaceGrid[i].first, int(i) + 1);
        playerListed = playerListed || seen.postRaceGrid[i].second == player->GetDriver(0).name;
    }
    EXPECT_TRUE(playerListed) << player->GetDriver(0).name;
    // Its results list shows the same field in place order, each row with the driver's
    // team logo and flag.
    ASSERT_EQ(seen.postRaceResults.size(), size_t(cars));
    playerListed = false;
    for (size_t i = 0; i < seen.postRaceResults.size(); ++i) {
        const RoadSeen::ResultSeen& row = seen.postRaceResults[i];
        EXPECT_EQ(row.place, int(i) + 1);
        EXPECT_TRUE(row.logo) << row.driver;
        EXPECT_TRUE(row.flag) << row.driver;
        playerListed = playerListed || row.driver == player->GetDriver(0).name;
    }
    EXPECT_TRUE(playerListed) << player->GetDriver(0).name;
    // Nobody touched the controls: the player's car stands on its grid spot while the
    // computer cars drive off.
    EXPECT_LT(seen.playerMoved, kStandingMetres)
        << "the computer cars drove " << seen.farthestComputerCar << " and came within " << seen.nearestComputerCar;
    EXPECT_GT(seen.farthestComputerCar, kDrivenMetres) << "the player's car moved " << seen.playerMoved;

    gGame.Post();
    // "MAIN MENU" ended the session; the menus show the main menu again, and "EXIT" ends
    // the program.
    EXPECT_EQ(gGame.Setup(), 1);
    EXPECT_EQ(InputScript::GetExitStatus(), 0);
    EXPECT_FALSE(InputScript::IsActive());
    EXPECT_EQ(Finish(), 0);

    const std::string trace = ReadTrace();
    EXPECT_EQ(Occurrences(trace, "Input script: line "), 19) << trace;
    EXPECT_EQ(Occurrences(trace, "Entered Options::Setup()"), 2);
    EXPECT_EQ(trace.find("CUBE error"), std::string::npos);
    EXPECT_FALSE(MenuErrorReportWritten());
    // The profile was saved with the quick race chosen.
    bool saved = false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(UserDir())) {
        if (entry.path().extension() != ".PLR" && entry.path().extension() != ".plr")
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        saved = text.find("Settings Type=\"2\"") != std::string::npos || text.find("Settings Type=2") != std::string::npos;
    }
    EXPECT_TRUE(saved);
}

INSTANTIATE_TEST_SUITE_P(GraphicsBackEnds, MainRoadTest,
                         ::testing::Values(testing_support::DefaultContentSession::kNullGraphics,
                                           testing_support::DefaultContentSession::kSoftwareEgl));

} // namespace
