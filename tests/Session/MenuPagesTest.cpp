// The player's own pages on the default content, played by the scripted player: a profile
// made on the profile page becomes the current one, the garage of a quick race (opened
// from the monitor while the race waits) saves a setup and lists it, and the race's replay
// is renamed on the replay page and played. The program runs as main runs it, its frames
// paced as a display paces them.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Profile/plrfile.h"
#include "support/DefaultContentSession.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// The whole run (two sessions and the menus between) may take this long before the test
// gives up; the sanitizer build on a busy machine is the slow one.
constexpr auto kMostRunTime = std::chrono::seconds(900);
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

fs::path ScriptPath(const char* name)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/data" / name;
}

std::string CurrentPage()
{
    Options_Screens* screens = Options_Screens::Get();
    const char* current = screens ? screens->GetCurrentPageName() : nullptr;
    return current ? current : "";
}

// The rows of a list gizmo of a page, as shown.
std::vector<std::string> Rows(const char* page, const char* gizmo)
{
    std::vector<std::string> rows;
    Options_Screens* screens = Options_Screens::Get();
    auto* list = screens ? dynamic_cast<Options_ScrollingSelect*>(screens->FindGizmo(gizmo, screens->FindPage(page)))
                         : nullptr;
    for (int i = 0; list && i < list->GetRowCount(); ++i)
        rows.emplace_back(list->GetRowText(i) ? list->GetRowText(i) : "");
    return rows;
}

bool AnyRowHolds(const std::vector<std::string>& rows, const char* part)
{
    return std::any_of(rows.begin(), rows.end(),
                       [part](const std::string& row) { return row.find(part) != std::string::npos; });
}

// The files under a folder whose names end so, with their paths.
std::vector<fs::path> FilesEndingWith(const std::string& folder, const std::string& ending)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(it->path());
    }
    return found;
}

// What the run showed on the way.
struct PagesSeen {
    bool garage = false;
    bool scriptedListed = false;
    bool monitorAfterGarage = false;
    bool replayPlayed = false;
    std::string profileAfterAdd;
};

class MenuPagesTest : public testing_support::DefaultContentSession {
protected:
    void TearDown() override
    {
        unsetenv("VORANTE_INPUT_SCRIPT");
        DefaultContentSession::TearDown();
    }
};

TEST_F(MenuPagesTest, AProfileASavedSetupAndARenamedReplayPlayedFromTheMenus)
{
    setenv("VORANTE_INPUT_SCRIPT", ScriptPath("menupages.script").c_str(), 1);
    ASSERT_TRUE(Start("trace=2", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    ASSERT_TRUE(InputScript::Start());
    InputScript::SetWaitLimit(std::chrono::duration<double>(kMostRunTime).count());

    PagesSeen seen;
    const auto started = std::chrono::steady_clock::now();
    const auto inTime = [&started] { return std::chrono::steady_clock::now() - started < kMostRunTime; };
    auto nextFrame = started;
    const auto pace = [&nextFrame] {
        std::this_thread::sleep_until(nextFrame);
        nextFrame = std::chrono::steady_clock::now() + kFramePeriod;
    };
    int sessions = 0;
    // main's loop: the menus, a session, its end, the menus again.
    while (inTime() && gGame.Setup() == 0) {
        if (seen.profileAfterAdd.empty())
            seen.profileAfterAdd = gPlayerFile.GetProfileName();
        ++sessions;
        if (gGame.LoadSession() == 0) {
            bool ended = false;
            while (!ended && inTime()) {
                pace();
                ended = gGame.RunFrame() != 0;
                const std::string page = Options::IsMenuActive() ? CurrentPage() : "";
                if (page == "GARAGE") {
                    seen.garage = true;
                    seen.scriptedListed =
                        seen.scriptedListed || AnyRowHolds(Rows("GARAGE", "SETUP LIST"), "Scripted");
                }
                seen.monitorAfterGarage = seen.monitorAfterGarage || (seen.garage && page == "MONITOR_SINGLE");
                seen.replayPlayed =
                    seen.replayPlayed || (gPlayerFile.GetGameMode() == kModeReplay && !Options::IsMenuActive());
            }
            ASSERT_TRUE(ended) << "a session never ended; the script stood at step " << InputScript::GetStepsDone();
        }
        gGame.Post();
    }
    ASSERT_TRUE(inTime()) << "the menus never ended; the script stood at step " << InputScript::GetStepsDone();
    EXPECT_EQ(InputScript::GetExitStatus(), 0) << ReadTrace();
    EXPECT_FALSE(InputScript::IsActive());
    EXPECT_EQ(sessions, 2);

    // The profile typed on the profile page replaced the one the program made.
    EXPECT_EQ(seen.profileAfterAdd, "Tester");
    // The garage opened from the waiting race, saved the setup, listed it, and led back to
    // the monitor, from where the race was driven.
    EXPECT_TRUE(seen.garage);
    EXPECT_TRUE(seen.scriptedListed);
    EXPECT_TRUE(seen.monitorAfterGarage);
    EXPECT_EQ(FilesEndingWith(UserDir(), "Scripted.svm").size(), 1u);
    // The race's replay was renamed (the name box starts empty) and played.
    const std::vector<fs::path> replays = FilesEndingWith(UserDir(), ".Vcr");
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].filename().string(), "Renamed.Vcr");
    EXPECT_TRUE(seen.replayPlayed);

    EXPECT_EQ(Finish(), 0);
    EXPECT_FALSE(fs::exists(fs::path(UserDir()) / "UserData/Log/osc.err"));
}

} // namespace
