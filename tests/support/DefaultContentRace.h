#pragma once
// A session on the default content run through the program's own phases, for the tests
// and the benchmark that race on it: the start before the phases, the menus' part of a
// session (the profile's mode and the entries in the first slots, on the grid in slot
// order, computer-driven or the first one the player's), the session load, and a frame
// clock that the caller advances, so that no wall time enters a run and two runs are the
// same session.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "Engine/cubeEngine.h"
#include "Framework/Random.h"
#include "Framework/Timer.h"
#include "Framework/Vfs.h"
#include "Main/startup.h"

namespace testing_support {

// The default content's field.
constexpr int kDefaultEntries = 20;
// Where the default circuit's walls stand beyond the waypoints' drivable edge: the edge
// lies 1 m beyond the 12 m road's side, the walls at the outer side of the 3 m verge and
// the 15 m grass strip, 24 m from the centre line.
constexpr float kWallBeyondDrivableEdge = 17.0f;

// The program's own start-up on the given content folder, then Game::Enter. The user
// folder, window and graphics back end come from the environment. Whatever the result,
// LeaveProgram ends the run.
inline bool EnterProgramOnContent(const std::string& contentDir)
{
    using namespace tarn;
    setenv("VORANTE_CONTENT_DIR", contentDir.c_str(), 1);
    if (StartProgram("") != 0 || gGame.Enter() != 0)
        return false;
    // The game seeds its random numbers from the clock; a run of its own takes a fixed seed.
    gRandomSource.InitFromSeed(26);
    // The frames of a session behind its monitor page are menu frames, which the program
    // paces to the display; a run of its own has them come as fast as they are made, so
    // that no wall time enters it and a timed frame is the frame's own work.
    gConfig.menuMaxFps = 0;
    return true;
}

// Game::Exit and the program's own shut-down.
inline void LeaveProgram()
{
    tarn::gGame.Exit();
    tarn::EndProgram(0);
}

// The menus' part: a session in the given game mode is asked for, with that many entries
// of the content in the first slots, and no pit-lane period or grid walk before a
// standing start. The first slot is the local player's, on the detailed model, when the
// player drives; every other entry is computer-driven.
inline bool SetUpSession(int gameMode, int entries, bool playerDrives)
{
    using namespace tarn;
    if (!gPlayerFile.SelectGameMode(gameMode))
        return false;
    gPlayerFile.OfCurrentMode(pf::Reconnaissance).Set(0);
    gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Set(0);
    gPlayerFile.OfCurrentMode(pf::StartMode).Set(kStandingStart);
    if (!playerDrives) {
        // Offline, the first slot is the local player's. With the profile's second driver
        // starting and the computer driving for it, that car is computer-driven too.
        gPlayerFile[pf::StartingDriver].Set(true);
        gPlayerFile[pf::AIControlsDriver2].Set(true);
    }
    Options::LeaveMenuLoop();
    if (gGame.Setup() != 0 || RaceSetup::GetVehicleCount() < entries)
        return false;
    // The field counts as prepared, as the menus leave it, so the game builds no field of
    // its own and gives no grid places past the player's slot: each entry takes its place
    // here, in slot order, or every car after the player's would start on the pole spot.
    for (int i = 0; i < entries; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.SetVehicleByIndex(i);
        slot.GetVehicle().SetController(i == 0 && playerDrives ? kControllerLocalPlayer : kControllerComputer, false);
        slot.GetRaceStatus().gridPosition = i + 1;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.SetFieldPrepared(true);
    return true;
}

// Every entry computer-driven.
inline bool SetUpComputerSession(int gameMode, int entries) { return SetUpSession(gameMode, entries, false); }

// Game::LoadSession, which also builds the ground from the track's surfaces.
inline bool LoadSessionWithGround()
{
    using namespace tarn;
    return gGame.LoadSession() == 0 && !HatTree::GetTriangles().empty() && !SpecialFX::materials.empty();
}

// The race last saved under the user folder (its hot laps aside) chosen as the menus
// choose a replay, and its session loaded for playback; `viewing` watches it as the replay
// viewer shows a saved replay. What went wrong, or empty.
inline std::string LoadSavedRaceReplay(const std::string& userDir, bool viewing = false)
{
    using namespace tarn;
    std::string path;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(userDir) / "ReplayData", error))
        if (entry.path().extension() == ".Vcr" && entry.path().filename().string().find("HOT LAP") == std::string::npos)
            path = entry.path().string();
    if (path.empty())
        return "the race left no replay";
    if (!gPlayerFile.SelectGameMode(kModeReplay))
        return "the replay mode could not be chosen";
    Options::LeaveMenuLoop();
    if (gGame.Setup() != 0)
        return "the replay's set-up failed";
    ReplayManager::SetSourceFile(path.c_str());
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    if (viewing)
        ReplayManager::SetViewingSession(true);
    if (gGame.LoadSession() != 0)
        return "the replay's session did not load";
    return "";
}

// The game's frame clock on a counter of the caller's: the engine's frame timer and the
// stopwatch between frames read it, and each Frame advances it by one frame.
class FixedFrameClock {
public:
    static constexpr int64_t kFrequency = 1000000000;
    static constexpr int64_t kFrameTicks = kFrequency / 60;
    static constexpr float kFrameSeconds = static_cast<float>(kFrameTicks) / static_cast<float>(kFrequency);

    // After Game::LoadSession, which made the engine and its timers.
    static bool Drive()
    {
        using namespace tarn;
        Now() = 0;
        const HiResTimer::Counter counter{&Read, &Frequency};
        HiResTimer* frameTimer = cubeEngine::GetTimer(1, 0);
        if (!frameTimer)
            return false;
        *frameTimer = HiResTimer(counter);
        frameTimer->Init(1);
        gVidMan.GetStopwatch() = HiResTimer(counter);
        gVidMan.GetStopwatch().Init(1);
        // The recorders' keyframe step is measured on the wall clock, which a run faster
        // than real time would leave seconds of session apart.
        ReplayManager::GetReplay().SetClock(&Seconds);
        GhostManager::GetRecorder().SetClock(&Seconds);
        return true;
    }

    // One frame of the game, a frame's time after the last; Game::RunFrame's result.
    static int Frame()
    {
        Now() += kFrameTicks;
        return tarn::gGame.RunFrame();
    }

    static float SessionTime() { return static_cast<float>(tarn::gVidMan.GetSessionClock()); }

private:
    static int64_t& Now()
    {
        static int64_t ticks = 0;
        return ticks;
    }
    static int64_t Read() { return Now(); }
    static double Seconds() { return static_cast<double>(Now()) / static_cast<double>(kFrequency); }
    static int64_t Frequency() { return kFrequency; }
};

} // namespace testing_support
