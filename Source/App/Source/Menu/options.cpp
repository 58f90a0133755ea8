#include "App/Source/Menu/options.h"

#include <cstring>
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/racestatus.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
struct MenuState {
    bool inRaceMenuOpen = false;
    bool exitFlag = false;
    bool restartRequested = false;
    bool endRequested = false;
    bool skipOptions = false;
    // Calls of Setup made in skip-options mode.
    int skipOptionsSetups = 0;
    bool menuActive = false;
    int sessionStarts = 0;
    int sessionFinishes = 0;
};
MenuState gMenu;

// The DirectInput scan code of the Escape key.
constexpr int kEscapeScanCode = 1;

// True when this frame's key buffer holds the key (whatever the modifiers).
bool KeyBufferHolds(const KeyboardDevice& keyboard, int scanCode)
{
    for (int i = 0; i < keyboard.eventCount && i < kMaxKeyEvents; ++i) {
        if ((keyboard.events[i] & 0xFF) == scanCode)
            return true;
    }
    return false;
}
} // namespace

void Options::ParseCommandLine(const char* commandLine)
{
    if (commandLine && std::strstr(commandLine, "skipoptions"))
        gMenu.skipOptions = true;
}

int Options::Setup()
{
    TRACE(2, "Entered Options::Setup()");
    // Started to race at once: the one session starts without menus, and when it ends
    // the program ends with it.
    if (gMenu.skipOptions)
        return gMenu.skipOptionsSetups++ == 0 ? 0 : 1;
    AutoLaunch::ResetIdle();
    // The menu screens are not built yet: the loop runs one menu frame, and a session
    // starts only when something has asked for one (the exit flag); otherwise there is
    // nothing to show and the program quits.
    AutoLaunch::Update();
    if (gMenu.exitFlag) {
        gMenu.exitFlag = false;
        return 0;
    }
    return 1;
}

int Options::RunInRaceMenu()
{
    AutoLaunch::Update();
    // An unattended race watches the key buffer for Escape, which hands the program back.
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if ((keyboard.focus & kFocusAutoLaunch) && KeyBufferHolds(keyboard, kEscapeScanCode) && AutoLaunch::IsLaunched()) {
        gGame.SetState(kStateSessionOver);
        AutoLaunch::Stop();
        return kStateSessionOver;
    }
    if (gMenu.restartRequested) {
        gMenu.restartRequested = false;
        return kStateRestartPending;
    }
    if (gMenu.endRequested) {
        gMenu.endRequested = false;
        FinishSession();
        return kStateSessionOver;
    }
    return gGame.GetState();
}

void Options::RestartSession() {}
void Options::EndSession() { TRACE(2, "Entered Options::EndSession()"); }
bool Options::IsInRaceMenuOpen() { return gMenu.inRaceMenuOpen; }
void Options::SetInRaceMenuOpen(bool open) { gMenu.inRaceMenuOpen = open; }
void Options::SetExitFlag(bool set) { gMenu.exitFlag = set; }
bool Options::GetExitFlag() { return gMenu.exitFlag; }
void Options::RequestRestart() { gMenu.restartRequested = true; }
void Options::RequestEndSession() { gMenu.endRequested = true; }
bool Options::SkipOptions() { return gMenu.skipOptions; }
void Options::SetMenuActive(bool active) { gMenu.menuActive = active; }
bool Options::IsMenuActive() { return gMenu.menuActive; }
void Options::StartSession() { ++gMenu.sessionStarts; }
void Options::FinishSession()
{
    ++gMenu.sessionFinishes;
    gPlayerFile.UpdateSeasonAfterSession(Steward::HasPassedHalfTime(), RaceStatus::TakeSeasonResults());
}
int Options::GetSessionStartCount() { return gMenu.sessionStarts; }
int Options::GetSessionFinishCount() { return gMenu.sessionFinishes; }

namespace {
Options::RaceReports gRaceReports;
// The loading screen comes with the menu screens; its text is kept until then.
std::string gLoadingText;
} // namespace

void Options::OnCarFinished(int slot)
{
    ++gRaceReports.carsFinished;
    gRaceReports.lastSlot = slot;
}


void Options::OnSessionTimeUp() { ++gRaceReports.sessionTimeUps; }
int Options::StartEndCountdown()
{
    OnSessionTimeUp();
    return 0;
}
const Options::RaceReports& Options::GetRaceReports() { return gRaceReports; }

void Options::Reset()
{
    gRaceReports = RaceReports{};
    gMenu = MenuState{};
    gLoadingText.clear();
    MenuDraw::DestroyBuffers();
    NamedEventRegistry::Destroy();
    Options_Screens::Destroy();
}

void SetLoadingText(const char* text) { gLoadingText = text ? text : ""; }
const char* GetLoadingText() { return gLoadingText.c_str(); }

void CarFilterWidgets::ReleaseShared() {}

} // namespace tarn
