#include "App/Source/Menu/options.h"

#include <cstring>
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options_local.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/racestatus.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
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

OptionsFields& GetOptionsFields()
{
    static OptionsFields fields;
    return fields;
}

void Options::HandleCommandLine(const char* commandLine)
{
    if (commandLine && std::strstr(commandLine, "skipoptions"))
        GetOptionsFields().skipOptionsMode = 2;
}

int Options::Setup()
{
    OptionsFields& gMenu = GetOptionsFields();
    TRACE(2, "Entered Options::Setup()");
    // Started to race at once: the one session starts without menus, and when it ends
    // the program ends with it.
    if (gMenu.skipOptionsMode != 0)
        return gMenu.skipOptionsSetups++ == 0 ? 0 : 1;
    AutoLaunch::ResetIdle();
    // The menu screens are not built yet: the loop runs one menu frame, and a session
    // starts only when something has asked for one (the exit flag); otherwise there is
    // nothing to show and the program quits.
    AutoLaunch::Update();
    if (gMenu.leaveLoop) {
        gMenu.leaveLoop = false;
        return 0;
    }
    return 1;
}

int Options::RunRaceFrame()
{
    OptionsFields& gMenu = GetOptionsFields();
    AutoLaunch::Update();
    // An unattended race watches the key buffer for Escape, which hands the program back.
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if ((keyboard.focus & kFocusAutoLaunch) && KeyBufferHolds(keyboard, kEscapeScanCode) && AutoLaunch::IsLaunched()) {
        gGame.SetState(kStateSessionOver);
        AutoLaunch::Stop();
        return kStateSessionOver;
    }
    if (gMenu.resetRequest) {
        gMenu.resetRequest = false;
        return kStateRestartPending;
    }
    if (gMenu.endRequest) {
        gMenu.endRequest = false;
        FinishSession();
        return kStateSessionOver;
    }
    return gGame.GetState();
}

void Options::SetMenuActive(bool active)
{
    OptionsFields& f = GetOptionsFields();
    if (f.menuActive != active)
        f.frameCounter = 0;
    f.menuActive = active;
}

bool Options::IsMenuActive() { return GetOptionsFields().menuActive; }
void Options::LeaveMenuLoop() { GetOptionsFields().leaveLoop = true; }
void Options::RequestSessionReset() { GetOptionsFields().resetRequest = true; }

bool Options::RequestResetAndPostRace()
{
    GetOptionsFields().postRaceAfterReset = true;
    GetOptionsFields().resetRequest = true;
    return true;
}

void Options::RequestSessionEnd() { GetOptionsFields().endRequest = true; }

void Options::SkipMenus()
{
    GetOptionsFields().menuSkip = true;
}

void Options::RequestQuit() { GetOptionsFields().quitRequest = true; }
int Options::SkipOptions() { return GetOptionsFields().skipOptionsMode; }
void Options::SetEscapeHoldOff(float seconds) { GetOptionsFields().escapeHoldOff = seconds; }
int Options::StartEndCountdown() { return 0; }
int Options::CheckSessionEnd() { return 0; }
bool Options::IsControlHeld(int, int) { return false; }

void Options::FinishSession()
{
    ++GetOptionsFields().sessionFinishes;
    gPlayerFile.UpdateSeasonAfterSession(Steward::HasPassedHalfTime(), RaceStatus::TakeSeasonResults());
}

int Options::GetSessionStartCount() { return GetOptionsFields().sessionStarts; }
int Options::GetSessionFinishCount() { return GetOptionsFields().sessionFinishes; }

namespace {
// The loading screen comes with the menu screens; its text is kept until then.
std::string gLoadingText;
} // namespace

const Options::RaceReports& Options::GetRaceReports() { return GetOptionsFields().raceReports; }

void Options::Reset()
{
    GetOptionsFields() = OptionsFields{};
    gLoadingText.clear();
    MenuDraw::DestroyBuffers();
    NamedEventRegistry::Destroy();
    Options_Screens::Destroy();
}

void SetLoadingText(const char* text) { gLoadingText = text ? text : ""; }
const char* GetLoadingText() { return gLoadingText.c_str(); }

void CarFilterWidgets::ReleaseShared() {}

} // namespace tarn
